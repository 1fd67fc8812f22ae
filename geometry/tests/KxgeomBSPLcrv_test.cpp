/*
 * Exercises a B-spline curve that keeps its knots and control points in one block, from
 * construction through edits, copies and transforms. Points are stored in 2D or 3D, with or
 * without a weight, at 2 to 4 doubles each, while the point accessors take and return plain 3D
 * coordinates. Much of the testing concerns cached data: a change must drop what depends on it and
 * leave the rest, and a copy starts without caches. Further tests cover classification, layout
 * conversion and the removal of coincident control points.
 */
#include "geometry/KxgeomBSPLcrv.h"

#include "geometry/KxctlptLAYOUT.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxmeshINFO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

using kxtest::MakeCrv;

namespace
{

// Copies the stored doubles as they are, with weights included and not divided out.
std::vector<double> Ctl(const KxgeomBSPLcrv& c)
{
    return std::vector<double>(c.Ctlpts(), c.Ctlpts() + (c.N() + 1) * c.Stride());
}

TEST(KxgeomBSPLcrv, ConstructionAndLayout)
{
    // Five points of degree 2 need 5 + 2 + 1 = 8 knots, so the points begin 8 doubles into the
    // block. A 2D point with a weight takes 3 doubles. With a stride of 4 the block would be 8 + 5
    // * 4 = 28 doubles.
    KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(4, 2, false, true, {}, KxgeomBSPLcrv::FORM_GENERAL));
    EXPECT_EQ(c->Stride(), 3);
    EXPECT_EQ(c->Ctlpts(), c->Knots().knots + 8);
    EXPECT_EQ(c->RefCount(), 1);
    EXPECT_EQ(KxgeomBSPLcrv::BlockSize(4, 2, 4), size_t(8 + 20));
}

TEST(KxgeomBSPLcrv, RefusesUnusableSizes)
{
    // A degree below 1 and fewer than degree + 1 points are refused; {120, 100} has enough points
    // for its degree and is refused all the same. For 0x7fffffff even n + 1 would overflow an int.
    struct Case {
        int n, degree;
    } bad[] = {{3, 0},         {3, -1}, {120, 100}, {1, 2}, {-5, 1}, {KxbsplKNOTS::kMaxIndex + 1, 3},
               {0x7fffffff, 1}};
    for (const Case& c : bad) {
        // A size of 0 stands for refusal here, while the constructor throws for the same values.
        EXPECT_EQ(KxgeomBSPLcrv::BlockSize(c.n, c.degree, 4), 0u);
        EXPECT_THROW(KxgeomBSPLcrv(c.n, c.degree, true, false, {}, 0), std::invalid_argument);
    }
    // A given block is refused with the sizes, and so is a block of another size.
    EXPECT_THROW(KxgeomBSPLcrv(1, 5, true, false, std::vector<double>(20), 0), std::invalid_argument);
    // Two 3D points and four knots need 4 + 2 * 3 = 10 doubles, so this block is one short.
    EXPECT_THROW(KxgeomBSPLcrv(1, 1, true, false, std::vector<double>(9), 0), std::invalid_argument);
}

TEST(KxgeomBSPLcrv, ValidityNamesTheFault)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1}));
    std::string why;
    EXPECT_TRUE(c->ValidP(&why));
    // The temporary edit scope ends with the statement, so the changed knots 0, 0, -1, 1 are in
    // place when ValidP runs.
    KxgeomBSPLcrv::KnotEDIT{*c}[2] = -1;
    EXPECT_FALSE(c->ValidP(&why));
    EXPECT_EQ(why, "knots decrease");
    KxgeomBSPLcrv::KnotEDIT{*c}[2] = 1;
    // With 3 doubles per point this is the y of the second point.
    c->Ctlpts()[4] = NAN;
    EXPECT_FALSE(c->ValidP(&why));
    c->Ctlpts()[4] = 1;
    {
        // Sizes broken while the scope lives; its end puts them back.
        KxgeomBSPLcrv::KnotEDIT edit(*c);
        edit.Record().degree = 200;
        EXPECT_FALSE(c->ValidP(&why));
    }
    EXPECT_EQ(c->Degree(), 1);
    EXPECT_TRUE(c->ValidP(&why));
}

