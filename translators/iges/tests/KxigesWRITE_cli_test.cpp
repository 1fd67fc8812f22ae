// The batch translator writes IGES by the output's extension: its counts on the console, and a
// write that fails (a full disk) fails the run and leaves the older file as it was.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "app/tests/KxwriteCLI.h"
#include "platform/tests/KxcorpusDIR.h"

#include <string>

namespace
{

struct CliCASE {
    std::vector<std::string> options;
    std::vector<std::string> counts; // lines the console must show
};

TEST(IgesWriteCli, ScrewWrittenWithItsCountsAndReadBack)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("step/occt_screw.step");
    const kxwritecli::TempDIR temp("qr_igesw_cli");
    ASSERT_FALSE(temp.path.empty());
    const std::string input = KxCorpusPath("step/occt_screw.step").string();
    KxrunOPTIONS o;
    o.workDir = temp.path;
    const std::vector<CliCASE> cases = {
        {{}, {"Bodies: 1", "Faces: 10"}},
        {{"-write_iges_solids"}, {"Solids (186): 1", "Faces: 10"}},
        {{"-write_iges_solids", "-write_as_splines"}, {"Solids (186): 1", "Faces: 10"}},
    };
    for (const CliCASE& c : cases) {
        const std::string text = kxwritecli::WriteWithCounts(input, "screw.igs", c.options, c.counts, o);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.size() % 82, 0u);
        const KxrunRESULT back = KxRunProgram({"-console", "-i", "screw.igs", "-o", "back.qrn"}, o);
        EXPECT_EQ(back.status, 0) << back.out << back.err;
        EXPECT_NE(back.out.find("Entity Processing Summary:"), std::string::npos) << back.out;
    }
}

TEST(IgesWriteCli, FullDiskFailsTheRunAndKeepsTheOldFile)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("step/occt_screw.step");
    kxwritecli::ExpectFullDiskKeepsOldFile(KxCorpusPath("step/occt_screw.step").string(), "screw.igs");
}

} // namespace
