/*
 * Implements the knot vector of a spline: n + degree + 2 values, of which knots[degree] to knots[n
 * + 1] bound the parameter range. Evaluation runs in two steps: a search turns a parameter into a
 * span index, and the basis routines turn parameter and span into function values and derivatives,
 * which the interpolation matrices reuse. The standard setters, snapping, run merging, Reparam and
 * Reverse rewrite the array in place and then drop the cached break values and the span hint.
 * Equality comes in three strengths: exact for validity and clamping, kSpanEps for searches, and
 * the knot tolerance for snapping and merging records.
 */
#include "geometry/KxbsplKNOTS.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

double KnotTol()
{
    return KxGetTolerances().SameKnotTolerance;
}

// More than degree + 1 equal knots: degree + 1 close an end or part two Bezier pieces,
// one more and a basis function has no support.
bool RunAboveDegreeP(const double* knots, int count, int degree) noexcept
{
    // Equality is exact, so knots a hair apart count as distinct. With degree 2 a run of three
    // passes and a fourth equal knot gives true.
    for (int i = 0, len = 1; i + 1 < count; ++i) {
        len = knots[i + 1] == knots[i] ? len + 1 : 1;
        if (len > degree + 1)
            return true;
    }
    return false;
}

} // namespace

// Looks at the pointer and the two sizes only, not at knot values, so it can run before the array
// is read. One span needs degree + 1 control points, hence n >= degree.
bool KxbsplKNOTS::ShapeP() const noexcept
{
    return knots != nullptr && degree >= 1 && degree <= kMaxDegree && n >= degree && n <= kMaxIndex;
}

// The bounds are the ends of the parameter range, which in an unclamped vector lie inside the
// array. NaN fails both comparisons and so needs its own test.
double KxbsplKNOTS::ClampParam(double x) const noexcept
{
    const double a = knots[degree], b = knots[n + 1];
    if (x < a)
        return a;
    if (x > b)
        return b;
    if (x != x)
        return a; // NaN: the range start
    return x;
}

// Stores the two sizes and the span hint, not the knot values. Read expects the three numbers in
// this order.
bool KxbsplKNOTS::Write(KxbinWRITER& out) const
{
    out.WriteI32(n);
    out.WriteI32(degree);
    out.WriteI32(spanCache);
    return out.OkP();
}

// All three numbers are checked before any is stored, so a refused record leaves the object as it
// was. The degree is tested first because the lower bound of n depends on it. A null why only
// suppresses the message.
bool KxbsplKNOTS::Read(KxbinREADER& in, std::string* why)
{
    auto fail = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    int32_t rn = 0, rp = 0, rs = 0;
    if (!in.ReadI32(rn) || !in.ReadI32(rp) || !in.ReadI32(rs))
        return fail("record cut short");
    if (rp < 1 || rp > kMaxDegree)
        return fail("degree " + std::to_string(rp));
    if (rn < rp || rn > kMaxIndex)
        return fail("last index " + std::to_string(rn) + " for degree " + std::to_string(rp));
    // A search that runs to the end of the range leaves n + 1 behind.
    if (rs < 0 || rs > rn + 1)
        return fail("span hint " + std::to_string(rs));
    n = rn;
    degree = rp;
    spanCache = rs;
    return true;
}

// Copies as many values as the other record has, so this one needs at least that room. Sizes,
// break values and span hint are not copied.
void KxbsplKNOTS::CopyKnotValues(const KxbsplKNOTS& other) noexcept
{
    std::memcpy(knots, other.knots, sizeof(double) * static_cast<size_t>(other.KnotCount()));
}

// ---------------------------------------------------------------------------
// Span search

// Largest i in [degree, hi] with x >= knots[i] - eps (degree when there is none),
// then the left option. For non-decreasing knots this is the result of the walk
// from any start; it never leaves the array whatever the values.
int KxbsplKNOTS::SpanSearch(double x, bool left, int hi) const noexcept
{
    const double eps = kSpanEps;
    int i = degree;
    if (x >= knots[degree] - eps) {
        // The middle is rounded up so that lo moves even when only two candidates are left;
        // rounded down, lo = mid would repeat for ever. NaN fails the test before and yields
        // degree.
        int lo = degree, up = hi; // invariant: x >= knots[lo] - eps
        while (lo < up) {
            const int mid = lo + (up - lo + 1) / 2;
            if (x >= knots[mid] - eps)
                lo = mid;
            else
                up = mid - 1;
        }
        i = lo;
    }
    // The left option steps back over knots equal to x, to the span that ends there. Degree 2 with
    // knots 0 0 0 1 2 2 2 and x = 1 gives 3, and 2 with left set. At the range start there is no
    // span to the left, so nothing moves.
    if (left && x > knots[degree] + eps)
        while (i > degree && std::fabs(x - knots[i]) < eps)
            --i;
    return i;
}

// Gives the same span as SpanSearch for non-decreasing knots and a parameter that is not NaN, but
// the cost grows with the distance from start, which suits a run of nearby parameters. The start
// may be any number, since it is clamped first.
int KxbsplKNOTS::SpanWalk(double x, bool left, int hi, int start) const noexcept
{
    const double eps = kSpanEps;
    int i = std::clamp(start, static_cast<int>(degree), hi);
    if (x >= knots[i] - eps) {
        // Runs one past the last knot that fits and steps back after it, so the result does not
        // exceed hi.
        while (i <= hi && x >= knots[i] - eps)
            ++i;
        --i;
    } else {
        while (i > degree && x < knots[i] - eps)
            --i;
    }
    if (left && x > knots[degree] + eps)
        while (i > degree && std::fabs(x - knots[i]) < eps)
            --i;
    return i;
}

