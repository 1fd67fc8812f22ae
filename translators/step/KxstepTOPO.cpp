// STEP topology into the model's B-rep: vertices and edges shared between faces through the
// conversion's caches, loops and faces oriented from the STEP flags, shells split into connected
// manifold pieces, bodies from solids and shell-based models, and free entities of the other
// geometric items.
#include "app/KxpendingNAMES.h"
#include "foundation/KxfailTEXT.h"
#include "foundation/KxprogSINK.h"
#include "geometry/KxbdrySRF.h"
#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplJOIN.h"
#include "geometry/KxcrvONSRF.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgHELD.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxbdryVIEW.h"
#include "model/KxdbSHELLsplit.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"
#include "translators/step/KxstepBDRYsrf.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepIMPORT.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepGEOM.h"
#include "translators/step/KxstepLN.h"
#include "translators/step/KxstepMODEL.h"
#include "foundation/KxthreadPOOL.h"
#include "import/KximportFACE.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <exception>
#include <string_view>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace
{

using namespace kxstep;

constexpr int kStrMissingInFile = 62547; // "ファイルに%1がありません。"
constexpr int32_t kLogicalFalse = 0;
constexpr int32_t kLogicalTrue = 1;

KxnameTABLE* Table(KxstepIMPORT& cv)
{
    return cv.model.NameTable();
}

const KxstepCARTEpoint* PointOf(const KxstepMODEL& reading, int32_t ref)
{
    return static_cast<const KxstepCARTEpoint*>(reading.FindTyped(ref, kCartesianPoint));
}

// The CARTESIAN_POINT of a VERTEX_POINT.
const KxstepCARTEpoint* VertexPointOf(const KxstepMODEL& reading, int32_t ref)
{
    const auto* vp = static_cast<const KxstepVERTEXpoint*>(reading.FindTyped(ref, kVertexPoint));
    return vp ? PointOf(reading, vp->geometry) : nullptr;
}

// The largest side of the box of the vertex points of a loop's edges (DBL_MAX when the box stays
// empty or is below the minimum size).
double LoopBoxSize(const KxstepMODEL& reading, const KxstepEDGEloop& loop)
{
    if (loop.refs.size() < 3)
        return DBL_MAX;
    KxgeomBOX box;
    for (const int32_t ref : loop.refs) {
        const auto* oe = static_cast<const KxstepORIENTEDedge*>(reading.FindTyped(ref, kOrientedEdge));
        const auto* ec =
            oe ? static_cast<const KxstepEDGEcurve*>(reading.FindTyped(oe->edge, kEdgeCurve)) : nullptr;
        if (!ec)
            continue;
        for (const int32_t v : {ec->start, ec->end})
            if (const KxstepCARTEpoint* p = VertexPointOf(reading, v))
                box.AddPt(p->xyz);
    }
    const double size = box.MaxSide();
    return box.EmptyP() || size < KxGetTolerances().ComputationalAccuracy ? DBL_MAX : size;
}

// The body of one shell, named after the solid (number) and coloured as the solid is styled, else
// as its shell (shellNumber) is. The curve colour styled there goes to the body's edges that have
// none of their own.
KxrPTR<KxdbBODY> ShellBody(KxstepIMPORT& cv, KxdbSHELL* shell, const Kxstr* name, int32_t number,
                           int32_t shellNumber)
{
    KxrPTR<KxdbBODY> body(new KxdbBODY(&cv.model));
    body->AddShell(shell);
    body->kind = shell->kind == KxdbSHELL::kOpen ? KxdbBODY::kOpen : KxdbBODY::kClosed;
    if (name)
        KxStepNameEntity(cv, *name, *body);
    KxstepIMPORT::Tag(*body, number);
    cv.ApplyPresentation(*body, number);
    if (!cv.styles)
        return body;
    std::vector<int32_t> styledAt;
    for (const int32_t n : {number, shellNumber})
        if (n > 0 && cv.styles->StyledP(n) &&
            std::find(styledAt.begin(), styledAt.end(), n) == styledAt.end())
            styledAt.push_back(n);
    for (const int32_t n : styledAt) {
        if (n != number)
            cv.styles->ApplyColour(*body, n);
        KxtopoWALK edges(*body);
        while (KxdbEDGE* e = edges.NextEdge())
            cv.styles->ApplyColour(*e, n);
    }
    return body;
}

// The shells of a shell instance; a failure inside one shell ends that shell only.
void ShellToShellsSafe(KxstepIMPORT& cv, const KxstepAent& shell, int32_t number,
                       std::vector<KxrPTR<KxdbSHELL>>& out)
{
    try {
        KxStepShellToShells(cv, shell, number, out);
    } catch (const KxstepIOthrow&) {
        KxStepLoseInstance(cv, number, u"the shell could not be read to its end");
    } catch (const std::exception& e) {
        KxStepLoseInstance(cv, number, u"the shell could not be converted: " + KxUtf8ToU16(KxFailureText(e)));
    }
}

const KxstepMETAent* ShellOf(const KxstepMODEL& reading, int32_t ref, bool closedOnly)
{
    const KxstepAent* s = reading.FindInstance(ref);
    if (!s || !(s->typeCode == kClosedShell || (!closedOnly && s->typeCode == kOpenShell)))
        return nullptr;
    return static_cast<const KxstepMETAent*>(s);
}

void SeparateVertices(KxstepIMPORT& cv, const std::vector<KxrPTR<KxdbBODY>>& bodies, size_t from)
{
    if (bodies.size() - from < 2)
        return;
    std::vector<KxdbBODY*> list;
    for (size_t i = from; i < bodies.size(); ++i)
        list.push_back(bodies[i].get());
    KxSeparateBodyVertices(list, &cv.model);
}

} // namespace

// ---- vertices and edges

KxdbVERTEX* KxStepPointVertex(KxstepIMPORT& cv, const KxstepCARTEpoint& point)
{
    KxrPTR<KxdbVERTEX>& slot = cv.vertexCache[&point];
    if (!slot) {
        for (const double x : point.xyz)
            if (!std::isfinite(x))
                return nullptr;
        slot.reset(new KxdbVERTEX(point.xyz, Table(cv)));
    }
    return slot.get();
}

KxdbVERTEX* KxStepVertexToDb(KxstepIMPORT& cv, const KxstepAent& vertexPoint)
{
    if (const auto it = cv.vertexCache.find(&vertexPoint); it != cv.vertexCache.end())
        return it->second.get();
    const auto& vp = static_cast<const KxstepVERTEXpoint&>(vertexPoint);
    const KxstepCARTEpoint* p = PointOf(cv.reading, vp.geometry);
    if (!p)
        return nullptr;
    KxdbVERTEX* v = nullptr;
    if (KxSourceSystem().code == KxstepSRC_SCHOTT) {
        v = KxStepPointVertex(cv, *p);
    } else {
        for (const double x : p->xyz)
            if (!std::isfinite(x))
                return nullptr;
        const std::u16string name = KxStepEntityName(vp.name);
        v = new KxdbVERTEX(p->xyz, Table(cv), name.empty() ? nullptr : name.c_str());
    }
    if (v)
        cv.vertexCache[&vertexPoint].reset(v);
    return v;
}

