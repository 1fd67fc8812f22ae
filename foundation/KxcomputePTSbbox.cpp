/*
 * Grows a box around a point array: the constructors fill the walk record, then the inherited
 * Compute passes a copy of each point to Visit.
 */
#include "foundation/KxcomputeWALK.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxviewMATRIX.h"

KxcomputePTSbbox::KxcomputePTSbbox(const double* pts, int dim, bool isPlain, int n, int strideDoubles,
                                   KxgeomBOX* target) noexcept
    : box(target)
{
    // A stride given in doubles becomes bytes, so 3 becomes 24; the 64-bit factor keeps the
    // product from overflowing int.
    SetPoints(pts, dim, isPlain, n, int64_t{8} * strideDoubles);
}

KxcomputePTSbbox::KxcomputePTSbbox(const double* pts, int dim, int64_t strideBytes, int n, bool isPlain,
                                   KxgeomBOX* target) noexcept
    : box(target)
{
    SetPoints(pts, dim, isPlain, n, strideBytes);
}

KxcomputePTSbbox::KxcomputePTSbbox(const double* pts, int dim, bool isPlain, int n, int strideDoubles,
                                   const KxviewMATRIX* xf, KxgeomBOX* target) noexcept
    : matrix(xf), box(target)
{
    SetPoints(pts, dim, isPlain, n, int64_t{8} * strideDoubles);
}

void KxcomputePTSbbox::Visit(double* pt, int)
{
    // Transforming in place changes only the walk's copy, not the source array.
    if (matrix)
        matrix->XformPt(pt);
    box->AddPt(pt);
}
