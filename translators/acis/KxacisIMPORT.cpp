/*
 * Turns the records of a read ACIS document into model entities: bodies, curves, points, notes,
 * leaders, coordinate systems and groups. KxAcisImport walks the top records once, sending each to
 * the KxacisCONV method for its kind, and goes over them again for the groups, which need the map
 * that the first pass fills. A body has its transform baked in, then is taken apart by lump,
 * shell, face, loop and edge, while the vertex and edge maps let neighbouring faces share what was
 * already made. What cannot be converted is reported and left out, and the rest goes on.
 */
#include "translators/acis/KxacisIMPORT.h"
#include "translators/acis/KxacisIMPORTint.h"

#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

namespace kxacisimp
{

// Puts the warning in two places, the message output and the check list in info.io, so both name
// the same record. Without an entity the record number is given as -1.
void KxacisCONV::Warn(const KxacisENTITY* e, std::u16string_view text, KxioCHECKkind kind)
{
    const int64_t slot = e ? doc.SlotOf(e) : -1;
    const std::u16string where = u"ACIS record " + KxUtf8ToU16(std::to_string(slot));
    io.messages.PutWarningTag().PutText(where).PutText(u": ").PutText(text).EndLine();
    info.io.Check(where, std::u16string(text), kind);
}

// Follows the vertex to its point and copies the coordinates out. On false p is left as it was, so
// a caller must not read it; a point with an infinite or NaN coordinate counts as no position.
bool KxacisCONV::PositionOf(const KxacisENTITY* vertex, Vec& p)
{
    const auto* v = KxAcisAs<KxacisVERTEX>(vertex);
    const auto* pt = v ? KxAcisAs<KxacisPOINT>(v->point) : nullptr;
    if (!pt || !FiniteP(pt->p))
        return false;
    p = pt->p;
    return true;
}

KxdbVERTEX* KxacisCONV::Vertex(KxacisENTITY* v)
{
    // The slot is taken by reference, so filling it fills the map, and the next edge that ends at
    // this vertex record gets the same model vertex. A vertex without a position leaves an empty
    // slot and is tried again on the next call. The map keeps a counted reference; the caller gets
    // a plain pointer.
    KxrPTR<KxdbVERTEX>& slot = vertices[v];
    if (!slot) {
        Vec p;
        if (!PositionOf(v, p))
            return nullptr;
        slot.reset(new KxdbVERTEX(p.data(), Table()));
    }
    return slot.get();
}

// An edge without a curve whose ends are one vertex: the apex of a cone, the pole of a sphere.
bool KxacisCONV::PointEdgeP(const KxacisEDGE* edge)
{
    // The ends are compared as records, not by position: a curveless edge between two separate
    // vertices at one place is not a point edge.
    return edge && !edge->curve && edge->start == edge->end;
}

// The model curve of an edge, running from its start vertex to its end vertex.
KxrPTR<KxgeomBSPLcrv> KxacisCONV::EdgeCurve(const KxacisEDGE& edge)
{
    Vec S, E;
    if (!PositionOf(edge.start, S) || !PositionOf(edge.end, E))
        return {};
    double t0 = edge.startParam, t1 = edge.endParam;
    // Missing or non-finite parameters are replaced by 0 and 1, so the comparisons and sweeps
    // below work on real numbers. Straight edges take nothing from the range but the length test.
    if (!edge.hasParams || !std::isfinite(t0) || !std::isfinite(t1)) {
        t0 = 0;
        t1 = 1;
    }
    const auto segment = [&]() -> KxrPTR<KxgeomBSPLcrv> {
        if (Len({E[0] - S[0], E[1] - S[1], E[2] - S[2]}) < 1e-12)
            return KxBsplPointCrv(S.data(), 3, 3, true);
        return KxBsplLineSeg(S.data(), E.data(), 1, 3);
    };
    try {
        // A recorded range shorter than 1e-5 is settled before the curve's type is looked at,
        // because trimming a curve to almost nothing would give no sound piece.
        if (t1 - t0 < 1e-5 && edge.hasParams)
            return segment();
        const KxacisENTITY* curve = edge.curve;
        if (KxAcisAs<KxacisSTRAIGHT>(curve))
            return segment();
        if (const auto* el = KxAcisAs<KxacisELLIPSE>(curve)) {
            const Vec& M = el->major;
            // An ellipse with a ratio near zero has collapsed to a line, and one with non-finite
            // vectors has no plane, so the edge falls back to the chord between its vertices.
            if (std::fabs(el->ratio) < 1e-5 || !FiniteP(M) || !FiniteP(el->normal) || !FiniteP(el->centre))
                return segment();
            const Vec N = el->normal;
            const double nl = Len(N);
            if (nl < 1e-12)
                return segment();
            // The ellipse runs counter-clockwise about its normal: minor axis = ratio (N x M).
            Vec minor = Cross(N, M);
            // A reversed edge counts its parameter against the curve's, so its point at t is the
            // curve's point at -t. The cosine stays and the sine changes sign, which turning the
            // minor axis round achieves: at t = pi/2 the reversed arc is at centre minus minor
            // axis. Dividing by nl takes the length of the normal out of the cross product.
            const double sign = edge.reversed ? -1.0 : 1.0;
            for (double& x : minor)
                x *= sign * el->ratio / nl;
            double sweep = t1 - t0;
            if (!(sweep > 0))
                sweep += 2 * std::numbers::pi;
            // One full turn is the most an arc may cover, so a range running past 2 pi does not
            // overlap itself.
            sweep = std::min(sweep, 2 * std::numbers::pi);
            KxrPTR<KxgeomBSPLcrv> arc =
                KxBsplEllipseArc(el->centre.data(), M.data(), minor.data(), t0, sweep);
            if (!arc)
                return segment();
            // The computed ends differ from the vertices by rounding or file tolerance. Putting
            // them exactly on the vertices lets all edges that meet there share one point.
            arc->SetStartPt(S.data());
            arc->SetEndPt(E.data());
            return arc;
        }
        if (curve && curve->Kind() == KxacisKIND::Unknown && curve->TypeName() == "helix-curve") {
            // No stored approximation: the helix approximated between the edge's parameters (in
            // the curve's, negated on a reversed edge), its ends on the edge's vertices.
            KxacisHELIXdef helix;
            // This string also serves as the success flag: it stays empty while the record reads
            // well, and a refusal fills it, which skips the approximation below and ends in the
            // warning.
            std::string why;
            KxrPTR<KxgeomBSPLcrv> c;
            if (KxAcisHelixOfRecord(*curve, helix, why)) {
                if (helixMove) {
                    // Row vectors times the matrix, scaled, as the bake moves the rest.
                    const KxacisTRANSFORM& m = *helixMove;
                    // The vector is a row multiplied from the left, so (1, 0, 0) comes out as the
                    // first row of the matrix times the scale. The translation is left out here,
                    // because the axis and the start displacement are directions from the root and
                    // must not be shifted.
                    const auto vector = [&](const std::array<double, 3>& v) {
                        std::array<double, 3> r{};
                        for (size_t j = 0; j < 3; ++j)
                            r[j] = m.scale * (v[0] * m.m[j] + v[1] * m.m[3 + j] + v[2] * m.m[6 + j]);
                        return r;
                    };
                    helix.root = vector(helix.root);
                    // The root is the one position among the helix's vectors, so it alone receives
                    // the translation.
                    for (size_t j = 0; j < 3; ++j)
                        helix.root[j] += m.t[j];
                    helix.axis = vector(helix.axis);
                    helix.start = vector(helix.start);
                    // Pitch and taper are lengths per turn and grow with the scale. The parameter
                    // scale relates the parameter to the angle, so it stays as it is and the
                    // edge's own parameters still fit.
                    helix.pitch *= m.scale;
                    helix.taper *= m.scale;
                }
            }
            // On a reversed edge with parameters 2 to 5 the helix is approximated from -5 to -2
            // and then turned round, so it begins at -2, which is where the edge starts.
            if (why.empty())
                c = edge.reversed ? KxAcisHelixCrv(helix, -t1, -t0, true, why)
                                  : KxAcisHelixCrv(helix, t0, t1, false, why);
            if (!c) {
                // The exact reason is known here and not to the caller, which can report no more
                // than that the edge was lost.
                Warn(curve, KxUtf8ToU16(why));
                return {};
            }
            c->SetStartPt(S.data());
            c->SetEndPt(E.data());
            c->ClearBreakpoints();
            return c->ValidP() ? c : KxrPTR<KxgeomBSPLcrv>();
        }
        if (const auto* ic = KxAcisAs<KxacisINTCURVE>(curve)) {
            const KxacisBSPLINE* bs = ic->Bspline();
            KxrPTR<KxgeomBSPLcrv> c = bs ? CurveOfBs(*bs) : KxrPTR<KxgeomBSPLcrv>();
            if (!c)
                return {};
            // The curve's own direction and the edge's: the part in the curve's parameters.
            const bool flip = edge.reversed != ic->reversed;
            KxrPTR<KxgeomBSPLcrv> part = flip ? TrimCurve(*c, -t1, -t0) : TrimCurve(*c, t0, t1);
            if (!part)
                return {};
            if (flip)
                part->Reverse();
            // The ends are set after the reversal, since that exchanges them; set before it, S and
            // E would land on the wrong ends.
            part->SetStartPt(S.data());
            part->SetEndPt(E.data());
            // Weights that are all equal leave a polynomial curve.
            if (!part->NonrationalP())
                part->Simplify(true, false, false, KxGetTolerances());
            part->ClearBreakpoints();
            return part->ValidP() ? part : KxrPTR<KxgeomBSPLcrv>();
        }
    } catch (const std::invalid_argument&) {
        // An argument refused by the geometry code costs this one edge. Other exceptions pass
        // through to KxAcisImport, which gives up the whole top entity.
        return {};
    }
    return {};
}

// Returns the shared slot of an edge, making the model edge on the first request. The failed mark
// keeps a bad edge from being tried and reported again by each face that uses it. Face holds on to
// the returned pointers while more edges are added, so the container must not move its elements.
KxacisCONV::EDGEslot* KxacisCONV::Edge(KxacisEDGE* edge)
{
    EDGEslot& slot = edges[edge];
    if (slot.edge)
        return &slot;
    if (slot.failed)
        return nullptr;
    KxdbVERTEX* a = Vertex(edge->start);
    KxdbVERTEX* b = Vertex(edge->end);
    // The curve is tried after both vertices have been found, and the message below tells the two
    // causes of failure apart by the same test.
    KxrPTR<KxgeomBSPLcrv> c = a && b ? EdgeCurve(*edge) : KxrPTR<KxgeomBSPLcrv>();
    if (!c) {
        Lose(edge, a && b ? u"the edge curve could not be converted; the edge is left out"
                          : u"the edge has no usable vertices; the edge is left out");
        slot.failed = true;
        return nullptr;
    }
    slot.edge.reset(new KxdbEDGE(a, b, c.get(), Table()));
    ApplyColour(*slot.edge, *edge);
    return &slot;
}

// Describes an elementary surface by kind, sizes and frame. The flag inside tells that the
// record's own sense runs against that form; Face combines it with the face's reversed flag. False
// means that the surface is of another kind or that its numbers give no frame or size, and the
// form may then be partly filled.
bool KxacisCONV::AnalyticForm(const KxacisENTITY* s, bool& inside, KximportANALYTIC& form)
{
    form = KximportANALYTIC{};
    inside = false;
    if (const auto* p = KxAcisAs<KxacisPLANE>(s)) {
        form.kind = KximportANALYTIC::kPlane;
        info.summary.Met(KxAcisRowPlane);
        return FiniteP(p->udir) && KxFrameFromOriginZX(form.frame, p->root, p->normal, p->udir);
    }
    if (const auto* sp = KxAcisAs<KxacisSPHERE>(s)) {
        form.kind = KximportANALYTIC::kSphere;
        // The sign of the radius carries the sense: a radius of -5 becomes a sphere of radius 5
        // with inside set. The torus does the same with its minor radius.
        form.radius = std::fabs(sp->radius);
        inside = sp->radius < 0;
        info.summary.Met(KxAcisRowSphere);
        if (!(form.radius > 0) || !std::isfinite(form.radius))
            return false;
        return FiniteP(sp->udir) && KxFrameFromOriginZX(form.frame, sp->centre, sp->pole, sp->udir);
    }
    if (const auto* t = KxAcisAs<KxacisTORUS>(s)) {
        form.kind = KximportANALYTIC::kTorus;
        form.radius = t->major;
        form.minorRadius = std::fabs(t->minor);
        inside = t->minor < 0;
        info.summary.Met(KxAcisRowTorus);
        // A tube wider than the ring makes the torus cut through itself: major 2 with minor 3
        // becomes a spindle torus. With a major radius of 1e-6 or less the kind stays an ordinary
        // torus.
        if (form.minorRadius > form.radius && form.radius > 1e-6) {
            form.kind = KximportANALYTIC::kSpindleTorus;
            form.innerSpindle = false;
        }
        return form.minorRadius > 0 && std::isfinite(form.radius) && std::isfinite(form.minorRadius) &&
               FiniteP(t->udir) && KxFrameFromOriginZX(form.frame, t->centre, t->normal, t->udir);
    }
    if (const auto* c = KxAcisAs<KxacisCONE>(s)) {
        const double r = Len(c->major);
        const bool circular = std::fabs(c->ratio - 1.0) < 1e-6;
        // The sine of the half angle decides between cylinder and cone: below 1e-7 the sides count
        // as parallel and the axis is left alone.
        const bool cylinder = std::fabs(c->sinAngle) < 1e-7;
        // The sign of the cosine gives the cone's sense; the record's last flag only reverses
        // the direction of its u parameter.
        inside = false;
        // The half angle is stored without a sign, so the axis must tell on which side the cone
        // widens. With sine -0.5 and cosine 0.866 the product is negative: the axis is turned
        // round and the half angle becomes 30 degrees. When both are negative the axis stays.
        Vec z = c->normal;
        if (!cylinder && c->sinAngle * c->cosAngle < 0)
            z = {-z[0], -z[1], -z[2]};
        if (!(r > 0) || !std::isfinite(r) || !std::isfinite(c->ratio))
            return false;
        form.radius = r;
        form.halfAngle = std::atan2(std::fabs(c->sinAngle), std::fabs(c->cosAngle));
        if (cylinder) {
            form.kind = circular ? KximportANALYTIC::kCylinder : KximportANALYTIC::kEllCylinder;
            info.summary.Met(circular ? KxAcisRowCirCylinder : KxAcisRowEllCylinder);
        } else {
            form.kind = circular ? KximportANALYTIC::kCone : KximportANALYTIC::kEllCone;
            info.summary.Met(circular ? KxAcisRowCirCone : KxAcisRowEllCone);
        }
        // The second radius follows from the ratio: a major radius of 4 with ratio 0.5 gives 2. A
        // circular form leaves it at its default.
        if (!circular)
            form.minorRadius = r * std::fabs(c->ratio);
        if (c->cosAngle < 0)
            inside = !inside;
        return KxFrameFromOriginZX(form.frame, c->centre, z, c->major);
    }
    return false;
}

// The coedge of a loop after which its ring does not go on: the next coedge does not start at the
// vertex where this one ends (nor at a vertex in the same place), a coedge has no edge, or the
// ring does not come back to its first coedge. Null when the loop closes.
const KxacisCOEDGE* KxacisCONV::LoopBreak(const std::vector<KxacisCOEDGE*>& ring)
{
    // An empty ring also gives null, because there is nothing to walk, so OpenLoopP must test for
    // one before calling this.
    const double same = KxGetTolerances().MsSamePointTolerance;
    for (size_t i = 0; i < ring.size(); ++i) {
        const KxacisCOEDGE* c = ring[i];
        // The index wraps round, so the last coedge is compared with the first. In a ring of a
        // single coedge it is compared with itself, which asks its edge to end where it starts.
        const KxacisCOEDGE* n = ring[(i + 1) % ring.size()];
        // The ring may have been gathered without coming back to its beginning. Its last link is
        // therefore checked on its own, even if the end points happen to meet.
        if (i + 1 == ring.size() && c->next != ring.front())
            return c;
        const auto* e = KxAcisAs<KxacisEDGE>(c->edge);
        const auto* f = KxAcisAs<KxacisEDGE>(n->edge);
        if (!e || !f)
            return c;
        // A reversed coedge runs its edge backwards, so it ends at the edge's start vertex and
        // begins at the end vertex.
        const KxacisENTITY* end = c->reversed ? e->start : e->end;
        const KxacisENTITY* start = n->reversed ? f->end : f->start;
        if (end == start)
            continue;
        // Tolerant vertices meet within the larger of their tolerances.
        const auto* ve = KxAcisAs<KxacisVERTEX>(end);
        const auto* vs = KxAcisAs<KxacisVERTEX>(start);
        // With a general tolerance of 0.001 and vertex tolerances of 0.01 and 0.005, a gap up to
        // 0.01 still closes the loop. If either position cannot be read, the loop counts as
        // broken.
        const double gap = std::max({same, ve ? ve->Tolerance() : 0.0, vs ? vs->Tolerance() : 0.0});
        Vec p, q;
        if (!PositionOf(end, p) || !PositionOf(start, q) ||
            Len({p[0] - q[0], p[1] - q[1], p[2] - q[2]}) > gap)
            return c;
    }
    return nullptr;
}

// True means that the face has to be refused. It stops at the first bad loop, so a face is
// reported once. A face without loops gives false and goes on, to be bounded later by its
// surface's natural boundary.
bool KxacisCONV::OpenLoopP(const KxacisFACE& face)
{
    for (KxacisLOOP* l : KxAcisLoops(doc, &face)) {
        const std::vector<KxacisCOEDGE*> ring = KxAcisRing(doc, l);
        // A loop whose first coedge is not a coedge that was read bounds nothing that is known.
        if (ring.empty()) {
            const std::string what = l->coedge ? "its first coedge (record " +
                                                     std::to_string(doc.SlotOf(l->coedge)) + ", " +
                                                     l->coedge->TypeName() + ") is not read"
                                               : "it has no coedge";
            Lose(l, u"the loop bounds nothing: " + KxUtf8ToU16(what) + u"; the face (record " +
                        KxUtf8ToU16(std::to_string(doc.SlotOf(&face))) + u") is left out");
            return true;
        }
        if (const KxacisCOEDGE* at = LoopBreak(ring)) {
            Lose(l, u"the coedges of the loop do not close after coedge record " +
                        KxUtf8ToU16(std::to_string(doc.SlotOf(at))) + u"; the face (record " +
                        KxUtf8ToU16(std::to_string(doc.SlotOf(&face))) + u") is left out");
            return true;
        }
    }
    return false;
}

// Builds the loops and edge uses first, then the surface, since an analytic surface is cut to the
// extent of the loops, and last the face itself. The number is the source tag when the file holds
// no usable id. The flag split is set here and never cleared, so the caller must start it at
// false.
KxrPTR<KxdbFACE> KxacisCONV::Face(KxacisFACE& face, int32_t number, bool& split)
{
    info.summary.Met(KxAcisRowFace);
    // Progress moves on for refused faces too, because the phase total was set from the number of
    // faces in the document.
    io.progress.AddProgress(1.0);
    // A loop whose coedges do not close bounds nothing: the face is refused before any of its
    // edges is made.
    if (OpenLoopP(face))
        return {};
    std::vector<KxrPTR<KxdbLOOP>> loops;
    KxgeomBOX pointBox;
    // Remembers the edge slots whose first use is made by this face, so that a refusal can undo
    // them.
    std::vector<EDGEslot*> madeHere;
    std::vector<std::pair<KxdbEDGEuse*, const KxacisCOEDGE*>> madeUses;
    // The first edge left out of a loop, and its loop: the loop no longer closes without it.
    std::optional<std::pair<const KxacisLOOP*, const KxacisEDGE*>> lost;
    for (KxacisLOOP* l : KxAcisLoops(doc, &face)) {
        const std::vector<KxacisCOEDGE*> ring = KxAcisRing(doc, l);
        // A loop of one point edge bounds no area. It yields no model loop, but its position is
        // kept so that the surface reaches the apex or pole.
        if (ring.size() == 1 && PointEdgeP(KxAcisAs<KxacisEDGE>(ring[0]->edge))) {
            Vec p;
            if (PositionOf(KxAcisAs<KxacisEDGE>(ring[0]->edge)->start, p))
                pointBox.AddPt(p.data());
            continue;
        }
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(Table()));
        for (KxacisCOEDGE* ce : ring) {
            auto* e = KxAcisAs<KxacisEDGE>(ce->edge);
            if (!e || PointEdgeP(e))
                continue;
            EDGEslot* slot = Edge(e);
            if (!slot) {
                // The walk goes on after a lost edge, so other bad edges of the face are reported
                // by Edge as well; the refusal below names the first of them.
                if (!lost)
                    lost = std::make_pair(l, e);
                continue;
            }
            // The first use of an edge stands alone, the second becomes its partner, and a third
            // finds the pair complete. With faces A, B and C on one edge, C sets split, which
            // tells Body to part the shell there.
            KxdbEDGEuse* first = slot->first;
            if (first && first->GetPartner())
                split = true;
            auto* eu = new KxdbEDGEuse(slot->edge.get(), loop.get(), first, !ce->reversed, Table(), nullptr,
                                       first && first->GetPartner());
            madeUses.emplace_back(eu, ce);
            if (!first) {
                slot->first = eu;
                madeHere.push_back(slot);
            }
        }
        // A loop whose edges were all passed over as point edges has no uses and is dropped.
        if (loop->EuCount() > 0)
            loops.push_back(loop);
    }
    // Refuses the face and clears the slots it was the first to use. Without that, a later face on
    // the same edge would be partnered with a use of a face that does not exist. Slots begun by an
    // earlier face are left alone.
    const auto fail = [&](std::u16string_view why) {
        Lose(&face, why);
        for (EDGEslot* s : madeHere)
            *s = EDGEslot{};
        return KxrPTR<KxdbFACE>();
    };
    if (lost)
        return fail(u"the loop (record " + KxUtf8ToU16(std::to_string(doc.SlotOf(lost->first))) +
                    u") does not close without edge record " +
                    KxUtf8ToU16(std::to_string(doc.SlotOf(lost->second))) + u"; the face is left out");
    Kxtolerances& tol = KxGetTolerances();
    // These are borrowed pointers into loops. They are read while the surface is made, before
    // KxImportJoinBandLoops is given the vector to work on.
    const std::vector<KxdbLOOP*> raw = KxLoopPtrs(loops);
    const KximportSEAM seam = KxImportSeamOfLoops(raw);
    const KxbdryLOOPS bdry = KxBdryOfLoops(raw);
    KxrPTR<KxgeomBSPLsrf> srf;
    bool inside = false;
    KximportANALYTIC form;
    bool analytic = false;
    // Starts as the general face row and is changed once the surface's kind is known, so the count
    // at the end can tell whether there is a second row to raise.
    KxacisROW row = KxAcisRowFace;
    try {
        if (const auto* sp = KxAcisAs<KxacisSPLINE>(face.surface)) {
            info.summary.Met(KxAcisRowSpline);
            row = KxAcisRowSpline;
            inside = sp->reversed;
            if (const KxacisBSPLINE* bs = sp->Bspline())
                srf = SurfaceOfBs(*bs);
            // Weights that are all equal leave a polynomial surface.
            if (srf && !srf->NonrationalP())
                srf->SetRationalForm(true, false, KxGetTolerances());
            // A rolling-ball blend gets exact circular sections of its ball (not for VDA-FS
            // output, which takes the stored approximation as it is).
            if (srf && sp->sub && KxAcisRbBlendSubtypeP(sp->sub->name) &&
                KxGetTransOptions().BatchOutputType != KxFT_VDA) {
                const double radius = KxRbBlendRadius(*srf);
                // A radius that is not positive, or a null result, leaves the stored surface in
                // place.
                if (KxrPTR<KxgeomBSPLsrf> exact = radius > 0 ? KxRbBlendApprox(*srf, radius) : nullptr) {
                    exact->SetAnalySrf({}, true);
                    srf = exact;
                }
            }
        } else if (AnalyticForm(face.surface, inside, form)) {
            const bool against = face.reversed;
            // The kinds follow those set by AnalyticForm. Whatever is not named falls to the torus
            // row, which is how a spindle torus is counted.
            row = form.kind == KximportANALYTIC::kPlane         ? KxAcisRowPlane
                  : form.kind == KximportANALYTIC::kSphere      ? KxAcisRowSphere
                  : form.kind == KximportANALYTIC::kCylinder    ? KxAcisRowCirCylinder
                  : form.kind == KximportANALYTIC::kEllCylinder ? KxAcisRowEllCylinder
                  : form.kind == KximportANALYTIC::kCone        ? KxAcisRowCirCone
                  : form.kind == KximportANALYTIC::kEllCone     ? KxAcisRowEllCone
                                                                : KxAcisRowTorus;
            // The two senses cancel when both are set: a reversed face on an inward surface runs
            // with the form, while either flag alone runs against it.
            form.faceSense = against != inside;
            // The points of the face's point loops (an apex, a pole) are what it must reach
            // beyond its loops.
            KxgeomBOX box;
            KxLoopsCrvBox(raw, box);
            KxBoxMergeInto(box, pointBox);
            srf = KxImportAnalyticSrf(form, bdry, KxImportGivenBox(form, bdry, box, &pointBox), tol);
            analytic = true;
        } else if (!face.surface) {
            // Returning from inside the try still goes through fail, so the edge slots are cleared
            // as on any other refusal.
            return fail(u"the face has no surface; the face is left out");
        } else {
            return fail(u"the surface type " + KxUtf8ToU16(face.surface->TypeName()) +
                        u" is not converted; the face is left out");
        }
    } catch (const std::invalid_argument&) {
        // A surface the geometry code refuses is treated like one that came back empty, and the
        // test below reports both.
        srf.reset();
    }
    if (!srf)
        return fail(u"the surface of the face could not be converted; the face is left out");
    KxImportPlaceFaceSeam(*srf, seam, bdry, {analytic ? &form : nullptr, nullptr}, tol);
    KxImportJoinBandLoops(*srf, loops, Table(), tol);
    KxImportOrderWholeTorusLoop(*srf, loops, face.reversed != inside, tol);
    // The u range is taken before ReverseU, so FilePcurves receives the range of the surface as it
    // was before it was turned.
    const double u0 = srf->RangeStart(0), u1 = srf->RangeEnd(0);
    if (face.reversed != inside)
        srf->ReverseU();
    const KxtransOPTIONS& options = KxGetTransOptions();
    // The file's parameter curves belong to the stored spline surface. Faces on analytic forms are
    // left out, since their surface has been built anew with its own parameters.
    if (row == KxAcisRowSpline && options.TrimPrimary == 2 && !options.AcisNoOffsetIn)
        FilePcurves(*srf, face.reversed != inside, u0, u1, madeUses, loops);
    // A whole sphere may come without loops, or with point loops that were passed over above. The
    // edges of the surface's parameter range then serve as its boundary.
    if (loops.empty()) {
        if (KxrPTR<KxdbLOOP> natural = KxMakeSrfBoxLoop(*srf, tol, Table()))
            loops.push_back(natural);
        if (loops.empty())
            return fail(
                u"the face has no loop and its surface has no natural boundary; the face is left out");
    }
    KxrPTR<KxdbFACE> f(new KxdbFACE(srf.get(), Table(), nullptr, loops.front().get()));
    for (size_t i = 1; i < loops.size(); ++i)
        f->AddLoop(loops[i].get());
    // The first attribute with a non-negative id ends the search. A negative value can remain in
    // id after the loop, so the range is tested again; a value above INT32_MAX does not fit the
    // tag and gives way to the running number.
    int64_t id = -1;
    for (KxacisATTRIB* a : KxAcisAttribs(doc, &face))
        if (a->NamedP() && a->Name() == "m_frmEntityId" && a->IntValue(id) && id >= 0)
            break;
    f->SetSourceTag(KxSourceAcis, id >= 0 && id <= INT32_MAX ? static_cast<int32_t>(id) : number, -1);
    ApplyColour(*f, face);
    ApplyName(*f, face);
    ApplyLayers(*f, face, nullptr);
    info.summary.Converted(KxAcisRowFace);
    if (row != KxAcisRowFace)
        info.summary.Converted(row);
    return f;
}

