// The lines a batch run writes while it reads a SAT or SAB file: the reading line with the file
// name first, then the parsed line once the file is restored, or the reason and the read-failed
// line naming the file.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "platform/tests/KxcorpusDIR.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

namespace fs = std::filesystem;

const std::string kInfo = "[情報]:";
const std::string kErr = "[エラー]:";

TEST(SatReadLines, TheReadingAndParsedLinesOrTheFailureNameTheFile)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("sat/ezdxf_cube777.sat");
    std::string tmpl = (fs::temp_directory_path() / "qr_sat_lines_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir(tmpl);
    fs::copy_file(KxCorpusPath("sat/ezdxf_cube777.sat"), dir / "cube.sat");
    std::ofstream(dir / "bad.sat") << "this is no SAT file\n";
    std::ofstream(dir / "bad.sab", std::ios::binary) << "ACIS BinaryFile";
    const struct {
        const char* input;
        int status;
        std::string lines; // consecutive lines of the log
    } cases[] = {
        {"cube.sat", 0, kInfo + "ファイルを読み込み中 ... cube.sat\n" + kInfo + "解析完了。\n"},
        {"bad.sat", 1,
         kErr + "ACIS: the header's first line is not a SAT header\n" + kErr +
             "ファイルの読込みに失敗しました。 bad.sat\n"},
        {"bad.sab", 1,
         kErr + "ACIS: the SAB header is cut short\n" + kErr + "ファイルの読込みに失敗しました。 bad.sab\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        KxrunOPTIONS o;
        o.workDir = dir;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", c.input, "-o", "out.stl"}, o);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(kInfo + "ファイルを読み込み中 ... " + c.input + "\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(c.lines), std::string::npos) << r.out;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
