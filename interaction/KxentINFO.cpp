/*
 * Describes a picked entity as lines of text in the message stream. KxPrintEntInfo turns the draw
 * path into one optional matrix, switches on the entity's type code and hands over to a helper;
 * faces, edges and free geometry meet again in DescribeSurface and DescribeCurve. Those two prefer
 * a recognised analytic form and fall back to B-spline counts. The helpers keep no state of their
 * own and write to one shared stream, so the order of calls is the order of the printed text. The
 * commands at the end set up a single pick and pass the picked entity on.
 */
#include "interaction/KxentINFO.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxanalyCRV.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "display/KxpickMARK.h"
#include "display/KxsourceINFO.h"
#include "interaction/KxpickGEOM.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/Kxlayer.h"
#include "model/KxtopoWALK.h"
#include "resources/KxstringTABLE.h"

namespace
{

// String table ids. The first three double as operation ids, since the command constructors hand
// them to Kxoper.
constexpr int32_t kStrFaceInfoOp = 61280;
constexpr int32_t kStrEntSourceOp = 61281;
constexpr int32_t kStrFaceSourceOp = 61282;
constexpr int32_t kStrFaceInfoPrompt = 62440;
constexpr int32_t kStrSourcePrompt = 62441;
constexpr int32_t kStrOnLayers = 63080;
constexpr int32_t kStrPointIs = 62806;
constexpr int32_t kStrBodyFaces = 62808;
constexpr int32_t kStrBodyEdgesVertices = 62809;
constexpr int32_t kStrSolid = 62810;
constexpr int32_t kStrOpenShell = 62811;
constexpr int32_t kStrAssembly = 62812;
constexpr int32_t kStrInstance = 62813;
constexpr int32_t kStrOtherInstances = 62814;
constexpr int32_t kStrNoPlacement = 63032;
constexpr int32_t kStrPlacement = 63033;
constexpr int32_t kStrCompositeSegments = 62799;
// Four consecutive ids: KxPrintEntInfo adds 0 to 3 to this one, so the strings must stay in the
// order origin, x, y, z.
constexpr int32_t kStrLcsOrigin = 62995; // then the x, y and z axes
constexpr int32_t kStrFacets = 63007;
constexpr int32_t kStrFaceLoops = 62801;
constexpr int32_t kStrBaseSurface = 62802;
constexpr int32_t kStrOffsetOf = 62804;
constexpr int32_t kStrEdgeSides = 62792;
constexpr int32_t kStrEdgeOneVertex = 62793;
constexpr int32_t kStrEdgeTwoVertices = 62794;
constexpr int32_t kStrEdgeStart = 62795;
constexpr int32_t kStrEdgeEnd = 62796;
constexpr int32_t kStrBaseCurve = 62797;
constexpr int32_t kStrFontSize = 63003;
// DimensionInfo adds the dimension's subtype to this id, so the order of the strings must match
// the order of the subtype values.
constexpr int32_t kStrAngularDim = 62815; // then diameter, linear, ordinate, point and radius

// std::to_string yields only ASCII digits and a minus sign, so widening char by char gives correct
// UTF-16.
std::u16string Number(int32_t n)
{
    const std::string s = std::to_string(n);
    return {s.begin(), s.end()};
}

// Fills a string with two arguments. KxInsertArg takes one, so the second is put in by hand at the
// first %2; a string without that marker comes back with a1 alone.
std::u16string Arg2(int32_t id, std::u16string_view a1, std::u16string_view a2)
{
    std::u16string text = KxInsertArg(KxLoadString(id), a1);
    if (const size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, a2);
    return text;
}

// Puts one whole line. Strings with fixed text leave arg at its empty default.
void Line(int32_t id, std::u16string_view arg = {})
{
    KxGetMsgStream().PutText(KxInsertArg(KxLoadString(id), arg)).EndLine();
}

void Copy3(double* to, const double* from)
{
    for (int k = 0; k < 3; ++k)
        to[k] = from[k];
}

// Describes a curve by its analytic form, or by rationality, degree and pole count when none is
// recognised. T may be null, which means the curve is described where it lies.
void DescribeCurve(const KxgeomBSPLcrv& source, const KxviewMATRIX* T)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    Kxtolerances& tol = KxGetTolerances();
    // The form is recognised on the unplaced curve and then moved by the same matrix as the copy,
    // so the kind reported does not depend on the placement.
    KxrPTR<KxanalyCRV> form = source.GetAnalyCrv(tol, false);
    std::unique_ptr<KxgeomBSPLcrv> placed;
    if (T) {
        // The transform works in place and source is const, so a copy is moved; without a matrix
        // no copy is made.
        placed = std::make_unique<KxgeomBSPLcrv>(source);
        placed->Transform(*T, true);
        if (form)
            form->Transform(*T);
    }
    const KxgeomBSPLcrv& c = placed ? *placed : source;
    if (!form) {
        // N() is the highest index, hence the + 1: an N() of 3 is reported as 4.
        ms.DescribeBsplCrv({!c.NonrationalP(), c.Degree(), c.N() + 1});
        return;
    }
    // The end points and the closed flag come from the placed curve, not from the form, because a
    // line or circle form alone does not say which stretch of it the curve covers.
    KxmsgANALYcrvINFO info;
    info.kind = form->kind;
    info.closed = c.ClosedP();
    c.StartPt(info.start);
    c.EndPt(info.end);
    switch (form->kind) {
    case KxanalyCRV::KIND_POINT:
        Copy3(info.point, static_cast<const KxpointCRV&>(*form).point);
        break;
    case KxanalyCRV::KIND_LINE:
        Copy3(info.point, static_cast<const Kxline&>(*form).point);
        Copy3(info.direction, static_cast<const Kxline&>(*form).dir);
        break;
    case KxanalyCRV::KIND_CIRCLE: {
        const auto& circle = static_cast<const Kxcircle&>(*form);
        Copy3(info.centre, circle.centre);
        Copy3(info.normal, circle.normal);
        info.radius = circle.radius;
        break;
    }
    case KxanalyCRV::KIND_ELLIPSE: {
        const auto& e = static_cast<const Kxellipse&>(*form);
        Copy3(info.centre, e.centre);
        Copy3(info.normal, e.normal);
        Copy3(info.majorDirection, e.majorDir);
        info.radius = e.majorRadius;
        break;
    }
    // Any other kind is reported with its kind, closed flag and end points only.
    default:
        break;
    }
    ms.DescribeAnalyCrv(info);
}

