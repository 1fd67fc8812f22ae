// Analytic surface recognition (see KxanalyRECOG.h).
#include "geometry/KxanalyRECOG.h"

#include "geometry/KxanalyCRV.h"
#include "geometry/KxanalySWEEP.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxctlptLAYOUT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr double kMaxConeHalfAngle = 1.4660765716752369; // 84 degrees
constexpr double kParallel = 2e-7;

const Kxcircle* AsCircle(const KxrPTR<KxanalyCRV>& c)
{
    return c && c->kind == KxanalyCRV::KIND_CIRCLE ? static_cast<const Kxcircle*>(c.get()) : nullptr;
}

const Kxellipse* AsEllipse(const KxrPTR<KxanalyCRV>& c)
{
    return c && c->kind == KxanalyCRV::KIND_ELLIPSE ? static_cast<const Kxellipse*>(c.get()) : nullptr;
}

const Kxline* AsLine(const KxrPTR<KxanalyCRV>& c)
{
    return c && c->kind == KxanalyCRV::KIND_LINE ? static_cast<const Kxline*>(c.get()) : nullptr;
}

// Centre of a circle or ellipse, the point of a point curve.
const double* CentreOf(const KxrPTR<KxanalyCRV>& c)
{
    switch (c->kind) {
    case KxanalyCRV::KIND_POINT:
        return static_cast<const KxpointCRV*>(c.get())->point;
    case KxanalyCRV::KIND_CIRCLE:
        return static_cast<const Kxcircle*>(c.get())->centre;
    case KxanalyCRV::KIND_ELLIPSE:
        return static_cast<const Kxellipse*>(c.get())->centre;
    default:
        return nullptr;
    }
}

// Circle radius, ellipse major (first) or minor radius; 0 for a point.
double RadiusOf(const KxrPTR<KxanalyCRV>& c, bool second = false)
{
    if (const Kxcircle* k = AsCircle(c))
        return k->radius;
    if (const Kxellipse* e = AsEllipse(c))
        return second ? e->minorRadius : e->majorRadius;
    return 0.0;
}

bool HasPointP(const KxisoANALY& s)
{
    return (s.kinds & KxanalyCRV::KIND_POINT) != 0;
}

// Bits contain `kind` or points and nothing else.
bool OnlyP(int bits, int kind)
{
    return (bits & ~(kind | KxanalyCRV::KIND_POINT)) == 0 && (bits & (kind | KxanalyCRV::KIND_POINT)) != 0;
}

bool CoaxialP(const std::vector<KxrPTR<KxanalyCRV>>& crvs, double* A, double* a, double tol, int kind)
{
    const size_t n = crvs.size();
    if (n < 2)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (!crvs[i])
            return false;
        const int k = crvs[i]->kind;
        if (k == KxanalyCRV::KIND_POINT ? (i != 0 && i + 1 != n) : k != kind)
            return false;
    }
    std::memcpy(A, CentreOf(crvs[0]), 3 * sizeof(double));
    double best = -1.0;
    for (const auto& c : crvs) {
        if (c->kind != kind)
            continue;
        const double r = RadiusOf(c);
        if (r > best) {
            best = r;
            const double* nrm = kind == KxanalyCRV::KIND_CIRCLE ? AsCircle(c)->normal : AsEllipse(c)->normal;
            std::memcpy(a, nrm, 3 * sizeof(double));
        }
    }
    if (best < 0.0)
        return false;
    double lo = 0.0, hi = 0.0;
    for (size_t i = 1; i < n; ++i) {
        double dist = 0.0, t = 0.0;
        KxPtLineDistance(A, a, CentreOf(crvs[i]), &dist, &t, nullptr);
        if (dist > tol)
            return false;
        if (i == 1)
            lo = hi = t;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    return hi - lo >= KxGetTolerances().ComputationalAccuracy;
}

KxrPTR<KxgeomBSPLcrv> SideCrvOf(const KxgeomBSPLsrf& srf, int o)
{
    double param = 0.0;
    return srf.GetSideCrv(o == 1 ? 3 : 0, param);
}

// ---- forms from recognition data ----

