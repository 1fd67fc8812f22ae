// The conversion of VRML nodes into model entities: polygon meshes (face sets, boxes, cubes,
// extrusions), free curves (line sets), free points (point sets), bodies (a one-face sphere;
// cylinders and cones of analytic side and end faces, made through the import layer's face
// builder), and for nodes used more than once instanced-part groups with one occurrence per use.
#include "translators/vrml/KxvrmlIMPORT.h"

#include "translators/vrml/KxvrmlNODE.h"
#include "translators/vrml/KxvrmlMODEL.h"

#include "foundation/KxfailTEXT.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxanalyBOUNDED.h"
#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxptBUCKETgrid.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxbdryVIEW.h"
#include "model/KxtopoWALK.h"
#include "import/KximportFACE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"
#include "tessellation/KxidxMESH.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <set>
#include <span>
#include <stdexcept>

namespace
{

const char16_t* NameOrNull(const std::u16string& s)
{
    return s.empty() ? nullptr : s.c_str();
}

KxdbTOPent* Top(const KxrPTR<KxdbENTITY>& e)
{
    return dynamic_cast<KxdbTOPent*>(e.get());
}
KxdbINSTgroup* Group(const KxrPTR<KxdbENTITY>& e)
{
    return dynamic_cast<KxdbINSTgroup*>(e.get());
}

bool IdentityP(const KxviewMATRIX& m)
{
    return KxIdentityMatrixP(4, m.m);
}

bool SameMatrixP(const KxviewMATRIX& a, const KxviewMATRIX& b)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.m[i] - b.m[i]) > 1e-6)
            return false;
    return true;
}

KxrPTR<KxdbINSTgroup> NewGroup(KxdbMODEL& model, const std::u16string& name = {})
{
    return KxrPTR<KxdbINSTgroup>(new KxdbINSTgroup(model.NameTable(), NameOrNull(name)));
}

KxrPTR<KxdbINSTANCE> NewOcc(KxdbMODEL& model, KxdbINSTgroup* g, const std::u16string& name = {})
{
    KxrPTR<KxdbINSTANCE> i(new KxdbINSTANCE(g, &model, NameOrNull(name)));
    i->SetTopLevel(false);
    return i;
}

// Puts a member into a group and out of the model's top-level table.
void AddMember(KxdbMODEL& model, KxdbINSTgroup& g, KxdbTOPent* e)
{
    g.AddEnt(e);
    model.ReleaseEnt(e);
}

// Splits a list into occurrences (each group replaced by a new occurrence of it, named name;
// with takeColor the group's colour moves onto the occurrence) and plain entities.
void Split(KxdbMODEL& model, const KxvrmlENTS& list, std::vector<KxrPTR<KxdbTOPent>>& occs,
           std::vector<KxrPTR<KxdbTOPent>>& plain, const std::u16string& name = {}, bool takeColor = false)
{
    for (const auto& e : list) {
        if (KxdbINSTgroup* g = Group(e)) {
            KxrPTR<KxdbINSTANCE> occ = NewOcc(model, g, name);
            if (takeColor && g->OwnColor()) {
                occ->SetColor(g->OwnColor());
                g->RemoveColor();
            }
            occs.emplace_back(occ.get());
        } else if (auto* i = dynamic_cast<KxdbINSTANCE*>(e.get())) {
            occs.emplace_back(i);
        } else if (KxdbTOPent* t = Top(e)) {
            plain.emplace_back(t);
        }
    }
}

// One group for the list of one matrix: occurrences (with the plain entities in a group of their
// own) or the plain entities, each transformed by R unless it is the identity.
KxrPTR<KxdbINSTgroup> ListToIGroup(KxdbMODEL& model, const KxvrmlENTS& list, const KxviewMATRIX& R,
                                   const std::u16string& name)
{
    std::vector<KxrPTR<KxdbTOPent>> occs, plain;
    Split(model, list, occs, plain);
    if (!occs.empty() && !plain.empty()) {
        KxrPTR<KxdbINSTgroup> sub = NewGroup(model);
        for (auto& p : plain)
            AddMember(model, *sub, p.get());
        occs.emplace_back(NewOcc(model, sub.get()).get());
        plain.clear();
    }
    KxrPTR<KxdbINSTgroup> g = NewGroup(model, name);
    for (auto& e : occs.empty() ? plain : occs) {
        if (!IdentityP(R))
            e->Transform(R);
        AddMember(model, *g, e.get());
    }
    return g;
}

struct BUCKET {
    std::unique_ptr<KxviewMATRIX> matrix;
    KxvrmlENTS list;
};

// Assembly structure for any number of buckets: one occurrence per bucket in one group.
KxrPTR<KxdbINSTgroup> ListsToAssembly(KxdbMODEL& model, std::vector<BUCKET>& buckets)
{
    KxrPTR<KxdbINSTgroup> s = NewGroup(model);
    for (auto& b : buckets) {
        std::vector<KxrPTR<KxdbTOPent>> occs, plain;
        Split(model, b.list, occs, plain);
        KxrPTR<KxdbTOPent> collected;
        if (!plain.empty()) {
            KxrPTR<KxdbINSTgroup> sub = NewGroup(model);
            for (auto& p : plain)
                AddMember(model, *sub, p.get());
            occs.emplace_back(NewOcc(model, sub.get()).get());
            if (occs.size() == 1)
                collected = occs.front();
        }
        if (!collected) {
            KxrPTR<KxdbINSTgroup> g = NewGroup(model);
            for (auto& o : occs)
                AddMember(model, *g, o.get());
            collected = KxrPTR<KxdbTOPent>(NewOcc(model, g.get()).get());
        }
        collected->Transform(*b.matrix);
        AddMember(model, *s, collected.get());
    }
    return s;
}

void Progress(const KxvrmlMODEL& scene)
{
    scene.context.progress.AddProgress(1.0);
}

// The polygon mesh of indexed facets, welded first when asked (the unwelded facets when welding
// gives up); null without a facet.
KxdbPOLYGON* NewMesh(KxdbMODEL& model, KxidxFACETS& facets, const std::u16string& name, bool weld)
{
    if (facets.Count() == 0)
        return nullptr;
    auto* mesh = new KxdbPOLYGON(&model, NameOrNull(name));
    if (weld) {
        if (std::unique_ptr<KxidxFACETS> welded = KxIdxWeldedCopy(facets, 0.0);
            welded && welded->Count() > 0) {
            mesh->SetIndexed(*welded);
            return mesh;
        }
    }
    mesh->SetIndexed(facets);
    return mesh;
}