// The short B-spline description, also used for the profile of a surface of revolution.
KxmsgBSPLcrvINFO BsplInfo(const KxgeomBSPLcrv& c)
{
    return {!c.NonrationalP(), c.Degree(), c.N() + 1};
}

// Describes a surface like DescribeCurve does a curve. An offset surface first gets a line with
// its distance, and the description then goes on with the same surface.
void DescribeSurface(const KxgeomBSPLsrf& s, const KxviewMATRIX* T)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    if (s.GetKind() == KxgeomBSPLsrf::KIND_OFFSET) {
        const std::u16string d(ms.FormatReal(s.OffsetDistance(), 1));
        Line(kStrOffsetOf, d);
    }
    Kxtolerances& tol = KxGetTolerances();
    KxrPTR<KxanalySRF> form = s.GetAnalySrf(tol, 0);
    // A form of kind 1 is treated like no form at all. This branch may return before T is looked
    // at, since rationality, degrees and counts do not change with placement.
    if (!form || form->kind == 1) {
        // Knots(0) belongs to the u direction and Knots(1) to v; each gives its degree and its
        // highest index, again raised by one.
        const KxbsplKNOTS& u = s.Knots(0);
        const KxbsplKNOTS& v = s.Knots(1);
        ms.DescribeBsplSrf({!s.NonrationalP(), u.degree, u.n + 1, v.degree, v.n + 1});
        return;
    }
    if (T) {
        // The form is cloned before it is moved, so the object returned by GetAnalySrf keeps its
        // own position.
        form = form->Clone();
        form->Transform(*T);
    }
    // The record is shared by all the kinds, so its fields change meaning: point is the origin of
    // a plane, the centre of a sphere or torus, a point on the axis of a cylinder or revolved
    // surface, and the base point of a cone. Fields a kind does not fill keep their defaults.
    KxmsgANALYsrfINFO info;
    info.kind = form->kind;
    switch (form->kind) {
    case KxanalySRF::KIND_PLANE:
        Copy3(info.point, static_cast<const Kxplane&>(*form).origin);
        Copy3(info.normal, static_cast<const Kxplane&>(*form).normal);
        break;
    case KxanalySRF::KIND_SPHERE:
        Copy3(info.point, static_cast<const Kxsphere&>(*form).centre);
        info.radius = static_cast<const Kxsphere&>(*form).radius;
        break;
    case KxanalySRF::KIND_TORUS: {
        const auto& t = static_cast<const Kxtorus&>(*form);
        Copy3(info.point, t.centre);
        Copy3(info.axis, t.axis);
        info.radius = t.majorRadius;
        info.minorRadius = t.minorRadius;
        break;
    }
    case KxanalySRF::KIND_CIR_CYLINDER: {
        const auto& c = static_cast<const KxcirCYLINDER&>(*form);
        Copy3(info.point, c.axisPt);
        Copy3(info.axis, c.axis);
        info.radius = c.radius;
        break;
    }
    case KxanalySRF::KIND_ELL_CYLINDER: {
        const auto& c = static_cast<const KxellCYLINDER&>(*form);
        Copy3(info.point, c.axisPt);
        Copy3(info.axis, c.axis);
        Copy3(info.majorDirection, c.majorDir);
        info.radius = c.majorRadius;
        info.minorRadius = c.minorRadius;
        break;
    }
    case KxanalySRF::KIND_CIR_CONE: {
        const auto& c = static_cast<const KxcirCONE&>(*form);
        Copy3(info.point, c.basePt);
        Copy3(info.axis, c.axis);
        info.radius = c.radius;
        info.angle = c.halfAngle;
        break;
    }
    // An elliptic cone has two half angles: the major one goes into angle and the minor one into
    // backAngle, while radius holds the major radius.
    case KxanalySRF::KIND_ELL_CONE: {
        const auto& c = static_cast<const KxellCONE&>(*form);
        Copy3(info.point, c.basePt);
        Copy3(info.axis, c.axis);
        Copy3(info.majorDirection, c.majorDir);
        info.radius = c.majorRadius;
        info.angle = c.majorHalfAngle;
        info.backAngle = c.minorHalfAngle;
        break;
    }
    case KxanalySRF::KIND_REVOLVE: {
        const auto& r = static_cast<const KxrevolveSRF&>(*form);
        Copy3(info.point, r.axisPt);
        Copy3(info.axis, r.axis);
        // Without a profile the record keeps its default profile, and the axis is still reported.
        if (r.profile)
            info.profile = BsplInfo(*r.profile);
        break;
    }
    default:
        break;
    }
    ms.DescribeAnalySrf(info);
}

