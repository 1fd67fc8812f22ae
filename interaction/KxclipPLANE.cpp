#include "interaction/KxclipPLANE.h"

#include "app/KxfileTYPES.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "display/KxmouseVIEW.h"
#include "display/KxsectionDRAW.h"
#include "display/KxviewCMDS.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxplaneMETHOD.h"
#include "interaction/KxsectOUTPUT.h"
#include "interaction/KxvalueENTRY.h"
#include "model/Kxcolor.h"
#include "model/KxcrvSAMPLING.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrViewCentreClip = 61274;
constexpr int32_t kStrDefinedPlaneClip = 61275;
constexpr int32_t kStrAxisClip = 61276; // X; 61277 Y, 61278 Z
constexpr int32_t kStrDialogMenu = 62359;
constexpr int32_t kStrEnteredPlaneClip = 61279;
constexpr int32_t kStrEnterPointNormal = 62361;
constexpr int32_t kStrEnteredPlaneSection = 62985;
constexpr int32_t kStrPlaceCentre = 62360;
constexpr int32_t kStrSectionOpen = 62979;
constexpr int32_t kStrDefinedPlaneSection = 62980;
constexpr int32_t kStrAxisSection = 62981; // X; 62982 Y, 62983 Z
constexpr int32_t kStrNotInDrawings = 63074;
constexpr int32_t kStrEmptyScene = 62594;
constexpr int32_t kStrOffsetTooLarge = 62484;
constexpr int32_t kStrOffsetTooSmall = 62485;
constexpr int32_t kStrNoIntersection = 62353;
constexpr int32_t kStrToLcsPlane = 62942;

// The section windows' state: the current window's record and the colours, for the program's run.
struct SECTIONstate {
    std::unique_ptr<KxxsecBASE> current;
    float planeColour[4] = {0, 0, 0, 0};
    float intersectionColour[3] = {0, 0, 0};
};

SECTIONstate& State()
{
    static SECTIONstate state; // the one section window of the program
    return state;
}

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void Redraw()
{
    KxGetDispState().flags |= kDispRedraw;
    if (KxviewSTATE& s = KxGetViewState(); s.redraw)
        s.redraw();
}

bool HiddenLineP()
{
    return (KxGetDispState().flags & kDispHiddenLine) != 0;
}

// The display shows drawings or stored views in place of the model.
bool DrawingOrViewP()
{
    const int32_t c = KxGetDispItems().context;
    return c == kContextDrawing || c == kContextView;
}

KxgeomBOX ViewBox()
{
    KxgeomBOX box(3);
    KxViewBox(KxGetViewParams(), box);
    return box;
}

// The view box holds no draw item's extent.
bool EmptySceneP()
{
    KxgeomBOX box(3);
    KxGetDispItems().AddItemBoxes(box);
    return box.EmptyP();
}

// The viewing direction in model coordinates (away from the viewer).
void ViewingDir(double n[3])
{
    n[0] = 0.0;
    n[1] = 0.0;
    n[2] = -1.0;
    KxViewRayDir(KxGetViewGeom(), n);
}

KxdrawITEM* FindItem(int32_t kind)
{
    return KxGetDispItems().FindItem(kind);
}

KxdrawCLIPintcrvs* IntersectionItem()
{
    return static_cast<KxdrawCLIPintcrvs*>(FindItem(kDrawClipCurves));
}

// The intersection item, or none after message box 62353.
KxdrawCLIPintcrvs* FindIntersectionItem()
{
    KxdrawCLIPintcrvs* item = IntersectionItem();
    if (!item)
        KxWarnBox(KxLoadString(kStrNoIntersection));
    return item;
}

void EnsurePointsItem()
{
    if (!FindItem(kDrawSectionCurves))
        KxGetDispItems().displayItems.AppendRef(new KxdrawCLIPdbPTSCRVS); // counted: the array holds it
}

// After a move: the automatic update, else a redraw.
void Moved(KxxsecBASE& s)
{
    s.ApplyClip();
    if (s.window)
        s.window->ShowValues();
    if (s.kind == KxxsecBASE::kSectionAndClip && s.autoUpdate)
        KxUpdateIntersection();
    else
        Redraw();
}

