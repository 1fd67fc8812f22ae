#include "translators/xt/KxxtEXPORT.h"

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
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "model/KxlayerLEVELS.h"
#include "model/KxtopoWALK.h"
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
#include <ostream>
#include <set>
#include <unordered_map>

namespace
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

VEC Vec(const double* p)
{
    return {p[0], p[1], p[2]};
}

VEC Scaled(const double* p, double s)
{
    return {p[0] * s, p[1] * s, p[2] * s};
}

double Dot(const VEC& a, const VEC& b)
{
    return KxDotProduct(a.data(), b.data(), 3);
}

VEC Sub(const VEC& a, const VEC& b)
{
    VEC out;
    KxSubVectors(out.data(), a.data(), b.data(), 3);
    return out;
}

VEC Cross(const VEC& a, const VEC& b)
{
    VEC out;
    KxCrossProduct(out.data(), a.data(), b.data());
    return out;
}

// The unit vector of v in place; false when it has no length (or is not finite).
bool Unit(VEC& v)
{
    return KxNormalize(v.data(), v.data(), 3) == 0 && std::isfinite(v[0] + v[1] + v[2]);
}

// The part of v square to the unit axis, of unit length; any square direction when v lies along
// the axis.
VEC SquareTo(const VEC& v, const VEC& axis)
{
    VEC x;
    KxPerpComponent(axis.data(), v.data(), x.data());
    if (Unit(x))
        return x;
    KxPerpendicularVec(axis.data(), x.data());
    return x;
}

void Warn(std::u16string_view what, const KxdbENTITY* e)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutWarningTag().PutText(u"Parasolid: ").PutText(what);
    if (e)
        ms.PutText(u" (").PutText(e->FullName()).PutText(u")");
    ms.EndLine();
}

std::string Narrow(std::u16string_view text)
{
    return KxU16ToCodePage(text);
}

// The colour a face or curve is written with: its own, else the one handed down; none for the
// program's default colour.
const Kxcolor* ColourInEffect(const KxdbENTITY& e, const Kxcolor* handed)
{
    const Kxcolor* own = e.OwnColor();
    const Kxcolor* c = own ? own : handed;
    if (c && c == KxGetColorTable().DefaultEntityColor())
        return nullptr;
    return c;
}

// Relative difference of first derivatives across a join below which it is smooth.
constexpr double kSmoothJoin = 1e-6;

bool SameDerivP(const double* a, const double* b)
{
    const double la = std::sqrt(KxDotProduct(a, a, 3)), lb = std::sqrt(KxDotProduct(b, b, 3));
    double d[3];
    KxSubVectors(d, a, b, 3);
    return la > 0 && lb > 0 && std::sqrt(KxDotProduct(d, d, 3)) <= kSmoothJoin * std::max(la, lb);
}

// Whether a curve of more than three control points ends where it starts with the same first
// derivative (a periodic curve).
bool SmoothJoinP(const KxgeomBSPLcrv& c)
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
// dir at both ends of it, at samples along the other direction.
bool SmoothSeamP(const KxgeomBSPLsrf& s, int dir)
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
        if (std::sqrt(KxDotProduct(gap, gap, 3)) > kSmoothJoin * size ||
            !SameDerivP(a + 3 + 3 * dir, b + 3 + 3 * dir))
            return false;
    }
    return true;
}

// The analytic form of a plane, cylinder, cone, sphere or torus node as written (file units);
// code 0 for other nodes.
KxxtANALYform FormOfNode(const KxxtWNODE& n)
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
void CloseRing(const std::vector<FIN*>& ring, KxxtWNODE* loop)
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
    XTbuild(KxxtMODEL& xt, KxdbMODEL& model, const KxxtEXPORToptions& options, KxxtWRITTEN& written)
        : xt(xt), model(model), options(options), written(written)
    {
        const KxlenUNIT& unit = model.Unit();
        scale = unit.DeterminedP() ? unit.Size() : 0.001;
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
    KxxtWNODE* Loop(KxdbLOOP& l, KxxtWNODE* face, bool reversed);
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
    std::unordered_map<const KxdbENTITY*, KxxtWNODE*> converted; // groups and parts, made once
};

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
        Warn(u"an edge whose curve is missing or not valid is written without a curve", &e);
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
        Warn(u"a half-edge of a tolerant edge is written without a fin curve", &e);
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
KxxtWNODE* XTbuild::Loop(KxdbLOOP& l, KxxtWNODE* face, bool reversed)
{
    std::vector<KxdbEDGEuse*> uses;
    for (KxdbEDGEuse* u : KxLoopUses(l))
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
            Warn(u"an edge used by more than two faces is written with a second edge at its third use", &e);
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
        Warn(u"a face without surface or loops was left out", &f);
        ++written.leftOut;
        return nullptr;
    }
    if (!srf->ValidP()) {
        Warn(u"a face whose surface is not valid was left out", &f);
        ++written.leftOut;
        return nullptr;
    }
    KxGetProgSink().AddProgress(1.0);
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
    KxxtWNODE* last = nullptr;
    for (KxdbLOOP* l : KxFaceLoops(f)) {
        KxxtWNODE* loop = Loop(*l, face, reversed);
        if (!loop)
            continue;
        if (last)
            last->Set("next", loop);
        else
            face->Set("loop", loop);
        last = loop;
    }
    const Kxcolor* c = ColourInEffect(f, colour);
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
        Warn(u"a body without a shell was left out", &b);
        ++written.leftOut;
        return nullptr;
    }
    KxxtWNODE* node = AddAt(kBody, index);
    const bool solid = b.kind == KxdbBODY::kClosed;
    BeginBody(node, solid ? 1 : 3);
    // An inside-out solid is written outward: every face turned in the file, the model as it is.
    turnFaces = solid && KxNegativeVolumeP(b, KxGetTolerances());
    const Kxcolor* bodyColour = ColourInEffect(b, colour);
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
        Warn(u"a body whose faces cannot be written was left out", &b);
        ++written.leftOut;
        return nullptr;
    }
    Regions(node, shells, solid);
    std::u16string name = ownName ? *ownName : b.NameRef() ? b.FullName() : std::u16string();
    if (groupName && name.rfind(u"Body", 0) == 0 && groupName->rfind(u"IGroup", 0) != 0)
        name = *groupName;
    Name(node, name, false, false);
    Layers(node, b.Layers(), false);
    EndBody();
    return node;
}

