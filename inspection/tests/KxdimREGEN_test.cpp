/*
 * Builds dimensions directly, gives them a generation record, and checks that a refresh or a
 * scaling lays them out again with the right text. The fixture feeds the decimals setting from
 * gDecimals, so a test assigns it and calls RefreshDimensions to trigger a new layout. The record
 * must be attached before that, and linear and radius dimensions also need the "lndim" attribute
 * that SetValue stores. The remaining tests cover inputs that must leave the old layout standing.
 */
#include "inspection/KxdimREGEN.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "display/KxdispITEMS.h"
#include "display/KxfontTABLE.h"
#include "foundation/Kxattri.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "platform/KxwideTEXT.h"

namespace
{

// Outlives a single test, so SetUp puts it back to 2 before each one.
int32_t gDecimals = 2;
int32_t TestDecimals()
{
    return gDecimals;
}

class DimRegen : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxGetMsgStream() = KxmsgSTREAM(&text);
        KxdispITEMS& d = KxGetDispItems();
        savedScale = d.textScale;
        // An 18-point letter is then 18 * 1/18 = 1 model unit high.
        d.textScale = 1.0 / 18.0;
        KxResetModelHolder(&model);
        KxGetModelHolder().modelSize = 10.0;
        gDecimals = 2;
        KxSetDimDecimalsSource(&TestDecimals);
        KxInstallDimRegeneration();
        ray.point[0] = 15;
        ray.point[1] = 3;
        ray.point[2] = 50;
        // The rows are the click point, the view direction and the up vector of the same ray the
        // builders get, so a record repeats the original click.
        for (int i = 0; i < 3; ++i) {
            placement[0][i] = ray.point[i];
            placement[1][i] = ray.dir[i];
            placement[2][i] = ray.up[i];
        }
    }
    // The message stream and the model holder point at members of this fixture, which die with the
    // test, so they are reset here along with the installed callbacks.
    void TearDown() override
    {
        KxSetDimRegenerator(nullptr);
        KxGetDispItems().textScale = savedScale;
        KxSetDimDecimalsSource(nullptr);
        KxSetActiveLcs(nullptr);
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
        KxGetFontTable().Clear(); // the fonts the text widths loaded
    }

    KxdbMODEL model;
    std::ostringstream text;
    double savedScale = 1.0;
    KxscreenRAY ray;
    double placement[3][3];
};

std::string TextOf(const KxdbDIMENSION& d)
{
    return d.texts.Count() ? KxU16ToUtf8(std::u16string(d.texts[0].text.Data())) : std::string();
}

// Removes an old value first, so the dimension ends up with one "lndim" whether or not it had one.
void SetValue(KxdbDIMENSION& d, double v)
{
    KxAttriRemove(d.Attributes(), "lndim");
    KxAttriAdd(d.Attributes(), "lndim", KxattriDouble, KxattriVALUE::Double(v));
}

} // namespace

// A decimals change lays every kind out again with the new value text; a scale (a unit change)
// moves the stored inputs and the value with it.
TEST_F(DimRegen, DecimalsAndUnitChangesLayTheDimensionsOutAgain)
{
    const double A[3] = {0, 0, 0}, B[3] = {30, 0, 0};
    KxrPTR<KxdbLINEARdimension> lin = KxBuild2ptDim(&model, A, B, ray, nullptr, -1);
    SetValue(*lin, 30);
    lin->SetGenInfo(std::make_unique<Kx2ptGENinfo>(A, B, placement));

    const double C[3] = {0, 0, 0}, axis[3] = {0, 0, 1}, P[3] = {5, 0, 0};
    KxdbRADIUSdimension* rad = KxMakeRadiusDim(5, false, C, axis, P, ray, nullptr, -1);
    ASSERT_NE(rad, nullptr);
    SetValue(*rad, 5);
    // The 0 repeats the false given to KxMakeRadiusDim, which yields the "Rc" text; true and 1 in
    // the later radius test yield "R".
    rad->SetGenInfo(std::make_unique<KxradGENinfo>(uint8_t(0), C, axis, P, placement));

    const double Q[3] = {1, 2, 3};
    KxdbPOINTdimension* pt = KxMakePointDim(Q, ray, nullptr, -1);
    ASSERT_NE(pt, nullptr);
    // No SetValue here: the text of a point dimension shows its coordinates, not a stored value.
    pt->SetGenInfo(std::make_unique<KxptDIMgenINFO>(Q, placement));

    gDecimals = 3;
    model.RefreshDimensions();
    EXPECT_EQ(TextOf(*lin), "30.000");
    EXPECT_EQ(TextOf(*rad), "Rc 5.000");
    EXPECT_EQ(TextOf(*pt), "(1.000, 2.000, 3.000)");

    // Millimetres to centimetres and back: scaled by 2 here.
    const double before = lin->witness[1].placement.At(0, 3);
    // ScaleLocal also renews the text, so no refresh follows: 30 * 2 reads 60.000, still with
    // three decimals.
    lin->ScaleLocal(2.0);
    EXPECT_EQ(TextOf(*lin), "60.000");
    EXPECT_NEAR(lin->witness[1].placement.At(0, 3), 2 * before, 1e-9);
    pt->ScaleLocal(2.0);
    EXPECT_EQ(TextOf(*pt), "(2.000, 4.000, 6.000)");
    rad->ScaleLocal(2.0);
    EXPECT_EQ(TextOf(*rad), "Rc 10.000");
}