// The output transform: with an LCS the question whether points and curves go onto its XY plane.
bool ProjectToLcs(const KxxsecBASE& s)
{
    if (!s.lcsFlag)
        return false;
    const auto& ask = KxoperMANAGER::theManager().ui.askYesNo;
    return !ask || ask(KxLoadString(kStrToLcsPlane)) == 6;
}

// ---- where the commands' planes come from

// The plane of the define-plane method: its origin and unit normal.
bool DefinedPlane(const Kxoper& op, double* P, double* n)
{
    return KxPlaneMethodResult(op, 0, P, n);
}

// The picked point and the axis of the active coordinate system.
bool AxisPlane(const Kxoper& op, int axis, double* P, double* n)
{
    KxRequestRedraw();
    const auto items = op.Items(0);
    if (items.empty() || items[0]->kind != KxargITEM::kEntity)
        return false;
    if (!static_cast<const KxentARGitem&>(*items[0]).PathPoint(KxItemPath(op, 0, 0), P))
        return false;
    n[0] = n[1] = n[2] = 0.0;
    n[axis] = 1.0;
    KxdbLCS::LocalToModelVec(KxActiveLcs(), n);
    return KxNormalize(n, n, 3) == 0;
}

// The point and unit normal typed in the point-and-direction entry (argument 0: six reals).
bool EnteredPlane(const Kxoper& op, double* P, double* n)
{
    const auto items = op.Items(0);
    if (items.size() < 6)
        return false;
    for (size_t k = 0; k < 6; ++k) {
        if (items[k]->kind != KxargITEM::kReal)
            return false;
        (k < 3 ? P[k] : n[k - 3]) = static_cast<const KxdblARGitem&>(*items[k]).value;
    }
    return KxNormalize(n, n, 3) == 0;
}

// ---- the cutting-plane commands

void WindowCloseCB(int flag, KxmodalessMETHOD&)
{
    KxxsecBASE* s = KxCurrentSection();
    if (!s)
        return;
    if (flag == 1) {
        if (s->window)
            s->window->EnableWindow(false);
        return;
    }
    KxCloseClipOrSectionDialog();
}

// The open callback: the window again after a suspension, else the plane placed and the window
// opened with the command as its owner.
template <class PLANE> KxmodalessMETHOD::OpenFN OpenCB(PLANE plane, bool lcs)
{
    return [plane, lcs](Kxoper* op) {
        if (KxxsecBASE* s = KxCurrentSection()) {
            if (s->window)
                s->window->EnableWindow(true);
            return;
        }
        if (!op)
            return;
        double P[3], n[3];
        bool through = false;
        if (!plane(*op, P, n, through))
            return;
        KxOpenClipOrSectionDialog(through ? P : nullptr, n, op, lcs ? KxActiveLcs() : nullptr);
    };
}

KxmodalessMETHOD* WindowMethod(KxmodalessMETHOD::OpenFN open)
{
    return new KxmodalessMETHOD(1, KxLoadString(kStrDialogMenu), std::move(open), &WindowCloseCB);
}

class KxclipPLANEcurrentVIEW : public KxclipOPER
{
  public:
    KxclipPLANEcurrentVIEW() : KxclipOPER(kStrViewCentreClip, 1)
    {
        AddMethod(WindowMethod(OpenCB(
            [](const Kxoper&, double*, double* n, bool& through) {
                through = false;
                ViewingDir(n);
                return true;
            },
            false)));
    }
};

class KxclipPLANEdefinePLANE : public KxclipOPER
{
  public:
    KxclipPLANEdefinePLANE() : KxclipOPER(kStrDefinedPlaneClip, 2)
    {
        AddMethod(new KxplaneMETHOD(0, std::u16string()));
        AddMethod(WindowMethod(OpenCB(
            [](const Kxoper& op, double* P, double* n, bool& through) {
                through = true;
                return DefinedPlane(op, P, n);
            },
            false)));
    }
    ~KxclipPLANEdefinePLANE() override { KxRequestRedraw(); }
};

