// Thin parts: a wing of two faces a few thousandths of its chord thick, a long narrow ruled band
// and a surface with one short, fast knot span. At the grid (no accuracy) the wing keeps its
// thickness; at a fine accuracy the triangles' area stays within half a percent of the exact
// area of the faces, and no side of the mesh is used three times.
#include "tessellation/KxtessEXPORT.h"

#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "tessellation/KxmeshCHECK.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using kxtest::P3;
using kxtest::PolyBody;

// A body of faces over whole surfaces, each bounded by its four parameter lines; edges named by
// a key are shared by the faces that name it.
struct ThinBODY {
    std::unique_ptr<PolyBody> body;
    std::vector<KxrPTR<KxgeomBSPLsrf>> srfs;
    std::map<std::string, KxrPTR<KxdbEDGE>> edges;
};

P3 At(const KxgeomBSPLsrf& s, double u, double v)
{
    const double uv[2] = {u, v};
    P3 p;
    s.EvalDerivsUV(uv, 0, p.data(), nullptr, false);
    return p;
}

// The face over the whole of s, its corners the body's vertices c[0..3] at (0,0), (1,0), (1,1),
// (0,1) of the parameter square (the surface is made over [0, 1] both ways); each side is the
// edge named by key[k], made along the side's parameter line when new, from the lower-numbered
// corner of the pair.
void AddFace(ThinBODY& b, KxgeomBSPLsrf* s, const std::array<int, 4>& c,
             const std::array<std::string, 4>& key)
{
    PolyBody& pb = *b.body;
    KxnameTABLE* t = pb.model.NameTable();
    static const double kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
    for (int k = 0; k < 4; ++k) {
        const int i = k, j = (k + 1) % 4;
        const bool along = c[size_t(i)] < c[size_t(j)];
        const int from = along ? i : j, to = along ? j : i;
        auto& e = b.edges[key[size_t(k)]];
        if (!e) {
            const int d = kUv[from][0] == kUv[to][0] ? 1 : 0;
            const double x = d == 0 ? kUv[from][1] : kUv[from][0];
            KxrPTR<KxgeomBSPLcrv> crv = s->IsoCrvPart(x, d, kUv[from][d], kUv[to][d]);
            crv->Reparam(0.0, 1.0);
            e.reset(new KxdbEDGE(pb.v[size_t(c[size_t(from)])].get(), pb.v[size_t(c[size_t(to)])].get(),
                                 crv.get(), t));
        }
        KxdbEDGEuse* use = new KxdbEDGEuse(e.get(), loop.get(), e->RepEu(), along, t);
        // The pcurve runs the use's way.
        use->AddPcurve(kxtest::Line2(kUv[i][0], kUv[i][1], kUv[j][0], kUv[j][1]).get());
        (void)use;
    }
    pb.faces.emplace_back(new KxdbFACE(s, t, nullptr, loop.get()));
    pb.shell->AddFace(pb.faces.back().get(), false);
    b.srfs.emplace_back(s);
}

// Control net rows (v outer, u inner) of 3 doubles each.
KxgeomBSPLsrf* Net(int du, int dv, const std::vector<double>& uk, const std::vector<double>& vk,
                   const std::vector<P3>& pts)
{
    std::vector<double> net;
    for (const P3& p : pts)
        net.insert(net.end(), p.begin(), p.end());
    return kxtest::MakeSrf(du, dv, uk, vk, net);
}

// A swept wing of chord 50 and span 120, 0.4 % of its chord thick: upper and lower cubic
// profiles between the leading and the trailing edge, ruled along the span.
ThinBODY Wing(double thickness)
{
    ThinBODY b;
    const double c = 50, s = 120, sweep = 20, h = 0.5 * thickness * c / 0.75;
    b.body =
        std::make_unique<PolyBody>(std::vector<P3>{{0, 0, 0}, {c, 0, 0}, {sweep + c, s, 0}, {sweep, s, 0}});
    auto side = [&](double sign, bool chordAlongU) {
        std::vector<P3> pts;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 4; ++i) {
                // The cubic Bezier 0, h, h, 0 peaks at 3/4 h.
                const double z = (i == 1 || i == 2) ? sign * h : 0.0;
                const double x = c * (i == 1 ? 0.05 : i == 2 ? 0.5 : i / 3.0) + sweep * j;
                pts.push_back({x, s * j, z});
            }
        if (chordAlongU)
            return Net(3, 1, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 1}, pts);
        std::vector<P3> t;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 2; ++j)
                t.push_back(pts[size_t(4 * j + i)]);
        return Net(1, 3, {0, 0, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, t);
    };
    // Upper: u along the chord (normal up); lower: u along the span (normal down).
    AddFace(b, side(1.0, true), {0, 1, 2, 3}, {"rootUp", "te", "tipUp", "le"});
    AddFace(b, side(-1.0, false), {0, 3, 2, 1}, {"le", "tipLow", "te", "rootLow"});
    return b;
}