TEST(KxgeomBSPLcrv, ClosedP)
{
    // Start and end agree, but a curve of point form does not count as closed.
    KxrPTR<KxgeomBSPLcrv> pt(MakeCrv(1, {0, 0, 1, 1}, {1, 1, 1, 1, 1, 1}));
    pt->form = KxgeomBSPLcrv::FORM_POINT;
    EXPECT_FALSE(pt->ClosedP());
    // The ends meet here as well, yet three points of a degree 1 curve only run out and back along
    // one line. The four points below enclose a triangle.
    KxrPTR<KxgeomBSPLcrv> three(MakeCrv(1, {0, 0, 1, 2, 2}, {0, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(three->ClosedP());
    KxrPTR<KxgeomBSPLcrv> four(MakeCrv(1, {0, 0, 1, 2, 3, 3}, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0}));
    EXPECT_TRUE(four->ClosedP());
}

TEST(KxgeomBSPLcrv, ControlPointAccess)
{
    // The stored (2, 4) has weight 2, so the point read is (1, 2), and the missing z is filled
    // with 0.
    KxrPTR<KxgeomBSPLcrv> r2(MakeCrv(1, {0, 0, 1, 1}, {2, 4, 2, 1, 1, 1}, false, true));
    double p[3];
    r2->StartPt(p);
    EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{1, 2, 0}));

    KxrPTR<KxgeomBSPLcrv> r3(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 0, 2, 1, 1, 1, 1}, false));
    const double q[3] = {1, 1, 1};
    // The existing weight 2 is kept and the plain point multiplied by it; storing 1, 1, 1 unscaled
    // would put the start at (0.5, 0.5, 0.5).
    r3->SetStartPt(q);
    EXPECT_EQ(std::vector<double>(r3->Ctlpts(), r3->Ctlpts() + 4), (std::vector<double>{2, 2, 2, 2}));

    KxrPTR<KxgeomBSPLcrv> p2(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 1, 1}, true, true));
    const double z[3] = {5, 6, 7};
    // A 2D curve has no place for z, so the 7 is lost and EndPt returns 0 for it.
    p2->SetEndPt(z);
    EXPECT_EQ(Ctl(*p2), (std::vector<double>{0, 0, 5, 6}));
    p2->EndPt(p);
    EXPECT_EQ(p[2], 0.0);

    // On a unit range a distance of 1e-11 from either end snaps, while 1e-9 is left alone.
    double t = 1e-11;
    p2->SnapParamToEnds(t);
    EXPECT_EQ(t, 0.0);
    t = 1 - 1e-11;
    p2->SnapParamToEnds(t);
    EXPECT_EQ(t, 1.0);
    t = 1e-9;
    p2->SnapParamToEnds(t);
    EXPECT_EQ(t, 1e-9);
}

TEST(KxgeomBSPLcrv, ControlPointChangesDropCaches)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1}));
    // Fills every kind of derived data before the edit: the tight box, the mesh attribute and,
    // through Breakpoint, the breakpoint list. The attribute "other" stands for data that does not
    // depend on the shape and has to survive.
    static_cast<void>(c->GetCtlptBox(true));
    ASSERT_TRUE(c->BoxTightP());
    KxAttriAdd(c->attributes, "mshIf", KxattriObject, KxattriVALUE::Object(new KxmeshINFO));
    KxAttriAdd(c->attributes, "other", KxattriInt, KxattriVALUE::Int(3));
    c->Breakpoint(0);
    ASSERT_EQ(c->Knots().breakpoints.size(), 2u);
    const double p[3] = {0, 0, 1};
    c->SetStartPt(p);
    EXPECT_FALSE(c->BoxCachedP());
    EXPECT_FALSE(c->BoxTightP());
    EXPECT_TRUE(KxAttriFind(c->attributes, "mshIf").AbsentP());
    EXPECT_EQ(KxAttriFind(c->attributes, "other").i, 3);
    EXPECT_EQ(c->Knots().breakpoints.size(), 2u); // knots did not change
    KxAttriAdd(c->attributes, "mshIf", KxattriObject, KxattriVALUE::Object(new KxmeshINFO));
    static_cast<void>(c->GetCtlptBox(false));
    // The reverse case: dropping the breakpoints leaves the box, which rests on the control
    // points, but removes the mesh, which goes with either change.
    c->ClearBreakpoints();
    EXPECT_EQ(c->Knots().breakpoints.size(), 0u);
    EXPECT_TRUE(c->BoxCachedP());
    EXPECT_TRUE(KxAttriFind(c->attributes, "mshIf").AbsentP());
}

