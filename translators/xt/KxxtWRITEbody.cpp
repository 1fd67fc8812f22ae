// The Parasolid writer's bodies: solid, sheet and wire bodies with their regions, shells, faces,
// loops, fins, edges and vertices, and polygon meshes.
#include "translators/xt/KxxtWRITEint.h"

#include <unordered_set>

namespace kxxtexp
{

// ---- bodies -------------------------------------------------------------------------------------

void XTbuild::BeginBody(KxxtWNODE* b, int type)
{
    body = b;
    ids = 0;
    turnFaces = false;
    surfaces = curves = points = edgeChain = vertexChain = nullptr;
    edges.clear();
    vertices.clear();
    fins.clear();
    lastOfType.clear();
    vertexTolerance.clear();
    bodyList = {};
    b->Set("body_type", int64_t{type});
    b->Set("key", int64_t{0});
    b->Set("res_size", 1000.0);
    b->Set("res_linear", 1e-8);
    b->Set("state", int64_t{1});
    b->Set("nom_geom_state", int64_t{1});
}

void XTbuild::EndBody()
{
    FinishFins();
    for (auto& [v, t] : vertexTolerance)
        v->Set("tolerance", t);
    body->Set("highest_node_id", ids);
    body->Set("boundary_surface", surfaces);
    body->Set("boundary_curve", curves);
    body->Set("boundary_point", points);
    body->Set("edge", edgeChain);
    body->Set("vertex", vertexChain);
    FinishList(bodyList);
    if (bodyList.list)
        body->Set("attribute_chains", bodyList.list);
    ++written.bodies;
}

void XTbuild::Chain(KxxtWNODE*& head, KxxtWNODE* n)
{
    if (head) {
        n->Set("next", head);
        head->Set("previous", n);
    }
    head = n;
}

FIN* XTbuild::NewFin(KxxtWNODE* edge, KxxtWNODE* vertex, bool reversed)
{
    FIN& f = fins.emplace_back();
    f.node = Add(kHalfedge);
    f.edge = edge;
    f.vertex = vertex;
    f.reversed = reversed;
    if (vertex && !vertex->Ptr("halfedge"))
        vertex->Set("halfedge", f.node);
    return &f;
}

KxxtWNODE* XTbuild::VertexAt(const double* p)
{
    KxxtWNODE* v = Add(kVertex);
    v->Set("node_id", NextId());
    v->Set("tolerance", KxxtUNSET{});
    v->Set("owner", body);
    Chain(vertexChain, v);
    KxxtWNODE* pt = Add(kPoint);
    pt->Set("node_id", NextId());
    pt->Set("owner", v);
    pt->Set("pvec", Scaled(p, scale));
    Chain(points, pt);
    v->Set("point", pt);
    ++written.vertices;
    return v;
}

KxxtWNODE* XTbuild::Vertex(KxdbVERTEX& v)
{
    KxxtWNODE*& slot = vertices[&v];
    if (!slot)
        slot = VertexAt(v.Point());
    return slot;
}

EDGEinfo& XTbuild::Edge(KxdbEDGE& e)
{
    EDGEinfo& info = edges[&e];
    if (info.node)
        return info;
    KxxtWNODE* n = Add(kEdge);
    n->Set("node_id", NextId());
    n->Set("tolerance", KxxtUNSET{});
    n->Set("owner", body);
    Chain(edgeChain, n);
    info.node = n;
    info.tolerance = EdgeTolerance(e);
    if (info.tolerance > 0) {
        // A tolerant edge: its tolerance, no curve; its half-edges get fin curves.
        n->Set("tolerance", info.tolerance);
        ++written.tolerantEdges;
        if (e.StartVtx() && e.EndVtx()) {
            RaiseTolerance(Vertex(*e.StartVtx()), info.tolerance);
            RaiseTolerance(Vertex(*e.EndVtx()), info.tolerance);
        }
    } else if (KxgeomBSPLcrv* c = e.Crv(); c && c->ValidP()) {
        KxxtWNODE* cn = Curve(*c, n);
        n->Set("curve", cn);
        // A B-curve of an edge that starts and ends at one vertex is closed; periodic when smooth there.
        if (KxxtWNODE* nurbs = cn->TypeCode() == kBcurve ? cn->Node("nurbs") : nullptr;
            nurbs && e.StartVtx() && e.StartVtx() == e.EndVtx()) {
            nurbs->Set("closed", true);
            nurbs->Set("periodic", SmoothJoinP(*c));
        }
    } else {
        Warn(io, written, u"an edge whose curve is missing or not valid is written without a curve", &e);
    }
    ++written.edges;
    return info;
}

// A face on a B-surface (or an offset of one) whose first loop has a seam edge along a side of the
// surface's parameter box: the surface is closed in the direction across that side (u for the sides
// where u is constant, else v), and periodic there when it meets itself smoothly.
void XTbuild::SeamClosure(KxdbFACE& f, const KxgeomBSPLsrf& srf)
{
    if (!faceSurface || (faceSurface->TypeCode() != kBsurface && faceSurface->TypeCode() != kOffset))
        return;
    const std::vector<KxdbLOOP*> loops = KxFaceLoops(f);
    KxdbEDGEuse* seam = loops.empty() ? nullptr : KxLoopFirstClosedEu(loops.front());
    if (!seam)
        return;
    Kxtolerances& tol = KxGetTolerances();
    const double size = std::max(srf.CtlptBoxSize(), 1e-10);
    const KxtolSIZEscope sized(tol, size);
    const int side = seam->SrfBdrySide(tol.CompAcc() * size);
    if (side < 0)
        return;
    KxxtWNODE* b = faceSurface->TypeCode() == kOffset ? faceSurface->Node("surface") : faceSurface;
    KxxtWNODE* nurbs = b ? b->Node("nurbs") : nullptr;
    if (!nurbs)
        return;
    const int dir = side == 1 || side == 3 ? 0 : 1;
    nurbs->Set(dir == 0 ? "u_closed" : "v_closed", true);
    if (SmoothSeamP(srf, dir))
        nurbs->Set(dir == 0 ? "u_periodic" : "v_periodic", true);
}

// The export tolerance of an edge in file units: 0 (exact) unless its uses have pcurves and its
// curve keeps off their surfaces by the file's resolution or more; then the largest gap between the
// curve and its images through the pcurves.
double XTbuild::EdgeTolerance(const KxdbEDGE& e)
{
    const std::vector<KxdbEDGEuse*> uses = e.Uses();
    if (uses.empty() || !uses.front()->HasPcurvesP())
        return 0.0;
    if (const KxdbEDGEuse* partner = uses.front()->GetPartner(); partner && !partner->HasPcurvesP())
        return 0.0;
    Kxtolerances& tol = KxGetTolerances();
    const double off = e.MaxSrfDist(KxdbEDGE::kBothUses, tol) * scale;
    if (!(off >= kXtTolerantEdge) || !std::isfinite(off))
        return 0.0;
    const double gap = e.MaxSrfGap(KxdbEDGE::kBothUses, tol) * scale;
    return gap >= kXtTolerantEdge && std::isfinite(gap) ? gap : 0.0;
}

void XTbuild::RaiseTolerance(KxxtWNODE* vertex, double t)
{
    double& slot = vertexTolerance[vertex];
    slot = std::max(slot, t);
}

// The fin curve of a half-edge of a tolerant edge on the face being built: a trimmed curve over a
// surface-parameter curve on the face's surface node. On an analytic node the 2D curve is the edge
// curve projected onto it, running along the half-edge; on a B-surface or offset node the use's own
// pcurve (the node keeps the model surface's parameters). Null, with a warning, when none can be
// made.
KxxtWNODE* XTbuild::FinCurve(KxdbEDGEuse& u, KxdbEDGE& e, bool against, KxxtWNODE* fin)
{
    if (!faceSurface || !faceSrf)
        return nullptr;
    KxrPTR<KxgeomBSPLcrv> p;
    if (faceForm.code != 0) {
        if (const KxgeomBSPLcrv* c = e.Crv(); c && c->ValidP())
            p = KxXtProjectFinCurve(faceForm, *c, scale, e.SeamP(), faceFrontNatural, against);
        if (p && against)
            p->Reverse();
    } else {
        p = u.JoinedPcurve();
    }
    if (!p || !p->ValidP()) {
        Warn(io, written, u"a half-edge of a tolerant edge is written without a fin curve", &e);
        return nullptr;
    }
    // The end points of the trimmed curve on the surface node.
    const auto pointAt = [&](const double* ctl, VEC& out) {
        const double uv[2] = {ctl[0] / (p->NonrationalP() ? 1.0 : ctl[p->Stride() - 1]),
                              ctl[1] / (p->NonrationalP() ? 1.0 : ctl[p->Stride() - 1])};
        if (faceForm.code != 0) {
            KxXtAnalyFormEval(faceForm, uv, out.data());
            return;
        }
        double d[3] = {0, 0, 0};
        faceSrf->EvalDerivs(uv[0], uv[1], 0, d, nullptr, false);
        out = Scaled(d, scale);
    };
    KxxtWNODE* trim = GeomHeader(kTrimmedCurve, fin, false);
    KxxtWNODE* sp = GeomHeader(kSpCurve, body, false);
    sp->Set("surface", faceSurface);
    KxxtWNODE* b = Add(kBcurve);
    b->Set("node_id", NextId());
    b->Set("owner", sp);
    b->Set("sense", '+');
    b->Set("nurbs", Bcurve(*p, p->ClosedP(), true));
    sp->Set("b_curve", b);
    // The surface-parameter curve is shared through a geometric owner naming the trimmed curve,
    // and the surface names the curves that lie in its parameters the same way.
    const auto owner = [&](KxxtWNODE* of, KxxtWNODE* shared) {
        KxxtWNODE* go = Add(kGeomOwner);
        go->Set("owner", of);
        go->Set("shared_geometry", shared);
        KxxtWNODE* head = shared->Node("geometric_owner");
        if (!head) {
            go->Set("next", go);
            go->Set("previous", go);
            shared->Set("geometric_owner", go);
            return;
        }
        KxxtWNODE* last = head->Node("previous");
        go->Set("next", head);
        go->Set("previous", last);
        last->Set("next", go);
        head->Set("previous", go);
    };
    owner(trim, sp);
    owner(sp, faceSurface);
    VEC a{}, z{};
    pointAt(p->Ctlpt(0), a);
    pointAt(p->Ctlpt(p->N()), z);
    trim->Set("basis_curve", sp);
    trim->Set("point_1", a);
    trim->Set("point_2", z);
    trim->Set("parm_1", p->RangeStart());
    trim->Set("parm_2", p->RangeEnd());
    ++written.finCurves;
    return trim;
}

// The half-edges of a loop: in ring order, or, on a face turned against its surface, backwards with
// every sense turned (the face lies on the left of its half-edges seen from its front).
KxxtWNODE* XTbuild::Loop(const std::vector<KxdbEDGEuse*>& loopUses, KxxtWNODE* face, bool reversed)
{
    std::vector<KxdbEDGEuse*> uses;
    for (KxdbEDGEuse* u : loopUses)
        if (!u->DegenerateP() && u->GetEdge() && u->GetEdge()->StartVtx() && u->GetEdge()->EndVtx())
            uses.push_back(u);
    if (uses.empty())
        return nullptr;
    if (reversed)
        std::reverse(uses.begin(), uses.end());
    KxxtWNODE* loop = Add(kLoop);
    loop->Set("node_id", NextId());
    loop->Set("face", face);
    std::vector<FIN*> ring;
    for (KxdbEDGEuse* u : uses) {
        KxdbEDGE& e = *u->GetEdge();
        const bool against = (u->Sense() == 1) != reversed;
        EDGEinfo& info = Edge(e);
        // A half-edge's vertex is the one at its forward end.
        KxxtWNODE* vertex = Vertex(against ? *e.StartVtx() : *e.EndVtx());
        FIN* f = NewFin(info.node, vertex, against);
        f->loop = loop;
        if (info.tolerance > 0)
            if (KxxtWNODE* fc = FinCurve(*u, e, against, f->node))
                f->node->Set("curve", fc);
        if (info.uses == 0) {
            info.first = f;
            info.node->Set("halfedge", f->node);
        } else if (info.uses == 1 && info.first && !info.first->other) {
            f->other = info.first;
            info.first->other = f;
            if (info.first->reversed)
                info.node->Set("halfedge", f->node);
        } else {
            Warn(io, written,
                 u"an edge used by more than two faces is written with a second edge at its third use", &e);
        }
        ++info.uses;
        ring.push_back(f);
    }
    CloseRing(ring, loop);
    return loop;
}

KxxtWNODE* XTbuild::Face(KxdbFACE& f, KxxtWNODE* shell, const Kxcolor* colour)
{
    KxgeomBSPLsrf* srf = f.GetSurface();
    if (!srf || f.Loops().Length() == 0) {
        Warn(io, written, u"a face without surface or loops was left out", &f);
        ++written.leftOut;
        return nullptr;
    }
    if (!srf->ValidP()) {
        Warn(io, written, u"a face whose surface is not valid was left out", &f);
        ++written.leftOut;
        return nullptr;
    }
    io.progress.AddProgress(1.0);
    KxxtWNODE* face = Add(kFace);
    face->Set("node_id", NextId());
    face->Set("tolerance", KxxtUNSET{});
    face->Set("shell", shell);
    face->Set("sense", '+');
    // A face of an inside-out solid is written turned (its surface's sense and its loops).
    const bool reversed = (f.reversed != 0) != turnFaces;
    faceSrf = srf;
    faceSurface = Surface(*srf, reversed, face, f.tiny != 0);
    face->Set("surface", faceSurface);
    SeamClosure(f, *srf);
    // On an analytic surface node the first loop is written as the pieces between its seam edges,
    // each a loop of its own: a face closed round such a surface has no seam edge in a transmit
    // file. A B-surface keeps its seam edges, which tell the reader where it closes. The model
    // keeps its loop.
    std::vector<std::vector<KxdbEDGEuse*>> rings;
    for (KxdbLOOP* l : KxFaceLoops(f)) {
        const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*l);
        std::vector<std::vector<size_t>> runs;
        if (rings.empty() && faceForm.code != 0 && KxLoopRunsAtClosedEdges(uses, runs)) {
            for (const std::vector<size_t>& run : runs) {
                std::vector<KxdbEDGEuse*>& piece = rings.emplace_back();
                for (size_t i : run)
                    piece.push_back(uses[i]);
            }
            continue;
        }
        rings.push_back(uses);
    }
    KxxtWNODE* last = nullptr;
    for (const std::vector<KxdbEDGEuse*>& ring : rings) {
        KxxtWNODE* loop = Loop(ring, face, reversed);
        if (!loop)
            continue;
        if (last)
            last->Set("next", loop);
        else
            face->Set("loop", loop);
        last = loop;
    }
    const Kxcolor* c = ColourInEffect(f, colour, &path);
    Colour(face, c);
    ++written.faces;
    return face;
}

