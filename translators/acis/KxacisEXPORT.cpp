#include "translators/acis/KxacisEXPORT.h"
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

namespace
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

V3 Of(const double* p)
{
    return {p[0], p[1], p[2]};
}
V3 Unit(const V3& a)
{
    const double l = Len(a);
    return l > 0 ? Mul(a, 1.0 / l) : a;
}
// A unit vector perpendicular to the unit vector n.
V3 Perpendicular(const V3& n)
{
    double out[3] = {1, 0, 0};
    KxPerpendicularVec(n.data(), out);
    return Unit(Of(out));
}

// The fields a new entity's record carries after those the kernel layer reads, as the save
// version writes them: boxes not yet computed, the convexity of an edge not known, the range of
// a surface or curve unbounded.
void NewTail(KxacisENTITY& e, int version)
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
KxacisBSPLINE CurveData(const KxgeomBSPLcrv& c)
{
    KxacisBSPLINE bs;
    bs.surface = false;
    bs.dim = 3;
    bs.rational = !c.NonrationalP();
    bs.degU = c.Degree();
    bs.countU = c.N() + 1;
    bs.countV = 0;
    bs.knotsU.assign(c.knots.knots, c.knots.knots + c.knots.KnotCount());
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
KxacisBSPLINE SurfaceData(const KxgeomBSPLsrf& s, int version)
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

std::vector<KxacisTOKEN> Words(std::initializer_list<const char*> words)
{
    std::vector<KxacisTOKEN> out;
    for (const char* w : words)
        out.push_back(KxacisTOKEN::MakeWord(w));
    return out;
}

KxacisTOKEN SubToken(std::shared_ptr<KxacisSUB> sub)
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
std::vector<KxacisTOKEN> BsplineTokens(const KxacisBSPLINE& bs, int version)
{
    TOKENout out(version);
    out.Bspline(bs);
    return std::move(out.tokens);
}

// The kernel's B-spline data of a 2-D parameter-space curve.
KxacisBSPLINE Curve2Data(const KxgeomBSPLcrv& c)
{
    KxacisBSPLINE bs;
    bs.surface = false;
    bs.dim = 2;
    bs.rational = !c.NonrationalP();
    bs.degU = c.Degree();
    bs.countU = c.N() + 1;
    bs.countV = 0;
    bs.knotsU.assign(c.knots.knots, c.knots.knots + c.knots.KnotCount());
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
KxrPTR<KxgeomBSPLcrv> UsePcurve(const KxdbEDGEuse& eu)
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
std::vector<KxacisTOKEN> SurfaceTokens(const KxacisENTITY* s)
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
    KxacisWRITER(KxacisDOC& d, const KxacisEXPORToptions& o, KxacisWRITTEN& w)
        : doc(d), options(o), written(w)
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
    KxacisBODY* MeshBody(const KxdbPOLYGON& mesh);
    KxacisBODY* BodyOfShell(KxacisSHELL* shell);
    void Tail(KxacisENTITY* e, const KxdbTOPent& m, const Kxcolor* c,
              const std::vector<Kxlayer*>* layerSource, bool name = true);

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

// ---------------------------------------------------------------- attributes

KxacisATTRIB* KxacisWRITER::Attrib(KxacisENTITY* owner, const char* type, std::vector<KxacisTOKEN> values)
{
    return KxAcisAddAttrib(doc, owner, type, std::move(values));
}

void KxacisWRITER::SetName(KxacisENTITY* e, const KxdbENTITY& m)
{
    if (!e || !m.NameRef())
        return;
    const std::u16string name = m.FullName();
    if (!name.empty())
        KxAcisAddNamedStr(doc, e, "Kx_Name", KxU16ToUtf8(name));
}

void KxacisWRITER::SetLayers(KxacisENTITY* e, const std::vector<Kxlayer*>& own,
                             const std::vector<Kxlayer*>* source, bool firstOnly)
{
    const std::vector<Kxlayer*>& layers = own.empty() && source ? *source : own;
    for (const Kxlayer* l : layers) {
        if (!l || l->Name().empty())
            continue;
        KxAcisAddNamedStr(doc, e, "Kx_Layer", KxU16ToUtf8(l->Name()));
        if (firstOnly)
            break;
    }
}

void KxacisWRITER::SetBlanked(KxacisENTITY* e)
{
    if (e && !KxAcisFindNamed(doc, e, "Kx_Blanked"))
        KxAcisAddNamedInt(doc, e, "Kx_Blanked", 1);
}

void KxacisWRITER::SetLineStyle(KxacisENTITY* e, int code)
{
    if (e && code != 0 && code != 1)
        KxAcisAddNamedInt(doc, e, "Kx_LineStyle", code);
}

// Palette entries 1 to 8 (black, red, green, blue, yellow, magenta, cyan, white) as the kernel's
// colour indices; other colours as RGB, each component clamped into [0, 1]; the default colour
// writes nothing.
void KxacisWRITER::SetColour(KxacisENTITY* e, const Kxcolor* c)
{
    KxcolorTABLE& table = KxGetColorTable();
    if (!e || !c || c == table.DefaultEntityColor())
        return;
    // The palette entries as KxPaletteColor names them (the reader maps the indices back the same
    // way); entry 0 is the default colour.
    if (c == KxPaletteColor(0))
        return;
    static constexpr int kIndexOfEntry[9] = {-1, 0, 1, 2, 3, 5, 6, 4, 7};
    for (int entry = 1; entry <= 8; ++entry)
        if (c == KxPaletteColor(entry)) {
            Attrib(e, "colour-tsl-attrib", {KxacisTOKEN::MakeInt(kIndexOfEntry[entry])});
            return;
        }
    std::vector<KxacisTOKEN> rgb;
    for (int k = 0; k < 3; ++k) {
        const double v = static_cast<double>(c->rgba[k]);
        rgb.push_back(KxacisTOKEN::MakeReal(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0));
    }
    Attrib(e, "rgb_color-st-attrib", std::move(rgb));
}

// The entity's own colour, or the one handed down when it has none other than the default.
const Kxcolor* KxacisWRITER::Chosen(const KxdbENTITY& e, const Kxcolor* handedDown)
{
    const Kxcolor* c = e.OwnColor();
    if ((!c || c == KxGetColorTable().DefaultEntityColor()) && handedDown)
        return handedDown;
    return c;
}

void KxacisWRITER::Tail(KxacisENTITY* e, const KxdbTOPent& m, const Kxcolor* c,
                        const std::vector<Kxlayer*>* layerSource, bool name)
{
    SetColour(e, c);
    SetLayers(e, m.Layers(), layerSource);
    if (m.BlankFlag())
        SetBlanked(e);
    if (name)
        SetName(e, m);
}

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
    const int spans = std::max(static_cast<int>(KxBreakpointsOf(crv->knots).size()) - 1, 1);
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
        pc->knots.Reparam(0.0 - t1, 0.0 - t0);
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
                pc->knots.Reparam(crv->RangeStart(), crv->RangeEnd());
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
        // An offset surface as an explicit B-spline within the model's accuracy.
        Kxtolerances& tol = KxGetTolerances();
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
            // The radius grows along the kernel cone's normal: away from the apex, which the
            // surface's middle point tells when the stored axis might run either way.
            double p[3], n[3];
            int pk = 0;
            s.RobustNormal(0.5 * (s.RangeStart(0) + s.RangeEnd(0)), 0.5 * (s.RangeStart(1) + s.RangeEnd(1)),
                           p, n, pk);
            V3 axis = Unit(Of(co.axis));
            const V3 d = Sub(Of(p), Of(co.basePt));
            const double h = Dot(d, axis);
            const double r = Len(Sub(d, Mul(axis, h)));
            const double shrinking = std::fabs(r - (co.radius - h * std::tan(half)));
            const double growing = std::fabs(r - (co.radius + h * std::tan(half)));
            if (shrinking <= growing)
                axis = Mul(axis, -1);
            auto* e = Make<KxacisCONE>("cone-surface");
            e->centre = Of(co.basePt);
            e->normal = axis;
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

// ---------------------------------------------------------------- bodies

KxacisVERTEX* KxacisWRITER::Vertex(KxdbVERTEX* v)
{
    if (!v)
        throw KxacisERROR("an edge without a vertex");
    auto rep = representative.find(v);
    const KxdbVERTEX* key = rep != representative.end() ? rep->second : v;
    if (auto it = vertices.find(key); it != vertices.end())
        return it->second;
    KxacisVERTEX* made = NewVertex(Of(key->Point()));
    vertices[key] = made;
    newVertices.push_back(key);
    return made;
}

KxacisEDGE* KxacisWRITER::Edge(KxdbEDGE& edge)
{
    if (auto it = edges.find(&edge); it != edges.end())
        return it->second;
    if (!edge.Crv())
        throw KxacisERROR("an edge without a curve");
    KxacisVERTEX* a = Vertex(edge.StartVtx());
    KxacisVERTEX* b = Vertex(edge.EndVtx());
    double t0 = 0, t1 = 1;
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

KxacisFACE* KxacisWRITER::Face(KxdbFACE& face, bool flip, bool open, int bodyFaces)
{
    KxgeomBSPLsrf* srf = face.GetSurface();
    if (!srf)
        throw KxacisERROR("a face without a surface");
    KxGetProgSink().AddProgress(1.0);
    const SRFout so = Surface(*srf);
    const bool analytic = so.how != SRFout::kSame;
    const auto* cone = KxAcisAs<KxacisCONE>(so.surface);
    const bool trueCone = cone && std::fabs(cone->sinAngle) > 0;
    // The face's sense against its kernel surface: the model face's normal (its surface's,
    // turned when the face is reversed) against what the kernel surface calls outward.
    bool reversed = face.reversed != 0;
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
    faceSurfaces[&face] = {so.surface, ownParams};
    pendingPcurves.clear();
    auto* f = Make<KxacisFACE>("face");
    f->surface = so.surface;
    f->reversed = reversed;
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
        if (analytic && SeamLoopP(*loop))
            continue; // a periodic analytic surface needs no seam loop
        std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loop);
        std::vector<bool> skip(uses.size(), false);
        if (trueCone) {
            // seam, apex, seam back: the seam goes and the apex becomes a point loop.
            const size_t n = uses.size();
            for (size_t i = 0; i < n && n >= 3; ++i) {
                KxdbEDGEuse* apex = uses[i];
                KxdbEDGEuse* before = uses[(i + n - 1) % n];
                KxdbEDGEuse* after = uses[(i + 1) % n];
                if (!apex->DegenerateP() || before->DegenerateP() || after->DegenerateP() ||
                    before->GetEdge() != after->GetEdge() || !before->GetEdge() ||
                    !before->GetEdge()->SeamP() || !apex->GetVertex())
                    continue;
                skip[i] = skip[(i + n - 1) % n] = skip[(i + 1) % n] = true;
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
            if (skip[i] || eu->DegenerateP())
                continue;
            if (!eu->GetEdge())
                throw KxacisERROR("an edge use without an edge");
            ring.push_back({Edge(*eu->GetEdge()), eu->Sense() == 1, eu});
        }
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
        if (!first) {
            doc.Delete(l);
            continue;
        }
        prev->next = first;
        first->prev = prev;
        l->coedge = first;
        addLoop(l);
    }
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
        if (!whole || bodyFaces != 1)
            throw KxacisERROR("the face has no loop");
    }
    return f;
}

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
    return body.kind == KxdbBODY::kClosed && KxNegativeVolumeP(body, KxGetTolerances());
}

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
        if (!FiniteP(p) || std::fabs(p[0]) > 1e12 || std::fabs(p[1]) > 1e12 || std::fabs(p[2]) > 1e12) {
            representative[v] = v;
            return;
        }
        std::array<int64_t, 3> cell{};
        for (size_t k = 0; k < 3; ++k)
            cell[k] = static_cast<int64_t>(std::floor(p[k] / kVertexMerge));
        const KxdbVERTEX* rep = v;
        for (int dx = -1; dx <= 1 && rep == v; ++dx)
            for (int dy = -1; dy <= 1 && rep == v; ++dy)
                for (int dz = -1; dz <= 1 && rep == v; ++dz) {
                    auto it = grid.find({cell[0] + dx, cell[1] + dy, cell[2] + dz});
                    if (it == grid.end())
                        continue;
                    for (const KxdbVERTEX* o : it->second)
                        if (Len(Sub(Of(o->Point()), p)) <= kVertexMerge) {
                            rep = representative[o];
                            break;
                        }
                }
        representative[v] = rep;
        grid[cell].push_back(v);
    };
    int faceCount = 0;
    for (KxdbSHELL* s : KxBodyShells(body))
        for (KxdbFACE* f : KxShellFaces(*s)) {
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
            newVertices.clear();
            newEdges.clear();
            KxacisFACE* made = nullptr;
            const KxacisOUTCOME oc = KxAcisApi(doc, [&]() {
                KxacisFACE* f = Face(*mf, flip, open, faceCount);
                if (!shell) {
                    shell = Make<KxacisSHELL>("shell");
                    shell->face = f;
                    if (lastShell) {
                        doc.Touch(lastShell);
                        lastShell->next = shell;
                    }
                } else {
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
                if (shell && doc.SlotOf(shell) < 0)
                    shell = nullptr;
                KxGetMsgStream()
                    .PutWarningTag()
                    .PutText(u"ACIS: a face could not be written (")
                    .PutText(KxUtf8ToU16(oc.error))
                    .PutText(u"); it is left out (")
                    .PutText(mf->FullName())
                    .PutText(u")")
                    .EndLine();
                ++written.leftOut;
                continue;
            }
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
                continue; // a piece that cannot be written leaves a gap
            }
            KxacisVERTEX* a = lastVertex && Len(Sub(S, lastPt)) <= gap ? lastVertex : NewVertex(S);
            if (!firstVertex) {
                firstVertex = a;
                firstPt = S;
            }
            KxacisVERTEX* b = nullptr;
            if (Len(Sub(E, S)) < gap)
                b = a;
            else if (i + 1 == pieces.size() && Len(Sub(E, firstPt)) <= gap)
                b = firstVertex;
            else
                b = NewVertex(E);
            KxacisEDGE* edge = NewEdge(a, b, curve, t0, t1);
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

// A polygon mesh as a body of planar facets: an indexed mesh's facets share edges and vertices
// (KxmeshTOPOLOGY: one vertex per fan at a point), a mesh of facet records gives each facet its
// own. Facets without area are left out.
KxacisBODY* KxacisWRITER::MeshBody(const KxdbPOLYGON& mesh)
{
    KxacisSHELL* shell = nullptr;
    KxacisFACE* lastFace = nullptr;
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
    const auto newell = [](const std::vector<V3>& pts) {
        V3 n{0, 0, 0};
        for (size_t i = 0; i < pts.size(); ++i) {
            const V3& a = pts[i];
            const V3& b = pts[(i + 1) % pts.size()];
            n[0] += (a[1] - b[1]) * (a[2] + b[2]);
            n[1] += (a[2] - b[2]) * (a[0] + b[0]);
            n[2] += (a[0] - b[0]) * (a[1] + b[1]);
        }
        return n;
    };
    const auto facetFace = [&](const std::vector<V3>& pts, const std::vector<KxacisVERTEX*>& vs,
                               const std::function<KxacisCOEDGE*(size_t, KxacisLOOP*)>& coedge,
                               bool twoSided) {
        const V3 n = newell(pts);
        if (Len(n) <= 0)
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
    };
    const auto straight = [&](KxacisVERTEX* a, KxacisVERTEX* b) {
        const V3 p = KxAcisAs<KxacisPOINT>(a->point)->p;
        const V3 q = KxAcisAs<KxacisPOINT>(b->point)->p;
        const double len = Len(Sub(q, p));
        if (!(len > 0))
            throw KxacisERROR("a facet side of no length");
        auto* l = Make<KxacisSTRAIGHT>("straight-curve");
        l->root = p;
        l->dir = Unit(Sub(q, p));
        return NewEdge(a, b, l, 0, len);
    };
    int64_t skipped = 0;
    if (mesh.IndexedP()) {
        const KxidxFACETS& idx = mesh.IdxFacets();
        KxmeshTOPOLOGY topo;
        topo.Build(idx);
        const bool open = mesh.OpenEdgesP();
        std::vector<KxacisVERTEX*> slots(static_cast<size_t>(std::max(topo.SlotCount(), 0)), nullptr);
        std::unordered_map<int32_t, KxacisEDGE*> madeEdges; // by edge-record tag
        int32_t nextTag = 0;
        const KxbasicARRAY<int32_t>& ind = idx.Indices();
        KxidxWALK walk;
        for (int32_t pos = idx.NextFacet(walk); pos >= 0; pos = idx.NextFacet(walk)) {
            const int32_t facet = walk.ordinal;
            std::vector<int32_t> corners;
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
                    if (!slots[static_cast<size_t>(slot)])
                        slots[static_cast<size_t>(slot)] = NewVertex(pts.back());
                    vs.push_back(slots[static_cast<size_t>(slot)]);
                }
                KxacisFACE* f = facetFace(
                    pts, vs,
                    [&](size_t i, KxacisLOOP* l) {
                        const size_t j = (i + 1) % vs.size();
                        KxmeshEDGErec* rec = topo.Edge(corners[i], corners[j]);
                        const bool shared = rec && (rec->facet0 == facet || rec->facet1 == facet);
                        KxacisEDGE* e = nullptr;
                        if (shared && rec->tag >= 0)
                            e = madeEdges[rec->tag];
                        if (!e) {
                            e = straight(vs[i], vs[j]);
                            if (shared) {
                                rec->tag = nextTag++;
                                madeEdges[rec->tag] = e;
                            }
                        }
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
                    vs.push_back(NewVertex(pts.back()));
                }
                KxacisFACE* f = facetFace(
                    pts, vs,
                    [&](size_t i, KxacisLOOP* l) {
                        return NewCoedge(straight(vs[i], vs[(i + 1) % vs.size()]), false, l);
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
        KxGetMsgStream()
            .PutWarningTag()
            .PutText(u"ACIS: facets without area were left out (")
            .PutText(mesh.FullName())
            .PutText(u")")
            .EndLine();
        written.leftOut += skipped;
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
    if (!wcs) {
        KxGetMsgStream()
            .PutWarningTag()
            .PutText(u"ACIS: a coordinate system whose axes are no directions was left out (")
            .PutText(lcs.FullName())
            .PutText(u")")
            .EndLine();
        ++written.leftOut;
        return nullptr;
    }
    SetName(wcs, lcs);
    SetColour(wcs, lcs.OwnColor());
    ++written.coordinateSystems;
    return wcs;
}

// ---------------------------------------------------------------- the walk

void KxacisWRITER::Entity(KxdbTOPent& e, const KxviewMATRIX* m, const Kxcolor* handedDown,
                          const std::vector<Kxlayer*>* layerSource, std::vector<KxacisENTITY*>& out,
                          int depth)
{
    const Kxcolor* colour = Chosen(e, handedDown);
    const auto leftOut = [&](std::u16string_view what) {
        KxGetMsgStream()
            .PutWarningTag()
            .PutText(u"ACIS: ")
            .PutText(what)
            .PutText(u" (")
            .PutText(e.FullName())
            .PutText(u")")
            .EndLine();
        ++written.leftOut;
    };
    // A body made of the entity takes its attributes and placement and joins the output; none is
    // a warning naming what was left out.
    const auto place = [&](KxacisBODY* b, std::u16string_view whatLeftOut) {
        if (!b) {
            leftOut(whatLeftOut);
            return;
        }
        Tail(b, e, colour, layerSource);
        SetTransform(b, m);
        out.push_back(b);
    };
    switch (e.TypeCode()) {
    case KxdbTypeBody: {
        place(Body(static_cast<KxdbBODY&>(e)), u"a body none of whose faces could be written was left out");
        return;
    }
    case KxdbTypeSurface: {
        KxgeomBSPLsrf* s = static_cast<KxdbTOPbsplSRF&>(e).Srf();
        place(s ? SheetBody(*s) : nullptr, u"a surface that could not be written was left out");
        return;
    }
    case KxdbTypePoint: {
        V3 p = Of(static_cast<KxdbTOPpt&>(e).Pt());
        if (m)
            m->XformPt(p.data());
        KxacisVERTEX* v = nullptr;
        KxAcisApi(doc, [&]() {
            v = NewVertex(p);
            return true;
        });
        if (!v) {
            leftOut(u"a point that could not be written was left out");
            return;
        }
        ++written.points;
        --written.vertices;
        Tail(v, e, colour, layerSource, false);
        out.push_back(v);
        return;
    }
    case KxdbTypeCurve:
    case KxdbTypeComposite: {
        std::vector<std::pair<KxrPTR<KxgeomBSPLcrv>, const Kxcolor*>> pieces;
        int lineStyle = 0;
        if (e.TypeCode() == KxdbTypeCurve) {
            if (KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV&>(e).Crv())
                pieces.emplace_back(KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(*c)), nullptr);
        } else {
            auto& comp = static_cast<KxdbCOMPOSITE&>(e);
            for (int32_t i = 0; i < comp.MemberCount(); ++i)
                if (KxdbBSPLcrv* piece = comp.Member(i); piece && piece->Crv())
                    pieces.emplace_back(KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(*piece->Crv())),
                                        piece->OwnColor());
        }
        if (m)
            for (auto& [c, own] : pieces)
                c->Transform(*m, true);
        KxacisBODY* b = pieces.empty() ? nullptr : WireBody(pieces, e, colour, layerSource, lineStyle);
        if (!b) {
            leftOut(u"a curve that could not be written was left out");
            return;
        }
        out.push_back(b);
        return;
    }
    case KxdbTypePolygon: {
        place(MeshBody(static_cast<KxdbPOLYGON&>(e)),
              u"a mesh without facets that could be written was left out");
        return;
    }
    case KxdbTypeInstance: {
        auto& inst = static_cast<KxdbINSTANCE&>(e);
        KxdbINSTgroup* g = inst.Group();
        if (!g || depth > 50) {
            leftOut(u"an occurrence without a group, or nested too deep, was left out");
            return;
        }
        std::unique_ptr<KxviewMATRIX> placed = inst.ComposeXform(m);
        std::vector<KxacisENTITY*> members;
        const std::vector<Kxlayer*>* source = inst.Layers().empty() ? layerSource : &inst.Layers();
        for (const auto& member : g->Members())
            if (member)
                Entity(*member, placed.get(), colour, source, members, depth + 1);
        if (members.empty())
            return;
        out.insert(out.end(), members.begin(), members.end());
        // The occurrence as a group of what it holds.
        if (KxacisENTITY* group = Group(members, inst, colour, nullptr))
            out.push_back(group);
        return;
    }
    case KxdbTypeNoteSym: {
        const auto* note = dynamic_cast<const KxdbLABELandSYMBOL*>(&e);
        if (!note || note->texts.Count() == 0) {
            leftOut(u"a note without text was left out");
            return;
        }
        KxacisENTITY* n = Note(*note, m);
        if (!n) {
            leftOut(u"a note that could not be written was left out");
            return;
        }
        ++written.notes;
        Tail(n, e, colour, layerSource);
        out.push_back(n);
        return;
    }
    case KxdbTypeLeader: {
        const auto* free = dynamic_cast<const KxdbLINEARleader*>(&e);
        if (!free || free->leader.PointCount() == 0) {
            leftOut(u"a leader without points was left out");
            return;
        }
        KxacisENTITY* l = FreeLeader(*free, m);
        if (!l) {
            leftOut(u"a leader that could not be written was left out");
            return;
        }
        ++written.notes;
        Tail(l, e, colour, layerSource);
        out.push_back(l);
        return;
    }
    case KxdbTypeMarkup:
    case KxdbTypeDimension:
    case KxdbTypeWitnessLine:
    case KxdbTypeSection:
        ++written.annotationsLeftOut; // counted in the summary: no ACIS form
        return;
    default:
        return; // drawings, coordinate systems and groups have no ACIS form here
    }
}

std::string DateText()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &t);
    return std::string(buf, n);
}

} // namespace

bool KxAcisWritableVersionP(int version)
{
    // 26.0 (the batch default) writes the record forms of 24.0: the body's leading integer and
    // the header's check line first appear in the 28.0 files, and the restore reads both forms
    // whatever the version says.
    return version == 700 || version == 2000 || version == 2400 || version == 2600 || version == 2800;
}

bool KxAcisStartExportDoc(KxacisDOC& doc, double unitMillimetres, int version)
{
    const bool writable = KxAcisWritableVersionP(version);
    if (!writable)
        KxGetMsgStream().PutText(KxLoadString(kKxstrAcisVersionRefused)).EndLine();
    const int v = writable ? version : kCurrentVersion;
    KxacisHEADER& h = doc.header;
    h.version = v;
    h.records = 0;
    h.flags = 0;
    h.product = "Quorlin_v18.0";
    h.acisVersion = "ACIS " + std::to_string(v / 100) + "." + std::to_string(v % 100) + " Linux";
    h.date = DateText();
    h.unit = unitMillimetres > 0 && std::isfinite(unitMillimetres) ? unitMillimetres : 1.0;
    h.resabs = 1e-6;
    h.resnor = 1e-10;
    h.hasCheck = v >= 2800;
    h.checkFlag = false;
    h.sequenceNumbers = false;
    return writable;
}

void KxDbToAcis(KxacisDOC& doc, KxdbMODEL& model, const std::vector<KxpickedENT>* picks,
                const KxacisEXPORToptions& options, KxacisWRITTEN& written)
{
    KxacisWRITER w(doc, options, written);
    std::vector<KxacisENTITY*> out;
    if (picks) {
        for (const KxpickedENT& p : *picks)
            if (p.entity)
                w.Entity(*p.entity, nullptr, nullptr, nullptr, out, 0);
    } else {
        std::unordered_map<const KxdbENTITY*, std::vector<KxacisENTITY*>> made;
        // Coordinate systems first, then what the entity table holds.
        for (const KxrPTR<KxdbTOPent>& l : model.GetLcsList())
            if (const auto* lcs = dynamic_cast<const KxdbLCS*>(l.get()))
                if (KxacisENTITY* wcs = w.Wcs(*lcs))
                    out.push_back(wcs);
        for (int32_t i = 0; i < model.TableCount(); ++i)
            if (KxdbTOPent* e = model.EntAt(i)) {
                const size_t from = out.size();
                w.Entity(*e, nullptr, nullptr, nullptr, out, 0);
                std::vector<KxacisENTITY*>& m = made[e];
                m.assign(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
                // An occurrence stands in a group as its own kernel group.
                if (e->TypeCode() == KxdbTypeInstance && !m.empty() && m.back()->Kind() == KxacisKIND::Group)
                    m = {m.back()};
            }
        // Drawing sheets: with "-write_acis_drawing" their curves and points as those of the
        // model; their other entities (the sheet's annotations among them), and without the
        // switch every sheet, are left out with a warning.
        for (const KxrPTR<KxdbTOPent>& d : model.GetDrawings()) {
            const auto* sheet = dynamic_cast<const KxdbDRAWING*>(d.get());
            if (!sheet || sheet->Entities().Count() == 0)
                continue;
            int64_t leftOut = 0;
            for (int32_t i = 0; i < sheet->Entities().Count(); ++i) {
                KxdbTOPent* e = sheet->Entities()[i];
                if (!e)
                    continue;
                const int32_t t = e->TypeCode();
                if (options.drawing && (t == KxdbTypeCurve || t == KxdbTypeComposite || t == KxdbTypePoint))
                    w.Entity(*e, nullptr, nullptr, nullptr, out, 0);
                else
                    ++leftOut;
            }
            if (leftOut > 0) {
                KxGetMsgStream()
                    .PutWarningTag()
                    .PutText(u"ACIS: ")
                    .PutText(KxUtf8ToU16(std::to_string(leftOut)))
                    .PutText(options.drawing
                                 ? u" entities of a drawing sheet that have no ACIS form were left out ("
                                 : u" entities of a drawing sheet were left out without "
                                   u"-write_acis_drawing (")
                    .PutText(d->FullName())
                    .PutText(u")")
                    .EndLine();
                written.leftOut += leftOut;
            }
        }
        // The model's groups over what their members became; a group inside a group is one of
        // its members.
        const auto group = [&](auto&& self, const KxdbGROUP& g, int depth) -> KxacisENTITY* {
            auto it = made.find(&g);
            if (it != made.end())
                return it->second.empty() ? nullptr : it->second.front();
            made[&g]; // a group that holds itself ends here
            std::vector<KxacisENTITY*> members;
            const KxbasicARRAY<KxdbENTITY*>& list = g.Members();
            for (int32_t i = 0; i < list.Count(); ++i) {
                const KxdbENTITY* m = list[i];
                if (const auto* inner = dynamic_cast<const KxdbGROUP*>(m)) {
                    if (depth < 50)
                        if (KxacisENTITY* sub = self(self, *inner, depth + 1))
                            members.push_back(sub);
                } else if (auto found = made.find(m); found != made.end()) {
                    members.insert(members.end(), found->second.begin(), found->second.end());
                } else if (auto face = w.facesWritten.find(m);
                           face != w.facesWritten.end() && doc.SlotOf(face->second) >= 0) {
                    members.push_back(face->second);
                }
            }
            KxacisENTITY* record = members.empty() ? nullptr : w.Group(members, g, g.OwnColor(), nullptr);
            if (record)
                made[&g] = {record};
            return record;
        };
        for (const KxrPTR<KxdbTOPent>& g : model.GetGroups())
            if (const auto* mg = dynamic_cast<const KxdbGROUP*>(g.get()))
                if (KxacisENTITY* e = group(group, *mg, 0))
                    out.push_back(e);
    }
    const std::unordered_set<const KxacisENTITY*> made(out.begin(), out.end());
    doc.top.clear();
    for (size_t i = 0; i < doc.TableSize(); ++i)
        if (KxacisENTITY* e = doc.At(i); e && made.count(e))
            doc.top.push_back(e);
}

KxacisEXPORToptions KxAcisExportOptions()
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    KxacisEXPORToptions o;
    o.version = 100 * t.AcisXPortVerMaj + t.AcisXPortVerMin;
    o.splines = t.SplinesOut != 0;
    o.exactIntcur = t.AcisExactIntcurOut != 0;
    o.drawing = t.AcisDrawingOut != 0;
    return o;
}

bool KxAcisExportFile(KxdbMODEL& model, const std::vector<KxpickedENT>* picks, const std::u16string& path,
                      bool summary, const KxacisEXPORToptions& options)
{
    const std::optional<std::u16string> ext = KxSplitPath(path).ext;
    std::u16string lower = ext.value_or(u"");
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    const bool binary = lower == u"sab" || lower == u"asab";
    if (!picks)
        KxGetProgSink().SetPhaseTotal(std::max<int64_t>(model.CountFaces(true), 1));
    KxacisWRITTEN written;
    const auto write = [&](std::ostream& out) {
        KxmsgSTREAM& ms = KxGetMsgStream();
        ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(KxstrWriting), path)).EndLine();
        KxacisDOC doc;
        const KxlenUNIT mm(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
        const double unit = model.Unit().DeterminedP() ? KxUnitFactor(mm, model.Unit()) : 1.0;
        KxAcisStartExportDoc(doc, unit, options.version);
        KxDbToAcis(doc, model, picks, options, written);
        const std::string bytes = binary ? KxAcisSaveSab(doc) : KxAcisSaveSat(doc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        KxGetProgSink().EndPhase();
        return out.good() ? 0 : 1;
    };
    if (!KxWriteOutputFile(path, [&](std::ostream& out) {
             // Status 2 is a failure the writer has reported itself.
             const int status = write(out);
             return KxOutcome(status == 0, status == 2 ? KxioSTATUS::Refused : KxioSTATUS::Failed);
         }).OkP())
        return false;
    KxGetMsgStream().PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).PutText(u" ").PutText(path).EndLine();
    if (summary) {
        const auto line = KxPutWrittenCount;
        line(u"ACIS bodies written", written.bodies);
        line(u"Faces", written.faces);
        line(u"Edges", written.edges);
        line(u"Vertices", written.vertices);
        line(u"Wires", written.wires);
        line(u"Points", written.points);
        line(u"Meshes", written.meshes);
        line(u"Groups", written.groups);
        line(u"Coordinate systems", written.coordinateSystems);
        line(u"Notes", written.notes);
        if (written.annotationsLeftOut > 0)
            line(u"Annotations left out (markups, dimensions, lines)", written.annotationsLeftOut);
        line(u"Left out", written.leftOut);
    }
    return true;
}
