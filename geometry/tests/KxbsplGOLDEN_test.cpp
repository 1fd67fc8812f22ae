// Fixed byte images of the curve and surface records: the file format must not
// change when the objects' storage does.
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplRECORD.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxbinSTREAM.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

std::string Hex(const std::vector<std::byte>& b)
{
    std::string s;
    char two[3];
    for (std::byte x : b) {
        std::snprintf(two, sizeof two, "%02x", unsigned(x));
        s += two;
    }
    return s;
}

std::vector<std::byte> FromHex(const std::string& h)
{
    std::vector<std::byte> b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(std::byte(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

KxrPTR<KxgeomBSPLcrv> GoldenCurve(int which)
{
    KxrPTR<KxgeomBSPLcrv> c;
    if (which == 0) {
        c.reset(kxtest::QuarterCircle(true));
        c->form = KxgeomBSPLcrv::FORM_CIRCLE;
        c->SetStoredSpanHint(2);
    } else {
        c.reset(kxtest::MakeCrv(2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, 0, 1.5, 3, 3, -3}));
        c->SetStoredSpanHint(3);
    }
    return c;
}

KxrPTR<KxgeomBSPLsrf> GoldenSurface()
{
    std::vector<double> net;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            net.insert(net.end(), {double(i), double(j), 0.25 * i * j, 1.0 + 0.5 * (i == 1)});
    KxrPTR<KxgeomBSPLsrf> base(kxtest::MakeSrf(2, 1, {0, 0, 0, 1, 1, 1}, {0, 0, 0.5, 1, 1}, net, false));
    base->kind = KxgeomBSPLsrf::KIND_SPHERE;
    base->closedU = true;
    base->SetStoredSpanHint(1, 2);
    KxrPTR<KxgeomBSPLsrf> s(new KxbsplOFFSET(*base, 0.125));
    auto* sphere = new Kxsphere();
    sphere->radius = 2.5;
    sphere->circDir = 1;
    s->SetAnalySrf(KxrPTR<KxanalySRF>(sphere), true);
    return s;
}

const char* const kCurveGolden[] = {
    "020000000001030000000200000002000000020000000000000000000000000000000000000000000000000000000000"
    "00000000f03f000000000000f03f000000000000f03f000000000000f03f0000000000000000000000000000f03fcd3b"
    "7f669ea0e63fcd3b7f669ea0e63fcd3b7f669ea0e63f0000000000000000000000000000f03f000000000000f03f",
    "000000000100030000000300000002000000030000000000000000000000000000000000000000000000000000000000"
    "00000000e03f000000000000f03f000000000000f03f000000000000f03f000000000000000000000000000000000000"
    "000000000000000000000000f03f00000000000000400000000000000000000000000000004000000000000000000000"
    "00000000f83f0000000000000840000000000000084000000000000008c0",
};
const char* const kSurfaceGolden =
    "040000000100010004000000020000000200000000000000020000000100000000000000000000000000000000000000"
    "000000000000000000000000000000000000f03f000000000000f03f000000000000f03f000000000000000000000000"
    "00000000000000000000e03f000000000000f03f000000000000f03f0000000000000000000000000000000000000000"
    "00000000000000000000f03f000000000000f03f00000000000000000000000000000000000000000000f83f00000000"
    "0000004000000000000000000000000000000000000000000000f03f0000000000000000000000000000f03f00000000"
    "00000000000000000000f03f000000000000f03f000000000000f03f000000000000d03f000000000000f83f00000000"
    "00000040000000000000f03f000000000000e03f000000000000f03f0000000000000000000000000000004000000000"
    "00000000000000000000f03f000000000000f03f0000000000000040000000000000e03f000000000000f83f00000000"
    "000000400000000000000040000000000000f03f000000000000f03f000000000000c03f010400000001000000000000"
    "000000000000000000000000000000000000000000000000000000044000000000000000000000000000000000000000"
    "000000f03f01000000";

} // namespace

TEST(KxbsplGOLDEN, CurveRecordsKeepTheirBytes)
{
    for (int which = 0; which < 2; ++which) {
        std::vector<std::byte> b;
        KxbinWRITER w(b);
        ASSERT_TRUE(KxWriteBsplCrv(GoldenCurve(which).get(), w));
        EXPECT_EQ(Hex(b), kCurveGolden[which]) << which;
        const std::vector<std::byte> golden = FromHex(kCurveGolden[which]);
        KxbinREADER in(golden);
        KxrPTR<KxgeomBSPLcrv> back(KxReadBsplCrv(in, 180));
        ASSERT_TRUE(back) << which;
        std::vector<std::byte> again;
        KxbinWRITER w2(again);
        ASSERT_TRUE(KxWriteBsplCrv(back.get(), w2));
        EXPECT_EQ(again, golden) << which;
    }
}

TEST(KxbsplGOLDEN, SurfaceRecordsKeepTheirBytes)
{
    std::vector<std::byte> b;
    KxbinWRITER w(b);
    ASSERT_TRUE(KxWriteBsplSrf(GoldenSurface().get(), w));
    EXPECT_EQ(Hex(b), kSurfaceGolden);
    const std::vector<std::byte> golden = FromHex(kSurfaceGolden);
    KxbinREADER in(golden);
    KxrPTR<KxgeomBSPLsrf> back(KxReadBsplSrf(in, 180));
    ASSERT_TRUE(back);
    std::vector<std::byte> again;
    KxbinWRITER w2(again);
    ASSERT_TRUE(KxWriteBsplSrf(back.get(), w2));
    EXPECT_EQ(again, golden);
}