KxrPTR<KxanalySRF> PlaneOfNet(const KxgeomBSPLsrf& srf)
{
    double P[4][3];
    for (int i = 0; i < 4; ++i)
        srf.GetCtlpt(i % (srf.Knots(0).n + 1), i / (srf.Knots(0).n + 1), P[i]);
    // The first four points in storage order: for the bilinear patch the planar test admits, its corners.
    auto* pl = new Kxplane;
    KxrPTR<KxanalySRF> out(pl);
    for (int c = 0; c < 3; ++c)
        pl->origin[c] = 0.25 * (P[0][c] + P[1][c] + P[2][c] + P[3][c]);
    double e1[3], e2[3], n[3], u1[3], u2[3];
    KxSubVectors(e1, P[1], P[0], 3);
    KxSubVectors(e2, P[2], P[0], 3);
    KxCrossProduct(n, e1, e2);
    if (KxNormalize(pl->normal, n, 3) != 0 || KxNormalize(u1, e1, 3) != 0 || KxNormalize(u2, e2, 3) != 0)
        return nullptr;
    std::memcpy(pl->refDir, u1, sizeof u1);
    pl->cornerFlag = KxDotProduct(u1, u2, 3) < kParallel;
    return out;
}

KxrPTR<KxanalySRF> CylinderOf(int d, const double* A, const double* a, const KxisoANALY (&s)[2])
{
    auto* cyl = new KxcirCYLINDER;
    KxrPTR<KxanalySRF> out(cyl);
    std::memcpy(cyl->axisPt, A, 3 * sizeof(double));
    std::memcpy(cyl->axis, a, 3 * sizeof(double));
    double sum = 0.0;
    int count = 0;
    for (const auto& c : s[d].crvs)
        if (AsCircle(c)) {
            sum += RadiusOf(c);
            ++count;
        }
    cyl->radius = count ? sum / count : 0.0;
    cyl->circDir = d;
    cyl->reversed = KxDotProduct(a, AsLine(s[1 - d].crvs.front())->dir, 3) < 0.0;
    return out;
}

// Reference end of a cone: the end curve with the larger (first) radius.
void ConeEnds(const KxisoANALY& s, const KxrPTR<KxanalyCRV>*& ref, const KxrPTR<KxanalyCRV>*& other)
{
    const auto& f = s.crvs.front();
    const auto& l = s.crvs.back();
    if (RadiusOf(l) > RadiusOf(f)) {
        ref = &l;
        other = &f;
    } else {
        ref = &f;
        other = &l;
    }
}

// Axis towards the apex (a reversed when the other end lies against it), the
// axis-kept and ruling flags of a cone whose reference end is v away from the other.
template <class Cone>
void ConeAxis(Cone& cone, const double* v, const double* a, int d, const KxisoANALY (&s)[2])
{
    const bool flip = KxDotProduct(v, a, 3) < 0.0;
    KxScaleVector(cone.axis, flip ? -1.0 : 1.0, a, 3);
    cone.axisKept = !flip;
    cone.circDir = d;
    cone.reversed = KxDotProduct(AsLine(s[1 - d].crvs.front())->dir, cone.axis, 3) < 0.0;
}

KxrPTR<KxanalySRF> CirConeOf(int d, const double* a, const KxisoANALY (&s)[2])
{
    const KxrPTR<KxanalyCRV>*ref = nullptr, *other = nullptr;
    ConeEnds(s[d], ref, other);
    double v[3];
    KxSubVectors(v, CentreOf(*other), CentreOf(*ref), 3);
    const double lv = KxVecLength(v, 3);
    if (!(lv > 0.0))
        return nullptr;
    auto* cone = new KxcirCONE;
    KxrPTR<KxanalySRF> out(cone);
    std::memcpy(cone->basePt, CentreOf(*ref), 3 * sizeof(double));
    cone->radius = RadiusOf(*ref);
    cone->halfAngle = std::atan(std::fabs(RadiusOf(s[d].crvs.front()) - RadiusOf(s[d].crvs.back())) / lv);
    ConeAxis(*cone, v, a, d, s);
    return out;
}

KxrPTR<KxanalySRF> EllConeOf(int d, const double* a, const KxisoANALY (&s)[2])
{
    const KxrPTR<KxanalyCRV>*ref = nullptr, *other = nullptr;
    ConeEnds(s[d], ref, other);
    const Kxellipse* e = AsEllipse(*ref);
    double v[3];
    KxSubVectors(v, CentreOf(*other), CentreOf(*ref), 3);
    const double lv = KxVecLength(v, 3);
    if (!e || !(lv > 0.0))
        return nullptr;
    auto* cone = new KxellCONE;
    KxrPTR<KxanalySRF> out(cone);
    std::memcpy(cone->basePt, e->centre, 3 * sizeof(double));
    std::memcpy(cone->majorDir, e->majorDir, 3 * sizeof(double));
    cone->majorRadius = e->majorRadius;
    cone->minorRadius = e->minorRadius;
    cone->majorHalfAngle = std::atan(std::fabs(RadiusOf(*ref) - RadiusOf(*other)) / lv);
    cone->minorHalfAngle = std::atan(std::fabs(RadiusOf(*ref, true) - RadiusOf(*other, true)) / lv);
    ConeAxis(*cone, v, a, d, s);
    return out;
}

