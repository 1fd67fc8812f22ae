#include "display/KxoccurCOLOR.h"

#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxtopoWALK.h"

namespace
{

// Deepest assembly nesting that is walked (deeper trees or trees that place themselves stop there).
constexpr int kMaxNesting = 50;

void SetOwnAndPath(KxdbENTITY* e, const KxdrawPATH& path, Kxcolor* color, bool own)
{
    KxSetEntPathColor(e, &path, color);
    if (own)
        e->SetColor(color);
}

void ColorInAssembly(KxdbINSTANCE* assembly, KxdbENTITY* target, KxdrawPATH& path, Kxcolor* color, bool own,
                     int depth)
{
    KxdbINSTgroup* g = assembly ? assembly->Group() : nullptr;
    if (!g || depth >= kMaxNesting)
        return;
    path.Push(assembly);
    for (const auto& m : g->Members()) {
        if (!m)
            continue;
        if (m.get() == target)
            SetOwnAndPath(m.get(), path, color, own && m->TypeCode() != KxdbTypeInstance);
        else if (m->TypeCode() == KxdbTypeInstance)
            ColorInAssembly(static_cast<KxdbINSTANCE*>(m.get()), target, path, color, own, depth + 1);
        else if (target->TypeCode() == KxdbTypeFace && m->TypeCode() == KxdbTypeBody)
            KxSetFacePathColorInBody(static_cast<KxdbBODY*>(m.get()), static_cast<KxdbFACE*>(target), path,
                                     color, own);
    }
    path.PopLast();
}

void ColorInInstance(KxdbINSTANCE* instance, KxdrawPATH& path, Kxcolor* color, bool own, int depth)
{
    if (!instance || depth >= kMaxNesting)
        return;
    SetOwnAndPath(instance, path, color, own);
    KxdbINSTgroup* g = instance->Group();
    if (!g)
        return;
    path.Push(instance);
    for (const auto& m : g->Members()) {
        if (!m)
            continue;
        if (m->TypeCode() == KxdbTypeInstance)
            ColorInInstance(static_cast<KxdbINSTANCE*>(m.get()), path, color, own, depth + 1);
        else if (m->TypeCode() == KxdbTypeBody)
            KxSetBodyPathColor(static_cast<KxdbBODY*>(m.get()), path, color, own);
        else
            SetOwnAndPath(m.get(), path, color, own);
    }
    path.PopLast();
}

} // namespace

void KxSetEntColor(KxdbENTITY* e, Kxcolor* color)
{
    if (!e || !color)
        return;
    const bool nested = e->TypeCode() == KxdbTypeInstance && !static_cast<KxdbINSTANCE*>(e)->TopLevelP();
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!nested || !model) {
        e->SetColor(color);
        return;
    }
    for (KxdbTOPent* top : model->Table().Items()) {
        if (!top || top->TypeCode() != KxdbTypeInstance || !static_cast<KxdbINSTANCE*>(top)->TopLevelP())
            continue;
        if (top == e) {
            e->SetColor(color);
            continue;
        }
        KxdrawPATH path;
        KxSetColorInAssembly(static_cast<KxdbINSTANCE*>(top), e, path, color, false);
    }
}

void KxSetColorInAssembly(KxdbINSTANCE* assembly, KxdbENTITY* target, KxdrawPATH& path, Kxcolor* color,
                          bool own)
{
    if (target && color)
        ColorInAssembly(assembly, target, path, color, own, 0);
}

void KxSetColorInInstance(KxdbINSTANCE* instance, KxdrawPATH& path, Kxcolor* color, bool own)
{
    if (color)
        ColorInInstance(instance, path, color, own, 0);
}

void KxSetBodyPathColor(KxdbBODY* body, const KxdrawPATH& path, Kxcolor* color, bool own)
{
    if (!body || !color)
        return;
    SetOwnAndPath(body, path, color, own);
    KxtopoWALK walk(*body);
    while (KxdbFACE* f = walk.NextFace())
        SetOwnAndPath(f, path, color, own);
}

void KxSetFacePathColorInBody(KxdbBODY* body, const KxdbFACE* face, const KxdrawPATH& path, Kxcolor* color,
                              bool own)
{
    if (!body || !color)
        return;
    KxtopoWALK walk(*body);
    while (KxdbFACE* f = walk.NextFace())
        if (f == face)
            SetOwnAndPath(f, path, color, own);
}

void KxRemovePathAttrEverywhere(KxdbENTITY* e, const char* attrName, bool clearOwn)
{
    if (!e)
        return;
    KxdbENTITY* occurring = e;
    if (e->TypeCode() == KxdbTypeFace)
        if (KxdbBODY* body = static_cast<KxdbFACE*>(e)->GetBody())
            occurring = body;
    KxdbMODEL* model = KxGetModelHolder().model;
    const bool topLevel =
        occurring->TypeCode() <= KxdbTypePolygon && static_cast<KxdbTOPent*>(occurring)->InModelP();
    if (topLevel || !model) {
        KxRemovePathAttr(e, nullptr, attrName, clearOwn);
        return;
    }
    for (KxdbTOPent* top : model->Table().Items()) {
        if (!top || top->TypeCode() != KxdbTypeInstance || !static_cast<KxdbINSTANCE*>(top)->TopLevelP())
            continue;
        KxdrawPATHlst paths;
        KxdrawPATH path;
        static_cast<KxdbINSTANCE*>(top)->CollectPathsTo(occurring, path, paths);
        paths.ForEach([&](const KxdrawPATH& p) { KxRemovePathAttr(e, &p, attrName, clearOwn); });
    }
}
