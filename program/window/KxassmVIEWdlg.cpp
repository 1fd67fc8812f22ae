/*
 * Shows the assembly tree window and keeps it in step with the node tree held by rules. Clicks,
 * menu commands and buttons arrive as window events and go to rules, which works on the control
 * through the KxassmCONTROL methods. Other code reaches the open window through KxtreeUI, by the
 * pointer in KxTheTreeUI, which KxOpenAssemblyView sets and Close clears. A node holds the handle
 * of its item and the item holds a pointer to its node, so the two links must be kept in step.
 * KxWriteAssemblyViewState writes what the window shows as text lines.
 */
#include "program/window/KxassmVIEWdlg.h"
#include "program/window/KxcolorDIALOGS.h"

#include <functional>
#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include "app/KxchildLAYOUT.h"
#include "app/KxopenMODEL.h"
#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "import/KxprepBODY.h"
#include "interaction/KxassmVIEW.h"
#include "interaction/KxblankOPS.h"
#include "interaction/KxcolorCMDS.h"
#include "interaction/KxdeleteENT.h"
#include "interaction/KxentINFO.h"
#include "interaction/Kxoper.h"
#include "interaction/KxtreeUI.h"
#include "model/Kxcolor.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdrawPATH.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"
#include "platform/KxwideTEXT.h"
#include "program/window/CQuorlinView.h"
#include "program/window/CVarDialog.h"
#include "program/window/KxpopupDIALOGS.h"
#include "program/window/KxwxIDS.h"
#include "resources/KxmenuTABLE.h"
#include "resources/KxstringTABLE.h"

