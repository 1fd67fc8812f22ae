/*
 * Builds B-spline surfaces from hand-made face boundaries and checks their shape, type, extent and
 * seam position. Bdry collects closed loops of curves, a builder turns a frame, radii and those
 * loops into a surface, and the tests read kind, analy and closedU from it and measure sampled
 * points against the exact shape. Further tests cover the steps around this: lists of angle ranges
 * and their gaps, typing of swept and revolved profiles, splitting loops at seams, and turning a
 * seam onto a point. The curves must outlive the loops that point at them, and the source system
 * settings are shared state that a test has to restore.
 */
#include "geometry/KxangleINVS.h"
#include "geometry/KxanalyCRV.h"
#include "geometry/KxanalyTYPE.h"
#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxanalyBOUNDED.h"
#include "geometry/KxbdrySRF.h"
#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace
{

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180.0;

// A frame along the world axes. A null o leaves the origin at zero; otherwise three doubles are
// read from it.
KxframeREC Frame(const double* o = nullptr)
{
    KxframeREC f{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (o)
        std::copy(o, o + 3, f.origin);
    return f;
}

// Keeps the curves of hand-made boundaries alive.
struct Bdry {
    // The uses in loops hold plain pointers taken from these references, so a Bdry has to stay in
    // scope until the surface has been built.
    std::vector<KxrPTR<KxgeomBSPLcrv>> curves;
    KxbdryLOOPS loops;
    // Starts at 1 so that no vertex id turns into a null pointer, and grows with each loop so that
    // two loops do not share a vertex.
    int nextVtx = 1;

    // A loop of the curves in order; each ends where the next starts.
    void Loop(std::vector<KxrPTR<KxgeomBSPLcrv>> cs)
    {
        // The caller passes the curves head to tail; nothing here checks that their ends meet.
        // Flags such as seam, closed and sense keep their defaults, and tests that need them set
        // them on the finished uses afterwards.
        KxbdryLOOP l;
        const int first = nextVtx;
        for (size_t i = 0; i < cs.size(); ++i) {
            KxbdryUSE u;
            u.crv = cs[i].get();
            cs[i]->StartPt(u.start);
            // Vertices are small integers cast to pointers. They give identity for comparison and
            // point at nothing, so they must not be dereferenced. In a first loop of three curves
            // the starts are 1, 2, 3 and the ends 2, 3, 1.
            u.startVtx = reinterpret_cast<const void*>(intptr_t(nextVtx + int(i)));
            // The last curve closes the loop on the first vertex. A loop of one curve therefore
            // starts and ends on the same id.
            u.endVtx =
                reinterpret_cast<const void*>(intptr_t(i + 1 == cs.size() ? first : nextVtx + int(i) + 1));
            l.uses.push_back(u);
            curves.push_back(cs[i]);
        }
        nextVtx += int(cs.size());
        loops.loops.push_back(l);
    }
};

// Arc about the z axis at height z, radius rho, from angle a through sweep s.
KxrPTR<KxgeomBSPLcrv> Parallel(double rho, double z, double a, double s)
{
    // S is the start point at angle a. A negative sweep turns the axis over and passes the
    // absolute angle, so the arc runs clockwise seen from above: Parallel(5, 10, pi, -pi) goes
    // from (-5, 0, 10) back to (5, 0, 10).
    const double C[3] = {0, 0, z}, S[3] = {rho * std::cos(a), rho * std::sin(a), z};
    const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    return KxBsplCircArc(C, S, s >= 0 ? up : down, std::fabs(s));
}

KxrPTR<KxgeomBSPLcrv> Seg(const double* a, const double* b)
{
    return KxBsplLineSeg(a, b, 1, 3);
}

// The cylinder patch [a0, a1] x [z0, z1] on radius rho as a loop.
void CylPatch(Bdry& b, double rho, double a0, double a1, double z0, double z1)
{
    // P0 to P1 is the edge going up at a1, Q0 to Q1 the edge coming down at a0. With a1 above a0
    // the loop runs along the bottom, up, back along the top and down, counter-clockwise seen from
    // outside the cylinder. Swapping the ends of a segment would break the chain that Loop relies
    // on.
    const double P0[3] = {rho * std::cos(a1), rho * std::sin(a1), z0}, P1[3] = {P0[0], P0[1], z1};
    const double Q0[3] = {rho * std::cos(a0), rho * std::sin(a0), z1}, Q1[3] = {Q0[0], Q0[1], z0};
    b.Loop({Parallel(rho, z0, a0, a1 - a0), Seg(P0, P1), Parallel(rho, z1, a1, a0 - a1), Seg(Q0, Q1)});
}

// Largest distance of the surface's sample grid from the analytic surface.
double MaxOffSurface(const KxgeomBSPLsrf& s, const std::function<double(const double*)>& dist)
{
    // Samples 13 by 13 points with both ends of each range included, so the border of the surface
    // is measured as well as its inside. The result is in whatever unit dist returns.
    double worst = 0.0;
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 12; ++j) {
            const double u = s.RangeStart(0) + (s.RangeEnd(0) - s.RangeStart(0)) * i / 12.0;
            const double v = s.RangeStart(1) + (s.RangeEnd(1) - s.RangeStart(1)) * j / 12.0;
            double out[9];
            s.EvalDerivs(u, v, 0, out, nullptr, false);
            worst = std::max(worst, dist(out));
        }
    return worst;
}

double CylDist(const double* p, double rho)
{
    // Ignores z, so it fits a cylinder about the z axis of any length.
    return std::fabs(std::hypot(p[0], p[1]) - rho);
}

double AngleAt(const KxgeomBSPLsrf& s, double u)
{
    // Takes the middle of v because a surface may narrow to a point on the axis at an end of v,
    // where atan2 has no meaningful angle. atan2 gives 225 degrees as -135, so the result is
    // wrapped before tests compare it with angles counted from 0.
    double out[9];
    s.EvalDerivs(u, 0.5 * (s.RangeStart(1) + s.RangeEnd(1)), 0, out, nullptr, false);
    return KxAngle0To2Pi(std::atan2(out[1], out[0]));
}

double USweep(const KxgeomBSPLsrf& s)
{
    // The tests compare this length with angles in radians, so it is of use where u is the angle
    // round the axis.
    return s.RangeEnd(0) - s.RangeStart(0);
}

// Switches the shared quirk setting for one scope. The constructor copies the whole settings
// object before changing it and the destructor writes the copy back, so the setting does not leak
// into later tests, even when a failed ASSERT returns early.
class QuirkScope
{
  public:
    explicit QuirkScope(bool on) : saved_(KxSourceSystem()) { KxSourceSystem().quirk = on; }
    ~QuirkScope() { KxSourceSystem() = saved_; }

  private:
    KxsourceSYSTEM saved_;
};

} // namespace

// ---------------------------------------------------------------------------
// Angle ranges

