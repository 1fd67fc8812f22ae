// The main frame's model-wide commands (units, delete all, regenerate dimensions, clear cosmetics)
// and display switches (random colours, dimension text style, toolbar, split, standard views), the
// order of the menus, and the test state's lines of them.
#include "program/window/CMainFrame.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/splitter.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "app/KxopenMODEL.h"
#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "holes/KxholeOPS.h"
#include "interaction/KxmodelCMDS.h"
#include "interaction/Kxoper.h"
#include "interaction/KxwQRN.h"
#include "model/Kxcolor.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "program/window/CQuorlinView.h"
#include "program/window/CStringView.h"
#include "program/window/KxwxIDS.h"
#include "resources/KxmenuTABLE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kMenuMain = 128;
constexpr int kAnswerNo = 7;

constexpr int kShowUnit = 32822;
constexpr int kClearCosmetics = 32915;
constexpr int kRegenerateDims = 33180;
constexpr int kCurrentColor = 32811;
constexpr int kEntityColors = 32800;
constexpr int kFaceColors = 33034;
constexpr int kBodyColors = 33035;
constexpr int kFit = 32782;
constexpr int kToolbar = 59392;
constexpr int kSplit = 57653;
constexpr int kDeleteMarkups = 32978;
constexpr int kDeleteAnnotations = 32979;
constexpr int kDeleteLcs = 33261;
constexpr int kMoveMarkup = 32968;
constexpr int kModifyMarkup = 32969;

struct KxflagITEM {
    int id;
    const char* caption;
    int32_t value; // an IGES unit flag, a standard view code
};

// "単位を次へ変更：": each item with the IGES flag of its unit.
constexpr KxflagITEM kUnits[] = {
    {33000, "インチ", 1},          {33001, "ミリ", 2},  {33003, "フィート", 4}, {33002, "メートル", 6},
    {33009, "マイクロインチ", 11}, {33007, "ミル", 8},  {33006, "ミクロン", 9}, {33008, "センチ", 10},
    {33005, "キロメートル", 7},    {33004, "マイル", 5}};

// "標準ビュー": each item with its view code.
constexpr KxflagITEM kViews[] = {
    {32851, "正面", 1}, {32852, "背面", 2}, {32853, "左側面", 3},   {32854, "右側面", 4},
    {32855, "平面", 5}, {32856, "底面", 6}, {33056, "アイソメ", 7}, {33150, "非アイソメトリック", 8}};

// "寸法テキスト・スタイル": the bits each item sets of the two (annotations in front, text
// facing the screen).
constexpr uint32_t kTextBits = kDispAnnotFront | kDispAnnotFacing;
constexpr KxflagITEM kTextStyles[] = {{33031, "ノーマル", 0},
                                      {33032, "常に手前に表示", kDispAnnotFront},
                                      {33033, "正面と正面フェース", kTextBits}};

// The delete-all items besides points and curves: question and command.
struct KxdeleteALL {
    int id;
    const char* caption;
    int32_t question;
    int32_t (*run)(KxdbMODEL&);
};
constexpr KxdeleteALL kDeleteAll[] = {
    {kDeleteMarkups, "注記", 62451, &KxDeleteAllMarkups},
    {kDeleteAnnotations, "注釈", 62452, &KxDeleteAllAnnotations},
    {kDeleteLcs, "LCS", 63069, &KxDeleteAllLcs},
};

// A slot of a menu's order: an item by id, a submenu by caption, or a separator (neither).
struct KxmenuSLOT {
    int id;
    const char* submenu;
};

constexpr KxmenuSLOT kViewOrder[] = {
    {32781, nullptr},
    {kCurrentColor, nullptr},
    {0, "現在の色に設定"},
    {33072, nullptr},
    {0, nullptr},
    {0, "ビューの中心を設定"},
    {33258, nullptr},
    {0, nullptr},
    {0, "ランダム色で描画"},
    {kEntityColors, nullptr},
    {32798, nullptr},
    {0, nullptr},
    {0, "寸法テキスト・スタイル"},
    {0, "アクティブな座標系を設定"},
    {0, "グローバル座標軸"},
    {0, nullptr},
    {0, "標準ビュー"},
    {0, "描画モード"},
    {0, nullptr},
    {kFit, nullptr},
    {32783, nullptr},
    {0, nullptr},
    {kToolbar, nullptr},
    {59393, nullptr},
    {kSplit, nullptr},
};

