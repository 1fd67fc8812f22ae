/*
 * Drives an OpenGL canvas: paint events become frames, and mouse and key events become view drags,
 * picks or input to the running operation. Handlers keep little state of their own. They read the
 * shared interactionFlags, whose mode bits decide whether a press starts a view drag, a rubber
 * band or an operation's drag, and the release handlers read the same bits to finish it. Changes
 * reach the screen through Refresh, which only queues a paint; OnPaint then calls Render, which
 * needs MakeCurrent to succeed before any GL call. The constructor registers the view in global
 * state, and the destructor takes it out again.
 */
#include "program/window/CQuorlinView.h"

#include <cstdlib>

#include <GL/gl.h>
#include <wx/dcclient.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "display/KxdispITEMS.h"
#include "display/KxentDRAW.h"
#include "display/KxframeRENDER.h"
#include "display/KxpickMARK.h"
#include "holes/KxholeLIST.h"
#include "model/KxdbBREP.h"
#include "model/KxdbTYPES.h"
#include "program/window/KxholeDIALOGS.h"
#include "program/window/CQuorlinViewCMD.h"
#include "program/window/KxwxIDS.h"
#include "program/window/KxwindowGL.h"
#include "display/KxmouseVIEW.h"
#include "interaction/Kxoper.h"
#include "model/Kxcolor.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"

// clang-format off
wxBEGIN_EVENT_TABLE(CQuorlinView, wxGLCanvas)
    EVT_PAINT(CQuorlinView::OnPaint)
    EVT_SIZE(CQuorlinView::OnSize)
    EVT_LEFT_DOWN(CQuorlinView::OnLeftDown)
    EVT_LEFT_UP(CQuorlinView::OnLeftUp)
    EVT_MIDDLE_DOWN(CQuorlinView::OnMiddleDown)
    EVT_MIDDLE_UP(CQuorlinView::OnMiddleUp)
    EVT_RIGHT_DOWN(CQuorlinView::OnRightDown)
    EVT_RIGHT_UP(CQuorlinView::OnRightUp)
    EVT_MOTION(CQuorlinView::OnMotion)
    EVT_MOUSEWHEEL(CQuorlinView::OnWheel)
    EVT_MOUSE_CAPTURE_LOST(CQuorlinView::OnCaptureLost)
    EVT_KEY_UP(CQuorlinView::OnKeyUp)
    EVT_MENU(WxId(kCmdEntProperties), CQuorlinView::OnEntProperties)
    EVT_MENU(WxId(kCmdEntColor), CQuorlinView::OnEntColor)
    EVT_MENU(WxId(kCmdEntHide), CQuorlinView::OnEntHide)
    EVT_MENU(WxId(kCmdEntDelete), CQuorlinView::OnEntDelete)
    EVT_MENU(WxId(kCmdEntRename), CQuorlinView::OnEntRename)
    EVT_MENU(WxId(kCmdLcsProperties), CQuorlinView::OnEntProperties)
    EVT_MENU(WxId(kCmdLcsHide), CQuorlinView::OnEntHide)
    EVT_MENU(WxId(kCmdLcsDelete), CQuorlinView::OnEntDelete)
    EVT_MENU(WxId(kCmdSetActiveLcs), CQuorlinView::OnSetActiveLcs)
    EVT_MENU_RANGE(WxId(kCmdLineWidth), WxId(kCmdLineWidth + 5), CQuorlinView::OnLineWidth)
    EVT_MENU(WxId(kCmdBackgroundColor), CQuorlinView::OnBackgroundColor)
    EVT_MENU(WxId(kCmdCurrentColor), CQuorlinView::OnCurrentColor)
    EVT_MENU_RANGE(WxId(kCmdTwoSidedEdge), WxId(kCmdOneSidedEdge), CQuorlinView::OnEdgeColor)
    EVT_MENU_RANGE(WxId(kCmdViewFront), WxId(kCmdViewFront + 5), CQuorlinView::OnViewCommand)
    EVT_MENU(WxId(kCmdViewIso), CQuorlinView::OnViewCommand)
    EVT_MENU(WxId(kCmdViewNonIso), CQuorlinView::OnViewCommand)
    EVT_MENU(WxId(kCmdViewAll), CQuorlinView::OnViewCommand)
    EVT_MENU(WxId(kCmdGlobalLcs), CQuorlinView::OnViewCommand)
    EVT_MENU(WxId(kCmdSelectLcs), CQuorlinView::OnViewCommand)
    EVT_MENU(WxId(kCmdCustomView), CQuorlinView::OnViewCommand)
