// How a batch run ends when what it reads or writes would hold nothing: one table of inputs that
// leave no model (nothing in the file, everything dropped by the merge) and of models whose output
// would be empty (points only into a faceted file), each written as a small file into a
// temporary folder. Each case must fail the run with its reason and leave an older output file
// byte for byte as it was. A second table gives the numeric options whose bad values fail the
// run before anything is read.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "app/tests/KxwriteCLI.h"
#include "kernel/tests/KxacisCUBEsat.h"
#include "translators/step/tests/KxstepCUBEgolden.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const std::string kErr = "[エラー]:";
const std::string kNothing = kErr + "Nothing could be converted from the geometry of the file: ";
const std::string kNothingToWrite = "には何も書き込みません";
const std::string kFar = "removed from the import: it lies too far from the origin";
const std::string kOld = "an older output, kept as it was\n";

void Spit(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// The cube of the STEP writer's tests moved a thousand million units along x.
std::string FarStepCube()
{
    std::string text = kStepCube203Golden;
    const std::string point = "CARTESIAN_POINT('',(";
    for (size_t at = text.find(point); at != std::string::npos; at = text.find(point, at + 1)) {
        const size_t x = at + point.size();
        const size_t comma = text.find(',', x);
        const double moved = std::stod(text.substr(x, comma - x)) + 1e9;
        text.replace(x, comma - x, std::to_string(moved));
    }
    return text;
}

// A cube of ACIS of the given side.
std::string SatCube(double side)
{
    KxacisCUBEsat cube;
    cube.side = side;
    return cube.Text();
}

// An ACIS assembly file of one model, its SAT document given, placed once.
std::string AssemblyOf(const std::string& document)
{
    return "Kx_ASSEMBLY_MODEL_LIST 1\nunit 1\nmodels 1\n1:A 0 " + std::to_string(document.size()) + ":" +
           document + " refs 0\ntops 1\n0 1:T 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 colours 0\nend\n";
}

struct EmptyCASE {
    const char* what;
    const char* name;              // the input's file name
    std::string text;              // its contents
    const char* output;            // the output's file name
    std::vector<std::string> hold; // texts the messages hold
};

std::vector<EmptyCASE> EmptyCases()
{
    const std::string sat = SatCube(10);
    return {
        {"STEP body too far from the origin",
         "far.stp",
         FarStepCube(),
         "out.stl",
         {kFar, kNothing + "far.stp"}},
        {"SAT body too far from the origin",
         "far.sat",
         SatCube(1e9),
         "out.stl",
         {kFar, kNothing + "far.sat"}},
        {"VDA-FS curve too far from the origin",
         "far.vda",
         "T = HEADER / 0\nCV1      = CURVE / 1, 0., 1.,\n  2,\n    1.E9, 1.,\n    0., 1.,\n    0., 0.\n"
         "END      = END\n",
         "out.stl",
         {kFar, kNothing + "far.vda"}},
        {"VDA-FS of a header only",
         "head.vda",
         "T = HEADER / 0\nEND      = END\n",
         "out.stl",
         {kNothing + "head.vda"}},
        {"STL empty solid", "empty.stl", "solid a\nendsolid a\n", "out.stl", {kNothing + "empty.stl"}},
        {"STL empty solid into IGES",
         "empty.stl",
         "solid a\nendsolid a\n",
         "out.igs",
         {kNothing + "empty.stl"}},
        {"VRML 2.0 empty scene", "empty.wrl", "#VRML V2.0 utf8\n", "out.stl", {kNothing + "empty.wrl"}},
        {"VRML 1.0 empty scene", "empty.wrl", "#VRML V1.0 ascii\n", "out.stl", {kNothing + "empty.wrl"}},
        {"VRML 2.0 empty group",
         "group.wrl",
         "#VRML V2.0 utf8\nGroup { children [ ] }\n",
         "out.stl",
         {kNothing + "group.wrl"}},
        {"VRML 2.0 points only into STL",
         "points.wrl",
         "#VRML V2.0 utf8\nShape { geometry PointSet { coord Coordinate { point [ 0 0 0, 1 1 1 ] } } }\n",
         "out.stl",
         {kErr, kNothingToWrite, "The run fails, nothing converted: out.stl"}},
        {"VRML 1.0 points only into STL",
         "points.wrl",
         "#VRML V1.0 ascii\nSeparator { Coordinate3 { point [ 0 0 0, 1 1 1 ] } PointSet { numPoints 2 } }\n",
         "out.stl",
         {kErr, kNothingToWrite, "The run fails, nothing converted: out.stl"}},
        {"VRML 2.0 face set whose indices all lie outside its points",
         "outside.wrl",
         "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet {\n"
         "  coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } coordIndex [ 7 8 9 -1 ] } }\n",
         "out.stl",
         {kNothing + "outside.wrl"}},
        {"VRML 1.0 face set whose indices all lie outside its points",
         "outside.wrl",
         "#VRML V1.0 ascii\nSeparator { Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
         "  IndexedFaceSet { coordIndex [ 7, 8, 9, -1 ] } }\n",
         "out.stl",
         {kNothing + "outside.wrl"}},
        {"VDA-FS point only into STL",
         "point.vda",
         "T = HEADER / 0\nP1       = POINT / 1., 2., 3.\nEND      = END\n",
         "out.stl",
         {kNothingToWrite}},
        {"ACIS assembly whose SAT document is cut short",
         "cut.asat",
         AssemblyOf(sat.substr(0, sat.size() / 2)),
         "out.stl",
         {"ACIS: the file is cut short; what came before the cut is kept: cut.asat"}},
    };
}

TEST(EmptyResultCli, EachInputThatEndsEmptyFailsTheRunAndKeepsTheOldOutput)
{
    KX_REQUIRE_PROGRAM();
    for (const EmptyCASE& c : EmptyCases()) {
        SCOPED_TRACE(c.what);
        const kxwritecli::TempDIR dir("qr_emptyresult");
        ASSERT_FALSE(dir.path.empty());
        Spit(dir.path / c.name, c.text);
        Spit(dir.path / c.output, kOld);
        KxrunOPTIONS o;
        o.workDir = dir.path;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", c.name, "-o", c.output}, o);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        for (const std::string& h : c.hold)
            EXPECT_NE(r.out.find(h), std::string::npos) << h << "\n" << r.out;
        EXPECT_NE(r.out.find("The run fails, "), std::string::npos) << r.out;
        EXPECT_EQ(kxwritecli::Slurp(dir.path / c.output), kOld);
    }
}

// The same ACIS document whole, alone and inside an assembly file: both convert and succeed.
TEST(EmptyResultCli, WholeDocumentsStillConvert)
{
    KX_REQUIRE_PROGRAM();
    const kxwritecli::TempDIR dir("qr_emptyresult_whole");
    ASSERT_FALSE(dir.path.empty());
    Spit(dir.path / "cube.sat", SatCube(10));
    Spit(dir.path / "cube.asat", AssemblyOf(SatCube(10)));
    for (const char* input : {"cube.sat", "cube.asat"}) {
        SCOPED_TRACE(input);
        KxrunOPTIONS o;
        o.workDir = dir.path;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", input, "-o", "out.stl"}, o);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find(kErr), std::string::npos) << r.out;
        EXPECT_GT(fs::file_size(dir.path / "out.stl"), kOld.size());
    }
}

struct OptionCASE {
    std::vector<std::string> args; // before the input and output
    std::string messages;          // the option's lines, right after "-console"
    int status;                    // 0: the run goes on and writes; 1: nothing is read or written
};

// A numeric option out of its range is its message and its fallback, and the run goes on; a value
// that is no finite number stops the run before anything is read.
TEST(EmptyResultCli, NumericOptionsGiveTheirMessageAndOnlyNonFiniteValuesStopTheRun)
{
    KX_REQUIRE_PROGRAM();
    const std::string kWarn = "[警告]:";
    const auto nonPositive = [&](const std::string& k) {
        return kErr + "Non-positive tolerance after the " + k + "\n";
    };
    const auto notANumber = [&](const std::string& k, const std::string& v) {
        return kErr + k + "の後の値「" + v + "」は数値ではありません\n";
    };
    const OptionCASE cases[] = {
        {{"-tessAcc", "-5"}, nonPositive("-tessAcc"), 0},
        {{"-tessAcc", "0"}, nonPositive("-tessAcc"), 0},
        {{"-tessAcc", "nan"}, notANumber("-tessAcc", "nan"), 1},
        {{"-tessAcc", "inf"}, notANumber("-tessAcc", "inf"), 1},
        {{"-tessAcc", "abc"}, kWarn + "Missing tolerance after the -tessAcc\n" + nonPositive("-tessAcc"), 0},
        {{"-tessAccRelative", "-0.1"}, nonPositive("-tessAccRelative"), 0},
        {{"-tessAngle", "nan"}, notANumber("-tessAngle", "nan"), 1},
        {{"-ncTol", "x1"}, kWarn + "Missing tolerance after the -ncTol\n" + nonPositive("-ncTol"), 0},
        {{"-samepttol", "inf"}, notANumber("-samepttol", "inf"), 1},
        {{"-comptol", "-inf"}, notANumber("-comptol", "-inf"), 1},
        {{"-acis_write_version", "seven"},
         kWarn + "Missing tolerance after the -acis_write_version option\n",
         0},
        {{"-crv_fineness", "nan"}, kErr + "crv_fineness value out of range\n", 0},
        {{"-srf_fineness", "9"}, kErr + "srf_fineness value out of range\n", 0},
        {{"-xt_write_version", "16"}, kWarn + "Invalid Xt Writing version. Version 15 is written.\n", 0},
        {{"-xtunits", "12"}, kWarn + "Invalid unit flag after -xtunits option\n", 0},
        {{"-max_num_ctlpts", "99"}, kWarn + "Invalid number after -max_num_ctlpts option\n", 0},
    };
    const kxwritecli::TempDIR dir("qr_emptyresult_options");
    ASSERT_FALSE(dir.path.empty());
    Spit(dir.path / "cube.sat", SatCube(10));
    for (const OptionCASE& c : cases) {
        SCOPED_TRACE(c.messages);
        Spit(dir.path / "out.stl", kOld);
        std::vector<std::string> args{"-console"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        for (const char* a : {"-i", "cube.sat", "-o", "out.stl"})
            args.emplace_back(a);
        KxrunOPTIONS o;
        o.workDir = dir.path;
        const KxrunRESULT r = KxRunProgram(args, o);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(r.out.rfind(c.messages, 0), 0u) << r.out;
        if (c.status == 0) {
            EXPECT_NE(kxwritecli::Slurp(dir.path / "out.stl"), kOld);
        } else {
            EXPECT_EQ(r.out.find("cube.sat"), std::string::npos) << r.out; // nothing was read
            EXPECT_EQ(kxwritecli::Slurp(dir.path / "out.stl"), kOld);
        }
    }
}

} // namespace
