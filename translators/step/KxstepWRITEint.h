// Internals that the files of the STEP writer share (KxstepWRITE.h is its public face): the
// exporter, whose shapes (geometry, topology, meshes and geometric sets) KxstepWRITEshape.cpp
// writes. Included only by the writer's own sources.
#pragma once

#include "translators/step/KxstepWRITE.h"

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
#include "tessellation/KxidxMESH.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepPRESN.h"

namespace kxstepexp
{

// Distinct knots and their multiplicities of a full knot vector; knots closer than a millionth of
// the range are one knot.
inline void SplitKnots(const KxbsplKNOTS& k, std::vector<int32_t>& mults, std::vector<double>& values)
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

inline std::string Ref(int32_t n)
{
    return "#" + std::to_string(n);
}

inline double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A facet that encloses area between distinct corners (Newell's normal, not yet of unit length).
inline bool FacetUsableP(const KxfacetREC& f, double* normal)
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
    if (normal[0] == 0 && normal[1] == 0 && normal[2] == 0)
        return false;
    const double* corners[4] = {f.corner[0], f.corner[1], f.corner[2], f.corner[3]};
    return KxFacetSpansAreaP(corners, count);
}

// Whether the mesh closes: its corners welded where they are the same point (a mesh of facet
// records is indexed so first), every side is used twice, once each way.
inline bool MeshClosedP(const KxdbPOLYGON& mesh)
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
    Exporter(const KxioCONTEXT& c, KxwriteSTEP& writer, KxdbMODEL& m, const KxstepWRITEoptions& o,
             KxstepWRITTEN& n)
        : io(c), w(writer), model(m), options(o), written(n)
    {
    }

    void Classify(KxdbTOPent& e) { Classify(e, top); }
    void Classify(KxdbTOPent& e, ENTlists& into);
    // Names a drawing sheet that is not written, with the count of what is on it.
    void LeaveOutDrawing(const KxdbTOPent& drawing);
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
    int32_t VertexBound(KxdbVERTEX& v);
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

    // A warning line naming the entity, and the same as an item of the check list.
    void Warn(std::u16string_view what, const KxdbENTITY* e)
    {
        KxmsgSTREAM& ms = io.messages;
        ms.PutWarningTag().PutText(u"STEP: ").PutText(what);
        if (e)
            ms.PutText(u" (").PutText(e->FullName()).PutText(u")");
        ms.EndLine();
        written.checks.push_back(
            {e ? std::u16string(e->FullName()) : std::u16string(), std::u16string(what)});
    }

    KxioCONTEXT io;
    KxwriteSTEP& w;
    KxdbMODEL& model;
    const KxstepWRITEoptions& options;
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

// The unit part of v square to the unit direction z; false when nothing is left.
bool SquareTo(const double* z, const double* v, double* out);

} // namespace kxstepexp
