// KxgeomBSPLsrf: the system's surface: a polynomial or rational tensor-product
// B-spline in 3D, with a kind code and, once recognised, an analytic description.
// KxbsplOFFSET is a surface offset from its net by a distance.
//
// Storage: ONE block of doubles (a vector the surface owns): nu + du + 2 u
// knots, then nv + dv + 2 v knots, then (nu + 1)(nv + 1) x stride net values;
// the knot records and `net` are views into it. Point
// (i, j) starts at net[stride (i + (nu + 1) j)], u varying fastest; stride is 3
// (x, y, z) or 4 (x w, y w, z w, w). Parameter ranges: [uknots[du], uknots[nu + 1]]
// and [vknots[dv], vknots[nv + 1]].
//
// Knots: Knots(dir) reads a record (u = 0, v = 1). They are written only
// through the surface: SetKnots (checked values), a KnotEDIT scope (values
// rewritten in place, the caches dropped when it ends), Reparam, SnapKnots,
// CopyKnots, or a constructor given a whole block.
//
// Sides: 0 v = start, 1 u = end, 2 v = end, 3 u = start. Corners: 0 (u start,
// v start), 1 (u end, v start), 2 (u end, v end), 3 (u start, v end).
//
// Caches: box, mesh information, boundary status (dropped by ClearCaches when
// the net changes), breakpoint lists (dropped by ClearBreakpoints when knots
// change). Evaluation is const and writes nothing; build the caches
// (BuildSharedCaches) before a surface is shared between threads.
//
// Surface results are 3D vectors S, Su, Sv (order 1), then Suu, Suv, Svv (order 2).
// Left flags: a pointer to two bytes (left in u, left in v) or null.
#pragma once

#include "geometry/KxbsplKNOTS.h"
#include "foundation/KxrCOUNT.h"
#include "foundation/Kxattri.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

class KxanalySRF;
class KxrevolveSRF;
enum class KxoffsetFIT : int;

// How an offset approximation's error is measured at each check point: the distance to the
// nearest point of the approximation (its shape), or to its point at the same (u, v) (its
// parameters too: curves given in the base's parameters then lie on it where they lie on the
// base).
enum class KxoffsetMEASURE : int {
    Closest,
    Parametric,
};
class KxgeomBOX;
class KxgeomBSPLcrv;
class KxmeshINFO;
class KxsrfBDRYstat;
class Kxtolerances;
class KxviewMATRIX;

class KxgeomBSPLsrf : public KxrCOUNT
{
  public:
    // Kind codes.
    static constexpr int32_t KIND_GENERAL = 0;
    static constexpr int32_t KIND_PLANAR = 1; // planar rectangle (bilinear patch)
    static constexpr int32_t KIND_CYLINDER = 2;
    static constexpr int32_t KIND_CONE = 3;
    static constexpr int32_t KIND_SPHERE = 4;
    static constexpr int32_t KIND_TORUS = 5;
    static constexpr int32_t KIND_REVOLUTION = 6;
    static constexpr int32_t KIND_LINEAR_REVOLUTION = 7; // small revolution made linear
    static constexpr int32_t KIND_ELLIPTIC_CONE = 10;
    static constexpr int32_t KIND_OFFSET = 11; // reported by KxbsplOFFSET only

    class KnotEDIT;

    int32_t kind = KIND_GENERAL; // stored kind
    bool closedU = false;        // closure flags, set by the creator
    bool closedV = false;
    KxrPTR<KxmeshINFO> meshInfo; // tessellation parameters and samples, or null
    // Status of the four sides, or null; a cache that GetSrfBdryStat builds on first use.
    mutable KxrPTR<KxsrfBDRYstat> bdryStat;
    bool analyDone = false;   // analytic recognition has run
    KxrPTR<KxanalySRF> analy; // recognised analytic description, or null
    KxattriLIST attributes;   // named attributes (not copied)

