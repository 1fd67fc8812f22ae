// KxgeomBSPLcrv: the system's one curve: a polynomial or rational B-spline in 3D
// or in a plane (parameter-space curves on surfaces, 2D geometry).
//
// Storage: ONE block of doubles (a vector the curve owns): first the
// n + degree + 2 knots, then (n + 1) x stride control-point values.
// The knot record and `ctlpts` are views into that block; `ctlpts` lies at or
// after the end of the knots.
//
// Knots: Knots() reads the record. They are written only through the curve:
// SetKnots (checked values), a KnotEDIT scope (values rewritten in place, the
// caches dropped when it ends), Reparam and SnapKnots, or a constructor given a
// whole block.
//
// Control-point layout by flags (stride = 4 - nonrational - planar2D):
//   nonrational planar2D stride  one point
//        0         0        4    x w, y w, z w, w   (homogeneous, weight last)
//        1         0        3    x, y, z
//        0         1        3    x w, y w, w
//        1         1        2    x, y
//
// Caches (dropped whenever the shape or the parameterisation changes): the
// control-point box and its tight flag, the "mshIf" attribute, and the
// breakpoint list of the knot record. Evaluation is const and writes nothing: a
// curve whose caches were built (BuildSharedCaches) may be evaluated by several
// threads at once.
//
// Geometry operations return new objects held by a KxrPTR. Operations given
// invalid geometry or arguments refuse them (std::invalid_argument naming what
// is wrong) instead of computing garbage; ValidP is the one check they use.
#pragma once

#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxsrfDIRECTION.h"
#include "foundation/KxrCOUNT.h"
#include "foundation/Kxattri.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class KxgeomBOX;
class Kxtolerances;
class KxviewMATRIX;
class KxgeomBSPLsrf;
class Kxtolerances;
class KxanalyCRV;
class KxgeomBSPLsrf;
struct KxframeREC;

class KxgeomBSPLcrv : public KxrCOUNT
{
  public:
    // Form codes: what the curve was built as.
    static constexpr int32_t FORM_POINT = -1;
    static constexpr int32_t FORM_GENERAL = 0;
    static constexpr int32_t FORM_SEGMENT = 1;
    static constexpr int32_t FORM_CIRCLE = 2;
    static constexpr int32_t FORM_ELLIPSE = 3;
    static constexpr int32_t FORM_PARABOLA = 4;
    static constexpr int32_t FORM_HYPERBOLA = 5;

    int32_t form = FORM_GENERAL;
    KxattriLIST attributes; // named attributes; "mshIf" holds the cached
                            // tessellation data (a counted KxmeshINFO)

    // Number of doubles of the block for these sizes; 0 when the sizes are not
    // acceptable (degree outside 1..kMaxDegree, n < degree, n above kMaxIndex).
    static size_t BlockSize(int n, int degree, int stride) noexcept;

    // A curve of n + 1 control points. A given block (BlockSize(...) values laid out
    // as knots then control points) becomes the curve's; an empty one is allocated
    // (contents zero). Unacceptable sizes or a block of another size throw
    // std::invalid_argument.
    KxgeomBSPLcrv(int n, int degree, bool nonrational, bool planar2D, std::vector<double> block,
                  int32_t form);
    // A work curve without sizes or storage (evaluators lend it arrays).
    KxgeomBSPLcrv(bool nonrational, bool planar2D) noexcept;
    // Same sizes, form and flags; knots and control points copied; nothing cached,
    // no attributes.
    KxgeomBSPLcrv(const KxgeomBSPLcrv& other);
    KxgeomBSPLcrv& operator=(const KxgeomBSPLcrv&) = delete;
    ~KxgeomBSPLcrv() override;

    class KnotEDIT;

