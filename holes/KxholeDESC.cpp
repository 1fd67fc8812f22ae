// Hole descriptions: texts, and the steps measured from a recognised simple or step hole.
#include "holes/KxholeDESC.h"

#include "foundation/KxintervalREC.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "holes/KxaholeREC.h"
#include "model/KxdbBREP.h"
#include "model/KxdbLCS.h"
#include "model/KxtopoWALK.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace
{

int32_t ClampDecimals(int32_t d)
{
    return std::clamp(d, 0, 16);
}

// "%.<d>f" with the decimals in place.
std::string Real(int32_t d)
{
    return "%." + std::to_string(d) + "f";
}

std::string Print(const std::string& format, const double* values, int n)
{
    char buf[512];
    int len = 0;
    switch (n) {
    case 3:
        len = std::snprintf(buf, sizeof buf, format.c_str(), values[0], values[1], values[2]);
        break;
    case 5:
        len = std::snprintf(buf, sizeof buf, format.c_str(), values[0], values[1], values[2], values[3],
                            values[4]);
        break;
    default:
        len = std::snprintf(buf, sizeof buf, format.c_str(), values[0], values[1], values[2], values[3],
                            values[4], values[5]);
        break;
    }
    return len > 0 ? std::string(buf, std::min<size_t>(size_t(len), sizeof buf - 1)) : std::string();
}

} // namespace

std::string KxholeSTEPinfo::Format(int32_t decimals, const KxdbLCS* lcs) const
{
    const int32_t d = ClampDecimals(decimals);
    const std::string r = Real(d);
    std::string f = "[(" + r + "," + r + "," + r + ((flags & kPointUncertain) ? ")*," : "),");
    f += r + ((flags & kRadiusUncertain) ? "*," : ",");
    f += r + ((flags & kDepthUncertain) ? "*," : ",");
    f += (flags & kNoTaper) ? std::string("*]") : r + "]";
    double p[3] = {point[0], point[1], point[2]};
    KxdbLCS::ModelToLocalPt(lcs, p);
    const double v[6] = {p[0], p[1], p[2], radius, depth, taper};
    return Print(f, v, (flags & kNoTaper) ? 5 : 6);
}

std::string KxholeDESC::FormatAxis(int32_t decimals, const KxdbLCS* lcs) const
{
    const std::string r = Real(ClampDecimals(decimals));
    double v[3] = {axis[0], axis[1], axis[2]};
    KxdbLCS::ModelToLocalVec(lcs, v);
    return Print("(" + r + "," + r + "," + r + ")", v, 3);
}

std::string KxholeDESC::FormatSteps(int32_t decimals, const KxdbLCS* lcs) const
{
    std::string out;
    for (const KxholeSTEPinfo& s : steps)
        out += s.Format(decimals, lcs) + "  ";
    return out;
}

// ---------------------------------------------------------------------------
// The steps of a simple hole

namespace
{

constexpr double kEps = 1e-4;

bool LongP(const KxintervalREC& i)
{
    return !i.EmptyP() && i.hi - i.lo > kEps;
}

class KxholeSTEPbuilder
{
  public:
    KxholeSTEPbuilder(KxsimpleHOLE& h, Kxtolerances& tol) : hole(h)
    {
        CollectGroups(tol);
        for (const auto& g : groups) {
            const KxanalySRF* s = KxHoleSrfOf(g.front());
            if (!s || s->kind != KxanalySRF::KIND_CIR_CONE)
                continue;
            const int state = hole.Taper(*s) > 0.0 ? 1 : 2;
            taperState = taperState == 0 ? state : (taperState == state ? state : 3);
        }
    }

    KxsimpleHOLE& hole;
    std::vector<std::vector<KxdbFACE*>> groups;
    std::vector<KxintervalARRAY> intervals;
    int taperState = 0;
    bool reversed = false;

    void AddSteps(double bottom, KxholeDESC& desc) const;