    // Number of doubles of the block; 0 when the sizes are not acceptable.
    static size_t BlockSize(int nu, int nv, int du, int dv, int stride) noexcept;

    // A given block (BlockSize(...) values) becomes the surface's; an empty one is
    // allocated (contents zero). Unacceptable sizes or a block of another size
    // throw std::invalid_argument.
    KxgeomBSPLsrf(int nu, int nv, int du, int dv, bool nonrational, std::vector<double> block, bool closedU,
                  bool closedV, int32_t kind);
    // Sizes and degrees as (u, v) pairs; closure flags as two bytes or null (both 0).
    KxgeomBSPLsrf(const int (&n)[2], const int (&d)[2], bool nonrational, std::vector<double> block,
                  const unsigned char* closed, int32_t kind);
    // Two empty knot records, no storage: filled by readers.
    KxgeomBSPLsrf() noexcept;
    // Copies sizes, flags, knots and net; stored kind (11 becomes 0); mesh info and
    // boundary status copied, analytic form cloned, recognition flag copied. Not
    // copied: box, breakpoint lists.
    KxgeomBSPLsrf(const KxgeomBSPLsrf& other);
    KxgeomBSPLsrf& operator=(const KxgeomBSPLsrf&) = delete;
    ~KxgeomBSPLsrf() override;

    // A copy of the same class: KxbsplOFFSET (same distance) when GetKind() is 11.
    KxrPTR<KxgeomBSPLsrf> Clone() const;
    // The distance of an offset surface (GetKind() 11), 0 for any other.
    double OffsetDistance() const noexcept;

    // Planar rectangle O, O + aU, O + bV, O + aU + bV (kind 1, ranges [0, a] x [0, b])
    // with a plane form attached; null when a or b is below the knot tolerance.
    static KxrPTR<KxgeomBSPLsrf> MakeRectangle(const double* O, double a, const double* U, double b,
                                               const double* V);

    // The knot record of direction dir (0 u, 1 v) for reading: sizes, values, breakpoints.
    const KxbsplKNOTS& Knots(int dir) const noexcept { return dir == 0 ? uknots : vknots; }
    // The knot values of direction dir become the n + degree + 2 values given when
    // they pass the check of a knot vector (KxbsplKNOTS::Defect: finite,
    // non-decreasing, a non-empty range, no run longer than degree + 1); otherwise
    // std::invalid_argument naming what is wrong, and nothing changes. Drops the
    // caches that depend on the knots (ClearBreakpoints).
    void SetKnots(int dir, std::span<const double> values);
    // The range of direction dir becomes [a, b] (KxbsplKNOTS::Reparam); drops the knot caches.
    void Reparam(int dir, double a, double b);
    // Breakpoint count of direction dir, building the list first when there is none.
    int BreakpointCount(int dir);
    // The stored span hint of the file form (KxbsplKNOTS::spanCache) of direction dir.
    void SetStoredSpanHint(int dir, int32_t hint) noexcept { (dir == 0 ? uknots : vknots).spanCache = hint; }
    double RangeStart(int dir) const noexcept { return Knots(dir).RangeStart(); }
    double RangeEnd(int dir) const noexcept { return Knots(dir).RangeEnd(); }
    // Step in doubles between neighbouring control points along u (0) or v (1).
    ptrdiff_t CtlptStep(int dir) const noexcept
    {
        return dir == 0 ? stride : ptrdiff_t(uknots.n + 1) * stride;
    }
    double* Ctlpt(int i, int j) noexcept { return net + i * CtlptStep(0) + j * CtlptStep(1); }
    const double* Ctlpt(int i, int j) const noexcept { return net + i * CtlptStep(0) + j * CtlptStep(1); }

    // ---- layout: set by the constructors and changed only by the operation
    // that converts the net with it (SetRationalForm), so the stride always
    // agrees with the flag ----
    bool NonrationalP() const noexcept { return nonrational; }
    int32_t Stride() const noexcept { return stride; }
    // The (nu + 1)(nv + 1) control points, Stride() doubles each, u varying fastest.
    double* Net() noexcept { return net; }
    const double* Net() const noexcept { return net; }

