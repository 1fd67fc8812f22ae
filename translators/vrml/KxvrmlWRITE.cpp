/*
 * Writes model entities as VRML 1.0 or 2.0 nodes. KxVrmlWriteFile looks after the output file, the
 * meter and the final report; KxVrmlWriteStream writes the header and passes the picked entities,
 * or the whole entity table, to one Exporter. That class either flattens assemblies, carrying the
 * path of occurrences and the inherited colour down to the geometry, or writes a group once and
 * refers to it by name afterwards. A refusal is reported where it happens and sets a status that
 * makes the entities after it pass without output.
 */
#include "translators/vrml/KxvrmlWRITE.h"

#include "app/KxtransOPTIONS.h"
#include "translators/vrml/KxvrmlWRITEln.h"
#include "foundation/KxfailTEXT.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxmeshINFO.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxtopoWALK.h"
#include "model/Kxcolor.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "model/KxcrvSAMPLING.h"
#include "tessellation/KxidxMESH.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessBUDGET.h"
#include "tessellation/KxtessLOG.h"

#include <cfloat>
#include <exception>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

namespace
{

// Assemblies nest at most this deep; deeper (or cyclic) nesting is not followed.
constexpr int32_t kMaxNesting = 256;

// Holds the state of one export run: the accuracy and sizes for meshing, the counts for the caller
// and the first-failure status. The options and counts are held by reference and must outlive it.
// Geometry is computed before its node is opened, so a refused curve or surface leaves no
// half-written node.
class Exporter
{
  public:
    Exporter(const KxioCONTEXT& io, KxvrmlLN& w, KxdbMODEL& model, const KxvrmlOPTIONS& opts,
             KxvrmlWRITTEN& written)
        : io(io), w(w), opts(opts), written(written)
    {
        double srfSize = 0.0;
        modelSize = model.GetSize(srfSize);
        surfaceSize = srfSize;
        // Zero or less means that no accuracy was asked for; both cases are brought to 0 before
        // KxUsableAccuracy settles the values used for meshing.
        acc.chord = opts.chord > 0.0 ? opts.chord : 0.0;
        acc.angle = opts.angle > 0.0 ? opts.angle : 0.0;
        acc = KxUsableAccuracy(model, acc, io.messages);
        defaultColor = KxGetColorTable().DefaultEntityColor();
    }

    // Status: 0 written, 2 refused (reported).
    int status = 0;

    // Entry for one table entity or pick. In assembly form an occurrence without a path is written
    // as a shared definition; one picked through a path is flattened, since the path fixes a
    // single placement. Flattened entities get a DEF name except in a VRML 1.0 assembly.
    void Top(KxdbTOPent* e, KxdrawPATH* path)
    {
        if (!e || status != 0)
            return;
        const bool instance = e->TypeCode() == KxdbTypeInstance;
        if (opts.assembly && instance && !path) {
            // A blanked occurrence is left out here too, as in the flattened form.
            if (!e->BlankFlag())
                WriteInstanceDef(static_cast<KxdbINSTANCE&>(*e), 0);
            return;
        }
        DefAndWrite(e, nullptr, path, defaultColor, !opts.assembly || !w.V1P());
    }

  private:
    // Writing order matters for several of these members: w keeps the open brackets and the names
    // given out so far, so each open call below needs its matching close on the same path.
    KxioCONTEXT io;
    KxvrmlLN& w;
    const KxvrmlOPTIONS& opts;
    KxvrmlWRITTEN& written;
    double modelSize = 0.0;
    double surfaceSize = 0.0;
    KxtessACCURACY acc;
    KxtessLOG log{4};
    Kxcolor* defaultColor = nullptr;
    // Groups whose definition is open at the moment. An occurrence of one of them would place the
    // group inside itself and is not written.
    std::unordered_set<const KxdbINSTgroup*> defining;
    // Answers of GroupWritesP by group, kept for the whole export; the model's groups must not
    // change meanwhile.
    std::unordered_map<const KxdbINSTgroup*, bool> groupWrites;

    // The entity under DEF (unless blanked, or def is false) with the given placement and colour.
    void DefAndWrite(KxdbTOPent* e, const KxviewMATRIX* m, KxdrawPATH* path, Kxcolor* inherited, bool def)
    {
        def = def && !e->BlankFlag() && Writable(*e);
        if (def)
            w.PutDef(*e);
        // Write can still produce nothing after Writable said yes, for instance for a curve
        // without geometry or a body kind that is left out, so the name is dropped again if no
        // node took it.
        Write(e, m, path, inherited);
        if (def)
            w.DropUnusedDef(*e);
    }

