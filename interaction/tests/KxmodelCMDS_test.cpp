// The model-wide commands: deleting every note, annotation or coordinate system, regenerating the
// dimensions, the unit items' grey rule and the unit change with the view scaled along.
#include "interaction/KxmodelCMDS.h"

#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbTYPES.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace
{

// Two points, a note, two imported dimensions and two coordinate systems.
void Fill(KxdbMODEL& model)
{
    new KxdbTOPpt(0, 0, 0, &model, u"A"); // the model's table holds them
    new KxdbTOPpt(10, 0, 0, &model, u"B");
    new KxdbMARKUP(&model, u"Note");
    new KxdbANGULARdimension(&model, nullptr, u"D1");
    new KxdbANGULARdimension(&model, nullptr, u"D2");
    const KxframeREC frame = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    model.AddLcs(new KxdbLCS(frame, model.NameTable(), u"L1"));
    const KxframeREC other = {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    model.AddLcs(new KxdbLCS(other, model.NameTable(), u"L2"));
}

int CountOfType(const KxdbMODEL& model, int32_t type)
{
    int n = 0;
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (const KxdbTOPent* e = model.EntAt(i); e && (type < 0 || e->TypeCode() == type))
            ++n;
    return n;
}

// The message lines written while f runs.
std::string Messages(const std::function<void()>& f)
{
    std::ostringstream out;
    KxResetMsgStream();
    KxGetMsgStream().SetLineMode(true);
    KxGetMsgStream().SetConsole(&out);
    f();
    KxResetMsgStream();
    return out.str();
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

struct DELETEcase {
    const char* name;
    int32_t (*run)(KxdbMODEL&);
    int32_t deleted;
    int entities; // left in the table
    size_t lcs;   // left in the list
};

class ModelDeleteAll : public ::testing::TestWithParam<DELETEcase>
{
};

} // namespace

TEST_P(ModelDeleteAll, DeletesEveryEntityOfItsKindAndNothingElse)
{
    const DELETEcase& c = GetParam();
    KxdbMODEL model;
    Fill(model);
    model.NewDimGroup(1);
    EXPECT_TRUE(KxModelHasMarkupP(model));
    EXPECT_TRUE(KxModelHasAnnotationP(model));
    EXPECT_EQ(c.run(model), c.deleted);
    EXPECT_EQ(CountOfType(model, -1), c.entities);
    EXPECT_EQ(model.GetLcsList().size(), c.lcs);
    EXPECT_EQ(CountOfType(model, KxdbTypePoint), 2);
    // Only deleting the annotations empties the dimension groups.
    EXPECT_EQ(model.GetDimGroups().size(), c.run == &KxDeleteAllAnnotations ? 0u : 1u);
    // Once more deletes nothing.
    EXPECT_EQ(c.run(model), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ModelDeleteAll,
                         ::testing::Values(DELETEcase{"Markups", &KxDeleteAllMarkups, 1, 4, 2},
                                           DELETEcase{"Annotations", &KxDeleteAllAnnotations, 3, 2, 2},
                                           DELETEcase{"CoordinateSystems", &KxDeleteAllLcs, 2, 5, 0}),
                         [](const ::testing::TestParamInfo<DELETEcase>& i) {
                             return std::string(i.param.name);
                         });

TEST(ModelCommands, TheRulesOfTheDeleteItemsFollowWhatTheModelHolds)
{
    KxdbMODEL model;
    EXPECT_FALSE(KxModelHasMarkupP(model));
    EXPECT_FALSE(KxModelHasAnnotationP(model));
    new KxdbANGULARdimension(&model, nullptr, u"D1"); // the model's table holds it
    EXPECT_FALSE(KxModelHasMarkupP(model));
    EXPECT_TRUE(KxModelHasAnnotationP(model));
}

// A model of drawing sheets only offers the item, and the item takes the sheets with what is on
// them: afterwards it has nothing left to offer.
TEST(ModelCommands, DeletingAllAnnotationsTakesTheDrawingSheets)
{
    KxdbMODEL model;
    auto* sheet = new KxdbDRAWING(model.NameTable(), u"Sheet");
    model.AddDrawing(sheet); // the model's drawing list holds it
    sheet->AddEnt(new KxdbMARKUP(&model, u"OnSheet"));
    model.AddDrawing(new KxdbDRAWING(model.NameTable(), u"Empty"));
    ASSERT_EQ(CountOfType(model, -1), 0); // the note lives on the sheet, not in the table
    EXPECT_TRUE(KxModelHasAnnotationP(model));
    EXPECT_EQ(KxDeleteAllAnnotations(model), 2);
    EXPECT_FALSE(model.HasDrawingsP());
    EXPECT_FALSE(KxModelHasAnnotationP(model));
    EXPECT_EQ(KxDeleteAllAnnotations(model), 0);
}

// The note items follow the model's notes, and while a sheet is shown that sheet's notes only.
TEST(ModelCommands, TheNoteItemsFollowTheShownSheetWhileOneIsShown)
{
    KxClearDispItems();
    KxdbMODEL model;
    EXPECT_FALSE(KxMarkupItemEnabledP(model));
    new KxdbMARKUP(&model, u"Free"); // the model's table holds it
    EXPECT_TRUE(KxMarkupItemEnabledP(model));
    auto* sheet = new KxdbDRAWING(model.NameTable(), u"Sheet");
    model.AddDrawing(sheet); // the model's drawing list holds it
    KxdispITEMS& d = KxGetDispItems();
    d.context = kContextDrawing;
    d.modelItems.ReleaseAll();
    d.modelItems.AppendRef(new KxdrawDRAWING(sheet));
    EXPECT_FALSE(KxMarkupItemEnabledP(model)) << "the shown sheet holds no note";
    sheet->AddEnt(new KxdbMARKUP(&model, u"OnSheet"));
    EXPECT_TRUE(KxMarkupItemEnabledP(model));
    d.context = kContextModel;
    EXPECT_TRUE(KxMarkupItemEnabledP(model));
    KxClearDispItems();
}

TEST(ModelCommands, RegeneratingImportedDimensionsWarnsOnce)
{
    KxdbMODEL model;
    Fill(model);
    int32_t regenerated = -1;
    const std::string text = Messages([&] { regenerated = KxRegenerateAllDims(model); });
    EXPECT_EQ(regenerated, 0);
    EXPECT_EQ(Count(text, "インポートされた寸法値の文字高さの変更はありません。"), 1u) << text;
    KxdbMODEL none;
    EXPECT_EQ(Messages([&] { KxRegenerateAllDims(none); }), "");
}

TEST(ModelCommands, TheUnitItemOfTheModelsUnitIsGreyed)
{
    KxdbMODEL model;
    // Without a unit every item is offered.
    for (int flag : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11})
        EXPECT_TRUE(KxUnitItemEnabledP(model, flag)) << flag;
    model.ChangeUnit(KxUnitFromIgesFlag(2));
    for (int flag : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11})
        EXPECT_EQ(KxUnitItemEnabledP(model, flag), flag != 2) << flag;
}

// Millimetres to inches: the factor is 25.4; the model, the model size, the view size, the pixel
// size and the view's translation are divided by it and the warning printed.
TEST(ModelCommands, ChangingMillimetresToInchesScalesModelAndView)
{
    KxdbMODEL model;
    model.ChangeUnit(KxUnitFromIgesFlag(2));
    auto* p = new KxdbTOPpt(254, 0, 0, &model, u"P"); // the model's table holds it
    KxModelHolder& holder = KxGetModelHolder();
    KxdbMODEL* const held = holder.model;
    KxResetModelHolder(&model);
    const double size = holder.modelSize;
    KxviewPARAMS& params = KxGetViewParams();
    const float viewSize = params.viewSize;
    params.viewSize = 100.0f;
    KxdispITEMS& items = KxGetDispItems();
    const double pixel = items.pixelSize;
    items.pixelSize = 0.5;
    double* m = KxGetViewState().modelView.m;
    m[12] = 25.4;
    m[13] = -50.8;

    bool scaled = false;
    const std::string text = Messages([&] { scaled = KxChangeModelUnit(model, 1); });
    EXPECT_TRUE(scaled);
    EXPECT_EQ(Count(text, "インポートされた寸法値は単位変更による縮尺はありません。"), 1u) << text;
    EXPECT_EQ(Count(text, "現在の単位を変更： Inches"), 1u) << text;
    EXPECT_EQ(model.Unit().base, KxlenUNIT::kInches);
    EXPECT_NEAR(p->Pt()[0], 10.0, 1e-9);
    EXPECT_NEAR(holder.modelSize, size / 25.4, 1e-9 * size);
    EXPECT_NEAR(params.viewSize, 100.0 / 25.4, 1e-5);
    EXPECT_NEAR(items.pixelSize, 0.5 / 25.4, 1e-12);
    EXPECT_NEAR(m[12], 1.0, 1e-12);
    EXPECT_NEAR(m[13], -2.0, 1e-12);
    // The same unit again: nothing happens.
    EXPECT_EQ(Messages([&] { EXPECT_FALSE(KxChangeModelUnit(model, 1)); }), "");
    EXPECT_NEAR(p->Pt()[0], 10.0, 1e-9);

    m[12] = m[13] = 0;
    params.viewSize = viewSize;
    items.pixelSize = pixel;
    KxResetModelHolder(held);
}

// A model without a unit takes the new one unscaled, with the information line only.
TEST(ModelCommands, AModelWithoutAUnitAdoptsTheNewOne)
{
    KxdbMODEL model;
    auto* p = new KxdbTOPpt(254, 0, 0, &model, u"P"); // the model's table holds it
    bool scaled = true;
    const std::string text = Messages([&] { scaled = KxChangeModelUnit(model, 2); });
    EXPECT_FALSE(scaled);
    EXPECT_EQ(Count(text, "現在の単位を変更："), 1u) << text;
    EXPECT_EQ(Count(text, "インポートされた"), 0u) << text;
    EXPECT_EQ(model.Unit().prefix, KxlenUNIT::kMilli);
    EXPECT_NEAR(p->Pt()[0], 254.0, 1e-12);
}
