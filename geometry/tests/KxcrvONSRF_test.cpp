// Curves on surfaces: 3D images of pcurves and pcurve re-approximation.
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxquadFIT.h"
#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxcrvONSRF.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

class KxcrvONSRF : public ::testing::Test
{
};

// Builds a 2D curve from a flat list of u, v pairs. The copies take their lengths from the
// vectors, so knots must have one entry per pair plus degree + 1: four pairs at degree 3 need 8
// knots.
KxrPTR<KxgeomBSPLcrv> Pcurve(int degree, const std::vector<double>& knots, const std::vector<double>& uv)
{
    // The constructor takes the last control point index, not the count.
    const int n = int(uv.size()) / 2 - 1;
    KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(n, degree, true, true, {}, 0));
    // The edit object is a temporary and lives just for this statement.
    std::copy(knots.begin(), knots.end(), KxgeomBSPLcrv::KnotEDIT(*c).Values().data());
    std::copy(uv.begin(), uv.end(), c->Ctlpts());
    return c;
}

// Surface point of the pcurve at t.
void OnSrf(const KxgeomBSPLsrf& s, const KxgeomBSPLcrv& c, double t, double* P)
{
    double d[3];
    c.EvalDerivs(t, 0, d, false, false);
    // Only the first two components are meaningful for a 2D curve; they are the surface
    // parameters.
    const double uv[2] = {d[0], d[1]};
    s.EvalDerivsUV(uv, 0, P, nullptr, false);
}

double Dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// A full cylinder of radius 2 about z, height 3, u around, v up.
KxrPTR<KxgeomBSPLsrf> Cylinder()
{
    const double O[3] = {0, 0, 0}, D[3] = {0, 0, 1}, P0[3] = {2, 0, 0}, P1[3] = {2, 0, 3};
    return KxRevolveLineFull(O, D, P0, P1);
}

// A cone with its apex at the origin: side v = start collapses.
KxrPTR<KxgeomBSPLsrf> Cone()
{
    // P0 lies on the axis, so revolving it yields one point for all u.
    const double O[3] = {0, 0, 0}, D[3] = {0, 0, 1}, P0[3] = {0, 0, 0}, P1[3] = {1, 0, 1};
    return KxRevolveLineFull(O, D, P0, P1);
}

