// The STEP export: sorting the entities, the B-rep and geometry of each product, the AP203
// management data, the file around them, and the entry of the writers in the file type table.
#include "translators/step/KxstepEXPORT.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <filesystem>
#include <map>
#include <tuple>
#include <numbers>
#include <ostream>
#include <unordered_map>

#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxgenLIST.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxanalyCRV.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxanalyNATURAL.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxfacetREC.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "platform/KxcodePAGE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepPRESN.h"

namespace
{

void Warn(std::u16string_view what, const KxdbENTITY* e)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutWarningTag().PutText(u"STEP: ").PutText(what);
    if (e)
        ms.PutText(u" (").PutText(e->FullName()).PutText(u")");
    ms.EndLine();
}

// Distinct knots and their multiplicities of a full knot vector; knots closer than a millionth of
// the range are one knot.
void SplitKnots(const KxbsplKNOTS& k, std::vector<int32_t>& mults, std::vector<double>& values)
{
    const int count = k.KnotCount();
    const double eps = 1e-12 * std::max(1.0, std::fabs(k.knots[count - 1] - k.knots[0]));
    for (int i = 0; i < count; ++i) {
        if (!values.empty() && std::fabs(k.knots[i] - values.back()) <= eps) {
            ++mults.back();
            continue;
        }
        values.push_back(k.knots[i]);
        mults.push_back(1);
    }
}

std::string Ref(int32_t n)
{
    return "#" + std::to_string(n);
}

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A facet that encloses area between distinct corners (Newell's normal, not yet of unit length).
bool FacetUsableP(const KxfacetREC& f, double* normal)
{
    const int count = f.TriangleP() ? 3 : 4;
    normal[0] = normal[1] = normal[2] = 0;
    for (int i = 0; i < count; ++i) {
        const double* a = f.corner[i];
        const double* b = f.corner[(i + 1) % count];
        if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2])
            return false;
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    return normal[0] != 0 || normal[1] != 0 || normal[2] != 0;
}

// Whether the mesh closes: its corners welded where they are the same point (a mesh of facet
// records is indexed so first), every side is used twice, once each way.
bool MeshClosedP(const KxdbPOLYGON& mesh)
{
    if (mesh.IndexedP())
        return !mesh.OpenEdgesP();
    std::map<std::array<double, 3>, int32_t> index;
    std::map<std::pair<int32_t, int32_t>, int> sides; // +1 each use low to high, +100 each use back
    KxfacetITER it = mesh.Begin();
    while (const KxfacetREC* f = it.Next()) {
        const int count = f->TriangleP() ? 3 : 4;
        int32_t id[4];
        for (int i = 0; i < count; ++i)
            id[i] = index
                        .emplace(std::array<double, 3>{f->corner[i][0], f->corner[i][1], f->corner[i][2]},
                                 static_cast<int32_t>(index.size()))
                        .first->second;
        for (int i = 0; i < count; ++i) {
            const int32_t a = id[i], b = id[(i + 1) % count];
            sides[{std::min(a, b), std::max(a, b)}] += a < b ? 1 : 100;
        }
    }
    for (const auto& [side, uses] : sides)
        if (uses != 101)
            return false;
    return !sides.empty();
}

// The instance numbers one product's shape definition needs later.
struct ShapeDEF {
    int32_t placement = 0, representation = 0, definition = 0, product = 0, formation = 0;
};

// The entities of one product, sorted by what becomes of them.
struct ENTlists {
    std::vector<KxdbTOPent*> free, sheets, solids, assemblies;
    std::vector<KxdbLCS*> frames; // coordinate systems: placements of the free geometry's representation
};

// A product written for an instanced group: the numbers its occurrences refer to.
struct GroupPRODUCT {
    ShapeDEF def;
    int32_t context = 0;
};

class Exporter
{
  public:
    Exporter(KxwriteSTEP& writer, KxdbMODEL& m, const KxstepEXPORToptions& o, KxstepWRITTEN& n)
        : w(writer), model(m), options(o), written(n)
    {
    }

    void Classify(KxdbTOPent& e) { Classify(e, top); }
    void Classify(KxdbTOPent& e, ENTlists& into);
    void WriteProducts();
    void WriteManagementData();
    // AP214: the layers' PRESENTATION_LAYER_ASSIGNMENTs, in the order of their first use.
    void WriteLayers();

  private:
    int32_t Vertex(KxdbVERTEX& v);
    int32_t Edge(KxdbEDGE& e);
    int32_t Curve(const KxgeomBSPLcrv& c, const Kxstr& name, int closure, bool trimmed);
    int32_t BsplCurve(const KxgeomBSPLcrv& c, const Kxstr& name, int closure);
    int32_t LineCurve(const KxgeomBSPLcrv& c, const Kxstr& name, bool trimmed);
    int32_t CircleCurve(const KxgeomBSPLcrv& c, const Kxcircle& form, const Kxstr& name, int closure,
                        bool trimmed);
    int32_t EllipseCurve(const KxgeomBSPLcrv& c, const Kxellipse& form, const Kxstr& name, int closure,
                         bool trimmed);
    int32_t Trimmed(int32_t basis, const Kxstr& name, double first, double second);
    int32_t CompositeCurve(const KxdbCOMPOSITE& comp);
    int32_t Surface(KxgeomBSPLsrf& s, bool& flipped);
    int32_t AnalyticSurface(const KxgeomBSPLsrf& s, const KxanalySRF& form, bool& flipped);
    int32_t Revolution(const KxgeomBSPLsrf& s, const KxrevolveSRF& f, bool& flipped);
    int32_t BsplSurface(const KxgeomBSPLsrf& s, const Kxstr& name);
    int32_t Bound(const std::vector<KxdbEDGEuse*>& uses, bool outer, bool reversed);
    bool SplitAtSeams(KxdbLOOP& loop, const KxgeomBSPLsrf& srf,
                      std::vector<std::vector<KxdbEDGEuse*>>& runs) const;
    int32_t Face(KxdbFACE& f);
    int32_t Shell(KxdbSHELL& s, bool closed);
    int32_t Solid(KxdbBODY& b);
    int32_t MeshShell(const KxdbPOLYGON& mesh, bool closed);
    int32_t MeshSolid(const KxdbPOLYGON& mesh);
    int32_t SurfaceModel(const std::vector<KxdbTOPent*>& list);
    int32_t GeometricSet(const std::vector<KxdbTOPent*>& list);
    void ShapeDefinition(ShapeDEF& rec, const std::vector<KxdbTOPent*>& list, int kind,
                         const std::vector<KxdbLCS*>* frames = nullptr);
    int32_t Representation(const std::vector<KxdbTOPent*>& list, int kind, int32_t context,
                           int32_t& placement, const std::vector<KxdbLCS*>* frames = nullptr);
    // The items of one representation of kind 0, 1 or 2 (see Representation).
    void RepresentationItems(const std::vector<KxdbTOPent*>& list, int kind, std::vector<int32_t>& items,
                             const std::vector<KxdbLCS*>* frames);
    // AP214: the STYLED_ITEMs of what the representation just written holds, presented in its context.
    void Presentation(int32_t context);
    const GroupPRODUCT* Group(KxdbINSTgroup& g, int depth);
    int32_t Occurrence(const GroupPRODUCT& parent, int32_t parentRep, const GroupPRODUCT& child,
                       const KxviewMATRIX* m, const std::u16string& id);
    void Assemblies();
    static bool WritableFaceP(const KxdbFACE& f);
    Kxstr Name(const KxdbENTITY& e) const
    {
        return Kxstr(std::string_view(KxStepEncodeString(e.FullName(), w.localNames)));
    }

    KxwriteSTEP& w;
    KxdbMODEL& model;
    const KxstepEXPORToptions& options;
    KxstepWRITTEN& written;
    ENTlists top;
    std::vector<KxdbTOPent*>& freeList = top.free;
    std::vector<KxdbTOPent*>& sheets = top.sheets;
    std::vector<KxdbTOPent*>& solids = top.solids;
    ShapeDEF freeDef, openDef, closedDef;
    std::unordered_map<const KxdbINSTgroup*, GroupPRODUCT> groups;
    std::vector<const ShapeDEF*> assemblyDefs; // in the order written
    std::vector<ShapeDEF> rootDefs;            // products of placed top-level instances
    std::vector<int32_t> usages;               // NEXT_ASSEMBLY_USAGE_OCCURRENCEs
    // Model entities already written in the current solid or surface model.
    std::unordered_map<const void*, int32_t> links;
    std::unordered_map<const void*, bool> flips;
    // AP214: the instances styled while a representation is written, with their colours and
    // the style each takes.
    enum StyleKIND { kSurfaceStyle, kCurveStyle, kPointStyle };
    struct STYLE {
        int32_t item;
        const Kxcolor* colour;
        StyleKIND kind;
    };
    std::vector<STYLE> styles;
    // The PRESENTATION_STYLE_ASSIGNMENT written for each colour and kind of style: one chain per
    // colour, reused by every item styled with it.
    std::map<std::tuple<float, float, float, int>, int32_t> styleChains;
    int32_t StyleAssignment(const Kxcolor& colour, StyleKIND kind);
    int32_t StyledItem(const STYLE& style);
    int32_t Colour(const Kxcolor& c);
    void Style(int32_t item, const KxdbENTITY& e, StyleKIND kind);
    static const Kxcolor* OwnColour(const KxdbENTITY& e);
    // AP214: the items on each layer, by the layer's name as written.
    struct LAYER {
        std::string name;
        std::vector<int32_t> items;
    };
    std::vector<LAYER> layers;
    void AddLayers(int32_t item, const std::vector<Kxlayer*>& on,
                   const std::vector<Kxlayer*>* except = nullptr);
};