// The Newell vector of a polygon of mesh points: along its normal, twice its area long (for a
// polygon out of one plane, of its shadow on the plane across that normal).
void NewellVector(const KxidxFACETS& m, std::span<const int32_t> poly, double nrm[3])
{
    nrm[0] = nrm[1] = nrm[2] = 0.0;
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const double* a = m.PointAt(poly[i]);
        const double* b = m.PointAt(poly[(i + 1) % n]);
        nrm[0] += (a[1] - b[1]) * (a[2] + b[2]);
        nrm[1] += (a[2] - b[2]) * (a[0] + b[0]);
        nrm[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
}

// A polygon of mesh points that turns one way only about its Newell vector (a fan of it covers
// it). Corners at one place count once, so a turn between them is not missed; a side that goes
// back along the one before it is a turn the wrong way. A polygon without area turns no way and
// counts as convex.
bool ConvexPolygonP(const KxidxFACETS& m, std::span<const int32_t> poly, const double nrm[3])
{
    if (poly.size() <= 3)
        return true;
    // The sides between corners at different places, in order.
    std::vector<std::array<double, 3>> sides;
    for (size_t i = 0; i < poly.size(); ++i) {
        const double* a = m.PointAt(poly[i]);
        const double* b = m.PointAt(poly[(i + 1) % poly.size()]);
        const std::array<double, 3> u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        if (u[0] != 0.0 || u[1] != 0.0 || u[2] != 0.0)
            sides.push_back(u);
    }
    const size_t n = sides.size();
    for (size_t i = 0; i < n; ++i) {
        const std::array<double, 3>& u = sides[i];
        const std::array<double, 3>& v = sides[(i + 1) % n];
        const double x[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double turn = x[0] * nrm[0] + x[1] * nrm[1] + x[2] * nrm[2];
        if (turn < 0 || (turn == 0 && u[0] * v[0] + u[1] * v[1] + u[2] * v[2] < 0))
            return false;
    }
    return true;
}

// Twice the area of the facets of the index list from entry 'from' on, each facet's area taken
// across the direction dir (its length does not count) and counted whichever way it turns.
double FacetAreaAcross(const KxidxFACETS& m, int32_t from, const double dir[3])
{
    const KxbasicARRAY<int32_t>& idx = m.Indices();
    double sum = 0.0;
    std::vector<int32_t> facet;
    for (int32_t k = from; k < idx.Count(); ++k) {
        if (idx[k] >= 0) {
            facet.push_back(idx[k]);
            continue;
        }
        double v[3];
        NewellVector(m, facet, v);
        sum += std::fabs(v[0] * dir[0] + v[1] * dir[1] + v[2] * dir[2]);
        facet.clear();
    }
    return sum / std::max(KxVecLength(dir, 3), 1e-300);
}

// Adds one face of point indices in range (the list is tidied in place). A corner given twice in
// a row is one corner; a face left with fewer than three has no area and adds nothing. A convex
// face of distinct corners (whatever the file's convex field says) or one without area is stored
// as its fan, every facet kept as the file joins it to its neighbours, those without area too;
// any other face is cut into convex pieces in its plane. False when the pieces cover less than
// the face: what is missing is lost.
bool AddFace(KxidxFACETS& m, std::vector<int32_t>& face)
{
    face.erase(std::unique(face.begin(), face.end()), face.end());
    while (face.size() > 1 && face.front() == face.back())
        face.pop_back();
    if (face.size() < 3)
        return true;
    double nrm[3];
    NewellVector(m, face, nrm);
    std::vector<int32_t> sorted(face);
    std::sort(sorted.begin(), sorted.end());
    const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    const double whole = KxVecLength(nrm, 3);
    if (distinct && (whole == 0.0 || ConvexPolygonP(m, face, nrm))) {
        KxIdxAddFanAsGiven(m, face);
        return true;
    }
    const int32_t before = m.Indices().Count();
    KxIdxAddPolygon(m, face, false);
    return !(whole > 0.0) || FacetAreaAcross(m, before, nrm) >= whole * (1.0 - 1e-6);
}

// Adds the polygon of an extrusion's cap.
void AddPolygon(KxidxFACETS& m, std::span<const int32_t> poly)
{
    std::vector<int32_t> face(poly.begin(), poly.end());
    AddFace(m, face);
}

// What a face set lost: faces with an index outside the points, faces that could not be cut.
struct FaceLOSS {
    int32_t outside = 0;
    int32_t uncut = 0;
};

// Faces of an index list over the points: runs between -1 entries. A face with an index outside
// the points is left out and counted, as is one that cannot be cut into facets.
void AddFaces(KxidxFACETS& facets, const std::vector<int32_t>& index, FaceLOSS& loss)
{
    const int32_t count = facets.PointCount();
    std::vector<int32_t> face;
    auto flush = [&]() {
        const bool inRange =
            std::all_of(face.begin(), face.end(), [count](int32_t i) { return i >= 0 && i < count; });
        if (!inRange)
            ++loss.outside;
        else if (!AddFace(facets, face))
            ++loss.uncut;
        face.clear();
    };
    for (int32_t i : index) {
        if (i == -1)
            flush();
        else
            face.push_back(i);
    }
    flush();
    KxIdxRemoveUnusedPts(facets, nullptr, true);
}

// The warnings of a face or line set that lost what names a point outside its points, and of a
// face set whose faces could not all be cut into facets. Faces are geometry left out; an index of
// a line passed over leaves its line joined past it.
void WarnLostFaces(const KxvrmlENTITY& node, KxvrmlMODEL& scene, const FaceLOSS& loss, int32_t points)
{
    const bool faces = node.Code() == KxvrmlIndexedFaceSet;
    std::u16string text(faces ? u"IndexedFaceSet" : u"IndexedLineSet");
    if (!node.name.empty())
        text += u" " + node.name;
    text += u": ";
    if (loss.outside > 0)
        scene.WarnAt(node.line,
                     text + KxUtf8ToU16(std::to_string(loss.outside)) +
                         (faces ? u" with point indices outside the points left out ("
                                : u" of its point indices outside the points passed over (") +
                         KxUtf8ToU16(std::to_string(points)) +
                         (faces ? u" points; the valid faces kept)" : u" points)"),
                     faces ? KxioCHECKkind::LeftOut : KxioCHECKkind::PassedOver);
    if (loss.uncut > 0)
        scene.WarnAt(node.line,
                     text + KxUtf8ToU16(std::to_string(loss.uncut)) +
                         u" of its faces could not be cut into facets and are left out (the others kept)",
                     KxioCHECKkind::LeftOut);
}

// An Inline among the scene's top nodes is not read: a warning that names it and its line.
void WarnTopInline(const KxvrmlINLINE& node, KxvrmlMODEL& scene)
{
    constexpr int kStrTopInline = 69602; // "トップ・レベルのInline「%1」は読み込まれません…"
    std::u16string urls;
    for (const std::u16string& u : node.url)
        urls += (urls.empty() ? u"" : u" ") + u;
    scene.WarnAt(node.line, KxInsertArg(KxLoadString(kStrTopInline), urls));
}

// Free curves of the polylines of an index list; an index past the points is passed over and
// counted in bad.
void Polylines(KxdbMODEL& model, KxvrmlENTS& out, const std::vector<int32_t>& index, const KxvrmlTUPLES& pts,
               int32_t& bad)
{
    std::vector<double> line;
    auto flush = [&]() {
        if (line.size() >= 6) {
            KxrPTR<KxgeomBSPLcrv> crv = KxBsplPolyline(line.data(), static_cast<int>(line.size() / 3), 3, 3);
            if (crv)
                out.emplace_back(new KxdbTOPbsplCRV(crv.get(), &model));
        }
        line.clear();
    };
    const int32_t count = pts.Count();
    for (int32_t i : index) {
        if (i >= count) {
            ++bad;
            continue;
        }
        if (i < 0)
            flush();
        else
            line.insert(line.end(), pts.At(i), pts.At(i) + 3);
    }
    flush();
}

void Points(KxdbMODEL& model, KxvrmlENTS& out, int32_t start, int32_t count, const KxvrmlTUPLES& pts)
{
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t end = std::min<int64_t>(int64_t(start) + count, pts.Count());
    for (int64_t i = first; i < end; ++i) {
        const double* p = pts.At(static_cast<int32_t>(i));
        out.emplace_back(new KxdbTOPpt(p[0], p[1], p[2], &model));
    }
}

// A VRML 1.0 leaf: colour, then the accumulated matrix (used once) or the shared group.
void FinishLeaf1(KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& made)
{
    if (Kxcolor* c = scene.CurrentColor())
        for (auto& e : made)
            e->SetColor(c);
    if (assembly)
        return;
    std::unique_ptr<KxviewMATRIX> m = scene.AccumulatedMatrix();
    if (IdentityP(*m))
        return;
    for (auto& e : made)
        if (KxdbTOPent* t = Top(e))
            t->Transform(*m);
}

std::unique_ptr<KxidxFACETS> BoxFacets(double x, double y, double z)
{
    const double a[3] = {-x, -y, -z}, b[3] = {x, y, z};
    return KxIdxMakeBox(a, b);
}

} // namespace

// ---------------------------------------------------------------------------
// Shared nodes

bool KxvrmlENTITY::AnswerFromCache(KxvrmlENTS& out) const
{
    if (Holders() <= 1 || cache.empty())
        return false;
    out.insert(out.end(), cache.begin(), cache.end());
    return true;
}

void KxvrmlENTITY::ShareOrOutput(KxdbMODEL& model, KxvrmlENTS& made, KxvrmlENTS& out)
{
    if (made.empty())
        return;
    if (Holders() <= 1) {
        out.insert(out.end(), made.begin(), made.end());
        return;
    }
    KxrPTR<KxdbINSTgroup> g = NewGroup(model);
    std::vector<KxrPTR<KxdbTOPent>> occs, plain;
    Split(model, made, occs, plain);
    for (auto& e : plain)
        AddMember(model, *g, e.get());
    for (auto& e : occs)
        AddMember(model, *g, e.get());
    cache.emplace_back(g.get());
    out.emplace_back(g.get());
}

// ---------------------------------------------------------------------------
// Materials

namespace
{

Kxcolor* PaletteColor(double r, double g, double b, double alpha)
{
    const double m = std::max({std::max(r, 0.0), g, b});
    if (m > 1) {
        r = std::min(r / m, 1.0);
        g = std::min(g / m, 1.0);
        b = std::min(b / m, 1.0);
    }
    return KxGetColorTable().FindOrAdd(r, g, b, 0.0001, alpha);
}

} // namespace

Kxcolor* KxvrmlMATERIAL1::Color() const
{
    auto first = [](const KxvrmlTUPLES& t, int k) { return t.Count() > 0 ? t.At(0)[k] : 0.0; };
    double c[3];
    const bool emissive =
        emissiveColor.Count() > 0 &&
        (first(emissiveColor, 0) != 0 || first(emissiveColor, 1) != 0 || first(emissiveColor, 2) != 0);
    const double s = shininess.empty() ? 0.0 : shininess[0];
    for (int k = 0; k < 3; ++k)
        c[k] = emissive ? first(emissiveColor, k)
                        : first(ambientColor, k) + first(diffuseColor, k) + s * first(specularColor, k);
    const double alpha = transparency.empty() ? 1.0 : 1.0 - transparency[0];
    return PaletteColor(c[0], c[1], c[2], alpha);
}

Kxcolor* KxvrmlMATERIAL::Color() const
{
    const bool emissive = emissiveColor[0] != 0 || emissiveColor[1] != 0 || emissiveColor[2] != 0;
    double c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = emissive ? emissiveColor[k] : diffuseColor[k] + shininess * specularColor[k];
    return PaletteColor(c[0], c[1], c[2], 1.0 - transparency);
}

Kxcolor* KxvrmlAPPEARANCE::Color() const
{
    if (!material)
        return nullptr;
    if (const auto* m = dynamic_cast<const KxvrmlMATERIAL*>(material.get()))
        return m->Color();
    if (const auto* m = dynamic_cast<const KxvrmlMATERIAL1*>(material.get()))
        return m->Color();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Leaves

namespace
{

// The points of a point or index set: its own Coordinate node in VRML 2.0, the scene's current
// Coordinate3 in VRML 1.0; null when there are none.
const KxvrmlTUPLES* LeafCoords(int32_t version, const KxrPTR<KxvrmlENTITY>& coord, const KxvrmlMODEL& scene)
{
    if (version != 2)
        return scene.CurrentCoords();
    const auto* c = dynamic_cast<const KxvrmlTRIPLES*>(coord.get());
    return c ? &c->list : nullptr;
}

} // namespace

void KxvrmlIDXSET::ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out)
{
    const KxvrmlTUPLES* pts = LeafCoords(version, coord, scene);
    if (!pts || AnswerFromCache(out))
        return;
    KxvrmlENTS made;
    if (code == KxvrmlIndexedFaceSet) {
        Progress(scene);
        KxidxFACETS facets;
        for (double v : pts->values)
            facets.Points().Append(v);
        FaceLOSS loss;
        AddFaces(facets, coordIndex, loss);
        WarnLostFaces(*this, scene, loss, pts->Count());
        if (KxdbPOLYGON* mesh = NewMesh(model, facets, name, scene.opts.stitch))
            made.emplace_back(mesh);
    } else {
        FaceLOSS loss;
        Polylines(model, made, coordIndex, *pts, loss.outside);
        WarnLostFaces(*this, scene, loss, pts->Count());
    }
    if (version != 2)
        FinishLeaf1(scene, assembly || Holders() > 1, made);
    ShareOrOutput(model, made, out);
}

Kxcolor* KxvrmlIDXSET::FaceColor() const
{
    const auto* c = dynamic_cast<const KxvrmlTRIPLES*>(color.get());
    if (version != 2 || code != KxvrmlIndexedFaceSet || colorPerVertex || !c || c->list.Count() == 0)
        return nullptr;
    int32_t first = colorIndex.empty() ? 0 : colorIndex.front();
    if (first < 0 || first >= c->list.Count())
        return nullptr;
    const double* rgb = c->list.At(first);
    const auto same = [&](int32_t i) {
        if (i < 0 || i >= c->list.Count())
            return false;
        const double* q = c->list.At(i);
        return q[0] == rgb[0] && q[1] == rgb[1] && q[2] == rgb[2];
    };
    // Without indices the colours go to the faces in order: one colour a face.
    if (colorIndex.empty()) {
        for (int32_t i = 1; i < c->list.Count(); ++i)
            if (!same(i))
                return nullptr;
    } else if (!std::all_of(colorIndex.begin(), colorIndex.end(), same)) {
        return nullptr;
    }
    return PaletteColor(rgb[0], rgb[1], rgb[2], 1.0);
}

void KxvrmlPOINTSET::ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out)
{
    const KxvrmlTUPLES* pts = LeafCoords(version, coord, scene);
    if (!pts || AnswerFromCache(out))
        return;
    KxvrmlENTS made;
    if (version == 2)
        Points(model, made, 0, pts->Count(), *pts);
    else
        Points(model, made, startIndex, numPoints, *pts);
    if (version != 2)
        FinishLeaf1(scene, assembly || Holders() > 1, made);
    ShareOrOutput(model, made, out);
}

