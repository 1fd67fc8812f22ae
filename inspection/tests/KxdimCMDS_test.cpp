// The Dimension menu's point, distance and ordinate commands on picks made by hand.
#include "inspection/KxdimCMDS.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <typeinfo>
#include <string>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxfontTABLE.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/Kxattri.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxargMETHOD.h"
#include "interaction/KxoperREGISTRY.h"
#include "model/KxdbBREP.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"
#include "platform/KxwideTEXT.h"
#include "interaction/tests/KxoperFIXTURE.h"

namespace
{

class DimCommand : public KxoperTEST
{
  protected:
    void SetUp() override
    {
        KxoperTEST::SetUp();
        KxInstallInspectionOpers();
        savedScale = KxGetDispItems().textScale;
        KxGetDispItems().textScale = 1.0 / 18.0;
    }
    void TearDown() override
    {
        KxGetDispItems().textScale = savedScale;
        KxoperTEST::TearDown();
        KxGetFontTable().Clear(); // the fonts the text widths loaded
    }
    KxentARGitem* Vertex(double x, double y, double z)
    {
        const double p[3] = {x, y, z};
        KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(p, model.NameTable()));
        vertices.push_back(v);
        return new KxentARGitem(v.get());
    }
    // A click at (x, y) of a view down -z with y up.
    static void Click(Kxoper& op, int arg, double x, double y)
    {
        Put(op, arg, new KxdblaryARGitem({x, y, 50, 0, 0, -1, 0, 1, 0, 0, 0}));
    }
    // The dimensions of the model, in table order.
    std::vector<KxdbDIMENSION*> Dims() const
    {
        std::vector<KxdbDIMENSION*> out;
        for (KxdbTOPent* e : model.Table())
            if (auto* d = dynamic_cast<KxdbDIMENSION*>(e))
                out.push_back(d);
        return out;
    }
    static std::string TextOf(const KxdbDIMENSION& d, int i = 0)
    {
        return KxU16ToUtf8(std::u16string(d.texts[i].text.Data()));
    }
    static bool ValueOf(KxdbDIMENSION& d, double& v)
    {
        int32_t kind = -1;
        const KxattriVALUE a = KxAttriFindKind(d.Attributes(), "lndim", kind);
        v = a.d;
        return !a.AbsentP();
    }

    std::vector<KxrPTR<KxdbVERTEX>> vertices;
    double savedScale = 1.0;
};

} // namespace

TEST_F(DimCommand, PointLocationAndDistance)
{
    {
        KxptLOCdim op;
        Put(op, 0, Vertex(1, 2, 3));
        Click(op, 1, 4, 6);
        EXPECT_FALSE(op.Execute());
    }
    {
        KxptDISTdim op;
        Put(op, 0, Vertex(0, 0, 0));
        Put(op, 0, Vertex(3, 4, 0));
        Click(op, 1, 1, 5);
        EXPECT_FALSE(op.Execute());
    }
    const std::vector<KxdbDIMENSION*> dims = Dims();
    ASSERT_EQ(dims.size(), 2u);
    double v = 0;
    EXPECT_EQ(dims[0]->Subtype(), KxdbDIMENSION::Point);
    EXPECT_EQ(TextOf(*dims[0]), "(1.00, 2.00, 3.00)");
    EXPECT_FALSE(ValueOf(*dims[0], v));
    ASSERT_NE(dims[0]->GenInfo(), nullptr);
    EXPECT_EQ(dims[0]->GenInfo()->KindCode(), KxdimGENinfo::PointLoc);

    EXPECT_EQ(dims[1]->Subtype(), KxdbDIMENSION::Linear);
    EXPECT_EQ(TextOf(*dims[1]), "5.00");
    ASSERT_TRUE(ValueOf(*dims[1], v));
    EXPECT_DOUBLE_EQ(v, 5.0);
    ASSERT_NE(dims[1]->GenInfo(), nullptr);
    EXPECT_EQ(dims[1]->GenInfo()->KindCode(), KxdimGENinfo::TwoPoint);
    EXPECT_EQ(dims[1]->GenInfo()->placement[0][1], 5);
    EXPECT_NE(text.str().find("への距離は"), std::string::npos) << text.str();
    EXPECT_TRUE(KxGetDispState().flags & kDispRedraw);
}

TEST_F(DimCommand, OrdinatesOfSeveralPointsAreLabelledInOrder)
{
    KxpntORDINATEdim op(u'X');
    Put(op, 0, Vertex(5, 0, 0));
    Put(op, 0, Vertex(1, 2, 0));
    Put(op, 0, Vertex(3, 1, 0));
    Click(op, 1, 3, 8);
    const int32_t before = KxGetDispItems().cosmetics->Count();
    op.Execute();
    const std::vector<KxdbDIMENSION*> dims = Dims();
    ASSERT_EQ(dims.size(), 1u);
    ASSERT_EQ(dims[0]->texts.Count(), 3);
    EXPECT_EQ(TextOf(*dims[0], 0), "1.00");
    EXPECT_EQ(TextOf(*dims[0], 1), "3.00");
    EXPECT_EQ(TextOf(*dims[0], 2), "5.00");
    auto* gen = dynamic_cast<KxordGENinfo*>(dims[0]->GenInfo());
    ASSERT_NE(gen, nullptr);
    EXPECT_EQ(gen->axis, 'X');
    EXPECT_EQ(gen->points.Count(), 12);
    EXPECT_EQ(gen->values.Count(), 3);
    EXPECT_EQ(KxGetDispItems().cosmetics->Count(), before + 3);

    // The middle point on the clicked ray: no dimension.
    KxpntORDINATEdim again(u'X');
    Put(again, 0, Vertex(5, 0, 0));
    Put(again, 0, Vertex(3, 1, 0));
    Put(again, 0, Vertex(1, 2, 0));
    Click(again, 1, 3, 1);
    again.Execute();
    EXPECT_EQ(Dims().size(), 1u);
}