    int N() const noexcept { return knots.n; }
    int Degree() const noexcept { return knots.degree; }
    double RangeStart() const noexcept { return knots.knots[knots.degree]; }
    double RangeEnd() const noexcept { return knots.knots[knots.n + 1]; }
    // Dimension of one control point without its weight (2 or 3).
    int Dim() const noexcept { return planar2D ? 2 : 3; }
    double* Ctlpt(int i) noexcept { return ctlpts + static_cast<ptrdiff_t>(i) * stride; }
    const double* Ctlpt(int i) const noexcept { return ctlpts + static_cast<ptrdiff_t>(i) * stride; }

    // ---- layout: set by the constructors and changed only by operations that
    // convert the control points with it (Simplify, To3D), so the stride always
    // agrees with the flags ----
    bool NonrationalP() const noexcept { return nonrational; }
    bool Planar2DP() const noexcept { return planar2D; }
    int32_t Stride() const noexcept { return stride; }
    // The n + 1 control points, Stride() doubles each.
    double* Ctlpts() noexcept { return ctlpts; }
    const double* Ctlpts() const noexcept { return ctlpts; }
    // The control points become the values given, laid out for this curve's
    // flags: the arrays an evaluator lends a work curve, or one piece of the
    // curve's own block. The caller keeps the values alive.
    void LendCtlpts(double* values) noexcept { ctlpts = values; }

    // The one validity check of a curve: sizes and knots sound
    // (KxbsplKNOTS::Defect), stride matching the flags, control points inside
    // the block, control values sound (KxCtlptsDefect: finite, weights non-zero
    // and of one sign). `why` receives the first failure.
    bool ValidP(std::string* why = nullptr) const;
    // ValidP or std::invalid_argument naming what is wrong.
    void RequireValid() const;

    // Copies the other curve's knots and control points (sizes and flags must agree).
    void CopyData(const KxgeomBSPLcrv& other) noexcept;

    // ---- knots ----
    // The knot record for reading: sizes, values, breakpoints.
    const KxbsplKNOTS& Knots() const noexcept { return knots; }
    // The knot values become the n + degree + 2 values given when they pass the
    // check of a knot vector (KxbsplKNOTS::Defect: finite, non-decreasing, a
    // non-empty range, no run longer than degree + 1); otherwise
    // std::invalid_argument naming what is wrong, and nothing changes. Drops the
    // caches that depend on the knots (ClearKnotCaches).
    void SetKnots(std::span<const double> values);
    // The parameter range becomes [a, b] (KxbsplKNOTS::Reparam); drops the knot caches.
    void Reparam(double a, double b);
    // The one normalisation of knots given from outside: KxbsplKNOTS::SnapKnots on
    // the curve's knots, then runs longer than degree + 1 merged
    // (KxbsplKNOTS::MergeLongRuns) with the control points they leave without
    // support removed; drops the knot caches when something changed. 0 unchanged,
    // 1 snapped or merged, 2 the knots decrease or are not finite.
    int SnapKnots();
    // The record views another record's sizes and values, as LendCtlpts does for
    // the control points: a work curve that an evaluator lends arrays. The caller
    // keeps the values alive and does not write them through this curve.
    void LendKnots(const KxbsplKNOTS& source) noexcept;
    // Breakpoint count, building the list first when there is none.
    int BreakpointCount();
    // The stored span hint of the file form (KxbsplKNOTS::spanCache), as a record
    // read back gives it.
    void SetStoredSpanHint(int32_t hint) noexcept { knots.spanCache = hint; }

    // ---- caches ----
    // Everything that depends on the knots: the box (the tight box follows the
    // curve's shape), the breakpoint list and span hint, and "mshIf".
    void ClearKnotCaches() noexcept;
    // dropBox: frees the box and clears the tight flag; always removes "mshIf".
    void ClearCaches(bool dropBox) noexcept;
    // Drops the breakpoint list, the span hint and "mshIf"; the box stays.
    static constexpr const char* kMeshInfoAttr = "mshIf";
    void ClearBreakpoints() noexcept;
    // Breakpoint i, building the list first when there is none.
    double Breakpoint(int i);
    // Builds the caches that readers would otherwise build lazily (the breakpoint
    // list): call before the curve is shared between threads.
    void BuildSharedCaches();

