/*
 * Changes an entity document in steps that either succeed as a whole or are undone, and collects
 * the parts of its bodies. A change runs inside KxAcisApi, which hangs a board on the document;
 * entities are touched before they are altered, so that KxAcisRollBack can restore them from that
 * board. A call made inside another change joins the outer block and fails it by throwing. The
 * walks follow the next pointers from body down to vertex and stop at a repeat or a wrong type, so
 * a damaged chain still ends. The changes use these walks to find the attributes to relink and the
 * geometry to move.
 */
#include "kernel/KxacisAPI.h"

#include "kernel/KxacisIO.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>
#include <unordered_set>

// The order matters. Deleted entities come back first, because one that was changed and then
// deleted must exist before its old state is assigned. Created ones go after that, when the
// restored entities no longer point at them. One both created and deleted in the block is put back
// by the first loop and freed by the later one.
void KxAcisRollBack(KxacisDOC& doc, KxacisBOARD& b)
{
    auto& table = doc.table_;
    for (auto& [slot, owned] : b.deleted) {
        // The table may have become shorter than the slot, so it grows again as far as needed.
        if (static_cast<size_t>(slot) >= table.size())
            table.resize(static_cast<size_t>(slot) + 1);
        table[static_cast<size_t>(slot)] = std::move(owned);
    }
    b.deleted.clear();
    // The old state is assigned into the same object, so its address and the pointers to it stay
    // good.
    for (auto& [e, before] : b.saved)
        e->AssignFrom(*before);
    b.saved.clear();
    for (auto& [sub, before] : b.savedSubs)
        *sub = before;
    b.savedSubs.clear();
    for (KxacisENTITY* e : b.created) {
        for (size_t i = table.size(); i-- > 0;)
            if (table[i].get() == e) {
                // The slot is emptied, not erased, so the other entities keep their indexes.
                table[i].reset();
                break;
            }
    }
    b.created.clear();
    // Drops the empty slots at the end only. A table of A, empty, B and a created entity ends as
    // A, empty, B.
    while (!table.empty() && !table.back())
        table.pop_back();
    doc.top = b.top;
}

// The step fails by returning false or by throwing. Only the outermost call turns that into an
// outcome and rolls back; a nested call returns success or throws, so code after it in the outer
// step runs only if it worked.
KxacisOUTCOME KxAcisApi(KxacisDOC& doc, const std::function<bool()>& step)
{
    KxacisOUTCOME outcome;
    if (doc.board) {
        // Inside a block: the step is part of it, a failure fails the outer block.
        if (!step())
            throw KxacisERROR("step failed");
        return outcome;
    }
    KxacisBOARD board;
    // The list of top entities is copied whole before the step, and the rollback puts it back
    // whole.
    board.top = doc.top;
    doc.board = &board;
    try {
        if (!step()) {
            outcome.ok = false;
            outcome.error = "step failed";
        }
    } catch (const KxacisERROR& e) {
        outcome.ok = false;
        outcome.error = e.what();
    } catch (const KxacisDECODE& e) {
        outcome.ok = false;
        outcome.error = e.what();
    } catch (const std::bad_alloc&) {
        outcome.ok = false;
        outcome.error = "out of memory";
    }
    // Taken off before the rollback, so that the restoring is not part of a block and the next
    // call opens one of its own.
    doc.board = nullptr;
    if (!outcome.ok)
        KxAcisRollBack(doc, board);
    return outcome;
}

// ---------------------------------------------------------------- attributes

namespace
{

// A chain that visits each table entity at most once cannot be longer than the table, so this
// limit does not cut a proper chain.
size_t Bound(const KxacisDOC& doc)
{
    return doc.TableSize() + 1;
}

// The name goes before the value; both become tokens at the end of the attribute's tail.
KxacisATTRIB* AddNamed(KxacisDOC& doc, KxacisENTITY* owner, const std::string& name, KxacisTOKEN value,
                       const char* type)
{
    std::vector<KxacisTOKEN> values;
    values.push_back(KxacisTOKEN::MakeStr(name));
    values.push_back(std::move(value));
    return KxAcisAddAttrib(doc, owner, type, std::move(values));
}

} // namespace

