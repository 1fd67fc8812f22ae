// Parameter-space curves by marching 3D curves over surfaces.
#include "geometry/KxpcrvPROJECT.h"

#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxsrfMARCH.h"
#include "geometry/tests/KxprojTestSrf.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/Kxattri.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using namespace kxprojtest;

// Circular arc of radius r about the z axis at height z from angle a0 to a1 (less than pi).
KxgeomBSPLcrv* Arc(double r, double z, double a0, double a1)
{
    const double h = 0.5 * (a1 - a0), m = 0.5 * (a0 + a1), w = std::cos(h);
    return kxtest::MakeCrv(2, {0, 0, 0, 1, 1, 1},
                           {r * std::cos(a0), r * std::sin(a0), z, 1, r * std::cos(m), r * std::sin(m), z * w,
                            w, r * std::cos(a1), r * std::sin(a1), z, 1},
                           false);
}

std::vector<KxgeomBSPLcrv*> Items(const KxrefLIST<KxgeomBSPLcrv*>& list)
{
    std::vector<KxgeomBSPLcrv*> v;
    for (auto* n = list.Head(); n; n = n->next == list.Head() ? nullptr : n->next)
        v.push_back(n->item);
    return v;
}

// The surface point at the pcurve's point of parameter t.
void SrfAt(const KxgeomBSPLsrf& srf, const KxgeomBSPLcrv& pc, double t, double* S)
{
    double uv[3];
    pc.EvalDerivs(t, 0, uv, false, false);
    srf.EvalDerivs(uv[0], uv[1], 0, S, nullptr, false);
}

