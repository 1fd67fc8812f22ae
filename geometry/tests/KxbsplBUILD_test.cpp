/*
 * Exercises the builders of simple curves and surfaces, and the operations that reverse, swap, map
 * or wrap them in place. The modifier tests mostly follow one pattern: evaluate a point, change
 * the object, then evaluate at the parameter where that point should now be. Values that are
 * merely copied or exchanged are compared exactly, computed ones mostly within a tolerance. The
 * later tests fix the numbering of the four sides of a surface's parameter rectangle.
 */
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplBUILD.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kxtest::Dist3;
using kxtest::MakeCrv;
using kxtest::MakeSrf;

namespace
{

std::vector<double> Knots(const KxbsplKNOTS& k)
{
    return {k.knots, k.knots + k.KnotCount()};
}

} // namespace

TEST(KxbsplBUILD, PolylineKnotsAndForm)
{
    const double two[4] = {0, 0, 1, 1};
    KxrPTR<KxgeomBSPLcrv> a(KxBsplPolyline(two, 2, 2, 0));
    EXPECT_EQ(a->form, KxgeomBSPLcrv::FORM_SEGMENT);
    EXPECT_TRUE(a->Planar2DP());
    EXPECT_EQ(Knots(a->Knots()), (std::vector<double>{0, 0, 1, 1}));
    // Four 3D points taken four values apart.
    const double four[16] = {0, 0, 0, 9, 1, 0, 0, 9, 1, 1, 0, 9, 0, 1, 1, 9};
    KxrPTR<KxgeomBSPLcrv> b(KxBsplPolyline(four, 4, 3, 4));
    EXPECT_EQ(b->form, KxgeomBSPLcrv::FORM_GENERAL);
    EXPECT_EQ(Knots(b->Knots()), (std::vector<double>{0, 0, 1, 2, 3, 3}));
    // The last point starts at index 12, so its z is four[14] = 1. The 9s are filler, and a wrong
    // stride would pull one into a point.
    EXPECT_EQ(b->Ctlpt(3)[2], 1.0);
    EXPECT_EQ(KxBsplPolyline(four, 1, 3, 4), nullptr);
}

TEST(KxbsplBUILD, SegmentsAndPointCurves)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {3, 6, 9};
    KxrPTR<KxgeomBSPLcrv> s(KxBsplLineSeg(P0, P1, 3, 3));
    ASSERT_EQ(s->N(), 3);
    EXPECT_EQ(s->form, KxgeomBSPLcrv::FORM_SEGMENT);
    // Degree 3 spreads four control points evenly along the chord, y being 0, 2, 4, 6, which keeps
    // the parameter proportional to distance.
    EXPECT_DOUBLE_EQ(s->Ctlpt(1)[1], 2.0);
    EXPECT_DOUBLE_EQ(s->Ctlpt(2)[2], 6.0);
    EXPECT_EQ(s->Ctlpt(3)[0], 3.0);
    KxrPTR<KxgeomBSPLcrv> l(KxBsplLineSegLen(P0, P1, 1, 3));
    EXPECT_DOUBLE_EQ(l->RangeEnd(), std::sqrt(9.0 + 36.0 + 81.0));

    const double p3[3] = {1, 2, 3};
    // The flag chooses how three stored values are laid out: false gives a 2D curve with a weight,
    // true a 3D curve without one.
    KxrPTR<KxgeomBSPLcrv> r2(KxBsplPointCrv(p3, 3, 2, false));
    EXPECT_TRUE(r2->Planar2DP());
    EXPECT_FALSE(r2->NonrationalP());
    EXPECT_EQ(r2->form, KxgeomBSPLcrv::FORM_POINT);
    KxrPTR<KxgeomBSPLcrv> p3d(KxBsplPointCrv(p3, 3, 2, true));
    EXPECT_FALSE(p3d->Planar2DP());
    EXPECT_TRUE(p3d->NonrationalP());

    KxrPTR<KxgeomBSPLcrv> arc(kxtest::QuarterCircle());
    const double P[3] = {5, 6, 7};
    KxrPTR<KxgeomBSPLcrv> k(KxBsplConstCrvLike(P, *arc));
    EXPECT_EQ(k->N(), arc->N());
    for (double t : {0.0, 0.3, 1.0}) {
        double q[3];
        k->EvalDerivs(t, 0, q, false, false);
        EXPECT_LT(Dist3(q, P), 1e-12);
    }
}

