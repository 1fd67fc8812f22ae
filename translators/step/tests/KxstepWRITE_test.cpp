// The STEP writer: reals and strings, instance numbers, a cube as AP203 and AP214 (byte for byte
// under a fixed clock and names), what is left out rather than written incomplete, failed
// writes, and what our reader makes of what was written.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/KxappINFO.h"
#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/Kxlayer.h"
#include "model/KxtopoWALK.h"
#include "model/KxdbPOLYGON.h"
#include "model/Kxcolor.h"
#include "model/KxrecFACETS.h"
#include "platform/KxprogramDIR.h"
#include "platform/tests/KxcorpusDIR.h"
#include "platform/tests/KxfixedCLOCK.h"
#include "translators/step/KxstepWRITE.h"
#include "translators/step/KxstepWRITEln.h"
#include "translators/step/tests/KxstepCUBEgolden.h"
#include "translators/step/tests/KxstepCYLgolden.h"
#include "translators/step/tests/KxstepIMPORTfixture.h"
#include "translators/step/tests/step_test_util.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

namespace
{

namespace fs = std::filesystem;

KxstepWRITEoptions Fixed(int protocol, bool splines = false)
{
    KxstepWRITEoptions o;
    o.protocol = protocol;
    o.splines = splines;
    o.env.clock = KxFixedClock;
    o.env.utcOffsetHours = [] { return 9; };
    o.env.author = u"tester";
    o.env.org = u"";
    o.env.system = u"Quorlin Viewer";
    o.env.programFolder = KxProgramFolder();
    return o;
}

struct Written {
    int status = -1;
    std::string text;
    std::string log;
    KxstepWRITTEN counts;
};

Written Write(KxdbMODEL& model, const KxstepWRITEoptions& options,
              const std::vector<KxpickedENT>* picks = nullptr)
{
    KxstepCAPTURE capture;
    Written w;
    std::ostringstream out;
    w.status = KxStepWriteStream(KxGlobalIoContext(), out, model, picks, u"cube.stp", options, w.counts);
    w.text = out.str();
    w.log = capture.text;
    return w;
}

std::unique_ptr<kxtest::PolyBody> Cube(int reversedFace = -1)
{
    auto b = std::make_unique<kxtest::PolyBody>(kxtest::CubeCorners(2.0));
    kxtest::AddCubeFaces(*b, reversedFace);
    b->body->kind = KxdbSHELL::kClosed;
    b->shell->kind = KxdbSHELL::kClosed;
    return b;
}

// Instance lines of a file: number and the text after "=".
std::map<int, std::string> Instances(const std::string& text)
{
    std::map<int, std::string> out;
    const size_t data = text.find("DATA;");
    std::string body = text.substr(data + 5);
    std::string joined;
    for (char c : body)
        if (c != '\n')
            joined += c;
    static const std::regex instance(R"(#(\d+)=([^;]*);)");
    for (auto it = std::sregex_iterator(joined.begin(), joined.end(), instance); it != std::sregex_iterator();
         ++it)
        out[std::stoi((*it)[1])] = (*it)[2];
    return out;
}

int CountOf(const std::map<int, std::string>& inst, const std::string& name)
{
    int n = 0;
    for (const auto& [k, v] : inst)
        n += v.rfind(name + "(", 0) == 0;
    return n;
}

TEST(StepWriteTokens, RealsReadBackExactlyAndKeepTheirPoint)
{
    const std::vector<std::pair<double, std::string>> cases = {
        {1.0, "1."},  {0.0, "0."},      {-2.25, "-2.25"},     {100.0, "100."},
        {0.1, "0.1"}, {1e-7, "1.E-07"}, {-1.5e20, "-1.5E+20"}};
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(KxStepRealText(v), text) << v;
        EXPECT_EQ(std::stod(KxStepRealText(v)), v);
    }
    EXPECT_EQ(std::stod(KxStepRealText(1.0 / 3.0)), 1.0 / 3.0);
}

TEST(StepWriteTokens, StringsDoubleQuotesAndEscapeWideCharacters)
{
    struct Case {
        std::u16string in;
        bool local;
        std::string out;
    };
    const std::vector<Case> cases = {
        {u"plain", false, "plain"},
        {u"it's", false, "it''s"},
        {u"a\\b", true, "a\\\\b"},
        {u"\u90e8\u54c1A'", false, "\\X2\\90E854C1\\X0\\A''"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KxStepEncodeString(c.in, c.local), c.out);
}

// ---- the cube

TEST(StepWriteCube, OneSolidOfSixFacesTwelveEdgesEightVertices)
{
    auto cube = Cube();
    const Written w = Write(cube->model, Fixed(214));
    ASSERT_EQ(w.status, 0) << w.log;
    const auto inst = Instances(w.text);
    EXPECT_EQ(CountOf(inst, "VERTEX_POINT"), 8);
    EXPECT_EQ(CountOf(inst, "EDGE_CURVE"), 12);
    EXPECT_EQ(CountOf(inst, "ORIENTED_EDGE"), 24);
    EXPECT_EQ(CountOf(inst, "EDGE_LOOP"), 6);
    EXPECT_EQ(CountOf(inst, "FACE_OUTER_BOUND"), 6);
    EXPECT_EQ(CountOf(inst, "ADVANCED_FACE"), 6);
    EXPECT_EQ(CountOf(inst, "PLANE"), 6);
    EXPECT_EQ(CountOf(inst, "CLOSED_SHELL"), 1);
    EXPECT_EQ(CountOf(inst, "MANIFOLD_SOLID_BREP"), 1);
    EXPECT_EQ(CountOf(inst, "ADVANCED_BREP_SHAPE_REPRESENTATION"), 1);
    // Every edge runs with its curve, and is used once each way.
    std::map<std::string, std::multiset<std::string>> uses;
    for (const auto& [n, text] : inst) {
        if (text.rfind("EDGE_CURVE(", 0) == 0)
            EXPECT_NE(text.find(",.T.)"), std::string::npos) << text;
        if (text.rfind("ORIENTED_EDGE(", 0) == 0) {
            const size_t hash = text.find('#');
            const size_t comma = text.find(',', hash);
            uses[text.substr(hash, comma - hash)].insert(text.substr(comma + 1, 3));
        }
    }
    ASSERT_EQ(uses.size(), 12u);
    for (const auto& [edge, flags] : uses)
        EXPECT_EQ(flags, (std::multiset<std::string>{".F.", ".T."})) << edge;
    EXPECT_EQ(w.counts.faces, 6);
    EXPECT_EQ(w.counts.edges, 12);
    EXPECT_EQ(w.counts.vertices, 8);
    EXPECT_EQ(w.counts.solids, 1);
}

// Numbers run from 1 without gaps, every reference names an instance written before it (or the
// context's own units), and nothing refers to "#0".
TEST(StepWriteCube, InstanceNumbersAreUniqueDenseAndNoReferenceIsUnset)
{
    auto cube = Cube();
    for (int protocol : {203, 214}) {
        const Written w = Write(cube->model, Fixed(protocol));
        ASSERT_EQ(w.status, 0) << w.log;
        const auto inst = Instances(w.text);
        ASSERT_FALSE(inst.empty());
        EXPECT_EQ(inst.begin()->first, 1);
        EXPECT_EQ(inst.rbegin()->first, static_cast<int>(inst.size())) << protocol;
        EXPECT_EQ(w.counts.instances, static_cast<int64_t>(inst.size()));
        static const std::regex ref(R"(#(\d+))");
        for (const auto& [n, text] : inst)
            for (auto it = std::sregex_iterator(text.begin(), text.end(), ref); it != std::sregex_iterator();
                 ++it) {
                const int r = std::stoi((*it)[1]);
                EXPECT_GT(r, 0) << n << " " << text;
                EXPECT_LT(r, n) << n << " " << text;
            }
    }
}

TEST(StepWriteCube, ReversedFaceWritesReversedBoundsAndSense)
{
    auto cube = Cube(2);
    const Written w = Write(cube->model, Fixed(214));
    ASSERT_EQ(w.status, 0) << w.log;
    // The reversed face is built on an inward plane: the plane is written as it is, the face's
    // bound and sense say it is used the other way.
    auto back = kxstepimport::ImportFileText(w.text);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.bodies.size(), 1u);
    EXPECT_EQ(back.bodies[0]->kind, KxdbBODY::kClosed);
    EXPECT_EQ(back.bodies[0]->FaceCount(), 6);
}