// Stops at n, so the range end falls into the last span: with degree 2 and knots 0 0 0 1 2 2 2, x
// = 2 gives 3.
int KxbsplKNOTS::FindSpan(double x, bool left) const noexcept
{
    return SpanSearch(x, left, n);
}

// The hint is both the start of the walk and its result, so passing the same variable again
// continues from the last span.
int KxbsplKNOTS::FindSpan(double x, bool left, int& hint) const noexcept
{
    hint = SpanWalk(x, left, n, hint);
    return hint;
}

// May return n + 1, which tells the caller that x has reached the range end. CollocationBand and
// MultiplicityAt rely on this.
int KxbsplKNOTS::FindSpanToEnd(double x) const noexcept
{
    return SpanSearch(x, false, n + 1);
}

int KxbsplKNOTS::FindSpanToEnd(double x, int& hint) const noexcept
{
    hint = SpanWalk(x, false, n + 1, hint);
    return hint;
}

// Mode 0 counts back from index and leaves it on the first knot of the run; mode 1 counts forward
// and leaves it on the last; other modes count both ways and also end on the last. In 0 0 0 1 1 2
// 2 2 with index 3, mode 0 gives 1 and mode 1 gives 2 with index 4. Neighbours are compared, not
// the run's ends.
int KxbsplKNOTS::Multiplicity(int& index, int mode) const noexcept
{
    const int last = n + degree + 1;
    index = std::clamp(index, 0, last);
    int count = 1;
    if (mode == 0) {
        while (index >= 1 && knots[index] - knots[index - 1] < kSpanEps) {
            --index;
            ++count;
        }
        return count;
    }
    if (mode != 1) {
        int j = index;
        while (j >= 1 && knots[j] - knots[j - 1] < kSpanEps) {
            --j;
            ++count;
        }
    }
    while (index < last && knots[index + 1] - knots[index] < kSpanEps) {
        ++index;
        ++count;
    }
    return count;
}

int KxbsplKNOTS::MultiplicityAt(double x, bool skipEnds) const noexcept
{
    if (skipEnds && (std::fabs(x - knots[0]) < kSpanEps || std::fabs(x - knots[n + 1]) < kSpanEps))
        return 0;
    // The search must be able to reach n + 1, or a parameter at the range end would be compared
    // with the knot before it. It lands on the last fitting knot, so mode 2 has to count backwards
    // as well.
    int i = FindSpanToEnd(x);
    if (std::fabs(x - knots[i]) < kSpanEps)
        return Multiplicity(i, 2);
    return 0;
}

// The knot at or below x is tried first and wins when both are near. The index moves to the far
// side of the run: its first knot when the run lies below x, its last when it lies above. A result
// of 0 leaves index untouched.
int KxbsplKNOTS::KnotNear(double x, double d, int& index) const noexcept
{
    const int i = FindSpan(x, false);
    if (x - knots[i] < d) {
        index = i;
        return Multiplicity(index, 0);
    }
    if (knots[i + 1] - x < d) {
        index = i + 1;
        return Multiplicity(index, 1);
    }
    return 0;
}

// Compares exactly, unlike Multiplicity, and clamps index into the array first.
int KxbsplKNOTS::ExactRunEnd(int index, bool forward) const noexcept
{
    const int count = KnotCount();
    index = std::clamp(index, 0, count - 1);
    if (forward)
        while (index + 1 < count && knots[index + 1] == knots[index])
            ++index;
    else
        while (index > 0 && knots[index - 1] == knots[index])
            --index;
    return index;
}

// Finds the next run of at least m equal knots after from and gives its first index. In 0 0 0 1 2
// 2 3 3 3 with from = 2 and m = 2 it passes the single 1, stops at the second 2 and steps back to
// index 4. Without such a run it gives the first knot of the last run. Counting begins at from +
// 1, so from should be the last knot of its own run.
int KxKnotRunRight(const double* knots, int knotCount, int from, int& result, int m) noexcept
{
    int j = from + 1;
    if (j >= knotCount)
        j = knotCount - 1;
    int len = 1;
    while (len < m && j + 1 < knotCount) {
        ++j;
        len = (knots[j] == knots[j - 1]) ? len + 1 : 1;
    }
    while (j > 0 && knots[j - 1] == knots[j])
        --j;
    result = j;
    return j;
}

// The mirror of KxKnotRunRight: it looks for a run below from and gives its last index. Here
// result comes before from in the argument list, so both functions are called with i0, i1 in the
// same order.
int KxKnotRunLeft(const double* knots, int knotCount, int& result, int from, int m) noexcept
{
    int j = from - 1;
    if (j < 0)
        j = 0;
    int len = 1;
    while (len < m && j > 0) {
        --j;
        len = (knots[j] == knots[j + 1]) ? len + 1 : 1;
    }
    while (j + 1 < knotCount && knots[j + 1] == knots[j])
        ++j;
    result = j;
    return j;
}

