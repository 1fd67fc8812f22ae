// The one analytic-face builder and seam rule of the readers: over a table of analytic kinds and
// loop situations (a seam edge, a closed edge only, a band of two circles, planes far from their
// origin or with a given box), the surface covers every point of the face's loops and, for a full
// turn, its seam runs where the loops want it.
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfPROJECT.h"
#include "import/KximportFACE.h"
#include "model/KxbdryVIEW.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{

// The surface of a face as the readers make it: the surface of the form over the loops, its seam
// placed, a band joined.
KxrPTR<KxgeomBSPLsrf> FaceSrf(const KximportANALYTIC& form, std::vector<KxrPTR<KxdbLOOP>>& loops,
                              const KxgeomBOX& givenBox, KxnameTABLE* table, Kxtolerances& tol)
{
    const std::vector<KxdbLOOP*> raw = KxLoopPtrs(loops);
    KxrPTR<KxgeomBSPLsrf> srf = KxImportAnalyticSrf(form, KxBdryOfLoops(raw), givenBox, tol);
    if (!srf)
        return {};
    KxImportPlaceSeam(*srf, KxImportSeamOfLoops(raw), tol);
    KxImportJoinBandLoops(*srf, loops, table, tol);
    return srf;
}

constexpr double kPi = 3.14159265358979323846;
using P3 = std::array<double, 3>;

enum class Loops {
    kSeamEdge,    // one loop: a seam edge at the seam angle and what it closes
    kClosedEdge,  // one loop of one closed edge whose vertex is at the seam angle
    kBand,        // two circles whose vertices lie on one line at the seam angle
    kSkewBand,    // two circles whose vertices lie at different angles
    kSameWayBand, // two circles on one line that run the same way round (no band's boundary)
    kRectangle,   // a plane's rectangle of four lines
    kSliver,      // a plane's sliver: two lines there and back between two vertices
};

struct FaceCASE {
    const char* name;
    KximportANALYTIC::Kind kind;
    Loops loops;
    double seamAngle; // where the loops want the seam, about the frame's z axis from its x axis
    P3 origin;        // the frame's origin
    bool givenBox;    // a box beyond the loops is given and must be covered too
    int loopsAfter;   // how many loops the face has after the seam rule
};

void PrintTo(const FaceCASE& c, std::ostream* os)
{
    *os << c.name;
}

P3 At(double angle, double r, double h, const P3& o)
{
    return {o[0] + r * std::cos(angle), o[1] + r * std::sin(angle), o[2] + h};
}

// The loops of the case, made in the model; the points of the given box (if any) in `extra`.
struct FaceLOOPS {
    KxdbMODEL model;
    std::vector<KxrPTR<KxdbLOOP>> loops;
    std::vector<KxrPTR<KxdbVERTEX>> vertices;

    KxdbVERTEX* Vertex(const P3& p)
    {
        vertices.emplace_back(new KxdbVERTEX(p.data(), model.NameTable()));
        return vertices.back().get();
    }
    KxrPTR<KxdbEDGE> Edge(KxdbVERTEX* a, KxdbVERTEX* b, const KxrPTR<KxgeomBSPLcrv>& c)
    {
        return KxrPTR<KxdbEDGE>(new KxdbEDGE(a, b, c.get(), model.NameTable()));
    }
    KxrPTR<KxgeomBSPLcrv> Circle(const P3& centre, const P3& start)
    {
        const double Z[3] = {0, 0, 1};
        return KxBsplCircArc(centre.data(), start.data(), Z, 2 * kPi);
    }
    KxdbLOOP* NewLoop()
    {
        loops.emplace_back(new KxdbLOOP(model.NameTable()));
        return loops.back().get();
    }
    void Use(const KxrPTR<KxdbEDGE>& e, KxdbLOOP* loop, bool along)
    {
        new KxdbEDGEuse(e.get(), loop, e->RepEu(), along, model.NameTable());
    }
};

