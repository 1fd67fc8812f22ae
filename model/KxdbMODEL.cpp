#include "model/KxdbMODEL.h"

#include "model/KxdbFREEgeom.h"

#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxmodelLINK.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbDRAWING.h"
#include "foundation/KxnameTABLE.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGROUP.h"
#include "model/Kxlayer.h"

#include <algorithm>
#include <cmath>

KxdbMODEL::KxdbMODEL(std::span<const char16_t* const> typeNames) : token(KxMakeRef<KxdbMODELtoken>())
{
    token->model = this;
    if (typeNames.empty())
        typeNames = KxDefaultTypeNames();
    nameTable = std::make_unique<KxnameTABLE>(typeNames);
    table.Append(nullptr); // slot 0 is reserved
}

KxdbMODEL::~KxdbMODEL()
{
    closing = 1;
    // The model's own display list goes with it (entities give back theirs as they go).
    KxFreeDisplayLists(static_cast<int32_t>(std::exchange(displayList, 0u)), 1);
    layers.clear();
    views.clear();
    userViews.clear();
    groups.clear();
    drawings.clear();
    lcsList.clear();
    // Release the table from the last slot to the first.
    for (int32_t i = table.Count() - 1; i >= 0; --i)
        KxRelease(std::exchange(table[i], nullptr));
    dimGroups.clear();
    // Whatever is still alive is held elsewhere: an entity released from the table, an assembly's
    // member or group, a list entity, an entity someone kept. None of them may reach back into
    // this model or its name table once they are gone.
    token->model = nullptr;
    std::vector<KxdbENTITY*> named;
    nameTable->ForEachNamed([&](KxdbENTITY* e, const KxdbTXTelmt&, uint32_t) { named.push_back(e); });
    for (KxdbENTITY* e : named)
        e->ClearName();
    KxModelHolder& h = KxGetModelHolder();
    if (h.model == this)
        KxResetModelHolder(nullptr);
}

// ---------------------------------------------------------------------------
// Entity table

void KxdbMODEL::AddEnt(KxdbTOPent* e)
{
    if (!e)
        return;
    e->SetModelPointer(this);
    KxAddRef(e);
    table.Append(e); // grows by the array's own rule
    e->SetTableIndex(table.Count() - 1);
}

KxdbTOPent* KxdbMODEL::EntAt(int32_t i) const
{
    return i >= 0 && i < table.Count() ? table[i] : nullptr;
}

int32_t KxdbMODEL::ReleaseEnt(KxdbTOPent* e)
{
    if (!e)
        return 0;
    const int32_t i = e->TableIndex();
    if (i < 0)
        return i;
    if (EntAt(i) == e) {
        table[i] = nullptr;
        KxRelease(e);
    }
    return 0;
}

bool KxdbMODEL::ReinsertEnt(KxdbTOPent* e)
{
    if (!e)
        return false;
    const int32_t i = e->TableIndex();
    if (i < 0)
        return false;
    if (EntAt(i) == e)
        return true;
    if (i == 0 || (i < table.Count() && table[i]))
        return false; // the reserved slot, or a slot that holds another entity
    // Slots are never taken off the table: an entity released from it finds its slot there. An
    // index past the end is not one this table gave (a damaged record or another model's), and
    // growing the table to it could take any amount of memory.
    if (i >= table.Count()) {
        KxGetMsgStream()
            .PutErrorTag()
            .PutText(e->Label())
            .PutText(u" claims slot ")
            .PutInt(i)
            .PutText(u" of the entity table, which has ")
            .PutInt(table.Count())
            .PutText(u" slots; it is not put back")
            .EndLine();
        return false;
    }
    KxAddRef(e);
    table[i] = e;
    return true;
}