KxrPTR<KxanalySRF> EllCylinderOf(int d, const double* A, const KxisoANALY (&s)[2], double tol)
{
    const auto& list = s[d].crvs;
    const Kxellipse* q = AsEllipse(list.front());
    if (!q)
        return nullptr;
    double nsum[3], msum[3], R = 0.0, r = 0.0;
    std::memcpy(nsum, q->normal, sizeof nsum);
    std::memcpy(msum, q->majorDir, sizeof msum);
    R = q->majorRadius;
    r = q->minorRadius;
    for (size_t i = list.size() - 1; i >= 1; --i) {
        const Kxellipse* e = AsEllipse(list[i]);
        if (!e)
            return nullptr;
        const int code = q->SameEllipse(*e, tol, kParallel, false);
        if (code < 0 || (code & 1))
            return nullptr;
        KxAddVectors(nsum, nsum, e->normal, 3);
        KxAddScaled(msum, (code & 2) ? -1.0 : 1.0, e->majorDir, 3);
        R += e->majorRadius;
        r += e->minorRadius;
    }
    auto* cyl = new KxellCYLINDER;
    KxrPTR<KxanalySRF> out(cyl);
    cyl->flag = 1;
    std::memcpy(cyl->axisPt, A, 3 * sizeof(double));
    if (KxNormalize(cyl->majorDir, msum, 3) != 0 || KxNormalize(cyl->axis, nsum, 3) != 0)
        return nullptr;
    cyl->majorRadius = R / double(list.size());
    cyl->minorRadius = r / double(list.size());
    cyl->circDir = d;
    cyl->reversed = KxDotProduct(cyl->axis, AsLine(s[1 - d].crvs.front())->dir, 3) < 0.0;
    return out;
}

bool TorusFromCircles(const KxgeomBSPLsrf& srf, int d, const KxisoANALY& so, const double* A, const double* a,
                      double tol, double* C, double& R, double& r)
{
    const size_t n = so.crvs.size();
    std::vector<double> h(n), Rs(n), rs(n);
    for (size_t i = 0; i < n; ++i) {
        const Kxcircle* c = AsCircle(so.crvs[i]);
        if (!c)
            return false;
        double delta = 0.0, F[3];
        KxPtLineDistance(A, a, c->centre, &delta, &h[i], F);
        rs[i] = c->radius;
        Rs[i] = delta;
        if (delta >= tol) {
            double cf[3], u[3], t[3];
            KxSubVectors(cf, c->centre, F, 3);
            KxNormalize(u, cf, 3);
            KxCrossProduct(t, a, u);
            if (std::fabs(std::fabs(KxDotProduct(c->normal, t, 3)) - 1.0) > kParallel)
                return false;
            if (delta < c->radius) {
                double uv[2], S[9], PF[3];
                uv[d] = so.params[i];
                uv[1 - d] = 0.5 * (srf.RangeStart(1 - d) + srf.RangeEnd(1 - d));
                srf.EvalDerivsUV(uv, 0, S, nullptr, false);
                KxSubVectors(PF, S, F, 3);
                if (KxDotProduct(cf, PF, 3) < 0.0)
                    Rs[i] = -delta;
            }
        }
        if (i > 0 && (std::fabs(h[0] - h[i]) > tol || std::fabs(Rs[0] - Rs[i]) > tol ||
                      std::fabs(rs[0] - rs[i]) > tol))
            return false;
    }
    double hm = 0.0;
    R = r = 0.0;
    for (size_t i = 0; i < n; ++i) {
        hm += h[i];
        R += Rs[i];
        r += rs[i];
    }
    hm /= double(n);
    R /= double(n);
    r /= double(n);
    KxVecAddScaled(C, A, hm, a, 3);
    return true;
}

} // namespace

// ---- helpers ----

