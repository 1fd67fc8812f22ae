#include "program/window/CMainFrame.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <wx/artprov.h>
#include <wx/utils.h>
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
#include "app/KxprogMETER.h"
#include "app/KxpaneTEXT.h"
#include "app/KxsaveMODEL.h"
#include "app/KxfileOPTIONdlg.h"
#include "app/KxtransOPTIONS.h"
#include "display/KxdispITEMS.h"
#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbLCS.h"
#include "holes/KxholeOPS.h"
#include "inspection/KxdimCMDS.h"
#include "interaction/KxblankOPS.h"
#include "interaction/KxcreatePNT.h"
#include "interaction/KxinspectBBOX.h"
#include "interaction/KxlcsOPS.h"
#include "inspection/KxmeasureCMDS.h"
#include "interaction/KxopenFILE.h"
#include "interaction/KxwFILE.h"
#include "interaction/KxwQRN.h"
#include "model/Kxcolor.h"
#include "model/KxdbMODEL.h"
#include "model/Kxlayer.h"
#include "platform/KxbrowserOPEN.h"
#include "platform/KxoutputFILE.h"
#include "platform/KxsettingsSTORE.h"
#include "platform/KxwideTEXT.h"
#include "program/window/CQuorlinView.h"
#include "program/window/CStringView.h"
#include "program/window/KxclipDIALOGS.h"
#include "program/window/KxviewMENUS.h"
#include "program/window/KxeditMENUS.h"
#include "program/window/KxvalueDIALOGS.h"
#include "interaction/KxtoolSTATE.h"
#include "display/KxviewSTACK.h"
#include "program/window/KxfileDIALOGS.h"
#include "program/window/KxgraphicsENGINE.h"
#include "program/window/KxoptionDIALOGS.h"
#include "program/window/CQuorlinViewCMD.h"
#include "program/window/KxpageDIALOGS.h"
#include "program/window/KxstitchDIALOGS.h"
#include "program/window/KxmarkupDIALOG.h"
#include "program/window/KxflipDIALOG.h"
#include "app/KxtransOPTIONS.h"
#include "display/KxprintIMAGE.h"
#include "interaction/Kxoper.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/KxtreeUI.h"
#include "translators/qrn/KxqrnWRITE.h"
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/hyperlink.h>
#include <wx/log.h>
#include "program/window/KxassmVIEWdlg.h"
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
    ID_VIEW_STATUS_BAR = 59393,
    ID_FILE_NEW = 32784,
    ID_FILE_SAVE = 57603,
    ID_ZOOM_WINDOW = 32783,
    ID_APP_ABOUT = 57664,
    ID_HELP_MANUAL = 32842,      // the user manual in the web browser
    ID_HELP_MOUSE = 32841,       // how the mouse works in the view
    ID_FILE_OPTIONS = 32893,     // the file-generation options
    ID_COMPUTATION = 32913,      // the computation page
    ID_QUALITY = 32781,          // the display-quality sliders
    ID_SHOW_ALL = 32867,         // everything but drawings
    ID_SHOW_WIRE = 32873,        // points, curves and annotations only
    ID_SHOW_SOLIDS = 32874,      // solids and shells only
    ID_HIDE_WIRE = 32871,        // points, curves and annotations hidden
    ID_HIDE_ANNOTATIONS = 32872, // annotations hidden
    ID_MODEL_BOX = 33068,        // the exact box of the whole model shown
    ID_OBJECT_BOX = 33069,       // the exact box of picked entities
    ID_CUSTOM_VIEW = 33258,
    ID_SELECT_LCS = 33157, // the submenu "アクティブな座標系を設定": pick one
    ID_GLOBAL_LCS = 33162, // and back to the model's own axes
    ID_VIDEO_CARD = 33257,
    ID_DIM_LABELS = 32977, // the dimension and note label page
    ID_ROTATE_Y = 32858,   // the rotation commands: 32858 about y, 32859 about x, 32860 about z;
    ID_ROTATE_Z = 32860,   // no menu item or key: they are sent
    ID_TEST_TIMER = 1,
};

// The model tree window "アセンブリ・ビュー" of the アセンブリ menu.
constexpr int ID_ASSEMBLY_VIEW = 32847;

// "穴リストを作成" (63053) lies above the toolkit's identifiers: its item has an identifier of its
// own that no command uses.
constexpr int kWxListHoles = WxId(33260);

