// Curves given by parameters on surfaces of revolution (120) and tabulated cylinders (122): the
// angle mapper of an arc, the seam cut, and trimmed surfaces whose boundary is given only in the
// surface's own parameters, each becoming a face of the right area on the right curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/KxbsplARC.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/Kxtolerances.h"
#include "translators/iges/KxigesPCRVmap.h"
#include "translators/iges/tests/KxigesTEST.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "import/KxloopREPAIR.h"
#include "import/KxprepBODY.h"
#include "tessellation/KxtessEXPORT.h"

using namespace igestest;

namespace
{

constexpr double kPi = std::numbers::pi;
constexpr const char* kDependent = "00010000";

// Angle of a point about the z axis.
double AngleOf(const double* p)
{
    return std::atan2(p[1], p[0]);
}

TEST(IgesArcParam, AnglesBecomeParametersOfTheArc)
{
    // A circle of radius 2 about the origin in three spans, from angle 0.5 through 5 radians.
    const double C[3] = {0, 0, 0}, A[3] = {0, 0, 1};
    const double S[3] = {2 * std::cos(0.5), 2 * std::sin(0.5), 0};
    const double X[3] = {std::cos(0.5), std::sin(0.5), 0}, Y[3] = {-std::sin(0.5), std::cos(0.5), 0};
    const KxrPTR<KxgeomBSPLcrv> arc = KxBsplCircArcFrame(C, S, A, X, Y, 5.0, 0.5);
    ASSERT_TRUE(arc);
    const KxframeREC frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const KxArcParam map(*arc, frame, 1.0);
    ASSERT_TRUE(map.ValidP());
    const struct {
        double angle;
        bool wrap, ok;
        double expect; // the angle the point at the parameter has (mod 2 pi)
    } cases[] = {
        {0.5, false, true, 0.5},           {1.7, false, true, 1.7},          {4.0, false, true, 4.0},
        {5.5, false, true, 5.5},           {0.5 + 2 * kPi, true, true, 0.5}, {1.0 - 2 * kPi, true, true, 1.0},
        {1.0 + 2 * kPi, false, false, 0.}, {5.8, true, false, 0.},           {0.4, false, false, 0.},
    };
    for (const auto& c : cases) {
        double t = 0.0, rate = 0.0;
        ASSERT_EQ(map.ParamAtAngle(c.angle, t, c.wrap, &rate), c.ok) << c.angle;
        if (!c.ok)
            continue;
        double p[6];
        ASSERT_EQ(arc->EvalDerivs(t, 1, p, false, false), 0);
        EXPECT_NEAR(std::remainder(AngleOf(p) - c.expect, 2 * kPi), 0.0, 1e-12) << c.angle;
        // The rate turns angle speed into parameter speed: d angle / dt = 1 / rate.
        const double dAngle = (p[0] * p[4] - p[1] * p[3]) / (p[0] * p[0] + p[1] * p[1]);
        EXPECT_NEAR(dAngle * rate, 1.0, 1e-9) << c.angle;
    }
    // Counted from the arc's start, the same points come back.
    KxArcParam rebased(*arc, frame, 1.0);
    rebased.Rebase();
    for (const double a : {0.0, 1.2, 3.3, 5.0}) {
        double t0 = 0.0, t1 = 0.0;
        ASSERT_TRUE(map.ParamAtAngle(a + 0.5, t0, false));
        ASSERT_TRUE(rebased.ParamAtAngle(a, t1, false));
        EXPECT_NEAR(t0, t1, 1e-12) << a;
    }
}

TEST(IgesArcParam, SeamCutsWhereTheAngleJumps)
{
    const double two = 2 * kPi;
    const struct {
        std::vector<double> pts; // (u, v) pairs
        std::vector<int> starts;
        std::vector<double> expect;
    } cases[] = {
        {{0, 1, 1, 2, 2, 3}, {0, 3}, {0, 1, 1, 2, 2, 3}},
        // Up through 2 pi: the seam point at half way in the angle distance, twice.
        {{0, two - 0.5, 1, 0.5}, {0, 2, 4}, {0, two - 0.5, 0.5, two, 0.5, 0, 1, 0.5}},
        // Down through 0.
        {{0, 0.25, 3, two - 0.5}, {0, 2, 4}, {0, 0.25, 1, 0, 1, two, 3, two - 0.5}},
        // A point on the seam already becomes the seam point.
        {{0, two - 0.00005, 1, 0.5}, {0, 1, 3}, {0, two, 0, 0, 1, 0.5}},
        {{0, 5.5, 1, 0.00005}, {0, 2, 3}, {0, 5.5, 1, two, 1, 0}},
    };
    for (const auto& c : cases) {
        std::vector<double> pts = c.pts, tans(c.pts.size(), 0.0);
        const std::vector<int> starts = KxSplitAtAngleSeam(pts, tans, 1, 0.0, two);
        EXPECT_EQ(starts, c.starts);
        ASSERT_EQ(pts.size(), c.expect.size());
        for (size_t i = 0; i < pts.size(); ++i)
            EXPECT_NEAR(pts[i], c.expect[i], 1e-12) << i;
    }
}

// ---- trimmed surfaces bounded in their own parameters

using KxEVAL = std::function<void(double, double, double*)>;

struct KxPCRVcase {
    const char* name;
    std::vector<DE> surface; // the surface's entities, the surface last
    std::array<double, 4> rect;
    KxEVAL eval;            // the IGES surface at its own parameters
    bool clockwise = false; // the boundary given the other way round
};

std::string Line2D(double u0, double v0, double u1, double v1)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.17g,%.17g,0.,%.17g,%.17g,0.", u0, v0, u1, v1);
    return buf;
}

// The case's surface trimmed by the rectangle of its parameters, given as a parameter-space
// composite of four lines only.
std::string TrimmedByRect(const KxPCRVcase& c)
{
    Builder f;
    for (DE d : c.surface) {
        d.status = kDependent;
        f.entities.push_back(d);
    }
    const int srf = static_cast<int>(2 * c.surface.size() - 1);
    const auto [u0, u1, v0, v1] = c.rect;
    double corner[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
    if (c.clockwise)
        std::swap(corner[1], corner[3]);
    std::string members = "4";
    for (int i = 0; i < 4; ++i) {
        DE d(110, Line2D(corner[i][0], corner[i][1], corner[i + 1][0], corner[i + 1][1]));
        d.status = "00010500";
        f.entities.push_back(d);
        members += "," + std::to_string(2 * f.entities.size() - 1);
    }
    DE comp(102, members);
    comp.status = "00010500";
    f.entities.push_back(comp);
    const int compDe = static_cast<int>(2 * f.entities.size() - 1);
    DE cps(142, "1," + std::to_string(srf) + "," + std::to_string(compDe) + ",0,1");
    cps.status = kDependent;
    f.entities.push_back(cps);
    const int cpsDe = static_cast<int>(2 * f.entities.size() - 1);
    f.entities.push_back(DE(144, std::to_string(srf) + ",1,0," + std::to_string(cpsDe)));
    return f.Text();
}

// Area of the surface over the rectangle (midpoint rule on the cross product of the derivatives).
double ExactArea(const KxPCRVcase& c)
{
    const auto [u0, u1, v0, v1] = c.rect;
    const int n = 400;
    const double du = (u1 - u0) / n, dv = (v1 - v0) / n, h = 1e-6;
    double area = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double u = u0 + (i + 0.5) * du, v = v0 + (j + 0.5) * dv;
            double p[3], pu[3], pv[3];
            c.eval(u, v, p);
            c.eval(u + h, v, pu);
            c.eval(u, v + h, pv);
            double a[3], b[3];
            for (int k = 0; k < 3; ++k)
                a[k] = (pu[k] - p[k]) / h, b[k] = (pv[k] - p[k]) / h;
            const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2],
                         z = a[0] * b[1] - a[1] * b[0];
            area += std::sqrt(x * x + y * y + z * z) * du * dv;
        }
    return area;
}

