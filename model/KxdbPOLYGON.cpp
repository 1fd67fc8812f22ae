#include "model/KxdbPOLYGON.h"

#include "model/KxdbFREEgeom.h"
#include <utility>

#include "model/Kxcolor.h"
#include "foundation/KxbinSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxqrnRECORD.h"

#include <algorithm>

namespace
{
// Facet counts above this are reported as this many elements.
constexpr int32_t kMaxElementCount = 16384;
} // namespace

// ---------------------------------------------------------------------------
// Iterators

const KxfacetREC* KxfacetITER::Next()
{
    if (ended)
        return nullptr;
    if (mesh->IndexedP()) {
        if (mesh->IdxFacets().NextFacet(walk) < 0) {
            ended = true;
            index = -1;
            return nullptr;
        }
        mesh->IdxFacets().FacetRec(walk, current);
        index = walk.ordinal;
        return &current;
    }
    const KxfacetSTORE& store = mesh->FacetRecs().Store();
    if (index + 1 >= store.Count()) {
        ended = true;
        index = -1;
        return nullptr;
    }
    ++index;
    current = store.At(index);
    return &current;
}

const double* KxfacetPTiter::Next()
{
    if (mesh->IndexedP()) {
        const KxidxFACETS& f = mesh->IdxFacets();
        if (index + 1 >= f.PointCount())
            return nullptr;
        ++index;
        return f.PointAt(index);
    }
    const KxfacetSTORE& store = mesh->FacetRecs().Store();
    while (record < store.Count()) {
        if (corner == 0)
            current = store.At(record);
        if (corner < 4 && current.corner[corner][0] != KxFacetAbsent) {
            ++index;
            return current.corner[corner++];
        }
        ++record;
        corner = 0;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// KxdbPOLYGON

KxdbPOLYGON::KxdbPOLYGON(KxdbMODEL* model, const char16_t* name) : KxdbTOPent(KxdbTypePolygon, model)
{
    SetName(model ? model->NameTable() : nullptr, name);
}

KxdbPOLYGON::KxdbPOLYGON() : KxdbTOPent(KxdbTypePolygon, nullptr) {}

KxdbPOLYGON::~KxdbPOLYGON()
{
    KxdbPOLYGON::DeleteDisplayLists(); // this class's own lists: no derived override runs here
    colors.ReleaseAndFree();
}

void KxdbPOLYGON::SetIndexed(KxidxFACETS& facets)
{
    indexed = true;
    idx.MoveFrom(facets);
    if (rec.Count() > 0)
        rec = KxrecFACETS();
}

void KxdbPOLYGON::SetRecords(KxrecFACETS& facets)
{
    indexed = false;
    rec.MoveFrom(facets);
    if (idx.Indices().Count() > 2)
        idx = KxidxFACETS();
}

int32_t KxdbPOLYGON::Count()
{
    return indexed ? idx.Count() : rec.Count();
}

int32_t KxdbPOLYGON::Count() const
{
    if (!indexed)
        return rec.Count();
    if (idx.CachedCount() >= 0)
        return idx.CachedCount();
    int32_t n = 0;
    KxidxWALK w;
    while (idx.NextFacet(w) >= 0)
        ++n;
    return n;
}

bool KxdbPOLYGON::FacetAt(int32_t i, KxfacetREC& out) const
{
    if (indexed)
        return idx.FacetAt(i, out);
    if (i < 0 || i >= rec.Count())
        return false;
    out = rec.Store().At(i);
    return true;
}

bool KxdbPOLYGON::PointAt(int32_t i, double* out) const
{
    if (i < 0)
        return false;
    if (!indexed)
        return rec.CornerAt(i, out);
    if (i >= idx.PointCount())
        return false;
    std::copy_n(idx.PointAt(i), 3, out);
    return true;
}

void KxdbPOLYGON::Reverse()
{
    if (indexed)
        idx.Reverse();
    else
        rec.Reverse();
}

void KxdbPOLYGON::LineHits(const double* linePt, const double* lineDir, KxbasicARRAY<double>& out) const
{
    if (indexed)
        idx.LineHits(linePt, lineDir, out);
    else
        rec.LineHits(linePt, lineDir, out);
}

void KxdbPOLYGON::ResetBox()
{
    if (indexed)
        idx.ResetBox();
    else
        rec.ResetBox();
}

bool KxdbPOLYGON::OpenEdgesP() const
{
    if (!indexed)
        return true;
    KxidxOPENwalk w;
    const double* e = nullptr;
    int32_t uses = 0;
    while (idx.NextOpenEdge(w, &e, uses))
        if (uses != 2)
            return true;
    return false;
}

void KxdbPOLYGON::AddColor(Kxcolor* c)
{
    if (c)
        colors.AppendRef(c);
}

KxgeomBOX KxdbPOLYGON::GetBox(bool, const KxdrawPATH*)
{
    return indexed ? idx.Box() : rec.Box();
}

void KxdbPOLYGON::Transform(const KxviewMATRIX& m)
{
    if (indexed)
        idx.Transform(m);
    else
        rec.Transform(m);
}

KxdbTOPent* KxdbPOLYGON::Copy(KxdbMODEL* target)
{
    // Registered in the target model, which holds it; without a model the caller owns it.
    auto* copy = new KxdbPOLYGON(target, nullptr);
    if (indexed) {
        KxidxFACETS dup;
        dup.Indices() = idx.Indices();
        dup.Points() = idx.Points();
        copy->SetIndexed(dup);
        copy->idx.Box();
    } else {
        // The records are copied; the merge settings are those of a new mesh.
        KxrecFACETS dup;
        dup.Store() = rec.Store();
        copy->SetRecords(dup);
    }
    return copy;
}

bool KxdbPOLYGON::PutElementLabel(KxmsgSTREAM& stream, const KxsubITEM& item) const
{
    if (item.kind != KxSubItemVertex && item.kind != KxSubItemFacet)
        return false;
    KxPutSubItemLabel(stream, this, item);
    return true;
}

bool KxdbPOLYGON::ElementLabel(KxmsgSTREAM& stream, const KxsubITEM& item, std::span<char16_t> buffer) const
{
    return KxSubItemLabel(stream, this, item, buffer);
}

int32_t KxdbPOLYGON::ElementCount() const
{
    return std::min(Count(), kMaxElementCount);
}

void KxdbPOLYGON::DeleteDisplayLists()
{
    // Facets, open edges and shared edges.
    KxFreeDisplayLists(std::exchange(displayList, 0), 3);
}

bool KxdbPOLYGON::WriteQrn(KxqrnWRITEctx& ctx) const
{
    KxdbTOPent::WriteQrn(ctx);
    KxbinWRITER& out = ctx.out;
    out.WriteU8(indexed ? 1 : 0);
    if (indexed)
        idx.Write(out);
    else
        rec.Write(out);
    colors.WriteHeader(out);
    bool ok = true;
    for (const Kxcolor* c : colors)
        ok = KxWriteColorRef(c, ctx) && ok;
    return ok && out.OkP();
}

bool KxdbPOLYGON::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbTOPent::ReadQrn(ctx))
        return false;
    KxbinREADER& in = ctx.in;
    uint8_t flag = 0;
    if (!in.ReadU8(flag))
        return false;
    indexed = flag != 0;
    if (indexed) {
        KxidxFACETS f;
        if (!f.Read(in))
            return false;
        idx.MoveFrom(f);
    } else {
        KxrecFACETS f;
        if (!f.Read(in))
            return false;
        rec.MoveFrom(f);
    }
    KxbasicARRAY<Kxcolor*> list;
    if (!list.ReadHeader(in, 4))
        return false;
    const int32_t n = list.Count();
    list.SetCount(0);
    colors.ReleaseAndFree();
    colors = std::move(list);
    for (int32_t i = 0; i < n; ++i) {
        Kxcolor* c = KxReadColorRef(ctx);
        if (!c)
            return false;
        colors.AppendRef(c);
    }
    return in.OkP();
}
