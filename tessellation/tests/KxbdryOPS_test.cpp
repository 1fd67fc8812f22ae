// Boundary point operations and the tagged plane cut of face-mesh triangles.
#include "tessellation/KxbdryOPS.h"

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxplaneSECT.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "tessellation/KxfaceTRIANG.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessEXPORTint.h"
#include "tessellation/tests/KxtestHOLEplate.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using kxtest::ConeBody;
using kxtest::HolePLATE;
using kxtest::PolyBody;

using MeshTRIS = std::vector<std::array<KxsectMESHvtx, 3>>;

void AddTri(KxfaceTRIANG& t, MeshTRIS& out, const KxtriVERTEX* a, const KxtriVERTEX* b, const KxtriVERTEX* c)
{
    std::array<KxsectMESHvtx, 3>& r = out.emplace_back();
    const KxtriVERTEX* x[3] = {a, b, c};
    for (size_t k = 0; k < 3; ++k) {
        double n[3];
        t.PointNormal(*x[k], r[k].p, n);
        std::copy_n(x[k]->uv, 2, r[k].uv);
        r[k].src = x[k];
    }
}

// The triangles of a face as the section sees them: corners with their
// triangulator vertices.
MeshTRIS MeshTriangles(KxfaceTRIANG& tri)
{
    MeshTRIS tris;
    tri.SetCallbacks(
        [](KxfaceTRIANG& t, void* arg) {
            t.RingTriangles(
                [&](auto a, auto b, auto c) { AddTri(t, *static_cast<MeshTRIS*>(arg), a, b, c); });
        },
        [](KxfaceTRIANG& t, void* arg) {
            t.CellTriangles(
                [&](auto a, auto b, auto c) { AddTri(t, *static_cast<MeshTRIS*>(arg), a, b, c); });
        });
    tri.Run(false, &tris);
    return tris;
}

double Dist(const double* p, float x, float y, float z)
{
    return std::sqrt((p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y) + (p[2] - z) * (p[2] - z));
}

// A square plate 0..4 with a square hole 1..3, cut by planes: every section
// point on the plate's outline or the hole's gets the edge (or vertex) it lies
// on, with a parameter that gives its position; points inside stay untagged.
TEST(PlaneMeshTriSegment, SectionPointsOfAPlateNameTheEdgesAndVerticesTheyLieOn)
{
    for (const double bump : {0.0, 0.4}) {
        PolyBody b({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}});
        b.Face({0, 1, 2, 3}, {{4, 7, 6, 5}}, false, bump);
        Kxtolerances tol;
        const auto job = KxMeshFaces(*b.body, 4.0, tol);
        Kxtolerances copy = job->Tolerances();
        KxfaceTRIANG tri(*job, 0, copy);
        const auto tris = MeshTriangles(tri);
        ASSERT_FALSE(tris.empty());
        struct Case {
            const char* name;
            double plane[4];
            int tags;       // tagged section points, at least
            int vertexTags; // of them tagged with a vertex, at least
        };
        const Case cases[] = {
            {"x = 2, across the hole", {1, 0, 0, -2}, 4, 0},
            {"x = 0.5, beside it", {1, 0, 0, -0.5}, 2, 0},
            {"y = 1.7, oblique", {0.3, 1, 0, -1.7 - 0.3 * 2.1}, 4, 0},
            {"x = 1, through two hole corners", {1, 0, 0, -1}, 4, 2},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " bump " + std::to_string(bump));
            int segments = 0, tagged = 0, vertexTags = 0;
            for (const auto& t : tris) {
                KxsectionPT out[2];
                if (!KxPlaneMeshTriSegment(c.plane, t.data(), out, tri, tol))
                    continue;
                ++segments;
                for (const KxsectionPT& sp : out) {
                    const bool onOutline =
                        sp.x <= 1e-6f || sp.x >= 4 - 1e-6f || sp.y <= 1e-6f || sp.y >= 4 - 1e-6f;
                    const bool onHole = sp.x >= 1 - 1e-6f && sp.x <= 3 + 1e-6f && sp.y >= 1 - 1e-6f &&
                                        sp.y <= 3 + 1e-6f &&
                                        (std::abs(sp.x - 1) < 1e-6f || std::abs(sp.x - 3) < 1e-6f ||
                                         std::abs(sp.y - 1) < 1e-6f || std::abs(sp.y - 3) < 1e-6f);
                    EXPECT_EQ(sp.tagFlags != 0, onOutline || onHole) << sp.x << " " << sp.y;
                    if (sp.tagFlags == 4) {
                        ++tagged;
                        const auto* e = static_cast<const KxdbEDGE*>(sp.tagEntity);
                        double q[3];
                        e->Crv()->EvalDerivs(sp.tagValue.param, 0, q, false, false);
                        EXPECT_LT(Dist(q, sp.x, sp.y, sp.z), 1e-5);
                    } else if (sp.tagFlags == 2) {
                        ++tagged;
                        ++vertexTags;
                        const auto* v = static_cast<const KxdbVERTEX*>(sp.tagValue.vertex);
                        EXPECT_LT(Dist(v->Point(), sp.x, sp.y, sp.z), 1e-6);
                        const auto* eu = static_cast<const KxdbEDGEuse*>(sp.tagEntity);
                        ASSERT_NE(eu, nullptr);
                        EXPECT_EQ(eu->StartVtx(), v);
                    }
                }
            }
            EXPECT_GT(segments, 0);
            EXPECT_GE(tagged, c.tags);
            EXPECT_GE(vertexTags, c.vertexTags);
        }
    }
}

