#include "translators/xt/KxxtIMPORT.h"

#include "app/KxfileTYPES.h"
#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxvec3.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "import/KxdbIMPORT.h"
#include "import/KximportFACE.h"
#include "import/KximportMERGE.h"
#include "model/KxbdryVIEW.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "translators/xt/KxxtASSEMBLY.h"
#include "translators/xt/KxxtATTRIB.h"
#include "translators/xt/KxxtCODES.h"
#include "translators/xt/KxxtCURVE.h"
#include "translators/xt/KxxtFINcrv.h"
#include "translators/xt/KxxtMODEL.h"
#include "translators/xt/KxxtSURFACE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace
{

constexpr int kStrTopAssemblies = 62542; // "%2における %1トップ・アセンブリの総数"
constexpr int kStrPartsElements = 62543; // "%2における %1部品/要素の総数"

// Deepest nesting of pointer-list blocks followed from the root.
constexpr int kMaxPartDepth = 64;

// One conversion's state: the model objects made for vertex and edge nodes, shared by the faces
// that meet there.
struct KxxtCONVERT {
    KxioCONTEXT io;
    KxioRESULT& result; // the check list of what the conversion leaves out
    KxdbMODEL& model;
    KxxtMODEL& xt;
    KxxtCONVERTcounts& counts;
    std::unordered_map<const KxxtVERTEX*, KxrPTR<KxdbVERTEX>> vertexCache;
    // The first use made of an edge node, which the second one joins as partner.
    std::unordered_map<const KxxtEDGE*, KxrPTR<KxdbEDGEuse>> edgeCache;
    // Edges that could not be made: reported and counted once, though both their faces ask.
    std::unordered_set<const KxxtEDGE*> failedEdges;
    int32_t elements = 0;
    bool assemblySeen = false;
    // The instanced group made for a body or an assembly that instances place, made once.
    std::unordered_map<const KxxtENTITY*, KxrPTR<KxdbINSTgroup>> groups;
    // The assemblies being converted: one that places itself again is not followed.
    std::unordered_set<const KxxtENTITY*> open;
    // Where names already taken in the model go, for the import's final renaming (may be null).
    KxpendingNAMES* names = nullptr;
    // Faces tried in this conversion: a face that two shells list is converted once.
    std::unordered_set<const KxxtFACE*> triedFaces;
    // Pointer-list blocks followed: a block listed again (or listing itself) is not followed twice.
    std::unordered_set<const KxxtENTITY*> blocks;

    KxnameTABLE* Table() const { return model.NameTable(); }
};

// A warning naming the node, and an item of the check list (of the kind left out for geometry of the
// file's shapes that the read leaves out: the file is then cut short).
void WarnNode(KxxtCONVERT& cv, const char16_t* what, const KxxtENTITY& node,
              KxioCHECKkind kind = KxioCHECKkind::PassedOver)
{
    const std::string index = std::to_string(node.Index());
    cv.io.messages.PutWarningTag()
        .PutText(what)
        .PutText(u" (XT node ")
        .PutText(index.c_str())
        .PutText(u")")
        .EndLine();
    cv.result.Check(u"XT node " + KxUtf8ToU16(index), what, kind);
}

void LoseNode(KxxtCONVERT& cv, const char16_t* what, const KxxtENTITY& node)
{
    WarnNode(cv, what, node, KxioCHECKkind::LeftOut);
}

using kxvec3::FiniteP;

// A sense read as "-" or "?" runs against its curve, surface or edge.
bool ReversedP(int sense)
{
    return sense == 1;
}

KxdbVERTEX* VertexToDb(KxxtCONVERT& cv, const KxxtVERTEX* v)
{
    if (!v)
        return nullptr;
    if (const auto it = cv.vertexCache.find(v); it != cv.vertexCache.end())
        return it->second.get();
    const KxxtPOINT* p = v->point.node;
    if (!p || !FiniteP(p->pvec))
        return nullptr;
    auto* made = new KxdbVERTEX(p->pvec.data(), cv.Table());
    cv.vertexCache[v].reset(made);
    return made;
}

// The vertex nodes at the ends of an edge, from its first half-edge, whose vertex is at its forward
// end: the edge starts at the partner's vertex. A half-edge without a partner (on the boundary of a
// sheet) starts where the half-edge before it in its loop ends, the ends exchanged when it runs
// against its edge.
void EdgeEndNodes(const KxxtHEDGE& h, const KxxtVERTEX*& start, const KxxtVERTEX*& end)
{
    end = h.vertex.node;
    if (h.other.node && h.other.node != &h) {
        start = h.other.node->vertex.node;
        return;
    }
    start = h.backward.node && h.backward.node != &h ? h.backward.node->vertex.node : nullptr;
    if (ReversedP(h.sense))
        std::swap(start, end);
}

// The model edge of an edge node, from the vertex of its first half-edge's partner to that of its
// first half-edge (one vertex at both ends when the other is missing; an edge without vertices
// gets one at its closed curve's start). Null, with a warning, when its curve or vertices cannot
// be made.
KxrPTR<KxdbEDGE> MakeEdge(KxxtCONVERT& cv, const KxxtEDGE& e)
{
    const KxxtHEDGE* h = e.halfedge.node;
    if (!h) {
        LoseNode(cv, u"the edge has no half-edge", e);
        return {};
    }
    const KxxtVERTEX* startNode = nullptr;
    const KxxtVERTEX* endNode = nullptr;
    EdgeEndNodes(*h, startNode, endNode);
    KxdbVERTEX* start = VertexToDb(cv, startNode ? startNode : endNode);
    KxdbVERTEX* end = VertexToDb(cv, endNode ? endNode : startNode);
    if ((startNode || endNode) && (!start || !end)) {
        LoseNode(cv, u"the edge has no vertex with a point", e);
        return {};
    }
    const KxxtCURVE* curve = e.curve.node;
    if (curve ? !KxXtCurveConvertibleP(*curve) : !KxXtTolerantEdgeP(e)) {
        LoseNode(cv,
                 curve ? u"the curve of the edge is of a kind not converted yet" : u"the edge has no curve",
                 e);
        return {};
    }
    // One vertex at both ends is passed as the same point: the curve goes round from it to it.
    const double* a = start ? start->Point() : nullptr;
    const double* b = end == start ? a : end->Point();
    KxrPTR<KxgeomBSPLcrv> crv =
        curve ? KxXtEdgeCurveToDb(*curve, a, b, h->forward.node == h) : KxXtTolerantEdgeCurve(e, a, b);
    if (!crv) {
        LoseNode(cv, u"the curve of the edge could not be made", e);
        return {};
    }
    KxrPTR<KxdbVERTEX> own;
    if (!start) {
        double p[3];
        crv->StartPt(p);
        own.reset(new KxdbVERTEX(p, cv.Table()));
        start = end = own.get();
    }
    KxrPTR<KxdbEDGE> edge(new KxdbEDGE(start, end, crv.get(), cv.Table()));
    return edge;
}

KxrPTR<KxdbEDGE> EdgeToDb(KxxtCONVERT& cv, const KxxtEDGE& e)
{
    if (cv.failedEdges.count(&e) != 0)
        return {};
    KxrPTR<KxdbEDGE> edge = MakeEdge(cv, e);
    if (!edge) {
        cv.failedEdges.insert(&e);
        ++cv.counts.edgesDropped;
    }
    return edge;
}

// The model loop of a loop node; null when one of its edges cannot be made, or for a vertex loop
// (a single half-edge without an edge), whose point then widens the box.
KxrPTR<KxdbLOOP> LoopToDb(KxxtCONVERT& cv, const KxxtLOOP& l, KxgeomBOX& vertexBox, bool& vertexLoop)
{
    vertexLoop = false;
    const KxxtHEDGE* first = l.halfedge.node;
    if (!first)
        return {};
    if (!first->edge.node && first->forward.node == first) {
        vertexLoop = true;
        if (const KxxtVERTEX* v = first->vertex.node; v && v->point.node && FiniteP(v->point.node->pvec))
            vertexBox.AddPt(v->point.node->pvec.data());
        return {};
    }
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(cv.Table()));
    // A loop that fails lets its uses go, and the edge cache forgets those that other loops would
    // have joined.
    const auto drop = [&cv, &loop]() {
        std::vector<KxrPTR<KxdbLOOP>> dropped{loop};
        KxImportForgetLoops(cv.edgeCache, dropped);
        return KxrPTR<KxdbLOOP>();
    };
    // Each half-edge of the ring is visited once: a ring that breaks off or runs into itself
    // before it comes back to its first half-edge loses its loop.
    std::unordered_set<const KxxtHEDGE*> seen;
    const KxxtHEDGE* h = first;
    for (; h && seen.insert(h).second; h = h->forward.node) {
        const KxxtEDGE* e = h->edge.node;
        if (!e) {
            LoseNode(cv, u"a half-edge of the loop has no edge", l);
            return drop();
        }
        KxrPTR<KxdbEDGEuse>& cached = cv.edgeCache[e];
        KxdbEDGEuse* partner = cached.get();
        KxrPTR<KxdbEDGE> edge;
        if (partner && partner->GetEdge() && partner->GetEdge()->FreeP()) {
            edge.reset(partner->GetEdge());
        } else {
            edge = EdgeToDb(cv, *e);
            partner = nullptr;
        }
        if (!edge) {
            cv.edgeCache.erase(e);
            return drop();
        }
        // A half-edge without a sense runs along its edge when it is the edge's first one.
        const bool against = h->sense < 0 ? e->halfedge.node != h : ReversedP(h->sense);
        auto* eu = new KxdbEDGEuse(edge.get(), loop.get(), partner, !against, cv.Table());
        if (!partner)
            cached.reset(eu);
    }
    if (h != first) {
        LoseNode(cv, u"the half-edge ring of the loop does not close", l);
        return drop();
    }
    if (loop->EuCount() == 0)
        return {};
    return loop;
}

