// Internals that the files of the ACIS writer share (KxacisWRITE.h is its public face): the token
// output, the curve and surface data of the kernel records and the writer itself, whose parts are
// written by KxacisWRITEgeom.cpp (geometry) and KxacisWRITEbody.cpp (bodies, sheets, wires and
// meshes). Included only by the writer's own sources.
#pragma once

#include "translators/acis/KxacisWRITE.h"
#include "translators/acis/KxasmEXPORT.h"

#include "foundation/Kxvec3.h"
#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxanalyCRV.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxpcrvSIMPLE.h"
#include "geometry/KxpolyAPPROX.h"
#include "measure/KxfaceINTEG.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/Kxlayer.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"
#include "kernel/KxacisGROUP.h"
#include "kernel/KxacisLABEL.h"
#include "kernel/KxacisIO.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "tessellation/KxidxMESH.h"
#include "tessellation/KxmeshTOPOLOGY.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <map>
#include <numbers>
#include <ostream>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace kxacisexp
{

using namespace kxvec3;
using V3 = Vec;
constexpr double kTwoPi = 2 * std::numbers::pi;
// Vertices closer than this become one vertex.
constexpr double kVertexMerge = 1e-6;
// The message when the save version asked for cannot be written.
constexpr int kKxstrAcisVersionRefused = 62583;
// The version of a new document when the one asked for cannot be written.
constexpr int kCurrentVersion = 2800;

inline V3 Of(const double* p)
{
    return {p[0], p[1], p[2]};
}
inline V3 Unit(const V3& a)
{
    const double l = Len(a);
    return l > 0 ? Mul(a, 1.0 / l) : a;
}
// A unit vector perpendicular to the unit vector n.
inline V3 Perpendicular(const V3& n)
{
    double out[3] = {1, 0, 0};
    KxPerpendicularVec(n.data(), out);
    return Unit(Of(out));
}

// The fields a new entity's record carries after those the kernel layer reads, as the save
// version writes them: boxes not yet computed, the convexity of an edge not known, the range of
// a surface or curve unbounded.
inline void NewTail(KxacisENTITY& e, int version)
{
    const bool later = version >= kKxacisPatternIntVersion;
    const auto no = KxacisTOKEN::MakeBool(false);
    const auto unbounded = KxacisTOKEN::MakeWord("I");
    std::vector<KxacisTOKEN>& t = e.tail;
    switch (e.Kind()) {
    case KxacisKIND::Body:
        if (later)
            t = {no};
        if (version >= 2800) {
            auto& b = static_cast<KxacisBODY&>(e);
            b.hasLeadInt = true;
            b.leadInt = 0;
        }
        break;
    case KxacisKIND::Lump:
    case KxacisKIND::Shell:
        if (later)
            t = {no};
        break;
    case KxacisKIND::Face:
        if (later)
            t = {no, no};
        break;
    case KxacisKIND::Loop:
        if (later)
            t = {no, KxacisTOKEN::MakeWord("unknown")};
        break;
    case KxacisKIND::Edge:
        // The convexity came with the edge's parameters.
        if (version >= kKxacisEdgeParamsVersion)
            t = {KxacisTOKEN::MakeStr("unknown")};
        if (later)
            t.push_back(no);
        break;
    case KxacisKIND::Wire:
        t = {KxacisTOKEN::MakePtr(nullptr), KxacisTOKEN::MakeWord("out")};
        if (later)
            t.push_back(no);
        break;
    case KxacisKIND::Plane:
    case KxacisKIND::Cone:
    case KxacisKIND::Sphere:
    case KxacisKIND::Torus:
    case KxacisKIND::Spline:
        t = {unbounded, unbounded, unbounded, unbounded};
        break;
    case KxacisKIND::Intcurve:
        t = {unbounded, unbounded};
        break;
    default:
        break;
    }
}

// The kernel's B-spline data of a model curve (3-D, control points as positions).
inline KxacisBSPLINE CurveData(const KxgeomBSPLcrv& c)
{
    KxacisBSPLINE bs;
    bs.surface = false;
    bs.dim = 3;
    bs.rational = !c.NonrationalP();
    bs.degU = c.Degree();
    bs.countU = c.N() + 1;
    bs.countV = 0;
    bs.knotsU.assign(c.Knots().knots, c.Knots().knots + c.Knots().KnotCount());
    for (int i = 0; i <= c.N(); ++i) {
        double p[3];
        c.GetCtlpt(i, p);
        bs.ctrl.insert(bs.ctrl.end(), p, p + 3);
        if (bs.rational)
            bs.weights.push_back(c.Ctlpt(i)[c.Stride() - 1]);
    }
    return bs;
}

// The kernel's B-spline data of a model surface (u index fastest).
inline KxacisBSPLINE SurfaceData(const KxgeomBSPLsrf& s, int version)
{
    KxacisBSPLINE bs;
    bs.surface = true;
    bs.dim = 3;
    bs.rational = !s.NonrationalP();
    if (bs.rational && version >= kKxacisPatternIntVersion)
        bs.rationalForm = "both";
    const KxbsplKNOTS& u = s.Knots(0);
    const KxbsplKNOTS& v = s.Knots(1);
    bs.degU = u.degree;
    bs.degV = v.degree;
    bs.countU = u.n + 1;
    bs.countV = v.n + 1;
    bs.knotsU.assign(u.knots, u.knots + u.KnotCount());
    bs.knotsV.assign(v.knots, v.knots + v.KnotCount());
    for (int j = 0; j <= v.n; ++j)
        for (int i = 0; i <= u.n; ++i) {
            double p[3];
            s.GetCtlpt(i, j, p);
            bs.ctrl.insert(bs.ctrl.end(), p, p + 3);
            if (bs.rational)
                bs.weights.push_back(s.Ctlpt(i, j)[s.Stride() - 1]);
        }
    return bs;
}

inline std::vector<KxacisTOKEN> Words(std::initializer_list<const char*> words)
{
    std::vector<KxacisTOKEN> out;
    for (const char* w : words)
        out.push_back(KxacisTOKEN::MakeWord(w));
    return out;
}

inline KxacisTOKEN SubToken(std::shared_ptr<KxacisSUB> sub)
{
    KxacisTOKEN t;
    t.kind = KxacisTOK::Sub;
    t.sub = std::move(sub);
    return t;
}

// The writer of records into tokens: B-spline data and fields as a subtype's contents hold them.
class TOKENout final : public KxacisOUT
{
  public:
    explicit TOKENout(int version) : KxacisOUT(version, noIndex) {}
    std::vector<KxacisTOKEN> tokens;

    void Int(int64_t v) override { tokens.push_back(KxacisTOKEN::MakeInt(v)); }
    void Real(double v) override { tokens.push_back(KxacisTOKEN::MakeReal(v)); }
    void PtrIndex(int64_t) override { throw KxacisERROR("a pointer inside a subtype"); }
    void Str(const std::string& v) override { tokens.push_back(KxacisTOKEN::MakeStr(v)); }
    void Word(const std::string& v) override { tokens.push_back(KxacisTOKEN::MakeWord(v)); }
    void Logical(bool v, const char* f, const char* t) override { Word(v ? t : f); }
    void Enum(int64_t v) override { Int(v); }
    void Open() override { throw KxacisERROR("a subtype inside B-spline data"); }
    void Close() override { throw KxacisERROR("a subtype inside B-spline data"); }

  private:
    static inline const std::unordered_map<const KxacisENTITY*, int64_t> noIndex{};
};

// The file form of B-spline data (a pcurve's curve inside an intcurve's subtype).
inline std::vector<KxacisTOKEN> BsplineTokens(const KxacisBSPLINE& bs, int version)
{
    TOKENout out(version);
    out.Bspline(bs);
    return std::move(out.tokens);
}

// The kernel's B-spline data of a 2-D parameter-space curve.
inline KxacisBSPLINE Curve2Data(const KxgeomBSPLcrv& c)
{
    KxacisBSPLINE bs;
    bs.surface = false;
    bs.dim = 2;
    bs.rational = !c.NonrationalP();
    bs.degU = c.Degree();
    bs.countU = c.N() + 1;
    bs.countV = 0;
    bs.knotsU.assign(c.Knots().knots, c.Knots().knots + c.Knots().KnotCount());
    for (int i = 0; i <= c.N(); ++i) {
        double p[3] = {0, 0, 0};
        c.GetCtlpt(i, p);
        bs.ctrl.insert(bs.ctrl.end(), p, p + 2);
        if (bs.rational)
            bs.weights.push_back(c.Ctlpt(i)[c.Stride() - 1]);
    }
    return bs;
}

// A copy of a use's pcurves joined into one, running along the use over its edge curve's
// parameters; null without pcurves.
inline KxrPTR<KxgeomBSPLcrv> UsePcurve(const KxdbEDGEuse& eu)
{
    if (eu.DegenerateP() || !eu.HasPcurvesP())
        return {};
    KxrPTR<KxgeomBSPLcrv> joined = eu.JoinedPcurve();
    if (!joined || joined->RangeEnd() - joined->RangeStart() < 1e-12)
        return {};
    return KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(*joined));
}

