// IGES entities into the model: free curves, points and composites with their names, colours
// and layers; trimmed surfaces as one-face bodies; B-rep solids as closed bodies whose edges
// are shared by two faces; hostile B-rep indices refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "app/tests/KxrunPROGRAM.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesIMPORT.h"
#include "translators/iges/tests/KxigesTEST.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/Kxlayer.h"
#include "model/KxtopoWALK.h"
#include "import/KxloopREPAIR.h"
#include "import/KxprepBODY.h"
#include "foundation/Kxtolerances.h"

using igestest::Builder;
using igestest::Converted;
using igestest::DE;
using igestest::Read;

namespace
{

constexpr const char* kDependent = "00010000";

// A bilinear B-spline patch through four corners (u runs from a to b, v from a to c).
std::string Patch(const std::array<double, 12>& p)
{
    std::string s = "1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.";
    for (double v : p) {
        char buf[32];
        std::snprintf(buf, sizeof buf, ",%g", v);
        s += buf;
    }
    return s + ",0.,1.,0.,1.";
}

std::string Line(const double* a, const double* b)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%g,%g,%g,%g,%g,%g", a[0], a[1], a[2], b[0], b[1], b[2]);
    return buf;
}

// The unit cube as a manifold solid: one vertex list, twelve lines in one edge list, six
// bilinear faces with one loop each, one closed shell, the solid last. Edge uses may be
// redirected by edit (hostile cases).
struct Cube {
    std::vector<std::array<int, 2>> edges; // vertex numbers 0..7 (bits x, y, z)
    Builder file;
    int edgeListIndex = 0;

    static void Corner(int v, double* p)
    {
        p[0] = v & 1;
        p[1] = (v >> 1) & 1;
        p[2] = (v >> 2) & 1;
    }

    // What the loops give as the pcurve of a use: none, the straight line in the face's
    // parameters from the use's start to its end, the same line the wrong way round, or a line
    // across the middle of the face (off the edge).
    enum class Pcurve { None, Along, Reversed, Off };

    explicit Cube(const std::function<void(int face, int use, int& index)>& edit = nullptr,
                  bool placeholderVertices = false,
                  const std::function<Pcurve(int face, int use)>& pcurve = nullptr)
    {
        std::string verts = "8";
        for (int v = 0; v < 8; ++v) {
            double p[3] = {0, 0, 0};
            if (!placeholderVertices)
                Corner(v, p);
            char buf[64];
            std::snprintf(buf, sizeof buf, ",%g,%g,%g", p[0], p[1], p[2]);
            verts += buf;
        }
        auto dep = [](DE d) {
            d.status = kDependent;
            return d;
        };
        file.entities.push_back(dep(DE(502, verts, 1)));
        for (int a = 0; a < 8; ++a)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (!(a & bit)) {
                    edges.push_back({a, a | bit});
                    double p[3], q[3];
                    Corner(a, p);
                    Corner(a | bit, q);
                    file.entities.push_back(dep(DE(110, Line(p, q))));
                }
        std::string edgeList = std::to_string(edges.size());
        for (size_t i = 0; i < edges.size(); ++i)
            edgeList += "," + std::to_string(2 * (i + 1) + 1) + ",1," + std::to_string(edges[i][0] + 1) +
                        ",1," + std::to_string(edges[i][1] + 1);
        edgeListIndex = static_cast<int>(file.entities.size());
        file.entities.push_back(dep(DE(504, edgeList, 1)));
        // Faces as vertex cycles.
        const int cycles[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        const int firstSrf = static_cast<int>(file.entities.size());
        for (const auto& c : cycles) {
            std::array<double, 12> p{};
            const int order[4] = {c[0], c[3], c[1], c[2]};
            for (int k = 0; k < 4; ++k)
                Corner(order[k], &p[3 * k]);
            file.entities.push_back(dep(DE(128, Patch(p))));
        }
        // The parameters of a face's corners: the patch runs u from its cycle's first corner to
        // its last, v from its first to its second.
        const double cornerUv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        int pcurveIndex[6][4] = {};
        for (int f = 0; pcurve && f < 6; ++f)
            for (int k = 0; k < 4; ++k) {
                const Pcurve kind = pcurve(f, k);
                if (kind == Pcurve::None)
                    continue;
                double a[3] = {cornerUv[k][0], cornerUv[k][1], 0};
                double b[3] = {cornerUv[(k + 1) % 4][0], cornerUv[(k + 1) % 4][1], 0};
                if (kind == Pcurve::Reversed)
                    std::swap(a, b);
                if (kind == Pcurve::Off) {
                    a[0] = b[0] = 0.5;
                    a[1] = 0;
                    b[1] = 1;
                }
                pcurveIndex[f][k] = static_cast<int>(file.entities.size());
                file.entities.push_back(dep(DE(110, Line(a, b))));
            }
        const int firstLoop = static_cast<int>(file.entities.size());
        for (int f = 0; f < 6; ++f) {
            std::string loop = "4";
            for (int k = 0; k < 4; ++k) {
                const int a = cycles[f][k], b = cycles[f][(k + 1) % 4];
                int index = 0;
                bool along = true;
                for (size_t i = 0; i < edges.size(); ++i)
                    if ((edges[i][0] == a && edges[i][1] == b) || (edges[i][0] == b && edges[i][1] == a)) {
                        index = static_cast<int>(i) + 1;
                        along = edges[i][0] == a;
                    }
                if (edit)
                    edit(f, k, index);
                loop += ",0," + std::to_string(2 * edgeListIndex + 1) + "," + std::to_string(index) + "," +
                        (along ? "1" : "0");
                loop += pcurveIndex[f][k] ? ",1,0," + std::to_string(2 * pcurveIndex[f][k] + 1) : ",0";
            }
            file.entities.push_back(dep(DE(508, loop, 1)));
        }
        const int firstFace = static_cast<int>(file.entities.size());
        for (int f = 0; f < 6; ++f)
            file.entities.push_back(dep(
                DE(510,
                   std::to_string(2 * (firstSrf + f) + 1) + ",1,1," + std::to_string(2 * (firstLoop + f) + 1),
                   1)));
        std::string shell = "6";
        for (int f = 0; f < 6; ++f)
            shell += "," + std::to_string(2 * (firstFace + f) + 1) + ",1";
        const int shellIndex = static_cast<int>(file.entities.size());
        file.entities.push_back(dep(DE(514, shell, 1)));
        DE solid(186, std::to_string(2 * shellIndex + 1) + ",1,0");
        solid.label = "CUBE";
        file.entities.push_back(solid);
    }
};

TEST(IgesToDbBrep, CubeBecomesClosedBodyWithSharedEdges)
{
    Cube cube;
    Converted c(cube.file.Text());
    const auto bodies = c.Of<KxdbBODY>(KxdbTypeBody);
    ASSERT_EQ(bodies.size(), 1u) << c.log;
    KxdbBODY& body = *bodies[0];
    EXPECT_EQ(body.kind, KxdbBODY::kClosed);
    EXPECT_EQ(body.FaceCount(), 6);
    int32_t freeEdges = -1;
    EXPECT_EQ(body.CountEdges(freeEdges), 12);
    EXPECT_EQ(freeEdges, 0);
    EXPECT_EQ(body.CountVertices(), 8);
    EXPECT_EQ(body.CountEdgeUses(), 24);
    EXPECT_EQ(std::u16string(body.GetName()), u"CUBE");
    // Only the solid is taken up at top level: its shell, faces and curves are parts of it.
    EXPECT_EQ(c.ents.size(), 1u);
    EXPECT_FALSE(c.ctx.orphansLeft);
    // Prepared as every imported body is, it stays one closed shell.
    KxprepIMPORT import;
    EXPECT_EQ(KxPrepareImportedBody(body, KxSourceIges, KxGetTolerances(), import), 0);
    EXPECT_EQ(body.OrientFaces(&c.model), KxdbBODY::kClosed);
    EXPECT_TRUE(body.AllShellsClosedP());
    EXPECT_FALSE(body.HasFreeEdgesP());
}

// The pcurves a solid's loops give are the uses' pcurves when they run on the face from the
// use's start to its end along the edge; a pcurve the wrong way round, off the edge or missing
// leaves its use to the preparation, which projects the edge. Either way the cube closes and every
// use ends with a pcurve from its start corner to its end corner.
TEST(IgesToDbBrep, LoopPcurvesAreTakenWhereTheyFitTheirEdges)
{
    using P = Cube::Pcurve;
    struct Case {
        const char* name;
        P odd; // the pcurve of the first use of the first face; the others run along their uses
    };
    const Case cases[] = {
        {"all along", P::Along},
        {"one reversed", P::Reversed},
        {"one across the face", P::Off},
        {"one missing", P::None},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Cube cube(nullptr, false,
                  [&tc](int face, int use) { return face == 0 && use == 0 ? tc.odd : P::Along; });
        Converted c(cube.file.Text());
        const auto bodies = c.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << c.log;
        KxdbBODY& body = *bodies[0];
        ASSERT_EQ(body.FaceCount(), 6);
        // The pcurve each use has from the file.
        std::map<const KxdbEDGEuse*, const KxgeomBSPLcrv*> given;
        const KxdbEDGEuse* odd = KxLoopUses(*KxFaceLoops(*KxBodyFaces(body).front()).front()).front();
        for (KxdbFACE* f : KxBodyFaces(body))
            for (KxdbLOOP* loop : KxFaceLoops(*f))
                for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
                    EXPECT_EQ(eu->HasPcurvesP(), eu != odd || tc.odd == P::Along);
                    if (eu->HasPcurvesP())
                        given[eu] = eu->Pcurves().Head()->item;
                }
        EXPECT_EQ(given.size(), tc.odd == P::Along ? 24u : 23u);
        KxprepIMPORT import;
        ASSERT_EQ(KxPrepareImportedBody(body, KxSourceIges, KxGetTolerances(), import), 0);
        EXPECT_EQ(body.OrientFaces(&c.model), KxdbBODY::kClosed);
        EXPECT_TRUE(body.AllShellsClosedP());
        // The pcurves from the file are kept; the odd use's is projected. Every use's pcurve runs
        // from the point of its start vertex on the face to that of its end vertex.
        for (KxdbFACE* f : KxBodyFaces(body)) {
            EXPECT_FALSE(f->bad);
            for (KxdbLOOP* loop : KxFaceLoops(*f))
                for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
                    ASSERT_TRUE(eu->HasPcurvesP());
                    if (const auto at = given.find(eu); at != given.end())
                        EXPECT_EQ(eu->Pcurves().Head()->item, at->second);
                    for (const bool end : {false, true}) {
                        double uv[2], pt[3];
                        if (end)
                            eu->PcurveEndPt(uv);
                        else
                            eu->PcurveStartPt(uv);
                        f->GetSurface()->EvalDerivs(uv[0], uv[1], 0, pt, nullptr, false);
                        const double* v = (end ? eu->EndVtx() : eu->StartVtx())->Point();
                        EXPECT_NEAR(std::hypot(pt[0] - v[0], pt[1] - v[1], pt[2] - v[2]), 0.0, 1e-6);
                    }
                }
        }
    }
}

