// The triangles of a surface's sample grid, for drawing a free surface and for anything that
// wants a surface as plain triangles with normals and parameters.
//
// The grid is the surface's mesh information at the current surface fineness (rows along v at
// its v lines, columns along u at its u samples) with points and unit normals. Each cell (row j,
// column k) gives the triangles (P[j][k], P[j][k+1], P[j+1][k]) and (P[j+1][k], P[j][k+1],
// P[j+1][k+1]), turned like Su x Sv, except where a triangle has two corners on a collapsed side
// (a cone's apex, a sphere's pole): sides 0 v = start, 1 u = end, 2 v = end, 3 u = start of the
// surface's side status. A corner on a collapsed side carries the side's number.
#pragma once

#include <cstdint>
#include <vector>

class KxgeomBSPLsrf;
class Kxtolerances;

// One corner of a grid triangle.
struct KxgridVERTEX {
    double point[3] = {0.0, 0.0, 0.0};
    double normal[3] = {0.0, 0.0, 0.0};
    double u = 0.0, v = 0.0;
    int32_t side = -1; // the collapsed side (0 to 3) the corner lies on, else -1
};

// The sample grid with its points and unit normals.
struct KxsrfGRIDpts {
    std::vector<double> us, vs;          // columns, rows
    std::vector<double> points, normals; // 3 doubles a point, row by row
    int Rows() const noexcept { return static_cast<int>(vs.size()); }
    int Columns() const noexcept { return static_cast<int>(us.size()); }
    const double* Pt(int row, int col) const { return &points[3 * (size_t(row) * us.size() + size_t(col))]; }
    const double* Nrm(int row, int col) const
    {
        return &normals[3 * (size_t(row) * us.size() + size_t(col))];
    }
};

// The grid of the surface's mesh information built for the chord bound tol (the surface size
// of the model for display). Refuses an invalid surface.
KxsrfGRIDpts KxSrfGridPtsNormals(KxgeomBSPLsrf& srf, double tol);

// The triangles of a grid of srf, three corners each. With refine above 0 and a surface that is
// not planar, a triangle whose sides' middles stand further than refine from the surface is cut
// into four at those middles, again up to five times.
std::vector<KxgridVERTEX> KxSrfGridTriangles(const KxsrfGRIDpts& grid, const KxgeomBSPLsrf& srf,
                                             const Kxtolerances& tols, double refine = 0.0);
// The same from the surface's own grid (KxSrfGridPtsNormals with tol).
std::vector<KxgridVERTEX> KxSrfGridTriangles(KxgeomBSPLsrf& srf, double tol, const Kxtolerances& tols,
                                             double refine = 0.0);