// The entity's colour when it has one other than the default.
const Kxcolor* Exporter::OwnColour(const KxdbENTITY& e)
{
    const Kxcolor* c = e.OwnColor();
    return c && c != KxGetColorTable().DefaultEntityColor() ? c : nullptr;
}

int32_t Exporter::Colour(const Kxcolor& c)
{
    return w.Generic(kxstep::kColourRgb,
                     {"''", KxStepRealText(c.rgba[0]), KxStepRealText(c.rgba[1]), KxStepRealText(c.rgba[2])});
}

// The style of a colour (surface, curve or point) in its PRESENTATION_STYLE_ASSIGNMENT, written
// once for each colour and kind.
int32_t Exporter::StyleAssignment(const Kxcolor& colour, StyleKIND kind)
{
    int32_t& cached = styleChains[{colour.rgba[0], colour.rgba[1], colour.rgba[2], static_cast<int>(kind)}];
    if (cached > 0)
        return cached;
    const int32_t rgb = Colour(colour);
    int32_t styleNumber = 0;
    switch (kind) {
    case kSurfaceStyle: {
        const int32_t fill = w.Generic(kxstep::kFillAreaStyleColour, {"''", Ref(rgb)});
        const int32_t area = w.Generic(kxstep::kFillAreaStyle, {"''", "(" + Ref(fill) + ")"});
        const int32_t srfFill = w.Generic(kxstep::kSurfaceStyleFillArea, {Ref(area)});
        const int32_t side = w.Generic(kxstep::kSurfaceSideStyle, {"''", "(" + Ref(srfFill) + ")"});
        styleNumber = w.Generic(kxstep::kSurfaceStyleUsage, {".BOTH.", Ref(side)});
        break;
    }
    case kCurveStyle: {
        const int32_t font = w.Generic(kxstep::kDraughtingPreDefinedCurveFont, {"'continuous'"});
        styleNumber =
            w.Generic(kxstep::kCurveStyle, {"''", Ref(font), "POSITIVE_LENGTH_MEASURE(0.2)", Ref(rgb)});
        break;
    }
    case kPointStyle:
        styleNumber = w.Generic(kxstep::kPointStyle,
                                {"''", "MARKER_TYPE(.PLUS.)", "POSITIVE_LENGTH_MEASURE(1.)", Ref(rgb)});
        break;
    }
    cached = w.Generic(kxstep::kStyleAssignment, {"(" + Ref(styleNumber) + ")"});
    return cached;
}

// The STYLED_ITEM that gives the item its colour's style.
int32_t Exporter::StyledItem(const STYLE& style)
{
    const int32_t assignment = StyleAssignment(*style.colour, style.kind);
    return w.Generic(kxstep::kStyledItem, {"''", "(" + Ref(assignment) + ")", Ref(style.item)});
}

// AP214: the entity's own colour is given to the item, and the item goes on the entity's layers.
void Exporter::Style(int32_t item, const KxdbENTITY& e, StyleKIND kind)
{
    if (!w.Ap214P() || item <= 0)
        return;
    if (const Kxcolor* c = OwnColour(e))
        styles.push_back({item, c, kind});
    if (const auto* top = dynamic_cast<const KxdbTOPent*>(&e))
        AddLayers(item, top->Layers());
}

void Exporter::AddLayers(int32_t item, const std::vector<Kxlayer*>& on, const std::vector<Kxlayer*>* except)
{
    if (!w.Ap214P() || item <= 0)
        return;
    for (const Kxlayer* layer : on) {
        if (!layer || (except && std::find(except->begin(), except->end(), layer) != except->end()))
            continue;
        std::string name = KxStepEncodeString(layer->Name(), w.localNames);
        if (name.find_first_not_of(" \t\r\n") == std::string::npos)
            continue; // an unnamed layer is not read back
        auto it = std::find_if(layers.begin(), layers.end(), [&](const LAYER& l) { return l.name == name; });
        if (it == layers.end()) {
            layers.push_back({std::move(name), {}});
            it = layers.end() - 1;
        }
        if (it->items.empty() || it->items.back() != item)
            it->items.push_back(item);
    }
}

void Exporter::WriteLayers()
{
    for (const LAYER& l : layers) {
        if (l.items.empty())
            continue;
        KxstepPRESNlayerASS e(kxstep::kLayerAssignment);
        e.name = Kxstr(std::string_view(l.name));
        e.items = l.items;
        w.WriteLayerAssignment(e, w.Next());
    }
}

bool Exporter::WritableFaceP(const KxdbFACE& f)
{
    return f.bad == 0 && f.GetSurface() && f.Loops().Length() > 0;
}

void Exporter::Classify(KxdbTOPent& e, ENTlists& into)
{
    std::vector<KxdbTOPent*>& freeList = into.free;
    std::vector<KxdbTOPent*>& sheets = into.sheets;
    std::vector<KxdbTOPent*>& solids = into.solids;
    switch (e.TypeCode()) {
    case KxdbTypeCurve:
    case KxdbTypeSurface:
    case KxdbTypePoint:
    case KxdbTypeComposite:
        freeList.push_back(&e);
        break;
    case KxdbTypeLcs:
        into.frames.push_back(static_cast<KxdbLCS*>(&e));
        break;
    case KxdbTypeBody: {
        auto& body = static_cast<KxdbBODY&>(e);
        if (body.Shells().Length() == 0) {
            Warn(u"a body without a shell was left out", &body);
            ++written.leftOut;
            break;
        }
        // A closed body that would lose a face is written as a sheet: its shell is not closed.
        bool whole = body.kind == KxdbBODY::kClosed;
        for (KxdbSHELL* s : KxBodyShells(body))
            for (KxdbFACE* f : KxShellFaces(*s))
                whole = whole && WritableFaceP(*f);
        if (body.kind == KxdbBODY::kClosed && !whole)
            Warn(u"a closed body with faces that cannot be written is written open", &body);
        (whole ? solids : sheets).push_back(&body);
        break;
    }
    case KxdbTypePolygon: {
        const auto& mesh = static_cast<const KxdbPOLYGON&>(e);
        const bool closed = MeshClosedP(mesh);
        bool whole = closed;
        double normal[3];
        for (KxfacetITER scan = mesh.Begin(); whole;) {
            const KxfacetREC* f = scan.Next();
            if (!f)
                break;
            whole = FacetUsableP(*f, normal);
        }
        if (closed && !whole)
            Warn(u"a closed mesh with facets without area is written open", &e);
        (whole ? solids : sheets).push_back(&e);
        break;
    }
    case KxdbTypeInstance:
        into.assemblies.push_back(&e);
        break;
    case KxdbTypeDrawing:
        break;
    default:
        Warn(u"an entity of a kind the STEP writer does not write was left out", &e);
        ++written.leftOut;
        break;
    }
}

int32_t Exporter::Vertex(KxdbVERTEX& v)
{
    if (auto it = links.find(&v); it != links.end())
        return it->second;
    KxstepVERTEXpoint e(kxstep::kVertexPoint);
    e.geometry = w.Point(v.Point());
    const int32_t n = w.Next();
    w.WriteVertex(e, n);
    links[&v] = n;
    ++written.vertices;
    return n;
}

int32_t Exporter::BsplCurve(const KxgeomBSPLcrv& c, const Kxstr& name, int closure)
{
    KxstepBSPLcrvWITHknts e(kxstep::kBsplCurveWithKnots);
    e.name = name;
    e.degree = c.Degree();
    e.closed = closure == 0 || closure == 1 ? closure : 3;
    std::vector<double> weights;
    for (int i = 0; i <= c.N(); ++i) {
        double p[3];
        c.GetCtlpt(i, p);
        e.ctlpts.push_back(w.Point(p));
        if (!c.NonrationalP())
            weights.push_back(c.Ctlpt(i)[c.Stride() - 1]);
    }
    SplitKnots(c.knots, e.mults, e.knots);
    const int32_t n = w.Next();
    if (weights.empty())
        w.WriteBsplCurve(e, n);
    else
        w.WriteRationalCurve(e, weights, n);
    ++written.curves;
    return n;
}

int32_t Exporter::Trimmed(int32_t basis, const Kxstr& name, double first, double second)
{
    KxstepTRIMMEDcurve t(kxstep::kTrimmedCurve);
    t.name = name;
    t.basisCurve = basis;
    t.trim1.param = first;
    t.trim2.param = second;
    t.senseAgreement = 1;
    const int32_t n = w.Next();
    w.WriteTrimmed(t, n);
    return n;
}