class KxclipPLANEenterXYZ : public KxclipOPER
{
  public:
    KxclipPLANEenterXYZ() : KxclipOPER(kStrEnteredPlaneClip, 2)
    {
        AddMethod(KxNewPointDirectionMethod(kStrEnterPointNormal));
        AddMethod(WindowMethod(OpenCB(
            [](const Kxoper& op, double* P, double* n, bool& through) {
                through = true;
                return EnteredPlane(op, P, n);
            },
            false)));
    }
    ~KxclipPLANEenterXYZ() override { KxRequestRedraw(); }
};

class KxclipPLANEptAXIS : public KxclipOPER
{
  public:
    explicit KxclipPLANEptAXIS(int axis) : KxclipOPER(kStrAxisClip + axis, 2)
    {
        AddMethod(new KxpickALLptVTXmethod(1, KxLoadString(kStrPlaceCentre), false));
        AddMethod(WindowMethod(OpenCB(
            [axis](const Kxoper& op, double* P, double* n, bool& through) {
                through = true;
                return AxisPlane(op, axis, P, n);
            },
            axis == 2)));
    }
    ~KxclipPLANEptAXIS() override { KxRequestRedraw(); }
};

// ---- the clip-plane commands: each opens its window and ends

class KxxsecPLANEdefinePLANE : public Kxoper
{
  public:
    KxxsecPLANEdefinePLANE() : Kxoper(kStrDefinedPlaneSection, 1)
    {
        isTransient = true;
        AddMethod(new KxplaneMETHOD(0, std::u16string()));
    }
    ~KxxsecPLANEdefinePLANE() override { KxRequestRedraw(); }
    bool Execute() override
    {
        double P[3], n[3];
        if (DefinedPlane(*this, P, n))
            KxOpenClipOrSectionDialog(P, n, nullptr, nullptr);
        return false;
    }
};

class KxxsecPLANEenterXYZ : public Kxoper
{
  public:
    KxxsecPLANEenterXYZ() : Kxoper(kStrEnteredPlaneSection, 1)
    {
        isTransient = true;
        AddMethod(KxNewPointDirectionMethod(kStrEnterPointNormal));
    }
    ~KxxsecPLANEenterXYZ() override { KxRequestRedraw(); }
    bool Execute() override
    {
        double P[3], n[3];
        if (EnteredPlane(*this, P, n))
            KxOpenClipOrSectionDialog(P, n, nullptr, nullptr);
        return false;
    }
};

