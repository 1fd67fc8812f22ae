// The one analytic-face builder and seam rule of the readers (see KximportFACE.h).
#include "import/KximportFACE.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxbdrySRF.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfPROJECT.h"
#include "model/KxbdryVIEW.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxtopoWALK.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace
{

// The plane over the box: the box's centre moved along the normal onto the plane is the middle
// of the rectangle, so that a plane whose own origin lies far from the face loses no digits.
// Loops that are a segment of a line (a sliver face of two edges) have a box that lies on a line
// of the plane: its thin sides are widened about their middle so that the rectangle has a width.
KxrPTR<KxgeomBSPLsrf> PlaneOverBox(const KxframeREC& f, const KxgeomBOX& given)
{
    if (given.EmptyP())
        return {};
    KxgeomBOX box = given;
    const double side = box.MaxSide();
    double u[2], v[2];
    box.AxisRange(u, f.origin, f.xAxis);
    box.AxisRange(v, f.origin, f.yAxis);
    constexpr double kThin = 1e-9, kWidth = 0.01;
    if (side > 0 && (u[1] - u[0] <= kThin * side || v[1] - v[0] <= kThin * side))
        for (int k = 0; k < box.dimension; ++k)
            if (box.max[k] - box.min[k] < kWidth * side) {
                const double m = 0.5 * (box.min[k] + box.max[k]);
                box.min[k] = m - kWidth * side;
                box.max[k] = m + kWidth * side;
            }
    double c[3], d[3];
    box.Centre(c);
    KxSubVectors(d, c, f.origin, 3);
    KxAddScaled(c, -KxDotProduct(d, f.zAxis, 3), f.zAxis, 3);
    return KxPlaneBsplSrfOverBox(c, f.xAxis, f.yAxis, box);
}

// A torus whose minor radius exceeds its major one crosses its axis: its tube circles overlap in
// the outer apple and the inner lemon. A face lies on the part that its loops' points lie on (the
// nearer of the two circles of the points' half-plane; the points vote).
bool LoopsOnLemonP(const KxframeREC& f, double R, double r, const KxbdryLOOPS& loops)
{
    KxLoopsEdgeSampler sampler(4, loops);
    double p[3];
    int lemon = 0, apple = 0;
    while (sampler.Next(p)) {
        double d[3];
        KxSubVectors(d, p, f.origin, 3);
        const double h = KxDotProduct(d, f.zAxis, 3);
        KxAddScaled(d, -h, f.zAxis, 3);
        const double rho = std::sqrt(KxDotProduct(d, d, 3));
        const double offApple = std::fabs(std::hypot(rho - R, h) - r);
        const double offLemon = std::fabs(std::hypot(rho + R, h) - r);
        ++(offLemon < offApple ? lemon : apple);
    }
    return lemon > apple;
}

} // namespace

