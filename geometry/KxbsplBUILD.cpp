/*
 * Fills fresh curves and surfaces in a fixed order: the constructor sets the sizes, the knot
 * record is written, the control points are copied or computed, and a validity check turns a bad
 * result into null. The later methods change existing objects in place, moving control points and
 * knots together before dropping what was derived from them. Rational points are stored already
 * multiplied by their weight, so a translation has to be multiplied by the weight too. The side
 * functions share one numbering that runs counter-clockwise round the parameter rectangle.
 */
#include "geometry/KxbsplBUILD.h"

#include "geometry/KxanalyFORMS.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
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

// Needs a degree-1 record with room for m + 2 knots. For m = 4 the loop puts 0, 1, 2, 3 into k[1]
// to k[4] and the two outer writes repeat the ends, giving 0, 0, 1, 2, 3, 3.
void SetIntegerKnots(KxbsplKNOTS& kv, int m)
{
    double* k = kv.knots;
    k[0] = 0.0;
    for (int i = 0; i < m; ++i)
        k[i + 1] = double(i);
    k[m + 1] = double(m - 1);
    // The values were written through the raw pointer, so breakpoints kept from earlier knots have
    // to be dropped here.
    kv.DropBreakpoints();
}

double KnotTol()
{
    return KxGetTolerances().SameKnotTolerance;
}

// A built object that fails the validity check (points not finite, an empty
// range, weights that vanish) is refused: null.
template <class T> KxrPTR<T> Checked(KxrPTR<T> obj)
{
    // A null object skips the test and comes back as null, so a builder can pass on the result of
    // a failed step.
    if (obj && !obj->ValidP())
        return {};
    return obj;
}

} // namespace

// ---------------------------------------------------------------------------
// Curves

KxrPTR<KxgeomBSPLcrv> KxBsplPolyline(const double* points, int m, int dim, int srcStride)
{
    if (m < 2 || (dim != 2 && dim != 3))
        return nullptr;
    if (srcStride <= 0)
        srcStride = dim;
    auto crv = KxMakeRef<KxgeomBSPLcrv>(m - 1, 1, true, dim == 2, std::vector<double>{},
                                        m == 2 ? KxgeomBSPLcrv::FORM_SEGMENT : KxgeomBSPLcrv::FORM_GENERAL);
    // The KnotEDIT temporary lives to the end of this statement, so the record is written while
    // the edit is still open.
    SetIntegerKnots(KxgeomBSPLcrv::KnotEDIT(*crv).Record(), m);
    // The index is widened before the multiplication so that a large offset does not overflow int.
    // Only dim values are taken per point: with srcStride 4 and dim 3 the fourth value is skipped.
    for (int i = 0; i < m; ++i)
        std::memcpy(crv->Ctlpt(i), points + std::ptrdiff_t(i) * srcStride, sizeof(double) * size_t(dim));
    return Checked(std::move(crv));
}

KxrPTR<KxgeomBSPLcrv> KxBsplLineSeg(const double* P0, const double* P1, int d, int dim)
{
    if (d < 1 || (dim != 2 && dim != 3))
        return nullptr;
    auto crv =
        KxMakeRef<KxgeomBSPLcrv>(d, d, true, dim == 2, std::vector<double>{}, KxgeomBSPLcrv::FORM_SEGMENT);
    KxgeomBSPLcrv::KnotEDIT(*crv).Record().SetBezier(0.0, 1.0);
    // The ends are copied, not blended, so they equal the input exactly. For d = 3 the inner
    // points lie at 1/3 and 2/3 of the way; this even spacing makes the point move linearly with
    // the parameter.
    for (int i = 0; i <= d; ++i) {
        double* p = crv->Ctlpt(i);
        const double t = double(i) / double(d);
        for (int c = 0; c < dim; ++c)
            p[c] = i == 0 ? P0[c] : i == d ? P1[c] : (1.0 - t) * P0[c] + t * P1[c];
    }
    return Checked(std::move(crv));
}

KxrPTR<KxgeomBSPLcrv> KxBsplLineSegLen(const double* P0, const double* P1, int d, int dim)
{
    KxrPTR<KxgeomBSPLcrv> crv = KxBsplLineSeg(P0, P1, d, dim);
    // Control points do not depend on the range, so replacing the knots is enough, and the even
    // spacing then gives unit speed. Coincident points lead to the empty range [0, 0], which the
    // final check refuses.
    if (crv)
        KxgeomBSPLcrv::KnotEDIT(*crv).Record().SetBezier(0.0, std::sqrt(KxSqrDistance(P0, P1, dim)));
    return Checked(std::move(crv));
}

