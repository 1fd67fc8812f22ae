// The place on a chain of parameter-space curves (the pcurves of an edge use, in chain order)
// whose surface point matches a 3D point: a Newton walk on one smooth piece at a time that moves
// on to the neighbouring pcurve when the solution leaves one at an end. Several passes (first
// and second order, with and without a guiding direction and a sign check) are tried in turn;
// the best point evaluated is the answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class Kxtolerances;

// The source of the restart points: a number in 0..32767 (others are clamped into it). Null
// means the built-in generator: a 15-bit linear congruential sequence, the same on every platform,
// which each projection starts afresh. Tests pass their own.
using KxrestartRANDOMfn = int (*)();

class KxpcrvCHAINproj
{
  public:
    KxpcrvCHAINproj(const KxgeomBSPLsrf& srf, std::vector<const KxgeomBSPLcrv*> chain, Kxtolerances& tol,
                    KxrestartRANDOMfn random = nullptr);

    // From parameter t on pcurve k (both in and out): 0 when a pass converged, 2 otherwise; t, k
    // and dist are those of the best point either way. guide (or null): a direction; the point
    // of the surface curve in the plane through the target perpendicular to it is sought first.
    int Project(const double* target, double& t, int& k, double& dist, const double* guide);

    // The next restart number, 0..32767 (exposed for tests).
    int RestartNumber();

  private:
    struct VISIT {
        double t = 0.0;
        int32_t k = 0;
        double sqrDist = -1.0;
        double point[3] = {0, 0, 0};
    };
    VISIT* NewRecord();
    void ResetRecords();
    void StartOn(double t, int k);
    // Moves r to the next (side 1) or previous (side 0) pcurve; true when there is none.
    bool StepToNeighbour(VISIT& r, int side, int index);
    int Walk(bool firstOrder, bool oneCurve, bool check, bool useGuide);
    int Iterate(bool firstOrder, bool check, bool useGuide, int& side);
    void KeepBest();
    // Surface point (and derivatives) at t of the current pcurve; order 1 or 2.
    void Evaluate(double t, int order, bool left);
    double TestValue(double t, bool useGuide); // (target - S) . d at t
    double SqrDistAt(double t);

    const KxgeomBSPLsrf& srf;
    std::vector<const KxgeomBSPLcrv*> chain;
    Kxtolerances& tol;
    std::deque<VISIT> records;
    std::size_t used = 0;
    const double* target = nullptr;
    const double* guide = nullptr;
    const KxgeomBSPLcrv* pcurve = nullptr;
    VISIT* current = nullptr;
    VISIT* best = nullptr;
    double paramTol = 0.0, distTol = 0.0, stepLimit = 0.0;
    double C[9] = {};  // pcurve point and derivatives (u, v, 0 each)
    double S[18] = {}; // S, Su, Sv, Suu, Suv, Svv
    KxrestartRANDOMfn random = nullptr;
    uint32_t restartState = 1; // the built-in sequence
};
