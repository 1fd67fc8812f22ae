// Clip and cutting planes: the commands of the "切断平面" (section-and-clip window) and
// "クリップ平面" (clip-plane window) submenus, the placement of their plane in the view box, the
// rules of the two windows (slider, typed offset, reverse, show or hide the plane, clipping, the
// intersection lines with their colour and width, section points and curves, Done and Cancel)
// and the draw items of the plane (kind 11), the intersection lines (kind 12) and the points and
// curves made (kind 13). The window itself is the window layer's (KxoperUI::openSectionWindow);
// at most one exists, its plane record is the current section window.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "display/KxdispITEMS.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxrCOUNT.h"
#include "interaction/Kxoper.h"
#include "measure/KxplaneSECT.h"

class KxdbLCS;
class KxgeomBOX;
class KxsectionOUTPUT;

// Where a plane is put in the view box: the plane point at offset 0, the half-extent axes of its
// drawing, the normal and the allowed offsets (in multiples of the normal).
struct KxsecPLACEMENT {
    double origin[3] = {0, 0, 0};
    double axis1[3] = {0, 0, 0};
    double axis2[3] = {0, 0, 0};
    double normal[3] = {0, 0, 1};
    double rangeMin = 0;
    double rangeMax = 0;
};
// The plane through the point of P (null: the box centre) nearest to the box centre with the
// normal n (used as given): the offsets span the box's corners along n widened by 5 % at each
// end ([-1e-10, 1e-10] when the box has no extent along n); the axes span the box across n,
// neither less than a tenth of the other, both enlarged by 1.2.
KxsecPLACEMENT KxPlaceSectionPlane(const KxgeomBOX& box, const double* P, const double n[3]);

// The window of a plane as its rules see it.
class KxxsecUI
{
  public:
    virtual ~KxxsecUI() = default;
    // Enabled while its owner runs, disabled while a measurement runs on top of it.
    virtual void EnableWindow(bool on) = 0;
    // Destroys the window (the rules have let go of it).
    virtual void CloseWindow() = 0;
    // Shows the record's offset value, slider position and normal again.
    virtual void ShowValues() = 0;
};

// The plane record of a section window.
class KxxsecBASE
{
  public:
    enum Kind : int32_t { kSectionAndClip = 0, kClipOnly = 1 };
    KxxsecBASE();
    ~KxxsecBASE();
    KxxsecBASE(const KxxsecBASE&) = delete;
    KxxsecBASE& operator=(const KxxsecBASE&) = delete;

    // Kind, not reversed, the placement, the plane through the origin, slider at the position of
    // offset 0, clipping on.
    void Init(int32_t kind, const KxsecPLACEMENT& at);
    // The slider position (0-100) of an offset along the normal as first placed.
    int32_t SliderOfOffset(double offset) const;
    // Moves the plane to a slider position; false when it is the stored one.
    bool SliderStep(int32_t position);
    // Moves the plane to a typed offset: 0 moved; 1 past the largest allowed, -1 below the least
    // allowed (limit: that bound; the plane stays). A reversed plane takes [-max, -min].
    int SetOffset(double offset, double& limit);
    // The normal turned round: the plane stays, the other half-space stays visible.
    void Reverse();
    // The plane equation and the clipping flag into the view's clip plane.
    void ApplyClip() const;
    const double* Normal() const { return plane; }

    int32_t kind = kSectionAndClip;
    KxxsecUI* window = nullptr; // the toolkit owns it
    double rangeMin = 0;
    double rangeMax = 0;
    double origin[3] = {0, 0, 0};
    double plane[4] = {0, 0, 1, 0}; // normal and d = -normal . centre
    double axis1[3] = {0, 0, 0};
    double axis2[3] = {0, 0, 0};
    double centre[3] = {0, 0, 0};
    bool reversed = false;
    int32_t sliderPos = 0;
    int32_t clipping = 1;
    double offsetValue = 0; // the offset field
    int32_t planeShown = 1;

    // The section-and-clip window's part.
    Kxoper* owner = nullptr; // the cutting-plane command
    bool lcsFlag = false;
    KxframeREC lcsFrame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::unique_ptr<KxsectionOUTPUT> output; // the section points and curves made
    int32_t autoUpdate = 0;
    int32_t widthIndex = 0; // 0-5: line widths 1 to 3.5
};

