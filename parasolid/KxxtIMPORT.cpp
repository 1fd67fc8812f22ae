#include "parasolid/KxxtIMPORT.h"

#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "import/KxdbIMPORT.h"
#include "import/KximportFACE.h"
#include "import/KximportMERGE.h"
#include "model/KxbdryVIEW.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "parasolid/KxxtCURVE.h"
#include "parasolid/KxxtMODEL.h"
#include "parasolid/KxxtSURFACE.h"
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

// Node type codes the conversion dispatches on.
constexpr int kXtAssembly = 10;
constexpr int kXtBody = 12;
constexpr int kXtFace = 14;
constexpr int kXtPointerBlock = 74;

// Deepest nesting of pointer-list blocks followed from the root.
constexpr int kMaxPartDepth = 64;

// One conversion's state: the model objects made for vertex and edge nodes, shared by the faces
// that meet there.
struct KxxtCONVERT {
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

    KxnameTABLE* Table() const { return model.NameTable(); }
};

void WarnNode(const char16_t* what, const KxxtENTITY& node)
{
    KxGetMsgStream()
        .PutWarningTag()
        .PutText(what)
        .PutText(u" (XT node ")
        .PutText(std::to_string(node.Index()).c_str())
        .PutText(u")")
        .EndLine();
}

