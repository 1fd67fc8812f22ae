/*
 * Turns the picks of an operation into geometry (curve or surface, path transform, normal or
 * tangent) and measures distances and angles between two such picks. A caller first fills a
 * KxpickGEOM with KxPickGeometry, then sets its direction with KxPickNormalAt or
 * KxPickPlanarityDir; the measuring functions read that direction together with the class or the
 * flat mark. When the directions at the picks are not parallel, a search may look for another
 * point on a curve or surface. It writes the new parameter and point back into the pick item, so
 * later steps see the moved pick. Results go out as message lines and, for many of the curve
 * measures, as shown graphics.
 */
#include "interaction/KxpickGEOM.h"

#include "foundation/KxgeomPRIM.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "interaction/Kxoper.h"
#include "interaction/KxmeasSHOW.h"
#include "measure/KxmeasGEOM.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxfacePROJ.h"
#include "model/KxdrawPATH.h"
#include "model/KxfacetREC.h"
#include "resources/KxstringTABLE.h"

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

namespace
{

// kPickFacet makes KxPickNormalAt take the facet's normal, whatever surface the pick may also
// have.
constexpr int kPickCurve = 4, kPickComposite = 8, kPickFacet = 256;

// The tolerance is compared with cosines, not angles. With a value of 0.001, the parallel test
// |cos| > 0.999 accepts about 2.6 degrees, while the perpendicular test |cos| <= 0.001 accepts
// about 0.06 degrees.
double AngleTol()
{
    return KxGetTolerances().AngleTolerance;
}

// Used as a length in the point and plane tests, and also as the curvature limit below which
// KxPickNormalAt calls a surface flat.
double Acc()
{
    return KxGetTolerances().CompAcc();
}

void Copy3(double* out, const double* p)
{
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
}

// ---- message lines

std::u16string Real(double x, int kind)
{
    return std::u16string(KxGetMsgStream().FormatReal(x, kind));
}

std::u16string Fill(int id, const std::u16string& a, const std::u16string& b = {})
{
    return KxInsertArgs(KxLoadString(id), a, b);
}

void Line(const std::u16string& text)
{
    KxGetMsgStream().PutText(text).EndLine();
}

void Line(int id, const std::u16string& a = {}, const std::u16string& b = {})
{
    Line(Fill(id, a, b));
}

void ErrorLine(int id)
{
    KxGetMsgStream().PutErrorTag().PutText(KxLoadString(id)).EndLine();
}

// ---- transforms

// v in the frame of xf: as a direction (inverse of the linear part) or as a normal (its
// transpose); normalised. Unchanged without a transform or when the part is singular.
void ToLocal(const KxviewMATRIX* xf, double* v, bool normal)
{
    // Without a transform the pick's own frame is the model frame, so v is left as it is, not even
    // normalised.
    if (!xf)
        return;
    // L is filled by columns: entry (r, c) sits at c * 3 + r. For a normal it receives the
    // transpose of the linear part, for a direction the linear part itself.
    double L[9], x[3] = {v[0], v[1], v[2]};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            L[c * 3 + r] = normal ? xf->At(c, r) : xf->At(r, c);
    if (normal) {
        // A normal goes back by the transpose, a direction by the inverse, and they differ under
        // uneven scaling. With x scaled by 2, (1, 1, 0) becomes (2, 1, 0) as a normal but (0.5, 1,
        // 0) as a direction, each before normalising.
        for (int r = 0; r < 3; ++r)
            x[r] = L[r] * v[0] + L[3 + r] * v[1] + L[6 + r] * v[2];
    } else if (!KxInvertMatrix(3, L, 1, x)) {
        return;
    }
    KxNormalize(v, x, 3);
}

void MapPt(const KxviewMATRIX* xf, double* p)
{
    if (xf)
        xf->XformPt(p);
}

void MapDir(const KxviewMATRIX* xf, double* v)
{
    if (xf)
        xf->XformUnitVec(v, 3);
}

void MapNormal(const KxviewMATRIX* xf, double* n)
{
    if (xf)
        xf->XformNormal(n);
}

// Point and unit tangent (6 reals) of the curve at t in model space.
bool CrvPointTangent(const KxpickGEOM& g, double t, double* out)
{
    // A nonzero code from the tangent call means failure; out is then not mapped and must not be
    // used.
    if (!g.crv || KxCrvTangentDir(*g.crv, t, out, false) != 0)
        return false;
    MapPt(g.xf.get(), out);
    MapDir(g.xf.get(), out + 3);
    return true;
}

bool Coincide(const double* a, const double* b)
{
    // The limit is ten times the accuracy, squared to match the squared distance: with an accuracy
    // of 0.001, points closer than 0.01 coincide.
    const double acc = Acc();
    return KxSqrDistance(a, b, 3) < 100.0 * acc * acc;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The pick and its geometry

bool KxentARGitem::PathPoint(const KxdrawPATH* path, double out[3]) const
{
    // p may end up pointing at meshPt, so the buffer is declared at function level to outlive the
    // branch that fills it.
    const double* p = nullptr;
    double meshPt[3];
    KxdbENTITY* e = Entity();
    if (auto* pt = dynamic_cast<KxdbTOPpt*>(e))
        p = pt->Pt();
    else if (auto* v = dynamic_cast<KxdbVERTEX*>(e))
        p = v->Point();
    else if (auto* mesh = dynamic_cast<KxdbPOLYGON*>(e))
        p = mesh->PointAt(subIndex[1], meshPt) ? meshPt : nullptr;
    // Other entities, and a mesh that yields no point for the sub-index, end here with out
    // untouched.
    if (!p)
        return false;
    Copy3(out, p);
    // The entity's point is in its own frame; the path's transform, if there is one, takes it to
    // model space.
    if (std::unique_ptr<KxviewMATRIX> xf = KxPathXform(KxdrawPATH::IfNotEmpty(path)))
        xf->XformPt(out);
    return true;
}

// The marks hold no link to their items, so the matching is replayed from argument 0 up to the
// wanted item. If one entity was picked twice, its first item takes the first mark and its second
// item the next, and each gets its own path. Null means no mark was left, the path is empty or
// there is no such item.
const KxdrawPATH* KxItemPath(const Kxoper& op, int arg, int j)
{
    // Pick marks are taken in pick order by the entity items of every argument up to this one.
    std::vector<bool> taken(op.pickMarks.size(), false);
    for (int i = 0; i <= arg && i < static_cast<int>(op.argTable.size()); ++i) {
        const auto& items = op.argTable[static_cast<size_t>(i)];
        for (int k = 0; k < static_cast<int>(items.size()); ++k) {
            const KxargITEM* item = items[static_cast<size_t>(k)].get();
            // A point pick carries its own path and uses up no mark, so it must not take part in
            // the matching.
            if (item->kind == KxargITEM::kPickPoint) {
                if (i == arg && k == j)
                    return KxdrawPATH::IfNotEmpty(static_cast<const KxpickENTpt*>(item)->path.get());
                continue;
            }
            if (item->kind != KxargITEM::kEntity)
                continue;
            const KxdbENTITY* e = static_cast<const KxentARGitem*>(item)->Entity();
            for (size_t m = 0; m < op.pickMarks.size(); ++m)
                if (!taken[m] && op.pickMarks[m].entity.get() == e) {
                    // The mark is used up for earlier items too; otherwise a later item of the
                    // same entity would get the path of the first one.
                    taken[m] = true;
                    if (i == arg && k == j)
                        return KxdrawPATH::IfNotEmpty(op.pickMarks[m].path.get());
                    break;
                }
            // The wanted item found no free mark, and going on could not give it one.
            if (i == arg && k == j)
                return nullptr;
        }
    }
    return nullptr;
}

// The model point of item j of argument arg: a point pick's point, or the entity's along its path.
bool KxItemModelPoint(const Kxoper& op, int arg, int j, double* out)
{
    const auto items = op.Items(arg);
    if (j < 0 || j >= static_cast<int>(items.size()))
        return false;
    const KxargITEM& item = *items[static_cast<size_t>(j)];
    if (item.kind == KxargITEM::kPickPoint) {
        const auto& p = static_cast<const KxpickENTpt&>(item);
        // For these pick kinds the stored point is used as it stands, without applying the path.
        // Other point picks go on to PathPoint below.
        if (p.pickKind == 1 || p.pickKind == 2 || p.pickKind == 128) {
            out[0] = p.point[0];
            out[1] = p.point[1];
            out[2] = p.point[2];
            return true;
        }
    }
    if (item.kind != KxargITEM::kEntity && item.kind != KxargITEM::kPickPoint)
        return false;
    // Reached by point picks as well, so the cast relies on KxpickENTpt being a kind of
    // KxentARGitem. It returns false for an entity without a point of its own.
    return static_cast<const KxentARGitem&>(item).PathPoint(KxItemPath(op, arg, j), out);
}

// The point pick j of argument arg with its geometry; false when the item is none.
bool KxItemPickGeometry(const Kxoper& op, int arg, int j, KxpickGEOM& g)
{
    // An index out of range and an item that is not a point pick both give false, and g stays as
    // it was.
    const auto items = op.Items(arg);
    if (j < 0 || j >= static_cast<int>(items.size()) ||
        items[static_cast<size_t>(j)]->kind != KxargITEM::kPickPoint)
        return false;
    // g keeps a bare pointer to the operation's item, so g must not outlive the item, and a later
    // search moves the operation's own pick.
    return KxPickGeometry(*static_cast<KxpickENTpt*>(items[static_cast<size_t>(j)].get()), g);
}

// Sets the item, the transform and the curve or surface, but not the direction, class or flat
// mark. Pointers from an earlier use are not cleared, so g should be a fresh object. On false the
// item and transform are already set.
bool KxPickGeometry(KxpickENTpt& item, KxpickGEOM& g)
{
    g.item = &item;
    g.xf = KxPathXform(KxdrawPATH::IfNotEmpty(item.path.get()));
    KxdbENTITY* e = item.Entity();
    if (auto* c = dynamic_cast<KxdbTOPbsplCRV*>(e))
        g.crv = c->Crv();
    else if (auto* c2 = dynamic_cast<KxdbBSPLcrv*>(e))
        g.crv = c2->Crv();
    else if (auto* edge = dynamic_cast<KxdbEDGE*>(e)) {
        g.crv = edge->Crv();
        // A shared, non-null vertex marks the edge as closed; EndTangents then treats the curve as
        // closed even if its two end points do not coincide.
        g.closedEdge = edge->StartVtx() && edge->StartVtx() == edge->EndVtx();
    } else if (auto* s = dynamic_cast<KxdbTOPbsplSRF*>(e))
        g.srf = s->Srf();
    else if (auto* s2 = dynamic_cast<KxdbBSPLsrf*>(e))
        g.srf = s2->Srf();
    else if (auto* face = dynamic_cast<KxdbFACE*>(e)) {
        // A face point may lie on a neighbouring face that the pick went on into.
        if (auto* fp = dynamic_cast<KxpickFACEpt*>(&item); fp && fp->pointFace)
            face = fp->pointFace.get();
        // Surface, face and orientation must come from the same face, so they are read after the
        // switch to the neighbouring one.
        g.srf = face->GetSurface();
        g.face = face;
        // A mesh passes without a curve or surface; KxPickNormalAt later reads its facet through
        // the item.
        g.reversed = face->reversed == 1;
    } else if (!dynamic_cast<KxdbPOLYGON*>(e)) {
        return false;
    }
    return true;
}

// Sets g.dir and g.cls, which must be read together: for a planar class dir is the plane's normal,
// otherwise it is a direction along the curve.
bool KxPickPlanarityDir(KxpickGEOM& g)
{
    if (!g.crv)
        return false;
    int code = 0;
    double v[3];
    if (!g.crv->PlanarityAt(g.item->param[0], v, code, AngleTol()))
        return false;
    // The class decides the mapping, because under uneven scaling a normal and a direction
    // transform differently.
    if (KxPlanarClassP(code))
        MapNormal(g.xf.get(), v);
    else
        MapDir(g.xf.get(), v);
    Copy3(g.dir, v);
    g.cls = code;
    return true;
}

// The normal is tried only after the geometry was found, and a failure of either step gives the
// same single error line.
bool KxSurfacePickAt(const Kxoper& op, int arg, int j, KxpickGEOM& g, int32_t errorId)
{
    if (KxItemPickGeometry(op, arg, j, g) && KxPickNormalAt(g))
        return true;
    ErrorLine(errorId);
    return false;
}

bool KxCurvePickAt(const Kxoper& op, int arg, int j, KxpickGEOM& g, int32_t errorId)
{
    if (KxItemPickGeometry(op, arg, j, g) && KxPickPlanarityDir(g))
        return true;
    ErrorLine(errorId);
    return false;
}

// Computes the tangent afresh at the pick's current parameter, since g.dir of a planar curve holds
// the plane normal and a search may have moved the pick.
bool KxPickTangentAt(const KxpickGEOM& g, double* tangent)
{
    double pt[6];
    if (!CrvPointTangent(g, g.item->param[0], pt))
        return false;
    Copy3(tangent, pt + 3);
    return true;
}

// Sets g.dir to the unit normal in model space and g.flat to tell whether the surface counts as
// plane there. On false the direction is not set.
bool KxPickNormalAt(KxpickGEOM& g)
{
    if (g.item->pickKind == kPickFacet || (!g.srf && dynamic_cast<KxdbPOLYGON*>(g.item->Entity()))) {
        auto* mesh = dynamic_cast<KxdbPOLYGON*>(g.item->Entity());
        KxfacetREC f;
        // A facet may carry no normal, which its first component marks; that value must not be
        // normalised as if it were a coordinate.
        if (!mesh || !mesh->FacetAt(g.item->subIndex[1], f) || f.normal[0] == KxFacetAbsent)
            return false;
        double n[3];
        if (KxNormalize(n, f.normal, 3) != 0)
            return false;
        MapNormal(g.xf.get(), n);
        Copy3(g.dir, n);
        // A facet has one normal over its whole area, so there is no other point on it to search
        // for.
        g.flat = true;
        return true;
    }
    if (!g.srf)
        return false;
    double p[3], n[3];
    int kind = 0;
    if (g.srf->UnitNormal(g.item->param[0], g.item->param[1], p, n, kind, nullptr) != 0)
        return false;
    double k1 = 0, k2 = 0, d1[3], d2[3];
    // A surface whose curvatures cannot be computed counts as flat. Otherwise both principal
    // curvatures must be small: with an accuracy of 0.001, a cylinder of radius 10 has 0.1 and is
    // curved, one of radius 5000 has 0.0002 and is flat.
    if (g.srf->Curvatures(g.item->param[0], g.item->param[1], k1, d1, k2, d2) != 0)
        g.flat = true;
    else
        g.flat = std::max(std::fabs(k1), std::fabs(k2)) < Acc();
    // The surface's own normal is turned to the face's side, so g.dir belongs to the face and not
    // to the surface beneath.
    if (g.reversed)
        KxScaleVector(n, -1.0, n, 3);
    MapNormal(g.xf.get(), n);
    Copy3(g.dir, n);
    return true;
}

// Mode 0 looks for a tangent parallel to d, mode 1 for one perpendicular to it. Returns 1 for a
// point within the angle tolerance, 0 for a point outside it and -1 for none. With 0 the pick has
// moved as well; with -1 it is unchanged.
int KxFindCrvTangentPt(const double* d, KxpickGEOM& g, int mode, double* tangent, double& cosine)
{
    if (!g.crv)
        return -1;
    double local[3];
    Copy3(local, d);
    // The search runs in the curve's own frame. In mode 1 d acts as a plane normal and is taken
    // there as one, which keeps it perpendicular to the same tangents.
    ToLocal(g.xf.get(), local, mode == 1);
    double t = g.item->param[0], c = 0;
    const bool ok =
        mode == 0 ? KxFindCrvTangentParallel(*g.crv, local, t, c) : KxFindCrvTangentPerp(*g.crv, local, t, c);
    double pt[6];
    if (!ok || !CrvPointTangent(g, t, pt))
        return -1;
    // Parameter and point are written together, and only after the tangent was computed, so a
    // failure cannot leave them out of step.
    g.item->param[0] = t;
    Copy3(g.item->point, pt);
    Copy3(tangent, pt + 3);
    cosine = c;
    const double a = AngleTol();
    return mode == 0 ? (c >= 1.0 - a ? 1 : 0) : (c <= a ? 1 : 0);
}

// n is both input and output: it gives the side to search on and receives the normal at the point
// found. Callers pass the pick's own dir, which is thus updated in place. False can mean that no
// point was found, with the pick unchanged, or that the point misses the tolerance, with the pick
// already moved.
bool KxFindSrfParallelPt(const double* d, double* n, KxpickGEOM& g, double& cosine)
{
    if (!g.srf)
        return false;
    // d on the side of the pick's normal, then of the surface's own normal (a reversed face's is
    // the other one), in the surface's frame.
    double local[3];
    Copy3(local, d);
    // Parallel may also mean opposite, so d is turned first. With d (0, 0, -1) and n (0, 0, 1) it
    // becomes (0, 0, 1), and for a reversed face (0, 0, -1) again, which is the side of the
    // surface's own normal.
    if (KxDotProduct(local, n, 3) < 0)
        KxScaleVector(local, -1.0, local, 3);
    if (g.reversed)
        KxScaleVector(local, -1.0, local, 3);
    ToLocal(g.xf.get(), local, true);
    double uv[2] = {g.item->param[0], g.item->param[1]};
    double c = cosine;
    // A face's search keeps to its trimmed domain (when its edges have parameter-space curves).
    std::unique_ptr<KxfaceBDRY> bdry;
    // Left empty when there is no face or no parameter-space curve; the search then gets no
    // trimming test.
    std::function<bool(const double*)> inside;
    if (g.face && g.face->AnyPcurvesP()) {
        // The lambda refers to bdry, which is declared outside this block so that it still exists
        // when the search calls it.
        bdry = std::make_unique<KxfaceBDRY>(*g.face, KxGetTolerances());
        inside = [&bdry](const double* p) {
            int loop = 0;
            return bdry->InsideLoops(p, loop) >= 0;
        };
    }
    if (!KxFindSrfNormalDir(*g.srf, local, uv, c, AngleTol(), nullptr, inside))
        return false;
    double p[3], nn[3];
    int kind = 0;
    if (g.srf->UnitNormal(uv[0], uv[1], p, nn, kind, nullptr) != 0)
        return false;
    // From here the pick moves, after both the search and the normal have succeeded.
    g.item->param[0] = uv[0];
    g.item->param[1] = uv[1];
    if (g.reversed)
        KxScaleVector(nn, -1.0, nn, 3);
    MapPt(g.xf.get(), p);
    MapNormal(g.xf.get(), nn);
    Copy3(g.item->point, p);
    Copy3(n, nn);
    cosine = c;
    return c >= 1.0 - AngleTol();
}

// ---------------------------------------------------------------------------------------
// Surfaces and planes

int KxSrfSrfParallelDist(KxpickGEOM& g1, KxpickGEOM& g2, double& r)
{
    // Stays -1 when no distance is measured. The result is 1 for parallel at the picks, 2 when the
    // first pick was moved, 3 when the second was, and -1 for none.
    r = -1.0;
    const double a = AngleTol();
    double* P1 = g1.item->point;
    double* P2 = g2.item->point;
    // The absolute value lets surfaces that face each other, with opposite normals, count as
    // parallel.
    const double x = std::fabs(KxDotProduct(g1.dir, g2.dir, 3));
    if (x > 1.0 - a) {
        r = KxMeanPlaneDist(P1, g1.dir, P2, g2.dir);
        Line(62719, Real(r, 1));
        Line(62873, Real(KxAcosDeg(x), 0));
        return 1;
    }
    // Two flat sides have no other normal to offer, and below 0.5 the normals are more than 60
    // degrees apart, where no search is tried.
    if ((g1.flat && g2.flat) || x < 0.5) {
        Line(62720);
        Line(62873, Real(KxAcosDeg(x), 0));
        return -1;
    }
    double c = x;
    // The second surface is searched whenever it is curved, even if the first is curved too. The
    // first is searched only when the second is flat.
    if (g1.flat || !g2.flat) {
        if (!KxFindSrfParallelPt(g1.dir, g2.dir, g2, c)) {
            Line(62721, Real(KxAcosDeg(c), 0));
            return -1;
        }
        // P2 points into the item and g2.dir was passed as n, so both already hold the point and
        // normal found.
        r = KxMeanPlaneDist(P1, g1.dir, P2, g2.dir);
        Line(62719, Real(r, 1));
        Line(62873, Real(KxAcosDeg(c), 0));
        return 3;
    }
    if (!KxFindSrfParallelPt(g2.dir, g1.dir, g1, c)) {
        Line(62722, Real(KxAcosDeg(c), 0));
        return -1;
    }
    r = KxMeanPlaneDist(P1, g1.dir, P2, g2.dir);
    Line(62719, Real(r, 1));
    Line(62873, Real(KxAcosDeg(x), 0));
    return 2;
}

// ---------------------------------------------------------------------------------------
// Curves

namespace
{

// C curved against the other side's point PO and direction TO (first: C is the first pick).
bool CrvDistToCurved(KxpickGEOM& C, const double* PO, const double* TO, bool first, double& s)
{
    const double a = AngleTol();
    const double x = std::fabs(KxDotProduct(C.dir, TO, 3));
    // The directions agree at the pick itself, so the curve's pick is not moved.
    if (x > 1.0 - a) {
        s = KxMeanLineDist(C.item->point, C.dir, PO, TO);
        Line(62695, Real(s, 1));
        Line(62698, Real(KxAcosDeg(x), 0));
        KxShowLineDistance(PO, C.item->point, TO);
        return true;
    }
    double T[3], c = 0;
    const int rc = KxFindCrvTangentPt(TO, C, 0, T, c);
    if (rc <= 0)
        Line(first ? 62696 : 62697);
    if (rc < 0)
        return false;
    // The pick has moved even when rc is 0, so the shown point must follow it before any distance
    // is drawn.
    KxReplaceShownPoint(first, C.item->point);
    if (rc == 1) {
        Copy3(C.dir, T);
        s = KxMeanLineDist(C.item->point, C.dir, PO, TO);
        Line(62695, Real(s, 1));
        KxShowLineDistance(PO, C.item->point, TO);
    }
    Line(62698, Real(KxAcosDeg(x), 0));
    return rc == 1;
}

// C curved against the plane (PP, NP) of a planar curve.
bool CrvPlaneDistToCurved(KxpickGEOM& C, const double* PP, const double* NP, bool first, double& t)
{
    const int m = first ? 62699 : 62700;
    const double a = AngleTol();
    const double b = std::fabs(KxDotProduct(C.dir, NP, 3));
    double w[3];
    // b is the cosine between the tangent and the plane's normal, so near 0, not near 1, means
    // that the tangent runs parallel to the plane.
    if (b < a) {
        KxSubVectors(w, PP, C.item->point, 3);
        // The vector between the points is projected on the normal: from (3, 4, 0) to a plane
        // through (0, 0, 5) with normal (0, 0, 1) the distance is 5.
        t = std::fabs(KxDotProduct(w, NP, 3));
        Line(m, Real(t, 1));
        Line(62701, Real(KxInclinationDeg(b), 0));
        KxShowLinePlaneDistance(C.item->point, C.dir, PP, NP);
        return true;
    }
    double T[3], c = 0;
    const int rc = KxFindCrvTangentPt(NP, C, 1, T, c);
    if (rc <= 0)
        Line(first ? 62702 : 62703);
    if (rc < 0)
        return false;
    KxReplaceShownPoint(first, C.item->point);
    if (rc == 1) {
        Copy3(C.dir, T);
        KxSubVectors(w, PP, C.item->point, 3);
        t = std::fabs(KxDotProduct(w, NP, 3));
        Line(m, Real(t, 1));
        KxShowLinePlaneDistance(C.item->point, C.dir, PP, NP);
    }
    Line(62701, Real(KxInclinationDeg(c), 0));
    return rc == 1;
}

// The straight side (PS, DS) against the planar curve P (normal NP).
bool StraightToPlanarCrvDist(const double* PS, const double* DS, KxpickGEOM& P, const double* NP,
                             bool straightFirst, double& s, double& f)
{
    const double a = AngleTol();
    const double a2 = std::fabs(KxDotProduct(DS, NP, 3));
    // The line must first run parallel to the curve's plane; if it does not, no tangent in that
    // plane can be parallel to it and the search is skipped.
    if (a2 > a) {
        Line(straightFirst ? 62704 : 62705);
        Line(62701, Real(KxInclinationDeg(a2), 0));
        return false;
    }
    double w[3];
    KxSubVectors(w, P.item->point, PS, 3);
    const double t = KxDotProduct(w, NP, 3);
    bool planeShown = false;
    // Within the accuracy the line lies in the plane: a message says so, and s keeps the value it
    // came in with.
    if (std::fabs(t) > Acc()) {
        s = std::fabs(t);
        Line(straightFirst ? 62699 : 62700, Real(s, 1));
        Line(62701, Real(KxInclinationDeg(a2), 0));
        KxShowLinePlaneDistance(PS, DS, P.item->point, NP);
        planeShown = true;
    } else {
        Line(62706);
    }
    double T[3], c = 0;
    const int rc = KxFindCrvTangentPt(DS, P, 0, T, c);
    if (rc <= 0)
        Line(straightFirst ? 62708 : 62707);
    if (rc < 0)
        return false;
    if (planeShown) {
        // The graphic was drawn to the old point, so it is taken away before the point is replaced
        // and then drawn again to the new one.
        KxRemoveLastShown();
        KxReplaceShownPoint(!straightFirst, P.item->point);
        KxShowLinePlaneDistance(PS, DS, P.item->point, NP);
    } else {
        KxReplaceShownPoint(!straightFirst, P.item->point);
    }
    if (rc == 1) {
        // f is the distance from the line to the curve's tangent, apart from the plane distance in
        // s. It is set only when the tangent is parallel within the tolerance.
        f = KxMeanLineDist(PS, DS, P.item->point, T);
        Line(62695, Real(f, 1));
        KxShowLineDistance(PS, P.item->point, DS);
    }
    Line(62698, Real(KxAcosDeg(c), 0));
    return rc == 1;
}

} // namespace

bool KxCrvCrvParallelDist(KxpickGEOM& g1, KxpickGEOM& g2, KxcrvPARALdist* found)
{
    // Lets a caller pass null when it needs just the messages and the result; the code below
    // writes to d in either case.
    KxcrvPARALdist own;
    KxcrvPARALdist& d = found ? *found : own;
    d = KxcrvPARALdist{};
    const double a = AngleTol();
    // Class 1 is the curve whose dir holds just for the picked point. The tests below run in
    // order, so each may rely on the earlier pairs having returned.
    const bool c1 = g1.cls == 1, c2 = g2.cls == 1;
    const bool s1 = KxStraightClassP(g1.cls), s2 = KxStraightClassP(g2.cls);
    const bool p1 = KxPlanarClassP(g1.cls), p2 = KxPlanarClassP(g2.cls);
    double* P1 = g1.item->point;
    double* P2 = g2.item->point;
    // With two such curves the first stays at its pick and the second is searched. Against a
    // straight side the curve is the one searched, whichever was picked first.
    if (c1 && c2)
        return CrvDistToCurved(g2, P1, g1.dir, false, d.tangent);
    if (c1 && s2)
        return CrvDistToCurved(g1, P2, g2.dir, true, d.tangent);
    if (c2 && s1)
        return CrvDistToCurved(g2, P1, g1.dir, false, d.tangent);
    if (c1 && p2)
        return CrvPlaneDistToCurved(g1, P2, g2.dir, true, d.crvPlane);
    if (c2 && p1)
        return CrvPlaneDistToCurved(g2, P1, g1.dir, false, d.crvPlane);
    if (s1 && s2) {
        const double x = std::fabs(KxDotProduct(g1.dir, g2.dir, 3));
        if (x > 1.0 - a) {
            d.tangent = KxMeanLineDist(P1, g1.dir, P2, g2.dir);
            Line(62695, Real(d.tangent, 1));
            Line(62698, Real(KxAcosDeg(x), 0));
            KxShowLineDistance(P1, P2, g1.dir);
            return true;
        }
        Line(62709);
        Line(62698, Real(KxAcosDeg(x), 0));
        return false;
    }
    if (s1 && p2)
        return StraightToPlanarCrvDist(P1, g1.dir, g2, g2.dir, true, d.crvPlane, d.tangent);
    if (s2 && p1)
        return StraightToPlanarCrvDist(P2, g2.dir, g1, g1.dir, false, d.crvPlane, d.tangent);
    // Both planar.
    const double x = std::fabs(KxDotProduct(g1.dir, g2.dir, 3));
    double w[3];
    KxSubVectors(w, P2, P1, 3);
    const double t = KxDotProduct(w, g2.dir, 3);
    bool planeShown = false;
    // Planes that are not parallel give no plane distance, but the tangents are still compared
    // below, as two planar curves can have parallel tangents in crossing planes.
    if (x > 1.0 - a) {
        if (std::fabs(t) > Acc()) {
            d.plane = std::fabs(t);
            Line(62710, Real(d.plane, 1));
            Line(62873, Real(KxAcosDeg(x), 0));
            KxShowPlaneDistance(P1, P2, g2.dir);
            planeShown = true;
        } else {
            Line(62706);
        }
    }
    double T1[3];
    // Both dir fields hold plane normals here, so the first curve's tangent has to be computed
    // before the second curve is searched for it.
    if (!KxPickTangentAt(g1, T1)) {
        ErrorLine(62631);
        return false;
    }
    double T2[3], c = 0;
    const int rc = KxFindCrvTangentPt(T1, g2, 0, T2, c);
    if (rc <= 0)
        Line(62697);
    if (rc < 0)
        return false;
    if (planeShown) {
        KxRemoveLastShown();
        KxReplaceShownPoint(false, P2);
        KxShowPlaneDistance(P1, P2, g2.dir);
    } else {
        KxReplaceShownPoint(false, P2);
    }
    if (rc == 1) {
        d.tangent = KxMeanLineDist(P1, T1, P2, T2);
        Line(62695, Real(d.tangent, 1));
        KxShowLineDistance(P1, P2, T1);
    }
    Line(62698, Real(KxAcosDeg(c), 0));
    return rc == 1;
}

// ---------------------------------------------------------------------------------------
// Curve angles

namespace
{

// The ends of a curve with their tangents, both pointing into the curve, and where the pick lies
// between them. firstHalf goes by the parameter, not by length.
struct ENDS {
    double S[3], E[3], TS[3], TE[3];
    double mid = 0;
    bool closed = false;
    bool firstHalf = false;
};

bool EndTangents(const KxpickGEOM& g, ENDS& e)
{
    double s[6], t[6];
    if (!g.crv || !CrvPointTangent(g, g.crv->RangeStart(), s) || !CrvPointTangent(g, g.crv->RangeEnd(), t))
        return false;
    Copy3(e.S, s);
    Copy3(e.TS, s + 3);
    Copy3(e.E, t);
    // Turned round to point inward: a segment from (0, 0, 0) to (1, 0, 0) gets TS (1, 0, 0) and TE
    // (-1, 0, 0). The angle at a shared corner needs both tangents leaving the corner.
    KxScaleVector(e.TE, -1.0, t + 3, 3);
    e.closed = Coincide(e.S, e.E) || g.closedEdge;
    e.mid = 0.5 * (g.crv->RangeStart() + g.crv->RangeEnd());
    e.firstHalf = g.item->param[0] < e.mid;
    return true;
}

// The seam tangent of a closed curve.
void SeamTangent(const ENDS& e, double* T)
{
    // Takes the tangent of the end on the pick's side. Negating TE undoes its inward turn, so
    // either result runs along increasing parameter.
    if (e.firstHalf)
        Copy3(T, e.TS);
    else
        KxScaleVector(T, -1.0, e.TE, 3);
}

// Whether the lines (PA, TA) and (PB, TB) meet behind both ends; V the meeting point.
bool EndLinesMeet(const double* PA, const double* TA, const double* PB, const double* TB, double* V)
{
    double t1 = 0, t2 = 0, dist = 0;
    if (KxLineLineClosestPts(PA, TA, PB, TB, true, V, &t1, &t2, &dist) != 0)
        return false;
    // The tangents point inward, so a negative parameter lies outside the curve, on its extension;
    // 1e-10 still lets the lines meet at an end itself. The distance test rejects skew lines that
    // merely pass each other.
    return dist < Acc() && t1 < 1e-10 && t2 < 1e-10;
}

// The fallback when no corner is found: tangents and points at the picks themselves, with V left
// unset. Returns 0 if a tangent fails, otherwise -1.
int AtPicks(KxpickGEOM& a, KxpickGEOM& b, double* T, bool& flag, double* Q)
{
    if (!KxPickTangentAt(a, T) || !KxPickTangentAt(b, T + 3))
        return 0;
    Copy3(Q, a.item->point);
    Copy3(Q + 3, b.item->point);
    flag = true;
    return -1;
}

// The inward tangent of an open curve at the end that coincides with an end of the closed one;
// false when none does.
bool SharedEndTangent(const ENDS& open, const ENDS& closed, double* T)
{
    // The start is tried first, so an open curve with both ends on the closed one's seam gives its
    // start tangent.
    if (Coincide(open.S, closed.S) || Coincide(open.S, closed.E)) {
        Copy3(T, open.TS);
        return true;
    }
    if (Coincide(open.E, closed.S) || Coincide(open.E, closed.E)) {
        Copy3(T, open.TE);
        return true;
    }
    return false;
}

} // namespace

// T gets the tangent of a in its first three reals and that of b in the next three. Returns 1 when
// there is a corner V, -1 when the tangents are those at the picks and 0 on failure. flag is false
// when V is where extended end lines meet; Q is set then and for the picks, but not for a shared
// corner.
int KxPickAngleTangents(KxpickGEOM& a, KxpickGEOM& b, double* V, double* T, bool& flag, double* Q)
{
    ENDS A, B;
    if (!EndTangents(a, A) || !EndTangents(b, B))
        return 0;
    flag = true;
    if (a.item->Entity() == b.item->Entity() && a.crv == b.crv) {
        // One closed curve picked twice is measured at its seam, between its own two ends. Where
        // it closes smoothly the inward tangents are opposite, as (0, 1, 0) and (0, -1, 0) on a
        // circle.
        if (A.closed) {
            for (int k = 0; k < 3; ++k)
                V[k] = 0.5 * (A.S[k] + A.E[k]);
            Copy3(T, A.TS);
            Copy3(T + 3, A.TE);
            return 1;
        }
        // Picks on different halves stand for the two ends of the curve, whose extensions may
        // meet; picks on the same half are measured where they are.
        const bool halvesDiffer = (a.item->param[0] < A.mid) != (b.item->param[0] < A.mid);
        if (halvesDiffer && EndLinesMeet(A.S, A.TS, A.E, A.TE, V)) {
            Copy3(T, A.TS);
            Copy3(T + 3, A.TE);
            Copy3(Q, A.S);
            Copy3(Q + 3, A.E);
            flag = false;
            return 1;
        }
        return AtPicks(a, b, T, flag, Q);
    }
    if (A.closed && B.closed) {
        // Each end of one is tried against each end of the other, since a curve closed by its
        // edge's vertex may have end points that differ.
        if (!Coincide(A.S, B.S) && !Coincide(A.S, B.E) && !Coincide(A.E, B.S) && !Coincide(A.E, B.E))
            return AtPicks(a, b, T, flag, Q);
        Copy3(V, A.S);
        SeamTangent(A, T);
        SeamTangent(B, T + 3);
        return 1;
    }
    if (A.closed || B.closed) {
        const ENDS& closed = A.closed ? A : B;
        const ENDS& open = A.closed ? B : A;
        double To[3];
        if (!SharedEndTangent(open, closed, To))
            return AtPicks(a, b, T, flag, Q);
        Copy3(V, closed.S);
        // The slots follow the pick order and not which curve is closed, so the caller can still
        // tell the tangents apart.
        double* Tc = A.closed ? T : T + 3;
        double* Topen = A.closed ? T + 3 : T;
        SeamTangent(closed, Tc);
        Copy3(Topen, To);
        return 1;
    }
    const double* ends[4][3] = {
        {A.S, B.S, nullptr}, {A.S, B.E, nullptr}, {A.E, B.S, nullptr}, {A.E, B.E, nullptr}};
    const double* tans[4][2] = {{A.TS, B.TS}, {A.TS, B.TE}, {A.TE, B.TS}, {A.TE, B.TE}};
    // The first coinciding pair wins, in the order start-start, start-end, end-start, end-end; if
    // the curves share both ends, the picks do not decide the corner.
    for (int i = 0; i < 4; ++i)
        if (Coincide(ends[i][0], ends[i][1])) {
            Copy3(V, ends[i][0]);
            Copy3(T, tans[i][0]);
            Copy3(T + 3, tans[i][1]);
            return 1;
        }
    // With no shared end, each curve is extended from the end on the side of its pick, so the
    // picks decide which corner is measured.
    const double* PA = A.firstHalf ? A.S : A.E;
    const double* TA = A.firstHalf ? A.TS : A.TE;
    const double* PB = B.firstHalf ? B.S : B.E;
    const double* TB = B.firstHalf ? B.TS : B.TE;
    if (EndLinesMeet(PA, TA, PB, TB, V)) {
        Copy3(T, TA);
        Copy3(T + 3, TB);
        Copy3(Q, PA);
        Copy3(Q + 3, PB);
        flag = false;
        return 1;
    }
    return AtPicks(a, b, T, flag, Q);
}

// Takes the result, tangents and flag of KxPickAngleTangents as they come. T is not read when r is
// 0, as it may be unset.
void KxReportCrvAngle(int r, const double* T, bool flag)
{
    if (r == 0) {
        Line(62611);
        return;
    }
    const double angle = KxAngleDeg(T, T + 3);
    // Gives the angle and the rest of the full turn, such as 90 and 270.
    const std::u16string A = Real(angle, 0), B = Real(360.0 - angle, 0);
    if (r == 1) {
        Line(flag ? 62612 : 62613, A, B);
        return;
    }
    Line(62614, A, B);
    Line(62615);
}

// ---------------------------------------------------------------------------------------
// Surfaces against curves

int KxSrfPlanarCrvDist(KxpickGEOM& C, KxpickGEOM& S, double& r)
{
    // Both directions are normals here, that of the curve's plane and that of the surface, so
    // parallel planes give a value near 1. The result is 1 at the picks, 2 when the surface point
    // was moved and -1 when none was found.
    const double x = std::fabs(KxDotProduct(C.dir, S.dir, 3));
    int result = 1;
    if (x < 1.0 - AngleTol()) {
        double c = x;
        // S.dir is passed as n and comes back as the normal at the new point, which the distance
        // below uses.
        if (!KxFindSrfParallelPt(C.dir, S.dir, S, c)) {
            Line(62718, Real(KxAcosDeg(c), 0));
            return -1;
        }
        KxReplaceShownPoint(true, S.item->point);
        result = 2;
    }
    r = KxMeanPlaneDist(C.item->point, C.dir, S.item->point, S.dir);
    Line(62715, Real(r, 1));
    Line(62716, Real(KxAcosDeg(x), 0));
    KxShowPlaneDistance(S.item->point, C.item->point, S.dir);
    return result;
}

namespace
{

// The line of a curve's tangent against the tangent plane of the surface: the distance, the
// inclination and the graphic.
double TangentToPlane(const KxpickGEOM& S, const KxpickGEOM& C, const double* D, double c)
{
    double w[3];
    KxSubVectors(w, S.item->point, C.item->point, 3);
    const double t = std::fabs(KxDotProduct(w, S.dir, 3));
    Line(62714, Real(t, 1));
    Line(62713, Real(KxInclinationDeg(c), 0));
    KxShowLinePlaneDistance(C.item->point, D, S.item->point, S.dir);
    return t;
}

} // namespace

int KxSrfCrvParallelDist(KxpickGEOM& S, KxpickGEOM& C, double& r, double* tangentDist)
{
    // r is the distance between parallel planes and t that from a tangent line to the tangent
    // plane; -1 in either means not measured. Returns 1 at the picks, 2 with the surface point
    // moved, 3 with the curve point moved, -2 when the moved point misses the tolerance and -1
    // otherwise.
    r = -1.0;
    double ownT = -1.0;
    double& t = tangentDist ? *tangentDist : ownT;
    t = -1.0;
    const double a = AngleTol();
    const bool curved = C.cls == 1;
    if (!S.flat && curved) {
        ErrorLine(62711);
        return -1;
    }
    // A straight curve has the same direction at every point, so moving its pick could not help
    // and no search follows.
    if (KxStraightClassP(C.cls)) {
        const double c = std::fabs(KxDotProduct(C.dir, S.dir, 3));
        if (c <= a) {
            t = TangentToPlane(S, C, C.dir, c);
            return 1;
        }
        ErrorLine(62712);
        Line(62713, Real(KxInclinationDeg(c), 0));
        return -1;
    }
    // From here on the surface is flat, so a search can move the curve's point alone.
    if (!S.flat)
        return KxSrfPlanarCrvDist(C, S, r);
    const double c = std::fabs(KxDotProduct(C.dir, S.dir, 3));
    // c means different things: for a planar curve it compares two normals and is near 1 when
    // parallel, for a class 1 curve it compares a tangent with a normal and is near 0.
    if (!curved) {
        if (c > 1.0 - a) {
            r = KxMeanPlaneDist(C.item->point, C.dir, S.item->point, S.dir);
            Line(62715, Real(r, 1));
            Line(62716, Real(KxAcosDeg(c), 0));
            KxShowPlaneDistance(S.item->point, C.item->point, S.dir);
            return 1;
        }
        // The planes are not parallel, yet some tangent of the curve may still run parallel to the
        // surface's plane, so the search below goes on.
        Line(62717);
        Line(62716, Real(KxAcosDeg(c), 0));
    } else if (c < a) {
        t = TangentToPlane(S, C, C.dir, c);
        return 1;
    }
    // A point of the curve whose tangent lies along the surface's tangent plane.
    double T[3], c2 = 0;
    const int rc = KxFindCrvTangentPt(S.dir, C, 1, T, c2);
    if (rc <= 0)
        Line(62724);
    if (rc < 0)
        return -1;
    KxReplaceShownPoint(false, C.item->point);
    if (rc == 1) {
        Copy3(C.dir, T);
        t = TangentToPlane(S, C, T, c2);
    } else
        Line(62713, Real(KxInclinationDeg(c2), 0));
    return rc == 1 ? 3 : -2;
}

// Wraps a bare plane as a pick without an entity, so that it can stand as one side of a measure.
// item owns the pick that g.item points to. Being flat keeps KxSrfSrfParallelDist from searching
// on it, which would fail for want of a surface.
KxplanePICK::KxplanePICK(const double* O, const double* N)
{
    item = KxrPTR<KxpickENTpt>(new KxpickENTpt(nullptr, O, 32, 0, 0));
    g.item = item.get();
    Copy3(g.dir, N);
    g.flat = true;
}

// Pairs each entity item with the path it was picked along, or with a null path when none is
// known. Point picks and other items are left out, so a position in the result need not equal the
// item's index.
std::vector<KxpickedOCC> KxItemOccurrences(const Kxoper& op, int arg)
{
    std::vector<KxpickedOCC> out;
    const auto items = op.Items(arg);
    for (size_t j = 0; j < items.size(); ++j) {
        if (items[j]->kind != KxargITEM::kEntity)
            continue;
        // Takes j, the index among all the items, because KxItemPath counts the skipped ones too.
        const KxdrawPATH* path = KxItemPath(op, arg, static_cast<int>(j));
        out.push_back({KxrPTR<KxdbENTITY>(static_cast<const KxentARGitem&>(*items[j]).Entity()),
                       path ? KxMakeRef<KxdrawPATH>(path) : KxrPTR<KxdrawPATH>()});
    }
    return out;
}
