// Parameter-space points against a face's trimming loops: inside, on a loop or
// outside (by a test segment cast through the point and the parity of its
// boundary crossings), and points outside moved back onto the boundary.
//
// A loop is given as its parameter-space chain (KxcrvCRVintsec of kind
// kChain); a face as its chains, the outer loop first. The caller pushes the
// surface's parameter range on the tolerance set (the crossing tolerance is the
// parameter-range top times the relative accuracy).
#pragma once

#include "geometry/KxcrvCRVintsec.h"

#include <span>
#include <vector>

class Kxtolerances;

// Where a point lies: 1 inside, 0 on the boundary, -1 outside.
inline constexpr int KxPT_INSIDE = 1;
inline constexpr int KxPT_ON = 0;
inline constexpr int KxPT_OUTSIDE = -1;

// A point of the boundary: the curve of the chain and its parameter there.
struct KxbdryPOS {
    int loop = -1;
    int curve = -1;
    double param = 0.0;
    bool overlap = false; // found on an overlap of the test segment with the curve
};

// Against one loop. status: the intersection status (not written when the
// point lies outside the chain's box). pos.param is refined by projection for
// a point found on an overlap.
int KxClassifyPt2D(KxcrvCRVintsec& chain, const double* P, int& status, KxbdryPOS& pos, Kxtolerances& tol);
// Against a face: 1 inside, 0 on a loop (pos.loop gives it), -1 outside or in a hole.
int KxClassifyPtInFace2D(std::span<KxcrvCRVintsec* const> chains, const double* P, int& status,
                         KxbdryPOS& pos, Kxtolerances& tol);
// Q on or outside the face's region moves onto the boundary along the line from
// P (true); a Q inside the face stays (false), as when no boundary point is found.
bool KxMovePtOntoFace2D(std::span<KxcrvCRVintsec* const> chains, const double* P, double* Q,
                        const double* extents, const double* w, KxbdryPOS& pos, Kxtolerances& tol);
// The hits of a test segment p0 p1 classified at segment position x with the
// tolerance tau (segment units): 0 on the boundary (pos written), else 1 or -1
// by the parity of the crossings at or after x.
int KxSegHitsClassify(const std::vector<KxcrvINTrec>& hits, KxcrvCRVintsec& chain, const double* p0,
                      const double* p1, double x, double tau, KxbdryPOS& pos, Kxtolerances& tol);
// The hit position nearest b on a's side (at or below b, not below a), else
// the nearest beyond b; false when there is none.
bool KxSegHitsNearest(const std::vector<KxcrvINTrec>& hits, double a, double b, KxbdryPOS& pos);
