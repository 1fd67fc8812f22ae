/*
 * Turns a B-spline surface into a flat list of triangle corners, three in a row for each triangle.
 * The grid's parameters come from the surface's mesh information, and points and normals are
 * evaluated for the whole grid at once. Each cell is then split along one diagonal, triangles that
 * would shrink to a line on a collapsed side are left out, and the rest are passed on directly or
 * through a recursive cut that evaluates the surface again.
 */
#include "tessellation/KxsrfGRIDtri.h"

#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "model/KxcrvSAMPLING.h"

#include <algorithm>
#include <cmath>

namespace
{

// Bounds the recursion: each level makes four triangles of one, so a grid triangle ends as at most
// 4^5 = 1024.
constexpr int kRefineDepth = 5;

// The side stays at -1, so only original grid corners carry a collapsed side's number, not the
// middles made while refining.
KxgridVERTEX OnSurface(const KxgeomBSPLsrf& srf, double u, double v)
{
    KxgridVERTEX c;
    c.u = u;
    c.v = v;
    int kind = 0;
    srf.RobustNormal(u, v, c.point, c.normal, kind);
    return c;
}

// Cuts the triangle a, b, c into four at its sides' middles (in the parameter plane) while a
// middle stands off the chord by more than refine.
void Refine(const KxgeomBSPLsrf& srf, const KxgridVERTEX& a, const KxgridVERTEX& b, const KxgridVERTEX& c,
            double refine, int depth, std::vector<KxgridVERTEX>& out)
{
    if (depth < kRefineDepth) {
        const KxgridVERTEX* ends[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
        KxgridVERTEX mid[3];
        bool cut = false;
        for (int i = 0; i < 3; ++i) {
            const KxgridVERTEX& p = *ends[i][0];
            const KxgridVERTEX& q = *ends[i][1];
            mid[i] = OnSurface(srf, 0.5 * (p.u + q.u), 0.5 * (p.v + q.v));
            double chord[3];
            for (int k = 0; k < 3; ++k)
                chord[k] = 0.5 * (p.point[k] + q.point[k]);
            // Squared distances are compared, which saves the root. One side over the bound is
            // enough to cut all three, and the four pieces keep the turning sense of the parent.
            if (KxSqrDistance(chord, mid[i].point, 3) > refine * refine)
                cut = true;
        }
        if (cut) {
            Refine(srf, a, mid[0], mid[2], refine, depth + 1, out);
            Refine(srf, mid[0], b, mid[1], refine, depth + 1, out);
            Refine(srf, mid[2], mid[1], c, refine, depth + 1, out);
            Refine(srf, mid[0], mid[1], mid[2], refine, depth + 1, out);
            return;
        }
    }
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
}

} // namespace

KxsrfGRIDpts KxSrfGridPtsNormals(KxgeomBSPLsrf& srf, double tol)
{
    bool fromCache = false;
    const KxmeshINFO& info = KxSrfMeshInfo(srf, fromCache, tol);
    KxsrfGRIDpts g;
    g.us = info.sampleValues[0];
    g.vs = info.isoValues[1];
    g.points.resize(g.us.size() * g.vs.size() * 3);
    g.normals.resize(g.points.size());
    if (g.points.empty())
        return g;
    // Asks only for the lines of fixed v, one per row with a point at each u, which gives the row
    // by row layout that Pt and Nrm index.
    const int lines[2] = {0, g.Rows()};
    const int perLine[2] = {g.Columns(), 0};
    const double* const lineParams[2] = {nullptr, g.vs.data()};
    const double* const pointParams[2] = {g.us.data(), nullptr};
    srf.GridNormals(lines, perLine, lineParams, pointParams, g.points.data(), g.normals.data());
    return g;
}

std::vector<KxgridVERTEX> KxSrfGridTriangles(const KxsrfGRIDpts& g, const KxgeomBSPLsrf& srf,
                                             const Kxtolerances& tols, double refine)
{
    std::vector<KxgridVERTEX> out;
    const int rows = g.Rows(), cols = g.Columns();
    if (rows < 2 || cols < 2)
        return out;
    const KxsrfBDRYstat& stat = srf.GetSrfBdryStat(tols);
    bool collapsed[4];
    for (int s = 0; s < 4; ++s)
        collapsed[s] = stat.sideStatus[s] == KxsrfBDRYstat::SIDE_COLLAPSED;
    const bool refining = refine > 0.0 && !stat.planar;
    out.reserve(size_t(rows - 1) * size_t(cols - 1) * 6);
    auto corner = [&](int j, int k) {
        KxgridVERTEX c;
        std::copy(g.Pt(j, k), g.Pt(j, k) + 3, c.point);
        std::copy(g.Nrm(j, k), g.Nrm(j, k) + 3, c.normal);
        c.u = g.us[size_t(k)];
        c.v = g.vs[size_t(j)];
        // Where two collapsed sides meet, the corner takes the lower side number, as the first
        // match wins.
        if (j == 0 && collapsed[0])
            c.side = 0;
        else if (k == cols - 1 && collapsed[1])
            c.side = 1;
        else if (j == rows - 1 && collapsed[2])
            c.side = 2;
        else if (k == 0 && collapsed[3])
            c.side = 3;
        return c;
    };
    auto emit = [&](const KxgridVERTEX& a, const KxgridVERTEX& b, const KxgridVERTEX& c) {
        if (refining)
            Refine(srf, a, b, c, refine, 0, out);
        else {
            out.push_back(a);
            out.push_back(b);
            out.push_back(c);
        }
    };
    for (int j = 0; j + 1 < rows; ++j)
        for (int k = 0; k + 1 < cols; ++k) {
            // This triangle has two corners on side 0 in the first row and two on side 3 in the
            // first column; the other one has them on sides 2 and 1. With 3 rows, 4 columns and
            // only side 0 collapsed, the 6 cells give 12 - 3 = 9 triangles.
            if (!((j == 0 && collapsed[0]) || (k == 0 && collapsed[3])))
                emit(corner(j, k), corner(j, k + 1), corner(j + 1, k));
            if (!((j + 1 == rows - 1 && collapsed[2]) || (k + 1 == cols - 1 && collapsed[1])))
                emit(corner(j + 1, k), corner(j, k + 1), corner(j + 1, k + 1));
        }
    return out;
}

std::vector<KxgridVERTEX> KxSrfGridTriangles(KxgeomBSPLsrf& srf, double tol, const Kxtolerances& tols,
                                             double refine)
{
    // Here tol shapes the grid, while tols serves only the side status and refine only the later
    // cutting.
    const KxsrfGRIDpts g = KxSrfGridPtsNormals(srf, tol);
    return KxSrfGridTriangles(g, srf, tols, refine);
}