// The display context each command of the 外観 menu sets.
int32_t SubsetContext(int id)
{
    switch (id) {
    case ID_SHOW_WIRE:
        return KxBLANK_ALL_BUT_WIRE;
    case ID_SHOW_SOLIDS:
        return KxBLANK_ALL_BUT_SOLIDS;
    case ID_HIDE_WIRE:
        return KxBLANK_WIRE;
    case ID_HIDE_ANNOTATIONS:
        return KxBLANK_ANNOTATIONS;
    default:
        return 1;
    }
}

constexpr int32_t kStrClearAll = 62477;
constexpr int32_t kStrMouseHelp = 62437; // the mouse usage text

// The exports of the File menu: each item starts the export operation of its id (the whole model,
// or a selection picked first). An item whose format this build cannot write is greyed.
struct KxexportCMD {
    int id;
    const char* submenu; // the submenu caption; null: an item of the File menu itself
    const char* caption;
    int32_t opId; // the export operation (interaction/KxwFILE.h)
};
const KxexportCMD kExports[] = {
    {32785, "Igesで書き込み", "全て書き込み", 61207},
    {32786, "Igesで書き込み", "選択", 61209},
    {32861, "Step AP214で書き込み", "全て書き込み", 61213},
    {32862, "Step AP214で書き込み", "選択", 61214},
    {32823, "Step AP203で書き込み", "全て書き込み", 61210},
    {32824, "Step AP203で書き込み", "選択", 61211},
    {32996, "SATで書き込み", "全て書き込み", 61219},
    {32999, "SATで書き込み", "全てのアセンブリ", 61220},
    {32998, "SATで書き込み", "選択", 61222},
    {32995, "Parasolidで書き込み", "全て書き込み", 61223},
    {33017, "Parasolidで書き込み", "選択したトップレベル・ボディ", 61224},
    {33018, "Parasolidで書き込み", "選択したアセンブリ", 61225},
    {32992, nullptr, "VDA-FSで全て書き込み", 61216},
    {32826, "Vrmlで書き込み", "全て書き込み", 61226},
    {32827, "Vrmlで書き込み", "選択", 61228},
    {33019, "STLで全て書き込み", "バイナリ", 61229},
    {33020, "STLで全て書き込み", "テキスト", 61230},
};
const KxexportCMD* FindExport(int id)
{
    for (const KxexportCMD& e : kExports)
        if (e.id == id)
            return &e;
    return nullptr;
}
constexpr int kMainMenu = 128;

// An item of the main menu, its caption recorded for the command tables; the status bar's is a
// check item.
void AppendItem(wxMenu* menu, int id, const char* caption)
{
    const std::u16string text = KxUtf8ToU16(caption);
    KxSetMenuCaption(kMainMenu, id, text);
    if (id == ID_VIEW_STATUS_BAR)
        menu->AppendCheckItem(WxId(id), Wx(text));
    else
        menu->Append(WxId(id), Wx(text));
}

// ファイル: open and save, the export submenus, images, printing, the message buffer and exit.
wxMenu* MakeFileMenu()
{
    auto* file = new wxMenu; // owned by the menu bar
    file->AppendSeparator();
    AppendItem(file, ID_FILE_OPEN, "開く\tCtrl+O");
    AppendItem(file, ID_FILE_ADD, "追加\tCtrl+A");
    AppendItem(file, ID_FILE_SAVE, "保存\tCtrl+S");
    AppendItem(file, ID_FILE_NEW, "新規\tCtrl+N");
    file->AppendSeparator();
    // The export submenus, each made from the run of items that names it.
    for (std::size_t i = 0; i < std::size(kExports);) {
        const KxexportCMD& e = kExports[i];
        if (!e.submenu) {
            AppendItem(file, e.id, e.caption);
            ++i;
            continue;
        }
        auto* sub = new wxMenu; // owned by the file menu
        for (; i < std::size(kExports) && kExports[i].submenu == e.submenu; ++i)
            AppendItem(sub, kExports[i].id, kExports[i].caption);
        file->AppendSubMenu(sub, wxString::FromUTF8(e.submenu));
    }
    file->AppendSeparator();
    AppendItem(file, kCmdExportImage, "イメージファイル書き込み");
    file->AppendSeparator();
    AppendItem(file, kCmdFilePrint, "印刷\tCtrl+P");
    AppendItem(file, kCmdHiResPrint, "高精細印刷");
    AppendItem(file, kCmdPrintPreview, "印刷プレビュー");
    AppendItem(file, kCmdPageSetup, "ページ設定");
    file->AppendSeparator();
    AppendItem(file, ID_SAVE_MESSAGES, "メッセージ・バッファを書き込み");
    file->AppendSeparator();
    AppendItem(file, ID_APP_EXIT, "終了(&X)");
    return file;
}