struct GoldenROW {
    int protocol;
    const char* golden;
};

class StepWriteGolden : public ::testing::TestWithParam<GoldenROW>
{
};

// The cube byte for byte (fixed clock, offset and names). A change here is a change of what every
// reader of our files sees.
TEST_P(StepWriteGolden, CubeFile)
{
    auto cube = Cube();
    const Written w = Write(cube->model, Fixed(GetParam().protocol));
    ASSERT_EQ(w.status, 0) << w.log;
    EXPECT_EQ(w.text, GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Protocols, StepWriteGolden,
                         ::testing::Values(GoldenROW{203, kStepCube203Golden},
                                           GoldenROW{214, kStepCube214Golden}));

TEST(StepWriteCube, ReadBackGivesTheSameClosedSolid)
{
    auto cube = Cube();
    for (int protocol : {203, 214})
        for (bool splines : {false, true}) {
            const Written w = Write(cube->model, Fixed(protocol, splines));
            ASSERT_EQ(w.status, 0) << w.log;
            auto back = kxstepimport::ImportFileText(w.text);
            ASSERT_TRUE(back.ok) << protocol;
            ASSERT_EQ(back.bodies.size(), 1u) << protocol << splines;
            const KxdbBODY& b = *back.bodies[0];
            EXPECT_EQ(b.kind, KxdbBODY::kClosed);
            EXPECT_EQ(b.FaceCount(), 6);
            const kxstepimport::KxedgeCOUNT c = kxstepimport::CountEdges(b);
            EXPECT_EQ(c.edges, 12);
            EXPECT_EQ(c.vertices, 8);
            KxgeomBOX box = const_cast<KxdbBODY&>(b).GetBox(true, nullptr);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(box.min[k], 0.0, 1e-9);
                EXPECT_NEAR(box.max[k], 2.0, 1e-9);
            }
        }
}

