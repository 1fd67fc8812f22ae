// Intersection curves through their charts: preparation, evaluation at a parameter, the fit that
// stands in where the trace fails, and the placeholder of an edge whose curve cannot be made.
#include <gtest/gtest.h>

#include "foundation/Kxattri.h"
#include "foundation/KxmsgHELD.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/KxdbMODEL.h"
#include "translators/xt/KxxtCURVE.h"
#include "translators/xt/KxxtENTITY.h"
#include "translators/xt/KxxtINTchart.h"
#include "translators/xt/KxxtMODEL.h"
#include "translators/xt/KxxtSURFACE.h"
#include "translators/xt/tests/KxxtIMPORTfixture.h"
#include "translators/xt/tests/KxxtGEOMfixture.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace
{

constexpr double kPi = std::numbers::pi;

// A unit cylinder about z cut by the plane through the origin tilted by 30 degrees about x: an
// ellipse. at(t) is its point above angle t.
struct TILTED {
    KxxtCYLINDER cylinder;
    KxxtPLANE plane;
    TILTED()
    {
        cylinder.pvec = {0, 0, 0};
        cylinder.axis = {0, 0, 1};
        cylinder.xAxis = {1, 0, 0};
        cylinder.radius = 1.0;
        plane.pvec = {0, 0, 0};
        plane.normal = {0, -0.5, std::sqrt(3.0) / 2};
        plane.xAxis = {1, 0, 0};
    }
    void At(double t, double* p) const
    {
        p[0] = std::cos(t);
        p[1] = std::sin(t);
        p[2] = -(plane.normal[0] * p[0] + plane.normal[1] * p[1]) / plane.normal[2];
    }
    double OffCylinder(const double* p) const { return std::fabs(std::hypot(p[0], p[1]) - 1.0); }
    double OffPlane(const double* p) const { return std::fabs(KxDotProduct(p, plane.normal.data(), 3)); }
    // A chart of count points from angle a to angle b.
    void Chart(KxxtCHART& chart, double a, double b, int count) const
    {
        for (int i = 0; i < count; ++i) {
            double p[3];
            At(a + (b - a) * i / (count - 1), p);
            chart.points.insert(chart.points.end(), p, p + 3);
        }
    }
};

} // namespace

