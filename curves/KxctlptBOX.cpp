/*
 * Bounds curves and surfaces by their control points, caches one box per object, and derives sizes
 * from it. The cached getters build a missing box under one shared mutex through the compute
 * functions, which themselves take no lock and touch no cache. A tight request for a plane
 * quadratic curve goes through its Bezier pieces instead, adding each piece's end point and inner
 * extremes. The parameter tolerances use no box: they rest on the scale factors, which rest on the
 * control-row lengths.
 */
#include "curves/KxctlptBOX.h"

#include "curves/KxgeomBEZcrv.h"
#include "curves/KxgeomBOX.h"
#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"
#include "foundation/KxcomputeWALK.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{

// Serialises the lazy building of cached boxes (curves and surfaces are shared
// with the tessellation threads).
std::mutex& BoxLock()
{
    // The mutex is not recursive: code that runs while it is held must not call a cached getter,
    // or the thread would block on itself.
    static std::mutex m;
    return m;
}

// Adds v to the range [lo, hi] of one coordinate.
void AddToRange(KxgeomBOX& box, int c, double v)
{
    // One value widens at most one side, so the box must already hold a point before this is
    // called.
    if (v > box.max[c])
        box.max[c] = v;
    else if (v < box.min[c])
        box.min[c] = v;
}

void AddCtlpts(KxgeomBOX& box, const KxgeomBSPLcrv& crv, const KxviewMATRIX* matrix)
{
    KxcomputePTSbbox walk(crv.ctlpts, crv.stride, crv.nonrational, crv.N() + 1, crv.stride, matrix, &box);
    walk.Compute();
}

// The curve counts as already split into quadratic Bezier pieces.
bool SplitQuadraticP(const KxgeomBSPLcrv& crv)
{
    const double t = KxGetTolerances().SameKnotTolerance;
    const double* k = crv.knots.knots;
    // Each interior knot must be exactly double: 0 0 0 1 1 2 2 2 passes, 0 0 0 1 2 2 2 does not.
    for (int i = crv.N(); i >= 3; i -= 2)
        if (!(k[i + 1] - k[i] > t && k[i] - k[i - 1] < t && k[i] - k[i - 2] > t))
            return false;
    return true;
}

double OffsetDistance(const KxgeomBSPLsrf& srf)
{
    if (srf.GetKind() != KxgeomBSPLsrf::KIND_OFFSET)
        return 0.0;
    const auto* off = dynamic_cast<const KxbsplOFFSET*>(&srf);
    return off ? std::fabs(off->distance) : 0.0;
}

