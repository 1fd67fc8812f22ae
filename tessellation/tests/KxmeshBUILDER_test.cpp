#include "tessellation/KxmeshBUILDER.h"

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Pt = std::pair<double, double>;
using Polygon = std::vector<Pt>;
struct Tri {
    Pt a, b, c;
};

constexpr double kPi = 3.141592653589793;

double Cross(Pt o, Pt a, Pt b)
{
    return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
}

// Fans every ring from its first vertex.
std::vector<Tri> Fans(KxmeshBUILDER& b)
{
    std::vector<Tri> tris;
    KxmeshRINGiter it(b);
    while (it.NextRing()) {
        std::vector<Pt> ring;
        while (const KxmeshVERTEX* v = it.NextItem())
            ring.emplace_back(v->u, v->v);
        for (size_t i = 1; i + 1 < ring.size(); ++i)
            tris.push_back({ring[0], ring[i], ring[i + 1]});
    }
    return tris;
}

std::vector<Tri> Triangulate(const Polygon& poly, KxmeshBUILDER& b)
{
    b.Reset();
    for (const Pt& p : poly)
        b.AddPoint(p.first, p.second);
    b.Triangulate();
    return Fans(b);
}

// Winding number of the closed polygon about p.
int Winding(const Polygon& poly, Pt p)
{
    int w = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Pt a = poly[i], c = poly[(i + 1) % poly.size()];
        if (a.second <= p.second) {
            if (c.second > p.second && Cross(a, c, p) > 0)
                ++w;
        } else if (c.second <= p.second && Cross(a, c, p) < 0) {
            --w;
        }
    }
    return w;
}

bool StrictlyInside(const Tri& t, Pt p)
{
    return Cross(t.a, t.b, p) > 1e-12 && Cross(t.b, t.c, p) > 1e-12 && Cross(t.c, t.a, p) > 1e-12;
}

// Area enclosed by the polygon under the non-zero rule, estimated from the
// exact signed areas when the lobes are given.
struct Case {
    const char* name;
    Polygon poly;
    double area; // exact area of the material (non-zero winding)
};

Polygon Regular(int n, double r, double cx = 0, double cy = 0, bool clockwise = false)
{
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = (clockwise ? -1 : 1) * 2 * kPi * i / n;
        p.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return p;
}

double ShoelaceArea(const Polygon& p)
{
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i)
        a += p[i].first * p[(i + 1) % p.size()].second - p[(i + 1) % p.size()].first * p[i].second;
    return a / 2;
}

Polygon Star(int spikes, double r0, double r1)
{
    Polygon p;
    for (int i = 0; i < 2 * spikes; ++i) {
        const double a = kPi * i / spikes, r = i % 2 ? r1 : r0;
        p.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return p;
}

Polygon Comb(int teeth)
{
    Polygon p{{0, 0}, {2.0 * teeth, 0}};
    for (int t = teeth - 1; t >= 0; --t) {
        p.emplace_back(2.0 * t + 2, 3);
        p.emplace_back(2.0 * t + 1, 3);
        p.emplace_back(2.0 * t + 1, 1);
        p.emplace_back(2.0 * t + 0.5, 1);
        p.emplace_back(2.0 * t + 0.5, 3);
        p.emplace_back(2.0 * t, 3);
    }
    return p;
}

// Square 0..4 with a square hole 1..3 joined by a slit along y = 2... from x 0 to 1.
Polygon Keyhole()
{
    return {{0, 0},
            {4, 0},
            {4, 4},
            {0, 4},
            {0, 2},
            // into the hole (clockwise round it) and back out
            {1, 2},
            {1, 3},
            {3, 3},
            {3, 1},
            {1, 1},
            {1, 2},
            {0, 2}};
}

// A noisy circle with many reflex corners.
Polygon NoisyCircle(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> r(0.8, 1.2);
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        const double rad = r(rng);
        p.emplace_back(rad * std::cos(a), rad * std::sin(a));
    }
    return p;
}