void KxdbMODEL::DeleteEnt(KxdbTOPent* e)
{
    if (!e)
        return;
    KxrPTR<KxdbTOPent> keep; // alive until every step is done
    if (e->RefCount() > 0)
        keep.reset(e);
    for (const auto& d : std::vector<KxrPTR<KxdbTOPent>>(drawings))
        d->RemoveMemberEnt(e);
    if (e->TypeCode() == KxdbTypeLcs)
        RemoveLcs(e);
    // A generated curve or dimension goes with every other member of its group.
    if (KxdimGROUP* g = e->DimGroup()) {
        g->DeleteWithMembers(*this);
        return;
    }
    if (e->Model() != this || e->TableIndex() < 0)
        return;
    const int32_t i = e->TableIndex();
    if (EntAt(i) != e)
        return;
    if (e->TypeCode() == KxdbTypeInstance) {
        KxRemovePathAttr(e, nullptr, KxAttrBlankPath, false);
        KxRemovePathAttr(e, nullptr, KxAttrColorPath, false);
    }
    table[i] = nullptr;
    // The table's reference. `keep` holds one of its own, so this release is not
    // the last while it lives (stated as a test, which the static analyzer can follow).
    if (keep && e->RefCount() < 2)
        return;
    KxRelease(e);
}

void KxdbMODEL::ForgetEnt(KxdbTOPent* e)
{
    for (const auto& g : groups)
        g->RemoveMemberEnt(e);
    for (const auto& v : views)
        v->RemoveMember(e);
    for (const auto& v : userViews)
        v->RemoveMember(e);
    const int32_t i = e->TableIndex();
    if (EntAt(i) == e)
        table[i] = nullptr; // the entity is going: no reference to give back
}

// ---------------------------------------------------------------------------
// Lists

void KxdbMODEL::AddGroup(KxdbTOPent* g)
{
    if (g)
        groups.emplace_back(g);
}

void KxdbMODEL::AddDrawing(KxdbTOPent* d)
{
    if (d)
        drawings.emplace_back(d);
}

void KxdbMODEL::AddLcs(KxdbTOPent* l)
{
    if (l)
        lcsList.emplace_back(l);
}

bool KxdbMODEL::HasLcsFrameP(const KxframeREC& frame) const
{
    const double tol = KxGetTolerances().ComputationalAccuracy;
    return std::any_of(lcsList.begin(), lcsList.end(), [&](const auto& l) {
        return l && l->TypeCode() == KxdbTypeLcs &&
               KxFramesEqualP(static_cast<const KxdbLCS&>(*l).Frame(), frame, tol);
    });
}

bool KxdbMODEL::RemoveLcs(KxdbTOPent* l)
{
    auto it = std::find_if(lcsList.begin(), lcsList.end(), [&](const auto& p) { return p.get() == l; });
    if (it == lcsList.end())
        return false;
    lcsList.erase(it);
    return true;
}

KxdimGROUP* KxdbMODEL::NewDimGroup(int32_t growStep)
{
    dimGroups.push_back(KxMakeRef<KxdimGROUP>(std::max(growStep, 1)));
    return dimGroups.back().get();
}

void KxdbMODEL::ClearDimGroups()
{
    dimGroups.clear();
}

bool KxdbMODEL::RemoveDimGroup(KxdimGROUP* g)
{
    auto it = std::find_if(dimGroups.begin(), dimGroups.end(), [&](const auto& p) { return p.get() == g; });
    if (it == dimGroups.end())
        return false;
    dimGroups.erase(it);
    return true;
}

Kxlayer* KxdbMODEL::GetLayer(const char16_t* layerName, int32_t growStep)
{
    if (!layerName || !layerName[0])
        return nullptr;
    if (KxnamedITEM* item = layerNames.Find(layerName))
        return static_cast<Kxlayer*>(item);
    KxnamedSLOT* slot = layerNames.Insert(layerName);
    if (!slot)
        return nullptr;
    layers.emplace_back(new Kxlayer(growStep));
    Kxlayer* l = layers.back().get();
    l->SetNameSlot(slot);
    return l;
}

Kxlayer* KxdbMODEL::AppendLayer(int32_t growStep)
{
    layers.emplace_back(new Kxlayer(growStep));
    return layers.back().get();
}

