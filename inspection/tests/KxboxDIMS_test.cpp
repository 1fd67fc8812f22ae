// Extent dimensions: the three dimensions at the box corner nearest the viewer and the twelve
// edge lines, all in one new dimension group.
#include "inspection/KxboxDIMS.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/KxdispITEMS.h"
#include "display/KxfontTABLE.h"
#include "display/KxmouseVIEW.h"
#include "foundation/Kxattri.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "inspection/KxdimCMDS.h"
#include "interaction/KxoperREGISTRY.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdimGENinfo.h"
#include "model/KxdimGROUP.h"
#include "inspection/tests/KxdimTEST.h"

namespace
{

class BoxDims : public KxdimTEST
{
  protected:
    void SetUp() override
    {
        KxdimTEST::SetUp();
        // Looking along -(1, 2, 3): the eye's z axis is (1, 2, 3), its y axis (-3, -6, 5), its x
        // axis y x z.
        const double s14 = std::sqrt(14.0), s70 = std::sqrt(70.0);
        double rows[3][3] = {{0, 0, 0}, {-3 / s70, -6 / s70, 5 / s70}, {1 / s14, 2 / s14, 3 / s14}};
        KxCrossProduct(rows[0], rows[1], rows[2]);
        KxviewMATRIX& m = KxGetViewState().modelView;
        m = KxviewMATRIX();
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                m.m[4 * k + i] = rows[i][k];
        KxGetViewState().width = 400;
        KxGetViewState().height = 400;
    }
    static KxgeomBOX UnitBox()
    {
        KxgeomBOX b(3);
        const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
        b.AddPt(lo);
        b.AddPt(hi);
        return b;
    }
};

} // namespace

TEST_F(BoxDims, AUnitCubeSeenFromItsCornerOfMaxima)
{
    KxdimGROUP* group = KxCreateBoxDims(UnitBox());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(model.GetDimGroups().size(), 1u);
    std::vector<KxdbDIMENSION*> dims;
    int lines = 0;
    for (KxdbENTITY* e : group->Members()) {
        ASSERT_NE(e, nullptr);
        if (auto* d = dynamic_cast<KxdbDIMENSION*>(e)) {
            dims.push_back(d);
        } else if (auto* c = dynamic_cast<KxdbTOPbsplCRV*>(e)) {
            ++lines;
            EXPECT_TRUE(c->DrawingEntP());
            EXPECT_EQ(c->DimGroup(), group);
            // Each line is an edge of the cube: its ends differ in one coordinate only.
            const KxgeomBSPLcrv& g = *c->Crv();
            double a[6], b[6];
            KxCrvTangentDir(g, g.RangeStart(), a, false);
            KxCrvTangentDir(g, g.RangeEnd(), b, false);
            int differ = 0;
            for (int k = 0; k < 3; ++k)
                differ += std::fabs(a[k] - b[k]) > 0.5;
            EXPECT_EQ(differ, 1);
        }
    }
    EXPECT_EQ(group->Members().Count(), 15);
    EXPECT_EQ(lines, 12);
    ASSERT_EQ(dims.size(), 3u);
    const double offset = 0.09 * KxGetViewParams().viewSize;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        KxdbDIMENSION& d = *dims[size_t(k)];
        EXPECT_EQ(d.Subtype(), KxdbDIMENSION::Linear);
        int32_t kind = -1;
        EXPECT_NEAR(KxAttriFindKind(d.Attributes(), "lndim", kind).d, 1.0, 1e-12);
        const KxdimGENinfo* gen = d.GenInfo();
        ASSERT_NE(gen, nullptr);
        ASSERT_EQ(gen->KindCode(), KxdimGENinfo::TwoPoint);
        // From the far end of the edge to the corner (1, 1, 1).
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(gen->vectors[size_t(i)], i == k ? 0 : 1, 1e-12);
            EXPECT_NEAR(gen->vectors[size_t(3 + i)], 1, 1e-12);
        }
        // Placed over the middle of the edge, moved out of the box along the other axis that
        // turns less toward the viewer: y for x, x for y and z.
        const int out = k == 0 ? 1 : 0;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(gen->placement[0][i], i == k ? 0.5 : i == out ? 1 + offset : 1, 1e-9) << i;
    }
}

TEST_F(BoxDims, TheModelCommandMeasuresTheModel)
{
    {
        KxmodelBOXdim op;
        EXPECT_FALSE(op.Execute());
        EXPECT_TRUE(model.GetDimGroups().empty());
        EXPECT_NE(Out().find("境界ボックスは空です"), std::string::npos) << Out();
    }
    const double a[3] = {0, 0, 0}, b[3] = {1, 2, 3};
    Curve(KxBsplLineSeg(a, b, 1, 3));
    std::unique_ptr<Kxoper> op = KxCreateOperByID(62929);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->MethodCount(), 0);
    EXPECT_FALSE(op->Execute());
    ASSERT_EQ(model.GetDimGroups().size(), 1u);
    EXPECT_EQ(model.GetDimGroups()[0]->Members().Count(), 15);
    std::vector<double> values;
    for (KxdbENTITY* e : model.GetDimGroups()[0]->Members())
        if (auto* d = dynamic_cast<KxdbDIMENSION*>(e)) {
            int32_t kind = -1;
            values.push_back(KxAttriFindKind(d->Attributes(), "lndim", kind).d);
        }
    ASSERT_EQ(values.size(), 3u);
    EXPECT_NEAR(values[0], 1, 1e-9);
    EXPECT_NEAR(values[1], 2, 1e-9);
    EXPECT_NEAR(values[2], 3, 1e-9);
}

// With a coordinate system active the box is taken in it and its edges run along its axes.
TEST_F(BoxDims, TheBoxFollowsTheActiveCoordinateSystem)
{
    const KxframeREC frame = {{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    auto* lcs = new KxdbLCS(frame, model.NameTable(), u"Work");
    model.AddLcs(lcs);
    KxSetActiveLcs(lcs);
    KxdimGROUP* group = KxCreateBoxDims(UnitBox());
    ASSERT_NE(group, nullptr);
    for (KxdbENTITY* e : group->Members())
        if (auto* c = dynamic_cast<KxdbTOPbsplCRV*>(e)) {
            const KxgeomBSPLcrv& g = *c->Crv();
            double p[6];
            for (double t : {g.RangeStart(), g.RangeEnd()}) {
                KxCrvTangentDir(g, t, p, false);
                // Local (x, y, z) in [0, 1] is model (1 - y, 2 + x, 3 + z).
                EXPECT_TRUE(p[0] > -1e-9 && p[0] < 1 + 1e-9) << p[0];
                EXPECT_TRUE(p[1] > 2 - 1e-9 && p[1] < 3 + 1e-9) << p[1];
                EXPECT_TRUE(p[2] > 3 - 1e-9 && p[2] < 4 + 1e-9) << p[2];
            }
        }
}

// A box flat in z: its four edges along z have no length and make no lines; the low and high
// squares are made as they are.
TEST_F(BoxDims, AFlatBoxMakesNoLinesOfNoLength)
{
    KxgeomBOX flat(3);
    const double lo[3] = {0, 0, 2}, hi[3] = {3, 1, 2};
    flat.AddPt(lo);
    flat.AddPt(hi);
    KxdimGROUP* group = KxCreateBoxDims(flat);
    ASSERT_NE(group, nullptr);
    int lines = 0;
    for (KxdbENTITY* e : group->Members())
        lines += dynamic_cast<KxdbTOPbsplCRV*>(e) != nullptr;
    EXPECT_EQ(lines, 8);
    EXPECT_EQ(group->Members().Count(), 11);
}
