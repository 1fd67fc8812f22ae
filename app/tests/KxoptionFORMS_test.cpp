#include "app/KxoptionFORMS.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/KxrCOUNT.h"

namespace
{

// The global colour table with its background and current colour put back afterwards.
class ColourChoice : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        background.reset(table.Background());
        current.reset(table.Current());
    }
    void TearDown() override
    {
        table.SetBackground(background.get());
        table.SetCurrent(current.get());
    }
    KxcolorTABLE& table = KxGetColorTable();
    KxrPTR<Kxcolor> background;
    KxrPTR<Kxcolor> current;
};

TEST_F(ColourChoice, ABackgroundEqualToTheCurrentColourMakesTheCurrentColourStandOut)
{
    table.SetCurrent(table.FindOrAdd(1.0, 0.0, 0.0, 0.0001, 1.0));
    Kxcolor* red = KxTakeBackground(table, 1.0, 0.0, 0.0);
    EXPECT_EQ(table.Background(), red);
    ASSERT_NE(table.Current(), nullptr);
    EXPECT_EQ(table.Current(), KxContrastColor(table, 1.0, 0.0, 0.0));
    // The farthest of palette entries 1 to 30: none lies farther from red.
    const float* c = table.Current()->rgba;
    const float chosen = KxColorDistance(c[0], c[1], c[2], 1.f, 0.f, 0.f);
    for (int i = 1; i <= 30; ++i) {
        const float* p = table.Palette(i)->rgba;
        EXPECT_LE(KxColorDistance(p[0], p[1], p[2], 1.f, 0.f, 0.f), chosen) << "entry " << i;
    }
}

TEST_F(ColourChoice, ABackgroundUnlikeTheCurrentColourLeavesIt)
{
    Kxcolor* green = table.FindOrAdd(0.0, 1.0, 0.0, 0.0001, 1.0);
    table.SetCurrent(green);
    KxTakeBackground(table, 0.0, 0.0, 1.0);
    EXPECT_EQ(table.Current(), green);
}

TEST_F(ColourChoice, TheTranslucencySliderAtThirtyGivesAlphaPointSixFive)
{
    EXPECT_DOUBLE_EQ(KxAlphaOfSlider(30), 0.7);
    Kxcolor* c = KxTakeCurrentColor(table, 0.2, 0.4, 0.6, KxAlphaOfSlider(30));
    EXPECT_EQ(table.Current(), c);
    EXPECT_NEAR(c->rgba[3], 0.65f, 1e-6f) << "the table quantises alpha";
    EXPECT_EQ(KxSliderOfAlpha(1.0), 0);
    EXPECT_EQ(KxSliderOfAlpha(0.7), 30);
    EXPECT_EQ(KxSliderOfAlpha(std::nan("")), 0);
    EXPECT_EQ(KxAlphaOfSlider(250), 0.0);
}

TEST(ColourBytes, AColourChosenAgainStartsOnTheByteItWasChosenAt)
{
    // Every byte through the float a colour table keeps and back; values off the bytes go to the
    // nearest one (0.65 starts on 166, not 165), and out-of-range ones to the ends.
    for (int b = 0; b <= 255; ++b)
        EXPECT_EQ(KxColorByte(static_cast<float>(KxComponentOfByte(b))), b);
    const struct {
        double component;
        int byte;
    } cases[] = {{0.65, 166}, {0.651, 166}, {-0.5, 0}, {0.0, 0}, {1.0, 255}, {1.5, 255}, {std::nan(""), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(KxColorByte(c.component), c.byte) << c.component;
}

TEST(KxqualityFORM, OneSliderStepChangesNothingAndTwoRegenerate)
{
    struct {
        int curveSteps, surfaceSteps;
        bool changed;
    } cases[] = {{0, 0, false}, {1, 0, false}, {0, -1, false}, {2, 0, true}, {0, -2, true}, {-3, 5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.curveSteps << " " << c.surfaceSteps);
        KxModelHolder holder;
        holder.curveQuality = 0.8f;
        holder.surfaceQuality = 0.65f;
        KxqualityFORM form(holder);
        EXPECT_EQ(form.curve, 80);
        EXPECT_EQ(form.surface, 65) << "a float 0.65 shows as 65, not 64";
        form.curve += c.curveSteps;
        form.surface += c.surfaceSteps;
        EXPECT_EQ(form.Apply(holder), c.changed);
        if (c.changed) {
            EXPECT_NEAR(holder.curveQuality, std::abs(c.curveSteps) > 1 ? form.curve / 100.0 : 0.8, 1e-6);
            EXPECT_NEAR(holder.surfaceQuality, std::abs(c.surfaceSteps) > 1 ? form.surface / 100.0 : 0.65,
                        1e-6);
        } else {
            EXPECT_FLOAT_EQ(holder.curveQuality, 0.8f);
            EXPECT_FLOAT_EQ(holder.surfaceQuality, 0.65f);
        }
    }
}

TEST(KxcomputationFORM, AnAngleOfThreeDegreesIsTakenAndThreePointOneRefused)
{
    struct {
        float degrees;
        double linear;
        bool valid;
    } cases[] = {
        {3.0f, 1e-4, true},  {3.1f, 1e-4, false}, {1e-6f, 1e-4, true},
        {0.0f, 1e-4, false}, {1.0f, 1e-6, true},  {1.0f, 0.01, true},
        {1.0f, 0.02, false}, {1.0f, 5e-7, false}, {1.0f, std::nan(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.degrees << " " << c.linear);
        Kxtolerances t;
        KxcomputationFORM form(t, 4, 2);
        EXPECT_NEAR(form.angleDegrees, Kxtolerances::kDefaultAngle * 57.29577951308232, 1e-6);
        EXPECT_EQ(form.linear, Kxtolerances::kDefaultRelativeAccuracy);
        form.angleDegrees = c.degrees;
        form.linear = c.linear;
        EXPECT_EQ(form.ValidP(), c.valid);
        EXPECT_EQ(form.Apply(t), c.valid);
        if (c.valid) {
            EXPECT_NEAR(t.AngleTolerance, c.degrees * 0.017453292519943295, 1e-9);
            EXPECT_EQ(t.CompAccStack.Top(), c.linear);
            EXPECT_EQ(t.CompAccStack.Count(), 1) << "the top replaced, not pushed";
        } else {
            EXPECT_EQ(t.AngleTolerance, Kxtolerances::kDefaultAngle);
        }
    }
}

} // namespace
