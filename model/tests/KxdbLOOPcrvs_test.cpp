/*
 * Checks how a list of curves becomes a closed loop of edge uses, and how two curves are compared
 * for being the same. Small helpers build lines, arcs and surfaces, and Count reduces a finished
 * loop to a few numbers that a table can state. The table runs the same checks for each curve list
 * on a plane or a cylinder, including lists that are reversed, out of order or hold a one-point
 * curve. The remaining tests look at joints that do not quite meet and at direction and length in
 * the comparison.
 */
#include "geometry/KxcrvSAME.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace
{

using CRVS = std::vector<KxrPTR<KxgeomBSPLcrv>>;

KxrPTR<KxgeomBSPLcrv> L(double ax, double ay, double az, double bx, double by, double bz)
{
    const double a[3] = {ax, ay, az}, b[3] = {bx, by, bz};
    return KxBsplLineSeg(a, b, 1, 3);
}

// An arc of the unit circle at height z, turning about the z axis from the angle given. Arc(0, pi,
// pi) runs from (-1, 0, 0) back to (1, 0, 0).
KxrPTR<KxgeomBSPLcrv> Arc(double z, double from, double sweep)
{
    const double C[3] = {0, 0, z}, S[3] = {std::cos(from), std::sin(from), z}, A[3] = {0, 0, 1};
    return KxBsplCircArc(C, S, A, sweep);
}

KxrPTR<KxgeomBSPLcrv> Reversed(const KxrPTR<KxgeomBSPLcrv>& c)
{
    // Reverses a copy, because the caller's curve may still be in use in another list.
    KxrPTR<KxgeomBSPLcrv> r(new KxgeomBSPLcrv(*c));
    r->Reverse();
    return r;
}

// The table fills this by position, so the order of the fields matters: {2, 3, 4, 3, 2} means 2
// vertices, 3 edges, 4 uses, 3 of them forward and 2 on a seam.
struct COUNTS {
    size_t vertices = 0, edges = 0, uses = 0, forward = 0, seamUses = 0;
};

// Walks the ring once. Vertices and edges go into sets, since neighbouring uses share a vertex and
// the two uses of a seam share an edge. A use counts as a seam use when it has a partner.
COUNTS Count(const KxdbLOOP& loop)
{
    COUNTS n;
    std::set<const KxdbVERTEX*> v;
    std::set<const KxdbEDGE*> e;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(loop.Ring());
    while (KxdbEDGEuse* eu = it.NextItem()) {
        ++n.uses;
        n.forward += eu->Sense() == 0 ? 1 : 0;
        v.insert(eu->StartVtx());
        v.insert(eu->EndVtx());
        e.insert(eu->GetEdge());
        n.seamUses += eu->GetPartner() ? 1 : 0;
    }
    n.vertices = v.size();
    n.edges = e.size();
    return n;
}

// Covers -2 to 2 in x and y at z = 0, so the unit circle and the unit square lie well inside it.
KxrPTR<KxgeomBSPLsrf> Plane()
{
    const double O[3] = {-2, -2, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    return KxgeomBSPLsrf::MakeRectangle(O, 4, U, 4, V);
}

// A full cylinder of radius 1 from z = 0 to 1, the seam at angle 0 (u the angle).
KxrPTR<KxgeomBSPLsrf> Cylinder()
{
    const double O[3] = {0, 0, 0}, D[3] = {0, 0, 1}, P0[3] = {1, 0, 0}, P1[3] = {1, 0, 1};
    return KxRevolveLineFull(O, D, P0, P1);
}

} // namespace

TEST(KxLoopFromCrvs, Table)
{
    const double pi = std::numbers::pi;
    // Four sides head to tail, counterclockwise from the origin. Being a function, it gives each
    // case a fresh list to change.
    auto square = [] {
        return CRVS{L(0, 0, 0, 1, 0, 0), L(1, 0, 0, 1, 1, 0), L(1, 1, 0, 0, 1, 0), L(0, 1, 0, 0, 0, 0)};
    };
    // The last two cases use the same four curves. On the cylinder the two straight lines become
    // one seam edge used both ways, which leaves 3 edges and 3 forward uses. On the plane they
    // stay separate edges and nothing has a partner.
    struct CASE {
        const char* name;
        CRVS curves;
        bool cylinder;
        COUNTS want;
        double gap;
    } cases[] = {
        {"square in order", square(), false, {4, 4, 4, 4, 0}, 0.0},
        {"square reversed and turned",
         [&] {
             // Both the list and each curve are turned round, so the sides still run head to tail,
             // only clockwise.
             CRVS s = square(), r;
             for (auto it = s.rbegin(); it != s.rend(); ++it)
                 r.push_back(Reversed(*it));
             return r;
         }(),
         false,
         {4, 4, 4, 4, 0},
         0.0},
        {"square listed backwards",
         [&] {
             // Only the list is turned round. Each curve now starts where the next one ends, yet
             // all four uses must still come out forward.
             CRVS s = square();
             return CRVS(s.rbegin(), s.rend());
         }(),
         false,
         {4, 4, 4, 4, 0},
         0.0},
        {"closed circle", CRVS{Arc(0, 0, 2 * pi)}, false, {1, 1, 1, 1, 0}, 0.0},
        {"two half circles", CRVS{Arc(0, 0, pi), Arc(0, pi, pi)}, false, {2, 2, 2, 2, 0}, 0.0},
        {"one-point curve skipped",
         [&] {
             CRVS s = square();
             const double p[3] = {1, 0, 0};
             // The point sits exactly on the joint between the first and second side, so leaving
             // it out opens no gap.
             s.insert(s.begin() + 1, KxBsplPointCrv(p, 3, 1, true));
             return s;
         }(),
         false,
         {4, 4, 4, 4, 0},
         0.0},
        {"seam on a cylinder",
         CRVS{Arc(0, 0, 2 * pi), L(1, 0, 0, 1, 0, 1), Reversed(Arc(1, 0, 2 * pi)), L(1, 0, 1, 1, 0, 0)},
         true,
         {2, 3, 4, 3, 2},
         0.0},
        {"seam curves on a plane",
         CRVS{Arc(0, 0, 2 * pi), L(1, 0, 0, 1, 0, 1), Reversed(Arc(1, 0, 2 * pi)), L(1, 0, 1, 1, 0, 0)},
         false,
         {4, 4, 4, 4, 0},
         0.0},
    };
    KxrPTR<KxgeomBSPLsrf> plane = Plane(), cylinder = Cylinder();
    for (CASE& c : cases) {
        KxdbMODEL model;
        Kxtolerances tol;
        // A gap is never negative, so -1 shows up if the call does not set it.
        double gap = -1.0;
        KxrPTR<KxdbLOOP> loop = KxMakeLoopFromCrvs(c.cylinder ? *cylinder : *plane, c.curves, nullptr,
                                                   nullptr, model.NameTable(), gap, tol, nullptr);
        ASSERT_NE(loop, nullptr) << c.name;
        const COUNTS n = Count(*loop);
        EXPECT_EQ(n.vertices, c.want.vertices) << c.name;
        EXPECT_EQ(n.edges, c.want.edges) << c.name;
        EXPECT_EQ(n.uses, c.want.uses) << c.name;
        EXPECT_EQ(n.forward, c.want.forward) << c.name;
        EXPECT_EQ(n.seamUses, c.want.seamUses) << c.name;
        EXPECT_NEAR(gap, c.gap, 1e-12) << c.name;
        // Sizes pushed on the tolerance stack during the build must be popped again.
        EXPECT_EQ(tol.SizeStack.Count(), 0) << c.name;
        // Consecutive uses meet at their vertices.
        KxpLiter<KxdbEDGEuse*, KxeuRING> it(loop->Ring());
        // The next use of the last one is the first, so this also proves that the loop closes. For
        // the full circle, the single use meets itself.
        while (KxdbEDGEuse* eu = it.NextItem())
            EXPECT_EQ(eu->EndVtx(), eu->GetNextInLoop()->StartVtx()) << c.name;
    }
}

TEST(KxLoopFromCrvs, SmallGapsMergeAtTheMidPoints)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxtolSIZEscope size(tol, 1.0);
    KxtolCOMPACCscope acc(tol, 0.1);
    // The first side ends at x = 1 and the second starts at x = 1.01. The gap of 0.01 is within
    // the accuracy of 0.1 set above, so the ends share one vertex halfway, at 1.005.
    CRVS c{L(0, 0, 0, 1, 0, 0), L(1.01, 0, 0, 1, 1, 0), L(1, 1, 0, 0, 1, 0), L(0, 1, 0, 0, 0, 0)};
    double gap = 0.0;
    KxrPTR<KxdbLOOP> loop = KxLoopFromCrvs(c, nullptr, nullptr, model.NameTable(), gap, tol, nullptr, false);
    ASSERT_NE(loop, nullptr);
    EXPECT_NEAR(gap, 0.01, 1e-12);
    EXPECT_EQ(Count(*loop).vertices, 4u);
    KxdbEDGEuse* second = loop->Ring().Head()->item->GetNextInLoop();
    EXPECT_NEAR(second->StartVtx()->Point()[0], 1.005, 1e-12);
}

