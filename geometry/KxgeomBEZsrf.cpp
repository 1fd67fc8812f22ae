/*
 * Splits a clamped B-spline surface into Bezier patches and shows one of them at a time. The
 * constructor refines the net in u and then in v into one net of all patches, and selects the
 * first. Selection copies a patch's rows into a separate buffer, points the knot records into the
 * full vectors and drops the caches.
 */
#include "geometry/KxgeomBEZsrf.h"

#include <cstring>
#include <stdexcept>
#include <vector>

KxgeomBEZsrf::KxgeomBEZsrf(const KxgeomBSPLsrf& src) : KxgeomBSPLsrf(src.NonrationalP())
{
    kind = src.kind;
    closedU = src.closedU;
    closedV = src.closedV;
    src.RequireValid();
    if (!src.Knots(0).ClampedP() || !src.Knots(1).ClampedP())
        throw std::invalid_argument("Bezier patches of a surface whose ends are not clamped");
    const std::vector<double> bu = KxBreakpointsOf(src.Knots(0));
    const std::vector<double> bv = KxBreakpointsOf(src.Knots(1));
    const int pu = src.Knots(0).degree, pv = src.Knots(1).degree;
    const int cu = int(bu.size()), cv = int(bv.size());
    const int nu = (pu + 1) * (cu - 1) - 1, nv = (pv + 1) * (cv - 1) - 1;
    const size_t size = BlockSize(nu, nv, pu, pv, Stride());
    if (size == 0)
        throw std::invalid_argument("Bezier patches too large");
    // After the u pass a row has the refined nu + 1 points, but there are still only the source's
    // rows, hence the mixed size.
    std::vector<double> temp(size_t(nu + 1) * size_t(src.Knots(1).n + 1) * size_t(Stride()));
    patch.assign(size_t(pu + 1) * size_t(pv + 1) * size_t(Stride()), 0.0);
    KnotRecord(0).n = nu;
    KnotRecord(0).degree = pu;
    KnotRecord(1).n = nv;
    KnotRecord(1).degree = pv;
    AdoptBlock(std::vector<double>(size));
    // Taken before LendNet redirects the net to the patch buffer; SelectPatch reads its rows from
    // here.
    allPts = Net();
    KnotRecord(0).SetBezierKnots(bu.data(), true);
    KnotRecord(1).SetBezierKnots(bv.data(), true);

    // u first, into a net with the source's rows, then v into all points.
    src.Knots(0).RefineCtlpts(KnotRecord(0), src.Net(), temp.data(), Stride(), src.Knots(1).n + 1, 0);
    src.Knots(1).RefineCtlpts(KnotRecord(1), temp.data(), allPts, Stride(), nu + 1, 1);

    allUknots = KnotRecord(0).knots;
    allVknots = KnotRecord(1).knots;
    uPieces = cu - 1;
    vPieces = cv - 1;
    KnotRecord(0).n = pu;
    KnotRecord(1).n = pv;
    LendNet(patch.data());
    SelectPatch(0, 0);
}

KxgeomBEZsrf::~KxgeomBEZsrf()
{
    ClearCaches();
    ClearBreakpoints();
}

bool KxgeomBEZsrf::SelectPatch(int a, int b) noexcept
{
    if (a < 0 || a >= uPieces || b < 0 || b >= vPieces)
        return false;
    const int pu = Knots(0).degree, pv = Knots(1).degree;
    // R is the point count of a full row, so the rows of one patch are not adjacent. With degrees
    // 3 and 2, 2 u pieces and patch (1, 1), R is 8 and row 0 starts at point (1 * 3 + 0) * 8 + 1 *
    // 4 = 28.
    const std::ptrdiff_t R = std::ptrdiff_t(pu + 1) * uPieces;
    for (int r = 0; r <= pv; ++r) {
        const double* from =
            allPts + ((std::ptrdiff_t(b) * (pv + 1) + r) * R + std::ptrdiff_t(a) * (pu + 1)) * Stride();
        // The buffer is a copy, so changes made to the shown patch's points are lost at the next
        // selection.
        std::memcpy(patch.data() + std::ptrdiff_t(r) * (pu + 1) * Stride(), from,
                    sizeof(double) * size_t(pu + 1) * size_t(Stride()));
    }
    KnotRecord(0).knots = allUknots + std::ptrdiff_t(a) * (pu + 1);
    KnotRecord(1).knots = allVknots + std::ptrdiff_t(b) * (pv + 1);
    KnotRecord(0).n = pu;
    KnotRecord(1).n = pv;
    LendNet(patch.data());
    ClearCaches();
    ClearBreakpoints();
    return true;
}