// Moves between intervals bounded by knots where the k-th derivative may jump: step -1 locates the
// one holding x, 0 goes to the previous and other values to the next. Afterwards i0 is the last
// index of the left run and i1 the first of the right one. True means that the move wrapped round
// a closed curve and x was set to the other end; false also covers a move refused at an end, where
// i0 and i1 stay.
bool KxbsplKNOTS::SmoothInterval(double& x, int k, int& i0, int& i1, int step, bool wrap,
                                 bool closed) const noexcept
{
    const int p = degree, count = KnotCount();
    // A knot of multiplicity r leaves degree - r continuous derivatives, so the k-th may jump from
    // r = degree - k + 1 on. For a cubic and k = 2 that is a double knot.
    int m = p - k + 1;
    if (m < 1)
        m = 1;
    if (step == -1) {
        i0 = p;
        int len = 1;
        // Remembers the last knot up to x at which a run reached m; weaker knots in between do not
        // end the interval.
        for (int j = p + 1; j <= n && x >= knots[j]; ++j) {
            len = (knots[j] == knots[j - 1]) ? len + 1 : 1;
            if (len == m)
                i0 = j;
        }
        i0 = ExactRunEnd(i0, true);
        KxKnotRunRight(knots, count, i0, i1, m);
        return false;
    }
    if (step == 0) {
        if (i0 <= p) {
            if (!(wrap && closed))
                return false;
            x = knots[n + 1];
            i1 = n + 1;
            KxKnotRunLeft(knots, count, i0, i1, m);
            return true;
        }
        i1 = ExactRunEnd(i0, false);
        KxKnotRunLeft(knots, count, i0, i1, m);
        return false;
    }
    if (i1 >= n + 1) {
        if (!(wrap && closed))
            return false;
        x = knots[p];
        i0 = p;
        KxKnotRunRight(knots, count, i0, i1, m);
        return true;
    }
    i0 = ExactRunEnd(i1, true);
    KxKnotRunRight(knots, count, i0, i1, m);
    return false;
}

// ---------------------------------------------------------------------------
// Breakpoints

std::vector<double> KxBreakpointsOf(const KxbsplKNOTS& kv)
{
    // Takes the start of each non-empty span and then the range end. Degree 2 with knots 0 0 0 1 1
    // 2 2 2 gives 0 1 2. A record of bad shape gives an empty list.
    std::vector<double> bp;
    if (!kv.ShapeP())
        return bp;
    bp.reserve(size_t(kv.n) - size_t(kv.degree) + 2);
    for (int i = kv.degree; i <= kv.n; ++i)
        if (kv.knots[i + 1] != kv.knots[i])
            bp.push_back(kv.knots[i]);
    bp.push_back(kv.knots[kv.n + 1]);
    return bp;
}

void KxbsplKNOTS::BuildBreakpoints()
{
    breakpoints = KxBreakpointsOf(*this);
}

// Needed after a change of knot values, since the break list repeats them and the span hint was
// found with the old ones.
void KxbsplKNOTS::DropBreakpoints() noexcept
{
    breakpoints.clear();
    breakpoints.shrink_to_fit();
    spanCache = 0;
}

// An empty list means not built yet: a list built from a well-shaped record holds at least the
// range end.
int KxbsplKNOTS::BreakpointCount()
{
    if (breakpoints.empty())
        BuildBreakpoints();
    return static_cast<int>(breakpoints.size());
}

// ---------------------------------------------------------------------------
// Standard knot vectors

void KxbsplKNOTS::SetBezierKnots(const double* bp, bool separate) noexcept
{
    // With separate set, each break value is written degree + 1 times and the pieces share no
    // control point: degree 2 and n = 5 read three values. Otherwise inner values are written
    // degree times and the two end values once more: degree 2 and n = 4 also read three and give a
    // a a b b c c c.
    const int p = degree, count = KnotCount();
    int idx = 0;
    if (separate) {
        const int c = (n + 1) / (p + 1) + 1;
        for (int b = 0; b < c; ++b)
            for (int r = 0; r <= p && idx < count; ++r)
                knots[idx++] = bp[b];
    } else {
        const int c = n / p + 1;
        knots[idx++] = bp[0];
        for (int b = 0; b < c; ++b)
            for (int r = 0; r < p && idx < count; ++r)
                knots[idx++] = bp[b];
        if (idx < count)
            knots[idx++] = bp[c - 1];
    }
    DropBreakpoints();
}

// Writes 2 x degree + 2 values, the whole array only when n equals degree.
void KxbsplKNOTS::SetBezier(double a, double b) noexcept
{
    for (int i = 0; i <= degree; ++i) {
        knots[i] = a;
        knots[i + degree + 1] = b;
    }
    DropBreakpoints();
}

// Inner knots stay as they are, so a and b must enclose them to keep the order.
void KxbsplKNOTS::SetEndKnots(double a, double b) noexcept
{
    for (int i = 0; i <= degree; ++i) {
        knots[i] = a;
        knots[i + n + 1] = b;
    }
    DropBreakpoints();
}

// Degree 2, two pieces and n = 4 give 0 0 0 0.5 0.5 1 1 1. The ones fill whatever is left, so n
// has to be pieces x degree for an end run of exactly degree + 1.
int KxbsplKNOTS::SetUniformBezierKnots(int pieces) noexcept
{
    const int count = KnotCount();
    int idx = 0;
    knots[idx++] = 0.0;
    for (int i = 0; i < pieces; ++i)
        for (int r = 0; r < degree && idx < count; ++r)
            knots[idx++] = double(i) / double(pieces);
    while (idx < count)
        knots[idx++] = 1.0;
    DropBreakpoints();
    return 0;
}

// Spans have length 1: degree 3 and n = 5 give 0 0 0 0 1 2 3 3 3 3.
int KxbsplKNOTS::SetUniformKnots() noexcept
{
    const int p = degree;
    int idx = 0;
    for (int i = 0; i <= p; ++i)
        knots[idx++] = 0.0;
    for (int i = 1; i <= n - p; ++i)
        knots[idx++] = double(i);
    for (int i = 0; i <= p; ++i)
        knots[idx++] = double(n - p + 1);
    DropBreakpoints();
    return 0;
}