// A shell is closed when every edge of its faces has two uses among them and no face is
// double-sided.
bool KxacisCONV::ClosedShellP(const KxacisSHELL& shell)
{
    return ClosedFacesP(KxAcisShellFaces(doc, &shell));
}

bool KxacisCONV::ClosedFacesP(const std::vector<KxacisFACE*>& faces)
{
    // Counts the uses of each edge record over the faces. A cube has 12 edges and 24 coedges, two
    // each, and is closed; without one face four edges have a single use, and it is open. An edge
    // of three or more uses makes it open as well, and so does a coedge without an edge.
    std::unordered_map<const KxacisENTITY*, int> uses;
    if (faces.empty())
        return false;
    for (const KxacisFACE* f : faces) {
        if (f->doubleSided)
            return false;
        for (const KxacisCOEDGE* ce : KxAcisGetCoedges(doc, f))
            if (!PointEdgeP(KxAcisAs<KxacisEDGE>(ce->edge)))
                ++uses[ce->edge];
    }
    for (const auto& [e, n] : uses)
        if (!e || n != 2)
            return false;
    return true;
}

// The shell is made with the first face that converts, so null means that none did. The face
// number rises for refused faces too, which keeps the numbers of the others independent of what
// failed.
KxrPTR<KxdbSHELL> KxacisCONV::Shell(KxacisSHELL& shell, int32_t& faceNumber, bool& split)
{
    KxrPTR<KxdbSHELL> s;
    for (KxacisFACE* f : KxAcisShellFaces(doc, &shell)) {
        ++faceNumber;
        KxrPTR<KxdbFACE> face = Face(*f, faceNumber, split);
        if (!face)
            continue;
        if (!s)
            s.reset(
                new KxdbSHELL(Table(), nullptr, ClosedShellP(shell) ? KxdbSHELL::kClosed : KxdbSHELL::kOpen));
        s->AddFace(face.get(), false);
        Grouped(f, face.get());
    }
    return s;
}