class KxxsecPLANEptAXIS : public Kxoper
{
  public:
    explicit KxxsecPLANEptAXIS(int axis) : Kxoper(kStrAxisSection + axis, 1), axis(axis)
    {
        isTransient = true;
        AddMethod(new KxpickALLptVTXmethod(1, KxLoadString(kStrPlaceCentre), false));
    }
    ~KxxsecPLANEptAXIS() override { KxRequestRedraw(); }
    bool Execute() override
    {
        double P[3], n[3];
        if (AxisPlane(*this, axis, P, n))
            KxOpenClipOrSectionDialog(P, n, nullptr, nullptr);
        return false;
    }
    int axis;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Placement

KxsecPLACEMENT KxPlaceSectionPlane(const KxgeomBOX& box, const double* P, const double n[3])
{
    KxsecPLACEMENT at;
    std::copy(n, n + 3, at.normal);
    double C[3] = {0, 0, 0};
    if (!box.EmptyP())
        for (int k = 0; k < 3; ++k)
            C[k] = 0.5 * (box.min[k] + box.max[k]);
    const double nn = Dot(n, n);
    std::copy(C, C + 3, at.origin);
    if (P && nn > 0) {
        const double d[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
        const double t = Dot(d, n) / nn;
        for (int k = 0; k < 3; ++k)
            at.origin[k] = C[k] + t * n[k];
    }
    double range[2];
    box.AxisRange(range, at.origin, n);
    const double eps = KxGetTolerances().ComputationalAccuracy;
    const double span = range[0] > range[1] ? 0.0 : range[1] - range[0];
    if (span < eps) {
        at.rangeMin = -eps;
        at.rangeMax = eps;
    } else {
        at.rangeMin = range[0] - 0.05 * span;
        at.rangeMax = range[1] + 0.05 * span;
    }
    // Drawing axes across the normal, from the unit vector after its largest component.
    int g = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(n[k]) > std::fabs(n[g]))
            g = k;
    double e[3] = {0, 0, 0};
    e[(g + 1) % 3] = 1.0;
    double ne[3], U[3], V[3];
    Cross(n, e, ne);
    Cross(ne, n, U);
    if (KxNormalize(U, U, 3) != 0)
        return at;
    Cross(n, U, V);
    double ru[2], rv[2];
    box.AxisRange(ru, at.origin, U);
    box.AxisRange(rv, at.origin, V);
    double w = box.EmptyP() ? 0.0 : std::fabs(ru[1]);
    double h = box.EmptyP() ? 0.0 : std::fabs(rv[1]);
    if (w > h && w > 10 * h)
        h = w / 10;
    else if (h >= w && h > 10 * w)
        w = h / 10;
    w *= 1.2;
    h *= 1.2;
    for (int k = 0; k < 3; ++k) {
        at.axis1[k] = w * U[k];
        at.axis2[k] = h * V[k];
    }
    return at;
}

// ---------------------------------------------------------------------------------------
// The plane record

KxxsecBASE::KxxsecBASE() = default;
KxxsecBASE::~KxxsecBASE() = default;

void KxxsecBASE::Init(int32_t k, const KxsecPLACEMENT& at)
{
    kind = k;
    reversed = false;
    rangeMin = at.rangeMin;
    rangeMax = at.rangeMax;
    std::copy(at.origin, at.origin + 3, origin);
    std::copy(at.origin, at.origin + 3, centre);
    std::copy(at.normal, at.normal + 3, plane);
    plane[3] = -Dot(plane, centre);
    std::copy(at.axis1, at.axis1 + 3, axis1);
    std::copy(at.axis2, at.axis2 + 3, axis2);
    sliderPos = SliderOfOffset(0.0);
    clipping = 1;
    offsetValue = 0.0;
}

int32_t KxxsecBASE::SliderOfOffset(double offset) const
{
    const double span = rangeMax - rangeMin;
    if (!(span > 0))
        return 0;
    return static_cast<int32_t>((offset - rangeMin) * 100.0 / span);
}

bool KxxsecBASE::SliderStep(int32_t position)
{
    if (position == sliderPos)
        return false;
    sliderPos = position;
    double e = rangeMin + (rangeMax - rangeMin) * position * 0.01;
    if (reversed)
        e = -e;
    for (int k = 0; k < 3; ++k)
        centre[k] = origin[k] + e * plane[k];
    plane[3] = -Dot(plane, centre);
    offsetValue = e;
    return true;
}

int KxxsecBASE::SetOffset(double offset, double& limit)
{
    const double lo = reversed ? -rangeMax : rangeMin;
    const double hi = reversed ? -rangeMin : rangeMax;
    if (offset > hi) {
        limit = hi;
        return 1;
    }
    if (offset < lo) {
        limit = lo;
        return -1;
    }
    for (int k = 0; k < 3; ++k)
        centre[k] = origin[k] + offset * plane[k];
    plane[3] = -Dot(plane, centre);
    offsetValue = offset;
    sliderPos = SliderOfOffset(reversed ? -offset : offset);
    return 0;
}

void KxxsecBASE::Reverse()
{
    reversed = !reversed;
    for (double& c : plane)
        c = -c;
    offsetValue = -offsetValue;
}

void KxxsecBASE::ApplyClip() const
{
    KxviewPARAMS& p = KxGetViewParams();
    std::copy(plane, plane + 4, p.clipPlane);
    p.clipOn = clipping ? 1 : 0;
}

KxxsecBASE* KxCurrentSection()
{
    return State().current.get();
}

float* KxSectionPlaneColour()
{
    return State().planeColour;
}

float* KxSectionIntersectionColour()
{
    return State().intersectionColour;
}

float KxSectionLineWidth(int32_t index)
{
    index = std::clamp(index, 0, 5);
    return static_cast<float>(index / 2 + 1) + (index % 2 ? 0.5f : 0.0f);
}

// ---------------------------------------------------------------------------------------
// Opening and closing

KxxsecBASE* KxOpenClipOrSectionDialog(const double* P, const double n[3], Kxoper* owner, const KxdbLCS* lcs)
{
    SECTIONstate& st = State();
    if (st.current)
        KxCloseClipOrSectionDialog();
    auto s = std::make_unique<KxxsecBASE>();
    s->Init(owner ? KxxsecBASE::kSectionAndClip : KxxsecBASE::kClipOnly,
            KxPlaceSectionPlane(ViewBox(), P, n));
    if (owner) {
        s->owner = owner;
        if (lcs) {
            s->lcsFlag = true;
            s->lcsFrame = lcs->Frame();
        }
        s->output = std::make_unique<KxsectionOUTPUT>(s->origin, n,
                                                      (s->rangeMax - s->rangeMin) * std::sqrt(Dot(n, n)));
    }
    KxGetDispItems().displayItems.AppendRef(new KxdrawCLIPLANE); // counted: the array holds it
    st.current = std::move(s);
    KxxsecBASE& rec = *st.current;
    if (const auto& open = KxoperMANAGER::theManager().ui.openSectionWindow)
        rec.window = open(rec);
    rec.ApplyClip();
    Redraw();
    return &rec;
}

void KxCloseClipOrSectionDialog()
{
    SECTIONstate& st = State();
    if (!st.current)
        return;
    std::unique_ptr<KxxsecBASE> s = std::move(st.current);
    if (s->window)
        s->window->CloseWindow();
    s->window = nullptr;
    KxdispITEMS& d = KxGetDispItems();
    for (int32_t kind : {kDrawClipPlane, kDrawClipCurves, kDrawSectionCurves})
        d.RemoveItem(kind);
    KxGetViewParams().clipOn = 0;
    Redraw();
}

// ---------------------------------------------------------------------------------------
// The controls

void KxSectionSlider(int32_t position)
{
    KxxsecBASE* s = KxCurrentSection();
    if (s && s->SliderStep(position))
        Moved(*s);
}

void KxSectionApplyOffset(double offset)
{
    KxxsecBASE* s = KxCurrentSection();
    if (!s)
        return;
    double limit = 0;
    if (const int r = s->SetOffset(offset, limit); r != 0) {
        const std::u16string text(KxGetMsgStream().FormatReal(limit, 1));
        KxWarnBox(KxInsertArg(KxLoadString(r > 0 ? kStrOffsetTooLarge : kStrOffsetTooSmall), text));
        if (s->window)
            s->window->ShowValues();
        return;
    }
    Moved(*s);
}

void KxSectionReverse()
{
    KxxsecBASE* s = KxCurrentSection();
    if (!s)
        return;
    s->Reverse();
    s->ApplyClip();
    if (s->window)
        s->window->ShowValues();
    Redraw();
}

void KxSectionShowPlane(bool show)
{
    KxxsecBASE* s = KxCurrentSection();
    if (!s)
        return;
    KxdispITEMS& d = KxGetDispItems();
    if (show) {
        if (!d.FindItem(kDrawClipPlane)) {
            KxdrawITEM* item = new KxdrawCLIPLANE; // counted: the array holds it
            KxAddRef(item);
            d.displayItems.Insert(0, item);
        }
    } else {
        d.RemoveItem(kDrawClipPlane);
    }
    s->planeShown = show ? 1 : 0;
    Redraw();
}

void KxSectionClip(bool on)
{
    KxxsecBASE* s = KxCurrentSection();
    if (!s || (s->clipping != 0) == on)
        return;
    s->clipping = on ? 1 : 0;
    s->ApplyClip();
    Redraw();
}

void KxSectionSetAutoUpdate(bool on)
{
    KxxsecBASE* s = KxCurrentSection();
    if (!s || (s->autoUpdate != 0) == on)
        return;
    s->autoUpdate = on ? 1 : 0;
    if (on)
        KxUpdateIntersection();
}

void KxSectionUpdateNow()
{
    if (KxxsecBASE* s = KxCurrentSection()) {
        s->autoUpdate = 0;
        KxUpdateIntersection();
    }
}

void KxSectionRemoveIntersection()
{
    if (KxxsecBASE* s = KxCurrentSection()) {
        s->autoUpdate = 0;
        KxGetDispItems().RemoveItem(kDrawClipCurves);
        Redraw();
    }
}

void KxSectionSetWidth(int32_t index)
{
    KxxsecBASE* s = KxCurrentSection();
    if (!s)
        return;
    s->widthIndex = std::clamp(index, 0, 5);
    if (KxdrawCLIPintcrvs* item = IntersectionItem()) {
        item->lineWidth = KxSectionLineWidth(s->widthIndex);
        Redraw();
    }
}

void KxSectionSetPlaneColour(const float rgba[4])
{
    float* c = KxSectionPlaneColour();
    if (auto* item = static_cast<KxdrawCLIPLANE*>(FindItem(kDrawClipPlane))) {
        Kxcolor* chosen = KxGetColorTable().FindOrAdd(rgba[0], rgba[1], rgba[2], 0.01, rgba[3]);
        item->colour.reset(chosen);
        if (chosen)
            std::copy(chosen->rgba, chosen->rgba + 4, c);
        else
            std::copy(rgba, rgba + 4, c);
        Redraw();
        return;
    }
    std::copy(rgba, rgba + 4, c);
}

void KxSectionSetIntersectionColour(const float rgb[3])
{
    float* c = KxSectionIntersectionColour();
    if (KxColorDistance(c[0], c[1], c[2], rgb[0], rgb[1], rgb[2]) < 0.01f)
        return;
    std::copy(rgb, rgb + 3, c);
    if (KxdrawCLIPintcrvs* item = IntersectionItem()) {
        std::copy(rgb, rgb + 3, item->colour);
        Redraw();
    }
}

void KxUpdateIntersection()
{
    KxxsecBASE* s = KxCurrentSection();
    if (!s)
        return;
    KxoperUI& ui = KxoperMANAGER::theManager().ui;
    if (ui.beginWaitCursor)
        ui.beginWaitCursor();
    auto* item = new KxdrawCLIPintcrvs(s->plane, s->centre, s->widthIndex); // counted below
    KxdispITEMS& d = KxGetDispItems();
    d.RemoveItem(kDrawClipCurves);
    d.displayItems.AppendRef(item);
    if (ui.endWaitCursor)
        ui.endWaitCursor();
    Redraw();
}

// ---------------------------------------------------------------------------------------
// Section points and curves

namespace
{

// Points or curves made from the intersection shown (62353 without one) by make; the number made.
template <class MAKE> int CreateFromIntersection(MAKE make)
{
    KxxsecBASE* s = KxCurrentSection();
    KxdrawCLIPintcrvs* item = s && s->output ? FindIntersectionItem() : nullptr;
    if (!item)
        return 0;
    KxsecPLANE plane;
    plane.Through(item->centre, item->plane);
    const int n = make(*s->output, *item, plane, KxGetModelHolder().modelSize);
    if (n >= 0)
        EnsurePointsItem();
    Redraw();
    return std::max(n, 0);
}

} // namespace

int KxSectionCreatePoints()
{
    return CreateFromIntersection(
        [](KxsectionOUTPUT& out, const KxdrawCLIPintcrvs& item, const KxsecPLANE& plane, double size) {
            return out.CreatePoints(item.pieces, plane, item.centre, size);
        });
}

int KxSectionCreateCurves()
{
    return CreateFromIntersection(
        [](KxsectionOUTPUT& out, const KxdrawCLIPintcrvs& item, const KxsecPLANE& plane, double size) {
            return out.CreateCurves(item.pieces, plane, item.centre, size);
        });
}

void KxSectionDeleteAllPoints()
{
    KxxsecBASE* s = KxCurrentSection();
    if (!s || !s->output)
        return;
    s->output->DeleteAllPoints();
    if (s->output->Curves().empty())
        KxGetDispItems().RemoveItem(kDrawSectionCurves);
    Redraw();
}

void KxSectionDeleteAllCurves()
{
    KxxsecBASE* s = KxCurrentSection();
    if (!s || !s->output)
        return;
    s->output->DeleteAllCurves();
    if (s->output->PointSets().empty())
        KxGetDispItems().RemoveItem(kDrawSectionCurves);
    Redraw();
}

bool KxSectionWritePoints()
{
    KxxsecBASE* s = KxCurrentSection();
    const auto& dialog = KxoperMANAGER::theManager().ui.saveFileDialog;
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!s || !s->output || !dialog || !model)
        return false;
    const std::optional<std::u16string> path =
        dialog(u"Text File of XYZ (*.txt)|*.txt|Vrml Files (*.wrl;*.vrml)|*.wrl;*.vrml|"
               u"Iges Files (*.igs;*.iges)|*.igs;*.iges||",
               u"txt");
    if (!path)
        return false;
    const auto xf = KxsectionOUTPUT::OutputTransform(s->lcsFlag ? &s->lcsFrame : nullptr, ProjectToLcs(*s));
    return s->output->WritePoints(KxWithDefaultExtension(*path, u"txt"), *model, xf.get());
}