KxrPTR<KxgeomBSPLcrv> KxBsplPointCrv(const double* point, int stride, int d, bool nonrational)
{
    // The sum identifies the layout: 2 + 1 (plain 2D) and 3 + 0 (weighted 2D) are planar, 3 + 1
    // and 4 + 0 are 3D. The next test refuses mismatches, such as stride 4 with nonrational, where
    // 3 values are expected.
    const bool planar = stride + int(nonrational) == 3;
    if (d < 1 || 4 - int(nonrational) - int(planar) != stride)
        return nullptr;
    auto crv =
        KxMakeRef<KxgeomBSPLcrv>(d, d, nonrational, planar, std::vector<double>{}, KxgeomBSPLcrv::FORM_POINT);
    KxgeomBSPLcrv::KnotEDIT(*crv).Record().SetBezier(0.0, 1.0);
    for (int i = 0; i <= d; ++i)
        std::memcpy(crv->Ctlpt(i), point, sizeof(double) * size_t(stride));
    return Checked(std::move(crv));
}

KxrPTR<KxgeomBSPLcrv> KxBsplConstCrvLike(const double* P, const KxgeomBSPLcrv& model)
{
    auto crv = KxMakeRef<KxgeomBSPLcrv>(model.N(), model.Degree(), model.NonrationalP(), false,
                                        std::vector<double>{}, KxgeomBSPLcrv::FORM_POINT);
    // Copying knot values relies on equal n and degree, which the constructor call above took from
    // the model.
    KxgeomBSPLcrv::KnotEDIT(*crv).Record().CopyKnotValues(model.Knots());
    for (int i = 0; i <= model.N(); ++i) {
        double* p = crv->Ctlpt(i);
        if (model.NonrationalP()) {
            std::memcpy(p, P, sizeof(double) * 3);
        } else {
            // The model may be 2D, so its weight is read from the last place of its own stride,
            // while the result is 3D and keeps it in p[3]. With P scaled by the same weight, the
            // division by the weight gives back P along the whole curve.
            const double w = model.Ctlpt(i)[model.Stride() - 1];
            for (int c = 0; c < 3; ++c)
                p[c] = w * P[c];
            p[3] = w;
        }
    }
    return Checked(std::move(crv));
}

// ---------------------------------------------------------------------------
// Surfaces

KxrPTR<KxgeomBSPLsrf> KxBsplBilinearGrid(const double* points, int mu, int mv, bool rational)
{
    if (mu < 2 || mv < 2)
        return nullptr;
    auto srf = KxMakeRef<KxgeomBSPLsrf>(mu - 1, mv - 1, 1, 1, !rational, std::vector<double>{}, false, false,
                                        KxgeomBSPLsrf::KIND_GENERAL);
    SetIntegerKnots(KxgeomBSPLsrf::KnotEDIT(*srf, 0).Record(), mu);
    SetIntegerKnots(KxgeomBSPLsrf::KnotEDIT(*srf, 1).Record(), mv);
    // A single block copy works because the input has the layout of the net, u index fastest.
    // Rational input is stored as given, so its coordinates must already be multiplied by the
    // weight in fourth place.
    std::memcpy(srf->Net(), points, sizeof(double) * size_t(mu) * size_t(mv) * size_t(srf->Stride()));
    return Checked(std::move(srf));
}

KxrPTR<KxgeomBSPLsrf> KxgeomBSPLsrf::MakeRectangle(const double* O, double a, const double* U, double b,
                                                   const double* V)
{
    const double tol = KnotTol();
    // Written as negated comparisons so that a NaN extent is refused as well.
    if (!(a >= tol) || !(b >= tol))
        return nullptr;
    double pts[12];
    for (int c = 0; c < 3; ++c) {
        pts[c] = O[c];
        pts[3 + c] = O[c] + a * U[c];
        pts[6 + c] = O[c] + b * V[c];
        pts[9 + c] = O[c] + a * U[c] + b * V[c];
    }
    KxrPTR<KxgeomBSPLsrf> srf = KxBsplBilinearGrid(pts, 2, 2, false);
    if (!srf)
        return {};
    // The bilinear grid comes with ranges [0, 1]; stretching them to [0, a] and [0, b] makes the
    // point at (u, v) equal to O + u U + v V, so parameters are lengths when U and V are unit
    // vectors.
    srf->kind = KxgeomBSPLsrf::KIND_PLANAR;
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
    // release() gives up the unique_ptr's ownership, and the KxrPTR made from the raw pointer
    // takes it over.
    srf->SetAnalySrf(KxrPTR<KxanalySRF>(plane.release()), true);
    return Checked(std::move(srf));
}