  private:
    void CollectGroups(Kxtolerances& tol);
};

void KxholeSTEPbuilder::CollectGroups(Kxtolerances& tol)
{
    auto isWall = [this](const KxdbFACE* f) {
        return std::find(hole.walls.begin(), hole.walls.end(), f) != hole.walls.end();
    };
    for (KxdbFACE* w : hole.walls) {
        if (w->mark)
            continue;
        const KxanalySRF* s0 = KxHoleSrfOf(w);
        w->mark = 1;
        std::vector<KxdbFACE*> group, stack{w};
        while (!stack.empty()) {
            KxdbFACE* f = stack.back();
            stack.pop_back();
            group.push_back(f);
            for (KxdbLOOP* loop : KxFaceLoops(*f))
                for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
                    KxdbFACE* o = eu->GetPartnerFace();
                    if (!o || o->mark || !isWall(o))
                        continue;
                    const KxanalySRF* s = KxHoleSrfOf(o);
                    if (s0 && s && s0->SameSrfP(*s, tol, 0)) {
                        o->mark = 1;
                        stack.push_back(o);
                    }
                }
        }
        groups.push_back(std::move(group));
    }
    for (KxdbFACE* w : hole.walls)
        w->mark = 0;
    for (const auto& g : groups) {
        for (KxdbFACE* f : g)
            f->mark = 1;
        std::vector<KxdbEDGE*> bdry;
        for (KxdbFACE* f : g)
            for (KxdbLOOP* loop : KxFaceLoops(*f))
                for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
                    KxdbEDGE* e = eu->GetEdge();
                    if (!e)
                        continue;
                    KxdbFACE* o = eu->GetPartnerFace();
                    if ((!o || !o->mark) && std::find(bdry.begin(), bdry.end(), e) == bdry.end())
                        bdry.push_back(e);
                }
        for (KxdbFACE* f : g)
            f->mark = 0;
        KxintervalARRAY iv(4);
        iv.SetGrowStep(std::max<int32_t>(1, int32_t(bdry.size())));
        for (const KxdbEDGE* e : bdry) {
            const KxgeomBSPLcrv* c = e->Crv();
            if (!c || c->N() < 1)
                continue;
            const int m = 2 * c->N();
            double lo = DBL_MAX, hi = -DBL_MAX;
            for (int i = 0; i < m; ++i) {
                const double t = c->RangeStart() + (c->RangeEnd() - c->RangeStart()) * i / (m - 1);
                double p[3] = {0, 0, 0};
                c->EvalDerivs(t, 0, p, false, false);
                const double a = hole.AxialParam(p);
                lo = std::min(lo, a);
                hi = std::max(hi, a);
            }
            KxAddIntervalUnion(iv, lo, hi);
        }
        intervals.push_back(std::move(iv));
    }
}

void KxholeSTEPbuilder::AddSteps(double bottom, KxholeDESC& desc) const
{
    struct Group {
        const KxanalySRF* srf;
        std::vector<KxintervalREC> iv;
    };
    std::vector<Group> order;
    for (size_t g = 0; g < groups.size(); ++g) {
        Group G{KxHoleSrfOf(groups[g].front()), {}};
        for (int32_t i = 0; i < intervals[g].Count(); ++i) {
            KxintervalREC r = intervals[g][i];
            if (r.EmptyP())
                continue;
            if (reversed)
                r = {-r.hi, -r.lo};
            G.iv.push_back(r);
        }
        if (G.iv.empty() || !G.srf)
            continue;
        std::sort(G.iv.begin(), G.iv.end(),
                  [](const KxintervalREC& a, const KxintervalREC& b) { return a.lo < b.lo; });
        order.push_back(std::move(G));
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Group& a, const Group& b) { return a.iv.front().lo < b.iv.front().lo; });
    const bool hasBottom = bottom != DBL_MAX;
    for (const Group& G : order) {
        const KxintervalREC& f = G.iv.front();
        const KxintervalREC& l = G.iv.back();
        KxholeSTEPinfo s;
        const double t = reversed ? -f.lo : f.lo;
        hole.AxisPoint(t, s.point);
        s.radius = hole.RadiusAt(t, *G.srf);
        s.depth = l.hi - f.lo;
        if (hasBottom && bottom >= f.lo - kEps && bottom <= f.hi + kEps)
            s.flags |= KxholeSTEPinfo::kPointUncertain;
        if (LongP(f)) {
            s.flags |= KxholeSTEPinfo::kPointUncertain;
            if (G.srf->kind != KxanalySRF::KIND_CIR_CYLINDER)
                s.flags |= KxholeSTEPinfo::kRadiusUncertain;
        }
        if (LongP(l) || (s.flags & KxholeSTEPinfo::kPointUncertain) ||
            (hasBottom && bottom >= l.lo - kEps && bottom <= l.hi + kEps))
            s.flags |= KxholeSTEPinfo::kDepthUncertain;
        if (G.srf->kind == KxanalySRF::KIND_TORUS) {
            s.flags |= KxholeSTEPinfo::kNoTaper;
        } else if (G.srf->kind == KxanalySRF::KIND_CIR_CONE) {
            s.taper = reversed ? -hole.Taper(*G.srf) : hole.Taper(*G.srf);
        }
        desc.steps.push_back(s);
    }
}

