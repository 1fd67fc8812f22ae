// Hand-written transmit files of curved geometry for the conversion tests: solids bounded by a
// surface round the z axis and one or two planar caps on circle edges (a cylinder, a cone frustum,
// a hemisphere), and a sheet of one B-surface face bounded by four B-curve edges. Records are laid
// out as the schema SCH_1000230_10004 gives their fields; a loop runs anticlockwise about its
// face's normal, a half-edge's vertex is at its forward end and its sense says whether it runs
// along its edge, and an edge runs along its curve.
#pragma once

#include "translators/xt/tests/KxxtTEXTwriter.h"

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

// The senses of a solid of revolution fixture's side face and caps with their surfaces: a face is
// outward when its sense and its surface's agree (side, top) or, on the bottom plane, whose normal
// is +z, when they differ.
struct KxxtREVsenses {
    char sideFace = '+', sideSurface = '+';
    char bottomFace = '-', bottomSurface = '+';
    char topFace = '+', topSurface = '+';
    // The circle edges have no vertices (ring edges, as files often hold full circles).
    bool ringEdges = false;
};

// The records of a solid body down to its one shell, whose face chain starts at firstFace.
inline void KxXtSolidHead(KxxtTEXTwriter& w, int body, int outer, int region, int shell, int firstFace)
{
    w.Rec(12, body);
    w.Ns({100,
          0,
          0,
          0,
          0,
          0,
          0,
          1e3,
          1e-8,
          0,
          0,
          0,
          1,
          0,
          1,
          1,
          static_cast<double>(shell),
          0,
          0,
          0,
          static_cast<double>(outer),
          0,
          0});
    w.Rec(19, outer);
    w.Ns({1, 0, static_cast<double>(body), static_cast<double>(region), 0, 0});
    w.C('V');
    w.Rec(19, region);
    w.Ns({2, 0, static_cast<double>(body), 0, static_cast<double>(outer), static_cast<double>(shell)});
    w.C('S');
    w.Rec(13, shell);
    w.Ns({3, 0, static_cast<double>(body), 0, static_cast<double>(firstFace), 0, 0,
          static_cast<double>(region), 0});
}

// A solid of one face round the z axis (its surface record written by surface(writer, index)),
// bounded below by the circle of radius r0 at z0 and a planar cap there, and above, when r1 > 0,
// by the circle of radius r1 at z1 and a cap; without the top circle the side face has one loop.
// Each circle edge has one vertex, on the x axis (none with ringEdges). With minor above zero the
// edges are ellipses of that minor radius along y (the side surface must then be elliptic). With
// edgeCurve the edge curves' records are its own (edgeCurve(writer, index, z, r), the side surface
// at node 12; nodes from 30 on are free).
using KxxtEDGEcurveWRITER = std::function<void(KxxtTEXTwriter&, int, double, double)>;
inline std::string KxXtRevolvedSolidText(double z0, double r0, double z1, double r1,
                                         const std::function<void(KxxtTEXTwriter&, int, char)>& surface,
                                         const KxxtREVsenses& senses = {}, double minor = 0.0,
                                         const KxxtEDGEcurveWRITER& edgeCurve = {})
{
    const bool top = r1 > 0;
    constexpr int body = 1, outer = 2, region = 3, shell = 4, side = 5, bottom = 6, topFace = 7,
                  sideLoop0 = 8, sideLoop1 = 9, bottomLoop = 10, topLoop = 11, sideSrf = 12, bottomPlane = 13,
                  topPlane = 14, edge0 = 15, edge1 = 16, circle0 = 17, circle1 = 18, finSide0 = 19,
                  finBottom = 20, finSide1 = 21, finTop = 22, vertex0 = 23, vertex1 = 24, point0 = 25,
                  point1 = 26;
    KxxtTEXTwriter w;
    KxXtSolidHead(w, body, outer, region, shell, side);
    w.Face(side, bottom, sideLoop0, shell, sideSrf, senses.sideFace, 0, 0);
    w.Face(bottom, top ? topFace : 0, bottomLoop, shell, bottomPlane, senses.bottomFace, 0, side);
    if (top)
        w.Face(topFace, 0, topLoop, shell, topPlane, senses.topFace, 0, bottom);
    w.Loop(sideLoop0, finSide0, side, top ? sideLoop1 : 0);
    if (top)
        w.Loop(sideLoop1, finSide1, side, 0);
    w.Loop(bottomLoop, finBottom, bottom, 0);
    if (top)
        w.Loop(topLoop, finTop, topFace, 0);
    surface(w, sideSrf, senses.sideSurface);
    const auto plane = [&](int index, double z, char sense) {
        w.GeomHead(50, index);
        w.C(sense);
        w.Vec(0, 0, z);
        w.Vec(0, 0, 1);
        w.Vec(1, 0, 0);
    };
    plane(bottomPlane, z0, senses.bottomSurface);
    if (top)
        plane(topPlane, z1, senses.topSurface);
    // The bottom circle runs anticlockwise about +z along the side face; the top one along the
    // top cap.
    w.Edge(edge0, finSide0, circle0, 0);
    if (top)
        w.Edge(edge1, finTop, circle1, 0);
    // With a minor radius the edges are ellipses, r along x and minor along y.
    const auto circle = [&](int index, double z, double r) {
        if (edgeCurve)
            return edgeCurve(w, index, z, r);
        w.GeomHead(minor > 0 ? 32 : 31, index);
        w.C('+');
        w.Vec(0, 0, z);
        w.Vec(0, 0, 1);
        w.Vec(1, 0, 0);
        w.N(r);
        if (minor > 0)
            w.N(minor);
    };
    circle(circle0, z0, r0);
    if (top)
        circle(circle1, z1, r1);
    const int v0 = senses.ringEdges ? 0 : vertex0, v1 = senses.ringEdges ? 0 : vertex1;
    w.Fin(finSide0, sideLoop0, finSide0, finSide0, v0, finBottom, edge0, '+');
    w.Fin(finBottom, bottomLoop, finBottom, finBottom, v0, finSide0, edge0, '-');
    if (top) {
        w.Fin(finSide1, sideLoop1, finSide1, finSide1, v1, finTop, edge1, '-');
        w.Fin(finTop, topLoop, finTop, finTop, v1, finSide1, edge1, '+');
    }
    if (senses.ringEdges)
        return w.End();
    const auto vertex = [&](int index, int fin, int point, double z, double r) {
        w.Vertex(index, fin, 0, point);
        w.Point(point, r, 0, z);
    };
    vertex(vertex0, finSide0, point0, z0, r0);
    if (top)
        vertex(vertex1, finTop, point1, z1, r1);
    return w.End();
}

