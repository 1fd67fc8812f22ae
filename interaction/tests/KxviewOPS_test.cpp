// The re-centring commands without a window: the picked point becomes the centre of the view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "interaction/Kxoper.h"
#include "interaction/KxviewOPS.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdrawPATH.h"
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

// The axis view on a cylinder (radius 1 about z from 0 to 4), seen from a view turned about x:
// afterwards the view looks down the axis from its end nearest the viewer, which is the centre;
// placed by an occurrence the axis moves with it; a plane has no axis and leaves the view.
TEST(ViewOps, TheAxisViewLooksDownTheAxisFromItsNearEnd)
{
    struct Case {
        const char* name;
        bool plane;
        double shift;  // x placement of the occurrence; 0: the surface itself
        double end[3]; // the new centre
    };
    const Case cases[] = {
        {"cylinder", false, 0, {0, 0, 4}},
        {"placed cylinder", false, 10, {10, 0, 4}},
        {"plane", true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxoperMANAGER::Reset();
        KxResetViewState();
        KxClearDispItems();
        KxResetMsgStream();
        LinePANE pane;
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        KxGetViewParams().viewSize = 100.0f;
        const KxviewMATRIX turned(0.5, 0);
        KxGetViewState().modelView = turned;
        KxdbMODEL model;
        KxrPTR<KxgeomBSPLsrf> geometry(
            c.plane ? kxtest::MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1},
                                      {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1}, false)
                    : kxtest::FullCylinder(1.0));
        auto* srf = new KxdbTOPbsplSRF(geometry.get(), &model); // owned by the model
        KxrPTR<KxdbINSTgroup> group;
        KxrPTR<KxdbINSTANCE> inst;
        KxpickHIT hit;
        hit.entity = srf;
        hit.top = srf;
        hit.path.reset(new KxdrawPATH);
        if (c.shift != 0) {
            group.reset(new KxdbINSTgroup(model.NameTable(), nullptr));
            group->AddEnt(srf);
            inst.reset(new KxdbINSTANCE(group.get(), &model, nullptr));
            inst->SetXform(std::make_unique<KxviewMATRIX>(c.shift, 0.0, 0.0));
            hit.path->Push(inst.get());
        }
        hit.depth = hit.depthMax = 5;
        KxoperMANAGER& mgr = KxoperMANAGER::theManager();
        KxStartAxisViewCommand();
        ASSERT_NE(mgr.Current(), nullptr);
        std::vector<KxpickHIT> hits;
        hits.push_back(std::move(hit));
        ASSERT_TRUE(mgr.PickHits(std::move(hits), false));
        EXPECT_EQ(mgr.Current(), nullptr);
        const KxviewMATRIX& now = KxGetViewState().modelView;
        bool noAxis = false;
        for (const std::string& l : pane.lines)
            noAxis = noAxis || l.find("サーフェス/フェースに軸がありません。") != std::string::npos;
        EXPECT_EQ(noAxis, c.plane);
        if (c.plane) {
            EXPECT_EQ(std::vector<double>(now.m, now.m + 16), std::vector<double>(turned.m, turned.m + 16));
        } else {
            double eye[3] = {c.end[0], c.end[1], c.end[2]};
            now.XformPt(eye);
            EXPECT_NEAR(eye[0], 0, 1e-9);
            EXPECT_NEAR(eye[1], 0, 1e-9);
            // The axis points at the viewer.
            double d[3] = {0, 0, 1};
            now.XformUnitVec(d, 3);
            EXPECT_NEAR(d[2], 1, 1e-9);
        }
        KxGetMsgStream().SetPane(nullptr);
        KxResetMsgStream();
    }
    KxResetViewState();
    KxoperMANAGER::Reset();
}

} // namespace
