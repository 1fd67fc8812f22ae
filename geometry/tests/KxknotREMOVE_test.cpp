// Knot removal restores curves and surfaces to their lean knot vectors within a
// tiny tolerance, and layouts are reduced where weights and z allow.
#include "KxbsplTestUtil.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using kxtest::CrvGap;
using kxtest::MakeCrv;
using kxtest::MakeSrf;

std::vector<double> Knots(const KxgeomBSPLcrv& c)
{
    return {c.Knots().knots, c.Knots().knots + c.Knots().KnotCount()};
}

// Six points on the range [0, 3], with the single inner knots 1 and 2. Scale and shift apply to
// every coordinate, so a shift of 1e5 moves the curve far from the origin without changing its
// shape.
KxgeomBSPLcrv* Cubic(double scale, double shift)
{
    std::vector<double> pts = {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 3, 1, 5, 1, 0, 6, 0, 2};
    for (double& v : pts)
        v = v * scale + shift;
    return MakeCrv(3, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, pts);
}

// One curve, the knots inserted into it and what removal should leave. When restoresOriginal is
// set, the knot vector must match exactly, while the shape may differ by less than 1e-6.
struct RemovalCase {
    const char* name;
    double scale, shift;
    std::vector<double> inserted; // knot values inserted into the cubic
    double nudge;                 // moved into a control point after insertion
    int expectRemoved;
    bool restoresOriginal;
};

