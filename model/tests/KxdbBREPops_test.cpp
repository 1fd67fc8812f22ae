// Operations on edge uses, pcurves, loops, faces, shells and vertices.
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxeuINTEG.h"
#include "model/KxtopoWALK.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace
{

// The result is an owning pointer. Tests often pass it on with get() from a temporary, which lives
// only until the end of that statement, so whatever receives it has to hold its own share if it
// keeps the curve.
KxrPTR<KxgeomBSPLcrv> Seg2(double x0, double y0, double x1, double y1)
{
    const double p[2] = {x0, y0}, q[2] = {x1, y1};
    return KxBsplLineSeg(p, q, 2, 2);
}

KxrPTR<KxgeomBSPLcrv> Seg3(const double* a, const double* b)
{
    return KxBsplLineSeg(a, b, 1, 3);
}

// The rectangle's parameters equal its lengths: Plane(2.0) covers [0, 2] in u and v, so its
// boundary loop has a parameter area of 4. The area and end point checks below depend on this.
KxrPTR<KxgeomBSPLsrf> Plane(double size = 1.0)
{
    const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    return KxgeomBSPLsrf::MakeRectangle(O, size, U, size, V);
}

// Takes a snapshot of the ring in order, so that a test can index the uses or change them without
// disturbing a live iterator. The pointers own nothing and stay good only as long as the loop
// keeps its uses.
std::vector<KxdbEDGEuse*> RingOf(const KxdbLOOP& l)
{
    std::vector<KxdbEDGEuse*> out;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(l.Ring());
    while (KxdbEDGEuse* eu = it.NextItem())
        out.push_back(eu);
    return out;
}

// A square parameter-space loop of degenerate uses on one vertex with the
// signed area a (counter-clockwise when positive), centred at (cx, cy).
KxdbLOOP* SquareLoop(KxdbVERTEX* v, double a, double cx, double cy, KxnameTABLE* t)
{
    // Half the side of the square. For a = -4 this gives h = 1, a square of side 2; the sign only
    // decides the direction below.
    const double h = 0.5 * std::sqrt(std::fabs(a));
    double c[4][2] = {{cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy + h}, {cx - h, cy + h}};
    auto* loop = new KxdbLOOP(t);
    for (int i = 0; i < 4; ++i) {
        // A positive area visits the corners 0, 1, 2, 3 and returns to 0. A negative one starts at
        // 3 and goes 3, 2, 1, 0 and back to 3, since k = (3 - i + 3) % 4 is the corner before j.
        // Each piece therefore begins where the previous one ended.
        const int j = a > 0 ? i : 3 - i;
        const int k = a > 0 ? (i + 1) % 4 : (3 - i + 3) % 4;
        // The new use enters the loop's ring through its constructor and lives as long as the loop
        // holds it, which is why the raw pointer can be dropped here.
        new KxdbEDGEuse(v, loop, Seg2(c[j][0], c[j][1], c[k][0], c[k][1]).get(), t);
    }
    return loop;
}

// One straight edge from (0,0,0) to (2,0,0) with two empty loops, so that a test can put uses of
// the same edge into different loops. The model is declared first and is therefore destroyed last,
// after the objects built with its name table.
struct Edge2 {
    KxdbMODEL model;
    KxrPTR<KxdbVERTEX> a, b;
    KxrPTR<KxdbEDGE> e;
    KxrPTR<KxdbLOOP> l1, l2;
    Edge2()
    {
        const double p[3] = {0, 0, 0}, q[3] = {2, 0, 0};
        a.reset(new KxdbVERTEX(p, model.NameTable()));
        b.reset(new KxdbVERTEX(q, model.NameTable()));
        e.reset(new KxdbEDGE(a.get(), b.get(), Seg3(p, q).get(), model.NameTable()));
        l1.reset(new KxdbLOOP(model.NameTable()));
        l2.reset(new KxdbLOOP(model.NameTable()));
    }
};

TEST(KxdbBREPops, SecondUseFormsARingOfTwoAndBecomesRepresentative)
{
    Edge2 f;
    // The third argument is the partner to pair with, null for a first use. The flag says whether
    // the use runs along its edge: true gives sense 0, false gives sense 1.
    auto* u1 = new KxdbEDGEuse(f.e.get(), f.l1.get(), nullptr, true, f.model.NameTable());
    auto* u2 = new KxdbEDGEuse(f.e.get(), f.l2.get(), u1, false, f.model.NameTable());
    EXPECT_EQ(u1->GetPartner(), u2);
    EXPECT_EQ(u2->GetPartner(), u1);
    // The use added last takes over as the edge's representative, so RepEu changes from u1 to u2
    // with the second constructor call.
    EXPECT_EQ(f.e->RepEu(), u2);
    EXPECT_EQ(f.e->OtherEu(u2), u1);
    EXPECT_EQ(f.e->OtherEu(u1), u2);
    // Destroying the representative leaves the partner alone and free.
    f.l2.reset();
    // Releasing l2 destroyed u2 with it, so u2 must not be touched from here on. The edge has to
    // fall back to u1 and clear the partner link, or both would point to a dead use.
    EXPECT_EQ(f.e->RepEu(), u1);
    EXPECT_EQ(u1->GetPartner(), nullptr);
    EXPECT_TRUE(f.e->FreeP());
}

TEST(KxdbBREPops, DegenerateUseNextToAFreeUseIsFree)
{
    Edge2 f;
    KxnameTABLE* t = f.model.NameTable();
    const double p[3] = {0, 0, 0}, q[3] = {2, 0, 0};
    // This edge goes back from b to a, so the loop is a closed chain: along e to b, the degenerate
    // use at b, then along e2 to a.
    KxrPTR<KxdbEDGE> e2(new KxdbEDGE(f.b.get(), f.a.get(), Seg3(q, p).get(), t));
    auto* free = new KxdbEDGEuse(f.e.get(), f.l1.get(), nullptr, true, t);
    auto* deg = new KxdbEDGEuse(f.b.get(), f.l1.get(), Seg2(1, 0, 1, 1).get(), t);
    auto* paired = new KxdbEDGEuse(e2.get(), f.l1.get(), nullptr, true, t);
    // Only the second use of e2, in the other loop, makes `paired` no longer free. The degenerate
    // use thus has a free neighbour before it and a paired one after it, and the free one alone is
    // enough to make it free.
    new KxdbEDGEuse(e2.get(), f.l2.get(), paired, false, t);
    EXPECT_TRUE(free->FreeP());
    EXPECT_FALSE(paired->FreeP());
    EXPECT_TRUE(deg->FreeP());
    EXPECT_EQ(deg->NextRealInLoop(), paired);
    EXPECT_EQ(deg->PrevRealInLoop(), free);
    // A vertex lists the degenerate uses that sit on it. Releasing the loop must take the entry
    // out again, otherwise the vertex would keep a pointer to a destroyed use.
    EXPECT_EQ(f.b->DegEus().Length(), 1);
    f.l1.reset();
    EXPECT_EQ(f.b->DegEus().Length(), 0);
}

TEST(KxdbBREPops, SenseOneUseMapsTheCurveStartToTheChainEnd)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(Plane(2.0).get(), tol, model.NameTable()));
    KxdbLOOP* loop = face->FirstLoop();
    // Reverse the loop: every use runs against its edge.
    loop->Reverse();
    for (KxdbEDGEuse* eu : RingOf(*loop)) {
        ASSERT_EQ(eu->Sense(), 1);
        const KxgeomBSPLcrv* c = eu->GetEdge()->Crv();
        double uv[2], s = 0;
        int32_t k = -1;
        // The curve's start parameter is where a use of sense 1 finishes. The result must
        // therefore be the end of the chain: the last point, the last parameter and, in k, the
        // index of the last piece.
        ASSERT_EQ(eu->CrvParamToUv(c->RangeStart(), tol, uv, &s, &k), 0);
        double end[2];
        eu->PcurveEndPt(end);
        EXPECT_NEAR(uv[0], end[0], 1e-9);
        EXPECT_NEAR(uv[1], end[1], 1e-9);
        EXPECT_NEAR(s, eu->PcurveEndParam(), 1e-9);
        EXPECT_EQ(k, eu->PcurveCount() - 1);
        // The projected form finds the same point on the plane.
        double pt[3], dist = 0;
        // This form also returns the point and its distance. The edge lies in the plane, so the
        // distance has to vanish up to rounding.
        ASSERT_EQ(eu->CrvParamToUvProj(c->RangeStart(), tol, uv, pt, dist), 0);
        EXPECT_NEAR(uv[0], end[0], 1e-9);
        EXPECT_NEAR(dist, 0.0, 1e-9);
    }
}

