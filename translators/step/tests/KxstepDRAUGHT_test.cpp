// The draughting and tool-path import of STEP files: AP214 dimensions, notes and sheets with their
// "StepEnt" tags, styled items and composite texts that lead back to themselves, and machining
// workplans whose tool-path curves come in workplan order.
#include "translators/step/KxstepDRAUGHT.h"
#include "translators/step/KxstepMACH.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/KxpendingNAMES.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbTYPES.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "model/Kxcolor.h"
#include "platform/KxwideTEXT.h"
#include "translators/step/KxstepIMPORT.h"
#include "translators/step/KxstepGEOM.h"
#include "translators/step/tests/KxstepDRAUGHTfixture.h"
#include "translators/step/tests/KxstepIMPORTfixture.h"

using namespace kxstepdraught;

namespace
{

// Keeps everything one conversion touches alive together, so a test can go on looking up instances
// in the reading and entities in the model. Members are destroyed in reverse order, so the made
// entities and the reading go before the model they were built for.
struct CONVERTED {
    KxdbMODEL model{KxDefaultTypeNames()};
    std::unique_ptr<KxstepMODEL> reading;
    KxstepENTlist made;
    KxstepCAPTURE capture;
};

// Parses the instance lines as an AP214 file, then runs the reader's own conversion without the
// merge that follows it in the program. A parse error is recorded but does not stop the run, so a
// test may report further failures after it.
std::unique_ptr<CONVERTED> Convert(const std::string& data, const KxlenUNIT* unit = nullptr)
{
    // Built before the parse, so that the capture member is already in place when the parse and
    // the import send their messages.
    auto r = std::make_unique<CONVERTED>();
    // The unit has to be set before the import, since the conversion scales lengths from the
    // file's unit to the model's.
    if (unit)
        r->model.SetUnit(*unit);
    r->reading = KxStepParseText(KxStepFile(data, "AUTOMOTIVE_DESIGN"));
    EXPECT_FALSE(r->reading->ErrorP());
    KxpendingNAMES names;
    KxStepImport(KxGlobalIoContext(), r->model, *r->reading, r->made, &names);
    return r;
}

// Gives the STEP instance number an entity was made from, or -1 when its tag is missing or comes
// from another source. Real instance numbers are positive, so a test for more than 0 also proves
// that the tag is there.
int32_t StepEnt(const KxdbENTITY& e)
{
    int32_t n = -1, node = -1;
    return e.GetSourceTag(n, node) == KxSourceStep ? n : -1;
}

// Picks the entities of class T, or of a class derived from it, in list order; the tool-path order
// test depends on that order. The pointers are borrowed from the list and must not outlive it.
template <class T> std::vector<T*> OfClass(const KxstepENTlist& list)
{
    std::vector<T*> out;
    for (const auto& e : list)
        if (auto* t = dynamic_cast<T*>(e.get()))
            out.push_back(t);
    return out;
}

TEST(StepDraughting, LinearDimensionWithLeadersWitnessesAndText)
{
    const auto r = Convert(kDimensionData);
    const auto dims = OfClass<KxdbLINEARdimension>(r->made);
    ASSERT_EQ(dims.size(), 1u);
    const KxdbLINEARdimension& d = *dims[0];
    // The tag is the number of the dimension callout itself, not that of one of its curves or its
    // text.
    EXPECT_EQ(StepEnt(d), 70);
    EXPECT_EQ(d.secondLeader, 1);
    // Each arrowhead sat at the target end: it moved to the start and the points were reversed.
    const double firstPoints[2][3] = {{0, 5, 0}, {10, 5, 0}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const KxleaderREC& l = d.leaders[i];
        // The first flag is 1 for a leader with its arrowhead at the start; a leader made without
        // terminators has 0 in both places, as a later test shows.
        EXPECT_EQ(l.flags[0], 1);
        EXPECT_EQ(l.flags[2], 0);
        EXPECT_EQ(l.arrows[0].form, 3); // filled arrow
        EXPECT_DOUBLE_EQ(l.arrows[0].height, 2.5);
        EXPECT_DOUBLE_EQ(l.arrows[0].width, 1.5);
        // Stops here when points are missing, because the loop below reads the first and the last
        // one.
        ASSERT_GE(l.PointCount(), 2);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(l.Pt(0)[k], firstPoints[i][k], 1e-9);
            // The expected end is 5 for x and y and 0 for z, so both leaders run from their
            // witness line, at x 0 or 10, to the same middle point (5, 5, 0).
            EXPECT_NEAR(l.Pt(l.PointCount() - 1)[k], k == 1 ? 5.0 : 5.0 * (k == 0), 1e-9);
        }
    }
    ASSERT_EQ(d.witnessCount, 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(d.witness[i].PointCount(), 3);
        // The witness lines start at x 0 and x 10, where the two leaders start, and end at y 7,
        // which is 2 past the leaders' height of 5.
        EXPECT_NEAR(d.witness[i].Pt(0)[0], 10.0 * i, 1e-9);
        EXPECT_NEAR(d.witness[i].Pt(1)[1], 0.0, 1e-9);
        EXPECT_NEAR(d.witness[i].Pt(2)[1], 7.0, 1e-9);
    }
    ASSERT_EQ(d.texts.Count(), 1);
    EXPECT_EQ(KxU16ToUtf8(d.texts[0].text.View()), "10.00");
    EXPECT_EQ(d.texts[0].fontCode, 8);
    EXPECT_NEAR(d.texts[0].frame.origin[1], 6.0, 1e-12);
    // An entity without a colour of its own gives null here, so this is checked before the
    // components are read.
    ASSERT_TRUE(d.OwnColor());
    EXPECT_FLOAT_EQ(d.OwnColor()->rgba[0], 1.0f);
    EXPECT_FLOAT_EQ(d.OwnColor()->rgba[1], 0.0f);
}

