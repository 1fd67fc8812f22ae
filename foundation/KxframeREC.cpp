/*
 * Builds, changes, tests and stores frames of an origin and three axes. The constructions from
 * loose vectors copy them in, and those that promise orthonormal axes finish with
 * KxFrameOrthonormalize, whose result 0 counts as success. KxFrameFromOriginZX screens its input
 * first and then picks between the two simpler constructions. The predicates are written so that a
 * NaN makes them false, and the file form keeps one fixed group order for writing and reading.
 */
#include "foundation/KxframeREC.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

double* AxisOf(KxframeREC& frame, int axisIndex)
{
    switch (axisIndex) {
    case 0:
        return frame.xAxis;
    case 1:
        return frame.yAxis;
    case 2:
        return frame.zAxis;
    default:
        return nullptr;
    }
}

bool FiniteP(const double* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool AxesNearUnitP(const KxframeREC& frame)
{
    static constexpr double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
    // These are squared distances: 1e-10 lets each axis tip lie up to 1e-5 from its unit vector.
    return KxSqrDistance(frame.xAxis, ex, 3) <= 1e-10 && KxSqrDistance(frame.yAxis, ey, 3) <= 1e-10 &&
           KxSqrDistance(frame.zAxis, ez, 3) <= 1e-10;
}

} // namespace

void KxFrameFromAxes(KxframeREC& frame, const double* origin, const double* z, const double* x)
{
    // The inputs may point into the frame itself, so they are copied before any of its axes is
    // overwritten.
    double o[3] = {origin[0], origin[1], origin[2]};
    double zz[3] = {z[0], z[1], z[2]};
    double xx[3] = {x[0], x[1], x[2]};
    std::memcpy(frame.origin, o, sizeof o);
    std::memcpy(frame.xAxis, xx, sizeof xx);
    std::memcpy(frame.zAxis, zz, sizeof zz);
    // The order z cross x makes the frame right-handed: (0,0,1) cross (1,0,0) gives (0,1,0).
    KxCrossProduct(frame.yAxis, zz, xx);
}

int KxFrameOrthonormalize(KxframeREC& frame)
{
    return KxOrthoFrame(frame.zAxis, frame.xAxis, frame.yAxis);
}

int KxFrameFromOriginZ(KxframeREC& frame, const double* origin, const double* z)
{
    double o[3] = {origin[0], origin[1], origin[2]};
    double zz[3] = {z[0], z[1], z[2]};
    std::memcpy(frame.origin, o, sizeof o);
    std::memcpy(frame.zAxis, zz, sizeof zz);
    KxPerpendicularVec(frame.zAxis, frame.xAxis);
    return KxFrameOrthonormalize(frame);
}

bool KxFrameFromOriginZX(KxframeREC& frame, const double* origin, const double* z, const double* x)
{
    if (!FiniteP(origin) || !FiniteP(z))
        return false;
    const double zLen = KxVecLength(z, 3);
    if (zLen < 1e-12)
        return false;
    double c[3];
    if (FiniteP(x))
        KxCrossProduct(c, z, x);
    // The cross product's length is |z| |x| times the sine of the angle, so scaling by both
    // lengths tests the sine alone. The 1e-300 floor keeps the right side above zero for a zero x
    // and a unit z, so that case also takes the fallback. The finite test must come first, because
    // c is not set otherwise.
    if (!FiniteP(x) || KxVecLength(c, 3) < 1e-12 * zLen * std::max(KxVecLength(x, 3), 1e-300))
        return KxFrameFromOriginZ(frame, origin, z) == 0;
    KxFrameFromAxes(frame, origin, z, x);
    return KxFrameOrthonormalize(frame) == 0;
}

void KxFrameFromFacet(KxframeREC& frame, const double* facet)
{
    const double* c0 = facet;
    const double* c1 = facet + 3;
    const double* normal = facet + 12;
    double x[3];
    KxSubVectors(x, c1, c0, 3);
    KxNormalize(x, x, 3);
    std::memcpy(frame.origin, c0, 3 * sizeof(double));
    std::memcpy(frame.zAxis, normal, 3 * sizeof(double));
    std::memcpy(frame.xAxis, x, sizeof x);
    double y[3];
    // The normal is stored as given and x is not made square to it; y alone is normalised again,
    // as the cross product is shorter than 1 when they are not perpendicular.
    KxCrossProduct(y, frame.zAxis, frame.xAxis);
    KxNormalize(y, y, 3);
    std::memcpy(frame.yAxis, y, sizeof y);
}

