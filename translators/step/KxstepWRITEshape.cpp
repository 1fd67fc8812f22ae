// The STEP writer's shapes: vertices, curves and surfaces, faces, shells and solids, polygon meshes,
// surface models and geometric sets.
#include "translators/step/KxstepWRITEint.h"

namespace kxstepexp
{

int32_t Exporter::Vertex(KxdbVERTEX& v)
{
    if (auto it = links.find(&v); it != links.end())
        return it->second;
    KxstepVERTEXpoint e(kxstep::kVertexPoint);
    e.geometry = w.Point(v.Point());
    const int32_t n = w.Next();
    w.WriteVertex(e, n);
    links[&v] = n;
    ++written.vertices;
    return n;
}

int32_t Exporter::BsplCurve(const KxgeomBSPLcrv& c, const Kxstr& name, int closure)
{
    KxstepBSPLcrvWITHknts e(kxstep::kBsplCurveWithKnots);
    e.name = name;
    e.degree = c.Degree();
    e.closed = closure == 0 || closure == 1 ? closure : 3;
    std::vector<double> weights;
    for (int i = 0; i <= c.N(); ++i) {
        double p[3];
        c.GetCtlpt(i, p);
        e.ctlpts.push_back(w.Point(p));
        if (!c.NonrationalP())
            weights.push_back(c.Ctlpt(i)[c.Stride() - 1]);
    }
    SplitKnots(c.Knots(), e.mults, e.knots);
    const int32_t n = w.Next();
    if (weights.empty())
        w.WriteBsplCurve(e, n);
    else
        w.WriteRationalCurve(e, weights, n);
    ++written.curves;
    return n;
}

int32_t Exporter::Trimmed(int32_t basis, const Kxstr& name, double first, double second)
{
    KxstepTRIMMEDcurve t(kxstep::kTrimmedCurve);
    t.name = name;
    t.basisCurve = basis;
    t.trim1.param = first;
    t.trim2.param = second;
    t.senseAgreement = 1;
    const int32_t n = w.Next();
    w.WriteTrimmed(t, n);
    return n;
}

// A line from the curve's start to its end: the vector's length is the curve's, so that the
// parameters 0 and 1 are its ends; 0 for a curve whose ends meet.
int32_t Exporter::LineCurve(const KxgeomBSPLcrv& c, const Kxstr& name, bool trimmed)
{
    double a[3], b[3], d[3];
    c.StartPt(a);
    c.EndPt(b);
    for (int k = 0; k < 3; ++k)
        d[k] = b[k] - a[k];
    const double length = std::sqrt(Dot(d, d));
    if (!(length > 0))
        return 0;
    for (double& x : d)
        x /= length;
    KxstepLINE line(kxstep::kLine);
    line.name = trimmed ? Kxstr("") : name;
    line.point = w.Point(a);
    KxstepVECTOR vec(kxstep::kVector);
    vec.orientation = w.Point(d, true);
    vec.magnitude = length;
    line.direction = w.Next();
    w.WriteVector(vec, line.direction);
    const int32_t n = w.Next();
    w.WriteLine(line, n);
    return trimmed ? Trimmed(n, name, 0.0, 1.0) : n;
}

// The unit normal of a conic turned so that the curve runs counter-clockwise about it: a point a
// tenth of the way along the curve lies less than half a turn from the start. False when the
// curve gives no usable turn.
bool TravelNormal(const KxgeomBSPLcrv& c, const double* centre, const double* normal, double* out)
{
    double s[3], p[9], e[3], q[3], ne[3];
    c.StartPt(s);
    if (c.EvalDerivs(c.RangeStart() + 0.1 * (c.RangeEnd() - c.RangeStart()), 0, p, false, false) != 0)
        return false;
    for (int k = 0; k < 3; ++k) {
        e[k] = s[k] - centre[k];
        q[k] = p[k] - centre[k];
    }
    const double nl = std::sqrt(Dot(normal, normal));
    if (!(nl > 0))
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = normal[k] / nl;
    ne[0] = out[1] * e[2] - out[2] * e[1];
    ne[1] = out[2] * e[0] - out[0] * e[2];
    ne[2] = out[0] * e[1] - out[1] * e[0];
    const double side = Dot(ne, q);
    if (side == 0)
        return false;
    if (side < 0)
        for (int k = 0; k < 3; ++k)
            out[k] = -out[k];
    return true;
}

// The unit part of v square to the unit direction z; false when nothing is left.
bool SquareTo(const double* z, const double* v, double* out)
{
    const double t = Dot(v, z);
    for (int k = 0; k < 3; ++k)
        out[k] = v[k] - t * z[k];
    const double l = std::sqrt(Dot(out, out));
    if (!(l > 1e-12))
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] /= l;
    return true;
}

constexpr double kFullTurnGap = 0.001 * std::numbers::pi / 180.0;

