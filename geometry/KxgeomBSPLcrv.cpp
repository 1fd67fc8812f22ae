/*
 * Creates, checks, copies and edits a B-spline curve whose knots and control points are views into
 * one owned block or into lent arrays. The sizes are set before a block is adopted, because they
 * decide where the control points begin. Setters, transformations and knot edits drop the caches
 * they make stale; the plain copying methods leave that to their caller. Operations that change
 * the layout or merge knots fill a new block from the old one before adopting it, while the
 * dropping of collapsed end spans works in place.
 */
#include "geometry/KxgeomBSPLcrv.h"

#include "geometry/KxSpreadCoincidentPts.h"
#include "geometry/KxctlptLAYOUT.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{

// Largest block of doubles a curve or surface may own (1 GiB).
constexpr size_t kMaxBlockDoubles = size_t(1) << 27;

} // namespace

size_t KxgeomBSPLcrv::BlockSize(int n, int degree, int stride) noexcept
{
    if (degree < 1 || degree > KxbsplKNOTS::kMaxDegree || n < degree || n > KxbsplKNOTS::kMaxIndex)
        return 0;
    if (stride < 2 || stride > 4)
        return 0;
    // A rational 3D cubic with n = 3 needs 8 knots and 4 points of 4 doubles, 24 in all. The sum
    // is formed in size_t so that large n cannot overflow int.
    const size_t total = size_t(n) + size_t(degree) + 2 + (size_t(n) + 1) * size_t(stride);
    return total > kMaxBlockDoubles ? 0 : total;
}

KxgeomBSPLcrv::KxgeomBSPLcrv(int n, int degree, bool nonrat, bool plane, std::vector<double> block,
                             int32_t frm)
    : form(frm), nonrational(nonrat), planar2D(plane), stride(4 - int(nonrat) - int(plane))
{
    const size_t size = BlockSize(n, degree, stride);
    if (size == 0)
        throw std::invalid_argument("B-spline curve sizes out of range");
    if (block.empty())
        block.assign(size, 0.0);
    else if (block.size() != size)
        throw std::invalid_argument("B-spline curve block of the wrong size");
    knots.n = n;
    knots.degree = degree;
    AdoptBlock(std::move(block));
}

KxgeomBSPLcrv::KxgeomBSPLcrv(bool nonrat, bool plane) noexcept
    : nonrational(nonrat), planar2D(plane), stride(4 - int(nonrat) - int(plane))
{
}

KxgeomBSPLcrv::KxgeomBSPLcrv(const KxgeomBSPLcrv& other)
    : KxrCOUNT(other), form(other.form), nonrational(other.nonrational), planar2D(other.planar2D),
      stride(4 - int(other.nonrational) - int(other.planar2D))
{
    knots.n = other.knots.n;
    knots.degree = other.knots.degree;
    if (!other.knots.knots)
        return; // a work curve without storage
    const size_t size = BlockSize(knots.n, knots.degree, stride);
    if (size == 0)
        throw std::invalid_argument("B-spline curve sizes out of range");
    // The copy gets storage of its own even when the other curve only views lent arrays, so it
    // does not depend on their lifetime.
    AdoptBlock(std::vector<double>(size));
    CopyData(other);
}

KxgeomBSPLcrv::~KxgeomBSPLcrv()
{
    ClearCaches(true);
    KxAttriFreeList(attributes);
}

// Frees the previous block, so anything still needed from it must be copied out first. The control
// points are placed by KnotCount(), which must already reflect the new n and degree. Caches are
// not touched here; callers that change an existing curve drop them.
void KxgeomBSPLcrv::AdoptBlock(std::vector<double> block) noexcept
{
    block_ = std::move(block);
    knots.knots = block_.data();
    ctlpts = block_.data() + knots.KnotCount();
}

