/*
 * Counts how often a closed chain of 2D curves changes sides of a straight line. Records are first
 * sorted into loop order and merged, so that one place on the loop gives one record. Each survivor
 * is then coded by the side on which the loop runs to its successor, found by testing the point
 * halfway along that run. Only after that are the records reordered along the line and the changes
 * of side counted. The order matters: merging and coding need loop neighbours, counting needs line
 * neighbours.
 */
#include "geometry/KxloopCROSS.h"

#include "geometry/KxbsplBUILD.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>

namespace
{

// Parameter gap up to which two overlaps count as joined; it is absolute, not scaled to the
// curve's range.
constexpr double kContiguous = 1e-10;

double Lo(const KxcrvCRVintsec& c, int j)
{
    return c.Curve(j).RangeStart();
}
double Hi(const KxcrvCRVintsec& c, int j)
{
    return c.Curve(j).RangeEnd();
}
int NextCrv(const KxcrvCRVintsec& c, int j)
{
    return (j + 1) % c.Count();
}

// Parameter on the chain curve where the record ends. For an overlap y holds that parameter, while
// for a point record it is a coordinate, as LineDistance uses it, and the end is the start t2.
double EndParam(const KxcrvINTrec& r)
{
    return r.OverlapP() ? r.y : r.t2;
}

// The parameter is clamped to the curve's range, so rounding in a caller's halfway sum cannot ask
// for a point outside it.
void CrvPt(const KxcrvCRVintsec& c, int j, double t, double* out)
{
    double P[3];
    const KxgeomBSPLcrv& crv = c.Curve(j);
    crv.EvalDerivs(std::clamp(t, crv.RangeStart(), crv.RangeEnd()), 0, P, false, false);
    out[0] = P[0];
    out[1] = P[1];
}

// The loop point halfway along the run from (ja, ta) to (jb, tb); false when the
// two places are neither on one curve nor on consecutive curves.
bool MidLoopPoint(const KxcrvCRVintsec& c, int ja, double ta, int jb, double tb, double* out)
{
    if (ja == jb) {
        const double e = std::min(ta, tb), f = std::max(ta, tb);
        const double g = Lo(c, ja), h = Hi(c, ja);
        // The curve's two ends are taken as joined, and the shorter way between the places wins.
        // On a range 0 .. 10 with places 2 and 9, the way through the ends is 3 long against 7.
        // Its half, 1.5, does not fit in the 1 left after 9, so mid is 2 - 1.5 = 0.5.
        const double outside = (e - g) + (h - f);
        double mid;
        if (outside > f - e) {
            mid = e + (f - e) / 2;
        } else {
            const double half = outside / 2;
            mid = h - f >= half ? std::min(f + half, h) : std::max(e - half, g);
        }
        CrvPt(c, ja, mid, out);
        return true;
    }
    // Consecutive curves: the run from the first place to its curve's end and on
    // from the next curve's start; on a two-curve chain the shorter way round.
    bool found = false;
    double bestRun = 0.0;
    int j1 = 0, j2 = 0;
    double t1 = 0.0;
    // Both orders are tried, because on a chain of two curves each follows the other; elsewhere at
    // most one order passes.
    auto consider = [&](int ca, double sa, int cb, double sb) {
        if (cb != NextCrv(c, ca))
            return;
        const double run = (Hi(c, ca) - sa) + (sb - Lo(c, cb));
        if (!found || run < bestRun) {
            found = true;
            bestRun = run;
            j1 = ca, t1 = sa, j2 = cb;
        }
    };
    consider(ja, ta, jb, tb);
    consider(jb, tb, ja, ta);
    if (!found)
        return false;
    // Half the run is spent on the first curve if it is long enough, and the rest is measured from
    // the start of the second.
    const double half = bestRun / 2;
    const double first = Hi(c, j1) - t1;
    if (first >= half)
        CrvPt(c, j1, std::min(t1 + half, Hi(c, j1)), out);
    else
        CrvPt(c, j2, std::min(Lo(c, j2) + (half - first), Hi(c, j2)), out);
    return true;
}

double Sq(const double* a, const double* b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]);
}

bool NearPlaces(const KxcrvCRVintsec& c, const double* pa, int ja, double ta, const double* pb, int jb,
                double tb, double tol)
{
    // Compared with squared distances, so places may lie about 1.58 tol apart.
    const double lim = 2.5 * tol * tol;
    if (Sq(pa, pb) > lim)
        return false;
    // Two places close in the plane can still be far apart along the loop, where it passes near
    // itself. The halfway point must therefore lie close to both.
    double M[2];
    if (!MidLoopPoint(c, ja, ta, jb, tb, M))
        return false;
    return Sq(M, pa) <= lim && Sq(M, pb) <= lim;
}

// Distance from the line, valid only for a unit direction and for point records, whose x and y are
// coordinates.
double LineDistance(const KxcrvINTrec& r, const KxlineREC& l)
{
    return std::fabs((r.y - l.y0) * l.dx - (r.x - l.x0) * l.dy);
}

