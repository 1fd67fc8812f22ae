// Crossings of a straight line with a parameter-space loop (a closed chain of 2D
// curves in a face's parameter plane).
//
// The raw intersection records of the segment with the chain describe one place
// of the loop twice at curve joints, tangential touches and overlaps. The merge
// pass makes one record of each place; the side codes tell on which side of the
// line the loop runs between consecutive records; a crossing is a record where
// that side changes.
//
// Tolerance: the top of the parameter-range stack times the relative accuracy
// (the caller pushes the face's parameter range).
#pragma once

#include "geometry/KxcrvCRVintsec.h"

#include <vector>

class Kxtolerances;

// Side codes of two consecutive records.
inline constexpr int KxSIDE_LEFT = 1;      // the loop runs on the left of the line between them
inline constexpr int KxSIDE_OVERLAP = 2;   // two contiguous overlaps
inline constexpr int KxSIDE_OVERLAP_2 = 4; // the same, the first of overlap kind 2
inline constexpr int KxSIDE_RIGHT = 8;     // on the right

// A line: a point and a unit direction.
struct KxlineREC {
    double x0 = 0.0, y0 = 0.0;
    double dx = 1.0, dy = 0.0;
};

// Intersects the segment p0 p1 with the chain (the segment as a degree-2 Bezier
// on [0, 1] with its midpoint as middle control point); appends to records.
int KxSegCrvIntersect2D(const double* p0, const double* p1, KxcrvCRVintsec& chain,
                        std::vector<KxcrvINTrec>& records, const Kxtolerances& tol);

// Number of true crossings at line parameters not below x (0 for fewer than two
// records). The records are sorted, merged and reordered in place.
int KxCountLoopCrossings(std::vector<KxcrvINTrec>& records, const KxcrvCRVintsec& chain, const double* p0,
                         const double* p1, double x, const Kxtolerances& tol);

// The merge pass: records describing one place of the loop become one; the
// records must be sorted by KxIntersectionCompare.
void KxMergeLoopRecords(std::vector<KxcrvINTrec>& records, const KxcrvCRVintsec& chain, const KxlineREC& line,
                        const Kxtolerances& tol);

// Side code between record i and the next one k.
int KxLoopSideCode(const KxcrvINTrec& ri, const KxcrvINTrec& rk, const KxlineREC& line,
                   const KxcrvCRVintsec& chain);

// From record a, walks forward (cyclically) over contiguous overlaps and returns
// the side code between the run's last record and the record after it; next
// receives the index after the run, last (when given) the run's last record; 1
// when the walk comes back to a a second time.
int KxLoopSideAfterRun(int a, const std::vector<KxcrvINTrec>& records, const KxlineREC& line,
                       const KxcrvCRVintsec& chain, int& next, int* last);

// Record tests: the start points of both records lie together (near-start), or the
// end of the first and the start of the second (near-end), within the tolerance
// and with the loop between them.
bool KxLoopRecordsNearStart(const KxcrvINTrec& a, const KxcrvINTrec& b, const KxcrvCRVintsec& chain,
                            double tol);
bool KxLoopRecordsNearEnd(const KxcrvINTrec& a, const KxcrvINTrec& b, const KxcrvCRVintsec& chain,
                          double tol);
// Overlaps that continue one another along the loop.
bool KxLoopRecordsContiguousP(const KxcrvINTrec& a, const KxcrvINTrec& b, const KxcrvCRVintsec& chain);