bool KxgeomBSPLcrv::ValidP(std::string* why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    // The knot record comes first: the later tests compute array sizes from n and degree and rely
    // on these being sound.
    if (const char* bad = knots.Defect())
        return fail(bad);
    if (stride != 4 - int(nonrational) - int(planar2D))
        return fail("stride does not match the layout flags");
    if (!ctlpts)
        return fail("no control points");
    // A curve that owns its block keeps its knots and control points inside it
    // (a work curve may be lent another object's arrays).
    if (!block_.empty()) {
        const double* begin = block_.data();
        const double* end = begin + block_.size();
        const size_t values = size_t(knots.n + 1) * size_t(stride);
        // Only order and bounds are tested. A gap between knots and control points is allowed, as
        // after SeparateCoincidentCtlpts or while a Bezier piece is shown.
        if (knots.knots < begin || knots.knots + knots.KnotCount() > ctlpts || ctlpts + values > end)
            return fail("control points outside the block");
    }
    if (const char* bad = KxCtlptsDefect(ctlpts, size_t(knots.n + 1), stride, !nonrational))
        return fail(bad);
    return true;
}

void KxgeomBSPLcrv::RequireValid() const
{
    std::string why;
    if (!ValidP(&why))
        throw std::invalid_argument("invalid B-spline curve: " + why);
}

void KxgeomBSPLcrv::CopyData(const KxgeomBSPLcrv& other) noexcept
{
    knots.CopyKnotValues(other.knots);
    std::memcpy(ctlpts, other.ctlpts, sizeof(double) * size_t(other.knots.n + 1) * size_t(other.stride));
}

// ---------------------------------------------------------------------------
// Knots

void KxgeomBSPLcrv::SetKnots(std::span<const double> values)
{
    if (!knots.knots)
        throw std::invalid_argument("B-spline curve without knot storage");
    if (values.size() != static_cast<size_t>(knots.KnotCount()))
        throw std::invalid_argument("B-spline curve given " + std::to_string(values.size()) +
                                    " knots, needs " + std::to_string(knots.KnotCount()));
    // The check runs on a record that views the new values; the curve's own stay as they are.
    KxbsplKNOTS probe;
    probe.n = knots.n;
    probe.degree = knots.degree;
    // Working from a copy also lets the given values overlap the curve's own knots.
    std::vector<double> copy(values.begin(), values.end());
    probe.knots = copy.data();
    if (const char* bad = probe.Defect())
        throw std::invalid_argument(std::string("B-spline curve knots refused: ") + bad);
    KnotEDIT edit(*this);
    std::copy(copy.begin(), copy.end(), edit.Values().begin());
}

void KxgeomBSPLcrv::Reparam(double a, double b)
{
    // The temporary scope lives to the end of the statement, so the caches are dropped after the
    // values have changed.
    KnotEDIT(*this).Record().Reparam(a, b);
}

int KxgeomBSPLcrv::SnapKnots()
{
    int result = knots.SnapKnots();
    if (result == 0 || result == 1) {
        // MergeLongRuns may lower n, but the control points still have their old count and
        // positions, so the walk below needs the old last index.
        const int oldN = knots.n;
        std::vector<int> drop;
        if (!knots.MergeLongRuns(drop)) {
            result = 2;
        } else if (!drop.empty() && ctlpts) {
            // The control points of the basis functions the merge left without support go.
            std::vector<double> block(BlockSize(knots.n, knots.degree, stride));
            std::copy(knots.knots, knots.knots + knots.KnotCount(), block.begin());
            double* to = block.data() + knots.KnotCount();
            size_t next = 0;
            for (int i = 0; i <= oldN; ++i) {
                // Only the next entry of drop is compared, so this relies on the indexes being in
                // ascending order.
                if (next < drop.size() && drop[next] == i) {
                    ++next;
                    continue;
                }
                to = std::copy(Ctlpt(i), Ctlpt(i) + stride, to);
            }
            AdoptBlock(std::move(block));
            ClearCaches(true);
            result = 1;
        }
    }
    if (result != 0) // a decreasing vector may have been snapped before the step back
        ClearKnotCaches();
    return result;
}

void KxgeomBSPLcrv::LendKnots(const KxbsplKNOTS& source) noexcept
{
    knots.n = source.n;
    knots.degree = source.degree;
    knots.knots = source.knots;
    ClearKnotCaches();
}

int KxgeomBSPLcrv::BreakpointCount()
{
    return knots.BreakpointCount();
}

KxgeomBSPLcrv::KnotEDIT::~KnotEDIT()
{
    KxbsplKNOTS& k = crv_.knots;
    // Sizes and storage are the curve's: what the scope's user changed of them goes back.
    k.n = n_;
    k.degree = degree_;
    k.knots = values_;
    crv_.ClearKnotCaches();
}

