#include "import/KxdbIMPORT.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgHELD.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"

#include "model/KxtopoWALK.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>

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
    h.surfaceSize = srf.EmptyP() ? all.MaxSide() : srf.MaxSide();
    h.modelSize = all.MaxSide();
}

// The check of the merged bodies: each body is prepared and its faces made consistent here, in
// the merge's order; the turning of its shells by volume, which meshes the body and takes most
// of the time, is a job that runs beside the preparation of the next bodies. A job touches its
// own body alone; a body that shares topology or geometry with an earlier one waits for the jobs
// in flight before its preparation. The mesh size is fixed for the whole merge, so that no job
// reads the model while the merge changes it.
//
// The messages are captured in pieces: what the merge writes between two jobs, and what each job
// writes. Finish puts the pieces on the message stream in order, so that they read as a run of
// one body after the other writes them, whatever the timing of the jobs.
class OrientBATCH final : public KxbodyCHECKER
{
  public:
    OrientBATCH(bool readerFlag, int32_t option, Kxtolerances& tol, double meshSize,
                KximportSERVICES& services)
        : readerFlag_(readerFlag), option_(option), tol_(tol), meshSize_(meshSize), services_(services)
    {
        if (meshSize > 0.0)
            jobs_ = services_.MakeJobs();
        if (jobs_)
            NextPiece();
    }
    OrientBATCH(const OrientBATCH&) = delete;
    OrientBATCH& operator=(const OrientBATCH&) = delete;
    ~OrientBATCH() override
    {
        // Left by an exception of the merge: the jobs still hold their bodies.
        if (!jobs_)
            return;
        try {
            Settle();
        } catch (...) {
            // The merge's own exception is on its way; the messages are what can be lost.
        }
    }

    bool Check(KxdbBODY& body) override
    {
        // Met again (listed twice, or in two groups): it passes as a finished body would. Its
        // job may still be running, so its state is not read.
        if (handed_.contains(&body) || body.OrientedP())
            return true;
        if (!jobs_) {
            if (!KxPrepareBodyOrientation(body, readerFlag_, option_, tol_, services_))
                return false;
            KxFinishBodyOrientation(body, meshSize_, services_);
            return true;
        }
        if (SharesWithEarlierP(body))
            jobs_->WaitAll();
        if (!KxPrepareBodyOrientation(body, readerFlag_, option_, tol_, services_))
            return false;
        handed_.insert(&body);
        Piece& piece = NextPiece();
        jobs_->Submit([&body, &piece, size = meshSize_, &services = services_] {
            KxmsgREDIRECT redirect(&piece.held.Stream());
            try {
                KxFinishBodyOrientation(body, size, services);
            } catch (...) {
                piece.error = std::current_exception();
            }
        });
        NextPiece();
        return true;
    }

    // Waits for the jobs and writes the captured messages; the first job that threw (in body
    // order) throws again once the messages before it are written.
    void Finish()
    {
        if (!jobs_)
            return;
        const std::exception_ptr error = Settle();
        if (error)
            std::rethrow_exception(error);
    }

  private:
    struct Piece {
        KxmsgHELD held;
        std::exception_ptr error;
    };

    // A new piece: the merge's own when it follows a job's piece.
    Piece& NextPiece()
    {
        redirect_.reset();
        Piece& piece = pieces_.emplace_back();
        if (pieces_.size() % 2 == 1)
            redirect_.emplace(&piece.held.Stream());
        return piece;
    }

    std::exception_ptr Settle()
    {
        jobs_->WaitAll();
        jobs_.reset();
        redirect_.reset();
        std::exception_ptr first;
        for (Piece& piece : pieces_) {
            if (first)
                break;
            KxGetMsgStream().PutCaptured(piece.held.Text());
            first = piece.error;
        }
        pieces_.clear();
        return first;
    }

    // Records what the body is made of; true when something of it belongs to an earlier body.
    bool SharesWithEarlierP(const KxdbBODY& body)
    {
        const size_t ordinal = ++bodies_;
        bool shared = false;
        const auto claim = [&](const void* part) {
            if (!part)
                return;
            const auto [it, fresh] = owner_.try_emplace(part, ordinal);
            shared = shared || (!fresh && it->second != ordinal);
        };
        KxtopoWALK walk(body);
        while (const KxdbFACE* f = walk.NextFace()) {
            claim(f);
            claim(f->GetSurface());
        }
        walk.Reset();
        while (const KxdbEDGEuse* eu = walk.NextEu()) {
            const KxdbEDGE* e = eu->GetEdge();
            claim(e);
            if (e) {
                claim(e->Crv());
                claim(e->StartVtx());
                claim(e->EndVtx());
            }
        }
        return shared;
    }