namespace
{

// Enters the name (or an automatic one) in the table and binds the item to it.
bool BindName(KxnamedTABLE& table, KxnamedITEM* item, const char16_t* name)
{
    KxnamedSLOT* slot = table.Insert(name);
    if (!slot)
        return false;
    item->SetNameSlot(slot);
    return true;
}

} // namespace

bool KxdbMODEL::NameLayer(Kxlayer* layer, const char16_t* layerName)
{
    return BindName(layerNames, layer, layerName);
}

// ---------------------------------------------------------------------------
// Stored views

Kxview* KxdbMODEL::FindView(const char16_t* viewName)
{
    if (!viewName || !viewName[0])
        return nullptr;
    return static_cast<Kxview*>(viewNames.Find(viewName));
}

Kxview* KxdbMODEL::NewView(const char16_t* viewName, const KxviewMATRIX* matrix, int32_t growStep)
{
    KxnamedSLOT* slot = viewNames.Insert(viewName);
    if (!slot)
        return nullptr;
    views.emplace_back(new Kxview(matrix, growStep));
    views.back()->SetNameSlot(slot);
    return views.back().get();
}

Kxview* KxdbMODEL::NewUserView(const char16_t* viewName, const KxviewMATRIX* matrix, double halfHeight,
                               double depth, bool atEnd)
{
    KxnamedSLOT* slot = viewNames.Insert(viewName);
    if (!slot)
        return nullptr;
    KxrPTR<Kxview> v(new Kxview(matrix, halfHeight, depth));
    v->SetNameSlot(slot);
    if (atEnd)
        userViews.push_back(v);
    else
        userViews.insert(userViews.begin(), v);
    return v.get();
}

Kxview* KxdbMODEL::AppendView(int32_t growStep)
{
    views.emplace_back(new Kxview(nullptr, growStep));
    return views.back().get();
}

Kxview* KxdbMODEL::AppendUserView()
{
    userViews.emplace_back(new Kxview(nullptr, 5));
    return userViews.back().get();
}

bool KxdbMODEL::NameView(Kxview* view, const char16_t* viewName)
{
    return BindName(viewNames, view, viewName);
}

void KxdbMODEL::ClearUserViews(Kxview* view)
{
    if (!view) {
        userViews.clear();
        return;
    }
    auto it =
        std::find_if(userViews.begin(), userViews.end(), [&](const auto& p) { return p.get() == view; });
    if (it != userViews.end())
        userViews.erase(it);
}

// ---------------------------------------------------------------------------
// Whole-model moves

bool KxdbMODEL::EmptyP() const
{
    for (const KxdbTOPent* e : table.Items())
        if (e)
            return false;
    return groups.empty() && drawings.empty() && lcsList.empty() && layers.empty() && dimGroups.empty() &&
           views.empty() && userViews.empty();
}

void KxdbMODEL::AdoptFrom(KxdbMODEL& source)
{
    if (&source == this)
        return;
    name.Assign(source.name);
    unit = source.unit;
    // Entities keep their registrations: they point into the table that moves here.
    std::swap(nameTable, source.nameTable);
    groups = std::move(source.groups);
    drawings = std::move(source.drawings);
    lcsList = std::move(source.lcsList);
    KxnamedTABLE::Move(source.layerNames, layerNames);
    layers = std::move(source.layers);
    dimGroups = std::move(source.dimGroups);
    KxnamedTABLE::Move(source.viewNames, viewNames);
    views = std::move(source.views);
    userViews = std::move(source.userViews);
    source.groups.clear();
    source.drawings.clear();
    source.lcsList.clear();
    source.layers.clear();
    source.dimGroups.clear();
    source.views.clear();
    source.userViews.clear();
    for (KxdbTOPent* e : table.Items())
        KxRelease(e);
    table = std::move(source.table);
    source.table = KxbasicARRAY<KxdbTOPent*>(TableGrowStep);
    source.table.Append(nullptr);
    for (KxdbTOPent* e : table.Items())
        if (e)
            e->SetModel(this);
    // Sheet entities are in no table but still name the model.
    for (const auto& d : drawings)
        d->SetModel(this);
}

