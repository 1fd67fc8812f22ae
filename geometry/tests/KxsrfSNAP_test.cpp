// Parameters snapped onto range ends, seams and collapsed sides; the parameter
// along a collapsed side in a given direction.
#include "KxbsplTestUtil.h"

#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr double kNone = 1e308; // no distance given

KxrPTR<KxgeomBSPLsrf> Cylinder()
{
    return KxrPTR<KxgeomBSPLsrf>(kxtest::FullCylinder(1.0));
}

// A full cone with its apex at the origin, axis z, the ruling through (1, 0, 1).
KxrPTR<KxgeomBSPLsrf> Cone()
{
    const double O[3] = {0, 0, 0}, D[3] = {0, 0, 1}, P0[3] = {0, 0, 0}, P1[3] = {1, 0, 1};
    return KxRevolveLineFull(O, D, P0, P1);
}

// Order 0 asks for the position only, which lands in P as three coordinates.
void PointAt(const KxgeomBSPLsrf& s, double u, double v, double* P)
{
    const double uv[2] = {u, v};
    s.EvalDerivsUV(uv, 0, P, nullptr, false);
}

// The found u and the qu that makes Q are separate, so a row can pair a parameter some way off the
// seam with a point lying on it. Where both are equal, parameters and point agree.
struct SeamCase {
    const char* name;
    double u, v; // found parameters (range u [0, 4])
    double qu;   // Q is the surface point at (qu, v)
    double D[3]; // direction (all zero: none)
    bool dirFlag;
    double expectU;
};

TEST(KxsrfSNAP, SnapUvToSidesOnACylinderSeam)
{
    // The point decides as much as the parameter does: u = 0.08 is 2 % of the range from the start
    // and moves to 0 when Q is on the seam (qu = 0), but stays when Q is its own point (qu =
    // 0.08). Closeness alone gives 3.9 -> 4, while a direction along the seam overrides it and
    // sends 0.08 to 4.
    const SeamCase cases[] = {
        {"near seam point goes to the near end", 0.08, 0.5, 0.0, {0, 0, 0}, false, 0.0},
        {"near the upper end", 3.9, 0.5, 0.0, {0, 0, 0}, false, 4.0},
        {"direction along the seam tangent picks u end", 0.08, 0.5, 0.0, {0, 0, 1}, true, 4.0},
        {"direction against the seam tangent picks u start", 3.9, 0.5, 0.0, {0, 0, -1}, true, 0.0},
        {"direction across the seam decides nothing", 0.08, 0.5, 0.0, {0, 1, 0}, true, 0.08},
        {"a point off the seam stays", 0.08, 0.5, 0.08, {0, 0, 0}, false, 0.08},
        {"the middle of the range never moves", 2.0, 0.5, 0.0, {0, 0, 0}, false, 2.0},
        {"within the end tolerance only the end snap acts", 1e-6, 0.5, 1e-6, {0, 0, 0}, false, 0.0},
    };
    const auto srf = Cylinder();
    Kxtolerances tol;
    // The seam rows mean something only if the surface counts as closed, so the test stops here
    // when side 3 is not joined.
    ASSERT_EQ(srf->GetSrfBdryStat(tol).sideStatus[3], KxsrfBDRYstat::SIDE_JOINED);
    for (const SeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        double Q[3];
        PointAt(*srf, c.qu, c.v, Q);
        // The snap changes its parameters in place, so each row works on copies and the expected
        // values stay comparable.
        double u = c.u, v = c.v;
        // An all-zero D stands for no direction and is passed as a null pointer, not as a vector
        // of length zero.
        const bool anyD = c.D[0] != 0 || c.D[1] != 0 || c.D[2] != 0;
        srf->SnapUvToSides(Q, u, v, anyD ? c.D : nullptr, c.dirFlag, kNone, tol);
        EXPECT_DOUBLE_EQ(u, c.expectU);
        EXPECT_DOUBLE_EQ(v, c.v);
    }
}

TEST(KxsrfSNAP, SnapUvToSidesFromKeepsTheReferenceCopy)
{
    // The jump from the reference decides the end. From 3.8 to 0.2 is 3.6 of 4, or 90 % of the
    // range, so the seam was crossed and u stays on the reference's side at 4. From 0.3 to 0.08 is
    // only 5.5 %, so no crossing is assumed and u moves only if Q is on the seam.
    struct Case {
        const char* name;
        double refU, u, qu, expectU;
    } const cases[] = {
        {"crossed by more than 60 % from 0.95", 3.8, 0.2, 0.2, 4.0},
        {"crossed the other way", 0.2, 3.8, 3.8, 0.0},
        {"not crossed: the near end when on the seam", 0.3, 0.08, 0.0, 0.0},
        {"not crossed and off the seam", 0.3, 0.08, 0.08, 0.08},
    };
    const auto srf = Cylinder();
    Kxtolerances tol;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double Q[3];
        PointAt(*srf, c.qu, 0.5, Q);
        const double R[2] = {c.refU, 0.5};
        double u = c.u, v = 0.5;
        srf->SnapUvToSidesFrom(R, nullptr, Q, u, v, kNone, tol);
        EXPECT_DOUBLE_EQ(u, c.expectU);
    }
}