// A long narrow band ruled between two rational curves that run at different speeds: 200 long,
// 1 wide, bowed 20 across its length.
ThinBODY Band()
{
    ThinBODY b;
    b.body = std::make_unique<PolyBody>(std::vector<P3>{{0, 0, 0}, {200, 0, 0}, {200, 1, 0.5}, {0, 1, 0.5}});
    std::vector<double> net;
    const double w[2][3] = {{1, 4, 1}, {1, 0.3, 1}};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            const double p[3] = {100.0 * i, double(j), 0.5 * j + (i == 1 ? 40.0 : 0.0)};
            net.insert(net.end(), {p[0] * w[j][i], p[1] * w[j][i], p[2] * w[j][i], w[j][i]});
        }
    AddFace(b, kxtest::MakeSrf(2, 1, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1}, net, false), {0, 1, 2, 3},
            {"a", "b", "c", "d"});
    return b;
}

// A cubic sheet 100 x 100 over u in [0, 1] whose knots 0.45 and 0.46 make one short span that
// covers most of the sheet, with a hump across it.
ThinBODY FastSpan()
{
    ThinBODY b;
    const double xs[7] = {0, 2, 5, 30, 70, 95, 100};
    std::vector<P3> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 7; ++i)
            pts.push_back({xs[i], 100.0 * j / 3.0,
                           (i == 3             ? 6.0
                            : i == 2 || i == 4 ? 2.0
                                               : 0.0) *
                               (j == 1 || j == 2)});
    KxgeomBSPLsrf* s = Net(3, 3, {0, 0, 0, 0, 0.45, 0.455, 0.46, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, pts);
    b.body =
        std::make_unique<PolyBody>(std::vector<P3>{At(*s, 0, 0), At(*s, 1, 0), At(*s, 1, 1), At(*s, 0, 1)});
    AddFace(b, s, {0, 1, 2, 3}, {"a", "b", "c", "d"});
    return b;
}

// The exact area of the faces (Gauss-Legendre over a fine grid of the parameter square).
double ExactArea(const ThinBODY& b)
{
    static const double x[3] = {-0.7745966692414834, 0.0, 0.7745966692414834},
                        w[3] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
    const int n = 200;
    double area = 0.0;
    for (const auto& s : b.srfs)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int p = 0; p < 3; ++p)
                    for (int q = 0; q < 3; ++q) {
                        const double uv[2] = {(i + 0.5 + 0.5 * x[p]) / n, (j + 0.5 + 0.5 * x[q]) / n};
                        double d[9];
                        s->EvalDerivsUV(uv, 1, d, nullptr, false);
                        const P3 cr = kxtest::Cross({d[3], d[4], d[5]}, {d[6], d[7], d[8]});
                        area += w[p] * w[q] * 0.25 / (n * n) * std::sqrt(kxtest::Dot(cr, cr));
                    }
    return area;
}

struct ThinMESH {
    double area = 0.0, zLo = 1e300, zHi = -1e300;
    size_t facets = 0, over = 0;
};

ThinMESH Mesh(ThinBODY& b, double size, double chord)
{
    Kxtolerances tol;
    const auto t = KxTessBodyForExport(*b.body->body, size, tol, {chord, 0.0}, false);
    EXPECT_EQ(t->FailedCount(), 0u);
    ThinMESH m;
    for (size_t f = 0; f < t->FaceCount(); ++f) {
        const auto& r = t->Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            const P3 a{r[i].point[0], r[i].point[1], r[i].point[2]};
            const P3 p{r[i + 1].point[0], r[i + 1].point[1], r[i + 1].point[2]};
            const P3 q{r[i + 2].point[0], r[i + 2].point[1], r[i + 2].point[2]};
            const P3 cr = kxtest::Cross(kxtest::Sub(p, a), kxtest::Sub(q, a));
            m.area += 0.5 * std::sqrt(kxtest::Dot(cr, cr));
            for (const auto& k : {a, p, q}) {
                m.zLo = std::min(m.zLo, k[2]);
                m.zHi = std::max(m.zHi, k[2]);
            }
        }
    }
    const KxmeshCLOSURE c = KxMeshClosure(*t);
    m.facets = c.facets;
    m.over = c.over;
    return m;
}

struct ThinCASE {
    const char* name;
    std::function<ThinBODY()> make;
    double size;     // the model's size; the accuracy is 1e-4 of it
    double zLo, zHi; // the body's exact height, where the grid must keep it (both 0: not measured)
};

const ThinCASE kThin[] = {
    {"wing", [] { return Wing(0.004); }, 130, -0.1, 0.1},
    {"shell", [] { return Wing(0.005); }, 130, -0.125, 0.125},
    {"band", [] { return Band(); }, 200, 0, 0},
    {"fastSpan", [] { return FastSpan(); }, 140, 0, 0},
};

