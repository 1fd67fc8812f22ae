#include "import/KxpcurveAHEAD.h"

#include "foundation/KxmsgHELD.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "model/KxdbBREP.h"
#include "model/KxtopoWALK.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace
{

// Most uses a pool item projects one after the other: enough to outweigh the hand-over, few
// enough that the items of a body share out evenly.
constexpr size_t kUsesPerItem = 8;
// Fewer uses than this are closed on the calling thread as they come: their projections take
// less than handing them to the workers and waking them costs.
constexpr size_t kAheadMinUses = 48;

// A running digest of values, bit for bit.
class KxshapeDIGEST
{
  public:
    void Add(uint64_t v) noexcept
    {
        h_ ^= v + 0x9e3779b97f4a7c15ull + (h_ << 6) + (h_ >> 2);
        h_ *= 0xff51afd7ed558ccdull;
        h_ ^= h_ >> 33;
    }
    void Add(double v) noexcept
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        Add(bits);
    }
    void Add(const double* v, size_t count) noexcept
    {
        Add(static_cast<uint64_t>(count));
        for (size_t i = 0; v && i < count; ++i)
            Add(v[i]);
    }
    uint64_t Value() const noexcept { return h_; }

  private:
    uint64_t h_ = 0x84222325cbf29ce4ull;
};

// What a projection reads of a curve: its form, layout, knots and control points.
uint64_t CurveShape(const KxgeomBSPLcrv* c)
{
    KxshapeDIGEST d;
    if (!c)
        return d.Value();
    const KxbsplKNOTS& k = c->Knots();
    d.Add(static_cast<uint64_t>(static_cast<uint32_t>(c->form)));
    d.Add(static_cast<uint64_t>(c->Dim() * 2 + (c->NonrationalP() ? 1 : 0)));
    d.Add(static_cast<uint64_t>(static_cast<uint32_t>(k.n)) << 32 | static_cast<uint32_t>(k.degree));
    d.Add(k.knots, k.knots ? static_cast<size_t>(k.KnotCount()) : 0);
    d.Add(c->Ctlpts(), c->Ctlpts() ? static_cast<size_t>(c->N() + 1) * static_cast<size_t>(c->Stride()) : 0);
    return d.Value();
}

// The same of a surface: its kinds, closure, layout, knots, net and offset.
uint64_t SurfaceShape(const KxgeomBSPLsrf* s)
{
    KxshapeDIGEST d;
    if (!s)
        return d.Value();
    d.Add(static_cast<uint64_t>(static_cast<uint32_t>(s->kind)) << 32 | static_cast<uint32_t>(s->GetKind()));
    d.Add(static_cast<uint64_t>((s->closedU ? 1 : 0) | (s->closedV ? 2 : 0) | (s->NonrationalP() ? 4 : 0) |
                                (s->analyDone ? 8 : 0)));
    d.Add(s->OffsetDistance());
    size_t points = 1;
    for (int dir = 0; dir < 2; ++dir) {
        const KxbsplKNOTS& k = s->Knots(dir);
        d.Add(static_cast<uint64_t>(static_cast<uint32_t>(k.n)) << 32 | static_cast<uint32_t>(k.degree));
        d.Add(k.knots, k.knots ? static_cast<size_t>(k.KnotCount()) : 0);
        points *= static_cast<size_t>(std::max(k.n + 1, 0));
    }
    d.Add(s->Net(), s->Net() ? points * static_cast<size_t>(s->Stride()) : 0);
    return d.Value();
}

} // namespace

// The tolerance sets of one face's projections: the closing's set with the face's size and
// parameter range, and the thread's set (the same one when the closing works under it).
struct KxpcurveAHEAD::FACEset {
    Kxtolerances closing;
    Kxtolerances thread;
    bool ownSet = false;
};

struct KxpcurveAHEAD::CHAIN {
    KxdbEDGEuse* use = nullptr;
    size_t face = 0;
    INPUTS in;
    KxpcurveLIST out;
    double fitErr = -1.0;
    int status = 4;
    bool made = false;
    std::exception_ptr error;
    std::string messages;
};

KxpcurveAHEAD::KxpcurveAHEAD() = default;
KxpcurveAHEAD::~KxpcurveAHEAD() = default;

void KxpcurveAHEAD::Read(const KxdbEDGEuse& eu, double size, const Kxtolerances& tol, uint64_t surfaceShape,
                         INPUTS& in)
{
    const KxdbEDGE* e = eu.GetEdge();
    KxgeomBSPLsrf* s = eu.GetSurface();
    in.curve.reset(e ? e->Crv() : nullptr);
    in.surface.reset(s);
    in.sides.reset(s ? s->bdryStat.get() : nullptr);
    in.analytic.reset(s ? s->analy.get() : nullptr);
    in.curveShape = CurveShape(in.curve.get());
    in.surfaceShape = surfaceShape;
    in.sense = eu.Sense();
    in.closed = e && e->StartVtx() == e->EndVtx();
    in.size = size;
    const Kxtolerances& thread = KxGetTolerances();
    in.ownSet = &thread == &tol;
    const std::array<double, 11> own = tol.Values(), threads = thread.Values();
    std::copy(own.begin(), own.end(), in.tolerances);
    std::copy(threads.begin(), threads.end(), in.tolerances + 11);
}