void KxvrmlCUBE::ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out)
{
    if (AnswerFromCache(out))
        return;
    KxvrmlENTS made;
    std::unique_ptr<KxidxFACETS> f = BoxFacets(width / 2, height / 2, depth / 2);
    if (KxdbPOLYGON* mesh = NewMesh(model, *f, name, false))
        made.emplace_back(mesh);
    FinishLeaf1(scene, assembly || Holders() > 1, made);
    ShareOrOutput(model, made, out);
}

void KxvrmlBOX::ToDb(KxdbMODEL& model, KxvrmlMODEL&, bool, KxvrmlENTS& out)
{
    if (AnswerFromCache(out))
        return;
    KxvrmlENTS made;
    std::unique_ptr<KxidxFACETS> f = BoxFacets(size[0] / 2, size[1] / 2, size[2] / 2);
    if (KxdbPOLYGON* mesh = NewMesh(model, *f, name, false))
        made.emplace_back(mesh);
    ShareOrOutput(model, made, out);
}

namespace
{

// The analytic form of a frame about the y axis through (0, y, 0): z along `up` (+1 or -1) and x
// along the model's x axis.
KximportANALYTIC FormAboutY(KximportANALYTIC::Kind kind, double y, double up)
{
    KximportANALYTIC form;
    form.kind = kind;
    const double origin[3] = {0, y, 0}, z[3] = {0, up, 0}, x[3] = {1, 0, 0};
    KxFrameFromAxes(form.frame, origin, z, x);
    return form;
}

// The full circle of radius r about the y axis at height y, counter-clockwise seen from +y, as a
// closed edge whose one vertex is (r, y, 0).
KxrPTR<KxdbEDGE> CircleEdge(KxdbMODEL& model, double r, double y)
{
    const double c[3] = {0, y, 0}, s[3] = {r, y, 0}, axis[3] = {0, 1, 0};
    KxrPTR<KxgeomBSPLcrv> crv = KxBsplArc3Pt(c, s, s, true, KxGetTolerances(), axis);
    if (!crv)
        return {};
    KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(s, model.NameTable()));
    return KxrPTR<KxdbEDGE>(new KxdbEDGE(v.get(), v.get(), crv.get(), model.NameTable()));
}