// A cylinder of radius r from z = 0 to z = h.
inline std::string KxXtCylinderText(double r, double h, const KxxtREVsenses& senses = {})
{
    return KxXtRevolvedSolidText(
        0, r, h, r,
        [r](KxxtTEXTwriter& w, int index, char sense) {
            w.GeomHead(51, index);
            w.C(sense);
            w.Vec(0, 0, 0);
            w.Vec(0, 0, 1);
            w.N(r);
            w.Vec(1, 0, 0);
        },
        senses);
}

// A cone frustum of radius r0 at z = 0 widening by the half angle to z = h.
inline std::string KxXtConeText(double r0, double halfAngle, double h)
{
    const double r1 = r0 + h * std::tan(halfAngle);
    return KxXtRevolvedSolidText(0, r0, h, r1, [=](KxxtTEXTwriter& w, int index, char sense) {
        w.GeomHead(52, index);
        w.C(sense);
        w.Vec(0, 0, 0);
        w.Vec(0, 0, 1);
        w.N(r0);
        w.N(std::sin(halfAngle));
        w.N(std::cos(halfAngle));
        w.Vec(1, 0, 0);
    });
}

// The upper half of a sphere of radius r about the origin on its equator disc.
inline std::string KxXtHemisphereText(double r)
{
    return KxXtRevolvedSolidText(0, r, 0, 0, [r](KxxtTEXTwriter& w, int index, char sense) {
        w.GeomHead(53, index);
        w.C(sense);
        w.Vec(0, 0, 0);
        w.N(r);
        w.Vec(0, 0, 1);
        w.Vec(1, 0, 0);
    });
}

// The control point (i, j) of the B-surface sheet: a 4 x 4 bicubic patch over the unit square
// with its middle raised.
inline void KxXtSheetPoint(int i, int j, double* p)
{
    p[0] = i / 3.0;
    p[1] = j / 3.0;
    p[2] = (i == 1 || i == 2) && (j == 1 || j == 2) ? 0.25 : 0.0;
}

// What the B-surface sheet's knot lists are given: sound, a u knot list that decreases, or u
// multiplicities that sum to more than the vector holds.
enum class KxxtSHEETknots { Sound, Decreasing, TooMany };

