// The kinds of opening between faces that files written elsewhere showed, each on a small body of
// its own: the faces of a shared edge must close along it at the sample grid and at an accuracy.
#include "tessellation/KxtessEXPORT.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxtopoWALK.h"
#include "tessellation/tests/KxtestPOLYBODY.h"
#include "tessellation/tests/KxtessCHORDcheck.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

using kxtest::P3;
using kxtest::PolyBody;

// The length of the sides used by one triangle, and the number of sides used by more than two.
struct OPEN {
    double length = 0.0;
    size_t over = 0;
};

// A corner at the single precision of a binary STL.
using FLOATpt = std::array<float, 3>;
FLOATpt FloatPt(const double* p)
{
    return {float(p[0]), float(p[1]), float(p[2])};
}

OPEN OpenSides(const KxtessBODY& t)
{
    std::map<std::pair<FLOATpt, FLOATpt>, int> sides;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3)
            for (size_t k = 0; k < 3; ++k) {
                const auto a = FloatPt(r[i + k].point);
                const auto b = FloatPt(r[i + (k + 1) % 3].point);
                if (a != b)
                    ++sides[{std::min(a, b), std::max(a, b)}];
            }
    }
    OPEN out;
    for (const auto& [s, n] : sides) {
        out.over += n > 2 ? 1 : 0;
        if (n == 1)
            out.length +=
                std::hypot(s.second[0] - s.first[0], s.second[1] - s.first[1], s.second[2] - s.first[2]);
    }
    return out;
}

// The pairs of steps of a closed chain that cross in the parameter plane.
size_t StepCrossings(const std::vector<KxchainPT>& c)
{
    auto orient = [](const double* p, const double* q, const double* r) {
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
    };
    size_t n = 0;
    for (size_t i = 0; i < c.size(); ++i)
        for (size_t j = i + 2; j < c.size(); ++j) {
            if (i == 0 && j + 1 == c.size())
                continue;
            const double* a = c[i].uv;
            const double* b = c[(i + 1) % c.size()].uv;
            const double* p = c[j].uv;
            const double* q = c[(j + 1) % c.size()].uv;
            const double d1 = orient(a, b, p), d2 = orient(a, b, q), d3 = orient(p, q, a),
                         d4 = orient(p, q, b);
            n += ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)) ? 1
                                                                                                          : 0;
        }
    return n;
}

// A biquadratic sheet over the parallelogram from o along u and v (unit length each), its middle
// control point lifted by h along u x v: curved, so its sample grid has lines inside.
KxrPTR<KxgeomBSPLsrf> Dome(const P3& o, const P3& u, const P3& v, double h)
{
    KxrPTR<KxgeomBSPLsrf> s = KxgeomBSPLsrf::MakeRectangle(o.data(), 1.0, u.data(), 1.0, v.data());
    s = s->ElevateDegree(0, 2)->ElevateDegree(1, 2);
    const P3 n = kxtest::Cross(u, v);
    for (int i = 0; i < 3; ++i)
        s->Ctlpt(1, 1)[i] += h * n[size_t(i)];
    s->SetAnalySrf(nullptr, false);
    s->kind = KxgeomBSPLsrf::KIND_GENERAL;
    s->ClearCaches();
    return s;
}

// Two domes side by side, mirror images across their shared edge from (0, 0, 0) to (1, 0, 0), so
// that their grid lines cross that edge at the same points. The first face's pcurve of the edge
// strays from it: a parabola bulging off the side v = 0 by `bulge` with its top at u = `top`,
// while the edge and the other face's pcurve run straight. Where both faces' lines cross the
// edge at one curve point, the other face's crossing mapped through the straying pcurve lands a
// hair along it from this face's own crossing on the line.
struct StrayPcurveSTRIP {
    PolyBody b;

    StrayPcurveSTRIP(double top, double bulge)
        : b({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, -1, 0}, {0, -1, 0}})
    {
        const P3 x{1, 0, 0}, y{0, 1, 0};
        const double a[2] = {0, 0}, m[2] = {top, 2 * bulge}, e[2] = {1, 0};
        b.FaceWith(Dome({0, 0, 0}, x, y, 0.3).get(), {{0, 1, kxtest::Bezier2(a, m, e, 2)},
                                                      {1, 2, kxtest::Line2(1, 0, 1, 1)},
                                                      {2, 3, kxtest::Line2(1, 1, 0, 1)},
                                                      {3, 0, kxtest::Line2(0, 1, 0, 0)}});
        // The mirror image: from (1, 0, 0) along -x and -y, its normal up as well.
        b.FaceWith(Dome({1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, 0.3).get(), {{1, 0, kxtest::Line2(0, 0, 1, 0)},
                                                                        {0, 5, kxtest::Line2(1, 0, 1, 1)},
                                                                        {5, 4, kxtest::Line2(1, 1, 0, 1)},
                                                                        {4, 1, kxtest::Line2(0, 1, 0, 0)}});
    }
};

struct ClosureCASE {
    const char* name;
    double top, bulge;
};

class TessClosureStray : public ::testing::TestWithParam<ClosureCASE>
{
};

