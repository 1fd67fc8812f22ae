#include "program/window/KxviewMENUS.h"

#include <filesystem>
#include <map>
#include <string>

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "display/KxviewCMDS.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxviewOPS.h"
#include "model/KxdispSTATE.h"
#include "platform/KxbrowserOPEN.h"
#include "platform/KxwideTEXT.h"
#include "program/window/KxwxIDS.h"
#include "resources/KxmenuTABLE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kViewMenuId = 128; // the main menu's resource
constexpr int kStrNoManual = 62728;

struct ViewMENUitem {
    int id;
    const char* caption;
    uint32_t bits; // draw mode or triad bits
};

const ViewMENUitem kDrawModes[] = {{32779, "境界ワイヤ", kDispBoundary},
                                   {32777, "ワイヤー", kDispWire},
                                   {32887, "隠れ線", kDispWire},
                                   {32776, "シェードのついたエッジ", kDispShadedEdges},
                                   {32775, "シェード", kDispShaded}};
const ViewMENUitem kTriads[] = {{32791, "原点で表示", kDispTriadOrigin},
                                {32792, "スクリーン中心で表示", kDispTriadCentre},
                                {33016, "左下に表示", kDispTriadCorner},
                                {32793, "隠す", 0}};
const ViewMENUitem kCentres[] = {
    {33028, "選択した点", 0}, {33070, "フェース/サーフェス点", 0}, {33071, "フェース/サーフェス軸", 0}};

void Echo(int id)
{
    KxGetMsgStream().PutMenuPath(kViewMenuId, id).EndLine();
}

wxMenu* Submenu(std::span<const ViewMENUitem> items)
{
    auto* menu = new wxMenu; // owned by the menu it is appended to
    for (const ViewMENUitem& it : items) {
        const std::u16string text = KxUtf8ToU16(it.caption);
        KxSetMenuCaption(kViewMenuId, it.id, text);
        menu->Append(WxId(it.id), Wx(text));
    }
    return menu;
}

} // namespace

void KxAddViewMenus(wxFrame& frame, wxMenu& viewMenu)
{
    viewMenu.AppendSeparator();
    viewMenu.AppendSubMenu(Submenu(kDrawModes), wxString::FromUTF8("描画モード"));
    viewMenu.AppendSubMenu(Submenu(kTriads), wxString::FromUTF8("グローバル座標軸"));
    viewMenu.AppendSubMenu(Submenu(kCentres), wxString::FromUTF8("ビューの中心を設定"));

    for (const ViewMENUitem& it : kDrawModes) {
        frame.Bind(
            wxEVT_MENU,
            [it](wxCommandEvent&) {
                Echo(it.id);
                KxSetDrawMode(it.bits, it.id == 32887);
            },
            WxId(it.id));
    }
    for (const ViewMENUitem& it : kTriads)
        frame.Bind(
            wxEVT_MENU,
            [it](wxCommandEvent&) {
                Echo(it.id);
                KxSetAxisTriad(it.bits);
            },
            WxId(it.id));
    frame.Bind(
        wxEVT_MENU, [](wxCommandEvent&) { KxStartChangeCoaCommand(); }, WxId(33028));
    frame.Bind(
        wxEVT_MENU, [](wxCommandEvent&) { KxStartFaceViewCommand(); }, WxId(33070));
    frame.Bind(
        wxEVT_MENU, [](wxCommandEvent&) { KxStartAxisViewCommand(); }, WxId(33071));
}

void KxOpenManual(wxWindow* parent)
{
    const std::filesystem::path manual = KxManualPath();
    std::error_code ec;
    if (std::filesystem::is_regular_file(manual, ec) && KxOpenInBrowser(manual.string()))
        return;
    const std::u16string text = KxInsertArg(KxLoadString(kStrNoManual), KxUtf8ToU16(manual.string()));
    KxGetMsgStream().PutInfoTag().PutText(text).EndLine();
    if (!std::getenv("QUORLIN_TEST_STATE"))
        wxMessageBox(Wx(text), wxString::FromUTF8("Quorlin"), wxOK | wxICON_INFORMATION, parent);
}

void KxAppendMenuEntries(wxFrame& frame, wxMenu& menu, std::span<const KxmenuCMD> entries,
                         const std::function<void(int32_t)>& start)
{
    std::map<std::string, wxMenu*> subs;
    for (const KxmenuCMD& e : entries) {
        wxMenu* into = &menu;
        if (*e.submenu) {
            wxMenu*& sub = subs[e.submenu];
            if (!sub) {
                sub = new wxMenu; // owned by the menu
                menu.AppendSubMenu(sub, wxString::FromUTF8(e.submenu));
            }
            into = sub;
        }
        if (e.separatorBefore)
            into->AppendSeparator();
        const std::u16string caption = KxUtf8ToU16(e.caption);
        KxSetMenuCaption(kViewMenuId, e.menuId, caption);
        into->Append(WxId(e.menuId), Wx(caption));
        frame.Bind(
            wxEVT_MENU, [start, id = e.menuId](wxCommandEvent&) { start(id); }, WxId(e.menuId));
    }
}
