// The chord on every kind of surface: one face over a part of a surface's parameter rectangle,
// its edges the surface's own parameter lines, meshed to two accuracies; no point of a triangle
// (corners, along its sides, inside) lies farther from the surface than the accuracy.
#include "tessellation/KxtessEXPORT.h"

#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "geometry/tests/KxprojTestSrf.h"
#include "tessellation/KxtessEXPORTint.h"
#include "tessellation/tests/KxtessCHORDcheck.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace
{

using kxtest::P3;
using kxtest::PolyBody;

struct KindCASE {
    const char* name;
    std::function<KxrPTR<KxgeomBSPLsrf>()> make;
    double u0, u1, v0, v1; // the face's part of the parameter rectangle, as fractions of it
    double size;           // about the face's size; the accuracies are parts of it
};

// A wavy bicubic net of 6 x 6 points; rational: with weights from 0.5 to 2.
KxrPTR<KxgeomBSPLsrf> Wavy(bool rational)
{
    std::vector<double> net;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) {
            const double w = rational ? 1.25 + 0.75 * std::sin(0.9 * i + 1.7 * j) : 1.0;
            const double p[3] = {double(i), double(j), 0.6 * std::sin(1.3 * i) * std::cos(0.9 * j)};
            net.insert(net.end(), {p[0] * w, p[1] * w, p[2] * w});
            if (rational)
                net.push_back(w);
        }
    return KxrPTR<KxgeomBSPLsrf>(kxtest::MakeSrf(3, 3, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3},
                                                 {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, net, !rational));
}

const KindCASE kKinds[] = {
    {"plane",
     [] {
         const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 0.6, 0.8};
         return KxgeomBSPLsrf::MakeRectangle(O, 4, U, 3, V);
     },
     0, 1, 0, 1, 4},
    {"cylinder", [] { return KxrPTR<KxgeomBSPLsrf>(kxprojtest::Cylinder(2, 0, 3)); }, 0.05, 0.8, 0, 1, 4},
    {"cone", [] { return KxrPTR<KxgeomBSPLsrf>(kxprojtest::Cone(2)); }, 0, 0.6, 0.15, 1, 4},
    // From below the equator to near the pole, where the parameter lines crowd together.
    {"sphere", [] { return KxrPTR<KxgeomBSPLsrf>(kxprojtest::Sphere(10)); }, 0.05, 0.7, 0.4, 0.985, 20},
    // Round the inside of the tube, where it bends two ways.
    {"torus", [] { return KxrPTR<KxgeomBSPLsrf>(kxprojtest::Torus(3, 1)); }, 0.05, 0.55, 0.1, 0.9, 8},
    {"bspline", [] { return Wavy(false); }, 0, 1, 0, 1, 5},
    {"rationalBspline", [] { return Wavy(true); }, 0, 1, 0, 1, 5},
    // A vase: a cubic profile turned round the axis.
    {"revolved",
     [] {
         return KxrPTR<KxgeomBSPLsrf>(kxprojtest::Revolve(
             3, {0, 0, 0, 0, 1, 1, 1, 1}, {{1, 0, 1}, {2.5, 1, 1}, {0.6, 2, 1}, {1.5, 3, 1}}));
     },
     0, 0.75, 0, 1, 5},
    {"offset",
     [] {
         KxrPTR<KxgeomBSPLsrf> base(kxprojtest::Paraboloid());
         return KxrPTR<KxgeomBSPLsrf>(new KxbsplOFFSET(*base, 0.2));
     },
     0, 1, 0, 1, 3},
};

// The face over [u0, u1] x [v0, v1] of the surface, bounded by its parameter lines.
struct KindFACE {
    std::unique_ptr<PolyBody> body;
    KxrPTR<KxgeomBSPLsrf> srf;
};