// A model read from a file writes the file's own uncertainty: a larger one of our own lets another
// reader take an edge curve lying near a surface's side for that side, and its faces grow.
TEST(StepWriteCube, UncertaintyReadFromTheFileIsWrittenBack)
{
    auto cube = Cube();
    const Written first = Write(cube->model, Fixed(214, false));
    ASSERT_EQ(first.status, 0) << first.log;
    const std::regex measure(R"(UNCERTAINTY_MEASURE_WITH_UNIT\(LENGTH_MEASURE\(([^)]*)\))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first.text, m, measure));
    EXPECT_EQ(m[1].str(), "0.00016");
    const std::string text =
        std::regex_replace(first.text, measure, "UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.E-05)");
    auto back = kxstepimport::ImportFileText(text);
    ASSERT_TRUE(back.ok);
    EXPECT_DOUBLE_EQ(back.model->SourceUncertainty(), 2e-5);
    const Written again = Write(*back.model, Fixed(214, false));
    ASSERT_EQ(again.status, 0) << again.log;
    ASSERT_TRUE(std::regex_search(again.text, m, measure));
    EXPECT_DOUBLE_EQ(std::stod(m[1].str()), 2e-5);
}

// ---- the file around the shapes

TEST(StepWriteFile, EmptyModelAp214GivesTheTwoFixedInstances)
{
    KxdbMODEL model;
    const Written w = Write(model, Fixed(214));
    ASSERT_EQ(w.status, 0) << w.log;
    const auto inst = Instances(w.text);
    ASSERT_EQ(inst.size(), 2u);
    EXPECT_EQ(inst.at(1), "APPLICATION_CONTEXT('automotive_design')");
    EXPECT_EQ(w.counts.instances, 2);
    EXPECT_NE(w.text.find("END-ISO-10303-21;"), std::string::npos);
}

TEST(StepWriteFile, EmptySelectionGivesOnlyHeaderAndTrailer)
{
    KxdbMODEL model;
    const std::vector<KxpickedENT> none;
    const Written w = Write(model, Fixed(214), &none);
    ASSERT_EQ(w.status, 0) << w.log;
    EXPECT_TRUE(Instances(w.text).empty());
}

TEST(StepWriteFile, Ap203NamesItsSchemaAndCarriesManagementData)
{
    auto cube = Cube();
    const Written w = Write(cube->model, Fixed(203));
    ASSERT_EQ(w.status, 0) << w.log;
    EXPECT_NE(w.text.find("FILE_SCHEMA(('CONFIG_CONTROL_DESIGN'));"), std::string::npos);
    const auto inst = Instances(w.text);
    EXPECT_EQ(CountOf(inst, "DESIGN_CONTEXT"), 1);
    EXPECT_EQ(CountOf(inst, "PRODUCT_DEFINITION_FORMATION_WITH_SPECIFIED_SOURCE"), 1);
    EXPECT_EQ(CountOf(inst, "CC_DESIGN_APPROVAL"), 1);
    EXPECT_EQ(CountOf(inst, "CC_DESIGN_PERSON_AND_ORGANIZATION_ASSIGNMENT"), 4);
    EXPECT_EQ(CountOf(inst, "PRODUCT_RELATED_PRODUCT_CATEGORY"), 1);
    EXPECT_NE(w.text.find("COORDINATED_UNIVERSAL_TIME_OFFSET(9,$,.AHEAD.)"), std::string::npos);
    EXPECT_NE(w.text.find("CALENDAR_DATE(2026,2,1)"), std::string::npos);
}

TEST(StepWriteFile, HeaderNamesFileTimeAuthorAndSystem)
{
    auto cube = Cube();
    const Written w = Write(cube->model, Fixed(214));
    EXPECT_NE(w.text.find("FILE_NAME('cube.stp','2026-01-02T03:04:05',('tester'),(''),'Quorlin_v18.0',"),
              std::string::npos)
        << w.text.substr(0, 800);
    EXPECT_NE(w.text.find("FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 2 10303 214 0 1 1 1 }'));"),
              std::string::npos);
}

TEST(StepWriteFile, MissingSchemaFileWritesNothing)
{
    auto cube = Cube();
    KxstepWRITEoptions o = Fixed(214);
    const fs::path empty = fs::temp_directory_path() / ("qr_stepw_noschema_" + std::to_string(::getpid()));
    fs::create_directories(empty);
    o.env.programFolder = empty;
    const Written w = Write(cube->model, o);
    fs::remove_all(empty);
    EXPECT_EQ(w.status, 2);
    EXPECT_TRUE(w.text.empty());
    EXPECT_NE(w.log.find("スキーマ・ファイルが見つかりません。"), std::string::npos) << w.log;
}

TEST(StepWriteFile, FailedStreamIsAFailedWrite)
{
    auto cube = Cube();
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    KxstepCAPTURE capture;
    KxstepWRITTEN n;
    EXPECT_EQ(KxStepWriteStream(KxGlobalIoContext(), out, cube->model, nullptr, u"cube.stp", Fixed(214), n),
              1);
}

// A file that cannot be renamed into place is a failed save, and the target keeps what it had.
TEST(StepWriteFile, UnwritableTargetIsAFailedSave)
{
    auto cube = Cube();
    KxstepCAPTURE capture;
    EXPECT_FALSE(KxStepWriteFile(KxGlobalIoContext(), cube->model, nullptr, u"/nonexistent-folder/x.stp",
                                 false, Fixed(214))
                     .OkP());
}

// ---- left out rather than written incomplete

TEST(StepWriteLeftOut, BodyWithoutShellIsSkippedWithAWarning)
{
    KxdbMODEL model;
    new KxdbBODY(&model);
    const Written w = Write(model, Fixed(214));
    ASSERT_EQ(w.status, 0);
    EXPECT_EQ(w.counts.leftOut, 1);
    EXPECT_NE(w.log.find("without a shell"), std::string::npos) << w.log;
    EXPECT_EQ(CountOf(Instances(w.text), "MANIFOLD_SOLID_BREP"), 0);
}

TEST(StepWriteLeftOut, DrawingSheetIsNamedWithWhatIsOnIt)
{
    KxdbMODEL model;
    auto* pt = new KxdbTOPpt(1, 2, 3, &model, u"P");
    KxrPTR<KxdbDRAWING> sheet = KxMakeRef<KxdbDRAWING>();
    model.AddDrawing(sheet.get());
    sheet->AddEnt(pt);
    const Written w = Write(model, Fixed(214));
    ASSERT_EQ(w.status, 0);
    EXPECT_EQ(w.counts.leftOut, 1);
    EXPECT_NE(w.log.find("a drawing sheet was left out with the 1 entities on it"), std::string::npos)
        << w.log;
}

TEST(StepWriteLeftOut, ClosedBodyLosingADefectFaceIsWrittenOpen)
{
    auto cube = Cube();
    KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> faces(cube->shell->Faces());
    faces.NextItem()->bad = 1;
    const Written w = Write(cube->model, Fixed(214));
    ASSERT_EQ(w.status, 0);
    const auto inst = Instances(w.text);
    EXPECT_EQ(CountOf(inst, "ADVANCED_FACE"), 5);
    EXPECT_EQ(CountOf(inst, "CLOSED_SHELL"), 0);
    EXPECT_EQ(CountOf(inst, "OPEN_SHELL"), 1);
    EXPECT_EQ(CountOf(inst, "MANIFOLD_SOLID_BREP"), 0);
    EXPECT_EQ(CountOf(inst, "MANIFOLD_SURFACE_SHAPE_REPRESENTATION"), 1);
    EXPECT_GE(w.counts.leftOut, 1);
}

// What the writer leaves out or writes otherwise is a check item of the file's result, each
// naming the entity, besides its warning line.
TEST(StepWriteLeftOut, WhatIsLeftOutIsACheckItemOfTheResult)
{
    auto cube = Cube();
    KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> faces(cube->shell->Faces());
    faces.NextItem()->bad = 1;
    const fs::path file =
        fs::temp_directory_path() / ("qr_stepw_checks_" + std::to_string(::getpid()) + ".stp");
    KxstepCAPTURE capture;
    const KxioRESULT r =
        KxStepWriteFile(KxGlobalIoContext(), cube->model, nullptr, file.u16string(), false, Fixed(214));
    std::error_code ec;
    fs::remove(file, ec);
    EXPECT_EQ(r.status, KxioSTATUS::WholeWithWarnings) << capture.text;
    ASSERT_FALSE(r.checks.empty()) << capture.text;
    bool faceLeftOut = false;
    for (const KxioCHECK& c : r.checks)
        faceLeftOut = faceLeftOut || c.what.find(u"face") != std::u16string::npos;
    EXPECT_TRUE(faceLeftOut) << capture.text;
    // A model written whole has none.
    auto whole = Cube();
    const KxioRESULT w =
        KxStepWriteFile(KxGlobalIoContext(), whole->model, nullptr, file.u16string(), false, Fixed(214));
    fs::remove(file, ec);
    EXPECT_EQ(w.status, KxioSTATUS::Whole);
    EXPECT_TRUE(w.checks.empty());
}

// ---- meshes as faceted B-rep

// A tetrahedron of facet records, outward; degenerate adds a facet of no area.
KxdbPOLYGON* Tetrahedron(KxdbMODEL& model, bool degenerate = false, bool open = false)
{
    static const double p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    static const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
    auto* mesh = new KxdbPOLYGON(&model, u"tet");
    KxrecFACETS r;
    for (int f = 0; f < (open ? 3 : 4); ++f) {
        double c[9];
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                c[3 * k + j] = p[faces[f][k]][j];
        r.Store().AddFacet(c, 3, nullptr);
    }
    if (degenerate) {
        const double c[9] = {0, 0, 0, 1, 0, 0, 1, 0, 0};
        r.Store().AddFacet(c, 3, nullptr);
    }
    mesh->SetRecords(r);
    return mesh;
}

TEST(StepWriteMesh, TetrahedronGivesFourFacesSixEdgesFourVertices)
{
    KxdbMODEL model;
    Tetrahedron(model);
    const Written w = Write(model, Fixed(214));
    ASSERT_EQ(w.status, 0) << w.log;
    const auto inst = Instances(w.text);
    EXPECT_EQ(CountOf(inst, "ADVANCED_FACE"), 4);
    EXPECT_EQ(CountOf(inst, "EDGE_CURVE"), 6);
    EXPECT_EQ(CountOf(inst, "VERTEX_POINT"), 4);
    EXPECT_EQ(CountOf(inst, "CLOSED_SHELL"), 1);
    EXPECT_EQ(CountOf(inst, "MANIFOLD_SOLID_BREP"), 1);
    auto back = kxstepimport::ImportFileText(w.text);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.bodies.size(), 1u);
    EXPECT_EQ(back.bodies[0]->kind, KxdbBODY::kClosed);
    EXPECT_EQ(back.bodies[0]->FaceCount(), 4);
    const kxstepimport::KxedgeCOUNT c = kxstepimport::CountEdges(*back.bodies[0]);
    EXPECT_EQ(c.edges, 6);
    EXPECT_EQ(c.vertices, 4);
    EXPECT_EQ(c.pairedOpposite, 6);
}

