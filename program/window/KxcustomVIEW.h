// The custom-view window ("カスタム・ビュー"): the model's named views in a list, naming the
// current view, showing, renaming and removing named views, and the view stack's store and
// detach. Modeless, resizable, one at a time.
#pragma once

#include "program/window/CVarDialog.h"

class wxListCtrl;
class wxListEvent;
class wxKeyEvent;
class Kxview;

class KxcustomVIEW : public CVarDialog
{
  public:
    explicit KxcustomVIEW(wxWindow* parent);

  private:
    void Append(Kxview* view, long at);
    Kxview* ViewOf(long item) const;
    void OnNameView(wxCommandEvent&);
    void OnDeleteAll(wxCommandEvent&);
    void OnStoreView(wxCommandEvent&);
    void OnDetachView(wxCommandEvent&);
    void OnDone(wxCommandEvent&);
    void OnClose(wxCloseEvent&);
    void OnSelected(wxListEvent& event);
    void OnActivated(wxListEvent& event);
    void OnEndEdit(wxListEvent& event);
    void OnListKey(wxListEvent& event);
    void RedrawView();

    wxListCtrl* list = nullptr; // owned by the dialog
};