TEST(KxangleINVS, GapsOfRangeLists)
{
    // Gaps are measured round the circle. For "two" the gap between the ranges is 3 - 1 = 2, but
    // the one from 4 through 2 pi to 0.1 is 2.383 and wins; its end is given past 2 pi so that
    // start stays below end. The point range {1, 1} covers nothing, and the expected gap is the
    // plain turn from 0.
    struct Case {
        const char* name;
        KxangleRANGES list;
        double gap[2]; // expected largest gap; start > end: none
    } cases[] = {
        {"full turn", {{0, 2 * pi}}, {1, 0}},
        {"single", {{1, 2}}, {2, 1 + 2 * pi}},
        {"point", {{1, 1}}, {0, 2 * pi}},
        {"two", {{0.1, 1}, {3, 4}}, {4, 0.1 + 2 * pi}},
    };
    for (const Case& c : cases) {
        const KxangleRANGE g = KxAngleRangesLargestGap(c.list);
        if (c.gap[0] > c.gap[1]) {
            EXPECT_TRUE(g.EmptyP()) << c.name;
        } else {
            EXPECT_NEAR(g.start, c.gap[0], 1e-15) << c.name;
            EXPECT_NEAR(g.end, c.gap[1], 1e-15) << c.name;
        }
    }
    const KxangleRANGES two = {{0.1, 1}, {3, 4}};
    EXPECT_TRUE(KxAngleRangesGapToOmit(two, 0.5).EmptyP());
    EXPECT_FALSE(KxAngleRangesGapToOmit(two, 1.0).EmptyP());
    // The index counts from 0 in order of falling length, so 1 asks for the gap of length 2 after
    // the one of 2.383. The same order gives [3, 4] of length 1 before [0.1, 1] of length 0.9
    // below.
    const KxangleRANGE second = KxAngleRangesNthGap(two, 1);
    EXPECT_DOUBLE_EQ(second.start, 1.0);
    EXPECT_DOUBLE_EQ(second.end, 3.0);
    EXPECT_DOUBLE_EQ(KxAngleRangesNthLongest(two, 0).start, 3.0);
    EXPECT_DOUBLE_EQ(KxAngleRangesNthLongest(two, 1).start, 0.1);
}

TEST(KxangleINVS, SubtractAndFinish)
{
    // A cut strictly inside a range leaves two ranges, so the list grows.
    KxangleRANGES l = {{0, 3}};
    KxAngleRangesSubtract(l, 1, 2);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].end, 1.0);
    EXPECT_EQ(l[1].start, 2.0);
    EXPECT_EQ(l[1].end, 3.0);
    // A cut across several ranges trims the first and last and removes the one between: [0, 0.5]
    // and [4.5, 5] remain.
    KxangleRANGES m = {{0, 1}, {2, 3}, {4, 5}};
    KxAngleRangesSubtract(m, 0.5, 4.5);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].end, 0.5);
    EXPECT_EQ(m[1].start, 4.5);
    // Finish drops empty ranges and sorts by start.
    KxangleINVSobj inv(Frame(), nullptr, 1.0, nullptr, 1.0);
    // {2, 1} is reversed and therefore counts as empty.
    inv.ranges = {{3, 4}, {2, 1}, {0, 1}};
    inv.Finish();
    ASSERT_EQ(inv.ranges.size(), 2u);
    EXPECT_EQ(inv.ranges[0].start, 0.0);
    EXPECT_EQ(inv.ranges[1].start, 3.0);
}

TEST(KxangleINVS, CurvesToRanges)
{
    // lo and hi are the start of the first range and the end of the last one. lo above hi means
    // that no range is expected, as for a segment on the axis, which has no angle and sets
    // nearAxis instead.
    struct Case {
        const char* name;
        KxrPTR<KxgeomBSPLcrv> crv;
        double lo, hi;
        bool nearAxis;
    };
    // The segment from C to D is a straight chord at y = 1, not an arc, yet seen from the axis it
    // runs from 45 to 135 degrees.
    const double A[3] = {0, 0, 0}, B[3] = {0, 0, 5}, C[3] = {1, 1, 0}, D[3] = {-1, 1, 0};
    Case cases[] = {
        {"full circle", Parallel(2, 1, 0, 2 * pi), 0, 2 * pi, false},
        {"on the axis", Seg(A, B), 1, 0, true},
        {"quarter", Seg(C, D), pi / 4, 3 * pi / 4, false},
        {"across zero", Parallel(2, 0, -0.5, 1.0), 0, 2 * pi, false},
    };
    for (Case& c : cases) {
        KxangleINVSobj inv(Frame(), nullptr, 2.0, nullptr, 1.0);
        inv.AddCrv(*c.crv);
        inv.Finish();
        EXPECT_EQ(inv.nearAxis, c.nearAxis) << c.name;
        if (c.lo > c.hi) {
            EXPECT_TRUE(inv.ranges.empty()) << c.name;
            continue;
        }
        ASSERT_FALSE(inv.ranges.empty()) << c.name;
        EXPECT_NEAR(inv.ranges.front().start, c.lo, 1e-12) << c.name;
        EXPECT_NEAR(inv.ranges.back().end, c.hi, 1e-12) << c.name;
    }
    // The arc from -0.5 to 0.5 is cut at angle 0 into [0, 0.5] and [2 pi - 0.5, 2 pi]. Its outer
    // ends are the same as those of a full circle in the table above, so the inner ends are
    // checked here to tell the two apart.
    KxangleINVSobj inv(Frame(), nullptr, 2.0, nullptr, 1.0);
    inv.AddCrv(*cases[3].crv);
    inv.Finish();
    ASSERT_EQ(inv.ranges.size(), 2u);
    EXPECT_NEAR(inv.ranges[0].end, 0.5, 1e-12);
    EXPECT_NEAR(inv.ranges[1].start, 2 * pi - 0.5, 1e-12);
}

TEST(KxangleINVS, MarginOfARange)
{
    Kxtolerances tol;
    KxgeomBOX box(3);
    const double lo[3] = {0, 0, 0}, hi[3] = {100, 10, 10};
    box.AddPt(lo);
    box.AddPt(hi);
    double m = 0.0;
    // The expected margins are two fifths of the gap: 0.5 wide gives 0.2, and 0.2 wide gives (5 -
    // 1) * 0.04 / 2 = 0.08.
    EXPECT_NEAR(KxAngleMargin({1.0, 1.5}, 0.0, box, 10.0, tol, &m), 0.2, 1e-12);
    EXPECT_NEAR(m, 12.5, 1e-9);
    // A gap of 0.03 leaves no room, which is reported as exactly -1. Callers have to test for this
    // before they widen a sweep by the result.
    EXPECT_EQ(KxAngleMargin({1.0, 1.03}, 0.0, box, 10.0, tol, &m), -1.0);
    EXPECT_NEAR(KxAngleMargin({1.0, 1.2}, 0.0, box, 10.0, tol, &m), (5.0 - 1.0) * 0.04 / 2.0, 1e-12);
}

// ---------------------------------------------------------------------------
// Analytic type of sweeps and revolutions