// A sheet body of one B-surface face (a Bezier patch: knots 0 and 1 of multiplicity 4 each way)
// bounded by four B-curve edges along its sides, each a cubic Bezier curve from the patch's border;
// the edges along v = 1 and u = 0 run against the loop. Each edge's second half-edge belongs to no
// loop, as on a sheet's boundary.
inline std::string KxXtBsurfaceSheetText(KxxtSHEETknots knots = KxxtSHEETknots::Sound)
{
    constexpr int body = 1, region = 2, shell = 3, face = 4, loop = 5, bsurf = 6, nurbs = 7, net = 8,
                  umult = 9, vmult = 10, uknots = 11, vknots = 12, edge0 = 13, fin0 = 17, dummy0 = 21,
                  vertex0 = 25, point0 = 29, bcurve0 = 33, ncurve0 = 37, cverts0 = 41, cmult = 45,
                  cknots = 46;
    KxxtTEXTwriter w;
    w.Rec(12, body);
    w.Ns({100, 0, 0, 0, 0, 0, 0, 1e3, 1e-8, 0, 0, 0, 1, 0, 3, 1, shell, 0, 0, 0, region, 0, 0});
    w.Rec(19, region);
    w.Ns({1, 0, body, 0, 0, shell});
    w.C('V');
    w.Rec(13, shell);
    w.Ns({2, 0, body, 0, face, 0, 0, region, 0});
    w.Rec(14, face);
    w.N(face);
    w.N(0);
    w.C('?');
    w.Ns({0, 0, loop, shell, bsurf});
    w.C('+');
    w.Ns({0, 0, 0, 0, 0});
    w.Rec(15, loop);
    w.Ns({loop, 0, fin0, face, 0});
    w.GeomHead(124, bsurf);
    w.C('+');
    w.Ns({nurbs, 0});
    // u_periodic, v_periodic, degrees, vertex counts, knot types, knot counts, rational, closed,
    // form, vertex dimension, then the data nodes.
    w.Rec(126, nurbs);
    w.C('F');
    w.C('F');
    w.Ns({3, 3, 4, 4, 1, 1, 2, 2});
    w.C('F');
    w.C('F');
    w.C('F');
    w.Ns({1, 3, net, umult, vmult, uknots, vknots});
    w.Var(45, 48, net);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double p[3];
            KxXtSheetPoint(i, j, p);
            w.Vec(p[0], p[1], p[2]);
        }
    w.Var(127, 2, umult);
    w.Ns({4, knots == KxxtSHEETknots::TooMany ? 5.0 : 4.0});
    w.Var(127, 2, vmult);
    w.Ns({4, 4});
    w.Var(128, 2, uknots);
    w.Ns({knots == KxxtSHEETknots::Decreasing ? 2.0 : 0.0, 1});
    w.Var(128, 2, vknots);
    w.Ns({0, 1});
    // Corners V0 (0,0), V1 (1,0), V2 (1,1), V3 (0,1); the loop runs V0 V1 V2 V3. Curve k runs
    // from `from` to `to` along the border (i or j fixed).
    struct SIDE {
        int from, to;
        bool alongLoop;
    };
    static constexpr SIDE sides[4] = {{0, 1, true}, {1, 2, true}, {3, 2, false}, {0, 3, false}};
    static constexpr int cornerI[4] = {0, 3, 3, 0}, cornerJ[4] = {0, 0, 3, 3};
    for (int k = 0; k < 4; ++k) {
        const SIDE& s = sides[k];
        // The edge's first half-edge runs along it: the loop's own one when the loop runs along
        // the curve, else the one without a loop.
        const int real = fin0 + k, dummy = dummy0 + k;
        w.Rec(16, edge0 + k);
        w.N(edge0 + k);
        w.N(0);
        w.C('?');
        w.Ns({static_cast<double>(s.alongLoop ? real : dummy), 0, 0, static_cast<double>(bcurve0 + k), 0, 0,
              0});
        // The loop's half-edge ends at the next corner of the loop; the other one at the other end.
        const int loopEnd = (k + 1) % 4, loopStart = k;
        w.Rec(17, real);
        w.Ns({loop, static_cast<double>(fin0 + (k + 1) % 4), static_cast<double>(fin0 + (k + 3) % 4),
              static_cast<double>(vertex0 + loopEnd), static_cast<double>(dummy),
              static_cast<double>(edge0 + k), 0, 0});
        w.C(s.alongLoop ? '+' : '-');
        w.Rec(17, dummy);
        w.Ns({0, 0, 0, static_cast<double>(vertex0 + loopStart), static_cast<double>(real),
              static_cast<double>(edge0 + k), 0, 0});
        w.C(s.alongLoop ? '-' : '+');
        w.GeomHead(134, bcurve0 + k);
        w.C('+');
        w.Ns({static_cast<double>(ncurve0 + k), 0});
        // degree, vertices, dimension, knot count, knot type, periodic, closed, rational, form.
        w.Rec(136, ncurve0 + k);
        w.Ns({3, 4, 3, 2, 1});
        w.C('F');
        w.C('F');
        w.C('F');
        w.Ns({1, static_cast<double>(cverts0 + k), cmult, cknots});
        w.Var(45, 12, cverts0 + k);
        for (int m = 0; m < 4; ++m) {
            const double t = m / 3.0;
            const int i =
                static_cast<int>(std::lround(cornerI[s.from] + t * (cornerI[s.to] - cornerI[s.from])));
            const int j =
                static_cast<int>(std::lround(cornerJ[s.from] + t * (cornerJ[s.to] - cornerJ[s.from])));
            double p[3];
            KxXtSheetPoint(i, j, p);
            w.Vec(p[0], p[1], p[2]);
        }
    }
    w.Var(127, 2, cmult);
    w.Ns({4, 4});
    w.Var(128, 2, cknots);
    w.Ns({0, 1});
    for (int v = 0; v < 4; ++v) {
        w.Rec(18, vertex0 + v);
        w.Ns({static_cast<double>(vertex0 + v), 0, static_cast<double>(fin0 + (v + 3) % 4), 0, 0,
              static_cast<double>(point0 + v)});
        w.C('?');
        w.N(0);
        w.Rec(29, point0 + v);
        w.Ns({static_cast<double>(point0 + v), 0, 0, 0, 0});
        double p[3];
        KxXtSheetPoint(cornerI[v], cornerJ[v], p);
        w.Vec(p[0], p[1], p[2]);
    }
    return w.End();
}

