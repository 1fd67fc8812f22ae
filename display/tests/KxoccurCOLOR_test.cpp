// Colours per occurrence: an assembly occurrence coloured with everything below it, a nested
// assembly coloured for each of its occurrences, and the removal of those colours.
#include "display/tests/KxcubeFIXTURE.h"

#include "display/KxoccurCOLOR.h"
#include "model/KxdbINSTANCE.h"

namespace
{

class OccurColorTest : public KxcubeTEST
{
  protected:
    void SetUp() override
    {
        KxcubeTEST::SetUp();
        if (HasFatalFailure())
            return;
        red.reset(new Kxcolor(0.9f, 0.05f, 0.05f, 1.f));
        green.reset(new Kxcolor(0.05f, 0.9f, 0.05f, 1.f));
        cube->body->SetColor(red.get());
        Build(*cube->body);
        group.reset(new KxdbINSTgroup(cube->model.NameTable(), nullptr));
        group->AddEnt(cube->body);
        inst.reset(new KxdbINSTANCE(group.get(), &cube->model, nullptr));
        inst->SetXform(std::make_unique<KxviewMATRIX>(-12.0, -12.0, 0.0));
        KxResetModelHolder(&cube->model);
        KxGetDispItems().modelItems.AppendRef(new KxdrawWHOLEmodel(&cube->model));
    }
    void TearDown() override
    {
        KxResetModelHolder(nullptr);
        KxcubeTEST::TearDown();
    }
    // Red or green dominance at the part (x = y = 70) and at its occurrence (x = y = 10).
    std::pair<int, int> Shown()
    {
        KxRenderFrame();
        auto dominant = [&](std::array<int, 3> p) { return p[0] > p[1] ? 0 : 1; };
        return {dominant(Pixel(70, 70)), dominant(Pixel(10, 10))};
    }
    KxrPTR<Kxcolor> red, green;
    KxrPTR<KxdbINSTgroup> group;
    KxrPTR<KxdbINSTANCE> inst;
};

TEST_F(OccurColorTest, AnOccurrenceIsColouredWithEverythingBelowItAndTheColourIsRemovedEverywhere)
{
    EXPECT_EQ(Shown(), std::make_pair(0, 0));
    KxdrawPATH path;
    KxSetColorInInstance(inst.get(), path, green.get(), false);
    EXPECT_EQ(path.Count(), 0);
    EXPECT_EQ(Shown(), std::make_pair(0, 1)); // the part keeps its own colour
    KxRemovePathAttrEverywhere(cube->body, KxAttrColorPath, false);
    KxRemovePathAttrEverywhere(cube->faces[1].get(), KxAttrColorPath, false);
    EXPECT_EQ(Shown(), std::make_pair(0, 0));
}

TEST_F(OccurColorTest, ANestedAssemblyIsColouredForEachOccurrence)
{
    // An outer assembly placing the inner one: the inner one stops being a top-level occurrence.
    KxrPTR<KxdbINSTgroup> outerGroup(new KxdbINSTgroup(cube->model.NameTable(), nullptr));
    outerGroup->AddEnt(inst.get());
    KxrPTR<KxdbINSTANCE> outer(new KxdbINSTANCE(outerGroup.get(), &cube->model, nullptr));
    ASSERT_FALSE(inst->TopLevelP());
    cube->body->SetColor(KxGetColorTable().DefaultEntityColor());
    KxSetEntColor(inst.get(), green.get());
    EXPECT_NE(inst->GetColor(), green.get()); // not its own colour
    KxdrawPATH path;
    path.Push(outer.get());
    EXPECT_EQ(inst->GetPathColor(&path), green.get());
    EXPECT_EQ(Shown().second, 1);
    // A top-level entity takes the colour as its own.
    KxSetEntColor(cube->body, red.get());
    EXPECT_EQ(cube->body->GetColor(), red.get());
}

} // namespace
