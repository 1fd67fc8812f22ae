// The OpenGL view: the upper pane of the main frame. It owns the window's rendering context,
// paints the frame and turns mouse input into view changes.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <wx/glcanvas.h>

#include "display/KxviewPARAMS.h"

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
    void Capture();
    void Release();
    void Render();

    std::unique_ptr<wxGLContext> context;
    bool useGenericRenderer;
    bool glReady = false;
    long frames = 0;

    wxDECLARE_EVENT_TABLE();
};

// The pixel format: 32-bit colour with at least 16 depth bits, else 16-bit colour with 16, else
// 32-bit with 8, else 16-bit with 8; none when the display offers none of these.
std::optional<wxGLAttributes> KxChoosePixelFormat();
