// The check every imported body gets: the shells of a closed body turned by the sign of their
// volume, with volumes the test gives and with the product's measured ones.
#include "import/KxbodyORIENT.h"

#include "foundation/Kxtolerances.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/tests/KxtestBREP.h"
#include "tessellation/KxtessKEEP.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

namespace
{

// The decision as the export tessellation of the whole body gives it.
class KxmeshVOLUMES final : public KximportSERVICES
{
  public:
    bool ShellVolumes(KxdbBODY& body, std::vector<double>& volumes, double meshSize) override
    {
        return KxShellVolumes(body, volumes, meshSize);
    }
};

// The corners of the box [o, o + d] in the order of CubeCorners.
std::vector<kxtest::P3> BoxCorners(const kxtest::P3& o, const kxtest::P3& d)
{
    std::vector<kxtest::P3> p;
    for (int i = 0; i < 8; ++i)
        p.push_back({o[0] + d[0] * (i & 1), o[1] + d[1] * ((i >> 1) & 1), o[2] + d[2] * ((i >> 2) & 1)});
    return p;
}

// Boxes, each a shell of its own body after the first.
std::unique_ptr<kxtest::PolyBody> Boxes(const std::vector<std::pair<kxtest::P3, kxtest::P3>>& boxes)
{
    std::vector<kxtest::P3> corners;
    for (const auto& [o, d] : boxes)
        for (const kxtest::P3& p : BoxCorners(o, d))
            corners.push_back(p);
    auto b = std::make_unique<kxtest::PolyBody>(corners);
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (i > 0) {
            b->shell.reset(new KxdbSHELL(b->model.NameTable(), nullptr, KxdbSHELL::kClosed));
            b->body->AddShell(b->shell.get());
        }
        kxtest::AddCubeFaces(*b, -1, int(8 * i));
    }
    return b;
}

// The circle of the tube of a torus (radius r about the circle of radius R in the xy plane) at
// the angle 0 round the axis: from (R + r, 0, 0) up and over, over the parameters 0..4.
KxrPTR<KxgeomBSPLcrv> TubeCircle(double R, double r)
{
    const double q = std::sqrt(0.5);
    auto c = KxMakeRef<KxgeomBSPLcrv>(8, 2, false, false, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
    static const double k[12] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    std::copy_n(k, 12, c->Knots().knots);
    const double prof[9][3] = {{R + r, 0, 1},  {R + r, r, q}, {R, r, 1},      {R - r, r, q}, {R - r, 0, 1},
                               {R - r, -r, q}, {R, -r, 1},    {R + r, -r, q}, {R + r, 0, 1}};
    for (int i = 0; i < 9; ++i) {
        const double w = prof[i][2];
        const double cp[4] = {prof[i][0] * w, 0.0, prof[i][1] * w, w};
        std::copy_n(cp, 4, c->Ctlpt(i));
    }
    return c;
}

// A torus of one face: its loop runs along the seam circle round the axis, round the tube, back
// along the first and back round the tube, through the one vertex where the seams cross.
struct TorusBody : kxtest::PolyBody {
    TorusBody(double R, double r) : PolyBody({{R + r, 0, 0}})
    {
        KxnameTABLE* t = model.NameTable();
        KxrPTR<KxdbEDGE> round(new KxdbEDGE(v[0].get(), v[0].get(), kxtest::Circle(R + r, 0).get(), t));
        KxrPTR<KxdbEDGE> tube(new KxdbEDGE(v[0].get(), v[0].get(), TubeCircle(R, r).get(), t));
        edges[{0, 0}] = round;
        edges[{1, 1}] = tube;
        KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Torus(R, r));
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        (new KxdbEDGEuse(round.get(), loop.get(), nullptr, true, t))
            ->AddPcurve(kxtest::Line2(0, 0, 4, 0).get());
        (new KxdbEDGEuse(tube.get(), loop.get(), nullptr, true, t))
            ->AddPcurve(kxtest::Line2(4, 0, 4, 4).get());
        KxrPTR<KxgeomBSPLcrv> back = kxtest::Line2(0, 4, 4, 4);
        back->Reverse();
        (new KxdbEDGEuse(round.get(), loop.get(), round->RepEu(), false, t))->AddPcurve(back.get());
        KxrPTR<KxgeomBSPLcrv> down = kxtest::Line2(0, 0, 0, 4);
        down->Reverse();
        (new KxdbEDGEuse(tube.get(), loop.get(), tube->RepEu(), false, t))->AddPcurve(down.get());
        faces.emplace_back(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
        shell->AddFace(faces.back().get(), false);
    }
};

void TurnShell(KxdbSHELL& s)
{
    KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> faces(s.Faces());
    while (KxdbFACE* f = faces.NextItem())
        f->SwapUV();
}

std::vector<KxdbSHELL*> ShellsOf(KxdbBODY& body)
{
    std::vector<KxdbSHELL*> out;
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(body.Shells());
    while (KxdbSHELL* s = it.NextItem())
        out.push_back(s);
    return out;
}

} // namespace