KxrPTR<KxdbFACE> FaceToDb(KxxtCONVERT& cv, const KxxtFACE& f)
{
    cv.io.progress.AddProgress(1.0);
    const KxxtSURFACE* s = f.surface.node;
    if (!s) {
        ++cv.counts.facesDropped;
        LoseNode(cv, u"the face has no surface", f);
        return {};
    }
    if (!KxXtSurfaceConvertibleP(*s)) {
        ++cv.counts.facesDropped;
        LoseNode(cv, u"the surface of the face is of a kind not converted yet", f);
        return {};
    }
    std::vector<KxrPTR<KxdbLOOP>> loops;
    KxgeomBOX vertexBox(3);
    std::unordered_set<const KxxtLOOP*> seen;
    for (const KxxtLOOP* l = f.loop.node; l && seen.insert(l).second; l = l->next.node) {
        bool vertexLoop = false;
        KxrPTR<KxdbLOOP> loop = LoopToDb(cv, *l, vertexBox, vertexLoop);
        if (loop)
            loops.push_back(loop);
        else if (!vertexLoop)
            LoseNode(cv, u"a loop of the face could not be made and is left out", *l);
    }
    if (loops.empty()) {
        ++cv.counts.facesDropped;
        LoseNode(cv, u"the face has no loop that could be made", f);
        return {};
    }
    // Exactly one of the face's and the surface's senses reversed: the face's normal is the
    // surface's turned round, which exchanging u and v gives.
    KxrPTR<KxgeomBSPLsrf> srf =
        KxXtFaceSrf(*s, loops, vertexBox, KxXtFaceReversedP(f.sense, s->sense), cv.Table());
    if (!srf) {
        ++cv.counts.facesDropped;
        LoseNode(cv, u"the surface of the face could not be made", f);
        KxImportForgetLoops(cv.edgeCache, loops);
        return {};
    }
    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), cv.Table(), nullptr, loops.front().get()));
    for (size_t i = 1; i < loops.size(); ++i)
        face->AddLoop(loops[i].get());
    face->SetSourceTag(KxSourceXt, f.Index(), f.nodeId);
    cv.xt.CountConverted(kXtFace);
    return face;
}