// A spun surface record about the z axis through the origin whose profile is node `profile`;
// start and end parameters not a number are written unset.
inline void KxXtSpunHead(KxxtTEXTwriter& w, int index, char sense, int profile,
                         double startParam = std::nan(""), double endParam = std::nan(""))
{
    w.GeomHead(68, index);
    w.C(sense);
    w.N(profile);
    w.Vec(0, 0, 0); // base
    w.Vec(0, 0, 1); // axis
    w.Vec(0, 0, 0); // start
    w.Vec(0, 0, 0); // end
    for (const double t : {startParam, endParam}) {
        if (std::isnan(t))
            w.C('?');
        else
            w.N(t);
    }
    w.Vec(1, 0, 0); // x_axis
    w.C('?');       // scale
}

// A swept surface record along the unit direction d whose section is node `section`.
inline void KxXtSweptHead(KxxtTEXTwriter& w, int index, char sense, int section, std::array<double, 3> d)
{
    w.GeomHead(67, index);
    w.C(sense);
    w.N(section);
    w.Vec(d[0], d[1], d[2]);
    w.C('?');
}

// An offset surface record of the surface node `base` by the distance d.
inline void KxXtOffsetHead(KxxtTEXTwriter& w, int index, char sense, int base, double d)
{
    w.GeomHead(60, index);
    w.C(sense);
    w.C('U'); // check
    w.C('T'); // true offset
    w.N(base);
    w.N(d);
    w.C('?'); // scale
}

// A B-curve record (node index) and its data nodes at index + 1 .. index + 4: the NURBS node, the
// control values (three a vertex, or four, homogeneous, when rational), the multiplicities and the
// knots. A parameter-space curve has 2D vertices (vertexDim 2: two values a vertex, three when
// rational).
inline void KxXtBcurveRecords(KxxtTEXTwriter& w, int index, char sense, int degree, bool rational,
                              const std::vector<double>& values, const std::vector<int>& mults,
                              const std::vector<double>& knots, int vertexDim = 3)
{
    const int dim = rational ? vertexDim + 1 : vertexDim;
    w.GeomHead(134, index);
    w.C(sense);
    w.Ns({double(index + 1), 0});
    w.Rec(136, index + 1);
    w.Ns({double(degree), double(values.size() / dim), double(dim), double(knots.size()), 1});
    w.C('F'); // periodic
    w.C('F'); // closed
    w.C(rational ? 'T' : 'F');
    w.Ns({1, double(index + 2), double(index + 3), double(index + 4)});
    w.Var(45, values.size(), index + 2);
    for (const double v : values)
        w.N(v);
    w.Var(127, mults.size(), index + 3);
    for (const int m : mults)
        w.N(m);
    w.Var(128, knots.size(), index + 4);
    for (const double k : knots)
        w.N(k);
}

// The rational quadratic quarter circles of radius r about the origin in the plane of the unit
// directions a and b, from r a anticlockwise (about a x b) through `quarters` quarters: control
// values homogeneous, knots 0 .. quarters.
inline void KxXtRationalArc(double r, std::array<double, 3> a, std::array<double, 3> b, int quarters,
                            std::vector<double>& values, std::vector<int>& mults, std::vector<double>& knots)
{
    const double w = std::sqrt(0.5);
    const auto dir = [&](int k, int i) {
        static constexpr double c[4] = {1, 0, -1, 0}, s[4] = {0, 1, 0, -1};
        return c[k % 4] * a[i] + s[k % 4] * b[i];
    };
    values.clear();
    for (int k = 0; k <= 2 * quarters; ++k) {
        const int q = k / 2;
        for (int i = 0; i < 3; ++i) {
            // An odd point is the corner between two quarter directions.
            const double x = k % 2 ? r * (dir(q, i) + dir(q + 1, i)) : r * dir(q, i);
            values.push_back(k % 2 ? w * x : x);
        }
        values.push_back(k % 2 ? w : 1.0);
    }
    mults.assign(static_cast<size_t>(quarters) + 1, 2);
    mults.front() = mults.back() = 3;
    knots.clear();
    for (int k = 0; k <= quarters; ++k)
        knots.push_back(k);
}

