// Analytic type of swept and revolved surfaces (see KxanalyTYPE.h).
#include "geometry/KxanalyTYPE.h"

#include "geometry/KxanalyCRV.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

void Clear(KxgeomBSPLsrf& srf)
{
    srf.SetAnalySrf(nullptr, true);
}

// Takes over a freshly allocated form: the counted pointer owns it from here, and the caller must
// not delete it.
template <class T> void Attach(KxgeomBSPLsrf& srf, T* form)
{
    srf.SetAnalySrf(KxrPTR<KxanalySRF>(form), true);
}

// The axis is the line through the frame's origin along its z axis. The foot of the perpendicular
// is written when a place for it is given.
double AxisDist(const KxframeREC& f, const double* P, double* foot = nullptr)
{
    double d = 0.0;
    KxPtLineDistance(f.origin, f.zAxis, P, &d, nullptr, foot);
    return d;
}

} // namespace

// True means that the profile lies on the axis, or lies in a plane with it and has control points
// on both sides; the caller then gives up the revolved form. The flag coplanar reports the plane
// test separately, so false with coplanar set is the good case for a cylinder or cone.
bool KxProfilePlanarWithAxis(const KxgeomBSPLcrv& profile, const KxframeREC& f, double tol, bool& coplanar)
{
    coplanar = true;
    const double* O = f.origin;
    const double* A = f.zAxis;
    double sum[3] = {0, 0, 0};
    bool any = false;
    for (int i = 0; i <= profile.N(); ++i) {
        double P[3], q[3], w[3], u[3];
        profile.GetCtlpt(i, P);
        KxSubVectors(q, P, O, 3);
        KxCrossProduct(w, q, A);
        // A point on the axis fits every plane through it and has no normal to offer.
        if (KxVecLength(w, 3) < 1e-7)
            continue;
        KxNormalize(u, w, 3);
        // Points on opposite sides of the axis give opposite normals. Flipping them to agree with
        // the running sum keeps them from cancelling: about z, (-1,0,0) gives (0,1,0), and (2,0,3)
        // gives (0,-1,0), which is turned round.
        if (KxDotProduct(u, sum, 3) < 0.0)
            KxScaleVector(u, -1.0, u, 3);
        KxAddVectors(sum, sum, u, 3);
        any = true;
    }
    if (!any)
        return true;
    double N[3], M[3];
    if (KxNormalize(N, sum, 3) != 0)
        return true;
    // M lies in the common plane at right angles to the axis, so q . M is the signed distance from
    // the axis. For the two points above it is 1 and -2, so the profile crosses.
    KxCrossProduct(M, A, N);
    bool pos = false, neg = false;
    for (int i = 0; i <= profile.N(); ++i) {
        double P[3], q[3];
        profile.GetCtlpt(i, P);
        KxSubVectors(q, P, O, 3);
        if (std::fabs(KxDotProduct(q, N, 3)) > tol)
            coplanar = false;
        const double s = KxDotProduct(q, M, 3);
        if (s > tol)
            pos = true;
        else if (s < -tol)
            neg = true;
    }
    return coplanar && pos && neg;
}

bool KxCircleProfileOnAxisP(const KxgeomBSPLcrv& profile, const KxframeREC& f, const double* C,
                            const double* n)
{
    const double* O = f.origin;
    const double* A = f.zAxis;
    // A circle whose plane is not parallel to the axis cannot sweep a sphere or torus, so true
    // sends the caller to the general form.
    if (std::fabs(KxDotProduct(n, A, 3)) > 1e-6)
        return true;
    double q[3];
    KxSubVectors(q, C, O, 3);
    const double qa = KxDotProduct(q, A, 3);
    if (KxDotProduct(q, q, 3) - qa * qa > 1e-8)
        return true;
    double M[3];
    KxCrossProduct(M, A, n);
    double lo = 0.0, hi = 0.0;
    for (int i = 0; i <= profile.N(); ++i) {
        double P[3], v[3];
        profile.GetCtlpt(i, P);
        KxSubVectors(v, P, O, 3);
        const double s = KxDotProduct(v, M, 3);
        if (i == 0 || s < lo)
            lo = s;
        if (i == 0 || s > hi)
            hi = s;
    }
    // Asks for control points on both sides of the axis. A half circle of radius 2 ending on the
    // axis runs from 0 to 2 and passes as false, while a full circle runs from -2 to 2 and answers
    // true.
    return lo * hi < 0.0 && hi >= 1e-6 && lo <= -1e-6;
}