// The round surfaces: radius 1 (the cone's circle at the frame's xy plane, half angle 30
// degrees, apex below); the face from height 0 to 2 (cylinder), from the apex to height 0
// (cone), pole to pole (sphere).
void MakeLoops(const FaceCASE& c, FaceLOOPS& f)
{
    const P3& o = c.origin;
    const double t = c.seamAngle;
    const double apexZ = -1.0 / std::tan(kPi / 6);
    switch (c.loops) {
    case Loops::kSeamEdge: {
        KxdbLOOP* loop = f.NewLoop();
        if (c.kind == KximportANALYTIC::kSphere) {
            // The meridian at the seam angle from the south pole to the north, there and back.
            KxdbVERTEX* s = f.Vertex({o[0], o[1], o[2] - 1});
            KxdbVERTEX* n = f.Vertex({o[0], o[1], o[2] + 1});
            const double A[3] = {std::sin(t), -std::cos(t), 0};
            auto meridian = KxBsplCircArc(o.data(), s->Point(), A, kPi);
            const auto e = f.Edge(s, n, meridian);
            f.Use(e, loop, true);
            f.Use(e, loop, false);
            return;
        }
        KxdbVERTEX* a = f.Vertex(At(t, 1, 0, o));
        const auto bottom = f.Edge(a, a, f.Circle(At(0, 0, 0, o), At(t, 1, 0, o)));
        if (c.kind == KximportANALYTIC::kCone) {
            // The seam edge runs from the apex: the loop's first use starts on the axis.
            KxdbVERTEX* apex = f.Vertex(At(0, 0, apexZ, o));
            const auto seam = f.Edge(apex, a, KxBsplLineSeg(apex->Point(), a->Point(), 1, 3));
            f.Use(seam, loop, true);
            f.Use(bottom, loop, true);
            f.Use(seam, loop, false);
            return;
        }
        KxdbVERTEX* b = f.Vertex(At(t, 1, 2, o));
        const auto seam = f.Edge(a, b, KxBsplLineSeg(a->Point(), b->Point(), 1, 3));
        f.Use(bottom, loop, false);
        f.Use(seam, loop, true);
        f.Use(f.Edge(b, b, f.Circle(At(0, 0, 2, o), At(t, 1, 2, o))), loop, true);
        f.Use(seam, loop, false);
        return;
    }
    case Loops::kClosedEdge: {
        KxdbVERTEX* a = f.Vertex(At(t, 1, 0, o));
        f.Use(f.Edge(a, a, f.Circle(At(0, 0, 0, o), At(t, 1, 0, o))), f.NewLoop(), true);
        return;
    }
    case Loops::kBand:
    case Loops::kSkewBand:
    case Loops::kSameWayBand: {
        const double t2 = c.loops == Loops::kSkewBand ? t + 1.0 : t;
        KxdbVERTEX* a = f.Vertex(At(t, 1, 0, o));
        KxdbVERTEX* b = f.Vertex(At(t2, 1, 2, o));
        f.Use(f.Edge(a, a, f.Circle(At(0, 0, 0, o), At(t, 1, 0, o))), f.NewLoop(),
              c.loops == Loops::kSameWayBand);
        f.Use(f.Edge(b, b, f.Circle(At(0, 0, 2, o), At(t2, 1, 2, o))), f.NewLoop(), true);
        return;
    }
    case Loops::kRectangle: {
        KxdbLOOP* loop = f.NewLoop();
        const P3 p[4] = {
            At(0, 0, 0, o), {o[0] + 3, o[1], o[2]}, {o[0] + 3, o[1] + 2, o[2]}, {o[0], o[1] + 2, o[2]}};
        KxdbVERTEX* v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = f.Vertex(p[k]);
        for (int k = 0; k < 4; ++k)
            f.Use(f.Edge(v[k], v[(k + 1) % 4], KxBsplLineSeg(v[k]->Point(), v[(k + 1) % 4]->Point(), 1, 3)),
                  loop, true);
        return;
    }
    case Loops::kSliver: {
        KxdbLOOP* loop = f.NewLoop();
        KxdbVERTEX* a = f.Vertex(o);
        KxdbVERTEX* b = f.Vertex({o[0] + 3, o[1], o[2]});
        f.Use(f.Edge(a, b, KxBsplLineSeg(a->Point(), b->Point(), 1, 3)), loop, true);
        f.Use(f.Edge(b, a, KxBsplLineSeg(b->Point(), a->Point(), 1, 3)), loop, true);
        return;
    }
    }
}