    // Whether the entity writes anything at all (groups and coordinate systems do not, and get no
    // DEF either; nor does an occurrence of a group with nothing to write).
    bool Writable(const KxdbTOPent& e)
    {
        switch (e.TypeCode()) {
        case KxdbTypeCurve:
        case KxdbTypeSurface:
        case KxdbTypePoint:
        case KxdbTypeBody:
        case KxdbTypeComposite:
        case KxdbTypePolygon:
            return true;
        case KxdbTypeInstance:
            return GroupWritesP(static_cast<const KxdbINSTANCE&>(e).Group(), 0);
        default:
            return false;
        }
    }

    // Whether a group holds something to write, directly or through its occurrences: a group the
    // reader left empty (a node that made nothing) is not written, neither flattened nor shared.
    // Each group is answered once; a group placing itself writes nothing through that path.
    bool GroupWritesP(const KxdbINSTgroup* g, int32_t depth)
    {
        if (!g || depth >= kMaxNesting)
            return false;
        if (const auto it = groupWrites.find(g); it != groupWrites.end())
            return it->second;
        // Entered before the members are looked at, so a group that reaches itself finds this
        // answer instead of recursing. If group A holds an occurrence of A and a curve, the
        // occurrence gives false, the curve gives true, and true is stored at the end.
        groupWrites[g] = false;
        bool writes = false;
        for (const KxrPTR<KxdbTOPent>& m : g->Members()) {
            const KxdbTOPent* e = m.get();
            if (!e)
                continue;
            // Occurrences recurse here and not through Writable, which would start again at depth
            // 0 and defeat the nesting limit.
            writes = e->TypeCode() == KxdbTypeInstance
                         ? GroupWritesP(static_cast<const KxdbINSTANCE&>(*e).Group(), depth + 1)
                         : Writable(*e);
            if (writes)
                break;
        }
        groupWrites[g] = writes;
        return writes;
    }

    // Takes the colour set for this occurrence path, then the entity's own, then the inherited
    // one. The default colour counts as not set, so a member without a real colour shows that of
    // its assembly. The type test guards the cast, as path colours are asked of top-level
    // entities.
    Kxcolor* ColorOf(const KxdbENTITY& e, const KxdrawPATH* occ, Kxcolor* inherited) const
    {
        Kxcolor* c = nullptr;
        if (occ && e.TypeCode() <= KxdbTypePolygon)
            c = static_cast<const KxdbTOPent&>(e).GetPathColor(occ);
        if (!c)
            c = e.OwnColor();
        if (!c || c == defaultColor)
            c = inherited;
        return c;
    }

    // Reports the failure and stops the export. Status 2 tells the callers that the error line is
    // already out, so none is added for it.
    void Refuse(const KxdbENTITY* e, const std::exception& ex)
    {
        io.messages.PutErrorTag()
            .PutEntity(e)
            .PutText(u": ")
            .PutText(KxUtf8ToU16(KxFailureText(ex)))
            .EndLine();
        status = 2;
    }

    // Warns and adds to the check list, but leaves status at 0: the rest of the model is still
    // written, and the export can succeed.
    void LeftOut(const KxdbENTITY* e)
    {
        ++written.leftOut;
        KxmsgSTREAM& ms = io.messages;
        written.checks.push_back(
            {std::u16string(ms.EntityLabel(e)),
             u"not written to the VRML file (writing this kind of entity is not available in "
             u"this build)"});
        ms.PutWarningTag()
            .PutEntity(e)
            .PutText(u": not written to the VRML file (writing this kind of entity is not available in this "
                     u"build)")
            .EndLine();
    }

    // Sends the entity to the writer of its kind. Groups and coordinate systems draw nothing and
    // pass without a word; an unknown kind is reported as left out, unless it is blanked and so
    // would not be seen anyway.
    void Write(KxdbTOPent* e, const KxviewMATRIX* m, KxdrawPATH* path, Kxcolor* inherited)
    {
        if (!e || status != 0)
            return;
        switch (e->TypeCode()) {
        case KxdbTypeCurve:
            return WriteCurve(static_cast<KxdbTOPbsplCRV&>(*e), m, path, inherited);
        case KxdbTypePoint:
            return WritePoint(static_cast<KxdbTOPpt&>(*e), m, path, inherited);
        case KxdbTypeComposite:
            return WriteComposite(static_cast<KxdbCOMPOSITE&>(*e), m, path, inherited);
        case KxdbTypeSurface:
            return WriteSurface(*e, m, path, inherited);
        case KxdbTypeBody:
            return WriteBody(*e, m, path, inherited);
        case KxdbTypePolygon:
            return WriteMesh(static_cast<KxdbPOLYGON&>(*e), m, path, inherited);
        case KxdbTypeInstance:
            return WriteInstance(static_cast<KxdbINSTANCE&>(*e), m, path, inherited);
        case KxdbTypeGroup:
        case KxdbTypeLcs:
            return;
        default:
            if (!e->BlankedP(KxdrawPATH::IfNotEmpty(path)))
                LeftOut(e);
            return;
        }
    }