void KxdbMODEL::InstallTable(std::span<KxdbTOPent* const> slots, int32_t capacity, int32_t growStep)
{
    for (KxdbTOPent* e : table.Items())
        KxRelease(e);
    const auto count = static_cast<int32_t>(std::max<size_t>(slots.size(), 1));
    // The stored shape: the capacity and grow step as the file gives them.
    table = KxbasicARRAY<KxdbTOPent*>(TableGrowStep);
    table.SetShape(std::max(capacity, count), growStep > 0 ? growStep : TableGrowStep);
    table.SetCount(count);
    for (int32_t i = 0; i < count; ++i) {
        KxdbTOPent* e =
            i == 0 || static_cast<size_t>(i) >= slots.size() ? nullptr : slots[static_cast<size_t>(i)];
        table[i] = e;
        if (e) {
            KxAddRef(e);
            e->SetModelPointer(this);
            e->SetTableIndex(i);
        }
    }
}

int32_t KxdbMODEL::LayerPosition(const Kxlayer* layer) const
{
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].get() == layer)
            return static_cast<int32_t>(i);
    return -1;
}

Kxlayer* KxdbMODEL::LayerAt(int32_t position) const
{
    return position >= 0 && position < LayerCount() ? layers[static_cast<size_t>(position)].get() : nullptr;
}

// ---------------------------------------------------------------------------
// Units

double KxdbMODEL::SetUnit(const KxlenUNIT& u)
{
    if (!unit.DeterminedP()) {
        unit = u;
        return 1.0;
    }
    if (unit.prefix == u.prefix && unit.base == u.base)
        return 1.0;
    return KxUnitFactor(unit, u);
}

double KxdbMODEL::ChangeUnit(const KxlenUNIT& u)
{
    if (!u.DeterminedP())
        return 1.0;
    if (!unit.DeterminedP()) {
        unit = u;
        return 1.0;
    }
    const double f = SetUnit(u);
    if (std::fabs(f - 1.0) < 0.00001)
        return 1.0;
    const double s = 1.0 / f;
    for (KxdbTOPent* e : table.Items())
        if (e)
            e->Scale(s);
    for (const auto& d : drawings)
        d->Scale(s);
    for (const auto& l : lcsList)
        l->Scale(s);
    for (const auto& v : views)
        v->Scale(s);
    for (const auto& v : userViews)
        v->Scale(s);
    for (KxdbTOPent* e : table.Items())
        if (e)
            e->ClearXformed();
    for (const auto& v : views)
        v->ClearXformed();
    for (const auto& v : userViews)
        v->ClearXformed();
    for (const auto& d : drawings)
        d->ClearXformed();
    for (const auto& l : lcsList)
        l->ClearXformed();
    unit = u;
    sourceUncertainty *= s;
    return s;
}

void KxdbMODEL::TakeSourceUncertainty(double u)
{
    if (!std::isfinite(u) || u <= 0.0)
        return;
    if (sourceUncertainty <= 0.0 || u < sourceUncertainty)
        sourceUncertainty = u;
}

// ---------------------------------------------------------------------------
// Boxes

void KxMergeEntBox(KxdbTOPent* e, bool exact, KxgeomBOX& into, const KxdrawPATH* path)
{
    KxBoxMergeInto(into, e->GetBox(exact, path));
}

void KxdbMODEL::ComputeBoxes(KxgeomBOX& all, KxgeomBOX& srf) const
{
    all.SetEmpty();
    srf.SetEmpty();
    for (KxdbTOPent* e : table.Items()) {
        if (!e)
            continue;
        if (e->TypeCode() == KxdbTypeInstance) {
            static_cast<const KxdbINSTANCE*>(e)->MergeBoxesInto(all, srf);
            continue;
        }
        const int32_t c = e->TypeCode();
        const bool surface = c == KxdbTypeSurface || c == KxdbTypeBody || c == KxdbTypePolygon;
        KxMergeEntBox(e, false, surface ? srf : all);
    }
    KxBoxMergeInto(all, srf);
}

