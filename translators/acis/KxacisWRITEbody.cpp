// The ACIS writer's bodies: faces with their loops, solid, sheet and wire bodies and polygon meshes.
#include "translators/acis/KxacisWRITEint.h"

namespace kxacisexp
{

// ---------------------------------------------------------------- bodies

KxacisVERTEX* KxacisWRITER::Vertex(KxdbVERTEX* v)
{
    // The throw ends the API block that Body opened for the current face, so one bad edge costs
    // its face and not the whole body.
    if (!v)
        throw KxacisERROR("an edge without a vertex");
    // Body maps each end vertex to its representative before any face is written. Looking the
    // kernel vertex up under that key makes edges whose model vertices are distinct but coincide
    // meet in a single kernel vertex.
    auto rep = representative.find(v);
    const KxdbVERTEX* key = rep != representative.end() ? rep->second : v;
    if (auto it = vertices.find(key); it != vertices.end())
        return it->second;
    // The position is the representative's own, so all vertices merged into it move to that point,
    // by a tiny amount.
    KxacisVERTEX* made = NewVertex(Of(key->Point()));
    vertices[key] = made;
    // Body walks this list when the face fails, to drop the map entries whose kernel vertices went
    // with the failed block.
    newVertices.push_back(key);
    return made;
}

// Makes the kernel edge of a model edge once. The second face along it finds the first one's
// result in the map and only adds a coedge, which is what joins neighbouring faces in the kernel
// body.
KxacisEDGE* KxacisWRITER::Edge(KxdbEDGE& edge)
{
    if (auto it = edges.find(&edge); it != edges.end())
        return it->second;
    if (!edge.Crv())
        throw KxacisERROR("an edge without a curve");
    KxacisVERTEX* a = Vertex(edge.StartVtx());
    KxacisVERTEX* b = Vertex(edge.EndVtx());
    double t0 = 0, t1 = 1;
    // Curve receives t0 and t1 by reference, and the edge takes whatever range they hold
    // afterwards. The comparison a == b also counts as closed an edge whose two model vertices
    // were different but merged.
    KxacisENTITY* curve = Curve(*edge.Crv(), edge.StartVtx() == edge.EndVtx() || a == b, t0, t1);
    KxacisEDGE* e = NewEdge(a, b, curve, t0, t1);
    edges[&edge] = e;
    newEdges.push_back(&edge);
    SetColour(e, edge.OwnColor());
    return e;
}

// Whether every edge use of the loop that is not degenerate lies on a seam edge.
bool SeamLoopP(const KxdbLOOP& loop)
{
    // Stays false for a loop of nothing but degenerate uses, so such a loop is not reported as a
    // seam loop.
    bool any = false;
    for (const KxdbEDGEuse* eu : KxLoopUses(loop)) {
        if (eu->DegenerateP())
            continue;
        any = true;
        if (!eu->GetEdge() || !eu->GetEdge()->SeamP())
            return false;
    }
    return any;
}

// Builds one kernel face inside the block its caller has opened: first the surface and the sense
// against it, then the loops, then point loops for cone apexes. It reports failure by throwing and
// leaves the undoing to Body. The argument flip turns the face for an inside-out solid, and
// bodyFaces decides whether a face may go without loops.
KxacisFACE* KxacisWRITER::Face(KxdbFACE& face, bool flip, bool open, int bodyFaces)
{
    KxgeomBSPLsrf* srf = face.GetSurface();
    if (!srf)
        throw KxacisERROR("a face without a surface");
    io.progress.AddProgress(1.0);
    const SRFout so = Surface(*srf);
    const bool analytic = so.how != SRFout::kSame;
    const auto* cone = KxAcisAs<KxacisCONE>(so.surface);
    // A KxacisCONE with a sine of zero is a cylinder, which has no apex to look for.
    const bool trueCone = cone && std::fabs(cone->sinAngle) > 0;
    // The face's sense against its kernel surface: the model face's normal (its surface's,
    // turned when the face is reversed) against what the kernel surface calls outward.
    bool reversed = face.reversed != 0;
    // An analytic surface has an outward direction of its own, which need not agree with the model
    // surface's normal, so the two are compared at the middle of the parameter range. On a
    // cylinder whose model normal points to the axis the dot product is negative and the face
    // becomes reversed. A spline keeps the model's direction, so there the model's flag serves as
    // it is.
    if (analytic) {
        double p[3], n[3];
        int kind = 0;
        srf->RobustNormal(0.5 * (srf->RangeStart(0) + srf->RangeEnd(0)),
                          0.5 * (srf->RangeStart(1) + srf->RangeEnd(1)), p, n, kind);
        V3 normal = Of(n);
        if (face.reversed)
            normal = Mul(normal, -1);
        reversed = Dot(normal, so.Outward(Of(p))) < 0;
    }
    if (flip)
        reversed = !reversed;
    // A model loop runs counter-clockwise about its surface's normal; a kernel loop about its
    // face's, which is the other way round on a reversed face and on a solid written turned.
    const bool turnRings = (face.reversed != 0) != flip;

    // A spline of the surface's own net keeps the model's parameters: the uses' pcurves hold on it.
    const bool ownParams = KxAcisAs<KxacisSPLINE>(so.surface) && srf->GetKind() != KxgeomBSPLsrf::KIND_OFFSET;
    // EdgeCurveKind runs only after all faces are written, so the surface is kept here until then.
    // Body erases the entry again if this face fails.
    faceSurfaces[&face] = {so.surface, ownParams};
    pendingPcurves.clear();
    auto* f = Make<KxacisFACE>("face");
    f->surface = so.surface;
    f->reversed = reversed;
    // A face of a body that is not closed bounds no material, so it is marked as having two sides.
    if (open) {
        f->doubleSided = true;
        f->inside = false;
    }
    KxacisLOOP* lastLoop = nullptr;
    const auto addLoop = [&](KxacisLOOP* l) {
        l->face = f;
        if (lastLoop)
            lastLoop->next = l;
        else
            f->loop = l;
        lastLoop = l;
    };
    std::vector<V3> apexes;
    for (KxdbLOOP* loop : KxFaceLoops(face)) {
        // A full sphere's loop may run seam, pole, seam back, pole. Its poles are degenerate and
        // the rest is seam, so the loop is dropped and the face may end with none, which the check
        // at the end allows for. A spline keeps such a loop.
        if (analytic && SeamLoopP(*loop))
            continue; // a periodic analytic surface needs no seam loop
        std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loop);
        std::vector<bool> skip(uses.size(), false);
        if (trueCone) {
            // seam, apex, seam back: the seam goes and the apex becomes a point loop.
            const size_t n = uses.size();
            // Take a cone side with the uses base circle, seam, apex, seam: n is 4 and the apex is
            // found at i = 2, with the same seam edge at 1 and 3. Those three are skipped and the
            // ring keeps just the base circle. The modulo lets the pattern wrap past the start of
            // the loop, and fewer than three uses cannot hold it.
            for (size_t i = 0; i < n && n >= 3; ++i) {
                KxdbEDGEuse* apex = uses[i];
                KxdbEDGEuse* before = uses[(i + n - 1) % n];
                KxdbEDGEuse* after = uses[(i + 1) % n];
                if (!apex->DegenerateP() || before->DegenerateP() || after->DegenerateP() ||
                    before->GetEdge() != after->GetEdge() || !before->GetEdge() ||
                    !before->GetEdge()->SeamP() || !apex->GetVertex())
                    continue;
                skip[i] = skip[(i + n - 1) % n] = skip[(i + 1) % n] = true;
                // Only the position is kept; the point loops are made after the ordinary ones.
                apexes.push_back(Of(apex->GetVertex()->Point()));
                break;
            }
        }
        // The ring in the order it runs round the kernel face's normal.
        struct RINGuse {
            KxacisEDGE* edge;
            bool against;
            const KxdbEDGEuse* use;
        };
        std::vector<RINGuse> ring;
        for (size_t i = 0; i < uses.size(); ++i) {
            KxdbEDGEuse* eu = uses[i];
            // A degenerate use has no length in space, so it gets no coedge; the uses beside it
            // become neighbours in the ring.
            if (skip[i] || eu->DegenerateP())
                continue;
            if (!eu->GetEdge())
                throw KxacisERROR("an edge use without an edge");
            ring.push_back({Edge(*eu->GetEdge()), eu->Sense() == 1, eu});
        }
        // Walking a ring the other way needs both steps: the order is reversed and each use runs
        // its edge in the opposite direction. The ring a, b, c against becomes c, b against, a
        // against. With only one of the two, the end of a coedge would no longer meet the start of
        // the next.
        if (turnRings) {
            std::reverse(ring.begin(), ring.end());
            for (RINGuse& r : ring)
                r.against = !r.against;
        }
        auto* l = Make<KxacisLOOP>("loop");
        KxacisCOEDGE* first = nullptr;
        KxacisCOEDGE* prev = nullptr;
        for (const auto& [edge, against, use] : ring) {
            KxacisCOEDGE* c = NewCoedge(edge, against, l);
            // The pcurves are only noted here and made by Body in a later block, so that trouble
            // with them does not cost the face.
            if (ownParams && use->HasPcurvesP())
                pendingPcurves.emplace_back(c, use);
            if (prev) {
                prev->next = c;
                c->prev = prev;
            } else {
                first = c;
            }
            prev = c;
        }
        // A loop whose uses were all skipped or degenerate has no coedge, so its empty record is
        // taken out of the document again before the face can refer to it.
        if (!first) {
            doc.Delete(l);
            continue;
        }
        // Closes the coedges into a ring. With a single coedge, such as a full circle, first and
        // prev are the same and it links to itself.
        prev->next = first;
        first->prev = prev;
        l->coedge = first;
        addLoop(l);
    }
    // An apex loop is one coedge linked to itself, over an edge without a curve that starts and
    // ends at the same vertex. The vertex is made directly and not through Vertex, so it is not
    // entered in the body's map.
    for (const V3& p : apexes) {
        KxacisVERTEX* v = NewVertex(p);
        KxacisEDGE* e = NewEdge(v, v, nullptr, 0, 0);
        auto* l = Make<KxacisLOOP>("loop");
        KxacisCOEDGE* c = NewCoedge(e, false, l);
        c->next = c->prev = c;
        l->coedge = c;
        addLoop(l);
    }
    if (!f->loop) {
        // The whole closed surface: only a sphere or torus that is its body's one face.
        const bool whole = KxAcisAs<KxacisSPHERE>(so.surface) || KxAcisAs<KxacisTORUS>(so.surface);
        // On any other surface, or where the body has more faces, a missing loop would leave the
        // extent of the face undefined, so the face is refused.
        if (!whole || bodyFaces != 1)
            throw KxacisERROR("the face has no loop");
    }
    return f;
}

