/*
 * Finds the colours and layers that a STEP file gives its instances and puts them on the model
 * entities made from them. The constructor walks the reading model once, resolving each styled
 * item it collects into five colour slots and each named layer assignment into pairs of instance
 * number and layer. Both lists are then sorted by instance number, because Apply, ApplyColour and
 * StyledP find their entries by binary search. Context-dependent overriding items go to a list of
 * their own and take no part in those searches. Where several styled items name one instance, the
 * surface priority worked out by SideStyle decides between them.
 */
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepSTYLE.h"

#include "model/KxdbBREP.h"
#include "model/KxdbENTITY.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "translators/step/KxstepIMPORT.h"
#include "translators/step/KxstepMODEL.h"
#include "translators/step/KxstepPRESN.h"

#include <algorithm>
#include <unordered_set>

namespace
{

using namespace kxstep;

// These values index KxstepSTYLEcolours::slots, so they must stay below its size of 5 and agree
// with the slot order given there.
enum : int { kTextSlot = 0, kPointSlot = 1, kCurveSlot = 2, kFillSlot = 3, kSurfaceSlot = 4 };

// Null when the reference leads to anything but the two colour codes, which are the ones read here
// as KxstepCOLOUR; callers take null as "gives no colour".
Kxcolor* ColourOf(const KxstepMODEL& reading, int32_t ref)
{
    const KxstepAent* c = reading.FindInstance(ref);
    if (!c || (c->typeCode != kColourRgb && c->typeCode != kPreDefinedColour))
        return nullptr;
    return static_cast<const KxstepCOLOUR*>(c)->ToColor();
}

// The first FILL_AREA_STYLE_COLOUR of a FILL_AREA_STYLE that gives a colour.
Kxcolor* FillAreaColour(const KxstepMODEL& reading, int32_t ref)
{
    const auto* fas = static_cast<const KxstepFILLareaSTYLE*>(reading.FindTyped(ref, kFillAreaStyle));
    if (!fas)
        return nullptr;
    for (const int32_t r : fas->refs)
        if (const auto* fc =
                static_cast<const KxstepFILLareaSTYLEcolour*>(reading.FindTyped(r, kFillAreaStyleColour)))
            if (Kxcolor* c = ColourOf(reading, fc->ref))
                return c;
    return nullptr;
}

// The colour of a CURVE_STYLE, or of the rendering properties of a CURVE_STYLE_RENDERING.
Kxcolor* CurveStyleColour(const KxstepMODEL& reading, int32_t ref)
{
    const KxstepAent* s = reading.FindInstance(ref);
    if (!s)
        return nullptr;
    if (s->typeCode == kCurveStyle)
        return ColourOf(reading, static_cast<const KxstepONEref*>(s)->ref);
    // One step further than a CURVE_STYLE: the reference leads to the rendering properties, and
    // their reference leads to the colour.
    if (s->typeCode == kCurveStyleRendering) {
        const auto* p = static_cast<const KxstepONEref*>(
            reading.FindTyped(static_cast<const KxstepONEref*>(s)->ref, kSurfaceRenderingProperties));
        return p ? ColourOf(reading, p->ref) : nullptr;
    }
    return nullptr;
}

// Ranks the elements of one surface side style and keeps the best in the surface slot. From low to
// high: boundary, parameter line (1, 2 on the negative side, 3, 4 otherwise), then rendering, fill
// area (5, 6 and 7, 8). So a fill area on the negative side (6) beats a boundary on the positive
// side (3) but loses to a rendering there (7).
void SideStyle(const KxstepMODEL& reading, const KxstepSURFACEstyleUSAGE& usage, KxstepSTYLEcolours& out)
{
    const auto* side =
        static_cast<const KxstepSURFACEsideSTYLE*>(reading.FindTyped(usage.ref, kSurfaceSideStyle));
    if (!side)
        return;
    // Any side other than .NEGATIVE. takes the higher ranks, one that means both sides included.
    const bool negative = usage.side.EqualP(".NEGATIVE.");
    for (const int32_t ref : side->refs) {
        const KxstepAent* el = reading.FindInstance(ref);
        if (!el)
            continue;
        int priority = 0;
        Kxcolor* colour = nullptr;
        switch (el->typeCode) {
        case kSurfaceStyleBoundary:
            priority = negative ? 1 : 3;
            colour = CurveStyleColour(reading, static_cast<const KxstepONEref*>(el)->ref);
            break;
        case kSurfaceStyleParameterLine:
            priority = negative ? 2 : 4;
            colour = CurveStyleColour(reading, static_cast<const KxstepONEref*>(el)->ref);
            break;
        case kSurfaceStyleRendering:
        case kSurfaceStyleRenderingWithProperties:
            colour = ColourOf(reading, static_cast<const KxstepONEref*>(el)->ref);
            // A rendering without a colour is passed over before it is ranked, so it leaves the
            // slot as it is.
            if (!colour)
                continue;
            priority = negative ? 5 : 7;
            break;
        case kSurfaceStyleFillArea: {
            const int32_t fa = static_cast<const KxstepONEref*>(el)->ref;
            if (!reading.FindTyped(fa, kFillAreaStyle))
                continue;
            priority = negative ? 6 : 8;
            colour = FillAreaColour(reading, fa);
            break;
        }
        default:
            continue;
        }
        // The rank is kept in `out`, so it also holds against the usages resolved before this one.
        // The comparison is strict: an element of equal rank does not replace the colour found
        // first.
        if (priority > out.surfacePriority) {
            out.slots[kSurfaceSlot].reset(colour);
            if (colour)
                out.surfacePriority = priority;
        }
    }
}

// The three codes whose instances are cast to KxstepSTYLEDitem; a code added here must belong to
// an instance of that type.
bool StyledCodeP(int code)
{
    return code == kStyledItem || code == kOverridingStyledItem || code == kCtxOverridingStyledItem;
}

} // namespace

