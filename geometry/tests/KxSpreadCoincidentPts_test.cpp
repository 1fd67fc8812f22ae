#include "geometry/KxSpreadCoincidentPts.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(KxSpreadCoincidentPts, RunsAndEndFlags)
{
    const double e = 1e-3;
    struct Case {
        std::vector<double> x; // 1D points (dim 1, stride 2: the second value untouched)
        int run;
        bool result, lead, trail;
    } cases[] = {
        {{0, 0, 0, 0}, 2, false, false, false},      // all coincide
        {{0, 0, 0, 1, 2}, 3, true, true, false},     // leading run of 3
        {{0, 1, 2, 2, 2}, 3, true, false, true},     // trailing run of 3
        {{0, 0, 1, 2, 2}, 3, true, false, false},    // end runs shorter than 3
        {{0, 1, 1, 1, 1, 2}, 2, true, false, false}, // inner run only
    };
    for (const Case& c : cases) {
        std::vector<double> pts;
        for (double v : c.x)
            pts.insert(pts.end(), {v, 7.0});
        const std::vector<double> before = pts;
        bool ends[2] = {true, true};
        EXPECT_EQ(KxSpreadCoincidentPts(e, pts.data(), int(c.x.size()), 2, 1, c.run, ends), c.result);
        EXPECT_EQ(ends[0], c.lead);
        EXPECT_EQ(ends[1], c.trail);
        if (!c.result) {
            EXPECT_EQ(pts, before);
            continue;
        }
        for (size_t i = 0; i + 1 < c.x.size(); ++i) {
            EXPECT_LT(pts[2 * i], pts[2 * i + 2]) << i; // strictly increasing: spread, order kept
            EXPECT_EQ(pts[2 * i + 1], 7.0);
        }
        EXPECT_EQ(pts[0], c.x.front());
        EXPECT_EQ(pts[2 * (c.x.size() - 1)], c.x.back());
    }
}

} // namespace
