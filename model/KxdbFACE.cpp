#include "geometry/KxsrfSIDES.h"
#include "geometry/KxsrfBDRYstat.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "model/KxbrepIO.h"
#include "model/KxdbBREP.h"
#include "model/KxdbGROUP.h"
#include "model/Kxlayer.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxqrnBSPL.h"
#include "model/KxtopoWALK.h"

#include <algorithm>
#include <cmath>

KxdbFACE::KxdbFACE(KxgeomBSPLsrf* s, KxnameTABLE* table, const char16_t* name, KxdbLOOP* first)
    : KxdbENTITY(KxdbTypeFace), srf(s)
{
    SetName(table, name);
    if (first)
        AddLoop(first);
}

KxdbFACE::KxdbFACE() : KxdbENTITY(KxdbTypeFace) {}

KxdbFACE::KxdbFACE(const KxdbFACE& source, KxnameTABLE* table, KxcnvtMAPstack& links)
    : KxdbENTITY(KxdbTypeFace)
{
    tiny = source.tiny;
    bad = source.bad;
    blank = source.blank;
    shell = source.shell;
    shell2 = source.shell2;
    reversed = source.reversed;
    companion = source.companion;
    SetName(table, nullptr);
    if (source.srf)
        srf = source.srf->Clone();
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(source.loops);
    while (KxdbLOOP* l = it.NextItem())
        AddLoop(new KxdbLOOP(*l, table, links));
    SetColor(source.GetColor());
}

KxdbFACE::~KxdbFACE()
{
    // No layer may keep naming a face that is gone.
    KxRemoveEntFromLayers(this);
    // A loop that somebody else still holds must not keep naming this face.
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(loops);
    while (KxdbLOOP* l = it.NextItem())
        if (l->GetFace() == this)
            l->SetFace(nullptr);
    // A group of the current model may list the face.
    if (KxdbMODEL* m = KxGetModelHolder().model; m && !m->ClosingP())
        KxRemoveFromGroups(*m, this);
}

KxrPTR<KxdbFACE> KxdbFACE::NewFromSrf(KxgeomBSPLsrf* s, Kxtolerances& tol, KxnameTABLE* table,
                                      const char16_t* name)
{
    KxrPTR<KxdbLOOP> loop = KxMakeSrfBoxLoop(*s, tol, table);
    return KxrPTR<KxdbFACE>(new KxdbFACE(s, table, name, loop.get()));
}

void KxdbFACE::SetSurface(KxgeomBSPLsrf* s)
{
    srf.reset(s);
}

KxdbBODY* KxdbFACE::GetBody() const
{
    return shell ? shell->GetBody() : nullptr;
}

KxgeomBOX KxdbFACE::GetBox() const
{
    return srf ? srf->GetCtlptBox() : KxgeomBOX(3);
}

double KxdbFACE::Size() const
{
    return GetBox().MaxSide();
}

KxdbLOOP* KxdbFACE::FirstLoop() const
{
    return loops.Head() ? loops.Head()->item : nullptr;
}

void KxdbFACE::AddLoop(KxdbLOOP* l)
{
    l->SetFace(this);
    loops.Append(l);
}

bool KxdbFACE::RemoveLoop(KxdbLOOP* l)
{
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(loops);
    while (auto* n = it.Next())
        if (n->item == l) {
            if (l->GetFace() == this)
                l->SetFace(nullptr);
            loops.RemoveNode(n);
            return true;
        }
    return false;
}

void KxdbFACE::ClearLoops()
{
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(loops);
    while (KxdbLOOP* l = it.NextItem())
        if (l->GetFace() == this)
            l->SetFace(nullptr);
    loops.ReleaseAll();
}

bool KxdbFACE::BlankedP(const KxdrawPATH* path) const
{
    if (blank)
        return true;
    if (!path)
        return false;
    KxdrawPATHlst* list = KxGetPathList(this, KxAttrBlankPath);
    return list && list->Find(path);
}

