// The Create menu ("作成"): free points at typed coordinates, between two picks, on and from
// curves, edges, surfaces and faces (at the pick, at a percentage of the arc length, at centres of
// curvature, at extremes in a direction), at intersections, at closest points and at the centroid
// of closed volumes; lines between two picks, curves from edges and surfaces from faces. Every
// command is an operation; a created entity takes the current colour, is reported on a line and
// joins the shown model. The value entries (coordinates, a direction, a percentage, the flip of a
// direction) are the window's dialogs: the commands take the open functions the window gives and
// receive typed values as real items (or one real-array item).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "interaction/Kxoper.h"
#include "interaction/KxmenuTABLE.h"

class KxdbTOPent;
class KxgeomBOX;
class KxdbTOPpt;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;

// ---------------------------------------------------------------------------------------
// The common frame

// A new entity takes the current colour; when the display shows a stored view or a drawing sheet
// the entity joins it and, with report, the line 62602 names both.
void KxAddEntToViewOrDrawing(KxdbTOPent* entity, bool report = true);
// Shows what was created: the model display is made again (once after a run of new entities).
void KxShowCreated();
// After entities were added: the model size and view depth follow the model, and a view whose box
// before the change (before) does not hold the added box is framed again, its rotation kept (the
// old view stored on the view stack).
void KxFitViewToAdded(const KxgeomBOX& before, const KxgeomBOX& added);
// A free point at p (model coordinates) with the line of message id (%1 the point's label, %2
// second), followed by the point in the active coordinate system when withPoint; added to the
// shown model. Null (nothing made or said) without a current model.
KxdbTOPpt* KxCreatePointAt(const double p[3], int32_t messageId, bool withPoint,
                           std::u16string_view second = {});

// The model points of the two point or vertex picks of argument 0 (each placed by its own draw
// path); false without two such picks.
bool KxTwoPickedPoints(const Kxoper& op, double a[3], double b[3]);

// The open functions of the value entries the window gives (empty: the caller hands the items
// in itself, as the tests do).
struct KxcreateDIALOGS {
    KxmodalessMETHOD::OpenFN xyzEntry;     // three values: a point
    KxmodalessMETHOD::OpenFN dirEntry;     // three values: a unit direction
    KxmodalessMETHOD::OpenFN percentEntry; // one value: a percentage (KxPercentEntered)
    KxmodalessMETHOD::OpenFN flipDir;      // the flip of a direction (KxShowFlipDirDlg)
    KxmodalessMETHOD::OpenFN rayEntry;     // six values: a ray
};

// The percentage typed: a number from 0 to 100 becomes a real item; anything else is refused with
// "入力された値：%1が0と100の間ではありません。" and the method stays current. Then the next prompt.
bool KxPercentEntered(std::u16string_view text, Kxoper& op);
// Before the percentage is asked: a cosmetic point at the start of the picked curve and the line
// that says so.
void KxShowCrvStart(Kxoper& op);
// Turns the direction held by argument 0 (its second item) round.
void KxFlipDirection(Kxoper& op);
// The direction check of the plane and normal variants: the flip-direction dialog of the window
// shown and enabled for the operation (made when absent). Its "方向を反転" turns the held
// direction round (KxFlipDirection); its "完了" goes and calls KxFlipDirectionDone.
void KxShowFlipDirDlg(Kxoper* op);
// The close callback of the direction check: the dialog is disabled while the operation is
// suspended (flag 1) and destroyed when it is cancelled (flag 0).
void KxCloseFlipDirection(int flag, KxmodalessMETHOD& method);
// The flip dialog's "完了" after the dialog went: the operation, when it still runs, moves on to
// its next argument.
void KxFlipDirectionDone(Kxoper* op);

// "X, Y, Z入力で点を作成": the typed point, in the active coordinate system.
class KxcrXYZpnt : public Kxoper
{
  public:
    explicit KxcrXYZpnt(KxmodalessMETHOD::OpenFN open = {});
    bool Execute() override;
};

// "二点間中点に点を作成".
class KxcrMIDpnt : public Kxoper
{
  public:
    KxcrMIDpnt();
    ~KxcrMIDpnt() override;
    bool Execute() override;
};

// "閉じた容積の重心でポイントを作成".
class KxcrCENTROIDpnt : public Kxoper
{
  public:
    KxcrCENTROIDpnt();
    bool Execute() override;
};

// ---------------------------------------------------------------------------------------
// Points on and from curves and edges

// The centre of curvature of a curve pick: the centre (model coordinates), the radius and whether
// the curve is a circular arc. Shared by the creation and the measure of the centre, and by the
// radius dimensions, which also take the axis: the unit normal of the circle's plane.
struct KxcentreREC {
    double centre[3] = {0, 0, 0};
    double radius = -1.0;
    bool arc = false;
    double axis[3] = {0, 0, 1};
};

class KxcrCRVEDGEpnt : public Kxoper
{
  public:
    KxcrCRVEDGEpnt();
    bool Execute() override;
};

class KxcrCRVEDGEmidPNT : public Kxoper
{
  public:
    KxcrCRVEDGEmidPNT();
    bool Execute() override;
};

class KxcrCRVEDGEperPNT : public Kxoper
{
  public:
    explicit KxcrCRVEDGEperPNT(KxmodalessMETHOD::OpenFN open = {});
    bool Execute() override;
};