// 編集 > 穴/フィル: the hole list, then colouring and filling holes.
wxMenu* MakeHolesMenu()
{
    auto* holes = new wxMenu; // owned by the edit menu
    KxSetMenuCaption(kMainMenu, KxCmdListHoles, u"穴リストを作成");
    holes->Append(kWxListHoles, wxString::FromUTF8("穴リストを作成"));
    AppendItem(holes, KxCmdUpdateHoleList, "穴リストを更新");
    AppendItem(holes, KxCmdColorHoles, "自動で穴を色付け");
    AppendItem(holes, KxCmdAutoFillHoles, "自動で穴をフィル");
    AppendItem(holes, KxCmdFillHole, "穴をフィル");
    return holes;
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
    EVT_MENU(WxId(kCmdPageSetup), CMainFrame::OnViewRouted)
    EVT_MENU(WxId(ID_SHOW_ALL), CMainFrame::OnDisplaySubset)
    EVT_MENU(WxId(ID_SHOW_WIRE), CMainFrame::OnDisplaySubset)
    EVT_MENU(WxId(ID_SHOW_SOLIDS), CMainFrame::OnDisplaySubset)
    EVT_MENU(WxId(ID_HIDE_WIRE), CMainFrame::OnDisplaySubset)
    EVT_MENU(WxId(ID_HIDE_ANNOTATIONS), CMainFrame::OnDisplaySubset)
    EVT_MENU(WxId(ID_MODEL_BOX), CMainFrame::OnBoxCommand)
    EVT_MENU(WxId(ID_OBJECT_BOX), CMainFrame::OnBoxCommand)
    EVT_MENU_RANGE(WxId(KxCmdColorHoles), WxId(KxCmdFillGeneral), CMainFrame::OnHoleCommand)
    EVT_MENU(kWxListHoles, CMainFrame::OnHoleCommand)
    EVT_MENU(WxId(KxCmdUpdateHoleList), CMainFrame::OnHoleCommand)
    EVT_MENU_RANGE(WxId(ID_ROTATE_Y), WxId(ID_ROTATE_Z), CMainFrame::OnRotateCommand)
    EVT_MENU_RANGE(WxId(32785), WxId(33020), CMainFrame::OnExport)
    EVT_UPDATE_UI_RANGE(WxId(32785), WxId(33020), CMainFrame::OnUpdateExport)
    EVT_MENU(WxId(ID_ZOOM_WINDOW), CMainFrame::OnZoomWindow)
    EVT_MENU(WxId(ID_CUSTOM_VIEW), CMainFrame::OnCustomView)
    EVT_MENU(WxId(ID_ASSEMBLY_VIEW), CMainFrame::OnAssemblyView)
    EVT_UPDATE_UI(WxId(ID_ASSEMBLY_VIEW), CMainFrame::OnUpdateAssemblyView)
    EVT_MENU(WxId(ID_SELECT_LCS), CMainFrame::OnLcsCommand)
    EVT_MENU(WxId(ID_GLOBAL_LCS), CMainFrame::OnLcsCommand)
    EVT_MENU(WxId(ID_VIDEO_CARD), CMainFrame::OnVideoCardInfo)
    EVT_MENU(WxId(ID_VIEW_STATUS_BAR), CMainFrame::OnToggleStatusBar)
    EVT_UPDATE_UI(WxId(ID_VIEW_STATUS_BAR), CMainFrame::OnUpdateStatusBar)
    EVT_MENU(WxId(ID_APP_ABOUT), CMainFrame::OnAbout)
    EVT_MENU(WxId(ID_HELP_MANUAL), CMainFrame::OnHelpManual)
    EVT_MENU(WxId(ID_HELP_MOUSE), CMainFrame::OnHelpMouse)
    EVT_MENU(WxId(ID_FILE_OPTIONS), CMainFrame::OnOptionsMenu)
    EVT_MENU(WxId(ID_COMPUTATION), CMainFrame::OnOptionsMenu)
    EVT_MENU(WxId(ID_QUALITY), CMainFrame::OnOptionsMenu)
    EVT_MENU(WxId(ID_DIM_LABELS), CMainFrame::OnOptionsMenu)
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
    KxInstallValueDialogs(valueDialogs);
    splitter =
        new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3D);
    splitter->SetMinimumPaneSize(0);
    view = CQuorlinView::Create(splitter, app.UseGenericRenderer);
    pane = new CStringView(splitter);
    splitter->SplitHorizontally(view, pane);
    splitter->SetSashGravity(1.0);
    BuildBars();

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
    // The 表示 menu is put in its order once every part is in (OrderViewMenu).
    const Item viewItems[] = {{ID_ZOOM_WINDOW, "矩形ズーム"},
                              {0, nullptr},
                              {ID_CUSTOM_VIEW, "カスタム・ビュー"},
                              {0, nullptr},
                              {ID_VIEW_STATUS_BAR, "ステータス・バー(&S)"},
                              {ID_QUALITY, "グラフィックを精細描画"}};
    const Item lookItems[] = {{ID_SHOW_ALL, "ドローイング以外を全て表示"},
                              {ID_SHOW_WIRE, "点/曲線/注釈"},
                              {ID_SHOW_SOLIDS, "ソリッド/シェル"},
                              {ID_HIDE_WIRE, "点/曲線/注釈を隠す"},
                              {ID_HIDE_ANNOTATIONS, "全ての注釈を隠す"}};
    const Item helpItems[] = {{ID_APP_ABOUT, "Quorlinについて(&A)"},
                              {ID_HELP_MOUSE, "マウスについて"},
                              {ID_HELP_MANUAL, "ユーザー・マニュアル"}};
    auto build = [&](std::span<const Item> items) {
        auto* menu = new wxMenu; // owned by the menu bar
        for (const Item& it : items) {
            if (!it.caption)
                menu->AppendSeparator();
            else
                AppendItem(menu, it.id, it.caption);
        }
        return menu;
    };
    wxMenu* file = MakeFileMenu();
    auto* bar = new wxMenuBar; // owned by the frame
    bar->Append(file, wxString::FromUTF8("ファイル(&F)"));
    wxMenu* look = build(lookItems);
    bar->Append(look, wxString::FromUTF8("外観"));
    wxMenu* viewMenu = build(viewItems);
    auto* lcs = new wxMenu; // owned by the view menu
    AppendItem(lcs, ID_SELECT_LCS, "LCSを選択");
    AppendItem(lcs, ID_GLOBAL_LCS, "グローバル座標系へ戻る");
    viewMenu->Insert(viewMenu->GetMenuItemCount() - 1, wxID_ANY,
                     wxString::FromUTF8("アクティブな座標系を設定"), lcs);
    viewMenu->InsertSeparator(viewMenu->GetMenuItemCount() - 1);
    wxMenu* help = build(helpItems);
    KxAddViewMenus(*this, *viewMenu);
    bar->Append(viewMenu, wxString::FromUTF8("表示(&V)"));
    const auto refresh = [this] { view->Refresh(false); };
    wxMenu* edit = KxMakeEditMenu(*this, refresh);
    KxInsertStitchMenu(*this, *edit, refresh);
    bar->Append(edit, wxString::FromUTF8("編集"));
    // 作成: the local coordinate systems, then points, lines, curves and surfaces (OrderMenus puts
    // the coordinate systems after the points).
    wxMenu* create = KxMakeCreateMenu(*this, refresh);
    KxAppendMenuEntries(*this, *create, KxCreateMenuItems(), [this](int32_t id) {
        KxStartCreateCommand(id);
        view->Refresh(false);
    });
    bar->Append(create, wxString::FromUTF8("作成"));
    auto* measure = new wxMenu; // owned by the menu bar
    auto* boxes = new wxMenu;   // owned by the measure menu
    AppendItem(boxes, ID_MODEL_BOX, "全てのモデル");
    AppendItem(boxes, ID_OBJECT_BOX, "要素を選択");
    measure->AppendSubMenu(boxes, wxString::FromUTF8("最大ボックス"));
    // The measurements and the Create menu of the command tables.
    KxAppendMenuEntries(*this, *measure, KxMeasureMenuItems(), [this](int32_t id) {
        KxStartMeasureCommand(id);
        view->Refresh(false);
    });
    bar->Append(measure, wxString::FromUTF8("計測"));
    auto* dimensions = new wxMenu; // owned by the menu bar
    KxAppendMenuEntries(*this, *dimensions, KxDimensionMenuItems(), [this](int32_t id) {
        KxStartDimensionCommand(id);
        view->Refresh(false);
    });
    bar->Append(dimensions, wxString::FromUTF8("寸法"));
    KxAddMarkupMenu(*this, *bar, [this] { view->Refresh(false); });
    wxMenu* inspect = KxAddInspectionMenu(*this, *bar, [this] { view->Refresh(false); });
    // Subsets, blanking and colours in 外観 and 表示, deleting in 編集, the information in 検査.
    AddEditMenus(*look, *viewMenu, *edit, *inspect);
    // アセンブリ: flatten, copy and extract, then the model tree window.
    wxMenu* assembly = KxAddAssemblyMenu(*this, *bar, [this] { view->Refresh(false); });
    assembly->AppendSeparator();
    AppendItem(assembly, ID_ASSEMBLY_VIEW, "アセンブリ・ビュー");
    // 編集 > 穴/フィル, then the general fill.
    edit->AppendSeparator();
    edit->AppendSubMenu(MakeHolesMenu(), wxString::FromUTF8("穴/フィル"));
    AppendItem(edit, KxCmdFillGeneral, "一般形状をフィル/削除");
    AddModelMenus(*viewMenu, *edit, *dimensions, *inspect);
    auto* options = new wxMenu; // owned by the menu bar
    AppendItem(options, ID_VIDEO_CARD, "ビデオカード情報");
    AppendItem(options, ID_FILE_OPTIONS, "ファイル生成...");
    AppendItem(options, ID_COMPUTATION, "計算...");
    AppendItem(options, ID_DIM_LABELS, "寸法/注釈 ...");
    bar->Append(options, wxString::FromUTF8("オプション"));
    bar->Append(help, wxString::FromUTF8("ヘルプ(&H)"));
    OrderMenus(*bar);
    SetMenuBar(bar);
    Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
        if (const wxMenuBar* menus = GetMenuBar())
            for (std::size_t i = 0; i < menus->GetMenuCount(); ++i)
                if (menus->GetMenu(i) == event.GetMenu()) {
                    openedMenu = menus->GetMenuLabelText(i).utf8_string();
                    ++openedMenus;
                }
        event.Skip();
    });
}

