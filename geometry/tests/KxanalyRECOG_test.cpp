/*
 * Checks that the analytic form of a surface can be found again from its knots and poles alone.
 * Surfaces come from builders that already store a form; Bare makes a copy without it, so
 * GetAnalySrf has to search, and the result is compared with the stored form. Further tests cover
 * the mask that narrows the search, shapes that must be refused, and surfaces of revolution with a
 * free profile.
 */
#include "geometry/KxanalyBOUNDED.h"
#include "geometry/KxanalyRECOG.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace
{

constexpr double pi = std::numbers::pi;
const double O[3] = {0.5, -1, 2};
const double Z[3] = {0, 0, 1};
const double X[3] = {1, 0, 0};
const double Dt[3] = {0, 0.6, 0.8}; // a tilted unit axis
const double Rt[3] = {1, 0, 0};     // perpendicular to it

// The surface with its stored form taken off (a copy).
KxrPTR<KxgeomBSPLsrf> Bare(const KxgeomBSPLsrf& s)
{
    // Work on a copy, since the caller still needs the stored form for comparison. The boundary
    // status is dropped too, so that the search starts from the geometry and not from results kept
    // with the original.
    KxrPTR<KxgeomBSPLsrf> c(new KxgeomBSPLsrf(s));
    c->SetAnalySrf(nullptr, false);
    c->bdryStat.reset();
    return c;
}

} // namespace

// make is run inside the test, not while the table is registered, so each test builds its own
// surface.
struct BuilderCase {
    const char* name;
    std::function<KxrPTR<KxgeomBSPLsrf>()> make;
};

// GoogleTest finds this by argument lookup and prints the case name in messages; without it a case
// would be shown as raw bytes.
void PrintTo(const BuilderCase& c, std::ostream* os)
{
    *os << c.name;
}

class KxRecogniseBuilders : public ::testing::TestWithParam<BuilderCase>
{
};

TEST_P(KxRecogniseBuilders, StoredFormIsFoundAgain)
{
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> built = GetParam().make();
    ASSERT_TRUE(built);
    ASSERT_TRUE(built->analy);
    KxrPTR<KxgeomBSPLsrf> bare = Bare(*built);
    KxrPTR<KxanalySRF> found = bare->GetAnalySrf(tol, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->kind, built->analy->kind);
    // The search must leave the tolerance object's size stack as it found it, or later tolerances
    // would depend on an earlier call.
    EXPECT_EQ(tol.SizeStack.Count(), 0);
    {
        // Comparing forms needs a size for the tolerances, held for this block. Option 1 lets
        // planes and circular cylinders agree with opposite axes; cones must still match in sense.
        KxtolSIZEscope size(tol, built->CtlptBoxSize());
        EXPECT_TRUE(built->analy->SameSrfP(*found, tol, 1));
    }
    // The stored form comes back oriented to the net.
    KxrPTR<KxanalySRF> stored = built->GetAnalySrf(tol, 0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind, built->analy->kind);
}

