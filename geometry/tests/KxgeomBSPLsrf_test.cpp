/*
 * Checks B-spline surfaces built from small nets whose points, normals and curvatures can be
 * worked out by hand. Most tests build a surface through the shared helpers, call one operation
 * and compare the result with numbers derived from the net. Where an operation must drop or keep a
 * cache, the test fills that cache first, since an empty one would prove nothing. The first group
 * covers the storage block, copies, transforms, corners and knot snapping. The second covers
 * normals, frames, curvature, grids and seams, including places where a first derivative vanishes.
 */
#include "geometry/KxgeomBSPLsrf.h"

#include "geometry/KxanalySRF.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxmeshINFO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using kxtest::Dist3;
using kxtest::MakeCrv;
using kxtest::MakeSrf;
using kxtest::QuarterCylinder;

namespace
{

// An analytic form that records what is done to it.
class TestForm : public KxanalySRF
{
  public:
    // The counter belongs to the test and must outlive the form. Clone goes through the implicit
    // copy constructor, which copies this pointer, so a form and its clones all count into the
    // same variable.
    explicit TestForm(int* transforms) : KxanalySRF(KIND_CIR_CYLINDER, 1), transforms_(transforms) {}
    KxrPTR<KxanalySRF> Clone() const override { return KxrPTR<KxanalySRF>(new TestForm(*this)); }
    void Transform(const KxviewMATRIX&) override { ++*transforms_; }

  private:
    int* transforms_;
};

// Takes four xyz points with u running fastest: S(0,0), S(1,0), S(0,1), S(1,1). The caller owns
// the result and puts it in a KxrPTR.
KxgeomBSPLsrf* Bilinear(const std::vector<double>& net)
{
    return MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, net);
}

TEST(KxgeomBSPLsrf, ConstructionRefusesUnusableSizes)
{
    KxrPTR<KxgeomBSPLsrf> s(new KxgeomBSPLsrf(3, 2, 2, 1, false, {}, true, false, KxgeomBSPLsrf::KIND_TORUS));
    EXPECT_EQ(s->Stride(), 4);
    // Knots and net share one block: u knots, v knots, then control points. With n the highest
    // control-point index, a direction has n + degree + 2 knots, here 3 + 2 + 2 = 7 in u and 2 + 1
    // + 2 = 5 in v.
    EXPECT_EQ(s->Knots(1).knots, s->Knots(0).knots + 7);
    EXPECT_EQ(s->Net(), s->Knots(1).knots + 5);
    // One step in v passes a whole u row: 4 points of 4 doubles each, so 16.
    EXPECT_EQ(s->CtlptStep(1), 16);
    EXPECT_TRUE(s->closedU);
    const int n[2] = {2, 2}, d[2] = {2, 1};
    // The flags are ordered u, then v, so only closedV may come out set.
    const unsigned char closed[2] = {0, 1};
    KxrPTR<KxgeomBSPLsrf> p(new KxgeomBSPLsrf(n, d, true, {}, closed, 0));
    EXPECT_TRUE(p->closedV);
    EXPECT_FALSE(p->closedU);
    EXPECT_THROW(KxgeomBSPLsrf(1 << 20, 1 << 20, 3, 3, true, {}, false, false, 0), std::invalid_argument);
    EXPECT_THROW(KxgeomBSPLsrf(3, 3, 3, 0, true, {}, false, false, 0), std::invalid_argument);
    EXPECT_THROW(KxgeomBSPLsrf(3, 3, 120, 3, true, {}, false, false, 0), std::invalid_argument);
    // The highest index is already the largest int, so the point count would overflow. A size of 0
    // reports this instead of a wrapped, small number.
    EXPECT_EQ(KxgeomBSPLsrf::BlockSize(0x7fffffff, 5, 1, 1, 3), 0u);
}

