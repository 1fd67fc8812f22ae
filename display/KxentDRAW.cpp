#include "display/KxentDRAW.h"
#include "display/KxentDRAWint.h"

namespace
{

using kxentdraw::FacesLight;
using kxentdraw::Flags;
using kxentdraw::ForEachMember;
using kxentdraw::ForEachTopBackwards;
using kxentdraw::HiddenLinePassP;
using kxentdraw::kBodyFineness;
using kxentdraw::kMaxNesting;
using kxentdraw::kSavedLists;
using kxentdraw::KxundoSCOPE;
using kxentdraw::LineModesP;
using kxentdraw::LinesLight;
using kxentdraw::LineWidth;
using kxentdraw::Mode;
using kxentdraw::ModelTopP;
using kxentdraw::Place;
using kxentdraw::Progress;
using kxentdraw::SetColor;
using kxentdraw::StepInto;
using kxentdraw::Stipple;
using kxentdraw::StipplePattern;
using kxentdraw::WiderLines;
using kxentdraw::WithColor;

// ---- display lists and the keeping protocol

// Reserves n lists for an entity part. Returns true when the caller must compile them.
bool ReserveLists(KxattriLIST& attrs, uint32_t& id, int32_t n, bool keep, bool upToDate)
{
    if (n <= 0)
        return false;
    if (id == 0) {
        id = glGenLists(n);
        return id != 0;
    }
    if (keep) {
        if (!KxAttriFind(attrs, kSavedLists).AbsentP())
            return false; // made in this context already
        KxAttriAdd(attrs, kSavedLists, KxattriInt, KxattriVALUE::Int(static_cast<int32_t>(id)));
        id = glGenLists(n);
        return id != 0;
    }
    return !upToDate;
}

void RestoreLists(KxattriLIST& attrs, uint32_t& id, int32_t n)
{
    const KxattriVALUE saved = KxAttriFind(attrs, kSavedLists);
    if (saved.AbsentP())
        return;
    if (id != 0 && n > 0)
        glDeleteLists(id, n);
    id = static_cast<uint32_t>(saved.i);
    KxAttriRemove(attrs, kSavedLists);
}

// The same for entities that keep their first id as an int32.
template <class E> bool ReserveEntLists(E& e, int32_t n, bool keep, bool upToDate)
{
    uint32_t id = static_cast<uint32_t>(e.DisplayList());
    const bool compile = ReserveLists(e.Attributes(), id, n, keep, upToDate);
    e.SetDisplayList(static_cast<int32_t>(id));
    return compile;
}

template <class E> void RestoreEntLists(E& e, int32_t n)
{
    uint32_t id = static_cast<uint32_t>(e.DisplayList());
    RestoreLists(e.Attributes(), id, n);
    e.SetDisplayList(static_cast<int32_t>(id));
}

void DrawPolyline(const std::vector<double>& pts)
{
    if (pts.size() < 6)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_DOUBLE, 0, pts.data());
    glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(pts.size() / 3));
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The polyline of a curve at the curve size (the cached points are given back afterwards).
std::vector<double> CrvPolyline(KxgeomBSPLcrv& crv, double size)
{
    std::vector<double> pts;
    KxCrvSamplePts(crv, size, pts);
    return pts;
}

void CompilePolyline(uint32_t id, const std::vector<double>& pts)
{
    glNewList(id, GL_COMPILE);
    LinesLight();
    DrawPolyline(pts);
    glEndList();
}

// ---- free surfaces

// The shaded list from the grid's triangles (none across a cone's apex or a sphere's pole), then
// the boundary lines.
void CompileSrfLists(uint32_t id, const KxsrfGRIDpts& g, const KxgeomBSPLsrf& srf)
{
    glNewList(id, GL_COMPILE);
    const std::vector<KxgridVERTEX> tris = KxSrfGridTriangles(g, srf, KxGetTolerances());
    glBegin(GL_TRIANGLES);
    for (const KxgridVERTEX& c : tris) {
        glNormal3dv(c.normal);
        glVertex3dv(c.point);
    }
    glEnd();
    glEndList();
    // The boundary: along u at the first and the last v, along v at the first and the last u.
    glNewList(id + 1, GL_COMPILE);
    if (g.Rows() > 0 && g.Columns() > 0) {
        for (int j : {0, g.Rows() - 1}) {
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i < g.Columns(); ++i)
                glVertex3dv(g.Pt(j, i));
            glEnd();
        }
        for (int i : {0, g.Columns() - 1}) {
            glBegin(GL_LINE_STRIP);
            for (int j = 0; j < g.Rows(); ++j)
                glVertex3dv(g.Pt(j, i));
            glEnd();
        }
    }
    glEndList();
}

// ---- bodies

bool FaceHiddenP(const KxdbFACE* f)
{
    return !f || f->BlankedP(nullptr) || f->bad;
}

void BuildFaceLists(KxdbFACE& face, const KxtessBODY& job, size_t index, bool keep)
{
    if (FaceHiddenP(&face))
        return;
    uint32_t id = face.displayListBase;
    const bool compile = ReserveLists(face.Attributes(), id, 2, keep, false);
    face.displayListBase = id;
    if (!compile)
        return;
    glNewList(id, GL_COMPILE);
    if (!job.FailedP(index)) {
        try {
            Kxtolerances tol = job.Tolerances();
            KxfaceTRIANG tri(job, index, tol);
            // The rings run counter-clockwise in (u, v): a reversed face is seen from the other side.
            glFrontFace(face.reversed ? GL_CW : GL_CCW);
            tri.Run(false, nullptr);
        } catch (const std::exception&) {
            // The face stays as far as it was drawn.
        }
    }
    glFrontFace(GL_CCW);
    glEndList();
    // The grid lines: the face grid's lines of both directions walked from boundary to boundary.
    glNewList(id + 1, GL_COMPILE);
    if (!job.FailedP(index))
        if (const KxgeomBSPLsrf* srf = face.GetSurface())
            for (int family = 0; family < 2; ++family)
                job.Grid(index).MeshRow(*srf, family, true);
    glEndList();
}

