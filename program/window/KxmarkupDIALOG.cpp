#include "program/window/KxmarkupDIALOG.h"

#include <memory>
#include <string>
#include <utility>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/KxmarkupFORM.h"
#include "app/KxopenMODEL.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "holes/KxholeCOSMETIC.h"
#include "holes/KxholeLIST.h"
#include "interaction/KxmarkupOPS.h"
#include "interaction/Kxoper.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "program/window/KxviewMENUS.h"
#include "program/window/KxwxIDS.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrTitle = 62421; // "注記を入力 (Ctrl+CRで次の行を入力)"
// The one note dialog is found by its window name (a closing one gives its name up first).
const char* const kDialogName = "KxmarkupDIALOG";

std::u16string U16(const wxString& s)
{
    return KxUtf8ToU16(s.utf8_string());
}

// The note dialog: the text with the live preview, the font and the size. It belongs to the
// operation whose text method opened it and lives until OK or the operation's end.
class KxmarkupDLG : public wxDialog
{
  public:
    KxmarkupDLG(wxWindow* parent, Kxoper& op, std::unique_ptr<KxmarkupFORM> f, std::function<void()> redraw)
        : wxDialog(parent, wxID_ANY, wxString::FromUTF8("注記を入力"), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE, kDialogName),
          op(&op), form(std::move(f)), redraw(std::move(redraw))
    {
        auto* top = new wxBoxSizer(wxVERTICAL); // owned by the dialog (as are all controls below)
        top->Add(
            new wxStaticText(this, wxID_ANY,
                             wxString::FromUTF8("追加の直線を入力するにはCtrl+<CR>を使用してください。")),
            0, wxALL, 8);
        edit = new wxTextCtrl(this, wxID_ANY, Wx(ShownText(form->Text())), wxDefaultPosition, wxSize(360, 90),
                              wxTE_MULTILINE);
        top->Add(edit, 1, wxLEFT | wxRIGHT | wxEXPAND, 8);
        auto* lists = new wxFlexGridSizer(2, 4, 8);
        lists->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("フォント:")), 0,
                   wxALIGN_CENTER_VERTICAL);
        font = new wxChoice(this, wxID_ANY);
        for (const std::u16string& item : KxMarkupFontItems(form->CodePage()))
            font->Append(Wx(item));
        font->SetSelection(form->FontItem());
        lists->Add(font, 0);
        lists->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("文字サイズ:")), 0,
                   wxALIGN_CENTER_VERTICAL);
        size = new wxChoice(this, wxID_ANY);
        for (int s : kKxTextSizes)
            size->Append(std::to_string(s));
        size->SetSelection(form->SizeItem());
        lists->Add(size, 0);
        top->Add(lists, 0, wxALL, 8);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        auto* ok = new wxButton(this, wxID_OK, "OK");
        buttons->Add(ok, 0, wxALL, 4);
        buttons->Add(new wxButton(this, wxID_CANCEL, wxString::FromUTF8("キャンセル")), 0, wxALL, 4);
        top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 4);
        SetSizerAndFit(top);

        edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            if (form->TextChanged(U16(edit->GetValue())))
                this->redraw();
        });
        font->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
            if (form->FontChosen(font->GetSelection()))
                this->redraw();
        });
        size->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
            if (form->SizeChosen(size->GetSelection()))
                this->redraw();
        });
        ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Ok(); });
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { CancelCommand(); }, wxID_CANCEL);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CancelCommand(); });
        // Enter is OK; Ctrl+Enter starts a new line; Escape cancels.
        Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
            const int key = e.GetKeyCode();
            if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
                if (e.ControlDown() || e.RawControlDown())
                    edit->WriteText("\n");
                else
                    Ok();
                return;
            }
            if (key == WXK_ESCAPE) {
                CancelCommand();
                return;
            }
            e.Skip();
        });
        edit->SetFocus();
    }

    Kxoper* Operation() const { return op; }
    KxmarkupFORM& Form() { return *form; }

    // The dialog goes at once (its name first, so that a new one can be made meanwhile).
    void Dismiss()
    {
        SetName(wxString());
        Hide();
        Destroy();
    }

  private:
    static std::u16string ShownText(const std::u16string& text)
    {
        std::u16string out;
        for (char16_t c : text)
            if (c != u'\r')
                out += c;
        return out;
    }

    void Ok()
    {
        KxoperMANAGER& mgr = KxoperMANAGER::theManager();
        // Only while the operation is the running one (a suspended one's dialog is disabled).
        if (mgr.Current() != op)
            return;
        std::optional<std::u16string> text = form->Ok(size->GetSelection());
        if (!text) {
            mgr.Cancel(nullptr); // its clean-up closes the dialog
            redraw();
            return;
        }
        Kxoper* owner = op;
        auto redrawView = redraw;
        Dismiss();
        owner->AddArgItem(new KxstrARGitem(std::move(*text)));
        mgr.PromptNext();
        redrawView();
    }

    void CancelCommand()
    {
        KxoperMANAGER& mgr = KxoperMANAGER::theManager();
        if (mgr.Current() == op) {
            mgr.Cancel(nullptr); // the clean-up restores the note and closes the dialog
        } else {
            form->Restore();
            Dismiss();
        }
        redraw();
    }

    Kxoper* op; // the operation owns the dialog's lifetime through its text method
    std::unique_ptr<KxmarkupFORM> form;
    std::function<void()> redraw;
    wxTextCtrl* edit = nullptr;
    wxChoice* font = nullptr;
    wxChoice* size = nullptr;
};