bool KxSampleIsoAnalyCrvs(const KxgeomBSPLsrf& srf, KxisoANALY (&out)[2], Kxtolerances& tol)
{
    for (int i = 0; i < 2; ++i) {
        out[i] = KxisoANALY{};
        const int o = 1 - i;
        const double s = srf.RangeStart(o), e = srf.RangeEnd(o);
        for (int k = 0; k <= 4; ++k) {
            const double x = k == 4 ? e : s + k * (e - s) / 4.0;
            KxrPTR<KxgeomBSPLcrv> iso = srf.IsoCrv(x, i);
            if (iso) {
                KxrPTR<KxanalyCRV> f = iso->GetAnalyCrv(tol, true);
                if (f) {
                    out[i].kinds |= f->kind;
                    out[i].crvs.push_back(f);
                }
            }
            out[i].params.push_back(x);
        }
    }
    const size_t nu = out[0].crvs.size(), nv = out[1].crvs.size();
    return (nu == 5 && (nv == 5 || nv == 0)) || (nu == 0 && nv == 5);
}

bool KxCoaxialCirclesP(const std::vector<KxrPTR<KxanalyCRV>>& crvs, double* A, double* a, double tol)
{
    return CoaxialP(crvs, A, a, tol, KxanalyCRV::KIND_CIRCLE);
}

bool KxCoaxialEllipsesP(const std::vector<KxrPTR<KxanalyCRV>>& crvs, double* A, double* a, double tol)
{
    return CoaxialP(crvs, A, a, tol, KxanalyCRV::KIND_ELLIPSE);
}

bool KxSameRadiiP(const std::vector<KxrPTR<KxanalyCRV>>& crvs, double tol)
{
    if (crvs.empty())
        return false;
    const bool circles = AsCircle(crvs.front()) != nullptr;
    for (const auto& c : crvs) {
        if (circles ? !AsCircle(c) : !AsEllipse(c))
            return false;
        if (std::fabs(RadiusOf(c) - RadiusOf(crvs.front())) > tol)
            return false;
        if (!circles && std::fabs(RadiusOf(c, true) - RadiusOf(crvs.front(), true)) > tol)
            return false;
    }
    return true;
}

int KxRulingLinesMeet(bool sameRadii, const std::vector<KxrPTR<KxanalyCRV>>& lines, double* out, double tol)
{
    const size_t n = lines.size();
    if (n == 0)
        return -1;
    int type = -1;
    double first[3] = {0, 0, 0}, sum[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        const Kxline* li = AsLine(lines[i]);
        const Kxline* lj = AsLine(lines[(n / 2 + i) % n]);
        if (!li || !lj)
            return -1;
        int t = 1;
        double value[3];
        if (sameRadii && std::fabs(KxDotProduct(li->dir, lj->dir, 3)) > 1.0 - kParallel) {
            std::memcpy(value, li->dir, sizeof value);
        } else {
            double dist = 0.0;
            if (KxLineLineClosestPts(li->point, li->dir, lj->point, lj->dir, true, value, nullptr, nullptr,
                                     &dist) != 0 ||
                dist > tol)
                return -1;
            t = 0;
        }
        if (i == 0) {
            type = t;
            std::memcpy(first, value, sizeof first);
        } else if (t != type || (t == 0 && std::sqrt(KxSqrDistance(value, first, 3)) > tol)) {
            return -1;
        }
        KxAddVectors(sum, sum, value, 3);
    }
    if (type == 0) {
        KxScaleVector(out, 1.0 / double(n), sum, 3);
        return 0;
    }
    return KxNormalize(out, sum, 3) == 0 ? 1 : -1;
}

bool KxCrvCrossesAxisP(const KxgeomBSPLcrv& crv, const KxframeREC& frame, double tol, bool& planar)
{
    planar = false;
    const double* O = frame.origin;
    const double* z = frame.zAxis;
    double sum[3] = {0, 0, 0}, firstN[3] = {0, 0, 0};
    bool any = false;
    for (int i = 0; i <= crv.N(); ++i) {
        double P[3], v[3], r[3], nrm[3], u[3];
        crv.GetCtlpt(i, P);
        KxSubVectors(v, P, O, 3);
        KxVecAddScaled(r, v, -KxDotProduct(v, z, 3), z, 3);
        if (KxVecLength(r, 3) <= 1e-7)
            continue;
        KxCrossProduct(nrm, z, r);
        if (KxNormalize(u, nrm, 3) != 0)
            continue;
        if (!any)
            std::memcpy(firstN, u, sizeof u);
        else if (KxDotProduct(u, firstN, 3) < 0.0)
            KxScaleVector(u, -1.0, u, 3);
        KxAddVectors(sum, sum, u, 3);
        any = true;
    }
    if (!any)
        return true;
    double N[3], side[3];
    if (KxNormalize(N, sum, 3) != 0)
        return false;
    KxCrossProduct(side, N, z);
    bool pos = false, neg = false;
    for (int i = 0; i <= crv.N(); ++i) {
        double P[3], v[3];
        crv.GetCtlpt(i, P);
        KxSubVectors(v, P, O, 3);
        if (std::fabs(KxDotProduct(v, N, 3)) > tol)
            return false;
        const double s = KxDotProduct(v, side, 3);
        pos = pos || s > tol;
        neg = neg || s < -tol;
    }
    planar = true;
    return pos && neg;
}

