/*
 * Checks the bounding boxes of curves, surfaces and offsets, and the sizes and parameter
 * tolerances derived from their control points, against values worked out by hand or by sampling.
 * A curve keeps one cached box, and the order of requests matters: a plain request may store the
 * loose control-point box, a tight request replaces it, and from then on plain requests get the
 * tight box too. The last test makes such requests from several threads on the same objects.
 */
#include "geometry/KxctlptBOX.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using kxtest::MakeCrv;
using kxtest::MakeSrf;

namespace
{

// The 90 degree arc of the unit circle from (r, -r) to (r, r), r = sqrt 2 / 2.
KxgeomBSPLcrv* RightArc()
{
    // The middle control point is (sqrt 2, 0), where the end tangents meet, with the weight cos 45
    // degrees = r. Coordinates are stored multiplied by their weight, so its x is entered as
    // sqrt(2) * w = 1.
    const double r = std::sqrt(2.0) / 2.0, w = r;
    return MakeCrv(2, {0, 0, 0, 1, 1, 1}, {r, -r, 1, std::sqrt(2.0) * w, 0, w, r, r, 1}, false, true);
}

// Box of dense samples of the curve.
KxgeomBOX SampledBox(const KxgeomBSPLcrv& c)
{
    KxgeomBOX box(2);
    // Samples lie on the curve, so this box can only fall short of the true one. The shortfall at
    // an extreme shrinks with the square of the step, and callers must allow for it in their
    // tolerance.
    for (int i = 0; i <= 4000; ++i) {
        const double t = c.RangeStart() + (c.RangeEnd() - c.RangeStart()) * i / 4000.0;
        double p[3];
        c.EvalDerivs(t, 0, p, false, false);
        box.AddPt(p);
    }
    return box;
}

void ExpectBoxNear(const KxgeomBOX& a, const KxgeomBOX& b, double tol)
{
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(a.min[c], b.min[c], tol) << "min " << c;
        EXPECT_NEAR(a.max[c], b.max[c], tol) << "max " << c;
    }
}

} // namespace

TEST(KxctlptBOX, TightBoxOfACircularArcFollowsTheArc)
{
    KxrPTR<KxgeomBSPLcrv> c(RightArc());
    const double r = std::sqrt(2.0) / 2.0;
    KxgeomBOX loose = c->GetCtlptBox(false);
    EXPECT_EQ(loose.dimension, 2);
    EXPECT_NEAR(loose.max[0], std::sqrt(2.0), 1e-15);
    EXPECT_FALSE(c->BoxTightP());
    // The arc bulges to (1, 0) between its ends at x = r, so the tight maximum is 1, while the
    // control point at sqrt 2 set the loose one.
    KxgeomBOX tight = c->GetCtlptBox(true);
    EXPECT_TRUE(c->BoxTightP());
    EXPECT_NEAR(tight.min[0], r, 1e-14);
    EXPECT_NEAR(tight.max[0], 1.0, 1e-14);
    EXPECT_NEAR(tight.min[1], -r, 1e-14);
    EXPECT_NEAR(tight.max[1], r, 1e-14);
    // A tight cached box also serves a plain request.
    EXPECT_NEAR(c->GetCtlptBox(false).max[0], 1.0, 1e-14);
    EXPECT_NEAR(c->CtlptBoxSize(), std::sqrt(2.0), 1e-14);
}

TEST(KxctlptBOX, TightBoxesOfPlaneQuadraticsMatchSampling)
{
    // The double knot in "split chain" makes its control points those of two Bezier pieces. The
    // "unsplit" curves have a single interior knot, so their pieces cannot be read directly from
    // the control points.
    struct Case {
        const char* name;
        std::vector<double> knots;
        std::vector<double> pts;
        bool nonrational;
    } cases[] = {
        {"parabola", {0, 0, 0, 1, 1, 1}, {0, 0, 1, 2, 2, 0}, true},
        {"split chain", {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 0, 3, -2, 4, 0}, true},
        {"unsplit", {0, 0, 0, 0.4, 1, 1, 1}, {0, 0, 1, 3, 2, -1, 4, 1}, true},
        {"rational unsplit", {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 1, 0.5, 1.0, 0.5, 3, -1.5, 1.5, 2, 0, 1}, false},
    };
    for (const Case& k : cases) {
        KxrPTR<KxgeomBSPLcrv> c(MakeCrv(2, k.knots, k.pts, k.nonrational, true));
        KxgeomBOX box;
        c->ComputeBox(box, true);
        ExpectBoxNear(box, SampledBox(*c), 1e-6);
    }
}

