// The XT geometry given by construction: SP-curves (curves in a surface's parameter space) and the
// trimmed curves made of them, mapped onto their surfaces as model curves.
#include <gtest/gtest.h>

#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "translators/xt/KxxtCURVE.h"
#include "translators/xt/KxxtENTITY.h"
#include "translators/xt/KxxtSURFACE.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace
{

constexpr double kPi = std::numbers::pi;

// An SP-curve node on surface s with its B-curve and data nodes: 2D control values (u, v), the
// knots and their multiplicities.
struct SPNODES {
    KxxtBvertices vertices;
    KxxtKNOTmult mults;
    KxxtKNOTset knots;
    KxxtNURBScrv nurbs;
    KxxtBcrv bcurve;
    KxxtSPcrv sp;

    SPNODES(KxxtSURFACE* s, int degree, std::vector<double> uv, std::vector<int32_t> m, std::vector<double> k,
            int sense, int vertexDim = 2)
    {
        vertices.values = std::move(uv);
        mults.values = std::move(m);
        knots.values = std::move(k);
        nurbs.degree = degree;
        nurbs.vertexDim = vertexDim;
        nurbs.nVertices = static_cast<int>(vertices.values.size()) / vertexDim;
        nurbs.nKnots = static_cast<int>(knots.values.size());
        nurbs.vertices.node = &vertices;
        nurbs.knotMult.node = &mults;
        nurbs.knots.node = &knots;
        bcurve.nurbs.node = &nurbs;
        sp.surface.node = s;
        sp.bCurve.node = &bcurve;
        sp.sense = sense;
    }
};

double Dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The distance from p to the image of the SP-curve over [t0, t1] (the node's own evaluation): the
// nearest of 400 samples, then a golden-section search about it.
double DistToImage(const KxxtCURVE& c, double t0, double t1, const double* p)
{
    const auto at = [&](double t) {
        double out[6];
        return KxXtCurveEvalPtTan(c, t, out) ? Dist(out, p) : DBL_MAX;
    };
    constexpr int n = 400;
    int best = 0;
    double bestDist = DBL_MAX;
    for (int i = 0; i <= n; ++i)
        if (const double d = at(t0 + (t1 - t0) * i / n); d < bestDist) {
            bestDist = d;
            best = i;
        }
    const double h = (t1 - t0) / n;
    double a = t0 + (t1 - t0) * best / n - h, b = a + 2 * h;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 80; ++i) {
        const double x = b - g * (b - a), y = a + g * (b - a);
        if (at(x) < at(y))
            b = y;
        else
            a = x;
    }
    return std::min(bestDist, at(0.5 * (a + b)));
}

void SetFrame(KxxtVEC& o, KxxtVEC& axis, KxxtVEC& x, KxxtVEC origin)
{
    o = origin;
    axis = {0, 0, 1};
    x = {1, 0, 0};
}

} // namespace