// Puts the attribute at the end of the owner's chain, so earlier ones keep their places. As an
// outermost call it gives null on failure; inside another block a failure throws instead.
KxacisATTRIB* KxAcisAddAttrib(KxacisDOC& doc, KxacisENTITY* owner, const char* type,
                              std::vector<KxacisTOKEN> values)
{
    KxacisATTRIB* made = nullptr;
    const KxacisOUTCOME oc = KxAcisApi(doc, [&]() {
        // A negative slot means the owner is not in this document's table; linking across
        // documents is refused.
        if (!owner || doc.SlotOf(owner) < 0)
            throw KxacisERROR("no owner");
        KxacisATTRIB* a = doc.Create<KxacisATTRIB>(type);
        if (!a)
            throw KxacisERROR(std::string("no entity of type ") + type);
        a->owner = owner;
        if (doc.header.version >= kKxacisPatternIntVersion) {
            // The actions later versions write before the values: split, merge, transform, copy and the
            // others.
            for (int v : {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1})
                a->tail.push_back(KxacisTOKEN::MakeInt(v));
        }
        for (KxacisTOKEN& t : values)
            a->tail.push_back(std::move(t));
        // Collected before the new attribute is linked, so the last entry is the old end of the
        // chain.
        std::vector<KxacisATTRIB*> chain = KxAcisAttribs(doc, owner);
        if (chain.empty()) {
            doc.Touch(owner);
            owner->attrib = a;
        } else {
            // Only the entity whose pointer changes is touched: the last attribute here, the owner
            // in the other branch.
            doc.Touch(chain.back());
            chain.back()->next = a;
            a->prev = chain.back();
        }
        made = a;
        return true;
    });
    // After a rollback the created attribute is gone, so the pointer must not be handed out.
    return oc ? made : nullptr;
}

// For the name "id" and the value 7 the tail ends with the string id and the integer 7.
KxacisATTRIB* KxAcisAddNamedInt(KxacisDOC& doc, KxacisENTITY* owner, const std::string& name, int64_t value)
{
    return AddNamed(doc, owner, name, KxacisTOKEN::MakeInt(value), "integer_attrib-name_attrib-gen-attrib");
}

KxacisATTRIB* KxAcisAddNamedStr(KxacisDOC& doc, KxacisENTITY* owner, const std::string& name,
                                const std::string& value)
{
    return AddNamed(doc, owner, name, KxacisTOKEN::MakeStr(value), "string_attrib-name_attrib-gen-attrib");
}

// In chain order, empty for a null owner. The walk ends at an entity that is not an attribute or
// that was met before.
std::vector<KxacisATTRIB*> KxAcisAttribs(const KxacisDOC& doc, const KxacisENTITY* owner)
{
    std::vector<KxacisATTRIB*> out;
    if (!owner)
        return out;
    std::unordered_set<const KxacisENTITY*> seen;
    const size_t bound = Bound(doc);
    for (KxacisENTITY* a = owner->attrib; a && out.size() < bound;) {
        KxacisATTRIB* at = KxAcisAs<KxacisATTRIB>(a);
        if (!at || !seen.insert(a).second)
            break;
        out.push_back(at);
        a = at->next;
    }
    return out;
}

// The first match in chain order wins. As new attributes go to the end, the oldest of several with
// the same name is found.
KxacisATTRIB* KxAcisFindNamed(const KxacisDOC& doc, const KxacisENTITY* owner, const std::string& name)
{
    for (KxacisATTRIB* a : KxAcisAttribs(doc, owner))
        if (a->NamedP() && a->Name() == name)
            return a;
    return nullptr;
}

