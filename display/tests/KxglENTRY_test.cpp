#include "display/KxglENTRY.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "display/KxoffscreenCTX.h"
#include "display/KxviewPARAMS.h"

// Calls made with no context current do nothing and answer zero; an off-screen context sends them
// to the renderer, which has every function the program calls, and releasing it stops them again.
TEST(KxglENTRY, CallsFollowTheCurrentContext)
{
    KxoffscreenCTX::ReleaseCurrent();
    EXPECT_EQ(KxglCurrentEntries(), nullptr);
    EXPECT_EQ(glGenLists(1), 0u);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
    glEnable(GL_DEPTH_TEST); // nowhere to go: must not crash

    KxoffscreenCTX ctx(8, 8);
    ASSERT_TRUE(ctx.ValidP());
    ASSERT_TRUE(ctx.MakeCurrent());
    const KxglTABLE* table = KxglCurrentEntries();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(KxglFoundCount(*table), KxglEntryCount());
    glEnable(GL_DEPTH_TEST);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    const GLuint list = glGenLists(1);
    EXPECT_NE(list, 0u);
    glDeleteLists(list, 1);

    // A second context shares the table.
    KxoffscreenCTX other(4, 4);
    ASSERT_TRUE(other.MakeCurrent());
    EXPECT_EQ(KxglCurrentEntries(), table);

    KxoffscreenCTX::ReleaseCurrent();
    EXPECT_EQ(KxglCurrentEntries(), nullptr);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
}

namespace
{

// p' = M p for a column-major 4 x 4 matrix.
void Transform(const double m[16], const double p[4], double out[4])
{
    for (int r = 0; r < 4; ++r)
        out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
}

} // namespace

// Window points of model points, through a rotated, shifted model-view and an orthographic and a
// perspective projection, come back to the model points.
TEST(KxglENTRY, UnProjectInvertsTheView)
{
    const double c = std::cos(0.4), s = std::sin(0.4);
    const double modelView[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 3, -2, -10, 1};
    const double ortho[16] = {0.1, 0, 0, 0, 0, 0.2, 0, 0, 0, 0, -0.05, 0, -0.1, 0.3, -1.5, 1};
    const double perspective[16] = {1.5, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.2, -1, 0, 0, -2.2, 0};
    const int viewport[4] = {10, 20, 640, 480};
    const double points[][3] = {{0, 0, 0}, {1.5, -2, 3}, {-4, 0.25, -1}};
    for (const double* proj : {ortho, perspective}) {
        for (const auto& p : points) {
            const double model[4] = {p[0], p[1], p[2], 1};
            double eye[4], clip[4];
            Transform(modelView, model, eye);
            Transform(proj, eye, clip);
            const double wx = viewport[0] + (clip[0] / clip[3] + 1) / 2 * viewport[2];
            const double wy = viewport[1] + (clip[1] / clip[3] + 1) / 2 * viewport[3];
            const double wz = (clip[2] / clip[3] + 1) / 2;
            double back[3];
            ASSERT_TRUE(KxUnProject(wx, wy, wz, modelView, proj, viewport, back));
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(back[k], p[k], 1e-9);
        }
    }
    const double singular[16] = {};
    double back[3];
    EXPECT_FALSE(KxUnProject(1, 1, 0.5, modelView, singular, viewport, back));
    const int empty[4] = {0, 0, 0, 0};
    EXPECT_FALSE(KxUnProject(1, 1, 0.5, modelView, ortho, empty, back));
}

// The pick matrix maps the pick rectangle onto the whole clip square: its centre to the middle and
// its corners to the corners.
TEST(KxglENTRY, PickMatrixNarrowsToTheRectangle)
{
    const int viewport[4] = {0, 0, 200, 100};
    double m[16];
    KxPickMatrix(50, 30, 10, 4, viewport, m);
    const double centre[4] = {50.0 / 100 - 1, 30.0 / 50 - 1, 0.5, 1};
    double out[4];
    Transform(m, centre, out);
    EXPECT_NEAR(out[0], 0, 1e-12);
    EXPECT_NEAR(out[1], 0, 1e-12);
    EXPECT_NEAR(out[2], 0.5, 1e-12);
    const double corner[4] = {55.0 / 100 - 1, 32.0 / 50 - 1, 0, 1};
    Transform(m, corner, out);
    EXPECT_NEAR(out[0], 1, 1e-12);
    EXPECT_NEAR(out[1], 1, 1e-12);
    KxPickMatrix(50, 30, 0, 4, viewport, m);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(m[k], k % 5 == 0 ? 1.0 : 0.0);
}