// The point lies on the surface (within the tolerance of its size).
bool OnSurfaceP(const KxgeomBSPLsrf& srf, const double* p, Kxtolerances& tol, double* uv)
{
    double q[3], dist = DBL_MAX;
    return KxProjectPtToSrf(srf, p, uv, q, dist, tol) == 0 && dist < 1e-6;
}

// The point lies on the seam of the surface's full turn: at either end of the parameter that runs
// over 2 pi.
bool OnSeamP(const KxgeomBSPLsrf& srf, const double* p, Kxtolerances& tol)
{
    double uv[2];
    if (!OnSurfaceP(srf, p, tol, uv))
        return false;
    for (int k = 0; k < 2; ++k)
        if (std::fabs(srf.RangeEnd(k) - srf.RangeStart(k) - 2 * kPi) < 1e-9 &&
            (uv[k] - srf.RangeStart(k) < 1e-6 || srf.RangeEnd(k) - uv[k] < 1e-6))
            return true;
    return false;
}

class AnalyticFace : public ::testing::TestWithParam<FaceCASE>
{
};

TEST_P(AnalyticFace, CoversItsLoopsAndPutsTheSeamWhereTheyWantIt)
{
    const FaceCASE& c = GetParam();
    Kxtolerances tol;
    FaceLOOPS f;
    MakeLoops(c, f);
    KximportANALYTIC form;
    form.kind = c.kind;
    form.radius = 1.0;
    form.halfAngle = kPi / 6;
    const double O[3] = {c.origin[0], c.origin[1], c.origin[2]}, Z[3] = {0, 0, 1};
    ASSERT_EQ(KxFrameFromOriginZ(form.frame, O, Z), 0);
    // The frame's x axis (where the parameters start round the axis) away from the seam angle.
    const double X[3] = {1, 0, 0};
    KxFrameFromAxes(form.frame, O, Z, X);
    KxgeomBOX given(3);
    const P3 far = {O[0] + 5, O[1] - 1, O[2]};
    if (c.givenBox)
        given.AddPt(far.data());
    KxrPTR<KxgeomBSPLsrf> srf = FaceSrf(form, f.loops, given, f.model.NameTable(), tol);
    ASSERT_TRUE(srf) << c.name;
    EXPECT_EQ(static_cast<int>(f.loops.size()), c.loopsAfter) << c.name;

    // Every point of every edge of the loops lies on the surface: none is cut off.
    const std::vector<KxdbLOOP*> raw = KxLoopPtrs(f.loops);
    const KxbdryLOOPS bdry = KxBdryOfLoops(raw);
    KxLoopsEdgeSampler s(16, bdry);
    double p[3], uv[2];
    int samples = 0;
    while (s.Next(p)) {
        ++samples;
        EXPECT_TRUE(OnSurfaceP(*srf, p, tol, uv)) << c.name << ": " << p[0] << " " << p[1] << " " << p[2];
    }
    EXPECT_GT(samples, 0);
    if (c.givenBox) {
        EXPECT_TRUE(OnSurfaceP(*srf, far.data(), tol, uv)) << c.name << ": the given box is not covered";
    }

    if (c.kind == KximportANALYTIC::kPlane)
        return;
    // The seam runs through the loops' seam line: checked at its middle height on the surface (at
    // the vertex of a lone closed edge).
    const double midZ = c.loops == Loops::kClosedEdge           ? 0.0
                        : c.kind == KximportANALYTIC::kCylinder ? 1.0
                        : c.kind == KximportANALYTIC::kCone     ? -0.5
                                                                : 0.0;
    const double r = c.kind == KximportANALYTIC::kCone ? 1.0 + midZ * std::tan(kPi / 6) : 1.0;
    const P3 q = At(c.seamAngle, r, midZ, c.origin);
    EXPECT_TRUE(OnSeamP(*srf, q.data(), tol)) << c.name << ": the seam is elsewhere";
    // A joined band has its seam edge where the surface's seam runs.
    if (c.loops == Loops::kBand) {
        int seamUses = 0;
        KxpLiter<KxdbEDGEuse*, KxeuRING> it(f.loops.front()->Ring());
        while (KxdbEDGEuse* eu = it.NextItem())
            seamUses += eu->GetPartner() && eu->GetPartner()->GetLoop() == f.loops.front().get();
        EXPECT_EQ(seamUses, 2) << c.name;
    }
}

