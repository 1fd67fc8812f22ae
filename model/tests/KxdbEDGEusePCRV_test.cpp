#include "model/tests/KxtestBREP.h"

#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/tests/KxprojTestSrf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{

// The largest distance from the surface points of the use's pcurves to the curve.
double PcurveOffCurve(const KxdbEDGEuse& eu, const KxgeomBSPLsrf& srf, const KxgeomBSPLcrv& crv,
                      Kxtolerances& tol)
{
    double worst = 0.0;
    const double s0 = eu.PcurveStartParam(), s1 = eu.PcurveEndParam();
    for (int k = 0; k <= 32; ++k) {
        double uv[3], p[12], foot[3], t = 0.0, dist = DBL_MAX;
        eu.PcrvPoint(s0 + (s1 - s0) * k / 32.0, uv);
        srf.EvalDerivsLeftCode(uv, 0, 0, p, false);
        if (KxProjectPtToCrv(crv, p, t, foot, dist, tol) != 0)
            return DBL_MAX;
        worst = std::max(worst, dist);
    }
    return worst;
}

// The test cone of that height, its parameter round the axis running over [0, 40].
KxrPTR<KxgeomBSPLsrf> ConeRoundForty(double size)
{
    KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Cone(size));
    srf->Reparam(0, 0.0, 40.0);
    srf->ClearBreakpoints();
    return srf;
}

// A meridian of a cone or a sphere from or to its pole, made into a pcurve on the surface: the
// pcurve follows the meridian whether it starts on the pole or ends there, on the seam of the
// closed direction or off it, with the turning direction first or second (a march begun on the
// pole has no parameter to go by there).
TEST(EdgeUsePcurve, MeridianFromAPoleFollowsTheMeridian)
{
    constexpr double kSize = 10.0;
    for (const bool sphere : {false, true})
        for (const bool swapped : {false, true})
            for (const double angle : {0.0, 0.5 * M_PI, M_PI})
                for (const int way : {0, 1, 2}) {
                    SCOPED_TRACE(std::string(sphere ? "sphere" : "cone") + (swapped ? ", swapped" : "") +
                                 ", angle " + std::to_string(angle) +
                                 (way == 0   ? ", from"
                                  : way == 1 ? ", to"
                                             : ", against, from") +
                                 " the pole");
                    KxdbMODEL model;
                    KxnameTABLE* t = model.NameTable();
                    Kxtolerances tol;
                    KxrPTR<KxgeomBSPLsrf> srf(sphere ? kxprojtest::Sphere(kSize) : kxprojtest::Cone(kSize));
                    if (swapped)
                        srf->SwapUV(false);
                    srf->Reparam(0, 0.0, 40.0);
                    srf->Reparam(1, 0.0, 22.0);
                    srf->ClearBreakpoints();
                    const double c = std::cos(angle), s = std::sin(angle);
                    const double pole[3] = {0, 0, sphere ? -kSize : 0.0};
                    const double rim[3] = {kSize * c, kSize * s, sphere ? 0.0 : kSize};
                    KxrPTR<KxgeomBSPLcrv> crv;
                    if (sphere) {
                        const double centre[3] = {0, 0, 0}, axis[3] = {s, -c, 0};
                        crv = KxBsplCircArc(centre, pole, axis, 0.5 * M_PI);
                    } else {
                        crv = kxtest::Line(pole, rim);
                    }
                    if (way != 0)
                        crv->Reverse();
                    KxrPTR<KxdbVERTEX> vp(new KxdbVERTEX(pole, t)), vr(new KxdbVERTEX(rim, t));
                    KxrPTR<KxdbEDGE> e(way == 0 ? new KxdbEDGE(vp.get(), vr.get(), crv.get(), t)
                                                : new KxdbEDGE(vr.get(), vp.get(), crv.get(), t));
                    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
                    KxdbEDGEuse* eu = kxtest::Use(e.get(), loop.get(), way != 2, t);
                    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
                    ASSERT_EQ(eu->MakePcurve(kSize, tol), 0);
                    ASSERT_TRUE(eu->HasPcurvesP());
                    EXPECT_LT(PcurveOffCurve(*eu, *srf, *crv, tol), 1e-3 * kSize);
                }
}

