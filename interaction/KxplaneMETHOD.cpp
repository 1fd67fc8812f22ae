#include "interaction/KxplaneMETHOD.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxanalyCRV.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "interaction/Kxoper.h"
#include "interaction/KxpickPOINT.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kStrErrorLabel = 62501;
constexpr int kStrPlaneNormal = 62785; // "平面の法線は%1です"
constexpr int kStrCurvePlane = 62786;  // "選ばれた曲線/エッジの平面が使われます。"
constexpr int kStrSameCurves = 62787;  // two curves with the same point and direction
constexpr int kStrSkewCurves = 62788;  // two curves whose tangents do not meet
constexpr int kStrOnTangent = 62789;   // the point lies on the curve's tangent
constexpr int kStrCollinear = 62790;   // "選ばれた点/頂点は一致してるか同一線上です"
constexpr int kStrBadCurvePt = 62628; // "選ばれた点においての曲線/エッジが悪化しました。"
constexpr int kStrBadSurfacePt = 62616;  // the surface or face is degenerate at the point
constexpr int kStrSurfaceNormal = 62791; // "フェース/サーフェス法線は%1です"

enum class PickCLASS { Refused, Point, Curve, Plane };

struct PickINFO {
    PickCLASS cls = PickCLASS::Refused;
    double point[3] = {0, 0, 0};
    double dir[3] = {0, 0, 0}; // tangent of a curve pick, normal of a plane
};

double Dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross(const double a[3], const double b[3], double c[3])
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// Normalises v; false when it is shorter than the minimum size.
bool Unit(double v[3])
{
    const double len = std::sqrt(Dot(v, v));
    if (!(len >= KxGetTolerances().ComputationalAccuracy))
        return false;
    for (int k = 0; k < 3; ++k)
        v[k] /= len;
    return true;
}

void ErrorLine(int id)
{
    KxGetMsgStream().PutText(KxLoadString(kStrErrorLabel)).PutText(KxLoadString(id)).EndLine();
}

// What one pick contributes: a point, a curve's point and tangent, or a circle's plane.
PickINFO Classify(const KxargITEM& item, bool report)
{
    PickINFO info;
    if (item.kind != KxargITEM::kPickPoint)
        return info;
    const auto& pt = static_cast<const KxpickENTpt&>(item);
    std::copy(pt.point, pt.point + 3, info.point);
    const bool curveKind = (pt.pickKind & (KxPICKED_CURVE | KxPICKED_COMPOSITE | KxPICKED_EDGE)) != 0;
    if (!curveKind) {
        info.cls = PickCLASS::Point;
        return info;
    }
    const auto* crvPt = dynamic_cast<const KxpickCRVpt*>(&pt);
    const KxgeomBSPLcrv* crv = crvPt ? crvPt->curve.get() : nullptr;
    const std::unique_ptr<KxviewMATRIX> m = pt.PathMatrix();
    const KxrPTR<KxanalyCRV> analytic =
        crv ? crv->GetAnalyCrv(KxGetTolerances(), false) : KxrPTR<KxanalyCRV>();
    if (analytic &&
        (analytic->kind == KxanalyCRV::KIND_CIRCLE || analytic->kind == KxanalyCRV::KIND_ELLIPSE)) {
        const double* n = analytic->kind == KxanalyCRV::KIND_CIRCLE
                              ? static_cast<const Kxcircle&>(*analytic).normal
                              : static_cast<const Kxellipse&>(*analytic).normal;
        std::copy(n, n + 3, info.dir);
        if (m)
            m->XformNormal(info.dir);
        if (report)
            KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrCurvePlane)).EndLine();
        info.cls = PickCLASS::Plane;
        return info;
    }
    double d[6];
    if (!crv || crv->EvalDerivs(pt.param[0], 1, d, false, false) != 0) {
        if (report)
            ErrorLine(kStrBadCurvePt);
        return info;
    }
    std::copy(d + 3, d + 6, info.dir);
    if (m)
        m->XformVecs(info.dir, 1, 3);
    if (!Unit(info.dir)) {
        if (report)
            ErrorLine(kStrBadCurvePt);
        return info;
    }
    info.cls = PickCLASS::Curve;
    return info;
}

} // namespace

KxplaneMETHOD::KxplaneMETHOD(uint8_t style, std::u16string prompt)
    : KxpickSHOWptMETHOD(3, prompt.empty() ? u"to define the plane" : std::move(prompt), 1), arrowStyle(style)
{
    selTypes = {KxdbTypeCurve, KxdbTypeEdge, KxdbTypePoint, KxdbTypeVertex, 0};
}

void KxplaneMETHOD::Begin(Kxoper& op)
{
    KxShowVertexMarks(op);
}