KindFACE MakeFace(const KindCASE& c)
{
    KindFACE f;
    f.srf = c.make();
    const KxgeomBSPLsrf& s = *f.srf;
    const double ru = s.RangeEnd(0) - s.RangeStart(0), rv = s.RangeEnd(1) - s.RangeStart(1);
    const double u0 = s.RangeStart(0) + c.u0 * ru, u1 = s.RangeStart(0) + c.u1 * ru;
    const double v0 = s.RangeStart(1) + c.v0 * rv, v1 = s.RangeStart(1) + c.v1 * rv;
    auto at = [&](double u, double v) {
        const double uv[2] = {u, v};
        P3 p;
        s.EvalDerivsUV(uv, 0, p.data(), nullptr, false);
        return p;
    };
    f.body = std::make_unique<PolyBody>(std::vector<P3>{at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)});
    PolyBody& b = *f.body;
    // The edge from corner i to corner j (i < j): the parameter line at x along d from a to b.
    Kxtolerances tol;
    auto edge = [&](int i, int j, double x, int d, double a, double e) {
        const auto* offset = dynamic_cast<const KxbsplOFFSET*>(&s);
        KxrPTR<KxgeomBSPLcrv> crv = offset ? offset->IsoCrvPart(x, d, a, e, tol) : s.IsoCrvPart(x, d, a, e);
        crv->Reparam(0.0, 1.0);
        b.edges[{i, j}].reset(
            new KxdbEDGE(b.v[size_t(i)].get(), b.v[size_t(j)].get(), crv.get(), b.model.NameTable()));
    };
    edge(0, 1, v0, 0, u0, u1);
    edge(1, 2, u1, 1, v0, v1);
    edge(2, 3, v1, 0, u1, u0);
    edge(0, 3, u0, 1, v0, v1);
    b.FaceWith(f.srf.get(), {{0, 1, kxtest::Line2(u0, v0, u1, v0)},
                             {1, 2, kxtest::Line2(u1, v0, u1, v1)},
                             {2, 3, kxtest::Line2(u1, v1, u0, v1)},
                             {3, 0, kxtest::Line2(u0, v1, u0, v0)}});
    return f;
}

class TessChordKinds : public ::testing::TestWithParam<KindCASE>
{
};

TEST_P(TessChordKinds, NoPointOfAFacetFartherThanTheChord)
{
    const KindCASE& c = GetParam();
    KindFACE f = MakeFace(c);
    // The edges end at the corners.
    for (const auto& [key, e] : f.body->edges) {
        double p[3];
        e->Crv()->EvalDerivs(e->Crv()->RangeEnd(), 0, p, false, false);
        const double* q = f.body->v[size_t(key.second)]->Point();
        ASSERT_LT(std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]), 1e-6 * c.size)
            << key.first << key.second;
    }
    size_t last = 0;
    for (const double relative : {1e-2, 1e-3}) {
        const double chord = relative * c.size;
        Kxtolerances tol;
        const auto t = KxTessBodyForExport(*f.body->body, c.size, tol, {chord, 0.0}, false);
        ASSERT_EQ(t->FailedCount(), 0u) << t->FailureText(0);
        const kxtesscheck::KxtessCHECK k = kxtesscheck::CheckTessBody(*t, chord);
        static const char* const kWhere[] = {"a corner", "a side", "inside"};
        std::printf("[ KIND     ] %s at %g: %zu facets, worst/chord %.3f (%s), edge gap %.2g\n", c.name,
                    chord, k.facets, k.worst / chord, kWhere[k.worstWhere], k.edgeGap);
        EXPECT_LE(k.worstMeshed, chord)
            << "at (" << k.worstUv[0] << ", " << k.worstUv[1] << ") of " << k.worstCorners[0] << " "
            << k.worstCorners[1] << " / " << k.worstCorners[2] << " " << k.worstCorners[3] << " / "
            << k.worstCorners[4] << " " << k.worstCorners[5];
        EXPECT_EQ(k.over, 0u);
        EXPECT_GE(k.facets, last);
        last = k.facets;
    }
}

INSTANTIATE_TEST_SUITE_P(Surfaces, TessChordKinds, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The grid of a sphere thinned to a chord: its pole rows, where the derivatives across the row
// vanish and the cross product left is rounding, hold no lines apart by the angle. An angle far
// coarser than the chord (0.5 rad; the chord allows steps of 0.13 rad) keeps the lines the
// chord keeps.
TEST(TessThinGrid, PoleRowsHoldNoLinesByTheAngle)
{
    const KxrPTR<KxgeomBSPLsrf> sphere(kxprojtest::Sphere(10));
    auto even = [](double lo, double hi, int n) {
        std::vector<double> out;
        for (int i = 0; i <= n; ++i)
            out.push_back(lo + (hi - lo) * i / n);
        return out;
    };
    const std::vector<double> none[2];
    std::vector<double> chordOnly[2] = {even(sphere->RangeStart(0), sphere->RangeEnd(0), 104),
                                        even(sphere->RangeStart(1), sphere->RangeEnd(1), 54)};
    std::vector<double> withAngle[2] = {chordOnly[0], chordOnly[1]};
    kxtess::ThinGridLines(*sphere, chordOnly, none, KxtessACCURACY{0.02, 0.0});
    kxtess::ThinGridLines(*sphere, withAngle, none, KxtessACCURACY{0.02, 0.5});
    EXPECT_LT(chordOnly[0].size(), 70u);
    EXPECT_EQ(withAngle[0].size(), chordOnly[0].size());
    EXPECT_EQ(withAngle[1].size(), chordOnly[1].size());
}

} // namespace
