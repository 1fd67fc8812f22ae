/*
 * Builds dimensions from fixed points and a click ray, then compares their value texts, leaders,
 * witness lines and arcs with numbers worked out by hand. The layout code reads process-wide
 * settings (text scale, device resolution, decimals source, model holder, message stream), so the
 * fixture sets these before a test and puts them back or clears them afterwards. Record points are
 * kept in the record's own coordinates; the tests map them through its placement before comparing
 * them with model positions. Some builders get the fixture's model and others a null model, since
 * the geometry is checked on the returned record itself.
 */
#include "inspection/KxdimLAYOUT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include "display/KxdispITEMS.h"
#include "display/KxfontTABLE.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxstr.h"
#include "platform/KxwideTEXT.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxvecMATH.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"

namespace
{

// The number of decimals TestDecimals hands to the layout code. It lives at namespace scope
// because the source is a plain function without a fixture to read from; a test changes it between
// calls, and SetUp puts it back to 2 so that no test inherits another's value.
int32_t gDecimals = 2;
int32_t TestDecimals()
{
    return gDecimals;
}

// The view looks down -z with y up the screen (screen right is +x); text height 1 model unit
// (arrows 1.2, overshoot 0.4), model size 10.
class DimLayout : public ::testing::Test
{
  protected:
    // The old scale and resolution are read before they are overwritten, otherwise TearDown would
    // restore the test values. With the scale at 1/18, an 18-point text is 18 * 1/18 = 1 model
    // unit high, which the expected lengths throughout these tests rest on.
    void SetUp() override
    {
        // Messages go into the fixture's string stream, where a test can search them through
        // Messages().
        KxGetMsgStream() = KxmsgSTREAM(&text);
        KxdispITEMS& d = KxGetDispItems();
        savedScale = d.textScale;
        savedResolution = d.deviceResolution;
        d.deviceResolution = 72;
        d.textScale = 1.0 / 18.0;
        KxResetModelHolder(&model);
        KxGetModelHolder().modelSize = 10.0;
        gDecimals = 2;
        KxSetDimDecimalsSource(&TestDecimals);
    }
    // The model holder and the message stream refer to members of this fixture, so both must let
    // go of them here, before the members are destroyed.
    void TearDown() override
    {
        KxdispITEMS& d = KxGetDispItems();
        d.textScale = savedScale;
        d.deviceResolution = savedResolution;
        KxSetDimDecimalsSource(nullptr);
        KxSetActiveLcs(nullptr);
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
        KxGetFontTable().Clear(); // the fonts the text widths loaded
    }
    // Fills in only the point and leaves the direction and the up vector at the defaults of
    // KxscreenRAY. The ray starts at z = 50, in front of the flat test figures at z = 0.
    static KxscreenRAY Click(double x, double y)
    {
        KxscreenRAY r;
        r.point[0] = x;
        r.point[1] = y;
        r.point[2] = 50.0;
        return r;
    }
    std::string Messages() const { return text.str(); }

    KxdbMODEL model;
    std::ostringstream text;
    double savedScale = 1.0;
    int32_t savedResolution = 72;
};

std::string Utf8(const std::u16string& s)
{
    return KxU16ToUtf8(s);
}

// Reads the first text only; a dimension without texts gives an empty string, so a comparison
// fails instead of indexing an empty array.
std::string TextOf(const KxdbDIMENSION& d)
{
    return d.texts.Count() ? KxU16ToUtf8(std::u16string(d.texts[0].text.Data())) : std::string();
}

// A record point mapped by the record's placement.
void Mapped(const KxviewMATRIX& m, const double* p, double* out)
{
    // XformPt works in place, so the point is copied first and the record keeps its own
    // coordinates.
    std::copy_n(p, 3, out);
    m.XformPt(out);
}

} // namespace