// A loop of one use of a closed edge (paired with partner when there is one).
KxrPTR<KxdbLOOP> OneUseLoop(KxdbMODEL& model, KxdbEDGE* edge, bool along, KxdbEDGEuse* partner,
                            KxdbEDGEuse** made = nullptr)
{
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(model.NameTable()));
    auto* use = new KxdbEDGEuse(edge, loop.get(), partner, along, model.NameTable());
    if (made)
        *made = use;
    return loop;
}

// The end disc at height y whose outer side faces along `up`, bounded by the circle edge; its
// plane covers the circle's box.
KxrPTR<KxdbFACE> DiscFace(KxdbMODEL& model, KxdbEDGE* edge, double y, double up, KxdbEDGEuse* partner)
{
    // Seen from its outer side the disc's boundary runs counter-clockwise: along the circle on
    // the top, against it on the bottom.
    std::vector<KxrPTR<KxdbLOOP>> loops{OneUseLoop(model, edge, up > 0, partner)};
    return KxImportAnalyticFace(FormAboutY(KximportANALYTIC::kPlane, y, up), std::move(loops), KxgeomBOX(3),
                                model.NameTable(), KxGetTolerances());
}

// A body of one shell of the faces: a closed solid or an open body.
KxdbBODY* ShellBody(KxdbMODEL& model, const std::vector<KxdbFACE*>& faces, bool closed)
{
    KxrPTR<KxdbSHELL> shell(
        new KxdbSHELL(model.NameTable(), nullptr, closed ? KxdbSHELL::kClosed : KxdbSHELL::kOpen));
    for (KxdbFACE* f : faces)
        shell->AddFace(f, false);
    auto* body = new KxdbBODY(&model);
    body->kind = closed ? KxdbBODY::kClosed : KxdbBODY::kOpen;
    body->AddShell(shell.get());
    return body;
}

void WarnRoundLeftOut(const KxvrmlMODEL& scene, const KxvrmlENTITY& node, std::u16string_view what)
{
    scene.context.messages.PutWarningTag()
        .PutText(what)
        .PutText(node.name.empty() ? u"" : u" ")
        .PutText(node.name)
        .PutText(u": a face of it could not be made; it is left out")
        .EndLine();
}

} // namespace

