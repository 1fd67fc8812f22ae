// Local numerical tools started from a guess: the point of a surface (or of a
// face) whose normal is parallel to a direction (the extreme point in that
// direction), walked piece by smooth piece by a second-order Newton iteration;
// and the local closest points of two curves from a start pair, with the choice
// of start pairs from two polylines and the merging of results.
#pragma once

#include "geometry/KxcrvCRVintsec.h"

#include <cstdint>
#include <span>
#include <vector>

class KxbsplCRVeval;
class KxgeomBSPLsrf;
class Kxtolerances;

// One smooth surface piece visited by a surface search.
struct KxpatchVISIT {
    double u = 0.0, v = 0.0;
    int u0 = 0, u1 = 0; // first and last knot index of the piece in u
    int v0 = 0, v1 = 0;
    int loop = -1; // boundary loop the point lies on, -1 inside the face
    int edge = 0;
    double bparam = 0.0;
    double distance = -1.0;
    double alignment = -1.0; // |unit normal . direction|
    double point[3] = {0, 0, 0};
};

// A face boundary for the search: its loop chains (outer first) and, out, the
// boundary position of the result.
struct KxextremeBDRY {
    std::span<KxcrvCRVintsec* const> chains;
    int loop = -1;
    int edge = 0;
    double param = 0.0;
};

// From uv, the point where the unit normal is parallel to the unit direction d
// (|n . d| > 1 - x); uv and alignment receive it. bdry (or null) trims the surface.
bool KxSrfExtremePtInDir(const KxgeomBSPLsrf& srf, double* uv, const double* d, double x, double& alignment,
                         KxextremeBDRY* bdry, Kxtolerances& tol);

// ---- closest points of two curves ----

struct KxcrvCLOSEctx {
    double tolS = 0.0, tolT = 0.0; // each curve's parameter range times the relative accuracy
    double sqrDistLimit = 0.0;
    double range1[2] = {0, 0};
    double range2[2] = {0, 0};
    double stepBounds[2] = {0, 0};
};

struct KxcrvCLOSEpair {
    double s = 0.0, t = 0.0;
    double mid[3] = {0, 0, 0};
    double dist = 0.0;
    // 0 a point; for an overlap of two polylines 2 (same way) or 1 (opposite ways), with s, t,
    // mid[0], mid[1] holding s_start, t_start, s_end, t_end (see KxCrvCrvIntersect).
    int64_t flags = 0;
};

struct KxstartPAIR {
    double s = 0.0, t = 0.0, sqrDist = 0.0;
};

// Local closest points from the start (s, t, squared distance); always true.
bool KxCrvCrvClosestFrom(KxbsplCRVeval& c1, KxbsplCRVeval& c2, const KxstartPAIR& start,
                         const KxcrvCLOSEctx& ctx, KxcrvCLOSEpair& out);
// Candidate steps (ds, dt) from both evaluations (point and two derivatives each).
int KxCrvCrvStepCandidates(const double* e1, const double* e2, double* steps, const KxcrvCLOSEctx& ctx);
// The candidate (clamped into the ranges) with the smallest squared distance.
void KxCrvCrvBestStep(int count, const double* steps, KxbsplCRVeval& c1, KxbsplCRVeval& c2,
                      const KxcrvCLOSEctx& ctx, double& s, double& t, double& sqrDist);
// Start pairs from two sampled polylines (points of three doubles, parameters).
void KxCloseSamplePairs(int n1, const double* pts1, const double* prm1, int n2, const double* pts2,
                        const double* prm2, std::vector<KxstartPAIR>& out);
// True when r duplicates a listed pair (which r replaces when nearer).
bool KxMergeClosePair(std::vector<KxcrvCLOSEpair>& list, const KxcrvCLOSEpair& r, const KxcrvCLOSEctx& ctx,
                      bool flag);