TEST(KxdbBREPops, PcurveChainsReverseEvaluateAndJoin)
{
    Edge2 f;
    auto* eu = new KxdbEDGEuse(f.e.get(), f.l1.get(), nullptr, true, f.model.NameTable());
    for (int i = 0; i < 3; ++i) {
        // The three pieces join (0,0), (1,1), (2,4) and (3,9), and piece i is given the range [i,
        // i + 1]. Both points and parameters are then continuous over [0, 3]. The different slopes
        // let the checks tell one piece from another.
        KxrPTR<KxgeomBSPLcrv> c = Seg2(i, i * i, i + 1, (i + 1.0) * (i + 1));
        c->Reparam(i, i + 1);
        eu->AddPcurve(c.get());
    }
    // Remembers the curve objects in chain order. KxListNthFromEnd counts from the back, so index
    // 2 - i reaches piece i of three.
    KxgeomBSPLcrv* former[3];
    for (int i = 0; i < 3; ++i)
        former[i] = KxListNthFromEnd(eu->Pcurves(), 2 - i);
    eu->ReversePcurves();
    for (int i = 0; i < 3; ++i) {
        KxgeomBSPLcrv* c = KxListNthFromEnd(eu->Pcurves(), 2 - i);
        // The same curve objects are kept, in opposite order, and each one takes the range of its
        // new place. The former last piece comes first with [0, 1], so the chain still runs over
        // [0, 3] without a break in its parameters.
        EXPECT_EQ(c, former[2 - i]);
        EXPECT_DOUBLE_EQ(c->RangeStart(), i);
        EXPECT_DOUBLE_EQ(c->RangeEnd(), i + 1);
    }
    double uv[2];
    eu->PcurveStartPt(uv);
    // The chain now starts at its former end (3,9).
    EXPECT_DOUBLE_EQ(uv[0], 3.0);
    // Beyond the end: the last piece at its end.
    double val[3];
    int32_t k = -1;
    // 7.0 lies beyond the range [0, 3], so the evaluation stops at the end of piece 2, the point
    // (0,0) where the chain originally began.
    eu->PcurveEval(7.0, val, 0, &k);
    EXPECT_EQ(k, 2);
    EXPECT_NEAR(val[0], 0.0, 1e-12);
    EXPECT_NEAR(val[1], 0.0, 1e-12);
    // Joined into one curve over the same range and ends.
    KxrPTR<KxgeomBSPLcrv> joined = eu->JoinedPcurve();
    ASSERT_TRUE(joined);
    EXPECT_DOUBLE_EQ(joined->RangeStart(), 0.0);
    EXPECT_DOUBLE_EQ(joined->RangeEnd(), 3.0);
    double p[3];
    // The parameter 1.5 is halfway along the middle piece, which after the reversal runs from
    // (2,4) to (1,1). Curve and chain should both give (1.5, 2.5).
    joined->EvalDerivs(1.5, 0, p, false, false);
    eu->PcrvPoint(1.5, uv);
    EXPECT_NEAR(p[0], uv[0], 1e-12);
    EXPECT_NEAR(p[1], uv[1], 1e-12);
    // Onto the edge curve's range, keeping the pieces' proportions.
    f.e->Crv()->Reparam(0.0, 6.0);
    // The chain's [0, 3] is stretched onto the curve's [0, 6] by a factor of 2, so the middle
    // piece moves from [1, 2] to [2, 4] and starts at 2.
    eu->ReparamPcurves();
    EXPECT_DOUBLE_EQ(eu->PcurveStartParam(), 0.0);
    EXPECT_DOUBLE_EQ(eu->PcurveEndParam(), 6.0);
    EXPECT_DOUBLE_EQ(KxListNthFromEnd(eu->Pcurves(), 1)->RangeStart(), 2.0);
}

TEST(KxdbBREPops, PcurvePieceIndexCountsAcrossUses)
{
    Edge2 f;
    KxnameTABLE* t = f.model.NameTable();
    // The use in the middle has no pieces, so the running index must pass over it: 0 and 1 belong
    // to the first use, 2 to 4 to the last, and 5 is past the end and gives null.
    const int pieces[3] = {2, 0, 3};
    std::vector<KxdbEDGEuse*> uses;
    for (int n : pieces) {
        auto* eu = new KxdbEDGEuse(f.a.get(), f.l1.get(), nullptr, t);
        for (int i = 0; i < n; ++i)
            eu->AddPcurve(Seg2(0, 0, 1, 1).get());
        uses.push_back(eu);
    }
    const struct {
        int k;
        int use;
    } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 2}, {4, 2}, {5, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(f.l1->EuOfPcurveIndex(c.k), c.use < 0 ? nullptr : uses[size_t(c.use)]) << c.k;
    // One use without a pcurve is enough to make AllPcurvesP false, while AnyPcurvesP stays true
    // because of the other two.
    EXPECT_FALSE(f.l1->AllPcurvesP());
    EXPECT_TRUE(f.l1->AnyPcurvesP());
    EXPECT_EQ(f.l1->CrvBoxSize(), 0.0); // degenerate uses only
}