// The decision from a coarse mesh, where it is sure, is the one the export tessellation gives, on
// shells of every kind and in every combination of their windings; the coarse mesh is sure where
// the shell is not a sliver, and the unsure ones are decided on the export tessellation.
TEST(KxShellsToTurn, TheCoarseDecisionIsTheExportMeshOne)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<kxtest::PolyBody>()> make;
        bool sure; // the coarse mesh is sure of every sign (planar faces give exact integrals)
    } cases[] = {
        {"cube", [] { return Cube(1.0); }, true},
        {"hollow cube (a void shell)",
         [] {
             return Boxes({{{0, 0, 0}, {3, 3, 3}}, {{1, 1, 1}, {1, 1, 1}}});
         },
         true},
        {"two cubes touching",
         [] {
             return Boxes({{{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {1, 1, 1}}});
         },
         true},
        {"thin plate",
         [] {
             return Boxes({{{0, 0, 0}, {1, 1, 0.01}}});
         },
         true},
        {"plate with a thin void",
         [] {
             return Boxes({{{0, 0, 0}, {1, 1, 1}}, {{0.2, 0.2, 0.5}, {0.6, 0.6, 0.001}}});
         },
         true},
        {"thin disc", [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::CylinderBody(1.0, 0.01)); },
         true},
        {"thin rod", [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::CylinderBody(0.01, 1.0)); },
         false},
        {"box arched by a B-spline top",
         [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::ArchedBox(0.5)); }, true},
        {"box arched a hair", [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::ArchedBox(0.001)); },
         true},
        {"cone over a B-spline base",
         [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::ConeBody(2.0)); }, true},
        {"sphere of one face", [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::SphereBody(1.0)); },
         true},
        {"torus of one face", [] { return std::unique_ptr<kxtest::PolyBody>(new TorusBody(3.0, 1.0)); },
         true},
        {"thin torus", [] { return std::unique_ptr<kxtest::PolyBody>(new TorusBody(3.0, 0.02)); }, false},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<kxtest::PolyBody> b = c.make();
        b->body->kind = KxdbBODY::kClosed;
        const std::vector<KxdbSHELL*> shells = ShellsOf(*b->body);
        std::vector<double> signs;
        EXPECT_EQ(KxShellVolumeSigns(*b->body, signs), c.sure) << c.name;
        // Every combination of the shells' windings.
        size_t turnedOnce = 0;
        for (unsigned mask = 0; mask < (1u << shells.size()); ++mask) {
            for (size_t i = 0; i < shells.size(); ++i)
                if (mask & (1u << i))
                    TurnShell(*shells[i]);
            b->body->ClearCaches();
            KxmeshVOLUMES mesh;
            std::vector<KxdbSHELL*> byMesh, byProduct;
            ASSERT_TRUE(KxShellsToTurn(*b->body, true, 0.0, mesh, byMesh)) << c.name;
            ASSERT_TRUE(KxShellsToTurn(*b->body, true, 0.0, KxImportServices(), byProduct)) << c.name;
            EXPECT_EQ(byMesh, byProduct) << c.name << ", windings " << mask;
            turnedOnce += byMesh.size();
            for (size_t i = 0; i < shells.size(); ++i)
                if (mask & (1u << i))
                    TurnShell(*shells[i]);
            b->body->ClearCaches();
        }
        // Each shell is turned in exactly half of the combinations: the decision reads its winding.
        EXPECT_EQ(turnedOnce, shells.size() << (shells.size() - 1)) << c.name;
    }
}