    // ---- curves and points

    std::vector<double> CurvePoints(KxgeomBSPLcrv& crv)
    {
        // Callers wrap this function in a try block, as a curve that is not valid or cannot be
        // sampled ends in an exception that they turn into a refusal.
        crv.RequireValid();
        bool fromCache = false;
        KxmeshINFO& info = KxCrvMeshInfo(crv, fromCache, modelSize);
        std::vector<double> pts = info.CrvPoints(crv);
        // Six numbers are two points, the least that makes a line. Below that the ends of the
        // parameter range are evaluated into places 0 to 2 and 3 to 5.
        if (pts.size() < 6) {
            // Too few samples: the curve's two ends.
            pts.resize(6);
            crv.EvalDerivs(crv.RangeStart(), 0, pts.data(), false, false);
            crv.EvalDerivs(crv.RangeEnd(), 0, pts.data() + 3, false, false);
        }
        return pts;
    }

    void WriteCurve(KxdbTOPbsplCRV& e, const KxviewMATRIX* m, KxdrawPATH* path, Kxcolor* inherited)
    {
        const KxdrawPATH* occ = KxdrawPATH::IfNotEmpty(path);
        if (e.BlankedP(occ) || !e.Crv())
            return;
        std::vector<double> pts;
        try {
            pts = CurvePoints(*e.Crv());
        } catch (const std::exception& ex) {
            return Refuse(&e, ex);
        }
        // Combines the placements along the path with m. The result can be null, which stands for
        // no placement, so the writers below pass a pointer or test it first.
        const std::unique_ptr<KxviewMATRIX> xf = KxPathXformWith(occ, m);
        WriteLineSet(xf.get(), e, ColorOf(e, occ, inherited), pts);
    }

    // One entity written as a shape of one line set through the points (x, y, z after each other).
    void WriteLineSet(const KxviewMATRIX* xf, const KxdbENTITY& e, const Kxcolor* color,
                      const std::vector<double>& pts)
    {
        w.PutEntityInfo(xf, e);
        w.OpenLineShape(color);
        w.PutPolylineSet(pts.data(), int64_t(pts.size() / 3), xf);
        w.CloseTwo();
        ++written.lineSets;
    }

    void WriteComposite(KxdbCOMPOSITE& e, const KxviewMATRIX* m, KxdrawPATH* path, Kxcolor* inherited)
    {
        const KxdrawPATH* occ = KxdrawPATH::IfNotEmpty(path);
        if (e.BlankedP(occ))
            return;
        // One line set holds every member as a polyline of its own (a VRML 2.0 shape holds one
        // geometry).
        std::vector<double> pts;
        // All members are sampled before anything is written, so one failing member refuses the
        // whole composite and no part of it is left in the output.
        try {
            for (int32_t i = 0; i < e.MemberCount(); ++i) {
                const KxdbBSPLcrv* member = e.Member(i);
                if (!member || !member->Crv())
                    continue;
                // A point of three DBL_MAX values marks the break between polylines. Two members
                // of two points each give 6 + 3 + 6 = 15 numbers; without the break the end of one
                // member would be joined to the start of the next.
                if (!pts.empty())
                    pts.insert(pts.end(), {DBL_MAX, DBL_MAX, DBL_MAX});
                const std::vector<double> p = CurvePoints(*member->Crv());
                pts.insert(pts.end(), p.begin(), p.end());
            }
        } catch (const std::exception& ex) {
            return Refuse(&e, ex);
        }
        if (pts.empty())
            return;
        // The order is path colour, own colour, the first member's colour and the inherited one.
        // ColorOf does not know members, so it is not used here.
        Kxcolor* c = occ ? e.GetPathColor(occ) : nullptr;
        if (!c && e.OwnColor() && e.OwnColor() != defaultColor)
            c = e.OwnColor();
        if (!c) {
            Kxcolor* first = e.FirstMemberColor();
            c = first && first != defaultColor ? first : inherited;
        }
        const std::unique_ptr<KxviewMATRIX> xf = KxPathXformWith(occ, m);
        w.PutEntityInfo(xf.get(), e);
        w.PutPolylines(c, pts, xf.get());
        ++written.lineSets;
    }

