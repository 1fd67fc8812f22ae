// The refinement mesh of one face: what it does where the boundary points lie off the surface.
#include "tessellation/KxtessFACEmesh.h"

#include "foundation/Kxtolerances.h"
#include "geometry/tests/KxprojTestSrf.h"
#include "tessellation/KxtessLOG.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <utility>

namespace
{

// A quarter turn of a cylinder of radius 10 and height 10 (u from 0 to 1, v from 0 to 1) as two
// triangles whose corners are boundary points; the corner at (0, 0) is moved off the surface by
// `gap` along the radius. The number of triangles it refines into at the chord.
size_t QuarterCylinderTriangles(double gap, double chord)
{
    KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Cylinder(10.0, 0.0, 10.0));
    std::deque<KxdispBDRYpt> bdry(4);
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    kxtess::FaceMESH mesh(*srf);
    int32_t id[4];
    for (int k = 0; k < 4; ++k) {
        srf->EvalDerivsUV(uv[k], 0, bdry[size_t(k)].point, nullptr, false);
        if (k == 0) {
            const double r = std::hypot(bdry[0].point[0], bdry[0].point[1]);
            for (int i = 0; i < 2; ++i)
                bdry[0].point[i] *= (r + gap) / r;
        }
        id[k] = mesh.AddVertex(uv[k], &bdry[size_t(k)]);
    }
    mesh.AddTriangle(id[0], id[1], id[2]);
    mesh.AddTriangle(id[0], id[2], id[3]);
    mesh.Link();
    KxtessLOG log;
    mesh.Refine({chord, 0.0}, false, 4.0, log);
    std::vector<KxtessFACETpt> out;
    mesh.Emit(false, out);
    return out.size() / 3;
}

// An edge that leaves its face by far more than the chord (a gap the reader's geometry left) is
// not chased into its corner: the face refines as it would with the corner on the surface, not
// into thousands of ever smaller triangles around it.
TEST(KxtessFACEmesh, RefinementDoesNotChaseAGapBetweenAnEdgeAndItsFace)
{
    const double chord = 0.01;
    const size_t onSurface = QuarterCylinderTriangles(0.0, chord);
    ASSERT_GT(onSurface, 2u);
    for (const double gap : {1.0, 2.0}) {
        SCOPED_TRACE(gap);
        EXPECT_LE(QuarterCylinderTriangles(gap, chord), 2 * onSurface);
    }
    // A corner within half the chord is still answered for: it refines no less than on the surface.
    EXPECT_GE(QuarterCylinderTriangles(0.25 * chord, chord), onSurface);
}

// A quarter turn of the same cylinder with 24 steps on its lower and upper edges (v = 0 and 1,
// quarter circles along the parameter lines), all joined to the first corner: the triangles along
// the lower edge have no area in (u, v) and bridge its arc in space. The largest distance from the
// cylinder of a triangle's centroid (refined to the chord or not), and the sides used once and
// more than twice.
struct FlatRowMESH {
    double worst = 0.0;
    size_t open = 0, over = 0;
};

// The figures of a mesh on the cylinder of radius 10 about the z axis.
FlatRowMESH OnCylinder(const std::vector<KxtessFACETpt>& out)
{
    FlatRowMESH r;
    std::map<std::pair<const double*, const double*>, int> sides;
    std::map<std::array<double, 3>, const double*> at;
    auto key = [&at](const double* p) {
        return at.emplace(std::array<double, 3>{p[0], p[1], p[2]}, p).first->second;
    };
    for (size_t i = 0; i + 2 < out.size(); i += 3) {
        double mid[3];
        for (int j = 0; j < 3; ++j)
            mid[j] = (out[i].point[j] + out[i + 1].point[j] + out[i + 2].point[j]) / 3.0;
        r.worst = std::max(r.worst, std::abs(10.0 - std::hypot(mid[0], mid[1])));
        for (size_t k = 0; k < 3; ++k) {
            const double* a = key(out[i + k].point);
            const double* b = key(out[i + (k + 1) % 3].point);
            ++sides[{std::min(a, b), std::max(a, b)}];
        }
    }
    for (const auto& [s, n] : sides) {
        r.open += n == 1;
        r.over += n > 2;
    }
    return r;
}

