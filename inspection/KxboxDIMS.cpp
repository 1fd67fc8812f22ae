#include "inspection/KxboxDIMS.h"

#include <cmath>
#include <memory>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxoccurCOLOR.h"
#include "display/KxviewCMDS.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "inspection/KxdimCMDS.h"
#include "interaction/KxcreatePNT.h"
#include "interaction/KxinspectBBOX.h"
#include "model/Kxcolor.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGROUP.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

// The corner of the box with index a: bit k selects the maximum in dimension k.
void Corner(const KxgeomBOX& B, int a, double* out)
{
    for (int k = 0; k < 3; ++k)
        out[k] = ((a >> k) & 1) ? B.max[k] : B.min[k];
}

} // namespace

KxdimGROUP* KxCreateBoxDims(const KxgeomBOX& B)
{
    KxModelHolder& holder = KxGetModelHolder();
    KxdbMODEL* model = holder.model;
    if (!model || B.EmptyP() || B.min[0] > B.max[0])
        return nullptr;
    const KxdbLCS* lcs = KxActiveLcs();
    std::unique_ptr<KxviewMATRIX> frame;
    if (lcs)
        frame = std::make_unique<KxviewMATRIX>(lcs->Frame(), false);
    // The outline gives the corners in model space (it is not shown).
    const KxrPTR<KxcosmeticBBOX> outline(new KxcosmeticBBOX(B, frame.get()));

    const KxviewGEOM view = KxGetViewGeom();
    double V[3] = {0, 0, -1};
    KxViewRayDir(view, V);

    // The corner nearest the viewer: the first of the smallest depth along the view direction.
    int nearest = 0;
    double best = 0;
    for (int a = 0; a < 8; ++a) {
        double p[3];
        Corner(B, a, p);
        KxdbLCS::LocalToModelPt(lcs, p);
        const double depth = KxDotProduct(p, V, 3);
        if (a == 0 || depth < best) {
            best = depth;
            nearest = a;
        }
    }

    KxdimGROUP* group = model->NewDimGroup(15);
    const double offset = 0.09 * view.viewSize;
    for (int k = 0; k < 3; ++k) {
        double A[3], C[3];
        Corner(B, nearest, A);
        Corner(B, nearest ^ (1 << k), C);
        // The two directions out of the box across the edge: (y, z) for x, (z, x) for y, (x, y)
        // for z.
        double cand[2][3] = {{0, 0, 0}, {0, 0, 0}};
        double model2[2][3];
        for (int j = 0; j < 2; ++j) {
            const int axis = (k + 1 + j) % 3;
            cand[j][axis] = ((nearest >> axis) & 1) ? 1.0 : -1.0;
            std::copy_n(cand[j], 3, model2[j]);
            KxdbLCS::LocalToModelVec(lcs, model2[j]);
        }
        const int o = KxDotProduct(model2[0], V, 3) > KxDotProduct(model2[1], V, 3) ? 0 : 1;
        const int s = 1 - o;
        double X[3];
        for (int i = 0; i < 3; ++i)
            X[i] = 0.5 * (A[i] + C[i]) + offset * cand[o][i];
        KxdbLCS::LocalToModelPt(lcs, X);
        KxdbLCS::LocalToModelPt(lcs, A);
        KxdbLCS::LocalToModelPt(lcs, C);
        KxscreenRAY ray;
        std::copy_n(X, 3, ray.point);
        KxScaleVector(ray.dir, -1.0, model2[s], 3);
        std::copy_n(model2[o], 3, ray.up);
        if (KxdbLINEARdimension* dim = KxCreate2ptDim(C, A, ray, -1))
            group->AddMember(dim);
    }

    // The twelve edges: around the low square, around the high square, and the four between. The
    // edges across a dimension in which the box is flat have no length and make no line.
    static constexpr int kEdges[12][2] = {{0, 2}, {2, 4}, {4, 6}, {6, 0}, {1, 3}, {3, 5},
                                          {5, 7}, {7, 1}, {0, 1}, {2, 3}, {4, 5}, {6, 7}};
    const double shortest = KxGetTolerances().CompAcc() * std::sqrt(KxSqrDistance(B.min, B.max, 3));
    for (const auto& e : kEdges) {
        const double* p = outline->corners[e[0]];
        const double* q = outline->corners[e[1]];
        if (std::sqrt(KxSqrDistance(p, q, 3)) <= shortest)
            continue;
        const KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(p, q, 1, 3);
        if (!seg)
            continue;
        auto* line = new KxdbTOPbsplCRV(seg.get(), model); // the model owns it
        KxSetEntColor(line, KxGetColorTable().Current());
        line->SetDrawingEntFlag(true);
        group->AddMember(line);
        line->BuildMesh(holder.modelSize, holder.surfaceSize, 0);
    }
    KxShowCreated();
    return group;
}

KxmodelBOXdim::KxmodelBOXdim() : Kxoper(62929, 0) {}

bool KxmodelBOXdim::Execute()
{
    KxgeomBOX box(3);
    if (KxShowModelBox(false, box))
        KxCreateBoxDims(box);
    return false;
}

KxobjectBOXdim::KxobjectBOXdim() : Kxoper(62930, 1)
{
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(62903));
    pick->selTypes = {KxdbTypeInstance, KxdbTypeBody, KxdbTypeSurface, KxdbTypeCurve, 0};
    AddMethod(pick);
}

bool KxobjectBOXdim::Execute()
{
    KxgeomBOX box(3);
    if (KxShowObjectBox(*this, false, box))
        KxCreateBoxDims(box);
    return false;
}
