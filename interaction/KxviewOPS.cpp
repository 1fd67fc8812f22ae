#include "interaction/KxviewOPS.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "display/KxdispITEMS.h"
#include "display/KxviewCMDS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxpickPOINT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kStrChangeCoa = 61237;
constexpr int kStrFaceView = 62899;
constexpr int kStrAxisView = 62900;
constexpr int kStrCoaPrompt = 62371;      // "回転中心"
constexpr int kStrFaceViewPrompt = 62901; // "ビュー中心"
constexpr int kStrAxisViewPrompt = 62902; // "ビューを軸の中心へ"
constexpr int kStrCoaIs = 62601;          // "現在の回転中心は"
constexpr int kStrNoAxis = 62893;         // "サーフェス/フェースに軸がありません。"

// The draw path an entity item of op was picked along (null at the top level).
const KxdrawPATH* PickedPathOf(const Kxoper& op, const KxdbENTITY* e)
{
    for (const Kxoper::PickMARK& m : op.pickMarks)
        if (m.entity.get() == e)
            return KxdrawPATH::IfNotEmpty(m.path.get());
    return nullptr;
}

// The surface of a surface entity or a face.
KxgeomBSPLsrf* SurfaceOf(KxdbENTITY* e)
{
    if (!e)
        return nullptr;
    if (e->TypeCode() == KxdbTypeSurface)
        return static_cast<KxdbTOPbsplSRF*>(e)->Srf();
    if (e->TypeCode() == KxdbTypeFace)
        return static_cast<KxdbFACE*>(e)->GetSurface();
    return nullptr;
}

// The exact box of a face or surface along a path, in model coordinates.
KxgeomBOX ModelBox(KxdbENTITY* e, const KxdrawPATH* path)
{
    KxgeomBOX box(3);
    if (auto* top = dynamic_cast<KxdbTOPent*>(e))
        return top->GetBox(true, path);
    if (e && e->TypeCode() == KxdbTypeFace) {
        const KxgeomBOX own = static_cast<KxdbFACE*>(e)->GetBox();
        if (own.EmptyP())
            return box;
        std::unique_ptr<KxviewMATRIX> m = path ? path->EntXform(nullptr) : nullptr;
        for (int i = 0; i < 8; ++i) {
            double c[3];
            own.Corner(i, c);
            if (m)
                m->XformPt(c);
            box.AddPt(c);
        }
    }
    return box;
}

} // namespace

KxchangeCOA::KxchangeCOA() : Kxoper(kStrChangeCoa, 1)
{
    isTransient = true;
    AddMethod(new KxpickALLptVTXmethod(1, KxLoadString(kStrCoaPrompt), false));
}

KxchangeCOA::~KxchangeCOA()
{
    KxdispITEMS& d = KxGetDispItems();
    while (d.RemoveItem(kDrawVertexPick)) {
    }
    while (d.RemoveItem2(kDrawVertexPick)) {
    }
    KxGetDispState().flags |= kDispRedraw;
}

bool KxchangeCOA::Execute()
{
    const auto items = Items(0);
    if (items.empty() || items.back()->kind != KxargITEM::kEntity)
        return false;
    const auto& item = static_cast<const KxentARGitem&>(*items.back());
    KxrPTR<KxpickENTpt> pt = KxMakePickPoint(item.Entity(), PickedPathOf(*this, item.Entity()),
                                             item.subIndex[0], item.subIndex[1]);
    if (!pt || !pt->ComputePoint())
        return false;
    KxGetMsgStream().PutText(KxLoadString(kStrCoaIs)).PutVec(pt->point, false).EndLine();
    KxCentreViewAt(pt->point);
    return false;
}

KxfaceVIEW::KxfaceVIEW() : Kxoper(kStrFaceView, 1)
{
    isTransient = true;
    auto* m = new KxpickSHOWptMETHOD(1, KxLoadString(kStrFaceViewPrompt), 2);
    m->selTypes = {KxdbTypeSurface, KxdbTypeFace, 0};
    AddMethod(m);
}

