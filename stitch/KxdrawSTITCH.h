// The draw items of the edges a stitch left open, recorded once in a display list when the item
// is made (the view's GL context must be current): thick lines in the display's open-edge colour
// (palette entry 5) under the transform of the stitched entities' path.
#pragma once

#include "display/KxdispITEMS.h"

#include <cstdint>
#include <functional>

class KxdrawPATH;
class Kxstitcher;

// What both open-edge items share: the display list, its drawing and the number of edges in it.
class KxdrawOPENedges : public KxdrawITEM
{
  public:
    ~KxdrawOPENedges() override;
    KxdrawOPENedges(const KxdrawOPENedges&) = delete;
    KxdrawOPENedges& operator=(const KxdrawOPENedges&) = delete;

    void Draw(Kxcolor* defaultColor) override;
    uint32_t DisplayList() const { return list; }
    // Number of edges recorded.
    int32_t EdgeCount() const { return edges; }

  protected:
    KxdrawOPENedges();
    // Records the display list: the open-edge colour, three times the view's line width and the
    // path's transform around drawEdges, which draws the edges and answers their number.
    void Record(const KxdrawPATH* path, const std::function<int32_t()>& drawEdges);

  private:
    uint32_t list = 0;
    int32_t edges = 0;
};

// One line strip along every record of the stitcher that is still one-sided.
class KxdrawSTITCH : public KxdrawOPENedges
{
  public:
    explicit KxdrawSTITCH(const Kxstitcher& stitcher);
};