KxrPTR<KxgeomBSPLcrv> KxReducedCrvLayout(const KxrPTR<KxgeomBSPLcrv>& crv)
{
    if (!crv)
        return nullptr;
    const bool nonrational = crv->NonrationalP() || !crv->WeightsVaryP();
    const bool planar2D = crv->Planar2DP() || !crv->NonZeroZP();
    if (nonrational == crv->NonrationalP() && planar2D == crv->Planar2DP())
        return crv;
    KxrPTR<KxgeomBSPLcrv> out(
        new KxgeomBSPLcrv(crv->N(), crv->Degree(), nonrational, planar2D, {}, crv->form));
    KxgeomBSPLcrv::KnotEDIT(*out).Record().CopyKnotValues(crv->Knots());
    if (nonrational && planar2D && !crv->NonrationalP()) {
        // Through the 3D plain layout: each point divided by its own weight.
        std::vector<double> tmp(size_t(crv->N() + 1) * 3);
        KxConvertCtlpts(crv->Ctlpts(), crv->Planar2DP(), false, tmp.data(), false, true, crv->N() + 1);
        KxConvertCtlpts(tmp.data(), false, true, out->Ctlpts(), true, true, crv->N() + 1);
    } else {
        KxConvertCtlpts(crv->Ctlpts(), crv->Planar2DP(), crv->NonrationalP(), out->Ctlpts(), planar2D,
                        nonrational, crv->N() + 1);
    }
    return out;
}

// ---- recognition ----

KxrPTR<KxrevolveSRF> KxgeomBSPLsrf::RevolveSrfAbout(int d, const double* A, const double* a,
                                                    Kxtolerances& tol) const
{
    const int o = 1 - d;
    KxrPTR<KxgeomBSPLcrv> profile = IsoCrv(RangeStart(d), o);
    if (!profile)
        return nullptr;
    KxframeREC frame{};
    if (KxFrameFromOriginZ(frame, A, a) != 0)
        return nullptr;
    bool planar = false;
    if (KxCrvCrossesAxisP(*profile, frame, tol.AbsTol(), planar))
        return nullptr;
    const int nd = Knots(d).n, no = Knots(o).n;
    auto pt = [&](int k, int j, double* out) { d == 0 ? GetCtlpt(k, j, out) : GetCtlpt(j, k, out); };
    for (int k = 0; k < nd; ++k) {
        bool haveFirst = false;
        double first = 0.0;
        for (int j = 0; j <= no; ++j) {
            double P[3], Q[3], F[3], PF[3], QF[3], cr[3];
            pt(k, j, P);
            pt(k + 1, j, Q);
            KxPtLineDistance(A, a, P, nullptr, nullptr, F);
            KxSubVectors(PF, P, F, 3);
            if (KxVecLength(PF, 3) < 1e-7)
                continue;
            KxSubVectors(QF, Q, F, 3);
            KxCrossProduct(cr, PF, QF);
            const double ang = std::atan2(KxDotProduct(cr, a, 3), KxDotProduct(PF, QF, 3));
            if (!haveFirst) {
                first = ang;
                haveFirst = true;
            } else if (std::fabs(ang - first) > 1e-4) {
                return nullptr;
            }
        }
    }
    KxrPTR<KxrevolveSRF> rev(new KxrevolveSRF);
    rev->flag = 1;
    std::memcpy(rev->axisPt, A, 3 * sizeof(double));
    std::memcpy(rev->axis, a, 3 * sizeof(double));
    rev->circDir = d;
    rev->profile = KxReducedCrvLayout(profile);
    return rev;
}

