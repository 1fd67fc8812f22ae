/*
 * Checks that raising the degree of a B-spline curve or surface changes its description but not
 * its shape: the raised copy is compared with the source at equal parameters. Small cases also
 * compare knots and control points with values worked by hand. The table test takes each row
 * through CaseCurve, which builds knots and weighted points, then raises that curve and checks
 * degree, validity, layout, range, point count and gap. Surfaces are raised in one direction at a
 * time, and the last test raises the result of the first raise again in the other direction.
 */
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBEZcrv.h"
#include "geometry/tests/KxbsplTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kxtest::CrvGap;
using kxtest::Dist3;
using kxtest::MakeCrv;
using kxtest::MakeSrf;

TEST(KxbsplELEVATE, AStraightSegmentRaisedToACubic)
{
    // The segment runs from (0,0,0) to (3,6,9) over [2, 5]. As a cubic its inner control points
    // lie at the thirds, so point i is (i, 2i, 3i).
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(1, {2, 2, 5, 5}, {0, 0, 0, 3, 6, 9}));
    // The form is set by hand so that the check below can tell whether the raised copy carries it
    // over.
    c->form = KxgeomBSPLcrv::FORM_SEGMENT;
    KxrPTR<KxgeomBSPLcrv> e(c->ElevateDegree(3));
    ASSERT_EQ(e->Degree(), 3);
    ASSERT_EQ(e->N(), 3);
    EXPECT_EQ(e->form, KxgeomBSPLcrv::FORM_SEGMENT);
    const double knots[8] = {2, 2, 2, 2, 5, 5, 5, 5};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(e->Knots().knots[i], knots[i]);
    for (int i = 0; i <= 3; ++i) {
        EXPECT_NEAR(e->Ctlpt(i)[0], i, 1e-13);
        EXPECT_NEAR(e->Ctlpt(i)[2], 3.0 * i, 1e-13);
    }
}

TEST(KxbsplELEVATE, AQuadraticWithAnInteriorKnot)
{
    // Raising by one adds one to the multiplicity of each distinct knot, which keeps the curve C1
    // at the knot 1. Two spans add two points: 4 become 6, with 6 + 3 + 1 = 10 knots.
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(2, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 2, 0, 3, -1, 1, 4, 0, 0}));
    KxrPTR<KxgeomBSPLcrv> e(c->ElevateDegree(3));
    const std::vector<double> expect = {0, 0, 0, 0, 1, 1, 2, 2, 2, 2};
    ASSERT_EQ(e->N() + 1, 6);
    for (size_t i = 0; i < expect.size(); ++i)
        EXPECT_EQ(e->Knots().knots[i], expect[i]);
    EXPECT_LT(CrvGap(*c, *e), 1e-13);
    // Asking for the degree the curve already has must add no points.
    KxrPTR<KxgeomBSPLcrv> same(c->ElevateDegree(2));
    EXPECT_EQ(same->N(), c->N());
}

TEST(KxbsplELEVATE, BezierPiecesAndRationalCurvesKeepTheirShape)
{
    // One rational span of degree 2 becomes one span of degree 5, so the last point index equals
    // the new degree.
    KxrPTR<KxgeomBSPLcrv> arc(kxtest::QuarterCircle());
    KxrPTR<KxgeomBSPLcrv> e(arc->ElevateDegree(5));
    EXPECT_EQ(e->N(), 5);
    EXPECT_LT(CrvGap(*arc, *e), 1e-13);
    // Each piece of a Bezier form raised by two keeps the piece.
    KxrPTR<KxgeomBSPLcrv> c(
        MakeCrv(3, {0, 0, 0, 0, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 1, -1, 5, -1, 2}));
    KxgeomBEZcrv bez(*c);
    for (int k = 0; k < bez.PieceCount(); ++k) {
        bez.SelectPiece(k);
        KxrPTR<KxgeomBSPLcrv> up(bez.ElevateDegree(5));
        EXPECT_EQ(up->N(), 5);
        EXPECT_LT(CrvGap(bez, *up), 1e-12);
    }
    // A uniform (unclamped) cubic is clamped first.
    std::vector<double> pts;
    // Six points and ten uniform knots give a cubic whose range is [3, 6]; its end knots are
    // simple, so it does not start or end at a control point.
    for (int i = 0; i < 6; ++i)
        pts.insert(pts.end(), {double(i), double(i % 2), 0.0});
    KxrPTR<KxgeomBSPLcrv> uni(MakeCrv(3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, pts));
    KxrPTR<KxgeomBSPLcrv> ue(uni->ElevateDegree(4));
    EXPECT_LT(CrvGap(*uni, *ue), 1e-12);
}