// Bounded (a TRIMMED_CURVE) or the whole conic: an edge's curve is bounded by its vertices; a
// closed curve is whole; an open one is bounded; one left open is whole when it sweeps a full turn.
bool BoundedP(bool trimmed, int closure, double sweep)
{
    if (!trimmed || closure == 1)
        return false;
    if (closure == 0)
        return true;
    return !(sweep > 2.0 * std::numbers::pi - kFullTurnGap);
}

// An arc whose ends meet sweeps a full turn.
double FullTurnAtMeetingEnds(double sweep)
{
    return sweep < 1e-9 || sweep > 2.0 * std::numbers::pi - 1e-9 ? 2.0 * std::numbers::pi : sweep;
}

int32_t Exporter::CircleCurve(const KxgeomBSPLcrv& c, const Kxcircle& form, const Kxstr& name, int closure,
                              bool trimmed)
{
    Kxcircle circle = form;
    double angle = 0, x[3], s[3], d[3];
    if (!(circle.radius > 0) || !TravelNormal(c, circle.centre, form.normal, circle.normal))
        return 0;
    if (circle.EndAngleOfCrv(c, angle))
        return 0;
    angle = FullTurnAtMeetingEnds(angle);
    c.StartPt(s);
    for (int k = 0; k < 3; ++k)
        d[k] = s[k] - circle.centre[k];
    if (!SquareTo(circle.normal, d, x))
        return 0;
    const bool bounded = BoundedP(trimmed, closure, angle);
    KxstepCIRCLE e(kxstep::kCircle);
    e.name = bounded ? Kxstr("") : name;
    e.position = w.Placement(circle.centre, circle.normal, x);
    e.radius = circle.radius;
    const int32_t n = w.Next();
    w.WriteCircle(e, n);
    if (!bounded)
        return n;
    return Trimmed(n, name, 0.0, angle);
}

int32_t Exporter::EllipseCurve(const KxgeomBSPLcrv& c, const Kxellipse& form, const Kxstr& name, int closure,
                               bool trimmed)
{
    Kxellipse ellipse = form;
    if (!(ellipse.majorRadius > 0) || !(ellipse.minorRadius > 0) ||
        !TravelNormal(c, ellipse.centre, form.normal, ellipse.normal))
        return 0;
    double major[3];
    if (!SquareTo(ellipse.normal, form.majorDir, major))
        return 0;
    std::copy(major, major + 3, ellipse.majorDir);
    double start = 0, end = 0;
    if (ellipse.EndAnglesOfCrv(c, start, end))
        return 0;
    end = start + FullTurnAtMeetingEnds(end - start);
    const bool bounded = BoundedP(trimmed, closure, end - start);
    KxstepELLIPSE e(kxstep::kEllipse);
    e.name = bounded ? Kxstr("") : name;
    e.position = w.Placement(ellipse.centre, ellipse.normal, ellipse.majorDir);
    e.semiAxis1 = ellipse.majorRadius;
    e.semiAxis2 = ellipse.minorRadius;
    const int32_t n = w.Next();
    w.WriteEllipse(e, n);
    if (!bounded)
        return n;
    return Trimmed(n, name, start, end);
}

// A line, circle or ellipse when the curve is one (and splines are not asked for), else a
// B-spline curve. closure: 1 the curve closes on itself (an edge from a vertex back to it), 0
// it is open, -1 left to the curve. trimmed: a free curve is bounded by a TRIMMED_CURVE; an
// edge's curve is written whole (its vertices bound it).
int32_t Exporter::Curve(const KxgeomBSPLcrv& c, const Kxstr& name, int closure, bool trimmed)
{
    if (!options.splines) {
        KxrPTR<KxanalyCRV> form = c.GetAnalyCrv(KxGetTolerances(), false);
        int32_t n = 0;
        if (form && form->kind == KxanalyCRV::KIND_LINE)
            n = LineCurve(c, name, trimmed);
        else if (form && form->kind == KxanalyCRV::KIND_CIRCLE)
            n = CircleCurve(c, static_cast<const Kxcircle&>(*form), name, closure, trimmed);
        else if (form && form->kind == KxanalyCRV::KIND_ELLIPSE)
            n = EllipseCurve(c, static_cast<const Kxellipse&>(*form), name, closure, trimmed);
        if (n > 0) {
            ++written.curves;
            return n;
        }
    }
    return BsplCurve(c, name, closure);
}