// The face's name, colour (with its translucency) and layers.
void DressFace(KxxtCONVERT& cv, const KxxtFACE& f, KxdbFACE& face)
{
    KxXtNameEntity(f.attributes.node, face, cv.model, cv.names);
    KxXtColourEntity(f.attributes.node, face, true);
    KxXtLayerEntity(f.attributes.node, face, cv.model);
}

// A free entity made for a wire edge or an acorn vertex: its source node, name and opaque colour.
void DressLoose(KxxtCONVERT& cv, const KxxtENTITY& node, const KxxtENTITY* attributes, KxdbTOPent& made)
{
    made.SetSourceTag(KxSourceXt, node.Index(), -1);
    KxXtNameEntity(attributes, made, cv.model, cv.names);
    KxXtColourEntity(attributes, made, false);
}

// The wire edges of a shell as free curves and its acorn vertices as free points.
void LooseToDb(KxxtCONVERT& cv, const KxxtSHELL& s, std::vector<KxrPTR<KxdbTOPent>>& loose)
{
    std::unordered_set<const KxxtEDGE*> edges;
    for (const KxxtEDGE* e = s.edge.node; e; e = e->next.node) {
        if (!edges.insert(e).second) {
            WarnNode(cv, u"the wire edge chain of the shell runs back on itself; the walk stops there", s);
            break;
        }
        // The model edge only carries the curve over: the free curve keeps it, the edge goes.
        KxrPTR<KxdbEDGE> edge = EdgeToDb(cv, *e);
        if (!edge || !edge->Crv())
            continue;
        KxrPTR<KxdbTOPent> crv(new KxdbTOPbsplCRV(edge->Crv(), &cv.model));
        DressLoose(cv, *e, e->attributes.node, *crv);
        loose.push_back(crv);
    }
    std::unordered_set<const KxxtVERTEX*> vertices;
    for (const KxxtVERTEX* v = s.vertex.node; v; v = v->next.node) {
        if (!vertices.insert(v).second) {
            WarnNode(cv, u"the vertex chain of the shell runs back on itself; the walk stops there", s);
            break;
        }
        const KxxtPOINT* p = v->point.node;
        if (!p || !FiniteP(p->pvec)) {
            ++cv.counts.partsSkipped;
            LoseNode(cv, u"the acorn vertex has no point and is left out", *v);
            continue;
        }
        KxrPTR<KxdbTOPent> pt(new KxdbTOPpt(p->pvec[0], p->pvec[1], p->pvec[2], &cv.model));
        DressLoose(cv, *v, v->attributes.node, *pt);
        loose.push_back(pt);
    }
}

