#include "model/KxfacePROJ.h"
#include "model/tests/KxtestBREP.h"

#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{

// Two unit squares folded along their shared edge x = 1, y in [0, 1]: A in the
// plane z = 0 (x, y in [0, 1]), B in the plane x = 1 (y, z in [0, 1]).
struct Fold {
    KxdbMODEL model;
    KxrPTR<KxdbFACE> a, b;
    std::vector<KxrPTR<KxdbEDGE>> edges;

    Fold()
    {
        KxnameTABLE* t = model.NameTable();
        Kxtolerances tol;
        const double P[6][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}};
        std::vector<KxrPTR<KxdbVERTEX>> v;
        for (const auto& p : P)
            v.emplace_back(new KxdbVERTEX(p, t));
        auto edge = [&](int i, int j) {
            edges.emplace_back(
                new KxdbEDGE(v[size_t(i)].get(), v[size_t(j)].get(), kxtest::Line(P[i], P[j]).get(), t));
            return edges.back().get();
        };
        KxdbEDGE* e01 = edge(0, 1);
        KxdbEDGE* e12 = edge(1, 2);
        KxdbEDGE* e23 = edge(2, 3);
        KxdbEDGE* e30 = edge(3, 0);
        KxdbEDGE* e14 = edge(1, 4);
        KxdbEDGE* e45 = edge(4, 5);
        KxdbEDGE* e52 = edge(5, 2);
        const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1},
                     OB[3] = {1, 0, 0};
        KxrPTR<KxdbLOOP> la(new KxdbLOOP(t)), lb(new KxdbLOOP(t));
        for (KxdbEDGE* e : {e01, e12, e23, e30})
            kxtest::Use(e, la.get(), true, t);
        a.reset(new KxdbFACE(KxgeomBSPLsrf::MakeRectangle(O, 1, X, 1, Y).get(), t, nullptr, la.get()));
        kxtest::Use(e14, lb.get(), true, t);
        kxtest::Use(e45, lb.get(), true, t);
        kxtest::Use(e52, lb.get(), true, t);
        kxtest::Use(e12, lb.get(), false, t);
        b.reset(new KxdbFACE(KxgeomBSPLsrf::MakeRectangle(OB, 1, Y, 1, Z).get(), t, nullptr, lb.get()));
        for (KxdbFACE* f : {a.get(), b.get()}) {
            KxtopoWALK walk(*f);
            while (KxdbEDGEuse* eu = walk.NextEu())
                eu->MakePcurve(1e-6, tol);
        }
    }
};

} // namespace

TEST(KxfacePROJ, WalkCrossesSharedEdgesAndStopsAtFreeOnes)
{
    Fold fold;
    struct Case {
        const char* name;
        double target[3];
        bool onB;
        double point[3];
    } cases[] = {
        {"across the fold", {1.2, 0.5, 0.5}, true, {1, 0.5, 0.5}},
        {"inside the picked face", {0.5, 0.5, 0.3}, false, {0.5, 0.5, 0}},
        {"at a free edge", {-0.5, 0.5, 0.3}, false, {0, 0.5, 0}},
    };
    for (const Case& c : cases) {
        Kxtolerances tol;
        KxdbFACE* face = fold.a.get();
        double uv[2] = {0.5, 0.5}, pt[3], dist = DBL_MAX;
        ASSERT_EQ(KxProjectPtAcrossFaces(c.target, uv, face, pt, dist, tol), 0) << c.name;
        EXPECT_EQ(face, c.onB ? fold.b.get() : fold.a.get()) << c.name;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(pt[k], c.point[k], 1e-6) << c.name;
    }
}
