// Colours and the colour table: every colour is a shared, counted Kxcolor kept
// in the one global colour table, whose array begins with the 37 palette
// entries. A colour's slot in that array is its identity in native files.
//
// The table holds one reference on each palette entry and none on added
// colours: an added colour lives while entities, paths or role fields hold it,
// and its destructor empties its own slot. The table also holds the role
// colours (current, background, one-sided and two-sided edges), the shuffled
// cycle list of the random-colour display modes and the clip-plane and
// section-curve colours.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "foundation/Kxattri.h"

#include <array>
#include <cstdint>
#include <vector>

struct KxqrnWRITEctx;
struct KxqrnREADctx;

// Alpha below this makes a colour translucent.
inline constexpr float KxTranslucentBelow = 0.975f;

class Kxcolor : public KxrCOUNT
{
  public:
    Kxcolor() = default; // opaque black; components set afterwards
    // A translucent colour raises the table's translucent count and sets the
    // display state's transparency flag.
    Kxcolor(float r, float g, float b, float a);
    // A translucent colour lowers the count (the flag clears with the last);
    // the colour's slot in the colour array becomes empty.
    ~Kxcolor() override;

    bool TranslucentP() const { return rgba[3] < KxTranslucentBelow; }

    float rgba[4] = {0.f, 0.f, 0.f, 1.f};
    KxattriLIST attributes; // carries "cnvtEnt" while a native file is written
};

class KxcolorTABLE
{
  public:
    static constexpr int32_t PaletteSize = 37;
    static constexpr int32_t CycleSize = 29;

    KxcolorTABLE();
    ~KxcolorTABLE();
    KxcolorTABLE(const KxcolorTABLE&) = delete;
    KxcolorTABLE& operator=(const KxcolorTABLE&) = delete;

    Kxcolor* Palette(int32_t i) { return &palette[static_cast<size_t>(i)]; }
    // The default entity colour (the first entry).
    Kxcolor* DefaultEntityColor() { return colors.empty() ? nullptr : colors[0]; }
    bool PaletteEntryP(const Kxcolor* c) const;
    int32_t PaletteIndex(const Kxcolor* c) const; // 0 when not a palette entry
    // Slot of the colour (searched from the last slot down), -1 when absent.
    int32_t IndexOf(const Kxcolor* c) const;
    // Stores a colour at a slot, growing the array; the slot's old pointer is replaced.
    void StoreAt(int32_t slot, Kxcolor* c);
    Kxcolor* At(int32_t slot) const;
    int32_t Count() const { return static_cast<int32_t>(colors.size()); }
    // Appends a colour after the last slot; returns its slot.
    int32_t Append(Kxcolor* c);
    // Empties the last slot that holds c (its destructor calls it).
    void Forget(const Kxcolor* c);

    // ---- roles (a new colour is referenced before the old one is released)
    Kxcolor* Current() const { return current.get(); }
    Kxcolor* Background() const { return background.get(); }
    Kxcolor* OneSidedEdge() const { return oneSidedEdge.get(); }
    Kxcolor* TwoSidedEdge() const { return twoSidedEdge.get(); }
    void SetCurrent(Kxcolor* c) { current.reset(c); }
    void SetBackground(Kxcolor* c) { background.reset(c); }
    void SetOneSidedEdge(Kxcolor* c) { oneSidedEdge.reset(c); }
    void SetTwoSidedEdge(Kxcolor* c) { twoSidedEdge.reset(c); }

    // ---- lookup
    // The nearest colour within tol, else a new colour (never null; no
    // reference added). Alpha is quantised to steps of 0.05 first.
    Kxcolor* FindOrAdd(double r, double g, double b, double tol, double a);
    // The nearest colour of slots [first, end) whose alpha lies within 0.025,
    // null when none lies within tol; emptySlot receives the first empty slot
    // met (0 when none).
    Kxcolor* FindNearest(float r, float g, float b, float a, int32_t first, int32_t end, float tol,
                         int32_t& emptySlot) const;
    // Opaque, over the palette without the extra colours (slots 0 to 30).
    Kxcolor* FindOpaque(double r, double g, double b, float tol) const;
    // Palette entries 0 to 8 unchanged; other opaque colours the nearest of
    // entries 1 to 8; translucent colours null.
    Kxcolor* NearestBasic(Kxcolor* c);
    // Empty palette slots (the first 37) get their entries back.
    void RestorePalette();
    // RestorePalette, then empty slots are removed.
    void Compact();
    // Shuffles the cycle list (run-time rand) and picks a cycle length 25 to 29.
    void ShuffleCycle();
    // The next colour of the cycle (random-colour display modes).
    Kxcolor* NextCycleColor();
    // Starts the cycle over (every frame does, so random colours come in the same order).
    void ResetCycle() { cyclePos = 0; }

    // ---- state
    int32_t TranslucentCount() const { return translucentCount; }
    int32_t CyclePosition() const { return cyclePos; }
    int32_t CycleLength() const { return cycleLen; }
    Kxcolor* CycleAt(int32_t i) const { return cycle[static_cast<size_t>(i)]; }
    const float* ClipPlaneColor() const { return clipColor; }
    const float* SectionColor() const { return sectionColor; }

    // Colour constructors and destructors keep the translucent count.
    void CountTranslucent(bool added);

    // Whether the table stands: false before it is made and again once it is destroyed at exit,
    // so that colours released after it leave it alone. A flag of the class, not of the instance,
    // as it is read exactly when the instance is gone.
    static bool StandingP() { return standing; }

  private:
    static inline bool standing = false;
    Kxcolor* cycle[CycleSize];
    int32_t cyclePos = 0;
    int32_t cycleLen = CycleSize;
    float clipColor[4] = {0.5f, 0.5f, 1.0f, 0.4f};
    float sectionColor[3] = {0.f, 0.f, 1.f};
    int32_t translucentCount = 0;
    std::array<Kxcolor, PaletteSize> palette;
    std::vector<Kxcolor*> colors; // no references on added colours
    KxrPTR<Kxcolor> current;
    KxrPTR<Kxcolor> background;
    KxrPTR<Kxcolor> oneSidedEdge;
    KxrPTR<Kxcolor> twoSidedEdge;
};

KxcolorTABLE& KxGetColorTable();

// True for a pointer to one of the 37 palette entries.
bool KxPaletteEntryP(const Kxcolor* c);
// Palette index of a colour, 0 when it is not a palette entry.
int32_t KxPaletteIndex(const Kxcolor* c);
// The extra colour (entries 31 to 36) of a marking number.
Kxcolor* KxPaletteColor(int n);
bool KxExtraColorP(const Kxcolor* c);
// 0 to 5: the position after entry 31 (-1 for other colours).
int32_t KxExtraColorIndex(const Kxcolor* c);
// 0.299 dr^2 + 0.587 dg^2 + 0.114 db^2.
float KxColorDistance(float r1, float g1, float b1, float r2, float g2, float b2);
// The palette entry 1 to 30 farthest from the colour (lowest index on ties).
Kxcolor* KxContrastColor(KxcolorTABLE& table, double r, double g, double b);

// Colour reference of the native file (see the .cpp for the layout).
bool KxWriteColorRef(const Kxcolor* color, KxqrnWRITEctx& ctx);
// A colour (not yet referenced by the caller), or null on a damaged record.
Kxcolor* KxReadColorRef(KxqrnREADctx& ctx);
