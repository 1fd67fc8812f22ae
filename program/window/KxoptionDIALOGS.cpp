#include "program/window/KxoptionDIALOGS.h"

#include <string>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/KxoptionFORMS.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "program/window/KxwxIDS.h"

namespace
{

wxString U8(const char* text)
{
    return wxString::FromUTF8(text);
}

// The controls are owned by the dialog.
class Kxcomputation : public wxDialog
{
  public:
    Kxcomputation(wxWindow* parent, int32_t dimDecimals)
        : wxDialog(parent, wxID_ANY, U8("計算")),
          form(KxGetTolerances(), KxGetMsgStream().Digits(), dimDecimals)
    {
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* grid = new wxFlexGridSizer(3, 4, 8);
        grid->Add(new wxStaticText(this, wxID_ANY, U8("リニア計算精度:")), 0, wxALIGN_CENTER_VERTICAL);
        linear = new wxTextCtrl(this, wxID_ANY, wxString::FromCDouble(form.linear));
        grid->Add(linear, 1, wxEXPAND);
        grid->AddSpacer(1);
        grid->Add(new wxStaticText(this, wxID_ANY, U8("平行度と直角精度判定の為の\n角度許容差：")), 0,
                  wxALIGN_CENTER_VERTICAL);
        angle = new wxTextCtrl(this, wxID_ANY, wxString::FromCDouble(form.angleDegrees));
        grid->Add(angle, 1, wxEXPAND);
        grid->Add(new wxStaticText(this, wxID_ANY, U8("度")), 0, wxALIGN_CENTER_VERTICAL);
        const auto list = [&](const char* label, int count, int index) {
            grid->Add(new wxStaticText(this, wxID_ANY, U8(label)), 0, wxALIGN_CENTER_VERTICAL);
            auto* choice = new wxChoice(this, wxID_ANY);
            for (int i = 0; i < count; ++i)
                choice->Append(std::to_string(i));
            choice->SetSelection(index >= 0 && index < count ? index : 0);
            grid->Add(choice, 1, wxEXPAND);
            grid->AddSpacer(1);
            return choice;
        };
        digits = list("メッセージ・ウィンドウ出力の小数桁数", 10, form.digits);
        decimals = list("寸法における小数点以降の桁数:", 8, form.dimDecimals);
        top->Add(grid, 0, wxALL | wxEXPAND, 8);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        auto* ok = new wxButton(this, wxID_OK, "OK");
        ok->SetDefault(); // Return presses it
        buttons->Add(ok, 0, wxALL, 4);
        buttons->Add(new wxButton(this, wxID_CANCEL, U8("キャンセル")), 0, wxALL, 4);
        top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 4);
        SetSizerAndFit(top);
        Bind(wxEVT_BUTTON, &Kxcomputation::OnOk, this, wxID_OK);
    }
    // The dimension decimals chosen (after OK).
    int32_t DimDecimals() const { return form.dimDecimals; }

  private:
    void OnOk(wxCommandEvent&)
    {
        KxcomputationFORM page = form;
        double degrees = 0.0;
        const bool numbers =
            linear->GetValue().ToCDouble(&page.linear) && angle->GetValue().ToCDouble(&degrees);
        page.angleDegrees = static_cast<float>(degrees);
        page.digits = digits->GetSelection();
        page.dimDecimals = decimals->GetSelection();
        if (!numbers || !page.ValidP()) {
            wxMessageBox(
                U8("リニア計算精度は 1e-06 から 0.01、角度許容差は 1e-06 から 3 の数値を入力してください。"),
                "Quorlin", wxOK | wxICON_EXCLAMATION, this);
            return;
        }
        page.Apply(KxGetTolerances());
        KxGetMsgStream().SetDigits(page.digits);
        form.dimDecimals = page.dimDecimals; // applied by the menu command
        EndModal(wxID_OK);
    }

    KxcomputationFORM form;
    wxTextCtrl* linear = nullptr;
    wxTextCtrl* angle = nullptr;
    wxChoice* digits = nullptr;
    wxChoice* decimals = nullptr;
};

// Two sliders between "高" and "低"; "適用" keeps the dialog open, "閉じる" closes it after applying.
class KxcolrFINESSW : public wxDialog
{
  public:
    KxcolrFINESSW(wxWindow* parent, const std::function<void()>& regen)
        : wxDialog(parent, wxID_ANY, U8("描画品質")), regenerate(regen)
    {
        const KxqualityFORM form(KxGetModelHolder());
        auto* top = new wxBoxSizer(wxVERTICAL);
        const auto slider = [&](const char* label, int value, int low, int high) {
            top->Add(new wxStaticText(this, wxID_ANY, U8(label)), 0, wxLEFT | wxRIGHT | wxTOP, 8);
            auto* row = new wxBoxSizer(wxHORIZONTAL);
            row->Add(new wxStaticText(this, wxID_ANY, U8("高")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
            auto* s = new wxSlider(this, wxID_ANY, value, low, high, wxDefaultPosition, wxSize(240, -1));
            s->SetPageSize(1);
            s->SetLineSize(1);
            row->Add(s, 1, wxEXPAND);
            row->Add(new wxStaticText(this, wxID_ANY, U8("低")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
            top->Add(row, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
            return s;
        };
        curve = slider("曲線/エッジの品質", form.curve, KxqualityFORM::kCurveMin, KxqualityFORM::kCurveMax);
        surface =
            slider("Srf/Faceの品質", form.surface, KxqualityFORM::kSurfaceMin, KxqualityFORM::kSurfaceMax);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        auto* apply = new wxButton(this, wxID_ANY, U8("適用"));
        buttons->Add(apply, 0, wxALL, 4);
        auto* close = new wxButton(this, wxID_OK, U8("閉じる"));
        close->SetDefault(); // Return presses it
        buttons->Add(close, 0, wxALL, 4);
        top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 4);
        SetSizerAndFit(top);
        apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Apply(); });
        Bind(
            wxEVT_BUTTON,
            [this](wxCommandEvent&) {
                Apply();
                EndModal(wxID_OK);
            },
            wxID_OK);
    }

  private:
    void Apply()
    {
        KxqualityFORM form(KxGetModelHolder());
        form.curve = curve->GetValue();
        form.surface = surface->GetValue();
        if (form.Apply(KxGetModelHolder()) && regenerate)
            regenerate();
    }

    std::function<void()> regenerate;
    wxSlider* curve = nullptr;
    wxSlider* surface = nullptr;
};

} // namespace

void KxQualityDialog(wxWindow* parent, const std::function<void()>& regenerate)
{
    KxcolrFINESSW dlg(parent, regenerate);
    dlg.ShowModal();
}

bool KxComputationDialog(wxWindow* parent, int32_t& dimDecimals)
{
    Kxcomputation dlg(parent, dimDecimals);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    dimDecimals = dlg.DimDecimals();
    return true;
}