TEST(StepDraughting, StyledCurveNotesAndSheet)
{
    const auto r = Convert(kDimensionData);
    // The styled annotation curve: a free curve in the styled item's curve colour, tagged with the
    // occurrence it came from. The dimension's own curves became no free curves.
    const auto curves = OfClass<KxdbTOPbsplCRV>(r->made);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(StepEnt(*curves[0]), 80);
    EXPECT_EQ(curves[0]->OwnColor(), KxGetColorTable().Palette(3));
    for (const auto& e : r->made)
        EXPECT_GT(StepEnt(*e), 0) << KxU16ToUtf8(e->Label());

    // The sheet holds the callout's note (one symbol curve, no leader) and the text's note.
    ASSERT_EQ(r->model.DrawingCount(), 1);
    const auto* sheet = dynamic_cast<const KxdbDRAWING*>(r->model.GetDrawings()[0].get());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->ElementCount(), 2);
    // Elements stand in the order of the sheet's own list, (#101,#102), so the callout comes first
    // and the text second.
    const auto* callout = dynamic_cast<const KxdbLABELandSYMBOL*>(sheet->Entities()[0]);
    const auto* text = dynamic_cast<const KxdbLABELandSYMBOL*>(sheet->Entities()[1]);
    ASSERT_TRUE(callout && text);
    EXPECT_EQ(StepEnt(*callout), 101);
    EXPECT_EQ(callout->curves.CountNonNull(), 1);
    EXPECT_EQ(callout->leaders.Count(), 0);
    EXPECT_EQ(StepEnt(*text), 102);
    ASSERT_EQ(text->texts.Count(), 1);
    // The three bytes are one hiragana letter in UTF-8. The literal is split because B is a hex
    // digit and would otherwise be read as part of the last escape.
    EXPECT_EQ(KxU16ToUtf8(text->texts[0].text.View()), "\xE3\x81\x82"
                                                       "B");
    EXPECT_EQ(text->texts[0].fontCode, 5);
    // The message is in Japanese and has its count in front of the text, here 1.
    EXPECT_TRUE(r->capture.Has("1図面要素の総数")) << r->capture.text;
}

