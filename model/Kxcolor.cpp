/*
 * Keeps one process-wide array of colour pointers, finds or makes colours in it by weighted
 * distance, and stores them in native files as references. FindOrAdd, FindOpaque and NearestBasic
 * all rest on FindNearest, which compares squared distances. A new colour takes its slot without a
 * reference, and its destructor empties the slot again through Forget. In a file the first
 * reference to an added colour carries its components and slot and later ones the slot alone, so
 * the reader must put the colour back at the slot it names.
 */
#include "model/Kxcolor.h"

#include "model/KxdispSTATE.h"
#include "foundation/KxbinSTREAM.h"
#include "model/KxqrnRECORD.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{

// The row order is part of the native file, because a palette colour is written as its index. Code
// also relies on positions: 1 to 8 are the basic colours, 2 to 30 the cycle, 31 to 36 the extra
// colours.
constexpr uint8_t kPalette[KxcolorTABLE::PaletteSize][3] = {
    {255, 159, 159}, {0, 0, 0},     {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
    {255, 0, 255},   {0, 255, 255}, {255, 255, 255}, {255, 128, 192}, {255, 128, 64},  {128, 0, 255},
    {128, 64, 0},    {128, 0, 0},   {64, 0, 0},      {128, 255, 0},   {128, 255, 255}, {128, 128, 0},
    {64, 128, 128},  {0, 255, 128}, {0, 128, 46},    {0, 128, 255},   {128, 128, 255}, {128, 128, 192},
    {0, 128, 192},   {0, 0, 160},   {0, 0, 128},     {192, 192, 192}, {128, 128, 128}, {84, 84, 84},
    {0, 64, 0},      {128, 0, 128}, {180, 150, 36},  {111, 106, 0},   {0, 0, 79},      {152, 152, 64},
    {66, 66, 66},
};

// Largest colour slot a file may name; a reference beyond it is damaged.
constexpr int32_t kMaxColorSlot = 1 << 20;

} // namespace

Kxcolor::Kxcolor(float r, float g, float b, float a) : rgba{r, g, b, a}
{
    if (a < KxTranslucentBelow)
        KxGetColorTable().CountTranslucent(true);
}

Kxcolor::~Kxcolor()
{
    // The table's own palette entries are destroyed after its destructor has cleared the flag and
    // after the slot array is gone, so they must stop here.
    if (!KxcolorTABLE::StandingP())
        return;
    KxcolorTABLE& table = KxGetColorTable();
    if (TranslucentP())
        table.CountTranslucent(false);
    table.Forget(this);
}

void KxcolorTABLE::CountTranslucent(bool added)
{
    if (added) {
        ++translucentCount;
        KxGetDispState().SetTranslucent(true);
    } else if (translucentCount > 0) {
        // Only the step from one to zero clears the display flag; other removals leave translucent
        // colours behind.
        if (--translucentCount == 0)
            KxGetDispState().SetTranslucent(false);
    }
}

KxcolorTABLE::KxcolorTABLE()
{
    colors.reserve(258);
    for (int32_t i = 0; i < PaletteSize; ++i) {
        Kxcolor& c = palette[static_cast<size_t>(i)];
        for (int k = 0; k < 3; ++k)
            c.rgba[k] = static_cast<float>(kPalette[i][k] / 255.0);
        c.rgba[3] = 1.f;
        KxAddRef(&c); // the table's reference: palette entries are never deleted
        colors.push_back(&c);
    }
    for (int32_t i = 0; i < CycleSize; ++i)
        cycle[i] = &palette[static_cast<size_t>(i) + 2];
    current.reset(&palette[2]);
    background.reset(&palette[27]);
    oneSidedEdge.reset(&palette[23]);
    twoSidedEdge.reset(&palette[19]);
    standing = true;
}

KxcolorTABLE::~KxcolorTABLE()
{
    // Must come before the resets: a role field may hold the last reference to an added colour,
    // whose destructor then has to find the table down.
    standing = false;
    current.reset();
    background.reset();
    oneSidedEdge.reset();
    twoSidedEdge.reset();
}

bool KxcolorTABLE::PaletteEntryP(const Kxcolor* c) const
{
    return c >= palette.data() && c < palette.data() + PaletteSize;
}

