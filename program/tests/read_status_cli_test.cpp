// How a batch run ends for files that are cut short, convert nothing or carry an odd header:
// one table of cases, each an input made in a temporary folder (a corpus file cut at a fraction of
// its size, a corpus file as it is, a small fixture), the exit status the run must give and the
// lines its messages must hold or must not hold.
//
// Exit status: a file cut short (what came before the cut is converted) and a file of which
// nothing converts fail the run; a STEP header field of another form than its own (FILE_NAME's
// author given as a string, not a list) is a warning and the run succeeds. A file read with check
// items ends with its check summary.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "app/tests/KxwriteCLI.h"
#include "kernel/tests/KxacisCUBEsat.h"
#include "platform/tests/KxcorpusDIR.h"
#include "translators/step/tests/KxstepCUBEgolden.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const std::string kErr = "[エラー]:";

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Spit(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// The first part of a corpus file, cut at a fraction of its size.
std::function<std::string(const fs::path&)> CutCorpus(const char* relative, double fraction)
{
    return [relative, fraction](const fs::path& dir) {
        const std::string whole = Slurp(KxCorpusPath(relative));
        const fs::path out = dir / fs::path(relative).filename();
        Spit(out, whole.substr(0, static_cast<size_t>(static_cast<double>(whole.size()) * fraction)));
        return out.string();
    };
}

// The first part of a corpus file, cut right after the first occurrence of text.
std::function<std::string(const fs::path&)> CutCorpusAfter(const char* relative, const char* text)
{
    return [relative, text](const fs::path& dir) {
        const std::string whole = Slurp(KxCorpusPath(relative));
        const size_t at = whole.find(text);
        const fs::path out = dir / fs::path(relative).filename();
        Spit(out, whole.substr(0, at == std::string::npos ? 0 : at + std::string(text).size()));
        return out.string();
    };
}

// A small file of the given name and text.
std::function<std::string(const fs::path&)> Fixture(const char* name, const char* text)
{
    return [name, text](const fs::path& dir) {
        const fs::path out = dir / name;
        Spit(out, text);
        return out.string();
    };
}

// The corpus file as it is, read in place.
std::function<std::string(const fs::path&)> Corpus(const char* relative)
{
    return [relative](const fs::path&) { return KxCorpusPath(relative).string(); };
}

// The cube of the STEP writer's tests cut at a fraction of its size, or without its last ENDSEC.
std::function<std::string(const fs::path&)> CutCube(double fraction)
{
    return [fraction](const fs::path& dir) {
        std::string text = kStepCube214Golden;
        if (fraction < 1)
            text.resize(static_cast<size_t>(static_cast<double>(text.size()) * fraction));
        else
            text.erase(text.rfind("ENDSEC;"));
        const fs::path out = dir / "cube.stp";
        Spit(out, text);
        return out.string();
    };
}

// The cube of the STEP writer's tests with FILE_NAME's author and organization given as strings.
std::string StepWithStringAuthor(const fs::path& dir)
{
    std::string text = kStepCube203Golden;
    const std::string list = "('tester'),('')";
    const size_t at = text.find(list);
    if (at != std::string::npos)
        text.replace(at, list.size(), "'tester',''");
    const fs::path out = dir / "author.stp";
    Spit(out, text);
    return out.string();
}

// The cube whose corner at the origin is tolerant, its tolerant coedges (three of them the first
// of their loops) turned into records of a type that no reader knows.
std::string SatWithLoopsOfUnknownCoedges(const fs::path& dir)
{
    KxacisCUBEsat cube;
    cube.tolerant = true;
    std::string text = cube.Text();
    const std::string from = "\ntcoedge-coedge ", to = "\nzcoedge ";
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    const fs::path out = dir / "unknown_coedges.sat";
    Spit(out, text);
    return out.string();
}

struct StatusCASE {
    const char* what;
    const char* corpus; // the corpus entry the input needs (null: none)
    std::function<std::string(const fs::path&)> input;
    bool succeeds;                   // exit status 0, else not 0
    std::vector<std::string> hold;   // texts the output holds
    std::vector<std::string> absent; // texts it does not hold
    const char* output = "out.stl";  // NC programs are curves: they go to IGES
};

const std::string kSatCut = kErr + "ACIS: the file is cut short; what came before the cut is kept: ";
const std::string kVdaCut = kErr + "VDA-FS: the file is cut short; what came before the cut is kept: ";
const std::string kVrmlCut = kErr + "VRML: the file is cut short; what came before the cut is kept: ";
const std::string kNcCut = kErr + "NC: the file is cut short; what came before the cut is kept: ";
const std::string kStepCut = kErr + "STEP: the file is cut short; what came before the cut is kept: ";
const std::string kStlCut = kErr + "STL: the file is cut short; what came before the cut is kept: ";
const std::string kXtCut = kErr + "XT: the file is cut short; what came before the cut is kept: ";
const std::string kFailsCut = "The run fails, cut short: ";
const std::string kNothing = kErr + "Nothing could be converted from the geometry of the file: ";
// The line a message names, and the reader's message for input that ends inside a record.
const std::string kAtLine = " @ 直線 ";
const std::string kEndInRecord = kErr + "ファイルの終了がライン後すぐです。";

const StatusCASE kCases[] = {
    {"SAT cut at 10 %",
     "sat/inventorloader_Dice.sat",
     CutCorpus("sat/inventorloader_Dice.sat", 0.1),
     false,
     {kSatCut},
     {}},
    {"SAT cut at 50 %",
     "sat/inventorloader_Dice.sat",
     CutCorpus("sat/inventorloader_Dice.sat", 0.5),
     false,
     {kSatCut},
     {}},
    {"SAT cut at 90 %",
     "sat/inventorloader_Dice.sat",
     CutCorpus("sat/inventorloader_Dice.sat", 0.9),
     false,
     {kSatCut},
     {}},
    {"SAT cut inside its header",
     "sat/ansys_implant_rod.sat",
     CutCorpus("sat/ansys_implant_rod.sat", 0.02),
     false,
     {kSatCut},
     {}},
    {"VDA-FS cut at 10 %",
     "vda/openvdafs_FC267.vda",
     CutCorpus("vda/openvdafs_FC267.vda", 0.1),
     false,
     {kVdaCut},
     {}},
    {"VDA-FS cut at 50 %",
     "vda/openvdafs_FC267.vda",
     CutCorpus("vda/openvdafs_FC267.vda", 0.5),
     false,
     {kVdaCut},
     {}},
    {"VDA-FS cut at 90 %",
     "vda/openvdafs_FC267.vda",
     CutCorpus("vda/openvdafs_FC267.vda", 0.9),
     false,
     {kVdaCut},
     {}},
    {"VDA-FS whole without its END record",
     "vda/openvdafs_SURF_FLAE0001.vda",
     Corpus("vda/openvdafs_SURF_FLAE0001.vda"),
     true,
     {},
     {kErr}},
    {"SAT of save version 4.0 reads whole",
     "sat/cadex_transmissionhousing1.sat",
     Corpus("sat/cadex_transmissionhousing1.sat"),
     true,
     {},
     {kErr, kNothing}},
    {"SAT of save version 5.0 reads whole",
     "sat/cubitcalculix_knuckle.sat",
     Corpus("sat/cubitcalculix_knuckle.sat"),
     true,
     {},
     {kErr, kNothing}},
    {"SAT with \"@\"-counted header strings reads whole",
     "sat/ezdxf_cube777.sat",
     Corpus("sat/ezdxf_cube777.sat"),
     true,
     {},
     {kErr, "[警告]:"}},
    // The faces left out make the file cut short (a file that loses geometry is not whole): the check
    // summary at the end of the file counts the items of each kind and names the first places, and
    // the run fails naming the file; the file itself is not cut, so no line says it is.
    {"SAT whose loops start at records the reader does not know: the faces left out are in the check "
     "summary and fail the run",
     nullptr,
     SatWithLoopsOfUnknownCoedges,
     false,
     {"における 16チェック項目の総数", "[情報]:  13 見送られた項目", "[情報]:  3 省かれた項目", kFailsCut,
      "[情報]:最初の10箇所:", "[情報]:  ACIS record 15: records of type \"zcoedge\" are kept but not read",
      "[警告]:ACIS record 9: the loop bounds nothing: it has no coedge; the face (record 3) is left out",
      "[情報]:ほか6箇所"},
     {kErr}},
    {"SAT with tolerant vertices, edges and coedges reads whole",
     "sat/cubitcalculix_Door_Lock_Assembly.sat",
     Corpus("sat/cubitcalculix_Door_Lock_Assembly.sat"),
     true,
     {},
     {kErr, "[警告]:"}},
    {"SAT whose only body does not read: nothing converts",
     nullptr,
     Fixture("nothing.sat", "700 0 1 0\n9 Test case 8 ACIS 7.0 24 Thu Jul 18 22:12:55 2002\n"
                            "1 1e-06 1e-10\nbody $-1 -1 $-1 #\nEnd-of-ACIS-data\n"),
     false,
     {kNothing},
     {kSatCut}},
    {"VRML cut at 10 %",
     "vrml/kicad_TO-220-3_Vertical.wrl",
     CutCorpus("vrml/kicad_TO-220-3_Vertical.wrl", 0.1),
     false,
     {kVrmlCut},
     {}},
    {"VRML cut at 50 %",
     "vrml/kicad_TO-220-3_Vertical.wrl",
     CutCorpus("vrml/kicad_TO-220-3_Vertical.wrl", 0.5),
     false,
     {kVrmlCut},
     {}},
    {"VRML cut at 90 %",
     "vrml/kicad_TO-220-3_Vertical.wrl",
     CutCorpus("vrml/kicad_TO-220-3_Vertical.wrl", 0.9),
     false,
     {kVrmlCut},
     {}},
    {"VRML 1.0 cut at 50 %",
     "vrml/castle_lights_materials_vrml_1_materials.wrl",
     CutCorpus("vrml/castle_lights_materials_vrml_1_materials.wrl", 0.5),
     false,
     {kVrmlCut},
     {}},
    {"VRML whose nodes convert to nothing",
     nullptr,
     Fixture("nothing.wrl",
             "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet {\n"
             "  coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } coordIndex [ 7 8 9 -1 ] } }\n"),
     false,
     {kNothing},
     {kVrmlCut}},
    {"STL text cut at 10 %",
     "stl/assimp_Spider_ascii.stl",
     CutCorpus("stl/assimp_Spider_ascii.stl", 0.1),
     false,
     {kStlCut, "assimp_Spider_ascii.stl, line ", kFailsCut},
     {}},
    {"STL text cut at 50 %",
     "stl/assimp_Spider_ascii.stl",
     CutCorpus("stl/assimp_Spider_ascii.stl", 0.5),
     false,
     {kStlCut, "assimp_Spider_ascii.stl, line ", kFailsCut},
     {}},
    {"STL text cut at 90 %",
     "stl/assimp_Spider_ascii.stl",
     CutCorpus("stl/assimp_Spider_ascii.stl", 0.9),
     false,
     {kStlCut, "assimp_Spider_ascii.stl, line ", kFailsCut},
     {}},
    {"STL text cut after a whole facet",
     nullptr,
     Fixture("facet.stl", "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                          "vertex 0 1 0\nendloop\nendfacet\n"),
     false,
     {"STL: the file is cut short", kFailsCut},
     {}},
    {"STL binary cut at 10 %",
     "stl/assimp_Spider_binary.stl",
     CutCorpus("stl/assimp_Spider_binary.stl", 0.1),
     false,
     {kStlCut, "assimp_Spider_binary.stl, byte ", kFailsCut},
     {}},
    {"STL binary cut at 50 %",
     "stl/assimp_Spider_binary.stl",
     CutCorpus("stl/assimp_Spider_binary.stl", 0.5),
     false,
     {kStlCut, "assimp_Spider_binary.stl, byte ", kFailsCut},
     {}},
    {"STL binary cut at 90 %",
     "stl/assimp_Spider_binary.stl",
     CutCorpus("stl/assimp_Spider_binary.stl", 0.9),
     false,
     {kStlCut, "assimp_Spider_binary.stl, byte ", kFailsCut},
     {}},
    {"NC move line cut after a letter",
     "nc/cncjs_one-inch-circle.nc",
     CutCorpusAfter("nc/cncjs_one-inch-circle.nc", "N6 G02 X"),
     false,
     {kNcCut},
     {}},
    {"NC cut inside a line after a whole word: read as it stands",
     "nc/cncjs_one-inch-circle.nc",
     CutCorpusAfter("nc/cncjs_one-inch-circle.nc", "N6 G02 X0."),
     true,
     {},
     {kErr},
     "out.igs"},
    {"NC opened by a tape mark without its closing one",
     nullptr,
     Fixture("tape.nc", "%\nO1000\nG0 X0 Y0\nG1 X10 Y5 F100\n"),
     false,
     {kNcCut},
     {}},
    {"NC with both tape marks",
     nullptr,
     Fixture("tape.nc", "%\nO1000\nG0 X0 Y0\nG1 X10 Y5 F100\nM30\n%\n"),
     true,
     {},
     {kErr},
     "out.igs"},
    {"NC without motion",
     nullptr,
     Fixture("still.nc", "G21 G90\nM3 S1000\nM30\n"),
     false,
     {kNothing},
     {kNcCut}},
    {"STEP whose FILE_NAME gives the author as a string",
     nullptr,
     StepWithStringAuthor,
     true,
     {"FILE_NAME: the author is a string, not a list of strings; it is taken as a list of one"},
     {kErr}},
    // The one face left whole at 10 % has lost its loop's other edges; its edges still end at
    // vertices the mesh knows, so it is written.
    {"STEP cut at 10 %",
     "step/occt_screw.step",
     CutCorpus("step/occt_screw.step", 0.1),
     false,
     {kStepCut, "occt_screw.step, line ", kFailsCut},
     {kErr + "Syntax error"}},
    {"STEP cut at 50 %",
     "step/occt_screw.step",
     CutCorpus("step/occt_screw.step", 0.5),
     false,
     {kStepCut, "occt_screw.step, line ", kFailsCut},
     {kErr + "Syntax error"}},
    {"STEP cut at 90 %",
     "step/occt_screw.step",
     CutCorpus("step/occt_screw.step", 0.9),
     false,
     {kStepCut, "occt_screw.step, line ", kFailsCut},
     {kErr + "Syntax error"}},
    {"STEP cube cut at 90 %", nullptr, CutCube(0.9), false, {kStepCut, "cube.stp, line ", kFailsCut}, {}},
    {"STEP cube cut at 97 %", nullptr, CutCube(0.97), false, {kStepCut, "cube.stp, line ", kFailsCut}, {}},
    {"STEP cube without its last ENDSEC",
     nullptr,
     CutCube(1),
     false,
     {kStepCut, "cube.stp, line ", kFailsCut},
     {kErr + "Syntax error"}},
    {"IGES cut at 10 %",
     "iges/occt_hammer.iges",
     CutCorpus("iges/occt_hammer.iges", 0.1),
     false,
     {kEndInRecord + kAtLine, "The run fails, failed: "},
     {}},
    {"IGES cut at 50 %",
     "iges/occt_hammer.iges",
     CutCorpus("iges/occt_hammer.iges", 0.5),
     false,
     {kEndInRecord + kAtLine, kFailsCut},
     {}},
    {"IGES cut at 90 %",
     "iges/occt_hammer.iges",
     CutCorpus("iges/occt_hammer.iges", 0.9),
     false,
     {kEndInRecord + kAtLine, kFailsCut},
     {}},
    {"XT text cut at 50 %",
     "xt/ansys_LONGBAR.x_t",
     CutCorpus("xt/ansys_LONGBAR.x_t", 0.5),
     false,
     {kXtCut, "ansys_LONGBAR.x_t, line 122", kFailsCut},
     {"エラーが多すぎます", "ファイル・フォーマット・エラー"}},
    {"XT text cut at 90 %",
     "xt/ansys_LONGBAR.x_t",
     CutCorpus("xt/ansys_LONGBAR.x_t", 0.9),
     false,
     {kXtCut, "ansys_LONGBAR.x_t, line 208", kFailsCut},
     {"エラーが多すぎます", "ファイル・フォーマット・エラー"}},
    // Cut inside the first body's records: nothing of it converts, the cut is still named.
    {"XT text cut at 10 %",
     "xt/ansys_LONGBAR.x_t",
     CutCorpus("xt/ansys_LONGBAR.x_t", 0.1),
     false,
     {kXtCut, "ansys_LONGBAR.x_t, line 36"},
     {"エラーが多すぎます"}},
    // Cut inside its header: nothing is read, the line where it ends is named.
    {"XT text cut inside its header",
     "xt/ansys_LONGBAR.x_t",
     CutCorpus("xt/ansys_LONGBAR.x_t", 0.02),
     false,
     {kErr + "ファイル・フォーマット・エラー: the file's header and schema key do not read; the file ends "
             "inside them, line 9",
      "The run fails, failed: "},
     {"エラーが多すぎます", kXtCut}},
};

TEST(ReadStatusCli, EachCaseEndsWithItsExitStatusAndMessages)
{
    KX_REQUIRE_PROGRAM();
    for (const StatusCASE& c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.corpus && !KxCorpusMissing(c.corpus).empty())
            continue; // said on standard error
        const kxwritecli::TempDIR dir("qr_readstatus");
        ASSERT_FALSE(dir.path.empty());
        KxrunOPTIONS o;
        o.workDir = dir.path;
        const std::string input = c.input(dir.path);
        const KxrunRESULT r = KxRunProgram({"-console", "-i", input, "-o", c.output}, o);
        EXPECT_EQ(r.status == 0, c.succeeds) << "exit status " << r.status << "\n" << r.out << r.err;
        for (const std::string& h : c.hold)
            EXPECT_NE(r.out.find(h), std::string::npos) << h << "\n" << r.out;
        for (const std::string& a : c.absent)
            EXPECT_EQ(r.out.find(a), std::string::npos) << a << "\n" << r.out;
        // A STEP, STL or XT file cut after whole entities keeps them: the output holds facets.
        const auto has = [&c](const std::string& text) {
            return std::find(c.hold.begin(), c.hold.end(), text) != c.hold.end();
        };
        if ((has(kStepCut) || has(kStlCut) || has(kXtCut)) && has(kFailsCut)) {
            const size_t at = r.out.find("個のファセットが書き込みされました");
            ASSERT_NE(at, std::string::npos) << r.out;
            const size_t from = r.out.rfind(':', at) + 1;
            EXPECT_GT(std::stoi(r.out.substr(from, at - from)), 0) << r.out;
            EXPECT_TRUE(fs::exists(dir.path / "out.stl"));
        }
    }
}

} // namespace
