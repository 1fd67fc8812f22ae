#include "interaction/KxvertexMARKS.h"

#include <memory>
#include <string>

#include "display/KxentDRAW.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxanalyCRV.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "interaction/Kxoper.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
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

int AddPoint(const double p[3], const std::u16string& name, KxdbMODEL& marks)
{
    new KxdbTOPpt(p[0], p[1], p[2], &marks, name.c_str()); // owned by the model
    return 1;
}

int CurveMarks(const KxgeomBSPLcrv& crv, const std::u16string& name, KxdbMODEL& marks)
{
    double s[3], e[3], c[3];
    if (crv.EvalDerivs(crv.RangeStart(), 0, s, false, false) != 0 ||
        crv.EvalDerivs(crv.RangeEnd(), 0, e, true, false) != 0)
        return 0;
    int n = AddPoint(s, name + u"_StartPoint", marks) + AddPoint(e, name + u"_EndPoint", marks);
    if (ConicCentre(crv, c))
        n += AddPoint(c, name + u"_CtrPoint", marks);
    return n;
}

} // namespace

int KxAddVertexMarkPoints(const KxdbMODEL& source, KxdbMODEL& marks)
{
    int n = 0;
    for (KxdbTOPent* e : source.Table().Items()) {
        if (!e || e->BlankFlag() || e->DrawingEntP())
            continue;
        switch (e->TypeCode()) {
        case KxdbTypeCurve:
            if (const KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV*>(e)->Crv())
                n += CurveMarks(*c, e->FullName(), marks);
            break;
        case KxdbTypeComposite: {
            const auto* comp = static_cast<const KxdbCOMPOSITE*>(e);
            for (int32_t i = 0; i < comp->MemberCount(); ++i)
                if (const KxdbBSPLcrv* m = comp->Member(i); m && m->Crv())
                    n += CurveMarks(*m->Crv(), e->FullName() + u"_" + m->FullName(), marks);
            break;
        }
        case KxdbTypeBody: {
            KxtopoWALK walk(*static_cast<const KxdbBODY*>(e));
            while (KxdbEDGE* edge = walk.NextEdge()) {
                double c[3];
                if (edge->SeamP() || edge->BlankedP(nullptr) || !edge->Crv() || !ConicCentre(*edge->Crv(), c))
                    continue;
                n += AddPoint(c, edge->FullName() + u"_CtrPoint", marks);
            }
            break;
        }
        default:
            break;
        }
    }
    return n;
}

void KxpickDRAWvtices::Draw(Kxcolor* defaultColor)
{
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
    if (!op.tempModel) {
        op.tempModel = std::make_unique<KxdbMODEL>();
        if (const KxdbMODEL* model = KxGetModelHolder().model)
            KxAddVertexMarkPoints(*model, *op.tempModel);
    }
    return new KxpickDRAWvtices(op.tempModel.get()); // counted: the item arrays hold it
}
