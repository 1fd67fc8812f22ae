// Closed surfaces parted into two faces by one closed edge that crosses the
// surface's seam or runs along a knot line: prepared as an import is, the two
// faces keep their own sides, and the export mesh is watertight with the exact
// area on either side of the parting edge.
#include "geometry/KxanalyBOUNDED.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxpcrvPROJECT.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxattri.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "import/KxloopREPAIR.h"
#include "import/KxprepBODY.h"
#include "tessellation/KxtessEXPORT.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;
using P3 = std::array<double, 3>;

// Full circle of radius r about the centre C in the plane of the unit vectors
// A (towards its start) and B (a quarter turn on); any other A and B map it
// affinely (rational quadratic, four quarters).
KxrPTR<KxgeomBSPLcrv> Circle3(const double* C, const double* A, const double* B, double r)
{
    const double q = std::sqrt(0.5);
    static const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    static const double k[12] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    auto c = KxMakeRef<KxgeomBSPLcrv>(8, 2, false, false, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
    std::copy_n(k, 12, c->Knots().knots);
    for (int i = 0; i < 9; ++i) {
        const double w = i % 2 ? q : 1.0;
        double* p = c->Ctlpt(i);
        for (int d = 0; d < 3; ++d)
            p[d] = (C[d] + r * (cx[i] * A[d] + cy[i] * B[d])) * w;
        p[3] = w;
    }
    return c;
}

// Full circle about the z axis of radius r at height h, counter-clockwise seen
// from above, starting at the angle a0; with a slope, lifted onto the plane
// z = h + slope x (an ellipse).
KxrPTR<KxgeomBSPLcrv> CircleAboutZ(double r, double h, double a0, double slope = 0.0)
{
    const double ca = std::cos(a0), sa = std::sin(a0);
    const double C[3] = {0, 0, h}, A[3] = {ca, sa, slope * ca}, B[3] = {-sa, ca, -slope * sa};
    return Circle3(C, A, B, r);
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

// The area of a mesh's triangles above and below the plane z = h + slope x (by
// their centroids), and its edges not shared by exactly two triangles.
struct SIDES {
    double above = 0.0, below = 0.0;
    size_t open = 0;
};

// Calls fn (corners, area) for every triangle of the mesh.
template <class FN> void ForEachTriangle(const KxtessBODY& t, FN&& fn)
{
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            P3 q[3];
            for (int k = 0; k < 3; ++k)
                q[k] = {r[i + k].point[0], r[i + k].point[1], r[i + k].point[2]};
            const P3 a = {q[1][0] - q[0][0], q[1][1] - q[0][1], q[1][2] - q[0][2]};
            const P3 b = {q[2][0] - q[0][0], q[2][1] - q[0][1], q[2][2] - q[0][2]};
            fn(q, 0.5 * std::sqrt(std::pow(a[1] * b[2] - a[2] * b[1], 2) +
                                  std::pow(a[2] * b[0] - a[0] * b[2], 2) +
                                  std::pow(a[0] * b[1] - a[1] * b[0], 2)));
        }
    }
}

SIDES Measure(const KxtessBODY& t, double h, double slope = 0.0)
{
    SIDES s;
    std::map<std::pair<P3, P3>, int> sides;
    ForEachTriangle(t, [&](const P3* q, double area) {
        const double x = (q[0][0] + q[1][0] + q[2][0]) / 3, z = (q[0][2] + q[1][2] + q[2][2]) / 3;
        (z > h + slope * x ? s.above : s.below) += area;
        for (int k = 0; k < 3; ++k)
            ++sides[{std::min(q[k], q[(k + 1) % 3]), std::max(q[k], q[(k + 1) % 3])}];
    });
    for (const auto& [e, n] : sides)
        s.open += n != 2;
    return s;
}

constexpr double kChord = 1e-3;

// The body prepared as an import is (no face flagged, nothing reported) and
// meshed for export to the chord kChord; null when that fails.
std::unique_ptr<KxtessBODY> PrepareAndMesh(KxdbBODY& body, double size)
{
    Kxtolerances tol;
    std::ostringstream notes;
    KxmsgSTREAM report(&notes);
    KxprepIMPORT import;
    import.report = &report;
    if (KxPrepareBodyLoops(body, KxSourceIges, tol, import) != 0)
        return nullptr;
    EXPECT_EQ(notes.str(), "");
    KxtopoWALK walk(body);
    while (KxdbFACE* f = walk.NextFace())
        EXPECT_EQ(f->bad, 0);
    auto t = KxTessBodyForExport(body, size, tol, {kChord, 0.0}, false);
    EXPECT_EQ(t->FailedCount(), 0u);
    return t;
}