// ---------------------------------------------------------------------------
// Caches

void KxgeomBSPLcrv::ClearKnotCaches() noexcept
{
    ClearCaches(true);
    ClearBreakpoints();
}

void KxgeomBSPLcrv::ClearCaches(bool dropBox) noexcept
{
    if (dropBox) {
        // The published pointers are withdrawn before the boxes are freed, so that a later reader
        // finds null instead of a freed box. A reader already copying a box is not waited for, so
        // a curve must not be changed while other threads use it.
        boxPublished.store(nullptr, std::memory_order_release);
        tightBoxPublished.store(nullptr, std::memory_order_release);
        box.reset();
        boxRetired.reset();
        boxTight = false;
    }
    KxAttriRemove(attributes, kMeshInfoAttr);
}

void KxgeomBSPLcrv::ClearBreakpoints() noexcept
{
    knots.DropBreakpoints();
    KxAttriRemove(attributes, kMeshInfoAttr);
}

double KxgeomBSPLcrv::Breakpoint(int i)
{
    // May build the list, so this is not a read-only call. Indexes outside the list give the
    // nearest end breakpoint.
    const int c = knots.BreakpointCount();
    if (i < 0)
        i = 0;
    if (i >= c)
        i = c - 1;
    return knots.breakpoints[size_t(i)];
}

void KxgeomBSPLcrv::BuildSharedCaches()
{
    // A curve without knot storage is left alone, and an existing list is not rebuilt.
    if (knots.knots && knots.breakpoints.empty())
        knots.BuildBreakpoints();
}

// ---------------------------------------------------------------------------
// Control points

void KxgeomBSPLcrv::GetCtlpt(int i, double* out) const noexcept
{
    const double* p = Ctlpt(i);
    const int dim = Dim();
    if (nonrational) {
        for (int k = 0; k < dim; ++k)
            out[k] = p[k];
    } else {
        // Stored values are premultiplied: (6, 4, 2, 2) gives the point (3, 2, 1). The weight must
        // not be zero, which ValidP checks.
        const double w = p[stride - 1];
        for (int k = 0; k < dim; ++k)
            out[k] = p[k] / w;
    }
    // out must hold three doubles for a 2D curve too.
    if (planar2D)
        out[2] = 0.0;
}

void KxgeomBSPLcrv::SetCtlpt(int i, const double* pt) noexcept
{
    double* p = Ctlpt(i);
    const int dim = Dim();
    if (nonrational) {
        for (int k = 0; k < dim; ++k)
            p[k] = pt[k];
    } else {
        // The point keeps its weight: setting (3, 2, 1) where the weight is 2 stores (6, 4, 2, 2).
        const double w = p[stride - 1];
        for (int k = 0; k < dim; ++k)
            p[k] = pt[k] * w;
    }
    ClearCaches(true);
}

void KxgeomBSPLcrv::SnapParamToEnds(double& t) const noexcept
{
    const double eps = KxGetTolerances().ComputationalAccuracy;
    // Parameters beyond an end are also pulled back to it. The start is tested first and wins when
    // the range is so short that both tests would hold.
    if (t <= RangeStart() + eps)
        t = RangeStart();
    else if (t >= RangeEnd() - eps)
        t = RangeEnd();
}

// ---------------------------------------------------------------------------
// Shape predicates and changes

bool KxgeomBSPLcrv::ClosedP() const noexcept
{
    if (form == FORM_POINT)
        return false;
    // With at most three points a polyline can only run out and back, so coinciding ends do not
    // make it a closed curve.
    if (knots.degree == 1 && knots.n <= 2)
        return false;
    // The first and last control points are taken as the curve's ends, which is exact only when
    // the ends are clamped.
    double a[3], b[3];
    StartPt(a);
    EndPt(b);
    const double d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                               (a[2] - b[2]) * (a[2] - b[2]));
    return d < 1e-5;
}