double KxdbMODEL::GetSize(double& srfSize) const
{
    KxgeomBOX all(3), srf(3);
    ComputeBoxes(all, srf);
    srfSize = srf.EmptyP() ? all.MaxSide() : srf.MaxSide();
    return all.MaxSide();
}

double KxdbMODEL::MaxAbsCoord() const
{
    KxgeomBOX all(3), srf(3);
    ComputeBoxes(all, srf);
    return all.MaxAbsCoord();
}

void KxdbMODEL::GetVisibleBox(KxgeomBOX& box) const
{
    KxdrawPATH root; // exact boxes are asked for the top occurrence: an empty path
    for (KxdbTOPent* e : table.Items())
        if (e && !e->BlankFlag())
            KxMergeEntBox(e, true, box, &root);
    for (const auto& l : lcsList)
        KxMergeEntBox(l.get(), false, box);
}

// ---------------------------------------------------------------------------
// Queries

bool KxdbMODEL::HasAssembliesP() const
{
    return std::any_of(table.begin(), table.end(),
                       [](const KxdbTOPent* e) { return e && e->TypeCode() == KxdbTypeInstance; });
}

void KxdbMODEL::RefreshDimensions()
{
    const int32_t decimals = KxDimDecimals();
    auto refresh = [decimals](KxdbTOPent* e) {
        if (auto* d = dynamic_cast<KxdbDIMENSION*>(e))
            d->UpdateText(-1.0, decimals);
    };
    for (KxdbTOPent* e : table.Items())
        refresh(e);
    for (const auto& d : drawings)
        if (auto* sheet = dynamic_cast<KxdbDRAWING*>(d.get()))
            for (KxdbTOPent* e : sheet->Entities())
                refresh(e);
}

int32_t KxdbMODEL::ElementCount() const
{
    int32_t n = 0;
    for (const KxdbTOPent* e : table.Items())
        if (e)
            n += e->ElementCount();
    return n;
}

KxdbTOPent* KxdbMODEL::FindBySourceId(int32_t number) const
{
    for (KxdbTOPent* e : table.Items())
        if (e)
            if (KxdbTOPent* r = e->FindBySourceId(number))
                return r;
    return nullptr;
}

namespace
{

// Depth-first over an assembly's members; `onPath` holds the instances being
// descended so that an assembly reached through itself is not entered again.
void CollectInstancesOf(const KxdbINSTANCE* inst, const KxdbINSTgroup* g, std::vector<KxdbINSTANCE*>& out,
                        std::vector<const KxdbINSTANCE*>& onPath)
{
    if (std::find(onPath.begin(), onPath.end(), inst) != onPath.end())
        return;
    if (inst->Group() == g)
        out.push_back(const_cast<KxdbINSTANCE*>(inst));
    if (!inst->Group())
        return;
    onPath.push_back(inst);
    for (const auto& m : inst->Group()->Members())
        if (m && m->TypeCode() == KxdbTypeInstance)
            CollectInstancesOf(static_cast<const KxdbINSTANCE*>(m.get()), g, out, onPath);
    onPath.pop_back();
}

KxdbTOPent* FirstOfTypeInside(const KxdbINSTANCE* inst, int32_t code, KxdrawPATH* path,
                              std::vector<const KxdbINSTANCE*>& onPath)
{
    if (!inst->Group() || std::find(onPath.begin(), onPath.end(), inst) != onPath.end())
        return nullptr;
    onPath.push_back(inst);
    KxdbTOPent* found = nullptr;
    for (const auto& m : inst->Group()->Members()) {
        if (!m)
            continue;
        if (code == KxdbTypeNoType || m->TypeCode() == code) {
            found = m.get();
            break;
        }
        if (m->TypeCode() == KxdbTypeInstance) {
            if (path)
                path->Push(m.get());
            found = FirstOfTypeInside(static_cast<const KxdbINSTANCE*>(m.get()), code, path, onPath);
            if (found)
                break;
            if (path)
                path->PopLast();
        }
    }
    onPath.pop_back();
    return found;
}

} // namespace