TEST(KxdbBREPops, CloseGapToNextInsertsADegenerateUseEvenWithoutAGap)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(Plane().get(), tol, model.NameTable()));
    KxdbLOOP* loop = face->FirstLoop();
    KxCloseLoopGaps(*loop);
    const auto ring = RingOf(*loop);
    // The rectangle's loop has four uses, and each gets a degenerate one after it, so the new ones
    // sit at the odd places of the ring.
    ASSERT_EQ(ring.size(), 8u);
    for (size_t i = 1; i < 8; i += 2) {
        ASSERT_TRUE(ring[i]->DegenerateP());
        // The inserted use sits on the vertex where the preceding use ends. The chain had no gap
        // there, so its pcurve starts and ends at the same point, and the area checked below stays
        // 1.
        EXPECT_EQ(ring[i]->GetVertex(), ring[i - 1]->EndVtx());
        double p[2], q[2];
        ring[i]->PcurveStartPt(p);
        ring[i]->PcurveEndPt(q);
        EXPECT_DOUBLE_EQ(p[0], q[0]);
        EXPECT_DOUBLE_EQ(p[1], q[1]);
    }
    EXPECT_NEAR(loop->PspaceArea(1e-10), 1.0, 1e-9);
}

TEST(KxdbBREPops, LoopEdits)
{
    Edge2 f;
    auto* eu = new KxdbEDGEuse(f.e.get(), f.l1.get(), nullptr, true, f.model.NameTable());
    // The flags are set on the source only, to show that a copy starts with them cleared and
    // without a face, although its uses are copied.
    f.l1->zeroArea = f.l1->chainError = f.l1->natural = 1;
    KxcnvtMAPstack links; // no level open: nothing is linked
    KxrPTR<KxdbLOOP> copy(new KxdbLOOP(*f.l1, f.model.NameTable(), links));
    EXPECT_EQ(copy->zeroArea + copy->chainError + copy->natural, 0);
    EXPECT_EQ(copy->GetFace(), nullptr);
    EXPECT_EQ(copy->EuCount(), 1);
    // Holds a reference of its own, so that the use can still be examined after the loop has let
    // go of it. Without this, removing its node could destroy it and the checks on its cleared
    // links would read freed memory.
    KxrPTR<KxdbEDGEuse> hold(eu);
    f.l1->RemoveEuNode(f.l1->Ring().Head());
    EXPECT_EQ(f.l1->EuCount(), 0);
    EXPECT_EQ(eu->GetLoop(), nullptr);
    EXPECT_EQ(eu->GetNode(), nullptr);
}

// The areas are signed and listed in the order in which the loops are added. The expected list is
// compared for the failing case as well, where it repeats the input because nothing may be turned
// or moved.
struct OrientCase {
    const char* what;
    std::vector<double> areas;
    int32_t result;
    std::vector<double> after; // areas in ring order afterwards (result 0)
};