wxEND_EVENT_TABLE()
    // clang-format on

    std::optional<wxGLAttributes> KxChoosePixelFormat()
{
    struct Try {
        int colourBits, depth;
    };
    // Colour is given up before depth: a display without 8 bits per channel still gets a 16-bit
    // depth buffer if it can, and 8 depth bits are the last resort. Alpha is requested with a
    // minimum of 0, so its absence rules nothing out.
    for (const Try t : {Try{8, 16}, Try{5, 16}, Try{8, 8}, Try{5, 8}}) {
        wxGLAttributes attrs;
        attrs.PlatformDefaults()
            .RGBA()
            .DoubleBuffer()
            .MinRGBA(t.colourBits, t.colourBits, t.colourBits, 0)
            .Depth(t.depth)
            .EndList();
        if (wxGLCanvas::IsDisplaySupported(attrs))
            return attrs;
    }
    return std::nullopt;
}

CQuorlinView* CQuorlinView::Create(wxWindow* parent, bool useGenericRenderer)
{
    // The canvas base class takes the attributes in its constructor, so the format has to be
    // settled before the object exists.
    const std::optional<wxGLAttributes> attrs = KxChoosePixelFormat();
    if (!attrs) {
        wxMessageBox("Cannot find pixel format. Check your graphics hardware setting.", "Quorlin", wxOK);
        std::exit(0);
    }
    return new CQuorlinView(parent, *attrs, useGenericRenderer); // owned by its parent window
}

CQuorlinView::CQuorlinView(wxWindow* parent, const wxGLAttributes& attrs, bool generic)
    : wxGLCanvas(parent, attrs, wxID_ANY, wxDefaultPosition, wxSize(400, 400), wxFULL_REPAINT_ON_RESIZE),
      useGenericRenderer(generic)
{
    wxGLContextAttrs ctxAttrs;
    // Render loads its matrix with the fixed-function call glLoadMatrixd, which a core profile
    // does not offer.
    ctxAttrs.PlatformDefaults().CompatibilityProfile().EndList();
    context = std::make_unique<wxGLContext>(this, nullptr, &ctxAttrs);
    if (!context->IsOK()) {
        wxMessageBox("Windows run out of OpenGL resources", "Quorlin", wxOK);
        std::exit(0);
    }
    // Tells the toolkit not to erase the background before a paint event, which would flicker
    // under the GL frame.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    KxviewSTATE& view = KxGetViewState();
    // The callback holds a raw this, so it must not outlive the view; the destructor clears it.
    view.redraw = [this] { Refresh(false); };
    KxGetViewEnv().view = this;
}

CQuorlinView::~CQuorlinView()
{
    KxviewSTATE& view = KxGetViewState();
    view.redraw = nullptr;
    // Another view may have registered itself since; its pointer must then stay.
    if (KxGetViewEnv().view == this)
        KxGetViewEnv().view = nullptr;
}

bool CQuorlinView::MakeCurrent()
{
    // A GL context can be made current only on a window that is shown. Render treats false as a
    // frame to skip.
    if (!IsShownOnScreen())
        return false;
    // Another context took this thread's calls since the last frame (an image export, a print):
    // the window's context is bound anew, not taken as still current.
    if (!KxWindowGLInUseP())
        KxUnbindWindowGL();
    if (!SetCurrent(*context))
        return false;
    // Marks the window's context as the one in use only once SetCurrent has succeeded, so a
    // failure leaves that mark unset for the next frame.
    KxUseWindowGL();
    return true;
}

bool CQuorlinView::SwapBuffers()
{
    return wxGLCanvas::SwapBuffers();
}

void CQuorlinView::ClientSize(int& width, int& height) const
{
    // The toolkit reports logical units while GL works in physical pixels: a 400 x 400 client area
    // at a scale factor of 1.5 gives 600 x 600.
    const wxSize size = GetClientSize() * GetContentScaleFactor();
    width = size.x;
    height = size.y;
}

void CQuorlinView::OnPaint(wxPaintEvent&)
{
    // The paint DC must be created even when Render returns early, because it is what validates
    // the window; without it some platforms keep sending paint events.
    wxPaintDC dc(this);
    // Text heights in points follow the device last painted on.
    KxGetDispItems().deviceResolution = dc.GetPPI().x;
    Render();
}