TEST(KxgeomBSPLsrf, CopiesAndOffsets)
{
    int transforms = 0;
    KxrPTR<KxgeomBSPLsrf> base(QuarterCylinder());
    base->kind = KxgeomBSPLsrf::KIND_CYLINDER;
    base->meshInfo.reset(new KxmeshINFO);
    base->bdryStat.reset(new KxsrfBDRYstat);
    base->bdryStat->sideStatus[1] = KxsrfBDRYstat::SIDE_COLLAPSED;
    // The box and, below, the breakpoint lists are built so that their absence in the copy shows
    // they were left behind, not that they never existed.
    static_cast<void>(base->GetCtlptBox());
    base->SetAnalySrf(KxrPTR<KxanalySRF>(new TestForm(&transforms)), true);
    base->BuildSharedCaches();

    // The copy gets its own mesh information and its own clone of the analytic form, and carries
    // over the boundary status. The box and breakpoints are not carried over.
    KxrPTR<KxgeomBSPLsrf> copy(new KxgeomBSPLsrf(*base));
    EXPECT_EQ(copy->kind, KxgeomBSPLsrf::KIND_CYLINDER);
    EXPECT_TRUE(copy->meshInfo);
    EXPECT_NE(copy->meshInfo.get(), base->meshInfo.get());
    ASSERT_TRUE(copy->bdryStat);
    EXPECT_EQ(copy->bdryStat->sideStatus[1], KxsrfBDRYstat::SIDE_COLLAPSED);
    ASSERT_TRUE(copy->analy);
    EXPECT_NE(copy->analy.get(), base->analy.get());
    EXPECT_TRUE(copy->analyDone);
    EXPECT_FALSE(copy->BoxCachedP());
    EXPECT_EQ(copy->Knots(0).breakpoints.size(), 0u);

    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, 2.0));
    // GetKind answers for the dynamic type while the kind field keeps what the base surface was,
    // so the two differ on purpose for an offset.
    EXPECT_EQ(off->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
    EXPECT_EQ(off->kind, KxgeomBSPLsrf::KIND_CYLINDER);
    // An offset of an offset adds the distances, 2 + 3 = 5, instead of nesting one surface in
    // another.
    KxrPTR<KxbsplOFFSET> off2(new KxbsplOFFSET(*off, 3.0));
    EXPECT_EQ(off2->distance, 5.0);
    // Constructing the base class from an offset gives a plain surface, and GetKind then falls
    // back to the stored kind. Clone, further down, is the way to keep the offset type and its
    // distance.
    KxrPTR<KxgeomBSPLsrf> plain(new KxgeomBSPLsrf(*off));
    EXPECT_EQ(plain->GetKind(), KxgeomBSPLsrf::KIND_CYLINDER);
    EXPECT_EQ(dynamic_cast<KxbsplOFFSET*>(plain.get()), nullptr);
    KxrPTR<KxgeomBSPLsrf> clone(off->Clone());
    auto* co = dynamic_cast<KxbsplOFFSET*>(clone.get());
    ASSERT_NE(co, nullptr);
    EXPECT_EQ(co->distance, 2.0);
    KxrPTR<KxgeomBSPLsrf> clone2(base->Clone());
    EXPECT_EQ(dynamic_cast<KxbsplOFFSET*>(clone2.get()), nullptr);
    // A stored kind of 11 is not carried into a plain copy.
    base->kind = KxgeomBSPLsrf::KIND_OFFSET;
    KxrPTR<KxgeomBSPLsrf> c11(new KxgeomBSPLsrf(*base));
    EXPECT_EQ(c11->kind, KxgeomBSPLsrf::KIND_GENERAL);
}

TEST(KxgeomBSPLsrf, TransformKeepsOrDropsTheAnalyticForm)
{
    int transforms = 0;
    KxrPTR<KxgeomBSPLsrf> s(QuarterCylinder());
    s->SetAnalySrf(KxrPTR<KxanalySRF>(new TestForm(&transforms)), true);
    static_cast<void>(s->GetCtlptBox());
    const double axis[3] = {0, 0, 1}, origin[3] = {0, 0, 0};
    // A quarter turn about z is rigid, so the form is transformed along with the net. The corner
    // (1, 0, 0) lands on (0, 1, 0), and the box computed before the turn has to go.
    s->Transform(KxviewMATRIX(origin, axis, KxPI / 2));
    EXPECT_EQ(transforms, 1);
    EXPECT_TRUE(s->analy);
    EXPECT_FALSE(s->BoxCachedP());
    double p[3];
    s->CornerPt(0, 0, p);
    EXPECT_NEAR(p[0], 0.0, 1e-15);
    EXPECT_NEAR(p[1], 1.0, 1e-15);
    // Stretching y alone turns the circular section into an ellipse, which the cylinder form
    // cannot describe. The form is dropped without being transformed, so the counter stays at 1,
    // and analyDone is cleared with it.
    s->Transform(KxviewMATRIX(KxSCALE, 1, 2, 1));
    EXPECT_FALSE(s->analy);
    EXPECT_FALSE(s->analyDone);
    EXPECT_EQ(transforms, 1);
}

