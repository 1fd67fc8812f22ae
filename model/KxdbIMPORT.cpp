/*
 * Finishes an import: drops entities that lie too far out, orients bodies, measures the model and
 * has body surfaces recognised. KxMergeImportedEnts weeds out far entities first, if the new ones
 * already belong to the model, then checks bodies, following instances into their groups through
 * the two CheckBodies methods, and passes what remains to out. Removal works with reference
 * counts, so a local reference or list entry has to keep an entity alive until it has been
 * reported and deleted.
 */
#include "model/KxdbIMPORT.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"

#include <algorithm>
#include <unordered_map>

namespace
{

constexpr double kFarSurface = 1e8; // bodies and surfaces
constexpr double kFarOther = 1e9;   // everything else

void ReportRemoved(const KxdbTOPent* e, const char16_t* why)
{
    KxGetMsgStream()
        .PutWarningTag()
        .PutEntity(e)
        .PutText(u" removed from the import: ")
        .PutText(why)
        .EndLine();
}

void SetSizes(const KxgeomBOX& all, const KxgeomBOX& srf)
{
    KxModelHolder& h = KxGetModelHolder();
    // Without bodies or surfaces the size of the whole model is used, so a model of curves alone
    // still gets a surface size.
    h.surfaceSize = srf.EmptyP() ? all.MaxSide() : srf.MaxSide();
    h.modelSize = all.MaxSide();
}

} // namespace

// Removes the first match only, so a caller loops to clear duplicates. Erasing drops the list's
// reference, possibly the last, so a caller that goes on using e needs its own.
bool KxTopEntListRemove(std::vector<KxrPTR<KxdbTOPent>>& list, const KxdbTOPent* e)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == e; });
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

// A body weighs 100 per face and other kinds 1, with instances expanded to their parts. A 6-face
// body, a curve, and an instance of a 2-face body and a point give 600 + 1 + 201 = 802.
int64_t KxImportWeight(const std::vector<KxrPTR<KxdbTOPent>>& ents)
{
    int64_t w = 0;
    for (const auto& e : ents) {
        if (!e)
            continue;
        if (e->TypeCode() == KxdbTypeBody) {
            w += 100 * static_cast<int64_t>(std::max(e->FaceCount(), 0));
        } else if (e->TypeCode() == KxdbTypeInstance) {
            std::vector<KxdbTOPent*> parts;
            static_cast<KxdbINSTANCE*>(e.get())->CollectParts(parts);
            for (const KxdbTOPent* p : parts)
                w += p->TypeCode() == KxdbTypeBody ? 100 * static_cast<int64_t>(std::max(p->FaceCount(), 0))
                                                   : 1;
        } else {
            ++w;
        }
    }
    return w;
}

void KxdbINSTgroup::CheckBodies(bool readerFlag, int32_t option, Kxtolerances& tol,
                                std::vector<KxrPTR<KxdbTOPent>>& rejected)
{
    std::vector<KxdbTOPent*> failed;
    // This copy holds a reference on each member, so the raw pointers in failed stay valid after
    // the loop; rejected then takes its own before RemoveEnt lets go of the body.
    const std::vector<KxrPTR<KxdbTOPent>> list = members;
    for (const auto& m : list) {
        if (!m)
            continue;
        if (m->TypeCode() == KxdbTypeBody) {
            if (!static_cast<KxdbBODY*>(m.get())->EnsureOrientation(readerFlag, option, tol))
                failed.push_back(m.get());
        } else if (m->TypeCode() == KxdbTypeInstance) {
            KxgroupVISIT visit(static_cast<KxdbINSTANCE*>(m.get())->Group());
            if (visit.Group())
                visit.Group()->CheckBodies(readerFlag, option, tol, rejected);
        }
    }
    for (KxdbTOPent* b : failed) {
        rejected.emplace_back(b);
        while (RemoveEnt(b)) {
        }
    }
}

void KxdbINSTANCE::CheckBodies(bool readerFlag, int32_t option, Kxtolerances& tol,
                               std::vector<KxrPTR<KxdbTOPent>>& rejected)
{
    KxgroupVISIT visit(group.get());
    if (visit.Group())
        visit.Group()->CheckBodies(readerFlag, option, tol, rejected);
}