// A line from the curve's start to its end: the vector's length is the curve's, so that the
// parameters 0 and 1 are its ends; 0 for a curve whose ends meet.
int32_t Exporter::LineCurve(const KxgeomBSPLcrv& c, const Kxstr& name, bool trimmed)
{
    double a[3], b[3], d[3];
    c.StartPt(a);
    c.EndPt(b);
    for (int k = 0; k < 3; ++k)
        d[k] = b[k] - a[k];
    const double length = std::sqrt(Dot(d, d));
    if (!(length > 0))
        return 0;
    for (double& x : d)
        x /= length;
    KxstepLINE line(kxstep::kLine);
    line.name = trimmed ? Kxstr("") : name;
    line.point = w.Point(a);
    KxstepVECTOR vec(kxstep::kVector);
    vec.orientation = w.Point(d, true);
    vec.magnitude = length;
    line.direction = w.Next();
    w.WriteVector(vec, line.direction);
    const int32_t n = w.Next();
    w.WriteLine(line, n);
    return trimmed ? Trimmed(n, name, 0.0, 1.0) : n;
}

// The unit normal of a conic turned so that the curve runs counter-clockwise about it: a point a
// tenth of the way along the curve lies less than half a turn from the start. False when the
// curve gives no usable turn.
bool TravelNormal(const KxgeomBSPLcrv& c, const double* centre, const double* normal, double* out)
{
    double s[3], p[9], e[3], q[3], ne[3];
    c.StartPt(s);
    if (c.EvalDerivs(c.RangeStart() + 0.1 * (c.RangeEnd() - c.RangeStart()), 0, p, false, false) != 0)
        return false;
    for (int k = 0; k < 3; ++k) {
        e[k] = s[k] - centre[k];
        q[k] = p[k] - centre[k];
    }
    const double nl = std::sqrt(Dot(normal, normal));
    if (!(nl > 0))
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = normal[k] / nl;
    ne[0] = out[1] * e[2] - out[2] * e[1];
    ne[1] = out[2] * e[0] - out[0] * e[2];
    ne[2] = out[0] * e[1] - out[1] * e[0];
    const double side = Dot(ne, q);
    if (side == 0)
        return false;
    if (side < 0)
        for (int k = 0; k < 3; ++k)
            out[k] = -out[k];
    return true;
}

// The unit part of v square to the unit direction z; false when nothing is left.
bool SquareTo(const double* z, const double* v, double* out)
{
    const double t = Dot(v, z);
    for (int k = 0; k < 3; ++k)
        out[k] = v[k] - t * z[k];
    const double l = std::sqrt(Dot(out, out));
    if (!(l > 1e-12))
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] /= l;
    return true;
}

constexpr double kFullTurnGap = 0.001 * std::numbers::pi / 180.0;

// Bounded (a TRIMMED_CURVE) or the whole conic: an edge's curve is bounded by its vertices; a
// closed curve is whole; an open one is bounded; one left open is whole when it sweeps a full turn.
bool BoundedP(bool trimmed, int closure, double sweep)
{
    if (!trimmed || closure == 1)
        return false;
    if (closure == 0)
        return true;
    return !(sweep > 2.0 * std::numbers::pi - kFullTurnGap);
}

// An arc whose ends meet sweeps a full turn.
double FullTurnAtMeetingEnds(double sweep)
{
    return sweep < 1e-9 || sweep > 2.0 * std::numbers::pi - 1e-9 ? 2.0 * std::numbers::pi : sweep;
}

int32_t Exporter::CircleCurve(const KxgeomBSPLcrv& c, const Kxcircle& form, const Kxstr& name, int closure,
                              bool trimmed)
{
    Kxcircle circle = form;
    double angle = 0, x[3], s[3], d[3];
    if (!(circle.radius > 0) || !TravelNormal(c, circle.centre, form.normal, circle.normal))
        return 0;
    if (circle.EndAngleOfCrv(c, angle))
        return 0;
    angle = FullTurnAtMeetingEnds(angle);
    c.StartPt(s);
    for (int k = 0; k < 3; ++k)
        d[k] = s[k] - circle.centre[k];
    if (!SquareTo(circle.normal, d, x))
        return 0;
    const bool bounded = BoundedP(trimmed, closure, angle);
    KxstepCIRCLE e(kxstep::kCircle);
    e.name = bounded ? Kxstr("") : name;
    e.position = w.Placement(circle.centre, circle.normal, x);
    e.radius = circle.radius;
    const int32_t n = w.Next();
    w.WriteCircle(e, n);
    if (!bounded)
        return n;
    return Trimmed(n, name, 0.0, angle);
}

int32_t Exporter::EllipseCurve(const KxgeomBSPLcrv& c, const Kxellipse& form, const Kxstr& name, int closure,
                               bool trimmed)
{
    Kxellipse ellipse = form;
    if (!(ellipse.majorRadius > 0) || !(ellipse.minorRadius > 0) ||
        !TravelNormal(c, ellipse.centre, form.normal, ellipse.normal))
        return 0;
    double major[3];
    if (!SquareTo(ellipse.normal, form.majorDir, major))
        return 0;
    std::copy(major, major + 3, ellipse.majorDir);
    double start = 0, end = 0;
    if (ellipse.EndAnglesOfCrv(c, start, end))
        return 0;
    end = start + FullTurnAtMeetingEnds(end - start);
    const bool bounded = BoundedP(trimmed, closure, end - start);
    KxstepELLIPSE e(kxstep::kEllipse);
    e.name = bounded ? Kxstr("") : name;
    e.position = w.Placement(ellipse.centre, ellipse.normal, ellipse.majorDir);
    e.semiAxis1 = ellipse.majorRadius;
    e.semiAxis2 = ellipse.minorRadius;
    const int32_t n = w.Next();
    w.WriteEllipse(e, n);
    if (!bounded)
        return n;
    return Trimmed(n, name, start, end);
}

// A line, circle or ellipse when the curve is one (and splines are not asked for), else a
// B-spline curve. closure: 1 the curve closes on itself (an edge from a vertex back to it), 0
// it is open, -1 left to the curve. trimmed: a free curve is bounded by a TRIMMED_CURVE; an
// edge's curve is written whole (its vertices bound it).
int32_t Exporter::Curve(const KxgeomBSPLcrv& c, const Kxstr& name, int closure, bool trimmed)
{
    if (!options.splines) {
        KxrPTR<KxanalyCRV> form = c.GetAnalyCrv(KxGetTolerances(), false);
        int32_t n = 0;
        if (form && form->kind == KxanalyCRV::KIND_LINE)
            n = LineCurve(c, name, trimmed);
        else if (form && form->kind == KxanalyCRV::KIND_CIRCLE)
            n = CircleCurve(c, static_cast<const Kxcircle&>(*form), name, closure, trimmed);
        else if (form && form->kind == KxanalyCRV::KIND_ELLIPSE)
            n = EllipseCurve(c, static_cast<const Kxellipse&>(*form), name, closure, trimmed);
        if (n > 0) {
            ++written.curves;
            return n;
        }
    }
    return BsplCurve(c, name, closure);
}

// COMPOSITE_CURVE over its members, each bounded and continuous with the next.
int32_t Exporter::CompositeCurve(const KxdbCOMPOSITE& comp)
{
    KxstepCOMPOSITEcurve e(kxstep::kCompositeCurve);
    e.name = Name(comp);
    e.selfIntersect = 3;
    for (int32_t i = 0; i < comp.MemberCount(); ++i) {
        const KxdbBSPLcrv* m = comp.Member(i);
        if (!m || !m->Crv())
            continue;
        KxstepCOMPcrvSEG seg(kxstep::kCompositeCurveSegment);
        seg.sameSense = 1;
        seg.parentCurve = Curve(*m->Crv(), Name(*m), 0, true);
        const int32_t n = w.Next();
        w.WriteCompositeSegment(seg, n);
        e.segments.push_back(n);
    }
    if (e.segments.empty()) {
        Warn(u"a composite curve without members was left out", &comp);
        ++written.leftOut;
        return 0;
    }
    const int32_t n = w.Next();
    w.WriteComposite(e, n);
    return n;
}

int32_t Exporter::Edge(KxdbEDGE& edge)
{
    if (auto it = links.find(&edge); it != links.end())
        return it->second;
    if (!edge.Crv() || !edge.StartVtx() || !edge.EndVtx())
        throw KxstepUNSETref{"EDGE_CURVE"};
    KxstepEDGEcurve e(kxstep::kEdgeCurve);
    e.start = Vertex(*edge.StartVtx());
    e.end = Vertex(*edge.EndVtx());
    e.geometry = Curve(*edge.Crv(), Kxstr(""), edge.StartVtx() == edge.EndVtx() ? 1 : 0, false);
    e.sameSense = 1;
    const int32_t n = w.Next();
    w.WriteEdgeCurve(e, n);
    links[&edge] = n;
    ++written.edges;
    return n;
}