bool KxplaneMETHOD::PointAcceptP(KxargITEM& item, Kxoper& op)
{
    if (!KxpickSHOWptMETHOD::PointAcceptP(item, op))
        return false;
    const PickINFO fresh = Classify(item, true);
    if (fresh.cls == PickCLASS::Refused)
        return false;
    auto& held = op.argTable[static_cast<std::size_t>(op.curMethod)];
    auto releaseEarlier = [&] {
        while (!held.empty()) {
            held.pop_back();
            KxpickSHOWptMETHOD::PointRemoved(op);
        }
        required = 1;
    };
    if (fresh.cls == PickCLASS::Plane) {
        std::copy(fresh.point, fresh.point + 3, origin);
        std::copy(fresh.dir, fresh.dir + 3, normal);
        releaseEarlier();
        return true;
    }
    std::vector<PickINFO> points, curves;
    for (const auto& h : held) {
        const PickINFO info = Classify(*h, false);
        (info.cls == PickCLASS::Curve ? curves : points).push_back(info);
    }
    const bool freshIsPoint = fresh.cls == PickCLASS::Point;
    (freshIsPoint ? points : curves).push_back(fresh);
    const std::size_t p = points.size(), c = curves.size();
    const double t = KxGetTolerances().ComputationalAccuracy;
    bool computed = false;
    if (p == 0 && c == 2) {
        const PickINFO& a = curves[0];
        const PickINFO& b = curves[1];
        double w[3];
        Cross(a.dir, b.dir, w);
        if (!Unit(w)) {
            // Parallel tangents: the plane through both points.
            double d[3] = {a.point[0] - b.point[0], a.point[1] - b.point[1], a.point[2] - b.point[2]};
            if (!Unit(d)) {
                ErrorLine(kStrSameCurves);
                return false;
            }
            Cross(a.dir, d, normal);
            if (!Unit(normal)) {
                ErrorLine(kStrSameCurves);
                return false;
            }
        } else {
            // The distance of the two tangent lines along their common normal.
            const double gap = std::fabs((a.point[0] - b.point[0]) * w[0] + (a.point[1] - b.point[1]) * w[1] +
                                         (a.point[2] - b.point[2]) * w[2]);
            if (gap > KxGetTolerances().CompAcc())
                KxGetMsgStream().PutText(KxLoadString(kStrSkewCurves)).EndLine();
            std::copy(w, w + 3, normal);
        }
        std::copy(b.point, b.point + 3, origin);
        computed = true;
    } else if (p == 1 && c == 1) {
        const PickINFO& cv = curves[0];
        const PickINFO& q = points[0];
        const double d[3] = {q.point[0] - cv.point[0], q.point[1] - cv.point[1], q.point[2] - cv.point[2]};
        Cross(cv.dir, d, normal);
        if (!Unit(normal)) {
            ErrorLine(kStrOnTangent);
            return false;
        }
        const double* o = freshIsPoint ? cv.point : q.point;
        std::copy(o, o + 3, origin);
        computed = true;
    } else if (p == 2 && c == 0) {
        double d2 = 0;
        for (int k = 0; k < 3; ++k)
            d2 += (points[0].point[k] - points[1].point[k]) * (points[0].point[k] - points[1].point[k]);
        if (d2 < 100 * t * t) {
            ErrorLine(kStrCollinear);
            return false;
        }
        // The third pick must be a point.
        selTypes = {KxdbTypePoint, KxdbTypeVertex, 0};
        return true;
    } else if (p == 3) {
        const double* P0 = points[0].point;
        const double* P1 = points[1].point;
        const double* P2 = points[2].point;
        const double a[3] = {P0[0] - P2[0], P0[1] - P2[1], P0[2] - P2[2]};
        const double b[3] = {P1[0] - P2[0], P1[1] - P2[1], P1[2] - P2[2]};
        Cross(a, b, normal);
        if (!Unit(normal)) {
            ErrorLine(kStrCollinear);
            return false;
        }
        std::copy(P1, P1 + 3, origin);
        computed = true;
    }
    if (computed)
        releaseEarlier();
    return true;
}

void KxplaneMETHOD::PointRemoved(Kxoper& op)
{
    KxpickSHOWptMETHOD::PointRemoved(op);
    int32_t n = 0;
    while (n < static_cast<int32_t>(selTypes.size()) && selTypes[static_cast<std::size_t>(n)] != 0)
        ++n;
    if (n <= 2)
        selTypes = {KxdbTypeCurve, KxdbTypeEdge, KxdbTypePoint, KxdbTypeVertex, 0};
}

