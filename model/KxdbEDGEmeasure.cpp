// How far an edge curve lies from the surfaces of the faces that use it, whether those faces
// meet tangentially along it, and the two topology steps of stitching and healing: moving a free
// edge's use onto another free edge, and collapsing an edge of zero length.
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxattri.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// The curve is sampled at a + k (b - a) / 7, k = 1..6: its ends are where the neighbouring edges
// meet and say nothing of this edge.
constexpr int kSamples = 6;

double SampleParam(const KxgeomBSPLcrv& c, int k)
{
    const double a = c.RangeStart(), b = c.RangeEnd();
    return a + k * (b - a) / 7.0;
}

double SqrDist(const double* a, const double* b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// A use of an edge being split carries its future sense ("splSense", int) and pcurves
// ("splPscs", pointer to a pcurve list) until the split is made; the measures take them in place
// of the use's own for as long as this record lives.
class KxsplitSTANDIN
{
  public:
    explicit KxsplitSTANDIN(KxdbEDGEuse* eu) : eu_(eu)
    {
        if (!eu_)
            return;
        int32_t kind = -1;
        const KxattriVALUE s = KxAttriFindKind(eu_->Attributes(), "splSense", kind);
        if (!s.AbsentP() && kind == KxattriInt) {
            savedSense_ = eu_->Sense();
            eu_->SetSense(s.i);
            senseSet_ = true;
        }
        const KxattriVALUE p = KxAttriFindKind(eu_->Attributes(), "splPscs", kind);
        if (!p.AbsentP() && kind == KxattriPointer && p.ptr) {
            list_ = static_cast<KxpcurveLIST*>(p.ptr);
            eu_->SwapPcurves(*list_);
        }
    }
    ~KxsplitSTANDIN()
    {
        if (list_)
            eu_->SwapPcurves(*list_);
        if (senseSet_)
            eu_->SetSense(savedSense_);
    }
    KxsplitSTANDIN(const KxsplitSTANDIN&) = delete;
    KxsplitSTANDIN& operator=(const KxsplitSTANDIN&) = delete;

  private:
    KxdbEDGEuse* eu_;
    KxpcurveLIST* list_ = nullptr;
    int32_t savedSense_ = 0;
    bool senseSet_ = false;
};

// The uses a measure looks at (representative first); none when the chosen ones have no
// pcurves.
int ChosenUses(const KxdbEDGE& edge, int which, KxdbEDGEuse* out[2])
{
    KxdbEDGEuse* r = edge.RepEu();
    KxdbEDGEuse* p = r ? r->GetPartner() : nullptr;
    if (p == r)
        p = nullptr;
    const bool rP = r && r->HasPcurvesP();
    const bool pP = p && p->HasPcurvesP();
    int n = 0;
    if (edge.SeamP()) {
        // Both uses lie on the one surface: one of them says it all.
        if (rP)
            out[n++] = r;
        else if (pP)
            out[n++] = p;
        return n;
    }
    switch (which) {
    case KxdbEDGE::kRepUse:
        if (rP)
            out[n++] = r;
        break;
    case KxdbEDGE::kPartnerUse:
        if (pP)
            out[n++] = p;
        break;
    default:
        if (rP)
            out[n++] = r;
        if (pP)
            out[n++] = p;
        break;
    }
    return n;
}

// The surface point and unit normal at the (u, v) of edge-curve parameter t on the use's face.
bool FacePointNormal(const KxdbEDGEuse& eu, double t, double* point, double* normal, Kxtolerances& tol)
{
    const KxgeomBSPLsrf* srf = eu.GetEvalSrf();
    double uv[2];
    if (!srf || eu.CrvParamToUv(t, tol, uv) != 0)
        return false;
    int kind = 0;
    return srf->UnitNormal(uv[0], uv[1], point, normal, kind, nullptr) == 0;
}

} // namespace

void KxdbEDGEuse::SwapPcurves(KxpcurveLIST& list)
{
    std::swap(pcurves, list);
}

double KxdbEDGE::MaxSrfGap(int which, Kxtolerances& tol) const
{
    KxdbEDGEuse* uses[2] = {nullptr, nullptr};
    const int n = ChosenUses(*this, which, uses);
    if (n == 0 || !crv)
        return -1.0;
    KxsplitSTANDIN first(uses[0]);
    KxsplitSTANDIN second(n > 1 ? uses[1] : nullptr);
    double worst = 0.0;
    for (int k = 1; k <= kSamples; ++k) {
        const double t = SampleParam(*crv, k);
        double P[3];
        crv->EvalDerivs(t, 0, P, false, false);
        for (int i = 0; i < n; ++i) {
            const KxgeomBSPLsrf* srf = uses[i]->GetEvalSrf();
            double uv[2];
            if (!srf || uses[i]->CrvParamToUv(t, tol, uv) != 0) {
                if (uses[i] == rep)
                    break; // the representative unmapped: the sample says nothing
                continue;
            }
            double S[3];
            if (srf->EvalDerivsUV(uv, 0, S, nullptr, false) != 0)
                continue;
            worst = std::max(worst, SqrDist(S, P));
        }
    }
    return std::sqrt(worst);
}

double KxdbEDGE::MaxSrfDist(int which, Kxtolerances& tol) const
{
    KxdbEDGEuse* uses[2] = {nullptr, nullptr};
    const int n = ChosenUses(*this, which, uses);
    if (n == 0 || !crv)
        return -1.0;
    double worst = 0.0;
    for (int k = 1; k <= kSamples; ++k) {
        const double t = SampleParam(*crv, k);
        for (int i = 0; i < n; ++i) {
            double uv[2], point[3], dist = 0.0;
            if (uses[i]->CrvParamToUvProj(t, tol, uv, point, dist) != 0) {
                if (uses[i] == rep)
                    break;
                continue;
            }
            worst = std::max(worst, dist);
        }
    }
    return worst;
}

