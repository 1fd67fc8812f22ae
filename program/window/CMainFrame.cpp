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
#include "model/KxdbLCS.h"
#include "interaction/KxopenFILE.h"
#include "model/Kxcolor.h"
#include "model/KxdbMODEL.h"
#include "platform/KxoutputFILE.h"
#include "platform/KxsettingsSTORE.h"
#include "platform/KxwideTEXT.h"
#include "program/window/CQuorlinView.h"
#include "program/window/CStringView.h"
#include "program/window/CQuorlinViewCMD.h"
#include "app/KxtransOPTIONS.h"
#include "display/KxprintIMAGE.h"
#include "interaction/Kxoper.h"
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include "program/window/KxwxIDS.h"
#include "resources/KxmenuTABLE.h"
#include "resources/KxstringTABLE.h"

namespace
{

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
    ID_FILE_NEW = 32784,
    ID_FILE_SAVE = 57603,
    ID_ZOOM_WINDOW = 32783,
    ID_APP_ABOUT = 57664,
    ID_TEST_TIMER = 1,
};

constexpr int32_t kStrClearAll = 62477;

// Whole-model exports through the writer of the output file's type.
struct KxexportCMD {
    int id;
    const char* caption;
    const char* filter;
    int stepAp214; // -1: not a STEP output
    int stlBinary; // -1: not an STL output
};
const KxexportCMD kExports[] = {
    {32785, "Igesで書き込み", "IGES Files (*.igs;*.iges)|*.igs;*.iges", -1, -1},
    {32861, "Step AP214で書き込み", "STEP Files (*.stp;*.step)|*.stp;*.step", 1, -1},
    {32823, "Step AP203で書き込み", "STEP Files (*.stp;*.step)|*.stp;*.step", 0, -1},
    {32992, "VDA-FSで全て書き込み", "VDA-FS Files (*.vda)|*.vda", -1, -1},
    {32826, "Vrmlで書き込み", "VRML Files (*.wrl)|*.wrl", -1, -1},
    {33019, "バイナリ", "STL Files (*.stl)|*.stl", -1, 1},
    {33020, "テキスト", "STL Files (*.stl)|*.stl", -1, 0},
};
const KxexportCMD* FindExport(int id)
{
    for (const KxexportCMD& e : kExports)
        if (e.id == id)
            return &e;
    return nullptr;
}
constexpr int kMainMenu = 128;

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

// clang-format off
wxBEGIN_EVENT_TABLE(CMainFrame, wxFrame)
    EVT_MENU(WxId(ID_FILE_OPEN), CMainFrame::OnOpen)
    EVT_MENU(WxId(ID_FILE_ADD), CMainFrame::OnAdd)
    EVT_MENU(WxId(ID_FILE_NEW), CMainFrame::OnNew)
    EVT_MENU(WxId(ID_FILE_SAVE), CMainFrame::OnSave)
    EVT_MENU(WxId(ID_APP_EXIT), CMainFrame::OnExit)
    EVT_MENU(WxId(ID_SAVE_MESSAGES), CMainFrame::OnSaveMessages)
    EVT_MENU(WxId(kCmdExportImage), CMainFrame::OnViewRouted)
    EVT_MENU(WxId(kCmdFilePrint), CMainFrame::OnViewRouted)
    EVT_MENU(WxId(kCmdPrintPreview), CMainFrame::OnViewRouted)
    EVT_MENU(WxId(kCmdHiResPrint), CMainFrame::OnViewRouted)
    EVT_MENU_RANGE(WxId(32785), WxId(33020), CMainFrame::OnExport)
    EVT_MENU_RANGE(WxId(ID_VIEW_FRONT), WxId(ID_VIEW_FRONT + 5), CMainFrame::OnStandardView)
    EVT_MENU(WxId(ID_VIEW_ISO), CMainFrame::OnStandardView)
    EVT_MENU(WxId(ID_VIEW_NONISO), CMainFrame::OnStandardView)
    EVT_MENU(WxId(ID_VIEW_ALL), CMainFrame::OnStandardView)
    EVT_MENU(WxId(ID_ZOOM_WINDOW), CMainFrame::OnZoomWindow)
    EVT_MENU(WxId(ID_VIEW_STATUS_BAR), CMainFrame::OnToggleStatusBar)
    EVT_UPDATE_UI(WxId(ID_VIEW_STATUS_BAR), CMainFrame::OnUpdateStatusBar)
    EVT_MENU(WxId(ID_APP_ABOUT), CMainFrame::OnAbout)
    EVT_CLOSE(CMainFrame::OnClose)
    EVT_SIZE(CMainFrame::OnSize)
    EVT_TIMER(ID_TEST_TIMER, CMainFrame::OnTestTimer)