// Each edge of the wire becomes a curve of its own, without the shared vertices and edges that
// faces use. Tags run upward from number * 100 + 1: a number of 1000000 begins at 100000001.
void KxacisCONV::Wire(KxacisWIRE& wire, int32_t number, const KxacisENTITY& inherit,
                      std::vector<KxrPTR<KxdbTOPent>>& out)
{
    info.summary.Met(KxAcisRowWire);
    int32_t n = number * 100 + 1;
    for (KxacisEDGE* e : KxAcisGetEdges(doc, &wire)) {
        if (PointEdgeP(e))
            continue;
        KxrPTR<KxgeomBSPLcrv> c = EdgeCurve(*e);
        if (!c) {
            Lose(e, u"the wire edge could not be converted; it is left out");
            continue;
        }
        KxrPTR<KxdbTOPent> crv(new KxdbTOPbsplCRV(c.get(), &model));
        crv->SetSourceTag(KxSourceAcis, n++, -1);
        ApplyColour(*crv, *e, &inherit);
        ApplyName(*crv, *e);
        // The edge's own layers come first, then the wire's, and the body's or shell owner's given
        // in inherit when the wire has none.
        ApplyLayers(*crv, *e, Layers(wire).empty() ? &inherit : &wire);
        out.push_back(crv);
        // The curve is filed under the wire and under the edge, since a group in the file may name
        // either.
        Grouped(&wire, crv.get());
        Grouped(e, crv.get());
    }
    info.summary.Converted(KxAcisRowWire);
}

