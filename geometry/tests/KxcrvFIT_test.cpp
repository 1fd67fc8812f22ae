// Cubic fitting through points with tangents, and polyline corners.
#include "KxbsplTestUtil.h"
#include "geometry/KxcrvFIT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using kxtest::Dist3;

// Distance from p to the curve by dense sampling and a local refinement.
double DistToCrv(const KxgeomBSPLcrv& c, const double* p)
{
    // The dense pass only picks the right neighbourhood, so that the refinement does not settle in
    // a wrong local minimum.
    const int n = 4000;
    double best = 1e300, bt = c.RangeStart();
    for (int i = 0; i <= n; ++i) {
        const double t = c.RangeStart() + (c.RangeEnd() - c.RangeStart()) * i / n;
        double q[3];
        c.EvalDerivs(t, 0, q, false, false);
        if (Dist3(p, q) < best)
            best = Dist3(p, q), bt = t;
    }
    // Steps start at one sample spacing and halve, so they can move bt by almost two spacings in
    // total, enough to reach a minimum beside the best sample. Both trial parameters are computed
    // before either is tested. Each value comes from a real curve point, so the result can only
    // overstate the distance, apart from rounding.
    double h = (c.RangeEnd() - c.RangeStart()) / n;
    for (int it = 0; it < 60; ++it, h /= 2) {
        for (double t : {bt - h, bt + h}) {
            // Trials beyond the ends are skipped, so the curve is not evaluated outside its range.
            if (t < c.RangeStart() || t > c.RangeEnd())
                continue;
            double q[3];
            c.EvalDerivs(t, 0, q, false, false);
            if (Dist3(p, q) < best)
                best = Dist3(p, q), bt = t;
        }
    }
    return best;
}

// Points and unit tangents are stored as flat x, y, z triples, with one parameter per point.
// OneBezier leaves params empty, so its samples can only be fitted without parameters.
struct Samples {
    std::vector<double> pts, tans, params;
    int Count() const { return int(pts.size() / 3); }
};

Samples Circle(double r, int count, double sweep)
{
    Samples s;
    for (int i = 0; i < count; ++i) {
        // count must be at least 2; the last sample then falls exactly at sweep.
        const double a = sweep * i / (count - 1);
        s.pts.insert(s.pts.end(), {r * std::cos(a), r * std::sin(a), 0.0});
        s.tans.insert(s.tans.end(), {-std::sin(a), std::cos(a), 0.0});
        // The parameter is the arc length: radius 10 and a sweep of 2 give 0 to 20.
        s.params.push_back(r * a);
    }
    return s;
}

// A twisted cubic (t, t^2, t^3) on [0, 1].
Samples TwistedCubic(int count)
{
    Samples s;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / (count - 1);
        const double d[3] = {1.0, 2.0 * t, 3.0 * t * t};
        // The x component of the derivative is 1, so the length is never zero.
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        s.pts.insert(s.pts.end(), {t, t * t, t * t * t});
        s.tans.insert(s.tans.end(), {d[0] / l, d[1] / l, d[2] / l});
        s.params.push_back(t);
    }
    return s;
}

// One cubic Bezier with inner control points at 0.35 and 0.4 of the chord
// along the end tangents.
Samples OneBezier(int count)
{
    const double P0[3] = {0, 0, 0}, P3[3] = {10, 0, 0};
    const double Ts[3] = {0.6, 0.8, 0}, Te[3] = {0.6, -0.8, 0};
    // With the tangents above, P1 becomes (2.1, 2.8, 0) and P2 becomes (7.6, 3.2, 0).
    double P1[3], P2[3];
    for (int c = 0; c < 3; ++c) {
        P1[c] = P0[c] + 3.5 * Ts[c];
        P2[c] = P3[c] - 4.0 * Te[c];
    }
    Samples s;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / (count - 1), u = 1 - t;
        double p[3], d[3];
        for (int c = 0; c < 3; ++c) {
            p[c] = u * u * u * P0[c] + 3 * u * u * t * P1[c] + 3 * u * t * t * P2[c] + t * t * t * P3[c];
            // The derivative is needed only for its direction, which is normalised below.
            d[c] = 3 * u * u * (P1[c] - P0[c]) + 6 * u * t * (P2[c] - P1[c]) + 3 * t * t * (P3[c] - P2[c]);
        }
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        s.pts.insert(s.pts.end(), p, p + 3);
        s.tans.insert(s.tans.end(), {d[0] / l, d[1] / l, d[2] / l});
    }
    return s;
}

struct FitCase {
    const char* name;
    Samples samples;
    double tol;
    bool withParams;
    int maxSegments; // 0: no bound
    double between;  // bound on the distance of chord midpoints from the shape (0: not checked)
};