// The model curve of an SP-curve lies on the image of its parameter curve (within 1e-5 of these
// unit-sized surfaces), runs from the image of the parameter curve's start (its end for sense
// "-"), and passes a corner of the parameter curve as a corner.
TEST(KxxtPROC, SpCurvesMapOntoTheirSurfaceCurves)
{
    KxxtPLANE plane;
    SetFrame(plane.pvec, plane.normal, plane.xAxis, {0, 0, 1});
    KxxtCYLINDER cylinder;
    SetFrame(cylinder.pvec, cylinder.axis, cylinder.xAxis, {0, 0, 0});
    cylinder.radius = 1.0;
    KxxtSPHERE sphere;
    SetFrame(sphere.centre, sphere.axis, sphere.xAxis, {1, 2, 3});
    sphere.radius = 2.0;
    struct CASE {
        const char* name;
        KxxtSURFACE* surface;
        int degree;
        std::vector<double> uv;
        std::vector<int32_t> mults;
        std::vector<double> knots;
        int sense;
    };
    const CASE cases[] = {
        {"plane: quadratic", &plane, 2, {0, 0, 1, 2, 2, 0}, {3, 3}, {0, 1}, 0},
        {"cylinder: circle v = 0.3", &cylinder, 1, {0, 0.3, 2 * kPi, 0.3}, {2, 2}, {0, 2 * kPi}, 0},
        {"cylinder: circle, sense -", &cylinder, 1, {0, 0.3, 2 * kPi, 0.3}, {2, 2}, {0, 2 * kPi}, 1},
        {"cylinder: helix", &cylinder, 1, {0, 0, kPi, 2}, {2, 2}, {0, 1}, 0},
        {"cylinder: corner", &cylinder, 1, {0, 0, 1, 1, 2, 0}, {2, 1, 2}, {0, 1, 2}, 0},
        {"sphere: quadratic", &sphere, 2, {0, 0, 1, 0.5, 2, -0.3}, {3, 3}, {0, 1}, 0},
    };
    for (const CASE& c : cases) {
        SPNODES n(c.surface, c.degree, c.uv, c.mults, c.knots, c.sense);
        ASSERT_TRUE(KxXtCurveConvertibleP(n.sp)) << c.name;
        KxrPTR<KxgeomBSPLcrv> crv = KxXtCurveToDbPts(n.sp, nullptr, nullptr, false);
        ASSERT_TRUE(crv) << c.name;
        const double t0 = c.knots.front(), t1 = c.knots.back();
        double first[6], last[6], s[3], e[3];
        ASSERT_TRUE(KxXtCurveEvalPtTan(n.sp, c.sense ? t1 : t0, first)) << c.name;
        ASSERT_TRUE(KxXtCurveEvalPtTan(n.sp, c.sense ? t0 : t1, last)) << c.name;
        crv->StartPt(s);
        crv->EndPt(e);
        EXPECT_LT(Dist(s, first), 1e-9) << c.name;
        EXPECT_LT(Dist(e, last), 1e-9) << c.name;
        double worst = 0.0;
        for (int i = 0; i <= 64; ++i) {
            const double t = crv->RangeStart() + (crv->RangeEnd() - crv->RangeStart()) * i / 64;
            double p[6];
            ASSERT_EQ(crv->EvalDerivs(t, 0, p, false, false), 0) << c.name;
            worst = std::max(worst, DistToImage(n.sp, t0, t1, p));
        }
        EXPECT_LT(worst, 1e-5) << c.name;
        if (std::string(c.name) == "cylinder: corner") {
            // The corner of the parameter curve at t = 1 is a corner of the model curve.
            double corner[6], d[6], q[6];
            ASSERT_TRUE(KxXtCurveEvalPtTan(n.sp, 1.0, corner));
            ASSERT_EQ(crv->EvalDerivs(1.0, 1, d, true, false), 0);
            ASSERT_EQ(crv->EvalDerivs(1.0, 1, q, false, false), 0);
            EXPECT_LT(Dist(d, corner), 1e-9);
            EXPECT_LT(KxDotProduct(d + 3, q + 3, 3) / (KxVecLength(d + 3, 3) * KxVecLength(q + 3, 3)), 0.99);
        }
    }
}

// A trimmed curve of an SP-curve takes the part between its parameters; a range of an SP-curve
// keeps the parameter curve's parameters.
TEST(KxxtPROC, TrimmedSpCurvesTakeTheirParameterRange)
{
    KxxtCYLINDER cylinder;
    SetFrame(cylinder.pvec, cylinder.axis, cylinder.xAxis, {0, 0, 0});
    cylinder.radius = 2.0;
    SPNODES n(&cylinder, 1, {0, 0.5, 2 * kPi, 0.5}, {2, 2}, {0, 2 * kPi}, 0);
    KxxtTRIMcrv trimmed;
    trimmed.basisCurve.node = &n.sp;
    trimmed.parm1 = kPi / 2;
    trimmed.parm2 = kPi;
    ASSERT_TRUE(KxXtCurveConvertibleP(trimmed));
    KxrPTR<KxgeomBSPLcrv> crv = KxXtCurveToDbPts(trimmed, nullptr, nullptr, false);
    ASSERT_TRUE(crv);
    double s[3], e[3];
    crv->StartPt(s);
    crv->EndPt(e);
    const double quarter[3] = {0, 2, 0.5}, half[3] = {-2, 0, 0.5};
    EXPECT_LT(Dist(s, quarter), 1e-7);
    EXPECT_LT(Dist(e, half), 1e-7);
    EXPECT_NEAR(crv->RangeStart(), kPi / 2, 1e-9);
    EXPECT_NEAR(crv->RangeEnd(), kPi, 1e-9);
}