void BuildEdgeList(KxdbEDGE& edge, const std::vector<KxdispBDRYpt*>* points, bool keep)
{
    KxdbEDGEuse* first = nullptr;
    KxdbEDGEuse* second = nullptr;
    edge.GetEuPair(first, second);
    const KxdbFACE* f1 = first ? first->GetFace() : nullptr;
    const KxdbFACE* f2 = second ? second->GetFace() : nullptr;
    if (FaceHiddenP(f1) && FaceHiddenP(f2))
        return;
    uint32_t id = static_cast<uint32_t>(edge.displayList);
    const bool compile = ReserveLists(edge.Attributes(), id, 1, keep, false);
    edge.displayList = static_cast<int32_t>(id);
    if (!compile)
        return;
    std::vector<double> pts;
    if (points)
        for (const KxdispBDRYpt* p : *points)
            pts.insert(pts.end(), p->point, p->point + 3);
    CompilePolyline(id, pts);
}

// True when the body's lists were built for the current fineness (recorded otherwise).
bool BodyUpToDateP(KxdbBODY& body)
{
    const KxModelHolder& h = KxGetModelHolder();
    const double now[2] = {h.surfaceQuality, h.curveQuality};
    const KxattriVALUE v = KxAttriFind(body.Attributes(), kBodyFineness);
    if (!v.AbsentP() && v.count == 2 && v.dbls[0] == now[0] && v.dbls[1] == now[1])
        return true;
    KxAttriRemove(body.Attributes(), kBodyFineness);
    KxAttriAdd(body.Attributes(), kBodyFineness, KxattriDoubles, KxattriVALUE::Doubles(now, 2));
    return false;
}

void BuildBody(KxdbBODY& body, double srfSize, bool keep)
{
    if (!keep && BodyUpToDateP(body))
        return;
    std::unique_ptr<KxtessBODY> job = KxMeshFaces(body, srfSize, KxGetTolerances(), {}, true);
    if (!job)
        return;
    for (size_t i = 0; i < job->FaceCount(); ++i) {
        Progress(100.0);
        if (KxdbFACE* f = job->Face(i))
            BuildFaceLists(*f, *job, i, keep);
    }
    KxtopoWALK walk(body);
    while (KxdbEDGE* e = walk.NextEdge()) {
        Progress(1.0);
        BuildEdgeList(*e, job->EdgePoints(e), keep);
    }
}

void RestoreBody(KxdbBODY& body)
{
    KxtopoWALK walk(body);
    while (KxdbFACE* f = walk.NextFace())
        RestoreLists(f->Attributes(), f->displayListBase, 2);
    walk.Reset();
    while (KxdbEDGE* e = walk.NextEdge()) {
        uint32_t id = static_cast<uint32_t>(e->displayList);
        RestoreLists(e->Attributes(), id, 1);
        e->displayList = static_cast<int32_t>(id);
    }
}

// Three lines through the point along x, y and z, of half-length 0.025 x the view size.
void DrawPointCross(const double* q)
{
    const double h = 0.025 * KxGetViewParams().viewSize;
    glBegin(GL_LINES);
    for (int axis = 0; axis < 3; ++axis) {
        double a[3] = {q[0], q[1], q[2]}, b[3] = {q[0], q[1], q[2]};
        a[axis] -= h;
        b[axis] += h;
        glVertex3dv(a);
        glVertex3dv(b);
    }
    glEnd();
}

// The facets of the mesh picked alone, each in the colour of its pick, a little in front of the
// mesh.
void DrawPickedFacets(const KxdbPOLYGON& mesh, const KxdrawPATH* path)
{
    const KxdrawPATH* along = KxdrawPATH::IfNotEmpty(path);
    bool any = false;
    for (const auto& [id, entry] : mesh.PickMaps().facets.Entries()) {
        const int32_t state = mesh.PickMaps().facets.Find(id, along);
        KxfacetREC f;
        if (state == -1 || !mesh.FacetAt(id, f))
            continue;
        if (!any) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(-1.0f, -1.0f);
            any = true;
        }
        SetColor(KxPaletteColor(state));
        glBegin(GL_POLYGON);
        if (f.HasNormalP())
            glNormal3dv(f.normal);
        for (int k = 0; k < f.CornerCount(); ++k)
            glVertex3dv(f.corner[k]);
        glEnd();
    }
    if (any)
        glDisable(GL_POLYGON_OFFSET_FILL);
}

void CallList(uint32_t id)
{
    if (id != 0)
        glCallList(id);
}

void DrawBody(KxdbBODY& body, const KxdrawPATH* path, Kxcolor* defaultColor)
{
    if (body.BlankedP(path))
        return;
    bool picked = false;
    Kxcolor* own = KxEntDrawColor(&body, path, defaultColor, picked);
    Kxcolor* inherit = own ? own : defaultColor;
    auto colour = WithColor(own, defaultColor);
    const uint32_t mode = Mode();
    const bool wire = (mode & kDispWire) != 0;
    if (wire || !LineModesP()) {
        if (wire)
            LinesLight();
        else
            FacesLight();
        KxtopoWALK walk(body);
        while (KxdbFACE* f = walk.NextFace()) {
            if (FaceHiddenP(f) || f->BlankedP(path))
                continue;
            bool facePicked = false;
            Kxcolor* fc = KxEntDrawColor(f, path, inherit, facePicked);
            SetColor(fc ? fc : inherit);
            CallList(f->displayListBase == 0 ? 0 : f->displayListBase + (wire ? 1 : 0));
            if (!wire && facePicked) {
                const int32_t state = KxGetPickState(f, path);
                f->SetEdgesColorIndex(static_cast<uint8_t>(state));
            }
        }
        SetColor(inherit);
    }
    KxtopoWALK edges(body);
    if (mode & kDispShaded) {
        while (KxdbEDGE* e = edges.NextEdge())
            e->colorIndex = 0xFF;
        return;
    }
    LinesLight();
    while (KxdbEDGE* e = edges.NextEdge()) {
        if (e->BlankedP(path)) {
            e->colorIndex = 0xFF;
            continue;
        }
        if (mode & kDispBoundary)
            KxBorrowFacePickColour(*e, path);
        bool edgePicked = false;
        Kxcolor* ec = KxEdgeDrawColor(e, path, inherit, edgePicked);
        if (!e->SeamP()) {
            auto width = WiderLines(edgePicked ? 2.0 : 1.0);
            SetColor(ec ? ec : inherit);
            CallList(static_cast<uint32_t>(e->displayList));
        }
        e->colorIndex = 0xFF;
    }
    SetColor(inherit);
}

