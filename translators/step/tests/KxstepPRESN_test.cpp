/*
 * GoogleTest cases that feed short STEP snippets to the reader and check the objects that come
 * out. Each snippet is wrapped by KxStepFile and parsed by KxStepParseText into a model, whose
 * FindInstance looks an object up by its # number. A dynamic_cast then proves which class was
 * built before its fields are compared. References between instances are compared as plain
 * integers, so many snippets point at numbers they never define. Every model is local to its test
 * or loop pass, while the colour tests also go through the table returned by KxGetColorTable.
 */
#include "translators/step/KxstepPRESN.h"

#include <gtest/gtest.h>

#include <string>

#include "model/Kxcolor.h"
#include "step_test_util.h"

namespace
{

// Names match whatever their letter case, but only as a whole: "yellowish" gives 0 although it
// begins with "yellow". Unknown and empty names share index 0.
TEST(StepPresentation, PreDefinedColourNames)
{
    const struct {
        const char* name;
        int32_t index;
    } cases[] = {{"black", 1}, {"Red", 2},   {"GREEN", 3}, {"blue", 4}, {"Yellow", 5},   {"magenta", 6},
                 {"cyan", 7},  {"white", 8}, {"grey", 0},  {"", 0},     {"yellowish", 0}};
    for (const auto& c : cases) {
        // Adds the current name to failure messages, since the rows all run through the same
        // expectations.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxStepPreDefinedColourIndex(c.name), c.index);
        // The same name goes through the parser as well, so the direct lookup and the index stored
        // in the entity have to agree.
        auto m =
            KxStepParseText(KxStepFile(std::string("#1=DRAUGHTING_PRE_DEFINED_COLOUR('") + c.name + "');"));
        const auto* colour = dynamic_cast<const KxstepDRAFTpreDEFcolour*>(m->FindInstance(1));
        // The cast gives null when the instance has another class, so this must stop the test
        // before colour is dereferenced.
        ASSERT_TRUE(colour);
        EXPECT_EQ(colour->index, c.index);
        // ToColor yields a pointer, so this demands the palette entry itself, not merely an equal
        // colour.
        EXPECT_EQ(colour->ToColor(), KxGetColorTable().Palette(c.index));
    }
}

TEST(StepPresentation, RgbColours)
{
    // Only #2 has all components between 0 and 1. #1 goes over with 1.2 and #3 goes under with
    // -0.01, yet neither counts as a parse error: the fallback to palette entry 0 shows up later,
    // in ToColor.
    auto m = KxStepParseText(KxStepFile("#1=COLOUR_RGB('',1.2,0.,0.);\n#2=COLOUR_RGB('',0.5,0.25,0.125);\n"
                                        "#3=COLOUR_RGB('',0.5,0.25,-0.01);"));
    ASSERT_FALSE(m->ErrorP());
    const auto colour = [&](int32_t n) { return dynamic_cast<const KxstepCOLOUR*>(m->FindInstance(n)); };
    ASSERT_TRUE(colour(1) && colour(2) && colour(3));
    EXPECT_EQ(colour(1)->ToColor(), KxGetColorTable().Palette(0));
    EXPECT_EQ(colour(3)->ToColor(), KxGetColorTable().Palette(0));
    const KxrPTR<Kxcolor> c(colour(2)->ToColor()); // a new colour belongs to whoever holds it
    // The tolerance leaves room for rounding in the stored components.
    EXPECT_NEAR(c->rgba[0], 0.5, 1e-4);
    EXPECT_NEAR(c->rgba[1], 0.25, 1e-4);
    EXPECT_NEAR(c->rgba[2], 0.125, 1e-4);
    // Pointer identity again, so c has to stay alive up to this line for the comparison to mean
    // anything.
    EXPECT_EQ(colour(2)->ToColor(), c.get()); // found again, not added twice
}

TEST(StepPresentation, StylesItemsAndLayers)
{
    // Several instances refer forward, such as #5 to #10 and #7 to #8, so the reader must accept a
    // reference before its target has appeared. #19 is a complex instance: each part carries only
    // its own attributes, which is why its STYLED_ITEM has no leading name, unlike #12.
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
    // The one call here that gives KxStepFile a second argument, AUTOMOTIVE_DESIGN, which is the
    // schema name of AP214.
    auto m = KxStepParseText(KxStepFile(data, "AUTOMOTIVE_DESIGN"));
    ASSERT_FALSE(m->ErrorP());
    // Casts to the shared base KxstepONEref, so entities that keep one reference can be checked
    // alike. The result is not const because the downcast of #6 below needs a mutable pointer.
    const auto one = [&](int32_t n) { return dynamic_cast<KxstepONEref*>(m->FindInstance(n)); };
    ASSERT_TRUE(one(2) && one(4) && one(6) && one(8) && one(10) && one(16) && one(18) && one(23) && one(24));
    EXPECT_EQ(one(2)->ref, 1);
    EXPECT_EQ(one(4)->ref, 3);
    EXPECT_EQ(one(6)->ref, 5);
    // static_cast does no run-time check, so this line depends on #6 being read as a
    // KxstepSURFACEstyleUSAGE. The enumeration text keeps its dots.
    EXPECT_TRUE(static_cast<KxstepSURFACEstyleUSAGE*>(one(6))->side.EqualP(".BOTH."));
    // CURVE_STYLE names both a font, #9, and a colour, #1; ref holds the colour. POINT_STYLE #16
    // likewise gives 1 and not its marker, #17.
    EXPECT_EQ(one(8)->ref, 1);
    EXPECT_EQ(one(10)->ref, 1);
    EXPECT_EQ(one(16)->ref, 1);
    EXPECT_EQ(one(18)->ref, 1);
    EXPECT_EQ(one(23)->ref, 1);
    EXPECT_EQ(one(24)->ref, 23);
    const auto* side = dynamic_cast<const KxstepSURFACEsideSTYLE*>(m->FindInstance(5));
    ASSERT_TRUE(side);
    // The parentheses keep the preprocessor from splitting the braced list at its comma into extra
    // macro arguments.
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
    // The overriding item keeps its own target, #21, apart from the styled item it replaces, #12.
    EXPECT_EQ(over->overridden, 12);
    const auto* layer = dynamic_cast<const KxstepPRESNlayerASS*>(m->FindInstance(14));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->name.EqualP("Layer 7"));
    EXPECT_EQ(layer->items, (std::vector<int32_t>{20, 21}));
    const auto* rep = dynamic_cast<const KxstepMECHdesignGEOMpresnREP*>(m->FindInstance(15));
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->items, (std::vector<int32_t>{12, 13}));
    EXPECT_EQ(rep->context, 22);
    const auto* complex = dynamic_cast<const KxstepCMPLXent*>(m->FindInstance(19));
    ASSERT_TRUE(complex);
    // A part of a complex instance has its own class, KxstepSTYLEDitem2, distinct from the
    // KxstepSTYLEDitem of #12. With no name in front, the style list is its first parameter and
    // the item its second.
    const auto* part = dynamic_cast<const KxstepSTYLEDitem2*>(complex->FindPart(350));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->styles, (std::vector<int32_t>{7}));
    EXPECT_EQ(part->item, 20);
}

} // namespace