KxrPTR<KxanalySRF> KxgeomBSPLsrf::OrientStoredAnalySrf(Kxtolerances& tol, int mask) const
{
    if (!analy)
        return nullptr;
    GetSrfBdryStat(tol);
    KxtolSIZEscope size(tol, std::max(CtlptBoxSize(), tol.ComputationalAccuracy));
    if ((mask != 0 && !(analy->kind & mask)) || analy->kind == KxanalySRF::KIND_EXTRUDE)
        return nullptr;
    KxrPTR<KxanalySRF> f = analy->Clone();
    auto P = [&](int i, int j, double* out) { GetCtlpt(i, j, out); };
    if (f->kind == KxanalySRF::KIND_PLANE) {
        auto* pl = static_cast<Kxplane*>(f.get());
        double P00[3], Pl0[3], P0l[3], e1[3], e2[3], n[3];
        P(0, 0, P00);
        P(uknots.n, 0, Pl0);
        P(0, vknots.n, P0l);
        KxSubVectors(e1, Pl0, P00, 3);
        KxSubVectors(e2, P0l, P00, 3);
        KxCrossProduct(n, e1, e2);
        if (KxDotProduct(n, pl->normal, 3) < 0.0)
            KxScaleVector(pl->normal, -1.0, pl->normal, 3);
        KxNormalize(pl->refDir, e1, 3);
        for (int c = 0; c < 3; ++c)
            pl->origin[c] = 0.5 * (Pl0[c] + P0l[c]);
        return f;
    }
    const int d = f->CircularDir();
    if (d != 0 && d != 1)
        return f;
    const int o = 1 - d;
    const double* origin = nullptr;
    const double* axisC = nullptr;
    if (!f->OriginAndDirPtrs(origin, axisC))
        return f;
    double* axis = const_cast<double*>(axisC);
    auto flipAxis = [&](const double* N) {
        if (KxDotProduct(N, axis, 3) < 0.0)
            KxScaleVector(axis, -1.0, axis, 3);
    };
    const int k = f->kind;
    if (k == KxanalySRF::KIND_CIR_CYLINDER || k == KxanalySRF::KIND_ELL_CYLINDER ||
        k == KxanalySRF::KIND_CIR_CONE || k == KxanalySRF::KIND_ELL_CONE) {
        double L[3], a0[3], a1[3], N[3];
        d == 0 ? P(0, 0, a0) : P(0, 0, a0);
        d == 0 ? P(0, vknots.n, a1) : P(uknots.n, 0, a1);
        KxSubVectors(L, a1, a0, 3);
        KxrevolveSRF::GetRevCirCtlptCrvNormal(*this, d, 0, origin, axis, N);
        const bool cone = k == KxanalySRF::KIND_CIR_CONE || k == KxanalySRF::KIND_ELL_CONE;
        if (cone) {
            double N2[3];
            KxrevolveSRF::GetRevCirCtlptCrvNormal(*this, d, Knots(o).n, origin, axis, N2);
            if (KxVecLength(N2, 3) > KxVecLength(N, 3))
                std::memcpy(N, N2, sizeof N);
        }
        if (k == KxanalySRF::KIND_CIR_CYLINDER) {
            flipAxis(N);
            static_cast<KxcirCYLINDER*>(f.get())->reversed = KxDotProduct(axis, L, 3) < 0.0;
        } else if (k == KxanalySRF::KIND_ELL_CYLINDER) {
            flipAxis(N);
            static_cast<KxellCYLINDER*>(f.get())->reversed = KxDotProduct(axis, L, 3) < 0.0;
        } else if (k == KxanalySRF::KIND_CIR_CONE) {
            auto* c = static_cast<KxcirCONE*>(f.get());
            c->reversed = KxDotProduct(axis, L, 3) < 0.0;
            c->axisKept = KxDotProduct(N, axis, 3) > 0.0;
        } else {
            auto* c = static_cast<KxellCONE*>(f.get());
            c->reversed = KxDotProduct(axis, L, 3) < 0.0;
            c->axisKept = KxDotProduct(N, axis, 3) > 0.0;
        }
        return f;
    }
    if (k == KxanalySRF::KIND_SPHERE || k == KxanalySRF::KIND_TORUS || k == KxanalySRF::KIND_REVOLVE) {
        const int row = KxRowFarthestFromAxis(*this, d, origin, axis);
        if (row < 0)
            return f;
        double N[3];
        KxrevolveSRF::GetRevCirCtlptCrvNormal(*this, d, row, origin, axis, N);
        flipAxis(N);
        KxrPTR<KxgeomBSPLcrv> side = SideCrvOf(*this, o);
        if (k == KxanalySRF::KIND_SPHERE) {
            static_cast<Kxsphere*>(f.get())->reversed = !(side && KxrevolveSRF::CrvInAxisDirP(*side, axis));
        } else if (k == KxanalySRF::KIND_TORUS) {
            auto* t = static_cast<Kxtorus*>(f.get());
            if (t->majorRadius > 0.0) {
                double Pf[3], v[3], w[3], Q[3], u[3], M[3];
                d == 0 ? P(0, row, Pf) : P(row, 0, Pf);
                KxSubVectors(v, Pf, t->centre, 3);
                KxVecAddScaled(v, v, -KxDotProduct(v, axis, 3), axis, 3);
                KxCrossProduct(w, v, axis);
                if (KxNormalize(u, v, 3) != 0)
                    return nullptr;
                KxVecAddScaled(Q, t->centre, t->majorRadius, u, 3);
                KxrevolveSRF::GetRevCirCtlptCrvNormal(*this, o, 0, Q, w, M);
                if (KxDotProduct(M, M, 3) < 1e-12)
                    return nullptr;
                t->sense = KxDotProduct(w, M, 3) < 0.0;
            } else {
                t->sense = !(side && KxrevolveSRF::CrvInAxisDirP(*side, axis));
            }
        } else {
            static_cast<KxrevolveSRF*>(f.get())->profile = KxReducedCrvLayout(side);
        }
    }
    return f;
}