// The tag of a point between two boundary points, case by case.
TEST(SectionPtTag, PointsBetweenBoundaryPointsTakeTheirSharedEdgeOrVertex)
{
    PolyBody b({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    b.Face({0, 1, 2, 3});
    Kxtolerances tol;
    const auto job = KxMeshFaces(*b.body, 4.0, tol);
    Kxtolerances copy = job->Tolerances();
    KxfaceTRIANG tri(*job, 0, copy);
    const KxdbEDGE* bottom = b.edges.at({0, 1}).get();
    const KxdbEDGE* right = b.edges.at({1, 2}).get();
    const double t0 = bottom->Crv()->RangeStart(), t1 = bottom->Crv()->RangeEnd();
    KxdispBDRYpt v0, v1, v2, s, r;
    v0.flags = v1.flags = v2.flags = KxdispBDRYpt::kVertexPoint;
    v0.vertex = b.v[0].get();
    v1.vertex = b.v[1].get();
    v2.vertex = b.v[2].get();
    s.flags = r.flags = KxdispBDRYpt::kEdgeSample;
    s.edge = bottom;
    s.param = 0.5 * (t0 + t1);
    r.edge = right;
    r.param = right->Crv()->RangeStart();
    auto vtx = [](const KxdispBDRYpt& p) {
        KxtriVERTEX x;
        x.bdry = &p;
        x.vertexPoint = (p.flags & KxdispBDRYpt::kVertexPoint) != 0;
        return x;
    };
    struct Case {
        const char* name;
        const KxdispBDRYpt* a;
        const KxdispBDRYpt* b;
        int flags;
        const void* entity;
        double param; // edge tags
    };
    const Case cases[] = {
        {"same vertex", &v0, &v0, 2, nullptr, 0},
        {"two vertices of an edge", &v0, &v1, 4, bottom, t0 + 0.25 * (t1 - t0)},
        {"the same edge the other way", &v1, &v0, 4, bottom, t1 - 0.25 * (t1 - t0)},
        {"vertices of no common edge", &v0, &v2, 0, nullptr, 0},
        {"a vertex and a sample of its edge", &v0, &s, 4, bottom, 0.75 * t0 + 0.25 * s.param},
        {"a sample and a vertex of its edge", &s, &v1, 4, bottom, 0.75 * s.param + 0.25 * t1},
        {"a vertex off the sample's edge", &v0, &r, 0, nullptr, 0},
        {"samples of two edges", &s, &r, 0, nullptr, 0},
        {"two samples of one edge", &s, &s, 4, bottom, s.param},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxtriVERTEX a = vtx(*c.a), bb = vtx(*c.b);
        KxsectionPT sp;
        KxSectionPtTag(tri, a, bb, sp, 0.25, 0.75);
        EXPECT_EQ(sp.tagFlags, c.flags);
        if (c.flags == 4) {
            EXPECT_EQ(sp.tagEntity, c.entity);
            EXPECT_FLOAT_EQ(sp.tagValue.param, float(c.param));
        }
        if (c.flags == 2)
            EXPECT_EQ(sp.tagValue.vertex, c.a->vertex);
    }
}

TEST(BdryOps, ChainNearEndsNeedsFewPointsAllNearTheEnds)
{
    PolyBody b({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}});
    b.Face({0, 1, 2, 3}, {{4, 7, 6, 5}});
    Kxtolerances tol;
    const auto job = KxMeshFaces(*b.body, 4.0, tol);
    Kxtolerances copy = job->Tolerances();
    KxfaceTRIANG tri(*job, 0, copy);
    ASSERT_EQ(tri.LoopCount(), 2u);
    const auto& outer = tri.Chain(0);
    ASSERT_GE(outer.size(), 4u);
    bool seen = false;
    EXPECT_TRUE(KxPspaceChainNearEndsP(tri, *outer[0], *outer[1], seen, tol)); // nothing between
    EXPECT_FALSE(seen);
    // A corner of the square lies between points two apart, far from both.
    size_t corner = 1;
    while (corner < outer.size() && !outer[corner]->vertexPoint)
        ++corner;
    ASSERT_LT(corner + 1, outer.size());
    seen = false;
    EXPECT_FALSE(KxPspaceChainNearEndsP(tri, *outer[corner - 1], *outer[corner + 1], seen, tol));
    EXPECT_TRUE(seen);
    EXPECT_FALSE(KxPspaceChainNearEndsP(tri, *outer[0], *tri.Chain(1)[0], seen, tol)); // other loop
}

// Runs of ten or more points between the ends are refused.
TEST(BdryOps, ChainNearEndsRefusesLongRunsBetweenTheEnds)
{
    PolyBody b({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    b.Face({0, 1, 2, 3}, {}, false, 0.4); // bulging: a fine grid, many crossings
    Kxtolerances tol;
    const auto job = KxMeshFaces(*b.body, 4.0, tol);
    Kxtolerances copy = job->Tolerances();
    KxfaceTRIANG tri(*job, 0, copy);
    const auto& chain = tri.Chain(0);
    ASSERT_GE(chain.size(), 24u);
    // Nine points between: a chain that wanders off fails on distance; ten fail on count.
    bool seen = false;
    EXPECT_FALSE(KxPspaceChainNearEndsP(tri, *chain[0], *chain[10], seen, tol));
    EXPECT_FALSE(KxPspaceChainNearEndsP(tri, *chain[0], *chain[11], seen, tol));
}

TEST(BdryOps, FindSameCurvePointSearchesBothRangesAroundTheSplit)
{
    const double a[3] = {0, 0, 0}, c[3] = {10, 0, 0};
    KxrPTR<KxgeomBSPLcrv> line = KxBsplLineSeg(a, c, 1, 3);
    const double t0 = line->RangeStart(), t1 = line->RangeEnd();
    std::vector<KxdispBDRYpt> pts(6);
    const double at[6] = {0.1, 0.3, 0.5, 0.55, 0.7, 0.9};
    std::vector<const KxdispBDRYpt*> P;
    for (size_t i = 0; i < 6; ++i) {
        pts[i].param = t0 + at[i] * (t1 - t0);
        P.push_back(&pts[i]);
    }
    Kxtolerances tol;
    tol.PushSize(10.0);
    struct Case {
        size_t m;
        double x;
        bool found;
        size_t index;
    };
    const Case cases[] =
        {
            {6, 0.3, true, 1},   {6, 0.9, true, 5},   {6, 0.4, false, 0},
            {0, 0.1, false, 0}, // m = 0: P[0] skipped
            {0, 0.3, true, 1},   {2, 0.5, false, 0},  {2, 0.55, true, 3},
            {1, 0.1, true, 0},   {3, 0.55, false, 0}, {4, 0.55, true, 3},
            {6, 0.05, false, 0}, {5, 0.9, false, 0},
        };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.m) + " " + std::to_string(k.x));
        size_t index = 99;
        EXPECT_EQ(KxFindSameCrvPt(P.data(), k.m, P.size(), t0 + k.x * (t1 - t0), *line, index, tol), k.found);
        if (k.found)
            EXPECT_EQ(index, k.index);
    }
}

