// Picking in the view for the running operation: the entity under the click becomes the pick
// method's item, is marked in the method's pick colour while the operation runs and is unmarked
// when it ends or gives the item back.
#include "interaction/tests/KxpickATfixture.h"

#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "display/KxpickMARK.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "interaction/Kxoper.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

namespace
{

class PickOPER : public Kxoper
{
  public:
    PickOPER(int* executed, int32_t required) : Kxoper(61204, 1), executed(executed)
    {
        auto* m = new KxpickMETHOD(required, u"");
        m->selTypes = {KxdbTypeBody, 0};
        AddMethod(m);
    }
    bool Execute() override
    {
        ++*executed;
        picked = KxGetDispState().pickedCount;
        return false;
    }
    int* executed;
    int picked = -1;
};

TEST_F(PickAtTest, TheEntityUnderTheClickBecomesTheItemAndIsMarkedWhileTheOperationRuns)
{
    int executed = 0;
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    auto op = std::make_unique<PickOPER>(&executed, 2);
    PickOPER* running = op.get();
    mgr.Start(std::move(op));
    // Beside the cube nothing is taken.
    EXPECT_FALSE(mgr.PickAt(20, 80));
    EXPECT_TRUE(running->Items(0).empty());
    ASSERT_TRUE(mgr.PickAt(70, 29));
    ASSERT_EQ(running->Items(0).size(), 1u);
    EXPECT_EQ(static_cast<const KxentARGitem&>(*running->Items(0)[0]).Entity(), cube->body);
    EXPECT_NE(KxGetPickState(cube->body, nullptr), -1);
    EXPECT_EQ(KxGetDispState().pickedCount, 1);
    // Giving the item back unmarks the body.
    mgr.RemoveLastPick(true);
    EXPECT_EQ(KxGetPickState(cube->body, nullptr), -1);
    EXPECT_EQ(KxGetDispState().pickedCount, 0);
    // A second click on the body already picked takes nothing: it is not picked twice.
    ASSERT_TRUE(mgr.PickAt(70, 29));
    EXPECT_FALSE(mgr.PickAt(60, 20));
    EXPECT_EQ(running->Items(0).size(), 1u);
    EXPECT_EQ(executed, 0);
    mgr.Cancel(nullptr);
    EXPECT_EQ(KxGetDispState().pickedCount, 0);
    // One pick completes a one-item method: the operation runs with the mark, which goes afterwards.
    auto one = std::make_unique<PickOPER>(&executed, 1);
    mgr.Start(std::move(one));
    ASSERT_TRUE(mgr.PickAt(60, 20));
    EXPECT_EQ(executed, 1);
    EXPECT_EQ(mgr.Current(), nullptr);
    EXPECT_EQ(KxGetDispState().pickedCount, 0);
    EXPECT_EQ(KxGetPickState(cube->body, nullptr), -1);
}

TEST_F(PickAtTest, AClickWithoutAPickingOperationTakesNothing)
{
    EXPECT_FALSE(KxoperMANAGER::theManager().PickAt(70, 29));
    EXPECT_EQ(KxGetDispState().pickedCount, 0);
}

} // namespace