TEST(KxbsplBUILD, RectanglesAndPlanesOverBoxes)
{
    const double O[3] = {1, 1, 1}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    EXPECT_EQ(KxgeomBSPLsrf::MakeRectangle(O, 1e-9, U, 1.0, V), nullptr);
    KxrPTR<KxgeomBSPLsrf> r(KxgeomBSPLsrf::MakeRectangle(O, 2.0, U, 3.0, V));
    EXPECT_EQ(r->kind, KxgeomBSPLsrf::KIND_PLANAR);
    EXPECT_EQ(r->RangeEnd(0), 2.0);
    EXPECT_EQ(r->RangeEnd(1), 3.0);
    // The plane is attached while the rectangle is built. This raw pointer is borrowed from r and
    // must not outlive it.
    auto* plane = dynamic_cast<Kxplane*>(r->analy.get());
    ASSERT_NE(plane, nullptr);
    EXPECT_TRUE(r->analyDone);
    EXPECT_EQ(plane->flag, 0);
    EXPECT_EQ(plane->normal[2], 1.0);
    EXPECT_TRUE(plane->cornerFlag);

    KxgeomBOX cube(3);
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    cube.AddPt(lo);
    cube.AddPt(hi);
    const double Z[3] = {0, 0, 0};
    // Z is the plane's origin here, not an axis. The patch reaches 0.05 past the unit cube at both
    // ends, from -0.05 to 1.05, hence the length 1.1.
    KxrPTR<KxgeomBSPLsrf> p(KxPlaneBsplSrfOverBox(Z, U, V, cube));
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->RangeEnd(0) - p->RangeStart(0), 1.1, 1e-15);
    EXPECT_NEAR(p->RangeEnd(1) - p->RangeStart(1), 1.1, 1e-15);
    EXPECT_NEAR(p->Ctlpt(0, 0)[0], -0.05, 1e-15);
    EXPECT_NEAR(p->Ctlpt(0, 0)[1], -0.05, 1e-15);
    EXPECT_EQ(p->Ctlpt(0, 0)[2], 0.0);
    // A box that has received no point has no extent to cover, so the result is null.
    EXPECT_EQ(KxPlaneBsplSrfOverBox(Z, U, V, KxgeomBOX(3)), nullptr);
}

TEST(KxbsplBUILD, ReversingTwiceRestoresTheCurve)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(2, {0, 0, 0, 0.3, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, 0, 1, 3, 3, 3}));
    const std::vector<double> pts(c->Ctlpts(), c->Ctlpts() + 12);
    c->Reverse();
    double s[3], e[3];
    c->StartPt(s);
    EXPECT_EQ(s[0], 3.0);
    // Reversal maps t to start + end - t, so 0.7 here is the point that lies at 0.3 once the curve
    // is turned back. The interior knot moves the same way.
    c->EvalDerivs(0.7, 0, e, false, false);
    c->Reverse();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(c->Ctlpts()[i], pts[size_t(i)]);
    EXPECT_NEAR(c->Knots().knots[3], 0.3, 1e-15);
    double f[3];
    c->EvalDerivs(0.3, 0, f, false, false);
    EXPECT_LT(Dist3(e, f), 1e-12);
}

TEST(KxbsplBUILD, TwoDModifiers)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(1, {0, 0, 1, 1}, {1, 2, 2, 3, 4, 2}, false, true)); // rational 2D
    c->SwapXY();
    EXPECT_EQ(c->Ctlpt(0)[0], 2.0);
    EXPECT_EQ(c->Ctlpt(0)[1], 1.0);
    // The offsets apply to the point after division, so they are multiplied by the stored weight.
    // Adding a bare 1 to x would give (2 * 4 + 1) / 2 = 4.5 instead of 5.
    c->AffineMap2D(2.0, 1.0, 1.0, -1.0);
    double p[3];
    c->GetCtlpt(1, p); // stored (4, 3, 2) after the swap; x 2*4 + 2*1, y 3 - 2*1, over w = 2
    EXPECT_DOUBLE_EQ(p[0], 5.0);
    EXPECT_DOUBLE_EQ(p[1], 0.5);

    KxrPTR<KxgeomBSPLcrv> w(MakeCrv(1, {0, 0, 1, 2, 2}, {-0.1, 0, 1, 0, KxTWO_PI, 1}, true, true));
    // The result tells whether anything moved. Only -0.1 lies outside; a value equal to the upper
    // bound stays there and is not wrapped to 0.
    EXPECT_TRUE(w->WrapCoord(0, 0.0, KxTWO_PI));
    EXPECT_DOUBLE_EQ(w->Ctlpt(0)[0], KxTWO_PI - 0.1);
    EXPECT_EQ(w->Ctlpt(2)[0], KxTWO_PI);
    KxrPTR<KxgeomBSPLcrv> inside(MakeCrv(1, {0, 0, 1, 1}, {0, 0, KxTWO_PI, 1}, true, true));
    EXPECT_FALSE(inside->WrapCoord(0, 0.0, KxTWO_PI));
}