KxxtWNODE* XTbuild::Shell(KxdbSHELL& s, const Kxcolor* colour)
{
    KxxtWNODE* shell = Add(kShell);
    shell->Set("node_id", NextId());
    shell->Set("body", body);
    // The face chain runs from the last face made to the first.
    KxxtWNODE* head = nullptr;
    for (KxdbFACE* f : KxShellFaces(s))
        if (KxxtWNODE* face = Face(*f, shell, colour)) {
            if (head) {
                face->Set("next", head);
                head->Set("previous", face);
            }
            head = face;
        }
    if (!head)
        return nullptr;
    shell->Set("face", head);
    return shell;
}

// Solid: an outer void region, the solid region of every shell, a void region (a cavity) for each
// shell after the first. Sheet: one void region whose shell has its faces on both sides.
void XTbuild::Regions(KxxtWNODE* b, const std::vector<KxxtWNODE*>& shells, bool solid)
{
    const auto region = [&](char type) {
        KxxtWNODE* r = Add(kRegion);
        r->Set("node_id", NextId());
        r->Set("body", b);
        r->Set("type", type);
        return r;
    };
    const auto faceChain = [](KxxtWNODE* shell, KxxtWNODE* front) {
        for (KxxtWNODE* f = shell->Node("face"); f; f = f->Node("next")) {
            f->Set("front_shell", front);
            f->Set("next_front", f->Ptr("next"));
            f->Set("previous_front", f->Ptr("previous"));
        }
    };
    const auto voidShell = [&](KxxtWNODE* r, KxxtWNODE* of) {
        KxxtWNODE* v = Add(kShell);
        v->Set("node_id", NextId());
        v->Set("region", r);
        v->Set("front_face", of->Ptr("face"));
        r->Set("shell", v);
        faceChain(of, v);
    };
    for (size_t k = 1; k < shells.size(); ++k)
        shells[k - 1]->Set("next", shells[k]);
    b->Set("shell", shells.front());
    if (!solid) {
        KxxtWNODE* r = region('V');
        b->Set("region", r);
        r->Set("shell", shells.front());
        shells.front()->Set("region", r);
        shells.front()->Set("front_face", shells.front()->Ptr("face"));
        faceChain(shells.front(), shells.front());
        return;
    }
    KxxtWNODE* outer = region('V');
    b->Set("region", outer);
    voidShell(outer, shells.front());
    KxxtWNODE* inner = region('S');
    inner->Set("shell", shells.front());
    outer->Set("next", inner);
    inner->Set("previous", outer);
    KxxtWNODE* last = inner;
    for (KxxtWNODE* s : shells) {
        s->Set("region", inner);
        if (s == shells.front())
            continue;
        KxxtWNODE* cavity = region('V');
        voidShell(cavity, s);
        last->Set("next", cavity);
        cavity->Set("previous", last);
        last = cavity;
    }
}

