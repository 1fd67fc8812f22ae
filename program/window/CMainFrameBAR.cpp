// The main frame's toolbar and the status line under it: the buttons in the order of the slot
// table, their tooltips and prompts, the commands of the buttons that have no menu item, and the
// rules that grey or tick them.
#include <algorithm>
#include <cstdlib>

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "app/KxframeLAYOUT.h"
#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewSTACK.h"
#include "holes/KxholeOPS.h"
#include "interaction/Kxoper.h"
#include "interaction/KxtoolSTATE.h"
#include "program/window/CMainFrame.h"
#include "program/window/CQuorlinView.h"
#include "program/window/CStringView.h"
#include "program/window/KxwxIDS.h"
#include "resources/KxmenuTABLE.h"

namespace
{

enum : int {
    ID_CLEAR_MESSAGES = 32829,
    ID_DONE = 32788,
    ID_CANCEL_OP = 32804,
    ID_REPEAT = 32820,
    ID_STORE_VIEW = 32805,
    ID_DETACH_VIEW = 32806,
    ID_PICK_SINGLE = 32843,
    ID_PICK_AREA = 32844,
    ID_UNPICK = 32845,
    ID_CLEAR_COSMETICS = 32915, // the 編集 menu's command; enabled while there are cosmetics
};
constexpr int kMainMenu = 128;
constexpr int kStatusLineId = 101;
constexpr int kAnswerNo = 7;

// The buttons that run a command of this build; the others stay greyed.
constexpr int kWiredTools[] = {
    32884,          32885,        32784,     57607, 57609,         ID_CLEAR_MESSAGES,
    ID_DONE,        ID_CANCEL_OP, ID_REPEAT, 32783, ID_STORE_VIEW, ID_DETACH_VIEW,
    ID_PICK_SINGLE, ID_PICK_AREA, ID_UNPICK, 32779, 32887,         32777,
    32775,          32776,        32782};

bool WiredP(int id)
{
    return std::find(std::begin(kWiredTools), std::end(kWiredTools), id) != std::end(kWiredTools);
}

bool CheckToolP(int id)
{
    return id == ID_PICK_SINGLE || id == ID_PICK_AREA || id == ID_UNPICK || id == 33101;
}

wxArtID ArtOf(int id)
{
    switch (id) {
    case 32884:
        return wxART_FILE_OPEN;
    case 32885:
        return wxART_ADD_BOOKMARK;
    case 32784:
        return wxART_NEW;
    case 57607:
        return wxART_PRINT;
    case 57609:
        return wxART_FIND;
    case ID_CLEAR_MESSAGES:
        return wxART_DELETE;
    case ID_DONE:
        return wxART_TICK_MARK;
    case ID_CANCEL_OP:
        return wxART_CROSS_MARK;
    case 32808:
        return wxART_UNDO;
    case ID_REPEAT:
        return wxART_REDO;
    case ID_STORE_VIEW:
        return wxART_GO_DOWN;
    case ID_DETACH_VIEW:
        return wxART_GO_UP;
    default:
        return wxString();
    }
}

// A 16 x 16 picture for a button without a stock one: a frame in a colour of its slot with a
// mark that tells the neighbours apart.
wxBitmap DrawnBitmap(std::size_t slot)
{
    wxBitmap bmp(16, 16);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const unsigned char r = static_cast<unsigned char>(60 + (slot * 53) % 180);
    const unsigned char g = static_cast<unsigned char>(60 + (slot * 97) % 180);
    const unsigned char b = static_cast<unsigned char>(60 + (slot * 31) % 180);
    dc.SetPen(wxPen(wxColour(r, g, b), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(2, 2, 12, 12);
    dc.SetBrush(wxBrush(wxColour(r, g, b)));
    const int k = static_cast<int>(slot % 4);
    dc.DrawRectangle(4 + 2 * k, 4 + 2 * k, 4, 4);
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

wxBitmap ToolBitmap(int id, std::size_t slot)
{
    const wxArtID art = ArtOf(id);
    if (!art.empty()) {
        const wxBitmap bmp = wxArtProvider::GetBitmap(art, wxART_TOOLBAR, wxSize(16, 16));
        if (bmp.IsOk())
            return bmp;
    }
    return DrawnBitmap(slot);
}

} // namespace

void CMainFrame::BuildBars()
{
    wxToolBar* tools = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL | wxTB_DOCKABLE);
    tools->SetToolBitmapSize(wxSize(16, 16));
    for (std::size_t slot = 0; slot < kKxToolbarSlots.size(); ++slot) {
        const int id = kKxToolbarSlots[slot];
        if (id == 0) {
            tools->AddSeparator();
            continue;
        }
        const KxtoolTIP tip = KxToolbarTip(id, KxMenuCaption(kMainMenu, id));
        tools->AddTool(WxId(id), Wx(tip.tip), ToolBitmap(id, slot), Wx(tip.tip),
                       CheckToolP(id) ? wxITEM_CHECK : wxITEM_NORMAL);
        tools->SetToolLongHelp(WxId(id), Wx(tip.prompt));
        Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateTool, this, WxId(id));
    }
    tools->Realize();
    for (int id : {ID_CLEAR_MESSAGES, ID_DONE, ID_CANCEL_OP, ID_REPEAT, ID_STORE_VIEW, ID_DETACH_VIEW,
                   ID_PICK_SINGLE, ID_PICK_AREA, ID_UNPICK})
        Bind(wxEVT_MENU, &CMainFrame::OnToolCommand, this, WxId(id));

    // The status line sits under the toolbar, above the view and the message pane.
    statusLine = new wxStatusBar(this, kStatusLineId, wxSTB_SHOW_TIPS | wxSTB_ELLIPSIZE_END); // owned
    statusLine->SetFieldsCount(1);
    statusLine->SetMinHeight(20);
    statusLine->SetMinSize(wxSize(-1, 20));
    statusLine->SetBackgroundColour(wxColour(255, 125, 125));
    auto* sizer = new wxBoxSizer(wxVERTICAL); // owned by the frame
    sizer->Add(statusLine, 0, wxEXPAND);
    sizer->Add(splitter, 1, wxEXPAND);
    SetSizer(sizer);
}

void CMainFrame::OnToolCommand(wxCommandEvent& event)
{
    const int id = CommandOfWxId(event.GetId());
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    uint32_t& flags = KxoperMANAGER::Flags();
    switch (id) {
    case ID_CLEAR_MESSAGES:
        pane->Clear();
        pane->Refresh(true);
        break;
    case ID_DONE:
        mgr.FinishMethod();
        break;
    case ID_CANCEL_OP:
        if (mgr.Current() && mgr.AskCancel() == kAnswerNo)
            break;
        mgr.Cancel(nullptr);
        break;
    case ID_REPEAT:
        mgr.RepeatLast();
        break;
    case ID_STORE_VIEW:
        KxViewStackOp(1);
        break;
    case ID_DETACH_VIEW:
        KxViewStackOp(2);
        break;
    case ID_PICK_SINGLE:
        flags = (flags & ~uint32_t(KxPICK_AREA | KxPICK_UNSELECT)) | KxPICK_SINGLE;
        KxPromptAfterPickMode(false);
        break;
    case ID_PICK_AREA:
        if (flags & KxVF_ZOOM_WINDOW)
            flags &= 0xBFFFFFE1u; // the zoom window and any drag end
        flags = (flags & ~uint32_t(KxPICK_SINGLE | KxPICK_UNSELECT)) | KxPICK_AREA;
        KxPromptAfterPickMode(false);
        break;
    case ID_UNPICK:
        if (!(flags & (KxPICK_SINGLE | KxPICK_AREA)))
            break;
        flags = (flags & ~uint32_t(KxPICK_SINGLE | KxPICK_AREA)) | KxPICK_UNSELECT;
        KxPromptAfterPickMode(true);
        break;
    default:
        event.Skip();
        return;
    }
    view->Refresh(false);
}

void CMainFrame::OnUpdateTool(wxUpdateUIEvent& event)
{
    const int id = CommandOfWxId(event.GetId());
    if (id == ID_CLEAR_COSMETICS) {
        const KxcosmeticARRAY* c = KxGetDispItems().cosmetics.get();
        event.Enable(c && c->Count() > 0);
        return;
    }
    const std::optional<KxtoolSTATE> state =
        KxToolbarState(id, KxoperMANAGER::theManager(), KxoperMANAGER::Flags(), KxViewStackCount());
    if (!state) {
        event.Enable(WiredP(id));
        return;
    }
    event.Enable(state->enabled);
    if (CheckToolP(id))
        event.Check(state->checked);
}

void CMainFrame::DoGiveHelp(const wxString& text, bool show)
{
    // The prompt of the button or menu item under the mouse, then the operation's prompt again.
    if (!statusLine)
        return;
    statusLine->SetStatusText(show ? text : Wx(statusText), 0);
    if (show && std::getenv("QUORLIN_TEST_STATE"))
        WriteTestState();
}

void CMainFrame::WriteBarState(std::ostream& s) const
{
    if (const wxToolBar* tools = GetToolBar()) {
        const wxPoint p = tools->GetScreenPosition();
        const wxSize size = tools->GetSize();
        s << "toolbar " << tools->GetToolsCount() << ' ' << p.x << ' ' << p.y << ' ' << size.x << ' '
          << size.y << '\n';
        s << "toolids";
        for (std::size_t i = 0; i < tools->GetToolsCount(); ++i) {
            const wxToolBarToolBase* t = tools->GetToolByPos(static_cast<int>(i));
            s << ' ' << (t->IsSeparator() ? 0 : CommandOfWxId(t->GetId()));
        }
        s << '\n';
    }
    if (statusLine) {
        const wxPoint p = statusLine->GetScreenPosition();
        const wxSize size = statusLine->GetSize();
        const wxColour c = statusLine->GetBackgroundColour();
        s << "statusline " << (statusLine->IsShown() ? 1 : 0) << ' ' << p.x << ' ' << p.y << ' ' << size.x
          << ' ' << size.y << ' ' << int(c.Red()) << ' ' << int(c.Green()) << ' ' << int(c.Blue()) << '\n';
        s << "statustext " << statusLine->GetStatusText(0).utf8_string() << '\n';
    }
}