Polygon WithCollinearSides()
{
    Polygon p;
    for (int i = 0; i < 10; ++i)
        p.emplace_back(i * 0.5, 0);
    for (int i = 0; i < 4; ++i)
        p.emplace_back(5, i * 0.5);
    for (int i = 0; i < 10; ++i)
        p.emplace_back(5 - i * 0.5, 2);
    for (int i = 0; i < 4; ++i)
        p.emplace_back(0, 2 - i * 0.5);
    return p;
}

std::vector<Case> Cases()
{
    std::vector<Case> c;
    c.push_back({"triangle", {{0, 0}, {1, 0}, {0, 1}}, 0.5});
    c.push_back({"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.0});
    c.push_back({"regular64", Regular(64, 1), ShoelaceArea(Regular(64, 1))});
    c.push_back({"Lshape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 3.0});
    c.push_back({"star", Star(7, 1.0, 0.3), ShoelaceArea(Star(7, 1.0, 0.3))});
    c.push_back({"comb", Comb(6), ShoelaceArea(Comb(6))});
    c.push_back({"collinear sides", WithCollinearSides(), 10.0});
    c.push_back({"keyhole", Keyhole(), 16.0 - 4.0});
    c.push_back({"noisy circle", NoisyCircle(300, 3), ShoelaceArea(NoisyCircle(300, 3))});
    c.push_back({"large star", Star(40, 1.0, 0.5), ShoelaceArea(Star(40, 1.0, 0.5))});
    // Spike out of the top side and straight back.
    c.push_back({"spike", {{0, 0}, {2, 0}, {2, 2}, {1, 2}, {1, 5}, {1, 2}, {0, 2}}, 4.0});
    // Consecutive duplicates and a closing point equal to the first.
    c.push_back({"duplicates", {{0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 1.0});
    // Figure eight: the right lobe runs clockwise; both lobes are material.
    c.push_back({"figure eight", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 2.0});
    {
        Polygon eight;
        for (int i = 0; i <= 20; ++i)
            eight.emplace_back(2.0 * i / 20, 2.0 * i / 20);
        for (int i = 1; i <= 10; ++i)
            eight.emplace_back(2.0, 2.0 - 0.2 * i);
        for (int i = 1; i < 20; ++i)
            eight.emplace_back(2.0 - 2.0 * i / 20, 2.0 * i / 20);
        for (int i = 0; i < 10; ++i)
            eight.emplace_back(0.0, 2.0 - 0.2 * i);
        c.push_back({"figure eight 60", eight, 2.0});
    }
    return c;
}

void CheckCover(const Case& c, const std::vector<Tri>& tris)
{
    double sum = 0;
    for (const Tri& t : tris) {
        const double a = Cross(t.a, t.b, t.c) / 2;
        EXPECT_GE(a, -1e-12) << c.name << ": a clockwise triangle";
        sum += a;
    }
    EXPECT_NEAR(sum, c.area, 1e-9 * std::max(1.0, c.area)) << c.name;

    // Sample points: each inside exactly one triangle when inside the material, none otherwise.
    double u0 = 1e300, v0 = 1e300, u1 = -1e300, v1 = -1e300;
    for (const Pt& p : c.poly) {
        u0 = std::min(u0, p.first);
        v0 = std::min(v0, p.second);
        u1 = std::max(u1, p.first);
        v1 = std::max(v1, p.second);
    }
    int wrong = 0;
    const int n = 61;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const Pt p{u0 + (u1 - u0) * (i + 0.5123) / n, v0 + (v1 - v0) * (j + 0.4871) / n};
            int count = 0;
            for (const Tri& t : tris)
                count += StrictlyInside(t, p);
            const int expect = Winding(c.poly, p) != 0 ? 1 : 0;
            if (count > 1 || (count != expect && count == 0))
                ++wrong; // overlap, or a hole in the cover (points on a triangle edge count 0)
            if (count == 1 && expect == 0)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0) << c.name;
}

TEST(KxmeshBUILDER, TrianglesCoverThePolygonExactlyWithoutOverlap)
{
    KxmeshBUILDER b;
    for (const Case& c : Cases()) {
        const std::vector<Tri> tris = Triangulate(c.poly, b);
        EXPECT_FALSE(tris.empty()) << c.name;
        CheckCover(c, tris);
    }
}

// Every vertex of the output is an input point, except the crossing points the
// kernel adds; every input point of a simple polygon without spikes stays.
TEST(KxmeshBUILDER, RingsUseTheInputPointsAndKeepCollinearOnes)
{
    KxmeshBUILDER b;
    const Polygon poly = WithCollinearSides();
    Triangulate(poly, b);
    std::set<Pt> in(poly.begin(), poly.end()), used;
    KxmeshRINGiter it(b);
    while (it.NextRing())
        while (const KxmeshVERTEX* v = it.NextItem())
            used.emplace(v->u, v->v);
    EXPECT_EQ(used, in);
}

// Points a hair off a straight side (closer to its line than the kernel's
// accuracy) lie on the surface's edge apart: the triangles use each of them
// and still cover the polygon's area once.
TEST(KxmeshBUILDER, PointsAHairOffOneLineAreAllKept)
{
    const struct {
        const char* name;
        Polygon poly;
    } cases[] = {
        {"convex ring with a run along its far side",
         {{2.23017865048, 1.08923281468},
          {8.39954802757, 13.2427561412},
          {8.39944914574, 13.2427560763},
          {8.39941383587, 13.2427560531},
          {8.39938444177, 13.2427560338}}},
        {"run off both sides of the line",
         {{0, 0}, {4, 0}, {4, 1}, {3, 1 + 4e-11}, {2, 1 - 4e-11}, {1, 1 + 4e-11}, {0, 1}}},
        // Two arms joined by a strip a four-thousandth wide whose left side carries a point: a
        // diagonal from the strip's far corner along that side would leave the point a piece
        // without area.
        {"point on a side beside a narrow strip",
         {{0.051, 7.0875},
          {0.051, 6.8475},
          {0.051, 0.3375},
          {1.071, 0.3375},
          {1.071, 5.9375},
          {0.0513828581, 5.9375},
          {0.0513828581, 6.4375},
          {0.0513828581, 6.9375},
          {1.071, 6.9375},
          {1.071, 7.0875}}},
    };
    KxmeshBUILDER b;
    for (const auto& c : cases) {
        const std::vector<Tri> tris = Triangulate(c.poly, b);
        std::set<Pt> used;
        double area = 0.0, whole = 0.0;
        for (const Tri& t : tris) {
            used.insert({t.a, t.b, t.c});
            area += Cross(t.a, t.b, t.c);
        }
        for (size_t i = 0; i < c.poly.size(); ++i)
            whole += Cross({0, 0}, c.poly[i], c.poly[(i + 1) % c.poly.size()]);
        EXPECT_EQ(used, std::set<Pt>(c.poly.begin(), c.poly.end())) << c.name;
        EXPECT_NEAR(area, whole, 1e-9 * whole) << c.name;
    }
}

TEST(KxmeshBUILDER, NothingForDegenerateOrClockwisePolygons)
{
    struct Degenerate {
        const char* name;
        Polygon poly;
    } cases[] = {
        {"empty", {}},
        {"two points", {{0, 0}, {1, 0}}},
        {"one point repeated", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}},
        {"collinear", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"there and back", {{0, 0}, {1, 0}, {2, 0}, {1, 0}}},
        {"clockwise", Regular(12, 1, 0, 0, true)},
        {"closing only", {{0, 0}, {1, 0}, {0, 0}}},
    };
    KxmeshBUILDER b;
    for (const auto& c : cases)
        EXPECT_TRUE(Triangulate(c.poly, b).empty()) << c.name;
}

TEST(KxmeshBUILDER, CoincidentPointsKeepTheVertexPoint)
{
    int rec[3];
    KxmeshBUILDER b;
    b.Reset();
    b.AddPoint(0, 0, &rec[0], false);
    b.AddPoint(1, 0, &rec[1], false);
    b.AddPoint(1 + 1e-12, 0, &rec[2], true); // same spot, a vertex point: replaces
    b.AddPoint(1, 1e-12, &rec[1], false);    // same spot: dropped
    b.AddPoint(0, 1, nullptr, false);
    ASSERT_EQ(b.VertexCount(), 3u);
    EXPECT_EQ(b.Vertices()[1].source, &rec[2]);
    EXPECT_TRUE(b.Vertices()[1].vertexPoint);
    // Within ten times the squared accuracy only when from the same record.
    b.Reset();
    b.AddPoint(0, 0, &rec[0]);
    b.AddPoint(2e-10, 0, &rec[0]);
    b.AddPoint(4e-10, 0, &rec[1]);
    EXPECT_EQ(b.VertexCount(), 2u);
}

TEST(KxmeshBUILDER, RefusesPointsThatAreNotFinite)
{
    KxmeshBUILDER b;
    b.Reset();
    EXPECT_THROW(b.AddPoint(std::numeric_limits<double>::quiet_NaN(), 0), std::invalid_argument);
    EXPECT_THROW(b.AddPoint(0, std::numeric_limits<double>::infinity()), std::invalid_argument);
    EXPECT_EQ(b.VertexCount(), 0u);
}

// The L shape is cut at its reflex corner; the figure eight is split at its crossing.
TEST(KxmeshBUILDER, ReflexCornerGetsADiagonalAndCrossingsAreSplit)
{
    KxmeshBUILDER b;
    Triangulate({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, b);
    // Some ring has the reflex corner (1, 1) with a diagonal to the opposite corner (0, 0).
    bool diagonal = false;
    for (const auto& r : b.Rings()) {
        std::set<Pt> pts;
        for (int32_t i : r)
            pts.emplace(b.Vertices()[static_cast<size_t>(i)].u, b.Vertices()[static_cast<size_t>(i)].v);
        diagonal |= pts.count({1, 1}) && pts.count({0, 0});
    }
    EXPECT_TRUE(diagonal);

    Triangulate({{0, 0}, {2, 2}, {2, 0}, {0, 2}}, b);
    EXPECT_EQ(b.VertexCount(), 5u); // the crossing point (1, 1) was added
    EXPECT_DOUBLE_EQ(b.Vertices()[4].u, 1.0);
    EXPECT_DOUBLE_EQ(b.Vertices()[4].v, 1.0);
    EXPECT_EQ(b.Rings().size(), 2u);
}

// Boundaries whose sides cross at a glancing angle (two edges that touch at a vertex and part
// slowly, mapped a hair across each other): the triangles keep to the ring's own points, each side
// of the ring is a side of one triangle and every other side of two, so the faces that share the
// ring's sides share them whole.
struct GlancingCASE {
    const char* name;
    Polygon poly;
};

const GlancingCASE kGlancing[] = {
    // Out along v = 0 from (0, 0) and back above it, the way back crossing the way out near the
    // start by 2e-5 of a unit.
    {"cusp", {{0, 0}, {1, 0}, {2, 0}, {5, 0}, {10, 0}, {10, 1}, {6, 1e-4}, {1, -1e-5}}},
    // Two long sides of a sliver crossing in the middle.
    {"bowTie", {{0, 0}, {10, 1e-3}, {10, 0}, {0, 1e-3}}},
    // The same with more points along the sides.
    {"longBowTie", {{0, 0}, {4, 4e-4}, {10, 1e-3}, {10, 0}, {7, 3e-4}, {0, 1e-3}}},
};

class KxmeshGLANCING : public ::testing::TestWithParam<GlancingCASE>
{
};

TEST_P(KxmeshGLANCING, SidesKeepTheirEndsAndAreUsedOnce)
{
    const Polygon& poly = GetParam().poly;
    KxmeshBUILDER b;
    b.Reset();
    // Every point stands for a point of the loop (its source).
    std::vector<int> tags(poly.size());
    for (size_t i = 0; i < poly.size(); ++i)
        b.AddPoint(poly[i].first, poly[i].second, &tags[i]);
    b.Triangulate();
    std::map<std::pair<Pt, Pt>, int> uses;
    auto side = [](Pt a, Pt c) { return a < c ? std::make_pair(a, c) : std::make_pair(c, a); };
    KxmeshRINGiter it(b);
    while (it.NextRing()) {
        std::vector<Pt> ring;
        while (const KxmeshVERTEX* v = it.NextItem()) {
            EXPECT_NE(v->source, nullptr) << "a point was made at (" << v->u << ", " << v->v << ")";
            ring.emplace_back(v->u, v->v);
        }
        for (size_t k = 1; k + 1 < ring.size(); ++k)
            for (const auto& [a, c] : {std::make_pair(ring[0], ring[k]), std::make_pair(ring[k], ring[k + 1]),
                                       std::make_pair(ring[k + 1], ring[0])})
                ++uses[side(a, c)];
    }
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto s = side(poly[i], poly[(i + 1) % poly.size()]);
        EXPECT_EQ(uses[s], 1) << "side " << i;
        uses.erase(s);
    }
    for (const auto& [s, n] : uses)
        EXPECT_EQ(n, 2) << "(" << s.first.first << ", " << s.first.second << ") to (" << s.second.first
                        << ", " << s.second.second << ")";
}

INSTANTIATE_TEST_SUITE_P(Rings, KxmeshGLANCING, ::testing::ValuesIn(kGlancing),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KxmeshBUILDER, LargeRandomPolygonsAreCoveredExactly)
{
    KxmeshBUILDER b;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const Polygon p = NoisyCircle(2000, seed);
        const Case c{"noisy 2000", p, ShoelaceArea(p)};
        CheckCover(c, Triangulate(p, b));
    }
}

// Random points joined in order cross themselves many times. Each piece between
// crossings is material once, whichever way it runs: a point is covered at
// least as often as the boundary winds round it, and as often modulo 2.
TEST(KxmeshBUILDER, SelfCrossingRandomPolygonsFollowTheWinding)
{
    KxmeshBUILDER b;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> r(0.0, 1.0);
        Polygon p;
        for (int i = 0; i < 8 + static_cast<int>(seed) * 3; ++i)
            p.emplace_back(r(rng), r(rng));
        const std::vector<Tri> tris = Triangulate(p, b);
        for (const Tri& t : tris)
            EXPECT_GE(Cross(t.a, t.b, t.c), -1e-12);
        int wrong = 0;
        const int n = 80;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const Pt q{(i + 0.5123) / n, (j + 0.4871) / n};
                int count = 0;
                for (const Tri& t : tris)
                    count += StrictlyInside(t, q);
                const int w = std::abs(Winding(p, q));
                wrong += count < w || (count - w) % 2 != 0;
            }
        EXPECT_EQ(wrong, 0) << "seed " << seed;
    }
}

} // namespace

