#include "program/window/CMainFrame.h"

#include <cstdlib>
#include <sstream>

#include <wx/artprov.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "app/CQuorlinApp.h"
#include "app/KxappINFO.h"
#include "app/KxfileTYPES.h"
#include "app/KxopenMODEL.h"
#include "app/KxpaneTEXT.h"
#include "app/KxsaveMODEL.h"
#include "display/KxmouseVIEW.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxopenFILE.h"
#include "model/Kxcolor.h"
#include "model/KxdbMODEL.h"
#include "platform/KxoutputFILE.h"
#include "platform/KxsettingsSTORE.h"
#include "platform/KxwideTEXT.h"
#include "program/window/CQuorlinView.h"
#include "program/window/CStringView.h"
#include "resources/KxmenuTABLE.h"
#include "resources/KxstringTABLE.h"

namespace
{

// The toolkit takes menu identifiers below 0x7FFF only; command identifiers are offset to fit.
constexpr int WxId(int command)
{
    return command - 27000;
}

enum : int {
    ID_FILE_OPEN = 32884,
    ID_FILE_ADD = 32885,
    ID_APP_EXIT = 57665,
    ID_SAVE_MESSAGES = 32821,
    ID_VIEW_FRONT = 33036, // 33036 to 33041: front, back, left, right, top, bottom
    ID_VIEW_ISO = 33128,
    ID_VIEW_NONISO = 33152,
    ID_VIEW_ALL = 33046,
    ID_VIEW_STATUS_BAR = 59393,
    ID_TEST_TIMER = 1,
};
constexpr int kMainMenu = 128;

wxString Wx(std::u16string_view text)
{
    return wxString::FromUTF8(KxU16ToUtf8(text));
}

int StandardViewCode(int id)
{
    if (id >= ID_VIEW_FRONT && id <= ID_VIEW_FRONT + 5)
        return id - ID_VIEW_FRONT + 1;
    if (id == ID_VIEW_ISO)
        return 7;
    if (id == ID_VIEW_NONISO)
        return 8;
    return 0;
}

} // namespace

wxBEGIN_EVENT_TABLE(CMainFrame, wxFrame) EVT_MENU(WxId(ID_FILE_OPEN), CMainFrame::OnOpen)
    EVT_MENU(WxId(ID_FILE_ADD), CMainFrame::OnAdd) EVT_MENU(WxId(ID_APP_EXIT), CMainFrame::OnExit)
        EVT_MENU_RANGE(WxId(ID_VIEW_FRONT), WxId(ID_VIEW_FRONT + 5), CMainFrame::OnStandardView)
            EVT_MENU(WxId(ID_VIEW_ISO), CMainFrame::OnStandardView)
                EVT_MENU(WxId(ID_VIEW_NONISO), CMainFrame::OnStandardView)
                    EVT_MENU(WxId(ID_VIEW_ALL), CMainFrame::OnStandardView)
                        EVT_MENU(WxId(ID_VIEW_STATUS_BAR), CMainFrame::OnToggleStatusBar)
                            EVT_UPDATE_UI(WxId(ID_VIEW_STATUS_BAR), CMainFrame::OnUpdateStatusBar)
                                EVT_CLOSE(CMainFrame::OnClose) EVT_SIZE(CMainFrame::OnSize)
                                    EVT_TIMER(ID_TEST_TIMER, CMainFrame::OnTestTimer) wxEND_EVENT_TABLE()

                                        CMainFrame::CMainFrame(CQuorlinApp& a, KxsettingsSTORE& s)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxPoint(a.FrameXPos, a.FrameYPos),
              wxSize(a.FrameXSize, a.FrameYSize)),
      app(a), store(s), ratios(KxInitPaneRatios(0.15, 0.1)), testTimer(this, ID_TEST_TIMER)
{
    const int display = wxDisplay::GetFromWindow(this);
    screenHeight =
        wxDisplay(display == wxNOT_FOUND ? 0 : static_cast<unsigned>(display)).GetGeometry().height;
    KxWindowModel();

    BuildMenus();
    wxToolBar* tools = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL);
    tools->AddTool(WxId(ID_FILE_OPEN), Wx(KxMenuCaption(kMainMenu, ID_FILE_OPEN)),
                   wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_TOOLBAR, wxSize(16, 16)));
    tools->AddTool(WxId(ID_FILE_ADD), Wx(KxMenuCaption(kMainMenu, ID_FILE_ADD)),
                   wxArtProvider::GetBitmap(wxART_ADD_BOOKMARK, wxART_TOOLBAR, wxSize(16, 16)));
    tools->Realize();

    wxStatusBar* status = CreateStatusBar(1);
    status->SetMinHeight(20);
    status->SetBackgroundColour(wxColour(255, 125, 125));

    splitter =
        new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3D);
    splitter->SetMinimumPaneSize(0);
    view = CQuorlinView::Create(splitter, app.UseGenericRenderer);
    pane = new CStringView(splitter);
    splitter->SplitHorizontally(view, pane);
    splitter->SetSashGravity(1.0);

    if (std::getenv("QUORLIN_TEST_STATE"))
        testTimer.Start(200);
}

