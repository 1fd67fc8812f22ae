// Invalid geometry and arguments are refused at every entry point of the
// B-spline kernel (one validity check), and curves whose ends are not clamped
// get correct boxes and Bezier forms.
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplCRVeval.h"
#include "geometry/KxbsplRECORD.h"
#include "geometry/KxgeomBEZcrv.h"
#include "geometry/KxgeomBEZsrf.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxmsgSTREAM.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

using kxtest::CrvGap;
using kxtest::MakeCrv;
using kxtest::MakeSrf;

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Bytes = std::vector<std::byte>;

// Redirects the global message stream into out for its lifetime. The destructor body resets the
// stream before the member out is destroyed, so the global never refers to a dead buffer. Two of
// these must not overlap, since the first to end would reset the stream for both.
struct Messages {
    std::ostringstream out;
    Messages() { KxGetMsgStream() = KxmsgSTREAM(&out); }
    ~Messages() { KxResetMsgStream(); }
};

// Overwrites four bytes in place without growing the record, so at + 4 must not exceed its size.
void PutI32(Bytes& b, size_t at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}
// Record offsets such as 22 are not multiples of 8, so the value is copied by memcpy and not
// written through a double pointer.
void PutF64(Bytes& b, size_t at, double v)
{
    std::memcpy(b.data() + at, &v, 8);
}

// A rational 3D quadratic: knots 0 0 0 0.5 1 1 1, four points of (x w, y w, z w, w).
KxgeomBSPLcrv* RationalQuadratic()
{
    return MakeCrv(2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 1, 1, 2, 0, 1, 2, 0, 1, 1, 3, 3, 3, 1}, false);
}

// A rational bi-quadratic-by-linear patch, net 3 x 2 of four values.
KxgeomBSPLsrf* RationalPatch()
{
    // The weights are all 1, so the coordinates need no scaling before they go into the net. Tests
    // that want a bad weight overwrite the fourth value of a point.
    std::vector<double> net;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            net.insert(net.end(), {double(i), double(j), 0.5 * i, 1.0});
    return MakeSrf(2, 1, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1}, net, false);
}

// The uniform quadratic in the plane (ends not clamped) on [2, 5].
KxgeomBSPLcrv* UnclampedQuadratic2D(bool rational)
{
    const std::vector<double> k = {0, 1, 2, 3, 4, 5, 6, 7};
    if (!rational)
        return MakeCrv(2, k, {0, 0, 1, 2, 3, -1, 4, 1, 5, 3}, true, true);
    // The same five points with weights 1, 2, 1, 2, 1, stored already multiplied: (1, 2) with
    // weight 2 becomes 2, 4, 2.
    return MakeCrv(2, k, {0, 0, 1, 2, 4, 2, 3, -1, 1, 8, 2, 2, 5, 3, 1}, false, true);
}

// One way to spoil a good record. The function changes the bytes in place, and the name identifies
// the case when an expectation fails.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> damage;
};

// Every damaged copy of the good record is refused: null, the reader failed and
// an error line holding `what`.
template <class Read>
void ExpectAllRefused(const Bytes& good, const std::vector<Damage>& cases, Read read, const char* what)
{
    for (const Damage& k : cases) {
        // A fresh capture per case ensures that the error line found below was written by this
        // case and not by an earlier one.
        Messages msgs;
        // Damage goes into a copy, so a case starts from the good record and shows exactly one
        // fault.
        Bytes b = good;
        k.damage(b);
        KxbinREADER in(b);
        EXPECT_FALSE(read(in)) << k.name;
        EXPECT_TRUE(in.FailedP()) << k.name;
        EXPECT_NE(msgs.out.str().find(what), std::string::npos) << k.name;
    }
}

} // namespace

