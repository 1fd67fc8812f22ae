// Internals that the files of the export tessellation share (KxtessEXPORT.h is its public face):
// distances in space, the grid lines of a face or surface, and the mapping between an edge curve's
// parameters and its uses' pcurves. Included only by the tessellation's own sources.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

class KxdbEDGEuse;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxtessLOG;
struct KxtessACCURACY;

class Kxtolerances;

namespace kxtess
{

inline double Dist3(const double* a, const double* b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

// Where the foot of point p on the line through a and b lies: 0 at a, 1 at b (0 when a is b).
inline double SegmentParam(const double* p, const double* a, const double* b)
{
    double ab[3], ap[3];
    for (int i = 0; i < 3; ++i) {
        ab[i] = b[i] - a[i];
        ap[i] = p[i] - a[i];
    }
    const double l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    return l2 > 0.0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / l2 : 0.0;
}

// Distance of point p from the straight segment ab.
inline double DistToSegment(const double* p, const double* a, const double* b)
{
    const double t = std::clamp(SegmentParam(p, a, b), 0.0, 1.0);
    const double q[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
    return Dist3(p, q);
}

inline double AngleBetween(const double* a, const double* b)
{
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    return std::atan2(std::hypot(c[0], c[1], c[2]), a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

// The grid lines of one direction: the sample values and the split values
// inside the range, ascending, the range's ends first and last.
std::vector<double> GridLines(const std::vector<double>& samples, const std::vector<double>& splits,
                              double lo, double hi);

// The sampling keeps its samples a least parameter step apart, so a knot span shorter than that
// step has no lines inside, however far it reaches in space (a short span where the surface runs
// fast): flat cells across it meshed in triangles long along it and narrow across, each standing
// off the surface by the span's bend. Such a step, when it is longer in space than twice the
// usual step of the direction (the middle one of the steps the sampling was free to place), is cut
// into equal parts of about that usual length; the grid stops growing at maxNodes points.
void EvenShortSpanLines(const KxgeomBSPLsrf& srf, std::vector<double>* lines, size_t maxNodes = 40000);

// With an accuracy, the sample lines of a grid that the accuracy does not
// need are left out: a line goes when, along every line of the other
// direction, the surface between its kept neighbours (at the lines between
// them and half-way between each two) stays within the chord of the straight
// step (and its normal turns by no more than the angle). The sample grid is
// the model's own fineness; the refinement adds what the accuracy asks on top
// of the lines that stay, so lines where the surface is flat (a B-spline with
// many knots over a nearly plane or straight stretch) only add triangles.
// The range's ends and the values in keep[d] (split lines) always stay.
void ThinGridLines(const KxgeomBSPLsrf& srf, std::vector<double>* lines, const std::vector<double>* keep,
                   const KxtessACCURACY& acc);

// With an accuracy, rows and columns of the grid are halved until the inside
// of every cell follows the surface: the surface at the cell's centre lies
// within the chord of both diagonals' midpoints (the two triangles a cell is
// cut into) and its normal turns from the corners' by no more than the angle.
// A surface straight along both line families can still twist between them
// (a ruled sheet, a saddle): the lines alone never show it. A failing cell
// halves its longer side; the grid stops growing at maxNodes points.
// The turning of the surface that the model's sample grid of fineness f gives
// one cell: the angle a grid without a chord is refined to.
double SampleCellAngle(double f);
void RefineGridLines(const KxgeomBSPLsrf& srf, std::vector<double>* lines, const KxtessACCURACY& acc,
                     size_t maxNodes = 40000);

// The pieces a span of an edge curve is cut into when the curve leaves its chord by deviation:
// within the chord 1 (not cut); else 2t + 1 equal pieces in the parameter, t = 4 beyond 100
// chords, 3 beyond 50, 2 beyond 9, else 1.
int CrvSpanPieces(double deviation, double chord);
// Appends the curve parameters strictly between t0 and t1 that bring every chord within the
// accuracy (and every turn of the tangent within the angle): a span that leaves its chord is cut
// into CrvSpanPieces equal pieces (one that only turns too far into three), and each piece is
// tested again, down to eleven levels and to pieces no shorter than eleven halvings of the span
// (then the depth warning goes to the log). least: that shortest piece, set at depth 0. uses: of
// an edge's curve, the uses whose faces must hold each span within the chord as well (the curve
// as their pcurves put it on their surfaces); null for a curve alone. tol (when given) lets a
// point whose pcurve strays along the surface be taken at its foot on it.
void SplitCrvSpan(const KxgeomBSPLcrv& c, double t0, double t1, const KxtessACCURACY& acc, int depth,
                  KxtessLOG& log, std::vector<double>& out, double least = 0.0,
                  const std::vector<const KxdbEDGEuse*>* uses = nullptr, Kxtolerances* tol = nullptr);

// A use's pcurve runs over its own parameter range in the use's direction; the
// edge curve's parameters map onto it linearly (the identity when the ranges
// agree). The pcurve parameter of a curve parameter, and back.
double UseParamOfCrv(const KxdbEDGEuse& eu, double t);
double CrvParamOfUse(const KxdbEDGEuse& eu, double s);

} // namespace kxtess
