/*
 * Checks the builders that turn an analytic cylinder, cone or sphere into a B-spline surface, and
 * the moving of a closed surface's seam. A builder leaves the form it started from in analy; when
 * that form is refused the surface is still returned, with analyDone set and analy empty, so the
 * tests read both. SrfPt turns parameters into points, and a moved seam is judged by comparing
 * such points on the surface before and after the move.
 */
#include "geometry/KxanalyBOUNDED.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

constexpr double pi = std::numbers::pi;
const double O[3] = {0, 0, 0};
const double Z[3] = {0, 0, 1};
const double X[3] = {1, 0, 0};

void SrfPt(const KxgeomBSPLsrf& s, double u, double v, double* p)
{
    // Order 0 asks for the position alone, so just the first three values are taken; p needs room
    // for three.
    double out[9];
    s.EvalDerivs(u, v, 0, out, nullptr, false);
    std::copy(out, out + 3, p);
}

} // namespace

TEST(KxCylBsplSrf, AxialRangesAndLimits)
{
    // The box is 10 long along the axis and the surface passes it by 0.5 at each end, so v runs
    // from -0.5 to 10.5.
    KxrPTR<KxgeomBSPLsrf> c = KxCylBsplSrf(1.0, O, Z, X, kxtest::Box3(-0.5, -0.5, 0, 0.5, 0.5, 10), false);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->kind, KxgeomBSPLsrf::KIND_CYLINDER);
    EXPECT_DOUBLE_EQ(c->RangeStart(1), -0.5);
    EXPECT_DOUBLE_EQ(c->RangeEnd(1), 10.5);
    ASSERT_TRUE(c->analy);
    EXPECT_EQ(c->analy->flag, 0);
    KxrPTR<KxgeomBSPLsrf> far =
        KxCylBsplSrf(1.0, O, Z, X, kxtest::Box3(-0.5, -0.5, 1e7, 0.5, 0.5, 1e7 + 1), false);
    // The margin is wider far from the origin: (1e7 + 1)^0.2 is about 25.1, so the range starts
    // about 12.56 before the box instead of 0.5.
    const double grow = 0.5 * std::pow(1e7 + 1, 0.2);
    EXPECT_NEAR(far->RangeStart(1), 1e7 - grow, 1e-6);
    // A box with no extent along the axis gets a total length of 1e-6, without the 0.5 margins, so
    // the v range is never empty here.
    KxrPTR<KxgeomBSPLsrf> flat = KxCylBsplSrf(1.0, O, Z, X, kxtest::Box3(-0.5, -0.5, 2, 0.5, 0.5, 2), false);
    EXPECT_NEAR(flat->RangeEnd(1) - flat->RangeStart(1), 1e-6, 1e-15);
    // At radius 60000 the kind still says cylinder while no form is kept, so a caller must test
    // analy and not rely on kind.
    KxrPTR<KxgeomBSPLsrf> wide =
        KxCylBsplSrf(60000.0, O, Z, X, kxtest::Box3(-0.5, -0.5, 0, 0.5, 0.5, 1), false);
    EXPECT_EQ(wide->kind, KxgeomBSPLsrf::KIND_CYLINDER);
    EXPECT_TRUE(wide->analyDone);
    EXPECT_FALSE(wide->analy);
}

TEST(KxConeBsplSrf, HalfAngleLimitAndApexDistance)
{
    KxgeomBOX box = kxtest::Box3(-1, -1, 0, 1, 1, 1);
    KxrPTR<KxgeomBSPLsrf> steep = KxConeBsplSrf(1.0, 85 * pi / 180, O, Z, X, box, false);
    ASSERT_TRUE(steep);
    EXPECT_TRUE(steep->analyDone);
    EXPECT_FALSE(steep->analy);
    // The apex would lie 0.01 / tan(30 degrees) = 0.017 from the base point. The stored form has
    // its base point 0.1 from the apex instead.
    KxrPTR<KxgeomBSPLsrf> small = KxConeBsplSrf(0.01, pi / 6, O, Z, X, box, false);
    ASSERT_TRUE(small);
    ASSERT_TRUE(small->analy);
    const auto& cone = static_cast<const KxcirCONE&>(*small->analy);
    double apex[3];
    cone.Apex(apex);
    EXPECT_NEAR(std::sqrt(kxtest::Dist3(apex, cone.basePt) * kxtest::Dist3(apex, cone.basePt)), 0.1, 1e-12);
}