TEST(KxgeomBSPLsrf, CornersAndRanges)
{
    KxrPTR<KxgeomBSPLsrf> s(QuarterCylinder());
    // Scaling all four homogeneous coordinates by 2 leaves the point itself unchanged. CornerPt
    // therefore has to divide by the weight: (0, 2, 0, 2) must still read as (0, 1, 0).
    s->Ctlpt(2, 0)[0] *= 2;
    s->Ctlpt(2, 0)[1] *= 2;
    s->Ctlpt(2, 0)[2] *= 2;
    s->Ctlpt(2, 0)[3] *= 2;
    double p[3];
    s->CornerPt(1, 0, p);
    EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{0, 1, 0}));
    // Makes the v range four times the u range, so that a mix-up of directions shows in the corner
    // parameters and in the range figures.
    s->SetKnots(1, std::vector<double>{0, 0, 4, 4});
    double u, v;
    // Corners run around the patch: 1 is (u end, v start), 2 is (u end, v end) and 3 is (u start,
    // v end).
    s->CornerParams(2, u, v);
    EXPECT_EQ(u, 1.0);
    EXPECT_EQ(v, 4.0);
    s->CornerParams(3, u, v);
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(v, 4.0);
    s->CornerParams(1, u, v);
    EXPECT_EQ(u, 1.0);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(s->MaxParamRange(), 4.0);
    EXPECT_EQ(s->MinParamRange(), 1.0);
    // The mean is geometric: sqrt(1 * 4) = 2, where an arithmetic mean would give 2.5.
    EXPECT_EQ(s->MeanParamRange(), 2.0);
}