TEST(KxbsplELEVATE, SurfacesInEitherDirection)
{
    // The u index runs fastest: 4 points in u for each of the 3 rows in v, with the weight as the
    // fourth number.
    std::vector<double> net;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            net.insert(net.end(), {double(i), double(j), std::sin(i + 2.0 * j), 1.0 + 0.2 * i});
    // Rational nets hold weighted coordinates, so x, y and z are multiplied by their weight before
    // the surface is built.
    for (size_t k = 0; k < net.size(); k += 4)
        for (int c = 0; c < 3; ++c)
            net[k + size_t(c)] *= net[k + 3];
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(2, 1, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 1, 2, 2}, net, false));
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*s, 0.5));
    // The sphere does not describe this net. It is attached only to see that the raised copy still
    // has an analytic surface.
    off->SetAnalySrf(KxrPTR<KxanalySRF>(new Kxsphere()), true);
    for (int dir = 0; dir < 2; ++dir) {
        KxrPTR<KxgeomBSPLsrf> e(off->ElevateDegree(dir, 3));
        EXPECT_EQ(e->Knots(dir).degree, 3);
        EXPECT_EQ(e->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
        EXPECT_TRUE(e->analy);
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                const double u = i / 8.0, v = 2.0 * j / 8.0;
                double p[3], q[3];
                s->EvalDerivs(u, v, 0, p, nullptr, false);
                // The qualified call picks the base class evaluation, so the raised net is
                // compared with the net of s and not with points moved by the offset distance 0.5.
                e->KxgeomBSPLsrf::EvalDerivs(u, v, 0, q, nullptr, false);
                EXPECT_LT(Dist3(p, q), 1e-12);
            }
    }
}

namespace
{

// One curve of the elevation table.
struct KxelevCASE {
    const char* name;
    int degree;
    int points;     // control points
    int doubleKnot; // index of an interior knot given twice (0: none)
    bool rational;
    bool periodic; // uniform unclamped knots, the first points repeated at the end
    bool planar2D;
    int target;
};

// Builds the curve of one row. The knot vector has n + p + 2 entries, where n is the last point
// index, so 10 points of degree 3 take 14 knots.
KxrPTR<KxgeomBSPLcrv> CaseCurve(const KxelevCASE& c)
{
    const int p = c.degree, n = c.points - 1;
    const int stride = 4 - int(!c.rational) - int(c.planar2D);
    std::vector<double> knots(size_t(n + p + 2));
    if (c.periodic) {
        for (size_t i = 0; i < knots.size(); ++i)
            knots[i] = double(i);
    } else {
        const int interior = n - p;
        std::vector<double> inner;
        // The sine term makes the spans uneven. It moves a knot by at most 0.03, while the rows
        // here space them by at least 1/7, so the order stays increasing.
        for (int i = 1; i <= interior; ++i)
            inner.push_back(double(i) / (interior + 1) + 0.03 * std::sin(3.0 * i));
        // Copies the previous knot over this one: index 3 makes the fourth interior knot equal to
        // the third. The count stays the same, and an index past the interior knots is ignored.
        if (c.doubleKnot > 0 && c.doubleKnot < interior)
            inner[size_t(c.doubleKnot)] = inner[size_t(c.doubleKnot) - 1];
        size_t k = 0;
        for (int i = 0; i <= p; ++i)
            knots[k++] = 0.0;
        for (double v : inner)
            knots[k++] = v;
        for (int i = 0; i <= p; ++i)
            knots[k++] = 1.0;
    }
    std::vector<double> pts;
    for (int i = 0; i <= n; ++i) {
        // The last p points repeat the first p, which closes a uniform curve smoothly. With 10
        // points of degree 3, points 7, 8 and 9 repeat 0, 1 and 2.
        const int j = c.periodic && i > n - p ? i - (n - p + 1) : i;
        // The weight lies in [1, 1.4] and depends on j, not i, so repeated points repeat their
        // weights too.
        const double w = c.rational ? 1.0 + 0.4 * std::sin(1.7 * j) * std::sin(1.7 * j) : 1.0;
        const double P[3] = {3.0 * std::cos(0.6 * j), 2.0 * std::sin(0.6 * j) + 0.3 * (j % 3), 0.2 * j * j};
        for (int k = 0; k < (c.planar2D ? 2 : 3); ++k)
            pts.push_back(P[k] * w);
        if (c.rational)
            pts.push_back(w);
    }
    EXPECT_EQ(int(pts.size()), (n + 1) * stride);
    return KxrPTR<KxgeomBSPLcrv>(MakeCrv(p, knots, pts, !c.rational, c.planar2D));
}

} // namespace