    // ---- control points (3D points of three doubles) ----
    void StartPt(double* out) const noexcept { GetCtlpt(0, out); }
    void EndPt(double* out) const noexcept { GetCtlpt(knots.n, out); }
    void GetCtlpt(int i, double* out) const noexcept;
    void SetStartPt(const double* p) noexcept { SetCtlpt(0, p); }
    void SetEndPt(const double* p) noexcept { SetCtlpt(knots.n, p); }
    void SetCtlpt(int i, const double* p) noexcept;
    // A parameter within the computational accuracy of an end becomes that end.
    void SnapParamToEnds(double& t) const noexcept;

    // ---- shape predicates and changes ----
    bool ClosedP() const noexcept;
    // For a parameter-space curve: 1 when the first coordinate is constant (value
    // receives it), 0 when the second is, -1 when neither.
    KxsrfDIRECTION IsolineP(double& value, double tol) const noexcept;
    KxsrfDIRECTION IsolineP(double& value, double tolU, double tolV) const noexcept;
    // Makes a 2D curve a 3D one in place (z = 0).
    void To3D();
    // Every point P becomes (1 - m) C + m P + l A (scaling by m about C, then a
    // shift by l along A); exact for rational curves (weights unchanged). A 2D
    // curve becomes 3D first.
    // Removes redundant knot copies within min(relative accuracy x size, 1e-6)
    // (size: the largest absolute control coordinate), clamping first; the count
    // removed, or -1 when all knots coincide.
    int RemoveKnots(Kxtolerances& tol);
    // Drops equal weights and zero z where asked, snaps the knots and, with
    // removeKnots, removes redundant knots.
    void Simplify(bool dropWeights, bool dropZ, bool removeKnots, Kxtolerances& tol);
    // A new curve continued beyond its range by the Taylor expansion of order
    // min(degree, order) of its end piece: which 0 the start by startAmount, 1 the
    // end by endAmount, 2 both. Unchanged on the old range; the form code stays
    // only for the exact continuation (order at least the degree).
    KxrPTR<KxgeomBSPLcrv> Extend(int order, double startAmount, double endAmount, int which) const;
    // Splits at x into two new curves clamped at x; left is null when x lies
    // within the knot tolerance of the first knot, right when of the last.
    void SplitAt(double x, KxrPTR<KxgeomBSPLcrv>& left, KxrPTR<KxgeomBSPLcrv>& right) const;
    // Parameters of the breakpoints of full multiplicity where the control
    // polygon turns by more than angle (with the control-point indexes and
    // angles when asked for); empty when there is none.
    std::vector<double> TurningKnots(double angle, std::vector<int>* indexes = nullptr,
                                     std::vector<double>* angles = nullptr) const;
    // Corner parameters: turning knots (thresholds: degree 1, other degrees;
    // null or values <= 0 for 5 and 1 degrees) far enough from each other along
    // the polygon (or, with a scale (su, sv) for parameter-space curves, in the
    // plane) and from the ends.
    std::vector<double> CornerParams(const double* thresholds, const double* scale) const;
    // For a degree-1 curve, appends smooth pieces fitted to the stretches between
    // its corners (modelSpace: 3D tolerances tol2[0] and segment bound size / 20;
    // otherwise parameter-space tolerances, parameter range / 20, and stretches
    // densified every `step`), each on the parameters of its end vertices.
    // Returns the number of stretches whose fit failed; each is appended as its
    // own polyline instead, so the pieces always join up.
    int PolylineToSmoothCrvs(bool modelSpace, std::vector<KxrPTR<KxgeomBSPLcrv>>& out, const double* tol2,
                             double step, Kxtolerances& tol) const;
    // For a quadratic parameter-space curve (Bezier-type spans): keeps coordinate
    // k on the inner side of the line k = x (upper: <= x, else >= x; tols and
    // ranges per coordinate). On-curve control points are clamped onto the line,
    // crossing spans are split at their knots and flattened to touch it. A new
    // curve when knots had to be inserted, else null (this curve may have been
    // changed in place). flags receives a byte per control point of the result
    // (1 on curve, 2 middle, 8 on the line, 16 inside, 32 crossing span);
    // inserts the knots inserted.
    KxrPTR<KxgeomBSPLcrv> KeepPscInside(double x, bool upper, int k, const double* tols, const double* ranges,
                                        std::vector<uint8_t>& flags, std::vector<double>& inserts);
    // Appends the pieces between corners (or a copy when there is none).
    void SplitAtCorners(std::vector<KxrPTR<KxgeomBSPLcrv>>& out, const double* thresholds,
                        const double* scale) const;
    void ScaleAboutAndShift(double m, const double* C, double l, const double* A);
    // For a pcurve (2D, or 3D with z unused): appends the smooth pieces of degree
    // at most 2 that replace it within relative accuracy x r x the surface's
    // parameter ranges (dedup: a polyline's points closer than that merged).
    // False when a fit fails (pieces already appended stay).
    bool ApproxPscCrv(const KxgeomBSPLsrf& srf, double r, Kxtolerances& tol,
                      std::vector<KxrPTR<KxgeomBSPLcrv>>& out, bool dedup) const;
    // For a pcurve on a planar rectangle (an offset one too): its exact 3D
    // image, with the same knots and weights.
    KxrPTR<KxgeomBSPLcrv> PscToPlanar3D(const KxgeomBSPLsrf& srf) const;
    // Transforms the control points; allow3D lets a 2D curve become 3D when the
    // matrix does not keep the xy plane.
    void Transform(const KxviewMATRIX& m, bool allow3D);