// A view placed on the sheet (a mapped item) is not imported: the sheet keeps its annotations and
// the warning names the item.
TEST(StepDraughting, AViewPlacedOnASheetIsNamedInAWarning)
{
    std::string data = kDimensionData;
    const std::string sheet = "#110=DRAWING_SHEET_REVISION('Sheet 1',(#101,#102)";
    // Without this check a changed fixture would make find return npos, and replace would throw
    // instead of naming the cause.
    ASSERT_NE(data.find(sheet), std::string::npos);
    // Puts the mapped item and its map in front of the sheet and lists the item third, so the
    // sheet names three items and must still end with two elements.
    data.replace(data.find(sheet), sheet.size(),
                 "#120=MAPPED_ITEM('',#121,#61);\n#121=REPRESENTATION_MAP(#61,#90);\n"
                 "#110=DRAWING_SHEET_REVISION('Sheet 1',(#101,#102,#120)");
    const auto r = Convert(data);
    ASSERT_EQ(r->model.DrawingCount(), 1);
    EXPECT_EQ(r->model.GetDrawings()[0]->ElementCount(), 2);
    EXPECT_TRUE(r->capture.Has("STEP #120: a view placed on a drawing sheet is not imported"))
        << r->capture.text;
}

// Through the program's import (the merge after the reader): the annotations stay in the model,
// the sheet among its drawings.
TEST(StepDraughting, ImportKeepsAnnotationsAndSheet)
{
    const kxstepimport::KxstepIMPORTED r =
        kxstepimport::ImportFileText(KxStepFile(kDimensionData, "AUTOMOTIVE_DESIGN"));
    ASSERT_TRUE(r.ok);
    int dims = 0, curves = 0;
    // Adds one for each entity of the class. A null entry in the table fails both casts and counts
    // for neither.
    for (const KxdbTOPent* e : r.model->Table()) {
        dims += dynamic_cast<const KxdbLINEARdimension*>(e) != nullptr;
        curves += dynamic_cast<const KxdbTOPbsplCRV*>(e) != nullptr;
    }
    EXPECT_EQ(dims, 1);
    EXPECT_EQ(curves, 1);
    ASSERT_EQ(r.model->DrawingCount(), 1);
    EXPECT_EQ(r.model->GetDrawings()[0]->ElementCount(), 2);
}