KxrPTR<KxgeomBSPLsrf> KxImportAnalyticSrf(const KximportANALYTIC& form, const KxbdryLOOPS& loops,
                                          const KxgeomBOX& givenBox, Kxtolerances& tol)
{
    const KxframeREC& f = form.frame;
    const bool bounded = !loops.EmptyP();
    switch (form.kind) {
    case KximportANALYTIC::kPlane: {
        KxgeomBOX box(3);
        KxBdryCrvBox(loops, nullptr, box);
        KxBoxMergeInto(box, givenBox);
        return PlaneOverBox(f, box);
    }
    case KximportANALYTIC::kCylinder:
        if (bounded)
            return KxCylBsplSrfForBdry(f, form.radius, loops, 1.0, tol);
        if (givenBox.EmptyP())
            return {};
        return KxCylBsplSrfRange(form.radius, f.origin, f.zAxis, f.xAxis, 0.0, 2 * KxPI, givenBox, false);
    case KximportANALYTIC::kCone: {
        if (!std::isfinite(form.halfAngle) || !(std::fabs(form.halfAngle) < KxPI / 2))
            return {};
        const double r0 = std::fabs(form.radius) <= tol.ComputationalAccuracy ? 0.0 : form.radius;
        if (bounded)
            return KxConeBsplSrfForBdry(f, form.halfAngle, r0, loops, givenBox, 1.0, tol);
        if (givenBox.EmptyP())
            return {};
        return KxConeBsplSrfRange(r0, form.halfAngle, f.origin, f.zAxis, f.xAxis, 0.0, 2 * KxPI, givenBox,
                                  false);
    }
    case KximportANALYTIC::kSphere: {
        const KxtolSIZEscope size(tol, form.radius);
        return KxSphereBsplSrfForBdry(f, form.radius, loops, givenBox, tol);
    }
    case KximportANALYTIC::kTorus: {
        const double R = form.radius, r = form.minorRadius;
        if (!std::isfinite(R) || !(r > 0.0))
            return {};
        const KxtolSIZEscope size(tol, std::fabs(R) + r);
        if (std::fabs(R) < 1e-6)
            return KxSphereBsplSrfForBdry(f, r, loops, givenBox, tol);
        if (bounded && R > 0.0 && r > R && LoopsOnLemonP(f, R, r, loops)) {
            KximportANALYTIC lemon = form;
            lemon.kind = KximportANALYTIC::kSpindleTorus;
            lemon.innerSpindle = true;
            return KxImportAnalyticSrf(lemon, loops, givenBox, tol);
        }
        return KxTorusBsplSrfForBdry(f, R, r, loops, form.faceSense, nullptr, tol);
    }
    case KximportANALYTIC::kSpindleTorus: {
        const double R = form.radius, r = form.minorRadius;
        if (!std::isfinite(R) || !(r > 0.0))
            return {};
        const KxtolSIZEscope size(tol, std::fabs(R) + r);
        KxrPTR<KxgeomBSPLsrf> s = KxSpindleTorusBsplSrfForBdry(form.innerSpindle ? -std::fabs(R) : R, r, f,
                                                               loops, nullptr, DBL_MAX, DBL_MAX, tol);
        // The lemon's tube runs the other way round.
        if (s && form.innerSpindle)
            s->ReverseV();
        return s;
    }
    case KximportANALYTIC::kEllCylinder:
        return KxEllCylBsplSrfForBdry(f, form.radius, form.minorRadius, loops, tol);
    case KximportANALYTIC::kEllCone:
        if (!std::isfinite(form.halfAngle) || !(std::fabs(form.halfAngle) < KxPI / 2))
            return {};
        return KxEllConeBsplSrfForBdry(f, form.halfAngle, form.radius, form.minorRadius, loops, givenBox,
                                       tol);
    }
    return {};
}

KxgeomBOX KxImportGivenBox(const KximportANALYTIC& form, const KxbdryLOOPS& loops, const KxgeomBOX& reach,
                           const KxgeomBOX* points)
{
    if (form.kind == KximportANALYTIC::kSphere && points)
        return *points;
    if (form.kind == KximportANALYTIC::kCone && !loops.EmptyP())
        return points ? *points : KxgeomBOX(3);
    return reach;
}

KximportSEAM KxImportSeamOfLoops(const std::vector<KxdbLOOP*>& loops)
{
    KximportSEAM seam;
    const double* closed = nullptr;
    for (const KxdbLOOP* l : loops) {
        if (!l)
            continue;
        KxpLiter<KxdbEDGEuse*, KxeuRING> it(l->Ring());
        while (KxdbEDGEuse* eu = it.NextItem()) {
            const KxdbEDGE* e = eu->GetEdge();
            if (!e || eu->DegenerateP())
                continue;
            const bool closedEdge = e->StartVtx() && e->StartVtx() == e->EndVtx();
            if (const KxdbEDGEuse* p = eu->GetPartner();
                p && p != eu && !closedEdge &&
                std::find(loops.begin(), loops.end(), p->GetLoop()) != loops.end()) {
                const KxgeomBSPLcrv* c = e->Crv();
                if (c && c->EvalDerivs(0.5 * (c->RangeStart() + c->RangeEnd()), 0, seam.point, false,
                                       false) == 0) {
                    seam.found = seam.seamEdge = true;
                    return seam;
                }
                if (const KxdbVERTEX* v = eu->StartVtx()) {
                    std::copy_n(v->Point(), 3, seam.point);
                    seam.found = seam.seamEdge = true;
                    return seam;
                }
            }
            if (!closed && closedEdge)
                closed = e->StartVtx()->Point();
        }
    }
    if (closed) {
        std::copy_n(closed, 3, seam.point);
        seam.found = true;
    }
    return seam;
}

bool KxImportPlaceSeam(KxgeomBSPLsrf& srf, const KximportSEAM& seam, Kxtolerances& tol)
{
    return seam.found && KxTurnSeamOntoPoint(srf, seam.point, tol);
}

