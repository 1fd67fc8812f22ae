#include "import/KxdbIMPORT.h"

#include "display/KxsourceINFO.h"
#include "foundation/KxcheckNOTE.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgHELD.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"

#include "model/KxtopoWALK.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace
{

// Whether the merge prepares bodies ahead on the job set (see PrepareAhead).
constexpr bool kPrepareAhead = true;

std::unique_ptr<KxnameREF>& NameSlotOf(KxdbENTITY* e)
{
    return e->NameSlot();
}

constexpr double kFarSurface = 1e8; // bodies and surfaces
constexpr double kFarOther = 1e9;   // everything else

// An entity of the file's shapes that the merge takes out is geometry left out of the file.
void ReportRemoved(const KxdbTOPent* e, const char16_t* why)
{
    KxNoteLeftOut(KxSourcePlace(e), u"removed from the import: " + std::u16string(why));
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

// The progress sink seen through a lock while in scope (installed in its place), for reports from
// several threads at once.
class KxlockedPROGsink final : public KxprogSINK
{
  public:
    explicit KxlockedPROGsink(KxprogSINK& sink) : sink_(sink) { KxSetProgSink(this); }
    ~KxlockedPROGsink() override { KxSetProgSink(&sink_); }
    KxlockedPROGsink(const KxlockedPROGsink&) = delete;
    KxlockedPROGsink& operator=(const KxlockedPROGsink&) = delete;

    bool ActiveP() const override
    {
        std::lock_guard lock(m_);
        return sink_.ActiveP();
    }
    void SetPhaseTotal(int64_t amount) override
    {
        std::lock_guard lock(m_);
        sink_.SetPhaseTotal(amount);
    }
    void AddProgress(double amount) override
    {
        std::lock_guard lock(m_);
        sink_.AddProgress(amount);
    }
    void SetProgress(double value) override
    {
        std::lock_guard lock(m_);
        sink_.SetProgress(value);
    }
    void EndPhase() override
    {
        std::lock_guard lock(m_);
        sink_.EndPhase();
    }
    void SetDisabled(bool on) override
    {
        std::lock_guard lock(m_);
        sink_.SetDisabled(on);
    }
    bool DisabledP() const override
    {
        std::lock_guard lock(m_);
        return sink_.DisabledP();
    }

  private:
    KxprogSINK& sink_;
    mutable std::mutex m_;
};

// The check of the merged bodies. The bodies are prepared ahead on the job set, several at once
// (PrepareAhead); then, in the merge's order, each body's preparation is taken up (its messages
// written) and the turning of its shells by volume, which meshes the body, is a job that runs
// beside the checks of the next bodies. A job touches its own body alone; a body that shares
// topology or geometry with an earlier one waits for the jobs in flight before its own. The mesh
// size is fixed for the whole merge, so that no job reads the model while the merge changes it.
//
// The messages are captured in pieces: what the merge writes between two jobs, and what each job
// writes. Finish puts the pieces on the message stream in order, so that they read as a run of
// one body after the other writes them, whatever the timing of the jobs.
class OrientBATCH final : public KxbodyCHECKER
{
  public:
    OrientBATCH(bool readerFlag, int32_t option, Kxtolerances& tol, double meshSize,
                KximportSERVICES& services, int64_t faces)
        : readerFlag_(readerFlag), option_(option), tol_(tol), meshSize_(meshSize), services_(services)
    {
        if (meshSize > 0.0)
            jobs_ = services_.MakeJobs(faces);
        if (jobs_)
            NextPiece();
    }
    OrientBATCH(const OrientBATCH&) = delete;
    OrientBATCH& operator=(const OrientBATCH&) = delete;
    ~OrientBATCH() override
    {
        // Left by an exception of the merge: the names of bodies prepared ahead and never checked
        // join the model's table all the same, and the jobs still hold their bodies.
        try {
            for (const KxdbBODY* body : aheadOrder_)
                if (const auto it = prepared_.find(body); it != prepared_.end())
                    MergeNames(it->second);
        } catch (...) {
            // Out of memory on the way out: the staged names are lost with their entities' table.
        }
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
        if (!PreparedP(body))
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

    // Prepares the bodies (each once, in this order) on the job set before the merge checks them
    // one after the other: a preparation touches its own body alone, and one of a body that
    // shares topology or geometry with an earlier one starts when the preparations in flight have
    // finished. Their messages are held and written, and their exceptions thrown, where the check
    // of the body comes. Progress reaches the sink through a lock meanwhile. The model's name
    // table (names) is shared meanwhile: the names a preparation gives its new entities wait in a
    // stage of its own and join the table where the check of the body comes, so that they are the
    // same whatever the timing. Bodies named in another table are prepared where they are checked.
    void PrepareAhead(const std::vector<KxdbBODY*>& bodies, KxnameTABLE* names)
    {
        if (!kPrepareAhead || !jobs_ || !names || bodies.size() < 2)
            return;
        names_ = names;
        KxlockedPROGsink locked(KxGetProgSink());
        KxnameTABLE::SHARED shared(*names);
        std::unordered_map<const void*, size_t> owner;
        size_t ordinal = 0;
        for (KxdbBODY* body : bodies) {
            if (body->OrientedP() || prepared_.contains(body) || body->NameTable() != names)
                continue;
            if (SharesWithEarlierP(*body, owner, ++ordinal))
                jobs_->WaitAll();
            Prepared& p = prepared_[body];
            p.names = names->MakeStage();
            aheadOrder_.push_back(body);
            jobs_->Submit([body, &p, names, this] {
                KxmsgREDIRECT redirect(&p.held.Stream());
                KxnameTABLE::STAGE stage(*names, *p.names);
                try {
                    Kxtolerances own = tol_;
                    p.ok = KxPrepareBodyOrientation(*body, readerFlag_, option_, own, services_);
                } catch (...) {
                    p.error = std::current_exception();
                }
            });
        }
        jobs_->WaitAll();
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
    struct Prepared {
        KxmsgHELD held;
        std::exception_ptr error;
        bool ok = false;
        std::unique_ptr<KxnameTABLE> names; // the stage of the names it gave
    };

    // The names the preparation gave join the model's table (once).
    void MergeNames(Prepared& p)
    {
        if (p.names && names_)
            names_->MergeStage(*p.names, &NameSlotOf);
        p.names.reset();
    }

    // The preparation of the body: done ahead (its messages written now, its exception thrown
    // now) or here.
    bool PreparedP(KxdbBODY& body)
    {
        const auto it = prepared_.find(&body);
        if (it == prepared_.end())
            return KxPrepareBodyOrientation(body, readerFlag_, option_, tol_, services_);
        MergeNames(it->second);
        KxGetMsgStream().PutCaptured(it->second.held.Text());
        const std::exception_ptr error = it->second.error;
        const bool ok = it->second.ok;
        prepared_.erase(it);
        if (error)
            std::rethrow_exception(error);
        return ok;
    }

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

    bool SharesWithEarlierP(const KxdbBODY& body) { return SharesWithEarlierP(body, owner_, ++bodies_); }

    // Records in owner what the body (the ordinal-th) is made of; true when something of it
    // belongs to an earlier body.
    static bool SharesWithEarlierP(const KxdbBODY& body, std::unordered_map<const void*, size_t>& owner,
                                   size_t ordinal)
    {
        bool shared = false;
        const auto claim = [&](const void* part) {
            if (!part)
                return;
            const auto [it, fresh] = owner.try_emplace(part, ordinal);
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
    std::unordered_map<const KxdbBODY*, Prepared> prepared_;
    std::vector<const KxdbBODY*> aheadOrder_;
    KxnameTABLE* names_ = nullptr;
    size_t bodies_ = 0;
};

// The bodies the merge checks, in its order: the listed bodies and those of each assembly's tree,
// each group once.
void CollectBodies(const std::vector<KxrPTR<KxdbTOPent>>& ents,
                   std::unordered_set<const KxdbINSTgroup*>& seen, std::vector<KxdbBODY*>& out)
{
    for (const auto& e : ents) {
        if (!e)
            continue;
        if (e->TypeCode() == KxdbTypeBody) {
            out.push_back(static_cast<KxdbBODY*>(e.get()));
        } else if (e->TypeCode() == KxdbTypeInstance) {
            KxgroupVISIT visit(static_cast<KxdbINSTANCE*>(e.get())->Group());
            if (visit.Group() && seen.insert(visit.Group()).second)
                CollectBodies(visit.Group()->Members(), seen, out);
        }
    }
}

std::vector<KxdbBODY*> MergedBodies(const std::vector<KxrPTR<KxdbTOPent>>& ents)
{
    std::vector<KxdbBODY*> out;
    std::unordered_set<const KxdbINSTgroup*> seen;
    CollectBodies(ents, seen, out);
    return out;
}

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
    const std::vector<KxdbBODY*> merged = MergedBodies(newEnts);
    int64_t faces = 0;
    for (const KxdbBODY* body : merged)
        faces += body->FaceCount();
    OrientBATCH check(readerFlag, option, tol, meshSize, services, faces);
    check.PrepareAhead(merged, model.NameTable());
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
