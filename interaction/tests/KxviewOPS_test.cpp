// The re-centring commands without a window: the picked point becomes the centre of the view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "interaction/Kxoper.h"
#include "interaction/KxviewOPS.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "platform/KxwideTEXT.h"

namespace
{

class LinePANE : public KxmsgPANE
{
  public:
    void AppendText(std::u16string_view line) override { lines.push_back(KxU16ToUtf8(line)); }
    std::vector<std::string> lines;
};

TEST(ViewOps, ThePickedPointBecomesTheCentreOfRotationAndTheMarksGo)
{
    KxoperMANAGER::Reset();
    KxResetViewState();
    KxClearDispItems();
    KxResetMsgStream();
    LinePANE pane;
    KxGetMsgStream().SetLineMode(true);
    KxGetMsgStream().SetPane(&pane);
    KxGetViewState().modelView = KxviewMATRIX(0.5, 0); // turned about x
    KxdbMODEL model;
    auto* point = new KxdbTOPpt(1, 2, 3, &model); // owned by the model
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    KxStartChangeCoaCommand();
    ASSERT_NE(mgr.Current(), nullptr);
    // The vertex marks are shown while the point is asked for.
    EXPECT_NE(KxGetDispItems().FindItem(kDrawVertexPick), nullptr);
    KxpickHIT hit;
    hit.entity = point;
    hit.top = point;
    hit.path.reset(new KxdrawPATH);
    hit.depth = hit.depthMax = 5;
    std::vector<KxpickHIT> hits;
    hits.push_back(std::move(hit));
    ASSERT_TRUE(mgr.PickHits(std::move(hits), false));
    EXPECT_EQ(mgr.Current(), nullptr);
    double eye[3] = {1, 2, 3};
    KxGetViewState().modelView.XformPt(eye);
    for (double c : eye)
        EXPECT_NEAR(c, 0, 1e-12);
    bool said = false;
    for (const std::string& l : pane.lines)
        said = said || l.rfind("現在の回転中心は(1", 0) == 0;
    EXPECT_TRUE(said);
    EXPECT_EQ(KxGetDispItems().FindItem(kDrawVertexPick), nullptr);
    EXPECT_EQ(KxGetDispItems().FindPickItem(kDrawVertexPick), nullptr);
    KxGetMsgStream().SetPane(nullptr);
    KxResetMsgStream();
    KxResetViewState();
    KxoperMANAGER::Reset();
}

} // namespace