TEST(KxProjectCrvToSrf, PlanarRectangleMapsAffinely)
{
    const double O[3] = {1, 2, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    KxrPTR<KxgeomBSPLsrf> rect(KxgeomBSPLsrf::MakeRectangle(O, 4, U, 3, V));
    ASSERT_TRUE(rect);
    KxrPTR<KxgeomBSPLcrv> crv(
        kxtest::MakeCrv(3, {0, 0, 0, 0, 2, 2, 2, 2}, {1.5, 2.5, 0, 2, 4, 0, 3, 2.5, 0, 4.5, 4, 0}));
    Kxtolerances tol;
    // Simple output: the affine image of the polynomial curve itself.
    KxrefLIST<KxgeomBSPLcrv*> out;
    double err = 7;
    KxProjectCrvToSrf(*crv, *rect, 1e-3, out, tol, &err, 1);
    const auto pcs = Items(out);
    ASSERT_EQ(pcs.size(), 1u);
    EXPECT_EQ(err, -1.0);
    EXPECT_EQ(pcs[0]->Degree(), 3);
    EXPECT_TRUE(KxAttriFind(pcs[0]->attributes, KxFitErrorAttr).AbsentP());
    for (int i = 0; i <= 10; ++i) {
        double S[3], C[3];
        SrfAt(*rect, *pcs[0], 0.2 * i, S);
        crv->EvalDerivs(0.2 * i, 0, C, false, false);
        EXPECT_NEAR(std::sqrt(KxSqrDistance(S, C, 3)), 0.0, 1e-12);
    }
    // Otherwise smooth pieces of degree at most 2 that follow the curve.
    KxrefLIST<KxgeomBSPLcrv*> pieces;
    KxProjectCrvToSrf(*crv, *rect, 1e-3, pieces, tol, &err, 0);
    const auto pps = Items(pieces);
    ASSERT_GE(pps.size(), 1u);
    EXPECT_EQ(err, -1.0);
    for (const KxgeomBSPLcrv* pc : pps) {
        EXPECT_LE(pc->Degree(), 2);
        EXPECT_TRUE(pc->Planar2DP());
        for (int i = 0; i <= 10; ++i) {
            const double t = pc->RangeStart() + (pc->RangeEnd() - pc->RangeStart()) * i / 10;
            double S[3], C[3];
            SrfAt(*rect, *pc, t, S);
            // The piece's points lie on the 3D curve (its parameters need not be the curve's).
            double best = 1e300;
            for (int j = 0; j <= 2000; ++j) {
                crv->EvalDerivs(2.0 * j / 2000, 0, C, false, false);
                best = std::min(best, KxSqrDistance(S, C, 3));
            }
            EXPECT_LT(std::sqrt(best), 5e-3) << t;
        }
    }
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

// A curve much smaller than its plane (a wire's end bending round in a hook a few tenths across
// on a plate fourteen wide): its fitted pcurve follows the hook within a tolerance of the curve's
// own size, not of the plate's, which would let it cut across the hook's turns; a curve as large
// as the plate keeps the plate's tolerance.
TEST(KxProjectCrvToSrf, PlanarCurveMuchSmallerThanThePlaneFollowsItsTurns)
{
    const struct {
        const char* name;
        std::vector<double> pts; // control points (x, y) of a degree-6 Bezier curve in z = 0
        double bound;            // the largest distance of a pcurve point from the curve
    } cases[] = {
        {"a hook at the end", {5, 5, 5.4, 5, 5.8, 5, 6.2, 5.05, 6.4, 5.4, 6.0, 5.45, 5.9, 5.25}, 2e-4},
        {"a hook at the start", {5.9, 5.25, 6.0, 5.45, 6.4, 5.4, 6.2, 5.05, 5.8, 5, 5.4, 5, 5, 5}, 2e-4},
        {"a smaller hook", {5, 5, 5.2, 5, 5.4, 5, 5.6, 5.03, 5.7, 5.2, 5.5, 5.22, 5.45, 5.12}, 1e-4},
        {"a curve across the plate", {1, 1, 4, 2, 7, 9, 10, 3, 12, 12, 13, 6, 13, 13}, 1.2e-3},
    };
    const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    KxrPTR<KxgeomBSPLsrf> plate(KxgeomBSPLsrf::MakeRectangle(O, 14, U, 14, V));
    ASSERT_TRUE(plate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> xyz;
        for (size_t i = 0; i < c.pts.size(); i += 2)
            xyz.insert(xyz.end(), {c.pts[i], c.pts[i + 1], 0.0});
        KxrPTR<KxgeomBSPLcrv> crv(kxtest::MakeCrv(6, {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}, xyz));
        Kxtolerances tol;
        KxrefLIST<KxgeomBSPLcrv*> out;
        double err = 0.0;
        KxProjectCrvToSrf(*crv, *plate, 14.0, out, tol, &err, 0);
        const auto pcs = Items(out);
        ASSERT_GE(pcs.size(), 1u);
        double worst = 0.0;
        for (const KxgeomBSPLcrv* pc : pcs)
            for (int i = 0; i <= 400; ++i) {
                const double t = pc->RangeStart() + (pc->RangeEnd() - pc->RangeStart()) * i / 400;
                double S[3], C[3], best = 1e300, at = 0.0;
                SrfAt(*plate, *pc, t, S);
                for (int j = 0; j <= 400; ++j) {
                    crv->EvalDerivs(j / 400.0, 0, C, false, false);
                    if (KxSqrDistance(S, C, 3) < best)
                        best = KxSqrDistance(S, C, 3), at = j / 400.0;
                }
                double foot[3], dist = std::sqrt(best);
                KxProjectPtToCrv(*crv, S, at, foot, dist, tol);
                worst = std::max(worst, std::min(dist, std::sqrt(best)));
            }
        EXPECT_LE(worst, c.bound);
    }
}

// A rational image on a plane (an arc) in simple form: one polynomial curve
// within the accuracy of its size, on the curve's parameters.
TEST(KxProjectCrvToSrf, PlanarArcSimpleIsPolynomial)
{
    const double O[3] = {-3, -3, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    KxrPTR<KxgeomBSPLsrf> rect(KxgeomBSPLsrf::MakeRectangle(O, 6, U, 6, V));
    ASSERT_TRUE(rect);
    KxrPTR<KxgeomBSPLcrv> arc(Arc(2.0, 0.0, 0.3, 2.4));
    Kxtolerances tol;
    KxrefLIST<KxgeomBSPLcrv*> out;
    double err = 0;
    KxProjectCrvToSrf(*arc, *rect, 1e-3, out, tol, &err, 1);
    const auto pcs = Items(out);
    ASSERT_EQ(pcs.size(), 1u);
    const KxgeomBSPLcrv& pc = *pcs[0];
    EXPECT_TRUE(pc.NonrationalP());
    EXPECT_TRUE(pc.Planar2DP());
    for (int i = 0; i <= 40; ++i) {
        const double t = i / 40.0;
        double S[3], C[3];
        SrfAt(*rect, pc, t, S);
        arc->EvalDerivs(t, 0, C, false, false);
        EXPECT_LT(std::sqrt(KxSqrDistance(S, C, 3)), 6.0 * tol.CompAcc() * 1.01) << t;
    }
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

// Simple output of a marched projection: a plain curve through the (u, v) points
// of the march, on the curve's parameters, along the first and last directions.
TEST(KxProjectCrvToSrf, MarchedSimpleOutputPassesThroughThePoints)
{
    KxrPTR<KxgeomBSPLsrf> sph(Sphere(2));
    KxrPTR<KxgeomBSPLcrv> arc(Arc(std::sqrt(3.0), 1.0, 0.5, 2.0));
    Kxtolerances tol;
    KxrefLIST<KxgeomBSPLcrv*> out;
    double err = 0;
    KxProjectCrvToSrf(*arc, *sph, 1e-4, out, tol, &err, 1);
    const auto pcs = Items(out);
    ASSERT_EQ(pcs.size(), 1u);
    const KxgeomBSPLcrv& pc = *pcs[0];
    EXPECT_TRUE(pc.NonrationalP());
    EXPECT_TRUE(pc.Planar2DP());
    EXPECT_TRUE(KxAttriFind(pc.attributes, KxFitErrorAttr).AbsentP());
    EXPECT_NEAR(pc.RangeStart(), 0.0, 1e-12);
    EXPECT_NEAR(pc.RangeEnd(), 1.0, 1e-12);
    for (int i = 0; i <= 40; ++i) {
        const double t = i / 40.0;
        double S[3], C[3];
        SrfAt(*sph, pc, t, S);
        arc->EvalDerivs(t, 0, C, false, false);
        EXPECT_LT(std::sqrt(KxSqrDistance(S, C, 3)), 1e-3) << t;
    }
    EXPECT_EQ(tol.SizeStack.Count(), 0);
    EXPECT_EQ(tol.ParamRangeStack.Count(), 0);
}

TEST(KxProjectCrvToSrf, LatitudeArcOnASphereCompletesBothPasses)
{
    KxrPTR<KxgeomBSPLsrf> sph(Sphere(2));
    KxrPTR<KxgeomBSPLcrv> arc(Arc(std::sqrt(3.0), 1.0, 0.5, 2.0));
    Kxtolerances tol;
    KxrefLIST<KxgeomBSPLcrv*> out;
    double err = 0;
    KxProjectCrvToSrf(*arc, *sph, 1e-4, out, tol, &err, 0);
    const auto pcs = Items(out);
    ASSERT_EQ(pcs.size(), 1u);
    const KxgeomBSPLcrv& pc = *pcs[0];
    EXPECT_TRUE(pc.Planar2DP());
    EXPECT_TRUE(KxAttriFind(pc.attributes, KxFitErrorAttr).AbsentP());
    EXPECT_GE(err, 0.0);
    EXPECT_LT(err, 1e-6);
    EXPECT_DOUBLE_EQ(pc.RangeStart(), 0.0);
    EXPECT_DOUBLE_EQ(pc.RangeEnd(), 1.0);
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        double S[3];
        SrfAt(*sph, pc, t, S);
        EXPECT_NEAR(S[2], 1.0, 2e-3);
        EXPECT_NEAR(std::hypot(S[0], S[1]), std::sqrt(3.0), 2e-3);
    }
    double S[3], C[3];
    SrfAt(*sph, pc, 1.0, S);
    arc->EvalDerivs(1.0, 0, C, false, false);
    EXPECT_LT(std::sqrt(KxSqrDistance(S, C, 3)), 1e-4);
    EXPECT_EQ(tol.SizeStack.Count(), 0);
    EXPECT_EQ(tol.ParamRangeStack.Count(), 0);
    EXPECT_EQ(tol.CompAccStack.Count(), 1);
}

TEST(KxProjectCrvToSrf, SeamCrossingStopsThePassAndMarksTheEnd)
{
    KxrPTR<KxgeomBSPLsrf> cyl(Cylinder(1, 0, 2));
    KxrPTR<KxgeomBSPLcrv> arc(Arc(1, 1, -0.5, 0.5));
    Kxtolerances tol;
    KxrefLIST<KxgeomBSPLcrv*> out;
    KxProjectCrvToSrf(*arc, *cyl, 1e-4, out, tol, nullptr, 0);
    const auto pcs = Items(out);
    ASSERT_EQ(pcs.size(), 1u);
    const KxgeomBSPLcrv& pc = *pcs[0];
    const KxattriVALUE f = KxAttriFind(pc.attributes, KxFitErrorAttr);
    ASSERT_FALSE(f.AbsentP());
    EXPECT_EQ(f.i, 1); // stops short at the curve's end
    // The pcurve ends on the copy of the seam next to the points before it.
    double uv[3];
    pc.EvalDerivs(pc.RangeEnd(), 0, uv, false, false);
    EXPECT_NEAR(uv[0], 4.0, 1e-9);
    EXPECT_NEAR(uv[1], 0.5, 1e-6);
    pc.EvalDerivs(pc.RangeStart(), 0, uv, false, false);
    double S[3];
    cyl->EvalDerivs(uv[0], uv[1], 0, S, nullptr, false);
    EXPECT_NEAR(S[0], std::cos(-0.5), 1e-4);
    EXPECT_NEAR(S[1], std::sin(-0.5), 1e-4);
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

// Full circle of radius r about the z axis at height z starting at angle a0:
// three rational quadratic arcs, parameters 0 to 3.
KxgeomBSPLcrv* Circle(double r, double z, double a0)
{
    const double h = M_PI / 3.0, w = std::cos(h);
    std::vector<double> pts;
    for (int k = 0; k < 7; ++k) {
        const double a = a0 + k * h, f = k % 2 ? w : 1.0;
        pts.insert(pts.end(), {r * std::cos(a), r * std::sin(a), z * f, f});
    }
    return kxtest::MakeCrv(2, {0, 0, 0, 1, 1, 2, 2, 3, 3, 3}, pts, false);
}

// A closed circle round a surface of revolution crosses the seam: the pcurve
// covers part of the circle only, and its point at t is the image of the
// circle's point at t wherever it runs.
TEST(KxProjectCrvToSrf, PcurveStoppedAtTheSeamRunsWithItsCurve)
{
    struct Case {
        const char* name;
        KxgeomBSPLsrf* (*srf)();
        double r, z, a0;
    } cases[] = {
        {"cylinder", [] { return Cylinder(1, 0, 2); }, 1.0, 1.0, 0.5},
        {"cylinder backwards", [] { return Cylinder(1, 0, 2); }, 1.0, 1.0, 5.5},
        {"sphere", [] { return Sphere(2); }, std::sqrt(3.0), 1.0, 0.5},
        {"sphere backwards", [] { return Sphere(2); }, std::sqrt(3.0), -1.0, 5.8},
        {"torus", [] { return Torus(3, 1); }, 3.0, 1.0, 0.5},
        {"torus backwards", [] { return Torus(3, 1); }, 3.0, 1.0, 5.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxrPTR<KxgeomBSPLsrf> srf(c.srf());
        KxrPTR<KxgeomBSPLcrv> circle(Circle(c.r, c.z, c.a0));
        Kxtolerances tol;
        KxrefLIST<KxgeomBSPLcrv*> out;
        KxProjectCrvToSrf(*circle, *srf, 1e-4, out, tol, nullptr, 0);
        const auto pcs = Items(out);
        ASSERT_EQ(pcs.size(), 1u);
        const KxgeomBSPLcrv& pc = *pcs[0];
        EXPECT_FALSE(KxAttriFind(pc.attributes, KxFitErrorAttr).AbsentP());
        EXPECT_GE(pc.RangeStart(), circle->RangeStart());
        EXPECT_LE(pc.RangeEnd(), circle->RangeEnd());
        EXPECT_LT(pc.RangeEnd() - pc.RangeStart(), circle->RangeEnd() - circle->RangeStart());
        // The ends are points the fit went through, at their curve parameters.
        for (const double t : {pc.RangeStart(), pc.RangeEnd()}) {
            double S[3], C[3];
            SrfAt(*srf, pc, t, S);
            circle->EvalDerivs(t, 0, C, false, false);
            EXPECT_LT(std::sqrt(KxSqrDistance(S, C, 3)), 1e-4 * c.r) << t;
        }
        // In between a fitted piece runs at its own pace: near, not exact.
        double worst = 0.0;
        for (int i = 0; i <= 40; ++i) {
            const double t = pc.RangeStart() + (pc.RangeEnd() - pc.RangeStart()) * i / 40.0;
            double S[3], C[3];
            SrfAt(*srf, pc, t, S);
            circle->EvalDerivs(t, 0, C, false, false);
            worst = std::max(worst, std::sqrt(KxSqrDistance(S, C, 3)));
        }
        EXPECT_LT(worst, 0.1 * c.r);
    }
}

TEST(KxProjectCrvToSrf, LineIntoAConeApexStopsAtTheCollapsedSide)
{
    KxrPTR<KxgeomBSPLsrf> cone(Cone(1));
    const double s = std::sqrt(0.5);
    KxrPTR<KxgeomBSPLcrv> line(kxtest::MakeCrv(1, {0, 0, 1, 1}, {0.8 * s, 0.8 * s, 0.8, 0, 0, 0}));
    Kxtolerances tol;
    KxrefLIST<KxgeomBSPLcrv*> out;
    KxProjectCrvToSrf(*line, *cone, 1e-4, out, tol, nullptr, 0);
    const auto pcs = Items(out);
    ASSERT_EQ(pcs.size(), 1u);
    double uv[3];
    pcs[0]->EvalDerivs(pcs[0]->RangeEnd(), 0, uv, false, false);
    EXPECT_NEAR(uv[1], 0.0, 1e-9); // on the apex side
    pcs[0]->EvalDerivs(pcs[0]->RangeStart(), 0, uv, false, false);
    double S[3];
    cone->EvalDerivs(uv[0], uv[1], 0, S, nullptr, false);
    EXPECT_NEAR(S[0], 0.8 * s, 1e-4);
    EXPECT_NEAR(S[1], 0.8 * s, 1e-4);
}

TEST(KxProjectCrvToSrfFrom, OneForwardPass)
{
    KxrPTR<KxgeomBSPLsrf> sph(Sphere(2));
    KxrPTR<KxgeomBSPLcrv> arc(Arc(std::sqrt(3.0), 1.0, 0.5, 2.0));
    Kxtolerances tol;
    KxrefLIST<KxgeomBSPLcrv*> out;
    const double start[2] = {0.3, 1.3};
    KxProjectCrvToSrfFrom(*arc, *sph, 1e-4, tol, out, start);
    const auto pcs = Items(out);
    ASSERT_EQ(pcs.size(), 1u);
    EXPECT_TRUE(KxAttriFind(pcs[0]->attributes, KxFitErrorAttr).AbsentP());
    double S[3];
    SrfAt(*sph, *pcs[0], 0.5, S);
    EXPECT_NEAR(S[2], 1.0, 2e-3);
}

TEST(KxStepQuadrant, Table)
{
    struct Case {
        bool cu, cv;
        double du, dv;
        int q;
    } cases[] = {
        {false, false, -1, -1, 1}, {true, false, 1, -1, 1}, {true, false, -1, 1, 2},
        {false, true, -1, 1, 1},   {false, true, 1, -1, 4}, {true, true, 1, 1, 1},
        {true, true, -1, 1, 2},    {true, true, -1, -1, 3}, {true, true, 1, -1, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KxStepQuadrant(c.cu, c.cv, c.du, c.dv), c.q) << c.cu << c.cv << c.du << c.dv;
}

TEST(KxTangentComponents, RegularAndDegenerate)
{
    const double Su[3] = {2, 0, 0}, Sv[3] = {1, 1, 0}, T[3] = {3, 2, 0};
    double ab[2];
    ASSERT_EQ(KxTangentComponents(Su, Sv, T, ab, 1e-8), 0);
    EXPECT_NEAR(ab[0], 0.5, 1e-14);
    EXPECT_NEAR(ab[1], 2.0, 1e-14);
    const double zero[3] = {0, 0, 0};
    ASSERT_EQ(KxTangentComponents(Su, zero, T, ab, 1e-8), 0); // a collapsed direction
    EXPECT_EQ(ab[0], 1.0);
    EXPECT_EQ(ab[1], 0.0);
    EXPECT_EQ(KxTangentComponents(Su, Su, T, ab, 1e-8), 4); // parallel, both long
}

// A plate bent along u = 1 (a knot of full multiplicity): the direction at the
// crease is taken on the side the march heads to.
TEST(KxSrfDirAtPoint, CreaseSideFollowsTheDirection)
{
    KxrPTR<KxgeomBSPLsrf> plate(kxtest::MakeSrf(1, 1, {0, 0, 1, 2, 2}, {0, 0, 1, 1},
                                                {0, 0, 0, 1, 0, 0, 2, 0, 1, 0, 1, 0, 1, 1, 0, 2, 1, 1}));
    Kxtolerances tol;
    const double uv[2] = {1.0, 0.5};
    const double up[3] = {1, 0, 1}, back[3] = {-1, 0, 0};
    double duv[2];
    EXPECT_EQ(KxSrfDirAtPoint(*plate, uv, up, duv, tol, -1), 1);
    EXPECT_NEAR(duv[0], 1.0, 1e-12);
    EXPECT_EQ(KxSrfDirAtPoint(*plate, uv, back, duv, tol, -1), 2);
    EXPECT_NEAR(duv[0], -1.0, 1e-12);
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

} // namespace

namespace
{

// A side of the wavy patch as a 3D curve (side -1: an arc well above the patch).
struct SideCASE {
    int side;
    bool made;
};

class KxPointwisePcurveSides : public ::testing::TestWithParam<SideCASE>
{
};

TEST_P(KxPointwisePcurveSides, ARunAlongASideIsCoveredWholeOrRefused)
{
    const SideCASE c = GetParam();
    KxrPTR<KxgeomBSPLsrf> srf(WavyPatch());
    double param = 0.0;
    KxrPTR<KxgeomBSPLcrv> crv =
        c.side >= 0 ? srf->GetSideCrv(c.side, param) : KxrPTR<KxgeomBSPLcrv>(Arc(2, 1, 0.2, 1.2));
    ASSERT_TRUE(crv);
    Kxtolerances tol;
    KxrefLIST<KxgeomBSPLcrv*> out;
    double dist = 7.0;
    const bool made = KxPointwisePcurve(*crv, *srf, 1e-6, out, tol, dist);
    ASSERT_EQ(made, c.made);
    const auto pcs = Items(out);
    if (!made) {
        EXPECT_TRUE(pcs.empty());
        EXPECT_EQ(dist, -1.0);
        return;
    }
    ASSERT_FALSE(pcs.empty());
    EXPECT_GE(dist, 0.0);
    EXPECT_LE(dist, 1e-6);
    EXPECT_DOUBLE_EQ(pcs.front()->RangeStart(), crv->RangeStart());
    EXPECT_DOUBLE_EQ(pcs.back()->RangeEnd(), crv->RangeEnd());
    for (const KxgeomBSPLcrv* pc : pcs) {
        EXPECT_TRUE(KxAttriFind(pc->attributes, KxFitErrorAttr).AbsentP());
        for (int i = 0; i <= 16; ++i) {
            const double t = pc->RangeStart() + (pc->RangeEnd() - pc->RangeStart()) * i / 16;
            double S[3], C[3];
            SrfAt(*srf, *pc, t, S);
            crv->EvalDerivs(t, 0, C, false, false);
            EXPECT_LT(std::sqrt(KxSqrDistance(S, C, 3)), 1e-3) << "side " << c.side << " t " << t;
        }
    }
    EXPECT_EQ(tol.SizeStack.Count(), 0);
    EXPECT_EQ(tol.ParamRangeStack.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, KxPointwisePcurveSides,
                         ::testing::Values(SideCASE{0, true}, SideCASE{1, true}, SideCASE{2, true},
                                           SideCASE{3, true}, SideCASE{-1, false}));

} // namespace