// Sets every half-edge's fields. An edge used by one face gets its second half-edge, without a
// loop, running the other way. The half-edges arriving at a vertex are chained by next at vertex
// round the vertex (a ring where the faces close round it), and the vertex names the first of them.
void XTbuild::FinishFins()
{
    for (auto& [e, info] : edges)
        if (info.first && !info.first->other) {
            FIN* first = info.first;
            KxdbEDGE& edge = const_cast<KxdbEDGE&>(*e);
            KxxtWNODE* v = Vertex(first->reversed ? *edge.EndVtx() : *edge.StartVtx());
            FIN* d = NewFin(info.node, v, !first->reversed);
            d->other = first;
            first->other = d;
            if (first->reversed)
                info.node->Set("halfedge", d->node);
        }
    std::unordered_map<const KxxtWNODE*, std::vector<FIN*>> atVertex;
    for (FIN& f : fins)
        atVertex[f.vertex].push_back(&f);
    for (auto& [vertex, list] : atVertex) {
        std::set<FIN*> left(list.begin(), list.end());
        bool named = false;
        while (!left.empty()) {
            FIN* start = *left.begin();
            // Back to the first half-edge of an open fan.
            std::set<FIN*> seen{start};
            for (FIN* p = start;;) {
                FIN* prev = p->other ? p->other->backward : nullptr;
                if (!prev || prev->vertex != p->vertex || !left.count(prev) || !seen.insert(prev).second)
                    break;
                start = p = prev;
            }
            FIN* cur = start;
            left.erase(cur);
            for (;;) {
                FIN* x = cur->forward ? cur->forward->other : nullptr;
                if (!x || x->vertex != cur->vertex || !left.count(x)) {
                    if (x == start && cur != start)
                        cur->nextAtVertex = start;
                    break;
                }
                cur->nextAtVertex = x;
                left.erase(x);
                cur = x;
            }
            if (vertex && !named)
                const_cast<KxxtWNODE*>(vertex)->Set("halfedge", start->node);
            named = true;
        }
    }
    for (FIN& f : fins) {
        KxxtWNODE* n = f.node;
        n->Set("loop", f.loop);
        n->Set("forward", f.forward ? f.forward->node : nullptr);
        n->Set("backward", f.backward ? f.backward->node : nullptr);
        n->Set("vertex", f.vertex);
        n->Set("other", f.other ? f.other->node : nullptr);
        n->Set("edge", f.edge);
        n->Set("next_at_vx", f.nextAtVertex ? f.nextAtVertex->node : nullptr);
        n->Set("sense", f.reversed ? '-' : '+');
    }
}

