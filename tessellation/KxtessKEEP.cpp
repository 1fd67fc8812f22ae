/*
 * Stores a finished mesh on its body together with the settings it was made with and a hash of the
 * body, and hands it back once if both still match. KxKeepBodyTess writes that record;
 * KxTakeBodyTess removes it and compares. Both hash the body through BodyFingerprint, which feeds
 * its walk into KxFINGERprint. Two process-wide atomics, a switch and a counter, stand apart from
 * the records.
 */
#include "tessellation/KxtessKEEP.h"

#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxtopoWALK.h"
#include "tessellation/KxtessEXPORT.h"

#include <array>
#include <atomic>
#include <cstring>
#include <utility>

namespace
{

std::atomic<bool> g_keepImport{false};
std::atomic<int64_t> g_meshings{0};

// A 64-bit running hash of words.
class KxFINGERprint
{
  public:
    void Add(uint64_t w) noexcept
    {
        // The old state enters every step, so the order of the words counts as well as their
        // values.
        h_ ^= w + 0x9e3779b97f4a7c15ULL + (h_ << 6) + (h_ >> 2);
        h_ *= 0x100000001b3ULL;
    }
    void Add(const void* p) noexcept { Add(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }
    void Add(double d) noexcept
    {
        uint64_t w = 0;
        // Hashes the bit pattern, so 0.0 and -0.0 count as different; such a mismatch only costs a
        // new meshing.
        std::memcpy(&w, &d, sizeof w);
        Add(w);
    }
    void Add(const double* values, size_t n) noexcept
    {
        // The count goes in first, so that a value moving from the end of one array to the start
        // of the next changes the hash.
        Add(static_cast<uint64_t>(n));
        for (size_t i = 0; i < n; ++i)
            Add(values[i]);
    }
    void Add(const KxgeomBSPLcrv* c) noexcept
    {
        // The address goes in before the null test, so a missing curve still leaves a word in the
        // sequence.
        Add(static_cast<const void*>(c));
        if (!c)
            return;
        Add(c->Knots().knots, static_cast<size_t>(c->Knots().KnotCount()));
        Add(c->Ctlpts(), static_cast<size_t>(c->N() + 1) * static_cast<size_t>(c->Stride()));
    }
    void Add(const KxgeomBSPLsrf* s) noexcept
    {
        Add(static_cast<const void*>(s));
        if (!s)
            return;
        for (int k = 0; k < 2; ++k)
            Add(s->Knots(k).knots, static_cast<size_t>(s->Knots(k).KnotCount()));
        // The net holds (n + 1) points per direction: n of 3 and 4 give 4 * 5 = 20 points, each
        // Stride() doubles long.
        const size_t points = static_cast<size_t>(s->Knots(0).n + 1) * static_cast<size_t>(s->Knots(1).n + 1);
        Add(s->Net(), points * static_cast<size_t>(s->Stride()));
    }
    uint64_t Value() const noexcept { return h_; }

  private:
    uint64_t h_ = 0xcbf29ce484222325ULL;
};

// What the export tessellation of the body depends on: the faces with their marks and surfaces,
// the edge uses in loop order with their senses and pcurves, the edges' curves and vertices.
uint64_t BodyFingerprint(const KxdbBODY& body)
{
    KxFINGERprint fp;
    KxtopoWALK walk(body);
    while (const KxdbFACE* f = walk.NextFace()) {
        fp.Add(static_cast<const void*>(f));
        // The shifts keep the marks apart in one word: all three at 1 give 0x10100000001.
        fp.Add(static_cast<uint64_t>(f->reversed) ^ (static_cast<uint64_t>(f->tiny) << 32) ^
               (static_cast<uint64_t>(f->bad) << 40));
        fp.Add(f->GetSurface());
    }
    // Each pass starts the walk afresh.
    walk.Reset();
    while (const KxdbEDGEuse* eu = walk.NextEu()) {
        fp.Add(static_cast<const void*>(eu));
        fp.Add(static_cast<const void*>(eu->GetLoop()));
        fp.Add(static_cast<uint64_t>(static_cast<int64_t>(eu->Sense())));
        fp.Add(static_cast<const void*>(eu->GetEdge()));
        KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> pc(eu->Pcurves());
        while (const KxgeomBSPLcrv* c = pc.NextItem())
            fp.Add(c);
    }
    walk.Reset();
    while (const KxdbEDGE* e = walk.NextEdge()) {
        fp.Add(static_cast<const void*>(e));
        fp.Add(e->Crv());
        for (const KxdbVERTEX* v : {e->StartVtx(), e->EndVtx()}) {
            fp.Add(static_cast<const void*>(v));
            if (v)
                fp.Add(v->Point(), 3);
        }
    }
    return fp.Value();
}

// The kept mesh and what it was made for.
class KxkeptTESS final : public KxbodyKEPT
{
  public:
    std::unique_ptr<KxtessBODY> tess;
    double tolerance = 0.0;
    std::array<double, 11> tolerances{};
    KxtessACCURACY acc;
    uint64_t fingerprint = 0;
};

} // namespace

void KxKeepBodyTess(KxdbBODY& body, std::unique_ptr<KxtessBODY> tess, double tolerance,
                    const Kxtolerances& tol, const KxtessACCURACY& acc)
{
    // Even when nothing is stored, the earlier record is dropped, and a refined mesh is freed on
    // return.
    if (!tess || acc.chord > 0.0 || acc.angle > 0.0) {
        body.Keep(nullptr);
        return;
    }
    auto kept = std::make_unique<KxkeptTESS>();
    kept->tess = std::move(tess);
    kept->tolerance = tolerance;
    kept->tolerances = tol.Values();
    kept->acc = acc;
    // Hashed now, not at meshing time, so the body must not change between its meshing and this
    // call.
    kept->fingerprint = BodyFingerprint(body);
    body.Keep(std::move(kept));
}

std::unique_ptr<KxtessBODY> KxTakeBodyTess(KxdbBODY& body, double tolerance, const Kxtolerances& tol,
                                           const KxtessACCURACY& acc)
{
    // The record leaves the body before any test, so a mismatch frees the mesh when held goes out
    // of scope.
    std::unique_ptr<KxbodyKEPT> held = body.TakeKept();
    auto* kept = dynamic_cast<KxkeptTESS*>(held.get());
    if (!kept || !kept->tess)
        return nullptr;
    // Compares exactly, without slack; the fingerprint comes last because it walks the whole body.
    const bool same = kept->tolerance == tolerance && kept->acc.chord == acc.chord &&
                      kept->acc.angle == acc.angle && kept->tolerances == tol.Values() &&
                      kept->fingerprint == BodyFingerprint(body);
    return same ? std::move(kept->tess) : nullptr;
}

bool KxKeepImportMeshesP() noexcept
{
    return g_keepImport.load(std::memory_order_acquire);
}

void KxSetKeepImportMeshes(bool on) noexcept
{
    g_keepImport.store(on, std::memory_order_release);
}

int64_t KxBodyMeshCount() noexcept
{
    return g_meshings.load(std::memory_order_relaxed);
}

void KxCountBodyMeshing() noexcept
{
    // Relaxed order is enough: the increment is atomic, and no other data depends on the count.
    g_meshings.fetch_add(1, std::memory_order_relaxed);
}