void GrowBy(KxgeomBOX& box, double d)
{
    // An empty box stays empty, as growing it could turn its limits into a range that holds no
    // real point.
    if (d == 0.0 || box.EmptyP())
        return;
    for (int c = 0; c < box.dimension; ++c) {
        box.min[c] -= d;
        box.max[c] += d;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Curves

void KxQuadBezPieceExtremes(const double* P0, const double* P1, const double* P2, double w, KxgeomBOX& box)
{
    const bool polynomial = std::fabs(w - 1.0) < KxGetTolerances().SameWeightTolerance;
    for (int c = 0; c < 2; ++c) {
        const double a = P0[c], b = P1[c], d = P2[c];
        if (polynomial) {
            // The derivative vanishes at t = (a - b) / e. For a = 0, b = 1, d = 0 that is t = 0.5
            // with value 0.5, half the control point's height. When e is practically zero the
            // coordinate is linear and its extremes are the end points, which the caller adds.
            const double e = a - 2.0 * b + d;
            if (std::fabs(e) > 2.2250738585072014e-306) {
                const double t = (a - b) / e;
                if (t > 0.0 && t < 1.0)
                    AddToRange(box, c, (1 - t) * (1 - t) * a + 2 * t * (1 - t) * b + t * t * d);
            }
            continue;
        }
        // A, B and C are the coefficients of half the numerator of the quotient's derivative; b
        // already contains w. For a = d = 0, w = 0.5, b = 0.5 they are 0, -1 and 0.5, with root t
        // = 0.5 and value 0.25 / 0.75 = 1/3.
        const double A = -(d - a) * (1.0 - w);
        const double B = (d - a) - 2.0 * (b - w * a);
        const double C = b - w * a;
        double roots[2] = {0.0, 0.0};
        int count = KxSolveQuadratic(A, B, C, 1.0, &roots[0], &roots[1], nullptr, 0.0);
        count = KxFilterRootsInRange(count, 0.0, 1.0, roots);
        for (int r = 0; r < count; ++r) {
            const double t = roots[r];
            const double num = (1 - t) * (1 - t) * a + 2 * t * (1 - t) * b + t * t * d;
            const double den = (1 - t) * (1 - t) + 2 * t * (1 - t) * w + t * t;
            if (den != 0.0)
                AddToRange(box, c, num / den);
        }
    }
}

void KxQuadBezPieceBox(const double* P0, const double* P1, const double* P2, bool rational, KxgeomBOX& box,
                       double* end)
{
    if (!rational) {
        KxQuadBezPieceExtremes(P0, P1, P2, 1.0, box);
        const double q[3] = {P2[0], P2[1], 0.0};
        box.AddPt(q);
        return;
    }
    const double w0 = P0[2], w1 = P1[2], w2 = P2[2];
    const double P1n[2] = {P1[0] / w1, P1[1] / w1};
    const double P2n[3] = {P2[0] / w2, P2[1] / w2, 0.0};
    // Brings the piece to end weights of 1, which changes the parameterisation but not the points.
    // Weights 1, 2, 4 give w = 1, so such a piece is handled as a polynomial one.
    const double w = w1 / std::sqrt(std::fabs(w0 * w2));
    const double wP1[2] = {w * P1n[0], w * P1n[1]};
    KxQuadBezPieceExtremes(end, wP1, P2n, w, box);
    box.AddPt(P2n);
    // The next piece starts here, which spares dividing its first point by the weight again.
    // Pieces must therefore be passed in order, with end set to the curve's first point
    // beforehand.
    end[0] = P2n[0];
    end[1] = P2n[1];
}

void KxComputeBox(KxgeomBOX& box, const KxgeomBSPLcrv& crv, bool tight)
{
    box = KxgeomBOX(crv.planar2D ? 2 : 3);
    if (!crv.knots.ShapeP() || !crv.ctlpts)
        return;
    // Outside the plane quadratic case tight has no effect and the control points' box is used.
    if (!(tight && crv.planar2D && crv.Degree() == 2)) {
        AddCtlpts(box, crv, nullptr);
        return;
    }
    const bool rational = !crv.nonrational;
    double first[3];
    crv.GetCtlpt(0, first);
    box.AddPt(first);
    double end[2] = {first[0], first[1]};
    // With the pieces already separate, consecutive ones share a control point, hence the step of
    // 2: N = 4 gives pieces 0-2 and 2-4. Otherwise the Bezier form is built first.
    if (crv.N() < 3 || SplitQuadraticP(crv)) {
        for (int i = 0; i + 2 <= crv.N(); i += 2)
            KxQuadBezPieceBox(crv.Ctlpt(i), crv.Ctlpt(i + 1), crv.Ctlpt(i + 2), rational, box, end);
        return;
    }
    KxgeomBEZcrv bez(crv);
    for (int k = 0; k < bez.PieceCount(); ++k) {
        bez.SelectPiece(k);
        KxQuadBezPieceBox(bez.Ctlpt(0), bez.Ctlpt(1), bez.Ctlpt(2), rational, box, end);
    }
}

KxgeomBOX KxGetCtlptBox(const KxgeomBSPLcrv& crv, bool tight)
{
    std::lock_guard<std::mutex> lock(BoxLock());
    // The box is a cache of the curve: building it does not change the curve.
    auto& c = const_cast<KxgeomBSPLcrv&>(crv);
    // A cached tight box also answers requests that are not tight. boxTight records the request,
    // not the method, so a curve without a tight variant is not rebuilt each time.
    if (!c.box || (tight && !c.boxTight)) {
        auto fresh = std::make_unique<KxgeomBOX>();
        KxComputeBox(*fresh, crv, tight);
        c.box = std::move(fresh);
        c.boxTight = tight;
    }
    // Copied while the lock is held, because a later tight request may replace the cached box.
    return *c.box;
}

double KxCtlptBoxSize(const KxgeomBSPLcrv& crv)
{
    return KxGetCtlptBox(crv, false).MaxSide();
}

double KxCtlptBoxMaxAbs(const KxgeomBSPLcrv& crv)
{
    return KxGetCtlptBox(crv, false).MaxAbsCoord();
}

void KxXformCtlptBox(KxgeomBOX& box, const KxgeomBSPLcrv& crv, const KxviewMATRIX& matrix)
{
    box = KxgeomBOX(3);
    if (!crv.knots.ShapeP() || !crv.ctlpts)
        return;
    AddCtlpts(box, crv, &matrix);
}

// ---------------------------------------------------------------------------
// Surfaces

namespace
{

void AddNet(KxgeomBOX& box, const KxgeomBSPLsrf& srf, const KxviewMATRIX* matrix)
{
    if (!srf.net || !srf.uknots.ShapeP() || !srf.vknots.ShapeP())
        return;
    // The net is stored without gaps, so it is walked as a single run of points.
    const int count = (srf.uknots.n + 1) * (srf.vknots.n + 1);
    KxcomputePTSbbox walk(srf.net, srf.stride, srf.nonrational, count, srf.stride, matrix, &box);
    walk.Compute();
}

} // namespace

void KxComputeCtlptBox(KxgeomBOX& box, const KxgeomBSPLsrf& srf)
{
    box = KxgeomBOX(3);
    AddNet(box, srf, nullptr);
    GrowBy(box, OffsetDistance(srf));
}

void KxXformCtlptBox(KxgeomBOX& box, const KxgeomBSPLsrf& srf, const KxviewMATRIX& matrix)
{
    box = KxgeomBOX(3);
    AddNet(box, srf, &matrix);
    GrowBy(box, OffsetDistance(srf));
}

KxgeomBOX KxGetCtlptBox(const KxgeomBSPLsrf& srf)
{
    std::lock_guard<std::mutex> lock(BoxLock());
    auto& s = const_cast<KxgeomBSPLsrf&>(srf);
    if (!s.box) {
        auto fresh = std::make_unique<KxgeomBOX>();
        KxComputeCtlptBox(*fresh, srf);
        s.box = std::move(fresh);
    }
    return *s.box;
}

double KxCtlptBoxSize(const KxgeomBSPLsrf& srf)
{
    return KxGetCtlptBox(srf).MaxSide();
}

double KxCtlptBoxMaxAbs(const KxgeomBSPLsrf& srf)
{
    return KxGetCtlptBox(srf).MaxAbsCoord();
}

double KxMaxCtlRowLength(const KxgeomBSPLsrf& srf, int dir)
{
    dir = dir == 0 ? 0 : 1;
    if (!srf.net || !srf.uknots.ShapeP() || !srf.vknots.ShapeP())
        return 0.0;
    const int count = srf.Knots(dir).n + 1;
    const int lastOther = srf.Knots(1 - dir).n;
    const int64_t stepBytes = int64_t(sizeof(double)) * srf.CtlptStep(dir);
    auto rowLength = [&](int r) {
        const double* first = dir == 0 ? srf.Ctlpt(0, r) : srf.Ctlpt(r, 0);
        KxcomputeLENGTH walk;
        walk.SetPoints(first, srf.stride, srf.nonrational, count, stepBytes);
        walk.Compute();
        return walk.sum;
    };
    // Only up to three rows are measured: with lastOther = 4 these are rows 0, 4 and 2. A longer
    // row elsewhere goes unnoticed, so this is an estimate.
    double best = std::max(rowLength(0), rowLength(lastOther));
    if (lastOther > 1)
        best = std::max(best, rowLength(lastOther / 2));
    return best;
}

void KxUVScaleFactors(const KxgeomBSPLsrf& srf, double& su, double& sv)
{
    su = KxMaxCtlRowLength(srf, 0);
    sv = KxMaxCtlRowLength(srf, 1);
    if (!(su > 0.0) && !(sv > 0.0)) {
        // Every control row collapsed to a point: no direction is longer.
        su = sv = 1.0;
        return;
    }
    // The ratio is limited first, so that the common scaling below can bring both factors into
    // range: 500 and 0 become 500 and 5, then 100 and 1.
    if (su > 100.0 * sv)
        sv = 0.01 * su;
    else if (sv > 100.0 * su)
        su = 0.01 * sv;
    if (su > 100.0 || sv > 100.0) {
        const double f = 100.0 / std::max(su, sv);
        su *= f;
        sv *= f;
    }
    // Scaling up cannot push the larger factor past 100, as the ratio is already limited: 0.02 and
    // 0.01 become 2 and 1.
    if (su < 1.0 || sv < 1.0) {
        const double f = 1.0 / std::min(su, sv);
        su *= f;
        sv *= f;
    }
}

void KxUVParamTolerances(const KxgeomBSPLsrf& srf, double* out, Kxtolerances& tol)
{
    double su = 1.0, sv = 1.0;
    KxUVScaleFactors(srf, su, sv);
    for (int d = 0; d < 2; ++d) {
        // ParamTol has to be read while the scope for this direction's range is alive.
        KxtolPARAMscope scope(tol, srf.Knots(d).RangeLength());
        out[d] = tol.ParamTol();
    }
    // Along shorter rows the same parameter step covers less distance, so more tolerance is
    // allowed there: factors 4 and 2 double out[1]. Both factors are at least about 1, so the
    // division is defined.
    if (su > sv)
        out[1] *= su / sv;
    else
        out[0] *= sv / su;
}