void KxCloseCrvEnds(KxgeomBSPLcrv& crv) noexcept
{
    double a[3], b[3];
    crv.StartPt(a);
    crv.EndPt(b);
    const double d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                               (a[2] - b[2]) * (a[2] - b[2]));
    // Written as a negation so that a NaN distance also leaves the curve unchanged.
    if (!(d < 1e-5))
        return;
    const double m[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    crv.SetStartPt(m);
    crv.SetEndPt(m);
}

KxsrfDIRECTION KxgeomBSPLcrv::IsolineP(double& value, double tol) const noexcept
{
    return IsolineP(value, tol, tol);
}

// The chord between the end points picks the candidate direction, then every control point must
// stay near the line. The tolerances serve twice: against the components of the unit chord and
// against coordinate offsets. From (2, 0) to (2.001, 1) with 0.01, ax is about 0.001, value
// becomes 2.0005, and the result is KxsrfDIR_V if all points lie within 0.01 of it.
KxsrfDIRECTION KxgeomBSPLcrv::IsolineP(double& value, double tolU, double tolV) const noexcept
{
    double a[3], b[3];
    StartPt(a);
    EndPt(b);
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double len = std::sqrt(dx * dx + dy * dy);
    // The second test catches coinciding ends when a tolerance is zero, and NaN, before the
    // division by len.
    if (std::min(tolU, tolV) > len || !(len > 0.0))
        return KxsrfDIR_NONE;
    const double ax = std::fabs(dx / len), ay = std::fabs(dy / len);
    if (ax > tolU && ay > tolV)
        return KxsrfDIR_NONE;
    const int index = ax < tolU ? 0 : 1;
    const double tol = index == 0 ? tolU : tolV;
    const double c = (a[index] + b[index]) / 2.0;
    value = c; // given back even when a control point leaves the line
    for (int i = 0; i <= knots.n; ++i) {
        double p[3];
        GetCtlpt(i, p);
        if (std::fabs(p[index] - c) > tol)
            return KxsrfDIR_NONE;
    }
    // x constant: the curve runs along v.
    return index == 0 ? KxsrfDIR_V : KxsrfDIR_U;
}

// Knot values do not change, so the breakpoint list stays valid; the box must go because its
// dimension rises from 2 to 3. A curve viewing lent arrays owns its storage afterwards.
void KxgeomBSPLcrv::To3D()
{
    if (!planar2D)
        return;
    const int kc = knots.KnotCount();
    const int newStride = 4 - int(nonrational);
    const size_t size = size_t(kc) + size_t(knots.n + 1) * size_t(newStride);
    std::vector<double> block(size);
    std::memcpy(block.data(), knots.knots, sizeof(double) * size_t(kc));
    KxConvertCtlpts(ctlpts, true, nonrational, block.data() + kc, false, nonrational, knots.n + 1);
    AdoptBlock(std::move(block));
    // The flags follow the conversion, which has to read the old points in their 2D layout.
    SetLayout(nonrational, false);
    ClearCaches(true);
}

void KxgeomBSPLcrv::ScaleAboutAndShift(double m, const double* C, double l, const double* A)
{
    To3D();
    for (int i = 0; i <= knots.n; ++i) {
        double* P = Ctlpt(i);
        const double w = nonrational ? 1.0 : P[3];
        // The formula is multiplied through by the weight because P is stored premultiplied. With
        // w = 2, m = 3, C = 1, l = 0 and stored 4 (x = 2), it gives -4 + 12 = 8, that is x = 4 = 1
        // + 3 (2 - 1).
        for (int c = 0; c < 3; ++c)
            P[c] = (1.0 - m) * w * C[c] + m * P[c] + l * w * A[c];
    }
    ClearCaches(true);
}

void KxgeomBSPLcrv::Transform(const KxviewMATRIX& m, bool allow3D)
{
    // This has to come before the points are passed on, since To3D replaces both the array and the
    // dimension. Without allow3D a 2D curve keeps its 2D layout whatever the matrix.
    if (allow3D && planar2D && !m.KeepsXYPlaneP())
        To3D();
    const bool plain = nonrational;
    m.XformPts(ctlpts, knots.n + 1, Dim(), plain, plain);
    ClearCaches(true);
}

// ---------------------------------------------------------------------------
// Layouts

