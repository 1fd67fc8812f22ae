// Test bodies of planar faces built through the topology API: each face's
// surface is the parallelogram spanned from its first corner along its first
// and last sides, its loops carry line pcurves, and faces that name the same
// corner pair share the edge.
#pragma once

#include "geometry/tests/KxprojTestSrf.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace kxtest
{

using P3 = std::array<double, 3>;

inline P3 Sub(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline P3 Cross(const P3& a, const P3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Planar faces of polygons given by corner indices: each face's surface is the
// parallelogram spanned from its first corner along its first and last sides,
// its loop runs counter-clockwise in the parameter plane with line pcurves.
// Edges are shared by the faces that name the same corner pair.
struct PolyBody {
    KxdbMODEL model;
    KxdbBODY* body = nullptr;
    std::vector<KxrPTR<KxdbVERTEX>> v;
    std::map<std::pair<int, int>, KxrPTR<KxdbEDGE>> edges;
    std::vector<KxrPTR<KxdbFACE>> faces;
    KxrPTR<KxdbSHELL> shell;

    explicit PolyBody(const std::vector<P3>& pts)
    {
        for (const P3& p : pts)
            v.emplace_back(new KxdbVERTEX(p.data(), model.NameTable()));
        body = new KxdbBODY(&model);
        shell.reset(new KxdbSHELL(model.NameTable(), nullptr, KxdbSHELL::kOpen));
        body->AddShell(shell.get());
    }

    KxdbLOOP* Loop(const std::vector<int>& corners, const P3& O, const P3& U, const P3& V)
    {
        KxnameTABLE* t = model.NameTable();
        auto* loop = new KxdbLOOP(t);
        // (u, v) of a corner on the plane O + uU + vV.
        auto uv = [&](int i) {
            const P3 d =
                Sub(P3{v[size_t(i)]->Point()[0], v[size_t(i)]->Point()[1], v[size_t(i)]->Point()[2]}, O);
            const double uu = Dot(U, U), uvv = Dot(U, V), vv = Dot(V, V);
            const double du = Dot(d, U), dv = Dot(d, V), det = uu * vv - uvv * uvv;
            return std::array<double, 2>{(du * vv - dv * uvv) / det, (dv * uu - du * uvv) / det};
        };
        for (size_t k = 0; k < corners.size(); ++k) {
            const int a = corners[k], b = corners[(k + 1) % corners.size()];
            const auto ua = uv(a), ub = uv(b);
            const double pa[3] = {ua[0], ua[1], 0}, pb[3] = {ub[0], ub[1], 0};
            AddUse(loop, a, b, KxBsplLineSeg(pa, pb, 1, 2).get());
        }
        return loop;
    }

    // A use of the edge from corner a to corner b (made as a line when
    // missing) appended to the loop, with its pcurve.
    KxdbEDGEuse* AddUse(KxdbLOOP* loop, int a, int b, KxgeomBSPLcrv* pcurve)
    {
        KxnameTABLE* t = model.NameTable();
        const auto key = std::make_pair(std::min(a, b), std::max(a, b));
        auto& e = edges[key];
        if (!e)
            e.reset(new KxdbEDGE(
                v[size_t(key.first)].get(), v[size_t(key.second)].get(),
                KxBsplLineSeg(v[size_t(key.first)]->Point(), v[size_t(key.second)]->Point(), 1, 3).get(), t));
        KxdbEDGEuse* use = new KxdbEDGEuse(e.get(), loop, e->RepEu(), a == key.first, t);
        use->AddPcurve(pcurve);
        return use;
    }

    // One use of a face loop: from corner a to corner b, with its pcurve in
    // the use's direction over the edge curve's parameter range.
    struct UseSpec {
        int a = 0, b = 0;
        KxrPTR<KxgeomBSPLcrv> pcurve;
    };
    // A face on the given surface with one loop of the given uses; edges are
    // taken from `edges` (made as lines when missing).
    KxdbFACE* FaceWith(KxgeomBSPLsrf* srf, const std::vector<UseSpec>& uses)
    {
        KxnameTABLE* t = model.NameTable();
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        for (const UseSpec& u : uses)
            AddUse(loop.get(), u.a, u.b, u.pcurve.get());
        faces.emplace_back(new KxdbFACE(srf, t, nullptr, loop.get()));
        shell->AddFace(faces.back().get(), false);
        return faces.back().get();
    }

    // A face over the polygon's corners (counter-clockwise seen from outside),
    // with holes (clockwise seen from outside).
    // bump: the surface is made biquadratic and its middle control point moved
    // this far along the normal (the sides stay straight).
    KxdbFACE* Face(const std::vector<int>& corners, const std::vector<std::vector<int>>& holes = {},
                   bool reversedFace = false, double bump = 0.0)
    {
        auto P = [&](int i) {
            return P3{v[size_t(i)]->Point()[0], v[size_t(i)]->Point()[1], v[size_t(i)]->Point()[2]};
        };
        P3 O = P(corners[0]);
        P3 U = Sub(P(corners[1]), O);
        P3 V = Sub(P(corners.back()), O);
        std::vector<int> outer = corners;
        std::vector<std::vector<int>> inner = holes;
        if (reversedFace) {
            // The surface runs the other way round; the face's flag turns it back.
            std::swap(U, V);
            std::reverse(outer.begin() + 1, outer.end());
            for (auto& h : inner)
                std::reverse(h.begin(), h.end());
        }
        const double a = std::sqrt(Dot(U, U)), b = std::sqrt(Dot(V, V));
        const P3 Un{U[0] / a, U[1] / a, U[2] / a}, Vn{V[0] / b, V[1] / b, V[2] / b};
        KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(O.data(), a, Un.data(), b, Vn.data());
        if (bump != 0.0) {
            srf = srf->ElevateDegree(0, 2)->ElevateDegree(1, 2);
            const P3 n = Cross(Un, Vn);
            const double sign = reversedFace ? -1.0 : 1.0;
            for (int i = 0; i < 3; ++i)
                srf->Ctlpt(1, 1)[i] += sign * bump * n[size_t(i)];
            // No longer the plane it was made as.
            srf->SetAnalySrf(nullptr, false);
            srf->kind = KxgeomBSPLsrf::KIND_GENERAL;
            srf->ClearCaches();
        }
        KxrPTR<KxdbLOOP> loop(Loop(outer, O, Un, Vn));
        faces.emplace_back(new KxdbFACE(srf.get(), model.NameTable(), nullptr, loop.get()));
        for (const auto& h : inner) {
            KxrPTR<KxdbLOOP> hl(Loop(h, O, Un, Vn));
            faces.back()->AddLoop(hl.get());
        }
        faces.back()->reversed = reversedFace ? 1 : 0;
        shell->AddFace(faces.back().get(), false);
        return faces.back().get();
    }
};

// A quadratic Bezier curve through control points a, m, b of dimension dim.
inline KxrPTR<KxgeomBSPLcrv> Bezier2(const double* a, const double* m, const double* b, int dim)
{
    KxrPTR<KxgeomBSPLcrv> c = KxBsplLineSeg(a, b, 2, dim);
    std::copy_n(m, dim, c->Ctlpt(1));
    return c;
}

inline KxrPTR<KxgeomBSPLcrv> Line2(double u0, double v0, double u1, double v1)
{
    const double a[3] = {u0, v0, 0}, b[3] = {u1, v1, 0};
    return KxBsplLineSeg(a, b, 1, 2);
}

// A box of side 2 whose top bulges into a parabolic arch of height h along x:
// the top is a surface quadratic in x, the two side walls are planes trimmed by
// the arch curves, which they share with the top.
struct ArchedBox : PolyBody {
    double h;
    // wallError: the walls' pcurves of the arch curves bulge this much more
    // than the curves, so that the arch edges leave the walls' planes.
    // curveError: the arch curves bulge this much less than the arch and the
    // walls' pcurves (half of it at their middles: they pass under the arch).
    explicit ArchedBox(double height, double wallError = 0.0, double curveError = 0.0)
        : PolyBody({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2}}),
          h(height)
    {
        KxnameTABLE* t = model.NameTable();
        const double m0[3] = {1, 0, 2 + 2 * h - curveError}, m2[3] = {1, 2, 2 + 2 * h - curveError};
        edges[{4, 5}].reset(
            new KxdbEDGE(v[4].get(), v[5].get(), Bezier2(v[4]->Point(), m0, v[5]->Point(), 3).get(), t));
        edges[{6, 7}].reset(
            new KxdbEDGE(v[6].get(), v[7].get(), Bezier2(v[6]->Point(), m2, v[7]->Point(), 3).get(), t));
        Face({0, 3, 2, 1});
        Face({0, 4, 7, 3});
        Face({1, 2, 6, 5});
        const double O0[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
        // Wall y = 0, (u, v) = (x, z).
        const double a0[2] = {2, 2}, am[2] = {1, 2 + 2 * h + wallError}, a1[2] = {0, 2};
        FaceWith(KxgeomBSPLsrf::MakeRectangle(O0, 2, X, 3, Z).get(), {{0, 1, Line2(0, 0, 2, 0)},
                                                                      {1, 5, Line2(2, 0, 2, 2)},
                                                                      {5, 4, Bezier2(a0, am, a1, 2)},
                                                                      {4, 0, Line2(0, 2, 0, 0)}});
        // Wall y = 2, (u, v) = (z, x).
        const double O2[3] = {0, 2, 0}, b0[2] = {2, 2}, bm[2] = {2 + 2 * h + wallError, 1}, b1[2] = {2, 0};
        FaceWith(KxgeomBSPLsrf::MakeRectangle(O2, 3, Z, 2, X).get(), {{3, 7, Line2(0, 0, 2, 0)},
                                                                      {7, 6, Bezier2(b1, bm, b0, 2)},
                                                                      {6, 2, Line2(2, 2, 0, 2)},
                                                                      {2, 3, Line2(0, 2, 0, 0)}});
        // The arch, (u, v) = (x, y).
        const double O4[3] = {0, 0, 2};
        KxrPTR<KxgeomBSPLsrf> top = KxgeomBSPLsrf::MakeRectangle(O4, 2, X, 2, Y)->ElevateDegree(0, 2);
        top->Ctlpt(1, 0)[2] += 2 * h;
        top->Ctlpt(1, 1)[2] += 2 * h;
        // No longer the plane it was made as.
        top->SetAnalySrf(nullptr, false);
        top->kind = KxgeomBSPLsrf::KIND_GENERAL;
        top->ClearCaches();
        FaceWith(top.get(), {{4, 5, Line2(0, 0, 2, 0)},
                             {5, 6, Line2(2, 0, 2, 2)},
                             {6, 7, Line2(2, 2, 0, 2)},
                             {7, 4, Line2(0, 2, 0, 0)}});
    }
};

// The closed base curve of the cone: a clamped quadratic B-spline through
// (1, 0) round a rounded square back to (1, 0), tangent-continuous there.
// dim 3: at z = 0; dim 2: in (u, v) = (y + 2, x + 2), reversed.
inline KxrPTR<KxgeomBSPLcrv> ConeBase(int dim)
{
    static const double kPts[6][2] = {{1, 0}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 0}};
    static const double kKnots[9] = {0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1};
    auto c =
        KxMakeRef<KxgeomBSPLcrv>(5, 2, true, dim == 2, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
    std::copy_n(kKnots, 9, c->Knots().knots);
    for (int i = 0; i < 6; ++i) {
        double* p = c->Ctlpt(i);
        if (dim == 3) {
            p[0] = kPts[i][0];
            p[1] = kPts[i][1];
            p[2] = 0.0;
        } else {
            p[0] = kPts[5 - i][1] + 2;
            p[1] = kPts[5 - i][0] + 2;
        }
    }
    return c;
}

// A cone of height h over the closed base curve: the side surface runs round
// the base in u and up to the apex in v (its v = 1 side collapses there), with
// a seam edge from (1, 0, 0) to the apex used twice by the side's loop and a
// degenerate use at the apex; the base is a plane trimmed by the closed curve.
struct ConeBody : PolyBody {
    explicit ConeBody(double h) : PolyBody({{1, 0, 0}, {0, 0, h}})
    {
        KxnameTABLE* t = model.NameTable();
        KxrPTR<KxgeomBSPLcrv> base = ConeBase(3);
        KxrPTR<KxdbEDGE> eb(new KxdbEDGE(v[0].get(), v[0].get(), base.get(), t));
        edges[{0, 0}] = eb;
        edges[{0, 1}].reset(
            new KxdbEDGE(v[0].get(), v[1].get(), KxBsplLineSeg(v[0]->Point(), v[1]->Point(), 1, 3).get(), t));
        KxdbEDGE* seam = edges[{0, 1}].get();

        auto side = KxMakeRef<KxgeomBSPLsrf>(5, 1, 2, 1, true, std::vector<double>{}, true, false,
                                             KxgeomBSPLsrf::KIND_GENERAL);
        std::copy_n(base->Knots().knots, 9, side->Knots(0).knots);
        const double kv[4] = {0, 0, 1, 1};
        std::copy_n(kv, 4, side->Knots(1).knots);
        for (int i = 0; i <= 5; ++i) {
            std::copy_n(base->Ctlpt(i), 3, side->Ctlpt(i, 0));
            std::copy_n(v[1]->Point(), 3, side->Ctlpt(i, 1));
        }
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        (new KxdbEDGEuse(eb.get(), loop.get(), nullptr, true, t))->AddPcurve(Line2(0, 0, 1, 0).get());
        (new KxdbEDGEuse(seam, loop.get(), nullptr, true, t))->AddPcurve(Line2(1, 0, 1, 1).get());
        new KxdbEDGEuse(v[1].get(), loop.get(), Line2(1, 1, 0, 1).get(), t);
        (new KxdbEDGEuse(seam, loop.get(), seam->RepEu(), false, t))->AddPcurve(Line2(0, 1, 0, 0).get());
        faces.emplace_back(new KxdbFACE(side.get(), t, nullptr, loop.get()));
        shell->AddFace(faces.back().get(), false);

        // The base, facing down: (u, v) = (y + 2, x + 2).
        const double O[3] = {-2, -2, 0}, Y[3] = {0, 1, 0}, X[3] = {1, 0, 0};
        KxrPTR<KxdbLOOP> cap(new KxdbLOOP(t));
        (new KxdbEDGEuse(eb.get(), cap.get(), eb->RepEu(), false, t))->AddPcurve(ConeBase(2).get());
        faces.emplace_back(
            new KxdbFACE(KxgeomBSPLsrf::MakeRectangle(O, 4, Y, 4, X).get(), t, nullptr, cap.get()));
        shell->AddFace(faces.back().get(), false);
    }
};

inline std::vector<P3> CubeCorners(double s)
{
    std::vector<P3> p;
    for (int i = 0; i < 8; ++i)
        p.push_back({s * (i & 1), s * ((i >> 1) & 1), s * ((i >> 2) & 1)});
    return p;
}

// The six faces of the cube, counter-clockwise seen from outside; face
// `reversedFace` is built on a surface facing inwards with the reversed flag.
// first: the number of the cube's first corner among the body's points.
inline void AddCubeFaces(PolyBody& b, int reversedFace = -1, int first = 0)
{
    static const std::vector<std::vector<int>> kFaces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (size_t i = 0; i < kFaces.size(); ++i) {
        std::vector<int> corners = kFaces[i];
        for (int& k : corners)
            k += first;
        b.Face(corners, {}, int(i) == reversedFace);
    }
}

// Full circle of radius r about the z axis at height z, counter-clockwise from
// (r, 0, z) over the parameters 0..4 (rational quadratic); with uv set, its
// image in a plane's parameters (u, v) = (x + 2, y + 2) instead. half: only its
// first half, to (-r, 0, z) over 0..2.
inline KxrPTR<KxgeomBSPLcrv> Circle(double r, double z, bool uv = false, bool half = false)
{
    const double q = std::sqrt(0.5);
    static const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, q, 1, q, 1, q, 1, q, 1};
    static const double k[12] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, kh[8] = {0, 0, 0, 1, 1, 2, 2, 2};
    const int n = half ? 5 : 9;
    auto c =
        KxMakeRef<KxgeomBSPLcrv>(n - 1, 2, false, uv, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
    std::copy_n(half ? kh : k, n + 3, c->Knots().knots);
    for (int i = 0; i < n; ++i) {
        double* p = c->Ctlpt(i);
        const double w = cw[i];
        if (uv) {
            p[0] = (r * cx[i] + 2) * w;
            p[1] = (r * cy[i] + 2) * w;
            p[2] = w;
        } else {
            p[0] = r * cx[i] * w;
            p[1] = r * cy[i] * w;
            p[2] = z * w;
            p[3] = w;
        }
    }
    return c;
}

// A closed cylinder of radius r and height h about the z axis: the side face
// with a seam used twice by its loop, two planar caps trimmed by the circles.
// warped: the side's pcurve of the bottom circle runs at another pace than
// the circle (a quadratic line whose middle point lies off its middle).
struct CylinderBody : PolyBody {
    CylinderBody(double r, double h, bool warped = false) : PolyBody({{r, 0, 0}, {r, 0, h}})
    {
        KxnameTABLE* t = model.NameTable();
        KxrPTR<KxdbEDGE> bottom(new KxdbEDGE(v[0].get(), v[0].get(), Circle(r, 0).get(), t));
        KxrPTR<KxdbEDGE> top(new KxdbEDGE(v[1].get(), v[1].get(), Circle(r, h).get(), t));
        edges[{0, 0}] = bottom;
        edges[{1, 1}] = top;
        edges[{0, 1}].reset(
            new KxdbEDGE(v[0].get(), v[1].get(), KxBsplLineSeg(v[0]->Point(), v[1]->Point(), 1, 3).get(), t));
        KxdbEDGE* seam = edges[{0, 1}].get();
        KxrPTR<KxgeomBSPLsrf> side(kxprojtest::Cylinder(r, 0, h));
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        const double wa[2] = {0, 0}, wm[2] = {3, 0}, wb[2] = {4, 0};
        KxrPTR<KxgeomBSPLcrv> around = warped ? kxtest::Bezier2(wa, wm, wb, 2) : kxtest::Line2(0, 0, 4, 0);
        (new KxdbEDGEuse(bottom.get(), loop.get(), nullptr, true, t))->AddPcurve(around.get());
        (new KxdbEDGEuse(seam, loop.get(), nullptr, true, t))->AddPcurve(kxtest::Line2(4, 0, 4, 1).get());
        KxrPTR<KxgeomBSPLcrv> back = kxtest::Line2(0, 1, 4, 1);
        back->Reverse();
        (new KxdbEDGEuse(top.get(), loop.get(), nullptr, false, t))->AddPcurve(back.get());
        (new KxdbEDGEuse(seam, loop.get(), seam->RepEu(), false, t))
            ->AddPcurve(kxtest::Line2(0, 1, 0, 0).get());
        faces.emplace_back(new KxdbFACE(side.get(), t, nullptr, loop.get()));
        shell->AddFace(faces.back().get(), false);
        // The top cap faces up: (u, v) = (x + 2, y + 2).
        const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        const double Ot[3] = {-2, -2, h};
        KxrPTR<KxdbLOOP> capTop(new KxdbLOOP(t));
        (new KxdbEDGEuse(top.get(), capTop.get(), top->RepEu(), true, t))
            ->AddPcurve(Circle(r, 0, true).get());
        faces.emplace_back(
            new KxdbFACE(KxgeomBSPLsrf::MakeRectangle(Ot, 4, X, 4, Y).get(), t, nullptr, capTop.get()));
        shell->AddFace(faces.back().get(), false);
        // The bottom cap faces down: the same plane turned round by the face's flag.
        const double Ob[3] = {-2, -2, 0};
        KxrPTR<KxgeomBSPLcrv> circle = Circle(r, 0, true);
        circle->Reverse();
        KxrPTR<KxdbLOOP> capBottom(new KxdbLOOP(t));
        (new KxdbEDGEuse(bottom.get(), capBottom.get(), bottom->RepEu(), false, t))->AddPcurve(circle.get());
        faces.emplace_back(
            new KxdbFACE(KxgeomBSPLsrf::MakeRectangle(Ob, 4, X, 4, Y).get(), t, nullptr, capBottom.get()));
        faces.back()->reversed = 1;
        shell->AddFace(faces.back().get(), false);
    }
};

// A sphere of radius r: one face whose loop runs round the south pole, up the
// seam meridian, round the north pole and down the seam.
struct SphereBody : PolyBody {
    explicit SphereBody(double r) : PolyBody({{0, 0, -r}, {0, 0, r}})
    {
        KxnameTABLE* t = model.NameTable();
        const double q = std::sqrt(0.5);
        auto meridian =
            KxMakeRef<KxgeomBSPLcrv>(4, 2, false, false, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
        static const double k[8] = {0, 0, 0, 1, 1, 2, 2, 2};
        std::copy_n(k, 8, meridian->Knots().knots);
        const double cp[5][4] = {
            {0, 0, -r, 1}, {r * q, 0, -r * q, q}, {r, 0, 0, 1}, {r * q, 0, r * q, q}, {0, 0, r, 1}};
        for (int i = 0; i < 5; ++i)
            std::copy_n(cp[i], 4, meridian->Ctlpt(i));
        edges[{0, 1}].reset(new KxdbEDGE(v[0].get(), v[1].get(), meridian.get(), t));
        KxdbEDGE* seam = edges[{0, 1}].get();
        KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Sphere(r));
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        new KxdbEDGEuse(v[0].get(), loop.get(), kxtest::Line2(0, 0, 4, 0).get(), t);
        (new KxdbEDGEuse(seam, loop.get(), nullptr, true, t))->AddPcurve(kxtest::Line2(4, 0, 4, 2).get());
        new KxdbEDGEuse(v[1].get(), loop.get(), kxtest::Line2(4, 2, 0, 2).get(), t);
        (new KxdbEDGEuse(seam, loop.get(), seam->RepEu(), false, t))
            ->AddPcurve(kxtest::Line2(0, 2, 0, 0).get());
        faces.emplace_back(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
        shell->AddFace(faces.back().get(), false);
    }
};

} // namespace kxtest