TEST(KxanalyTYPE, SweptAndRevolvedProfiles)
{
    Kxtolerances tol;
    tol.PushSize(10.0);
    const KxframeREC axis = Frame();
    // dir is used by the swept rows and left zero in the revolved ones. kind is the label on the
    // B-spline surface, form that of the analytic surface attached to it; with form 0 nothing may
    // be attached.
    struct Case {
        const char* name;
        KxrPTR<KxgeomBSPLcrv> profile;
        bool revolve;
        double dir[3]; // sweep direction
        int kind;      // surface kind after typing
        int form;      // analytic kind, 0 none
    };
    // P1 leans out by 1e-6 over a height of 5, close enough to parallel that the line still makes
    // a cylinder.
    const double P0[3] = {10, 0, 0}, P1[3] = {10.000001, 0, 5}, Q[3] = {0, 0, 5}, L0[3] = {0, 0, 0},
                 L1[3] = {0, 0, 5}, X0[3] = {-1, 0, 1}, X1[3] = {1, 0, 2};
    // Angles are measured from the axis: over a height of 5 the radius grows by 5 * tan(angle).
    // The first line really lies at 83.9 degrees and must give a cone, the one at 85 a plain
    // revolution, so the limit is held between these two.
    const double C84[3] = {10 + 5 * std::tan(83.9 * deg), 0, 5}, C85[3] = {10 + 5 * std::tan(85 * deg), 0, 5};
    const double Cen[3] = {0, 0, 0}, S0[3] = {0, 0, -3}, S1[3] = {0, 0, 3}, Y[3] = {0, -1, 0};
    // This arc has its centre at distance 5 from the axis. Revolving it traces part of a torus,
    // but the typing is expected to stop at a general revolution, whereas the arc centred on the
    // axis becomes a sphere.
    const double T0[3] = {5, 0, -1}, T1[3] = {5, 0, 1}, TC[3] = {5, 0, 0};
    const double circS[3] = {50000, 0, 0}, Z[3] = {0, 0, 1};
    Case cases[] = {
        {"line parallel to axis",
         Seg(P0, P1),
         true,
         {},
         KxgeomBSPLsrf::KIND_CYLINDER,
         KxanalySRF::KIND_CIR_CYLINDER},
        {"line at 84 degrees", Seg(P0, C84), true, {}, KxgeomBSPLsrf::KIND_CONE, KxanalySRF::KIND_CIR_CONE},
        {"line at 85 degrees",
         Seg(P0, C85),
         true,
         {},
         KxgeomBSPLsrf::KIND_REVOLUTION,
         KxanalySRF::KIND_REVOLVE},
        {"line on the axis", Seg(L0, L1), true, {}, KxgeomBSPLsrf::KIND_GENERAL, 0},
        {"line crossing the axis", Seg(X0, X1), true, {}, KxgeomBSPLsrf::KIND_GENERAL, 0},
        {"semicircle on the axis",
         KxBsplArc3Pt(Cen, S0, S1, false, tol, Y),
         true,
         {},
         KxgeomBSPLsrf::KIND_SPHERE,
         KxanalySRF::KIND_SPHERE},
        {"circle off the axis",
         KxBsplArc3Pt(TC, T0, T1, false, tol, Y),
         true,
         {},
         KxgeomBSPLsrf::KIND_REVOLUTION,
         KxanalySRF::KIND_REVOLVE},
        {"oblique line swept",
         Seg(L0, Q),
         false,
         {1, 0, 1},
         KxgeomBSPLsrf::KIND_PLANAR,
         KxanalySRF::KIND_PLANE},
        {"circle of radius 50000 swept",
         KxBsplCircArc(Cen, circS, Z, 2 * pi),
         false,
         {0, 0, 1},
         KxgeomBSPLsrf::KIND_LINEAR_REVOLUTION,
         KxanalySRF::KIND_EXTRUDE},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(c.profile) << c.name;
        KxrPTR<KxanalyCRV> form = c.profile->GetAnalyCrv(tol, false);
        KxrPTR<KxgeomBSPLsrf> s;
        if (c.revolve) {
            const double B[3] = {0, 0, 1};
            s = KxRevolveCrvToBsplSrf(*c.profile, axis.origin, B, 0.0, 2 * pi, false);
            ASSERT_TRUE(s) << c.name;
            // Typing is a step of its own after the build. The profile's analytic form and the
            // axis go in, and the outcome is read from kind and analy of the same surface.
            c.profile->SetRevolvedSrfType(form.get(), axis, 0, *s, tol);
        } else {
            double d[3];
            // The row for the oblique line gives (1, 0, 1), which has length 1.414, so the
            // direction is brought to unit length before sweeping.
            KxNormalize(d, c.dir, 3);
            s = KxExtrudeCrvToBsplSrf(*c.profile, d);
            ASSERT_TRUE(s) << c.name;
            c.profile->SetExtrudedSrfType(form.get(), d, 1, *s);
        }
        EXPECT_EQ(s->kind, c.kind) << c.name;
        EXPECT_EQ(s->analy ? s->analy->kind : 0, c.form) << c.name;
        if (c.form == KxanalySRF::KIND_CIR_CYLINDER) {
            const auto& cy = static_cast<const KxcirCYLINDER&>(*s->analy);
            // The radius is the mean of the two ends, 10 and 10.000001.
            EXPECT_NEAR(cy.radius, 10.0000005, 1e-12);
            EXPECT_EQ(cy.flag, 256);
        }
        if (c.form == KxanalySRF::KIND_PLANE) {
            const auto& p = static_cast<const Kxplane&>(*s->analy);
            // The normal is expected to stay shorter than a unit vector. Unit vectors along the
            // line and along the sweep meet at 45 degrees, and their cross product has length
            // 0.707. Code that reads this plane must not take its normal as normalised.
            EXPECT_LT(KxVecLength(p.normal, 3), 1.0);
            EXPECT_FALSE(p.cornerFlag);
            EXPECT_EQ(p.flag, 512);
        }
    }
}

TEST(KxanalyTYPE, ConeBaseKeptAwayFromApex)
{
    Kxtolerances tol;
    tol.PushSize(1.0);
    // A profile at 45 degrees whose far end lies 0.05 from the apex along the axis.
    const double A[3] = {0.02, 0, 0.02}, B[3] = {0.05, 0, 0.05}, top[3] = {0, 0, 1};
    // The profile lies on x = z, so its apex is the origin and its ends are at heights 0.02 and
    // 0.05.
    KxrPTR<KxgeomBSPLcrv> p = Seg(A, B);
    KxrPTR<KxanalyCRV> form = p->GetAnalyCrv(tol, false);
    KxrPTR<KxgeomBSPLsrf> s = KxRevolveCrvToBsplSrf(*p, Frame().origin, top, 0.0, 2 * pi, false);
    p->SetRevolvedSrfType(form.get(), Frame(), 0, *s, tol);
    ASSERT_EQ(s->kind, KxgeomBSPLsrf::KIND_CONE);
    const auto& c = static_cast<const KxcirCONE&>(*s->analy);
    double apex[3];
    c.Apex(apex);
    // The base is expected at distance 0.1 from the apex, farther out than either end of the
    // profile. At 45 degrees the radius equals that distance, so it must be 0.1 too, while the
    // apex itself stays where it was.
    EXPECT_NEAR(std::sqrt(KxSqrDistance(apex, c.basePt, 3)), 0.1, 1e-9);
    EXPECT_NEAR(c.radius, 0.1, 1e-12);
    EXPECT_NEAR(apex[2], 0.0, 1e-12);
}

// ---------------------------------------------------------------------------
// Planes, cylinders and cones