    // ---- direction changes (in place) ----
    // Knot vector mirrored and control points reversed; the box stays.
    void Reverse();
    // Exchanges the first two values of every control point.
    void SwapXY();
    // x := sx x + w ox, y := sy y + w oy on every control point (w the weight, 1 when polynomial).
    void AffineMap2D(double sx, double sy, double ox, double oy);
    // Wraps coordinate k of the control points into [a, b]; true when something
    // changed. Drops no cache.
    bool WrapCoord(int k, double a, double b);

    // ---- new equal curves (this curve is only read) ----
    // Each refuses a curve that fails ValidP (std::invalid_argument).
    // With `count` values inserted: finite, sorted, inside the parameter range
    // (others are refused); values that would raise a multiplicity above the
    // degree are dropped.
    KxrPTR<KxgeomBSPLcrv> InsertKnots(int count, const double* values) const;
    // Over the target vector (it must contain this curve's knots in order, within
    // the knot tolerance), or a copy when nothing is missing.
    KxrPTR<KxgeomBSPLcrv> RefineToKnots(int count, const double* target) const;
    // On [knots[i0], knots[i1]], clamped at both ends; degree <= i0 < i1 <= n + 1
    // with knots[i0] < knots[i1] (other indices are refused).
    KxrPTR<KxgeomBSPLcrv> ClampedBetween(int i0, int i1) const;
    // n = degree x (breakpoints - 1): interior breakpoints repeated degree times,
    // a C0 chain of Bezier pieces. Ends that are not clamped are clamped first.
    KxrPTR<KxgeomBSPLcrv> ToBezierChain() const;
    // Of degree t (form and flags kept); a copy when the degree is already t or
    // more. Ends that are not clamped are clamped first. Throws
    // std::invalid_argument when t exceeds the basis limit.
    KxrPTR<KxgeomBSPLcrv> ElevateDegree(int t) const;

    // (1 - x) b[i] + x b[i + 1] over the distinct knot values b (breakpoints).
    double BreakpointLerp(double x, int i);
    // For a degree-1 curve: p along segment i of the given length becomes the
    // parameter in knots[i + 1] .. knots[i + 2]; false when p lies beyond the
    // segment by more than tol.
    bool SegParamToKnots(int i, double length, double tol, double& p) const;