namespace
{

// A control's id links its row in kControls with its event binding, its anchor flags and any
// FindWindow lookup. KxWriteAssemblyViewState also prints some of these numbers, which makes them
// part of its output.
enum : int {
    ID_EXPAND = 1054,
    ID_COLLAPSE = 1103,
    ID_CLOSE = 1102,
    ID_SEARCH = 1105,
    ID_TEXT = 1101,
    ID_NEXT = 1104,
    ID_OPTION_LABEL = 1289,
    ID_SYNTAX = 1288,
    ID_CASE = 1270,
    ID_CASE_LABEL = 1290,
    ID_NEW_ASSEMBLY = 1207,
    ID_VERIFY = 1251,
    ID_REPAIR = 1255,
    ID_TREE = 1053,
};

// The context menu (176) and its commands.
enum : int {
    CMD_HIDE = 33049,
    CMD_SHOW = 33200,
    CMD_PROPERTIES = 33047,
    CMD_DELETE = 33050,
    CMD_INSTANCE_COLOR = 33048,
    CMD_PART_COLOR = 33197,
    CMD_RENAME = 33105,
    CMD_RENAME_SUB = 33110,
    CMD_CREATE_INSTANCE = 33187,
    CMD_CUT = 33184,
    CMD_PASTE = 33186,
    CMD_MOVE_DOWN = 33226,
    CMD_APPLY_TRANSFORM = 33224,
};
constexpr int kPopupMenu = 176;

// One menu row: the command it sends, the bit that must be set in the flags given to ShowMenu for
// the row to be enabled, and the caption in UTF-8.
struct MenuITEM {
    int id;
    uint32_t flag;
    const char* caption;
};
// The rows appear in the menu in this order. A command added here also needs a case in
// OnMenuCommand, whose default branch does nothing.
const MenuITEM kMenuItems[] = {
    {CMD_HIDE, KxMNU_HIDE, "隠す"},
    {CMD_SHOW, KxMNU_SHOW, "外観"},
    {CMD_PROPERTIES, KxMNU_PROPERTIES, "プロパティを表示"},
    {CMD_DELETE, KxMNU_DELETE, "削除"},
    {CMD_INSTANCE_COLOR, KxMNU_INSTANCE_COLOR, "インスタンス色を変更"},
    {CMD_PART_COLOR, KxMNU_PART_COLOR, "部品色を変更"},
    {CMD_RENAME, KxMNU_RENAME, "名前を変更"},
    {CMD_RENAME_SUB, KxMNU_RENAME_SUB, "サブアセンブリ名を変更"},
    {CMD_CREATE_INSTANCE, KxMNU_CREATE_INSTANCE, "インスタンスを作成"},
    {CMD_CUT, KxMNU_CUT, "カット"},
    {CMD_PASTE, KxMNU_PASTE, "貼り付け"},
    {CMD_MOVE_DOWN, KxMNU_MOVE_DOWN, "下へ移動"},
    {CMD_APPLY_TRANSFORM, KxMNU_APPLY_TRANSFORM, "変形・移動を適用"},
};

constexpr int32_t kStrColourLabel = 62468;
constexpr int32_t kStrEnterName = 62943; // "名前を入力"
constexpr int32_t kStrNameUsed = 62944;  // "その名前は、すでに存在してます"
constexpr int32_t kStrRepaired = 63034;  // "アセンブリ修復が実行されました。結果は:"
constexpr int32_t kStrNothingRepaired = 63035;

// The ten pictures of the node images: empty, assembly, solid, face, surface, curve, mesh, the
// purple and yellow check marks, the dark mark.
wxImageList* MakeImages()
{
    // A node's image number is its index in this list, so the pictures must be added in the order
    // of the KxIMG values. The loop reads colours[i] up to KxTreeImageCount, so a larger count
    // needs more colours as well, or the read runs past the array.
    auto* list = new wxImageList(16, 16, false, KxTreeImageCount); // owned by the tree control
    const wxColour colours[] = {wxColour(255, 255, 255), wxColour(70, 110, 200), wxColour(120, 120, 120),
                                wxColour(90, 170, 90),   wxColour(200, 150, 60), wxColour(40, 40, 40),
                                wxColour(60, 160, 170),  wxColour(150, 50, 190), wxColour(230, 200, 20),
                                wxColour(30, 30, 30)};
    for (int i = 0; i < KxTreeImageCount; ++i) {
        wxBitmap bmp(16, 16);
        {
            // The inner block ends the life of the DC before the bitmap is added to the list: a
            // bitmap should not be used elsewhere while a wxMemoryDC still has it selected.
            wxMemoryDC dc(bmp);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            dc.SetPen(wxPen(colours[i], 2));
            dc.SetBrush(wxBrush(colours[i]));
            switch (i) {
            case KxIMG_EMPTY:
                break;
            case KxIMG_PICKED:
            case KxIMG_SELECTED:
                dc.DrawLine(2, 8, 6, 13);
                dc.DrawLine(6, 13, 14, 3);
                break;
            case KxIMG_CURVE:
                dc.DrawLine(2, 13, 13, 3);
                dc.DrawCircle(4, 11, 2);
                break;
            default:
                dc.DrawRectangle(3, 3, 10, 10);
                break;
            }
        }
        list->Add(bmp);
    }
    return list;
}

// Leads from a tree item back to its node, for NodeOf. The control deletes this object together
// with its item, but the node is not owned here, so it stays alive when only the item goes.
class NodeDATA : public wxTreeItemData
{
  public:
    explicit NodeDATA(KxassmNODE* n) : node(n) {}
    KxassmNODE* node;
};

// The rule to keep is that a node's item is either null or the handle of a living tree item.
// InsertItems takes null as a request to make an item, and other methods take it as nothing to
// update, so code that removes items must also null the handles.
class KxassmVIEWdialog : public CVarDialog, public KxassmCONTROL, public KxtreeUI
{
  public:
    // The order of steps matters. The tree control, its hidden root and rules must exist before
    // InsertItems fills the tree from rules->tree. InitLayout runs once the controls have their
    // places and the client area has its size. SetFlags follows, as it finds a control only among
    // those InitLayout recorded.
    explicit KxassmVIEWdialog(CQuorlinView* v)
        : CVarDialog(nullptr, wxString::FromUTF8("アセンブリ・ビュー"),
                     wxCAPTION | wxRESIZE_BORDER | wxCLOSE_BOX | wxSYSTEM_MENU),
          view(v)
    {
        // Positions and sizes are in dialog units, which follow the dialog font, and are turned
        // into pixels below. The check box and its caption are separate controls, so only a click
        // on the box itself toggles it.
        struct CONTROL {
            int id;
            int kind; // 0 button, 1 edit, 2 static, 3 choice, 4 check box, 5 tree
            const char* caption;
            int x, y, w, h;
            int hFlags, vFlags;
        };
        static const CONTROL kControls[] = {
            {ID_EXPAND, 0, "ツリーを開く", 0, 1, 53, 15, 3, 3},
            {ID_COLLAPSE, 0, "ツリー収縮", 58, 1, 53, 15, 3, 3},
            {ID_CLOSE, 0, "閉じる", 170, 1, 44, 14, 5, 3},
            {ID_SEARCH, 0, "名前で検索：", 0, 16, 53, 15, 3, 3},
            {ID_TEXT, 1, "", 55, 17, 109, 15, 2, 3},
            {ID_NEXT, 0, "次を検索", 171, 17, 43, 14, 5, 3},
            {ID_OPTION_LABEL, 2, "オプション検索:", 4, 34, 40, 11, 3, 3},
            {ID_SYNTAX, 3, "", 44, 34, 108, 14, 3, 3},
            {ID_CASE, 4, "", 154, 36, 10, 7, 3, 3},
            {ID_CASE_LABEL, 2, "マッチ・ケース", 164, 36, 48, 12, 3, 3},
            {ID_NEW_ASSEMBLY, 0, "新しいアセンブリ", 1, 51, 53, 15, 3, 3},
            {ID_VERIFY, 0, "検証", 57, 51, 53, 15, 3, 3},
            {ID_REPAIR, 0, "自動修復", 161, 51, 53, 15, 5, 3},
            {ID_TREE, 5, "", 0, 71, 214, 350, 6, 6},
        };
        for (const CONTROL& c : kControls) {
            const wxPoint at = ConvertDialogToPixels(wxPoint(c.x, c.y));
            const wxSize size = ConvertDialogToPixels(wxSize(c.w, c.h));
            const wxString text = wxString::FromUTF8(c.caption);
            switch (c.kind) {
            case 0:
                new wxButton(this, c.id, text, at, size); // owned by the dialog
                break;
            case 1:
                search = new wxTextCtrl(this, c.id, wxEmptyString, at, size, wxTE_PROCESS_ENTER);
                search->SetMaxLength(2048);
                break;
            case 2:
                new wxStaticText(this, c.id, text, at, size);
                break;
            case 3: {
                const wxString choices[] = {"Use Exact Name", "Use Wildcard", "Use RegExp"};
                syntax = new wxChoice(this, c.id, at, size, 3, choices);
                syntax->SetSelection(0);
                break;
            }
            case 4:
                // The box gets a width of at least 16 pixels and 8 pixels more height than its
                // dialog units give: a converted size of 15 by 11 becomes 16 by 19.
                matchCase =
                    new wxCheckBox(this, c.id, wxEmptyString, at, wxSize(std::max(size.x, 16), size.y + 8));
                break;
            default:
                tree = new wxTreeCtrl(this, c.id, at, size,
                                      wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE |
                                          wxBORDER_SIMPLE | wxHSCROLL);
                break;
            }
        }
        // This is the client size InitLayout captures, so it must be set before that call.
        SetClientSize(ConvertDialogToPixels(wxSize(216, 425)));
        tree->AssignImageList(MakeImages());
        // rules receives this dialog as its KxassmCONTROL and can call it back, and those methods
        // use tree, so tree must be set by now.
        rules = std::make_unique<KxassmVIEW>(KxWindowModel(), *this);
        tree->AddRoot(wxEmptyString);
        InsertItems(nullptr);
        InitLayout();
        for (const CONTROL& c : kControls)
            SetFlags(c.id, c.hFlags, c.vFlags);

        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { ExpandAll(true); }, ID_EXPAND);
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { ExpandAll(false); }, ID_COLLAPSE);
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, ID_CLOSE);
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { OnSearchByName(); }, ID_SEARCH);
        search->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnSearchByName(); });
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { OnFindNext(); }, ID_NEXT);
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { OnNewAssembly(); }, ID_NEW_ASSEMBLY);
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { OnVerify(); }, ID_VERIFY);
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { OnAutoRepair(); }, ID_REPAIR);
        // The options go to rules at once, because OnFindNext does not read the controls itself.
        // The search starts over, so that a result found under the old setting is not continued
        // under the new one.
        matchCase->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            rules->matchCase = matchCase->GetValue();
            rules->RestartSearch();
        });
        syntax->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
            rules->syntax = syntax->GetSelection();
            rules->RestartSearch();
        });
        tree->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { OnLeftClick(e); });
        tree->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) { OnRightClick(e); });
        tree->Bind(wxEVT_TREE_KEY_DOWN, [this](wxTreeEvent& e) {
            if (e.GetKeyCode() == WXK_DELETE)
                OnDelete();
        });
        // These events also come when code opens or closes an item, as ExpandAll does, so the
        // node's expanded flag follows both the user and the program.
        tree->Bind(wxEVT_TREE_ITEM_EXPANDED, [this](wxTreeEvent& e) { SetExpanded(e.GetItem(), true); });
        tree->Bind(wxEVT_TREE_ITEM_COLLAPSED, [this](wxTreeEvent& e) { SetExpanded(e.GetItem(), false); });
        // Bound without an id, so it takes whichever menu command was chosen. ShowMenu turns
        // command numbers into wx ids with WxId and CommandOfWxId turns them back, so the two
        // conversions must stay a pair.
        Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnMenuCommand(CommandOfWxId(e.GetId())); });
        // Handled without Skip, so wxDialog's own close handler does not run and the close box
        // takes the same path as the close button.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Close(); });
        // Escape closes the window as its close box does (a hidden window would stay the open tree).
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_CANCEL);
    }

    // Destroy can put off the deletion, so this may run after KxOpenAssemblyView has registered a
    // new window. The comparison keeps the old window from clearing the newer one's pointer.
    ~KxassmVIEWdialog() override
    {
        if (KxTheTreeUI() == this)
            KxTheTreeUI() = nullptr;
    }

    KxassmVIEW& Rules() { return *rules; }
    wxTreeCtrl& Tree() { return *tree; }

    // ---- KxassmCONTROL
    void DeleteItem(KxassmNODE& node) override
    {
        // Delete removes the item together with the items below it, so ForgetItems then clears the
        // handles in the whole subtree and not just in this node.
        if (node.item)
            tree->Delete(wxTreeItemId(node.item));
        ForgetItems(node);
    }
    void ClearItems() override
    {
        // The hidden root item stays, because InsertItems uses it as the parent. All handles are
        // cleared afterwards, those of the two root nodes by name, so that InsertItems makes every
        // row anew.
        tree->DeleteChildren(tree->GetRootItem());
        rules->tree.ForEach([](KxassmNODE& n) { n.item = nullptr; });
        rules->tree.assmRoot.item = nullptr;
        rules->tree.bodyRoot.item = nullptr;
    }
    void InsertItems(const KxassmTREEstate* state) override
    {
        // Makes items only for nodes that have none, so it can fill an empty control or add a few
        // new rows to a full one. Under the hidden root come the assembly root, then the instances
        // as its siblings, then the body root, which has the bodies below it.
        KxassmTREE& t = rules->tree;
        t.SetRootLabels();
        const wxTreeItemId root = tree->GetRootItem();
        if (!t.assmRoot.item)
            t.assmRoot.item = Insert(root, wxTreeItemId(), t.assmRoot).GetID();
        // previous is the row after which the next one goes. With instances A, B and C, of which
        // only B is new, A's item is kept, B goes in after A, and C stays where it is.
        wxTreeItemId previous(t.assmRoot.item);
        for (const auto& n : t.instances) {
            if (!n->item)
                n->item = Insert(root, previous, *n).GetID();
            previous = wxTreeItemId(n->item);
            InsertChildren(*n);
        }
        if (!t.bodyRoot.item)
            t.bodyRoot.item = Insert(root, previous, t.bodyRoot).GetID();
        // last starts out invalid, which Insert reads as position 0, so a new first body becomes
        // the first child of the body root.
        wxTreeItemId last;
        for (const auto& n : t.bodies) {
            if (!n->item)
                n->item = Insert(wxTreeItemId(t.bodyRoot.item), last, *n).GetID();
            last = wxTreeItemId(n->item);
            InsertChildren(*n);
        }
        // The two root rows may have existed before this call, so their text is set again from the
        // labels.
        tree->SetItemText(wxTreeItemId(t.assmRoot.item), Wx(t.assmRoot.label));
        tree->SetItemText(wxTreeItemId(t.bodyRoot.item), Wx(t.bodyRoot.label));
        // state is only tested for null here; what to open comes from the expanded flags of the
        // nodes. This step comes last because a row can open only when its children are already in
        // the control.
        if (state) {
            if (t.bodyRoot.expanded)
                tree->Expand(wxTreeItemId(t.bodyRoot.item));
            t.ForEach([this](KxassmNODE& n) {
                if (n.expanded && n.item && !n.children.empty())
                    tree->Expand(wxTreeItemId(n.item));
            });
        }
    }
    void ShowNode(KxassmNODE& node) override
    {
        if (!node.item)
            return;
        tree->EnsureVisible(wxTreeItemId(node.item));
        tree->SelectItem(wxTreeItemId(node.item));
    }
    void Repaint() override
    {
        // Copies image and label from the nodes to their items. Methods that change n.image
        // directly, such as ShowHiddenState, depend on a Repaint afterwards, while SetImage
        // updates a single item at once.
        rules->tree.ForEach([this](KxassmNODE& n) {
            if (!n.item)
                return;
            tree->SetItemImage(wxTreeItemId(n.item), n.image);
            tree->SetItemText(wxTreeItemId(n.item), Wx(n.label));
        });
        tree->Refresh();
    }

    // ---- KxtreeUI
    void Close() override
    {
        // The dialog may live on for a while after Destroy, so a second close request can still
        // arrive; the flag turns it away.
        if (closing)
            return;
        closing = true;
        const bool pickMode = PickModeP();
        // In pick mode the selection is left as it is for the current operation. Otherwise it is
        // dropped, and the view is redrawn only if DeselectAll returns true.
        if (!pickMode && rules->DeselectAll())
            RedrawView();
        // The pointer is cleared before Destroy, so that other code no longer finds a dialog that
        // is about to go.
        if (KxTheTreeUI() == this)
            KxTheTreeUI() = nullptr;
        Destroy();
    }
    void RefreshTree() override
    {
        // Freeze holds back drawing while many items change. It must be matched by the Thaw below:
        // an early return between them would leave the tree without updates.
        tree->Freeze();
        rules->RefreshTree();
        Repaint();
        tree->Thaw();
    }
    void RemoveEntity(const KxdbENTITY* entity) override
    {
        // The node tree hands nodes to DeleteItem through this callback, so that their rows leave
        // the control and their handles are cleared.
        rules->tree.RemoveEntity(entity, false, rules->current, [this](KxassmNODE& n) { DeleteItem(n); });
        // Selected nodes that went leave the selection.
        for (std::size_t i = 0; i < rules->selected.size();) {
            // Only addresses are compared, because a selected pointer may lead to a node that no
            // longer exists and must not be read. With three selected nodes and the second gone,
            // index 1 is erased from both lists and then looked at again, since the third has
            // moved into its place.
            bool alive = false;
            rules->tree.ForEach([&](KxassmNODE& n) { alive = alive || &n == rules->selected[i]; });
            if (alive) {
                ++i;
                continue;
            }
            rules->selected.erase(rules->selected.begin() + static_cast<std::ptrdiff_t>(i));
            rules->selectedPaths.erase(rules->selectedPaths.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // The anchor could be one of the removed nodes, so it is dropped without a test.
        rules->anchor = nullptr;
    }
    void MarkPicked(const KxdrawPATH* path, const KxdbENTITY* entity, bool scroll, bool makeCurrent) override
    {
        KxassmNODE* n = Node(path, entity);
        if (!n)
            return;
        SetImage(*n, KxIMG_PICKED);
        if (scroll && n->item)
            tree->EnsureVisible(wxTreeItemId(n->item));
        if (makeCurrent) {
            rules->current = n;
            ShowNode(*n);
        }
    }
    void MarkHighlighted(const KxdrawPATH* path, const KxdbENTITY* entity, bool scroll) override
    {
        if (KxassmNODE* n = Node(path, entity)) {
            SetImage(*n, KxIMG_SELECTED);
            if (scroll && n->item)
                tree->EnsureVisible(wxTreeItemId(n->item));
        }
    }
    void UpdateNodeImage(const KxdrawPATH* path, const KxdbENTITY* entity) override
    {
        // Node gives null for a null entity, so entity is not null where it is read here. A
        // blanked occurrence gets the hidden picture, and one that is not blanked gets the picture
        // of its type.
        if (KxassmNODE* n = Node(path, entity))
            SetImage(*n,
                     entity->BlankedInPathP(KxdrawPATH::IfNotEmpty(path)) ? KxIMG_HIDDEN : n->TypeImage());
    }
    void ShowHiddenState(const KxdbENTITY* entity, const KxdrawPATH* path, bool hidden) override
    {
        KxassmNODE* n = Node(path, entity);
        if (!n)
            return;
        // The hidden pictures are reset first, so a call with hidden false ends with the reset
        // alone. A node marked as picked keeps its check mark even when it is hidden.
        n->ResetHiddenImages();
        if (hidden && n->image != KxIMG_PICKED)
            n->image = KxIMG_HIDDEN;
        Repaint();
    }
    void MarkNodeHidden(const KxdrawPATH* path, const KxdbENTITY* entity) override
    {
        if (KxassmNODE* n = Node(path, entity); n && n->image != KxIMG_PICKED)
            SetImage(*n, KxIMG_HIDDEN);
    }
    void ResetHiddenImages() override
    {
        for (const auto* list : {&rules->tree.instances, &rules->tree.bodies})
            for (const auto& n : *list)
                n->ResetHiddenImages();
        Repaint();
    }
    void RefreshImages() override
    {
        // Each instance starts with an empty path of its own, so nothing carries over from the one
        // before. Bodies at the top level get null instead of a path.
        for (const auto& n : rules->tree.instances) {
            KxdrawPATH path;
            n->RefreshImages(&path);
        }
        for (const auto& n : rules->tree.bodies)
            n->RefreshImages(nullptr);
        Repaint();
    }
    void UpdateLabels(const KxdbENTITY* entity) override { rules->UpdateLabels(entity); }
    void SelectOccurrence(const KxdrawPATH* path, const KxdbENTITY* entity) override
    {
        KxassmNODE* n = Node(path, entity);
        if (!n)
            return;
        tree->Freeze();
        // Replaces the selection rather than adding to it. ShowNode waits until after Thaw, when
        // the tree draws again and can scroll to the row.
        rules->DeselectAll();
        rules->SelectNode(*n, KxdrawPATH::IfNotEmpty(path), 1);
        rules->current = n;
        Repaint();
        tree->Thaw();
        ShowNode(*n);
    }
    void ModelChanged() override
    {
        // The cut set and the search state date from before the change, so neither is carried over
        // into the changed model.
        rules->cutSet.clear();
        rules->RestartSearch();
    }

  private:
    static bool PickModeP()
    {
        // Needs both a current operation and at least one of bits 9 to 11 in the flags.
        // OperationRunningP asks only for the operation, so it can be true while this is false.
        return (KxoperMANAGER::Flags() & 0xE00) && KxoperMANAGER::theManager().Current();
    }
    static bool OperationRunningP() { return KxoperMANAGER::theManager().Current() != nullptr; }

    void RedrawView()
    {
        if (view)
            view->Refresh(false);
    }
    void ModelDisplay()
    {
        if (view)
            view->RebuildModelDisplay();
    }
    void Extents()
    {
        // The depth is worked out from the extents before the projection is set, so that the
        // projection uses the new depth.
        KxViewDepthFromExtents(KxGetViewParams());
        KxSetProjection();
    }

    KxassmNODE* Node(const KxdrawPATH* path, const KxdbENTITY* entity) const
    {
        // Entities with these two type codes are not looked up at all. Callers get null for them,
        // as they do for a null entity, and must test for it.
        if (!entity || entity->TypeCode() == 23 || entity->TypeCode() == 26)
            return nullptr;
        return rules->tree.FindNode(entity, KxdrawPATH::IfNotEmpty(path));
    }
    void SetImage(KxassmNODE& n, int32_t image)
    {
        n.image = image;
        if (n.item)
            tree->SetItemImage(wxTreeItemId(n.item), image);
    }
    void ForgetItems(KxassmNODE& n)
    {
        n.item = nullptr;
        for (const auto& c : n.children)
            ForgetItems(*c);
    }
    wxTreeItemId Insert(const wxTreeItemId& parent, const wxTreeItemId& after, KxassmNODE& n)
    {
        const wxString text = Wx(std::u16string_view(n.label).substr(0, 3072));
        // An image of -1 leaves a root row without a picture. The number is passed twice below,
        // for the normal and the selected state, so selecting a row does not change its picture.
        const int image = n.RootP() ? -1 : n.image;
        // Without a valid sibling to follow, the row goes to index 0, ahead of the others under
        // the same parent.
        if (!after.IsOk())
            return tree->InsertItem(parent, 0, text, image, image,
                                    new NodeDATA(&n)); // data owned by the item
        return tree->InsertItem(parent, after, text, image, image, new NodeDATA(&n));
    }
    void InsertChildren(KxassmNODE& n)
    {
        // n must already have its item, which is the parent here. previous moves on for old and
        // new children alike, which keeps new rows in the order of n.children.
        wxTreeItemId previous;
        for (const auto& c : n.children) {
            if (!c->item)
                c->item = Insert(wxTreeItemId(n.item), previous, *c).GetID();
            previous = wxTreeItemId(c->item);
            InsertChildren(*c);
        }
    }
    KxassmNODE* NodeOf(const wxTreeItemId& item) const
    {
        if (!item.IsOk())
            return nullptr;
        // The hidden root was added without item data, so it gives null here, just as an invalid
        // item does.
        const auto* data = dynamic_cast<NodeDATA*>(tree->GetItemData(item));
        return data ? data->node : nullptr;
    }
    void SetExpanded(const wxTreeItemId& item, bool on)
    {
        // The open state is kept in the node, so it outlasts the item, and InsertItems can open
        // the row again after the items were made anew.
        if (KxassmNODE* n = NodeOf(item))
            n->expanded = on;
    }
    KxassmNODE* HitNode(const wxPoint& at) const
    {
        // Only the icons and the label count as a hit. A click on the expand button or on empty
        // space gives null, and OnLeftClick then passes it on to the control, which can open or
        // close the branch.
        int flags = 0;
        const wxTreeItemId item = tree->HitTest(at, flags);
        if (!(flags &
              (wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL | wxTREE_HITTEST_ONITEMSTATEICON)))
            return nullptr;
        return NodeOf(item);
    }
    void EchoButton(int id)
    {
        if (const wxWindow* b = FindWindow(id))
            KxGetMsgStream().PutDlgItemEcho(KxUtf8ToU16(b->GetLabel().utf8_string())).EndLine();
    }

    // ---- clicks
    void OnLeftClick(wxMouseEvent& e)
    {
        KxassmNODE* n = HitNode(e.GetPosition());
        if (!n) {
            e.Skip();
            return;
        }
        wxBusyCursor wait;
        // Read before LeftClick, because the node may be gone when the answer is needed at the
        // end.
        const bool root = n->RootP();
        tree->Freeze();
        // A pick that completes the operation runs it, which may rebuild the tree: n is not used
        // afterwards, the current node continues it.
        const bool done = rules->LeftClick(*n, e.ControlDown(), e.ShiftDown(), PickModeP());
        Repaint();
        tree->Thaw();
        if (rules->current && rules->current->item)
            tree->SelectItem(wxTreeItemId(rules->current->item));
        RedrawView();
        // The control sees the click only after a completed pick or on a root row. In the other
        // cases its own handling is kept out, so the row selected above stays selected.
        if (done || root)
            e.Skip();
    }
    void OnRightClick(wxMouseEvent& e)
    {
        KxassmNODE* n = HitNode(e.GetPosition());
        if (!n)
            return;
        rules->current = n;
        if (n->RootP()) {
            // On the body root the menu offers paste alone. The row is selected first because
            // OnPaste looks at the control's selection to tell a paste at the top level from one
            // elsewhere.
            if (n == &rules->tree.bodyRoot && rules->PasteToTopLevelP()) {
                tree->SelectItem(wxTreeItemId(n->item));
                ShowMenu(KxMNU_PASTE);
                return;
            }
            tree->Freeze();
            if (rules->DeselectAll())
                RedrawView();
            Repaint();
            tree->Thaw();
            return;
        }
        // No menu opens on a node that is marked as picked while an operation runs, and its mark
        // stays.
        if (OperationRunningP() && n->image == KxIMG_PICKED)
            return;
        // A click on a node that is already selected keeps the whole selection; a click on another
        // node first makes that one the only selection. With A and B selected, a click on B opens
        // the menu for both, and a click on C opens it for C alone.
        if (n->image != KxIMG_SELECTED) {
            wxBusyCursor wait;
            tree->Freeze();
            rules->DeselectAll();
            KxdrawPATH path;
            n->GetPath(path);
            rules->SelectNode(*n, &path, 0);
            Repaint();
            tree->Thaw();
            RedrawView();
        }
        ShowMenu(rules->MenuFlags(OperationRunningP()));
    }
    void ShowMenu(uint32_t flags)
    {
        // The menu is built anew each time, and rows that do not apply are greyed rather than left
        // out. PopupMenu returns only after the menu has closed, so a local object lives long
        // enough.
        wxMenu menu;
        for (const MenuITEM& m : kMenuItems) {
            if (m.id == CMD_CREATE_INSTANCE)
                menu.AppendSeparator();
            const std::u16string caption = KxUtf8ToU16(m.caption);
            // The caption is stored under the same menu and command numbers that are later passed
            // to PutMenuPath, so the two must agree.
            KxSetMenuCaption(kPopupMenu, m.id, caption);
            menu.Append(WxId(m.id), Wx(caption));
            menu.Enable(WxId(m.id), (flags & m.flag) != 0);
        }
        PopupMenu(&menu);
    }

    // ---- menu commands
    void OnMenuCommand(int id)
    {
        switch (id) {
        case CMD_HIDE:
        case CMD_SHOW:
        case CMD_INSTANCE_COLOR:
        case CMD_PART_COLOR:
            OnBlankOrColor(id);
            break;
        case CMD_PROPERTIES:
            OnShowProperties();
            break;
        case CMD_DELETE:
            OnDelete();
            break;
        case CMD_RENAME:
        case CMD_RENAME_SUB:
            OnRename(id == CMD_RENAME_SUB);
            break;
        case CMD_CUT:
            rules->Cut();
            break;
        case CMD_PASTE:
            OnPaste();
            break;
        case CMD_MOVE_DOWN:
            tree->Freeze();
            rules->MoveDown();
            tree->Thaw();
            AfterStructureChange(false);
            break;
        case CMD_APPLY_TRANSFORM:
            if (rules->ApplyTransform())
                AfterStructureChange(true);
            break;
        case CMD_CREATE_INSTANCE:
            tree->Freeze();
            rules->CreateInstance();
            tree->Thaw();
            AfterStructureChange(true);
            break;
        default:
            break;
        }
    }
    void AfterStructureChange(bool display)
    {
        // Rows come first, then depth and projection, then the model display if asked for, and the
        // redraw last so that it shows the result of them all. Moving a node down passes false:
        // the view is redrawn but the display is not rebuilt.
        Repaint();
        Extents();
        if (display)
            ModelDisplay();
        RedrawView();
    }
    void OnShowProperties()
    {
        if (rules->selected.empty())
            return;
        KxmsgSTREAM& ms = KxGetMsgStream();
        ms.PutMenuPath(kPopupMenu, CMD_PROPERTIES).EndLine();
        // Only the first selected node is reported, however many are selected.
        KxassmNODE& n = *rules->selected[0];
        ms.PutEntity(n.entity).PutText(u" : ").EndLine();
        KxdrawPATH path;
        n.GetPath(path);
        KxPrintEntInfo(KxdrawPATH::IfNotEmpty(&path), n.entity);
    }
    // Hides or shows the selected occurrences, or colours them: the instance colour along each
    // one's path, the part colour on the part itself.
    void OnBlankOrColor(int id)
    {
        if (rules->selected.empty())
            return;
        KxGetMsgStream().PutMenuPath(kPopupMenu, id).EndLine();
        Kxcolor* color = nullptr;
        if (id == CMD_INSTANCE_COLOR || id == CMD_PART_COLOR) {
            // The chooser starts from the colour of the first selected node. A null result ends
            // the command before any entity is changed, though the menu path has already been
            // written.
            color = KxChooseColorFind(this, rules->selected[0]->entity->GetColor(), {},
                                      KxLoadString(kStrColourLabel));
            if (!color)
                return;
        }
        // The loop runs over a copy, so it stays valid even if a call inside it changes
        // rules->selected.
        const std::vector<KxassmNODE*> nodes = rules->selected;
        for (KxassmNODE* n : nodes) {
            KxdrawPATH path;
            n->GetPath(path);
            const KxdrawPATH* p = KxdrawPATH::IfNotEmpty(&path);
            if (id == CMD_HIDE)
                KxBlankEnt(p, n->entity);
            else if (id == CMD_SHOW)
                KxUnblankEnt(n->entity, p);
            else
                KxApplyEntColor(id == CMD_INSTANCE_COLOR ? p : nullptr, n->entity, color);
        }
        // Pictures, display and view are renewed once after the loop, not for each node.
        RefreshImages();
        ModelDisplay();
        RedrawView();
    }
    void OnRename(bool subassembly)
    {
        KxdbENTITY* target = rules->RenameTarget(subassembly);
        if (!target)
            return;
        KxrPTR<KxdbENTITY> keep(target);
        std::u16string text = target->FullName();
        // Asks until a name is accepted or the prompt is cancelled, which leaves the old name in
        // place. A refused name becomes the proposed text of the next prompt: if "Frame" is
        // refused, the message appears and the prompt opens again with "Frame" to be corrected.
        for (;;) {
            const std::optional<std::u16string> entered =
                KxAskOneLine(this, KxLoadString(kStrEnterName), text);
            if (!entered)
                return;
            if (rules->Rename(*target, *entered))
                break;
            wxMessageBox(Wx(KxLoadString(kStrNameUsed)), "Quorlin", wxOK, this);
            text = *entered;
        }
        RedrawView();
    }
    void OnPaste()
    {
        tree->Freeze();
        // A paste at the top level needs three things: a selected row, the body root behind that
        // row, and a true answer from PasteToTopLevelP. If one is lacking, Paste is called
        // instead.
        const wxTreeItemId caret = tree->GetSelection();
        const bool topLevel =
            caret.IsOk() && NodeOf(caret) == &rules->tree.bodyRoot && rules->PasteToTopLevelP();
        if (topLevel)
            rules->PasteToTopLevel();
        else
            rules->Paste();
        tree->Thaw();
        AfterStructureChange(true);
    }
    void OnDelete()
    {
        if (rules->selected.empty() || OperationRunningP())
            return;
        // A single face among the selected nodes stops the whole deletion, not just its own part.
        for (const KxassmNODE* n : rules->selected)
            if (n->FaceP())
                return;
        // Collected before DeselectAll, while selected and selectedPaths still match index by
        // index. From here on the deletion works from picks and no longer needs the selection.
        std::vector<KxdeletePICK> picks;
        for (std::size_t i = 0; i < rules->selected.size(); ++i)
            picks.push_back({KxrPTR<KxdbENTITY>(rules->selected[i]->entity), rules->selectedPaths[i]});
        rules->DeselectAll();
        Repaint();
        // Lets KxConfirmDelete ask its questions by string number without knowing the dialog. Any
        // answer other than Yes counts as a refusal.
        const auto askYes = [this](int32_t question) {
            return wxMessageBox(Wx(KxLoadString(question)), "Quorlin", wxYES_NO | wxICON_EXCLAMATION, this) ==
                   wxYES;
        };
        if (view)
            view->MakeCurrent();
        if (KxConfirmDelete(picks, KxWindowModel(), askYes)) {
            rules->EndCommand();
            ModelDisplay();
        }
        RedrawView();
    }

    // ---- buttons
    void ExpandAll(bool expand)
    {
        EchoButton(expand ? ID_EXPAND : ID_COLLAPSE);
        // std::function gives the lambda a name by which it can call itself. Only children that
        // are instances are followed, so children of other kinds keep their open or closed state.
        const std::function<void(KxassmNODE&)> walk = [&](KxassmNODE& n) {
            if (n.item && !n.children.empty()) {
                if (expand)
                    tree->Expand(wxTreeItemId(n.item));
                else
                    tree->Collapse(wxTreeItemId(n.item));
            }
            for (const auto& c : n.children)
                if (c->InstanceP())
                    walk(*c);
        };
        for (const auto& n : rules->tree.instances)
            walk(*n);
        // The bodies are opened or closed through their root row alone; the rows inside a body
        // keep their state.
        if (rules->tree.bodyRoot.item && !rules->tree.bodies.empty()) {
            if (expand)
                tree->Expand(wxTreeItemId(rules->tree.bodyRoot.item));
            else
                tree->Collapse(wxTreeItemId(rules->tree.bodyRoot.item));
        }
        // Opening many branches can push the current node out of sight, so it is shown again.
        // After closing them the assembly root is selected, since the row selected before may now
        // be hidden in a closed branch.
        if (expand && rules->current)
            ShowNode(*rules->current);
        else if (!expand && rules->tree.assmRoot.item)
            tree->SelectItem(wxTreeItemId(rules->tree.assmRoot.item));
        tree->SetFocus();
    }
    void Found(KxassmNODE* n)
    {
        // A search without a match ends here, with no repaint and no change of focus.
        if (!n)
            return;
        Repaint();
        ShowNode(*n);
        tree->SetFocus();
        RedrawView();
    }
    void OnSearchByName()
    {
        // Both options are read again before the search, so it runs with what the controls show at
        // this moment.
        rules->matchCase = matchCase->GetValue();
        rules->syntax = syntax->GetSelection();
        EchoButton(ID_SEARCH);
        tree->Freeze();
        KxassmNODE* n =
            rules->SearchByName(KxUtf8ToU16(search->GetValue().utf8_string()), OperationRunningP());
        // Thaw comes before Found, which scrolls to the node and selects its row.
        tree->Thaw();
        Found(n);
    }
    void OnFindNext()
    {
        EchoButton(ID_NEXT);
        tree->Freeze();
        KxassmNODE* n = rules->FindNext(OperationRunningP());
        tree->Thaw();
        Found(n);
    }
    void OnNewAssembly()
    {
        EchoButton(ID_NEW_ASSEMBLY);
        tree->Freeze();
        rules->NewAssembly();
        tree->Thaw();
        tree->SetFocus();
    }
    void OnVerify()
    {
        EchoButton(ID_VERIFY);
        KxVerifyAssemblies(KxWindowModel());
    }
    void OnAutoRepair()
    {
        EchoButton(ID_REPAIR);
        wxBusyCursor wait;
        // Selection, cut set, search state and anchor can refer to nodes or entities that the
        // repair changes, so they are dropped before it runs.
        rules->DeselectAll();
        rules->cutSet.clear();
        rules->RestartSearch();
        rules->anchor = nullptr;
        KxoperMANAGER::theManager().DropUndoable();
        // Tree, extents and display are renewed only when RepairAssemblies returns true. The
        // verification and the redraw below run in both cases, so the result message comes ahead
        // of the verification.
        if (KxWindowModel().RepairAssemblies()) {
            RefreshTree();
            Extents();
            ModelDisplay();
            KxGetMsgStream().PutText(KxLoadString(kStrRepaired)).EndLine();
        } else {
            KxGetMsgStream().PutText(KxLoadString(kStrNothingRepaired)).EndLine();
        }
        KxVerifyAssemblies(KxWindowModel());
        RedrawView();
        tree->SetFocus();
    }

    // May be null, so a new use must test it first as the present ones do.
    CQuorlinView* view;
    // As a member it is destroyed before the base classes destroy the tree control, whose items
    // still point at its nodes. For this reason NodeDATA must not read its node while it is being
    // deleted.
    std::unique_ptr<KxassmVIEW> rules;
    wxTreeCtrl* tree = nullptr;
    wxTextCtrl* search = nullptr;
    wxChoice* syntax = nullptr;
    wxCheckBox* matchCase = nullptr;
    bool closing = false;
};

} // namespace