void KxacisCONV::ApplyColour(KxdbENTITY& target, const KxacisENTITY& source, const KxacisENTITY* fallback)
{
    // The source is searched completely before the fallback, so a palette index on the edge wins
    // over an RGB colour on its body. Within one entity RGB goes before an index.
    for (const KxacisENTITY* from : {&source, fallback}) {
        if (!from)
            continue;
        for (KxacisATTRIB* a : KxAcisAttribs(doc, from)) {
            double r, g, b;
            if (a->Rgb(r, g, b)) {
                // An RGB attribute with a non-finite part is passed over and the search goes on.
                // Finite values outside 0 to 1 are clamped.
                if (std::isfinite(r) && std::isfinite(g) && std::isfinite(b)) {
                    target.SetColor(KxGetColorTable().FindOrAdd(std::clamp(r, 0.0, 1.0),
                                                                std::clamp(g, 0.0, 1.0),
                                                                std::clamp(b, 0.0, 1.0), 0.0001, 1.0));
                    return;
                }
            }
        }
        for (KxacisATTRIB* a : KxAcisAttribs(doc, from)) {
            int64_t index;
            if (a->ColourIndex(index)) {
                static constexpr int kPalette[8] = {1, 2, 3, 4, 7, 5, 6, 8};
                // An index outside 0 to 7 would read past the table, so it is given as colour 0;
                // index 4 picks the fifth entry, 7.
                target.SetColor(KxPaletteColor(index >= 0 && index < 8 ? kPalette[index] : 0));
                return;
            }
        }
    }
}

