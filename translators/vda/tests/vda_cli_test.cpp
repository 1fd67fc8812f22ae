// The VDA-FS files of the corpus through the program: each prints its entity processing
// summary with the counts it holds; FC267 gives one trimmed face; written as VDA-FS and read
// back, each keeps its summary counts; a full disk fails the write and keeps the old file.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "app/tests/KxwriteCLI.h"
#include "platform/tests/KxcorpusDIR.h"

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

struct CorpusFILE {
    const char* name;
    std::vector<std::string> rows; // summary rows the read prints
    int facets;                    // at least this many in the STL of the file
};

const CorpusFILE kFiles[] = {
    {"openvdafs_FC267.vda",
     {"CURVE                 6                0                0",
      "SURF                  1                0                0",
      "CONS                  6                0                0",
      "FACE                  1                1                1"},
     40},
    {"openvdafs_SURF_FLAE0001.vda", {"SURF                  1                1                1"}, 500},
};

// The summary rows of a run's output (lines of a type name and three counts).
std::vector<std::string> Rows(const std::string& out)
{
    std::vector<std::string> rows;
    const std::regex row(R"(^[A-Z]+ +\d+ +\d+ +\d+$)");
    std::string line;
    for (char c : out) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (std::regex_match(line, row))
            rows.push_back(line);
        line.clear();
    }
    return rows;
}

class VdaCli : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KX_REQUIRE_PROGRAM();
        KX_REQUIRE_CORPUS("vda");
    }
};

TEST_F(VdaCli, CorpusFilesReadAndWriteBack)
{
    for (const CorpusFILE& f : kFiles) {
        SCOPED_TRACE(f.name);
        const kxwritecli::TempDIR dir("qr_vdacli");
        ASSERT_FALSE(dir.path.empty());
        KxrunOPTIONS o;
        o.workDir = dir.path;
        const std::string input = KxCorpusPath(std::string("vda/") + f.name).string();
        const KxrunRESULT stl = KxRunProgram({"-console", "-i", input, "-o", "out.stl"}, o);
        ASSERT_EQ(stl.status, 0) << stl.out << stl.err;
        const std::vector<std::string> rows = Rows(stl.out);
        EXPECT_EQ(rows, f.rows) << stl.out;
        const std::regex facets(R"((\d+)個のファセット)");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(stl.out, m, facets)) << stl.out;
        EXPECT_GE(std::stoi(m[1]), f.facets);

        const KxrunRESULT vda = KxRunProgram({"-console", "-i", input, "-o", "out.vda"}, o);
        ASSERT_EQ(vda.status, 0) << vda.out << vda.err;
        const KxrunRESULT again = KxRunProgram({"-console", "-i", "out.vda", "-o", "again.stl"}, o);
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_EQ(Rows(again.out), rows) << again.out;
    }
}

// A part whose B-spline surfaces do not end in clamped knots (cones of an AP242 solid) is written
// whole: each such surface is clamped on its own range first. The run never ends by an exception,
// and the written file reads back with the faces it was given.
TEST_F(VdaCli, SurfacesWithoutClampedEndsAreWritten)
{
    KX_REQUIRE_CORPUS("step/cadex_nist_ctc_02_asme1_ap242-1.stp");
    const kxwritecli::TempDIR dir("qr_vdacli_clamp");
    ASSERT_FALSE(dir.path.empty());
    KxrunOPTIONS o;
    o.workDir = dir.path;
    const std::string input = KxCorpusPath("step/cadex_nist_ctc_02_asme1_ap242-1.stp").string();
    const KxrunRESULT vda = KxRunProgram({"-console", "-i", input, "-o", "out.vda"}, o);
    ASSERT_EQ(vda.status, 0) << vda.out << vda.err;
    // Every face reaches the writer with its boundary and is written: none is left out.
    EXPECT_EQ(vda.out.find("left out"), std::string::npos) << vda.out;
    const KxrunRESULT again = KxRunProgram({"-console", "-i", "out.vda", "-o", "again.stl"}, o);
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    std::smatch m;
    const std::regex faces(R"(FACE +(\d+) +(\d+) +(\d+))");
    ASSERT_TRUE(std::regex_search(again.out, m, faces)) << again.out;
    EXPECT_GE(std::stoi(m[1]), 400) << again.out;
}

TEST_F(VdaCli, FullDiskKeepsTheOldFile)
{
    kxwritecli::ExpectFullDiskKeepsOldFile(KxCorpusPath("vda/openvdafs_FC267.vda").string(), "out.vda");
}

} // namespace