// Positions and (u, v) of the boundary points of a cone: a crossing at the
// apex (on the use without edge) is the apex itself; every point's (u, v) on
// the cone's side lies on the side's surface at the point.
TEST(BdryOps, PositionsAndFaceParametersOfBoundaryPoints)
{
    ConeBody cone(2.0);
    Kxtolerances tol;
    const auto job = KxMeshFaces(*cone.body, 2.0, tol);
    ASSERT_EQ(job->FailedCount(), 0u);
    Kxtolerances copy = job->Tolerances();
    const KxdbFACE& side = *cone.faces[0];
    int poles = 0, checked = 0;
    for (const auto& [eu, pts] : job->Grid(0).crossings)
        for (const KxdispBDRYpt* p : pts) {
            double q[3] = {0, 0, 0};
            KxEdgeParamPtPosition(*p, q);
            EXPECT_LT(Dist(p->point, float(q[0]), float(q[1]), float(q[2])), 1e-6);
            EXPECT_EQ(p->Loop(), eu->GetLoop());
            if (eu->DegenerateP()) {
                ++poles;
                EXPECT_LT(Dist(cone.v[1]->Point(), float(q[0]), float(q[1]), float(q[2])), 1e-9);
            }
            double uv[2];
            ASSERT_TRUE(p->UvOnFace(side, uv, copy));
            double s[3];
            side.GetSurface()->EvalDerivsUV(uv, 0, s, nullptr, false);
            EXPECT_LT(Dist(s, float(p->point[0]), float(p->point[1]), float(p->point[2])), 1e-5);
            ++checked;
        }
    EXPECT_GT(poles, 0);
    EXPECT_GT(checked, poles);
    // A vertex point on a face without a use there has no (u, v) on it.
    KxdispBDRYpt apex;
    apex.flags = KxdispBDRYpt::kVertexPoint;
    apex.vertex = cone.v[1].get();
    double uv[2];
    EXPECT_TRUE(apex.UvOnFace(side, uv, copy));
    EXPECT_FALSE(apex.UvOnFace(*cone.faces[1], uv, copy));
    EXPECT_EQ(apex.PartnerUv(uv, copy), 4);
}

