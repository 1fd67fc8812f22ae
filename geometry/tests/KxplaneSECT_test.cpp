/*
 * Checks how a plane, given as four coefficients of ax + by + cz + d = 0, meets triangles and
 * boxes and how a matrix changes it. The first test cuts one triangle at different corner heights
 * and compares the ends of the segment. The second asks whether planes cut a unit box and then
 * transforms one of them, with numbers small enough to follow by hand.
 */
#include "geometry/KxplaneSECT.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxviewMATRIX.h"

#include <gtest/gtest.h>

TEST(PlaneSection, TriangleCuts)
{
    const double plane[4] = {0, 0, 1, -1}; // z = 1
    struct CASE {
        const char* name;
        double z[3];
        bool cut;
        float x0, x1; // x of the two points when cut
    } cases[] = {
        {"one corner on, two across", {1, 0, 2}, true, 0.0f, 1.5f},
        {"crossing two sides", {0, 2, 2}, true, 0.5f, 1.0f},
        {"lying in the plane", {1, 1, 1}, false, 0, 0},
        {"touching one corner", {1, 2, 2}, false, 0, 0},
        {"missing", {2, 3, 4}, false, 0, 0},
    };
    for (const CASE& c : cases) {
        // The corners have x = 0, 1, 2 and u equals x, so the place of a cut can be read off:
        // heights 0 and 2 at the last two corners meet z = 1 at x = 1.5.
        const KxsectCORNER V[3] = {
            {{0, 0, c.z[0]}, {0, 0}}, {{1, 0, c.z[1]}, {1, 0}}, {{2, 0, c.z[2]}, {2, 0}}};
        KxsectionPT out[2];
        EXPECT_EQ(KxPlaneTriSegment(plane, V, out), c.cut) << c.name;
        if (c.cut) {
            EXPECT_FLOAT_EQ(out[0].x, c.x0) << c.name;
            EXPECT_FLOAT_EQ(out[1].x, c.x1) << c.name;
            EXPECT_FLOAT_EQ(out[0].u, c.x0) << c.name; // u follows x in these corners
            EXPECT_FLOAT_EQ(out[0].z, 1.0f) << c.name;
            EXPECT_EQ(out[0].tagFlags, 0) << c.name;
        }
    }
}

TEST(PlaneSection, BoxesAndTransforms)
{
    KxgeomBOX box;
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    box.AddPt(lo);
    box.AddPt(hi);
    const double through[4] = {1, 0, 0, -0.5}, atCorner[4] = {1, 1, 1, 0}, away[4] = {1, 0, 0, 2};
    EXPECT_TRUE(KxPlaneCutsBoxP(through, box));
    EXPECT_TRUE(KxPlaneCutsBoxP(atCorner, box)); // product 0 at the corner on the plane
    EXPECT_FALSE(KxPlaneCutsBoxP(away, box));
    // A box without points counts as not cut, although the same plane cuts the filled one.
    EXPECT_FALSE(KxPlaneCutsBoxP(through, KxgeomBOX()));
    double out[4];
    KxPlaneXform(through, nullptr, out);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[3], -0.5);
    // The row times a translation by (2, 0, 0): the plane x = 0.5 pulled back to x = -1.5.
    const KxviewMATRIX m(2.0, 0.0, 0.0);
    KxPlaneXform(through, &m, out);
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    EXPECT_DOUBLE_EQ(out[3], 1.5);
}
