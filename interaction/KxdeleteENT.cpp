#include "interaction/KxdeleteENT.h"

#include <algorithm>
#include <memory>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxviewPARAMS.h"
#include "interaction/Kxoper.h"
#include "interaction/KxtreeUI.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"

namespace
{

bool PickedInAssemblyP(const KxdrawPATH* path)
{
    return path && path->Count() > 0;
}

// The model's top-level assemblies, held while an operation may delete some of them.
std::vector<KxrPTR<KxdbINSTANCE>> TopInstances(const KxdbMODEL& model)
{
    std::vector<KxrPTR<KxdbINSTANCE>> out;
    for (KxdbTOPent* t : model.Table().Items())
        if (t && t->TypeCode() == KxdbTypeInstance)
            out.emplace_back(static_cast<KxdbINSTANCE*>(t));
    return out;
}

// Every occurrence path below the top-level assemblies that ends in a picked entity or in an
// assembly that deleting the picks would empty.
void DeletePaths(const std::vector<KxdeletePICK>& picks, const KxdbMODEL& model, KxdrawPATHlst& out)
{
    KxasmCOVERset set;
    for (const KxdeletePICK& p : picks)
        if (p.entity)
            set.insert(p.entity.get());
    for (const KxrPTR<KxdbINSTANCE>& top : TopInstances(model))
        top->CollectDeletePaths(set, out);
}

} // namespace

void KxDeleteEnt(const KxdrawPATH* path, KxdbENTITY* e, KxdbMODEL& model)
{
    KxoperMANAGER::theManager().DropUndoable();
    if (!e)
        return;
    KxrPTR<KxdbENTITY> keep(e); // alive until every group let it go
    // The open model tree follows: its nodes name entities without holding them.
    struct TreeREFRESH {
        ~TreeREFRESH()
        {
            if (KxtreeUI* tree = KxTheTreeUI())
                tree->RefreshTree();
        }
    } refresh;
    if (!PickedInAssemblyP(path)) {
        if (e->TypeCode() <= KxdbTypePolygon)
            model.DeleteEnt(static_cast<KxdbTOPent*>(e));
        return;
    }
    const std::vector<KxrPTR<KxdbINSTANCE>> tops = TopInstances(model);
    for (const KxrPTR<KxdbINSTANCE>& top : tops) {
        KxdrawPATHlst paths;
        KxdrawPATH work;
        work.SetGrowStep(std::max(top->NestingDepth(), 1));
        top->CollectPathsTo(e, work, paths);
        std::vector<KxdrawPATH*> holders;
        for (int32_t i = 0; i < paths.Length(); ++i) {
            KxdrawPATH* p = paths.At(i);
            auto* holder = static_cast<KxdbINSTANCE*>(p->Last());
            if (!holder || !holder->Group() || !holder->Group()->ContainsP(e))
                continue;
            KxRemovePathAttr(e, p, KxAttrBlankPath, false);
            KxRemovePathAttr(e, p, KxAttrColorPath, false);
            holders.push_back(p);
        }
        for (KxdrawPATH* p : holders)
            static_cast<KxdbINSTANCE*>(p->Last())->Group()->RemoveEnt(e);
    }
    // An assembly the entity leaves empty goes, up to a top-level one.
    for (const KxrPTR<KxdbINSTANCE>& top : tops)
        if (top->Model() == &model && top->TableIndex() >= 0)
            top->PruneEmpty();
}

bool KxUsedInOtherInstancesP(const KxdrawPATH* path, const KxdbENTITY* e, const KxdbMODEL& model)
{
    if (!PickedInAssemblyP(path) || !e)
        return false;
    // The deletion takes the entity out of every group holding it, so every occurrence in any
    // assembly counts, not only those under the assembly it was picked in.
    int32_t occurrences = 0;
    for (const KxrPTR<KxdbINSTANCE>& top : TopInstances(model)) {
        KxdrawPATHlst paths;
        KxdrawPATH work;
        top->CollectPathsTo(e, work, paths);
        occurrences += paths.Length();
        if (occurrences > 1)
            return true;
    }
    return false;
}

bool KxDeleteAffectsOthersP(const std::vector<KxdeletePICK>& picks, const KxdbMODEL& model)
{
    for (const KxdeletePICK& p : picks)
        if (KxUsedInOtherInstancesP(p.path.get(), p.entity.get(), model))
            return true;
    KxdrawPATHlst paths;
    DeletePaths(picks, model, paths);
    for (int32_t i = 0; i < paths.Length(); ++i) {
        const KxdbENTITY* last = paths.At(i)->Last();
        const bool picked = std::any_of(picks.begin(), picks.end(),
                                        [last](const KxdeletePICK& p) { return p.entity.get() == last; });
        if (!picked)
            return true;
    }
    return false;
}

std::vector<KxdeletePICK> KxCollectDeleteSet(const std::vector<KxdeletePICK>& picks, const KxdbMODEL& model)
{
    std::vector<KxdeletePICK> out;
    KxdrawPATHlst paths;
    DeletePaths(picks, model, paths);
    for (int32_t i = 0; i < paths.Length(); ++i) {
        KxdrawPATH* p = paths.At(i);
        KxdbENTITY* last = p->Last();
        if (!last)
            continue;
        KxrPTR<KxdrawPATH> above = KxMakeRef<KxdrawPATH>(p);
        above->PopLast();
        out.push_back({KxrPTR<KxdbENTITY>(last), std::move(above)});
    }
    return out;
}

std::vector<KxdeletePICK> KxShowDeleteSet(const std::vector<KxdeletePICK>& picks, const KxdbMODEL& model)
{
    std::vector<KxdeletePICK> set = KxCollectDeleteSet(picks, model);
    for (const KxdeletePICK& d : set)
        KxAppendCosmetic(new KxcosmeticENT(d.entity.get(), KxdrawPATH::IfNotEmpty(d.path.get()), 0));
    KxGetDispState().flags |= kDispRedraw;
    if (const auto& redraw = KxGetViewState().redraw)
        redraw();
    return set;
}

void KxHideDeleteSet(const std::vector<KxdeletePICK>& set)
{
    for (const KxdeletePICK& d : set)
        KxRemoveCosmeticEnt(d.entity.get(), KxdrawPATH::IfNotEmpty(d.path.get()));
    KxGetDispState().flags |= kDispRedraw;
}

bool KxConfirmDelete(const std::vector<KxdeletePICK>& picks, KxdbMODEL& model,
                     const std::function<bool(int32_t question)>& askYes)
{
    if (picks.empty())
        return false;
    bool yes = false;
    if (KxDeleteAffectsOthersP(picks, model)) {
        const std::vector<KxdeletePICK> set = KxShowDeleteSet(picks, model);
        yes = askYes(kKxStrDeleteOthers);
        KxHideDeleteSet(set);
    } else {
        yes = askYes(kKxStrDeleteSure);
    }
    if (!yes)
        return false;
    model.SetDisplayEnabled(false);
    for (const KxdeletePICK& p : picks)
        KxDeleteEnt(p.path.get(), p.entity.get(), model);
    KxModelHolder& h = KxGetModelHolder();
    if (h.model == &model)
        h.modelSize = model.GetSize(h.surfaceSize);
    KxViewDepthFromExtents(KxGetViewParams());
    model.SetDisplayEnabled(true);
    KxGetDispState().flags |= kDispRedraw;
    return true;
}
