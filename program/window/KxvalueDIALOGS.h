// The windows of the value-entry dialogs (app/KxvalueFORMS.h): the one-value entry, the
// three-value entry and the point-and-direction entry, modeless beside the view. At most one of
// each kind is open; the frame keeps them and the operation manager reaches them through its
// value-dialog hooks (KxInstallValueDialogs).
#pragma once

#include <functional>
#include <string_view>

#include "app/KxvalueFORMS.h"

class Kxoper;
class wxDialog;
class wxWindow;

class KxvalueDIALOGS
{
  public:
    using DoneFN = std::function<void(const KxvalueENTRY&, Kxoper*)>;
    explicit KxvalueDIALOGS(wxWindow* parent) : parent(parent) {}
    // The open dialogs are the toolkit's: they go with their parent.
    KxvalueDIALOGS(const KxvalueDIALOGS&) = delete;
    KxvalueDIALOGS& operator=(const KxvalueDIALOGS&) = delete;

    // Shows the dialog of that kind for the operation: an open one is retitled (an empty title
    // keeps its caption), shown and enabled, with the operation and callback of this call.
    void Open(KxvalueDLG kind, std::u16string_view title, Kxoper* op, DoneFN done);
    // Disables the open dialog of that kind, or destroys it.
    void Close(KxvalueDLG kind, bool disableOnly);
    // The open dialog of that kind, or null.
    wxDialog* Dialog(KxvalueDLG kind) const { return open[static_cast<int>(kind)]; }
    // A dialog that is going forgets itself.
    void Forget(const wxDialog* dialog);

  private:
    wxWindow* parent;
    wxDialog* open[3] = {nullptr, nullptr, nullptr}; // the toolkit's windows
};

// Points the operation manager's value-dialog hooks at the dialogs.
void KxInstallValueDialogs(KxvalueDIALOGS& dialogs);