TEST(KxbdrySRF, CylinderEdgeCases)
{
    Kxtolerances tol;
    // sweepOrAng has two meanings, chosen by closedU. A partial surface is checked by how far u
    // runs, a full turn by where its seam lies, since its sweep says nothing about the placement.
    struct Case {
        const char* name;
        std::function<void(Bdry&)> build;
        bool closedU;      // the full turn was built
        double sweepOrAng; // partial: the sweep; full: the start angle of u
    };
    Case cases[] = {
        {"half cylinder", [](Bdry& b) { CylPatch(b, 5, 0, pi, 0, 10); }, false, pi + 0.08},
        {"gap too small for a margin",
         [](Bdry& b) {
             // Together the patches leave 0.004 radians uncovered. That is too little to keep
             // clear of both edges, so a full turn starting at angle 0 is expected.
             CylPatch(b, 1, 0, pi, 0, 10);
             CylPatch(b, 1, pi, 2 * pi - 0.004, 0, 10);
         },
         true, 0.0},
        {"small seam hole of 3 degrees",
         [](Bdry& b) {
             // The two halves cover the whole turn and meet at angles 0 and pi. The third loop is
             // a small hole centred on angle 0, so a seam there would run through it. The expected
             // seam angle is the hole's width plus 3 degrees: 6 for this hole and 5 for the one of
             // 2 degrees.
             CylPatch(b, 1, 0, pi, 0, 20);
             CylPatch(b, 1, pi, 2 * pi, 0, 20);
             CylPatch(b, 1, -1.5 * deg, 1.5 * deg, 9.99, 10.01);
         },
         true, 6.0 * deg},
        {"small seam hole of 2 degrees",
         [](Bdry& b) {
             CylPatch(b, 1, 0, pi, 0, 20);
             CylPatch(b, 1, pi, 2 * pi, 0, 20);
             CylPatch(b, 1, -1 * deg, 1 * deg, 9.99, 10.01);
         },
         true, 5.0 * deg},
        {"two full circles",
         [](Bdry& b) {
             b.Loop({Parallel(5, 0, 0, 2 * pi)});
             b.Loop({Parallel(5, 10, 0, -2 * pi)});
             // Loop gives a single circle the same start and end vertex but does not mark it, so
             // the flag is set by hand.
             b.loops.loops[0].uses[0].closed = b.loops.loops[1].uses[0].closed = true;
         },
         true, 0.0},
    };
    for (Case& c : cases) {
        Bdry b;
        c.build(b);
        // The radius comes from the first point of the boundary, which lets the rows use different
        // cylinders without another column. It works because the frame sits on the z axis.
        const double rho = std::hypot(b.loops.loops[0].uses[0].start[0], b.loops.loops[0].uses[0].start[1]);
        KxrPTR<KxgeomBSPLsrf> s = KxCylBsplSrfForBdry(Frame(), rho, b.loops, 1.0, tol);
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->kind, KxgeomBSPLsrf::KIND_CYLINDER) << c.name;
        EXPECT_EQ(s->closedU, c.closedU) << c.name;
        EXPECT_LT(MaxOffSurface(*s, [rho](const double* p) { return CylDist(p, rho); }), 1e-10 * rho)
            << c.name;
        if (c.closedU)
            EXPECT_NEAR(AngleAt(*s, s->RangeStart(0)), c.sweepOrAng, 1e-3 * deg) << c.name;
        else
            EXPECT_NEAR(USweep(*s), c.sweepOrAng, 1e-9) << c.name;
    }
}

TEST(KxbdrySRF, CylinderOriginMovedToBoundary)
{
    Kxtolerances tol;
    // The cylinder's axis point starts far below a boundary that begins at z = 0. From 20000 away
    // it must move up to 0; from 9999 away it must stay exactly where the frame put it.
    for (double far : {20000.0, 9999.0}) {
        Bdry b;
        CylPatch(b, 5, 0, pi, 0, 10);
        const double O[3] = {0, 0, -far};
        KxrPTR<KxgeomBSPLsrf> s = KxCylBsplSrfForBdry(Frame(O), 5, b.loops, 1.0, tol);
        ASSERT_TRUE(s);
        const auto& cy = static_cast<const KxcirCYLINDER&>(*s->analy);
        EXPECT_EQ(cy.axisPt[2], far >= 10000.0 ? 0.0 : -far) << far;
    }
}

TEST(KxbdrySRF, EllipticSectionsAndPlanes)
{
    Kxtolerances tol;
    Bdry b;
    CylPatch(b, 5, 0, pi, 0, 10);
    // Equal semi-axes must be recognised as a circular cylinder, in kind as well as in analytic
    // form.
    KxrPTR<KxgeomBSPLsrf> round = KxEllCylBsplSrfForBdry(Frame(), 5, 5, b.loops, tol);
    ASSERT_TRUE(round);
    EXPECT_EQ(round->kind, KxgeomBSPLsrf::KIND_CYLINDER);
    EXPECT_EQ(round->analy->kind, KxanalySRF::KIND_CIR_CYLINDER);
    // The loops lie on the circle of radius 5, not on this ellipse, so here they tell how far the
    // surface has to reach and not what shape it has.
    KxrPTR<KxgeomBSPLsrf> ell = KxEllCylBsplSrfForBdry(Frame(), 5, 2, b.loops, tol);
    ASSERT_TRUE(ell);
    EXPECT_EQ(ell->kind, KxgeomBSPLsrf::KIND_LINEAR_REVOLUTION);
    EXPECT_EQ(ell->analy->kind, KxanalySRF::KIND_ELL_CYLINDER);
    // This is the deviation of the scaled radius from 1, not a length: (0, 2) gives 1 and so 0.
    EXPECT_LT(MaxOffSurface(
                  *ell, [](const double* p) { return std::fabs(std::hypot(p[0] / 5.0, p[1] / 2.0) - 1.0); }),
              1e-10);
    Kxplane plane(Frame());
    KxrPTR<KxgeomBSPLsrf> rect = plane.ToBsplSrf(b.loops);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->kind, KxgeomBSPLsrf::KIND_PLANAR);
    ASSERT_TRUE(rect->analy);
    EXPECT_LT(MaxOffSurface(*rect, [](const double* p) { return std::fabs(p[2]); }), 1e-12);
}