// What cannot be mapped gives no curve, and leaves nothing behind for the next SP-curve: a
// B-curve of 3D vertices, a surface missing, and an SP-curve on a swept surface whose section is
// that SP-curve (a cycle in the node graph).
TEST(KxxtPROC, SpCurvesThatCannotBeMappedGiveNoCurve)
{
    KxxtCYLINDER cylinder;
    SetFrame(cylinder.pvec, cylinder.axis, cylinder.xAxis, {0, 0, 0});
    cylinder.radius = 1.0;
    SPNODES spatial(&cylinder, 1, {0, 0, 0, 1, 1, 0}, {2, 2}, {0, 1}, 0, 3);
    SPNODES orphan(nullptr, 1, {0, 0, 1, 1}, {2, 2}, {0, 1}, 0);
    KxxtSWEPT swept;
    swept.sweep = {0, 0, 1};
    SPNODES cycle(&swept, 1, {0, 0, 1, 1}, {2, 2}, {0, 1}, 0);
    swept.section.node = &cycle.sp;
    for (const KxxtSPcrv* sp : {&spatial.sp, &orphan.sp, &cycle.sp}) {
        EXPECT_FALSE(KxXtCurveConvertibleP(*sp));
        EXPECT_FALSE(KxXtCurveToDbPts(*sp, nullptr, nullptr, false));
        double out[6];
        EXPECT_FALSE(KxXtCurveEvalPtTan(*sp, 0.5, out));
    }
    SPNODES sound(&cylinder, 1, {0, 0, 1, 1}, {2, 2}, {0, 1}, 0);
    EXPECT_TRUE(KxXtCurveConvertibleP(sound.sp));
    EXPECT_TRUE(KxXtCurveToDbPts(sound.sp, nullptr, nullptr, false));
}

namespace
{

// The B-surface (u, v, u^2) over [0, 1] x [0, 1] (quadratic in u, linear in v) and its data nodes.
struct BSURFNODES {
    KxxtBvertices vertices;
    KxxtKNOTmult uMults, vMults;
    KxxtKNOTset uKnots, vKnots;
    KxxtNURBSsrf nurbs;
    KxxtBsurf bsurf;

    BSURFNODES()
    {
        // The file's order: v varying fastest.
        const double x[3] = {0, 0.5, 1}, z[3] = {0, 0, 1};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j)
                vertices.values.insert(vertices.values.end(), {x[i], double(j), z[i]});
        uMults.values = {3, 3};
        vMults.values = {2, 2};
        uKnots.values = {0, 1};
        vKnots.values = {0, 1};
        nurbs.uDegree = 2;
        nurbs.vDegree = 1;
        nurbs.nUVertices = 3;
        nurbs.nVVertices = 2;
        nurbs.nUKnots = 2;
        nurbs.nVKnots = 2;
        nurbs.vertexDim = 3;
        nurbs.vertices.node = &vertices;
        nurbs.uKnotMult.node = &uMults;
        nurbs.vKnotMult.node = &vMults;
        nurbs.uKnots.node = &uKnots;
        nurbs.vKnots.node = &vKnots;
        bsurf.nurbs.node = &nurbs;
    }
};

} // namespace