// Closes the gap before deleting. In a chain A, B, C the removal of B sets A's next to C and C's
// prev to A; the removal of A makes the owner point at B.
KxacisOUTCOME KxAcisRemoveAttrib(KxacisDOC& doc, KxacisATTRIB* a)
{
    return KxAcisApi(doc, [&]() {
        if (!a || doc.SlotOf(a) < 0)
            throw KxacisERROR("no attribute");
        KxacisENTITY* owner = a->owner;
        if (a->prev) {
            doc.Touch(a->prev);
            if (auto* p = KxAcisAs<KxacisATTRIB>(a->prev))
                p->next = a->next;
        } else if (owner && owner->attrib == a) {
            doc.Touch(owner);
            owner->attrib = a->next;
        }
        if (auto* n = KxAcisAs<KxacisATTRIB>(a->next)) {
            doc.Touch(n);
            n->prev = a->prev;
        }
        // Comes last, since the links above are read from the attribute itself.
        doc.Delete(a);
        return true;
    });
}

// ---------------------------------------------------------------- walks

namespace
{

// Follows next from first while the entities are of type T, at most bound steps, each once.
template <class T, class NEXT> std::vector<T*> Chain(const KxacisDOC& doc, KxacisENTITY* first, NEXT next)
{
    std::vector<T*> out;
    std::unordered_set<const KxacisENTITY*> seen;
    const size_t bound = Bound(doc);
    for (KxacisENTITY* e = first; e && out.size() < bound;) {
        T* t = KxAcisAs<T>(e);
        // Inserting fails for an entity met before, which ends a ring at its start and a damaged
        // chain at its first repeat.
        if (!t || !seen.insert(e).second)
            break;
        out.push_back(t);
        e = next(t);
    }
    return out;
}

} // namespace

// A null body gives an empty list, and the walks for shells, faces and loops treat a null argument
// the same way.
std::vector<KxacisLUMP*> KxAcisLumps(const KxacisDOC& doc, const KxacisBODY* body)
{
    return body ? Chain<KxacisLUMP>(doc, body->lump, [](KxacisLUMP* l) { return l->next; })
                : std::vector<KxacisLUMP*>{};
}

std::vector<KxacisSHELL*> KxAcisShells(const KxacisDOC& doc, const KxacisLUMP* lump)
{
    return lump ? Chain<KxacisSHELL>(doc, lump->shell, [](KxacisSHELL* s) { return s->next; })
                : std::vector<KxacisSHELL*>{};
}

std::vector<KxacisFACE*> KxAcisShellFaces(const KxacisDOC& doc, const KxacisSHELL* shell)
{
    return shell ? Chain<KxacisFACE>(doc, shell->face, [](KxacisFACE* f) { return f->next; })
                 : std::vector<KxacisFACE*>{};
}

std::vector<KxacisLOOP*> KxAcisLoops(const KxacisDOC& doc, const KxacisFACE* face)
{
    return face ? Chain<KxacisLOOP>(doc, face->loop, [](KxacisLOOP* l) { return l->next; })
                : std::vector<KxacisLOOP*>{};
}

// Takes a loop or a wire; anything else leaves first null and gives an empty ring. An open wire
// ends where next is null.
std::vector<KxacisCOEDGE*> KxAcisRing(const KxacisDOC& doc, const KxacisENTITY* loopOrWire)
{
    KxacisENTITY* first = nullptr;
    if (auto* l = KxAcisAs<KxacisLOOP>(loopOrWire))
        first = l->coedge;
    else if (auto* w = KxAcisAs<KxacisWIRE>(loopOrWire))
        first = w->coedge;
    // The ring comes back to its first coedge; the chain stops there, or at a repeat.
    return Chain<KxacisCOEDGE>(doc, first, [](KxacisCOEDGE* c) { return c->next; });
}

// The body's own wires come first, then those of its shells in lump and shell order.
std::vector<KxacisWIRE*> KxAcisWires(const KxacisDOC& doc, const KxacisBODY* body)
{
    std::vector<KxacisWIRE*> out;
    if (!body)
        return out;
    out = Chain<KxacisWIRE>(doc, body->wire, [](KxacisWIRE* w) { return w->next; });
    for (KxacisLUMP* l : KxAcisLumps(doc, body))
        for (KxacisSHELL* s : KxAcisShells(doc, l))
            for (KxacisWIRE* w : Chain<KxacisWIRE>(doc, s->wire, [](KxacisWIRE* x) { return x->next; }))
                out.push_back(w);
    return out;
}

