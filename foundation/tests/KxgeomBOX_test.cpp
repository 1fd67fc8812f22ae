/*
 * Checks an axis-aligned box in two or three dimensions: growing by points, measures, corners,
 * transforms, line ranges and overlap tests. An empty box has min at DBL_MAX and max at -DBL_MAX,
 * and ranges that hold nothing use the same inverted pair. Most tests build their box with
 * MakeBox() and compare exactly, allowing a small error where rotation or division may round. A 2D
 * box keeps z at 0 and leaves it out of point and overlap tests.
 */
#include "foundation/KxgeomBOX.h"

#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{

constexpr double kPi = 3.141592653589793;

// Grows an empty box by two opposite corners. With dim 2 the z values have no effect.
KxgeomBOX MakeBox(int dim, double x0, double y0, double z0, double x1, double y1, double z1)
{
    KxgeomBOX b(dim);
    const double lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
    b.AddPt(lo);
    b.AddPt(hi);
    return b;
}

} // namespace

TEST(KxgeomBOX, EmptyBoxAndAddPt)
{
    KxgeomBOX b3(3);
    EXPECT_TRUE(b3.EmptyP());
    // With the limits inverted like this, the first point replaces both of them and needs no
    // special case.
    EXPECT_EQ(b3.min[0], DBL_MAX);
    EXPECT_EQ(b3.max[2], -DBL_MAX);
    const double p[3] = {1, 2, 3};
    b3.AddPt(p);
    EXPECT_FALSE(b3.EmptyP());
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(b3.min[k], p[k]);
        EXPECT_EQ(b3.max[k], p[k]);
    }

    KxgeomBOX b2(2);
    b2.AddPt(p);
    // The point has z = 3, but a 2D box does not take it in.
    EXPECT_EQ(b2.min[2], 0.0);
    EXPECT_EQ(b2.max[2], 0.0);
    EXPECT_EQ(b2.max[1], 2.0);

    const KxgeomBOX empty(3);
    EXPECT_EQ(empty.MaxSide(), 0.0);
    EXPECT_EQ(empty.Volume(), 0.0);
    EXPECT_EQ(empty.MaxAbsCoord(), 0.0);
    // Preset to 9 so that the zeros below prove Centre() writes its result even for an empty box.
    double c[3] = {9, 9, 9};
    empty.Centre(c);
    EXPECT_EQ(c[0], 0.0);
    EXPECT_EQ(c[1], 0.0);
    EXPECT_EQ(c[2], 0.0);
}

TEST(KxgeomBOX, Measures)
{
    const KxgeomBOX b = MakeBox(3, -5, 0, 1, 2, 3, 2);
    // The largest absolute value comes from the negative side, -5. The sides are 7, 3 and 1, which
    // gives a volume of 21.
    EXPECT_EQ(b.MaxAbsCoord(), 5.0);
    EXPECT_EQ(b.MaxSide(), 7.0);
    EXPECT_EQ(b.Volume(), 7.0 * 3.0 * 1.0);
    double c[3];
    b.Centre(c);
    EXPECT_EQ(c[0], -1.5);
    EXPECT_EQ(c[1], 1.5);
    EXPECT_EQ(c[2], 1.5);
    const KxgeomBOX b2 = MakeBox(2, 0, 0, 0, 2, 4, 0);
    // In 2D the volume is the area, 2 * 4.
    EXPECT_EQ(b2.Volume(), 8.0);
}

TEST(KxgeomBOX, CornersAndIterator)
{
    const KxgeomBOX b2 = MakeBox(2, 0, 0, 0, 1, 2, 0);
    double p[3];
    EXPECT_FALSE(b2.Corner(4, p));
    EXPECT_FALSE(b2.Corner(-1, p));
    // Bit k of the corner number picks max instead of min on axis k. 3 has bits x and y set,
    // giving (1, 2); numbers below 0 or from 4 up are refused in 2D, from 8 up in 3D.
    ASSERT_TRUE(b2.Corner(3, p));
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[2], 0);
    const KxgeomBOX b3 = MakeBox(3, 0, 0, 0, 1, 2, 3);
    ASSERT_TRUE(b3.Corner(5, p)); // bits x and z
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 3);
    EXPECT_FALSE(b3.Corner(8, p));

    const struct {
        const KxgeomBOX* box;
        int corners;
    } cases[] = {{&b2, 4}, {&b3, 8}};
    for (const auto& k : cases) {
        KxgeomBOX::CornerIterator it;
        KxgeomBOX::CornerIter(it, *k.box);
        int n = 0;
        // The iterator must follow the numbering of Corner(), so n serves both as counter and as
        // corner number. A walk that runs too long fails at the ASSERT.
        while (const double* c = KxgeomBOX::NextCorner(it)) {
            double q[3];
            ASSERT_TRUE(k.box->Corner(n, q));
            EXPECT_EQ(c[0], q[0]);
            EXPECT_EQ(c[1], q[1]);
            EXPECT_EQ(c[2], q[2]);
            ++n;
        }
        EXPECT_EQ(n, k.corners);
        EXPECT_EQ(KxgeomBOX::NextCorner(it), nullptr);
    }
}