int32_t KxcolorTABLE::PaletteIndex(const Kxcolor* c) const
{
    // Zero is also the index of the first entry, so callers that must tell the two apart test
    // PaletteEntryP first.
    return PaletteEntryP(c) ? static_cast<int32_t>(c - palette.data()) : 0;
}

int32_t KxcolorTABLE::IndexOf(const Kxcolor* c) const
{
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (colors[static_cast<size_t>(i)] == c)
            return i;
    return -1;
}

void KxcolorTABLE::StoreAt(int32_t slot, Kxcolor* c)
{
    if (slot < 0)
        return;
    // Slots skipped by the growth stay null: with 40 slots, storing at 45 makes 46 and leaves 40
    // to 44 empty.
    if (slot >= Count())
        colors.resize(static_cast<size_t>(slot) + 1, nullptr);
    colors[static_cast<size_t>(slot)] = c;
}

Kxcolor* KxcolorTABLE::At(int32_t slot) const
{
    return slot >= 0 && slot < Count() ? colors[static_cast<size_t>(slot)] : nullptr;
}

int32_t KxcolorTABLE::Append(Kxcolor* c)
{
    colors.push_back(c);
    return Count() - 1;
}

void KxcolorTABLE::Forget(const Kxcolor* c)
{
    // Only one slot is emptied, so a colour must not sit in two; the other would keep a pointer to
    // a destroyed colour.
    int32_t i = IndexOf(c);
    if (i >= 0)
        colors[static_cast<size_t>(i)] = nullptr;
}

Kxcolor* KxcolorTABLE::FindNearest(float r, float g, float b, float a, int32_t first, int32_t end, float tol,
                                   int32_t& emptySlot) const
{
    emptySlot = 0;
    float best = std::numeric_limits<float>::max();
    Kxcolor* bestColor = nullptr;
    end = std::min(end, Count());
    for (int32_t i = std::max(first, 0); i < end; ++i) {
        Kxcolor* c = colors[static_cast<size_t>(i)];
        if (!c) {
            if (emptySlot == 0)
                emptySlot = i;
            continue;
        }
        if (std::fabs(a - c->rgba[3]) > 0.025f)
            continue;
        float d = KxColorDistance(r, g, b, c->rgba[0], c->rgba[1], c->rgba[2]);
        // Black and white count as twice as far, which is four times in squared distance, so
        // tinted entries win more easily. For grey 0.2 black scores 0.04 * 4 = 0.16 and loses to
        // pure blue at about 0.108. An exact match stays at 0 and still wins.
        if (i == 1 || i == 8)
            d *= 4.f;
        if (d < best) {
            best = d;
            bestColor = c;
        }
    }
    if (!bestColor || best > tol * tol)
        return nullptr;
    return bestColor;
}

Kxcolor* KxcolorTABLE::FindOrAdd(double r, double g, double b, double tol, double a)
{
    // Alpha is cut down to its step, not rounded: 0.94 / 0.05 = 18.8 becomes 18, giving 0.9.
    // Values above 0.95 become fully opaque and those below 0.05 fully clear.
    if (a > 0.95)
        a = 1.0;
    else if (a < 0.05)
        a = 0.0;
    else
        a = 0.05 * std::trunc(a / 0.05);
    int32_t empty = 0;
    Kxcolor* found = FindNearest(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                                 static_cast<float>(a), 1, Count(), static_cast<float>(tol), empty);
    if (found)
        return found;
    auto* c = new Kxcolor(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                          static_cast<float>(a));
    if (empty > 0)
        StoreAt(empty, c);
    else
        Append(c);
    return c;
}

Kxcolor* KxcolorTABLE::FindOpaque(double r, double g, double b, float tol) const
{
    int32_t empty = 0;
    return FindNearest(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.f, 0, 31, tol,
                       empty);
}

Kxcolor* KxcolorTABLE::NearestBasic(Kxcolor* c)
{
    if (!c)
        return nullptr;
    if (PaletteEntryP(c) && PaletteIndex(c) <= 8)
        return c;
    if (c->TranslucentP())
        return nullptr;
    int32_t empty = 0;
    // The tolerance squares to 100, while components from 0 to 1 give at most 4 even with the
    // black and white weight, so distance never rules out a candidate here.
    return FindNearest(c->rgba[0], c->rgba[1], c->rgba[2], 1.f, 1, 9, 10.f, empty);
}