// Accepts a body, lump, shell or face and goes down from there; each lambda uses the one for the
// level below. Other entities give an empty list.
std::vector<KxacisFACE*> KxAcisGetFaces(const KxacisDOC& doc, const KxacisENTITY* e)
{
    std::vector<KxacisFACE*> out;
    auto shell = [&](const KxacisSHELL* s) {
        for (KxacisFACE* f : KxAcisShellFaces(doc, s))
            out.push_back(f);
    };
    auto lump = [&](const KxacisLUMP* l) {
        for (KxacisSHELL* s : KxAcisShells(doc, l))
            shell(s);
    };
    if (auto* b = KxAcisAs<KxacisBODY>(e)) {
        for (KxacisLUMP* l : KxAcisLumps(doc, b))
            lump(l);
    } else if (auto* l = KxAcisAs<KxacisLUMP>(e)) {
        lump(l);
    } else if (auto* s = KxAcisAs<KxacisSHELL>(e)) {
        shell(s);
    } else if (auto* f = KxAcisAs<KxacisFACE>(e)) {
        // The entity comes in as const but the result is for callers that may change it; nothing
        // is changed here.
        out.push_back(const_cast<KxacisFACE*>(f));
    }
    return out;
}

// Face coedges first, then wire coedges. An edge shared by two faces appears once for each of
// them. For a wire the face part is empty, so its own ring is the whole result.
std::vector<KxacisCOEDGE*> KxAcisGetCoedges(const KxacisDOC& doc, const KxacisENTITY* e)
{
    std::vector<KxacisCOEDGE*> out;
    for (KxacisFACE* f : KxAcisGetFaces(doc, e))
        for (KxacisLOOP* l : KxAcisLoops(doc, f))
            for (KxacisCOEDGE* c : KxAcisRing(doc, l))
                out.push_back(c);
    std::vector<KxacisWIRE*> wires;
    if (auto* b = KxAcisAs<KxacisBODY>(e))
        wires = KxAcisWires(doc, b);
    else if (auto* w = KxAcisAs<KxacisWIRE>(e))
        wires.push_back(const_cast<KxacisWIRE*>(w));
    for (KxacisWIRE* w : wires)
        for (KxacisCOEDGE* c : KxAcisRing(doc, w))
            out.push_back(c);
    return out;
}

// Each edge once, in the order first met. A cube has 6 faces with 4 coedges each, so 24 coedges
// give 12 edges, and these give 8 vertices.
std::vector<KxacisEDGE*> KxAcisGetEdges(const KxacisDOC& doc, const KxacisENTITY* e)
{
    std::vector<KxacisEDGE*> out;
    std::unordered_set<const KxacisEDGE*> seen;
    for (KxacisCOEDGE* c : KxAcisGetCoedges(doc, e))
        if (auto* ed = KxAcisAs<KxacisEDGE>(c->edge); ed && seen.insert(ed).second)
            out.push_back(ed);
    return out;
}

// A closed edge that starts and ends at the same vertex adds it once.
std::vector<KxacisVERTEX*> KxAcisGetVertices(const KxacisDOC& doc, const KxacisENTITY* e)
{
    std::vector<KxacisVERTEX*> out;
    std::unordered_set<const KxacisVERTEX*> seen;
    for (KxacisEDGE* ed : KxAcisGetEdges(doc, e))
        for (KxacisENTITY* v : {ed->start, ed->end})
            if (auto* vx = KxAcisAs<KxacisVERTEX>(v); vx && seen.insert(vx).second)
                out.push_back(vx);
    return out;
}

// Counts only below top-level bodies; a face elsewhere in the table adds nothing.
size_t KxAcisCountFaces(const KxacisDOC& doc)
{
    size_t n = 0;
    for (KxacisENTITY* e : doc.top)
        if (KxAcisAs<KxacisBODY>(e))
            n += KxAcisGetFaces(doc, e).size();
    return n;
}