    void WritePoint(KxdbTOPpt& e, const KxviewMATRIX* m, KxdrawPATH* path, Kxcolor* inherited)
    {
        const KxdrawPATH* occ = KxdrawPATH::IfNotEmpty(path);
        if (e.BlankedP(occ))
            return;
        const std::unique_ptr<KxviewMATRIX> xf = KxPathXformWith(occ, m);
        w.PutEntityInfo(xf.get(), e);
        w.PutPointShape(ColorOf(e, occ, inherited), e.Pt(), xf.get());
        ++written.points;
    }

    // ---- face sets

    // A face or surface mesh with one normal a point, placed by xf.
    // With under (VRML 2.0), c is the faces' own colour over the colour under them.
    void PutFaceMesh(KxidxFACETS& mesh, KxbasicARRAY<double>& normals, const KxviewMATRIX* xf,
                     const Kxcolor* c, const Kxcolor* under = nullptr)
    {
        // Changes mesh and normals in place, so a caller has to hand over arrays of its own and
        // not use them again. A mirroring placement turns the corner order inside out, and Reverse
        // puts it back so that the facets keep agreeing with their normals.
        if (xf) {
            mesh.Transform(*xf);
            for (int32_t i = 0; i < normals.Count() / 3; ++i)
                xf->XformNormal(normals.Data() + 3 * i);
            if (xf->MirrorP())
                mesh.Reverse();
        }
        const bool v1 = w.V1P();
        // The versions differ in shape: in 1.0 the coordinates and normals are nodes of their own
        // that stand before IndexedFaceSet inside a Separator, in 2.0 they are fields within it.
        // That is why the face set is opened here for 2.0 but only after the normals for 1.0.
        w.OpenNode(v1 ? "Separator" : "Shape");
        if (v1) {
            w.PutMaterial(c);
        } else {
            if (under)
                w.PutAppearanceUnder(*under);
            else
                w.PutAppearanceAlpha(c);
            w.PutName("geometry");
            w.OpenNode("IndexedFaceSet");
            w.PutName("solid");
            w.PutText("FALSE");
            w.EndLine();
            w.PutName("coord");
        }
        w.OpenCoord();
        w.PutPoints(mesh.Points().Data(), mesh.PointCount(), nullptr);
        w.CloseTwo();
        if (!v1)
            w.PutName("normal");
        w.OpenNormal();
        w.PutVectors(normals.Data(), normals.Count() / 3, nullptr);
        w.CloseTwo();
        // WriteBody passes under for version 2.0 alone. Without c the faces show the appearance
        // beneath, and no colour node is needed.
        if (under && c)
            w.PutFaceColor(*c, mesh.Count());
        if (v1)
            w.OpenNode("IndexedFaceSet");
        const KxbasicARRAY<int32_t>& idx = mesh.Indices();
        // The same index list serves both fields, which holds because there is one normal for each
        // point, in the same order.
        for (const char* field : {"coordIndex", "normalIndex"}) {
            w.OpenField(field);
            for (int32_t i = 0; i < idx.Count(); ++i)
                w.PutIndex(idx[i]);
            w.CloseBracket();
        }
        // Closes the face set and the Shape or Separator around it.
        w.CloseTwo();
        ++written.faceSets;
        written.facets += mesh.Count();
    }

    void WriteSurface(KxdbTOPent& e, const KxviewMATRIX* m, KxdrawPATH* path, Kxcolor* inherited)
    {
        // Counted before the tests below, so a blanked surface moves the meter as well.
        io.progress.AddProgress(1);
        const KxdrawPATH* occ = KxdrawPATH::IfNotEmpty(path);
        auto* s = dynamic_cast<KxdbTOPbsplSRF*>(&e);
        if (e.BlankedP(occ) || !s || !s->Srf())
            return;
        KxidxFACETS mesh;
        KxbasicARRAY<double> normals(3072);
        // The mesh is finished before PutEntityInfo, so a surface that fails leaves nothing behind
        // in the output.
        try {
            s->Srf()->RequireValid();
            KxIdxFromSurface(mesh, normals, *s->Srf(), modelSize, acc);
        } catch (const std::exception& ex) {
            return Refuse(&e, ex);
        }
        const std::unique_ptr<KxviewMATRIX> xf = KxPathXformWith(occ, m);
        const Kxcolor* c = ColorOf(e, occ, inherited);
        w.PutEntityInfo(xf.get(), e);
        PutFaceMesh(mesh, normals, xf.get(), c);
    }

