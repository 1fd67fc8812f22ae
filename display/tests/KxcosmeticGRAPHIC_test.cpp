/*
 * Checks the graphics added to the global cosmetic list: lines and arrows kept as point pairs,
 * arcs held in an OpenGL display list, and a box outline given by its corners. The add functions
 * append to the list, and the tests read the stored points back. Gaps and head sizes scale with
 * the global view size, so it is set to 100 before lines or arrows are made.
 */
#include "display/KxcosmeticGRAPHIC.h"

#include <cmath>
#include <numbers>
#include <set>
#include <utility>

#include "KxglFIXTURE.h"
#include "foundation/KxvecMATH.h"

namespace
{

class CosmeticTest : public KxglTEST
{
  protected:
    void SetUp() override
    {
        KxglTEST::SetUp();
        KxGetViewParams().viewSize = 100.f;
    }
    KxcosmeticARRAY& List() { return *KxGetDispItems().cosmetics; }
    // Needs a non-empty list whose last entry is a lead: the cast is unchecked, and an empty list
    // would give index -1.
    KxcosmeticLEAD* LastLead() { return static_cast<KxcosmeticLEAD*>(List()[List().Count() - 1]); }
};

// Points are stored in pairs, so segment 4, for example, runs from point 8 to point 9.
double SegmentLength(KxcosmeticLEAD* lead, int s)
{
    return std::sqrt(KxSqrDistance(lead->Point(2 * s), lead->Point(2 * s + 1), 3));
}

TEST_F(CosmeticTest, LinesKeepAGapAtBothEnds)
{
    const double p[3] = {0, 0, 0}, near[3] = {4, 0, 0}, far[3] = {10, 0, 0};
    // Each end gives up 2 units at view size 100, so a length of 4 leaves nothing to draw, while a
    // length of 10 leaves 2 to 8, which is 6 long.
    KxAddCosmeticLine(p, near);
    EXPECT_EQ(List().Count(), 0);
    KxAddCosmeticLine(p, far);
    ASSERT_EQ(List().Count(), 1);
    EXPECT_NEAR(SegmentLength(LastLead(), 0), 6.0, 1e-12);
    EXPECT_NEAR(LastLead()->Point(0)[0], 2.0, 1e-12);
}

TEST_F(CosmeticTest, ArrowSegmentCounts)
{
    const double o[3] = {0, 0, 0}, x15[3] = {15, 0, 0}, x50[3] = {50, 0, 0}, dir[3] = {1, 0, 0};
    struct CASE {
        const char* name;
        int32_t result;
        int32_t segments;
    };
    // The initialisers run in order and each call appends one lead, so entry i here describes
    // List()[i].
    const CASE cases[] = {
        {"arrow", KxAddCosmeticArrow(x50, o), 4},
        {"short double arrow", KxAddCosmeticArrowBetween(o, x15, false), 8},
        {"long double arrow", KxAddCosmeticArrowBetween(o, x50, false), 7},
        {"single arrow between", KxAddCosmeticArrowBetween(o, x50, true), 4},
        {"single mark", KxAddCosmeticArrowMark(o, dir, true), 4},
        {"double mark", KxAddCosmeticArrowMark(o, dir, false), 7},
    };
    ASSERT_EQ(List().Count(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(cases[i].name);
        // The first function returns 1 for an added arrow, not its segment count.
        if (i > 0) {
            EXPECT_EQ(cases[i].result, cases[i].segments);
        }
        EXPECT_EQ(static_cast<KxcosmeticLEAD*>(List()[i])->SegmentCount(), cases[i].segments);
    }
    EXPECT_EQ(cases[0].result, 1);
    // The short double arrow's heads go outside, with extension segments of 0.1 x view size.
    auto* shortArrow = static_cast<KxcosmeticLEAD*>(List()[1]);
    EXPECT_NEAR(SegmentLength(shortArrow, 0), 10.0, 1e-12);
    EXPECT_NEAR(SegmentLength(shortArrow, 4), 10.0, 1e-12);
    // Degenerate arrows add nothing.
    EXPECT_EQ(KxAddCosmeticArrow(o, o), 0);
    EXPECT_EQ(KxAddCosmeticArrowBetween(o, o, false), 0);
    EXPECT_EQ(List().Count(), 6);
}

TEST(ArrowGeometry, HeadsAreClosedTrianglesOnTheEnds)
{
    KxGetViewParams().viewSize = 100.f;
    const double p[3] = {0, 0, 0}, q[3] = {50, 0, 0}, n[3] = {0, 0, 1};
    std::vector<double> pts;
    ASSERT_EQ(KxArrowGeometry(p, q, n, pts, nullptr, false), 7);
    ASSERT_EQ(pts.size(), 7u * 6);
    // Segments 1-3 close the head at q, 4-6 the head at p.
    for (int head = 0; head < 2; ++head) {
        const double* tip = head == 0 ? q : p;
        // A segment takes 6 doubles. The shaft fills the first 6 and each head the next 18, so the
        // heads start at 6 and 24.
        const double* s = &pts[size_t(6 + head * 18)];
        EXPECT_EQ(std::vector<double>(s, s + 3), std::vector<double>(tip, tip + 3));
        EXPECT_EQ(std::vector<double>(s + 15, s + 18), std::vector<double>(tip, tip + 3));
        EXPECT_NEAR(std::fabs(s[3] - tip[0]), 5.0, 1e-12); // head length 0.05 x view size
        EXPECT_NEAR(std::fabs(s[4]), 2.0, 1e-12);          // half-width 0.02 x view size
    }
}

TEST_F(CosmeticTest, ArcSampling)
{
    EXPECT_EQ(KxArcSampleCount(10, 0, std::numbers::pi / 2, 100), 18);
    EXPECT_EQ(KxArcSampleCount(1e-3, 0, 0.1, 100), 5);
    const double c[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    KxrPTR<KxcosmeticARC> arc(new KxcosmeticARC(c, u, v, 10, 0, std::numbers::pi / 2));
    EXPECT_EQ(arc->PointCount(), 18);
    EXPECT_TRUE(glIsList(arc->List()));
    // The name is copied because the arc, which must delete its list, is gone after the reset.
    const GLuint list = arc->List();
    arc.reset();
    EXPECT_FALSE(glIsList(list));
}

TEST(CosmeticBox, OutlineHasTwelveEdgesOfTheBox)
{
    KxgeomBOX box(3);
    const double a[3] = {0, 0, 0}, b[3] = {1, 2, 3};
    box.AddPt(a);
    box.AddPt(b);
    KxrPTR<KxcosmeticBBOX> outline(new KxcosmeticBBOX(box, nullptr));
    std::set<std::pair<int, int>> edges;
    auto add = [&](int i, int j) { edges.insert({std::min(i, j), std::max(i, j)}); };
    // Even corners form one loop and odd corners the opposite one. At m = 3 the modulo closes the
    // loop from 6 to 0, stored as (0, 6) so that direction makes no duplicates.
    for (int m = 0; m < 4; ++m) {
        add(2 * m, 2 * ((m + 1) % 4));
        add(2 * m + 1, 2 * ((m + 1) % 4) + 1);
        add(2 * m, 2 * m + 1);
    }
    ASSERT_EQ(edges.size(), 12u);
    for (auto [i, j] : edges) {
        // Every edge of a box changes exactly one coordinate.
        int differ = 0;
        for (int k = 0; k < 3; ++k)
            differ += outline->corners[i][k] != outline->corners[j][k];
        EXPECT_EQ(differ, 1) << i << "-" << j;
    }
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(outline->corners[2 * m][2], 0.0);
        EXPECT_EQ(outline->corners[2 * m + 1][2], 3.0);
    }
}

} // namespace