// A surface as an intcurve's or a pcurve's subtype holds it: its kind word, its fields and its
// range; a spline's subtype is shared with its record ("{ ref n }" after the first).
inline std::vector<KxacisTOKEN> SurfaceTokens(const KxacisENTITY* s)
{
    std::vector<KxacisTOKEN> t;
    const auto word = [&](const char* w) { t.push_back(KxacisTOKEN::MakeWord(w)); };
    const auto real = [&](double v) { t.push_back(KxacisTOKEN::MakeReal(v)); };
    const auto vec = [&](const KxacisVEC& v) {
        for (double x : v)
            real(x);
    };
    const auto limit = [&](const KxacisLIMIT& l) {
        if (l.finite) {
            word("F");
            real(l.v);
        } else {
            word("I");
        }
    };
    if (const auto* sp = KxAcisAs<KxacisSPLINE>(s)) {
        word("spline");
        word(sp->reversed ? "reversed" : "forward");
        t.push_back(SubToken(sp->sub));
    } else if (const auto* pl = KxAcisAs<KxacisPLANE>(s)) {
        word("plane");
        vec(pl->root);
        vec(pl->normal);
        vec(pl->udir);
        word(pl->reverseV ? "reverse_v" : "forward_v");
    } else if (const auto* co = KxAcisAs<KxacisCONE>(s)) {
        word("cone");
        vec(co->centre);
        vec(co->normal);
        vec(co->major);
        real(co->ratio);
        limit(co->lo);
        limit(co->hi);
        real(co->sinAngle);
        real(co->cosAngle);
        real(co->scale);
        word(co->reversed ? "reversed" : "forward");
    } else if (const auto* sh = KxAcisAs<KxacisSPHERE>(s)) {
        word("sphere");
        vec(sh->centre);
        real(sh->radius);
        vec(sh->udir);
        vec(sh->pole);
        word(sh->reverseV ? "reverse_v" : "forward_v");
    } else if (const auto* to = KxAcisAs<KxacisTORUS>(s)) {
        word("torus");
        vec(to->centre);
        vec(to->normal);
        real(to->major);
        real(to->minor);
        vec(to->udir);
        word(to->reverseV ? "reverse_v" : "forward_v");
    } else {
        word("null_surface");
        return t;
    }
    t.insert(t.end(), s->tail.begin(), s->tail.end());
    return t;
}