void CMainFrame::SetFrameTitle(std::u16string_view text)
{
    std::u16string title = KxGetVersionedNameW();
    title += u' ';
    title += text;
    SetTitle(Wx(title));
    doc.titlePath = text;
}

void CMainFrame::SetStatusLine(std::u16string_view text)
{
    statusText = text;
    if (statusLine) {
        statusLine->SetStatusText(Wx(text), 0);
        statusLine->Update();
    }
}

void CMainFrame::FitView(int code)
{
    KxgeomBOX box(3);
    KxViewBox(KxGetViewParams(), box);
    KxSetStandardView(code, box);
    view->Refresh(false);
}

void CMainFrame::OnAssemblyView(wxCommandEvent&)
{
    KxOpenAssemblyView(view);
}

void CMainFrame::OnUpdateAssemblyView(wxUpdateUIEvent& event)
{
    // Not while a drawing sheet is shown.
    event.Enable(KxGetDispItems().context != kContextDrawing);
}

void CMainFrame::OnOpen(wxCommandEvent&)
{
    KxStartOpenFile(false);
}

bool CMainFrame::ApplyDimDecimals(int32_t decimals)
{
    if (!KxApplyDimDecimals(decimals, &KxWindowModel()))
        return false;
    KxHoleListDecimalsChanged();
    view->Refresh(false);
    return true;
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
    // The kept motion moves entities of the model that goes.
    KxoperMANAGER::theManager().DropUndoable();
    view->EndContextPick();
    view->MakeCurrent();
    KxClearModel();
    doc.nativePath.clear();
    FitView(0);
}