wxEND_EVENT_TABLE()
    // clang-format on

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
                              {ID_ZOOM_WINDOW, "矩形ズーム"},
                              {0, nullptr},
                              {ID_VIEW_STATUS_BAR, "ステータス・バー(&S)"}};
    const Item helpItems[] = {{ID_APP_ABOUT, "Quorlinについて(&A)"}};
    auto append = [](wxMenu* menu, int id, const char* caption) {
        const std::u16string text = KxUtf8ToU16(caption);
        KxSetMenuCaption(kMainMenu, id, text);
        if (id == ID_VIEW_STATUS_BAR)
            menu->AppendCheckItem(WxId(id), Wx(text));
        else
            menu->Append(WxId(id), Wx(text));
    };
    auto build = [&](std::span<const Item> items) {
        auto* menu = new wxMenu; // owned by the menu bar
        for (const Item& it : items) {
            if (!it.caption)
                menu->AppendSeparator();
            else
                append(menu, it.id, it.caption);
        }
        return menu;
    };
    auto* file = new wxMenu; // owned by the menu bar
    file->AppendSeparator();
    append(file, ID_FILE_OPEN, "開く\tCtrl+O");
    append(file, ID_FILE_ADD, "追加\tCtrl+A");
    append(file, ID_FILE_SAVE, "保存\tCtrl+S");
    append(file, ID_FILE_NEW, "新規\tCtrl+N");
    file->AppendSeparator();
    for (const KxexportCMD& e : kExports) {
        if (e.stlBinary == 1) {
            auto* stl = new wxMenu; // owned by the file menu
            append(stl, 33019, "バイナリ");
            append(stl, 33020, "テキスト");
            file->AppendSubMenu(stl, wxString::FromUTF8("STLで全て書き込み"));
        } else if (e.stlBinary == -1 && e.id == 32992) {
            append(file, e.id, e.caption);
        } else if (e.stlBinary == -1) {
            auto* sub = new wxMenu; // owned by the file menu
            append(sub, e.id, "全て書き込み");
            file->AppendSubMenu(sub, wxString::FromUTF8(e.caption));
        }
    }
    file->AppendSeparator();
    append(file, kCmdExportImage, "イメージファイル書き込み");
    file->AppendSeparator();
    append(file, kCmdFilePrint, "印刷\tCtrl+P");
    append(file, kCmdPrintPreview, "印刷プレビュー");
    append(file, kCmdHiResPrint, "高精細印刷");
    file->AppendSeparator();
    append(file, ID_SAVE_MESSAGES, "メッセージ・バッファを書き込み");
    file->AppendSeparator();
    append(file, ID_APP_EXIT, "終了(&X)");
    auto* bar = new wxMenuBar; // owned by the frame
    bar->Append(file, wxString::FromUTF8("ファイル(&F)"));
    bar->Append(build(viewItems), wxString::FromUTF8("表示(&V)"));
    bar->Append(build(helpItems), wxString::FromUTF8("ヘルプ(&H)"));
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