// ---- picking

void NameEnt(KxdbTOPent& e, KxbasicARRAY<KxdbTOPent*>& table)
{
    const int32_t index = table.Count();
    table.Append(&e);
    glLoadName(static_cast<GLuint>(index));
}

enum : GLuint { kBodyFaces = 1, kBodyEdges = 2, kBodyVertices = 3 };

void PickBodyFaces(KxdbBODY& body, const KxdrawPATH* path, bool named)
{
    KxtopoWALK walk(body);
    GLuint k = 0;
    while (KxdbFACE* f = walk.NextFace()) {
        ++k;
        if (FaceHiddenP(f) || f->BlankedP(path))
            continue;
        if (named)
            glLoadName(k);
        CallList(f->displayListBase);
    }
}

void PickBodyEdges(KxdbBODY& body, const KxdrawPATH* path, bool named)
{
    KxtopoWALK walk(body);
    GLuint k = 0;
    while (KxdbEDGE* e = walk.NextEdge()) {
        ++k;
        if (e->BlankedP(path) || e->SeamP())
            continue;
        if (named)
            glLoadName(k);
        CallList(static_cast<uint32_t>(e->displayList));
    }
}

// Each vertex a point under its number in topology-walk order (from 1).
void PickBodyVertices(KxdbBODY& body, const KxdrawPATH* path)
{
    KxtopoWALK walk(body);
    GLuint k = 0;
    while (KxdbVERTEX* v = walk.NextVtx()) {
        ++k;
        if (v->BlankedP(path))
            continue;
        glLoadName(k);
        glBegin(GL_POINTS);
        glVertex3dv(v->Point());
        glEnd();
    }
}

void PickBody(KxdbBODY& body, KxdrawPATH* path, KxbasicARRAY<KxdbTOPent*>& table)
{
    int flag = 0;
    const int mode = KxBodyPickMode(path, flag);
    const bool vertices = KxPickVerticesP();
    if ((mode == 0 && !vertices) || body.BlankedP(path))
        return;
    NameEnt(body, table);
    if (vertices) {
        glPushName(kBodyVertices);
        glPushName(0);
        PickBodyVertices(body, path);
        glPopName();
        glPopName();
        if (mode == 0)
            return;
    }
    if (KxGetViewParams().interactionFlags & KxCONTEXT_PICK) {
        glPushName(kBodyEdges);
        glPushName(0);
        PickBodyEdges(body, path, true);
        glPopName();
        glPopName();
        if (!(Mode() & kDispBoundary)) {
            glPushName(kBodyFaces);
            glPushName(0);
            PickBodyFaces(body, path, true);
            glPopName();
            glPopName();
        }
        return;
    }
    const bool named = flag != 0;
    glPushName(mode == 2 ? kBodyFaces : kBodyEdges);
    glPushName(0);
    if (mode == 2)
        PickBodyFaces(body, path, named && flag == 1);
    else
        PickBodyEdges(body, path, named && flag == 2);
    glPopName();
    glPopName();
}

// ---- the entity operations

struct KxentDRAWING {
    static void Build(KxdbTOPent& e, double modelSize, double srfSize, bool keep, int depth);
    static void Restore(KxdbTOPent& e, int depth);
    static void DrawEnt(KxdbTOPent& e, const KxdrawPATH* path, Kxcolor* c);
    static void PickEnt(KxdbTOPent& e, KxdrawPATH* path, KxbasicARRAY<KxdbTOPent*>& table);
    static void DrawMembers(KxdbINSTANCE& inst, KxdrawPATH& path, Kxcolor* c, int depth);
    static void PickMembers(KxdbINSTANCE& inst, KxdrawPATH& path, KxbasicARRAY<KxdbTOPent*>& table,
                            int depth);
};

