#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxqrnBSPL.h"
#include "model/KxqrnRECORD.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace
{

using Bytes = std::vector<std::byte>;

KxgeomBSPLsrf* Patch()
{
    auto* s = new KxgeomBSPLsrf(1, 1, 1, 1, true, {}, false, false, KxgeomBSPLsrf::KIND_PLANAR);
    const double k[4] = {0, 0, 1, 1};
    std::memcpy(KxgeomBSPLsrf::KnotEDIT(*s, 0).Values().data(), k, sizeof k);
    std::memcpy(KxgeomBSPLsrf::KnotEDIT(*s, 1).Values().data(), k, sizeof k);
    const double net[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    std::memcpy(s->Net(), net, sizeof net);
    return s;
}

} // namespace

TEST(KxqrnBSPL, RecordsRoundTripThroughTheFileContexts)
{
    KxrPTR<KxgeomBSPLsrf> s(Patch());
    auto* plane = new Kxplane();
    plane->flag = 0;
    s->SetAnalySrf(KxrPTR<KxanalySRF>(plane), true);
    KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(1, 1, true, true, {}, KxgeomBSPLcrv::FORM_SEGMENT));
    const double ck[4] = {0, 0, 2, 2};
    std::memcpy(KxgeomBSPLcrv::KnotEDIT(*c).Values().data(), ck, sizeof ck);

    Bytes buf;
    KxbinWRITER w(buf);
    KxqrnWRITEctx wc{w, nullptr};
    ASSERT_TRUE(KxWriteBsplSrf(s.get(), wc));
    ASSERT_TRUE(KxWriteBsplCrv(c.get(), wc));
    ASSERT_TRUE(KxWriteBsplCrv(nullptr, wc));
    ASSERT_TRUE(KxWriteBsplSrf(nullptr, wc));

    KxbinREADER in(buf);
    KxqrnREADctx rc(in, nullptr, KxQrnVersion);
    KxrPTR<KxgeomBSPLsrf> s2(KxQrnReadBsplSrf(rc));
    KxrPTR<KxgeomBSPLcrv> c2(KxQrnReadBsplCrv(rc));
    ASSERT_TRUE(s2);
    ASSERT_TRUE(c2);
    EXPECT_EQ(KxQrnReadBsplCrv(rc), nullptr);
    EXPECT_EQ(KxQrnReadBsplSrf(rc), nullptr);
    EXPECT_TRUE(in.OkP());
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(s2->kind, KxgeomBSPLsrf::KIND_PLANAR);
    EXPECT_TRUE(s2->analyDone);
    ASSERT_TRUE(dynamic_cast<Kxplane*>(s2->analy.get()));
    EXPECT_EQ(c2->RangeEnd(), 2.0);
    EXPECT_TRUE(c2->Planar2DP());
}

TEST(KxqrnBSPL, AVersion160SurfaceHasNoRecognitionState)
{
    KxrPTR<KxgeomBSPLsrf> s(Patch());
    Bytes buf;
    KxbinWRITER w(buf);
    w.WriteI32(1);
    for (uint8_t b : {1, 0, 0})
        w.WriteU8(b);
    w.WriteI32(3);
    for (int32_t v : {1, 1, 0, 1, 1, 0})
        w.WriteI32(v);
    w.WriteF64s(s->Knots(0).knots, 4);
    w.WriteF64s(s->Knots(1).knots, 4);
    w.WriteF64s(s->Net(), 12);
    KxbinREADER in(buf);
    KxqrnREADctx rc(in, nullptr, 160);
    KxrPTR<KxgeomBSPLsrf> old(KxQrnReadBsplSrf(rc));
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->analyDone);
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST(KxqrnBSPL, ADamagedRecordFailsTheReader)
{
    std::ostringstream messages;
    KxGetMsgStream() = KxmsgSTREAM(&messages);
    Bytes buf;
    KxbinWRITER w(buf);
    w.WriteI32(0);
    w.WriteU8(1);
    w.WriteU8(0);
    w.WriteI32(3);
    for (int32_t v : {1000000, 3, 0})
        w.WriteI32(v); // n far beyond the data
    KxbinREADER in(buf);
    KxqrnREADctx rc(in, nullptr, KxQrnVersion);
    EXPECT_EQ(KxQrnReadBsplCrv(rc), nullptr);
    EXPECT_TRUE(in.FailedP());
    EXPECT_FALSE(messages.str().empty());
    KxResetMsgStream();
}