bool KxSectionWriteCurves()
{
    KxxsecBASE* s = KxCurrentSection();
    const auto& dialog = KxoperMANAGER::theManager().ui.saveFileDialog;
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!s || !s->output || !dialog || !model)
        return false;
    const std::optional<std::u16string> path =
        dialog(u"Vrml Files (*.wrl;*.vrml)|*.wrl;*.vrml|DXF Files (*.dxf)|*.dxf|Iges Files "
               u"(*.igs;*.iges)|*.igs;*.iges||",
               u"wrl");
    if (!path)
        return false;
    const KxframeREC* lcs = s->lcsFlag ? &s->lcsFrame : nullptr;
    const auto xf = KxsectionOUTPUT::OutputTransform(lcs, ProjectToLcs(*s));
    return s->output->WriteCurves(KxWithDefaultExtension(*path, u"wrl"), *model, xf.get(), lcs);
}

void KxSectionDone()
{
    KxxsecBASE* s = KxCurrentSection();
    if (!s)
        return;
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    Kxoper* owner = s->owner;
    int added = 0;
    bool curves = false;
    if (KxdbMODEL* model = KxGetModelHolder().model; model && s->output) {
        curves = !s->output->Curves().empty();
        const auto xf = KxsectionOUTPUT::DoneTransform(s->lcsFlag ? &s->lcsFrame : nullptr, ProjectToLcs(*s));
        added = s->output->AddToModel(*model, xf.get());
    }
    if (auto* op = dynamic_cast<KxclipOPER*>(owner))
        op->modelChanged = curves ? 1 : 0;
    KxCloseClipOrSectionDialog();
    if (added > 0 && mgr.ui.rebuildModelDisplay)
        mgr.ui.rebuildModelDisplay();
    if (owner && mgr.Current() == owner)
        mgr.SkipArgument();
    Redraw();
}

