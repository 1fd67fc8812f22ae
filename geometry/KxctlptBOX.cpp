#include "geometry/KxctlptBOX.h"

#include "geometry/KxgeomBEZcrv.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxcomputeWALK.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace
{

// Serialises the lazy building of cached boxes (curves and surfaces are shared
// with the tessellation threads); reading a built box takes no lock.
std::mutex& BoxLock()
{
    static std::mutex m;
    return m;
}

// Adds v to the range [lo, hi] of one coordinate.
void AddToRange(KxgeomBOX& box, int c, double v)
{
    if (v > box.max[c])
        box.max[c] = v;
    else if (v < box.min[c])
        box.min[c] = v;
}

// Adds `count` control points (dehomogenised, transformed when a matrix is given).
void AddPts(KxgeomBOX& box, const double* pts, int stride, bool nonrational, int count,
            const KxviewMATRIX* matrix)
{
    KxcomputePTSbbox walk(pts, stride, nonrational, count, stride, matrix, &box);
    walk.Compute();
}

// The curve's control points into a fresh box of the given dimension.
void CrvBox(KxgeomBOX& box, int dimension, const KxgeomBSPLcrv& crv, const KxviewMATRIX* matrix)
{
    box = KxgeomBOX(dimension);
    if (crv.Knots().ShapeP() && crv.Ctlpts())
        AddPts(box, crv.Ctlpts(), crv.Stride(), crv.NonrationalP(), crv.N() + 1, matrix);
}

// The net's control points into a fresh 3D box, grown by the offset distance.
void NetBox(KxgeomBOX& box, const KxgeomBSPLsrf& srf, const KxviewMATRIX* matrix)
{
    box = KxgeomBOX(3);
    if (!srf.Net() || !srf.Knots(0).ShapeP() || !srf.Knots(1).ShapeP())
        return;
    AddPts(box, srf.Net(), srf.Stride(), srf.NonrationalP(), (srf.Knots(0).n + 1) * (srf.Knots(1).n + 1),
           matrix);
    const double d = std::fabs(srf.OffsetDistance());
    if (d == 0.0 || box.EmptyP())
        return;
    for (int c = 0; c < box.dimension; ++c) {
        box.min[c] -= d;
        box.max[c] += d;
    }
}

// The cached box of a curve or surface. A built box is published through the
// owner's atomic pointer (release) and read without the lock afterwards (acquire);
// building, and replacing a plain box by a tight one, happen under the lock. A
// replaced box is moved to `retired` rather than freed: a reader may still be
// copying it. The owner's ClearCaches withdraws the pointers (no reader may run then).
template <class Stale, class Build>
const KxgeomBOX& CachedBox(std::unique_ptr<KxgeomBOX>& cache, std::unique_ptr<KxgeomBOX>* retired,
                           Stale stale, Build build)
{
    if (!cache || stale()) {
        auto fresh = std::make_unique<KxgeomBOX>();
        build(*fresh);
        if (cache && retired)
            *retired = std::move(cache);
        cache = std::move(fresh);
    }
    return *cache;
}

// The curve counts as already split into quadratic Bezier pieces.
bool SplitQuadraticP(const KxgeomBSPLcrv& crv)
{
    const double t = KxGetTolerances().SameKnotTolerance;
    const double* k = crv.Knots().knots;
    for (int i = crv.N(); i >= 3; i -= 2)
        if (!(k[i + 1] - k[i] > t && k[i] - k[i - 1] < t && k[i] - k[i - 2] > t))
            return false;
    return true;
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
            const double e = a - 2.0 * b + d;
            if (std::fabs(e) > 2.2250738585072014e-306) {
                const double t = (a - b) / e;
                if (t > 0.0 && t < 1.0)
                    AddToRange(box, c, (1 - t) * (1 - t) * a + 2 * t * (1 - t) * b + t * t * d);
            }
            continue;
        }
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
    const double w = w1 / std::sqrt(std::fabs(w0 * w2));
    const double wP1[2] = {w * P1n[0], w * P1n[1]};
    KxQuadBezPieceExtremes(end, wP1, P2n, w, box);
    box.AddPt(P2n);
    end[0] = P2n[0];
    end[1] = P2n[1];
}

void KxgeomBSPLcrv::ComputeBox(KxgeomBOX& box, bool tight) const
{
    if (!(tight && planar2D && Degree() == 2) || !ValidP()) {
        CrvBox(box, Dim(), *this, nullptr);
        return;
    }
    // The pieces below start at the first control point: only a curve clamped
    // at its ends passes through it.
    if (const KxrPTR<KxgeomBSPLcrv> clamped = ClampedIfNeededOf(*this)) {
        clamped->ComputeBox(box, true);
        return;
    }
    box = KxgeomBOX(2);
    const bool rational = !nonrational;
    double first[3];
    GetCtlpt(0, first);
    box.AddPt(first);
    double end[2] = {first[0], first[1]};
    if (N() < 3 || SplitQuadraticP(*this)) {
        for (int i = 0; i + 2 <= N(); i += 2)
            KxQuadBezPieceBox(Ctlpt(i), Ctlpt(i + 1), Ctlpt(i + 2), rational, box, end);
        return;
    }
    KxgeomBEZcrv bez(*this);
    for (int k = 0; k < bez.PieceCount(); ++k) {
        bez.SelectPiece(k);
        KxQuadBezPieceBox(bez.Ctlpt(0), bez.Ctlpt(1), bez.Ctlpt(2), rational, box, end);
    }
}