KxrPTR<KxdbEDGE> KxStepEdgeCurveToDb(KxstepIMPORT& cv, const KxstepAent& edgeCurve, bool closed,
                                     int32_t number, double loopSize)
{
    const auto& ec = static_cast<const KxstepEDGEcurve&>(edgeCurve);
    const KxstepAent* sv = cv.reading.FindTyped(ec.start, kVertexPoint);
    const KxstepAent* evp = cv.reading.FindTyped(ec.end, kVertexPoint);
    KxdbVERTEX* a = sv ? KxStepVertexToDb(cv, *sv) : nullptr;
    KxdbVERTEX* b = evp ? KxStepVertexToDb(cv, *evp) : nullptr;
    if (!a || !b) {
        KxStepLoseInstance(cv, number, u"the edge has no usable start or end vertex");
        return {};
    }
    closed = closed || a == b;
    const KxstepAent* geometry = KxStepCurve3d(ec.geometry, cv.reading);
    if (!geometry) {
        const int32_t missing = ec.geometry == kStepUnsetRef ? number : ec.geometry;
        const std::u16string text =
            KxInsertArg(KxLoadString(kStrMissingInFile), KxUtf8ToU16("#" + std::to_string(missing)));
        cv.Messages().PutErrorTag().PutText(text).EndLine();
        KxNoteLeftOut(u"#" + KxUtf8ToU16(std::to_string(number)), text);
        return {};
    }
    const bool sameSense = ec.sameSense != kLogicalFalse;
    const KxstepCARTEpoint* P = VertexPointOf(cv.reading, sameSense ? ec.start : ec.end);
    const KxstepCARTEpoint* Q = VertexPointOf(cv.reading, sameSense ? ec.end : ec.start);
    KxrPTR<KxgeomBSPLcrv> curve = KxStepCurveToBspl(geometry, cv.reading, P, Q, closed, loopSize);
    if (!curve) {
        KxStepLoseInstance(cv, number, u"the edge curve could not be converted");
        return {};
    }
    if (!sameSense)
        curve->Reverse();
    const std::u16string name = KxStepEntityName(ec.name);
    KxrPTR<KxdbEDGE> edge(new KxdbEDGE(a, b, curve.get(), Table(cv), name.empty() ? nullptr : name.c_str()));
    KxstepIMPORT::Tag(*edge, number);
    if (KxSourceSystem().code == KxstepSRC_UGNX && ec.start == ec.end && std::fabs(a->Point()[0]) > 1e10) {
        double p[3];
        curve->StartPt(p);
        a->MovePt(p);
    }
    return edge;
}

// ---- loops

KxrPTR<KxdbLOOP> KxStepEdgeLoopToDb(KxstepIMPORT& cv, const KxstepAent& loopEnt, int32_t number)
{
    const auto& el = static_cast<const KxstepEDGEloop&>(loopEnt);
    const std::u16string name = KxStepEntityName(el.name);
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(Table(cv), name.empty() ? nullptr : name.c_str()));
    const double size = LoopBoxSize(cv.reading, el);
    for (const int32_t ref : el.refs) {
        const auto* oe = static_cast<const KxstepORIENTEDedge*>(cv.reading.FindTyped(ref, kOrientedEdge));
        const KxstepAent* ec = oe ? cv.reading.FindTyped(oe->edge, kEdgeCurve) : nullptr;
        if (!ec) {
            KxStepLoseInstance(cv, ref == kStepUnsetRef ? number : ref,
                               u"a loop entry is no oriented edge of an edge curve");
            continue;
        }
        KxrPTR<KxdbEDGEuse>& cached = cv.edgeCache[ec];
        KxdbEDGEuse* first = cached.get();
        KxrPTR<KxdbEDGE> edge;
        if (first && first->GetEdge()) {
            edge.reset(first->GetEdge());
        } else {
            edge = KxStepEdgeCurveToDb(cv, *ec, el.refs.size() == 1, oe->edge, size);
            first = nullptr;
        }
        if (!edge) {
            cv.edgeCache.erase(ec);
            continue;
        }
        const std::u16string useName = KxStepEntityName(oe->name);
        auto* eu = new KxdbEDGEuse(edge.get(), loop.get(), first, oe->orientation != kLogicalFalse, Table(cv),
                                   useName.empty() ? nullptr : useName.c_str(), first && first->GetPartner());
        if (!first)
            cached.reset(eu);
    }
    if (loop->EuCount() == 0)
        return {};
    return loop;
}

KxrPTR<KxdbLOOP> KxStepPolyLoopToDb(KxstepIMPORT& cv, const KxstepAent& loopEnt, int32_t number)
{
    const auto& pl = static_cast<const KxstepPOLYloop&>(loopEnt);
    const size_t n = pl.refs.size();
    if (n < 3)
        return {};
    const std::u16string name = KxStepEntityName(pl.name);
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(Table(cv), name.empty() ? nullptr : name.c_str()));
    for (size_t i = 0; i < n; ++i) {
        const KxstepCARTEpoint* p = PointOf(cv.reading, pl.refs[i]);
        const KxstepCARTEpoint* q = PointOf(cv.reading, pl.refs[(i + 1) % n]);
        if (!p || !q)
            continue;
        KxdbVERTEX* a = KxStepPointVertex(cv, *p);
        KxdbVERTEX* b = KxStepPointVertex(cv, *q);
        if (!a || !b) {
            KxStepLoseInstance(cv, number, u"a polygon point is not finite");
            return {};
        }
        if (a == b)
            continue;
        std::vector<KxdbEDGE*> joining;
        a->EdgesTo(b, joining);
        if (joining.size() == 1 && joining[0]->FreeP() && joining[0]->RepEu()) {
            KxdbEDGE* e = joining[0];
            new KxdbEDGEuse(e, loop.get(), e->RepEu(), e->StartVtx() == a, Table(cv));
        } else {
            KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(a->Point(), b->Point(), 1, 3);
            if (!seg)
                continue;
            new KxdbEDGEuse(new KxdbEDGE(a, b, seg.get(), Table(cv)), loop.get(), nullptr, true, Table(cv));
        }
    }
    if (loop->EuCount() == 0)
        return {};
    return loop;
}

// ---- faces