bool KxfaceVIEW::Execute()
{
    const auto items = Items(0);
    if (items.empty() || items.back()->kind != KxargITEM::kPickPoint)
        return false;
    const auto& pt = static_cast<const KxpickENTpt&>(*items.back());
    const KxgeomBSPLsrf* srf = SurfaceOf(pt.Entity());
    if (!srf)
        return false;
    double p[3], n[3];
    int normalKind = 0;
    srf->RobustNormal(pt.param[0], pt.param[1], p, n, normalKind);
    if (const std::unique_ptr<KxviewMATRIX> m = pt.PathMatrix())
        m->XformNormal(n);
    const double V[3] = {-pt.rayDir[0], -pt.rayDir[1], -pt.rayDir[2]};
    KxViewFaceAt(V, pt.point, n, ModelBox(pt.Entity(), KxdrawPATH::IfNotEmpty(pt.path.get())));
    return false;
}

KxaxisVIEW::KxaxisVIEW() : Kxoper(kStrAxisView, 1)
{
    isTransient = true;
    auto* m = new KxpickMETHOD(1, KxLoadString(kStrAxisViewPrompt));
    m->selTypes = {KxdbTypeSurface, KxdbTypeFace, 0};
    AddMethod(m);
}

bool KxaxisVIEW::Execute()
{
    const KxviewGEOM view = KxGetViewGeom();
    double V[3], middle[3];
    if (!KxScreenPtToRay(0, 0, view, V, middle))
        return false;
    for (double& c : V)
        c = -c;
    const auto items = Items(0);
    if (items.empty() || items.back()->kind != KxargITEM::kEntity)
        return false;
    KxdbENTITY* e = static_cast<const KxentARGitem&>(*items.back()).Entity();
    const KxdrawPATH* path = PickedPathOf(*this, e);
    const KxgeomBSPLsrf* srf = SurfaceOf(e);
    const KxrPTR<KxanalySRF> analytic = srf ? srf->GetAnalySrf(KxGetTolerances(), 0) : KxrPTR<KxanalySRF>();
    const double* origin = nullptr;
    const double* dir = nullptr;
    if (!analytic || !analytic->OriginAndDirPtrs(origin, dir)) {
        KxGetMsgStream().PutText(KxLoadString(kStrNoAxis)).EndLine();
        return false;
    }
    double B[3] = {origin[0], origin[1], origin[2]};
    double D[3] = {dir[0], dir[1], dir[2]};
    if (path) {
        if (const std::unique_ptr<KxviewMATRIX> m = path->EntXform(nullptr)) {
            m->XformPt(B);
            m->XformUnitVec(D, 3);
        }
    }
    const double dLen = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    if (!(dLen > 0))
        return false;
    for (double& c : D)
        c /= dLen;
    if (D[0] * V[0] + D[1] * V[1] + D[2] * V[2] < 0)
        for (double& c : D)
            c = -c;
    // The box's extreme along D: the end of the part nearest the viewer, its foot on the axis.
    const KxgeomBOX box = ModelBox(e, path);
    if (box.EmptyP())
        return false;
    double best = -1e300;
    for (int i = 0; i < 8; ++i) {
        double c[3];
        box.Corner(i, c);
        best = std::max(best, (c[0] - B[0]) * D[0] + (c[1] - B[1]) * D[1] + (c[2] - B[2]) * D[2]);
    }
    const double P[3] = {B[0] + best * D[0], B[1] + best * D[1], B[2] + best * D[2]};
    KxViewAlongDir(V, P, D, box, true);
    return false;
}

void KxStartChangeCoaCommand()
{
    KxStartOperByID(61237);
}

void KxStartFaceViewCommand()
{
    KxStartOperByID(62899);
}

void KxStartAxisViewCommand()
{
    KxStartOperByID(62900);
}