// Distance of p from the image of the rectangle's sides (a fine polyline of each).
double DistanceFromSides(const KxPCRVcase& c, const double* p)
{
    const auto [u0, u1, v0, v1] = c.rect;
    const double corner[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
    double best = 1e300;
    const int n = 1000;
    for (int s = 0; s < 4; ++s) {
        double a[3];
        c.eval(corner[s][0], corner[s][1], a);
        for (int i = 1; i <= n; ++i) {
            const double f = static_cast<double>(i) / n;
            double b[3];
            c.eval(corner[s][0] + f * (corner[s + 1][0] - corner[s][0]),
                   corner[s][1] + f * (corner[s + 1][1] - corner[s][1]), b);
            double d[3], q[3];
            for (int k = 0; k < 3; ++k)
                d[k] = b[k] - a[k], q[k] = p[k] - a[k];
            const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            const double t =
                dd > 0 ? std::clamp((q[0] * d[0] + q[1] * d[1] + q[2] * d[2]) / dd, 0.0, 1.0) : 0.0;
            best = std::min(best, std::hypot(q[0] - t * d[0], q[1] - t * d[1], q[2] - t * d[2]));
            std::copy_n(b, 3, a);
        }
    }
    return best;
}

// Area of the body's facets at a fine chord.
double FacetArea(KxdbBODY& body, const KxdbMODEL& model, double chord = 0.001)
{
    double size = 0.0;
    model.GetSize(size);
    const auto t = KxTessBodyForExport(body, size, KxGetTolerances(), {chord, 0.0});
    EXPECT_EQ(t->FailedCount(), 0u);
    return TessArea(*t);
}

// The one body a conversion made, prepared as every import is; null (a failure noted) otherwise.
KxdbBODY* PreparedBody(const Converted& conv)
{
    const auto bodies = conv.Of<KxdbBODY>(KxdbTypeBody);
    EXPECT_EQ(bodies.size(), 1u) << conv.log;
    if (bodies.size() != 1)
        return nullptr;
    KxprepIMPORT import;
    EXPECT_EQ(KxPrepareImportedBody(*bodies[0], KxSourceIges, KxGetTolerances(), import), 0);
    return bodies[0];
}

// Rotation of p about the z axis by a.
void TurnZ(double* p, double a)
{
    const double x = p[0], y = p[1];
    p[0] = std::cos(a) * x - std::sin(a) * y;
    p[1] = std::sin(a) * x + std::cos(a) * y;
}

// Numbers written in full.
std::string Num(double x)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// The unit circle as four rational quarters over the knots 0 .. 4: its nine control points and
// weights, and the angle of the point at a parameter.
constexpr double kCircle[9][2] = {{1, 0},   {1, 1},  {0, 1},  {-1, 1}, {-1, 0},
                                  {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
double CircleWeight(int i)
{
    return i % 2 ? std::sqrt(0.5) : 1.0;
}
double QuarterAngle(double t)
{
    const double k = std::floor(t), s = t - k, w = std::sqrt(0.5);
    const double x = (1 - s) * (1 - s) + 2 * w * s * (1 - s), y = 2 * w * s * (1 - s) + s * s;
    return k * kPi / 2 + std::atan2(y, x);
}

// A torus about z (major radius 3, minor 1) as a rational B-spline surface (128 form 5): u runs
// round the axis, v round the tube, each over the knots 0 .. 4 and closed.
DE RationalTorus()
{
    const std::string knots = "0.,0.,0.,1.,1.,2.,2.,3.,3.,4.,4.,4.";
    std::string w, p;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) {
            const double rad = 3 + kCircle[j][0];
            w += "," + Num(CircleWeight(i) * CircleWeight(j));
            p += "," + Num(rad * kCircle[i][0]) + "," + Num(rad * kCircle[i][1]) + "," + Num(kCircle[j][1]);
        }
    return DE(128, "8,8,2,2,1,1,0,0,0," + knots + "," + knots + w + p + ",0.,4.,0.,4.", 5);
}

std::vector<KxPCRVcase> Cases()
{
    const std::string full = "0.,6.2831853071795862";
    const std::vector<DE> cylinder{DE(110, "0.,0.,0.,0.,0.,1."), DE(110, "2.,0.,0.,2.,0.,3."),
                                   DE(120, "1,3," + full)};
    const KxEVAL onCylinder = [](double t, double a, double* p) {
        p[0] = 2, p[1] = 0, p[2] = 3 * t;
        TurnZ(p, a);
    };
    // The surface of revolution about z of an arc about (3, 0) in the xz plane (its own xy plane
    // turned about x) from start to end.
    const auto torus = [&](const std::string& end, const std::string& start = "4.,0.") {
        DE arc(100, "0.,3.,0.," + start + "," + end);
        arc.xform = 1;
        return std::vector<DE>{DE(124, "1.,0.,0.,0.,0.,0.,-1.,0.,0.,1.,0.,0."), DE(110, "0.,0.,0.,0.,0.,1."),
                               arc, DE(120, "3,5," + full)};
    };
    const KxEVAL onRationalTorus = [](double u, double v, double* p) {
        const double a = QuarterAngle(u), b = QuarterAngle(v);
        p[0] = 3 + std::cos(b), p[1] = 0, p[2] = std::sin(b);
        TurnZ(p, a);
    };
    const auto onTorus = [](double phase) {
        return [phase](double t, double a, double* p) {
            p[0] = 3 + std::cos(phase + t), p[1] = 0, p[2] = std::sin(phase + t);
            TurnZ(p, a);
        };
    };
    // The unit sphere: a half circle from (0, 1, 0) to (0, -1, 0) turned about the y axis.
    const std::vector<DE> sphere{DE(110, "0.,0.,0.,0.,-1.,0."), DE(100, "0.,0.,0.,0.,1.,0.,-1."),
                                 DE(120, "1,3," + full)};
    const KxEVAL onSphere = [](double t, double a, double* p) {
        const double x = std::cos(t), y = std::sin(t);
        p[0] = x * std::cos(a), p[1] = y, p[2] = x * std::sin(a);
    };
    // A quadratic arch from (0, 0, 0) over (5, 4, 0) to (10, 0, 0) over the knots a .. b, swept 5 up z.
    const auto tabulated = [](double a, double b) {
        const std::string k =
            Num(a) + "," + Num(a) + "," + Num(a) + "," + Num(b) + "," + Num(b) + "," + Num(b);
        return std::vector<DE>{DE(126, "2,2,1,0,1,0," + k + ",1.,1.,1.,0.,0.,0.,5.,4.,0.,10.,0.,0.," +
                                           Num(a) + "," + Num(b) + ",0.,0.,1."),
                               DE(122, "1,0.,0.,5.")};
    };
    const KxEVAL onTabulated = [](double s, double v, double* p) {
        p[0] = 10 * s, p[1] = 8 * s * (1 - s), p[2] = 5 * v;
    };
    return {
        {"cylinder", cylinder, {0.2, 0.8, 0.5, 2.5}, onCylinder},
        {"cylinder across the seam", cylinder, {0.2, 0.8, 5.5, 7.0}, onCylinder},
        {"cone on a part turn",
         {DE(110, "0.,0.,0.,0.,0.,1."), DE(110, "1.,0.,0.,3.,0.,2."), DE(120, "1,3,0.78539816339744828,4.7")},
         {0.1, 0.9, 1.0, 4.0},
         [](double t, double a, double* p) {
             p[0] = 1 + 2 * t, p[1] = 0, p[2] = 2 * t;
             TurnZ(p, a);
         }},
        {"torus of an arc turned into the xz plane",
         torus("2.010007503399555,0.1411200080598672"),
         {0.5, 2.0, 0.3, 1.8},
         onTorus(0.0)},
        {"torus of a whole circle turned into the xz plane",
         torus("4.,0."),
         {0.5, 2.0, 0.3, 1.8},
         onTorus(0.0)},
        {"torus of a whole circle across the circle's seam",
         torus("4.,0."),
         {-1.0, 1.0, 0.3, 1.8},
         onTorus(0.0)},
        {"half a torus along both seams", torus("4.,0."), {0.0, 2 * kPi, 0.0, kPi}, onTorus(0.0)},
        {"torus of a whole circle across both seams", torus("4.,0."), {-1.0, 1.0, -0.7, 0.7}, onTorus(0.0)},
        {"rational torus", {RationalTorus()}, {0.3, 1.2, 0.4, 1.5}, onRationalTorus},
        {"half a rational torus along both seams", {RationalTorus()}, {0.0, 4.0, 0.0, 2.0}, onRationalTorus},
        // Some writers give the parameters of a boundary across a seam as they run on, past the range.
        {"rational torus across both seams", {RationalTorus()}, {-0.5, 0.6, -0.4, 0.5}, onRationalTorus},
        {"rational torus past the end of u", {RationalTorus()}, {3.5, 4.4, 0.4, 1.5}, onRationalTorus},
        // Some writers count the parameter of a generatrix arc from its start (here at angle 1).
        {"torus of an arc whose parameter starts at 0",
         torus("2.1988563844530664,0.5984721441039565", "3.5403023058681398,0.8414709848078965"),
         {0.2, 1.2, 0.3, 1.8},
         onTorus(1.0)},
        // A sphere about the axis of its half-circle generatrix, trimmed to a quarter whose
        // boundary runs through a pole: the outer boundary bounds the face whichever way round the
        // file gives it.
        {"quarter sphere through its pole", sphere, {kPi / 2, kPi, 0.0, kPi}, onSphere},
        {"quarter sphere through its pole, clockwise", sphere, {kPi / 2, kPi, 0.0, kPi}, onSphere, true},
        {"quarter sphere up to the seam, clockwise", sphere, {kPi / 2, kPi, kPi, 2 * kPi}, onSphere, true},
        // A tabulated cylinder runs over [0, 1] along its directrix whatever the directrix's range.
        {"cylinder of a spline directrix over [0, 1]", tabulated(0, 1), {0.1, 0.9, 0.2, 0.8}, onTabulated},
        {"cylinder of a spline directrix over [0, 3]", tabulated(0, 3), {0.1, 0.9, 0.2, 0.8}, onTabulated},
        {"whole cylinder of a spline directrix over [0, 3]", tabulated(0, 3), {0, 1, 0, 1}, onTabulated},
        {"cylinder of a spline directrix over [2, 5]", tabulated(2, 5), {0.1, 0.9, 0.2, 0.8}, onTabulated},
        // Some writers give the directrix's own parameters: they run past [0, 1].
        {"cylinder in the parameters of its directrix over [0, 3]",
         tabulated(0, 3),
         {0.3, 2.7, 0.2, 0.8},
         [onTabulated](double t, double v, double* p) { onTabulated(t / 3, v, p); }},
        // A surface of revolution runs along its generatrix in the generatrix's own parameters.
        {"cone of a spline generatrix over [2, 9]",
         {DE(110, "0.,0.,0.,0.,0.,1."),
          DE(126, "1,1,1,0,1,0,2.,2.,9.,9.,1.,1.,1.,0.,0.,3.,0.,2.,2.,9.,0.,1.,0."), DE(120, "1,3," + full)},
         {2.7, 8.3, 0.5, 2.5},
         [](double t, double a, double* p) {
             const double s = (t - 2) / 7;
             p[0] = 1 + 2 * s, p[1] = 0, p[2] = 2 * s;
             TurnZ(p, a);
         }},
        {"cylinder of a circle directrix",
         {DE(100, "0.,0.,0.,2.,0.,2.,0."), DE(122, "1,2.,0.,3.")},
         {0.1, 0.4, 0.2, 0.9},
         [](double u, double v, double* p) {
             p[0] = 2 * std::cos(2 * kPi * u), p[1] = 2 * std::sin(2 * kPi * u), p[2] = 3 * v;
         }},
        {"cylinder of a quarter directrix",
         {DE(100, "0.,0.,0.,2.,0.,0.,2."), DE(122, "1,2.,0.,3.")},
         {0.25, 0.75, 0.0, 1.0},
         [](double u, double v, double* p) {
             p[0] = 2 * std::cos(kPi / 2 * u), p[1] = 2 * std::sin(kPi / 2 * u), p[2] = 3 * v;
         }},
        {"cylinder of an ellipse directrix",
         {DE(104, "0.25,0.,1.,0.,0.,-1.,0.,2.,0.,2.,0.", 1), DE(122, "1,2.,0.,3.")},
         {0.3, 0.7, 0.2, 0.9},
         [](double u, double v, double* p) {
             p[0] = 2 * std::cos(2 * kPi * u), p[1] = std::sin(2 * kPi * u), p[2] = 3 * v;
         }},
    };
}

TEST(IgesTrimmedByParams, RevolutionsAndTabulatedCylindersMapExactly)
{
    for (const KxPCRVcase& c : Cases()) {
        SCOPED_TRACE(c.name);
        Converted conv(TrimmedByRect(c));
        const auto bodies = conv.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << conv.log;
        KxdbBODY& body = *bodies[0];
        KxdbFACE* face = body.SingleFace();
        ASSERT_NE(face, nullptr);
        ASSERT_EQ(face->Loops().Length(), 1);
        // Mapped exactly: every use keeps the mapped parameter curves.
        for (KxdbEDGEuse* eu : KxLoopUses(*face->FirstLoop()))
            EXPECT_TRUE(eu->HasPcurvesP());
        // The boundary lies on the images of the rectangle's sides.
        for (KxdbEDGEuse* eu : KxLoopUses(*face->FirstLoop())) {
            const KxgeomBSPLcrv* crv = eu->GetEdge()->Crv();
            for (int i = 0; i <= 8; ++i) {
                double p[3];
                const double t = crv->RangeStart() + (crv->RangeEnd() - crv->RangeStart()) * i / 8;
                ASSERT_EQ(crv->EvalDerivs(t, 0, p, false, false), 0);
                EXPECT_LT(DistanceFromSides(c, p), 1e-5) << i;
            }
        }
        // Prepared as every import is, the face covers the area of the rectangle's image (a
        // face across a seam of its surface may come out cut there, in two).
        KxprepIMPORT import;
        EXPECT_EQ(KxPrepareImportedBody(body, KxSourceIges, KxGetTolerances(), import), 0);
        const std::vector<KxdbFACE*> faces = KxBodyFaces(body);
        ASSERT_GE(faces.size(), 1u);
        EXPECT_LE(faces.size(), 2u);
        for (const KxdbFACE* f : faces)
            EXPECT_EQ(f->bad, 0);
        const double exact = ExactArea(c);
        EXPECT_NEAR(FacetArea(body, conv.model), exact, 0.005 * exact);
    }
}

// ---- a bounded surface (143) over a B-spline surface whose parameters run unevenly

// A plane 10 by 10 as a B-spline surface (128) whose v runs unevenly: y climbs 1 over the
// first share of the range, 8 over the short span from s1 to s2 and 1 over the rest; x is 10
// over u. Its boundary (141, parameter space preferred) runs along the bottom, up the right side,
// back to the left side as a cubic that stays inside the short span, and down: a fit of that
// curve within a share of the whole range would walk far across the span.
struct KxUNEVENcase {
    const char* name;
    double u0, u1, v0, v1; // the knot ranges
    double s1, s2;         // the short span, as shares of the v range
};

double UnevenY(const KxUNEVENcase& c, double share)
{
    if (share <= c.s1)
        return share / c.s1;
    if (share <= c.s2)
        return 1.0 + 8.0 * (share - c.s1) / (c.s2 - c.s1);
    return 9.0 + (share - c.s2) / (1.0 - c.s2);
}

// The cubic's control points: shares of the u range, and shares of the short span in v; from the
// right side back to the left.
constexpr double kUnevenCurve[4][2] = {{1.0, 0.8}, {2.0 / 3.0, 0.1}, {1.0 / 3.0, 0.95}, {0.0, 0.2}};

// The share of the v range at a control point of the cubic.
double UnevenCurveShare(const KxUNEVENcase& c, int i)
{
    return c.s1 + kUnevenCurve[i][1] * (c.s2 - c.s1);
}

double UnevenCurveV(const KxUNEVENcase& c, double t)
{
    const double s = 1.0 - t;
    return s * s * s * UnevenCurveShare(c, 0) + 3 * s * s * t * UnevenCurveShare(c, 1) +
           3 * s * t * t * UnevenCurveShare(c, 2) + t * t * t * UnevenCurveShare(c, 3);
}

std::string UnevenBounded(const KxUNEVENcase& c)
{
    Builder f;
    const auto add = [&](DE d) {
        f.entities.push_back(std::move(d));
        return static_cast<int>(2 * f.entities.size() - 1);
    };
    const auto u = [&](double share) { return c.u0 + share * (c.u1 - c.u0); };
    const auto v = [&](double share) { return c.v0 + share * (c.v1 - c.v0); };
    const double sv[4] = {0.0, c.s1, c.s2, 1.0};
    std::string p = "1,3,1,1,0,1,0,0,0," + Num(c.u0) + "," + Num(c.u0) + "," + Num(c.u1) + "," + Num(c.u1);
    p += "," + Num(v(0.0)) + "," + Num(v(0.0)) + "," + Num(v(c.s1)) + "," + Num(v(c.s2)) + "," + Num(v(1.0)) +
         "," + Num(v(1.0)) + ",1.,1.,1.,1.,1.,1.,1.,1.";
    for (const double share : sv)
        for (const double x : {0.0, 10.0})
            p += "," + Num(x) + "," + Num(UnevenY(c, share)) + ",0.";
    p += "," + Num(c.u0) + "," + Num(c.u1) + "," + Num(c.v0) + "," + Num(c.v1);
    DE srf(128, p);
    srf.status = kDependent;
    const int srfDe = add(srf);
    const auto line = [&](double x0, double y0, double x1, double y1) {
        DE d(110, Num(x0) + "," + Num(y0) + ",0.," + Num(x1) + "," + Num(y1) + ",0.");
        d.status = kDependent;
        return add(d);
    };
    const double right = UnevenCurveShare(c, 0), left = UnevenCurveShare(c, 3);
    std::vector<std::pair<int, int>> elements;
    elements.emplace_back(line(0, 0, 10, 0), line(u(0), v(0), u(1), v(0)));
    elements.emplace_back(line(10, 0, 10, UnevenY(c, right)), line(u(1), v(0), u(1), v(right)));
    // The cubic in the parameters, and its image as a fine polyline (106 form 12).
    std::string cubic = "3,3,1,0,1,0,0.,0.,0.,0.,1.,1.,1.,1.,1.,1.,1.,1.";
    for (int i = 0; i < 4; ++i)
        cubic += "," + Num(u(kUnevenCurve[i][0])) + "," + Num(v(UnevenCurveShare(c, i))) + ",0.";
    cubic += ",0.,1.,0.,0.,1.";
    DE pc(126, cubic);
    pc.status = kDependent;
    constexpr int kPoints = 400;
    std::string image = "2," + std::to_string(kPoints + 1);
    for (int i = 0; i <= kPoints; ++i) {
        const double t = static_cast<double>(i) / kPoints;
        image += "," + Num(10.0 * (1.0 - t)) + "," + Num(UnevenY(c, UnevenCurveV(c, t))) + ",0.";
    }
    DE img(106, image, 12);
    img.status = kDependent;
    elements.emplace_back(add(img), add(pc));
    elements.emplace_back(line(0, UnevenY(c, left), 0, 0), line(u(0), v(left), u(0), v(0)));
    std::string b = "1,2," + std::to_string(srfDe) + "," + std::to_string(elements.size());
    for (const auto& [model, param] : elements)
        b += "," + std::to_string(model) + ",1,1," + std::to_string(param);
    DE bdry(141, b);
    bdry.status = kDependent;
    const int bdryDe = add(bdry);
    add(DE(143, "1," + std::to_string(srfDe) + ",1," + std::to_string(bdryDe)));
    return f.Text();
}

// The area under the cubic's image: x runs evenly from 10 to 0 along it.
double UnevenArea(const KxUNEVENcase& c)
{
    constexpr int n = 20000;
    double area = 0.0;
    for (int i = 0; i < n; ++i)
        area += 10.0 * UnevenY(c, UnevenCurveV(c, (i + 0.5) / n)) / n;
    return area;
}

TEST(IgesBoundedSurface, UnevenParametersKeepTheTrimOnItsCurve)
{
    const KxUNEVENcase cases[] = {
        {"knots over [0, 1]", 0.0, 1.0, 0.0, 1.0, 0.45, 0.55},
        {"knots over [0, 7] and [-3, 4]", 0.0, 7.0, -3.0, 4.0, 0.45, 0.55},
        {"a span of a hundredth", 0.0, 1.0, 0.0, 1.0, 0.495, 0.505},
        {"a span of a thousandth", 0.0, 1.0, 0.0, 1.0, 0.4995, 0.5005},
    };
    for (const KxUNEVENcase& c : cases) {
        SCOPED_TRACE(c.name);
        Converted conv(UnevenBounded(c));
        KxdbBODY* body = PreparedBody(conv);
        ASSERT_NE(body, nullptr);
        const double exact = UnevenArea(c);
        for (const double chord : {0.0, 0.001}) {
            SCOPED_TRACE(chord);
            EXPECT_NEAR(FacetArea(*body, conv.model, chord), exact, 0.002 * exact);
        }
    }
}

// ---- a bounded surface (143) over a sheet with one short knot span that reaches far

// A sheet (128) ruled along y (u over [0, 1] runs y from 0 to 200) over a profile of degree 2 in
// the x-z plane with knots 0, a, a + e, 1 (e a small share of the range, each inner knot double):
// 100 straight up over [0, a], then about 1,000 across and bowed by bow over the short span, then
// down to the floor. The boundary (141, parameter space preferred) runs as a narrow band up the
// first span, slanting across the short span and on up the last span, as an exporter leaves a
// trim drawn on a surface whose short span was taken for a step at a corner: the triangles must
// follow the bow across the span, not stand up across it.
struct KxFASTspanCASE {
    const char* name;
    double a, e; // the short span
    double bow;  // its bow, at the middle
};

// The profile's control points (x, z).
void FastSpanPoints(const KxFASTspanCASE& c, std::array<std::array<double, 2>, 7>& xz)
{
    xz = {{{0, 0}, {0, 50}, {0, 100}, {500, 100 + 2 * c.bow}, {1000, 100}, {1040, 60}, {1040, 0}}};
}

// The profile's point (x, z) at v: three Bezier pieces of degree 2.
std::array<double, 2> FastSpanProfile(const KxFASTspanCASE& c, double v)
{
    std::array<std::array<double, 2>, 7> xz;
    FastSpanPoints(c, xz);
    const double ends[4] = {0.0, c.a, c.a + c.e, 1.0};
    int k = v < ends[1] ? 0 : v < ends[2] ? 1 : 2;
    const double t = (v - ends[k]) / (ends[k + 1] - ends[k]), s = 1.0 - t;
    std::array<double, 2> p{};
    for (int i = 0; i < 2; ++i)
        p[size_t(i)] = s * s * xz[size_t(2 * k)][size_t(i)] + 2 * s * t * xz[size_t(2 * k + 1)][size_t(i)] +
                       t * t * xz[size_t(2 * k + 2)][size_t(i)];
    return p;
}

// The band's corners in (u, v), counter-clockwise: up the left side, across the short span, up to
// the top, back and down the right side.
std::vector<std::array<double, 2>> FastSpanBand(const KxFASTspanCASE& c)
{
    const double v1 = c.a, v2 = c.a + c.e;
    return {{0.10, 0.0}, {0.40, 0.0}, {0.40, v1}, {0.90, v2},
            {0.90, 1.0}, {0.60, 1.0}, {0.60, v2}, {0.10, v1}};
}

std::string FastSpanBounded(const KxFASTspanCASE& c)
{
    Builder f;
    const auto add = [&](DE d) {
        d.status = kDependent;
        f.entities.push_back(std::move(d));
        return static_cast<int>(2 * f.entities.size() - 1);
    };
    std::array<std::array<double, 2>, 7> xz;
    FastSpanPoints(c, xz);
    const double v1 = c.a, v2 = c.a + c.e;
    std::string p = "1,6,1,2,0,0,1,0,0,0.,0.,1.,1.,0.,0.,0.," + Num(v1) + "," + Num(v1) + "," + Num(v2) +
                    "," + Num(v2) + ",1.,1.,1.";
    for (int i = 0; i < 14; ++i)
        p += ",1.";
    for (const auto& q : xz)
        for (const double y : {0.0, 200.0})
            p += "," + Num(q[0]) + "," + Num(y) + "," + Num(q[1]);
    p += ",0.,1.,0.,1.";
    f.entities.push_back(DE(128, p));
    f.entities.back().status = kDependent;
    const int srfDe = 1;
    // Each side: the straight line in the parameters and its image on the sheet as a fine polyline.
    const std::vector<std::array<double, 2>> band = FastSpanBand(c);
    std::string b = "1,2," + std::to_string(srfDe) + "," + std::to_string(band.size());
    for (size_t k = 0; k < band.size(); ++k) {
        const auto& from = band[k];
        const auto& to = band[(k + 1) % band.size()];
        constexpr int kPoints = 400;
        std::string image = "2," + std::to_string(kPoints + 1);
        for (int i = 0; i <= kPoints; ++i) {
            const double t = static_cast<double>(i) / kPoints;
            const auto q = FastSpanProfile(c, from[1] + t * (to[1] - from[1]));
            image += "," + Num(q[0]) + "," + Num(200.0 * (from[0] + t * (to[0] - from[0]))) + "," + Num(q[1]);
        }
        const int model = add(DE(106, image, 12));
        const int param =
            add(DE(110, Num(from[0]) + "," + Num(from[1]) + ",0.," + Num(to[0]) + "," + Num(to[1]) + ",0."));
        b += "," + std::to_string(model) + ",1,1," + std::to_string(param);
    }
    const int bdryDe = add(DE(141, b));
    f.entities.push_back(DE(143, "1," + std::to_string(srfDe) + ",1," + std::to_string(bdryDe)));
    return f.Text();
}

// The band's exact area: over the profile, the band's width (200 per unit of u) times the
// profile's length.
double FastSpanArea(const KxFASTspanCASE& c)
{
    const std::vector<std::array<double, 2>> band = FastSpanBand(c);
    // The band's width at v: between the two sides it crosses there.
    const auto width = [&](double v) {
        std::vector<double> at;
        for (size_t k = 0; k < band.size(); ++k) {
            const auto& p = band[k];
            const auto& q = band[(k + 1) % band.size()];
            if ((p[1] <= v && v < q[1]) || (q[1] <= v && v < p[1]))
                at.push_back(p[0] + (v - p[1]) / (q[1] - p[1]) * (q[0] - p[0]));
        }
        std::sort(at.begin(), at.end());
        return at.size() == 2 ? 200.0 * (at[1] - at[0]) : 0.0;
    };
    const double ends[4] = {0.0, c.a, c.a + c.e, 1.0};
    double area = 0.0;
    constexpr int n = 20000;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < n; ++i) {
            const double v0 = ends[k] + (ends[k + 1] - ends[k]) * i / n;
            const double v1 = ends[k] + (ends[k + 1] - ends[k]) * (i + 1) / n;
            const auto p = FastSpanProfile(c, v0), q = FastSpanProfile(c, v1);
            area += width(0.5 * (v0 + v1)) * std::hypot(q[0] - p[0], q[1] - p[1]);
        }
    return area;
}

TEST(IgesBoundedSurface, ShortFarReachingSpanMeshesOnTheSheet)
{
    const KxFASTspanCASE cases[] = {
        {"a span of a thousandth bowed 15", 0.4, 0.001, 15.0},
        {"a span of a ten-thousandth bowed 15", 0.4, 0.0001, 15.0},
        {"a span of a thousandth bowed 40", 0.4, 0.001, 40.0},
        {"a span of a tenth bowed 15", 0.4, 0.1, 15.0},
    };
    for (const KxFASTspanCASE& c : cases) {
        SCOPED_TRACE(c.name);
        Converted conv(FastSpanBounded(c));
        KxdbBODY* body = PreparedBody(conv);
        ASSERT_NE(body, nullptr);
        double size = 0.0;
        conv.model.GetSize(size);
        const double exact = FastSpanArea(c);
        for (const double relative : {0.0, 1e-4}) {
            SCOPED_TRACE(relative);
            const auto t = KxTessBodyForExport(*body, size, KxGetTolerances(), {relative * size, 0.0}, true);
            EXPECT_EQ(t->FailedCount(), 0u);
            const double area = TessArea(*t);
            std::printf("[ FAST     ] %s at %g: area/exact %.5f\n", c.name, relative, area / exact);
            EXPECT_NEAR(area, exact, 0.003 * exact);
        }
    }
}

// A quarter of the unit sphere (a half circle turned about y) bounded clockwise through a pole,
// whose parameter-space curve leaves out the stretch along the equator: the boundary is taken from
// its model-space curve (a fine polyline), and still bounds the face.
TEST(IgesTrimmedByParams, SphereQuarterFromItsModelCurveThroughAPole)
{
    Builder f;
    const auto add = [&](DE d, const char* status = kDependent) {
        d.status = status;
        f.entities.push_back(std::move(d));
        return static_cast<int>(2 * f.entities.size() - 1);
    };
    add(DE(110, "0.,0.,0.,0.,-1.,0."));
    add(DE(100, "0.,0.,0.,0.,1.,0.,-1."));
    const int srf = add(DE(120, "1,3,0.,6.2831853071795862"));
    const double corner[5][2] = {{kPi / 2, 0}, {kPi / 2, kPi}, {kPi, kPi}, {kPi, 0}, {kPi / 2, 0}};
    std::string members = "3";
    for (int i : {0, 1, 3})
        members += "," + std::to_string(add(
                             DE(110, Line2D(corner[i][0], corner[i][1], corner[i + 1][0], corner[i + 1][1])),
                             "00010500"));
    const int param = add(DE(102, members), "00010500");
    constexpr int kPerSide = 100;
    std::string pts = "2," + std::to_string(4 * kPerSide + 1);
    for (int side = 0; side < 4; ++side)
        for (int i = side == 0 ? 0 : 1; i <= kPerSide; ++i) {
            const double s = static_cast<double>(i) / kPerSide;
            const double t = corner[side][0] + s * (corner[side + 1][0] - corner[side][0]);
            const double a = corner[side][1] + s * (corner[side + 1][1] - corner[side][1]);
            pts += "," + Num(std::cos(t) * std::cos(a)) + "," + Num(std::sin(t)) + "," +
                   Num(std::cos(t) * std::sin(a));
        }
    const int model = add(DE(106, pts, 12), "00010500");
    const int cps = add(DE(142, "1," + std::to_string(srf) + "," + std::to_string(param) + "," +
                                    std::to_string(model) + ",1"));
    f.entities.push_back(DE(144, std::to_string(srf) + ",1,0," + std::to_string(cps)));
    Converted conv(f.Text());
    KxdbBODY* body = PreparedBody(conv);
    ASSERT_NE(body, nullptr);
    // A quarter of the sphere, not the rest of it.
    EXPECT_NEAR(FacetArea(*body, conv.model, 0.001), kPi, 0.01 * kPi);
}

// A generatrix on the axis has no parallel to measure angles on: no exact mapping, and with
// nothing else to go by the boundary is approximated.
TEST(IgesTrimmedByParams, GeneratrixOnTheAxisHasNoExactMapping)
{
    KxPCRVcase c{
        "line on the axis",
        {DE(110, "0.,0.,0.,0.,0.,1."), DE(110, "0.,0.,0.,0.,0.,3."), DE(120, "1,3,0.,6.2831853071795862")},
        {0.2, 0.8, 0.5, 2.5},
        {}};
    Converted conv(TrimmedByRect(c));
    auto* rev = dynamic_cast<KxigesSURFACEofREVOLUTION*>(conv.ctx.EntityByDE(5));
    ASSERT_NE(rev, nullptr);
    auto* pcurve = conv.ctx.EntityByDE(15);
    ASSERT_NE(pcurve, nullptr);
    const auto srf = rev->GetBsplSrf();
    if (!srf)
        return; // no surface at all: nothing to map onto
    KxigesCRVpieces out;
    EXPECT_FALSE(KxMapPcrvToRevolution(*rev, *pcurve, *srf, out));
    EXPECT_TRUE(out.empty());
}

} // namespace