// A crossing with its grid indices and flags.
KxdispBDRYpt GridPt(int32_t flags, int32_t i, int32_t j, double u = 0.0, double v = 0.0)
{
    KxdispBDRYpt p;
    p.flags = flags;
    p.gridI = i;
    p.gridJ = j;
    p.uv[0] = u;
    p.uv[1] = v;
    return p;
}

// Grid values and (u, v) of crossings on fixed-v lines, fixed-u lines and nodes.
TEST(BdryOps, GridValuesOfCrossings)
{
    KxfaceGRID g;
    g.lines[0] = {0.0, 0.25, 0.5, 1.0}; // u values, by j
    g.lines[1] = {0.0, 2.0, 4.0};       // v values, by i
    struct Case {
        int32_t flags;
        int32_t i, j;
        double u, v;
        double expectU, expectV;
    } cases[] = {
        {KxdispBDRYpt::kCrossV, 1, 2, 0.3, 9.0, 0.3, 2.0},
        {KxdispBDRYpt::kCrossU, 0, 3, 9.0, 1.5, 1.0, 1.5},
        {KxdispBDRYpt::kCrossNode, 2, 1, 9.0, 9.0, 0.25, 4.0},
        {KxdispBDRYpt::kCrossNode | KxdispBDRYpt::kCrossV, 2, 1, 0.7, 9.0, 0.7, 4.0},
    };
    for (const Case& c : cases) {
        const KxdispBDRYpt p = GridPt(c.flags, c.i, c.j, c.u, c.v);
        EXPECT_EQ(p.GridParam(g, 0), g.lines[0][size_t(c.j)]);
        EXPECT_EQ(p.GridParam(g, 1), g.lines[1][size_t(c.i)]);
        double uv[2];
        p.GridUv(uv, g);
        EXPECT_EQ(uv[0], c.expectU) << c.flags;
        EXPECT_EQ(uv[1], c.expectV) << c.flags;
    }
}