// A solid whose shell, though marked closed, holds faces that leave edges without a partner (one
// face of a sheet, or a box with a side missing) encloses nothing: it is an open body, and the
// reader says so.
TEST(IgesToDbBrep, SolidWhoseShellDoesNotCloseIsAnOpenBody)
{
    for (const int kept : {1, 5, 6}) {
        Cube cube;
        DE& shell = cube.file.entities[cube.file.entities.size() - 2];
        ASSERT_EQ(shell.type, 514);
        // "6,f1,1,f2,1,...": keep the first faces of the list.
        std::string params = std::to_string(kept);
        size_t at = shell.params.find(',');
        for (int k = 0; k < kept; ++k) {
            const size_t end = shell.params.find(',', shell.params.find(',', at + 1) + 1);
            params += shell.params.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end;
        }
        shell.params = params;
        Converted c(cube.file.Text());
        // The faces left out of the shell come in as a sheet of their own.
        std::vector<KxdbBODY*> bodies;
        for (KxdbBODY* b : c.Of<KxdbBODY>(KxdbTypeBody))
            if (std::u16string(b->GetName()) == u"CUBE")
                bodies.push_back(b);
        ASSERT_EQ(bodies.size(), 1u) << kept << "\n" << c.log;
        EXPECT_EQ(bodies[0]->FaceCount(), kept);
        const bool closed = kept == 6;
        EXPECT_EQ(bodies[0]->kind, closed ? KxdbBODY::kClosed : KxdbBODY::kOpen) << kept;
        EXPECT_EQ(bodies[0]->Shells().Head()->item->kind, closed ? KxdbSHELL::kClosed : KxdbSHELL::kOpen)
            << kept;
        EXPECT_EQ(c.log.find("The shell of this solid does not close") != std::string::npos, !closed)
            << kept << "\n"
            << c.log;
    }
}

// The faces of a converted solid know their analytic surfaces: the cube's B-spline patches are
// planes, and the recognition is not run on them again.
TEST(IgesToDbBrep, FaceSurfacesOfSolidsAreRecognised)
{
    Cube cube;
    Converted c(cube.file.Text());
    const auto bodies = c.Of<KxdbBODY>(KxdbTypeBody);
    ASSERT_EQ(bodies.size(), 1u) << c.log;
    KxtopoWALK walk(*bodies[0]);
    int faces = 0;
    while (KxdbFACE* f = walk.NextFace()) {
        ++faces;
        const KxgeomBSPLsrf* s = f->GetSurface();
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->analyDone);
        ASSERT_TRUE(s->analy);
        EXPECT_EQ(s->analy->kind, KxanalySRF::KIND_PLANE);
    }
    EXPECT_EQ(faces, 6);
}

// A CATIA V5 file whose vertex list only holds placeholders at the origin: every loop is chained
// again from its edge curves, and the faces are then stitched into one closed solid.
TEST(IgesToDbBrep, CatiaPlaceholderVerticesRebuildEveryLoop)
{
    Cube cube(nullptr, true);
    const std::string sys = "6HSystem,3H1.0,";
    cube.file.global.replace(cube.file.global.find(sys), sys.size(), "6HSystem,15HCATIA Version 5,");
    Converted c(cube.file.Text());
    const auto bodies = c.Of<KxdbBODY>(KxdbTypeBody);
    ASSERT_EQ(bodies.size(), 1u) << c.log;
    EXPECT_EQ(bodies[0]->FaceCount(), 6);
    EXPECT_EQ(bodies[0]->CountVertices(), 8);
    KxtopoWALK walk(*bodies[0]);
    while (KxdbFACE* f = walk.NextFace())
        for (KxdbEDGEuse* eu : KxLoopUses(*f->FirstLoop())) {
            EXPECT_NE(eu->StartVtx(), nullptr);
            EXPECT_NE(eu->EndVtx(), nullptr);
        }
    EXPECT_FALSE(bodies[0]->HasFreeEdgesP());
    EXPECT_EQ(c.log.find("not stitched"), std::string::npos) << c.log;
}

// The program translates the solid to STL: two facets a side.
TEST(IgesToDbBrep, CubeFileTranslatesToTwelveFacets)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (std::filesystem::temp_directory_path() / "qr_iges_cube_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    {
        std::ofstream out(dir / "cube.igs", std::ios::binary);
        out << Cube().file.Text();
    }
    const KxtranslateRUN t = KxTranslateToStl(dir / "cube.igs");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_TRUE(t.wroteOutput);
    EXPECT_NE(t.out.find("12個のファセットが書き込みされました"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("MSBO                                 1                1                1"),
              std::string::npos)
        << t.out;
}