void KxOpenAssemblyView(CQuorlinView* view)
{
    // Operations are cancelled before the old window closes, because Close asks PickModeP about
    // the current operation. The old window gives up its registration before the new one takes it.
    KxoperMANAGER::theManager().CancelAll();
    if (KxtreeUI* open = KxTheTreeUI())
        open->Close();
    auto* dlg = new KxassmVIEWdialog(view); // destroys itself when closed
    KxTheTreeUI() = dlg;
    dlg->Show();
}

void KxWriteAssemblyViewState(std::ostream& s)
{
    // The cast gives null when no tree window is open or when the registered one is of another
    // class, and then nothing is written.
    auto* dlg = dynamic_cast<KxassmVIEWdialog*>(KxTheTreeUI());
    if (!dlg)
        return;
    KxassmVIEW& rules = dlg->Rules();
    wxTreeCtrl& tree = dlg->Tree();
    s << "treeselected " << rules.selected.size() << '\n';
    // Gives the middle of the row's label in screen pixels. A label at 100, 40 on the screen, 60
    // wide and 18 high, gives "130 49". A row without an item or out of sight gives "-", which is
    // one field in place of two.
    auto rectOf = [&](const KxassmNODE& n) {
        wxRect r;
        if (!n.item || !tree.IsVisible(wxTreeItemId(n.item)) ||
            !tree.GetBoundingRect(wxTreeItemId(n.item), r, true))
            return std::string("-");
        const wxPoint at = tree.ClientToScreen(r.GetPosition());
        return std::to_string(at.x + r.width / 2) + " " + std::to_string(at.y + r.height / 2);
    };
    // Writes a node ahead of its children, whose depth is one greater. A face is left out together
    // with anything below it. The label goes last on the line, because it may contain spaces,
    // which also separate the other fields.
    const std::function<void(const KxassmNODE&, int)> put = [&](const KxassmNODE& n, int depth) {
        if (n.FaceP())
            return;
        s << "treenode " << depth << ' ' << n.image << ' ' << rectOf(n) << ' ' << KxU16ToUtf8(n.label)
          << '\n';
        for (const auto& c : n.children)
            put(*c, depth + 1);
    };
    for (const auto& n : rules.tree.instances)
        put(*n, 0);
    for (const auto& n : rules.tree.bodies)
        put(*n, 0);
    // The window is written as its top left corner and size, while the controls below are written
    // as middle points, all in screen pixels.
    const wxRect w = dlg->GetScreenRect();
    s << "treewindow " << w.x << ' ' << w.y << ' ' << w.width << ' ' << w.height << '\n';
    for (const int id : {ID_TEXT, ID_SEARCH, ID_NEXT, ID_VERIFY})
        if (const wxWindow* c = dlg->FindWindow(id)) {
            const wxRect r = c->GetScreenRect();
            s << "treecontrol " << id << ' ' << r.x + r.width / 2 << ' ' << r.y + r.height / 2 << '\n';
        }
    if (const wxWindow* expand = dlg->FindWindow(ID_EXPAND)) {
        const wxRect r = expand->GetScreenRect();
        s << "treeexpand " << r.x + r.width / 2 << ' ' << r.y + r.height / 2 << '\n';
    }
}