namespace
{

// A plane patch over the parameter square, stretched by sx along u and sy along v.
KxrPTR<KxgeomBSPLsrf> Stretched(double sx, double sy)
{
    const double net[12] = {0, 0, 0, sx, 0, 0, 0, sy, 0, sx, sy, 0};
    return KxBsplBilinearGrid(net, 2, 2, false);
}

KxmeshVERTEX At(const KxgeomBSPLsrf& s, double fu, double fv)
{
    KxmeshVERTEX v;
    v.u = s.RangeStart(0) + fu * (s.RangeEnd(0) - s.RangeStart(0));
    v.v = s.RangeStart(1) + fv * (s.RangeEnd(1) - s.RangeStart(1));
    return v;
}

// The diagonal's score measures its angles with the corner's sides on the
// surface, not in the parameter plane.
TEST(KxDiagAngleRatio, ScoresTheDiagonalByItsAnglesOnTheSurface)
{
    struct Case {
        const char* name;
        double sx, sy;
        double b[2]; // the diagonal's end; the corner at (0, 0), next (1, 0), prev (0, 1)
        double expect;
    };
    const double stretched = 1.0 - std::atan(0.25) / std::atan(4.0);
    const Case cases[] = {
        {"halves a square corner", 1, 1, {1, 1}, 0.0},
        {"the same diagonal on a stretched sheet", 4, 1, {1, 1}, stretched},
        {"stretched the other way", 1, 4, {1, 1}, stretched},
        {"halves the stretched corner in 3D", 4, 1, {0.25, 1}, 0.0},
        {"off the bisector", 1, 1, {1, 0.5}, 1.0 - std::atan(0.5) / (kPi / 2 - std::atan(0.5))},
        {"along a side", 1, 1, {0.5, 0}, 1.0},
        {"no length", 1, 1, {0, 0}, 1.0},
    };
    for (const Case& c : cases) {
        const KxrPTR<KxgeomBSPLsrf> s = Stretched(c.sx, c.sy);
        const double r =
            KxDiagAngleRatio(*s, At(*s, 0, 0), At(*s, c.b[0], c.b[1]), At(*s, 1, 0), At(*s, 0, 1));
        EXPECT_NEAR(r, c.expect, 1e-9) << c.name;
    }
}

// With a surface the kernel chooses its diagonals by their shape on it, and
// the rings still cover the polygon exactly.
TEST(KxmeshBUILDER, DiagonalsScoredOnASurfaceStillCoverThePolygon)
{
    KxmeshBUILDER b;
    for (const double stretch : {1.0, 8.0}) {
        const KxrPTR<KxgeomBSPLsrf> s = Stretched(stretch, 1.0);
        b.SetSurface(s.get());
        for (const Case& c : Cases()) {
            // The polygon placed in the surface's parameter square.
            double u0 = 1e300, v0 = 1e300, u1 = -1e300, v1 = -1e300;
            for (const Pt& p : c.poly) {
                u0 = std::min(u0, p.first), u1 = std::max(u1, p.first);
                v0 = std::min(v0, p.second), v1 = std::max(v1, p.second);
            }
            Case placed{c.name, {}, 0.0};
            for (const Pt& p : c.poly) {
                const KxmeshVERTEX at = At(*s, (p.first - u0) / (u1 - u0), (p.second - v0) / (v1 - v0));
                placed.poly.emplace_back(at.u, at.v);
            }
            const double scale = (s->RangeEnd(0) - s->RangeStart(0)) * (s->RangeEnd(1) - s->RangeStart(1)) /
                                 ((u1 - u0) * (v1 - v0));
            placed.area = c.area * scale;
            const std::vector<Tri> tris = Triangulate(placed.poly, b);
            EXPECT_FALSE(tris.empty()) << c.name;
            CheckCover(placed, tris);
        }
    }
    b.SetSurface(nullptr);
}

// On a sheet stretched along u the reflex corner of an L takes the diagonal
// that comes nearest to halving it in 3D, which in the parameter plane is not
// the bisector (that one runs to the far corner (0, 0)).
TEST(KxmeshBUILDER, ReflexCornerOnAStretchedSheetTakesTheBestDiagonalIn3D)
{
    // An L whose reflex corner (2, 2) sees the bottom side's points.
    const Polygon L = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}};
    const KxrPTR<KxgeomBSPLsrf> s = Stretched(8.0, 1.0);
    auto place = [&](Pt p) { return At(*s, p.first / 4, p.second / 4); };
    Polygon placed;
    for (const Pt& p : L) {
        const KxmeshVERTEX v = place(p);
        placed.emplace_back(v.u, v.v);
    }
    const KxmeshVERTEX A = place({2, 2}), next = place({2, 4}), prev = place({4, 2});
    // The vertex the corner is joined to in the rings, besides its neighbours.
    auto joined = [&](KxmeshBUILDER& b) {
        std::set<Pt> out;
        for (const auto& r : b.Rings()) {
            const size_t n = r.size();
            for (size_t k = 0; k < n; ++k) {
                const KxmeshVERTEX& v = b.Vertices()[size_t(r[k])];
                if (v.u != A.u || v.v != A.v)
                    continue;
                for (const size_t j : {(k + 1) % n, (k + n - 1) % n}) {
                    const KxmeshVERTEX& w = b.Vertices()[size_t(r[j])];
                    if (!(w.u == next.u && w.v == next.v) && !(w.u == prev.u && w.v == prev.v))
                        out.emplace(w.u, w.v);
                }
            }
        }
        return out;
    };
    KxmeshBUILDER plain, on;
    Triangulate(placed, plain);
    on.SetSurface(s.get());
    Triangulate(placed, on);
    // The best of the corner's candidates on the surface.
    double best = 2.0;
    Pt bestPt{};
    for (const Pt& p : placed) {
        KxmeshVERTEX B;
        B.u = p.first;
        B.v = p.second;
        if ((B.u == A.u && B.v == A.v) || (B.u == next.u && B.v == next.v) ||
            (B.u == prev.u && B.v == prev.v))
            continue;
        const double r = KxDiagAngleRatio(*s, A, B, next, prev);
        if (r < best)
            best = r, bestPt = p;
    }
    const KxmeshVERTEX far = place({0, 0});
    EXPECT_NE(bestPt, Pt(far.u, far.v));
    EXPECT_TRUE(joined(on).count(bestPt)) << "the corner is not joined to its best diagonal in 3D";
    EXPECT_TRUE(joined(plain).count(Pt(far.u, far.v))) << "the corner is not joined to its bisector";
}

} // namespace