void KxdbFACE::AddLayer(Kxlayer* layer)
{
    if (std::find(layers.begin(), layers.end(), layer) == layers.end())
        layers.push_back(layer);
}

void KxdbFACE::RemoveLayer(const Kxlayer* layer)
{
    std::erase(layers, layer);
}

void KxdbFACE::JoinLayersOf(const KxdbTOPent& e)
{
    const std::vector<Kxlayer*> of = e.Layers();
    for (Kxlayer* l : of)
        l->AddMember(this);
}

void KxdbFACE::SetEdgesColorIndex(uint8_t n)
{
    KxtopoWALK walk(*this);
    while (KxdbEDGEuse* eu = walk.NextEu())
        if (KxdbEDGE* e = eu->GetEdge(); e && !eu->DegenerateP())
            e->colorIndex = n;
}

bool KxdbFACE::AnyPcurvesP() const
{
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(loops);
    while (KxdbLOOP* l = it.NextItem())
        if (l->AnyPcurvesP())
            return true;
    return false;
}

bool KxdbFACE::AllPcurvesP() const
{
    KxtopoWALK walk(*this);
    while (KxdbEDGEuse* eu = walk.NextEu())
        if (!eu->HasPcurvesP())
            return false;
    return true;
}

bool KxdbFACE::ClosedOnItselfP() const
{
    KxtopoWALK walk(*this);
    while (KxdbEDGEuse* eu = walk.NextEu())
        if (!eu->DegenerateP() && (!eu->GetPartner() || eu->GetPartner()->GetFace() != this))
            return false;
    return true;
}

int32_t KxdbFACE::EdgeUseCount() const
{
    int32_t n = 0;
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(loops);
    while (KxdbLOOP* l = it.NextItem())
        n += l->EuCount();
    return n;
}

int32_t KxdbFACE::EdgeCount() const
{
    KxtopoWALK walk(*this);
    int32_t n = 0;
    while (walk.NextEdge())
        ++n;
    return n;
}

void KxdbFACE::GetPspaceChains(std::vector<KxcrvCRVintsec*>& out)
{
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(loops);
    while (KxdbLOOP* l = it.NextItem())
        out.push_back(l->GetPspaceChain());
}

void KxdbFACE::NeighbourShells(std::vector<KxdbSHELL*>& out) const
{
    KxtopoWALK walk(*this);
    while (KxdbEDGEuse* eu = walk.NextEu()) {
        if (eu->DegenerateP())
            continue;
        KxdbEDGE* e = eu->GetEdge();
        if (!e)
            continue;
        for (KxdbEDGEuse* other : e->Uses()) {
            const KxdbFACE* f = other->GetFace();
            if (!f || f == this || !f->GetShell())
                continue;
            if (std::find(out.begin(), out.end(), f->GetShell()) == out.end())
                out.push_back(f->GetShell());
        }
    }
}

namespace
{

// The length tolerance of a model, as a part of its size.
constexpr double kLengthTolOfSize = 0.00005;

} // namespace

double KxSrfParamAreaTol(const KxgeomBSPLsrf& srf, double modelSize)
{
    double t = 1.0;
    for (int d = 0; d < 2; ++d) {
        const double r = srf.RangeEnd(d) - srf.RangeStart(d);
        const double len = srf.MaxCtlRowLength(d);
        t *= len > 0.0 ? r * modelSize * kLengthTolOfSize / len : r;
    }
    return t;
}

double KxModelAreaTol(double modelSize)
{
    const double length = modelSize * kLengthTolOfSize;
    return length * length;
}

double KxdbFACE::AreaTolerance() const
{
    return srf ? KxSrfParamAreaTol(*srf, KxGetModelHolder().modelSize) : 0.0;
}