    // ---- sub-curves ----
    // On [a, b] clamped at both ends, ends snapped to nearby knots; a point
    // curve for a degenerate range; null for a range outside the curve by more
    // than 1% of the larger of the curve's range and |b - a|.
    KxrPTR<KxgeomBSPLcrv> SubCrv(double a, double b) const;
    // |a - b| below 200 knot tolerances, a curve range below 100, or a point curve.
    bool DegenerateRangeP(double a, double b) const noexcept;
    // This curve when both ends are clamped, else the sub-curve over its range.
    KxrPTR<KxgeomBSPLcrv> Clamped();
    // The sub-curve around a short interval (widened by 20%; [a, b] updated),
    // this curve for a long or empty one, null for a point curve.
    KxrPTR<KxgeomBSPLcrv> SubCrvAround(double& a, double& b);
    // For a closed curve the part from a to b, across the seam when a > b.
    KxrPTR<KxgeomBSPLcrv> SubCrvAcrossSeam(double a, double b) const;
    // Keeps the curve on the inner side of the line where coordinate coord (0 x or u,
    // 1 y or v) equals value: maxSide, the side of smaller values. Ends that run past
    // the line by more than tolerance[coord] are cut off where the curve reaches it;
    // a curve that still passes it in between, or lies beyond it as a whole, gets its
    // control points beyond the line moved onto it. Null when nothing passes the line.
    KxrPTR<KxgeomBSPLcrv> ClipAtParam(double value, bool maxSide, int coord, const double* tolerance) const;
    // The part between two points on the curve, in the curve's direction, its
    // end control points moved onto the points (null points: a copy).
    KxrPTR<KxgeomBSPLcrv> TrimToPts(const double* P0, const double* P1, Kxtolerances& tol,
                                    bool keepLoop) const;
    KxrPTR<KxgeomBSPLcrv> TrimClosedToPts(const double* P0, const double* P1, const double* seam, double d2,
                                          bool keepLoop, Kxtolerances& tol) const;

    // ---- control-point box ----
    // Dimension 3 - planar2D; the control points' box, or with tight set, for a
    // plane quadratic curve, the box of the curve itself.
    void ComputeBox(KxgeomBOX& out, bool tight) const;
    // The cached box (built on first use); a tight request replaces a cached box
    // that is not tight. Building is serialised by a lock; once built, the box is
    // read without the lock. A copy is returned, so threads may ask at the same time.
    KxgeomBOX GetCtlptBox(bool tight) const;
    // A box is cached (GetCtlptBox built one and no change dropped it since).
    bool BoxCachedP() const noexcept { return box != nullptr; }
    // The cached box was computed in the tight form.
    bool BoxTightP() const noexcept { return boxTight; }
    // Largest side / largest absolute coordinate of the cached (not tight) box.
    double CtlptBoxSize() const;
    double CtlptBoxMaxAbs() const;
    // 3D box of the control points transformed by the matrix (plane curves at z = 0).
    void XformCtlptBox(KxgeomBOX& out, const KxviewMATRIX& m) const;

    // ---- evaluation (const: writes nothing but out) ----
    // Homogeneous point and derivatives 0..count, `stride` doubles each. skipPoint:
    // vector 0 is not written. Returns 0; 4 (out zeroed) for a curve without usable
    // sizes.
    int EvalHomog(double x, int count, double* out, bool left, bool skipPoint) const;
    // 3D point and derivatives 0..count (z = 0 for a 2D curve): out holds
    // 3 (count + 1) doubles. skipPoint is honoured for nonrational curves only.
    // Returns 0; 4 (out zeroed) for a curve without usable sizes or a rational
    // curve whose weight vanishes at x.
    int EvalDerivs(double x, int count, double* out, bool left, bool skipPoint) const;
    // The point at the middle of the parameter range (homogeneous layout).
    void MidPt(double* out) const;