TEST(KxsrfSNAP, CollapsedSideTakesPointsNearItsPole)
{
    const auto srf = Cone();
    ASSERT_TRUE(srf);
    Kxtolerances tol;
    const KxsrfBDRYstat& st = srf->GetSrfBdryStat(tol);
    // Stays -1 if no side is collapsed, which then fails the check below instead of testing a
    // wrong side.
    int side = -1;
    for (int s = 0; s < 4; ++s)
        if (st.sideStatus[s] == KxsrfBDRYstat::SIDE_COLLAPSED)
            side = s;
    ASSERT_EQ(side, 0) << "the apex is the side v = start";
    const double v0 = srf->RangeStart(1), v1 = srf->RangeEnd(1);
    // Halfway round the cone, u is far from both ends, so a change of u cannot come from the seam
    // and the check on uu stays clear.
    const double u = 0.5 * (srf->RangeStart(0) + srf->RangeEnd(0));
    struct Case {
        const char* name;
        double vFrac;
        bool atPole; // Q is the apex itself (else the point at the parameters)
        bool dirFlag;
        bool snapped;
    } const cases[] = {
        {"the apex found just inside the side", 0.05, true, false, true},
        {"a point off the apex stays", 0.05, false, false, false},
        {"with a direction flag collapsed sides are left alone", 0.05, true, true, false},
        {"outside the near zone", 0.3, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double vv = v0 + c.vFrac * (v1 - v0), uu = u;
        double Q[3];
        PointAt(*srf, uu, c.atPole ? v0 : vv, Q);
        srf->SnapUvToSides(Q, uu, vv, nullptr, c.dirFlag, kNone, tol);
        // The comparison is exact on purpose: a snapped parameter must equal the range start
        // itself, and a value merely close to it counts as not snapped.
        EXPECT_EQ(vv == v0, c.snapped);
        EXPECT_DOUBLE_EQ(uu, u);
    }
}

TEST(KxsrfSNAP, SnapUvToEndsUsesTheParameterTolerance)
{
    const auto srf = Cylinder();
    Kxtolerances tol;
    tol.PushParamRange(4.0); // tolerance 4 x 8e-5 = 3.2e-4
    // The rows lie on both sides of the limit of 3.2e-4: an offset of 3e-4 from either end of u is
    // pulled onto that end, while 4e-4 is left as it is. The last row does the same for the upper
    // end of v with 1e-5.
    struct Case {
        double u, v, eu, ev;
    } const cases[] = {
        {3e-4, 0.5, 0.0, 0.5},
        {4.0 - 3e-4, 0.5, 4.0, 0.5},
        {4e-4, 0.5, 4e-4, 0.5},
        {2.0, 1.0 - 1e-5, 2.0, 1.0},
    };
    for (const Case& c : cases) {
        double u = c.u, v = c.v;
        srf->SnapUvToEnds(u, v, tol);
        EXPECT_DOUBLE_EQ(u, c.eu);
        EXPECT_DOUBLE_EQ(v, c.ev);
    }
    tol.PopParamRange();
}

TEST(KxsrfSNAP, SideParamForDirFindsTheRulingOfAConeApex)
{
    const auto srf = Cone();
    ASSERT_TRUE(srf);
    Kxtolerances tol;
    tol.PushParamRange(srf->MaxParamRange());
    const double u0 = srf->RangeStart(0), u1 = srf->RangeEnd(0);
    const double vEnd = srf->RangeEnd(1);
    for (const double f : {0.1, 0.3, 0.55, 0.8}) {
        SCOPED_TRACE(f);
        const double uExp = u0 + f * (u1 - u0);
        // With the apex at the origin, the rim point P is also the direction of its ruling, so it
        // can be handed over as the direction without subtracting anything.
        double P[3];
        PointAt(*srf, uExp, vEnd, P); // the apex is the origin
        double t = u0;
        ASSERT_EQ(srf->SideParamForDir(1, P, 0, t, tol, false, false), 0);
        double Q[3];
        PointAt(*srf, t, vEnd, Q);
        // Compares the rim points instead of the parameters, so the tolerance is a length in
        // space.
        EXPECT_LT(kxtest::Dist3(P, Q), 1e-6);
    }
    // Along the pole's normal no ruling leaves the apex: no candidate.
    const double axis[3] = {0, 0, 1};
    // A start value that no search result is expected to produce by chance; finding it unchanged
    // afterwards shows that the failing call, which returns 4, leaves t alone.
    double t = 0.25;
    EXPECT_EQ(srf->SideParamForDir(1, axis, 0, t, tol, false, false), 4);
    EXPECT_DOUBLE_EQ(t, 0.25);
    tol.PopParamRange();
}

} // namespace
