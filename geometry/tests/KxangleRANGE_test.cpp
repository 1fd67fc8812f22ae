/*
 * Exercises KxangleRANGE, an interval of angles in radians that may start anywhere and run past a
 * turn. The tests first pin Normalize, ContainsP and Complement to worked values. The last test
 * then checks the first two against each other, by asking whether sampled angles lie in the
 * normalised parts exactly when the range contains them.
 */
#include "geometry/KxangleRANGE.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{

constexpr double kTwoPi = 6.283185307179586;

} // namespace

TEST(KxangleRANGE, Normalize)
{
    // f0 and f1 are the expected first part; s0 and s1 are read when split is true. A range across
    // a multiple of 2 pi breaks there: {1, 7} gives [0, 0.717] and [1, 2 pi]. {0, 7} is longer
    // than a turn and gives the single part [0, 2 pi].
    struct Case {
        double a, b;
        double f0, f1;
        bool split;
        double s0, s1;
    };
    const Case cases[] = {
        {-1, 1, 0, 1, true, kTwoPi - 1, kTwoPi},
        {1, 7, 0, 7 - kTwoPi, true, 1, kTwoPi},
        {0, 7, 0, kTwoPi, false, 0, 0},
        {1, 2, 1, 2, false, 0, 0},
        {-2, -1, kTwoPi - 2, kTwoPi - 1, false, 0, 0},
        {-kTwoPi, -1, 0, kTwoPi - 1, true, kTwoPi, kTwoPi},
        {-kTwoPi - 1, -kTwoPi + 1, 0, 1, true, kTwoPi - 1, kTwoPi},
        // Ranges more than a turn away are moved by whole turns first.
        {2 * kTwoPi + 1, 2 * kTwoPi + 2, 1, 2, false, 0, 0},
        {-7, -6.5, 4 * 3.141592653589793 - 7, 4 * 3.141592653589793 - 6.5, false, 0, 0},
        {1e6 * kTwoPi + 1, 1e6 * kTwoPi + 2, 1, 2, false, 0, 0},
    };
    for (const Case& k : cases) {
        // The second part starts empty, so the unsplit rows hold whether or not Normalize writes
        // it.
        KxangleRANGE first, second = KxangleRANGE::Empty();
        KxangleRANGE(k.a, k.b).Normalize(first, second);
        EXPECT_NEAR(first.start, k.f0, 1e-9) << k.a << " " << k.b;
        EXPECT_NEAR(first.end, k.f1, 1e-9) << k.a << " " << k.b;
        if (k.split) {
            EXPECT_NEAR(second.start, k.s0, 1e-9) << k.a << " " << k.b;
            EXPECT_NEAR(second.end, k.s1, 1e-9) << k.a << " " << k.b;
        } else {
            EXPECT_TRUE(second.EmptyP()) << k.a << " " << k.b;
        }
    }
}

TEST(KxangleRANGE, ContainsP)
{
    const KxangleRANGE r(1, 2);
    const struct {
        double x;
        bool in;
    } cases[] = {
        {1.5, true},           {1 + kTwoPi, true},         {3, false}, {1.5 - 3 * kTwoPi, true},
        {2.5 - kTwoPi, false}, {1.5 + 1e6 * kTwoPi, true}, // far away: no turn-by-turn walk
        {NAN, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(r.ContainsP(k.x), k.in) << k.x;
    // Huge angles are answered at once, as their remainder modulo a turn.
    for (double x : {1e300, -1e300, 1e17})
        EXPECT_EQ(r.ContainsP(x), r.ContainsP(std::fmod(x, kTwoPi))) << x;
    // A reversed range holds nothing, while one 10 radians long exceeds a turn and holds any
    // angle.
    EXPECT_FALSE(KxangleRANGE(2, 1).ContainsP(1.5));
    EXPECT_TRUE(KxangleRANGE(0, 10).ContainsP(-100));
}

TEST(KxangleRANGE, Complement)
{
    KxangleRANGE out;
    KxangleRANGE(1, 2).Complement(out);
    EXPECT_DOUBLE_EQ(out.start, 2);
    EXPECT_DOUBLE_EQ(out.end, 1 + kTwoPi);
    // The complement of [5, 8] is [8, 11.283], which is moved down a turn to [1.717, 5].
    KxangleRANGE(5, 8).Complement(out);
    EXPECT_NEAR(out.start, 8 - kTwoPi, 1e-12);
    EXPECT_NEAR(out.end, 8 - kTwoPi + kTwoPi - 3, 1e-12);
    // A reversed range comes back as it was.
    KxangleRANGE(3, 1).Complement(out);
    EXPECT_EQ(out.start, 3);
    EXPECT_EQ(out.end, 1);
    KxangleRANGE(0, 1e12).Complement(out); // huge angle, bounded work
    EXPECT_GE(out.start, 0);
    EXPECT_LT(out.start, kTwoPi);
}

TEST(KxangleRANGE, NormalizedPartsHoldTheSameAngles)
{
    // Ranges across 0 and 2 pi, within a turn and beyond: an angle in [0, 2 pi)
    // lies in the normalised parts exactly when the range contains it.
    const KxangleRANGE ranges[] = {
        {5, 7},
        {-1, 1},
        {6, 6.5},
        {-7, -6.5},
        {1, 7},
        {-0.5, 6},
        {0, 7},
        {kTwoPi - 0.1, kTwoPi + 0.1},
        {-kTwoPi - 1, -kTwoPi + 1},
        {13, 14},
        {-2, -1},
        {0.5, 2.5},
    };
    for (const KxangleRANGE& r : ranges) {
        KxangleRANGE first, second = KxangleRANGE::Empty();
        r.Normalize(first, second);
        EXPECT_GE(first.start, 0.0) << r.start << " " << r.end;
        EXPECT_LE(first.end, kTwoPi) << r.start << " " << r.end;
        // Samples fall on odd multiples of 0.005, so they miss ends such as 0.5 or 2.5, where
        // rounding could decide the answer.
        for (double x = 0.005; x < kTwoPi; x += 0.01) {
            const bool inParts =
                (first.start <= x && x <= first.end) || (second.start <= x && x <= second.end);
            EXPECT_EQ(r.ContainsP(x), inParts) << r.start << " " << r.end << " at " << x;
        }
    }
}