    // The one validity check of a surface: both knot records sound
    // (KxbsplKNOTS::Defect), stride matching the flag, the net inside the block,
    // control values sound (KxCtlptsDefect). `why` receives the first failure.
    bool ValidP(std::string* why = nullptr) const;
    // ValidP or std::invalid_argument naming what is wrong.
    void RequireValid() const;
    void CopyData(const KxgeomBSPLsrf& other) noexcept;

    // ---- caches ----
    void ClearCaches() noexcept; // box, mesh info, boundary status
    // What depends on the knots: mesh info, both breakpoint lists and span hints
    // (the box and the side status follow the net alone).
    void ClearBreakpoints() noexcept;
    void BuildSharedCaches(); // both breakpoint lists and the side status
    // Stores the recognition flag and holds the new form (or none).
    void SetAnalySrf(KxrPTR<KxanalySRF> form, bool recognised) noexcept;

    // ---- access ----
    void GetCtlpt(int i, int j, double* out) const noexcept;
    void CornerParams(int corner, double& u, double& v) const noexcept;
    double MaxParamRange() const noexcept;
    double MinParamRange() const noexcept;
    double MeanParamRange() const noexcept;
    // Exchanges the u and v knot records (and their places in the block).
    void SwapKnotRecords();
    // Clamps the start's u and the end's v of a parameter-space curve into the ranges.
    void ClampPscEnds(KxgeomBSPLcrv& pcurve) const noexcept;

    // ---- direction changes (in place; an offset surface's distance is negated) ----
    // Each returns the offset distance afterwards (0 for other surfaces).
    double ReverseU();
    double ReverseV();
    // Transposes the net, exchanges the knot records, closure flags and the form's
    // circular direction; the distance is negated unless keepOffsetSign.
    void SwapUV(bool keepOffsetSign);
    // Copies the other surface's knots (equal sizes and degrees); false, nothing copied, otherwise.
    bool CopyKnots(const KxgeomBSPLsrf& other);

    // ---- sides of the parameter rectangle ----
    double SideParam(int side) const noexcept;
    // Iso-curve of a side (param receives its fixed parameter); null for other numbers.
    KxrPTR<KxgeomBSPLcrv> GetSideCrv(int side, double& param) const;
    // The same, reversed for sides 2 and 3 (counter-clockwise travel).
    KxrPTR<KxgeomBSPLcrv> GetLoopSideCrv(int side, double& param) const;
    // Polynomial, degree <= 1 both ways, at most two breakpoints each way, and
    // |P00 - P10 - P01 + P11| < tol.
    bool ParallelogramP(double tol) const;

    // ---- new equal surfaces (same class; this surface is only read) ----
    // Each refuses a surface that fails ValidP (std::invalid_argument).
    // With values inserted in direction dir (0 u, 1 v): finite, sorted, inside the
    // parameter range (others are refused); a recognised analytic form is cloned.
    KxrPTR<KxgeomBSPLsrf> InsertKnots(int dir, int count, const double* values) const;
    // As the curve form, in one direction; a clone when nothing is missing.
    KxrPTR<KxgeomBSPLsrf> RefineToKnots(int dir, int count, const double* target) const;
    // Of degree t in direction dir; a clone when the degree is already t or more.
    // Throws std::invalid_argument when t exceeds the basis limit or the knots
    // of that direction are not clamped.
    KxrPTR<KxgeomBSPLsrf> ElevateDegree(int dir, int t) const;

