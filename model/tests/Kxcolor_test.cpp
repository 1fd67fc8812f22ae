/*
 * Checks the shared colour table and the references through which colours are written to and read
 * from a byte stream. The tests work on one table, so what one leaves behind is seen by the next:
 * the check of the initial state has to run before the cycle is shuffled, and some tests compare
 * with counts taken at their start. Added colours are held by KxrPTR, and a slot falls free when
 * its colour is destroyed.
 */
#include "model/Kxcolor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/KxdispSTATE.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/Kxattri.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxqrnRECORD.h"

namespace
{

using Bytes = std::vector<std::byte>;

KxcolorTABLE& Table()
{
    return KxGetColorTable();
}

TEST(KxcolorTABLE, InitialTable)
{
    KxcolorTABLE& t = Table();
    EXPECT_EQ(t.Current(), t.Palette(2));
    EXPECT_EQ(t.Background(), t.Palette(27));
    EXPECT_EQ(t.OneSidedEdge(), t.Palette(23));
    EXPECT_EQ(t.TwoSidedEdge(), t.Palette(19));
    EXPECT_FLOAT_EQ(t.Palette(0)->rgba[1], float(159 / 255.0));
    EXPECT_FLOAT_EQ(t.Palette(20)->rgba[2], float(46 / 255.0));
    for (int i = 0; i < KxcolorTABLE::PaletteSize; ++i)
        EXPECT_EQ(t.At(i), t.Palette(i));
    EXPECT_FLOAT_EQ(t.ClipPlaneColor()[3], 0.4f);
    // The cycle starts out as palette entries 2 to 30, so position i holds entry i + 2.
    EXPECT_EQ(t.CycleAt(0), t.Palette(2));
    EXPECT_EQ(t.CycleAt(28), t.Palette(30));
    // Setting a role to the colour it holds is safe.
    t.SetCurrent(t.Current());
    EXPECT_EQ(t.Current(), t.Palette(2));
}

TEST(KxcolorTABLE, FindOrAddReusesPaletteEntries)
{
    KxcolorTABLE& t = Table();
    const int32_t before = t.Count();
    EXPECT_EQ(t.FindOrAdd(1, 0, 0, 0.01, 1.0), t.Palette(2));
    EXPECT_EQ(t.FindOrAdd(1, 0, 0, 0.01, 0.97), t.Palette(2));      // alpha quantised to 1
    EXPECT_EQ(t.FindOrAdd(0.1, 0.1, 0.1, 0.2, 1.0), t.Palette(14)); // black counts four times
    EXPECT_EQ(t.Count(), before);
}

TEST(KxcolorTABLE, AlphaQuantisation)
{
    struct Row {
        double alpha;
        float stored;
    } rows[] = {{0.93, 0.9f}, {0.45, 0.45f}, {0.3, 0.25f}, {0.15, 0.1f}, {0.02, 0.f}};
    for (const Row& r : rows) {
        // The fourth argument is the tolerance. At 0.0001 no palette entry is close enough, so a
        // new colour is added past the palette; the pointer lets go of it at the end of the round.
        KxrPTR<Kxcolor> c(Table().FindOrAdd(0.3, 0.6, 0.9, 0.0001, r.alpha));
        EXPECT_NEAR(c->rgba[3], r.stored, 1e-6) << r.alpha;
        EXPECT_GE(Table().IndexOf(c.get()), KxcolorTABLE::PaletteSize);
        // The same request finds the same colour.
        EXPECT_EQ(Table().FindOrAdd(0.3, 0.6, 0.9, 0.0001, r.alpha), c.get());
    }
}

TEST(KxcolorTABLE, TranslucencyFlagFollowsLivingColours)
{
    KxGetDispState().SetTranslucent(false);
    const int32_t base = Table().TranslucentCount();
    {
        KxrPTR<Kxcolor> a(new Kxcolor(1, 0, 0, 0.5f));
        {
            KxrPTR<Kxcolor> b(new Kxcolor(0, 1, 0, 0.2f));
            EXPECT_EQ(Table().TranslucentCount(), base + 2);
            EXPECT_TRUE(KxGetDispState().TranslucentP());
        }
        EXPECT_TRUE(KxGetDispState().TranslucentP() || base > 0);
    }
    EXPECT_EQ(Table().TranslucentCount(), base);
    // A base above 0 means that other translucent colours are still alive, so the flag is expected
    // to clear only from 0.
    if (base == 0) {
        EXPECT_FALSE(KxGetDispState().TranslucentP());
    }
}

TEST(KxcolorTABLE, SlotsOfDestroyedColoursAreReused)
{
    KxcolorTABLE& t = Table();
    int32_t slot = -1;
    {
        KxrPTR<Kxcolor> c(t.FindOrAdd(0.01, 0.99, 0.5, 0.0001, 1.0));
        slot = t.IndexOf(c.get());
        ASSERT_GE(slot, KxcolorTABLE::PaletteSize);
    }
    EXPECT_EQ(t.At(slot), nullptr);
    KxrPTR<Kxcolor> d(t.FindOrAdd(0.99, 0.01, 0.5, 0.0001, 1.0));
    // Not an equality, because an earlier test may have left a free slot lower down.
    EXPECT_LE(t.IndexOf(d.get()), slot);
    // Compacting closes the gaps, so a slot number taken earlier should not be relied on
    // afterwards; palette entries keep theirs.
    t.Compact();
    for (int32_t i = 0; i < t.Count(); ++i)
        EXPECT_NE(t.At(i), nullptr);
    for (int i = 0; i < KxcolorTABLE::PaletteSize; ++i)
        EXPECT_EQ(t.At(i), t.Palette(i));
}

TEST(KxcolorTABLE, NearestAndContrast)
{
    KxcolorTABLE& t = Table();
    EXPECT_EQ(t.FindOpaque(0.5, 0.5, 0.5, 0.01f), t.Palette(28));
    EXPECT_EQ(t.FindOpaque(0.5, 0.5, 0.52, 0.001f), nullptr);
    EXPECT_EQ(t.NearestBasic(t.Palette(5)), t.Palette(5));
    EXPECT_EQ(t.NearestBasic(t.Palette(13)), t.Palette(2)); // dark red -> red
    KxrPTR<Kxcolor> glass(new Kxcolor(0, 0, 1, 0.3f));
    EXPECT_EQ(t.NearestBasic(glass.get()), nullptr);
    EXPECT_EQ(KxContrastColor(t, 0, 0, 0), t.Palette(8));
    EXPECT_EQ(KxContrastColor(t, 1, 1, 1), t.Palette(1));
    // Red differs by 1 and has weight 0.299, so the distance is 0.299 rather than 1.
    EXPECT_FLOAT_EQ(KxColorDistance(1, 0, 0, 0, 0, 0), 0.299f);
}

TEST(KxcolorTABLE, PaletteHelpers)
{
    KxcolorTABLE& t = Table();
    // Up to 5 the index is added to 31, so 5 gives 36. From 6 on it counts from one and wraps
    // after six: 6 gives 36 again, 7 gives 31 and 8 gives 32.
    EXPECT_EQ(KxPaletteColor(0), t.Palette(31));
    EXPECT_EQ(KxPaletteColor(5), t.Palette(36));
    EXPECT_EQ(KxPaletteColor(6), t.Palette(36));
    EXPECT_EQ(KxPaletteColor(7), t.Palette(31));
    EXPECT_EQ(KxPaletteColor(8), t.Palette(32));
    EXPECT_TRUE(KxExtraColorP(t.Palette(33)));
    EXPECT_FALSE(KxExtraColorP(t.Palette(30)));
    EXPECT_EQ(KxExtraColorIndex(t.Palette(33)), 2);
    EXPECT_EQ(KxPaletteIndex(t.Palette(17)), 17);
    Kxcolor loose(0.2f, 0.2f, 0.2f, 1.f);
    EXPECT_FALSE(KxPaletteEntryP(&loose));
    // 0 is also the index of a real entry, so KxPaletteEntryP is needed to recognise a colour
    // outside the palette.
    EXPECT_EQ(KxPaletteIndex(&loose), 0);
}

TEST(KxcolorTABLE, ShuffleKeepsEveryEntry)
{
    std::srand(1);
    KxcolorTABLE& t = Table();
    for (int round = 0; round < 10; ++round) {
        t.ShuffleCycle();
        EXPECT_GE(t.CycleLength(), 25);
        EXPECT_LE(t.CycleLength(), 29);
    }
    std::vector<int> seen(37, 0);
    // The length varies from 25 to 29, but the array behind it keeps entries 2 to 30 once each, so
    // the loop runs to CycleSize and not to CycleLength.
    for (int i = 0; i < KxcolorTABLE::CycleSize; ++i)
        ++seen[size_t(KxPaletteIndex(t.CycleAt(i)))];
    for (int i = 2; i <= 30; ++i)
        EXPECT_EQ(seen[size_t(i)], 1);
    for (int i = 0; i < 40; ++i)
        EXPECT_NE(t.NextCycleColor(), nullptr);
    EXPECT_LT(t.CyclePosition(), t.CycleLength());
}

// ---- colour references

struct Writer {
    // Members are built in the order of declaration: w needs buf, and ctx needs w and model, so
    // ctx has to stay last.
    KxdbMODEL model{KxDefaultTypeNames()};
    Bytes buf;
    KxbinWRITER w{buf};
    KxqrnWRITEctx ctx{w, &model};
};

// The reader gets a span, which does not own the bytes, so the buffer should outlive this object.
// r has to stay declared before ctx, which is built on it.
struct Reader {
    KxbinREADER r;
    KxqrnREADctx ctx;
    Reader(const Bytes& b, KxdbMODEL* m, int32_t version)
        : r(std::span<const std::byte>(b)), ctx(r, m, version)
    {
    }
};

void PutI32(Bytes& b, int32_t v)
{
    const auto* p = reinterpret_cast<const std::byte*>(&v);
    b.insert(b.end(), p, p + 4);
}
void PutF32(Bytes& b, float v)
{
    const auto* p = reinterpret_cast<const std::byte*>(&v);
    b.insert(b.end(), p, p + 4);
}

TEST(KxColorRef, WrittenOnceThenByBackReference)
{
    Writer f;
    KxrPTR<Kxcolor> c(Table().FindOrAdd(0.7, 0.1, 0.4, 0.0001, 1.0));
    const int32_t slot = Table().IndexOf(c.get());
    Kxcolor loose(0.2f, 0.4f, 0.6f, 1.f); // not in the colour array
    {
        KxcnvtLEVELscope level(16, f.ctx.links);
        ASSERT_TRUE(KxWriteColorRef(Table().Palette(9), f.ctx));
        ASSERT_TRUE(KxWriteColorRef(c.get(), f.ctx));
        ASSERT_TRUE(KxWriteColorRef(c.get(), f.ctx));
        ASSERT_TRUE(KxWriteColorRef(&loose, f.ctx));
    }
    // The palette colour takes 4 bytes, its index. The first write of c takes 32: two markers of
    // -1, four floats, the name length and the slot. The repeat takes 8, a -1 and the slot, and
    // starts at 4 + 32 = 36. The loose colour takes 4 and reads back as entry 0.
    ASSERT_EQ(f.buf.size(), 4u + 32u + 8u + 4u);
    int32_t backRef[2];
    std::memcpy(backRef, f.buf.data() + 36, 8);
    EXPECT_EQ(backRef[0], -1);
    EXPECT_EQ(backRef[1], slot);

    Reader rd(f.buf, &f.model, KxQrnVersion);
    EXPECT_EQ(KxReadColorRef(rd.ctx), Table().Palette(9));
    // Reading builds a new colour and puts it in the slot number stored in the stream, because the
    // next reference names it by that number alone. Holding it here keeps it alive until then.
    KxrPTR<Kxcolor> first(KxReadColorRef(rd.ctx));
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->rgba[0], 0.7f);
    EXPECT_EQ(KxReadColorRef(rd.ctx), first.get());
    EXPECT_EQ(KxReadColorRef(rd.ctx), Table().Palette(0));
    EXPECT_FALSE(rd.r.FailedP());
    // The colour that held the slot was not lost: it has a slot of its own.
    EXPECT_EQ(Table().At(slot), first.get());
    EXPECT_GE(Table().IndexOf(c.get()), KxcolorTABLE::PaletteSize);
    EXPECT_NE(Table().IndexOf(c.get()), slot);
}

