// Display subsets: a group shown alone, an empty group, the drawing display and showing
// everything again.
#include "interaction/KxdispSUBSET.h"

#include "display/KxdispITEMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxblankOPS.h"
#include "model/KxdbBREP.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbMODEL.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{

class SubsetTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxGetMsgStream() = KxmsgSTREAM(&text);
        kxtest::AddCubeFaces(cube);
        KxResetModelHolder(&cube.model);
        KxClearDispItems();
    }
    void TearDown() override
    {
        KxClearDispItems();
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    int Count(const std::string& part) const
    {
        const std::string s = text.str();
        int n = 0;
        for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1))
            ++n;
        return n;
    }
    std::ostringstream text;
    kxtest::PolyBody cube{kxtest::CubeCorners(1.0)};
};

} // namespace

TEST_F(SubsetTest, AGroupOfOneFaceShowsThatFaceAlone)
{
    KxdbMODEL& m = cube.model;
    auto* point = new KxdbTOPpt(5, 5, 5, &m); // the model's table holds it
    KxrPTR<KxdbGROUP> group(new KxdbGROUP(m.NameTable(), nullptr, 1));
    group->AddMember(cube.faces[2].get());
    ASSERT_TRUE(KxShowSubset(m, kContextGroup, KxSubsetMembers(*group), {}));
    EXPECT_EQ(KxGetDispItems().context, kContextGroup);
    EXPECT_FALSE(cube.body->BlankedP(nullptr));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cube.faces[size_t(i)]->BlankedP(nullptr), i != 2) << i;
    EXPECT_TRUE(point->BlankedP(nullptr));
    // "ドローイング以外を全て表示" shows everything again.
    KxUnblankAll(m);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(cube.faces[size_t(i)]->BlankedP(nullptr)) << i;
    EXPECT_FALSE(point->BlankedP(nullptr));
}

TEST_F(SubsetTest, AnEmptyGroupIsNotShown)
{
    KxrPTR<KxdbGROUP> group(new KxdbGROUP(cube.model.NameTable(), u"G1", 1));
    const bool shown = KxShowSubset(cube.model, kContextGroup, KxSubsetMembers(*group),
                                    [&](KxmsgSTREAM& ms) { ms.PutEntity(group.get()); });
    EXPECT_FALSE(shown);
    EXPECT_EQ(KxGetDispItems().context, kContextModel);
    EXPECT_FALSE(cube.body->BlankedP(nullptr));
    EXPECT_EQ(Count("G1 [Group]は空です"), 1) << text.str();
}

TEST_F(SubsetTest, TheDrawingDisplaySaysSoOnlyWhenItStarts)
{
    KxrPTR<KxdbDRAWING> sheet(new KxdbDRAWING(cube.model.NameTable(), u"Sheet"));
    const std::string message = "「ドローイングを表示」モードへ切り替え。回転は使用できません。";
    EXPECT_TRUE(KxShowDrawingSheet(sheet.get(), false));
    EXPECT_FALSE(KxShowDrawingSheet(sheet.get(), true));
    EXPECT_FALSE(KxShowDrawingSheet(sheet.get(), false));
    EXPECT_EQ(Count(message), 1);
    EXPECT_TRUE(KxGetDispItems().ShowsDrawingP(sheet.get()));
    KxResetDrawItems();
    EXPECT_TRUE(KxShowDrawingSheet(sheet.get(), false)) << "a new switch from the model";
    EXPECT_EQ(Count(message), 2);
}
