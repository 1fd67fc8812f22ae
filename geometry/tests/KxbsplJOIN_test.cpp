#include "geometry/KxbsplJOIN.h"
#include "geometry/tests/KxbsplTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kxtest::CrvGap;
using kxtest::Dist3;
using kxtest::MakeCrv;
using kxtest::MakeSrf;

namespace
{

void PointAt(const KxgeomBSPLcrv& c, double t, double* p)
{
    c.EvalDerivs(t, 0, p, false, false);
}

} // namespace

TEST(KxElevateDegreeByOne, RowsOfANetInPlace)
{
    // Two rows of a cubic with a double interior knot, raised in one call.
    std::vector<double> knots{0, 0, 0, 0, 1, 1, 3, 3, 3, 3, 0, 0, 0}; // room for three more
    const int n = 5, p = 3, s = 2;
    std::vector<double> pts(size_t(2) * size_t(n + s + 1) * 3, 0.0);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i <= n; ++i) {
            double* P = &pts[(size_t(r) * size_t(n + s + 1) + size_t(i)) * 3];
            P[0] = i;
            P[1] = std::sin(i + r);
            P[2] = r * i * 0.5;
        }
    std::vector<KxrPTR<KxgeomBSPLcrv>> before;
    for (int r = 0; r < 2; ++r)
        before.emplace_back(MakeCrv(p, std::vector<double>(knots.begin(), knots.begin() + n + p + 2),
                                    std::vector<double>(pts.begin() + r * (n + s + 1) * 3,
                                                        pts.begin() + (r * (n + s + 1) + n + 1) * 3)));
    std::vector<double> scratch(size_t(n + s + 1) * 3);
    KxElevateDegreeByOne(knots.data(), pts.data(), 3, p, n, s, scratch.data(), (n + s + 1) * 3, 3, 2);
    const std::vector<double> expect{0, 0, 0, 0, 0, 1, 1, 1, 3, 3, 3, 3, 3};
    EXPECT_EQ(knots, expect);
    for (int r = 0; r < 2; ++r) {
        KxrPTR<KxgeomBSPLcrv> after(MakeCrv(
            p + 1, knots,
            std::vector<double>(pts.begin() + r * (n + s + 1) * 3, pts.begin() + (r + 1) * (n + s + 1) * 3)));
        EXPECT_LT(CrvGap(*before[size_t(r)], *after), 1e-12) << r;
    }
}

TEST(KxJoinCrvsToBspl, ALineAndAQuarterCircle)
{
    KxrPTR<KxgeomBSPLcrv> line(MakeCrv(1, {0, 0, 2, 2}, {1, -2, 0, 1, 0, 0}));
    KxrPTR<KxgeomBSPLcrv> arc(kxtest::QuarterCircle());
    const KxgeomBSPLcrv* list[] = {line.get(), arc.get()};
    KxrPTR<KxgeomBSPLcrv> j = KxJoinCrvsToBspl(list);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->Degree(), 2);
    EXPECT_FALSE(j->NonrationalP());
    EXPECT_EQ(j->RangeStart(), 0.0);
    EXPECT_EQ(j->RangeEnd(), 3.0);
    int idx = 3;
    EXPECT_EQ(j->Knots().Multiplicity(idx, 2), 2);
    for (int i = 0; i <= 2; ++i)
        EXPECT_DOUBLE_EQ(j->Ctlpt(i)[3], 1.0); // the line part keeps weight 1
    EXPECT_LT(CrvGap(*line, *j, 0.0, 2.0), 1e-13);
    for (int i = 0; i <= 20; ++i) {
        double p[3], q[3];
        PointAt(*arc, i / 20.0, p);
        PointAt(*j, 2.0 + i / 20.0, q);
        EXPECT_LT(Dist3(p, q), 1e-13);
    }
}