void KxvrmlROUND::ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out)
{
    if (code == KxvrmlSphere && radius < 1e-10)
        return;
    if (AnswerFromCache(out))
        return;
    KxvrmlENTS made;
    if (code == KxvrmlSphere) {
        const double c[3] = {0, 0, 0}, d[3] = {0, 0, 1}, r[3] = {1, 0, 0};
        Kxtolerances& tol = KxGetTolerances();
        KxrPTR<KxgeomBSPLsrf> srf = KxSphereBsplSrf(c, d, r, radius, tol);
        if (!srf)
            return;
        KxrPTR<KxdbFACE> face = KxdbFACE::NewFromSrf(srf.get(), tol, model.NameTable());
        if (!face)
            return;
        auto* body = new KxdbBODY(face.get(), &model, NameOrNull(name));
        body->kind = KxdbBODY::kClosed;
        made.emplace_back(body);
    } else {
        // About the y axis, the bottom circle at -h/2. A cylinder's side is bounded by the bottom
        // and the top circle; a cone's side narrows from the bottom circle to the apex at h/2,
        // which is no vertex (the surface covers it through the given box).
        const bool cone = code == KxvrmlCone;
        const bool useTop = !cone && top;
        if ((!side && !bottom && !useTop) || !(radius >= 1e-10) || !(height >= 1e-10))
            return;
        const double h = height / 2;
        KxrPTR<KxdbEDGE> lower = side || bottom ? CircleEdge(model, radius, -h) : KxrPTR<KxdbEDGE>();
        KxrPTR<KxdbEDGE> upper =
            !cone && (side || useTop) ? CircleEdge(model, radius, h) : KxrPTR<KxdbEDGE>();
        KxrPTR<KxdbFACE> sideFace, bottomFace, topFace;
        KxdbEDGEuse *sideLower = nullptr, *sideUpper = nullptr;
        bool failed = (side || bottom) && !lower;
        failed = failed || (!cone && (side || useTop) && !upper);
        if (!failed && side) {
            std::vector<KxrPTR<KxdbLOOP>> loops{OneUseLoop(model, lower.get(), true, nullptr, &sideLower)};
            KximportANALYTIC form;
            KxgeomBOX given(3);
            if (cone) {
                form = FormAboutY(KximportANALYTIC::kCone, -h, -1.0);
                form.halfAngle = std::atan(radius / height);
                const double lo[3] = {-radius, -h, -radius}, hi[3] = {radius, h, radius};
                given.AddPt(lo);
                given.AddPt(hi);
            } else {
                form = FormAboutY(KximportANALYTIC::kCylinder, 0.0, 1.0);
                loops.push_back(OneUseLoop(model, upper.get(), false, nullptr, &sideUpper));
            }
            form.radius = radius;
            sideFace =
                KxImportAnalyticFace(form, std::move(loops), given, model.NameTable(), KxGetTolerances());
            failed = !sideFace;
        }
        if (!failed && bottom) {
            bottomFace = DiscFace(model, lower.get(), -h, -1.0, sideLower);
            failed = !bottomFace;
        }
        if (!failed && useTop) {
            topFace = DiscFace(model, upper.get(), h, 1.0, sideUpper);
            failed = !topFace;
        }
        if (failed) {
            WarnRoundLeftOut(scene, *this, cone ? u"Cone" : u"Cylinder");
            return;
        }
        if (sideFace) {
            // The side with its end faces: closed only when every end is there.
            std::vector<KxdbFACE*> faces{sideFace.get()};
            if (bottomFace)
                faces.push_back(bottomFace.get());
            if (topFace)
                faces.push_back(topFace.get());
            made.emplace_back(ShellBody(model, faces, bottom && (cone || useTop)));
        } else {
            // End discs alone: one open body each, the bottom first.
            for (KxdbFACE* f : {bottomFace.get(), topFace.get()})
                if (f)
                    made.emplace_back(ShellBody(model, {f}, false));
        }
    }
    if (version != 2)
        FinishLeaf1(scene, assembly || Holders() > 1, made);
    ShareOrOutput(model, made, out);
}

// ---------------------------------------------------------------------------
// Extrusion

KxdbPOLYGON* KxvrmlEXTRUSION::ConvertToDbPolygon(KxdbMODEL& model) const
{
    const int32_t n = spine.Count(), k = crossSection.Count();
    if (n < 2 || k < 2)
        return nullptr;
    auto sub = [](const double* a, const double* b, double* o) {
        for (int i = 0; i < 3; ++i)
            o[i] = a[i] - b[i];
    };
    const bool closed =
        n >= 4 && std::hypot(spine.At(0)[0] - spine.At(n - 1)[0], spine.At(0)[1] - spine.At(n - 1)[1],
                             spine.At(0)[2] - spine.At(n - 1)[2]) < 1e-10;
    std::vector<double> tangents(static_cast<size_t>(n) * 3);
    for (int32_t i = 0; i < n; ++i) {
        double d[3];
        if (closed && (i == 0 || i == n - 1))
            sub(spine.At(1), spine.At(n - 2), d);
        else if (i == 0)
            sub(spine.At(1), spine.At(0), d);
        else if (i == n - 1)
            sub(spine.At(n - 1), spine.At(n - 2), d);
        else
            sub(spine.At(i + 1), spine.At(i - 1), d);
        if (KxNormalize(&tangents[static_cast<size_t>(i) * 3], d, 3) != 0)
            return nullptr;
    }
    // Orientation of the cross-section.
    double area = 0;
    for (int32_t j = 1; j + 1 < k; ++j) {
        const double ax = crossSection.At(j)[0] - crossSection.At(j - 1)[0];
        const double az = crossSection.At(j)[1] - crossSection.At(j - 1)[1];
        const double bx = crossSection.At(j + 1)[0] - crossSection.At(j)[0];
        const double bz = crossSection.At(j + 1)[1] - crossSection.At(j)[1];
        area += az * bx - ax * bz;
    }
    const bool g = area > 0;
    // Rings placed in space.
    std::vector<double> rings(static_cast<size_t>(n) * k * 3);
    KxgeomBOX box(3);
    for (int32_t i = 0; i < n; ++i) {
        const double* sc = scale.Count() > 0 ? scale.At(std::min(i, scale.Count() - 1)) : nullptr;
        const double* ori =
            orientation.Count() > 0 ? orientation.At(std::min(i, orientation.Count() - 1)) : nullptr;
        const double* Y = &tangents[static_cast<size_t>(i) * 3];
        double X[3] = {Y[1] * 1 - Y[2] * 0, Y[2] * 0 - Y[0] * 1, 0};
        if (KxNormalize(X, X, 3) != 0) {
            // A tangent along z: the frame that turns (0, 1, 0) onto it about the x axis.
            X[0] = 1;
            X[1] = X[2] = 0;
        }
        const double Z[3] = {X[1] * Y[2] - X[2] * Y[1], X[2] * Y[0] - X[0] * Y[2], X[0] * Y[1] - X[1] * Y[0]};
        std::unique_ptr<KxviewMATRIX> rot;
        if (ori && std::fabs(ori[3]) >= 1e-5) {
            double axis[3];
            const double origin[3] = {0, 0, 0};
            if (KxNormalize(axis, ori, 3) == 0)
                rot = std::make_unique<KxviewMATRIX>(origin, axis, ori[3]);
        }
        for (int32_t j = 0; j < k; ++j) {
            double p[3] = {crossSection.At(j)[0], 0, crossSection.At(j)[1]};
            if (sc) {
                p[0] *= sc[0];
                p[2] *= sc[1];
            }
            if (rot)
                rot->XformPt(p);
            double* q = &rings[(static_cast<size_t>(i) * k + j) * 3];
            for (int c = 0; c < 3; ++c)
                q[c] = spine.At(i)[c] + p[0] * X[c] + p[1] * Y[c] + p[2] * Z[c];
            box.AddPt(q);
        }
    }
    KxptBUCKETgrid grid(box, n * k, KxmergeSETTINGS{0, 1000 * 1e-10});
    std::vector<int32_t> idx(static_cast<size_t>(n) * k);
    for (size_t p = 0; p < idx.size(); ++p)
        idx[p] = grid.FindOrAddPt(&rings[p * 3]);
    auto at = [&](int32_t i, int32_t j) { return idx[static_cast<size_t>(i) * k + j]; };
    auto pt = [&](int32_t i, int32_t j) { return &rings[(static_cast<size_t>(i) * k + j) * 3]; };
    KxidxFACETS f;
    grid.TakePts(f.Points());
    for (int32_t i = 0; i + 1 < n; ++i)
        for (int32_t j = 0; j + 1 < k; ++j) {
            const double *A = pt(i, j), *B = pt(i, j + 1), *C = pt(i + 1, j), *D = pt(i + 1, j + 1);
            double ab[3], ac[3], dc[3], db[3], U[3], W[3], u[3], w[3];
            sub(B, A, ab);
            sub(C, A, ac);
            sub(C, D, dc);
            sub(B, D, db);
            KxCrossProduct(U, ab, ac);
            KxCrossProduct(W, dc, db);
            const bool uOk = KxNormalize(u, U, 3) == 0, wOk = KxNormalize(w, W, 3) == 0;
            const int32_t a = at(i, j), b = at(i, j + 1), c = at(i + 1, j), d = at(i + 1, j + 1);
            if (uOk && wOk && u[0] * w[0] + u[1] * w[1] + u[2] * w[2] > 0.99999) {
                if (g)
                    KxIdxAddQuad(f, a, b, d, c);
                else
                    KxIdxAddQuad(f, a, c, d, b);
                continue;
            }
            if (wOk)
                g ? KxIdxAddTriangle(f, b, d, c) : KxIdxAddTriangle(f, b, c, d);
            if (uOk)
                g ? KxIdxAddTriangle(f, a, b, c) : KxIdxAddTriangle(f, a, c, b);
        }
    auto cap = [&](int32_t i, bool reverse) {
        std::vector<int32_t> ring;
        for (int32_t j = 0; j < k; ++j)
            if (ring.empty() || ring.back() != at(i, j))
                ring.push_back(at(i, j));
        if (ring.size() > 1 && ring.front() == ring.back())
            ring.pop_back();
        if (reverse)
            std::reverse(ring.begin(), ring.end());
        if (ring.size() >= 3)
            AddPolygon(f, ring);
    };
    if (beginCap)
        cap(0, g);
    if (endCap)
        cap(n - 1, !g);
    KxIdxRemoveUnusedPts(f, nullptr, true);
    return NewMesh(model, f, name, false);
}