// COMPOSITE_CURVE over its members, each bounded and continuous with the next.
int32_t Exporter::CompositeCurve(const KxdbCOMPOSITE& comp)
{
    KxstepCOMPOSITEcurve e(kxstep::kCompositeCurve);
    e.name = Name(comp);
    e.selfIntersect = 3;
    for (int32_t i = 0; i < comp.MemberCount(); ++i) {
        const KxdbBSPLcrv* m = comp.Member(i);
        if (!m || !m->Crv())
            continue;
        KxstepCOMPcrvSEG seg(kxstep::kCompositeCurveSegment);
        seg.sameSense = 1;
        seg.parentCurve = Curve(*m->Crv(), Name(*m), 0, true);
        const int32_t n = w.Next();
        w.WriteCompositeSegment(seg, n);
        e.segments.push_back(n);
    }
    if (e.segments.empty()) {
        Warn(u"a composite curve without members was left out", &comp);
        ++written.leftOut;
        return 0;
    }
    const int32_t n = w.Next();
    w.WriteComposite(e, n);
    return n;
}

int32_t Exporter::Edge(KxdbEDGE& edge)
{
    if (auto it = links.find(&edge); it != links.end())
        return it->second;
    if (!edge.Crv() || !edge.StartVtx() || !edge.EndVtx())
        throw KxstepUNSETref{"EDGE_CURVE"};
    KxstepEDGEcurve e(kxstep::kEdgeCurve);
    e.start = Vertex(*edge.StartVtx());
    e.end = Vertex(*edge.EndVtx());
    e.geometry = Curve(*edge.Crv(), Kxstr(""), edge.StartVtx() == edge.EndVtx() ? 1 : 0, false);
    e.sameSense = 1;
    const int32_t n = w.Next();
    w.WriteEdgeCurve(e, n);
    links[&edge] = n;
    ++written.edges;
    return n;
}

int32_t Exporter::BsplSurface(const KxgeomBSPLsrf& s, const Kxstr& name)
{
    KxstepBSPLsrfWITHknts e(kxstep::kBsplSurfaceWithKnots);
    e.name = name;
    const KxbsplKNOTS& u = s.Knots(0);
    const KxbsplKNOTS& v = s.Knots(1);
    e.net.uDegree = u.degree;
    e.net.vDegree = v.degree;
    e.net.uUpper = u.n;
    e.net.vUpper = v.n;
    e.net.uClosed = e.net.vClosed = 0;
    std::vector<double> weights;
    for (int i = 0; i <= u.n; ++i)
        for (int j = 0; j <= v.n; ++j) {
            const double* h = s.Ctlpt(i, j);
            double p[3];
            const double wt = s.NonrationalP() ? 1.0 : h[s.Stride() - 1];
            for (int k = 0; k < 3; ++k)
                p[k] = h[k] / wt;
            e.net.ctlpts.push_back(w.Point(p));
            if (!s.NonrationalP())
                weights.push_back(wt);
        }
    SplitKnots(u, e.uMults, e.uKnots);
    SplitKnots(v, e.vMults, e.vKnots);
    const int32_t n = w.Next();
    if (weights.empty())
        w.WriteBsplSurface(e, n);
    else
        w.WriteRationalSurface(e, weights, n);
    return n;
}

