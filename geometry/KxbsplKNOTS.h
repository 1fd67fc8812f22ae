// KxbsplKNOTS: the knot vector of one parameter direction of a B-spline.
//
// One record is embedded in every curve (KxgeomBSPLcrv), two (u, then v) in every
// surface (KxgeomBSPLsrf); evaluators and fitters keep their own.
//
// Invariants of a usable record (ShapeP):
//   1 <= degree <= kMaxDegree, degree <= n <= kMaxIndex, knots != null;
//   knots holds n + degree + 2 values, indices 0 .. n + degree + 1;
//   the parameter (active) range is [knots[degree], knots[n + 1]];
//   knots are expected not to decrease (ValidP / NonDecreasingP / SnapKnots tell).
//
// Ownership: the record owns no knot values. `knots` points into storage that
// its owner keeps (the single block of a curve or surface, a Bezier form's
// pieces, a caller's vector); the owner keeps it alive as long as the record
// is used. The breakpoint list is the record's own vector.
//
// Threads: no search writes the record. FindSpan without a hint is a binary
// search; callers that walk parameters in order keep their own hint (an int per
// call or per evaluator) and pass it by reference. `spanCache` is only the stored
// hint of the file form. The breakpoint list is built lazily by BuildBreakpoints:
// build it (KxgeomBSPLcrv::BuildSharedCaches) before a curve is shared by threads.
//
// Two tolerances govern knot comparisons: the fixed kSpanEps (1e-8) of span search
// and multiplicity counts, and the knot tolerance of the global tolerance set
// (Kxtolerances::SameKnotTolerance) for snapping, reparametrisation, the
// inverse-difference table, merging and run tests. Breakpoints and smooth
// intervals compare exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class KxbinREADER;
class KxbinWRITER;

class KxbsplKNOTS
{
  public:
    // Largest degree any basis evaluation accepts: with two derivatives the
    // fixed basis area holds 3 x (degree + 1) <= 300 values.
    static constexpr int kMaxDegree = 99;
    // Largest last control-point index of one direction.
    static constexpr int kMaxIndex = 1 << 24;
    // Fixed tolerance of span search and multiplicity counting.
    static constexpr double kSpanEps = 1e-8;

    int32_t n = 0;                   // index of the last control point (n + 1 points)
    int32_t degree = 0;              // polynomial degree p (order p + 1)
    double* knots = nullptr;         // n + p + 2 values in the owner's storage (not owned)
    int32_t spanCache = 0;           // stored span hint (file form); searches never write it
    std::vector<double> breakpoints; // distinct knots of the active range; empty: not built

    KxbsplKNOTS() noexcept = default;
    KxbsplKNOTS(const KxbsplKNOTS&) = delete;
    KxbsplKNOTS& operator=(const KxbsplKNOTS&) = delete;

    int KnotCount() const noexcept { return n + degree + 2; }
    double RangeStart() const noexcept { return knots[degree]; }
    double RangeEnd() const noexcept { return knots[n + 1]; }
    double RangeLength() const noexcept { return knots[n + 1] - knots[degree]; }
    // Sizes usable for evaluation (see the invariants above); says nothing of the values.
    bool ShapeP() const noexcept;
    // x limited to the parameter range.
    double ClampParam(double x) const noexcept;

    // The 12-byte file form: int32 n, degree, span cache, little-endian. Read takes
    // only sizes within the ShapeP limits and a span hint within 0 .. n + 1 (a
    // search to the end of the range leaves n + 1); otherwise it changes nothing,
    // fails and says why.
    bool Write(KxbinWRITER& out) const;
    bool Read(KxbinREADER& in, std::string* why = nullptr);
    // Copies the other record's n + degree + 2 knot values into this record's array.
    void CopyKnotValues(const KxbsplKNOTS& other) noexcept;

    // ---- search and multiplicity (tolerance kSpanEps) ----
    // Span i with knots[i] <= x < knots[i + 1] (within kSpanEps), degree <= i <= n.
    // left: at an interior knot the span that ends there.
    int FindSpan(double x, bool left) const noexcept;
    // The same walking from a caller's hint, which receives the result.
    int FindSpan(double x, bool left, int& hint) const noexcept;
    // As FindSpan (no left option) with n + 1 allowed (x at or beyond the end knot).
    int FindSpanToEnd(double x) const noexcept;
    int FindSpanToEnd(double x, int& hint) const noexcept;
    // Run length at index. mode 0: counts left, index -> first knot of the run;
    // 1: counts right, index -> last; other: both ways, index -> last.
    int Multiplicity(int& index, int mode) const noexcept;
    // Multiplicity of x as a knot, 0 when it is none; skipEnds: x at knots[0] or knots[n+1] gives 0.
    int MultiplicityAt(double x, bool skipEnds) const noexcept;
    // Multiplicity of the knot within distance d of x (index receives it), 0 when none.
    int KnotNear(double x, double d, int& index) const noexcept;
    // Last (forward) or first index of the run of knots exactly equal to knots[index].
    int ExactRunEnd(int index, bool forward) const noexcept;
    // The interval around x free of knots of multiplicity >= degree - k + 1 as an index
    // pair (i0, i1). step -1 finds it, 0 moves to the previous one, 1 to the next;
    // true when the step wrapped round a closed curve (both flags set).
    bool SmoothInterval(double& x, int k, int& i0, int& i1, int step, bool wrap, bool closed) const noexcept;