KxxtWNODE* XTbuild::BodyFromDb(KxdbBODY& b, int32_t index, const Kxcolor* colour,
                               const std::u16string* groupName, const std::u16string* ownName)
{
    const std::vector<KxdbSHELL*> modelShells = KxBodyShells(b);
    if (modelShells.empty()) {
        Warn(io, written, u"a body without a shell was left out", &b);
        ++written.leftOut;
        return nullptr;
    }
    KxxtWNODE* node = AddAt(kBody, index);
    const bool solid = b.kind == KxdbBODY::kClosed;
    BeginBody(node, solid ? 1 : 3);
    // An inside-out solid is written outward: every face turned in the file, the model as it is.
    turnFaces = solid && KxNegativeVolumeP(b, KxGetTolerances());
    const Kxcolor* bodyColour = ColourInEffect(b, colour, &path);
    std::vector<KxxtWNODE*> shells;
    for (KxdbSHELL* s : modelShells) {
        if (!solid && !shells.empty()) {
            // A sheet body has one shell in a transmit file: every further shell's faces join it.
            KxxtWNODE* first = shells.front();
            KxxtWNODE* head = first->Node("face");
            for (KxdbFACE* f : KxShellFaces(*s))
                if (KxxtWNODE* face = Face(*f, first, bodyColour)) {
                    face->Set("next", head);
                    if (head)
                        head->Set("previous", face);
                    head = face;
                }
            first->Set("face", head);
            continue;
        }
        if (KxxtWNODE* shell = Shell(*s, bodyColour))
            shells.push_back(shell);
    }
    if (shells.empty()) {
        // The node stays in the table (what was made names it) but no part refers to it.
        Warn(io, written, u"a body whose faces cannot be written was left out", &b);
        ++written.leftOut;
        return nullptr;
    }
    Regions(node, shells, solid);
    std::u16string name = ownName ? *ownName : b.NameRef() ? b.FullName() : std::u16string();
    if (groupName && name.rfind(u"Body", 0) == 0 && groupName->rfind(u"IGroup", 0) != 0)
        name = *groupName;
    Name(node, name, false, false);
    // The body's colour also goes on the body: its faces may all have colours of their own.
    Colour(node, bodyColour);
    Layers(node, b.Layers(), false);
    EndBody();
    return node;
}