TEST_P(SeamCross, EachFaceKeepsItsSideAndTheMeshIsWatertight)
{
    const PartedCASE& c = GetParam();
    PartedSphere s(c.axis, c.seam, c.h, c.a0);
    const auto t = PrepareAndMesh(*s.body, 2.0);
    ASSERT_TRUE(t);
    const SIDES m = Measure(*t, c.h);
    EXPECT_EQ(m.open, 0u);
    // The caps above and below the circle: 2 pi (1 - h) and 2 pi (1 + h), less a
    // little where the chords cut inside.
    const double above = 2 * kPi * (1 - c.h), below = 2 * kPi * (1 + c.h), slack = 8 * kChord;
    EXPECT_LT(m.above, above * (1 + 1e-3));
    EXPECT_GT(m.above, above * (1 - slack));
    EXPECT_LT(m.below, below * (1 + 1e-3));
    EXPECT_GT(m.below, below * (1 - slack));
}

constexpr P3 kX = {1, 0, 0}, kY = {0, 1, 0}, kZ = {0, 0, 1};

INSTANTIATE_TEST_SUITE_P(
    Spheres, SeamCross,
    ::testing::Values(
        // Poles on z: the circle is a parallel, the equator a knot line of the surface.
        PartedCASE{"equator", kZ, kX, 0.0, 0.0}, PartedCASE{"parallel_off_seam", kZ, kX, 0.5, 1.0},
        // Poles on x, seam meridian over the top: the circle crosses the seam twice.
        PartedCASE{"high_across_seam", kX, kZ, 0.5, 0.5 * kPi},
        PartedCASE{"near_pole_across_seam", kX, kZ, 0.85, 0.3}, PartedCASE{"poles_on_y", kY, kZ, 0.5, 0.0},
        // Poles on x, the circle below them: a hole in the face round the poles.
        PartedCASE{"hole_low", kX, kZ, -0.3, 0.5 * kPi}, PartedCASE{"hole_lower", kX, kZ, -0.5, 0.3},
        PartedCASE{"hole_lowest", kX, kZ, -0.7, 1.3},
        // The seam meridian through the circle's start, the circle tangent to it there.
        PartedCASE{"hole_tangent_to_seam", kX, {0, 0.9539392014169456, -0.3}, -0.3, 0.5 * kPi},
        PartedCASE{"hole_tangent_to_seam_lower", kX, {0, 0.8660254037844386, -0.5}, -0.5, 0.5 * kPi}),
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

// A closed cylinder of radius 1 from z = 0 to 2 whose side is parted into two
// faces by the ellipse where the plane z = 1 + slope x cuts it; the side faces
// are bounded by closed edges only (no seam edge), the caps are planes.
struct CutCylinder {
    KxdbMODEL model;
    KxrPTR<KxdbBODY> body;
    std::vector<KxrPTR<KxdbFACE>> faces;

    CutCylinder(double slope, double a0)
    {
        KxnameTABLE* t = model.NameTable();
        body.reset(new KxdbBODY(&model));
        KxrPTR<KxdbSHELL> shell(new KxdbSHELL(t, nullptr, KxdbSHELL::kClosed));
        body->AddShell(shell.get());
        const KxrPTR<KxgeomBSPLcrv> curves[3] = {CircleAboutZ(1, 0, a0), CircleAboutZ(1, 1, a0, slope),
                                                 CircleAboutZ(1, 2, a0)};
        std::vector<KxrPTR<KxdbEDGE>> edges;
        for (const auto& c : curves) {
            double p[3];
            c->StartPt(p);
            KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(p, t));
            edges.emplace_back(new KxdbEDGE(v.get(), v.get(), c.get(), t));
        }
        KxgeomBOX box;
        const double lo[3] = {-1, -1, 0}, hi[3] = {1, 1, 2};
        box.AddPt(lo);
        box.AddPt(hi);
        const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        const auto face = [&](KxrPTR<KxgeomBSPLsrf> srf, std::initializer_list<std::pair<int, bool>> uses) {
            KxrPTR<KxdbFACE> f(new KxdbFACE(srf.get(), t));
            for (const auto& [e, forward] : uses) {
                KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
                KxdbEDGE* edge = edges[size_t(e)].get();
                new KxdbEDGEuse(edge, loop.get(), edge->RepEu(), forward, t);
                f->AddLoop(loop.get());
            }
            shell->AddFace(f.get(), false);
            faces.push_back(f);
        };
        face(KxCylBsplSrf(1.0, O, Z, X, box, true), {{0, true}, {1, false}});
        face(KxCylBsplSrf(1.0, O, Z, X, box, true), {{1, true}, {2, false}});
        const double bottom[3] = {-2, -2, 0}, top[3] = {-2, -2, 2};
        face(KxgeomBSPLsrf::MakeRectangle(bottom, 4, X, 4, Y), {{0, false}});
        face(KxgeomBSPLsrf::MakeRectangle(top, 4, X, 4, Y), {{2, true}});
        faces[2]->reversed = 1;
    }
};