namespace
{

TEST(StepPresentation, TerminatorAlignmentAndPathCodes)
{
    // Matching ignores case, and anything unrecognised gets 8, the same code as "open arrow".
    // "dot" falls into that group because it equals neither "blanked dot" nor "filled dot".
    const struct {
        const char* name;
        int32_t code;
    } terminators[] = {{"blanked arrow", 0},
                       {"Blanked Box", 1},
                       {"blanked dot", 2},
                       {"dimension origin", 3},
                       {"filled arrow", 4},
                       {"filled box", 5},
                       {"filled dot", 6},
                       {"integral symbol", 7},
                       {"open arrow", 8},
                       {"slash", 9},
                       {"unfilled arrow", 10},
                       {"dot", 8},
                       {"", 8}};
    for (const auto& t : terminators) {
        SCOPED_TRACE(t.name);
        auto m =
            KxStepParseText(KxStepFile(std::string("#1=PRE_DEFINED_TERMINATOR_SYMBOL('") + t.name + "');"));
        const auto* s = dynamic_cast<const KxstepPREdefinedTermSymbol*>(m->FindInstance(1));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->terminator, t.code);
    }
    // Unknown values fall back to 0 on both sides: "centre" reads like "baseline left" and
    // .SIDEWAYS. like .LEFT. The last row pairs a mixed-case alignment, still 2, with an unknown
    // path, showing that the two are decoded independently.
    const struct {
        const char* alignment;
        const char* path;
        int32_t alignmentCode, pathCode;
    } texts[] = {{"baseline left", ".LEFT.", 0, 0},
                 {"baseline centre", ".RIGHT.", 1, 1},
                 {"baseline right", ".UP.", 2, 2},
                 {"centre", ".DOWN.", 0, 3},
                 {"Baseline Right", ".SIDEWAYS.", 2, 0}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.alignment);
        auto m = KxStepParseText(
            KxStepFile(std::string("#1=TEXT_LITERAL('n','AB',#2,'") + t.alignment + "'," + t.path + ",#3);"));
        const auto* lit = dynamic_cast<const KxstepTEXTliteral*>(m->FindInstance(1));
        ASSERT_TRUE(lit);
        EXPECT_EQ(lit->literal.View(), "AB");
        EXPECT_EQ(lit->placement, 2);
        EXPECT_EQ(lit->alignment, t.alignmentCode);
        EXPECT_EQ(lit->path, t.pathCode);
        EXPECT_EQ(lit->font, 3);
    }
}