int32_t Exporter::BsplSurface(const KxgeomBSPLsrf& s, const Kxstr& name)
{
    KxstepBSPLsrfWITHknts e(kxstep::kBsplSurfaceWithKnots);
    e.name = name;
    const KxbsplKNOTS& u = s.Knots(0);
    const KxbsplKNOTS& v = s.Knots(1);
    e.net.uDegree = u.degree;
    e.net.vDegree = v.degree;
    e.net.uUpper = u.n;
    e.net.vUpper = v.n;
    e.net.uClosed = e.net.vClosed = 0;
    std::vector<double> weights;
    for (int i = 0; i <= u.n; ++i)
        for (int j = 0; j <= v.n; ++j) {
            const double* h = s.Ctlpt(i, j);
            double p[3];
            const double wt = s.NonrationalP() ? 1.0 : h[s.Stride() - 1];
            for (int k = 0; k < 3; ++k)
                p[k] = h[k] / wt;
            e.net.ctlpts.push_back(w.Point(p));
            if (!s.NonrationalP())
                weights.push_back(wt);
        }
    SplitKnots(u, e.uMults, e.uKnots);
    SplitKnots(v, e.vMults, e.vKnots);
    const int32_t n = w.Next();
    if (weights.empty())
        w.WriteBsplSurface(e, n);
    else
        w.WriteRationalSurface(e, weights, n);
    return n;
}

// The STEP form of a recognised cylinder, cone, sphere or torus; 0 for another form or one
// without a STEP form (the caller writes the B-spline). The placement's x axis points into the
// middle of the turn the surface leaves out, so that the STEP surface's seam stays off the face.
// flipped: the natural normal of the STEP surface (away from the axis, the centre or the tube's
// centre circle) runs against the model surface's normal.
int32_t Exporter::AnalyticSurface(const KxgeomBSPLsrf& s, const KxanalySRF& form, bool& flipped)
{
    double x[3], ref[3];
    int32_t n = 0;
    const auto placement = [&](const double* origin, const double* z) {
        return SquareTo(z, ref, x) ? w.Placement(origin, z, x) : 0;
    };
    switch (form.kind) {
    case KxanalySRF::KIND_CIR_CYLINDER: {
        const auto& f = static_cast<const KxcirCYLINDER&>(form);
        if (!(f.radius > 0))
            return 0;
        KxAnalyRefDir(f.circDir, f.axisPt, f.axis, s, ref);
        KxstepCYLsrf e(kxstep::kCylindricalSurface);
        e.name = Kxstr("");
        e.radius = f.radius;
        if (!(e.position = placement(f.axisPt, f.axis)))
            return 0;
        w.WriteRefReal(e, n = w.Next());
        break;
    }
    case KxanalySRF::KIND_CIR_CONE: {
        const auto& f = static_cast<const KxcirCONE&>(form);
        if (!(f.radius >= 0) || !(f.halfAngle > 0) || !(f.halfAngle < std::numbers::pi / 2))
            return 0;
        f.GapMidDir(s, ref);
        // The STEP cone widens along its axis: ours points to the apex.
        const double opening[3] = {-f.axis[0], -f.axis[1], -f.axis[2]};
        KxstepCONICsrf e(kxstep::kConicalSurface);
        e.name = Kxstr("");
        e.radius = f.radius;
        e.semiAngle = f.halfAngle;
        if (!(e.position = placement(f.basePt, opening)))
            return 0;
        w.WriteCone(e, n = w.Next());
        break;
    }
    case KxanalySRF::KIND_SPHERE: {
        const auto& f = static_cast<const Kxsphere&>(form);
        if (!(f.radius > 0))
            return 0;
        KxAnalyRefDir(f.circDir, f.centre, f.axis, s, ref);
        KxstepSPHEREsrf e(kxstep::kSphericalSurface);
        e.name = Kxstr("");
        e.radius = f.radius;
        if (!(e.position = placement(f.centre, f.axis)))
            return 0;
        w.WriteRefReal(e, n = w.Next());
        break;
    }
    case KxanalySRF::KIND_TORUS: {
        const auto& f = static_cast<const Kxtorus&>(form);
        if (!(f.minorRadius > 0) || !std::isfinite(f.majorRadius))
            return 0;
        KxAnalyRefDir(f.circDir, f.centre, f.axis, s, ref);
        if (f.majorRadius > f.minorRadius) {
            KxstepTORUSsrf e(kxstep::kToroidalSurface);
            e.name = Kxstr("");
            e.majorRadius = f.majorRadius;
            e.minorRadius = f.minorRadius;
            if (!(e.position = placement(f.centre, f.axis)))
                return 0;
            w.WriteTorus(e, n = w.Next());
            break;
        }
        // A torus that meets its own axis: the outer part (apple) of a positive major radius,
        // the inner part (lemon) of a negative one. One whose tube passes through the axis
        // point itself, or touches the axis, is written as its B-spline.
        const double major = std::fabs(f.majorRadius);
        if (!(major > 0) || !(major < f.minorRadius))
            return 0;
        KxstepDEGtorusSRF e(kxstep::kDegenerateToroidalSurface);
        e.name = Kxstr("");
        e.majorRadius = major;
        e.minorRadius = f.minorRadius;
        e.selectOuter = f.majorRadius > 0;
        if (!(e.position = placement(f.centre, f.axis)))
            return 0;
        w.WriteDegTorus(e, n = w.Next());
        break;
    }
    case KxanalySRF::KIND_REVOLVE:
        return Revolution(s, static_cast<const KxrevolveSRF&>(form), flipped);
    default:
        return 0;
    }
    flipped = KxAgainstNaturalNormalP(s, form);
    return n;
}

// SURFACE_OF_REVOLUTION of the generating profile about the axis: u is the angle, v the
// profile's parameter, so its normal is (axis x radius) x profile tangent; flipped when that runs
// against the surface's. 0 when the side cannot be told (the middle of the range on the axis).
int32_t Exporter::Revolution(const KxgeomBSPLsrf& s, const KxrevolveSRF& f, bool& flipped)
{
    const int d = f.circDir;
    if (!f.profile || (d != 0 && d != 1))
        return 0;
    const int o = 1 - d;
    const double mid[2] = {0.5 * (s.RangeStart(0) + s.RangeEnd(0)), 0.5 * (s.RangeStart(1) + s.RangeEnd(1))};
    double p[3], normal[3];
    int kind = 0;
    s.RobustNormal(mid[0], mid[1], p, normal, kind);
    const double h = 1e-3 * (s.RangeEnd(o) - s.RangeStart(o));
    double a[2] = {mid[0], mid[1]}, b[2] = {mid[0], mid[1]};
    a[o] -= h;
    b[o] += h;
    double pa[3], pb[3], radial[3], du[3], dv[3], n[3];
    s.EvalDerivsUV(a, 0, pa, nullptr, false);
    s.EvalDerivsUV(b, 0, pb, nullptr, false);
    KxSubVectors(radial, p, f.axisPt, 3);
    KxCrossProduct(du, f.axis, radial);
    KxSubVectors(dv, pb, pa, 3);
    KxCrossProduct(n, du, dv);
    const double side = Dot(n, normal);
    const double scale = std::sqrt(Dot(n, n));
    if (!(scale > 0) || !(std::fabs(side) > 1e-3 * scale))
        return 0;
    const int32_t profile = BsplCurve(*f.profile, Kxstr(""), -1);
    const int32_t location = w.Point(f.axisPt);
    const int32_t direction = w.Point(f.axis, true);
    const int32_t axis = w.Generic(kxstep::kAxis1Placement, {"''", Ref(location), Ref(direction)});
    flipped = side < 0;
    return w.Generic(kxstep::kRevolution, {"''", Ref(profile), Ref(axis)});
}

// A plane, cylinder, cone, sphere or torus when the surface is one (and splines are not asked
// for), else a B-spline surface; flipped: the written surface's normal is opposite to the model
// surface's.
int32_t Exporter::Surface(KxgeomBSPLsrf& s, bool& flipped)
{
    if (auto it = links.find(&s); it != links.end()) {
        flipped = flips[&s];
        return it->second;
    }
    flipped = false;
    int32_t n = 0;
    if (!options.splines) {
        KxrPTR<KxanalySRF> form = s.GetAnalySrf(KxGetTolerances(), 0);
        if (form && form->kind == KxanalySRF::KIND_PLANE) {
            const auto& plane = static_cast<const Kxplane&>(*form);
            double point[3], normal[3];
            int kind = 0;
            s.RobustNormal(0.5 * (s.RangeStart(0) + s.RangeEnd(0)), 0.5 * (s.RangeStart(1) + s.RangeEnd(1)),
                           point, normal, kind);
            flipped = Dot(normal, plane.normal) < 0;
            KxstepPLANE e(kxstep::kPlane);
            e.name = Kxstr("");
            e.position = w.Placement(plane.origin, plane.normal, plane.refDir);
            n = w.Next();
            w.WritePlane(e, n);
        } else if (form) {
            n = AnalyticSurface(s, *form, flipped);
        }
    }
    if (!n) {
        flipped = false;
        n = BsplSurface(s, Kxstr(""));
    }
    ++written.surfaces;
    links[&s] = n;
    flips[&s] = flipped;
    return n;
}