TEST(KxbsplBUILD, SurfaceDirectionChangesAndOffsets)
{
    std::vector<double> net;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i)
            net.insert(net.end(), {double(i), double(j), double(i * j)});
    KxrPTR<KxgeomBSPLsrf> base(MakeSrf(1, 2, {0, 0, 1, 1}, {0, 0, 0, 2, 2, 2}, net));
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, 2.0));
    // The smart pointer passed to SetAnalySrf takes the cone over; the raw pointer is kept to
    // watch circDir change with the swap.
    auto* cone = new KxcirCONE();
    cone->circDir = 0;
    off->SetAnalySrf(KxrPTR<KxanalySRF>(cone), true);

    double before[3], after[3];
    off->EvalDerivs(0.25, 0.5, 0, before, nullptr, false);
    // Reversing one direction flips the normal, so the distance changes sign to keep the surface
    // in place, and u = 0.25 becomes 0.75.
    EXPECT_EQ(off->ReverseU(), -2.0);
    off->EvalDerivs(0.75, 0.5, 0, after, nullptr, false);
    EXPECT_LT(Dist3(before, after), 1e-12);
    off->ReverseU();
    off->SwapUV(true);
    EXPECT_EQ(off->distance, 2.0);
    EXPECT_EQ(off->Knots(0).degree, 2);
    EXPECT_EQ(cone->circDir, 1);
    // Exchanging u and v turns the normal round: with its sign kept the offset
    // lies on the other side of the net, mirrored through the net point.
    double netPt[3], mirrored[3];
    // base still answers in its old u, v order, as the swap changed only the offset surface.
    base->EvalDerivs(0.25, 0.5, 0, netPt, nullptr, false);
    for (int c = 0; c < 3; ++c)
        mirrored[c] = 2.0 * netPt[c] - before[c];
    off->EvalDerivs(0.5, 0.25, 0, after, nullptr, false);
    EXPECT_LT(Dist3(mirrored, after), 1e-12);
    // With false the distance is negated along with the normal, so the surface stays where it is,
    // on the mirrored side. ReverseV then negates it again and takes v = 0.5 to 1.5 on the range 0
    // to 2.
    off->SwapUV(false);
    EXPECT_EQ(off->distance, -2.0);
    EXPECT_EQ(off->ReverseV(), 2.0);
    off->EvalDerivs(0.25, 1.5, 0, after, nullptr, false);
    EXPECT_LT(Dist3(mirrored, after), 1e-12);

    KxrPTR<KxgeomBSPLsrf> other(MakeSrf(1, 2, {5, 5, 6, 6}, {0, 0, 0, 1, 1, 1}, net));
    EXPECT_TRUE(base->CopyKnots(*other));
    EXPECT_EQ(base->RangeStart(0), 5.0);
    KxrPTR<KxgeomBSPLsrf> bigger(MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, std::vector<double>(12, 0.0)));
    EXPECT_FALSE(base->CopyKnots(*bigger));
}

TEST(KxbsplBUILD, SidesOfTheParameterRectangle)
{
    std::vector<double> net;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            net.insert(net.end(), {double(i), double(j), 0.0});
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(1, 1, {0, 0, 2, 2}, {1, 1, 3, 3}, net));
    // Sides run round the rectangle: lowest v, highest u, highest v, lowest u. Side 2 is therefore
    // followed towards decreasing u, and its loop curve starts at (1, 1).
    const double expect[4] = {1, 2, 3, 0};
    for (int side = 0; side < 4; ++side)
        EXPECT_EQ(s->SideParam(side), expect[side]);
    double t = 0;
    KxrPTR<KxgeomBSPLcrv> c2(s->GetLoopSideCrv(2, t));
    EXPECT_EQ(t, 3.0);
    double p[3];
    c2->StartPt(p);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[1], 1.0);
    EXPECT_EQ(s->GetSideCrv(4, t), nullptr);
    double d[2] = {9, 9};
    KxSideDirection2D(2, d);
    EXPECT_EQ(d[0], -1.0);
    // An invalid side leaves d untouched, so it still holds the -1 from side 2.
    KxSideDirection2D(7, d);
    EXPECT_EQ(d[0], -1.0);

    struct Case {
        // Shared sides come back in the order of the first pair, with -1 for none. A -1 in the
        // first pair yields no match even though side 2 is in both.
        int a, b, c, d, first, second;
    } cases[] = {{1, 2, 2, 3, 2, -1},
                 {0, 1, 1, 0, 0, 1},
                 {-1, 2, 2, 3, -1, -1},
                 {1, 2, 1, 2, 1, 2},
                 {1, 3, 0, 2, -1, -1}};
    for (const Case& k : cases) {
        int f = 0, g = 0;
        KxCommonSides(k.a, k.b, k.c, k.d, f, g);
        EXPECT_EQ(f, k.first);
        EXPECT_EQ(g, k.second);
    }
}

TEST(KxbsplBUILD, ParallelogramsAndWidenedIntervals)
{
    // Opposite corners have equal sums, (0, 0) + (3, 1) = (2, 0) + (1, 1), which makes a
    // parallelogram; lifting one corner by 0.1 breaks this.
    KxrPTR<KxgeomBSPLsrf> p(MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 2, 0, 0, 1, 1, 0, 3, 1, 0}));
    EXPECT_TRUE(p->ParallelogramP(1e-9));
    p->Ctlpt(1, 1)[2] = 0.1;
    EXPECT_FALSE(p->ParallelogramP(1e-9));
    double iv[2] = {1, 3};
    KxWidenInterval(iv, 0.5);
    EXPECT_EQ(iv[0], 0.5);
    EXPECT_EQ(iv[1], 3.5);
    double bad[2] = {3, 1};
    // An interval whose start exceeds its end is left unchanged.
    KxWidenInterval(bad, 0.5);
    EXPECT_EQ(bad[0], 3.0);
}