INSTANTIATE_TEST_SUITE_P(
    Builders, KxRecogniseBuilders,
    ::testing::Values(
        BuilderCase{"cylinder",
                    [] { return KxCylBsplSrf(1.5, O, Dt, Rt, kxtest::Box3(-1, -1, -1, 2, 2, 3), false); }},
        BuilderCase{"cylinderRange",
                    [] {
                        return KxCylBsplSrfRange(0.7, O, Z, X, 0.3, 2.0, kxtest::Box3(-1, -1, 0, 1, 1, 4),
                                                 false);
                    }},
        BuilderCase{
            "cone",
            [] { return KxConeBsplSrf(2.0, pi / 6, O, Dt, Rt, kxtest::Box3(-1, -1, 0, 1, 1, 1), false); }},
        BuilderCase{"coneRange",
                    [] {
                        return KxConeBsplSrfRange(1.0, 0.3, O, Z, X, 0.0, 4.0,
                                                  kxtest::Box3(-1, -1, 0, 1, 1, 2), false);
                    }},
        BuilderCase{"sphere",
                    [] {
                        // These lambdas capture nothing, so they cannot share the test's
                        // tolerances and make their own.
                        Kxtolerances tol;
                        return KxSphereBsplSrf(O, Dt, Rt, 3.0, tol);
                    }},
        BuilderCase{"sphereRange",
                    [] {
                        Kxtolerances tol;
                        return KxSphereBsplSrfRange(O, Z, X, 3.0, 0.5, 2.5, 0.4, 2.0, tol);
                    }},
        BuilderCase{"torus", [] { return KxTorusBsplSrf(O, Dt, Rt, Rt, 5.0, 1.0); }},
        BuilderCase{"torusRange", [] { return KxTorusBsplSrfRange(O, Z, X, Z, 4.0, 0.5, 0.0, 1.5); }},
        BuilderCase{"rectangle", [] {
                        // U and V are the y and z directions, so this rectangle lies in the plane
                        // x = 0.5, across the x axis.
                        const double U[3] = {0, 1, 0}, V[3] = {0, 0, 1};
                        return KxgeomBSPLsrf::MakeRectangle(O, 2.0, U, 3.0, V);
                    }}));

TEST(KxgeomBSPLsrfGetAnalySrf, RadiiAndAxes)
{
    Kxtolerances tol;
    // Bare copies its argument, so the surface built here may be released at the end of the
    // statement.
    KxrPTR<KxgeomBSPLsrf> cyl = Bare(*KxCylBsplSrf(1.5, O, Dt, Rt, kxtest::Box3(-1, -1, -1, 2, 2, 3), false));
    KxrPTR<KxanalySRF> f = cyl->GetAnalySrf(tol, kKxMaskHoles);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->kind, KxanalySRF::KIND_CIR_CYLINDER);
    EXPECT_NEAR(static_cast<KxcirCYLINDER&>(*f).radius, 1.5, 1e-9);
    // The axis is Dt, whose y part is 0.6. Its sense is not fixed by the search, hence the
    // absolute value.
    EXPECT_NEAR(std::fabs(static_cast<KxcirCYLINDER&>(*f).axis[1]), 0.6, 1e-9);
    KxrPTR<KxgeomBSPLsrf> tor = Bare(*KxTorusBsplSrf(O, Z, X, X, 5.0, 1.0));
    f = tor->GetAnalySrf(tol, 0);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->kind, KxanalySRF::KIND_TORUS);
    EXPECT_NEAR(static_cast<Kxtorus&>(*f).majorRadius, 5.0, 1e-9);
    EXPECT_NEAR(static_cast<Kxtorus&>(*f).minorRadius, 1.0, 1e-9);
    // With the cylinder and cone mask a torus is not tried.
    EXPECT_FALSE(tor->GetAnalySrf(tol, kKxMaskHoles));
    // The same surface gave a torus with mask 0 above, so the mask has to hold even after a wider
    // search succeeded.
    EXPECT_TRUE(tor->GetAnalySrf(tol, kKxMaskRevolved));
}