// A spun surface record about the z axis through the origin and its profile's record (a line from
// p along d, or a circle about c with normal n and radius r), the profile at node 27.
inline void KxXtSpunRecords(KxxtTEXTwriter& w, int index, char sense, bool circle, const double* p,
                            const double* d, double r)
{
    constexpr int profile = 27;
    KxXtSpunHead(w, index, sense, profile);
    w.GeomHead(circle ? 31 : 30, profile);
    w.C('+');
    w.Vec(p[0], p[1], p[2]);
    w.Vec(d[0], d[1], d[2]);
    if (circle) {
        w.Vec(1, 0, 0);
        w.N(r);
    }
}

// A swept surface record along +z whose section is the circle of radius r about the origin in the
// xy plane (node 27); with minor above zero the ellipse of radii r along x and minor along y.
inline void KxXtSweptCircleRecords(KxxtTEXTwriter& w, int index, char sense, double r, double minor = 0.0)
{
    constexpr int section = 27;
    w.GeomHead(67, index);
    w.C(sense);
    w.N(section);
    w.Vec(0, 0, 1);
    w.C('?');
    w.GeomHead(minor > 0 ? 32 : 31, section);
    w.C('+');
    w.Vec(0, 0, 0);
    w.Vec(0, 0, 1);
    w.Vec(1, 0, 0);
    w.N(r);
    if (minor > 0)
        w.N(minor);
}

// An elliptic cylinder from z = 0 to z = h: the ellipse of radii a (along x) and b (along y)
// swept along +z (node 27), its edges ellipses.
inline std::string KxXtEllipticCylinderText(double a, double b, double h)
{
    return KxXtRevolvedSolidText(
        0, a, h, a,
        [=](KxxtTEXTwriter& w, int index, char sense) { KxXtSweptCircleRecords(w, index, sense, a, b); }, {},
        b);
}

// The upper half of the solid torus of major radius R and minor radius r about the z axis: the
// torus face bounded by its outer and inner equators, and the annulus between them at z = 0 (a
// plane face with an outer loop and a hole), on two circle edges with one vertex each.
inline std::string KxXtHalfTorusText(double R, double r)
{
    constexpr int body = 1, outer = 2, region = 3, shell = 4, torusFace = 5, planeFace = 6, torusOut = 7,
                  torusIn = 8, planeOut = 9, planeIn = 10, torus = 11, plane = 12, edgeOut = 13, edgeIn = 14,
                  circleOut = 15, circleIn = 16, finTorusOut = 17, finPlaneOut = 18, finTorusIn = 19,
                  finPlaneIn = 20, vertexOut = 21, vertexIn = 22, pointOut = 23, pointIn = 24;
    KxxtTEXTwriter w;
    KxXtSolidHead(w, body, outer, region, shell, torusFace);
    w.Face(torusFace, planeFace, torusOut, shell, torus, '+', 0, 0);
    w.Face(planeFace, 0, planeOut, shell, plane, '-', 0, torusFace); // outward is -z, against the plane's +z
    w.Loop(torusOut, finTorusOut, torusFace, torusIn);
    w.Loop(torusIn, finTorusIn, torusFace, 0);
    w.Loop(planeOut, finPlaneOut, planeFace, planeIn);
    w.Loop(planeIn, finPlaneIn, planeFace, 0);
    w.GeomHead(54, torus);
    w.C('+');
    w.Vec(0, 0, 0);
    w.Vec(0, 0, 1);
    w.N(R);
    w.N(r);
    w.Vec(1, 0, 0);
    w.GeomHead(50, plane);
    w.C('+');
    w.Vec(0, 0, 0);
    w.Vec(0, 0, 1);
    w.Vec(1, 0, 0);
    // Both circles run anticlockwise about +z: the outer one along the torus face, the inner one
    // along the annulus's hole.
    const auto edge = [&](int index, int firstFin, int circle, double radius) {
        w.Edge(index, firstFin, circle, 0);
        w.GeomHead(31, circle);
        w.C('+');
        w.Vec(0, 0, 0);
        w.Vec(0, 0, 1);
        w.Vec(1, 0, 0);
        w.N(radius);
    };
    edge(edgeOut, finTorusOut, circleOut, R + r);
    edge(edgeIn, finPlaneIn, circleIn, R - r);
    w.Fin(finTorusOut, torusOut, finTorusOut, finTorusOut, vertexOut, finPlaneOut, edgeOut, '+');
    w.Fin(finPlaneOut, planeOut, finPlaneOut, finPlaneOut, vertexOut, finTorusOut, edgeOut, '-');
    w.Fin(finPlaneIn, planeIn, finPlaneIn, finPlaneIn, vertexIn, finTorusIn, edgeIn, '+');
    w.Fin(finTorusIn, torusIn, finTorusIn, finTorusIn, vertexIn, finPlaneIn, edgeIn, '-');
    const auto vertex = [&](int index, int fin, int point, double x) {
        w.Vertex(index, fin, 0, point);
        w.Point(point, x, 0, 0);
    };
    vertex(vertexOut, finTorusOut, pointOut, R + r);
    vertex(vertexIn, finPlaneIn, pointIn, R - r);
    return w.End();
}