TEST(KxbdrySRF, ConeApexInsideAndJustOutside)
{
    Kxtolerances tol;
    // The radius is 2 at z = 0 and grows with z at 45 degrees, so at height z it is z + 2. Points
    // of the loops below follow this: radius 1 at z = -1, 5 at 3, 98 at 96.
    const double alpha = pi / 4, r = 2.0; // apex at z = -2
    // The radial difference divided by the square root of 2 is the distance square to a wall at 45
    // degrees.
    auto coneDist = [](const double* p) {
        return std::fabs(std::hypot(p[0], p[1]) - (p[2] + 2.0)) / std::sqrt(2.0);
    };
    {
        // A half cone from z = -1 to z = 3: the apex lies just below the face's box.
        Bdry b;
        const double P0[3] = {-1, 0, -1}, P1[3] = {-5, 0, 3}, Q0[3] = {5, 0, 3}, Q1[3] = {1, 0, -1};
        b.Loop({Parallel(1, -1, 0, pi), Seg(P0, P1), Parallel(5, 3, pi, -pi), Seg(Q0, Q1)});
        KxrPTR<KxgeomBSPLsrf> s = KxConeBsplSrfForBdry(Frame(), alpha, r, b.loops, KxgeomBOX(3), 1.0, tol);
        ASSERT_TRUE(s);
        // The boundary covers half a turn, yet with the apex this close a full turn is expected
        // rather than a partial cone.
        EXPECT_TRUE(s->closedU);
        EXPECT_LT(MaxOffSurface(*s, coneDist), 1e-9);
    }
    {
        // A patch of 10 degrees far above the apex: a partial cone.
        Bdry b;
        const double a = 10 * deg;
        const double P0[3] = {98 * std::cos(a), 98 * std::sin(a), 96},
                     P1[3] = {100 * std::cos(a), 100 * std::sin(a), 98};
        const double Q0[3] = {100, 0, 98}, Q1[3] = {98, 0, 96};
        b.Loop({Parallel(98, 96, 0, a), Seg(P0, P1), Parallel(100, 98, a, -a), Seg(Q0, Q1)});
        KxrPTR<KxgeomBSPLsrf> s = KxConeBsplSrfForBdry(Frame(), alpha, r, b.loops, KxgeomBOX(3), 1.0, tol);
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->closedU);
        // The surface has to reach past the patch so that its edges lie inside, but by less than
        // 0.01 radians in total.
        EXPECT_GT(USweep(*s), a);
        EXPECT_LT(USweep(*s), a + 0.01);
        EXPECT_LT(MaxOffSurface(*s, coneDist), 1e-9);
    }
}

// ---------------------------------------------------------------------------
// Spheres

TEST(KxbdrySRF, SphereEdgeCases)
{
    Kxtolerances tol;
    const double rho = 5.0;
    auto sphDist = [rho](const double* p) { return std::fabs(KxVecLength(p, 3) - rho); };
    // One loop round 90 degrees of longitude between latitudes -45 and 45.
    Bdry band;
    {
        // At 45 degrees c and h are both 3.536. The corners e1 and e2 lie on the meridian at
        // longitude 90 degrees, e3 and e4 on the one at 0.
        const double a = 45 * deg, c = rho * std::cos(a), h = rho * std::sin(a);
        const double Z[3] = {0, 0, 0};
        const double e1[3] = {0, c, -h}, e2[3] = {0, c, h}, e3[3] = {c, 0, h}, e4[3] = {c, 0, -h};
        // The normals fix which way round the sphere each meridian arc goes. A right-handed turn
        // about (1, 0, 0) climbs from e1 over the equator to e2; one about (0, 1, 0) descends from
        // e3 to e4. Reversed normals would send the arcs the long way over the poles.
        const double nY[3] = {1, 0, 0}, nX[3] = {0, 1, 0};
        band.Loop({Parallel(c, -h, 0, pi / 2), KxBsplArc3Pt(Z, e1, e2, false, tol, nY),
                   Parallel(c, h, pi / 2, -pi / 2), KxBsplArc3Pt(Z, e3, e4, false, tol, nX)});
    }
    {
        // With quirk off the sphere is expected as a full turn about a new axis that lies in the
        // equatorial plane, square to the direction at longitude 45 degrees.
        QuirkScope q(false);
        KxrPTR<KxgeomBSPLsrf> s = KxSphereBsplSrfForBdry(Frame(), rho, band.loops, KxgeomBOX(3), tol);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->kind, KxgeomBSPLsrf::KIND_SPHERE);
        EXPECT_TRUE(s->closedU);
        const auto& sp = static_cast<const Kxsphere&>(*s->analy);
        EXPECT_NEAR(sp.axis[0] + sp.axis[1], 0.0, 1e-9); // perpendicular to the quarter's middle
        EXPECT_NEAR(sp.axis[2], 0.0, 1e-9);
        EXPECT_LT(MaxOffSurface(*s, sphDist), 1e-9);
    }
    {
        // With quirk on the same loop must give a partial surface, slightly wider than the quarter
        // turn of the band.
        QuirkScope q(true);
        KxrPTR<KxgeomBSPLsrf> s = KxSphereBsplSrfForBdry(Frame(), rho, band.loops, KxgeomBOX(3), tol);
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->closedU);
        EXPECT_GT(USweep(*s), pi / 2);
        EXPECT_LT(USweep(*s), pi / 2 + 0.1);
        EXPECT_LT(MaxOffSurface(*s, sphDist), 1e-9);
    }
    // The y axis becomes (0.1, 1, 0), no longer square to x nor of unit length. Such a frame is
    // refused with a null result.
    KxframeREC skew = Frame();
    skew.yAxis[0] = 0.1;
    EXPECT_FALSE(KxSphereBsplSrfForBdry(skew, rho, band.loops, KxgeomBOX(3), tol));
}

// A face round the axis from a parallel down a seam edge to the pole: a seam edge on a meridian of
// the given frame keeps the frame's axis (whichever way round it its x axis points), so that the
// seam edge can be the surface's seam.
TEST(KxbdrySRF, SphereSeamEdgeOnMeridianKeepsTheAxis)
{
    Kxtolerances tol;
    // h is the height of the parallel and c its radius, sqrt(25 - 4) = 4.583, so that the circle
    // lies on the sphere.
    const double rho = 5.0, h = 2.0, c = std::sqrt(rho * rho - h * h);
    const double Z[3] = {0, 0, 0}, pole[3] = {0, 0, -rho}, onParallel[3] = {c, 0, h};
    const double aboutMinusY[3] = {0, -1, 0};
    Bdry face;
    // The same upward arc is passed twice, as the seam edge is walked both ways. Loop cannot know
    // this, so the uses are corrected below.
    face.Loop({KxBsplArc3Pt(Z, pole, onParallel, false, tol, aboutMinusY), Parallel(c, h, 0, 2 * pi),
               KxBsplArc3Pt(Z, pole, onParallel, false, tol, aboutMinusY)});
    std::vector<KxbdryUSE>& uses = face.loops.loops[0].uses;
    uses[0].seam = uses[2].seam = true;
    uses[2].sense = 1; // back down the seam edge
    uses[2].endVtx = uses[0].startVtx;
    uses[1].closed = true;
    // The circle begins and ends at the top of the seam edge. Loop numbered its ends 2 and 3;
    // after this the walk reads 1 to 2, round from 2 to 2, and 2 back to 1.
    uses[1].endVtx = uses[2].startVtx = uses[1].startVtx;
    // Loop stored the arc's own start, the pole. This use runs against its curve and so begins on
    // the parallel, at the point where the circle starts.
    uses[1].crv->StartPt(uses[2].start);
    // Turning the x axis about z leaves the seam edge on some meridian of the frame, so the three
    // frames must keep the same axis. fabs accepts the axis pointing either way.
    for (const double turn : {0.0, 30 * deg, 200 * deg}) {
        KxframeREC f = Frame();
        const double x[3] = {std::cos(turn), std::sin(turn), 0}, y[3] = {-std::sin(turn), std::cos(turn), 0};
        std::copy(x, x + 3, f.xAxis);
        std::copy(y, y + 3, f.yAxis);
        KxrPTR<KxgeomBSPLsrf> s = KxSphereBsplSrfForBdry(f, rho, face.loops, KxgeomBOX(3), tol);
        ASSERT_TRUE(s) << turn;
        EXPECT_NEAR(std::fabs(static_cast<const Kxsphere&>(*s->analy).axis[2]), 1.0, 1e-9) << turn;
    }
}