// Raising to the basis limit keeps every point: cubic and degree-7 curves to 99,
// rational and 2D layouts, repeated knots and periodic (unclamped) curves.
TEST(KxbsplELEVATE, TableOfCurvesRaisedUpToTheBasisLimit)
{
    const KxelevCASE cases[] = {
        {"cubic, 10 points, to 99", 3, 10, 0, false, false, false, 99},
        {"degree 7, 12 points, to 99", 7, 12, 0, false, false, false, 99},
        {"line polygon, to 99", 1, 6, 0, false, false, false, 99},
        {"quadratic with a double knot, to 60", 2, 9, 3, false, false, false, 60},
        {"rational cubic, to 99", 3, 9, 0, true, false, false, 99},
        {"rational 2D quadratic, to 99", 2, 7, 2, true, false, true, 99},
        {"degree 5 with a double knot, by one", 5, 11, 2, false, false, false, 6},
        {"periodic cubic, to 99", 3, 10, 0, false, true, false, 99},
        {"periodic rational quadratic, to 30", 2, 8, 0, true, true, false, 30},
        {"one Bezier piece of degree 4, to 99", 4, 5, 0, false, false, false, 99},
    };
    for (const KxelevCASE& c : cases) {
        KxrPTR<KxgeomBSPLcrv> crv = CaseCurve(c);
        // The source is checked first, so that a badly built row is not taken for a failure of the
        // elevation.
        ASSERT_TRUE(crv->ValidP()) << c.name;
        KxrPTR<KxgeomBSPLcrv> up(crv->ElevateDegree(c.target));
        ASSERT_EQ(up->Degree(), c.target) << c.name;
        EXPECT_TRUE(up->ValidP()) << c.name;
        EXPECT_EQ(up->NonrationalP(), crv->NonrationalP()) << c.name;
        EXPECT_EQ(up->Planar2DP(), crv->Planar2DP()) << c.name;
        // Spans times the raise more points; the ends stay put.
        const int spans = int(KxBreakpointsOf(up->Knots()).size()) - 1;
        // The first row has 7 spans raised by 96, so N goes from 9 to 9 + 672 = 681. Periodic rows
        // are left out because clamping their ends changes the point count as well.
        if (!c.periodic)
            EXPECT_EQ(up->N(), crv->N() + spans * (c.target - c.degree)) << c.name;
        EXPECT_EQ(up->RangeStart(), crv->RangeStart()) << c.name;
        EXPECT_EQ(up->RangeEnd(), crv->RangeEnd()) << c.name;
        EXPECT_LT(CrvGap(*crv, *up, crv->RangeStart(), crv->RangeEnd(), 997), 1e-11) << c.name;
    }
}

// Every row of a rational surface raised to 99 in each direction in turn.
TEST(KxbsplELEVATE, SurfaceRowsRaisedUpToTheBasisLimit)
{
    std::vector<double> net;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i) {
            const double w = 1.0 + 0.3 * std::sin(i + 2.0 * j) * std::sin(i + 2.0 * j);
            net.insert(net.end(), {i * w, j * w, std::cos(i - j) * w, w});
        }
    KxrPTR<KxgeomBSPLsrf> s(
        MakeSrf(3, 2, {0, 0, 0, 0, 0.4, 1, 1, 1, 1}, {0, 0, 0, 0.7, 1, 1, 1}, net, false));
    // The second raise works on a net that already has degree 99 in u.
    KxrPTR<KxgeomBSPLsrf> e = s->ElevateDegree(0, 99)->ElevateDegree(1, 99);
    EXPECT_EQ(e->Knots(0).degree, 99);
    EXPECT_EQ(e->Knots(1).degree, 99);
    // Two spans in each direction: u goes from 4 to 4 + 2 * 96 = 196, and v from 3 to 3 + 2 * 97 =
    // 197.
    EXPECT_EQ(e->Knots(0).n, 4 + 2 * 96);
    EXPECT_EQ(e->Knots(1).n, 3 + 2 * 97);
    double worst = 0.0;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) {
            double p[3], q[3];
            s->EvalDerivs(i / 40.0, j / 40.0, 0, p, nullptr, false);
            e->EvalDerivs(i / 40.0, j / 40.0, 0, q, nullptr, false);
            worst = std::max(worst, Dist3(p, q));
        }
    EXPECT_LT(worst, 1e-11);
}