constexpr KxmenuSLOT kEditOrder[] = {
    {kClearCosmetics, nullptr}, {32812, nullptr}, {0, "全て削除"},
    {33159, nullptr},           {33243, nullptr}, {0, nullptr},
    {0, "穴/フィル"},           {33126, nullptr}, {0, nullptr},
    {33083, nullptr},           {33082, nullptr}, {33084, nullptr},
    {33090, nullptr},           {0, nullptr},     {0, "ボディ/サーフェスを編み合わせ"},
    {33220, nullptr},           {0, nullptr},     {32780, nullptr},
    {32772, nullptr},           {32773, nullptr}, {32774, nullptr},
};

constexpr KxmenuSLOT kStitchOrder[] = {{33060, nullptr}, {33059, nullptr}, {33057, nullptr}};

constexpr KxmenuSLOT kAssemblyOrder[] = {
    {32847, nullptr}, {0, nullptr}, {32848, nullptr}, {32849, nullptr}, {32850, nullptr}};

constexpr KxmenuSLOT kOptionsOrder[] = {
    {32893, nullptr}, {32913, nullptr}, {32977, nullptr}, {33257, nullptr}};

constexpr KxmenuSLOT kCreateOrder[] = {
    {0, "XYZ点"},
    {0, "曲線/エッジ 点"},
    {0, "曲面/フェイス 点"},
    {0, "右記に最も近い点："},
    {0, "交点"},
    {32990, nullptr},
    {0, nullptr},
    {0, "ローカル座標系"},
    {32907, nullptr},
    {32880, nullptr},
    {32818, nullptr},
};

constexpr KxmenuSLOT kCurvePointOrder[] = {
    {32833, nullptr}, {32948, nullptr}, {32918, nullptr}, {32919, nullptr},
    {0, nullptr},     {32944, nullptr}, {32939, nullptr}, {32940, nullptr},
};

constexpr KxmenuSLOT kSurfacePointOrder[] = {
    {32834, nullptr}, {32934, nullptr}, {32972, nullptr}, {0, nullptr},
    {32943, nullptr}, {32942, nullptr}, {32941, nullptr},
};

constexpr KxmenuSLOT kMeasureOrder[] = {
    {32924, nullptr}, {0, "点の距離"},  {0, "円/重心 中心"}, {0, "右記に最も近い点："},
    {0, "平行距離"},  {0, "角度は"},    {0, "方向"},         {0, "最大ボックス"},
    {0, nullptr},     {32930, nullptr}, {0, "領域"},         {32985, nullptr},
    {32986, nullptr}, {32988, nullptr}, {33246, nullptr},
};

constexpr KxmenuSLOT kInspectOrder[] = {
    {0, "クリップ平面"}, {0, "切断平面"},  {0, nullptr}, {kShowUnit, nullptr}, {0, "単位を次へ変更："},
    {0, nullptr},        {32994, nullptr}, {0, nullptr}, {32801, nullptr},     {32802, nullptr},
};

constexpr KxmenuSLOT kSectionPlaneOrder[] = {{33130, nullptr}, {33133, nullptr}, {33135, nullptr},
                                             {33137, nullptr}, {33139, nullptr}, {33141, nullptr}};

constexpr KxmenuSLOT kClipPlaneOrder[] = {{33011, nullptr}, {33013, nullptr}, {33014, nullptr},
                                          {33015, nullptr}, {33012, nullptr}, {33027, nullptr}};

// A menu of the bar (by its caption without the mnemonic), or one of its submenus, and the order
// of its items.
struct KxmenuORDER {
    const char* menu;
    const char* submenu;
    std::span<const KxmenuSLOT> slots;
};