// Reads n + 1 parameters; each inner knot is the mean of degree successive ones, which ties the
// knots to the spacing of the data. Degree 2 with parameters 0 1 2 4 gives the single inner knot
// (1 + 2) / 2 = 1.5.
void KxbsplKNOTS::SetAveragedKnots(const double* t) noexcept
{
    const int p = degree;
    for (int i = 0; i <= p; ++i) {
        knots[i] = t[0];
        knots[n + 1 + i] = t[n];
    }
    for (int j = 0; j <= n - p - 1; ++j) {
        double s = 0.0;
        for (int i = j + 1; i <= j + p; ++i)
            s += t[i];
        knots[j + p + 1] = s / p;
    }
    DropBreakpoints();
}

// Made for degree 3: the n - 1 parameters become the knots from index 3 to n + 1, and the end ones
// are repeated to four. There are two more control points than parameters, which leaves room for
// two end conditions.
void KxbsplKNOTS::SetCubicInterpKnots(const double* t) noexcept
{
    for (int i = 0; i < n - 1; ++i)
        knots[3 + i] = t[i];
    knots[0] = knots[1] = knots[2] = knots[3];
    knots[n + 2] = knots[n + 3] = knots[n + 4] = knots[n + 1];
    DropBreakpoints();
}

// Runs are counted from 0 and end after degree + 1 knots, so a longer stretch of equal values
// counts as several. The new value is not compared with its neighbours; the caller has to keep the
// order.
void KxbsplKNOTS::SetKnotRun(int run, double value) noexcept
{
    const double tol = KnotTol();
    const int count = KnotCount();
    int s = 0, r = 0;
    while (s < count) {
        int e = s;
        while (e + 1 < count && e - s + 1 < degree + 1 && std::fabs(knots[e + 1] - knots[e]) < tol)
            ++e;
        if (r == run) {
            for (int i = s; i <= e; ++i)
                knots[i] = value;
            break;
        }
        ++r;
        s = e + 1;
    }
    DropBreakpoints();
}

// ---------------------------------------------------------------------------
// Changing knot vectors

int KxbsplKNOTS::SnapKnots() noexcept
{
    // Knots within the knot tolerance of a run's first knot become that knot, but only where
    // one knot can hold the whole run: at most degree + 1 at an end, at most degree inside.
    // A longer run (the distinct knots of a very narrow parameter range) keeps its values.
    const double tol = KnotTol();
    const int count = KnotCount();
    bool changed = false;
    int s = 0;
    while (s < count) {
        const double anchor = knots[s];
        if (anchor != anchor)
            return 2;
        int e = s;
        while (e + 1 < count && std::fabs(anchor - knots[e + 1]) < tol)
            ++e;
        // A result of 2 reports a knot that is NaN or smaller than the one before; 0 means nothing
        // changed and 1 that knots were moved.
        if (e + 1 < count && (anchor > knots[e + 1] || knots[e + 1] != knots[e + 1]))
            return 2;
        const int len = e - s + 1;
        // With degree 2, three knots may merge at an end but only two inside, because a triple
        // inner knot would let the curve come apart there.
        const int room = (s == 0 || e == count - 1) ? degree + 1 : degree;
        for (int i = s + 1; i <= e; ++i) {
            // A long run is not merged; only a knot that steps back within it is raised.
            const double to = len <= room ? anchor : std::max(knots[i], knots[i - 1]);
            if (knots[i] != to) {
                knots[i] = to;
                changed = true;
            }
        }
        s = e + 1;
    }
    if (!changed)
        return 0;
    DropBreakpoints();
    return 1;
}

double KxbsplKNOTS::KnotMergeSpan() const noexcept
{
    // Relative to the span, not the knot tolerance: the distinct knots of a very narrow range lie
    // closer than the tolerance and are no writer's hair.
    const double span = knots[KnotCount() - 1] - knots[0];
    // A span of 100 gives 1e-4. An empty or non-finite span gives 0, and then only equal knots
    // count as near.
    return std::isfinite(span) && span > 0.0 ? 1e-6 * span : 0.0;
}

// Shortens runs that are too long to degree + 1 knots and appends to drop the indices of the
// control points that lose their support; the caller has to remove those points. True with nothing
// appended means there was nothing to merge. False comes before any knot is written.
bool KxbsplKNOTS::MergeLongRuns(std::vector<int>& drop)
{
    if (!ShapeP())
        return false;
    const int count = KnotCount();
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1]))
            return false;
    const double near = KnotMergeSpan();
    // The runs to merge: [first, last] knot indices.
    std::vector<std::pair<int, int>> runs;
    int surplus = 0;
    for (int s = 0; s < count;) {
        int e = s;
        // Distances are measured from the run's first knot, so a chain of small steps cannot
        // stretch the run beyond near.
        while (e + 1 < count && knots[e + 1] - knots[s] <= near)
            ++e;
        // Only a run that holds a value listed too often is merged (with the values a hair from
        // it): distinct knots, however close, make a sound vector that stays as it is.
        if (e - s + 1 > degree + 1 && RunAboveDegreeP(knots + s, e - s + 1, degree)) {
            runs.emplace_back(s, e);
            surplus += e - s - degree;
        }
        s = e + 1;
    }
    if (runs.empty())
        return true;
    // Fewer than degree + 1 control points would remain, too few for a single span.
    if (n - surplus < degree)
        return false;
    std::vector<char> dropKnot(static_cast<size_t>(count), 0);
    for (const auto& [s, e] : runs) {
        // A run at either end takes the outermost knot, so the whole knot range keeps its ends.
        const double v = s == 0 ? knots[0] : e == count - 1 ? knots[count - 1] : knots[s];
        for (int i = s; i <= e; ++i)
            knots[i] = v;
        // Basis function i lives on [knots[i], knots[i + degree + 1]]: those that start and end
        // inside the run have none.
        for (int i = s; i + degree + 1 <= e; ++i) {
            drop.push_back(i);
            dropKnot[static_cast<size_t>(i)] = 1;
        }
    }
    // Closes the gaps in place; to never overtakes i, so no knot is lost before it is read. With
    // degree 2, 0 0 0 1 1 1 1 2 2 2 loses index 3 and n goes from 6 to 5.
    int to = 0;
    for (int i = 0; i < count; ++i)
        if (!dropKnot[static_cast<size_t>(i)])
            knots[to++] = knots[i];
    n -= surplus;
    DropBreakpoints();
    return true;
}

