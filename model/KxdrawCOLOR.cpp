// Draw colours of entities and edges (see KxdrawCOLOR.h).
#include "model/KxdrawCOLOR.h"

#include "foundation/Kxattri.h"
#include "model/KxdbBREP.h"
#include "model/KxdbENTITY.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"
#include "model/Kxcolor.h"

// With a non-empty path only the per-occurrence list counts: an occurrence missing from it gives
// -1 even if the entity has a pick record of its own. An empty path is treated like null and reads
// that record.
int32_t KxGetPickState(const KxdbENTITY* e, const KxdrawPATH* path)
{
    if (!e)
        return -1;
    if (KxdrawPATH::IfNotEmpty(path)) {
        const KxdrawPATHlst* list = KxGetPathList(e, KxAttrPickPath);
        const KxdrawPATH* p = list ? list->Find(path) : nullptr;
        return p ? p->PayloadIndex() : -1;
    }
    const Kxattri* a = KxAttriFindRecordKind(e->Attributes(), KxAttrWhichPick, KxattriInt);
    return a ? a->Value().i : -1;
}

bool KxHighlightColorP(const Kxcolor* c)
{
    return c && KxExtraColorP(c);
}

// The first rule that applies wins, so the order of the tests is the priority. highlighted becomes
// 1 only for a pick found here; an inherited highlight leaves it 0.
Kxcolor* KxEntDrawColor(const KxdbENTITY* e, const KxdrawPATH* path, const Kxcolor* inherited,
                        uint8_t& highlighted)
{
    highlighted = 0;
    const KxdispSTATE& disp = KxGetDispState();
    if (disp.flags & kDispHiddenLine)
        return nullptr;
    KxcolorTABLE& table = KxGetColorTable();
    const int32_t pick = KxGetPickState(e, path);
    if (pick != -1) {
        // The returned colour is dropped. With kDispRandomColors set, each entity that passes the
        // hidden-line test takes exactly one step of the cycle, whichever branch it leaves by.
        table.NextCycleColor();
        highlighted = 1;
        return KxPaletteColor(pick);
    }
    if (KxHighlightColorP(inherited)) {
        table.NextCycleColor();
        return nullptr;
    }
    if (!(disp.flags & kDispRandomColors)) {
        if (disp.overrideColor)
            return disp.overrideColor;
        if (KxdrawPATH::IfNotEmpty(path)) {
            const KxdrawPATHlst* list = KxGetPathList(e, KxAttrColorPath);
            if (const KxdrawPATH* p = list ? list->Find(path) : nullptr; p && p->PayloadColor())
                return p->PayloadColor();
        }
        Kxcolor* own = e->GetColor();
        // The default colour counts as no colour of its own, so null is returned and the colour
        // already set stays.
        return own == table.DefaultEntityColor() ? nullptr : own;
    }
    Kxcolor* next = table.NextCycleColor();
    // A face under kDispBodyColors gets null although the cycle was stepped for it.
    if (!(disp.flags & kDispBodyColors) || e->TypeCode() != KxdbTypeFace)
        return next;
    return nullptr;
}

Kxcolor* KxEdgeDrawColor(const KxdbEDGE* e, const KxdrawPATH* path, const Kxcolor* inherited,
                         uint8_t& highlighted)
{
    highlighted = 0;
    if (KxGetDispState().flags & kDispHiddenLine)
        return nullptr;
    const int32_t pick = KxGetPickState(e, path);
    if (pick != -1) {
        highlighted = 1;
        return KxPaletteColor(pick);
    }
    if (KxHighlightColorP(inherited))
        return nullptr;
    // 0xFF marks an edge without its own colour; other values index the palette.
    if (e->colorIndex != 0xFF)
        return KxPaletteColor(e->colorIndex);
    KxcolorTABLE& table = KxGetColorTable();
    return e->FreeP() ? table.OneSidedEdge() : table.TwoSidedEdge();
}