TEST(KxcrvFIT, FitsPassWithinTheToleranceOfEveryPoint)
{
    const FitCase cases[] = {
        {"circle", Circle(10.0, 60, 2.0), 1e-3, false, 0, 0.0},
        {"circle with parameters", Circle(10.0, 60, 2.0), 1e-3, true, 0, 0.0},
        {"twisted cubic", TwistedCubic(40), 1e-4, true, 0, 0.0},
        {"one Bezier", OneBezier(12), 1e-6, false, 1, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Samples& s = c.samples;
        // A null parameter pointer leaves the choice of parametrisation to the fit.
        KxrPTR<KxgeomBSPLcrv> fit = KxFitCubicBspl3D(s.pts.data(), s.tans.data(), s.Count(), c.tol,
                                                     c.withParams ? s.params.data() : nullptr);
        ASSERT_TRUE(fit);
        ASSERT_TRUE(fit->ValidP());
        EXPECT_EQ(fit->Degree(), 3);
        // Joined cubic segments share their end points, so k segments have 3k + 1 control points
        // and N(), the last index, is 3k.
        EXPECT_EQ(fit->N() % 3, 0);
        if (c.maxSegments > 0) {
            EXPECT_LE(fit->N() / 3, c.maxSegments);
        }
        double a[3], b[3];
        fit->StartPt(a);
        fit->EndPt(b);
        // The ends must be reproduced practically exactly, not just within the fitting tolerance.
        EXPECT_LT(Dist3(a, s.pts.data()), 1e-15);
        EXPECT_LT(Dist3(b, s.pts.data() + 3 * (s.Count() - 1)), 1e-15);
        // The tiny factor on the tolerance absorbs rounding in the measured distance.
        for (int i = 0; i < s.Count(); ++i)
            EXPECT_LE(DistToCrv(*fit, s.pts.data() + 3 * i), c.tol * (1 + 1e-9)) << i;
        if (c.withParams) {
            // Exact comparison is intended here: the given parameters must be carried over, not
            // recomputed.
            EXPECT_EQ(fit->RangeStart(), s.params.front());
            EXPECT_EQ(fit->RangeEnd(), s.params.back());
            // Every breakpoint is one of the given parameters.
            for (int k = 3; k < fit->Knots().KnotCount() - 3; k += 3) {
                // Inner breakpoints are triple knots. With two segments there are 11 knots: 0 to 3
                // hold the start, 4 to 6 the breakpoint and 7 to 10 the end, so the loop visits 3
                // and 6.
                bool found = false;
                for (double p : s.params)
                    found = found || p == fit->Knots().knots[k];
                EXPECT_TRUE(found) << k;
            }
        }
    }
}

TEST(KxcrvFIT, CircleFitStaysOnTheCircleBetweenThePoints)
{
    const Samples s = Circle(10.0, 90, 3.0);
    KxrPTR<KxgeomBSPLcrv> fit = KxFitCubicBspl3D(s.pts.data(), s.tans.data(), s.Count(), 1e-4, nullptr);
    ASSERT_TRUE(fit);
    for (int i = 0; i <= 1000; ++i) {
        double p[3];
        fit->EvalDerivs(fit->RangeStart() + (fit->RangeEnd() - fit->RangeStart()) * i / 1000.0, 0, p, false,
                        false);
        // The fit is held to 1e-4 at the given points; between them the radius may be off by ten
        // times as much. The points are about 0.34 apart along the arc.
        EXPECT_NEAR(std::hypot(p[0], p[1]), 10.0, 1e-3);
        EXPECT_NEAR(p[2], 0.0, 1e-12);
    }
}

TEST(KxcrvFIT, TwoPointsAndCollinearPoints)
{
    const double two[6] = {0, 0, 0, 3, 4, 0};
    // Three tangents serve the three-point line below; the calls with fewer points pass the same
    // array.
    const double tans[9] = {0.6, 0.8, 0, 0.6, 0.8, 0, 0.6, 0.8, 0};
    KxrPTR<KxgeomBSPLcrv> seg = KxFitCubicBspl3D(two, tans, 2, 1e-3, nullptr);
    ASSERT_TRUE(seg);
    ASSERT_EQ(seg->N(), 3);
    // Without parameters the range is the chord length, here 5 for the offset (3, 4).
    const double knots[8] = {0, 0, 0, 0, 5, 5, 5, 5};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(seg->Knots().knots[k], knots[k]);
    // Two points alone do not fix the tangent lengths, so the inner control points sit at 0.3 of
    // the chord from each end: (0.9, 1.2) and (2.1, 2.8).
    EXPECT_NEAR(seg->Ctlpt(1)[0], 0.3 * 3, 1e-15);
    EXPECT_NEAR(seg->Ctlpt(2)[1], 4 - 0.3 * 4, 1e-15);
    // Closer than the tolerance: nothing to fit.
    const double close[6] = {0, 0, 0, 1e-4, 0, 0};
    EXPECT_FALSE(KxFitCubicBspl3D(close, tans, 2, 1e-3, nullptr));
    // A single point gives no curve either.
    EXPECT_FALSE(KxFitCubicBspl3D(two, tans, 1, 1e-3, nullptr));
    // Collinear points with tangents along the line: one segment.
    const double line[9] = {0, 0, 0, 1.5, 2, 0, 3, 4, 0};
    KxrPTR<KxgeomBSPLcrv> one = KxFitCubicBspl3D(line, tans, 3, 1e-3, nullptr);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->N(), 3);
}

