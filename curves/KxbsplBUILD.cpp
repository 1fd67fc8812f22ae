/*
 * Builds simple B-spline curves and surfaces (polylines, straight segments, points, bilinear
 * grids, rectangles), edits existing ones in place and answers questions about the sides of a
 * surface. The builders that check their input return null when it does not fit; otherwise they
 * hand over a new object that the caller owns. Larger builders rest on smaller ones: a plane over
 * a box becomes a rectangle, which starts as a 2 by 2 bilinear grid. Rational control points are
 * held multiplied by their weight, with the weight last, and the edits must respect that. Sides
 * are numbered 0 to 3 counterclockwise round the parameter domain, starting at the lowest v.
 */
#include "curves/KxbsplBUILD.h"

#include "analysis/KxanalyFORMS.h"
#include "curves/KxbsplREFINE.h"
#include "curves/KxgeomBEZcrv.h"
#include "curves/KxgeomBOX.h"
#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"
#include "foundation/KxlinALG.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{

// Clamped degree 1 knots for m control points, m + 2 values in all, so that point i lies at
// parameter i. For m = 4 they are 0, 0, 1, 2, 3, 3. The breakpoints held with the record belong to
// the old values and are dropped.
void SetIntegerKnots(KxbsplKNOTS& kv, int m)
{
    double* k = kv.knots;
    k[0] = 0.0;
    for (int i = 0; i < m; ++i)
        k[i + 1] = double(i);
    k[m + 1] = double(m - 1);
    kv.DropBreakpoints();
}

double KnotTol()
{
    return KxGetTolerances().SameKnotTolerance;
}