    void WriteEdge(const KxtessBODY& tess, KxdbEDGE& edge, const KxviewMATRIX* xf)
    {
        const std::vector<KxdispBDRYpt*>* bp = tess.EdgePoints(&edge);
        // An edge without at least two mesh points makes no line and is passed over. The points
        // come from the face tessellation, so the edge lines meet the facets.
        if (!bp || bp->size() < 2)
            return;
        std::vector<double> pts;
        pts.reserve(bp->size() * 3);
        for (const KxdispBDRYpt* p : *bp) {
            const double* q = p->Rep()->point;
            pts.insert(pts.end(), q, q + 3);
        }
        KxcolorTABLE& table = KxGetColorTable();
        // Edges take their colour from the table according to the faces they join, not from the
        // model: a free edge gets the one-sided colour.
        WriteLineSet(xf, edge, edge.FreeP() ? table.OneSidedEdge() : table.TwoSidedEdge(), pts);
    }

    void WriteBody(KxdbTOPent& e, const KxviewMATRIX* m, KxdrawPATH* path, Kxcolor* inherited)
    {
        const KxdrawPATH* occ = KxdrawPATH::IfNotEmpty(path);
        if (e.BlankedP(occ))
            return;
        auto* body = dynamic_cast<KxdbBODY*>(&e);
        if (!body) {
            LeftOut(&e);
            return;
        }
        std::unique_ptr<KxtessBODY> tess;
        // This catches a failure of the body as a whole. Faces that fail singly are kept in tess
        // and are reported in the face loop below.
        try {
            tess = KxTessBodyForExport(*body, surfaceSize, KxGetTolerances(), acc, opts.parallel, &log);
        } catch (const std::exception& ex) {
            return Refuse(body, ex);
        }
        const std::unique_ptr<KxviewMATRIX> xf = KxPathXformWith(occ, m);
        w.PutEntityInfo(nullptr, *body);
        w.OpenGroup();
        Kxcolor* bodyColor = ColorOf(*body, occ, inherited);
        // A body's colour that some face's own colour hides lies under the faces' colours (VRML
        // 2.0: the material's diffuse colour under a Color node of the face set).
        Kxcolor* under = nullptr;
        // Say the body is red, one face is blue and another has no colour. The blue face sets
        // under to red. The blue face is then written as blue over red, and the other, whose
        // colour equals under, is passed with a null colour and shows the red beneath. If no face
        // differs, under stays null and the faces are written with one plain colour.
        if (!w.V1P() && bodyColor && bodyColor != defaultColor)
            for (size_t i = 0; i < tess->FaceCount() && !under; ++i) {
                const Kxcolor* own = tess->Face(i)->OwnColor();
                if (own && own != defaultColor && own != bodyColor)
                    under = bodyColor;
            }
        KxprogSINK& meter = io.progress;
        for (size_t i = 0; i < tess->FaceCount(); ++i) {
            KxdbFACE* face = tess->Face(i);
            meter.AddProgress(1);
            // Faces marked bad are passed over without changing the status, unlike the failed ones
            // that follow.
            if (face->bad != 0 || face->BlankedP(occ))
                continue;
            if (tess->FailedP(i)) {
                // A face whose mesh could not be made fails the export: the body written
                // without it would be open.
                KxmsgSTREAM& ms = io.messages;
                ms.PutErrorTag().PutEntity(face).PutText(u": ");
                ms.PutText(KxUtf8ToU16(KxFailureText(tess->FailureText(i)))).EndLine();
                status = 2;
                // Goes on rather than returning, so that the remaining failed faces of the body
                // are reported in the same run.
                continue;
            }
            const std::vector<KxtessFACETpt>& tris = tess->Facets(i);
            if (tris.empty())
                continue;
            // Made afresh for each face because PutFaceMesh transforms the arrays in place.
            KxidxFACETS mesh;
            KxbasicARRAY<double> normals(3072);
            KxIdxFromFaceTriangles(mesh, normals, tris);
            if (mesh.Count() == 0)
                continue;
            Kxcolor* c = face->OwnColor();
            if (!c || c == defaultColor)
                c = bodyColor;
            w.PutEntityInfo(xf.get(), *face);
            if (under)
                PutFaceMesh(mesh, normals, xf.get(), c == under ? nullptr : c, under);
            else
                PutFaceMesh(mesh, normals, xf.get(), c);
        }
        // Edge lines go into the group of the body, after its faces, and are placed by the same
        // transform as these.
        if (opts.edges) {
            KxtopoWALK edges(*body);
            while (KxdbEDGE* edge = edges.NextEdge())
                if (!edge->BlankedInPathP(occ))
                    WriteEdge(*tess, *edge, xf.get());
        }
        w.CloseGroup();
    }