void KxvrmlEXTRUSION::ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool, KxvrmlENTS& out)
{
    if (AnswerFromCache(out))
        return;
    Progress(scene);
    KxvrmlENTS made;
    if (KxdbPOLYGON* m = ConvertToDbPolygon(model))
        made.emplace_back(m);
    ShareOrOutput(model, made, out);
}

// ---------------------------------------------------------------------------
// VRML 1.0 grouping

void KxvrmlGROUP1::ChildrenToAssembly(KxdbMODEL& model, KxvrmlMODEL& scene, bool separator, KxvrmlENTS& out)
{
    std::unique_ptr<KxviewMATRIX> base = scene.TopMatrix();
    std::vector<BUCKET> buckets;
    std::u16string groupName;
    for (const auto& c : children) {
        if (c->PropertyP()) {
            scene.ApplyProperty(*c);
            continue;
        }
        std::unique_ptr<KxviewMATRIX> R = separator ? scene.TopMatrix() : scene.RelativeMatrix(*base);
        KxvrmlENTS L;
        c->ToDb(model, scene, true, L);
        if (L.empty())
            continue;
        if (c->Code() == KxvrmlGroup)
            groupName = c->name;
        if (buckets.empty() || !SameMatrixP(*R, *buckets.back().matrix))
            buckets.push_back({std::move(R), {}});
        auto& list = buckets.back().list;
        list.insert(list.end(), L.begin(), L.end());
    }
    if (buckets.size() == 1 && Holders() <= 1) {
        const KxviewMATRIX& R = *buckets.front().matrix;
        const KxvrmlENTS& L = buckets.front().list;
        if (!separator || (IdentityP(R) && name.empty())) {
            for (const auto& e : L) {
                KxrPTR<KxdbENTITY> x = e;
                if (KxdbINSTgroup* g = Group(e))
                    x = KxrPTR<KxdbENTITY>(NewOcc(model, g).get());
                if (!IdentityP(R))
                    Top(x)->Transform(R);
                out.push_back(std::move(x));
            }
            return;
        }
        std::vector<KxrPTR<KxdbTOPent>> occs, plain;
        Split(model, L, occs, plain, L.size() == 1 ? name : std::u16string());
        if (!plain.empty()) {
            KxrPTR<KxdbINSTgroup> g = NewGroup(model, groupName);
            for (auto& p : plain)
                AddMember(model, *g, p.get());
            occs.emplace_back(NewOcc(model, g.get(), name).get());
        }
        KxrPTR<KxdbTOPent> m;
        if (occs.size() == 1) {
            m = occs.front();
        } else {
            KxrPTR<KxdbINSTgroup> g = NewGroup(model, groupName);
            for (auto& o : occs)
                AddMember(model, *g, o.get());
            m = KxrPTR<KxdbTOPent>(NewOcc(model, g.get(), name).get());
        }
        if (!IdentityP(R))
            m->Transform(R);
        out.emplace_back(m.get());
        return;
    }
    if (buckets.size() == 1) {
        KxrPTR<KxdbINSTgroup> g = ListToIGroup(model, buckets.front().list, *buckets.front().matrix,
                                               separator ? std::u16string() : name);
        cache.emplace_back(g.get());
        out.emplace_back(g.get());
        return;
    }
    KxrPTR<KxdbINSTgroup> s = ListsToAssembly(model, buckets);
    if (Holders() < 2) {
        out.emplace_back(NewOcc(model, s.get(), name).get());
    } else {
        cache.emplace_back(s.get());
        out.emplace_back(s.get());
    }
}

void KxvrmlGROUP1::ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out)
{
    if (AnswerFromCache(out))
        return;
    if (assembly) {
        ChildrenToAssembly(model, scene, false, out);
        return;
    }
    for (const auto& c : children) {
        if (c->PropertyP())
            scene.ApplyProperty(*c);
        else
            c->ToDb(model, scene, false, out);
    }
}

void KxvrmlSEPARATOR::ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out)
{
    scene.PushState();
    if (!AnswerFromCache(out)) {
        if (assembly)
            ChildrenToAssembly(model, scene, true, out);
        else
            KxvrmlGROUP1::ToDb(model, scene, false, out);
    }
    scene.PopState();
}

void KxvrmlSWITCH::ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out)
{
    if (which >= 0 && which < static_cast<int32_t>(children.size()) && children[static_cast<size_t>(which)])
        children[static_cast<size_t>(which)]->ToDb(model, scene, assembly, out);
}

void KxvrmlINLINE::ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool, KxvrmlENTS& out)
{
    for (const auto& u : url)
        scene.ReadInline(u, model, out);
}

// ---------------------------------------------------------------------------
// VRML 2.0 grouping

namespace
{

// Meshes from out[from] on of one material colour, some of them coloured over it by a Color
// node, are the faces of one coloured thing: they become the members of a group placed once, the
// occurrence taking that colour.
void OccurrenceOverColour(KxdbMODEL& model, KxvrmlMODEL& scene, const std::u16string& name, KxvrmlENTS& out,
                          size_t from)
{
    Kxcolor* under = nullptr;
    for (size_t i = from; i < out.size(); ++i)
        if (const auto it = scene.colourUnder.find(out[i].get()); it != scene.colourUnder.end()) {
            if (under && it->second != under)
                return;
            under = it->second;
        }
    if (!under)
        return;
    for (size_t i = from; i < out.size(); ++i)
        if (!dynamic_cast<KxdbPOLYGON*>(out[i].get()) ||
            (!scene.colourUnder.count(out[i].get()) && out[i]->OwnColor() != under))
            return;
    KxrPTR<KxdbINSTgroup> g = NewGroup(model, name);
    for (size_t i = from; i < out.size(); ++i)
        AddMember(model, *g, Top(out[i]));
    KxrPTR<KxdbINSTANCE> occ = NewOcc(model, g.get());
    occ->SetColor(under);
    out.resize(from);
    out.emplace_back(occ.get());
}

} // namespace

