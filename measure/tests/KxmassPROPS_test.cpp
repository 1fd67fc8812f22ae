#include "measure/KxmassPROPS.h"

#include "foundation/KxprogSINK.h"
#include "foundation/KxthreadPOOL.h"
#include "geometry/KxsrfAREA.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace
{

using std::numbers::pi;

std::unique_ptr<kxtest::PolyBody> Cube(double s)
{
    auto b = std::make_unique<kxtest::PolyBody>(kxtest::CubeCorners(s));
    kxtest::AddCubeFaces(*b);
    return b;
}

// A circle of radius r in the plane y = 0 about (R, 0, 0), from (R + r, 0, 0) up through
// (R, 0, r): the tube circle of the torus below at u = 0.
KxrPTR<KxgeomBSPLcrv> TubeCircle(double R, double r)
{
    const double q = std::sqrt(0.5);
    static const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cz[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, q, 1, q, 1, q, 1, q, 1};
    static const double k[12] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    auto c = KxMakeRef<KxgeomBSPLcrv>(8, 2, false, false, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
    std::copy_n(k, 12, c->Knots().knots);
    for (int i = 0; i < 9; ++i) {
        double* p = c->Ctlpt(i);
        p[0] = (R + r * cx[i]) * cw[i];
        p[1] = 0.0;
        p[2] = r * cz[i] * cw[i];
        p[3] = cw[i];
    }
    return c;
}

KxrPTR<KxgeomBSPLcrv> Backwards(KxrPTR<KxgeomBSPLcrv> c)
{
    c->Reverse();
    return c;
}

// A torus of tube radius r about the circle of radius R: one face whose loop runs along the
// outer equator, up the tube circle, back along the equator and down the tube circle (both
// closed edges used twice, as the seams of a sphere are).
struct TorusBody : kxtest::PolyBody {
    TorusBody(double R, double r) : PolyBody({{R + r, 0, 0}})
    {
        KxnameTABLE* t = model.NameTable();
        KxrPTR<KxdbEDGE> equator(new KxdbEDGE(v[0].get(), v[0].get(), kxtest::Circle(R + r, 0).get(), t));
        KxrPTR<KxdbEDGE> tube(new KxdbEDGE(v[0].get(), v[0].get(), TubeCircle(R, r).get(), t));
        edges[{0, 0}] = equator;
        edges[{1, 1}] = tube;
        KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Torus(R, r));
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        (new KxdbEDGEuse(equator.get(), loop.get(), nullptr, true, t))
            ->AddPcurve(kxtest::Line2(0, 0, 4, 0).get());
        (new KxdbEDGEuse(tube.get(), loop.get(), nullptr, true, t))
            ->AddPcurve(kxtest::Line2(4, 0, 4, 4).get());
        (new KxdbEDGEuse(equator.get(), loop.get(), equator->RepEu(), false, t))
            ->AddPcurve(Backwards(kxtest::Line2(0, 4, 4, 4)).get());
        (new KxdbEDGEuse(tube.get(), loop.get(), tube->RepEu(), false, t))
            ->AddPcurve(kxtest::Line2(0, 4, 0, 0).get());
        faces.emplace_back(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
        shell->AddFace(faces.back().get(), false);
    }
};

// A square plate [-2, 2]² x [0, h] with a round hole of radius r about the z axis: the top face
// holds the hole's circle as a clockwise inner loop, the bottom face is the same plane turned
// round by its flag, and the hole's wall is a cylinder whose outward side faces the axis.
struct HoledPlate : kxtest::PolyBody {
    HoledPlate(double r, double h)
        : PolyBody({{-2, -2, 0},
                    {2, -2, 0},
                    {2, 2, 0},
                    {-2, 2, 0},
                    {-2, -2, h},
                    {2, -2, h},
                    {2, 2, h},
                    {-2, 2, h},
                    {r, 0, 0},
                    {r, 0, h}})
    {
        KxnameTABLE* t = model.NameTable();
        Face({0, 1, 5, 4});
        Face({1, 2, 6, 5});
        Face({2, 3, 7, 6});
        Face({3, 0, 4, 7});
        KxrPTR<KxdbEDGE> bottom(new KxdbEDGE(v[8].get(), v[8].get(), kxtest::Circle(r, 0).get(), t));
        KxrPTR<KxdbEDGE> top(new KxdbEDGE(v[9].get(), v[9].get(), kxtest::Circle(r, h).get(), t));
        KxrPTR<KxdbEDGE> seam(
            new KxdbEDGE(v[8].get(), v[9].get(), KxBsplLineSeg(v[8]->Point(), v[9]->Point(), 1, 3).get(), t));
        edges[{8, 8}] = bottom;
        edges[{9, 9}] = top;
        edges[{8, 9}] = seam;
        // The wall: the cylinder's loop run clockwise in its parameter plane, the face flagged.
        KxrPTR<KxgeomBSPLsrf> side(kxprojtest::Cylinder(r, 0, h));
        KxrPTR<KxdbLOOP> wall(new KxdbLOOP(t));
        (new KxdbEDGEuse(seam.get(), wall.get(), nullptr, true, t))
            ->AddPcurve(kxtest::Line2(0, 0, 0, 1).get());
        (new KxdbEDGEuse(top.get(), wall.get(), nullptr, true, t))
            ->AddPcurve(kxtest::Line2(0, 1, 4, 1).get());
        (new KxdbEDGEuse(seam.get(), wall.get(), seam->RepEu(), false, t))
            ->AddPcurve(kxtest::Line2(4, 1, 4, 0).get());
        (new KxdbEDGEuse(bottom.get(), wall.get(), nullptr, false, t))
            ->AddPcurve(Backwards(kxtest::Line2(0, 0, 4, 0)).get());
        faces.emplace_back(new KxdbFACE(side.get(), t, nullptr, wall.get()));
        faces.back()->reversed = 1;
        shell->AddFace(faces.back().get(), false);
        // The top faces up: (u, v) = (x + 2, y + 2); the hole runs clockwise.
        const kxtest::P3 X{1, 0, 0}, Y{0, 1, 0};
        const kxtest::P3 Ot{-2, -2, h}, Ob{-2, -2, 0};
        KxrPTR<KxdbLOOP> topOuter(Loop({4, 5, 6, 7}, Ot, X, Y));
        faces.emplace_back(
            new KxdbFACE(KxgeomBSPLsrf::MakeRectangle(Ot.data(), 4, X.data(), 4, Y.data()).get(), t, nullptr,
                         topOuter.get()));
        KxrPTR<KxdbLOOP> topHole(new KxdbLOOP(t));
        (new KxdbEDGEuse(top.get(), topHole.get(), top->RepEu(), false, t))
            ->AddPcurve(Backwards(kxtest::Circle(r, 0, true)).get());
        faces.back()->AddLoop(topHole.get());
        shell->AddFace(faces.back().get(), false);
        // The bottom faces down through its flag: its loops run the other way round.
        KxrPTR<KxdbLOOP> bottomOuter(Loop({0, 3, 2, 1}, Ob, X, Y));
        faces.emplace_back(
            new KxdbFACE(KxgeomBSPLsrf::MakeRectangle(Ob.data(), 4, X.data(), 4, Y.data()).get(), t, nullptr,
                         bottomOuter.get()));
        KxrPTR<KxdbLOOP> bottomHole(new KxdbLOOP(t));
        (new KxdbEDGEuse(bottom.get(), bottomHole.get(), bottom->RepEu(), true, t))
            ->AddPcurve(kxtest::Circle(r, 0, true).get());
        faces.back()->AddLoop(bottomHole.get());
        faces.back()->reversed = 1;
        shell->AddFace(faces.back().get(), false);
    }
};

// The unit cube as a polygon mesh: twelve triangles or six quads, wound outward.
std::unique_ptr<KxdbPOLYGON> CubeMesh(bool quads)
{
    static const int kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                     {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const std::vector<kxtest::P3> p = kxtest::CubeCorners(1.0);
    KxrecFACETS r;
    for (const auto& f : kFaces) {
        double c[12];
        for (int k = 0; k < 4; ++k)
            std::copy_n(p[size_t(f[k])].data(), 3, c + 3 * k);
        if (quads) {
            r.Store().AddFacet(c, 4, nullptr);
        } else {
            const double t0[9] = {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]};
            const double t1[9] = {c[6], c[7], c[8], c[9], c[10], c[11], c[0], c[1], c[2]};
            r.Store().AddFacet(t0, 3, nullptr);
            r.Store().AddFacet(t1, 3, nullptr);
        }
    }
    auto m = std::make_unique<KxdbPOLYGON>();
    m->SetRecords(r);
    return m;
}

// All four measures of one selection.
struct Measures {
    double area = 0, volume = 0, centroid[3] = {0, 0, 0}, moments[3] = {0, 0, 0};
    bool centroidFound = false;
};

Measures Measure(const std::vector<KxmassITEM>& items, bool parallel = true)
{
    Kxtolerances tol;
    Measures m;
    m.area = KxMassIntegrate(items, 0, tol, nullptr, nullptr, parallel).sums[0];
    m.volume = KxMassVolume(KxMassIntegrate(items, 1, tol, nullptr, nullptr, parallel));
    m.centroidFound = KxMassCentroid(KxMassIntegrate(items, 4, tol, nullptr, nullptr, parallel), m.centroid);
    const double origin[3] = {0, 0, 0};
    KxMassMoments(KxMassIntegrate(items, 7, tol, nullptr, nullptr, parallel), origin, m.moments);
    return m;
}

void ExpectUnitCube(const Measures& m, const char* what)
{
    EXPECT_NEAR(m.area, 6.0, 1e-9) << what;
    EXPECT_NEAR(m.volume, 1.0, 1e-9) << what;
    ASSERT_TRUE(m.centroidFound) << what;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(m.centroid[k], 0.5, 1e-9) << what << " centroid " << k;
        EXPECT_NEAR(m.moments[k], 2.0 / 3.0, 1e-9) << what << " moment " << k;
    }
}

TEST(MassProps, UnitCubeAsBodyAndAsMeshes)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube(1.0);
    ExpectUnitCube(Measure({{b->body, nullptr}}), "body");
    const std::unique_ptr<KxdbPOLYGON> tri = CubeMesh(false);
    const std::unique_ptr<KxdbPOLYGON> quad = CubeMesh(true);
    EXPECT_EQ(tri->Count(), 12);
    EXPECT_EQ(quad->Count(), 6);
    ExpectUnitCube(Measure({{tri.get(), nullptr}}), "12 triangles");
    ExpectUnitCube(Measure({{quad.get(), nullptr}}), "6 quads");
}