// A file whose geometry converts to nothing (a patch whose knots run backwards, which the entry
// check refuses) fails the run with a message and writes no output; so does a file without
// geometry (a note of a colour only): it leaves no model.
TEST(IgesToDbBrep, FileWhoseGeometryGivesNothingFailsTheRun)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (std::filesystem::temp_directory_path() / "qr_iges_nothing_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    Builder refused;
    std::string backwards = Patch({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    backwards.replace(backwards.find("0.,0.,1.,1."), 11, "1.,1.,0.,0.");
    refused.entities.push_back(DE(128, backwards));
    Builder plain;
    plain.entities.push_back(DE(314, "50.,50.,50.,4HGREY"));
    for (const auto& [name, file, fails] :
         {std::tuple{"refused.igs", refused.Text(), true}, std::tuple{"plain.igs", plain.Text(), true}}) {
        SCOPED_TRACE(name);
        std::ofstream(dir / name, std::ios::binary) << file;
        const KxtranslateRUN t = KxTranslateToStl(dir / name);
        EXPECT_EQ(t.status != 0, fails) << t.out;
        EXPECT_EQ(t.out.find("Nothing could be converted from the geometry of the file") != std::string::npos,
                  fails)
            << t.out;
        if (fails)
            EXPECT_FALSE(t.wroteOutput);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Edge indices that lead outside the edge list fail the edge use, its loop and face; the rest
// of the solid is still made and nothing is read out of range.
TEST(IgesToDbBrep, EdgeIndexOutsideTheListFailsOnlyItsFace)
{
    const struct {
        int badIndex;
    } cases[] = {{0}, {13}, {-5}, {2147483647}};
    for (const auto& tc : cases) {
        Cube cube([&](int face, int use, int& index) {
            if (face == 2 && use == 1)
                index = tc.badIndex;
        });
        Converted c(cube.file.Text());
        const auto bodies = c.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << tc.badIndex << c.log;
        EXPECT_EQ(bodies[0]->FaceCount(), 5) << tc.badIndex;
        EXPECT_NE(c.log.find("left out of its shell (エンティティ・タイプ= 510"), std::string::npos) << c.log;
    }
}

// A vertex index outside its vertex list fails the edge and the two faces that use it.
TEST(IgesToDbBrep, VertexIndexOutsideTheListFailsTheFacesOfItsEdge)
{
    for (const char* bad : {"0", "9", "-1", "2147483647"}) {
        Cube cube;
        std::string& edges = cube.file.entities[static_cast<size_t>(cube.edgeListIndex)].params;
        // The first edge record: curve, start list, start index, end list, end index.
        const size_t start = edges.find(",1,1,") + 3; // the start index of the first edge
        edges.replace(start, 1, bad);
        Converted c(cube.file.Text());
        const auto bodies = c.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << bad << c.log;
        EXPECT_EQ(bodies[0]->FaceCount(), 4) << bad;
    }
}

// The third use of one IGES edge starts a new model edge.
TEST(IgesToDbBrep, ThirdUseOfAnEdgeStartsANewEdge)
{
    Cube cube([](int face, int use, int& index) {
        // Face 5 (x = 1) uses the edge of face 0's first use in place of its own first one.
        if (face == 5 && use == 0)
            index = 2; // edge 0-2, already used by faces 0 and 4
    });
    Converted c(cube.file.Text());
    const auto bodies = c.Of<KxdbBODY>(KxdbTypeBody);
    ASSERT_EQ(bodies.size(), 1u) << c.log;
    int32_t freeEdges = 0;
    EXPECT_EQ(bodies[0]->CountEdges(freeEdges), 13);
    EXPECT_EQ(bodies[0]->CountEdgeUses(), 24);
}

// A unit square at height 5 from x0 as one face with its own vertex list, edge list, loop and
// surface, appended to the file; the face's status is given.
void AppendSquare(Builder& file, double x0, const std::string& faceStatus)
{
    const auto de = [&file] { return std::to_string(2 * file.entities.size() + 1); };
    const auto dep = [](DE d) {
        d.status = kDependent;
        return d;
    };
    double p[4][3] = {{x0, 0, 5}, {x0 + 1, 0, 5}, {x0 + 1, 1, 5}, {x0, 1, 5}};
    std::string verts = "4";
    for (const auto& q : p) {
        char buf[64];
        std::snprintf(buf, sizeof buf, ",%g,%g,%g", q[0], q[1], q[2]);
        verts += buf;
    }
    const std::string vertexList = de();
    file.entities.push_back(dep(DE(502, verts, 1)));
    std::string edgeList = "4";
    for (int k = 0; k < 4; ++k) {
        edgeList += "," + de() + "," + vertexList + "," + std::to_string(k + 1) + "," + vertexList + "," +
                    std::to_string((k + 1) % 4 + 1);
        file.entities.push_back(dep(DE(110, Line(p[k], p[(k + 1) % 4]))));
    }
    const std::string edges = de();
    file.entities.push_back(dep(DE(504, edgeList, 1)));
    std::array<double, 12> corners{};
    const int order[4] = {0, 3, 1, 2};
    for (int k = 0; k < 4; ++k)
        std::copy_n(p[order[k]], 3, &corners[3 * k]);
    const std::string srf = de();
    file.entities.push_back(dep(DE(128, Patch(corners))));
    std::string loop = "4";
    for (int k = 0; k < 4; ++k)
        loop += ",0," + edges + "," + std::to_string(k + 1) + ",1,0";
    const std::string loopDe = de();
    file.entities.push_back(dep(DE(508, loop, 1)));
    DE face(510, srf + ",1,1," + loopDe, 1);
    face.status = faceStatus;
    file.entities.push_back(face);
}

// Faces that no solid holds, as writers leave them when they write a single face or a few: each
// face alone, or with the faces it shares edges with, becomes one open body whatever its
// subordinate switch says; faces inside a solid or a shell are converted once, through it.
TEST(IgesToDbBrep, FacesAndShellsOutsideASolidBecomeOpenBodies)
{
    const auto cubeWithout = [](int dropped) {
        Cube cube;
        cube.file.entities.erase(cube.file.entities.end() - dropped, cube.file.entities.end());
        return cube.file;
    };
    const struct {
        const char* name;
        std::function<Builder()> make;
        std::vector<int> faces; // per body, in order; 6 faces of the cube are closed as a solid
        std::vector<int32_t> kinds;
        int64_t faceTopLevel, facesConverted;
        int groups;
    } cases[] = {
        {"cube faces, no shell, no solid", [&] { return cubeWithout(2); }, {6}, {KxdbBODY::kOpen}, 6, 6, 0},
        {"cube shell, no solid", [&] { return cubeWithout(1); }, {6}, {KxdbBODY::kOpen}, 0, 6, 0},
        {"one independent face",
         [] {
             Builder f;
             AppendSquare(f, 0, "00000000");
             return f;
         },
         {1},
         {KxdbBODY::kOpen},
         1,
         1,
         0},
        {"one dependent face nobody references",
         [] {
             Builder f;
             AppendSquare(f, 0, kDependent);
             return f;
         },
         {1},
         {KxdbBODY::kOpen},
         1,
         1,
         0},
        {"a solid and two faces of their own",
         [] {
             Builder f = Cube().file;
             AppendSquare(f, 3, kDependent);
             AppendSquare(f, 5, kDependent);
             return f;
         },
         {6, 1, 1},
         {KxdbBODY::kClosed, KxdbBODY::kOpen, KxdbBODY::kOpen},
         2,
         8,
         0},
        {"cube faces in a group",
         [&] {
             Builder f = cubeWithout(2);
             std::string members = "6";
             for (size_t i = 0; i < f.entities.size(); ++i)
                 if (f.entities[i].type == 510)
                     members += "," + std::to_string(2 * i + 1);
             f.entities.push_back(DE(402, members, 1));
             return f;
         },
         {6},
         {KxdbBODY::kOpen},
         6,
         6,
         1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Converted c(tc.make().Text());
        const auto bodies = c.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), tc.faces.size()) << c.log;
        // Nothing else is taken up at top level, and nothing twice.
        EXPECT_EQ(c.ents.size(), tc.faces.size());
        for (size_t i = 0; i < bodies.size(); ++i) {
            EXPECT_EQ(bodies[i]->FaceCount(), tc.faces[i]) << i;
            EXPECT_EQ(bodies[i]->kind, tc.kinds[i]) << i;
            // Faces of one sheet share their edges: a cube of faces has no free edge.
            int32_t freeEdges = -1;
            EXPECT_EQ(bodies[i]->CountEdges(freeEdges), tc.faces[i] == 6 ? 12 : 4) << i;
            EXPECT_EQ(freeEdges, tc.faces[i] == 6 ? 0 : 4) << i;
        }
        const KxigesSUMMARYrow* row = c.ctx.summary.Row(510);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->counts[1], tc.faceTopLevel);
        EXPECT_EQ(row->counts[2], tc.facesConverted);
        EXPECT_FALSE(c.ctx.orphansLeft);
        ASSERT_EQ(c.model.GetGroups().size(), static_cast<size_t>(tc.groups));
        if (tc.groups == 1) // the group holds the body once
            EXPECT_EQ(static_cast<const KxdbGROUP&>(*c.model.GetGroups()[0]).Members().Count(), 1);
    }
}

// ---- free geometry

TEST(IgesToDbFree, CurvesPointsAndCompositesKeepNamesColoursAndLayers)
{
    KxResetTransOptions();
    Builder f;
    DE line(110, "0.,0.,0.,1.,0.,0.");
    line.label = "EDGE";
    line.subscript = 7;
    line.color = 2;
    line.level = 5;
    f.entities.push_back(line);
    DE point(116, "1.,2.,3.,0");
    point.color = 4;
    f.entities.push_back(point);
    DE a(110, "0.,0.,0.,1.,0.,0.");
    a.status = kDependent;
    DE b(110, "1.,0.,0.,1.,1.,0.");
    b.status = kDependent;
    f.entities.push_back(a);
    f.entities.push_back(b);
    DE comp(102, "2,5,7");
    comp.label = "PATH";
    f.entities.push_back(comp);
    f.entities.push_back(DE(106, "1,3,0.,0.,0.,1.,0.,2.,0.", 1));
    DE levelName(406, "2,0,7HLEVEL-5", 3);
    levelName.level = 5;
    f.entities.push_back(levelName);
    Converted c(f.Text());

    const auto curves = c.Of<KxdbTOPbsplCRV>(KxdbTypeCurve);
    ASSERT_EQ(curves.size(), 1u) << c.log;
    EXPECT_EQ(std::u16string(curves[0]->GetName()), u"EDGE7");
    EXPECT_EQ(curves[0]->GetColor(), KxGetColorTable().Palette(2));
    ASSERT_EQ(curves[0]->Layers().size(), 1u);
    EXPECT_EQ(curves[0]->Layers()[0]->Name(), u"LEVEL-5");

    const auto points = c.Of<KxdbTOPpt>(KxdbTypePoint);
    ASSERT_EQ(points.size(), 4u); // the point and the three tuples of the copious data
    EXPECT_EQ(points[0]->Pt()[2], 3.0);
    EXPECT_EQ(points[0]->GetColor(), KxGetColorTable().Palette(4));
    EXPECT_EQ(points[3]->Pt()[0], 2.0);

    std::vector<KxdbCOMPOSITE*> comps;
    for (const auto& e : c.ents)
        if (auto* k = dynamic_cast<KxdbCOMPOSITE*>(e.get()))
            comps.push_back(k);
    ASSERT_EQ(comps.size(), 1u);
    EXPECT_EQ(comps[0]->MemberCount(), 2);
    EXPECT_EQ(std::u16string(comps[0]->GetName()), u"PATH");
    EXPECT_FALSE(c.ctx.orphansLeft) << c.log;
}

// A physically dependent curve that nothing uses is left out with one warning for the file;
// with the orphan option it is converted.
TEST(IgesToDbFree, OrphanCurvesLeftOutWithOneWarningUnlessAsked)
{
    for (const bool orphans : {false, true}) {
        Builder f;
        for (int i = 0; i < 2; ++i) {
            DE d(110, "0.,0.,0.,1.,0.,0.");
            d.status = kDependent;
            f.entities.push_back(d);
        }
        KxigesMODEL ctx{KxGlobalIoContext()};
        Read(f.Text(), ctx);
        KxGetTransOptions().IgesOrphansIn = orphans;
        std::ostringstream out;
        KxResetMsgStream();
        KxGetMsgStream() = KxmsgSTREAM(&out);
        KxdbMODEL model;
        KxpendingNAMES names;
        std::vector<KxrPTR<KxdbTOPent>> ents;
        KxIgesImport(ctx.io, model, ctx, names, ents);
        KxResetMsgStream();
        KxResetTransOptions();
        EXPECT_EQ(ents.size(), orphans ? 2u : 0u);
        const std::string log = out.str();
        const size_t first = log.find("ファイルには孤立要素があります");
        EXPECT_EQ(first != std::string::npos, !orphans) << log;
        if (first != std::string::npos)
            EXPECT_EQ(log.find("ファイルには孤立要素があります", first + 1), std::string::npos);
    }
}

// A file cut short converts what was read; the entities it lost are no orphans.
TEST(IgesToDbFree, CutShortFileConvertsWhatWasRead)
{
    Builder f;
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    DE cut(110, std::string(100, ' ') + "7.,8.,9.,10.,11.,12.");
    cut.status = kDependent;
    f.entities.push_back(cut);
    f.terminate = false;
    std::string text = f.Text();
    text.resize(text.size() - 81); // the last P record of the second line is gone
    Converted c(text);
    EXPECT_TRUE(c.ctx.incomplete);
    EXPECT_EQ(c.Of<KxdbTOPbsplCRV>(KxdbTypeCurve).size(), 1u) << c.log;
    EXPECT_FALSE(c.ctx.orphansLeft) << c.log;
}

// One line converted from a file read under the path, with the processing summary on the
// message stream or in the log file; what the message stream got.
std::string ConvertLineWithSummary(const std::u16string& path, bool toStream)
{
    Builder f;
    f.entities.push_back(DE(110, "0.,0.,0.,1.,0.,0."));
    KxigesMODEL ctx{KxGlobalIoContext()};
    Read(f.Text(), ctx);
    ctx.path = path;
    KxGetTransOptions().ReportOn = 1;
    KxGetTransOptions().ReportToStream = toStream;
    std::ostringstream out;
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&out);
    KxdbMODEL model;
    KxpendingNAMES names;
    std::vector<KxrPTR<KxdbTOPent>> imported;
    KxIgesImport(ctx.io, model, ctx, names, imported);
    KxResetMsgStream();
    KxResetTransOptions();
    return out.str();
}

// The processing summary follows the conversion: on the message stream in batch runs, else in
// "iges.log" beside the file read.
TEST(IgesToDbFree, SummaryGoesToTheStreamOrToTheLogFile)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "qr_iges_log_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    for (const bool toStream : {true, false}) {
        const std::string out = ConvertLineWithSummary((dir / "part.igs").u16string(), toStream);
        const bool inStream = out.find("Entity Processing Summary:") != std::string::npos;
        EXPECT_EQ(inStream, toStream) << out;
        EXPECT_EQ(std::filesystem::exists(dir / "iges.log"), !toStream);
        if (!toStream) {
            std::ifstream log(dir / "iges.log");
            std::stringstream text;
            text << log.rdbuf();
            EXPECT_NE(
                text.str().find("Line                                 1                1                1"),
                std::string::npos)
                << text.str();
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A file read by a name without a folder writes "iges.log" into the current folder.
TEST(IgesToDbFree, LogOfABareNameGoesToTheCurrentFolder)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "qr_iges_log_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const std::string out = ConvertLineWithSummary(u"part.igs", false);
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::exists(dir / "iges.log")) << out;
    EXPECT_NE(out.find("ファイル書き込みが完了しました iges.log"), std::string::npos) << out;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// ---- trimmed surfaces

Builder TrimmedSquare(int n1, int preference, bool withModelCurve, bool withParamCurve)
{
    Builder f;
    DE srf(128, Patch({0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 4, 0}));
    srf.status = kDependent;
    f.entities.push_back(srf);
    // Model-space square from 1 to 3, parameter-space square from 0.25 to 0.75.
    const double m[5][3] = {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}, {1, 1, 0}};
    const double p[5][3] = {{.25, .25, 0}, {.75, .25, 0}, {.75, .75, 0}, {.25, .75, 0}, {.25, .25, 0}};
    for (const auto* pts : {&m, &p})
        for (int i = 0; i < 4; ++i) {
            DE d(110, Line((*pts)[i], (*pts)[i + 1]));
            d.status = kDependent;
            f.entities.push_back(d);
        }
    DE mc(102, "4,3,5,7,9");
    mc.status = kDependent;
    DE pc(102, "4,11,13,15,17");
    pc.status = "00010500";
    f.entities.push_back(mc); // DE 19
    f.entities.push_back(pc); // DE 21
    DE cps(142, std::string("1,1,") + (withParamCurve ? "21" : "0") + "," + (withModelCurve ? "19" : "0") +
                    "," + std::to_string(preference));
    cps.status = kDependent;
    f.entities.push_back(cps); // DE 23
    DE trim(144, std::string("1,") + std::to_string(n1) + ",0," + (n1 == 1 ? "23" : "0"));
    trim.label = "SKIN";
    f.entities.push_back(trim);
    return f;
}