// A curve that bends off its chord by less than the pcurves of a loop as large as its surface are
// made to follow: the fit took it for straight, a hundredth of a millimetre off the curve on a part
// of 100 (the hub plane of a fan lost a third of a square millimetre so). The pcurve made at the
// loop's size now follows the curve over the curve's parameters, and a projection at the finest
// factor has nothing closer to offer.
TEST(EdgeUsePcurve, LoopSizedPcurveFollowsACurveThatBendsLessThanItsTolerance)
{
    constexpr double kSize = 100.0;
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> srf = kxtest::Plane(kSize);
    // A quintic from (10, 10) to (20, 10) that rises about 0.012 in the middle.
    KxrPTR<KxgeomBSPLcrv> crv(new KxgeomBSPLcrv(5, 5, true, false, {}, KxgeomBSPLcrv::FORM_GENERAL));
    crv->SetKnots(std::vector<double>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1});
    const double rise[6] = {0.0, 0.01, 0.025, 0.025, 0.01, 0.0};
    for (int i = 0; i <= 5; ++i) {
        double* c = crv->Ctlpt(i);
        c[0] = 10.0 + 2.0 * i;
        c[1] = 10.0 + rise[i];
        c[2] = 0.0;
    }
    crv->ClearCaches(true);
    double a[3], b[3];
    crv->StartPt(a);
    crv->EndPt(b);
    KxrPTR<KxdbVERTEX> va(new KxdbVERTEX(a, t)), vb(new KxdbVERTEX(b, t));
    KxrPTR<KxdbEDGE> e(new KxdbEDGE(va.get(), vb.get(), crv.get(), t));
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
    KxdbEDGEuse* eu = kxtest::Use(e.get(), loop.get(), true, t);
    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
    ASSERT_EQ(eu->MakePcurve(kSize, tol), 0);
    EXPECT_LT(PcurveOffCurve(*eu, *srf, *crv, tol), 5e-4);
    EXPECT_DOUBLE_EQ(eu->PcurveStartParam(), 0.0);
    EXPECT_DOUBLE_EQ(eu->PcurveEndParam(), 1.0);
    KxpcurveLIST finer;
    EXPECT_FALSE(eu->FinerPcurves(finer, tol));
    EXPECT_TRUE(finer.EmptyP());
}

// The branch of the hyperbola z^2 - x^2 = a^2 in the plane y = a (x = a sinh s, z = a cosh s)
// from s0 to s1: a rational quadratic whose middle point is the point at the middle parameter
// over cosh of half the span, with that for its weight.
KxrPTR<KxgeomBSPLcrv> HyperbolaArc(double a, double s0, double s1)
{
    const double half = 0.5 * (s1 - s0), mid = 0.5 * (s0 + s1), w = std::cosh(half);
    const double pts[3][4] = {{a * std::sinh(s0), a, a * std::cosh(s0), 1.0},
                              {a * std::sinh(mid) / w, a / w, a * std::cosh(mid) / w, 1.0},
                              {a * std::sinh(s1), a, a * std::cosh(s1), 1.0}};
    KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(2, 2, false, false, {}, KxgeomBSPLcrv::FORM_GENERAL));
    c->SetKnots(std::vector<double>{0, 0, 0, 1, 1, 1});
    for (int i = 0; i < 3; ++i) {
        const double weight = i == 1 ? w : 1.0;
        double* q = c->Ctlpt(i);
        for (int k = 0; k < 3; ++k)
            q[k] = pts[i][k] * weight;
        q[3] = weight;
    }
    return c;
}

} // namespace

// A section of a cone by a plane parallel to its axis, far out from the apex, runs nearly
// straight in space but bends in the cone's parameters (its angle about the axis does not change
// evenly with the height). Projected at the tolerance the preparation asks for (the loop's size),
// its pcurve follows it to a small part of the accuracy the exact integrals want: a fit that cut
// straight across the bend strayed 8e-4 of the cone's size from the edge.
TEST(EdgeUsePcurve, ConicSectionFarFromTheApexKeepsToTheCone)
{
    constexpr double kSize = 10.0;
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> srf = ConeRoundForty(kSize);
    // The plane y = 0.5 from height 7 to 9.
    const double a = 0.5;
    KxrPTR<KxgeomBSPLcrv> crv = HyperbolaArc(a, std::acosh(7.0 / a), std::acosh(9.0 / a));
    double p0[3], p1[3];
    crv->StartPt(p0);
    crv->EndPt(p1);
    KxrPTR<KxdbVERTEX> v0(new KxdbVERTEX(p0, t)), v1(new KxdbVERTEX(p1, t));
    KxrPTR<KxdbEDGE> e(new KxdbEDGE(v0.get(), v1.get(), crv.get(), t));
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
    KxdbEDGEuse* eu = kxtest::Use(e.get(), loop.get(), true, t);
    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
    ASSERT_EQ(eu->MakePcurve(kSize, tol), 0);
    ASSERT_TRUE(eu->HasPcurvesP());
    EXPECT_LT(PcurveOffCurve(*eu, *srf, *crv, tol), 1e-5 * kSize);
}

