// The base of the resizable dialogs: after the derived dialog has made and placed its controls,
// InitLayout records every child's rectangle; each later size change places the children by their
// anchor flags (app/KxchildLAYOUT.h). The dialog cannot be made smaller than its layout allows.
#pragma once

#include <vector>

#include <wx/dialog.h>

#include "app/KxchildLAYOUT.h"

class CVarDialog : public wxDialog
{
  public:
    CVarDialog(wxWindow* parent, const wxString& title, long style = wxDEFAULT_DIALOG_STYLE);

    const KxchildLAYOUTlist& ChildLayout() const { return layout; }

  protected:
    // Called by the derived dialog once its controls exist and stand where they should (a sizer
    // may have placed them: from here on the anchors place them instead).
    void InitLayout();
    // The flags of one control (a direct child); false when the layout holds no such control.
    bool SetFlags(wxWindow* control, int hFlags, int vFlags);
    bool SetFlags(int controlId, int hFlags, int vFlags);

  private:
    void OnSize(wxSizeEvent& event);

    KxchildLAYOUTlist layout;
    std::vector<wxWindow*> children; // the recorded children, owned by the dialog
    bool initialised = false;
};