    // ---- sub-surfaces ----
    // Cut to [a, b] in direction d (same class; a recognised form is cloned);
    // null for a range outside or narrower than 200 knot tolerances.
    KxrPTR<KxgeomBSPLsrf> SubSrf(double a, double b, int d) const;
    // This surface when clamped in both directions, else its clamped sub-surface.
    KxrPTR<KxgeomBSPLsrf> Clamped();
    // The iso-curve at x along d cut to [a, b] (reversed when a > b), or null.
    KxrPTR<KxgeomBSPLcrv> IsoCrvPart(double x, int d, double a, double b) const;

    // Removes redundant knot copies (as the curve form): dir 1 in v, 2 in v then
    // u, other values in u; a direction whose end knots are not clamped is
    // clamped first. The total removed, or -1 when a removal refused the start knots.
    int RemoveKnots(int dir, Kxtolerances& tol);
    // Drops equal weights when asked, snaps the knots and, with removeKnots,
    // removes redundant knots in v and then u.
    void SetRationalForm(bool dropWeights, bool removeKnots, Kxtolerances& tol);

    // A new surface continued beyond its ranges as the curve form: directions -1
    // a copy, 0 u only, 1 v only, other values both; orders, amounts and which
    // ends per direction (index 0 u, 1 v); orders come back limited to the
    // degrees. Kind code and analytic form stay only when every extended
    // direction is continued exactly; an offset surface stays an offset surface.
    KxrPTR<KxgeomBSPLsrf> Extend(int directions, int* orders, const double* startAmounts,
                                 const double* endAmounts, const int* which) const;

    // The offset by d: the explicit approximation on the offset control net when
    // every patch lies within relative accuracy x size by the measure, otherwise
    // the exact offset surface; for an offset surface the distances add (a plain
    // copy of the net when they cancel).
    KxrPTR<KxgeomBSPLsrf> OffsetSrf(double d, Kxtolerances& tol,
                                    KxoffsetMEASURE measure = KxoffsetMEASURE::Closest) const;

    // ---- control-point box and scales ----
    // The control points' box (dehomogenised), grown by |distance| for an offset surface.
    void ComputeCtlptBox(KxgeomBOX& out) const;
    void XformCtlptBox(KxgeomBOX& out, const KxviewMATRIX& m) const;
    // The cached box, built on first use under a lock and read without it
    // afterwards; a copy is returned.
    KxgeomBOX GetCtlptBox() const;
    // A box is cached (GetCtlptBox built one and no change dropped it since).
    bool BoxCachedP() const noexcept { return box != nullptr; }
    double CtlptBoxSize() const;
    double CtlptBoxMaxAbs() const;
    // The power coefficients of every Bezier patch (v pieces outer, u inner), each patch first
    // transformed by m when given.
    void ToPowerPatches(std::vector<double>& out, const KxviewMATRIX* m) const;
    // The largest distance between the image of the straight (u, v) segment from start to end
    // and the chord of its end points; 0 (found, or negligible) or 4 (no converged maximum:
    // dist is the last estimate). uv and point (or null) receive where it was found.
    int ChordDeviation(const double* start, const double* end, double& dist, Kxtolerances& tol,
                       double* uv = nullptr, double* point = nullptr) const;
    // Largest control-polygon length among the first, the last and (when the last
    // index of the other direction exceeds 1) the middle row running in dir (0 u, 1 v).
    double MaxCtlRowLength(int dir) const;
    // Row-length scale factors, both within [1, 100], their ratio at most 100.
    void UVScaleFactors(double& su, double& sv) const;
    // Parameter tolerance per direction: range x relative accuracy, the direction
    // with the shorter control rows made proportionally larger.
    void UVParamTolerances(double* out, Kxtolerances& tol) const;

