/*
 * Shows the model's named views in a list and turns the user's actions on it into changes of the
 * model. Each row carries the address of its Kxview as item data, and ViewOf turns a row back into
 * a view after checking it against the model. The list is filled once in the constructor; after
 * that each handler that adds, renames or removes a view changes both the model and the rows,
 * since nothing here refills the list. Selecting a row shows its view at once.
 */
#include "program/window/KxcustomVIEW.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "app/KxopenMODEL.h"
#include "display/KxmouseVIEW.h"
#include "display/KxuserVIEW.h"
#include "model/KxdbMODEL.h"
#include "model/Kxlayer.h"
#include "platform/KxwideTEXT.h"
#include "program/window/KxpopupDIALOGS.h"
#include "program/window/KxwxIDS.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrEnterName = 62943;
constexpr int32_t kStrNameTaken = 62944;

enum : int {
    ID_NAME_VIEW = 1207,
    ID_DELETE_ALL = 1255,
    ID_STORE_VIEW = 1271,
    ID_DETACH_VIEW = 1273,
    ID_DONE = 1179,
    ID_LIST = 1244,
    ID_LABEL = 1275,
};

wxString Utf8(const char* text)
{
    return wxString::FromUTF8(text);
}

} // namespace

KxcustomVIEW::KxcustomVIEW(wxWindow* parent) : CVarDialog(parent, Utf8("カスタム・ビュー"))
{
    // The tab order is the order of making: naming first, then the list, then the rest.
    auto* name = new wxButton(this, ID_NAME_VIEW, Utf8("現在のビューに名前付け")); // owned by the dialog
    auto* label = new wxStaticText(this, ID_LABEL, Utf8("名前付けられたカスタム・ビュー:"));
    list = new wxListCtrl(this, ID_LIST, wxDefaultPosition, wxSize(260, 160),
                          wxLC_LIST | wxLC_EDIT_LABELS | wxLC_SINGLE_SEL);
    auto* store = new wxButton(this, ID_STORE_VIEW, Utf8("ビューを保存"));
    auto* detach = new wxButton(this, ID_DETACH_VIEW, Utf8("ビューを切り離し"));
    auto* deleteAll = new wxButton(this, ID_DELETE_ALL, Utf8("全ての名前付ビューを削除"));
    auto* done = new wxButton(this, ID_DONE, Utf8("完了"));

    // Naming and storing above the list, the list under its label with the other buttons in a
    // column on its right. The sizer places them once; the anchors place them after.
    auto* top = new wxBoxSizer(wxHORIZONTAL); // owned by the dialog's sizer
    top->Add(name, 0, wxALL, 4);
    top->Add(store, 0, wxALL, 4);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(deleteAll, 0, wxALL | wxEXPAND, 4);
    column->Add(detach, 0, wxALL | wxEXPAND, 4);
    column->Add(done, 0, wxALL | wxEXPAND, 4);
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(list, 1, wxEXPAND | wxALL, 4);
    body->Add(column, 0);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 0);
    all->Add(label, 0, wxLEFT | wxRIGHT | wxTOP, 4);
    all->Add(body, 1, wxEXPAND);
    SetSizerAndFit(all);
    // The anchors start from the placement the sizer has just made, so this follows
    // SetSizerAndFit, and the flags for the single controls follow this.
    InitLayout();
    for (int id : {ID_NAME_VIEW, ID_STORE_VIEW, ID_LABEL})
        SetFlags(id, KxANCHOR_SIZE | KxANCHOR_NEAR, KxANCHOR_SIZE | KxANCHOR_NEAR);
    for (int id : {ID_DELETE_ALL, ID_DETACH_VIEW, ID_DONE})
        SetFlags(id, KxANCHOR_SIZE | KxANCHOR_FAR, KxANCHOR_SIZE | KxANCHOR_NEAR);
    // Tied to both edges in both directions, so the list takes up the room when the window grows
    // while the buttons keep their size.
    SetFlags(ID_LIST, KxANCHOR_NEAR | KxANCHOR_FAR, KxANCHOR_NEAR | KxANCHOR_FAR);

    // The named views, the last one first.
    const auto& views = KxWindowModel().GetUserViews();
    // Views A, B, C in the model give the rows C, B, A. OnNameView inserts at row 0, which keeps
    // the newest view on top.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        Append(it->get(), list->GetItemCount());

    // The handlers are bound after the list has been filled, so filling it does not reach them.
    Bind(wxEVT_BUTTON, &KxcustomVIEW::OnNameView, this, ID_NAME_VIEW);
    Bind(wxEVT_BUTTON, &KxcustomVIEW::OnDeleteAll, this, ID_DELETE_ALL);
    Bind(wxEVT_BUTTON, &KxcustomVIEW::OnStoreView, this, ID_STORE_VIEW);
    Bind(wxEVT_BUTTON, &KxcustomVIEW::OnDetachView, this, ID_DETACH_VIEW);
    Bind(wxEVT_BUTTON, &KxcustomVIEW::OnDone, this, ID_DONE);
    Bind(wxEVT_CLOSE_WINDOW, &KxcustomVIEW::OnClose, this);
    list->Bind(wxEVT_LIST_ITEM_SELECTED, &KxcustomVIEW::OnSelected, this);
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &KxcustomVIEW::OnActivated, this);
    list->Bind(wxEVT_LIST_END_LABEL_EDIT, &KxcustomVIEW::OnEndEdit, this);
    list->Bind(wxEVT_LIST_KEY_DOWN, &KxcustomVIEW::OnListKey, this);
    name->SetFocus();
}

