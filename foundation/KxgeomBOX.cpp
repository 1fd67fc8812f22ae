// Axis-aligned boxes.
#include "foundation/KxgeomBOX.h"

#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// The inverted bounds let the first std::min and std::max against a real parameter replace both
// ends, and a range that is still inverted afterwards tells the caller that nothing was found.
void SetEmptyRange(double* range)
{
    range[0] = DBL_MAX;
    range[1] = -DBL_MAX;
}

// The near and far parameters of the line O + t*d between two parallel planes of
// one axis, or false when the line runs parallel to them outside the slab.
bool SlabParams(double lo, double hi, double o, double d, double& tNear, double& tFar)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (d == 0.0) {
        // Parallel to the slab: inside it everywhere or nowhere (this also avoids
        // the 0 * infinity of a line that starts on a side).
        if (o < lo || o > hi)
            return false;
        tNear = -inf;
        tFar = inf;
        return true;
    }
    const double r = 1.0 / d;
    tNear = (lo - o) * r;
    tFar = (hi - o) * r;
    // With a negative direction the line reaches hi first, so the pair is swapped to keep tNear <=
    // tFar. For lo = 0, hi = 2, o = 3, d = -1 the products are 3 and 1, and the result is [1, 3].
    if (r < 0.0)
        std::swap(tNear, tFar);
    return true;
}

} // namespace

KxgeomBOX::KxgeomBOX(int dim) noexcept : dimension(dim == 2 ? 2 : 3)
{
    SetEmpty();
}

void KxgeomBOX::SetEmpty() noexcept
{
    for (int k = 0; k < 3; ++k) {
        min[k] = DBL_MAX;
        max[k] = -DBL_MAX;
    }
    if (dimension == 2)
        min[2] = max[2] = 0.0;
}

void KxgeomBOX::AddPt(const double* p) noexcept
{
    for (int k = 0; k < dimension; ++k) {
        if (p[k] > max[k])
            max[k] = p[k];
        if (p[k] < min[k])
            min[k] = p[k];
    }
}

double KxgeomBOX::MaxAbsCoord() const noexcept
{
    if (EmptyP())
        return 0.0;
    double m = 0.0;
    for (int k = 0; k < 3; ++k)
        m = std::max({m, std::fabs(min[k]), std::fabs(max[k])});
    return m;
}

double KxgeomBOX::MaxSide() const noexcept
{
    if (EmptyP())
        return 0.0;
    double m = 0.0;
    for (int k = 0; k < dimension; ++k)
        m = std::max(m, max[k] - min[k]);
    return m;
}

double KxgeomBOX::Volume() const noexcept
{
    if (EmptyP())
        return 0.0;
    double v = (max[0] - min[0]) * (max[1] - min[1]);
    if (dimension == 3)
        v *= max[2] - min[2];
    return v;
}

bool KxgeomBOX::Corner(int i, double* p) const noexcept
{
    // The false result past the last corner is what ends the corner loops in Transform and
    // CornerParamRange and the walk of NextCorner.
    if (i < 0 || i >= (1 << dimension))
        return false;
    p[2] = 0.0;
    for (int k = 0; k < dimension; ++k)
        p[k] = (i & (1 << k)) ? max[k] : min[k];
    return true;
}

void KxgeomBOX::Centre(double* p) const noexcept
{
    if (EmptyP()) {
        p[0] = p[1] = p[2] = 0.0;
        return;
    }
    for (int k = 0; k < 3; ++k)
        p[k] = 0.5 * (min[k] + max[k]);
}

void KxgeomBOX::CornerIter(CornerIterator& it, const KxgeomBOX& box) noexcept
{
    // Only the address is kept, so the box must outlive the walk, and changes made to it meanwhile
    // show up in later corners.
    it.box = &box;
    it.counter = 0;
    it.corner[0] = it.corner[1] = it.corner[2] = 0.0;
}

const double* KxgeomBOX::NextCorner(CornerIterator& it) noexcept
{
    // The counter stays put at the end, so further calls keep returning null. A default-made
    // iterator, which has no box, also gives null.
    if (!it.box || !it.box->Corner(it.counter, it.corner))
        return nullptr;
    ++it.counter;
    return it.corner;
}

void KxgeomBOX::Enlarge(double f) noexcept
{
    // For an empty box max - min overflows to -infinity, and a positive f would then turn min[0]
    // into +infinity, which EmptyP does not recognise as empty.
    if (EmptyP())
        return;
    for (int k = 0; k < dimension; ++k) {
        const double grow = 0.5 * f * (max[k] - min[k]);
        min[k] -= grow;
        max[k] += grow;
    }
}