CMainFrame::~CMainFrame()
{
    testTimer.Stop();
}

void CMainFrame::BuildMenus()
{
    struct Item {
        int id;
        const char* caption;
    };
    const Item fileItems[] = {{ID_FILE_OPEN, "開く\tCtrl+O"},
                              {ID_FILE_ADD, "追加\tCtrl+A"},
                              {0, nullptr},
                              {ID_APP_EXIT, "終了(&X)"}};
    const Item viewItems[] = {{ID_VIEW_FRONT, "正面"},
                              {ID_VIEW_FRONT + 1, "背面"},
                              {ID_VIEW_FRONT + 2, "左側面"},
                              {ID_VIEW_FRONT + 3, "右側面"},
                              {ID_VIEW_FRONT + 4, "平面"},
                              {ID_VIEW_FRONT + 5, "底面"},
                              {ID_VIEW_ISO, "アイソメ"},
                              {ID_VIEW_NONISO, "非アイソメトリック"},
                              {0, nullptr},
                              {ID_VIEW_ALL, "すべて表示"},
                              {0, nullptr},
                              {ID_VIEW_STATUS_BAR, "ステータス・バー(&S)"}};
    auto build = [](std::span<const Item> items) {
        auto* menu = new wxMenu; // owned by the menu bar
        for (const Item& it : items) {
            if (!it.caption) {
                menu->AppendSeparator();
                continue;
            }
            const std::u16string caption = KxUtf8ToU16(it.caption);
            KxSetMenuCaption(kMainMenu, it.id, caption);
            if (it.id == ID_VIEW_STATUS_BAR)
                menu->AppendCheckItem(WxId(it.id), Wx(caption));
            else
                menu->Append(WxId(it.id), Wx(caption));
        }
        return menu;
    };
    auto* bar = new wxMenuBar; // owned by the frame
    bar->Append(build(fileItems), wxString::FromUTF8("ファイル(&F)"));
    bar->Append(build(viewItems), wxString::FromUTF8("表示(&V)"));
    SetMenuBar(bar);
}

void CMainFrame::SetFrameTitle(std::u16string_view text)
{
    std::u16string title = KxGetVersionedNameW();
    title += u' ';
    title += text;
    SetTitle(Wx(title));
}

void CMainFrame::SetStatusLine(std::u16string_view text)
{
    statusText = text;
    SetStatusText(Wx(text), 0);
    if (wxStatusBar* s = GetStatusBar())
        s->Update();
}

void CMainFrame::FitView(int code)
{
    KxgeomBOX box(3);
    KxViewBox(KxGetViewParams(), box);
    KxSetStandardView(code, box);
    view->Refresh(false);
}

void CMainFrame::OnOpen(wxCommandEvent&)
{
    KxStartOpenFile(false);
}

void CMainFrame::OnAdd(wxCommandEvent&)
{
    KxStartOpenFile(true);
}

void CMainFrame::OnSaveMessages(wxCommandEvent&)
{
    KxGetMsgStream().PutMenuPath(kMainMenu, ID_SAVE_MESSAGES).EndLine();
    wxFileDialog dlg(this, wxEmptyString, wxEmptyString, "message.txt", "Text Files (*.txt) |*.txt",
                     wxFD_SAVE);
    if (dlg.ShowModal() != wxID_OK)
        return;
    KxSaveMessages(pane->PaneText(), KxUtf8ToU16(dlg.GetPath().utf8_string()));
}