TEST_F(KxcrvONSRF, ImagesFollowTheSurfaceAlongThePcurve)
{
    const double O[3] = {1, 2, 3}, U[3] = {1, 0, 0}, V[3] = {0, 0.6, 0.8};
    // U and V are perpendicular unit vectors, so the rectangle is 4 by 2.
    KxrPTR<KxgeomBSPLsrf> plane = KxgeomBSPLsrf::MakeRectangle(O, 4.0, U, 2.0, V);
    KxrPTR<KxgeomBSPLsrf> cyl = Cylinder();
    ASSERT_TRUE(plane && cyl);
    const double c0 = cyl->RangeStart(0), c1 = cyl->RangeEnd(0);
    const double v0 = cyl->RangeStart(1), v1 = cyl->RangeEnd(1);
    // An iso-line at 0.3 of the u range, away from both ends of the range.
    const double u3 = c0 + 0.3 * (c1 - c0);
    struct Case {
        const char* name;
        KxgeomBSPLsrf* srf;
        KxrPTR<KxgeomBSPLcrv> pcurve;
        bool sameKnots; // the image carries the pcurve's knots
        // Relative to the surface size. A value below 1e-8 also selects the stricter comparison at
        // equal parameters.
        double tol;
    } cases[] = {
        {"planar rectangle, cubic", plane.get(),
         Pcurve(3, {0, 0, 0, 0, 1, 1, 1, 1}, {0.5, 0.2, 1.5, 1.8, 3.0, 0.1, 3.5, 1.5}), true, 1e-12},
        {"iso-line u = 0.3 on a cylinder", cyl.get(), Pcurve(1, {0, 0, 1, 1}, {u3, v0 + 0.1, u3, v1 - 0.1}),
         false, 1e-9},
        {"the same running down", cyl.get(), Pcurve(1, {2, 2, 5, 5}, {u3, v1 - 0.1, u3, v0 + 0.1}), false,
         1e-9},
        {"diagonal on a cylinder", cyl.get(),
         Pcurve(2, {0, 0, 0, 1, 1, 1}, {c0 + 0.2, v0 + 0.1, c0 + 1.0, v0 + 0.8, c0 + 3.0, v0 + 0.4}), false,
         1e-4},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kxtolerances tol;
        KxcrvLIST out;
        // The images may come as several curves; the joined variant below must combine them into
        // one.
        ASSERT_TRUE(KxPscCrvTo3D(*c.srf, *c.pcurve, tol, out));
        ASSERT_FALSE(out.empty());
        bool ok = false;
        KxrPTR<KxgeomBSPLcrv> one = KxPscCrvTo3DJoined(*c.srf, *c.pcurve, tol, ok);
        ASSERT_TRUE(ok && one);
        // The joined image keeps the pcurve's range, also when it is not 0 to 1: the line running
        // down goes from 2 to 5.
        EXPECT_DOUBLE_EQ(one->RangeStart(), c.pcurve->RangeStart());
        EXPECT_DOUBLE_EQ(one->RangeEnd(), c.pcurve->RangeEnd());
        if (c.sameKnots) {
            ASSERT_EQ(one->Knots().KnotCount(), c.pcurve->Knots().KnotCount());
            for (int k = 0; k < one->Knots().KnotCount(); ++k)
                EXPECT_EQ(one->Knots().knots[k], c.pcurve->Knots().knots[k]);
        }
        const double size = c.srf->CtlptBoxSize();
        for (int i = 0; i <= 20; ++i) {
            const double t =
                c.pcurve->RangeStart() + (c.pcurve->RangeEnd() - c.pcurve->RangeStart()) * i / 20.0;
            double P[3], Q[3];
            OnSrf(*c.srf, *c.pcurve, t, P);
            // Exact images must match point by point at the same t. The diagonal is an
            // approximation whose parametrisation may drift, so there only the distance to the
            // nearest curve point counts.
            if (c.tol < 1e-8) {
                one->EvalDerivs(t, 0, Q, false, false); // same parametrisation
                EXPECT_LT(Dist(P, Q), c.tol * size) << t;
            } else {
                // The same fraction of the range serves as the starting parameter for the
                // projection.
                double s = one->RangeStart() + (one->RangeEnd() - one->RangeStart()) * i / 20.0, foot[3],
                       d = 0.0;
                KxProjectPtToCrv(*one, P, s, foot, d, tol);
                EXPECT_LT(d, c.tol * size) << t;
            }
        }
    }
}

TEST_F(KxcrvONSRF, PcurvesAlongACollapsedSide)
{
    KxrPTR<KxgeomBSPLsrf> cone = Cone();
    ASSERT_TRUE(cone);
    const double u0 = cone->RangeStart(0), u1 = cone->RangeEnd(0), v0 = cone->RangeStart(1);
    // Runs along v = start with only u changing, so the whole pcurve maps to the apex.
    KxrPTR<KxgeomBSPLcrv> pole = Pcurve(1, {0, 0, 1, 1}, {u0 + 0.5, v0, u1 - 0.5, v0});
    Kxtolerances tol;
    KxcrvLIST out;
    EXPECT_TRUE(KxPscCrvTo3D(*cone, *pole, tol, out));
    // A pcurve without extent in space is a success with no curves, not a failure.
    EXPECT_TRUE(out.empty());
    std::vector<KxrPTR<KxgeomBSPLcrv>> many = {pole};
    KxcrvLIST images;
    EXPECT_TRUE(KxPscCrvsTo3D(*cone, many, images, tol));
    // The list version must still deliver an entry for the collapsed pcurve, so it puts a degree 1
    // curve at the apex, which is the origin.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->Degree(), 1);
    double P[3];
    images[0]->StartPt(P);
    EXPECT_LT(std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]), 1e-9);
}