TEST(KxJoinCrvsToBspl, PiecesKeepTheirLengthsAndGapsClose)
{
    KxrPTR<KxgeomBSPLcrv> a(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0}));
    KxrPTR<KxgeomBSPLcrv> b(MakeCrv(1, {5, 5, 7, 7}, {1.1, 0, 0, 2, 0, 0}));
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(2, {0, 0, 0, 3, 3, 3}, {2, 0, 0, 3, 1, 0, 4, 0, 0}));
    const KxgeomBSPLcrv* list[] = {a.get(), b.get(), c.get()};
    KxrPTR<KxgeomBSPLcrv> j = KxJoinCrvsToBspl(list);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->RangeStart(), 0.0);
    EXPECT_EQ(j->RangeEnd(), 6.0);
    EXPECT_GT(j->Knots().MultiplicityAt(1.0, true), 1);
    EXPECT_GT(j->Knots().MultiplicityAt(3.0, true), 1);
    double p[3];
    PointAt(*j, 1.0, p);
    EXPECT_NEAR(p[0], 1.1, 1e-13); // the gap is closed at the next curve's start
    EXPECT_FALSE(KxJoinCrvsToBspl({}));
    const KxgeomBSPLcrv* one[] = {c.get()};
    EXPECT_LT(CrvGap(*c, *KxJoinCrvsToBspl(one)), 1e-15);
}

TEST(KxJoinSrfsToBspl, TwoBilinearPatchesAverageTheSharedColumn)
{
    KxrPTR<KxgeomBSPLsrf> s1(MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    KxrPTR<KxgeomBSPLsrf> s2(
        MakeSrf(1, 1, {2, 2, 3, 3}, {4, 4, 6, 6}, {1, 0, 0.2, 2, 0, 0, 1, 1, 0.2, 2, 1, 0}));
    const KxgeomBSPLsrf* list[] = {s1.get(), s2.get()};
    KxrPTR<KxgeomBSPLsrf> j = KxJoinSrfsToBspl(list, 0);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->Knots(0).n, 2);
    EXPECT_EQ(j->Knots(1).n, 1);
    EXPECT_EQ(j->Knots(0).degree, 1);
    EXPECT_DOUBLE_EQ(j->RangeEnd(0), 2.0);
    EXPECT_DOUBLE_EQ(j->Ctlpt(1, 0)[2], 0.1);
    EXPECT_DOUBLE_EQ(j->Ctlpt(1, 1)[2], 0.1);
    EXPECT_DOUBLE_EQ(j->Ctlpt(2, 1)[0], 2.0);
    // The callers' surfaces keep their knots (a face may still share them).
    EXPECT_EQ(s2->Knots(1).knots[0], 4.0);
    EXPECT_EQ(s2->Knots(1).knots[3], 6.0);
    EXPECT_EQ(s2->Knots(0).knots[0], 2.0);
}

TEST(KxMakeCrvsCompatible, OneDegreeOneKnotVector)
{
    KxrPTR<KxgeomBSPLcrv> line(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0}));
    KxrPTR<KxgeomBSPLcrv> q(MakeCrv(2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 1, 0, 1, 2, 0, 2, 1, 0, 3, 1, 0}));
    KxrPTR<KxgeomBSPLcrv> arc(kxtest::QuarterCircle());
    const KxgeomBSPLcrv* list[] = {line.get(), q.get()};
    const auto out = KxMakeCrvsCompatible(list);
    ASSERT_EQ(out.size(), 2u);
    const std::vector<double> expect{0, 0, 0, 0.5, 1, 1, 1};
    for (const auto& c : out) {
        ASSERT_EQ(c->Degree(), 2);
        EXPECT_EQ(std::vector<double>(c->Knots().knots, c->Knots().knots + 7), expect);
    }
    EXPECT_LT(CrvGap(*line, *out[0]), 1e-13);
    const KxgeomBSPLcrv* mixed[] = {line.get(), arc.get()};
    const auto m = KxMakeCrvsCompatible(mixed);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_FALSE(m[0]->NonrationalP());
    EXPECT_LT(CrvGap(*line, *m[0]), 1e-13);
    EXPECT_LT(CrvGap(*arc, *m[1]), 1e-13);
}