namespace
{

// Whether the surface meets itself across direction d: its ends there coincide along the other
// direction.
bool ClosedAcrossP(const KxgeomBSPLsrf& srf, int d)
{
    const double gap = 1e-6 * std::max(1.0, srf.CtlptBoxSize());
    constexpr int kSteps = 8;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = srf.RangeStart(1 - d) + (srf.RangeEnd(1 - d) - srf.RangeStart(1 - d)) * i / kSteps;
        double p[3], q[3];
        const double a[2] = {d == 0 ? srf.RangeStart(0) : t, d == 0 ? t : srf.RangeStart(1)};
        const double b[2] = {d == 0 ? srf.RangeEnd(0) : t, d == 0 ? t : srf.RangeEnd(1)};
        if (srf.EvalDerivs(a[0], a[1], 0, p, nullptr, false) != 0 ||
            srf.EvalDerivs(b[0], b[1], 0, q, nullptr, false) != 0 || KxSqrDistance(p, q, 3) > gap * gap)
            return false;
    }
    return true;
}

// How far a loop's pcurves carry it across the parameter plane: the sum over its pieces of end
// minus start. Across a direction in which the surface is closed, the step from one piece's end
// to the next one's start counts only as what remains of it after whole turns (the jump over the
// seam counts nothing; a stretch of an edge left without pcurve counts as the short way round).
// A loop closed in the plane moves by nothing; a loop that goes once round a closed direction
// moves by that direction's whole range.
bool LoopTravel(const KxdbLOOP& loop, const bool closed[2], const double range[2], double travel[2],
                double* level)
{
    const std::vector<const KxgeomBSPLcrv*> pieces = loop.PcurvePieces();
    if (pieces.empty())
        return false;
    travel[0] = travel[1] = 0.0;
    double last[4] = {0, 0, 0, 0};
    pieces.back()->EndPt(last);
    for (const KxgeomBSPLcrv* c : pieces) {
        double s[4] = {0, 0, 0, 0}, e[4] = {0, 0, 0, 0};
        c->StartPt(s);
        c->EndPt(e);
        for (int k = 0; k < 2; ++k) {
            travel[k] += e[k] - s[k];
            if (closed[k] && range[k] > 0.0) {
                const double step = s[k] - last[k];
                travel[k] += step - range[k] * std::round(step / range[k]);
            }
            last[k] = e[k];
        }
    }
    double s[4] = {0, 0, 0, 0};
    pieces.front()->StartPt(s);
    level[0] = s[0];
    level[1] = s[1];
    return true;
}

// The direction (0 or 1) a loop goes once round, with the way it goes (+1 or -1) in `way`; -1
// for a loop that does not go round.
int RoundDirection(const KxgeomBSPLsrf& srf, const bool closed[2], const double travel[2], int* way)
{
    for (int d = 0; d < 2; ++d) {
        if (!closed[d])
            continue;
        const double range = srf.RangeEnd(d) - srf.RangeStart(d);
        const double across = srf.RangeEnd(1 - d) - srf.RangeStart(1 - d);
        if (!(range > 0.0) || std::fabs(travel[1 - d]) > 0.01 * across)
            continue;
        if (std::fabs(std::fabs(travel[d]) - range) <= 0.01 * range) {
            *way = travel[d] > 0.0 ? 1 : -1;
            return d;
        }
    }
    return -1;
}

} // namespace