// The ellipse crosses the seam of both side faces, wherever it starts: the
// parts below and above it have the side's area on either side (2 pi each)
// and a cap each.
TEST(SeamCrossCylinder, EllipseAcrossTheSeam)
{
    for (const double a0 : {0.0, 1.0, 3.0}) {
        SCOPED_TRACE(a0);
        constexpr double slope = 0.5;
        CutCylinder c(slope, a0);
        const auto t = PrepareAndMesh(*c.body, 4.0);
        ASSERT_TRUE(t);
        const SIDES m = Measure(*t, 1.0, slope);
        EXPECT_EQ(m.open, 0u);
        const double half = 3 * kPi;
        EXPECT_NEAR(m.above, half, 8 * kChord * half);
        EXPECT_NEAR(m.below, half, 8 * kChord * half);
    }
}

// A torus (R 2, r 0.5) about z parted into two faces by the meridian circles at
// the angles -phi and phi, each starting at the top of the tube: the face
// between them lies across the seam round the axis, and both cross the seam
// round the tube.
TEST(SeamCrossTorus, TwoMeridiansAcrossBothSeams)
{
    constexpr double R = 2.0, r = 0.5, phi = 1.0;
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    KxrPTR<KxdbBODY> body(new KxdbBODY(&model));
    KxrPTR<KxdbSHELL> shell(new KxdbSHELL(t, nullptr, KxdbSHELL::kClosed));
    body->AddShell(shell.get());
    std::vector<KxrPTR<KxdbEDGE>> edges;
    for (const double a : {-phi, phi}) {
        const double C[3] = {R * std::cos(a), R * std::sin(a), 0}, Z[3] = {0, 0, 1};
        const double E[3] = {std::cos(a), std::sin(a), 0};
        KxrPTR<KxgeomBSPLcrv> c = Circle3(C, Z, E, r);
        double p[3];
        c->StartPt(p);
        KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(p, t));
        edges.emplace_back(new KxdbEDGE(v.get(), v.get(), c.get(), t));
    }
    const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, X[3] = {1, 0, 0};
    std::vector<KxrPTR<KxdbFACE>> faces;
    for (const bool forward : {true, false}) {
        KxrPTR<KxdbFACE> f(new KxdbFACE(KxTorusBsplSrf(O, Z, X, X, R, r).get(), t));
        for (const auto& e : edges) {
            KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
            new KxdbEDGEuse(e.get(), loop.get(), e->RepEu(), e == edges.front() ? forward : !forward, t);
            f->AddLoop(loop.get());
        }
        shell->AddFace(f.get(), false);
        faces.push_back(f);
    }
    const auto mesh = PrepareAndMesh(*body, 5.0);
    ASSERT_TRUE(mesh);
    const SIDES m = Measure(*mesh, 0.0);
    EXPECT_EQ(m.open, 0u);
    // The part between the meridians, x > R cos(phi), against the rest.
    double near = 0.0, total = 0.0;
    ForEachTriangle(*mesh, [&](const P3* q, double area) {
        const double a = std::atan2(q[0][1] + q[1][1] + q[2][1], q[0][0] + q[1][0] + q[2][0]);
        total += area;
        near += a > -phi && a < phi ? area : 0.0;
    });
    const double exact = 4 * kPi * kPi * R * r, between = 2 * phi * 2 * kPi * r * R;
    EXPECT_NEAR(total, exact, 8 * kChord * exact);
    EXPECT_NEAR(near, between, 8 * kChord * exact);
}

// A closed edge alone in its loop whose pcurve stops short of one of its ends
// (the projection met the seam) is not closed by moving that end onto the other:
// the loop would run round part of the edge only.
TEST(SeamCrossLoops, AClosedEdgeStoppedShortIsNotClosedOnItself)
{
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    Kxtolerances tol;
    const double C[3] = {0, 0, 0};
    KxrPTR<KxgeomBSPLsrf> srf = KxSphereBsplSrf(C, kZ.data(), kX.data(), 1.0, tol);
    KxrPTR<KxgeomBSPLcrv> circle = CircleAboutZ(std::sqrt(0.75), 0.5, 0.0);
    double p[3];
    circle->StartPt(p);
    KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(p, t));
    KxrPTR<KxdbEDGE> edge(new KxdbEDGE(v.get(), v.get(), circle.get(), t));
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
    KxdbEDGEuse* eu = new KxdbEDGEuse(edge.get(), loop.get(), nullptr, true, t);
    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
    // Along the circle's parallel (60 degrees from the pole: a third of the v
    // range) from a quarter of the u range on, stopped short at three quarters.
    const double v0 = srf->RangeStart(1) + (srf->RangeEnd(1) - srf->RangeStart(1)) / 3.0;
    const double u0 = srf->RangeStart(0), u1 = srf->RangeEnd(0);
    const double a[2] = {u0 + 0.25 * (u1 - u0), v0}, b[2] = {u0 + 0.75 * (u1 - u0), v0};
    KxrPTR<KxgeomBSPLcrv> pc = KxBsplLineSeg(a, b, 2, 2);
    KxAttriAdd(pc->attributes, KxFitErrorAttr, KxattriInt, KxattriVALUE::Int(1));
    eu->AddPcurve(pc.get());
    EXPECT_FALSE(KxCloseLoopGaps(loop.get(), tol));
    double end[2];
    eu->PcurveEndPt(end);
    EXPECT_EQ(end[0], b[0]);
}

} // namespace
