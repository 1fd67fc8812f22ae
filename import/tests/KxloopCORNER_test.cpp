// The corner at which two sides of a face's parameter rectangle meet.
#include <gtest/gtest.h>

#include "import/KxloopCLOSER.h"

namespace
{

TEST(KxloopCORNER, CornerOfTwoSides)
{
    struct CASE {
        int a, b, corner;
    };
    const CASE cases[] = {
        {0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {3, 0, 0}, {0, 3, 0}, // a side and the one that follows it
        {1, 0, 1}, {2, 2, 2}, {0, 0, 0}, {0, 2, 2}, {2, 0, 2}, {1, 3, 3}, {3, 1, 3},
    };
    for (const CASE& k : cases)
        EXPECT_EQ(KxCornerOfSides(k.a, k.b), k.corner) << k.a << " " << k.b;
}

} // namespace