TEST(KxdbBREPops, OrientLoopsPutsTheDominantLoopFirstAndCounterClockwise)
{
    // In {-8, 1, -1} the first loop dominates and is turned to 8, the loop of area 1 is turned to
    // -1 as a hole, and the last already fits. In {1, -9} the second loop is turned and also moved
    // to the front. With {5, -5} neither outweighs the other, and the result is 4.
    const OrientCase cases[] = {
        {"one clockwise loop", {-4}, 0, {4}},
        {"no dominant loop", {5, -5}, 4, {5, -5}},
        {"outer first", {-8, 1, -1}, 0, {8, -1, -1}},
        {"outer second", {1, -9}, 0, {9, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxdbMODEL model;
        KxnameTABLE* t = model.NameTable();
        const double o[3] = {0, 0, 0};
        KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(o, t));
        KxrPTR<KxdbFACE> face(new KxdbFACE(Plane(100).get(), t));
        double x = 0;
        for (double a : c.areas) {
            KxrPTR<KxdbLOOP> l(SquareLoop(v.get(), a, x, 0, t));
            face->AddLoop(l.get());
            // The squares have a half side of at most 1.5 and stand 10 apart, so none contains
            // another. The outer loop is thus picked here without one loop lying inside another.
            x += 10;
        }
        EXPECT_EQ(face->OrientLoops(), c.result);
        std::vector<double> got;
        KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(face->Loops());
        while (KxdbLOOP* l = it.NextItem())
            got.push_back(l->PspaceArea(1e-10));
        ASSERT_EQ(got.size(), c.after.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.after[i], 1e-9);
        EXPECT_EQ(face->tiny, 0);
    }
}

// A band of a closed B-spline surface between two circles, given as the parameter-plane pieces of
// each circle: one piece when the circle's vertex is on the seam, two pieces split at the seam
// when it is not. The circles' pcurves run at the levels 0.25 and 0.75 of the open direction.
struct BandCase {
    const char* what;
    bool swapped;    // the closed direction is v rather than u
    double lowFrom;  // where round the low circle starts (0: on the seam)
    double highFrom; // the same for the high circle
    int lowWay;      // the way the low circle is given round (+1 or -1)
    int highWay;     // the same for the high circle
    bool highFirst;  // the high circle is the face's first loop
    bool shortPiece; // the low circle's second piece is missing (its edge has part of a pcurve)
};

KxdbLOOP* BandCircle(KxdbVERTEX* v, const KxgeomBSPLsrf& srf, int dir, double level, double from, int way,
                     bool shortPiece, KxnameTABLE* t)
{
    const double r0 = srf.RangeStart(dir), r1 = srf.RangeEnd(dir);
    // With from = 0.3 and a range of [0, 2 pi] the circle starts at about 1.885. The two spans are
    // then [1.885, 6.283] and [0, 1.885], which meet at the seam.
    const double start = r0 + from * (r1 - r0);
    std::vector<std::pair<double, double>> spans;
    if (from == 0.0)
        spans = {{r0, r1}};
    else
        spans = {{start, r1}, {r0, start}};
    // Has to come before the turning below, so that the span dropped is the one after the seam
    // whichever way the circle runs. Only a circle that starts off the seam may be short, since
    // one on the seam would be left without any span.
    if (shortPiece)
        spans.pop_back();
    // Running the other way needs both steps, the order of the spans and the ends of each span.
    // With a start of 1.885 the pieces become 1.885 to 0 and then 6.283 to 1.885.
    if (way < 0) {
        std::reverse(spans.begin(), spans.end());
        for (auto& s : spans)
            std::swap(s.first, s.second);
    }
    const double at = srf.RangeStart(1 - dir) + level * (srf.RangeEnd(1 - dir) - srf.RangeStart(1 - dir));
    auto* loop = new KxdbLOOP(t);
    for (const auto& [a, b] : spans) {
        KxrPTR<KxgeomBSPLcrv> c = dir == 0 ? Seg2(a, at, b, at) : Seg2(at, a, at, b);
        // All pieces are degenerate uses on one vertex, so the loop's direction can be told from
        // its pcurves only and not from any edge.
        new KxdbEDGEuse(v, loop, c.get(), t);
    }
    return loop;
}

// How far a loop's pieces go along direction d in all.
double TravelAlong(const KxdbLOOP& loop, int d)
{
    // The jump across the seam between two pieces is not counted, so a whole circle adds up to
    // plus or minus the full period. For a start of 1.885 that is 4.398 + 1.885 = 6.283. A circle
    // that is a piece short gives less but keeps its sign, which is all the caller uses.
    double sum = 0;
    for (const KxgeomBSPLcrv* c : loop.PcurvePieces()) {
        // Room for a rational pcurve's homogeneous point.
        double s[4] = {}, e[4] = {};
        c->StartPt(s);
        c->EndPt(e);
        sum += e[d] - s[d];
    }
    return sum;
}

TEST(KxdbBREPops, OrientLoopsTakesBothCirclesOfABandAsOuterBoundaries)
{
    // A conical band: a slanted segment turned a full turn about z.
    const double from[3] = {2, 0, 0}, to[3] = {3, 0, 4};
    // The segment turned about the z axis has radius 2 at z = 0 and radius 3 at z = 4, so the
    // surface is closed in one direction and open in the other.
    const KxrPTR<KxgeomBSPLcrv> profile = KxBsplLineSeg(from, to, 1, 3);
    const double A[3] = {0, 0, 0}, B[3] = {0, 0, 1};
    KxrPTR<KxgeomBSPLsrf> turned = KxRevolveCrvToBsplSrf(*profile, A, B, 0.0, 2 * std::numbers::pi, false);
    ASSERT_TRUE(turned);
    // Whatever way they are given round, the band ends up to the left of both circles.
    const BandCase cases[] = {
        {"on the seam, given right", false, 0.0, 0.0, 1, -1, false, false},
        {"on the seam, given turned", false, 0.0, 0.0, -1, 1, true, false},
        {"off the seam, given right", false, 0.3, 0.6, 1, -1, true, false},
        {"off the seam, given turned", false, 0.3, 0.6, -1, 1, false, false},
        {"off the seam, both one way", false, 0.3, 0.6, 1, 1, false, false},
        {"off the seam, both the other way", false, 0.7, 0.2, -1, -1, true, false},
        {"off the seam, a piece short", false, 0.3, 0.6, -1, 1, false, true},
        {"closed in v, off the seam", true, 0.4, 0.1, -1, 1, false, false},
        {"closed in v, both one way", true, 0.4, 0.1, 1, 1, true, false},
        {"closed in v, on the seam", true, 0.0, 0.0, 1, -1, true, false},
        {"closed in v, a piece short", true, 0.4, 0.1, 1, -1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works on its own copy, because SwapUV changes the surface in place and would
        // otherwise carry over into the following cases.
        KxrPTR<KxgeomBSPLsrf> held(new KxgeomBSPLsrf(*turned));
        KxgeomBSPLsrf& srf = *held;
        if (c.swapped)
            srf.SwapUV(false);
        // The closed direction is recognised by a parameter range as long as the full turn, 2 pi.
        // This way the test doesn't depend on which direction the revolution uses, and it stays
        // right after the swap.
        int dir = -1;
        for (int k = 0; k < 2; ++k)
            if (std::fabs(srf.RangeEnd(k) - srf.RangeStart(k) - 2 * std::numbers::pi) < 1e-9)
                dir = k;
        ASSERT_GE(dir, 0);
        KxdbMODEL model;
        KxnameTABLE* t = model.NameTable();
        const double o[3] = {0, 0, 0};
        KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(o, t));
        KxrPTR<KxdbFACE> face(new KxdbFACE(held.get(), t));
        // The test keeps its own references to both loops, so it can still tell which is low and
        // which is high after the face has reordered them.
        KxrPTR<KxdbLOOP> low(BandCircle(v.get(), srf, dir, 0.25, c.lowFrom, c.lowWay, c.shortPiece, t));
        KxrPTR<KxdbLOOP> high(BandCircle(v.get(), srf, dir, 0.75, c.highFrom, c.highWay, false, t));
        face->AddLoop(c.highFirst ? high.get() : low.get());
        face->AddLoop(c.highFirst ? low.get() : high.get());
        EXPECT_EQ(face->OrientLoops(), 0);
        // Counter-clockwise round the band in the plane: the low circle runs along u, or
        // against v; the other way for the high one.
        const int lowWay = dir == 0 ? 1 : -1;
        EXPECT_EQ(TravelAlong(*low, dir) > 0 ? 1 : -1, lowWay);
        EXPECT_EQ(TravelAlong(*high, dir) > 0 ? 1 : -1, -lowWay);
        // The low circle ends up first even in the cases where the high one was added first.
        EXPECT_EQ(face->Loops().Head()->item, low.get());
    }
}

TEST(KxdbBREPops, OneTinyLoopSetsTheTinyFlagAndKeepsItsDirection)
{
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    const double o[3] = {0, 0, 0};
    KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(o, t));
    KxrPTR<KxdbFACE> face(new KxdbFACE(Plane(1).get(), t));
    // The square has a side of 0.001 and runs clockwise, so its area of -1e-6 is far below the
    // tolerance set next. An ordinary single clockwise loop would be turned, but this one must
    // stay as it is.
    KxrPTR<KxdbLOOP> l(SquareLoop(v.get(), -1e-6, 0.5, 0.5, t));
    face->AddLoop(l.get());
    // The model size is global state that other tests read as well. Between here and the restoring
    // line only an EXPECT is used, because a failing ASSERT would leave the test and keep the
    // changed size.
    const double saved = KxGetModelHolder().modelSize;
    KxGetModelHolder().modelSize = 1000.0; // area tolerance 0.0025
    EXPECT_EQ(face->OrientLoops(), 0);
    KxGetModelHolder().modelSize = saved;
    EXPECT_EQ(face->tiny, 1);
    EXPECT_LT(l->PspaceArea(1e-12), 0.0);
}

