// Splitting at parameters and corners; polylines made smooth.
#include "KxbsplTestUtil.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using kxtest::CrvGap;
using kxtest::Dist3;
using kxtest::MakeCrv;

// The single knots at 1 and 2 in the range [0, 3] let the test split on a knot, just beside one
// and inside a span.
KxgeomBSPLcrv* Cubic()
{
    return MakeCrv(3, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 3, 1, 5, 1, 0, 6, 0, 2});
}

TEST(KxcrvSPLIT, SplitHalvesAreClampedAndMeetOnTheCurve)
{
    KxrPTR<KxgeomBSPLcrv> c(Cubic());
    const double xs[] = {1.0, 1.7, 2.0 + 1e-10, 0.3};
    for (double x : xs) {
        SCOPED_TRACE(x);
        KxrPTR<KxgeomBSPLcrv> l, r;
        c->SplitAt(x, l, r);
        ASSERT_TRUE(l && r);
        ASSERT_TRUE(l->ValidP());
        ASSERT_TRUE(r->ValidP());
        // The ends are compared exactly, so each half must carry x itself. For 2.0 + 1e-10 an end
        // snapped to the knot 2.0 would fail here.
        EXPECT_EQ(l->RangeEnd(), x);
        EXPECT_EQ(r->RangeStart(), x);
        double a[3], b[3], on[3];
        l->EndPt(a);
        r->StartPt(b);
        c->EvalDerivs(x, 0, on, false, false);
        EXPECT_LT(Dist3(a, on), 1e-9);
        EXPECT_LT(Dist3(b, on), 1e-9);
        EXPECT_LT(CrvGap(*l, *c), 1e-9);
        EXPECT_LT(CrvGap(*r, *c), 1e-9);
    }
    KxrPTR<KxgeomBSPLcrv> l, r;
    // A parameter 1e-10 from the start leaves no left half: that handle is empty and the right one
    // has as many control points as the whole curve.
    c->SplitAt(1e-10, l, r);
    EXPECT_FALSE(l);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->N(), c->N());
    // At the range end the roles swap. r still holds the curve from the call above, so SplitAt
    // must empty the handle it does not fill.
    c->SplitAt(3.0, l, r);
    EXPECT_TRUE(l);
    EXPECT_FALSE(r);
}

// A degree-1 curve through the points (x, y) with knots at the chord lengths.
KxrPTR<KxgeomBSPLcrv> Polyline2(const std::vector<double>& xy)
{
    return KxBsplPolyline(xy.data(), int(xy.size() / 2), 2, 0);
}

// Three points as x, y pairs: lenA along x, then lenB after a turn of the given degrees. Bend(90,
// 1, 0.001) is (0, 0), (1, 0), (1, 0.001).
std::vector<double> Bend(double degrees, double lenA, double lenB)
{
    const double a = degrees * KxPI / 180.0;
    return {0, 0, lenA, 0, lenA + lenB * std::cos(a), lenB * std::sin(a)};
}