// The STEP form of a recognised cylinder, cone, sphere or torus; 0 for another form or one
// without a STEP form (the caller writes the B-spline). The placement's x axis points into the
// middle of the turn the surface leaves out, so that the STEP surface's seam stays off the face.
// flipped: the natural normal of the STEP surface (away from the axis, the centre or the tube's
// centre circle) runs against the model surface's normal.
int32_t Exporter::AnalyticSurface(const KxgeomBSPLsrf& s, const KxanalySRF& form, bool& flipped)
{
    double x[3], ref[3];
    int32_t n = 0;
    const auto placement = [&](const double* origin, const double* z) {
        return SquareTo(z, ref, x) ? w.Placement(origin, z, x) : 0;
    };
    switch (form.kind) {
    case KxanalySRF::KIND_CIR_CYLINDER: {
        const auto& f = static_cast<const KxcirCYLINDER&>(form);
        if (!(f.radius > 0))
            return 0;
        KxAnalyRefDir(f.circDir, f.axisPt, f.axis, s, ref);
        KxstepCYLsrf e(kxstep::kCylindricalSurface);
        e.name = Kxstr("");
        e.radius = f.radius;
        if (!(e.position = placement(f.axisPt, f.axis)))
            return 0;
        w.WriteRefReal(e, n = w.Next());
        break;
    }
    case KxanalySRF::KIND_CIR_CONE: {
        const auto& f = static_cast<const KxcirCONE&>(form);
        if (!(f.radius >= 0) || !(f.halfAngle > 0) || !(f.halfAngle < std::numbers::pi / 2))
            return 0;
        f.GapMidDir(s, ref);
        // The STEP cone widens along its axis: ours points to the apex.
        const double opening[3] = {-f.axis[0], -f.axis[1], -f.axis[2]};
        KxstepCONICsrf e(kxstep::kConicalSurface);
        e.name = Kxstr("");
        e.radius = f.radius;
        e.semiAngle = f.halfAngle;
        if (!(e.position = placement(f.basePt, opening)))
            return 0;
        w.WriteCone(e, n = w.Next());
        break;
    }
    case KxanalySRF::KIND_SPHERE: {
        const auto& f = static_cast<const Kxsphere&>(form);
        if (!(f.radius > 0))
            return 0;
        KxAnalyRefDir(f.circDir, f.centre, f.axis, s, ref);
        KxstepSPHEREsrf e(kxstep::kSphericalSurface);
        e.name = Kxstr("");
        e.radius = f.radius;
        if (!(e.position = placement(f.centre, f.axis)))
            return 0;
        w.WriteRefReal(e, n = w.Next());
        break;
    }
    case KxanalySRF::KIND_TORUS: {
        const auto& f = static_cast<const Kxtorus&>(form);
        if (!(f.minorRadius > 0) || !std::isfinite(f.majorRadius))
            return 0;
        KxAnalyRefDir(f.circDir, f.centre, f.axis, s, ref);
        if (f.majorRadius > f.minorRadius) {
            KxstepTORUSsrf e(kxstep::kToroidalSurface);
            e.name = Kxstr("");
            e.majorRadius = f.majorRadius;
            e.minorRadius = f.minorRadius;
            if (!(e.position = placement(f.centre, f.axis)))
                return 0;
            w.WriteTorus(e, n = w.Next());
            break;
        }
        // A torus that meets its own axis: the outer part (apple) of a positive major radius.
        // One whose tube passes through the axis point itself, or touches the axis, is written
        // as its B-spline, and so is the inner part (lemon) of a negative major radius: a reader
        // without pcurves projects the face's edges onto the whole spindle torus and finds them
        // on the apple as well, so that the face comes back a far larger part of it.
        const double major = std::fabs(f.majorRadius);
        if (!(major > 0) || !(major < f.minorRadius) || !(f.majorRadius > 0))
            return 0;
        KxstepDEGtorusSRF e(kxstep::kDegenerateToroidalSurface);
        e.name = Kxstr("");
        e.majorRadius = major;
        e.minorRadius = f.minorRadius;
        e.selectOuter = f.majorRadius > 0;
        if (!(e.position = placement(f.centre, f.axis)))
            return 0;
        w.WriteDegTorus(e, n = w.Next());
        break;
    }
    case KxanalySRF::KIND_REVOLVE:
        return Revolution(s, static_cast<const KxrevolveSRF&>(form), flipped);
    default:
        return 0;
    }
    flipped = KxAgainstNaturalNormalP(s, form);
    return n;
}

// SURFACE_OF_REVOLUTION of the generating profile about the axis: u is the angle, v the
// profile's parameter, so its normal is (axis x radius) x profile tangent; flipped when that runs
// against the surface's. 0 when the side cannot be told (the middle of the range on the axis).
int32_t Exporter::Revolution(const KxgeomBSPLsrf& s, const KxrevolveSRF& f, bool& flipped)
{
    const int d = f.circDir;
    if (!f.profile || (d != 0 && d != 1))
        return 0;
    const int o = 1 - d;
    const double mid[2] = {0.5 * (s.RangeStart(0) + s.RangeEnd(0)), 0.5 * (s.RangeStart(1) + s.RangeEnd(1))};
    double p[3], normal[3];
    int kind = 0;
    s.RobustNormal(mid[0], mid[1], p, normal, kind);
    const double h = 1e-3 * (s.RangeEnd(o) - s.RangeStart(o));
    double a[2] = {mid[0], mid[1]}, b[2] = {mid[0], mid[1]};
    a[o] -= h;
    b[o] += h;
    double pa[3], pb[3], radial[3], du[3], dv[3], n[3];
    s.EvalDerivsUV(a, 0, pa, nullptr, false);
    s.EvalDerivsUV(b, 0, pb, nullptr, false);
    KxSubVectors(radial, p, f.axisPt, 3);
    KxCrossProduct(du, f.axis, radial);
    KxSubVectors(dv, pb, pa, 3);
    KxCrossProduct(n, du, dv);
    const double side = Dot(n, normal);
    const double scale = std::sqrt(Dot(n, n));
    if (!(scale > 0) || !(std::fabs(side) > 1e-3 * scale))
        return 0;
    const int32_t profile = BsplCurve(*f.profile, Kxstr(""), -1);
    const int32_t location = w.Point(f.axisPt);
    const int32_t direction = w.Point(f.axis, true);
    const int32_t axis = w.Generic(kxstep::kAxis1Placement, {"''", Ref(location), Ref(direction)});
    flipped = side < 0;
    return w.Generic(kxstep::kRevolution, {"''", Ref(profile), Ref(axis)});
}