TEST(KxgeomBSPLcrv, CopyCarriesNoCaches)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0}));
    c->BuildSharedCaches();
    static_cast<void>(c->GetCtlptBox(false));
    KxAttriAdd(c->attributes, "mshIf", KxattriObject, KxattriVALUE::Object(new KxmeshINFO));
    // Unlike the attributes, the form is part of the curve and is copied.
    c->form = KxgeomBSPLcrv::FORM_CIRCLE;
    KxrPTR<KxgeomBSPLcrv> d(new KxgeomBSPLcrv(*c));
    EXPECT_EQ(d->Knots().breakpoints.size(), 0u);
    EXPECT_TRUE(d->Knots().breakpoints.empty());
    EXPECT_FALSE(d->BoxCachedP());
    EXPECT_TRUE(d->attributes.EmptyP());
    EXPECT_EQ(d->form, KxgeomBSPLcrv::FORM_CIRCLE);
    EXPECT_EQ(Ctl(*d), Ctl(*c));
    // The copy has its own block, so editing it cannot change the source.
    EXPECT_NE(d->Ctlpts(), c->Ctlpts());
    EXPECT_EQ(std::vector<double>(d->Knots().knots, d->Knots().knots + 7),
              std::vector<double>(c->Knots().knots, c->Knots().knots + 7));
}

TEST(KxgeomBSPLcrv, IsolineP)
{
    // The result names the direction the curve runs in: 0 along u at constant v, 1 along v at
    // constant u, and -1 for neither. The output receives the constant coordinate.
    const double t = 1e-3;
    // Its whole length of 0.0005 is below the tolerance, so no direction can be told.
    KxrPTR<KxgeomBSPLcrv> shortCrv(MakeCrv(1, {0, 0, 1, 1}, {0.5, 0, 0.5, 0.0005}, true, true));
    double v = -1;
    EXPECT_EQ(shortCrv->IsolineP(v, t), -1);
    // Inner control points count too: the middle one is off by 0.002, twice the tolerance, though
    // both ends lie on the line. In the next curve it is off by only 0.0005.
    KxrPTR<KxgeomBSPLcrv> off(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0.5, 0, 0.5 + 2 * t, 0.5, 0.5, 1}, true, true));
    EXPECT_EQ(off->IsolineP(v, t), -1);
    KxrPTR<KxgeomBSPLcrv> on(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0.5, 0, 0.5 + t / 2, 0.5, 0.5, 1}, true, true));
    EXPECT_EQ(on->IsolineP(v, t), 1);
    EXPECT_DOUBLE_EQ(v, 0.5);
    KxrPTR<KxgeomBSPLcrv> alongU(MakeCrv(1, {0, 0, 1, 1}, {0, 0.25, 1, 0.25}, true, true));
    EXPECT_EQ(alongU->IsolineP(v, t), 0);
    EXPECT_DOUBLE_EQ(v, 0.25);
    KxrPTR<KxgeomBSPLcrv> diag(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 1, 1}, true, true));
    EXPECT_EQ(diag->IsolineP(v, t), -1);
    // Two tolerances: x constant within tu only.
    KxrPTR<KxgeomBSPLcrv> two(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0.5, 0, 0.505, 0.5, 0.5, 1}, true, true));
    // x deviates by 0.005, which fits within 0.01 but not within 1e-3; the larger second tolerance
    // in the last call does not help.
    EXPECT_EQ(two->IsolineP(v, 0.01, 1e-4), 1);
    EXPECT_EQ(two->IsolineP(v, 1e-3, 0.01), -1);
}