void KxSectionCancel()
{
    KxxsecBASE* s = KxCurrentSection();
    if (!s)
        return;
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    if (s->owner && mgr.Current() == s->owner)
        mgr.Cancel(nullptr);
    if (KxCurrentSection())
        KxCloseClipOrSectionDialog();
}

// ---------------------------------------------------------------------------------------
// Starting the commands

std::unique_ptr<Kxoper> KxMakeClipOper(int type)
{
    switch (type) {
    case 1:
        return std::make_unique<KxclipPLANEcurrentVIEW>();
    case 2:
        return std::make_unique<KxclipPLANEdefinePLANE>();
    case 3:
    case 4:
    case 5:
        return std::make_unique<KxclipPLANEptAXIS>(type - 3);
    case 6:
        return std::make_unique<KxclipPLANEenterXYZ>();
    default:
        return nullptr;
    }
}

std::unique_ptr<Kxoper> KxMakeSectionOper(int type)
{
    switch (type) {
    case 2:
        return std::make_unique<KxxsecPLANEdefinePLANE>();
    case 3:
    case 4:
    case 5:
        return std::make_unique<KxxsecPLANEptAXIS>(type - 3);
    case 6:
        return std::make_unique<KxxsecPLANEenterXYZ>();
    default:
        return nullptr;
    }
}

