// NC programs read by the batch translator and written as DXF: the curves' counts on the console and
// in the file, the file loaded by an independent reader (Debian's python3-ezdxf, which the set-up
// script installs) with the same LINE and SPLINE counts, and a write to a full disk.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "app/tests/KxwriteCLI.h"
#include "platform/tests/KxcorpusDIR.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

namespace fs = std::filesystem;

// The number of entities of a type: "  0" lines followed by the type's name.
size_t CountEntities(const std::string& text, const std::string& type)
{
    std::istringstream in(text);
    size_t n = 0;
    std::string code, value;
    while (std::getline(in, code) && std::getline(in, value))
        n += code == "  0" && value == type ? 1 : 0;
    return n;
}

// The outside reader's counts of the model space: "LINE n SPLINE m", or what went wrong.
std::string EzdxfCounts(const fs::path& dir, const std::string& dxf)
{
    const fs::path script = dir / "count.py";
    std::ofstream(script) << "import sys\n"
                             "import ezdxf\n"
                             "doc = ezdxf.readfile(sys.argv[1])\n"
                             "msp = doc.modelspace()\n"
                             "print('LINE', len(msp.query('LINE')), 'SPLINE', len(msp.query('SPLINE')))\n";
    const std::string command =
        "/usr/bin/python3 '" + script.string() + "' '" + (dir / dxf).string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "cannot start /usr/bin/python3";
    std::string out;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST(DxfWriteCli, NcProgramsWrittenAsLinesAndSplines)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("nc");
    const kxwritecli::TempDIR temp("qr_dxfw_cli");
    ASSERT_FALSE(temp.path.empty());
    KxrunOPTIONS o;
    o.workDir = temp.path;
    const struct {
        const char* file;
        size_t lines, splines;
    } cases[] = {
        {"nc/cncjs_arc-r.nc", 5, 0},
        {"nc/cncjs_arc-yz-plane.nc", 2, 2},
        {"nc/cncjs_one-inch-circle.nc", 3, 5},
    };
    for (const auto& c : cases) {
        const std::string count =
            std::to_string(c.lines + c.splines) + "個の曲線がファイルout.dxfに書き込まれました";
        const std::string text =
            kxwritecli::WriteWithCounts(KxCorpusPath(c.file).string(), "out.dxf", {}, {count}, o);
        ASSERT_FALSE(text.empty()) << c.file;
        EXPECT_EQ(CountEntities(text, "LINE"), c.lines) << c.file;
        EXPECT_EQ(CountEntities(text, "SPLINE"), c.splines) << c.file;
        EXPECT_EQ(EzdxfCounts(temp.path, "out.dxf"),
                  "LINE " + std::to_string(c.lines) + " SPLINE " + std::to_string(c.splines))
            << c.file;
    }
}

TEST(DxfWriteCli, FullDiskFailsTheRunAndKeepsTheOldFile)
{
    KX_REQUIRE_PROGRAM();
    const kxwritecli::TempDIR temp("qr_dxfw_nc");
    ASSERT_FALSE(temp.path.empty());
    // A program of many arcs: its DXF file is far larger than the limit of the run.
    const fs::path program = temp.path / "arcs.nc";
    {
        std::ofstream nc(program);
        nc << "G0 X0 Y0\n";
        for (int i = 0; i < 200; ++i)
            nc << "G2 X" << (i % 2 ? 0 : 10) << " Y0 I5 J0\n";
    }
    kxwritecli::ExpectFullDiskKeepsOldFile(program.string(), "arcs.dxf");
}

// A model without free curves (a mesh) gives a drawing without entities: nothing is written, the
// run fails and says why.
TEST(DxfWriteCli, ModelWithoutCurvesWritesNothing)
{
    KX_REQUIRE_PROGRAM();
    const kxwritecli::TempDIR temp("qr_dxfw_empty");
    ASSERT_FALSE(temp.path.empty());
    std::ofstream(temp.path / "tri.stl") << "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                                            "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n";
    KxrunOPTIONS o;
    o.workDir = temp.path;
    const KxrunRESULT r = KxRunProgram({"-console", "-i", "tri.stl", "-o", "tri.dxf"}, o);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("no free curves"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The run fails, nothing converted: tri.dxf"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(temp.path / "tri.dxf"));
}

// A program that cannot be read gives no curve to write: the run fails and writes no file.
TEST(DxfWriteCli, ProgramWithAGWordWithoutNumberWritesNothing)
{
    KX_REQUIRE_PROGRAM();
    const kxwritecli::TempDIR temp("qr_dxfw_bad");
    ASSERT_FALSE(temp.path.empty());
    std::ofstream(temp.path / "bad.nc") << "G0 X5\nG1 X10 Y3\nG2 X0 Y0 I5 J0\nG X1\nG1 X7\n";
    KxrunOPTIONS o;
    o.workDir = temp.path;
    const KxrunRESULT r = KxRunProgram({"-console", "-i", "bad.nc", "-o", "bad.dxf"}, o);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("G word without a number"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("@ "), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(temp.path / "bad.dxf"));
}

} // namespace