TEST(KxgeomBSPLcrv, To3DAndTransform)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(1, {0, 0, 1, 1}, {2, 4, 2, 3, 3, 1}, false, true));
    double before[3], after[3];
    c->StartPt(before);
    c->BuildSharedCaches();
    // Inserts a zero z before each weight, turning 2, 4, 2 into 2, 4, 0, 2, so the points read
    // stay the same.
    c->To3D();
    EXPECT_FALSE(c->Planar2DP());
    EXPECT_EQ(c->Stride(), 4);
    c->StartPt(after);
    EXPECT_EQ(std::vector<double>(before, before + 3), std::vector<double>(after, after + 3));
    EXPECT_EQ(c->Knots().breakpoints.size(), 2u); // knots unchanged
    EXPECT_EQ(Ctl(*c), (std::vector<double>{2, 4, 0, 2, 3, 3, 0, 1}));

    // Turns y into z: the start (0, 1, 0) goes to (0, 0, 1) and so leaves the plane.
    const KxviewMATRIX rotX(KxPI / 2, 0);
    KxrPTR<KxgeomBSPLcrv> a(MakeCrv(1, {0, 0, 1, 1}, {0, 1, 1, 1}, true, true));
    KxrPTR<KxgeomBSPLcrv> b(new KxgeomBSPLcrv(*a));
    // With true the curve may widen to 3D when the result needs it. With false, as for b below, it
    // stays 2D and has no room for z.
    a->Transform(rotX, true);
    EXPECT_FALSE(a->Planar2DP());
    double p[3];
    a->StartPt(p);
    EXPECT_NEAR(p[1], 0.0, 1e-15);
    EXPECT_NEAR(p[2], 1.0, 1e-15);
    b->Transform(rotX, false);
    EXPECT_TRUE(b->Planar2DP());
    EXPECT_EQ(b->Stride(), 2);

    const KxviewMATRIX shift(1, 2, 0);
    KxrPTR<KxgeomBSPLcrv> r(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 2, 2, 2, 2}, false, true));
    // The stored end 2, 2 with weight 2 is the point (1, 1), moved to (2, 3). The shift has to be
    // scaled by the weight; added to the stored values directly it would give (1.5, 2).
    r->Transform(shift, true);
    EXPECT_TRUE(r->Planar2DP()); // a translation in the plane keeps the 2D form
    r->EndPt(p);
    EXPECT_NEAR(p[0], 2.0, 1e-15);
    EXPECT_NEAR(p[1], 3.0, 1e-15);
}

TEST(KxgeomBSPLcrv, CloseCrvEnds)
{
    // The ends are 2e-6 apart and both move to their midpoint at 1e-6. A gap of 2e-5, tested
    // below, is too wide and stays untouched.
    KxrPTR<KxgeomBSPLcrv> near(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2e-6, 0, 0}));
    KxCloseCrvEnds(*near);
    double a[3], b[3];
    near->StartPt(a);
    near->EndPt(b);
    EXPECT_EQ(std::vector<double>(a, a + 3), std::vector<double>(b, b + 3));
    EXPECT_DOUBLE_EQ(a[0], 1e-6);
    KxrPTR<KxgeomBSPLcrv> far(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2e-5, 0, 0}));
    KxCloseCrvEnds(*far);
    far->EndPt(b);
    EXPECT_EQ(b[0], 2e-5);
}