namespace
{

// One face on its way into the model. Its conversion has three steps: the loops (which share
// edges and vertices with the faces before it through the caches), the surface (which reads the
// loops and the reading model and writes nothing else) and the face itself.
struct KxstepFACEwork {
    const KxstepFACEsurface* face = nullptr; // null: the shell entry is no face
    int32_t number = 0;
    bool reversed = false;    // the shell uses the face turned over (an ORIENTED_FACE of .F.)
    bool boundTurned = false; // its bound is taken the other way round, as its neighbours need
    bool senseTurned = false; // its sense is turned, as its neighbours need
    std::vector<KxrPTR<KxdbLOOP>> loops;
    KxgeomBOX vertexBox;
    KximportSEAM seam; // where the loops want the surface's seam
    const KxstepAent* surfaceEnt = nullptr;
    KxrPTR<KxgeomBSPLsrf> srf;
    bool failed = false;
    bool surfaceFailed = false; // the loops were made, the surface not
    // Set while the face is converted beside others: where its messages end in the text its
    // loops and its surface wrote to, and what they threw.
    size_t loopsTextEnd = 0;
    size_t surfaceTextBegin = 0, surfaceTextEnd = 0;
    size_t surfaceText = 0; // the text its surface wrote to
    std::exception_ptr error;
};

// The loops of the face from its bounds; vertex loops only widen the box the surface is built
// over.
void MakeFaceLoops(KxstepIMPORT& cv, KxstepFACEwork& w)
{
    const KxstepFACEsurface& f = *w.face;
    for (const int32_t ref : f.bounds) {
        const KxstepAent* b = cv.reading.FindInstance(ref);
        if (!b || (b->typeCode != kFaceBound && b->typeCode != kFaceOuterBound)) {
            KxStepLoseInstance(cv, w.number, u"a bound of the face is no face bound");
            continue;
        }
        const auto& fb = static_cast<const KxstepFACEbound&>(*b);
        const KxstepAent* l = cv.reading.FindInstance(fb.bound);
        if (l && l->typeCode == kVertexLoop) {
            const auto& vl = static_cast<const KxstepVERTEXloop&>(*l);
            if (const KxstepCARTEpoint* p = VertexPointOf(cv.reading, vl.vertex))
                w.vertexBox.AddPt(p->xyz);
            continue;
        }
        KxrPTR<KxdbLOOP> loop;
        if (l && l->typeCode == kEdgeLoop)
            loop = KxStepEdgeLoopToDb(cv, *l, fb.bound);
        else if (l && l->typeCode == kPolyLoop)
            loop = KxStepPolyLoopToDb(cv, *l, fb.bound);
        if (!loop) {
            KxStepLoseInstance(cv, w.number, u"a loop of the face could not be made");
            w.failed = true;
            KxImportForgetLoops(cv.edgeCache, w.loops);
            return;
        }
        if (((fb.orientation == kLogicalFalse) != w.reversed) != w.boundTurned)
            loop->Reverse();
        w.loops.push_back(loop);
    }
    const std::vector<KxdbLOOP*> raw = KxLoopPtrs(w.loops);
    w.seam = KxImportSeamOfLoops(raw);
    w.surfaceEnt = cv.reading.FindInstance(f.geometry);
}

// Whether the face's surface runs against the face's sense as the shell uses it.
bool TurnedP(const KxstepFACEwork& w)
{
    return ((w.face->sameSense == kLogicalFalse) != w.reversed) != w.senseTurned;
}

// Places the seam of the face's surface as every reader does (KxImportPlaceFaceSeam), knowing the
// surface's analytic form or, for a surface of revolution, its axis.
void PlaceSeam(KxstepMODEL& reading, const KxstepFACEwork& w, const std::vector<KxdbLOOP*>& raw)
{
    KximportANALYTIC form;
    KxframeREC axis;
    KximportSEAMsurface known;
    if (w.surfaceEnt && KxStepAnalyticForm(*w.surfaceEnt, reading, TurnedP(w), form))
        known.form = &form;
    else if (w.surfaceEnt && KxStepRevolutionAxis(*w.surfaceEnt, reading, axis))
        known.revolutionAxis = &axis;
    KxImportPlaceFaceSeam(*w.srf, w.seam, KxBdryOfLoops(raw), known, KxGetTolerances());
}

// The surface of the face over the box of its loops. Reads the loops, their edges and the reading
// model and changes none of them, so the surfaces of several faces may be made at once.
void MakeFaceSurface(KxstepMODEL& reading, KxmsgSTREAM& ms, KxstepFACEwork& w)
{
    if (w.failed)
        return;
    const std::vector<KxdbLOOP*> raw = KxLoopPtrs(w.loops);
    KxgeomBOX box;
    KxLoopsCrvBox(raw, box);
    KxBoxMergeInto(box, w.vertexBox);
    w.srf = KxStepSurfaceToBspl(ms, w.surfaceEnt, reading, raw, box, TurnedP(w), &w.vertexBox);
    if (!w.srf) {
        KxStepLoseInstance(ms, w.number, u"the surface of the face could not be converted");
        w.failed = true;
        w.surfaceFailed = true;
    } else {
        PlaceSeam(reading, w, raw);
    }
}

// The face of its loops and surface (null, with a warning, when it cannot be made).
KxrPTR<KxdbFACE> MakeFace(KxstepIMPORT& cv, KxstepFACEwork& w)
{
    const KxstepFACEsurface& f = *w.face;
    if (!w.failed) {
        KxImportJoinBandLoops(*w.srf, w.loops, Table(cv), KxGetTolerances());
        KxImportOrderWholeTorusLoop(*w.srf, w.loops, TurnedP(w), KxGetTolerances());
        if (KxImportWholeSurfaceLoopP(*w.srf, w.loops, KxGetTolerances()))
            KxImportForgetLoops(cv.edgeCache, w.loops);
        if (TurnedP(w))
            w.srf->ReverseU();
    }
    if (!w.failed && w.loops.empty()) {
        Kxtolerances& tol = KxGetTolerances();
        const int code = w.surfaceEnt ? w.surfaceEnt->typeCode : 0;
        if (code == kSphericalSurface || code == kToroidalSurface || w.srf->FullyClosedP(tol)) {
            KxrPTR<KxdbLOOP> natural = KxMakeSrfBoxLoop(*w.srf, tol, Table(cv));
            if (natural)
                w.loops.push_back(natural);
        }
        if (w.loops.empty()) {
            KxStepLoseInstance(cv, w.number, u"the face has no bound and its surface is not closed");
            w.failed = true;
        }
    }
    if (w.failed) {
        KxImportForgetLoops(cv.edgeCache, w.loops);
        return {};
    }
    const std::u16string name = KxStepEntityName(f.name);
    KxrPTR<KxdbFACE> face(
        new KxdbFACE(w.srf.get(), Table(cv), name.empty() ? nullptr : name.c_str(), w.loops.front().get()));
    for (size_t i = 1; i < w.loops.size(); ++i)
        face->AddLoop(w.loops[i].get());
    KxstepIMPORT::Tag(*face, w.number);
    cv.ApplyPresentation(*face, w.number);
    cv.reading.CountConverted(*w.face);
    return face;
}

// The entries of a shell: faces (turned over where an ORIENTED_FACE says so), or null for an entry
// that is none.
struct KxstepSHELLentry {
    const KxstepAent* face = nullptr;
    int32_t ref = 0;
    bool reversed = false;
    bool boundTurned = false; // its one bound runs the way its neighbours' do: taken the other way
    bool senseTurned = false; // its sense keeps the part of its surface the solid has not: turned
};

// The face converted step after step; `counted` when the progress has counted it already.
KxrPTR<KxdbFACE> ConvertFace(KxstepIMPORT& cv, const KxstepAent& faceEnt, int32_t number, bool counted,
                             bool reversed = false, bool boundTurned = false, bool senseTurned = false)
{
    if (!counted)
        cv.io.progress.AddProgress(1.0);
    KxstepFACEwork w;
    w.face = &static_cast<const KxstepFACEsurface&>(faceEnt);
    w.number = number;
    w.reversed = reversed;
    w.boundTurned = boundTurned;
    w.senseTurned = senseTurned;
    MakeFaceLoops(cv, w);
    MakeFaceSurface(cv.reading, cv.Messages(), w);
    return MakeFace(cv, w);
}

void AddFaceOfEntry(KxstepIMPORT& cv, KxdbSHELL& shell, const KxstepSHELLentry& e, int32_t number,
                    bool counted)
{
    if (!e.face) {
        KxStepLoseInstance(cv, number, u"an entry of the shell is no face");
        return;
    }
    if (KxrPTR<KxdbFACE> face =
            ConvertFace(cv, *e.face, e.ref, counted, e.reversed, e.boundTurned, e.senseTurned))
        shell.AddFace(face.get(), false);
}

// The fewest surfaces a pool item makes.
constexpr size_t kSurfacesPerRun = 32;

// The faces of the entries in phases: the loops of every face in face order, the surfaces on the
// worker pool, the faces in face order (each face's messages written there, in the order the
// face by face conversion writes them). The surface of a face that cannot be made leaves its edges
// to the faces after it: their loops are let go and they are converted face by face.
void AddFacesInPhases(KxstepIMPORT& cv, KxdbSHELL& shell, const std::vector<KxstepSHELLentry>& entries,
                      int32_t number)
{
    std::vector<KxstepFACEwork> works(entries.size());
    KxmsgHELD loopsHeld;
    size_t made = 0; // entries whose loops were made (or tried, for the one that threw)
    {
        KxmsgREDIRECT redirect(&loopsHeld.Stream());
        KxmsgSTREAM* const before = cv.messages;
        cv.messages = &loopsHeld.Stream();
        for (; made < entries.size(); ++made) {
            KxstepFACEwork& w = works[made];
            if (entries[made].face) {
                w.face = static_cast<const KxstepFACEsurface*>(entries[made].face);
                w.number = entries[made].ref;
                w.reversed = entries[made].reversed;
                w.boundTurned = entries[made].boundTurned;
                w.senseTurned = entries[made].senseTurned;
                cv.io.progress.AddProgress(1.0);
                try {
                    MakeFaceLoops(cv, w);
                } catch (...) {
                    w.error = std::current_exception();
                }
            }
            w.loopsTextEnd = loopsHeld.Size();
            if (w.error) {
                ++made;
                break;
            }
        }
        cv.messages = before;
    }
    const std::string loopsText = loopsHeld.TakeText();

    // The edge curves are read by several faces at once from here on.
    std::vector<size_t> pending;
    for (size_t i = 0; i < made; ++i) {
        const KxstepFACEwork& w = works[i];
        if (!w.face || w.failed || w.error)
            continue;
        pending.push_back(i);
        for (const auto& l : w.loops) {
            KxpLiter<KxdbEDGEuse*, KxeuRING> it(l->Ring());
            while (KxdbEDGEuse* eu = it.NextItem())
                if (KxdbEDGE* e = eu->GetEdge(); e && e->Crv())
                    e->Crv()->BuildSharedCaches();
        }
    }
    // Runs of faces, a few a worker; a surface is often quickly made, so a run is not short, and
    // fewer faces than two runs are made on this thread.
    KxthreadPOOL pool(pending.size() >= 2 * kSurfacesPerRun);
    const size_t runs = pool.ParallelP() ? std::clamp(pending.size() / kSurfacesPerRun, size_t(1),
                                                      size_t(4 * pool.ThreadMax()))
                                         : 1;
    std::vector<KxmsgHELD> surfaceHeld(runs);
    for (size_t r = 0; r < runs; ++r) {
        const size_t from = pending.size() * r / runs, to = pending.size() * (r + 1) / runs;
        pool.Submit([&, r, from, to] {
            KxmsgHELD& held = surfaceHeld[r];
            KxmsgREDIRECT redirect(&held.Stream());
            for (size_t k = from; k < to; ++k) {
                KxstepFACEwork& w = works[pending[k]];
                w.surfaceText = r;
                w.surfaceTextBegin = held.Size();
                try {
                    MakeFaceSurface(cv.reading, held.Stream(), w);
                } catch (...) {
                    w.error = std::current_exception();
                }
                w.surfaceTextEnd = held.Size();
            }
        });
    }
    pool.WaitAll();
    std::vector<std::string> surfaceTexts;
    for (KxmsgHELD& held : surfaceHeld)
        surfaceTexts.push_back(held.TakeText());

    // The faces after the i-th as if they had not been started: their loops let go, and with them
    // the edges they made first.
    const auto forgetAfter = [&](size_t i) {
        for (size_t j = i + 1; j < made; ++j)
            KxImportForgetLoops(cv.edgeCache, works[j].loops);
    };
    size_t loopsTextBegin = 0;
    for (size_t i = 0; i < made; ++i) {
        KxstepFACEwork& w = works[i];
        const std::string_view loopsPart(loopsText);
        cv.Messages().PutCaptured(loopsPart.substr(loopsTextBegin, w.loopsTextEnd - loopsTextBegin));
        loopsTextBegin = w.loopsTextEnd;
        if (w.surfaceTextEnd > w.surfaceTextBegin) {
            const std::string_view surfacePart(surfaceTexts[w.surfaceText]);
            cv.Messages().PutCaptured(
                surfacePart.substr(w.surfaceTextBegin, w.surfaceTextEnd - w.surfaceTextBegin));
        }
        if (w.error) {
            forgetAfter(i);
            std::rethrow_exception(w.error);
        }
        if (!w.face) {
            KxStepLoseInstance(cv, number, u"an entry of the shell is no face");
            continue;
        }
        const bool hadLoops = !w.loops.empty();
        if (KxrPTR<KxdbFACE> face = MakeFace(cv, w))
            shell.AddFace(face.get(), false);
        if (!w.surfaceFailed || !hadLoops)
            continue;
        // The faces after this one share the edges it made first; face by face they would have
        // made their own.
        forgetAfter(i);
        works.clear();
        for (size_t j = i + 1; j < entries.size(); ++j)
            AddFaceOfEntry(cv, shell, entries[j], number, j < made);
        return;
    }
}

} // namespace