TEST(KxcrvSPLIT, CornersFollowTheThresholdsAndSpacing)
{
    // A turn of 4 degrees is smooth and one of 6 is a corner. The right angle with a last leg of
    // only 0.001 is no corner either, so the distance to the curve's end counts as well as the
    // angle.
    struct Case {
        const char* name;
        std::vector<double> xy;
        int corners;
    } cases[] = {
        {"4 degrees", Bend(4, 1, 1), 0},
        {"6 degrees", Bend(6, 1, 1), 1},
        {"right angle near the end", Bend(90, 1, 0.001), 0},
        {"two bends close together", {0, 0, 1, 0, 1.002, 0.002 * 0, 1.002, 1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxrPTR<KxgeomBSPLcrv> crv = Polyline2(c.xy);
        ASSERT_TRUE(crv);
        const std::vector<double> corners = crv->CornerParams(nullptr, nullptr);
        EXPECT_EQ(int(corners.size()), c.corners);
        std::vector<KxrPTR<KxgeomBSPLcrv>> pieces;
        crv->SplitAtCorners(pieces, nullptr, nullptr);
        EXPECT_EQ(int(pieces.size()), c.corners + 1);
    }
}

TEST(KxcrvSPLIT, PolylinesBecomeSmoothPieces)
{
    Kxtolerances& tol = KxGetTolerances();
    KxtolSIZEscope size(tol, 10.0);
    const double tol2[2] = {1e-3, 1e-3};
    // Two points: one straight segment.
    {
        const double pts[6] = {0, 0, 0, 3, 4, 0};
        KxrPTR<KxgeomBSPLcrv> two = KxBsplPolyline(pts, 2, 3, 0);
        std::vector<KxrPTR<KxgeomBSPLcrv>> out;
        EXPECT_EQ(two->PolylineToSmoothCrvs(true, out, tol2, 0.0, tol), 0);
        ASSERT_EQ(out.size(), 1u);
    }
    // An L: two straight segments on the parameters of the vertices.
    {
        const double pts[9] = {0, 0, 0, 4, 0, 0, 4, 3, 0};
        KxrPTR<KxgeomBSPLcrv> ell = KxBsplPolyline(pts, 3, 3, 0);
        std::vector<KxrPTR<KxgeomBSPLcrv>> out;
        ell->PolylineToSmoothCrvs(true, out, tol2, 0.0, tol);
        ASSERT_EQ(out.size(), 2u);
        // Three points at degree 1 have the knots a, a, b, c, c, so index 2 is the parameter of
        // the corner vertex, and both pieces must end there exactly.
        EXPECT_EQ(out[0]->RangeEnd(), ell->Knots().knots[2]);
        EXPECT_EQ(out[1]->RangeStart(), ell->Knots().knots[2]);
    }
    // A polyline on a circle: smooth cubic pieces through its vertices.
    {
        std::vector<double> pts;
        // The points are 0.05 rad apart, so the polyline turns by about 2.9 degrees at each
        // vertex, less than the 4 degrees that the corner test above takes as smooth.
        for (int i = 0; i <= 40; ++i)
            pts.insert(pts.end(), {5 * std::cos(i * 0.05), 5 * std::sin(i * 0.05), 0.0});
        KxrPTR<KxgeomBSPLcrv> arc = KxBsplPolyline(pts.data(), 41, 3, 0);
        std::vector<KxrPTR<KxgeomBSPLcrv>> out;
        EXPECT_EQ(arc->PolylineToSmoothCrvs(true, out, tol2, 0.0, tol), 0);
        ASSERT_FALSE(out.empty());
        for (auto& piece : out) {
            // The radius check below cannot replace this one. The middle of a chord lies 5 * (1 -
            // cos 0.025), about 1.6e-3, inside the circle, so an unsmoothed polyline would pass
            // the 2e-3 bound as well.
            EXPECT_EQ(piece->Degree(), 3);
            for (int i = 0; i <= 50; ++i) {
                double p[3];
                piece->EvalDerivs(piece->RangeStart() + (piece->RangeEnd() - piece->RangeStart()) * i / 50.0,
                                  0, p, false, false);
                EXPECT_NEAR(std::hypot(p[0], p[1]), 5.0, 2e-3);
            }
        }
        EXPECT_EQ(out.front()->RangeStart(), arc->RangeStart());
        EXPECT_EQ(out.back()->RangeEnd(), arc->RangeEnd());
    }
    // A 2D polyline on a circle: quadratic pieces of the 2D fit, none standing in as a polyline.
    {
        std::vector<double> xy;
        for (int i = 0; i <= 20; ++i)
            xy.insert(xy.end(), {std::cos(i * 0.05), std::sin(i * 0.05)});
        KxrPTR<KxgeomBSPLcrv> arc = Polyline2(xy);
        std::vector<KxrPTR<KxgeomBSPLcrv>> out;
        // The knots follow the chord lengths, and 20 chords of 2 * sin(0.025) add up to about 1.0,
        // the range set here for this block.
        KxtolPARAMscope range(tol, 1.0);
        EXPECT_EQ(arc->PolylineToSmoothCrvs(false, out, tol2, 0.0, tol), 0);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.front()->RangeStart(), arc->RangeStart());
        EXPECT_EQ(out.back()->RangeEnd(), arc->RangeEnd());
        for (auto& piece : out) {
            EXPECT_EQ(piece->Degree(), 2);
            for (int i = 0; i <= 50; ++i) {
                double p[2];
                piece->EvalDerivs(piece->RangeStart() + (piece->RangeEnd() - piece->RangeStart()) * i / 50.0,
                                  0, p, false, false);
                EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 2e-3);
            }
        }
    }
}

} // namespace