void KxdbMODEL::FindInstancesOf(const KxdbINSTgroup* g, std::vector<KxdbINSTANCE*>& out) const
{
    std::vector<const KxdbINSTANCE*> onPath;
    for (const KxdbTOPent* e : table.Items())
        if (e && e->TypeCode() == KxdbTypeInstance)
            CollectInstancesOf(static_cast<const KxdbINSTANCE*>(e), g, out, onPath);
}

KxdbTOPent* KxdbMODEL::FindFirstOfType(int32_t code, KxdrawPATH* path) const
{
    const bool any = code == KxdbTypeNoType;
    if (!any && (code > KxdbTypePolygon || code < 0))
        return nullptr;
    if (any || code == KxdbTypeDrawing) {
        if (!drawings.empty())
            return drawings.front().get();
        if (code == KxdbTypeDrawing)
            return nullptr;
    }
    if (any || code == KxdbTypeLcs) {
        if (!lcsList.empty())
            return lcsList.front().get();
        if (code == KxdbTypeLcs)
            return nullptr;
    }
    for (KxdbTOPent* e : table.Items())
        if (e && (any || e->TypeCode() == code))
            return e;
    if (code != KxdbTypeInstance) {
        std::vector<const KxdbINSTANCE*> onPath;
        for (KxdbTOPent* e : table.Items()) {
            if (!e || e->TypeCode() != KxdbTypeInstance)
                continue;
            const int32_t depth = path ? path->Count() : 0;
            if (path)
                path->Push(e);
            if (KxdbTOPent* r = FirstOfTypeInside(static_cast<const KxdbINSTANCE*>(e), code, path, onPath))
                return r;
            if (path)
                path->SetCount(depth);
        }
    }
    // Entities placed on drawing sheets are searched by the sheets themselves.
    return nullptr;
}

void KxdbMODEL::Statistics(int32_t counters[16], int32_t& solids, int32_t& openShells, int32_t& singleFaces,
                           bool countFaces) const
{
    std::fill(counters, counters + 16, 0);
    solids = openShells = singleFaces = 0;
    for (const KxdbTOPent* e : table.Items()) {
        if (!e)
            continue;
        const int32_t c = e->TypeCode();
        if (c >= 0 && c < 16)
            ++counters[c];
        if (c != KxdbTypeBody)
            continue;
        if (countFaces)
            singleFaces += e->FaceCount();
        else if (e->BodyKind() == 1)
            ++solids;
        else if (e->ShellCount() == 1 && e->FirstShellFaceCount() == 1)
            ++singleFaces;
        else
            ++openShells;
    }
}