// The pointer is borrowed from the slot. Only a surface colour carries a priority (1 to 8); every
// other answer has 0. A fill area colour standing in for a missing surface colour therefore loses
// to a surface colour from another styled item of the same instance.
Kxcolor* KxstepSTYLEcolours::ColourFor(int32_t typeCode, int& priority) const
{
    priority = 0;
    switch (typeCode) {
    case KxdbTypeCurve:
    case KxdbTypeEdge:
    case KxdbTypeComposite:
        return slots[kCurveSlot].get();
    case KxdbTypeSurface:
    case KxdbTypeBody:
    case KxdbTypeFace:
    case KxdbTypeInstance:
        if (slots[kSurfaceSlot]) {
            priority = surfacePriority;
            return slots[kSurfaceSlot].get();
        }
        return slots[kFillSlot].get();
    case KxdbTypePoint:
        return slots[kPointSlot].get();
    case KxdbTypeNoteSym:
        return slots[kTextSlot].get();
    default:
        return nullptr;
    }
}

// Text, point, curve and fill slots go to the first style that gives a colour: the test is for an
// empty slot, so a style without one does not block a later style. The surface slot is decided by
// rank over all usages instead.
KxstepSTYLEcolours KxStepResolveStyles(const KxstepMODEL& reading, const KxstepSTYLEDitem& item)
{
    KxstepSTYLEcolours out;
    for (const int32_t ref : item.styles) {
        const auto* psa = static_cast<const KxstepPRESNstyleASS*>(reading.FindTyped(ref, kStyleAssignment));
        if (!psa)
            continue;
        for (const int32_t s : psa->refs) {
            const KxstepAent* style = reading.FindInstance(s);
            if (!style)
                continue;
            switch (style->typeCode) {
            case kCurveStyle:
                if (!out.slots[kCurveSlot])
                    out.slots[kCurveSlot].reset(CurveStyleColour(reading, s));
                break;
            case kFillAreaStyle:
                if (!out.slots[kFillSlot])
                    out.slots[kFillSlot].reset(FillAreaColour(reading, s));
                break;
            case kPointStyle:
                if (!out.slots[kPointSlot])
                    out.slots[kPointSlot].reset(
                        ColourOf(reading, static_cast<const KxstepONEref*>(style)->ref));
                break;
            case kTextStyle:
            case kTextStyleWithBoxCharacteristics:
            case kTextStyleWithMirror:
            case kTextStyleWithSpacing:
                if (!out.slots[kTextSlot])
                    if (const auto* font = static_cast<const KxstepONEref*>(reading.FindTyped(
                            static_cast<const KxstepONEref*>(style)->ref, kTextStyleForDefinedFont)))
                        out.slots[kTextSlot].reset(ColourOf(reading, font->ref));
                break;
            case kSurfaceStyleUsage:
                SideStyle(reading, *static_cast<const KxstepSURFACEstyleUSAGE*>(style), out);
                break;
            default:
                break;
            }
        }
    }
    return out;
}

// One styled item can be reached twice, through the list of a presentation model and as an
// instance of its own; `seen` compares addresses so that it is stored once.
void KxstepSTYLES::Collect(const KxstepMODEL& reading, const KxstepSTYLEDitem& item, bool overriding)
{
    if (std::find(seen.begin(), seen.end(), &item) != seen.end())
        return;
    seen.push_back(&item);
    // Kept out of `styled`, since its colour holds only for certain occurrences and ApplyColour
    // would give it to every entity of the instance. It is asked for as a body's colour, that is
    // surface first, then fill area, and dropped when it has no colour or no context.
    if (item.typeCode == kCtxOverridingStyledItem) {
        INcontext c;
        c.number = item.item;
        c.context = static_cast<const KxstepCTXoverridingSTYLEDitem&>(item).context;
        c.source = &item;
        int priority = 0;
        c.colour.reset(KxStepResolveStyles(reading, item).ColourFor(KxdbTypeBody, priority));
        if (c.colour && !c.context.empty())
            inContext.push_back(std::move(c));
        return;
    }
    // Stored even when no slot has a colour, so StyledP answers true for such an instance too.
    STYLED s;
    s.number = item.item;
    s.overriding = overriding;
    s.colours = KxStepResolveStyles(reading, item);
    styled.push_back(std::move(s));
}