TEST(StepWriteMesh, FacetWithoutAreaIsLeftOutAndTheShellWrittenOpen)
{
    KxdbMODEL model;
    Tetrahedron(model, true);
    const Written w = Write(model, Fixed(214));
    ASSERT_EQ(w.status, 0) << w.log;
    const auto inst = Instances(w.text);
    EXPECT_EQ(CountOf(inst, "ADVANCED_FACE"), 4);
    EXPECT_EQ(CountOf(inst, "CLOSED_SHELL"), 0);
    EXPECT_EQ(CountOf(inst, "OPEN_SHELL"), 1);
    EXPECT_EQ(CountOf(inst, "MANIFOLD_SOLID_BREP"), 0);
    EXPECT_EQ(w.counts.leftOut, 1);
    EXPECT_NE(w.log.find("without area"), std::string::npos) << w.log;
}

TEST(StepWriteMesh, OpenMeshIsASurfaceModel)
{
    KxdbMODEL model;
    Tetrahedron(model, false, true);
    const Written w = Write(model, Fixed(203));
    ASSERT_EQ(w.status, 0) << w.log;
    const auto inst = Instances(w.text);
    EXPECT_EQ(CountOf(inst, "ADVANCED_FACE"), 3);
    EXPECT_EQ(CountOf(inst, "OPEN_SHELL"), 1);
    EXPECT_EQ(CountOf(inst, "SHELL_BASED_SURFACE_MODEL"), 1);
    EXPECT_EQ(CountOf(inst, "MANIFOLD_SURFACE_SHAPE_REPRESENTATION"), 1);
}

// ---- assemblies

// A part placed three times in an assembly, picked as one top-level instance.
TEST(StepWriteAssembly, PartPlacedThreeTimesGivesOneProductAndThreeUsages)
{
    auto cube = Cube();
    KxdbMODEL& model = cube->model;
    auto* part = new KxdbINSTgroup(model.NameTable(), u"part");
    part->AddEnt(cube->body);
    auto* assembly = new KxdbINSTgroup(model.NameTable(), u"assembly");
    for (int i = 0; i < 3; ++i) {
        auto* occurrence = new KxdbINSTANCE(part, &model, u"occurrence");
        occurrence->SetXform(std::make_unique<KxviewMATRIX>(10.0 * i, 0.0, 0.0));
        assembly->AddEnt(occurrence);
    }
    auto* root = new KxdbINSTANCE(assembly, &model, u"root");
    const std::vector<KxpickedENT> picks = {{root, nullptr}};
    for (int protocol : {203, 214}) {
        const Written w = Write(model, Fixed(protocol), &picks);
        ASSERT_EQ(w.status, 0) << w.log;
        const auto inst = Instances(w.text);
        EXPECT_EQ(CountOf(inst, "PRODUCT"), 2) << protocol;
        EXPECT_EQ(CountOf(inst, "NEXT_ASSEMBLY_USAGE_OCCURRENCE"), 3);
        EXPECT_EQ(CountOf(inst, "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION"), 3);
        EXPECT_EQ(CountOf(inst, "MANIFOLD_SOLID_BREP"), 1);
        EXPECT_EQ(inst.rbegin()->first, static_cast<int>(inst.size()));
        auto back = kxstepimport::ImportFileText(w.text);
        ASSERT_TRUE(back.ok) << protocol;
        EXPECT_EQ(back.bodies.size(), 1u);
        EXPECT_GE(back.instances.size(), 3u);
        KxgeomBOX box;
        for (const auto& e : back.top) {
            const KxgeomBOX b = e->GetBox(true, nullptr);
            if (!b.EmptyP()) {
                box.AddPt(b.min);
                box.AddPt(b.max);
            }
        }
        EXPECT_NEAR(box.min[0], 0.0, 1e-9);
        EXPECT_NEAR(box.max[0], 22.0, 1e-9);
    }
}

// The box of what an import made, instances placed.
KxgeomBOX TopBox(const kxstepimport::KxstepIMPORTED& r)
{
    KxgeomBOX box;
    for (const auto& e : r.top) {
        // A coordinate system's box is a mark sized by the model, not a shape.
        if (e->TypeCode() == KxdbTypeLcs)
            continue;
        const KxgeomBOX b = e->GetBox(true, nullptr);
        if (!b.EmptyP()) {
            box.AddPt(b.min);
            box.AddPt(b.max);
        }
    }
    return box;
}