KxxtWNODE* XTbuild::WireFromCrv(KxdbTOPbsplCRV& c, int32_t index, const Kxcolor* colour)
{
    KxgeomBSPLcrv* crv = c.Crv();
    if (!crv || !crv->ValidP()) {
        Warn(io, written, u"a curve that is not valid was left out", &c);
        ++written.leftOut;
        return nullptr;
    }
    KxxtWNODE* node = AddAt(kBody, index);
    BeginBody(node, 2);
    KxxtWNODE* shell = Add(kShell);
    shell->Set("node_id", NextId());
    shell->Set("body", node);
    KxxtWNODE* edge = Add(kEdge);
    edge->Set("node_id", NextId());
    edge->Set("tolerance", KxxtUNSET{});
    edge->Set("owner", shell);
    const bool closed = crv->ClosedP();
    KxxtWNODE* cn = Curve(*crv, edge);
    if (cn->TypeCode() == kBcurve && closed)
        if (KxxtWNODE* nurbs = cn->Node("nurbs")) {
            nurbs->Set("closed", true);
            nurbs->Set("periodic", SmoothJoinP(*crv));
        }
    edge->Set("curve", cn);
    double a[3], z[3];
    crv->StartPt(a);
    crv->EndPt(z);
    KxxtWNODE* end = VertexAt(z);
    KxxtWNODE* start = closed ? end : VertexAt(a);
    FIN* f1 = NewFin(edge, end, false);
    FIN* f2 = NewFin(edge, start, true);
    f1->other = f2;
    f2->other = f1;
    edge->Set("halfedge", f1->node);
    if (closed)
        f2->nextAtVertex = f1;
    ++written.edges;
    Colour(edge, ColourInEffect(c, colour, &path));
    shell->Set("edge", edge);
    KxxtWNODE* r = Add(kRegion);
    r->Set("node_id", NextId());
    r->Set("body", node);
    r->Set("type", 'V');
    r->Set("shell", shell);
    shell->Set("region", r);
    node->Set("region", r);
    node->Set("shell", shell);
    EndBody();
    return node;
}

