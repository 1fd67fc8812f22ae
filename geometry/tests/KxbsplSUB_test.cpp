/*
 * Cuts parts out of curves and surfaces by parameter and checks the resulting range and shape.
 * Ends close to a range end or a knot snap onto it, while ends too far outside are refused with
 * null. Very short curve parts become point curves, but equally short surface parts give null.
 */
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using kxtest::CrvGap;
using kxtest::MakeCrv;

namespace
{

KxgeomBSPLcrv* Cubic()
{
    return MakeCrv(3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 0, 4, 0, 2});
}

} // namespace

TEST(KxgeomBSPLcrvSubCrv, RangesSnapsAndPoints)
{
    KxrPTR<KxgeomBSPLcrv> c(Cubic());
    KxrPTR<KxgeomBSPLcrv> s = c->SubCrv(0.2, 0.8);
    ASSERT_TRUE(s);
    // The knot 0.5 stays inside the part, so a cubic needs 4 + 1 points.
    EXPECT_EQ(s->N() + 1, 5);
    EXPECT_EQ(s->RangeStart(), 0.2);
    EXPECT_EQ(s->RangeEnd(), 0.8);
    EXPECT_TRUE(s->Knots().ClampedP());
    EXPECT_LT(CrvGap(*s, *c, 0.2, 0.8), 1e-13);
    // An end 0.005 outside the unit range snaps to 0; 0.02 outside is too far.
    KxrPTR<KxgeomBSPLcrv> near = c->SubCrv(-0.005, 1.0);
    ASSERT_TRUE(near);
    EXPECT_EQ(near->RangeStart(), 0.0);
    EXPECT_FALSE(c->SubCrv(-0.02, 1.0));
    KxrPTR<KxgeomBSPLcrv> pt = c->SubCrv(0.3, 0.3 + 1e-7);
    ASSERT_TRUE(pt);
    EXPECT_EQ(pt->form, KxgeomBSPLcrv::FORM_POINT);
    EXPECT_NEAR(pt->RangeEnd() - pt->RangeStart(), 1e-7, 1e-15);
    KxrPTR<KxgeomBSPLcrv> pt0 = c->SubCrv(0.3, 0.3);
    // Equal ends still get a range 5e-8 long, so it is never empty.
    EXPECT_NEAR(pt0->RangeEnd() - 0.3, 5e-8, 1e-15);
    KxrPTR<KxgeomBSPLcrv> snapped = c->SubCrv(0.5 - 5e-8, 0.8);
    ASSERT_TRUE(snapped);
    EXPECT_EQ(snapped->RangeStart(), 0.5);
    EXPECT_EQ(c->Clamped().get(), c.get());
}

TEST(KxgeomBSPLcrvSubCrv, AcrossTheSeam)
{
    // A closed square loop on [0, 1].
    KxrPTR<KxgeomBSPLcrv> sq(
        MakeCrv(1, {0, 0, 0.25, 0.5, 0.75, 1, 1}, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0}));
    // The part runs from 0.75 to 1 and on from 0 to 0.25, 0.5 long in total, from corner (0, 1) to
    // corner (1, 0).
    KxrPTR<KxgeomBSPLcrv> j = sq->SubCrvAcrossSeam(0.75, 0.25);
    ASSERT_TRUE(j);
    EXPECT_DOUBLE_EQ(j->RangeEnd() - j->RangeStart(), 0.5);
    double p[3];
    j->StartPt(p);
    EXPECT_DOUBLE_EQ(p[1], 1.0);
    j->EndPt(p);
    EXPECT_DOUBLE_EQ(p[0], 1.0);
    KxrPTR<KxgeomBSPLcrv> s = sq->SubCrvAcrossSeam(0.00001, 0.5);
    EXPECT_EQ(s->RangeStart(), 0.0);
}

TEST(KxgeomBSPLsrfSubSrf, OffsetsAndIsoParts)
{
    KxrPTR<KxgeomBSPLsrf> q(kxtest::QuarterCylinder());
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*q, 0.5));
    KxrPTR<KxgeomBSPLsrf> s = off->SubSrf(0.25, 0.75, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
    EXPECT_EQ(s->OffsetDistance(), 0.5);
    EXPECT_EQ(s->RangeStart(0), 0.25);
    EXPECT_FALSE(q->SubSrf(0.5, 0.5 + 1e-7, 0));
    KxrPTR<KxgeomBSPLsrf> bil(
        kxtest::MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    // The patch maps u to x and v to y. Giving 0.8 before 0.2 reverses the direction of the curve.
    KxrPTR<KxgeomBSPLcrv> iso = bil->IsoCrvPart(0.5, 0, 0.8, 0.2);
    ASSERT_TRUE(iso);
    double a[3], b[3];
    iso->StartPt(a);
    iso->EndPt(b);
    EXPECT_NEAR(a[0], 0.8, 1e-15);
    EXPECT_NEAR(b[0], 0.2, 1e-15);
    EXPECT_NEAR(a[1], 0.5, 1e-15);
}