// Closed shells whose planar faces are open to the outside take their signs from those faces, with
// no mesh made: the signs are the export tessellation's, in both windings. A shell with a hole
// (open) is left to the mesh: a ray could leave through the hole.
TEST(KxShellVolumeSigns, OpenPlanarFacesSettleTheSignsWithoutAMesh)
{
    const std::function<std::unique_ptr<kxtest::PolyBody>()> makers[] = {
        [] { return Cube(1.0); },
        [] {
            return Boxes({{{0, 0, 0}, {3, 3, 3}}, {{1, 1, 1}, {1, 1, 1}}});
        },
        [] {
            return Boxes({{{0, 0, 0}, {1, 1, 0.01}}});
        },
    };
    for (size_t m = 0; m < std::size(makers); ++m) {
        const std::unique_ptr<kxtest::PolyBody> b = makers[m]();
        b->body->kind = KxdbBODY::kClosed;
        const std::vector<KxdbSHELL*> shells = ShellsOf(*b->body);
        for (KxdbSHELL* s : shells)
            s->kind = KxdbSHELL::kClosed;
        for (int turn = 0; turn < 2; ++turn) {
            if (turn == 1) {
                for (KxdbSHELL* s : shells)
                    TurnShell(*s);
                b->body->ClearCaches();
            }
            const int64_t before = KxBodyMeshCount();
            std::vector<double> signs;
            ASSERT_TRUE(KxShellVolumeSigns(*b->body, signs)) << m;
            EXPECT_EQ(KxBodyMeshCount(), before) << m;
            std::vector<double> volumes;
            ASSERT_TRUE(KxShellVolumes(*b->body, volumes)) << m;
            ASSERT_EQ(signs.size(), volumes.size()) << m;
            for (size_t i = 0; i < signs.size(); ++i)
                EXPECT_EQ(signs[i] > 0.0, volumes[i] > 0.0) << m << " shell " << i << " turned " << turn;
        }
        shells.front()->kind = KxdbSHELL::kOpen;
        const int64_t before = KxBodyMeshCount();
        std::vector<double> signs;
        KxShellVolumeSigns(*b->body, signs);
        EXPECT_GT(KxBodyMeshCount(), before) << m;
    }
}

// A closed sphere has no planar face, but a ray from it away from its centre never meets it again:
// with its analytic form the sign comes from that ray, with no mesh, in both windings. A form that
// does not hold on the face (another radius) settles nothing and the mesh gives the sign.
TEST(KxShellVolumeSigns, SpheresSettleTheSignAwayFromTheirCentre)
{
    struct Case {
        const char* name;
        double formRadius;
        bool meshed;
    };
    const Case cases[] = {{"the sphere's form", 2.0, false}, {"a form of another radius", 2.5, true}};
    for (const Case& c : cases) {
        kxtest::SphereBody b(2.0);
        b.body->kind = KxdbBODY::kClosed;
        KxrPTR<Kxsphere> form(new Kxsphere);
        form->radius = c.formRadius;
        b.faces.front()->GetSurface()->SetAnalySrf(form, true);
        const std::vector<KxdbSHELL*> shells = ShellsOf(*b.body);
        for (KxdbSHELL* s : shells)
            s->kind = KxdbSHELL::kClosed;
        for (int turn = 0; turn < 2; ++turn) {
            if (turn == 1) {
                TurnShell(*shells.front());
                b.body->ClearCaches();
            }
            const int64_t before = KxBodyMeshCount();
            std::vector<double> signs;
            ASSERT_TRUE(KxShellVolumeSigns(*b.body, signs)) << c.name;
            EXPECT_EQ(KxBodyMeshCount() > before, c.meshed) << c.name;
            std::vector<double> volumes;
            ASSERT_TRUE(KxShellVolumes(*b.body, volumes)) << c.name;
            ASSERT_EQ(signs.size(), 1u) << c.name;
            ASSERT_EQ(volumes.size(), 1u) << c.name;
            EXPECT_EQ(signs[0] > 0.0, volumes[0] > 0.0) << c.name << " turned " << turn;
        }
    }
}
