// The command that makes a picked coordinate system current, and the line that says which one is.
#include "interaction/KxlcsOPS.h"

#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{

class SetActiveLcs : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetModelHolder(&model);
        KxGetMsgStream() = KxmsgSTREAM(&text);
        const KxframeREC frame = {{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        lcs = new KxdbLCS(frame, model.NameTable(), u"Work"); // the model's list holds it
        model.AddLcs(lcs);
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxSetActiveLcs(nullptr);
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    KxdbMODEL model;
    KxdbLCS* lcs = nullptr;
    std::ostringstream text;
};

TEST_F(SetActiveLcs, StartsWithOnePickOfACoordinateSystem)
{
    KxStartSetActiveLcsCommand();
    Kxoper* op = KxoperMANAGER::theManager().Current();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->opId, 62992);
    ASSERT_EQ(op->MethodCount(), 1);
    auto* pick = dynamic_cast<KxpickMETHOD*>(op->methods[0].get());
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->required, 1);
    EXPECT_EQ(pick->selTypes, (std::vector<int32_t>{KxdbTypeLcs, 0}));
    EXPECT_EQ(pick->prompt, u"アクティブLCSとして設定");
    EXPECT_NE(text.str().find("アクティブ・ローカル座標系を設定"), std::string::npos) << text.str();
}

TEST_F(SetActiveLcs, ThePickedSystemBecomesCurrentAndTheGlobalOneComesBack)
{
    KxsetACTIVElcs op;
    EXPECT_TRUE(op.AddArgItem(new KxentARGitem(lcs)));
    EXPECT_FALSE(op.Execute());
    EXPECT_EQ(KxActiveLcs(), lcs);
    EXPECT_NE(text.str().find("[情報]:現在の座標系は "), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Work"), std::string::npos) << text.str();
    KxSetCurrentLcs(nullptr);
    EXPECT_EQ(KxActiveLcs(), nullptr);
    EXPECT_NE(text.str().find("[情報]:現在の座標系はグローバル座標系です"), std::string::npos) << text.str();
}

} // namespace