// An assembly of the corpus read, written as AP214 and read back: the same parts, the same
// occurrences, the same placed box.
TEST(StepWriteAssembly, CorpusAssemblyKeepsItsTreeAndPlacements)
{
    KX_REQUIRE_CORPUS("step/adapy_as1-oc-214.stp");
    auto first = kxstepimport::ImportFile(KxCorpusPath("step/adapy_as1-oc-214.stp"));
    ASSERT_TRUE(first.ok);
    std::vector<KxpickedENT> picks;
    for (const auto& e : first.top)
        picks.push_back({e.get(), nullptr});
    // Written with B-splines: the tree and the placements are what is checked here (the exact box
    // of one part read back from its cylinders stands 10 wider in x, although Open CASCADE finds
    // the file's box unchanged).
    const Written w = Write(*first.model, Fixed(214, true), &picks);
    ASSERT_EQ(w.status, 0) << w.log;
    auto back = kxstepimport::ImportFileText(w.text);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.bodies.size(), first.bodies.size());
    EXPECT_EQ(back.instances.size(), first.instances.size());
    const KxgeomBOX a = TopBox(first), b = TopBox(back);
    ASSERT_FALSE(a.EmptyP());
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(b.min[k], a.min[k], 1e-6 * (a.max[k] - a.min[k] + 1)) << k;
        EXPECT_NEAR(b.max[k], a.max[k], 1e-6 * (a.max[k] - a.min[k] + 1)) << k;
    }
}

// ---- colours

// A red solid with one blue face: AP214 styles both, AP203 has no presentation; read back, the
// colours come again.
TEST(StepWriteColour, SolidAndFaceColoursAreStyledInAp214)
{
    auto cube = Cube();
    KxrPTR<Kxcolor> red(new Kxcolor(1.f, 0.f, 0.f, 1.f));
    KxrPTR<Kxcolor> blue(new Kxcolor(0.f, 0.f, 1.f, 1.f));
    cube->body->SetColor(red.get());
    KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> faces(cube->shell->Faces());
    faces.NextItem()->SetColor(blue.get());
    const Written w203 = Write(cube->model, Fixed(203));
    EXPECT_EQ(CountOf(Instances(w203.text), "STYLED_ITEM"), 0);
    const Written w = Write(cube->model, Fixed(214));
    ASSERT_EQ(w.status, 0) << w.log;
    const auto inst = Instances(w.text);
    EXPECT_EQ(CountOf(inst, "STYLED_ITEM"), 2);
    EXPECT_EQ(CountOf(inst, "COLOUR_RGB"), 2);
    EXPECT_EQ(CountOf(inst, "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION"), 1);
    EXPECT_EQ(inst.rbegin()->first, static_cast<int>(inst.size()));
    auto back = kxstepimport::ImportFileText(w.text);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.bodies.size(), 1u);
    const Kxcolor* body = back.bodies[0]->OwnColor();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->rgba[0], 1.f);
    EXPECT_EQ(body->rgba[2], 0.f);
    int blueFaces = 0;
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> shells(back.bodies[0]->Shells());
    while (KxdbSHELL* s = shells.NextItem()) {
        KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> fs(s->Faces());
        while (KxdbFACE* f = fs.NextItem())
            blueFaces += f->OwnColor() && f->OwnColor()->rgba[2] == 1.f && f->OwnColor()->rgba[0] == 0.f;
    }
    EXPECT_EQ(blueFaces, 1);
}

// Faces of one colour share one style chain: a STYLED_ITEM each, one PRESENTATION_STYLE_ASSIGNMENT
// and one COLOUR_RGB per colour; read back, every face keeps its colour.
TEST(StepWriteColour, OneStyleChainPerColourIsReused)
{
    auto cube = Cube();
    KxrPTR<Kxcolor> red(new Kxcolor(1.f, 0.f, 0.f, 1.f));
    KxrPTR<Kxcolor> blue(new Kxcolor(0.f, 0.f, 1.f, 1.f));
    KxrPTR<Kxcolor> alsoBlue(new Kxcolor(0.f, 0.f, 1.f, 1.f));
    cube->body->SetColor(red.get());
    KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> faces(cube->shell->Faces());
    faces.NextItem()->SetColor(blue.get());
    faces.NextItem()->SetColor(alsoBlue.get());
    faces.NextItem()->SetColor(blue.get());
    const Written w = Write(cube->model, Fixed(214));
    ASSERT_EQ(w.status, 0) << w.log;
    const auto inst = Instances(w.text);
    EXPECT_EQ(CountOf(inst, "STYLED_ITEM"), 4);
    EXPECT_EQ(CountOf(inst, "PRESENTATION_STYLE_ASSIGNMENT"), 2);
    EXPECT_EQ(CountOf(inst, "SURFACE_STYLE_USAGE"), 2);
    EXPECT_EQ(CountOf(inst, "COLOUR_RGB"), 2);
    EXPECT_EQ(inst.rbegin()->first, static_cast<int>(inst.size()));
    auto back = kxstepimport::ImportFileText(w.text);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.bodies.size(), 1u);
    int blueFaces = 0;
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> shells(back.bodies[0]->Shells());
    while (KxdbSHELL* s = shells.NextItem()) {
        KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> fs(s->Faces());
        while (KxdbFACE* f = fs.NextItem())
            blueFaces += f->OwnColor() && f->OwnColor()->rgba[2] == 1.f && f->OwnColor()->rgba[0] == 0.f;
    }
    EXPECT_EQ(blueFaces, 3);
}

} // namespace

// ---- analytic geometry

// The exact volume of a closed body's shells, as the measuring commands take it.
double ClosedVolume(KxdbMODEL& model, KxdbBODY& body)
{
    double size = 0.0;
    model.GetSize(size);
    Kxtolerances tol = KxGetTolerances();
    const KxtolCOMPACCscope accuracy(tol, 1e-6);
    KxthreadPOOL pool(true);
    KxintegMESH mesh(body, tol);
    double total = 0.0;
    for (KxdbSHELL* s : KxBodyShells(body)) {
        double volume = 0.0;
        KxShellIntegrate(*s, nullptr, 1, size, &volume, pool, mesh, tol);
        total += volume / 3.0;
    }
    return total;
}

