#include "curves/KxgeomBEZsrf.h"

#include <cstring>
#include <stdexcept>
#include <vector>

KxgeomBEZsrf::KxgeomBEZsrf(const KxgeomBSPLsrf& src)
{
    kind = src.kind;
    nonrational = src.nonrational;
    closedU = src.closedU;
    closedV = src.closedV;
    stride = src.stride;
    const std::vector<double> bu = KxBreakpointsOf(src.uknots);
    const std::vector<double> bv = KxBreakpointsOf(src.vknots);
    if (bu.size() < 2 || bv.size() < 2 || !src.net)
        throw std::invalid_argument("surface without usable sizes");
    const int pu = src.uknots.degree, pv = src.vknots.degree;
    const int cu = int(bu.size()), cv = int(bv.size());
    const int nu = (pu + 1) * (cu - 1) - 1, nv = (pv + 1) * (cv - 1) - 1;
    const size_t size = BlockSize(nu, nv, pu, pv, stride);
    if (size == 0)
        throw std::invalid_argument("Bezier patches too large");
    // Everything that may throw is allocated before the knot records point into it.
    storage = std::make_unique<double[]>(size);
    std::vector<double> temp(size_t(nu + 1) * size_t(src.vknots.n + 1) * size_t(stride));
    patch = std::make_unique<double[]>(size_t(pu + 1) * size_t(pv + 1) * size_t(stride));
    uknots.n = nu;
    uknots.degree = pu;
    vknots.n = nv;
    vknots.degree = pv;
    uknots.knots = storage.get();
    vknots.knots = uknots.knots + uknots.KnotCount();
    allPts = vknots.knots + vknots.KnotCount();
    uknots.SetBezierKnots(bu.data(), true);
    vknots.SetBezierKnots(bv.data(), true);

    // u first, into a net with the source's rows, then v into all points.
    src.uknots.RefineCtlpts(uknots, src.net, temp.data(), stride, src.vknots.n + 1, 0);
    src.vknots.RefineCtlpts(vknots, temp.data(), allPts, stride, nu + 1, 1);

    allUknots = uknots.knots;
    allVknots = vknots.knots;
    uPieces = cu - 1;
    vPieces = cv - 1;
    uknots.n = pu;
    vknots.n = pv;
    net = patch.get();
    SelectPatch(0, 0);
}

KxgeomBEZsrf::~KxgeomBEZsrf()
{
    ClearCaches();
    ClearBreakpoints();
    // The storage is ours: the knot records must not free it.
    uknots.knots = nullptr;
    vknots.knots = nullptr;
    net = nullptr;
}

bool KxgeomBEZsrf::SelectPatch(int a, int b) noexcept
{
    if (a < 0 || a >= uPieces || b < 0 || b >= vPieces)
        return false;
    const int pu = uknots.degree, pv = vknots.degree;
    const std::ptrdiff_t R = std::ptrdiff_t(pu + 1) * uPieces;
    for (int r = 0; r <= pv; ++r) {
        const double* from =
            allPts + ((std::ptrdiff_t(b) * (pv + 1) + r) * R + std::ptrdiff_t(a) * (pu + 1)) * stride;
        std::memcpy(patch.get() + std::ptrdiff_t(r) * (pu + 1) * stride, from,
                    sizeof(double) * size_t(pu + 1) * size_t(stride));
    }
    uknots.knots = allUknots + std::ptrdiff_t(a) * (pu + 1);
    vknots.knots = allVknots + std::ptrdiff_t(b) * (pv + 1);
    uknots.n = pu;
    vknots.n = pv;
    net = patch.get();
    ClearCaches();
    ClearBreakpoints();
    return true;
}
