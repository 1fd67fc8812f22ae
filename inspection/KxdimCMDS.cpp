/*
 * Runs the point, distance and ordinate dimension commands and the creation sequence that the
 * other dimension commands share. A command gathers its points as argument 0 and a screen position
 * as argument 1; Execute then measures, takes the box of the current view, has the dimension built
 * and hands it to KxFinishNewDim. That step attaches the value and the generation record, adds the
 * dimension to the display and brings the view data up to date. The view box has to be taken
 * before the dimension is added, because the finishing step compares the two. Two tables tie menu
 * ids to command ids and command ids to the classes that run them.
 */
#include "inspection/KxdimCMDS.h"

#include <algorithm>
#include <cmath>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxmouseVIEW.h"
#include "display/KxoccurCOLOR.h"
#include "display/KxviewPARAMS.h"
#include "foundation/Kxattri.h"
#include "foundation/KxvecMATH.h"
#include "inspection/KxboxDIMS.h"
#include "inspection/KxdimCHAMFER.h"
#include "inspection/KxdimCRVCMDS.h"
#include "inspection/KxdimMOVE.h"
#include "inspection/KxdimPARALLEL.h"
#include "inspection/KxdimREGEN.h"
#include "interaction/KxcreatePNT.h"
#include "inspection/KxmeasureCMDS.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "model/Kxcolor.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kScreenPrompt = 62400;

// Only a flag is set, so calling this again within one command changes nothing further.
void AskRedraw()
{
    KxGetDispState().flags |= kDispRedraw;
}

KxpickALLptVTXmethod* PointMethod(int32_t count, int32_t prompt)
{
    return new KxpickALLptVTXmethod(count, KxLoadString(prompt), true);
}

KxpickSCRNmethod* ScreenMethod()
{
    return new KxpickSCRNmethod(1, KxLoadString(kScreenPrompt));
}

// One separating axis is enough. The comparison is strict, so boxes that just touch are not apart:
// with x ranges 0..10 and 10..20 the test 10 < 10 fails, while 0..10 and 10.5..20 are apart
// whatever y and z say.
bool ApartP(const KxgeomBOX& a, const KxgeomBOX& b)
{
    for (int k = 0; k < 3; ++k)
        if (a.max[k] < b.min[k] || b.max[k] < a.min[k])
            return true;
    return false;
}

// Any letter other than X and Y counts as Z, here and in AxisIndex, so the two agree for every
// input.
uint8_t Letter(char16_t axis)
{
    return axis == u'X' ? 'X' : axis == u'Y' ? 'Y' : 'Z';
}

// The index also serves as an offset into runs of consecutive ids, so X, Y and Z must keep the
// order 0, 1, 2: for Y, 61314 + 1 gives command 61315.
int32_t AxisIndex(char16_t axis)
{
    return axis == u'X' ? 0 : axis == u'Y' ? 1 : 2;
}

// Rows stand in menu order, so neither id column is sorted. The first number is the menu id and
// the second the command id, which needs an entry in kDimensionOpers below; a new command takes a
// row in both tables.
constexpr KxmenuCMD kDimCmds[] = {
    {32975, 61312, "", "点の位置"},
    {32956, 61313, "2点間距離", "3D"},
    {33211, 63021, "2点間距離", "X縦座標"},
    {33212, 63022, "2点間距離", "Y縦座標"},
    {33215, 63023, "2点間距離", "Z縦座標"},
    {33021, 61314, "点の座標", "X縦座標"},
    {33022, 61315, "点の座標", "Y縦座標"},
    {33023, 61316, "点の座標", "Z縦座標"},
    {32958, 61317, "平行距離", "二つのサーフェス/フェース/ファセット"},
    {32960, 61318, "平行距離", "サーフェス/フェースと曲線/エッジ"},
    {32959, 61319, "平行距離", "二つの曲線/エッジ"},
    {32961, 61320, "平行距離", "平面とサーフェス/フェース", true},
    {32962, 61321, "平行距離", "平面と曲線/エッジ"},
    {32963, 61322, "平行距離", "平面と点"},
    {32971, 61323, "円/重心 半径", "曲線/エッジ"},
    {32974, 61324, "円/重心 半径", "サーフェス/フェース 等曲線"},
    {33098, 62935, "円/重心 半径", "3点円"},
    {33169, 63000, "", "丸め/フィレット/面取り"},
    {32976, 61325, "", "2曲線/エッジ 角度"},
    {32991, 61326, "", "直線/ストレート・エッジ 長さ"},
    {33094, 62929, "延長", "全てのモデル"},
    {33096, 62930, "延長", "要素を選択"},
    {33058, KxmoveDIM::kId, "", "寸法を移動", true},
};

} // namespace

// ---------------------------------------------------------------------------
// The creation sequence

