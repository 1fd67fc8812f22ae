#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "stitch/KxdrawSTITCHpoly.h"
#include "stitch/KxpolySTITCHER.h"
#include "stitch/tests/KxdrawSTITCHtest.h"

#include <vector>

namespace
{

class DrawStitchPolyTest : public KxdrawSTITCHtest
{
  protected:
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
        EXPECT_GT(Render<KxdrawSTITCHpoly>(w, edges), 0);
        EXPECT_EQ(edges, 4);
    }
    // A closed tetrahedron: no open edge.
    KxdbPOLYGON* t = Mesh(model, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
                          {0, 2, 1, -1, 0, 1, 3, -1, 1, 2, 3, -1, 0, 3, 2, -1});
    KxpolySTITCHER w({t}, nullptr);
    ASSERT_TRUE(w.Weld(1e-6));
    int32_t edges = 0;
    EXPECT_EQ(Render<KxdrawSTITCHpoly>(w, edges), 0);
    EXPECT_EQ(edges, 0);
}

} // namespace