TEST(KxgeomBOX, EnlargeAndWidenFlat)
{
    KxgeomBOX b = MakeBox(2, 0, 0, 0, 2, 4, 0);
    // Adds the fraction of each side, half at either end: the side of 2 grows by 0.5 each way and
    // the side of 4 by 1.
    b.Enlarge(0.5);
    EXPECT_EQ(b.min[0], -0.5);
    EXPECT_EQ(b.max[0], 2.5);
    EXPECT_EQ(b.min[1], -1.0);
    EXPECT_EQ(b.max[1], 5.0);
    EXPECT_EQ(b.max[2], 0.0);
    KxgeomBOX e(3);
    e.Enlarge(0.5);
    // An empty box has no sides to scale and must remain empty.
    EXPECT_TRUE(e.EmptyP());

    // The tolerances are shared by the whole program, so they are put back first; the expected
    // 1e-8 depends on them.
    KxResetTolerances();
    KxgeomBOX f = MakeBox(3, 0, 0, 5, 1, 1, 5);
    f.WidenFlat();
    EXPECT_EQ(f.min[2], -1e-8);
    EXPECT_EQ(f.max[2], 1e-8);
    EXPECT_EQ(f.min[0], 0.0);
    EXPECT_EQ(f.max[0], 1.0);
    KxgeomBOX g(3);
    g.WidenFlat();
    EXPECT_EQ(g.min[0], -1e-8);
    EXPECT_EQ(g.max[1], 1e-8);
}

TEST(KxgeomBOX, Transform)
{
    const KxgeomBOX unit2 = MakeBox(2, 0, 0, 0, 1, 1, 0);
    KxgeomBOX b = unit2;
    b.Transform(KxviewMATRIX(kPi / 2, 2)); // about z
    EXPECT_EQ(b.dimension, 2);
    // A quarter turn takes (1, 0) to (0, 1) and (0, 1) to (-1, 0), so x now runs from -1 to 0. The
    // cosine of kPi / 2 is not exactly 0, hence the small allowance.
    EXPECT_NEAR(b.min[0], -1, 1e-12);
    EXPECT_NEAR(b.max[0], 0, 1e-12);
    EXPECT_NEAR(b.max[1], 1, 1e-12);

    b = unit2;
    b.Transform(KxviewMATRIX(kPi / 2, 0)); // about x
    // Turning about x lifts y into z, which a 2D box cannot hold, so the box becomes 3D.
    EXPECT_EQ(b.dimension, 3);
    EXPECT_NEAR(b.max[2], 1, 1e-12);

    KxgeomBOX t = MakeBox(3, 0, 0, 0, 1, 1, 1);
    t.Transform(KxviewMATRIX(1.0, 2.0, 3.0));
    EXPECT_EQ(t.min[0], 1.0);
    EXPECT_EQ(t.max[2], 4.0);

    KxgeomBOX e(2);
    e.Transform(KxviewMATRIX(kPi / 2, 0));
    // The inverted limits are not real corners; transforming them would turn an empty box into a
    // huge one.
    EXPECT_TRUE(e.EmptyP());
    EXPECT_EQ(e.dimension, 2);
}

TEST(KxgeomBOX, AxisAndLineParamRanges)
{
    const KxgeomBOX b = MakeBox(3, 0, 0, 0, 1, 1, 1);
    double r[2];
    const double O[3] = {0, 0, 0}, d[3] = {1, 1, 1};
    b.AxisRange(r, O, d);
    EXPECT_NEAR(r[0], 0, 1e-15);
    EXPECT_NEAR(r[1], 1, 1e-15);
    const double d2[3] = {2, 0, 0};
    // Parameters count in lengths of the direction vector: with (2, 0, 0) the far side at x = 1 is
    // reached at 0.5.
    b.AxisRange(r, O, d2);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0.5);

    // Line along x, corner lines along y: parameters are the corners' x values.
    const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
    b.LineParamRange(r, O, ex, ey);
    EXPECT_NEAR(r[0], 0, 1e-15);
    EXPECT_NEAR(r[1], 1, 1e-15);
    // Parallel corner lines: nothing left.
    b.LineParamRange(r, O, ex, ex);
    EXPECT_EQ(r[0], DBL_MAX);
    EXPECT_EQ(r[1], -DBL_MAX);
}