TEST(KxSameCrvP, ReversedAndDifferentLength)
{
    Kxtolerances tol;
    KxtolSIZEscope size(tol, 1.0);
    KxrPTR<KxgeomBSPLcrv> a = Arc(0, 0, std::numbers::pi);
    // Set to -1 before each comparison, so that 0 (same direction) and 1 (reversed) must both come
    // from the call.
    int dir = -1;
    EXPECT_TRUE(KxSameCrvP(*a, *Reversed(a), dir, 1e-6, tol));
    EXPECT_EQ(dir, 1);
    dir = -1;
    EXPECT_TRUE(KxSameCrvP(*a, *a, dir, 1e-6, tol));
    EXPECT_EQ(dir, 0);
    // The same ends, 20% longer: not the same curve.
    KxrPTR<KxgeomBSPLcrv> line = L(0, 0, 0, 1, 0, 0);
    // The radius is about 0.583 and the arc about 1.20 long, against 1 for the line. It bulges by
    // only about 0.28, far less than the tolerance of 1.0, so distance alone would not tell the
    // two curves apart.
    const double C[3] = {0.5, -0.3, 0}, S[3] = {0, 0, 0}, E[3] = {1, 0, 0};
    KxrPTR<KxgeomBSPLcrv> bow = KxBsplArc3Pt(C, S, E, false, tol, nullptr);
    dir = 0;
    EXPECT_FALSE(KxSameCrvP(*line, *bow, dir, 1.0, tol));
}