TEST(KxdbBREPops, SwapUVFirstDropsTheReversalThenSwaps)
{
    KxdbMODEL model;
    Kxtolerances tol;
    const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(O, 2.0, U, 1.0, V);
    KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(srf.get(), tol, model.NameTable()));
    face->reversed = 1;
    // With the reversal set, the first call only clears it and leaves the surface alone: corner
    // (1, 0) is still at x = 2. The second call exchanges the directions, so the same corner moves
    // to (0, 1, 0).
    face->SwapUV();
    EXPECT_EQ(face->reversed, 0);
    double p[3];
    face->GetSurface()->CornerPt(1, 0, p);
    EXPECT_DOUBLE_EQ(p[0], 2.0);
    face->SwapUV();
    face->GetSurface()->CornerPt(1, 0, p);
    EXPECT_DOUBLE_EQ(p[1], 1.0);
    // Still one counter-clockwise loop whose chains meet the swapped surface.
    KxdbLOOP* loop = face->FirstLoop();
    // Exchanging u and v mirrors the parameter plane and would change the area's sign. That it is
    // still +2 shows that the loop was brought back to counter-clockwise.
    EXPECT_NEAR(loop->PspaceArea(1e-10), 2.0, 1e-9);
    for (KxdbEDGEuse* eu : RingOf(*loop)) {
        double uv[2], s[3], c[3];
        eu->PcurveStartPt(uv);
        face->GetSurface()->EvalDerivs(uv[0], uv[1], 0, s, nullptr, false);
        eu->GetEdge()->Crv()->StartPt(c);
        // The chain of a use with sense 1 starts where the edge curve ends, so the surface point
        // has to be compared with the curve's other end.
        if (eu->Sense() == 1)
            eu->GetEdge()->Crv()->EndPt(c);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(s[i], c[i], 1e-12);
    }
}

TEST(KxdbBREPops, ShellRemoveFaceAndSingleFace)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxnameTABLE* t = model.NameTable();
    KxrPTR<KxdbSHELL> shell(new KxdbSHELL(t, nullptr, KxdbSHELL::kOpen));
    EXPECT_EQ(shell->SingleFace(), nullptr);
    KxrPTR<KxdbFACE> first = KxdbFACE::NewFromSrf(Plane().get(), tol, t);
    KxdbFACE* owned = first.get();
    KxrPTR<KxdbFACE> kept(KxdbFACE::NewFromSrf(Plane().get(), tol, t));
    // The shell takes its own reference, so the face survives the reset of `first`. From then on
    // `owned` is a plain pointer that is good only until the face is removed.
    shell->AddFace(owned, false);
    first.reset(); // the shell holds it alone
    EXPECT_EQ(shell->SingleFace(), owned);
    shell->AddFace(kept.get(), false);
    // With two faces there is no single one, and null is returned just as for an empty shell.
    EXPECT_EQ(shell->SingleFace(), nullptr);
    EXPECT_TRUE(shell->RemoveFace(kept.get()));
    EXPECT_EQ(kept->GetShell(), nullptr);
    // A face that is no longer in the shell is reported as not removed, so a repeated call does no
    // harm.
    EXPECT_FALSE(shell->RemoveFace(kept.get()));
    EXPECT_TRUE(shell->RemoveFace(owned)); // destroyed with its last reference
    EXPECT_EQ(shell->Faces().Length(), 0);
    // A released shell leaves no link in a face that outlives it.
    shell->AddFace(kept.get(), false);
    shell.reset();
    // `kept` outlives the shell, so the shell has to clear the face's back link on its way out, or
    // GetShell would return a dangling pointer.
    EXPECT_EQ(kept->GetShell(), nullptr);
}

TEST(KxdbBREPops, ShellSharingAnEdgeWithAnotherShellIsNotClosed)
{
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    const double p[3] = {0, 0, 0}, q[3] = {1, 0, 0};
    KxrPTR<KxdbVERTEX> a(new KxdbVERTEX(p, t)), b(new KxdbVERTEX(q, t));
    KxrPTR<KxdbEDGE> e(new KxdbEDGE(a.get(), b.get(), Seg3(p, q).get(), t));
    KxrPTR<KxdbLOOP> l1(new KxdbLOOP(t)), l2(new KxdbLOOP(t));
    auto* u1 = new KxdbEDGEuse(e.get(), l1.get(), nullptr, true, t);
    new KxdbEDGEuse(e.get(), l2.get(), u1, false, t);
    KxrPTR<KxdbFACE> f1(new KxdbFACE(Plane().get(), t, nullptr, l1.get()));
    KxrPTR<KxdbFACE> f2(new KxdbFACE(Plane().get(), t, nullptr, l2.get()));
    KxrPTR<KxdbSHELL> s1(new KxdbSHELL(t, nullptr, KxdbSHELL::kOpen)),
        s2(new KxdbSHELL(t, nullptr, KxdbSHELL::kOpen));
    s1->AddFace(f1.get(), true);
    s2->AddFace(f2.get(), true);
    // The shared edge has both its uses, but the partner belongs to a face of the other shell.
    // Pairing alone is therefore not enough: both uses must lie in the same shell for it to count
    // as closed.
    EXPECT_FALSE(s1->ClosedP());
    EXPECT_EQ(s1->kind, KxdbSHELL::kOpen);
    EXPECT_TRUE(s1->TouchesP(*s2));
    EXPECT_TRUE(s2->TouchesP(*s1));
    // Attaching a face that touches two shells of two bodies merges them.
    KxrPTR<KxdbBODY> b1(new KxdbBODY(&model)), b2(new KxdbBODY(&model));
    b1->AddShell(s1.get());
    b2->AddShell(s2.get());
    const double r[3] = {0, 1, 0};
    KxrPTR<KxdbVERTEX> c(new KxdbVERTEX(r, t));
    KxrPTR<KxdbEDGE> e1(new KxdbEDGE(a.get(), c.get(), Seg3(p, r).get(), t));
    auto* w1 = new KxdbEDGEuse(e1.get(), l1.get(), nullptr, true, t);
    (void)w1;
    KxrPTR<KxdbEDGE> e2(new KxdbEDGE(b.get(), c.get(), Seg3(q, r).get(), t));
    auto* w2 = new KxdbEDGEuse(e2.get(), l2.get(), nullptr, true, t);
    (void)w2;
    KxrPTR<KxdbLOOP> l3(new KxdbLOOP(t));
    // The third face's loop pairs with the use of e1 in the first face and with the use of e2 in
    // the second. That makes it touch both shells, and through them both bodies.
    new KxdbEDGEuse(e1.get(), l3.get(), e1->RepEu(), false, t);
    new KxdbEDGEuse(e2.get(), l3.get(), e2->RepEu(), false, t);
    KxrPTR<KxdbFACE> f3(new KxdbFACE(Plane().get(), t, nullptr, l3.get()));
    int32_t outcome = 0;
    std::vector<KxdbBODY*> emptied;
    KxdbBODY* into = f3->AttachToBody(&model, outcome, emptied);
    // Outcome 3 is what the merge reports here. The first body receives everything and holds three
    // faces, and the second face now belongs to the first shell. The emptied body is handed back
    // in the list, still alive and without shells.
    EXPECT_EQ(outcome, 3);
    EXPECT_EQ(into, b1.get());
    ASSERT_EQ(emptied.size(), 1u);
    EXPECT_EQ(emptied[0], b2.get());
    EXPECT_EQ(b1->FaceCount(), 3);
    EXPECT_EQ(b2->ShellCount(), 0);
    EXPECT_EQ(f2->GetShell(), s1.get());
}