std::vector<std::u16string> KxacisCONV::Layers(const KxacisENTITY& e)
{
    // Collects the name from each layer attribute, so an entity can be on several layers. Empty
    // names are passed over.
    std::vector<std::u16string> names;
    for (KxacisATTRIB* a : KxAcisAttribs(doc, &e)) {
        std::string v;
        if (a->NamedP() && a->Name() == "Kx_Layer" && a->StrValue(v) && !v.empty())
            names.push_back(KxUtf8ToU16(v));
    }
    return names;
}

bool KxacisCONV::BlankedP(const KxacisENTITY& e)
{
    // The attribute's presence is what counts; its value is not read.
    return KxAcisFindNamed(doc, &e, "Kx_Blanked") != nullptr;
}

template <class T>
void KxacisCONV::ApplyLayers(T& target, const KxacisENTITY& source, const KxacisENTITY* inherit)
{
    // Inheritance replaces and does not add: one layer on the source is enough to ignore those of
    // inherit.
    std::vector<std::u16string> names = Layers(source);
    if (names.empty() && inherit)
        names = Layers(*inherit);
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        if (Kxlayer* layer = model.GetLayer(it->c_str(), 20))
            layer->AddMember(&target);
    // Faces and other parts of a body are compiled without this branch, as the blank flag belongs
    // to top-level entities. The test also holds for KxdbTOPent itself, the type through which
    // curves and points arrive. Unlike the layers, a blank mark on inherit applies even when the
    // source has attributes of its own.
    if constexpr (std::is_base_of_v<KxdbTOPent, T>) {
        if (KxGetTransOptions().KeepBlankIn && (BlankedP(source) || (inherit && BlankedP(*inherit))))
            target.SetBlankFlag(true);
    }
}

void KxacisCONV::ApplyName(KxdbENTITY& target, const KxacisENTITY& source)
{
    const std::u16string name = KxAcisNameOf(doc, &source);
    if (!name.empty())
        target.SetName(Table(), name.c_str());
}

void KxacisCONV::Body(KxacisBODY& body, std::vector<KxrPTR<KxdbTOPent>>& out)
{
    info.summary.Met(KxAcisRowBody);
    ++info.summary.rows[KxAcisRowBody].topLevel;
    // The transform the bake puts into the body's geometry, for the helices it cannot move.
    helixMove.reset();
    // Copied before the bake below, while the body still carries its transform. EdgeCurve reads it
    // for each helix of this body.
    if (const auto* tr = KxAcisAs<KxacisTRANSFORM>(body.transform))
        helixMove = *tr;
    if (!KxAcisBakeBodyTrans(doc, &body)) {
        Lose(&body, u"the body's transform could not be applied; the body is left out");
        helixMove.reset();
        return;
    }
    // Marks where this body's results begin in the shared list, so the end of the method can tell
    // whether it yielded anything.
    const size_t from = out.size();
    // Wires right under the body.
    const std::vector<KxacisWIRE*> allWires = KxAcisWires(doc, &body);
    int32_t k = 0;
    // The list holds the wires of the whole body, including those under shells. The owner tells
    // them apart, and the shell loop below takes its own, so none is converted twice.
    for (KxacisWIRE* w : allWires)
        if (w->owner == &body)
            Wire(*w, (counter + 100) * 10000 + k++, body, out);
    int32_t shellCounter = 1;
    for (KxacisLUMP* lump : KxAcisLumps(doc, &body)) {
        // A lump of cells: a body per cell, its shells left aside.
        if (const std::vector<KxacisCELL*> cells = KxAcisLumpCells(doc, lump); !cells.empty()) {
            for (KxacisCELL* cell : cells) {
                ++counter;
                int32_t faceNumber = counter * 10000;
                if (KxrPTR<KxdbBODY> b = CellBody(*cell, faceNumber, body, lump))
                    out.push_back(b);
                else
                    Lose(cell, u"no face of the cell could be converted; the cell is left out");
            }
            continue;
        }
        // The counter tags the bodies of this lump and spaces the face numbers: a counter of 2
        // gives 20001 for the first face, because Shell raises the number before using it.
        counter += 2;
        int32_t faceNumber = counter * 10000;
        // The closed body to which later closed shells of the lump are added, as the walls of
        // hollows are. Only the first shell can supply it; if that one fails or is open, later
        // shells become bodies of their own.
        KxrPTR<KxdbBODY> solid;
        std::vector<KxrPTR<KxdbBODY>> lumpBodies;
        bool firstShell = true;
        for (KxacisSHELL* shell : KxAcisShells(doc, lump)) {
            std::vector<KxacisWIRE*> wires;
            for (KxacisWIRE* w : allWires)
                if (w->owner == shell)
                    wires.push_back(w);
            if (!wires.empty()) {
                const int32_t s = shellCounter++;
                for (size_t i = 0; i < wires.size(); ++i)
                    Wire(*wires[i], -(counter * 1000) - s * 10 - static_cast<int32_t>(i), body, out);
            }
            bool split = false;
            KxrPTR<KxdbSHELL> s = Shell(*shell, faceNumber, split);
            if (!s) {
                firstShell = false;
                continue;
            }
            if (split) {
                // Faces meeting at an edge of more than two: the shell parts there, each part
                // with its own closure.
                std::vector<KxrPTR<KxdbSHELL>> parts;
                KxSplitShellAtNonManifoldEdges(*s, &model, parts, KxGetTolerances());
                const bool allClosed = std::all_of(
                    parts.begin(), parts.end(), [](const auto& p) { return p->kind == KxdbSHELL::kClosed; });
                // Closed parts join the solid like any closed shell. With no solid, or with an
                // open part among them, each part gets a body.
                if (solid && allClosed && !parts.empty()) {
                    for (const auto& p : parts)
                        solid->AddShell(p.get());
                } else {
                    std::vector<KxdbBODY*> made;
                    for (const auto& p : parts) {
                        lumpBodies.push_back(ShellBody(*p, body, lump));
                        made.push_back(lumpBodies.back().get());
                    }
                    // The parts come from one shell and can still have vertices in common along
                    // the edges where it was parted, while separate bodies need their own.
                    if (made.size() > 1)
                        KxSeparateBodyVertices(made, &model);
                    // The solid is another reference to an entry of lumpBodies, so shells added to
                    // it later reach the output through that entry, once.
                    if (firstShell && made.size() == 1 && parts[0]->kind == KxdbSHELL::kClosed)
                        solid = lumpBodies.back();
                }
            } else if (solid && s->kind == KxdbSHELL::kClosed) {
                solid->AddShell(s.get());
            } else {
                lumpBodies.push_back(ShellBody(*s, body, lump));
                if (firstShell && lumpBodies.back()->kind == KxdbBODY::kClosed)
                    solid = lumpBodies.back();
            }
            firstShell = false;
        }
        for (const KxrPTR<KxdbBODY>& b : lumpBodies) {
            if (!b || b->ShellCount() == 0)
                continue;
            // A modeller that keeps several shells in one body where each stands for a solid of
            // its own (AutoCAD's): one body per shell.
            if (autoCadShells && b->ShellCount() > 1) {
                // A separate list is taken first, because RemoveShell changes the body's own while
                // the loop runs.
                const std::vector<KxdbSHELL*> shells = KxBodyShells(*b);
                for (KxdbSHELL* sh : shells) {
                    // Holds a reference while the shell is between two bodies; without it, removal
                    // could drop the last one before ShellBody takes the shell.
                    KxrPTR<KxdbSHELL> keep(sh);
                    b->RemoveShell(sh);
                    out.push_back(ShellBody(*sh, body, lump));
                }
                model.ReleaseEnt(b.get()); // the emptied body leaves the model
                continue;
            }
            out.push_back(b);
        }
    }
    if (out.size() > from)
        info.summary.Converted(KxAcisRowBody);
}