TEST(KxbsplVALID, TheRecordReaderRefusesInvalidCurves)
{
    KxrPTR<KxgeomBSPLcrv> c(RationalQuadratic());
    Bytes good;
    KxbinWRITER w(good);
    ASSERT_TRUE(KxWriteBsplCrv(c.get(), w));
    // Offsets: form 0, n 10, knots 22 (7 of them), control values 78.
    const size_t ctl = 22 + 7 * 8;
    const std::vector<Damage> cases = {
        {"control value NaN", [&](Bytes& b) { PutF64(b, ctl + 8, kNaN); }},
        {"control value infinite", [&](Bytes& b) { PutF64(b, ctl + 5 * 8, -kInf); }},
        {"zero weight", [&](Bytes& b) { PutF64(b, ctl + 7 * 8, 0.0); }},
        {"weights change sign", [&](Bytes& b) { PutF64(b, ctl + 11 * 8, -1.0); }},
        {"empty parameter range",
         [&](Bytes& b) {
             // Equal knots are still in non-decreasing order, so this case fails only because the
             // range has no length.
             for (int i = 0; i < 7; ++i)
                 PutF64(b, 22 + size_t(i) * 8, 0.0);
         }},
        {"unknown form 6", [&](Bytes& b) { PutI32(b, 0, 6); }},
        {"unknown form -2", [&](Bytes& b) { PutI32(b, 0, -2); }},
        {"unknown form 254", [&](Bytes& b) { PutI32(b, 0, 254); }},
    };
    ExpectAllRefused(
        good, cases, [](KxbinREADER& in) { return bool(KxReadBsplCrv(in, 180)); }, "Bスプライン曲線");
}

TEST(KxbsplVALID, TheRecordReaderRefusesInvalidSurfaces)
{
    KxrPTR<KxgeomBSPLsrf> s(RationalPatch());
    // The offset surface is built from *s before reset lets go of the patch, so the argument is
    // still alive when it is read.
    s.reset(new KxbsplOFFSET(*s, 0.5));
    Bytes good;
    KxbinWRITER w(good);
    ASSERT_TRUE(KxWriteBsplSrf(s.get(), w));
    // Offsets: kind 0, u knots 36 (6), v knots 84 (4), net 116 (24 values), distance 308.
    const size_t net = 36 + 10 * 8;
    const std::vector<Damage> cases = {
        {"net value NaN", [&](Bytes& b) { PutF64(b, net + 2 * 8, kNaN); }},
        {"zero weight", [&](Bytes& b) { PutF64(b, net + 7 * 8, 0.0); }},
        {"weights change sign", [&](Bytes& b) { PutF64(b, net + 23 * 8, -2.0); }},
        {"empty v range",
         [&](Bytes& b) {
             for (int i = 0; i < 4; ++i)
                 PutF64(b, 84 + size_t(i) * 8, 1.0);
         }},
        {"offset distance NaN", [&](Bytes& b) { PutF64(b, net + 24 * 8, kNaN); }},
        {"unknown kind 13", [&](Bytes& b) { PutI32(b, 0, 13); }},
        {"unknown kind -1", [&](Bytes& b) { PutI32(b, 0, -1); }},
        {"unknown kind 12", [&](Bytes& b) { PutI32(b, 0, 12); }},
    };
    ExpectAllRefused(
        good, cases, [](KxbinREADER& in) { return bool(KxReadBsplSrf(in, 180)); }, "Bスプライン曲面");
}