namespace
{

// A trimmed plane whose boundary is given twice and differently: the parameter-space curve B a
// square at 0.1 .. 0.4, the model-space curve C a square at 0.6 .. 0.9 (both composites of
// lines, so neither counts as a polyline). Which one the face takes shows in its loop.
std::string TwoDescriptions(int preference, bool ownFile)
{
    Builder f;
    if (ownFile)
        f.global.replace(f.global.find("6HSystem"), 8, "7HQuorlin");
    f.entities.push_back(DE(128,
                            "1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,"
                            "0.,1.,1.,0.,0.,1.,0.,1."));
    const auto square = [&](double lo, double hi) {
        const double c[5][2] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}};
        const int first = 2 * static_cast<int>(f.entities.size()) + 1;
        for (int i = 0; i < 4; ++i) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%g,%g,0.,%g,%g,0.", c[i][0], c[i][1], c[i + 1][0], c[i + 1][1]);
            f.entities.push_back(DE(110, buf));
        }
        f.entities.push_back(DE(102, "4," + std::to_string(first) + "," + std::to_string(first + 2) + "," +
                                         std::to_string(first + 4) + "," + std::to_string(first + 6)));
        return first + 8;
    };
    const int b = square(0.1, 0.4);
    const int c = square(0.6, 0.9);
    const int cps = 2 * static_cast<int>(f.entities.size()) + 1;
    f.entities.push_back(
        DE(142, "1,1," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(preference)));
    f.entities.push_back(DE(144, "1,1,0," + std::to_string(cps)));
    return f.Text();
}

