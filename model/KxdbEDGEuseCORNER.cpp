// Directions at the corner between two edge uses of a loop, and the sides of
// the surface's parameter box that a pcurve chain runs along.
#include "geometry/KxangleRANGE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxvecMATH.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"

#include <cmath>
#include <numbers>

namespace
{

// Unit tangent of a use's edge curve at t, turned along the use (sign +1) or
// against it (sign -1).
bool UseTangent(const KxdbEDGEuse& eu, double t, double sign, double* out)
{
    const KxgeomBSPLcrv* c = eu.GetEdge() ? eu.GetEdge()->Crv() : nullptr;
    double pt[6];
    if (!c || KxCrvTangentDir(*c, t, pt, false) != 0)
        return false;
    const double s = eu.Sense() == 1 ? -sign : sign;
    for (int i = 0; i < 3; ++i)
        out[i] = s * pt[3 + i];
    return true;
}

// The sides of the parameter box a point lies on within tol: up to two (at a
// corner), in side order; -1 where there is none.
void PtOnSides(const KxgeomBSPLsrf& srf, const double* uv, double tol, int* sides)
{
    const double at[4] = {std::fabs(uv[1] - srf.RangeStart(1)), std::fabs(uv[0] - srf.RangeEnd(0)),
                          std::fabs(uv[1] - srf.RangeEnd(1)), std::fabs(uv[0] - srf.RangeStart(0))};
    sides[0] = sides[1] = -1;
    int k = 0;
    for (int i = 0; i < 4 && k < 2; ++i)
        if (at[i] <= tol)
            sides[k++] = i;
}

bool OppositeP(const int* sides)
{
    return sides[0] >= 0 && sides[1] >= 0 && (sides[0] + 2) % 4 == sides[1] % 4;
}

// Keeps the candidates that the point's sides also hold; false when none is left.
bool Narrow(int* cand, const int* point)
{
    int kept[2] = {-1, -1};
    int k = 0;
    for (int i = 0; i < 2; ++i)
        if (cand[i] >= 0 && (cand[i] == point[0] || cand[i] == point[1]))
            kept[k++] = cand[i];
    cand[0] = kept[0];
    cand[1] = kept[1];
    return k > 0;
}

} // namespace

int KxdbEDGEuse::SrfBdrySide(double tolerance) const
{
    const KxgeomBSPLsrf* srf = GetSurface();
    auto* head = pcurves.Head();
    if (!srf || !head)
        return -1;
    double p[3];
    head->item->StartPt(p);
    int cand[2];
    PtOnSides(*srf, p, tolerance, cand);
    if (cand[0] < 0 || OppositeP(cand))
        return -1;
    int classified = 1;
    auto test = [&](const double* q) {
        int sides[2];
        PtOnSides(*srf, q, tolerance, sides);
        ++classified;
        return !OppositeP(sides) && Narrow(cand, sides);
    };
    auto* n = head;
    do {
        const KxgeomBSPLcrv& c = *n->item;
        for (int i = c.N(); i >= 1; --i) {
            double q[3];
            c.GetCtlpt(i, q);
            if (!test(q))
                return -1;
        }
        n = n->next;
    } while (n != head);
    if (classified == 2) { // a single straight segment: its middle too
        const KxgeomBSPLcrv& c = *head->item;
        double q[3];
        c.EvalDerivs(0.5 * (c.RangeStart() + c.RangeEnd()), 0, q, false, false);
        if (!test(q))
            return -1;
    }
    double a[2], b[2];
    PcurveStartPt(a);
    PcurveEndPt(b);
    double d[2] = {b[0] - a[0], b[1] - a[1]};
    const double len = std::hypot(d[0], d[1]);
    if (len <= 0.0)
        return cand[0];
    static constexpr double kDir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int c : cand)
        if (c >= 0 && std::fabs(d[0] * kDir[c][0] + d[1] * kDir[c][1]) / len > 0.8)
            return c;
    return -1;
}

