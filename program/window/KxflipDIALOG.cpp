#include "program/window/KxflipDIALOG.h"

#include <utility>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include "interaction/KxcreatePNT.h"
#include "interaction/Kxoper.h"

namespace
{

constexpr const char* kDialogName = "KxFlipDirectionDlg";
constexpr int kFlipButton = 1206;

// Modeless: the command waits for "完了" while the user turns the direction as often as needed.
class KxFlipDirectionDlg : public wxDialog
{
  public:
    KxFlipDirectionDlg(wxWindow* parent, std::function<void()> redrawView)
        : wxDialog(parent, wxID_ANY, wxString::FromUTF8("方向を反転"), wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU, kDialogName),
          redraw(std::move(redrawView))
    {
        auto* top = new wxBoxSizer(wxHORIZONTAL); // owned by the dialog (as are the buttons)
        done = new wxButton(this, wxID_OK, wxString::FromUTF8("完了"));
        flip = new wxButton(this, kFlipButton, wxString::FromUTF8("方向を反転"));
        done->SetDefault();
        top->Add(done, 0, wxALL, 6);
        top->Add(flip, 0, wxALL, 6);
        SetSizerAndFit(top);
        flip->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Flip(); });
        done->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Done(); });
        // Only "完了" or the end of the command closes it.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            if (event.CanVeto())
                event.Veto();
            else
                Destroy();
        });
    }

    void Serve(Kxoper& forOp) { op = &forOp; }

    void Present()
    {
        Show(true);
        Enable(true);
        Raise();
    }

    wxButton* DoneButton() const { return done; }
    wxButton* FlipButton() const { return flip; }

  private:
    void Flip()
    {
        if (!op || KxoperMANAGER::theManager().Current() != op)
            return;
        KxFlipDirection(*op);
        if (redraw)
            redraw();
    }

    // The dialog goes before the command moves on: its next argument may open another one.
    void Done()
    {
        Kxoper* forOp = std::exchange(op, nullptr);
        Destroy();
        KxFlipDirectionDone(forOp);
        if (redraw)
            redraw();
    }

    Kxoper* op = nullptr; // the operation served; it closes this dialog before it goes
    std::function<void()> redraw;
    wxButton* done = nullptr;
    wxButton* flip = nullptr;
};

KxFlipDirectionDlg* OpenDialog()
{
    auto* dlg = dynamic_cast<KxFlipDirectionDlg*>(wxWindow::FindWindowByName(kDialogName));
    return dlg && !dlg->IsBeingDeleted() ? dlg : nullptr;
}

} // namespace

void KxInstallFlipDialog(wxWindow* parent, std::function<void()> redraw)
{
    KxoperUI& ui = KxoperMANAGER::theManager().ui;
    ui.openFlipDialog = [parent, redraw](Kxoper& op) {
        KxFlipDirectionDlg* dlg = OpenDialog();
        if (!dlg)
            dlg = new KxFlipDirectionDlg(parent, redraw); // the toolkit's: destroyed through Destroy
        dlg->Serve(op);
        dlg->Present();
    };
    ui.closeFlipDialog = [](bool disableOnly) {
        KxFlipDirectionDlg* dlg = OpenDialog();
        if (!dlg)
            return;
        if (disableOnly)
            dlg->Enable(false);
        else
            dlg->Destroy();
    };
}

void KxWriteFlipDialogState(std::ostream& s)
{
    const KxFlipDirectionDlg* dlg = OpenDialog();
    if (!dlg)
        return;
    s << "flipdialog " << (dlg->IsShown() ? 1 : 0) << ' ' << (dlg->IsEnabled() ? 1 : 0);
    for (const wxButton* b : {dlg->DoneButton(), dlg->FlipButton()}) {
        const wxRect r = b->GetScreenRect();
        s << ' ' << r.x + r.width / 2 << ' ' << r.y + r.height / 2;
    }
    s << '\n';
}