namespace
{

// Replaces the method's items by the origin and normal items, writes the line and shows the
// normal; the index of the shown mark.
int32_t HandOverPlane(KxpickSHOWptMETHOD& m, Kxoper& op, const double origin[3], const double normal[3],
                      int lineId, uint8_t style)
{
    auto& held = op.argTable[static_cast<std::size_t>(op.curMethod)];
    while (!held.empty()) {
        held.pop_back();
        m.KxpickSHOWptMETHOD::PointRemoved(op);
    }
    held.emplace_back(new KxdblaryARGitem({origin[0], origin[1], origin[2]}));
    held.emplace_back(new KxdblaryARGitem({normal[0], normal[1], normal[2]}));
    m.required = 2;
    const std::u16string text = KxLoadString(lineId);
    KxmsgSTREAM& msg = KxGetMsgStream();
    const std::size_t at = text.find(u"%1");
    msg.PutText(std::u16string_view(text).substr(0, at));
    if (at != std::u16string::npos) {
        msg.PutDirLcs(normal, false);
        msg.PutText(std::u16string_view(text).substr(at + 2));
    }
    msg.EndLine();
    // The result shown as an arrow mark at the origin along the normal, in the method's style.
    KxdispITEMS& d = KxGetDispItems();
    KxAddCosmeticArrowMark(origin, normal, style == 0);
    KxGetDispState().flags |= kDispRedraw;
    return d.cosmetics->Count() - 1;
}

} // namespace

bool KxplaneMETHOD::DoneP(Kxoper& op)
{
    KxdispITEMS& d = KxGetDispItems();
    d.RemoveItem(kDrawVertexPick);
    d.RemoveItem2(kDrawVertexPick);
    arrowIndex = HandOverPlane(*this, op, origin, normal, kStrPlaneNormal, arrowStyle);
    return true;
}

KxsrfNRMmethod::KxsrfNRMmethod(uint8_t style, std::u16string prompt)
    : KxpickSHOWptMETHOD(1, std::move(prompt), 0), arrowStyle(style)
{
    selTypes = {KxdbTypeSurface, KxdbTypeFace, 0};
}

bool KxsrfNRMmethod::PointAcceptP(KxargITEM& item, Kxoper& op)
{
    if (!KxpickSHOWptMETHOD::PointAcceptP(item, op))
        return false;
    const auto* pt = item.kind == KxargITEM::kPickPoint ? dynamic_cast<const KxpickSRFpt*>(&item) : nullptr;
    double p[3], n[3];
    int normalKind = 0;
    if (pt && pt->surface)
        pt->surface->RobustNormal(pt->param[0], pt->param[1], p, n, normalKind);
    const std::unique_ptr<KxviewMATRIX> m = pt ? pt->PathMatrix() : nullptr;
    if (!pt || !pt->surface || (m && m->XformNormal(n) == 4) || !Unit(n)) {
        ErrorLine(kStrBadSurfacePt);
        return false;
    }
    std::copy(n, n + 3, normal);
    std::copy(pt->point, pt->point + 3, origin);
    return true;
}

bool KxsrfNRMmethod::DoneP(Kxoper& op)
{
    arrowIndex = HandOverPlane(*this, op, origin, normal, kStrSurfaceNormal, arrowStyle);
    return true;
}

KxpickALL1DptsMETHOD::KxpickALL1DptsMETHOD(int32_t required, std::u16string prompt, bool keep)
    : KxpickSHOWptMETHOD(required, std::move(prompt), 2), keepMarks(keep ? 1 : 0)
{
    selTypes = {KxdbTypeCurve, KxdbTypeEdge, KxdbTypePoint, KxdbTypeVertex, 0};
}

void KxpickALL1DptsMETHOD::Begin(Kxoper& op)
{
    KxShowVertexMarks(op);
}

bool KxpickALL1DptsMETHOD::DoneP(Kxoper& op)
{
    if (done && !done(op))
        return false;
    KxRemoveVertexMarks(keepMarks != 0);
    return true;
}

void KxRequestRedraw()
{
    KxGetDispState().flags |= kDispRedraw;
    KxdispITEMS& d = KxGetDispItems();
    d.RemoveItem(kDrawVertexPick);
    d.RemoveItem2(kDrawVertexPick);
}

bool KxPlaneMethodResult(const Kxoper& op, int arg, double* origin, double* normal)
{
    const auto items = op.Items(arg);
    if (items.size() < 2 || items[0]->kind != KxargITEM::kRealArray ||
        items[1]->kind != KxargITEM::kRealArray)
        return false;
    const auto& o = static_cast<const KxdblaryARGitem&>(*items[0]).values;
    const auto& n = static_cast<const KxdblaryARGitem&>(*items[1]).values;
    if (o.size() < 3 || n.size() < 3)
        return false;
    std::copy(o.begin(), o.begin() + 3, origin);
    return KxNormalize(normal, n.data(), 3) == 0;
}
