// The main frame's blank, colour, delete and information commands.
#include "program/window/CMainFrame.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "app/KxopenMODEL.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxblankOPS.h"
#include "interaction/KxcolorCMDS.h"
#include "interaction/KxdeleteENT.h"
#include "interaction/KxdispSUBSET.h"
#include "interaction/KxsubsetPANEL.h"
#include "interaction/Kxoper.h"
#include "interaction/KxoperFACTORY.h"
#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewCMDS.h"
#include "display/KxviewSTACK.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"
#include "model/Kxlayer.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "program/window/CQuorlinView.h"
#include "program/window/KxpopupDIALOGS.h"
#include "program/window/KxwxIDS.h"
#include "resources/KxmenuTABLE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kMenuMain = 128;
constexpr int32_t kStrDeleteAllPoints = 62908;
constexpr int32_t kStrDeleteAllCurves = 62909;

// A menu entry that starts the operation of an id.
struct KxopENTRY {
    int menuId;
    const char* caption;
    int32_t opId;
};

// A menu entry that colours every entity of a kind.
struct KxkindENTRY {
    int menuId;
    const char* caption;
    int32_t kind;
};

constexpr KxkindENTRY kColorKinds[] = {
    {32903, "全ての要素", KxdbTypeNoType},
    {33075, "全てのフェース", KxdbTypeBody},
    {33073, "全ての寸法", KxdbTypeDimension},
    {33074, "全ての注記", KxdbTypeMarkup},
};
constexpr KxopENTRY kColorPicks[] = {
    {32899, "選択した要素", 61231},
    {32900, "選択したフェース", 61232},
    {32902, "名前付けした要素/フェース", 61233},
    {32901, "ソースID付きの要素/フェース", 61234},
};
constexpr int kColorByDepth = 33072;
constexpr KxopENTRY kBlanks[] = {
    {32815, "選択した要素をブランク", 61235},
    {32816, "選択したフェースをブランク", 61236},
};
constexpr KxopENTRY kDeletePick = {32812, "選択して要素を削除", 61270};
constexpr KxopENTRY kDeleteFace = {33243, "選択してフェースを削除", 63046};
constexpr int kDeleteAllPoints = 33077;
constexpr int kDeleteAllCurves = 33078;
constexpr int kTwoSided = 32798;
// The subsets of the 外観 menu chosen from a list: group, layer, stored view, drawing sheet.
struct KxsubsetENTRY {
    int menuId;
    const char* caption;
    int32_t context;
};
constexpr KxsubsetENTRY kSubsets[] = {
    {32870, "図面要素", kContextDrawing},
    {32869, "ファイルからのビュー", kContextView},
    {32866, "グループ", kContextGroup},
    {32868, "単一レイヤ", kContextLayer},
};
constexpr KxopENTRY kInspect[] = {
    {32994, "フェース/サーフェス 情報", 61280},
    {32801, "オブジェクト・ソース", 61281},
    {32802, "フェース・ソース", 61282},
};

} // namespace

