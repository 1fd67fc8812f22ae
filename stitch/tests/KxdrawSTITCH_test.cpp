#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "stitch/KxdrawSTITCH.h"
#include "stitch/Kxstitcher.h"
#include "stitch/tests/KxdrawSTITCHtest.h"

#include <memory>
#include <vector>

namespace
{

using DrawStitchTest = KxdrawSTITCHtest;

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
        EXPECT_GT(Render<KxdrawSTITCH>(st, edges), 0);
        EXPECT_EQ(edges, 4);
    }
    {
        Kxstitcher none({}, nullptr, true, KxGetTolerances(), nullptr);
        int32_t edges = 0;
        EXPECT_EQ(Render<KxdrawSTITCH>(none, edges), 0);
        EXPECT_EQ(edges, 0);
    }
}

} // namespace