// Puts a point after moving it by T, if there is one. The move is done on a local copy, as p
// points into the model's own data.
void PutPlacedPt(const double* p, const KxviewMATRIX* T)
{
    double q[3] = {p[0], p[1], p[2]};
    if (T)
        T->XformPt(q);
    KxGetMsgStream().PutPt(q);
}

// Prints layers, face count, edge and vertex counts, and whether the body is a closed solid or an
// open shell.
void BodyInfo(KxdbBODY& body)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxPrintLayers(body.Layers());
    const int32_t faces = body.FaceCount();
    // With exactly one face the line also names that face in brackets, so it is built piece by
    // piece instead of through Line. If SingleFace gives null, the brackets stay empty.
    if (faces == 1) {
        ms.PutText(KxInsertArg(KxLoadString(kStrBodyFaces), u"1")).PutText(u" (");
        if (KxdbFACE* f = body.SingleFace())
            ms.PutEntity(f);
        ms.PutText(u")").EndLine();
    } else {
        Line(kStrBodyFaces, Number(faces));
    }
    int32_t freeEdges = 0;
    const int32_t edges = body.CountEdges(freeEdges);
    ms.PutText(Arg2(kStrBodyEdgesVertices, Number(edges), Number(body.CountVertices()))).EndLine();
    // Every kind other than kClosed is reported as an open shell.
    Line(body.kind == KxdbBODY::kClosed ? kStrSolid : kStrOpenShell);
}

