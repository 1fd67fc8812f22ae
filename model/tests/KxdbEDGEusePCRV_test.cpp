#include "model/tests/KxtestBREP.h"

#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/tests/KxprojTestSrf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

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
                    srf->uknots.Reparam(0.0, 40.0);
                    srf->vknots.Reparam(0.0, 22.0);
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

} // namespace
