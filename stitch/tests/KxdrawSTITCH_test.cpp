#include "display/tests/KxglFIXTURE.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "stitch/KxdrawSTITCH.h"
#include "stitch/Kxstitcher.h"

#include <memory>
#include <vector>

namespace
{

class DrawStitchTest : public KxglTEST
{
  protected:
    // Pixels that are not the background.
    int Drawn()
    {
        std::vector<unsigned char> px(size_t(kW) * kH * 4);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        int n = 0;
        for (size_t k = 0; k < px.size(); k += 4)
            n += !(px[k] == 0 && px[k + 1] == 0 && px[k + 2] == 51);
        return n;
    }
    int Render(const Kxstitcher& st, int32_t& edges)
    {
        KxrPTR<KxdrawSTITCH> item(new KxdrawSTITCH(st));
        edges = item->EdgeCount();
        KxGetDispItems().displayItems.AppendRef(item.get());
        EXPECT_TRUE(KxRenderFrame());
        const int n = Drawn();
        KxClearDispItems();
        return n;
    }
};

TEST_F(DrawStitchTest, OpenEdgesAreDrawnAndAClosedSetDrawsNothing)
{
    KxdbMODEL model;
    const double o[3] = {-4, -4, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(o, 8, u, 8, v);
    KxrPTR<KxdbFACE> face = KxdbFACE::NewFromSrf(srf.get(), KxGetTolerances(), model.NameTable());
    auto* body = new KxdbBODY(face.get(), &model);
    {
        Kxstitcher st({body}, nullptr, true, KxGetTolerances(), nullptr);
        int32_t edges = 0;
        EXPECT_GT(Render(st, edges), 0);
        EXPECT_EQ(edges, 4);
    }
    {
        Kxstitcher none({}, nullptr, true, KxGetTolerances(), nullptr);
        int32_t edges = 0;
        EXPECT_EQ(Render(none, edges), 0);
        EXPECT_EQ(edges, 0);
    }
}

} // namespace
