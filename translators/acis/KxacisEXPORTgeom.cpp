// The ACIS writer's geometry: vertices, edges and coedges, curves, pcurves, surfaces, placements
// and the annotation records.
#include "translators/acis/KxacisEXPORTint.h"

#include "geometry/KxoffsetAPPROX.h"

namespace kxacisexp
{

// ---------------------------------------------------------------- geometry

KxacisVERTEX* KxacisWRITER::NewVertex(const V3& p)
{
    if (!FiniteP(p))
        throw KxacisERROR("a vertex is not finite");
    auto* pt = Make<KxacisPOINT>("point");
    pt->p = p;
    auto* v = Make<KxacisVERTEX>("vertex");
    v->point = pt;
    ++written.vertices;
    return v;
}

KxacisEDGE* KxacisWRITER::NewEdge(KxacisVERTEX* a, KxacisVERTEX* b, KxacisENTITY* curve, double t0, double t1)
{
    auto* e = Make<KxacisEDGE>("edge");
    e->start = a;
    e->end = b;
    e->curve = curve;
    e->startParam = t0;
    e->endParam = t1;
    for (KxacisVERTEX* v : {a, b})
        if (v && !v->edge) {
            doc.Touch(v);
            v->edge = e;
        }
    ++written.edges;
    return e;
}

// A coedge on e, joined to the edge's other coedges (the partner ring).
KxacisCOEDGE* KxacisWRITER::NewCoedge(KxacisEDGE* e, bool reversed, KxacisENTITY* owner)
{
    auto* c = Make<KxacisCOEDGE>("coedge");
    c->edge = e;
    c->reversed = reversed;
    c->owner = owner;
    if (auto* first = KxAcisAs<KxacisCOEDGE>(e->coedge)) {
        doc.Touch(first);
        c->partner = first->partner ? first->partner : first;
        first->partner = c;
    } else {
        doc.Touch(e);
        e->coedge = c;
    }
    return c;
}

// An intcurve's subtype: its B-spline, the fit tolerance, the two surfaces it lies on (none for
// null) and its parameter-space curves on them (none for null).
std::shared_ptr<KxacisSUB> KxacisWRITER::IntcurveSub(KxacisBSPLINE bs, const char* name, double fitol,
                                                     const KxacisENTITY* s1, const KxacisENTITY* s2,
                                                     const KxgeomBSPLcrv* p1, const KxgeomBSPLcrv* p2) const
{
    auto sub = std::make_shared<KxacisSUB>();
    sub->name = name;
    sub->form = {"full"};
    sub->bs = std::move(bs);
    sub->rest = {KxacisTOKEN::MakeReal(std::isfinite(fitol) && fitol > 0 ? fitol : 0.0)};
    for (const KxacisENTITY* srf : {s1, s2})
        for (KxacisTOKEN& t : SurfaceTokens(srf))
            sub->rest.push_back(std::move(t));
    for (const KxgeomBSPLcrv* pc : {p1, p2}) {
        if (!pc) {
            sub->rest.push_back(KxacisTOKEN::MakeWord("nullbs"));
            continue;
        }
        const KxacisBSPLINE data = Curve2Data(*pc);
        if (const std::string fault = data.Fault(); !fault.empty())
            throw KxacisERROR("pcurve: " + fault);
        for (KxacisTOKEN& t : BsplineTokens(data, Version()))
            sub->rest.push_back(std::move(t));
    }
    if (Version() >= kKxacisPatternIntVersion) {
        sub->rest.push_back(KxacisTOKEN::MakeInt(-1));
        sub->rest.push_back(KxacisTOKEN::MakeInt(-1));
    }
    for (KxacisTOKEN& t : Words({"I", "I"}))
        sub->rest.push_back(std::move(t));
    return sub;
}

KxacisENTITY* KxacisWRITER::Intcurve(const KxgeomBSPLcrv& c, double& t0, double& t1)
{
    KxacisBSPLINE bs = CurveData(c);
    if (const std::string fault = bs.Fault(); !fault.empty())
        throw KxacisERROR("curve: " + fault);
    auto* ic = Make<KxacisINTCURVE>("intcurve-curve");
    ic->sub = IntcurveSub(std::move(bs), "exactcur", 0, nullptr, nullptr, nullptr, nullptr);
    t0 = c.RangeStart();
    t1 = c.RangeEnd();
    return ic;
}

KxacisPCURVE* KxacisWRITER::Pcurve(KxacisCOEDGE* ce, const KxdbEDGEuse& eu, const KxacisSPLINE& surface)
{
    const auto* edge = KxAcisAs<KxacisEDGE>(ce->edge);
    const KxdbEDGE* me = eu.GetEdge();
    const KxgeomBSPLcrv* crv = me ? me->Crv() : nullptr;
    const KxgeomBSPLsrf* srf = eu.GetSurface();
    if (!edge || !crv || !srf || eu.DegenerateP() || !eu.HasPcurvesP() ||
        !(edge->endParam > edge->startParam))
        return nullptr;
    const double t0 = edge->startParam, t1 = edge->endParam;
    const double a = crv->RangeStart(), b = crv->RangeEnd();
    // The kernel curve's point at its parameter tau (the model curve's own parameters for an
    // INTCURVE).
    const auto kernelPoint = [&](double tau, double* p) {
        if (const auto* l = KxAcisAs<KxacisSTRAIGHT>(edge->curve)) {
            for (size_t k = 0; k < 3; ++k)
                p[k] = l->root[k] + tau * l->dir[k];
        } else if (const auto* el = KxAcisAs<KxacisELLIPSE>(edge->curve)) {
            const V3 minor = Mul(Cross(Unit(el->normal), el->major), el->ratio);
            for (size_t k = 0; k < 3; ++k)
                p[k] = el->centre[k] + el->major[k] * std::cos(tau) + minor[k] * std::sin(tau);
        } else {
            crv->EvalDerivs(tau, 0, p, false, false);
        }
    };
    // The pcurve must run at the edge's own parameters, which the model's pcurves (fitted
    // projections) do only roughly: points of the kernel curve found on the use's pcurve chain
    // and a cubic through them at their kernel parameters, sampled twice as densely (the middles
    // added) until between the samples it stays on the chain's points.
    Kxtolerances& tol = KxGetTolerances();
    const double size = std::max(crv->CtlptBoxSize(), 1e-9);
    const double reach = 1e-3 * size, fit = 2e-4 * size;
    // The chain's (u, v) of the kernel curve's point at tau and that point's image on the surface;
    // false when the chain does not come near the point.
    const auto sample = [&](double tau, double* uv, double* image) {
        double p[3];
        kernelPoint(tau, p);
        // The chain's parameter for the curve parameter of the same share of the range.
        const double t = a + (b - a) * (tau - t0) / (t1 - t0);
        double sc = eu.Sense() == 1 ? a + b - t : t;
        int32_t piece = -1;
        eu.PcrvPoint(sc, uv);
        eu.RefineUv(p, nullptr, sc, uv, piece, tol);
        double q[9];
        srf->EvalDerivs(uv[0], uv[1], 0, q, nullptr, false);
        std::copy(q, q + 3, image);
        return std::isfinite(uv[0]) && std::isfinite(uv[1]) && Len(Sub(Of(q), Of(p))) <= reach;
    };
    const int spans = std::max(static_cast<int>(KxBreakpointsOf(crv->Knots()).size()) - 1, 1);
    int n = std::clamp(2 * spans, 8, 64);
    std::vector<double> taus, uvs;
    for (int i = 0; i <= n; ++i) {
        const double tau = i == n ? t1 : t0 + (t1 - t0) * i / n;
        double uv[2], image[3];
        if (!sample(tau, uv, image))
            return nullptr;
        taus.push_back(tau);
        uvs.insert(uvs.end(), uv, uv + 2);
    }
    KxrPTR<KxgeomBSPLcrv> pc;
    for (; n <= 512 && !pc; n *= 2) {
        int count = n + 1;
        KxrPTR<KxgeomBSPLcrv> through =
            KxPcrvThroughPoints(uvs.data(), taus.data(), 2, count, 0, nullptr, nullptr);
        if (!through || count != n + 1)
            return nullptr;
        // The middles: how far the cubic strays from the chain there, and the next samples.
        std::vector<double> nextTaus{taus.front()}, nextUvs{uvs[0], uvs[1]};
        double worst = 0;
        for (int i = 0; i < n; ++i) {
            const size_t k = static_cast<size_t>(i);
            const double tau = 0.5 * (taus[k] + taus[k + 1]);
            double uv[2], image[3], at[3], q[9];
            if (!sample(tau, uv, image))
                return nullptr;
            through->EvalDerivs(tau, 0, at, false, false);
            srf->EvalDerivs(at[0], at[1], 0, q, nullptr, false);
            worst = std::max(worst, Len(Sub(Of(q), Of(image))));
            nextTaus.push_back(tau);
            nextUvs.insert(nextUvs.end(), uv, uv + 2);
            nextTaus.push_back(taus[k + 1]);
            nextUvs.insert(nextUvs.end(), uvs.begin() + 2 * static_cast<std::ptrdiff_t>(k + 1),
                           uvs.begin() + 2 * static_cast<std::ptrdiff_t>(k + 2));
        }
        if (worst <= fit)
            pc = through;
        taus = std::move(nextTaus);
        uvs = std::move(nextUvs);
    }
    if (!pc)
        return nullptr;
    // The pcurve runs with the coedge: on a reversed coedge against the edge on the negated
    // parameters.
    if (ce->reversed) {
        pc->Reverse();
        pc->Reparam(0.0 - t1, 0.0 - t0);
    }
    pc->ClearBreakpoints();
    KxacisBSPLINE bs = Curve2Data(*pc);
    if (const std::string fault = bs.Fault(); !fault.empty())
        throw KxacisERROR("pcurve: " + fault);
    auto sub = std::make_shared<KxacisSUB>();
    sub->name = "exppc";
    sub->bs = std::move(bs);
    sub->rest = {KxacisTOKEN::MakeReal(0)};
    if (Version() >= kKxacisPatternIntVersion)
        sub->rest.push_back(KxacisTOKEN::MakeInt(-1));
    for (KxacisTOKEN& t : SurfaceTokens(&surface))
        sub->rest.push_back(std::move(t));
    auto* p = Make<KxacisPCURVE>("pcurve");
    p->form = 0;
    p->sub = std::move(sub);
    // No parameter offset.
    p->tail = {KxacisTOKEN::MakeReal(0), KxacisTOKEN::MakeReal(0)};
    doc.Touch(ce);
    ce->pcurve = p;
    return p;
}

void KxacisWRITER::EdgeCurveKind(const KxdbEDGE& edge, KxacisEDGE* k)
{
    auto* ic = k ? KxAcisAs<KxacisINTCURVE>(k->curve) : nullptr;
    const KxgeomBSPLcrv* crv = edge.Crv();
    if (!ic || !ic->sub || !ic->sub->bs || !crv)
        return;
    const std::vector<KxdbEDGEuse*> uses = edge.Uses();
    if (uses.empty())
        return;
    KxdbEDGEuse* u1 = uses[0];
    KxdbEDGEuse* u2 = uses.size() > 1 ? uses[1] : nullptr;
    // A use's kernel surface, and its pcurve along the edge where that surface is a spline of the
    // model surface's own parameters.
    const auto surfaceOf = [&](const KxdbEDGEuse* eu, KxrPTR<KxgeomBSPLcrv>& pc) -> KxacisENTITY* {
        auto it = eu ? faceSurfaces.find(eu->GetFace()) : faceSurfaces.end();
        if (it == faceSurfaces.end())
            return nullptr;
        if (KxAcisAs<KxacisSPLINE>(it->second.surface) && it->second.ownParams)
            if ((pc = UsePcurve(*eu))) {
                if (eu->Sense() == 1)
                    pc->Reverse();
                pc->Reparam(crv->RangeStart(), crv->RangeEnd());
                pc->ClearBreakpoints();
            }
        return it->second.surface;
    };
    KxrPTR<KxgeomBSPLcrv> p1, p2;
    KxacisENTITY* s1 = surfaceOf(u1, p1);
    KxacisENTITY* s2 = u2 ? surfaceOf(u2, p2) : nullptr;
    if (!s1 && !s2)
        return;
    Kxtolerances& tol = KxGetTolerances();
    const auto gap = [&](int which) {
        const double g = edge.MaxSrfGap(which, tol);
        return g >= 0 ? g : 0.001;
    };
    const char* name = "exactcur";
    double fitol = 0;
    const KxacisENTITY *a = s1, *b = s2;
    const KxgeomBSPLcrv *pa = p1.get(), *pb = p2.get();
    if (options.exactIntcur) {
        // Exact: the curve itself on the surfaces of its faces.
    } else if (!u2) {
        name = "surfintcur";
        fitol = gap(KxdbEDGE::kRepUse);
        pb = nullptr;
    } else if (edge.SeamP()) {
        // A seam of a spline along one parameter is that parameter's iso-curve; another seam a
        // surface curve on the face's surface on both sides.
        bool iso = false;
        if (p1 && KxAcisAs<KxacisSPLINE>(s1)) {
            const KxgeomBSPLsrf* srf = u1->GetSurface();
            double s[3], e[3];
            p1->StartPt(s);
            p1->EndPt(e);
            if (srf) {
                const double ur = srf->RangeEnd(0) - srf->RangeStart(0);
                const double vr = srf->RangeEnd(1) - srf->RangeStart(1);
                iso = std::fabs(s[0] - e[0]) < 1e-4 * ur || std::fabs(s[1] - e[1]) < 1e-4 * vr;
            }
        }
        if (iso) {
            name = "parcur";
            b = nullptr;
            pb = nullptr;
        } else {
            name = "surfintcur";
            fitol = gap(KxdbEDGE::kBothUses);
            b = s1;
            pa = pb = nullptr;
        }
    } else {
        double g = 0;
        if (!edge.TangentFacesP(g, tol)) {
            name = "intcur";
            fitol = g >= 0 ? g : 0.001;
        } else {
            name = "surfintcur";
            fitol = gap(KxdbEDGE::kBothUses);
        }
    }
    std::shared_ptr<KxacisSUB> sub = IntcurveSub(*ic->sub->bs, name, fitol, a, b, pa, pb);
    doc.Touch(ic);
    ic->sub = std::move(sub);
}

// The first control point of the curve that differs from its start: the direction the curve
// leaves its start in.
V3 StartTangent(const KxgeomBSPLcrv& c)
{
    double p0[3], p[3];
    c.GetCtlpt(0, p0);
    for (int i = 1; i <= c.N(); ++i) {
        c.GetCtlpt(i, p);
        const V3 d = Sub(Of(p), Of(p0));
        if (Len(d) > 1e-12)
            return d;
    }
    return {0, 0, 0};
}

// STRAIGHT from the curve's start to its end, ELLIPSE for a circle or an ellipse (running
// counter-clockwise about its normal from the start, a full turn when closed), else INTCURVE.
KxacisENTITY* KxacisWRITER::Curve(const KxgeomBSPLcrv& c, bool closed, double& t0, double& t1)
{
    if (!(c.RangeEnd() - c.RangeStart() >= 1e-10))
        throw KxacisERROR("the curve has no length in its parameters");
    double s[3], e[3];
    c.StartPt(s);
    c.EndPt(e);
    const V3 S = Of(s), E = Of(e);
    KxrPTR<KxanalyCRV> form = c.GetAnalyCrv(KxGetTolerances(), false);
    if (form && form->kind == KxanalyCRV::KIND_LINE && Len(Sub(E, S)) > 1e-12) {
        auto* l = Make<KxacisSTRAIGHT>("straight-curve");
        l->root = S;
        l->dir = Unit(Sub(E, S));
        t0 = 0;
        t1 = Len(Sub(E, S));
        return l;
    }
    if (form && (form->kind == KxanalyCRV::KIND_CIRCLE || form->kind == KxanalyCRV::KIND_ELLIPSE)) {
        V3 centre, major, normal;
        double ratio = 1, a = 1, b = 1;
        if (form->kind == KxanalyCRV::KIND_CIRCLE) {
            const auto& ci = static_cast<const Kxcircle&>(*form);
            centre = Of(ci.centre);
            normal = Unit(Of(ci.normal));
            major = Unit(Sub(S, centre));
            a = b = ci.radius;
        } else {
            const auto& el = static_cast<const Kxellipse&>(*form);
            centre = Of(el.centre);
            normal = Unit(Of(el.normal));
            major = Unit(Of(el.majorDir));
            a = el.majorRadius;
            b = el.minorRadius;
            ratio = b / a;
        }
        if (Dot(StartTangent(c), Cross(normal, Sub(S, centre))) < 0)
            normal = Mul(normal, -1);
        const auto angle = [&](const V3& p) {
            const V3 d = Sub(p, centre);
            return std::atan2(Dot(d, Cross(normal, major)) / b, Dot(d, major) / a);
        };
        if (a > 0 && b > 0 && std::isfinite(ratio) && FiniteP(major) && Len(major) > 0.5) {
            const double start = form->kind == KxanalyCRV::KIND_CIRCLE ? 0.0 : angle(S);
            double end = angle(E);
            if (closed) {
                end = start + kTwoPi;
            } else {
                while (end <= start + 1e-12)
                    end += kTwoPi;
            }
            auto* el = Make<KxacisELLIPSE>("ellipse-curve");
            el->centre = centre;
            el->normal = normal;
            el->major = Mul(major, a);
            el->ratio = ratio;
            t0 = start;
            t1 = end;
            return el;
        }
    }
    return Intcurve(c, t0, t1);
}

KxacisENTITY* KxacisWRITER::Spline(const KxgeomBSPLsrf& s)
{
    const KxgeomBSPLsrf* net = &s;
    KxrPTR<KxgeomBSPLsrf> explicitForm;
    if (s.GetKind() == KxgeomBSPLsrf::KIND_OFFSET) {
        // An offset surface as an explicit B-spline: its offset net, refined where it strays;
        // failing that, a polynomial fit within the model's accuracy.
        Kxtolerances& tol = KxGetTolerances();
        explicitForm = KxOffsetExplicitSrf(s, tol, KxGetTransOptions().MaxCtlPtsOut);
        if (!explicitForm)
            explicitForm = KxSrfToPolynomial(s, tol.CompAcc() * 1000.0, tol);
        if (!explicitForm)
            throw KxacisERROR("the offset surface has no explicit form");
        net = explicitForm.get();
    }
    KxacisBSPLINE bs = SurfaceData(*net, Version());
    if (const std::string fault = bs.Fault(); !fault.empty())
        throw KxacisERROR("surface: " + fault);
    auto sub = std::make_shared<KxacisSUB>();
    sub->name = "exactsur";
    sub->form = {"full"};
    sub->bs = std::move(bs);
    sub->rest = {KxacisTOKEN::MakeInt(0)};
    auto* sp = Make<KxacisSPLINE>("spline-surface");
    sp->sub = std::move(sub);
    return sp;
}

// The exact surface of an analytic face where the recognition finds one, else a spline; with
// the direction the surface calls outward, for the face's sense.
SRFout KxacisWRITER::Surface(const KxgeomBSPLsrf& s)
{
    SRFout out;
    if (options.splines || s.GetKind() == KxgeomBSPLsrf::KIND_OFFSET) {
        out.surface = Spline(s);
        return out;
    }
    KxrPTR<KxanalySRF> form = s.GetAnalySrf(KxGetTolerances(), 0);
    const int32_t kind = form ? form->kind : 0;
    if (kind == KxanalySRF::KIND_PLANE) {
        const auto& p = static_cast<const Kxplane&>(*form);
        auto* pl = Make<KxacisPLANE>("plane-surface");
        pl->root = Of(p.origin);
        pl->normal = Unit(Of(p.normal));
        pl->udir = Unit(Of(p.refDir));
        if (Len(pl->udir) < 0.5 || std::fabs(Dot(pl->udir, pl->normal)) > 1e-6)
            pl->udir = Perpendicular(pl->normal);
        out.surface = pl;
        out.how = SRFout::kPlane;
        out.axis = pl->normal;
        return out;
    }
    if (kind == KxanalySRF::KIND_SPHERE) {
        const auto& sp = static_cast<const Kxsphere&>(*form);
        auto* e = Make<KxacisSPHERE>("sphere-surface");
        e->centre = Of(sp.centre);
        e->radius = std::fabs(sp.radius);
        e->pole = Unit(Of(sp.axis));
        e->udir = Perpendicular(e->pole);
        out.surface = e;
        out.how = SRFout::kSphere;
        out.centre = e->centre;
        return out;
    }
    if (kind == KxanalySRF::KIND_TORUS) {
        const auto& t = static_cast<const Kxtorus&>(*form);
        if (std::fabs(t.majorRadius) > t.minorRadius && t.minorRadius > 0) {
            auto* e = Make<KxacisTORUS>("torus-surface");
            e->centre = Of(t.centre);
            e->normal = Unit(Of(t.axis));
            e->major = std::fabs(t.majorRadius);
            e->minor = t.minorRadius;
            e->udir = Perpendicular(e->normal);
            out.surface = e;
            out.how = SRFout::kTorus;
            out.centre = e->centre;
            out.axis = e->normal;
            out.major = e->major;
            return out;
        }
    }
    if (kind == KxanalySRF::KIND_CIR_CYLINDER) {
        const auto& cy = static_cast<const KxcirCYLINDER&>(*form);
        auto* e = Make<KxacisCONE>("cone-surface");
        e->centre = Of(cy.axisPt);
        e->normal = Unit(Of(cy.axis));
        e->major = Mul(Perpendicular(e->normal), cy.radius);
        e->ratio = 1;
        e->sinAngle = 0;
        e->cosAngle = 1;
        e->scale = cy.radius;
        out.surface = e;
        out.how = SRFout::kAxial;
        out.centre = e->centre;
        out.axis = e->normal;
        return out;
    }
    if (kind == KxanalySRF::KIND_CIR_CONE) {
        const auto& co = static_cast<const KxcirCONE&>(*form);
        const double half = std::fabs(co.halfAngle);
        if (half > 1e-6 && half <= std::numbers::pi / 2 - 6 * std::numbers::pi / 180) {
            // The radius grows along the kernel cone's normal, away from the apex. The stored axis
            // might run either way, and the face may lie on the far side of the apex from the
            // reference circle: points of the surface tell which apex fits (a point on the
            // reference circle fits both, so a grid of them is taken; when all fit both, the axis
            // is taken as it is stored, towards the apex) and the middle point on which side of it
            // the face lies. The written circle is the one of the same radius on the face's side
            // of the apex.
            const V3 axis = Unit(Of(co.axis));
            const double tanHalf = std::tan(half);
            const double toApex = co.radius / tanHalf;
            // Signed axial places of the two possible apexes.
            const double apexFwd = toApex, apexBack = -toApex;
            double offFwd = 0, offBack = 0, h = 0;
            constexpr int kSteps = 2;
            for (int i = 0; i <= kSteps; ++i)
                for (int j = 0; j <= kSteps; ++j) {
                    const double u = s.RangeStart(0) + i * (s.RangeEnd(0) - s.RangeStart(0)) / kSteps;
                    const double v = s.RangeStart(1) + j * (s.RangeEnd(1) - s.RangeStart(1)) / kSteps;
                    double p[3], n[3];
                    int pk = 0;
                    s.RobustNormal(u, v, p, n, pk);
                    const V3 d = Sub(Of(p), Of(co.basePt));
                    const double along = Dot(d, axis);
                    const double r = Len(Sub(d, Mul(axis, along)));
                    offFwd += std::fabs(r - std::fabs(along - apexFwd) * tanHalf);
                    offBack += std::fabs(r - std::fabs(along - apexBack) * tanHalf);
                    if (i == 1 && j == 1)
                        h = along;
                }
            const double fit = 1e-9 * (kSteps + 1) * (kSteps + 1) * std::max(co.radius, 1.0);
            const double apexAt = offBack + fit < offFwd ? apexBack : apexFwd;
            const V3 grow = h >= apexAt ? axis : Mul(axis, -1);
            const V3 centre = Add(Of(co.basePt), Mul(axis, apexAt));
            auto* e = Make<KxacisCONE>("cone-surface");
            e->centre = Add(centre, Mul(grow, toApex));
            e->normal = grow;
            e->major = Mul(Perpendicular(e->normal), co.radius);
            e->ratio = 1;
            e->sinAngle = std::sin(half);
            e->cosAngle = std::cos(half);
            e->scale = co.radius;
            out.surface = e;
            out.how = SRFout::kAxial;
            out.centre = e->centre;
            out.axis = e->normal;
            return out;
        }
    }
    out.surface = Spline(s);
    return out;
}

KxacisPLACEMENT KxacisWRITER::Placement(const KxviewMATRIX& m)
{
    // The matrix's columns are the images of the axes; the kernel's rows are.
    const V3 x = Of(m.m), y = Of(m.m + 4), z = Of(m.m + 8);
    const double s = Len(x);
    if (!(s > 0) || !std::isfinite(s))
        throw KxacisERROR("the placement has no scale");
    KxacisPLACEMENT p;
    const V3 rows[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p.m[static_cast<size_t>(3 * i + j)] = rows[i][static_cast<size_t>(j)] / s;
    p.t = {m.m[12], m.m[13], m.m[14]};
    p.scale = s;
    p.reflect = Dot(Cross(x, y), z) < 0;
    bool identity = true;
    for (int i = 0; i < 9; ++i)
        identity = identity && std::fabs(p.m[static_cast<size_t>(i)] - (i % 4 == 0 ? 1.0 : 0.0)) < 1e-12;
    p.rotate = !identity;
    return p;
}

KxacisTRANSFORM* KxacisWRITER::Transform(const KxviewMATRIX& m)
{
    const KxacisPLACEMENT p = Placement(m);
    auto* t = Make<KxacisTRANSFORM>("transform");
    t->m = p.m;
    t->t = p.t;
    t->scale = p.scale;
    t->reflect = p.reflect;
    t->rotate = p.rotate;
    return t;
}

KxacisLEADER* KxacisWRITER::Leader(const KxleaderREC& rec)
{
    // The first arrowhead's kind and size; the points in the annotation plane (z = 0).
    auto* leader = Make<KxacisLEADER>(kKxacisLeaderType);
    leader->arrowKind = rec.arrows[0].form;
    leader->arrowHeight = rec.arrows[0].height;
    leader->arrowWidth = rec.arrows[0].width;
    leader->head = {rec.Pt(0)[0], rec.Pt(0)[1], 0.0};
    for (int32_t k = 1; k < rec.PointCount(); ++k)
        leader->points.push_back({rec.Pt(k)[0], rec.Pt(k)[1], 0.0});
    leader->placement = Placement(rec.placement);
    SetLineStyle(leader, rec.lineFont);
    return leader;
}

KxacisENTITY* KxacisWRITER::FreeLeader(const KxdbLINEARleader& free, const KxviewMATRIX* m)
{
    KxacisENTITY* made = nullptr;
    const KxacisOUTCOME done = KxAcisApi(doc, [&]() {
        // The leader's own placement after the annotation's.
        KxviewMATRIX placement;
        if (m)
            placement = *m;
        placement.MultiplyBy(free.placement);
        placement.MultiplyBy(free.leader.placement);
        KxleaderREC rec = free.leader;
        rec.placement = placement;
        made = Leader(rec);
        return true;
    });
    return done ? made : nullptr;
}

KxacisENTITY* KxacisWRITER::Note(const KxdbLABELandSYMBOL& note, const KxviewMATRIX* m)
{
    KxacisENTITY* made = nullptr;
    const KxacisOUTCOME done = KxAcisApi(doc, [&]() {
        // The texts stand in the axes of the first text: each entry's start point is its origin
        // in its own axes, and the text's placement carries the axes.
        const KxtextBLOCK& first = note.texts[0];
        KxframeREC axes = first.frame;
        axes.origin[0] = axes.origin[1] = axes.origin[2] = 0.0;
        const KxviewMATRIX frame(axes, false);
        KxviewMATRIX placement;
        if (m)
            placement = *m;
        placement.MultiplyBy(note.placement);
        auto* text = Make<KxacisTEXT>(kKxacisLabelType);
        for (int32_t i = 0; i < note.texts.Count(); ++i) {
            const KxtextBLOCK& b = note.texts[i];
            KxframeREC own = b.frame;
            own.origin[0] = own.origin[1] = own.origin[2] = 0.0;
            V3 start = Of(b.frame.origin);
            KxviewMATRIX(own, true).XformPt(start.data());
            KxacisTEXTentry entry;
            entry.boxWidth = b.width;
            entry.boxHeight = b.height;
            entry.font = KxTextIgesFontOf(b.fontCode);
            entry.slant = b.slant;
            entry.rotation = b.rotation;
            entry.mirror = b.mirror;
            entry.vertical = b.vertical != 0;
            entry.start = start;
            entry.text = KxTextEncodeForFont(b.text.View(), b.fontCode);
            text->entries.push_back(std::move(entry));
        }
        if (note.leaders.Count() == 0) {
            KxviewMATRIX whole = placement;
            whole.MultiplyBy(frame);
            text->placement = Placement(whole);
            made = text;
            return true;
        }
        text->placement = Placement(frame);
        auto* label = Make<KxacisGENLABEL>(kKxacisGenLabelType);
        label->text = text;
        for (int32_t i = 0; i < note.leaders.Count(); ++i) {
            const KxleaderREC& rec = note.leaders[i];
            if (rec.PointCount() == 0)
                continue;
            label->leaders.push_back(Leader(rec));
        }
        label->placement = Placement(placement);
        made = label;
        return true;
    });
    return done ? made : nullptr;
}

void KxacisWRITER::SetTransform(KxacisBODY* body, const KxviewMATRIX* m)
{
    if (!body || !m)
        return;
    KxAcisApi(doc, [&]() {
        KxacisTRANSFORM* t = Transform(*m);
        doc.Touch(body);
        body->transform = t;
        return true;
    });
}

} // namespace kxacisexp
