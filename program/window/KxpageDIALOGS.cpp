#include "program/window/KxpageDIALOGS.h"

#include <iterator>
#include <string>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "display/KxprintIMAGE.h"
#include "platform/KxwideTEXT.h"
#include "program/window/KxwxIDS.h"

namespace
{

wxString U8(const char* text)
{
    return wxString::FromUTF8(text);
}

// The choice of the area taken, the 3D area or the whole window, in a titled box (the buttons are
// owned by the box).
wxStaticBoxSizer* AreaChoice(wxWindow* parent, int orient, const char* title, wxRadioButton*& area3D,
                             wxRadioButton*& areaAll)
{
    auto* area = new wxStaticBoxSizer(orient, parent, U8(title));
    area3D = new wxRadioButton(area->GetStaticBox(), wxID_ANY, U8("3D領域"), wxDefaultPosition, wxDefaultSize,
                               wxRB_GROUP);
    areaAll = new wxRadioButton(area->GetStaticBox(), wxID_ANY, U8("全てのQuorlinウィンドウ"));
    area->Add(area3D, 0, wxALL, 4);
    area->Add(areaAll, 0, wxALL, 4);
    return area;
}

// The page-setup dialog: caption, caption size, background, line width of the high-resolution
// print, fitted or fixed width, and the area printed.
class KxprintPAGEsetup : public wxDialog
{
  public:
    explicit KxprintPAGEsetup(wxWindow* parent)
        : wxDialog(parent, wxID_ANY, U8("ページ印刷設定"), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE)
    {
        const KxpageFORM form = KxPageFormOf(KxGetPageSetup());
        auto* top = new wxBoxSizer(wxVERTICAL); // owned by the dialog (as are all controls below)
        auto* grid = new wxFlexGridSizer(2, 6, 6);
        grid->Add(new wxStaticText(this, wxID_ANY, U8("タイトル :")), 0, wxALIGN_CENTER_VERTICAL);
        caption = new wxTextCtrl(this, wxID_ANY, Wx(form.caption), wxDefaultPosition, wxSize(260, -1));
        grid->Add(caption, 1, wxEXPAND);
        grid->Add(new wxStaticText(this, wxID_ANY, U8("フォント・サイズ :")), 0, wxALIGN_CENTER_VERTICAL);
        captionSize = new wxChoice(this, wxID_ANY);
        for (int32_t size : kKxCaptionSizes)
            captionSize->Append(std::to_string(size));
        if (form.captionSizeItem >= 0)
            captionSize->SetSelection(form.captionSizeItem);
        grid->Add(captionSize);
        top->Add(grid, 0, wxALL | wxEXPAND, 8);

        auto* background = new wxStaticBoxSizer(wxHORIZONTAL, this, U8("印刷の背景色"));
        white = new wxRadioButton(background->GetStaticBox(), wxID_ANY, U8("白背景"), wxDefaultPosition,
                                  wxDefaultSize, wxRB_GROUP);
        current = new wxRadioButton(background->GetStaticBox(), wxID_ANY, U8("現在の背景"));
        (form.whiteBackground ? white : current)->SetValue(true);
        background->Add(white, 0, wxALL, 4);
        background->Add(current, 0, wxALL, 4);
        top->Add(background, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);

        auto* lineRow = new wxBoxSizer(wxHORIZONTAL);
        lineRow->Add(new wxStaticText(this, wxID_ANY, U8("高解像度印刷での線幅  (1/72\" :")), 0,
                     wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        lineWidth = new wxChoice(this, wxID_ANY);
        for (const char* item : {".1", ".25", ".5", ".75", "1.", "1.5", "2.", "2.5", "3.", "4."})
            lineWidth->Append(item);
        lineWidth->SetSelection(form.lineWidthItem);
        lineRow->Add(lineWidth);
        top->Add(lineRow, 0, wxALL, 8);

        auto* size = new wxStaticBoxSizer(wxHORIZONTAL, this, U8("印刷サイズ"));
        fit = new wxRadioButton(size->GetStaticBox(), wxID_ANY, U8("ページにフィット"), wxDefaultPosition,
                                wxDefaultSize, wxRB_GROUP);
        fixed = new wxRadioButton(size->GetStaticBox(), wxID_ANY, U8("固定幅 :"));
        width = new wxTextCtrl(size->GetStaticBox(), wxID_ANY, Wx(form.fixedWidth), wxDefaultPosition,
                               wxSize(70, -1));
        (form.fitToPage ? fit : fixed)->SetValue(true);
        size->Add(fit, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
        size->Add(fixed, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
        size->Add(width, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
        size->Add(new wxStaticText(size->GetStaticBox(), wxID_ANY, U8("インチ")), 0,
                  wxALL | wxALIGN_CENTER_VERTICAL, 4);
        top->Add(size, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);

        auto* area = AreaChoice(this, wxHORIZONTAL, "印刷する領域", area3D, areaAll);
        (form.area3DOnly ? area3D : areaAll)->SetValue(true);
        top->Add(area, 0, wxALL | wxEXPAND, 8);

        top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxALIGN_RIGHT, 8);
        SetSizerAndFit(top);
        Bind(wxEVT_BUTTON, &KxprintPAGEsetup::OnOk, this, wxID_OK);
        // The dialog opens on its caption.
        Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
            event.Skip();
            CallAfter([this] { caption->SetFocus(); });
        });
    }

  private:
    void OnOk(wxCommandEvent&)
    {
        KxpageFORM form;
        form.fitToPage = fit->GetValue();
        form.fixedWidth = KxUtf8ToU16(width->GetValue().utf8_string());
        form.caption = KxUtf8ToU16(caption->GetValue().utf8_string());
        form.captionSizeItem = captionSize->GetSelection();
        form.whiteBackground = white->GetValue();
        form.lineWidthItem = lineWidth->GetSelection();
        form.area3DOnly = area3D->GetValue();
        if (!KxTakePageForm(form, KxGetPageSetup())) {
            // The width is refused: the dialog stays open on it.
            wxMessageBox(U8("1 から 100 までの数値を入力してください。"), "Quorlin",
                         wxOK | wxICON_EXCLAMATION, this);
            width->SetFocus();
            width->SelectAll();
            return;
        }
        EndModal(wxID_OK);
    }

    wxTextCtrl* caption = nullptr;
    wxChoice* captionSize = nullptr;
    wxRadioButton* white = nullptr;
    wxRadioButton* current = nullptr;
    wxChoice* lineWidth = nullptr;
    wxRadioButton* fit = nullptr;
    wxRadioButton* fixed = nullptr;
    wxTextCtrl* width = nullptr;
    wxRadioButton* area3D = nullptr;
    wxRadioButton* areaAll = nullptr;
};

// The image-writing options: the area written and the size as a multiple of the view (only for
// the 3D area).
class KxwriteimgOPTIONdlg : public wxDialog
{
  public:
    explicit KxwriteimgOPTIONdlg(wxWindow* parent)
        : wxDialog(parent, wxID_ANY, U8("イメージ書き込みオプション"), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE)
    {
        const KximageFORM form = KxImageFormOf(KxGetPageSetup());
        auto* top = new wxBoxSizer(wxVERTICAL); // owned by the dialog (as are all controls below)
        auto* area = AreaChoice(this, wxVERTICAL, "領域書き込み", area3D, areaAll);
        top->Add(area, 0, wxALL | wxEXPAND, 8);
        top->Add(new wxStaticText(this, wxID_ANY, U8("イメージサイズ（現在の表示の倍数）：")), 0,
                 wxLEFT | wxRIGHT, 8);
        size = new wxChoice(this, wxID_ANY);
        for (const char* item : {"1", "2", "3", "4", "5"})
            size->Append(item);
        size->SetSelection(form.sizeItem);
        top->Add(size, 0, wxALL, 8);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        auto* ok = new wxButton(this, wxID_OK, "OK");
        ok->SetDefault(); // Return presses it
        buttons->Add(ok, 0, wxALL, 4);
        buttons->Add(new wxButton(this, wxID_CANCEL, U8("キャンセル")), 0, wxALL, 4);
        top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 4);
        SetSizerAndFit(top);
        (form.area == 0 ? area3D : areaAll)->SetValue(true);
        size->Enable(form.area == 0);
        // A larger image is made of the 3D area only.
        area3D->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { size->Enable(true); });
        areaAll->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { size->Enable(false); });
    }

    KximageFORM Form() const { return {area3D->GetValue() ? 0 : 1, size->GetSelection()}; }

  private:
    wxRadioButton* area3D = nullptr;
    wxRadioButton* areaAll = nullptr;
    wxChoice* size = nullptr;
};

} // namespace

bool KxRunPageSetupDialog(wxWindow* parent)
{
    KxprintPAGEsetup dlg(parent);
    return dlg.ShowModal() == wxID_OK;
}

bool KxImageOptionsDialog(wxWindow* parent)
{
    KxwriteimgOPTIONdlg dlg(parent);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    KxTakeImageForm(dlg.Form(), KxGetPageSetup());
    return true;
}
