/*
 * Builds the edit menu and the create menu from tables and binds their commands on the frame. Fill
 * turns each table row into a separator or an item, and a chosen item calls its start function and
 * then refresh. The undo item has no start function in its table, so KxMakeEditMenu binds its
 * command and its enabled state separately. The caller has to put the returned menus into the
 * frame's menu bar.
 */
#include "program/window/KxeditMENUS.h"

#include <span>
#include <string>

#include <wx/frame.h>
#include <wx/menu.h>

#include "display/KxviewSTACK.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxdirectionOPS.h"
#include "interaction/KxlcsOPS.h"
#include "interaction/KxmotionOPS.h"
#include "interaction/Kxoper.h"
#include "interaction/KxtoolSTATE.h"
#include "platform/KxwideTEXT.h"
#include "program/window/KxwxIDS.h"
#include "resources/KxmenuTABLE.h"

namespace
{

constexpr int kMainMenu = 128;
constexpr int kUndoMotion = 33090;

struct EditITEM {
    int id; // 0: a separator
    const char* caption;
    // Null for an item whose handler is bound elsewhere; Fill still adds it to the menu.
    void (*start)();
};

const EditITEM kEditItems[] = {
    {33159, "選択してLCSを削除", &KxStartDeleteLcsCommand},
    {0, nullptr, nullptr},
    {33083, "移動 ...", &KxStartTranslateCommand},
    {33082, "回転", &KxStartRotateCommand},
    {33084, "スケール ...", &KxStartScaleCommand},
    {kUndoMotion, "直前の変形/移動をやりなおし", nullptr},
    {0, nullptr, nullptr},
    {32780, "ボディ/ポリゴンの法線方向を反転", &KxStartChangeBrepDirCommand},
    {32772, "曲線/サーフェス U を反転", [] { KxStartChangeDirCommand(1); }},
    {32773, "サーフェス V を反転", [] { KxStartChangeDirCommand(2); }},
    {32774, "サーフェスのUとVを交換", [] { KxStartChangeDirCommand(3); }},
};

const EditITEM kLcsItems[] = {
    {33155, "点/曲線/エッジを選択", &KxStartCrLcsPickCommand},
    {33195, "部品座標系", &KxStartCrLcsPartCommand},
};

// Takes a span because the tables differ in length. Each handler keeps its own copy of refresh,
// which must not be empty: it is called without a check.
void Fill(wxFrame& frame, wxMenu& menu, std::span<const EditITEM> items, const std::function<void()>& refresh)
{
    for (const EditITEM& it : items) {
        if (!it.id) {
            menu.AppendSeparator();
            continue;
        }
        const std::u16string text = KxUtf8ToU16(it.caption);
        KxSetMenuCaption(kMainMenu, it.id, text);
        menu.Append(WxId(it.id), Wx(text));
        if (it.start) {
            // Operation starters: the operation manager prints the command's name.
            frame.Bind(
                wxEVT_MENU,
                [start = it.start, refresh](wxCommandEvent&) {
                    start();
                    refresh();
                },
                WxId(it.id));
        }
    }
}

} // namespace

wxMenu* KxMakeEditMenu(wxFrame& frame, const std::function<void()>& refresh)
{
    auto* edit = new wxMenu; // owned by the menu bar
    Fill(frame, *edit, kEditItems, refresh);
    frame.Bind(
        wxEVT_MENU,
        [refresh](wxCommandEvent&) {
            // The command's path is written before the undo runs, so it stands ahead of any
            // message the undo writes.
            KxGetMsgStream().PutMenuPath(kMainMenu, kUndoMotion).EndLine();
            KxoperMANAGER::theManager().UndoLast(0, 0, 0);
            refresh();
        },
        WxId(kUndoMotion));
    // wx sends this event whenever it refreshes the state of its menus, so the item follows the
    // operation manager without being told of changes. If KxToolbarState gives no state, the item
    // is disabled.
    frame.Bind(
        wxEVT_UPDATE_UI,
        [](wxUpdateUIEvent& event) {
            const std::optional<KxtoolSTATE> state = KxToolbarState(
                kUndoMotion, KxoperMANAGER::theManager(), KxoperMANAGER::Flags(), KxViewStackCount());
            event.Enable(state && state->enabled);
        },
        WxId(kUndoMotion));
    return edit;
}

wxMenu* KxMakeCreateMenu(wxFrame& frame, const std::function<void()>& refresh)
{
    auto* create = new wxMenu; // owned by the menu bar
    auto* lcs = new wxMenu;    // owned by the create menu
    // The commands are bound on the frame and not on the menu, so they work from a submenu just as
    // they do from the edit menu.
    Fill(frame, *lcs, kLcsItems, refresh);
    create->AppendSubMenu(lcs, wxString::FromUTF8("ローカル座標系"));
    return create;
}