// Wraps one shell in a body that takes its closure from the shell. The tag is the current counter,
// so bodies made from one lump share it. A colour missing on the body record is looked for on the
// lump; name and layers come from the body.
KxrPTR<KxdbBODY> KxacisCONV::ShellBody(KxdbSHELL& shell, const KxacisBODY& body, const KxacisLUMP* lump)
{
    KxrPTR<KxdbBODY> b(new KxdbBODY(&model));
    b->kind = shell.kind == KxdbSHELL::kClosed ? KxdbBODY::kClosed : KxdbBODY::kOpen;
    b->AddShell(&shell);
    b->SetSourceTag(KxSourceAcis, counter, -1);
    ApplyColour(*b, body, lump);
    ApplyName(*b, body);
    ApplyLayers(*b, body, nullptr);
    return b;
}

KxrPTR<KxdbBODY> KxacisCONV::CellBody(KxacisCELL& cell, int32_t& faceNumber, const KxacisBODY& body,
                                      const KxacisLUMP* lump)
{
    // A three-dimensional cell gives one set of faces per cell shell. Any other cell gives a
    // single set, whose shell is open whatever its edges say.
    std::vector<std::vector<KxacisFACE*>> sets;
    if (cell.ThreeDP()) {
        for (KxacisCSHELL* cs : KxAcisCellShells(doc, &cell))
            sets.push_back(KxAcisCellFaces(doc, cs));
    } else {
        sets.push_back(KxAcisCellFaces(doc, &cell));
    }
    // Another cell may have made these faces' edges and vertices already.
    for (const auto& faces : sets)
        for (KxacisFACE* f : faces)
            for (KxacisCOEDGE* ce : KxAcisGetCoedges(doc, f))
                if (const auto* e = KxAcisAs<KxacisEDGE>(ce->edge)) {
                    // Forgetting them gives this cell its own copies. Otherwise a face shared by
                    // two cells would find its edges already used, and the new uses would be tied
                    // to the other cell. This is done for all sets before any face is made, so the
                    // shells of one cell still share theirs.
                    edges.erase(e);
                    vertices.erase(e->start);
                    vertices.erase(e->end);
                }
    KxrPTR<KxdbBODY> made;
    for (const auto& faces : sets) {
        KxrPTR<KxdbSHELL> s;
        for (KxacisFACE* f : faces) {
            bool split = false;
            KxrPTR<KxdbFACE> face = Face(*f, faceNumber++, split);
            if (!face)
                continue;
            if (!s)
                s.reset(new KxdbSHELL(Table(), nullptr,
                                      cell.ThreeDP() && ClosedFacesP(faces) ? KxdbSHELL::kClosed
                                                                            : KxdbSHELL::kOpen));
            s->AddFace(face.get(), false);
            Grouped(f, face.get());
        }
        if (!s)
            continue;
        // The first shell that has a face founds the body and settles its kind; the following ones
        // are added to it. If no set yields a face, the result stays null.
        if (!made)
            made = ShellBody(*s, body, lump);
        else
            made->AddShell(s.get());
    }
    return made;
}

// Notes which model entities came from a record, for Group to look up later. Records that no group
// names are not kept. One record can have several entries, as a wire has its curves.
void KxacisCONV::Grouped(const KxacisENTITY* e, KxdbENTITY* made)
{
    if (e && made && groupMembers.count(e))
        groupMap[e].push_back(made);
}

void KxacisCONV::Wcs(KxacisWCS& wcs)
{
    Vec o, x, y, z;
    KxframeREC frame;
    // The frame is built from the origin, z and x; the short circuit keeps it from reading vectors
    // that KxAcisWcsFrame did not supply.
    if (!KxAcisWcsFrame(wcs, o, x, y, z) || !KxFrameFromOriginZX(frame, o, z, x)) {
        Warn(&wcs, u"the working coordinate system has no sound transform; it is left out");
        return;
    }
    const std::u16string name = KxAcisNameOf(doc, &wcs);
    KxrPTR<KxdbLCS> lcs(new KxdbLCS(frame, Table(), name.empty() ? nullptr : name.c_str()));
    ApplyColour(*lcs, wcs);
    // At the scale of everything else of the file, or it stands apart from what it belongs to.
    if (info.scale != 1.0)
        lcs->Transform(KxviewMATRIX(KxSCALE, info.scale, info.scale, info.scale));
    // The system goes straight into the model and not into the output list. The scaling in
    // KxAcisImport therefore does not reach it, which is why it was scaled above.
    model.AddLcs(lcs.get());
}

void KxacisCONV::Group(KxacisGROUP& group)
{
    const std::vector<KxacisENTITY*> members = KxAcisGroupMembers(doc, &group);
    if (members.empty())
        return;
    // The size is capped at 1000 before the cast, so a huge member count cannot overflow it: 5
    // members give 7, and 5000 give 1000.
    KxrPTR<KxdbGROUP> g(
        new KxdbGROUP(Table(), nullptr, static_cast<int32_t>(std::min<size_t>(members.size() + 2, 1000))));
    // A group within a group (an occurrence within an occurrence) gives its members to the outer
    // one too: the model's groups hold entities, not groups.
    std::unordered_set<const KxacisENTITY*> visited{&group};
    // The lambda receives itself as an argument because it cannot call itself by name. Groups that
    // contain each other end the descent through visited, which already holds the outer group, and
    // the depth limit of 64 bounds the recursion for long chains.
    const auto take = [&](auto&& self, const std::vector<KxacisENTITY*>& list, int depth) -> void {
        for (const KxacisENTITY* m : list) {
            if (const auto* inner = KxAcisAs<KxacisGROUP>(m)) {
                if (depth < 64 && visited.insert(inner).second)
                    self(self, KxAcisGroupMembers(doc, inner), depth + 1);
                continue;
            }
            auto it = groupMap.find(m);
            if (it == groupMap.end()) {
                // Coordinate systems are never filed in the map, so their absence is expected and
                // not worth a warning.
                if (m->Kind() != KxacisKIND::Wcs)
                    Warn(m, u"this member of a group was not converted; it is left out of its group");
                continue;
            }
            for (KxdbENTITY* e : it->second)
                g->AddMember(e);
        }
    };
    take(take, members, 0);
    // A group none of whose members was converted is not added to the model.
    if (g->Members().Count() == 0)
        return;
    ApplyName(*g, group);
    ApplyColour(*g, group);
    ApplyLayers(*g, group, nullptr);
    model.AddGroup(g.get());
}

