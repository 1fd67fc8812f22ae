/*
 * Turns picks and a clicked screen position into linear dimensions. A command's constructor sets
 * up its arguments in order with the screen position last, and its Execute takes the distance
 * first, then reads the click, then hands points, directions and value to a creation function. The
 * creation functions defined here build the dimension in the current model and attach a generation
 * record, from which it can be laid out again later. The commands hold no state of their own
 * between runs, and their Execute returns false on every path, so the result does not tell whether
 * a dimension was made.
 */
#include "inspection/KxdimPARALLEL.h"

#include <cmath>
#include <string>
#include <vector>

#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxvecMATH.h"
#include "inspection/KxdimCMDS.h"
#include "inspection/KxmeasureCMDS.h"
#include "interaction/KxmeasSHOW.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxplaneMETHOD.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGENinfo.h"
#include "resources/KxstringTABLE.h"

namespace
{

// Selection type that stands in the same list as the KxdbType values; only the command for two
// surfaces accepts it.
constexpr int32_t kSelFacet = 31;
constexpr int32_t kPickPrompt = 62401;
constexpr int32_t kScreenPrompt = 62400;

void ErrorLine(int32_t id)
{
    KxGetMsgStream().PutErrorTag().PutText(KxLoadString(id)).EndLine();
}

void InfoLine(int32_t id)
{
    KxGetMsgStream().PutInfoTag().PutText(KxLoadString(id)).EndLine();
}

// The type list must end with 0, as every list passed here does. With count 2 a single method
// collects both picks, so they become items 0 and 1 of one argument.
KxpickSHOWptMETHOD* ShowMethod(std::vector<int32_t> types, int32_t count = 1)
{
    auto* m = new KxpickSHOWptMETHOD(count, KxLoadString(kPickPrompt), 2);
    m->selTypes = std::move(types);
    return m;
}

KxpickSCRNmethod* ScreenMethod()
{
    return new KxpickSCRNmethod(1, KxLoadString(kScreenPrompt));
}

std::vector<int32_t> SurfaceFaceTypes()
{
    return {KxdbTypeSurface, KxdbTypeFace, 0};
}

std::vector<int32_t> CurveTypes()
{
    return {KxdbTypeCurve, KxdbTypeEdge, 0};
}

} // namespace

// ---------------------------------------------------------------------------------------
// The creation functions

KxdbLINEARdimension* KxCreateCrvSrfDistDim(double value, const double* A, const double* V, const double* B,
                                           const double* W, const KxscreenRAY& ray, double textSize)
{
    // Without a current model nothing is built and the caller gets null, which the commands test
    // before they write their info line.
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!model)
        return nullptr;
    // Taken before the build, so that the box cannot include the new dimension.
    const KxgeomBOX before = KxDimViewBox(false);
    KxrPTR<KxdbLINEARdimension> dim =
        KxBuildCrvSrfDistDim(model, value, A, V, B, W, ray, KxActiveLcs(), textSize);
    double placement[3][3];
    KxDimPlacement(ray, placement);
    // The value travels separately from the record: when this kind is laid out again, the number
    // is read from an attribute of the dimension, and without it the layout is skipped.
    KxFinishNewDim(*dim, before, &value, std::make_unique<KxcrvsrfPARALgenINFO>(A, V, B, W, placement));
    return dim.get();
}

KxdbLINEARdimension* KxCreateCrvTangDistDim(double value, const double* A, const double* T, const double* B,
                                            const KxscreenRAY& ray, double textSize)
{
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!model)
        return nullptr;
    const KxgeomBOX before = KxDimViewBox(false);
    KxrPTR<KxdbLINEARdimension> dim =
        KxBuildCrvTangDistDim(model, value, A, T, B, ray, KxActiveLcs(), textSize);
    double placement[3][3];
    KxDimPlacement(ray, placement);
    // The record takes A, B, T while the builder above takes A, T, B. All are plain double
    // pointers, so the compiler would not notice a swap.
    KxFinishNewDim(*dim, before, &value, std::make_unique<KxcrvTANGgenINFO>(A, B, T, placement));
    return dim.get();
}

// ---------------------------------------------------------------------------------------
// Two surfaces