// Turns the frame's x axis towards the control point farthest from the z axis; of equal distances
// the higher index wins. The distance is written on success only.
bool KxAxisFrameToFarthestCtlpt(KxframeREC& f, const KxgeomBSPLcrv& profile, double& distance)
{
    double best[3] = {0, 0, 0};
    double bestLen = -1.0;
    for (int i = profile.N(); i >= 0; --i) {
        double P[3], q[3];
        profile.GetCtlpt(i, P);
        KxSubVectors(q, P, f.origin, 3);
        KxVecAddScaled(q, q, -KxDotProduct(q, f.zAxis, 3), f.zAxis, 3);
        const double l = KxDotProduct(q, q, 3);
        if (l > bestLen) {
            bestLen = l;
            std::copy(q, q + 3, best);
        }
    }
    // bestLen is a squared length, so this limit means a distance of 1e-10, below which no x
    // direction can be formed.
    if (bestLen < 1e-20)
        return false;
    std::copy(best, best + 3, f.xAxis);
    if (KxOrthoFrame(f.zAxis, f.xAxis, f.yAxis) != 0)
        return false;
    distance = std::sqrt(bestLen);
    return true;
}

// Here a is the direction of the sweep. Line, ellipse and circle profiles become a plane or
// cylinder where the tests allow it, and what is left over falls through to the general extrusion
// at the end.
void KxgeomBSPLcrv::SetExtrudedSrfType(const KxanalyCRV* form, const double* d, int a,
                                       KxgeomBSPLsrf& srf) const
{
    if (srf.kind != KxgeomBSPLsrf::KIND_LINEAR_REVOLUTION || this->form == FORM_POINT) {
        Clear(srf);
        return;
    }
    const double e = KxGetTolerances().PlanarityTolerance;
    if (form && form->kind == KxanalyCRV::KIND_LINE) {
        const auto* l = static_cast<const Kxline*>(form);
        auto* p = new Kxplane;
        // The flag takes the kind code of the construction, 512 for extrusion here and 256 in the
        // revolved case, so the form still tells how it arose.
        p->flag = 512;
        std::copy(l->point, l->point + 3, p->origin);
        KxCrossProduct(p->normal, l->dir, d);
        // Set when the line is perpendicular to the sweep, which gives the patch square corners.
        p->cornerFlag = std::fabs(KxDotProduct(d, l->dir, 3)) < e;
        p->refDir[0] = p->refDir[1] = p->refDir[2] = 0.0;
        Attach(srf, p);
        srf.kind = KxgeomBSPLsrf::KIND_PLANAR;
        return;
    }
    if (form && form->kind == KxanalyCRV::KIND_ELLIPSE) {
        const auto* el = static_cast<const Kxellipse*>(form);
        // The curve must also carry the ellipse form itself, and its plane must be square to the
        // sweep in either sense. An oblique sweep would not give a cylinder with these radii, so
        // it goes to the extrusion form.
        if (this->form == FORM_ELLIPSE && std::fabs(1.0 - std::fabs(KxDotProduct(el->normal, d, 3))) < e &&
            el->majorRadius < kKxMaxAnalyRadius && el->minorRadius < kKxMaxAnalyRadius) {
            auto* c = new KxellCYLINDER;
            c->flag = 512;
            std::copy(el->centre, el->centre + 3, c->axisPt);
            std::copy(el->majorDir, el->majorDir + 3, c->majorDir);
            c->majorRadius = el->majorRadius;
            c->minorRadius = el->minorRadius;
            std::copy(el->normal, el->normal + 3, c->axis);
            // The circles run along the profile, so for a sweep in direction 1 this is 0. The
            // extrusion form below stores the sweep direction a instead.
            c->circDir = 1 - a;
            c->reversed = false;
            Attach(srf, c);
            return;
        }
    } else if (form && form->kind == KxanalyCRV::KIND_CIRCLE) {
        const auto* ci = static_cast<const Kxcircle*>(form);
        if (this->form == FORM_CIRCLE && std::fabs(1.0 - std::fabs(KxDotProduct(ci->normal, d, 3))) < e &&
            ci->radius < kKxMaxAnalyRadius) {
            auto* c = new KxcirCYLINDER;
            c->flag = 512;
            std::copy(ci->centre, ci->centre + 3, c->axisPt);
            std::copy(ci->normal, ci->normal + 3, c->axis);
            c->radius = ci->radius;
            c->circDir = 1 - a;
            c->reversed = true;
            Attach(srf, c);
            srf.kind = KxgeomBSPLsrf::KIND_CYLINDER;
            return;
        }
    }
    auto* x = new KxextrudeSRF;
    x->flag = 0;
    std::copy(d, d + 3, x->sweepDir);
    x->circDir = a;
    Attach(srf, x);
}