    // ---- evaluation ----
    // Homogeneous S and partial derivatives up to order 0, 1 or 2 (stride doubles each).
    int EvalHomogDerivs(double u, double v, int order, double* out, const unsigned char* left,
                        bool skipPoint) const;
    // Left flags from a code: 0, 1 none; 2 u; 3 u and v; 4 and above v.
    int EvalDerivsLeftCode(const double* uv, int order, int code, double* out, bool skipPoint) const;
    // The surface at the point (u, v) of a parameter-space curve at t.
    int EvalAtPcurve(const KxgeomBSPLcrv& pcurve, double t, int order, double* out, const unsigned char* left,
                     bool skipPoint) const;
    // Control points of the iso-curve along dir, at the parameter of the other
    // direction whose span and basis values are given ((n_dir + 1) x stride values).
    void IsoCtlpts(int span, const double* basis, int dir, double* out) const noexcept;

    // ---- normals (3D points of three doubles) ----
    // The normal along the grid of two families of lines (as KxsrfGRIDeval::EvalGrid),
    // RobustNormal at every point.
    void GridNormals(const int lines[2], const int pointsPerLine[2], const double* const lineParams[2],
                     const double* const pointParams[2], double* points, double* normals) const;
    // Directions of zero normal curvature: count 0, 1 or 2.
    int AsymptoticDirs(double u, double v, int& count, double* dir1, double* dir2, double tol) const;
    // Unit normal at the surface point closest to `point` (KxProjectPtToSrf); 0, or
    // the projection's failure status.
    int NormalAtClosestPt(const double* point, double* normal, const Kxtolerances& tol) const;
    // Tangent continuity of the net across the seam in direction dir.
    bool SeamTangentP(int dir, double sqrSineTol) const noexcept;

    // ---- closure, seams and sides ----
    // The first and last rows (code 0: along u, v start and end) or columns
    // (code 1) coincide within dist, and the net is not degenerate across them.
    bool ClosedInDirP(int code, double dist) const;
    // 2 closed in u and v, 1 only in u, 0 only in v, -1 open (from the side status).
    int ClosedDirs(const Kxtolerances& tol) const;
    // Side 0 (code 0) or side 3 (code 1) is joined to its opposite side.
    bool SidesJoinedP(int code, const Kxtolerances& tol) const;
    // Seam iso-curves: code 0 along u at v start, 1 along v at u start, 2 both.
    void SeamCrvs(int code, KxrPTR<KxgeomBSPLcrv>& first, KxrPTR<KxgeomBSPLcrv>& second) const;
    // True for a collapsed (kind 0) or partly collapsed (kind 1) side.
    bool SideCollapseKind(int side, const Kxtolerances& tol, int& kind) const;
    // The side whose corners P lies within dist of and that (partly) collapses,
    // its fixed parameter in param; -1 for none.
    int PtOnCollapsedSide(const double* P, double& param, double dist, const Kxtolerances& tol) const;
    // A new surface, closed in the other direction than d, whose range there starts at x.
    KxrPTR<KxgeomBSPLsrf> MoveSeam(int d, double x) const;
    // A sphere, torus or surface of revolution that closes all round.
    bool FullyClosedP(const Kxtolerances& tol) const;
    // Centre (corners and middle weighted 1 : 2 : 1) and spread of one side.
    void SideSpread(int side, double* centre, double& spread) const;