namespace
{

// The vertex of a loop made of one closed edge; null for any other loop.
KxdbVERTEX* ClosedLoopVertex(const KxdbLOOP& loop)
{
    if (loop.EuCount() != 1)
        return nullptr;
    const KxdbEDGEuse* eu = loop.Ring().Head()->item;
    const KxdbEDGE* e = eu ? eu->GetEdge() : nullptr;
    return e && e->StartVtx() == e->EndVtx() ? e->StartVtx() : nullptr;
}

// The point projects onto the surface at either end of a parameter that runs a full turn (its
// seam).
bool OnSeamP(KxgeomBSPLsrf& srf, const double* p, Kxtolerances& tol)
{
    double uv[2], q[3], dist = DBL_MAX;
    if (KxProjectPtToSrf(srf, p, uv, q, dist, tol) != 0)
        return false;
    for (int k = 0; k < 2; ++k) {
        const double t0 = srf.RangeStart(k), t1 = srf.RangeEnd(k);
        if (std::fabs(t1 - t0 - 2 * KxPI) < 1e-9 && (uv[k] - t0 <= 1e-6 || t1 - uv[k] <= 1e-6))
            return true;
    }
    return false;
}

// The direction the loop's one closed edge runs at its vertex; false for none.
bool ClosedLoopTangent(const KxdbLOOP& loop, double* t)
{
    const KxdbEDGEuse* eu = loop.Ring().Head()->item;
    const KxgeomBSPLcrv* c = eu && eu->GetEdge() ? eu->GetEdge()->Crv() : nullptr;
    double d[6];
    if (!c || c->EvalDerivs(c->RangeStart(), 1, d, false, false) != 0)
        return false;
    KxScaleVector(t, eu->Sense() == 1 ? -1.0 : 1.0, d + 3, 3);
    return true;
}

// The part of the seam of a surface of revolution from a to b, both on it: the profile iso-curve
// at the start of the direction that runs the full turn, between the points' other parameters.
KxrPTR<KxgeomBSPLcrv> SeamCrvBetween(KxgeomBSPLsrf& srf, const double* a, const double* b, Kxtolerances& tol)
{
    double ua[2], ub[2], q[3], dist = DBL_MAX;
    if (KxProjectPtToSrf(srf, a, ua, q, dist, tol) != 0 || KxProjectPtToSrf(srf, b, ub, q, dist, tol) != 0)
        return {};
    for (int k = 0; k < 2; ++k) {
        const double t0 = srf.RangeStart(k), t1 = srf.RangeEnd(k);
        if (!(std::fabs(t1 - t0 - 2 * KxPI) < 1e-9))
            continue;
        KxrPTR<KxgeomBSPLcrv> c = srf.IsoCrvPart(t0, 1 - k, ua[1 - k], ub[1 - k]);
        double s[3], e[3];
        if (!c)
            return c;
        c->StartPt(s);
        c->EndPt(e);
        const double gap = std::max(KxSqrDistance(s, a, 3), KxSqrDistance(e, b, 3));
        return gap <= tol.ComputationalAccuracy * tol.ComputationalAccuracy ? c : KxrPTR<KxgeomBSPLcrv>();
    }
    return {};
}

} // namespace