// The faces of a body all turned inward: the volume and its sums change sign and the body is
// said to be inside out, both by the measure and by the one signed-volume test.
TEST(MassProps, ReversedFacesGiveANegativeVolume)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube(1.0);
    Kxtolerances tol;
    EXPECT_FALSE(KxNegativeVolumeP(*b->body, tol));
    for (const KxrPTR<KxdbFACE>& f : b->faces)
        f->reversed = f->reversed ? 0 : 1;
    const KxmassSUMS s = KxMassIntegrate({{b->body, nullptr}}, 1, tol);
    EXPECT_NEAR(KxMassVolume(s), -1.0, 1e-9);
    EXPECT_TRUE(KxMassInsideOutP(s));
    EXPECT_TRUE(KxNegativeVolumeP(*b->body, tol));
    const KxmassSUMS m = KxMassIntegrate({{b->body, nullptr}}, 7, tol);
    EXPECT_TRUE(KxMassInsideOutP(m));
}

struct ClosedFORM {
    const char* name;
    std::function<std::unique_ptr<kxtest::PolyBody>()> make;
    double area, volume;
    double centroid[3];
    double relTol;
};

class MassClosedForm : public ::testing::TestWithParam<ClosedFORM>
{
};

// Curved faces, seams, poles and an inner loop along a circle (the boundary strips of a hole
// must be taken away, not added) against their closed forms.
TEST_P(MassClosedForm, AreaVolumeAndCentroid)
{
    const ClosedFORM& c = GetParam();
    const std::unique_ptr<kxtest::PolyBody> b = c.make();
    const Measures m = Measure({{b->body, nullptr}});
    EXPECT_NEAR(m.area, c.area, c.relTol * c.area) << c.name;
    EXPECT_NEAR(m.volume, c.volume, c.relTol * c.volume) << c.name;
    ASSERT_TRUE(m.centroidFound) << c.name;
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(m.centroid[k], c.centroid[k], c.relTol * 4.0) << c.name << " " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, MassClosedForm,
    ::testing::Values(ClosedFORM{"sphere",
                                 [] {
                                     return std::unique_ptr<kxtest::PolyBody>(new kxtest::SphereBody(2.0));
                                 },
                                 16.0 * pi,
                                 32.0 / 3.0 * pi,
                                 {0, 0, 0},
                                 1e-6},
                      ClosedFORM{"torus",
                                 [] { return std::unique_ptr<kxtest::PolyBody>(new TorusBody(3.0, 1.0)); },
                                 4.0 * pi* pi * 3.0,
                                 2.0 * pi* pi * 3.0,
                                 {0, 0, 0},
                                 1e-6},
                      ClosedFORM{"plate with a hole",
                                 [] { return std::unique_ptr<kxtest::PolyBody>(new HoledPlate(1.0, 0.5)); },
                                 2.0 * (16.0 - pi) + 4.0 * 4.0 * 0.5 + 2.0 * pi * 0.5,
                                 (16.0 - pi) * 0.5,
                                 {0, 0, 0.25},
                                 1e-6}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

TEST(MassProps, SerialEqualsParallel)
{
    KxSetCoreCount(4);
    HoledPlate b(1.0, 0.5);
    const Measures serial = Measure({{b.body, nullptr}}, false);
    const Measures parallel = Measure({{b.body, nullptr}}, true);
    const auto same = [](double x, double y) {
        return std::fabs(x - y) <= 1e-12 * std::max(1.0, std::fabs(x));
    };
    EXPECT_TRUE(same(serial.area, parallel.area));
    EXPECT_TRUE(same(serial.volume, parallel.volume));
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(same(serial.centroid[k], parallel.centroid[k])) << k;
        EXPECT_TRUE(same(serial.moments[k], parallel.moments[k])) << k;
    }
    KxSetCoreCount(0);
}

// Reports that would be lost or torn if two pool workers added at once: the sink counts without a
// lock of its own and notes any overlap.
class CountingSINK final : public KxprogSINK
{
  public:
    bool ActiveP() const override { return true; }
    void SetPhaseTotal(int64_t amount) override { total = amount; }
    void AddProgress(double amount) override
    {
        if (inside.exchange(true))
            overlaps.fetch_add(1);
        const double before = done;
        std::this_thread::yield();
        done = before + amount;
        inside.store(false);
    }
    void SetProgress(double value) override { done = value; }
    void EndPhase() override {}
    void SetDisabled(bool) override {}
    bool DisabledP() const override { return false; }

    int64_t total = 0;
    double done = 0;
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
};

TEST(MassProps, PoolWorkersAdvanceTheMeterOneAtATime)
{
    KxSetCoreCount(4);
    // Seven faces, so the pool runs in parallel, and a mesh of twelve facets.
    HoledPlate b(1.0, 0.5);
    const std::unique_ptr<KxdbPOLYGON> mesh = CubeMesh(false);
    CountingSINK meter;
    const KxmassSUMS s =
        KxMassIntegrate({{b.body, nullptr}, {mesh.get(), nullptr}}, 1, Kxtolerances(), &meter);
    EXPECT_EQ(s.faces, 7);
    EXPECT_EQ(s.facets, 12);
    EXPECT_EQ(meter.total, 350 * 7 + 12);
    EXPECT_EQ(meter.done, 300.0 * 7 + 12);
    EXPECT_EQ(meter.overlaps.load(), 0);
    KxSetCoreCount(0);
}

TEST(MassProps, ResultsFollowTheTransformAndTheReferencePoint)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube(1.0);
    const std::unique_ptr<KxdbPOLYGON> mesh = CubeMesh(true);
    const KxviewMATRIX move(10.0, 0.0, -4.0);
    for (KxdbENTITY* e : {static_cast<KxdbENTITY*>(b->body), static_cast<KxdbENTITY*>(mesh.get())}) {
        const Measures m = Measure({{e, &move}});
        EXPECT_NEAR(m.volume, 1.0, 1e-9);
        EXPECT_NEAR(m.centroid[0], 10.5, 1e-9);
        EXPECT_NEAR(m.centroid[1], 0.5, 1e-9);
        EXPECT_NEAR(m.centroid[2], -3.5, 1e-9);
        // About the x axis through the origin: ∫(y² + z²) dV = 1/3 + (3.5² + 1/12).
        EXPECT_NEAR(m.moments[0], 1.0 / 3.0 + 3.5 * 3.5 + 1.0 / 12.0, 1e-9);
        // The sums are relative to the box centre: the first moments vanish there.
        const KxmassSUMS s = KxMassIntegrate({{e, &move}}, 4, Kxtolerances());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(s.sums[k], 0.0, 1e-9);
    }
}