void KxgeomBOX::WidenFlat() noexcept
{
    const double t = KxGetTolerances().SameKnotTolerance;
    for (int k = 0; k < dimension; ++k) {
        if (min[k] == DBL_MAX || max[k] - min[k] <= 2.0 * t) {
            min[k] = -t;
            max[k] = t;
        }
    }
}

void KxgeomBOX::Transform(const KxviewMATRIX& matrix) noexcept
{
    if (EmptyP())
        return;
    // The result is gathered apart because Corner still reads this box's bounds during the loop,
    // and in 3D so that AddPt does not drop z values produced by the matrix.
    KxgeomBOX out(3);
    bool flat = true;
    double p[3];
    for (int i = 0; Corner(i, p); ++i) {
        matrix.XformPts(p, 1, 3, true, true);
        if (p[2] != 0.0)
            flat = false;
        out.AddPt(p);
    }
    if (dimension == 2 && flat) {
        out.dimension = 2;
        out.min[2] = out.max[2] = 0.0;
    }
    *this = out;
}

namespace
{

// The range of a parameter over the box's corners; `param` gives false to pass
// a corner over.
template <class Param> void CornerParamRange(const KxgeomBOX& box, double* range, Param param) noexcept
{
    SetEmptyRange(range);
    if (box.EmptyP())
        return;
    double p[3];
    for (int i = 0; box.Corner(i, p); ++i) {
        double t = 0.0;
        if (!param(p, t))
            continue;
        range[0] = std::min(range[0], t);
        range[1] = std::max(range[1], t);
    }
}

} // namespace

void KxgeomBOX::AxisRange(double* range, const double* O, const double* d) const noexcept
{
    CornerParamRange(*this, range, [&](const double* p, double& t) {
        // t counts in lengths of d, so d need not be a unit vector, but O and d need three
        // coordinates even for a 2D box.
        KxPtLineDistance(O, d, p, nullptr, &t, nullptr);
        return true;
    });
}

void KxgeomBOX::LineParamRange(double* range, const double* O, const double* d,
                               const double* s) const noexcept
{
    CornerParamRange(*this, range, [&](const double* p, double& t) {
        // Parallel lines return 4 yet still write a fallback t; the test against 0 keeps that t
        // out of the range.
        return KxLineLineClosestPts(O, d, p, s, true, nullptr, &t, nullptr, nullptr) == 0;
    });
}

void KxgeomBOX::LineClip(double* range, const double* O, const double* d) const noexcept
{
    SetEmptyRange(range);
    if (EmptyP())
        return;
    double tNear = 0.0, tFar = 0.0;
    // Intersects the parameter intervals of the axes. For the 2D box [0, 2] x [0, 2], O = (-1, 1)
    // and d = (1, 0), x gives [1, 3], y gives [-infinity, infinity], and the result is [1, 3].
    for (int k = 0; k < dimension; ++k) {
        double kNear, kFar;
        if (!SlabParams(min[k], max[k], O[k], d[k], kNear, kFar))
            return;
        if (k == 0) {
            tNear = kNear;
            tFar = kFar;
            continue;
        }
        // Equality is not a miss: a line that only touches a corner yields an interval of zero
        // length.
        if (tNear > kFar || tFar < kNear)
            return;
        tNear = std::max(tNear, kNear);
        tFar = std::min(tFar, kFar);
    }
    range[0] = tNear;
    range[1] = tFar;
}

bool KxBoxOutsideP(const KxgeomBOX& box, const double* p, double tol)
{
    if (box.EmptyP())
        return true;
    for (int k = 0; k < box.dimension; ++k)
        if (p[k] < box.min[k] - tol || p[k] > box.max[k] + tol)
            return true;
    return false;
}

bool KxBoxesOverlapP(const KxgeomBOX& a, const KxgeomBOX& b, double margin)
{
    if (a.EmptyP() || b.EmptyP())
        return false;
    const int dims = (a.dimension == 3 && b.dimension == 3) ? 3 : 2;
    for (int k = 0; k < dims; ++k) {
        // Boxes exactly margin apart still overlap: with b.max = 1, a.min = 1.5 and margin = 0.5
        // the test 1.5 > 1.5 fails.
        if (a.min[k] > b.max[k] + margin)
            return false;
        if (b.min[k] > a.max[k] + margin)
            return false;
    }
    return true;
}
