// The draw item of the edges a stitch left open: one thick line strip in the display's open-edge
// colour (palette entry 5) along every record of the stitcher that is still one-sided, recorded
// once in a display list when the item is made (the view's GL context must be current).
#pragma once

#include "display/KxdispITEMS.h"

#include <cstdint>

class Kxstitcher;

class KxdrawSTITCH : public KxdrawITEM
{
  public:
    explicit KxdrawSTITCH(const Kxstitcher& stitcher);
    ~KxdrawSTITCH() override;
    KxdrawSTITCH(const KxdrawSTITCH&) = delete;
    KxdrawSTITCH& operator=(const KxdrawSTITCH&) = delete;

    void Draw(Kxcolor* defaultColor) override;
    uint32_t DisplayList() const { return list; }
    // Number of edges recorded.
    int32_t EdgeCount() const { return edges; }

  private:
    uint32_t list = 0;
    int32_t edges = 0;
};