    // ---- breakpoints ----
    // Builds the list of distinct knots of the active range (allocates a new one).
    void BuildBreakpoints();
    // Frees the list and resets the count and the span hint.
    void DropBreakpoints() noexcept;
    // Breakpoint count, building the list when there is none.
    int BreakpointCount();

    // ---- building knot vectors (each drops the breakpoints) ----
    void SetBezierKnots(const double* bp, bool separate) noexcept;
    void SetBezier(double a, double b) noexcept;
    void SetEndKnots(double a, double b) noexcept;
    int SetUniformBezierKnots(int pieces) noexcept;
    int SetUniformKnots() noexcept;
    void SetAveragedKnots(const double* t) noexcept;
    void SetCubicInterpKnots(const double* t) noexcept;
    void SetKnotRun(int run, double value) noexcept;

    // ---- changing knot vectors ----
    // 0 unchanged, 1 snapped (breakpoints dropped), 2 the knots decrease.
    // A run closer than the knot tolerance becomes one knot only where it fits
    // (degree + 1 at an end, degree inside); a longer run keeps its values.
    int SnapKnots() noexcept;
    // Knot vectors as systems write them: a value listed twice in a list of distinct values with
    // multiplicities ((4,1,2,4) on (0,0,0.999999666681766,1)) holds more than degree + 1 equal
    // knots and leaves basis functions without support. Each run of knots within KnotMergeSpan()
    // of its first knot that holds a value more than degree + 1 times becomes one value (an end
    // run the end's value, so that the parameter range keeps its ends; values a hair from it go
    // with it) and keeps degree + 1 of them; distinct knots, however close, stay. The basis
    // functions left without support are appended to `drop` (ascending), whose control points
    // the owner removes. The values move down in place and n shrinks by their number. False,
    // with nothing changed, when a value is not finite, the knots decrease, or fewer than
    // degree + 1 control points would be left.
    bool MergeLongRuns(std::vector<int>& drop);
    // How close knots of one run are: a millionth of the knot span (equal values always are).
    double KnotMergeSpan() const noexcept;
    void Reparam(double a, double b) noexcept;
    // The knots extended into target (whose array holds enough room and whose n
    // is set by the caller): which 0 the start by startAmount, 1 the end by
    // endAmount, 2 both; the old end knot keeps degree copies, the new end value
    // gets degree + 1.
    void ExtendKnots(KxbsplKNOTS& target, double startAmount, double endAmount, int which) const noexcept;
    // amount / (length of the end spans k = 0 .. order - 1 counted inwards).
    void EndSpanFactors(double amount, int order, bool atEnd, double* out) const noexcept;
    // Removes interior knot copies whose removal moves no control point of any
    // row by more than tol (rows: `rows` sequences of n + 1 points of dim values,
    // pointStride apart, rows rowStride apart; rational points homogeneous, weight
    // last, new weights kept within [0.1, 10]). A knot value goes completely only
    // within 1e-5 of the kept knot before it; surplus copies (degree + 1 or more)
    // go only where the points on both sides coincide within tol. Lowers n and
    // rewrites knots and points in place; returns the number removed, or -1
    // (nothing changed) when extra start copies carry points that stray.
    int RemoveKnots(double* points, bool rational, int dim, int rows, ptrdiff_t pointStride,
                    ptrdiff_t rowStride, double tol);
    void Reverse() noexcept;
    void Scale(double factor) noexcept;
    // Old knots merged with count sorted values into out (room for KnotCount() + count);
    // count is lowered by the values dropped (no multiplicity above degree).
    void MergeKnots(int& count, const double* values, double* out) const noexcept;

    // Snaps a and b to knots within min(10 knot tolerances, 1% of the range) (a
    // run chained within that distance moves the end to its last knot) and sizes
    // the sub-vector: ma and mb the multiplicities at the snapped ends, n the new
    // last control index, start the index of the first knot after a's run.
    void SnapRange(double& a, double& b, int& ma, int& mb, int& n, int& start) const noexcept;