// Projection onto a B-surface near and beyond its sides: beyond a side the surface runs on along
// its tangent plane there (for (u, v, u^2) past u = 1: (1, v, 1) + (u - 1)(1, 0, 2)), and the foot,
// its parameters, the unit normal Su x Sv and the signed distance are those of the continuation;
// an offset moves the foot along the normal.
TEST(KxxtPROC, ProjectionOntoBsurfacesNearAndBeyondTheirSides)
{
    BSURFNODES b;
    KxxtOFFSET offset;
    offset.surface.node = &b.bsurf;
    offset.offset = 0.05;
    // The continued surface's point and unit normal at (u, v).
    const auto at = [](double u, double v, double* p, double* n) {
        const double uc = std::min(u, 1.0), slope = 2 * std::max(uc, 0.0);
        p[0] = u;
        p[1] = v;
        p[2] = u <= 1 ? std::max(u, 0.0) * u : 1 + (u - 1) * 2;
        const double len = std::sqrt(slope * slope + 1);
        n[0] = -slope / len;
        n[1] = 0;
        n[2] = 1 / len;
    };
    struct CASE {
        const char* name;
        const KxxtSURFACE* surface;
        double u, v, height;
        double expectedDist;
    };
    const CASE cases[] = {
        {"inside", &b.bsurf, 0.5, 0.5, 0.1, 0.1},
        {"near the u end", &b.bsurf, 0.97, 0.5, 0.02, 0.02},
        {"on the v start side", &b.bsurf, 0.3, 0.0, -0.1, -0.1},
        {"beyond the u end", &b.bsurf, 1.5, 0.5, 0.2, 0.2},
        {"beyond the v start", &b.bsurf, 0.5, -0.4, 0.1, 0.1},
        {"beyond a corner", &b.bsurf, 1.3, 1.2, 0.1, 0.1},
        {"far beyond the u end", &b.bsurf, 8.0, 0.5, 0.5, 0.5},
        {"offset, beyond the u end", &offset, 1.5, 0.5, 0.2, 0.15},
    };
    for (const CASE& c : cases) {
        double e[3], n[3], p[3];
        at(c.u, c.v, e, n);
        for (int i = 0; i < 3; ++i)
            p[i] = e[i] + c.height * n[i];
        double uv[2] = {DBL_MAX, DBL_MAX}, foot[3], normal[3], dist = DBL_MAX;
        ASSERT_TRUE(KxXtSurfaceProjectPt(*c.surface, p, uv, foot, normal, dist)) << c.name;
        const double off = c.surface == &offset ? offset.offset : 0.0;
        const double expectedFoot[3] = {e[0] + off * n[0], e[1] + off * n[1], e[2] + off * n[2]};
        EXPECT_LT(Dist(foot, expectedFoot), 1e-7) << c.name;
        EXPECT_LT(Dist(normal, n), 1e-7) << c.name;
        EXPECT_NEAR(dist, c.expectedDist, 1e-7) << c.name;
        EXPECT_NEAR(uv[0], c.u, 1e-6) << c.name;
        EXPECT_NEAR(uv[1], c.v, 1e-6) << c.name;
    }
    // With a start and the expected distance given, the answer is the same.
    double e[3], n[3], p[3];
    at(1.5, 0.5, e, n);
    for (int i = 0; i < 3; ++i)
        p[i] = e[i] + 0.2 * n[i];
    double uv[2] = {0.9, 0.4}, foot[3], normal[3], dist = 0.2;
    ASSERT_TRUE(KxXtSurfaceProjectPt(b.bsurf, p, uv, foot, normal, dist));
    EXPECT_LT(Dist(foot, e), 1e-7);
    // Other kinds give no foot and unset parameters.
    KxxtPLANE plane;
    double uv2[2] = {0, 0}, d2 = DBL_MAX;
    EXPECT_FALSE(KxXtSurfaceProjectPt(plane, p, uv2, foot, normal, d2));
    EXPECT_EQ(uv2[0], DBL_MAX);
}

// An intersection curve between two vertices is traced between its surfaces: the cylinder of
// radius 1 about z cut by planes through the origin (tilted by 30 degrees about x: an ellipse; and
// z = 0.5: a circle); every point of the model curve lies on both surfaces within 1e-6 of the
// curve's size (at most 3 here), and it runs
// from the one vertex to the other the way its chart goes.
TEST(KxxtPROC, IntersectionCurvesAreTracedBetweenTheirSurfaces)
{
    KxxtCYLINDER cylinder;
    SetFrame(cylinder.pvec, cylinder.axis, cylinder.xAxis, {0, 0, 0});
    cylinder.radius = 1.0;
    const double s30 = 0.5, c30 = std::sqrt(3.0) / 2;
    struct CASE {
        const char* name;
        KxxtVEC normal;
        double offset;   // the plane is normal . p = offset
        double from, to; // angles of the vertices about z
    };
    const CASE cases[] = {
        {"tilted plane, quarter", {0, -s30, c30}, 0.0, 0.0, kPi / 2},
        {"tilted plane, three quarters", {0, -s30, c30}, 0.0, 0.0, 1.5 * kPi},
        {"level plane, the other way round", {0, 0, 1}, 0.5, kPi / 2, 0.0},
    };
    for (const CASE& c : cases) {
        KxxtPLANE plane;
        plane.normal = c.normal;
        plane.pvec = {0, 0, c.offset / c.normal[2]};
        plane.xAxis = {1, 0, 0};
        // The point of the curve at angle t: on the cylinder, z from the plane.
        const auto at = [&](double t, double* p) {
            p[0] = std::cos(t);
            p[1] = std::sin(t);
            p[2] = (c.offset - c.normal[0] * p[0] - c.normal[1] * p[1]) / c.normal[2];
        };
        KxxtCHART chart;
        for (int i = 0; i <= 6; ++i) {
            double p[3];
            at(c.from + (c.to - c.from) * i / 6, p);
            chart.points.insert(chart.points.end(), p, p + 3);
        }
        KxxtINTSECT ic;
        ic.surface[0].node = &cylinder;
        ic.surface[1].node = &plane;
        ic.chart.node = &chart;
        ASSERT_TRUE(KxXtCurveConvertibleP(ic)) << c.name;
        double a[3], b[3];
        at(c.from, a);
        at(c.to, b);
        KxrPTR<KxgeomBSPLcrv> crv = KxXtEdgeCurveToDb(ic, a, b, false);
        ASSERT_TRUE(crv) << c.name;
        double s[3], e[3];
        crv->StartPt(s);
        crv->EndPt(e);
        EXPECT_LT(Dist(s, a), 1e-9) << c.name;
        EXPECT_LT(Dist(e, b), 1e-9) << c.name;
        double worstCyl = 0.0, worstPlane = 0.0, mid[3] = {0, 0, 0};
        for (int i = 0; i <= 200; ++i) {
            const double t = crv->RangeStart() + (crv->RangeEnd() - crv->RangeStart()) * i / 200;
            double p[6];
            ASSERT_EQ(crv->EvalDerivs(t, 0, p, false, false), 0) << c.name;
            worstCyl = std::max(worstCyl, std::fabs(std::hypot(p[0], p[1]) - 1.0));
            worstPlane = std::max(worstPlane, std::fabs(KxDotProduct(p, c.normal.data(), 3) - c.offset));
            if (i == 100)
                std::copy(p, p + 3, mid);
        }
        EXPECT_LT(worstCyl, 3e-6) << c.name;
        EXPECT_LT(worstPlane, 3e-6) << c.name;
        // Half way along, the curve is at the middle angle: it went the chart's way round.
        const double half = 0.5 * (c.from + c.to);
        EXPECT_LT(std::fabs(std::remainder(std::atan2(mid[1], mid[0]) - half, 2 * kPi)), 0.3) << c.name;
    }
    // A surface missing, or the same surface twice, gives no curve.
    KxxtINTSECT lonely;
    lonely.surface[0].node = &cylinder;
    EXPECT_FALSE(KxXtCurveConvertibleP(lonely));
    lonely.surface[1].node = &cylinder;
    EXPECT_FALSE(KxXtCurveConvertibleP(lonely));
}

