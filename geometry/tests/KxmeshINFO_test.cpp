// Split values of the mesh information against parameter boxes.
#include "geometry/KxmeshINFO.h"

#include "foundation/KxgeomBOX.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

KxgeomBOX Box2(double u0, double v0, double u1, double v1)
{
    KxgeomBOX box(2);
    const double a[2] = {u0, v0}, b[2] = {u1, v1};
    box.AddPt(a);
    box.AddPt(b);
    return box;
}

struct SplitCase {
    std::vector<double> u, v;
    bool inside;
};

} // namespace

TEST(KxmeshINFO, SplitInBoxP)
{
    // The box [0, 16] x [0, 32]: the shrunk ranges are (1, 15) in u and (2, 30) in v.
    const KxgeomBOX box = Box2(0, 0, 16, 32);
    const SplitCase cases[] = {
        {{}, {}, false},
        {{8}, {}, true},
        {{}, {16}, true},
        {{1}, {}, false},         // on the shrunk end
        {{1.001}, {}, true},      // just within it
        {{15}, {}, false},        //
        {{14.999}, {}, true},     //
        {{0.5, 15.5}, {}, false}, // in the box but in its margins
        {{}, {2, 30}, false},     //
        {{}, {2.001}, true},      //
        {{}, {1.5, 31}, false},   //
        {{-3, 20}, {-1, 40}, false},
        {{20}, {20}, true}, // the v value alone
        {{16}, {8}, true},
    };
    for (const SplitCase& c : cases) {
        KxmeshINFO info;
        info.surface = true;
        info.splitValues[0] = c.u;
        info.splitValues[1] = c.v;
        EXPECT_EQ(info.SplitInBoxP(box), c.inside)
            << (c.u.empty() ? -99 : c.u[0]) << " / " << (c.v.empty() ? -99 : c.v[0]);
    }
    KxmeshINFO info;
    info.splitValues[0] = {8};
    EXPECT_FALSE(info.SplitInBoxP(KxgeomBOX(2)));
}

TEST(KxmeshINFO, AddSplitValuesSortsAndDropsPoints)
{
    KxmeshINFO info;
    info.surface = true;
    info.points = {1, 2, 3};
    info.splitValues[1] = {5};
    info.AddSplitValues(1, {7, 1});
    EXPECT_EQ(info.splitValues[1], (std::vector<double>{1, 5, 7}));
    EXPECT_TRUE(info.points.empty());
    EXPECT_TRUE(info.splitValues[0].empty());
    const KxmeshINFO copy(info);
    EXPECT_EQ(copy.splitValues[1], info.splitValues[1]);
    EXPECT_THROW(info.AddSplitValues(2, {1}), std::invalid_argument);
}