// ---------------------------------------------------------------- changes

namespace
{

// Keeps its own list of work instead of calling itself, so long chains of entities do not use up
// the call stack. Null entries may be put in; they are dropped when taken out.
std::unordered_set<KxacisENTITY*> Reach(std::vector<KxacisENTITY*> todo)
{
    std::unordered_set<KxacisENTITY*> seen;
    while (!todo.empty()) {
        KxacisENTITY* e = todo.back();
        todo.pop_back();
        if (!e || !seen.insert(e).second)
            continue;
        // A group does not hold its members: they go and stay by themselves.
        if (e->Kind() == KxacisKIND::Group) {
            todo.push_back(e->attrib);
            continue;
        }
        e->AllPointers([&](KxacisENTITY*& p, std::string_view) {
            if (p && !seen.count(p))
                todo.push_back(p);
        });
    }
    return seen;
}

} // namespace

// Deletes what can be reached from the entity but from no other top-level one. If two bodies share
// a surface, deleting one body leaves the surface for the other.
KxacisOUTCOME KxAcisDelEntity(KxacisDOC& doc, KxacisENTITY* topEntity)
{
    return KxAcisApi(doc, [&]() {
        if (!topEntity || std::find(doc.top.begin(), doc.top.end(), topEntity) == doc.top.end())
            throw KxacisERROR("not a top-level entity");
        std::vector<KxacisENTITY*> others;
        for (KxacisENTITY* t : doc.top)
            if (t != topEntity)
                others.push_back(t);
        const std::unordered_set<KxacisENTITY*> kept = Reach(others);
        std::unordered_set<KxacisENTITY*> gone;
        for (KxacisENTITY* e : Reach({topEntity}))
            if (!kept.count(e))
                gone.insert(e);
        // Entities that stay lose their pointers to those that go.
        for (size_t i = 0; i < doc.TableSize(); ++i) {
            KxacisENTITY* e = doc.At(i);
            if (!e || gone.count(e))
                continue;
            bool touches = false;
            // A first pass that only looks, so that entities without such a pointer are not
            // touched for nothing.
            e->AllPointers([&](KxacisENTITY*& p, std::string_view) { touches |= p && gone.count(p); });
            if (!touches)
                continue;
            doc.Touch(e);
            e->AllPointers([&](KxacisENTITY*& p, std::string_view) {
                if (p && gone.count(p))
                    p = nullptr;
            });
        }
        // Only after the pointers have been cleared, so no entity that stays points at one that
        // has gone.
        for (size_t i = doc.TableSize(); i-- > 0;)
            if (KxacisENTITY* e = doc.At(i); e && gone.count(e))
                doc.Delete(e);
        return true;
    });
}

// Replaces the body's transform and leaves the geometry as it is. The values are checked before
// anything is changed.
KxacisOUTCOME KxAcisChangeBodyTrans(KxacisDOC& doc, KxacisBODY* body, const KxacisTRANSFORM& t)
{
    return KxAcisApi(doc, [&]() {
        if (!body || doc.SlotOf(body) < 0)
            throw KxacisERROR("no body");
        for (double x : t.m)
            if (!std::isfinite(x))
                throw KxacisERROR("transform not finite");
        if (!std::isfinite(t.scale) || t.scale == 0)
            throw KxacisERROR("transform scale not usable");
        KxacisTRANSFORM* tr = KxAcisAs<KxacisTRANSFORM>(body->transform);
        // A new transform changes the body's pointer, so the body is touched; an existing one is
        // altered in place and only it is touched.
        if (!tr) {
            tr = doc.Create<KxacisTRANSFORM>("transform");
            doc.Touch(body);
            body->transform = tr;
        } else {
            doc.Touch(tr);
        }
        tr->m = t.m;
        tr->t = t.t;
        tr->scale = t.scale;
        tr->rotate = t.rotate;
        tr->reflect = t.reflect;
        tr->shear = t.shear;
        return true;
    });
}