// One layout serves all the calls, so each function must replace the text left by the one before.
// A trailing L marks a value given in a local frame.
TEST_F(DimLayout, ValueTexts)
{
    KxdimLAYOUT L;
    gDecimals = 3;
    KxDimRadiusText(L, 12.5, true, -1);
    EXPECT_EQ(Utf8(L.valueText), "R 12.500");
    KxDimRadiusText(L, 12.5, false, -1);
    EXPECT_EQ(Utf8(L.valueText), "Rc 12.500");
    gDecimals = 2;
    const double p[3] = {1, 2, 3};
    KxDimPointText(L, p, nullptr, -1);
    EXPECT_EQ(Utf8(L.valueText), "(1.00, 2.00, 3.00)");
    // The members are origin, x axis, y axis and z axis: the origin is (1, 0, 0) and the axes are
    // turned a quarter. Point (1, 2, 3) lies (0, 2, 3) from the origin; along x (0, 1, 0) that is
    // 2, along y (-1, 0, 0) it is 0, and z stays 3.
    const KxframeREC moved{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    KxdbLCS lcs(moved, nullptr);
    KxDimPointText(L, p, &lcs, -1);
    EXPECT_EQ(Utf8(L.valueText), "(2.00, 0.00, 3.00)L");
    // The angle goes in as radians and is written in degrees.
    KxDimAngleText(L, std::numbers::pi / 2);
    EXPECT_EQ(Utf8(L.valueText), "90.00~");
    KxDimLengthText(L, 7.126, 10);
    EXPECT_EQ(Utf8(L.valueText), "7.13");
    // The ordinate is written as passed in; the frame adds the L but does not transform the
    // number.
    KxDimOrdinateText(L, -4, 10, true, moved);
    EXPECT_EQ(Utf8(L.valueText), "-4.00L");
}

// An asked size of -1 selects 18 points; other sizes are taken as given. All lengths scale with
// the height: 36 points give height 2, arrow length 2.4, arrow width 0.96 and overshoot 0.8.
TEST_F(DimLayout, SizesFollowTheTextHeight)
{
    struct CASE {
        double asked, points, height;
    } cases[] = {{-1, 18, 1.0}, {9, 9, 0.5}, {36, 36, 2.0}};
    for (const CASE& c : cases) {
        KxdimLAYOUT L;
        KxDimLayoutInit(L, c.asked);
        EXPECT_DOUBLE_EQ(L.textSize, c.points) << c.asked;
        EXPECT_NEAR(L.textHeight, c.height, 1e-12) << c.asked;
        EXPECT_NEAR(L.arrowLength, 1.2 * c.height, 1e-12);
        EXPECT_NEAR(L.arrowWidth, 0.48 * c.height, 1e-12);
        EXPECT_NEAR(L.overshoot, 0.4 * c.height, 1e-12);
    }
}

// Linear layouts of two points on the x axis; the click decides the side, the offset and where
// the text goes.
TEST_F(DimLayout, TwoPointLinearLayouts)
{
    struct CASE {
        const char* name;
        double A[3], B[3];
        double clickX, clickY;
        double value;
        bool twoLeaders;
        double dimLineY; // y of the dimension line
    } cases[] = {
        {"long, click in the band", {0, 0, 0}, {30, 0, 0}, 15, 3, 30, true, 3},
        {"long, click past the end", {0, 0, 0}, {30, 0, 0}, 40, -2, 30, false, -2},
        {"short: arrows outside", {0, 0, 0}, {2, 0, 0}, 1, 2, 2, true, 2},
        {"picked right to left", {30, 0, 0}, {0, 0, 0}, 15, 3, 30, true, 3},
        {"click on the line", {0, 0, 0}, {30, 0, 0}, 15, 0, 30, true, 3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxrPTR<KxdbLINEARdimension> d =
            KxBuild2ptDim(&model, c.A, c.B, Click(c.clickX, c.clickY), nullptr, -1);
        ASSERT_TRUE(d);
        // The value doubles as the switch for the short case: 30 is the long measurement, 2 the
        // one too short to hold its arrows.
        EXPECT_EQ(TextOf(*d), c.value == 30 ? "30.00" : "2.00");
        EXPECT_EQ(d->secondLeader != 0, c.twoLeaders);
        EXPECT_EQ(d->witnessCount, 2);
        // The text reads left to right and stands up the screen.
        const KxtextBLOCK& t = d->texts[0];
        EXPECT_GT(t.frame.xAxis[0], 0.99);
        EXPECT_GT(t.frame.yAxis[1], 0.99);
        // The first leader starts on the dimension line.
        double p[3];
        Mapped(d->leaders[0].placement, d->leaders[0].Pt(0), p);
        EXPECT_NEAR(p[1], c.dimLineY, 1e-9);
        // Short: both arrows point inward from outside the witness lines.
        if (c.value == 2) {
            // In the leader's coordinates the witness lines stand at 0 and a. The second points
            // lie below 0 and above a = 2, so both leaders run away from the measurement.
            const double a = std::fabs(c.B[0] - c.A[0]);
            EXPECT_LT(d->leaders[0].Pt(1)[0], 0.0);
            EXPECT_GT(d->leaders[1].Pt(1)[0], a);
            EXPECT_EQ(d->leaders[0].flags[0], 1);
            EXPECT_EQ(d->leaders[1].flags[0], 1);
        }
        // The witness lines end an overshoot beyond the line.
        Mapped(d->witness[0].placement, d->witness[0].Pt(2), p);
        // Absolute values serve both sides of the axis: a line at y = 3 has witness ends at 3.4,
        // one at -2 has them at -2.4. For the click on the axis itself only the distance 0.4 is
        // fixed, not the side.
        EXPECT_NEAR(std::fabs(p[1]), std::fabs(c.dimLineY) + 0.4, 1e-9);
    }
}

// On a length of 40, clicks 2 from an end put the text outside and clicks 5 from an end keep it
// inside. The text origin is its lower left corner, hence half the text height below the line.
TEST_F(DimLayout, TheTextSitsInTheGapOnlyInsideTheBand)
{
    const double A[3] = {0, 0, 0}, B[3] = {40, 0, 0};
    struct CASE {
        double clickX;
        bool inside;
    } cases[] = {{2, false}, {5, true}, {20, true}, {35, true}, {38, false}, {-10, false}};
    for (const CASE& c : cases) {
        KxrPTR<KxdbLINEARdimension> d = KxBuild2ptDim(nullptr, A, B, Click(c.clickX, 4), nullptr, -1);
        const KxtextBLOCK& t = d->texts[0];
        const bool inside = t.frame.origin[0] > 0 && t.frame.origin[0] < 40;
        EXPECT_EQ(inside, c.inside) << c.clickX;
        // Centred on the line.
        EXPECT_NEAR(t.frame.origin[1], 4 - 0.5, 1e-9) << c.clickX;
        // The expected origin does not depend on the click: 5, 20 and 35 all give the same centred
        // text.
        if (c.inside) {
            // Centred in the gap between the two leaders.
            const double w = (40 - KxTextWidth(const_cast<KxtextBLOCK&>(t))) / 2;
            EXPECT_NEAR(t.frame.origin[0], w, 1e-9);
            EXPECT_EQ(d->secondLeader, 1);
        }
    }
}

// Two equal points give no direction to lay the line along, so the text must take the screen's
// right instead of a zero vector.
TEST_F(DimLayout, CoincidentPointsReadAlongTheScreen)
{
    const double A[3] = {1, 1, 0};
    KxrPTR<KxdbLINEARdimension> d = KxBuild2ptDim(nullptr, A, A, Click(3, 3), nullptr, -1);
    EXPECT_EQ(TextOf(*d), "0.00");
    EXPECT_GT(d->texts[0].frame.xAxis[0], 0.99);
}

TEST_F(DimLayout, AMeasurementIntoTheScreenFallsBackToItsMiddle)
{
    // Nearly along the view and clicked far beyond both ends: the dimension line is centred on
    // the ray, which passes it through the middle of the measurement.
    const double A[3] = {0, 0, 0}, B[3] = {0, 0, 10};
    KxscreenRAY ray;
    // The up vector is perpendicular to the direction: 0.1 * 1 - 1 * 0.1 = 0.
    const double dir[3] = {0, 0.1, -1}, up[3] = {0, 1, 0.1}, through[3] = {5, 3, 200};
    KxNormalize(ray.dir, dir, 3);
    KxNormalize(ray.up, up, 3);
    std::copy_n(through, 3, ray.point);
    KxrPTR<KxdbLINEARdimension> d = KxBuild2ptDim(nullptr, A, B, ray, nullptr, -1);
    ASSERT_TRUE(d);
    // The offset is the distance of the middle point from the ray.
    const double M[3] = {0, 0, 5};
    double foot[3];
    KxProjectPtOnLine(M, ray.dir, ray.point, nullptr, foot);
    // The third witness point lies the overshoot of 0.4 beyond the dimension line, so subtracting
    // it leaves the offset, here about 22.94. Both witnesses must agree, which keeps the line
    // parallel to the measurement.
    EXPECT_NEAR(d->witness[0].Pt(2)[1] - 0.4, std::sqrt(KxSqrDistance(M, foot, 3)), 1e-9);
    EXPECT_NEAR(d->witness[1].Pt(2)[1] - 0.4, std::sqrt(KxSqrDistance(M, foot, 3)), 1e-9);
}

// The text shows the distance passed in, 10, and not the length from A to B, which is about 10.77.
// B's foot on the direction through A is (10, 0, 0), 4 away from B, so the second witness gets two
// more points and ends on B itself.
TEST_F(DimLayout, DirectionDistanceShowsTheJogToTheSecondFeature)
{
    const double A[3] = {0, 0, 0}, B[3] = {10, 4, 0}, D[3] = {1, 0, 0};
    KxrPTR<KxdbLINEARdimension> d = KxBuildDirDistDim(nullptr, 10, A, B, D, Click(5, 8), nullptr, -1);
    EXPECT_EQ(TextOf(*d), "10.00");
    EXPECT_EQ(d->witness[1].kept, 1);
    EXPECT_EQ(d->witness[1].PointCount(), 5);
    double p[3];
    Mapped(d->witness[1].placement, d->witness[1].Pt(4), p);
    EXPECT_NEAR(p[0], 10, 1e-9);
    EXPECT_NEAR(p[1], 4, 1e-9);
    // A feature on the foot has no jog.
    const double C[3] = {10, 0, 0};
    d = KxBuildDirDistDim(nullptr, 10, A, C, D, Click(5, 8), nullptr, -1);
    EXPECT_EQ(d->witness[1].kept, 0);
    EXPECT_EQ(d->witness[1].PointCount(), 3);
}

// The click at y = 6 lies above the point at y = 2 and the one at -3 below it; in both cases the
// leader's arrow stays on the measured point.
TEST_F(DimLayout, PointDimensionTextAwayFromThePoint)
{
    const double P[3] = {1, 2, 3};
    struct CASE {
        double clickY;
        bool textAbove;
    } cases[] = {{6, true}, {-3, false}};
    for (const CASE& c : cases) {
        KxrPTR<KxdbPOINTdimension> d = KxBuildPointDim(nullptr, P, Click(1, c.clickY), nullptr, -1);
        EXPECT_EQ(TextOf(*d), "(1.00, 2.00, 3.00)");
        EXPECT_EQ(d->texts[0].frame.origin[1] > 0, c.textAbove) << c.clickY;
        ASSERT_EQ(d->leader.PointCount(), 2);
        double tip[3];
        Mapped(d->placement, d->leader.Pt(0), tip);
        EXPECT_NEAR(tip[0], 1, 1e-9);
        EXPECT_NEAR(tip[1], 2, 1e-9);
        EXPECT_EQ(d->leader.flags[0], 1);
        EXPECT_NEAR(d->leader.arrows[0].height, 1.2, 1e-12);
    }
}

// The click's distance from the centre decides the leader's side: (9, 2) is about 9.2 away,
// outside radius 5, and (2, 0.5) about 2.1, inside. The click (3.3, 4.4) is on the same radius as
// (3, 4) and only 0.5 beyond it. With the axis along y, the view direction lies in the circle's
// plane, so the click ray runs parallel to that plane.
TEST_F(DimLayout, RadiusPlacements)
{
    const double C[3] = {0, 0, 0}, P[3] = {5, 0, 0}, diagonal[3] = {3, 4, 0};
    const double zAxis[3] = {0, 0, 1}, side[3] = {0, 1, 0};
    struct CASE {
        const char* name;
        const double* P;
        const double* axis;
        double clickX, clickY;
        int message; // 0: built
        bool towardCentre;
    } cases[] = {
        {"outside the circle", P, zAxis, 9, 2, 0, false},
        {"inside the circle", P, zAxis, 2, 0.5, 0, true},
        {"too close to the curve point", diagonal, zAxis, 3.3, 4.4, 62640, false},
        {"edge-on, far away", P, side, 500, 400, 62639, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the stream so that a case is judged by its own messages and not by those of the
        // case before.
        text.str("");
        KxrPTR<KxdbRADIUSdimension> d = KxBuildRadiusDim(nullptr, 5, true, C, c.axis, c.P, true,
                                                         Click(c.clickX, c.clickY), nullptr, -1, true);
        if (c.message) {
            EXPECT_FALSE(d);
            EXPECT_NE(Messages().find("[エラー]:"), std::string::npos);
            EXPECT_NE(Messages().find(c.message == 62640 ? "近すぎます" : "適度な"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(d);
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(TextOf(*d), "R 5.00");
        double tip[3], next[3];
        Mapped(d->placement, d->leaders[0].Pt(0), tip);
        Mapped(d->placement, d->leaders[0].Pt(1), next);
        EXPECT_NEAR(tip[0], 5, 1e-9);
        EXPECT_NEAR(tip[1], 0, 1e-9);
        EXPECT_EQ(next[0] < tip[0], c.towardCentre);
    }
    // Regeneration does not report.
    text.str("");
    // The same click that gave message 62640 above, now with the last argument false: the result
    // is still null, but nothing is written.
    EXPECT_FALSE(
        KxBuildRadiusDim(nullptr, 5, true, C, zAxis, diagonal, true, Click(3.3, 4.4), nullptr, -1, false));
    EXPECT_TRUE(Messages().empty());
}

// The click chooses the sector. At (10, 0.45) it is about 0.045 radians up, past the bisector at
// 0.025 of the 0.05 radian (2.86 degree) angle. At (-10, -1) it falls outside the right angle, so
// the arc measures the remaining 270 degrees and starts on the y side.
TEST_F(DimLayout, AngleLayouts)
{
    const double V[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    const double small[3] = {std::cos(0.05), std::sin(0.05), 0};
    struct CASE {
        const char* name;
        const double* d2;
        double clickX, clickY;
        const char* text;
        bool twoArcs;
        bool startsAtFirst;
    } cases[] = {
        {"right angle, click near the first side", y, 10, 0.2, "90.00~", true, true},
        {"small angle, click past the bisector", small, 10, 0.45, "2.86~", false, true},
        {"opposite sector", y, -10, -1, "270.00~", true, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxrPTR<KxdbANGULARdimension> d =
            KxBuildAngleDim(nullptr, V, x, c.d2, false, V, V, Click(c.clickX, c.clickY), nullptr, -1, true);
        ASSERT_TRUE(d);
        EXPECT_EQ(TextOf(*d), c.text);
        EXPECT_EQ(d->secondArc != 0, c.twoArcs);
        EXPECT_EQ(d->witnessCount, 2);
        EXPECT_EQ(d->texts[0].fontCode, 3);
        // The arc starts on the start side, counter-clockwise through the clicked sector.
        EXPECT_EQ(d->placement.At(0, 0) > 0.99, c.startsAtFirst);
        const double R = d->radius;
        if (c.twoArcs) {
            // The text keeps H/2 + b of arc from the side it is near.
            const double* end = d->arcs[0].Pt(1);
            // Dividing 1.2 units of arc by the radius gives the angle to add to the first arc's
            // end; the sum must stay at least 0.5 + 1.2 = 1.7 units from the start. atan2 turns
            // negative past half a turn, so this holds only for first arcs that end sooner; the
            // 270 degree case is clicked about 96 degrees from its start.
            const double phi = std::atan2(end[1], end[0]) + 1.2 / R;
            EXPECT_GE(phi * R, 0.5 + 1.2 - 1e-9);
        } else {
            // Text after the end side: the arc runs 0 -> theta -> past the end.
            EXPECT_EQ(d->arcs[0].flags[3], 1);
            EXPECT_EQ(d->arcs[0].flags[2], 1);
            EXPECT_EQ(d->arcs[0].PointCount(), 3);
        }
    }
}

// A tuple is four numbers, the point's x, y and z and then its ordinate, so tuple j starts at 4 *
// j and its ordinate is at 4 * j + 3. Sorting must move whole tuples, because the witness ends are
// compared with the points afterwards.
TEST_F(DimLayout, OrdinatesInOrderOnTheirFrame)
{
    // Points at x = 5, 1, 3; the frame stands on the middle value (3).
    std::vector<double> tuples = {5, 0, 0, 5, 1, 2, 0, 1, 3, 1, 0, 3};
    KxSortOrdinateTuples(tuples);
    EXPECT_EQ(tuples[3], 1);
    EXPECT_EQ(tuples[7], 3);
    EXPECT_EQ(tuples[11], 5);
    KxrPTR<KxdbORDINATEdimension> d = KxBuildOrdinateDim(nullptr, tuples, 'X', Click(3, 8), nullptr, -1, {});
    ASSERT_TRUE(d);
    ASSERT_EQ(d->texts.Count(), 3);
    EXPECT_EQ(Utf8(d->texts[0].text.Data()), "1.00");
    EXPECT_EQ(Utf8(d->texts[1].text.Data()), "3.00");
    EXPECT_EQ(Utf8(d->texts[2].text.Data()), "5.00");
    EXPECT_EQ(d->further.Count(), 2);
    EXPECT_EQ(d->parts, 1);
    // Each witness ends on its point.
    const KxwitnessREC* w[3] = {&d->witness, &d->further[0], &d->further[1]};
    for (int j = 0; j < 3; ++j) {
        double p[3];
        Mapped(d->placement, w[j]->Pt(w[j]->PointCount() - 1), p);
        EXPECT_NEAR(p[0], tuples[4 * j], 1e-9) << j;
        EXPECT_NEAR(p[1], tuples[4 * j + 1], 1e-9) << j;
        EXPECT_EQ(w[j]->kept, 1);
    }
    // The middle point on the clicked ray gives no frame.
    EXPECT_FALSE(KxBuildOrdinateDim(nullptr, tuples, 'X', Click(3, 1), nullptr, -1, {}));
    // A label moved onto its point (1.9 to the side of the frame): only the depth segment.
    std::vector<double> near = {3, 8.1, 2, 3};
    // The label line is at y = 10 and the offset of -1.9 brings the label to 8.1, the point's own
    // y. What is left to bridge is the point's depth of 2 along z.
    d = KxBuildOrdinateDim(nullptr, near, 'X', Click(3, 10), nullptr, -1, {-1.9});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->witness.PointCount(), 3);
    // One point: the first witness and growth step 1.
    std::vector<double> one = {2, 2, 0, 2};
    d = KxBuildOrdinateDim(nullptr, one, 'X', Click(0, 8), nullptr, -1, {});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->further.Count(), 0);
    EXPECT_EQ(d->further.GrowStep(), 1);
}