TEST(KxConvertCtlpts, Layouts)
{
    // The flags tell for source and target in turn whether points are 2D and whether they lack a
    // weight.
    struct Case {
        bool s2, snr, t2, tnr;
        std::vector<double> in, out;
    } cases[] = {
        {true, false, false, true, {2, 4, 2}, {1, 2, 0}},
        {true, false, false, false, {2, 4, 2}, {2, 4, 0, 2}},
        {true, false, true, true, {2, 2, 2, 3, 3, 3}, {1, 1, 1.5, 1.5}},
        {true, false, false, true, {2, 2, 2, 3, 3, 3}, {1, 1, 0, 1, 1, 0}},
        {false, false, true, false, {2, 4, 6, 2}, {2, 4, 2}},
        {false, false, true, true, {2, 4, 6, 2, 4, 4, 4, 4}, {1, 2, 2, 2}},
        {false, true, false, false, {1, 2, 3}, {1, 2, 3, 1}},
        {false, true, true, false, {1, 2, 3}, {1, 2, 1}},
        {true, true, false, true, {1, 2}, {1, 2, 0}},
        {false, false, false, true, {2, 4, 6, 2, 3, 3, 3, 3}, {1, 2, 3, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // A 3D point with a weight takes 4 doubles, and each flag that is set removes one.
        const int count = int(c.in.size()) / (4 - c.snr - c.s2);
        // The filler -9 occurs in no expected result, so a value the conversion fails to write is
        // noticed.
        std::vector<double> out(c.out.size(), -9);
        KxConvertCtlpts(c.in.data(), c.s2, c.snr, out.data(), c.t2, c.tnr, count);
        EXPECT_EQ(out, c.out);
        // In place, both directions.
        std::vector<double> buf(std::max(c.in.size(), c.out.size()), -9);
        // The buffer is sized for the larger of the two layouts, since a conversion in place may
        // grow the data.
        std::copy(c.in.begin(), c.in.end(), buf.begin());
        KxConvertCtlpts(buf.data(), c.s2, c.snr, buf.data(), c.t2, c.tnr, count);
        EXPECT_EQ(std::vector<double>(buf.begin(), buf.begin() + c.out.size()), c.out);
    }
    // Three 2D plain points widened in place to 3D homogeneous.
    std::vector<double> w = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
    // Order matters when widening: the four values of the first point cover the 3, 4 of the
    // second, which must have been read by then.
    KxConvertCtlpts(w.data(), true, true, w.data(), false, false, 3);
    EXPECT_EQ(w, (std::vector<double>{1, 2, 0, 1, 3, 4, 0, 1, 5, 6, 0, 1}));
}

TEST(KxgeomBSPLcrv, WeightAndZTests)
{
    // All weights are 2, and the last z is 2e-8 / 2 = 1e-8, still taken as zero. Raising it to
    // 4e-8 gives 2e-8 and passes the limit.
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(1, {0, 0, 0.5, 1, 1}, {0, 0, 0, 2, 1, 0, 0, 2, 2, 0, 2e-8, 2}, false));
    EXPECT_FALSE(c->WeightsVaryP());
    EXPECT_FALSE(c->NonZeroZP()); // z = 1e-8 after the weight
    c->Ctlpt(2)[2] = 4e-8;
    EXPECT_TRUE(c->NonZeroZP());
    c->Ctlpt(1)[3] = 2.0001;
    EXPECT_TRUE(c->WeightsVaryP());
    KxrPTR<KxgeomBSPLcrv> d(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1}));
    KxrPTR<KxgeomBSPLcrv> e(new KxgeomBSPLcrv(1, 1, false, true, {}, 0));
    // Converts to the target's own layout: z is dropped and a weight of 1 added.
    d->CopyCtlptsInto(*e);
    EXPECT_EQ(Ctl(*e), (std::vector<double>{0, 0, 1, 1, 1, 1}));
}

TEST(KxgeomBSPLcrv, SeparateCoincidentCtlptsDropsCollapsedStart)
{
    // Cubic whose first four control points coincide; knots 4..6 equal.
    KxrPTR<KxgeomBSPLcrv> c(
        MakeCrv(3, {0, 0, 0, 0, 1, 1, 1, 2, 3, 3, 3, 3},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0, 4, 0, 0}));
    double start[3];
    c->StartPt(start);
    // Three of the four equal points go, which leaves five. The start point and the range 0 to 3
    // must survive although knots are removed with them.
    ASSERT_TRUE(c->SeparateCoincidentCtlpts(1e-6));
    EXPECT_EQ(c->N(), 4);
    EXPECT_EQ(c->RangeStart(), 0.0);
    EXPECT_EQ(c->RangeEnd(), 3.0);
    double s2[3];
    c->StartPt(s2);
    EXPECT_EQ(std::vector<double>(s2, s2 + 3), std::vector<double>(start, start + 3));
    EXPECT_TRUE(c->ValidP());
    // Knots and points share one block, so the points must still begin behind the last knot once
    // both have shrunk.
    EXPECT_GE(c->Ctlpts(), c->Knots().knots + c->Knots().KnotCount());
    double e[3];
    c->EndPt(e);
    EXPECT_EQ(e[0], 4.0);
    // All points coincide: nothing changes.
    KxrPTR<KxgeomBSPLcrv> p(MakeCrv(1, {0, 0, 1, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 1, 1}));
    // No distinct point is left to separate from, so the call reports false and keeps all three
    // points.
    EXPECT_FALSE(p->SeparateCoincidentCtlpts(1e-6));
    EXPECT_EQ(p->N(), 2);
}

TEST(KxgeomBSPLcrv, SeparateCoincidentCtlptsSpreadsInnerRun)
{
    // Points 1 to 3 coincide inside the curve. Unlike a collapsed start they are moved apart and
    // not removed, so the count stays at five.
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(1, {0, 0, 1, 2, 3, 4, 4}, {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0}));
    ASSERT_TRUE(c->SeparateCoincidentCtlpts(1e-3));
    EXPECT_EQ(c->N(), 4);
    for (int i = 0; i < 4; ++i) {
        double a[3], b[3];
        c->GetCtlpt(i, a);
        c->GetCtlpt(i + 1, b);
        EXPECT_GT(b[0], a[0]) << i; // order kept, points apart
    }
}

} // namespace