KxrPTR<KxgeomBSPLsrf> KxPlaneBsplSrfOverBox(const double* O, const double* U, const double* V,
                                            const KxgeomBOX& box)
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
        // Dividing by the squared length gives multiples of U and V instead of distances: with |U|
        // = 2 and a corner 6 along U, t is 12 / 4 = 3. These are coordinates in the plane when U
        // and V are perpendicular.
        const double t[2] = {KxDotProduct(d, U, 3) / uu, KxDotProduct(d, V, 3) / vv};
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], t[k]);
            hi[k] = std::max(hi[k], t[k]);
        }
    }
    // A range of 0 to 10 becomes -0.5 to 10.5. A zero range is left alone, so a flat extent
    // reaches MakeRectangle unwidened and is refused there.
    for (int k = 0; k < 2; ++k)
        if (hi[k] > lo[k]) {
            const double m = 0.05 * (hi[k] - lo[k]);
            lo[k] -= m;
            hi[k] += m;
        }
    double origin[3];
    KxLinComb3(origin, 1.0, O, lo[0], U, lo[1], V, 3);
    const double ext[2] = {std::max(hi[0] - lo[0], 0.0), std::max(hi[1] - lo[1], 0.0)};
    return KxgeomBSPLsrf::MakeRectangle(origin, ext[0], U, ext[1], V);
}

// ---------------------------------------------------------------------------
// Curve modifiers

void KxgeomBSPLcrv::Reverse()
{
    // Points and knots are turned round in one call, because reversing just one of them would
    // change the shape. The curve counts as a single row of points.
    knots.ReverseDir(ctlpts, stride, 1);
    ClearBreakpoints();
    ClearCaches(false);
}

void KxgeomBSPLcrv::SwapXY()
{
    for (int i = 0; i <= N(); ++i)
        std::swap(Ctlpt(i)[0], Ctlpt(i)[1]);
    ClearCaches(true);
}

void KxgeomBSPLcrv::AffineMap2D(double sx, double sy, double ox, double oy)
{
    for (int i = 0; i <= N(); ++i) {
        double* p = Ctlpt(i);
        // The stored value is w x, so adding w ox gives w (sx x + ox). With w = 2, x = 3, sx = 1
        // and ox = 5 the stored 6 becomes 16, which is 2 times 8.
        const double w = nonrational ? 1.0 : p[stride - 1];
        p[0] = sx * p[0] + w * ox;
        p[1] = sy * p[1] + w * oy;
    }
    ClearCaches(true);
}

// Shifts control points whose coordinate k lies outside [a, b] by one period, at most once per
// point, and tells whether something moved. With a = 0 and b = 6, a value of -1 becomes 5. Values
// within the tolerance of a limit stay as they are.
bool KxgeomBSPLcrv::WrapCoord(int k, double a, double b)
{
    if (k < 0 || k >= Dim())
        return false;
    const double per = b - a, tol = KnotTol();
    const int n = N();
    auto weight = [&](int i) { return nonrational ? 1.0 : Ctlpt(i)[stride - 1]; };
    auto get = [&](int i) { return Ctlpt(i)[k] / weight(i); };
    auto set = [&](int i, double v) { Ctlpt(i)[k] = v * weight(i); };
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
    // On a periodic coordinate a and b are the same place, so an end point may sit on the opposite
    // side from its neighbour. With a = 0 and b = 6, an end at 6 next to 0.1 differs by 5.9, more
    // than 5.7, and is set to 0.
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

// Negates an offset surface's distance; the new distance, 0 for other surfaces.
double NegateOffset(KxgeomBSPLsrf& srf)
{
    if (srf.GetKind() != KxgeomBSPLsrf::KIND_OFFSET)
        return 0.0;
    auto* off = dynamic_cast<KxbsplOFFSET*>(&srf);
    if (!off)
        return 0.0;
    // Reversing one direction or exchanging the two flips the surface normal, so the distance must
    // change sign for the offset to stay on the same side.
    off->distance = -off->distance;
    return off->distance;
}

} // namespace

double KxgeomBSPLsrf::ReverseU()
{
    uknots.ReverseDir(net, stride, vknots.n + 1);
    ClearBreakpoints();
    ClearCaches();
    return NegateOffset(*this);
}

double KxgeomBSPLsrf::ReverseV()
{
    // Row j exchanged with row nv - j: the rows are the "points" along v.
    vknots.ReverseDir(net, (uknots.n + 1) * stride, 1);
    ClearBreakpoints();
    ClearCaches();
    return NegateOffset(*this);
}

void KxgeomBSPLsrf::SwapUV(bool keepOffsetSign)
{
    // The transpose must come first: it reads the old point counts, which SwapKnotRecords
    // exchanges.
    KxTransposeInPlace(net, uknots.n + 1, vknots.n + 1, stride);
    SwapKnotRecords();
    std::swap(closedU, closedV);
    if (analy)
        analy->SwapCircularDir();
    ClearBreakpoints();
    ClearCaches();
    if (!keepOffsetSign)
        NegateOffset(*this);
}