KxstepSTYLES::KxstepSTYLES(KxstepMODEL& reading, KxdbMODEL& model)
{
    std::unordered_set<const KxstepSTYLEDitem*> listed;
    reading.ForEachInstance([&](int32_t, KxstepAent* e) {
        switch (e->typeCode) {
        // The lists matter for overriding styled items: they have no case of their own below, so
        // they are collected only when one of these models lists them.
        case kDraughtingModel:
        case kMechDesignGeomPresnRep: {
            const std::vector<int32_t>& items =
                e->typeCode == kDraughtingModel ? static_cast<const KxstepDRAUGHTINGmodel*>(e)->items
                                                : static_cast<const KxstepMECHdesignGEOMpresnREP*>(e)->items;
            for (const int32_t ref : items) {
                const KxstepAent* si = reading.FindInstance(ref);
                if (si && StyledCodeP(si->typeCode))
                    Collect(reading, *static_cast<const KxstepSTYLEDitem*>(si),
                            si->typeCode == kOverridingStyledItem);
            }
            break;
        }
        case kLayerAssignment: {
            const auto* pla = static_cast<const KxstepPRESNlayerASS*>(e);
            std::u16string name = KxStepEntityName(pla->name);
            // A name of nothing but blanks makes no layer; otherwise only the leading blanks are
            // removed.
            const size_t first = name.find_first_not_of(u" \t\r\n");
            if (first == std::u16string::npos)
                break;
            name.erase(0, first);
            Kxlayer* layer = model.GetLayer(name.c_str(), static_cast<int32_t>(pla->items.size()));
            if (!layer)
                break;
            for (const int32_t ref : pla->items) {
                const KxstepAent* item = reading.FindInstance(ref);
                if (!item)
                    continue;
                // An assignment may name the styled item instead of the geometry. The pair is
                // stored under the instance it styles, as that is the number Apply is called with:
                // if #50 styles #20, a layer listing #50 is filed under 20.
                const int32_t number =
                    StyledCodeP(item->typeCode) ? static_cast<const KxstepSTYLEDitem*>(item)->item : ref;
                layers.push_back({number, layer});
            }
            break;
        }
        case kStyledItem:
        case kCtxOverridingStyledItem:
            Collect(reading, *static_cast<const KxstepSTYLEDitem*>(e), false);
            break;
        default:
            break;
        }
    });
    // Stable: the items of one instance keep file order, an overriding one after the plain ones, so
    // that it wins where priorities are equal.
    std::stable_sort(styled.begin(), styled.end(), [](const STYLED& a, const STYLED& b) {
        return a.number != b.number ? a.number < b.number : (!a.overriding && b.overriding);
    });
    // Stable, so an instance in several layers is added to them in the order their assignments
    // were read.
    std::stable_sort(layers.begin(), layers.end(),
                     [](const LAYERpair& a, const LAYERpair& b) { return a.number < b.number; });
}

// An entity joins every layer filed under its number. One that is neither a face nor a KxdbTOPent
// joins none but still gets its colour.
void KxstepSTYLES::Apply(KxdbENTITY& e, int32_t number)
{
    const auto lo = std::lower_bound(layers.begin(), layers.end(), number,
                                     [](const LAYERpair& p, int32_t n) { return p.number < n; });
    for (auto it = lo; it != layers.end() && it->number == number; ++it) {
        if (e.TypeCode() == KxdbTypeFace)
            it->layer->AddMember(&static_cast<KxdbFACE&>(e));
        else if (auto* top = dynamic_cast<KxdbTOPent*>(&e))
            it->layer->AddMember(top);
    }
    ApplyColour(e, number);
}

bool KxstepSTYLES::StyledP(int32_t number) const
{
    const auto first = std::lower_bound(styled.begin(), styled.end(), number,
                                        [](const STYLED& s, int32_t n) { return s.number < n; });
    return first != styled.end() && first->number == number;
}

void KxstepSTYLES::ApplyColour(KxdbENTITY& e, int32_t number)
{
    // A colour other than the default is never replaced, so the first call that colours an entity
    // wins. ShellBody relies on this when it applies the solid's number before the shell's.
    Kxcolor* own = e.OwnColor();
    if (own && own != KxGetColorTable().DefaultEntityColor())
        return;
    const auto first = std::lower_bound(styled.begin(), styled.end(), number,
                                        [](const STYLED& s, int32_t n) { return s.number < n; });
    Kxcolor* choice = nullptr;
    // Below the lowest priority, so that a colour of priority 0 can be chosen.
    int best = -1;
    for (auto it = first; it != styled.end() && it->number == number; ++it) {
        int priority = 0;
        // With >=, the later of two equals wins, and the sort puts overriding items last: plain 8
        // and overriding 8 give the overriding colour, while plain 8 and overriding 0 (fill area
        // only) keep the plain one.
        if (Kxcolor* c = it->colours.ColourFor(e.TypeCode(), priority); c && priority >= best) {
            choice = c;
            best = priority;
        }
    }
    if (choice)
        e.SetColor(choice);
}