FlatRowMESH FlatRowAlongAnEdge(double chord, bool refine)
{
    KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Cylinder(10.0, 0.0, 10.0));
    constexpr int kSteps = 24;
    std::deque<KxdispBDRYpt> bdry(2 * (kSteps + 1));
    kxtess::FaceMESH mesh(*srf);
    std::vector<int32_t> lower, upper;
    for (int k = 0; k < 2 * (kSteps + 1); ++k) {
        const double uv[2] = {double(k % (kSteps + 1)) / kSteps, double(k / (kSteps + 1))};
        srf->EvalDerivsUV(uv, 0, bdry[size_t(k)].point, nullptr, false);
        (k <= kSteps ? lower : upper).push_back(mesh.AddVertex(uv, &bdry[size_t(k)]));
    }
    for (int k = 1; k < kSteps; ++k)
        mesh.AddTriangle(lower[0], lower[size_t(k)], lower[size_t(k + 1)]);
    mesh.AddTriangle(lower[0], lower[kSteps], upper[kSteps]);
    for (int k = kSteps; k > 0; --k)
        mesh.AddTriangle(lower[0], upper[size_t(k)], upper[size_t(k - 1)]);
    mesh.Link();
    KxtessLOG log;
    if (refine)
        mesh.Refine({chord, 0.0}, false, 1.0, log);
    std::vector<KxtessFACETpt> out;
    mesh.Emit(false, out);
    return OnCylinder(out);
}

// Refinement cuts what lies between an edge along a parameter line and the triangles that bridge
// its points: the chord is met, and the face keeps its boundary (only the polygon's own sides are
// used once) without any side used more than twice.
TEST(KxtessFACEmesh, FlatTrianglesAlongAnEdgeAreCutToTheChord)
{
    const double chord = 0.01;
    const FlatRowMESH before = FlatRowAlongAnEdge(chord, false);
    EXPECT_GT(before.worst, 10.0 * chord); // the quarter circle's bend, bridged
    const FlatRowMESH after = FlatRowAlongAnEdge(chord, true);
    EXPECT_LE(after.worst, chord);
    EXPECT_EQ(after.over, 0u);
    EXPECT_EQ(after.open, before.open);
}

// A narrow strip along the quarter turn of the same cylinder (u the turn, v from 0 to 0.01, a
// tenth of a unit high) in two cells of half the turn each, each cut along its diagonal: the four
// triangles are thin in space and follow the cylinder. The area of the triangles as the sliver
// flips leave them, and the least cosine between a triangle's normal and the cylinder's at its
// corners.
struct StripMESH {
    double area = 0.0;
    double facing = 1.0;
};

StripMESH StripAcrossTheBend()
{
    KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Cylinder(10.0, 0.0, 10.0));
    std::deque<KxdispBDRYpt> bdry(6);
    kxtess::FaceMESH mesh(*srf);
    int32_t id[2][3]; // [row][column]
    for (int k = 0; k < 6; ++k) {
        const double uv[2] = {0.5 * double(k % 3), 0.01 * double(k / 3)};
        srf->EvalDerivsUV(uv, 0, bdry[size_t(k)].point, nullptr, false);
        id[k / 3][k % 3] = mesh.AddVertex(uv, &bdry[size_t(k)]);
    }
    for (int c = 0; c < 2; ++c) {
        mesh.AddTriangle(id[1][c], id[0][c], id[1][c + 1]);
        mesh.AddTriangle(id[1][c + 1], id[0][c], id[0][c + 1]);
    }
    mesh.Link();
    mesh.FlipSlivers();
    std::vector<KxtessFACETpt> out;
    mesh.Emit(false, out);
    StripMESH r;
    for (size_t i = 0; i + 2 < out.size(); i += 3) {
        const double* p = out[i].point;
        const double* q = out[i + 1].point;
        const double* w = out[i + 2].point;
        const double a[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const double b[3] = {w[0] - p[0], w[1] - p[1], w[2] - p[2]};
        const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const double len = std::hypot(n[0], n[1], n[2]);
        r.area += 0.5 * len;
        for (size_t k = i; k < i + 3; ++k)
            r.facing =
                std::min(r.facing,
                         (n[0] * out[k].normal[0] + n[1] * out[k].normal[1] + n[2] * out[k].normal[2]) / len);
    }
    return r;
}