// Parameters grow with the chords; where a tangent leans the other way from a chord the scale is
// carried over and the chart refused.
TEST(KxxtINTchart, ChartParametersFollowTheChords)
{
    struct CASE {
        const char* name;
        std::vector<double> pts, tans;
        bool ok;
        std::vector<double> params;
    };
    const CASE cases[] = {
        {"straight", {0, 0, 0, 1, 0, 0, 3, 0, 0}, {1, 0, 0, 1, 0, 0, 1, 0, 0}, true, {2, 3, 5}},
        {"tangent square to the next chord",
         {0, 0, 0, 1, 0, 0, 2, 1, 0},
         {1, 0, 0, 1, -1, 0, 0, 1, 0},
         false,
         {2, 3, 3 + std::sqrt(2.0)}},
        {"tangent turned by half the bend",
         {0, 0, 0, 1, 0, 0, 2, 1, 0},
         {1, 0, 0, 1, 1, 0, 0, 1, 0},
         true,
         {2, 3, 4}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> params(3), scales(2);
        EXPECT_EQ(KxXtChartParams(c.pts.data(), c.tans.data(), 3, 2.0, 1.0, params.data(), scales.data()),
                  c.ok);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(params[i], c.params[i], 1e-12);
    }
}

// A chart of seven points round three quarters of the ellipse: the table is densified with points
// on both surfaces; the curve is evaluable at a parameter, gives a chart point within 1e-5 of its
// parameter, its first point before the first parameter, and points on both surfaces between; the
// fit through the table follows the ellipse.
TEST(KxxtINTchart, ChartedCurveIsEvaluatedAtAParameterOnBothSurfaces)
{
    TILTED g;
    KxxtCHART chart;
    g.Chart(chart, 0.0, 1.5 * kPi, 7);
    KxxtINTSECT ic;
    ic.surface[0].node = &g.cylinder;
    ic.surface[1].node = &g.plane;
    ic.chart.node = &chart;
    ASSERT_TRUE(KxXtCurveEvaluableP(ic));
    double out[6];
    ASSERT_TRUE(KxXtCurveEvalPtTan(ic, -1.0, out));
    EXPECT_EQ(out[0], chart.points[0]);
    EXPECT_EQ(out[2], chart.points[2]);
    const KxxtINTtable& tb = ic.table;
    ASSERT_EQ(tb.params.size(), 7u);
    EXPECT_GT(tb.refPoints.size(), 3 * 7u);
    for (size_t i = 0; i < tb.refPoints.size() / 3; ++i) {
        EXPECT_LT(g.OffCylinder(&tb.refPoints[3 * i]), 1e-5);
        EXPECT_LT(g.OffPlane(&tb.refPoints[3 * i]), 1e-5);
    }
    ASSERT_TRUE(KxXtCurveEvalPtTan(ic, tb.params[3] + 5e-6, out));
    EXPECT_EQ(out[0], chart.points[9]);
    double worst = 0.0;
    for (int i = 1; i < 60; ++i) {
        const double t = tb.params.front() + (tb.params.back() - tb.params.front()) * i / 60.0;
        ASSERT_TRUE(KxXtCurveEvalPtTan(ic, t, out)) << t;
        worst = std::max({worst, g.OffCylinder(out), g.OffPlane(out)});
        EXPECT_NEAR(KxVecLength(out + 3, 3), 1.0, 1e-9);
    }
    EXPECT_LT(worst, 1e-5);
    // Parameters run along the chart: half way the point is above the middle angle.
    ASSERT_TRUE(KxXtCurveEvalPtTan(ic, 0.5 * (tb.params.front() + tb.params.back()), out));
    EXPECT_LT(std::fabs(std::remainder(std::atan2(out[1], out[0]) - 0.75 * kPi, 2 * kPi)), 0.05);
    // Sense "-": the same point, the tangent the other way.
    double back[6];
    ic.sense = 1;
    ASSERT_TRUE(KxXtCurveEvalPtTan(ic, 0.5 * (tb.params.front() + tb.params.back()), back));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i], out[i]);
        EXPECT_EQ(back[3 + i], -out[3 + i]);
    }
    ic.sense = 0;
    const KxrPTR<KxgeomBSPLcrv> fit = KxXtIntChartCrv(ic, nullptr, nullptr, false);
    ASSERT_TRUE(fit);
    double worstFit = 0.0;
    for (int i = 0; i <= 400; ++i) {
        double p[3];
        ASSERT_EQ(fit->EvalDerivs(fit->RangeStart() + (fit->RangeEnd() - fit->RangeStart()) * i / 400, 0, p,
                                  false, false),
                  0);
        worstFit = std::max({worstFit, g.OffCylinder(p), g.OffPlane(p)});
    }
    // Within the chart's default accuracy (a chordal error of 1e-4 fits within 1e-5) and the gap
    // the refinement leaves.
    EXPECT_LT(worstFit, 2e-4);
}

// Without surfaces to refine on, the chart is evaluated on the arcs its tangents suggest, within
// the chords' own reach: a chart round a circle whose parameters are its chords gives points no
// farther from the circle than a chord's height, and in its plane.
TEST(KxxtINTchart, ChartWithoutSurfacesIsEvaluatedOnItsArcs)
{
    KxxtCHART chart;
    for (int i = 0; i <= 8; ++i) {
        const double t = 2 * kPi * i / 8;
        chart.points.insert(chart.points.end(), {2 * std::cos(t), 2 * std::sin(t), 1.0});
    }
    KxxtINTSECT ic;
    ic.chart.node = &chart;
    KxxtLIMIT ring;
    ring.type = 'H';
    ring.hvec[0] = {2, 0, 1};
    ring.hvecCount = 1;
    ic.start.node = ic.end.node = &ring;
    ASSERT_TRUE(KxXtIntEvaluableP(ic));
    ASSERT_TRUE(KxXtIntPrepareChart(ic, true, false));
    const std::vector<double> params = ic.table.params;
    double worst = 0.0, worstZ = 0.0;
    for (int i = 0; i <= 80; ++i) {
        double out[6];
        ASSERT_TRUE(KxXtIntEvalPtTan(ic, params.front() + (params.back() - params.front()) * i / 80, out));
        worst = std::max(worst, std::fabs(std::hypot(out[0], out[1]) - 2.0));
        worstZ = std::max(worstZ, std::fabs(out[2] - 1.0));
    }
    EXPECT_LT(worst, 2.0 * (1.0 - std::cos(kPi / 8)) + 1e-9);
    EXPECT_LT(worstZ, 1e-12);
}

