#include "foundation/KxvecMATH.h"

#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr double kShortSeg = 1e-8;

// Whole turns are added or subtracted one at a time, as the callers expect for
// the values they pass (a few turns at most). Values many turns away are first
// brought near by fmod so that a huge angle cannot keep the loop running; a
// value that is not finite is returned as it is.
constexpr double kManyTurns = 64.0 * KxTWO_PI;

double ReduceFarAngle(double x)
{
    if (std::fabs(x) > kManyTurns)
        x = std::fmod(x, KxTWO_PI);
    return x;
}

double RaiseWhileNegative(double x)
{
    if (!std::isfinite(x))
        return x;
    if (x < -kManyTurns)
        x = std::fmod(x, KxTWO_PI);
    while (x < 0.0)
        x += KxTWO_PI;
    return x;
}

} // namespace

void KxNegateDoubles(double* values, int n)
{
    for (int i = 0; i < n; ++i)
        values[i] = -values[i];
}

void KxReverseDoubles(double* values, int n)
{
    if (n < 2)
        return;
    std::reverse(values, values + n);
}

void KxReverseElements(void* data, std::size_t elemSize, int count)
{
    if (count < 2 || elemSize == 0)
        return;
    auto* bytes = static_cast<unsigned char*>(data);
    const auto tmp = std::make_unique<unsigned char[]>(elemSize);
    for (int i = 0, j = count - 1; i < j; ++i, --j) {
        unsigned char* a = bytes + static_cast<std::size_t>(i) * elemSize;
        unsigned char* b = bytes + static_cast<std::size_t>(j) * elemSize;
        std::memcpy(tmp.get(), a, elemSize);
        std::memcpy(a, b, elemSize);
        std::memcpy(b, tmp.get(), elemSize);
    }
}

int KxNormalize(double* out, const double* v, int n)
{
    const double len = KxVecLength(v, n);
    if (len <= DBL_MIN)
        return 4;
    for (int i = 0; i < n; ++i)
        out[i] = v[i] / len;
    return 0;
}

int KxNormalizeLen(double* out, const double* v, double* length, int n)
{
    const double len = KxVecLength(v, n);
    *length = len;
    if (len <= DBL_MIN)
        return 4;
    for (int i = 0; i < n; ++i)
        out[i] = v[i] / len;
    return 0;
}

double KxAngleBetween(const double* u, const double* v)
{
    double c[3];
    KxCrossProduct(c, u, v);
    return std::atan2(KxVecLength(c, 3), KxDotProduct(u, v, 3));
}

double KxSinAngle(const double* u, const double* v, bool raw)
{
    double c[3];
    KxCrossProduct(c, u, v);
    const double cl = KxVecLength(c, 3);
    if (raw)
        return cl;
    const double lu = KxVecLength(u, 3);
    const double lv = KxVecLength(v, 3);
    if (lu < 1e-20 || lv < 1e-20)
        return 0.0;
    return cl / (lu * lv);
}

void KxPerpComponent(const double* a, const double* b, double* out)
{
    double c[3];
    KxCrossProduct(c, a, b);
    KxCrossProduct(out, c, a);
}

int KxPerpendicularVec(const double* v, double* out)
{
    double w[3] = {v[0], v[1], v[2]};
    int L, S;
    if (std::fabs(v[1]) > std::fabs(v[0])) {
        L = 1;
        S = 0;
    } else {
        L = 0;
        S = 1;
    }
    if (std::fabs(v[2]) > std::fabs(v[L]))
        L = 2;
    else if (std::fabs(v[2]) < std::fabs(v[S]))
        S = 2;
    w[L] = v[S];
    w[S] = -v[L];
    double c[3];
    KxCrossProduct(c, w, v);
    return KxNormalize(out, c, 3);
}

int KxOrthoFrame(double* z, double* x, double* y)
{
    if (KxNormalize(z, z, 3) != 0)
        return 4;
    double c[3];
    KxCrossProduct(c, z, x);
    if (KxNormalize(y, c, 3) != 0)
        return 4;
    KxCrossProduct(x, y, z);
    return 0;
}

int KxOrthoFrameFromY(double* z, double* x, double* y)
{
    if (KxNormalize(z, z, 3) != 0)
        return 4;
    double c[3];
    KxCrossProduct(c, y, z);
    if (KxNormalize(x, c, 3) != 0)
        return 4;
    KxCrossProduct(y, z, x);
    return 0;
}

int KxFrameFromDir(double* z, double* x, double* y)
{
    KxPerpendicularVec(z, x);
    return KxOrthoFrame(z, x, y);
}

int KxProjectPtOnPlaneOfVecs(const double* P, const double* a, const double* b, double* out)
{
    double nrm[3];
    KxCrossProduct(nrm, a, b);
    const double ab = KxDotProduct(a, a, 3) * KxDotProduct(b, b, 3);
    if (ab == 0.0)
        return 4;
    const double nn = KxDotProduct(nrm, nrm, 3);
    if (std::sqrt(nn / ab) <= KxGetTolerances().ComputationalAccuracy)
        return 4;
    const double s = KxDotProduct(P, nrm, 3) / nn;
    KxVecAddScaled(out, P, -s, nrm, 3);
    return 0;
}

double KxAngle0To2Pi(double x)
{
    if (!std::isfinite(x))
        return x;
    x = ReduceFarAngle(x);
    while (x < 0.0)
        x += KxTWO_PI;
    while (x >= KxTWO_PI)
        x -= KxTWO_PI;
    return x;
}

