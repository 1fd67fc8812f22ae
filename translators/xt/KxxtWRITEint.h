// Internals that the files of the Parasolid writer share (KxxtWRITE.h is its public face): the
// builder of the node model, whose bodies are built by KxxtWRITEbody.cpp and whose geometry and
// attributes by KxxtWRITEgeom.cpp. Included only by the writer's own sources.
#pragma once

#include "translators/xt/KxxtWRITE.h"

#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxptBUCKETgrid.h"
#include "geometry/KxsrfBDRYstat.h"
#include "geometry/KxanalyCRV.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxidxFACETS.h"
#include "model/KxrecFACETS.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "model/KxlayerLEVELS.h"
#include "model/KxtopoWALK.h"
#include "import/KxloopREBUILD.h"
#include "import/KxloopREPAIR.h"
#include "measure/KxfaceINTEG.h"
#include "translators/xt/KxxtFINcrv.h"
#include "translators/xt/KxxtMODEL.h"
#include "translators/xt/KxxtPROJECT.h"
#include "platform/KxcodePAGE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "tessellation/KxidxMESH.h"
#include "tessellation/KxmeshTOPOLOGY.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <map>
#include <ostream>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace kxxtexp
{

constexpr int kStrWrittenTotals =
    62550; // "%1個のトップレベルParasolidボディと%2個のParasolidアセンブリが書き出されます。"

// Node type codes the export makes.
enum : int {
    kAssembly = 10,
    kInstance = 11,
    kBody = 12,
    kShell = 13,
    kFace = 14,
    kLoop = 15,
    kEdge = 16,
    kHalfedge = 17,
    kVertex = 18,
    kRegion = 19,
    kPoint = 29,
    kLine = 30,
    kCircle = 31,
    kEllipse = 32,
    kBvertices = 45,
    kPlane = 50,
    kCylinder = 51,
    kCone = 52,
    kSphere = 53,
    kTorus = 54,
    kList = 70,
    kPtrBlock = 74,
    kAttDefId = 79,
    kAttribDef = 80,
    kAttribute = 81,
    kIntValues = 82,
    kRealValues = 83,
    kCharValues = 84,
    kOffset = 60,
    kGeomOwner = 141,
    kTransform = 100,
    kBsurface = 124,
    kNurbsSurface = 126,
    kKnotMult = 127,
    kKnotSet = 128,
    kTrimmedCurve = 133,
    kBcurve = 134,
    kSpCurve = 137,
    kNurbsCurve = 136,
};

// Entries of an attribute-chain block.
constexpr size_t kBlockLength = 20;
// A colour whose alpha is below this is translucent.
constexpr float kOpaqueAlpha = 0.975f;

using VEC = KxxtVEC;

inline VEC Vec(const double* p)
{
    return {p[0], p[1], p[2]};
}

inline VEC Scaled(const double* p, double s)
{
    return {p[0] * s, p[1] * s, p[2] * s};
}

inline double Dot(const VEC& a, const VEC& b)
{
    return KxDotProduct(a.data(), b.data(), 3);
}

inline VEC Sub(const VEC& a, const VEC& b)
{
    VEC out;
    KxSubVectors(out.data(), a.data(), b.data(), 3);
    return out;
}

inline VEC Cross(const VEC& a, const VEC& b)
{
    VEC out;
    KxCrossProduct(out.data(), a.data(), b.data());
    return out;
}

// The unit vector of v in place; false when it has no length (or is not finite).
inline bool Unit(VEC& v)
{
    return KxNormalize(v.data(), v.data(), 3) == 0 && std::isfinite(v[0] + v[1] + v[2]);
}

// The part of v square to the unit axis, of unit length; any square direction when v lies along
// the axis.
inline VEC SquareTo(const VEC& v, const VEC& axis)
{
    VEC x;
    KxPerpComponent(axis.data(), v.data(), x.data());
    if (Unit(x))
        return x;
    KxPerpendicularVec(axis.data(), x.data());
    return x;
}

// A warning about what the writer passed over or wrote otherwise, naming the entity, and an item of
// the write's check list.
inline void Warn(const KxioCONTEXT& io, KxxtWRITTEN& written, std::u16string_view what, const KxdbENTITY* e)
{
    KxmsgSTREAM& ms = io.messages;
    ms.PutWarningTag().PutText(u"Parasolid: ").PutText(what);
    if (e)
        ms.PutText(u" (").PutText(e->FullName()).PutText(u")");
    ms.EndLine();
    written.checks.push_back({e ? e->FullName() : std::u16string(), std::u16string(what)});
}

inline std::string Narrow(std::u16string_view text)
{
    return KxU16ToCodePage(text);
}

// The colour an entity is written with: the one stored for its occurrence (a path through
// assemblies, empty or null for none), else its own, else the one handed down; the program's
// default colour counts as none at every step.
inline const Kxcolor* ColourInEffect(const KxdbENTITY& e, const Kxcolor* handed,
                                     const KxdrawPATH* path = nullptr)
{
    const Kxcolor* fallback = KxGetColorTable().DefaultEntityColor();
    if (KxdrawPATH::IfNotEmpty(path))
        if (const KxdrawPATHlst* list = KxGetPathList(&e, KxAttrColorPath))
            if (const KxdrawPATH* p = list->Find(path);
                p && p->PayloadColor() && p->PayloadColor() != fallback)
                return p->PayloadColor();
    const Kxcolor* own = e.OwnColor();
    const Kxcolor* c = own && own != fallback ? own : handed;
    return c == fallback ? nullptr : c;
}

// Relative difference of first derivatives across a join below which it is smooth.
constexpr double kSmoothJoin = 1e-6;

inline bool SameDerivP(const double* a, const double* b)
{
    const double la = std::sqrt(KxDotProduct(a, a, 3)), lb = std::sqrt(KxDotProduct(b, b, 3));
    double d[3];
    KxSubVectors(d, a, b, 3);
    return la > 0 && lb > 0 && std::sqrt(KxDotProduct(d, d, 3)) <= kSmoothJoin * std::max(la, lb);
}

// Whether a curve of more than three control points ends where it starts with the same first
// derivative (a periodic curve).
inline bool SmoothJoinP(const KxgeomBSPLcrv& c)
{
    if (c.N() + 1 <= 3)
        return false;
    double a[6], b[6];
    if (c.EvalDerivs(c.RangeStart(), 1, a, false, false) != 0 ||
        c.EvalDerivs(c.RangeEnd(), 1, b, true, false) != 0)
        return false;
    double gap[3];
    KxSubVectors(gap, a, b, 3);
    const double size = std::max(c.CtlptBoxSize(), 1e-300);
    return std::sqrt(KxDotProduct(gap, gap, 3)) <= kSmoothJoin * size && SameDerivP(a + 3, b + 3);
}

// Whether a surface of more than three control points in direction dir (0 u, 1 v) meets itself
// smoothly across its two sides of that direction: the same point and the same derivative along
// dir at both ends of it, at samples along the other direction (samples where the seam is a point
// aside).
inline bool SmoothSeamP(const KxgeomBSPLsrf& s, int dir)
{
    if (s.Knots(dir).n + 1 <= 3)
        return false;
    const int other = 1 - dir;
    const double size = std::max(s.CtlptBoxSize(), 1e-300);
    constexpr int kSamples = 9;
    for (int k = 0; k < kSamples; ++k) {
        const double w =
            s.RangeStart(other) + (s.RangeEnd(other) - s.RangeStart(other)) * k / double(kSamples - 1);
        double uv0[2], uv1[2];
        uv0[dir] = s.RangeStart(dir), uv1[dir] = s.RangeEnd(dir);
        uv0[other] = uv1[other] = w;
        double a[9], b[9];
        if (s.EvalDerivs(uv0[0], uv0[1], 1, a, nullptr, false) != 0 ||
            s.EvalDerivs(uv1[0], uv1[1], 1, b, nullptr, false) != 0)
            return false;
        double gap[3];
        KxSubVectors(gap, a, b, 3);
        if (std::sqrt(KxDotProduct(gap, gap, 3)) > kSmoothJoin * size)
            return false;
        // Where the seam shrinks to a point (a pole on the axis of a spun surface) both
        // derivatives vanish: the sample says nothing about the join.
        const double* da = a + 3 + 3 * dir;
        const double* db = b + 3 + 3 * dir;
        const double tiny = kSmoothJoin * size;
        if (KxDotProduct(da, da, 3) <= tiny * tiny && KxDotProduct(db, db, 3) <= tiny * tiny)
            continue;
        if (!SameDerivP(da, db))
            return false;
    }
    return true;
}

// The analytic form of a plane, cylinder, cone, sphere or torus node as written (file units);
// code 0 for other nodes.
inline KxxtANALYform FormOfNode(const KxxtWNODE& n)
{
    const auto vec = [&](const char* name) {
        const KxxtWVAL* v = n.Get(name);
        return v && std::holds_alternative<VEC>(*v) ? std::get<VEC>(*v) : VEC{};
    };
    const auto real = [&](const char* name) {
        const KxxtWVAL* v = n.Get(name);
        return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : 0.0;
    };
    KxxtANALYform f;
    switch (n.TypeCode()) {
    case kPlane:
        f.origin = vec("pvec"), f.axis = vec("normal");
        break;
    case kCylinder:
        f.origin = vec("pvec"), f.axis = vec("axis"), f.radius = real("radius");
        break;
    case kCone:
        f.origin = vec("pvec"), f.axis = vec("axis"), f.radius = real("radius");
        f.sinHalfAngle = real("sin_half_angle"), f.cosHalfAngle = real("cos_half_angle");
        break;
    case kSphere:
        f.origin = vec("centre"), f.axis = vec("axis"), f.radius = real("radius");
        break;
    case kTorus:
        f.origin = vec("centre"), f.axis = vec("axis");
        f.radius = real("major_radius"), f.minorRadius = real("minor_radius");
        break;
    default:
        return f;
    }
    f.code = n.TypeCode();
    f.xAxis = vec("x_axis");
    return f;
}

// One half-edge while its body is built; the node's fields are set when the body is finished.
struct FIN {
    KxxtWNODE* node = nullptr;
    FIN* forward = nullptr;
    FIN* backward = nullptr;
    FIN* other = nullptr;
    FIN* nextAtVertex = nullptr;
    KxxtWNODE* loop = nullptr;
    KxxtWNODE* vertex = nullptr;
    KxxtWNODE* edge = nullptr;
    bool reversed = false;
};

// Links the fins of a loop (not empty) round in their order and makes the first the loop's.
inline void CloseRing(const std::vector<FIN*>& ring, KxxtWNODE* loop)
{
    for (size_t k = 0; k < ring.size(); ++k) {
        ring[k]->forward = ring[(k + 1) % ring.size()];
        ring[(k + 1) % ring.size()]->backward = ring[k];
    }
    loop->Set("halfedge", ring.front()->node);
}

struct EDGEinfo {
    KxxtWNODE* node = nullptr;
    FIN* first = nullptr;
    int uses = 0;
    double tolerance = 0.0; // above 0: a tolerant edge (no curve; fin curves on its half-edges)
};

// The attribute definitions of one node model, made on first use.
struct ATTRdefs {
    KxxtWNODE* colour = nullptr;
    KxxtWNODE* translucency = nullptr;
    KxxtWNODE* name = nullptr;
    KxxtWNODE* layerName = nullptr;
    KxxtWNODE* layer = nullptr;
};

// A part's attribute-chain list: one attribute per definition, in blocks of 20.
struct PARTlist {
    KxxtWNODE* list = nullptr;
    std::vector<KxxtWNODE*> blocks;
    std::vector<std::vector<const KxxtENTITY*>> entries;
    std::set<const KxxtWNODE*> definitions;
};

class XTbuild
{
  public:
    XTbuild(const KxioCONTEXT& io, KxxtMODEL& xt, KxdbMODEL& model, const KxxtEXPORToptions& options,
            KxxtWRITTEN& written)
        : io(io), xt(xt), model(model), options(options), written(written)
    {
        // Metres per model unit; a model whose unit is undetermined counts in inches, as every
        // length factor takes it.
        scale = model.Unit().Size();
        if (!(scale > 0) || !std::isfinite(scale))
            scale = 0.001;
        levels = KxLayerLevelsInit(LayerList());
    }

    KxxtWNODE* Add(int code)
    {
        auto n = std::make_unique<KxxtWNODE>(code);
        KxxtWNODE* raw = n.get();
        xt.SetNode(std::move(n), xt.Count());
        return raw;
    }

    // A part node (body or assembly) placed at index, or appended when index is 0.
    KxxtWNODE* AddAt(int code, int32_t index)
    {
        auto n = std::make_unique<KxxtWNODE>(code);
        KxxtWNODE* raw = n.get();
        xt.SetNode(std::move(n), index > 0 ? index : xt.Count());
        return raw;
    }

    // ---- parts ---------------------------------------------------------------------------------

    // The body node of a top-level entity (body, free curve or free surface); null when it gives
    // none. index: where the body node goes (0: after its contents).
    KxxtWNODE* Part(KxdbTOPent& e, int32_t index, const Kxcolor* colour, const std::u16string* groupName);
    KxxtWNODE* Assembly(KxdbINSTANCE& occurrence, int32_t index);

    void PutTopLevel(const std::vector<KxdbTOPent*>& parts);

  private:
    std::vector<Kxlayer*> LayerList() const
    {
        std::vector<Kxlayer*> out;
        for (const auto& l : model.GetLayers())
            out.push_back(l.get());
        return out;
    }

    // ---- bodies
    void BeginBody(KxxtWNODE* body, int type);
    void EndBody();
    int64_t NextId() { return ++ids; }
    void Chain(KxxtWNODE*& head, KxxtWNODE* n);
    KxxtWNODE* BodyFromDb(KxdbBODY& b, int32_t index, const Kxcolor* colour, const std::u16string* groupName,
                          const std::u16string* ownName = nullptr);
    KxxtWNODE* WireFromCrv(KxdbTOPbsplCRV& c, int32_t index, const Kxcolor* colour);
    KxxtWNODE* MeshBody(KxdbPOLYGON& mesh, int32_t index, const Kxcolor* colour);
    KxxtWNODE* LineNode(const double* a, const double* b, KxxtWNODE* owner);
    KxxtWNODE* Shell(KxdbSHELL& s, const Kxcolor* colour);
    KxxtWNODE* Face(KxdbFACE& f, KxxtWNODE* shell, const Kxcolor* colour);
    KxxtWNODE* Loop(const std::vector<KxdbEDGEuse*>& ring, KxxtWNODE* face, bool reversed);
    EDGEinfo& Edge(KxdbEDGE& e);
    double EdgeTolerance(const KxdbEDGE& e);
    KxxtWNODE* FinCurve(KxdbEDGEuse& u, KxdbEDGE& e, bool against, KxxtWNODE* fin);
    void RaiseTolerance(KxxtWNODE* vertex, double t);
    void SeamClosure(KxdbFACE& f, const KxgeomBSPLsrf& srf);
    KxxtWNODE* Vertex(KxdbVERTEX& v);
    KxxtWNODE* VertexAt(const double* p);
    FIN* NewFin(KxxtWNODE* edge, KxxtWNODE* vertex, bool reversed);
    void FinishFins();
    void Regions(KxxtWNODE* body, const std::vector<KxxtWNODE*>& shells, bool solid);

    // ---- geometry
    KxxtWNODE* Surface(const KxgeomBSPLsrf& s, bool reversed, KxxtWNODE* owner, bool degenerate = false);
    KxxtWNODE* Bsurface(const KxgeomBSPLsrf& s);
    KxxtWNODE* Curve(const KxgeomBSPLcrv& c, KxxtWNODE* owner);
    KxxtWNODE* Bcurve(const KxgeomBSPLcrv& c, bool closed, bool paramSpace = false);
    KxxtWNODE* GeomHeader(int code, KxxtWNODE* owner, bool surface);
    void Knots(const KxbsplKNOTS& k, KxxtWNODE*& mult, KxxtWNODE*& set, int& count);

    // ---- attributes
    KxxtWNODE* Definition(KxxtWNODE*& slot, int typeId, const char* id, int fieldType,
                          std::initializer_list<int> owners, bool actions);
    KxxtWNODE* Attribute(KxxtWNODE* owner, KxxtWNODE* def, KxxtWNODE* value, bool ofType, PARTlist& list,
                         KxxtWNODE* part, bool assemblySide);
    void Colour(KxxtWNODE* owner, const Kxcolor* c);
    void Name(KxxtWNODE* owner, std::u16string_view name, bool assemblySide, bool always);
    void Layers(KxxtWNODE* owner, const std::vector<Kxlayer*>& layers, bool assemblySide);
    KxxtWNODE* Chars(std::string_view text);
    void FinishList(PARTlist& list);

    // ---- assemblies
    bool AddMembers(KxxtWNODE* assembly, const KxdbINSTgroup& group, const KxviewMATRIX* passed,
                    const Kxcolor* colour);
    KxxtWNODE* Instance(KxxtWNODE* assembly, KxxtWNODE* part, const KxviewMATRIX* placement);
    KxxtWNODE* Transform(const KxviewMATRIX& m);
    KxxtWNODE* BodyOnce(KxdbTOPent& e, const Kxcolor* colour, const std::u16string* groupName);

    KxioCONTEXT io;
    KxxtMODEL& xt;
    KxdbMODEL& model;
    const KxxtEXPORToptions& options;
    KxxtWRITTEN& written;
    double scale = 1.0;
    std::unique_ptr<KxLayerLevels> levels;
    ATTRdefs defs;

    // The body being built.
    KxxtWNODE* body = nullptr;
    bool turnFaces = false; // its faces are written turned (an inside-out solid)
    std::unordered_map<KxxtWNODE*, double> vertexTolerance; // raised by the tolerant edges at them
    // The face being built: its model surface, its surface node, the node's analytic form (code 0
    // for a B-surface or offset) and whether the face's front is the node's natural normal.
    const KxgeomBSPLsrf* faceSrf = nullptr;
    KxxtWNODE* faceSurface = nullptr;
    KxxtANALYform faceForm;
    bool faceFrontNatural = true;
    int64_t ids = 0;
    KxxtWNODE *surfaces = nullptr, *curves = nullptr, *points = nullptr, *edgeChain = nullptr,
              *vertexChain = nullptr;
    std::unordered_map<const KxdbEDGE*, EDGEinfo> edges;
    std::unordered_map<const KxdbVERTEX*, KxxtWNODE*> vertices;
    std::deque<FIN> fins;
    std::unordered_map<const KxxtWNODE*, KxxtWNODE*> lastOfType; // definition -> its last attribute
    PARTlist bodyList;

    // The assembly being built.
    KxxtWNODE* assembly = nullptr;
    int64_t assemblyIds = 0;
    PARTlist assemblyList;
    // Groups and parts, made once for each colour they are met with (and for each path down to
    // them when colours are stored for paths on them or below them).
    using MEMOkey = std::tuple<const KxdbENTITY*, const Kxcolor*, std::vector<const KxdbENTITY*>>;
    std::map<MEMOkey, KxxtWNODE*> converted;
    MEMOkey MemoKey(const KxdbENTITY& e, const Kxcolor* colour) const;
    // The occurrences from the root down to the group being converted: the colours stored for
    // an occurrence of a part or of a face are looked up with it.
    KxdrawPATH path;
};

} // namespace kxxtexp