// A terminator at the start puts its own point first and turns the start tangent towards its
// second point; a chord shorter than 2e-4 (inside a conversion) gets no points, a long one at most
// ten.
TEST(KxxtINTchart, TerminatorsAndChordLengthsShapeTheTable)
{
    TILTED g;
    KxxtCHART chart;
    g.Chart(chart, 0.0, 0.5 * kPi, 3);
    KxxtLIMIT term;
    term.type = 'T';
    g.At(-1e-3, term.hvec[0].data());
    g.At(0.1, term.hvec[1].data());
    term.hvecCount = 2;
    KxxtINTSECT ic;
    ic.surface[0].node = &g.cylinder;
    ic.surface[1].node = &g.plane;
    ic.chart.node = &chart;
    ic.start.node = &term;
    ASSERT_TRUE(KxXtIntPrepareChart(ic, false, true));
    EXPECT_EQ(ic.table.points[0], term.hvec[0][0]);
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = term.hvec[1][static_cast<size_t>(i)] - term.hvec[0][static_cast<size_t>(i)];
    KxNormalize(d, d, 3);
    EXPECT_NEAR(KxDotProduct(d, ic.table.tangents.data(), 3), 1.0, 1e-12);
    // Two chords of a quarter each: at most ten points inserted in each.
    EXPECT_LE(ic.table.refPoints.size() / 3, 3u + 2 * 10u);
    EXPECT_GT(ic.table.refPoints.size() / 3, 3u);

    KxxtCHART shortChart;
    g.Chart(shortChart, 0.0, 1.5e-4, 2);
    KxxtINTSECT shortIc;
    shortIc.surface[0].node = &g.cylinder;
    shortIc.surface[1].node = &g.plane;
    shortIc.chart.node = &shortChart;
    ASSERT_TRUE(KxXtIntPrepareChart(shortIc, false, true));
    EXPECT_TRUE(shortIc.table.refPoints.empty());
}

// Where the trace cannot be made (the surfaces do not convert) the fit through the chart stands
// in; where neither can be made, the edge keeps a straight placeholder marked "xtInsct" with a
// warning naming the node.
TEST(KxxtINTchart, FailedTraceFallsBackToTheChartThenToAPlaceholder)
{
    TILTED g;
    KxxtSWEPT noSection1, noSection2; // swept surfaces without a section: nothing converts
    KxxtCHART chart;
    g.Chart(chart, 0.0, 0.5 * kPi, 5);
    KxxtINTSECT charted;
    charted.surface[0].node = &noSection1;
    charted.surface[1].node = &noSection2;
    charted.chart.node = &chart;
    double a[3], b[3];
    g.At(0.0, a);
    g.At(0.5 * kPi, b);
    ASSERT_TRUE(KxXtCurveConvertibleP(charted));
    KxrPTR<KxgeomBSPLcrv> crv = KxXtEdgeCurveToDb(charted, a, b, false);
    ASSERT_TRUE(crv);
    EXPECT_TRUE(KxAttriFind(crv->attributes, "xtInsct").AbsentP());
    double mid[3];
    crv->EvalDerivs(0.5 * (crv->RangeStart() + crv->RangeEnd()), 0, mid, false, false);
    EXPECT_LT(std::fabs(std::hypot(mid[0], mid[1]) - 1.0), 1e-2);

    // A cylinder and a plane beside it never meet: no trace, no chart.
    KxxtPLANE beside;
    beside.pvec = {5, 0, 0};
    beside.normal = {1, 0, 0};
    beside.xAxis = {0, 1, 0};
    KxxtINTSECT apart;
    apart.surface[0].node = &g.cylinder;
    apart.surface[1].node = &beside;
    apart.SetIndex(77);
    ASSERT_TRUE(KxXtCurveConvertibleP(apart));
    KxmsgHELD held;
    KxrPTR<KxgeomBSPLcrv> placeholder;
    {
        KxmsgREDIRECT to(&held.Stream());
        placeholder = KxXtEdgeCurveToDb(apart, a, b, false);
    }
    ASSERT_TRUE(placeholder);
    const KxattriVALUE mark = KxAttriFind(placeholder->attributes, "xtInsct");
    ASSERT_FALSE(mark.AbsentP());
    EXPECT_EQ(mark.i, 77);
    double s[3], e[3];
    placeholder->StartPt(s);
    placeholder->EndPt(e);
    EXPECT_LT(std::sqrt(KxSqrDistance(s, a, 3)), 1e-12);
    EXPECT_LT(std::sqrt(KxSqrDistance(e, b, 3)), 1e-12);
    EXPECT_NE(held.Text().find("XT node 77"), std::string::npos) << held.Text();
}

