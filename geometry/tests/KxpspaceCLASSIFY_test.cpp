// Parameter-space points against the loops of a face.
#include "geometry/KxpspaceCLASSIFY.h"

#include "KxanalyTestCurves.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using Chain = kxtest::TestChain;

// A face: the square [0, 4]^2 counter-clockwise with a clockwise round hole of radius 1 at (2, 2).
struct Face {
    Chain outer, hole;
    std::vector<KxcrvCRVintsec*> chains;

    Face()
    {
        const double P[5][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
        for (int k = 0; k < 4; ++k)
            outer.curves.emplace_back(kxtest::Polyline2D({P[k][0], P[k][1], P[k + 1][0], P[k + 1][1]}));
        hole.curves.emplace_back(kxtest::Circle2D(1.0, 2.0, 2.0, false));
        chains = {&outer.Set(), &hole.Set()};
    }
};

} // namespace

struct ClassifyCase {
    double P[2];
    int result;
    int loop;
    int curve;
};

TEST(KxClassifyPtInFace2D, Table)
{
    Face face;
    Kxtolerances tol;
    KxtolPARAMscope range(tol, 4.0);
    const ClassifyCase cases[] = {
        {{10, 10}, KxPT_OUTSIDE, -1, -1},  {{0.5, 0.5}, KxPT_INSIDE, -1, -1}, {{2, 2}, KxPT_OUTSIDE, -1, -1},
        {{0, 1}, KxPT_ON, 0, 3},           {{2, 0}, KxPT_ON, 0, 0},           {{3, 2}, KxPT_ON, 1, 0},
        {{3.9, 0.3}, KxPT_INSIDE, -1, -1},
    };
    for (const auto& c : cases) {
        int status = -7;
        KxbdryPOS pos;
        EXPECT_EQ(KxClassifyPtInFace2D(face.chains, c.P, status, pos, tol), c.result)
            << c.P[0] << "," << c.P[1];
        if (c.result == KxPT_ON) {
            EXPECT_EQ(pos.loop, c.loop);
            EXPECT_EQ(pos.curve, c.curve);
        }
    }
    // A point outside the outer box needs no intersection: the status is not written.
    int status = -7;
    KxbdryPOS pos;
    const double far[2] = {-5, 1};
    EXPECT_EQ(KxClassifyPt2D(*face.chains[0], far, status, pos, tol), KxPT_OUTSIDE);
    EXPECT_EQ(status, -7);
    // The parameter of a point on a straight boundary curve.
    const double on[2] = {0, 1};
    ASSERT_EQ(KxClassifyPt2D(*face.chains[0], on, status, pos, tol), KxPT_ON);
    double pt[9];
    face.outer.curves[3]->EvalDerivs(pos.param, 0, pt, false, false);
    EXPECT_NEAR(pt[1], 1.0, 1e-9);
}

TEST(KxMovePtOntoFace2D, OutsidePointsComeBack)
{
    Face face;
    Kxtolerances tol;
    KxtolPARAMscope range(tol, 4.0);
    const double ext[2] = {4, 4}, w[2] = {1e-6, 1e-6};
    const double P[2] = {1, 0.5};
    double Q[2] = {1, 0.25};
    KxbdryPOS pos;
    EXPECT_FALSE(KxMovePtOntoFace2D(face.chains, P, Q, ext, w, pos, tol));
    EXPECT_EQ(Q[1], 0.25);
    double R[2] = {1, -1};
    ASSERT_TRUE(KxMovePtOntoFace2D(face.chains, P, R, ext, w, pos, tol));
    EXPECT_NEAR(R[0], 1.0, 1e-9);
    EXPECT_NEAR(R[1], 0.0, 1e-9);
    EXPECT_EQ(pos.loop, 0);
    // Into the hole: back onto the hole's boundary between P and the point.
    const double P2[2] = {0.5, 2};
    double H[2] = {2, 2};
    ASSERT_TRUE(KxMovePtOntoFace2D(face.chains, P2, H, ext, w, pos, tol));
    EXPECT_NEAR(H[0], 1.0, 1e-7);
    EXPECT_EQ(pos.loop, 1);
}