KxrPTR<KxdbFACE> KxStepFaceToDb(KxstepIMPORT& cv, const KxstepAent& faceEnt, int32_t number)
{
    return ConvertFace(cv, faceEnt, number, false);
}

// ---- shells and bodies

namespace
{

// The face a shell lists under ref, through the ORIENTED_FACEs that turn it (null when it is no
// face): its own number, and whether it is used turned over.
KxstepSHELLentry ShellFace(const KxstepMODEL& reading, int32_t ref)
{
    KxstepSHELLentry e;
    e.ref = ref;
    const KxstepAent* f = reading.FindInstance(ref);
    for (int depth = 0; f && f->typeCode == kOrientedFace && depth < 8; ++depth) {
        const auto& of = static_cast<const KxstepORIENTEDface&>(*f);
        if (of.orientation == kLogicalFalse)
            e.reversed = !e.reversed;
        e.ref = of.element;
        f = reading.FindInstance(of.element);
    }
    if (f && (f->typeCode == kAdvancedFace || f->typeCode == kFaceSurface))
        e.face = f;
    return e;
}

// One use of an edge curve by a face of a shell: the entry, and whether the face's boundary runs
// along the curve's sense there (the oriented edge, its bound and the face's turn taken together).
struct KxstepEDGEuseREC {
    size_t entry = 0;
    bool along = true;
};

// The edge curves a face's bounds use, each with the direction its boundary runs; false when a
// bound is no loop of oriented edges.
bool FaceEdgeUses(const KxstepMODEL& reading, const KxstepSHELLentry& e, size_t index,
                  std::vector<std::pair<int32_t, KxstepEDGEuseREC>>& uses, size_t& edgeLoops)
{
    const auto& f = static_cast<const KxstepFACEsurface&>(*e.face);
    edgeLoops = 0;
    for (const int32_t ref : f.bounds) {
        const KxstepAent* b = reading.FindInstance(ref);
        if (!b || (b->typeCode != kFaceBound && b->typeCode != kFaceOuterBound))
            return false;
        const auto& fb = static_cast<const KxstepFACEbound&>(*b);
        const KxstepAent* l = reading.FindInstance(fb.bound);
        if (l && l->typeCode == kVertexLoop)
            continue;
        if (!l || l->typeCode != kEdgeLoop)
            return false;
        ++edgeLoops;
        const bool turned = (fb.orientation == kLogicalFalse) != e.reversed;
        for (const int32_t oeRef : static_cast<const KxstepEDGEloop&>(*l).refs) {
            const auto* oe = static_cast<const KxstepORIENTEDedge*>(reading.FindTyped(oeRef, kOrientedEdge));
            if (!oe || !reading.FindTyped(oe->edge, kEdgeCurve))
                return false;
            uses.push_back({oe->edge, {index, (oe->orientation != kLogicalFalse) != turned}});
        }
    }
    return true;
}

// The axis of a placement (its z axis); false when it cannot be read.
bool PlacementAxis(const KxstepMODEL& reading, int32_t placement, double* axis)
{
    double a[12];
    if (!reading.PlacementFrame(placement, a))
        return false;
    std::copy(a + 9, a + 12, axis);
    return true;
}

// Whether the part of a sphere that a face keeps lies on the outer side of a plane face beside it,
// where the two meet along a circle in that plane: there the face would leave the solid's material
// (which its neighbour has on its inner side) instead of bounding it. `along` is the way the
// sphere face's boundary runs along the edge curve. False when the edge is no circle about the
// plane's normal or the planes and senses cannot be read.
bool PartOutsideNeighbourP(const KxstepMODEL& reading, const KxstepSHELLentry& sphereFace, bool along,
                           int32_t edgeRef, const KxstepSHELLentry& planeFace)
{
    const auto& sf = static_cast<const KxstepFACEsurface&>(*sphereFace.face);
    const auto& pf = static_cast<const KxstepFACEsurface&>(*planeFace.face);
    const auto* plane = static_cast<const KxstepPLANE*>(reading.FindTyped(pf.geometry, kPlane));
    const auto* ec = static_cast<const KxstepEDGEcurve*>(reading.FindTyped(edgeRef, kEdgeCurve));
    const KxstepAent* geometry = ec ? KxStepCurve3d(ec->geometry, reading) : nullptr;
    if (!plane || !geometry || geometry->typeCode != kCircle)
        return false;
    double n[3], a[3];
    if (!PlacementAxis(reading, plane->position, n) ||
        !PlacementAxis(reading, static_cast<const KxstepCIRCLE&>(*geometry).position, a))
        return false;
    // The neighbour's outward normal, and the way the sphere face's boundary turns about it.
    const bool planeOut = (pf.sameSense != kLogicalFalse) != planeFace.reversed;
    const double cosine = KxDotProduct(a, n, 3) * (planeOut ? 1.0 : -1.0);
    if (!(std::fabs(cosine) > 0.99))
        return false;
    const bool turnsAboutNormal = (cosine > 0.0) == ((ec->sameSense != kLogicalFalse) == along);
    // Seen from outside the sphere, a boundary that turns about a direction keeps the part towards
    // it on its left; a face against the sphere keeps the other part.
    const bool faceOut = (sf.sameSense != kLogicalFalse) != sphereFace.reversed;
    return turnsAboutNormal == faceOut;
}

// A loop on a sphere parts it in two, and the loop's direction with the face's sense says which
// part is the face. Some writers leave such a face's one bound running the way its neighbours run
// along their common edges. When every edge the face shares runs so, one of the two is turned: the
// face as a whole (its part kept, its sense turned: the body's preparation does that), or its bound
// alone (the other part, its sense kept). A plane disc that closes the solid with it along a circle
// says which: the part the face keeps must lie on the disc's inner side, the solid's. Where the
// face's own part lies on the outer side, its bound is taken the other way round; where its bound
// agrees with the disc's and its sense keeps the outer part, its sense is turned. Each is named in
// a warning.
void TurnBoundsAgainstNeighbours(KxstepIMPORT& cv, std::vector<KxstepSHELLentry>& entries)
{
    std::vector<std::pair<int32_t, KxstepEDGEuseREC>> uses;
    std::vector<char> sphereLoop(entries.size(), 0);
    std::vector<std::pair<size_t, size_t>> own(entries.size(), {0, 0}); // each entry's run of uses
    std::vector<size_t> loopsOf(entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const KxstepSHELLentry& e = entries[i];
        if (!e.face)
            continue;
        size_t edgeLoops = 0;
        const size_t before = uses.size();
        if (!FaceEdgeUses(cv.reading, e, i, uses, edgeLoops)) {
            uses.resize(before);
            continue;
        }
        const KxstepAent* srf =
            cv.reading.FindInstance(static_cast<const KxstepFACEsurface&>(*e.face).geometry);
        sphereLoop[i] = srf && srf->typeCode == kSphericalSurface && edgeLoops == 1;
        loopsOf[i] = edgeLoops;
        own[i] = {before, uses.size()};
    }
    if (std::find(sphereLoop.begin(), sphereLoop.end(), 1) == sphereLoop.end())
        return;
    std::unordered_map<int32_t, std::vector<KxstepEDGEuseREC>> byEdge;
    for (const auto& [edge, use] : uses)
        byEdge[edge].push_back(use);
    // Whether entry j is a plane face whose one loop runs along edges it shares with entry i alone
    // (a disc cut off the sphere, not a face round a hole).
    const auto discOf = [&](size_t j, size_t i) {
        const auto& f = static_cast<const KxstepFACEsurface&>(*entries[j].face);
        if (loopsOf[j] != 1 || !cv.reading.FindTyped(f.geometry, kPlane))
            return false;
        for (size_t k = own[j].first; k < own[j].second; ++k) {
            const std::vector<KxstepEDGEuseREC>& list = byEdge[uses[k].first];
            if (list.size() != 2 || (list[0].entry != i && list[1].entry != i))
                return false;
        }
        return true;
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!sphereLoop[i])
            continue;
        int with = 0, against = 0;
        bool outside = false, decided = false;
        for (size_t k = own[i].first; k < own[i].second; ++k) {
            const std::vector<KxstepEDGEuseREC>& list = byEdge[uses[k].first];
            if (list.size() != 2 || list[0].entry == list[1].entry)
                continue;
            const KxstepEDGEuseREC& other = list[0].entry == i ? list[1] : list[0];
            ++(list[0].along == list[1].along ? with : against);
            if (!decided && !sphereLoop[other.entry] && discOf(other.entry, i)) {
                decided = true;
                outside = PartOutsideNeighbourP(cv.reading, entries[i], uses[k].second.along, uses[k].first,
                                                entries[other.entry]);
            }
        }
        if (!outside || (with > 0) == (against > 0))
            continue;
        if (with > 0) {
            entries[i].boundTurned = true;
            KxStepWarnInstance(
                cv, entries[i].ref,
                u"the bound of the face runs the way its neighbours run along their common "
                u"edges: taken the other way round, so that the face keeps the side of the solid");
        } else {
            // The bound agrees with the disc's and the sense keeps the part outside it: the two
            // would close on the wrong side of the disc, inside out.
            entries[i].senseTurned = true;
            KxStepWarnInstance(
                cv, entries[i].ref,
                u"the face's sense keeps the part of the sphere outside the solid its neighbours "
                u"bound: turned, so that the face keeps the side of the solid");
        }
    }
}

} // namespace