// An intersection curve whose edge has no vertices and whose node has no chart runs between its
// limits' points: one limit at both ends traces the whole circle where a plane cuts a cylinder
// (from any point of it, across the cylinder's own start), two limits the arc between them.
TEST(KxxtPROC, IntersectionWithoutChartRunsBetweenItsLimits)
{
    KxxtCYLINDER cylinder;
    SetFrame(cylinder.pvec, cylinder.axis, cylinder.xAxis, {0, 0, 0});
    cylinder.radius = 2.0;
    KxxtPLANE plane;
    SetFrame(plane.pvec, plane.normal, plane.xAxis, {0, 0, 1});
    struct CASE {
        const char* name;
        KxxtVEC from, to;
        bool ring;
    };
    const CASE cases[] = {
        {"ring from the x axis", {2, 0, 1}, {}, true},
        {"ring from -y", {0, -2, 1}, {}, true},
        {"quarter arc", {2, 0, 1}, {0, 2, 1}, false},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        KxxtLIMIT from, to;
        from.type = to.type = 'L';
        from.hvec[0] = k.from;
        to.hvec[0] = k.to;
        from.hvecCount = to.hvecCount = 1;
        KxxtINTSECT c;
        c.surface[0].node = &cylinder;
        c.surface[1].node = &plane;
        c.start.node = &from;
        c.end.node = k.ring ? &from : &to;
        const KxrPTR<KxgeomBSPLcrv> crv = KxXtIntersectionCrv(c, nullptr, nullptr);
        ASSERT_TRUE(crv);
        double p[3], q[3];
        crv->StartPt(p);
        crv->EndPt(q);
        EXPECT_LT(Dist(p, k.from.data()), 1e-9);
        EXPECT_LT(Dist(q, (k.ring ? k.from : k.to).data()), 1e-9);
        double worst = 0.0, mid[3];
        for (int i = 0; i <= 100; ++i) {
            ASSERT_EQ(crv->EvalDerivs(crv->Knots().RangeStart() + crv->Knots().RangeLength() * i / 100, 0, p,
                                      false, false),
                      0);
            worst = std::max({worst, std::fabs(std::hypot(p[0], p[1]) - 2.0), std::fabs(p[2] - 1.0)});
        }
        EXPECT_LT(worst, 1e-5);
        // The ring goes all the way round (its middle opposite its start); the arc the short way.
        crv->MidPt(mid);
        if (k.ring)
            EXPECT_NEAR(std::hypot(mid[0] + k.from[0], mid[1] + k.from[1]), 0.0, 0.1);
        else
            EXPECT_GT(mid[0] + mid[1], 2.0);
    }
}
