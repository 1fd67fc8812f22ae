/*
 * Spans two rectangular faces with one surface for a given analytic form and checks what comes
 * back. Each face is built from vertices, line edges and edge uses on one loop, then both go to
 * KxSpanSrfWith with the form. A plane gives a patch round both faces with a margin; a sphere or a
 * torus gives none.
 */
#include "curves/KxanalyFORMS.h"
#include "curves/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/tests/KxtestBREP.h"
#include "tessellation/KxspanSRF.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{

// A face on the unit plane whose loop is the rectangle [x0, x1] x [y0, y1] at z = 0.
KxrPTR<KxdbFACE> RectFace(KxdbMODEL& model, double x0, double y0, double x1, double y1)
{
    KxnameTABLE* t = model.NameTable();
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
    const std::array<std::array<double, 3>, 4> p{{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}}};
    std::vector<KxrPTR<KxdbVERTEX>> v;
    for (const auto& q : p)
        v.emplace_back(new KxdbVERTEX(q.data(), t));
    for (size_t i = 0; i < 4; ++i) {
        KxdbVERTEX* a = v[i].get();
        KxdbVERTEX* b = v[(i + 1) % 4].get();
        KxrPTR<KxdbEDGE> e(new KxdbEDGE(a, b, kxtest::Line(a->Point(), b->Point()).get(), t));
        // The uses are made in corner order, so with x0 < x1 and y0 < y1 the loop runs
        // counter-clockwise seen from +z.
        new KxdbEDGEuse(e.get(), loop.get(), nullptr, true, t);
    }
    return KxrPTR<KxdbFACE>(new KxdbFACE(kxtest::Plane().get(), t, nullptr, loop.get()));
}

TEST(KxspanSRF, TwoCoplanarRectanglesGiveOnePatchLargerByATenthEachSide)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxdbFACE> a = RectFace(model, 0, 0, 1, 1);
    KxrPTR<KxdbFACE> b = RectFace(model, 1, 0, 2, 1);
    Kxplane plane;
    KxrPTR<KxgeomBSPLsrf> s = KxSpanSrfWith(*a, *b, plane, tol);
    ASSERT_TRUE(s);
    // Together the faces cover [0, 2] x [0, 1]; a tenth of each length, 0.2 and 0.1, is added at
    // both ends.
    const double expected[4][3] = {{-0.2, -0.1, 0}, {2.2, -0.1, 0}, {-0.2, 1.1, 0}, {2.2, 1.1, 0}};
    for (int k = 0; k < 4; ++k) {
        double p[3];
        s->GetCtlpt(k % 2, k / 2, p);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(p[j], expected[k][j], 1e-12) << k << " " << j;
    }
    // The parameters run in the plane's own x and y, not from 0 to 1.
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
    KxrPTR<KxdbFACE> a = RectFace(model, 0, 0, 1, 1);
    KxrPTR<KxdbFACE> b = RectFace(model, 1, 0, 2, 1);
    // The same two faces do span with a plane, so the form alone decides here.
    const Kxsphere sphere;
    const Kxtorus torus;
    const KxanalySRF* forms[] = {&sphere, &torus};
    for (const KxanalySRF* f : forms)
        EXPECT_FALSE(KxSpanSrfWith(*a, *b, *f, tol)) << f->kind;
}

} // namespace