// The seam angle 2 keeps every seam away from where the frame alone would put it (angle 0).
INSTANTIATE_TEST_SUITE_P(
    Table, AnalyticFace,
    ::testing::Values(
        FaceCASE{"CylinderSeamEdge", KximportANALYTIC::kCylinder, Loops::kSeamEdge, 2.0, {0, 0, 0}, false, 1},
        FaceCASE{"CylinderFarSeamEdge",
                 KximportANALYTIC::kCylinder,
                 Loops::kSeamEdge,
                 -2.5,
                 {1e5, -3e4, 200},
                 false,
                 1},
        // The seam edge starts at the apex, on the axis: only its middle tells the angle.
        FaceCASE{"ConeSeamEdgeFromApex", KximportANALYTIC::kCone, Loops::kSeamEdge, 2.0, {0, 0, 0}, false, 1},
        // Both ends of a pole-to-pole seam edge lie on the axis.
        FaceCASE{"SphereSeamEdgePoleToPole",
                 KximportANALYTIC::kSphere,
                 Loops::kSeamEdge,
                 2.0,
                 {0, 0, 0},
                 false,
                 1},
        FaceCASE{"CylinderClosedEdgeOnly",
                 KximportANALYTIC::kCylinder,
                 Loops::kClosedEdge,
                 2.0,
                 {0, 0, 0},
                 false,
                 1},
        FaceCASE{
            "ConeCapClosedEdgeOnly", KximportANALYTIC::kCone, Loops::kClosedEdge, 2.0, {0, 0, 0}, false, 1},
        FaceCASE{
            "CylinderBandOfTwoCircles", KximportANALYTIC::kCylinder, Loops::kBand, 2.0, {0, 0, 0}, false, 1},
        FaceCASE{"CylinderSkewBandStaysTwoLoops",
                 KximportANALYTIC::kCylinder,
                 Loops::kSkewBand,
                 2.0,
                 {0, 0, 0},
                 false,
                 2},
        FaceCASE{"CylinderCirclesRunningOneWayStayTwoLoops",
                 KximportANALYTIC::kCylinder,
                 Loops::kSameWayBand,
                 2.0,
                 {0, 0, 0},
                 false,
                 2},
        FaceCASE{"PlaneOverItsLoops", KximportANALYTIC::kPlane, Loops::kRectangle, 0.0, {0, 0, 0}, false, 1},
        FaceCASE{"PlaneFarFromItsOrigin",
                 KximportANALYTIC::kPlane,
                 Loops::kRectangle,
                 0.0,
                 {2e6, -1e6, 5e5},
                 false,
                 1},
        FaceCASE{
            "PlaneOverTheGivenBoxToo", KximportANALYTIC::kPlane, Loops::kRectangle, 0.0, {0, 0, 0}, true, 1},
        // The loops' box is a segment of a line: the rectangle still gets a width.
        FaceCASE{"PlaneOverASliverOfTwoEdges",
                 KximportANALYTIC::kPlane,
                 Loops::kSliver,
                 0.0,
                 {4, 5, 6},
                 false,
                 1}),
    [](const ::testing::TestParamInfo<FaceCASE>& i) { return std::string(i.param.name); });