TEST(IgesToDbTrimmed, BoundaryInEitherSpaceGivesOneFaceWithItsLoop)
{
    const struct {
        int n1, preference;
        bool model, param;
        int edges;   // of the face's one loop
        int pcurves; // 1: every use has the file's pcurve, 0: none, -1: not checked
    } cases[] = {
        {1, 2, true, true, 4, 0},    // model space preferred
        {1, 1, true, true, 4, 1},    // parameter space preferred: the pcurves are kept
        {1, 3, true, false, 4, 0},   // only the model-space curve
        {1, 3, false, true, 4, 1},   // only the parameter-space curve
        {0, 0, false, false, 4, -1}, // the surface's natural boundary
    };
    for (const auto& tc : cases) {
        Converted c(TrimmedSquare(tc.n1, tc.preference, tc.model, tc.param).Text());
        const auto bodies = c.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << tc.n1 << " " << tc.preference << c.log;
        KxdbBODY& body = *bodies[0];
        EXPECT_EQ(body.kind, KxdbBODY::kOpen);
        EXPECT_EQ(body.FaceCount(), 1);
        EXPECT_EQ(std::u16string(body.GetName()), u"SKIN");
        KxdbFACE* face = body.SingleFace();
        ASSERT_NE(face, nullptr);
        ASSERT_EQ(face->Loops().Length(), 1);
        EXPECT_EQ(face->FirstLoop()->EuCount(), tc.edges) << tc.n1 << " " << tc.preference;
        if (tc.pcurves >= 0)
            for (KxdbEDGEuse* eu : KxLoopUses(*face->FirstLoop()))
                EXPECT_EQ(eu->HasPcurvesP(), tc.pcurves == 1) << tc.n1 << " " << tc.preference;
        // The face is whole after the preparation every imported body gets.
        KxprepIMPORT import;
        EXPECT_EQ(KxPrepareImportedBody(body, KxSourceIges, KxGetTolerances(), import), 0);
        EXPECT_EQ(body.SingleFace()->bad, 0) << tc.n1 << " " << tc.preference;
        if (tc.n1 == 1) {
            // The loop runs around the square from 1 to 3 whichever description made it.
            KxgeomBOX box;
            std::vector<KxdbLOOP*> loops{face->FirstLoop()};
            KxLoopsCrvBox(loops, box);
            double lo[3], hi[3];
            box.Corner(0, lo);
            box.Corner(7, hi);
            EXPECT_NEAR(lo[0], 1.0, 1e-3);
            EXPECT_NEAR(hi[1], 3.0, 1e-3);
        }
    }
}