// A solid round the z axis from z = 0 to z = h whose side bulges from radius r out to r2 half way
// up: a quadratic Bezier profile (r, 0) (r2, h / 2) (r, h) spun (its B-curve at node 27), so that
// x(t) = r + 2 (r2 - r) t (1 - t), z = h t. The profile runs upward: the spun normal runs inward,
// the side face against it.
inline std::string KxXtBulgedSpunText(double r, double r2, double h)
{
    KxxtREVsenses inward;
    inward.sideFace = '-';
    return KxXtRevolvedSolidText(
        0, r, h, r,
        [=](KxxtTEXTwriter& w, int index, char sense) {
            KxXtSpunHead(w, index, sense, 27);
            KxXtBcurveRecords(w, 27, '+', 2, false, {r, 0, 0, r2, 0, 0.5 * h, r, 0, h}, {3, 3}, {0, 1});
        },
        inward);
}

// A cylinder of radius r from z = 0 to z = h whose side is the offset by d (node 12) of a rational
// B-curve circle of radius r - d (node 27) swept along +z (node 32).
inline std::string KxXtOffsetSweptCylinderText(double r, double h, double d)
{
    return KxXtRevolvedSolidText(0, r, h, r, [=](KxxtTEXTwriter& w, int index, char sense) {
        KxXtOffsetHead(w, index, sense, 32, d);
        KxXtSweptHead(w, 32, '+', 27, {0, 0, 1});
        std::vector<double> v, k;
        std::vector<int> m;
        KxXtRationalArc(r - d, {1, 0, 0}, {0, 1, 0}, 4, v, m, k);
        KxXtBcurveRecords(w, 27, '+', 2, true, v, m, k);
    });
}

// A cylinder of radius r from z = 0 to z = h whose circle edges lie on SP-curves of its side
// surface: the bottom one the line v = 0 from u = 0 to 2 pi of the surface's parameter space (a
// degree-1 2D B-curve), the top one a trimmed curve (parameters 0 and 2 pi) of the SP-curve along
// v = h.
inline std::string KxXtSpCurveCylinderText(double r, double h)
{
    constexpr double twoPi = 2 * std::numbers::pi;
    const KxxtEDGEcurveWRITER curves = [r, h](KxxtTEXTwriter& w, int index, double z, double) {
        constexpr int side = 12;
        const bool top = z > 0;
        const int sp = top ? 40 : index, bcurve = top ? 41 : 30;
        if (top) {
            w.GeomHead(133, index);
            w.C('+');
            w.N(sp);
            w.Vec(r, 0, h);
            w.Vec(r, 0, h);
            w.N(0);
            w.N(twoPi);
        }
        w.GeomHead(137, sp);
        w.C('+');
        w.Ns({side, double(bcurve), 0, 0});
        KxXtBcurveRecords(w, bcurve, '+', 1, false, {0, z, twoPi, z}, {2, 2}, {0, twoPi}, 2);
    };
    return KxXtRevolvedSolidText(
        0, r, h, r,
        [r](KxxtTEXTwriter& w, int index, char sense) {
            w.GeomHead(51, index);
            w.C(sense);
            w.Vec(0, 0, 0);
            w.Vec(0, 0, 1);
            w.N(r);
            w.Vec(1, 0, 0);
        },
        {}, 0.0, curves);
}

// A cylinder of radius r from z = 0 to z = h whose circle edges are intersection curves of the side
// surface and a cap plane, each with a chart of nine points round the circle anticlockwise about
// +z from its vertex (the charts at nodes 30 and 31), without limits.
inline std::string KxXtIntersectionCylinderText(double r, double h)
{
    const KxxtEDGEcurveWRITER curves = [r](KxxtTEXTwriter& w, int index, double z, double) {
        constexpr int side = 12, bottomPlane = 13, topPlane = 14, points = 9;
        const int chart = z > 0 ? 31 : 30;
        w.GeomHead(38, index);
        w.C('+');
        w.Ns({side, double(z > 0 ? topPlane : bottomPlane), double(chart), 0, 0});
        w.Var(40, points, chart);
        w.Ns({0, 1, points, 1e-6, 0, 0, 0});
        for (int i = 0; i < points; ++i) {
            const double t = 2 * std::numbers::pi * i / (points - 1);
            w.Vec(r * std::cos(t), r * std::sin(t), z);
        }
    };
    return KxXtRevolvedSolidText(
        0, r, h, r,
        [r](KxxtTEXTwriter& w, int index, char sense) {
            w.GeomHead(51, index);
            w.C(sense);
            w.Vec(0, 0, 0);
            w.Vec(0, 0, 1);
            w.N(r);
            w.Vec(1, 0, 0);
        },
        {}, 0.0, curves);
}

