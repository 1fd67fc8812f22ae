/*
 * Checks the search for the point of a model nearest to a query point. A test puts the query into
 * a KxclosestRESULT, hands it to KxClosestToPicks with a list of picks or to KxClosestToModel, and
 * reads distance, point and entity back from the same object. Several tests call again with that
 * object, so the query must survive a search and the old answer must not leak into the next one.
 */
#include "measure/KxclosestPT.h"

#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplBUILD.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdrawPATH.h"
#include "model/KxrecFACETS.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// The tests index this cube's faces by the order AddCubeFaces gives them. The model is part of the
// returned object, so face pointers taken from it are good only while that object lives.
std::unique_ptr<kxtest::PolyBody> Cube()
{
    auto b = std::make_unique<kxtest::PolyBody>(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(*b);
    return b;
}

// Records what a search reports as progress: amounts add up in done, while SetProgress overwrites
// it. A total still at -1 means no phase was ever announced.
class CountingSINK final : public KxprogSINK
{
  public:
    bool ActiveP() const override { return true; }
    void SetPhaseTotal(int64_t amount) override { total = amount; }
    void AddProgress(double amount) override { done += amount; }
    void SetProgress(double value) override { done = value; }
    void EndPhase() override {}
    void SetDisabled(bool) override {}
    bool DisabledP() const override { return false; }
    int64_t total = -1;
    double done = 0;
};

TEST(ClosestPoint, APointOnAPickedFaceIsItsOwnClosestPoint)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube();
    Kxtolerances tol;
    KxclosestRESULT r;
    r.query[0] = 0.25;
    r.query[1] = 0.75;
    r.query[2] = 1.0;
    // The top face is the second of the cube's faces.
    ASSERT_TRUE(KxClosestToPicks({{b->faces[1].get(), nullptr, {-1, 0}}}, r, tol));
    EXPECT_NEAR(r.distance, 0.0, 1e-9);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(r.point[k], r.query[k], 1e-9);
    EXPECT_EQ(r.entity, b->faces[1].get());
}

TEST(ClosestPoint, OfTwoPicksAtOneDistanceTheFirstIsKept)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube();
    Kxtolerances tol;
    // The middle of the cube: every face half a unit away.
    KxclosestRESULT r;
    r.query[0] = r.query[1] = r.query[2] = 0.5;
    // Both orders are tried because the tie must be settled by place in the list. A search that
    // favoured one of the two faces for another reason would fail one pass.
    for (const int first : {2, 4}) {
        const int second = first == 2 ? 4 : 2;
        ASSERT_TRUE(KxClosestToPicks({{b->faces[size_t(first)].get(), nullptr, {-1, 0}},
                                      {b->faces[size_t(second)].get(), nullptr, {-1, 0}}},
                                     r, tol));
        EXPECT_NEAR(r.distance, 0.5, 1e-9);
        EXPECT_EQ(r.entity, b->faces[size_t(first)].get()) << first;
    }
}

TEST(ClosestPoint, APickedFacetOfAPlacedMesh)
{
    KxdbMODEL model;
    auto* mesh = new KxdbPOLYGON(&model, u"mesh");
    KxrecFACETS r;
    const double far[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const double near[9] = {0, 0, 5, 1, 0, 5, 0, 1, 5};
    r.Store().AddFacet(far, 3, nullptr);
    r.Store().AddFacet(near, 3, nullptr);
    mesh->SetRecords(r);
    auto g = KxMakeRef<KxdbINSTgroup>(model.NameTable(), nullptr);
    g->AddEnt(mesh);
    model.ReleaseEnt(mesh);
    auto* inst = new KxdbINSTANCE(g.get(), &model, nullptr);
    inst->SetXform(std::make_unique<KxviewMATRIX>(100.0, 0.0, 0.0));
    KxdrawPATH path;
    path.Push(inst);
    Kxtolerances tol;
    KxclosestRESULT res;
    // In the mesh's own coordinates this is (0.25, 0.25, 6), over the inside of both triangles
    // since 0.25 + 0.25 < 1. The distances are therefore plain height differences, 6 - 0 = 6 and 6
    // - 5 = 1.
    res.query[0] = 100.25;
    res.query[1] = 0.25;
    res.query[2] = 6.0;
    // Only the picked facet counts: the first, at z = 0, though the other is nearer.
    ASSERT_TRUE(KxClosestToPicks({{mesh, &path, {0, 0}}}, res, tol));
    EXPECT_NEAR(res.distance, 6.0, 1e-12);
    EXPECT_NEAR(res.point[0], 100.25, 1e-12);
    EXPECT_NEAR(res.point[2], 0.0, 1e-12);
    EXPECT_EQ(res.entity, mesh);
    EXPECT_EQ(res.subIndex[1], 0);
    ASSERT_TRUE(KxClosestToPicks({{mesh, &path, {0, 1}}}, res, tol));
    EXPECT_NEAR(res.distance, 1.0, 1e-12);
    EXPECT_EQ(res.subIndex[1], 1);
}

TEST(ClosestPoint, TheWholeModelAndAModelOfCurvesOnly)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube();
    Kxtolerances tol;
    CountingSINK meter;
    KxclosestRESULT r;
    r.query[0] = 0.5;
    r.query[1] = 0.5;
    r.query[2] = 3.0;
    ASSERT_TRUE(KxClosestToModel(b->model, r, tol, &meter));
    EXPECT_NEAR(r.distance, 2.0, 1e-7);
    EXPECT_EQ(r.entity, b->faces[1].get());
    // The meter is told of six units and receives six, as many as the cube has faces.
    EXPECT_EQ(meter.total, 6);
    EXPECT_EQ(meter.done, 6.0);

    KxdbMODEL curves;
    const double a[3] = {0, 0, 0}, c[3] = {1, 0, 0};
    // The model passed to the constructor takes the new entity in, so the pointer is not kept
    // here.
    new KxdbTOPbsplCRV(KxBsplLineSeg(a, c, 1, 3).get(), &curves);
    new KxdbTOPpt(0.5, 0.5, 0.5, &curves);
    KxclosestRESULT none;
    EXPECT_FALSE(KxClosestToModel(curves, none, tol));
    EXPECT_FALSE(none.found);
}

} // namespace