TEST(StepPresentation, TextSymbolCalloutAndSheetClasses)
{
    // #9, #11, #13 and #16 are referenced but never defined, and the parse must still report no
    // error.
    auto m = KxStepParseText(KxStepFile(
        "#1=TEXT_STYLE_WITH_BOX_CHARACTERISTICS('',#9,(BOX_WIDTH(2.),BOX_HEIGHT(3.5)));\n"
        "#2=TEXT_STYLE_WITH_BOX_CHARACTERISTICS('',#9,(BOX_SLANT_ANGLE(10.),BOX_OTHER(7.),BOX_ROTATE_ANGLE("
        "30.)));\n"
        "#3=TEXT_LITERAL_WITH_EXTENT('','X',#9,'baseline left',.RIGHT.,$,#4);\n"
        "#4=PLANAR_BOX('',12.,4.,#9);\n"
        "#5=SYMBOL_TARGET('',#9,2.,3.);\n#6=DEFINED_SYMBOL('',#7,#5);\n"
        "#7=COMPOSITE_TEXT_WITH_BLANKING_BOX('',(#3,#1),#4);\n"
        "#8=(DIMENSION_CURVE_TERMINATOR(.TARGET.)DRAUGHTING_CALLOUT((#3,#5))TERMINATOR_SYMBOL(#6)TEXT_"
        "LITERAL('t',#9,"
        "'baseline right',.UP.,$));\n"
        "#10=DRAWING_SHEET_REVISION('S',(#3,#7),#11,'B');\n#12=DRAWING_SHEET_REVISION_USAGE(#10,#13,'2');\n"
        "#14=LEADER_DIRECTED_CALLOUT('',(#3));\n#15=TEXT_STYLE_FOR_DEFINED_FONT(#16);\n"
        "#17=DRAWING_DEFINITION('D-1','assembly');"));
    ASSERT_FALSE(m->ErrorP());
    const auto* box1 = dynamic_cast<const KxstepTEXTstyleWboxCHAR*>(m->FindInstance(1));
    const auto* box2 = dynamic_cast<const KxstepTEXTstyleWboxCHAR*>(m->FindInstance(2));
    ASSERT_TRUE(box1 && box2);
    EXPECT_EQ(box1->ref, 9);
    EXPECT_EQ(box1->boxWidth, 2.0);
    EXPECT_EQ(box1->boxHeight, 3.5);
    // Characteristics missing from the list stay at 0.
    EXPECT_EQ(box1->boxSlantAngle, 0.0);
    EXPECT_EQ(box1->boxRotateAngle, 0.0);
    // Values are assigned by their type name and not by position: the slant angle comes first in
    // #2 yet does not land in boxWidth. The unknown BOX_OTHER is passed over without losing the
    // BOX_ROTATE_ANGLE after it.
    EXPECT_EQ(box2->boxSlantAngle, 10.0);
    EXPECT_EQ(box2->boxRotateAngle, 30.0);
    const auto* ext = dynamic_cast<const KxstepTEXTliteralWextent*>(m->FindInstance(3));
    ASSERT_TRUE(ext);
    // The extent is read correctly even though the font before it is left unset with $.
    EXPECT_EQ(ext->extent, 4);
    const auto* pbox = dynamic_cast<const KxstepPLANARbox*>(m->FindInstance(4));
    ASSERT_TRUE(pbox);
    EXPECT_EQ(pbox->sizeX, 12.0);
    EXPECT_EQ(pbox->sizeY, 4.0);
    const auto* target = dynamic_cast<const KxstepSYMBOLtarget*>(m->FindInstance(5));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->xScale, 2.0);
    EXPECT_EQ(target->yScale, 3.0);
    const auto* sym = dynamic_cast<const KxstepDEFINEDsymbol*>(m->FindInstance(6));
    ASSERT_TRUE(sym);
    EXPECT_EQ(sym->definition, 7);
    EXPECT_EQ(sym->target, 5);
    const auto* comp = dynamic_cast<const KxstepCOMPOSITEtext*>(m->FindInstance(7));
    ASSERT_TRUE(comp);
    // References stay in file order, 3 before 1, and are not sorted.
    EXPECT_EQ(comp->collectedText, (std::vector<int32_t>{3, 1}));
    const auto* cx = dynamic_cast<const KxstepCMPLXent*>(m->FindInstance(8));
    ASSERT_TRUE(cx);
    // Must hold before parts[0] to parts[3] are indexed below; the parts are expected in the order
    // they are written in #8.
    ASSERT_EQ(cx->parts.size(), 4u);
    const auto* role = dynamic_cast<const KxstepDIMcrvTERMINATOR2*>(cx->parts[0].get());
    const auto* callout = dynamic_cast<const KxstepDRAUGHTINGcallout2*>(cx->parts[1].get());
    const auto* term = dynamic_cast<const KxstepTERMINATORsymbol2*>(cx->parts[2].get());
    const auto* lit2 = dynamic_cast<const KxstepTEXTliteral2*>(cx->parts[3].get());
    ASSERT_TRUE(role && callout && term && lit2);
    EXPECT_EQ(role->role, 1);
    EXPECT_EQ(callout->contents, (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(term->annotatedCurve, 6);
    // The part has no name attribute, so 't' is the literal itself. Alignment and path use the
    // same codes as the plain TEXT_LITERAL: "baseline right" is 2 and .UP. is 2.
    EXPECT_EQ(lit2->literal.View(), "t");
    EXPECT_EQ(lit2->alignment, 2);
    EXPECT_EQ(lit2->path, 2);
    const auto* sheet = dynamic_cast<const KxstepDRAWsheetREV*>(m->FindInstance(10));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->name.View(), "S");
    EXPECT_EQ(sheet->items, (std::vector<int32_t>{3, 7}));
    EXPECT_EQ(sheet->context, 11);
    const auto* usage = dynamic_cast<const KxstepDRAWsheetREVusage*>(m->FindInstance(12));
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->area, 10);
    EXPECT_EQ(usage->inSet, 13);
    EXPECT_EQ(usage->sheetNumber.View(), "2");
    const auto* leader = dynamic_cast<const KxstepLEADERdirectedCALLOUT*>(m->FindInstance(14));
    ASSERT_TRUE(leader);
    EXPECT_EQ(leader->contents, (std::vector<int32_t>{3}));
    const auto* font = dynamic_cast<const KxstepTEXTstyleFORdefinedFONT*>(m->FindInstance(15));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->ref, 16);
    const auto* def = dynamic_cast<const KxstepDRAWdefinition*>(m->FindInstance(17));
    ASSERT_TRUE(def);
    EXPECT_EQ(def->drawingNumber.View(), "D-1");
    EXPECT_EQ(def->drawingType.View(), "assembly");
}

} // namespace