void KxentDRAWING::Build(KxdbTOPent& e, double modelSize, double srfSize, bool keep, int depth)
{
    switch (e.TypeCode()) {
    case KxdbTypeCurve: {
        auto& c = static_cast<KxdbTOPbsplCRV&>(e);
        if (!c.Crv())
            return;
        bool fromCache = false;
        KxmeshINFO& info = KxCrvMeshInfo(*c.Crv(), fromCache, modelSize);
        if (ReserveEntLists(c, 1, keep, fromCache)) {
            const std::vector<double> pts = info.CrvPoints(*c.Crv());
            CompilePolyline(static_cast<uint32_t>(c.DisplayList()), pts);
            info.FreePoints();
        }
        return;
    }
    case KxdbTypeComposite: {
        auto& c = static_cast<KxdbCOMPOSITE&>(e);
        const int32_t n = c.MemberCount();
        if (n == 0)
            return;
        std::vector<std::vector<double>> lines(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            if (KxdbBSPLcrv* m = c.Member(i); m && m->Crv())
                lines[size_t(i)] = CrvPolyline(*m->Crv(), modelSize);
        if (ReserveEntLists(c, n, keep, false))
            for (int32_t i = 0; i < n; ++i)
                CompilePolyline(static_cast<uint32_t>(c.DisplayList() + i), lines[size_t(i)]);
        return;
    }
    case KxdbTypeSurface: {
        auto& s = static_cast<KxdbTOPbsplSRF&>(e);
        if (!s.Srf())
            return;
        const KxsrfGRIDpts grid = KxSrfGridPtsNormals(*s.Srf(), srfSize);
        if (ReserveEntLists(s, 2, keep, false))
            CompileSrfLists(static_cast<uint32_t>(s.DisplayList()), grid, *s.Srf());
        return;
    }
    case KxdbTypePolygon: {
        auto& p = static_cast<KxdbPOLYGON&>(e);
        uint32_t id = static_cast<uint32_t>(p.DisplayListBase());
        const bool compile = ReserveLists(p.Attributes(), id, 3, keep, false);
        p.SetDisplayListBase(static_cast<int32_t>(id));
        if (!compile)
            return;
        glNewList(id, GL_COMPILE);
        if (p.IndexedP())
            p.IdxFacets().Draw();
        else
            p.FacetRecs().Draw();
        glEndList();
        glNewList(id + 1, GL_COMPILE);
        if (p.IndexedP())
            p.IdxFacets().DrawOpenEdges();
        else
            p.FacetRecs().DrawEdges();
        glEndList();
        glNewList(id + 2, GL_COMPILE);
        if (p.IndexedP())
            p.IdxFacets().DrawSharedEdges();
        glEndList();
        return;
    }
    case KxdbTypeBody:
        BuildBody(static_cast<KxdbBODY&>(e), srfSize, keep);
        return;
    case KxdbTypeInstance:
        if (depth < kMaxNesting)
            if (KxdbINSTgroup* g = static_cast<KxdbINSTANCE&>(e).Group())
                for (const auto& m : g->Members())
                    if (m)
                        Build(*m, modelSize, srfSize, keep, depth + 1);
        return;
    case KxdbTypeDrawing:
        if (auto* d = dynamic_cast<KxdbDRAWING*>(&e))
            for (KxdbTOPent* m : d->Entities())
                if (m)
                    Build(*m, modelSize, srfSize, keep, depth + 1);
        return;
    default:
        return;
    }
}

void KxentDRAWING::Restore(KxdbTOPent& e, int depth)
{
    switch (e.TypeCode()) {
    case KxdbTypeCurve:
        RestoreEntLists(static_cast<KxdbTOPbsplCRV&>(e), 1);
        return;
    case KxdbTypeComposite: {
        auto& c = static_cast<KxdbCOMPOSITE&>(e);
        RestoreEntLists(c, c.MemberCount());
        return;
    }
    case KxdbTypeSurface:
        RestoreEntLists(static_cast<KxdbTOPbsplSRF&>(e), 2);
        return;
    case KxdbTypePolygon: {
        auto& p = static_cast<KxdbPOLYGON&>(e);
        uint32_t id = static_cast<uint32_t>(p.DisplayListBase());
        RestoreLists(p.Attributes(), id, 3);
        p.SetDisplayListBase(static_cast<int32_t>(id));
        return;
    }
    case KxdbTypeBody:
        RestoreBody(static_cast<KxdbBODY&>(e));
        return;
    case KxdbTypeInstance:
        if (depth < kMaxNesting)
            if (KxdbINSTgroup* g = static_cast<KxdbINSTANCE&>(e).Group())
                for (const auto& m : g->Members())
                    if (m)
                        Restore(*m, depth + 1);
        return;
    case KxdbTypeDrawing:
        if (auto* d = dynamic_cast<KxdbDRAWING*>(&e))
            for (KxdbTOPent* m : d->Entities())
                if (m)
                    Restore(*m, depth + 1);
        return;
    default:
        return;
    }
}

void KxentDRAWING::DrawEnt(KxdbTOPent& e, const KxdrawPATH* path, Kxcolor* c)
{
    switch (e.TypeCode()) {
    case KxdbTypeCurve: {
        auto& crv = static_cast<KxdbTOPbsplCRV&>(e);
        if (crv.BlankedP(path) || HiddenLinePassP())
            return;
        bool picked = false;
        auto colour = WithColor(KxEntDrawColor(&e, path, c, picked), c);
        auto stipple = Stipple(crv.LineFont());
        auto width = WiderLines(picked ? 2.0 : 1.0);
        CallList(static_cast<uint32_t>(crv.DisplayList()));
        return;
    }
    case KxdbTypeComposite: {
        auto& comp = static_cast<KxdbCOMPOSITE&>(e);
        if (comp.DisplayList() == 0 || comp.BlankedP(path) || HiddenLinePassP())
            return;
        bool picked = false;
        Kxcolor* own = KxEntDrawColor(&e, path, c, picked);
        Kxcolor* inherit = own ? own : c;
        auto width = WiderLines(picked ? 2.0 : 1.0);
        auto stipple = Stipple(comp.LineFont());
        auto colour = WithColor(inherit, c);
        for (int32_t i = 0; i < comp.MemberCount(); ++i) {
            if (!picked) {
                bool memberPicked = false;
                Kxcolor* mc =
                    comp.Member(i) ? KxEntDrawColor(comp.Member(i), path, inherit, memberPicked) : nullptr;
                SetColor(mc ? mc : inherit);
            }
            CallList(static_cast<uint32_t>(comp.DisplayList() + i));
        }
        return;
    }
    case KxdbTypeSurface: {
        auto& s = static_cast<KxdbTOPbsplSRF&>(e);
        if (s.BlankedP(path))
            return;
        bool picked = false;
        auto colour = WithColor(KxEntDrawColor(&e, path, c, picked), c);
        if (LineModesP())
            LinesLight();
        else
            FacesLight();
        const uint32_t id = static_cast<uint32_t>(s.DisplayList());
        if (id)
            CallList((Mode() & kDispBoundary) ? id + 1 : id);
        return;
    }
    case KxdbTypePoint: {
        auto& p = static_cast<KxdbTOPpt&>(e);
        if (p.BlankedP(path) || HiddenLinePassP())
            return;
        bool picked = false;
        auto colour = WithColor(KxEntDrawColor(&e, path, c, picked), c);
        LinesLight();
        auto width = WiderLines(picked ? 3.0 : 1.0);
        DrawPointCross(p.Pt());
        return;
    }
    case KxdbTypePolygon: {
        auto& p = static_cast<KxdbPOLYGON&>(e);
        if (p.BlankedP(path))
            return;
        const uint32_t id = static_cast<uint32_t>(p.DisplayListBase());
        bool picked = false;
        Kxcolor* own = KxEntDrawColor(&e, path, c, picked);
        KxcolorTABLE& table = KxGetColorTable();
        if (!LineModesP()) {
            FacesLight();
            SetColor(own ? own : c);
            CallList(id);
            DrawPickedFacets(p, path);
        }
        if (!(Mode() & kDispShaded) && id) {
            LinesLight();
            SetColor(table.OneSidedEdge() ? table.OneSidedEdge() : c);
            glCallList(id + 1);
            SetColor(table.TwoSidedEdge() ? table.TwoSidedEdge() : c);
            glCallList(id + 2);
        }
        SetColor(c);
        return;
    }
    case KxdbTypeBody:
        DrawBody(static_cast<KxdbBODY&>(e), path, c);
        return;
    case KxdbTypeInstance: {
        auto& inst = static_cast<KxdbINSTANCE&>(e);
        if (inst.BlankFlag())
            return;
        bool picked = false;
        Kxcolor* own = KxEntDrawColor(&e, nullptr, c, picked);
        Kxcolor* inherit = own ? own : c;
        auto colour = WithColor(own, c);
        auto place = Place(inst.Xform());
        KxdrawPATH p;
        p.Push(&inst);
        DrawMembers(inst, p, inherit, 0);
        return;
    }
    case KxdbTypeNoteSym:
    case KxdbTypeMarkup:
    case KxdbTypeDimension:
    case KxdbTypeWitnessLine:
    case KxdbTypeLeader:
    case KxdbTypeSection:
        if (auto* a = dynamic_cast<KxdbDRAWINGbase*>(&e))
            KxDrawAnnotation(*a, path, c);
        return;
    case KxdbTypeDrawing:
        if (auto* d = dynamic_cast<KxdbDRAWING*>(&e))
            KxDrawSheet(*d, path, c);
        return;
    default:
        return;
    }
}

void KxentDRAWING::DrawMembers(KxdbINSTANCE& inst, KxdrawPATH& path, Kxcolor* c, int depth)
{
    ForEachMember(
        inst, path, depth, [&](KxdbTOPent& part) { part.Draw(&path, c); },
        [&](KxdbINSTANCE& sub) {
            bool picked = false;
            Kxcolor* own = KxEntDrawColor(&sub, &path, c, picked);
            auto colour = WithColor(own, c);
            auto place = Place(sub.Xform());
            auto step = StepInto(path, sub);
            DrawMembers(sub, path, own ? own : c, depth + 1);
        });
}

void KxentDRAWING::PickEnt(KxdbTOPent& e, KxdrawPATH* path, KxbasicARRAY<KxdbTOPent*>& table)
{
    const int32_t type = e.TypeCode();
    switch (type) {
    case KxdbTypeCurve:
    case KxdbTypeSurface:
    case KxdbTypePoint: {
        if (!KxPickTypeAcceptedP(type, path) || e.BlankedP(path))
            return;
        NameEnt(e, table);
        if (type == KxdbTypeCurve) {
            CallList(static_cast<uint32_t>(static_cast<KxdbTOPbsplCRV&>(e).DisplayList()));
        } else if (type == KxdbTypeSurface) {
            const uint32_t id = static_cast<uint32_t>(static_cast<KxdbTOPbsplSRF&>(e).DisplayList());
            if (id)
                CallList(LineModesP() && !(Mode() & kDispWire) ? id + 1 : id);
        } else {
            DrawPointCross(static_cast<KxdbTOPpt&>(e).Pt());
        }
        return;
    }
    case KxdbTypeComposite: {
        auto& comp = static_cast<KxdbCOMPOSITE&>(e);
        if (comp.DisplayList() == 0 || !KxPickTypeAcceptedP(type, path) || comp.BlankedP(path))
            return;
        NameEnt(e, table);
        glPushName(0);
        glPushName(0);
        for (int32_t i = 0; i < comp.MemberCount(); ++i) {
            glLoadName(static_cast<GLuint>(i + 1));
            CallList(static_cast<uint32_t>(comp.DisplayList() + i));
        }
        glPopName();
        glPopName();
        return;
    }
    case KxdbTypePolygon: {
        auto& p = static_cast<KxdbPOLYGON&>(e);
        if (p.BlankedP(path))
            return;
        int flag = 0;
        const int mode = KxPolygonPickMode(path, flag);
        if (mode == 0)
            return;
        NameEnt(e, table);
        if (mode == 2 && flag) {
            glPushName(0);
            glPushName(2);
            glPushName(0);
        }
        if (p.IndexedP())
            p.IdxFacets().DrawForPick(mode == 2 && flag);
        else
            p.FacetRecs().DrawForPick(mode == 2 && flag);
        if (mode == 2 && flag) {
            glPopName();
            glPopName();
            glPopName();
        }
        return;
    }
    case KxdbTypeBody:
        PickBody(static_cast<KxdbBODY&>(e), path, table);
        return;
    case KxdbTypeInstance: {
        auto& inst = static_cast<KxdbINSTANCE&>(e);
        if (inst.BlankFlag())
            return;
        auto place = Place(inst.Xform());
        NameEnt(inst, table);
        KxdrawPATH p;
        p.Push(&inst);
        glPushName(0);
        PickMembers(inst, p, table, 0);
        glPopName();
        return;
    }
    case KxdbTypeNoteSym:
    case KxdbTypeMarkup:
    case KxdbTypeDimension:
    case KxdbTypeWitnessLine:
    case KxdbTypeLeader:
    case KxdbTypeSection:
        if (auto* a = dynamic_cast<KxdbDRAWINGbase*>(&e))
            KxPickAnnotation(*a, path, table);
        return;
    case KxdbTypeDrawing:
        if (auto* d = dynamic_cast<KxdbDRAWING*>(&e))
            KxPickSheet(*d, path, table);
        return;
    default:
        return;
    }
}

void KxentDRAWING::PickMembers(KxdbINSTANCE& inst, KxdrawPATH& path, KxbasicARRAY<KxdbTOPent*>& table,
                               int depth)
{
    ForEachMember(
        inst, path, depth, [&](KxdbTOPent& part) { part.DrawForPick(&path, table); },
        [&](KxdbINSTANCE& sub) {
            auto place = Place(sub.Xform());
            NameEnt(sub, table);
            auto step = StepInto(path, sub);
            glPushName(0);
            PickMembers(sub, path, table, depth + 1);
            glPopName();
        });
}

auto DepthTestOff()
{
    glDisable(GL_DEPTH_TEST);
    return KxundoSCOPE(true, [] { glEnable(GL_DEPTH_TEST); });
}

// The k-th (from 1) face, edge or vertex of the body's topology walk.
template <class NEXT> KxdbENTITY* NthOfWalk(KxdbBODY& body, GLuint k, NEXT next)
{
    KxtopoWALK walk(body);
    for (GLuint i = 1; KxdbENTITY* e = next(walk); ++i)
        if (i == k)
            return e;
    return nullptr;
}

KxdbENTITY* NthFace(KxdbBODY& body, GLuint k)
{
    return NthOfWalk(body, k, [](KxtopoWALK& w) -> KxdbENTITY* { return w.NextFace(); });
}

KxdbENTITY* NthEdge(KxdbBODY& body, GLuint k)
{
    return NthOfWalk(body, k, [](KxtopoWALK& w) -> KxdbENTITY* { return w.NextEdge(); });
}

KxdbENTITY* NthVertex(KxdbBODY& body, GLuint k)
{
    return NthOfWalk(body, k, [](KxtopoWALK& w) -> KxdbENTITY* { return w.NextVtx(); });
}

// One hit record's names turned into the picked part.
bool DecodeHit(const GLuint* names, GLuint count, const KxbasicARRAY<KxdbTOPent*>& table, KxpickHIT& hit)
{
    auto at = [&](GLuint i) -> KxdbTOPent* {
        return i < count && names[i] < static_cast<GLuint>(table.Count())
                   ? table[static_cast<int32_t>(names[i])]
                   : nullptr;
    };
    hit.path.reset(new KxdrawPATH);
    GLuint i = 0;
    KxdbTOPent* e = at(0);
    while (e && e->TypeCode() == KxdbTypeInstance && i + 1 < count && at(i + 1)) {
        hit.path->Push(e);
        e = at(++i);
    }
    if (!e)
        return false;
    hit.top = e;
    hit.entity = e;
    const GLuint* sub = names + i + 1;
    const GLuint rest = count - i - 1;
    switch (e->TypeCode()) {
    case KxdbTypeBody:
        if (rest >= 2 && sub[1] > 0) {
            KxdbBODY& body = static_cast<KxdbBODY&>(*e);
            KxdbENTITY* part = sub[0] == kBodyFaces   ? NthFace(body, sub[1])
                               : sub[0] == kBodyEdges ? NthEdge(body, sub[1])
                                                      : NthVertex(body, sub[1]);
            if (part)
                hit.entity = part;
        }
        break;
    case KxdbTypeComposite:
        if (rest >= 2 && sub[1] > 0)
            hit.sub = static_cast<int32_t>(sub[1]) - 1;
        break;
    case KxdbTypePolygon:
        if (rest >= 3)
            hit.sub = static_cast<int32_t>(sub[2]);
        break;
    case KxdbTypeDimension:
        // The ordinate dimension's parts: [0, part], part 1 the first text with the witness line
        // and leader, i + 1 text i, k + 2 further witness line k.
        if (rest >= 2 && sub[1] > 0)
            hit.sub = static_cast<int32_t>(sub[1]) - 1;
        break;
    default:
        break;
    }
    return true;
}

void HighlightEdges(KxtopoWALK& walk)
{
    while (KxdbEDGE* e = walk.NextEdge())
        if (!e->SeamP())
            CallList(static_cast<uint32_t>(e->displayList));
}

void Highlight(KxdbENTITY& e, bool filled, int depth)
{
    switch (e.TypeCode()) {
    case KxdbTypeCurve:
        CallList(static_cast<uint32_t>(static_cast<KxdbTOPbsplCRV&>(e).DisplayList()));
        return;
    case KxdbTypeSurface: {
        const uint32_t id = static_cast<uint32_t>(static_cast<KxdbTOPbsplSRF&>(e).DisplayList());
        if (!id)
            return;
        if (filled)
            FacesLight();
        CallList(filled ? id : id + 1);
        return;
    }
    case KxdbTypePoint:
        DrawPointCross(static_cast<KxdbTOPpt&>(e).Pt());
        return;
    case KxdbTypeBody: {
        KxtopoWALK walk(static_cast<KxdbBODY&>(e));
        if (!filled) {
            HighlightEdges(walk);
            return;
        }
        FacesLight();
        while (KxdbFACE* f = walk.NextFace())
            CallList(f->displayListBase);
        return;
    }
    case KxdbTypeInstance: {
        auto& inst = static_cast<KxdbINSTANCE&>(e);
        auto place = Place(inst.Xform());
        if (KxdbINSTgroup* g = inst.Group(); g && depth < kMaxNesting)
            for (const auto& m : g->Members())
                if (m)
                    Highlight(*m, filled, depth + 1);
        return;
    }
    case KxdbTypeComposite: {
        auto& c = static_cast<KxdbCOMPOSITE&>(e);
        if (c.DisplayList() != 0)
            for (int32_t i = 0; i < c.MemberCount(); ++i)
                CallList(static_cast<uint32_t>(c.DisplayList() + i));
        return;
    }
    case KxdbTypePolygon: {
        const uint32_t id = static_cast<uint32_t>(static_cast<KxdbPOLYGON&>(e).DisplayListBase());
        if (!id)
            return;
        if (filled) {
            FacesLight();
            CallList(id);
        } else {
            CallList(id + 1);
            CallList(id + 2);
        }
        return;
    }
    case KxdbTypeFace: {
        auto& f = static_cast<KxdbFACE&>(e);
        if (filled) {
            FacesLight();
            CallList(f.displayListBase);
            return;
        }
        KxtopoWALK walk(f);
        HighlightEdges(walk);
        return;
    }
    case KxdbTypeEdge:
        CallList(static_cast<uint32_t>(static_cast<KxdbEDGE&>(e).displayList));
        return;
    default:
        return;
    }
}

} // namespace

