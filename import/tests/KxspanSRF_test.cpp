/*
 * Checks that KxSpanSrfWith joins two faces into a single surface of a given analytic form, or
 * gives no surface when it can't. Two helpers build each face from scratch: four corner vertices,
 * straight edges between them, one loop, and a plane or a half cylinder underneath. The tests pass
 * a pair of such faces with a form, then compare the result's control points, parameter ranges or
 * sampled points with the extent of both faces together.
 */
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/tests/KxtestBREP.h"
#include "import/KxspanSRF.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{

// A face on the unit plane whose loop is the rectangle [x0, x1] x [y0, y1] at z = 0.
KxrPTR<KxdbFACE> RectFace(KxdbMODEL& model, double x0, double y0, double x1, double y1)
{
    KxnameTABLE* t = model.NameTable();
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
    // Corners run counter-clockwise seen from +z; the modulo below joins the last one back to the
    // first, which closes the loop.
    const std::array<std::array<double, 3>, 4> p{{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}}};
    std::vector<KxrPTR<KxdbVERTEX>> v;
    for (const auto& q : p)
        v.emplace_back(new KxdbVERTEX(q.data(), t));
    for (size_t i = 0; i < 4; ++i) {
        KxdbVERTEX* a = v[i].get();
        KxdbVERTEX* b = v[(i + 1) % 4].get();
        KxrPTR<KxdbEDGE> e(new KxdbEDGE(a, b, kxtest::Line(a->Point(), b->Point()).get(), t));
        new KxdbEDGEuse(e.get(), loop.get(), nullptr, true, t);
    }
    return KxrPTR<KxdbFACE>(new KxdbFACE(kxtest::Plane().get(), t, nullptr, loop.get()));
}

TEST(KxspanSRF, TwoCoplanarRectanglesGiveOnePatchLargerByATenthEachSide)
{
    // Declared ahead of the faces, whose entities are built with its name table, so that it is
    // destroyed after them.
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxdbFACE> a = RectFace(model, 0, 0, 1, 1);
    // Touches the first face along x = 1 but has its own vertices and edges there, so the two
    // share no topology.
    KxrPTR<KxdbFACE> b = RectFace(model, 1, 0, 2, 1);
    Kxplane plane;
    KxrPTR<KxgeomBSPLsrf> s = KxSpanSrfWith(*a, *b, plane, tol);
    ASSERT_TRUE(s);
    // Together the faces cover 2 by 1, so the margins are 0.2 in x and 0.1 in y: x runs from 0 -
    // 0.2 to 2 + 0.2. The first index varies fastest, matching k % 2 and k / 2 below.
    const double expected[4][3] = {{-0.2, -0.1, 0}, {2.2, -0.1, 0}, {-0.2, 1.1, 0}, {2.2, 1.1, 0}};
    for (int k = 0; k < 4; ++k) {
        double p[3];
        s->GetCtlpt(k % 2, k / 2, p);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(p[j], expected[k][j], 1e-12) << k << " " << j;
    }
    // The parameters are expected to equal the plane's x and y coordinates, not a normalised 0 to
    // 1 range.
    EXPECT_NEAR(s->RangeStart(0), -0.2, 1e-12);
    EXPECT_NEAR(s->RangeEnd(0), 2.2, 1e-12);
    EXPECT_NEAR(s->RangeStart(1), -0.1, 1e-12);
    EXPECT_NEAR(s->RangeEnd(1), 1.1, 1e-12);
    ASSERT_TRUE(s->analy);
    EXPECT_EQ(s->analy->kind, KxanalySRF::KIND_PLANE);
}

TEST(KxspanSRF, KindsItDoesNotSpanGiveNoSurface)
{
    KxdbMODEL model;
    Kxtolerances tol;
    // The same two rectangles that give a patch with a plane, so only the kind of form can make
    // the result null.
    KxrPTR<KxdbFACE> a = RectFace(model, 0, 0, 1, 1);
    KxrPTR<KxdbFACE> b = RectFace(model, 1, 0, 2, 1);
    const Kxsphere sphere;
    const Kxtorus torus;
    const KxellCYLINDER ellipse;
    const KxanalySRF* forms[] = {&sphere, &torus, &ellipse};
    for (const KxanalySRF* f : forms)
        EXPECT_FALSE(KxSpanSrfWith(*a, *b, *f, tol)) << f->kind;
}