void CMainFrame::OnSave(wxCommandEvent&)
{
    // An operation starter (the operation manager prints the command's name), so that the repeat
    // command saves again.
    KxStartQrnSave();
    view->Refresh(false);
}

namespace
{

bool KxExportAvailableP(int id)
{
    const KxexportCMD* e = FindExport(id);
    return e && KxExportOfferedP(e->opId);
}

} // namespace

void CMainFrame::OnUpdateExport(wxUpdateUIEvent& event)
{
    const int id = CommandOfWxId(event.GetId());
    if (!FindExport(id)) {
        event.Skip();
        return;
    }
    event.Enable(KxExportAvailableP(id));
}

void CMainFrame::OnExport(wxCommandEvent& event)
{
    const int id = CommandOfWxId(event.GetId());
    const KxexportCMD* e = FindExport(id);
    if (!e) {
        event.Skip();
        return;
    }
    if (!KxExportAvailableP(id)) {
        // Reached only by sending the command: the menu greys the item.
        KxGetMsgStream().PutMenuPath(kMainMenu, id).EndLine();
        std::unique_ptr<Kxoper> op = KxCreateOperByID(e->opId);
        const auto* w = dynamic_cast<const KxwFILE*>(op.get());
        KxGetMsgStream()
            .PutErrorTag()
            .PutText(u"Writing ")
            .PutText(KxFileTypeName(w ? w->fileType : KxFT_NONE))
            .PutText(w && w->mode == kKxExportPicked ? u" selections is not available in this build"
                                                     : u" files is not available in this build")
            .EndLine();
        return;
    }
    // An operation starter: the operation manager prints the command's name.
    KxStartOperByID(e->opId);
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
    case kCmdPageSetup:
        KxRunPageSetupDialog(this);
        break;
    default:
        break;
    }
}