void KxStepShellToShells(KxstepIMPORT& cv, const KxstepAent& shellEnt, int32_t number,
                         std::vector<KxrPTR<KxdbSHELL>>& out)
{
    const auto& s = static_cast<const KxstepMETAent&>(shellEnt);
    const std::u16string name = KxStepEntityName(s.name);
    KxrPTR<KxdbSHELL> shell(
        new KxdbSHELL(Table(cv), name.empty() ? nullptr : name.c_str(), KxdbSHELL::kClosed));
    KxstepIMPORT::Tag(*shell, number);
    std::vector<KxstepSHELLentry> entries;
    entries.reserve(s.items.size());
    std::unordered_set<int32_t> listed;
    for (const int32_t ref : s.items) {
        // A face listed twice is one face: a second copy would use each of its edges twice more.
        if (!listed.insert(ref).second) {
            KxStepWarnInstance(cv, ref, u"the face is listed twice in its shell: read once");
            continue;
        }
        KxstepSHELLentry e = ShellFace(cv.reading, ref);
        if (!e.face)
            e.ref = ref;
        entries.push_back(e);
    }
    TurnBoundsAgainstNeighbours(cv, entries);
    if (entries.size() >= cv.phasedFaces) {
        AddFacesInPhases(cv, *shell, entries, number);
    } else {
        for (const KxstepSHELLentry& e : entries)
            AddFaceOfEntry(cv, *shell, e, number, false);
    }
    if (shell->Faces().EmptyP()) {
        KxStepLoseInstance(cv, number, u"the shell has no face that could be converted");
        return;
    }
    KxSplitShellAtNonManifoldEdges(*shell, &cv.model, out, KxGetTolerances());
}