    // ---- polygon meshes

    void WriteMesh(KxdbPOLYGON& mesh, const KxviewMATRIX* m, KxdrawPATH* path, Kxcolor* inherited)
    {
        const KxdrawPATH* occ = KxdrawPATH::IfNotEmpty(path);
        if (mesh.BlankedP(occ))
            return;
        const std::unique_ptr<KxviewMATRIX> xf = KxPathXformWith(occ, m);
        w.PutEntityInfo(xf.get(), mesh);
        // The indexed form: the mesh's own, or one made from its records. Facet normals are taken
        // from that form, so they match its facets one for one.
        KxidxFACETS made;
        // form points either into the entity or at made, which is declared in this scope so that
        // it lasts until the last index is written.
        const KxidxFACETS* form = &mesh.IdxFacets();
        if (!mesh.IndexedP()) {
            KxIdxFromRecords(made, mesh.FacetRecs());
            form = &made;
            // Facets whose corners meet in fewer than three points have no place in a face set.
            const int32_t dropped = mesh.Count() - made.Count();
            if (dropped > 0)
                io.messages.PutWarningTag()
                    .PutEntity(&mesh)
                    .PutText(u": ")
                    .PutText(KxUtf8ToU16(std::to_string(dropped)))
                    .PutText(u" degenerate facets left out of the VRML file")
                    .EndLine();
        }
        const bool v1 = w.V1P();
        w.OpenNode(v1 ? "Separator" : "Shape");
        const Kxcolor* c = ColorOf(mesh, occ, inherited);
        if (v1) {
            w.PutMaterial(c);
        } else {
            w.PutAppearanceAlpha(c);
            w.PutName("geometry");
            w.OpenNode("IndexedFaceSet");
            w.PutName("solid");
            // A mesh without open edges is closed, so a viewer may leave out the back sides of its
            // facets. With an open edge the inside can be seen, and FALSE keeps both sides drawn.
            w.PutText(form->OpenEdgeCount() == 0 ? "TRUE" : "FALSE");
            w.EndLine();
            w.PutName("normalPerVertex");
            w.PutText("FALSE");
            w.EndLine();
            w.PutName("coord");
        }
        w.OpenCoord();
        // The placement is applied while writing, and the indexed form stays untouched, since it
        // may belong to the model itself.
        w.PutPoints(form->Points().Data(), form->PointCount(), xf.get());
        w.CloseTwo();
        const bool mirrored = xf && xf->MirrorP();
        std::vector<double> normals;
        int32_t facets = 0;
        KxidxWALK walk;
        // Collects one normal a facet and counts the facets on the way. The order of this walk
        // must be that of the runs in Indices, because normalIndex below simply counts up.
        for (int32_t pos = form->NextFacet(walk); pos >= 0; pos = form->NextFacet(walk), ++facets) {
            double n[3];
            form->FacetNormal(pos, n);
            normals.insert(normals.end(), n, n + 3);
        }
        if (!v1)
            w.PutName("normal");
        w.OpenNormal();
        w.PutVectors(normals.data(), facets, xf.get());
        w.CloseTwo();
        // Version 1.0 states how the normals are bound in a node of its own ahead of the face set;
        // 2.0 has said it through normalPerVertex above.
        if (v1) {
            w.OpenNode("NormalBinding");
            w.PutText("value PER_FACE_INDEXED");
            w.CloseBracket();
            w.OpenNode("IndexedFaceSet");
        }
        w.OpenField("coordIndex");
        const KxbasicARRAY<int32_t>& idx = form->Indices();
        // A mirrored placement turns each facet's corners around, so it keeps facing outwards.
        int32_t start = 0;
        // A negative index ends a facet, and the corners since start are written when it is met.
        // The list 0 1 2 -1 2 1 3 -1 is copied as it stands, or becomes 2 1 0 -1 3 1 2 -1 when
        // mirrored. The facet order does not change, so the normals still fit.
        for (int32_t i = 0; i < idx.Count(); ++i) {
            if (idx[i] >= 0)
                continue;
            if (mirrored)
                for (int32_t k = i - 1; k >= start; --k)
                    w.PutIndex(idx[k]);
            else
                for (int32_t k = start; k < i; ++k)
                    w.PutIndex(idx[k]);
            w.PutIndex(-1);
            start = i + 1;
        }
        w.CloseBracket();
        // Facet i uses normal i, so the list runs from 0 to facets - 1 without separators.
        w.OpenField("normalIndex");
        for (int32_t i = 0; i < facets; ++i)
            w.PutIndex(i);
        w.CloseBracket();
        w.CloseTwo();
        ++written.faceSets;
        written.facets += facets;
        // The indexed form made from records advanced the meter by one step a record already.
        if (mesh.IndexedP())
            io.progress.AddProgress(double(facets));
    }