bool KxdbEDGE::TangentFacesP(double& dist, Kxtolerances& tol) const
{
    KxdbEDGEuse* r = rep;
    KxdbEDGEuse* p = r ? r->GetPartner() : nullptr;
    if (!r || !p || p == r)
        return false; // a free edge has no second face to meet
    if (SeamP() || !r->HasPcurvesP() || !p->HasPcurvesP() || !crv)
        return true;
    KxsplitSTANDIN first(r);
    KxsplitSTANDIN second(p);
    // The bound on 1 - |cos| of the normals' angle: 0.01 pi / 180.
    constexpr double kParallel = 0.01 * 3.14159265358979323846 / 180.0;
    double worst = 0.0;
    for (int k = 1; k <= kSamples; ++k) {
        const double t = SampleParam(*crv, k);
        double P[3], S1[3], N1[3], S2[3], N2[3];
        crv->EvalDerivs(t, 0, P, false, false);
        if (!FacePointNormal(*r, t, S1, N1, tol))
            continue;
        worst = std::max(worst, SqrDist(S1, P));
        if (!FacePointNormal(*p, t, S2, N2, tol))
            continue;
        worst = std::max(worst, SqrDist(S2, P));
        if (std::fabs(1.0 - std::fabs(N1[0] * N2[0] + N1[1] * N2[1] + N1[2] * N2[2])) < kParallel) {
            dist = std::sqrt(worst);
            return true;
        }
    }
    dist = std::sqrt(worst);
    return false;
}

KxdbEDGE* KxdbEDGE::MergeInto(bool flip, KxdbEDGE* other, bool keepPcurves)
{
    KxdbEDGEuse* u = rep;
    // Both edges must be free: a use with a partner already has its second face.
    if (!other || other == this || !u || u->GetPartner())
        return other;
    KxdbEDGEuse* o = other->RepEu();
    if (o && o->GetPartner())
        return other;
    KxrPTR<KxdbEDGE> self(this); // the use holds what may be the last reference to this edge
    KxrPTR<KxdbEDGEuse> hold(u);
    rep = nullptr;
    u->SetEdge(other);
    if (o)
        o->SetPartner(u);
    else
        other->SetRepEu(u);
    if (flip)
        u->SetSense(u->Sense() == 0 ? 1 : 0);
    if (u->HasPcurvesP()) {
        if (KxdbLOOP* loop = u->GetLoop())
            loop->FreePspaceChain();
        if (keepPcurves)
            u->ReparamPcurves();
        else
            u->FreePcurves();
    }
    return other;
}

namespace
{

template <class T> void Record(KxrPTR<T> (&slots)[2], T* item)
{
    for (KxrPTR<T>& s : slots)
        if (!s) {
            s.reset(item);
            return;
        }
}

// The loop of a use that is its only real use has no area left once the edge is gone: the face
// goes when it has no other loop, else the loop leaves it.
void RemoveSliver(KxdbEDGEuse& eu, KxdbEDGE::KxcollapseOUT& out, bool report)
{
    KxdbLOOP* loop = eu.GetLoop();
    if (!loop)
        return;
    KxrPTR<KxdbLOOP> holdLoop(loop);
    if (KxdbFACE* face = loop->GetFace()) {
        KxrPTR<KxdbFACE> holdFace(face);
        if (face->Loops().Length() < 2) {
            Record(out.faces, face);
            if (report)
                KxGetMsgStream().PutErrorTag().PutText("Removed sliver face ").PutEntity(face).EndLine();
            if (KxdbSHELL* shell = face->GetShell())
                shell->RemoveFace(face);
        } else {
            face->RemoveLoop(loop);
        }
    }
    Record(out.loops, loop);
}

bool SliverP(const KxdbEDGEuse& eu)
{
    const KxdbLOOP* loop = eu.GetLoop();
    return loop && loop->RealEuCount() <= 1;
}

void TakeOutOfLoop(KxdbEDGEuse& eu)
{
    KxdbLOOP* loop = eu.GetLoop();
    eu.RemoveFromLoop();
    if (loop)
        loop->FreePspaceChain();
}

} // namespace

void KxdbEDGE::Collapse(KxcollapseOUT& out, bool report)
{
    KxrPTR<KxdbEDGE> self(this); // the uses taken out below may hold the last references
    KxrPTR<KxdbEDGEuse> r(rep);
    KxrPTR<KxdbEDGEuse> p(rep ? rep->GetPartner() : nullptr);
    if (p == r)
        p.reset();
    KxrPTR<KxdbVERTEX> s(start.get()), e(end.get());
    if (!r) {
        if (s)
            s->ReplaceBy(e.get());
        return;
    }
    if (!p) {
        if (SliverP(*r)) {
            RemoveSliver(*r, out, report);
            return;
        }
        if (s)
            s->ReplaceBy(e.get());
        TakeOutOfLoop(*r);
        return;
    }
    const bool rSliver = SliverP(*r);
    const bool pSliver = SliverP(*p);
    if (rSliver)
        RemoveSliver(*r, out, report);
    if (pSliver)
        RemoveSliver(*p, out, report);
    if (rSliver && pSliver)
        return;
    if (s && e && s != e) {
        // The vertex with fewer edges gives way (the start one at equal counts).
        if (e->Edges().Length() < s->Edges().Length())
            e->ReplaceBy(s.get());
        else
            s->ReplaceBy(e.get());
    }
    if (!rSliver)
        TakeOutOfLoop(*r);
    if (!pSliver)
        TakeOutOfLoop(*p);
}