// The dimension file with its draughting model and its sheet in inches, read into a model in
// millimetres: points, text origins and box sizes come scaled once by 25.4, and no entity keeps
// the once-per-pass mark.
TEST(StepDraughting, InchDraughtingIntoMillimetreModel)
{
    std::string data = kDimensionData;
    // A failed assertion leaves only this lambda, not the test: the text then stays as it was, and
    // the checks below run on data without that change.
    const auto replace = [&data](const std::string& from, const std::string& to) {
        const size_t at = data.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        data.replace(at, from.size(), to);
    };
    replace("#23=PRESENTATION_STYLE_ASSIGNMENT((#22));", "#23=PRESENTATION_STYLE_ASSIGNMENT((#22,#306));");
    // The draughting model and the sheet had no context, and so no unit, of their own. Both now
    // point to #302, which assigns the inch.
    replace("#90=DRAUGHTING_MODEL('',(#70,#81),$);", "#90=DRAUGHTING_MODEL('',(#70,#81),#302);");
    replace("#110=DRAWING_SHEET_REVISION('Sheet 1',(#101,#102),$,'A');",
            "#110=DRAWING_SHEET_REVISION('Sheet 1',(#101,#102),#302,'A');");
    // The unit chain: context #302 assigns #300, an inch defined by #303 as 25.4 of the millimetre
    // #305. Style #306 gives the text a character box of 0.25 by 0.2 inch.
    data += "#300=(CONVERSION_BASED_UNIT('INCH',#303)LENGTH_UNIT()NAMED_UNIT(#304));\n"
            "#301=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
            "#302=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#300,#301))"
            "REPRESENTATION_CONTEXT('',''));\n"
            "#303=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#305);\n"
            "#304=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
            "#305=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
            "#306=TEXT_STYLE_WITH_BOX_CHARACTERISTICS('',#21,(BOX_HEIGHT(0.25),BOX_WIDTH(0.2)));\n";
    const KxlenUNIT millimetres(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
    const auto r = Convert(data, &millimetres);
    const double in = 25.4;

    const auto dims = OfClass<KxdbLINEARdimension>(r->made);
    ASSERT_EQ(dims.size(), 1u);
    const KxdbLINEARdimension& d = *dims[0];
    EXPECT_FALSE(d.XformedP());
    ASSERT_GE(d.leaders[0].PointCount(), 2);
    EXPECT_NEAR(d.leaders[0].Pt(0)[1], 5.0 * in, 1e-9);
    // 10 inches must come out as 254 mm; a second scaling would give 6451.6.
    EXPECT_NEAR(d.leaders[1].Pt(0)[0], 10.0 * in, 1e-9);
    ASSERT_EQ(d.witnessCount, 2);
    EXPECT_NEAR(d.witness[1].Pt(0)[0], 10.0 * in, 1e-9);
    EXPECT_NEAR(d.witness[1].Pt(2)[1], 7.0 * in, 1e-9);
    ASSERT_EQ(d.texts.Count(), 1);
    // Only geometry is scaled: the dimension's text stays as the file wrote it, although the
    // length it names is now 254 mm.
    EXPECT_EQ(KxU16ToUtf8(d.texts[0].text.View()), "10.00");
    EXPECT_NEAR(d.texts[0].frame.origin[1], 6.0 * in, 1e-9);
    EXPECT_NEAR(d.texts[0].height, 0.25 * in, 1e-9);
    // The width spans the whole string: five characters of 0.2 inch make 1 inch, 25.4 mm. The
    // height is that of one box, 0.25 inch or 6.35 mm.
    EXPECT_NEAR(d.texts[0].width, 5 * 0.2 * in, 1e-9);

    const auto curves = OfClass<KxdbTOPbsplCRV>(r->made);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_FALSE(curves[0]->XformedP());
    EXPECT_NEAR(curves[0]->Crv()->GetCtlptBox(false).MaxAbsCoord(), 10.0 * in, 1e-9);

    ASSERT_EQ(r->model.DrawingCount(), 1);
    const auto* sheet = dynamic_cast<const KxdbDRAWING*>(r->model.GetDrawings()[0].get());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->ElementCount(), 2);
    const auto* callout = dynamic_cast<const KxdbLABELandSYMBOL*>(sheet->Entities()[0]);
    const auto* text = dynamic_cast<const KxdbLABELandSYMBOL*>(sheet->Entities()[1]);
    ASSERT_TRUE(callout && text);
    EXPECT_FALSE(callout->XformedP());
    EXPECT_FALSE(text->XformedP());
    ASSERT_EQ(callout->curves.CountNonNull(), 1);
    // The symbol curve belongs to the note and is not among the free curves checked above, so its
    // scaling is checked separately.
    EXPECT_NEAR(callout->curves[0]->GetCtlptBox(false).MaxAbsCoord(), 10.0 * in, 1e-9);
    ASSERT_EQ(text->texts.Count(), 1);
    EXPECT_NEAR(text->texts[0].frame.origin[0], 5.0 * in, 1e-9);
    EXPECT_NEAR(text->texts[0].frame.origin[1], 6.0 * in, 1e-9);
    // The model kept its unit.
    EXPECT_TRUE(r->model.Unit() == millimetres);
}

TEST(StepDraughting, StyledItemAndCompositeTextCyclesEnd)
{
    // Coming back from this call is half of the test, as a walk that followed the references round
    // would not end. The other half is that each of the two texts is taken just once.
    const auto r = Convert(kCycleData);
    const auto notes = OfClass<KxdbLABELandSYMBOL>(r->made);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(StepEnt(*notes[0]), 20);
    ASSERT_EQ(notes[0]->texts.Count(), 2);
    EXPECT_EQ(KxU16ToUtf8(notes[0]->texts[0].text.View()), "TWO");
    EXPECT_EQ(KxU16ToUtf8(notes[0]->texts[1].text.View()), "ONE");
}

