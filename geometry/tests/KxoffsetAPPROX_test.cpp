// Explicit approximations of offset surfaces, under an injected wall clock.
#include "KxbsplTestUtil.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxbdrySRF.h"
#include "geometry/KxsrfPROJECT.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxoffsetAPPROX.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace
{

using kxtest::Dist3;
using kxtest::MakeSrf;

KxgeomBSPLsrf* Cylinder(double r)
{
    return kxtest::FullCylinder(r);
}

KxgeomBSPLsrf* Plane()
{
    return MakeSrf(1, 1, {0, 0, 2, 2}, {0, 0, 3, 3}, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0});
}

// A wavy bicubic patch that needs refinement.
KxgeomBSPLsrf* Wavy()
{
    std::vector<double> net;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            net.insert(net.end(), {double(i), double(j), ((i + j) % 2) ? 1.2 : -1.2});
    return MakeSrf(3, 3, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, net);
}

int64_t gNow = 1000;
int64_t FrozenClock()
{
    return gNow;
}
int64_t RacingClock()
{
    return gNow += 20;
}

struct ClockGuard {
    explicit ClockGuard(KxwallCLOCKfn c) { KxSetOffsetClock(c); }
    ~ClockGuard() { KxSetOffsetClock(nullptr); }
};

double WorstError(const KxgeomBSPLsrf& approx, const KxbsplOFFSET& exact)
{
    double worst = 0.0;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const double u = exact.RangeStart(0) + exact.Knots(0).RangeLength() * i / 20.0;
            const double v = exact.RangeStart(1) + exact.Knots(1).RangeLength() * j / 20.0;
            double a[3], b[3];
            approx.EvalDerivs(u, v, 0, a, nullptr, false);
            exact.EvalDerivs(u, v, 0, b, nullptr, false);
            worst = std::max(worst, Dist3(a, b));
        }
    return worst;
}

TEST(KxoffsetAPPROX, PlanesAndCylindersAreApproximatedWithinTolerance)
{
    ClockGuard clock(&FrozenClock);
    struct Case {
        const char* name;
        KxgeomBSPLsrf* (*make)();
        double d, bound;
    } cases[] = {{"plane", Plane, 5.0, 1e-12}, {"cylinder", [] { return Cylinder(5.0); }, 1.0, 2e-2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxrPTR<KxgeomBSPLsrf> base(c.make());
        KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, c.d));
        KxoffsetFIT how = KxoffsetFIT::NotBuilt;
        Kxtolerances tol;
        KxrPTR<KxgeomBSPLsrf> a = off->ApproxBspl(tol, 125000, &how);
        ASSERT_TRUE(a);
        EXPECT_EQ(how, KxoffsetFIT::Within);
        EXPECT_NE(a->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
        EXPECT_LT(WorstError(*a, *off), c.bound);
        EXPECT_EQ(tol.SizeStack.Count(), 0);
    }
}

TEST(KxoffsetAPPROX, OffsetsOfOffsetsAndTinyDistances)
{
    KxrPTR<KxgeomBSPLsrf> base(Plane());
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, 2.0));
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> back = off->OffsetSrf(-2.0, tol);
    EXPECT_EQ(back->GetKind(), KxgeomBSPLsrf::KIND_GENERAL);
    KxrPTR<KxgeomBSPLsrf> more = off->OffsetSrf(1.0, tol);
    EXPECT_EQ(more->OffsetDistance(), 3.0);
    KxrPTR<KxbsplOFFSET> tiny(new KxbsplOFFSET(*base, 1e-12));
    KxrPTR<KxgeomBSPLsrf> copy = tiny->ApproxBspl(tol);
    EXPECT_EQ(copy->GetKind(), KxgeomBSPLsrf::KIND_GENERAL);
    // A plain plane offsets to an explicit surface.
    KxrPTR<KxgeomBSPLsrf> explicitOff = base->OffsetSrf(5.0, tol);
    EXPECT_NE(explicitOff->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
    double p[3];
    explicitOff->EvalDerivs(1, 1, 0, p, nullptr, false);
    EXPECT_NEAR(std::fabs(p[2]), 5.0, 1e-12);
}

double WorstProjError(const KxgeomBSPLsrf& approx, const KxbsplOFFSET& exact);