// The cell a crossing stands for and whether it closes a cell at a corner, by
// its class bits.
TEST(BdryOps, CellsAndCellCornersByClassBits)
{
    using P = KxdispBDRYpt;
    constexpr int32_t hi = P::kHighShift;
    struct Case {
        const char* name;
        int32_t flags;
        int column, row;
    } cases[] = {
        {"v line, plain", P::kCrossV, 5, 3},
        {"v line, arrival other", P::kCrossV | P::kArriveOther, 5, 2},
        {"v line, same place going down", P::kCrossV | P::kArriveSame | P::kPassDown, 5, 2},
        {"v line, same place going up", P::kCrossV | P::kArriveSame | P::kPassUp, 5, 3},
        {"v line, arrival class 1 (a u-line rule)", P::kCrossV | P::kArriveOne, 5, 3},
        {"u line, arrival class 1", P::kCrossU | P::kArriveOne, 4, 3},
        {"u line, same place going up", P::kCrossU | P::kArriveSame | P::kPassUp, 4, 3},
        {"u line, arrival other", P::kCrossU | P::kArriveOther, 5, 3},
        {"node, both back", P::kCrossNode | P::kArriveOther | (P::kArriveOne << hi), 4, 2},
        {"node, u group same place up", P::kCrossNode | ((P::kArriveSame | P::kPassUp) << hi), 4, 3},
        {"node, low arrival class 1 only", P::kCrossNode | P::kArriveOne, 5, 3},
    };
    for (const Case& c : cases) {
        const KxdispBDRYpt p = GridPt(c.flags, 3, 5);
        int cell[2];
        p.GridCell(cell);
        EXPECT_EQ(cell[0], c.column) << c.name;
        EXPECT_EQ(cell[1], c.row) << c.name;
    }
    const int32_t open = P::kDepartOne | P::kArriveOther | P::kPassUp;    // 0x2840
    const int32_t close = P::kDepartOther | P::kArriveOne | P::kPassDown; // 0x4480
    ASSERT_EQ(open, 0x2840);
    ASSERT_EQ(close, 0x4480);
    struct Corner {
        int32_t flags;
        int cell[2];
        bool expect;
    } corners[] = {
        {P::kCrossV | open, {5, 2}, true},  // another row: the first set
        {P::kCrossV | open, {5, 3}, false}, // its own row: the second set
        {P::kCrossV | close, {5, 3}, true}, //
        {P::kCrossNode | close, {9, 2}, false},
        {P::kCrossU | open, {5, 7}, true},  // its own column: the first set
        {P::kCrossU | open, {4, 3}, false}, //
        {P::kCrossU | close, {4, 3}, true}, //
        {P::kCrossU | (open & ~P::kPassUp), {5, 3}, false},
    };
    for (const Corner& c : corners)
        EXPECT_EQ(GridPt(c.flags, 3, 5).CellCornerP(c.cell), c.expect) << c.flags << " " << c.cell[0];
}

// Nodes go on both their lines, line crossings on their own; lists appear when needed.
TEST(BdryOps, RegisteringCrossingsOnTheirLines)
{
    KxfaceGRID g;
    KxdispBDRYpt node = GridPt(KxdispBDRYpt::kCrossNode, 2, 4);
    KxdispBDRYpt onV = GridPt(KxdispBDRYpt::kCrossV, 1, 0);
    KxdispBDRYpt onU = GridPt(KxdispBDRYpt::kCrossU, 0, 4);
    for (KxdispBDRYpt* p : {&node, &onV, &onU})
        KxGridRegisterPt(g, p);
    ASSERT_EQ(g.linePts[1].size(), 3u);
    ASSERT_EQ(g.linePts[0].size(), 5u);
    EXPECT_EQ(g.linePts[1][2], std::vector<KxdispBDRYpt*>{&node});
    EXPECT_EQ(g.linePts[1][1], std::vector<KxdispBDRYpt*>{&onV});
    EXPECT_EQ(g.linePts[0][4], (std::vector<KxdispBDRYpt*>{&node, &onU}));
    EXPECT_TRUE(g.linePts[0][0].empty());
}