// A face on a half cylinder of radius 2 about z bounded by the iso-lines
// u0, u1 (angles) and v0, v1 (heights); with a seam the loop runs through an
// edge used twice.
KxrPTR<KxdbFACE> CylFace(KxdbMODEL& model, double u0, double u1, double z0, double z1, bool seam = false)
{
    KxnameTABLE* t = model.NameTable();
    const double O[3] = {0, 0, 0}, D[3] = {0, 0, 1}, R[3] = {1, 0, 0};
    KxgeomBOX box(3);
    const double lo[3] = {-3, -3, -1}, hi[3] = {3, 3, 5};
    box.AddPt(lo);
    box.AddPt(hi);
    // The surface covers the angles 0 to pi and the box heights -1 to 5; the bounds passed in have
    // to stay within these.
    KxrPTR<KxgeomBSPLsrf> srf = KxCylBsplSrfRange(2.0, O, D, R, 0.0, M_PI, box, true);
    const double uv[4][2] = {{u0, z0}, {u1, z0}, {u1, z1}, {u0, z1}};
    std::vector<KxrPTR<KxdbVERTEX>> v;
    for (const auto& q : uv) {
        const double p[3] = {2 * std::cos(q[0]), 2 * std::sin(q[0]), q[1]};
        v.emplace_back(new KxdbVERTEX(p, t));
    }
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
    for (size_t i = 0; i < 4; ++i) {
        KxdbVERTEX* a = v[i].get();
        KxdbVERTEX* b = v[(i + 1) % 4].get();
        // Straight chords, also between different angles: from 0.2 to 0.8 the middle lies at
        // radius 2 cos(0.3), about 1.91. Only the heights of such an edge are exact.
        KxrPTR<KxdbEDGE> e(new KxdbEDGE(a, b, kxtest::Line(a->Point(), b->Point()).get(), t));
        KxdbEDGEuse* eu = new KxdbEDGEuse(e.get(), loop.get(), nullptr, true, t);
        // Edge 1 rises at the angle u1; its second use runs backwards and is tied to the first,
        // giving the loop five uses of four edges.
        if (seam && i == 1)
            new KxdbEDGEuse(e.get(), loop.get(), eu, false, t);
    }
    return KxrPTR<KxdbFACE>(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
}

TEST(KxspanSRF, CylinderFacesGiveOneCylinderOverTheirAxialExtent)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxdbFACE> a = CylFace(model, 0.2, 0.8, 0.5, 1.5);
    KxrPTR<KxdbFACE> b = CylFace(model, 1.0, 2.0, 1.0, 3.0);
    KxcirCYLINDER cyl;
    cyl.radius = 2.0;
    cyl.circDir = 0;
    cyl.reversed = false;
    KxrPTR<KxgeomBSPLsrf> s = KxSpanSrfWith(*a, *b, cyl, tol);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->analy);
    EXPECT_EQ(s->analy->kind, KxanalySRF::KIND_CIR_CYLINDER);
    // Start beyond any real height so that the first sample replaces both.
    double zMin = 1e300, zMax = -1e300;
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) {
            const double uv[2] = {s->RangeStart(0) + (s->RangeEnd(0) - s->RangeStart(0)) * i / 10.0,
                                  s->RangeStart(1) + (s->RangeEnd(1) - s->RangeStart(1)) * j / 10.0};
            double P[3];
            s->EvalDerivsUV(uv, 0, P, nullptr, false);
            EXPECT_NEAR(std::hypot(P[0], P[1]), 2.0, 1e-9);
            zMin = std::min(zMin, P[2]);
            zMax = std::max(zMax, P[2]);
        }
    // The heights 0.5 to 1.5 and 1 to 3 unite to 0.5 to 3. The checks are one-sided, as the
    // surface may reach further.
    EXPECT_LE(zMin, 0.5);
    EXPECT_GE(zMax, 3.0);
    // A first loop with a seam use spans nothing.
    KxrPTR<KxdbFACE> seamed = CylFace(model, 0.2, 0.8, 0.5, 1.5, true);
    // Same bounds as the first face above, which did span, so the doubled edge alone makes the
    // difference.
    EXPECT_FALSE(KxSpanSrfWith(*seamed, *b, cyl, tol));
}

} // namespace