double KxAngleInFrame(const double* xAxis, const double* yAxis, const double* v)
{
    double a = std::atan2(KxDotProduct(v, yAxis, 3), KxDotProduct(v, xAxis, 3));
    if (a < 0.0)
        a += KxTWO_PI;
    return a;
}

double KxAngleNear(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return b;
    if (std::fabs(a - b) > kManyTurns)
        b = a - std::remainder(a - b, KxTWO_PI);
    if (a - b > KxPI) {
        while (a - b > KxPI)
            b += KxTWO_PI;
    } else {
        while (a - b < -KxPI)
            b -= KxTWO_PI;
    }
    return b;
}

double KxAngleAboutAxis(const double* origin, const double* axis, const double* reference, const double* P)
{
    double p[3];
    KxSubVectors(p, P, origin, 3);
    KxAddScaled(p, -KxDotProduct(p, axis, 3), axis, 3);
    double ar[3];
    KxCrossProduct(ar, axis, reference);
    return KxAngle0To2Pi(std::atan2(KxDotProduct(p, ar, 3), KxDotProduct(p, reference, 3)));
}

double KxArcSweepInFrame(const double* xAxis, const double* yAxis, const double* centre, const double* A,
                         const double* B, bool counterclockwise, double* start)
{
    double d[3];
    KxSubVectors(d, A, centre, 3);
    const double alpha = KxAngleInFrame(xAxis, yAxis, d);
    *start = alpha;
    KxSubVectors(d, B, centre, 3);
    double beta = KxAngleInFrame(xAxis, yAxis, d);
    if (counterclockwise) {
        if (alpha > beta)
            beta += KxTWO_PI;
    } else {
        if (alpha < beta)
            beta -= KxTWO_PI;
    }
    return beta - alpha;
}

bool KxAngleInArcP(double a, double b, double c, double d)
{
    a = RaiseWhileNegative(a);
    b = RaiseWhileNegative(b);
    c = RaiseWhileNegative(c);
    d = RaiseWhileNegative(d);
    if (a <= c) {
        if (a < b && b < c)
            return a < d && d < c;
        return d < a || d > c;
    }
    if (c <= b && b <= a)
        return c < d && d < a;
    return d > a || d < c;
}

void KxChordLengths(const double* points, int count, int dimension, std::ptrdiff_t strideBytes, double* out)
{
    if (count < 1)
        return;
    const auto* base = reinterpret_cast<const unsigned char*>(points);
    out[0] = 0.0;
    for (int i = 0; i + 1 < count; ++i) {
        const auto* p = reinterpret_cast<const double*>(base + i * strideBytes);
        const auto* q = reinterpret_cast<const double*>(base + (i + 1) * strideBytes);
        out[i + 1] = out[i] + std::sqrt(KxSqrDistance(q, p, dimension));
    }
}

void KxPolylineTangents(const double* points, int count, int k, double* out)
{
    if (k < 1)
        return;
    const std::size_t dim = static_cast<std::size_t>(k);
    auto setUnitX = [&](double* t) {
        t[0] = 1.0;
        for (int j = 1; j < k; ++j)
            t[j] = 0.0;
    };
    if (count <= 1) {
        setUnitX(out);
        return;
    }
    double localB[8], localU[8];
    std::vector<double> heap;
    double* B = localB;
    double* u = localU;
    if (k > 8) {
        heap.assign(2 * dim, 0.0);
        B = heap.data();
        u = heap.data() + dim;
    }
    std::fill(B, B + k, 0.0);

    auto T = [&](int i) { return out + static_cast<std::size_t>(i) * dim; };
    auto P = [&](int i) { return points + static_cast<std::size_t>(i) * dim; };

    double c = 0.0;
    int waitFrom = -1;     // first point of the run still waiting for a tangent
    int lastAssigned = -1; // latest point that received a tangent
    bool anyLong = false;
    double e = 0.0;
    for (int i = 0; i + 1 < count; ++i) {
        KxSubVectors(u, P(i + 1), P(i), k);
        e = KxVecLength(u, k);
        if (e > DBL_MIN)
            for (int j = 0; j < k; ++j)
                u[j] /= e;
        if (e >= kShortSeg)
            anyLong = true;
        if (c >= kShortSeg && e < kShortSeg) {
            std::copy(B, B + k, T(i));
            lastAssigned = i;
        } else if (c >= kShortSeg) {
            double* t = T(i);
            KxLinComb2(t, e / (e + c), B, c / (e + c), u, k);
            // Opposite neighbours of equal weight cancel: take the outgoing direction.
            if (KxNormalize(t, t, k) != 0)
                std::copy(u, u + k, t);
            lastAssigned = i;
        } else if (e >= kShortSeg) {
            std::copy(u, u + k, T(i));
            if (waitFrom >= 0)
                for (int w = waitFrom; w < i; ++w)
                    std::copy(u, u + k, T(w));
            waitFrom = -1;
            lastAssigned = i;
        } else if (waitFrom < 0) {
            waitFrom = i;
        }
        std::copy(u, u + k, B);
        c = e;
    }
    if (!anyLong) {
        double* t0 = T(0);
        KxSubVectors(t0, P(count - 1), P(0), k);
        const double len = KxVecLength(t0, k);
        if (len < kShortSeg || KxNormalize(t0, t0, k) != 0)
            setUnitX(t0);
        for (int i = 1; i < count; ++i)
            std::copy(t0, t0 + k, T(i));
        return;
    }
    if (e >= kShortSeg) {
        std::copy(u, u + k, T(count - 1));
        return;
    }
    if (waitFrom < 0)
        waitFrom = count - 1;
    const double* src = T(lastAssigned);
    for (int w = waitFrom; w < count; ++w)
        std::copy(src, src + k, T(w));
}
