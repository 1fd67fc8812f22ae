// The bounding-box inspection: the exact box of the displayed model or of picks, in the active
// coordinate system, its outline and its report.
#include "interaction/KxinspectBBOX.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{

class BoxInspection : public ::testing::Test
{
  protected:
    void SetUp() override { KxGetMsgStream() = KxmsgSTREAM(&text); }
    void TearDown() override
    {
        KxSetActiveLcs(nullptr);
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    std::ostringstream text;
};

void ExpectBox(const KxgeomBOX& b, const double* lo, const double* hi)
{
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(b.min[k], lo[k], 1e-9) << k;
        EXPECT_NEAR(b.max[k], hi[k], 1e-9) << k;
    }
}

} // namespace

TEST_F(BoxInspection, AnEmptyModelHasNoBox)
{
    KxdbMODEL model;
    KxResetModelHolder(&model);
    KxgeomBOX box(3);
    EXPECT_FALSE(KxShowModelBox(false, box));
    EXPECT_NE(text.str().find("境界ボックスは空です"), std::string::npos);
}

// The sphere's control points reach beyond it; the exact box is the sphere's own, moved with the
// active coordinate system, and the object box of the picked body is the same.
TEST_F(BoxInspection, TheExactBoxOfASphereInTheActiveSystem)
{
    struct CASE {
        const char* name;
        double origin[3];
    };
    for (const CASE& c : {CASE{"model coordinates", {0, 0, 0}}, CASE{"moved system", {1, -2, 0.5}}}) {
        SCOPED_TRACE(c.name);
        kxtest::SphereBody sphere(2.0);
        KxResetModelHolder(&sphere.model);
        KxframeREC f{{c.origin[0], c.origin[1], c.origin[2]}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        KxrPTR<KxdbLCS> lcs(new KxdbLCS(f, sphere.model.NameTable()));
        KxSetActiveLcs(lcs.get());
        const double lo[3] = {-2 - c.origin[0], -2 - c.origin[1], -2 - c.origin[2]};
        const double hi[3] = {2 - c.origin[0], 2 - c.origin[1], 2 - c.origin[2]};
        const int32_t before = KxGetDispItems().cosmetics->Count();
        KxgeomBOX box(3);
        ASSERT_TRUE(KxShowModelBox(true, box));
        ExpectBox(box, lo, hi);
        EXPECT_EQ(KxGetDispItems().cosmetics->Count(), before + 1);
        const std::string out = text.str();
        EXPECT_NE(out.find("境界ボックスの正確なコーナーは"), std::string::npos);
        EXPECT_NE(out.find("ボックスの体積は"), std::string::npos);

        KxinspectOBJECTbbox op;
        op.argTable.resize(1);
        op.argTable[0].emplace_back(new KxentARGitem(sphere.body));
        KxgeomBOX picked(3);
        ASSERT_TRUE(op.KxShowObjectBox(false, picked));
        ExpectBox(picked, lo, hi);
        KxSetActiveLcs(nullptr);
        KxResetModelHolder(nullptr);
        KxGetDispItems().cosmetics->ReleaseAll();
    }
}