TEST(KxgeomBOX, LineClip)
{
    const KxgeomBOX cube = MakeBox(3, 0, 0, 0, 1, 1, 1);
    struct Case {
        double O[3], d[3];
        bool hit;
        double t0, t1;
    };
    // The range is where the spans of all axes overlap. In the last case x allows 1 to 2 and y
    // allows 0.5 to 1.5, which leaves 1 to 1.5. The line runs both ways from its origin, so
    // negative parameters are valid hits.
    const Case cases[] = {
        {{-1, 0.5, 0.5}, {1, 0, 0}, true, 1, 2},
        {{-1, 2, 0.5}, {1, 0, 0}, false, 0, 0},
        {{2, 0.5, 0.5}, {-1, 0, 0}, true, 1, 2},
        {{-1, -1, -1}, {1, 1, 1}, true, 1, 2},
        {{0, 0.5, 0.5}, {0, 0, 1}, true, -0.5, 0.5}, // starts on a side, parallel to it
        {{0.5, 0.5, 3}, {0, 0, 2}, true, -1.5, -1},
        {{-1, 0.5, 2}, {1, 0, 0}, false, 0, 0}, // misses on z only
        {{-1, -0.5, 0.5}, {1, 1, 0}, true, 1, 1.5},
    };
    for (const Case& k : cases) {
        double r[2];
        cube.LineClip(r, k.O, k.d);
        if (k.hit) {
            EXPECT_NEAR(r[0], k.t0, 1e-15);
            EXPECT_NEAR(r[1], k.t1, 1e-15);
        } else {
            // A miss is reported through the inverted range, so callers can test for min above
            // max.
            EXPECT_EQ(r[0], DBL_MAX);
            EXPECT_EQ(r[1], -DBL_MAX);
        }
    }
    double r[2];
    const double O[3] = {0, 0, 0}, d[3] = {1, 0, 0};
    KxgeomBOX(3).LineClip(r, O, d);
    EXPECT_EQ(r[0], DBL_MAX);
}

TEST(KxgeomBOX, OutsideAndOverlap)
{
    const KxgeomBOX b = MakeBox(3, 0, 0, 0, 1, 1, 1);
    const struct {
        double p[3];
        double tol;
        bool outside;
    } pts[] = {
        {{0.5, 0.5, 0.5}, 0, false},
        {{1.05, 0.5, 0.5}, 0.1, false},
        {{1.2, 0.5, 0.5}, 0.1, true},
        {{0.5, 0.5, -0.2}, 0.1, true},
    };
    for (const auto& k : pts)
        EXPECT_EQ(KxBoxOutsideP(b, k.p, k.tol), k.outside);
    const double p[3] = {0, 0, 0};
    // No tolerance can bring a point into an empty box.
    EXPECT_TRUE(KxBoxOutsideP(KxgeomBOX(3), p, 1.0));
    // A 2D box ignores z.
    const KxgeomBOX flat = MakeBox(2, 0, 0, 0, 1, 1, 0);
    const double above[3] = {0.5, 0.5, 7};
    EXPECT_FALSE(KxBoxOutsideP(flat, above, 0));

    const KxgeomBOX c = MakeBox(3, 1.05, 0, 0, 2, 1, 1);
    // The gap on x is 0.05: too wide for tolerance 0, bridged by 0.1, and the order of the boxes
    // must not matter.
    EXPECT_FALSE(KxBoxesOverlapP(b, c, 0.0));
    EXPECT_TRUE(KxBoxesOverlapP(b, c, 0.1));
    EXPECT_TRUE(KxBoxesOverlapP(c, b, 0.1));
    const KxgeomBOX high = MakeBox(3, 0, 0, 5, 1, 1, 6);
    EXPECT_FALSE(KxBoxesOverlapP(b, high, 0.1));
    EXPECT_TRUE(KxBoxesOverlapP(flat, high, 0.0)); // z compared only between 3D boxes
    // Even 1e9 is nothing against DBL_MAX, so an empty box overlaps no other.
    EXPECT_FALSE(KxBoxesOverlapP(b, KxgeomBOX(3), 1e9));
}