// Thin triangles along a bend are not flipped into triangles that stand across it: those are
// fatter in space only because their corners lie along one arc of the surface, so they bridge its
// chord far off the surface and hold many times the strip's area (42 against 1.57 here), out of
// reach of the refinement's shape rules. Left as they are, the strip keeps its area.
TEST(KxtessFACEmesh, SliverFlipsDoNotStandAcrossABend)
{
    const double exact = 10.0 * (M_PI / 2.0) * 0.1; // radius x quarter turn x height
    const StripMESH strip = StripAcrossTheBend();
    EXPECT_GT(strip.facing, 0.5);
    EXPECT_LE(strip.area, exact);
    EXPECT_GT(strip.area, 0.95 * exact); // the chords of two eighths of a turn
}

// A needle from a point inside the quarter turn (u 0.1, v 0.5) to two points of the edge at u = 1
// a hundred-thousandth apart in v: its two long sides are nearly one line along the bend, so the
// points of the second lie within the minimum gap of the first's and are dropped. That side is
// then not taken as fine: it shares the first side's points, the needle shrinks to its end and
// no triangle bridges the bend (a fan across the needle left centroids a bend's depth off).
TEST(KxtessFACEmesh, ANeedleWhoseSidePointsAreCrowdedOutFollowsTheSurface)
{
    const double chord = 0.01;
    KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Cylinder(10.0, 0.0, 10.0));
    // The polygon: the lower edge in 24 steps, the two points at u = 1, the upper edge back.
    constexpr int kSteps = 24;
    std::vector<std::array<double, 2>> uv;
    for (int k = 0; k <= kSteps; ++k)
        uv.push_back({double(k) / kSteps, 0.0});
    uv.push_back({1.0, 0.5});
    uv.push_back({1.0, 0.50001});
    for (int k = kSteps; k >= 0; --k)
        uv.push_back({double(k) / kSteps, 1.0});
    std::deque<KxdispBDRYpt> bdry(uv.size());
    kxtess::FaceMESH mesh(*srf, 0.02 * chord);
    std::vector<int32_t> id;
    for (size_t k = 0; k < uv.size(); ++k) {
        srf->EvalDerivsUV(uv[k].data(), 0, bdry[k].point, nullptr, false);
        id.push_back(mesh.AddVertex(uv[k].data(), &bdry[k]));
    }
    const double inside[2] = {0.1, 0.5};
    const int32_t g = mesh.AddVertex(inside, nullptr);
    for (size_t k = 0; k < id.size(); ++k)
        mesh.AddTriangle(id[k], id[(k + 1) % id.size()], g);
    mesh.Link();
    KxtessLOG log;
    mesh.Refine({chord, 0.0}, false, 1.0, log);
    std::vector<KxtessFACETpt> out;
    mesh.Emit(false, out);
    const FlatRowMESH r = OnCylinder(out);
    EXPECT_LE(r.worst, chord);
    EXPECT_EQ(r.over, 0u);
    EXPECT_EQ(r.open, id.size()); // the polygon's own sides
}