TEST(KxdbBREPops, VertexReplaceEdgesToBlankAndSplit)
{
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    const double p[3] = {0, 0, 0}, q[3] = {1, 0, 0}, m[3] = {0.5, 1, 0};
    // `o` lies at the same place as `b` but is a separate vertex, so the replacement below moves
    // the ends at `a` to x = 1 without involving `b`.
    KxrPTR<KxdbVERTEX> a(new KxdbVERTEX(p, t)), b(new KxdbVERTEX(q, t)), o(new KxdbVERTEX(q, t));
    EXPECT_TRUE(a->BlankedP(nullptr)); // no edges
    const double loopPts[3][3] = {{0, 0, 0}, {0.5, 1, 0}, {0, 0, 0}};
    KxrPTR<KxdbEDGE> closed(new KxdbEDGE(a.get(), a.get(), KxBsplPolyline(&loopPts[0][0], 3, 3, 3).get(), t));
    KxrPTR<KxdbEDGE> e1(new KxdbEDGE(a.get(), b.get(), Seg3(p, q).get(), t));
    const double pts[3][3] = {{1, 0, 0}, {0.5, 1, 0}, {0, 0, 0}};
    KxrPTR<KxdbEDGE> e2(new KxdbEDGE(b.get(), a.get(), KxBsplPolyline(&pts[0][0], 3, 3, 3).get(), t));
    (void)m;
    std::vector<KxdbEDGE*> between;
    a->EdgesTo(b.get(), between);
    // Edges count in both directions: e1 runs from a to b and e2 from b to a. The closed edge
    // isn't included, as it never reaches b.
    EXPECT_EQ(between.size(), 2u);
    between.clear();
    // Asking a vertex for edges to itself finds the closed edge only, and once, although both of
    // its ends are there.
    a->EdgesTo(a.get(), between);
    ASSERT_EQ(between.size(), 1u);
    EXPECT_EQ(between[0], closed.get());
    // Replacing the ends of the closed edge lists it once in the new vertex.
    a->ReplaceBy(o.get());
    EXPECT_EQ(closed->StartVtx(), o.get());
    EXPECT_EQ(closed->EndVtx(), o.get());
    EXPECT_EQ(a->Edges().Length(), 0);
    EXPECT_EQ(o->Edges().Length(), 3);
    double s[3];
    closed->Crv()->EndPt(s);
    EXPECT_DOUBLE_EQ(s[0], 1.0);
}

TEST(KxdbBREPops, SplitByBodyGivesEachFurtherBodyItsOwnVertex)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxnameTABLE* t = model.NameTable();
    const double p[3] = {0, 0, 0};
    KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(p, t));
    std::vector<KxrPTR<KxdbEDGE>> edges;
    std::vector<KxdbBODY*> bodies;
    // Each round makes an edge from the shared vertex to its own far point (1, i, 0) and puts it
    // into a loop, a face and a body of its own. The use is what connects the edge to its body, so
    // without it the split would have nothing to go by.
    for (int i = 0; i < 3; ++i) {
        const double q[3] = {1, double(i), 0};
        KxrPTR<KxdbVERTEX> w(new KxdbVERTEX(q, t));
        edges.emplace_back(new KxdbEDGE(v.get(), w.get(), Seg3(p, q).get(), t));
        KxrPTR<KxdbLOOP> l(new KxdbLOOP(t));
        new KxdbEDGEuse(edges.back().get(), l.get(), nullptr, true, t);
        auto* f = new KxdbFACE(Plane().get(), t, nullptr, l.get());
        bodies.push_back(new KxdbBODY(f, &model));
    }
    v->SplitByBody(&model);
    // The original vertex stays with the first edge, and the edges of the other two bodies get a
    // new vertex each. No vertex is then shared between bodies.
    EXPECT_EQ(v->Edges().Length(), 1);
    EXPECT_EQ(edges[0]->StartVtx(), v.get());
    EXPECT_NE(edges[1]->StartVtx(), v.get());
    EXPECT_NE(edges[2]->StartVtx(), v.get());
    EXPECT_NE(edges[1]->StartVtx(), edges[2]->StartVtx());
    EXPECT_EQ(edges[1]->StartVtx()->Edges().Length(), 1);
}

TEST(KxdbBREPops, ClosedCurveLoopAndReuseOfAFreeEdge)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxnameTABLE* t = model.NameTable();
    // The last point misses the first by 1e-9. The loop is still built as one edge with a single
    // vertex at both ends, and that vertex lists the edge once.
    const double pts[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1e-9, 0}};
    KxrPTR<KxgeomBSPLcrv> crv = KxBsplPolyline(&pts[0][0], 4, 3, 3);
    KxrPTR<KxdbLOOP> loop(KxMakeClosedCrvLoop(u"Ring", crv.get(), t));
    ASSERT_EQ(loop->EuCount(), 1);
    KxdbEDGE* e = loop->Ring().Head()->item->GetEdge();
    EXPECT_EQ(e->StartVtx(), e->EndVtx());
    EXPECT_EQ(e->StartVtx()->Edges().Length(), 1);
    EXPECT_EQ(KxMakeClosedCrvLoop(u"None", nullptr, t), nullptr);

    const double p[3] = {0, 0, 0}, q[3] = {1, 0, 0};
    KxrPTR<KxdbVERTEX> a(new KxdbVERTEX(p, t)), b(new KxdbVERTEX(q, t));
    KxrPTR<KxdbEDGE> edge(new KxdbEDGE(a.get(), b.get(), Seg3(p, q).get(), t));
    KxrPTR<KxdbLOOP> l1(new KxdbLOOP(t)), l2(new KxdbLOOP(t));
    new KxdbEDGEuse(edge.get(), l1.get(), nullptr, true, t);
    KxrPTR<KxgeomBSPLcrv> back = Seg3(q, p);
    KxrPTR<KxgeomBSPLcrv> pc = Seg2(1, 0, 0, 0);
    // The curve asked for runs from b to a, against the existing edge. The free edge is matched
    // all the same, and a use of sense 1 with the given pcurve is added to l2, so that the two
    // loops share one edge.
    EXPECT_TRUE(KxUseFreeEdge(b.get(), a.get(), back.get(), l2.get(), pc.get(), t, 1e-9, tol));
    KxdbEDGEuse* second = l2->Ring().Head()->item;
    EXPECT_EQ(second->Sense(), 1);
    EXPECT_FALSE(edge->FreeP());
    double uv[2];
    second->PcurveStartPt(uv);
    EXPECT_DOUBLE_EQ(uv[0], 1.0);
    // Now paired: no second reuse.
    EXPECT_FALSE(KxUseFreeEdge(b.get(), a.get(), back.get(), l2.get(), nullptr, t, 1e-9, tol));
}