TEST(KxbsplVALID, KnotInsertionRefusesValuesItCannotInsert)
{
    KxrPTR<KxgeomBSPLcrv> c(RationalQuadratic());
    KxrPTR<KxgeomBSPLsrf> s(RationalPatch());
    // The curve and both surface directions have the range [0, 1], so one table serves all three.
    // A single bad value refuses the whole list, even where another is fine, as 0.5 is beside 1.5.
    // NaN needs its own case because it compares false with both bounds.
    struct Case {
        const char* name;
        std::vector<double> values;
    } cases[] = {
        {"below the range", {-0.25}}, {"above the range", {0.5, 1.5}}, {"NaN", {kNaN}},
        {"infinite", {0.25, kInf}},   {"not sorted", {0.75, 0.25}},
    };
    for (const Case& k : cases) {
        const int count = int(k.values.size());
        EXPECT_THROW(c->InsertKnots(count, k.values.data()), std::invalid_argument) << k.name;
        EXPECT_THROW(s->InsertKnots(0, count, k.values.data()), std::invalid_argument) << k.name;
        EXPECT_THROW(s->InsertKnots(1, count, k.values.data()), std::invalid_argument) << k.name;
    }
    // The count is refused before the null array could matter.
    EXPECT_THROW(c->InsertKnots(-1, nullptr), std::invalid_argument);
    // Values at the range ends are inside it.
    const double ends[2] = {0.0, 1.0};
    EXPECT_TRUE(c->InsertKnots(2, ends));
}

TEST(KxbsplVALID, OperationsRefuseInvalidCurvesAndSurfaces)
{
    // Each spoil function makes one change to a curve that was valid. Setting knot 3 to 2.0, for
    // example, puts it above the following 1, and weight 3 of -1 stands against positive weights
    // elsewhere.
    struct Case {
        const char* name;
        std::function<void(KxgeomBSPLcrv&)> spoil;
    } cases[] = {
        {"NaN control value", [](KxgeomBSPLcrv& c) { c.Ctlpt(1)[0] = kNaN; }},
        {"zero weight", [](KxgeomBSPLcrv& c) { c.Ctlpt(2)[3] = 0.0; }},
        {"weights change sign", [](KxgeomBSPLcrv& c) { c.Ctlpt(3)[3] = -1.0; }},
        {"decreasing knots", [](KxgeomBSPLcrv& c) { KxgeomBSPLcrv::KnotEDIT{c}[3] = 2.0; }},
        {"NaN knot", [](KxgeomBSPLcrv& c) { KxgeomBSPLcrv::KnotEDIT{c}[3] = kNaN; }},
    };
    // This lies inside the range [0, 1], so when InsertKnots throws below, the cause is the
    // spoiled curve and not the inserted value.
    const double mid = 0.25;
    for (const Case& k : cases) {
        KxrPTR<KxgeomBSPLcrv> c(RationalQuadratic());
        k.spoil(*c);
        // ValidP reports a failure by its result and also fills in a reason, which must not be
        // left empty.
        std::string why;
        EXPECT_FALSE(c->ValidP(&why)) << k.name;
        EXPECT_FALSE(why.empty()) << k.name;
        EXPECT_THROW(c->InsertKnots(1, &mid), std::invalid_argument) << k.name;
        EXPECT_THROW(c->RefineToKnots(1, &mid), std::invalid_argument) << k.name;
        // Indices 2 and 4 are p and n + 1, the full range of this quadratic, so the indices
        // themselves are acceptable.
        EXPECT_THROW(c->ClampedBetween(2, 4), std::invalid_argument) << k.name;
        EXPECT_THROW(c->ElevateDegree(3), std::invalid_argument) << k.name;
        EXPECT_THROW(c->ToBezierChain(), std::invalid_argument) << k.name;
        // The constructor itself must throw, so no Bezier object over invalid data can come into
        // being.
        EXPECT_THROW(KxgeomBEZcrv bez(*c), std::invalid_argument) << k.name;
    }
    KxrPTR<KxgeomBSPLsrf> s(RationalPatch());
    // One negative weight among positive ones spoils the whole patch, whichever direction is then
    // refined or raised in degree.
    s->Ctlpt(1, 1)[3] = -1.0;
    EXPECT_FALSE(s->ValidP());
    EXPECT_THROW(s->InsertKnots(0, 1, &mid), std::invalid_argument);
    EXPECT_THROW(s->ElevateDegree(1, 3), std::invalid_argument);
    EXPECT_THROW(KxgeomBEZsrf bez(*s), std::invalid_argument);
}