KxsrfPARALdistDIM::KxsrfPARALdistDIM() : Kxoper(61317, 2)
{
    // The order of the AddMethod calls fixes the argument numbers: the pair of picks is argument 0
    // and the click argument 1, the index that Execute gives to KxDimScreenArg.
    AddMethod(ShowMethod({KxdbTypeSurface, KxdbTypeFace, kSelFacet, 0}, 2));
    AddMethod(ScreenMethod());
}

bool KxsrfPARALdistDIM::Execute()
{
    KxpickGEOM g1, g2;
    double r = 0;
    KxscreenRAY ray;
    // The click is read only after the measurement has succeeded; a result below 1 ends the
    // command without a dimension.
    if (KxPickedSrfSrfDist(*this, g1, g2, r) < 1 || !KxDimScreenArg(*this, 1, ray))
        return false;
    KxCreateDirDistDim(r, g1.item->point, g2.item->point, g1.dir, ray, -1);
    return false;
}

// ---------------------------------------------------------------------------------------
// A surface and a curve

KxcrvsrfPARALdistDIM::KxcrvsrfPARALdistDIM() : Kxoper(61318, 3)
{
    AddMethod(ShowMethod(SurfaceFaceTypes()));
    AddMethod(ShowMethod(CurveTypes()));
    AddMethod(ScreenMethod());
}