// A face on a surface closed in one direction whose boundary has two loops each going once round
// that direction is a band: each loop is an outer boundary, and their parameter areas (which
// depend on where the plane's origin lies) say nothing about which way they run. Loops going
// round opposite ways keep the senses the face was given. Two going the same way are set so
// that the face lies between them, to the left of both: the loop at the lower level runs the way
// of the closed direction when that is u and against it when that is v. Holes inside the band
// run clockwise. Returns false when the face is no such band.
bool KxdbFACE::OrientBandLoops(const std::vector<KxdbLOOP*>& list)
{
    if (!srf || list.size() < 2)
        return false;
    std::vector<size_t> round;
    std::vector<double> levels;
    std::vector<int> ways;
    int dir = -1;
    const bool closed[2] = {ClosedAcrossP(*srf, 0), ClosedAcrossP(*srf, 1)};
    if (!closed[0] && !closed[1])
        return false;
    const double range[2] = {srf->RangeEnd(0) - srf->RangeStart(0), srf->RangeEnd(1) - srf->RangeStart(1)};
    for (size_t i = 0; i < list.size(); ++i) {
        double travel[2], level[2];
        if (!LoopTravel(*list[i], closed, range, travel, level))
            return false;
        int way = 0;
        const int d = RoundDirection(*srf, closed, travel, &way);
        if (d < 0)
            continue;
        if (dir >= 0 && d != dir)
            return false;
        dir = d;
        round.push_back(i);
        levels.push_back(level[1 - d]);
        ways.push_back(way);
    }
    if (round.size() != 2 || levels[0] == levels[1])
        return false;
    const size_t low = levels[0] < levels[1] ? 0 : 1;
    const int lowWay = dir == 0 ? 1 : -1;
    for (size_t k = 0; k < 2; ++k)
        if (ways[k] != (k == low ? lowWay : -lowWay))
            list[round[k]]->Reverse();
    const double t = AreaTolerance();
    const double accuracy = t > 0.0 ? t : 1e-10;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i == round[0] || i == round[1])
            continue;
        const double area = list[i]->PspaceArea(accuracy);
        if (area > 0)
            list[i]->Reverse();
        if (std::fabs(area) < t)
            list[i]->zeroArea = 1;
    }
    KxdbLOOP* first = list[round[low]];
    while (loops.Head()->item != first) {
        auto head = loops.DetachNode(loops.Head());
        loops.AppendNode(std::move(head));
    }
    return true;
}

bool KxdbFACE::PartneredP() const
{
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(loops);
    while (KxdbLOOP* l = it.NextItem()) {
        KxpLiter<KxdbEDGEuse*, KxeuRING> eus(l->Ring());
        while (KxdbEDGEuse* eu = eus.NextItem())
            if (const KxdbEDGEuse* p = eu->GetPartner(); p && p != eu && p->GetFace() && p->GetFace() != this)
                return true;
    }
    return false;
}

int32_t KxdbFACE::OrientLoops()
{
    // A face whose edges it shares with other faces keeps its loops' directions: they are what
    // makes the shell consistent. Where every loop runs against the surface's parametrisation the
    // surface is turned instead (u and v exchanged, the loops' curves with them), which leaves the
    // loops running the right way round in the parameter plane.
    std::vector<std::pair<KxdbEDGEuse*, int32_t>> before;
    {
        KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(loops);
        while (KxdbLOOP* l = it.NextItem())
            if (KxdbEDGEuse* eu = l->Ring().EmptyP() ? nullptr : l->Ring().Head()->item)
                before.emplace_back(eu, eu->FaceSense());
    }
    const int32_t result = OrientLoopsInUv();
    if (result != 0 || before.empty() || !srf || !PartneredP())
        return result;
    for (const auto& [eu, sense] : before)
        if (eu->FaceSense() == sense)
            return result;
    std::vector<KxdbLOOP*> list;
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(loops);
    while (KxdbLOOP* l = it.NextItem())
        list.push_back(l);
    srf->SwapUV(false);
    for (KxdbLOOP* l : list) {
        l->Reverse();
        KxloopCRVwalk walk(*l);
        while (KxgeomBSPLcrv* c = walk.Next())
            c->SwapXY();
        l->FreePspaceChain();
    }
    return result;
}