namespace
{

// The shells of a solid's outer CLOSED_SHELL; false (named in a warning) without one.
bool OuterShells(KxstepIMPORT& cv, const KxstepMANIsolidBREP& solid, int32_t number, bool nested,
                 std::vector<KxrPTR<KxdbSHELL>>& shells)
{
    if (!nested)
        cv.reading.CountTopLevel(solid);
    const KxstepMETAent* outer = ShellOf(cv.reading, solid.outer, true);
    if (!outer) {
        KxStepLoseInstance(cv, number, u"the solid has no closed shell");
        return false;
    }
    ShellToShellsSafe(cv, *outer, solid.outer, shells);
    return true;
}

} // namespace

void KxStepSolidsToBodies(KxstepIMPORT& cv, const KxstepAent& solid, int32_t number, bool nested,
                          std::vector<KxrPTR<KxdbBODY>>& out)
{
    const auto& b = static_cast<const KxstepMANIsolidBREP&>(solid);
    std::vector<KxrPTR<KxdbSHELL>> shells;
    if (!OuterShells(cv, b, number, nested, shells))
        return;
    const size_t from = out.size();
    for (const auto& s : shells)
        out.push_back(ShellBody(cv, s.get(), &b.name, number, b.outer));
    SeparateVertices(cv, out, from);
    if (!nested && out.size() > from)
        cv.reading.CountConverted(solid);
}

void KxStepBrepWithVoidsToBodies(KxstepIMPORT& cv, const KxstepAent& solid, int32_t number, bool nested,
                                 std::vector<KxrPTR<KxdbBODY>>& out)
{
    const auto& b = static_cast<const KxstepBREPwithVOIDS&>(solid);
    std::vector<KxrPTR<KxdbSHELL>> shells;
    if (!OuterShells(cv, b, number, nested, shells))
        return;
    const size_t from = out.size();
    KxdbBODY* one = nullptr;
    if (shells.size() == 1 && shells[0]->kind == KxdbSHELL::kClosed) {
        out.push_back(ShellBody(cv, shells[0].get(), &b.name, number, b.outer));
        one = out.back().get();
    } else {
        for (const auto& s : shells)
            out.push_back(ShellBody(cv, s.get(), &b.name, number, b.outer));
    }
    for (const int32_t ref : b.voids) {
        const auto* oc =
            static_cast<const KxstepORIENTEDclosedSHELL*>(cv.reading.FindTyped(ref, kOrientedClosedShell));
        const KxstepMETAent* inner = oc ? ShellOf(cv.reading, oc->element, true) : nullptr;
        if (!inner) {
            KxStepLoseInstance(cv, ref == kStepUnsetRef ? number : ref,
                               u"the void is no oriented closed shell");
            continue;
        }
        std::vector<KxrPTR<KxdbSHELL>> voids;
        ShellToShellsSafe(cv, *inner, oc->element, voids);
        for (const auto& v : voids) {
            if (oc->orientation == kLogicalFalse) {
                KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> it(v->Faces());
                while (KxdbFACE* face = it.NextItem())
                    face->SwapUV();
            }
            if (one && v->kind == KxdbSHELL::kClosed)
                one->AddShell(v.get());
            else
                out.push_back(ShellBody(cv, v.get(), &b.name, number, oc->element));
        }
    }
    SeparateVertices(cv, out, from);
    if (!nested && out.size() > from)
        cv.reading.CountConverted(solid);
}

void KxStepShellBasedModelToBodies(KxstepIMPORT& cv, const KxstepAent& modelEnt, int32_t number, bool nested,
                                   KxstepENTlist& out)
{
    const auto& m = static_cast<const KxstepMETAent&>(modelEnt);
    if (!nested)
        cv.reading.CountTopLevel(modelEnt);
    const bool oneNamed = m.items.size() == 1 && !KxStepEntityName(m.name).empty();
    bool any = false;
    for (const int32_t ref : m.items) {
        cv.FreeGeomCache();
        const KxstepMETAent* s = ShellOf(cv.reading, ref, false);
        if (!s) {
            KxStepLoseInstance(cv, number, u"a boundary of the shell-based model is no open or closed shell");
            continue;
        }
        std::vector<KxrPTR<KxdbSHELL>> shells;
        ShellToShellsSafe(cv, *s, ref, shells);
        std::vector<KxrPTR<KxdbBODY>> bodies;
        for (const auto& sh : shells)
            bodies.push_back(ShellBody(cv, sh.get(), oneNamed ? &m.name : &s->name, ref, ref));
        SeparateVertices(cv, bodies, 0);
        for (auto& body : bodies) {
            out.emplace_back(body.get());
            any = true;
        }
    }
    if (!nested && any)
        cv.reading.CountConverted(modelEnt);
}

// ---- free entities

namespace
{

void FindSolidFaces(KxstepIMPORT& cv)
{
    cv.solidFacesFound = true;
    const auto addShell = [&cv](int32_t ref) {
        if (const KxstepMETAent* shell = ShellOf(cv.reading, ref, true))
            for (const int32_t f : shell->items)
                if (const KxstepAent* e = ShellFace(cv.reading, f).face)
                    cv.solidFaces.insert(e);
    };
    cv.reading.ForEachInstance([&](int32_t, KxstepAent* e) {
        if (e->typeCode != kManifoldSolidBrep && e->typeCode != kFacetedBrep && e->typeCode != kBrepWithVoids)
            return;
        addShell(static_cast<const KxstepMANIsolidBREP*>(e)->outer);
        if (e->typeCode == kBrepWithVoids)
            for (const int32_t v : static_cast<const KxstepBREPwithVOIDS*>(e)->voids)
                if (const auto* oc = static_cast<const KxstepORIENTEDclosedSHELL*>(
                        cv.reading.FindTyped(v, kOrientedClosedShell)))
                    addShell(oc->element);
    });
}

} // namespace