bool KxcrvsrfPARALdistDIM::Execute()
{
    KxpickGEOM gs, gc;
    // Both start at -1, meaning not found, so that 0 stays a valid distance for picks that touch.
    double planeDist = -1, tangentDist = -1;
    KxscreenRAY ray;
    if (KxPickedSrfCrvDist(*this, gs, gc, planeDist, &tangentDist) < 0 || !KxDimScreenArg(*this, 2, ray))
        return false;
    KxRemoveLastShown();
    const double* A = gc.item->point;
    const double* B = gs.item->point;
    // The tangent distance wins over the plane distance when both were found. It needs the curve's
    // direction as well as the surface's, hence the other creation function.
    if (tangentDist >= 0) {
        if (KxCreateCrvSrfDistDim(tangentDist, A, gc.dir, B, gs.dir, ray, -1))
            InfoLine(62629);
    } else if (KxCreateDirDistDim(planeDist, A, B, gs.dir, ray, -1)) {
        InfoLine(62630);
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Two curves

KxcrvPARALdistDIM::KxcrvPARALdistDIM() : Kxoper(61319, 2)
{
    AddMethod(ShowMethod(CurveTypes(), 2));
    AddMethod(ScreenMethod());
}

bool KxcrvPARALdistDIM::Execute()
{
    KxpickGEOM g1, g2;
    KxcrvPARALdist d;
    KxscreenRAY ray;
    if (KxPickedCrvCrvDist(*this, g1, g2, &d) < 0 || !KxDimScreenArg(*this, 1, ray))
        return false;
    // The dimension stands in for the graphic of each distance found.
    for (const double found : {d.plane, d.tangent, d.crvPlane})
        if (found >= 0)
            KxRemoveLastShown();
    const double* P1 = g1.item->point;
    const double* P2 = g2.item->point;
    // Only one distance is dimensioned, in the order tangent, curve plane, plane. With plane 12,
    // tangent 0 and crvPlane -1, two graphics are removed above and the tangent distance 0 is laid
    // out.
    if (d.tangent >= 0) {
        double T[3];
        if (KxPickTangentAt(g1, T) && KxCreateCrvTangDistDim(d.tangent, P1, T, P2, ray, -1))
            InfoLine(62633);
    } else if (d.crvPlane >= 0) {
        // The two picks have different roles: the first point and direction belong to the pick
        // that KxPlanarClassP rejects, and the direction measured along comes from the other. If
        // the first pick is the planar one, points and directions are swapped together.
        const bool made = !KxPlanarClassP(g1.cls)
                              ? KxCreateCrvSrfDistDim(d.crvPlane, P1, g1.dir, P2, g2.dir, ray, -1) != nullptr
                              : KxCreateCrvSrfDistDim(d.crvPlane, P2, g2.dir, P1, g1.dir, ray, -1) != nullptr;
        if (made)
            InfoLine(62634);
    } else if (d.plane >= 0) {
        if (KxCreateDirDistDim(d.plane, P1, P2, g1.dir, ray, -1))
            InfoLine(62635);
    } else {
        ErrorLine(62636);
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// A plane and a surface

KxsrfplPARALdistDIM::KxsrfplPARALdistDIM() : Kxoper(61320, 3)
{
    // The plane comes first, so the pick is argument 1 and the click argument 2.
    AddMethod(new KxplaneMETHOD(0, std::u16string()));
    AddMethod(ShowMethod(SurfaceFaceTypes()));
    AddMethod(ScreenMethod());
}

KxsrfplPARALdistDIM::~KxsrfplPARALdistDIM()
{
    KxRequestRedraw();
}

bool KxsrfplPARALdistDIM::Execute()
{
    double O[3], N[3], r = 0;
    KxpickGEOM gs;
    KxscreenRAY ray;
    if (KxPlaneSrfParallelDist(*this, O, N, gs, r) < 1 || !KxDimScreenArg(*this, 2, ray))
        return false;
    KxCreateDirDistDim(r, gs.item->point, O, N, ray, -1);
    return false;
}

// ---------------------------------------------------------------------------------------
// A plane and a curve

KxcrvplPARALdistDIM::KxcrvplPARALdistDIM() : Kxoper(61321, 3)
{
    AddMethod(new KxplaneMETHOD(0, std::u16string()));
    AddMethod(ShowMethod(CurveTypes()));
    AddMethod(ScreenMethod());
}

KxcrvplPARALdistDIM::~KxcrvplPARALdistDIM()
{
    KxRequestRedraw();
}

bool KxcrvplPARALdistDIM::Execute()
{
    double O[3], N[3], planeDist = -1, tangentDist = -1;
    KxpickGEOM gc;
    KxscreenRAY ray;
    // Here only a negative result is a failure, unlike the surface command, which also stops at 0.
    if (KxPlaneCrvParallelDist(*this, O, N, gc, planeDist, &tangentDist) < 0 ||
        !KxDimScreenArg(*this, 2, ray))
        return false;
    KxRemoveLastShown();
    const double* A = gc.item->point;
    const double* B = O;
    if (tangentDist >= 0) {
        if (KxCreateCrvSrfDistDim(tangentDist, A, gc.dir, B, N, ray, -1))
            InfoLine(62637);
    } else if (KxCreateDirDistDim(planeDist, A, B, N, ray, -1)) {
        InfoLine(62638);
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// A plane and a point

KxpntplPARALdistDIM::KxpntplPARALdistDIM() : Kxoper(61322, 3)
{
    AddMethod(new KxplaneMETHOD(0, std::u16string()));
    AddMethod(new KxpickALLptVTXmethod(1, KxLoadString(kPickPrompt), true));
    AddMethod(ScreenMethod());
}

KxpntplPARALdistDIM::~KxpntplPARALdistDIM()
{
    KxRequestRedraw();
}

bool KxpntplPARALdistDIM::Execute()
{
    double O[3], N[3], P[3];
    if (!KxPlaneMethodResult(*this, 0, O, N) || !KxItemModelPoint(*this, 1, 0, P))
        return false;
    // Dividing by the squared length below makes the projection right for a normal of any length;
    // a zero normal has no direction and is refused.
    const double nn = KxDotProduct(N, N, 3);
    if (nn <= 0)
        return false;
    // P moved along the normal into the plane.
    double w[3], F[3];
    // Example: O = (0,0,0), N = (0,0,2), P = (1,1,5) give w = (-1,-1,-5), a factor of -10 / 4 =
    // -2.5, F = (1,1,0) and the value 5. The value is never negative, whichever side of the plane
    // P lies on.
    KxSubVectors(w, O, P, 3);
    KxVecAddScaled(F, P, KxDotProduct(w, N, 3) / nn, N, 3);
    const double value = std::sqrt(KxSqrDistance(P, F, 3));
    KxscreenRAY ray;
    if (!KxDimScreenArg(*this, 2, ray))
        return false;
    KxCreateDirDistDim(value, P, O, N, ray, -1);
    return false;
}
