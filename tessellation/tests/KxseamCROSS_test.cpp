// Closed surfaces parted into two faces by one closed edge that crosses the
// surface's seam or runs along a knot line: prepared as an import is, the two
// faces keep their own sides, and the export mesh is watertight with the exact
// area on either side of the parting edge.
#include "analysis/KxanalyBOUNDED.h"
#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "tessellation/KxprepBODY.h"
#include "tessellation/KxtessEXPORT.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;
using P3 = std::array<double, 3>;

// Full circle about the z axis of radius r at height h, counter-clockwise seen
// from above, starting at the angle a0 (rational quadratic, four quarters).
KxrPTR<KxgeomBSPLcrv> CircleAboutZ(double r, double h, double a0)
{
    const double q = std::sqrt(0.5);
    static const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    static const double k[12] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    auto c = KxMakeRef<KxgeomBSPLcrv>(8, 2, false, false, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
    std::copy_n(k, 12, c->knots.knots);
    const double ca = std::cos(a0), sa = std::sin(a0);
    for (int i = 0; i < 9; ++i) {
        const double w = i % 2 ? q : 1.0;
        const double x = r * (ca * cx[i] - sa * cy[i]), y = r * (sa * cx[i] + ca * cy[i]);
        double* p = c->Ctlpt(i);
        p[0] = x * w;
        p[1] = y * w;
        p[2] = h * w;
        p[3] = w;
    }
    return c;
}

// A unit sphere about the origin with its poles on axis, its first meridian
// towards seam, parted into two faces by the circle about z at height h that
// starts at the angle a0.
struct PartedSphere {
    KxdbMODEL model;
    KxrPTR<KxdbBODY> body;
    std::vector<KxrPTR<KxdbFACE>> faces;

    PartedSphere(const P3& axis, const P3& seam, double h, double a0)
    {
        KxnameTABLE* t = model.NameTable();
        Kxtolerances tol;
        const double r = std::sqrt(1.0 - h * h);
        KxrPTR<KxgeomBSPLcrv> circle = CircleAboutZ(r, h, a0);
        double p[3];
        circle->StartPt(p);
        KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(p, t));
        KxrPTR<KxdbEDGE> edge(new KxdbEDGE(v.get(), v.get(), circle.get(), t));
        body.reset(new KxdbBODY(&model));
        KxrPTR<KxdbSHELL> shell(new KxdbSHELL(t, nullptr, KxdbSHELL::kClosed));
        body->AddShell(shell.get());
        const double C[3] = {0, 0, 0};
        for (const bool forward : {true, false}) {
            KxrPTR<KxgeomBSPLsrf> srf = KxSphereBsplSrf(C, axis.data(), seam.data(), 1.0, tol);
            KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
            new KxdbEDGEuse(edge.get(), loop.get(), forward ? nullptr : edge->RepEu(), forward, t);
            faces.emplace_back(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
            shell->AddFace(faces.back().get(), false);
        }
    }
};

struct PartedCASE {
    const char* name;
    P3 axis, seam;
    double h;  // height of the parting circle
    double a0; // where the circle starts
};

class SeamCross : public ::testing::TestWithParam<PartedCASE>
{
};

// The area of a mesh's triangles above and below the height h, and its edges
// not shared by exactly two triangles.
struct SIDES {
    double above = 0.0, below = 0.0;
    size_t open = 0;
};

SIDES Measure(const KxtessBODY& t, double h)
{
    SIDES s;
    std::map<std::pair<P3, P3>, int> sides;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            P3 q[3];
            for (int k = 0; k < 3; ++k)
                q[k] = {r[i + k].point[0], r[i + k].point[1], r[i + k].point[2]};
            const P3 a = {q[1][0] - q[0][0], q[1][1] - q[0][1], q[1][2] - q[0][2]};
            const P3 b = {q[2][0] - q[0][0], q[2][1] - q[0][1], q[2][2] - q[0][2]};
            const double area = 0.5 * std::sqrt(std::pow(a[1] * b[2] - a[2] * b[1], 2) +
                                                std::pow(a[2] * b[0] - a[0] * b[2], 2) +
                                                std::pow(a[0] * b[1] - a[1] * b[0], 2));
            ((q[0][2] + q[1][2] + q[2][2]) / 3 > h ? s.above : s.below) += area;
            for (int k = 0; k < 3; ++k)
                ++sides[{std::min(q[k], q[(k + 1) % 3]), std::max(q[k], q[(k + 1) % 3])}];
        }
    }
    for (const auto& [e, n] : sides)
        s.open += n != 2;
    return s;
}