KxxtWNODE* XTbuild::LineNode(const double* a, const double* b, KxxtWNODE* owner)
{
    VEC d = Sub(Vec(b), Vec(a));
    if (!Unit(d))
        return nullptr;
    KxxtWNODE* n = GeomHeader(kLine, owner, false);
    const double mid[3] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
    n->Set("pvec", Scaled(mid, scale));
    n->Set("direction", d);
    ++written.analyticCurves;
    return n;
}

namespace
{

uint64_t SideKey(int32_t a, int32_t b)
{
    return (uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b));
}

// Which facets of a mesh are written, by ordinal: those of three or four corners with an area,
// each corner with its vertex.
std::vector<char> UsableFacets(const KxidxFACETS& facets, const KxmeshTOPOLOGY& topo)
{
    std::vector<char> usable(static_cast<size_t>(std::max(topo.FacetCount(), 0)), 0);
    KxidxWALK walk;
    for (int32_t pos; (pos = facets.NextFacet(walk)) >= 0;) {
        if (static_cast<size_t>(walk.ordinal) >= usable.size())
            usable.resize(static_cast<size_t>(walk.ordinal) + 1, 0);
        int32_t corners[4];
        double normal[3];
        const int n = KxMeshFacetCorners(facets, pos, corners, normal);
        bool ok = n >= 3;
        for (int k = 0; k < n; ++k)
            ok = ok && topo.VertexSlot(corners[k], walk.ordinal) >= 0;
        usable[static_cast<size_t>(walk.ordinal)] = ok;
    }
    return usable;
}

// The sides two written facets share, by SideKey: those they run along opposite ways, as the two
// half-edges of an edge must. sameWay counts the sides two facets run along the same way.
std::unordered_set<uint64_t> SharedSides(const KxidxFACETS& facets, const KxmeshTOPOLOGY& topo,
                                         const std::vector<char>& usable, int32_t& sameWay)
{
    std::unordered_map<uint64_t, bool> firstWay; // the direction of the first facet of a pair
    std::unordered_set<uint64_t> shared;
    sameWay = 0;
    KxidxEDGEwalk ew;
    const double* to = nullptr;
    while (facets.NextEdge(ew, &to)) {
        const KxmeshEDGErec* r = topo.Edge(ew.from, ew.to);
        if (!r || r->facet1 < 0 || ew.from == ew.to || !usable[static_cast<size_t>(r->facet0)] ||
            !usable[static_cast<size_t>(r->facet1)])
            continue;
        const uint64_t key = SideKey(ew.from, ew.to);
        const bool up = ew.from < ew.to;
        if (ew.facet.ordinal == r->facet0)
            firstWay[key] = up;
        else if (ew.facet.ordinal == r->facet1 && firstWay.count(key)) {
            if (firstWay[key] != up)
                shared.insert(key);
            else
                ++sameWay;
        }
    }
    return shared;
}

} // namespace