// ---------------------------------------------------------------------------
// Tori

TEST(KxbdrySRF, TorusEdgeCases)
{
    Kxtolerances tol;
    const double R = 5.0, r = 1.0;
    // The radii are captured by value, so the returned function stays valid after this call. For R
    // = 5 and r = 1 the point (6, 0, 0) is 1 from the centre circle and gives 0.
    auto torDist = [](double RR, double rr) {
        return [RR, rr](const double* p) {
            return std::fabs(std::hypot(std::hypot(p[0], p[1]) - RR, p[2]) - rr);
        };
    };
    // Quarter ring: u in [0, 90] degrees, the whole tube.
    Bdry quarter;
    {
        const double C0[3] = {R, 0, 0}, S0[3] = {R + r, 0, 0}, N0[3] = {0, 1, 0};
        const double C1[3] = {0, R, 0}, S1[3] = {0, R + r, 0}, N1[3] = {1, 0, 0};
        // The section circles start on the outer equator at radius R + r, where the arcs end, so
        // the four curves join up.
        quarter.Loop({Parallel(R + r, 0, 0, pi / 2), KxBsplCircArc(C1, S1, N1, 2 * pi),
                      Parallel(R + r, 0, pi / 2, -pi / 2), KxBsplCircArc(C0, S0, N0, 2 * pi)});
        quarter.loops.loops[0].uses[1].seam = false;
    }
    KxrPTR<KxgeomBSPLsrf> part = KxTorusBsplSrfForBdry(Frame(), R, r, quarter.loops, false, nullptr, tol);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->kind, KxgeomBSPLsrf::KIND_TORUS);
    EXPECT_LT(MaxOffSurface(*part, torDist(R, r)), 1e-9);
    // The same loops with the other face sense must give a full turn.
    KxrPTR<KxgeomBSPLsrf> sensed = KxTorusBsplSrfForBdry(Frame(), R, r, quarter.loops, true, nullptr, tol);
    ASSERT_TRUE(sensed);
    EXPECT_FALSE(part->closedU);
    EXPECT_TRUE(sensed->closedU);
    EXPECT_GT(USweep(*part), pi / 2);
    EXPECT_LT(USweep(*part), pi / 2 + 0.1);
    // 225 degrees is the middle of the span from 90 to 360 degrees, which lies outside the
    // quarter.
    EXPECT_NEAR(AngleAt(*sensed, sensed->RangeStart(0)), 225 * deg, 1e-9);
    // With a major radius of 0 the tube's centre circle shrinks to a point, and a sphere is
    // expected.
    KxrPTR<KxgeomBSPLsrf> zero = KxTorusBsplSrfForBdry(Frame(), 0.0, 2.0, KxbdryLOOPS{}, false, nullptr, tol);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->kind, KxgeomBSPLsrf::KIND_SPHERE);
    // A spindle torus (the tube crosses the axis) and one just thinner than its major radius.
    for (double rr : {7.0, R - 0.5e-6}) {
        KxrPTR<KxgeomBSPLsrf> sp = KxTorusBsplSrfForBdry(Frame(), R, rr, KxbdryLOOPS{}, false, nullptr, tol);
        ASSERT_TRUE(sp) << rr;
        EXPECT_EQ(sp->kind, KxgeomBSPLsrf::KIND_TORUS) << rr;
        const auto& t = static_cast<const Kxtorus&>(*sp->analy);
        // A tube thicker than R leaves the major radius at 5. One thinner by 0.5e-6 counts as
        // touching the axis, so the major radius is lowered to the tube's radius; below, a
        // difference of 2e-6 is large enough to leave it alone.
        EXPECT_EQ(t.majorRadius, std::min(R, rr)) << rr;
        // The distance uses the unsigned radius from the axis, so with a tube of 7 a sample
        // carried past the axis would fail. The surface therefore has to stop where the tube meets
        // the axis.
        EXPECT_LT(MaxOffSurface(*sp, torDist(t.majorRadius, rr)), 1e-9) << rr;
    }
    KxrPTR<KxgeomBSPLsrf> thin =
        KxTorusBsplSrfForBdry(Frame(), R, R - 2e-6, KxbdryLOOPS{}, false, nullptr, tol);
    ASSERT_TRUE(thin);
    EXPECT_EQ(static_cast<const Kxtorus&>(*thin->analy).majorRadius, R);
}

// A bend of the tube through a quarter turn, as a reader hands it over: the section circles at its
// ends are closed edges, the arc along the top of the tube between them a seam used both ways. The
// face lies on both sides of that seam, so it is the quarter whichever way its loop runs, and the
// surface's seam round the tube lies on it.
TEST(KxbdrySRF, TorusBendAlongASeamKeepsItsPartOfTheTurn)
{
    Kxtolerances tol;
    const double R = 5.0, r = 1.0;
    Bdry bend;
    {
        const double C0[3] = {R, 0, 0}, S0[3] = {R, 0, r}, N0[3] = {0, 1, 0};
        const double C1[3] = {0, R, 0}, S1[3] = {0, R, r}, N1[3] = {1, 0, 0};
        KxrPTR<KxgeomBSPLcrv> seam = Parallel(R, r, 0, pi / 2);
        // Reverse works in place, so the way back is a copy; reversing the shared curve would turn
        // the first use as well.
        KxrPTR<KxgeomBSPLcrv> back(new KxgeomBSPLcrv(*seam));
        back->Reverse();
        bend.Loop({seam, KxBsplCircArc(C1, S1, N1, 2 * pi), back, KxBsplCircArc(C0, S0, N0, 2 * pi)});
        std::vector<KxbdryUSE>& uses = bend.loops.loops[0].uses;
        // Loop knows nothing of seams or closed edges. Without these flags the arc would look like
        // two separate borders.
        uses[0].seam = uses[2].seam = true;
        uses[1].closed = uses[3].closed = true;
    }
    for (const bool faceSense : {false, true}) {
        KxrPTR<KxgeomBSPLsrf> s = KxTorusBsplSrfForBdry(Frame(), R, r, bend.loops, faceSense, nullptr, tol);
        ASSERT_TRUE(s) << faceSense;
        EXPECT_EQ(s->kind, KxgeomBSPLsrf::KIND_TORUS) << faceSense;
        EXPECT_FALSE(s->closedU) << faceSense;
        EXPECT_GT(USweep(*s), pi / 2) << faceSense;
        EXPECT_LT(USweep(*s), pi / 2 + 0.1) << faceSense;
        double p[3];
        // The start of v is the surface's seam round the tube. Halfway along u it must lie on the
        // top of the tube, at height r and at distance R from the axis, where the boundary's own
        // seam runs.
        ASSERT_EQ(
            s->EvalDerivs(0.5 * (s->RangeStart(0) + s->RangeEnd(0)), s->RangeStart(1), 0, p, nullptr, false),
            0);
        EXPECT_NEAR(p[2], r, 1e-9) << faceSense;
        EXPECT_NEAR(std::hypot(p[0], p[1]), R, 1e-9) << faceSense;
    }
}

// ---------------------------------------------------------------------------
// Revolutions and extrusions

