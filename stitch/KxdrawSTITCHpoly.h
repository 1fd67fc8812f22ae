// The draw item of the edges a polygon stitch left open: every edge of the welder's result that
// one facet alone uses, as a thick line (see KxdrawOPENedges, stitch/KxdrawSTITCH.h).
#pragma once

#include "stitch/KxdrawSTITCH.h"

class KxpolySTITCHER;

class KxdrawSTITCHpoly : public KxdrawOPENedges
{
  public:
    explicit KxdrawSTITCHpoly(const KxpolySTITCHER& welder);
};