    // Point and curvature vector C''/|C'|^2 - (C'.C''/|C'|^4) C' at t; 0, or 4 when
    // C' vanishes there (k not written).
    int CurvatureVec(double t, double* point, double* k) const;
    // True with the centre and radius when the curve is a circle within the
    // current relative accuracy: m samples in the span of x (DBL_MAX: over the
    // whole curve) all have one centre of curvature. Polynomial curves and
    // degrees below 2 give false.
    bool FitCircle(double x, double* centre, double& radius, Kxtolerances& tol, int m) const;
    // True with the mean radius of curvature of a rational quadratic curve whose
    // pieces are circle-like (middle weight at most 1.05 of the ends' mean).
    bool MeanArcRadius(Kxtolerances& tol, double& radius) const;

    // Centre, unit major direction and semi-axes a >= b of the ellipse that the
    // separate rational quadratic Bezier span holding t represents; false for
    // other curves and spans, parabolas, hyperbolas and degenerate spans.
    bool EllipseOfSpan(double t, double* centre, double* major, double& a, double& b) const;

    // ---- curve analysis (defined in the analysis library) ----
    // Control polygon classification: code 4 collinear (v its direction), 16
    // planar (v the normal), 1 neither; false when every control point coincides.
    bool PlanarityType(double* v, int& code, double tol) const;
    // The same around t: 2 straight there, 8 planar near t only, 4 or 16 as a
    // whole, 1 neither (v the tangent for 1 and 2).
    bool PlanarityAt(double t, double* v, int& code, double tol) const;
    // The point, line, circle or ellipse this curve is; null for any other curve.
    // degreeLimit: circles and ellipses only for degrees 2 and 3.
    KxrPTR<KxanalyCRV> GetAnalyCrv(Kxtolerances& tol, bool degreeLimit) const;
    // Types srf, the linear sweep of this curve along the unit direction d (the
    // sweep being parameter direction a of srf), from this curve's analytic form.
    void SetExtrudedSrfType(const KxanalyCRV* form, const double* d, int a, KxgeomBSPLsrf& srf) const;
    // Types srf, the revolution of this curve about the frame's z axis through
    // its origin (the circular direction being a), from this curve's form.
    void SetRevolvedSrfType(const KxanalyCRV* form, const KxframeREC& axis, int a, KxgeomBSPLsrf& srf,
                            Kxtolerances& tol) const;
    // Arc length from a to b (0 when a >= b or for a curve below the computational accuracy).
    double LengthBetween(double a, double b, Kxtolerances& tol) const;
    // Parameters at fractions f[0..m-1] of the total length; 0, or 4 for a curve
    // too small to measure (parameters then proportional). lengths (or null)
    // receives the target lengths.
    int ParamsAtFractions(const double* f, int m, double* t, Kxtolerances& tol, double* lengths) const;
    // Parameters at ascending lengths q[0..m-1] given the cumulative lengths L at
    // the breakpoints; 0.
    int ParamsAtLengths(const double* q, int m, const double* L, double* t, Kxtolerances& tol) const;

    // ---- power basis ----
    // The power coefficients of every Bezier piece, piece after piece (stride components each,
    // highest power first); the curve is clamped for it.
    void ToPowerSegs(std::vector<double>& out) const;

    // ---- chord deviation ----
    // The largest distance of the piece [a, b] from the chord C(a)-C(b): k samples, each
    // refined until the gain falls below stop. 0 (param and dist written; dist -1 with k <= 0),
    // or 4 without outputs when the chord is shorter than 1e-7.
    int MaxChordDeviation(double a, double b, int k, double stop, double& param, double& dist) const;
    // Appends the ends (points, three doubles each, and parameters) of the pieces of [a, b]
    // whose chords stay within tolerance, the start excluded. A piece whose chord is degenerate
    // is split at its middle unless its middle point lies within the tolerance of its start;
    // subdivision stops at a depth of 40 halvings and once the arrays hold 200000 points.
    void ChordPolylineRec(double a, double b, std::vector<double>& points, std::vector<double>& params,
                          double tolerance, Kxtolerances& tol) const;
    // The whole curve as such a polyline: the samples at turning angle 1 (at least 2), each
    // interval subdivided by ChordPolylineRec. points receives three doubles a point, params (or
    // null) the parameters; the point count is returned (0 for a curve without samples).
    int TolerancePolyline(double tolerance, std::vector<double>& points, std::vector<double>* params,
                          Kxtolerances& tol) const;