// A surface's outward direction at a point: what its normal is when the face runs with it.
struct SRFout {
    KxacisENTITY* surface = nullptr;
    enum { kSame, kPlane, kSphere, kAxial, kTorus } how = kSame;
    V3 centre{}, axis{};
    double major = 0;

    V3 Outward(const V3& p) const
    {
        switch (how) {
        case kPlane:
            return axis;
        case kSphere:
            return Sub(p, centre);
        case kAxial: {
            const V3 r = Sub(p, centre);
            return Sub(r, Mul(axis, Dot(r, axis)));
        }
        case kTorus: {
            const V3 r = Sub(p, centre);
            const V3 radial = Unit(Sub(r, Mul(axis, Dot(r, axis))));
            return Sub(p, Sub(centre, Mul(radial, -std::fabs(major))));
        }
        default:
            return {0, 0, 0};
        }
    }
};

class KxacisWRITER
{
  public:
    KxacisWRITER(const KxioCONTEXT& io, KxacisDOC& d, const KxacisEXPORToptions& o, KxacisWRITTEN& w)
        : io(io), doc(d), options(o), written(w)
    {
    }

    void Entity(KxdbTOPent& e, const KxviewMATRIX* m, const Kxcolor* handedDown,
                const std::vector<Kxlayer*>* layerSource, std::vector<KxacisENTITY*>& out, int depth);
    KxacisENTITY* Group(const std::vector<KxacisENTITY*>& members, const KxdbTOPent& owner,
                        const Kxcolor* colour, const std::vector<Kxlayer*>* layerSource);
    KxacisENTITY* Wcs(const KxdbLCS& lcs);
    // The kernel face written for each model face (a face may be a member of a model group).
    std::unordered_map<const KxdbENTITY*, KxacisENTITY*> facesWritten;

