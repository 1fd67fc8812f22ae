// Colours and the colour table: every colour is a shared, counted Kxcolor kept
// in the one global colour table, whose array begins with the 37 palette
// entries. A colour's slot in that array is its identity in native files.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "model/Kxattri.h"

#include <array>
#include <cstdint>
#include <vector>

struct KxqrnWRITEctx;
struct KxqrnREADctx;

class Kxcolor : public KxrCOUNT {
public:
    Kxcolor() = default;  // opaque black
    Kxcolor(float r, float g, float b, float a);
    ~Kxcolor() override;

    float rgba[4] = {0.f, 0.f, 0.f, 1.f};
    KxattriLIST attributes;  // carries "cnvtEnt" while a native file is written
};

class KxcolorTABLE {
public:
    static constexpr int32_t PaletteSize = 37;

    KxcolorTABLE();
    ~KxcolorTABLE();
    KxcolorTABLE(const KxcolorTABLE&) = delete;
    KxcolorTABLE& operator=(const KxcolorTABLE&) = delete;

    Kxcolor* Palette(int32_t i) { return &palette[static_cast<size_t>(i)]; }
    // The default entity colour (the first entry).
    Kxcolor* DefaultEntityColor() { return colors.empty() ? nullptr : colors[0]; }
    bool PaletteEntryP(const Kxcolor* c) const;
    int32_t PaletteIndex(const Kxcolor* c) const;  // 0 when not a palette entry
    // Slot of the colour (searched from the last slot down), -1 when absent.
    int32_t IndexOf(const Kxcolor* c) const;
    // Stores a colour at a slot, growing the array; the slot's old pointer is replaced.
    void StoreAt(int32_t slot, Kxcolor* c);
    Kxcolor* At(int32_t slot) const;
    int32_t Count() const { return static_cast<int32_t>(colors.size()); }
    // Appends a colour after the last slot; returns its slot.
    int32_t Append(Kxcolor* c);
    // Empties every slot of c (its destructor calls it).
    void Forget(const Kxcolor* c);

private:
    std::array<Kxcolor, PaletteSize> palette;
    std::vector<Kxcolor*> colors;  // no references on added colours
};

KxcolorTABLE& KxGetColorTable();

// Colour reference of the native file (see the .cpp for the layout).
bool KxWriteColorRef(const Kxcolor* color, KxqrnWRITEctx& ctx);
// A colour (not yet referenced by the caller), or null on a damaged record.
Kxcolor* KxReadColorRef(KxqrnREADctx& ctx);