// Wraps a finished chain of shells in one lump and one body. Returns null when an entity cannot be
// made, since the result is assigned only after everything is linked.
KxacisBODY* KxacisWRITER::BodyOfShell(KxacisSHELL* shell)
{
    KxacisBODY* made = nullptr;
    KxAcisApi(doc, [&]() {
        auto* lump = Make<KxacisLUMP>("lump");
        auto* body = Make<KxacisBODY>("body");
        lump->body = body;
        lump->shell = shell;
        body->lump = lump;
        for (KxacisSHELL* s = shell; s; s = KxAcisAs<KxacisSHELL>(s->next)) {
            // The shells were made in earlier blocks, so each is announced to the document before
            // its lump is set.
            doc.Touch(s);
            s->lump = lump;
        }
        made = body;
        return true;
    });
    return made;
}

// A solid whose signed volume is negative (the measure layer's one test) is inside out.
bool InsideOutP(KxdbBODY& body)
{
    // An open body encloses no volume, so the test is limited to closed ones and an open body is
    // never turned.
    return body.kind == KxdbBODY::kClosed && KxNegativeVolumeP(body, KxGetTolerances());
}

// Writes a body in four passes: group coinciding vertices, write each face in an API block of its
// own, refine the intcurves of the edges, then wrap the shells. A face that fails is reported and
// left out while the others stay. The maps that Vertex, Edge and Face share are valid for this one
// body, so they are emptied at the end. Returns null when no face could be written.
KxacisBODY* KxacisWRITER::Body(KxdbBODY& body)
{
    vertices.clear();
    edges.clear();
    representative.clear();
    // Vertices within kVertexMerge of each other become one: a grid of that cell size, each
    // vertex compared with those of its own and the neighbouring cells.
    std::map<std::array<int64_t, 3>, std::vector<const KxdbVERTEX*>> grid;
    const auto add = [&](const KxdbVERTEX* v) {
        if (!v || representative.count(v))
            return;
        const V3 p = Of(v->Point());
        // The cell number must fit 64 bits: 1e12 divided by 1e-6 is 1e18, which fits, while values
        // above about 9.2e12 would overflow. A vertex beyond the limit or not finite stands for
        // itself and stays out of the grid.
        if (!FiniteP(p) || std::fabs(p[0]) > 1e12 || std::fabs(p[1]) > 1e12 || std::fabs(p[2]) > 1e12) {
            representative[v] = v;
            return;
        }
        std::array<int64_t, 3> cell{};
        for (size_t k = 0; k < 3; ++k)
            cell[k] = static_cast<int64_t>(std::floor(p[k] / kVertexMerge));
        const KxdbVERTEX* rep = v;
        // Two close points can fall on either side of a cell border: 0.9e-6 lies in cell 0 and
        // 1.1e-6 in cell 1, though they are 0.2e-6 apart. No vertex within kVertexMerge can be
        // further off than the adjacent cell, so these 27 cells are enough.
        for (int dx = -1; dx <= 1 && rep == v; ++dx)
            for (int dy = -1; dy <= 1 && rep == v; ++dy)
                for (int dz = -1; dz <= 1 && rep == v; ++dz) {
                    auto it = grid.find({cell[0] + dx, cell[1] + dy, cell[2] + dz});
                    if (it == grid.end())
                        continue;
                    for (const KxdbVERTEX* o : it->second)
                        if (Len(Sub(Of(o->Point()), p)) <= kVertexMerge) {
                            // Taking the other vertex's representative, not the vertex itself,
                            // keeps every entry pointing at a final one, so Vertex needs a single
                            // lookup. It also lets merging run along a chain: points at 0, 0.8e-6
                            // and 1.6e-6, added in that order, all end at the first.
                            rep = representative[o];
                            break;
                        }
                }
        representative[v] = rep;
        // Merged vertices enter the grid too, under their own cell, so later ones can be matched
        // against them.
        grid[cell].push_back(v);
    };
    int faceCount = 0;
    for (KxdbSHELL* s : KxBodyShells(body))
        for (KxdbFACE* f : KxShellFaces(*s)) {
            // The total must be known before the first face is written, because Face accepts a
            // face without loops only when it is the body's single one.
            ++faceCount;
            for (KxdbLOOP* l : KxFaceLoops(*f))
                for (KxdbEDGEuse* eu : KxLoopUses(*l)) {
                    if (eu->DegenerateP()) {
                        add(eu->GetVertex());
                    } else if (KxdbEDGE* e = eu->GetEdge()) {
                        add(e->StartVtx());
                        add(e->EndVtx());
                    }
                }
        }
    const bool flip = InsideOutP(body);
    const bool open = body.kind != KxdbBODY::kClosed;
    KxacisSHELL* firstShell = nullptr;
    KxacisSHELL* lastShell = nullptr;
    for (KxdbSHELL* s : KxBodyShells(body)) {
        KxacisSHELL* shell = nullptr;
        KxacisFACE* lastFace = nullptr;
        for (KxdbFACE* mf : KxShellFaces(*s)) {
            // These lists cover one face at a time, so a failure forgets only what that face added
            // and not the vertices and edges of earlier faces.
            newVertices.clear();
            newEdges.clear();
            KxacisFACE* made = nullptr;
            const KxacisOUTCOME oc = KxAcisApi(doc, [&]() {
                KxacisFACE* f = Face(*mf, flip, open, faceCount);
                // The shell is made with its first successful face, inside that face's block. A
                // model shell whose faces all fail therefore leaves no empty kernel shell behind.
                if (!shell) {
                    shell = Make<KxacisSHELL>("shell");
                    shell->face = f;
                    if (lastShell) {
                        doc.Touch(lastShell);
                        lastShell->next = shell;
                    }
                } else {
                    // The previous face belongs to an earlier block, so it is announced to the
                    // document before its next pointer changes.
                    doc.Touch(lastFace);
                    lastFace->next = f;
                }
                f->shell = shell;
                made = f;
                return true;
            });
            if (!oc) {
                // What the face made is gone: so are the links to it.
                for (const KxdbVERTEX* v : newVertices)
                    vertices.erase(v);
                for (const KxdbEDGE* e : newEdges)
                    edges.erase(e);
                faceSurfaces.erase(mf);
                pendingPcurves.clear();
                // A shell made in the failed block has no slot any more, and the next face must
                // start a new one. A shell that earlier faces already stand in keeps its slot and
                // is continued.
                if (shell && doc.SlotOf(shell) < 0)
                    shell = nullptr;
                io.messages.PutWarningTag()
                    .PutText(u"ACIS: a face could not be written (")
                    .PutText(KxUtf8ToU16(oc.error))
                    .PutText(u"); it is left out (")
                    .PutText(mf->FullName())
                    .PutText(u")")
                    .EndLine();
                ++written.leftOut;
                written.checks.push_back({mf->FullName(), u"the face could not be written (" +
                                                              KxUtf8ToU16(oc.error) + u"); it is left out"});
                continue;
            }
            // Moved on only after success, so the chain skips failed faces and the next face links
            // to the last one that exists.
            lastFace = made;
            facesWritten[mf] = made;
            ++written.faces;
            // The face's pcurves in a block of their own: a failure leaves the face without them.
            if (!pendingPcurves.empty())
                KxAcisApi(doc, [&]() {
                    const auto* spline = KxAcisAs<KxacisSPLINE>(made->surface);
                    for (const auto& [ce, eu] : pendingPcurves)
                        if (spline)
                            Pcurve(ce, *eu, *spline);
                    return true;
                });
            pendingPcurves.clear();
            SetColour(made, mf->OwnColor());
            if (mf->blank)
                SetBlanked(made);
            SetLayers(made, mf->Layers(), nullptr, true);
        }
        if (shell) {
            // A shell is remembered only once it holds a face, so the chain handed to BodyOfShell
            // contains no gaps.
            if (!firstShell)
                firstShell = shell;
            lastShell = shell;
        }
    }
    // The edges' intcurves as curves of their faces, each in a block of its own.
    for (const auto& slot : edges)
        if (KxAcisAs<KxacisINTCURVE>(slot.second->curve))
            KxAcisApi(doc, [&]() {
                EdgeCurveKind(*slot.first, slot.second);
                return true;
            });
    vertices.clear();
    edges.clear();
    representative.clear();
    faceSurfaces.clear();
    if (!firstShell)
        return nullptr;
    KxacisBODY* b = BodyOfShell(firstShell);
    if (b)
        ++written.bodies;
    return b;
}