void KxcustomVIEW::Append(Kxview* view, long at)
{
    const long item = list->InsertItem(at, Wx(view->GetName()));
    // The row does not own the view, and the address stays in it even if the model drops the view;
    // read it back through ViewOf.
    list->SetItemPtrData(item, reinterpret_cast<wxUIntPtr>(view));
    // The keys of the list move from the newest view.
    list->SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
}

// Gives null for a row outside the list, including the -1 that stands for no row. The stored
// address is only compared with the model's views and not dereferenced, so a view that is gone
// also gives null.
Kxview* KxcustomVIEW::ViewOf(long item) const
{
    if (item < 0 || item >= list->GetItemCount())
        return nullptr;
    auto* view = reinterpret_cast<Kxview*>(list->GetItemData(item));
    // Only a view the model still has.
    for (const auto& v : KxWindowModel().GetUserViews())
        if (v.get() == view)
            return view;
    return nullptr;
}

void KxcustomVIEW::RedrawView()
{
    // The redraw function may be empty, and calling an empty std::function would throw.
    if (const auto& redraw = KxGetViewState().redraw)
        redraw();
}

void KxcustomVIEW::OnNameView(wxCommandEvent&)
{
    KxdbMODEL& model = KxWindowModel();
    // The three callbacks ask for a name, try it and report that it is taken. The second returns
    // false when no view was made, so a row is added only for a view the model has.
    KxAskFreeName([this] { return KxAskOneLine(this, KxLoadString(kStrEnterName), u""); },
                  [this, &model](const std::u16string& name) {
                      Kxview* view = KxNameCurrentView(model, name);
                      if (view)
                          Append(view, 0);
                      return view != nullptr;
                  },
                  [this] { wxMessageBox(Wx(KxLoadString(kStrNameTaken)), "Quorlin", wxOK, this); });
}

void KxcustomVIEW::OnDeleteAll(wxCommandEvent&)
{
    KxWindowModel().ClearUserViews(nullptr);
    // The rows go together with the views, as they would otherwise keep addresses of removed ones.
    list->DeleteAllItems();
}

void KxcustomVIEW::OnStoreView(wxCommandEvent&)
{
    KxViewStackOp(1);
}

void KxcustomVIEW::OnDetachView(wxCommandEvent&)
{
    KxViewStackOp(2);
    RedrawView();
}

void KxcustomVIEW::OnDone(wxCommandEvent&)
{
    // The window is modeless, so there is no modal loop to end. Destroy is used instead of delete
    // because the button's handler is still running.
    Destroy();
}

void KxcustomVIEW::OnClose(wxCloseEvent&)
{
    Destroy();
}

// Moving through the list with the arrow keys selects rows too, so each step shows a view. The
// busy cursor lasts until the end of the block.
void KxcustomVIEW::OnSelected(wxListEvent& event)
{
    if (const Kxview* view = ViewOf(event.GetIndex())) {
        wxBusyCursor wait;
        KxShowUserView(*view);
    }
}

void KxcustomVIEW::OnActivated(wxListEvent& event)
{
    // A double click or Enter starts editing the name; the result arrives in OnEndEdit.
    list->EditLabel(event.GetIndex());
}

// The list takes over the new text unless the event is vetoed, so each path that leaves the
// model's name unchanged must veto. An empty name or a missing view is refused silently, a name
// that cannot be given with a message.
void KxcustomVIEW::OnEndEdit(wxListEvent& event)
{
    if (event.IsEditCancelled())
        return;
    Kxview* view = ViewOf(event.GetIndex());
    const std::u16string name = KxUtf8ToU16(event.GetLabel().utf8_string());
    if (!view || name.empty()) {
        event.Veto();
        return;
    }
    if (!KxRenameUserView(KxWindowModel(), *view, name)) {
        wxMessageBox(Wx(KxLoadString(kStrNameTaken)), "Quorlin", wxOK, this);
        event.Veto();
    }
}

void KxcustomVIEW::OnListKey(wxListEvent& event)
{
    if (event.GetKeyCode() != WXK_DELETE) {
        // Other keys go on to the list, which needs them for moving the focus and the selection.
        event.Skip();
        return;
    }
    // Gives -1 when no row is selected; ViewOf then returns null and neither the model nor the
    // list changes.
    const long item = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // The view is looked up before the row is deleted, because the row holds its address. The row
    // goes even if the model no longer has the view.
    if (Kxview* view = ViewOf(item))
        KxWindowModel().ClearUserViews(view);
    if (item >= 0)
        list->DeleteItem(item);
}
