/*
 * Picks one candidate out of the hits that a pick pass recorded. Set stores the records; Choose,
 * MergeAndChoose or SortByDepth then puts the cursor on one, and PlaceCursor or Next turns the
 * selection types into a level on that record's chain. Candidate reads cursor and level together
 * and builds the entity, path and sub-index from them. Choose and MergeAndChoose clear the level,
 * and until it is placed again Candidate answers with the drawn entity.
 */
#include "interaction/KxpickHITS.h"

#include <algorithm>

#include "model/KxdbENTITY.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawCOLOR.h"

namespace
{

bool HasTypeP(std::span<const int32_t> types, int32_t t)
{
    // The list ends at its first 0, so a type stored after a 0 is not seen.
    for (int32_t x : types) {
        if (x == 0)
            return false;
        if (x == t)
            return true;
    }
    return false;
}

// Every listed type is one of `allowed` (and the list is not empty).
bool OnlyTypesP(std::span<const int32_t> types, std::initializer_list<int32_t> allowed)
{
    bool any = false;
    for (int32_t x : types) {
        if (x == 0)
            break;
        if (std::find(allowed.begin(), allowed.end(), x) == allowed.end())
            return false;
        any = true;
    }
    return any;
}

bool PointLikeP(const KxdbENTITY* e)
{
    return e && (e->TypeCode() == KxdbTypePoint || e->TypeCode() == KxdbTypeVertex);
}

} // namespace

bool KxSelAssemblyTypeP(std::span<const int32_t> types)
{
    return HasTypeP(types, KxdbTypeInstance) || HasTypeP(types, 28) || HasTypeP(types, 29) ||
           HasTypeP(types, 30);
}

bool KxSelOnlyTopP(std::span<const int32_t> types)
{
    return OnlyTypesP(types, {28, 30});
}

bool KxSelOnlyAssemblyP(std::span<const int32_t> types)
{
    return OnlyTypesP(types, {KxdbTypeInstance, 28, 30});
}

void KxpickHITS::Reset()
{
    records.clear();
    cursor = -1;
    level = -1;
}

void KxpickHITS::Set(std::vector<KxpickHIT> hits)
{
    Reset();
    records = std::move(hits);
}

int32_t KxpickHITS::ChainLength(int32_t i) const
{
    // The index is not checked. A path of two instances gives length 3: levels 0 and 1 are the
    // instances, level 2 the drawn entity.
    const KxpickHIT& h = records[static_cast<std::size_t>(i)];
    return (h.path ? h.path->Count() : 0) + 1;
}

KxdbENTITY* KxpickHITS::ChainAt(int32_t i, int32_t lvl) const
{
    const KxpickHIT& h = records[static_cast<std::size_t>(i)];
    const int32_t n = h.path ? h.path->Count() : 0;
    return lvl < n ? (*h.path)[lvl] : h.entity;
}

KxpickCANDIDATE KxpickHITS::CandidateAt(int32_t i, int32_t lvl) const
{
    KxpickCANDIDATE c;
    const KxpickHIT& h = records[static_cast<std::size_t>(i)];
    const int32_t n = ChainLength(i);
    // A level outside the chain is pulled to its nearest end: with length 3, level 7 becomes 2 and
    // level -1 becomes 0.
    lvl = std::clamp(lvl, 0, n - 1);
    c.entity = ChainAt(i, lvl);
    c.sub = lvl == n - 1 ? h.sub : -1;
    // The path holds just the instances above the level. For the chain A, B, face, level 2 gets
    // the path A, B, level 1 gets A, and level 0 keeps a null path.
    if (lvl > 0) {
        c.path.reset(new KxdrawPATH);
        for (int32_t k = 0; k < lvl; ++k)
            c.path->Push((*h.path)[k]);
    }
    return c;
}

bool KxpickHITS::Choose(bool prefer, uint32_t displayFlags)
{
    cursor = -1;
    level = -1;
    if (records.empty())
        return false;
    if (prefer && (displayFlags & kDispAnnotFront)) {
        // Every annotation hit overwrites last, so the final one in record order wins whatever its
        // depth was.
        int32_t last = -1;
        for (std::size_t i = 0; i < records.size(); ++i) {
            KxpickHIT& h = records[i];
            if (h.top && h.entity == h.top && h.top->TypeCode() >= 1 && h.top->TypeCode() <= 15 &&
                h.top->AnnotationP()) {
                h.depth = 1;
                last = static_cast<int32_t>(i);
            }
        }
        if (last >= 0) {
            cursor = last;
            return true;
        }
    }
    // The strict comparison keeps the earlier record when depths are equal.
    std::size_t best = 0;
    for (std::size_t i = 1; i < records.size(); ++i)
        if (records[i].depth < records[best].depth)
            best = i;
    if (prefer && records.size() > 1) {
        // The start index must differ from best, or the nearest record could be compared with
        // itself below.
        std::size_t second = best == 0 ? 1 : 0;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (i != best && records[i].depth < records[second].depth)
                second = i;
        KxpickHIT& a = records[best];
        KxpickHIT& b = records[second];
        if (b.entity != a.entity && b.depth <= a.depthMax) {
            const bool wire = b.entity && b.entity->NonSurfaceP() && !(a.entity && a.entity->NonSurfaceP());
            const bool point = PointLikeP(b.entity) && !PointLikeP(a.entity);
            if (wire || point) {
                // Exchanging the depths keeps the records in line with the choice, so a later
                // depth comparison ranks them the same way. With a face from 10 to 14 and an edge
                // at 12, the edge gets 10 and the face 12.
                std::swap(a.depth, b.depth);
                if (a.depthMax < a.depth)
                    a.depthMax = a.depth;
                best = second;
            }
        }
    }
    cursor = static_cast<int32_t>(best);
    return true;
}