// The seam point of the loops: the middle of a seam edge rather than its ends, which may lie on
// the axis; a closed edge's vertex only when there is no seam edge.
// A band of a surface of revolution (a bulging profile turned about z) between two circles whose
// vertices lie on one meridian: joined into one loop across a seam edge that follows the profile
// between them, so that it lies on the surface.
TEST(ImportJoinBandLoops, RevolutionBandIsJoinedAlongItsProfile)
{
    Kxtolerances& tol = KxGetTolerances();
    const double pts[] = {1, 0, 0, 1.5, 0, 1, 1, 0, 2};
    KxrPTR<KxgeomBSPLcrv> profile(new KxgeomBSPLcrv(2, 2, true, false, {}, KxgeomBSPLcrv::FORM_GENERAL));
    std::copy(pts, pts + 9, profile->Ctlpts());
    const double knots[] = {0, 0, 0, 1, 1, 1};
    std::copy(knots, knots + 6, KxgeomBSPLcrv::KnotEDIT(*profile).Values().data());
    const double A[3] = {0, 0, 0}, B[3] = {0, 0, 1};
    KxrPTR<KxgeomBSPLsrf> srf = KxRevolveCrvToBsplSrf(*profile, A, B, 0.0, 2 * kPi, false);
    ASSERT_TRUE(srf);
    KxframeREC axis{};
    axis.xAxis[0] = axis.yAxis[1] = axis.zAxis[2] = 1.0;
    profile->SetRevolvedSrfType(nullptr, axis, 0, *srf, tol);
    ASSERT_TRUE(srf->analy);
    ASSERT_EQ(srf->analy->kind, KxanalySRF::KIND_REVOLVE);
    for (const bool sameWay : {false, true}) {
        FaceLOOPS f;
        const double t = 2.0;
        KxdbVERTEX* a = f.Vertex(At(t, 1, 0, {0, 0, 0}));
        KxdbVERTEX* b = f.Vertex(At(t, 1, 2, {0, 0, 0}));
        f.Use(f.Edge(a, a, f.Circle({0, 0, 0}, At(t, 1, 0, {0, 0, 0}))), f.NewLoop(), sameWay);
        f.Use(f.Edge(b, b, f.Circle({0, 0, 2}, At(t, 1, 2, {0, 0, 0}))), f.NewLoop(), true);
        KxgeomBSPLsrf s(*srf);
        EXPECT_TRUE(KxImportPlaceSeam(s, KxImportSeamOfLoops(KxLoopPtrs(f.loops)), tol));
        // Circles that run the same way round bound no band.
        EXPECT_EQ(KxImportJoinBandLoops(s, f.loops, f.model.NameTable(), tol), !sameWay);
        ASSERT_EQ(f.loops.size(), sameWay ? 2u : 1u);
        if (sameWay)
            continue;
        int seamUses = 0;
        KxpLiter<KxdbEDGEuse*, KxeuRING> it(f.loops.front()->Ring());
        while (KxdbEDGEuse* eu = it.NextItem()) {
            if (!eu->GetPartner() || eu->GetPartner()->GetLoop() != f.loops.front().get())
                continue;
            ++seamUses;
            // The seam edge's middle lies on the surface, out at the profile's bulge.
            const KxgeomBSPLcrv* c = eu->GetEdge()->Crv();
            double m[3], uv[2], q[3], dist = DBL_MAX;
            c->EvalDerivs(0.5 * (c->RangeStart() + c->RangeEnd()), 0, m, false, false);
            ASSERT_EQ(KxProjectPtToSrf(s, m, uv, q, dist, tol), 0);
            EXPECT_LT(dist, 1e-9);
            EXPECT_NEAR(std::hypot(m[0], m[1]), 1.25, 1e-9);
        }
        EXPECT_EQ(seamUses, 2);
    }
}

// The one seam rule of every reader (KxImportPlaceFaceSeam), over what the reader knows of the
// surface. A hole in the side of a ball, bounded by one circle whose vertex lies on the meridian
// the seam would be turned to: the seam goes into the gap the loops leave (through the vertex it
// would run along the rim and cross it), whether the reader knows the sphere or only the axis of
// a surface of revolution. A band of two circles round a cylinder's axis turns the seam onto their
// vertices; a surface the reader knows nothing of is turned onto the point found.
struct SeamRuleCASE {
    const char* name;
    KximportANALYTIC::Kind kind;
    bool hole;       // a hole in the side (else a band of two circles round the axis)
    int known;       // 0: the analytic form; 1: the axis of a surface of revolution; 2: nothing
    bool throughVtx; // the seam runs through the vertex afterwards
};