// A polygon mesh as a body of plane faces, one a facet, with line edges and vertices shared where
// the facets share them (a mesh held as records is welded first, at coinciding corners only).
// Two facets share an edge only when they run along it opposite ways, as the two half-edges of an
// edge must: where a mesh turns its facets inconsistently, or a third facet meets an edge, the
// facet gets an edge of its own. A mesh whose every edge is so shared by two facets is a solid,
// else a sheet. Facets without area are left out.
KxxtWNODE* XTbuild::MeshBody(KxdbPOLYGON& mesh, int32_t index, const Kxcolor* colour)
{
    KxidxFACETS welded;
    int32_t dropped = 0;
    const KxidxFACETS* facets = &KxMeshFacetsToWrite(mesh, welded, dropped);
    KxmeshTOPOLOGY topo;
    topo.Build(*facets);
    const std::vector<char> usable = UsableFacets(*facets, topo);
    int32_t sameWay = 0;
    const std::unordered_set<uint64_t> shared = SharedSides(*facets, topo, usable, sameWay);
    if (sameWay > 0)
        Warn(io, written,
             u"facets that run along a side the same way as their neighbour were given edges of their own",
             &mesh);
    bool closed = KxIdxManifoldEdgesP(*facets) && !topo.Edges().empty();
    for (const auto& [key, r] : topo.Edges())
        closed = closed && shared.count(key) != 0;
    KxxtWNODE* node = AddAt(kBody, index);
    BeginBody(node, closed ? 1 : 3);
    KxxtWNODE* shell = Add(kShell);
    shell->Set("node_id", NextId());
    shell->Set("body", node);
    const Kxcolor* c = ColourInEffect(mesh, colour, &path);
    std::vector<KxxtWNODE*> slotVertex(static_cast<size_t>(topo.SlotCount()), nullptr);
    // The edges of shared sides by their point pairs; every other side's edge is the facet's own.
    std::unordered_map<uint64_t, EDGEinfo> meshEdges;
    std::deque<std::pair<EDGEinfo, std::array<int32_t, 2>>> ownEdges;
    KxxtWNODE* head = nullptr;
    KxidxWALK walk;
    for (int32_t pos; (pos = facets->NextFacet(walk)) >= 0;) {
        const int32_t f = walk.ordinal;
        int32_t corners[4];
        double normal[3];
        const int n = KxMeshFacetCorners(*facets, pos, corners, normal);
        if (!usable[static_cast<size_t>(f)] || n == 0) {
            ++dropped;
            continue;
        }
        VEC nv = Vec(normal);
        Unit(nv);
        io.progress.AddProgress(1.0);
        KxxtWNODE* face = Add(kFace);
        face->Set("node_id", NextId());
        face->Set("tolerance", KxxtUNSET{});
        face->Set("shell", shell);
        face->Set("sense", '+');
        KxxtWNODE* plane = GeomHeader(kPlane, face, true);
        const double* p0 = facets->PointAt(corners[0]);
        plane->Set("pvec", Scaled(p0, scale));
        plane->Set("normal", nv);
        plane->Set("x_axis", SquareTo(Sub(Vec(facets->PointAt(corners[1])), Vec(p0)), nv));
        face->Set("surface", plane);
        ++written.analyticSurfaces;
        KxxtWNODE* loop = Add(kLoop);
        loop->Set("node_id", NextId());
        loop->Set("face", face);
        face->Set("loop", loop);
        std::vector<FIN*> ring;
        for (int k = 0; k < n; ++k) {
            const int32_t a = corners[k], b = corners[(k + 1) % n];
            const int32_t lo = std::min(a, b), hi = std::max(a, b);
            const uint64_t key = SideKey(a, b);
            const KxmeshEDGErec* r = topo.Edge(a, b);
            const bool pairMember = shared.count(key) != 0 && r && (r->facet0 == f || r->facet1 == f);
            EDGEinfo* info = nullptr;
            if (pairMember) {
                info = &meshEdges[key];
            } else {
                ownEdges.push_back({EDGEinfo{}, {lo, hi}});
                info = &ownEdges.back().first;
            }
            if (!info->node) {
                info->node = Add(kEdge);
                info->node->Set("node_id", NextId());
                info->node->Set("tolerance", KxxtUNSET{});
                info->node->Set("owner", node);
                Chain(edgeChain, info->node);
                info->node->Set("curve", LineNode(facets->PointAt(lo), facets->PointAt(hi), info->node));
                ++written.edges;
            }
            KxxtWNODE*& v = slotVertex[static_cast<size_t>(topo.VertexSlot(b, f))];
            if (!v)
                v = VertexAt(facets->PointAt(b));
            FIN* fin = NewFin(info->node, v, a != lo);
            fin->loop = loop;
            if (info->uses == 0) {
                info->first = fin;
                info->node->Set("halfedge", fin->node);
            } else {
                fin->other = info->first;
                info->first->other = fin;
                if (info->first->reversed)
                    info->node->Set("halfedge", fin->node);
            }
            ++info->uses;
            ring.push_back(fin);
        }
        CloseRing(ring, loop);
        Colour(face, c);
        if (head) {
            face->Set("next", head);
            head->Set("previous", face);
        }
        head = face;
        ++written.faces;
    }
    if (dropped > 0) {
        Warn(io, written, u"facets without area were left out", &mesh);
        written.leftOut += dropped;
    }
    if (!head) {
        ++written.leftOut;
        return nullptr;
    }
    shell->Set("face", head);
    // Edges used by one facet: their second half-edge has no loop and runs the other way, its
    // vertex at the first one's start.
    const auto loneHalf = [&](EDGEinfo& info, int32_t lo, int32_t hi) {
        FIN* first = info.first;
        if (!first || first->other)
            return;
        KxxtWNODE* at = first->backward ? first->backward->vertex : nullptr;
        if (!at)
            at = VertexAt(facets->PointAt(first->reversed ? hi : lo));
        FIN* d = NewFin(info.node, at, !first->reversed);
        d->other = first;
        first->other = d;
        if (first->reversed)
            info.node->Set("halfedge", d->node);
    };
    for (auto& [key, info] : meshEdges)
        loneHalf(info, int32_t(key >> 32), int32_t(key & 0xFFFFFFFFu));
    for (auto& [info, ends] : ownEdges)
        loneHalf(info, ends[0], ends[1]);
    Regions(node, {shell}, closed);
    std::u16string name = mesh.NameRef() ? mesh.FullName() : std::u16string();
    Name(node, name, false, false);
    EndBody();
    return node;
}