    // ---- assemblies

    void WriteInstance(KxdbINSTANCE& inst, const KxviewMATRIX* m, KxdrawPATH* path, Kxcolor* inherited)
    {
        // The flattened form needs a path to find placements and colours by. An occurrence met
        // without one starts a new path, owned here and valid until the members are written.
        std::unique_ptr<KxdrawPATH> own;
        if (!path) {
            own = std::make_unique<KxdrawPATH>();
            path = own.get();
        }
        // Stops at the nesting limit, and also when the occurrence is already on the path, which
        // would mean that it contains itself.
        if (path->Count() >= kMaxNesting || path->IndexOf(&inst) >= 0)
            return;
        // Blanking and path colour are asked with the path as it leads to this occurrence, hence
        // before the push below adds the occurrence itself.
        const KxdrawPATH* occ = KxdrawPATH::IfNotEmpty(path);
        if (inst.BlankedP(occ))
            return;
        KxdbINSTgroup* group = inst.Group();
        if (!GroupWritesP(group, 0))
            return;
        w.PutEntityInfo(nullptr, inst);
        Kxcolor* c = occ ? inst.GetPathColor(occ) : nullptr;
        if (!c || c == defaultColor)
            c = inherited;
        w.OpenGroup();
        // The members find this placement through the path, so m is handed on unchanged. The early
        // returns all lie before the push, and a refused member only sets status, so the pop is
        // reached and the path is left as it was for the next sibling.
        path->Push(&inst);
        if (group)
            for (const KxrPTR<KxdbTOPent>& member : group->Members())
                Write(member.get(), m, path, c);
        path->PopLast();
        w.CloseGroup();
    }

    // Writes an occurrence as a named placement node around its group. The group is written out at
    // its first occurrence and referred to by name later: with two occurrences of one group, the
    // second holds just its placement and a USE.
    void WriteInstanceDef(KxdbINSTANCE& inst, int32_t depth)
    {
        KxdbINSTgroup* group = inst.Group();
        // Tested before any output, so an occurrence that is passed over leaves neither a name nor
        // an open node.
        if (depth >= kMaxNesting || (group && defining.count(group) != 0) || !GroupWritesP(group, 0))
            return;
        w.PutDef(inst);
        w.PutEntityInfo(nullptr, inst);
        if (w.V1P())
            w.OpenPlacementMatrix(inst);
        else
            w.OpenPlacement(inst);
        if (group) {
            // A name exists once the definition has been written. A group still being defined does
            // not get this far, as defining has turned it away above.
            if (const std::string* name = w.DefName(group)) {
                w.PutUse(*name);
                w.EndLine();
            } else {
                defining.insert(group);
                w.PutDef(*group);
                w.OpenGroup();
                for (const KxrPTR<KxdbTOPent>& member : group->Members()) {
                    // Leaves the loop and not the function, so the group and the placement are
                    // still closed after a refusal.
                    if (status != 0)
                        break;
                    KxdbTOPent* e = member.get();
                    if (!e)
                        continue;
                    // A member shared with something already written is referred to by its name
                    // too, whether it is an occurrence or plain geometry.
                    if (const std::string* used = w.DefName(e)) {
                        w.PutUse(*used);
                        w.EndLine();
                    } else if (e->TypeCode() == KxdbTypeInstance) {
                        WriteInstanceDef(static_cast<KxdbINSTANCE&>(*e), depth + 1);
                    } else {
                        // Members take the default colour as at the top of the export, so both
                        // forms of an assembly look the same.
                        DefAndWrite(e, nullptr, nullptr, defaultColor, !w.V1P());
                    }
                }
                w.CloseGroup();
                defining.erase(group);
            }
        }
        w.CloseBracket();
    }
};

} // namespace