// Maps linearly so that the first knot falls on a and the last on b: from [2, 6] to [0, 1] the
// factor is 0.25 and knot 3 becomes 0.25. Nothing happens when the ends already fit, when b - a is
// below the computational accuracy, or when the old span is not positive.
void KxbsplKNOTS::Reparam(double a, double b) noexcept
{
    const int last = n + degree + 1;
    const double first = knots[0], lastK = knots[last];
    if (first == a && lastK == b)
        return;
    if (b - a < KxGetTolerances().ComputationalAccuracy)
        return;
    const double len = lastK - first;
    if (!(len > 0.0))
        return;
    const double s = (b - a) / len;
    // Only knots that are equal stay together: distinct knots closer than the knot
    // tolerance (a narrow range) stay distinct; one that would land below its
    // predecessor by rounding is lifted to it.
    double prevOld = knots[0];
    knots[0] = a;
    for (int i = 1; i <= last; ++i) {
        const double old = knots[i];
        if (old == prevOld)
            knots[i] = knots[i - 1];
        else
            knots[i] = std::max(knots[i - 1], a + s * (old - first));
        prevOld = old;
    }
    // Rounding can leave the last run slightly off b. The run is set to b exactly, which keeps a
    // clamped end clamped under exact comparison, and earlier knots that came out above b are
    // lowered to it.
    const double top = knots[last];
    for (int i = last; i >= 0 && knots[i] == top; --i)
        knots[i] = b;
    for (int i = last - 1; i >= 0 && knots[i] > b; --i)
        knots[i] = b;
    DropBreakpoints();
}

// Mirrors the knots within the parameter range, so the range itself stays: 0 0 0 1 4 4 4 of degree
// 2 becomes 0 0 0 3 4 4 4. Both knots of a pair are read before either is written.
void KxbsplKNOTS::Reverse() noexcept
{
    const int count = KnotCount();
    const double a = knots[n + 1], b = knots[degree];
    for (int i = 0, j = count - 1; i <= j; ++i, --j) {
        const double ki = knots[i], kj = knots[j];
        knots[i] = a + b - kj;
        knots[j] = a + b - ki;
    }
    DropBreakpoints();
}

// Only a positive factor keeps the knots in order and the range non-empty.
void KxbsplKNOTS::Scale(double factor) noexcept
{
    const int count = KnotCount();
    for (int i = 0; i < count; ++i)
        knots[i] *= factor;
}

// Merges non-decreasing values into a copy of the knots; out needs room for both. A value is
// dropped when its run already has degree knots, and count returns how many went in. Degree 2 with
// knots 0 0 0 1 2 2 2 and values 1 1 takes the first, drops the second and sets count to 1.
void KxbsplKNOTS::MergeKnots(int& count, const double* values, double* out) const noexcept
{
    const int kc = KnotCount();
    int src = 1, dst = 0, dropped = 0;
    out[dst++] = knots[0];
    auto runAtEnd = [&]() {
        int len = 1;
        while (dst - 1 - len >= 0 && out[dst - 1 - len] == out[dst - 1])
            ++len;
        return len;
    };
    for (int v = 0; v < count; ++v) {
        // Own knots equal to the value go out first, so that the run measured next is complete.
        while (src < kc && knots[src] <= values[v])
            out[dst++] = knots[src++];
        if (out[dst - 1] == values[v] && runAtEnd() >= degree) {
            ++dropped;
            continue;
        }
        out[dst++] = values[v];
    }
    while (src < kc)
        out[dst++] = knots[src++];
    count -= dropped;
}

