// Tracing the intersection of two surfaces: from a start point towards a target the tracer marches
// along the intersection curve, correcting each new point back onto both surfaces, and appends the
// points, their unit tangents and their parameters on both surfaces; the caller fits curves through
// them. Hole filling draws its new edges with it; the XT reader's intersection curves use the
// automatic step, for closed curves the closed-curve flag, and the bending their own surfaces
// give (KxsrfBEND) for the step lengths.
#pragma once

#include <vector>

class KxgeomBSPLsrf;
class Kxtolerances;

// How much a surface bends, told by a caller that knows the surface behind the model surface (its
// own closed forms): the size of the normal curvature at point p of the surface (uv: its model
// surface's parameters there) along the unit tangent dir. A negative answer leaves it to the
// model surface. Calls come in the order of the march, so an answer may start from the last.
class KxsrfBEND
{
  public:
    virtual ~KxsrfBEND() = default;
    virtual double NormalCurvature(const double* p, const double* uv, const double* dir) = 0;
};

// One side of an intersection: the surface, whether its normal is taken reversed, and optionally
// what tells its bending in place of the model surface.
struct KxsrfSIDE {
    const KxgeomBSPLsrf* srf = nullptr;
    bool reversed = false;
    KxsrfBEND* bend = nullptr;

    // The normal curvature at (u, v) in the direction; 1 / control-box size when it cannot be had.
    double NormalCurvature(const double* uv, const double* dir) const;
    // The bend's answer at point p when there is a bend and it answers (own: true), else the
    // model surface's (own: false).
    double NormalCurvatureAt(const double* p, const double* uv, const double* dir, bool& own) const;
};

// The four growable lists of a trace: points (3 values each), tangents (3), parameters on side 1
// (2) and on side 2 (2). On entry each holds exactly the start entry; the tracer appends one
// entry to each per step and never the target itself.
// sqrGapLimit: the squared distance between a new point's feet on the two sides under which it
// counts as on both (a caller whose lengths are small, as metres are, asks for less).
struct KxsrfTRACE {
    std::vector<double> points;
    std::vector<double> tangents;
    std::vector<double> uv1;
    std::vector<double> uv2;
    double sqrGapLimit = 1e-10;

    size_t Count() const { return points.size() / 3; }
    // Every list back to its first entry.
    void CutToStart();
};

// True when the trace arrived near the target, or when no trace is needed (two parallelograms
// within 1e-7: the chord is the intersection; the lists are left as they are). step > 0 gives the
// base step step / 200; otherwise it follows from the surfaces' sizes. A failed march is retried
// from the start with a smaller step factor (200, 100, 50, 25).
bool KxTraceSrfIntersection(const KxsrfSIDE& s1, const KxsrfSIDE& s2, KxsrfTRACE& lists, const double* target,
                            bool closedCurve, Kxtolerances& tol, bool orientationFree, double step);

// One march with base step e and step factor f (at most 1001 steps; 50 steps in a row that stay
// put fail it).
bool KxMarchSrfIntersection(const KxsrfSIDE& s1, const KxsrfSIDE& s2, KxsrfTRACE& lists, const double* target,
                            double e, double f, bool closedCurve, bool orientationFree, Kxtolerances& tol);

// Moves point and tangent onto the intersection (at most 50 rounds): uv1, uv2 are the start
// parameters on both sides and receive the feet's; sqrGap the squared distance of the feet.
bool KxIntersectionCorrect(double* point, double* tangent, const KxsrfSIDE& s1, double* uv1,
                           const KxsrfSIDE& s2, double* uv2, double sqrGapLimit, double& sqrGap,
                           bool orientationFree, Kxtolerances& tol);

// The foot of the point on the surface from uv (in: start, unless start is null or holds the
// largest double; out: the foot's parameters), the unit normal there and the signed distance.
bool KxProjectPtToSrfSigned(const KxgeomBSPLsrf& srf, const double* point, double* uv, double* foot,
                            double* normal, double& signedDist, Kxtolerances& tol, const double* start);