// The model matrix of a note's placement: the kernel's rows are the images of the axes, scaled.
KxviewMATRIX MatrixOfPlacement(const KxacisPLACEMENT& p)
{
    // Transposes as it copies, since the model's matrix holds the axes' images as columns: At(0,
    // 1) is scale times m[3], the x part of the second axis's image. The translation is taken
    // unscaled.
    KxviewMATRIX m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.At(r, c) = p.scale * p.m[static_cast<size_t>(3 * c + r)];
    for (int r = 0; r < 3; ++r)
        m.At(r, 3) = p.t[static_cast<size_t>(r)];
    m.kind = KxviewMATRIX::KIND_UNKNOWN;
    return m;
}

// The scale must be positive as well as finite, since zero would flatten the note to a point.
bool FinitePlacementP(const KxacisPLACEMENT& p)
{
    for (double v : p.m)
        if (!std::isfinite(v))
            return false;
    return std::isfinite(p.scale) && p.scale > 0 && std::isfinite(p.t[0]) && std::isfinite(p.t[1]) &&
           std::isfinite(p.t[2]);
}

// The text blocks of a note's entries, each framed by frame (the identity when none) about its
// start point.
void AddNoteTexts(KxdbLABELandSYMBOL& label, const KxacisTEXT& text, const KxviewMATRIX* frame)
{
    for (const KxacisTEXTentry& e : text.entries) {
        KxtextBLOCK b;
        b.fontCode = KxTextFontOfIges(e.font);
        b.width = e.boxWidth;
        b.height = e.boxHeight;
        b.size = -1.0; // the box is in model values
        b.slant = e.slant;
        b.rotation = e.rotation;
        b.mirror = e.mirror;
        b.vertical = e.vertical ? 1 : 0;
        // The identity's rows serve as axes: the third row is handed over first and the first row
        // last, so the block stands upright at its start point before any other transform.
        const double axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        KxFrameFromAxes(b.frame, e.start.data(), axes + 6, axes);
        std::u16string decoded;
        // When the text cannot be decoded, the block is still added with its box and placement,
        // but without characters.
        if (KxTextDecodeForFont(e.text, b.fontCode, decoded))
            b.text = Kxwstr(std::u16string_view(decoded));
        if (frame)
            b.Transform(*frame);
        label.AddText(b);
    }
}

// The leader record of a leader: an arrowhead at its head, its points in order, its placement and
// its line style ("Kx_LineStyle", else the solid line).
KxleaderREC LeaderRecord(const KxacisDOC& doc, const KxacisLEADER& l)
{
    // The head is added first and unchecked, so the caller must have tested it and the placement.
    // The other points follow in order, and those that are not finite are dropped.
    KxleaderREC rec;
    rec.flags[0] = 1;
    rec.arrows[0].form = l.arrowKind;
    rec.arrows[0].height = l.arrowHeight;
    rec.arrows[0].width = l.arrowWidth;
    rec.AppendPt(l.head[0], l.head[1], l.head[2]);
    for (const KxacisVEC& p : l.points)
        if (FiniteP(p))
            rec.AppendPt(p[0], p[1], p[2]);
    rec.placement = MatrixOfPlacement(l.placement);
    int64_t style = 0;
    // A style outside 1 to 999 is ignored, which leaves the record's default line font and weight.
    if (const KxacisATTRIB* a = KxAcisFindNamed(doc, &l, "Kx_LineStyle");
        a && a->IntValue(style) && style > 0 && style < 1000) {
        rec.lineFont = static_cast<int32_t>(style);
        rec.lineWeight = 2;
    }
    return rec;
}

// The name goes in through the constructor, so ApplyName is not called. The test comes first
// because LeaderRecord relies on a finite head and placement.
void KxacisCONV::FreeLeader(KxacisLEADER& leader, std::vector<KxrPTR<KxdbTOPent>>& out)
{
    if (!FinitePlacementP(leader.placement) || !FiniteP(leader.head)) {
        Warn(&leader, u"the leader is not sound; it is left out");
        return;
    }
    const std::u16string name = KxAcisNameOf(doc, &leader);
    KxrPTR<KxdbLINEARleader> l(new KxdbLINEARleader(&model, name.empty() ? nullptr : name.c_str()));
    l->leader = LeaderRecord(doc, leader);
    l->SetSourceTag(KxSourceAcis, ++counter, -1);
    ApplyColour(*l, leader);
    ApplyLayers(*l, leader, nullptr);
    out.push_back(l);
}

// The record must be a text label or a general label: when it is not general, its text is read
// without a further test. A general label may have no text and still carry leaders.
void KxacisCONV::Note(KxacisENTITY& note, std::vector<KxrPTR<KxdbTOPent>>& out)
{
    auto* general = KxAcisAs<KxacisGENLABEL>(&note);
    const KxacisROW row = general ? KxAcisRowGeneralLabel : KxAcisRowTextLabel;
    info.summary.Met(row);
    ++info.summary.rows[row].topLevel;
    const auto* text = general ? KxAcisAs<KxacisTEXT>(general->text) : KxAcisAs<KxacisTEXT>(&note);
    const KxacisPLACEMENT& placement = general ? general->placement : text->placement;
    // A general label that points to something other than a text is refused, while one that points
    // to nothing passes.
    if ((general && general->text && !text) || (text && !FinitePlacementP(text->placement)) ||
        !FinitePlacementP(placement)) {
        Warn(&note, u"the note has no sound text or placement; it is left out");
        return;
    }
    const std::u16string name = KxAcisNameOf(doc, &note);
    KxrPTR<KxdbLABELandSYMBOL> label(new KxdbLABELandSYMBOL(&model, name.empty() ? nullptr : name.c_str()));
    if (text) {
        // A general label's texts stand in its text's placement; a text's placement is the note's.
        const KxviewMATRIX frame = MatrixOfPlacement(text->placement);
        // For a plain text label the frame is left out, because its placement is also the note's
        // and would otherwise be applied twice, here and in the final transform.
        AddNoteTexts(*label, *text, general ? &frame : nullptr);
    }
    if (general)
        for (const KxacisENTITY* e : general->leaders) {
            const auto* l = KxAcisAs<KxacisLEADER>(e);
            if (!l || !FinitePlacementP(l->placement) || !FiniteP(l->head)) {
                Warn(e ? e : &note, u"a leader of the note is not sound; it is left out");
                continue;
            }
            label->leaders.Append(LeaderRecord(doc, *l));
        }
    // This comes after the texts and leaders are in, so that the placement moves them together.
    label->Transform(MatrixOfPlacement(placement));
    label->SetSourceTag(KxSourceAcis, ++counter, -1);
    ApplyColour(*label, note);
    ApplyLayers(*label, note, nullptr);
    info.summary.Converted(row);
    out.push_back(label);
}

void KxacisCONV::FreeEdge(KxacisEDGE& edge, std::vector<KxrPTR<KxdbTOPent>>& out)
{
    // A free edge is under no body. A transform left from the last body would otherwise move its
    // helix.
    helixMove.reset();
    KxrPTR<KxgeomBSPLcrv> c = EdgeCurve(edge);
    if (!c) {
        Lose(&edge, u"the free edge could not be converted; it is left out");
        return;
    }
    KxrPTR<KxdbTOPent> crv(new KxdbTOPbsplCRV(c.get(), &model));
    crv->SetSourceTag(KxSourceAcis, ++counter, -1);
    ApplyColour(*crv, edge);
    ApplyName(*crv, edge);
    ApplyLayers(*crv, edge, nullptr);
    out.push_back(crv);
}