TEST_P(SeamCross, EachFaceKeepsItsSideAndTheMeshIsWatertight)
{
    const PartedCASE& c = GetParam();
    PartedSphere s(c.axis, c.seam, c.h, c.a0);
    Kxtolerances tol;
    std::ostringstream notes;
    KxmsgSTREAM report(&notes);
    KxprepIMPORT import;
    import.report = &report;
    ASSERT_EQ(KxPrepareBodyLoops(*s.body, KxSourceIges, tol, import), 0);
    EXPECT_EQ(notes.str(), "");
    KxtopoWALK walk(*s.body);
    while (KxdbFACE* f = walk.NextFace())
        EXPECT_EQ(f->bad, 0);
    constexpr double chord = 1e-3;
    const auto t = KxTessBodyForExport(*s.body, 2.0, tol, {chord, 0.0}, false);
    ASSERT_EQ(t->FailedCount(), 0u);
    const SIDES m = Measure(*t, c.h);
    EXPECT_EQ(m.open, 0u);
    // The caps above and below the circle: 2 pi (1 - h) and 2 pi (1 + h), less a
    // little where the chords cut inside.
    const double above = 2 * kPi * (1 - c.h), below = 2 * kPi * (1 + c.h), slack = 8 * chord;
    EXPECT_LT(m.above, above * (1 + 1e-3));
    EXPECT_GT(m.above, above * (1 - slack));
    EXPECT_LT(m.below, below * (1 + 1e-3));
    EXPECT_GT(m.below, below * (1 - slack));
}

constexpr P3 kX = {1, 0, 0}, kY = {0, 1, 0}, kZ = {0, 0, 1};

INSTANTIATE_TEST_SUITE_P(Spheres, SeamCross,
                         ::testing::Values(
                             // Poles on z: the circle is a parallel, the equator a knot line of the surface.
                             PartedCASE{"equator", kZ, kX, 0.0, 0.0},
                             PartedCASE{"parallel_off_seam", kZ, kX, 0.5, 1.0},
                             // Poles on x, seam meridian over the top: the circle crosses the seam twice.
                             PartedCASE{"high_across_seam", kX, kZ, 0.5, 0.5 * kPi},
                             PartedCASE{"near_pole_across_seam", kX, kZ, 0.85, 0.3},
                             PartedCASE{"poles_on_y", kY, kZ, 0.5, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A circle that keeps off the seam bounds a disc on one face and a hole in the
// other: only the face whose loop is a hole gets the loop round the whole
// parameter rectangle, also where the model has no size to scale areas by.
TEST(SeamCrossLoops, OnlyTheHoleGetsTheNaturalLoop)
{
    for (const double h : {-0.3, -0.5, -0.7}) {
        SCOPED_TRACE(h);
        PartedSphere s(kX, kZ, h, 0.5 * kPi);
        Kxtolerances tol;
        ASSERT_EQ(KxPrepareBodyLoops(*s.body, KxSourceIges, tol, KxprepIMPORT{}), 0);
        ASSERT_EQ(s.body->FaceCount(), 2);
        int loops[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(s.faces[k]->bad, 0);
            loops[k] = s.faces[k]->Loops().Length();
        }
        EXPECT_EQ(loops[0] + loops[1], 3) << loops[0] << " " << loops[1];
    }
}

} // namespace