// A trimmed plane (type 108 without a bounding curve) is made to cover its model-space loops;
// given only in parameter space it cannot be made.
// Planes (108 and plane surfaces 190) take their loops from the model-space curves and cover them.
TEST(IgesToDbTrimmed, PlaneCoversItsModelSpaceLoops)
{
    for (const int type : {108, 190})
        for (const bool withModelCurve : {true, false}) {
            SCOPED_TRACE(type);
            Builder f = TrimmedSquare(1, 1, withModelCurve, true);
            if (type == 108) {
                f.entities[0] = DE(108, "0.,0.,1.,0.,0,0.,0.,0.,0.");
            } else {
                // Its point and normal follow the trimmed surface (DE 27 and 29).
                f.entities[0] = DE(190, "27,29");
                for (const auto& [t, pd] : {std::pair{116, "0.,0.,0."}, std::pair{123, "0.,0.,1."}}) {
                    DE d(t, pd);
                    d.status = kDependent;
                    f.entities.push_back(d);
                }
            }
            f.entities[0].status = kDependent;
            Converted c(f.Text());
            const auto bodies = c.Of<KxdbBODY>(KxdbTypeBody);
            ASSERT_EQ(bodies.size(), withModelCurve ? 1u : 0u) << c.log;
            EXPECT_EQ(c.log.find("the surface is left out (エンティティ・タイプ= 144") != std::string::npos,
                      !withModelCurve)
                << c.log;
            if (!withModelCurve)
                continue;
            KxdbFACE* face = bodies[0]->SingleFace();
            ASSERT_NE(face, nullptr);
            EXPECT_EQ(face->FirstLoop()->EuCount(), 4);
            double lo[3], hi[3];
            face->GetSurface()->GetCtlptBox().Corner(0, lo);
            face->GetSurface()->GetCtlptBox().Corner(7, hi);
            EXPECT_LE(lo[0], 1.0);
            EXPECT_GE(hi[1], 3.0);
            EXPECT_NEAR(lo[2], 0.0, 1e-12);
            EXPECT_NEAR(hi[2], 0.0, 1e-12);
        }
}

// A bounded plane (108 form 1) is a face trimmed by its bounding curve, in an open body of its own;
// a plane without a bounding curve gives nothing.
TEST(IgesToDbTrimmed, BoundedPlaneIsAFaceWithinItsCurve)
{
    for (const bool bounded : {true, false}) {
        SCOPED_TRACE(bounded);
        Builder f;
        const double m[4][3] = {{1, 1, 2}, {3, 1, 2}, {1, 3, 2}, {1, 1, 2}};
        for (int i = 0; i < 3; ++i) {
            DE d(110, Line(m[i], m[i + 1]));
            d.status = kDependent;
            f.entities.push_back(d); // DE 1, 3, 5
        }
        DE comp(102, "3,1,3,5");
        comp.status = kDependent;
        f.entities.push_back(comp); // DE 7
        f.entities.push_back(
            DE(108, std::string("0.,0.,1.,2.,") + (bounded ? "7" : "0") + ",1.,1.,2.,0.", bounded ? 1 : 0));
        Converted c(f.Text());
        const auto bodies = c.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), bounded ? 1u : 0u) << c.log;
        EXPECT_TRUE(c.Of<KxdbTOPent>(KxdbTypeSurface).empty()) << c.log;
        if (!bounded)
            continue;
        EXPECT_EQ(bodies[0]->kind, KxdbBODY::kOpen);
        KxdbFACE* face = bodies[0]->SingleFace();
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->FirstLoop()->EuCount(), 3);
    }
}

// A member arc of a composite trimming curve written the wrong way round (its middle off the
// surface) is replaced by the complementary arc, which lies on it; a right one stays.
// A band of a cylinder of radius 1 about z bounded by two circles given in model space only, on a
// full surface of revolution or on a cylindrical surface (192, which has no form of its own): the
// face takes the circles as its loops, on the cylinder.
TEST(IgesToDbTrimmed, BandBoundedByModelSpaceCirclesOnAFullTurn)
{
    for (const bool revolution : {true, false}) {
        SCOPED_TRACE(revolution ? "120" : "192");
        Builder f;
        const auto add = [&](int type, const std::string& pd, bool dependent = true) {
            DE d(type, pd);
            if (dependent)
                d.status = kDependent;
            f.entities.push_back(d);
        };
        if (revolution) {
            add(110, "0.,0.,0.,0.,0.,1.");         // DE 1: axis
            add(110, "1.,0.,-1.,1.,0.,3.");        // DE 3: generatrix
            add(120, "1,3,0.,6.2831853071795862"); // DE 5
        } else {
            add(116, "0.,0.,-1."); // DE 1
            add(123, "0.,0.,1.");  // DE 3
            add(192, "1,3,1.");    // DE 5
        }
        add(100, "0.,0.,0.,1.,0.,1.,0."); // DE 7: circle at z = 0
        add(100, "1.,0.,0.,1.,0.,1.,0."); // DE 9: circle at z = 1
        add(142, "0,5,0,7,2");            // DE 11
        add(142, "0,5,0,9,2");            // DE 13
        add(144, "5,1,1,11,13", false);   // DE 15
        Converted c(f.Text());
        const auto bodies = c.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << c.log;
        KxdbFACE* face = bodies[0]->SingleFace();
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->Loops().Length(), 2);
        const KxgeomBSPLsrf* srf = face->GetSurface();
        ASSERT_NE(srf, nullptr);
        ASSERT_TRUE(srf->analy);
        EXPECT_EQ(srf->analy->kind, KxanalySRF::KIND_CIR_CYLINDER);
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j) {
                double p[3];
                srf->EvalDerivs(srf->RangeStart(0) + i * (srf->RangeEnd(0) - srf->RangeStart(0)) / 4,
                                srf->RangeStart(1) + j * (srf->RangeEnd(1) - srf->RangeStart(1)) / 4, 0, p,
                                nullptr, false);
                EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-9);
            }
    }
}