    // The net row next to side d's start (or end) has coinciding end points.
    bool NextRowEndsMeetP(int d, bool atEnd, const Kxtolerances& tol) const;
    // Side s's collapsed run holding collapsed span position j reaches a
    // collapsed neighbour side.
    bool CollapsedRunMeetsP(int side, int j) const;
    // The curve's image stays within dist of its start point (pcurve on this surface).
    bool PscCrvCollapsedP(const KxgeomBSPLcrv& pcurve, double dist) const;
    // The special side (collapsed, partly collapsed or joined) on which the
    // parameter point lies, for a move in the 2D direction w with the distances
    // dist (du, dv); second receives a second seam side; -1 for none.
    // skipCollapse: only seams are looked for.
    int SpecialSideAt(const double* uv, const double* w, const double* dist, int& second,
                      const Kxtolerances& tol, bool skipCollapse) const;
    // The seam side on which the point lies (SpecialSideAt along u, seams only).
    int SeamSideAt(const double* uv, const double* dist, int& second, const Kxtolerances& tol) const;
    // For a surface whose analytic form has a pole: [a, b] (clamped in place) of
    // the side of direction d at its start or end maps to points within dist of
    // each other, apart from collapsed spans.
    bool SideRangeDegenerateP(double* ab, int d, bool atEnd, double dist) const;
    // Each coordinate within max(parameter tolerance, 1e-5) of a range end is set to it.
    void SnapUvToEnds(double& u, double& v, const Kxtolerances& T) const;
    // After SnapUvToEnds, (u, v) of the surface point Q near a seam or a collapsed
    // side is put exactly on that side: on a seam (Q within c of it) the copy
    // that the direction D chooses when dirFlag is set and D runs along the
    // seam, else the near one; on a collapsed side (without dirFlag) the side's
    // parameter when Q lies near its point. c above 1.7976931348623158e307: none
    // given (10 x size x same-point tolerance, at least 1e-4); otherwise at least 1e-6.
    void SnapUvToSides(const double* Q, double& u, double& v, const double* D, bool dirFlag, double c,
                       const Kxtolerances& T) const;
    // The same for a point reached from the parameters R: a seam crossed as seen
    // from R (by more than 60 % of the range) keeps R's copy of the side.
    void SnapUvToSidesFrom(const double* R, const double* D, const double* Q, double& u, double& v, double c,
                           const Kxtolerances& T) const;
    // The parameter t along a collapsed side at which the surface leaves it in
    // direction p. a: the direction crossing the side (0: u = first or last);
    // end: 0 first, 1 last. With reference, t holds a preferred parameter on
    // entry. 0 found, 2 not converged in 15 steps (t the last value), 4 no
    // candidate (t unchanged).
    int SideParamForDir(int a, const double* p, int end, double& t, const Kxtolerances& T, bool reference,
                        bool closedSide) const;
    // The cached side status, built on first use (from the control net only)
    // with the tolerance max(absolute model tolerance for the net's size, 1e-6).
    const KxsrfBDRYstat& GetSrfBdryStat(const Kxtolerances& tol) const;

    // ---- surface analysis (defined in the analysis library) ----
    // The analytic surface this surface is (kind mask: 0 any), or null.
    KxrPTR<KxanalySRF> GetAnalySrf(Kxtolerances& tol, int mask) const;
    // The surface of revolution this surface is, or null.
    KxrPTR<KxrevolveSRF> GetRevolveSrf(Kxtolerances& tol) const;
    // The stored form (recognition state set), copied and oriented to the net;
    // null when it is not in the mask (0: any) or is an extrusion.
    KxrPTR<KxanalySRF> OrientStoredAnalySrf(Kxtolerances& tol, int mask) const;
    // A surface of revolution from a stored rotational form, or null.
    KxrPTR<KxrevolveSRF> RevolveSrfFromStored(Kxtolerances& tol) const;
    // Rotational symmetry about (A, a) with the circles along d, or null.
    KxrPTR<KxrevolveSRF> RevolveSrfAbout(int d, const double* A, const double* a, Kxtolerances& tol) const;

    // ---- layouts ----
    bool WeightsVaryP() const noexcept;
    bool WeightsVaryInDirP(int dir) const noexcept;
    // The one normalisation of knots given from outside, as KxgeomBSPLcrv::SnapKnots in
    // each direction (rows of the net left without support removed). 2 when a knot vector
    // decreases or is not finite, else 1 when a knot was snapped or merged, else 0.
    int SnapKnots();

