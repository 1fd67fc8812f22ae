// The parameter-space curves (pcurves) of edge uses.
#include "curves/KxbsplBUILD.h"
#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxpcurvePROJECT.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace
{

std::vector<KxgeomBSPLcrv*> Pieces(const KxpcurveLIST& list)
{
    std::vector<KxgeomBSPLcrv*> out;
    KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(list);
    while (KxgeomBSPLcrv* c = it.NextItem())
        out.push_back(c);
    return out;
}

void MapRange(KxgeomBSPLcrv& c, double a, double b)
{
    c.knots.Reparam(a, b);
    c.ClearBreakpoints();
}

} // namespace

KxgeomBSPLcrv* KxdbEDGEuse::PcurveAt(double s, int32_t& index) const
{
    const auto pieces = Pieces(pcurves);
    if (pieces.empty()) {
        index = -1;
        return nullptr;
    }
    for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i]->RangeEnd() >= s) {
            index = static_cast<int32_t>(i);
            return pieces[i];
        }
    index = static_cast<int32_t>(pieces.size()) - 1;
    return pieces.back();
}

void KxdbEDGEuse::PcurveEval(double s, double* values, int derivs, int32_t* index) const
{
    const auto pieces = Pieces(pcurves);
    if (pieces.empty()) {
        if (index)
            *index = 0;
        return;
    }
    for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i]->RangeEnd() >= s) {
            pieces[i]->EvalDerivs(std::max(s, pieces[i]->RangeStart()), derivs, values, false, false);
            if (index)
                *index = static_cast<int32_t>(i);
            return;
        }
    pieces.back()->EvalDerivs(std::min(s, pieces.back()->RangeEnd()), derivs, values, false, false);
    if (index)
        *index = static_cast<int32_t>(pieces.size()) - 1;
}

void KxdbEDGEuse::PcrvPoint(double s, double* uv) const
{
    int32_t k = 0;
    const KxgeomBSPLcrv* c = PcurveAt(s, k);
    if (!c)
        throw std::logic_error("edge use without pcurves");
    double p[3];
    c->EvalDerivs(s, 0, p, false, false);
    uv[0] = p[0];
    uv[1] = p[1];
}

double KxdbEDGEuse::PcurveStartParam() const
{
    return pcurves.Head() ? pcurves.Head()->item->RangeStart() : 0.0;
}

double KxdbEDGEuse::PcurveEndParam() const
{
    return pcurves.Head() ? pcurves.Head()->prev->item->RangeEnd() : 0.0;
}

void KxdbEDGEuse::PcurveStartPt(double* uv) const
{
    double p[3] = {0, 0, 0};
    if (pcurves.Head())
        pcurves.Head()->item->StartPt(p);
    uv[0] = p[0];
    uv[1] = p[1];
}

void KxdbEDGEuse::PcurveEndPt(double* uv) const
{
    double p[3] = {0, 0, 0};
    if (pcurves.Head())
        pcurves.Head()->prev->item->EndPt(p);
    uv[0] = p[0];
    uv[1] = p[1];
}

void KxdbEDGEuse::SetPcurveStartPt(const double* uv)
{
    if (pcurves.Head()) {
        const double p[3] = {uv[0], uv[1], 0.0};
        pcurves.Head()->item->SetStartPt(p);
    }
}

void KxdbEDGEuse::SetPcurveEndPt(const double* uv)
{
    if (pcurves.Head()) {
        const double p[3] = {uv[0], uv[1], 0.0};
        pcurves.Head()->prev->item->SetEndPt(p);
    }
}

void KxdbEDGEuse::AddPcurve(KxgeomBSPLcrv* c)
{
    if (!c)
        return;
    if (c->Dim() != 2)
        throw std::invalid_argument("a pcurve is a plane curve");
    c->RequireValid();
    pcurves.Append(c);
    if (loop)
        loop->FreePspaceChain();
}

void KxdbEDGEuse::FreePcurves()
{
    pcurves.ReleaseAll();
    if (loop)
        loop->FreePspaceChain();
}

KxrPTR<KxgeomBSPLcrv> KxdbEDGEuse::JoinedPcurve() const
{
    const auto pieces = Pieces(pcurves);
    if (pieces.empty())
        return nullptr;
    if (pieces.size() == 1)
        return KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(*pieces[0]));
    return KxJoinPcurvePieces(pieces);
}

void KxdbEDGEuse::ReversePcurves()
{
    if (pcurves.EmptyP())
        return;
    // Reverse the ring and make the former last piece the head.
    pcurves.ReverseRing();
    if (pcurves.Head() != pcurves.Head()->next) {
        auto head = pcurves.DetachNode(pcurves.Head());
        pcurves.AppendNode(std::move(head));
    }
    auto pieces = Pieces(pcurves);
    for (KxgeomBSPLcrv* c : pieces)
        c->Reverse();
    if (pieces.size() >= 2) {
        double x = pieces.back()->knots.knots[0]; // the former first piece kept its range
        for (KxgeomBSPLcrv* c : pieces) {
            const double len = c->knots.knots[c->knots.KnotCount() - 1] - c->knots.knots[0];
            MapRange(*c, x, x + len);
            x += len;
        }
    }
    if (loop)
        loop->FreePspaceChain();
}

void KxdbEDGEuse::Reverse()
{
    if (sense != -1)
        sense = sense == 0 ? 1 : 0;
    ReversePcurves();
}