void KxStartClipCommand(int type)
{
    if (type < 1 || type > 6)
        return;
    if (DrawingOrViewP()) {
        KxWarnBox(KxLoadString(kStrNotInDrawings));
        return;
    }
    if (KxCurrentSection())
        KxCloseClipOrSectionDialog();
    if (type == 1 && EmptySceneP()) {
        KxWarnBox(KxLoadString(kStrEmptyScene));
        return;
    }
    // 61274 the current view, 61275 a defined plane, 61276-61278 the axes, 61279 typed.
    KxStartOperByID(61273 + type);
}

void KxStartSectionCommand(int type)
{
    if (type < 1 || type > 6)
        return;
    if (KxCurrentSection()) {
        KxWarnBox(KxLoadString(kStrSectionOpen));
        return;
    }
    if (type == 1) {
        if (EmptySceneP()) {
            KxWarnBox(KxLoadString(kStrEmptyScene));
            return;
        }
        double n[3];
        ViewingDir(n);
        KxOpenClipOrSectionDialog(nullptr, n, nullptr, nullptr);
        return;
    }
    // 62980 a defined plane, 62981-62983 the axes, 62985 typed.
    KxStartOperByID(type == 6 ? 62985 : 62978 + type);
}

// ---------------------------------------------------------------------------------------
// Draw items