// The model shell of a shell node: its faces, each tried once in a conversion; null when none
// converts.
KxrPTR<KxdbSHELL> ShellToDb(KxxtCONVERT& cv, const KxxtSHELL& s, bool closed)
{
    KxrPTR<KxdbSHELL> shell;
    std::unordered_set<const KxxtFACE*> chain;
    for (const KxxtFACE* f = s.face.node; f; f = f->next.node) {
        if (!chain.insert(f).second) {
            WarnNode(cv, u"the face chain of the shell runs back on itself; the walk stops there", s);
            break;
        }
        if (!cv.triedFaces.insert(f).second)
            continue;
        KxrPTR<KxdbFACE> face = FaceToDb(cv, *f);
        if (!face)
            continue;
        DressFace(cv, *f, *face);
        if (!shell)
            shell.reset(new KxdbSHELL(cv.Table(), nullptr, closed ? KxdbSHELL::kClosed : KxdbSHELL::kOpen));
        shell->AddFace(face.get(), false);
    }
    return shell;
}

// The model shells of a shell chain, and the free curves and points of their wire edges and acorn
// vertices.
void ShellsToDb(KxxtCONVERT& cv, const KxxtSHELL* first, bool closed, std::vector<KxrPTR<KxdbSHELL>>& out,
                std::vector<KxrPTR<KxdbTOPent>>& loose)
{
    std::unordered_set<const KxxtSHELL*> seen;
    for (const KxxtSHELL* s = first; s; s = s->next.node) {
        if (!seen.insert(s).second) {
            WarnNode(cv, u"the shell chain runs back on itself; the walk stops there", *s);
            break;
        }
        if (KxrPTR<KxdbSHELL> shell = ShellToDb(cv, *s, closed))
            out.push_back(shell);
        LooseToDb(cv, *s, loose);
    }
}