TEST(KxgeomBSPLsrf, SwapKnotRecords)
{
    // The two directions have different knot counts, 6 and 5, so the swap must also move the
    // border between them inside the block, from offset 6 to offset 5.
    KxrPTR<KxgeomBSPLsrf> s(
        MakeSrf(2, 1, {0, 0, 0, 1, 1, 1}, {5, 5, 6, 7, 7}, std::vector<double>(3 * 3 * 3, 0.0)));
    s->BuildSharedCaches();
    const double* block = s->Knots(0).knots;
    s->SwapKnotRecords();
    EXPECT_EQ(s->Knots(0).knots, block);
    EXPECT_EQ(s->Knots(0).degree, 1);
    EXPECT_EQ(s->Knots(0).n, 2);
    EXPECT_EQ(s->Knots(1).degree, 2);
    EXPECT_EQ(std::vector<double>(block, block + 11), (std::vector<double>{5, 5, 6, 7, 7, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(s->Knots(1).knots, block + 5);
    // Each breakpoint list must match its own record after the swap: 5, 6, 7 for the first
    // direction and 0, 1 for the second.
    EXPECT_EQ(s->Knots(0).breakpoints.size(), 3u);
    EXPECT_EQ(s->Knots(1).breakpoints.size(), 2u);
    EXPECT_EQ(s->Knots(0).breakpoints[1], 6.0);
}

TEST(KxgeomBSPLsrf, ClampPscEnds)
{
    KxrPTR<KxgeomBSPLsrf> s(Bilinear({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    KxrPTR<KxgeomBSPLcrv> pc(MakeCrv(1, {0, 0, 1, 1}, {-0.5, -0.25, 1.5, 1.25}, true, true));
    s->ClampPscEnds(*pc);
    // One parameter changes at each end: u at the start goes from -0.5 to 0 and v at the end from
    // 1.25 to 1. The other two values stay as they were given.
    EXPECT_EQ(std::vector<double>(pc->Ctlpts(), pc->Ctlpts() + 4), (std::vector<double>{0, -0.25, 1.5, 1}));
}

TEST(KxgeomBSPLsrf, WeightsAndKnotSnapping)
{
    // Weights constant along every u row, different from row to row.
    std::vector<double> net;
    // Coordinates are stored multiplied by their weight. Row j has weight 1 + j, so a walk along u
    // sees one weight while a walk along v sees 1 and then 2.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            const double w = 1 + j;
            net.insert(net.end(), {i * w, j * w, 0, w});
        }
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(2, 1, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1}, net, false));
    EXPECT_FALSE(s->WeightsVaryInDirP(0));
    EXPECT_TRUE(s->WeightsVaryInDirP(1));
    EXPECT_TRUE(s->WeightsVaryP());
    // The edit object is a temporary, so its scope closes at the end of this statement, before
    // SnapKnots runs. The knot is 3e-9 away from the end knot 0 and is pulled onto it. SnapKnots
    // returns 1 when it moved something and 0 when there was nothing to do.
    KxgeomBSPLsrf::KnotEDIT{*s, 1}[1] = 0.3e-8;
    EXPECT_EQ(s->SnapKnots(), 1);
    EXPECT_EQ(s->Knots(1).knots[1], 0.0);
    EXPECT_EQ(s->SnapKnots(), 0);
    // Puts a knot below its predecessor. Snapping cannot mend the order, so it returns 2, and
    // ValidP names the reason.
    KxgeomBSPLsrf::KnotEDIT{*s, 0}[3] = -1;
    EXPECT_EQ(s->SnapKnots(), 2);
    std::string why;
    EXPECT_FALSE(s->ValidP(&why));
    EXPECT_EQ(why, "knots decrease");
}

// ---------------------------------------------------------------------------
// Normals and curvature

// A cubic strip over a very narrow u range whose distinct knots lie closer than the
// knot tolerance: snapping keeps them (no run longer than one knot can hold) and the
// surface evaluates as before.
TEST(KxgeomBSPLsrf, SnappingANarrowRangeKeepsTheSurface)
{
    const double a = 0.0031373825, b = 0.0031663339, d = 3e-9;
    const std::vector<double> uk = {a,         a,         a,         a,        a + d,    a + d,    a + d,
                                    a + 2 * d, a + 2 * d, a + 2 * d, a + 1e-5, a + 1e-5, a + 1e-5, b - 1e-11,
                                    b - 1e-11, b - 1e-11, b,         b,        b,        b};
    // n is the knot count minus degree minus 2: 20 - 3 - 2 = 15, so a row has 16 points.
    const int nu = int(uk.size()) - 5;
    std::vector<double> net;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i <= nu; ++i)
            net.insert(net.end(), {double(i), std::sin(0.7 * i) + j, 2.0 * j});
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(3, 1, uk, {0, 0, 1, 1}, net));
    std::vector<double> before;
    // Both ends and one parameter inside each of the five spans, so a change to any single span
    // would show up.
    const double us[] = {a, a + 0.5 * d, a + 1.5 * d, a + 5e-6, a + 2e-5, b - 5e-12, b};
    for (double u : us) {
        double p[3];
        const double uv[2] = {u, 0.4};
        s->EvalDerivsUV(uv, 0, p, nullptr, false);
        before.insert(before.end(), p, p + 3);
    }
    // Merging the first three knot values would stack 4 + 3 + 3 = 10 equal knots, far more than a
    // cubic allows. The knots must come back bit for bit, which is why the points below are
    // compared without a tolerance.
    EXPECT_EQ(s->SnapKnots(), 0);
    EXPECT_EQ(std::vector<double>(s->Knots(0).knots, s->Knots(0).knots + uk.size()), uk);
    std::string why;
    EXPECT_TRUE(s->ValidP(&why)) << why;
    for (size_t i = 0; i < std::size(us); ++i) {
        double p[3];
        const double uv[2] = {us[i], 0.4};
        s->EvalDerivsUV(uv, 0, p, nullptr, false);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(p[c], before[3 * i + c]) << "u " << us[i];
    }
    // Knots merged past what one knot can hold are refused.
    std::fill_n(KxgeomBSPLsrf::KnotEDIT(*s, 0).Values().data(), 10, a);
    EXPECT_FALSE(s->ValidP(&why));
}

TEST(KxgeomBSPLsrfNormal, CollapsedSidesKeepTheInsideOrientation)
{
    // S = (u, (1 - u) v, 0): the side u = end collapses to a point.
    KxrPTR<KxgeomBSPLsrf> atEnd(Bilinear({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0}));
    // S = (u, u v, 0): the side u = start collapses.
    KxrPTR<KxgeomBSPLsrf> atStart(Bilinear({0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0}));
    // The first derivative along v vanishes on the collapsed side, so the plain cross product is
    // zero there. With the mixed derivative in its place, Su x Suv points along -z at the end side
    // and +z at the start side, though the inside normal is +z for both. Testing both sides
    // catches a lost sign.
    for (KxgeomBSPLsrf* s : {atEnd.get(), atStart.get()}) {
        double p[3], inside[3], side[3];
        int kind = 0;
        ASSERT_EQ(s->UnitNormal(0.5, 0.5, p, inside, kind, nullptr), 0);
        // The kind output is -1 at a regular point and 1 on the collapsed side.
        EXPECT_EQ(kind, -1);
        const double u = s == atEnd.get() ? 1.0 : 0.0;
        ASSERT_EQ(s->UnitNormal(u, 0.5, p, side, kind, nullptr), 0);
        EXPECT_EQ(kind, 1);
        EXPECT_NEAR(side[0] * inside[0] + side[1] * inside[1] + side[2] * inside[2], 1.0, 1e-14);
        EXPECT_NEAR(side[2], 1.0, 1e-14);
        double frame[12];
        ASSERT_EQ(s->NormalInto(u, 0.5, frame), 0);
        EXPECT_NEAR(frame[8], 1.0, 1e-14);
        EXPECT_EQ(frame[9], u);
        // |Su| = sqrt(1.25) exceeds the largest side (1) of the cached control-point
        // box, so the x axis runs along Su.
        EXPECT_TRUE(s->BoxCachedP());
        EXPECT_NEAR(frame[0], 2.0 / std::sqrt(5.0), 1e-14);
    }
}

TEST(KxgeomBSPLsrfNormal, RobustNormalOfADegenerateNet)
{
    KxrPTR<KxgeomBSPLsrf> s(Bilinear({1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
    double p[3], n[3];
    int kind = 0;
    // All four points coincide, so no derivative has a direction. UnitNormal reports this with 4,
    // while RobustNormal always has to hand something back: the fixed direction (1, 0, 0) together
    // with the true point.
    EXPECT_EQ(s->UnitNormal(0.2, 0.2, p, n, kind, nullptr), 4);
    s->RobustNormal(0.2, 0.2, p, n, kind);
    EXPECT_EQ(std::vector<double>(n, n + 3), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{1, 2, 3}));
    // Near a collapsed corner the robust normal moves inward and finds one.
    KxrPTR<KxgeomBSPLsrf> fan(Bilinear({0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0}));
    fan->RobustNormal(0.0, 0.0, p, n, kind);
    EXPECT_NEAR(std::fabs(n[2]), 1.0, 1e-12);
}

TEST(KxgeomBSPLsrfNormal, FrameAtARegularPoint)
{
    KxrPTR<KxgeomBSPLsrf> s(Bilinear({0, 0, 0, 2, 0, 0, 1, 1, 0, 3, 1, 0}));
    // Twelve numbers: the unit x axis in 0 to 2, the second axis in 3 to 5, the normal in 6 to 8
    // and the point in 9 to 11. The surface is (2u + v, v, 0), so the point at (0.5, 0.5) is (1.5,
    // 0.5, 0).
    double f[12];
    ASSERT_EQ(s->NormalInto(0.5, 0.5, f), 0);
    EXPECT_NEAR(f[0], 1.0, 1e-15);            // Su = (2, 0, 0)
    EXPECT_NEAR(f[3], std::sqrt(0.5), 1e-15); // Sv = (1, 1, 0), not made orthogonal
    EXPECT_NEAR(f[4], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(f[8], 1.0, 1e-15);
    EXPECT_NEAR(f[9], 1.5, 1e-15);
    EXPECT_NEAR(f[10], 0.5, 1e-15);
}

TEST(KxgeomBSPLsrfNormal, CurvaturesAndAsymptoticDirections)
{
    const double tol = 1e-9;
    KxrPTR<KxgeomBSPLsrf> plane(Bilinear({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    // Starts at -1 so that the 0 expected for the plane must really be written. In a plane every
    // direction is asymptotic, so none is singled out.
    int count = -1;
    double d1[3], d2[3];
    ASSERT_EQ(plane->AsymptoticDirs(0.3, 0.3, count, d1, d2, tol), 0);
    EXPECT_EQ(count, 0);

    KxrPTR<KxgeomBSPLsrf> cyl(QuarterCylinder());
    double k1, k2;
    ASSERT_EQ(cyl->Curvatures(0.4, 0.5, k1, d1, k2, d2), 0);
    // Radius 1 gives curvatures 0 and 1 in size. Taking absolute values, minimum and maximum keeps
    // the check independent of their sign and order.
    EXPECT_NEAR(std::min(std::fabs(k1), std::fabs(k2)), 0.0, 1e-12);
    EXPECT_NEAR(std::max(std::fabs(k1), std::fabs(k2)), 1.0, 1e-12);
    ASSERT_EQ(cyl->AsymptoticDirs(0.4, 0.5, count, d1, d2, tol), 0);
    // Only the straight direction has zero normal curvature, so a single answer is expected.
    EXPECT_EQ(count, 1);
    EXPECT_NEAR(std::fabs(d1[2]), 1.0, 1e-12); // along the axis

    // z = u v: a saddle with k1 = -k2 at the origin; asymptotic lines along x and y.
    KxrPTR<KxgeomBSPLsrf> saddle(Bilinear({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1}));
    ASSERT_EQ(saddle->Curvatures(0, 0, k1, d1, k2, d2), 0);
    EXPECT_NEAR(k1, -1.0, 1e-14);
    EXPECT_NEAR(k2, 1.0, 1e-14);
    EXPECT_NEAR(std::hypot(d1[0], d1[1], d1[2]), 1.0, 1e-14);
    EXPECT_NEAR(std::hypot(d2[0], d2[1], d2[2]), 1.0, 1e-14);
    EXPECT_NEAR(d1[0] * d2[0] + d1[1] * d2[1] + d1[2] * d2[2], 0.0, 1e-14);
    ASSERT_EQ(saddle->AsymptoticDirs(0, 0, count, d1, d2, tol), 0);
    EXPECT_EQ(count, 2);
    EXPECT_NEAR(std::fabs(d1[0] * d2[0] + d1[1] * d2[1]), 0.0, 1e-12); // x and y axes
    // For a unit vector in the plane, |x| + |y| is 1 only along an axis. A diagonal, such as a
    // principal direction of this saddle, would give sqrt(2).
    EXPECT_NEAR(std::fabs(d1[0]) + std::fabs(d1[1]), 1.0, 1e-12);
    EXPECT_NEAR(d1[0] * d1[1], 0.0, 1e-12);
}

TEST(KxgeomBSPLsrfNormal, GridNormalsFollowTheGridOrder)
{
    KxrPTR<KxgeomBSPLsrf> cyl(QuarterCylinder());
    const double pu[3] = {0, 0.5, 1}, pv[2] = {0, 1}, lu[2] = {0, 1}, lv[1] = {0.5};
    // Seven points: one line of constant v with 3 points along u, then two lines of constant u
    // with 2 points each, 3 + 4 = 7.
    const int lines[2] = {2, 1}, ppl[2] = {3, 2};
    const double* lp[2] = {lu, lv};
    const double* pp[2] = {pu, pv};
    std::vector<double> pts(3 * 7), nrm(3 * 7);
    cyl->GridNormals(lines, ppl, lp, pp, pts.data(), nrm.data());
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(std::hypot(pts[3 * i], pts[3 * i + 1]), 1.0, 1e-14);
        // The normal is radial.
        EXPECT_NEAR(std::fabs(pts[3 * i] * nrm[3 * i] + pts[3 * i + 1] * nrm[3 * i + 1]), 1.0, 1e-12);
    }
    EXPECT_NEAR(pts[2], 0.5, 1e-15);  // first family at v = 0.5
    EXPECT_NEAR(pts[11], 0.0, 1e-15); // second family: u = 0, v = 0
}

TEST(KxgeomBSPLsrfNormal, SeamTangent)
{
    // The first leg of the closed polygon is (1, 0, 0) and the last is (-lastX, 0, 0). Both end
    // spans have length 1, so these legs are also the end derivatives.
    auto closedNet = [](double lastX) {
        // Degree 1 in u with 5 points, the last equal to the first; 2 rows in v.
        std::vector<double> net;
        for (int j = 0; j < 2; ++j) {
            const double row[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 5, 0}, {lastX, 0, 0}, {0, 0, 0}};
            for (auto& p : row)
                net.insert(net.end(), {p[0], p[1], p[2] + j});
        }
        return MakeSrf(1, 1, {0, 0, 1, 2, 3, 4, 4}, {0, 0, 1, 1}, net);
    };
    KxrPTR<KxgeomBSPLsrf> good(closedNet(-1.0));
    EXPECT_TRUE(good->SeamTangentP(0, 1e-6));
    // The last leg is now 1.00002 long but still points the same way. The test must fail on length
    // alone, since 2e-5 exceeds the tolerance of 1e-6.
    KxrPTR<KxgeomBSPLsrf> longer(closedNet(-1.0 - 2e-5));
    EXPECT_FALSE(longer->SeamTangentP(0, 1e-6));
}

} // namespace

namespace
{

} // namespace