TEST(KxoffsetAPPROX, TheClockAndTheControlPointLimitStopTheRefinement)
{
    KxrPTR<KxgeomBSPLsrf> base(Wavy());
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, 0.8));
    Kxtolerances tol;
    {
        // Time stands still: the passes run to their end, the same way every time.
        ClockGuard clock(&FrozenClock);
        KxoffsetFIT first = KxoffsetFIT::NotBuilt, second = KxoffsetFIT::NotBuilt;
        KxrPTR<KxgeomBSPLsrf> a = off->ApproxBspl(tol, 125000, &first);
        KxrPTR<KxgeomBSPLsrf> b = off->ApproxBspl(tol, 125000, &second);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(first, second);
        EXPECT_EQ(a->Knots(0).n, b->Knots(0).n);
        EXPECT_GT(a->Knots(0).n, base->Knots(0).n); // it was refined
        if (first == KxoffsetFIT::Within) {
            EXPECT_LT(WorstProjError(*a, *off), 0.1);
        }
    }
    {
        // No room to refine: the unrefined net comes back, not verified.
        ClockGuard clock(&FrozenClock);
        KxoffsetFIT how = KxoffsetFIT::Within;
        KxrPTR<KxgeomBSPLsrf> a = off->ApproxBspl(tol, 16, &how);
        ASSERT_TRUE(a);
        EXPECT_EQ(how, KxoffsetFIT::OutOfTol);
        EXPECT_EQ(a->Knots(0).n, base->Knots(0).n);
    }
    {
        // Time runs out during the first check: reported as not verified, not as success.
        ClockGuard clock(&RacingClock);
        KxoffsetFIT how = KxoffsetFIT::Within;
        KxrPTR<KxgeomBSPLsrf> a = off->ApproxBspl(tol, 125000, &how);
        ASSERT_TRUE(a);
        EXPECT_EQ(how, KxoffsetFIT::TimedOut);
    }
}

KxframeREC Frame()
{
    return KxframeREC{{1, -2, 0.5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

KxgeomBSPLsrf* Sphere()
{
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> s = KxSphereBsplSrfForBdry(Frame(), 3.0, KxbdryLOOPS{}, KxgeomBOX(3), tol);
    return s ? new KxgeomBSPLsrf(*s) : nullptr;
}

KxgeomBSPLsrf* Torus()
{
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> s = KxTorusBsplSrfForBdry(Frame(), 4.0, 1.0, KxbdryLOOPS{}, false, nullptr, tol);
    return s ? new KxgeomBSPLsrf(*s) : nullptr;
}

// A bicubic cap over a quarter disc whose row v = 0 is collapsed into its apex
// (a pole with one tangent plane).
KxgeomBSPLsrf* PoleCap()
{
    std::vector<double> net;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double r = j / 3.0, a = 0.5 * M_PI * i / 3.0;
            net.insert(net.end(), {r * std::cos(a), r * std::sin(a), 1.0 - 0.8 * r * r});
        }
    return MakeSrf(3, 3, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, net);
}

// The largest distance from the true offset point to the approximation, found
// from the same (u, v), at 21 x 21 parameters over the surface, its sides and
// corners (a pole among them) included.
double WorstProjError(const KxgeomBSPLsrf& approx, const KxbsplOFFSET& exact)
{
    double worst = 0.0;
    Kxtolerances tol;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            double uv[2] = {exact.RangeStart(0) + exact.Knots(0).RangeLength() * i / 20.0,
                            exact.RangeStart(1) + exact.Knots(1).RangeLength() * j / 20.0};
            double T[3], foot[3], dist = DBL_MAX;
            exact.EvalDerivs(uv[0], uv[1], 0, T, nullptr, false);
            approx.EvalDerivs(uv[0], uv[1], 0, foot, nullptr, false);
            double e = Dist3(T, foot);
            if (KxProjectPtToSrfFrom(approx, T, uv, foot, dist, tol) == 0)
                e = std::min(e, dist);
            worst = std::max(worst, e);
        }
    return worst;
}

// What a writer puts in place of a surface: the approximation of an offset one, nothing for a
// plain one.
TEST(KxoffsetAPPROX, WritersTakeTheExplicitFormOfOffsetSurfacesOnly)
{
    ClockGuard clock(&FrozenClock);
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> plane(Plane());
    EXPECT_FALSE(KxOffsetExplicitSrf(*plane, tol, 125000));
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*plane, 5.0));
    KxrPTR<KxgeomBSPLsrf> a = KxOffsetExplicitSrf(*off, tol, 0);
    ASSERT_TRUE(a);
    EXPECT_NE(a->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
    EXPECT_LT(WorstError(*a, *off), 1e-9);
}