// ---------------------------------------------------------------------------

void KxDrawEntHighlight(KxdbENTITY& e, bool filled)
{
    LinesLight();
    Highlight(e, filled, 0);
    LinesLight();
}

void KxBuildEntLists(KxdbTOPent& e, double modelSize, double surfaceSize, bool keep)
{
    try {
        KxentDRAWING::Build(e, modelSize, surfaceSize, keep, 0);
    } catch (const std::exception&) {
        // An entity whose geometry cannot be sampled keeps no lists and draws nothing.
    }
}

void KxDrawEnt(KxdbTOPent& e, const KxdrawPATH* path, Kxcolor* defaultColor)
{
    KxentDRAWING::DrawEnt(e, path, defaultColor);
}

void KxDrawEntForPick(KxdbTOPent& e, KxdrawPATH* path, KxbasicARRAY<KxdbTOPent*>& pickTable)
{
    KxentDRAWING::PickEnt(e, path, pickTable);
}

Kxcolor* KxEntDrawColor(const KxdbENTITY* e, const KxdrawPATH* path, const Kxcolor* inherited, bool& picked)
{
    picked = false;
    if (!e || HiddenLinePassP())
        return nullptr;
    KxcolorTABLE& table = KxGetColorTable();
    const int32_t state = KxGetPickState(e, KxdrawPATH::IfNotEmpty(path));
    if (state != -1) {
        table.NextCycleColor();
        picked = true;
        return KxPaletteColor(state);
    }
    const uint32_t flags = Flags();
    if (!KxExtraColorP(inherited)) {
        if (!(flags & kDispRandomColors)) {
            if (Kxcolor* o = KxGetDispState().overrideColor)
                return o;
            if (const KxdrawPATH* p = KxdrawPATH::IfNotEmpty(path))
                if (const KxdrawPATHlst* list = KxGetPathList(e, KxAttrColorPath))
                    if (const KxdrawPATH* found = list->Find(p); found && found->PayloadColor())
                        return found->PayloadColor();
            Kxcolor* own = e->GetColor();
            return own != table.DefaultEntityColor() ? own : nullptr;
        }
        if (!((flags & kDispBodyColors) && e->TypeCode() == KxdbTypeFace))
            return table.NextCycleColor();
    }
    table.NextCycleColor();
    return nullptr;
}