TEST(KxgeomBSPLsrfGetAnalySrf, Refusals)
{
    Kxtolerances tol;
    // Cone half angle above 84 degrees.
    KxrPTR<KxgeomBSPLsrf> steep =
        Bare(*KxConeBsplSrf(1.0, 85 * pi / 180, O, Z, X, kxtest::Box3(-1, -1, 0, 1, 1, 1), false));
    EXPECT_FALSE(steep->GetAnalySrf(tol, 0));
    // A thin torus.
    KxrPTR<KxgeomBSPLsrf> thin = Bare(*KxTorusBsplSrf(O, Z, X, X, 1.0, 0.0005));
    EXPECT_FALSE(thin->GetAnalySrf(tol, 0));
    // A flat annulus: a line normal to the axis turned a full turn is never a cylinder.
    const double P0[3] = {1, 0, 0}, P1[3] = {3, 0, 0}, A[3] = {0, 0, 0};
    KxrPTR<KxgeomBSPLsrf> annulus = KxRevolveLineFull(A, Z, P0, P1);
    ASSERT_TRUE(annulus);
    KxrPTR<KxanalySRF> f = annulus->GetAnalySrf(tol, 0);
    EXPECT_TRUE(!f || f->kind == KxanalySRF::KIND_PLANE);
    // An offset surface, even of an analytic base.
    KxrPTR<KxgeomBSPLsrf> base = Bare(*KxCylBsplSrf(1.5, O, Z, X, kxtest::Box3(-1, -1, 0, 1, 1, 1), false));
    // The offset of a cylinder is again a cylinder in shape, yet the offset surface is refused
    // because of its type.
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, 0.1));
    EXPECT_FALSE(off->GetAnalySrf(tol, 0));
    // A nonrational approximation of a cylinder.
    std::vector<double> net;
    // The poles lie on the unit circle, but without weights the curve falls inside it: at mid
    // parameter both coordinates are 0.25 + 0.5 * 0.707 = 0.604, a radius of 0.854 instead of 1.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            net.insert(net.end(), {std::cos(i * pi / 4), std::sin(i * pi / 4), double(j)});
    KxrPTR<KxgeomBSPLsrf> approx(kxtest::MakeSrf(2, 1, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1}, net));
    EXPECT_FALSE(approx->GetAnalySrf(tol, 0));
    // Recognition keeps a recorded "no form".
    KxrPTR<KxgeomBSPLsrf> wide = KxCylBsplSrf(60000.0, O, Z, X, kxtest::Box3(-1, -1, 0, 1, 1, 1), false);
    EXPECT_FALSE(wide->GetAnalySrf(tol, 0));
}

TEST(KxgeomBSPLsrfGetRevolveSrf, ProfilesAndStepAngles)
{
    Kxtolerances tol;
    // A cubic profile turned about z: a surface of revolution.
    KxrPTR<KxgeomBSPLcrv> prof(
        kxtest::MakeCrv(3, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 0, 0, 2, 0, 1, 1.5, 0, 2, 3, 0, 3}));
    // The profile's poles have radii 1, 2, 1.5 and 3, so the surface is no cylinder or cone and
    // the general search ends at the form of revolution.
    const double A[3] = {0, 0, 0}, B[3] = {0, 0, 1};
    KxrPTR<KxgeomBSPLsrf> rev = KxRevolveCrvToBsplSrf(*prof, A, B, 0.0, 2 * pi, false);
    ASSERT_TRUE(rev);
    KxrPTR<KxrevolveSRF> r = rev->GetRevolveSrf(tol);
    ASSERT_TRUE(r);
    EXPECT_NEAR(std::fabs(r->axis[2]), 1.0, 1e-12);
    ASSERT_TRUE(r->profile);
    KxrPTR<KxanalySRF> any = rev->GetAnalySrf(tol, 0);
    ASSERT_TRUE(any);
    EXPECT_EQ(any->kind, KxanalySRF::KIND_REVOLVE);
    // One point of one row turned by 0.001 more: refused.
    KxrPTR<KxgeomBSPLsrf> bent(new KxgeomBSPLsrf(*rev));
    // Ctlpt gives direct access to the net. Turning the pole about z keeps its radius, height and
    // weight, so only its step angle differs from the other rows.
    double* P = bent->Ctlpt(1, 2);
    const double c = std::cos(0.001), s = std::sin(0.001);
    // Both old values are read first because the new y needs the unturned x.
    const double x = P[0], y = P[1];
    P[0] = c * x - s * y;
    P[1] = s * x + c * y;
    // The net was written directly and the copy may hold results taken over from rev, so they are
    // cleared before searching again.
    bent->ClearCaches();
    EXPECT_FALSE(bent->GetRevolveSrf(tol));
}
