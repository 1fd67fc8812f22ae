// The program's own ACIS entity types for drawing notes: "Kx_LABEL" (the texts of a note),
// "Kx_LEADER" (one leader line with its arrowhead) and "Kx_GENLABEL" (a note with leaders: one
// text entity and a list of leader entities, which it refers to and does not own). They are
// registered with the kernel layer at start-up (KxAcisRegisterDrawingTypes), before any restore,
// and saved and restored like the kernel's entities. Records, after the common fields (attribute
// pointer, history number), a placement being 9 reals of the rotation rows, 3 of the translation,
// the scale and the words rotate/reflect/shear (each with its "no_" form):
//
//   Kx_LABEL     int reserved; placement; int n entries; per entry: int number of characters of
//                the encoded text; real box width; real box height; int font number; real slant
//                angle; real rotation angle; int mirror flag; int vertical flag (1 true, any other
//                value false); 3 reals start point; the encoded text as a string, only when the
//                number of characters is above 0
//   Kx_GENLABEL  pointer to the Kx_LABEL; int n leaders; n pointers to Kx_LEADER; placement
//   Kx_LEADER    int arrow kind; real arrowhead height; real arrowhead width; 3 reals head point;
//                int n further points; n times 3 reals; placement
//
// Counts are checked against what is left of the record before anything is sized from them, and
// a text's character count against the string that follows; pointers are resolved only after
// the whole file is read (the restore's fix-up).
#pragma once

#include "kernel/KxacisENTITY.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class KxacisDOC;

// A rigid placement with a uniform scale, as the TRANSFORM entity holds one.
struct KxacisPLACEMENT {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1}; // rows
    KxacisVEC t{};
    double scale = 1;
    bool rotate = false, reflect = false, shear = false;
    bool operator==(const KxacisPLACEMENT&) const = default;
};

// One text of a note, in the order of the IGES general note's per-string fields.
struct KxacisTEXTentry {
    double boxWidth = 0, boxHeight = 0;
    int32_t font = 1; // the IGES font number
    double slant = 0, rotation = 0;
    int32_t mirror = 0;
    bool vertical = false;
    KxacisVEC start{};
    std::string text; // encoded for the font; its length is the saved character count
    bool operator==(const KxacisTEXTentry&) const = default;
};

class KxacisTEXT final : public KxacisOF<KxacisTEXT, KxacisKIND::Label>
{
  public:
    int32_t reserved = 0;
    KxacisPLACEMENT placement;
    std::vector<KxacisTEXTentry> entries;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisLEADER final : public KxacisOF<KxacisLEADER, KxacisKIND::Leader>
{
  public:
    int32_t arrowKind = 0;
    double arrowHeight = 0, arrowWidth = 0;
    KxacisVEC head{};
    std::vector<KxacisVEC> points; // the further points, in order
    KxacisPLACEMENT placement;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

class KxacisGENLABEL final : public KxacisOF<KxacisGENLABEL, KxacisKIND::GenLabel>
{
  public:
    KxacisENTITY* text = nullptr;       // a Kx_LABEL, not owned
    std::vector<KxacisENTITY*> leaders; // Kx_LEADER entities in order, not owned
    KxacisPLACEMENT placement;
    void Decode(KxacisCURSOR& in) override;
    void Encode(KxacisOUT& out) const override;
    void Pointers(const KxacisPTRfn& f) override;
};

inline constexpr const char* kKxacisLabelType = "Kx_LABEL";
inline constexpr const char* kKxacisGenLabelType = "Kx_GENLABEL";
inline constexpr const char* kKxacisLeaderType = "Kx_LEADER";

// Registers the three types with the kernel layer; called once at start-up (again does nothing).
void KxAcisRegisterDrawingTypes();
