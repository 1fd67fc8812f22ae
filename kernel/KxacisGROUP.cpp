/*
 * Reads, writes and links the records of groups, coordinate systems and cells, then walks and
 * builds them. A record arrives in two steps: Decode consumes its pointer fields but leaves them
 * null, and Pointers later exposes the same fields so that the entities can be set. Encode writes
 * the fields back in Decode's order and ends with the tail. The walks lead from a lump's attribute
 * to cells, cshells and faces, testing the class at every step so that a null or foreign record
 * ends a chain. The building calls check and change the document inside a KxAcisApi block and
 * return by its outcome.
 */
#include "kernel/KxacisGROUP.h"

#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"
#include "kernel/KxacisIO.h"

#include <cmath>
#include <unordered_set>

// Each record reads its pointers in the order Pointers() visits them: the restore's fix-up
// hands the record indices out in that order.

void KxacisGROUP::Decode(KxacisCURSOR& in)
{
    DecodeHeader(in);
    // The count comes from the file, so it is held against what is left of the record before
    // assign allocates. A negative count has to be refused first, since the cast to unsigned would
    // turn it into a huge one.
    const int64_t n = in.Int();
    if (n < 0 || static_cast<uint64_t>(n) > in.Left())
        throw KxacisDECODE("the group's member count exceeds its record");
    // The list gets its full length here, although the entities are still unknown, because
    // Pointers can only offer slots that exist. A count of 3 gives three null slots to be set
    // later.
    members.assign(static_cast<size_t>(n), nullptr);
    for (KxacisENTITY*& m : members) {
        in.Ptr();
        m = nullptr;
    }
    tail = in.Rest();
}

void KxacisGROUP::Encode(KxacisOUT& out) const
{
    EncodeHeader(out);
    // Null members are counted and written too, so the count always matches the pointers that
    // follow it.
    out.Int(static_cast<int64_t>(members.size()));
    for (const KxacisENTITY* m : members)
        out.Ptr(m);
    out.Tokens(tail);
}

void KxacisGROUP::Pointers(const KxacisPTRfn& f)
{
    HeaderPointers(f);
    for (KxacisENTITY*& m : members)
        f(m, "");
}

void KxacisWCS::Decode(KxacisCURSOR& in)
{
    DecodeHeader(in);
    in.Ptr();
    transform = nullptr;
    tail = in.Rest();
}

void KxacisWCS::Encode(KxacisOUT& out) const
{
    EncodeHeader(out);
    out.Ptr(transform);
    out.Tokens(tail);
}

void KxacisWCS::Pointers(const KxacisPTRfn& f)
{
    HeaderPointers(f);
    f(transform, "transform");
}

void KxacisCELL::Decode(KxacisCURSOR& in)
{
    DecodeHeader(in);
    for (int i = 0; i < 3; ++i)
        in.Ptr();
    next = lump = first = nullptr;
    tail = in.Rest();
}

void KxacisCELL::Encode(KxacisOUT& out) const
{
    EncodeHeader(out);
    out.Ptr(next);
    out.Ptr(lump);
    out.Ptr(first);
    out.Tokens(tail);
}

void KxacisCELL::Pointers(const KxacisPTRfn& f)
{
    HeaderPointers(f);
    f(next, "cell");
    f(lump, "lump");
    // The expected type depends on the entity's type string, so that must be set before the
    // pointers are visited.
    f(first, ThreeDP() ? "cshell" : "cface");
}

void KxacisCSHELL::Decode(KxacisCURSOR& in)
{
    DecodeHeader(in);
    for (int i = 0; i < 3; ++i)
        in.Ptr();
    next = cface = cell = nullptr;
    tail = in.Rest();
}

void KxacisCSHELL::Encode(KxacisOUT& out) const
{
    EncodeHeader(out);
    out.Ptr(next);
    out.Ptr(cface);
    out.Ptr(cell);
    out.Tokens(tail);
}

void KxacisCSHELL::Pointers(const KxacisPTRfn& f)
{
    HeaderPointers(f);
    f(next, "cshell");
    f(cface, "cface");
    f(cell, "cell");
}

void KxacisCFACE::Decode(KxacisCURSOR& in)
{
    DecodeHeader(in);
    in.Ptr();
    in.Ptr();
    // The sense word stands between the second and third pointer and has to be consumed there.
    // Pointers passes over it, so the pointer order stays next, face, owner.
    reversed = in.Logical("forward", "reversed");
    in.Ptr();
    next = face = owner = nullptr;
    tail = in.Rest();
}

void KxacisCFACE::Encode(KxacisOUT& out) const
{
    EncodeHeader(out);
    out.Ptr(next);
    out.Ptr(face);
    out.Logical(reversed, "forward", "reversed");
    out.Ptr(owner);
    out.Tokens(tail);
}