    // ---- refinement of control points (called on the old record) ----
    // Points are groups of `stride` doubles. A surface net is refined as rows:
    // dirFlag -1 one row (a curve); 0 the rows of a net in u (row step
    // stride (n + 1) of the old or new record); 1 the columns of a net in v
    // (step along stride x rows, row step stride).
    // `to` already holds the new knot vector and its n; the new vector must hold
    // every old knot value bit for bit (old knots are matched exactly); dst has
    // room for the new points of every row.
    void RefineCtlpts(const KxbsplKNOTS& to, const double* src, double* dst, int stride, int rows,
                      int dirFlag) const noexcept;
    // Copies the part of the old points that covers [a, b] into dst and clamps both
    // ends there. `to` holds the new n and the knots copied from old index
    // m - p - 1, m being the first old knot after those that coincide with a;
    // ma, mb: multiplicities of a and b. srcStep: the step between source rows
    // (flag 0, unused for one row) or between source points along the direction (flag 1).
    void ClampRange(double a, double b, int m, KxbsplKNOTS& to, int ma, int mb, const double* src,
                    double* dst, int stride, int rows, std::ptrdiff_t srcStep, int dirFlag) const noexcept;
    // Mirrors the knot vector and reverses each of `rows` rows of n + 1
    // consecutive points (row step (n + 1) x stride).
    void ReverseDir(double* ctlpts, int stride, int rows) noexcept;

    // ---- predicates ----
    // The check every entry point applies to knot data it is given: sizes within
    // the ShapeP limits, every knot finite, knots non-decreasing, a non-empty
    // parameter range, no knot repeated more than degree + 1 times. Null when
    // sound, else what is wrong.
    const char* Defect() const noexcept;
    // The first and the last degree + 1 knots are equal (exactly).
    bool ClampedP() const noexcept;
    bool ValidP() const noexcept;
    bool NonDecreasingP() const noexcept;
    bool RunsLongerThanP(int m) const noexcept;

    // ---- basis functions ----
    // (n + 1) x degree reciprocals 1 / (knots[i + j] - knots[i]) at i * degree + j - 1.
    std::unique_ptr<double[]> InvDiffTable() const;
    // Non-zero basis functions of degrees d0..d1 at x: rows from d1 down to d0, the
    // row of degree j starting at (degree + 3 + j)(degree - j) / 2. `out` needs
    // (degree + 1)(degree + 2) / 2 values.
    void BasisFuncsTab(double x, int span, const double* table, int d0, int d1, double* out) const noexcept;
    void BasisFuncs(double x, int span, int d0, int d1, double* out) const noexcept;
    // Rows of degree + 1: values, first and second derivatives (nd <= 2) of the
    // degree-p functions at x. valuesLeftOut: row 0 not written.
    void BasisDerivs(double x, int span, int nd, bool valuesLeftOut, double* out) const noexcept;
    std::unique_ptr<double[]> GrevilleParams() const;
    double GrevilleParam(int i) const noexcept;
    // (n + 1)(2 degree + 1) band of basis values at the n parameters t[0..n-1].
    std::unique_ptr<double[]> CollocationBand(const double* t) const;
    // Tridiagonal system of cubic interpolation at the interior knots (n >= 4).
    std::unique_ptr<double[]> CubicInterpMatrix(double& firstCoeff, double& lastCoeff, int& size) const;

    // Offset of the row of degree j in the output triangle of BasisFuncs.
    int TriangleRow(int j) const noexcept { return (degree + 3 + j) * (degree - j) / 2; }

  private:
    int SpanSearch(double x, bool left, int hi) const noexcept;
    int SpanWalk(double x, bool left, int hi, int start) const noexcept;
};

// Helpers of SmoothInterval over a knot array of knotCount values: the first index
// after (before) `from` at which a run of exactly equal knots reaches length m,
// moved to the first (last) knot of its run. Return the index written to result.
int KxKnotRunRight(const double* knots, int knotCount, int from, int& result, int m) noexcept;
int KxKnotRunLeft(const double* knots, int knotCount, int& result, int from, int m) noexcept;

// The distinct knots of the active range (what BuildBreakpoints stores), computed
// without touching the record's own breakpoint cache; empty for a record
// without usable sizes.
std::vector<double> KxBreakpointsOf(const KxbsplKNOTS& knots);

// The merged, normalised knot vector of several records (each mapped onto [0, 1]).
std::vector<double> KxCommonKnotVector(std::span<const KxbsplKNOTS* const> records);