// The oriented edges, the EDGE_LOOP and the bound of a loop; 0 when the loop has no edge to
// write (it is left out).
// The outer loop of a face on a closed analytic surface (written exact) split at its seam edges
// (edges whose two uses lie in the loop): the runs of uses between the seam uses, each closed on
// itself; the seam edges are not written, the surface's own seam takes their place. False (the
// loop written whole) without a seam edge, with only seam edges and poles (a full sphere), with
// splines asked for, or when a run does not close.
bool Exporter::SplitAtSeams(KxdbLOOP& loop, const KxgeomBSPLsrf& srf,
                            std::vector<std::vector<KxdbEDGEuse*>>& runs) const
{
    if (options.splines)
        return false;
    const KxrPTR<KxanalySRF> form = srf.GetAnalySrf(KxGetTolerances(), 0);
    if (!form || form->kind == KxanalySRF::KIND_PLANE || form->kind == KxanalySRF::KIND_REVOLVE)
        return false;
    const std::vector<KxdbEDGEuse*> uses = KxLoopUses(loop);
    const auto seamP = [&loop](const KxdbEDGEuse* eu) {
        if (eu->DegenerateP() || !eu->GetEdge())
            return false;
        const KxdbEDGEuse* p = eu->GetPartner();
        return p && p != eu && p->GetLoop() == &loop && p->GetEdge() == eu->GetEdge();
    };
    const auto first = std::find_if(uses.begin(), uses.end(), seamP);
    if (first == uses.end())
        return false;
    const size_t start = static_cast<size_t>(first - uses.begin());
    runs.clear();
    std::vector<KxdbEDGEuse*> run;
    const auto close = [&run, &runs]() {
        const auto real = [](const KxdbEDGEuse* eu) { return !eu->DegenerateP() && eu->GetEdge(); };
        const auto a = std::find_if(run.begin(), run.end(), real);
        if (a != run.end()) {
            const auto b = std::find_if(run.rbegin(), run.rend(), real);
            if ((*a)->StartVtx() != (*b)->EndVtx())
                return false;
            runs.push_back(run);
        }
        run.clear();
        return true;
    };
    for (size_t k = 1; k <= uses.size(); ++k) {
        KxdbEDGEuse* eu = uses[(start + k) % uses.size()];
        if (seamP(eu)) {
            if (!close())
                return false;
        } else {
            run.push_back(eu);
        }
    }
    return !runs.empty();
}

int32_t Exporter::Bound(const std::vector<KxdbEDGEuse*>& uses, bool outer, bool reversed)
{
    KxstepEDGEloop el(kxstep::kEdgeLoop);
    el.name = Kxstr("");
    for (KxdbEDGEuse* eu : uses) {
        if (eu->DegenerateP() || !eu->GetEdge())
            continue;
        KxstepORIENTEDedge oe(kxstep::kOrientedEdge);
        oe.name = Kxstr("");
        oe.edge = Edge(*eu->GetEdge());
        oe.orientation = eu->Sense() == 0 ? 1 : 0;
        const int32_t n = w.Next();
        w.WriteOrientedEdge(oe, n);
        el.refs.push_back(n);
    }
    if (el.refs.empty())
        return 0;
    const int32_t loopNumber = w.Next();
    w.WriteEdgeLoop(el, loopNumber);
    KxstepFACEbound b(outer ? kxstep::kFaceOuterBound : kxstep::kFaceBound);
    b.bound = loopNumber;
    b.orientation = reversed ? 0 : 1;
    const int32_t n = w.Next();
    w.WriteFaceBound(b, n);
    return n;
}

int32_t Exporter::Face(KxdbFACE& face)
{
    KxGetProgSink().AddProgress(1.0);
    const bool reversed = face.reversed != 0;
    KxstepADVANCEDface f(kxstep::kAdvancedFace);
    f.name = Name(face);
    bool first = true;
    for (KxdbLOOP* loop : KxFaceLoops(face)) {
        const bool outer = first;
        first = false;
        if (!outer && loop->PartnersOkP())
            continue;
        if (std::vector<std::vector<KxdbEDGEuse*>> runs;
            outer && SplitAtSeams(*loop, *face.GetSurface(), runs)) {
            // One run is the outer bound; several are bounds of equal standing.
            for (const auto& run : runs)
                if (const int32_t b = Bound(run, runs.size() == 1, reversed))
                    f.bounds.push_back(b);
            continue;
        }
        if (const int32_t b = Bound(KxLoopUses(*loop), outer, reversed))
            f.bounds.push_back(b);
        else
            Warn(u"a loop without edges was left out", &face);
    }
    if (f.bounds.empty()) {
        Warn(u"a face without bounds was left out", &face);
        ++written.leftOut;
        return 0;
    }
    bool flipped = false;
    f.geometry = Surface(*face.GetSurface(), flipped);
    f.sameSense = reversed == flipped ? 1 : 0;
    const int32_t n = w.Next();
    w.WriteFace(f, n);
    ++written.faces;
    if (w.Ap214P()) {
        if (const Kxcolor* c = OwnColour(face))
            styles.push_back({n, c, kSurfaceStyle});
        // The face's layers other than its body's (a face read back joins its body's layers).
        const KxdbBODY* body = face.GetBody();
        AddLayers(n, face.Layers(), body ? &body->Layers() : nullptr);
    }
    return n;
}

int32_t Exporter::Shell(KxdbSHELL& shell, bool closed)
{
    KxstepCLOSEDshell s(kxstep::kClosedShell);
    s.name = Name(shell);
    for (KxdbFACE* f : KxShellFaces(shell)) {
        if (!WritableFaceP(*f)) {
            Warn(u"a face that cannot be written was left out", f);
            ++written.leftOut;
            closed = false;
            continue;
        }
        int32_t n = 0;
        try {
            n = Face(*f);
        } catch (const KxstepUNSETref&) {
            Warn(u"a face with an edge without curve or vertices was left out", f);
            ++written.leftOut;
        }
        if (n)
            s.items.push_back(n);
        else
            closed = false;
    }
    if (s.items.empty())
        return 0;
    if (!closed)
        s.typeCode = kxstep::kOpenShell;
    const int32_t n = w.Next();
    w.WriteShell(s, n);
    ++written.shells;
    return n;
}

int32_t Exporter::Solid(KxdbBODY& body)
{
    links.clear();
    flips.clear();
    const std::vector<KxdbSHELL*> shells = KxBodyShells(body);
    const int32_t outer = Shell(*shells.front(), true);
    if (!outer)
        return 0;
    int32_t n = 0;
    if (shells.size() == 1) {
        KxstepMANIsolidBREP e(kxstep::kManifoldSolidBrep);
        e.name = Name(body);
        e.outer = outer;
        n = w.Next();
        w.WriteSolid(e, n);
    } else {
        KxstepBREPwithVOIDS e(kxstep::kBrepWithVoids);
        e.name = Name(body);
        e.outer = outer;
        for (size_t i = 1; i < shells.size(); ++i) {
            KxstepORIENTEDclosedSHELL oc(kxstep::kOrientedClosedShell);
            oc.name = Kxstr("");
            oc.element = Shell(*shells[i], true);
            oc.orientation = 1;
            if (!oc.element)
                continue;
            const int32_t v = w.Next();
            w.WriteOrientedShell(oc, v);
            e.voids.push_back(v);
        }
        n = w.Next();
        w.WriteBrepWithVoids(e, n);
    }
    ++written.solids;
    links.clear();
    flips.clear();
    return n;
}