// With a local system turned a quarter about Z, the X ordinate of two points is the difference of
// their local X coordinates and the dimension runs along the local X axis.
TEST_F(DimCommand, TwoPointOrdinateInTheActiveSystem)
{
    const KxframeREC turned{{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    KxrPTR<KxdbLCS> lcs(new KxdbLCS(turned, model.NameTable()));
    KxSetActiveLcs(lcs.get());
    Kx2pntORDINATEdim op(u'X');
    Put(op, 0, Vertex(0, 0, 0));
    Put(op, 0, Vertex(3, 4, 0));
    Click(op, 1, 6, 2);
    op.Execute();
    const std::vector<KxdbDIMENSION*> dims = Dims();
    ASSERT_EQ(dims.size(), 1u);
    EXPECT_EQ(TextOf(*dims[0]), "4.00");
    ASSERT_NE(dims[0]->GenInfo(), nullptr);
    EXPECT_EQ(dims[0]->GenInfo()->KindCode(), KxdimGENinfo::SrfParallel);
    EXPECT_EQ(dims[0]->Lcs(), lcs.get());
    // The text reads along the model's y axis (the local x), up the screen turned to the left.
    const KxtextBLOCK& t = dims[0]->texts[0];
    EXPECT_NEAR(std::fabs(t.frame.xAxis[1]), 1.0, 1e-9);
}

TEST_F(DimCommand, TheMenuStartsEveryCommand)
{
    for (const KxmeasureMENUitem& m : KxDimensionMenuItems()) {
        SCOPED_TRACE(m.caption);
        const int32_t id = KxDimensionCommandOfMenu(m.menuId);
        std::unique_ptr<Kxoper> op = KxCreateOperByID(id);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->opId, id);
        std::unique_ptr<Kxoper> byMenu = KxMakeMenuOp(KxDimensionMenuItems(), m.menuId);
        ASSERT_NE(byMenu, nullptr);
        EXPECT_EQ(typeid(*byMenu), typeid(*op));
        EXPECT_FALSE(op->isTransient);
        EXPECT_EQ(op->MethodCount(), 2);
    }
    EXPECT_TRUE(KxStartDimensionCommand(32956));
    ASSERT_NE(KxoperMANAGER::theManager().Current(), nullptr);
    EXPECT_EQ(KxoperMANAGER::theManager().Current()->opId, 61313);
    EXPECT_FALSE(KxStartDimensionCommand(1));
}

// A click at the screen prompt gives the ray through the pixel, the screen's up direction and the
// click: the point dimension stands where the view's centre was clicked.
TEST_F(DimCommand, AClickAtTheScreenPromptPlacesTheDimension)
{
    KxviewSTATE& view = KxGetViewState();
    view.width = 1000;
    view.height = 500;
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Start(std::make_unique<KxptLOCdim>());
    ASSERT_NE(mgr.Current(), nullptr);
    mgr.Current()->AddArgItem(Vertex(2, 1, 0));
    mgr.PromptNext();
    ASSERT_NE(dynamic_cast<KxpickSCRNmethod*>(mgr.Current()->CurrentMethod()), nullptr);
    mgr.AddScreenPoint(500, 250);
    const std::vector<KxdbDIMENSION*> dims = Dims();
    ASSERT_EQ(dims.size(), 1u);
    auto* gen = dims[0]->GenInfo();
    ASSERT_NE(gen, nullptr);
    // The view looks down -z at the origin with y up.
    EXPECT_NEAR(gen->placement[0][0], 0.0, 1e-9);
    EXPECT_NEAR(gen->placement[0][1], 0.0, 1e-9);
    EXPECT_NEAR(gen->placement[1][2], -1.0, 1e-9);
    EXPECT_NEAR(gen->placement[2][1], 1.0, 1e-9);
}

// Cancelled before the screen click, the distance command takes its vertex marks away.
TEST_F(DimCommand, ACancelledCommandTakesItsMarksAway)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Start(std::make_unique<KxptDISTdim>());
    ASSERT_NE(KxGetDispItems().FindItem(kDrawVertexPick), nullptr);
    mgr.Current()->AddArgItem(Vertex(0, 0, 0));
    mgr.CancelAll();
    EXPECT_EQ(mgr.Current(), nullptr);
    EXPECT_EQ(KxGetDispItems().FindItem(kDrawVertexPick), nullptr);
    EXPECT_EQ(KxGetDispItems().FindPickItem(kDrawVertexPick), nullptr);
    EXPECT_TRUE(Dims().empty());
}