// Two flat triangles back to back on one side inside the quarter turn (from u 0.3 to 0.7 at
// v 0.5), their third corners near its middle a hundred-thousandth off it in v on either side,
// the lower and upper edges fanned to them: neither can be cut across towards the other's far
// corner, and each keeps the other from cutting the side they share, whose arc bows far from its
// chord (left so, their centroids lie many times the chord off). The side is cut at its middle and
// both take the point, round after round, until the centroids lie within the chord; the boundary
// stays as it was.
TEST(KxtessFACEmesh, FlatTrianglesBackToBackAreCutToTheChord)
{
    const double chord = 0.05;
    KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Cylinder(10.0, 0.0, 10.0));
    // The lower and upper edges in 24 steps each (within the chord), then the four inner points.
    constexpr int kSteps = 24;
    std::vector<std::array<double, 2>> uv;
    for (int k = 0; k < 2 * (kSteps + 1); ++k)
        uv.push_back({double(k % (kSteps + 1)) / kSteps, double(k / (kSteps + 1))});
    const size_t inner = uv.size();
    for (const std::array<double, 2> p :
         {std::array<double, 2>{0.3, 0.5}, {0.7, 0.5}, {0.49, 0.50001}, {0.51, 0.49999}})
        uv.push_back(p);
    std::deque<KxdispBDRYpt> bdry(inner);
    kxtess::FaceMESH mesh(*srf);
    std::vector<int32_t> id;
    for (size_t k = 0; k < uv.size(); ++k) {
        if (k < inner)
            srf->EvalDerivsUV(uv[k].data(), 0, bdry[k].point, nullptr, false);
        id.push_back(mesh.AddVertex(uv[k].data(), k < inner ? &bdry[k] : nullptr));
    }
    auto lower = [&](int k) { return id[size_t(k)]; };
    auto upper = [&](int k) { return id[size_t(kSteps + 1 + k)]; };
    const int32_t x = id[inner], y = id[inner + 1], m = id[inner + 2], d = id[inner + 3];
    mesh.AddTriangle(x, y, m); // the flat pair
    mesh.AddTriangle(y, x, d);
    for (int k = 0; k < kSteps; ++k) {
        mesh.AddTriangle(lower(k), lower(k + 1), d);
        mesh.AddTriangle(upper(k + 1), upper(k), m);
    }
    mesh.AddTriangle(x, lower(0), d);
    mesh.AddTriangle(d, lower(kSteps), y);
    mesh.AddTriangle(m, upper(0), x);
    mesh.AddTriangle(y, upper(kSteps), m);
    mesh.AddTriangle(x, upper(0), lower(0));
    mesh.AddTriangle(y, lower(kSteps), upper(kSteps));
    mesh.Link();
    KxtessLOG log;
    mesh.Refine({chord, 0.0}, false, 1.0, log);
    std::vector<KxtessFACETpt> out;
    mesh.Emit(false, out);
    const FlatRowMESH r = OnCylinder(out);
    EXPECT_LE(r.worst, chord);
    EXPECT_EQ(r.over, 0u);
    EXPECT_EQ(r.open, size_t(2 * kSteps + 2)); // the polygon's own sides
}

// A quarter turn of the same cylinder as a grid of kColumns x kRows cells cut along their
// diagonals, whose rim points lie on the cylinder where their edges are (u, v) while the (u, v)
// they carry comes from pcurves that stray along the turn: 0.3 + 0.7 u, so the edge at u = 0 and
// the rim near it carry a (u, v) whose surface point lies far along the turn from their point
// (the stray at u = 0 is `stray` times the chord). The inner nodes stand at that (u, v) on the
// surface. Refined to the chord, with or without the rim fitted to its points first.
FlatRowMESH StrayRim(double chord, bool fit, double* stray = nullptr)
{
    KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Cylinder(10.0, 0.0, 10.0));
    constexpr int kColumns = 3, kRows = 2;
    auto carried = [](double u) { return 0.3 + 0.7 * u; };
    std::deque<KxdispBDRYpt> bdry;
    kxtess::FaceMESH mesh(*srf);
    int32_t id[kRows + 1][kColumns + 1];
    for (int j = 0; j <= kRows; ++j)
        for (int i = 0; i <= kColumns; ++i) {
            const double at[2] = {double(i) / kColumns, double(j) / kRows};
            const double uv[2] = {carried(at[0]), at[1]};
            const bool rim = i == 0 || j == 0 || i == kColumns || j == kRows;
            if (!rim) {
                id[j][i] = mesh.AddVertex(uv, nullptr);
                continue;
            }
            bdry.emplace_back();
            srf->EvalDerivsUV(at, 0, bdry.back().point, nullptr, false);
            if (stray && i == 0 && j == 0) {
                double s[3];
                srf->EvalDerivsUV(uv, 0, s, nullptr, false);
                *stray = std::hypot(s[0] - bdry.back().point[0], s[1] - bdry.back().point[1],
                                    s[2] - bdry.back().point[2]) /
                         chord;
            }
            id[j][i] = mesh.AddVertex(uv, &bdry.back());
        }
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kColumns; ++i) {
            mesh.AddTriangle(id[j][i], id[j][i + 1], id[j + 1][i + 1]);
            mesh.AddTriangle(id[j][i], id[j + 1][i + 1], id[j + 1][i]);
        }
    mesh.Link();
    Kxtolerances tol;
    if (fit)
        mesh.FitBoundaryUv(chord, tol);
    KxtessLOG log;
    mesh.Refine({chord, 0.0}, false, 1.0, log);
    std::vector<KxtessFACETpt> out;
    mesh.Emit(false, out);
    return OnCylinder(out);
}