TEST(KxbsplVALID, ClampedBetweenRefusesIndicesOutsideTheRange)
{
    // The uniform cubic with knots 0 .. 9: p = 3, n = 5.
    std::vector<double> pts;
    for (int i = 0; i < 6; ++i)
        pts.insert(pts.end(), {double(i), double(i % 2), 0.0});
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, pts));
    // Allowed indices satisfy 3 <= i0 < i1 <= 6. The table starts too low (0, 1, 2, -1), ends too
    // high (7, 9), names an empty part (4, 4) and a reversed one (5, 4).
    struct Case {
        int i0, i1;
    } bad[] = {{0, 6}, {1, 4}, {2, 6}, {3, 7}, {3, 9}, {4, 4}, {5, 4}, {-1, 5}};
    for (const Case& k : bad)
        EXPECT_THROW(c->ClampedBetween(k.i0, k.i1), std::invalid_argument) << k.i0 << " " << k.i1;
    // Indices inside the range other than the ends work.
    KxrPTR<KxgeomBSPLcrv> part = c->ClampedBetween(4, 5);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->RangeStart(), 4.0);
    EXPECT_EQ(part->RangeEnd(), 5.0);
    EXPECT_LT(CrvGap(*part, *c), 1e-12);

    // A double knot: both indices of its run name the same parameter.
    KxrPTR<KxgeomBSPLcrv> d(
        MakeCrv(2, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0, 4, 0, 0}));
    // Indices 3 and 4 differ, yet both knots are 1, so the part would have no length. The check
    // has to compare knot values as well as indices.
    EXPECT_THROW(d->ClampedBetween(3, 4), std::invalid_argument);
    // Index 3 is the first copy of the double knot and 5 is n + 1, so the part covers [1, 2].
    KxrPTR<KxgeomBSPLcrv> tail = d->ClampedBetween(3, 5);
    ASSERT_TRUE(tail);
    EXPECT_LT(CrvGap(*tail, *d), 1e-12);
}