TEST(KxdbBREPops, SideOfTheParameterBoxAChainRunsAlong)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxnameTABLE* t = model.NameTable();
    KxrPTR<KxdbFACE> face(new KxdbFACE(Plane(1).get(), t));
    const double o[3] = {0, 0, 0};
    KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(o, t));
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
    // The loop must belong to the face before the uses are asked, since the sides are those of the
    // face's surface.
    face->AddLoop(loop.get());
    // SrfBdrySide gives a side only if the chain lies on it, and -1 otherwise. SrfBdrySideByChord
    // still names a side in those cases. The first row ends in a corner that also touches the v
    // end, yet the answer is side 1, along which the whole chain runs.
    const struct {
        const char* what;
        double x0, y0, x1, y1;
        int side, byChord;
    } cases[] = {
        {"on u end towards the corner with v end", 1, 0.5, 1, 1, 1, 1},
        {"on v start", 0.2, 0, 0.8, 0, 0, 0},
        {"across the box", 0, 0, 1, 1, -1, 3},
        {"inside", 0.5, 0.2, 0.5, 0.8, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* eu = new KxdbEDGEuse(v.get(), loop.get(), Seg2(c.x0, c.y0, c.x1, c.y1).get(), t);
        EXPECT_EQ(eu->SrfBdrySide(1e-9), c.side);
        EXPECT_EQ(eu->SrfBdrySideByChord(), c.byChord);
    }
}

TEST(KxdbBREPops, EdgeUsesServeTheTriangleIntegration)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(Plane(2.0).get(), tol, model.NameTable()));
    KxdbEDGEuse* eu = face->FirstLoop()->Ring().Head()->item;
    const KxeuINTEGedge side(*eu, tol);
    EXPECT_EQ(side.PcurveCount(), 1);
    EXPECT_TRUE(side.StraightP());
    // A pcurve with one span needs no splitting, which is reported as null rather than as a list
    // of one piece.
    EXPECT_EQ(side.BezierPieces(0), nullptr); // one span
    double a[2], b[2];
    side.PointAt(side.StartParam(), a);
    side.PointAt(side.EndParam(), b);
    double s[2], e[2];
    eu->PcurveStartPt(s);
    eu->PcurveEndPt(e);
    EXPECT_DOUBLE_EQ(a[0], s[0]);
    EXPECT_DOUBLE_EQ(b[0], e[0]);
    // A use without pcurves bounds nothing.
    KxrPTR<KxdbEDGEuse> bare(new KxdbEDGEuse());
    // A use without a chain has no range to integrate over, so the constructor throws instead of
    // building an empty side.
    EXPECT_THROW(KxeuINTEGedge(*bare, tol), std::invalid_argument);
}

TEST(KxdbBREPops, PcurvesAreProjectedFromTheEdgeCurveInTheUsesDirection)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(Plane(2.0).get(), tol, model.NameTable()));
    KxdbLOOP* loop = face->FirstLoop();
    loop->Reverse(); // sense 1 everywhere, chains reversed with them
    // Each form has to reproduce the chain that was there before. The second round starts from the
    // chains made in the first, so the loop is complete again in between.
    for (bool fromStart : {false, true}) {
        SCOPED_TRACE(fromStart ? "from a start point" : "global");
        for (KxdbEDGEuse* eu : RingOf(*loop)) {
            // The ends are read before the chain is freed, as they serve both as the expected
            // result and as the start point for the second form.
            double s0[2], e0[2];
            eu->PcurveStartPt(s0);
            eu->PcurveEndPt(e0);
            EXPECT_EQ(eu->MakePcurve(1e-6, tol), 0); // has pcurves: nothing to do
            eu->FreePcurves();
            ASSERT_FALSE(eu->HasPcurvesP());
            const int r = fromStart ? eu->MakePcurveFrom(1e-6, s0, tol) : eu->MakePcurve(1e-6, tol);
            ASSERT_EQ(r, 0);
            double s1[2], e1[2];
            eu->PcurveStartPt(s1);
            eu->PcurveEndPt(e1);
            for (int i = 0; i < 2; ++i) {
                EXPECT_NEAR(s1[i], s0[i], 1e-6);
                EXPECT_NEAR(e1[i], e0[i], 1e-6);
            }
        }
    }
    // The loop was reversed, so the 2 by 2 square counts as -4. A chain made in the edge's
    // direction instead of the use's would spoil this sum.
    EXPECT_NEAR(loop->PspaceArea(1e-10), -4.0, 1e-6);
}

TEST(KxdbBREPops, CurveBoxesOfLoopsMovedByAMatrix)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(Plane(2.0).get(), tol, model.NameTable()));
    const std::vector<KxdbLOOP*> loops{face->FirstLoop()};
    KxgeomBOX box(3);
    KxLoopsCrvBox(loops, box);
    EXPECT_DOUBLE_EQ(box.max[0], 2.0);
    // The size is the longest side of the box and not its diagonal, which would be about 2.83 for
    // this square.
    EXPECT_DOUBLE_EQ(face->FirstLoop()->CrvBoxSize(), 2.0);
    KxLoopsCrvBoxXform(loops, KxviewMATRIX(), box);
    EXPECT_DOUBLE_EQ(box.max[0], 2.0);
    KxLoopsCrvBoxXform(loops, KxviewMATRIX(10.0, 0.0, 0.0), box);
    // The box still held [0, 2] from the call before. A minimum of 10 shows that it is computed
    // afresh and not extended.
    EXPECT_DOUBLE_EQ(box.min[0], 10.0);
    EXPECT_DOUBLE_EQ(box.max[0], 12.0);
}