TEST(KxbdrySRF, RevolutionOf120Degrees)
{
    Kxtolerances tol;
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1};
    struct Case {
        const char* name;
        double twist; // how far the profile itself winds about the axis
    } cases[] = {{"flat profile", 0.0}, {"profile winding 10 degrees", 10 * deg}};
    for (const Case& c : cases) {
        // The profile from (3, 0, 0) to (4, 0, 5), turned by `twist` along its way.
        const double P0[3] = {3, 0, 0}, P1[3] = {4 * std::cos(c.twist), 4 * std::sin(c.twist), 5};
        KxrPTR<KxgeomBSPLcrv> profile = Seg(P0, P1);
        KxviewMATRIX turn(O, Z, 120 * deg);
        // Side and back are copies, because the profile itself is handed to the builder below and
        // must keep its place and direction.
        KxrPTR<KxgeomBSPLcrv> side(new KxgeomBSPLcrv(*profile));
        side->Transform(turn, false);
        KxrPTR<KxgeomBSPLcrv> back(new KxgeomBSPLcrv(*profile));
        back->Reverse();
        Bdry b;
        // The top arc starts where the turned profile ends, at 120 degrees plus the twist, and
        // runs back by 120. With a twist of 10 degrees the boundary thus covers 130 degrees,
        // though each arc spans 120.
        b.Loop({Parallel(3, 0, 0, 120 * deg), side, Parallel(4, 5, 120 * deg + c.twist, -120 * deg), back});
        KxrPTR<KxgeomBSPLsrf> s = KxRevolveBsplSrfForBdry(*profile, O, Z, b.loops, nullptr, tol);
        ASSERT_TRUE(s) << c.name;
        EXPECT_FALSE(s->closedU) << c.name;
        KxframeREC f = Frame();
        double e = 0.0;
        // f and e have to be set from the profile first, as the scan measures its angles in f and
        // the margin depends on e.
        KxAxisFrameToFarthestCtlpt(f, *profile, e);
        KxangleINVSobj inv(f, &b.loops, e, nullptr, 1.0);
        inv.ScanLoops();
        const KxangleRANGE G = KxAngleRangesGapToOmit(inv.ranges, inv.maxGapAngle);
        const double width = c.twist;
        // The margin is worked out here from the same steps of scan, gap and margin, and the
        // surface is then expected to span the turn, the twist and one margin at each end.
        const double m = KxAngleMarginForLoops(G, width, b.loops, e, tol);
        EXPECT_NEAR(USweep(*s), 120 * deg + c.twist + 2 * m - (c.twist > 0 ? 0.0 : 0.0), 1e-6) << c.name;
        EXPECT_GT(m, width) << c.name;
    }
    // A profile on the axis gives nothing.
    const double A0[3] = {0, 0, 0}, A1[3] = {0, 0, 5};
    Bdry b;
    // The loops are an ordinary patch, so the null result comes from the profile lying on the
    // axis.
    CylPatch(b, 3, 0, 1, 0, 5);
    EXPECT_FALSE(KxRevolveBsplSrfForBdry(*Seg(A0, A1), O, Z, b.loops, nullptr, tol));
}