void CMainFrame::OnExit(wxCommandEvent&)
{
    Close(false);
}

void CMainFrame::OnStandardView(wxCommandEvent& event)
{
    FitView(StandardViewCode(event.GetId() + 27000));
}

void CMainFrame::OnToggleStatusBar(wxCommandEvent&)
{
    if (wxStatusBar* s = GetStatusBar()) {
        s->Show(!s->IsShown());
        SendSizeEvent();
    }
}

void CMainFrame::OnUpdateStatusBar(wxUpdateUIEvent& event)
{
    const wxStatusBar* s = GetStatusBar();
    event.Check(s && s->IsShown());
}

bool CMainFrame::SaveNative()
{
    std::u16string path = doc.nativePath;
    if (path.empty()) {
        wxFileDialog dlg(this, wxEmptyString, wxEmptyString, "model.qrn", "Quorlin Files (*.qrn)|*.qrn",
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dlg.ShowModal() != wxID_OK)
            return false;
        path = KxUtf8ToU16(dlg.GetPath().utf8_string());
    }
    if (!KxSaveModelFile(KxWindowModel(), path, false))
        return false;
    doc.nativePath = path;
    return true;
}

void CMainFrame::OnClose(wxCloseEvent& event)
{
    const auto ask = [this](std::u16string_view question) {
        const int r = wxMessageBox(Wx(question), "Quorlin", wxYES_NO | wxCANCEL | wxICON_EXCLAMATION, this);
        return r == wxYES ? KxcloseANSWER::Yes : r == wxNO ? KxcloseANSWER::No : KxcloseANSWER::Cancel;
    };
    const bool forced = !event.CanVeto();
    if (!forced && !KxMayCloseP(doc.nativePath, ask, [this] { return SaveNative(); })) {
        event.Veto();
        return;
    }
    KxoperMANAGER::theManager().CancelAll();
    SaveSettings();
    testTimer.Stop();
    Destroy();
}

void CMainFrame::SaveSettings()
{
    std::optional<CQuorlinApp::WindowRect> rect;
    if (!IsIconized()) {
        const wxRect r = GetRect();
        rect = CQuorlinApp::WindowRect{r.GetLeft(), r.GetTop(), r.GetRight() + 1, r.GetBottom() + 1};
    }
    store.SetReadOnly(false);
    app.SaveSettings(store, true, rect);
}

void CMainFrame::OnSize(wxSizeEvent& event)
{
    event.Skip();
    CallAfter([this] { SizePanes(); });
}

void CMainFrame::SizePanes()
{
    if (!splitter || IsIconized())
        return;
    const int area = splitter->GetClientSize().y - splitter->GetSashSize();
    const int m = KxMessagePaneHeight(ratios, GetClientSize().y, screenHeight, area);
    splitter->SetSashPosition(std::max(area - m, 0));
}

void CMainFrame::OnTestTimer(wxTimerEvent&)
{
    WriteTestState();
}

void CMainFrame::WriteTestState() const
{
    const char* file = std::getenv("QUORLIN_TEST_STATE");
    if (!file)
        return;
    std::ostringstream s;
    s.precision(17);
    s << "frames " << view->FrameCount() << '\n';
    const wxPoint origin = view->GetScreenPosition();
    const wxSize size = view->GetClientSize();
    s << "view " << origin.x << ' ' << origin.y << ' ' << size.x << ' ' << size.y << '\n';
    const KxviewSTATE& vs = KxGetViewState();
    s << "viewsize " << KxGetViewParams().viewSize << '\n' << "matrix";
    for (double v : vs.modelView.m)
        s << ' ' << v;
    s << '\n';
    int bg[3] = {0, 0, 0};
    if (const Kxcolor* c = KxGetColorTable().Background())
        for (int i = 0; i < 3; ++i)
            bg[i] = static_cast<int>(c->rgba[i] * 255.0f + 0.5f);
    s << "background " << bg[0] << ' ' << bg[1] << ' ' << bg[2] << '\n';
    s << "title " << GetTitle().utf8_string() << '\n';
    s << "status " << KxU16ToUtf8(statusText) << '\n';
    s << "pane\n" << KxU16ToUtf8(pane->PaneText().Text());
    KxoutputFILE out(file);
    if (out.Open()) {
        out.Stream() << s.str();
        out.Commit();
    }
}