// The axial parameter of the frame origin of the last closed end whose caps are not flat, or none.
double BottomParam(const KxsimpleHOLE& hole, const std::vector<KxaholeEND*>& ends, const Kxtolerances& tol)
{
    double b = DBL_MAX;
    for (const KxaholeEND* e : ends)
        if (e->closed && !e->FlatCapP(tol))
            b = hole.AxialParam(e->origin);
    return b;
}

} // namespace

std::unique_ptr<KxholeDESC> KxsimpleHOLE::MakeInfo(bool flip, Kxtolerances& tol)
{
    KxholeSTEPbuilder b(*this, tol);
    bool high = false;
    const KxaholeEND* open = nullptr;
    for (const KxrPTR<KxaholeEND>& e : ends)
        if (!e->closed)
            open = open ? nullptr : e.get();
    if (OpenEndCount() == 1 && open) {
        const double o = AxialParam(open->origin);
        for (const KxintervalARRAY& iv : b.intervals)
            for (int32_t i = 0; i < iv.Count() && !high; ++i)
                high = !iv[i].EmptyP() && o > iv[i].hi + kEps;
        if (!high)
            for (const KxintervalARRAY& iv : b.intervals)
                for (int32_t i = 0; i < iv.Count() && !high; ++i)
                    high = LongP(iv[i]) && o >= iv[i].lo - kEps && o <= iv[i].hi + kEps &&
                           o > (iv[i].lo + iv[i].hi) / 2;
    } else {
        high = b.taperState == 2;
    }
    b.reversed = high != flip;
    double bottom = BottomParam(*this, FillEnds(), tol);
    if (bottom != DBL_MAX && b.reversed)
        bottom = -bottom;
    auto desc = std::make_unique<KxholeDESC>();
    for (int i = 0; i < 3; ++i)
        desc->axis[i] = b.reversed ? -axis[i] : axis[i];
    desc->steps.reserve(std::max<size_t>(1, b.groups.size()));
    b.AddSteps(bottom, *desc);
    desc->flip = flip ? 1 : 0;
    return desc;
}

std::unique_ptr<KxholeDESC> KxstepHOLE::MakeInfo(bool flip, Kxtolerances& tol)
{
    std::vector<KxsimpleHOLE*> order = MemberOrder();
    if (order.empty())
        return nullptr;
    std::vector<std::unique_ptr<KxholeSTEPbuilder>> builders;
    for (KxsimpleHOLE* m : order)
        builders.push_back(std::make_unique<KxholeSTEPbuilder>(*m, tol));
    const std::vector<KxaholeEND*> open = FillEnds();
    if (open.size() != 1) {
        bool allNotNarrowing = false, stop = false;
        for (const auto& b : builders) {
            if (b->taperState == 0)
                continue;
            if (b->taperState != 2) {
                stop = true;
                break;
            }
            allNotNarrowing = true;
        }
        if (allNotNarrowing && !stop)
            std::reverse(builders.begin(), builders.end());
    }
    // The opening end and whether it lies high on the first member's axis.
    KxsimpleHOLE& first = builders.front()->hole;
    KxsimpleHOLE& last = builders.back()->hole;
    const KxaholeEND* opening = nullptr;
    if (open.size() == 1) {
        opening = open[0];
    } else {
        for (const KxaholeEND* e : open)
            if (e->owner == &first)
                opening = e;
    }
    bool high = false;
    if (opening) {
        const double o = first.AxialParam(opening->origin);
        for (const KxrPTR<KxaholeEND>& e : last.ends)
            high = high || o > first.AxialParam(e->origin);
    }
    if (flip) {
        std::reverse(builders.begin(), builders.end());
        high = !high;
    }
    KxholeSTEPbuilder& lead = *builders.front();
    lead.reversed = high;
    double dir[3];
    for (int i = 0; i < 3; ++i)
        dir[i] = high ? -lead.hole.axis[i] : lead.hole.axis[i];
    for (size_t k = 1; k < builders.size(); ++k) {
        const double* a = builders[k]->hole.axis;
        builders[k]->reversed = a[0] * dir[0] + a[1] * dir[1] + a[2] * dir[2] <= 0.0;
    }
    const KxaholeEND* bottomEnd = nullptr;
    for (const KxaholeEND* e : outerEnds)
        if (e->closed && !e->FlatCapP(tol))
            bottomEnd = e;
    auto desc = std::make_unique<KxholeDESC>();
    std::copy_n(dir, 3, desc->axis);
    for (const auto& b : builders) {
        double bottom = DBL_MAX;
        if (bottomEnd) {
            bottom = b->hole.AxialParam(bottomEnd->origin);
            if (b->reversed)
                bottom = -bottom;
        }
        b->AddSteps(bottom, *desc);
    }
    desc->flip = flip ? 1 : 0;
    return desc;
}