KxgeomBOX KxgeomBSPLcrv::GetCtlptBox(bool tight) const
{
    std::atomic<const KxgeomBOX*>& published = tight ? tightBoxPublished : boxPublished;
    if (const KxgeomBOX* ready = published.load(std::memory_order_acquire))
        return *ready;
    // The box is a cache of the curve: building it does not change the curve.
    auto& self = const_cast<KxgeomBSPLcrv&>(*this);
    std::lock_guard<std::mutex> lock(BoxLock());
    const KxgeomBOX& built = CachedBox(
        self.box, &self.boxRetired, [&] { return tight && !boxTight; },
        [&](KxgeomBOX& fresh) {
            ComputeBox(fresh, tight);
            self.boxTight = tight;
        });
    boxPublished.store(&built, std::memory_order_release);
    if (boxTight)
        tightBoxPublished.store(&built, std::memory_order_release);
    return built;
}

double KxgeomBSPLcrv::CtlptBoxSize() const
{
    return GetCtlptBox(false).MaxSide();
}

double KxgeomBSPLcrv::CtlptBoxMaxAbs() const
{
    return GetCtlptBox(false).MaxAbsCoord();
}

void KxgeomBSPLcrv::XformCtlptBox(KxgeomBOX& box, const KxviewMATRIX& matrix) const
{
    CrvBox(box, 3, *this, &matrix);
}

// ---------------------------------------------------------------------------
// Surfaces

void KxgeomBSPLsrf::ComputeCtlptBox(KxgeomBOX& box) const
{
    NetBox(box, *this, nullptr);
}

void KxgeomBSPLsrf::XformCtlptBox(KxgeomBOX& box, const KxviewMATRIX& matrix) const
{
    NetBox(box, *this, &matrix);
}

KxgeomBOX KxgeomBSPLsrf::GetCtlptBox() const
{
    if (const KxgeomBOX* ready = boxPublished.load(std::memory_order_acquire))
        return *ready;
    auto& self = const_cast<KxgeomBSPLsrf&>(*this);
    std::lock_guard<std::mutex> lock(BoxLock());
    const KxgeomBOX& built = CachedBox(
        self.box, nullptr, [] { return false; }, [&](KxgeomBOX& fresh) { ComputeCtlptBox(fresh); });
    boxPublished.store(&built, std::memory_order_release);
    return built;
}

double KxgeomBSPLsrf::CtlptBoxSize() const
{
    return GetCtlptBox().MaxSide();
}

double KxgeomBSPLsrf::CtlptBoxMaxAbs() const
{
    return GetCtlptBox().MaxAbsCoord();
}

double KxgeomBSPLsrf::MaxCtlRowLength(int dir) const
{
    dir = dir == 0 ? 0 : 1;
    if (!net || !uknots.ShapeP() || !vknots.ShapeP())
        return 0.0;
    const int count = Knots(dir).n + 1;
    const int lastOther = Knots(1 - dir).n;
    const int64_t stepBytes = int64_t(sizeof(double)) * CtlptStep(dir);
    auto rowLength = [&](int r) {
        const double* first = dir == 0 ? Ctlpt(0, r) : Ctlpt(r, 0);
        KxcomputeLENGTH walk;
        walk.SetPoints(first, stride, nonrational, count, stepBytes);
        walk.Compute();
        return walk.sum;
    };
    double best = std::max(rowLength(0), rowLength(lastOther));
    if (lastOther > 1)
        best = std::max(best, rowLength(lastOther / 2));
    return best;
}

void KxgeomBSPLsrf::UVScaleFactors(double& su, double& sv) const
{
    su = MaxCtlRowLength(0);
    sv = MaxCtlRowLength(1);
    if (!(su > 0.0) && !(sv > 0.0)) {
        // Every control row collapsed to a point: no direction is longer.
        su = sv = 1.0;
        return;
    }
    if (su > 100.0 * sv)
        sv = 0.01 * su;
    else if (sv > 100.0 * su)
        su = 0.01 * sv;
    if (su > 100.0 || sv > 100.0) {
        const double f = 100.0 / std::max(su, sv);
        su *= f;
        sv *= f;
    }
    if (su < 1.0 || sv < 1.0) {
        const double f = 1.0 / std::min(su, sv);
        su *= f;
        sv *= f;
    }
}

void KxgeomBSPLsrf::UVParamTolerances(double* out, Kxtolerances& tol) const
{
    double su = 1.0, sv = 1.0;
    UVScaleFactors(su, sv);
    for (int d = 0; d < 2; ++d) {
        KxtolPARAMscope scope(tol, Knots(d).RangeLength());
        out[d] = tol.ParamTol();
    }
    if (su > sv)
        out[1] *= su / sv;
    else
        out[0] *= sv / su;
}
