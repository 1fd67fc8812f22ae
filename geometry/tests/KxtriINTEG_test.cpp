// Integration over domain triangles, box-side trapezoids and curved boundary strips.
#include "geometry/KxtriINTEG.h"

#include "KxanalyTestCurves.h"
#include "geometry/KxgeomBEZcrv.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace
{

using std::numbers::pi;

// f(u, v) over the plane patch (u, v, 0) on [lo, hi] squared.
class PlaneIntegrand : public KxtwodEVALobj
{
  public:
    PlaneIntegrand(std::function<void(double, double, double*)> f, int m, double lo = -2, double hi = 2)
        : f_(std::move(f))
    {
        // Must equal the number of values f writes on each call, and callers size their out arrays
        // to match.
        count = m;
        eps = 1e-10;
        // The patch maps each (u, v) to itself at height 0, so parameter areas and plane areas
        // agree. Its range also sets the domain box, which is why the box-side table asks for [0,
        // 1].
        srf_.reset(kxtest::MakeSrf(1, 1, {lo, lo, hi, hi}, {lo, lo, hi, hi},
                                   {lo, lo, 0, hi, lo, 0, lo, hi, 0, hi, hi, 0}));
    }
    void Eval(double u, double v, double* out) override { f_(u, v, out); }
    const KxgeomBSPLsrf& Surface() const override { return *srf_; }

  private:
    std::function<void(double, double, double*)> f_;
    KxrPTR<KxgeomBSPLsrf> srf_;
};

// An edge whose chain is one or more pcurves over consecutive parameters.
class TestEdge : public KxintegEDGE
{
  public:
    // Takes over the curves passed in. Each gets a Bezier form at the same index, so pcs_ and
    // pieces_ stay parallel. The list must not be empty and its parameter ranges must follow one
    // another, because the end parameters come from the first and last curve.
    explicit TestEdge(std::vector<KxgeomBSPLcrv*> pcs, bool straight = false) : straight_(straight)
    {
        for (auto* c : pcs) {
            pcs_.emplace_back(c);
            pieces_.push_back(std::make_unique<KxgeomBEZcrv>(*c));
        }
    }
    int PcurveCount() const override { return int(pcs_.size()); }
    const KxgeomBSPLcrv& Pcurve(int i) const override { return *pcs_[size_t(i)]; }
    // Picks the first curve that ends at or after t, so a joint belongs to the earlier curve. With
    // ranges [0, 1] and [1, 2], t = 1 gives 0 and t = 1.5 gives 1; a t past the end falls to the
    // last curve.
    int PcurveAt(double t) const override
    {
        for (int i = 0; i < PcurveCount(); ++i)
            if (t <= pcs_[size_t(i)]->RangeEnd())
                return i;
        return PcurveCount() - 1;
    }
    double StartParam() const override { return pcs_.front()->RangeStart(); }
    double EndParam() const override { return pcs_.back()->RangeEnd(); }
    void PointAt(double t, double* uv) const override
    {
        double P[3];
        pcs_[size_t(PcurveAt(t))]->EvalDerivs(t, 0, P, false, false);
        uv[0] = P[0];
        uv[1] = P[1];
    }
    bool StraightP() const override { return straight_; }
    const KxgeomBEZcrv* BezierPieces(int i) const override { return pieces_[size_t(i)].get(); }

  private:
    std::vector<KxrPTR<KxgeomBSPLcrv>> pcs_;
    std::vector<std::unique_ptr<KxgeomBEZcrv>> pieces_;
    bool straight_;
};

// Unit-circle arc from angle a over the sweep s (below pi) on [t0, t0 + 1].
KxgeomBSPLcrv* Arc(double a, double s, double t0)
{
    // A rational quadratic arc has its middle point where the end tangents meet, at distance 1 /
    // cos(s / 2) from the centre. Multiplied by its weight w = cos(s / 2) this is simply (cos m,
    // sin m, w). A sweep below pi keeps w positive; 120 degrees gives w = 0.5.
    const double b = a + s, m = a + s / 2, w = std::cos(s / 2);
    return kxtest::MakeCrv(
        2, {t0, t0, t0, t0 + 1, t0 + 1, t0 + 1},
        {std::cos(a), std::sin(a), 1, std::cos(m), std::sin(m), w, std::cos(b), std::sin(b), 1}, false, true);
}

KxgeomBSPLcrv* Arc120(double a, double t0)
{
    return Arc(a, 2 * pi / 3, t0);
}

// Leaves t alone: a vertex flagged as lying on a pcurve needs its t set by the caller afterwards.
KxdomVERTEX Vx(double u, double v, int flags = 0)
{
    KxdomVERTEX x;
    x.u = u;
    x.v = v;
    x.flags = flags;
    return x;
}

// Runs with a fresh context each time, checks that the depth counter is back at 0, and returns the
// first of the integrated values; the others stay in out.
double Integrate(KxtwodEVALobj& fn, const KxdomVERTEX* V, const KxintegEDGE* const* E, double* out)
{
    KxintegCTX ctx(fn);
    KxIntegrateTriangle(ctx, V, E, DBL_MAX, out);
    EXPECT_EQ(ctx.depth, 0);
    return out[0];
}

TEST(KxIntegrateTriangle, DiscFromATriangleWithArcSides)
{
    // Moments 1, u, u^2 of the unit disc: pi, 0, pi / 4.
    PlaneIntegrand fn(
        [](double u, double, double* o) {
            o[0] = 1;
            o[1] = u;
            o[2] = u * u;
        },
        3);
    // Corners at 90, 210 and 330 degrees. The arc from a[k] sweeps 120 degrees and so ends at the
    // next corner, which makes E[k] the side from V[k] to V[k + 1].
    const double a[3] = {pi / 2, pi / 2 + 2 * pi / 3, pi / 2 + 4 * pi / 3};
    KxdomVERTEX V[3];
    std::vector<std::unique_ptr<TestEdge>> edges;
    const KxintegEDGE* E[3];
    for (int k = 0; k < 3; ++k) {
        V[k] = Vx(std::cos(a[k]), std::sin(a[k]));
        // The vector owns the edges and E only borrows them, so it has to stay alive across the
        // integration.
        edges.push_back(std::make_unique<TestEdge>(std::vector<KxgeomBSPLcrv*>{Arc120(a[k], 0)}));
        E[k] = edges.back().get();
    }
    double out[3];
    Integrate(fn, V, E, out);
    EXPECT_NEAR(out[0], pi, 1e-8);
    EXPECT_NEAR(out[1], 0.0, 1e-8);
    EXPECT_NEAR(out[2], pi / 4, 1e-8);

    // Sides marked straight add no strips: the inscribed triangle alone.
    std::vector<std::unique_ptr<TestEdge>> straight;
    for (int k = 0; k < 3; ++k) {
        straight.push_back(std::make_unique<TestEdge>(std::vector<KxgeomBSPLcrv*>{Arc120(a[k], 0)}, true));
        E[k] = straight.back().get();
    }
    Integrate(fn, V, E, out);
    // The inscribed triangle has area 1.299 against 3.142 for the disc; the difference is what the
    // three curved strips added above.
    EXPECT_NEAR(out[0], 3 * std::sqrt(3.0) / 4, 1e-10);
}

TEST(KxIntegrateTriangle, ArcSideOverTwoPcurvesFromPcurveVertices)
{
    PlaneIntegrand fn([](double, double, double* o) { o[0] = 1; }, 1);
    // Two 45-degree arcs from (1, 0) to (0, 1) over [0, 2], and the radii back:
    // the quarter disc.
    TestEdge arcs({Arc(0, pi / 4, 0), Arc(pi / 4, pi / 4, 1)});
    // The two flagged corners are located on the chain by t, 0 at its start and 2 at its end, so
    // the strip has to run across the joint at t = 1. The triangle gives 0.5 and the strip the
    // remaining pi / 4 - 0.5. Null edges are straight sides.
    KxdomVERTEX V[3] = {Vx(1, 0, KxdomVERTEX::kOnPcurve), Vx(0, 1, KxdomVERTEX::kOnPcurve), Vx(0, 0)};
    V[0].t = 0;
    V[1].t = 2;
    const KxintegEDGE* E[3] = {&arcs, nullptr, nullptr};
    double out[1];
    Integrate(fn, V, E, out);
    EXPECT_NEAR(out[0], pi / 4, 1e-9);
}

struct TrapCase {
    const char* name;
    KxdomVERTEX V[3];
    double area;
};

// GoogleTest finds this by name lookup and prints the case name on failure instead of the raw
// bytes of the struct.
void PrintTo(const TrapCase& c, std::ostream* os)
{
    *os << c.name;
}

class KxBoxSideTable : public ::testing::TestWithParam<TrapCase>
{
};

TEST_P(KxBoxSideTable, Area)
{
    // The box is the unit square, so the flagged vertices of the table really lie on its sides.
    PlaneIntegrand fn([](double, double, double* o) { o[0] = 1; }, 1, 0, 1);
    const KxintegEDGE* E[3] = {nullptr, nullptr, nullptr};
    double out[1];
    Integrate(fn, GetParam().V, E, out);
    EXPECT_NEAR(out[0], GetParam().area, 1e-12);
}

// A vertex flagged 1 to 4 lies on the bottom, right, top or left side, and the area is that of the
// trapezoid between this side and the line joining the other two vertices. For BottomSideSloped
// the heights 0.5 and 1 over a width of 1 give 0.75, where the bare triangle would be smaller.
// With two flagged vertices the result is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, KxBoxSideTable,
    ::testing::Values(TrapCase{"BottomSide", {Vx(0, 1), Vx(0.5, 0, 1), Vx(1, 1)}, 1.0},
                      TrapCase{"BottomSideSloped", {Vx(0, 0.5), Vx(0.5, 0, 1), Vx(1, 1)}, 0.75},
                      TrapCase{"RightSide", {Vx(0, 0), Vx(1, 0.5, 2), Vx(0.5, 1)}, 0.75},
                      TrapCase{"TopSide", {Vx(1, 0), Vx(0.5, 1, 3), Vx(0, 0.5)}, 0.75},
                      TrapCase{"LeftSide", {Vx(1, 1), Vx(0, 0.5, 4), Vx(0.5, 0)}, 0.75},
                      TrapCase{"TwoBoxSideVertices", {Vx(0, 1), Vx(0.5, 0, 1), Vx(1, 0.5, 2)}, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KxIntegrateTriangle, SubdividesToTheAccuracy)
{
    // e^(3(u + v)) over the unit right triangle and over a thin one.
    PlaneIntegrand fn([](double u, double v, double* o) { o[0] = std::exp(3 * (u + v)); }, 1);
    const double e3 = std::exp(3.0);
    const KxintegEDGE* E[3] = {nullptr, nullptr, nullptr};
    double out[1];
    KxdomVERTEX T[3] = {Vx(0, 0), Vx(1, 0), Vx(0, 1)};
    Integrate(fn, T, E, out);
    // With s = u + v the integral becomes that of s e^(3s) over [0, 1], about 4.5746.
    EXPECT_NEAR(out[0], (e3 - (e3 - 1) / 3) / 3, 1e-8);
    KxdomVERTEX thin[3] = {Vx(0, 0), Vx(1, 0), Vx(0, 0.01)};
    Integrate(fn, thin, E, out);
    // Integral over u of e^(3u) (e^(0.03 (1 - u)) - 1) / 3.
    const double exact = (std::exp(0.03) * (std::exp(2.97) - 1) / 2.97 - (e3 - 1) / 3) / 3;
    // The exponent 2.97 is 3 - 0.03: the slanted upper edge v = 0.01 (1 - u) takes 0.03 u off the
    // exponent 3 u.
    EXPECT_NEAR(out[0], exact, 1e-8);
}

TEST(KxTriAngles, CosinesAndDegenerateTriangles)
{
    double c = 0;
    ASSERT_EQ(KxTriAngleCos(Vx(0, 0), Vx(1, 0), Vx(0, 1), c), 0);
    EXPECT_NEAR(c, 0.0, 1e-15); // right angle
    // The result carries a minus sign: all angles here are 60 degrees with cosine 0.5, and the
    // value is -0.5.
    EXPECT_NEAR(KxTriMinAngleCos(Vx(0, 0), Vx(1, 0), Vx(0.5, std::sqrt(0.75))), -0.5, 1e-12);
    // Two equal points leave a side of length zero, so there is no angle: one function reports
    // code 4, the other returns 0.
    EXPECT_EQ(KxTriAngleCos(Vx(0, 0), Vx(0, 0), Vx(0, 1), c), 4);
    EXPECT_EQ(KxTriMinAngleCos(Vx(0, 0), Vx(0, 0), Vx(0, 1)), 0.0);
}

TEST(KxArcHeightAtX, HeightOfAHalfParabola)
{
    // (0, 0) (1, 2) (2, 0): y = 2 t (1 - t) 2 at x = 2 t.
    const double H[3][3] = {{0, 0, 1}, {1, 2, 1}, {2, 0, 1}};
    // x = 1 means t = 0.5 and height 1; x = 0.5 means t = 0.25 and height 4 * 0.25 * 0.75 = 0.75.
    // The last check limits t to [0, 0.25], which reaches only x = 0.5, so x = 1 gives 0.
    EXPECT_NEAR(KxArcHeightAtX(H, 0, 1, 1.0), 1.0, 1e-12);
    EXPECT_NEAR(KxArcHeightAtX(H, 0, 1, 0.5), 0.75, 1e-12);
    EXPECT_EQ(KxArcHeightAtX(H, 0, 0.25, 1.0), 0.0); // outside the sub-range
}

TEST(KxPcrvBezierPiece, RefusesUnreadablePcurves)
{
    KxrPTR<KxgeomBSPLcrv> two(
        kxtest::MakeCrv(2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 1, 1, 2, 0, 3, 1}, true, true));
    double H[3][3], range[2];
    // This curve has two spans, so its own control points are not the Bezier points of either one.
    // Without the split pieces the call must refuse; with them the same call succeeds.
    EXPECT_THROW(KxPcrvBezierPiece(*two, nullptr, 3, H, range), std::invalid_argument);
    KxgeomBEZcrv pieces(*two);
    KxPcrvBezierPiece(*two, &pieces, 3, H, range);
    // Index 3 selects the span from knot 3 to knot 4, that is [0.5, 1], and its last control point
    // is the end of the curve at x = 3.
    EXPECT_DOUBLE_EQ(range[0], 0.5);
    EXPECT_DOUBLE_EQ(range[1], 1.0);
    EXPECT_DOUBLE_EQ(H[2][0], 3.0);
}

} // namespace