void KxdbEDGEuse::ReparamPcurves()
{
    const KxdbEDGE* e = GetEdge();
    auto pieces = Pieces(pcurves);
    if (pieces.empty() || !e || !e->Crv())
        return;
    const double a = e->Crv()->RangeStart();
    const double b = e->Crv()->RangeEnd();
    const double c = pieces.front()->RangeStart();
    const double d = pieces.back()->RangeEnd();
    double x = a;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const double end =
            i + 1 == pieces.size() || d == c ? b : a + (b - a) * (pieces[i]->RangeEnd() - c) / (d - c);
        MapRange(*pieces[i], x, end);
        x = end;
    }
    if (loop)
        loop->FreePspaceChain();
}

bool KxdbEDGEuse::PcurveLineP(const Kxtolerances& tol) const
{
    const double ptol = tol.PlanarityTolerance;
    double d1[2] = {0, 0};
    bool haveFirst = false;
    for (const KxgeomBSPLcrv* c : Pieces(pcurves)) {
        double p0[3], p1[3];
        c->StartPt(p0);
        c->EndPt(p1);
        double d[2] = {p1[0] - p0[0], p1[1] - p0[1]};
        const double len = std::hypot(d[0], d[1]);
        if (len <= 0.0)
            continue; // cannot be classified
        d[0] /= len;
        d[1] /= len;
        for (int i = 1; i < c->N(); ++i) {
            double q[3];
            c->GetCtlpt(i, q);
            const double cross = (q[0] - p0[0]) * d[1] - (q[1] - p0[1]) * d[0];
            if (std::fabs(cross) > ptol * len)
                return false;
        }
        if (!haveFirst) {
            d1[0] = d[0];
            d1[1] = d[1];
            haveFirst = true;
        } else if (std::fabs(d1[0] * d[0] + d1[1] * d[1]) < 1.0 - ptol) {
            return false;
        }
    }
    return true;
}

int KxdbEDGEuse::MakePcurve(double tolerance, Kxtolerances& tol)
{
    if (!pcurves.EmptyP())
        return 0;
    KxdbEDGE* e = GetEdge();
    KxgeomBSPLsrf* s = GetSurface();
    if (!e || !e->Crv() || !s)
        return 4;
    KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(*e->Crv()));
    if (sense == 1)
        c->Reverse();
    double err = -1.0;
    std::vector<KxrPTR<KxgeomBSPLcrv>> out = KxProjectEdgeCrvToSrf(*c, *s, tolerance, nullptr, tol, err);
    if (out.empty())
        return 4;
    fitError = err;
    for (auto& p : out)
        pcurves.Append(p.get());
    if (loop)
        loop->FreePspaceChain();
    return 0;
}

int KxdbEDGEuse::MakePcurveFrom(double tolerance, const double* startUv, Kxtolerances& tol)
{
    if (!pcurves.EmptyP())
        return 0;
    KxdbEDGE* e = GetEdge();
    KxgeomBSPLsrf* s = GetSurface();
    if (!e || !e->Crv() || !s)
        return 4;
    KxgeomBSPLcrv& c = *e->Crv();
    if (sense == 1)
        c.Reverse();
    double err = -1.0;
    std::vector<KxrPTR<KxgeomBSPLcrv>> out;
    try {
        out = KxProjectEdgeCrvToSrf(c, *s, tolerance, startUv, tol, err);
    } catch (...) {
        if (sense == 1)
            c.Reverse();
        throw;
    }
    if (sense == 1)
        c.Reverse();
    if (out.empty())
        return 4;
    for (auto& p : out)
        pcurves.Append(p.get());
    if (loop)
        loop->FreePspaceChain();
    return 0;
}

void KxdbEDGEuse::CloseGapToNext()
{
    KxdbEDGEuse* next = GetNextInLoop();
    if (!next || !next->HasPcurvesP() || !HasPcurvesP())
        return;
    double q[2];
    next->PcurveStartPt(q);
    if (sense == -1) {
        SetPcurveEndPt(q);
        if (loop)
            loop->FreePspaceChain();
        return;
    }
    double p[2];
    PcurveEndPt(p);
    KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(p, q, 2, 2);
    KxdbVERTEX* v = EndVtx();
    if (!seg || !v || !loop)
        return;
    auto* deg = new KxdbEDGEuse(v, node, seg.get(), NameTable());
    (void)deg; // the loop holds it
}

int KxdbEDGEuse::CrvParamToUv(double t, Kxtolerances& tol, double* uv, double* pcurveParam,
                              int32_t* piece) const
{
    (void)tol;
    if (pcurves.EmptyP()) {
        const KxgeomBSPLsrf* s = GetSurface();
        uv[0] = s ? s->RangeStart(0) : 0.0;
        uv[1] = s ? s->RangeStart(1) : 0.0;
        return 4;
    }
    const KxdbEDGE* e = GetEdge();
    double s = t;
    if (sense == 1 && e && e->Crv())
        s = e->Crv()->RangeStart() + e->Crv()->RangeEnd() - t;
    double val[3];
    int32_t k = 0;
    PcurveEval(s, val, 0, &k);
    uv[0] = val[0];
    uv[1] = val[1];
    if (pcurveParam)
        *pcurveParam = s;
    if (piece)
        *piece = k;
    return 0;
}
