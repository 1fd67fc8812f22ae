#include "display/KxpickMARK.h"

#include "display/KxdispITEMS.h"
#include "display/KxviewPARAMS.h"
#include "foundation/Kxattri.h"
#include "model/KxdbBREP.h"
#include "model/KxdbENTITY.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"

#include <algorithm>
#include <memory>

namespace
{

std::vector<int32_t>& PickTypes()
{
    return KxGetDispItems().pickTypes;
}

bool ContextPickP()
{
    return (KxGetViewParams().interactionFlags & (KxCONTEXT_PICK | KxZOOM_WINDOW_PICK)) != 0;
}

// The types before the end of the list.
std::span<const int32_t> ActiveTypes()
{
    const std::vector<int32_t>& t = PickTypes();
    size_t n = 0;
    while (n < t.size() && t[n] != KxSEL_END)
        ++n;
    return {t.data(), n};
}

bool OccurrenceTypeP(int32_t t)
{
    return t == 12 || t == KxSEL_GEOMETRIC || t == KxSEL_OCCURRENCE;
}

bool PathP(const KxdrawPATH* path)
{
    return path && path->Count() > 0;
}

} // namespace

namespace
{

// The pick maps of a polygon mesh when the element names one of its vertices or facets.
KxPickIdMaps* ElementMaps(const KxdbENTITY* e, const KxsubITEM& element)
{
    if (!e || e->TypeCode() != KxdbTypePolygon)
        return nullptr;
    if (element.kind != KxSubItemVertex && element.kind != KxSubItemFacet)
        return nullptr;
    return &const_cast<KxdbPOLYGON*>(static_cast<const KxdbPOLYGON*>(e))->PickMaps();
}

} // namespace

int32_t KxPickStateOf(const KxdbENTITY* e, const KxdrawPATH* path, const KxsubITEM& element)
{
    if (const KxPickIdMaps* maps = ElementMaps(e, element))
        return maps->Find(element, PathP(path) ? path : nullptr);
    return KxGetPickState(e, path);
}

void KxMarkPicked(KxdbENTITY* e, const KxdrawPATH* path, int32_t state, const KxsubITEM& element)
{
    if (!e)
        return;
    KxdispSTATE& ds = KxGetDispState();
    if (KxPickIdMaps* maps = ElementMaps(e, element)) {
        const KxdrawPATH* along = PathP(path) ? path : nullptr;
        // A facet's first mark in an occurrence counts; the maps take the count down again.
        if (element.kind == KxSubItemFacet && maps->Find(element, along) == -1)
            ++ds.pickedCount;
        maps->SetPick(state, element, along);
        return;
    }
    // A second mark of the same occurrence only changes its state: the count stays exact.
    if (!PathP(path)) {
        const bool marked = KxAttriRemove(e->Attributes(), KxAttrWhichPick);
        if (!marked && e->ShapeP())
            ++ds.pickedCount;
        KxAttriAdd(e->Attributes(), KxAttrWhichPick, KxattriInt, KxattriVALUE::Int(state));
        return;
    }
    KxdrawPATHlst* list = KxEnsurePathList(e, KxAttrPickPath);
    if (KxdrawPATH* p = list->Find(path)) {
        p->SetPayloadIndex(state);
        return;
    }
    ++ds.pickedCount;
    auto copy = std::make_unique<KxdrawPATH>(path);
    copy->SetPayloadIndex(state);
    list->Append(std::move(copy));
}

void KxUnpickPath(KxdbENTITY* e, const KxdrawPATH* path, const KxsubITEM& element)
{
    if (!e)
        return;
    if (KxPickIdMaps* maps = ElementMaps(e, element)) {
        maps->Unpick(PathP(path) ? path : nullptr, element);
        return;
    }
    KxdispSTATE& ds = KxGetDispState();
    if (PathP(path)) {
        KxdrawPATHlst* list = KxGetPathList(e, KxAttrPickPath);
        if (list && list->Remove(path)) {
            --ds.pickedCount;
            if (list->EmptyP())
                KxRemovePathList(e, KxAttrPickPath);
        }
        return;
    }
    if (KxAttriRemove(e->Attributes(), KxAttrWhichPick) && e->ShapeP())
        --ds.pickedCount;
}

