#include "interaction/KxblankOPS.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/KxentDIMS.h"
#include "interaction/KxtreeUI.h"

#include "display/KxpickMARK.h"
#include "interaction/KxpickGEOM.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGROUP.h"
#include "model/KxdrawPATH.h"
#include "model/KxtopoWALK.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <memory>

namespace
{

// Whether the display context hides the entity.
bool HiddenByKindP(const KxdbTOPent& e, int32_t context)
{
    const int32_t type = e.TypeCode();
    switch (context) {
    case KxBLANK_ALL_BUT_WIRE:
        return type != KxdbTypeInstance && e.ShapeP();
    case KxBLANK_WIRE:
        return !e.ShapeP();
    case KxBLANK_ANNOTATIONS:
        return e.DrawingEntP();
    case KxBLANK_ALL_BUT_SOLIDS:
        return type != KxdbTypeInstance && type != KxdbTypeBody;
    default:
        return false;
    }
}

void Unblank(KxdbENTITY* e)
{
    // Every occurrence record and own flag on the entity and below it (a body's faces, an
    // assembly's contents).
    KxRemovePathAttr(e, nullptr, KxAttrBlankPath, true);
    e->ClearOwnBlank();
}

} // namespace

void KxBlankAll(KxdbMODEL& model)
{
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (KxdbTOPent* e = model.EntAt(i))
            e->SetBlankFlag(true);
}

void KxUnblankAll(KxdbMODEL& model)
{
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (KxdbTOPent* e = model.EntAt(i))
            Unblank(e);
    for (const auto& d : model.GetDrawings())
        Unblank(d.get());
    for (const auto& lcs : model.GetLcsList())
        Unblank(lcs.get());
    for (const auto& g : model.GetDimGroups())
        g->SetMembersBlank(false);
    // The dimensions laid out in a coordinate system other than the current one stay hidden.
    for (const auto& lcs : model.GetLcsList())
        if (lcs && lcs.get() != KxActiveLcs())
            KxBlankDimsOfEnt(lcs.get(), true, model);
}

void KxBlankByKind(KxdbMODEL& model, int32_t context)
{
    // The walk enters assemblies: their members are hidden wherever they are placed.
    KxdbMODELiter it(model, [](const KxdbTOPent*) { return true; });
    while (KxdbTOPent* e = it.Next())
        if (HiddenByKindP(*e, context))
            e->SetBlankFlag(true);
}

// ---------------------------------------------------------------------------
// One entity along one occurrence

namespace
{

constexpr int32_t kStrBlankEntities = 61235;
constexpr int32_t kStrBlankFaces = 61236;
constexpr int32_t kStrBlankPrompt = 62370;

// Records the occurrence in the entity's "blnkPth" list unless it is there already.
void AddBlankPath(KxdbENTITY* e, const KxdrawPATH& path)
{
    KxdrawPATHlst* list = KxEnsurePathList(e, KxAttrBlankPath);
    if (!list->Find(&path))
        list->Append(std::make_unique<KxdrawPATH>(&path));
}

KxdbTOPent* AsTop(KxdbENTITY* e)
{
    return e && e->TypeCode() >= KxdbTypeCurve && e->TypeCode() <= KxdbTypePolygon
               ? static_cast<KxdbTOPent*>(e)
               : nullptr;
}

bool HiddenAlongP(const KxdbENTITY* e, const KxdrawPATH* path)
{
    if (!e)
        return false;
    if (e->TypeCode() == KxdbTypeFace)
        return static_cast<const KxdbFACE*>(e)->BlankedP(path);
    if (e->TypeCode() >= KxdbTypeCurve && e->TypeCode() <= KxdbTypePolygon)
        return static_cast<const KxdbTOPent*>(e)->BlankedP(path);
    return false;
}

// Every face of the body but one hidden: along the path, or by their own flags without one.
void HideOtherFaces(KxdbBODY& body, const KxdbFACE* keep, const KxdrawPATH* path)
{
    KxtopoWALK walk(body);
    while (KxdbFACE* f = walk.NextFace()) {
        if (f == keep)
            continue;
        if (path)
            AddBlankPath(f, *path);
        else
            f->blank = 1;
    }
}

} // namespace

void KxBlankEnt(const KxdrawPATH* path, KxdbENTITY* e)
{
    if (!e)
        return;
    path = KxdrawPATH::IfNotEmpty(path);
    // Hiding the occurrence makes finer records below it redundant.
    KxRemovePathAttr(e, path, KxAttrBlankPath, true);
    // The open model tree marks the node of the entity along the path hidden.
    if (KxtreeUI* tree = KxTheTreeUI())
        tree->MarkNodeHidden(path, e);
    if (path) {
        AddBlankPath(e, *path);
        return;
    }
    if (e->TypeCode() == KxdbTypeFace) {
        static_cast<KxdbFACE*>(e)->blank = 1;
        return;
    }
    KxdbTOPent* top = AsTop(e);
    if (!top)
        return;
    if (e->TypeCode() == KxdbTypeCurve || e->TypeCode() == KxdbTypeDimension)
        if (KxdimGROUP* g = top->DimGroup())
            g->SetMembersBlank(true);
    top->SetBlankFlag(true);
    // The dimensions that measure it hide with it.
    if (e->TypeCode() != KxdbTypeDimension)
        if (KxdbMODEL* model = top->Model())
            KxBlankDimsOfEnt(top, true, *model);
}