TEST(KxdbBREPops, SensesThroughReversedFacesAndPartnerParameters)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxnameTABLE* t = model.NameTable();
    const double p[3] = {0, 0, 0}, q[3] = {1, 0, 0};
    KxrPTR<KxdbVERTEX> a(new KxdbVERTEX(p, t)), b(new KxdbVERTEX(q, t));
    KxrPTR<KxgeomBSPLcrv> crv = Seg3(p, q);
    crv->Reparam(2.0, 5.0); // range [2, 5]
    KxrPTR<KxdbEDGE> e(new KxdbEDGE(a.get(), b.get(), crv.get(), t));
    KxrPTR<KxdbLOOP> l1(new KxdbLOOP(t)), l2(new KxdbLOOP(t));
    auto* along = new KxdbEDGEuse(e.get(), l1.get(), nullptr, true, t);
    auto* against = new KxdbEDGEuse(e.get(), l2.get(), along, false, t);
    KxrPTR<KxdbFACE> f1(new KxdbFACE(Plane().get(), t, nullptr, l1.get()));
    KxrPTR<KxdbFACE> f2(new KxdbFACE(Plane().get(), t, nullptr, l2.get()));
    f2->reversed = 1;
    // Parameters of a use run in its own direction over the range [2, 5]. For the use against the
    // edge, 2.5 maps to 2 + 5 - 2.5 = 4.5 on the curve. Partners run opposite ways, so 2.5 maps to
    // 4.5 between them from either side. The second use has sense 1, which its reversed face turns
    // back to 0.
    const struct {
        KxdbEDGEuse* eu;
        int32_t faceSense;
        double toCrv, toPartner; // of s = 2.5
    } cases[] = {{along, 0, 2.5, 4.5}, {against, 0, 4.5, 4.5}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.eu->FaceSense(), c.faceSense);
        EXPECT_DOUBLE_EQ(c.eu->MapParamToCrv(2.5), c.toCrv);
        EXPECT_DOUBLE_EQ(c.eu->MapParamToPartner(2.5), c.toPartner);
    }
    EXPECT_EQ(along->StartVtx(), a.get());
    EXPECT_EQ(against->StartVtx(), b.get());
    EXPECT_EQ(e->EuOnFace(f2.get()), against);
    EXPECT_EQ(e->EuOnFace(f1.get()), along);
    // Inserting around a use keeps the ring and the links right.
    auto* before = new KxdbEDGEuse(a.get(), static_cast<KxeuNODE*>(nullptr), Seg2(0, 0, 0, 0).get(), t);
    // The use was created outside any loop, and this reference lets it be inspected after it has
    // been taken out again.
    KxrPTR<KxdbEDGEuse> hold(before);
    along->InsertInLoop(before, true);
    EXPECT_EQ(along->GetPrevInLoop(), before);
    EXPECT_EQ(before->GetLoop(), l1.get());
    EXPECT_EQ(l1->EuCount(), 2);
    before->RemoveFromLoop();
    EXPECT_EQ(l1->EuCount(), 1);
    EXPECT_EQ(before->GetLoop(), nullptr);
}

TEST(KxdbBREPops, VertexAtASeamTakesItsParametersFromTheRepresentativeFirst)
{
    KxdbMODEL model;
    Kxtolerances tol;
    // A polygonal cylinder closed in u: corner 0 and corner 1 are one vertex.
    std::vector<double> uk{0, 0, 1, 2, 3, 4, 4}, vk{0, 0, 1, 1}, net;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i <= 4; ++i) {
            // The index is reduced modulo 4 so that the last column repeats the first exactly.
            // Computing cos and sin of 2 pi would leave rounding differences at the seam.
            const double a = (i % 4) * M_PI / 2.0;
            net.insert(net.end(), {std::cos(a), std::sin(a), double(j)});
        }
    KxrPTR<KxgeomBSPLsrf> srf(new KxgeomBSPLsrf(4, 1, 1, 1, true, {}, false, false, 0));
    std::copy(uk.begin(), uk.end(), KxgeomBSPLsrf::KnotEDIT(*srf, 0).Values().data());
    std::copy(vk.begin(), vk.end(), KxgeomBSPLsrf::KnotEDIT(*srf, 1).Values().data());
    std::copy(net.begin(), net.end(), srf->Net());
    KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(srf.get(), tol, model.NameTable()));
    KxdbEDGEuse* first = face->FirstLoop()->Ring().Head()->item;
    KxdbVERTEX* v = first->StartVtx();
    double uv[2];
    // The seam vertex lies at both u = 0 and u = 4. Which of the two is returned depends on the
    // order in which the vertex's edges and their uses are visited.
    ASSERT_TRUE(v->UvOnFace(face.get(), uv));
    // The closed edge of side 0 is the vertex's first edge; its only use starts there.
    EXPECT_DOUBLE_EQ(uv[0], 0.0);
    EXPECT_DOUBLE_EQ(uv[1], 0.0);
    KxrPTR<KxdbFACE> other(new KxdbFACE(srf.get(), model.NameTable()));
    // The second face has the same surface but no loops. The parameters come from a use on the
    // face, so the same geometry alone gives no answer.
    EXPECT_FALSE(v->UvOnFace(other.get(), uv));
}

TEST(KxdbBREPops, CornersInPerpendicularPlanesDoNotOverlap)
{
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    // Corner A at the origin in the xy plane, corner B in the xz plane.
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    KxrPTR<KxdbVERTEX> vo(new KxdbVERTEX(o, t)), vx(new KxdbVERTEX(x, t)), vy(new KxdbVERTEX(y, t)),
        vz(new KxdbVERTEX(z, t));
    KxrPTR<KxdbEDGE> ex(new KxdbEDGE(vx.get(), vo.get(), Seg3(x, o).get(), t));
    KxrPTR<KxdbEDGE> ey(new KxdbEDGE(vo.get(), vy.get(), Seg3(o, y).get(), t));
    KxrPTR<KxdbEDGE> ez(new KxdbEDGE(vo.get(), vz.get(), Seg3(o, z).get(), t));
    KxrPTR<KxdbLOOP> la(new KxdbLOOP(t)), lb(new KxdbLOOP(t));
    // Both corners share the edge along x and its end at the origin. They differ in the edge that
    // follows, along y for one and along z for the other. The loops are left open because only
    // this corner is examined.
    auto* a = new KxdbEDGEuse(ex.get(), la.get(), nullptr, true, t);
    new KxdbEDGEuse(ey.get(), la.get(), nullptr, true, t);
    auto* b = new KxdbEDGEuse(ex.get(), lb.get(), nullptr, true, t);
    new KxdbEDGEuse(ez.get(), lb.get(), nullptr, true, t);
    double d1[3], d2[3];
    // The flag selects the corner at the use's end. Both directions point away from the vertex:
    // the first back along the arriving edge, +x, and the second along the departing one, +y.
    ASSERT_TRUE(a->CornerDirs(true, d1, d2, 1e-6));
    EXPECT_NEAR(d1[0], 1.0, 1e-12);
    EXPECT_NEAR(d2[1], 1.0, 1e-12);
    int overlap = -1;
    // The two wedges have the +x ray in common and nothing else, so sharing a border ray must not
    // count as overlapping.
    EXPECT_FALSE(KxCornerWedgesOverlap(*a, true, *b, true, 1e-3, 1e-6, overlap));
    // The same corner against itself overlaps.
    EXPECT_TRUE(KxCornerWedgesOverlap(*a, true, *a, true, 1e-3, 1e-6, overlap));
    EXPECT_EQ(overlap, 1);
}

} // namespace
