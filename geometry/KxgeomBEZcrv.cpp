/*
 * Turns a B-spline curve into Bezier pieces by refining its control points onto a knot vector with
 * repeated breakpoints. One form keeps neighbouring pieces joined; the other stores them apart and
 * moves its knot and control-point views along one block to show a piece. Both start from a
 * clamped curve, made first when the source is not clamped.
 */
#include "geometry/KxgeomBEZcrv.h"

#include <stdexcept>
#include <vector>

KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::ToBezierChain() const
{
    const KxrPTR<KxgeomBSPLcrv> clamped = ClampedIfNeededOf(*this);
    const KxgeomBSPLcrv& src = clamped ? *clamped : *this;
    const std::vector<double> bp = KxBreakpointsOf(src.knots);
    const int p = src.Degree();
    const int n = p * (int(bp.size()) - 1);
    KxrPTR<KxgeomBSPLcrv> out(new KxgeomBSPLcrv(n, p, nonrational, planar2D, {}, form));
    out->knots.SetBezierKnots(bp.data(), false);
    src.knots.RefineCtlpts(out->knots, src.ctlpts, out->ctlpts, stride, 1, -1);
    return out;
}

KxgeomBEZcrv::KxgeomBEZcrv(const KxgeomBSPLcrv& source)
    : KxgeomBSPLcrv(source.NonrationalP(), source.Planar2DP())
{
    form = source.form;
    const KxrPTR<KxgeomBSPLcrv> clamped = ClampedIfNeededOf(source);
    const KxgeomBSPLcrv& src = clamped ? *clamped : source;
    const std::vector<double> bp = KxBreakpointsOf(src.Knots());
    const int p = src.Degree();
    const int c = int(bp.size());
    // Each piece has p + 1 control points of its own: a cubic with 3 breakpoints has 2 pieces, so
    // nAll is 7 and there are 12 knots.
    const int nAll = (p + 1) * (c - 1) - 1;
    const size_t size = BlockSize(nAll, p, Stride());
    if (size == 0)
        throw std::invalid_argument("Bezier pieces too large");
    KnotRecord().n = nAll;
    KnotRecord().degree = p;
    AdoptBlock(std::vector<double>(size));
    KnotRecord().SetBezierKnots(bp.data(), true);
    src.Knots().RefineCtlpts(KnotRecord(), src.Ctlpts(), Ctlpts(), Stride(), 1, -1);
    allKnots = KnotRecord().knots;
    allCtlpts = Ctlpts();
    pieceCount = c - 1;
    // n shrinks only now, because AdoptBlock and the refinement need the full count.
    KnotRecord().n = p;
    shown = 0;
}

KxgeomBEZcrv::~KxgeomBEZcrv()
{
    ClearCaches(true);
    ClearBreakpoints();
}

bool KxgeomBEZcrv::SelectPiece(int k) noexcept
{
    if (k < 0 || k >= pieceCount)
        return false;
    const int p = Knots().degree;
    // A piece reads 2 (p + 1) knots from here, so its upper breakpoint copies are also the lower
    // ones of piece k + 1.
    KnotRecord().knots = allKnots + std::ptrdiff_t(k) * (p + 1);
    LendCtlpts(allCtlpts + std::ptrdiff_t(k) * (p + 1) * Stride());
    KnotRecord().n = p;
    shown = k;
    ClearCaches(true);
    ClearBreakpoints();
    return true;
}
