// The measuring commands in the command table: the ordinate variants get their axis, every Measure
// menu command makes the class of its id, and the repeat command keeps the variant.
#include "inspection/KxdimCMDS.h"
#include "inspection/KxmeasureCMDS.h"
#include "interaction/KxmenuTABLE.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/tests/KxoperFIXTURE.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <typeinfo>

namespace
{

class MeasureCommandTable : public KxoperTEST
{
  protected:
    void SetUp() override
    {
        KxoperTEST::SetUp();
        KxInstallInspectionOpers();
    }
};

} // namespace

TEST_F(MeasureCommandTable, OrdinatesGetTheAxisOfTheirId)
{
    const struct {
        int32_t id;
        char16_t axis;
    } cases[] = {{61285, u'X'}, {61286, u'Y'}, {61287, u'Z'}};
    for (const auto& c : cases) {
        std::unique_ptr<Kxoper> op = KxCreateOperByID(c.id);
        auto* m = dynamic_cast<KxpntORDINATEmeas*>(op.get());
        ASSERT_NE(m, nullptr) << c.id;
        EXPECT_EQ(m->axis, c.axis) << c.id;
    }
}

TEST_F(MeasureCommandTable, EachMenuCommandMakesTheClassOfItsId)
{
    const std::span<const KxmenuCMD> table = KxMeasureMenuItems();
    for (const KxmenuCMD& e : table) {
        SCOPED_TRACE(e.caption);
        std::unique_ptr<Kxoper> byMenu = KxMakeMenuOp(table, e.menuId);
        ASSERT_NE(byMenu, nullptr) << e.menuId;
        EXPECT_EQ(byMenu->opId, e.opId);
        std::unique_ptr<Kxoper> byId = KxCreateOperByID(e.opId);
        ASSERT_NE(byId, nullptr) << e.opId;
        EXPECT_EQ(typeid(*byMenu), typeid(*byId)) << e.opId;
    }
}

TEST_F(MeasureCommandTable, TheRepeatCommandKeepsTheVariant)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    ASSERT_TRUE(KxStartOperByID(61286));
    mgr.Cancel(nullptr);
    ASSERT_EQ(mgr.Current(), nullptr);
    mgr.KeyUp('R');
    auto* ordinate = dynamic_cast<KxpntORDINATEmeas*>(mgr.Current());
    ASSERT_NE(ordinate, nullptr);
    EXPECT_EQ(ordinate->axis, u'Y');
    mgr.CancelAll();
}
