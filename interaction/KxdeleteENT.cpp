#include "interaction/KxdeleteENT.h"

#include <algorithm>
#include <memory>
#include <string>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxviewPARAMS.h"
#include "display/KxpickMARK.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxentDIMS.h"
#include "interaction/Kxoper.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/KxtreeUI.h"
#include "interaction/KxpickGEOM.h"
#include "model/KxdbBREP.h"
#include "model/KxdbLCS.h"
#include "resources/KxstringTABLE.h"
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

// The operation's pick marks taken off before their entities may go.
void DropPickMarks(Kxoper& op)
{
    for (const Kxoper::PickMARK& m : op.pickMarks)
        KxUnpickPath(m.entity.get(), KxdrawPATH::IfNotEmpty(m.path.get()), m.element);
    op.pickMarks.clear();
}

// The model's sizes and the view depth after a deletion.
void AfterDelete(KxdbMODEL& model)
{
    KxModelHolder& h = KxGetModelHolder();
    if (h.model == &model)
        h.modelSize = model.GetSize(h.surfaceSize);
    KxViewDepthFromExtents(KxGetViewParams());
    model.SetDisplayEnabled(true);
    KxGetDispState().flags |= kDispRedraw;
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
        if (e->TypeCode() <= KxdbTypePolygon) {
            auto* top = static_cast<KxdbTOPent*>(e);
            if (top->TypeCode() != KxdbTypeDimension)
                KxDeleteDimsOfEnt(top, model);
            model.DeleteEnt(top);
        }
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
    AfterDelete(model);
    return true;
}

// ---------------------------------------------------------------------------
// The delete commands

namespace
{

constexpr int32_t kStrDeleteOp = 61270;
constexpr int32_t kStrDeleteFaceOp = 63046;
constexpr int32_t kStrDeletePrompt = 62365;
constexpr int32_t kStrAlreadyPicked = 62877;

// The first entity of the type: drawings, coordinate systems, the entity table, then (unless
// assemblies are sought) the assemblies' contents, with the path of instances above it.
KxdbENTITY* FirstOfKind(const KxdbMODEL& model, int32_t type, KxdrawPATH& path)
{
    path.SetCount(0);
    if (type == KxdbTypeDrawing)
        return model.GetDrawings().empty() ? nullptr : model.GetDrawings().front().get();
    if (type == KxdbTypeLcs)
        return model.GetLcsList().empty() ? nullptr : model.GetLcsList().front().get();
    for (KxdbTOPent* e : model.Table().Items())
        if (e && e->TypeCode() == type)
            return e;
    if (type == KxdbTypeInstance)
        return nullptr;
    for (KxdbTOPent* e : model.Table().Items()) {
        if (!e || e->TypeCode() != KxdbTypeInstance)
            continue;
        path.SetCount(0);
        path.Push(e);
        if (KxdbTOPent* found = static_cast<KxdbINSTANCE*>(e)->FindFirstOfType(type, path))
            return found;
    }
    path.SetCount(0);
    return nullptr;
}

} // namespace

bool KxDeletePickFilterP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op)
{
    if (item.kind != KxargITEM::kEntity || op.curMethod >= static_cast<int32_t>(op.argTable.size()))
        return true;
    const auto items = op.Items(op.curMethod);
    if (items.empty())
        return true;
    KxdbENTITY* e = static_cast<const KxentARGitem&>(item).Entity();
    path = KxdrawPATH::IfNotEmpty(path);
    bool refused = false;
    for (size_t j = 0; j < items.size() && !refused; ++j) {
        if (items[j]->kind != KxargITEM::kEntity)
            continue;
        KxdbENTITY* picked = static_cast<const KxentARGitem&>(*items[j]).Entity();
        if (picked == e) {
            refused = true;
            break;
        }
        if (!path)
            continue;
        // Inside the occurrence already picked: its path extended by the picked entity is a front
        // of the candidate's path.
        KxdrawPATH front(KxItemPath(op, op.curMethod, static_cast<int>(j)));
        front.Push(picked);
        refused = KxPathHasFrontP(&front, path);
    }
    if (!refused)
        return true;
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string label(ms.EntityLabel(e));
    ms.PutText(KxInsertArg(KxLoadString(kStrAlreadyPicked), label)).EndLine();
    return false;
}