// The offset of a sphere is the net scaled about the centre: one pass, no
// refinement, exact at the same parameters.
TEST(KxoffsetAPPROX, ASphereOffsetIsItsNetScaledAboutTheCentre)
{
    KxrPTR<KxgeomBSPLsrf> base(Sphere());
    ASSERT_TRUE(base);
    for (double d : {1.5, -1.0}) {
        KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, d));
        Kxtolerances tol;
        KxoffsetFIT how = KxoffsetFIT::NotBuilt;
        KxrPTR<KxgeomBSPLsrf> a = off->ApproxBspl(tol, 125000, &how);
        ASSERT_TRUE(a) << d;
        EXPECT_EQ(how, KxoffsetFIT::Within) << d;
        EXPECT_EQ(a->Knots(0).n, base->Knots(0).n) << d;
        EXPECT_EQ(a->Knots(1).n, base->Knots(1).n) << d;
        EXPECT_LT(WorstError(*a, *off), 1e-9) << d;
        const double centre[3] = {1, -2, 0.5}, k = (3.0 + d) / 3.0;
        for (int j = 0; j <= base->Knots(1).n; ++j)
            for (int i = 0; i <= base->Knots(0).n; ++i) {
                double p[3], q[3];
                base->GetCtlpt(i, j, p);
                a->GetCtlpt(i, j, q);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(q[c], centre[c] + k * (p[c] - centre[c]), 1e-9) << i << " " << j;
            }
    }
}

// Analytic and free surfaces, poles included, all come back within the
// tolerance of the export approximation.
TEST(KxoffsetAPPROX, TableOfSurfacesConvergesWithinTolerance)
{
    ClockGuard clock(&FrozenClock);
    struct Case {
        const char* name;
        KxgeomBSPLsrf* (*make)();
        double d;
    } cases[] = {
        {"plane", Plane, 5.0},
        {"cylinder outwards", [] { return Cylinder(5.0); }, 1.0},
        {"cylinder inwards", [] { return Cylinder(5.0); }, -2.0},
        {"sphere", Sphere, 0.7},
        {"torus", Torus, 0.4},
        {"torus inwards", Torus, -0.3},
        {"free bicubic patch", Wavy, 0.3},
        {"cap with a pole", PoleCap, 0.2},
        {"cap with a pole, inwards", PoleCap, -0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxrPTR<KxgeomBSPLsrf> base(c.make());
        ASSERT_TRUE(base);
        KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, c.d));
        Kxtolerances tol;
        KxoffsetFIT how = KxoffsetFIT::NotBuilt;
        KxrPTR<KxgeomBSPLsrf> a = off->ApproxBspl(tol, 125000, &how);
        ASSERT_TRUE(a);
        EXPECT_EQ(how, KxoffsetFIT::Within);
        // The accepted error: twice the relative accuracy (at least 0.001) of the control box.
        const double accepted = 2.0 * std::max(tol.CompAcc(), 0.001) * base->CtlptBoxSize();
        // The check samples each patch at its quarter points and, on the sides of
        // the surface, at the sides' points: over the whole surface, sides, corners
        // and poles included, the approximation holds what the check accepts, with
        // a few hundred control points at most.
        EXPECT_LT(WorstProjError(*a, *off), accepted);
        EXPECT_LT((a->Knots(0).n + 1) * (a->Knots(1).n + 1), 500);
    }
}

// Measured at the same (u, v), an approximation that lies on the offset but runs through it at
// other parameters is refused; measured to the nearest point it passes. One that lies off the
// offset fails both ways, and the offset net of a plane passes both.
TEST(KxoffsetAPPROX, TheParametricMeasureRefusesAnApproximationShiftedInParameters)
{
    KxrPTR<KxgeomBSPLsrf> base(
        MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    const double d = 1.0, tol = 1e-6;
    const struct {
        const char* what;
        double stretch, shift, lift; // x of a control point becomes shift + stretch x; z grows by lift
        bool closest, parametric;    // within by each measure
    } cases[] = {
        {"the offset net", 1.0, 0.0, 0.0, true, true},
        {"the offset, run at other parameters", 2.0, -0.45, 0.0, true, false},
        {"the offset, moved along itself", 1.0, 0.02, 0.0, false, false}, // its side falls short
        {"beside the offset", 1.0, 0.0, 0.3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxrPTR<KxgeomBSPLsrf> a = KxOffsetNet(*base, d);
        ASSERT_TRUE(a);
        for (int j = 0; j <= a->Knots(1).n; ++j)
            for (int i = 0; i <= a->Knots(0).n; ++i) {
                double* p = a->Ctlpt(i, j);
                p[0] = c.shift + c.stretch * p[0];
                p[2] += c.lift;
            }
        a->ClearBreakpoints();
        EXPECT_EQ(KxOffsetWithinP(*a, *base, d, tol, KxoffsetMEASURE::Closest), c.closest);
        EXPECT_EQ(KxOffsetWithinP(*a, *base, d, tol, KxoffsetMEASURE::Parametric), c.parametric);
    }
    // The plane's offset by the parametric measure is the explicit one still.
    Kxtolerances t;
    KxrPTR<KxgeomBSPLsrf> off = base->OffsetSrf(d, t, KxoffsetMEASURE::Parametric);
    ASSERT_TRUE(off);
    EXPECT_NE(off->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
}

} // namespace