// A top-level instance is announced as an assembly; a nested one as an instance, together with the
// number of other places where its group occurs. An instance without a group counts 0 members.
void InstanceInfo(KxdbINSTANCE& inst)
{
    const int32_t members = inst.Group() ? static_cast<int32_t>(inst.Group()->Members().size()) : 0;
    if (inst.TopLevelP()) {
        Line(kStrAssembly, Number(members));
        KxPrintLayers(inst.Layers());
    } else {
        Line(kStrInstance, Number(members));
        KxPrintLayers(inst.Layers());
        // Sums, over the instances in the model's table, the paths that lead down to this group.
        // The table can hold null entries, which are skipped.
        int32_t occurrences = 0;
        if (KxdbMODEL* model = inst.Model())
            for (KxdbTOPent* t : model->Table().Items())
                if (t && t->TypeCode() == KxdbTypeInstance && inst.Group()) {
                    // The path list and the work path are made afresh for each instance, so
                    // occurrences adds up only the paths that one instance contributes.
                    KxdrawPATHlst paths;
                    KxdrawPATH work;
                    static_cast<KxdbINSTANCE*>(t)->CollectPathsToGroup(inst.Group(), work, paths);
                    occurrences += paths.Length();
                }
        // The sum includes the instance being described, so one is taken off: 3 occurrences print
        // as 2 others. The test keeps a sum of 0, as when there is no model or no group, from
        // printing as -1.
        Line(kStrOtherInstances, Number(occurrences > 0 ? occurrences - 1 : 0));
    }
    Line(inst.IdentityXformP() ? kStrNoPlacement : kStrPlacement);
}

// Prints the layers, the number of loops with the total of their edge uses, and the underlying
// surface. A face with an outer loop of 4 uses and a hole of 1 gives 2 loops and 5 uses.
void FaceInfo(KxdbFACE& face, const KxviewMATRIX* T)
{
    KxPrintLayers(face.Layers());
    int32_t uses = 0;
    const std::vector<KxdbLOOP*> loops = KxFaceLoops(face);
    for (const KxdbLOOP* l : loops)
        uses += static_cast<int32_t>(KxLoopUses(*l).size());
    KxGetMsgStream()
        .PutText(Arg2(kStrFaceLoops, Number(static_cast<int32_t>(loops.size())), Number(uses)))
        .EndLine();
    // The heading is printed even when the face has no surface; the description after it is then
    // left out.
    Line(kStrBaseSurface);
    if (const KxgeomBSPLsrf* s = face.GetSurface())
        DescribeSurface(*s, T);
}

// Prints the faces on the edge's sides, its vertices and its curve, with vertex points and curve
// both placed by T.
void EdgeInfo(KxdbEDGE& edge, const KxviewMATRIX* T)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    const bool free = edge.FreeP();
    KxdbEDGEuse* use = edge.RepEu();
    // A free edge has one side, any other has two; the count comes from FreeP and not from the
    // faces found, so a missing face only leaves its name out.
    ms.PutText(KxInsertArg(KxLoadString(kStrEdgeSides), free ? u"1" : u"2")).PutText(u" ");
    if (use && use->GetFace())
        ms.PutEntity(use->GetFace());
    if (!free && use && use->GetPartnerFace())
        ms.PutText(u" & ").PutEntity(use->GetPartnerFace());
    ms.EndLine();
    KxdbVERTEX* s = edge.StartVtx();
    KxdbVERTEX* e = edge.EndVtx();
    // The same vertex at both ends means a closed edge, which gets one line with one point.
    // Testing s first keeps two null vertices out of this branch, and an edge with just one vertex
    // prints no vertex lines.
    if (s && s == e) {
        ms.PutText(KxInsertArg(KxLoadString(kStrEdgeOneVertex), u"1")).PutText(u" ");
        PutPlacedPt(s->Point(), T);
        ms.EndLine();
    } else if (s && e) {
        Line(kStrEdgeTwoVertices);
        ms.PutText(KxLoadString(kStrEdgeStart)).PutText(u" ").PutEntity(s).PutText(u", ");
        PutPlacedPt(s->Point(), T);
        ms.EndLine();
        ms.PutText(KxLoadString(kStrEdgeEnd)).PutText(u" ").PutEntity(e).PutText(u", ");
        PutPlacedPt(e->Point(), T);
        ms.EndLine();
    }
    Line(kStrBaseCurve);
    if (const KxgeomBSPLcrv* c = edge.Crv())
        DescribeCurve(*c, T);
}

