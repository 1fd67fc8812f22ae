#include "display/tests/KxglFIXTURE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "stitch/KxdrawSTITCHpoly.h"
#include "stitch/KxpolySTITCHER.h"

#include <vector>

namespace
{

class DrawStitchPolyTest : public KxglTEST
{
  protected:
    int Drawn()
    {
        std::vector<unsigned char> px(size_t(kW) * kH * 4);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        int n = 0;
        for (size_t k = 0; k < px.size(); k += 4)
            n += !(px[k] == 0 && px[k + 1] == 0 && px[k + 2] == 51);
        return n;
    }
    int Render(const KxpolySTITCHER& w, int32_t& edges)
    {
        KxrPTR<KxdrawSTITCHpoly> item(new KxdrawSTITCHpoly(w));
        edges = item->EdgeCount();
        KxGetDispItems().displayItems.AppendRef(item.get());
        EXPECT_TRUE(KxRenderFrame());
        const int n = Drawn();
        KxClearDispItems();
        return n;
    }
    static KxdbPOLYGON* Mesh(KxdbMODEL& model, const std::vector<double>& pts,
                             const std::vector<int32_t>& idx)
    {
        KxidxFACETS f;
        for (size_t i = 0; i * 3 < pts.size(); ++i)
            KxidxFACETS::SetPoint(f.Points(), 3, int32_t(i), &pts[i * 3]);
        for (int32_t i : idx)
            f.Indices().Append(i);
        auto* m = new KxdbPOLYGON(&model, u"mesh");
        m->SetIndexed(f);
        return m;
    }
};

TEST_F(DrawStitchPolyTest, OpenEdgesOfTheWeldAreDrawnAndAClosedOneDrawsNothing)
{
    KxdbMODEL model;
    // Two halves of a square, welded along the diagonal: four open sides.
    KxdbPOLYGON* a = Mesh(model, {-4, -4, 0, 4, -4, 0, 4, 4, 0}, {0, 1, 2, -1});
    KxdbPOLYGON* b = Mesh(model, {-4, -4, 0, 4, 4, 0, -4, 4, 0}, {0, 1, 2, -1});
    {
        KxpolySTITCHER w({a, b}, nullptr);
        ASSERT_TRUE(w.Weld(1e-6));
        int32_t edges = 0;
        EXPECT_GT(Render(w, edges), 0);
        EXPECT_EQ(edges, 4);
    }
    // A closed tetrahedron: no open edge.
    KxdbPOLYGON* t = Mesh(model, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
                          {0, 2, 1, -1, 0, 1, 3, -1, 1, 2, 3, -1, 0, 3, 2, -1});
    KxpolySTITCHER w({t}, nullptr);
    ASSERT_TRUE(w.Weld(1e-6));
    int32_t edges = 0;
    EXPECT_EQ(Render(w, edges), 0);
    EXPECT_EQ(edges, 0);
}

} // namespace