int32_t KxdbFACE::OrientLoopsInUv()
{
    const double t = AreaTolerance();
    // Without a model size the areas are still integrated to a usable accuracy.
    const double accuracy = t > 0.0 ? t : 1e-10;
    std::vector<KxdbLOOP*> list;
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(loops);
    while (KxdbLOOP* l = it.NextItem())
        list.push_back(l);
    std::vector<double> area;
    for (KxdbLOOP* l : list)
        area.push_back(l->PspaceArea(accuracy));
    if (list.size() == 1) {
        if (std::fabs(area[0]) > t && area[0] < 0)
            list[0]->Reverse();
        if (std::fabs(area[0]) < t)
            tiny = 1;
        return 0;
    }
    if (OrientBandLoops(list))
        return 0;
    size_t e = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (std::fabs(area[i]) > std::fabs(area[e]))
            e = i;
        if (std::fabs(area[i]) < t)
            list[i]->zeroArea = 1;
    }
    double others = 0.0;
    for (size_t i = 0; i < list.size(); ++i)
        if (i != e)
            others += std::fabs(area[i]);
    if (list.empty() || std::fabs(area[e]) <= others)
        return 4;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i != e && area[i] > 0)
            list[i]->Reverse();
        if (i == e && area[i] <= 0)
            list[i]->Reverse();
    }
    while (loops.Head()->item != list[e]) {
        auto head = loops.DetachNode(loops.Head());
        loops.AppendNode(std::move(head));
    }
    if (std::fabs(area[e]) < t)
        tiny = 1;
    return 0;
}

bool KxdbFACE::AddNaturalLoop(Kxtolerances& tol)
{
    if (!srf)
        return false;
    const int32_t kind = srf->GetKind();
    if (kind != 4 && kind != 5 && kind != 6)
        return false;
    {
        KxtolSIZEscope size(tol, srf->CtlptBoxSize());
        const KxsrfBDRYstat& st = srf->GetSrfBdryStat(tol);
        for (int32_t s : st.sideStatus)
            if (s != KxsrfBDRYstat::SIDE_JOINED && s != KxsrfBDRYstat::SIDE_COLLAPSED)
                return false;
    }
    const double t = AreaTolerance();
    // Without a model size the areas are still integrated to a usable accuracy
    // (an integration that fails answers 0, which is no hole).
    const double accuracy = t > 0.0 ? t : 1e-10;
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(loops);
    while (KxdbLOOP* l = it.NextItem())
        if (!(l->PspaceArea(accuracy) < -10.0 * t))
            return false;
    KxdbBODY* body = GetBody();
    if (!body || !body->Model())
        throw std::logic_error("a natural loop needs a face inside a body of a model");
    KxrPTR<KxdbLOOP> loop = KxMakeSrfBoxLoop(*srf, tol, body->Model()->NameTable());
    loop->SetFace(this);
    loops.Prepend(loop.get());
    return true;
}

void KxdbFACE::SwapUV()
{
    if (reversed == 1) {
        reversed = 0;
        return;
    }
    if (srf)
        srf->SwapUV(false);
    std::vector<KxdbLOOP*> list;
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(loops);
    while (KxdbLOOP* l = it.NextItem())
        list.push_back(l);
    for (auto l = list.rbegin(); l != list.rend(); ++l) {
        (*l)->Reverse();
        KxloopCRVwalk walk(**l);
        while (KxgeomBSPLcrv* c = walk.Next())
            c->SwapXY();
        (*l)->FreePspaceChain();
    }
}

void KxdbFACE::Reparam(double a, double b)
{
    if (!srf)
        return;
    double s[2], o[2];
    const double target[2] = {a, b};
    for (int d = 0; d < 2; ++d) {
        const KxbsplKNOTS& k = srf->Knots(d);
        const double k0 = k.knots[0];
        const double k1 = k.knots[k.KnotCount() - 1];
        s[d] = target[d] / (k1 - k0);
        o[d] = -k0 * target[d] / (k1 - k0);
    }
    srf->Reparam(0, 0.0, a);
    srf->Reparam(1, 0.0, b);
    srf->ClearBreakpoints();
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(loops);
    while (KxdbLOOP* l = it.NextItem()) {
        KxloopCRVwalk walk(*l);
        while (KxgeomBSPLcrv* c = walk.Next())
            c->AffineMap2D(s[0], s[1], o[0], o[1]);
        l->FreePspaceChain();
    }
}