void CQuorlinView::Render()
{
    if (!MakeCurrent())
        return;
    // GL state can be set only with a current context, which the constructor does not have, so it
    // waits for the first frame that gets this far.
    if (!glReady) {
        KxSetupGLState();
        glReady = true;
    }
    KxviewSTATE& view = KxGetViewState();
    ClientSize(view.width, view.height);
    // A collapsed window can report 0 x 0; the projection then works with 1 x 1.
    view.width = std::max(view.width, 1);
    view.height = std::max(view.height, 1);
    KxSetProjection();
    // This replaces whichever matrix is selected, so the modelview matrix has to be the selected
    // one when KxSetProjection returns.
    glLoadMatrixd(view.modelView.m);
    KxUpdatePixelSize();

    const KxdbMODEL* model = KxGetModelHolder().model;
    if (model && model->DisplayEnabledP()) {
        KxRenderFrame();
    } else {
        // With no model, or with its display disabled, the frame is just the background. If the
        // table has no background colour, the clear colour set earlier stays in force.
        if (const Kxcolor* c = KxGetColorTable().Background())
            glClearColor(c->rgba[0], c->rgba[1], c->rgba[2], 1.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SwapBuffers();
    }
    ++frames;
}

void CQuorlinView::OnSize(wxSizeEvent& event)
{
    Refresh(false);
    // Lets the default size handling run as well. The viewport needs nothing here, since Render
    // reads the client size anew for each frame.
    event.Skip();
}

void CQuorlinView::RefreshView()
{
    Refresh(false);
}

void CQuorlinView::Capture()
{
    // The toolkit stacks captures, so the guard keeps a single one however often this is called,
    // and one Release undoes it.
    if (!HasCapture())
        CaptureMouse();
}

void CQuorlinView::Release()
{
    if (HasCapture())
        ReleaseMouse();
}

void CQuorlinView::OnLeftDown(wxMouseEvent& e)
{
    ++presses;
    EndContextPick();
    SetFocus();
    // A left press during a right press cancels the context menu that the right release would have
    // opened.
    contextAllowed = false;
    // Kept for OnLeftUp, because the right button may come up before the left one does.
    rightWasDown = e.RightIsDown();
    Capture();
    if (KxGetViewParams().interactionFlags & KxDRAG_ACTIVE) {
        // A pick that a drag follows picks at the press; the drag then moves what it picked.
        ViewClick(e.GetX(), e.GetY());
        // Tested after the pick, because the pick may change the operation's state. ViewClick has
        // given up the capture, so it is taken again to keep the drag receiving events outside the
        // window. Without a drag method the press goes on as an ordinary left press.
        if (KxoperMANAGER::theManager().dragMethod) {
            Capture();
            return;
        }
    }
    KxLeftButtonMode(e.RightIsDown(), e.GetX(), e.GetY());
}

void CQuorlinView::OnLeftUp(wxMouseEvent& e)
{
    ++releases;
    // The gesture is judged by the flags as they stood at the release, before anything below can
    // change them.
    const uint32_t flags = KxGetViewParams().interactionFlags;
    KxoperMANAGER& manager = KxoperMANAGER::theManager();
    if ((flags & KxDRAG_ACTIVE) && manager.dragMethod) {
        // The end of an operation's drag: the release position is its screen item.
        manager.AddScreenPoint(e.GetX(), e.GetY());
        RefreshView();
    } else if ((flags & KxPICK_AREA) && (flags & KxVF_DRAG_STARTED) && !(flags & KxPICK_HOLELIST)) {
        // The end of a rubber band: everything inside it.
        const KxviewPARAMS& p = KxGetViewParams();
        manager.PickArea(p.pressPt[0], p.pressPt[1], p.currentPt[0], p.currentPt[1]);
        RefreshView();
    } else if (!(flags & (KxVF_DRAG_STARTED | KxDRAG_ACTIVE)) && !e.RightIsDown() && !rightWasDown) {
        // A plain click needs the right button up at both ends. Right down, left down, right up,
        // left up picks nothing: RightIsDown is false by then, but rightWasDown is still true.
        ViewClick(e.GetX(), e.GetY());
    }
    // Comes after the branches above, which still need the flags and points of the gesture.
    KxEndDrag();
    Release();
}

// A click: the running operation's pick at the point, or its screen position.
void CQuorlinView::ViewClick(int x, int y)
{
    Release();
    KxviewPARAMS& p = KxGetViewParams();
    KxoperMANAGER& manager = KxoperMANAGER::theManager();
    // The hole list takes the click ahead of the operation's own pick modes.
    if ((p.interactionFlags & KxPICK_HOLELIST) && KxTheHoleList()) {
        // The hole list's graphic selection: a picked face selects the row of its hole.
        const int32_t faceTypes[] = {KxdbTypeFace, 0};
        KxSetPickTypes(faceTypes);
        const std::vector<KxpickHIT> hits = KxPickInView(x, y, 5, 5);
        // The type filter is shared state, so it is reset before later picks run.
        KxSetPickTypes({});
        KxholeLIST& list = *KxTheHoleList();
        if (p.interactionFlags & KxPICK_UNSELECT) {
            // The deselecting pick: the first selected row among the picked faces.
            for (const KxpickHIT& hit : hits) {
                const int row = list.FindRow(dynamic_cast<KxdbFACE*>(hit.entity));
                // FindRow gives a negative value for a face with no row. If the hits map to rows
                // 4, 2 and 7 and only 2 and 7 are selected, row 2 is deselected and the loop
                // stops.
                if (row >= 0 && list.SelectedP(row)) {
                    list.DeselectRow(row);
                    break;
                }
            }
        } else if (!hits.empty()) {
            list.PickFace(dynamic_cast<KxdbFACE*>(hits.front().entity));
        }
        KxRefreshHoleListWindow();
        RefreshView();
        return;
    }
    if (p.interactionFlags & (KxPICK_SINGLE | KxPICK_AREA | KxPICK_UNSELECT)) {
        p.pressPt[0] = x;
        p.pressPt[1] = y;
        // Shift counts only while no drag of an operation is under way.
        const bool shift = KxShiftDownP(wxGetKeyState(WXK_SHIFT), p.interactionFlags);
        bool changed = false;
        // Shift with candidates pending steps to another candidate, even in the deselecting mode.
        // With none pending, shift is handed to PickAt instead.
        if (shift && manager.PendingP())
            changed = manager.CycleCandidate();
        else if (p.interactionFlags & KxPICK_UNSELECT)
            changed = manager.UnpickAt(x, y);
        else
            changed = manager.PickAt(x, y, shift);
        if (changed)
            RefreshView();
    } else if ((p.interactionFlags & KxPICK_POINT) && (p.interactionFlags & KxSCREEN_PROMPT)) {
        p.pressPt[0] = x;
        p.pressPt[1] = y;
        manager.AddScreenPoint(x, y);
        RefreshView();
    } else if (p.interactionFlags & KxPICK_POINT) {
        p.pressPt[0] = x;
        p.pressPt[1] = y;
        if (manager.PickPoint(x, y))
            RefreshView();
    }
}

void CQuorlinView::OnMiddleDown(wxMouseEvent& e)
{
    if (KxMiddleButtonMode()) {
        contextAllowed = false;
        Capture();
        KxGetViewParams().pressPt[0] = e.GetX();
        KxGetViewParams().pressPt[1] = e.GetY();
    }
}

void CQuorlinView::OnMiddleUp(wxMouseEvent&)
{
    // These gestures are not the middle button's to end, so the capture and the drag state stay
    // for the handler that finishes them.
    if (KxGetViewParams().interactionFlags & (KxPICK_AREA | KxDRAG_ACTIVE | KxVF_ZOOM_WINDOW))
        return;
    Release();
    KxClearDrag();
}

void CQuorlinView::OnRightDown(wxMouseEvent& e)
{
    EndContextPick();
    Capture();
    contextAllowed = KxRightButtonMode(e.LeftIsDown());
    RefreshView();
}

void CQuorlinView::OnRightUp(wxMouseEvent& e)
{
    // Read before KxClearDrag, so that a right drag is still recognised and does not end in a
    // menu.
    const uint32_t flags = KxGetViewParams().interactionFlags;
    const bool dragged = (flags & (KxVF_DRAG_STARTED | KxPICK_AREA)) != 0;
    KxClearDrag();
    // The capture goes before the menu opens, since a popup menu needs the mouse for itself.
    Release();
    if (contextAllowed && !dragged)
        ShowContextMenu(e.GetX(), e.GetY());
    contextAllowed = false;
}

void CQuorlinView::OnMotion(wxMouseEvent& e)
{
    KxoperMANAGER& manager = KxoperMANAGER::theManager();
    // Stands ahead of the Dragging test, so an operation's drag follows the pointer even with no
    // button held.
    if ((KxGetViewParams().interactionFlags & KxDRAG_ACTIVE) && manager.dragMethod) {
        manager.CallDragCallback(e.GetX(), e.GetY());
        RefreshView();
        return;
    }
    if (!e.Dragging())
        return;
    KxMouseMove(e.GetX(), e.GetY(), KxGetDispState().flags);
}

void CQuorlinView::OnWheel(wxMouseEvent& e)
{
    // Scales rotation to 120 per notch whatever the device's delta. Multiplying first keeps
    // partial notches: rotation 30 with delta 240 gives 15, where dividing first would give 0. The
    // lower bound of 1 avoids division by zero.
    KxWheelZoom(e.GetWheelRotation() * 120 / std::max(e.GetWheelDelta(), 1));
    e.Skip();
}

void CQuorlinView::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // The capture is already gone here, so only the drag is dropped and Release is not called.
    KxClearDrag();
}

void CQuorlinView::OnKeyUp(wxKeyEvent& event)
{
    // The operation manager takes the platform's virtual key codes: Shift, and letters in upper case.
    const int code = event.GetKeyCode();
    // WXK_SHIFT is the toolkit's own code and needs translating; other codes pass through
    // unchanged.
    KxoperMANAGER::theManager().KeyUp(code == WXK_SHIFT ? kKxKeyShift : code);
    event.Skip();
}
