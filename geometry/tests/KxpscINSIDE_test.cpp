// Quadratic parameter-space curves are kept on the inner side of a boundary line.
#include "KxbsplTestUtil.h"
#include "geometry/KxgeomBSPLcrv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using kxtest::MakeCrv;

// Largest u of the curve by dense sampling.
double MaxU(const KxgeomBSPLcrv& c)
{
    double best = -1e300;
    // Both ends of the range are included, 2001 samples in all. The result can fall slightly short
    // of the true maximum between two samples.
    for (int i = 0; i <= 2000; ++i) {
        double p[3];
        c.EvalDerivs(c.RangeStart() + (c.RangeEnd() - c.RangeStart()) * i / 2000.0, 0, p, false, false);
        best = std::max(best, p[0]);
    }
    return best;
}

// One curve and what is expected of it. Rational points are given as x*w, y*w, w.
struct InsideCase {
    const char* name;
    std::vector<double> knots, pts; // 2D, nonrational unless weights are given
    bool rational;
    // A negative value means the curve must not change at all.
    double expectMax; // the largest u afterwards
    bool expectNew;
};

TEST(KxpscINSIDE, CurvesAreMovedBackOntoTheInnerSide)
{
    const double x = 1.0, tol = 1e-6;
    const double tols[2] = {tol, tol}, ranges[2] = {1.0, 1.0};
    // Ends on the inner side are not enough: the polynomial bulge runs from u = 0.9 to 0.8 but
    // reaches 0.225 + 0.65 + 0.2 = 1.075 halfway. In the case with simple knots at 1 and 2, the
    // middle span starts and ends at (0.9 + 1.2) / 2 = 1.05, already beyond the line.
    const InsideCase cases[] = {
        {"inside", {0, 0, 0, 1, 1, 2, 2, 2}, {0.2, 0, 0.5, 0.5, 0.8, 1, 0.5, 1.5, 0.3, 2}, false, -1, false},
        {"on-curve point just beyond",
         {0, 0, 0, 1, 1, 1},
         {0.5, 0, 0.8, 0.5, x + tol / 2, 1},
         false,
         x,
         false},
        {"bulge between inner points",
         {0, 0, 0, 1, 1, 1},
         {x - 0.1, 0, x + 0.3, 0.5, x - 0.2, 1},
         false,
         x,
         false},
        {"along the line", {0, 0, 0, 1, 1, 1}, {x, 0, x + 0.3, 0.5, x, 1}, false, x, false},
        {"a span without on-curve ends",
         {0, 0, 0, 1, 2, 3, 3, 3},
         {0.5, 0, 0.9, 0.5, 1.2, 1, 0.9, 1.5, 0.6, 2},
         false,
         x,
         true},
        {"rational bulge", {0, 0, 0, 1, 1, 1}, {0.9, 0, 1, 1.3 * 2, 1, 2, 0.8, 2, 1}, true, x, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxrPTR<KxgeomBSPLcrv> crv(MakeCrv(2, c.knots, c.pts, !c.rational, true));
        // Measured before the call, which may alter crv in place.
        const double before = MaxU(*crv);
        std::vector<uint8_t> flags;
        std::vector<double> inserts;
        KxrPTR<KxgeomBSPLcrv> fresh = crv->KeepPscInside(x, true, 0, tols, ranges, flags, inserts);
        EXPECT_EQ(bool(fresh), c.expectNew);
        // A null result means that crv itself holds the answer.
        const KxgeomBSPLcrv& out = fresh ? *fresh : *crv;
        ASSERT_TRUE(out.ValidP());
        const double after = MaxU(out);
        // An inner curve is compared exactly, a moved one only to 1e-5.
        if (c.expectMax < 0)
            EXPECT_EQ(after, before);
        else
            EXPECT_NEAR(after, c.expectMax, 1e-5);
    }
}

} // namespace
