// Boundary point operations and the tagged plane cut of face-mesh triangles.
#include "tessellation/KxbdryOPS.h"

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxplaneSECT.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "tessellation/KxfaceTRIANG.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using kxtest::ConeBody;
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

} // namespace