// The face gets no loop, and the shell pointer is set only after Spline has succeeded, so a
// surface that cannot be converted gives null.
KxacisBODY* KxacisWRITER::SheetBody(const KxgeomBSPLsrf& s)
{
    // Always a spline: a sheet without loops is its surface's whole range, which an unbounded
    // analytic surface has not.
    KxacisSHELL* shell = nullptr;
    KxAcisApi(doc, [&]() {
        auto* f = Make<KxacisFACE>("face");
        f->surface = Spline(s);
        f->doubleSided = true;
        shell = Make<KxacisSHELL>("shell");
        shell->face = f;
        f->shell = shell;
        ++written.faces;
        return true;
    });
    if (!shell)
        return nullptr;
    KxacisBODY* b = BodyOfShell(shell);
    if (b)
        ++written.bodies;
    return b;
}

// A wire body of curve pieces: one edge each, joined where a piece starts at the previous end.
KxacisBODY*
KxacisWRITER::WireBody(const std::vector<std::pair<KxrPTR<KxgeomBSPLcrv>, const Kxcolor*>>& pieces,
                       const KxdbTOPent& owner, const Kxcolor* colour,
                       const std::vector<Kxlayer*>* layerSource, int lineStyle)
{
    KxacisBODY* made = nullptr;
    std::vector<std::pair<KxacisEDGE*, const Kxcolor*>> madeEdges;
    KxAcisApi(doc, [&]() {
        auto* wire = Make<KxacisWIRE>("wire");
        KxacisCOEDGE* first = nullptr;
        KxacisCOEDGE* prev = nullptr;
        KxacisVERTEX* firstVertex = nullptr;
        KxacisVERTEX* lastVertex = nullptr;
        V3 firstPt{}, lastPt{};
        // Ends are matched by the document's own resolution where it has one, otherwise by 1e-6.
        const double gap = doc.header.resabs > 0 ? doc.header.resabs : 1e-6;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const KxgeomBSPLcrv& c = *pieces[i].first;
            double s[3], e[3];
            c.StartPt(s);
            c.EndPt(e);
            const V3 S = Of(s), E = Of(e);
            double t0 = 0, t1 = 1;
            KxacisENTITY* curve = nullptr;
            try {
                curve = Curve(c, Len(Sub(E, S)) < gap, t0, t1);
            } catch (const KxacisERROR&) {
                // lastVertex and lastPt keep their values, so the next piece begins at a new
                // vertex unless it happens to start where the last written piece ended.
                continue; // a piece that cannot be written leaves a gap
            }
            KxacisVERTEX* a = lastVertex && Len(Sub(S, lastPt)) <= gap ? lastVertex : NewVertex(S);
            if (!firstVertex) {
                firstVertex = a;
                firstPt = S;
            }
            KxacisVERTEX* b = nullptr;
            // A piece that returns to its start uses one vertex for both ends. The last piece of a
            // closed chain goes back to the very first vertex: three sides of a triangle give
            // three vertices, not four.
            if (Len(Sub(E, S)) < gap)
                b = a;
            else if (i + 1 == pieces.size() && Len(Sub(E, firstPt)) <= gap)
                b = firstVertex;
            else
                b = NewVertex(E);
            KxacisEDGE* edge = NewEdge(a, b, curve, t0, t1);
            // Each edge is made in the direction of its piece, so no coedge of a wire is reversed.
            KxacisCOEDGE* co = NewCoedge(edge, false, wire);
            if (prev) {
                prev->next = co;
                co->prev = prev;
            } else {
                first = co;
            }
            prev = co;
            lastVertex = b;
            lastPt = E;
            madeEdges.emplace_back(edge, pieces[i].second);
        }
        // Reached when every piece failed and also when the list was empty; the caller then gets
        // null.
        if (!first)
            throw KxacisERROR("no piece of the curve could be written");
        if (pieces.size() == 1 && first == prev)
            first->next = first->prev = first;
        wire->coedge = first;
        auto* body = Make<KxacisBODY>("body");
        body->wire = wire;
        wire->owner = body;
        made = body;
        return true;
    });
    if (!made)
        return nullptr;
    for (const auto& [edge, own] : madeEdges) {
        // A piece's own colour wins only if it is set and is not the default entity colour;
        // otherwise the colour passed in applies.
        const Kxcolor* c = own && own != KxGetColorTable().DefaultEntityColor() ? own : colour;
        SetColour(edge, c);
        SetLayers(edge, owner.Layers(), layerSource);
        SetLineStyle(edge, lineStyle);
        if (owner.BlankFlag())
            SetBlanked(edge);
        SetName(edge, owner);
    }
    ++written.wires;
    return made;
}