// A polygon mesh as a shell of planar faces: corners that are the same point become one vertex
// (a mesh of facet records is indexed so), every pair of neighbouring corners one straight edge,
// every facet an ADVANCED_FACE on its plane; facets without area are left out.
int32_t Exporter::MeshShell(const KxdbPOLYGON& mesh, bool closed)
{
    std::map<std::array<double, 3>, int32_t> vertices;
    std::map<std::pair<int32_t, int32_t>, int32_t> edges;
    std::map<int32_t, std::array<double, 3>> points;
    const auto vertex = [&](const double* p) {
        const std::array<double, 3> key{p[0], p[1], p[2]};
        auto it = vertices.find(key);
        if (it != vertices.end())
            return it->second;
        KxstepVERTEXpoint v(kxstep::kVertexPoint);
        v.geometry = w.Point(p);
        const int32_t n = w.Next();
        w.WriteVertex(v, n);
        ++written.vertices;
        vertices.emplace(key, n);
        points.emplace(n, key);
        return n;
    };
    KxstepCLOSEDshell shell(closed ? kxstep::kClosedShell : kxstep::kOpenShell);
    shell.name = Name(mesh);
    int32_t skipped = 0;
    KxfacetITER it = mesh.Begin();
    while (const KxfacetREC* f = it.Next()) {
        const int count = f->TriangleP() ? 3 : 4;
        double normal[3];
        if (!FacetUsableP(*f, normal)) {
            ++skipped;
            continue;
        }
        const double length = std::sqrt(Dot(normal, normal));
        std::array<int32_t, 4> corner{};
        for (int i = 0; i < count; ++i)
            corner[static_cast<size_t>(i)] = vertex(f->corner[i]);
        for (double& x : normal)
            x /= length;
        KxstepEDGEloop loop(kxstep::kEdgeLoop);
        loop.name = Kxstr("");
        for (int i = 0; i < count; ++i) {
            const int32_t a = corner[static_cast<size_t>(i)];
            const int32_t b = corner[static_cast<size_t>((i + 1) % count)];
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto found = edges.find(key);
            if (found == edges.end()) {
                const std::array<double, 3>& p = points[key.first];
                const std::array<double, 3>& q = points[key.second];
                double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
                const double len = std::sqrt(Dot(d, d));
                for (double& x : d)
                    x /= len;
                KxstepLINE line(kxstep::kLine);
                line.name = Kxstr("");
                line.point = w.Point(p.data());
                KxstepVECTOR vec(kxstep::kVector);
                vec.orientation = w.Point(d, true);
                vec.magnitude = len;
                line.direction = w.Next();
                w.WriteVector(vec, line.direction);
                KxstepEDGEcurve ec(kxstep::kEdgeCurve);
                ec.start = key.first;
                ec.end = key.second;
                ec.geometry = w.Next();
                w.WriteLine(line, ec.geometry);
                ec.sameSense = 1;
                const int32_t n = w.Next();
                w.WriteEdgeCurve(ec, n);
                ++written.edges;
                ++written.curves;
                found = edges.emplace(key, n).first;
            }
            KxstepORIENTEDedge oe(kxstep::kOrientedEdge);
            oe.name = Kxstr("");
            oe.edge = found->second;
            oe.orientation = a == key.first ? 1 : 0;
            const int32_t n = w.Next();
            w.WriteOrientedEdge(oe, n);
            loop.refs.push_back(n);
        }
        const int32_t loopNumber = w.Next();
        w.WriteEdgeLoop(loop, loopNumber);
        KxstepFACEbound bound(kxstep::kFaceOuterBound);
        bound.bound = loopNumber;
        bound.orientation = 1;
        KxstepADVANCEDface face(kxstep::kAdvancedFace);
        face.name = Kxstr("");
        face.bounds.push_back(w.Next());
        w.WriteFaceBound(bound, face.bounds.back());
        double x[3] = {f->corner[1][0] - f->corner[0][0], f->corner[1][1] - f->corner[0][1],
                       f->corner[1][2] - f->corner[0][2]};
        const double xn = Dot(x, normal);
        for (int k = 0; k < 3; ++k)
            x[k] -= xn * normal[k];
        const double xl = std::sqrt(Dot(x, x));
        for (double& v : x)
            v /= xl;
        KxstepPLANE plane(kxstep::kPlane);
        plane.name = Kxstr("");
        plane.position = w.Placement(f->corner[0], normal, x);
        face.geometry = w.Next();
        w.WritePlane(plane, face.geometry);
        ++written.surfaces;
        face.sameSense = 1;
        const int32_t n = w.Next();
        w.WriteFace(face, n);
        ++written.faces;
        shell.items.push_back(n);
    }
    if (skipped) {
        Warn(u"facets without area were left out", &mesh);
        written.leftOut += skipped;
        if (shell.typeCode == kxstep::kClosedShell)
            shell.typeCode = kxstep::kOpenShell;
    }
    if (shell.items.empty())
        return 0;
    const int32_t n = w.Next();
    w.WriteShell(shell, n);
    ++written.shells;
    return n;
}

int32_t Exporter::MeshSolid(const KxdbPOLYGON& mesh)
{
    const int32_t shell = MeshShell(mesh, true);
    if (!shell)
        return 0;
    KxstepMANIsolidBREP e(kxstep::kManifoldSolidBrep);
    e.name = Name(mesh);
    e.outer = shell;
    const int32_t n = w.Next();
    w.WriteSolid(e, n);
    ++written.solids;
    return n;
}

int32_t Exporter::SurfaceModel(const std::vector<KxdbTOPent*>& list)
{
    links.clear();
    flips.clear();
    KxstepSHELLbasedSRFmodel m(kxstep::kShellBasedSurfaceModel);
    m.name = Name(*list.front());
    for (KxdbTOPent* e : list) {
        ++written.sheets;
        if (e->TypeCode() == KxdbTypePolygon) {
            if (const int32_t n = MeshShell(static_cast<KxdbPOLYGON&>(*e), false)) {
                m.items.push_back(n);
                Style(n, *e, kSurfaceStyle);
            }
            continue;
        }
        auto& body = static_cast<KxdbBODY&>(*e);
        for (KxdbSHELL* s : KxBodyShells(body))
            if (const int32_t n = Shell(*s, false)) {
                m.items.push_back(n);
                Style(n, body, kSurfaceStyle);
            }
    }
    links.clear();
    flips.clear();
    if (m.items.empty())
        return 0;
    const int32_t n = w.Next();
    w.WriteShell(m, n);
    return n;
}

int32_t Exporter::GeometricSet(const std::vector<KxdbTOPent*>& list)
{
    KxstepGEOMETRICset set(kxstep::kGeometricSet);
    set.name = Kxstr("");
    for (KxdbTOPent* e : list) {
        int32_t n = 0;
        switch (e->TypeCode()) {
        case KxdbTypeCurve:
            if (KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV&>(*e).Crv())
                n = Curve(*c, Name(*e), -1, true);
            Style(n, *e, kCurveStyle);
            break;
        case KxdbTypeComposite:
            n = CompositeCurve(static_cast<const KxdbCOMPOSITE&>(*e));
            if (n && w.Ap214P()) {
                // Without a colour of its own a composite curve shows its first member's.
                const auto& comp = static_cast<const KxdbCOMPOSITE&>(*e);
                const Kxcolor* c = OwnColour(comp);
                if (!c && comp.MemberCount() > 0 && comp.Member(0))
                    c = OwnColour(*comp.Member(0));
                if (c)
                    styles.push_back({n, c, kCurveStyle});
                AddLayers(n, comp.Layers());
            }
            break;
        case KxdbTypeSurface:
            // A free surface is written as its B-spline, whatever it may be recognised as.
            if (KxgeomBSPLsrf* s = static_cast<KxdbTOPbsplSRF&>(*e).Srf()) {
                KxGetProgSink().AddProgress(1.0);
                n = BsplSurface(*s, Name(*e));
                ++written.surfaces;
            }
            Style(n, *e, kSurfaceStyle);
            break;
        case KxdbTypePoint:
            n = w.Point(static_cast<KxdbTOPpt&>(*e).Pt());
            ++written.points;
            Style(n, *e, kPointStyle);
            break;
        default:
            break;
        }
        if (n > 0)
            set.items.push_back(n);
    }
    if (set.items.empty())
        return 0;
    const int32_t n = w.Next();
    w.WriteShell(set, n);
    return n;
}

// One product over a list: its skeleton, the representation of kind 0 (free geometry), 1 (sheets)
// or 2 (solids), and the SHAPE_DEFINITION_REPRESENTATION that joins them.
void Exporter::ShapeDefinition(ShapeDEF& rec, const std::vector<KxdbTOPent*>& list, int kind,
                               const std::vector<KxdbLCS*>* frames)
{
    if (list.empty() && (!frames || frames->empty()))
        return;
    const int32_t shape = w.ProductSkeleton(u"", rec.product, rec.formation, rec.definition);
    if (w.Ap214P())
        rec.formation = 0;
    const int32_t context = w.UnitContext(model.Unit());
    rec.representation = Representation(list, kind, context, rec.placement, frames);
    KxstepSHAPEdefREP sdr(kxstep::kShapeDefinitionRep);
    sdr.first = shape;
    sdr.second = rec.representation;
    w.WriteTwoRefsOnly(sdr, w.Next());
}

// The representation of kind 0 (free geometry), 1 (sheets) or 2 (solids) of a list, its first
// item a placement at the origin; the coordinate systems given join the free geometry as
// placements of their own.
int32_t Exporter::Representation(const std::vector<KxdbTOPent*>& list, int kind, int32_t context,
                                 int32_t& placement, const std::vector<KxdbLCS*>* frames)
{
    placement = w.DefaultPlacement();
    static constexpr int kCodes[] = {kxstep::kGeomBoundedSurfaceShapeRep, kxstep::kManifoldSurfaceShapeRep,
                                     kxstep::kAdvancedBrepShapeRep};
    KxstepSHAPErepresentation rep(kCodes[kind]);
    rep.name = Kxstr("");
    rep.context = context;
    rep.items.push_back(placement);
    RepresentationItems(list, kind, rep.items, frames);
    const int32_t n = w.Next();
    w.WriteRepresentation(rep, n);
    Presentation(context);
    return n;
}