// Here a is the direction of the circles. The cases go from degenerate profiles through lines to
// circles, and each one returns, so later cases may rely on the earlier tests having failed.
void KxgeomBSPLcrv::SetRevolvedSrfType(const KxanalyCRV* form, const KxframeREC& f, int a, KxgeomBSPLsrf& srf,
                                       Kxtolerances& tol) const
{
    if (srf.kind != KxgeomBSPLsrf::KIND_REVOLUTION) {
        Clear(srf);
        return;
    }
    const double t = tol.AbsTol();
    const double e = tol.PlanarityTolerance;
    const double* O = f.origin;
    const double* A = f.zAxis;
    auto general = [&]() {
        // Held by a counted pointer because the width test may reject the form, which is then
        // freed on leaving.
        KxrPTR<KxrevolveSRF> r(new KxrevolveSRF);
        r->flag = 0;
        std::copy(O, O + 3, r->axisPt);
        std::copy(A, A + 3, r->axis);
        r->circDir = a;
        if (r->TooWideP(srf))
            Clear(srf);
        else
            srf.SetAnalySrf(r, true);
    };
    if (!form) {
        general();
        return;
    }
    // A revolved point sweeps no surface, so the kind drops to general as well as the form.
    if (form->kind == KxanalyCRV::KIND_POINT || this->form == FORM_POINT) {
        srf.kind = KxgeomBSPLsrf::KIND_GENERAL;
        Clear(srf);
        return;
    }
    if (form->kind == KxanalyCRV::KIND_LINE) {
        const auto* l = static_cast<const Kxline*>(form);
        bool coplanar = false;
        if (KxProfilePlanarWithAxis(*this, f, t, coplanar)) {
            srf.kind = KxgeomBSPLsrf::KIND_GENERAL;
            Clear(srf);
            return;
        }
        // A line skew to the axis sweeps neither cylinder nor cone, so it keeps the general
        // revolved form.
        if (!coplanar) {
            general();
            return;
        }
        const double c = KxDotProduct(l->dir, A, 3);
        double P0[3], Pn[3], F0[3], Fn[3];
        GetCtlpt(0, P0);
        GetCtlpt(N(), Pn);
        const double d0 = AxisDist(f, P0, F0), dn = AxisDist(f, Pn, Fn);
        if (std::fabs(1.0 - std::fabs(c)) < e) {
            // Within the angle tolerance the two ends may differ slightly in distance, so their
            // mean is used: 5.0 and 5.0002 give 5.0001.
            const double radius = 0.5 * (d0 + dn);
            if (radius > kKxMaxAnalyRadius) {
                Clear(srf);
                return;
            }
            auto* cy = new KxcirCYLINDER;
            cy->flag = 256;
            std::copy(O, O + 3, cy->axisPt);
            std::copy(A, A + 3, cy->axis);
            cy->radius = radius;
            cy->circDir = a;
            cy->reversed = true;
            Attach(srf, cy);
            srf.kind = KxgeomBSPLsrf::KIND_CYLINDER;
            return;
        }
        // |c| is the cosine of the half angle, so a smaller value means a wider cone than allowed.
        // A line square to the axis, which sweeps a flat disc, leaves here too.
        if (std::fabs(c) < std::cos(kKxMaxConeHalfAngle)) {
            general();
            return;
        }
        if (d0 > kKxMaxAnalyRadius || dn > kKxMaxAnalyRadius) {
            Clear(srf);
            return;
        }
        KxrPTR<KxcirCONE> co(new KxcirCONE);
        co->flag = 256;
        // The base is the wider end and the axis is turned to point from it to the apex, taking
        // the line to run from first to last control point. With d0 = 5, dn = 2 and c = 0.8 the
        // base is F0 with radius 5, the axis is +A and the half angle is about 36.9 degrees.
        const double sgn = d0 > dn ? (c > 0.0 ? 1.0 : -1.0) : (c > 0.0 ? -1.0 : 1.0);
        std::copy(d0 > dn ? F0 : Fn, (d0 > dn ? F0 : Fn) + 3, co->basePt);
        co->radius = d0 > dn ? d0 : dn;
        KxScaleVector(co->axis, sgn, A, 3);
        // Rounding can push |c| just above 1, where acos has no value.
        co->halfAngle = std::acos(std::min(1.0, std::fabs(c)));
        if (co->halfAngle > kKxMaxConeHalfAngle) {
            Clear(srf);
            return;
        }
        co->LimitApexDist();
        co->circDir = a;
        co->reversed = true;
        // Makes GapMidDir measure the sweep about the axis as stored here, without reversing it.
        co->axisKept = true;
        srf.SetAnalySrf(co, true);
        srf.kind = KxgeomBSPLsrf::KIND_CONE;
        return;
    }
    if (form->kind != KxanalyCRV::KIND_CIRCLE) {
        general();
        return;
    }
    const auto* ci = static_cast<const Kxcircle*>(form);
    if (ci->radius > kKxMaxAnalyRadius || this->form != FORM_CIRCLE ||
        KxCircleProfileOnAxisP(*this, f, ci->centre, ci->normal)) {
        general();
        return;
    }
    double F[3];
    const double d = AxisDist(f, ci->centre, F);
    // A centre on the axis within tolerance makes the sphere, with the circle's own centre and
    // radius.
    if (d < t) {
        auto* s = new Kxsphere;
        s->flag = 256;
        std::copy(ci->centre, ci->centre + 3, s->centre);
        s->radius = ci->radius;
        std::copy(A, A + 3, s->axis);
        s->circDir = a;
        Attach(srf, s);
        srf.kind = KxgeomBSPLsrf::KIND_SPHERE;
        return;
    }
    if (d > kKxMaxAnalyRadius || ci->radius / d < 0.001) {
        Clear(srf);
        return;
    }
    // The counted pointer frees the torus if the frame below cannot be built.
    KxrPTR<Kxtorus> to(new Kxtorus);
    to->flag = 256;
    std::copy(F, F + 3, to->centre);
    std::copy(A, A + 3, to->axis);
    to->majorRadius = d;
    to->minorRadius = ci->radius;
    // With the tube radius above d the circle reaches across the axis, so the profile may lie on
    // the side away from its centre. A negative major radius records that case.
    if (ci->radius > d) {
        // Works on a copy, since the x axis gets overwritten and the caller's frame must stay as
        // it is.
        KxframeREC g = f;
        double dist = 0.0;
        if (!KxAxisFrameToFarthestCtlpt(g, *this, dist)) {
            Clear(srf);
            return;
        }
        double CF[3];
        KxSubVectors(CF, ci->centre, F, 3);
        if (KxDotProduct(CF, g.xAxis, 3) < 0.0)
            to->majorRadius = -d;
    }
    to->circDir = a;
    srf.SetAnalySrf(to, true);
    srf.kind = KxgeomBSPLsrf::KIND_TORUS;
}