KxrPTR<KxrevolveSRF> KxgeomBSPLsrf::RevolveSrfFromStored(Kxtolerances& tol) const
{
    KxrPTR<KxanalySRF> f = OrientStoredAnalySrf(tol, 0);
    if (!f)
        return nullptr;
    if (f->kind == KxanalySRF::KIND_REVOLVE)
        return KxrPTR<KxrevolveSRF>(static_cast<KxrevolveSRF*>(f.get()));
    if (f->kind != KxanalySRF::KIND_SPHERE && f->kind != KxanalySRF::KIND_CIR_CYLINDER &&
        f->kind != KxanalySRF::KIND_TORUS && f->kind != KxanalySRF::KIND_CIR_CONE)
        return nullptr;
    const double* origin = nullptr;
    const double* axis = nullptr;
    if (!f->OriginAndDirPtrs(origin, axis))
        return nullptr;
    KxrPTR<KxrevolveSRF> rev(new KxrevolveSRF);
    rev->flag = 0;
    std::memcpy(rev->axisPt, origin, 3 * sizeof(double));
    std::memcpy(rev->axis, axis, 3 * sizeof(double));
    if (f->kind == KxanalySRF::KIND_CIR_CONE && !static_cast<KxcirCONE*>(f.get())->axisKept)
        KxScaleVector(rev->axis, -1.0, rev->axis, 3);
    rev->circDir = f->CircularDir();
    double param = 0.0;
    rev->profile = KxReducedCrvLayout(GetSideCrv(rev->circDir == 1 ? 0 : 3, param));
    return rev;
}