TEST(KxctlptBOX, ThreeDCurvesAndTransformedBoxes)
{
    KxrPTR<KxgeomBSPLcrv> c(kxtest::QuarterCircle());
    KxgeomBOX box;
    c->ComputeBox(box, true); // not plane: the control box
    EXPECT_EQ(box.dimension, 3);
    EXPECT_EQ(box.max[0], 1.0);
    EXPECT_EQ(box.max[1], 1.0);
    KxviewMATRIX shift(10.0, 0.0, 0.0);
    KxgeomBOX moved;
    c->XformCtlptBox(moved, shift);
    EXPECT_EQ(moved.min[0], 10.0);
    EXPECT_EQ(moved.max[0], 11.0);
    EXPECT_DOUBLE_EQ(c->CtlptBoxMaxAbs(), 1.0);
}

TEST(KxctlptBOX, SurfaceBoxesAndOffsets)
{
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 1}));
    EXPECT_EQ(s->CtlptBoxSize(), 3.0);
    // The box grows by the size of the offset on both sides, whatever its sign: z from 0 to 1
    // becomes -0.5 to 1.5.
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*s, -0.5));
    KxgeomBOX b = off->GetCtlptBox();
    EXPECT_EQ(b.min[2], -0.5);
    EXPECT_EQ(b.max[2], 1.5);
    KxviewMATRIX shift(0.0, 0.0, 1.0);
    KxgeomBOX t;
    off->XformCtlptBox(t, shift);
    EXPECT_EQ(t.min[2], 0.5);
    EXPECT_EQ(t.max[2], 2.5);
}

TEST(KxctlptBOX, RowLengthsScaleFactorsAndParamTolerances)
{
    // u rows 1000 long, v rows 1 long.
    KxrPTR<KxgeomBSPLsrf> s(
        MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 2, 2}, {0, 0, 0, 1000, 0, 0, 0, 1, 0, 1000, 1, 0}));
    EXPECT_EQ(s->MaxCtlRowLength(0), 1000.0);
    EXPECT_EQ(s->MaxCtlRowLength(1), 1.0);
    double su = 0, sv = 0;
    s->UVScaleFactors(su, sv);
    // The rows differ in length by a factor of 1000, yet the factor for u is 100.
    EXPECT_DOUBLE_EQ(su, 100.0);
    EXPECT_DOUBLE_EQ(sv, 1.0);
    Kxtolerances tol;
    double out[2];
    s->UVParamTolerances(out, tol);
    EXPECT_DOUBLE_EQ(out[0], 1.0 * 8e-5);
    // The v tolerance is its range 2 times 8e-5, loosened by the u factor 100 because the v rows
    // are the short ones: 0.016 in all.
    EXPECT_DOUBLE_EQ(out[1], 2.0 * 8e-5 * 100.0);
    EXPECT_EQ(tol.ParamRangeStack.Count(), 0);
    // A net collapsed to one point keeps both factors at 1.
    KxrPTR<KxgeomBSPLsrf> dot(MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, std::vector<double>(12, 5.0)));
    dot->UVScaleFactors(su, sv);
    EXPECT_EQ(su, 1.0);
    EXPECT_EQ(sv, 1.0);
}

TEST(KxctlptBOX, CachedBoxesMayBeAskedForFromSeveralThreads)
{
    KxrPTR<KxgeomBSPLcrv> c(RightArc());
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 1}));
    std::vector<std::thread> threads;
    std::vector<double> sizes(8, 0.0);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Even threads ask for the tight box and odd ones for the plain box. Each writes only
            // its own element of sizes, which is never resized, so the results need no lock.
            for (int k = 0; k < 200; ++k)
                sizes[size_t(i)] = c->GetCtlptBox(i % 2 == 0).MaxSide() + s->CtlptBoxSize();
        });
    for (auto& t : threads)
        t.join();
    // The arc's longest side is its height sqrt 2 in both boxes and the surface adds 3, so each
    // sum is about 4.41 whichever box a thread got.
    for (double v : sizes)
        EXPECT_GT(v, 3.0);
}