KxgeomBOX KxDimViewBox(bool enlarge)
{
    KxgeomBOX box(3);
    KxViewBox(KxGetViewParams(), box);
    // An empty box is returned as it is, since KxFinishNewDim tests for emptiness to decide
    // whether a refit makes sense.
    if (enlarge && !box.EmptyP())
        box.Enlarge(0.15);
    return box;
}

// Row 0 is the point, row 1 the view direction and row 2 the up vector; the generation records are
// all given the rows in this order.
void KxDimPlacement(const KxscreenRAY& ray, double placement[3][3])
{
    std::copy_n(ray.point, 3, placement[0]);
    std::copy_n(ray.dir, 3, placement[1]);
    std::copy_n(ray.up, 3, placement[2]);
}

bool KxDimScreenArg(const Kxoper& op, int arg, KxscreenRAY& ray)
{
    return op.GetArgPoint(arg, ray.point, ray.dir, ray.up);
}

// Takes over gen and expects before to be the view box from the time before the dimension was
// added. Callers without a single shown number (point, ordinate and angle dimensions) pass a null
// value, and no "lndim" attribute is written for them.
void KxFinishNewDim(KxdbDIMENSION& dim, const KxgeomBOX& before, const double* value,
                    std::unique_ptr<KxdimGENinfo> gen)
{
    if (value)
        KxAttriAdd(dim.Attributes(), "lndim", KxattriDouble, KxattriVALUE::Double(*value));
    dim.SetGenInfo(std::move(gen));
    // The current colour; on a shown drawing sheet the dimension joins it, which is said.
    KxAddEntToViewOrDrawing(&dim);
    KxModelHolder& holder = KxGetModelHolder();
    if (holder.model) {
        // GetSize returns the model size and hands the surface size back through srf. Both cached
        // sizes are renewed only now, after the dimension has been added.
        double srf = 0.0;
        holder.modelSize = holder.model->GetSize(srf);
        holder.surfaceSize = srf;
    }
    KxviewPARAMS& params = KxGetViewParams();
    KxViewDepthFromExtents(params);
    const KxgeomBOX box = dim.GetBox(true, nullptr);
    // The view is refitted only when the dimension lies wholly outside the earlier box. With x
    // from 0 to 100 before, a dimension from 120 to 140 is apart and causes a refit; one from 90
    // to 140 overlaps in x and, if y and z overlap too, leaves the view alone. An empty box on
    // either side also leaves it alone.
    if (!box.EmptyP() && !before.EmptyP() && ApartP(box, before)) {
        // The box is worked out again because before does not contain the new dimension.
        KxgeomBOX all(3);
        KxViewBox(params, all);
        KxSetStandardView(0, all, true);
    }
    AskRedraw();
}

// The local counted pointer gives up its reference on return, so the result is a borrowed pointer;
// the commands here only test it for null. Null means there was no model, and in that case no
// redraw has been requested.
KxdbLINEARdimension* KxCreate2ptDim(const double* A, const double* B, const KxscreenRAY& ray, double textSize)
{
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!model)
        return nullptr;
    const KxgeomBOX before = KxDimViewBox(false);
    KxrPTR<KxdbLINEARdimension> dim = KxBuild2ptDim(model, A, B, ray, KxActiveLcs(), textSize);
    // The straight distance in space, whatever the view: from (0, 0, 0) to (3, 4, 12) it is the
    // root of 9 + 16 + 144, so 13.
    const double value = std::sqrt(KxSqrDistance(A, B, 3));
    double placement[3][3];
    KxDimPlacement(ray, placement);
    KxFinishNewDim(*dim, before, &value, std::make_unique<Kx2ptGENinfo>(A, B, placement));
    return dim.get();
}

// The value is taken as measured and not worked out again from A, B and D, so the caller must pass
// the number that fits them: it goes into both the layout and the "lndim" attribute.
KxdbLINEARdimension* KxCreateDirDistDim(double value, const double* A, const double* B, const double* D,
                                        const KxscreenRAY& ray, double textSize)
{
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!model)
        return nullptr;
    const KxgeomBOX before = KxDimViewBox(false);
    KxrPTR<KxdbLINEARdimension> dim = KxBuildDirDistDim(model, value, A, B, D, ray, KxActiveLcs(), textSize);
    double placement[3][3];
    KxDimPlacement(ray, placement);
    KxFinishNewDim(*dim, before, &value, std::make_unique<KxsrfPARALgenINFO>(A, B, D, placement));
    return dim.get();
}

// ---------------------------------------------------------------------------
// Point location

KxptLOCdim::KxptLOCdim() : Kxoper(61312, 2)
{
    AddMethod(PointMethod(1, 62405));
    AddMethod(ScreenMethod());
}