// Marked records stay in the vector, so indices and references remain good until the merge erases
// them together.
void MarkDeleted(KxcrvINTrec& r)
{
    r.i = -1;
}
bool DeletedP(const KxcrvINTrec& r)
{
    return r.i < 0;
}

} // namespace

bool KxLoopRecordsNearStart(const KxcrvINTrec& a, const KxcrvINTrec& b, const KxcrvCRVintsec& chain,
                            double tol)
{
    double pa[2], pb[2];
    KxIntersectionPoint(a, 0, chain, pa);
    KxIntersectionPoint(b, 0, chain, pb);
    return NearPlaces(chain, pa, a.j, a.t2, pb, b.j, b.t2, tol);
}

bool KxLoopRecordsNearEnd(const KxcrvINTrec& a, const KxcrvINTrec& b, const KxcrvCRVintsec& chain, double tol)
{
    double pa[2], pb[2];
    KxIntersectionPoint(a, 1, chain, pa);
    KxIntersectionPoint(b, 0, chain, pb);
    return NearPlaces(chain, pa, a.j, EndParam(a), pb, b.j, b.t2, tol);
}

// On one curve the first overlap must end where the second starts; across a joint, the first must
// reach its curve's end and the second begin at its own curve's start.
bool KxLoopRecordsContiguousP(const KxcrvINTrec& a, const KxcrvINTrec& b, const KxcrvCRVintsec& chain)
{
    if (!a.OverlapP() || !b.OverlapP())
        return false;
    if (a.j == b.j)
        return std::fabs(a.y - b.t2) <= kContiguous;
    return b.j == NextCrv(chain, a.j) && std::fabs(a.y - Hi(chain, a.j)) <= kContiguous &&
           std::fabs(b.t2 - Lo(chain, b.j)) <= kContiguous;
}

int KxLoopSideCode(const KxcrvINTrec& ri, const KxcrvINTrec& rk, const KxlineREC& line,
                   const KxcrvCRVintsec& chain)
{
    if (KxLoopRecordsContiguousP(ri, rk, chain))
        return ri.code == KxcrvINTrec::kOverlapAlong ? KxSIDE_OVERLAP_2 : KxSIDE_OVERLAP;
    const int N = chain.Count();
    // Number of curves forward from ri to rk, wrapped to 0 .. N - 1: from curve 3 to curve 1 of
    // four it is 2.
    const int d = ((rk.j - ri.j) % N + N) % N;
    const double e = EndParam(ri);
    // The next record lies behind this one on the same curve, so the run goes round all the other
    // curves first.
    const bool fullTurn = d == 0 && N > 1 && rk.t2 < e;
    double P[2];
    if (d >= 2 || fullTurn) {
        // This curve lies strictly between the two records, so the run covers it whole and its
        // middle will do. From curve 3 with d = 2 and N = 4 it is curve 0.
        const int m = (ri.j + (fullTurn ? N : d) / 2) % N;
        CrvPt(chain, m, (Lo(chain, m) + Hi(chain, m)) / 2, P);
    } else if (d == 0) {
        const double g = Lo(chain, ri.j), h = Hi(chain, ri.j);
        if (rk.t2 >= e) {
            CrvPt(chain, ri.j, (e + rk.t2) / 2, P);
        } else { // one curve: the run passes its parameter end
            // On a range 0 .. 10 with e = 9 and the next record at 3, half is 2; 11 is past the
            // end, so the point is at 1.
            const double half = ((h - e) + (rk.t2 - g)) / 2;
            CrvPt(chain, ri.j, e + half <= h ? e + half : g + (half - (h - e)), P);
        }
    } else {
        const double first = Hi(chain, ri.j) - e;
        const double half = (first + (rk.t2 - Lo(chain, rk.j))) / 2;
        if (first >= half)
            CrvPt(chain, ri.j, e + half, P);
        else
            CrvPt(chain, rk.j, Lo(chain, rk.j) + (half - first), P);
    }
    const double side = (P[1] - line.y0) * line.dx - (P[0] - line.x0) * line.dy;
    // A point exactly on the line counts as right.
    return side > 0.0 ? KxSIDE_LEFT : KxSIDE_RIGHT;
}

int KxLoopSideAfterRun(int a, const std::vector<KxcrvINTrec>& records, const KxlineREC& line,
                       const KxcrvCRVintsec& chain, int& next, int* last)
{
    // The records must not be empty, since the step to the next one is taken modulo n.
    const int n = static_cast<int>(records.size());
    int cur = a;
    for (;;) {
        const int nxt = (cur + 1) % n;
        const int code =
            KxLoopSideCode(records[static_cast<size_t>(cur)], records[static_cast<size_t>(nxt)], line, chain);
        if (code != KxSIDE_OVERLAP && code != KxSIDE_OVERLAP_2) {
            next = nxt;
            if (last)
                *last = cur;
            return code;
        }
        if (nxt == a) { // round the whole loop over overlaps
            next = nxt;
            if (last)
                *last = cur;
            return KxSIDE_LEFT;
        }
        cur = nxt;
    }
}

