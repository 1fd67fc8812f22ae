// Intersection curves on swept and spun surfaces: the tracer's steps follow the bending the nodes'
// own surfaces tell (their normal curvature at the nodes' own parameters of each point), and the
// curves read from a file are evaluable and lie on both surfaces.
#include <gtest/gtest.h>

#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "translators/xt/KxxtCURVE.h"
#include "translators/xt/KxxtENTITY.h"
#include "translators/xt/KxxtMODEL.h"
#include "translators/xt/KxxtSURFACE.h"
#include "translators/xt/tests/KxxtIMPORTfixture.h"
#include "translators/xt/tests/KxxtGEOMfixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace
{

// The intersection node of the edge at the bottom cap (its chart at z = 0).
const KxxtINTSECT* BottomCurve(const KxxtMODEL& xt)
{
    for (const KxxtINTSECT* ic : KxXtIntersectionNodes(xt))
        if (ic->chart.node && ic->chart.node->points.size() >= 3 && ic->chart.node->points[2] == 0.0)
            return ic;
    return nullptr;
}

// Elliptic cylinder: the ellipse of radii a (x) and b (y) swept along +z, from z = 0 to z = h.
constexpr double kEa = 0.04, kEb = 0.01, kEh = 0.03;
// Flat cone frustum: the line from (r0, 0, 0) to (r1, 0, h) spun about z.
constexpr double kFr0 = 0.02, kFr1 = 0.06, kFh = 0.004;

std::string EllipticText()
{
    return KxXtIntersectionEdgesText(
        0, kEa, kEh, kEa,
        [](KxxtTEXTwriter& w, int index, char sense) { KxXtSweptCircleRecords(w, index, sense, kEa, kEb); },
        {}, kEb);
}

std::string FlatFrustumText()
{
    KxxtREVsenses inward; // an upward profile: the spun normal runs inward
    inward.sideFace = '-';
    const double L = std::hypot(kFr1 - kFr0, kFh);
    return KxXtIntersectionEdgesText(
        0, kFr0, kFh, kFr1,
        [L](KxxtTEXTwriter& w, int index, char sense) {
            const double p[3] = {kFr0, 0, 0}, d[3] = {(kFr1 - kFr0) / L, 0, kFh / L};
            KxXtSpunRecords(w, index, sense, false, p, d, 0);
        },
        inward);
}

// How far p is from the side surface and from the cap plane at height z (file metres).
struct SIDES {
    const char* name;
    std::string text;
    std::function<double(const double*)> offSide;
    double z0, z1;
};

std::vector<SIDES> Fixtures()
{
    const auto ellipse = [](const double* p) {
        // The distance to the ellipse, near enough: the level value over its gradient.
        const double f = p[0] * p[0] / (kEa * kEa) + p[1] * p[1] / (kEb * kEb) - 1.0;
        const double gx = 2 * p[0] / (kEa * kEa), gy = 2 * p[1] / (kEb * kEb);
        return std::fabs(f) / std::hypot(gx, gy);
    };
    const auto frustum = [](const double* p) {
        // The distance from the slanted line in the half plane through the axis.
        const double rho = std::hypot(p[0], p[1]), L = std::hypot(kFr1 - kFr0, kFh);
        return std::fabs((rho - kFr0) * kFh - p[2] * (kFr1 - kFr0)) / L;
    };
    return {{"elliptic cylinder (swept ellipse)", EllipticText(), ellipse, 0.0, kEh},
            {"flat cone frustum (spun line)", FlatFrustumText(), frustum, 0.0, kFh}};
}

double OffCap(const SIDES& f, const double* p)
{
    return std::min(std::fabs(p[2] - f.z0), std::fabs(p[2] - f.z1));
}

// Origin, axis (or normal) and x axis of a node placed about the z axis through the origin.
void AboutZ(KxxtVEC& origin, KxxtVEC& axis, KxxtVEC& x)
{
    origin = {0, 0, 0};
    axis = {0, 0, 1};
    x = {1, 0, 0};
}

} // namespace

