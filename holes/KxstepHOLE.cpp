// Step holes: coaxial simple holes joined by planar shoulders.
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxanalySRF.h"
#include "holes/KxaholeREC.h"
#include "holes/KxholeFILL.h"
#include "holes/KxholeFIND.h"
#include "model/KxdbBREP.h"
#include "model/KxtopoWALK.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace
{

using KxendMAP = std::unordered_map<const KxdbEDGE*, KxaholeEND*>;

// Grows the shoulder from the face: planar faces across the hole's axis, each touching the
// shoulder's first end and one other end.
bool GrowShoulder(KxaholeSTEP& sh, KxdbFACE* start, const KxsimpleHOLE& h, const KxendMAP& ends,
                  Kxtolerances& tol)
{
    std::vector<KxdbFACE*> stack{start};
    start->mark = 1;
    while (!stack.empty()) {
        KxdbFACE* face = stack.back();
        stack.pop_back();
        sh.faces.push_back(face);
        const auto* plane = dynamic_cast<const Kxplane*>(KxHoleSrfOf(face));
        if (KxFaceLoopCountUpTo(*face, 3) > 2 || !plane)
            return false;
        // Across the hole's axis: where the plane's origin lies does not matter.
        if (std::fabs(KxDotProduct(plane->normal, h.axis, 3)) < 1.0 - tol.PlanarityTolerance)
            return false;
        bool touchesFirst = false;
        for (KxdbLOOP* loop : KxFaceLoops(*face))
            for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
                const KxdbEDGE* e = eu->GetEdge();
                if (!e)
                    continue;
                auto it = ends.find(e);
                if (it == ends.end())
                    continue;
                if (it->second == sh.first) {
                    touchesFirst = true;
                } else if (!sh.second) {
                    sh.second = it->second;
                } else if (sh.second != it->second) {
                    return false;
                }
            }
        if (!touchesFirst || !sh.second)
            return false;
        for (KxdbLOOP* loop : KxFaceLoops(*face))
            for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
                KxdbFACE* o = eu->GetPartnerFace();
                if (o && !o->mark) {
                    o->mark = 1;
                    stack.push_back(o);
                }
            }
    }
    return true;
}

} // namespace

void KxstepHOLE::MarkFaces()
{
    for (KxsimpleHOLE* m : members)
        m->MarkFaces();
    for (const KxrPTR<KxaholeSTEP>& s : shoulders)
        for (KxdbFACE* f : s->faces)
            f->mark = 1;
}

std::vector<KxdbFACE*> KxstepHOLE::Faces() const
{
    std::vector<KxdbFACE*> out;
    for (const KxsimpleHOLE* m : members) {
        const std::vector<KxdbFACE*> f = m->Faces();
        out.insert(out.end(), f.begin(), f.end());
    }
    for (const KxrPTR<KxaholeSTEP>& s : shoulders)
        out.insert(out.end(), s->faces.begin(), s->faces.end());
    return out;
}

std::vector<KxaholeEND*> KxstepHOLE::FillEnds() const
{
    std::vector<KxaholeEND*> out;
    for (KxaholeEND* e : outerEnds)
        if (!e->closed)
            out.push_back(e);
    return out;
}

int KxstepHOLE::OpenOuterEndCount() const
{
    return int(FillEnds().size());
}

bool KxstepHOLE::MatchP(const KxholeOPTIONS& options, Kxtolerances& tol)
{
    if (!options.step)
        return false;
    const bool blind = OpenOuterEndCount() == 1;
    if (!(options.blind && options.through) && !(blind ? options.blind : options.through))
        return false;
    if (!options.radiusLimitOn)
        return true;
    double r = -1.0;
    for (KxsimpleHOLE* m : members)
        r = std::max(r, m->MaxRadius(tol));
    return r <= options.radiusLimit;
}

