// The Parasolid writer's geometry (surfaces and curves, B-spline or analytic) and the attributes of
// the nodes it builds (names, colours, layers).
#include "translators/xt/KxxtWRITEint.h"

#include "geometry/KxoffsetAPPROX.h"

namespace kxxtexp
{

// ---- geometry -----------------------------------------------------------------------------------

KxxtWNODE* XTbuild::GeomHeader(int code, KxxtWNODE* owner, bool surface)
{
    // The node starts with sense '+' and joins the body's surface or curve chain. Surface() sets
    // the sense again once it knows which way the normal runs, while Curve() leaves it, since it
    // builds the direction into the geometry itself.
    KxxtWNODE* n = Add(code);
    n->Set("node_id", NextId());
    n->Set("owner", owner);
    n->Set("sense", '+');
    Chain(surface ? surfaces : curves, n);
    return n;
}

// The knot vector as distinct values and their multiplicities: the whole vector of n + degree + 2
// knots, so that the multiplicities add up to the vertex count plus the order.
void XTbuild::Knots(const KxbsplKNOTS& k, KxxtWNODE*& mult, KxxtWNODE*& set, int& count)
{
    // A clamped cubic with four vertices has n = 3 and degree = 3, so total is 8; knots
    // 0,0,0,0,1,1,1,1 give values {0, 1} and multiplicities {4, 4}, which add up to 4 vertices
    // plus order 4.
    std::vector<double> values;
    std::vector<int32_t> mults;
    const int total = k.n + k.degree + 2;
    for (int i = 0; i < total; ++i) {
        // The comparison is exact, so knots that differ in their last bit stay separate values of
        // multiplicity 1. The knots must be in ascending order for equal ones to be neighbours.
        if (!values.empty() && k.knots[i] == values.back()) {
            ++mults.back();
            continue;
        }
        values.push_back(k.knots[i]);
        mults.push_back(1);
    }
    // The count is taken before the vector is moved into its node below.
    count = static_cast<int>(values.size());
    mult = Add(kKnotMult);
    mult->SetVar("mult", std::move(mults));
    set = Add(kKnotSet);
    set->SetVar("knots", std::move(values));
}

// Builds only the B-spline data node with its vertices and knots. It has no owner and no place in
// a chain: the caller hangs it in the "nurbs" field of a kBsurface node made by GeomHeader().
KxxtWNODE* XTbuild::Bsurface(const KxgeomBSPLsrf& s)
{
    KxxtWNODE* nurbs = Add(kNurbsSurface);
    const KxbsplKNOTS& u = s.Knots(0);
    const KxbsplKNOTS& v = s.Knots(1);
    const int stride = s.Stride();
    const bool rational = !s.NonrationalP();
    std::vector<double> values;
    values.reserve(static_cast<size_t>((u.n + 1) * (v.n + 1) * (rational ? 4 : 3)));
    // u outer, v inner; coordinates (times the weight in a rational net) in metres.
    for (int i = 0; i <= u.n; ++i)
        for (int j = 0; j <= v.n; ++j) {
            const double* h = s.Ctlpt(i, j);
            for (int k = 0; k < 3; ++k)
                values.push_back(h[k] * scale);
            // The weight is the last value of a control point's stride and has no length, so it is
            // not scaled. With a scale of 0.001, a stored x of 20 with weight 2 is written as 0.02
            // and 2, which is still the point x = 0.01.
            if (rational)
                values.push_back(h[stride - 1]);
        }
    KxxtWNODE* vertices = Add(kBvertices);
    vertices->SetVar("vertices", std::move(values));
    KxxtWNODE *um = nullptr, *us = nullptr, *vm = nullptr, *vs = nullptr;
    int nu = 0, nv = 0;
    Knots(u, um, us, nu);
    Knots(v, vm, vs, nv);
    // Periodic in a direction whose sides meet smoothly.
    const KxsrfBDRYstat& joined = s.GetSrfBdryStat(KxGetTolerances());
    // Periodic asks for more than closed: the sides must be joined and the derivative across them
    // must agree as well. A tube with a crease along its seam is written closed but not periodic.
    nurbs->Set("u_periodic", joined.sideStatus[1] == KxsrfBDRYstat::SIDE_JOINED && SmoothSeamP(s, 0));
    nurbs->Set("v_periodic", joined.sideStatus[2] == KxsrfBDRYstat::SIDE_JOINED && SmoothSeamP(s, 1));
    nurbs->Set("u_degree", int64_t{u.degree});
    nurbs->Set("v_degree", int64_t{v.degree});
    // n is the index of the last control point, so the counts are n + 1. They must match the loops
    // that filled the vertices above.
    nurbs->Set("n_u_vertices", int64_t{u.n + 1});
    nurbs->Set("n_v_vertices", int64_t{v.n + 1});
    nurbs->Set("u_knot_type", int64_t{1});
    nurbs->Set("v_knot_type", int64_t{1});
    nurbs->Set("n_u_knots", int64_t{nu});
    nurbs->Set("n_v_knots", int64_t{nv});
    nurbs->Set("rational", rational);
    // Closed in a direction whose low side the surface's boundary status joins to its high side.
    const KxsrfBDRYstat& status = s.GetSrfBdryStat(KxGetTolerances());
    nurbs->Set("u_closed", status.sideStatus[3] == KxsrfBDRYstat::SIDE_JOINED);
    nurbs->Set("v_closed", status.sideStatus[0] == KxsrfBDRYstat::SIDE_JOINED);
    nurbs->Set("surface_form", int64_t{1});
    // Must equal the number of values pushed for each control point, or a reader would split the
    // flat vertex array at the wrong places.
    nurbs->Set("vertex_dim", int64_t{rational ? 4 : 3});
    nurbs->Set("bspline_vertices", vertices);
    nurbs->Set("u_knot_mult", um);
    nurbs->Set("v_knot_mult", vm);
    nurbs->Set("u_knots", us);
    nurbs->Set("v_knots", vs);
    ++written.bsurfaces;
    return nurbs;
}

// The surface node of a face. The written surface's own normal is compared with the model
// surface's at the middle of its range; the node's sense makes the face's front the model face's.
KxxtWNODE* XTbuild::Surface(const KxgeomBSPLsrf& s, bool reversed, KxxtWNODE* owner, bool degenerate)
{
    double pm[3], nm[3];
    int kind = 0;
    // The sample point does two jobs: its normal decides the sense at the end, and the point
    // itself gives the reference direction of the round forms. Both stay in model units, since
    // only directions are taken from them.
    s.RobustNormal(0.5 * (s.RangeStart(0) + s.RangeEnd(0)), 0.5 * (s.RangeStart(1) + s.RangeEnd(1)), pm, nm,
                   kind);
    const VEC p = Vec(pm), modelNormal = Vec(nm);
    // These describe the face being built and are reset first because the offset branch returns
    // early: it leaves form code 0, while the other kinds set both values at the end.
    faceForm = {};
    faceFrontNatural = true;
    // Every surface a B-spline: an offset one by its explicit form when that can be built.
    KxrPTR<KxgeomBSPLsrf> explicitForm;
    if (s.GetKind() == KxgeomBSPLsrf::KIND_OFFSET && options.splines)
        explicitForm = KxOffsetExplicitSrf(s, KxGetTolerances(), KxGetTransOptions().MaxCtlPtsOut);
    // Without options.splines no explicit form is tried, so an offset surface always takes this
    // branch. With it, the branch is the fallback for a null result.
    if (s.GetKind() == KxgeomBSPLsrf::KIND_OFFSET && !explicitForm) {
        // An offset surface over the B-surface of its net, which the offset node shares through a
        // geometric owner.
        KxxtWNODE* base = GeomHeader(kBsurface, body, true);
        base->Set("nurbs", Bsurface(s));
        KxxtWNODE* n = GeomHeader(kOffset, owner, true);
        n->Set("check", 'U');
        n->Set("true_offset", false);
        n->Set("surface", base);
        n->Set("offset", s.OffsetDistance() * scale);
        KxxtWNODE* go = Add(kGeomOwner);
        // The geometric owner is a ring of one: next and previous both point at itself. It ties
        // the shared base to the offset node that uses it, and the base points back to it.
        go->Set("owner", n);
        go->Set("next", go);
        go->Set("previous", go);
        go->Set("shared_geometry", base);
        base->Set("geometric_owner", go);
        // No normals are compared here; the sense follows the face's reversal alone.
        n->Set("sense", reversed ? '-' : '+');
        return n;
    }
    KxrPTR<KxanalySRF> form;
    if (!options.splines)
        form = s.GetAnalySrf(KxGetTolerances(), 0);
    // A face of degenerate area keeps its analytic form only when it is a plane.
    if (form && degenerate && form->kind != KxanalySRF::KIND_PLANE)
        form.reset();
    KxxtWNODE* n = nullptr;
    // The direction in which the written node's own normal points at the sample. Each analytic
    // branch replaces it; its length doesn't matter, as only the sign of a dot product is used.
    VEC natural = modelNormal;
    // The unit direction from the axis out to the sample point, square to the axis. If the sample
    // lies on the axis, SquareTo() gives some square direction instead.
    const auto radial = [&](const VEC& at, const VEC& axis) {
        VEC d = Sub(p, at);
        return SquareTo(d, axis);
    };
    if (form && form->kind == KxanalySRF::KIND_PLANE) {
        const auto& f = static_cast<const Kxplane&>(*form);
        VEC normal = Vec(f.normal);
        // An axis without length or a radius out of range leaves n null here and in the branches
        // below, and the surface is then written as a B-surface.
        if (Unit(normal)) {
            n = GeomHeader(kPlane, owner, true);
            n->Set("pvec", Scaled(f.origin, scale));
            n->Set("normal", normal);
            // The reference direction need not be exactly square to the normal; SquareTo() takes
            // out the part along it and makes the rest a unit vector.
            n->Set("x_axis", SquareTo(Vec(f.refDir), normal));
            natural = normal;
        }
    } else if (form && form->kind == KxanalySRF::KIND_CIR_CYLINDER) {
        const auto& f = static_cast<const KxcirCYLINDER&>(*form);
        VEC axis = Vec(f.axis);
        if (Unit(axis) && f.radius > 0) {
            n = GeomHeader(kCylinder, owner, true);
            n->Set("pvec", Scaled(f.axisPt, scale));
            n->Set("axis", axis);
            n->Set("radius", f.radius * scale);
            n->Set("x_axis", radial(Vec(f.axisPt), axis));
            natural = radial(Vec(f.axisPt), axis);
        }
    } else if (form && form->kind == KxanalySRF::KIND_CIR_CONE) {
        const auto& f = static_cast<const KxcirCONE&>(*form);
        VEC towardsApex = Vec(f.axis);
        // The bounds keep the sine and cosine of the half angle both above zero; the upper one
        // lies just under a right angle.
        if (Unit(towardsApex) && f.radius > 0 && f.halfAngle > 0 && f.halfAngle < 1.5707963) {
            // The form's axis is turned round for the node, so that the cone widens along the
            // written axis from the radius given at pvec.
            const VEC axis = {-towardsApex[0], -towardsApex[1], -towardsApex[2]};
            n = GeomHeader(kCone, owner, true);
            n->Set("pvec", Scaled(f.basePt, scale));
            n->Set("axis", axis);
            n->Set("radius", f.radius * scale);
            n->Set("sin_half_angle", std::sin(f.halfAngle));
            n->Set("cos_half_angle", std::cos(f.halfAngle));
            n->Set("x_axis", radial(Vec(f.basePt), axis));
            // The radial direction stands in for the true normal, which also leans along the axis.
            // Their dot product is the cosine of the half angle, which is positive, so the sign
            // test still holds: at 60 degrees it is 0.5 or -0.5.
            natural = radial(Vec(f.basePt), axis);
        }
    } else if (form && form->kind == KxanalySRF::KIND_SPHERE) {
        const auto& f = static_cast<const Kxsphere&>(*form);
        VEC axis = Vec(f.axis);
        if (Unit(axis) && f.radius > 0) {
            n = GeomHeader(kSphere, owner, true);
            n->Set("centre", Scaled(f.centre, scale));
            n->Set("radius", f.radius * scale);
            n->Set("axis", axis);
            n->Set("x_axis", radial(Vec(f.centre), axis));
            natural = Sub(p, Vec(f.centre));
        }
    } else if (form && form->kind == KxanalySRF::KIND_TORUS) {
        const auto& f = static_cast<const Kxtorus&>(*form);
        VEC axis = Vec(f.axis);
        if (Unit(axis) && f.minorRadius > 0) {
            n = GeomHeader(kTorus, owner, true);
            n->Set("centre", Scaled(f.centre, scale));
            n->Set("axis", axis);
            n->Set("major_radius", f.majorRadius * scale);
            n->Set("minor_radius", f.minorRadius * scale);
            const VEC out = radial(Vec(f.centre), axis);
            n->Set("x_axis", out);
            const VEC c = Vec(f.centre);
            // The centre of the tube's section nearest the sample; the normal runs from there to
            // the sample. With the centre at 0 and major radius 10, a sample at x = 13 gives +3
            // and one on the inner side at x = 7 gives -3, both out of the tube.
            const VEC ring = {c[0] + out[0] * f.majorRadius, c[1] + out[1] * f.majorRadius,
                              c[2] + out[2] * f.majorRadius};
            natural = Sub(p, ring);
        }
    }
    if (n) {
        ++written.analyticSurfaces;
    } else {
        // Reached for surfaces without a usable analytic form and for all surfaces when splines
        // are asked for. An offset surface arrives here only with its explicit form, which is
        // written in place of its net.
        n = GeomHeader(kBsurface, owner, true);
        n->Set("nurbs", Bsurface(explicitForm ? *explicitForm : s));
        natural = modelNormal;
    }
    // Two turns cancel out: a node normal against the model's gives '-' on a face that isn't
    // reversed, but '+' on one that is.
    const bool flipped = Dot(natural, modelNormal) < 0;
    n->Set("sense", flipped != reversed ? '-' : '+');
    // Read back from the node, so it must come after all the node's fields are set. Its lengths
    // are therefore scaled, unlike those of the model's form.
    faceForm = FormOfNode(*n);
    faceFrontNatural = flipped == reversed;
    return n;
}

// Like Bsurface(), makes only the data node, which the caller must attach. The closed flag is
// taken from the caller and not worked out here.
KxxtWNODE* XTbuild::Bcurve(const KxgeomBSPLcrv& c, bool closed, bool paramSpace)
{
    KxxtWNODE* nurbs = Add(kNurbsCurve);
    const bool rational = !c.NonrationalP();
    const int dim = c.Dim();
    const int stride = c.Stride();
    std::vector<double> values;
    // A curve in a surface's parameter space keeps its stored values (u, v and a weight); a curve
    // in model space is written in three coordinates, in metres.
    const int coords = paramSpace ? 2 : 3;
    for (int i = 0; i <= c.N(); ++i) {
        const double* h = c.Ctlpt(i);
        // A curve with fewer coordinates than are written is filled up with zeros, so a planar
        // two-coordinate curve in model space gets z = 0.
        for (int k = 0; k < coords; ++k)
            values.push_back(k < dim ? h[k] * (paramSpace ? 1.0 : scale) : 0.0);
        if (rational)
            values.push_back(h[stride - 1]);
    }
    KxxtWNODE* vertices = Add(kBvertices);
    vertices->SetVar("vertices", std::move(values));
    KxxtWNODE *mult = nullptr, *set = nullptr;
    int count = 0;
    Knots(c.Knots(), mult, set, count);
    nurbs->Set("degree", int64_t{c.Degree()});
    nurbs->Set("n_vertices", int64_t{c.N() + 1});
    // Follows the values pushed for each vertex: 2 or 3 in parameter space, 3 or 4 in model space,
    // the larger when there is a weight.
    nurbs->Set("vertex_dim", int64_t{coords + (rational ? 1 : 0)});
    nurbs->Set("n_knots", int64_t{count});
    nurbs->Set("knot_type", int64_t{1});
    nurbs->Set("periodic", false);
    nurbs->Set("closed", closed);
    nurbs->Set("rational", rational);
    nurbs->Set("curve_form", int64_t{1});
    nurbs->Set("bspline_vertices", vertices);
    nurbs->Set("knot_mult", mult);
    nurbs->Set("knots", set);
    ++written.bcurves;
    return nurbs;
}

// The curve node of an edge or a wire. A circle or an ellipse turns about its normal the way the
// model curve runs (its first control leg is the tangent at its start).
KxxtWNODE* XTbuild::Curve(const KxgeomBSPLcrv& c, KxxtWNODE* owner)
{
    KxrPTR<KxanalyCRV> form;
    // When splines are asked for or the curve isn't valid, form stays null and the curve is
    // written as a B-curve.
    if (!options.splines && c.ValidP())
        form = c.GetAnalyCrv(KxGetTolerances(), false);
    double a[3], z[3], second[3];
    c.StartPt(a);
    c.EndPt(z);
    // A curve with a single control point reads that point again, which gives a zero tangent
    // instead of an index past the end.
    c.GetCtlpt(std::min(1, c.N()), second);
    const VEC start = Vec(a), tangent = Sub(Vec(second), start);
    // Gives the normal about which the curve turns anticlockwise and, in xAxis, the direction from
    // the centre to its start. For a start at (1,0,0) about the origin with normal +z, the cross
    // product is +y; a tangent along -y has a negative dot product, so the normal becomes -z.
    const auto turning = [&](const VEC& centre, VEC normal, VEC& xAxis) {
        xAxis = SquareTo(Sub(start, centre), normal);
        if (Dot(tangent, Cross(normal, xAxis)) < 0)
            normal = {-normal[0], -normal[1], -normal[2]};
        return normal;
    };
    KxxtWNODE* n = nullptr;
    if (form && form->kind == KxanalyCRV::KIND_LINE) {
        // The direction runs from start to end, so the line keeps the curve's sense. Ends that
        // coincide give no direction, and the curve is written as a B-curve.
        VEC d = Sub(Vec(z), start);
        if (Unit(d)) {
            n = GeomHeader(kLine, owner, false);
            // A line node has no ends of its own: the point only fixes where it lies, and the
            // middle serves as well as any other.
            const double mid[3] = {0.5 * (a[0] + z[0]), 0.5 * (a[1] + z[1]), 0.5 * (a[2] + z[2])};
            n->Set("pvec", Scaled(mid, scale));
            n->Set("direction", d);
        }
    } else if (form && form->kind == KxanalyCRV::KIND_CIRCLE) {
        const auto& f = static_cast<const Kxcircle&>(*form);
        VEC normal = Vec(f.normal);
        if (Unit(normal) && f.radius > 0) {
            VEC x{};
            normal = turning(Vec(f.centre), normal, x);
            n = GeomHeader(kCircle, owner, false);
            n->Set("centre", Scaled(f.centre, scale));
            n->Set("normal", normal);
            n->Set("x_axis", x);
            n->Set("radius", f.radius * scale);
        }
    } else if (form && form->kind == KxanalyCRV::KIND_ELLIPSE) {
        const auto& f = static_cast<const Kxellipse&>(*form);
        VEC normal = Vec(f.normal), major = Vec(f.majorDir);
        if (Unit(normal) && Unit(major) && f.majorRadius > 0 && f.minorRadius > 0) {
            VEC x{};
            // Only the turned normal is wanted here. The x axis must follow the major direction,
            // because the two radii are measured along and across it, so the start direction in x
            // is dropped.
            normal = turning(Vec(f.centre), normal, x);
            n = GeomHeader(kEllipse, owner, false);
            n->Set("centre", Scaled(f.centre, scale));
            n->Set("normal", normal);
            n->Set("x_axis", SquareTo(major, normal));
            n->Set("major_radius", f.majorRadius * scale);
            n->Set("minor_radius", f.minorRadius * scale);
        }
    }
    if (n) {
        ++written.analyticCurves;
        return n;
    }
    n = GeomHeader(kBcurve, owner, false);
    // The header node takes its place in the curve chain, and the B-spline data hangs below it.
    n->Set("nurbs", Bcurve(c, false));
    return n;
}

// ---- attributes ---------------------------------------------------------------------------------

KxxtWNODE* XTbuild::Chars(std::string_view text)
{
    KxxtWNODE* v = Add(kCharValues);
    v->SetVar("values", std::string(text));
    return v;
}

KxxtWNODE* XTbuild::Definition(KxxtWNODE*& slot, int typeId, const char* id, int fieldType,
                               std::initializer_list<int> owners, bool actions)
{
    // The slot is a reference into defs, so each definition is made once for the whole node model.
    // Later calls get the first node back whatever else they pass, so a slot must always be asked
    // for with the same arguments.
    if (slot)
        return slot;
    slot = Add(kAttribDef);
    KxxtWNODE* ident = Add(kAttDefId);
    ident->SetVar("string", std::string(id));
    slot->Set("identifier", ident);
    slot->Set("type_id", int64_t{typeId});
    std::vector<int32_t> act(8, 0);
    if (actions) {
        act[4] = 3;
        act[5] = 5;
    }
    slot->Set("actions", std::move(act));
    // Each number in owners is an index into this table and must lie in 0 to 13; {2, 4, 6} sets a
    // 1 at those three places.
    std::vector<int32_t> legal(14, 0);
    for (int k : owners)
        legal[static_cast<size_t>(k)] = 1;
    slot->Set("legal_owners", std::move(legal));
    // A single field type, which matches the single value that Attribute() puts in "fields".
    slot->SetVar("fields", std::vector<int32_t>{fieldType});
    return slot;
}

KxxtWNODE* XTbuild::Attribute(KxxtWNODE* owner, KxxtWNODE* def, KxxtWNODE* value, bool ofType, PARTlist& list,
                              KxxtWNODE* part, bool assemblySide)
{
    KxxtWNODE* a = Add(kAttribute);
    // Body and assembly nodes are numbered by separate counters, so the flag must agree with the
    // part and list passed in.
    a->Set("node_id", assemblySide ? ++assemblyIds : NextId());
    a->Set("definition", def);
    a->Set("owner", owner);
    a->SetVar("fields", std::vector<const KxxtENTITY*>{value});
    // The owner's chain runs from the newest attribute.
    if (KxxtWNODE* head = owner->Node("attributes_features")) {
        // Adding A and then B to an owner leaves owner -> B -> A, with A's "previous" pointing at
        // B.
        a->Set("next", head);
        head->Set("previous", a);
    }
    owner->Set("attributes_features", a);
    if (ofType) {
        // The map makes a null entry for a definition not met before. This chain runs from the
        // oldest attribute to the newest, the other way from the owner's chain, and the reference
        // lets the last line move the tail on.
        KxxtWNODE*& last = lastOfType[def];
        if (last) {
            a->Set("previous_of_type", last);
            last->Set("next_of_type", a);
        }
        last = a;
    }
    // The part's list holds the first attribute of each definition.
    if (list.definitions.insert(def).second) {
        // The list node is made with the first attribute, so a part without attributes has none
        // and FinishList() returns at once.
        if (!list.list) {
            list.list = Add(kList);
            list.list->Set("owner", part);
        }
        // A block takes kBlockLength entries; the 21st definition opens a second one, linked from
        // the first. The entries are gathered beside the blocks because their number isn't known
        // until the part is finished.
        if (list.entries.empty() || list.entries.back().size() == kBlockLength) {
            KxxtWNODE* block = Add(kPtrBlock);
            if (!list.blocks.empty())
                list.blocks.back()->Set("next_block", block);
            list.blocks.push_back(block);
            list.entries.emplace_back();
        }
        list.entries.back().push_back(a);
    }
    ++written.attributes;
    return a;
}

// Writes the gathered entries into their blocks, so it must run after the part's last attribute
// has been added.
void XTbuild::FinishList(PARTlist& list)
{
    if (!list.list)
        return;
    size_t length = 0;
    for (size_t k = 0; k < list.blocks.size(); ++k) {
        std::vector<const KxxtENTITY*> e = list.entries[k];
        // Counted before the padding below. With 23 definitions the blocks hold 20 and 3 entries,
        // the second is filled up with 17 nulls, and the list length is 23.
        length += e.size();
        list.blocks[k]->Set("n_entries", static_cast<int64_t>(e.size()));
        e.resize(kBlockLength, nullptr);
        list.blocks[k]->SetVar("entries", std::move(e));
    }
    list.list->Set("list_type", int64_t{4});
    list.list->Set("list_length", static_cast<int64_t>(length));
    list.list->Set("block_length", static_cast<int64_t>(kBlockLength));
    list.list->Set("size_of_entry", int64_t{1});
    // There is a first block whenever there is a list, since Attribute() makes both in the same
    // call.
    list.list->Set("finger_block", list.blocks.front());
    list.list->Set("list_block", list.blocks.front());
}

void XTbuild::Colour(KxxtWNODE* owner, const Kxcolor* c)
{
    // Null means no colour of its own to write, which is also what ColourInEffect() returns for
    // the program's default colour.
    if (!c)
        return;
    // Owned by bodies (a body's colour shows on its faces without one), faces and edges.
    KxxtWNODE* def = Definition(defs.colour, 8001, "SDL/TYSA_COLOUR", 2, {2, 4, 6}, true);
    KxxtWNODE* v = Add(kRealValues);
    v->SetVar("values", std::vector<double>{c->rgba[0], c->rgba[1], c->rgba[2]});
    Attribute(owner, def, v, true, bodyList, body, false);
    // The colour attribute holds only red, green and blue, so alpha goes into a second attribute,
    // as its complement: an alpha of 0.25 is written as 0.75. From kOpaqueAlpha up nothing is
    // written and the entity counts as opaque.
    if (c->rgba[3] < kOpaqueAlpha) {
        KxxtWNODE* tdef = Definition(defs.translucency, 8015, "SDL/TYSA_TRANSLUCENCY", 2, {2, 4}, true);
        KxxtWNODE* t = Add(kRealValues);
        t->SetVar("values", std::vector<double>{1.0 - static_cast<double>(c->rgba[3])});
        Attribute(owner, tdef, t, true, bodyList, body, false);
    }
}

void XTbuild::Name(KxxtWNODE* owner, std::u16string_view name, bool assemblySide, bool always)
{
    // An empty name is skipped unless the caller insists, in which case an attribute with empty
    // text is written.
    if (name.empty() && !always)
        return;
    std::string text = Narrow(name);
    // The limit counts the bytes of the converted text, not the characters of the original name.
    if (text.size() > 511)
        text.resize(511);
    KxxtWNODE* def =
        Definition(defs.name, 8017, "SDL/TYSA_NAME", 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false);
    // Names are not chained by type (the false before the list). Both sides share one definition,
    // but each part's list takes its own first name attribute.
    if (assemblySide)
        Attribute(owner, def, Chars(text), false, assemblyList, assembly, true);
    else
        Attribute(owner, def, Chars(text), false, bodyList, body, false);
}

void XTbuild::Layers(KxxtWNODE* owner, const std::vector<Kxlayer*>& layers, bool assemblySide)
{
    if (layers.empty())
        return;
    PARTlist& list = assemblySide ? assemblyList : bodyList;
    KxxtWNODE* part = assemblySide ? assembly : body;
    KxxtWNODE* nameDef =
        Definition(defs.layerName, 9000, "ATTRIB_XGENERIC_LAYER_NAME", 3, {0, 1, 2, 4, 6, 7}, true);
    // Every layer gets a name attribute, in the order given; the numbers follow in a second pass
    // under their own definition.
    for (const Kxlayer* l : layers)
        Attribute(owner, nameDef, Chars(Narrow(l->Name())), true, list, part, assemblySide);
    KxxtWNODE* levelDef = Definition(defs.layer, 9000, "ATTRIB_XPARASOLID_LAYER", 1, {1, 2, 4, 6, 7}, true);
    for (const Kxlayer* l : layers) {
        const int32_t level = KxGetIgesLevel(l);
        // A layer without a level of at least 1 gets no number, but its name has already been
        // written above.
        if (level < 1)
            continue;
        KxxtWNODE* v = Add(kIntValues);
        v->SetVar("values", std::vector<int32_t>{level});
        Attribute(owner, levelDef, v, true, list, part, assemblySide);
    }
}

} // namespace kxxtexp