Kxcolor* KxEdgeDrawColor(const KxdbEDGE* e, const KxdrawPATH* path, const Kxcolor* inherited, bool& picked)
{
    picked = false;
    if (!e || HiddenLinePassP())
        return nullptr;
    const int32_t state = KxGetPickState(e, KxdrawPATH::IfNotEmpty(path));
    if (state != -1) {
        picked = true;
        return KxPaletteColor(state);
    }
    if (KxExtraColorP(inherited))
        return nullptr;
    if (e->colorIndex != 0xFF)
        return KxPaletteColor(e->colorIndex);
    KxdbEDGEuse* first = nullptr;
    KxdbEDGEuse* second = nullptr;
    e->GetEuPair(first, second);
    KxcolorTABLE& table = KxGetColorTable();
    return second ? table.TwoSidedEdge() : table.OneSidedEdge();
}

namespace
{

// Draws what each visits (last to first); with annotations in front they follow with the depth
// test off.
template <class EACH> void DrawAnnotationsLast(EACH&& each, Kxcolor* c)
{
    const bool front = (Flags() & kDispAnnotFront) != 0;
    each([&](KxdbTOPent& e) {
        if (!front || !e.AnnotationP())
            e.Draw(nullptr, c);
    });
    if (!front)
        return;
    auto depth = DepthTestOff();
    each([&](KxdbTOPent& e) {
        if (e.AnnotationP())
            e.Draw(nullptr, c);
    });
}

template <class F> void ForEachBackwards(const KxbasicARRAY<KxdbTOPent*>& ents, F&& f)
{
    for (int32_t i = ents.Count() - 1; i >= 0; --i)
        if (KxdbTOPent* e = ents[i])
            f(*e);
}

} // namespace

