#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBEZcrv.h"
#include "geometry/tests/KxbsplTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kxtest::CrvGap;
using kxtest::Dist3;
using kxtest::MakeCrv;
using kxtest::MakeSrf;

TEST(KxbsplELEVATE, AStraightSegmentRaisedToACubic)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(1, {2, 2, 5, 5}, {0, 0, 0, 3, 6, 9}));
    c->form = KxgeomBSPLcrv::FORM_SEGMENT;
    KxrPTR<KxgeomBSPLcrv> e(c->ElevateDegree(3));
    ASSERT_EQ(e->Degree(), 3);
    ASSERT_EQ(e->N(), 3);
    EXPECT_EQ(e->form, KxgeomBSPLcrv::FORM_SEGMENT);
    const double knots[8] = {2, 2, 2, 2, 5, 5, 5, 5};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(e->knots.knots[i], knots[i]);
    for (int i = 0; i <= 3; ++i) {
        EXPECT_NEAR(e->Ctlpt(i)[0], i, 1e-13);
        EXPECT_NEAR(e->Ctlpt(i)[2], 3.0 * i, 1e-13);
    }
}

TEST(KxbsplELEVATE, AQuadraticWithAnInteriorKnot)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(2, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 2, 0, 3, -1, 1, 4, 0, 0}));
    KxrPTR<KxgeomBSPLcrv> e(c->ElevateDegree(3));
    const std::vector<double> expect = {0, 0, 0, 0, 1, 1, 2, 2, 2, 2};
    ASSERT_EQ(e->N() + 1, 6);
    for (size_t i = 0; i < expect.size(); ++i)
        EXPECT_EQ(e->knots.knots[i], expect[i]);
    EXPECT_LT(CrvGap(*c, *e), 1e-13);
    KxrPTR<KxgeomBSPLcrv> same(c->ElevateDegree(2));
    EXPECT_EQ(same->N(), c->N());
}

TEST(KxbsplELEVATE, BezierPiecesAndRationalCurvesKeepTheirShape)
{
    KxrPTR<KxgeomBSPLcrv> arc(kxtest::QuarterCircle());
    KxrPTR<KxgeomBSPLcrv> e(arc->ElevateDegree(5));
    EXPECT_EQ(e->N(), 5);
    EXPECT_LT(CrvGap(*arc, *e), 1e-13);
    // Each piece of a Bezier form raised by two keeps the piece.
    KxrPTR<KxgeomBSPLcrv> c(
        MakeCrv(3, {0, 0, 0, 0, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 1, -1, 5, -1, 2}));
    KxgeomBEZcrv bez(*c);
    for (int k = 0; k < bez.PieceCount(); ++k) {
        bez.SelectPiece(k);
        KxrPTR<KxgeomBSPLcrv> up(bez.ElevateDegree(5));
        EXPECT_EQ(up->N(), 5);
        EXPECT_LT(CrvGap(bez, *up), 1e-12);
    }
    // A uniform (unclamped) cubic is clamped first.
    std::vector<double> pts;
    for (int i = 0; i < 6; ++i)
        pts.insert(pts.end(), {double(i), double(i % 2), 0.0});
    KxrPTR<KxgeomBSPLcrv> uni(MakeCrv(3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, pts));
    KxrPTR<KxgeomBSPLcrv> ue(uni->ElevateDegree(4));
    EXPECT_LT(CrvGap(*uni, *ue), 1e-12);
}

TEST(KxbsplELEVATE, SurfacesInEitherDirection)
{
    std::vector<double> net;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            net.insert(net.end(), {double(i), double(j), std::sin(i + 2.0 * j), 1.0 + 0.2 * i});
    for (size_t k = 0; k < net.size(); k += 4)
        for (int c = 0; c < 3; ++c)
            net[k + size_t(c)] *= net[k + 3];
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(2, 1, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 1, 2, 2}, net, false));
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*s, 0.5));
    off->SetAnalySrf(KxrPTR<KxanalySRF>(new Kxsphere()), true);
    for (int dir = 0; dir < 2; ++dir) {
        KxrPTR<KxgeomBSPLsrf> e(off->ElevateDegree(dir, 3));
        EXPECT_EQ(e->Knots(dir).degree, 3);
        EXPECT_EQ(e->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
        EXPECT_TRUE(e->analy);
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                const double u = i / 8.0, v = 2.0 * j / 8.0;
                double p[3], q[3];
                s->EvalDerivs(u, v, 0, p, nullptr, false);
                e->KxgeomBSPLsrf::EvalDerivs(u, v, 0, q, nullptr, false);
                EXPECT_LT(Dist3(p, q), 1e-12);
            }
    }
}