// Crossings along a grid line: by key, and at equal keys by where the pcurves
// run just inside their ranges; the uv of a curve parameter on an edge use.
TEST(BdryOps, CrossingsOrderedAlongALineAndUvOnAnEdgeUse)
{
    PolyBody box(kxtest::CubeCorners(2.0));
    kxtest::AddCubeFaces(box);
    Kxtolerances tol;
    // Two uses of one face whose pcurves meet at a corner.
    const KxdbFACE& face = *box.faces[0];
    std::vector<const KxdbEDGEuse*> uses;
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
    while (KxdbLOOP* l = loops.NextItem()) {
        auto it = l->EuIterator();
        while (KxdbEDGEuse* eu = it.NextItem())
            uses.push_back(eu);
    }
    ASSERT_GE(uses.size(), 2u);
    const KxdbEDGEuse* a = uses[0];
    const KxdbEDGEuse* b = uses[1];
    // b starts where a ends: at equal keys, the order is that of the points
    // just before a's end and just after b's start.
    KxbdryCROSS ca{a->PcurveEndParam(), a, 1.0}, cb{b->PcurveStartParam(), b, 1.0};
    double ea[2], eb[2];
    const double da = 0.0001 * (a->PcurveEndParam() - a->PcurveStartParam());
    const double db = 0.0001 * (b->PcurveEndParam() - b->PcurveStartParam());
    a->PcrvPoint(a->PcurveEndParam() - da, ea);
    b->PcrvPoint(b->PcurveStartParam() + db, eb);
    for (int k = 0; k < 2; ++k) {
        const KxBdryCrossLess less{1e-9, k};
        if (ea[k] != eb[k]) {
            EXPECT_EQ(less(ca, cb), ea[k] < eb[k]) << k;
            EXPECT_EQ(less(cb, ca), eb[k] < ea[k]) << k;
        }
        // Keys farther apart than the tolerance decide alone.
        KxbdryCROSS early = cb;
        early.key = 0.5;
        EXPECT_TRUE(less(early, ca));
        EXPECT_FALSE(less(ca, early));
    }
    // The (u, v) of the middle of a's curve lands on its pcurve's middle.
    KxdispBDRYpt p;
    const KxgeomBSPLcrv* crv = a->GetEdge()->Crv();
    p.param = 0.5 * (crv->RangeStart() + crv->RangeEnd());
    crv->EvalDerivs(p.param, 0, p.point, false, false);
    ASSERT_EQ(p.SetUvOnEdgeUse(*a, tol), 0);
    double expect[2];
    ASSERT_EQ(a->CrvParamToUv(p.param, tol, expect), 0);
    EXPECT_EQ(p.uv[0], expect[0]);
    EXPECT_EQ(p.uv[1], expect[1]);
    double onSrf[3], onCrv[3];
    face.GetSurface()->EvalDerivsUV(p.uv, 0, onSrf, nullptr, false);
    crv->EvalDerivs(p.param, 0, onCrv, false, false);
    EXPECT_LT(Dist(onSrf, float(onCrv[0]), float(onCrv[1]), float(onCrv[2])), 1e-5);
}

// The cell of lines L that holds x.
int CellAt(const std::vector<double>& L, double x)
{
    const int k = int(std::upper_bound(L.begin(), L.end(), x) - L.begin()) - 1;
    return std::clamp(k, 0, int(L.size()) - 2);
}

// Every crossing of the plate's loops with its grid names the cell its use
// comes from, and closes that cell (its use leaves it through the crossing)
// and no other; each interior line is crossed twice by the outline and twice
// more by the hole where it runs through it.
TEST(BdryOps, CrossingsOfAFaceNameTheCellsTheirLoopsLeave)
{
    for (const double bump : {0.0, 0.4}) {
        const HolePLATE b(bump);
        const KxfaceGRID& g = b.Grid();
        size_t clean = 0;
        for (const auto& [use, pts] : g.crossings) {
            const double s0 = use->PcurveStartParam(), s1 = use->PcurveEndParam();
            for (const KxdispBDRYpt* p : pts) {
                const bool node = (p->flags & KxdispBDRYpt::kCrossNode) != 0;
                const int32_t same = KxdispBDRYpt::kArriveSame | KxdispBDRYpt::kDepartSame;
                if ((p->flags & same) || (node && (p->flags & (same << KxdispBDRYpt::kHighShift))))
                    continue; // along a line, or at a use's end
                const double s = kxtess::UseParamOfCrv(*use, p->param);
                double before[2];
                use->PcrvPoint(s - 1e-3 * (s1 - s0), before);
                int cell[2];
                p->GridCell(cell);
                EXPECT_EQ(cell[0], CellAt(g.lines[0], before[0])) << bump << " " << p->flags;
                EXPECT_EQ(cell[1], CellAt(g.lines[1], before[1])) << bump << " " << p->flags;
                EXPECT_TRUE(p->CellCornerP(cell)) << bump << " " << p->flags;
                // The cell across the point's line (a node's fixed-v line) it enters.
                int across[2] = {cell[0], cell[1]};
                if (p->flags & (KxdispBDRYpt::kCrossV | KxdispBDRYpt::kCrossNode))
                    across[1] = cell[1] == p->gridI ? p->gridI - 1 : p->gridI;
                else
                    across[0] = cell[0] == p->gridJ ? p->gridJ - 1 : p->gridJ;
                EXPECT_FALSE(p->CellCornerP(across)) << bump << " " << p->flags;
                ++clean;
            }
        }
        EXPECT_GT(clean, 0u) << bump;
        // The registered crossings of each interior line away from the hole's sides.
        size_t counted = 0;
        for (int lists = 0; lists < 2; ++lists) {
            const std::vector<double>& L = g.lines[lists == 0 ? 0 : 1];
            for (size_t k = 1; k + 1 < L.size(); ++k) {
                const double x = L[k];
                if (std::abs(x - 1.0) < 1e-9 || std::abs(x - 3.0) < 1e-9)
                    continue;
                const size_t n = k < g.linePts[lists].size() ? g.linePts[lists][k].size() : 0;
                EXPECT_EQ(n, x > 1.0 && x < 3.0 ? 4u : 2u) << bump << " family " << lists << " line " << x;
                ++counted;
            }
        }
        EXPECT_GT(counted, 0u) << bump;
    }
}

