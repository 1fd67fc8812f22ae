// The OpenGL view: the upper pane of the main frame. It owns the window's rendering context,
// paints the frame, turns mouse input into view changes and picks, and carries the right-button
// context menus with their commands, image export and printing.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <wx/dialog.h>
#include <wx/glcanvas.h>
#include <wx/weakref.h>

#include "display/KxviewPARAMS.h"
#include "foundation/KxrCOUNT.h"
#include "model/KxdbENTITY.h"
#include "model/KxdrawPATH.h"

class CQuorlinView : public wxGLCanvas, public KxviewWINDOW
{
  public:
    // Chooses the pixel format (ending the program with a message when none works) and makes the
    // legacy compatibility context.
    static CQuorlinView* Create(wxWindow* parent, bool useGenericRenderer);
    ~CQuorlinView() override;

    // The frame's surface: the window's context made current, the buffers swapped, the client size.
    bool MakeCurrent() override;
    bool SwapBuffers() override;
    void ClientSize(int& width, int& height) const override;
    // Frames painted so far.
    long FrameCount() const { return frames; }
    // Left-button presses and releases handled so far (tests wait for them instead of a time).
    long PressCount() const { return presses; }
    long ReleaseCount() const { return releases; }

    // The right-button menu at a window point: the entity menu for what lies under it, else the
    // background menu.
    void ShowContextMenu(int x, int y);
    // Forgets the entity of the last context menu and its highlight.
    void EndContextPick();
    // The entity of the open context menu (tests read it through the state file).
    KxdbENTITY* ContextEntity() const { return contextEnt.get(); }
    // The string id of the last question the context menu's delete asked (0: none yet).
    int32_t LastQuestion() const { return lastQuestion; }
    // Rebuilds the model's display list in the window's context.
    void RebuildModelDisplay();
    // Commands the frame routes to the view.
    void OnExportImage();
    void OnFilePrint();
    void OnPrintPreview();
    // Prints the view rendered afresh at the printer's resolution, on the worker thread.
    void OnHiResPrint();
    // Opens the custom-view window unless it is open; closes it (a new model).
    void OnCustomView();
    void CloseCustomView();
    // The current colour chosen in the colour chooser (the 表示 menu and the background menu).
    void ChooseCurrentColor();

  private:
    CQuorlinView(wxWindow* parent, const wxGLAttributes& attrs, bool useGenericRenderer);
    void OnPaint(wxPaintEvent&);
    void OnSize(wxSizeEvent&);
    void OnLeftDown(wxMouseEvent&);
    void OnLeftUp(wxMouseEvent&);
    void OnMiddleDown(wxMouseEvent&);
    void OnMiddleUp(wxMouseEvent&);
    void OnRightDown(wxMouseEvent&);
    void OnRightUp(wxMouseEvent&);
    void OnMotion(wxMouseEvent&);
    void OnWheel(wxMouseEvent&);
    void OnCaptureLost(wxMouseCaptureLostEvent&);
    void OnKeyUp(wxKeyEvent&);
    void Capture();
    void Release();
    void Render();
    void ViewClick(int x, int y);
    void RefreshView();

    // Context-menu commands.
    void OnEntProperties(wxCommandEvent&);
    void OnEntColor(wxCommandEvent&);
    void OnEntHide(wxCommandEvent&);
    void OnEntDelete(wxCommandEvent&);
    void OnEntRename(wxCommandEvent&);
    void OnSetActiveLcs(wxCommandEvent&);
    // Echoes the path of the context command of this event: the coordinate-system menu's for a
    // coordinate system, else the entity menu's.
    void EchoContextCommand(const wxCommandEvent& event) const;
    void OnLineWidth(wxCommandEvent&);
    void OnBackgroundColor(wxCommandEvent&);
    void OnCurrentColor(wxCommandEvent&);
    void OnEdgeColor(wxCommandEvent&);
    void OnViewCommand(wxCommandEvent&);
    // Stores the entity and path of the menu, highlights the entity and shows the menu at (x, y).
    void OpenContextMenu(wxMenu& menu, KxdbENTITY* entity, const KxrPTR<KxdrawPATH>& path, int x, int y);

    std::unique_ptr<wxGLContext> context;
    bool useGenericRenderer;
    bool glReady = false;
    long frames = 0;
    long presses = 0;
    long releases = 0;
    bool rightWasDown = false;     // at the last left press
    bool contextAllowed = false;   // by the last right press
    KxrPTR<KxdbENTITY> contextEnt; // the entity of the context menu
    KxrPTR<KxdrawPATH> contextPath;
    int32_t lastQuestion = 0;
    wxWeakRef<wxDialog> customView; // the toolkit owns the window

    wxDECLARE_EVENT_TABLE();
};

// The pixel format: 32-bit colour with at least 16 depth bits, else 16-bit colour with 16, else
// 32-bit with 8, else 16-bit with 8; none when the display offers none of these.
std::optional<wxGLAttributes> KxChoosePixelFormat();