TEST(KxknotREMOVE, InsertedCopiesOfExistingKnotsAreRemovedAgain)
{
    const RemovalCase cases[] = {
        {"two copies of an existing knot", 1, 0, {1.0, 1.0}, 0, 2, true},
        {"copies of two knots", 1, 0, {1.0, 2.0, 2.0}, 0, 3, true},
        {"a new knot value keeps one copy", 1, 0, {1.5, 1.5}, 0, 1, false},
        {"far from the origin: tiny moves are removed", 1, 1e5, {2.0}, 1e-8, 1, true},
        // 8e-5 x 1e5 would allow moves of 8; the cap of 1e-6 keeps the knot.
        {"far from the origin: the tolerance is capped", 1, 1e5, {2.0}, 1e-3, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxrPTR<KxgeomBSPLcrv> orig(Cubic(c.scale, c.shift));
        // InsertKnots returns a new curve and leaves the original alone, so the original can serve
        // as the reference for knots and shape.
        KxrPTR<KxgeomBSPLcrv> ref = orig->InsertKnots(int(c.inserted.size()), c.inserted.data());
        // Only y moves. A nudge of 1e-8 lies under the cap of 1e-6, so the extra knot may still
        // go. A nudge of 1e-3 lies above it, so the knot must stay.
        ref->Ctlpt(3)[1] += c.nudge;
        Kxtolerances tol;
        const int before = ref->N();
        EXPECT_EQ(ref->RemoveKnots(tol), c.expectRemoved);
        EXPECT_EQ(before - ref->N(), c.expectRemoved);
        EXPECT_TRUE(ref->ValidP());
        // RemoveKnots must leave the size stack of the caller's tolerances as empty as it found
        // it.
        EXPECT_EQ(tol.SizeStack.Count(), 0);
        if (c.restoresOriginal) {
            EXPECT_EQ(Knots(*ref), Knots(*orig));
            EXPECT_LT(CrvGap(*ref, *orig), 1e-6);
        }
    }
}

TEST(KxknotREMOVE, NearbyKnotsGoOnlyWithinTheGap)
{
    // The insertion does not change the shape, so both knots could go without any error. What
    // decides is the distance to the knot at 1: 1e-6 counts as a copy and 1e-4 as a knot of its
    // own.
    const double gaps[2] = {1e-6, 1e-4};
    for (double g : gaps) {
        KxrPTR<KxgeomBSPLcrv> orig(Cubic(1, 0));
        const double vals[1] = {1.0 + g};
        KxrPTR<KxgeomBSPLcrv> c = orig->InsertKnots(1, vals);
        Kxtolerances tol;
        c->RemoveKnots(tol);
        bool hasNear = false, hasOne = false;
        for (double k : Knots(*c)) {
            // Exact comparison on purpose: the knot has to be the inserted value or the original
            // 1, not one placed somewhere between them.
            hasNear = hasNear || k == 1.0 + g;
            hasOne = hasOne || k == 1.0;
        }
        EXPECT_TRUE(hasOne);
        EXPECT_EQ(hasNear, g > 1e-5) << g;
    }
}

TEST(KxknotREMOVE, BreaksAreMergedOnlyWhereThePointsMeet)
{
    // Degree 2 with a triple knot at 1: two pieces.
    const std::vector<double> k = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    // A triple knot in degree 2 lets the curve jump. Here the third and fourth points coincide, so
    // there is no jump. The legs next to them are both (1, -1, 0), so more than one copy may turn
    // out to be removable, and the checks below set bounds instead of exact counts.
    KxrPTR<KxgeomBSPLcrv> joined(MakeCrv(2, k, {0, 0, 0, 1, 1, 0, 2, 0, 0, 2, 0, 0, 3, -1, 0, 4, 0, 0}));
    KxrPTR<KxgeomBSPLcrv> broken(MakeCrv(2, k, {0, 0, 0, 1, 1, 0, 2, 0, 0, 2.5, 0, 0, 3, -1, 0, 4, 0, 0}));
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLcrv> before(new KxgeomBSPLcrv(*joined));
    EXPECT_GE(joined->RemoveKnots(tol), 1);
    EXPECT_LE(joined->N(), 4);
    EXPECT_LT(CrvGap(*joined, *before), 1e-9);
    // The gap stays: the two end points of the pieces are still there.
    EXPECT_EQ(broken->RemoveKnots(tol), 0);
    EXPECT_EQ(broken->N(), 5);
    double a[3], b[3];
    // The two calls differ only in the flag that picks the side of the break: 2.0 is the end of
    // the first piece and 2.5 the start of the second.
    broken->EvalDerivs(1.0, 0, a, true, false);
    broken->EvalDerivs(1.0, 0, b, false, false);
    EXPECT_EQ(a[0], 2.0);
    EXPECT_EQ(b[0], 2.5);
}

TEST(KxknotREMOVE, SingleSegmentsAndCoincidentKnots)
{
    KxrPTR<KxgeomBSPLcrv> bez(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0}));
    Kxtolerances tol;
    // One segment has no inner knots, so the count is 0. The next curve has all its knots at 1 and
    // no range at all, which is reported as -1 to keep it apart from "nothing removed".
    EXPECT_EQ(bez->RemoveKnots(tol), 0);
    KxrPTR<KxgeomBSPLcrv> flat(MakeCrv(1, {1, 1, 1}, {0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(flat->RemoveKnots(tol), -1);
}

TEST(KxknotREMOVE, SurfacesLoseTheirCopiesDirectionByDirection)
{
    std::vector<double> net;
    for (int j = 0; j <= 3; ++j)
        for (int i = 0; i <= 4; ++i)
            net.insert(net.end(), {double(i), double(j), std::sin(i + 2.0 * j)});
    KxrPTR<KxgeomBSPLsrf> orig(MakeSrf(3, 2, {0, 0, 0, 0, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 2, 2, 2}, net));
    const double one[1] = {1.0};
    // Direction 0 is u, 1 is v and 2 stands for both.
    struct DirCase {
        int dir;
        int removedU, removedV;
    } cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        // Adds a second copy of the knot at 1 in each direction, whichever direction is cleaned
        // later. The one not cleaned must keep its copy, which is why 1 is added to the expected n
        // below.
        KxrPTR<KxgeomBSPLsrf> s = orig->InsertKnots(0, 1, one)->InsertKnots(1, 1, one);
        Kxtolerances tol;
        EXPECT_EQ(s->RemoveKnots(c.dir, tol), c.removedU + c.removedV);
        EXPECT_EQ(s->Knots(0).n, orig->Knots(0).n + 1 - c.removedU);
        EXPECT_EQ(s->Knots(1).n, orig->Knots(1).n + 1 - c.removedV);
        ASSERT_TRUE(s->ValidP());
        // Steps of 0.2 cover the whole range [0, 2] in both directions, ends included.
        for (int i = 0; i <= 10; ++i)
            for (int j = 0; j <= 10; ++j) {
                double a[3], b[3];
                orig->EvalDerivs(0.2 * i, 0.2 * j, 0, a, nullptr, false);
                s->EvalDerivs(0.2 * i, 0.2 * j, 0, b, nullptr, false);
                EXPECT_LT(kxtest::Dist3(a, b), 1e-9);
            }
    }
}

TEST(KxknotREMOVE, UnclampedSurfacesAreClampedFirst)
{
    std::vector<double> net;
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 3; ++i)
            net.insert(net.end(), {double(i), double(j), std::cos(i + j)});
    // Uniform u knots: range [2, 4], neither end clamped.
    KxrPTR<KxgeomBSPLsrf> orig(MakeSrf(2, 2, {0, 1, 2, 3, 4, 5, 6}, {0, 0, 0, 1, 1, 1}, net));
    KxrPTR<KxgeomBSPLsrf> s(new KxgeomBSPLsrf(*orig));
    Kxtolerances tol;
    // Only success is asked for here, not a number: the work of interest is the clamping.
    EXPECT_GE(s->RemoveKnots(0, tol), 0);
    ASSERT_TRUE(s->ValidP());
    // The outer knots 0, 1, 5 and 6 are gone: the vector now starts and ends at the limits of the
    // range, and the surface over [2, 4] stays the same.
    EXPECT_EQ(s->Knots(0).knots[0], 2.0);
    EXPECT_EQ(s->Knots(0).knots[s->Knots(0).KnotCount() - 1], 4.0);
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) {
            double a[3], b[3];
            orig->EvalDerivs(2.0 + 0.2 * i, 0.1 * j, 0, a, nullptr, false);
            s->EvalDerivs(2.0 + 0.2 * i, 0.1 * j, 0, b, nullptr, false);
            EXPECT_LT(kxtest::Dist3(a, b), 1e-9);
        }
    // The block is compact again: a copy reads the same surface.
    KxrPTR<KxgeomBSPLsrf> copy(new KxgeomBSPLsrf(*s));
    double a[3], b[3];
    copy->EvalDerivs(3.3, 0.7, 0, a, nullptr, false);
    s->EvalDerivs(3.3, 0.7, 0, b, nullptr, false);
    EXPECT_EQ(kxtest::Dist3(a, b), 0.0);
}

TEST(KxknotREMOVE, SimplifyDropsWeightsAndZOnlyWhereTheyAreIdle)
{
    // Weights and z are judged separately. The second case keeps its weight of 1.1 but loses z,
    // and the third loses its weight but keeps a z of 1e-7, so neither decision may depend on the
    // other.
    struct Case {
        double w, z;
        bool nonrational, planar;
    } cases[] = {{1.000001, 1e-9, true, true}, {1.1, 1e-9, false, true}, {1.000001, 1e-7, true, false}};
    for (const auto& c : cases) {
        KxrPTR<KxgeomBSPLcrv> crv(
            MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, c.w, c.w, c.z * c.w, c.w, 2, 0, 0, 1}, false));
        Kxtolerances tol;
        crv->Simplify(true, true, true, tol);
        EXPECT_EQ(crv->NonrationalP(), c.nonrational) << c.w << " " << c.z;
        EXPECT_EQ(crv->Planar2DP(), c.planar) << c.w << " " << c.z;
        EXPECT_TRUE(crv->ValidP());
    }
}

} // namespace