TEST(KxColorRef, OldVersionsCountSlotsFromTheFirstAddedColour)
{
    KxdbMODEL model(KxDefaultTypeNames());
    Bytes b;
    PutI32(b, -1);
    PutI32(b, -1);
    // The last float is alpha; 0.5 makes the colour translucent, which raises the count checked
    // below.
    for (float v : {0.25f, 0.5f, 0.75f, 0.5f})
        PutF32(b, v);
    PutI32(b, 0); // old field
    PutI32(b, 3); // name length
    b.push_back(std::byte{'a'});
    b.push_back(std::byte{'b'});
    b.push_back(std::byte{'c'});
    PutI32(b, 900); // slot 900 + 37
    PutI32(b, -1);
    PutI32(b, 900); // back reference to slot 937
    Reader rd(b, &model, 110);
    const int32_t translucent = Table().TranslucentCount();
    KxrPTR<Kxcolor> c(KxReadColorRef(rd.ctx));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Table().At(937), c.get());
    EXPECT_EQ(Table().TranslucentCount(), translucent + 1);
    EXPECT_EQ(KxReadColorRef(rd.ctx), c.get());
    EXPECT_FALSE(rd.r.FailedP());
}

TEST(KxColorRef, DamagedReferencesFail)
{
    KxdbMODEL model(KxDefaultTypeNames());
    std::vector<Bytes> cases;
    {
        Bytes b;
        PutI32(b, 37); // palette index beyond the palette
        cases.push_back(b);
    }
    {
        Bytes b;
        // A -1 followed by a slot is a back reference, while -1 twice announces a full colour.
        PutI32(b, -1);
        PutI32(b, 5000000); // back reference to nothing
        cases.push_back(b);
    }
    {
        Bytes b;
        PutI32(b, -1);
        PutI32(b, -1);
        for (int i = 0; i < 4; ++i)
            PutF32(b, 0.5f);
        PutI32(b, 1 << 30); // name longer than the data
        cases.push_back(b);
    }
    {
        Bytes b;
        PutI32(b, -1);
        PutI32(b, -1);
        for (int i = 0; i < 4; ++i)
            PutF32(b, 0.5f);
        PutI32(b, 0);
        // Accepting slot 3 would replace a palette entry, which the loop at the end rules out.
        PutI32(b, 3); // a palette slot
        cases.push_back(b);
    }
    for (const Bytes& b : cases) {
        Reader rd(b, &model, KxQrnVersion);
        EXPECT_EQ(KxReadColorRef(rd.ctx), nullptr);
        EXPECT_TRUE(rd.r.FailedP());
    }
    for (int i = 0; i < KxcolorTABLE::PaletteSize; ++i)
        EXPECT_EQ(Table().At(i), Table().Palette(i));
}

TEST(KxColorRef, HugeSlotOfAnOldFileFailsWithoutOverflow)
{
    KxdbMODEL model(KxDefaultTypeNames());
    // Slots of old versions get 37 added. INT32_MAX + 37 does not fit in an int32_t, INT32_MIN +
    // 37 stays negative, and -37 + 37 is 0, a palette slot.
    for (int32_t slot : {INT32_MAX, INT32_MIN, -37}) {
        Bytes b;
        PutI32(b, -1);
        PutI32(b, -1);
        for (int i = 0; i < 4; ++i)
            PutF32(b, 0.5f);
        PutI32(b, 0); // the 4 spare bytes of version 110 and below
        PutI32(b, 0); // no name
        PutI32(b, slot);
        Reader rd(b, &model, 100);
        EXPECT_EQ(KxReadColorRef(rd.ctx), nullptr) << slot;
        EXPECT_TRUE(rd.r.FailedP()) << slot;
    }
}

} // namespace