TEST(IgesTrimmingChoice, PreferenceOptionAndOwnFile)
{
    const struct {
        int preference; // of the 142
        int option;     // 0 none, 1 "-use_msc", 2 "-use_psc"
        bool ownFile;
        bool modelSpace; // the loop is C's square
    } cases[] = {
        {1, 0, false, false}, {2, 0, false, true},  {1, 1, false, true}, {2, 1, false, true},
        {1, 2, false, false}, {2, 2, false, false}, {1, 0, true, true},  {2, 0, true, true},
        {1, 2, true, true},   {2, 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("preference " + std::to_string(c.preference) + ", option " + std::to_string(c.option) +
                     (c.ownFile ? ", own file" : ", other file"));
        Converted conv(TwoDescriptions(c.preference, c.ownFile),
                       [&] { KxGetTransOptions().TrimPrimary = c.option; });
        EXPECT_EQ(conv.ctx.ownFile, c.ownFile);
        const auto bodies = conv.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << conv.log;
        KxdbFACE* face = bodies[0]->SingleFace();
        ASSERT_NE(face, nullptr);
        ASSERT_NE(face->FirstLoop(), nullptr);
        double sum = 0.0;
        int n = 0;
        for (KxdbEDGEuse* eu : KxLoopUses(*face->FirstLoop())) {
            const KxgeomBSPLcrv* crv = eu->GetEdge()->Crv();
            double p[3];
            ASSERT_EQ(crv->EvalDerivs(0.5 * (crv->RangeStart() + crv->RangeEnd()), 0, p, false, false), 0);
            sum += p[0] + p[1];
            n += 2;
        }
        ASSERT_GT(n, 0);
        EXPECT_NEAR(sum / n, c.modelSpace ? 0.75 : 0.25, 0.01) << conv.log;
    }
    KxResetTransOptions();
}

} // namespace