TEST(KxbsplVALID, WeightsThatVanishOrChangeSignDoNotEvaluate)
{
    // Degree 1 with weights 1 and 0: the weight vanishes at the end.
    // Degree 1 with weights 1 and -1: the weight vanishes in the middle.
    struct Case {
        const char* name;
        std::vector<double> pts;
        double at;
    } cases[] = {
        {"vanishing weight", {0, 0, 0, 1, 1, 1, 1, 0}, 1.0},
        {"weights change sign", {0, 0, 0, 1, -1, -1, -1, -1}, 0.5},
    };
    for (const Case& k : cases) {
        KxrPTR<KxgeomBSPLcrv> c(MakeCrv(1, {0, 0, 1, 1}, k.pts, false));
        EXPECT_FALSE(c->ValidP()) << k.name;
        double out[9];
        // The result 4 reports the failure. The nine values (point and two derivatives) must still
        // be finite, so a caller that overlooks the result does not carry infinities or NaN
        // onward.
        EXPECT_EQ(c->EvalDerivs(k.at, 2, out, false, false), 4) << k.name;
        for (double v : out)
            EXPECT_TRUE(std::isfinite(v)) << k.name;
        // The evaluator object is a second route to the same values and takes the knot span from
        // the caller, so it is held to the same result.
        KxbsplCRVeval ev(c.get(), 2, false);
        EXPECT_EQ(ev.EvalDerivs(k.at, c->Knots().FindSpan(k.at, false), out), 4) << k.name;
        for (double v : out)
            EXPECT_TRUE(std::isfinite(v)) << k.name;
    }
    KxrPTR<KxgeomBSPLsrf> s(RationalPatch());
    // At u = 1 only the last column of points counts in a clamped patch, so zero weights in both
    // of its points make the denominator zero there.
    for (int j = 0; j < 2; ++j)
        s->Ctlpt(2, j)[3] = 0.0; // the weight vanishes along u = 1
    // Room for six vectors of three: the point, two first derivatives and three second
    // derivatives.
    double D[18];
    EXPECT_EQ(s->EvalDerivs(1.0, 0.5, 2, D, nullptr, false), 4);
    for (double v : D)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(KxbsplVALID, BuildersGiveNoInvalidCurves)
{
    const double P[3] = {1, 2, 3};
    // Two points, of which only the second has a NaN, so a check of the first point alone would
    // miss it.
    const double bad[6] = {0, 0, 0, kNaN, 1, 1};
    EXPECT_FALSE(KxBsplLineSegLen(P, P, 1, 3)); // empty parameter range
    EXPECT_FALSE(KxBsplPolyline(bad, 2, 3, 0));
    EXPECT_FALSE(KxBsplLineSeg(bad, bad + 3, 2, 3));
    // Four points in a 2 by 2 grid; the infinite value is the z of the third.
    const double grid[12] = {0, 0, 0, 1, 0, 0, 0, 1, kInf, 1, 1, 0};
    EXPECT_FALSE(KxBsplBilinearGrid(grid, 2, 2, false));
}

TEST(KxbsplVALID, CurvesWhoseEndsAreNotClampedGetTheirOwnBoxesAndBezierForms)
{
    for (bool rational : {false, true}) {
        KxrPTR<KxgeomBSPLcrv> c(UnclampedQuadratic2D(rational));
        ASSERT_TRUE(c->ValidP());
        // The tight box is the box of the curve itself.
        KxgeomBOX tight(2);
        c->ComputeBox(tight, true);
        KxgeomBOX sampled(2);
        // The step is 0.001. An extreme inside the range lies at most half a step from a sample,
        // where the curve is flat in that coordinate, so the sampled box falls short only by an
        // amount of the order of the step squared. That is why 1e-6 is enough here, while the
        // other comparisons ask for 1e-12.
        for (int i = 0; i <= 3000; ++i) {
            double p[3];
            c->EvalDerivs(2.0 + 3.0 * i / 3000.0, 0, p, false, false);
            sampled.AddPt(p);
        }
        for (int d = 0; d < 2; ++d) {
            // A box that took in control points off the curve, or the curve outside [2, 5], would
            // be too large and fail here.
            EXPECT_NEAR(tight.min[d], sampled.min[d], 1e-6) << rational << d;
            EXPECT_NEAR(tight.max[d], sampled.max[d], 1e-6) << rational << d;
        }
        // The Bezier forms describe the curve over its range.
        KxrPTR<KxgeomBSPLcrv> chain = c->ToBezierChain();
        ASSERT_TRUE(chain);
        EXPECT_EQ(chain->RangeStart(), 2.0);
        EXPECT_EQ(chain->RangeEnd(), 5.0);
        EXPECT_LT(CrvGap(*chain, *c), 1e-12) << rational;
        KxgeomBEZcrv bez(*c);
        // The knots 2, 3, 4 and 5 bound three spans, and one piece is made from each.
        ASSERT_EQ(bez.PieceCount(), 3);
        for (int k = 0; k < 3; ++k) {
            // The object evaluates as the selected piece, so the selection must come before the
            // comparison. Piece k covers [2 + k, 3 + k] in the parameters of the source curve.
            bez.SelectPiece(k);
            EXPECT_LT(CrvGap(bez, *c, 2.0 + k, 3.0 + k, 20), 1e-12) << rational << k;
        }
    }
    // A surface that is not clamped has no Bezier patches of this kind.
    std::vector<double> net;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            net.insert(net.end(), {double(i), double(j), 0.0});
    // Only u is unclamped, with range [2, 4], while v is clamped; one such direction is enough for
    // a refusal. Curves differ here: their Bezier form accepts unclamped ends.
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(2, 1, {0, 1, 2, 3, 4, 5, 6}, {0, 0, 1, 1}, net));
    EXPECT_THROW(KxgeomBEZsrf bez(*s), std::invalid_argument);
}