// The marks stay through Execute and go with the command object, whether or not a dimension was
// made.
KxptLOCdim::~KxptLOCdim()
{
    KxDropVertexMarks();
}

bool KxptLOCdim::Execute()
{
    const auto items = Items(0);
    double P[3];
    KxscreenRAY ray;
    // The last item is the one dimensioned. Emptiness is tested first because the index would
    // otherwise be -1.
    if (items.empty() || !KxItemModelPoint(*this, 0, int(items.size()) - 1, P) ||
        !KxDimScreenArg(*this, 1, ray))
        return false;
    const KxgeomBOX before = KxDimViewBox(true);
    KxdbPOINTdimension* dim = KxMakePointDim(P, ray, nullptr, -1);
    if (!dim)
        return false;
    double placement[3][3];
    KxDimPlacement(ray, placement);
    KxFinishNewDim(*dim, before, nullptr, std::make_unique<KxptDIMgenINFO>(P, placement));
    return false;
}

// ---------------------------------------------------------------------------
// Distance of two points

KxptDISTdim::KxptDISTdim() : Kxoper(61313, 2)
{
    AddMethod(PointMethod(2, 62399));
    AddMethod(ScreenMethod());
}

KxptDISTdim::~KxptDISTdim()
{
    KxDropVertexMarks();
}

bool KxptDISTdim::Execute()
{
    double p1[3], p2[3];
    KxscreenRAY ray;
    // KxReportPointDistance also fills p1 and p2, so it has to run before the dimension is created
    // from them.
    if (!KxReportPointDistance(*this, p1, p2) || !KxDimScreenArg(*this, 1, ray))
        return false;
    // A dimension that was made has already asked for the redraw in KxFinishNewDim; only the
    // failing case needs it here.
    if (!KxCreate2ptDim(p1, p2, ray, -1))
        AskRedraw();
    return false;
}

// ---------------------------------------------------------------------------
// Ordinates

KxpntORDINATEdim::KxpntORDINATEdim(char16_t letter) : Kxoper(61314 + AxisIndex(letter), 2), axis(letter)
{
    AddMethod(PointMethod(KxargMETHOD::kAnyCount, 62402 + AxisIndex(letter)));
    AddMethod(ScreenMethod());
}

KxpntORDINATEdim::~KxpntORDINATEdim()
{
    KxDropVertexMarks();
}

// Gives four numbers a point, the stride that Execute relies on when it counts and steps through
// them. A pick without a model point is left out, so there may be fewer tuples than picks.
std::vector<double> KxpntORDINATEdim::CollectPoints(uint8_t axisLetter) const
{
    const int32_t index = axisLetter == 'X' ? 0 : axisLetter == 'Y' ? 1 : 2;
    const KxdbLCS* lcs = KxActiveLcs();
    std::vector<double> tuples;
    tuples.reserve(4 * Items(0).size());
    for (int j = 0; j < int(Items(0).size()); ++j) {
        double p[3];
        if (!KxItemModelPoint(*this, 0, j, p))
            continue;
        // The conversion works in place, so it gets a copy; the tuple needs the model point as
        // well as the local coordinate.
        double local[3] = {p[0], p[1], p[2]};
        KxdbLCS::ModelToLocalPt(lcs, local);
        tuples.insert(tuples.end(), {p[0], p[1], p[2], local[index]});
    }
    KxSortOrdinateTuples(tuples);
    return tuples;
}

bool KxpntORDINATEdim::Execute()
{
    const uint8_t letter = Letter(axis);
    const std::vector<double> tuples = CollectPoints(letter);
    KxscreenRAY ray;
    KxdbMODEL* model = KxGetModelHolder().model;
    if (tuples.empty() || !KxDimScreenArg(*this, 1, ray) || !model)
        return false;
    const KxgeomBOX before = KxDimViewBox(true);
    // Three points give 12 numbers and a count of 3; the third tuple starts at index 8.
    const int32_t count = int32_t(tuples.size() / 4);
    KxrPTR<KxdbORDINATEdimension> dim = KxBuildOrdinateDim(model, tuples, letter, ray, KxActiveLcs(), -1,
                                                           std::vector<double>(size_t(count), 0.0));
    if (!dim)
        return false;
    double placement[3][3];
    KxDimPlacement(ray, placement);
    KxFinishNewDim(*dim, before, nullptr,
                   std::make_unique<KxordGENinfo>(tuples.data(), count, 4, letter, placement));
    // Each marker reads the first three numbers of its tuple, the model point.
    for (int32_t j = 0; j < count; ++j)
        KxAppendCosmetic(new KxcosmeticPOINT(&tuples[size_t(4 * j)])); // counted: the cosmetic list holds it
    AskRedraw();
    return false;
}