void KxDrawModelEach(KxdbMODEL& model, Kxcolor* c)
{
    DrawAnnotationsLast([&](auto&& f) { ForEachTopBackwards(model, f); }, c);
}

void KxDrawEntsEach(const KxbasicARRAY<KxdbTOPent*>& ents, Kxcolor* c)
{
    if (HiddenLinePassP()) {
        ForEachBackwards(ents, [&](KxdbTOPent& e) {
            if (!e.AnnotationP())
                e.Draw(nullptr, c);
        });
        return;
    }
    DrawAnnotationsLast([&](auto&& f) { ForEachBackwards(ents, f); }, c);
}

void KxDrawEntsForPick(const KxbasicARRAY<KxdbTOPent*>& ents, KxbasicARRAY<KxdbTOPent*>& table)
{
    ForEachBackwards(ents, [&](KxdbTOPent& e) { e.DrawForPick(nullptr, table); });
}

void KxDrawModel(KxdbMODEL& model, const KxdrawPATH*, Kxcolor* c)
{
    if (HiddenLinePassP()) {
        ForEachTopBackwards(model, [&](KxdbTOPent& e) {
            if (!e.AnnotationP())
                e.Draw(nullptr, c);
        });
        return;
    }
    if (KxGetDispState().pickedCount > 0 || model.DisplayList() == 0) {
        KxDrawModelEach(model, c);
        return;
    }
    glCallList(model.DisplayList());
    const bool front = (Flags() & kDispAnnotFront) != 0;
    ForEachTopBackwards(model, [&](KxdbTOPent& e) {
        if (!e.ShapeP() && (!front || !e.AnnotationP()))
            e.Draw(nullptr, c);
    });
    if (!front)
        return;
    auto depth = DepthTestOff();
    ForEachTopBackwards(model, [&](KxdbTOPent& e) {
        if (e.AnnotationP())
            e.Draw(nullptr, c);
    });
}