// A callout and a dimension whose contents all fail give no entity and leave nothing in the model.
TEST(StepDraughting, CalloutsWithoutContentLeaveNothing)
{
    // #2 and #9 are referred to but not defined, so #3 has no curve and #1 has no content. The
    // dimension #4 holds only #3 and #1 and is left empty in turn.
    const auto r =
        Convert("#1=LEADER_DIRECTED_CALLOUT('',(#2,#3));\n"
                "#3=(ANNOTATION_CURVE_OCCURRENCE()ANNOTATION_OCCURRENCE()GEOMETRIC_REPRESENTATION_ITEM()"
                "LEADER_CURVE()REPRESENTATION_ITEM('')STYLED_ITEM((),#9));\n"
                "#4=(DRAUGHTING_CALLOUT((#3,#1))GEOMETRIC_REPRESENTATION_ITEM()LINEAR_DIMENSION()"
                "REPRESENTATION_ITEM(''));\n");
    EXPECT_TRUE(r->made.empty());
    // Checks the model as well as the list, since an entity begun and then given up could still be
    // in the table. Empty slots do not count.
    EXPECT_EQ(r->model.Table().CountNonNull(), 0);
}

TEST(StepDraughting, LeaderFromCurveWithoutTerminatorsKeepsItsPoints)
{
    const auto r = Convert(kDimensionData);
    // A second import object over the model and reading already converted, only to give the leader
    // function the context it needs.
    KxstepIMPORT cv(KxGlobalIoContext(), r->model, *r->reading, nullptr);
    KxrPTR<KxgeomBSPLcrv> c = KxStepCurveToBsplFull(r->reading->FindInstance(15), *r->reading, true);
    ASSERT_TRUE(c);
    KxleaderREC leader;
    // With an empty terminator list nothing turns the points round, so the leader still begins at
    // the curve's own start, at y 7.
    ASSERT_TRUE(KxStepLeaderFromCurve(cv, *c, {}, leader));
    EXPECT_GE(leader.PointCount(), 3);
    EXPECT_EQ(leader.flags[0], 0);
    EXPECT_EQ(leader.flags[2], 0);
    EXPECT_NEAR(leader.Pt(0)[1], 7.0, 1e-9);
}

TEST(StepMachining, ToolpathCurvesInWorkplanOrder)
{
    const auto r = Convert(MachiningData());
    // The made list is in the order the import walked the workplan, so the curves' tags show that
    // order directly.
    std::vector<int32_t> order;
    for (const auto& e : OfClass<KxdbTOPbsplCRV>(r->made))
        order.push_back(StepEnt(*e));
    // Positions 2, 0, 1, 1, 5, -1: slots 0 1 2 hold steps 2 3 1, the duplicate is appended (3),
    // position 5 keeps its slot, -1 is appended after it.
    EXPECT_EQ(order, (std::vector<int32_t>{12, 13, 11, 14, 15, 16}));
    EXPECT_EQ(r->capture.Count("6個NCツールパスを含んでいます"), 1) << r->capture.text;
    const auto* plan = dynamic_cast<const KxstepMACHworkplan*>(r->reading->FindInstance(20));
    ASSERT_TRUE(plan);
    // The steps sit in slots 0, 1, 2, 3, 5 and 6. The count reaches one past the last slot, 7,
    // while the gap at 4 has no entry, which leaves 6 in the map.
    EXPECT_EQ(plan->Count(), 7);
    EXPECT_EQ(plan->slots.size(), 6u);
    const auto* tp = dynamic_cast<const KxstepMACHtoolpath*>(r->reading->FindInstance(41));
    ASSERT_TRUE(tp);
    EXPECT_EQ(tp->slots.size(), 1u); // neither 'Basic Curve' nor the points-only representation
}

