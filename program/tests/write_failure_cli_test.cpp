// A batch write that cannot be done names the system's reason, for every format the program
// writes: one table of formats, each written where it cannot be (a folder that does not exist, a
// folder that takes no new file, a full disk, a file-size limit). The run fails and a file that
// was there keeps its bytes. An output that cannot be created is the same error line for every
// writer.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "app/tests/KxwriteCLI.h"
#include "translators/step/tests/KxstepCUBEgolden.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using kxwritecli::Slurp;
using kxwritecli::TempDIR;

const std::string kWriteFailed = "ファイルの書き込みに失敗しました ";
const std::string kCannotOpen = "[エラー]:出力にファイル";

const char* const kExtensions[] = {"igs", "stp", "x_t", "sat", "sab", "wrl", "stl", "vda", "qrn", "dxf"};

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class WriteFailure : public testing::TestWithParam<const char*>
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.path.empty());
        std::ofstream(dir.path / "cube.stp", std::ios::binary) << kStepCube214Golden;
        std::ofstream(dir.path / "lines.nc", std::ios::binary) << "G0 X0 Y0\nG1 X10 Y0\nG1 X10 Y5\n";
        options.workDir = dir.path;
    }

    KxrunRESULT Write(const std::string& out)
    {
        // A drawing holds free curves only: a cube would give it nothing to write.
        const bool drawing = out.ends_with(".dxf");
        return KxRunProgram({"-console", "-i", drawing ? "lines.nc" : "cube.stp", "-o", out}, options);
    }

    TempDIR dir{"qr_write_failure"};
    KxrunOPTIONS options;
};

TEST_P(WriteFailure, AFolderThatDoesNotExistIsNamedWithItsReason)
{
    const std::string out = std::string("no/such/cube.") + GetParam();
    const KxrunRESULT r = Write(out);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, kCannotOpen + out + "を開けません (No such file or directory)\n")) << r.out;
}

// A folder where no file can be made, whoever runs the test: the system's own file system.
TEST_P(WriteFailure, AFolderThatTakesNoFileIsTheSameErrorLine)
{
    if (!fs::is_directory("/sys"))
        GTEST_SKIP() << "no /sys";
    const std::string out = std::string("/sys/cube.") + GetParam();
    const KxrunRESULT r = Write(out);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, kCannotOpen + out + "を開けません (")) << r.out;
    EXPECT_FALSE(fs::exists(out));
}

TEST_P(WriteFailure, AFullDiskIsNamedWithItsReason)
{
    const std::string out = std::string("full.") + GetParam();
    fs::create_symlink("/dev/full", dir.path / out);
    const KxrunRESULT r = Write(out);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, kWriteFailed + out + " (No space left on device)")) << r.out;
}

TEST_P(WriteFailure, AFileSizeLimitKeepsTheOldFileAndIsNamed)
{
    const std::string out = std::string("old.") + GetParam();
    std::ofstream(dir.path / out) << "old";
    options.fileSizeLimit = 200;
    const KxrunRESULT r = Write(out);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, kWriteFailed + out + " (File too large)")) << r.out;
    EXPECT_EQ(Slurp(dir.path / out), "old");
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, WriteFailure, testing::ValuesIn(kExtensions),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '_')
                                     c = 'x';
                             return name;
                         });

} // namespace