// A polygon whose sides cross, cut without points of the builder's own: every side of the
// polygon is the side of exactly one triangle and every other side of a triangle is shared by
// two, so that the faces either side of a boundary that crosses itself keep one set of points.
TEST(KxmeshBUILDER, CrossingSidesCutWithoutPointsOfItsOwn)
{
    struct CASE {
        const char* name;
        Polygon poly;
    };
    const CASE cases[] = {
        {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}},
        {"two crossings", {{0, 0}, {4, 0}, {4, 2}, {2, -0.2}, {0, 2}}},
        {"sliver whose sides cross",
         {{0, 0}, {1, 0.3}, {2, 0.4}, {3, 0.3}, {3, 0.31}, {1.5, 0.39}, {0, 0.001}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxmeshBUILDER b;
        b.SetMakePoints(false);
        const std::vector<Tri> tris = Triangulate(c.poly, b);
        EXPECT_EQ(b.VertexCount(), c.poly.size());
        std::map<std::pair<Pt, Pt>, int> uses;
        auto side = [](Pt a, Pt b) { return a < b ? std::pair{a, b} : std::pair{b, a}; };
        for (const Tri& t : tris) {
            ++uses[side(t.a, t.b)];
            ++uses[side(t.b, t.c)];
            ++uses[side(t.c, t.a)];
        }
        std::set<std::pair<Pt, Pt>> boundary;
        for (size_t i = 0; i < c.poly.size(); ++i)
            boundary.insert(side(c.poly[i], c.poly[(i + 1) % c.poly.size()]));
        for (const auto& [s, n] : uses)
            EXPECT_EQ(n, boundary.count(s) ? 1 : 2) << "(" << s.first.first << ", " << s.first.second << ") ("
                                                    << s.second.first << ", " << s.second.second << ")";
        for (const auto& s : boundary)
            EXPECT_EQ(uses.count(s), 1u);
    }
}