// Null for a surface of another kind, so callers can use the result as the test.
KxbsplOFFSET* AsOffset(KxgeomBSPLsrf& srf)
{
    return srf.GetKind() == KxgeomBSPLsrf::KIND_OFFSET ? dynamic_cast<KxbsplOFFSET*>(&srf) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Curves

KxgeomBSPLcrv* KxBsplPolyline(const double* points, int m, int dim, int srcStride)
{
    if (m < 2 || (dim != 2 && dim != 3))
        return nullptr;
    if (srcStride <= 0)
        srcStride = dim;
    auto crv =
        std::make_unique<KxgeomBSPLcrv>(m - 1, 1, true, dim == 2, nullptr,
                                        m == 2 ? KxgeomBSPLcrv::FORM_SEGMENT : KxgeomBSPLcrv::FORM_GENERAL);
    SetIntegerKnots(crv->knots, m);
    for (int i = 0; i < m; ++i)
        std::memcpy(crv->Ctlpt(i), points + std::ptrdiff_t(i) * srcStride, sizeof(double) * size_t(dim));
    return crv.release();
}

KxgeomBSPLcrv* KxBsplLineSeg(const double* P0, const double* P1, int d, int dim)
{
    if (d < 1 || (dim != 2 && dim != 3))
        return nullptr;
    auto crv = std::make_unique<KxgeomBSPLcrv>(d, d, true, dim == 2, nullptr, KxgeomBSPLcrv::FORM_SEGMENT);
    crv->knots.SetBezier(0.0, 1.0);
    // Evenly spaced control points make a Bezier curve of any degree run linearly in its
    // parameter; for d = 3 they lie at 0, 1/3, 2/3 and 1 of the way. The two ends are copied
    // rather than blended, so they match P0 and P1 to the last bit.
    for (int i = 0; i <= d; ++i) {
        double* p = crv->Ctlpt(i);
        const double t = double(i) / double(d);
        for (int c = 0; c < dim; ++c)
            p[c] = i == 0 ? P0[c] : i == d ? P1[c] : (1.0 - t) * P0[c] + t * P1[c];
    }
    return crv.release();
}

// The same segment with the parameter running from 0 to its length, so the curve moves at unit
// speed.
KxgeomBSPLcrv* KxBsplLineSegLen(const double* P0, const double* P1, int d, int dim)
{
    KxgeomBSPLcrv* crv = KxBsplLineSeg(P0, P1, d, dim);
    if (crv)
        crv->knots.SetBezier(0.0, std::sqrt(KxSqrDistance(P0, P1, dim)));
    return crv;
}

KxgeomBSPLcrv* KxBsplPointCrv(const double* point, int stride, int d, bool nonrational)
{
    // The stride and the rational flag together tell whether the point is planar: 2 nonrational or
    // 3 rational is 2D, 3 nonrational or 4 rational is 3D. Other pairs, such as 2 rational, fail
    // the next test.
    const bool planar = stride + int(nonrational) == 3;
    if (d < 1 || 4 - int(nonrational) - int(planar) != stride)
        return nullptr;
    auto crv = std::make_unique<KxgeomBSPLcrv>(d, d, nonrational, planar, nullptr, KxgeomBSPLcrv::FORM_POINT);
    crv->knots.SetBezier(0.0, 1.0);
    for (int i = 0; i <= d; ++i)
        std::memcpy(crv->Ctlpt(i), point, sizeof(double) * size_t(stride));
    return crv.release();
}

// A curve that stays at the 3D point P but has the degree, knots and weights of the model. P is an
// ordinary point, so it is multiplied by each weight here. The result is 3D even if the model is
// planar, which is why the weight is read at the model's last place and written at index 3.
KxgeomBSPLcrv* KxBsplConstCrvLike(const double* P, const KxgeomBSPLcrv& model)
{
    auto crv = std::make_unique<KxgeomBSPLcrv>(model.N(), model.Degree(), model.nonrational, false, nullptr,
                                               KxgeomBSPLcrv::FORM_POINT);
    crv->knots.CopyKnotValues(model.knots);
    for (int i = 0; i <= model.N(); ++i) {
        double* p = crv->Ctlpt(i);
        if (model.nonrational) {
            std::memcpy(p, P, sizeof(double) * 3);
        } else {
            const double w = model.Ctlpt(i)[model.stride - 1];
            for (int c = 0; c < 3; ++c)
                p[c] = w * P[c];
            p[3] = w;
        }
    }
    return crv.release();
}

// ---------------------------------------------------------------------------
// Surfaces

KxgeomBSPLsrf* KxBsplBilinearGrid(const double* points, int mu, int mv, bool rational)
{
    if (mu < 2 || mv < 2)
        return nullptr;
    auto srf = std::make_unique<KxgeomBSPLsrf>(mu - 1, mv - 1, 1, 1, !rational, nullptr, false, false,
                                               KxgeomBSPLsrf::KIND_GENERAL);
    SetIntegerKnots(srf->uknots, mu);
    SetIntegerKnots(srf->vknots, mv);
    std::memcpy(srf->net, points, sizeof(double) * size_t(mu) * size_t(mv) * size_t(srf->stride));
    return srf.release();
}

KxgeomBSPLsrf* KxMakeRectangle(const double* O, double a, const double* U, double b, const double* V)
{
    const double tol = KnotTol();
    // Written as a negated comparison so that a NaN size is refused too.
    if (!(a >= tol) || !(b >= tol))
        return nullptr;
    double pts[12];
    for (int c = 0; c < 3; ++c) {
        pts[c] = O[c];
        pts[3 + c] = O[c] + a * U[c];
        pts[6 + c] = O[c] + b * V[c];
        pts[9 + c] = O[c] + a * U[c] + b * V[c];
    }
    std::unique_ptr<KxgeomBSPLsrf> srf(KxBsplBilinearGrid(pts, 2, 2, false));
    srf->kind = KxgeomBSPLsrf::KIND_PLANAR;
    // Replacing the integer knots makes the surface O + u U + v V, the same parameters as the
    // plane attached below. They are lengths only if U and V are unit vectors.
    srf->uknots.SetBezier(0.0, a);
    srf->vknots.SetBezier(0.0, b);
    auto plane = std::make_unique<Kxplane>();
    plane->flag = 0;
    std::memcpy(plane->origin, O, sizeof plane->origin);
    double n[3];
    KxCrossProduct(n, U, V);
    KxNormalize(plane->normal, n, 3);
    plane->cornerFlag = true;
    std::memcpy(plane->refDir, U, sizeof plane->refDir);
    srf->SetAnalySrf(plane.release(), true);
    return srf.release();
}

KxgeomBSPLsrf* KxPlaneBsplSrfOverBox(const double* O, const double* U, const double* V, const KxgeomBOX& box)
{
    if (box.EmptyP())
        return nullptr;
    const double uu = KxDotProduct(U, U, 3), vv = KxDotProduct(V, V, 3);
    if (!(uu > 0.0) || !(vv > 0.0))
        return nullptr;
    double lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX};
    KxgeomBOX::CornerIterator it;
    KxgeomBOX::CornerIter(it, box);
    while (const double* P = KxgeomBOX::NextCorner(it)) {
        double d[3];
        KxSubVectors(d, P, O, 3);
        // Dividing by the squared length gives coordinates in multiples of U and V, which need not
        // be unit vectors but are taken as perpendicular.
        const double t[2] = {KxDotProduct(d, U, 3) / uu, KxDotProduct(d, V, 3) / vv};
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], t[k]);
            hi[k] = std::max(hi[k], t[k]);
        }
    }
    // Adds 5% of the extent at each end: 0 to 10 becomes -0.5 to 10.5. A direction without extent
    // gets no margin, and KxMakeRectangle then returns null for it.
    for (int k = 0; k < 2; ++k)
        if (hi[k] > lo[k]) {
            const double m = 0.05 * (hi[k] - lo[k]);
            lo[k] -= m;
            hi[k] += m;
        }
    double origin[3];
    KxLinComb3(origin, 1.0, O, lo[0], U, lo[1], V, 3);
    const double ext[2] = {std::max(hi[0] - lo[0], 0.0), std::max(hi[1] - lo[1], 0.0)};
    return KxMakeRectangle(origin, ext[0], U, ext[1], V);
}