// A solid of revolution about the z axis: a profile in the xz plane from a pole on the axis to
// another turned a full turn, one face whose loop runs round the bottom pole, up the seam (the
// profile), round the top pole and down the seam.
struct RevolvedBody : kxtest::PolyBody {
    explicit RevolvedBody(const KxrPTR<KxgeomBSPLcrv>& profile) : PolyBody(Poles(*profile))
    {
        KxnameTABLE* t = model.NameTable();
        const double origin[3] = {0, 0, 0}, up[3] = {0, 0, 1};
        KxrPTR<KxgeomBSPLsrf> srf =
            KxRevolveCrvToBsplSrf(*profile, origin, up, 0.0, 2.0 * std::numbers::pi, false);
        const double u1 = srf->RangeEnd(0), v0 = srf->RangeStart(1), v1 = srf->RangeEnd(1);
        edges[{0, 1}].reset(new KxdbEDGE(v[0].get(), v[1].get(), profile.get(), t));
        KxdbEDGE* seam = edges[{0, 1}].get();
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        new KxdbEDGEuse(v[0].get(), loop.get(), kxtest::Line2(0, v0, u1, v0).get(), t);
        (new KxdbEDGEuse(seam, loop.get(), nullptr, true, t))->AddPcurve(kxtest::Line2(u1, v0, u1, v1).get());
        new KxdbEDGEuse(v[1].get(), loop.get(), kxtest::Line2(u1, v1, 0, v1).get(), t);
        (new KxdbEDGEuse(seam, loop.get(), seam->RepEu(), false, t))
            ->AddPcurve(kxtest::Line2(0, v1, 0, v0).get());
        faces.emplace_back(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
        shell->AddFace(faces.back().get(), false);
    }
    static std::vector<kxtest::P3> Poles(const KxgeomBSPLcrv& c)
    {
        double a[3], b[3];
        c.StartPt(a);
        c.EndPt(b);
        return {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
    }
    // The apple of a spindle torus (major radius 1, minor radius 2): the arc of the tube circle
    // away from the axis.
    static RevolvedBody* Apple()
    {
        const double centre[3] = {1, 0, 0}, bottom[3] = {0, 0, -std::sqrt(3.0)}, turn[3] = {0, -1, 0};
        return new RevolvedBody(KxBsplCircArc(centre, bottom, turn, 4.0 * std::numbers::pi / 3.0));
    }
    // A cubic profile bulging away from the axis: no plane, cone, sphere or torus holds it.
    static RevolvedBody* Spindle()
    {
        const double bottom[3] = {0, 0, -1}, top[3] = {0, 0, 1}, p1[3] = {1.2, 0, -0.8},
                     p2[3] = {1.0, 0, 0.9};
        KxrPTR<KxgeomBSPLcrv> c = KxBsplLineSeg(bottom, top, 3, 3);
        std::copy_n(p1, 3, c->Ctlpt(1));
        std::copy_n(p2, 3, c->Ctlpt(2));
        return new RevolvedBody(c);
    }
};

struct AnalyticROW {
    const char* name;
    std::function<std::unique_ptr<kxtest::PolyBody>()> make;
    const char* surface; // the STEP surface of the curved face
    int circles;         // CIRCLEs of the edges
    double volume;       // 0: the body's own, as measured before writing
};

void PrintTo(const AnalyticROW& row, std::ostream* os)
{
    *os << row.name;
}

class StepWriteAnalytic : public ::testing::TestWithParam<AnalyticROW>
{
};

// Curved faces go out as their exact surfaces and circular edges as circles, and come back as
// the same closed solid; with "-write_as_splines" the same solid comes back from B-splines.
TEST_P(StepWriteAnalytic, ExactFormsReadBackAsTheSameSolid)
{
    const AnalyticROW& row = GetParam();
    auto shape = row.make();
    shape->body->kind = KxdbSHELL::kClosed;
    shape->shell->kind = KxdbSHELL::kClosed;
    const int faces = shape->body->FaceCount();
    // Without a closed form the volume read back is the volume of the body written.
    const double volume = row.volume > 0 ? row.volume : ClosedVolume(shape->model, *shape->body);
    for (bool splines : {false, true}) {
        const Written w = Write(shape->model, Fixed(214, splines));
        ASSERT_EQ(w.status, 0) << w.log;
        const auto inst = Instances(w.text);
        EXPECT_EQ(CountOf(inst, row.surface), splines ? 0 : 1) << splines;
        EXPECT_EQ(CountOf(inst, "CIRCLE"), splines ? 0 : row.circles) << splines;
        EXPECT_EQ(CountOf(inst, "TRIMMED_CURVE"), 0) << "edges are bounded by their vertices";
        EXPECT_EQ(inst.rbegin()->first, static_cast<int>(inst.size()));
        auto back = kxstepimport::ImportFileText(w.text);
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.bodies.size(), 1u) << splines;
        KxdbBODY& b = *back.bodies[0];
        EXPECT_EQ(b.kind, KxdbBODY::kClosed) << splines;
        EXPECT_EQ(b.FaceCount(), faces) << splines;
        EXPECT_TRUE(kxstepimport::BadFaces(back.bodies).empty()) << splines;
        EXPECT_NEAR(ClosedVolume(*back.model, b), volume, 1e-5 * volume) << splines;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, StepWriteAnalytic,
    ::testing::Values(
        AnalyticROW{"cylinder",
                    [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::CylinderBody(1.5, 2.0)); },
                    "CYLINDRICAL_SURFACE", 2, std::numbers::pi * 1.5 * 1.5 * 2.0},
        AnalyticROW{"sphere", [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::SphereBody(2.0)); },
                    "SPHERICAL_SURFACE", 1, 4.0 / 3.0 * std::numbers::pi * 8.0},
        // A torus that crosses its own axis has no TOROIDAL_SURFACE: its apple is the outer part
        // (select_outer .T.) of a DEGENERATE_TOROIDAL_SURFACE.
        AnalyticROW{"apple", [] { return std::unique_ptr<kxtest::PolyBody>(RevolvedBody::Apple()); },
                    "DEGENERATE_TOROIDAL_SURFACE", 1, 0.0},
        // A revolved profile that no analytic surface holds: SURFACE_OF_REVOLUTION of the profile.
        AnalyticROW{"spindle", [] { return std::unique_ptr<kxtest::PolyBody>(RevolvedBody::Spindle()); },
                    "SURFACE_OF_REVOLUTION", 0, 0.0}));