// An edge that lies on its face whose pcurve strays by several chords: its points are not a gap
// between edge and face. Measured from the surface points at the pcurve's (u, v) the triangles at
// the edge look fine while the ones written, through the edge's own points, span more of the bend
// and leave the chord; with the rim's (u, v) taken from its points' projections they are cut to
// the chord, and the boundary stays as it was.
TEST(KxtessFACEmesh, AStrayingPcurveOfAnEdgeOnItsFaceIsNotTakenForAGap)
{
    const double chord = 0.5;
    double stray = 0.0;
    const FlatRowMESH asCarried = StrayRim(chord, false, &stray);
    EXPECT_GT(stray, 5.0);
    EXPECT_LT(stray, 12.0);
    EXPECT_GT(asCarried.worst, 1.2 * chord);
    const FlatRowMESH fitted = StrayRim(chord, true);
    EXPECT_LE(fitted.worst, chord);
    EXPECT_EQ(fitted.over, 0u);
    EXPECT_EQ(fitted.open, asCarried.open);
}

} // namespace

namespace
{

// Two triangles over the quarter cylinder's parameter square with a boundary point q beside the
// corner at (0, 0): a sliver (corner, q, (1, 1)) and the triangles (q, (1, 0), (1, 1)) and
// (corner, (1, 1), (0, 1)). q lies `apart` from the corner in space. The triangles given out.
size_t TrianglesWithCornerBeside(double apart)
{
    KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Cylinder(10.0, 0.0, 10.0));
    std::deque<KxdispBDRYpt> bdry(5);
    const double uv[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1e-9, 0}};
    kxtess::FaceMESH mesh(*srf);
    int32_t id[5];
    for (int k = 0; k < 5; ++k) {
        srf->EvalDerivsUV(uv[k < 4 ? k : 0], 0, bdry[size_t(k)].point, nullptr, false);
        if (k == 4) { // along the corner's largest coordinate (10), where single precision steps by 1e-6
            double* x = bdry[4].point;
            const auto big =
                std::max_element(x, x + 3, [](double a, double b) { return std::fabs(a) < std::fabs(b); });
            *big += std::copysign(apart, *big);
        }
        id[k] = mesh.AddVertex(uv[k], &bdry[size_t(k)]);
    }
    mesh.AddTriangle(id[0], id[4], id[2]);
    mesh.AddTriangle(id[4], id[1], id[2]);
    mesh.AddTriangle(id[0], id[2], id[3]);
    mesh.Link();
    std::vector<KxtessFACETpt> out;
    mesh.Emit(false, out);
    return out.size() / 3;
}

// A corner that single precision keeps as its neighbour makes a triangle with one side twice
// in a file: it is left out; a corner apart in single precision keeps its sliver.
TEST(KxtessFACEmesh, CornersOnePointInSinglePrecisionMakeNoTriangle)
{
    struct CASE {
        const char* name;
        double apart;
        size_t triangles;
    };
    const CASE cases[] = {
        {"at the corner", 0.0, 2},
        {"a billionth beside it", 1e-9, 2},
        {"within the rounding of 10", 2e-7, 2},
        {"a thousandth beside it", 1e-3, 3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrianglesWithCornerBeside(c.apart), c.triangles);
    }
}

} // namespace