int32_t KxMergeImportedEnts(KxdbMODEL& model, std::vector<KxrPTR<KxdbTOPent>>& newEnts,
                            std::vector<KxrPTR<KxdbTOPent>>& out, bool readerFlag, int32_t option,
                            Kxtolerances& tol, KxmergePROGRESS* progress)
{
    if (newEnts.empty())
        return 0;
    if (progress && progress->ActiveP())
        progress->SetTotal(KxImportWeight(newEnts));
    int32_t removed = 0;

    // The first entity that has a model decides for the whole list whether the distance check
    // runs.
    const KxdbTOPent* owned = nullptr;
    for (const auto& e : newEnts)
        if (e && e->Model()) {
            owned = e.get();
            break;
        }
    if (owned && owned->Model() == &model) {
        // References the list of new entities holds besides the table's.
        std::unordered_map<const KxdbTOPent*, int32_t> listed;
        for (const auto& e : newEnts)
            if (e)
                ++listed[e.get()];
        // One reference is the table's and the others are the list's: an entity listed twice may
        // go at a count of 3, but at 4 something else still uses it.
        auto tableOnly = [&](const KxdbTOPent* e) {
            auto it = listed.find(e);
            return e->RefCount() == 1 + (it == listed.end() ? 0 : it->second);
        };
        KxgeomBOX all(3), srf(3);
        // Collected first, because deleting inside the loop would change the table being walked.
        std::vector<KxdbTOPent*> drop;
        for (KxdbTOPent* e : model.Table().Items()) {
            if (!e)
                continue;
            if (e->TypeCode() == KxdbTypeInstance) {
                static_cast<const KxdbINSTANCE*>(e)->MergeBoxesInto(all, srf);
                continue;
            }
            KxgeomBOX b(3);
            KxMergeEntBox(e, false, b);
            if (b.EmptyP())
                continue;
            const double m = b.MaxAbsCoord();
            const bool surfaceKind = e->TypeCode() == KxdbTypeBody || e->TypeCode() == KxdbTypeSurface;
            // Bodies and surfaces count as far from 1e8 on, other kinds only beyond 1e9: at 2e8 a
            // body may be dropped while a curve stays.
            if (surfaceKind) {
                if (m < kFarSurface)
                    KxBoxMergeInto(srf, b);
                else if (tableOnly(e))
                    drop.push_back(e);
            } else if (m > kFarOther && tableOnly(e)) {
                drop.push_back(e);
            } else {
                KxBoxMergeInto(all, b);
            }
        }
        KxBoxMergeInto(all, srf);
        SetSizes(all, srf);
        for (KxdbTOPent* e : drop) {
            // Keeps e alive after the list has let go of it, since it is still reported and asked
            // for its model.
            KxrPTR<KxdbTOPent> keep(e);
            if (!KxTopEntListRemove(newEnts, e))
                continue; // an entity that was in the model before stays
            while (KxTopEntListRemove(newEnts, e)) {
            }
            ReportRemoved(e, u"it lies too far from the origin");
            ++removed;
            if (e->Model())
                e->Model()->DeleteEnt(e);
        }
    }

    std::vector<KxrPTR<KxdbTOPent>> rejected;
    for (const auto& e : newEnts) {
        if (!e)
            continue;
        if (e->TypeCode() == KxdbTypeBody) {
            if (static_cast<KxdbBODY*>(e.get())->EnsureOrientation(readerFlag, option, tol)) {
                out.push_back(e);
            } else {
                ReportRemoved(e.get(), u"its faces could not be oriented");
                ++removed;
                if (KxdbMODEL* m = e->Model())
                    m->DeleteEnt(e.get());
            }
        } else if (e->TypeCode() == KxdbTypeInstance) {
            // Cleared for each instance so that earlier bodies are not reported and counted again.
            // The instance itself goes to out even if it lost bodies.
            rejected.clear();
            static_cast<KxdbINSTANCE*>(e.get())->CheckBodies(readerFlag, option, tol, rejected);
            for (const auto& b : rejected)
                ReportRemoved(b.get(), u"its faces could not be oriented");
            removed += static_cast<int32_t>(rejected.size());
            out.push_back(e);
        } else {
            if (progress && progress->ActiveP())
                progress->Step(1);
            out.push_back(e);
        }
    }

    // Measured again because bodies rejected above no longer count; when the distance check was
    // skipped, this is the only measurement.
    KxgeomBOX all(3), srf(3);
    model.ComputeBoxes(all, srf);
    SetSizes(all, srf);
    return removed;
}

void KxRecogniseBodySrfs(const std::vector<KxrPTR<KxdbTOPent>>& ents, bool recognise, bool reclassify,
                         int32_t onlyFace)
{
    for (const auto& e : ents) {
        if (!e)
            continue;
        // Instances are flattened so that the bodies inside them are reached; other kinds leave
        // parts empty and are passed over.
        std::vector<KxdbTOPent*> parts;
        if (e->TypeCode() == KxdbTypeBody)
            parts.push_back(e.get());
        else if (e->TypeCode() == KxdbTypeInstance)
            static_cast<const KxdbINSTANCE*>(e.get())->CollectParts(parts);
        for (KxdbTOPent* p : parts)
            if (p && p->TypeCode() == KxdbTypeBody)
                static_cast<KxdbBODY*>(p)->RecogniseSurfaces(recognise, reclassify, onlyFace);
    }
}