// An outer boundary entity bounds the face whatever N1 says (some writers give one with N1 = 0);
// without one the face has its surface's natural boundary.
TEST(IgesTrimmedByParams, OuterBoundaryCountsWhateverN1Says)
{
    const std::vector<DE> cylinder{DE(110, "0.,0.,0.,0.,0.,1."), DE(110, "2.,0.,0.,2.,0.,3."),
                                   DE(120, "1,3,0.,6.2831853071795862")};
    const KxPCRVcase c{"cylinder", cylinder, {0.2, 0.8, 0.5, 2.5}, [](double t, double a, double* p) {
                           p[0] = 2, p[1] = 0, p[2] = 3 * t;
                           TurnZ(p, a);
                       }};
    const double trimmed = ExactArea(c), whole = 2 * kPi * 2 * 3;
    const struct {
        const char* name;
        std::string from, to; // rewrite of the 144's parameters
        double area;
    } cases[] = {
        {"N1 = 1 with the boundary", "", "", trimmed},
        {"N1 = 0 with the boundary", ",1,0,", ",0,0,", trimmed},
        {"N1 = 0 without a boundary", ",1,0,", ",0,0,0", whole},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::string text = TrimmedByRect(c);
        if (!tc.from.empty()) {
            // The 144 is the last entity: its parameters end the parameter section.
            const size_t at = text.rfind("144," + std::string("5") + tc.from);
            ASSERT_NE(at, std::string::npos);
            const size_t end = text.find(';', at);
            std::string params = text.substr(at, end - at);
            std::string edited = "144,5" + tc.to;
            if (tc.to.back() != '0')
                edited += params.substr(("144,5" + tc.from).size());
            edited.resize(params.size(), ' ');
            text.replace(at, params.size(), edited);
        }
        Converted conv(text);
        const auto bodies = conv.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << conv.log;
        KxprepIMPORT import;
        EXPECT_EQ(KxPrepareImportedBody(*bodies[0], KxSourceIges, KxGetTolerances(), import), 0);
        EXPECT_NEAR(FacetArea(*bodies[0], conv.model), tc.area, 0.005 * tc.area);
    }
}

namespace
{

// A circular arc about C in the plane of X and Y, from angle a0 to a1 (counter-clockwise), as a
// rational B-spline curve (126) of quarters at most.
DE Arc126(const std::array<double, 3>& C, const std::array<double, 3>& X, const std::array<double, 3>& Y,
          double rad, double a0, double a1)
{
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(a1 - a0) / (kPi / 2) - 1e-9)));
    const double da = (a1 - a0) / n;
    std::string knots = "0.,0.,0.", w, p;
    const auto point = [&](double a, double scale) {
        for (int k = 0; k < 3; ++k)
            p += "," + Num(C[k] + scale * rad * (std::cos(a) * X[k] + std::sin(a) * Y[k]));
    };
    for (int k = 0; k < n; ++k) {
        const double a = a0 + k * da;
        if (k == 0) {
            point(a, 1.0);
            w += ",1.";
        }
        point(a + da / 2, 1 / std::cos(da / 2));
        point(a + da, 1.0);
        w += "," + Num(std::cos(da / 2)) + ",1.";
        if (k > 0)
            knots += "," + Num(k) + "," + Num(k);
    }
    knots += "," + Num(n) + "," + Num(n) + "," + Num(n);
    return DE(126, std::to_string(2 * n) + ",2,0,0,0,0," + knots + w + p + ",0.," + Num(n) + ",0.,0.,1.");
}