    // ---- virtual operations of the surface family ----
    virtual int32_t GetKind() const { return kind; }
    // Point, unit normal and degeneracy kind; 0 or 4.
    virtual int UnitNormal(double u, double v, double* point, double* normal, int& normalKind,
                           const unsigned char* left) const;
    virtual int EvalDerivsUV(const double* uv, int order, double* out, const unsigned char* left,
                             bool skipPoint) const;
    virtual int EvalDerivs(double u, double v, int order, double* out, const unsigned char* left,
                           bool skipPoint) const;
    // A new iso-curve along dir (0: along u at v = x; 1: along v at u = x).
    virtual KxrPTR<KxgeomBSPLcrv> IsoCrv(double x, int dir) const;
    // Frame x axis, y axis, z axis (the unit normal), origin (S); 0 or 4.
    virtual int NormalInto(double u, double v, double* frame) const;
    // Principal curvatures k1 <= k2 and their unit directions; 0, 4 or 10.
    virtual int Curvatures(double u, double v, double& k1, double* dir1, double& k2, double* dir2) const;
    // Always a normal: moves toward the middle at degenerate points; (1, 0, 0) at last.
    virtual void RobustNormal(double u, double v, double* point, double* normal, int& normalKind) const;
    // Control point (a nu, b nv) as a 3D point, a and b in {0, 1}.
    virtual void CornerPt(int a, int b, double* out) const;
    virtual void Transform(const KxviewMATRIX& m);

  protected:
    // Makes the block the surface's storage and points the knot records and the
    // net into it (the sizes must already be set).
    void AdoptBlock(std::vector<double> block) noexcept;
    // A work surface without sizes or storage, laid out for the flag given (a
    // Bezier form fills it).
    explicit KxgeomBSPLsrf(bool nonrational) noexcept;
    // The net becomes the values given, laid out for this surface's flag (the
    // patch a Bezier form shows). The caller keeps the values alive.
    void LendNet(double* values) noexcept { net = values; }
    // The records themselves, for derived forms that show one patch of their block
    // at a time (Bezier forms): they set sizes and arrays and drop the caches.
    KxbsplKNOTS& KnotRecord(int dir) noexcept { return dir == 0 ? uknots : vknots; }
    // A new surface of the same class with these sizes and degrees: this one's
    // rational flag, closure flags and kind (and offset distance); contents zero.
    KxrPTR<KxgeomBSPLsrf> NewLike(int nu, int nv, int du, int dv) const;

  private:
    // Sets the flag and the stride that goes with it (the net must already be
    // in that layout).
    void SetLayout(bool nonrat) noexcept
    {
        nonrational = nonrat;
        stride = 4 - int(nonrat);
    }

    KxbsplKNOTS uknots; // views into the block
    KxbsplKNOTS vknots;

    std::unique_ptr<KxgeomBOX> box; // box of the control net, or null
    // Lock-free read side of the box (GetCtlptBox): published with release order
    // once built under the box lock; withdrawn by ClearCaches.
    mutable std::atomic<const KxgeomBOX*> boxPublished{nullptr};

    bool nonrational = true;    // control points carry no weight
    double* net = nullptr;      // control net, a view into the block
    int32_t stride = 3;         // always 4 - nonrational
    std::vector<double> block_; // u knots, v knots, net
};

// Writable knot values of one direction of a surface while it lives; when it
// ends the surface drops the caches that depend on its knots
// (ClearBreakpoints). The values are not checked: the caller checks the surface
// (ValidP) where they come from outside. The sizes and the array stay the
// surface's: a change of the record's n, degree or array pointer is undone when
// the scope ends.
class KxgeomBSPLsrf::KnotEDIT
{
  public:
    KnotEDIT(KxgeomBSPLsrf& srf, int dir) noexcept
        : srf_(srf), record_(dir == 0 ? srf.uknots : srf.vknots), n_(record_.n), degree_(record_.degree),
          values_(record_.knots)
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
    // The record, for its operations that rewrite the values in place and for
    // helpers that fill a record.
    KxbsplKNOTS& Record() const noexcept { return record_; }

  private:
    KxgeomBSPLsrf& srf_;
    KxbsplKNOTS& record_;
    int32_t n_;
    int32_t degree_;
    double* values_;
};