int64_t KxdbMODEL::CountFaces(bool surfaces, bool meshFacets) const
{
    int64_t count = 0;
    KxdbMODELiter it(*this, [](const KxdbTOPent*) { return true; });
    while (const KxdbTOPent* e = it.Next()) {
        const int32_t c = e->TypeCode();
        if (c == KxdbTypeBody)
            count += std::max(e->FaceCount(), 0);
        else if (c == KxdbTypeSurface && surfaces)
            ++count;
        else if (c == KxdbTypePolygon)
            count += meshFacets ? std::max(static_cast<const KxdbPOLYGON*>(e)->Count(), 0) : 1;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Holder

KxModelHolder& KxGetModelHolder()
{
    static KxModelHolder holder;
    return holder;
}

namespace
{

const KxlenUNIT* CurrentUnit()
{
    KxdbMODEL* m = KxGetModelHolder().model;
    return m && m->Unit().DeterminedP() ? &m->Unit() : nullptr;
}

std::u16string EntityLabel(const KxdbENTITY* e)
{
    return e ? e->Label() : std::u16string(u"?");
}

int32_t EntityTypeCode(const KxdbENTITY* e)
{
    return e ? e->TypeCode() : 0;
}

const KxdbPOLYGON* MeshOf(const KxdbENTITY* e)
{
    return e && e->TypeCode() == KxdbTypePolygon ? static_cast<const KxdbPOLYGON*>(e) : nullptr;
}

bool PutElementLabel(KxmsgSTREAM& stream, const KxdbENTITY* e, int32_t kind, int32_t id)
{
    const KxdbPOLYGON* mesh = MeshOf(e);
    return mesh && mesh->PutElementLabel(stream, {kind, id});
}

bool FormatElementLabel(KxmsgSTREAM& stream, const KxdbENTITY* e, int32_t kind, int32_t id,
                        std::span<char16_t> buffer)
{
    const KxdbPOLYGON* mesh = MeshOf(e);
    return mesh && mesh->ElementLabel(stream, {kind, id}, buffer);
}

} // namespace

void KxResetModelHolder(KxdbMODEL* model)
{
    KxModelHolder& h = KxGetModelHolder();
    h.model = model;
    h.modelSize = 0.0;
    h.surfaceSize = 0.0;
    if (model)
        h.modelSize = model->GetSize(h.surfaceSize);
    KxmodelLINK& link = KxGetModelLink();
    link.currentUnit = model ? &CurrentUnit : nullptr;
    link.entityLabel = model ? &EntityLabel : nullptr;
    link.entityTypeCode = model ? &EntityTypeCode : nullptr;
    link.putElementLabel = model ? &PutElementLabel : nullptr;
    link.formatElementLabel = model ? &FormatElementLabel : nullptr;
}

// ---------------------------------------------------------------------------
// Iterator

KxdbMODELiter::KxdbMODELiter(const KxdbMODEL& m, KxdbTOPentFILTER f, int32_t pathGrowStep,
                             int32_t stackGrowStep)
    : model(m.Token()), filter(f)
{
    path.SetGrowStep(std::max(pathGrowStep, 1));
    stack.reserve(static_cast<size_t>(std::max(stackGrowStep, 1)));
}

KxdbMODELiter::~KxdbMODELiter() = default;

void KxdbMODELiter::Reset()
{
    position = -1;
    path.SetCount(0);
    stack.clear();
    current.reset();
}

KxdbTOPent* KxdbMODELiter::Return(KxdbTOPent* e)
{
    current.reset(e);
    return e;
}

KxdbTOPent* KxdbMODELiter::Next()
{
    const KxdbMODEL* m = model->model;
    if (!m) {
        Reset();
        return nullptr;
    }
    const auto& table = m->Table();
    for (;;) {
        KxdbTOPent* cand = nullptr;
        if (filter && !stack.empty()) {
            Frame& f = stack.back();
            const KxdbINSTgroup* g = f.group.get();
            const int32_t n = g ? static_cast<int32_t>(g->Members().size()) : 0;
            if (!g || f.next < 0 || f.next >= n || !g->Members()[static_cast<size_t>(f.next)]) {
                // The frame's reference keeps the assembly until it is returned (or passed over).
                KxrPTR<KxdbINSTANCE> inst = std::move(f.instance);
                stack.pop_back();
                path.PopLast();
                if (filter(inst.get()))
                    return Return(inst.get());
                continue;
            }
            cand = g->Members()[static_cast<size_t>(f.next++)].get();
        } else {
            do {
                ++position;
            } while (position < table.Count() && !table[position]);
            if (position >= table.Count()) {
                position = table.Count();
                return Return(nullptr);
            }
            cand = table[position];
            if (!filter)
                return Return(cand);
        }
        // An assembly that contains itself, or one past the walk limit, is returned without its members.
        if (cand->TypeCode() == KxdbTypeInstance && path.Count() < KxAssemblyWalkLimit &&
            std::find(path.begin(), path.end(), cand) == path.end()) {
            auto* inst = static_cast<KxdbINSTANCE*>(cand);
            path.Push(cand);
            stack.push_back({KxrPTR<KxdbINSTANCE>(inst), KxrPTR<KxdbINSTgroup>(inst->Group()), 0});
            continue;
        }
        if (filter(cand))
            return Return(cand);
    }
}