void CMainFrame::OnDisplaySubset(wxCommandEvent& event)
{
    ShowDisplaySubset(CommandOfWxId(event.GetId()));
}

void CMainFrame::ShowDisplaySubset(int id)
{
    KxGetMsgStream().PutMenuPath(kMainMenu, id).EndLine();
    const int32_t context = SubsetContext(id);
    KxdbMODEL& model = KxWindowModel();
    if (context != 1)
        KxoperMANAGER::theManager().CancelAll();
    wxBusyCursor wait;
    // The model drawn whole again (a group, layer, view or drawing sheet may have stood for it).
    KxResetDrawItems();
    // Everything shown again, then the kind the context hides hidden.
    KxUnblankAll(model);
    if (context != 1)
        KxBlankByKind(model, context);
    view->RebuildModelDisplay();
    FitView(0);
}

void CMainFrame::OnBoxCommand(wxCommandEvent& event)
{
    // Operation starters: the operation manager prints the command's name.
    if (CommandOfWxId(event.GetId()) == ID_MODEL_BOX)
        KxStartModelBoxCommand();
    else
        KxStartObjectBoxCommand();
    view->Refresh(false);
}

void CMainFrame::OnHoleCommand(wxCommandEvent& event)
{
    // Operation starters: the operation manager prints the command's name.
    KxStartHoleCommand(event.GetId() == kWxListHoles ? KxCmdListHoles : CommandOfWxId(event.GetId()));
    view->Refresh(false);
}

void CMainFrame::OnRotateCommand(wxCommandEvent& event)
{
    KxRotateCommand(CommandOfWxId(event.GetId()), wxGetKeyState(WXK_SHIFT));
}

void CMainFrame::OnCustomView(wxCommandEvent&)
{
    view->OnCustomView();
}

void CMainFrame::OnLcsCommand(wxCommandEvent& event)
{
    if (CommandOfWxId(event.GetId()) == ID_SELECT_LCS) {
        KxStartSetActiveLcsCommand();
    } else {
        KxGetMsgStream().PutMenuPath(kMainMenu, ID_GLOBAL_LCS).EndLine();
        KxSetCurrentLcs(nullptr);
    }
    view->Refresh(false);
}

void CMainFrame::OnVideoCardInfo(wxCommandEvent&)
{
    KxGetMsgStream().PutMenuPath(kMainMenu, ID_VIDEO_CARD).EndLine();
    std::string engine;
    if (view->MakeCurrent())
        engine = KxGraphicsEngineText();
    KxgraphicsENGINEdlg dlg(this, app.UseGenericRenderer, engine);
    if (dlg.ShowModal() != wxID_OK || dlg.GenericChosenP() == app.UseGenericRenderer)
        return;
    // Taken at the next start: the running view keeps its engine, and the application its flag.
    store.SetReadOnly(false);
    CQuorlinApp::WriteGenericRendererSetting(store, dlg.GenericChosenP());
}

void CMainFrame::OnZoomWindow(wxCommandEvent&)
{
    KxZoomWindowSwitch();
}

void CMainFrame::OnOptionsMenu(wxCommandEvent& event)
{
    const int id = CommandOfWxId(event.GetId());
    KxGetMsgStream().PutMenuPath(kMainMenu, id).EndLine();
    if (id == ID_QUALITY) {
        KxQualityDialog(this, [this] {
            wxBusyCursor wait;
            KxBuildModelDisplay(KxWindowModel(), false);
            View()->RebuildModelDisplay();
            View()->Refresh(false);
        });
    } else if (id == ID_DIM_LABELS) {
        int32_t decimals = KxGetTransOptions().DimDecimals;
        if (KxTextHeightDialog(this, decimals, [this] { View()->Refresh(false); }))
            ApplyDimDecimals(decimals);
    } else if (id == ID_COMPUTATION) {
        int32_t decimals = KxGetTransOptions().DimDecimals;
        if (KxComputationDialog(this, decimals)) {
            ApplyDimDecimals(decimals);
            View()->Refresh(false);
        }
    } else {
        KxFileOptionsDialog(this);
    }
}

void CMainFrame::OnHelpMouse(wxCommandEvent&)
{
    KxGetMsgStream().PutMenuPath(kMainMenu, ID_HELP_MOUSE).EndLine();
    wxMessageBox(Wx(KxLoadString(kStrMouseHelp)), "Quorlin", wxOK | wxICON_INFORMATION, this);
}