// The torus about z (major radius 3, minor 1) as a surface of revolution of a whole circle.
std::vector<DE> RevolvedTorus()
{
    DE arc(100, "0.,3.,0.,4.,0.,4.,0.");
    arc.xform = 1;
    return {DE(124, "1.,0.,0.,0.,0.,0.,-1.,0.,0.,1.,0.,0."), DE(110, "0.,0.,0.,0.,0.,1."), arc,
            DE(120, "3,5,0.,6.2831853071795862")};
}

// The surface trimmed by a model-space composite of its two parallels at tube angles p0, p1 and
// two meridians at angles t0, t1 about the axis, run counter-clockwise about the outward normal
// or the other way round.
std::string TorusByModelCurves(const std::vector<DE>& surface, double t0, double t1, double p0, double p1,
                               bool reversed, bool hole = false)
{
    Builder f;
    for (DE d : surface) {
        d.status = kDependent;
        f.entities.push_back(d);
    }
    const int srf = static_cast<int>(2 * surface.size() - 1);
    const auto parallel = [](double p) { return std::array<double, 3>{0, 0, std::sin(p)}; };
    const auto meridian = [](double t) { return std::array<double, 3>{3 * std::cos(t), 3 * std::sin(t), 0}; };
    const auto radial = [](double t) { return std::array<double, 3>{std::cos(t), std::sin(t), 0}; };
    struct ARC {
        std::array<double, 3> c, x, y;
        double rad, a0, a1;
    };
    std::vector<ARC> arcs{{parallel(p0), {1, 0, 0}, {0, 1, 0}, 3 + std::cos(p0), t0, t1},
                          {meridian(t1), radial(t1), {0, 0, 1}, 1, p0, p1},
                          {parallel(p1), {1, 0, 0}, {0, -1, 0}, 3 + std::cos(p1), -t1, -t0},
                          {meridian(t0), radial(t0), {0, 0, -1}, 1, -p1, -p0}};
    if (reversed) {
        std::reverse(arcs.begin(), arcs.end());
        for (ARC& a : arcs) {
            for (double& y : a.y)
                y = -y;
            a = {a.c, a.x, a.y, a.rad, -a.a1, -a.a0};
        }
    }
    std::string members = "4";
    for (const ARC& a : arcs) {
        DE d = Arc126(a.c, a.x, a.y, a.rad, a.a0, a.a1);
        d.status = kDependent;
        f.entities.push_back(d);
        members += "," + std::to_string(2 * f.entities.size() - 1);
    }
    DE comp(102, members);
    comp.status = kDependent;
    f.entities.push_back(comp);
    DE cps(142, "1," + std::to_string(srf) + ",0," + std::to_string(2 * f.entities.size() - 1) + ",2");
    cps.status = kDependent;
    f.entities.push_back(cps);
    const std::string cpsDe = std::to_string(2 * f.entities.size() - 1);
    f.entities.push_back(DE(144, std::to_string(srf) + (hole ? ",0,1,0," : ",1,0,") + cpsDe));
    return f.Text();
}

// A torus (the rational one unless given) with the rectangle [u0, u1] x [v0, v1] of its
// parameters as its outer boundary or as a hole (no outer boundary then), its sides running on
// past the range or cut by the writer where they cross a seam of the rational torus (knots 0 .. 4),
// each piece moved into the range.
std::string TorusRect(double u0, double u1, double v0, double v1, bool cut, bool hole,
                      const std::vector<DE>& surface = {RationalTorus()})
{
    Builder f;
    for (DE d : surface) {
        d.status = kDependent;
        f.entities.push_back(d);
    }
    const std::string srf = std::to_string(2 * surface.size() - 1);
    const double c[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
    const auto wrap = [](double x) { return x - 4 * std::floor(x / 4); };
    std::string members;
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        const int k = c[i][0] != c[i + 1][0] ? 0 : 1; // the coordinate the side runs along
        std::vector<double> at{c[i][k]};
        if (cut) {
            const double lo = std::min(c[i][k], c[i + 1][k]), hi = std::max(c[i][k], c[i + 1][k]);
            std::vector<double> seams;
            for (double x = 4 * std::ceil(lo / 4); x < hi; x += 4)
                if (x > lo)
                    seams.push_back(x);
            if (c[i + 1][k] < c[i][k])
                std::reverse(seams.begin(), seams.end());
            at.insert(at.end(), seams.begin(), seams.end());
        }
        at.push_back(c[i + 1][k]);
        for (size_t j = 0; j + 1 < at.size(); ++j) {
            double a[2] = {c[i][0], c[i][1]}, b[2] = {c[i][0], c[i][1]};
            a[k] = at[j];
            b[k] = at[j + 1];
            if (cut) {
                const double shift = 4 * std::floor(std::min(a[k], b[k]) / 4);
                a[k] -= shift, b[k] -= shift;
                a[1 - k] = b[1 - k] = wrap(a[1 - k]);
            }
            DE d(110, Line2D(a[0], a[1], b[0], b[1]));
            d.status = "00010500";
            f.entities.push_back(d);
            members += "," + std::to_string(2 * f.entities.size() - 1);
            ++count;
        }
    }
    DE comp(102, std::to_string(count) + members);
    comp.status = "00010500";
    f.entities.push_back(comp);
    DE cps(142, "1," + srf + "," + std::to_string(2 * f.entities.size() - 1) + ",0,1");
    cps.status = kDependent;
    f.entities.push_back(cps);
    const std::string cpsDe = std::to_string(2 * f.entities.size() - 1);
    f.entities.push_back(DE(144, srf + (hole ? ",0,1,0," : ",1,0,") + cpsDe));
    return f.Text();
}

// Prepares an imported IGES body as the import does: it must succeed with no face marked bad.
void ExpectPreparedWhole(KxdbBODY& body)
{
    KxprepIMPORT import;
    EXPECT_EQ(KxPrepareImportedBody(body, KxSourceIges, KxGetTolerances(), import), 0);
    for (const KxdbFACE* face : KxBodyFaces(body))
        EXPECT_EQ(face->bad, 0);
}

} // namespace