// A plane, cylinder, cone, sphere or torus when the surface is one (and splines are not asked
// for), else a B-spline surface; flipped: the written surface's normal is opposite to the model
// surface's.
int32_t Exporter::Surface(KxgeomBSPLsrf& s, bool& flipped)
{
    if (auto it = links.find(&s); it != links.end()) {
        flipped = flips[&s];
        return it->second;
    }
    flipped = false;
    int32_t n = 0;
    if (!options.splines) {
        KxrPTR<KxanalySRF> form = s.GetAnalySrf(KxGetTolerances(), 0);
        if (form && form->kind == KxanalySRF::KIND_PLANE) {
            const auto& plane = static_cast<const Kxplane&>(*form);
            double point[3], normal[3];
            int kind = 0;
            s.RobustNormal(0.5 * (s.RangeStart(0) + s.RangeEnd(0)), 0.5 * (s.RangeStart(1) + s.RangeEnd(1)),
                           point, normal, kind);
            flipped = Dot(normal, plane.normal) < 0;
            KxstepPLANE e(kxstep::kPlane);
            e.name = Kxstr("");
            e.position = w.Placement(plane.origin, plane.normal, plane.refDir);
            n = w.Next();
            w.WritePlane(e, n);
        } else if (form) {
            n = AnalyticSurface(s, *form, flipped);
        }
    }
    if (!n) {
        flipped = false;
        n = BsplSurface(s, Kxstr(""));
    }
    ++written.surfaces;
    links[&s] = n;
    flips[&s] = flipped;
    return n;
}

// The oriented edges, the EDGE_LOOP and the bound of a loop; 0 when the loop has no edge to
// write (it is left out).
// The outer loop of a face on a closed analytic surface (written exact) split at its seam edges
// (edges whose two uses lie in the loop): the runs of uses between the seam uses, each closed on
// itself; the seam edges are not written, the surface's own seam takes their place. False (the
// loop written whole) without a seam edge, with only seam edges and poles (a full sphere), with
// splines asked for, or when a run does not close.
bool Exporter::SplitAtSeams(KxdbLOOP& loop, const KxgeomBSPLsrf& srf,
                            std::vector<std::vector<KxdbEDGEuse*>>& runs) const
{
    if (options.splines)
        return false;
    const KxrPTR<KxanalySRF> form = srf.GetAnalySrf(KxGetTolerances(), 0);
    if (!form || form->kind == KxanalySRF::KIND_PLANE || form->kind == KxanalySRF::KIND_REVOLVE)
        return false;
    const std::vector<KxdbEDGEuse*> uses = KxLoopUses(loop);
    const auto seamP = [&loop](const KxdbEDGEuse* eu) {
        if (eu->DegenerateP() || !eu->GetEdge())
            return false;
        const KxdbEDGEuse* p = eu->GetPartner();
        return p && p != eu && p->GetLoop() == &loop && p->GetEdge() == eu->GetEdge();
    };
    const auto first = std::find_if(uses.begin(), uses.end(), seamP);
    if (first == uses.end())
        return false;
    const size_t start = static_cast<size_t>(first - uses.begin());
    runs.clear();
    std::vector<KxdbEDGEuse*> run;
    const auto close = [&run, &runs]() {
        const auto real = [](const KxdbEDGEuse* eu) { return !eu->DegenerateP() && eu->GetEdge(); };
        const auto a = std::find_if(run.begin(), run.end(), real);
        if (a != run.end()) {
            const auto b = std::find_if(run.rbegin(), run.rend(), real);
            if ((*a)->StartVtx() != (*b)->EndVtx())
                return false;
            runs.push_back(run);
        }
        run.clear();
        return true;
    };
    for (size_t k = 1; k <= uses.size(); ++k) {
        KxdbEDGEuse* eu = uses[(start + k) % uses.size()];
        if (seamP(eu)) {
            if (!close())
                return false;
        } else {
            run.push_back(eu);
        }
    }
    return !runs.empty();
}

int32_t Exporter::Bound(const std::vector<KxdbEDGEuse*>& uses, bool outer, bool reversed)
{
    KxstepEDGEloop el(kxstep::kEdgeLoop);
    el.name = Kxstr("");
    for (KxdbEDGEuse* eu : uses) {
        if (eu->DegenerateP() || !eu->GetEdge())
            continue;
        KxstepORIENTEDedge oe(kxstep::kOrientedEdge);
        oe.name = Kxstr("");
        oe.edge = Edge(*eu->GetEdge());
        oe.orientation = eu->Sense() == 0 ? 1 : 0;
        const int32_t n = w.Next();
        w.WriteOrientedEdge(oe, n);
        el.refs.push_back(n);
    }
    if (el.refs.empty())
        return 0;
    const int32_t loopNumber = w.Next();
    w.WriteEdgeLoop(el, loopNumber);
    KxstepFACEbound b(outer ? kxstep::kFaceOuterBound : kxstep::kFaceBound);
    b.bound = loopNumber;
    b.orientation = reversed ? 0 : 1;
    const int32_t n = w.Next();
    w.WriteFaceBound(b, n);
    return n;
}