bool KxpickHITS::MergeAndChoose(int32_t mark, std::span<const int32_t> types)
{
    const bool assembly = KxSelAssemblyTypeP(types);
    const bool onlyTop = KxSelOnlyTopP(types);
    std::vector<KxpickHIT> kept;
    KxpickCANDIDATE previous;
    for (int32_t i = 0; i < Count(); ++i) {
        const int32_t n = ChainLength(i);
        KxpickCANDIDATE c;
        if (n > 1 && !assembly)
            c = CandidateAt(i, n - 1);
        else {
            // With assembly types the candidate is the top of the chain. When the types are only
            // top kinds the sub-index is dropped too, so neighbouring hits below one top instance
            // merge whatever part of it they struck.
            c = CandidateAt(i, 0);
            c.sub = n > 1 && onlyTop ? -1 : records[static_cast<std::size_t>(i)].sub;
        }
        // A skipped record does not become previous, so equal candidates on both sides of it still
        // merge. A mark of -1 turns this test off.
        if (mark != -1 && KxGetPickState(c.entity, c.Path()) == mark)
            continue;
        if (!kept.empty() && previous.entity == c.entity && previous.sub == c.sub &&
            KxPathsEqualP(previous.Path(), c.Path())) {
            kept.back().depth = std::min(kept.back().depth, records[static_cast<std::size_t>(i)].depth);
            continue;
        }
        // The record is moved only after its candidate was built, and it is not read again in this
        // loop.
        kept.push_back(std::move(records[static_cast<std::size_t>(i)]));
        previous = std::move(c);
    }
    records = std::move(kept);
    cursor = -1;
    level = -1;
    if (records.empty())
        return false;
    cursor = 0;
    for (int32_t i = 1; i < Count(); ++i)
        if (records[static_cast<std::size_t>(i)].depth < records[static_cast<std::size_t>(cursor)].depth)
            cursor = i;
    return true;
}

void KxpickHITS::SortByDepth()
{
    // A stable sort leaves hits of equal depth in the order of the pass.
    std::stable_sort(records.begin(), records.end(),
                     [](const KxpickHIT& a, const KxpickHIT& b) { return a.depth < b.depth; });
    cursor = records.empty() ? -1 : 0;
}

int32_t KxpickHITS::FindPickedLevel() const
{
    if (cursor < 0)
        return -1;
    // The search runs from the top down, so a picked assembly is found before a picked component
    // inside it.
    for (int32_t l = 0; l < ChainLength(cursor); ++l) {
        const KxpickCANDIDATE c = CandidateAt(cursor, l);
        if (KxGetPickState(c.entity, c.Path()) != -1)
            return l;
    }
    return -1;
}

int32_t KxpickHITS::ChooseLevel(std::span<const int32_t> types) const
{
    if (cursor < 0)
        return -1;
    const int32_t n = ChainLength(cursor);
    if (n == 1 || !KxSelAssemblyTypeP(types))
        return n - 1;
    if (KxSelOnlyTopP(types))
        return 0;
    const int32_t picked = FindPickedLevel();
    if (picked >= 0)
        return std::max(picked - 1, 0); // a second click on a picked component takes its assembly
    // The chain has at least two entries here, so n - 2 is valid: it is the lowest instance,
    // directly above the drawn entity.
    if (KxSelOnlyAssemblyP(types))
        return n - 2;
    return n - 1;
}

bool KxpickHITS::MoreChoicesP(std::span<const int32_t> types) const
{
    if (cursor < 0)
        return false;
    if (Count() > 1)
        return true;
    return KxSelAssemblyTypeP(types) && level > 0;
}

void KxpickHITS::Next(std::span<const int32_t> types)
{
    if (cursor < 0)
        return;
    // Steps climb to level 0 before the cursor moves on. With a single record the cursor then
    // wraps to that same record and its level is chosen afresh.
    if (KxSelAssemblyTypeP(types) && level > 0) {
        --level;
        return;
    }
    cursor = (cursor + 1) % Count();
    level = ChooseLevel(types);
}

KxpickCANDIDATE KxpickHITS::Candidate() const
{
    if (cursor < 0)
        return {};
    return CandidateAt(cursor, level < 0 ? ChainLength(cursor) - 1 : level);
}