KxdbBODY* KxdbFACE::AttachToBody(KxdbMODEL* model, int32_t& outcome, std::vector<KxdbBODY*>& emptied)
{
    std::vector<KxdbSHELL*> shells;
    NeighbourShells(shells);
    if (shells.empty()) {
        outcome = 1;
        return new KxdbBODY(this, model);
    }
    KxdbSHELL* first = shells[0];
    if (shells.size() == 1) {
        first->AddFace(this, true);
        outcome = 2;
        return first->GetBody();
    }
    first->AddFace(this, false);
    std::vector<KxrPTR<KxdbFACE>> gathered;
    for (size_t i = 1; i < shells.size(); ++i) {
        KxdbSHELL* s = shells[i];
        KxrPTR<KxdbSHELL> hold(s);
        KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> it(s->Faces());
        while (KxdbFACE* f = it.NextItem())
            gathered.emplace_back(f);
        if (KxdbBODY* b = s->GetBody()) {
            b->RemoveShell(s);
            if (std::find(emptied.begin(), emptied.end(), b) == emptied.end())
                emptied.push_back(b);
        }
    }
    for (auto& f : gathered)
        first->AddFace(f.get(), false);
    if (first->ClosedP()) {
        first->kind = KxdbSHELL::kClosed;
        // The body is closed only when every one of its shells is.
        if (KxdbBODY* b = first->GetBody()) {
            bool allClosed = true;
            KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> sit(b->Shells());
            while (KxdbSHELL* s = sit.NextItem())
                allClosed = allClosed && s->kind == KxdbSHELL::kClosed;
            if (allClosed)
                b->kind = KxdbBODY::kClosed;
        }
    }
    outcome = 3;
    return first->GetBody();
}

bool KxdbFACE::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbENTITY::WriteQrn(ctx);
    ok = KxQrnWriteRefsOf<KxdbLOOP>(loops, ctx) && ok;
    ok = KxQrnWriteEntRef(shell, ctx) && ok;
    ok = KxQrnWriteEntRef(shell2, ctx) && ok;
    ctx.out.WriteI32(reversed);
    ctx.out.WriteI32(companion);
    ok = KxQrnWriteEntRef(linked, ctx) && ok;
    ok = KxWriteBsplSrf(srf.get(), ctx) && ok;
    ctx.out.WriteI32(static_cast<int32_t>(layers.size()));
    for (const Kxlayer* layer : layers)
        ctx.out.WriteI32(ctx.model ? ctx.model->LayerPosition(layer) : -1);
    ctx.out.WriteU8(mark);
    ctx.out.WriteU8(blank);
    ctx.out.WriteU8(tiny);
    ctx.out.WriteU8(bad);
    return ok && ctx.out.OkP();
}

bool KxdbFACE::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbENTITY::ReadQrn(ctx))
        return false;
    if (!KxQrnReadRefsInto<KxdbLOOP>(ctx, loops))
        return false;
    int32_t n = 0;
    KxdbSHELL* s1 = nullptr;
    KxdbSHELL* s2 = nullptr;
    if (!KxQrnReadRefAs(ctx, s1) || !KxQrnReadRefAs(ctx, s2))
        return false;
    shell = s1;
    shell2 = s2;
    if (!ctx.in.ReadI32(reversed) || !ctx.in.ReadI32(companion))
        return false;
    linked = KxQrnReadEntRef(ctx);
    if (ctx.in.FailedP())
        return false;
    if (ctx.version <= 90) {
        ctx.in.Fail(); // surface-holder entities of old files are not supported by this reader
        return false;
    }
    srf = KxQrnReadBsplSrf(ctx);
    if (ctx.in.FailedP())
        return false;
    if (ctx.version >= 160) {
        if (!KxQrnReadCount(ctx, n, 4))
            return false;
        for (int32_t i = 0; i < n; ++i) {
            int32_t pos = 0;
            if (!ctx.in.ReadI32(pos))
                return false;
            Kxlayer* layer = ctx.model ? ctx.model->LayerAt(pos) : nullptr;
            if (!layer) {
                ctx.in.Fail(); // a layer position the model does not have
                return false;
            }
            layer->AddMember(this);
        }
    }
    return ctx.in.ReadU8(mark) && ctx.in.ReadU8(blank) && ctx.in.ReadU8(tiny) && ctx.in.ReadU8(bad);
}