namespace
{

// The matrix is kept row by row, with scale and translation apart. For rows (0,1,0), (-1,0,0),
// (0,0,1), scale 2 and translation (10,0,0), the point (1,0,0) turns to (0,1,0), grows to (0,2,0)
// and ends at (10,2,0).
struct Affine {
    std::array<double, 9> m{};
    KxacisVEC t{};
    double s = 1;

    KxacisVEC Vector(const KxacisVEC& v) const
    {
        // Row vector times the matrix, as the file's transform is written.
        KxacisVEC r{};
        for (int j = 0; j < 3; ++j)
            r[j] = s * (v[0] * m[0 + j] + v[1] * m[3 + j] + v[2] * m[6 + j]);
        return r;
    }
    // The translation is added after scaling and is not scaled itself.
    KxacisVEC Point(const KxacisVEC& p) const
    {
        KxacisVEC r = Vector(p);
        for (int j = 0; j < 3; ++j)
            r[j] += t[j];
        return r;
    }
    // For directions that must keep length 1: the scale is divided out again. A zero vector stays
    // zero, as there is nothing to divide by.
    KxacisVEC Unit(const KxacisVEC& v) const
    {
        KxacisVEC r = Vector(v);
        const double n = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        if (n > 0)
            for (double& x : r)
                x /= n;
        return r;
    }
    void Spline(KxacisBSPLINE& bs) const
    {
        // Splines of another dimension are not points in space, so they are left alone.
        if (bs.dim != 3)
            return;
        // Moving the control points moves the whole curve or surface, and the knots stay. The test
        // with i + 2 leaves an incomplete last triple out: of 7 numbers, two triples are moved.
        for (size_t i = 0; i + 2 < bs.ctrl.size(); i += 3) {
            const KxacisVEC p = Point({bs.ctrl[i], bs.ctrl[i + 1], bs.ctrl[i + 2]});
            bs.ctrl[i] = p[0];
            bs.ctrl[i + 1] = p[1];
            bs.ctrl[i + 2] = p[2];
        }
    }
};

// The 3-D splines of a subtype and of the subtypes nested in it, each once.
void MoveSubs(KxacisDOC& doc, const Affine& a, KxacisSUB* sub, std::unordered_set<KxacisSUB*>& done,
              int depth)
{
    // The set is what keeps a shared subtype from being moved twice; the depth limit ends very
    // deep nesting.
    if (!sub || depth > 64 || !done.insert(sub).second)
        return;
    if (sub->bs) {
        doc.TouchSub(sub);
        a.Spline(*sub->bs);
    }
    for (KxacisTOKEN& t : sub->rest)
        if (t.kind == KxacisTOK::Sub)
            MoveSubs(doc, a, t.sub.get(), done, depth + 1);
}

// Subtypes may also hang in an entity's tail. The set is shared with the other calls, so one
// reached both ways is moved once.
void MoveSubsOf(KxacisDOC& doc, const Affine& a, std::vector<KxacisTOKEN>& tail,
                std::unordered_set<KxacisSUB*>& done)
{
    for (KxacisTOKEN& t : tail)
        if (t.kind == KxacisTOK::Sub)
            MoveSubs(doc, a, t.sub.get(), done, 0);
}

} // namespace