void KxStepFaceToEnts(KxstepIMPORT& cv, const KxstepAent& face, int32_t number, KxstepENTlist& out)
{
    if (!cv.solidFacesFound)
        FindSolidFaces(cv);
    if (cv.solidFaces.count(&face))
        return; // its solid converts it
    cv.reading.CountTopLevel(face);
    KxrPTR<KxdbFACE> f = KxStepFaceToDb(cv, face, number);
    if (!f)
        return;
    int32_t outcome = 0;
    std::vector<KxdbBODY*> emptied;
    KxdbBODY* body = f->AttachToBody(&cv.model, outcome, emptied);
    if (outcome == 1 && body) {
        KxstepIMPORT::Tag(*body, number);
        out.emplace_back(body);
    }
    for (KxdbBODY* b : emptied)
        if (b->ShellCount() == 0)
            for (auto it = out.begin(); it != out.end(); ++it)
                if (it->get() == b) {
                    out.erase(it);
                    break;
                }
}

void KxStepSetToDb(KxstepIMPORT& cv, const KxstepAent& set, bool nested, KxstepENTlist& out)
{
    for (const int32_t ref : static_cast<const KxstepMETAent&>(set).items)
        if (const KxstepAent* e = cv.reading.FindInstance(ref))
            KxStepGeomItemToDb(cv, *e, ref, nested, out);
}

namespace
{

KxrPTR<KxdbTOPent> EdgeAsCurve(KxstepIMPORT& cv, const KxstepEDGEcurve& ec, bool close, int32_t number)
{
    const KxstepAent* geometry = KxStepCurve3d(ec.geometry, cv.reading);
    const KxstepCARTEpoint* P = VertexPointOf(cv.reading, ec.start);
    const KxstepCARTEpoint* Q = VertexPointOf(cv.reading, ec.end);
    KxrPTR<KxgeomBSPLcrv> c =
        geometry ? KxStepCurveToBspl(geometry, cv.reading, P, Q, close || ec.start == ec.end, DBL_MAX)
                 : nullptr;
    if (!c) {
        KxStepLoseInstance(cv, number, u"the edge curve could not be converted");
        return {};
    }
    KxrPTR<KxdbTOPent> e(new KxdbTOPbsplCRV(c.get(), &cv.model));
    KxStepNameEntity(cv, ec.name, *e);
    KxstepIMPORT::Tag(*e, number);
    cv.ApplyPresentation(*e, number);
    return e;
}

} // namespace

// ---- curve-bounded surfaces

namespace
{

bool BsplBasisP(const KxstepAent& s)
{
    return s.typeCode == kBsplSurfaceWithKnots ||
           (s.typeCode == kComplex && static_cast<const KxstepCMPLXent&>(s).FindPart(kBsplSurfacePart));
}

bool ClosedAnalyticBasisP(int code)
{
    return code == kCylindricalSurface || code == kSphericalSurface || code == kRevolution ||
           code == kToroidalSurface || code == kDegenerateToroidalSurface;
}

} // namespace

KxrPTR<KxgeomBSPLcrv> KxStepBoundarySegmentCurve(KxstepIMPORT& cv, const KxstepAent& seg, bool close,
                                                 int32_t basisRef, const KxgeomBSPLsrf* bspl)
{
    if (KxrPTR<KxgeomBSPLcrv> c = KxStepSegmentCurve(seg, cv.reading, close))
        return c;
    if (!bspl || seg.typeCode != kCompositeCurveSegment)
        return {};
    const auto& s = static_cast<const KxstepCOMPcrvSEG&>(seg);
    std::vector<KxrPTR<KxgeomBSPLcrv>> pcurves;
    if (!KxStepSurfaceCurvePcurves(cv.reading.FindInstance(s.parentCurve), cv.reading, basisRef, pcurves))
        return {};
    std::vector<KxrPTR<KxgeomBSPLcrv>> images;
    for (const auto& p : pcurves) {
        bool ok = false;
        KxrPTR<KxgeomBSPLcrv> image = KxPscCrvTo3DJoined(*bspl, *p, KxGetTolerances(), ok);
        if (!ok)
            return {};
        if (image)
            images.push_back(std::move(image));
    }
    std::vector<const KxgeomBSPLcrv*> view;
    for (const auto& c : images)
        view.push_back(c.get());
    KxrPTR<KxgeomBSPLcrv> c = view.empty() ? nullptr : KxJoinCrvsToBspl(view);
    if (c && s.sameSense == kLogicalFalse)
        c->Reverse();
    return c;
}

namespace
{

// The loop of a BOUNDARY_CURVE or OUTER_BOUNDARY_CURVE through the curves of its segments; null when
// a segment reference leads nowhere or no segment gives a curve.
KxrPTR<KxdbLOOP> BoundaryLoop(KxstepIMPORT& cv, const KxstepCOMPOSITEcurve& boundary, int32_t number,
                              bool closedSurface, int32_t basisRef, const KxgeomBSPLsrf* bspl)
{
    std::vector<KxrPTR<KxgeomBSPLcrv>> curves;
    const bool single = boundary.segments.size() == 1;
    for (const int32_t ref : boundary.segments) {
        const KxstepAent* seg = cv.reading.FindInstance(ref);
        if (!seg)
            return {};
        if (seg->typeCode != kCompositeCurveSegment) {
            KxStepLoseInstance(cv, number, u"an entry of the boundary is no composite curve segment");
            continue;
        }
        if (KxrPTR<KxgeomBSPLcrv> c = KxStepBoundarySegmentCurve(cv, *seg, single, basisRef, bspl))
            curves.push_back(std::move(c));
        else
            KxStepLoseInstance(cv, number, u"a segment of the boundary gives no curve");
    }
    if (curves.empty())
        return {};
    const std::u16string name = KxStepEntityName(boundary.name);
    double gap = 0.0;
    return KxLoopFromCrvs(std::move(curves), nullptr, name.empty() ? nullptr : name.c_str(), Table(cv), gap,
                          KxGetTolerances(), nullptr, !closedSurface);
}

} // namespace