  private:
    template <class T> T* Make(const char* type)
    {
        T* e = doc.Create<T>(type);
        if (!e)
            throw KxacisERROR(std::string("no entity of type ") + type);
        NewTail(*e, doc.header.version);
        return e;
    }
    int Version() const { return doc.header.version; }

    // ---- attributes (each in its own block)
    KxacisATTRIB* Attrib(KxacisENTITY* owner, const char* type, std::vector<KxacisTOKEN> values);
    void SetName(KxacisENTITY* e, const KxdbENTITY& m);
    void SetLayers(KxacisENTITY* e, const std::vector<Kxlayer*>& own, const std::vector<Kxlayer*>* source,
                   bool firstOnly = false);
    void SetBlanked(KxacisENTITY* e);
    void SetColour(KxacisENTITY* e, const Kxcolor* c);
    void SetLineStyle(KxacisENTITY* e, int code);
    static const Kxcolor* Chosen(const KxdbENTITY& e, const Kxcolor* handedDown);

    // ---- geometry (inside the caller's block)
    KxacisENTITY* Curve(const KxgeomBSPLcrv& c, bool closed, double& t0, double& t1);
    KxacisENTITY* Intcurve(const KxgeomBSPLcrv& c, double& t0, double& t1);
    std::shared_ptr<KxacisSUB> IntcurveSub(KxacisBSPLINE bs, const char* name, double fitol,
                                           const KxacisENTITY* s1, const KxacisENTITY* s2,
                                           const KxgeomBSPLcrv* p1, const KxgeomBSPLcrv* p2) const;
    // The edge's INTCURVE as the curve of its faces once they are all written: an intersection,
    // surface or iso-parameter curve, or with "-write_acis_exactintcur" an exact one.
    void EdgeCurveKind(const KxdbEDGE& edge, KxacisEDGE* k);
    // The PCURVE of a coedge of a spline face from its model use's pcurves, or null.
    KxacisPCURVE* Pcurve(KxacisCOEDGE* ce, const KxdbEDGEuse& eu, const KxacisSPLINE& surface);
    SRFout Surface(const KxgeomBSPLsrf& s);
    KxacisENTITY* Spline(const KxgeomBSPLsrf& s);
    KxacisVERTEX* NewVertex(const V3& p);
    KxacisEDGE* NewEdge(KxacisVERTEX* a, KxacisVERTEX* b, KxacisENTITY* curve, double t0, double t1);
    KxacisCOEDGE* NewCoedge(KxacisEDGE* e, bool reversed, KxacisENTITY* owner);
    KxacisTRANSFORM* Transform(const KxviewMATRIX& m);
    // A placement of a rigid matrix with a uniform scale, as a transform holds one.
    static KxacisPLACEMENT Placement(const KxviewMATRIX& m);
    // A note as "Kx_LABEL", or with leaders as "Kx_GENLABEL" over its text and "Kx_LEADER"s, in
    // one block; m places it (an occurrence's matrix), or null.
    KxacisENTITY* Note(const KxdbLABELandSYMBOL& note, const KxviewMATRIX* m);
    // A free leader as a "Kx_LEADER" of its own, in one block.
    KxacisENTITY* FreeLeader(const KxdbLINEARleader& leader, const KxviewMATRIX* m);
    // A leader record as a "Kx_LEADER" (inside the caller's block).
    KxacisLEADER* Leader(const KxleaderREC& rec);
    void SetTransform(KxacisBODY* body, const KxviewMATRIX* m);