// The first refresh finds no "lndim" and must keep 10.00 although four decimals are set. Once the
// value is stored, the same record gives 10.0000.
TEST_F(DimRegen, AParallelDimensionWithoutItsValueIsLeftAlone)
{
    const double A[3] = {0, 0, 0}, B[3] = {10, 4, 0}, D[3] = {1, 0, 0};
    KxrPTR<KxdbLINEARdimension> d = KxBuildDirDistDim(&model, 10, A, B, D, ray, nullptr, -1);
    d->SetGenInfo(std::make_unique<KxsrfPARALgenINFO>(A, B, D, placement));
    gDecimals = 4;
    model.RefreshDimensions();
    EXPECT_EQ(TextOf(*d), "10.00");
    SetValue(*d, 10);
    model.RefreshDimensions();
    EXPECT_EQ(TextOf(*d), "10.0000");
}

TEST_F(DimRegen, ARadiusThatCannotBePlacedKeepsItsLayoutQuietly)
{
    const double C[3] = {0, 0, 0}, axis[3] = {0, 0, 1}, P[3] = {3, 4, 0};
    KxdbRADIUSdimension* rad = KxMakeRadiusDim(5, true, C, axis, P, ray, nullptr, -1);
    ASSERT_NE(rad, nullptr);
    SetValue(*rad, 5);
    // The stored click now lies next to the curve point.
    double pl[3][3];
    // Only the click's x and y change. (3.3, 4.4) is 5.5 from the centre, on the line through P,
    // so it lies just 0.5 beyond the curve point at radius 5.
    std::copy(&placement[0][0], &placement[0][0] + 9, &pl[0][0]);
    pl[0][0] = 3.3;
    pl[0][1] = 4.4;
    rad->SetGenInfo(std::make_unique<KxradGENinfo>(uint8_t(1), C, axis, P, pl));
    // Drops anything written while building, so the final check sees only what the refresh writes.
    text.str("");
    gDecimals = 1;
    model.RefreshDimensions();
    EXPECT_EQ(TextOf(*rad), "R 5.00");
    EXPECT_TRUE(text.str().empty());
}

TEST_F(DimRegen, AnglesAndOrdinatesRegenerate)
{
    // Two directions packed in one array, x then y, which makes the angle 90 degrees; both ends
    // lie at the vertex.
    const double V[3] = {0, 0, 0}, dirs[6] = {1, 0, 0, 0, 1, 0}, ends[6] = {0, 0, 0, 0, 0, 0};
    KxrPTR<KxdbANGULARdimension> ang =
        KxBuildAngleDim(&model, V, dirs, dirs + 3, false, ends, ends + 3, ray, nullptr, -1, true);
    ang->SetGenInfo(std::make_unique<KxangGENinfo>(V, dirs, uint8_t(0), ends, placement));
    // Three tuples of four numbers: a point, then its ordinate, here equal to the point's x
    // because the axis is 'X'. The third one, 5, gives the text 5.0.
    std::vector<double> tuples = {1, 2, 0, 1, 3, 1, 0, 3, 5, 0, 0, 5};
    KxrPTR<KxdbORDINATEdimension> ord = KxBuildOrdinateDim(&model, tuples, 'X', ray, nullptr, -1, {});
    ASSERT_TRUE(ord);
    ord->SetGenInfo(std::make_unique<KxordGENinfo>(tuples.data(), 3, 4, uint8_t('X'), placement));
    gDecimals = 1;
    model.RefreshDimensions();
    EXPECT_EQ(TextOf(*ang), "90.0~");
    ASSERT_EQ(ord->texts.Count(), 3);
    EXPECT_EQ(KxU16ToUtf8(std::u16string(ord->texts[2].text.Data())), "5.0");
    EXPECT_EQ(ord->further.Count(), 2);
}
