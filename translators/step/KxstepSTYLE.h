// Colours and layers of a STEP file on import: the styled items and the layer assignments of the
// file, collected once before anything is converted, and applied to each model entity made for
// the instance they name.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "model/Kxcolor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class KxdbENTITY;
class KxdbMODEL;
class Kxlayer;
class KxstepMODEL;
class KxstepSTYLEDitem;

// The colours one styled item gives, by slot: 0 text, 1 point, 2 curve, 3 fill area, 4 surface.
struct KxstepSTYLEcolours {
    std::array<KxrPTR<Kxcolor>, 5> slots;
    int surfacePriority = 0;
    // The colour for a model entity of this type code and its priority; null for none.
    Kxcolor* ColourFor(int32_t typeCode, int& priority) const;
};

// The colours of a styled item's presentation style assignments.
KxstepSTYLEcolours KxStepResolveStyles(const KxstepMODEL& reading, const KxstepSTYLEDitem& item);

class KxstepSTYLES
{
  public:
    // The pre-pass over the reading model: styled items collected and sorted by the instance they
    // style (an overriding item after the plain ones of the same instance), layers made in the
    // model and their assignments sorted by instance number.
    KxstepSTYLES(KxstepMODEL& reading, KxdbMODEL& model);

    // The layers assigned to the number and, when the entity has no colour of its own, the colour
    // styled for it.
    void Apply(KxdbENTITY& e, int32_t number);
    // The colour alone (for an entity the number's instance holds but was not made of, such as
    // the edges of a styled solid).
    void ApplyColour(KxdbENTITY& e, int32_t number);
    // Whether a styled item styles the number.
    bool StyledP(int32_t number) const;

    size_t StyledCount() const { return styled.size(); }

    // A colour that holds for the styled instance's entities only where the occurrences named by
    // the context place them (a context-dependent overriding styled item).
    struct INcontext {
        int32_t number = 0;           // the styled instance
        std::vector<int32_t> context; // the relationships, usages or shapes of the occurrences
        KxrPTR<Kxcolor> colour;       // the surface colour
        const KxstepSTYLEDitem* source = nullptr;
        mutable bool applied = false; // stored for some path
    };
    const std::vector<INcontext>& InContext() const { return inContext; }

  private:
    struct STYLED {
        int32_t number = 0; // the styled instance
        bool overriding = false;
        KxstepSTYLEcolours colours;
    };
    struct LAYERpair {
        int32_t number = 0;
        Kxlayer* layer = nullptr;
    };
    void Collect(const KxstepMODEL& reading, const KxstepSTYLEDitem& item, bool overriding);

    std::vector<STYLED> styled;
    std::vector<INcontext> inContext;
    std::vector<const KxstepSTYLEDitem*> seen;
    std::vector<LAYERpair> layers;
};