// A patch of the rational torus across both seams, as the outer boundary or as a hole in the
// whole torus, given in its parameters (running on past the range or cut at the seams) or in
// model space: the face is the patch, or the torus without it.
TEST(IgesTrimmedByParams, TorusPatchAcrossBothSeamsAsFaceOrHole)
{
    const double u0 = -0.5, u1 = 0.6, v0 = -0.4, v1 = 0.5;
    const double t0 = QuarterAngle(u0), t1 = QuarterAngle(u1), p0 = QuarterAngle(v0), p1 = QuarterAngle(v1);
    const double patch = (t1 - t0) * (3 * (p1 - p0) + std::sin(p1) - std::sin(p0));
    const double whole = 4 * kPi * kPi * 3;
    const double revolved = 0.9 * (3 * 1.1 + std::sin(0.6) - std::sin(-0.5));
    const struct {
        const char* name;
        std::string text;
        double area;
    } cases[] = {
        {"patch cut at the seams", TorusRect(u0, u1, v0, v1, true, false), patch},
        {"hole past the range", TorusRect(u0, u1, v0, v1, false, true), whole - patch},
        {"hole cut at the seams", TorusRect(u0, u1, v0, v1, true, true), whole - patch},
        {"hole in model space", TorusByModelCurves({RationalTorus()}, t0, t1, p0, p1, true, true),
         whole - patch},
        // The surface of revolution's parameters are the tube's angle, then the angle round the axis.
        {"hole in a revolved torus past the range",
         TorusRect(-0.5, 0.6, -0.4, 0.5, false, true, RevolvedTorus()), whole - revolved},
        {"hole in a revolved torus in model space",
         TorusByModelCurves(RevolvedTorus(), -0.4, 0.5, -0.5, 0.6, true, true), whole - revolved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Converted conv(c.text);
        const auto bodies = conv.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << conv.log;
        ExpectPreparedWhole(*bodies[0]);
        EXPECT_NEAR(FacetArea(*bodies[0], conv.model), c.area, 0.005 * c.area) << conv.log;
    }
}

// A face on a torus bounded in model space by two meridian and two parallel arcs, crossing no
// seam of the surface, one or both, run either way round: the face is what its outer boundary
// encloses, never the rest of the torus.
TEST(IgesTrimmedByModelCurves, TorusFaceIsWhatItsBoundaryEncloses)
{
    const struct {
        const char* name;
        double t0, t1, p0, p1;
    } rects[] = {
        {"inside", 0.3, 1.2, 0.4, 1.5},
        {"across the seam round the axis", -0.6, 0.6, 0.4, 1.5},
        {"across the seam round the tube", 0.3, 1.2, -0.8, 0.8},
        {"across both seams", -0.6, 0.6, -0.8, 0.8},
        {"across both seams, wide", -2.5, 1.0, -2.0, 1.2},
    };
    const struct {
        const char* name;
        std::vector<DE> surface;
    } surfaces[] = {{"128", {RationalTorus()}}, {"120", RevolvedTorus()}};
    for (const auto& s : surfaces)
        for (const auto& r : rects)
            for (const bool reversed : {false, true}) {
                SCOPED_TRACE(std::string(s.name) + ", " + r.name + (reversed ? ", clockwise" : ""));
                Converted conv(TorusByModelCurves(s.surface, r.t0, r.t1, r.p0, r.p1, reversed));
                const auto bodies = conv.Of<KxdbBODY>(KxdbTypeBody);
                ASSERT_EQ(bodies.size(), 1u) << conv.log;
                ExpectPreparedWhole(*bodies[0]);
                const double exact = (r.t1 - r.t0) * (3 * (r.p1 - r.p0) + std::sin(r.p1) - std::sin(r.p0));
                EXPECT_NEAR(FacetArea(*bodies[0], conv.model), exact, 0.005 * exact) << conv.log;
            }
}

// A band of the rational torus between two parallels, its edges given in parameter space (lines
// of constant v) or in model space (whole circles): the face lies to the left of each edge, from
// the one that runs with u up to the one that runs against it, across the seam or not.
TEST(IgesTrimmedByParams, TorusBandLiesLeftOfItsEdges)
{
    const struct {
        double from, to; // v of the edge run with u and of the one run against it
    } bands[] = {{0.4, 1.3}, {3.6, 0.4}, {1.3, 0.4}};
    for (const bool modelSpace : {false, true})
        for (const auto& b : bands) {
            SCOPED_TRACE(std::to_string(b.from) + " to " + std::to_string(b.to) +
                         (modelSpace ? ", model" : ""));
            Builder f;
            DE torus = RationalTorus();
            torus.status = kDependent;
            f.entities.push_back(torus); // DE 1
            std::vector<int> boundaries;
            for (const bool along : {true, false}) {
                const double v = along ? b.from : b.to;
                DE edge = modelSpace
                              ? Arc126({0, 0, std::sin(QuarterAngle(v))}, {1, 0, 0},
                                       {0, along ? 1.0 : -1.0, 0}, 3 + std::cos(QuarterAngle(v)), 0, 2 * kPi)
                              : DE(110, Line2D(along ? 0 : 4, v, along ? 4 : 0, v));
                edge.status = kDependent;
                f.entities.push_back(edge);
                const std::string de = std::to_string(2 * f.entities.size() - 1);
                DE cps(142, modelSpace ? "1,1,0," + de + ",2" : "1,1," + de + ",0,1");
                cps.status = kDependent;
                f.entities.push_back(cps);
                boundaries.push_back(static_cast<int>(2 * f.entities.size() - 1));
            }
            f.entities.push_back(
                DE(144, "1,1,1," + std::to_string(boundaries[0]) + "," + std::to_string(boundaries[1])));
            Converted conv(f.Text());
            const auto bodies = conv.Of<KxdbBODY>(KxdbTypeBody);
            ASSERT_EQ(bodies.size(), 1u) << conv.log;
            ExpectPreparedWhole(*bodies[0]);
            const double a = QuarterAngle(b.from);
            double e = QuarterAngle(b.to);
            if (e < a)
                e += 2 * kPi;
            const double exact = 2 * kPi * (3 * (e - a) + std::sin(e) - std::sin(a));
            EXPECT_NEAR(FacetArea(*bodies[0], conv.model), exact, 0.005 * exact) << conv.log;
        }
}

namespace
{

// A bilinear B-spline surface (128) over [0, 1] x [0, 1] with the four corners given.
DE BilinearPatch(const std::array<std::array<double, 3>, 4>& corners)
{
    std::string p = "1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.";
    for (const auto& c : corners)
        p += "," + Num(c[0]) + "," + Num(c[1]) + "," + Num(c[2]);
    return DE(128, p + ",0.,1.,0.,1.");
}

// The bilinear surface through the corners (u fastest) at (u, v), continued past its range.
KxEVAL OnBilinear(const std::array<std::array<double, 3>, 4>& c)
{
    return [c](double u, double v, double* p) {
        for (int k = 0; k < 3; ++k)
            p[k] =
                (1 - u) * (1 - v) * c[0][k] + u * (1 - v) * c[1][k] + (1 - u) * v * c[2][k] + u * v * c[3][k];
    };
}

} // namespace

// Some writers give a trimming curve in parameters that run a little past the surface's range
// (by rounding, or from a surface they extended). A surface that can be continued is evaluated
// past its range there, so that the boundary lies on its edges and the face covers what the trim
// encloses, and a warning names the entity.
TEST(IgesTrimmedByParams, TrimRunningPastTheRangeContinuesTheSurface)
{
    const std::array<std::array<double, 3>, 4> square{{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {100, 100, 0}}};
    const std::array<std::array<double, 3>, 4> saddle{{{0, 0, 0}, {100, 0, 10}, {0, 100, 10}, {100, 100, 0}}};
    const std::vector<KxPCRVcase> cases{
        {"plane patch, 1 % past every side",
         {BilinearPatch(square)},
         {-0.01, 1.01, -0.01, 1.01},
         OnBilinear(square)},
        {"plane patch, 2 % past one end", {BilinearPatch(square)}, {0.0, 1.02, 0.0, 1.0}, OnBilinear(square)},
        {"saddle, 0.5 % past both ends of v",
         {BilinearPatch(saddle)},
         {0.0, 1.0, -0.005, 1.005},
         OnBilinear(saddle)},
    };
    for (const KxPCRVcase& c : cases) {
        SCOPED_TRACE(c.name);
        Converted conv(TrimmedByRect(c));
        const auto bodies = conv.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << conv.log;
        KxdbBODY& body = *bodies[0];
        KxdbFACE* face = body.SingleFace();
        ASSERT_NE(face, nullptr);
        for (KxdbEDGEuse* eu : KxLoopUses(*face->FirstLoop())) {
            const KxgeomBSPLcrv* crv = eu->GetEdge()->Crv();
            for (int i = 0; i <= 8; ++i) {
                double p[3];
                const double t = crv->RangeStart() + (crv->RangeEnd() - crv->RangeStart()) * i / 8;
                ASSERT_EQ(crv->EvalDerivs(t, 0, p, false, false), 0);
                EXPECT_LT(DistanceFromSides(c, p), 1e-5) << i;
            }
        }
        KxprepIMPORT import;
        EXPECT_EQ(KxPrepareImportedBody(body, KxSourceIges, KxGetTolerances(), import), 0);
        const double exact = ExactArea(c);
        EXPECT_NEAR(FacetArea(body, conv.model), exact, 0.001 * exact);
        EXPECT_NE(conv.log.find("past"), std::string::npos) << conv.log;
    }
}

// The analytic surfaces 192-198 of form 1 have no B-spline form in their own parameters: angles
// in degrees (round the axis from the reference direction; a torus round its tube first, from the
// outside), lengths along a cylinder's axis or a cone's generatrix, a sphere's latitude. A trimmed
// surface bounded only by a curve in those parameters is taken onto the surface by its own
// evaluation.
TEST(IgesTrimmedByParams, AnalyticSurfacesBoundedInTheirOwnParametersAlone)
{
    constexpr double kDeg = kPi / 180;
    // About z, the reference direction along x.
    const auto on = [](DE surface) {
        return std::vector<DE>{DE(116, "0.,0.,0."), DE(123, "0.,0.,1."), DE(123, "1.,0.,0."), surface};
    };
    const std::vector<DE> torus = on(DE(198, "1,3,3.,1.,5", 1));
    const KxEVAL onTorus = [](double u, double v, double* p) {
        p[0] = 3 + std::cos(u * kDeg), p[1] = 0, p[2] = std::sin(u * kDeg);
        TurnZ(p, v * kDeg);
    };
    const std::vector<DE> sphere = on(DE(196, "1,2.,3,5", 1));
    const KxEVAL onSphere = [](double u, double v, double* p) {
        p[0] = 2 * std::cos(v * kDeg), p[1] = 0, p[2] = 2 * std::sin(v * kDeg);
        TurnZ(p, u * kDeg);
    };
    const std::vector<DE> cylinder = on(DE(192, "1,3,2.,5", 1));
    const KxEVAL onCylinder = [](double u, double v, double* p) {
        p[0] = 2, p[1] = 0, p[2] = v;
        TurnZ(p, u * kDeg);
    };
    // Radius 1 at the location, semi-angle 30 degrees.
    const std::vector<DE> cone = on(DE(194, "1,3,1.,30.,5", 1));
    const KxEVAL onCone = [](double u, double v, double* p) {
        p[0] = 1 + v * 0.5, p[1] = 0, p[2] = v * std::sqrt(0.75);
        TurnZ(p, u * kDeg);
    };
    const std::vector<KxPCRVcase> cases{
        {"torus patch", torus, {17.0, 103.0, 28.0, 115.0}, onTorus},
        {"torus patch on the inside", torus, {115.0, 230.0, 10.0, 80.0}, onTorus},
        {"torus patch across the start of v", torus, {17.0, 103.0, -30.0, 35.0}, onTorus},
        {"sphere patch", sphere, {10.0, 100.0, -20.0, 60.0}, onSphere},
        {"cylinder patch across the start of u", cylinder, {-40.0, 50.0, 0.5, 3.0}, onCylinder},
        {"cone patch", cone, {30.0, 200.0, 0.0, 2.0}, onCone},
    };
    for (const KxPCRVcase& c : cases) {
        SCOPED_TRACE(c.name);
        Converted conv(TrimmedByRect(c));
        const auto bodies = conv.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << conv.log;
        KxdbBODY& body = *bodies[0];
        KxdbFACE* face = body.SingleFace();
        ASSERT_NE(face, nullptr);
        for (KxdbEDGEuse* eu : KxLoopUses(*face->FirstLoop())) {
            const KxgeomBSPLcrv* crv = eu->GetEdge()->Crv();
            for (int i = 0; i <= 8; ++i) {
                double p[3];
                const double t = crv->RangeStart() + (crv->RangeEnd() - crv->RangeStart()) * i / 8;
                ASSERT_EQ(crv->EvalDerivs(t, 0, p, false, false), 0);
                EXPECT_LT(DistanceFromSides(c, p), 5e-4) << i; // approximated within 1e-4 of its size
            }
        }
        KxprepIMPORT import;
        EXPECT_EQ(KxPrepareImportedBody(body, KxSourceIges, KxGetTolerances(), import), 0);
        const double exact = ExactArea(c);
        EXPECT_NEAR(FacetArea(body, conv.model), exact, 0.005 * exact);
    }
}

// Boundaries in the own parameters of 192-198 that would not give the surface's shape are refused
// with a warning naming the surface: more than one turn, latitudes past a pole, a torus that meets
// itself. A huge length along a cylinder is sampled within bounds.
TEST(IgesTrimmedByParams, HostileOwnParameterBoundariesAreRefused)
{
    const auto on = [](DE surface) {
        return std::vector<DE>{DE(116, "0.,0.,0."), DE(123, "0.,0.,1."), DE(123, "1.,0.,0."), surface};
    };
    const KxEVAL none = [](double, double, double* p) { p[0] = p[1] = p[2] = 0; };
    struct Case {
        KxPCRVcase c;
        const char* warning; // null: a face is made
    };
    const std::vector<Case> cases{
        {{"cylinder box of 1e9 degrees", on(DE(192, "1,3,2.,5", 1)), {-1e9, 1e9, -1e9, 1e9}, none},
         "more than once"},
        {{"cylinder quarter 2e9 long", on(DE(192, "1,3,2.,5", 1)), {0.0, 90.0, -1e9, 1e9}, none}, nullptr},
        {{"torus of 100 turns", on(DE(198, "1,3,3.,1.,5", 1)), {0.0, 36000.0, 0.0, 90.0}, none},
         "more than once"},
        {{"torus of 100 turns round the axis",
          on(DE(198, "1,3,3.,1.,5", 1)),
          {0.0, 90.0, 0.0, 36000.0},
          none},
         "more than once"},
        {{"sphere past the north pole", on(DE(196, "1,2.,3,5", 1)), {10.0, 100.0, -20.0, 120.0}, none},
         "past a pole"},
        {{"sphere past the south pole", on(DE(196, "1,2.,3,5", 1)), {10.0, 100.0, -95.0, 20.0}, none},
         "past a pole"},
        {{"spindle torus", on(DE(198, "1,3,1.,2.,5", 1)), {17.0, 103.0, 28.0, 115.0}, none}, "meets itself"},
        {{"horn torus", on(DE(198, "1,3,1.,1.,5", 1)), {17.0, 103.0, 28.0, 115.0}, none}, "meets itself"},
        {{"torus of major radius 0", on(DE(198, "1,3,0.,1.,5", 1)), {17.0, 103.0, 28.0, 115.0}, none},
         "meets itself"},
        {{"NaN radius", on(DE(192, "1,3,NaN,5", 1)), {0.0, 90.0, 0.0, 1.0}, none}, "無効な値"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c.name);
        Converted conv(TrimmedByRect(k.c));
        const auto bodies = conv.Of<KxdbBODY>(KxdbTypeBody);
        if (!k.warning) {
            EXPECT_EQ(bodies.size(), 1u) << conv.log;
            continue;
        }
        EXPECT_TRUE(bodies.empty()) << conv.log;
        EXPECT_NE(conv.log.find(k.warning), std::string::npos) << conv.log;
    }
}

// A rational B-spline sphere (128) of radius r about the origin: u round z over 0 .. 1 from +x,
// v from the south pole to the north over 0 .. 1.
DE RationalSphere(double r)
{
    const double profile[5][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
    std::string w, p;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i) {
            w += "," + Num(CircleWeight(i) * CircleWeight(j));
            p += "," + Num(r * profile[j][0] * kCircle[i][0]) + "," + Num(r * profile[j][0] * kCircle[i][1]) +
                 "," + Num(r * profile[j][1]);
        }
    return DE(128,
              "8,4,2,2,1,0,0,0,0,0.,0.,0.,.25,.25,.5,.5,.75,.75,1.,1.,1.,0.,0.,0.,.5,.5,1.,1.,1." + w + p +
                  ",0.,1.,0.,1.",
              4);
}

// A trimmed sphere (196, or a rational B-spline) whose outer boundary is one circle keeps the part
// of the sphere on the boundary's left seen from outside: the larger part as well as the cap.
TEST(IgesTrimmedByModelCurves, SphereFaceKeepsThePartLeftOfItsCircle)
{
    struct CASE {
        const char* name;
        double z;    // the circle's plane
        double kept; // height of the zone kept
        bool spline = false;
    };
    const double r = 60.0;
    for (const CASE& c : {CASE{"larger part above a circle below the centre", -30.0, 90.0},
                          CASE{"cap above a circle above the centre", 30.0, 30.0},
                          CASE{"larger part above a circle near the bottom", -55.0, 115.0},
                          CASE{"spline, larger part above a circle below the centre", -30.0, 90.0, true},
                          CASE{"spline, cap above a circle above the centre", 30.0, 30.0, true}}) {
        SCOPED_TRACE(c.name);
        const double rho = std::sqrt(r * r - c.z * c.z);
        Builder f;
        DE centre(116, "0.,0.,0.");
        centre.status = kDependent;
        f.entities.push_back(centre);
        DE sphere = c.spline ? RationalSphere(r) : DE(196, "1,60.");
        sphere.status = kDependent;
        f.entities.push_back(sphere);
        // The circle runs counter-clockwise about +z.
        DE circle(100, Num(c.z) + ",0.,0.," + Num(rho) + ",0.," + Num(rho) + ",0.");
        circle.status = "00010500";
        f.entities.push_back(circle);
        DE cps(142, "0,3,0,5,2");
        cps.status = kDependent;
        f.entities.push_back(cps);
        f.entities.push_back(DE(144, "3,1,0,7"));
        Converted conv(f.Text());
        const auto bodies = conv.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << conv.log;
        KxdbBODY& body = *bodies[0];
        KxprepIMPORT import;
        EXPECT_EQ(KxPrepareImportedBody(body, KxSourceIges, KxGetTolerances(), import), 0);
        const double exact = 2 * kPi * r * c.kept;
        // At a coarse chord: the part and the rest of the sphere differ by far more.
        EXPECT_NEAR(FacetArea(body, conv.model, 0.01), exact, 0.02 * exact) << conv.log;
    }
}

// The same on the rational B-spline sphere bounded in its parameters alone: a line across the
// whole range of u at one v is the circle of that latitude, and the face is the part on its left
// in the parameters (above it when u increases).
TEST(IgesTrimmedByParams, SplineSphereKeepsThePartLeftOfItsParameterLine)
{
    const double r = 60.0;
    // The v of the latitude at `angle` above the south pole (on the lower quarter arc).
    const auto vAt = [](double angle) {
        double lo = 0.0, hi = 1.0;
        for (int i = 0; i < 60; ++i)
            (QuarterAngle(0.5 * (lo + hi)) < angle ? lo : hi) = 0.5 * (lo + hi);
        return 0.25 * (lo + hi);
    };
    struct CASE {
        const char* name;
        double fromPole; // the circle's angle above the south pole
        bool forward;    // u runs from 0 to 1
        double kept;     // height of the zone kept
    };
    for (const CASE& c :
         {CASE{"larger part above", kPi / 3, true, 90.0}, CASE{"cap below", kPi / 3, false, 30.0}}) {
        SCOPED_TRACE(c.name);
        const double v = vAt(c.fromPole);
        Builder f;
        DE sphere = RationalSphere(r);
        sphere.status = kDependent;
        f.entities.push_back(sphere);
        DE line(110, c.forward ? Line2D(0.0, v, 1.0, v) : Line2D(1.0, v, 0.0, v));
        line.status = "00010500";
        f.entities.push_back(line);
        DE cps(142, "1,1,3,0,1");
        cps.status = kDependent;
        f.entities.push_back(cps);
        f.entities.push_back(DE(144, "1,1,0,5"));
        Converted conv(f.Text());
        const auto bodies = conv.Of<KxdbBODY>(KxdbTypeBody);
        ASSERT_EQ(bodies.size(), 1u) << conv.log;
        KxdbBODY& body = *bodies[0];
        KxprepIMPORT import;
        EXPECT_EQ(KxPrepareImportedBody(body, KxSourceIges, KxGetTolerances(), import), 0);
        const double exact = 2 * kPi * r * c.kept;
        EXPECT_NEAR(FacetArea(body, conv.model, 0.01), exact, 0.02 * exact) << conv.log;
    }
}