KxrPTR<KxdbBODY> KxStepBoundedSurfaceToBody(KxstepIMPORT& cv, const KxstepAent& item, int32_t number)
{
    const auto& cbs = static_cast<const KxstepCRVbndedSRF&>(item);
    const KxstepAent* basis = cv.reading.FindInstance(cbs.basisSurface);
    if (!basis) {
        KxStepLoseInstance(cv, number, u"the curve-bounded surface has no basis surface");
        return {};
    }
    Kxtolerances& tol = KxGetTolerances();
    KxrPTR<KxgeomBSPLsrf> srf;
    bool closed = ClosedAnalyticBasisP(basis->typeCode);
    double size = 1.0;
    if (BsplBasisP(*basis)) {
        srf = KxStepSurfaceToBspl(cv.Messages(), basis, cv.reading, {}, KxgeomBOX(), false);
        if (!srf) {
            KxStepLoseInstance(cv, number, u"the basis of the curve-bounded surface could not be converted");
            return {};
        }
        closed = srf->ClosedDirs(tol) >= 0;
        size = srf->CtlptBoxSize();
    }
    KxtolSIZEscope sizeScope(tol, size);
    const bool proe = KxSourceSystem().code == KxstepSRC_PROE;

    std::vector<KxrPTR<KxdbLOOP>> loops;
    for (const int32_t ref : cbs.boundaries) {
        const KxstepAent* b = cv.reading.FindInstance(ref);
        if (!b || (b->typeCode != kBoundaryCurve && b->typeCode != kOuterBoundaryCurve)) {
            KxStepLoseInstance(cv, number, u"a boundary of the curve-bounded surface is no boundary curve");
            continue;
        }
        const auto& boundary = static_cast<const KxstepCOMPOSITEcurve&>(*b);
        KxrPTR<KxdbLOOP> loop =
            proe ? KxStepBoundaryLoopPerSegment(cv, boundary, ref, cbs.basisSurface, srf.get())
                 : BoundaryLoop(cv, boundary, ref, closed, cbs.basisSurface, srf.get());
        if (!loop) {
            KxStepLoseInstance(cv, number, u"a boundary of the curve-bounded surface gives no loop");
            continue;
        }
        loops.push_back(loop);
    }
    if (!srf) {
        const std::vector<KxdbLOOP*> raw = KxLoopPtrs(loops);
        KxgeomBOX box;
        KxLoopsCrvBox(raw, box);
        srf = KxStepSurfaceToBspl(cv.Messages(), basis, cv.reading, raw, box, false);
        if (!srf) {
            KxStepLoseInstance(cv, number, u"the basis of the curve-bounded surface could not be converted");
            return {};
        }
    }
    if (proe)
        KxStepFixOuterBoundary(cv, item, loops, *srf);
    if (cbs.implicitOuter == kLogicalTrue)
        if (KxrPTR<KxdbLOOP> natural = KxMakeSrfBoxLoop(*srf, tol, Table(cv)))
            loops.push_back(natural);
    if (loops.empty()) {
        KxStepLoseInstance(cv, number, u"the curve-bounded surface has no usable boundary");
        return {};
    }
    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), Table(cv), nullptr, loops.front().get()));
    for (size_t i = 1; i < loops.size(); ++i)
        face->AddLoop(loops[i].get());
    KxstepIMPORT::Tag(*face, number);
    KxrPTR<KxdbSHELL> shell(new KxdbSHELL(Table(cv), nullptr, KxdbSHELL::kOpen));
    shell->AddFace(face.get(), false);
    KxrPTR<KxdbBODY> body(new KxdbBODY(&cv.model));
    body->AddShell(shell.get());
    body->kind = KxdbBODY::kOpen;
    KxStepNameEntity(cv, cbs.name, *body);
    return body;
}

void KxStepEdgeSetToDb(KxstepIMPORT& cv, const KxstepAent& set, KxstepENTlist& out)
{
    const auto& s = static_cast<const KxstepMETAent&>(set);
    for (const int32_t ref : s.items)
        if (const auto* ec = static_cast<const KxstepEDGEcurve*>(cv.reading.FindTyped(ref, kEdgeCurve)))
            if (KxrPTR<KxdbTOPent> e = EdgeAsCurve(cv, *ec, s.items.size() == 1, ref))
                out.push_back(e);
}

void KxStepGeomItemToDb(KxstepIMPORT& cv, const KxstepAent& item, int32_t number, bool nested,
                        KxstepENTlist& out)
{
    cv.reading.CountTopLevel(item);
    const size_t from = out.size();
    switch (item.typeCode) {
    case kCartesianPoint: {
        const auto& p = static_cast<const KxstepCARTEpoint&>(item);
        out.emplace_back(new KxdbTOPpt(p.xyz[0], p.xyz[1], p.xyz[2], &cv.model));
        break;
    }
    case kCompositeCurve: {
        const auto& comp = static_cast<const KxstepCOMPOSITEcurve&>(item);
        std::vector<KxrPTR<KxgeomBSPLcrv>> curves;
        for (const int32_t ref : comp.segments) {
            const KxstepAent* seg = cv.reading.FindInstance(ref);
            KxrPTR<KxgeomBSPLcrv> c =
                seg ? KxStepSegmentCurve(*seg, cv.reading, comp.segments.size() == 1) : nullptr;
            if (!c) {
                KxStepLoseInstance(cv, number, u"a segment of the composite curve gives no curve");
                continue;
            }
            curves.push_back(c);
        }
        if (curves.size() == 1) {
            out.emplace_back(new KxdbTOPbsplCRV(curves[0].get(), &cv.model));
        } else if (curves.size() > 1) {
            auto* c = new KxdbCOMPOSITE(&cv.model);
            out.emplace_back(c);
            for (const auto& piece : curves)
                c->AppendMember(new KxdbBSPLcrv(piece.get(), Table(cv)));
        }
        if (out.size() > from)
            KxStepNameEntity(cv, comp.name, *out.back());
        break;
    }
    case kEdgeBasedWireframeModel:
    case kShellBasedSurfaceModel:
        KxStepItemToDb(cv, &item, number, nested, out);
        return;
    default: {
        if (KxStepGeometryKind(item) == 1) {
            if (KxrPTR<KxgeomBSPLcrv> c =
                    KxStepCurveToBsplFull(KxStepCurve3d(number, cv.reading), cv.reading, true)) {
                out.emplace_back(new KxdbTOPbsplCRV(c.get(), &cv.model));
                if (const auto* named = dynamic_cast<const KxstepCURVE*>(&item))
                    KxStepNameEntity(cv, named->name, *out.back());
                break;
            }
        }
        if (KxStepGeometryKind(item) == 2) {
            if (KxrPTR<KxgeomBSPLsrf> s =
                    KxStepSurfaceToBspl(cv.Messages(), &item, cv.reading, {}, KxgeomBOX(), false)) {
                out.emplace_back(new KxdbTOPbsplSRF(s.get(), &cv.model));
                if (const auto* named = dynamic_cast<const KxstepSURFACE*>(&item))
                    KxStepNameEntity(cv, named->name, *out.back());
                break;
            }
        }
        switch (item.typeCode) {
        case kAdvancedFace:
        case kFaceSurface:
            KxStepFaceToEnts(cv, item, number, out);
            return;
        case kManifoldSolidBrep:
        case kFacetedBrep:
        case kBrepWithVoids: {
            std::vector<KxrPTR<KxdbBODY>> bodies;
            if (item.typeCode == kBrepWithVoids)
                KxStepBrepWithVoidsToBodies(cv, item, number, false, bodies);
            else
                KxStepSolidsToBodies(cv, item, number, false, bodies);
            for (auto& b : bodies)
                out.emplace_back(b.get());
            return;
        }
        case kEdgeCurve:
            if (KxrPTR<KxdbTOPent> e =
                    EdgeAsCurve(cv, static_cast<const KxstepEDGEcurve&>(item), true, number))
                out.push_back(e);
            break;
        case kOrientedEdge: {
            const auto& oe = static_cast<const KxstepORIENTEDedge&>(item);
            if (const auto* ec =
                    static_cast<const KxstepEDGEcurve*>(cv.reading.FindTyped(oe.edge, kEdgeCurve)))
                if (KxrPTR<KxdbTOPent> e = EdgeAsCurve(cv, *ec, true, number))
                    out.push_back(e);
            break;
        }
        case kCurveBoundedSurface:
            if (KxrPTR<KxdbBODY> body = KxStepBoundedSurfaceToBody(cv, item, number))
                out.emplace_back(body.get());
            break;
        default:
            if (KxStepGeometryKind(item) != 0)
                KxStepLoseInstance(cv, number, u"the geometry could not be converted");
            return;
        }
    }
    }
    for (size_t i = from; i < out.size(); ++i) {
        KxstepIMPORT::Tag(*out[i], number);
        cv.ApplyPresentation(*out[i], number);
    }
    if (out.size() > from)
        cv.reading.CountConverted(item);
}