std::vector<KxsimpleHOLE*> KxstepHOLE::MemberOrder()
{
    std::vector<KxsimpleHOLE*> order;
    KxaholeEND* start = nullptr;
    for (KxaholeEND* e : outerEnds)
        if (!e->closed) {
            start = e;
            break;
        }
    KxaholeEND* entered = start;
    while (entered) {
        auto* m = static_cast<KxsimpleHOLE*>(entered->owner);
        if (std::find(order.begin(), order.end(), m) != order.end())
            break;
        order.push_back(m);
        KxaholeEND* leave = nullptr;
        for (const KxrPTR<KxaholeEND>& e : m->ends)
            if (e.get() != entered) {
                leave = e.get();
                break;
            }
        KxaholeEND* next = nullptr;
        for (const KxrPTR<KxaholeSTEP>& s : shoulders) {
            if (leave && s->first == leave)
                next = s->second;
            else if (leave && s->second == leave)
                next = s->first;
            if (next)
                break;
        }
        entered = next;
    }
    if (order.size() != members.size())
        order = members;
    for (size_t i = 1; i < order.size(); ++i)
        if (KxDotProduct(order[i]->axis, order[0]->axis, 3) < 0.9)
            for (double& a : order[i]->axis)
                a = -a;
    return order;
}

std::unique_ptr<KxstepHOLE> KxstepHOLE::BuildFromGroup(const std::vector<KxsimpleHOLE*>& group, int seedIndex,
                                                       Kxtolerances& tol)
{
    auto step = std::make_unique<KxstepHOLE>();
    KxendMAP ends;
    for (KxsimpleHOLE* h : group) {
        h->MarkFaces();
        for (const KxrPTR<KxaholeEND>& e : h->ends)
            for (const KxdbEDGE* edge : e->loopEdges)
                ends[edge] = e.get();
    }
    for (KxsimpleHOLE* h : group)
        for (const KxrPTR<KxaholeEND>& e : h->ends) {
            if (e->closed)
                continue;
            for (KxdbEDGE* edge : e->ring) {
                KxdbEDGEuse *a = nullptr, *b = nullptr;
                edge->GetEuPair(a, b);
                for (KxdbEDGEuse* eu : {a, b}) {
                    KxdbFACE* f = eu ? eu->GetFace() : nullptr;
                    if (!f || f->mark)
                        continue;
                    KxrPTR<KxaholeSTEP> sh = KxMakeRef<KxaholeSTEP>();
                    sh->first = e.get();
                    if (GrowShoulder(*sh, f, *h, ends, tol)) {
                        step->shoulders.push_back(sh);
                    } else {
                        for (KxdbFACE* g : sh->faces)
                            g->mark = 0;
                    }
                }
            }
        }
    for (const KxrPTR<KxaholeSTEP>& s : step->shoulders)
        for (KxaholeEND* e : {s->first, s->second}) {
            auto* m = static_cast<KxsimpleHOLE*>(e->owner);
            if (std::find(step->members.begin(), step->members.end(), m) == step->members.end())
                step->members.push_back(m);
        }
    for (KxsimpleHOLE* h : group)
        h->UnmarkFaces();
    for (const KxrPTR<KxaholeSTEP>& s : step->shoulders)
        for (KxdbFACE* f : s->faces)
            f->mark = 0;

    // Keep what hangs together with the seed's first wall.
    KxsimpleHOLE* seed = group[size_t(seedIndex)];
    step->MarkFaces();
    const std::vector<KxdbFACE*> all = step->Faces();
    auto clearAll = [&all]() {
        for (KxdbFACE* f : all)
            f->mark = 0;
    };
    if (seed->walls.empty() || !seed->walls[0]->mark) {
        clearAll();
        return nullptr;
    }
    std::vector<KxdbFACE*> stack{seed->walls[0]};
    seed->walls[0]->mark = 0;
    while (!stack.empty()) {
        KxdbFACE* f = stack.back();
        stack.pop_back();
        for (KxdbLOOP* loop : KxFaceLoops(*f))
            for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
                KxdbFACE* o = eu->GetPartnerFace();
                if (o && o->mark) {
                    o->mark = 0;
                    stack.push_back(o);
                }
            }
    }
    std::erase_if(step->members, [](KxsimpleHOLE* m) { return m->walls.empty() || m->walls[0]->mark; });
    std::erase_if(step->shoulders,
                  [](const KxrPTR<KxaholeSTEP>& s) { return s->faces.empty() || s->faces[0]->mark; });
    clearAll();
    if (step->members.size() < 2 || step->shoulders.empty())
        return nullptr;
    for (KxsimpleHOLE* m : step->members)
        for (const KxrPTR<KxaholeEND>& e : m->ends) {
            bool joined = false;
            for (const KxrPTR<KxaholeSTEP>& s : step->shoulders)
                joined = joined || s->first == e.get() || s->second == e.get();
            if (!joined)
                step->outerEnds.push_back(e.get());
        }
    if (step->OpenOuterEndCount() == 0)
        return nullptr;
    return step;
}

