#include "program/window/CQuorlinView.h"

#include <cstdlib>

#include <GL/gl.h>
#include <wx/dcclient.h>
#include <wx/msgdlg.h>

#include "display/KxframeRENDER.h"
#include "display/KxmouseVIEW.h"
#include "model/Kxcolor.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"

wxBEGIN_EVENT_TABLE(CQuorlinView, wxGLCanvas) EVT_PAINT(CQuorlinView::OnPaint) EVT_SIZE(CQuorlinView::OnSize)
    EVT_LEFT_DOWN(CQuorlinView::OnLeftDown) EVT_LEFT_UP(CQuorlinView::OnLeftUp)
        EVT_MIDDLE_DOWN(CQuorlinView::OnMiddleDown) EVT_MIDDLE_UP(CQuorlinView::OnMiddleUp)
            EVT_RIGHT_DOWN(CQuorlinView::OnRightDown) EVT_RIGHT_UP(CQuorlinView::OnRightUp)
                EVT_MOTION(CQuorlinView::OnMotion) EVT_MOUSEWHEEL(CQuorlinView::OnWheel)
                    EVT_MOUSE_CAPTURE_LOST(CQuorlinView::OnCaptureLost) wxEND_EVENT_TABLE()

                        std::optional<wxGLAttributes> KxChoosePixelFormat()
{
    struct Try {
        int colourBits, depth;
    };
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
    ctxAttrs.PlatformDefaults().CompatibilityProfile().EndList();
    context = std::make_unique<wxGLContext>(this, nullptr, &ctxAttrs);
    if (!context->IsOK()) {
        wxMessageBox("Windows run out of OpenGL resources", "Quorlin", wxOK);
        std::exit(0);
    }
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    KxviewSTATE& view = KxGetViewState();
    view.redraw = [this] { Refresh(false); };
    KxGetViewEnv().view = this;
}

CQuorlinView::~CQuorlinView()
{
    KxviewSTATE& view = KxGetViewState();
    view.redraw = nullptr;
    if (KxGetViewEnv().view == this)
        KxGetViewEnv().view = nullptr;
}

bool CQuorlinView::MakeCurrent()
{
    return IsShownOnScreen() && SetCurrent(*context);
}

bool CQuorlinView::SwapBuffers()
{
    return wxGLCanvas::SwapBuffers();
}

void CQuorlinView::ClientSize(int& width, int& height) const
{
    const wxSize size = GetClientSize() * GetContentScaleFactor();
    width = size.x;
    height = size.y;
}

void CQuorlinView::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    Render();
}

void CQuorlinView::Render()
{
    if (!MakeCurrent())
        return;
    if (!glReady) {
        KxSetupGLState();
        glReady = true;
    }
    KxviewSTATE& view = KxGetViewState();
    ClientSize(view.width, view.height);
    view.width = std::max(view.width, 1);
    view.height = std::max(view.height, 1);
    KxSetProjection();
    glLoadMatrixd(view.modelView.m);
    KxUpdatePixelSize();

    const KxdbMODEL* model = KxGetModelHolder().model;
    if (model && model->DisplayEnabledP()) {
        KxRenderFrame();
    } else {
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
    event.Skip();
}

void CQuorlinView::Capture()
{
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
    SetFocus();
    Capture();
    KxLeftButtonMode(e.RightIsDown(), e.GetX(), e.GetY());
}

void CQuorlinView::OnLeftUp(wxMouseEvent&)
{
    KxEndDrag();
    Release();
}

void CQuorlinView::OnMiddleDown(wxMouseEvent& e)
{
    if (KxMiddleButtonMode()) {
        Capture();
        KxGetViewParams().pressPt[0] = e.GetX();
        KxGetViewParams().pressPt[1] = e.GetY();
    }
}

void CQuorlinView::OnMiddleUp(wxMouseEvent&)
{
    if (KxGetViewParams().interactionFlags & (KxPICK_AREA | KxDRAG_ACTIVE | KxVF_ZOOM_WINDOW))
        return;
    Release();
    KxClearDrag();
}

void CQuorlinView::OnRightDown(wxMouseEvent& e)
{
    Capture();
    KxRightButtonMode(e.LeftIsDown());
}

void CQuorlinView::OnRightUp(wxMouseEvent&)
{
    KxClearDrag();
    Release();
}

void CQuorlinView::OnMotion(wxMouseEvent& e)
{
    if (!e.Dragging())
        return;
    KxMouseMove(e.GetX(), e.GetY(), KxGetDispState().flags);
}

void CQuorlinView::OnWheel(wxMouseEvent& e)
{
    KxWheelZoom(e.GetWheelRotation() * 120 / std::max(e.GetWheelDelta(), 1));
    e.Skip();
}

void CQuorlinView::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    KxClearDrag();
}