namespace
{

TEST(KxIntegrateTriangle, DepthRestoredWhenTheIntegrandThrows)
{
    int calls = 0;
    PlaneIntegrand fn(
        [&](double u, double v, double* o) {
            // The limit lies beyond the first few evaluations, and the steep integrand forces
            // enough subdivision to reach it, so the exception has to unwind through nested
            // levels.
            if (++calls > 200)
                throw std::runtime_error("integrand failed");
            o[0] = std::exp(5 * (u + v));
        },
        1);
    const KxintegEDGE* E[3] = {nullptr, nullptr, nullptr};
    KxdomVERTEX T[3] = {Vx(0, 0), Vx(1, 0), Vx(0, 1)};
    // The context is made here and not through Integrate, because its depth must be read after the
    // exception.
    KxintegCTX ctx(fn);
    double out[1];
    EXPECT_THROW(KxIntegrateTriangle(ctx, T, E, DBL_MAX, out), std::runtime_error);
    EXPECT_GT(calls, 200); // it failed inside the subdivision
    EXPECT_EQ(ctx.depth, 0);
    const double u[2] = {0, 1}, v[2] = {0, 1};
    // Without the reset the rectangle would throw on its very first evaluation, before any
    // subdivision. The context is reused, so a depth left over from the first run would also show
    // up here.
    calls = 0;
    EXPECT_THROW(KxIntegrateRect(ctx, u, v), std::runtime_error);
    EXPECT_EQ(ctx.depth, 0);
}

} // namespace