void KxacisCFACE::Pointers(const KxacisPTRfn& f)
{
    HeaderPointers(f);
    f(next, "cface");
    f(face, "face");
    // Two types are allowed here: a cface lies under a cshell in a 3-D cell, but directly under
    // the cell in a 2-D one.
    f(owner, "cshell|cell");
}

std::unique_ptr<KxacisENTITY> KxAcisMakeGroupingEntity(const std::string& type)
{
    if (type == kKxacisGroupType)
        return std::make_unique<KxacisGROUP>();
    if (type == kKxacisWcsType)
        return std::make_unique<KxacisWCS>();
    // Both cell types share one class and differ only by the type string. It is not set here:
    // until the caller does so it is empty and ThreeDP() is false.
    if (type == kKxacisCell3dType || type == kKxacisCell2dType)
        return std::make_unique<KxacisCELL>();
    if (type == kKxacisCshellType)
        return std::make_unique<KxacisCSHELL>();
    if (type == kKxacisCfaceType)
        return std::make_unique<KxacisCFACE>();
    return nullptr;
}

// ---------------------------------------------------------------- walks

namespace
{

// The entities of a next-chain from first, each once, at most one per table slot.
template <class T, class NEXT> std::vector<T*> Walk(const KxacisDOC& doc, KxacisENTITY* first, NEXT next)
{
    std::vector<T*> out;
    std::unordered_set<const KxacisENTITY*> seen;
    for (T* e = KxAcisAs<T>(first); e && out.size() <= doc.TableSize(); e = KxAcisAs<T>(next(e))) {
        // A repeat ends the walk, as the rest of the chain would only run round again: A, B, C and
        // back to B gives A, B, C.
        if (!seen.insert(e).second)
            break;
        out.push_back(e);
    }
    return out;
}

} // namespace

std::vector<KxacisENTITY*> KxAcisGroupMembers(const KxacisDOC& doc, const KxacisGROUP* group)
{
    std::vector<KxacisENTITY*> out;
    if (!group)
        return out;
    std::unordered_set<const KxacisENTITY*> seen;
    for (KxacisENTITY* m : group->members)
        if (m && m != group && seen.insert(m).second && out.size() <= doc.TableSize())
            out.push_back(m);
    return out;
}

std::vector<KxacisCELL*> KxAcisLumpCells(const KxacisDOC& doc, const KxacisLUMP* lump)
{
    for (KxacisATTRIB* a : KxAcisAttribs(doc, lump)) {
        if (a->TypeName() != kKxacisCellAttribType)
            continue;
        // The first pointer in the tail decides. If it is null or no cell, the result is empty and
        // no later attribute is tried; an attribute without a pointer token lets the search go on.
        for (const KxacisTOKEN& t : a->tail)
            if (t.kind == KxacisTOK::Ptr) {
                if (!KxAcisAs<KxacisCELL>(t.ent))
                    return {};
                return Walk<KxacisCELL>(doc, t.ent, [](KxacisCELL* c) { return c->next; });
            }
    }
    return {};
}

std::vector<KxacisCSHELL*> KxAcisCellShells(const KxacisDOC& doc, const KxacisCELL* cell)
{
    if (!cell || !cell->ThreeDP())
        return {};
    return Walk<KxacisCSHELL>(doc, cell->first, [](KxacisCSHELL* s) { return s->next; });
}

std::vector<KxacisFACE*> KxAcisCellFaces(const KxacisDOC& doc, const KxacisENTITY* cshellOrCell)
{
    // A null argument or a 3-D cell leaves this null and gives no faces; the faces of a 3-D cell
    // are reached through its cshells.
    KxacisENTITY* first = nullptr;
    if (const auto* s = KxAcisAs<KxacisCSHELL>(cshellOrCell))
        first = s->cface;
    else if (const auto* c = KxAcisAs<KxacisCELL>(cshellOrCell); c && !c->ThreeDP())
        first = c->first;
    std::vector<KxacisFACE*> out;
    std::unordered_set<const KxacisENTITY*> faces;
    for (KxacisCFACE* cf : Walk<KxacisCFACE>(doc, first, [](KxacisCFACE* x) { return x->next; }))
        if (auto* f = KxAcisAs<KxacisFACE>(cf->face); f && faces.insert(f).second)
            out.push_back(f);
    return out;
}

void KxAcisMarkGroupMembers(KxacisDOC& doc)
{
    // The groups are gathered first, so the scan of the table is over before marking starts to
    // change the document.
    std::vector<KxacisGROUP*> groups;
    for (size_t i = 0; i < doc.TableSize(); ++i)
        if (auto* g = KxAcisAs<KxacisGROUP>(doc.At(i)))
            groups.push_back(g);
    for (KxacisGROUP* g : groups)
        for (KxacisENTITY* m : KxAcisGroupMembers(doc, g))
            KxAcisAddNamedInt(doc, m, kKxacisGroupMark, 1);
}

