#include "interaction/KxvertexMARKS.h"

#include <memory>
#include <string>

#include "display/KxentDRAW.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxanalyCRV.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "interaction/Kxoper.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxtopoWALK.h"

namespace
{

// The centre of a circle or an ellipse; false for other curves.
bool ConicCentre(const KxgeomBSPLcrv& crv, double c[3])
{
    const KxrPTR<KxanalyCRV> a = crv.GetAnalyCrv(KxGetTolerances(), false);
    if (!a)
        return false;
    const double* p = nullptr;
    if (a->kind == KxanalyCRV::KIND_CIRCLE)
        p = static_cast<const Kxcircle&>(*a).centre;
    else if (a->kind == KxanalyCRV::KIND_ELLIPSE)
        p = static_cast<const Kxellipse&>(*a).centre;
    if (!p)
        return false;
    std::copy(p, p + 3, c);
    return true;
}

// The points go into the marks model placed by the transform of the occurrence (none: as they are).
struct MARKsink {
    KxdbMODEL& marks;
    const KxviewMATRIX* xf = nullptr;
    int count = 0;

    void Add(const double p[3], const std::u16string& name)
    {
        double q[3] = {p[0], p[1], p[2]};
        if (xf)
            xf->XformPt(q);
        new KxdbTOPpt(q[0], q[1], q[2], &marks, name.c_str()); // owned by the model
        ++count;
    }
};

void CurveMarks(const KxgeomBSPLcrv& crv, const std::u16string& name, MARKsink& sink)
{
    double s[3], e[3], c[3];
    if (crv.EvalDerivs(crv.RangeStart(), 0, s, false, false) != 0 ||
        crv.EvalDerivs(crv.RangeEnd(), 0, e, true, false) != 0)
        return;
    sink.Add(s, name + u"_StartPoint");
    sink.Add(e, name + u"_EndPoint");
    if (ConicCentre(crv, c))
        sink.Add(c, name + u"_CtrPoint");
}

// Assemblies deeper than this are not entered (the drawing stops there too).
constexpr int kMaxNesting = 50;

// The marks of one entity along its occurrence path (empty for a top-level entity).
void EntityMarks(KxdbTOPent& e, KxdrawPATH& path, MARKsink& sink, int depth)
{
    const KxdrawPATH* along = KxdrawPATH::IfNotEmpty(&path);
    if (e.BlankFlag() || e.BlankedP(along) || e.DrawingEntP())
        return;
    switch (e.TypeCode()) {
    case KxdbTypeCurve:
        if (const KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV&>(e).Crv())
            CurveMarks(*c, e.FullName(), sink);
        return;
    case KxdbTypeComposite: {
        const auto& comp = static_cast<const KxdbCOMPOSITE&>(e);
        for (int32_t i = 0; i < comp.MemberCount(); ++i)
            if (const KxdbBSPLcrv* m = comp.Member(i); m && m->Crv())
                CurveMarks(*m->Crv(), e.FullName() + u"_" + m->FullName(), sink);
        return;
    }
    case KxdbTypeBody: {
        KxtopoWALK walk(static_cast<KxdbBODY&>(e));
        while (KxdbEDGE* edge = walk.NextEdge()) {
            double c[3];
            if (edge->SeamP() || edge->BlankedP(along) || !edge->Crv() || !ConicCentre(*edge->Crv(), c))
                continue;
            sink.Add(c, edge->FullName() + u"_CtrPoint");
        }
        return;
    }
    case KxdbTypeInstance: {
        auto& inst = static_cast<KxdbINSTANCE&>(e);
        KxdbINSTgroup* g = inst.Group();
        if (!g || depth >= kMaxNesting)
            return;
        path.Push(&inst);
        const std::unique_ptr<KxviewMATRIX> xf = KxPathXform(&path);
        const KxviewMATRIX* outer = sink.xf;
        for (const auto& m : g->Members()) {
            sink.xf = xf.get();
            if (m)
                EntityMarks(*m, path, sink, depth + 1);
        }
        sink.xf = outer;
        path.PopLast();
        return;
    }
    default:
        return;
    }
}

} // namespace

int KxAddVertexMarkPoints(const KxdbMODEL& source, KxdbMODEL& marks)
{
    MARKsink sink{marks};
    for (KxdbTOPent* e : source.Table().Items()) {
        if (!e || (e->TypeCode() == KxdbTypeInstance && !static_cast<const KxdbINSTANCE*>(e)->TopLevelP()))
            continue;
        KxdrawPATH path;
        EntityMarks(*e, path, sink, 0);
    }
    return sink.count;
}

void KxpickDRAWvtices::Draw(Kxcolor* defaultColor)
{
    if (KxdbMODEL* model = KxGetModelHolder().model; model && modelVertices)
        KxDrawModelVertices(*model);
    if (!marksModel)
        return;
    for (KxdbTOPent* e : marksModel->Table().Items()) {
        if (!e)
            continue;
        if (!built)
            KxBuildEntLists(*e, 1.0, 1.0, false);
        KxDrawEnt(*e, nullptr, defaultColor);
    }
    built = true;
}

void KxpickDRAWvtices::DrawForPick(KxbasicARRAY<KxdbTOPent*>& pickTable)
{
    if (!marksModel)
        return;
    for (KxdbTOPent* e : marksModel->Table().Items()) {
        if (!e)
            continue;
        if (!built)
            KxBuildEntLists(*e, 1.0, 1.0, false);
        KxDrawEntForPick(*e, nullptr, pickTable);
    }
    built = true;
}

void KxpickDRAWvtices::AddBox(KxgeomBOX&)
{
    // The marks lie on the model's own entities: they never widen the view.
}

KxdrawITEM* KxNewVertexMarks(Kxoper& op)
{
    // A drawing shown alone has neither vertices nor marks to offer.
    if (KxGetDispItems().context == kContextDrawing) {
        auto* none = new KxpickDRAWvtices(nullptr); // counted: the item arrays hold it
        none->modelVertices = false;
        return none;
    }
    if (!op.tempModel) {
        op.tempModel = std::make_unique<KxdbMODEL>();
        if (const KxdbMODEL* model = KxGetModelHolder().model)
            KxAddVertexMarkPoints(*model, *op.tempModel);
    }
    return new KxpickDRAWvtices(op.tempModel.get()); // counted: the item arrays hold it
}