void Exporter::RepresentationItems(const std::vector<KxdbTOPent*>& list, int kind,
                                   std::vector<int32_t>& items, const std::vector<KxdbLCS*>* frames)
{
    if (kind == 0) {
        if (const int32_t n = list.empty() ? 0 : GeometricSet(list))
            items.push_back(n);
        if (frames)
            for (const KxdbLCS* lcs : *frames) {
                const KxframeREC& f = lcs->Frame();
                double z[3], x[3];
                const double zl = std::sqrt(Dot(f.zAxis, f.zAxis));
                for (int k = 0; k < 3; ++k)
                    z[k] = zl > 0 ? f.zAxis[k] / zl : 0.0;
                if (!(zl > 0) || !SquareTo(z, f.xAxis, x)) {
                    Warn(u"a coordinate system without axes was left out", lcs);
                    ++written.leftOut;
                    continue;
                }
                KxstepAXIS2placement3D a(kxstep::kAxis2Placement3D);
                a.location = w.Point(f.origin);
                a.axis = w.Point(z, true);
                a.refDirection = w.Point(x, true);
                const int32_t n = w.Next();
                w.WriteAxis3d(a, n);
                items.push_back(n);
            }
    } else if (kind == 1) {
        if (const int32_t n = SurfaceModel(list))
            items.push_back(n);
    } else {
        for (KxdbTOPent* e : list) {
            const size_t faceStyles = styles.size();
            const int32_t n = e->TypeCode() == KxdbTypePolygon ? MeshSolid(static_cast<KxdbPOLYGON&>(*e))
                                                               : Solid(static_cast<KxdbBODY&>(*e));
            if (!n)
                continue;
            items.push_back(n);
            if (!w.Ap214P())
                continue;
            if (const Kxcolor* c = OwnColour(*e))
                styles.insert(styles.begin() + static_cast<ptrdiff_t>(faceStyles),
                              STYLE{n, c, kSurfaceStyle});
            AddLayers(n, e->Layers());
        }
    }
}

// AP214: the colours of what the representation holds, presented in its context.
void Exporter::Presentation(int32_t context)
{
    if (styles.empty())
        return;
    std::vector<int32_t> items;
    for (const STYLE& style : styles)
        items.push_back(StyledItem(style));
    styles.clear();
    std::string list = "(";
    for (size_t i = 0; i < items.size(); ++i)
        list += (i ? "," : "") + Ref(items[i]);
    w.Generic(kxstep::kMechDesignGeomPresnRep, {"''", list + ")", Ref(context)});
}

// The product of an instanced group, once per group: the products of the groups it places come
// first, then its own skeleton, a SHAPE_REPRESENTATION holding its placement, the
// representations of its own geometry joined to it, and one occurrence per instance it holds.
// Null for a tree that places itself or nests too deep (left out with a warning).
const GroupPRODUCT* Exporter::Group(KxdbINSTgroup& g, int depth)
{
    if (auto it = groups.find(&g); it != groups.end())
        return it->second.def.representation ? &it->second : nullptr;
    if (depth > 50) {
        Warn(u"an assembly that places itself or nests too deep was left out", &g);
        ++written.leftOut;
        return nullptr;
    }
    groups[&g]; // marks the group as being written
    ENTlists own;
    for (const auto& m : g.Members())
        if (m)
            Classify(*m, own);
    std::vector<std::pair<KxdbINSTANCE*, const GroupPRODUCT*>> placed;
    for (KxdbTOPent* e : own.assemblies) {
        auto* inst = static_cast<KxdbINSTANCE*>(e);
        if (KxdbINSTgroup* h = inst->Group())
            if (const GroupPRODUCT* child = Group(*h, depth + 1))
                placed.emplace_back(inst, child);
    }
    GroupPRODUCT rec;
    const int32_t shape =
        w.ProductSkeleton(g.FullName(), rec.def.product, rec.def.formation, rec.def.definition);
    if (w.Ap214P())
        rec.def.formation = 0;
    rec.context = w.UnitContext(model.Unit());
    rec.def.placement = w.DefaultPlacement();
    KxstepSHAPErepresentation rep(kxstep::kShapeRepresentation);
    rep.name = Kxstr(std::string_view(KxStepEncodeString(g.FullName(), w.localNames)));
    rep.context = rec.context;
    rep.items.push_back(rec.def.placement);
    const int kinds = !own.free.empty() + !own.sheets.empty() + !own.solids.empty();
    const auto definition = [&] {
        KxstepSHAPEdefREP sdr(kxstep::kShapeDefinitionRep);
        sdr.first = shape;
        sdr.second = rec.def.representation;
        w.WriteTwoRefsOnly(sdr, w.Next());
    };
    if (options.oldStyle && kinds >= 2) {
        // The alternative style: one representation holds the group's solids, a surface model
        // per open body and the free geometry.
        RepresentationItems(own.solids, 2, rep.items, nullptr);
        for (KxdbTOPent* e : own.sheets)
            RepresentationItems({e}, 1, rep.items, nullptr);
        RepresentationItems(own.free, 0, rep.items, &own.frames);
        rec.def.representation = w.Next();
        w.WriteRepresentation(rep, rec.def.representation);
        Presentation(rec.context);
        definition();
    } else {
        rec.def.representation = w.Next();
        w.WriteRepresentation(rep, rec.def.representation);
        definition();
        const std::vector<KxdbTOPent*>* lists[] = {&own.free, &own.sheets, &own.solids};
        for (int kind = 0; kind < 3; ++kind) {
            if (lists[kind]->empty() && (kind != 0 || own.frames.empty()))
                continue;
            int32_t placement = 0;
            const int32_t r = Representation(*lists[kind], kind, rec.context, placement, &own.frames);
            w.Generic(kxstep::kShapeRepRelationship, {"''", "''", Ref(r), Ref(rec.def.representation)});
        }
    }
    GroupPRODUCT& stored = groups[&g];
    stored = rec;
    for (const auto& [inst, child] : placed)
        usages.push_back(
            Occurrence(stored, stored.def.representation, *child, inst->Xform(), inst->FullName()));
    assemblyDefs.push_back(&stored.def);
    return &stored;
}

// One placement of a child product in its parent: the child's placement carried to the frame of
// the matrix, the relationship of their representations with that transformation, the
// NEXT_ASSEMBLY_USAGE_OCCURRENCE and its shape. Returns the usage.
int32_t Exporter::Occurrence(const GroupPRODUCT& parent, int32_t parentRep, const GroupPRODUCT& child,
                             const KxviewMATRIX* m, const std::u16string& id)
{
    double origin[3] = {0, 0, 0}, z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    if (m) {
        for (int k = 0; k < 3; ++k) {
            origin[k] = m->m[12 + k];
            x[k] = m->m[k];
            z[k] = m->m[8 + k];
        }
        const double xl = std::sqrt(Dot(x, x)), zl = std::sqrt(Dot(z, z));
        for (int k = 0; k < 3; ++k) {
            x[k] /= xl;
            z[k] /= zl;
        }
    }
    const int32_t frame = w.Placement(origin, z, x);
    const int32_t xform =
        w.Generic(kxstep::kItemDefinedTransformation, {"''", "''", Ref(child.def.placement), Ref(frame)});
    const int32_t relation = w.Next();
    w.BeginInstance(relation, std::string_view());
    w.PutRaw("REPRESENTATION_RELATIONSHIP('',''," + Ref(child.def.representation) + "," + Ref(parentRep) +
             ")REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" + Ref(xform) +
             ")SHAPE_REPRESENTATION_RELATIONSHIP()");
    w.EndInstance();
    KxstepNAUO nauo(kxstep::kNauo);
    nauo.id = Kxstr(std::string_view(KxStepEncodeString(id, w.localNames)));
    nauo.relating = parent.def.definition;
    nauo.related = child.def.definition;
    const int32_t usage = w.Next();
    w.WriteNauo(nauo, usage);
    const int32_t shape = w.Generic(kxstep::kProductDefinitionShape, {"''", "''", Ref(usage)});
    KxstepCONTEXTdepSHAPErep cdsr(kxstep::kContextDependentShapeRep);
    cdsr.first = relation;
    cdsr.second = shape;
    w.WriteTwoRefsOnly(cdsr, w.Next());
    return usage;
}

// The top-level instances: each places its group's product; one with a placement other than the
// identity gets a product of its own that places the group so.
void Exporter::Assemblies()
{
    for (KxdbTOPent* e : top.assemblies) {
        auto* inst = static_cast<KxdbINSTANCE*>(e);
        KxdbINSTgroup* g = inst->Group();
        if (!g) {
            Warn(u"an instance without a group was left out", inst);
            ++written.leftOut;
            continue;
        }
        const GroupPRODUCT* child = Group(*g, 0);
        if (!child || inst->IdentityXformP())
            continue;
        GroupPRODUCT root;
        const int32_t shape =
            w.ProductSkeleton(inst->FullName(), root.def.product, root.def.formation, root.def.definition);
        if (w.Ap214P())
            root.def.formation = 0;
        root.context = w.UnitContext(model.Unit());
        root.def.placement = w.DefaultPlacement();
        KxstepSHAPErepresentation rep(kxstep::kShapeRepresentation);
        rep.name = Kxstr("");
        rep.context = root.context;
        rep.items.push_back(root.def.placement);
        root.def.representation = w.Next();
        w.WriteRepresentation(rep, root.def.representation);
        KxstepSHAPEdefREP sdr(kxstep::kShapeDefinitionRep);
        sdr.first = shape;
        sdr.second = root.def.representation;
        w.WriteTwoRefsOnly(sdr, w.Next());
        usages.push_back(Occurrence(root, root.def.representation, *child, inst->Xform(), inst->FullName()));
        rootDefs.push_back(root.def);
    }
}

