// The fixture of the open-edge draw item tests: renders one item made from a stitcher and counts
// the pixels it drew.
#pragma once

#include "display/tests/KxglFIXTURE.h"

#include <cstdint>
#include <vector>

class KxdrawSTITCHtest : public KxglTEST
{
  protected:
    // Pixels that are not the background.
    int Drawn()
    {
        std::vector<unsigned char> px(size_t(kW) * kH * 4);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        int n = 0;
        for (size_t k = 0; k < px.size(); k += 4)
            n += !BackgroundP({px[k], px[k + 1], px[k + 2]});
        return n;
    }
    // Renders an ITEM made from source alone; edges is the item's edge count.
    template <class ITEM, class SOURCE> int Render(const SOURCE& source, int32_t& edges)
    {
        KxrPTR<ITEM> item(new ITEM(source));
        edges = item->EdgeCount();
        KxGetDispItems().displayItems.AppendRef(item.get());
        EXPECT_TRUE(KxRenderFrame());
        const int n = Drawn();
        KxClearDispItems();
        return n;
    }
};