KxmarkupDLG* TheDialog()
{
    return dynamic_cast<KxmarkupDLG*>(wxWindow::FindWindowByName(kDialogName));
}

void OpenDialog(wxWindow* parent, Kxoper& op, bool modify, const std::function<void()>& redraw)
{
    const wxString title = Wx(KxLoadString(kStrTitle));
    if (KxmarkupDLG* dlg = TheDialog()) {
        dlg->SetTitle(title);
        dlg->Show();
        dlg->Enable();
        return;
    }
    std::unique_ptr<KxmarkupFORM> form;
    if (modify) {
        auto* change = dynamic_cast<KxmodifyMARKUP*>(&op);
        KxdbMARKUP* picked = change ? change->Picked() : nullptr;
        if (!picked)
            return;
        form = std::make_unique<KxmarkupFORM>(*picked);
        if (form->ReappliedP())
            redraw();
    } else {
        auto* create = dynamic_cast<KxmarkupOP*>(&op);
        if (!create)
            return;
        form = std::make_unique<KxmarkupFORM>(KxGetTransOptions().TextSize,
                                              [create] { return create->CreateMarkup(); });
    }
    auto* dlg = new KxmarkupDLG(parent, op, std::move(form), redraw); // a top-level window owns itself
    dlg->SetTitle(title);
    dlg->Show();
    dlg->Enable();
}

void CloseDialog(int flag, const std::function<void()>& redraw)
{
    KxmarkupDLG* dlg = TheDialog();
    if (!dlg)
        return;
    if (flag) {
        dlg->Disable();
        return;
    }
    dlg->Form().Restore();
    dlg->Dismiss();
    redraw();
}