void PrintTo(const SeamRuleCASE& c, std::ostream* os)
{
    *os << c.name;
}

class FaceSeamRule : public ::testing::TestWithParam<SeamRuleCASE>
{
};

TEST_P(FaceSeamRule, SeamThroughTheVertexOnlyWhereWanted)
{
    const SeamRuleCASE& c = GetParam();
    Kxtolerances tol;
    FaceLOOPS f;
    const double t = 1.0; // the vertex's angle round the axis
    P3 vertex;
    if (c.hole) {
        // A circle of angular radius 0.3 round the equator point at angle t + 0.3: its vertex at
        // angle t on the equator, the hole reaching to t + 0.6.
        const double lon = t + 0.3, r = 0.3;
        const P3 d = {std::cos(lon), std::sin(lon), 0}, e = {-std::sin(lon), std::cos(lon), 0};
        const P3 centre = {std::cos(r) * d[0], std::cos(r) * d[1], 0};
        vertex = {centre[0] - std::sin(r) * e[0], centre[1] - std::sin(r) * e[1], 0};
        KxdbVERTEX* v = f.Vertex(vertex);
        auto rim = KxBsplCircArc(centre.data(), vertex.data(), d.data(), 2 * kPi);
        f.Use(f.Edge(v, v, rim), f.NewLoop(), false);
    } else {
        MakeLoops(FaceCASE{"", c.kind, Loops::kBand, t, {0, 0, 0}, false, 1}, f);
        vertex = At(t, 1, 0, {0, 0, 0});
    }
    KximportANALYTIC form;
    form.kind = c.kind;
    form.radius = 1.0;
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, X[3] = {1, 0, 0};
    KxFrameFromAxes(form.frame, O, Z, X);
    const std::vector<KxdbLOOP*> raw = KxLoopPtrs(f.loops);
    const KxbdryLOOPS bdry = KxBdryOfLoops(raw);
    KxgeomBOX box(3);
    KxLoopsCrvBox(raw, box);
    KxrPTR<KxgeomBSPLsrf> srf = KxImportAnalyticSrf(form, bdry, box, tol);
    ASSERT_TRUE(srf) << c.name;
    KximportSEAMsurface known;
    if (c.known == 0)
        known.form = &form;
    else if (c.known == 1)
        known.revolutionAxis = &form.frame;
    KxImportPlaceFaceSeam(*srf, KxImportSeamOfLoops(raw), bdry, known, tol);
    EXPECT_EQ(OnSeamP(*srf, vertex.data(), tol), c.throughVtx) << c.name;
    if (!c.throughVtx) {
        // No point of the rim lies on the seam: the seam meets the face nowhere.
        KxLoopsEdgeSampler sampler(32, bdry);
        double p[3];
        while (sampler.Next(p))
            EXPECT_FALSE(OnSeamP(*srf, p, tol)) << c.name << ": " << p[0] << " " << p[1] << " " << p[2];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FaceSeamRule,
    ::testing::Values(SeamRuleCASE{"HoleInASphere", KximportANALYTIC::kSphere, true, 0, false},
                      SeamRuleCASE{"HoleInARevolution", KximportANALYTIC::kSphere, true, 1, false},
                      SeamRuleCASE{"HoleInAFreeFormSurface", KximportANALYTIC::kSphere, true, 2, true},
                      SeamRuleCASE{"CylinderBand", KximportANALYTIC::kCylinder, false, 0, true},
                      SeamRuleCASE{"RevolutionBand", KximportANALYTIC::kCylinder, false, 1, true}),
    [](const ::testing::TestParamInfo<SeamRuleCASE>& i) { return std::string(i.param.name); });

TEST(ImportSeamOfLoops, SeamEdgeMiddleBeforeClosedEdgeVertex)
{
    FaceLOOPS f;
    const FaceCASE c{"", KximportANALYTIC::kCone, Loops::kSeamEdge, 2.0, {0, 0, 0}, false, 1};
    MakeLoops(c, f);
    std::vector<KxdbLOOP*> raw{f.loops.front().get()};
    const KximportSEAM seam = KxImportSeamOfLoops(raw);
    ASSERT_TRUE(seam.found);
    EXPECT_TRUE(seam.seamEdge);
    const double apexZ = -1.0 / std::tan(kPi / 6);
    EXPECT_NEAR(seam.point[2], 0.5 * apexZ, 1e-9);
    EXPECT_NEAR(std::atan2(seam.point[1], seam.point[0]), 2.0, 1e-9);

    FaceLOOPS g;
    MakeLoops(FaceCASE{"", KximportANALYTIC::kCylinder, Loops::kSkewBand, 2.0, {0, 0, 0}, false, 2}, g);
    raw = {g.loops[0].get(), g.loops[1].get()};
    const KximportSEAM closed = KxImportSeamOfLoops(raw);
    ASSERT_TRUE(closed.found);
    EXPECT_FALSE(closed.seamEdge);
    EXPECT_NEAR(std::atan2(closed.point[1], closed.point[0]), 2.0, 1e-9);
    EXPECT_NEAR(closed.point[2], 0.0, 1e-12);

    // A seam edge of another face's loop is no seam of this face.
    raw = {g.loops[1].get()};
    EXPECT_FALSE(KxImportSeamOfLoops(raw).seamEdge);
    EXPECT_FALSE(KxImportSeamOfLoops({}).found);
}

// Without loops a plane, cylinder or cone covers the box it is given; with neither it is none.
TEST(ImportAnalyticSrf, WithoutLoopsTheGivenBoxIsCovered)
{
    Kxtolerances tol;
    for (const auto kind : {KximportANALYTIC::kPlane, KximportANALYTIC::kCylinder, KximportANALYTIC::kCone}) {
        KximportANALYTIC form;
        form.kind = kind;
        form.radius = 1.0;
        form.halfAngle = kPi / 6;
        const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
        ASSERT_EQ(KxFrameFromOriginZ(form.frame, O, Z), 0);
        EXPECT_FALSE(KxImportAnalyticSrf(form, KxbdryLOOPS{}, KxgeomBOX(3), tol)) << kind;
        KxgeomBOX box(3);
        const P3 a = kind == KximportANALYTIC::kPlane ? P3{-4, 1, 0} : At(0.5, 1, 0.2, {0, 0, 0});
        const P3 b = kind == KximportANALYTIC::kPlane ? P3{3, 7, 0} : At(0.5, 1, 0.8, {0, 0, 0});
        box.AddPt(a.data());
        box.AddPt(b.data());
        KxrPTR<KxgeomBSPLsrf> srf = KxImportAnalyticSrf(form, KxbdryLOOPS{}, box, tol);
        ASSERT_TRUE(srf) << kind;
        double uv[2];
        if (kind != KximportANALYTIC::kCone) {
            EXPECT_TRUE(OnSurfaceP(*srf, a.data(), tol, uv)) << kind;
            EXPECT_TRUE(OnSurfaceP(*srf, b.data(), tol, uv)) << kind;
        }
    }
}

// A cone at or beyond a right angle is no cone.
TEST(ImportAnalyticSrf, RefusesAFlatCone)
{
    Kxtolerances tol;
    FaceLOOPS f;
    MakeLoops(FaceCASE{"", KximportANALYTIC::kCone, Loops::kClosedEdge, 2.0, {0, 0, 0}, false, 1}, f);
    KximportANALYTIC form;
    form.kind = KximportANALYTIC::kCone;
    form.radius = 1.0;
    form.halfAngle = kPi / 2;
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    ASSERT_EQ(KxFrameFromOriginZ(form.frame, O, Z), 0);
    EXPECT_FALSE(FaceSrf(form, f.loops, KxgeomBOX(3), f.model.NameTable(), tol));
}

} // namespace