void KxMergeLoopRecords(std::vector<KxcrvINTrec>& records, const KxcrvCRVintsec& chain, const KxlineREC& line,
                        const Kxtolerances& tolSet)
{
    const double tol = tolSet.ParamTol();
    const int n = static_cast<int>(records.size());
    // In loop order, records of one place are neighbours. The inner walk wraps round, so the last
    // record can also merge with the first, and it stops at the first surviving record that is not
    // near.
    for (int jj = 0; jj < n; ++jj) {
        KxcrvINTrec& J = records[static_cast<size_t>(jj)];
        if (DeletedP(J))
            continue;
        for (int s = 1; s < n && !DeletedP(J); ++s) {
            KxcrvINTrec& A = records[static_cast<size_t>((jj + s) % n)];
            if (DeletedP(A))
                continue;
            if (J.OverlapP()) {
                const bool nearStart = KxLoopRecordsNearStart(J, A, chain, tol);
                if (!nearStart && !KxLoopRecordsNearEnd(J, A, chain, tol))
                    break;
                // A point record near either end of an overlap adds nothing and is absorbed; the
                // overlap goes on to the next record.
                if (!A.OverlapP()) {
                    MarkDeleted(A);
                    continue;
                }
                if (A.j == J.j) {
                    if (nearStart) {
                        A.t2 = J.t2;
                        MarkDeleted(J);
                    } else {
                        // The end is set exactly on the next start, so the contiguity test later
                        // accepts the pair despite its much smaller tolerance.
                        J.y = A.t2;
                    }
                } else { // the two overlaps meet at a joint
                    J.y = Hi(chain, J.j);
                    A.t2 = Lo(chain, A.j);
                }
                break;
            }
            if (!KxLoopRecordsNearStart(J, A, chain, tol))
                break;
            // An overlap outranks a point. Of two points the one nearer the line stays, and on a
            // tie J does.
            if (A.OverlapP()) {
                MarkDeleted(J);
            } else if (LineDistance(J, line) > LineDistance(A, line)) {
                MarkDeleted(J);
            } else {
                MarkDeleted(A);
            }
        }
    }
    std::erase_if(records, DeletedP);
}

int KxSegCrvIntersect2D(const double* p0, const double* p1, KxcrvCRVintsec& chain,
                        std::vector<KxcrvINTrec>& records, const Kxtolerances& tol)
{
    KxrPTR<KxgeomBSPLcrv> seg(KxBsplLineSeg(p0, p1, 2, 2));
    const KxgeomBSPLcrv* one[] = {seg.get()};
    // The segment is the first operand, so t1 in the records runs along the line while j and t2
    // refer to the loop. The array holds a bare pointer, so seg must outlive this object.
    KxcrvCRVintsec segment(one, KxcrvCRVintsec::kSegments);
    return segment.Intersect(chain, records, tol);
}

int KxCountLoopCrossings(std::vector<KxcrvINTrec>& records, const KxcrvCRVintsec& chain, const double* p0,
                         const double* p1, double x, const Kxtolerances& tol)
{
    if (records.size() < 2)
        return 0;
    std::stable_sort(records.begin(), records.end(), KxIntersectionCompare);
    KxlineREC line;
    line.x0 = p0[0];
    line.y0 = p0[1];
    const double len = std::hypot(p1[0] - p0[0], p1[1] - p0[1]);
    if (!(len > 0.0))
        return 0;
    line.dx = (p1[0] - p0[0]) / len;
    line.dy = (p1[1] - p0[1]) / len;
    KxMergeLoopRecords(records, chain, line, tol);
    const size_t n = records.size();
    if (n == 0)
        return 0;
    std::vector<std::pair<KxcrvINTrec, int>> coded;
    coded.reserve(n);
    // Codes are fixed while the records are still in loop order, because the sort by t1 below
    // destroys the neighbourhood they describe.
    for (size_t k = 0; k < n; ++k)
        coded.emplace_back(records[k], KxLoopSideCode(records[k], records[(k + 1) % n], line, chain));
    std::stable_sort(coded.begin(), coded.end(),
                     [](const auto& a, const auto& b) { return a.first.t1 < b.first.t1; });
    int count = 0;
    // The last code stands in as the predecessor of the first. With codes left at 0.2 and right at
    // 0.7 and x = 0.5, prev starts as right; the change at 0.2 is too early to count but still
    // updates prev, and the one at 0.7 gives 1.
    int prev = coded.back().second;
    for (const auto& [rec, code] : coded) {
        if (code != KxSIDE_LEFT && code != KxSIDE_RIGHT)
            continue;
        if (code != prev && rec.t1 >= x)
            ++count;
        prev = code;
    }
    for (size_t k = 0; k < n; ++k)
        records[k] = coded[k].first;
    return count;
}