Kx2pntORDINATEdim::Kx2pntORDINATEdim(char16_t letter) : Kxoper(63021 + AxisIndex(letter), 2), axis(letter)
{
    AddMethod(PointMethod(2, 63024 + AxisIndex(letter)));
    AddMethod(ScreenMethod());
}

Kx2pntORDINATEdim::~Kx2pntORDINATEdim()
{
    KxDropVertexMarks();
}

bool Kx2pntORDINATEdim::Execute()
{
    double p1[3], p2[3];
    // Both points are needed; if either cannot be resolved, nothing is marked or measured.
    if (!KxItemModelPoint(*this, 0, 0, p1) || !KxItemModelPoint(*this, 0, 1, p2))
        return false;
    KxAppendCosmetic(new KxcosmeticPOINT(p1)); // counted: the cosmetic list holds it
    KxAppendCosmetic(new KxcosmeticPOINT(p2));
    AskRedraw();
    const KxdbLCS* lcs = KxActiveLcs();
    const int32_t index = AxisIndex(axis);
    double a[3] = {0, 0, 0};
    // The unit axis of the active coordinate system, turned into a model direction because the
    // dimension is laid out between model points.
    a[index] = 1.0;
    KxdbLCS::LocalToModelVec(lcs, a);
    // Copies again, since p1 and p2 must stay in model coordinates for the dimension itself.
    double l1[3] = {p1[0], p1[1], p1[2]}, l2[3] = {p2[0], p2[1], p2[2]};
    KxdbLCS::ModelToLocalPt(lcs, l1);
    KxdbLCS::ModelToLocalPt(lcs, l2);
    // Only the chosen local coordinate counts, and the order of the picks does not matter. For Y
    // and local points (1, 2, 3) and (4, 9, 3) the value is |2 - 9| = 7, although the points are
    // about 7.6 apart.
    const double value = std::fabs(l1[index] - l2[index]);
    KxscreenRAY ray;
    if (!KxDimScreenArg(*this, 1, ray))
        return false;
    if (!KxCreateDirDistDim(value, p1, p2, a, ray, -1))
        AskRedraw();
    return false;
}

// ---------------------------------------------------------------------------
// The menu

namespace
{

// The dimension commands' part of the command table: one line an id.
constexpr KxoperENTRY kDimensionOpers[] = {
    {61312, KxMakeOper<KxptLOCdim>},
    {61313, KxMakeOper<KxptDISTdim>},
    {61314, KxMakeOperAxis<KxpntORDINATEdim>, 'X'},
    {61315, KxMakeOperAxis<KxpntORDINATEdim>, 'Y'},
    {61316, KxMakeOperAxis<KxpntORDINATEdim>, 'Z'},
    {63021, KxMakeOperAxis<Kx2pntORDINATEdim>, 'X'},
    {63022, KxMakeOperAxis<Kx2pntORDINATEdim>, 'Y'},
    {63023, KxMakeOperAxis<Kx2pntORDINATEdim>, 'Z'},
    {61317, KxMakeOper<KxsrfPARALdistDIM>},
    {61318, KxMakeOper<KxcrvsrfPARALdistDIM>},
    {61319, KxMakeOper<KxcrvPARALdistDIM>},
    {61320, KxMakeOper<KxsrfplPARALdistDIM>},
    {61321, KxMakeOper<KxcrvplPARALdistDIM>},
    {61322, KxMakeOper<KxpntplPARALdistDIM>},
    {61323, KxMakeOper<KxcrvCTRdim>},
    {61324, KxMakeOper<KxsrfISOCTRdim>},
    {61325, KxMakeOper<KxcrvANGLEdim>},
    {61326, KxMakeOper<KxcrvLENGTHdim>},
    {62935, KxMakeOper<Kx3ptCTRdim>},
    {KxmoveDIM::kId, KxMakeOper<KxmoveDIM>},
    {63000, KxMakeOper<KxchamferDIM>},
    {62929, KxMakeOper<KxmodelBOXdim>},
    {62930, KxMakeOper<KxobjectBOXdim>},
};

} // namespace

void KxInstallInspectionOpers()
{
    KxRegisterOpers(KxMeasureOperEntries());
    KxRegisterOpers(kDimensionOpers);
}

// Looks up the first column of the menu table and gives the second: 32956 leads to 61313.
int32_t KxDimensionCommandOfMenu(int32_t menuId)
{
    return KxMenuOpOf(kDimCmds, menuId);
}

// The span refers to the constant table itself, so it stays valid for the whole run of the
// program.
std::span<const KxmenuCMD> KxDimensionMenuItems()
{
    return kDimCmds;
}

bool KxStartDimensionCommand(int32_t menuId)
{
    return KxStartMenuOp(kDimCmds, menuId);
}
