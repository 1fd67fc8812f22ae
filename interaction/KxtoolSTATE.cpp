#include "interaction/KxtoolSTATE.h"

#include "display/KxmouseVIEW.h"
#include "interaction/Kxoper.h"

namespace
{

constexpr uint32_t kPickBits = KxPICK_SINGLE | KxPICK_AREA | KxPICK_UNSELECT;

} // namespace

std::optional<KxtoolSTATE> KxToolbarState(int32_t id, const KxoperMANAGER& manager, uint32_t flags,
                                          int32_t storedViews)
{
    const Kxoper* op = manager.Current();
    KxtoolSTATE s;
    switch (id) {
    case 32788: // done
        s.enabled = manager.DoneEnabledP();
        break;
    case 32804: // cancel the operation
        s.enabled = op != nullptr;
        break;
    case 32820: // repeat the last operation, made anew by the factory
        s.enabled = !op && manager.LastOpId() != 0 && static_cast<bool>(manager.createOper);
        break;
    case 33090: // undo the last motion
        s.enabled = manager.LastUndoable() != nullptr;
        break;
    case 32806: // detach view
        s.enabled = storedViews > 0;
        break;
    case 32843: // single pick
        s.enabled = (flags & kPickBits) != 0;
        s.checked = (flags & KxPICK_SINGLE) != 0;
        break;
    case 32844: {
        // Area picking serves the hole list and a method that picks entities in any number.
        const KxargMETHOD* m = op ? op->CurrentMethod() : nullptr;
        const bool anyCount =
            m && m->kind == KxargMETHOD::EntityPick && m->required == KxargMETHOD::kAnyCount;
        s.enabled = (flags & kPickBits) && op && ((flags & KxPICK_HOLELIST) || anyCount);
        s.checked = s.enabled && (flags & KxPICK_AREA);
        break;
    }
    case 32845: { // unpick
        s.checked = (flags & KxPICK_UNSELECT) != 0;
        const bool something = op && !op->Items(op->curMethod).empty();
        s.enabled = s.checked || ((flags & (KxPICK_SINGLE | KxPICK_AREA)) && something);
        break;
    }
    default:
        return std::nullopt;
    }
    return s;
}