    // ---- control polygon ----
    // Length of the control polygon (weights divided out).
    double CtlPolyLength() const;
    // Length of the polygon from control point a to b.
    double CtlPolyLengthRange(int a, int b) const;
    // The control polygon is not longer than x (the sum stops once past x).
    bool CurveDegenertedP(double x) const;

    // ---- layouts ----
    // This curve's control points converted into the other curve's layout.
    void CopyCtlptsInto(KxgeomBSPLcrv& other) const noexcept;
    // Some weight differs from the first by more than the weight tolerance.
    bool WeightsVaryP() const noexcept;
    // Some control point has |z| above the z tolerance.
    bool NonZeroZP() const noexcept;
    // Spreads coincident control points and drops collapsed end spans; false (and
    // nothing changed) when all control points coincide within tol.
    bool SeparateCoincidentCtlpts(double tol);

  protected:
    // The curve clamped at both ends over its parameter range (exactly equal end
    // knots); null when it is clamped already. Refuses a curve that fails ValidP.
    static KxrPTR<KxgeomBSPLcrv> ClampedIfNeededOf(const KxgeomBSPLcrv& crv);
    // Makes the block the curve's storage and points the knots and control
    // points at its start (the sizes must already be set).
    void AdoptBlock(std::vector<double> block) noexcept;
    // The record itself, for derived forms that show one piece of their block at
    // a time (Bezier forms): they set its sizes and array and drop the caches.
    KxbsplKNOTS& KnotRecord() noexcept { return knots; }

  private:
    // Sets the flags and the stride that goes with them (the control points
    // must already be in that layout).
    void SetLayout(bool nonrat, bool plane) noexcept
    {
        nonrational = nonrat;
        planar2D = plane;
        stride = 4 - int(nonrat) - int(plane);
    }

    KxbsplKNOTS knots;              // n, degree, knot values (the block), breakpoints
    std::unique_ptr<KxgeomBOX> box; // control-point box, built on demand, or null
    bool boxTight = false;          // the box was computed in the tight form
    // Lock-free read side of the cached box (GetCtlptBox): the cached box and, once
    // built, the tight one, published with release order after they were built
    // under the box lock; ClearCaches withdraws them. A plain box replaced by a
    // tight one waits in boxRetired until ClearCaches (readers may still copy it).
    mutable std::atomic<const KxgeomBOX*> boxPublished{nullptr};
    mutable std::atomic<const KxgeomBOX*> tightBoxPublished{nullptr};
    std::unique_ptr<KxgeomBOX> boxRetired;

    bool nonrational = true;    // control points carry no weight
    bool planar2D = false;      // control points have no z
    double* ctlpts = nullptr;   // (n + 1) points of `stride` doubles, a view into the block
    int32_t stride = 3;         // always 4 - nonrational - planar2D
    std::vector<double> block_; // knots followed by control points
};

// Writable knot values of one curve while it lives; when it ends the curve drops
// the caches that depend on its knots (ClearKnotCaches). The values are not
// checked: the caller checks the curve (ValidP) where they come from outside.
// The sizes and the array stay the curve's: a change of the record's n, degree
// or array pointer is undone when the scope ends.
class KxgeomBSPLcrv::KnotEDIT
{
  public:
    explicit KnotEDIT(KxgeomBSPLcrv& crv) noexcept
        : crv_(crv), n_(crv.knots.n), degree_(crv.knots.degree), values_(crv.knots.knots)
    {
    }
    ~KnotEDIT();
    KnotEDIT(const KnotEDIT&) = delete;
    KnotEDIT& operator=(const KnotEDIT&) = delete;

