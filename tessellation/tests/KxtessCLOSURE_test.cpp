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

OPEN OpenSides(const KxtessBODY& t)
{
    std::map<std::pair<kxtesscheck::KxfloatPT, kxtesscheck::KxfloatPT>, int> sides;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3)
            for (size_t k = 0; k < 3; ++k) {
                const auto a = kxtesscheck::FloatPt(r[i + k].point);
                const auto b = kxtesscheck::FloatPt(r[i + (k + 1) % 3].point);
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

} // namespace