bool FiniteP(const KxxtVEC& v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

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

// The model edge of an edge node, from the vertex of its first half-edge's partner to that of its
// first half-edge (one vertex at both ends when the other is missing; an edge without vertices
// gets one at its closed curve's start). Null, with a warning, when its curve or vertices cannot
// be made.
KxrPTR<KxdbEDGE> MakeEdge(KxxtCONVERT& cv, const KxxtEDGE& e)
{
    const KxxtHEDGE* h = e.halfedge.node;
    if (!h) {
        WarnNode(u"the edge has no half-edge", e);
        return {};
    }
    const KxxtVERTEX* endNode = h->vertex.node;
    const KxxtVERTEX* startNode = h->other.node ? h->other.node->vertex.node : nullptr;
    KxdbVERTEX* start = VertexToDb(cv, startNode ? startNode : endNode);
    KxdbVERTEX* end = VertexToDb(cv, endNode ? endNode : startNode);
    if ((startNode || endNode) && (!start || !end)) {
        WarnNode(u"the edge has no vertex with a point", e);
        return {};
    }
    const KxxtCURVE* curve = e.curve.node;
    if (!curve || !KxXtCurveConvertibleP(*curve)) {
        WarnNode(curve ? u"the curve of the edge is of a kind not converted yet" : u"the edge has no curve",
                 e);
        return {};
    }
    // One vertex at both ends is passed as the same point: the curve goes round from it to it.
    const double* a = start ? start->Point() : nullptr;
    const double* b = end == start ? a : end->Point();
    KxrPTR<KxgeomBSPLcrv> crv = KxXtEdgeCurveToDb(*curve, a, b, h->forward.node == h);
    if (!crv) {
        WarnNode(u"the curve of the edge could not be made", e);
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
    // The ring is followed at most once round the node table: a ring that never closes ends there.
    std::unordered_set<const KxxtHEDGE*> seen;
    for (const KxxtHEDGE* h = first; h && seen.insert(h).second; h = h->forward.node) {
        const KxxtEDGE* e = h->edge.node;
        if (!e) {
            WarnNode(u"a half-edge of the loop has no edge", l);
            return {};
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
            return {};
        }
        // A half-edge without a sense runs along its edge when it is the edge's first one.
        const bool against = h->sense < 0 ? e->halfedge.node != h : ReversedP(h->sense);
        auto* eu = new KxdbEDGEuse(edge.get(), loop.get(), partner, !against, cv.Table());
        if (!partner)
            cached.reset(eu);
    }
    if (loop->EuCount() == 0)
        return {};
    return loop;
}

KxrPTR<KxdbFACE> FaceToDb(KxxtCONVERT& cv, const KxxtFACE& f)
{
    KxGetProgSink().AddProgress(1.0);
    const KxxtSURFACE* s = f.surface.node;
    if (!s) {
        ++cv.counts.facesDropped;
        WarnNode(u"the face has no surface", f);
        return {};
    }
    if (!KxXtSurfaceConvertibleP(*s)) {
        ++cv.counts.facesDropped;
        WarnNode(u"the surface of the face is of a kind not converted yet", f);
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
            WarnNode(u"a loop of the face could not be made and is left out", *l);
    }
    if (loops.empty()) {
        ++cv.counts.facesDropped;
        WarnNode(u"the face has no loop that could be made", f);
        return {};
    }
    // Exactly one of the face's and the surface's senses reversed: the face's normal is the
    // surface's turned round, which exchanging u and v gives.
    KxrPTR<KxgeomBSPLsrf> srf =
        KxXtFaceSrf(*s, loops, vertexBox, KxXtFaceReversedP(f.sense, s->sense), cv.Table());
    if (!srf) {
        ++cv.counts.facesDropped;
        WarnNode(u"the surface of the face could not be made", f);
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

// The model shells of a shell chain; faces reached twice are converted once.
void ShellsToDb(KxxtCONVERT& cv, const KxxtSHELL* first, bool closed,
                std::unordered_set<const KxxtFACE*>& done, std::vector<KxrPTR<KxdbSHELL>>& out)
{
    std::unordered_set<const KxxtSHELL*> seen;
    for (const KxxtSHELL* s = first; s && seen.insert(s).second; s = s->next.node) {
        KxrPTR<KxdbSHELL> shell;
        for (const KxxtFACE* f = s->face.node; f && done.insert(f).second; f = f->next.node) {
            KxrPTR<KxdbFACE> face = FaceToDb(cv, *f);
            if (!face)
                continue;
            if (!shell)
                shell.reset(
                    new KxdbSHELL(cv.Table(), nullptr, closed ? KxdbSHELL::kClosed : KxdbSHELL::kOpen));
            shell->AddFace(face.get(), false);
        }
        if (s->edge.node || s->vertex.node) {
            ++cv.counts.partsSkipped;
            WarnNode(u"wire edges and acorn vertices of the shell are not converted yet", *s);
        }
        if (shell)
            out.push_back(shell);
    }
}

KxrPTR<KxdbBODY> NewBody(KxxtCONVERT& cv, const KxxtBODY& b, bool closed)
{
    KxrPTR<KxdbBODY> body(new KxdbBODY(&cv.model));
    body->kind = closed ? KxdbBODY::kClosed : KxdbBODY::kOpen;
    body->SetSourceTag(KxSourceXt, b.Index(), -1);
    return body;
}

// A body node as model bodies: a sheet or wire body gives a body for every shell; otherwise every
// solid region gives a body of its shells, and the shells of the other regions join the first.
void BodyToDb(KxxtCONVERT& cv, const KxxtBODY& b, std::vector<KxrPTR<KxdbTOPent>>& out)
{
    const bool solid = b.bodyType == 1;
    std::unordered_set<const KxxtFACE*> done;
    const size_t before = out.size();
    if (b.region.node) {
        KxrPTR<KxdbBODY> main;
        std::vector<KxrPTR<KxdbSHELL>> others;
        std::unordered_set<const KxxtREGION*> seen;
        for (const KxxtREGION* r = b.region.node; r && seen.insert(r).second; r = r->next.node) {
            std::vector<KxrPTR<KxdbSHELL>> shells;
            ShellsToDb(cv, r->shell.node, solid, done, shells);
            if (b.bodyType == 2 || b.bodyType == 3) {
                for (const auto& s : shells) {
                    KxrPTR<KxdbBODY> body = NewBody(cv, b, false);
                    body->AddShell(s.get());
                    out.push_back(body);
                }
            } else if (r->type == 'S' && !shells.empty()) {
                KxrPTR<KxdbBODY> body = NewBody(cv, b, solid);
                for (const auto& s : shells)
                    body->AddShell(s.get());
                if (!main)
                    main = body;
                out.push_back(body);
            } else {
                others.insert(others.end(), shells.begin(), shells.end());
            }
        }
        if (main) {
            for (const auto& s : others)
                main->AddShell(s.get());
        } else if (!others.empty()) {
            ++cv.counts.partsSkipped;
            WarnNode(u"the shells of the body's void regions belong to no solid and are left out", b);
        }
    } else if (b.shell.node) {
        std::vector<KxrPTR<KxdbSHELL>> shells;
        ShellsToDb(cv, b.shell.node, solid, done, shells);
        if (!shells.empty()) {
            KxrPTR<KxdbBODY> body = NewBody(cv, b, solid);
            for (const auto& s : shells)
                body->AddShell(s.get());
            out.push_back(body);
        }
    }
    cv.elements += static_cast<int32_t>(out.size() - before);
}

void PartToDb(KxxtCONVERT& cv, const KxxtENTITY* part, double scale, std::vector<KxrPTR<KxdbTOPent>>& out,
              int depth);

// The placement of an instance: the rotation and translation of its transform (a scaling transform
// scales the rotation part), the translation in model units.
std::unique_ptr<KxviewMATRIX> XformToMatrix(const KxxtXFORM& t, double scale)
{
    auto m = std::make_unique<KxviewMATRIX>();
    const double s = (t.flag & 4) != 0 && std::isfinite(t.scale) ? t.scale : 1.0;
    for (int j = 0; j < 9; ++j)
        m->m[(j % 3) * 4 + j / 3] = t.rotation[static_cast<size_t>(j)] * s;
    for (int i = 0; i < 3; ++i)
        m->m[12 + i] = t.translation[static_cast<size_t>(i)] * scale;
    for (const double v : m->m)
        if (!std::isfinite(v))
            return {};
    return m;
}

KxdbINSTgroup* AssemblyToGroup(KxxtCONVERT& cv, const KxxtASSEMBLY& a, double scale, int depth);

// A model instance of an instance node's part; null when the part gives nothing.
KxrPTR<KxdbINSTANCE> InstanceToDb(KxxtCONVERT& cv, const KxxtINSTANCE& i, double scale, int depth)
{
    const KxxtENTITY* part = i.part.node;
    if (!part)
        return {};
    KxdbINSTgroup* group = nullptr;
    if (part->TypeCode() == kXtBody) {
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
        group = g.get();
    } else if (part->TypeCode() == kXtAssembly) {
        group = AssemblyToGroup(cv, static_cast<const KxxtASSEMBLY&>(*part), scale, depth + 1);
    }
    if (!group)
        return {};
    KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(group, &cv.model, nullptr));
    if (const KxxtXFORM* t = i.transform.node; t && t->flag != 0) {
        if (std::unique_ptr<KxviewMATRIX> m = XformToMatrix(*t, scale))
            inst->SetXform(std::move(m));
        else
            WarnNode(u"the transform of the instance is not finite and is left out", *t);
    }
    inst->SetSourceTag(KxSourceXt, i.Index(), i.nodeId);
    cv.xt.CountConverted(11);
    return inst;
}

// The instanced group of an assembly: its instances in chain order, made once.
KxdbINSTgroup* AssemblyToGroup(KxxtCONVERT& cv, const KxxtASSEMBLY& a, double scale, int depth)
{
    if (const auto it = cv.groups.find(&a); it != cv.groups.end())
        return it->second.get();
    if (depth >= kMaxPartDepth || !cv.open.insert(&a).second) {
        WarnNode(u"the assembly places itself or nests too deep; the nesting is cut there", a);
        ++cv.counts.partsSkipped;
        return nullptr;
    }
    std::vector<KxrPTR<KxdbINSTANCE>> made;
    std::unordered_set<const KxxtINSTANCE*> seen;
    for (const KxxtINSTANCE* i = a.subInstance.node; i && seen.insert(i).second; i = i->nextInPart.node)
        if (KxrPTR<KxdbINSTANCE> inst = InstanceToDb(cv, *i, scale, depth)) {
            cv.model.ReleaseEnt(inst.get());
            made.push_back(inst);
        }
    cv.open.erase(&a);
    if (made.empty())
        return nullptr;
    KxrPTR<KxdbINSTgroup>& g = cv.groups[&a];
    g.reset(new KxdbINSTgroup(cv.Table(), nullptr));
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
        if (KxdbINSTgroup* g = AssemblyToGroup(cv, static_cast<const KxxtASSEMBLY&>(*part), scale, depth)) {
            KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(g, &cv.model, nullptr));
            inst->SetSourceTag(KxSourceXt, part->Index(), -1);
            cv.xt.CountConverted(kXtAssembly);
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
        // Blocks chain by their next block; each is followed once and the nesting is bounded.
        std::unordered_set<const KxxtENTITY*> seen;
        for (auto* blk = static_cast<const KxxtPTRlstBLOCK*>(part); blk && seen.insert(blk).second;
             blk = blk->nextBlock.node) {
            if (depth >= kMaxPartDepth) {
                WarnNode(u"pointer-list blocks nest too deep; the rest is left out", *blk);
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
        WarnNode(u"the part is of a kind not converted", *part);
        break;
    }
}

std::u16string Totals(int id, int32_t n, std::u16string_view path)
{
    std::u16string text = KxInsertArg(KxLoadString(id), KxUtf8ToU16(std::to_string(n)));
    if (const size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, path);
    return text;
}

} // namespace

std::vector<KxrPTR<KxdbTOPent>> KxXtToDb(KxdbMODEL& model, KxxtMODEL& xt, KxxtCONVERTcounts& counts)
{
    std::vector<KxrPTR<KxdbTOPent>> out;
    counts = {};
    const KxxtENTITY* root = xt.NodeAt(1);
    KxmsgSTREAM& ms = KxGetMsgStream();
    if (root) {
        // The file is in metres; a model in another unit gets its bodies scaled by the model units
        // per metre (a factor near 1 is left alone). A model without a unit takes millimetres, as
        // for the other readers of metre files, so that a metre becomes 1000 of them.
        if (!model.Unit().DeterminedP())
            model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
        double scale = model.SetUnit(KxlenUNIT(KxlenUNIT::kMeters));
        if (!(scale < 0.99 || scale > 1.1) || !std::isfinite(scale))
            scale = 1.0;
        KxxtCONVERT cv{model, xt, counts, {}, {}, {}, 0, false, {}, {}};
        PartToDb(cv, root, scale, out, 0);
        ms.PutInfoTag()
            .PutText(Totals(kStrTopAssemblies, root->TypeCode() == kXtAssembly ? 1 : 0, xt.fileName))
            .EndLine();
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
    return out;
}

bool KxXtImportFile(KxdbMODEL& model, const std::u16string& path, KxreadRESULT& result)
{
    KxxtMODEL xt;
    const bool read = KxXtReadFile(xt, path);
    // Reading and conversion are a phase each; the merge that follows has the next one.
    KxGetProgSink().EndPhase();
    if (!read)
        return false;
    KxxtCONVERTcounts counts;
    std::vector<KxrPTR<KxdbTOPent>> made = KxXtToDb(model, xt, counts);
    const KxtransOPTIONS& options = KxGetTransOptions();
    if (options.ReportOn) {
        if (options.ReportToStream)
            xt.WriteSummary(KxGetMsgStream());
        else
            xt.WriteLogFile();
    }
    KxGetProgSink().EndPhase();
    for (auto& e : made)
        result.newEnts.push_back(std::move(e));
    return KxImportMadeSomethingP(result, xt.CountFaces() > 0, path);
}

void KxRegisterXtTranslator()
{
    KxRegisterImportReader(KxFT_XT, [](KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                                       KxreadRESULT& result,
                                       KxpendingNAMES&) { return KxXtImportFile(model, path, result); });
}