// A tool path whose representation context is in millimetres, read into a model in metres, gives
// its curves scaled by 0.001; the context's angle unit holds only while its representation is
// converted.
TEST(StepMachining, ToolpathRepresentationUnits)
{
    std::string data = MachiningData();
    const std::string rep = "#61=REPRESENTATION('',(#1,#11),$);";
    const size_t at = data.find(rep);
    ASSERT_NE(at, std::string::npos);
    // Only #61 gets the millimetre context; the other representations stay as they are and serve
    // as the comparison.
    data.replace(at, rep.size(), "#61=REPRESENTATION('',(#1,#11),#302);");
    data += "#300=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
            "#301=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
            "#302=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#300,#301))"
            "REPRESENTATION_CONTEXT('',''));\n";
    const KxlenUNIT metres(KxlenUNIT::kNoPrefix, KxlenUNIT::kMeters);
    const auto r = Convert(data, &metres);
    const auto curves = OfClass<KxdbTOPbsplCRV>(r->made);
    ASSERT_EQ(curves.size(), 6u);
    for (const KxdbTOPbsplCRV* c : curves) {
        SCOPED_TRACE(StepEnt(*c));
        ASSERT_TRUE(c->Crv());
        // Curve #11 is the one in #61, so its largest coordinate of 1 becomes 0.001 m. The others
        // have no unit to convert from and keep 1.
        EXPECT_NEAR(c->Crv()->GetCtlptBox(false).MaxAbsCoord(), StepEnt(*c) == 11 ? 0.001 : 1.0, 1e-12);
    }
    // The factor is pi/180 again, for degrees, although #302 gives radians: the context's angle
    // unit did not stay behind after its representation.
    EXPECT_DOUBLE_EQ(r->reading->angleFactor, 0.017453292519943295);
}

// A position is used as a slot only if it is finite, not negative, within the limit and still
// free; otherwise the element goes one past the last slot, or into slot 0 of an empty list. Range
// must be settled before the conversion to an integer, which is undefined in C++ for NaN or 1e300.
TEST(StepMachining, SequencedInsertKeepsUntrustedPositionsOut)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // With the limit of 100 used below, 1e300 finds the list empty and takes 0, 99 and 100 keep
    // their places as the limit itself is allowed, and 2.5e9 goes to 101. For the fractions, 1.9
    // takes slot 1, and 1.2 finds it taken and goes to 2.
    const struct {
        const char* what;
        std::vector<double> positions;
        std::vector<int64_t> slots; // the slot each element ends in
    } cases[] = {
        {"in order", {0, 1, 2}, {0, 1, 2}},
        {"reversed", {2, 1, 0}, {2, 1, 0}},
        {"duplicate appended", {1, 1}, {1, 2}},
        {"gap kept", {5, 0}, {5, 0}},
        {"negative appended", {-1, 3, -0.5}, {0, 3, 4}},
        {"not finite appended", {nan, inf, -inf}, {0, 1, 2}},
        {"beyond the instance count appended", {1e300, 99, 100, 2.5e9}, {0, 99, 100, 101}},
        {"fraction truncated", {1.9, 1.2}, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepMACHlist list(0);
        // Sized once before the inserts, because the list stores the elements' addresses and a
        // growing vector would move them.
        std::vector<KxstepAent> elements(c.positions.size());
        for (size_t i = 0; i < c.positions.size(); ++i)
            KxStepSequencedInsert(list, &elements[i], c.positions[i], 100);
        // One slot for each element shows that no insert replaced an earlier one.
        ASSERT_EQ(list.slots.size(), c.positions.size());
        for (size_t i = 0; i < c.positions.size(); ++i) {
            SCOPED_TRACE(i);
            // Checked first because at() throws on a missing slot, which would end the test
            // without showing which element was misplaced.
            ASSERT_TRUE(list.slots.count(c.slots[i]));
            EXPECT_EQ(list.slots.at(c.slots[i]), &elements[i]);
        }
    }
}

} // namespace