TEST(IgesToDbTrimmed, MemberArcOffTheSurfaceIsTurnedRound)
{
    const struct {
        const char* arc; // ZT, centre, start, end
        double lowY, highY;
    } cases[] = {
        {"0.,2.,2.,1.,2.,3.,2.", 2.0, 3.0}, // counter-clockwise from (1, 2) dips below the patch
        {"0.,2.,2.,3.,2.,1.,2.", 2.0, 3.0}, // counter-clockwise from (3, 2) runs over it
    };
    for (const auto& tc : cases) {
        Builder f;
        DE srf(128, Patch({0, 2, 0, 4, 2, 0, 0, 4, 0, 4, 4, 0}));
        srf.status = kDependent;
        f.entities.push_back(srf); // DE 1
        DE arc(100, tc.arc);
        arc.status = kDependent;
        f.entities.push_back(arc); // DE 3
        const bool first = tc.arc[11] == '1';
        DE line(110, first ? "3.,2.,0.,1.,2.,0." : "1.,2.,0.,3.,2.,0.");
        line.status = kDependent;
        f.entities.push_back(line); // DE 5
        DE comp(102, "2,3,5");
        comp.status = kDependent;
        f.entities.push_back(comp); // DE 7
        DE cps(142, "1,1,0,7,2");
        cps.status = kDependent;
        f.entities.push_back(cps); // DE 9
        f.entities.push_back(DE(144, "1,1,0,9"));
        Converted c(f.Text());
        const auto bodies = c.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << c.log;
        KxdbFACE* face = bodies[0]->SingleFace();
        ASSERT_NE(face, nullptr);
        for (KxdbEDGEuse* eu : KxLoopUses(*face->FirstLoop())) {
            const KxgeomBSPLcrv* crv = eu->GetEdge()->Crv();
            double mid[3];
            ASSERT_EQ(crv->EvalDerivs(0.5 * (crv->RangeStart() + crv->RangeEnd()), 0, mid, false, false), 0);
            EXPECT_GE(mid[1], tc.lowY - 1e-9) << tc.arc;
            EXPECT_LE(mid[1], tc.highY + 1e-9) << tc.arc;
        }
    }
}

// ---- subfigures and external files

TEST(IgesToDbStructure, TwoInstancesShareOneGroupOfTheDefinitionsMembers)
{
    Builder f;
    f.entities.push_back(DE(110, "0.,0.,0.,1.,0.,0."));
    f.entities.push_back(DE(110, "1.,0.,0.,1.,1.,0."));
    f.entities.push_back(DE(308, "0,4HPART,3,1,3,1")); // the first member listed twice
    f.entities.push_back(DE(408, "5,0.,0.,0.,1."));
    f.entities.push_back(DE(408, "5,10.,0.,0.,2."));
    Converted c(f.Text());
    std::vector<KxdbINSTANCE*> instances;
    for (const auto& e : c.ents) {
        ASSERT_NE(e->TypeCode(), KxdbTypeCurve) << "a member reached the top level";
        if (auto* i = dynamic_cast<KxdbINSTANCE*>(e.get()))
            instances.push_back(i);
    }
    ASSERT_EQ(instances.size(), 2u) << c.log;
    ASSERT_NE(instances[0]->Group(), nullptr);
    EXPECT_EQ(instances[0]->Group(), instances[1]->Group());
    EXPECT_EQ(instances[0]->Group()->Members().size(), 2u);
}

// Two top-level assemblies holding bodies go under one named after the file.
TEST(IgesToDbStructure, TwoAssembliesWithBodiesGoUnderOne)
{
    Builder f = TrimmedSquare(1, 2, true, false);
    const int trimmedDe = static_cast<int>(2 * f.entities.size() - 1);
    f.entities.push_back(DE(308, "0,4HPART,1," + std::to_string(trimmedDe)));
    const int defDe = trimmedDe + 2;
    f.entities.push_back(DE(408, std::to_string(defDe) + ",0.,0.,0.,1."));
    f.entities.push_back(DE(408, std::to_string(defDe) + ",10.,0.,0.,1."));
    Converted c(f.Text());
    ASSERT_EQ(c.ents.size(), 1u) << c.log;
    auto* top = dynamic_cast<KxdbINSTANCE*>(c.ents[0].get());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(std::u16string(top->GetName()), u"part");
    ASSERT_NE(top->Group(), nullptr);
    EXPECT_EQ(top->Group()->Members().size(), 2u);
}

// A solid that a definition holds is placed by each instance like any other member: the
// instance's translation, its own matrix, its scale and the definition's matrix.
TEST(IgesToDbStructure, SolidsOfADefinitionArePlacedByEachInstance)
{
    struct Case {
        const char* what;
        std::string instA, instB;   // parameters of the two instances (without the definition)
        bool instMatrix, defMatrix; // a matrix on the first instance, on the definition
        std::array<double, 3> lowA, highA, lowB, highB;
    };
    const std::vector<Case> cases = {
        {"translations",
         "0.,0.,100.,1.",
         "10.,0.,200.,1.",
         false,
         false,
         {0, 0, 100},
         {1, 1, 101},
         {10, 0, 200},
         {11, 1, 201}},
        {"a scale",
         "0.,0.,0.,2.",
         "0.,0.,-50.,3.",
         false,
         false,
         {0, 0, 0},
         {2, 2, 2},
         {0, 0, -50},
         {3, 3, -47}},
        // The instance's matrix turns a quarter about z and moves by 5 in x; the translation
        // comes after it.
        {"the instance's matrix",
         "0.,0.,100.,1.",
         "0.,0.,0.,1.",
         true,
         false,
         {4, 0, 100},
         {5, 1, 101},
         {0, 0, 0},
         {1, 1, 1}},
        // The definition's matrix moves its members by 7 in y before they are placed.
        {"the definition's matrix",
         "0.,0.,100.,1.",
         "20.,0.,0.,1.",
         false,
         true,
         {0, 7, 100},
         {1, 8, 101},
         {20, 7, 0},
         {21, 8, 1}},
    };
    for (const Case& tc : cases) {
        Cube cube;
        Builder& f = cube.file;
        const int solidDe = static_cast<int>(2 * f.entities.size() - 1);
        f.entities.push_back(DE(124, "0.,-1.,0.,5.,1.,0.,0.,0.,0.,0.,1.,0."));
        const int instXformDe = solidDe + 2;
        f.entities.push_back(DE(124, "1.,0.,0.,0.,0.,1.,0.,7.,0.,0.,1.,0."));
        const int defXformDe = solidDe + 4;
        DE def(308, "0,4HPART,1," + std::to_string(solidDe));
        if (tc.defMatrix)
            def.xform = defXformDe;
        f.entities.push_back(def);
        const int defDe = solidDe + 6;
        DE a(408, std::to_string(defDe) + "," + tc.instA);
        if (tc.instMatrix)
            a.xform = instXformDe;
        f.entities.push_back(a);
        f.entities.push_back(DE(408, std::to_string(defDe) + "," + tc.instB));
        Converted c(f.Text());
        EXPECT_TRUE(c.Of<KxdbBODY>(KxdbTypeBody).empty()) << tc.what << ": the solid stayed at the top level";
        // The two instances, under the one assembly named after the file.
        std::vector<KxdbINSTANCE*> instances;
        for (const auto& e : c.ents)
            if (auto* top = dynamic_cast<KxdbINSTANCE*>(e.get()); top && top->Group())
                for (const auto& m : top->Group()->Members())
                    if (auto* i = dynamic_cast<KxdbINSTANCE*>(m.get()))
                        instances.push_back(i);
        ASSERT_EQ(instances.size(), 2u) << tc.what << "\n" << c.log;
        ASSERT_EQ(instances[0]->Group(), instances[1]->Group()) << tc.what;
        ASSERT_EQ(instances[0]->Group()->Members().size(), 1u) << tc.what;
        EXPECT_EQ(instances[0]->Group()->Members()[0]->TypeCode(), KxdbTypeBody) << tc.what;
        const std::array<const std::array<double, 3>*, 4> want = {&tc.lowA, &tc.highA, &tc.lowB, &tc.highB};
        for (int k = 0; k < 2; ++k) {
            const KxgeomBOX box = instances[k]->GetBox(true, nullptr);
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(box.min[j], (*want[2 * k])[j], 1e-6)
                    << tc.what << " instance " << k << " axis " << j;
                EXPECT_NEAR(box.max[j], (*want[2 * k + 1])[j], 1e-6)
                    << tc.what << " instance " << k << " axis " << j;
            }
        }
    }
}