// A VERTEX_LOOP bound round the vertex.
int32_t Exporter::VertexBound(KxdbVERTEX& v)
{
    const int32_t loop = w.Generic(kxstep::kVertexLoop, {"''", Ref(Vertex(v))});
    KxstepFACEbound b(kxstep::kFaceBound);
    b.bound = loop;
    b.orientation = 1;
    const int32_t n = w.Next();
    w.WriteFaceBound(b, n);
    return n;
}

int32_t Exporter::Face(KxdbFACE& face)
{
    io.progress.AddProgress(1.0);
    const bool reversed = face.reversed != 0;
    KxstepADVANCEDface f(kxstep::kAdvancedFace);
    f.name = Name(face);
    // The poles of the face (its degenerate uses' vertices) and the vertices its written edges
    // reach: a pole no written edge reaches (the apex of a cone whose seam is left out) is
    // written as a VERTEX_LOOP, else the face would lose the part of its surface out to it.
    std::vector<KxdbVERTEX*> poles, reached;
    const auto reach = [&reached](const std::vector<KxdbEDGEuse*>& uses) {
        for (const KxdbEDGEuse* eu : uses)
            if (!eu->DegenerateP() && eu->GetEdge()) {
                reached.push_back(eu->StartVtx());
                reached.push_back(eu->EndVtx());
            }
    };
    bool first = true;
    for (KxdbLOOP* loop : KxFaceLoops(face)) {
        const bool outer = first;
        first = false;
        if (!outer && loop->PartnersOkP())
            continue;
        const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loop);
        for (const KxdbEDGEuse* eu : uses)
            if (eu->DegenerateP() && eu->StartVtx())
                poles.push_back(eu->StartVtx());
        if (std::vector<std::vector<KxdbEDGEuse*>> runs;
            outer && SplitAtSeams(*loop, *face.GetSurface(), runs)) {
            // One run is the outer bound; several are bounds of equal standing.
            for (const auto& run : runs) {
                reach(run);
                if (const int32_t b = Bound(run, runs.size() == 1, reversed))
                    f.bounds.push_back(b);
            }
            continue;
        }
        reach(uses);
        if (const int32_t b = Bound(uses, outer, reversed))
            f.bounds.push_back(b);
        else
            Warn(u"a loop without edges was left out", &face);
    }
    if (!f.bounds.empty())
        for (size_t i = 0; i < poles.size(); ++i)
            if (std::find(reached.begin(), reached.end(), poles[i]) == reached.end() &&
                std::find(poles.begin(), poles.begin() + static_cast<std::ptrdiff_t>(i), poles[i]) ==
                    poles.begin() + static_cast<std::ptrdiff_t>(i))
                f.bounds.push_back(VertexBound(*poles[i]));
    if (f.bounds.empty()) {
        Warn(u"a face without bounds was left out", &face);
        ++written.leftOut;
        return 0;
    }
    bool flipped = false;
    f.geometry = Surface(*face.GetSurface(), flipped);
    f.sameSense = reversed == flipped ? 1 : 0;
    const int32_t n = w.Next();
    w.WriteFace(f, n);
    ++written.faces;
    if (w.Ap214P()) {
        if (const Kxcolor* c = OwnColour(face))
            styles.push_back({n, c, kSurfaceStyle});
        // The face's layers other than its body's (a face read back joins its body's layers).
        const KxdbBODY* body = face.GetBody();
        AddLayers(n, face.Layers(), body ? &body->Layers() : nullptr);
    }
    return n;
}

int32_t Exporter::Shell(KxdbSHELL& shell, bool closed)
{
    KxstepCLOSEDshell s(kxstep::kClosedShell);
    s.name = Name(shell);
    for (KxdbFACE* f : KxShellFaces(shell)) {
        if (!WritableFaceP(*f)) {
            Warn(u"a face that cannot be written was left out", f);
            ++written.leftOut;
            closed = false;
            continue;
        }
        int32_t n = 0;
        try {
            n = Face(*f);
        } catch (const KxstepUNSETref&) {
            Warn(u"a face with an edge without curve or vertices was left out", f);
            ++written.leftOut;
        }
        if (n)
            s.items.push_back(n);
        else
            closed = false;
    }
    if (s.items.empty())
        return 0;
    if (!closed)
        s.typeCode = kxstep::kOpenShell;
    const int32_t n = w.Next();
    w.WriteShell(s, n);
    ++written.shells;
    return n;
}