// A cubic that lies on the cone x^2 + y^2 = z^2 exactly (the rational circle's numerators times
// a line, g(s) (1 - s^2, 2 s, 1 + s^2) with g(s) = 20 + 10 s), winding a third of the way round
// a cone of height 200 while it climbs from 25 to 145: a B-spline edge round a hub. The fit
// took all its points for one piece and strayed 0.018 from it; the pcurve now keeps to the edge
// within a tenth of the accuracy of the cone's size.
TEST(EdgeUsePcurve, CurveWindingRoundALargeConeKeepsToTheCone)
{
    constexpr double kHeight = 200.0;
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Cone(kHeight));
    const double s0 = 0.3, s1 = 1.7, d = s1 - s0;
    // Power coefficients in s of x, y, z, then in tau (s = s0 + d tau), then Bezier points.
    const double alpha = 20.0, beta = 10.0;
    const double a[3][4] = {
        {alpha, beta, -alpha, -beta}, {0.0, 2.0 * alpha, 2.0 * beta, 0.0}, {alpha, beta, alpha, beta}};
    const double binom[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
    KxrPTR<KxgeomBSPLcrv> crv(new KxgeomBSPLcrv(3, 3, true, false, {}, KxgeomBSPLcrv::FORM_GENERAL));
    crv->SetKnots(std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1});
    for (int k = 0; k < 3; ++k) {
        double c[4] = {0, 0, 0, 0};
        for (int m = 0; m < 4; ++m)
            for (int j = m; j < 4; ++j)
                c[m] += a[k][j] * binom[j][m] * std::pow(s0, j - m) * std::pow(d, m);
        const double b[4] = {c[0], c[0] + c[1] / 3.0, c[0] + 2.0 * c[1] / 3.0 + c[2] / 3.0,
                             c[0] + c[1] + c[2] + c[3]};
        for (int i = 0; i < 4; ++i)
            crv->Ctlpt(i)[k] = b[i];
    }
    crv->ClearCaches(true);
    double p0[3], p1[3];
    crv->StartPt(p0);
    crv->EndPt(p1);
    ASSERT_NEAR(std::hypot(p1[0], p1[1]), p1[2], 1e-9 * kHeight);
    KxrPTR<KxdbVERTEX> v0(new KxdbVERTEX(p0, t)), v1(new KxdbVERTEX(p1, t));
    KxrPTR<KxdbEDGE> e(new KxdbEDGE(v0.get(), v1.get(), crv.get(), t));
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
    KxdbEDGEuse* eu = kxtest::Use(e.get(), loop.get(), true, t);
    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
    ASSERT_EQ(eu->MakePcurve(crv->CtlptBoxSize(), tol), 0);
    ASSERT_TRUE(eu->HasPcurvesP());
    EXPECT_DOUBLE_EQ(eu->PcurveStartParam(), 0.0);
    EXPECT_DOUBLE_EQ(eu->PcurveEndParam(), 1.0);
    EXPECT_LT(PcurveOffCurve(*eu, *srf, *crv, tol), 0.1 * tol.CompAcc() * srf->CtlptBoxSize());
}

// A closed edge round a cone whose vertex lies off the cone's seam (a ring between two B-spline
// bands, its vertex where the file put it) crosses the seam inside the edge. Its pcurve chain
// goes on from the opposite side of the parameter range and covers the whole edge, whichever way
// the use runs; the projection alone stops at the seam and left the rest of the ring without
// pcurve, so the face lost the part beyond.
TEST(EdgeUsePcurve, ClosedEdgeCrossingTheSeamIsCoveredWhole)
{
    constexpr double kSize = 10.0;
    for (const double angle : {0.3 * M_PI, M_PI, 1.7 * M_PI})
        for (const bool along : {true, false}) {
            SCOPED_TRACE("vertex at angle " + std::to_string(angle) + (along ? ", along" : ", against"));
            KxdbMODEL model;
            KxnameTABLE* t = model.NameTable();
            Kxtolerances tol;
            KxrPTR<KxgeomBSPLsrf> srf = ConeRoundForty(kSize);
            const double h = 0.6 * kSize;
            const double centre[3] = {0, 0, h}, axis[3] = {0, 0, 1};
            const double start[3] = {h * std::cos(angle), h * std::sin(angle), h};
            KxrPTR<KxgeomBSPLcrv> crv = KxBsplCircArc(centre, start, axis, 2.0 * M_PI);
            ASSERT_TRUE(crv);
            KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(start, t));
            KxrPTR<KxdbEDGE> e(new KxdbEDGE(v.get(), v.get(), crv.get(), t));
            KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
            KxdbEDGEuse* eu = kxtest::Use(e.get(), loop.get(), along, t);
            KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
            ASSERT_EQ(eu->MakePcurve(kSize, tol), 0);
            ASSERT_TRUE(eu->HasPcurvesP());
            EXPECT_EQ(eu->PcurveCount(), 2);
            EXPECT_NEAR(eu->PcurveEndParam() - eu->PcurveStartParam(), crv->RangeEnd() - crv->RangeStart(),
                        1e-9 * (crv->RangeEnd() - crv->RangeStart()));
            EXPECT_LT(PcurveOffCurve(*eu, *srf, *crv, tol), 1e-3 * kSize);
        }
}
