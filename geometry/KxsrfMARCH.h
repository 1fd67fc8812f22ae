// Marching the sample points of a 3D curve over a B-spline surface: for every
// point its (u, v), the parameter-space direction of the curve's image there, the
// 3D point and the curve parameter, the raw material of a parameter-space curve.
//
// Each sample is projected from a (u, v) predicted from the previous one; an
// interval whose image bends is subdivided with extra samples (a budget, at most
// 15 per interval, nested at most 5 deep); at a crease of the surface the side
// towards which the march heads is evaluated; a point that reaches a seam or a
// collapsed side is placed on the proper copy of the side and ends the pass.
#pragma once

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxgenLIST.h"

class KxbsplCRVeval;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class Kxtolerances;

// Side quadrant of a march at a crease (an interior knot of full multiplicity):
// 1 (+u, +v), 2 (-u, +v), 3 (-u, -v), 4 (+u, -v); -1 before the first point.
// Quadrants 2 and 3 evaluate the surface from the lower side in u, 3 and 4 in v.

class KxsrfMARCHrec
{
  public:
    // c: the expected number of points (the arrays start with room for them).
    KxsrfMARCHrec(const KxgeomBSPLsrf* srf, KxbsplCRVeval* eval, int c, KxrefLIST<KxgeomBSPLcrv*>* out);
    KxsrfMARCHrec(const KxsrfMARCHrec&) = delete;
    KxsrfMARCHrec& operator=(const KxsrfMARCHrec&) = delete;

    int Count() const { return uv.TupleCount(); }
    // Appends one point and makes it current.
    void Append(const double* uvIn, const double* dir, const double* pt, double param);

    const KxgeomBSPLsrf* srf;
    KxbsplCRVeval* eval;            // the curve being marched (point and unit tangent)
    KxtupleARRAY uv{2};             // (u, v) per point
    KxtupleARRAY dirs{2};           // unit (du, dv) in which the image runs
    KxtupleARRAY pts{3};            // 3D points
    KxtupleARRAY params{1};         // curve parameters
    KxrefLIST<KxgeomBSPLcrv*>* out; // the caller's output list
    double range[2] = {0, 0};       // u and v parameter ranges
    double curDir[2] = {0, 0};
    double curUv[2] = {0, 0};
    double derivs[18] = {};
    int quadrant = -1;
    int depth = 0;
};

// Frees the storage of the record's four arrays (parameters, 3D points,
// directions, (u, v): the last first); a borrowed array only lets go of it.
// The record stays usable: the arrays are empty afterwards.
void KxFreeQuadArrays(KxsrfMARCHrec& rec) noexcept;

// Statistics shared by all passes and sub-marches of one projection.
struct KxsrfMARCHstats {
    double mean = 0.0;
    int count = 0;
    double max = 0.0;
    int topCount = 0; // points appended at the top level of a pass
};

// Marches the n points (three doubles each) with their curve parameters, the
// first being the current point of the record. budget: extra samples allowed.
// Returns 1 completed, 2 stopped at a side, 0 a projection or direction failed,
// -1 a curve evaluation failed.
int KxMarchCrvOnSrf(KxsrfMARCHrec& rec, const double* pts, const double* params, int n, int budget,
                    KxsrfMARCHstats& stats, Kxtolerances& tol);

// Predicted (du, dv) for the chord K = previous point - next point from the
// current point along the current direction.
void KxMarchPredictStep(const KxsrfMARCHrec& rec, const double* K, double* step);

// Turns the collected data of a backward pass around: arrays reversed, directions
// negated, parameters mirrored in the curve's range (crv: the curve marched).
void KxMarchReverseResults(KxsrfMARCHrec& rec, const KxgeomBSPLcrv& crv);

// The parameter direction (du, dv) of the 3D direction T at uv, evaluated on the
// side of any crease that keeps the normal most perpendicular to T. mode -1 finds
// the creases; 0, 1, 2 treat v, u or both as creased. Returns the side quadrant.
int KxSrfDirAtPoint(const KxgeomBSPLsrf& srf, const double* uv, const double* T, double* duv,
                    Kxtolerances& tol, int mode);

// T = a Su + b Sv within the tangent plane; a vanishing derivative gives the sign
// of the other component. 0, or 4 when T has no components.
int KxTangentComponents(const double* Su, const double* Sv, const double* T, double* ab, double tol);

// The side quadrant of a step (du, dv) for the crease flags.
int KxStepQuadrant(bool creaseU, bool creaseV, double du, double dv);

// The step along the parameter direction (a, b) that best follows the 3D vector -C.
void KxStepAlongDir(const double* C, const double* ab, const double* Su, const double* Sv, double* step);