// The font size of the first text record, when it has one above 0: its whole points. A size read
// from a file may lie beyond any integer; it is written whole as it is.
void FontSizeInfo(const KxbasicARRAY<KxtextBLOCK>& texts)
{
    // Written as a negated comparison so that a NaN size is turned away along with zero and
    // negative ones.
    if (texts.Count() == 0 || !(texts[0].size > 0.0))
        return;
    // The largest double has 309 digits before the point, so 400 characters hold any finite size.
    char whole[400];
    // "%.0f" rounds, so the fraction is cut off first: 12.7 is written as 12, where rounding alone
    // would give 13.
    std::snprintf(whole, sizeof whole, "%.0f", std::trunc(texts[0].size));
    const std::string_view w(whole);
    Line(kStrFontSize, std::u16string(w.begin(), w.end()));
}

void DimensionInfo(const KxdbDIMENSION& dim)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    const int32_t kind = dim.Subtype();
    // The range is checked before the subtype is added to the string id, as a value outside it
    // would load an unrelated string. Subtype 2, for example, loads 62817; an unknown one prints a
    // blank.
    if (kind >= KxdbDIMENSION::Angular && kind <= KxdbDIMENSION::Radius)
        ms.PutText(KxLoadString(kStrAngularDim + kind));
    else
        ms.PutText(u" ");
    if (KxdbTOPent* measured = dim.MeasuredEnt())
        ms.PutText(u" (").PutEntity(measured).PutText(u")");
    ms.EndLine();
    FontSizeInfo(dim.texts);
}

// The entity of item j of argument 0 with its path, or null.
KxdbENTITY* PickedEntity(const Kxoper& op, size_t j)
{
    const auto items = op.Items(0);
    // The kind must be tested before the cast: only an entity item may be read as KxentARGitem
    // here, and an index past the end gives null instead of an out-of-range access.
    if (j >= items.size() || items[j]->kind != KxargITEM::kEntity)
        return nullptr;
    return static_cast<const KxentARGitem&>(*items[j]).Entity();
}

} // namespace

// The heading is written before the names, so the empty list is turned away first; null entries
// within the list are passed over.
void KxPrintLayers(const std::vector<Kxlayer*>& layers)
{
    if (layers.empty())
        return;
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutText(KxLoadString(kStrOnLayers)).PutText(u" ");
    for (const Kxlayer* l : layers)
        if (l)
            ms.PutText(l->Name()).PutText(u" ");
    ms.EndLine();
}

