#include "model/KxeuINTEG.h"

#include "curves/KxgeomBEZcrv.h"
#include "curves/KxgeomBSPLcrv.h"
#include "model/KxdbBREP.h"

#include <algorithm>
#include <stdexcept>

KxeuINTEGedge::KxeuINTEGedge(const KxdbEDGEuse& eu, const Kxtolerances& tol) : straight(eu.PcurveLineP(tol))
{
    KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(eu.Pcurves());
    while (KxgeomBSPLcrv* c = it.NextItem()) {
        pieces.emplace_back(c);
        bezier.push_back(c->N() > c->Degree() ? std::make_unique<KxgeomBEZcrv>(*c) : nullptr);
    }
    if (pieces.empty())
        throw std::invalid_argument("an edge use without pcurves bounds no integration domain");
}

KxeuINTEGedge::~KxeuINTEGedge() = default;

int KxeuINTEGedge::PcurveAt(double t) const
{
    for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i]->RangeEnd() >= t)
            return static_cast<int>(i);
    return static_cast<int>(pieces.size()) - 1;
}

double KxeuINTEGedge::StartParam() const
{
    return pieces.front()->RangeStart();
}

double KxeuINTEGedge::EndParam() const
{
    return pieces.back()->RangeEnd();
}

void KxeuINTEGedge::PointAt(double t, double* uv) const
{
    const KxgeomBSPLcrv& c = *pieces[static_cast<size_t>(PcurveAt(t))];
    double p[3];
    c.EvalDerivs(std::clamp(t, c.RangeStart(), c.RangeEnd()), 0, p, false, false);
    uv[0] = p[0];
    uv[1] = p[1];
}