TEST_F(KxcrvONSRF, ReapproximatedPcurvesAreQuadraticWithinTheParameterTolerances)
{
    KxrPTR<KxgeomBSPLsrf> cyl = Cylinder();
    const double c0 = cyl->RangeStart(0), v0 = cyl->RangeStart(1);
    struct Case {
        const char* name;
        KxrPTR<KxgeomBSPLcrv> pcurve;
        // Passed on as the last argument; set for the polyline whose control points repeat.
        bool dedup;
        int pieces;      // 0: not checked
        int degree1Segs; // straight quadratic segments expected (first piece with 3 control points)
    } cases[] = {
        {"polyline with repeated points",
         Pcurve(1, {0, 0, 1, 2, 3, 3},
                {c0 + 1, v0 + 0.3, c0 + 1, v0 + 0.3, c0 + 2, v0 + 0.6, c0 + 2, v0 + 0.6}),
         true, 1, 1},
        {"cubic",
         Pcurve(3, {0, 0, 0, 0, 1, 1, 1, 1},
                {c0 + 0.5, v0 + 0.1, c0 + 1.5, v0 + 0.9, c0 + 3.0, v0 + 0.05, c0 + 4.5, v0 + 0.5}),
         false, 0, 0},
        {"polyline",
         Pcurve(1, {0, 0, 1, 2, 3, 3},
                {c0 + 1, v0 + 0.3, c0 + 1.5, v0 + 0.4, c0 + 2, v0 + 0.55, c0 + 2.4, v0 + 0.75}),
         false, 0, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kxtolerances tol;
        KxcrvLIST out;
        // The first case has four control points but just two distinct places, (c0 + 1, v0 + 0.3)
        // and (c0 + 2, v0 + 0.6), so one straight piece must remain.
        ASSERT_TRUE(c.pcurve->ApproxPscCrv(*cyl, 1.0, tol, out, c.dedup));
        ASSERT_FALSE(out.empty());
        if (c.pieces > 0) {
            EXPECT_EQ(int(out.size()), c.pieces);
        }
        for (const auto& piece : out)
            EXPECT_LE(piece->Degree(), 2);
        if (c.degree1Segs > 0) {
            // A straight piece is still stored as a quadratic with three control points, so
            // callers see the same form as for curved pieces.
            EXPECT_EQ(out[0]->N(), 2);
            EXPECT_EQ(out[0]->Degree(), 2);
        }
        // The pieces stay near the given pcurve: within the parameter tolerances
        // at the samples, a few times them in between.
        const double tu = tol.CompAcc() * (cyl->RangeEnd(0) - c0),
                     tv = tol.CompAcc() * (cyl->RangeEnd(1) - v0);
        for (int i = 0; i <= 40; ++i) {
            const double t =
                c.pcurve->RangeStart() + (c.pcurve->RangeEnd() - c.pcurve->RangeStart()) * i / 40.0;
            double p[3];
            c.pcurve->EvalDerivs(t, 0, p, false, false);
            // The nearest sample over all pieces is taken, because a given t need not fall in a
            // particular piece or at the same fraction of it.
            double best = 1e300;
            for (const auto& piece : out)
                for (int j = 0; j <= 2000; ++j) {
                    double q[3];
                    piece->EvalDerivs(piece->RangeStart() +
                                          (piece->RangeEnd() - piece->RangeStart()) * j / 2000.0,
                                      0, q, false, false);
                    // Dividing by the tolerances makes 1 mean one tolerance away, so the limit of
                    // 5 below applies to both directions together. The spacing of the samples is
                    // included in this distance.
                    best = std::min(best, std::hypot((p[0] - q[0]) / tu, (p[1] - q[1]) / tv));
                }
            EXPECT_LE(best, 5.0) << t;
        }
    }
}

} // namespace
