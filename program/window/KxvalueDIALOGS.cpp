#include "program/window/KxvalueDIALOGS.h"

#include <array>
#include <utility>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "foundation/KxpointTEXT.h"
#include "interaction/Kxoper.h"
#include "program/window/CStringView.h"
#include "program/window/KxwxIDS.h"

namespace
{

// The toolkit's own words for a field that holds no number.
constexpr const char* kNotANumber = "Please enter a number.";

wxString Number(double v)
{
    return wxString::FromCDouble(v);
}

// One of the three entry dialogs: its fields, OK and Cancel. OK hands the entry on and the dialog
// goes; Cancel cancels the operation, whose clean-up closes the dialog.
class KxvalueENTRYdlg : public wxDialog
{
  public:
    KxvalueENTRYdlg(wxWindow* parent, KxvalueDIALOGS& owner, KxvalueDLG kind)
        : wxDialog(
              parent, wxID_ANY,
              wxString::FromUTF8(kind == KxvalueDLG::PointDirection ? kKxPointDirCaption : kKxValueCaption),
              wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
          owner(owner), kind(kind)
    {
        auto* top = new wxBoxSizer(wxVERTICAL); // owned by the dialog, as are the controls
        const KxvalueENTRY start;
        if (kind == KxvalueDLG::One) {
            text = new wxTextCtrl(this, kKxOneEditId, wxEmptyString, wxDefaultPosition, wxSize(220, -1),
                                  wxTE_PROCESS_ENTER);
            text->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { Ok(); });
            top->Add(text, 0, wxALL | wxEXPAND, 8);
        } else if (kind == KxvalueDLG::Three) {
            AddGroup(top, nullptr, kKxThreeEditIds, xyz, start.xyz, kKxPastePositionId);
        } else {
            AddGroup(top, kKxPositionLabel, kKxPositionEditIds, xyz, start.xyz, kKxPastePositionId);
            AddGroup(top, kKxDirectionLabel, kKxDirectionEditIds, dir, start.dir, kKxPasteDirectionId);
        }
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        auto* ok = new wxButton(this, wxID_OK, "OK");
        ok->SetDefault();
        buttons->Add(ok, 0, wxALL, 4);
        buttons->Add(new wxButton(this, wxID_CANCEL, wxString::FromUTF8(kKxCancelCaption)), 0, wxALL, 4);
        top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 4);
        SetSizerAndFit(top);
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { Ok(); }, wxID_OK);
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { CancelOperation(); }, wxID_CANCEL);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CancelOperation(); });
        // Typing goes to the field of the dialog's choice whenever it is activated: the first one,
        // or the one that held no number.
        Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
            if (event.GetActive() && focusField)
                focusField->SetFocus();
            event.Skip();
        });
    }

    void Serve(Kxoper* forOp, KxvalueDIALOGS::DoneFN then)
    {
        op = forOp;
        done = std::move(then);
    }

    // Shown, enabled, and the first field ready for typing.
    void Present()
    {
        Show(true);
        Enable(true);
        Raise();
        focusField = FirstField();
        focusField->SetFocus();
        focusField->SelectAll();
    }

  private:
    wxTextCtrl* FirstField() const { return text ? text : xyz[0]; }

    void AddGroup(wxBoxSizer* top, const char* label, const int (&ids)[3], std::array<wxTextCtrl*, 3>& fields,
                  const double (&values)[3], int pasteId)
    {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        if (label)
            row->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(label)), 0,
                     wxALL | wxALIGN_CENTER_VERTICAL, 4);
        for (int k = 0; k < 3; ++k) {
            row->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(kKxAxisLabels[k])), 0,
                     wxALL | wxALIGN_CENTER_VERTICAL, 4);
            fields[static_cast<std::size_t>(k)] = new wxTextCtrl(
                this, ids[k], Number(values[k]), wxDefaultPosition, wxSize(90, -1), wxTE_PROCESS_ENTER);
            fields[static_cast<std::size_t>(k)]->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { Ok(); });
            row->Add(fields[static_cast<std::size_t>(k)], 0, wxALL, 4);
        }
        auto* paste = new wxButton(this, pasteId, wxString::FromUTF8(kKxPasteCaption));
        paste->Bind(wxEVT_BUTTON, [&fields](wxCommandEvent&) {
            double pasted[3];
            if (!KxPasteClipboardPoint(pasted))
                return;
            double group[3] = {0, 0, 0};
            KxPutPastedPoint(pasted, group);
            for (int k = 0; k < 3; ++k)
                if (k < 2 || pasted[2] != KxPointNoZ)
                    fields[static_cast<std::size_t>(k)]->ChangeValue(Number(group[k]));
        });
        row->Add(paste, 0, wxALL, 4);
        top->Add(row, 0, wxALL, 4);
    }

    // The three numbers of a group; false, with the toolkit's message, when one is not a number.
    bool Read(const std::array<wxTextCtrl*, 3>& fields, double (&out)[3])
    {
        for (int k = 0; k < 3; ++k) {
            wxTextCtrl* field = fields[static_cast<std::size_t>(k)];
            if (!field->GetValue().Strip(wxString::both).ToCDouble(&out[k])) {
                focusField = field;
                wxMessageBox(kNotANumber, "Quorlin", wxOK | wxICON_EXCLAMATION, this);
                field->SetFocus();
                field->SelectAll();
                return false;
            }
        }
        return true;
    }

    void Ok()
    {
        KxvalueENTRY entry;
        if (kind == KxvalueDLG::One) {
            entry.text = KxUtf8ToU16(text->GetValue().utf8_string());
        } else {
            if (!Read(xyz, entry.xyz))
                return;
            if (kind == KxvalueDLG::PointDirection &&
                (!Read(dir, entry.dir) || !KxEnteredDirection(entry.dir)))
                return; // a zero direction is reported and the dialog stays
        }
        // The dialog goes before the entry is handed on: an argument asked again opens a new one.
        Kxoper* forOp = op;
        const KxvalueDIALOGS::DoneFN then = done;
        owner.Forget(this);
        Destroy();
        if (then)
            then(entry, forOp);
    }

    void CancelOperation()
    {
        KxoperMANAGER& mgr = KxoperMANAGER::theManager();
        if (op && mgr.Current() == op) {
            mgr.Cancel(nullptr); // its clean-up closes this dialog
            return;
        }
        owner.Forget(this);
        Destroy();
    }

    KxvalueDIALOGS& owner;
    KxvalueDLG kind;
    Kxoper* op = nullptr;
    KxvalueDIALOGS::DoneFN done;
    wxTextCtrl* text = nullptr;
    wxTextCtrl* focusField = nullptr; // the field that takes the typing on activation
    std::array<wxTextCtrl*, 3> xyz{};
    std::array<wxTextCtrl*, 3> dir{};
};

} // namespace