// The lemon of a spindle torus (major radius 1, minor radius 2: the arc of the tube circle on the
// far side of the axis) goes out as its B-spline, not as a DEGENERATE_TOROIDAL_SURFACE, which a
// reader without pcurves takes back as a far larger part of the spindle torus; it comes back as
// the same closed solid.
TEST(StepWriteLemon, GoesOutAsItsBsplineAndReadsBack)
{
    const double centre[3] = {1, 0, 0}, bottom[3] = {0, 0, -std::sqrt(3.0)}, turn[3] = {0, 1, 0};
    RevolvedBody lemon(KxBsplCircArc(centre, bottom, turn, 2.0 * std::numbers::pi / 3.0));
    lemon.body->kind = KxdbSHELL::kClosed;
    lemon.shell->kind = KxdbSHELL::kClosed;
    const double volume = ClosedVolume(lemon.model, *lemon.body);
    ASSERT_GT(volume, 0.0);
    const Written w = Write(lemon.model, Fixed(214));
    ASSERT_EQ(w.status, 0) << w.log;
    const auto inst = Instances(w.text);
    EXPECT_EQ(CountOf(inst, "DEGENERATE_TOROIDAL_SURFACE"), 0);
    EXPECT_EQ(CountOf(inst, "TOROIDAL_SURFACE"), 0);
    auto back = kxstepimport::ImportFileText(w.text);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.bodies.size(), 1u);
    EXPECT_EQ(back.bodies[0]->kind, KxdbBODY::kClosed);
    EXPECT_TRUE(kxstepimport::BadFaces(back.bodies).empty());
    EXPECT_NEAR(ClosedVolume(*back.model, *back.bodies[0]), volume, 1e-5 * volume);
}

// The cylinder of radius 1 and height 2, AP214, byte for byte under the fixed clock and names:
// the side on a CYLINDRICAL_SURFACE whose x axis points at the seam, the circles' x axes at their
// vertices, the bottom cap's bounds reversed.
TEST(StepWriteAnalyticGolden, CylinderFile)
{
    kxtest::CylinderBody cylinder(1.0, 2.0);
    cylinder.body->kind = KxdbSHELL::kClosed;
    cylinder.shell->kind = KxdbSHELL::kClosed;
    const Written w = Write(cylinder.model, Fixed(214));
    ASSERT_EQ(w.status, 0) << w.log;
    EXPECT_EQ(w.text, kStepCylinder214Golden);
}

// ---- free geometry, coordinate systems, layers

// A quarter circle of radius 2 about the z axis, from (2, 0, 0) to (0, 2, 0).
KxrPTR<KxgeomBSPLcrv> QuarterArc()
{
    const double q = std::sqrt(0.5);
    auto c = KxMakeRef<KxgeomBSPLcrv>(2, 2, false, false, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
    const double k[6] = {0, 0, 0, 1, 1, 1};
    std::copy_n(k, 6, c->Knots().knots);
    const double cp[3][4] = {{2, 0, 0, 1}, {2 * q, 2 * q, 0, q}, {0, 2, 0, 1}};
    for (int i = 0; i < 3; ++i)
        std::copy_n(cp[i], 4, c->Ctlpt(i));
    return c;
}

// A free arc is a TRIMMED_CURVE of a CIRCLE, a composite curve a COMPOSITE_CURVE of bounded
// segments, a coordinate system a placement of the free geometry's representation; AP214 gives
// the curve and the point their styles and every item its layer. Read back, the arc keeps its
// ends, the coordinate system comes again and the layers hold their entities.
TEST(StepWriteFreeGeometry, ArcsCompositesFramesAndLayersReadBack)
{
    KxdbMODEL model(KxDefaultTypeNames());
    KxrPTR<Kxcolor> green(new Kxcolor(0.f, 1.f, 0.f, 1.f));
    auto* arc = new KxdbTOPbsplCRV(QuarterArc().get(), &model, u"arc");
    arc->SetColor(green.get());
    auto* composite = new KxdbCOMPOSITE(&model, u"outline");
    const double a[3] = {0, 0, 5}, b[3] = {4, 0, 5}, c[3] = {4, 3, 5};
    composite->AppendMember(new KxdbBSPLcrv(KxBsplLineSeg(a, b, 1, 3).get(), model.NameTable()));
    composite->AppendMember(new KxdbBSPLcrv(KxBsplLineSeg(b, c, 1, 3).get(), model.NameTable()));
    auto* point = new KxdbTOPpt(1.0, 2.0, 3.0, &model, u"pt");
    point->SetColor(green.get());
    KxframeREC frame{};
    const double origin[3] = {5, 6, 7}, z[3] = {0, 0, 1}, x[3] = {0, 1, 0};
    KxFrameFromAxes(frame, origin, z, x);
    model.AddLcs(new KxdbLCS(frame, model.NameTable(), u"frame"));
    model.GetLayer(u"curves")->AddMember(arc);
    model.GetLayer(u"curves")->AddMember(composite);
    model.GetLayer(u"points")->AddMember(point);

    const Written w203 = Write(model, Fixed(203));
    ASSERT_EQ(w203.status, 0) << w203.log;
    EXPECT_EQ(CountOf(Instances(w203.text), "PRESENTATION_LAYER_ASSIGNMENT"), 0);
    EXPECT_EQ(CountOf(Instances(w203.text), "STYLED_ITEM"), 0);

    const Written w = Write(model, Fixed(214));
    ASSERT_EQ(w.status, 0) << w.log;
    EXPECT_EQ(w.counts.leftOut, 0) << w.log;
    const auto inst = Instances(w.text);
    EXPECT_EQ(CountOf(inst, "CIRCLE"), 1);
    EXPECT_EQ(CountOf(inst, "TRIMMED_CURVE"), 3); // the arc and the two straight segments
    EXPECT_EQ(CountOf(inst, "COMPOSITE_CURVE_SEGMENT"), 2);
    EXPECT_EQ(CountOf(inst, "COMPOSITE_CURVE"), 1);
    EXPECT_EQ(CountOf(inst, "CURVE_STYLE"), 1);
    EXPECT_EQ(CountOf(inst, "POINT_STYLE"), 1);
    EXPECT_EQ(CountOf(inst, "STYLED_ITEM"), 2);
    EXPECT_EQ(CountOf(inst, "PRESENTATION_LAYER_ASSIGNMENT"), 2);
    EXPECT_EQ(inst.rbegin()->first, static_cast<int>(inst.size()));
    for (const auto& [n, text] : inst)
        if (text.rfind("PRESENTATION_LAYER_ASSIGNMENT(", 0) == 0)
            EXPECT_TRUE(text.find("'curves','curves',(#") == 30 || text.find("'points','points',(#") == 30)
                << text;

    auto back = kxstepimport::ImportFileText(w.text);
    ASSERT_TRUE(back.ok);
    KxdbMODEL& m = *back.model;
    ASSERT_EQ(m.GetLcsList().size(), 1u);
    const KxframeREC& f = static_cast<const KxdbLCS&>(*m.GetLcsList().front()).Frame();
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(f.origin[k], origin[k], 1e-12);
        EXPECT_NEAR(f.xAxis[k], x[k], 1e-12);
    }
    int curves = 0, points = 0, composites = 0;
    bool arcFound = false;
    for (const auto& e : back.top) {
        if (e->TypeCode() == KxdbTypeCurve) {
            ++curves;
            const KxgeomBSPLcrv* crv = static_cast<KxdbTOPbsplCRV&>(*e).Crv();
            double s[3], t[3];
            crv->StartPt(s);
            crv->EndPt(t);
            if (std::fabs(s[0] - 2) < 1e-9 && std::fabs(t[1] - 2) < 1e-9 && std::fabs(s[2]) < 1e-9) {
                arcFound = true;
                const Kxcolor* own = e->OwnColor();
                ASSERT_NE(own, nullptr);
                EXPECT_EQ(own->rgba[1], 1.f);
            }
        }
        points += e->TypeCode() == KxdbTypePoint;
        composites += e->TypeCode() == KxdbTypeComposite;
    }
    EXPECT_EQ(curves + composites, 2);
    EXPECT_TRUE(arcFound);
    EXPECT_EQ(points, 1);
    Kxlayer* curvesLayer = m.GetLayer(u"curves");
    Kxlayer* pointsLayer = m.GetLayer(u"points");
    ASSERT_NE(curvesLayer, nullptr);
    ASSERT_NE(pointsLayer, nullptr);
    EXPECT_EQ(curvesLayer->Members().size(), 2u);
    EXPECT_EQ(pointsLayer->Members().size(), 1u);
}