KxrPTR<KxdbBODY> NewBody(KxxtCONVERT& cv, const KxxtBODY& b, bool closed)
{
    KxrPTR<KxdbBODY> body(new KxdbBODY(&cv.model));
    body->kind = closed ? KxdbBODY::kClosed : KxdbBODY::kOpen;
    body->SetSourceTag(KxSourceXt, b.Index(), -1);
    KxXtNameEntity(b.attributes.node, *body, cv.model, cv.names);
    // A body's colour shows on those of its faces that have none of their own.
    KxXtColourEntity(b.attributes.node, *body, true);
    KxXtLayerEntity(b.attributes.node, *body, cv.model);
    return body;
}

// The shells of the outer region join the main body: a shell that shares an edge with the body's
// first shell gives its faces to it, any other becomes a shell of the body.
void MergeOuterShells(KxdbBODY& body, const std::vector<KxrPTR<KxdbSHELL>>& shells)
{
    for (const KxrPTR<KxdbSHELL>& s : shells) {
        const std::vector<KxdbSHELL*> shellsNow = KxBodyShells(body);
        KxdbSHELL* head = shellsNow.empty() ? nullptr : shellsNow.front();
        if (!head || !s->TouchesP(*head)) {
            body.AddShell(s.get());
            continue;
        }
        std::vector<KxrPTR<KxdbFACE>> faces;
        for (KxdbFACE* f : KxShellFaces(*s))
            faces.emplace_back(f);
        for (const KxrPTR<KxdbFACE>& f : faces) {
            s->RemoveFace(f.get());
            head->AddFace(f.get(), true);
        }
    }
}

// A body node as model bodies: a wire or sheet body gives a body for every shell; otherwise every
// solid region gives a body of its shells, the outer region's shells join the first of them, and the
// shells of the other void regions are added to it. Wire edges and acorn vertices become free
// curves and points beside the bodies.
void BodyToDb(KxxtCONVERT& cv, const KxxtBODY& b, std::vector<KxrPTR<KxdbTOPent>>& out)
{
    const size_t before = out.size();
    std::vector<KxrPTR<KxdbTOPent>> loose;
    if (b.region.node) {
        KxrPTR<KxdbBODY> main;
        std::vector<KxrPTR<KxdbSHELL>> outer, deferred;
        std::unordered_set<const KxxtREGION*> seen;
        bool firstRegion = true;
        for (const KxxtREGION* r = b.region.node; r; r = r->next.node, firstRegion = false) {
            if (!seen.insert(r).second) {
                WarnNode(cv, u"the region chain of the body runs back on itself; the walk stops there", b);
                break;
            }
            const bool solidRegion = r->type == 'S' && b.bodyType != 2 && b.bodyType != 3;
            std::vector<KxrPTR<KxdbSHELL>> shells;
            ShellsToDb(cv, r->shell.node, solidRegion, shells, loose);
            if (b.bodyType == 2 || b.bodyType == 3) {
                for (const auto& s : shells) {
                    KxrPTR<KxdbBODY> body = NewBody(cv, b, false);
                    body->AddShell(s.get());
                    out.push_back(body);
                }
            } else if (solidRegion) {
                if (shells.empty())
                    continue;
                KxrPTR<KxdbBODY> body = NewBody(cv, b, true);
                for (const auto& s : shells)
                    body->AddShell(s.get());
                if (!main)
                    main = body;
                out.push_back(body);
            } else if (firstRegion) {
                outer.insert(outer.end(), shells.begin(), shells.end());
            } else if (main) {
                for (const auto& s : shells)
                    main->AddShell(s.get());
            } else {
                deferred.insert(deferred.end(), shells.begin(), shells.end());
            }
        }
        if (main) {
            MergeOuterShells(*main, outer);
            for (const auto& s : deferred)
                main->AddShell(s.get());
        } else if (!outer.empty() || !deferred.empty()) {
            ++cv.counts.partsSkipped;
            LoseNode(cv, u"the shells of the body's void regions belong to no solid and are left out", b);
        }
    } else if (b.shell.node) {
        const bool solid = b.bodyType == 1;
        std::vector<KxrPTR<KxdbSHELL>> shells;
        ShellsToDb(cv, b.shell.node, solid, shells, loose);
        if (!shells.empty()) {
            KxrPTR<KxdbBODY> body = NewBody(cv, b, solid);
            for (const auto& s : shells)
                body->AddShell(s.get());
            out.push_back(body);
        }
    }
    out.insert(out.end(), loose.begin(), loose.end());
    cv.elements += static_cast<int32_t>(out.size() - before);
}

