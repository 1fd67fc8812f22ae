// The VRML export of model entities: golden files of a small model in both versions, bodies,
// meshes, assemblies flattened and shared, edges, blanking and the picked-entities writer.
#include "translators/vrml/KxvrmlWRITE.h"
#include "translators/vrml/KxvrmlREAD.h"

#include <gtest/gtest.h>

#include "app/KxfileTYPES.h"
#include "translators/vrml/tests/KxvrmlGOLDEN.h"
#include "translators/vrml/tests/KxvrmlTESTparse.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxrecFACETS.h"
#include "model/Kxcolor.h"
#include "platform/KxwideTEXT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using kxvrmltest::Parse;
using kxvrmltest::Scene;

// Runs the export into memory and returns the text. A status other than 0 fails the calling test,
// but the text is returned all the same. Null picks export the whole model, and written, when
// given, receives the writer's own counts.
std::string Write(KxdbMODEL& model, const KxvrmlOPTIONS& o, const std::vector<KxpickedENT>* picks = nullptr,
                  KxvrmlWRITTEN* written = nullptr)
{
    std::ostringstream out;
    EXPECT_EQ(KxVrmlWriteStream(KxGlobalIoContext(), out, model, picks, u"t.wrl", o, written), 0);
    return out.str();
}

// Parallel work is switched off so that tests run serially unless they ask otherwise. The
// remaining options keep their defaults.
KxvrmlOPTIONS Options(int version)
{
    KxvrmlOPTIONS o;
    o.version = version;
    o.parallel = false;
    return o;
}

// A record mesh of the given triangles (9 doubles each).
KxdbPOLYGON* MakeMesh(KxdbMODEL* model, const char16_t* name, const std::vector<std::array<double, 9>>& tris)
{
    // A null model makes a mesh that stands in no model. The tests use that form for meshes they
    // then add to a group.
    auto* mesh = new KxdbPOLYGON(model, name);
    KxrecFACETS recs;
    for (const auto& t : tris)
        recs.Store().AddFacet(t.data(), 3, nullptr);
    mesh->SetRecords(recs);
    return mesh;
}

// The four sides of the tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1), facing out.
std::vector<std::array<double, 9>> Tetra()
{
    // The slanted side is last, so dropping the last triangle opens the solid. The turn gives the
    // outward normal: for the first side (0,1,0) x (1,0,0) = (0,0,-1), which points down from the
    // side at z = 0.
    return {{0, 0, 0, 0, 1, 0, 1, 0, 0},
            {0, 0, 0, 1, 0, 0, 0, 0, 1},
            {0, 0, 0, 0, 0, 1, 0, 1, 0},
            {1, 0, 0, 0, 1, 0, 0, 0, 1}};
}

// A small model: a mesh of one triangle and a point.
void SmallModel(KxdbMODEL& model)
{
    // The golden texts hold these names and coordinates, so a change here needs both goldens
    // changed as well.
    MakeMesh(&model, u"tri", {{0, 0, 0, 2, 0, 0, 0, 1, 0}});
    new KxdbTOPpt(1, 2, 3, &model, u"pt");
}

class KxvrmlGolden : public ::testing::TestWithParam<int>
{
};

TEST_P(KxvrmlGolden, SmallModelIsWrittenByteForByte)
{
    KxdbMODEL model(KxDefaultTypeNames());
    // The file states its length unit in a comment, so the unit must be fixed for a comparison of
    // every byte.
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    SmallModel(model);
    const std::string text = Write(model, Options(GetParam()));
    EXPECT_EQ(text, GetParam() == 1 ? kVrmlSmallGolden1 : kVrmlSmallGolden2) << text;
}

INSTANTIATE_TEST_SUITE_P(Versions, KxvrmlGolden, ::testing::Values(1, 2));

// The parameter is the VRML version, 1 or 2. Each test of this fixture runs once for both, and
// branches on GetParam() where the two formats differ.
class KxvrmlVersions : public ::testing::TestWithParam<int>
{
};