void CMainFrame::OnHelpManual(wxCommandEvent&)
{
    KxGetMsgStream().PutMenuPath(kMainMenu, ID_HELP_MANUAL).EndLine();
    KxOpenManual(this);
}

void CMainFrame::OnAbout(wxCommandEvent&)
{
    KxGetMsgStream().PutMenuPath(kMainMenu, ID_APP_ABOUT).EndLine();
    wxDialog about(this, wxID_ANY, wxString::FromUTF8("Quorlinについて"));
    auto* sizer = new wxBoxSizer(wxVERTICAL); // owned by the dialog
    const std::string version = std::string(kKxProductWord) + "64" + "MT" + " Version " +
                                std::string(kKxVersionText) + "    Advanced Viewer/Translator";
    const std::string build = std::string(kKxBuildDate) + "     (" + std::string(kKxBuildNumber) + ")   ";
    for (const std::string& line : {version, build})
        sizer->Add(new wxStaticText(&about, wxID_ANY, wxString::FromUTF8(line)), 0, wxALL, 6); // owned
    // The web address is a link: a click starts the browser without waiting; without a browser
    // the click does nothing (no message).
    const wxString address = wxString::FromUTF8(std::string(kKxWebAddress));
    auto* link = new wxHyperlinkCtrl(&about, wxID_ANY, address, address); // owned by the dialog
    link->Bind(wxEVT_HYPERLINK, [address](wxHyperlinkEvent&) {
        wxLogNull quiet;
        wxLaunchDefaultBrowser(address);
    });
    sizer->Add(link, 0, wxALL, 6);
    sizer->Add(about.CreateButtonSizer(wxOK), 0, wxALIGN_CENTER | wxALL, 6);
    about.SetSizerAndFit(sizer);
    about.ShowModal();
}

void CMainFrame::OnSaveMessages(wxCommandEvent&)
{
    KxGetMsgStream().PutMenuPath(kMainMenu, ID_SAVE_MESSAGES).EndLine();
    // The toolkit's own title, as the other save dialogs have one.
    wxFileDialog dlg(this, wxFileSelectorPromptStr, wxEmptyString, "message.txt", "Text Files (*.txt) |*.txt",
                     wxFD_SAVE);
    if (dlg.ShowModal() != wxID_OK)
        return;
    KxSaveMessages(pane->PaneText(), KxUtf8ToU16(dlg.GetPath().utf8_string()));
}

void CMainFrame::OnExit(wxCommandEvent&)
{
    Close(false);
}

void CMainFrame::OnToggleStatusBar(wxCommandEvent&)
{
    if (statusLine) {
        statusLine->Show(!statusLine->IsShown());
        Layout();
    }
}

void CMainFrame::OnUpdateStatusBar(wxUpdateUIEvent& event)
{
    event.Check(statusLine && statusLine->IsShown());
}

bool CMainFrame::SaveNative()
{
    // A model saved before goes to its file again after a question; No (or no file yet) asks for
    // a name, which then becomes the model's file and the title's.
    const std::u16string& known = doc.nativePath;
    if (!known.empty()) {
        const std::u16string question = KxInsertArg(KxLoadString(63037), known);
        if (wxMessageBox(Wx(question), "Quorlin", wxYES_NO, this) == wxYES) {
            if (KxSaveModelFile(KxWindowModel(), known, false).OkP())
                return true;
            // The file can no longer be written: the next save asks for a name.
            doc.nativePath.clear();
            return false;
        }
    }
    KxSetStatusText(KxLoadString(62345));
    wxFileDialog dlg(this, Wx(KxLoadString(62345)), wxEmptyString, wxEmptyString,
                     "Quorlin Files (*.qrn)|*.qrn|All Files (*.*)|*.*", wxFD_SAVE);
    const int answer = dlg.ShowModal();
    // The prompt back on the status line; the save operation prompts for what runs next itself
    // once it ends.
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    if (!dynamic_cast<const KxwQRN*>(mgr.Current()))
        mgr.PromptNext();
    if (answer != wxID_OK)
        return false;
    std::u16string path = KxUtf8ToU16(dlg.GetPath().utf8_string());
    // The dialog's default extension.
    if (KxGetFileType(path) == KxFT_NONE &&
        std::filesystem::path(dlg.GetPath().utf8_string()).extension().empty())
        path += u".qrn";
    if (!KxSaveModelFile(KxWindowModel(), path, false).OkP())
        return false;
    doc.nativePath = path;
    SetFrameTitle(path);
    return true;
}