const KxmenuORDER kMenuOrders[] = {
    {"表示", nullptr, kViewOrder},
    {"編集", nullptr, kEditOrder},
    {"編集", "ボディ/サーフェスを編み合わせ", kStitchOrder},
    {"作成", nullptr, kCreateOrder},
    {"作成", "曲線/エッジ 点", kCurvePointOrder},
    {"作成", "曲面/フェイス 点", kSurfacePointOrder},
    {"計測", nullptr, kMeasureOrder},
    {"検査", nullptr, kInspectOrder},
    {"検査", "クリップ平面", kSectionPlaneOrder},
    {"検査", "切断平面", kClipPlaneOrder},
    {"アセンブリ", nullptr, kAssemblyOrder},
    {"オプション", nullptr, kOptionsOrder},
};

// Puts the menu's items in the order of the slots; items no slot names follow at the end, and
// the menu's separators are replaced by the slots' ones.
void OrderMenu(wxMenu& menu, std::span<const KxmenuSLOT> order)
{
    std::vector<std::unique_ptr<wxMenuItem>> items;
    while (menu.GetMenuItemCount() > 0) {
        std::unique_ptr<wxMenuItem> item(menu.Remove(menu.FindItemByPosition(0)));
        if (!item->IsSeparator())
            items.push_back(std::move(item));
    }
    const auto take = [&](const KxmenuSLOT& slot) -> std::unique_ptr<wxMenuItem> {
        for (auto& item : items) {
            if (!item)
                continue;
            const bool match =
                slot.submenu ? item->IsSubMenu() && item->GetItemLabelText().utf8_string() == slot.submenu
                             : CommandOfWxId(item->GetId()) == slot.id;
            if (match)
                return std::move(item);
        }
        return nullptr;
    };
    for (const KxmenuSLOT& slot : order) {
        if (!slot.id && !slot.submenu)
            menu.AppendSeparator();
        else if (std::unique_ptr<wxMenuItem> item = take(slot))
            menu.Append(item.release()); // the menu owns it again
    }
    for (auto& item : items)
        if (item)
            menu.Append(item.release());
}

// The submenu of a menu with that caption, or null.
wxMenu* FindSubmenu(wxMenu& menu, const char* caption)
{
    for (wxMenuItem* item : menu.GetMenuItems())
        if (item->IsSubMenu() && item->GetItemLabelText().utf8_string() == caption)
            return item->GetSubMenu();
    return nullptr;
}

// Puts an item of the main menu at a position of the menu, its caption recorded for the echo
// lines.
void Insert(wxMenu& menu, size_t at, int id, const char* caption, bool check = false)
{
    const std::u16string text = KxUtf8ToU16(caption);
    KxSetMenuCaption(kMenuMain, id, text);
    if (check)
        menu.InsertCheckItem(at, WxId(id), Wx(text));
    else
        menu.Insert(at, WxId(id), Wx(text));
}

void Append(wxMenu& menu, int id, const char* caption, bool check = false)
{
    Insert(menu, menu.GetMenuItemCount(), id, caption, check);
}

void Echo(int id)
{
    KxGetMsgStream().PutMenuPath(kMenuMain, id).EndLine();
}

uint32_t& DispFlags()
{
    return KxGetDispState().flags;
}

// The command of a menu item's identifier: "穴リストを作成" (63053) lies above the toolkit's
// identifiers and has an item identifier of its own.
int CommandOf(int wxId)
{
    constexpr int kHoleListItem = 33260;
    const int id = CommandOfWxId(wxId);
    return id == kHoleListItem ? KxCmdListHoles : id;
}

// The menu tree under a menu: one line per command item, its id and its captions from the bar
// down (each up to its tab).
void WriteMenuItems(std::ostream& s, const wxMenu& menu, const std::string& path)
{
    for (const wxMenuItem* item : menu.GetMenuItems()) {
        if (item->IsSeparator())
            continue;
        std::string caption = item->GetItemLabel().utf8_string();
        if (const std::size_t tab = caption.find('\t'); tab != std::string::npos)
            caption.resize(tab);
        if (item->IsSubMenu())
            WriteMenuItems(s, *item->GetSubMenu(), path + caption + " > ");
        else
            s << "menuitem " << CommandOf(item->GetId()) << ' ' << (item->IsEnabled() ? 1 : 0)
              << (item->IsCheckable() && item->IsChecked() ? 1 : 0) << ' ' << path << caption << '\n';
    }
}

} // namespace