class TessThin : public ::testing::TestWithParam<ThinCASE>
{
};

TEST_P(TessThin, ThicknessAndAreaKept)
{
    const ThinCASE& c = GetParam();
    ThinBODY b = c.make();
    const double exact = ExactArea(b);
    const ThinMESH grid = Mesh(b, c.size, 0.0);
    std::printf("[ THIN     ] %s grid: %zu facets, z %.4f .. %.4f, area/exact %.5f\n", c.name, grid.facets,
                grid.zLo, grid.zHi, grid.area / exact);
    EXPECT_EQ(grid.over, 0u);
    if (c.zLo != 0.0 || c.zHi != 0.0) {
        // The thickness is kept: both sides reach at least half their height (two faces meshed
        // to the same triangles both ways round would be taken away as a fold).
        EXPECT_LT(grid.zLo, 0.5 * c.zLo);
        EXPECT_GT(grid.zHi, 0.5 * c.zHi);
    }
    const ThinMESH fine = Mesh(b, c.size, 1e-4 * c.size);
    std::printf("[ THIN     ] %s at 1e-4: %zu facets, %zu sides used three times, area/exact %.5f\n", c.name,
                fine.facets, fine.over, fine.area / exact);
    EXPECT_EQ(fine.over, 0u);
    EXPECT_NEAR(fine.area / exact, 1.0, 5e-3);
}

INSTANTIATE_TEST_SUITE_P(Bodies, TessThin, ::testing::ValuesIn(kThin),
                         [](const auto& info) { return std::string(info.param.name); });

// A sheet ruled along y (200 wide) over a profile of degree 2 in the x-z plane whose short span
// [0.4, 0.4 + e] (each end a double knot) reaches 1,000 across, bowed up by 15 at its middle,
// between a rise of 100 and a drop to the floor: a span shorter than the sampling's least step.
// Its whole mesh, free or as a face, follows the bow: it reaches the top of the bow, and its area
// keeps to the exact one.
struct FarSpanCASE {
    const char* name;
    double e;
};

class TessFarSpan : public ::testing::TestWithParam<FarSpanCASE>
{
};

TEST_P(TessFarSpan, GridFollowsTheBowOfTheShortSpan)
{
    const double a = 0.4, e = GetParam().e, bow = 15.0;
    const double xz[7][2] = {{0, 0},      {0, 50},    {0, 100}, {500, 100 + 2 * bow},
                             {1000, 100}, {1040, 60}, {1040, 0}};
    std::vector<P3> pts;
    for (const auto& q : xz)
        for (const double y : {0.0, 200.0})
            pts.push_back({q[0], y, q[1]});
    KxgeomBSPLsrf* s = Net(1, 2, {0, 0, 1, 1}, {0, 0, 0, a, a, a + e, a + e, 1, 1, 1}, pts);
    ThinBODY b;
    b.body =
        std::make_unique<PolyBody>(std::vector<P3>{At(*s, 0, 0), At(*s, 1, 0), At(*s, 1, 1), At(*s, 0, 1)});
    AddFace(b, s, {0, 1, 2, 3}, {"a", "b", "c", "d"});
    // The width times the profile's length, span by span (a grid over the whole range would
    // step over the short span).
    double exact = 0.0;
    const double ends[4] = {0.0, a, a + e, 1.0};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 20000; ++i) {
            const double v0 = ends[k] + (ends[k + 1] - ends[k]) * i / 20000.0;
            const double v1 = ends[k] + (ends[k + 1] - ends[k]) * (i + 1) / 20000.0;
            const P3 p = At(*s, 0.0, v0), q = At(*s, 0.0, v1);
            exact += 200.0 * std::hypot(q[0] - p[0], q[2] - p[2]);
        }
    const ThinMESH face = Mesh(b, 1100, 0.0);
    double zHi = -1e300;
    for (const KxsrfFACETpt& p : KxTessSurfaceForExport(*s, 1100))
        zHi = std::max(zHi, p.point[2]);
    std::printf(
        "[ FARSPAN  ] e %g: face %zu facets, z up to %.3f, area/exact %.5f; free surface z up to %.3f\n", e,
        face.facets, face.zHi, face.area / exact, zHi);
    EXPECT_GT(face.zHi, 100.0 + 0.9 * bow);
    EXPECT_GT(zHi, 100.0 + 0.9 * bow);
    EXPECT_NEAR(face.area / exact, 1.0, 1e-3);
    EXPECT_EQ(face.over, 0u);
}

const FarSpanCASE kFarSpans[] = {{"thousandth", 1e-3}, {"tenThousandth", 1e-4}};

INSTANTIATE_TEST_SUITE_P(Spans, TessFarSpan, ::testing::ValuesIn(kFarSpans),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