void PartToDb(KxxtCONVERT& cv, const KxxtENTITY* part, double scale, std::vector<KxrPTR<KxdbTOPent>>& out,
              int depth);

KxdbINSTgroup* AssemblyToGroup(KxxtCONVERT& cv, const KxxtASSEMBLY& a, double scale, int depth,
                               const std::u16string& groupName);

// A model instance of an assembly's group under an instance name; the group is named by the
// assembly unless that is the instance's name too.
KxrPTR<KxdbINSTANCE> AssemblyToDb(KxxtCONVERT& cv, const KxxtASSEMBLY& a, double scale, int depth,
                                  const std::u16string& instanceName)
{
    std::u16string groupName;
    if (!KxXtAttrName(a.attributes.node, groupName) || groupName == instanceName)
        groupName.clear();
    KxdbINSTgroup* group = AssemblyToGroup(cv, a, scale, depth, groupName);
    if (!group)
        return {};
    KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(group, &cv.model, nullptr));
    KxXtLayerEntity(a.attributes.node, *inst, cv.model);
    cv.xt.CountConverted(kXtAssembly);
    return inst;
}

// A model instance of an instance node's part; null when the part gives nothing.
KxrPTR<KxdbINSTANCE> InstanceToDb(KxxtCONVERT& cv, const KxxtINSTANCE& i, double scale, int depth)
{
    const KxxtENTITY* part = i.part.node;
    if (!part)
        return {};
    std::u16string name;
    KxXtAttrName(i.attributes.node, name);
    KxrPTR<KxdbINSTANCE> inst;
    if (part->TypeCode() == kXtBody) {
        // A body placed by several instances is converted once, into one group without a name.
        KxrPTR<KxdbINSTgroup>& g = cv.groups[part];
        if (!g) {
            std::vector<KxrPTR<KxdbTOPent>> made;
            PartToDb(cv, part, scale, made, depth + 1);
            if (!made.empty()) {
                g.reset(new KxdbINSTgroup(cv.Table(), nullptr));
                for (const auto& e : made) {
                    g->AddEnt(e.get());
                    cv.model.ReleaseEnt(e.get());
                }
            }
        }
        if (g)
            inst.reset(new KxdbINSTANCE(g.get(), &cv.model, nullptr));
    } else if (part->TypeCode() == kXtAssembly) {
        inst = AssemblyToDb(cv, static_cast<const KxxtASSEMBLY&>(*part), scale, depth + 1, name);
    }
    if (!inst)
        return {};
    KxXtNameEntity(i.attributes.node, *inst, cv.model, cv.names);
    KxXtLayerEntity(i.attributes.node, *inst, cv.model);
    if (const KxxtXFORM* t = i.transform.node; !KxXtNoXformP(t)) {
        if (std::unique_ptr<KxviewMATRIX> m = KxXtXformToMatrix(*t, scale))
            inst->SetXform(std::move(m));
        else
            LoseNode(cv, u"the transform of the instance is not finite and is left out", *t);
    }
    inst->SetSourceTag(KxSourceXt, i.Index(), i.nodeId);
    cv.xt.CountConverted(11);
    return inst;
}