void KxFrameRotateAboutZ(KxframeREC& frame, double theta, int axisIndex)
{
    if (axisIndex != 2)
        return;
    const double c = std::cos(theta), s = std::sin(theta);
    double x[3], y[3];
    // Both new axes are computed before either is stored, since y also needs the old x. A quarter
    // turn gives x' = y and y' = -x.
    KxLinComb2(x, c, frame.xAxis, s, frame.yAxis, 3);
    KxLinComb2(y, -s, frame.xAxis, c, frame.yAxis, 3);
    std::memcpy(frame.xAxis, x, sizeof x);
    std::memcpy(frame.yAxis, y, sizeof y);
}

void KxFrameFlipAxis(KxframeREC& frame, int axisIndex)
{
    // Flipping one axis reverses the handedness, so a frame that passed KxFrameValidP no longer
    // does; flipping a second one restores it.
    if (double* a = AxisOf(frame, axisIndex))
        KxNegateDoubles(a, 3);
}

bool KxFrameIdentityP(const KxframeREC& frame)
{
    return KxDotProduct(frame.origin, frame.origin, 3) <= 1e-10 && AxesNearUnitP(frame);
}

bool KxFrameAxesIdentityP(const KxframeREC& frame)
{
    return AxesNearUnitP(frame);
}

bool KxFramesEqualP(const KxframeREC& a, const KxframeREC& b, double tol)
{
    for (int g = 0; g < 4; ++g) {
        const double* va = g == 0 ? a.origin : g == 1 ? a.xAxis : g == 2 ? a.yAxis : a.zAxis;
        const double* vb = g == 0 ? b.origin : g == 1 ? b.xAxis : g == 2 ? b.yAxis : b.zAxis;
        // The negated comparison makes a NaN count as a difference, even when both frames hold it.
        for (int j = 0; j < 3; ++j)
            if (!(std::fabs(va[j] - vb[j]) <= tol))
                return false;
    }
    return true;
}

bool KxFrameRightHandedP(const KxframeREC& frame)
{
    double xy[3];
    KxCrossProduct(xy, frame.xAxis, frame.yAxis);
    // This tests only the product of the two lengths and the sine between them: perpendicular axes
    // of lengths 2 and 0.5 pass. KxFrameValidP checks each axis by itself.
    if (!(std::fabs(KxVecLength(xy, 3) - 1.0) < 1e-8))
        return false;
    if (!(std::fabs(KxVecLength(frame.zAxis, 3) - 1.0) < 1e-8))
        return false;
    // With both vectors near unit length this is the cosine of the angle between them, so the
    // tolerance is taken off the cosine, not compared with an angle.
    return KxDotProduct(xy, frame.zAxis, 3) >= 1.0 - KxGetTolerances().AngleTolerance;
}

bool KxFrameValidP(const KxframeREC& f)
{
    const double* ax[3] = {f.xAxis, f.yAxis, f.zAxis};
    for (int i = 0; i < 3; ++i) {
        // The axes need no finite test of their own, because an infinite or NaN length fails the
        // negated comparison.
        if (!std::isfinite(f.origin[i]) || !(std::fabs(KxVecLength(ax[i], 3) - 1.0) <= 1e-8))
            return false;
        // The index wraps round, so the pairs tested are xy, yz and zx.
        if (!(std::fabs(KxDotProduct(ax[i], ax[(i + 1) % 3], 3)) <= 1e-8))
            return false;
    }
    double xy[3];
    KxCrossProduct(xy, f.xAxis, f.yAxis);
    // The sign is enough here: after the tests above the product can only be close to 1 or -1.
    return KxDotProduct(xy, f.zAxis, 3) > 0.0;
}

bool KxWriteFrame(const KxframeREC& frame, KxbinWRITER& out)
{
    // The group order origin, x, y, z must match KxReadFrame, or stored frames come back with
    // their axes exchanged.
    double v[12];
    std::memcpy(v, frame.origin, 3 * sizeof(double));
    std::memcpy(v + 3, frame.xAxis, 3 * sizeof(double));
    std::memcpy(v + 6, frame.yAxis, 3 * sizeof(double));
    std::memcpy(v + 9, frame.zAxis, 3 * sizeof(double));
    return out.WriteF64s(v, 12);
}

bool KxReadFrame(KxframeREC& frame, KxbinREADER& in)
{
    // The values go through a local array so that a read failing partway cannot leave the frame
    // half replaced.
    double v[12];
    if (!in.ReadF64s(v, 12))
        return false;
    std::memcpy(frame.origin, v, 3 * sizeof(double));
    std::memcpy(frame.xAxis, v + 3, 3 * sizeof(double));
    std::memcpy(frame.yAxis, v + 6, 3 * sizeof(double));
    std::memcpy(frame.zAxis, v + 9, 3 * sizeof(double));
    return true;
}