// A planar face of a mesh facet through pts (its normal by Newell's rule) whose loop has a coedge
// per corner of vs, each made by coedge (corner index, the loop).
KxacisFACE* KxacisWRITER::FacetFace(const std::vector<V3>& pts, const std::vector<KxacisVERTEX*>& vs,
                                    const std::function<KxacisCOEDGE*(size_t, KxacisLOOP*)>& coedge,
                                    bool twoSided)
{
    // For the unit square (0,0,0), (1,0,0), (1,1,0), (0,1,0) only the third side adds anything,
    // (1-0)*(1+1) = 2, so n is (0,0,2): it points to the side from which the corners run
    // counter-clockwise, and its length is twice the area. Since all corners contribute, a
    // slightly bent quad still gets a fair normal.
    V3 n{0, 0, 0};
    for (size_t i = 0; i < pts.size(); ++i) {
        const V3& a = pts[i];
        const V3& b = pts[(i + 1) % pts.size()];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    std::vector<const double*> corners;
    for (const V3& p : pts)
        corners.push_back(p.data());
    // Checked before anything is made. It also stops an empty corner list, whose sum is zero, from
    // reaching the ring below, where prev must not be null.
    if (Len(n) <= 0 || !KxFacetSpansAreaP(corners.data(), static_cast<int>(corners.size())))
        throw KxacisERROR("a facet without area");
    auto* pl = Make<KxacisPLANE>("plane-surface");
    pl->root = pts[0];
    pl->normal = Unit(n);
    pl->udir = Perpendicular(pl->normal);
    auto* f = Make<KxacisFACE>("face");
    f->surface = pl;
    f->doubleSided = twoSided;
    auto* l = Make<KxacisLOOP>("loop");
    l->face = f;
    f->loop = l;
    KxacisCOEDGE* first = nullptr;
    KxacisCOEDGE* prev = nullptr;
    for (size_t i = 0; i < vs.size(); ++i) {
        // The callback decides whether an edge is shared or new; this method only links the
        // coedges into a ring in corner order.
        KxacisCOEDGE* c = coedge(i, l);
        if (prev) {
            prev->next = c;
            c->prev = prev;
        } else {
            first = c;
        }
        prev = c;
    }
    prev->next = first;
    first->prev = prev;
    l->coedge = first;
    return f;
}

// A straight edge of a facet from a to b.
KxacisEDGE* KxacisWRITER::FacetSide(KxacisVERTEX* a, KxacisVERTEX* b)
{
    const V3 p = KxAcisAs<KxacisPOINT>(a->point)->p;
    const V3 q = KxAcisAs<KxacisPOINT>(b->point)->p;
    const double len = Len(Sub(q, p));
    // Written as a negation so that a length that is not a number is refused along with zero.
    if (!(len > 0))
        throw KxacisERROR("a facet side of no length");
    auto* l = Make<KxacisSTRAIGHT>("straight-curve");
    l->root = p;
    l->dir = Unit(Sub(q, p));
    // The direction has unit length, so the parameter is the distance from a: from (0,0,0) to
    // (3,4,0) the direction is (0.6,0.8,0) and the range 0 to 5.
    return NewEdge(a, b, l, 0, len);
}

// A polygon mesh as a body of planar facets: an indexed mesh's facets share edges and vertices
// (KxmeshTOPOLOGY: one vertex per fan at a point), a mesh of facet records gives each facet its
// own, unless its facets welded at coinciding corners close (every edge used by two facets): then
// the welded facets share theirs as an indexed mesh's do, so the body stays closed. Facets without
// area are left out.
KxacisBODY* KxacisWRITER::MeshBody(KxdbPOLYGON& mesh)
{
    KxacisSHELL* shell = nullptr;
    KxacisFACE* lastFace = nullptr;
    // Appends a facet's face to the one shell of the mesh, making the shell with the first face.
    // It is called last in a facet's block, after all that can throw for a bad facet.
    const auto link = [&](KxacisFACE* f) {
        if (!shell) {
            shell = Make<KxacisSHELL>("shell");
            shell->face = f;
        } else {
            doc.Touch(lastFace);
            lastFace->next = f;
        }
        f->shell = shell;
        lastFace = f;
        ++written.faces;
    };
    int64_t skipped = 0;
    KxidxFACETS welded;
    int32_t collapsed = 0;
    const KxidxFACETS* shared = mesh.IndexedP() ? &mesh.IdxFacets() : nullptr;
    if (!shared) {
        KxMeshFacetsToWrite(mesh, welded, collapsed);
        // Sharing is worth it only if the welded facets close completely. Otherwise the records
        // are written one by one as they stand.
        if (welded.Count() > 0 && welded.OpenEdgeCount() == 0 && KxIdxManifoldEdgesP(welded))
            shared = &welded;
    }
    if (shared) {
        const KxidxFACETS& idx = *shared;
        // Facets lost in welding never come up in the loop below, so they are counted here. For an
        // indexed mesh the number is still 0.
        skipped += collapsed;
        KxmeshTOPOLOGY topo;
        topo.Build(idx);
        // Welded facets were accepted only without open edges, so just an indexed mesh can need
        // two-sided faces here.
        const bool open = mesh.IndexedP() && mesh.OpenEdgesP();
        std::vector<KxacisVERTEX*> slots(static_cast<size_t>(std::max(topo.SlotCount(), 0)), nullptr);
        std::unordered_map<int32_t, KxacisEDGE*> madeEdges; // by edge-record tag
        int32_t nextTag = 0;
        const KxbasicARRAY<int32_t>& ind = idx.Indices();
        KxidxWALK walk;
        for (int32_t pos = idx.NextFacet(walk); pos >= 0; pos = idx.NextFacet(walk)) {
            const int32_t facet = walk.ordinal;
            std::vector<int32_t> corners;
            // A facet's corners run up to the next negative index, and at most four are taken.
            for (int32_t k = pos; k < ind.Count() && ind[k] >= 0 && corners.size() < 4; ++k)
                corners.push_back(ind[k]);
            const KxacisOUTCOME oc = KxAcisApi(doc, [&]() {
                if (corners.size() < 3)
                    throw KxacisERROR("a facet with fewer than three corners");
                std::vector<V3> pts;
                std::vector<KxacisVERTEX*> vs;
                for (int32_t p : corners) {
                    if (p < 0 || p >= idx.PointCount())
                        throw KxacisERROR("a corner outside the points");
                    pts.push_back(Of(idx.PointAt(p)));
                    const int32_t slot = topo.VertexSlot(p, facet);
                    if (slot < 0 || static_cast<size_t>(slot) >= slots.size())
                        throw KxacisERROR("a corner without a vertex slot");
                    // The first facet to use a slot makes its vertex and later ones reuse it. Two
                    // fans that touch at one point have different slots, so they get separate
                    // vertices at the same position.
                    if (!slots[static_cast<size_t>(slot)])
                        slots[static_cast<size_t>(slot)] = NewVertex(pts.back());
                    vs.push_back(slots[static_cast<size_t>(slot)]);
                }
                KxacisFACE* f = FacetFace(
                    pts, vs,
                    [&](size_t i, KxacisLOOP* l) {
                        const size_t j = (i + 1) % vs.size();
                        KxmeshEDGErec* rec = topo.Edge(corners[i], corners[j]);
                        // An edge record names two facets. A facet that is neither of them gets an
                        // edge of its own, so a kernel edge does not collect more than two
                        // coedges.
                        const bool shared = rec && (rec->facet0 == facet || rec->facet1 == facet);
                        KxacisEDGE* e = nullptr;
                        if (shared && rec->tag >= 0)
                            e = madeEdges[rec->tag];
                        // Also taken when the tagged edge was dropped after a failed facet: the
                        // lookup then gives null, and the side is made again under a new tag.
                        if (!e) {
                            e = FacetSide(vs[i], vs[j]);
                            if (shared) {
                                rec->tag = nextTag++;
                                madeEdges[rec->tag] = e;
                            }
                        }
                        // The edge runs the way its first facet walked it. If that facet went from
                        // A to B, its neighbour goes from B to A, finds that the edge does not
                        // start at its corner B and gets a reversed coedge.
                        return NewCoedge(e, e->start != vs[i], l);
                    },
                    open);
                link(f);
                return true;
            });
            if (!oc) {
                ++skipped;
                // Edges and vertices the facet made are gone with it.
                for (auto it = madeEdges.begin(); it != madeEdges.end();)
                    it = doc.SlotOf(it->second) < 0 ? madeEdges.erase(it) : std::next(it);
                for (KxacisVERTEX*& v : slots)
                    if (v && doc.SlotOf(v) < 0)
                        v = nullptr;
                if (shell && doc.SlotOf(shell) < 0)
                    shell = nullptr;
            }
        }
        for (auto& [key, rec] : const_cast<KxmeshEDGEmap&>(topo.Edges()))
            if (rec.tag >= 0 && !madeEdges.count(rec.tag))
                rec.tag = -1;
    } else {
        KxfacetITER it = mesh.Begin();
        while (const KxfacetREC* r = it.Next()) {
            const KxacisOUTCOME oc = KxAcisApi(doc, [&]() {
                std::vector<V3> pts;
                const int count = r->TriangleP() ? 3 : 4;
                std::vector<KxacisVERTEX*> vs;
                for (int i = 0; i < count; ++i) {
                    pts.push_back(Of(r->corner[i]));
                    // Every corner gets a new vertex and every side a new edge, so these facets
                    // stay unconnected and are written two-sided.
                    vs.push_back(NewVertex(pts.back()));
                }
                KxacisFACE* f = FacetFace(
                    pts, vs,
                    [&](size_t i, KxacisLOOP* l) {
                        return NewCoedge(FacetSide(vs[i], vs[(i + 1) % vs.size()]), false, l);
                    },
                    true);
                link(f);
                return true;
            });
            if (!oc) {
                ++skipped;
                if (shell && doc.SlotOf(shell) < 0)
                    shell = nullptr;
                if (lastFace && doc.SlotOf(lastFace) < 0)
                    lastFace = nullptr;
            }
        }
    }
    if (skipped) {
        io.messages.PutWarningTag()
            .PutText(u"ACIS: facets without area were left out (")
            .PutText(mesh.FullName())
            .PutText(u")")
            .EndLine();
        written.leftOut += skipped;
        written.checks.push_back({mesh.FullName(), u"facets without area were left out"});
    }
    if (!shell)
        return nullptr;
    KxacisBODY* b = BodyOfShell(shell);
    if (b)
        ++written.meshes;
    return b;
}

// A kernel group (SPAGROUP) over the entities, with the owner's colour, layers, blanking and
// name: the group in one API block, each member added in a block of its own.
KxacisENTITY* KxacisWRITER::Group(const std::vector<KxacisENTITY*>& members, const KxdbTOPent& owner,
                                  const Kxcolor* colour, const std::vector<Kxlayer*>* layerSource)
{
    KxacisGROUP* group = KxAcisMakeGroup(doc, {});
    if (!group)
        return nullptr;
    // The outcome of each addition is not looked at, so a member that cannot be added does not
    // undo the group.
    for (KxacisENTITY* x : members)
        KxAcisAddToGroup(doc, group, x);
    Tail(group, owner, colour, layerSource);
    ++written.groups;
    return group;
}

// A coordinate system of the model as a working coordinate system, named and coloured as it is.
KxacisENTITY* KxacisWRITER::Wcs(const KxdbLCS& lcs)
{
    const KxframeREC& f = lcs.Frame();
    KxacisWCS* wcs = KxAcisMakeWcs(doc, Of(f.origin), Of(f.xAxis), Of(f.yAxis), Of(f.zAxis));
    // A null result is reported to the user and also recorded among the checks, and the model's
    // other entities are not affected.
    if (!wcs) {
        io.messages.PutWarningTag()
            .PutText(u"ACIS: a coordinate system whose axes are no directions was left out (")
            .PutText(lcs.FullName())
            .PutText(u")")
            .EndLine();
        ++written.leftOut;
        written.checks.push_back(
            {lcs.FullName(), u"a coordinate system whose axes are no directions was left out"});
        return nullptr;
    }
    SetName(wcs, lcs);
    SetColour(wcs, lcs.OwnColor());
    ++written.coordinateSystems;
    return wcs;
}

} // namespace kxacisexp