// The instanced group of an assembly: its instances in chain order, made once.
KxdbINSTgroup* AssemblyToGroup(KxxtCONVERT& cv, const KxxtASSEMBLY& a, double scale, int depth,
                               const std::u16string& groupName)
{
    if (const auto it = cv.groups.find(&a); it != cv.groups.end())
        return it->second.get();
    if (depth >= kMaxPartDepth || !cv.open.insert(&a).second) {
        WarnNode(cv, u"the assembly places itself or nests too deep; the nesting is cut there", a);
        ++cv.counts.partsSkipped;
        return nullptr;
    }
    std::vector<KxrPTR<KxdbINSTANCE>> made;
    std::unordered_set<const KxxtINSTANCE*> seen;
    for (const KxxtINSTANCE* i = a.subInstance.node; i; i = i->nextInPart.node) {
        if (!seen.insert(i).second) {
            WarnNode(cv, u"the instance chain of the assembly runs back on itself; the walk stops there", a);
            break;
        }
        if (KxrPTR<KxdbINSTANCE> inst = InstanceToDb(cv, *i, scale, depth)) {
            cv.model.ReleaseEnt(inst.get());
            made.push_back(inst);
        }
    }
    cv.open.erase(&a);
    if (made.empty())
        return nullptr;
    KxrPTR<KxdbINSTgroup>& g = cv.groups[&a];
    KxnameTABLE* table = cv.Table();
    const bool nameFree = !groupName.empty() && table && !table->NameUsedP(groupName);
    g.reset(new KxdbINSTgroup(table, nameFree ? groupName.c_str() : nullptr));
    if (!groupName.empty() && !nameFree && cv.names)
        KxAddPendingName(*cv.names, groupName, g->FullName());
    for (const auto& inst : made)
        g->AddEnt(inst.get());
    return g.get();
}

void PartToDb(KxxtCONVERT& cv, const KxxtENTITY* part, double scale, std::vector<KxrPTR<KxdbTOPent>>& out,
              int depth)
{
    if (!part)
        return;
    switch (part->TypeCode()) {
    case kXtAssembly: {
        cv.assemblySeen = true;
        cv.xt.CountTopLevel(kXtAssembly);
        const auto& a = static_cast<const KxxtASSEMBLY&>(*part);
        std::u16string name;
        KxXtAttrName(a.attributes.node, name);
        if (KxrPTR<KxdbINSTANCE> inst = AssemblyToDb(cv, a, scale, depth, name)) {
            KxXtNameEntity(a.attributes.node, *inst, cv.model, cv.names);
            inst->SetSourceTag(KxSourceXt, part->Index(), -1);
            out.push_back(inst);
        }
        break;
    }
    case kXtBody: {
        if (!cv.assemblySeen)
            cv.xt.CountTopLevel(kXtBody);
        std::vector<KxrPTR<KxdbTOPent>> made;
        BodyToDb(cv, static_cast<const KxxtBODY&>(*part), made);
        if (!made.empty())
            cv.xt.CountConverted(kXtBody);
        for (auto& e : made) {
            if (scale != 1.0) {
                // The scale's mark (which keeps an entity from being scaled twice in one pass) is
                // not kept: the archive would carry it as an empty slot.
                e->Scale(scale);
                e->ClearXformed();
            }
            out.push_back(std::move(e));
        }
        break;
    }
    case kXtPointerBlock: {
        // Blocks chain by their next block; each is followed once in a conversion and the nesting
        // is bounded.
        for (auto* blk = static_cast<const KxxtPTRlstBLOCK*>(part); blk; blk = blk->nextBlock.node) {
            if (!cv.blocks.insert(blk).second) {
                WarnNode(cv, u"the pointer-list block was met before and is not followed again", *blk);
                return;
            }
            if (depth >= kMaxPartDepth) {
                LoseNode(cv, u"pointer-list blocks nest too deep; the rest is left out", *blk);
                ++cv.counts.partsSkipped;
                return;
            }
            for (const auto& entry : blk->entries)
                PartToDb(cv, entry.node, scale, out, depth + 1);
        }
        break;
    }
    default:
        ++cv.counts.partsSkipped;
        LoseNode(cv, u"the part is of a kind not converted", *part);
        break;
    }
}