void KxgeomBSPLcrv::CopyCtlptsInto(KxgeomBSPLcrv& other) const noexcept
{
    // The other curve needs room for this curve's n + 1 points. Its knots are not written and its
    // caches not dropped.
    KxConvertCtlpts(ctlpts, planar2D, nonrational, other.ctlpts, other.planar2D, other.nonrational,
                    knots.n + 1);
}

bool KxgeomBSPLcrv::WeightsVaryP() const noexcept
{
    if (nonrational)
        return false; // no weights to vary
    const double tol = KxGetTolerances().SameWeightTolerance;
    const double w0 = Ctlpt(0)[stride - 1];
    // Weights are compared with the first one only, so two others may differ by up to twice the
    // tolerance and still count as equal.
    for (int i = 1; i <= knots.n; ++i)
        if (std::fabs(Ctlpt(i)[stride - 1] - w0) > tol)
            return true;
    return false;
}

bool KxgeomBSPLcrv::NonZeroZP() const noexcept
{
    if (planar2D)
        return false;
    const double tol = KxGetTolerances().ZTolerance;
    for (int i = 0; i <= knots.n; ++i) {
        const double* p = Ctlpt(i);
        // The weight is divided out so that the tolerance applies to the real height, not to the
        // premultiplied one.
        const double z = nonrational ? p[2] : p[2] / p[3];
        if (std::fabs(z) > tol)
            return true;
    }
    return false;
}

bool KxgeomBSPLcrv::SeparateCoincidentCtlpts(double tol)
{
    const int p = knots.degree;
    bool ends[2] = {false, false};
    if (!KxSpreadCoincidentPts(tol, ctlpts, knots.n + 1, stride, Dim(), p + 1, ends))
        return false;
    ClearCaches(true);
    // The range is read before any span is dropped, because dropping one moves an end; Reparam
    // restores it below.
    const double a = RangeStart(), b = RangeEnd();
    const double ktol = KxGetTolerances().SameKnotTolerance;
    double* k = knots.knots;
    auto runEqual = [&](int from, int to) {
        for (int i = from + 1; i <= to; ++i)
            if (std::fabs(k[i] - k[from]) >= ktol)
                return false;
        return true;
    };
    bool dropped = false;
    // The end span can go only if at least degree + 1 points remain and the neighbouring
    // breakpoint is repeated degree times, so that the span is a Bezier piece of its own sharing
    // just one control point with the rest.
    if (ends[0] && knots.n - p >= p && (p == 1 || runEqual(p + 1, 2 * p))) {
        // The shared point takes the old start's value, so the shortened curve still begins
        // exactly there.
        std::memcpy(Ctlpt(p), Ctlpt(0), sizeof(double) * size_t(stride));
        // Advancing the view drops p points without moving the others; the block keeps its size
        // and a gap opens behind the knots.
        ctlpts += static_cast<ptrdiff_t>(p) * stride;
        const int newLast = knots.n + 1; // last knot index after the drop
        // With p = 2 and n = 4, knots 0 0 0 1 1 2 2 2 become 1 1 1 2 2 2. The shift supplies only
        // p copies of the new first knot, so k[0] is set separately.
        for (int i = 1; i <= newLast; ++i)
            k[i] = k[i + p];
        k[0] = k[1];
        knots.n -= p;
        dropped = true;
    }
    // Read again after a possible drop at the start, so the two drops together cannot remove the
    // last remaining span.
    const int n = knots.n;
    if (ends[1] && n - p >= p && (p == 1 || runEqual(n - p + 1, n))) {
        // Mirrors the start: the last shared point takes the old end's value, and k[n + 1]
        // completes the degree + 1 end copies. Knots 0 0 0 1 1 2 2 2 become 0 0 0 1 1 1.
        std::memcpy(Ctlpt(n - p), Ctlpt(n), sizeof(double) * size_t(stride));
        k[n + 1] = k[n];
        knots.n -= p;
        dropped = true;
    }
    if (dropped) {
        ClearBreakpoints();
        // Stretches the remaining knots over the old range, so 1 1 1 2 2 2 becomes 0 0 0 2 2 2.
        // The parameters of interior points therefore shift, and the breakpoint list is dropped
        // again because the values changed.
        knots.Reparam(a, b);
        ClearBreakpoints();
    }
    return true;
}