void KxUnblankEnt(KxdbENTITY* e, const KxdrawPATH* path)
{
    if (!e)
        return;
    path = KxdrawPATH::IfNotEmpty(path);
    const int32_t n = path ? path->Count() : 0;
    // The first hidden instance on the way down, and the instances above it.
    KxdrawPATH above;
    int32_t hiddenAt = -1;
    for (int32_t b = 0; b < n; ++b) {
        if (HiddenAlongP((*path)[b], KxdrawPATH::IfNotEmpty(&above))) {
            hiddenAt = b;
            break;
        }
        above.Push((*path)[b]);
    }
    KxdbFACE* face = e->TypeCode() == KxdbTypeFace ? static_cast<KxdbFACE*>(e) : nullptr;
    KxdbBODY* body = face ? face->GetBody() : nullptr;
    const bool bodyHidden = body && (path ? body->BlankedP(path) : body->BlankFlag());
    if (hiddenAt >= 0) {
        auto* hidden = (*path)[hiddenAt];
        KxRemovePathAttr(hidden, KxdrawPATH::IfNotEmpty(&above), KxAttrBlankPath, true);
        // Level by level, every other member of the instances on the way down stays hidden along
        // this occurrence.
        for (int32_t level = hiddenAt; level < n; ++level) {
            KxdbENTITY* next = level + 1 < n ? (*path)[level + 1] : (body ? body : e);
            auto* inst = static_cast<KxdbINSTANCE*>((*path)[level]);
            above.Push(inst);
            if (inst->TypeCode() != KxdbTypeInstance || !inst->Group())
                continue;
            const std::vector<KxrPTR<KxdbTOPent>> members = inst->Group()->Members();
            for (const KxrPTR<KxdbTOPent>& m : members)
                if (m && m.get() != next)
                    AddBlankPath(m.get(), above);
        }
    } else {
        KxRemovePathAttr(e, path, KxAttrBlankPath, true);
        // Shown everywhere: the dimensions that measure it show again.
        if (KxdbTOPent* top = AsTop(e); top && !path && top->TypeCode() != KxdbTypeDimension)
            if (KxdbMODEL* model = top->Model())
                KxBlankDimsOfEnt(top, false, *model);
    }
    if (face && body && (bodyHidden || hiddenAt >= 0)) {
        if (path ? body->BlankedP(path) : body->BlankFlag())
            KxRemovePathAttr(body, path, KxAttrBlankPath, true);
        HideOtherFaces(*body, face, path);
    }
}

void KxShowMembers(const std::vector<KxdbENTITY*>& members)
{
    auto occurring = [](KxdbENTITY* m) -> KxdbENTITY* {
        if (m->TypeCode() == KxdbTypeFace)
            if (KxdbBODY* b = static_cast<KxdbFACE*>(m)->GetBody())
                return b;
        return m;
    };
    for (KxdbENTITY* m : members) {
        if (!m)
            continue;
        KxdrawPATHlst paths;
        KxCollectOccurrencePaths(occurring(m), paths);
        if (paths.EmptyP())
            KxUnblankEnt(m, nullptr);
        else
            paths.ForEach([&](const KxdrawPATH& p) { KxUnblankEnt(m, &p); });
    }
    std::vector<KxdbBODY*> bodies;
    for (KxdbENTITY* m : members) {
        if (!m)
            continue;
        KxRemovePathList(m, KxAttrBlankPath);
        KxdbENTITY* o = occurring(m);
        if (KxdbTOPent* top = AsTop(o))
            top->SetBlankFlag(false);
        if (o != m && std::find(bodies.begin(), bodies.end(), o) == bodies.end())
            bodies.push_back(static_cast<KxdbBODY*>(o));
    }
    for (KxdbBODY* b : bodies)
        HideOtherFaces(*b, nullptr, nullptr);
    for (KxdbENTITY* m : members)
        if (m && m->TypeCode() == KxdbTypeFace)
            static_cast<KxdbFACE*>(m)->blank = 0;
}

// ---------------------------------------------------------------------------
// The pick command

KxblankENTITIES::KxblankENTITIES(int variant) : Kxoper(variant == 1 ? kStrBlankEntities : kStrBlankFaces, 1)
{
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrBlankPrompt));
    if (variant == 1)
        pick->selTypes = {KxSEL_ANY, KxSEL_GEOMETRIC, KxSEL_END};
    else
        pick->selTypes = {KxdbTypeFace, KxSEL_END};
    AddMethod(pick);
}

bool KxblankENTITIES::Execute()
{
    KxoperUI& ui = KxoperMANAGER::theManager().ui;
    if (ui.beginWaitCursor)
        ui.beginWaitCursor();
    // Collected first: hiding may take pick marks away.
    const std::vector<KxpickedOCC> picks = KxItemOccurrences(*this, 0);
    bool rebuild = false;
    for (const KxpickedOCC& p : picks) {
        KxBlankEnt(p.path.get(), p.entity.get());
        rebuild = rebuild || p.path || (p.entity && p.entity->ShapeP());
    }
    if (KxtreeUI* tree = KxTheTreeUI())
        tree->RefreshImages();
    if (ui.endWaitCursor)
        ui.endWaitCursor();
    return rebuild;
}

void KxStartBlankCommand(int variant)
{
    KxStartOperByID(variant == 2 ? 61236 : 61235);
}