void CMainFrame::AddModelMenus(wxMenu& viewMenu, wxMenu& edit, wxMenu& dims, wxMenu& inspect)
{
    const auto redraw = [this] { view->Refresh(false); };

    // 検査: the unit shown and changed, after the plane submenus.
    size_t at = std::min<size_t>(2, inspect.GetMenuItemCount());
    inspect.InsertSeparator(at++);
    Insert(inspect, at++, kShowUnit, "単位を表示");
    auto* units = new wxMenu; // owned by the inspection menu
    for (const KxflagITEM& u : kUnits) {
        Append(*units, u.id, u.caption);
        Bind(
            wxEVT_MENU, [this, u](wxCommandEvent&) { ChangeUnit(u.id, u.value); }, WxId(u.id));
        Bind(
            wxEVT_UPDATE_UI,
            [u](wxUpdateUIEvent& event) { event.Enable(KxUnitItemEnabledP(KxWindowModel(), u.value)); },
            WxId(u.id));
    }
    inspect.Insert(at, wxID_ANY, wxString::FromUTF8("単位を次へ変更："), units);
    Bind(
        wxEVT_MENU,
        [](wxCommandEvent&) {
            Echo(kShowUnit);
            KxPrintCurrentUnit(&KxWindowModel().Unit());
        },
        WxId(kShowUnit));

    // 編集: the delete-all items and clearing the cosmetic graphics.
    // Notes and annotations before the points and curves, coordinate systems after them.
    if (wxMenu* all = FindSubmenu(edit, "全て削除")) {
        Insert(*all, 0, kDeleteMarkups, "注記");
        Insert(*all, 1, kDeleteAnnotations, "注釈");
        Insert(*all, all->GetMenuItemCount(), kDeleteLcs, "LCS");
    }
    for (const KxdeleteALL& d : kDeleteAll)
        Bind(
            wxEVT_MENU, [this, id = d.id](wxCommandEvent&) { DeleteAllCommand(id); }, WxId(d.id));
    for (const int id : {kDeleteMarkups, kMoveMarkup, kModifyMarkup})
        Bind(
            wxEVT_UPDATE_UI,
            [](wxUpdateUIEvent& event) { event.Enable(KxMarkupItemEnabledP(KxWindowModel())); }, WxId(id));
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Enable(KxModelHasAnnotationP(KxWindowModel())); },
        WxId(kDeleteAnnotations));
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Enable(KxWindowModel().HasLcsP()); },
        WxId(kDeleteLcs));
    edit.AppendSeparator();
    Append(edit, kClearCosmetics, "装飾グラフィックをクリア");
    Bind(
        wxEVT_MENU,
        [redraw](wxCommandEvent&) {
            if (KxcosmeticARRAY* c = KxGetDispItems().cosmetics.get())
                c->ReleaseAll();
            redraw();
        },
        WxId(kClearCosmetics));

    // 寸法: every dimension made again.
    Append(dims, kRegenerateDims, "全ての寸法を再生成");
    Bind(
        wxEVT_MENU,
        [redraw](wxCommandEvent&) {
            Echo(kRegenerateDims);
            KxRegenerateAllDims(KxWindowModel());
            redraw();
        },
        WxId(kRegenerateDims));

    AddViewSwitches(viewMenu);

    // The save operation of the File menu saves through the frame (and so does the repeat command
    // after it).
    KxSetQrnSave([this] { return SaveNative(); });
}