TEST_P(KxvrmlVersions, CubeBodyIsSixFaceSetsOfItsArea)
{
    kxtest::PolyBody b(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(b);
    KxvrmlWRITTEN n;
    const Scene s = Parse(Write(b.model, Options(GetParam()), nullptr, &n));
    EXPECT_FALSE(s.indexError);
    ASSERT_EQ(s.faceSets.size(), 6u);
    EXPECT_EQ(n.faceSets, 6);
    // The facets parsed from the text must agree with the number the writer reports, which checks
    // the counter independently of the output code.
    EXPECT_EQ(int64_t(s.FacetCount()), n.facets);
    // Six sides of area 1. A missing or doubled facet would change the sum even if the count of
    // face sets were right.
    EXPECT_NEAR(s.Area(), 6.0, 1e-9);
    for (const auto& f : s.faceSets)
        for (const auto& p : f.points)
            for (double c : p)
                EXPECT_TRUE(c == 0.0 || c == 1.0) << c;
    EXPECT_EQ(s.lineSets, 0);
    // The body is one group (Separator in VRML 1.0) named by DEF.
    EXPECT_EQ(s.Count("DEF"), 1);
    // In VRML 1.0 the count is 8: one Separator for the body, six for its faces and one beyond
    // those. VRML 2.0 needs a single Group.
    EXPECT_EQ(s.Count(GetParam() == 1 ? "Separator" : "Group"), GetParam() == 1 ? 1 + 1 + 6 : 1);
}

TEST_P(KxvrmlVersions, EdgeSwitchAddsTheBodysEdgesAsLines)
{
    kxtest::PolyBody b(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(b);
    KxvrmlOPTIONS o = Options(GetParam());
    o.edges = true;
    KxvrmlWRITTEN n;
    const Scene s = Parse(Write(b.model, o, nullptr, &n));
    EXPECT_EQ(s.faceSets.size(), 6u);
    // A cube has 12 edges, each shared by two faces. Writing them face by face would give 24 line
    // sets, so 12 shows that a shared edge is written once.
    EXPECT_EQ(s.lineSets, 12);
    EXPECT_EQ(n.lineSets, 12);
}

TEST_P(KxvrmlVersions, ClosedMeshIsSolidAndOpenMeshIsNot)
{
    KxdbMODEL model(KxDefaultTypeNames());
    MakeMesh(&model, u"closed", Tetra());
    std::vector<std::array<double, 9>> open = Tetra();
    // Without the slanted side three triangles remain, and the mesh no longer bounds a volume.
    open.pop_back();
    MakeMesh(&model, u"open", open);
    const std::string text = Write(model, Options(GetParam()));
    const Scene s = Parse(text);
    ASSERT_EQ(s.faceSets.size(), 2u);
    EXPECT_EQ(s.faceSets[0].facets.size(), 4u);
    EXPECT_EQ(s.faceSets[1].facets.size(), 3u);
    // The four triangles bring 12 corners, which the writer must merge into the 4 distinct points.
    EXPECT_EQ(s.faceSets[0].points.size(), 4u);
    if (GetParam() == 2) {
        // The closed mesh was added first and is written first, so its solid TRUE has to stand
        // before the name of the open mesh, and the first solid FALSE after it.
        const size_t open1 = text.find("DEF open");
        ASSERT_NE(open1, std::string::npos);
        EXPECT_NE(text.find("solid TRUE"), std::string::npos);
        EXPECT_LT(text.find("solid TRUE"), open1);
        EXPECT_GT(text.find("solid FALSE"), open1);
    } else {
        // VRML 1.0 output is checked through its normal binding instead, one for each mesh.
        EXPECT_EQ(s.Count("PER_FACE_INDEXED"), 2);
    }
}

TEST_P(KxvrmlVersions, BlankedAndUnnamedEntities)
{
    KxdbMODEL model(KxDefaultTypeNames());
    MakeMesh(&model, u"hidden", Tetra())->SetBlankFlag(true);
    KxdbPOLYGON* a = MakeMesh(&model, u"a", Tetra());
    KxdbPOLYGON* b = MakeMesh(&model, u"b", Tetra());
    // The names are cleared after creation, so the writer has to make up names of its own for the
    // two DEFs.
    a->ClearName();
    b->ClearName();
    const std::string text = Write(model, Options(GetParam()));
    const Scene s = Parse(text);
    EXPECT_EQ(s.faceSets.size(), 2u);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    // No asterisk may reach the file in place of a missing name.
    EXPECT_EQ(text.find("*"), std::string::npos);
    // Two DEF names, and different ones.
    std::vector<std::string> names;
    // The token after a DEF is the name. Stopping one token early keeps i + 1 inside the vector.
    for (size_t i = 0; i + 1 < s.tokens.size(); ++i)
        if (s.tokens[i] == "DEF")
            names.push_back(s.tokens[i + 1]);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
}

// A cube in a group placed twice, at x = 10 and x = 20.
struct TwoOccurrences {
    // The body's model is also the model the occurrences go into, so tests export t.b.model.
    kxtest::PolyBody b{kxtest::CubeCorners(1.0)};
    KxdbINSTgroup* group = nullptr;
    TwoOccurrences()
    {
        kxtest::AddCubeFaces(b);
        group = new KxdbINSTgroup(b.model.NameTable(), u"wheel");
        group->AddEnt(b.body);
        // The body must leave the model's own entities once the group has it. Otherwise it would
        // be written by itself as well, giving 18 face sets in the flattened file instead of 12.
        b.model.ReleaseEnt(b.body);
        for (double x : {10.0, 20.0}) {
            auto* inst = new KxdbINSTANCE(group, &b.model, u"occ");
            inst->SetXform(std::make_unique<KxviewMATRIX>(x, 0.0, 0.0));
        }
    }
};

TEST_P(KxvrmlVersions, FlattenedAssemblyWritesTheDefinitionOncePerOccurrence)
{
    TwoOccurrences t;
    const Scene s = Parse(Write(t.b.model, Options(GetParam())));
    ASSERT_EQ(s.faceSets.size(), 12u);
    EXPECT_EQ(s.Count("USE"), 0);
    // The bounds start beyond any coordinate of the model, so the first point replaces both.
    double lo = 1e9, hi = -1e9;
    for (const auto& f : s.faceSets)
        for (const auto& p : f.points) {
            lo = std::min(lo, p[0]);
            hi = std::max(hi, p[0]);
        }
    // The cube spans 0 to 1 in x. Moved by 10 and by 20 it covers 10 to 11 and 20 to 21, so the
    // extremes are 10 and 21 only if both occurrences were transformed.
    EXPECT_EQ(lo, 10.0);
    EXPECT_EQ(hi, 21.0);
    EXPECT_NEAR(s.Area(), 12.0, 1e-9);
}

TEST_P(KxvrmlVersions, SharedAssemblyWritesTheDefinitionOnceAndUsesItAfter)
{
    TwoOccurrences t;
    KxvrmlOPTIONS o = Options(GetParam());
    o.assembly = true;
    const std::string text = Write(t.b.model, o);
    const Scene s = Parse(text);
    // Twelve face sets would mean that the second occurrence was written out again instead of
    // referring to the first.
    ASSERT_EQ(s.faceSets.size(), 6u);
    // Coordinates in the definition's own space.
    for (const auto& f : s.faceSets)
        for (const auto& p : f.points)
            EXPECT_TRUE(p[0] == 0.0 || p[0] == 1.0);
    EXPECT_EQ(s.Count("USE"), 1);
    // A USE may refer only to a name already defined above it, so the order in the text matters as
    // well as the presence of both.
    const size_t def = text.find("DEF wheel");
    const size_t use = text.find("USE wheel");
    ASSERT_NE(def, std::string::npos) << text;
    ASSERT_NE(use, std::string::npos) << text;
    EXPECT_LT(def, use);
    if (GetParam() == 2) {
        // The placement stands in the Transform around the shared definition, which is why the
        // points above stay between 0 and 1. The strings match the writer's number format and
        // blanks exactly.
        EXPECT_NE(text.find("Transform { translation 10. 0. 0.  children [ "), std::string::npos);
        EXPECT_NE(text.find("Transform { translation 20. 0. 0.  children [ "), std::string::npos);
    } else {
        EXPECT_EQ(s.Count("MatrixTransform"), 2);
    }
}

TEST(KxvrmlExport, InMetersScalesCoordinates)
{
    KxdbMODEL model(KxDefaultTypeNames());
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    // The corners are in millimetres: 1000 must come out as 1 and 500 as 0.5. The stated factor of
    // 1000 millimetres lets a reader recover the size.
    MakeMesh(&model, u"m", {{0, 0, 0, 1000, 0, 0, 0, 500, 0}});
    KxvrmlOPTIONS o = Options(2);
    o.meters = true;
    const std::string text = Write(model, o);
    EXPECT_NE(text.find("# Length Units = Meters\r\n"), std::string::npos);
    EXPECT_NE(text.find("# Length Factor (multiples of milli meters) = 1000.\r\n"), std::string::npos);
    const Scene s = Parse(text);
    ASSERT_EQ(s.faceSets.size(), 1u);
    // The points are looked up by position, so this also relies on the writer keeping the order of
    // the triangle's corners.
    EXPECT_EQ(s.faceSets[0].points[1][0], 1.0);
    EXPECT_EQ(s.faceSets[0].points[2][1], 0.5);
}

TEST(KxvrmlExport, PickedEntitiesOnlyWithTheSameFrame)
{
    KxdbMODEL model(KxDefaultTypeNames());
    MakeMesh(&model, u"one", Tetra());
    KxdbPOLYGON* two = MakeMesh(&model, u"two", Tetra());
    // The pick names the second mesh, so a writer that simply took the first entity would fail.
    const std::vector<KxpickedENT> picks = {{two, nullptr}};
    const std::string all = Write(model, Options(2));
    const std::string picked = Write(model, Options(2), &picks);
    EXPECT_EQ(Parse(picked).faceSets.size(), 1u);
    EXPECT_EQ(picked.find("DEF one"), std::string::npos);
    EXPECT_NE(picked.find("DEF two"), std::string::npos);
    // The frame up to the first entity is the same.
    EXPECT_EQ(all.substr(0, all.find("DEF ")), picked.substr(0, picked.find("DEF ")));
}

TEST(KxvrmlExport, SplineDataOnlyWithTheSwitch)
{
    kxtest::PolyBody b(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(b, -1);
    // Plane faces are described as planes either way.
    KxvrmlOPTIONS o = Options(2);
    const std::string plain = Write(b.model, o);
    EXPECT_NE(plain.find("SrfType= Plane pt= "), std::string::npos) << plain;
    o.splineData = true;
    // The whole text is compared: for plane faces the switch may not change a single byte.
    EXPECT_EQ(Write(b.model, o), plain);
}

TEST(KxvrmlExport, FileIsWrittenThroughATemporaryFileAndKeptOnFailure)
{
    // The process number in the folder name keeps test processes that run at the same time out of
    // each other's files.
    const fs::path dir = fs::temp_directory_path() / ("vrml_export_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    KxdbMODEL model(KxDefaultTypeNames());
    SmallModel(model);
    const std::u16string path = KxUtf8ToU16((dir / "a.wrl").string());
    ASSERT_TRUE(KxVrmlWriteFile(KxGlobalIoContext(), model, nullptr, path, Options(2)).OkP());
    // Binary mode keeps the line ends as written, since the check below includes the carriage
    // return.
    std::ifstream in(dir / "a.wrl", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // The header is 15 characters and its line end 2, hence 17.
    EXPECT_EQ(ss.str().substr(0, 17), "#VRML V2.0 utf8\r\n");
    // A folder that does not exist: nothing written, false.
    std::ostringstream messages;
    // Messages are caught in a local stream, so the global message stream has to be reset before
    // that local goes out of scope.
    KxGetMsgStream() = KxmsgSTREAM(&messages);
    EXPECT_FALSE(KxVrmlWriteFile(KxGlobalIoContext(), model, nullptr,
                                 KxUtf8ToU16((dir / "no" / "b.wrl").string()), Options(2))
                     .OkP());
    KxResetMsgStream();
    // The message must name the file that could not be written.
    EXPECT_NE(messages.str().find("b.wrl"), std::string::npos);
    fs::remove_all(dir);
}

// A bumped 2 x 2 square: a B-spline surface that is no plane.
KxdbTOPbsplSRF* BumpedSurface(KxdbMODEL& model)
{
    const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    // The rectangle starts with degree 1 both ways. Raising both to 2 gives 3 x 3 control points,
    // and so a middle one that can move while the border stays flat.
    KxrPTR<KxgeomBSPLsrf> s =
        KxgeomBSPLsrf::MakeRectangle(O, 2, X, 2, Y)->ElevateDegree(0, 2)->ElevateDegree(1, 2);
    // At the middle of the surface the centre control point has weight 1/2 x 1/2, so lifting it by
    // 0.5 raises the surface there by 0.125.
    s->Ctlpt(1, 1)[2] += 0.5;
    // The surface was made as a plane. After its control point is moved, the analytic description,
    // the kind and the caches no longer fit the shape, and leaving them could have it exported as
    // a plane.
    s->SetAnalySrf(nullptr, false);
    s->kind = KxgeomBSPLsrf::KIND_GENERAL;
    s->ClearCaches();
    return new KxdbTOPbsplSRF(s.get(), &model, u"bump");
}

TEST_P(KxvrmlVersions, CurvesCompositesAndSurfaces)
{
    KxdbMODEL model(KxDefaultTypeNames());
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {4, 3, 0};
    // From (0,0,0) to (4,0,0) the middle is (2,0,0) and the direction (1,0,0), the values looked
    // for in the line's comment below.
    new KxdbTOPbsplCRV(KxBsplLineSeg(a, b, 1, 3).get(), &model, u"line");
    auto* comp = new KxdbCOMPOSITE(&model, u"chain");
    // The second segment starts where the first ends, at (4,0,0), so the two form a chain with a
    // corner.
    comp->AppendMember(new KxdbBSPLcrv(KxBsplLineSeg(a, b, 1, 3).get(), model.NameTable()));
    comp->AppendMember(new KxdbBSPLcrv(KxBsplLineSeg(b, c, 1, 3).get(), model.NameTable()));
    BumpedSurface(model);
    KxvrmlWRITTEN n;
    const std::string text = Write(model, Options(GetParam()), nullptr, &n);
    const Scene s = Parse(text);
    // One line set for the curve, one for the whole chain (a shape holds one geometry).
    EXPECT_EQ(s.lineSets, 2);
    EXPECT_EQ(n.lineSets, 2);
    // In VRML 2.0 the curve, the chain and the surface take one Shape each. VRML 1.0 has no Shape
    // node.
    EXPECT_EQ(s.Count("Shape"), GetParam() == 2 ? 3 : 0);
    EXPECT_NE(text.find("CrvType= Line pt= (2. 0. 0. ) dir= (1. 0. 0. )"), std::string::npos) << text;
    EXPECT_NE(text.find("CrvType= Composite"), std::string::npos) << text;
    EXPECT_NE(text.find("SrfType= Spline"), std::string::npos) << text;
    // The chain: its two polylines each end in -1.
    const size_t chain = text.find("DEF chain");
    ASSERT_NE(chain, std::string::npos);
    // The search starts at the chain's name because the single curve has a coordIndex list of its
    // own.
    const size_t list = text.find("coordIndex", chain);
    // The cut ends before the closing bracket, so the tokens are the word coordIndex and the
    // indices of this one list.
    const std::vector<std::string> idx = kxvrmltest::Tokens(text.substr(list, text.find(']', list) - list));
    EXPECT_EQ(std::count(idx.begin(), idx.end(), "-1"), 2);
    // The surface: a face set over the 2 x 2 square, a little larger than flat.
    ASSERT_EQ(s.faceSets.size(), 1u);
    // The flat square has area 4. More than that shows that the bump was meshed, and the upper
    // bound catches facets that overlap or are written twice.
    EXPECT_GT(s.Area(), 4.0);
    EXPECT_LT(s.Area(), 4.5);
}

TEST(KxvrmlExport, SplineDataOfASurfaceWithTheSwitch)
{
    KxdbMODEL model(KxDefaultTypeNames());
    BumpedSurface(model);
    KxvrmlOPTIONS o = Options(2);
    const std::string plain = Write(model, o);
    o.splineData = true;
    const std::string data = Write(model, o);
    // Orders 3 and 3, 3 x 3 control points, polynomial, then 6 + 6 knots and 27 coordinates.
    EXPECT_NE(plain.find("SrfType= Spline \r\n"), std::string::npos) << plain;
    // The knot counts follow from the orders: 3 control points + order 3 = 6 knots each way, and 3
    // x 3 points of 3 coordinates make 27 numbers.
    const size_t at = data.find("SrfType= Spline 3 3 3 3 0 ");
    ASSERT_NE(at, std::string::npos) << data;
    // Wrapped lines of the comment stay comments.
    size_t lineStart = data.rfind('\n', at) + 1;
    // The surface's Shape follows its comment, so its position marks the end of the lines to
    // check.
    size_t end = data.find("Shape {", at);
    // Goes line by line from the one that holds the spline data. The line with the Shape itself is
    // left out, as its line end lies beyond the mark.
    for (size_t p = lineStart; data.find('\n', p) < end; p = data.find('\n', p) + 1) {
        const std::string line = data.substr(p, data.find('\n', p) - p);
        EXPECT_NE(line.find("# "), std::string::npos) << line;
    }
}

TEST(KxvrmlExport, ParallelAndSerialRunsWriteTheSameFile)
{
    kxtest::PolyBody b(kxtest::CubeCorners(2.0));
    const std::vector<std::vector<int>> faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                 {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces)
        b.Face(f, {}, false, 0.3);
    KxvrmlOPTIONS o = Options(2);
    o.edges = true;
    // The serial text is the reference. It includes edges, so the order of both the face sets and
    // the line sets is compared.
    const std::string serial = Write(b.model, o);
    o.parallel = true;
    // An order that depends on the timing of threads may come out right by chance, so the parallel
    // export is repeated.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(Write(b.model, o), serial);
    EXPECT_EQ(Parse(serial).faceSets.size(), 6u);
}

TEST(KxvrmlExport, MirroredOccurrenceKeepsItsFacetsFacingOut)
{
    KxdbMODEL model(KxDefaultTypeNames());
    auto* group = new KxdbINSTgroup(model.NameTable(), u"g");
    // The mesh is made without a model, so it reaches the file through the occurrence alone.
    KxdbPOLYGON* tetra = MakeMesh(nullptr, u"t", Tetra());
    group->AddEnt(tetra);
    auto* inst = new KxdbINSTANCE(group, &model, u"mirror");
    // A scale of -1 in x turns the solid into its mirror image, which reverses the turn of each
    // triangle. The writer has to reverse the corner order to make up for it.
    inst->SetXform(std::make_unique<KxviewMATRIX>(KxSCALE, -1.0, 1.0, 1.0));
    const Scene s = Parse(Write(model, Options(2)));
    ASSERT_EQ(s.faceSets.size(), 1u);
    // Every facet's turn points away from the tetrahedron's centre.
    const kxvrmltest::FaceSet& f = s.faceSets[0];
    // The mean of the mirrored corners (0,0,0), (-1,0,0), (0,1,0) and (0,0,1).
    const double c[3] = {-0.25, 0.25, 0.25};
    for (const std::vector<int>& t : f.facets) {
        const auto& p = f.points[size_t(t[0])];
        const auto& q = f.points[size_t(t[1])];
        const auto& r = f.points[size_t(t[2])];
        const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]},
                     v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
        // The cross product of two sides is the facet's normal. Mirrored but not reversed, the
        // first side would give (0,0,1), and its product with (0.25,-0.25,-0.25), from the centre
        // to the corner, would be -0.25. With the corners reversed it is +0.25.
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        EXPECT_GT(n[0] * (p[0] - c[0]) + n[1] * (p[1] - c[1]) + n[2] * (p[2] - c[2]), 0.0);
    }
}

TEST_P(KxvrmlVersions, EntityThatWritesNothingKeepsNoDef)
{
    KxdbMODEL model(KxDefaultTypeNames());
    // A composite without members has no geometry, so its name may not appear in the file, not
    // even as a DEF around nothing.
    new KxdbCOMPOSITE(&model, u"empty");
    MakeMesh(&model, u"after", Tetra());
    // A blanked occurrence is left out in both forms of assemblies.
    auto* group = new KxdbINSTgroup(model.NameTable(), u"g");
    group->AddEnt(MakeMesh(nullptr, u"member", Tetra()));
    (new KxdbINSTANCE(group, &model, u"occ"))->SetBlankFlag(true);
    for (const bool assembly : {false, true}) {
        KxvrmlOPTIONS o = Options(GetParam());
        o.assembly = assembly;
        const std::string text = Write(model, o);
        EXPECT_EQ(text.find("empty"), std::string::npos) << text;
        EXPECT_EQ(text.find("member"), std::string::npos) << text;
        EXPECT_EQ(text.find("occ"), std::string::npos) << text;
        const Scene s = Parse(text);
        // VRML 1.0 with shared assemblies names only the assemblies.
        EXPECT_EQ(s.Count("DEF"), assembly && GetParam() == 1 ? 0 : 1);
        // The one face set is that of the mesh "after": what is skipped before it must not disturb
        // what follows.
        EXPECT_EQ(s.faceSets.size(), 1u);
    }
}

// A group with nothing to write (a VRML node the reader made nothing of, or a group holding only
// such groups) is written neither flattened nor shared: no empty group, no DEF, no USE.
TEST_P(KxvrmlVersions, GroupsWithNothingToWriteAreLeftOut)
{
    KxdbMODEL model(KxDefaultTypeNames());
    MakeMesh(&model, u"plain", Tetra());
    auto* hollow = new KxdbINSTgroup(model.NameTable(), u"hollow");
    // Two occurrences of the same empty group, because a writer that shares definitions might emit
    // a DEF for the first and a USE for the second.
    new KxdbINSTANCE(hollow, &model, u"hollowOcc");
    new KxdbINSTANCE(hollow, &model, u"hollowAgain");
    auto* outer = new KxdbINSTgroup(model.NameTable(), u"outer");
    // This group has a member, yet nothing to write. Emptiness has to be found by going down
    // through the occurrences, not by counting members.
    outer->AddEnt(new KxdbINSTANCE(hollow, nullptr, u"innerOcc"));
    new KxdbINSTANCE(outer, &model, u"outerOcc");
    auto* full = new KxdbINSTgroup(model.NameTable(), u"full");
    full->AddEnt(MakeMesh(nullptr, u"member", Tetra()));
    // An empty occurrence beside a real mesh is dropped by itself, and the group around it is
    // still written.
    full->AddEnt(new KxdbINSTANCE(hollow, nullptr, u"emptyBeside"));
    new KxdbINSTANCE(full, &model, u"fullOcc");
    for (const bool assembly : {false, true}) {
        KxvrmlOPTIONS o = Options(GetParam());
        o.assembly = assembly;
        const std::string text = Write(model, o);
        // The search is for parts of names, so "hollow" also covers hollowOcc and hollowAgain, and
        // "outer" covers outerOcc.
        for (const char* gone : {"hollow", "outer", "innerOcc", "emptyBeside"})
            EXPECT_EQ(text.find(gone), std::string::npos) << gone << "\n" << text;
        const Scene s = Parse(text);
        EXPECT_FALSE(s.indexError);
        // The two face sets are those of "plain" and of the mesh inside "full".
        EXPECT_EQ(s.faceSets.size(), 2u) << text;
        EXPECT_EQ(s.Count("USE"), 0) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, KxvrmlVersions, ::testing::Values(1, 2));

} // namespace

namespace
{

// A face whose mesh cannot be made fails the export, named with the reason: the solid written
// without it would be open.
TEST(KxvrmlExport, FaceThatCannotBeMeshedFailsTheWrite)
{
    kxtest::PolyBody b(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(b);
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(b.faces[2]->Loops());
    // Taking the parameter-space curves from the first loop of one face leaves the body's other
    // faces as they were, so the failure can be pinned to this face.
    loops.NextItem()->FreePcurves();
    std::ostringstream said;
    KxGetMsgStream() = KxmsgSTREAM(&said);
    std::ostringstream out;
    const int status = KxVrmlWriteStream(KxGlobalIoContext(), out, b.model, nullptr, u"f.wrl", Options(2));
    // The label is asked of the stream that received the message, and therefore before the reset,
    // so that it matches the label in the text.
    const std::string face = KxU16ToUtf8(KxGetMsgStream().EntityLabel(b.faces[2].get()));
    KxResetMsgStream();
    EXPECT_EQ(status, 2);
    // The face's label must follow the error mark directly, which ties the message to the damaged
    // face.
    EXPECT_NE(said.str().find("[エラー]:" + face), std::string::npos) << said.str();
    EXPECT_NE(said.str().find("without parameter-space curve"), std::string::npos) << said.str();
}

} // namespace

namespace
{

// A body's own colour that some face's colour hides is the material's diffuse colour of the
// body's face sets, a Color node giving a face of its own colour that colour (VRML 2.0); our
// reader makes the body's meshes the members of an occurrence of the body's colour. A body whose
// colour colours its faces is written as before.
TEST(KxvrmlExport, ABodysColourUnderItsFacesColoursComesBackOnItsOccurrence)
{
    // Colours are compared by address throughout: the reader must hand back these same table
    // entries for red and blue, not equal copies.
    KxcolorTABLE& table = KxGetColorTable();
    Kxcolor* red = table.Palette(2);
    Kxcolor* blue = table.Palette(4);
    // In the last row the body is red and two faces are blue. Two faces get a Color node, all six
    // materials carry the body's colour, and reading back gives two blue and four red meshes under
    // a red occurrence.
    const struct {
        const char* what;
        Kxcolor* body;
        std::vector<Kxcolor*> faces; // the colours of the first faces
        int colorNodes;
        Kxcolor* occurrence;            // of the meshes read back, null for none
        std::multiset<Kxcolor*> meshes; // of those of the colours above
    } cases[] = {
        {"no colour", nullptr, {}, 0, nullptr, {}},
        {"a body colour alone", red, {}, 0, nullptr, {red, red, red, red, red, red}},
        {"face colours alone", nullptr, {blue}, 0, nullptr, {blue}},
        {"a body colour two faces hide", red, {blue, blue}, 2, red, {blue, blue, red, red, red, red}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kxtest::PolyBody b(kxtest::CubeCorners(1.0));
        kxtest::AddCubeFaces(b);
        if (c.body)
            b.body->SetColor(c.body);
        // The listed colours go to the first faces in order. Faces beyond the list get no colour
        // of their own.
        for (size_t i = 0; i < c.faces.size(); ++i)
            b.faces[i]->SetColor(c.faces[i]);
        const std::string text = Write(b.model, Options(2));
        const Scene s = Parse(text);
        // The word colorPerVertex is counted in place of the Color nodes, one for each face whose
        // own colour hides the body's.
        EXPECT_EQ(s.Count("colorPerVertex"), c.colorNodes);
        // A diffuse colour is expected on all six face sets as soon as one face hides the body's
        // colour, and on none otherwise.
        EXPECT_EQ(s.Count("diffuseColor"), c.colorNodes ? 6 : 0);
        KxdbMODEL back(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> out;
        std::istringstream in(text);
        // The text goes into a second, empty model, so nothing of the first can stand in for what
        // the reader failed to restore.
        ASSERT_TRUE(KxVrmlReadStream(KxGlobalIoContext(), back, in, u"t.wrl", out, KxvrmlREADopts{}));
        std::multiset<Kxcolor*> meshes;
        const Kxcolor* occurrence = nullptr;
        const auto add = [&](const KxdbENTITY& e) {
            // The meshes of the cases' colours (the program's default colour is written as it
            // stands and comes back as a colour of the file).
            if (Kxcolor* own = e.OwnColor(); own == red || own == blue)
                meshes.insert(own);
        };
        for (const auto& e : out) {
            // The reader gives either an occurrence whose group holds the meshes, or the meshes
            // themselves. Both forms feed the same set, and the occurrence's colour stays null in
            // the second.
            if (const auto* occ = dynamic_cast<const KxdbINSTANCE*>(e.get())) {
                occurrence = occ->OwnColor();
                for (const auto& m : occ->Group()->Members())
                    add(*m);
            } else {
                add(*e);
            }
        }
        EXPECT_EQ(occurrence, c.occurrence);
        // A multiset ignores the order of the meshes but keeps their number, so four red meshes
        // differ from three.
        EXPECT_EQ(meshes, c.meshes);
    }
}

} // namespace
