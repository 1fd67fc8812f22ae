// IGES curves and surfaces in B-spline form: each entity type against its closed form, the
// entity's own evaluation against its B-spline, hostile parameters refused with the reader's
// messages, and rational B-spline curves and surfaces written and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesGEOMhelp.h"
#include "translators/iges/KxigesREAD.h"
#include "translators/iges/KxigesIMPORT.h"
#include "app/KxpendingNAMES.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbMODEL.h"
#include "translators/iges/tests/KxigesTEST.h"

using igestest::Builder;
using igestest::DE;
using igestest::Read;

namespace
{

// A plain, case-sensitive substring search over the whole log, so a message is found whatever the
// reader prints around it.
bool Has(const std::string& log, const char* text)
{
    return log.find(text) != std::string::npos;
}

// The assertion leaves only this helper: when the evaluation fails, the failure is recorded, p
// keeps what it held and the calling test runs on.
void CrvPt(const KxgeomBSPLcrv& c, double t, double* p)
{
    double v[3];
    ASSERT_EQ(c.EvalDerivs(t, 0, v, false, false), 0);
    std::copy(v, v + 3, p);
}

// Derivative order 0 is asked for, so of the nine values in the buffer only the first three, the
// point, are copied to p. As in CrvPt, a failed evaluation leaves p as it was.
void SrfPt(const KxgeomBSPLsrf& s, double u, double v, double* p)
{
    double out[9];
    ASSERT_EQ(s.EvalDerivs(u, v, 0, out, nullptr, false), 0);
    std::copy(out, out + 3, p);
}

// ---- curves against closed forms

struct CurveCase {
    // Used as the suffix of the generated test name, so it must be unique within the table and
    // made of letters and digits only.
    const char* name;
    std::vector<DE> entities; // the last one is converted
    // When false, the test ends once the conversion has given nothing; offForm may then be null
    // and the fields after it are not looked at.
    bool converts;
    // Lying at z = 0 is not enough for true: paramSplineCubic and the two offsets that convert
    // also lie there and are expected to say false.
    bool planar2D;
    // Distance of a point from the closed form; every sample must be within 1e-9.
    std::function<double(const double*)> offForm;
    // The range is compared only when end > start. The conic rows put -1 in both to skip it, and
    // equal values of any kind skip it too.
    double start, end; // expected parameter range of the B-spline (end < start: not checked)
};
// GoogleTest finds this overload through the argument's type and prints the name for a failed
// case; without it the report would show the raw bytes of the struct.
void PrintTo(const CurveCase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesCurveForms : public ::testing::TestWithParam<CurveCase>
{
};

// One row of kCurves goes through the whole path: text from the builder, the reader, the
// conversion to a B-spline, then samples of that B-spline and of the entity itself against the
// same closed form.
TEST_P(IgesCurveForms, BsplineOnTheCurve)
{
    const CurveCase& c = GetParam();
    Builder f;
    f.entities = c.entities;
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    // A directory entry takes two lines, so the n-th entity has DE number 2n - 1: a row of three
    // entities converts DE 5. The cast also gives null when that entity is not a curve.
    auto* e = dynamic_cast<KxigesAcrv*>(ctx.EntityByDE(2 * static_cast<int>(c.entities.size()) - 1));
    ASSERT_NE(e, nullptr) << log;
    auto crv = e->GetBsplCrv(false, true, nullptr, false);
    // The refusal is an expected result too: a line of one point or an arc of zero radius must
    // give an empty pointer. The rest of the test needs a curve and a closed form, so such rows
    // stop here.
    ASSERT_EQ(static_cast<bool>(crv), c.converts) << log;
    if (!crv)
        return;
    EXPECT_TRUE(crv->ValidP());
    EXPECT_EQ(crv->Planar2DP(), c.planar2D);
    if (c.end > c.start) {
        EXPECT_NEAR(crv->RangeStart(), c.start, 1e-12);
        EXPECT_NEAR(crv->RangeEnd(), c.end, 1e-12);
    }
    // Seventeen samples with both ends included. For quarterArc, whose range is 0 to pi / 2, the
    // step is pi / 32.
    for (int i = 0; i <= 16; ++i) {
        const double t = crv->RangeStart() + (crv->RangeEnd() - crv->RangeStart()) * i / 16;
        double p[3];
        CrvPt(*crv, t, p);
        EXPECT_LT(c.offForm(p), 1e-9) << "t = " << t;
    }
    // A joined chain runs from the first member's start to the last member's far end.
    if (e->type == 102 && static_cast<KxigesCOMPOSITEcurve*>(e)->members.size() == 2) {
        // Of the rows above only compositeJoinedWithSecondReversed has two members. Its chain must
        // go from (0, 0, 0) to (1, 1, 0); joined without turning the second line round, it would
        // end at y = 0 and the last check would fail. Here f is the end point and hides the
        // builder of the same name.
        double s[3], f[3];
        crv->StartPt(s);
        crv->EndPt(f);
        EXPECT_NEAR(s[0], 0.0, 1e-12);
        EXPECT_NEAR(f[1], 1.0, 1e-12);
    }
    // The entity's own evaluation lies on the same curve.
    if (e->EvaluableP())
        for (int i = 0; i <= 8; ++i) {
            // The entity is sampled over its own start and length, which need not match the range
            // of the B-spline. Only the place is compared, so the two parametrisations may differ.
            const double t = e->StartParam() + e->ParamLength() * i / 8;
            double p[6] = {0, 0, 0, 0, 0, 0};
            e->Eval(t, true, p);
            EXPECT_LT(c.offForm(p), 1e-9) << "own t = " << t;
        }
}

const double kPi = std::numbers::pi;

// The radial error and the height error are added as absolute values, so a sum under the tolerance
// bounds both and neither can cancel the other. For centre (1, 1), radius 2 and z = 2, the point
// (3, 1, 2) gives 0.
double OffCircle(const double* p, double cx, double cy, double r, double z)
{
    return std::abs(std::hypot(p[0] - cx, p[1] - cy) - r) + std::abs(p[2] - z);
}

// k holds the six coefficients of A x^2 + B x y + C y^2 + D x + E y + F. The result is the residue
// of that equation plus the height error, not a true distance; it is zero just for points on the
// conic at height z.
double OffConic(const double* p, const double* k, double z)
{
    return std::abs(k[0] * p[0] * p[0] + k[1] * p[0] * p[1] + k[2] * p[1] * p[1] + k[3] * p[0] + k[4] * p[1] +
                    k[5]) +
           std::abs(p[2] - z);
}

// The point is projected on the line through a and b, and the position is held to the segment. The
// points a and b must differ, since their squared distance is the divisor.
double OffSegment(const double* p, const double* a, const double* b)
{
    double ab[3], ap[3], t = 0, l2 = 0;
    for (int k = 0; k < 3; ++k) {
        ab[k] = b[k] - a[k];
        ap[k] = p[k] - a[k];
        t += ab[k] * ap[k];
        l2 += ab[k] * ab[k];
    }
    // Without the clamp a point past an end would count as on the segment. With a = (0, 0, 0), b =
    // (1, 0, 0) and p = (2, 0, 0), t goes from 2 to 1 and the distance is 1 instead of 0.
    t = std::clamp(t / l2, 0.0, 1.0);
    double d = 0;
    for (int k = 0; k < 3; ++k)
        d += std::pow(ap[k] - t * ab[k], 2);
    return std::sqrt(d);
}

// In each row the entities come in file order, so pointers inside the parameter text are the DE
// numbers 1, 3, 5 that this order gives. Inserting an entity before another means renumbering the
// pointers of that row.
const CurveCase kCurves[] = {
    {"line3D",
     {{110, "1.,2.,3.,4.,6.,3."}},
     true,
     false,
     [](const double* p) {
         // All of this line is at z = 3, a plane parallel to the xy plane, and it is still
         // expected not to be 2D.
         const double a[3] = {1, 2, 3}, b[3] = {4, 6, 3};
         return OffSegment(p, a, b);
     },
     0,
     1},
    {"lineAtZ0Is2D",
     {{110, "0.,0.,0.,1.,1.,0."}},
     true,
     true,
     [](const double* p) {
         const double a[3] = {0, 0, 0}, b[3] = {1, 1, 0};
         return OffSegment(p, a, b);
     },
     0,
     1},
    {"lineOfOnePoint", {{110, "1.,1.,1.,1.,1.,1."}}, false, false, nullptr, 0, 0},
    {"quarterArc",
     {{100, "2.,1.,1.,3.,1.,1.,3."}},
     true,
     false,
     [](const double* p) { return OffCircle(p, 1, 1, 2, 2); },
     0,
     kPi / 2},
    {"arcOverSeam",
     {{100, "0.,0.,0.,0.,-1.,0.,1."}},
     true,
     true,
     [](const double* p) { return OffCircle(p, 0, 0, 1, 0); },
     3 * kPi / 2,
     5 * kPi / 2},
    {"arcClosedIsFullCircle",
     {{100, "0.,5.,5.,7.,5.,7.,5."}},
     true,
     true,
     [](const double* p) { return OffCircle(p, 5, 5, 2, 0); },
     0,
     2 * kPi},
    {"arcZeroRadius", {{100, "0.,1.,1.,1.,1.,1.,1."}}, false, false, nullptr, 0, 0},
    {"ellipseArc",
     {{104, "1.,0.,4.,0.,0.,-4.,0.,2.,0.,0.,1."}},
     true,
     true,
     [](const double* p) {
         // x^2 + 4 y^2 = 4, with half axes 2 and 1; the arc runs from (2, 0) to (0, 1), the last
         // four numbers of the record.
         const double k[6] = {1, 0, 4, 0, 0, -4};
         return OffConic(p, k, 0);
     },
     -1,
     -1},
    {"parabolaArc",
     {{104, "1.,0.,0.,0.,-1.,0.,3.,-1.,1.,2.,4."}},
     true,
     false,
     [](const double* p) {
         // y = x^2 at height 3, from (-1, 1) to (2, 4).
         const double k[6] = {1, 0, 0, 0, -1, 0};
         return OffConic(p, k, 3);
     },
     -1,
     -1},
    {"hyperbolaArc",
     {{104, "1.,0.,-1.,0.,0.,-1.,0.,1.4142135623730951,-1.,1.4142135623730951,1."}},
     true,
     true,
     [](const double* p) {
         // x^2 - y^2 = 1, on the branch with x > 0, from (sqrt 2, -1) to (sqrt 2, 1).
         const double k[6] = {1, 0, -1, 0, 0, -1};
         return OffConic(p, k, 0);
     },
     -1,
     -1},
    {"copiousPolyline",
     {{106, "1,4,2.,0.,0.,1.,0.,1.,0.,2.,1.", 11}},
     true,
     false,
     [](const double* p) {
         // The record gives four points with (1, 0) twice in a row. The expected range of 0 to 2
         // counts one unit for each of the two real segments, so the repeated point must add no
         // span.
         const double a[3] = {0, 0, 2}, b[3] = {1, 0, 2}, c[3] = {2, 1, 2};
         return std::min(OffSegment(p, a, b), OffSegment(p, b, c));
     },
     0,
     2},
    {"paramSplineCubic",
     {{112, "3,2,3,2,0.,1.,3.,0.,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,0.,1.,1.,0.,0.,1.,2.,0.,0.,0.,0.,0.,0.,"
            "0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0."}},
     true,
     false,
     [](const double* p) {
         // x = t on both segments; y = t^2 then 1 + 2 (t - 1); z = 0.
         const double t = p[0];
         // Each segment's coefficients count from its own break: with s = t - 1 the second is x =
         // 1 + s, y = 1 + 2 s. The pieces meet at t = 1 with y = 1 and slope 2, and the curve ends
         // at t = 3 in (3, 5, 0).
         const double y = t <= 1 ? t * t : 1 + 2 * (t - 1);
         return std::abs(p[1] - y) + std::abs(p[2]);
     },
     0,
     3},
    {"rationalQuarterCircle",
     {{126,
       "2,2,0,0,0,0,0.,0.,0.,1.,1.,1.,1.,0.7071067811865476,1.,1.,0.,0.,1.,1.,0.,0.,1.,0.,0.,1.,0.,0.,1."}},
     true,
     true,
     [](const double* p) { return OffCircle(p, 0, 0, 1, 0); },
     0,
     1},
    {"compositeOfOneLine",
     {{110, "0.,0.,1.,2.,0.,1."}, {102, "1,1"}},
     true,
     false,
     [](const double* p) {
         // A chain of a single member must keep the shape and the range, 0 to 1, of the line it
         // names.
         const double a[3] = {0, 0, 1}, b[3] = {2, 0, 1};
         return OffSegment(p, a, b);
     },
     0,
     1},
    {"compositeJoinedWithSecondReversed",
     {{110, "0.,0.,0.,1.,0.,0."}, {110, "1.,1.,0.,1.,0.,0."}, {102, "2,1,3"}},
     true,
     true,
     [](const double* p) {
         // The second line is stored from (1, 1, 0) back to (1, 0, 0). Taking the nearer of the
         // two legs accepts a point on either, so this form says nothing about direction; the end
         // point check in the test does.
         const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {1, 1, 0};
         return std::min(OffSegment(p, a, b), OffSegment(p, b, c));
     },
     0,
     2},
    {"offsetOfLine",
     {{110, "0.,0.,0.,2.,0.,0."}, {130, "1,1,0,0,0.,0.5,0.,0.,0.,0.,0.,1.,0.,1."}},
     true,
     false,
     [](const double* p) {
         // The offset goes to the side of normal x tangent: with normal +z and the line along +x
         // that is +y, hence y = 0.5.
         const double a[3] = {0, 0.5, 0}, b[3] = {2, 0.5, 0};
         return OffSegment(p, a, b);
     },
     0,
     1},
    {"offsetTrimmed",
     {{110, "0.,0.,0.,2.,0.,0."}, {130, "1,1,0,0,0.,0.5,0.,0.,0.,0.,0.,1.,0.25,0.75"}},
     true,
     false,
     [](const double* p) {
         // The trim range 0.25 to 0.75 is in the parameter of the base line, which is 2 long, so x
         // runs from 0.5 to 1.5 and the B-spline keeps that range.
         const double a[3] = {0.5, 0.5, 0}, b[3] = {1.5, 0.5, 0};
         return OffSegment(p, a, b);
     },
     0.25,
     0.75},
    {"offsetByFunctionNotConverted",
     {{110, "0.,0.,0.,2.,0.,0."}, {130, "1,2,0,0,0.,0.5,0.,0.,0.,0.,0.,1.,0.,1."}},
     false,
     false,
     nullptr,
     0,
     0},
};

// The name function replaces the default numbers, so a failing case can be read and selected by
// its row name.
INSTANTIATE_TEST_SUITE_P(Types, IgesCurveForms, ::testing::ValuesIn(kCurves),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- hostile parameters

struct HostileCase {
    const char* name;
    // The only entity of its file, so it has DE number 1, and a composite that points at 1 points
    // at itself.
    DE entity;
    // With null only the refusal is checked, whatever the reader logs.
    const char* message; // expected in the log, or null
};
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesHostileGeometry : public ::testing::TestWithParam<HostileCase>
{
};

// Bad parameters must not stop the entity from being in the model: it is still looked up by
// number, and the refusal shows as an empty pointer when its geometry is asked for.
TEST_P(IgesHostileGeometry, RefusedWithMessage)
{
    const HostileCase& c = GetParam();
    Builder f;
    f.entities = {c.entity};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    KxigesAent* e = ctx.EntityByDE(1);
    ASSERT_NE(e, nullptr) << log;
    // The table mixes curves and surfaces, so each row takes the branch that fits the entity it
    // produced.
    if (auto* crv = dynamic_cast<KxigesAcrv*>(e)) {
        EXPECT_FALSE(crv->GetBsplCrv(false, true, nullptr, false)) << log;
    }
    if (auto* srf = dynamic_cast<KxigesAsrf*>(e)) {
        EXPECT_FALSE(srf->GetBsplSrf()) << log;
    }
    if (c.message) {
        EXPECT_TRUE(Has(log, c.message)) << log;
    }
}

// Most curve rows spoil one thing in the same degree 1 line with knots 0, 0, 1, 1 and two control
// points: weights 1, 0 or -1, 1; knots 0, 1, 0, 1; a knot of 1.D400, beyond the largest double of
// about 1.8e308; knots that are all 1, which leave no range; degree 500 for two points. The
// copious row announces four pairs and holds two.
const HostileCase kHostile[] = {
    {"crvZeroWeight",
     {126, "1,1,0,0,0,0,0.,0.,1.,1.,1.,0.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0."},
     "NURBSにマイナスかゼロに近いウェイトがあります。"},
    {"crvNegativeWeight",
     {126, "1,1,0,0,0,0,0.,0.,1.,1.,-1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0."},
     "NURBSにマイナスかゼロに近いウェイトがあります。"},
    {"crvDecreasingKnots",
     {126, "1,1,0,0,1,0,0.,1.,0.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0."},
     "無効なノット・シーケンス"},
    {"crvOverflowingKnot",
     {126, "1,1,0,0,1,0,0.,1.D400,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0."},
     "無効な値"},
    // A field that is no number is a bad number, never 0.
    {"lineLetterForACoordinate", {110, "0.,X,0.,1.,0.,0."}, "無効な値"},
    {"lineLetterAfterACoordinate", {110, "0.,0.,0.,1.5X,0.,0."}, "無効な値"},
    {"crvNoRange", {126, "1,1,0,0,1,0,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,1.,1.,0.,0.,0."}, nullptr},
    {"crvHugeDegree", {126, "1,500,0,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,0."}, nullptr},
    {"srfZeroWeight",
     {128, "1,1,1,1,0,0,0,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,0.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.,0.,1.,"
           "0.,1."},
     "NURBSにマイナスかゼロに近いウェイトがあります。"},
    {"srfDecreasingKnots",
     {128, "1,1,1,1,0,0,1,0,0,0.,1.,0.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.,0.,1.,"
           "0.,1."},
     "無効なノット・シーケンス"},
    // A composite curve that is its own member, and one nested in itself through another.
    {"compositeOfItself", {102, "2,1,1"}, nullptr},
    {"copiousDataShortOfItsTuples", {106, "1,4,0.,0.,0.,1.,1."}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Params, IgesHostileGeometry, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- 126 range and weight handling

TEST(IgesBsplCurve, EqualWeightsMakeItPolynomial)
{
    // The three weights are all 2. Equal weights cancel in the rational formula, so the curve must
    // come out as polynomial although the record marks it as rational.
    Builder f;
    f.entities = {{126, "2,2,0,0,0,0,0.,0.,0.,1.,1.,1.,2.,2.,2.,0.,0.,0.,1.,1.,0.,2.,0.,0.,0.,1.,0.,0.,1."}};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    // The B-spline of a 126 is looked at directly in the entity: it has to be there once the file
    // is read, without a call of GetBsplCrv.
    auto* e = dynamic_cast<KxigesBSPLcrv*>(ctx.EntityByDE(1));
    ASSERT_TRUE(e && e->bspl) << log;
    EXPECT_TRUE(e->bspl->NonrationalP());
    EXPECT_TRUE(e->bspl->Planar2DP());
}

TEST(IgesBsplCurve, RangeOutsideKnotsWarnsAndKeepsKnots)
{
    // Three copies of the line x = t with knots 0, 0, 1, 1 that differ in the range they state: -1
    // to 2 goes beyond the knots, 0.5 to 0.5 is empty, 0.25 to 0.75 lies inside. The first two
    // warn and keep 0 to 1; only the third is cut.
    Builder f;
    f.entities = {{126, "1,1,0,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,-1.,2.,0.,0.,0."},
                  {126, "1,1,0,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.5,0.5,0.,0.,0."},
                  {126, "1,1,0,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.25,0.75,0.,0.,0."}};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    EXPECT_TRUE(Has(log, "定義外の曲線/サーフェス・パラメータ。")) << log;
    EXPECT_TRUE(Has(log, "開始パラメータ >= 終了パラメータ")) << log;
    auto* wide = dynamic_cast<KxigesBSPLcrv*>(ctx.EntityByDE(1));
    auto* same = dynamic_cast<KxigesBSPLcrv*>(ctx.EntityByDE(3));
    auto* part = dynamic_cast<KxigesBSPLcrv*>(ctx.EntityByDE(5));
    ASSERT_TRUE(wide && wide->bspl && same && same->bspl && part && part->bspl) << log;
    EXPECT_DOUBLE_EQ(wide->bspl->RangeStart(), 0.0);
    EXPECT_DOUBLE_EQ(wide->bspl->RangeEnd(), 1.0);
    EXPECT_DOUBLE_EQ(same->bspl->RangeEnd(), 1.0);
    EXPECT_DOUBLE_EQ(part->bspl->RangeStart(), 0.25);
    EXPECT_DOUBLE_EQ(part->bspl->RangeEnd(), 0.75);
    double p[3];
    // Cutting must keep the parametrisation, so the new start at t = 0.25 is the point x = 0.25
    // and not the old start of the line.
    part->bspl->StartPt(p);
    EXPECT_NEAR(p[0], 0.25, 1e-12);
}

TEST(IgesBsplSurface, NarrowerRangeCutsTheSurface)
{
    // Both are the unit square with x = u and y = v. The first asks for u from 0.25 to 0.75 and v
    // from 0 to 0.5 and is cut; the second asks for u from -1 to 2, outside the knots, and keeps
    // the full square with a warning.
    Builder f;
    f.entities = {
        {128, "1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.,"
              "0.25,0.75,0.,0.5"},
        {128, "1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.,"
              "-1.,2.,0.,1."}};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    auto* cut = dynamic_cast<KxigesBSPLsrf*>(ctx.EntityByDE(1));
    auto* full = dynamic_cast<KxigesBSPLsrf*>(ctx.EntityByDE(3));
    ASSERT_TRUE(cut && cut->bspl && full && full->bspl) << log;
    EXPECT_NEAR(cut->bspl->RangeStart(0), 0.25, 1e-12);
    EXPECT_NEAR(cut->bspl->RangeEnd(0), 0.75, 1e-12);
    EXPECT_NEAR(cut->bspl->RangeEnd(1), 0.5, 1e-12);
    double p[3];
    // A corner of the cut surface: the parameters still equal the coordinates, so (0.25, 0.5) must
    // give just that point.
    SrfPt(*cut->bspl, 0.25, 0.5, p);
    EXPECT_NEAR(p[0], 0.25, 1e-12);
    EXPECT_NEAR(p[1], 0.5, 1e-12);
    EXPECT_NEAR(full->bspl->RangeStart(0), 0.0, 1e-12);
    EXPECT_NEAR(full->bspl->RangeEnd(0), 1.0, 1e-12);
    EXPECT_TRUE(Has(log, "定義外の曲線/サーフェス・パラメータ。")) << log;
}

// ---- 126 and 128 written and read back

TEST(IgesBspl, CurveAndSurfaceRoundTrip)
{
    // Both have unequal weights, 1, 0.5, 2, 1 for the curve and 1, 1, 2, 2, 1, 1 for the surface,
    // so they stay rational and a writer that lost or reordered weights would change the shape.
    // The curve also has an inner knot at 0.5, and the surface has different degrees in u and v,
    // which would show up swapped directions.
    Builder f;
    f.entities = {
        {126, "3,2,0,0,0,0,0.,0.,0.,0.5,1.,1.,1.,1.,0.5,2.,1.,0.,0.,1.,1.,2.,0.,2.,0.5,1.,3.,0.,0.,0.,1.,0.,"
              "0.,0."},
        {128, "1,2,1,2,0,0,0,0,0,0.,0.,1.,1.,0.,0.,0.,1.,1.,1.,1.,1.,2.,2.,1.,1.,0.,0.,0.,1.,0.,0.5,0.,1.,0.,"
              "1.,1.,0.,0.,2.,1.,1.,2.,1.,0.,1.,0.,1."}};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    auto* c = dynamic_cast<KxigesBSPLcrv*>(ctx.EntityByDE(1));
    auto* s = dynamic_cast<KxigesBSPLsrf*>(ctx.EntityByDE(3));
    ASSERT_TRUE(c && c->bspl && s && s->bspl) << log;
    EXPECT_FALSE(c->bspl->NonrationalP());
    EXPECT_FALSE(s->bspl->NonrationalP());
    KxigesPDtext ct, st;
    ASSERT_TRUE(c->WritePD(ct));
    ASSERT_TRUE(s->WritePD(st));
    Builder g;
    // The first character of the written text is dropped, because a builder entry begins with its
    // first parameter. The type number is given apart, as in the other entries.
    g.entities = {{126, ct.text.substr(1)}, {128, st.text.substr(1)}};
    KxigesMODEL back{KxGlobalIoContext()};
    const std::string log2 = Read(g.Text(), back);
    auto* c2 = dynamic_cast<KxigesBSPLcrv*>(back.EntityByDE(1));
    auto* s2 = dynamic_cast<KxigesBSPLsrf*>(back.EntityByDE(3));
    ASSERT_TRUE(c2 && c2->bspl && s2 && s2->bspl) << log2;
    // Both generations are compared at equal parameters and not only as shapes, so a changed
    // parametrisation fails as well. The surface is sampled on an 11 x 11 grid, with the curve's t
    // used again as u.
    for (int i = 0; i <= 10; ++i) {
        const double t = i / 10.0;
        double a[3], b[3];
        CrvPt(*c->bspl, t, a);
        CrvPt(*c2->bspl, t, b);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a[k], b[k], 1e-14);
        for (int j = 0; j <= 10; ++j) {
            SrfPt(*s->bspl, t, j / 10.0, a);
            SrfPt(*s2->bspl, t, j / 10.0, b);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(a[k], b[k], 1e-14);
        }
    }
}

// ---- surfaces

TEST(IgesSurfaces, TabulatedCylinderOfArcIsACylinder)
{
    // The 122 gives the end point of the generating line, not a direction. The arc starts at (1,
    // 0, 0) and the point is (1, 0, 3), so the sweep is (0, 0, 3); read as a direction, (1, 0, 3)
    // would slant the surface and the radius check would fail.
    Builder f;
    f.entities = {{100, "0.,0.,0.,1.,0.,1.,0."}, {122, "1,1.,0.,3."}};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    auto* e = dynamic_cast<KxigesAsrf*>(ctx.EntityByDE(3));
    ASSERT_NE(e, nullptr) << log;
    auto s = e->GetBsplSrf();
    ASSERT_TRUE(s) << log;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 4; ++j) {
            // The arc direction takes its range from the surface, while the sweep direction is
            // expected to run from 0 to 1, so j / 4 is used as it stands and z is 3 times it.
            const double u = s->RangeStart(0) + (s->RangeEnd(0) - s->RangeStart(0)) * i / 8;
            double p[3];
            SrfPt(*s, u, j / 4.0, p);
            EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-12);
            EXPECT_NEAR(p[2], 3.0 * j / 4.0, 1e-12);
        }
}

// ---- surfaces of revolution and their exact forms

struct RevolutionCase {
    const char* name;
    std::vector<DE> entities; // axis first, generatrix second, the 120 last
    int kind;                 // analytic kind expected
    // Each check casts the form to the class that belongs to the row's kind, so these two fields
    // have to be changed together.
    std::function<void(const KxanalySRF&)> check;
    std::function<double(const double*)> offForm;
};
void PrintTo(const RevolutionCase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesRevolution : public ::testing::TestWithParam<RevolutionCase>
{
};

// A surface of revolution must bring two things: a B-spline and, attached to it, the exact
// analytic form. The form is checked by its kind and sizes, the B-spline by a 7 x 7 grid of
// points.
TEST_P(IgesRevolution, ExactForm)
{
    const RevolutionCase& c = GetParam();
    Builder f;
    f.entities = c.entities;
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    auto* e =
        dynamic_cast<KxigesSURFACEofREVOLUTION*>(ctx.EntityByDE(2 * static_cast<int>(c.entities.size()) - 1));
    ASSERT_NE(e, nullptr) << log;
    auto s = e->GetBsplSrf();
    ASSERT_TRUE(s) << log;
    ASSERT_TRUE(s->analy);
    EXPECT_EQ(s->analy->kind, c.kind);
    c.check(*s->analy);
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 6; ++j) {
            const double u = s->RangeStart(0) + (s->RangeEnd(0) - s->RangeStart(0)) * i / 6;
            const double v = s->RangeStart(1) + (s->RangeEnd(1) - s->RangeStart(1)) * j / 6;
            double p[3];
            SrfPt(*s, u, v, p);
            EXPECT_LT(c.offForm(p), 1e-9) << u << " " << v;
            // The entity's own evaluation at the same angle lies on the same surface.
            double q[9];
            // A line as generatrix is evaluated by the entity over 0 to 1, so the fraction i / 6
            // is passed for it; an arc takes the B-spline's u unchanged. The angle v is the same
            // for both.
            ASSERT_TRUE(e->Eval(e->generatrix->type == 110 ? i / 6.0 : u, v, true, q));
            EXPECT_LT(c.offForm(q), 1e-9);
        }
}

const RevolutionCase kRevolutions[] = {
    {"lineParallelIsCylinder",
     {{110, "0.,0.,0.,0.,0.,1."}, {110, "2.,0.,0.,2.,0.,3."}, {120, "1,3,0.,6.283185307179586"}},
     KxanalySRF::KIND_CIR_CYLINDER,
     [](const KxanalySRF& a) {
         // The line x = 2 is parallel to the z axis, so its distance 2 is the radius. The axis may
         // come out pointing either way, hence the absolute value. The two rows after this one
         // have turns that miss 2 pi by some 1e-9 and must still give a cylinder.
         const auto& c = static_cast<const KxcirCYLINDER&>(a);
         EXPECT_NEAR(c.radius, 2.0, 1e-12);
         EXPECT_NEAR(std::abs(c.axis[2]), 1.0, 1e-12);
         EXPECT_EQ(c.circDir, 1);
     },
     [](const double* p) { return std::abs(std::hypot(p[0], p[1]) - 2.0); }},
    // Full turns as writers round them: a little more than 2 pi, or from -2 pi to a little above 0.
    {"lineParallelRoundedTurnIsCylinder",
     {{110, "0.,0.,1.,0.,0.,0."}, {110, "2.,0.,0.,2.,0.,3."}, {120, "1,3,0.,6.283185313"}},
     KxanalySRF::KIND_CIR_CYLINDER,
     [](const KxanalySRF& a) { EXPECT_NEAR(static_cast<const KxcirCYLINDER&>(a).radius, 2.0, 1e-12); },
     [](const double* p) { return std::abs(std::hypot(p[0], p[1]) - 2.0); }},
    {"lineParallelNegativeTurnIsCylinder",
     {{110, "0.,0.,1.,0.,0.,0."}, {110, "2.,0.,0.,2.,0.,3."}, {120, "1,3,-6.283185307,2.170528646E-09"}},
     KxanalySRF::KIND_CIR_CYLINDER,
     [](const KxanalySRF& a) { EXPECT_NEAR(static_cast<const KxcirCYLINDER&>(a).radius, 2.0, 1e-12); },
     [](const double* p) { return std::abs(std::hypot(p[0], p[1]) - 2.0); }},
    {"lineSlantedIsCone",
     {{110, "0.,0.,0.,0.,0.,1."}, {110, "1.,0.,0.,3.,0.,2."}, {120, "1,3,0.,1.5"}},
     KxanalySRF::KIND_CIR_CONE,
     [](const KxanalySRF& a) {
         // From (1, 0, 0) to (3, 0, 2) the radius follows r = 1 + z. The form is expected to be
         // based at the wide end: radius 3 at z = 2, with half angle atan(2 / 2) = pi / 4.
         const auto& c = static_cast<const KxcirCONE&>(a);
         EXPECT_NEAR(c.radius, 3.0, 1e-12);
         EXPECT_NEAR(c.halfAngle, std::numbers::pi / 4, 1e-12);
         EXPECT_NEAR(c.basePt[2], 2.0, 1e-12);
         EXPECT_NEAR(c.axis[2], -1.0, 1e-12); // towards the apex at z = -1
     },
     [](const double* p) { return std::abs(std::hypot(p[0], p[1]) - (1.0 + p[2])); }},
    {"linePerpendicularIsPlane",
     {{110, "0.,0.,0.,0.,0.,1."}, {110, "1.,0.,4.,3.,0.,4."}, {120, "1,3,0.5,2."}},
     KxanalySRF::KIND_PLANE,
     [](const KxanalySRF& a) {
         // Only the height of the origin is fixed by the geometry; it may lie anywhere within the
         // plane, so its x and y are not checked.
         const auto& p = static_cast<const Kxplane&>(a);
         EXPECT_NEAR(p.origin[2], 4.0, 1e-12);
     },
     [](const double* p) { return std::abs(p[2] - 4.0); }},
    {"arcAboutItsDiameterIsSphere",
     {{110, "0.,-1.,0.,0.,1.,0."}, {100, "0.,0.,0.,0.,-2.,0.,2."}, {120, "1,3,0.,6.283185307179586"}},
     KxanalySRF::KIND_SPHERE,
     [](const KxanalySRF& a) { EXPECT_NEAR(static_cast<const Kxsphere&>(a).radius, 2.0, 1e-12); },
     [](const double* p) { return std::abs(std::hypot(p[0], p[1], p[2]) - 2.0); }},
    {"arcOffTheAxisIsTorus",
     {{110, "5.,-1.,0.,5.,1.,0."}, {100, "0.,0.,0.,1.,0.,1.,0."}, {120, "1,3,0.,3."}},
     KxanalySRF::KIND_TORUS,
     [](const KxanalySRF& a) {
         // The arc's centre is the origin, 5 away from the axis at x = 5, which gives the major
         // radius; the arc's own radius 1 is the minor one.
         const auto& t = static_cast<const Kxtorus&>(a);
         EXPECT_NEAR(t.majorRadius, 5.0, 1e-12);
         EXPECT_NEAR(t.minorRadius, 1.0, 1e-12);
     },
     [](const double* p) {
         // Axis x = 5, z = 0 along y; the tube circle of radius 1 about it at distance 5.
         const double r = std::hypot(p[0] - 5.0, p[2]);
         // For the arc's point (1, 0, 0), r is 4 and hypot(4 - 5, 0) - 1 is 0.
         return std::abs(std::hypot(r - 5.0, p[1]) - 1.0);
     }},
};

INSTANTIATE_TEST_SUITE_P(Generatrices, IgesRevolution, ::testing::ValuesIn(kRevolutions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IgesSurfaces, RevolutionWithoutLineAxisOrAngleGivesNothing)
{
    Builder f;
    f.entities = {{100, "0.,0.,0.,1.,0.,1.,0."}, {110, "1.,0.,0.,1.,0.,1."}, {120, "1,3,0.,1."},
                  {110, "0.,0.,0.,0.,0.,1."},    {120, "7,3,1.,1."},         {120, "7,3,0.,6.3"}};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    // An arc for the axis, no span, a span well beyond a turn.
    for (int de : {5, 9, 11}) {
        // The entities exist and only their surfaces are refused. The last span, 6.3, is about
        // 0.017 more than 2 pi, unlike 6.283185313 in the table above, which is about 6e-9 over
        // and passes as a full turn.
        auto* e = dynamic_cast<KxigesAsrf*>(ctx.EntityByDE(de));
        ASSERT_NE(e, nullptr) << log;
        EXPECT_FALSE(e->GetBsplSrf()) << de;
    }
}

TEST(IgesSurfaces, BoundedPlaneAndOffsetSurface)
{
    // The plane is 2 z = 4, so z = 2, bounded by the closed triangle in DE 1. The ruled surface,
    // DE 9, is the unit square between the lines y = 0 and y = 1, and DE 11 offsets it by 0.5.
    Builder f;
    f.entities = {{106, "1,4,2.,0.,0.,3.,0.,3.,1.,0.,0.", 11},
                  {108, "0.,0.,2.,4.,1,0.,0.,0.,0."},
                  {110, "0.,0.,0.,1.,0.,0."},
                  {110, "0.,1.,0.,1.,1.,0."},
                  {118, "5,7,0,0", 1},
                  {140, "0.,0.,-1.,0.5,9"}};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    auto* plane = dynamic_cast<KxigesAsrf*>(ctx.EntityByDE(3));
    ASSERT_NE(plane, nullptr) << log;
    auto p = plane->GetBsplSrf();
    ASSERT_TRUE(p) << log;
    ASSERT_TRUE(p->analy);
    EXPECT_EQ(p->analy->kind, KxanalySRF::KIND_PLANE);
    double q[3];
    SrfPt(*p, p->RangeStart(0), p->RangeStart(1), q);
    EXPECT_NEAR(q[2], 2.0, 1e-12);
    auto* off = dynamic_cast<KxigesAsrf*>(ctx.EntityByDE(11));
    ASSERT_NE(off, nullptr) << log;
    auto o = off->GetBsplSrf();
    ASSERT_TRUE(o) << log;
    // The offset of a flat square is exact on its offset net: an explicit B-spline.
    EXPECT_NE(o->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
    // The ruled square's normal is +z; the indicator points down, so the offset goes down.
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j) {
            const double u = o->RangeStart(0) + (o->RangeEnd(0) - o->RangeStart(0)) * i / 4;
            const double v = o->RangeStart(1) + (o->RangeEnd(1) - o->RangeStart(1)) * j / 4;
            SrfPt(*o, u, v, q);
            EXPECT_NEAR(q[2], -0.5, 1e-12);
        }
}

TEST(IgesSurfaces, RuledBetweenLineAndArc)
{
    // The line is at z = 0 and the half circle of radius 1 at z = 2. Their own ranges differ, 0 to
    // 1 and 0 to pi, so the surface has to bring both rails to one common u.
    Builder f;
    f.entities = {{110, "-1.,0.,0.,1.,0.,0."}, {100, "2.,0.,0.,1.,0.,-1.,0."}, {118, "1,3,0,0"}};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    auto* e = dynamic_cast<KxigesAsrf*>(ctx.EntityByDE(5));
    ASSERT_NE(e, nullptr) << log;
    auto s = e->GetBsplSrf();
    ASSERT_TRUE(s) << log;
    for (int i = 0; i <= 8; ++i) {
        const double u = s->RangeStart(0) + (s->RangeEnd(0) - s->RangeStart(0)) * i / 8;
        double a[3], b[3];
        // The edge v = 0 must be the first rail and v = 1 the second. Each is checked only for
        // staying on its rail, not for which points share a u.
        SrfPt(*s, u, 0.0, a);
        SrfPt(*s, u, 1.0, b);
        EXPECT_NEAR(a[1], 0.0, 1e-12);
        EXPECT_NEAR(a[2], 0.0, 1e-12);
        EXPECT_NEAR(std::hypot(b[0], b[1]), 1.0, 1e-12);
        EXPECT_NEAR(b[2], 2.0, 1e-12);
    }
}

TEST(IgesSurfaces, ParamSplineSurfacePatches)
{
    // Two patches in u: x = u, y = v, z = u v on [0, 1] x [0, 1], then z = u v + (u - 1)^2 beyond.
    auto patch = [](double z00, double z10, double z20, double z01, double z11, double x00) {
        // A patch has 48 coefficients: 16 each for x, y and z, with the factor of s^i t^j at i + 4
        // j. Here s and t count from the patch's own corner.
        std::vector<double> c(48, 0.0);
        c[0] = x00, c[1] = 1; // x = x00 + s
        c[16 + 4] = 1;        // y = t
        c[32 + 0] = z00, c[32 + 1] = z10, c[32 + 2] = z20, c[32 + 4] = z01, c[32 + 5] = z11;
        return c;
    };
    std::vector<double> coef;
    // Two patches in u and one in v take (2 + 1) x (1 + 1) = 6 blocks: each real patch is followed
    // by a filler at the end of its v row, and a whole filler row closes the list. Without the
    // fillers the second patch would be read from the wrong place.
    for (auto p : {patch(0, 0, 0, 0, 1, 0), patch(0, 0, 0, 0, 1, 0), patch(0, 0, 1, 1, 1, 1),
                   patch(0, 0, 1, 1, 1, 1), patch(0, 0, 0, 0, 0, 0), patch(0, 0, 0, 0, 0, 0)})
        coef.insert(coef.end(), p.begin(), p.end());
    const double u[3] = {0, 1, 2}, v[2] = {0, 1};
    auto s = KxParamSplineSrfToBspl(2, 1, u, v, coef.data());
    ASSERT_TRUE(s);
    // The value u = 1 is the seam of the two patches, where both give z = v.
    for (double uu : {0.0, 0.3, 1.0, 1.5, 2.0})
        for (double vv : {0.0, 0.5, 1.0}) {
            double p[3];
            SrfPt(*s, uu, vv, p);
            EXPECT_NEAR(p[0], uu, 1e-12);
            EXPECT_NEAR(p[1], vv, 1e-12);
            // The second branch is the patch formula t + s t + s^2 with s = u - 1, equal to u v +
            // (u - 1)^2. At u = 1.5, v = 0.5 it gives 0.25 + 0.5 + 0.25 = 1.
            const double z = uu <= 1 ? uu * vv : (uu - 1) * vv + vv + (uu - 1) * (uu - 1);
            EXPECT_NEAR(p[2], z, 1e-12) << uu << " " << vv;
        }
}

TEST(IgesGeometryHelpers, ConicLineRoots)
{
    // The roots are the multiples r of s for which m + r s lies on the conic: from the centre of
    // the unit circle along x they are -1 and 1. The line through (5, 5) stays at y = 5 and misses
    // the circle, so the count is 0.
    const double circle[6] = {1, 0, 1, 0, 0, -1};
    const double m[2] = {0, 0}, s[2] = {1, 0}, away[2] = {5, 5};
    double r[2];
    ASSERT_EQ(KxConicLineRoots(circle, m, s, r), 2);
    // The order of the two roots is not part of what is tested, hence min and max.
    EXPECT_NEAR(std::min(r[0], r[1]), -1.0, 1e-12);
    EXPECT_NEAR(std::max(r[0], r[1]), 1.0, 1e-12);
    EXPECT_EQ(KxConicLineRoots(circle, away, s, r), 0);
}

TEST(IgesGeometryHelpers, OffsetPolygonKeepsDistance)
{
    // An L of two legs, offset to the left of its direction. The ends move straight across by 0.5,
    // and the corner goes to where the moved legs meet, (1.5, 0.5), which is about 0.707 from (2,
    // 0), so that both legs keep the distance 0.5.
    const double pts[] = {0, 0, 0, 2, 0, 0, 2, 2, 0};
    auto c = KxBsplPolyline(pts, 3, 3, 3);
    ASSERT_TRUE(c);
    const double up[3] = {0, 0, 1};
    auto off = KxOffsetBsplCrv(*c, up, 0.5);
    ASSERT_TRUE(off);
    const double want[3][3] = {{0, 0.5, 0}, {1.5, 0.5, 0}, {1.5, 2, 0}};
    for (int i = 0; i < 3; ++i) {
        double p[3];
        off->GetCtlpt(i, p);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p[k], want[i][k], 1e-12);
    }
    // A zero normal leaves no side to offset to, so nothing is returned.
    const double none[3] = {0, 0, 0};
    EXPECT_FALSE(KxOffsetBsplCrv(*c, none, 0.5));
}

// Values that are not numbers never reach the B-spline kernel: the builders refuse them.
TEST(IgesGeometryHelpers, NotANumberRefused)
{
    // Comparisons with NaN are false, so a range test can let one through unless it is looked for.
    // The good data is converted first, which shows that the later refusals come from the NaN
    // alone.
    const double nan = std::nan("");
    const double breaks[2] = {0, 1};
    double coef[12] = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    ASSERT_TRUE(KxParamSplineToBspl(1, breaks, coef));
    coef[5] = nan;
    EXPECT_FALSE(KxParamSplineToBspl(1, breaks, coef));
    const double badBreaks[2] = {0, nan};
    // The coefficient is restored so that the next refusal can only come from the break.
    coef[5] = 0;
    EXPECT_FALSE(KxParamSplineToBspl(1, badBreaks, coef));
    const double pts[] = {0, 0, 0, 1, 0, 0};
    auto line = KxBsplPolyline(pts, 2, 3, 3);
    const double v[3] = {0, nan, 1};
    EXPECT_FALSE(KxExtrudeBsplCrv(*line, v));
    EXPECT_FALSE(KxOffsetBsplCrv(*line, v, 1.0));
}

// Curves become free model curves, each counted as converted in the processing summary.
TEST(IgesCurveImport, ConvertedAndCounted)
{
    Builder f;
    f.entities = {{110, "0.,0.,0.,1.,0.,0."}, {100, "0.,0.,0.,1.,0.,1.,0."}};
    KxigesMODEL ctx{KxGlobalIoContext()};
    Read(f.Text(), ctx);
    KxdbMODEL model;
    KxpendingNAMES names;
    std::vector<KxrPTR<KxdbTOPent>> ents;
    // The import works on what Read left in ctx and marks its results in the summary held there,
    // so the rows can be checked only after this call.
    KxIgesImport(ctx.io, model, ctx, names, ents);
    EXPECT_EQ(ents.size(), 2u);
    for (int type : {100, 110}) {
        const KxigesSUMMARYrow* row = ctx.summary.Row(type);
        ASSERT_NE(row, nullptr) << type;
        EXPECT_EQ(row->counts[1], 1) << type;
        EXPECT_EQ(row->counts[2], 1) << type;
    }
}

// ---- parameter-space curves approximated in model space

TEST(IgesApproxOnSurface, RuledRailAndCorner)
{
    // The first rail is the quarter arc of radius 2 from (2, 0, 0) to (0, 2, 0), the second the
    // straight line one unit above it.
    Builder f;
    f.entities = {{100, "0.,0.,0.,2.,0.,0.,2."}, {110, "2.,0.,1.,0.,2.,1."}, {118, "1,3,0,0"}};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    auto* ruled = dynamic_cast<KxigesRULEDsurface*>(ctx.EntityByDE(5));
    ASSERT_NE(ruled, nullptr) << log;
    auto srf = ruled->GetBsplSrf();
    ASSERT_TRUE(srf);
    struct Case {
        std::vector<double> uv; // parameter-space polyline
        size_t pieces;
    };
    // The first path follows the arc rail at v = 0. The second then turns at (1, 0) and goes up
    // the edge u = 1; one smooth curve cannot hold that corner, so two pieces are expected.
    const Case cases[] = {{{0, 0, 1, 0}, 1}, {{0, 0, 1, 0, 1, 1}, 2}};
    for (const Case& c : cases) {
        auto pcrv = KxBsplPolyline(c.uv.data(), static_cast<int>(c.uv.size() / 2), 2, 2);
        ASSERT_TRUE(pcrv);
        KxigesCRVpieces out;
        ASSERT_TRUE(ruled->ParamCrvToModelCrvs(*pcrv, out, srf.get()));
        ASSERT_EQ(out.size(), c.pieces);
        // The first piece follows the arc rail (radius 2 about the origin at z = 0).
        const KxgeomBSPLcrv& first = *out.front();
        for (int i = 0; i <= 50; ++i) {
            double p[3];
            CrvPt(first, first.RangeStart() + (first.RangeEnd() - first.RangeStart()) * i / 50, p);
            // The radius has the looser tolerance because the arc is approximated; the height is
            // constant along the rail and must stay exact.
            EXPECT_NEAR(std::hypot(p[0], p[1]), 2.0, 1e-3);
            EXPECT_NEAR(p[2], 0.0, 1e-12);
        }
        if (c.pieces == 2) {
            double a[3], b[3];
            // The pieces have to meet without a gap at the image of the corner, (0, 2, 0).
            out[0]->EndPt(a);
            out[1]->StartPt(b);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(a[k], b[k], 1e-12);
            EXPECT_NEAR(b[0], 0.0, 1e-12);
            EXPECT_NEAR(b[1], 2.0, 1e-12);
        }
    }
}

TEST(IgesApproxOnSurface, ZeroTangentAtApexFails)
{
    Builder f;
    // The first rail is a single point, so the whole edge v = 0 lies at (0, 0, 5) and the
    // derivative along u vanishes there. The path below runs along just that edge, has no length
    // in space and must be refused.
    f.entities = {{116, "0.,0.,5.,0"}, {110, "0.,0.,0.,2.,0.,0."}, {118, "1,3,0,0"}};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    auto* ruled = dynamic_cast<KxigesRULEDsurface*>(ctx.EntityByDE(5));
    ASSERT_NE(ruled, nullptr) << log;
    const double uv[] = {0, 0, 1, 0};
    auto pcrv = KxBsplPolyline(uv, 2, 2, 2);
    KxigesCRVpieces out;
    EXPECT_FALSE(ruled->ParamCrvToModelCrvs(*pcrv, out, nullptr));
}

} // namespace