void KxvalueDIALOGS::Open(KxvalueDLG kind, std::u16string_view title, Kxoper* op, DoneFN done)
{
    wxDialog*& slot = open[static_cast<int>(kind)];
    if (!slot)
        slot = new KxvalueENTRYdlg(parent, *this, kind); // the toolkit's: destroyed through Destroy
    auto* dlg = static_cast<KxvalueENTRYdlg*>(slot);
    if (!title.empty())
        dlg->SetTitle(Wx(title));
    dlg->Serve(op, std::move(done));
    dlg->Present();
}

void KxvalueDIALOGS::Close(KxvalueDLG kind, bool disableOnly)
{
    wxDialog*& slot = open[static_cast<int>(kind)];
    if (!slot)
        return;
    if (disableOnly) {
        slot->Enable(false);
        return;
    }
    wxDialog* going = std::exchange(slot, nullptr);
    going->Destroy();
}

void KxvalueDIALOGS::Forget(const wxDialog* dialog)
{
    for (wxDialog*& slot : open)
        if (slot == dialog)
            slot = nullptr;
}

void KxInstallValueDialogs(KxvalueDIALOGS& dialogs)
{
    KxoperUI& ui = KxoperMANAGER::theManager().ui;
    ui.openValueDialog = [&dialogs](KxvalueDLG kind, std::u16string_view title, Kxoper* op,
                                    std::function<void(const KxvalueENTRY&, Kxoper*)> done) {
        dialogs.Open(kind, title, op, std::move(done));
    };
    ui.closeValueDialog = [&dialogs](KxvalueDLG kind, bool disableOnly) { dialogs.Close(kind, disableOnly); };
}