KxdrawCLIPLANE::KxdrawCLIPLANE() : KxdrawITEM(kDrawClipPlane)
{
    const float* c = KxSectionPlaneColour();
    colour.reset(KxGetColorTable().FindOrAdd(c[0], c[1], c[2], 0.01, c[3]));
}

KxdrawCLIPLANE::~KxdrawCLIPLANE() = default;

void KxdrawCLIPLANE::Draw(Kxcolor*)
{
    const KxxsecBASE* s = KxCurrentSection();
    if (!s || HiddenLineP())
        return;
    double c[4][3];
    for (int k = 0; k < 3; ++k) {
        c[0][k] = s->centre[k] + s->axis1[k] + s->axis2[k];
        c[1][k] = s->centre[k] - s->axis1[k] + s->axis2[k];
        c[2][k] = s->centre[k] - s->axis1[k] - s->axis2[k];
        c[3][k] = s->centre[k] + s->axis1[k] - s->axis2[k];
    }
    const float* rgba = colour ? colour->rgba : KxSectionPlaneColour();
    KxsectionGRAPHICS g;
    g.Quad(c[0], c[1], c[2], c[3], rgba);
}

KxdrawCLIPintcrvs::KxdrawCLIPintcrvs(const double p[4], const double c[3], int32_t widthIndex)
    : KxdrawITEM(kDrawClipCurves), lineWidth(KxSectionLineWidth(widthIndex))
{
    std::copy(p, p + 4, plane);
    std::copy(c, c + 3, centre);
    const float* rgb = KxSectionIntersectionColour();
    std::copy(rgb, rgb + 3, colour);
    colour[3] = 1.f;
    KxsecPLANE cut;
    if (KxdbMODEL* model = KxGetModelHolder().model; model && cut.Through(centre, plane))
        pieces = KxSectionModel(*model, cut, KxGetTolerances(), true);
    ends.reserve(pieces.size());
    for (const KxsecPIECE& piece : pieces) {
        std::vector<float>& e = ends.emplace_back();
        e.reserve(piece.segments.size() * 6);
        for (const KxsecSEGMENT& seg : piece.segments) {
            for (double v : seg.a)
                e.push_back(static_cast<float>(v));
            for (double v : seg.b)
                e.push_back(static_cast<float>(v));
        }
    }
}

void KxdrawCLIPintcrvs::Draw(Kxcolor*)
{
    if (HiddenLineP())
        return;
    KxsectionGRAPHICS g;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        g.Segments(ends[i].data(), ends[i].size() / 6, pieces[i].xf.get(), colour, lineWidth);
}

void KxdrawCLIPdbPTSCRVS::Draw(Kxcolor*)
{
    const KxxsecBASE* s = KxCurrentSection();
    if (!s || !s->output || HiddenLineP())
        return;
    const float* rgb = KxSectionIntersectionColour();
    const double half = 0.025 * KxGetViewParams().viewSize;
    KxsectionGRAPHICS g;
    const auto& sets = s->output->PointSets();
    for (auto set = sets.rbegin(); set != sets.rend(); ++set)
        for (const KxsecENTRY& entry : set->entries)
            for (const auto& chain : entry.chains)
                for (const auto& p : chain)
                    g.Cross(p.data(), half, rgb);
    const double size = KxGetModelHolder().modelSize;
    const auto& curves = s->output->Curves();
    for (auto c = curves.rbegin(); c != curves.rend(); ++c) {
        if (!*c)
            continue;
        std::vector<double> pts;
        if (KxCrvSamplePts(**c, size, pts) > 1)
            g.Polyline(pts.data(), pts.size() / 3, rgb);
    }
}