bool KxgeomBSPLsrf::CopyKnots(const KxgeomBSPLsrf& other)
{
    // Sizes are compared before anything is written, so a false result leaves this surface
    // unchanged.
    if (uknots.n != other.uknots.n || uknots.degree != other.uknots.degree || vknots.n != other.vknots.n ||
        vknots.degree != other.vknots.degree)
        return false;
    uknots.CopyKnotValues(other.uknots);
    vknots.CopyKnotValues(other.vknots);
    return true;
}

// ---------------------------------------------------------------------------
// Sides

double KxgeomBSPLsrf::SideParam(int side) const noexcept
{
    switch (side) {
    case 0:
        return vknots.RangeStart();
    case 1:
        return uknots.RangeEnd();
    case 2:
        return vknots.RangeEnd();
    case 3:
        return uknots.RangeStart();
    default:
        return 0.0;
    }
}

KxrPTR<KxgeomBSPLcrv> KxgeomBSPLsrf::GetSideCrv(int side, double& param) const
{
    if (side < 0 || side > 3)
        return {};
    param = SideParam(side);
    // Sides 0 and 2 hold v fixed and run along u; sides 1 and 3 hold u fixed.
    return IsoCrv(param, (side == 0 || side == 2) ? 0 : 1);
}

KxrPTR<KxgeomBSPLcrv> KxgeomBSPLsrf::GetLoopSideCrv(int side, double& param) const
{
    KxrPTR<KxgeomBSPLcrv> crv = GetSideCrv(side, param);
    // Isoparametric curves run with increasing parameter. Turning sides 2 and 3 round makes the
    // four curves follow each other head to tail, matching KxSideDirection2D.
    if (crv && (side == 2 || side == 3))
        crv->Reverse();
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

// A -1 in first place marks an empty pair. For (1, 2) and (2, 3) the last branch finds 2 as the
// single match; for (0, 3) and (3, 0) the crossed branch gives 0 and 3.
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

bool KxgeomBSPLsrf::ParallelogramP(double tol) const
{
    if (!nonrational || uknots.degree > 1 || vknots.degree > 1)
        return false;
    // More than two breakpoints mean several spans, and then indices 0 and 1 would not be the
    // corners.
    if (KxBreakpointsOf(uknots).size() > 2 || KxBreakpointsOf(vknots).size() > 2)
        return false;
    double P00[3], P10[3], P01[3], P11[3];
    GetCtlpt(0, 0, P00);
    GetCtlpt(1, 0, P10);
    GetCtlpt(0, 1, P01);
    GetCtlpt(1, 1, P11);
    double e[3];
    // The sum vanishes when opposite edges are equal vectors: x values 0, 2, 1, 3 give 0 - 2 - 1 +
    // 3 = 0. The comparison is strict, so a tolerance of zero gives false.
    for (int c = 0; c < 3; ++c)
        e[c] = P00[c] - P10[c] - P01[c] + P11[c];
    return KxVecLength(e, 3) < tol;
}

void KxWidenInterval(double* iv, double f)
{
    if (!(iv[0] < iv[1]))
        return;
    // For [0, 10] and f = 0.1, h is 0.5 and the result is [-0.5, 10.5].
    const double h = (f / 2.0) * (iv[1] - iv[0]);
    iv[0] -= h;
    iv[1] += h;
}

KxrPTR<KxgeomBSPLsrf> KxExtrudeCrvToBsplSrf(const KxgeomBSPLcrv& crv, const double* vector)
{
    if (!crv.ValidP() || !std::isfinite(vector[0]) || !std::isfinite(vector[1]) || !std::isfinite(vector[2]))
        return nullptr;
    // Works on a copy, since To3D changes the curve and the caller's one is const.
    KxgeomBSPLcrv c(crv);
    if (c.Planar2DP())
        c.To3D();
    KxrPTR<KxgeomBSPLsrf> srf(new KxgeomBSPLsrf(c.N(), 1, c.Degree(), 1, c.NonrationalP(), {}, false, false,
                                                KxgeomBSPLsrf::KIND_LINEAR_REVOLUTION));
    KxgeomBSPLsrf::KnotEDIT(*srf, 0).Record().CopyKnotValues(c.Knots());
    KxgeomBSPLsrf::KnotEDIT(*srf, 1).Record().SetBezier(0.0, 1.0);
    for (int i = 0; i <= c.N(); ++i) {
        const double* P = c.Ctlpt(i);
        const double w = c.NonrationalP() ? 1.0 : P[3];
        double* a = srf->Ctlpt(i, 0);
        double* b = srf->Ctlpt(i, 1);
        std::copy(P, P + c.Stride(), a);
        std::copy(P, P + c.Stride(), b);
        // Adding w times the vector moves the point itself by the vector; the weight b[3] stays
        // equal to that of the first row.
        for (int k = 0; k < 3; ++k)
            b[k] += w * vector[k];
    }
    if (!srf->ValidP())
        return nullptr;
    return srf;
}