bool KxpcurveAHEAD::SameP(const INPUTS& a, const INPUTS& b) noexcept
{
    return a.curve.get() == b.curve.get() && a.surface.get() == b.surface.get() &&
           a.sides.get() == b.sides.get() && a.analytic.get() == b.analytic.get() &&
           a.curveShape == b.curveShape && a.surfaceShape == b.surfaceShape && a.sense == b.sense &&
           a.closed == b.closed && a.ownSet == b.ownSet &&
           std::memcmp(&a.size, &b.size, sizeof a.size) == 0 &&
           std::memcmp(a.tolerances, b.tolerances, sizeof a.tolerances) == 0;
}

void KxpcurveAHEAD::AddFace(const KxdbFACE& face, Kxtolerances& tol)
{
    if (face.bad || !face.GetShell())
        return;
    KxgeomBSPLsrf* srf = face.GetSurface();
    const size_t first = chains_.size();
    uint64_t shape = 0;
    for (KxdbLOOP* loop : KxFaceLoops(face)) {
        const double size = loop->CrvBoxSize();
        for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
            if (eu->DegenerateP() || eu->HasPcurvesP())
                continue;
            if (chains_.size() == first) {
                // The surface's caches, as its first projection would build them.
                if (srf && srf->ValidP()) {
                    srf->GetSrfBdryStat(tol);
                    srf->BuildSharedCaches();
                }
                shape = SurfaceShape(srf);
            }
            if (KxdbEDGE* e = eu->GetEdge(); e && e->Crv()) {
                e->Crv()->BuildSharedCaches();
                e->Crv()->GetCtlptBox(false);
            }
            CHAIN& c = chains_.emplace_back();
            c.use = eu;
            c.face = faces_.size();
            Read(*eu, size, tol, shape, c.in);
        }
    }
    if (chains_.size() == first)
        return;
    FACEset& set = faces_.emplace_back();
    set.ownSet = &KxGetTolerances() == &tol;
    set.closing = tol;
    if (!set.ownSet)
        set.thread = KxGetTolerances();
}

void KxpcurveAHEAD::Project(KxthreadPOOL& pool)
{
    if (!pool.ParallelP() || chains_.size() < kAheadMinUses) {
        chains_.clear();
        faces_.clear();
        return;
    }
    for (size_t i = 0; i < chains_.size(); ++i)
        at_.emplace(chains_[i].use, i);
    // Runs of uses of one face, about four for each thread.
    const size_t threads = static_cast<size_t>(pool.Workers()) + 1;
    const size_t most = std::clamp<size_t>(chains_.size() / (4 * threads), 1, kUsesPerItem);
    for (size_t from = 0; from < chains_.size();) {
        size_t to = from + 1;
        while (to < chains_.size() && to - from < most && chains_[to].face == chains_[from].face)
            ++to;
        pool.Submit([this, from, to] {
            const FACEset& set = faces_[chains_[from].face];
            KxtolWORKset work(set.ownSet ? set.closing : set.thread);
            Kxtolerances own(set.closing);
            Kxtolerances& tol = set.ownSet ? work.Set() : own;
            KxmsgHELD held;
            std::vector<size_t> ends;
            {
                KxmsgREDIRECT redirect(&held.Stream());
                for (size_t i = from; i < to; ++i) {
                    CHAIN& c = chains_[i];
                    try {
                        c.status = c.use->ProjectedPcurves(c.in.size, tol, c.out, c.fitErr);
                    } catch (...) {
                        c.error = std::current_exception();
                    }
                    c.made = true;
                    ends.push_back(held.Size());
                }
            }
            if (held.Size() == 0)
                return;
            const std::string text = held.Text();
            size_t begin = 0;
            for (size_t i = from; i < to; ++i) {
                const size_t end = ends[i - from];
                chains_[i].messages = text.substr(begin, end - begin);
                begin = end;
            }
        });
        from = to;
    }
    pool.WaitAll();
    made_ = chains_.size();
}

bool KxpcurveAHEAD::MakeMissing(KxdbLOOP& loop, Kxtolerances& tol)
{
    const double size = loop.CrvBoxSize();
    uint64_t shape = 0;
    bool shapeKnown = false;
    bool ok = true;
    for (KxdbEDGEuse* eu : KxLoopUses(loop))
        if (!eu->DegenerateP() && !eu->HasPcurvesP() && MakePcurve(*eu, size, tol, shape, shapeKnown) != 0)
            ok = false;
    return ok;
}

int KxpcurveAHEAD::MakePcurve(KxdbEDGEuse& eu, double size, Kxtolerances& tol, uint64_t& shape,
                              bool& shapeKnown)
{
    const auto it = at_.find(&eu);
    if (it == at_.end())
        return eu.MakePcurve(size, tol);
    CHAIN& c = chains_[it->second];
    at_.erase(it);
    // The loop's surface is read once for all its uses: a projection does not change it.
    if (!shapeKnown) {
        shape = SurfaceShape(eu.GetSurface());
        shapeKnown = true;
    }
    INPUTS now;
    Read(eu, size, tol, shape, now);
    if (!c.made || !SameP(c.in, now)) {
        c.out.ReleaseAll();
        return eu.MakePcurve(size, tol);
    }
    ++taken_;
    if (!c.messages.empty())
        KxGetMsgStream().PutCaptured(c.messages);
    if (c.error)
        std::rethrow_exception(c.error);
    if (c.status != 0)
        return 4;
    eu.AdoptPcurves(c.out, c.fitErr);
    return 0;
}