void Exporter::WriteProducts()
{
    ShapeDefinition(freeDef, freeList, 0, &top.frames);
    ShapeDefinition(openDef, sheets, 1);
    ShapeDefinition(closedDef, solids, 2);
    Assemblies();
}

std::string RefList(const std::vector<int32_t>& refs)
{
    std::string s = "(";
    for (size_t i = 0; i < refs.size(); ++i)
        s += (i ? "," : "") + Ref(refs[i]);
    return s + ")";
}

// The configuration-management data an AP203 file carries: categories, security classification,
// approval, dates and the persons and organisations with their roles, each assigned to the
// products written before.
void Exporter::WriteManagementData()
{
    std::vector<int32_t> formations, definitions, products;
    std::vector<const ShapeDEF*> defs{&freeDef, &openDef, &closedDef};
    defs.insert(defs.end(), assemblyDefs.begin(), assemblyDefs.end());
    for (const ShapeDEF& d : rootDefs)
        defs.push_back(&d);
    for (const ShapeDEF* d : defs) {
        if (!d->representation)
            continue;
        formations.push_back(d->formation);
        definitions.push_back(d->definition);
        products.push_back(d->product);
    }
    if (!products.empty()) {
        const int32_t part = w.Generic(215, {"'part'", "''"});
        const int32_t detail = w.Generic(229, {"'detail'", "''", RefList(products)});
        w.Generic(216, {"''", "''", Ref(part), Ref(detail)});
    }
    const int32_t level = w.Generic(251, {"'unclassified'"});
    const int32_t security = w.Generic(249, {"''", "''", Ref(level)});
    std::vector<int32_t> classified = formations;
    classified.insert(classified.end(), usages.begin(), usages.end());
    w.Generic(67, {Ref(security), RefList(classified)});
    const int32_t status = w.Generic(38, {"'approved'"});
    const int32_t approval = w.Generic(32, {Ref(status), "''"});
    std::vector<int32_t> approved{security};
    approved.insert(approved.end(), formations.begin(), formations.end());
    approved.insert(approved.end(), definitions.begin(), definitions.end());
    w.Generic(62, {Ref(approval), RefList(approved)});
    const std::tm& t = w.Time();
    const int32_t date = w.Generic(
        57, {std::to_string(t.tm_year + 1900), std::to_string(t.tm_mday), std::to_string(t.tm_mon + 1)});
    int offset = 0;
    if (w.Env().utcOffsetHours) {
        offset = w.Env().utcOffsetHours();
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm utc{}, local{};
        gmtime_r(&now, &utc);
        localtime_r(&now, &local);
        int u = utc.tm_hour, l = local.tm_hour;
        if (utc.tm_year > local.tm_year || (utc.tm_year == local.tm_year && utc.tm_yday > local.tm_yday))
            u += 24;
        else if (local.tm_year > utc.tm_year || (local.tm_year == utc.tm_year && local.tm_yday > utc.tm_yday))
            l += 24;
        offset = l - u;
    }
    const int32_t zone =
        w.Generic(96, {std::to_string(std::abs(offset)), "$", offset > 0 ? ".AHEAD." : ".BEHIND."});
    const int32_t local = w.Generic(165, {std::to_string(t.tm_hour), std::to_string(t.tm_min),
                                          KxStepRealText(static_cast<double>(t.tm_sec)), Ref(zone)});
    const int32_t dateTime = w.Generic(103, {Ref(date), Ref(local)});
    w.Generic(34, {Ref(dateTime), Ref(approval)});
    const int32_t creation = w.Generic(105, {"'creation_date'"});
    w.Generic(65, {Ref(dateTime), Ref(creation), RefList(definitions)});
    const int32_t classification = w.Generic(105, {"'classification_date'"});
    w.Generic(65, {Ref(dateTime), Ref(classification), RefList({security})});
    const int32_t person = w.Generic(196, {"'UNSPECIFIED'", "'UNSPECIFIED'", "$", "$", "$", "$"});
    const int32_t org = w.Generic(182, {"'UNSPECIFIED'", "'UNSPECIFIED'", "'UNSPECIFIED'"});
    const int32_t who = w.Generic(198, {Ref(person), Ref(org)});
    const int32_t approver = w.Generic(37, {"'approver'"});
    w.Generic(35, {Ref(who), Ref(approval), Ref(approver)});
    std::vector<int32_t> created = formations;
    created.insert(created.end(), definitions.begin(), definitions.end());
    const std::pair<const char*, std::vector<int32_t>> roles[] = {{"'creator'", created},
                                                                  {"'design_supplier'", formations},
                                                                  {"'classification_officer'", {security}},
                                                                  {"'design_owner'", products}};
    for (const auto& [role, items] : roles) {
        const int32_t r = w.Generic(200, {role});
        w.Generic(66, {Ref(who), Ref(r), RefList(items)});
    }
}

std::u16string FileNameOf(const KxdbMODEL& model, const std::u16string& path)
{
    if (model.Name().Length() > 0)
        return model.Name().Str();
    return std::filesystem::path(path).filename().u16string();
}

} // namespace

int KxStepWriteStream(std::ostream& out, KxdbMODEL& model, const std::vector<KxpickedENT>* picks,
                      const std::u16string& path, const KxstepEXPORToptions& options, KxstepWRITTEN& written)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxwriteSTEP w(out, options.protocol, options.env);
    if (!w.SchemaLoadedP()) {
        ms.PutErrorTag().PutText(KxLoadString(62511)).EndLine();
        return 2;
    }
    w.localNames = options.localNames;
    Exporter ex(w, model, options, written);
    if (picks) {
        for (const KxpickedENT& p : *picks)
            if (p.entity)
                ex.Classify(*p.entity);
    } else {
        for (int32_t i = 0; i < model.TableCount(); ++i)
            if (KxdbTOPent* e = model.EntAt(i))
                ex.Classify(*e);
        for (const KxrPTR<KxdbTOPent>& lcs : model.GetLcsList())
            if (lcs)
                ex.Classify(*lcs);
    }
    double size = 0, srfSize = 0;
    size = model.GetSize(srfSize);
    // The source file's own uncertainty when the model came from one: a larger figure lets a
    // reader take curves near a surface's side for that side.
    const double own = model.SourceUncertainty();
    w.SetUncertainty(own > 0.0 ? own : KxGetTolerances().CompAcc() * std::max(size, 1e-10));
    ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(KxstrWriting), path)).EndLine();
    w.WriteHeader(FileNameOf(model, path));
    ex.WriteProducts();
    if (!w.Ap214P()) {
        ex.WriteManagementData();
    } else {
        ex.WriteLayers();
        if (!picks && w.Count() == 0) {
            // An empty model still gives a file whose instances a reader can take.
            out << "#1=APPLICATION_CONTEXT('automotive_design');\n"
                   "#2=APPLICATION_PROTOCOL_DEFINITION('draft international standard',\n"
                   "'automotive_design',1998,#1);\n";
            w.Next();
            w.Next();
        }
    }
    w.WriteTrailer();
    written.instances = w.Count();
    if (!w.GoodP())
        return 1;
    ms.PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).EndLine();
    return 0;
}

KxstepEXPORToptions KxStepExportOptions()
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    KxstepEXPORToptions o;
    o.protocol = t.StepAp214 ? 214 : 203;
    o.splines = t.SplinesOut != 0;
    o.oldStyle = t.StepOldStyleOut != 0;
    o.localNames = t.StepNamesLocal != 0;
    return o;
}

void KxStepCountWritten(const KxstepWRITTEN& n)
{
    const auto line = KxPutWrittenCount;
    line(u"STEP instances written", n.instances);
    line(u"Solids", n.solids);
    line(u"Open bodies", n.sheets);
    line(u"Shells", n.shells);
    line(u"Faces", n.faces);
    line(u"Edges", n.edges);
    line(u"Vertices", n.vertices);
    line(u"Surfaces", n.surfaces);
    line(u"Curves", n.curves);
    line(u"Points", n.points);
    line(u"Left out", n.leftOut);
}

bool KxStepExportFile(KxdbMODEL& model, const std::vector<KxpickedENT>* picks, const std::u16string& path,
                      bool summary, const KxstepEXPORToptions& options)
{
    if (!picks)
        KxGetProgSink().SetPhaseTotal(std::max<int64_t>(model.CountFaces(true), 1));
    KxstepWRITTEN written;
    const auto write = [&](std::ostream& out) {
        const int status = KxStepWriteStream(out, model, picks, path, options, written);
        KxGetProgSink().EndPhase();
        return status;
    };
    if (!KxWriteOutputFile(path, [&](std::ostream& out) {
             // Status 2 is a failure the writer has reported itself.
             const int status = write(out);
             return KxOutcome(status == 0, status == 2 ? KxioSTATUS::Refused : KxioSTATUS::Failed);
         }).OkP())
        return false;
    if (summary)
        KxStepCountWritten(written);
    return true;
}
