// The exit rule of a batch run: a file that loses geometry is not whole. One table of small inputs
// made from the cube of the STEP writer's tests: those whose read leaves out a face, an edge, a
// body or an entity of the file's shapes must fail the run (exit 1) with the item named in the
// file's check summary, the closing line naming the file, and the output written with what was
// read; those that only hold information outside their shapes (a header field of another form, a
// face listed twice) must succeed.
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

// The cube with each (from, to) replaced once, in order.
std::string Cube(const std::vector<std::pair<std::string, std::string>>& edits)
{
    std::string text = kStepCube203Golden;
    for (const auto& [from, to] : edits) {
        const size_t at = text.find(from);
        if (at == std::string::npos)
            return {}; // the case fails on an empty input, naming nothing it expects
        text.replace(at, from.size(), to);
    }
    return text;
}

struct ExitCASE {
    const char* what;
    std::vector<std::pair<std::string, std::string>> edits;
    bool whole;                    // exit 0; else 1, cut short
    std::vector<std::string> hold; // texts the messages hold
};

const std::string kLeftOut = " 省かれた項目";
const std::string kFails = "The run fails, cut short: ";

const ExitCASE kCases[] = {
    {"an edge whose curve is not in the file: the edge and its faces are left out",
     {{"#29=EDGE_CURVE('',#22,#24,#28,.T.);", "#29=EDGE_CURVE('',#22,#24,#9999,.T.);"}},
     false,
     {kLeftOut, "[情報]:  #29: ファイルに#9999がありません。"}},
    {"a face whose surface is not in the file: the face is left out",
     {{"#60=ADVANCED_FACE('Face0',(#54),#59,.T.);", "#60=ADVANCED_FACE('Face0',(#54),#9998,.T.);"}},
     false,
     {kLeftOut, "[情報]:  #60: the surface of the face could not be converted"}},
    {"a second body without a shell: the body is left out",
     {{"#171=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#20,#170),#16);",
       "#171=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#20,#170,#900),#16);\n"
       "#900=MANIFOLD_SOLID_BREP('Body1',#9997);"}},
     false,
     {kLeftOut, "[情報]:  #900: the solid has no closed shell"}},
    {"an entity with a number that cannot be read: the entity is left out",
     {{"#31=CARTESIAN_POINT('',(2.,2.,0.));", "#31=CARTESIAN_POINT('',(2.,2.x,0.));"}},
     false,
     {kLeftOut, "[情報]:  #31: a number that cannot be read"}},
    {"a header field of another form: information, the run succeeds",
     {{"('tester'),('')", "'tester',''"}},
     true,
     {" 見送られた項目", "FILE_NAME"}},
    {"a face listed twice in its shell: read once, the run succeeds",
     {{"#169=CLOSED_SHELL('Shell0',(#60,", "#169=CLOSED_SHELL('Shell0',(#60,#60,"}},
     true,
     {" 見送られた項目", "#60: the face is listed twice in its shell: read once"}},
};

TEST(ExitRuleCli, AFileThatLosesGeometryFailsTheRunAndIsWritten)
{
    KX_REQUIRE_PROGRAM();
    for (const ExitCASE& c : kCases) {
        SCOPED_TRACE(c.what);
        const kxwritecli::TempDIR dir("qr_exitrule");
        ASSERT_FALSE(dir.path.empty());
        const std::string text = Cube(c.edits);
        ASSERT_FALSE(text.empty()) << "an edit does not match the cube";
        const fs::path input = dir.path / "part.stp";
        std::ofstream(input, std::ios::binary) << text;
        KxrunOPTIONS o;
        o.workDir = dir.path;
        const fs::path output = dir.path / "out.stl";
        const KxrunRESULT r = KxRunProgram({"-console", "-i", input.string(), "-o", output.string()}, o);
        EXPECT_EQ(r.status, c.whole ? 0 : 1) << r.out << r.err;
        for (const std::string& h : c.hold)
            EXPECT_NE(r.out.find(h), std::string::npos) << h << "\n" << r.out;
        const bool closing = r.out.find(kFails + input.string()) != std::string::npos;
        EXPECT_EQ(closing, !c.whole) << r.out;
        if (!c.whole)
            EXPECT_EQ(r.out.find(" 省かれた項目"), r.out.rfind(" 省かれた項目")) << r.out;
        // What was read is written in either case.
        EXPECT_TRUE(fs::exists(output)) << r.out;
        EXPECT_GT(fs::exists(output) ? fs::file_size(output) : 0, 84u) << r.out;
    }
}

} // namespace