KxrPTR<KxanalySRF> KxgeomBSPLsrf::GetAnalySrf(Kxtolerances& tol, int mask) const
{
    if (GetKind() == KIND_OFFSET || !ValidP())
        return nullptr;
    if (analyDone) {
        if (!analy)
            return nullptr;
        if (KxrPTR<KxanalySRF> f = OrientStoredAnalySrf(tol, mask))
            return f;
    }
    KxtolSIZEscope size(tol, std::max(CtlptBoxSize(), tol.ComputationalAccuracy));
    const double T0 = tol.AbsTol();
    if (GetSrfBdryStat(tol).planar)
        return PlaneOfNet(*this);
    if (nonrational || (uknots.degree == 1 && vknots.degree == 1))
        return nullptr;
    KxisoANALY s[2];
    if (!KxSampleIsoAnalyCrvs(*this, s, tol))
        return nullptr;
    for (int d = 0; d < 2; ++d) {
        const int o = 1 - d;
        double A[3], a[3];
        if (!OnlyP(s[d].kinds, KxanalyCRV::KIND_CIRCLE) || !KxCoaxialCirclesP(s[d].crvs, A, a, T0))
            continue;
        if (s[o].kinds == KxanalyCRV::KIND_LINE) {
            KxtolSIZEscope rowSize(tol, std::max(MaxCtlRowLength(d), tol.ComputationalAccuracy));
            const double T1 = tol.AbsTol();
            const bool same = !HasPointP(s[d]) && KxSameRadiiP(s[d].crvs, T1);
            double out[3];
            const int m = KxRulingLinesMeet(same, s[o].crvs, out, T1);
            if (m == 0) {
                KxrPTR<KxanalySRF> cone = CirConeOf(d, a, s);
                if (!cone || static_cast<KxcirCONE&>(*cone).halfAngle > kMaxConeHalfAngle)
                    return nullptr;
                return cone;
            }
            if (m == 1)
                return CylinderOf(d, A, a, s);
        }
        if ((mask & 88) != 80) {
            double C[3], R = 0.0, r = 0.0;
            if (s[o].kinds == KxanalyCRV::KIND_CIRCLE &&
                TorusFromCircles(*this, d, s[o], A, a, T0, C, R, r)) {
                if (std::fabs(R) >= T0) {
                    if (std::fabs(R) > 1e-10 && std::fabs(r / R) < 0.001)
                        return nullptr;
                    auto* t = new Kxtorus;
                    KxrPTR<KxanalySRF> out(t);
                    std::memcpy(t->centre, C, sizeof C);
                    std::memcpy(t->axis, a, 3 * sizeof(double));
                    t->majorRadius = R;
                    t->minorRadius = r;
                    t->circDir = d;
                    const Kxcircle* m0 = AsCircle(s[o].crvs.front());
                    double cm[3], w[3];
                    KxSubVectors(cm, m0->centre, C, 3);
                    KxCrossProduct(w, cm, a);
                    const double g = KxDotProduct(w, m0->normal, 3);
                    t->sense = R > 0.0 ? g < 0.0 : g > 0.0;
                    return out;
                }
                if (mask != 0)
                    return nullptr;
                auto* sp = new Kxsphere;
                KxrPTR<KxanalySRF> out(sp);
                std::memcpy(sp->centre, C, sizeof C);
                sp->radius = r;
                std::memcpy(sp->axis, a, 3 * sizeof(double));
                sp->circDir = d;
                KxrPTR<KxgeomBSPLcrv> mer = IsoCrv(RangeStart(d), o);
                sp->reversed = !(mer && KxrevolveSRF::CrvInAxisDirP(*mer, a));
                return out;
            }
            if (mask == 0)
                if (KxrPTR<KxrevolveSRF> rev = RevolveSrfAbout(d, A, a, tol))
                    return rev;
        }
    }
    if (mask != 0)
        return nullptr;
    for (int d = 0; d < 2; ++d) {
        const int o = 1 - d;
        double A[3], a[3];
        if (!OnlyP(s[d].kinds, KxanalyCRV::KIND_ELLIPSE) || s[o].kinds != KxanalyCRV::KIND_LINE ||
            !KxCoaxialEllipsesP(s[d].crvs, A, a, T0))
            continue;
        const bool same = !HasPointP(s[d]) && KxSameRadiiP(s[d].crvs, T0);
        double out[3];
        const int m = KxRulingLinesMeet(same, s[o].crvs, out, T0);
        if (m == 0) {
            KxrPTR<KxanalySRF> cone = EllConeOf(d, a, s);
            if (!cone)
                return nullptr;
            const auto& c = static_cast<KxellCONE&>(*cone);
            if (c.majorHalfAngle > kMaxConeHalfAngle || c.minorHalfAngle > kMaxConeHalfAngle)
                return nullptr;
            return cone;
        }
        if (m == 1)
            if (KxrPTR<KxanalySRF> cyl = EllCylinderOf(d, A, s, T0))
                return cyl;
    }
    return nullptr;
}

KxrPTR<KxrevolveSRF> KxgeomBSPLsrf::GetRevolveSrf(Kxtolerances& tol) const
{
    if (analyDone) {
        if (!analy || !(analy->kind & 348))
            return nullptr;
        if (KxrPTR<KxrevolveSRF> r = RevolveSrfFromStored(tol))
            return r;
    }
    if (nonrational || (uknots.degree == 1 && vknots.degree == 1) || !ValidP())
        return nullptr;
    KxtolSIZEscope size(tol, std::max(CtlptBoxSize(), tol.ComputationalAccuracy));
    KxisoANALY s[2];
    KxSampleIsoAnalyCrvs(*this, s, tol);
    for (int d = 0; d < 2; ++d) {
        double A[3], a[3];
        if (OnlyP(s[d].kinds, KxanalyCRV::KIND_CIRCLE) && KxCoaxialCirclesP(s[d].crvs, A, a, tol.AbsTol()))
            if (KxrPTR<KxrevolveSRF> r = RevolveSrfAbout(d, A, a, tol))
                return r;
    }
    return nullptr;
}