void KxvrmlSHAPE::ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out)
{
    if (!geometry || AnswerFromCache(out))
        return;
    KxvrmlENTS L;
    geometry->ToDb(model, scene, assembly, L);
    if (L.empty())
        return;
    Kxcolor* material = nullptr;
    if (const auto* a = dynamic_cast<const KxvrmlAPPEARANCE*>(appearance.get()); a && a->material)
        if ((material = a->Color()))
            for (auto& e : L)
                e->SetColor(material);
    // A Color node that gives every face one colour colours the mesh over its material.
    if (const auto* set = dynamic_cast<const KxvrmlIDXSET*>(geometry.get()))
        if (Kxcolor* own = set->FaceColor())
            for (auto& e : L)
                if (dynamic_cast<KxdbPOLYGON*>(e.get())) {
                    e->SetColor(own);
                    if (material && material != own)
                        scene.colourUnder[e.get()] = material;
                }
    if (Holders() < 2 || Group(L.front())) {
        out.insert(out.end(), L.begin(), L.end());
        return;
    }
    ShareOrOutput(model, L, out);
}

void KxvrmlGROUP::ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out)
{
    if (!assembly) {
        const size_t from = out.size();
        for (const auto& c : children)
            c->ToDb(model, scene, false, out);
        OccurrenceOverColour(model, scene, name, out, from);
        return;
    }
    if (AnswerFromCache(out))
        return;
    KxvrmlENTS L;
    for (const auto& c : children)
        c->ToDb(model, scene, true, L);
    if (L.empty())
        return;
    if (Holders() <= 1) {
        const size_t from = out.size();
        out.insert(out.end(), L.begin(), L.end());
        OccurrenceOverColour(model, scene, name, out, from);
        return;
    }
    std::vector<KxrPTR<KxdbTOPent>> occs, plain;
    Split(model, L, occs, plain, {}, true);
    KxrPTR<KxdbINSTgroup> g = NewGroup(model, name);
    if (!occs.empty() && !plain.empty()) {
        KxrPTR<KxdbINSTgroup> sub = NewGroup(model);
        for (auto& p : plain)
            AddMember(model, *sub, p.get());
        occs.emplace_back(NewOcc(model, sub.get()).get());
        plain.clear();
    }
    for (auto& e : occs.empty() ? plain : occs)
        AddMember(model, *g, e.get());
    cache.emplace_back(g.get());
    out.emplace_back(g.get());
}

void KxvrmlTRANSFORM::ToDb(KxdbMODEL& model, KxvrmlMODEL& scene, bool assembly, KxvrmlENTS& out)
{
    if (AnswerFromCache(out))
        return;
    std::unique_ptr<KxviewMATRIX> M = Matrix();
    const bool I = IdentityP(*M);
    KxvrmlENTS L;
    for (const auto& c : children)
        c->ToDb(model, scene, assembly, L);
    if (!assembly) {
        for (auto& e : L)
            if (!I && !Group(e))
                Top(e)->Transform(*M);
        out.insert(out.end(), L.begin(), L.end());
        return;
    }
    if (L.empty())
        return;
    std::u16string G;
    if (children.size() == 1 && children.front()->Code() == KxvrmlGroup)
        G = children.front()->name;
    std::vector<KxrPTR<KxdbTOPent>> occs, plain;
    Split(model, L, occs, plain, name, true);
    if (!plain.empty()) {
        KxrPTR<KxdbINSTgroup> g = NewGroup(model, G);
        for (auto& p : plain)
            AddMember(model, *g, p.get());
        occs.emplace_back(NewOcc(model, g.get(), name).get());
    }
    if (Holders() <= 1) {
        KxrPTR<KxdbTOPent> m;
        if (occs.size() == 1) {
            m = occs.front();
            if (!name.empty() && (m->DefaultNameP()))
                m->SetName(model.NameTable(), name.c_str());
        } else {
            KxrPTR<KxdbINSTgroup> g = NewGroup(model, G);
            for (auto& o : occs)
                AddMember(model, *g, o.get());
            m = KxrPTR<KxdbTOPent>(NewOcc(model, g.get(), name).get());
        }
        if (!I)
            m->Transform(*M);
        out.emplace_back(m.get());
        return;
    }
    KxrPTR<KxdbINSTgroup> g = NewGroup(model, name);
    for (auto& o : occs)
        AddMember(model, *g, o.get());
    KxrPTR<KxdbINSTANCE> u = NewOcc(model, g.get());
    if (!I)
        u->Transform(*M);
    KxrPTR<KxdbINSTgroup> b = NewGroup(model);
    AddMember(model, *b, u.get());
    cache.emplace_back(b.get());
    out.emplace_back(b.get());
}

// ---------------------------------------------------------------------------
// Scene driver

namespace
{

bool FinitePtsP(const double* p, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        if (!std::isfinite(p[i]))
            return false;
    return true;
}

// Every coordinate and placement of the entity (and of what its groups hold) is a finite number.
bool FiniteP(KxdbTOPent* e, std::set<const void*>& seen, int depth)
{
    if (!seen.insert(e).second || depth > KxAssemblyWalkLimit)
        return true;
    if (auto* occ = dynamic_cast<KxdbINSTANCE*>(e)) {
        if (occ->Xform() && !FinitePtsP(occ->Xform()->m, 16))
            return false;
        if (KxdbINSTgroup* g = occ->Group(); g && seen.insert(g).second)
            for (const auto& m : g->Members())
                if (!FiniteP(m.get(), seen, depth + 1))
                    return false;
        return true;
    }
    if (auto* mesh = dynamic_cast<KxdbPOLYGON*>(e))
        return FinitePtsP(mesh->IdxFacets().Points().Data(), mesh->IdxFacets().Points().Count());
    if (auto* pt = dynamic_cast<KxdbTOPpt*>(e))
        return FinitePtsP(pt->Pt(), 3);
    if (auto* c = dynamic_cast<KxdbTOPbsplCRV*>(e)) {
        const KxgeomBSPLcrv* crv = c->Crv();
        for (int i = 0; crv && i <= crv->Knots().n; ++i) {
            double p[4] = {0, 0, 0, 0};
            crv->GetCtlpt(i, p);
            if (!FinitePtsP(p, 3))
                return false;
        }
        return true;
    }
    const KxgeomBOX b = e->GetBox(false, nullptr);
    return b.EmptyP() || (FinitePtsP(b.min, 3) && FinitePtsP(b.max, 3));
}

} // namespace