// ---------------------------------------------------------------------------
// Curve modifiers

void KxReverse(KxgeomBSPLcrv& crv)
{
    KxReverseDir(crv.knots, crv.ctlpts, crv.stride, 1);
    crv.ClearBreakpoints();
    crv.ClearCaches(false);
}

void KxSwapXY(KxgeomBSPLcrv& crv)
{
    for (int i = 0; i <= crv.N(); ++i)
        std::swap(crv.Ctlpt(i)[0], crv.Ctlpt(i)[1]);
    crv.ClearCaches(true);
}

void KxAffineMap2D(KxgeomBSPLcrv& crv, double sx, double sy, double ox, double oy)
{
    for (int i = 0; i <= crv.N(); ++i) {
        double* p = crv.Ctlpt(i);
        // Stored coordinates carry the weight, so the offset must carry it too. With weight 2, x =
        // 3 is stored as 6; an offset of 5 gives 6 + 10 = 16, which is x = 8.
        const double w = crv.nonrational ? 1.0 : p[crv.stride - 1];
        p[0] = sx * p[0] + w * ox;
        p[1] = sy * p[1] + w * oy;
    }
    crv.ClearCaches(true);
}

// Moves coordinate k by one period, b - a, at control points outside the interval by more than the
// knot tolerance: for 0 to 10, 12 becomes 2. The shift is made once, so 25 only becomes 15. False
// means either a bad k or that nothing moved.
bool KxWrapCoord(KxgeomBSPLcrv& crv, int k, double a, double b)
{
    if (k < 0 || k >= crv.Dim())
        return false;
    const double per = b - a, tol = KnotTol();
    const int n = crv.N();
    auto weight = [&](int i) { return crv.nonrational ? 1.0 : crv.Ctlpt(i)[crv.stride - 1]; };
    auto get = [&](int i) { return crv.Ctlpt(i)[k] / weight(i); };
    auto set = [&](int i, double v) { crv.Ctlpt(i)[k] = v * weight(i); };
    bool changed = false;
    for (int i = 0; i <= n; ++i) {
        const double x = get(i);
        if (x < a - tol) {
            set(i, x + per);
            changed = true;
        } else if (x > b + tol) {
            set(i, x - per);
            changed = true;
        }
    }
    if (!changed || n <= 1)
        return changed;
    auto fixEnd = [&](int end, int next) {
        if (std::fabs(get(end) - get(next)) > 0.95 * per)
            set(end, get(next) < per / 2.0 ? a : b);
    };
    fixEnd(0, 1);
    fixEnd(n, n - 1);
    return true;
}

// ---------------------------------------------------------------------------
// Surface modifiers

namespace
{

// Reversing or swapping parameters turns the surface normal round, so an offset distance must
// change sign for the offset to stay on the same side. Returns the new distance, or 0 for a
// surface that is not an offset.
double NegateOffset(KxgeomBSPLsrf& srf)
{
    if (KxbsplOFFSET* off = AsOffset(srf)) {
        off->distance = -off->distance;
        return off->distance;
    }
    return 0.0;
}

} // namespace

double KxReverseU(KxgeomBSPLsrf& srf)
{
    KxReverseDir(srf.uknots, srf.net, srf.stride, srf.vknots.n + 1);
    srf.ClearBreakpoints();
    srf.ClearCaches();
    return NegateOffset(srf);
}

double KxReverseV(KxgeomBSPLsrf& srf)
{
    srf.vknots.Reverse();
    const int nv = srf.vknots.n;
    const size_t rowValues = size_t(srf.uknots.n + 1) * size_t(srf.stride);
    // Rows of constant v are contiguous, so whole rows are exchanged. With an odd number of rows
    // the middle one stays in place.
    for (int j = 0; j < (nv + 1) / 2; ++j)
        std::swap_ranges(srf.Ctlpt(0, j), srf.Ctlpt(0, j) + rowValues, srf.Ctlpt(0, nv - j));
    srf.ClearBreakpoints();
    srf.ClearCaches();
    return NegateOffset(srf);
}

