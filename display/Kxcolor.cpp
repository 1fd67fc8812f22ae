#include "display/Kxcolor.h"

#include "display/KxdispSTATE.h"
#include "foundation/KxbinSTREAM.h"
#include "model/KxqrnRECORD.h"

#include <algorithm>

namespace {

constexpr uint8_t kPalette[KxcolorTABLE::PaletteSize][3] = {
    {255, 159, 159}, {0, 0, 0},       {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
    {255, 0, 255},   {0, 255, 255},   {255, 255, 255}, {255, 128, 192}, {255, 128, 64},  {128, 0, 255},
    {128, 64, 0},    {128, 0, 0},     {64, 0, 0},      {128, 255, 0},   {128, 255, 255}, {128, 128, 0},
    {64, 128, 128},  {0, 255, 128},   {0, 128, 46},    {0, 128, 255},   {128, 128, 255}, {128, 128, 192},
    {0, 128, 192},   {0, 0, 160},     {0, 0, 128},     {192, 192, 192}, {128, 128, 128}, {84, 84, 84},
    {0, 64, 0},      {128, 0, 128},   {180, 150, 36},  {111, 106, 0},   {0, 0, 79},      {152, 152, 64},
    {66, 66, 66},
};

constexpr float kTranslucentBelow = 0.975f;
// Largest colour slot a file may name; a reference beyond it is damaged.
constexpr int32_t kMaxColorSlot = 1 << 20;

bool g_tableAlive = false;

}  // namespace

Kxcolor::Kxcolor(float r, float g, float b, float a) : rgba{r, g, b, a}
{
    if (a < kTranslucentBelow) KxGetDispState().transparency = true;
}

Kxcolor::~Kxcolor()
{
    if (g_tableAlive) KxGetColorTable().Forget(this);
}

KxcolorTABLE::KxcolorTABLE()
{
    colors.reserve(258);
    for (int32_t i = 0; i < PaletteSize; ++i) {
        Kxcolor& c = palette[static_cast<size_t>(i)];
        for (int k = 0; k < 3; ++k) c.rgba[k] = static_cast<float>(kPalette[i][k] / 255.0);
        c.rgba[3] = 1.f;
        KxAddRef(&c);  // the table's reference: palette entries are never deleted
        colors.push_back(&c);
    }
    g_tableAlive = true;
}

KxcolorTABLE::~KxcolorTABLE() { g_tableAlive = false; }

bool KxcolorTABLE::PaletteEntryP(const Kxcolor* c) const
{
    return c >= palette.data() && c < palette.data() + PaletteSize;
}

int32_t KxcolorTABLE::PaletteIndex(const Kxcolor* c) const
{
    return PaletteEntryP(c) ? static_cast<int32_t>(c - palette.data()) : 0;
}

int32_t KxcolorTABLE::IndexOf(const Kxcolor* c) const
{
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (colors[static_cast<size_t>(i)] == c) return i;
    return -1;
}

void KxcolorTABLE::StoreAt(int32_t slot, Kxcolor* c)
{
    if (slot < 0) return;
    if (slot >= Count()) colors.resize(static_cast<size_t>(slot) + 1, nullptr);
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
    int32_t i = IndexOf(c);
    if (i >= 0) colors[static_cast<size_t>(i)] = nullptr;
}

KxcolorTABLE& KxGetColorTable()
{
    static KxcolorTABLE table;
    return table;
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
    if (table.PaletteEntryP(color)) return out.WriteI32(table.PaletteIndex(color));
    const int32_t slot = color ? table.IndexOf(color) : -1;
    if (slot < 0) return out.WriteI32(0);
    out.WriteI32(-1);
    KxattriVALUE mark = KxAttriFind(color->attributes, KxCnvtLinkName);
    if (!mark.AbsentP()) return out.WriteI32(mark.i);
    out.WriteI32(-1);
    for (float f : color->rgba) out.WriteBytes(&f, 4);
    out.WriteI32(0);
    out.WriteI32(slot);
    KxCnvtMapAddInt(KxCnvtMapGlobal(), const_cast<Kxcolor*>(color)->attributes, slot);
    return out.OkP();
}

Kxcolor* KxReadColorRef(KxqrnREADctx& ctx)
{
    KxcolorTABLE& table = KxGetColorTable();
    KxbinREADER& in = ctx.in;
    const int32_t shift = ctx.version <= 110 ? KxcolorTABLE::PaletteSize : 0;
    int32_t p = 0;
    if (!in.ReadI32(p)) return nullptr;
    if (p >= 0) {
        if (p >= KxcolorTABLE::PaletteSize) {
            in.Fail();
            return nullptr;
        }
        return table.Palette(p);
    }
    int32_t t = 0;
    if (!in.ReadI32(t)) return nullptr;
    if (t >= 0) {
        Kxcolor* c = (t <= kMaxColorSlot - shift) ? table.At(t + shift) : nullptr;
        if (!c) in.Fail();
        return c;
    }
    float rgba[4];
    if (!in.ReadBytes(rgba, sizeof rgba)) return nullptr;
    if (ctx.version <= 110 && !in.Skip(4)) return nullptr;
    int32_t n = 0;
    if (!in.ReadI32(n) || !in.CanHoldP(n, 1) || !in.Skip(static_cast<size_t>(n))) {
        in.Fail();
        return nullptr;
    }
    int32_t s = 0;
    if (!in.ReadI32(s)) return nullptr;
    if (s < 0 || s > kMaxColorSlot - shift) {
        in.Fail();
        return nullptr;
    }
    auto* c = new Kxcolor(rgba[0], rgba[1], rgba[2], rgba[3]);
    table.StoreAt(s + shift, c);
    return c;
}