void CMainFrame::AddEditMenus(wxMenu& look, wxMenu& viewMenu, wxMenu& edit, wxMenu& inspect)
{
    auto append = [](wxMenu& menu, int id, const char* caption) {
        const std::u16string text = KxUtf8ToU16(caption);
        KxSetMenuCaption(kMenuMain, id, text);
        menu.Append(WxId(id), Wx(text));
    };
    // The colour lookups ask for the name or source id in the window's one-line entry; the menu
    // and the repeat command make them through the command table.
    for (const int32_t id : {61233, 61234})
        KxRegisterOper(id, [this](int32_t opId) -> std::unique_ptr<Kxoper> {
            auto open = [this](Kxoper* op) { OpenColorLookupEntry(op); };
            if (opId == 61233)
                return std::make_unique<KxcolorBYname>(open);
            return std::make_unique<KxcolorBYsourceID>(open);
        });
    // Operation starters: the operation manager prints the command's name.
    auto starter = [this, &append](wxMenu& menu, const KxopENTRY& e) {
        append(menu, e.menuId, e.caption);
        Bind(
            wxEVT_MENU,
            [this, id = e.opId](wxCommandEvent&) {
                KxStartOperByID(id);
                view->Refresh(false);
            },
            WxId(e.menuId));
    };
    size_t lookAt = 1; // after "ドローイング以外を全て表示"
    for (const KxsubsetENTRY& e : kSubsets) {
        const std::u16string text = KxUtf8ToU16(e.caption);
        KxSetMenuCaption(kMenuMain, e.menuId, text);
        look.Insert(lookAt++, WxId(e.menuId), Wx(text));
        Bind(
            wxEVT_MENU, [this, e](wxCommandEvent&) { ShowSubsetFromList(e.menuId, e.context); },
            WxId(e.menuId));
    }
    look.AppendSeparator();
    for (const KxopENTRY& e : kBlanks)
        starter(look, e);

    auto* colors = new wxMenu; // owned by the view menu
    for (const KxkindENTRY& k : kColorKinds) {
        append(*colors, k.menuId, k.caption);
        Bind(
            wxEVT_MENU,
            [this, k](wxCommandEvent&) {
                KxGetMsgStream().PutMenuPath(kMenuMain, k.menuId).EndLine();
                view->MakeCurrent();
                KxColorAllOfKind(KxWindowModel(), k.kind);
                view->RebuildModelDisplay();
                view->Refresh(false);
            },
            WxId(k.menuId));
    }
    colors->AppendSeparator();
    for (const KxopENTRY& e : kColorPicks)
        starter(*colors, e);
    // Before the draw-mode, triad and view-centre submenus that end the menu (and their separator).
    size_t at =
        viewMenu.GetMenuItemCount() >= 4 ? viewMenu.GetMenuItemCount() - 4 : viewMenu.GetMenuItemCount();
    viewMenu.InsertSeparator(at++);
    viewMenu.Insert(at++, wxID_ANY, wxString::FromUTF8("現在の色に設定"), colors);
    KxSetMenuCaption(kMenuMain, kColorByDepth, u"フェースをZ深さで色づけ");
    viewMenu.Insert(at++, WxId(kColorByDepth), wxString::FromUTF8("フェースをZ深さで色づけ"));
    KxSetMenuCaption(kMenuMain, kTwoSided, u"両側色付け");
    viewMenu.InsertCheckItem(at, WxId(kTwoSided), wxString::FromUTF8("両側色付け"));
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            KxGetMsgStream().PutMenuPath(kMenuMain, kTwoSided).EndLine();
            if (view->MakeCurrent())
                KxToggleBackFaceGrey();
            view->Refresh(false);
        },
        WxId(kTwoSided));
    Bind(
        wxEVT_UPDATE_UI,
        [](wxUpdateUIEvent& event) { event.Check((KxGetDispState().flags & kDispTwoSided) != 0); },
        WxId(kTwoSided));
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            KxGetMsgStream().PutMenuPath(kMenuMain, kColorByDepth).EndLine();
            view->MakeCurrent();
            KxColorFacesByDepth(KxWindowModel());
            view->RebuildModelDisplay();
            view->Refresh(false);
        },
        WxId(kColorByDepth));

    edit.AppendSeparator();
    starter(edit, kDeletePick);
    auto* all = new wxMenu; // owned by the edit menu
    append(*all, kDeleteAllPoints, "点");
    append(*all, kDeleteAllCurves, "曲線");
    edit.AppendSubMenu(all, wxString::FromUTF8("全て削除"));
    for (int id : {kDeleteAllPoints, kDeleteAllCurves})
        Bind(
            wxEVT_MENU,
            [this, id](wxCommandEvent&) {
                KxoperMANAGER& mgr = KxoperMANAGER::theManager();
                KxGetMsgStream().PutMenuPath(kMenuMain, id).EndLine();
                if (mgr.AskCancel() == 7)
                    return;
                mgr.CancelAll();
                const int32_t question = id == kDeleteAllPoints ? kStrDeleteAllPoints : kStrDeleteAllCurves;
                if (wxMessageBox(Wx(KxLoadString(question)), "Quorlin", wxOK | wxCANCEL, this) != wxOK)
                    return;
                view->MakeCurrent();
                KxDeleteAllOfKind(KxWindowModel(), id == kDeleteAllPoints ? KxdbTypePoint : KxdbTypeCurve);
                view->RebuildModelDisplay();
                view->Refresh(false);
            },
            WxId(id));
    starter(edit, kDeleteFace);

    inspect.AppendSeparator();
    starter(inspect, kInspect[0]);
    inspect.AppendSeparator();
    starter(inspect, kInspect[1]);
    starter(inspect, kInspect[2]);
}

void CMainFrame::OpenColorLookupEntry(Kxoper* op)
{
    if (!op)
        return;
    // Asked once the prompt is shown: the manager is not inside the operation's start any more.
    CallAfter([this, op] {
        KxoperMANAGER& mgr = KxoperMANAGER::theManager();
        if (mgr.Current() != op)
            return;
        const bool byName = op->opId == 61233;
        const KxargMETHOD* m = op->CurrentMethod();
        const std::optional<std::u16string> text = KxAskOneLine(this, m ? m->prompt : std::u16string(), u"");
        if (mgr.Current() != op)
            return;
        if (!text) {
            mgr.Cancel(nullptr);
            view->Refresh(false);
            return;
        }
        KxargITEM* item = nullptr;
        if (byName) {
            item = new KxstrARGitem(*text); // the operation's argument table takes it
        } else {
            std::string digits;
            for (const char16_t c : *text)
                digits += c < 0x80 ? static_cast<char>(c) : '?';
            char* end = nullptr;
            const long value = std::strtol(digits.c_str(), &end, 10);
            if (end == digits.c_str() || value < INT32_MIN || value > INT32_MAX) {
                mgr.Cancel(nullptr);
                view->Refresh(false);
                return;
            }
            item = new KxintARGitem(static_cast<int32_t>(value)); // the operation's argument table takes it
        }
        if (op->AddArgItem(item))
            mgr.PromptNext();
        view->RebuildModelDisplay();
        view->Refresh(false);
    });
}

void CMainFrame::ShowSubsetFromList(int menuId, int32_t context)
{
    KxGetMsgStream().PutMenuPath(kMenuMain, menuId).EndLine();
    const KxpanelKIND kind = context == kContextDrawing ? KxpanelKIND::Drawing
                             : context == kContextView  ? KxpanelKIND::View
                             : context == kContextGroup ? KxpanelKIND::Group
                                                        : KxpanelKIND::Layer;
    KxsubsetPANEL panel(KxWindowModel(), kind);
    const auto apply = [this](const KxsubsetSTEP& step) {
        if (!step.shown)
            return;
        if (step.storeView)
            KxViewStackOp(1);
        if (step.drawing)
            KxGetViewState().modelView = KxviewMATRIX();
        else if (step.view)
            KxGetViewState().modelView = step.view->Matrix();
        if (!step.drawing)
            view->RebuildModelDisplay();
        FitView(0);
    };
    const std::optional<std::vector<size_t>> chosen =
        KxRunSelectPanel(this, kind, panel.Entries(), [&](const std::vector<size_t>& c) {
            view->MakeCurrent();
            apply(panel.Show(c));
        });
    view->MakeCurrent();
    apply(panel.Close(chosen));
    view->Refresh(false);
}