TEST(KxSphereBsplSrf, PolesSeamAndBoundaryStatus)
{
    Kxtolerances tol;
    const double C[3] = {1, 2, 3}, D[3] = {0, 0, 1}, R[3] = {1, 0, 0};
    KxrPTR<KxgeomBSPLsrf> s = KxSphereBsplSrf(C, D, R, 2.0, tol);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind, KxgeomBSPLsrf::KIND_SPHERE);
    double p[3];
    // The centre has z = 3 and the radius is 2, so v goes from the pole at z = 1 to the pole at z
    // = 5. Halfway, at u = 0, the point lies along R at x = 1 + 2 = 3.
    SrfPt(*s, 0.0, s->RangeStart(1), p);
    EXPECT_NEAR(p[2], 1.0, 1e-12);
    SrfPt(*s, 0.0, s->RangeEnd(1), p);
    EXPECT_NEAR(p[2], 5.0, 1e-12);
    SrfPt(*s, 0.0, 0.5 * (s->RangeStart(1) + s->RangeEnd(1)), p);
    EXPECT_NEAR(p[0], 3.0, 1e-12);
    const KxsrfBDRYstat& st = s->GetSrfBdryStat(tol);
    // u turns about the axis (the seam sides 1 and 3), v runs pole to pole (sides 0 and 2).
    EXPECT_EQ(st.sideStatus[0], KxsrfBDRYstat::SIDE_COLLAPSED);
    EXPECT_EQ(st.sideStatus[2], KxsrfBDRYstat::SIDE_COLLAPSED);
    EXPECT_EQ(st.sideStatus[1], KxsrfBDRYstat::SIDE_JOINED);
    EXPECT_EQ(st.sideStatus[3], KxsrfBDRYstat::SIDE_JOINED);
    EXPECT_TRUE(st.special);
    EXPECT_TRUE(s->FullyClosedP(tol));
    double param = 0.0;
    // This is the pole at the start of v: the result 0 is the index of that collapsed side, and
    // param receives the v value that is constant along it.
    const double south[3] = {1, 2, 1};
    EXPECT_EQ(s->PtOnCollapsedSide(south, param, 1e-6, tol), 0);
    EXPECT_DOUBLE_EQ(param, s->RangeStart(1));
    EXPECT_EQ(s->ClosedDirs(tol), 1);
    KxrPTR<KxgeomBSPLsrf> moved = s->MoveSeam(1, 1.0);
    ASSERT_TRUE(moved);
    EXPECT_DOUBLE_EQ(moved->RangeStart(0), 1.0);
    EXPECT_NEAR(moved->RangeEnd(0), 1.0 + 2 * pi, 1e-12);
    double a[3], b[3];
    // u = 2 lies in both ranges, 0 to 2 pi and 1 to 1 + 2 pi, so it must give the same point
    // without wrapping.
    SrfPt(*s, 2.0, 0.3, a);
    SrfPt(*moved, 2.0, 0.3, b);
    EXPECT_LT(kxtest::Dist3(a, b), 1e-12);
    // A bilinear parallelogram without a form is planar.
    KxrPTR<KxgeomBSPLsrf> patch(
        kxtest::MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 2, 0, 0, 1, 1, 0, 3, 1, 0}));
    EXPECT_TRUE(patch->GetSrfBdryStat(tol).planar);
}

// A surface closed in u whose knots reach past its range (the periodic form some writers use)
// moves its seam like a clamped one: the same points, the range starting at the seam.
TEST(KxMoveSeam, KnotsPastTheRange)
{
    // Ring poles in u (the first ones repeated where the form wraps), two rows in v.
    const double ring[4][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}};
    // Degree 2 with nine knots puts the range between knots 2 and 6, which is 0 to 4 in both
    // cases. In the first, the double knots make the surface start and end on ring pole 0; in the
    // second, the first two poles are repeated at the end.
    const struct {
        const char* name;
        std::vector<double> uknots;
        std::vector<int> poles; // indices into the ring
    } cases[] = {
        {"interior double knots at the ends", {-1, 0, 0, 1, 2, 3, 4, 4, 5}, {0, 1, 2, 3, 1, 0}},
        {"uniform wrapped", {-2, -1, 0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> net;
        for (int j = 0; j < 2; ++j)
            for (int i : c.poles) {
                // The weight follows the ring index, not the position in the list, so a repeated
                // pole repeats its weight and the surface stays closed. Coordinates are stored
                // multiplied by the weight.
                const double w = i % 2 == 0 ? 1.0 : 0.8;
                const double p[4] = {ring[i][0] * w, ring[i][1] * w, double(j) * w, w};
                net.insert(net.end(), p, p + 4);
            }
        KxrPTR<KxgeomBSPLsrf> s(kxtest::MakeSrf(2, 1, c.uknots, {0, 0, 1, 1}, net, false));
        ASSERT_DOUBLE_EQ(s->RangeStart(0), 0.0);
        ASSERT_DOUBLE_EQ(s->RangeEnd(0), 4.0);
        KxrPTR<KxgeomBSPLsrf> moved = s->MoveSeam(1, 1.5);
        ASSERT_TRUE(moved);
        EXPECT_TRUE(moved->Knots(0).ClampedP());
        EXPECT_NEAR(moved->RangeStart(0), 1.5, 1e-12);
        EXPECT_NEAR(moved->RangeEnd(0), 5.5, 1e-12);
        // Steps of 0.25 are exact in binary, so the loop reaches 5.5. Past 4 the first surface is
        // read one period back: u = 5 on the moved one is u = 1 on s.
        for (double u = 1.5; u <= 5.5; u += 0.25)
            for (double v : {0.0, 0.4, 1.0}) {
                double a[3], b[3];
                SrfPt(*s, u > 4.0 ? u - 4.0 : u, v, a);
                SrfPt(*moved, u, v, b);
                EXPECT_LT(kxtest::Dist3(a, b), 1e-12) << "u " << u << " v " << v;
            }
    }
}