TEST(KxbdrySRF, SpunCircleNearAFullTurn)
{
    Kxtolerances tol;
    const double R = 3.0;
    const KxframeREC axis = Frame();
    // The circle stands upright in the xz plane at distance 3 from the axis. Its tube angle runs
    // from the outward x direction towards z.
    KxframeREC circle{{R, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    // With 300 degrees covered the profile gets 10 degrees on each side, from 350 round to 310, a
    // sweep of 320. With 345 covered the gap of 15 is too small for that, so the profile goes all
    // the way round and its ends meet in the middle of the gap, at 352.5.
    struct Case {
        const char* name;
        double cover;      // tube angles covered from 0
        double startAngle; // of the profile on the circle
        double sweep;
    } cases[] = {{"gap of 60 degrees", 300 * deg, 350 * deg, 320 * deg},
                 {"gap of 15 degrees", 345 * deg, 352.5 * deg, 360 * deg}};
    for (const Case& c : cases) {
        Bdry b;
        const double C0[3] = {R, 0, 0}, S0[3] = {R + 1, 0, 0}, N0[3] = {0, -1, 0};
        const double C1[3] = {0, R, 0};
        const double cv = std::cos(c.cover), sv = std::sin(c.cover);
        const double S1c[3] = {0, R + cv, sv}, N1r[3] = {-1, 0, 0};
        // The tube section at angle 0 is walked forwards and the one at 90 degrees backwards,
        // hence the opposite turning sense of its normal. The two parallels join them at the
        // covered angle and at tube angle 0.
        b.Loop({KxBsplCircArc(C0, S0, N0, c.cover), Parallel(R + cv, sv, 0, pi / 2),
                KxBsplCircArc(C1, S1c, N1r, c.cover), Parallel(R + 1, 0, pi / 2, -pi / 2)});
        // Preset to the opposite of the expected answer, so a call that leaves the flag alone
        // fails the test.
        bool full = true;
        KxrPTR<KxgeomBSPLcrv> p = KxSpunProfileCircle(circle, 1.0, axis, false, 0.0, b.loops, full, tol);
        ASSERT_TRUE(p) << c.name;
        EXPECT_FALSE(full) << c.name;
        double s[3], e[3];
        p->StartPt(s);
        p->EndPt(e);
        const double a0 = KxAngle0To2Pi(std::atan2(s[2], s[0] - R));
        EXPECT_NEAR(a0, c.startAngle, 1e-9) << c.name;
        const double a1 = KxAngle0To2Pi(std::atan2(e[2], e[0] - R));
        // The ends of a full turn coincide, and rounding could put their difference just below 0,
        // which wraps to nearly 2 pi. Shifting by 1e-9 before the wrap and back after it keeps the
        // result at 0, to match the remainder of 360 degrees.
        EXPECT_NEAR(KxAngle0To2Pi(a1 - a0 + 1e-9) - 1e-9, std::fmod(c.sweep, 2 * pi), 1e-8) << c.name;
    }
    // A circle whose plane is normal to the axis: the full circle, flagged.
    KxframeREC flat{{0, 0, 2}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bool full = false;
    KxrPTR<KxgeomBSPLcrv> p = KxSpunProfileCircle(flat, 1.0, axis, false, 0.0, KxbdryLOOPS{}, full, tol);
    ASSERT_TRUE(p);
    EXPECT_TRUE(full);
}

TEST(KxbdrySRF, ExtrusionCoversTheBox)
{
    // The segment lies at z = 100, well above the box, which spans 0 to 10. The sweep has to reach
    // the box and not merely extend from the segment.
    const double A[3] = {0, 0, 100}, B[3] = {5, 0, 100}, D[3] = {0, 0, 1};
    KxgeomBOX box(3);
    const double lo[3] = {0, -1, 0}, hi[3] = {5, 1, 10};
    box.AddPt(lo);
    box.AddPt(hi);
    KxrPTR<KxgeomBSPLsrf> s = KxExtrudeBsplSrfOverBox(*Seg(A, B), D, box);
    ASSERT_TRUE(s);
    double p0[9], p1[9];
    s->EvalDerivs(s->RangeStart(0), s->RangeStart(1), 0, p0, nullptr, false);
    s->EvalDerivs(s->RangeStart(0), s->RangeEnd(1), 0, p1, nullptr, false);
    // Either end of v may be the lower one, so the heights are compared by minimum and maximum.
    EXPECT_LE(std::min(p0[2], p1[2]), 0.0);
    EXPECT_GE(std::max(p0[2], p1[2]), 10.0);
    double range[2];
    // The line starts at z = 0 with a unit direction along the axis, so its parameter equals the
    // height and can be compared with the box directly.
    const double P[3] = {3, 0, 0}, L[3] = {0, 0, 1};
    KxRevolvedLineRange(range, P, L, box, Frame());
    EXPECT_LE(range[0], 0.0);
    EXPECT_GE(range[1], 10.0);
}

TEST(KxbdryLOOPS, SplitAtSeams)
{
    // A loop round a sphere's lune with a seam used both ways: two pieces that close.
    const double a[3] = {0, 0, 0};
    // The uses share one start point and have no curves set, so vertices and seam flags are what
    // tells them apart.
    KxbdryLOOPS in;
    KxbdryLOOP l;
    auto use = [&](intptr_t s, intptr_t e, bool seam) {
        KxbdryUSE u;
        u.startVtx = reinterpret_cast<const void*>(s);
        u.endVtx = reinterpret_cast<const void*>(e);
        u.seam = seam;
        std::copy(a, a + 3, u.start);
        l.uses.push_back(u);
    };
    // Without the two seam uses, 3 to 1 and 1 to 3 close on vertex 3, while 2 to 1 and 1 to 2
    // close on vertex 2.
    use(1, 2, false);
    use(2, 3, true);
    use(3, 1, false);
    use(1, 3, false);
    use(3, 2, true);
    use(2, 1, false);
    in.loops.push_back(l);
    bool all = false;
    KxbdryLOOPS out = KxBdrySplitAtSeams(in, all);
    EXPECT_TRUE(all);
    EXPECT_EQ(out.Count(), 2);
    // Dropping 2 to 1 leaves 1 to 2 open. The piece through vertex 3 must still be returned, and
    // all has to be reset to false by the call.
    in.loops[0].uses.pop_back();
    out = KxBdrySplitAtSeams(in, all);
    EXPECT_FALSE(all);
    EXPECT_EQ(out.Count(), 1);
}

// A full-turn surface turned about its axis so that its seam runs through a point on it: the
// point then projects onto an end of the u range and every point keeps its place on the surface.
TEST(KxTurnSeamOntoPoint, SeamThroughThePoint)
{
    // These are the shared tolerances, taken by reference, unlike the local ones in the other
    // tests.
    Kxtolerances& tol = KxGetTolerances();
    const KxbdryLOOPS none;
    const KxgeomBOX noBox(3);
    // Each point lies on its surface, so turning the seam can bring it exactly there: on the cone,
    // radius 0.75 at z = 0.25 fits 0.5 + z.
    struct CASE {
        const char* name;
        std::function<KxrPTR<KxgeomBSPLsrf>()> make;
        double point[3];
        std::function<double(const double*)> dist; // from the analytic surface
    };
    const CASE cases[] = {
        {"cylinder",
         [&] {
             return KxCylBsplSrf(1.0, Frame().origin, Frame().zAxis, Frame().yAxis,
                                 kxtest::Box3(-1, -1, -1, 1, 1, 1), true);
         },
         {std::cos(2.0), std::sin(2.0), 0.0},
         [](const double* p) { return std::abs(std::hypot(p[0], p[1]) - 1.0); }},
        {"cone",
         [&] {
             return KxConeBsplSrf(0.5, pi / 4, Frame().origin, Frame().zAxis, Frame().xAxis,
                                  kxtest::Box3(-1, -1, 0, 1, 1, 0.5), true);
         },
         {-0.75, 0.0, 0.25},
         [](const double* p) { return std::abs(std::hypot(p[0], p[1]) - 0.5 - p[2]) / std::sqrt(2.0); }},
        {"sphere",
         [&] { return KxSphereBsplSrfForBdry(Frame(), 1.0, none, noBox, tol); },
         {0.0, -std::sqrt(0.75), 0.5},
         [](const double* p) { return std::abs(std::hypot(p[0], p[1], p[2]) - 1.0); }},
        {"torus",
         [&] { return KxTorusBsplSrfForBdry(Frame(), 2.0, 0.5, none, false, nullptr, tol); },
         {0.0, 2.5, 0.0},
         [](const double* p) { return std::abs(std::hypot(std::hypot(p[0], p[1]) - 2.0, p[2]) - 0.5); }},
        // Both directions turn fully; the one round the axis is v here.
        {"torus with u and v swapped",
         [&] {
             KxrPTR<KxgeomBSPLsrf> t = KxTorusBsplSrfForBdry(Frame(), 2.0, 0.5, none, false, nullptr, tol);
             t->SwapUV(true);
             return t;
         },
         {0.0, -1.5, 0.0},
         [](const double* p) { return std::abs(std::hypot(std::hypot(p[0], p[1]) - 2.0, p[2]) - 0.5); }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxrPTR<KxgeomBSPLsrf> srf = c.make();
        ASSERT_TRUE(srf);
        ASSERT_TRUE(KxTurnSeamOntoPoint(*srf, c.point, tol))
            << srf->RangeStart(0) << " " << srf->RangeEnd(0) << " " << srf->RangeStart(1) << " "
            << srf->RangeEnd(1) << " " << (srf->analy ? srf->analy->kind : -1);
        // d starts at the largest double, so a projection that leaves it unset cannot pass the
        // check on the distance.
        double uv[2], q[3], d = DBL_MAX;
        ASSERT_EQ(KxProjectPtToSrf(*srf, c.point, uv, q, d, tol), 0);
        EXPECT_LT(d, 1e-7);
        // A point on the seam may project to either end of the range, so both are accepted. Both
        // directions are tried because the turn round the axis can be u or v.
        const auto onSeam = [&](int dir) {
            return uv[dir] - srf->RangeStart(dir) < 1e-6 || srf->RangeEnd(dir) - uv[dir] < 1e-6;
        };
        EXPECT_TRUE(onSeam(0) || onSeam(1)) << uv[0] << " " << uv[1];
        // Nine points along u, ends included, show that the turn moved the parametrisation and
        // left the shape alone.
        for (int k = 0; k <= 8; ++k) {
            double p[3];
            srf->EvalDerivs(srf->RangeStart(0) + k * (srf->RangeEnd(0) - srf->RangeStart(0)) / 8,
                            0.5 * (srf->RangeStart(1) + srf->RangeEnd(1)), 0, p, nullptr, false);
            EXPECT_LT(c.dist(p), 1e-9);
        }
        // Already there: nothing moves.
        EXPECT_TRUE(KxTurnSeamOntoPoint(*srf, c.point, tol));
    }
    // No full turn about an axis: refused.
    KxrPTR<KxgeomBSPLsrf> plane = Kxplane().ToBsplSrf(none);
    const double p[3] = {0, 0, 0};
    // A null plane makes the condition true and fails the check, so a failed build is not mistaken
    // for the expected refusal and is not dereferenced.
    EXPECT_FALSE(!plane || KxTurnSeamOntoPoint(*plane, p, tol));
}