KxdeleteENT::KxdeleteENT() : Kxoper(kStrDeleteOp, 1)
{
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrDeletePrompt));
    pick->selTypes = {KxSEL_ANY, KxSEL_GEOMETRIC, KxSEL_END};
    pick->filter = KxDeletePickFilterP;
    AddMethod(pick);
}

bool KxdeleteENT::Execute()
{
    KxdbMODEL* model = KxGetModelHolder().model;
    const std::vector<KxdeletePICK> picks = KxItemOccurrences(*this, 0);
    if (!model || picks.empty())
        return false;
    KxoperUI& ui = KxoperMANAGER::theManager().ui;
    const auto askYes = [&ui](int32_t question) {
        return !ui.askYesNo || ui.askYesNo(KxLoadString(question)) == 6;
    };
    DropPickMarks(*this);
    if (!KxConfirmDelete(picks, *model, askYes))
        return false;
    return std::any_of(picks.begin(), picks.end(),
                       [](const KxdeletePICK& p) { return p.path || (p.entity && p.entity->ShapeP()); });
}

void KxDeleteFace(KxdbFACE* face, const KxdrawPATH* path, KxdbMODEL& model)
{
    if (!face)
        return;
    KxrPTR<KxdbFACE> keep(face);
    KxdbSHELL* shell = face->GetShell();
    KxdbBODY* body = shell ? shell->GetBody() : face->GetBody();
    if (!shell || !shell->RemoveFace(face))
        return;
    if (shell->kind == KxdbSHELL::kClosed) {
        shell->kind = KxdbSHELL::kOpen;
        if (body)
            body->kind = KxdbBODY::kOpen;
    }
    if (shell->Faces().Length() > 0 || !body)
        return;
    body->RemoveShell(shell);
    if (body->Shells().Length() > 0) {
        bool allClosed = true;
        for (auto* s = body->Shells().Head(); s; s = s->next)
            allClosed = allClosed && s->item->kind == KxdbSHELL::kClosed;
        body->kind = allClosed ? KxdbBODY::kClosed : KxdbBODY::kOpen;
        return;
    }
    // The body is empty: it goes, from every assembly that holds it when it was picked in one.
    KxdrawPATH above(path);
    KxDeleteEnt(KxdrawPATH::IfNotEmpty(&above), body, model);
}

KxdeleteFACE::KxdeleteFACE() : Kxoper(kStrDeleteFaceOp, 1)
{
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrDeletePrompt));
    pick->selTypes = {KxdbTypeFace, KxSEL_END};
    AddMethod(pick);
}

bool KxdeleteFACE::Execute()
{
    KxdbMODEL* model = KxGetModelHolder().model;
    const std::vector<KxdeletePICK> picks = KxItemOccurrences(*this, 0);
    if (!model)
        return false;
    KxoperUI& ui = KxoperMANAGER::theManager().ui;
    if (ui.beginWaitCursor)
        ui.beginWaitCursor();
    DropPickMarks(*this);
    model->SetDisplayEnabled(false);
    for (const KxdeletePICK& p : picks)
        if (p.entity && p.entity->TypeCode() == KxdbTypeFace)
            KxDeleteFace(static_cast<KxdbFACE*>(p.entity.get()), p.path.get(), *model);
    AfterDelete(*model);
    return true;
}

void KxStartDeleteCommand()
{
    KxStartOperByID(61270);
}

void KxStartDeleteFaceCommand()
{
    KxStartOperByID(63046);
}

void KxDeleteAllOfKind(KxdbMODEL& model, int32_t type)
{
    KxoperUI& ui = KxoperMANAGER::theManager().ui;
    if (ui.beginWaitCursor)
        ui.beginWaitCursor();
    KxdrawPATH path;
    path.SetGrowStep(20);
    KxrPTR<KxdbENTITY> last;
    while (KxdbENTITY* e = FirstOfKind(model, type, path)) {
        // An entity that the deletion could not take out stops the loop.
        if (e == last.get())
            break;
        last.reset(e);
        KxDeleteEnt(KxdrawPATH::IfNotEmpty(&path), e, model);
    }
    if (ui.endWaitCursor)
        ui.endWaitCursor();
}
