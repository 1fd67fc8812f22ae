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

#include <cmath>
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
    const int32_t before = KxGetDispItems().cosmetics->Count();
    EXPECT_FALSE(KxShowModelBox(true, box));
    EXPECT_NE(text.str().find("境界ボックスは空です"), std::string::npos);
    EXPECT_EQ(KxGetDispItems().cosmetics->Count(), before) << "an empty box draws nothing";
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

// In a system turned 45 degrees about z the box follows that system's axes: the cube's diagonal
// spans x, the corners are shown with the system's name and the volume is the turned box's.
TEST_F(BoxInspection, InATurnedSystemTheBoxFollowsItsAxes)
{
    kxtest::PolyBody cube(kxtest::CubeCorners(2));
    kxtest::AddCubeFaces(cube);
    KxResetModelHolder(&cube.model);
    const double h = std::sqrt(0.5);
    KxframeREC f{{0, 0, 0}, {h, h, 0}, {-h, h, 0}, {0, 0, 1}};
    KxrPTR<KxdbLCS> lcs(new KxdbLCS(f, cube.model.NameTable(), u"Tilted"));
    KxSetActiveLcs(lcs.get());
    KxgeomBOX box(3);
    ASSERT_TRUE(KxShowModelBox(false, box));
    const double r = std::sqrt(2.0);
    const double lo[3] = {0, -r, 0}, hi[3] = {2 * r, r, 2};
    ExpectBox(box, lo, hi);
    const std::string out = text.str();
    EXPECT_NE(out.find("Tilted"), std::string::npos) << out;
    EXPECT_NE(out.find("ボックスの体積は16.000000"), std::string::npos) << out;
    KxSetActiveLcs(nullptr);
    KxResetModelHolder(nullptr);
}