void CMainFrame::OnNew(wxCommandEvent&)
{
    KxGetMsgStream().PutMenuPath(kMainMenu, ID_FILE_NEW).EndLine();
    if (wxMessageBox(Wx(KxLoadString(kStrClearAll)), "Quorlin", wxOK | wxCANCEL, this) != wxOK)
        return;
    KxoperMANAGER::theManager().CancelAll();
    view->EndContextPick();
    view->MakeCurrent();
    KxClearModel();
    doc.nativePath.clear();
    FitView(0);
}

void CMainFrame::OnSave(wxCommandEvent&)
{
    KxGetMsgStream().PutMenuPath(kMainMenu, ID_FILE_SAVE).EndLine();
    SaveNative();
}

void CMainFrame::OnExport(wxCommandEvent& event)
{
    const int id = CommandOfWxId(event.GetId());
    const KxexportCMD* e = FindExport(id);
    if (!e)
        return;
    KxGetMsgStream().PutMenuPath(kMainMenu, id).EndLine();
    wxFileDialog dlg(this, Wx(KxLoadString(62345)), wxEmptyString, wxEmptyString, e->filter,
                     wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dlg.ShowModal() != wxID_OK)
        return;
    KxtransOPTIONS& options = KxGetTransOptions();
    if (e->stepAp214 >= 0)
        options.StepAp214 = e->stepAp214;
    if (e->stlBinary >= 0)
        options.StlBinaryOut = static_cast<uint8_t>(e->stlBinary);
    const std::u16string path = KxUtf8ToU16(dlg.GetPath().utf8_string());
    KxdbMODEL& model = KxWindowModel();
    auto body = [&model, path] { KxSaveModelFile(model, path, true); };
    if (const KxwindowHOOKS& hooks = KxGetWindowHooks(); hooks.runWorker)
        hooks.runWorker(body, KxLoadString(62345));
    else
        body();
    view->Refresh(false);
}

void CMainFrame::OnViewRouted(wxCommandEvent& event)
{
    switch (CommandOfWxId(event.GetId())) {
    case kCmdExportImage:
        view->OnExportImage();
        break;
    case kCmdFilePrint:
        view->OnFilePrint();
        break;
    case kCmdPrintPreview:
        view->OnPrintPreview();
        break;
    case kCmdHiResPrint:
        view->OnHiResPrint();
        break;
    default:
        break;
    }
}

void CMainFrame::OnZoomWindow(wxCommandEvent&)
{
    KxZoomWindowSwitch();
}

void CMainFrame::OnAbout(wxCommandEvent&)
{
    KxGetMsgStream().PutMenuPath(kMainMenu, ID_APP_ABOUT).EndLine();
    wxDialog about(this, wxID_ANY, wxString::FromUTF8("Quorlinについて"));
    auto* sizer = new wxBoxSizer(wxVERTICAL); // owned by the dialog
    const std::string version = std::string(kKxProductWord) + "64" + "MT" + " Version " +
                                std::string(kKxVersionText) + "    Advanced Viewer/Translator";
    const std::string build = std::string(kKxBuildDate) + "     (" + std::string(kKxBuildNumber) + ")   ";
    for (const std::string& line : {version, build, std::string(kKxWebAddress)})
        sizer->Add(new wxStaticText(&about, wxID_ANY, wxString::FromUTF8(line)), 0, wxALL, 6); // owned
    sizer->Add(about.CreateButtonSizer(wxOK), 0, wxALIGN_CENTER | wxALL, 6);
    about.SetSizerAndFit(sizer);
    about.ShowModal();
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
    s << "context ";
    if (const KxdbENTITY* e = view->ContextEntity())
        s << KxU16ToUtf8(KxGetMsgStream().EntityLabel(e));
    s << '\n';
    s << "activelcs ";
    if (const KxdbENTITY* lcs = KxActiveLcs())
        s << KxU16ToUtf8(KxGetMsgStream().EntityLabel(lcs));
    s << '\n';
    s << "status " << KxU16ToUtf8(statusText) << '\n';
    s << "pane\n" << KxU16ToUtf8(pane->PaneText().Text());
    KxoutputFILE out(file);
    if (out.Open()) {
        out.Stream() << s.str();
        out.Commit();
    }
}