void KxcolorTABLE::RestorePalette()
{
    for (int32_t i = 0; i < PaletteSize; ++i) {
        if (i >= Count())
            colors.resize(static_cast<size_t>(i) + 1, nullptr);
        if (!colors[static_cast<size_t>(i)])
            colors[static_cast<size_t>(i)] = &palette[static_cast<size_t>(i)];
    }
}

void KxcolorTABLE::Compact()
{
    // Palette gaps are filled first so that erasing cannot shift the palette entries. Added
    // colours after a gap do move down, so slot numbers taken earlier no longer hold: with 40
    // empty, the colour at 41 becomes 40.
    RestorePalette();
    std::erase(colors, nullptr);
}

void KxcolorTABLE::ShuffleCycle()
{
    for (int k = 0; k < 20; ++k) {
        const int i = std::rand() % CycleSize;
        const int j = std::rand() % CycleSize;
        std::swap(cycle[i], cycle[j]);
    }
    // The position is left alone and may now lie past the new length; NextCycleColor wraps it with
    // its >= test.
    cycleLen = CycleSize - std::rand() % 5;
}

Kxcolor* KxcolorTABLE::NextCycleColor()
{
    if (++cyclePos >= cycleLen)
        cyclePos = 0;
    return cycle[cyclePos];
}

KxcolorTABLE& KxGetColorTable()
{
    static KxcolorTABLE table;
    return table;
}

bool KxPaletteEntryP(const Kxcolor* c)
{
    return KxGetColorTable().PaletteEntryP(c);
}

int32_t KxPaletteIndex(const Kxcolor* c)
{
    return KxGetColorTable().PaletteIndex(c);
}

// Numbers -31 to 5 count straight from entry 31, so -31 gives entry 0 and 5 gives entry 36. Others
// wrap over the last six: 7 gives 6 % 6 = 0, entry 31, and -32 gives -33 % 6 = -3, plus 6 is 3,
// entry 34. The added 6 is needed because % keeps the sign of the dividend.
Kxcolor* KxPaletteColor(int n)
{
    // Below -31 there is no entry to name: those numbers cycle like the large ones.
    const int i = 31 + n <= 36 && 31 + n >= 0 ? 31 + n : 31 + ((((n - 1) % 6) + 6) % 6);
    return KxGetColorTable().Palette(i);
}

bool KxExtraColorP(const Kxcolor* c)
{
    KxcolorTABLE& t = KxGetColorTable();
    return t.PaletteEntryP(c) && t.PaletteIndex(c) >= 31;
}

int32_t KxExtraColorIndex(const Kxcolor* c)
{
    return KxExtraColorP(c) ? KxPaletteIndex(c) - 31 : -1;
}

float KxColorDistance(float r1, float g1, float b1, float r2, float g2, float b2)
{
    const double dr = double(r1) - double(r2);
    const double dg = double(g1) - double(g2);
    const double db = double(b1) - double(b2);
    return static_cast<float>(0.299 * dr * dr + 0.587 * dg * dg + 0.114 * db * db);
}

Kxcolor* KxContrastColor(KxcolorTABLE& table, double r, double g, double b)
{
    const float fr = static_cast<float>(r), fg = static_cast<float>(g), fb = static_cast<float>(b);
    Kxcolor* best = table.Palette(1);
    // Starts below any distance, so entry 1 is taken even when it equals the given colour.
    float bestD = -1.f;
    for (int32_t i = 1; i <= 30; ++i) {
        Kxcolor* c = table.Palette(i);
        const float d = KxColorDistance(fr, fg, fb, c->rgba[0], c->rgba[1], c->rgba[2]);
        if (d > bestD) {
            bestD = d;
            best = c;
        }
    }
    return best;
}