// Turns the translator options into export options. A version other than 1 becomes 2, and
// accuracies that are not positive become 0, meaning not set. Fields not assigned here keep their
// defaults.
KxvrmlOPTIONS KxVrmlExportOptions()
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    KxvrmlOPTIONS o;
    o.version = t.VrmlVersionOut == 1 ? 1 : 2;
    o.assembly = t.VrmlAssemblyOut != 0;
    o.edges = t.VrmlEdgesOut != 0;
    o.splineData = t.VrmlSplineDataOut != 0;
    o.meters = t.VrmlMetersOut != 0;
    o.chord = t.TessAccOut > 0.0 ? t.TessAccOut : 0.0;
    o.angle = t.TessAngleOut > 0.0 ? t.TessAngleOut : 0.0;
    return o;
}

int KxVrmlWriteStream(const KxioCONTEXT& io, std::ostream& out, KxdbMODEL& model,
                      const std::vector<KxpickedENT>* picks, const std::u16string& path,
                      const KxvrmlOPTIONS& options, KxvrmlWRITTEN* written)
{
    KxvrmlWRITTEN counts;
    KxvrmlLN w(&out);
    w.SetVersion(options.version);
    w.SetSplineData(options.splineData);
    KxlenUNIT unit = model.Unit();
    // The factor is taken from the model's unit before unit is replaced for the header. A model in
    // inches gives 0.0254, so a length of 10 is written as 0.254 and the header names metres.
    if (options.meters) {
        w.SetLengthFactor(unit.Size());
        unit = KxlenUNIT(KxlenUNIT::kMeters);
    }
    io.messages.PutInfoTag().PutText(KxInsertArg(KxLoadString(KxstrWriting), path)).EndLine();
    w.WriteHeader(unit, &model);
    Exporter ex(io, w, model, options, counts);
    if (picks) {
        for (const KxpickedENT& pick : *picks) {
            // The path is copied because WriteInstance pushes onto and pops from the one it gets,
            // and the pick belongs to the caller. An empty path becomes null, so that in assembly
            // form a picked occurrence is written as a shared definition.
            std::unique_ptr<KxdrawPATH> path;
            if (pick.path && pick.path->Count() > 0) {
                path = std::make_unique<KxdrawPATH>();
                for (int32_t i = 0; i < pick.path->Count(); ++i)
                    path->Push((*pick.path)[i]);
            }
            ex.Top(pick.entity, path.get());
        }
    } else {
        for (int32_t i = 0; i < model.TableCount(); ++i)
            ex.Top(model.EntAt(i), nullptr);
    }
    // Reached after a refusal as well, so open nodes are closed in either case.
    w.CloseAll();
    if (written)
        *written = counts;
    // A refusal goes before a stream failure: the answer is 2 for an error already reported, 1
    // when writing to the stream failed and 0 for success.
    if (ex.status != 0)
        return ex.status;
    return w.FailedP() ? 1 : 0;
}

KxioRESULT KxVrmlWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>* picks,
                           const std::u16string& path, const KxvrmlOPTIONS& options)
{
    KxprogSINK& meter = io.progress;
    // The steps of the meter are mainly faces. The total is kept at 1 or more, so a model without
    // faces does not give a total of 0; for picks no total is set.
    if (!picks)
        meter.SetPhaseTotal(std::max<int64_t>(model.CountFaces(true, true), 1));
    KxvrmlWRITTEN written;
    // Ends the phase whatever the status, as long as the stream was opened and the writer ran.
    const auto write = [&](std::ostream& out) {
        const int status = KxVrmlWriteStream(io, out, model, picks, path, options, &written);
        meter.EndPhase();
        return status;
    };
    KxioRESULT result;
    if (!KxWriteOutputFile(path, [&](std::ostream& out) {
             // Status 2 is a failure the writer has reported itself.
             const int status = write(out);
             return KxOutcome(status == 0, status == 2 ? KxioSTATUS::Refused : KxioSTATUS::Failed);
         }).OkP()) {
        // The result is Failed for a refusal too, and the check list is not handed on, since it
        // describes entities missing from a file that was not completed.
        result.Worsen(KxioSTATUS::Failed);
        return result;
    }
    io.messages.PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).PutText(u" ").PutText(path).EndLine();
    // Entities that were left out do not fail the export; they reach the caller as entries of the
    // check list.
    for (KxioCHECK& c : written.checks)
        result.Check(std::move(c.where), std::move(c.what));
    return result;
}