    // The n + degree + 2 values.
    std::span<double> Values() const noexcept
    {
        return {values_, values_ ? static_cast<size_t>(n_ + degree_ + 2) : size_t(0)};
    }
    double& operator[](int i) const noexcept { return values_[i]; }
    // The record, for its operations that rewrite the values in place (Reparam,
    // SnapKnots, SetBezierKnots, CopyKnotValues, ...) and for helpers that fill
    // a record.
    KxbsplKNOTS& Record() const noexcept { return crv_.knots; }

  private:
    KxgeomBSPLcrv& crv_;
    int32_t n_;
    int32_t degree_;
    double* values_;
};

// When the end points lie less than 1e-5 apart, both become their mid-point.
void KxCloseCrvEnds(KxgeomBSPLcrv& crv) noexcept;

// Point (out[0..2]) and unit tangent (out[3..5]) at t, surviving vanishing
// derivatives; 0, or 4 when no tangent direction is found.
int KxCrvTangentDir(const KxgeomBSPLcrv& crv, double t, double* out, bool left);

// 3D point and derivatives 0..count (3 (count + 1) doubles; z = 0 for a 2D
// curve) from homogeneous ones laid out as EvalHomog gives them (stride doubles
// each); rational values by the quotient rule. skipPoint (polynomial only):
// vector 0 is neither read nor written. False (out zeroed) when the weight is
// zero or not finite.
bool KxHomogToCartesian(const double* A, int count, int stride, bool nonrational, bool skipPoint,
                        double* out) noexcept;

// out = sum over i < count of weights[i] x point i; point i starts at points + i * step.
// Inline: it is the inner loop of every curve and surface evaluation.
inline void KxWeightedSum(double* out, const double* weights, const double* points, int count, int dimension,
                          int step) noexcept
{
    if (dimension == 3 || dimension == 4) {
        double x = 0.0, y = 0.0, z = 0.0, w = 0.0;
        for (int i = 0; i < count; ++i) {
            const double k = weights[i];
            const double* p = points + static_cast<ptrdiff_t>(i) * step;
            x += k * p[0];
            y += k * p[1];
            z += k * p[2];
            if (dimension == 4)
                w += k * p[3];
        }
        out[0] = x;
        out[1] = y;
        out[2] = z;
        if (dimension == 4)
            out[3] = w;
        return;
    }
    for (int c = 0; c < dimension; ++c)
        out[c] = 0.0;
    for (int i = 0; i < count; ++i) {
        const double w = weights[i];
        const double* p = points + static_cast<ptrdiff_t>(i) * step;
        for (int c = 0; c < dimension; ++c)
            out[c] += w * p[c];
    }
}

// Extrapolates the p new control points of one end of `rows` rows of
// `components` values: the old end point of a row lies at firstNew - step, the
// older points inwards from it at further multiples of -step, the new ones go
// outwards at firstNew, firstNew + step, ...; rows are rowStep apart; factors
// from KxbsplKNOTS::EndSpanFactors. The new points continue the end piece by its
// Taylor expansion of the given order (at most p).
void KxExtrapolateEndRows(int p, int components, int order, double* firstNew, ptrdiff_t step,
                          const double* factors, ptrdiff_t rowStep, int rows);

// A homogeneous coordinate (weight given) onto the line x when it lies within
// tol of it or beyond it: 8; 16 when it lies farther inside.
int KxPscPtClampToLine(double& coord, double weight, bool upper, double x, double tol);
// The extreme of the rational quadratic coordinate (ends s, e, middle m with
// normalised middle weight w) toward the line, minus x; t receives its parameter.
double KxRatQuadExtremeOffset(double s, double m, double e, double w, double x, bool upper, double& t);
// The middle offset d from the line that makes a quadratic span with end
// offsets a and b touch it (d^2 = a b, |d| within range); false when none fits.
bool KxQuadMidForTouch(double a, double b, double range, double& d);
