// Parameter-space point classification (see KxpspaceCLASSIFY.h).
#include "geometry/KxpspaceCLASSIFY.h"

#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxloopCROSS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

double Dist2D(const double* a, const double* b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// Projects P (z = 0) onto the chain's curve from pos.param; true with the new parameter and point.
bool Refine(KxcrvCRVintsec& chain, const double* P, KxbdryPOS& pos, double* foot, Kxtolerances& tol)
{
    const double X[3] = {P[0], P[1], 0.0};
    double t = pos.param, dist = DBL_MAX, pt[3];
    if (KxProjectPtToCrvFrom(chain.Curve(pos.curve), X, t, pt, dist, tol) != 0)
        return false;
    pos.param = t;
    if (foot) {
        foot[0] = pt[0];
        foot[1] = pt[1];
    }
    return true;
}

} // namespace

int KxSegHitsClassify(const std::vector<KxcrvINTrec>& hits, KxcrvCRVintsec& chain, const double* p0,
                      const double* p1, double x, double tau, KxbdryPOS& pos, Kxtolerances& tol)
{
    double best = DBL_MAX;
    bool found = false;
    for (const KxcrvINTrec& h : hits) {
        if (h.OverlapP()) {
            const double s0 = h.t1, s1 = h.x, c0 = h.t2, c1 = h.y;
            if (s0 < x && x < s1 + tau) {
                const double t = s1 > s0 ? (x - s0) / (s1 - s0) : 0.0;
                double c = (h.code & 3) == KxcrvINTrec::kOverlapAlong ? c0 + (c1 - c0) * t
                                                                      : c0 + (c1 - c0) * (1.0 - t);
                c = std::clamp(c, std::min(c0, c1), std::max(c0, c1));
                pos.curve = h.j;
                pos.param = c;
                pos.overlap = true;
                return KxPT_ON;
            }
            continue;
        }
        const double d = std::fabs(h.t1 - x);
        if (d < tau && d < best) {
            best = d;
            pos.curve = h.j;
            pos.param = h.t2;
            pos.overlap = false;
            found = true;
        }
    }
    if (found)
        return KxPT_ON;
    std::vector<KxcrvINTrec> work(hits);
    const int crossings = KxCountLoopCrossings(work, chain, p0, p1, x, tol);
    return crossings % 2 == 1 ? KxPT_INSIDE : KxPT_OUTSIDE;
}

int KxClassifyPt2D(KxcrvCRVintsec& chain, const double* P, int& status, KxbdryPOS& pos, Kxtolerances& tol)
{
    const KxgeomBOX& box = chain.Box();
    if (box.EmptyP() || P[0] < box.min[0] || P[0] > box.max[0] || P[1] < box.min[1] || P[1] > box.max[1])
        return KxPT_OUTSIDE;
    const double c = std::max(P[1] - box.min[1], P[0] - box.min[0]) + 1.0;
    const double d = std::max(box.max[0] - P[0], box.max[1] - P[1]);
    const double A[3] = {P[0] - c, P[1] - c, 0.0};
    const double B[3] = {P[0] + d + 1.0, P[1] + d + 1.0, 0.0};
    std::vector<KxcrvINTrec> hits;
    status = KxSegCrvIntersect2D(A, B, chain, hits, tol);
    if (status != 0 || hits.empty())
        return KxPT_OUTSIDE;
    const double len = Dist2D(A, B);
    const double x = Dist2D(P, A) / len;
    const double tau = tol.CompAcc() * tol.ParamRange() / len;
    const int r = KxSegHitsClassify(hits, chain, A, B, x, tau, pos, tol);
    if (r == KxPT_ON && pos.overlap)
        Refine(chain, P, pos, nullptr, tol);
    return r;
}