// Each round writes the smallest current value and moves each cursor within the tolerance of it by
// one knot, so a knot appears as often as in the record that repeats it most. Quadratic records 0
// 0 0 0.5 1 1 1 and 0 0 0 0.25 1 1 1 give 0 0 0 0.25 0.5 1 1 1. The merge ends with the first
// record used up, which suits clamped records of one degree.
std::vector<double> KxCommonKnotVector(std::span<const KxbsplKNOTS* const> records)
{
    const double tol = KnotTol();
    struct Cursor {
        const KxbsplKNOTS* r;
        int pos;
        double cur;
        double first, len;
        double At(int i) const { return (r->knots[i] - first) / len; }
    };
    std::vector<Cursor> cs;
    size_t total = 0;
    for (const KxbsplKNOTS* r : records) {
        if (!r || !r->knots || r->KnotCount() < 1)
            continue;
        const int last = r->KnotCount() - 1;
        double len = r->knots[last] - r->knots[0];
        // A record of zero length would divide by zero in At.
        if (!(len > 0.0))
            len = 1.0;
        cs.push_back({r, 0, 0.0, r->knots[0], len});
        total += static_cast<size_t>(r->KnotCount());
    }
    std::vector<double> out;
    if (cs.empty())
        return out;
    bool done = false;
    // The total bounds the result, and it also ends the loop when a NaN keeps the cursors from
    // moving.
    while (!done && out.size() < total) {
        double b = 2.0;
        for (const Cursor& c : cs)
            b = std::min(b, c.cur);
        out.push_back(b);
        for (Cursor& c : cs) {
            if (c.cur < b + tol) {
                if (++c.pos > c.r->KnotCount() - 1) {
                    done = true;
                } else {
                    c.cur = c.At(c.pos);
                }
            }
        }
    }
    // Values near 0 and 1 become exactly 0 and 1, because later tests such as ClampedP compare end
    // knots exactly.
    for (double& v : out) {
        if (v > tol)
            break;
        v = 0.0;
    }
    for (auto it = out.rbegin(); it != out.rend(); ++it) {
        if (std::fabs(*it - 1.0) > tol)
            break;
        *it = 1.0;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Predicates

bool KxbsplKNOTS::NonDecreasingP() const noexcept
{
    const int count = KnotCount();
    // Written as a negated >= so that a NaN counts as a failure.
    for (int i = 1; i < count; ++i)
        if (!(knots[i] >= knots[i - 1]))
            return false;
    return true;
}

// Returns a fixed text for the first defect found, or null. The shape comes first because the
// other tests read the array by n and degree.
const char* KxbsplKNOTS::Defect() const noexcept
{
    if (!ShapeP())
        return "degree or control-point count out of range";
    const int count = KnotCount();
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(knots[i]))
            return "knot value not finite";
    if (!NonDecreasingP())
        return "knots decrease";
    if (!(knots[n + 1] > knots[degree]))
        return "empty parameter range";
    if (RunAboveDegreeP(knots, count, degree))
        return "knot multiplicity above degree + 1";
    return nullptr;
}

// Exact comparison: the first and the last degree + 1 knots must each be one value.
bool KxbsplKNOTS::ClampedP() const noexcept
{
    for (int i = 0; i < degree; ++i)
        if (knots[i] != knots[degree] || knots[n + 2 + i] != knots[n + 1])
            return false;
    return true;
}

// Stricter than Defect about length: the knots must span at least two knot tolerances, so a very
// narrow vector can pass there and fail here.
bool KxbsplKNOTS::ValidP() const noexcept
{
    if (!ShapeP() || !NonDecreasingP() || RunAboveDegreeP(knots, KnotCount(), degree))
        return false;
    return knots[n + degree + 1] - knots[0] >= 2.0 * KnotTol();
}

// True only if each run is longer than m. With m = 2, 0 0 0 1 1 1 passes, while 0 0 0 1 2 2 2
// fails at the single 1.
bool KxbsplKNOTS::RunsLongerThanP(int m) const noexcept
{
    const double tol2 = 2.0 * KnotTol();
    const int count = KnotCount();
    int len = 1;
    for (int i = 1; i < count; ++i) {
        if (std::fabs(knots[i] - knots[i - 1]) < tol2) {
            ++len;
        } else {
            if (len <= m)
                return false;
            len = 1;
        }
    }
    return len > m;
}

// ---------------------------------------------------------------------------
// Basis functions

std::unique_ptr<double[]> KxbsplKNOTS::InvDiffTable() const
{
    // Entry i * p + j - 1 holds 1 / (knots[i + j] - knots[i]), for BasisFuncsTab. Row 0 stays zero
    // and is not used, since the recurrence starts at span + 1 - j, which is at least 1.
    // Differences up to the knot tolerance give 0, whereas BasisFuncs does so only for exact
    // zeros. The table goes stale when knots change.
    const int p = degree;
    auto t = std::make_unique<double[]>(static_cast<size_t>(n + 1) * static_cast<size_t>(p));
    const double tol = KnotTol();
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= p; ++j) {
            const double d = knots[i + j] - knots[i];
            t[static_cast<size_t>(i) * p + j - 1] = d > tol ? 1.0 / d : 0.0;
        }
    return t;
}