void CMainFrame::OnClose(wxCloseEvent& event)
{
    const auto ask = [this](std::u16string_view question) {
        closeQuestion = question;
        const int r = wxMessageBox(Wx(question), "Quorlin", wxYES_NO | wxCANCEL | wxICON_EXCLAMATION, this);
        return r == wxYES ? KxcloseANSWER::Yes : r == wxNO ? KxcloseANSWER::No : KxcloseANSWER::Cancel;
    };
    const bool forced = !event.CanVeto();
    // Nothing to ask when the model is just as its native file holds it.
    const bool saved = !doc.nativePath.empty() && KxQrnArchiveMatchesP(KxWindowModel(), doc.nativePath);
    const std::u16string& named = doc.nativePath.empty() ? doc.titlePath : doc.nativePath;
    if (!forced && !saved && !KxMayCloseP(named, ask, [this] { return SaveNative(); })) {
        event.Veto();
        return;
    }
    KxoperMANAGER::theManager().CancelAll();
    if (KxtreeUI* tree = KxTheTreeUI())
        tree->Close();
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
    s << "buttons " << view->PressCount() << ' ' << view->ReleaseCount() << '\n';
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
    // The file-generation options that the option page shows, and the label of the control that
    // has the keyboard (the tests move it with Tab).
    const KxfileOPTIONdlg options(KxGetTransOptions(), KxGetTolerances());
    s << "fileoptions " << options.report << ' ' << options.trim << ' ' << options.accuracy << '\n';
    // The picks that the running operation's current argument holds.
    if (const Kxoper* op = KxoperMANAGER::theManager().Current();
        op && op->curMethod >= 0 && op->curMethod < op->MethodCount())
        s << "picks " << op->Items(op->curMethod).size() << '\n';
    if (const wxWindow* focus = wxWindow::FindFocus())
        s << "focus " << focus->GetLabel().utf8_string() << '\n';
    if (const Kxcolor* c = KxGetColorTable().Current())
        s << "current " << c->rgba[0] << ' ' << c->rgba[1] << ' ' << c->rgba[2] << ' ' << c->rgba[3] << '\n';
    s << "title " << GetTitle().utf8_string() << '\n';
    s << "context ";
    if (const KxdbENTITY* e = view->ContextEntity())
        s << KxU16ToUtf8(KxGetMsgStream().EntityLabel(e));
    s << '\n';
    s << "activelcs ";
    if (const KxdbENTITY* lcs = KxActiveLcs())
        s << KxU16ToUtf8(KxGetMsgStream().EntityLabel(lcs));
    s << '\n';
    s << "userviews";
    for (const auto& v : KxWindowModel().GetUserViews())
        s << ' ' << KxU16ToUtf8(v->GetName());
    s << '\n';
    s << "status " << KxU16ToUtf8(statusText) << '\n';
    WriteBarState(s);
    s << "exports";
    for (const KxexportCMD& e : kExports)
        s << ' ' << e.id << ':' << (KxExportAvailableP(e.id) ? 1 : 0);
    s << '\n';
    const KxpageSETUP& page = KxGetPageSetup();
    s << "pagesetup " << int(page.fitToPage) << ' ' << page.fixedWidth << ' ' << page.captionSize << ' '
      << page.resolutionFactor << ' ' << int(page.area3DOnly) << ' ' << page.lineWidthFactor << '\n';
    s << "pagecaption " << KxU16ToUtf8(page.caption) << '\n';
    KxWriteAssemblyViewState(s);
    KxWriteMarkupState(s);
    s << "openedmenu " << openedMenus << ' ' << openedMenu << '\n';
    // Whether the Edit menu offers to undo the last motion.
    const std::optional<KxtoolSTATE> undo =
        KxToolbarState(33090, KxoperMANAGER::theManager(), KxoperMANAGER::Flags(), KxViewStackCount());
    s << "undo " << (undo && undo->enabled ? 1 : 0) << '\n';
    s << "question " << view->LastQuestion() << '\n';
    s << "closequestion " << KxU16ToUtf8(closeQuestion) << '\n';
    KxWriteFlipDialogState(s);
    KxWriteFileOptionsState(s);
    // The display context (1 the whole model, 2 group, 4 layer, 8 stored view, 16 drawing sheet).
    s << "dispcontext " << KxGetDispItems().context << '\n';
    WriteModelState(s);
    s << "pane\n" << KxU16ToUtf8(pane->PaneText().Text());
    KxoutputFILE out(file);
    if (out.Open()) {
        out.Stream() << s.str();
        out.Commit();
    }
}
