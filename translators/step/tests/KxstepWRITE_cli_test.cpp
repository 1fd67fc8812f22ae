// The batch translator writes STEP by the output's extension: its counts on the console, the
// switches of the schema and of splines, and a write that fails (a full disk) fails the run and
// leaves the older file as it was.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "app/tests/KxwriteCLI.h"
#include "platform/tests/KxcorpusDIR.h"

#include <string>

namespace
{

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct CliCASE {
    std::vector<std::string> options;
    std::vector<std::string> counts; // lines the console must show
    const char* present;             // an entity the file must hold
    const char* absent;              // one it must not
};

TEST(StepWriteCli, ScrewWrittenWithItsCountsAndReadBack)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("step/occt_screw.step");
    const kxwritecli::TempDIR temp("qr_stepw_cli");
    ASSERT_FALSE(temp.path.empty());
    const std::string input = KxCorpusPath("step/occt_screw.step").string();
    KxrunOPTIONS o;
    o.workDir = temp.path;
    const std::vector<CliCASE> cases = {
        // The three seam edges of the faces on full-turn cylinders and cones are not written: their
        // surfaces' own seams take their place; written as B-splines the faces keep them.
        {{}, {"Solids: 1", "Faces: 10", "Edges: 19", "Vertices: 14"}, "=PLANE(", "=DESIGN_CONTEXT("},
        {{"-write_ap214"}, {"Solids: 1", "Faces: 10"}, "AUTOMOTIVE_DESIGN", "CONFIG_CONTROL_DESIGN"},
        {{"-write_as_splines"},
         {"Solids: 1", "Faces: 10", "Edges: 22"},
         "=B_SPLINE_SURFACE_WITH_KNOTS(",
         "=PLANE("},
    };
    for (const CliCASE& c : cases) {
        const std::string text = kxwritecli::WriteWithCounts(input, "screw.stp", c.options, c.counts, o);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(Occurrences(text, "=ADVANCED_FACE("), 10u);
        EXPECT_EQ(Occurrences(text, "=MANIFOLD_SOLID_BREP("), 1u);
        EXPECT_NE(text.find(c.present), std::string::npos) << c.present;
        EXPECT_EQ(text.find(c.absent), std::string::npos) << c.absent;
        EXPECT_EQ(text.find("#0,"), std::string::npos);
        EXPECT_EQ(text.find("#0)"), std::string::npos);
        const KxrunRESULT back = KxRunProgram({"-console", "-i", "screw.stp", "-o", "back.qrn"}, o);
        EXPECT_EQ(back.status, 0) << back.out << back.err;
    }
}

TEST(StepWriteCli, FullDiskFailsTheRunAndKeepsTheOldFile)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("step/occt_screw.step");
    kxwritecli::ExpectFullDiskKeepsOldFile(KxCorpusPath("step/occt_screw.step").string(), "screw.stp");
}

} // namespace