void KxDrawModelForPick(KxdbMODEL& model, KxbasicARRAY<KxdbTOPent*>& table)
{
    ForEachTopBackwards(model, [&](KxdbTOPent& e) { e.DrawForPick(nullptr, table); });
}

void KxModelDisplayList(KxdbMODEL& model)
{
    const int32_t context = KxGetDispItems().context;
    if (context == kContextView || context == kContextDrawing)
        return;
    KxUpdateFillFlag();
    KxdispSTATE& ds = KxGetDispState();
    const uint32_t hidden = ds.flags & kDispHiddenLine;
    ds.flags &= ~uint32_t(kDispHiddenLine);
    if (model.DisplayList() == 0)
        model.SetDisplayList(glGenLists(1));
    if (model.DisplayList() != 0) {
        Kxcolor* c = KxGetColorTable().DefaultEntityColor();
        glNewList(model.DisplayList(), GL_COMPILE);
        ForEachTopBackwards(model, [&](KxdbTOPent& e) {
            if (e.ShapeP())
                e.Draw(nullptr, c);
        });
        glEndList();
    }
    ds.flags |= hidden;
}

void KxBuildModelDisplay(KxdbMODEL& model, bool keep)
{
    const KxModelHolder& h = KxGetModelHolder();
    for (KxdbTOPent* e : model.Table().Items())
        if (e)
            e->BuildMesh(h.modelSize, h.surfaceSize, keep ? 1 : 0);
    for (const auto& d : model.GetDrawings())
        if (d)
            d->BuildMesh(h.modelSize, h.surfaceSize, keep ? 1 : 0);
}

void KxRestoreModelDisplay(KxdbMODEL& model)
{
    for (KxdbTOPent* e : model.Table().Items())
        if (e) {
            KxentDRAWING::Restore(*e, 0);
        }
    for (const auto& d : model.GetDrawings())
        if (d)
            KxentDRAWING::Restore(*d, 0);
}

std::vector<KxpickHIT> KxSelectPick(int x, int y, int size)
{
    return KxSelectPick(x, y, size, size);
}

std::vector<KxpickHIT> KxPickInView(int x, int y, int width, int height)
{
    KxviewWINDOW* view = KxGetViewEnv().view;
    if (!view || !view->MakeCurrent())
        return {};
    KxviewSTATE& s = KxGetViewState();
    view->ClientSize(s.width, s.height);
    s.width = std::max(s.width, 1);
    s.height = std::max(s.height, 1);
    KxSetProjection();
    glLoadMatrixd(s.modelView.m);
    return KxSelectPick(x, y, width, height);
}

std::vector<KxpickHIT> KxSelectPick(int x, int y, int width, int height)
{
    std::vector<KxpickHIT> hits;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[2] <= 0 || viewport[3] <= 0)
        return hits;
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    std::vector<GLuint> buffer(1 << 16);
    KxbasicARRAY<KxdbTOPent*> table(64);
    GLint count = -1;
    // A full buffer is tried again with a larger one, up to a bound.
    for (int attempt = 0; attempt < 5 && count < 0; ++attempt) {
        table.SetCount(0);
        glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
        glRenderMode(GL_SELECT);
        // The polygon offset would shift the hit depths of faces (Mesa applies it in selection).
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glInitNames();
        glPushName(~GLuint(0));
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        double narrow[16];
        KxPickMatrix(x, viewport[3] - y, std::max(width, 1), std::max(height, 1), viewport, narrow);
        glMultMatrixd(narrow);
        glMultMatrixd(projection);
        glMatrixMode(GL_MODELVIEW);
        KxDrawAllForPick(table);
        glPopAttrib();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        count = glRenderMode(GL_RENDER);
        if (count < 0)
            buffer.resize(buffer.size() * 4);
    }
    const GLuint* p = buffer.data();
    const GLuint* end = buffer.data() + buffer.size();
    for (GLint h = 0; h < count && p + 3 <= end; ++h) {
        const GLuint n = p[0];
        if (p + 3 + n > end)
            break;
        KxpickHIT hit;
        hit.depth = p[1];
        hit.depthMax = p[2];
        if (DecodeHit(p + 3, n, table, hit))
            hits.push_back(std::move(hit));
        p += 3 + n;
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const KxpickHIT& a, const KxpickHIT& b) { return a.depth < b.depth; });
    return hits;
}