bool KxImportJoinBandLoops(KxgeomBSPLsrf& srf, std::vector<KxrPTR<KxdbLOOP>>& loops, KxnameTABLE* table,
                           Kxtolerances& tol)
{
    // On a cylinder or cone the line between two points on the seam is a line of the surface; on
    // a surface of revolution the seam is the profile turned to it.
    const int32_t kind = srf.analy ? srf.analy->kind : 0;
    const bool straight = kind == KxanalySRF::KIND_CIR_CYLINDER || kind == KxanalySRF::KIND_CIR_CONE;
    if (loops.size() != 2 || (!straight && kind != KxanalySRF::KIND_REVOLVE))
        return false;
    KxdbVERTEX* a = ClosedLoopVertex(*loops[0]);
    KxdbVERTEX* b = ClosedLoopVertex(*loops[1]);
    if (!a || !b || a == b)
        return false;
    KxTurnSeamOntoPoint(srf, a->Point(), tol);
    if (!OnSeamP(srf, a->Point(), tol) || !OnSeamP(srf, b->Point(), tol))
        return false;
    // The two circles of a band's boundary run opposite ways round the axis; on one line of the
    // surface their directions there are then opposite. Else the one loop would not close round.
    double ta[3], tb[3];
    if (!ClosedLoopTangent(*loops[0], ta) || !ClosedLoopTangent(*loops[1], tb) ||
        !(KxDotProduct(ta, tb, 3) < 0.0))
        return false;
    KxrPTR<KxgeomBSPLcrv> line = straight ? KxBsplLineSeg(a->Point(), b->Point(), 1, 3)
                                          : SeamCrvBetween(srf, a->Point(), b->Point(), tol);
    if (!line)
        return false;
    KxrPTR<KxdbEDGE> seam(new KxdbEDGE(a, b, line.get(), table));
    KxdbEDGEuse* first = loops[0]->Ring().Head()->item;
    KxrPTR<KxdbEDGEuse> second(loops[1]->Ring().Head()->item);
    auto* up = new KxdbEDGEuse(seam.get(), first->GetNode(), nullptr, true, table);
    loops[1]->RemoveEuNode(second->GetNode());
    up->InsertInLoop(second.get(), false);
    new KxdbEDGEuse(seam.get(), second->GetNode(), up, false, table);
    loops.pop_back();
    return true;
}

namespace
{

// Four uses of two closed edges, each edge used both ways and its uses apart: the bound of a
// closed surface cut open along two circles through one vertex.
bool TwoCirclesBothWaysP(const std::vector<KxdbEDGEuse*>& uses)
{
    if (uses.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        const KxdbEDGE* e = uses[i]->GetEdge();
        if (!e || e->StartVtx() != e->EndVtx() || e != uses[(i + 2) % 4]->GetEdge() ||
            e == uses[(i + 1) % 4]->GetEdge() || !e->Crv() || uses[i]->Sense() == uses[(i + 2) % 4]->Sense())
            return false;
    }
    return true;
}

} // namespace

bool KxImportWholeSurfaceLoopP(const KxgeomBSPLsrf& srf, const std::vector<KxrPTR<KxdbLOOP>>& loops,
                               Kxtolerances& tol)
{
    if (loops.size() != 1 || loops[0]->EuCount() != 4 || !srf.analy ||
        (srf.analy->kind != KxanalySRF::KIND_TORUS && srf.analy->kind != KxanalySRF::KIND_REVOLVE))
        return false;
    for (int k = 0; k < 2; ++k)
        if (std::fabs(srf.RangeEnd(k) - srf.RangeStart(k) - 2 * KxPI) >= 1e-9)
            return TwoCirclesBothWaysP(KxLoopUses(*loops[0])) && srf.FullyClosedP(tol);
    return false;
}

bool KxImportOrderWholeTorusLoop(KxgeomBSPLsrf& srf, std::vector<KxrPTR<KxdbLOOP>>& loops, bool turned,
                                 Kxtolerances& tol)
{
    const auto fullTurn = [&](int k) {
        return std::fabs(srf.RangeEnd(k) - srf.RangeStart(k) - 2 * KxPI) < 1e-9;
    };
    if (loops.size() != 1 || loops[0]->EuCount() != 4 || !srf.analy ||
        (srf.analy->kind != KxanalySRF::KIND_TORUS && srf.analy->kind != KxanalySRF::KIND_REVOLVE) ||
        !fullTurn(0) || !fullTurn(1))
        return false;
    const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loops[0]);
    if (!TwoCirclesBothWaysP(uses))
        return false;
    double uv[2], q[3], dist = DBL_MAX, d[9];
    const double* p = uses[0]->GetEdge()->StartVtx()->Point();
    if (KxProjectPtToSrf(srf, p, uv, q, dist, tol) != 0 ||
        srf.EvalDerivs(uv[0], uv[1], 1, d, nullptr, false) != 0)
        return false;
    const double lu = KxVecLength(d + 3, 3), lv = KxVecLength(d + 6, 3);
    if (!(lu > 0.0) || !(lv > 0.0))
        return false;
    // Where the first two uses head from the vertex in the parameter plane.
    double a[2], b[2];
    for (int i = 0; i < 2; ++i) {
        const KxgeomBSPLcrv* c = uses[i]->GetEdge()->Crv();
        double cd[6], t[3];
        if (c->EvalDerivs(c->RangeStart(), 1, cd, false, false) != 0)
            return false;
        KxScaleVector(t, uses[i]->Sense() == 1 ? -1.0 : 1.0, cd + 3, 3);
        double* w = i == 0 ? a : b;
        w[0] = KxDotProduct(t, d + 3, 3) / lu;
        w[1] = KxDotProduct(t, d + 6, 3) / lv;
    }
    const double turn = (a[0] * b[1] - a[1] * b[0]) * (turned ? -1.0 : 1.0);
    if (!(turn < 0.0))
        return false;
    // The second edge's two uses change places: the loop then turns the other way round the cut
    // surface and keeps the same uses.
    KxrPTR<KxdbEDGEuse> second(uses[1]), fourth(uses[3]);
    loops[0]->RemoveEuNode(fourth->GetNode());
    loops[0]->RemoveEuNode(second->GetNode());
    uses[0]->InsertInLoop(fourth.get(), false);
    uses[2]->InsertInLoop(second.get(), false);
    return true;
}