// The triangles of the plate cover it, hole left out: the crossed cells are
// cut where the crossings say.
TEST(BdryOps, PlateTrianglesFromTheCellsTheCrossingsName)
{
    for (const double bump : {0.0, 0.4}) {
        HolePLATE b(bump);
        KxfaceTRIANG tri(*b.job, 0, b.tol);
        const MeshTRIS tris = MeshTriangles(tri);
        ASSERT_FALSE(tris.empty());
        double area = 0.0;
        for (const auto& t : tris) {
            const double* p = t[0].uv;
            const double* q = t[1].uv;
            const double* r = t[2].uv;
            const double a = 0.5 * ((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]));
            EXPECT_GE(a, -1e-12) << bump;
            area += a;
            const double mid[2] = {(p[0] + q[0] + r[0]) / 3.0, (p[1] + q[1] + r[1]) / 3.0};
            EXPECT_FALSE(mid[0] > 1.0 && mid[0] < 3.0 && mid[1] > 1.0 && mid[1] < 3.0) << bump;
        }
        EXPECT_NEAR(area, 12.0, 1e-9) << bump; // (u, v) is (x, y) on the plate
    }
}

// The cells of segments that end or start at crossings, on plates whose holes
// have their sides on grid lines, with corners in the middle of those sides
// and on the lines' nodes: the triangles cover the plate and leave the hole out.
TEST(BdryOps, PlatesWithHolesOnGridLinesFromTheCellsTheCrossingsName)
{
    struct Case {
        const char* name;
        std::vector<kxtest::P3> hole; // clockwise, inside the plate 0..4
        double area;
    } cases[] = {
        {"corners mid-side",
         {{1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {2, 3, 0}, {3, 3, 0}, {3, 2, 0}, {3, 1, 0}, {2, 1, 0}},
         12.0},
        {"notched", {{1, 1, 0}, {1, 3, 0}, {2, 3, 0}, {2, 2, 0}, {3, 2, 0}, {3, 1, 0}}, 13.0},
    };
    for (const Case& c : cases) {
        std::vector<kxtest::P3> corners{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
        std::vector<int> hole;
        for (const kxtest::P3& h : c.hole) {
            hole.push_back(int(corners.size()));
            corners.push_back(h);
        }
        PolyBody b(corners);
        b.Face({0, 1, 2, 3}, {hole}, false, 0.0);
        Kxtolerances tol;
        const std::unique_ptr<KxtessBODY> job = KxMeshFaces(*b.body, 4.0, tol);
        KxfaceTRIANG tri(*job, 0, tol);
        // Whether (u, v) lies in the hole ((u, v) is (x, y) on the plate).
        auto inHole = [&c](const double* p) {
            bool in = false;
            for (size_t i = 0, n = c.hole.size(); i < n; ++i) {
                const kxtest::P3& a = c.hole[i];
                const kxtest::P3& e = c.hole[(i + 1) % n];
                if ((a[1] > p[1]) != (e[1] > p[1]) &&
                    p[0] < a[0] + (p[1] - a[1]) / (e[1] - a[1]) * (e[0] - a[0]))
                    in = !in;
            }
            return in;
        };
        double area = 0.0;
        for (const auto& t : MeshTriangles(tri)) {
            const double* p = t[0].uv;
            const double* q = t[1].uv;
            const double* r = t[2].uv;
            const double a = 0.5 * ((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]));
            EXPECT_GE(a, -1e-12) << c.name;
            area += a;
            const double mid[2] = {(p[0] + q[0] + r[0]) / 3.0, (p[1] + q[1] + r[1]) / 3.0};
            EXPECT_FALSE(inHole(mid)) << c.name;
        }
        EXPECT_NEAR(area, c.area, 1e-9) << c.name;
    }
}

// Two bulged plates on one edge: the chain of each takes the other's crossings
// of that edge onto its own pcurve of the edge through PartnerUv, as
// SetUvOnEdgeUse maps them.
TEST(BdryOps, ChainsMapTheOtherFacesPointsOntoTheirPcurves)
{
    PolyBody b({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, -3, 0}, {4, -3, 0}});
    b.Face({0, 1, 2, 3}, {}, false, 0.4);
    b.Face({4, 5, 1, 0}, {}, false, 0.4);
    Kxtolerances tol;
    const auto job = KxMeshFaces(*b.body, 4.0, tol);
    size_t mapped = 0;
    for (size_t f = 0; f < 2; ++f) {
        const KxdbFACE& face = *job->Face(f);
        KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
        const KxdbLOOP* loop = loops.NextItem();
        ASSERT_NE(loop, nullptr);
        const KxgeomBSPLsrf& srf = *face.GetSurface();
        for (const KxchainPT& c : KxLoopBdryChain(*job, *loop, tol)) {
            const KxdispBDRYpt* p = c.bdry;
            if (!p->use || p->use->GetFace() == &face)
                continue;
            ++mapped;
            const KxdbEDGEuse* own = p->use->GetPartner();
            ASSERT_NE(own, nullptr);
            ASSERT_EQ(own->GetFace(), &face);
            // The surface point at the chain's (u, v) is the crossing's own point.
            double at[3];
            srf.EvalDerivsUV(c.uv, 0, at, nullptr, false);
            EXPECT_LT(Dist(at, float(p->point[0]), float(p->point[1]), float(p->point[2])), 1e-6) << f;
            // As mapped on a copy; the record keeps the other face's (u, v).
            KxdispBDRYpt q = *p;
            ASSERT_EQ(q.SetUvOnEdgeUse(*own, tol), 0);
            EXPECT_NEAR(q.uv[0], c.uv[0], 1e-9) << f;
            EXPECT_NEAR(q.uv[1], c.uv[1], 1e-9) << f;
            double viaPartner[2];
            ASSERT_EQ(p->PartnerUv(viaPartner, tol), 0);
            EXPECT_EQ(viaPartner[0], q.uv[0]) << f;
            EXPECT_EQ(viaPartner[1], q.uv[1]) << f;
            double onOwn[2];
            ASSERT_TRUE(p->UvOnFace(face, onOwn, tol));
            EXPECT_EQ(onOwn[0], q.uv[0]) << f;
            EXPECT_EQ(onOwn[1], q.uv[1]) << f;
            double theirs[3];
            p->use->GetFace()->GetSurface()->EvalDerivsUV(p->uv, 0, theirs, nullptr, false);
            EXPECT_LT(Dist(theirs, float(p->point[0]), float(p->point[1]), float(p->point[2])), 1e-6) << f;
            // Far enough allowed off the point, the pcurve point stays as mapped.
            KxdispBDRYpt plain = *p;
            ASSERT_EQ(plain.SetUvOnEdgeUse(*own, tol, 1e9), 0);
            double onPcurve[3];
            own->PcurveEval(kxtess::UseParamOfCrv(*own, p->param), onPcurve, 0);
            EXPECT_EQ(plain.uv[0], onPcurve[0]) << f;
            EXPECT_EQ(plain.uv[1], onPcurve[1]) << f;
            ASSERT_EQ(p->PartnerUv(viaPartner, tol, 1e9), 0);
            EXPECT_EQ(viaPartner[0], onPcurve[0]) << f;
            EXPECT_EQ(viaPartner[1], onPcurve[1]) << f;
        }
    }
    EXPECT_GT(mapped, 0u);
}

} // namespace