KxioRESULT KxVrmlImport(const KxioCONTEXT& io, KxdbMODEL& model, KxvrmlMODEL& scene,
                        std::vector<KxrPTR<KxdbTOPent>>& out)
{
    KxioRESULT answer;
    KxprogSINK& meter = io.progress;
    if (meter.ActiveP())
        meter.SetPhaseTotal(scene.FaceSetCount());
    double f = 1.0;
    if (scene.Unit().DeterminedP())
        f = model.SetUnit(scene.Unit()); // the unit this program's writer wrote
    else if (scene.opts.meters) {
        // Metres into the model's unit; a model without a unit takes millimetres, the unit that
        // plain VRML numbers are otherwise read in, so that a metre becomes 1000 of them.
        if (!model.Unit().DeterminedP())
            model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
        f = model.SetUnit(KxlenUNIT(KxlenUNIT::kMeters));
    }
    std::vector<KxrPTR<KxdbTOPent>> result;
    KxmsgSTREAM& ms = io.messages;
    const bool v2 = scene.Version() == 2;
    for (const auto& node : scene.Roots()) {
        const int32_t c = node->Code();
        const bool grouping = c == KxvrmlTransform || c == KxvrmlGroup || c == KxvrmlShape ||
                              c == KxvrmlSeparator || c == KxvrmlWWWAnchor || c == KxvrmlAnchor;
        const bool geometry = v2 && node->KindMatchP(-1);
        if ((!grouping && !geometry) || node->Holders() > 1) {
            if (v2 && c == KxvrmlInline && node->Holders() <= 1)
                WarnTopInline(static_cast<const KxvrmlINLINE&>(*node), scene);
            continue;
        }
        if (!v2 && c == KxvrmlTransform)
            continue; // a VRML 1.0 Transform is a property
        const bool assembly = scene.opts.alwaysAssembly || node->SharedP();
        KxvrmlENTS L;
        try {
            node->ToDb(model, scene, assembly, L);
        } catch (const std::exception& e) {
            const std::u16string why = KxUtf8ToU16(KxFailureText(e));
            ms.PutWarningTag()
                .PutText(u"a node of ")
                .PutText(scene.Path())
                .PutText(u" is left out: ")
                .PutText(why)
                .EndLine();
            answer.Check(scene.Path(), u"a node is left out: " + why, KxioCHECKkind::LeftOut);
            continue;
        }
        std::vector<KxrPTR<KxdbTOPent>> S;
        for (auto& e : L) {
            if (KxdbINSTgroup* g = Group(e)) {
                KxrPTR<KxdbINSTANCE> occ(new KxdbINSTANCE(g, &model, nullptr));
                S.emplace_back(occ.get());
            } else if (auto* i = dynamic_cast<KxdbINSTANCE*>(e.get())) {
                i->SetTopLevel(true);
                S.emplace_back(i);
            } else if (KxdbTOPent* t = Top(e)) {
                S.emplace_back(t);
            }
        }
        // Coordinates that overflowed (huge scales in the file) make no entity.
        std::erase_if(S, [&](const KxrPTR<KxdbTOPent>& e) {
            std::set<const void*> seen;
            if (FiniteP(e.get(), seen, 0))
                return false;
            ms.PutWarningTag()
                .PutText(u"a node of ")
                .PutText(scene.Path())
                .PutText(u" is left out: a coordinate is no finite number")
                .EndLine();
            answer.Check(scene.Path(), u"a node is left out: a coordinate is no finite number",
                         KxioCHECKkind::LeftOut);
            model.DeleteEnt(e.get());
            return true;
        });
        if (assembly && S.size() > 1) {
            KxrPTR<KxdbINSTgroup> g = NewGroup(model);
            for (auto& e : S)
                AddMember(model, *g, e.get());
            result.emplace_back(new KxdbINSTANCE(g.get(), &model, nullptr));
        } else {
            result.insert(result.end(), S.begin(), S.end());
        }
    }
    if (f < 0.99 || f > 1.1) {
        for (auto& e : result)
            e->Scale(f);
        for (auto& e : result)
            e->ClearXformed();
    }
    out.insert(out.end(), result.begin(), result.end());
    return answer;
}

namespace
{

// Facets an entity stands for with every occurrence expanded (each other entity counts one), each
// group walked once.
double ExpandedFacets(KxdbTOPent* e, std::map<const void*, double>& groups, int depth)
{
    if (auto* occ = dynamic_cast<KxdbINSTANCE*>(e)) {
        KxdbINSTgroup* g = occ->Group();
        if (!g || depth > KxAssemblyWalkLimit)
            return 0.0;
        const auto [at, fresh] = groups.try_emplace(g, 0.0);
        if (fresh) {
            double sum = 0.0;
            for (const auto& m : g->Members())
                sum += ExpandedFacets(m.get(), groups, depth + 1);
            groups[g] = sum;
            return sum;
        }
        return at->second;
    }
    if (auto* mesh = dynamic_cast<KxdbPOLYGON*>(e))
        return mesh->IdxFacets().Count();
    return 1.0;
}

} // namespace

void KxVrmlPlaceInline(const KxioCONTEXT& io, KxdbMODEL& model, KxvrmlMODEL& scene, KxvrmlINLINES& inlines,
                       const std::filesystem::path& file, KxioRESULT* checks, KxvrmlENTS& out)
{
    const auto convert = [&]() {
        ++inlines.conversions;
        std::vector<KxrPTR<KxdbTOPent>> converted;
        KxioRESULT checked = KxVrmlImport(io, model, scene, converted);
        if (checks)
            for (KxioCHECK& c : checked.checks)
                checks->Check(std::move(c.where), std::move(c.what));
        return converted;
    };
    if (++inlines.placements[file] == 1) {
        // Placed once so far: its entities as they are, as a file named once was always read.
        for (auto& e : convert())
            out.emplace_back(e.get());
        return;
    }
    const auto [slot, fresh] = inlines.shared.try_emplace(file);
    if (fresh) {
        std::vector<KxrPTR<KxdbTOPent>> converted = convert();
        if (!converted.empty()) {
            KxrPTR<KxdbINSTgroup> g = NewGroup(model);
            for (auto& e : converted)
                AddMember(model, *g, e.get());
            slot->second = KxrPTR<KxdbENTITY>(g.get());
        }
    }
    KxdbINSTgroup* g = Group(slot->second);
    if (!g)
        return;
    // Every further placement copies the file's expanded contents once more when the model is
    // written out flat: a few Inlines nested a dozen deep would make millions of facets of it.
    const auto [known, first] = inlines.facets.try_emplace(file, 0.0);
    if (first) {
        std::map<const void*, double> groups;
        for (const auto& m : g->Members())
            known->second += ExpandedFacets(m.get(), groups, 0);
    }
    if (inlines.repeatedFacets + known->second > KxvrmlMaxRepeatedFacets) {
        const std::u16string text =
            u"Inline " + KxNativeToU16(file.string()) +
            u" is not placed again: its placements would expand to more than " +
            KxUtf8ToU16(std::to_string(static_cast<int64_t>(KxvrmlMaxRepeatedFacets))) + u" facets";
        io.messages.PutErrorTag().PutText(text).EndLine();
        if (checks)
            checks->Check(KxNativeToU16(file.string()), text);
        inlines.lost = true;
        return;
    }
    inlines.repeatedFacets += known->second;
    out.emplace_back(NewOcc(model, g).get());
}
