// Projection of a 3D point onto a B-spline surface: the closest point, globally
// or refined from a start (u, v), optionally inside the trimmed domain of a face;
// in ray mode the point where a line through the target meets the surface.
//
// Every entry works inside the tolerance context of the set it is given: it
// pushes max(control-box size, 1e-10) on the size stack and the larger parameter
// range on the parameter-range stack, and pops both on every way out. Point
// tolerance = size x computational accuracy, parameter tolerance = range x
// computational accuracy.
//
// Status: 0 found, 4 failed (no candidate, no admissible step, or a trimmed run
// that starts outside the face).
#pragma once

class KxgeomBSPLsrf;
class Kxtolerances;
class KxtupleARRAY;

// The trimmed domain of a face in its surface's parameter plane, as the
// projection asks it. Face topology implements it over the face's boundary chains.
class KxsrfFACEbdry
{
  public:
    virtual ~KxsrfFACEbdry() = default;
    // 1 inside the face, 0 on a boundary (loop receives that loop's index), -1
    // outside (outside the outer loop or inside a hole).
    virtual int InsideLoops(const double* uv, int& loop) const = 0;
    // Whether the step from `from` to `to` crosses a boundary chain (step limits and
    // parameter tolerances as two doubles each); on a crossing: the cut point, the
    // loop index, the edge index within the loop and the boundary curve's parameter.
    virtual bool StepCross(const double* from, const double* to, const double* stepLimits,
                           const double* paramTol, double* cut, int& loop, int& edge,
                           double& param) const = 0;
};

// Where on a face boundary a projection ended (-1 indexes: not on the boundary).
struct KxsrfBDRYpos {
    int loop = -1;
    int edge = -1;
    double param = 0.0;
};

// Optional inputs of the projections.
struct KxsrfPROJopts {
    const double* poleDir = nullptr;     // settles the free coordinate on collapsed sides
    int wrap = 0;                        // runs may cross the seam of a closed direction
    const double* rayFrame = nullptr;    // ray mode: N1, N2 (unit, perpendicular to the ray), D
    double* alignment = nullptr;         // out: |cos| between S - target and D (ray mode)
    const KxsrfFACEbdry* face = nullptr; // trimmed domain
    KxsrfBDRYpos* bdryPos = nullptr;     // out: boundary position of the result (with face)
    int poleOption = 0;                  // passed to the pole settlement
    bool srfValid = false;               // the caller has found the surface valid (ValidP)
};

// From a start uv (in: start; out: result), falling back to a global search when
// the local result is not closer than dist (in: a distance the caller already
// has, the largest double for none; out: the distance found). pt: the surface point.
int KxProjectPtToSrfFrom(const KxgeomBSPLsrf& srf, const double* target, double* uv, double* pt, double& dist,
                         Kxtolerances& tol, const KxsrfPROJopts& opts = {});

// Global search: uv, pt and dist are outputs.
int KxProjectPtToSrf(const KxgeomBSPLsrf& srf, const double* target, double* uv, double* pt, double& dist,
                     Kxtolerances& tol, const KxsrfPROJopts& opts = {});

// Every distinct local closest point as a triple (u, v, distance) appended to out
// (tuple size 3), sorted by distance; 0 when one was found, else 4.
int KxProjectPtToSrfAll(const KxgeomBSPLsrf& srf, const double* target, Kxtolerances& tol,
                        const double* poleDir, KxtupleARRAY& out);