void KxPrintEntInfo(const KxdrawPATH* path, KxdbENTITY* e)
{
    if (!e)
        return;
    // T stays null when the path gives no transform, and the helpers then describe the geometry in
    // its own coordinates. It is owned here and lent to them for the length of the call.
    const std::unique_ptr<KxviewMATRIX> T = KxPathXform(KxdrawPATH::IfNotEmpty(path));
    KxmsgSTREAM& ms = KxGetMsgStream();
    switch (e->TypeCode()) {
    // A top-level curve has layers to print; the bare B-spline entity in the next case has none
    // and gives only its geometry. The surface cases are split the same way.
    case KxdbTypeCurve: {
        auto& c = static_cast<KxdbTOPbsplCRV&>(*e);
        KxPrintLayers(c.Layers());
        if (c.Crv())
            DescribeCurve(*c.Crv(), T.get());
        break;
    }
    case KxdbTypeBsplCrv:
        if (const KxgeomBSPLcrv* c = static_cast<KxdbBSPLcrv&>(*e).Crv())
            DescribeCurve(*c, T.get());
        break;
    case KxdbTypeSurface: {
        auto& s = static_cast<KxdbTOPbsplSRF&>(*e);
        KxPrintLayers(s.Layers());
        if (s.Srf())
            DescribeSurface(*s.Srf(), T.get());
        break;
    }
    case KxdbTypeBsplSrf:
        if (const KxgeomBSPLsrf* s = static_cast<KxdbBSPLsrf&>(*e).Srf())
            DescribeSurface(*s, T.get());
        break;
    case KxdbTypePoint: {
        auto& p = static_cast<KxdbTOPpt&>(*e);
        KxPrintLayers(p.Layers());
        // A point's coordinates are its own, also when reached through an assembly.
        ms.PutText(KxLoadString(kStrPointIs)).PutText(u" ").PutPt(p.Pt()).EndLine();
        break;
    }
    case KxdbTypeMarkup:
        FontSizeInfo(static_cast<KxdbMARKUP&>(*e).texts);
        break;
    case KxdbTypeDimension:
        DimensionInfo(static_cast<KxdbDIMENSION&>(*e));
        break;
    case KxdbTypeBody:
        BodyInfo(static_cast<KxdbBODY&>(*e));
        break;
    case KxdbTypeInstance:
        InstanceInfo(static_cast<KxdbINSTANCE&>(*e));
        break;
    case KxdbTypeComposite:
        Line(kStrCompositeSegments, Number(static_cast<KxdbCOMPOSITE&>(*e).MemberCount()));
        break;
    case KxdbTypeLcs: {
        const KxframeREC& f = static_cast<KxdbLCS&>(*e).Frame();
        // The array follows the order of the four string ids, so index i picks both value and
        // text. Only the origin passes true to FormatPtText, the three axes pass false.
        const double* values[4] = {f.origin, f.xAxis, f.yAxis, f.zAxis};
        for (int i = 0; i < 4; ++i) {
            const std::u16string text(ms.FormatPtText(values[i], i == 0, u""));
            Line(kStrLcsOrigin + i, text);
        }
        break;
    }
    case KxdbTypePolygon:
        Line(kStrFacets, Number(static_cast<const KxdbPOLYGON&>(*e).Count()));
        break;
    case KxdbTypeFace:
        FaceInfo(static_cast<KxdbFACE&>(*e), T.get());
        break;
    case KxdbTypeEdge:
        EdgeInfo(static_cast<KxdbEDGE&>(*e), T.get());
        break;
    // An entity of any other type prints nothing.
    default:
        break;
    }
}

KxshowFACEinfo::KxshowFACEinfo() : Kxoper(kStrFaceInfoOp, 1)
{
    isTransient = true;
    auto* pick = new KxpickMETHOD(1, KxLoadString(kStrFaceInfoPrompt));
    pick->selTypes = {KxdbTypeFace, KxdbTypeSurface, KxSEL_END};
    AddMethod(pick);
}

// Exactly one pick is described, the first item, together with the path it was picked along so
// that its geometry appears where the user saw it.
bool KxshowFACEinfo::Execute()
{
    if (KxdbENTITY* e = PickedEntity(*this, 0))
        KxPrintEntInfo(KxItemPath(*this, 0, 0), e);
    return false;
}

// The variant decides both the operation id and what can be picked; Execute is the same for both
// and needs no record of the variant.
KxshowSOURCE::KxshowSOURCE(int variant) : Kxoper(variant == 1 ? kStrEntSourceOp : kStrFaceSourceOp, 1)
{
    isTransient = true;
    auto* pick = new KxpickMETHOD(1, KxLoadString(kStrSourcePrompt));
    if (variant == 1)
        pick->selTypes = {KxSEL_ANY, KxSEL_GEOMETRIC, KxSEL_END};
    else
        pick->selTypes = {KxdbTypeFace, KxSEL_END};
    AddMethod(pick);
}

// Takes the last item of the argument. The emptiness test must come first, because size() - 1 on
// an empty list would wrap round to a huge index.
bool KxshowSOURCE::Execute()
{
    const auto items = Items(0);
    if (!items.empty())
        if (KxdbENTITY* e = PickedEntity(*this, items.size() - 1))
            KxPutSourceInfo(KxGetMsgStream(), e);
    return false;
}