void KxUnpick(KxdbENTITY* e)
{
    if (!e)
        return;
    if (!KxAttriFind(e->Attributes(), KxAttrWhichPick).AbsentP()) {
        KxUnpickPath(e, nullptr);
        return;
    }
    KxdrawPATHlst* list = KxGetPathList(e, KxAttrPickPath);
    if (!list || list->EmptyP())
        return;
    list->Remove(list->At(0));
    --KxGetDispState().pickedCount;
    if (list->EmptyP())
        KxRemovePathList(e, KxAttrPickPath);
}

const KxdrawPATH* KxGetPickPath(const KxdbENTITY* e)
{
    if (!e || !KxAttriFind(e->Attributes(), KxAttrWhichPick).AbsentP())
        return nullptr;
    const KxdrawPATHlst* list = KxGetPathList(e, KxAttrPickPath);
    return list && !list->EmptyP() ? list->At(0) : nullptr;
}

void KxBorrowFacePickColour(KxdbEDGE& edge, const KxdrawPATH* path)
{
    KxdbEDGEuse* first = nullptr;
    KxdbEDGEuse* second = nullptr;
    edge.GetEuPair(first, second);
    int32_t state = -1;
    if (first && first->GetFace())
        state = KxGetPickState(first->GetFace(), path);
    if (second && second->GetFace()) {
        const int32_t s2 = KxGetPickState(second->GetFace(), path);
        if (s2 != -1)
            state = s2;
    }
    edge.colorIndex = state < 0 ? 0xFF : static_cast<uint8_t>(state);
}

void KxSetPickTypes(std::span<const int32_t> types)
{
    PickTypes().assign(types.begin(), types.end());
}

const std::vector<int32_t>& KxGetPickTypes()
{
    return PickTypes();
}

bool KxPickTypeAcceptedP(int32_t type, const KxdrawPATH* path)
{
    if (ContextPickP())
        return true;
    for (int32_t t : ActiveTypes()) {
        if (t == KxSEL_ANY)
            return true;
        if (OccurrenceTypeP(t)) {
            if (PathP(path))
                return true;
            continue;
        }
        if (t == type || (t == 1 && type == 13))
            return true;
    }
    return false;
}

int KxBodyPickMode(const KxdrawPATH* path, int& flag)
{
    flag = 0;
    if (ContextPickP()) {
        flag = 1;
        return 2;
    }
    for (int32_t t : ActiveTypes()) {
        if (t == 11 || t == KxSEL_ANY)
            return 2;
        if (OccurrenceTypeP(t)) {
            if (PathP(path))
                return 2;
            continue;
        }
        if (t == 22) {
            flag = 1;
            return 2;
        }
        if (t == 23) {
            flag = 2;
            return 1;
        }
    }
    return 0;
}

bool KxPickVerticesP()
{
    if (ContextPickP())
        return false;
    const std::span<const int32_t> types = ActiveTypes();
    return std::find(types.begin(), types.end(), int32_t{26}) != types.end();
}

int KxPolygonPickMode(const KxdrawPATH* path, int& flag)
{
    flag = 0;
    if (ContextPickP()) {
        flag = 1;
        return 2;
    }
    for (int32_t t : ActiveTypes()) {
        if (t == 15 || t == KxSEL_ANY)
            return 2;
        if (OccurrenceTypeP(t)) {
            if (PathP(path))
                return 2;
            continue;
        }
        if (t == KxSEL_FACET) {
            flag = 1;
            return 2;
        }
    }
    return 0;
}