void KxMergeStepHoles(std::vector<std::unique_ptr<Kxahole>>& holes, Kxtolerances& tol)
{
    // Coaxial holes have nearly the same foot of the axis (the axis point nearest the origin):
    // only holes whose feet lie within a window along x are compared, so that a plate of thousands
    // of holes is not compared pair by pair.
    struct Foot {
        double x;
        size_t index;
    };
    const size_t n = holes.size();
    std::vector<KxsimpleHOLE*> simple(n, nullptr);
    std::vector<Foot> feet;
    std::vector<double> reach(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        simple[i] = dynamic_cast<KxsimpleHOLE*>(holes[i].get());
        if (!simple[i])
            continue;
        const double* a = simple[i]->axis;
        const double* P = simple[i]->axisPt;
        const double t = KxDotProduct(P, a, 3);
        feet.push_back({P[0] - t * a[0], i});
        reach[i] = 1e-3 * (tol.Size() + std::sqrt(KxDotProduct(P, P, 3))) + 10 * tol.AbsTol();
    }
    std::sort(feet.begin(), feet.end(), [](const Foot& a, const Foot& b) { return a.x < b.x; });
    std::vector<double> footOf(n, 0.0);
    for (const Foot& f : feet)
        footOf[f.index] = f.x;
    for (size_t i = 0; i < n; ++i) {
        KxsimpleHOLE* p = simple[i];
        if (!p || !holes[i] || holes[i].get() != p)
            continue;
        const double lo = footOf[i] - reach[i], hi = footOf[i] + reach[i];
        auto first =
            std::lower_bound(feet.begin(), feet.end(), lo, [](const Foot& f, double x) { return f.x < x; });
        std::vector<size_t> slots;
        for (auto it = first; it != feet.end() && it->x <= hi; ++it) {
            const size_t j = it->index;
            if (j > i && holes[j] && holes[j].get() == simple[j] &&
                KxSameAxisP(p->axis, p->axisPt, simple[j]->axis, simple[j]->axisPt, tol))
                slots.push_back(j);
        }
        if (slots.empty())
            continue;
        std::sort(slots.begin(), slots.end());
        std::vector<KxsimpleHOLE*> group;
        for (size_t j : slots)
            group.push_back(simple[j]);
        group.push_back(p);
        slots.push_back(i);
        std::unique_ptr<KxstepHOLE> step = KxstepHOLE::BuildFromGroup(group, int(group.size()) - 1, tol);
        if (!step)
            continue;
        for (KxsimpleHOLE* m : step->members)
            for (size_t k = 0; k < group.size(); ++k)
                if (group[k] == m) {
                    step->owned.emplace_back(static_cast<KxsimpleHOLE*>(holes[slots[k]].release()));
                    holes[slots[k]].reset();
                }
        holes[i] = std::move(step);
    }
    std::erase_if(holes, [](const std::unique_ptr<Kxahole>& h) { return !h; });
}