TEST(MassProps, ZeroVolumeHasNoCentroid)
{
    // An open face alone (a square sheet) and an empty mesh enclose nothing.
    kxtest::PolyBody sheet({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    sheet.Face({0, 1, 2, 3});
    KxdbPOLYGON empty;
    double c[3] = {7, 7, 7};
    for (KxdbENTITY* e : {static_cast<KxdbENTITY*>(sheet.body), static_cast<KxdbENTITY*>(&empty)}) {
        EXPECT_FALSE(KxMassCentroid(KxMassIntegrate({{e, nullptr}}, 4, Kxtolerances()), c));
        EXPECT_EQ(c[0], 7.0);
    }
}

TEST(MassProps, AreaOfAWholeSurface)
{
    const KxrPTR<KxgeomBSPLsrf> sphere(kxprojtest::Sphere(2.0));
    Kxtolerances tol;
    EXPECT_NEAR(KxSrfArea(*sphere, nullptr, tol), 16.0 * pi, 1e-6 * 16.0 * pi);
    const KxviewMATRIX twice(KxSCALE, 2.0, 2.0, 2.0);
    EXPECT_NEAR(KxSrfArea(*sphere, &twice, tol), 64.0 * pi, 1e-6 * 64.0 * pi);
}

TEST(MassProps, FaceAreaAndCentroid)
{
    HoledPlate b(1.0, 0.5);
    Kxtolerances tol;
    // The top face: the square less the hole, centred on the axis at the top.
    KxdbFACE* top = b.faces[5].get();
    EXPECT_NEAR(KxFaceArea(*top, nullptr, tol), 16.0 - pi, 1e-6);
    const KxviewMATRIX move(1.0, 2.0, 3.0);
    double c[3], area = 0;
    ASSERT_TRUE(KxFaceCentroid(*top, &move, c, area, tol));
    EXPECT_NEAR(area, 16.0 - pi, 1e-6);
    EXPECT_NEAR(c[0], 1.0, 1e-7);
    EXPECT_NEAR(c[1], 2.0, 1e-7);
    EXPECT_NEAR(c[2], 3.5, 1e-7);
}

} // namespace