KxxtWNODE* XTbuild::WireFromCrv(KxdbTOPbsplCRV& c, int32_t index, const Kxcolor* colour)
{
    KxgeomBSPLcrv* crv = c.Crv();
    if (!crv || !crv->ValidP()) {
        Warn(u"a curve that is not valid was left out", &c);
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
    Colour(edge, ColourInEffect(c, colour));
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

// A polygon mesh as a body of plane faces, one a facet, with line edges and vertices shared where
// the facets share them (a mesh held as records is welded first, at coinciding corners only). A
// mesh whose every edge joins two facets is a solid, else a sheet. Facets without area are left
// out.
KxxtWNODE* XTbuild::MeshBody(KxdbPOLYGON& mesh, int32_t index, const Kxcolor* colour)
{
    KxidxFACETS welded;
    const KxidxFACETS* facets = &mesh.IdxFacets();
    if (!mesh.IndexedP()) {
        KxrecFACETS& rec = mesh.FacetRecs();
        KxptBUCKETgrid grid(rec.Box(), std::max<int32_t>(rec.Count(), 1), {0, 0.0});
        KxWeldFacetRecs(rec.Store(), grid, welded);
        grid.TakePts(welded.Points());
        facets = &welded;
    }
    KxmeshTOPOLOGY topo;
    topo.Build(*facets);
    bool closed = KxIdxManifoldEdgesP(*facets) && !topo.Edges().empty();
    for (const auto& [key, r] : topo.Edges())
        closed = closed && r.facet0 >= 0 && r.facet1 >= 0;
    KxxtWNODE* node = AddAt(kBody, index);
    BeginBody(node, closed ? 1 : 3);
    KxxtWNODE* shell = Add(kShell);
    shell->Set("node_id", NextId());
    shell->Set("body", node);
    const Kxcolor* c = ColourInEffect(mesh, colour);
    std::vector<KxxtWNODE*> slotVertex(static_cast<size_t>(topo.SlotCount()), nullptr);
    std::unordered_map<uint64_t, EDGEinfo> meshEdges;
    const int32_t* idx = facets->Indices().Data();
    const int32_t npts = facets->PointCount();
    KxxtWNODE* head = nullptr;
    int32_t dropped = 0;
    KxidxWALK walk;
    for (int32_t pos; (pos = facets->NextFacet(walk)) >= 0;) {
        const int32_t f = walk.ordinal;
        int32_t corners[4];
        int n = 0;
        while (n < 4 && idx[pos + n] >= 0)
            corners[n] = idx[pos + n], ++n;
        double normal[3];
        facets->FacetNormal(pos, normal);
        VEC nv = Vec(normal);
        bool usable = n >= 3 && Unit(nv);
        for (int k = 0; k < n && usable; ++k)
            usable = corners[k] < npts && topo.VertexSlot(corners[k], f) >= 0;
        if (!usable) {
            ++dropped;
            continue;
        }
        KxGetProgSink().AddProgress(1.0);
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
            const uint64_t key = (uint64_t(uint32_t(lo)) << 32) | uint32_t(hi);
            EDGEinfo& info = meshEdges[key];
            // A third facet on an edge gets an edge of its own.
            if (info.uses >= 2)
                info = EDGEinfo{};
            if (!info.node) {
                info.node = Add(kEdge);
                info.node->Set("node_id", NextId());
                info.node->Set("tolerance", KxxtUNSET{});
                info.node->Set("owner", node);
                Chain(edgeChain, info.node);
                info.node->Set("curve", LineNode(facets->PointAt(lo), facets->PointAt(hi), info.node));
                ++written.edges;
            }
            KxxtWNODE*& v = slotVertex[static_cast<size_t>(topo.VertexSlot(b, f))];
            if (!v)
                v = VertexAt(facets->PointAt(b));
            FIN* fin = NewFin(info.node, v, a != lo);
            fin->loop = loop;
            if (info.uses == 0) {
                info.first = fin;
                info.node->Set("halfedge", fin->node);
            } else {
                fin->other = info.first;
                info.first->other = fin;
                if (info.first->reversed)
                    info.node->Set("halfedge", fin->node);
            }
            ++info.uses;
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
        Warn(u"facets without area were left out", &mesh);
        written.leftOut += dropped;
    }
    if (!head) {
        ++written.leftOut;
        return nullptr;
    }
    shell->Set("face", head);
    // Edges used by one facet: their second half-edge has no loop.
    for (auto& [key, info] : meshEdges)
        if (info.first && !info.first->other) {
            FIN* first = info.first;
            const int32_t lo = int32_t(key >> 32), hi = int32_t(key & 0xFFFFFFFFu);
            // The loopless half-edge runs the other way: its vertex is at the first one's start.
            KxxtWNODE* at = first->backward ? first->backward->vertex : nullptr;
            if (!at)
                at = VertexAt(facets->PointAt(first->reversed ? hi : lo));
            FIN* d = NewFin(info.node, at, !first->reversed);
            d->other = first;
            first->other = d;
            if (first->reversed)
                info.node->Set("halfedge", d->node);
        }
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
            Warn(u"a surface entity without surface was left out", &e);
            ++written.leftOut;
            return nullptr;
        }
        // A sheet of one face bounded by the surface's natural loop, on a copy of the surface; the
        // temporary face and body belong to the export alone.
        KxrPTR<KxgeomBSPLsrf> copy = s.Srf()->Clone();
        KxrPTR<KxdbFACE> face = KxdbFACE::NewFromSrf(copy.get(), KxGetTolerances(), model.NameTable());
        if (!face) {
            Warn(u"a surface whose boundary cannot be made was left out", &e);
            ++written.leftOut;
            return nullptr;
        }
        if (Kxcolor* c = s.OwnColor())
            face->SetColor(c);
        KxrPTR<KxdbBODY> b(new KxdbBODY(face.get(), nullptr));
        const std::u16string name = s.NameRef() ? s.FullName() : std::u16string();
        return BodyFromDb(*b, index, colour, nullptr, &name);
    }
    default:
        Warn(u"an entity of a kind the XT writer does not write was left out", &e);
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

// ---- geometry -----------------------------------------------------------------------------------

KxxtWNODE* XTbuild::GeomHeader(int code, KxxtWNODE* owner, bool surface)
{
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
    std::vector<double> values;
    std::vector<int32_t> mults;
    const int total = k.n + k.degree + 2;
    for (int i = 0; i < total; ++i) {
        if (!values.empty() && k.knots[i] == values.back()) {
            ++mults.back();
            continue;
        }
        values.push_back(k.knots[i]);
        mults.push_back(1);
    }
    count = static_cast<int>(values.size());
    mult = Add(kKnotMult);
    mult->SetVar("mult", std::move(mults));
    set = Add(kKnotSet);
    set->SetVar("knots", std::move(values));
}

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
    nurbs->Set("u_periodic", joined.sideStatus[1] == KxsrfBDRYstat::SIDE_JOINED && SmoothSeamP(s, 0));
    nurbs->Set("v_periodic", joined.sideStatus[2] == KxsrfBDRYstat::SIDE_JOINED && SmoothSeamP(s, 1));
    nurbs->Set("u_degree", int64_t{u.degree});
    nurbs->Set("v_degree", int64_t{v.degree});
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
    s.RobustNormal(0.5 * (s.RangeStart(0) + s.RangeEnd(0)), 0.5 * (s.RangeStart(1) + s.RangeEnd(1)), pm, nm,
                   kind);
    const VEC p = Vec(pm), modelNormal = Vec(nm);
    faceForm = {};
    faceFrontNatural = true;
    if (s.GetKind() == KxgeomBSPLsrf::KIND_OFFSET) {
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
        go->Set("owner", n);
        go->Set("next", go);
        go->Set("previous", go);
        go->Set("shared_geometry", base);
        base->Set("geometric_owner", go);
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
    VEC natural = modelNormal;
    const auto radial = [&](const VEC& at, const VEC& axis) {
        VEC d = Sub(p, at);
        return SquareTo(d, axis);
    };
    if (form && form->kind == KxanalySRF::KIND_PLANE) {
        const auto& f = static_cast<const Kxplane&>(*form);
        VEC normal = Vec(f.normal);
        if (Unit(normal)) {
            n = GeomHeader(kPlane, owner, true);
            n->Set("pvec", Scaled(f.origin, scale));
            n->Set("normal", normal);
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
        if (Unit(towardsApex) && f.radius > 0 && f.halfAngle > 0 && f.halfAngle < 1.5707963) {
            const VEC axis = {-towardsApex[0], -towardsApex[1], -towardsApex[2]};
            n = GeomHeader(kCone, owner, true);
            n->Set("pvec", Scaled(f.basePt, scale));
            n->Set("axis", axis);
            n->Set("radius", f.radius * scale);
            n->Set("sin_half_angle", std::sin(f.halfAngle));
            n->Set("cos_half_angle", std::cos(f.halfAngle));
            n->Set("x_axis", radial(Vec(f.basePt), axis));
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
            const VEC ring = {c[0] + out[0] * f.majorRadius, c[1] + out[1] * f.majorRadius,
                              c[2] + out[2] * f.majorRadius};
            natural = Sub(p, ring);
        }
    }
    if (n) {
        ++written.analyticSurfaces;
    } else {
        n = GeomHeader(kBsurface, owner, true);
        n->Set("nurbs", Bsurface(s));
        natural = modelNormal;
    }
    const bool flipped = Dot(natural, modelNormal) < 0;
    n->Set("sense", flipped != reversed ? '-' : '+');
    faceForm = FormOfNode(*n);
    faceFrontNatural = flipped == reversed;
    return n;
}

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
        for (int k = 0; k < coords; ++k)
            values.push_back(k < dim ? h[k] * (paramSpace ? 1.0 : scale) : 0.0);
        if (rational)
            values.push_back(h[stride - 1]);
    }
    KxxtWNODE* vertices = Add(kBvertices);
    vertices->SetVar("vertices", std::move(values));
    KxxtWNODE *mult = nullptr, *set = nullptr;
    int count = 0;
    Knots(c.knots, mult, set, count);
    nurbs->Set("degree", int64_t{c.Degree()});
    nurbs->Set("n_vertices", int64_t{c.N() + 1});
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
    if (!options.splines && c.ValidP())
        form = c.GetAnalyCrv(KxGetTolerances(), false);
    double a[3], z[3], second[3];
    c.StartPt(a);
    c.EndPt(z);
    c.GetCtlpt(std::min(1, c.N()), second);
    const VEC start = Vec(a), tangent = Sub(Vec(second), start);
    const auto turning = [&](const VEC& centre, VEC normal, VEC& xAxis) {
        xAxis = SquareTo(Sub(start, centre), normal);
        if (Dot(tangent, Cross(normal, xAxis)) < 0)
            normal = {-normal[0], -normal[1], -normal[2]};
        return normal;
    };
    KxxtWNODE* n = nullptr;
    if (form && form->kind == KxanalyCRV::KIND_LINE) {
        VEC d = Sub(Vec(z), start);
        if (Unit(d)) {
            n = GeomHeader(kLine, owner, false);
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
    std::vector<int32_t> legal(14, 0);
    for (int k : owners)
        legal[static_cast<size_t>(k)] = 1;
    slot->Set("legal_owners", std::move(legal));
    slot->SetVar("fields", std::vector<int32_t>{fieldType});
    return slot;
}

KxxtWNODE* XTbuild::Attribute(KxxtWNODE* owner, KxxtWNODE* def, KxxtWNODE* value, bool ofType, PARTlist& list,
                              KxxtWNODE* part, bool assemblySide)
{
    KxxtWNODE* a = Add(kAttribute);
    a->Set("node_id", assemblySide ? ++assemblyIds : NextId());
    a->Set("definition", def);
    a->Set("owner", owner);
    a->SetVar("fields", std::vector<const KxxtENTITY*>{value});
    // The owner's chain runs from the newest attribute.
    if (KxxtWNODE* head = owner->Node("attributes_features")) {
        a->Set("next", head);
        head->Set("previous", a);
    }
    owner->Set("attributes_features", a);
    if (ofType) {
        KxxtWNODE*& last = lastOfType[def];
        if (last) {
            a->Set("previous_of_type", last);
            last->Set("next_of_type", a);
        }
        last = a;
    }
    // The part's list holds the first attribute of each definition.
    if (list.definitions.insert(def).second) {
        if (!list.list) {
            list.list = Add(kList);
            list.list->Set("owner", part);
        }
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

void XTbuild::FinishList(PARTlist& list)
{
    if (!list.list)
        return;
    size_t length = 0;
    for (size_t k = 0; k < list.blocks.size(); ++k) {
        std::vector<const KxxtENTITY*> e = list.entries[k];
        length += e.size();
        list.blocks[k]->Set("n_entries", static_cast<int64_t>(e.size()));
        e.resize(kBlockLength, nullptr);
        list.blocks[k]->SetVar("entries", std::move(e));
    }
    list.list->Set("list_type", int64_t{4});
    list.list->Set("list_length", static_cast<int64_t>(length));
    list.list->Set("block_length", static_cast<int64_t>(kBlockLength));
    list.list->Set("size_of_entry", int64_t{1});
    list.list->Set("finger_block", list.blocks.front());
    list.list->Set("list_block", list.blocks.front());
}

void XTbuild::Colour(KxxtWNODE* owner, const Kxcolor* c)
{
    if (!c)
        return;
    KxxtWNODE* def = Definition(defs.colour, 8001, "SDL/TYSA_COLOUR", 2, {4, 6}, true);
    KxxtWNODE* v = Add(kRealValues);
    v->SetVar("values", std::vector<double>{c->rgba[0], c->rgba[1], c->rgba[2]});
    Attribute(owner, def, v, true, bodyList, body, false);
    if (c->rgba[3] < kOpaqueAlpha) {
        KxxtWNODE* tdef = Definition(defs.translucency, 8015, "SDL/TYSA_TRANSLUCENCY", 2, {4}, true);
        KxxtWNODE* t = Add(kRealValues);
        t->SetVar("values", std::vector<double>{1.0 - static_cast<double>(c->rgba[3])});
        Attribute(owner, tdef, t, true, bodyList, body, false);
    }
}

void XTbuild::Name(KxxtWNODE* owner, std::u16string_view name, bool assemblySide, bool always)
{
    if (name.empty() && !always)
        return;
    std::string text = Narrow(name);
    if (text.size() > 511)
        text.resize(511);
    KxxtWNODE* def =
        Definition(defs.name, 8017, "SDL/TYSA_NAME", 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false);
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
    for (const Kxlayer* l : layers)
        Attribute(owner, nameDef, Chars(Narrow(l->Name())), true, list, part, assemblySide);
    KxxtWNODE* levelDef = Definition(defs.layer, 9000, "ATTRIB_XPARASOLID_LAYER", 1, {1, 2, 4, 6, 7}, true);
    for (const Kxlayer* l : layers) {
        const int32_t level = KxGetIgesLevel(l);
        if (level < 1)
            continue;
        KxxtWNODE* v = Add(kIntValues);
        v->SetVar("values", std::vector<int32_t>{level});
        Attribute(owner, levelDef, v, true, list, part, assemblySide);
    }
}

// ---- assemblies ---------------------------------------------------------------------------------

bool PartTypeP(int32_t t)
{
    return t == KxdbTypeBody || t == KxdbTypeCurve || t == KxdbTypeSurface || t == KxdbTypePolygon;
}

bool EmptyGroupP(const KxdbINSTgroup& g, int depth)
{
    if (depth > 64)
        return true;
    for (const auto& m : g.Members()) {
        if (PartTypeP(m->TypeCode()))
            return false;
        if (m->TypeCode() == KxdbTypeInstance)
            if (const KxdbINSTgroup* sub = static_cast<const KxdbINSTANCE&>(*m).Group())
                if (!EmptyGroupP(*sub, depth + 1))
                    return false;
    }
    return true;
}

KxxtWNODE* XTbuild::Transform(const KxviewMATRIX& m)
{
    KxxtWNODE* t = Add(kTransform);
    t->Set("node_id", ++assemblyIds);
    double parts[16];
    const double angleTol = 0.001 * 0.017453292519943295;
    const int dec = m.Decompose(parts, 0.001, angleTol, angleTol);
    std::vector<double> rotation(9);
    for (int j = 0; j < 9; ++j)
        rotation[static_cast<size_t>(j)] = m.At(j / 3, j % 3);
    VEC translation = {m.At(0, 3) * scale, m.At(1, 3) * scale, m.At(2, 3) * scale};
    int flag = 0;
    if (std::abs(translation[0]) >= 1e-8 || std::abs(translation[1]) >= 1e-8 ||
        std::abs(translation[2]) >= 1e-8)
        flag |= 1;
    if (m.MirrorP())
        flag |= 8;
    double s = 1.0;
    if (dec >= 0) {
        const bool scaling = std::abs(parts[0] - 1) > 0.001 || std::abs(parts[1] - 1) > 0.001 ||
                             std::abs(parts[2] - 1) > 0.001;
        if ((dec & (KxviewMATRIX::DEC_SHEAR | KxviewMATRIX::DEC_PERSPECTIVE)) != 0 ||
            (scaling && (std::abs(parts[0] - parts[1]) >= 1e-8 || std::abs(parts[1] - parts[2]) >= 1e-8)))
            flag |= 16;
        if (scaling) {
            flag |= 4;
            s = (std::abs(parts[0]) + std::abs(parts[1]) + std::abs(parts[2])) / 3.0;
            for (double& r : rotation)
                r /= s;
            for (double& c : translation)
                c /= s;
        }
    }
    for (int j = 0; j < 9; ++j)
        if (std::abs(rotation[static_cast<size_t>(j)] - (j % 4 == 0 ? 1.0 : 0.0)) > 1e-8)
            flag |= 2;
    t->Set("rotation_matrix", std::move(rotation));
    t->Set("translation_vector", translation);
    t->Set("scale", s);
    t->Set("flag", int64_t{flag});
    return t;
}

// Puts n at the end of the chain that starts at owner's field head and runs by next and prev.
void AppendToChain(KxxtWNODE* owner, const char* head, const char* next, const char* prev, KxxtWNODE* n)
{
    KxxtWNODE* last = owner->Node(head);
    if (!last) {
        owner->Set(head, n);
        return;
    }
    while (KxxtWNODE* following = last->Node(next))
        last = following;
    last->Set(next, n);
    n->Set(prev, last);
}

KxxtWNODE* XTbuild::Instance(KxxtWNODE* asmNode, KxxtWNODE* part, const KxviewMATRIX* placement)
{
    KxxtWNODE* i = Add(kInstance);
    i->Set("node_id", ++assemblyIds);
    i->Set("type", int64_t{1});
    i->Set("assembly", asmNode);
    // The assembly's sub-instances in the order made, and the part's referencing instances likewise.
    AppendToChain(asmNode, "sub_instance", "next_in_part", "prev_in_part", i);
    i->Set("part", part);
    AppendToChain(part, "ref_instance", "next_of_part", "prev_of_part", i);
    if (placement) {
        KxviewMATRIX identity;
        if (!placement->SameP(identity)) {
            KxxtWNODE* t = Transform(*placement);
            t->Set("owner", i);
            i->Set("transform", t);
        }
    }
    ++written.instances;
    return i;
}

KxxtWNODE* XTbuild::BodyOnce(KxdbTOPent& e, const Kxcolor* colour, const std::u16string* groupName)
{
    if (const auto it = converted.find(&e); it != converted.end())
        return it->second;
    KxxtWNODE* n = Part(e, 0, colour, groupName);
    converted[&e] = n;
    return n;
}

bool XTbuild::AddMembers(KxxtWNODE* asmNode, const KxdbINSTgroup& group, const KxviewMATRIX* passed,
                         const Kxcolor* colour)
{
    bool any = false;
    if (!group.NoSubAssemblyP()) {
        // Only the occurrences of a group that holds some are written.
        for (const auto& m : group.Members()) {
            if (m->TypeCode() != KxdbTypeInstance)
                continue;
            auto& occ = static_cast<KxdbINSTANCE&>(*m);
            if (KxXtEmptyInstanceP(occ) || !occ.Group())
                continue;
            const KxdbINSTgroup& g = *occ.Group();
            const Kxcolor* c = ColourInEffect(occ, colour);
            KxxtWNODE* part = nullptr;
            int parts = 0;
            for (const auto& p : g.Members())
                parts += PartTypeP(p->TypeCode()) ? 1 : 0;
            if (g.NoSubAssemblyP() && parts == 1) {
                for (const auto& p : g.Members())
                    if (PartTypeP(p->TypeCode())) {
                        const std::u16string gname = g.NameRef() ? g.FullName() : std::u16string();
                        part = BodyOnce(*p, c, &gname);
                    }
            } else {
                KxxtWNODE*& sub = converted[&g];
                if (!sub) {
                    KxxtWNODE* saved = assembly;
                    const int64_t savedIds = assemblyIds;
                    PARTlist savedList = std::move(assemblyList);
                    sub = Add(kAssembly);
                    assembly = sub;
                    assemblyIds = 0;
                    assemblyList = {};
                    AddMembers(sub, g, nullptr, c);
                    Name(sub, g.NameRef() ? g.FullName() : std::u16string(), true, true);
                    sub->Set("highest_node_id", assemblyIds);
                    FinishList(assemblyList);
                    if (assemblyList.list)
                        sub->Set("attribute_chains", assemblyList.list);
                    ++written.assemblies;
                    assembly = saved;
                    assemblyIds = savedIds;
                    assemblyList = std::move(savedList);
                }
                part = sub;
            }
            if (!part)
                continue;
            std::unique_ptr<KxviewMATRIX> composed = occ.ComposeXform(passed);
            KxxtWNODE* inst = Instance(asmNode, part, composed ? composed.get() : occ.Xform());
            Name(inst, occ.NameRef() ? occ.FullName() : std::u16string(), true, true);
            Layers(inst, occ.Layers(), true);
            any = true;
        }
    }
    // The parts of the group (beside its occurrences, when it has some): bodies, then surfaces,
    // curves and meshes, each an instance.
    for (int32_t pass : {KxdbTypeBody, KxdbTypeSurface, KxdbTypeCurve, KxdbTypePolygon}) {
        bool firstBody = true;
        for (const auto& m : group.Members()) {
            if (m->TypeCode() != pass)
                continue;
            const std::u16string gname = group.NameRef() ? group.FullName() : std::u16string();
            KxxtWNODE* part = BodyOnce(*m, colour, pass == KxdbTypeBody && firstBody ? &gname : nullptr);
            firstBody = false;
            if (!part)
                continue;
            Instance(asmNode, part, passed);
            any = true;
        }
    }
    return any;
}

KxxtWNODE* XTbuild::Assembly(KxdbINSTANCE& occurrence, int32_t index)
{
    KxxtWNODE* root = AddAt(kAssembly, index);
    assembly = root;
    assemblyIds = 0;
    assemblyList = {};
    root->Set("key", int64_t{0});
    root->Set("res_size", 1000.0);
    root->Set("res_linear", 1e-8);
    root->Set("state", int64_t{1});
    root->Set("type", int64_t{1});
    if (const KxdbINSTgroup* g = occurrence.Group())
        AddMembers(root, *g, occurrence.Xform(), ColourInEffect(occurrence, nullptr));
    std::u16string name = occurrence.NameRef() ? occurrence.FullName() : std::u16string();
    if (const KxdbINSTgroup* g = occurrence.Group();
        g && name.rfind(u"Assembly", 0) == 0 && g->NameRef() && g->FullName().rfind(u"IGroup", 0) != 0)
        name = g->FullName();
    assembly = root;
    Name(root, name, true, true);
    root->Set("highest_node_id", assemblyIds);
    FinishList(assemblyList);
    if (assemblyList.list)
        root->Set("attribute_chains", assemblyList.list);
    ++written.assemblies;
    return root;
}

bool LoadSchema(KxxtMODEL& xt)
{
    if (!xt.SchemaSet())
        xt.SetSchemaSet(KxpsLoadSchemaSet());
    return xt.SchemaSet() != nullptr;
}

} // namespace

// ---- entries ------------------------------------------------------------------------------------

bool KxXtEmptyInstanceP(const KxdbINSTANCE& occurrence)
{
    const KxdbINSTgroup* g = occurrence.Group();
    return !g || EmptyGroupP(*g, 0);
}

std::u16string KxXtAssemblyFilePart(std::u16string_view name, uint32_t number)
{
    std::u16string out;
    for (char16_t c : name)
        if (KxValidPathCharP(c))
            out.push_back(c);
    if (out.empty() || out == u"." || out == u"..") {
        const std::string digits = std::to_string(number);
        out.assign(digits.begin(), digits.end());
    }
    return out;
}

bool KxXtBuildFromEntities(KxxtMODEL& xt, KxdbMODEL& model, const std::vector<KxdbTOPent*>& parts,
                           const KxxtEXPORToptions& options, KxxtWRITTEN& written)
{
    if (!LoadSchema(xt))
        return false;
    XTbuild b(xt, model, options, written);
    if (!parts.empty())
        b.PutTopLevel(parts);
    return true;
}

bool KxXtBuildFromAssembly(KxxtMODEL& xt, KxdbMODEL& model, KxdbINSTANCE& occurrence,
                           const KxxtEXPORToptions& options, KxxtWRITTEN& written)
{
    if (!LoadSchema(xt))
        return false;
    XTbuild b(xt, model, options, written);
    xt.SetNode(nullptr, 0);
    b.Assembly(occurrence, 1);
    return true;
}

KxxtEXPORToptions KxXtExportOptions()
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    KxxtEXPORToptions o;
    o.version = KxXtOutVersion(t.XtXPortVer);
    o.splines = t.SplinesOut != 0;
    return o;
}

namespace
{

// Writes a built node model to path through a temporary file; a text the writer refused it has
// reported itself.
bool WriteNodeFile(const KxxtMODEL& xt, const std::u16string& path, const KxxtEXPORToptions& options)
{
    return KxWriteOutputFile(path,
                             [&](std::ostream& out) {
                                 return KxOutcome(
                                     KxXtWriteTextFile(xt, out, path, options.version, options.env),
                                     KxioSTATUS::Refused);
                             })
        .OkP();
}

void PutTotals(int64_t bodies, int64_t assemblies)
{
    std::u16string text = KxLoadString(kStrWrittenTotals);
    const auto put = [&](std::u16string_view mark, int64_t n) {
        const std::string digits = std::to_string(n);
        if (const size_t at = text.find(mark); at != std::u16string::npos)
            text.replace(at, mark.size(), std::u16string(digits.begin(), digits.end()));
    };
    put(u"%1", bodies);
    put(u"%2", assemblies);
    KxGetMsgStream().PutInfoTag().PutText(text).EndLine();
}

void PutWritten(const KxxtWRITTEN& w)
{
    KxPutWrittenCount(u"XT bodies", w.bodies);
    KxPutWrittenCount(u"XT assemblies", w.assemblies);
    KxPutWrittenCount(u"XT instances", w.instances);
    KxPutWrittenCount(u"Faces", w.faces);
    KxPutWrittenCount(u"Edges", w.edges);
    KxPutWrittenCount(u"Vertices", w.vertices);
    KxPutWrittenCount(u"Analytic surfaces", w.analyticSurfaces);
    KxPutWrittenCount(u"B-surfaces", w.bsurfaces);
    KxPutWrittenCount(u"Analytic curves", w.analyticCurves);
    KxPutWrittenCount(u"B-curves", w.bcurves);
    KxPutWrittenCount(u"Attributes", w.attributes);
    KxPutWrittenCount(u"Tolerant edges", w.tolerantEdges);
    KxPutWrittenCount(u"Fin curves", w.finCurves);
    KxPutWrittenCount(u"Left out", w.leftOut);
}

// The path of an assembly written to a file of its own: "<path without extension>_<part>.x_t", made
// unique among the files of this export.
std::u16string AssemblyPath(const std::u16string& path, const KxdbINSTANCE& occ, uint32_t number,
                            std::set<std::u16string>& used)
{
    const KxsplitPATH parts = KxSplitPath(path);
    const std::u16string stem = parts.folder.value_or(u"") + parts.name.value_or(u"");
    const std::u16string part =
        KxXtAssemblyFilePart(occ.NameRef() ? occ.FullName() : std::u16string(), number);
    std::u16string candidate = stem + u"_" + part + u".x_t";
    for (int k = 2; !used.insert(candidate).second; ++k) {
        const std::string digits = std::to_string(k);
        candidate = stem + u"_" + part + u"_" + std::u16string(digits.begin(), digits.end()) + u".x_t";
    }
    return candidate;
}

} // namespace

bool KxXtExportFile(KxdbMODEL& model, const std::vector<KxpickedENT>* picks, const std::u16string& path,
                    bool summary, const KxxtEXPORToptions& options)
{
    if (!KxXtTextExtensionP(path)) {
        KxGetMsgStream()
            .PutErrorTag()
            .PutText(u"Parasolid files are written in text form only (\".x_t\", \".xmt_txt\"): ")
            .PutText(path)
            .EndLine();
        KxGetProgSink().EndPhase();
        return false;
    }
    KxxtWRITTEN written;
    std::vector<KxdbTOPent*> parts;
    std::vector<KxdbINSTANCE*> assemblies;
    const auto classify = [&](KxdbTOPent* e) {
        switch (e->TypeCode()) {
        case KxdbTypeBody:
        case KxdbTypeCurve:
        case KxdbTypeSurface:
        case KxdbTypePolygon:
            parts.push_back(e);
            break;
        case KxdbTypeInstance:
            if (!KxXtEmptyInstanceP(static_cast<KxdbINSTANCE&>(*e)))
                assemblies.push_back(static_cast<KxdbINSTANCE*>(e));
            break;
        case KxdbTypeDrawing:
            break;
        default:
            Warn(u"an entity of a kind the XT writer does not write was left out", e);
            ++written.leftOut;
            break;
        }
    };
    if (picks) {
        for (const KxpickedENT& p : *picks)
            if (p.entity)
                classify(p.entity);
    } else {
        // Bodies first, then the free curves and surfaces, in table order.
        for (int32_t i = 0; i < model.TableCount(); ++i)
            if (KxdbTOPent* e = model.EntAt(i); e && e->TypeCode() == KxdbTypeBody)
                classify(e);
        for (int32_t i = 0; i < model.TableCount(); ++i)
            if (KxdbTOPent* e = model.EntAt(i); e && e->TypeCode() != KxdbTypeBody)
                classify(e);
    }
    KxGetProgSink().SetPhaseTotal(std::max<int64_t>(model.CountFaces(true), 1));
    if (parts.empty() && assemblies.empty()) {
        KxGetProgSink().EndPhase();
        if (summary)
            PutTotals(0, 0);
        Warn(u"nothing to write: the model holds no body, curve, surface or assembly with parts", nullptr);
        return false;
    }
    size_t nextAssembly = 0;
    {
        KxxtMODEL xt;
        bool built = false;
        if (!parts.empty())
            built = KxXtBuildFromEntities(xt, model, parts, options, written);
        else
            built = KxXtBuildFromAssembly(xt, model, *assemblies[nextAssembly++], options, written);
        if (!built) {
            KxGetProgSink().EndPhase();
            KxGetMsgStream().PutErrorTag().PutText(KxLoadString(62511)).EndLine();
            return false;
        }
        if (!WriteNodeFile(xt, path, options))
            return false;
    }
    std::set<std::u16string> used{path};
    for (size_t k = nextAssembly; k < assemblies.size(); ++k) {
        KxxtMODEL xt;
        KxXtBuildFromAssembly(xt, model, *assemblies[k], options, written);
        if (!WriteNodeFile(xt, AssemblyPath(path, *assemblies[k], static_cast<uint32_t>(k), used), options))
            return false;
    }
    KxGetProgSink().EndPhase();
    if (summary) {
        PutTotals(static_cast<int64_t>(parts.size()), static_cast<int64_t>(assemblies.size()));
        PutWritten(written);
    }
    return true;
}