    // ---- topology
    KxacisBODY* Body(KxdbBODY& body);
    KxacisFACE* Face(KxdbFACE& face, bool flip, bool open, int bodyFaces);
    KxacisVERTEX* Vertex(KxdbVERTEX* v);
    KxacisEDGE* Edge(KxdbEDGE& e);
    KxacisBODY* SheetBody(const KxgeomBSPLsrf& s);
    KxacisBODY* WireBody(const std::vector<std::pair<KxrPTR<KxgeomBSPLcrv>, const Kxcolor*>>& pieces,
                         const KxdbTOPent& owner, const Kxcolor* colour,
                         const std::vector<Kxlayer*>* layerSource, int lineStyle);
    KxacisBODY* MeshBody(KxdbPOLYGON& mesh);
    KxacisFACE* FacetFace(const std::vector<V3>& pts, const std::vector<KxacisVERTEX*>& vs,
                          const std::function<KxacisCOEDGE*(size_t, KxacisLOOP*)>& coedge, bool twoSided);
    KxacisEDGE* FacetSide(KxacisVERTEX* a, KxacisVERTEX* b);
    KxacisBODY* BodyOfShell(KxacisSHELL* shell);
    void Tail(KxacisENTITY* e, const KxdbTOPent& m, const Kxcolor* c,
              const std::vector<Kxlayer*>* layerSource, bool name = true);

    KxioCONTEXT io;
    KxacisDOC& doc;
    const KxacisEXPORToptions& options;
    KxacisWRITTEN& written;

    // The body being written: its model vertices and edges made so far, and each model vertex's
    // representative among those within kVertexMerge of it.
    std::unordered_map<const KxdbVERTEX*, KxacisVERTEX*> vertices;
    std::unordered_map<const KxdbEDGE*, KxacisEDGE*> edges;
    std::unordered_map<const KxdbVERTEX*, const KxdbVERTEX*> representative;
    std::vector<const KxdbVERTEX*> newVertices;
    std::vector<const KxdbEDGE*> newEdges;
    // The kernel surface of each face of the body written so far, and whether its parameters
    // are the model surface's own (a spline of the surface's net), so that the uses' pcurves hold.
    struct FACEsrf {
        KxacisENTITY* surface = nullptr;
        bool ownParams = false;
    };
    std::unordered_map<const KxdbFACE*, FACEsrf> faceSurfaces;
    // The coedges of the face being written whose uses' pcurves go on them.
    std::vector<std::pair<KxacisCOEDGE*, const KxdbEDGEuse*>> pendingPcurves;
};

} // namespace kxacisexp