// Colour reference:
//   int32 p: p >= 0 a palette index, the reference ends;
//   int32 t (p < 0): t >= 0 a colour stored earlier in the same file;
//   4 x float32 RGBA (t < 0), [int32 old field, version <= 110],
//   int32 n and n bytes of name (written as 0), int32 s: the slot of the colour.
// Versions up to 110 count t and s from the first added colour (+37).
bool KxWriteColorRef(const Kxcolor* color, KxqrnWRITEctx& ctx)
{
    KxcolorTABLE& table = KxGetColorTable();
    KxbinWRITER& out = ctx.out;
    if (table.PaletteEntryP(color))
        return out.WriteI32(table.PaletteIndex(color));
    // A null colour, or one that holds no slot, is written as palette entry 0, which keeps the
    // record readable.
    const int32_t slot = color ? table.IndexOf(color) : -1;
    if (slot < 0)
        return out.WriteI32(0);
    out.WriteI32(-1);
    KxattriVALUE mark = KxAttriFind(color->attributes, KxCnvtLinkName);
    if (!mark.AbsentP())
        return out.WriteI32(mark.i);
    out.WriteI32(-1);
    for (float f : color->rgba)
        out.WriteBytes(&f, 4);
    out.WriteI32(0);
    out.WriteI32(slot);
    // Marks the colour with its slot, so the next reference to it in this file takes the short
    // form above.
    KxCnvtMapAddInt(ctx.links, const_cast<Kxcolor*>(color)->attributes, slot);
    return out.OkP();
}

Kxcolor* KxReadColorRef(KxqrnREADctx& ctx)
{
    KxcolorTABLE& table = KxGetColorTable();
    KxbinREADER& in = ctx.in;
    // For version 110 a stored 3 means slot 40; later versions store 40 itself.
    const int32_t shift = ctx.version <= 110 ? KxcolorTABLE::PaletteSize : 0;
    int32_t p = 0;
    if (!in.ReadI32(p))
        return nullptr;
    if (p >= 0) {
        if (p >= KxcolorTABLE::PaletteSize) {
            in.Fail();
            return nullptr;
        }
        return table.Palette(p);
    }
    int32_t t = 0;
    if (!in.ReadI32(t))
        return nullptr;
    if (t >= 0) {
        // The limit is tested before adding the shift, so the sum cannot overflow. An empty slot
        // means the colour was not stored earlier, and the reference fails.
        Kxcolor* c = (t <= kMaxColorSlot - shift) ? table.At(t + shift) : nullptr;
        if (!c)
            in.Fail();
        return c;
    }
    float rgba[4];
    if (!in.ReadBytes(rgba, sizeof rgba))
        return nullptr;
    if (ctx.version <= 110 && !in.Skip(4))
        return nullptr;
    int32_t n = 0;
    if (!in.ReadI32(n) || !in.CanHoldP(n, 1) || !in.Skip(static_cast<size_t>(n))) {
        in.Fail();
        return nullptr;
    }
    int32_t s = 0;
    if (!in.ReadI32(s))
        return nullptr;
    // Palette slots are never written as added colours; a slot there (or far
    // past anything a writer makes) is a damaged reference.
    if (s < KxcolorTABLE::PaletteSize - shift || s > kMaxColorSlot - shift) {
        in.Fail();
        return nullptr;
    }
    const int32_t slot = s + shift;
    if (slot < KxcolorTABLE::PaletteSize) { // the palette slots are never replaced
        in.Fail();
        return nullptr;
    }
    // Made only after every field has been read and checked, so no failure path has a colour to
    // release.
    auto* c = new Kxcolor(rgba[0], rgba[1], rgba[2], rgba[3]);
    // A colour already in that slot moves to the first empty added slot (or
    // the end) rather than losing its place in the array.
    if (Kxcolor* old = table.At(slot)) {
        // Called only for the empty slot it reports; the returned colour is ignored. The search
        // starts after the palette, so the displaced colour never lands there. If slot 40 is taken
        // and 38 is the first empty one, the new colour goes to 40 and the old one to 38.
        int32_t empty = 0;
        table.FindNearest(0.f, 0.f, 0.f, 1.f, KxcolorTABLE::PaletteSize, table.Count(), 0.f, empty);
        table.StoreAt(slot, c);
        if (empty > 0 && empty != slot)
            table.StoreAt(empty, old);
        else
            table.Append(old);
        return c;
    }
    table.StoreAt(slot, c);
    return c;
}