// The faces an entity brings, counting a definition's members once per instance.
int PlacedFaces(const KxdbTOPent& e)
{
    if (const auto* b = dynamic_cast<const KxdbBODY*>(&e))
        return b->FaceCount();
    int n = 0;
    if (const auto* i = dynamic_cast<const KxdbINSTANCE*>(&e); i && i->Group())
        for (const auto& m : i->Group()->Members())
            n += PlacedFaces(*m);
    return n;
}

// An instance that no definition lists is placed whatever its subordinate switch says; marked
// dependent, it is named in a warning.
TEST(IgesToDbStructure, InstanceNoDefinitionListsIsPlaced)
{
    const struct {
        const char* status;
        bool warned;
    } cases[] = {{"00000000", false}, {kDependent, true}, {"00030000", true}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.status);
        Builder f;
        DE member(128, Patch({0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 4, 0}));
        member.status = "00010200";
        f.entities.push_back(member);                  // DE 1
        f.entities.push_back(DE(308, "0,4HPART,1,1")); // DE 3
        DE inst(408, "3,0.,0.,100.,1.");               // DE 5
        inst.status = tc.status;
        f.entities.push_back(inst);
        Converted c(f.Text());
        ASSERT_EQ(c.ents.size(), 1u) << c.log;
        const auto* placed = dynamic_cast<const KxdbINSTANCE*>(c.ents[0].get());
        ASSERT_NE(placed, nullptr) << c.log;
        ASSERT_NE(placed->Group(), nullptr);
        EXPECT_EQ(placed->Group()->Members().size(), 1u);
        EXPECT_EQ(c.log.find("(エンティティ・タイプ= 408, DE# = 5)") != std::string::npos, tc.warned)
            << c.log;
        EXPECT_EQ(c.log.find("孤立要素"), std::string::npos) << c.log;
    }
}

// A solid placed through a definition comes in once and only where its instances put it,
// however the writer lists and marks the definition's members.
enum PlacedMembers { kSolid, kSolidAndParts, kSolidThenShell, kFacesOnly };
struct PlacedCase {
    const char* what;
    PlacedMembers members;
    const char* solidStatus;
    bool solidMatrix, nested, instMatrix;
    std::vector<std::string> insts; // parameters of the top instances (without the definition)
    int faces;
    std::array<double, 3> low, high;
};

// The ways writers list and mark a placed solid, each with what it must give.
std::vector<PlacedCase> PlacedCases()
{
    return {
        {"the solid alone",
         kSolid,
         "00000000",
         false,
         false,
         false,
         {"0.,0.,100.,1."},
         6,
         {0, 0, 100},
         {1, 1, 101}},
        {"the solid, its shell, faces and surfaces",
         kSolidAndParts,
         "00000000",
         false,
         false,
         false,
         {"0.,0.,100.,1."},
         6,
         {0, 0, 100},
         {1, 1, 101}},
        {"the shell listed after the solid",
         kSolidThenShell,
         "00000000",
         false,
         false,
         false,
         {"0.,0.,100.,1."},
         6,
         {0, 0, 100},
         {1, 1, 101}},
        {"a dependent solid of definition use",
         kSolidAndParts,
         "00010200",
         false,
         false,
         false,
         {"0.,0.,100.,1."},
         6,
         {0, 0, 100},
         {1, 1, 101}},
        {"a blanked solid",
         kSolid,
         "01010000",
         false,
         false,
         false,
         {"0.,0.,100.,1."},
         6,
         {0, 0, 100},
         {1, 1, 101}},
        // The solid's own matrix moves it by 3 in x before the instance places it.
        {"the solid's own matrix",
         kSolidAndParts,
         "00000000",
         true,
         false,
         false,
         {"0.,0.,100.,1."},
         6,
         {3, 0, 100},
         {4, 1, 101}},
        // A definition of depth 1 holds an instance (up by 50) of the solid's definition.
        {"nested definitions",
         kSolidAndParts,
         "00000000",
         false,
         true,
         false,
         {"10.,0.,0.,1."},
         6,
         {10, 0, 50},
         {11, 1, 51}},
        // Scale 2, a quarter turn about z, then up by 100.
        {"an instance's scale and matrix",
         kSolid,
         "00000000",
         false,
         false,
         true,
         {"0.,0.,100.,2."},
         6,
         {-2, 0, 100},
         {0, 2, 102}},
        // Faces that no shell holds, each a sheet of its own, placed like a solid.
        {"loose faces",
         kFacesOnly,
         "00000000",
         false,
         false,
         false,
         {"0.,0.,100.,1."},
         6,
         {0, 0, 100},
         {1, 1, 101}},
        // Inches: the model's millimetres scale members and placements alike.
        {"a file in inches",
         kSolidAndParts,
         "00010000",
         false,
         false,
         false,
         {"0.,0.,100.,1."},
         6,
         {0, 0, 2540},
         {25.4, 25.4, 2565.4}},
        {"two instances",
         kSolidAndParts,
         "00010000",
         false,
         false,
         false,
         {"0.,0.,0.,1.", "10.,0.,200.,1."},
         12,
         {0, 0, 0},
         {11, 1, 201}},
    };
}

// A cube solid in a definition listed as the case says, then the instances that place it.
Builder PlacedFile(const PlacedCase& tc)
{
    Cube cube;
    Builder& f = cube.file;
    const int solidDe = static_cast<int>(2 * f.entities.size() - 1);
    const int shellDe = solidDe - 2;
    f.entities.back().status = tc.solidStatus;
    if (tc.solidMatrix)
        f.entities.back().xform = solidDe + 2;
    f.entities.push_back(DE(124, "1.,0.,0.,3.,0.,1.,0.,0.,0.,0.,1.,0."));
    f.entities.push_back(DE(124, "0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0."));
    std::vector<int> listed;
    if (tc.members == kSolidAndParts) {
        // Writers list a solid's parts first, in file order: surfaces, faces, shell.
        for (int k = 0; k < 6; ++k)
            listed.push_back(shellDe - 2 * (6 - k) - 2 * 12); // surfaces
        for (int k = 0; k < 6; ++k)
            listed.push_back(shellDe - 2 * (6 - k)); // faces
        listed.push_back(shellDe);
    }
    if (tc.members == kFacesOnly) {
        // Loose faces: the shell and the solid give way to matrices that hold nothing.
        for (int k = 1; k <= 2; ++k)
            f.entities[f.entities.size() - 2 - static_cast<size_t>(k)] =
                DE(124, "1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.");
        for (int k = 0; k < 6; ++k)
            listed.push_back(shellDe - 2 * (6 - k));
    } else {
        listed.push_back(solidDe);
    }
    if (tc.members == kSolidThenShell)
        listed.push_back(shellDe);
    std::string def = "0,4HPART," + std::to_string(listed.size());
    for (int de : listed)
        def += "," + std::to_string(de);
    f.entities.push_back(DE(308, def));
    int placedDe = solidDe + 6;
    if (tc.nested) {
        f.entities.push_back(DE(408, std::to_string(placedDe) + ",0.,0.,50.,1."));
        f.entities.push_back(DE(308, "1,5HOUTER,1," + std::to_string(placedDe + 2)));
        placedDe += 4;
    }
    for (const std::string& p : tc.insts) {
        DE inst(408, std::to_string(placedDe) + "," + p);
        if (tc.instMatrix)
            inst.xform = solidDe + 4;
        f.entities.push_back(inst);
    }
    return f;
}

