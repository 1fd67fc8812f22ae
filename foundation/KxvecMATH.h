// Vector arithmetic on plain arrays of doubles.
//
// An n-vector is n consecutive doubles; n travels with every call and may be 0.
// 3D points and vectors are three doubles (x, y, z), 2D ones two (x, y).
// Status results: 0 success, 4 failure (too short to normalise, parallel or
// degenerate input). Every output array is supplied by the caller.
//
// The element-wise operations read element i of their inputs before writing
// element i of their output, so the output may be one of the inputs.
#pragma once

#include <cmath>
#include <cstddef>

inline constexpr double KxTWO_PI = 6.283185307179586;
inline constexpr double KxPI = 3.141592653589793;

// ---------------------------------------------------------------------------
// Element-wise operations on n-vectors.

inline void KxAddVectors(double* out, const double* a, const double* b, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = a[i] + b[i];
}

inline void KxSubVectors(double* out, const double* a, const double* b, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = a[i] - b[i];
}

inline void KxScaleVector(double* out, double s, const double* a, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = s * a[i];
}

// out = a + s*b
inline void KxVecAddScaled(double* out, const double* a, double s, const double* b, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = a[i] + s * b[i];
}

// p += s*q
inline void KxAddScaled(double* p, double s, const double* q, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] += s * q[i];
}

// out = s*a + t*b
inline void KxLinComb2(double* out, double s, const double* a, double t, const double* b, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = s * a[i] + t * b[i];
}

// out = s*a + t*b + u*c
inline void KxLinComb3(double* out, double s, const double* a, double t, const double* b, double u,
                       const double* c, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = s * a[i] + t * b[i] + u * c[i];
}

// Toggles the sign bit of each value (0 becomes -0).
void KxNegateDoubles(double* values, int n);

// Reverses the order of n doubles in place; nothing for n < 2.
void KxReverseDoubles(double* values, int n);

// Reverses the order of count elements of elemSize bytes in place; nothing for count < 2.
void KxReverseElements(void* data, std::size_t elemSize, int count);

inline double KxDotProduct(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

inline double KxSqrDistance(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = a[i] - b[i];
        s += d * d;
    }
    return s;
}

inline double KxVecLength(const double* a, int n)
{
    return std::sqrt(KxDotProduct(a, a, n));
}

// 3D cross product out = a x b; out may be a or b.
inline void KxCrossProduct(double* out, const double* a, const double* b)
{
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// ---------------------------------------------------------------------------
// Normalisation.

// out = v / |v| and 0; 4 with out untouched when |v| <= DBL_MIN.
int KxNormalize(double* out, const double* v, int n);
// As KxNormalize; |v| is written to *length in both cases.
int KxNormalizeLen(double* out, const double* v, double* length, int n);

// ---------------------------------------------------------------------------
// 3D cross-product constructions.

// atan2(|u x v|, u.v), in [0, pi].
double KxAngleBetween(const double* u, const double* v);
// raw: |u x v|; otherwise |u x v| / (|u| |v|), 0 when |u| or |v| is below 1e-20.
double KxSinAngle(const double* u, const double* v, bool raw);
// out = (a x b) x a = |a|^2 b - (a.b) a.
void KxPerpComponent(const double* a, const double* b, double* out);
// A unit vector perpendicular to v; 4 only for a zero v.
int KxPerpendicularVec(const double* v, double* out);
// z normalised in place, y = unit(z x x), x = y x z: a right-handed orthonormal
// frame; x is the reference direction on entry. 4 when z or y cannot be normalised.
int KxOrthoFrame(double* z, double* x, double* y);
// The same from a reference y: z normalised, x = unit(y x z), y = z x x.
int KxOrthoFrameFromY(double* z, double* x, double* y);
// x = KxPerpendicularVec(z), then KxOrthoFrame(z, x, y).
int KxFrameFromDir(double* z, double* x, double* y);
// Projects P onto the plane through the origin spanned by a and b; 4 for a zero
// or parallel pair (sine at most the computational accuracy).
int KxProjectPtOnPlaneOfVecs(const double* P, const double* a, const double* b, double* out);

// ---------------------------------------------------------------------------
// Angles (radians).

// Whole turns added or subtracted until the value lies in [0, 2 pi).
double KxAngle0To2Pi(double x);
// atan2(v.yAxis, v.xAxis) brought into [0, 2 pi).
double KxAngleInFrame(const double* xAxis, const double* yAxis, const double* v);
// b shifted by whole turns until it lies within pi of a.
double KxAngleNear(double a, double b);
// Angle of P about the line (origin, unit axis), measured from reference, in [0, 2 pi).
double KxAngleAboutAxis(const double* origin, const double* axis, const double* reference, const double* P);
// Sweep from A to B about centre in the frame (xAxis, yAxis); the angle of A is
// stored in *start. Counterclockwise sweeps are >= 0, clockwise ones <= 0.
double KxArcSweepInFrame(const double* xAxis, const double* yAxis, const double* centre, const double* A,
                         const double* B, bool counterclockwise, double* start);
// Whether angle d lies strictly inside the arc from a to c that holds b.
bool KxAngleInArcP(double a, double b, double c, double d);

// ---------------------------------------------------------------------------
// Polylines.

// out[0] = 0, out[i+1] = out[i] + |P(i+1) - P(i)|; points strideBytes apart.
void KxChordLengths(const double* points, int count, int dimension, std::ptrdiff_t strideBytes, double* out);
// A unit tangent of dimension values at every one of count packed points.
void KxPolylineTangents(const double* points, int count, int dimension, double* out);