int32_t Exporter::Solid(KxdbBODY& body)
{
    links.clear();
    flips.clear();
    const std::vector<KxdbSHELL*> shells = KxBodyShells(body);
    const int32_t outer = Shell(*shells.front(), true);
    if (!outer)
        return 0;
    int32_t n = 0;
    if (shells.size() == 1) {
        KxstepMANIsolidBREP e(kxstep::kManifoldSolidBrep);
        e.name = Name(body);
        e.outer = outer;
        n = w.Next();
        w.WriteSolid(e, n);
    } else {
        KxstepBREPwithVOIDS e(kxstep::kBrepWithVoids);
        e.name = Name(body);
        e.outer = outer;
        for (size_t i = 1; i < shells.size(); ++i) {
            KxstepORIENTEDclosedSHELL oc(kxstep::kOrientedClosedShell);
            oc.name = Kxstr("");
            oc.element = Shell(*shells[i], true);
            oc.orientation = 1;
            if (!oc.element)
                continue;
            const int32_t v = w.Next();
            w.WriteOrientedShell(oc, v);
            e.voids.push_back(v);
        }
        n = w.Next();
        w.WriteBrepWithVoids(e, n);
    }
    ++written.solids;
    links.clear();
    flips.clear();
    return n;
}

// A polygon mesh as a shell of planar faces: corners that are the same point become one vertex
// (a mesh of facet records is indexed so), every pair of neighbouring corners one straight edge,
// every facet an ADVANCED_FACE on its plane; facets without area are left out.
int32_t Exporter::MeshShell(const KxdbPOLYGON& mesh, bool closed)
{
    std::map<std::array<double, 3>, int32_t> vertices;
    std::map<std::pair<int32_t, int32_t>, int32_t> edges;
    std::map<int32_t, std::array<double, 3>> points;
    const auto vertex = [&](const double* p) {
        const std::array<double, 3> key{p[0], p[1], p[2]};
        auto it = vertices.find(key);
        if (it != vertices.end())
            return it->second;
        KxstepVERTEXpoint v(kxstep::kVertexPoint);
        v.geometry = w.Point(p);
        const int32_t n = w.Next();
        w.WriteVertex(v, n);
        ++written.vertices;
        vertices.emplace(key, n);
        points.emplace(n, key);
        return n;
    };
    KxstepCLOSEDshell shell(closed ? kxstep::kClosedShell : kxstep::kOpenShell);
    shell.name = Name(mesh);
    int32_t skipped = 0;
    KxfacetITER it = mesh.Begin();
    while (const KxfacetREC* f = it.Next()) {
        const int count = f->TriangleP() ? 3 : 4;
        double normal[3];
        if (!FacetUsableP(*f, normal)) {
            ++skipped;
            continue;
        }
        const double length = std::sqrt(Dot(normal, normal));
        std::array<int32_t, 4> corner{};
        for (int i = 0; i < count; ++i)
            corner[static_cast<size_t>(i)] = vertex(f->corner[i]);
        for (double& x : normal)
            x /= length;
        KxstepEDGEloop loop(kxstep::kEdgeLoop);
        loop.name = Kxstr("");
        for (int i = 0; i < count; ++i) {
            const int32_t a = corner[static_cast<size_t>(i)];
            const int32_t b = corner[static_cast<size_t>((i + 1) % count)];
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto found = edges.find(key);
            if (found == edges.end()) {
                const std::array<double, 3>& p = points[key.first];
                const std::array<double, 3>& q = points[key.second];
                double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
                const double len = std::sqrt(Dot(d, d));
                for (double& x : d)
                    x /= len;
                KxstepLINE line(kxstep::kLine);
                line.name = Kxstr("");
                line.point = w.Point(p.data());
                KxstepVECTOR vec(kxstep::kVector);
                vec.orientation = w.Point(d, true);
                vec.magnitude = len;
                line.direction = w.Next();
                w.WriteVector(vec, line.direction);
                KxstepEDGEcurve ec(kxstep::kEdgeCurve);
                ec.start = key.first;
                ec.end = key.second;
                ec.geometry = w.Next();
                w.WriteLine(line, ec.geometry);
                ec.sameSense = 1;
                const int32_t n = w.Next();
                w.WriteEdgeCurve(ec, n);
                ++written.edges;
                ++written.curves;
                found = edges.emplace(key, n).first;
            }
            KxstepORIENTEDedge oe(kxstep::kOrientedEdge);
            oe.name = Kxstr("");
            oe.edge = found->second;
            oe.orientation = a == key.first ? 1 : 0;
            const int32_t n = w.Next();
            w.WriteOrientedEdge(oe, n);
            loop.refs.push_back(n);
        }
        const int32_t loopNumber = w.Next();
        w.WriteEdgeLoop(loop, loopNumber);
        KxstepFACEbound bound(kxstep::kFaceOuterBound);
        bound.bound = loopNumber;
        bound.orientation = 1;
        KxstepADVANCEDface face(kxstep::kAdvancedFace);
        face.name = Kxstr("");
        face.bounds.push_back(w.Next());
        w.WriteFaceBound(bound, face.bounds.back());
        double x[3] = {f->corner[1][0] - f->corner[0][0], f->corner[1][1] - f->corner[0][1],
                       f->corner[1][2] - f->corner[0][2]};
        const double xn = Dot(x, normal);
        for (int k = 0; k < 3; ++k)
            x[k] -= xn * normal[k];
        const double xl = std::sqrt(Dot(x, x));
        for (double& v : x)
            v /= xl;
        KxstepPLANE plane(kxstep::kPlane);
        plane.name = Kxstr("");
        plane.position = w.Placement(f->corner[0], normal, x);
        face.geometry = w.Next();
        w.WritePlane(plane, face.geometry);
        ++written.surfaces;
        face.sameSense = 1;
        const int32_t n = w.Next();
        w.WriteFace(face, n);
        ++written.faces;
        shell.items.push_back(n);
    }
    if (skipped) {
        Warn(u"facets without area were left out", &mesh);
        written.leftOut += skipped;
        if (shell.typeCode == kxstep::kClosedShell)
            shell.typeCode = kxstep::kOpenShell;
    }
    if (shell.items.empty())
        return 0;
    const int32_t n = w.Next();
    w.WriteShell(shell, n);
    ++written.shells;
    return n;
}

