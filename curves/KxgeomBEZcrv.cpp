#include "curves/KxgeomBEZcrv.h"

#include <memory>
#include <stdexcept>
#include <vector>

KxgeomBSPLcrv* KxgeomBSPLcrv::ToBezierChain() const
{
    const std::vector<double> bp = KxBreakpointsOf(knots);
    if (bp.size() < 2)
        throw std::invalid_argument("curve without a usable knot vector");
    const int p = Degree();
    const int n = p * (int(bp.size()) - 1);
    auto out = std::make_unique<KxgeomBSPLcrv>(n, p, nonrational, planar2D, nullptr, form);
    out->knots.SetBezierKnots(bp.data(), false);
    knots.RefineCtlpts(out->knots, ctlpts, out->ctlpts, stride, 1, -1);
    return out.release();
}

KxgeomBEZcrv::KxgeomBEZcrv(const KxgeomBSPLcrv& src) : KxgeomBSPLcrv(src.nonrational, src.planar2D)
{
    form = src.form;
    const std::vector<double> bp = KxBreakpointsOf(src.knots);
    if (bp.size() < 2)
        throw std::invalid_argument("curve without a usable knot vector");
    const int p = src.Degree();
    const int c = int(bp.size());
    const int nAll = (p + 1) * (c - 1) - 1;
    const size_t size = BlockSize(nAll, p, stride);
    if (size == 0)
        throw std::invalid_argument("Bezier pieces too large");
    storage = std::make_unique<double[]>(size);
    knots.n = nAll;
    knots.degree = p;
    knots.knots = storage.get();
    ctlpts = storage.get() + knots.KnotCount();
    knots.SetBezierKnots(bp.data(), true);
    src.knots.RefineCtlpts(knots, src.ctlpts, ctlpts, stride, 1, -1);
    allKnots = knots.knots;
    allCtlpts = ctlpts;
    pieceCount = c - 1;
    knots.n = p;
    shown = 0;
}

KxgeomBEZcrv::~KxgeomBEZcrv()
{
    ClearCaches(true);
    ClearBreakpoints();
    // The storage is ours: the knot record must not free it.
    knots.knots = nullptr;
    ctlpts = nullptr;
}

bool KxgeomBEZcrv::SelectPiece(int k) noexcept
{
    if (k < 0 || k >= pieceCount)
        return false;
    const int p = knots.degree;
    knots.knots = allKnots + std::ptrdiff_t(k) * (p + 1);
    ctlpts = allCtlpts + std::ptrdiff_t(k) * (p + 1) * stride;
    knots.n = p;
    shown = k;
    ClearCaches(true);
    ClearBreakpoints();
    return true;
}