// A solid on a layer: AP214 lists the MANIFOLD_SOLID_BREP in the layer's assignment, and the body
// read back is on that layer.
TEST(StepWriteLayers, SolidOnALayerReadsBackOnIt)
{
    auto cube = Cube();
    cube->model.GetLayer(u"parts")->AddMember(cube->body);
    const Written w = Write(cube->model, Fixed(214));
    ASSERT_EQ(w.status, 0) << w.log;
    const auto inst = Instances(w.text);
    ASSERT_EQ(CountOf(inst, "PRESENTATION_LAYER_ASSIGNMENT"), 1);
    int solid = 0;
    for (const auto& [n, text] : inst)
        if (text.rfind("MANIFOLD_SOLID_BREP(", 0) == 0)
            solid = n;
    for (const auto& [n, text] : inst)
        if (text.rfind("PRESENTATION_LAYER_ASSIGNMENT(", 0) == 0)
            EXPECT_EQ(text,
                      "PRESENTATION_LAYER_ASSIGNMENT('parts','parts',(#" + std::to_string(solid) + "))");
    auto back = kxstepimport::ImportFileText(w.text);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.bodies.size(), 1u);
    ASSERT_EQ(back.bodies[0]->Layers().size(), 1u);
    EXPECT_EQ(back.bodies[0]->Layers()[0]->Name(), u"parts");
}

// ---- the alternative style

// A group of a solid and an open body: one representation per kind related to the group's own,
// or with "-write_step_old_style" one SHAPE_REPRESENTATION holding the solid and a surface model.
TEST(StepWriteOldStyle, MixedGroupIsOneRepresentation)
{
    std::vector<kxtest::P3> corners = kxtest::CubeCorners(2.0);
    corners.insert(corners.end(), {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}});
    kxtest::PolyBody cube(corners);
    kxtest::AddCubeFaces(cube);
    cube.body->kind = KxdbSHELL::kClosed;
    cube.shell->kind = KxdbSHELL::kClosed;
    KxdbMODEL& model = cube.model;
    // A square beside the cube as an open body of its own.
    auto* open = new KxdbBODY(&model);
    KxrPTR<KxdbSHELL> openShell(new KxdbSHELL(model.NameTable(), nullptr, KxdbSHELL::kOpen));
    open->AddShell(openShell.get());
    KxrPTR<KxdbSHELL> cubeShell = cube.shell;
    cube.shell = openShell;
    cube.Face({8, 9, 10, 11});
    cube.shell = cubeShell;
    auto* group = new KxdbINSTgroup(model.NameTable(), u"mixed");
    group->AddEnt(cube.body);
    group->AddEnt(open);
    auto* root = new KxdbINSTANCE(group, &model, u"root");
    root->SetXform(std::make_unique<KxviewMATRIX>(1.0, 0.0, 0.0));
    const std::vector<KxpickedENT> picks = {{root, nullptr}};
    for (bool oldStyle : {false, true}) {
        KxstepWRITEoptions o = Fixed(214);
        o.oldStyle = oldStyle;
        const Written w = Write(model, o, &picks);
        ASSERT_EQ(w.status, 0) << w.log;
        const auto inst = Instances(w.text);
        EXPECT_EQ(CountOf(inst, "MANIFOLD_SOLID_BREP"), 1);
        EXPECT_EQ(CountOf(inst, "SHELL_BASED_SURFACE_MODEL"), 1);
        EXPECT_EQ(CountOf(inst, "SHAPE_REPRESENTATION_RELATIONSHIP"), oldStyle ? 0 : 2) << oldStyle;
        EXPECT_EQ(CountOf(inst, "ADVANCED_BREP_SHAPE_REPRESENTATION"), oldStyle ? 0 : 1) << oldStyle;
        EXPECT_EQ(inst.rbegin()->first, static_cast<int>(inst.size()));
        auto back = kxstepimport::ImportFileText(w.text);
        ASSERT_TRUE(back.ok) << oldStyle;
        EXPECT_EQ(back.bodies.size(), 2u) << oldStyle;
        int closed = 0;
        for (const KxdbBODY* b : back.bodies)
            closed += b->kind == KxdbBODY::kClosed;
        EXPECT_EQ(closed, 1) << oldStyle;
    }
}