// A point of each kind of surface found back at the node's own parameters: evaluated at uv, the
// point gives parameters that evaluate to it again, and the bending told there is the node's
// normal curvature at uv. A spun profile off the node's x axis bends round the axis all the same.
TEST(KxxtINTbend, PointsAreFoundAtTheNodesOwnParameters)
{
    KxxtCYLINDER cylinder;
    AboutZ(cylinder.pvec, cylinder.axis, cylinder.xAxis);
    cylinder.radius = 0.5;
    KxxtCONE cone;
    AboutZ(cone.pvec, cone.axis, cone.xAxis);
    cone.radius = 0.5;
    cone.sinHalfAngle = std::sin(0.3);
    cone.cosHalfAngle = std::cos(0.3);
    KxxtTORUS torus;
    AboutZ(torus.centre, torus.axis, torus.xAxis);
    torus.majorRadius = 2.0;
    torus.minorRadius = 0.5;
    KxxtELLIPSE ellipse;
    AboutZ(ellipse.centre, ellipse.normal, ellipse.xAxis);
    ellipse.majorRadius = 2.0;
    ellipse.minorRadius = 0.5;
    KxxtSWEPT swept;
    swept.section.node = &ellipse;
    swept.sweep = {0, 0.6, 0.8};
    KxxtOFFSET offsetSwept;
    offsetSwept.surface.node = &swept;
    offsetSwept.offset = 0.1;
    // A tilted circle off the axis spun about z: a torus-like surface whose profile stands at +y.
    KxxtCIRCLE circle;
    circle.centre = {0, 2, 0};
    circle.normal = {1, 0, 0};
    circle.xAxis = {0, 1, 0};
    circle.radius = 0.5;
    KxxtSPUN spun;
    spun.profile.node = &circle;
    AboutZ(spun.base, spun.axis, spun.xAxis);
    KxxtLINE upward;
    upward.pvec = {0, 1, 0};
    upward.direction = {0, 0, 1};
    KxxtSPUN spunLine;
    spunLine.profile.node = &upward;
    AboutZ(spunLine.base, spunLine.axis, spunLine.xAxis);
    struct CASE {
        const char* name;
        const KxxtSURFACE* s;
        double u, v;
    };
    const CASE cases[] = {
        {"cylinder", &cylinder, 1.0, 0.3},
        {"cone", &cone, -2.0, 0.4},
        {"torus", &torus, 2.5, -1.0},
        {"swept ellipse", &swept, 0.7, 0.5},
        {"offset of the swept ellipse", &offsetSwept, 4.0, -0.2},
        {"spun circle", &spun, 0.4, 1.2},
        {"spun line", &spunLine, 0.3, -2.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxxtSRFbend bend(*c.s);
        ASSERT_TRUE(bend.ActiveP());
        const double uv[2] = {c.u, c.v};
        double e[9];
        ASSERT_TRUE(KxXtSurfaceEvalDerivs(*c.s, uv, e));
        double found[2], again[9];
        ASSERT_TRUE(bend.ParamsAt(e, found));
        ASSERT_TRUE(KxXtSurfaceEvalDerivs(*c.s, found, again));
        EXPECT_LT(std::sqrt(KxSqrDistance(e, again, 3)), 1e-9);
        // Along both parameter directions the bending told is the node's at uv.
        for (const double* t : {e + 3, e + 6}) {
            double d[3];
            ASSERT_EQ(KxNormalize(d, t, 3), 0);
            EXPECT_NEAR(bend.NormalCurvature(e, uv, d), KxXtSurfaceNormalCurvature(*c.s, uv, d), 1e-9);
        }
    }
    // Round the axis at the spun line's own profile point (0, 1, z): a cylinder of radius 1.
    const double at[2] = {0.3, 0.0}, round[3] = {-1, 0, 0};
    EXPECT_NEAR(KxXtSurfaceNormalCurvature(spunLine, at, round), 1.0, 1e-12);
    // B-surfaces bend as their model surfaces do: no bend of their own.
    KxxtBsurf bsurf;
    EXPECT_FALSE(KxxtSRFbend(bsurf).ActiveP());
}

// Read from a file, converted as a user opens it: a solid whose two edges are intersection
// curves of the side (a swept ellipse; a spun line) and a cap closes with every edge kept, and its
// edge curves lie on both surfaces; each intersection node is evaluable at a parameter and gives
// points on both surfaces.
TEST(KxxtINTbend, IntersectionEdgesOnSweptAndSpunSurfacesReadWhole)
{
    for (const SIDES& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        KxxtMODEL xt;
        ASSERT_TRUE(KxXtReadText(xt, f.text).ok);
        const std::vector<const KxxtINTSECT*> nodes = KxXtIntersectionNodes(xt);
        ASSERT_EQ(nodes.size(), 2u);
        for (const KxxtINTSECT* node : nodes) {
            const KxxtINTSECT& ic = *node;
            EXPECT_TRUE(KxXtCurveEvaluableP(ic));
            double first[6];
            ASSERT_TRUE(KxXtCurveEvalPtTan(ic, -1.0, first));
            double worst = 0.0;
            for (int k = 1; k < 40; ++k) {
                double out[6];
                ASSERT_TRUE(KxXtCurveEvalPtTan(ic, ic.table.params.back() * k / 40.0, out));
                worst = std::max({worst, f.offSide(out), OffCap(f, out)});
            }
            // Evaluation refines onto both surfaces until their feet are within 1e-5.
            EXPECT_LT(worst, 1e-5);
        }

        KxdbMODEL model;
        const KxxtCONVERTED out = KxXtConvertText(model, f.text, u"bend.x_t");
        ASSERT_EQ(out.ents.size(), 1u) << out.messages;
        auto* body = dynamic_cast<KxdbBODY*>(out.ents[0].get());
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->kind, KxdbBODY::kClosed);
        EXPECT_EQ(out.counts.edgesDropped, 0) << out.messages;
        EXPECT_EQ(out.messages.find("placeholder"), std::string::npos) << out.messages;
        // The model is in millimetres.
        double worst = 0.0;
        int curves = 0;
        for (KxdbSHELL* s : KxBodyShells(*body))
            for (KxdbFACE* face : KxShellFaces(*s))
                for (KxdbLOOP* loop : KxFaceLoops(*face))
                    for (KxdbEDGEuse* use : KxLoopUses(*loop)) {
                        ASSERT_NE(use->GetEdge(), nullptr);
                        const KxgeomBSPLcrv* crv = use->GetEdge()->Crv();
                        ASSERT_NE(crv, nullptr);
                        ++curves;
                        for (int k = 0; k <= 100; ++k) {
                            double p[3];
                            ASSERT_EQ(crv->EvalDerivs(crv->RangeStart() +
                                                          (crv->RangeEnd() - crv->RangeStart()) * k / 100,
                                                      0, p, false, false),
                                      0);
                            for (double& x : p)
                                x /= 1000.0;
                            // Seam edges run along the side only.
                            worst = std::max(worst, f.offSide(p));
                        }
                    }
        EXPECT_GT(curves, 3);
        EXPECT_LT(worst, 1e-7);
    }
}