// Whether the seam found for these loops is to be placed: a seam edge always; the vertex of a
// closed edge only on a cylinder or cone and when that edge goes round the axis (the band of two
// such circles is then joined across the seam). A closed edge beside the axis (a dimple in the
// side of a sphere) would be cut by a seam through its vertex a second time.
bool KxImportSeamWantedP(const KximportSEAM& seam, const KxbdryLOOPS& bdry, const KximportANALYTIC& form)
{
    if (!seam.found)
        return false;
    if (seam.seamEdge)
        return true;
    // A whole torus is bounded by one loop of its two seam circles through one vertex, each run
    // both ways: its seams go through that vertex, or the face is cut across the tube.
    if (form.kind == KximportANALYTIC::kTorus)
        for (const KxbdryLOOP& loop : bdry.loops)
            if (loop.uses.size() == 4 &&
                std::all_of(loop.uses.begin(), loop.uses.end(), [](const KxbdryUSE& u) { return u.closed; }))
                return true;
    // On a sphere or torus a closed edge round the axis bounds a cap or a band that the
    // preparation closes as it is; a seam through its vertex only makes it cut the face there.
    if (form.kind != KximportANALYTIC::kCylinder && form.kind != KximportANALYTIC::kCone &&
        form.kind != KximportANALYTIC::kEllCylinder && form.kind != KximportANALYTIC::kEllCone)
        return false;
    return KxImportClosedEdgeRoundAxisP(bdry, form.frame);
}

bool KxImportClosedEdgeRoundAxisP(const KxbdryLOOPS& bdry, const KxframeREC& axis)
{
    for (const KxbdryLOOP& loop : bdry.loops)
        for (const KxbdryUSE& use : loop.uses) {
            if (!use.closed || !use.crv)
                continue;
            KxaxisWALK w;
            if (!KxWalkAboutAxis(*use.crv, axis, w) || std::fabs(w.turn) > std::numbers::pi)
                return true;
        }
    return false;
}

void KxImportPlaceFaceSeam(KxgeomBSPLsrf& srf, const KximportSEAM& seam, const KxbdryLOOPS& bdry,
                           const KximportSEAMsurface& known, Kxtolerances& tol)
{
    bool wanted = seam.found;
    if (wanted && !seam.seamEdge) {
        if (known.form)
            wanted = KxImportSeamWantedP(seam, bdry, *known.form);
        else if (known.revolutionAxis)
            wanted = KxImportClosedEdgeRoundAxisP(bdry, *known.revolutionAxis);
    }
    if (wanted) {
        KxImportPlaceSeam(srf, seam, tol);
        return;
    }
    // A closed edge round the axis (a cap's rim) leaves no gap for the seam: the seam stays where
    // the surface has it, and the preparation closes the cap as it is.
    const KxframeREC* axis = known.form ? &known.form->frame : known.revolutionAxis;
    if (axis && !KxImportClosedEdgeRoundAxisP(bdry, *axis))
        KxImportSeamIntoGap(srf, bdry, tol);
}