void KxSwapUV(KxgeomBSPLsrf& srf, bool keepOffsetSign)
{
    // The transposition needs the old counts, so it must come before the knot records are swapped.
    KxTransposeInPlace(srf.net, srf.uknots.n + 1, srf.vknots.n + 1, srf.stride);
    srf.SwapKnotRecords();
    std::swap(srf.closedU, srf.closedV);
    if (srf.analy)
        KxAnalySwapCircularDir(*srf.analy);
    srf.ClearBreakpoints();
    srf.ClearCaches();
    if (!keepOffsetSign)
        NegateOffset(srf);
}

bool KxCopyKnots(KxgeomBSPLsrf& srf, const KxgeomBSPLsrf& other)
{
    // Both directions are compared before anything is copied, so a refused call leaves the surface
    // unchanged.
    if (srf.uknots.n != other.uknots.n || srf.uknots.degree != other.uknots.degree ||
        srf.vknots.n != other.vknots.n || srf.vknots.degree != other.vknots.degree)
        return false;
    srf.uknots.CopyKnotValues(other.uknots);
    srf.vknots.CopyKnotValues(other.vknots);
    return true;
}

// ---------------------------------------------------------------------------
// Sides

double KxSideParam(const KxgeomBSPLsrf& srf, int side)
{
    switch (side) {
    case 0:
        return srf.vknots.RangeStart();
    case 1:
        return srf.uknots.RangeEnd();
    case 2:
        return srf.vknots.RangeEnd();
    case 3:
        return srf.uknots.RangeStart();
    default:
        return 0.0;
    }
}

KxgeomBSPLcrv* KxGetSideCrv(const KxgeomBSPLsrf& srf, int side, double& param)
{
    if (side < 0 || side > 3)
        return nullptr;
    param = KxSideParam(srf, side);
    return srf.IsoCrv(param, (side == 0 || side == 2) ? 0 : 1);
}

// Sides 2 and 3 are reversed so that the four curves, taken in order, run head to tail round the
// domain. KxSideDirection2D gives the matching directions.
KxgeomBSPLcrv* KxGetLoopSideCrv(const KxgeomBSPLsrf& srf, int side, double& param)
{
    KxgeomBSPLcrv* crv = KxGetSideCrv(srf, side, param);
    if (crv && (side == 2 || side == 3))
        KxReverse(*crv);
    return crv;
}

void KxSideDirection2D(int side, double* out)
{
    static const double dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    if (side < 0 || side > 3)
        return;
    out[0] = dirs[side][0];
    out[1] = dirs[side][1];
}

// Finds the sides shared by two points, one on sides a and b, the other on c and d, where -1 means
// none. For (0, 1) and (1, 2) the result is first = 1, second = -1. A point on a single side must
// have it in a or c, since -1 there counts as no side at all.
void KxCommonSides(int a, int b, int c, int d, int& first, int& second)
{
    if (a == -1 || c == -1) {
        first = second = -1;
    } else if (a == c) {
        first = a;
        second = b == d ? b : -1;
    } else if (a == d) {
        first = a;
        second = b == c ? b : -1;
    } else {
        first = (b == c || b == d) ? b : -1;
        second = -1;
    }
}

// ---------------------------------------------------------------------------
// Other

bool KxParallelogramP(const KxgeomBSPLsrf& srf, double tol)
{
    if (!srf.nonrational || srf.uknots.degree > 1 || srf.vknots.degree > 1)
        return false;
    if (KxBreakpointsOf(srf.uknots).size() > 2 || KxBreakpointsOf(srf.vknots).size() > 2)
        return false;
    double P00[3], P10[3], P01[3], P11[3];
    srf.GetCtlpt(0, 0, P00);
    srf.GetCtlpt(1, 0, P10);
    srf.GetCtlpt(0, 1, P01);
    srf.GetCtlpt(1, 1, P11);
    // The twist of the bilinear patch, zero exactly when the corners form a parallelogram. Lifting
    // one corner of a flat square by 0.1 gives a length of 0.1.
    double e[3];
    for (int c = 0; c < 3; ++c)
        e[c] = P00[c] - P10[c] - P01[c] + P11[c];
    return KxVecLength(e, 3) < tol;
}

// f is the total growth, half at each end: 0.1 turns 0 to 10 into -0.5 to 10.5. Empty or reversed
// intervals stay as they are.
void KxWidenInterval(double* iv, double f)
{
    if (!(iv[0] < iv[1]))
        return;
    const double h = (f / 2.0) * (iv[1] - iv[0]);
    iv[0] -= h;
    iv[1] += h;
}