// The solid of KxXtRevolvedSolidText (side surface by `surface`, at node 12; nodes 27 to 31 are
// its own) whose edges are intersection curves of the side and a cap plane, each with a chart of
// `points` points anticlockwise about +z from its vertex (nodes 40 and 41): at height z the points
// (r cos t, m sin t, z), m = minor when above zero (an elliptic side), else r.
inline std::string KxXtIntersectionEdgesText(double z0, double r0, double z1, double r1,
                                             const std::function<void(KxxtTEXTwriter&, int, char)>& surface,
                                             const KxxtREVsenses& senses = {}, double minor = 0.0,
                                             int points = 9)
{
    const KxxtEDGEcurveWRITER curves = [=](KxxtTEXTwriter& w, int index, double z, double r) {
        constexpr int side = 12, bottomPlane = 13, topPlane = 14, topCircle = 18;
        const bool top = index == topCircle;
        const int chart = top ? 41 : 40;
        w.GeomHead(38, index);
        w.C('+');
        w.Ns({side, double(top ? topPlane : bottomPlane), double(chart), 0, 0});
        w.Var(40, points, chart);
        w.Ns({0, 1, double(points), 1e-6, 0, 0, 0});
        const double m = minor > 0 ? minor : r;
        for (int i = 0; i < points; ++i) {
            const double t = 2 * std::numbers::pi * i / (points - 1);
            w.Vec(r * std::cos(t), m * std::sin(t), z);
        }
    };
    return KxXtRevolvedSolidText(z0, r0, z1, r1, surface, senses, minor, curves);
}