int KxClassifyPtInFace2D(std::span<KxcrvCRVintsec* const> chains, const double* P, int& status,
                         KxbdryPOS& pos, Kxtolerances& tol)
{
    pos.loop = -1;
    if (chains.empty())
        return KxPT_OUTSIDE;
    const int outer = KxClassifyPt2D(*chains[0], P, status, pos, tol);
    if (outer == KxPT_ON) {
        pos.loop = 0;
        return KxPT_ON;
    }
    if (outer == KxPT_OUTSIDE)
        return KxPT_OUTSIDE;
    for (size_t i = 1; i < chains.size(); ++i) {
        int st = 0;
        KxbdryPOS hole;
        const int r = KxClassifyPt2D(*chains[i], P, st, hole, tol);
        if (st != 0)
            continue;
        if (r == KxPT_ON) {
            pos = hole;
            pos.loop = int(i);
            status = st;
            return KxPT_ON;
        }
        if (r == KxPT_INSIDE)
            return KxPT_OUTSIDE;
    }
    return KxPT_INSIDE;
}

bool KxSegHitsNearest(const std::vector<KxcrvINTrec>& hits, double a, double b, KxbdryPOS& pos)
{
    bool haveBelow = false, haveAbove = false;
    double below = -DBL_MAX, above = DBL_MAX;
    KxbdryPOS pb, pa;
    auto consider = [&](double s, int j, double c) {
        if (s <= b) {
            if (!haveBelow || s > below) {
                below = s;
                pb.curve = j;
                pb.param = c;
                haveBelow = true;
            }
        } else if (!haveAbove || s < above) {
            above = s;
            pa.curve = j;
            pa.param = c;
            haveAbove = true;
        }
    };
    for (const KxcrvINTrec& h : hits) {
        if (h.OverlapP()) {
            const bool along = (h.code & 3) == KxcrvINTrec::kOverlapAlong;
            consider(h.t1, h.j, along ? h.t2 : h.y);
            consider(h.x, h.j, along ? h.y : h.t2);
        } else {
            consider(h.t1, h.j, h.t2);
        }
    }
    if (haveBelow && below >= a - KxGetTolerances().ComputationalAccuracy) {
        pos.curve = pb.curve;
        pos.param = pb.param;
        return true;
    }
    if (haveAbove) {
        pos.curve = pa.curve;
        pos.param = pa.param;
        return true;
    }
    return false;
}

bool KxMovePtOntoFace2D(std::span<KxcrvCRVintsec* const> chains, const double* P, double* Q,
                        const double* extents, const double* w, KxbdryPOS& pos, Kxtolerances& tol)
{
    const double L = std::max(extents[0], extents[1]);
    double D[2] = {Q[0] - P[0], Q[1] - P[1]};
    const double dl = std::hypot(D[0], D[1]);
    if (!(dl > 0.0) || !(L > 0.0))
        return false;
    D[0] /= dl;
    D[1] /= dl;
    const double A[3] = {P[0] - L * D[0], P[1] - L * D[1], 0.0};
    const double B[3] = {P[0] + L * D[0], P[1] + L * D[1], 0.0};
    const double len = Dist2D(A, B);
    const double l = Dist2D(P, A) / len, m = Dist2D(Q, A) / len;
    const double tau = std::fabs(D[0] * w[0] + D[1] * w[1]) / len;
    for (size_t i = 0; i < chains.size(); ++i) {
        std::vector<KxcrvINTrec> hits;
        KxSegCrvIntersect2D(A, B, *chains[i], hits, tol);
        KxbdryPOS found;
        const int r = KxSegHitsClassify(hits, *chains[i], A, B, m, tau, found, tol);
        auto place = [&](const KxbdryPOS& at) {
            double pt[9];
            chains[i]->Curve(at.curve).EvalDerivs(at.param, 0, pt, false, false);
            Q[0] = pt[0];
            Q[1] = pt[1];
        };
        if (r == KxPT_ON) {
            pos = found;
            pos.loop = int(i);
            double foot[2];
            if (!(found.overlap && Refine(*chains[i], Q, pos, foot, tol)))
                place(pos);
            else {
                Q[0] = foot[0];
                Q[1] = foot[1];
            }
            return true;
        }
        if ((i == 0 && r == KxPT_INSIDE) || (i > 0 && r == KxPT_OUTSIDE))
            continue;
        KxbdryPOS near;
        if (!KxSegHitsNearest(hits, l, m, near))
            return false;
        pos = near;
        pos.loop = int(i);
        place(pos);
        return true;
    }
    return false;
}