class KxcrCRVEDGEctrPNT : public Kxoper
{
  public:
    KxcrCRVEDGEctrPNT();
    bool Execute() override;
    // The centre at the last pick of argument 0 of op, with its lines; false when there is none.
    static bool ComputeCentre(const Kxoper& op, KxcentreREC& out);
};

// The point at x percent of the arc length of the entity of the last pick of argument 0.
bool KxCreatePtAtLengthPercent(double percent, Kxoper& op);

// The extreme-point commands: the point of the picked curve, edge, surface or face farthest
// along a direction, kind 0 the direction typed, 1 a plane's normal, 2 a surface normal (each
// followed by the check of its direction).
class KxcrEXTREMEpnt : public Kxoper
{
  public:
    KxcrEXTREMEpnt(int32_t id, int kind, bool surfaces, const KxcreateDIALOGS& dialogs);
    ~KxcrEXTREMEpnt() override;
    bool Execute() override;
    int kind;
    bool surfaces;
};

class KxcrCRVEDGEextPNT : public KxcrEXTREMEpnt
{
  public:
    KxcrCRVEDGEextPNT(int kind, const KxcreateDIALOGS& dialogs);
};

// ---------------------------------------------------------------------------------------
// Points on and from surfaces and faces

// The two principal centres at a surface pick: centres, directions, radii (-1: none), umbilic.
struct KxprincipalREC {
    double centre[2][3] = {};
    double dir[2][3] = {};
    double radius[2] = {-1.0, -1.0};
    bool umbilic = false;
};
// The centres of the two iso-curves through a surface pick (0 along u, 1 along v).
struct KxisoCENTRES {
    KxcentreREC iso[2];
};

// The extreme point of the last pick of argument arg along d (model coordinates).
bool KxExtremePtInDir(const Kxoper& op, int arg, const double d[3], double out[3]);
// The principal centres at the last pick of argument 0, with their lines.
bool KxPrincipalCentres(const Kxoper& op, KxprincipalREC& out);
// The iso-curve centres at the last pick of argument 0, with their lines.
bool KxIsoCrvCentres(const Kxoper& op, KxisoCENTRES& out);

class KxcrSRFFACEpnt : public Kxoper
{
  public:
    KxcrSRFFACEpnt();
    bool Execute() override;
};

class KxcrSRFFACEctrPNT : public Kxoper
{
  public:
    KxcrSRFFACEctrPNT();
    bool Execute() override;
};

class KxcrSRFFACEisoctrPNT : public Kxoper
{
  public:
    KxcrSRFFACEisoctrPNT();
    bool Execute() override;
};

class KxcrSRFFACEextPNT : public KxcrEXTREMEpnt
{
  public:
    KxcrSRFFACEextPNT(int kind, const KxcreateDIALOGS& dialogs);
};

// ---------------------------------------------------------------------------------------
// Intersections and closest points

class KxcrINTcrvPNT : public Kxoper
{
  public:
    KxcrINTcrvPNT();
    bool Execute() override;
};

// Where the two curves (model coordinates) meet when extended, picked at P1 and P2; with its
// lines. True when the treatment ended with an answer.
bool KxExtendedLinesIntersect(const KxgeomBSPLcrv& c1, const KxgeomBSPLcrv& c2, const double P1[3],
                              const double P2[3]);

// Whether a pick may stand for a plane: surfaces and faces must be planar.
bool KxPlanarSrfOrFacetP(KxargITEM& item);

class KxcrINTplPNT : public Kxoper
{
  public:
    KxcrINTplPNT();
    bool Execute() override;
};

// The closest-point commands: 61257 to the model, 61258 to picked surfaces, faces and facets,
// 61259 to picked curves and edges.
class KxcrCLOSEpnt : public Kxoper
{
  public:
    explicit KxcrCLOSEpnt(int32_t id);
    ~KxcrCLOSEpnt() override;
    bool Execute() override;
};

// ---------------------------------------------------------------------------------------
// Lines, curves and surfaces

class KxcrLINE2pts : public Kxoper
{
  public:
    KxcrLINE2pts();
    ~KxcrLINE2pts() override;
    bool Execute() override;
};

class KxcrCRVfrmEDGE : public Kxoper
{
  public:
    KxcrCRVfrmEDGE();
    bool Execute() override;
    KxrPTR<KxdbTOPent> created;
};

class KxcrSRFfrmFACE : public Kxoper
{
  public:
    KxcrSRFfrmFACE();
    bool Execute() override;
    KxrPTR<KxdbTOPent> created;
};

// ---------------------------------------------------------------------------------------
// The menu

// The command id of a Create menu command id (32830 ...), 0 for another.
int32_t KxCreateCommandOfMenu(int32_t menuId);
// The Create menu's entries in menu order.
std::span<const KxmenuCMD> KxCreateMenuItems();
// Starts the command of a Create menu command id; false for an id it does not know.
bool KxStartCreateCommand(int32_t menuId);
// The entries of the creation commands served by the value-entry dialogs and the flip dialog of
// the window (interaction/KxvalueENTRY.h, KxoperUI::openFlipDialog).
KxcreateDIALOGS KxCreateEntryDialogs();