// The first face's chain runs along the shared edge (u from 0 to 1) without a step back: the
// points of one curve point stand at one place, so the chain never folds back over a grid line.
// And the strip's only open sides are its outline (length 6). At the sample grid and two chords.
TEST_P(TessClosureStray, ChainRunsOnAlongTheEdgeAndTheStripCloses)
{
    const ClosureCASE& c = GetParam();
    for (const double chord : {0.0, 1e-2, 1e-3}) {
        SCOPED_TRACE(chord);
        StrayPcurveSTRIP s(c.top, c.bulge);
        Kxtolerances tol;
        const auto t = KxTessBodyForExport(*s.b.body, 2.0, tol, {chord, 0.0});
        ASSERT_EQ(t->FailedCount(), 0u);
        Kxtolerances jobTol = t->Tolerances();
        const std::vector<KxdbLOOP*> loops = KxFaceLoops(*t->Face(0));
        ASSERT_EQ(loops.size(), 1u);
        const std::vector<KxchainPT> chain = KxLoopBdryChain(*t, *loops[0], jobTol);
        size_t back = 0, along = 0;
        for (size_t k = 1; k < chain.size() && chain[k].uv[0] > 0.0 && chain[k - 1].uv[0] < 1.0; ++k) {
            ++along;
            back += chain[k].uv[0] < chain[k - 1].uv[0] ? 1 : 0;
        }
        EXPECT_GT(along, 3u);
        EXPECT_EQ(back, 0u);
        const OPEN o = OpenSides(*t);
        EXPECT_EQ(o.over, 0u);
        EXPECT_NEAR(o.length, 6.0, 1e-6);
    }
}

const ClosureCASE kStray[] = {
    {"ahead", 0.3, 2e-3},
    {"behind", 0.7, 2e-3},
    {"far_ahead", 0.2, 2e-2},
    {"far_behind", 0.8, 2e-2},
};

INSTANTIATE_TEST_SUITE_P(Kinds, TessClosureStray, ::testing::ValuesIn(kStray),
                         [](const auto& info) { return std::string(info.param.name); });

// A plane face between two arcs that dip side by side a narrow gap apart: the outer from (0, 0, 0)
// to (1, 0, 0) down to y = -depth / 2... its control point at y = -depth; the inner, shorter, from
// (1 - inset, 0, 0) back to (inset, 0, 0) with its control point at y = -inner; short lines close
// the band at its ends. Sampled for a coarse chord, the steps of one arc come nearer the other's
// than the arcs bow from them.
struct BandBODY {
    PolyBody b;

    BandBODY(double inset, double inner) : b({{0, 0, 0}, {1, 0, 0}, {1 - inset, 0, 0}, {inset, 0, 0}})
    {
        const double o[3] = {0, 0, 0}, m[3] = {0.5, -1.0, 0}, e[3] = {1, 0, 0};
        const double i0[3] = {1 - inset, 0, 0}, im[3] = {0.5, -inner, 0}, i1[3] = {inset, 0, 0};
        KxnameTABLE* t = b.model.NameTable();
        b.edges[{0, 1}].reset(new KxdbEDGE(b.v[0].get(), b.v[1].get(), kxtest::Bezier2(o, m, e, 3).get(), t));
        b.edges[{2, 3}].reset(
            new KxdbEDGE(b.v[2].get(), b.v[3].get(), kxtest::Bezier2(i0, im, i1, 3).get(), t));
        // The plane z = 0 from y = -1: (u, v) = (x, y + 1).
        const double O[3] = {0, -1, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        const double uo[2] = {0, 1}, um[2] = {0.5, 0}, ue[2] = {1, 1};
        const double vi0[2] = {1 - inset, 1}, vim[2] = {0.5, 1 - inner}, vi1[2] = {inset, 1};
        b.FaceWith(KxgeomBSPLsrf::MakeRectangle(O, 1.0, X, 1.0, Y).get(),
                   {{0, 1, kxtest::Bezier2(uo, um, ue, 2)},
                    {1, 2, kxtest::Line2(1, 1, 1 - inset, 1)},
                    {2, 3, kxtest::Bezier2(vi0, vim, vi1, 2)},
                    {3, 0, kxtest::Line2(inset, 1, 0, 1)}});
    }
};

struct BandCASE {
    const char* name;
    double inset, inner;
};

class TessClosureBand : public ::testing::TestWithParam<BandCASE>
{
};

// The band's open sides are its edges' points and nothing else: no point where two steps cross.
TEST_P(TessClosureBand, LoopStepsNeverCross)
{
    const BandCASE& c = GetParam();
    for (const double chord : {0.0, 1e-2, 3e-3, 1e-3}) {
        SCOPED_TRACE(chord);
        BandBODY s(c.inset, c.inner);
        Kxtolerances tol;
        const auto t = KxTessBodyForExport(*s.b.body, 1.0, tol, {chord, 0.0});
        ASSERT_EQ(t->FailedCount(), 0u);
        double outline = 0.0;
        for (const auto& [key, e] : s.b.edges) {
            const auto* pts = t->EdgePoints(e.get());
            ASSERT_NE(pts, nullptr);
            for (size_t k = 0; k + 1 < pts->size(); ++k) {
                const double* a = (*pts)[k]->Rep()->point;
                const double* q = (*pts)[k + 1]->Rep()->point;
                outline += std::hypot(q[0] - a[0], q[1] - a[1], q[2] - a[2]);
            }
        }
        const OPEN o = OpenSides(*t);
        EXPECT_EQ(o.over, 0u);
        EXPECT_NEAR(o.length, outline, 1e-6);
        // The loop's chain in the parameter plane: no two of its steps cross.
        Kxtolerances jobTol = t->Tolerances();
        const std::vector<KxchainPT> chain = KxLoopBdryChain(*t, *KxFaceLoops(*t->Face(0)).front(), jobTol);
        EXPECT_EQ(StepCrossings(chain), 0u);
    }
}

const BandCASE kBand[] = {
    {"narrow", 0.02, 0.96},    {"narrower", 0.01, 0.98}, {"thin", 0.005, 0.99},
    {"thinner", 0.002, 0.996}, {"hair", 0.001, 0.999},   {"wide_ends", 0.1, 0.85},
};

INSTANTIATE_TEST_SUITE_P(Kinds, TessClosureBand, ::testing::ValuesIn(kBand),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
