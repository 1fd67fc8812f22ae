/*
 * Presents the parameter curves of an edge use, or of a substitute list, as one chain evaluated by
 * a single parameter. The constructor throws on an empty chain, so the other methods may read the
 * first and last piece freely. PcurveAt expects the pieces in order of rising range, which the
 * reversal preserves.
 */
#include "model/KxeuINTEG.h"

#include "geometry/KxgeomBEZcrv.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/KxdbBREP.h"

#include <algorithm>
#include <stdexcept>

KxeuINTEGedge::KxeuINTEGedge(const KxdbEDGEuse& eu, const Kxtolerances& tol, bool against,
                             const KxpcurveLIST* instead)
    : straight(!instead && eu.PcurveLineP(tol))
{
    KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(instead ? *instead : eu.Pcurves());
    while (KxgeomBSPLcrv* c = it.NextItem())
        pieces.emplace_back(c);
    if (pieces.empty())
        throw std::invalid_argument("an edge use without pcurves bounds no integration domain");
    if (against) {
        // Each piece reversed on its own range, then moved to the mirrored range of the chain.
        const double ends = pieces.front()->RangeStart() + pieces.back()->RangeEnd();
        std::vector<KxrPTR<KxgeomBSPLcrv>> back;
        for (auto p = pieces.rbegin(); p != pieces.rend(); ++p) {
            // Works on a copy, so the curve taken from the list stays unchanged.
            auto c = KxMakeRef<KxgeomBSPLcrv>(**p);
            // For ranges [0, 1] and [1, 3], ends is 3: the last piece shifts by -1 to [0, 2], the
            // first by 2 to [2, 3].
            const double shift = ends - ((*p)->RangeStart() + (*p)->RangeEnd());
            c->Reverse();
            {
                KxgeomBSPLcrv::KnotEDIT edit(*c);
                for (double& k : edit.Values())
                    k += shift;
            }
            back.push_back(std::move(c));
        }
        pieces = std::move(back);
    }
    // Null entries keep bezier index-aligned with pieces.
    for (const auto& c : pieces)
        bezier.push_back(c->N() > c->Degree() ? std::make_unique<KxgeomBEZcrv>(*c) : nullptr);
}

KxeuINTEGedge::~KxeuINTEGedge() = default;

// At a joint the earlier piece wins; past the end the last one is used.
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