// 表示: the current colour, random colours, the dimension text style, the standard views, the
// fit, the toolbar and the split.
void CMainFrame::AddViewSwitches(wxMenu& viewMenu)
{
    const auto redraw = [this] { view->Refresh(false); };
    const auto rebuild = [this] {
        view->MakeCurrent();
        view->RebuildModelDisplay();
        view->Refresh(false);
    };
    Append(viewMenu, kCurrentColor, "現在の色を選択");
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { view->ChooseCurrentColor(); }, WxId(kCurrentColor));
    auto* random = new wxMenu; // owned by the view menu
    Append(*random, kFaceColors, "要素/フェースの色付け", true);
    Append(*random, kBodyColors, "要素/ボディの色付け", true);
    viewMenu.AppendSubMenu(random, wxString::FromUTF8("ランダム色で描画"));
    Append(viewMenu, kEntityColors, "要素色で描画", true);
    for (const int id : {kFaceColors, kBodyColors, kEntityColors})
        Bind(
            wxEVT_MENU,
            [rebuild, id](wxCommandEvent&) {
                uint32_t& flags = DispFlags();
                flags &= ~uint32_t(kDispRandomColors | kDispBodyColors);
                if (id != kEntityColors) {
                    flags |= kDispRandomColors | (id == kBodyColors ? kDispBodyColors : 0u);
                    KxGetColorTable().ShuffleCycle();
                }
                rebuild();
            },
            WxId(id));
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Check(!(DispFlags() & kDispRandomColors)); },
        WxId(kEntityColors));
    Bind(
        wxEVT_UPDATE_UI,
        [](wxUpdateUIEvent& event) {
            event.Check((DispFlags() & (kDispRandomColors | kDispBodyColors)) == kDispRandomColors);
        },
        WxId(kFaceColors));
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Check((DispFlags() & kDispBodyColors) != 0); },
        WxId(kBodyColors));

    auto* text = new wxMenu; // owned by the view menu
    for (const KxflagITEM& t : kTextStyles) {
        Append(*text, t.id, t.caption, true);
        Bind(
            wxEVT_MENU,
            [redraw, t](wxCommandEvent&) {
                DispFlags() = (DispFlags() & ~kTextBits) | static_cast<uint32_t>(t.value);
                redraw();
            },
            WxId(t.id));
        Bind(
            wxEVT_UPDATE_UI,
            [t](wxUpdateUIEvent& event) {
                event.Check((DispFlags() & kTextBits) == static_cast<uint32_t>(t.value));
            },
            WxId(t.id));
    }
    viewMenu.AppendSubMenu(text, wxString::FromUTF8("寸法テキスト・スタイル"));

    auto* views = new wxMenu; // owned by the view menu
    for (const KxflagITEM& v : kViews) {
        Append(*views, v.id, v.caption);
        Bind(
            wxEVT_MENU, [this, v](wxCommandEvent&) { StandardView(v.value); }, WxId(v.id));
    }
    viewMenu.AppendSubMenu(views, wxString::FromUTF8("標準ビュー"));
    Append(viewMenu, kFit, "フィット");
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { FitView(0); }, WxId(kFit));

    Append(viewMenu, kToolbar, "ツールバー(&T)", true);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            if (wxToolBar* tools = GetToolBar()) {
                tools->Show(!tools->IsShown());
                SendSizeEvent();
            }
        },
        WxId(kToolbar));
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& event) { event.Check(GetToolBar() && GetToolBar()->IsShown()); },
        WxId(kToolbar));
    Append(viewMenu, kSplit, "分割(&P)", true);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ToggleSplit(); }, WxId(kSplit));
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Check(splitter && splitter->IsSplit()); },
        WxId(kSplit));
}

void CMainFrame::OrderMenus(wxMenuBar& bar)
{
    // The position of the menu with that caption; the count of menus when there is none.
    const auto find = [&bar](const char* caption) {
        std::size_t i = 0;
        while (i < bar.GetMenuCount() && bar.GetMenuLabelText(i).utf8_string() != caption)
            ++i;
        return i;
    };
    const std::size_t assembly = find("アセンブリ"), viewAt = find("表示");
    if (assembly < bar.GetMenuCount() && viewAt + 1 < assembly) {
        const wxString title = bar.GetMenuLabel(assembly);
        wxMenu* menu = bar.Remove(assembly);
        bar.Insert(viewAt + 1, menu, title); // the bar owns it again
    }
    for (const KxmenuORDER& o : kMenuOrders) {
        const std::size_t at = find(o.menu);
        wxMenu* menu = at < bar.GetMenuCount() ? bar.GetMenu(at) : nullptr;
        if (menu && o.submenu)
            menu = FindSubmenu(*menu, o.submenu);
        if (menu)
            OrderMenu(*menu, o.slots);
    }
}