TEST(KxcrvFIT, PolylineCornersAndCompaction)
{
    // Repeated points are dropped; the last input point is kept.
    std::vector<double> pts = {0, 0, 1, 0, 1, 0, 2, 0, 2, 1, 2, 1};
    std::vector<int> corners;
    int map[6];
    // Shared by all calls below: room for six points in 2D is also enough for three points in 3D.
    double lengths[6], dirs[12];
    // The angle 0.5236 is 30 degrees, so the right angle counts as a corner while the turn of 20
    // degrees further down stays below it.
    const int kept = KxPolylineSegsAndCorners(pts.data(), 6, 2, 0.5235987755982988, 0.5, 0.01, corners, map,
                                              lengths, dirs);
    ASSERT_EQ(kept, 4);
    // map leads from a kept point to its input index. Input points 1 and 2 coincide and the first
    // is kept; 4 and 5 coincide and the last is kept, giving 0, 1, 3, 5.
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 1);
    EXPECT_EQ(map[2], 3);
    EXPECT_EQ(map[3], 5);
    ASSERT_EQ(corners.size(), 1u); // the right angle at (2, 0)
    // Corners are indexes into the kept points: 2 stands for input point 3.
    EXPECT_EQ(corners[0], 2);
    // A 20 degree turn between equal short segments is no corner.
    const double a = 20.0 * KxPI / 180.0;
    std::vector<double> gentle = {0, 0, 0, 0.1, 0, 0, 0.1 + 0.1 * std::cos(a), 0.1 * std::sin(a), 0};
    // Emptied before each call so that the count below reflects that call alone.
    corners.clear();
    KxPolylineSegsAndCorners(gentle.data(), 3, 3, 0.5235987755982988, 1.0, 0.01, corners, map, lengths, dirs);
    EXPECT_TRUE(corners.empty());
    // ... unless a segment is longer than the long-segment length.
    corners.clear();
    gentle = {0, 0, 0, 0.1, 0, 0, 0.1 + 0.1 * std::cos(a), 0.1 * std::sin(a), 0};
    // The segments are 0.1 long: below the 1.0 of the previous call, but above the 0.05 given
    // here, so the same turn now counts.
    KxPolylineSegsAndCorners(gentle.data(), 3, 3, 0.5235987755982988, 0.05, 0.01, corners, map, lengths,
                             dirs);
    EXPECT_EQ(corners.size(), 1u);
    // Fewer than three segments between the indexes add nothing.
    corners.clear();
    // Reuses the lengths and directions left by the call above, which must therefore come first.
    // Indexes 0 to 2 enclose two segments.
    KxPolylineLongSegCorners(lengths, dirs, 0, 2, 0.01, corners, 3);
    EXPECT_TRUE(corners.empty());
}

} // namespace

// Segments with one to four interior points are fitted by narrowing the
// admissible tangent lengths point by point (no final check); a segment whose
// points admit no common lengths is split by the search.
TEST(KxcrvFIT, FewInteriorPointsFitByLengthIntervals)
{
    const struct {
        const char* name;
        Samples samples;
        double tol;
        // Where splitting is allowed the worst case is a segment per neighbouring pair: six points
        // allow at most five.
        int segments; // expected count (0: at most one per pair of points)
    } cases[] = {
        {"Bezier, one interior point", OneBezier(3), 1e-6, 1},
        {"circular arc, one interior point", Circle(10.0, 3, 0.5), 1e-3, 1},
        {"twisted cubic, one interior point", TwistedCubic(3), 1e-3, 0},
        {"Bezier, four interior points", OneBezier(6), 1e-6, 0},
        {"circular arc, three interior points", Circle(10.0, 5, 0.5), 1e-3, 0},
        {"twisted cubic, three interior points", TwistedCubic(5), 1e-3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Samples& s = c.samples;
        KxrPTR<KxgeomBSPLcrv> fit = KxFitCubicBspl3D(s.pts.data(), s.tans.data(), s.Count(), c.tol, nullptr);
        ASSERT_TRUE(fit);
        if (c.segments > 0) {
            EXPECT_EQ(fit->N() / 3, c.segments);
        } else {
            EXPECT_LE(fit->N() / 3, s.Count() - 1);
        }
        // Twice the tolerance is accepted because segments fitted this way are not measured again
        // afterwards.
        for (int i = 0; i < s.Count(); ++i)
            EXPECT_LE(DistToCrv(*fit, s.pts.data() + 3 * i), 2.0 * c.tol) << i;
    }
}