// The steps of the trace round each edge follow the closed forms of the nodes' bending:
// round the elliptic cylinder's cap a tenth of the ellipse's radius of curvature where that is
// shorter than the longest step (tight at the ends of the long axis, long across the flat sides);
// round the flat frustum's small cap a tenth of the radius times the cosine of the surface's tilt
// from the axis, as the spun surface's bending (1 / radius round the axis) over the cap's crossing
// angle makes it, well short of the tenth of the radius the ring's own curvature would give.
TEST(KxxtINTbend, CurvatureDecidesTheSpacingOfTheTrace)
{
    const std::vector<SIDES> fixtures = Fixtures();
    // The step the bending gives at p (the cap plane bends nowhere): round the ellipse its radius
    // of curvature (a^2 sin^2 t + b^2 cos^2 t)^(3/2) / (a b); round the frustum's cap ring the
    // radius times the cosine of the tilt.
    const auto ellipseStep = [](const double* p) {
        const double c = p[0] / kEa, s = p[1] / kEb, q = kEa * kEa * s * s + kEb * kEb * c * c;
        return q * std::sqrt(q) / (kEa * kEb) / 10.0;
    };
    const double tilt = kFh / std::hypot(kFr1 - kFr0, kFh);
    const auto frustumStep = [tilt](const double*) { return kFr0 * tilt / 10.0; };
    const struct {
        const SIDES& f;
        double vertex[3];
        std::function<double(const double*)> expected;
    } cases[] = {{fixtures[0], {kEa, 0, 0}, ellipseStep}, {fixtures[1], {kFr0, 0, 0}, frustumStep}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f.name);
        KxxtMODEL xt;
        ASSERT_TRUE(KxXtReadText(xt, c.f.text).ok);
        const KxxtINTSECT* n = BottomCurve(xt);
        ASSERT_NE(n, nullptr);
        std::vector<double> pts, tans;
        double size = 0.0;
        ASSERT_TRUE(KxXtIntTracePts(*n, c.vertex, c.vertex, pts, tans, size));
        const size_t count = pts.size() / 3;
        ASSERT_GT(count, 20u);
        // The steps (the last, onto the end, left out) wherever the bending holds them short.
        double longest = 0.0;
        for (size_t i = 0; i + 2 < count; ++i)
            longest = std::max(longest, std::sqrt(KxSqrDistance(&pts[3 * i], &pts[3 * i + 3], 3)));
        int decided = 0;
        for (size_t i = 0; i + 2 < count; ++i) {
            const double* p = &pts[3 * i];
            const double expected = c.expected(p);
            if (expected > 1.05 * longest) // held to the longest step the march takes
                continue;
            ++decided;
            EXPECT_NEAR(std::sqrt(KxSqrDistance(p, p + 3, 3)) / expected, 1.0, 0.05) << i;
        }
        EXPECT_GT(decided, 20);
    }
    // The frustum's steps are well short of the tenth of the ring's radius its own curvature gives.
    EXPECT_LT(frustumStep(nullptr), 0.5 * kFr0 / 10.0);
}