// A block [0, a] x [0, L] x [0, a] (file metres) whose edge along y at x = z = 0 is rounded by a
// rolling-ball blend of radius r between the bottom plane (z = 0) and the left plane (x = 0), the
// planes' own nodes as its supports and the line x = z = r along +y as its spine, without end
// limits. Seven faces (the blend's sense and its surface's given), fifteen edges (the blend's
// ends circular arcs from the bottom to the left), ten vertices. Each face's loop runs
// anticlockwise about its outward normal; an edge runs from its first vertex to its second. With
// boundaryCurves the blend's edges along the bottom and the left are intersection curves of those
// planes with the blend's boundaries (without charts), as files give them.
inline std::string KxXtRoundedBlockText(double a, double L, double r, char blendFace = '+',
                                        char blendSurface = '+', bool boundaryCurves = false)
{
    using P3 = std::array<double, 3>;
    constexpr int body = 1, outer = 2, region = 3, shell = 4, face0 = 10, loop0 = 20, surface0 = 30,
                  spine = 40, fin0 = 100, edge0 = 200, curve0 = 300, vertex0 = 400, point0 = 450, bound0 = 41;
    // Vertices: the profile A (r, 0), B (a, 0), C (a, a), D (0, a), E (0, r) in (x, z), at y = 0
    // (0 to 4) and y = L (5 to 9).
    const P3 profile[5] = {{r, 0, 0}, {a, 0, 0}, {a, 0, a}, {0, 0, a}, {0, 0, r}};
    const auto vertex = [&](int v) {
        P3 p = profile[v % 5];
        p[1] = v < 5 ? 0.0 : L;
        return p;
    };
    // Edges: the profile at y = 0 and at y = L (the fifth of each the arc from A to E), then the
    // lines along y.
    std::vector<std::pair<int, int>> edges;
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 5; ++k)
            edges.emplace_back(5 * side + k, 5 * side + (k + 1) % 5);
    edges[4] = {0, 4};
    edges[9] = {5, 9};
    for (int k = 0; k < 5; ++k)
        edges.emplace_back(k, k + 5);
    const auto arcP = [](int e) { return e == 4 || e == 9; };
    struct FACE {
        std::vector<int> loop;
        P3 normal;
    };
    const FACE faces[7] = {
        {{0, 5, 6, 1}, {0, 0, -1}},    // bottom
        {{1, 6, 7, 2}, {1, 0, 0}},     // right
        {{2, 7, 8, 3}, {0, 0, 1}},     // top
        {{3, 8, 9, 4}, {-1, 0, 0}},    // left
        {{0, 1, 2, 3, 4}, {0, -1, 0}}, // front
        {{5, 9, 8, 7, 6}, {0, 1, 0}},  // back
        {{4, 9, 5, 0}, {0, 0, 0}},     // blend
    };
    const auto edgeOf = [&](int p, int q) {
        for (size_t e = 0; e < edges.size(); ++e)
            if ((edges[e].first == p && edges[e].second == q) ||
                (edges[e].first == q && edges[e].second == p))
                return static_cast<int>(e);
        return -1;
    };
    // Fin numbers: face f's k-th use is fin0 + 10 f + k.
    std::vector<std::array<int, 2>> finOfEdge(edges.size(), {0, 0}); // [0] along the edge, [1] against
    std::vector<int> finAtVertex(10, 0);
    for (int f = 0; f < 7; ++f) {
        const std::vector<int>& l = faces[f].loop;
        for (size_t k = 0; k < l.size(); ++k) {
            const int p = l[k], q = l[(k + 1) % l.size()];
            const int e = edgeOf(p, q);
            finOfEdge[static_cast<size_t>(e)][edges[static_cast<size_t>(e)].first == p ? 0 : 1] =
                fin0 + 10 * f + static_cast<int>(k);
            finAtVertex[static_cast<size_t>(q)] = fin0 + 10 * f + static_cast<int>(k);
        }
    }
    KxxtTEXTwriter w;
    KxXtSolidHead(w, body, outer, region, shell, face0);
    for (int f = 0; f < 7; ++f) {
        const bool blend = f == 6;
        w.Face(face0 + f, f < 6 ? face0 + f + 1 : 0, loop0 + f, shell, surface0 + f, blend ? blendFace : '+',
               0, f > 0 ? face0 + f - 1 : 0);
        const std::vector<int>& l = faces[f].loop;
        w.Loop(loop0 + f, fin0 + 10 * f, face0 + f, 0);
        if (blend) {
            // Supports: the bottom and the left planes; the ball's signed offsets from them.
            w.GeomHead(56, surface0 + f);
            w.C(blendSurface);
            w.C('R');
            w.Ns({surface0 + 0, surface0 + 3, spine, -r, -r, 0, 0, 0, 0, 0, 0});
            w.Line(spine, {r, 0, r}, {0, 1, 0});
        } else {
            const P3 o = vertex(l[0]);
            const P3 n = faces[f].normal;
            const P3 x = n[1] != 0 ? P3{1, 0, 0} : P3{0, 1, 0};
            w.Plane(surface0 + f, o, n, x);
        }
        for (size_t k = 0; k < l.size(); ++k) {
            const int p = l[k], q = l[(k + 1) % l.size()];
            const int e = edgeOf(p, q);
            const bool along = edges[static_cast<size_t>(e)].first == p;
            const int n = static_cast<int>(l.size());
            const int self = fin0 + 10 * f + static_cast<int>(k);
            w.Fin(self, loop0 + f, fin0 + 10 * f + (static_cast<int>(k) + 1) % n,
                  fin0 + 10 * f + (static_cast<int>(k) + n - 1) % n, vertex0 + q,
                  finOfEdge[static_cast<size_t>(e)][along ? 1 : 0], edge0 + e, along ? '+' : '-');
        }
    }
    const int ne = static_cast<int>(edges.size());
    for (int e = 0; e < ne; ++e) {
        const auto [p, q] = edges[static_cast<size_t>(e)];
        w.Edge(edge0 + e, finOfEdge[static_cast<size_t>(e)][0], curve0 + e, e + 1 < ne ? edge0 + e + 1 : 0);
        const P3 s = vertex(p), t = vertex(q);
        if (boundaryCurves && (e == 10 || e == 14)) {
            // The bottom's contact is the boundary that stands for support 0 (index 1), the left's
            // for support 1 (index 0).
            const int index = e == 10 ? 1 : 0;
            w.GeomHead(38, curve0 + e);
            w.C('+');
            w.Ns({double(e == 10 ? surface0 + 0 : surface0 + 3), double(bound0 + index), 0, 0, 0});
            w.GeomHead(59, bound0 + index);
            w.C('+');
            w.Ns({double(index), double(surface0 + 6)});
        } else if (arcP(e)) {
            // From A (the bottom) round the ball's centre to E (the left).
            w.GeomHead(31, curve0 + e);
            w.C('+');
            w.Ns({r, s[1], r, 0, 1, 0, 0, 0, -1, r});
        } else {
            const double len = std::hypot(t[0] - s[0], t[1] - s[1], t[2] - s[2]);
            w.Line(curve0 + e, s, {(t[0] - s[0]) / len, (t[1] - s[1]) / len, (t[2] - s[2]) / len});
        }
    }
    for (int v = 0; v < 10; ++v) {
        w.Vertex(vertex0 + v, finAtVertex[static_cast<size_t>(v)], 0, point0 + v);
        const P3 p = vertex(v);
        w.Point(point0 + v, p[0], p[1], p[2]);
    }
    return w.End();
}
