// KxframeREC: a frame record (origin and three axes) and its constructions.
//
// The axes are meant to be orthonormal and right-handed, but only the
// operations that say so make them so. File form: four 24-byte groups of
// little-endian doubles (origin, x axis, y axis, z axis), 96 bytes in all.
#pragma once

#include <array>

class KxbinREADER;
class KxbinWRITER;

struct KxframeREC {
    double origin[3];
    double xAxis[3];
    double yAxis[3];
    double zAxis[3];
};

// origin, x axis = x, z axis = z, y axis = z x x (not normalised).
void KxFrameFromAxes(KxframeREC& frame, const double* origin, const double* z, const double* x);
// KxOrthoFrame(z axis, x axis, y axis) on the frame's own axes; 0 or 4.
int KxFrameOrthonormalize(KxframeREC& frame);
// origin, z axis = z, x axis = a perpendicular of z, then orthonormalised; 0 or 4.
int KxFrameFromOriginZ(KxframeREC& frame, const double* origin, const double* z);
// A right-handed orthonormal frame at origin with its z axis along z and its x axis along x made
// square to z. An x that is not finite, or parallel to z (sine of their angle below 1e-12), gives
// way to a perpendicular of z (KxFrameFromOriginZ). False when origin or z is not finite or z is
// shorter than 1e-12.
bool KxFrameFromOriginZX(KxframeREC& frame, const double* origin, const double* z, const double* x);
inline bool KxFrameFromOriginZX(KxframeREC& frame, const std::array<double, 3>& origin,
                                const std::array<double, 3>& z, const std::array<double, 3>& x)
{
    return KxFrameFromOriginZX(frame, origin.data(), z.data(), x.data());
}
// From a facet record given as its 15 doubles (four corners of three values,
// then the unit normal): origin = first corner, x = unit(second - first),
// z = the facet normal, y = unit(z x x).
void KxFrameFromFacet(KxframeREC& frame, const double* facet);
// Axis index 2 only: x' = cos t x + sin t y, y' = -sin t x + cos t y.
void KxFrameRotateAboutZ(KxframeREC& frame, double theta, int axisIndex);
// Negates the x (0), y (1) or z (2) axis; other indexes do nothing.
void KxFrameFlipAxis(KxframeREC& frame, int axisIndex);
// Origin within squared distance 1e-10 of zero and each axis of its unit vector.
bool KxFrameIdentityP(const KxframeREC& frame);
// The same for the three axes only.
bool KxFrameAxesIdentityP(const KxframeREC& frame);
// Unit axes (within 1e-8), pairwise perpendicular (dot products within 1e-8)
// and right-handed; all values finite.
bool KxFrameValidP(const KxframeREC& frame);
// All 12 values differ by at most tol.
bool KxFramesEqualP(const KxframeREC& a, const KxframeREC& b, double tol);
// |x cross y| and |z| within 1e-8 of 1 and (x cross y).z >= 1 - angular tolerance.
bool KxFrameRightHandedP(const KxframeREC& frame);

// The 96-byte file form. Both report success; a failed read leaves the frame
// unchanged.
bool KxWriteFrame(const KxframeREC& frame, KxbinWRITER& out);
bool KxReadFrame(KxframeREC& frame, KxbinREADER& in);