namespace
{

// Triangular recurrence of the non-zero basis functions up to degree d1; rows of the
// degrees d0..d1 are copied into the output triangle. recip(i, j) gives
// 1 / (knots[i + j] - knots[i]) or 0.
template <class Recip>
void BasisTriangle(const KxbsplKNOTS& kv, double x, int span, int d0, int d1, double* out, Recip recip)
{
    const int p = kv.degree;
    span = std::clamp(span, p, static_cast<int>(kv.n));
    d1 = std::clamp(d1, 0, p);
    d0 = std::clamp(d0, 0, d1);
    const double* k = kv.knots;
    double N[KxbsplKNOTS::kMaxDegree + 2];
    double left[KxbsplKNOTS::kMaxDegree + 2], right[KxbsplKNOTS::kMaxDegree + 2];
    N[0] = 1.0;
    if (d0 == 0)
        out[kv.TriangleRow(0)] = 1.0;
    for (int j = 1; j <= d1; ++j) {
        left[j] = x - k[span + 1 - j];
        right[j] = k[span + j] - x;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            // Each function of degree j - 1 feeds two of degree j: its right share completes N[r],
            // its left share waits in saved. On knots 0 0 0 1 1 1 with x = 0.25, the row 0.75 0.25
            // becomes 0.5625 0.375 0.0625, which again sums to 1.
            const double temp = N[r] * recip(span + 1 - j + r, j);
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
        if (j >= d0) {
            // A short row: a plain loop, not a library copy.
            double* row = out + kv.TriangleRow(j);
            for (int r = 0; r <= j; ++r)
                row[r] = N[r];
        }
    }
}

// BasisTriangle for the degree P with every row up to P, the same operations in the same order,
// with the loops fixed for the compiler: the derivatives of surface and curve evaluation.
template <int P, class Recip>
void BasisTriangleFixed(const double* k, double x, int span, int d0, double* out, Recip recip)
{
    double N[P + 1], left[P + 1], right[P + 1];
    N[0] = 1.0;
    if (d0 == 0)
        out[(P + 3) * P / 2] = 1.0;
#pragma GCC unroll 8
    for (int j = 1; j <= P; ++j) {
        left[j] = x - k[span + 1 - j];
        right[j] = k[span + j] - x;
        double saved = 0.0;
#pragma GCC unroll 8
        for (int r = 0; r < j; ++r) {
            const double temp = N[r] * recip(span + 1 - j + r, j);
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
        if (j >= d0) {
            // Must match the layout of TriangleRow: the highest degree comes first. For degree 3
            // the rows of degrees 3, 2, 1, 0 start at 0, 4, 7 and 9.
            double* row = out + (P + 3 + j) * (P - j) / 2;
#pragma GCC unroll 8
            for (int r = 0; r <= j; ++r)
                row[r] = N[r];
        }
    }
}

// The triangle by the fixed form where the degree allows, else by the general one.
template <class Recip>
void BasisTriangleAny(const KxbsplKNOTS& kv, double x, int span, int d0, int d1, double* out, Recip recip)
{
    const int p = kv.degree;
    // The fixed forms compute up to the full degree, so a caller that stops earlier takes the
    // general one. This test also leaves 7 as the only degree for the default case below.
    if (d1 < p || p < 1 || p > 7)
        return BasisTriangle(kv, x, span, d0, d1, out, recip);
    span = std::clamp(span, p, static_cast<int>(kv.n));
    d0 = std::clamp(d0, 0, p);
    const double* k = kv.knots;
    switch (p) {
    case 1:
        return BasisTriangleFixed<1>(k, x, span, d0, out, recip);
    case 2:
        return BasisTriangleFixed<2>(k, x, span, d0, out, recip);
    case 3:
        return BasisTriangleFixed<3>(k, x, span, d0, out, recip);
    case 4:
        return BasisTriangleFixed<4>(k, x, span, d0, out, recip);
    case 5:
        return BasisTriangleFixed<5>(k, x, span, d0, out, recip);
    case 6:
        return BasisTriangleFixed<6>(k, x, span, d0, out, recip);
    default:
        return BasisTriangleFixed<7>(k, x, span, d0, out, recip);
    }
}

} // namespace

// Writes the rows of degrees d0 to d1 at their places in the full triangle, so a lower row does
// not start at out[0]. A zero knot difference gives the factor 0, the usual reading of 0/0 at
// repeated knots.
void KxbsplKNOTS::BasisFuncs(double x, int span, int d0, int d1, double* out) const noexcept
{
    const double* k = knots;
    const auto recip = [k](int i, int j) {
        const double d = k[i + j] - k[i];
        return d == 0.0 ? 0.0 : 1.0 / d;
    };
    // The top row alone (a point search's values) takes the same fixed-degree path: its row
    // starts the output triangle.
    BasisTriangleAny(*this, x, span, d0, d1, out, recip);
}

// Same result layout as BasisFuncs, with the divisions looked up. The table must come from
// InvDiffTable of this record with its current knots.
void KxbsplKNOTS::BasisFuncsTab(double x, int span, const double* table, int d0, int d1,
                                double* out) const noexcept
{
    const int p = degree;
    BasisTriangleAny(*this, x, span, d0, d1, out,
                     [table, p](int i, int j) { return table[static_cast<size_t>(i) * p + j - 1]; });
}

void KxbsplKNOTS::BasisDerivs(double x, int span, int nd, bool valuesLeftOut, double* out) const noexcept
{
    const int p = degree;
    span = std::clamp(span, p, static_cast<int>(n));
    nd = std::clamp(nd, 0, 2);
    // Keeps the requested order: for degree 1 the computation stops at first derivatives, but a
    // requested second row is still filled with zeros.
    const int ndIn = nd;
    if (p <= 1 && nd > 1)
        nd = 1;
    const int w = p + 1;
    // Rows of degrees p down to p - 2 only: at most 3 p values of the triangle.
    double tri[3 * (kMaxDegree + 1)];
    const int d0 = std::max(0, p - nd);
    // Without values the recurrence can stop at degree p - 1, which is all the derivatives need.
    // The first row of out is then not written.
    const int d1 = valuesLeftOut ? std::max(d0, p - 1) : p;
    if (nd == 0 && !valuesLeftOut) {
        // The values alone: the row of degree p starts the triangle, straight into out.
        BasisFuncs(x, span, p, p, out);
        return;
    }
    BasisFuncs(x, span, d0, d1, tri);
    if (!valuesLeftOut)
        for (int a = 0; a < w; ++a)
            out[a] = tri[a];
    if (nd == 0)
        return;
    const double* k = knots;
    auto q = [](double num, double den) { return den == 0.0 ? 0.0 : num / den; };
    if (p == 0) {
        for (int a = 0; a < w; ++a)
            out[w + a] = 0.0;
    } else {
        const double* Nm1 = tri + TriangleRow(p - 1); // N(span - p + 1 .. span, p - 1)
        // A derivative is p times the difference of two neighbouring functions of degree p - 1,
        // each over its knot distance; the outermost functions have only one neighbour. On knots 0
        // 0 0 1 1 1 at x = 0.25, 0.75 and 0.25 give -1.5, 1 and 0.5, which sum to 0.
        for (int a = 0; a <= p; ++a) {
            const int i = span - p + a;
            const double l = a >= 1 ? q(Nm1[a - 1], k[i + p] - k[i]) : 0.0;
            const double r = a <= p - 1 ? q(Nm1[a], k[i + p + 1] - k[i + 1]) : 0.0;
            out[w + a] = p * (l - r);
        }
    }
    if (ndIn < 2)
        return;
    double* row2 = out + 2 * w;
    if (p <= 1) {
        for (int a = 0; a < w; ++a)
            row2[a] = 0.0;
        return;
    }
    // First derivatives of the degree p - 1 functions N(span - p + 1 .. span, p - 1).
    const double* Nm2 = tri + TriangleRow(p - 2); // N(span - p + 2 .. span, p - 2)
    double D1[kMaxDegree + 1];
    for (int b = 0; b < p; ++b) {
        const int i = span - p + 1 + b;
        const double l = b >= 1 ? q(Nm2[b - 1], k[i + p - 1] - k[i]) : 0.0;
        const double r = b <= p - 2 ? q(Nm2[b], k[i + p] - k[i + 1]) : 0.0;
        D1[b] = (p - 1) * (l - r);
    }
    // The same rule applied once more, to first derivatives in place of values, gives the second
    // derivatives.
    for (int a = 0; a <= p; ++a) {
        const int i = span - p + a;
        const double l = a >= 1 ? q(D1[a - 1], k[i + p] - k[i]) : 0.0;
        const double r = a <= p - 1 ? q(D1[a], k[i + p + 1] - k[i + 1]) : 0.0;
        row2[a] = p * (l - r);
    }
}

std::unique_ptr<double[]> KxbsplKNOTS::GrevilleParams() const
{
    auto g = std::make_unique<double[]>(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i)
        g[i] = GrevilleParam(i);
    return g;
}

// The mean of the degree knots after knots[i], for i from 0 to n. Degree 2 with knots 0 0 0 1 2 2
// 2 gives 0, 0.5, 1.5 and 2. For degree 1 the mean is a single knot.
double KxbsplKNOTS::GrevilleParam(int i) const noexcept
{
    if (degree == 1)
        return knots[i + 1];
    double s = 0.0;
    for (int j = i + 1; j <= i + degree; ++j)
        s += knots[j];
    return s / degree;
}

// Row i holds the basis functions at t[i], stored by columns of 2p + 1 values with the diagonal at
// offset p: for degree 3, row 4 and column 5 land at 5 * 7 + 2. Entries outside the band are left
// out, so the parameters have to follow the knots closely.
std::unique_ptr<double[]> KxbsplKNOTS::CollocationBand(const double* t) const
{
    const int p = degree, bw = 2 * p + 1;
    auto band = std::make_unique<double[]>(static_cast<size_t>(n + 1) * bw); // zeros
    double tri[kMaxDegree + 1];                                              // the row of degree p only
    int i = 0;
    for (; i < n; ++i) {
        const int s = FindSpanToEnd(t[i]);
        if (s == n + 1)
            break;
        BasisFuncs(t[i], s, p, p, tri);
        for (int j = 0; j <= p; ++j) {
            const int c = s - p + j, off = i - c + p;
            if (c >= 0 && c <= n && off >= 0 && off < bw)
                band[static_cast<size_t>(c) * bw + off] = tri[j];
        }
    }
    // Rows at the range end, and in any case the last one, get a single 1 in the last column,
    // since a clamped spline ends in its last control point. For this reason t[n] is not read.
    for (; i <= n; ++i) {
        const int off = i - n + p;
        if (off >= 0 && off < bw)
            band[static_cast<size_t>(n) * bw + off] = 1.0;
    }
    return band;
}

// Sets up one equation for each inner knot of a cubic. The control points next to the two ends are
// taken as known, so their factors go to firstCoeff and lastCoeff, for the caller's right-hand
// side, and a tridiagonal system of size n - 3 remains. Another degree or no inner knot gives null
// and size 0.
std::unique_ptr<double[]> KxbsplKNOTS::CubicInterpMatrix(double& firstCoeff, double& lastCoeff,
                                                         int& size) const
{
    size = n - 3;
    firstCoeff = lastCoeff = 0.0;
    if (degree != 3 || size < 1) {
        size = 0;
        return nullptr;
    }
    const int m = size;
    auto mat = std::make_unique<double[]>(static_cast<size_t>(3 * m - 2));
    double tri[10];
    for (int r = 0; r < m; ++r) {
        const int s = 4 + r;
        BasisFuncs(knots[s], s, 3, 3, tri);
        // At the start of a span the fourth cubic function is zero, so three values are enough.
        const double N0 = tri[0], N1 = tri[1], N2 = tri[2];
        // Stored by columns: column c has its diagonal at 3c, the entry above at 3c - 1 and the
        // one below at 3c + 1, which makes 3m - 2 values in all.
        mat[3 * r] = N1;
        if (r == 0)
            firstCoeff = N0;
        else
            mat[3 * r - 2] = N0;
        if (r == m - 1)
            lastCoeff = N2;
        else
            mat[3 * r + 2] = N2;
    }
    return mat;
}