class KxbsplOFFSET : public KxgeomBSPLsrf
{
  public:
    double distance = 0.0;

    // A copy of the base surface offset by distance (added to the base's own
    // distance when the base is itself an offset).
    KxbsplOFFSET(const KxgeomBSPLsrf& base, double distance);
    KxbsplOFFSET(int nu, int nv, int du, int dv, bool nonrational, std::vector<double> block, bool closedU,
                 bool closedV, int32_t kind, double distance);
    ~KxbsplOFFSET() override = default;

    // The surface family's operations answer for the offset surface
    // S + distance N (N the net's unit normal, which the offset shares).
    int32_t GetKind() const override { return KIND_OFFSET; }
    int UnitNormal(double u, double v, double* point, double* normal, int& normalKind,
                   const unsigned char* left) const override;
    // Second derivatives neglect the net's third derivatives. At a degenerate
    // normal the derivatives come from the nearest regular point toward the
    // middle of the range (20 steps of 0.5 %).
    int EvalDerivs(double u, double v, int order, double* out, const unsigned char* left,
                   bool skipPoint) const override;
    // The offset iso-curve: an exact circle where the net's recognised form has
    // circles in that direction, otherwise a cubic fit through offset samples
    // within 0.1 x accuracy x size (tol's stacks). Null when nothing can be built.
    KxrPTR<KxgeomBSPLcrv> IsoCrvTol(double x, int dir, Kxtolerances& tol) const;
    // The part [a, b] of the offset iso-curve (reversed when a > b), fitted within
    // accuracy x size.
    KxrPTR<KxgeomBSPLcrv> IsoCrvPart(double x, int dir, double a, double b, Kxtolerances& tol) const;
    KxrPTR<KxgeomBSPLcrv> IsoCrv(double x, int dir) const override;
    int Curvatures(double u, double v, double& k1, double* dir1, double& k2, double* dir2) const override;
    void RobustNormal(double u, double v, double* point, double* normal, int& normalKind) const override;
    void CornerPt(int a, int b, double* out) const override;
    // The offset rows along the sides across direction code c (0: v start and v end,
    // 1: u start and u end) meet within delta, and the surface is long enough
    // across them (more than 7 x the gap) for the sides to count as joined.
    bool ClosedInDirP(int code, double delta) const;
    // An explicit surface for export: the offset control net, refined at most ten
    // times where patches miss twice the tolerance, at most maxCtlpts control
    // points and about 15 seconds (KxSetOffsetClock). The best approximation
    // found, null when the net cannot be offset; outcome tells whether it was
    // verified, and one that was not is reported with a warning.
    KxrPTR<KxgeomBSPLsrf> ApproxBspl(Kxtolerances& tol, int maxCtlpts = 125000,
                                     KxoffsetFIT* outcome = nullptr) const;
    // Transforms the net; a scale changes the distance by the mean scale factor.
    void Transform(const KxviewMATRIX& m) override;
};

// The first of the listed sides on which the parameter point lies (sides 0, 2
// compare v with the first or last v knot, 1, 3 u with the last or first u
// knot) within tol; -1 for none.
int KxSideAtParam(const KxbsplKNOTS& u, const KxbsplKNOTS& v, const int* sides, int count, const double* uv,
                  double tol);

// The cross-boundary differences of a side (count points of pointSize values,
// `along` apart, from `first`; each paired with the point `across` further on,
// dehomogenised unless nonrational) as 3D vectors, and the normalised sum of
// the cross products of consecutive differences (zero when it vanishes).
void KxSideCrossDiffs(double* out, const double* first, ptrdiff_t across, ptrdiff_t along, int count,
                      int pointSize, bool nonrational, double* normal);

// Removes [a, b] from sorted, disjoint intervals (pairs low, high): intervals
// inside it go, those overlapping an end are cut, one holding it is split.
void KxIntervalArraySubtract(std::vector<std::pair<double, double>>& intervals, double a, double b);