int32_t Exporter::MeshSolid(const KxdbPOLYGON& mesh)
{
    const int32_t shell = MeshShell(mesh, true);
    if (!shell)
        return 0;
    KxstepMANIsolidBREP e(kxstep::kManifoldSolidBrep);
    e.name = Name(mesh);
    e.outer = shell;
    const int32_t n = w.Next();
    w.WriteSolid(e, n);
    ++written.solids;
    return n;
}

int32_t Exporter::SurfaceModel(const std::vector<KxdbTOPent*>& list)
{
    links.clear();
    flips.clear();
    KxstepSHELLbasedSRFmodel m(kxstep::kShellBasedSurfaceModel);
    m.name = Name(*list.front());
    for (KxdbTOPent* e : list) {
        ++written.sheets;
        if (e->TypeCode() == KxdbTypePolygon) {
            if (const int32_t n = MeshShell(static_cast<KxdbPOLYGON&>(*e), false)) {
                m.items.push_back(n);
                Style(n, *e, kSurfaceStyle);
            }
            continue;
        }
        auto& body = static_cast<KxdbBODY&>(*e);
        for (KxdbSHELL* s : KxBodyShells(body))
            if (const int32_t n = Shell(*s, false)) {
                m.items.push_back(n);
                Style(n, body, kSurfaceStyle);
            }
    }
    links.clear();
    flips.clear();
    if (m.items.empty())
        return 0;
    const int32_t n = w.Next();
    w.WriteShell(m, n);
    return n;
}

int32_t Exporter::GeometricSet(const std::vector<KxdbTOPent*>& list)
{
    KxstepGEOMETRICset set(kxstep::kGeometricSet);
    set.name = Kxstr("");
    for (KxdbTOPent* e : list) {
        int32_t n = 0;
        switch (e->TypeCode()) {
        case KxdbTypeCurve:
            if (KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV&>(*e).Crv())
                n = Curve(*c, Name(*e), -1, true);
            Style(n, *e, kCurveStyle);
            break;
        case KxdbTypeComposite:
            n = CompositeCurve(static_cast<const KxdbCOMPOSITE&>(*e));
            if (n && w.Ap214P()) {
                // Without a colour of its own a composite curve shows its first member's.
                const auto& comp = static_cast<const KxdbCOMPOSITE&>(*e);
                const Kxcolor* c = OwnColour(comp);
                if (!c && comp.MemberCount() > 0 && comp.Member(0))
                    c = OwnColour(*comp.Member(0));
                if (c)
                    styles.push_back({n, c, kCurveStyle});
                AddLayers(n, comp.Layers());
            }
            break;
        case KxdbTypeSurface:
            // A free surface is written as its B-spline, whatever it may be recognised as.
            if (KxgeomBSPLsrf* s = static_cast<KxdbTOPbsplSRF&>(*e).Srf()) {
                io.progress.AddProgress(1.0);
                n = BsplSurface(*s, Name(*e));
                ++written.surfaces;
            }
            Style(n, *e, kSurfaceStyle);
            break;
        case KxdbTypePoint:
            n = w.Point(static_cast<KxdbTOPpt&>(*e).Pt());
            ++written.points;
            Style(n, *e, kPointStyle);
            break;
        default:
            break;
        }
        if (n > 0)
            set.items.push_back(n);
    }
    if (set.items.empty())
        return 0;
    const int32_t n = w.Next();
    w.WriteShell(set, n);
    return n;
}

} // namespace kxstepexp