// The parts of a file whose first record is of a kind the reader passes over (as the list of
// bodies that newer schemas write there): its bodies and assemblies that no instance places, in
// the order of their indices.
std::vector<const KxxtENTITY*> UnplacedParts(const KxxtMODEL& xt)
{
    std::unordered_set<const KxxtENTITY*> placed;
    for (int32_t i = 1; i < xt.Count(); ++i)
        if (const auto* inst = dynamic_cast<const KxxtINSTANCE*>(xt.NodeAt(i)))
            placed.insert(inst->part.node);
    std::vector<const KxxtENTITY*> parts;
    for (int32_t i = 1; i < xt.Count(); ++i)
        if (const KxxtENTITY* n = xt.NodeAt(i);
            n && (n->TypeCode() == kXtBody || n->TypeCode() == kXtAssembly) && !placed.contains(n))
            parts.push_back(n);
    return parts;
}

std::u16string Totals(int id, int32_t n, std::u16string_view path)
{
    std::u16string text = KxInsertArg(KxLoadString(id), KxUtf8ToU16(std::to_string(n)));
    if (const size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, path);
    return text;
}

} // namespace

KxioRESULT KxXtImport(const KxioCONTEXT& io, KxdbMODEL& model, KxxtMODEL& xt,
                      std::vector<KxrPTR<KxdbTOPent>>& out, KxxtCONVERTcounts& counts, KxpendingNAMES* names)
{
    KxioRESULT result;
    counts = {};
    const KxxtENTITY* root = xt.NodeAt(1);
    const std::vector<const KxxtENTITY*> parts =
        root ? std::vector<const KxxtENTITY*>{root} : UnplacedParts(xt);
    KxmsgSTREAM& ms = io.messages;
    if (!parts.empty()) {
        // The file is in metres; a model in another unit gets its bodies scaled by the model units
        // per metre (a factor near 1 is left alone). A model without a unit takes millimetres, as
        // for the other readers of metre files, so that a metre becomes 1000 of them.
        if (!model.Unit().DeterminedP())
            model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
        double scale = model.SetUnit(KxlenUNIT(KxlenUNIT::kMeters));
        if (!(scale < 0.99 || scale > 1.1) || !std::isfinite(scale))
            scale = 1.0;
        KxxtCONVERT cv{io, result, model, xt, counts, {}, {}, {}, 0, false, {}, {}, names, {}, {}};
        int32_t assemblies = 0;
        for (const KxxtENTITY* part : parts) {
            PartToDb(cv, part, scale, out, 0);
            assemblies += part->TypeCode() == kXtAssembly ? 1 : 0;
        }
        ms.PutInfoTag().PutText(Totals(kStrTopAssemblies, assemblies, xt.fileName)).EndLine();
        ms.PutInfoTag().PutText(Totals(kStrPartsElements, cv.elements, xt.fileName)).EndLine();
    }
    if (counts.facesDropped || counts.edgesDropped || counts.partsSkipped)
        ms.PutWarningTag()
            .PutText(u"Not converted from ")
            .PutText(xt.fileName)
            .PutText(u": ")
            .PutText(std::to_string(counts.facesDropped).c_str())
            .PutText(u" faces, ")
            .PutText(std::to_string(counts.edgesDropped).c_str())
            .PutText(u" edges, ")
            .PutText(std::to_string(counts.partsSkipped).c_str())
            .PutText(u" other parts")
            .EndLine();
    KxRecogniseBodySrfs(out, true, false);
    return result;
}
