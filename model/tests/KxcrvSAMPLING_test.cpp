#include "model/KxcrvSAMPLING.h"

#include <gtest/gtest.h>

#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/Kxattri.h"
#include "model/KxdbMODEL.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace
{

using kxtest::MakeCrv;
using kxtest::MakeSrf;

// Sets the model holder's fineness for the test and puts it back.
struct Fineness {
    float crv, srf;
    Fineness(float c, float s) : crv(KxGetModelHolder().curveQuality), srf(KxGetModelHolder().surfaceQuality)
    {
        Set(c, s);
    }
    ~Fineness() { Set(crv, srf); }
    static void Set(float c, float s)
    {
        KxGetModelHolder().curveQuality = c;
        KxGetModelHolder().surfaceQuality = s;
    }
};

// A straight degree-1 polyline of `spans` equal spans along x.
KxrPTR<KxgeomBSPLcrv> Line(int spans)
{
    std::vector<double> knots{0.0}, pts;
    for (int i = 0; i <= spans; ++i) {
        knots.push_back(i);
        pts.insert(pts.end(), {double(i), 0.0, 0.0});
    }
    knots.push_back(spans);
    return KxrPTR<KxgeomBSPLcrv>(MakeCrv(1, knots, pts));
}

// A full circle of radius r as four rational quadratic arcs.
KxrPTR<KxgeomBSPLcrv> Circle(double r, int arcs = 4)
{
    const double w = std::sqrt(0.5);
    const double p[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    std::vector<double> knots{0, 0, 0}, pts;
    for (int a = 1; a < arcs; ++a)
        knots.insert(knots.end(), {double(a), double(a)});
    knots.insert(knots.end(), {double(arcs), double(arcs), double(arcs)});
    for (int i = 0; i <= 2 * arcs; ++i) {
        const double wi = i % 2 ? w : 1.0;
        pts.insert(pts.end(), {r * p[i][0] * wi, r * p[i][1] * wi, 0.0, wi});
    }
    return KxrPTR<KxgeomBSPLcrv>(MakeCrv(2, knots, pts, false));
}

// A cubic whose control polygon zigzags sharply over `spans` spans.
KxrPTR<KxgeomBSPLcrv> Zigzag(int spans)
{
    const int n = spans + 2;
    std::vector<double> knots{0, 0, 0, 0}, pts;
    for (int i = 1; i < spans; ++i)
        knots.push_back(i);
    knots.insert(knots.end(), {double(spans), double(spans), double(spans), double(spans)});
    for (int i = 0; i <= n; ++i)
        pts.insert(pts.end(), {double(i), i % 2 ? 1.0 : -1.0, 0.0});
    return KxrPTR<KxgeomBSPLcrv>(MakeCrv(3, knots, pts));
}

TEST(KxcrvSAMPLING, SpanSampleCountRule)
{
    struct Case {
        double angle, legs;
        float f;
        int expect;
    } cases[] = {
        {0.0, -1.0, 1.0f, 0},           // threshold below 0: k = int((0 - 0.1) x 12.4) clamped to 0
        {0.05, -1.0, 0.4f, -1},         // below the threshold 0.078
        {0.1, -1.0, 0.4f, 0},           // (0.316 - 0.46) x 3.448 clamped to 0
        {2.1991148575, -1.0, 1.0f, 17}, // a quarter circle's span at fineness 1
        {2.1991148575, -1.0, 0.5f, 4},
        {2.1991148575, 200.0, 1.0f, 100}, // legs beyond the bound: capped
        {0.5, 0.2, 2.0f, int((std::sqrt(0.5) + 0.5) * (1.8 - 0.4 + 43.2))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KxSpanSampleCount(c.angle, c.legs, c.f), c.expect) << c.angle << " " << c.f;
}

TEST(KxcrvSAMPLING, ScaleAndRaiseCarryTheirRemainders)
{
    std::vector<int> a{10, 0, 10};
    KxScaleSampleCounts(a, 0.25);
    EXPECT_EQ(a, (std::vector<int>{2, 0, 2}));
    std::vector<int> b{1, 1, 1, 1};
    KxScaleSampleCounts(b, 0.5);
    EXPECT_EQ(b, (std::vector<int>{0, 1, 0, 1}));

    std::vector<int> c{0, 0, 0};
    KxRaiseSampleCounts(c, 2);
    EXPECT_EQ(c, (std::vector<int>{1, 0, 0}));
    std::vector<int> d{0, 0, 0};
    KxRaiseSampleCounts(d, 10);
    EXPECT_EQ(d, (std::vector<int>{3, 3, 3}));
    std::vector<int> e{0, 5};
    KxRaiseSampleCounts(e, 9);
    EXPECT_EQ(e, (std::vector<int>{2, 6})); // 1 to the empty span, one each, the rest to the first
}

TEST(KxcrvSAMPLING, CurveSampleCountsByFineness)
{
    struct Case {
        const char* name;
        KxrPTR<KxgeomBSPLcrv> crv;
        float f;
        double bound;
        int expect;
    } cases[] = {
        {"line of 10 spans, fineness 1", Line(10), 1.0f, 0.0, 11},  // one sample a span
        {"line of 10 spans, fineness 0.4", Line(10), 0.4f, 0.0, 2}, // spans merge: the two ends
        {"quarter circle, fineness 1", Circle(1.0, 1), 1.0f, 0.0, 19},
        {"quarter circle, fineness 0.5", Circle(1.0, 1), 0.5f, 0.0, 6},
        {"circle, fineness 1", Circle(1.0), 1.0f, 0.0, 1 + 4 * 18},
        {"circle, fineness 0.5", Circle(1.0), 0.5f, 0.0, 1 + 4 * 5},
        {"circle of radius 100, chord bound 1", Circle(100.0), 1.0f, 1.0, 1 + 4 * 101},
        {"circle of radius 100, no bound", Circle(100.0), 1.0f, 0.0, 1 + 4 * 18},
    };
    for (const Case& c : cases) {
        std::vector<double> t, pts;
        const int n = KxCrvSampleParams(*c.crv, c.f, c.bound, 2, &t, &pts);
        EXPECT_EQ(n, c.expect) << c.name;
        ASSERT_EQ(t.size(), size_t(n)) << c.name;
        ASSERT_EQ(pts.size(), 3 * size_t(n));
        EXPECT_DOUBLE_EQ(t.front(), c.crv->RangeStart());
        EXPECT_DOUBLE_EQ(t.back(), c.crv->RangeEnd());
        for (size_t i = 1; i < t.size(); ++i)
            EXPECT_LT(t[i - 1], t[i]) << c.name;
    }
    // On the circle every sample lies at its radius.
    std::vector<double> t, pts;
    KxCrvSampleParams(*Circle(2.0), 1.0f, 0.0, 2, &t, &pts);
    for (size_t i = 0; i < t.size(); ++i)
        EXPECT_NEAR(std::hypot(pts[3 * i], pts[3 * i + 1]), 2.0, 1e-12);
}

TEST(KxcrvSAMPLING, CurveTotalIsCappedAndRaisedToTheMinimum)
{
    // 60 spans of 101 samples each: scaled to 83 each (4981 in all)...
    KxrPTR<KxgeomBSPLcrv> z = Zigzag(60);
    std::vector<double> pts;
    for (int i = 0; i <= z->N(); ++i) {
        double p[3];
        z->GetCtlpt(i, p);
        pts.insert(pts.end(), p, p + 3);
    }
    const auto spans = KxSampleSpans(z->Knots());
    std::vector<int> counts = KxDistributeSpanSamples(KxSpanAngles(z->Knots(), spans, pts), nullptr, 2.5f);
    EXPECT_EQ(counts, std::vector<int>(60, 101));
    KxScaleSampleCounts(counts, 5000.0 / (1 + 60 * 101));
    EXPECT_EQ(counts, std::vector<int>(60, 83));
    // ... and emitted no closer than 0.2 % of the range: 8 a span.
    EXPECT_EQ(KxCrvSampleParams(*z, 2.5f, 0.0, 2, nullptr), 1 + 60 * 8);
    EXPECT_EQ(KxCrvSampleParams(*Line(10), 0.4f, 0.0, 7, nullptr), 7);
    EXPECT_EQ(KxCrvSampleParams(*Line(1), 1.0f, 0.0, 3, nullptr), 3);
}

TEST(KxcrvSAMPLING, RefusesInvalidCurves)
{
    KxrPTR<KxgeomBSPLcrv> c = Line(3);
    c->Ctlpts()[1] = std::nan("");
    EXPECT_THROW(KxCrvSampleParams(*c, 1.0f, 0.0, 2, nullptr), std::invalid_argument);
}

TEST(KxcrvSAMPLING, TinyEndSpansMergeForSurfaces)
{
    std::vector<double> k{0, 0, 0, 0.05, 1, 1, 1};
    KxbsplKNOTS kn;
    kn.n = 3;
    kn.degree = 2;
    kn.knots = k.data();
    const auto spans = KxSampleSpans(kn);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(KxEmitSampleParams(kn, spans, {1, 1}, false), (std::vector<double>{0, 0.05, 1}));
    EXPECT_EQ(KxEmitSampleParams(kn, spans, {1, 1}, true), (std::vector<double>{0, 1}));
    // A span's samples never come closer than 0.2 % of the range.
    std::vector<double> k2{0, 0, 0.001, 1, 1};
    kn.n = 2;
    kn.degree = 1;
    kn.knots = k2.data();
    const auto spans2 = KxSampleSpans(kn);
    const auto t = KxEmitSampleParams(kn, spans2, {50, 1}, false);
    EXPECT_EQ(t, (std::vector<double>{0, 0.001, 1})); // 0.001 / 0.002 - 1 < 1: nothing inside
}

// A bicubic patch of 4 x 3 spans with a wavy net.
KxrPTR<KxgeomBSPLsrf> WavyPatch()
{
    const std::vector<double> uk{0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4}, vk{0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    std::vector<double> net;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 7; ++i)
            net.insert(net.end(), {double(i), double(j), (i + j) % 2 ? 0.8 : -0.8});
    return KxrPTR<KxgeomBSPLsrf>(MakeSrf(3, 3, uk, vk, net));
}

TEST(KxcrvSAMPLING, SurfaceGridIsOneFamilyOfLines)
{
    KxrPTR<KxgeomBSPLsrf> s = WavyPatch();
    KxsrfSAMPLES g;
    g.surfaceFlag = true;
    KxSrfSampleGrid(*s, 1.0f, 0.0, 2, g, true);
    EXPECT_TRUE(g.surfaceFlag);
    EXPECT_EQ(g.isoCounts[0], 0);
    EXPECT_GT(g.isoCounts[1], 4);
    EXPECT_GT(g.sampleCounts[0], 5);
    EXPECT_TRUE(g.sampleValues[1].empty());
    ASSERT_EQ(g.points.size(), 3u * g.isoValues[1].size() * g.sampleValues[0].size());
    double p[3];
    const double uv[2] = {g.sampleValues[0][1], g.isoValues[1][2]};
    s->EvalDerivsUV(uv, 0, p, nullptr, false);
    const size_t k = 2 * g.sampleValues[0].size() + 1;
    EXPECT_DOUBLE_EQ(g.points[3 * k], p[0]);
    EXPECT_DOUBLE_EQ(g.points[3 * k + 2], p[2]);
    // Finer gives more.
    KxsrfSAMPLES fine;
    fine.surfaceFlag = true;
    KxSrfSampleGrid(*s, 2.0f, 0.0, 2, fine, false);
    EXPECT_GT(fine.isoCounts[1] * fine.sampleCounts[0], g.isoCounts[1] * g.sampleCounts[0]);
    EXPECT_TRUE(fine.points.empty());
}

TEST(KxcrvSAMPLING, SurfaceGridIsCapped)
{
    // 2 x 2 sharply turning spans of 101 samples each (203 x 203): scaled to 95 x 95.
    const int spans = 2;
    std::vector<double> k{0, 0, 0, 0};
    for (int i = 1; i < spans; ++i)
        k.push_back(i);
    k.insert(k.end(), {double(spans), double(spans), double(spans), double(spans)});
    std::vector<double> net;
    for (int j = 0; j < spans + 3; ++j)
        for (int i = 0; i < spans + 3; ++i)
            net.insert(net.end(), {double(i), double(j), (i + j) % 2 ? 1.0 : -1.0});
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(3, 3, k, k, net));
    KxsrfSAMPLES g;
    g.surfaceFlag = true;
    KxSrfSampleGrid(*s, 5.5f, 0.0, 2, g, false);
    EXPECT_EQ(g.isoCounts[1], 95);
    EXPECT_EQ(g.sampleCounts[0], 95);
}

TEST(KxcrvSAMPLING, MeshInfoIsStaleWhenItsFinenessChanges)
{
    Fineness fine(0.8f, 0.65f);
    KxrPTR<KxgeomBSPLcrv> c = Circle(1.0);
    KxrPTR<KxgeomBSPLsrf> s = WavyPatch();
    bool cached = true;
    KxmeshINFO& ci = KxCrvMeshInfo(*c, cached, 0.0);
    EXPECT_FALSE(cached);
    EXPECT_FALSE(ci.surface);
    EXPECT_EQ(ci.stamp, 0.8f);
    EXPECT_EQ(ci.isoCounts[1], 1);
    EXPECT_EQ(ci.sampleCounts[0], int(ci.sampleValues[0].size()));
    KxmeshINFO& si = KxSrfMeshInfo(*s, cached, 0.0);
    EXPECT_FALSE(cached);
    EXPECT_EQ(&KxSrfMeshInfo(*s, cached, 5.0), &si); // another tolerance: the same cache
    EXPECT_TRUE(cached);
    EXPECT_EQ(si.isoCounts[0], 0);
    EXPECT_EQ(si.SrfPoints(*s).size(), 3u * si.isoCounts[1] * si.sampleCounts[0]);
    EXPECT_GT(si.MaxNeighbourDist(), 0.0);

    // Surface fineness changes: surface caches stale, curve caches not.
    Fineness::Set(0.8f, 1.5f);
    EXPECT_EQ(&KxCrvMeshInfo(*c, cached, 0.0), &ci);
    EXPECT_TRUE(cached);
    KxmeshINFO& si2 = KxSrfMeshInfo(*s, cached, 0.0);
    EXPECT_FALSE(cached);
    EXPECT_EQ(si2.stamp, 1.5f);
    EXPECT_TRUE(si2.points.empty());

    // Curve fineness changes: the curve's record is replaced in its attribute.
    Fineness::Set(2.0f, 1.5f);
    KxmeshINFO& ci2 = KxCrvMeshInfo(*c, cached, 0.0);
    EXPECT_FALSE(cached);
    EXPECT_GT(ci2.sampleCounts[0], 1 + 4 * 18);
    EXPECT_EQ(KxAttriFind(c->attributes, "mshIf").obj, &ci2);
    KxSrfMeshInfo(*s, cached, 0.0);
    EXPECT_TRUE(cached);

    // A copy has the parameters but not the points.
    ci2.CrvPoints(*c);
    ASSERT_FALSE(ci2.points.empty());
    KxrPTR<KxmeshINFO> copy(new KxmeshINFO(ci2));
    EXPECT_TRUE(copy->points.empty());
    EXPECT_EQ(copy->sampleValues[0], ci2.sampleValues[0]);
    EXPECT_EQ(copy->CrvPoints(*c), ci2.points);
    ci2.FreePoints();
    EXPECT_TRUE(ci2.points.empty());
    EXPECT_EQ(ci2.sampleValues[0].size(), size_t(ci2.sampleCounts[0]));
}

} // namespace

namespace
{

// The display polyline of a curve: the record's samples at the current fineness and the chord
// bound given, evaluated, the record keeping its parameters but not the points.
TEST(KxcrvSAMPLING, SamplePointsComeFromTheRecordWhichGivesItsPointsBack)
{
    Fineness fine(0.8f, 0.65f);
    KxrPTR<KxgeomBSPLcrv> c = Circle(1.0);
    std::vector<double> pts, params;
    const int n = KxCrvSamplePts(*c, 0.0, pts, &params);
    ASSERT_GT(n, 4);
    ASSERT_EQ(pts.size(), 3u * size_t(n));
    ASSERT_EQ(params.size(), size_t(n));
    bool cached = false;
    KxmeshINFO& info = KxCrvMeshInfo(*c, cached, 0.0);
    EXPECT_TRUE(cached);
    EXPECT_TRUE(info.points.empty());
    EXPECT_EQ(info.sampleValues[0], params);
    for (int i = 0; i < n; ++i) {
        double p[3];
        c->EvalDerivs(params[size_t(i)], 0, p, false, false);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(pts[3 * size_t(i) + k], p[k], 1e-12);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-12);
    }
    // A finer curve setting gives more samples.
    Fineness::Set(2.0f, 0.65f);
    std::vector<double> finer;
    EXPECT_GT(KxCrvSamplePts(*c, 0.0, finer), n);
}

} // namespace
