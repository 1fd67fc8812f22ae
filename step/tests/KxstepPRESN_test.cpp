/*
 * Feeds small STEP files to the reader and checks the presentation entities it makes: colours,
 * styles, styled items and layers. Each test wraps its data lines with KxStepFile, parses them
 * with KxStepParseText and fetches instances by their number through FindInstance. The
 * dynamic_cast to the expected class is itself a check, so its result is asserted before it is
 * dereferenced. Colours are compared as pointers, because a palette entry or a colour already in
 * the table must come back as the same object.
 */
#include "step/KxstepPRESN.h"

#include <gtest/gtest.h>

#include <string>

#include "model/Kxcolor.h"
#include "step_test_util.h"

namespace
{

// The lookup ignores case and wants the whole name: "yellowish" does not count as yellow. An
// unknown or empty name gives index 0, just as "grey" does.
TEST(StepPresentation, PreDefinedColourNames)
{
    const struct {
        const char* name;
        int32_t index;
    } cases[] = {{"black", 1}, {"Red", 2},   {"GREEN", 3}, {"blue", 4}, {"Yellow", 5},   {"magenta", 6},
                 {"cyan", 7},  {"white", 8}, {"grey", 0},  {"", 0},     {"yellowish", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxStepPreDefinedColourIndex(c.name), c.index);
        // The same name goes through the parser as well, so that the entity and the bare lookup
        // function must agree on the index.
        auto m =
            KxStepParseText(KxStepFile(std::string("#1=DRAUGHTING_PRE_DEFINED_COLOUR('") + c.name + "');"));
        const auto* colour = dynamic_cast<const KxstepDRAFTpreDEFcolour*>(m->FindInstance(1));
        ASSERT_TRUE(colour);
        EXPECT_EQ(colour->index, c.index);
        EXPECT_EQ(colour->ToColor(), KxGetColorTable().Palette(c.index));
    }
}

TEST(StepPresentation, RgbColours)
{
    // One component outside 0 to 1 spoils the whole colour: 1.2 in #1 and -0.01 in #3 both lead to
    // palette entry 0 instead of being clamped. The parse itself still reports no error.
    auto m = KxStepParseText(KxStepFile("#1=COLOUR_RGB('',1.2,0.,0.);\n#2=COLOUR_RGB('',0.5,0.25,0.125);\n"
                                        "#3=COLOUR_RGB('',0.5,0.25,-0.01);"));
    ASSERT_FALSE(m->ErrorP());
    const auto colour = [&](int32_t n) { return dynamic_cast<const KxstepCOLOUR*>(m->FindInstance(n)); };
    ASSERT_TRUE(colour(1) && colour(2) && colour(3));
    EXPECT_EQ(colour(1)->ToColor(), KxGetColorTable().Palette(0));
    EXPECT_EQ(colour(3)->ToColor(), KxGetColorTable().Palette(0));
    const KxrPTR<Kxcolor> c(colour(2)->ToColor()); // a new colour belongs to whoever holds it
    EXPECT_NEAR(c->rgba[0], 0.5, 1e-4);
    EXPECT_NEAR(c->rgba[1], 0.25, 1e-4);
    EXPECT_NEAR(c->rgba[2], 0.125, 1e-4);
    EXPECT_EQ(colour(2)->ToColor(), c.get()); // found again, not added twice
}

TEST(StepPresentation, StylesItemsAndLayers)
{
    // From the styled item to its colour the chain runs #12, #7, #6, #5, #4, #3, #2, #1. Several
    // lines name instances that follow them, such as #5 naming #10 and #7 naming #8, so reading
    // must not depend on the order of the lines.
    const std::string data =
        "#1=COLOUR_RGB('',0.1,0.2,0.3);\n"
        "#2=FILL_AREA_STYLE_COLOUR('',#1);\n"
        "#3=FILL_AREA_STYLE('',(#2));\n"
        "#4=SURFACE_STYLE_FILL_AREA(#3);\n"
        "#5=SURFACE_SIDE_STYLE('',(#4,#10));\n"
        "#6=SURFACE_STYLE_USAGE(.BOTH.,#5);\n"
        "#7=PRESENTATION_STYLE_ASSIGNMENT((#6,#8));\n"
        "#8=CURVE_STYLE('',#9,POSITIVE_LENGTH_MEASURE(0.1),#1);\n"
        "#9=DRAUGHTING_PRE_DEFINED_CURVE_FONT('continuous');\n"
        "#10=SURFACE_STYLE_RENDERING_WITH_PROPERTIES(.NORMAL_SHADING.,#1,(#11));\n"
        "#11=SURFACE_STYLE_TRANSPARENT(0.5);\n"
        "#12=STYLED_ITEM('color',(#7),#20);\n"
        "#13=OVERRIDING_STYLED_ITEM('over',(#7),#21,#12);\n"
        "#14=PRESENTATION_LAYER_ASSIGNMENT('Layer 7','',(#20,#21));\n"
        "#15=MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',(#12,#13),#22);\n"
        "#16=POINT_STYLE('',#17,POSITIVE_LENGTH_MEASURE(1.),#1);\n"
        "#17=PRE_DEFINED_MARKER('dot');\n"
        "#18=SURFACE_STYLE_RENDERING(.NORMAL_SHADING.,#1);\n"
        "#19=(STYLED_ITEM((#7),#20) REPRESENTATION_ITEM('') );\n"
        "#20=CARTESIAN_POINT('',(0.,0.,0.));\n"
        "#21=CARTESIAN_POINT('',(1.,0.,0.));\n"
        "#22=CARTESIAN_POINT('',(2.,0.,0.));\n"
        "#23=SURFACE_RENDERING_PROPERTIES(#1);\n"
        "#24=CURVE_STYLE_RENDERING(.WIREFRAME.,#23);";
    auto m = KxStepParseText(KxStepFile(data, "AUTOMOTIVE_DESIGN"));
    ASSERT_FALSE(m->ErrorP());
    // These styles share a base class with a single reference, which holds the instance number as
    // written and not a resolved pointer.
    const auto one = [&](int32_t n) { return dynamic_cast<KxstepONEref*>(m->FindInstance(n)); };
    ASSERT_TRUE(one(2) && one(4) && one(6) && one(8) && one(10) && one(16) && one(18) && one(23) && one(24));
    EXPECT_EQ(one(2)->ref, 1);
    EXPECT_EQ(one(4)->ref, 3);
    EXPECT_EQ(one(6)->ref, 5);
    // The enumeration value keeps its enclosing dots.
    EXPECT_TRUE(static_cast<KxstepSURFACEstyleUSAGE*>(one(6))->side.EqualP(".BOTH."));
    // #8 names both a font (#9) and a colour (#1); ref is the colour.
    EXPECT_EQ(one(8)->ref, 1);
    EXPECT_EQ(one(10)->ref, 1);
    EXPECT_EQ(one(16)->ref, 1);
    EXPECT_EQ(one(18)->ref, 1);
    EXPECT_EQ(one(23)->ref, 1);
    // Here the reference leads to the rendering properties #23, which in turn name the colour.
    EXPECT_EQ(one(24)->ref, 23);
    const auto* side = dynamic_cast<const KxstepSURFACEsideSTYLE*>(m->FindInstance(5));
    ASSERT_TRUE(side);
    EXPECT_EQ(side->refs, (std::vector<int32_t>{4, 10}));
    const auto* fill = dynamic_cast<const KxstepFILLareaSTYLE*>(m->FindInstance(3));
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->refs, (std::vector<int32_t>{2}));
    const auto* assignment = dynamic_cast<const KxstepPRESNstyleASS*>(m->FindInstance(7));
    ASSERT_TRUE(assignment);
    EXPECT_EQ(assignment->refs, (std::vector<int32_t>{6, 8}));
    const auto* styled = dynamic_cast<const KxstepSTYLEDitem*>(m->FindInstance(12));
    ASSERT_TRUE(styled);
    EXPECT_EQ(styled->styles, (std::vector<int32_t>{7}));
    EXPECT_EQ(styled->item, 20);
    const auto* over = dynamic_cast<const KxstepOVERRIDINGstyledITEM*>(m->FindInstance(13));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->item, 21);
    // The overriding item keeps two numbers apart: the geometry it styles (21) and the styled item
    // it replaces (12).
    EXPECT_EQ(over->overridden, 12);
    const auto* layer = dynamic_cast<const KxstepPRESNlayerASS*>(m->FindInstance(14));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->name.EqualP("Layer 7"));
    EXPECT_EQ(layer->items, (std::vector<int32_t>{20, 21}));
    const auto* rep = dynamic_cast<const KxstepMECHdesignGEOMpresnREP*>(m->FindInstance(15));
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->items, (std::vector<int32_t>{12, 13}));
    // #22 is a mere point, yet its number is kept: the type of the context is not checked on
    // reading.
    EXPECT_EQ(rep->context, 22);
    const auto* complex = dynamic_cast<const KxstepCMPLXent*>(m->FindInstance(19));
    ASSERT_TRUE(complex);
    // Within the complex instance STYLED_ITEM has no name parameter, so the styles come first,
    // unlike in #12. A part class of its own reads this shorter list.
    const auto* part = dynamic_cast<const KxstepSTYLEDitem2*>(complex->FindPart(350));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->styles, (std::vector<int32_t>{7}));
    EXPECT_EQ(part->item, 20);
}

} // namespace