bool KxImportSeamIntoGap(KxgeomBSPLsrf& srf, const KxbdryLOOPS& bdry, Kxtolerances& tol)
{
    int dir = -1;
    for (int k = 0; k < 2 && dir < 0; ++k)
        if (std::fabs(srf.RangeEnd(k) - srf.RangeStart(k) - 2.0 * std::numbers::pi) < 1e-9)
            dir = k;
    if (dir < 0 || !srf.analy || bdry.EmptyP())
        return false;
    const double t0 = srf.RangeStart(dir), t1 = srf.RangeEnd(dir);
    // Where round the axis the loops run: the parameters of points along their edges. Points on
    // an axis (a pole, an apex) have no place round it and are passed over.
    std::vector<double> at;
    KxLoopsEdgeSampler sampler(16, bdry);
    double p[3];
    double uv[2] = {0, 0};
    while (sampler.Next(p)) {
        double q[3], dist = DBL_MAX;
        if (KxProjectPtToSrf(srf, p, uv, q, dist, tol) != 0)
            return false;
        double d[9];
        if (srf.EvalDerivs(uv[0], uv[1], 1, d, nullptr, false) != 0)
            return false;
        const double* along = d + 3 * (dir + 1);
        if (KxVecLength(along, 3) < 1e-9 * std::max(1.0, srf.CtlptBoxSize()))
            continue;
        at.push_back(std::clamp(uv[dir], t0, t1));
    }
    if (at.size() < 2)
        return false;
    std::sort(at.begin(), at.end());
    // The largest gap between neighbours, the one across the seam included.
    const double period = t1 - t0;
    double gap = at.front() + period - at.back(), from = at.back();
    bool acrossSeam = true;
    for (size_t i = 1; i < at.size(); ++i)
        if (at[i] - at[i - 1] > gap) {
            gap = at[i] - at[i - 1];
            from = at[i - 1];
            acrossSeam = false;
        }
    // A gap of less than a twentieth of a turn is no room for a seam; a seam well inside the gap
    // already wants no turn.
    if (gap < 0.05 * period)
        return false;
    if (acrossSeam && t1 - at.back() >= 0.25 * gap && at.front() - t0 >= 0.25 * gap)
        return false;
    double middle = from + 0.5 * gap;
    if (middle > t1)
        middle -= period;
    uv[dir] = middle;
    // On a whole torus the point lies on the seam round the tube, which turning the seam onto it
    // then leaves where it is.
    const bool wholeTorus = std::fabs(srf.RangeEnd(1 - dir) - srf.RangeStart(1 - dir) - period) < 1e-9;
    uv[1 - dir] =
        wholeTorus ? srf.RangeStart(1 - dir) : 0.5 * (srf.RangeStart(1 - dir) + srf.RangeEnd(1 - dir));
    double seam[3];
    if (srf.EvalDerivs(uv[0], uv[1], 0, seam, nullptr, false) != 0)
        return false;
    return KxTurnSeamOntoPoint(srf, seam, tol);
}

std::unordered_set<const KxdbEDGEuse*> KxImportUsesOfLoops(const std::vector<KxrPTR<KxdbLOOP>>& loops)
{
    std::unordered_set<const KxdbEDGEuse*> uses;
    for (const auto& l : loops)
        for (KxdbEDGEuse* eu : KxLoopUses(*l))
            uses.insert(eu);
    return uses;
}

KxrPTR<KxdbFACE> KxImportAnalyticFace(const KximportANALYTIC& form, std::vector<KxrPTR<KxdbLOOP>> loops,
                                      const KxgeomBOX& givenBox, KxnameTABLE* table, Kxtolerances& tol,
                                      bool reversed)
{
    if (loops.empty())
        return {};
    const std::vector<KxdbLOOP*> raw = KxLoopPtrs(loops);
    const KximportSEAM seam = KxImportSeamOfLoops(raw);
    const KxbdryLOOPS bdry = KxBdryOfLoops(raw);
    KxgeomBOX box(3);
    KxLoopsCrvBox(raw, box);
    KxBoxMergeInto(box, givenBox);
    KxrPTR<KxgeomBSPLsrf> srf;
    try {
        srf = KxImportAnalyticSrf(form, bdry, box, tol);
    } catch (const std::invalid_argument&) { // refused by the validity check
        srf.reset();
    }
    if (!srf)
        return {};
    KxImportPlaceFaceSeam(*srf, seam, bdry, {&form, nullptr}, tol);
    KxImportJoinBandLoops(*srf, loops, table, tol);
    KxImportOrderWholeTorusLoop(*srf, loops, reversed, tol);
    if (reversed)
        srf->ReverseU();
    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), table, nullptr, loops.front().get()));
    for (size_t i = 1; i < loops.size(); ++i)
        face->AddLoop(loops[i].get());
    return face;
}