bool KxdbEDGEuse::CornerDirs(bool atEnd, double* d1, double* d2, double tolerance) const
{
    const KxdbEDGEuse* first = atEnd ? this : PrevRealInLoop();
    const KxdbEDGEuse* second = atEnd ? NextRealInLoop() : this;
    if (!first || !second || first->DegenerateP() || second->DegenerateP())
        return false;
    const KxgeomBSPLcrv* c1 = first->GetEdge() ? first->GetEdge()->Crv() : nullptr;
    const KxgeomBSPLcrv* c2 = second->GetEdge() ? second->GetEdge()->Crv() : nullptr;
    if (!c1 || !c2)
        return false;
    // The first use's end and the second use's start, and the inward steps.
    double t1 = first->Sense() == 0 ? c1->RangeEnd() : c1->RangeStart();
    double t2 = second->Sense() == 0 ? c2->RangeStart() : c2->RangeEnd();
    const double step1 = (first->Sense() == 0 ? -0.005 : 0.005) * (c1->RangeEnd() - c1->RangeStart());
    const double step2 = (second->Sense() == 0 ? 0.005 : -0.005) * (c2->RangeEnd() - c2->RangeStart());
    for (int i = 0; i <= 100; ++i) {
        if (!UseTangent(*first, t1, -1.0, d1) || !UseTangent(*second, t2, 1.0, d2))
            return false;
        if (KxDotProduct(d1, d2, 3) < 1.0 - tolerance)
            return true;
        t1 += step1;
        t2 += step2;
    }
    return false;
}

bool KxdbEDGEuse::CornersApartP(bool atEnd, const KxdbEDGEuse& other, bool otherAtEnd, double margin,
                                const Kxtolerances& tol, bool& undecided) const
{
    // Sides count as one direction while their cosine stays within this of 1.
    const double parallel = 0.5 * tol.AngleTolerance * tol.AngleTolerance;
    int overlap = 0;
    undecided = !KxCornerWedgesOverlap(*this, atEnd, other, otherAtEnd, margin, parallel, overlap);
    return !undecided && overlap == 0;
}

bool KxCornerWedgesOverlap(const KxdbEDGEuse& a, bool atEndA, const KxdbEDGEuse& b, bool atEndB,
                           double angTol, double tolerance, int& overlap)
{
    double a1[3], a2[3], b1[3], b2[3];
    if (!a.CornerDirs(atEndA, a1, a2, tolerance) || !b.CornerDirs(atEndB, b1, b2, tolerance))
        return false;
    double na[3], nb[3];
    KxCrossProduct(na, a2, a1);
    KxCrossProduct(nb, b2, b1);
    double la = 0.0, lb = 0.0;
    KxNormalizeLen(na, na, &la, 3);
    KxNormalizeLen(nb, nb, &lb, 3);
    if (la < 1e-5 && lb < 1e-5)
        return false; // both corners straight
    if (la > 1e-7 && lb > 1e-7 && KxDotProduct(na, nb, 3) < 0.95)
        return false; // corners in different planes
    double n[3];
    for (int i = 0; i < 3; ++i)
        n[i] = la <= 1e-7 ? nb[i] : lb <= 1e-7 ? na[i] : 0.5 * (na[i] + nb[i]);
    KxframeREC frame;
    const double origin[3] = {0, 0, 0};
    KxFrameFromAxes(frame, origin, n, a1);
    if (KxFrameOrthonormalize(frame) != 0)
        return false;
    auto wedge = [&frame](const double* d1, const double* d2, KxangleRANGE* parts) {
        const double s = KxAngleInFrame(frame.xAxis, frame.yAxis, d2);
        double e = KxAngleInFrame(frame.xAxis, frame.yAxis, d1);
        if (e < s)
            e += 2.0 * std::numbers::pi;
        parts[1] = KxangleRANGE::Empty();
        KxangleRANGE(s, e).Normalize(parts[0], parts[1]);
    };
    KxangleRANGE wa[2], wb[2];
    wedge(a1, a2, wa);
    wedge(b1, b2, wb);
    overlap = 0;
    for (const auto& p : wa)
        for (const auto& q : wb)
            if (!p.EmptyP() && !q.EmptyP() && std::min(p.end, q.end) - std::max(p.start, q.start) > angTol)
                overlap = 1;
    return true;
}

int KxdbEDGEuse::SrfBdrySideByChord() const
{
    const KxgeomBSPLsrf* srf = GetSurface();
    if (!srf || pcurves.EmptyP())
        return -1;
    double p[2], q[2];
    PcurveStartPt(p);
    PcurveEndPt(q);
    if (std::fabs(q[0] - p[0]) > std::fabs(q[1] - p[1]))
        return p[1] < 0.5 * (srf->RangeStart(1) + srf->RangeEnd(1)) ? 0 : 2;
    return p[0] < 0.5 * (srf->RangeStart(0) + srf->RangeEnd(0)) ? 3 : 1;
}