TEST(IgesToDbStructure, SolidsOfADefinitionComeInOnceWhereTheyArePlaced)
{
    for (const PlacedCase& tc : PlacedCases()) {
        Builder f = PlacedFile(tc);
        const bool inches = std::string(tc.what) == "a file in inches";
        if (inches)
            f.global.replace(f.global.find(",2,2HMM,"), 8, ",1,4HINCH,");
        KxigesMODEL ctx{KxGlobalIoContext()};
        const std::string log = Read(f.Text(), ctx);
        KxdbMODEL model;
        if (inches)
            model.SetUnit(KxUnitFromIgesFlag(2));
        KxpendingNAMES names;
        std::vector<KxrPTR<KxdbTOPent>> ents;
        KxIgesImport(ctx.io, model, ctx, names, ents);
        int faces = 0;
        std::array<double, 3> low{1e30, 1e30, 1e30}, high{-1e30, -1e30, -1e30};
        for (const auto& e : ents) {
            EXPECT_NE(e->TypeCode(), KxdbTypeBody) << tc.what << ": a member stayed where it is defined";
            faces += PlacedFaces(*e);
            const KxgeomBOX box = e->GetBox(true, nullptr);
            for (int j = 0; j < 3; ++j) {
                low[j] = std::min(low[j], box.min[j]);
                high[j] = std::max(high[j], box.max[j]);
            }
        }
        EXPECT_EQ(faces, tc.faces) << tc.what << "\n" << log;
        // A blanked body keeps out of boxes.
        for (int j = 0; j < 3 && std::string(tc.what) != "a blanked solid"; ++j) {
            EXPECT_NEAR(low[j], tc.low[j], 1e-6) << tc.what << " axis " << j;
            EXPECT_NEAR(high[j], tc.high[j], 1e-6) << tc.what << " axis " << j;
        }
    }
}

// A solid placed through two levels of subfigures with matrices on both: the inner instance's
// matrix first, then its translation, then the outer instance's matrix and translation. Two outer
// instances place the one solid twice; the inner definition's members come in once.
TEST(IgesToDbStructure, NestedInstancesWithMatricesOnBothLevels)
{
    Cube cube;
    Builder& f = cube.file;
    const int solidDe = static_cast<int>(2 * f.entities.size() - 1);
    // A quarter turn about z that moves 5 in x: (x, y, z) -> (5 - y, x, z).
    f.entities.push_back(DE(124, "0.,-1.,0.,5.,1.,0.,0.,0.,0.,0.,1.,0.")); // solidDe + 2
    // A half turn about z and a move by (20, 3, 12): (x, y, z) -> (20 - x, 3 - y, z + 12).
    f.entities.push_back(DE(124, "-1.,0.,0.,20.,0.,-1.,0.,3.,0.,0.,1.,12.")); // solidDe + 4
    f.entities.push_back(DE(308, "0,5HINNER,1," + std::to_string(solidDe)));  // solidDe + 6
    DE inner(408, std::to_string(solidDe + 6) + ",0.,0.,50.,1.");             // solidDe + 8
    inner.xform = solidDe + 2;
    inner.status = "00010001";
    f.entities.push_back(inner);
    f.entities.push_back(DE(308, "1,5HOUTER,1," + std::to_string(solidDe + 8))); // solidDe + 10
    DE turned(408, std::to_string(solidDe + 10) + ",0.,0.,0.,1.");
    turned.xform = solidDe + 4;
    f.entities.push_back(turned);
    f.entities.push_back(DE(408, std::to_string(solidDe + 10) + ",100.,0.,0.,1."));
    Converted c(f.Text());
    std::vector<KxgeomBOX> boxes;
    int faces = 0;
    std::set<const KxdbTOPent*> solids;
    const std::function<void(const KxdbTOPent&)> collect = [&](const KxdbTOPent& e) {
        if (dynamic_cast<const KxdbBODY*>(&e))
            solids.insert(&e);
        if (const auto* i = dynamic_cast<const KxdbINSTANCE*>(&e); i && i->Group())
            for (const auto& m : i->Group()->Members())
                collect(*m);
    };
    for (const auto& e : c.ents) {
        EXPECT_NE(e->TypeCode(), KxdbTypeBody) << "the solid stayed where it is defined";
        faces += PlacedFaces(*e);
        collect(*e);
        if (const auto* top = dynamic_cast<KxdbINSTANCE*>(e.get()); top && top->Group())
            for (const auto& m : top->Group()->Members())
                boxes.push_back(m->GetBox(true, nullptr));
    }
    EXPECT_EQ(faces, 12) << c.log;
    EXPECT_EQ(solids.size(), 1u);
    ASSERT_EQ(boxes.size(), 2u) << c.log;
    const std::array<std::array<double, 6>, 2> want = {{{15, 2, 62, 16, 3, 63}, {104, 0, 50, 105, 1, 51}}};
    for (size_t k = 0; k < 2; ++k)
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(boxes[k].min[j], want[k][size_t(j)], 1e-6) << "instance " << k << " axis " << j;
            EXPECT_NEAR(boxes[k].max[j], want[k][size_t(j) + 3], 1e-6) << "instance " << k << " axis " << j;
        }
}

// A definition that lists only the shell of a solid standing outside it places nothing, and
// says so; the solid comes in once, where it stands.
TEST(IgesToDbStructure, ADefinitionOfAnotherSolidsShellSaysItPlacesNothing)
{
    Cube cube;
    Builder& f = cube.file;
    const int solidDe = static_cast<int>(2 * f.entities.size() - 1);
    f.entities.push_back(DE(308, "0,4HPART,1," + std::to_string(solidDe - 2)));
    f.entities.push_back(DE(408, std::to_string(solidDe + 2) + ",0.,0.,100.,1."));
    Converted c(f.Text());
    int faces = 0;
    for (const auto& e : c.ents)
        faces += PlacedFaces(*e);
    EXPECT_EQ(faces, 6) << c.log;
    EXPECT_NE(c.log.find("its instances place nothing"), std::string::npos) << c.log;
}

// Definitions that hold instances of each other are refused; nothing recurses without end.
TEST(IgesToDbStructure, CyclicSubfiguresEnd)
{
    Builder f;
    f.entities.push_back(DE(110, "0.,0.,0.,1.,0.,0."));
    f.entities.push_back(DE(308, "1,1HA,2,1,7"));   // DE 3: the line and an instance of B
    f.entities.push_back(DE(308, "1,1HB,1,9"));     // DE 5: an instance of A
    f.entities.push_back(DE(408, "5,0.,0.,0.,1.")); // DE 7: B
    f.entities.push_back(DE(408, "3,0.,0.,0.,1.")); // DE 9: A
    f.entities.push_back(DE(408, "3,1.,0.,0.,1.")); // DE 11: A at the top
    Converted c(f.Text());
    EXPECT_TRUE(c.ents.empty()) << c.log;
    EXPECT_NE(
        c.log.find("不正なエンティティ: its references run in a cycle (エンティティ・タイプ= 408, DE# = 11)"),
        std::string::npos)
        << c.log;
}

// An external file in the same folder is converted into the model; a reference back to the
// first file and a second reference to the same file are refused; a missing file is an error.
TEST(IgesToDbStructure, ExternalFilesInTheFolderEachOnce)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "qr_iges_ext_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    const auto write = [&](const char* name, const Builder& b) {
        std::ofstream out(dir / name, std::ios::binary);
        out << b.Text();
    };
    Builder top;
    top.entities.push_back(DE(416, "8Hpart.igs", 1));
    top.entities.push_back(DE(416, "11Hmissing.igs", 1));
    Builder part;
    part.entities.push_back(DE(110, "0.,0.,0.,1.,0.,0."));
    part.entities.push_back(DE(416, "7Htop.igs", 1));
    part.entities.push_back(DE(416, "9Hother.igs", 1));
    Builder other;
    other.entities.push_back(DE(110, "0.,0.,0.,0.,1.,0."));
    other.entities.push_back(DE(416, "8Hpart.igs", 1));
    write("top.igs", top);
    write("part.igs", part);
    write("other.igs", other);

    KxResetTransOptions();
    std::ostringstream out;
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&out);
    KxigesMODEL ctx{KxGlobalIoContext()};
    {
        std::ifstream in(dir / "top.igs", std::ios::binary);
        KxIgesReadStream(ctx, in, (dir / "top.igs").u16string(), 16);
    }
    KxdbMODEL model;
    KxpendingNAMES names;
    std::vector<KxrPTR<KxdbTOPent>> ents;
    KxIgesImport(ctx.io, model, ctx, names, ents);
    KxResetMsgStream();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    EXPECT_EQ(ents.size(), 2u) << out.str(); // the line of part.igs and that of other.igs
    EXPECT_NE(out.str().find("[エラー]"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("missing.igs"), std::string::npos);
}

} // namespace