// The label page "寸法/注記 ラベル".
class KxtextHEIGHTdlg : public wxDialog
{
  public:
    KxtextHEIGHTdlg(wxWindow* parent, const KxtextHEIGHTform& form, std::function<void()> redraw)
        : wxDialog(parent, wxID_ANY, wxString::FromUTF8("寸法/注記 ラベル")), redraw(std::move(redraw))
    {
        auto* top = new wxBoxSizer(wxVERTICAL); // owned by the dialog (as are all controls below)
        top->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("寸法と穴リストでの小数点以降の桁数:")),
                 0, wxLEFT | wxRIGHT | wxTOP, 8);
        decimals = new wxChoice(this, wxID_ANY);
        for (int d = 0; d <= 7; ++d)
            decimals->Append(std::to_string(d));
        decimals->SetSelection(form.decimalsItem);
        top->Add(decimals, 0, wxALL, 8);
        top->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("初期テキストサイズ")), 0,
                 wxLEFT | wxRIGHT, 8);
        size = new wxChoice(this, wxID_ANY);
        for (int s : kKxTextSizes)
            size->Append(std::to_string(s));
        size->SetSelection(form.sizeItem);
        top->Add(size, 0, wxALL, 8);
        const struct {
            const char* caption;
            void (KxtextHEIGHTdlg::*action)();
        } buttons[] = {{"全ての寸法を初期テキストサイズに更新", &KxtextHEIGHTdlg::AllDimensions},
                       {"全ての注記を初期テキストサイズに更新", &KxtextHEIGHTdlg::AllMarkups},
                       {"全ての穴IDテキストを初期テキストサイズに更新", &KxtextHEIGHTdlg::AllHoleLabels}};
        for (const auto& b : buttons) {
            auto* button = new wxButton(this, wxID_ANY, wxString::FromUTF8(b.caption));
            button->Bind(wxEVT_BUTTON, [this, action = b.action](wxCommandEvent&) { (this->*action)(); });
            top->Add(button, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 8);
        }
        auto* ok = new wxButton(this, wxID_OK, "OK");
        ok->SetDefault();
        top->Add(ok, 0, wxALL | wxALIGN_RIGHT, 8);
        SetSizerAndFit(top);
    }

    int ChosenSize() const { return KxTextSizeOfItem(size->GetSelection()); }
    int ChosenDecimals() const { return decimals->GetSelection(); }

  private:
    void AllDimensions()
    {
        KxTextSizeToAllDimensions(KxWindowModel(), ChosenSize());
        redraw();
    }
    void AllMarkups()
    {
        KxTextSizeToAllMarkups(KxWindowModel(), ChosenSize());
        redraw();
    }
    void AllHoleLabels()
    {
        if (KxTheHoleList())
            if (KxcosmeticHOLEids* labels = KxFindHoleIdLabels())
                labels->SetTextHeight(ChosenSize());
        redraw();
    }

    std::function<void()> redraw;
    wxChoice* decimals = nullptr;
    wxChoice* size = nullptr;
};

} // namespace

void KxInstallMarkupDialog(wxWindow* parent, std::function<void()> redraw)
{
    KxoperUI& ui = KxoperMANAGER::theManager().ui;
    ui.openMarkupDialog = [parent, redraw](Kxoper& op, bool modify) {
        OpenDialog(parent, op, modify, redraw);
    };
    ui.closeMarkupDialog = [redraw](int flag) { CloseDialog(flag, redraw); };
}

void KxAddMarkupMenu(wxFrame& frame, wxMenuBar& bar, std::function<void()> redraw)
{
    auto* menu = new wxMenu; // owned by the menu bar
    std::vector<KxmenuCMD> entries;
    for (const KxmarkupMENUitem& m : KxMarkupMenuItems())
        entries.push_back({m.menuId, m.opId, m.submenu, m.caption, m.separatorBefore});
    KxAppendMenuEntries(frame, *menu, entries, [redraw](int32_t id) {
        KxStartMarkupCommand(id);
        redraw();
    });
    bar.Append(menu, wxString::FromUTF8("注記"));
}

bool KxTextHeightDialog(wxWindow* parent, int32_t& decimals, const std::function<void()>& redraw)
{
    KxtransOPTIONS& options = KxGetTransOptions();
    KxtextHEIGHTdlg dlg(parent, KxTextHeightFormOf(options.TextSize, decimals), redraw);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    options.TextSize = dlg.ChosenSize();
    decimals = dlg.ChosenDecimals();
    return true;
}

void KxWriteMarkupState(std::ostream& s)
{
    if (const KxdbMODEL* model = KxGetModelHolder().model)
        for (const KxdbTOPent* e : model->Table().Items()) {
            const auto* m =
                e && e->TypeCode() == KxdbTypeMarkup ? dynamic_cast<const KxdbMARKUP*>(e) : nullptr;
            if (!m)
                continue;
            s << "markup " << m->mode << ' ' << m->screenX << ' ' << m->screenY << ' ' << m->texts.Count()
              << ' ';
            for (int32_t i = 0; i < m->texts.Count(); ++i)
                s << (i ? "|" : "") << KxU16ToUtf8(m->texts[i].text.c_str());
            s << '\n';
        }
    const KxmarkupDLG* dlg = TheDialog();
    s << "markupdialog " << (dlg && dlg->IsShown() ? 1 : 0) << ' ' << (dlg && dlg->IsEnabled() ? 1 : 0)
      << '\n';
}