void CMainFrame::StandardView(int code)
{
    FitView(code);
    if (code >= 1 && code <= 6)
        DispFlags() |= kDispScreenRotate;
    else if (code == 7 || code == 8)
        DispFlags() &= ~uint32_t(kDispScreenRotate);
}

void CMainFrame::ChangeUnit(int menuId, int igesFlag)
{
    Echo(menuId);
    KxdbMODEL& model = KxWindowModel();
    if (!KxChangeModelUnit(model, igesFlag)) {
        view->Refresh(false);
        return;
    }
    wxBusyCursor wait;
    if (view->MakeCurrent()) {
        KxBuildModelDisplay(model, false);
        KxSetProjection();
    }
    view->RebuildModelDisplay();
    view->Refresh(false);
}

void CMainFrame::DeleteAllCommand(int menuId)
{
    const KxdeleteALL* d = nullptr;
    for (const KxdeleteALL& e : kDeleteAll)
        if (e.id == menuId)
            d = &e;
    if (!d)
        return;
    Echo(menuId);
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    if (mgr.AskCancel() == kAnswerNo)
        return;
    mgr.CancelAll();
    if (wxMessageBox(Wx(KxLoadString(d->question)), "Quorlin", wxOK | wxCANCEL, this) != wxOK)
        return;
    view->MakeCurrent();
    KxdbMODEL& model = KxWindowModel();
    d->run(model);
    if (KxGetDispItems().context == kContextDrawing && !model.HasDrawingsP()) {
        // The sheet shown went with the annotations: the model is drawn whole again.
        KxResetDrawItems();
        view->RebuildModelDisplay();
        FitView(0);
        return;
    }
    view->RebuildModelDisplay();
    view->Refresh(false);
}

void CMainFrame::ToggleSplit()
{
    if (!splitter)
        return;
    if (splitter->IsSplit()) {
        splitter->Unsplit(pane);
    } else {
        splitter->SplitHorizontally(view, pane);
        SizePanes();
    }
}

void CMainFrame::WriteModelState(std::ostream& s) const
{
    const KxdbMODEL& model = KxWindowModel();
    int32_t markups = 0, dimensions = 0, drawingEnts = 0, all = 0;
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (const KxdbTOPent* e = model.EntAt(i)) {
            ++all;
            markups += e->TypeCode() == KxdbTypeMarkup;
            dimensions += e->TypeCode() == KxdbTypeDimension;
            drawingEnts += e->DrawingEntP();
        }
    s << "modelcounts " << all << ' ' << markups << ' ' << dimensions << ' ' << drawingEnts << ' '
      << model.GetLcsList().size() << ' ' << model.GetDimGroups().size() << '\n';
    s << "drawings " << model.DrawingCount() << '\n';
    s << "unit " << (model.Unit().DeterminedP() ? model.Unit().Name(true) : std::string("-")) << '\n';
    s << "dispflags " << KxGetDispState().flags << '\n';
    const KxcosmeticARRAY* c = KxGetDispItems().cosmetics.get();
    s << "bars " << (GetToolBar() && GetToolBar()->IsShown() ? 1 : 0) << ' '
      << (splitter && splitter->IsSplit() ? 1 : 0) << ' ' << (c ? c->Count() : 0) << '\n';
    // The items' grey and tick rules as the menus would show them now (they run when a menu opens).
    if (wxMenuBar* bar = GetMenuBar()) {
        bar->UpdateMenus();
        for (std::size_t i = 0; i < bar->GetMenuCount(); ++i)
            WriteMenuItems(s, *bar->GetMenu(i), bar->GetMenuLabel(i).utf8_string() + " > ");
    }
}