// Moves the geometry by the body's transform and then makes the transform the identity, so the
// body stays where it was. Without a transform it succeeds and changes nothing.
KxacisOUTCOME KxAcisBakeBodyTrans(KxacisDOC& doc, KxacisBODY* body, double* scale)
{
    // Set before the block, so the caller has a value also when there is no transform.
    if (scale)
        *scale = 1;
    return KxAcisApi(doc, [&]() {
        if (!body || doc.SlotOf(body) < 0)
            throw KxacisERROR("no body");
        KxacisTRANSFORM* tr = KxAcisAs<KxacisTRANSFORM>(body->transform);
        if (!tr)
            return true;
        // The formulas below hold for turning, moving and even scaling only: radii are multiplied
        // by one number and normals go through the same matrix as other vectors.
        if (tr->reflect || tr->shear)
            throw KxacisERROR("a reflecting or shearing transform is not baked");
        bool finite = std::isfinite(tr->scale) && tr->scale > 0;
        for (double x : tr->m)
            finite = finite && std::isfinite(x);
        for (double x : tr->t)
            finite = finite && std::isfinite(x);
        if (!finite)
            throw KxacisERROR("transform not usable");
        Affine a;
        a.m = tr->m;
        a.t = tr->t;
        a.s = tr->scale;
        if (scale)
            *scale = tr->scale;
        // The geometry of the body's faces, edges and vertices, each once.
        std::vector<KxacisENTITY*> geometry;
        // Edges or faces may share geometry; moving it a second time would put it in the wrong
        // place.
        std::unordered_set<KxacisENTITY*> seen;
        auto add = [&](KxacisENTITY* g) {
            if (g && seen.insert(g).second)
                geometry.push_back(g);
        };
        for (KxacisFACE* f : KxAcisGetFaces(doc, body))
            add(f->surface);
        for (KxacisEDGE* ed : KxAcisGetEdges(doc, body))
            add(ed->curve);
        for (KxacisVERTEX* v : KxAcisGetVertices(doc, body))
            add(v->point);
        std::unordered_set<KxacisSUB*> done;
        for (KxacisENTITY* e : geometry) {
            bool moved = true;
            if (auto* p = KxAcisAs<KxacisPOINT>(e)) {
                doc.Touch(p);
                p->p = a.Point(p->p);
            } else if (auto* l = KxAcisAs<KxacisSTRAIGHT>(e)) {
                doc.Touch(l);
                l->root = a.Point(l->root);
                // The length takes the scale as well, so root plus u times dir gives the moved
                // point for the same u.
                l->dir = a.Vector(l->dir);
            } else if (auto* c = KxAcisAs<KxacisELLIPSE>(e)) {
                doc.Touch(c);
                c->centre = a.Point(c->centre);
                c->normal = a.Unit(c->normal);
                // Its length is a size of the curve, so it is scaled, while the normal stays a
                // unit vector.
                c->major = a.Vector(c->major);
            } else if (auto* pl = KxAcisAs<KxacisPLANE>(e)) {
                doc.Touch(pl);
                pl->root = a.Point(pl->root);
                pl->normal = a.Unit(pl->normal);
                pl->udir = a.Unit(pl->udir);
            } else if (auto* co = KxAcisAs<KxacisCONE>(e)) {
                doc.Touch(co);
                co->centre = a.Point(co->centre);
                co->normal = a.Unit(co->normal);
                co->major = a.Vector(co->major);
                co->scale *= a.s;
            } else if (auto* sp = KxAcisAs<KxacisSPHERE>(e)) {
                doc.Touch(sp);
                sp->centre = a.Point(sp->centre);
                sp->radius *= a.s;
                sp->udir = a.Unit(sp->udir);
                sp->pole = a.Unit(sp->pole);
            } else if (auto* to = KxAcisAs<KxacisTORUS>(e)) {
                doc.Touch(to);
                to->centre = a.Point(to->centre);
                to->normal = a.Unit(to->normal);
                to->udir = a.Unit(to->udir);
                to->major *= a.s;
                to->minor *= a.s;
            } else if (auto* ic = KxAcisAs<KxacisINTCURVE>(e)) {
                doc.Touch(ic);
                MoveSubs(doc, a, ic->sub.get(), done, 0);
            } else if (auto* su = KxAcisAs<KxacisSPLINE>(e)) {
                doc.Touch(su);
                MoveSubs(doc, a, su->sub.get(), done, 0);
            } else {
                moved = false;
            }
            if (moved)
                MoveSubsOf(doc, a, e->tail, done);
        }
        doc.Touch(tr);
        // The transform is kept as an identity instead of being deleted, so the body's pointer
        // stays good and a second call moves nothing. The reflect and shear flags were already
        // found false above.
        tr->m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        tr->t = {0, 0, 0};
        tr->scale = 1;
        tr->rotate = false;
        return true;
    });
}