std::unordered_set<const KxacisENTITY*> KxAcisMarkedMembers(const KxacisDOC& doc)
{
    // The set merges repeated marks: an entity in two groups carries two of them but appears here
    // once.
    std::unordered_set<const KxacisENTITY*> out;
    for (size_t i = 0; i < doc.TableSize(); ++i)
        if (const auto* a = KxAcisAs<KxacisATTRIB>(doc.At(i)); a && a->owner && a->Name() == kKxacisGroupMark)
            out.insert(a->owner);
    return out;
}

// ---------------------------------------------------------------- building

KxacisGROUP* KxAcisMakeGroup(KxacisDOC& doc, const std::vector<KxacisENTITY*>& members)
{
    KxacisGROUP* made = nullptr;
    const KxacisOUTCOME oc = KxAcisApi(doc, [&]() {
        made = doc.Create<KxacisGROUP>(kKxacisGroupType);
        if (!made)
            throw KxacisERROR("no group type");
        // Repeats are stored as given; KxAcisGroupMembers is what drops them on reading.
        for (KxacisENTITY* m : members)
            if (m)
                made->members.push_back(m);
        return true;
    });
    // The pointer may already be set when a later step of the block fails, so the outcome decides
    // what is returned.
    return oc ? made : nullptr;
}

bool KxAcisAddToGroup(KxacisDOC& doc, KxacisGROUP* group, KxacisENTITY* member)
{
    return static_cast<bool>(KxAcisApi(doc, [&]() {
        // Both entities must have a slot in this document. A throw here fails the block, and the
        // caller gets false.
        if (!group || !member || doc.SlotOf(group) < 0 || doc.SlotOf(member) < 0)
            throw KxacisERROR("no group or no member");
        doc.Touch(group);
        group->members.push_back(member);
        return true;
    }));
}

namespace
{

double Len(const KxacisVEC& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

bool FiniteP(const KxacisVEC& v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

} // namespace

KxacisWCS* KxAcisMakeWcs(KxacisDOC& doc, const KxacisVEC& origin, const KxacisVEC& x, const KxacisVEC& y,
                         const KxacisVEC& z)
{
    KxacisWCS* made = nullptr;
    const KxacisOUTCOME oc = KxAcisApi(doc, [&]() {
        const KxacisVEC* axes[3] = {&x, &y, &z};
        // An axis may have any length above 1e-12, for it is divided by that length below; (0, 0,
        // 5) becomes the row (0, 0, 1).
        for (const KxacisVEC* a : axes)
            if (!FiniteP(*a) || !(Len(*a) > 1e-12))
                throw KxacisERROR("an axis of the coordinate system is no direction");
        if (!FiniteP(origin))
            throw KxacisERROR("the origin is not finite");
        auto* t = doc.Create<KxacisTRANSFORM>("transform");
        for (int i = 0; i < 3; ++i) {
            const double l = Len(*axes[i]);
            for (int j = 0; j < 3; ++j)
                t->m[static_cast<size_t>(3 * i + j)] = (*axes[i])[static_cast<size_t>(j)] / l;
        }
        t->t = origin;
        t->scale = 1;
        // The comparison is exact and made after the division, so axes (2,0,0), (0,3,0), (0,0,1)
        // still count as no rotation.
        t->rotate = !(t->m == std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1});
        const KxacisVEC& a = x;
        const KxacisVEC& b = y;
        // The triple product (x cross y) dot z is negative for a left-handed system. The given
        // lengths do not matter, as only the sign is used: (1,0,0), (0,1,0), (0,0,-1) gives -1, so
        // reflect is set.
        const double triple = (a[1] * b[2] - a[2] * b[1]) * z[0] + (a[2] * b[0] - a[0] * b[2]) * z[1] +
                              (a[0] * b[1] - a[1] * b[0]) * z[2];
        t->reflect = triple < 0;
        made = doc.Create<KxacisWCS>(kKxacisWcsType);
        made->transform = t;
        return true;
    });
    return oc ? made : nullptr;
}

// The axes are the matrix rows as stored, neither normalised nor multiplied by the transform's
// scale. Without a transform the outputs stay untouched, but the later checks run after they are
// written, so they count only when the result is true.
bool KxAcisWcsFrame(const KxacisWCS& wcs, KxacisVEC& origin, KxacisVEC& x, KxacisVEC& y, KxacisVEC& z)
{
    const auto* t = KxAcisAs<KxacisTRANSFORM>(wcs.transform);
    if (!t)
        return false;
    origin = t->t;
    x = {t->m[0], t->m[1], t->m[2]};
    y = {t->m[3], t->m[4], t->m[5]};
    z = {t->m[6], t->m[7], t->m[8]};
    for (const KxacisVEC* v : {&origin, &x, &y, &z})
        if (!FiniteP(*v))
            return false;
    return Len(x) > 1e-12 && Len(y) > 1e-12 && Len(z) > 1e-12;
}