namespace
{

TEST(StepPresentation, DocumentClasses)
{
    // The source id is written once as a typed value, IDENTIFIER('src.stp'), and once as a bare
    // string; both must yield just the text inside.
    auto m = KxStepParseText(
        KxStepFile("#1=EXTERNAL_SOURCE(IDENTIFIER('src.stp'));\n#2=EXTERNAL_SOURCE('plain.stp');\n"
                   "#3=DOCUMENT_FILE('doc.stp','name',$,#9,'',$);\n"
                   "#4=APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT('a.stp',#8,#1,(#3,#7));"));
    ASSERT_FALSE(m->ErrorP());
    const auto* s1 = dynamic_cast<const KxstepEXTERNALsource*>(m->FindInstance(1));
    const auto* s2 = dynamic_cast<const KxstepEXTERNALsource*>(m->FindInstance(2));
    const auto* doc = dynamic_cast<const KxstepDOCUMENTfile*>(m->FindInstance(3));
    const auto* a = dynamic_cast<const KxstepAPPLIEDextIDassign*>(m->FindInstance(4));
    ASSERT_TRUE(s1 && s2 && doc && a);
    EXPECT_EQ(s1->sourceId.View(), "src.stp");
    EXPECT_EQ(s2->sourceId.View(), "plain.stp");
    EXPECT_EQ(doc->id.View(), "doc.stp");
    EXPECT_EQ(a->assignedId.View(), "a.stp");
    // The source is the third parameter, #1; the #8 in front of it must not be taken instead.
    EXPECT_EQ(a->source, 1);
    EXPECT_EQ(a->items, (std::vector<int32_t>{3, 7}));
}

} // namespace