// The current section window (null when none is open).
KxxsecBASE* KxCurrentSection();
// The plane and intersection colours of the section windows (for the rest of the run): rgba and
// rgb, black at first and the plane fully transparent.
float* KxSectionPlaneColour();
float* KxSectionIntersectionColour();
// Line width of the width index: 1, 1.5, ... 3.5.
float KxSectionLineWidth(int32_t index);

// Places the plane and opens its window: the section-and-clip window with an owner (and the
// frame of lcs, when given), the clip-plane window without; the plane item is shown, the view
// clipped and redrawn. The record is the current section window.
KxxsecBASE* KxOpenClipOrSectionDialog(const double* P, const double n[3], Kxoper* owner, const KxdbLCS* lcs);
// Closes the current window: its window, points, curves and draw items go, the clip is off.
void KxCloseClipOrSectionDialog();

// The windows' controls.
void KxSectionSlider(int32_t position);
// The typed offset: message box 62484 or 62485 with the limit when it lies outside the range.
void KxSectionApplyOffset(double offset);
void KxSectionReverse();
void KxSectionShowPlane(bool show);
void KxSectionClip(bool on);
// Automatic update updates the intersection at once and after every move.
void KxSectionSetAutoUpdate(bool on);
// "今すぐ更新" and "削除": manual mode, then the intersection made again or removed.
void KxSectionUpdateNow();
void KxSectionRemoveIntersection();
void KxSectionSetWidth(int32_t index);
// A new plane colour (applied to the shown plane) and a new intersection colour (one within
// 0.01 of the current one changes nothing).
void KxSectionSetPlaneColour(const float rgba[4]);
void KxSectionSetIntersectionColour(const float rgb[3]);
// The intersection lines of the current plane made again (kind 12).
void KxUpdateIntersection();

// Section points and curves of the intersection shown (62353 without one); the number made.
int KxSectionCreatePoints();
int KxSectionCreateCurves();
void KxSectionDeleteAllPoints();
void KxSectionDeleteAllCurves();
// Writes the points or curves to a file chosen in the save dialog; false when none was written.
bool KxSectionWritePoints();
bool KxSectionWriteCurves();
// "完了": points and curves into the model, the window closed, the owner command run to its end.
void KxSectionDone();
// "キャンセル" and the close box: the owner command is cancelled, which closes the window.
void KxSectionCancel();

// The commands.
class KxclipOPER : public Kxoper
{
  public:
    using Kxoper::Kxoper;
    bool Execute() override { return modelChanged != 0; }
    int32_t modelChanged = 0; // set by Done when it made curves
};

// Starts the cutting-plane command of a "切断平面" entry: 1 the current view, 2 a defined plane,
// 3-5 a picked point with the X, Y or Z axis as normal, 6 a point and normal typed in the
// point-and-direction entry; refused in drawing or view display (63074)
// and, for the current view, without anything in the view (62594). An open window is closed first.
void KxStartClipCommand(int type);
// The same for the "クリップ平面" entries (the current view opens its window at once); refused
// while a section window is open (62979).
void KxStartSectionCommand(int type);
// The operation of a clip plane command of that type (1-6) or of a section plane command (2-6),
// without the checks of the start; null for another type.
std::unique_ptr<Kxoper> KxMakeClipOper(int type);
std::unique_ptr<Kxoper> KxMakeSectionOper(int type);

// Draw items: the plane (kind 11), the intersection lines (kind 12), the points and curves made
// (kind 13). None draws in hidden-line mode or in a pick pass.
class KxdrawCLIPLANE : public KxdrawITEM
{
  public:
    KxdrawCLIPLANE();
    ~KxdrawCLIPLANE() override;
    void Draw(Kxcolor* defaultColor) override;
    KxrPTR<Kxcolor> colour;
};

class KxdrawCLIPintcrvs : public KxdrawITEM
{
  public:
    // The section of the current model by the plane through centre (normal: the plane's).
    KxdrawCLIPintcrvs(const double plane[4], const double centre[3], int32_t widthIndex);
    void Draw(Kxcolor* defaultColor) override;
    int32_t PieceCount() const { return static_cast<int32_t>(pieces.size()); }

    double plane[4];
    double centre[3];
    float colour[4];
    float lineWidth;
    std::vector<KxsecPIECE> pieces;
    std::vector<std::vector<float>> ends; // per piece: the segment ends in its own coordinates
};

class KxdrawCLIPdbPTSCRVS : public KxdrawITEM
{
  public:
    KxdrawCLIPdbPTSCRVS() : KxdrawITEM(kDrawSectionCurves) {}
    void Draw(Kxcolor* defaultColor) override;
};
