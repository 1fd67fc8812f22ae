// The check every imported body gets: the shells of a closed body turned by the sign of their
// volume, with volumes the test gives and with the product's measured ones.
#include "import/KxbodyORIENT.h"

#include "foundation/Kxtolerances.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/tests/KxtestBREP.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace
{

// Services whose shell volumes are the test's, by shell; the rest is the product's.
class KxgivenVOLUMES final : public KximportSERVICES
{
  public:
    std::map<const KxdbSHELL*, double> volumes;

    bool ShellVolumes(KxdbBODY& body, std::vector<double>& out, double) override
    {
        KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> shells(body.Shells());
        while (const KxdbSHELL* s = shells.NextItem()) {
            auto it = volumes.find(s);
            if (it == volumes.end())
                return false;
            out.push_back(it->second);
        }
        return true;
    }
};

std::unique_ptr<kxtest::PolyBody> Cube(double s)
{
    auto b = std::make_unique<kxtest::PolyBody>(kxtest::CubeCorners(s));
    kxtest::AddCubeFaces(*b);
    return b;
}

} // namespace

TEST(KxOrientShellsByVolume, ShellsOrientedByTheirVolumes)
{
    struct Case {
        const char* name;
        double outer, inner;
        bool flipOuter, flipInner;
    } cases[] = {
        {"right as they are", 5.0, -1.0, false, false},
        {"outer shell inside out", -5.0, -1.0, true, false},
        {"void with positive volume", 5.0, 1.0, false, true},
        {"both wrong", -5.0, 1.0, true, true},
    };
    for (const Case& c : cases) {
        kxtest::Cube outer;
        KxnameTABLE* t = outer.model.NameTable();
        KxrPTR<KxdbSHELL> inner(new KxdbSHELL(t, nullptr, KxdbSHELL::kClosed));
        KxrPTR<KxdbFACE> voidFace(
            new KxdbFACE(KxgeomBSPLsrf::MakeRectangle(outer.v[0]->Point(), 2.0, outer.v[1]->Point(), 1.0,
                                                      outer.v[2]->Point())
                             .get(),
                         t));
        inner->AddFace(voidFace.get(), false);
        outer.body->AddShell(inner.get());
        outer.body->kind = KxdbBODY::kClosed;
        KxgivenVOLUMES given;
        KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(outer.body->Shells());
        given.volumes[it.NextItem()] = c.outer;
        given.volumes[inner.get()] = c.inner;
        const double v0 = voidFace->GetSurface()->RangeEnd(0);
        outer.faces[0]->reversed = 1; // a flip only clears the mark
        EXPECT_TRUE(KxOrientShellsByVolume(*outer.body, true, 0.0, given)) << c.name;
        EXPECT_EQ(voidFace->GetSurface()->RangeEnd(0) != v0, c.flipInner) << c.name;
        EXPECT_EQ(outer.faces[0]->reversed == 0, c.flipOuter) << c.name;
        outer.body->kind = KxdbBODY::kOpen;
        EXPECT_FALSE(KxOrientShellsByVolume(*outer.body, true, 0.0, given)) << c.name;
        // Without a volume for every shell nothing is turned.
        outer.body->kind = KxdbBODY::kClosed;
        given.volumes.erase(inner.get());
        EXPECT_FALSE(KxOrientShellsByVolume(*outer.body, true, 0.0, given)) << c.name;
    }
}

// The product's volumes turn an inside-out solid outward and a void inward.
TEST(KxOrientShellsByVolume, MeasuredVolumesOrientTheShellsOfABody)
{
    struct Case {
        const char* name;
        bool outerInsideOut, innerOutward;
        double secondAt; // corner of the second, unit cube
        double secondVolume;
    } cases[] = {{"inside-out cube", true, false, 1.0, -3.0},
                 {"hollow cube with an outward void", false, true, 1.0, -3.0},
                 // A second solid beside the first is no void: it stays outward, or is turned so.
                 {"solid beside the cube", false, true, 5.0, 3.0},
                 {"inside-out solid beside the cube", false, false, 5.0, 3.0}};
    for (const Case& c : cases) {
        // A cube [0, 3]³ round (or beside) a unit cube, the body's second shell.
        std::vector<kxtest::P3> corners = kxtest::CubeCorners(3.0);
        for (const kxtest::P3& p : kxtest::CubeCorners(1.0))
            corners.push_back({p[0] + c.secondAt, p[1] + c.secondAt, p[2] + c.secondAt});
        auto b = std::make_unique<kxtest::PolyBody>(corners);
        kxtest::AddCubeFaces(*b);
        if (c.outerInsideOut)
            for (auto& f : b->faces)
                f->SwapUV();
        const size_t outerFaces = b->faces.size();
        b->shell.reset(new KxdbSHELL(b->model.NameTable(), nullptr, KxdbSHELL::kClosed));
        b->body->AddShell(b->shell.get());
        kxtest::AddCubeFaces(*b, -1, 8);
        if (!c.innerOutward)
            for (size_t i = outerFaces; i < b->faces.size(); ++i)
                b->faces[i]->SwapUV();
        b->body->kind = KxdbBODY::kClosed;
        std::vector<double> before;
        ASSERT_TRUE(KxShellVolumes(*b->body, before)) << c.name;
        ASSERT_EQ(before.size(), 2u);
        EXPECT_EQ(before[0] < 0.0, c.outerInsideOut) << c.name;
        EXPECT_EQ(before[1] > 0.0, c.innerOutward) << c.name;
        EXPECT_TRUE(KxOrientShellsByVolume(*b->body, true)) << c.name;
        std::vector<double> after;
        ASSERT_TRUE(KxShellVolumes(*b->body, after)) << c.name;
        EXPECT_NEAR(after[0], 81.0, 1e-9) << c.name;
        EXPECT_NEAR(after[1], c.secondVolume, 1e-9) << c.name;
    }
}

// The check every imported body gets (the product's preparation included) turns an inside-out
// solid outward and marks the body oriented.
TEST(KxEnsureBodyOrientation, TurnsAnInsideOutSolid)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube(1.0);
    for (auto& f : b->faces)
        f->SwapUV();
    Kxtolerances tol;
    ASSERT_TRUE(KxEnsureBodyOrientation(*b->body, false, 0, tol));
    EXPECT_EQ(b->body->kind, KxdbBODY::kClosed);
    EXPECT_TRUE(b->body->OrientedP());
    std::vector<double> v;
    ASSERT_TRUE(KxShellVolumes(*b->body, v));
    EXPECT_NEAR(v.at(0), 3.0, 1e-9);
}

namespace
{

// Services whose preparation fails and says so.
class KxfailingPREP final : public KximportSERVICES
{
  public:
    int calls = 0;
    int Prepare(KxdbBODY&, bool, int32_t, Kxtolerances&) override
    {
        ++calls;
        return 4;
    }
};

} // namespace

// A body whose preparation fails is not oriented and stays unmarked; an oriented one is not
// prepared again.
TEST(KxEnsureBodyOrientation, AFailedPreparationLeavesTheBodyUnoriented)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube(1.0);
    Kxtolerances tol;
    KxfailingPREP failing;
    EXPECT_FALSE(KxEnsureBodyOrientation(*b->body, false, 0, tol, failing));
    EXPECT_EQ(failing.calls, 1);
    EXPECT_FALSE(b->body->OrientedP());
    ASSERT_TRUE(KxEnsureBodyOrientation(*b->body, false, 0, tol));
    EXPECT_TRUE(KxEnsureBodyOrientation(*b->body, false, 0, tol, failing));
    EXPECT_EQ(failing.calls, 1);
}
