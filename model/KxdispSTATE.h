// The global display state: the part that the model database reads and writes (the flag word,
// the count of picked entities, the override colour). The view's draw items, projection and
// cosmetic graphics that belong to the same state are kept by the display library around this
// record (display/KxdispITEMS.h).
#pragma once

#include <cstdint>

class Kxcolor;

// Bits of the display flag word.
enum KxdispFLAG : uint32_t {
    kDispWire = 0x1,              // display mode: wire
    kDispShaded = 0x2,            // display mode: shaded
    kDispShadedEdges = 0x4,       // display mode: shaded with edges
    kDispBoundary = 0x8,          // display mode: boundary wire
    kDispModeMask = 0xF,          // exactly one of the four modes
    kDispAnnotFront = 0x10,       // annotations drawn last with the depth test off
    kDispBodyColors = 0x20,       // random colours per body rather than per face (with 0x800)
    kDispTriadCentre = 0x80,      // axis triad at the screen centre
    kDispTriadOrigin = 0x100,     // axis triad at the model origin
    kDispRedraw = 0x200,          // redraw needed
    kDispRandomColors = 0x800,    // entities shown in generated colours
    kDispAnnotFacing = 0x1000,    // annotation text faces the screen
    kDispLines = 0x2000,          // lines instead of filled polygons (derived from the mode)
    kDispTriadCorner = 0x4000,    // axis triad in the lower-left corner
    kDispTwoSided = 0x8000,       // both sides coloured
    kDispHiddenLine = 0x200000,   // hidden-line mode (with the wire mode)
    kDispScreenRotate = 0x400000, // rotation only in the screen plane
    kDispTranslucent = 0x800000,  // some colour in use is translucent
};

// The flag word of a new display state: shaded, annotations in front and facing the screen,
// axis triad in the lower-left corner.
inline constexpr uint32_t kDispInitialFlags = 0x5012;

struct KxdispSTATE {
    uint32_t flags = kDispInitialFlags;
    int32_t pickedCount = 0;          // program-wide count of picked items
    Kxcolor* overrideColor = nullptr; // while set, the colour of every entity without pick state

    bool TranslucentP() const { return (flags & kDispTranslucent) != 0; }
    void SetTranslucent(bool on) { flags = on ? (flags | kDispTranslucent) : (flags & ~kDispTranslucent); }
};

KxdispSTATE& KxGetDispState();
