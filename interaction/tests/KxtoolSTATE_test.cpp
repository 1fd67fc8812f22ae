// The grey and tick rules of the toolbar buttons that follow the running operation, the pick
// modes and the view stack.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "display/KxmouseVIEW.h"
#include "interaction/Kxoper.h"
#include "interaction/KxtoolSTATE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"

namespace
{

class PickOPER : public Kxoper
{
  public:
    // methods 0: runs at once; otherwise one entity pick of `required` items.
    PickOPER(int methods, int32_t required) : Kxoper(61204, methods)
    {
        if (methods > 0) {
            auto* m = new KxpickMETHOD(required, u"");
            m->selTypes = {3, 0};
            AddMethod(m);
        }
    }
    // Does no work of its own; the tests need only the state the manager is in before or after the
    // run.
    bool Execute() override { return false; }
};

// How far an operation has got when the button is asked about; the test body turns each value into
// calls on the manager.
enum class SCENE {
    Idle,
    AfterAnOperation,
    AfterAnOperationWithFactory,
    AnyCountPick,
    AnyCountPickHolding,
    SinglePick
};

// One row: the scene to build, the arguments of the query and the expected answer. Flags and
// storedViews go straight into the query and are not derived from the scene, so a row may combine
// Idle with an unpick flag.
struct ToolCASE {
    const char* what;
    SCENE scene;
    int32_t id;
    uint32_t flags;
    int32_t storedViews;
    bool enabled;
    bool checked;
};

constexpr uint32_t kSingle = KxPICK_SINGLE, kArea = KxPICK_AREA, kUnpick = KxPICK_UNSELECT;

// Rows for one id differ in a single input where possible. For 32844 with kSingle, an any-count
// pick gives enabled, a pick of one item gives disabled, and adding KxPICK_HOLELIST to that same
// pick enables it again.
const ToolCASE kCases[] = {
    {"done while idle", SCENE::Idle, 32788, 0, 0, false, false},
    {"cancel while idle", SCENE::Idle, 32804, 0, 0, false, false},
    {"cancel while picking", SCENE::AnyCountPick, 32804, kSingle, 0, true, false},
    {"done of an any-count pick", SCENE::AnyCountPickHolding, 32788, kSingle, 0, true, false},
    {"repeat before any operation", SCENE::Idle, 32820, 0, 0, false, false},
    {"repeat without the factory", SCENE::AfterAnOperation, 32820, 0, 0, false, false},
    {"repeat with the factory", SCENE::AfterAnOperationWithFactory, 32820, 0, 0, true, false},
    {"repeat while an operation runs", SCENE::AnyCountPick, 32820, kSingle, 0, false, false},
    {"detach with an empty stack", SCENE::Idle, 32806, 0, 0, false, false},
    {"detach with stored views", SCENE::Idle, 32806, 0, 2, true, false},
    {"single pick without a pick mode", SCENE::Idle, 32843, 0, 0, false, false},
    {"single pick in single mode", SCENE::AnyCountPick, 32843, kSingle, 0, true, true},
    {"single pick in area mode", SCENE::AnyCountPick, 32843, kArea, 0, true, false},
    {"area pick for an any-count pick", SCENE::AnyCountPick, 32844, kSingle, 0, true, false},
    {"area pick ticked in area mode", SCENE::AnyCountPick, 32844, kArea, 0, true, true},
    {"area pick for a single pick", SCENE::SinglePick, 32844, kSingle, 0, false, false},
    {"area pick for the hole list", SCENE::SinglePick, 32844, kSingle | KxPICK_HOLELIST, 0, true, false},
    {"area pick without a pick mode", SCENE::AnyCountPick, 32844, 0, 0, false, false},
    {"unpick with nothing picked", SCENE::AnyCountPick, 32845, kSingle, 0, false, false},
    {"unpick with a pick held", SCENE::AnyCountPickHolding, 32845, kSingle, 0, true, false},
    {"unpick in unpick mode", SCENE::Idle, 32845, kUnpick, 0, true, true},
};

class ToolbarState : public ::testing::TestWithParam<ToolCASE>
{
  protected:
    void SetUp() override
    {
        // The manager, view state and model holder outlive a single test, so each row starts by
        // resetting them.
        KxoperMANAGER::Reset();
        KxResetViewState();
        KxResetModelHolder(&model);
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxResetViewState();
        // The holder must let go of the model here, because the fixture's member is destroyed
        // after TearDown.
        KxResetModelHolder(nullptr);
    }
    KxdbMODEL model;
};

TEST_P(ToolbarState, EnablesAndTicksTheButton)
{
    const ToolCASE& c = GetParam();
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    switch (c.scene) {
    case SCENE::Idle:
        break;
    case SCENE::AfterAnOperationWithFactory:
        // Set before the fall through, so the factory is already in place when the operation runs.
        mgr.createOper = [](int32_t) { return std::make_unique<PickOPER>(0, 0); };
        [[fallthrough]];
    case SCENE::AfterAnOperation:
        mgr.Start(std::make_unique<PickOPER>(0, 0));
        // Without methods the operation has ended by the time Start returns; a running one would
        // make this the wrong scene.
        ASSERT_EQ(mgr.Current(), nullptr);
        break;
    case SCENE::AnyCountPick:
    case SCENE::AnyCountPickHolding:
        mgr.Start(std::make_unique<PickOPER>(1, KxargMETHOD::kAnyCount));
        // The pick is simulated: the item is handed over directly and Done is switched on
        // explicitly.
        if (c.scene == SCENE::AnyCountPickHolding) {
            auto* p = new KxdbTOPpt(0, 0, 0, &model); // the model's table holds it
            mgr.Current()->AddArgItem(new KxentARGitem(p));
            mgr.SetDoneEnabled(true);
        }
        break;
    case SCENE::SinglePick:
        mgr.Start(std::make_unique<PickOPER>(1, 1));
        break;
    }
    const std::optional<KxtoolSTATE> s = KxToolbarState(c.id, mgr, c.flags, c.storedViews);
    // Stops the test before an empty optional would be dereferenced below.
    ASSERT_TRUE(s) << c.what;
    EXPECT_EQ(s->enabled, c.enabled) << c.what;
    EXPECT_EQ(s->checked, c.checked) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Buttons, ToolbarState, ::testing::ValuesIn(kCases));

// An id without a rule must yield an empty optional, not a disabled state; 0 is included as an id.
TEST(ToolbarStateOther, ButtonsWithoutARuleAreLeftToTheFrame)
{
    KxoperMANAGER::Reset();
    for (int32_t id : {32884, 32805, 32829, 33101, 0})
        EXPECT_FALSE(KxToolbarState(id, KxoperMANAGER::theManager(), 0, 0)) << id;
}

} // namespace
