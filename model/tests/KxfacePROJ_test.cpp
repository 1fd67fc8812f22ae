#include "model/KxfacePROJ.h"
#include "model/tests/KxtestBREP.h"

#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

TEST(KxfacePROJ, WalkCrossesSharedEdgesAndStopsAtFreeOnes)
{
    kxtest::Fold fold;
    struct Case {
        const char* name;
        double target[3];
        bool onB;
        double point[3];
    } cases[] = {
        {"across the fold", {1.2, 0.5, 0.5}, true, {1, 0.5, 0.5}},
        {"inside the picked face", {0.5, 0.5, 0.3}, false, {0.5, 0.5, 0}},
        {"at a free edge", {-0.5, 0.5, 0.3}, false, {0, 0.5, 0}},
    };
    for (const Case& c : cases) {
        Kxtolerances tol;
        KxdbFACE* face = fold.a.get();
        double uv[2] = {0.5, 0.5}, pt[3], dist = DBL_MAX;
        ASSERT_EQ(KxProjectPtAcrossFaces(c.target, uv, face, pt, dist, tol), 0) << c.name;
        EXPECT_EQ(face, c.onB ? fold.b.get() : fold.a.get()) << c.name;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(pt[k], c.point[k], 1e-6) << c.name;
    }
}
