// The draw item of the edges a polygon stitch left open: every edge of the welder's result that
// one facet alone uses, as a thick line in the display's open-edge colour (palette entry 5),
// recorded once in a display list when the item is made (the view's GL context must be current).
#pragma once

#include "display/KxdispITEMS.h"

#include <cstdint>

class KxpolySTITCHER;

class KxdrawSTITCHpoly : public KxdrawITEM
{
  public:
    explicit KxdrawSTITCHpoly(const KxpolySTITCHER& welder);
    ~KxdrawSTITCHpoly() override;
    KxdrawSTITCHpoly(const KxdrawSTITCHpoly&) = delete;
    KxdrawSTITCHpoly& operator=(const KxdrawSTITCHpoly&) = delete;

    void Draw(Kxcolor* defaultColor) override;
    uint32_t DisplayList() const { return list; }
    // Number of edges recorded.
    int32_t EdgeCount() const { return edges; }

  private:
    uint32_t list = 0;
    int32_t edges = 0;
};