KxxtWNODE* XTbuild::Part(KxdbTOPent& e, int32_t index, const Kxcolor* colour, const std::u16string* groupName)
{
    switch (e.TypeCode()) {
    case KxdbTypeBody:
        return BodyFromDb(static_cast<KxdbBODY&>(e), index, colour, groupName);
    case KxdbTypeCurve:
        return WireFromCrv(static_cast<KxdbTOPbsplCRV&>(e), index, colour);
    case KxdbTypePolygon:
        return MeshBody(static_cast<KxdbPOLYGON&>(e), index, colour);
    case KxdbTypeSurface: {
        auto& s = static_cast<KxdbTOPbsplSRF&>(e);
        if (!s.Srf()) {
            Warn(io, written, u"a surface entity without surface was left out", &e);
            ++written.leftOut;
            return nullptr;
        }
        // A sheet of one face bounded by the surface's natural loop, on a copy of the surface; the
        // temporary face and body belong to the export alone.
        KxrPTR<KxgeomBSPLsrf> copy = s.Srf()->Clone();
        KxrPTR<KxdbFACE> face = KxdbFACE::NewFromSrf(copy.get(), KxGetTolerances(), model.NameTable());
        if (!face) {
            Warn(io, written, u"a surface whose boundary cannot be made was left out", &e);
            ++written.leftOut;
            return nullptr;
        }
        // The surface's colour, for its occurrence when it has one there, goes to its face.
        if (const Kxcolor* c = ColourInEffect(s, nullptr, &path))
            face->SetColor(const_cast<Kxcolor*>(c));
        KxrPTR<KxdbBODY> b(new KxdbBODY(face.get(), nullptr));
        const std::u16string name = s.NameRef() ? s.FullName() : std::u16string();
        return BodyFromDb(*b, index, colour, nullptr, &name);
    }
    default:
        Warn(io, written, u"an entity of a kind the XT writer does not write was left out", &e);
        ++written.leftOut;
        return nullptr;
    }
}

void XTbuild::PutTopLevel(const std::vector<KxdbTOPent*>& parts)
{
    xt.SetNode(nullptr, 0);
    if (parts.size() == 1) {
        xt.SetNode(nullptr, 1);
        Part(*parts.front(), 1, nullptr, nullptr);
        return;
    }
    KxxtWNODE* block = AddAt(kPtrBlock, 1);
    for (size_t k = 0; k < parts.size(); ++k)
        xt.SetNode(nullptr, static_cast<int32_t>(k + 2));
    std::vector<const KxxtENTITY*> entries;
    for (size_t k = 0; k < parts.size(); ++k)
        entries.push_back(Part(*parts[k], static_cast<int32_t>(k + 2), nullptr, nullptr));
    block->Set("n_entries", static_cast<int64_t>(entries.size()));
    block->SetVar("entries", entries);
}

} // namespace kxxtexp
