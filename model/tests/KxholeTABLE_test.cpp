#include "model/KxholeTABLE.h"
#include "model/KxdbBREP.h"
#include "model/tests/KxtestBREP.h"
#include "model/tests/KxtestQRN.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// A cube whose body is named, so that a table can refer to it.
struct NamedCube : kxtest::Cube {
    NamedCube() { body->SetName(model.NameTable(), u"Body"); }
};

void PutI32(KxtestQRN::Bytes& b, size_t at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

} // namespace

TEST(KxholeTABLE, AnEmptyTableReadsBackWithItsName)
{
    NamedCube c;
    KxholeTABLE t(u"empty", c.body);
    KxtestQRN q(c.model);
    ASSERT_TRUE(t.Write(q.wc));
    int32_t head[3];
    std::memcpy(head, q.buf.data(), 12);
    EXPECT_EQ(head[0], 0);
    EXPECT_EQ(head[1], 0);
    EXPECT_EQ(head[2], 10);
    KxholeTABLE back;
    auto r = q.Read();
    ASSERT_TRUE(back.Read(r->ctx, c.body));
    EXPECT_EQ(r->r.Remaining(), 0u);
    EXPECT_TRUE(back.NameIsP(u"empty"));
    EXPECT_TRUE(back.records.empty());
    EXPECT_EQ(back.owner, c.body);
}

TEST(KxholeTABLE, RecordsKeepNamesNumbersIdsAndFlips)
{
    NamedCube c;
    KxholeTABLE t(u"t", c.body);
    t.records.push_back({u"Face", 49999, 4, 1});
    t.records.push_back({u"", 12, 5, 0});
    KxtestQRN q(c.model);
    ASSERT_TRUE(t.Write(q.wc));
    KxholeTABLE back;
    auto r = q.Read();
    ASSERT_TRUE(back.Read(r->ctx, c.body));
    ASSERT_EQ(back.records.size(), 2u);
    EXPECT_EQ(back.records[0].faceName, u"Face");
    EXPECT_EQ(back.records[0].faceNumber, 49999);
    EXPECT_EQ(back.records[0].id, 4);
    EXPECT_EQ(back.records[0].flip, 1);
    EXPECT_EQ(back.records[1].faceName, u"");
    EXPECT_EQ(back.records[1].faceNumber, 12);
}

TEST(KxholeTABLE, DamagedCountsAndLengthsAreRefused)
{
    NamedCube c;
    KxholeTABLE t(u"t", c.body);
    t.records.push_back({u"Face", 49999, 4, 1});
    KxtestQRN q(c.model);
    ASSERT_TRUE(t.Write(q.wc));
    const struct {
        const char* what;
        size_t at;
        int32_t value;
    } cases[] = {
        {"count above the capacity", 4, 2},
        {"negative count", 4, -1},
        {"negative capacity", 0, -1},
        {"count past the data", 0, 0x7fffffff},
        {"face name past the data", 13, 0x40000000},
        {"negative face name", 13, -3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        KxtestQRN::Bytes b = q.buf;
        PutI32(b, k.at, k.value);
        if (std::string(k.what) == "count past the data")
            PutI32(b, 4, 0x7fffffff);
        KxholeTABLE back;
        auto r = q.Read(b);
        EXPECT_FALSE(back.Read(r->ctx, c.body));
        EXPECT_TRUE(r->r.FailedP());
    }
    // A table naming another body as its owner is not taken.
    KxholeTABLE foreign(u"t", c.body);
    KxtestQRN q2(c.model);
    ASSERT_TRUE(foreign.Write(q2.wc));
    KxrPTR<KxdbBODY> stranger(new KxdbBODY(&c.model, u"Stranger"));
    KxholeTABLE back;
    auto r = q2.Read();
    EXPECT_FALSE(back.Read(r->ctx, stranger.get()));
}