// Serves bare points and vertices alike; for a vertex, e is the vertex record, so colour and
// layers come from it and not from its point. A non-finite position is passed over without a
// message.
void KxacisCONV::FreePoint(const KxacisVEC& p, const KxacisENTITY& e, std::vector<KxrPTR<KxdbTOPent>>& out)
{
    if (!FiniteP(p))
        return;
    KxrPTR<KxdbTOPent> pt(new KxdbTOPpt(p[0], p[1], p[2], &model));
    pt->SetSourceTag(KxSourceAcis, ++counter, -1);
    ApplyColour(*pt, e);
    ApplyLayers(*pt, e, nullptr);
    out.push_back(pt);
}

// The model's unit of a file unit given in millimetres, and the scale left over when the unit
// is none of the named ones.
KxlenUNIT UnitOfFile(double mm, double& rest)
{
    // If 25.4 matches a named unit, that unit is returned and rest stays 1. A factor of 7 without
    // a match gives millimetres with rest 7, which the caller multiplies into the scale. Zero,
    // negative and non-finite factors count as plain millimetres.
    rest = 1;
    const KxlenUNIT milli(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
    if (!(mm > 0) || !std::isfinite(mm))
        return milli;
    const KxlenUNIT named = KxUnitFromFactor(milli, mm);
    if (named.DeterminedP())
        return named;
    rest = mm;
    return milli;
}

} // namespace kxacisimp

using kxacisimp::KxacisCONV;
using kxacisimp::UnitOfFile;

// Both marks have to be present: the product name and the ASM version text. Body then gives each
// shell of a multi-shell body a body of its own.
bool KxAcisAutoCadShellsP(const KxacisHEADER& header)
{
    return header.product.find("Autodesk AutoCAD") != std::string::npos &&
           header.acisVersion.find("ASM") != std::string::npos;
}

// These keys carry properties such as layer, blanking, line style and id. KxAcisNameOf passes over
// them, so a new property key belongs here too, or it would turn up as an entity's name.
bool KxAcisReservedKeyP(std::string_view key)
{
    return key == "Kx_AGroup" || key == "Kx_Layer" || key == "Kx_Blanked" || key == "m_frmEntityId" ||
           key == "Kx_LineStyle" || key == "Kx_Name";
}

bool KxAcisNameKeyP(std::string_view key)
{
    if (key.size() < 4)
        return false;
    const std::string_view end = key.substr(key.size() - 4);
    // Compares the last four characters without regard to case, so "part_name" counts and "Names"
    // does not. The cast is needed because toupper is undefined for negative char values.
    for (size_t i = 0; i < 4; ++i)
        if (std::toupper(static_cast<unsigned char>(end[i])) != "NAME"[i])
            return false;
    return true;
}

std::u16string KxAcisNameOf(const KxacisDOC& doc, const KxacisENTITY* e)
{
    const std::vector<KxacisATTRIB*> attribs = KxAcisAttribs(doc, e);
    // The program's own name attribute goes before all others wherever it stands in the list. If
    // it holds an empty text, the entity stays unnamed and the generic keys are not tried.
    for (KxacisATTRIB* a : attribs) {
        std::string v;
        if (a->NamedP() && a->Name() == "Kx_Name" && a->StrValue(v))
            return KxUtf8ToU16(v);
    }
    // Without a name of its own, the first generic named attribute names the entity, passing
    // over the keys that carry a property. Another system's name attribute ("ATTRIB_XACIS_NAME",
    // "HKS_PART_NAME": a key that ends in NAME) holds the name as its text; any other key is the
    // name itself.
    for (KxacisATTRIB* a : attribs)
        if (a->NamedP()) {
            const std::string key = a->Name();
            if (key.empty() || KxAcisReservedKeyP(key))
                continue;
            std::string v;
            // "PART_NAME" holding "Bolt" gives "Bolt"; with no text it gives "PART_NAME" itself,
            // and a key "Bracket" gives "Bracket". The first key that is not reserved decides, and
            // later ones are not looked at.
            if (KxAcisNameKeyP(key) && a->StrValue(v) && !v.empty())
                return KxUtf8ToU16(v);
            return KxUtf8ToU16(key);
        }
    return {};
}

KxioRESULT KxAcisImport(const KxioCONTEXT& io, KxdbMODEL& model, KxacisDOC& doc,
                        std::vector<KxrPTR<KxdbTOPent>>& out, KxacisIMPORTinfo& info)
{
    double rest = 1;
    const KxlenUNIT unit = UnitOfFile(doc.header.unit, rest);
    // Combines the factor returned by the model for the chosen unit with what UnitOfFile left
    // over.
    const double s = model.SetUnit(unit) * rest;
    // A factor from 0.99 to 1.1 counts as no scaling, so 1.05 leaves the geometry as it is, while
    // 25.4 and 0.001 are applied. A zero, negative or non-finite product also ends as 1.
    info.scale = (s < 0.99 || s > 1.1) && std::isfinite(s) && s > 0 ? s : 1.0;
    io.progress.SetPhaseTotal(static_cast<int64_t>(KxAcisCountFaces(doc)));

    // The conversion's own check list, while the read's is set aside.
    KxioRESULT kept = std::exchange(info.io, KxioRESULT{});
    KxacisCONV cv(io, model, doc, info);
    cv.autoCadShells = KxAcisAutoCadShellsP(doc.header);
    // The members must be known before the first entity is converted, because Grouped drops
    // whatever is not in this set.
    KxAcisMarkGroupMembers(doc);
    cv.groupMembers = KxAcisMarkedMembers(doc);
    // The loop runs over a copy of the list, so changes to doc.top during a conversion cannot
    // disturb it. Groups match none of the tests below and wait for the second pass.
    for (KxacisENTITY* e : std::vector<KxacisENTITY*>(doc.top)) {
        const size_t from = out.size();
        try {
            if (auto* wcs = KxAcisAs<KxacisWCS>(e))
                cv.Wcs(*wcs);
            else if (e->Kind() == KxacisKIND::Label || e->Kind() == KxacisKIND::GenLabel)
                cv.Note(*e, out);
            else if (auto* leader = KxAcisAs<KxacisLEADER>(e))
                cv.FreeLeader(*leader, out);
            else if (auto* body = KxAcisAs<KxacisBODY>(e))
                cv.Body(*body, out);
            else if (auto* edge = KxAcisAs<KxacisEDGE>(e))
                cv.FreeEdge(*edge, out);
            else if (auto* v = KxAcisAs<KxacisVERTEX>(e)) {
                if (const auto* p = KxAcisAs<KxacisPOINT>(v->point))
                    cv.FreePoint(p->p, *v, out);
            } else if (auto* p = KxAcisAs<KxacisPOINT>(e))
                cv.FreePoint(p->p, *p, out);
        } catch (const std::exception& failure) {
            // A step that broke off inside one entity leaves that entity out, named; the rest of
            // the file goes on.
            out.resize(from);
            // The list was cut back to its length before this entity, so nothing half converted is
            // scaled or grouped below.
            cv.Lose(e, u"the entity could not be converted (" + KxUtf8ToU16(KxFailureText(failure)) +
                           u"); it is left out");
        }
        // Scales just what this entity added, from its own starting index, so earlier results are
        // not scaled a second time.
        if (info.scale != 1.0) {
            const KxviewMATRIX m(KxSCALE, info.scale, info.scale, info.scale);
            for (size_t i = from; i < out.size(); ++i)
                out[i]->Transform(m);
        }
        // Files the results under the top record itself; parts such as faces and wire edges were
        // filed while they were made.
        for (size_t i = from; i < out.size(); ++i)
            cv.Grouped(e, out[i].get());
    }
    // Groups come after everything else because a group may stand in the file before its members,
    // and the map is complete only now.
    for (KxacisENTITY* e : std::vector<KxacisENTITY*>(doc.top))
        if (auto* group = KxAcisAs<KxacisGROUP>(e))
            cv.Group(*group);
    // Runs on the whole list once the geometry has its final scale, so surfaces are recognised at
    // the size they keep.
    KxRecogniseBodySrfs(out, true, true);
    // Hands back the conversion's check list and restores the one from the read to info.io in the
    // same step.
    return std::exchange(info.io, std::move(kept));
}
