/*
 * Checks clipping of 2D curves against an axis-parallel line: a curve that goes past the line
 * comes back as a new curve held on the inner side, and one that stays inside gives a null result.
 * Quad builds each input from three control points, and the table gives the line, the side to keep
 * and the expected ends. Parts beyond the line are not just cut away: they can also be laid onto
 * it, so a bump keeps its two ends.
 */
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{

// A 2D quadratic through the given control points (evenly spaced knots on [0, 1]).
KxrPTR<KxgeomBSPLcrv> Quad(const std::array<double, 2>& a, const std::array<double, 2>& m,
                           const std::array<double, 2>& b)
{
    KxrPTR<KxgeomBSPLcrv> c = KxBsplLineSeg(a.data(), b.data(), 2, 2);
    const double mid[3] = {m[0], m[1], 0.0};
    // Index 1 is the middle control point; the two ends stay as the line segment set them.
    c->SetCtlpt(1, mid);
    return c;
}

TEST(KxcrvCLIP, CurvesAreKeptOnTheInnerSideOfTheLine)
{
    const double tol[2] = {1e-9, 1e-9};
    const struct {
        const char* what;
        std::array<std::array<double, 2>, 3> ctl;
        double value;
        // True keeps coordinates up to value, false keeps those from value upwards; coord selects
        // x (0) or y (1).
        bool maxSide;
        int coord;
        bool clipped;
        std::array<double, 2> start, end; // of the result
        double extreme; // the largest (maxSide) or smallest coordinate of its control points
    } cases[] = {
        {"end past the line", {{{0, 0}, {0.6, 0}, {1.2, 0}}}, 1.0, true, 0, true, {0, 0}, {1, 0}, 1.0},
        {"start before the line",
         {{{-0.1, 0}, {0.2, 0}, {0.5, 0}}},
         0.0,
         false,
         0,
         true,
         {0, 0},
         {0.5, 0},
         0.0},
        {"inside", {{{0, 0}, {0.45, 0}, {0.9, 0}}}, 1.0, true, 0, false, {0, 0}, {0.9, 0}, 0.9},
        {"bump through the line", {{{0, 0}, {0.5, 2}, {1, 0}}}, 0.8, true, 1, true, {0, 0}, {1, 0}, 0.8},
        {"wholly beyond", {{{1.1, 0}, {1.1, 0.5}, {1.1, 1}}}, 1.0, true, 0, true, {1, 0}, {1, 1}, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxrPTR<KxgeomBSPLcrv> crv = Quad(c.ctl[0], c.ctl[1], c.ctl[2]);
        // The first case has x = 1.2t and meets the line x = 1 at t = 0.833. The curve wholly
        // beyond, at x = 1.1, is moved onto x = 1 while its y still runs from 0 to 1.
        KxrPTR<KxgeomBSPLcrv> out = crv->ClipAtParam(c.value, c.maxSide, c.coord, tol);
        ASSERT_EQ(bool(out), c.clipped);
        if (!out)
            continue;
        EXPECT_NE(out.get(), crv.get());
        double s[3], e[3];
        out->StartPt(s);
        out->EndPt(e);
        EXPECT_NEAR(s[0], c.start[0], 1e-9);
        EXPECT_NEAR(s[1], c.start[1], 1e-9);
        EXPECT_NEAR(e[0], c.end[0], 1e-9);
        EXPECT_NEAR(e[1], c.end[1], 1e-9);
        // Starts at the opposite extreme so that the first control point replaces it.
        double extreme = c.maxSide ? -1e300 : 1e300;
        // N() is the last index, so the loop includes it. A B-spline lies within the hull of its
        // control points, so bounding these bounds the whole curve.
        for (int i = 0; i <= out->N(); ++i) {
            double p[3];
            out->GetCtlpt(i, p);
            extreme = c.maxSide ? std::max(extreme, p[c.coord]) : std::min(extreme, p[c.coord]);
        }
        // The bump has y = 4t(1 - t), which peaks at 1 and passes 0.8 at t = 0.276 and 0.724;
        // between them the result must lie at 0.8.
        EXPECT_NEAR(extreme, c.extreme, 1e-9);
    }
}

} // namespace