    bool readerFlag_;
    int32_t option_;
    Kxtolerances& tol_;
    double meshSize_;
    KximportSERVICES& services_;
    std::unique_ptr<KximportJOBS> jobs_;
    // Odd pieces are the jobs'; the merge writes into the last even one.
    std::deque<Piece> pieces_;
    std::optional<KxmsgREDIRECT> redirect_;
    std::unordered_map<const void*, size_t> owner_;
    std::unordered_set<const KxdbBODY*> handed_;
    size_t bodies_ = 0;
};

} // namespace

bool KxTopEntListRemove(std::vector<KxrPTR<KxdbTOPent>>& list, const KxdbTOPent* e)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == e; });
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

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

void KxCheckGroupBodies(KxdbINSTgroup& group, KxbodyCHECKER& check, std::vector<KxrPTR<KxdbTOPent>>& rejected)
{
    std::vector<KxdbTOPent*> failed;
    const std::vector<KxrPTR<KxdbTOPent>> list = group.Members();
    for (const auto& m : list) {
        if (!m)
            continue;
        if (m->TypeCode() == KxdbTypeBody) {
            if (!check.Check(*static_cast<KxdbBODY*>(m.get())))
                failed.push_back(m.get());
        } else if (m->TypeCode() == KxdbTypeInstance) {
            KxgroupVISIT visit(static_cast<KxdbINSTANCE*>(m.get())->Group());
            if (visit.Group())
                KxCheckGroupBodies(*visit.Group(), check, rejected);
        }
    }
    for (KxdbTOPent* b : failed) {
        rejected.emplace_back(b);
        while (group.RemoveEnt(b)) {
        }
    }
}

void KxCheckInstanceBodies(KxdbINSTANCE& instance, KxbodyCHECKER& check,
                           std::vector<KxrPTR<KxdbTOPent>>& rejected)
{
    KxgroupVISIT visit(instance.Group());
    if (visit.Group())
        KxCheckGroupBodies(*visit.Group(), check, rejected);
}

int32_t KxMergeImportedEnts(KxdbMODEL& model, std::vector<KxrPTR<KxdbTOPent>>& newEnts,
                            std::vector<KxrPTR<KxdbTOPent>>& out, bool readerFlag, int32_t option,
                            Kxtolerances& tol, KximportSERVICES& services)
{
    if (newEnts.empty())
        return 0;
    KxprogSINK& progress = KxGetProgSink();
    if (progress.ActiveP())
        progress.SetPhaseTotal(KxImportWeight(newEnts));
    int32_t removed = 0;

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
        auto tableOnly = [&](const KxdbTOPent* e) {
            auto it = listed.find(e);
            return e->RefCount() == 1 + (it == listed.end() ? 0 : it->second);
        };
        KxgeomBOX all(3), srf(3);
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

    double meshSize = 0.0;
    model.GetSize(meshSize);
    OrientBATCH check(readerFlag, option, tol, meshSize, services);
    std::vector<KxrPTR<KxdbTOPent>> rejected;
    for (const auto& e : newEnts) {
        if (!e)
            continue;
        if (e->TypeCode() == KxdbTypeBody) {
            if (check.Check(*static_cast<KxdbBODY*>(e.get()))) {
                out.push_back(e);
            } else {
                ReportRemoved(e.get(), u"its faces could not be oriented");
                ++removed;
                if (KxdbMODEL* m = e->Model())
                    m->DeleteEnt(e.get());
            }
        } else if (e->TypeCode() == KxdbTypeInstance) {
            rejected.clear();
            KxCheckInstanceBodies(*static_cast<KxdbINSTANCE*>(e.get()), check, rejected);
            for (const auto& b : rejected)
                ReportRemoved(b.get(), u"its faces could not be oriented");
            removed += static_cast<int32_t>(rejected.size());
            out.push_back(e);
        } else {
            progress.AddProgress(1.0);
            out.push_back(e);
        }
    }
    check.Finish();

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