// Read from a file: the circle edges of a cylinder on intersection curves with charts of nine
// points are evaluable at a parameter, on the side and on their cap.
TEST(KxxtINTchart, FileIntersectionCurvesAreEvaluable)
{
    KxxtMODEL xt;
    const KxxtREADrun run = KxXtReadText(xt, KxXtIntersectionCylinderText(0.02, 0.05));
    ASSERT_TRUE(run.ok) << run.messages;
    int seen = 0;
    for (const KxxtINTSECT* node : KxXtIntersectionNodes(xt)) {
        const KxxtINTSECT& ic = *node;
        ASSERT_TRUE(KxXtCurveEvaluableP(ic));
        ++seen;
        double out[6];
        ASSERT_TRUE(KxXtCurveEvalPtTan(ic, 0.3 * 0.02, out));
        EXPECT_NEAR(std::hypot(out[0], out[1]), 0.02, 1e-7);
        EXPECT_TRUE(std::fabs(out[2]) < 1e-9 || std::fabs(out[2] - 0.05) < 1e-9) << out[2];
    }
    EXPECT_EQ(seen, 2);
}

// A node without a chart is traced between its limits for evaluation: one limit at both ends
// gives the whole ring where a plane cuts a cylinder, its points on both surfaces.
TEST(KxxtINTchart, ChartlessCurveIsTracedForEvaluation)
{
    KxxtCYLINDER cylinder;
    cylinder.pvec = {0, 0, 0};
    cylinder.axis = {0, 0, 1};
    cylinder.xAxis = {1, 0, 0};
    cylinder.radius = 2.0;
    KxxtPLANE plane;
    plane.pvec = {0, 0, 1};
    plane.normal = {0, 0, 1};
    plane.xAxis = {1, 0, 0};
    KxxtLIMIT ring;
    ring.type = 'H';
    ring.hvec[0] = {2, 0, 1};
    ring.hvecCount = 1;
    KxxtINTSECT ic;
    ic.surface[0].node = &cylinder;
    ic.surface[1].node = &plane;
    ic.start.node = ic.end.node = &ring;
    ASSERT_TRUE(KxXtCurveEvaluableP(ic));
    ASSERT_TRUE(KxXtIntPrepareChart(ic, true, false));
    const std::vector<double> params = ic.table.params;
    ASSERT_GT(params.size(), 4u);
    // Round the whole ring: the chords add up to nearly its length.
    EXPECT_NEAR(params.back() - params.front(), 4 * kPi, 0.05);
    double worst = 0.0;
    for (int i = 0; i <= 50; ++i) {
        double out[6];
        ASSERT_TRUE(KxXtCurveEvalPtTan(ic, params.front() + (params.back() - params.front()) * i / 50, out));
        worst = std::max({worst, std::fabs(std::hypot(out[0], out[1]) - 2.0), std::fabs(out[2] - 1.0)});
    }
    EXPECT_LT(worst, 1e-5);
}
