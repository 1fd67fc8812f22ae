#include "program/window/KxfileDIALOGS.h"

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "app/KxfileOPTIONdlg.h"
#include "model/KxdbMODEL.h"
#include "program/window/KxwxIDS.h"
#include "resources/KxstringTABLE.h"

namespace
{

wxString U8(const char* text)
{
    return wxString::FromUTF8(text);
}

// The page: lists and numbers in a two-column grid above the check boxes. The controls are owned
// by the dialog.
class KxfileOPTIONwin : public wxDialog
{
  public:
    explicit KxfileOPTIONwin(wxWindow* parent)
        : wxDialog(parent, wxID_ANY, U8("ファイル生成オプション"), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          form(KxGetTransOptions(), KxGetTolerances())
    {
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* grid = new wxFlexGridSizer(2, 4, 8);
        grid->AddGrowableCol(1);
        const auto list = [&](const char* label, const std::vector<std::u16string>& items, int index) {
            grid->Add(new wxStaticText(this, wxID_ANY, U8(label)), 0, wxALIGN_CENTER_VERTICAL);
            auto* choice = new wxChoice(this, wxID_ANY);
            for (const auto& item : items)
                choice->Append(Wx(item));
            choice->SetSelection(index);
            grid->Add(choice, 1, wxEXPAND);
            return choice;
        };
        const auto number = [&](const char* label, double value) {
            grid->Add(new wxStaticText(this, wxID_ANY, U8(label)), 0, wxALIGN_CENTER_VERTICAL);
            auto* field = new wxTextCtrl(this, wxID_ANY, wxString::FromCDouble(value));
            grid->Add(field, 1, wxEXPAND);
            return field;
        };
        trim = list("トリム処理：", KxfileOPTIONdlg::TrimItems(), form.trim);
        samePoint = number("重複点トレランス:", form.samePoint);
        igesSolids = list("IGES書き込み:", KxfileOPTIONdlg::IgesSolidItems(), form.igesSolids);
        igesCurves =
            list("IGESトリム・サーフェス曲線を書き込み:", KxfileOPTIONdlg::IgesCurveItems(), form.igesCurves);
        xtVersion = list("Parasolidのバージョン", KxfileOPTIONdlg::XtVersionItems(), form.xtVersion);
        satVersion = list("SATのバージョン", KxfileOPTIONdlg::SatVersionItems(), form.satVersion);
        vrmlVersion = list("VRMLのバージョン", KxfileOPTIONdlg::VrmlVersionItems(), form.vrmlVersion);
        accuracy = number("STL/VRML書き込み精度:", form.accuracy);
        top->Add(grid, 0, wxALL | wxEXPAND, 8);
        const struct {
            const char* caption;
            bool KxfileOPTIONdlg::*value;
        } checks[] = {
            {"IGES/STEP/SAT/X_Tをスプラインで書き込み", &KxfileOPTIONdlg::splines},
            {"ブランクされたIGESエンティティを読み込み", &KxfileOPTIONdlg::igesBlanked},
            {"ログ・ファイルを生成", &KxfileOPTIONdlg::report},
            {"ブランク属性を保ちIGESエンティティをインポート", &KxfileOPTIONdlg::keepBlankInverse},
            {"STEPを別形式で書き込み", &KxfileOPTIONdlg::stepOldStyle},
            {"IGESの孤立要素をインポート", &KxfileOPTIONdlg::igesOrphans},
            {"STEP関連ジオメトリのインポート", &KxfileOPTIONdlg::stepRelated},
            {"アセンブリにVRML DEF/USEを書き込み", &KxfileOPTIONdlg::vrmlAssembly},
            {"DEF/USEでVRMLファイルを読み込む時は常にアセンブリを作成する", &KxfileOPTIONdlg::vrmlDefUse},
            {"STEP名をUTF16で書き込み", &KxfileOPTIONdlg::stepUtf16},
            {"VRMLファイルの単位はメートル", &KxfileOPTIONdlg::vrmlMeters},
            {"インポート時に自動編み合わせ", &KxfileOPTIONdlg::stitch},
            {"IGESのレベル機能を使用", &KxfileOPTIONdlg::igesLevel},
        };
        for (const auto& c : checks) {
            auto* box = new wxCheckBox(this, wxID_ANY, U8(c.caption));
            box->SetValue(form.*c.value);
            top->Add(box, 0, wxLEFT | wxRIGHT | wxTOP, 6);
            boxes.emplace_back(box, c.value);
        }
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        auto* ok = new wxButton(this, wxID_OK, "OK");
        ok->SetDefault(); // Return presses it
        buttons->Add(ok, 0, wxALL, 4);
        buttons->Add(new wxButton(this, wxID_CANCEL, U8("キャンセル")), 0, wxALL, 4);
        top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 4);
        SetSizerAndFit(top);
        Bind(wxEVT_BUTTON, &KxfileOPTIONwin::OnOk, this, wxID_OK);
    }

  private:
    void OnOk(wxCommandEvent&)
    {
        KxfileOPTIONdlg page = form;
        double tol = 0.0;
        const bool numbers =
            samePoint->GetValue().ToCDouble(&tol) && accuracy->GetValue().ToCDouble(&page.accuracy);
        page.samePoint = static_cast<float>(tol);
        page.trim = trim->GetSelection();
        page.igesSolids = igesSolids->GetSelection();
        page.igesCurves = igesCurves->GetSelection();
        page.xtVersion = xtVersion->GetSelection();
        page.satVersion = satVersion->GetSelection();
        page.vrmlVersion = vrmlVersion->GetSelection();
        for (const auto& [box, value] : boxes)
            page.*value = box->GetValue();
        if (!numbers || !page.ValidP()) {
            wxMessageBox(U8("重複点トレランスは 1e-06 から 0.01、書き込み精度は 0 から 1e+09 "
                            "の数値を入力してください。"),
                         "Quorlin", wxOK | wxICON_EXCLAMATION, this);
            return;
        }
        bool small = false;
        page.Apply(KxGetTransOptions(), KxGetTolerances(), KxGetModelHolder().modelSize, small);
        if (small)
            wxMessageBox(Wx(KxLoadString(63065)), "Quorlin", wxOK | wxICON_EXCLAMATION, this);
        EndModal(wxID_OK);
    }

    KxfileOPTIONdlg form;
    wxChoice* trim = nullptr;
    wxTextCtrl* samePoint = nullptr;
    wxChoice* igesSolids = nullptr;
    wxChoice* igesCurves = nullptr;
    wxChoice* xtVersion = nullptr;
    wxChoice* satVersion = nullptr;
    wxChoice* vrmlVersion = nullptr;
    wxTextCtrl* accuracy = nullptr;
    std::vector<std::pair<wxCheckBox*, bool KxfileOPTIONdlg::*>> boxes;
};

} // namespace

bool KxFileOptionsDialog(wxWindow* parent)
{
    KxfileOPTIONwin dlg(parent);
    return dlg.ShowModal() == wxID_OK;
}

namespace
{

// The "オプション" button of the file dialog that is open, for the window tests' state (the file
// dialogs are not among the toolkit's top-level windows); the reference clears itself when the
// dialog and its button go.
wxWeakRef<wxWindow>& OptionsButton()
{
    static wxWeakRef<wxWindow> button;
    return button;
}

} // namespace

wxWindow* KxFileOptionsButton(wxWindow* parent)
{
    auto* button = new wxButton(parent, wxID_ANY, U8("オプション")); // owned by the dialog
    button->Bind(wxEVT_BUTTON,
                 [button](wxCommandEvent&) { KxFileOptionsDialog(wxGetTopLevelParent(button)); });
    OptionsButton() = button;
    return button;
}

void KxWriteFileOptionsState(std::ostream& s)
{
    const wxWindow* button = OptionsButton().get();
    if (!button)
        return;
    const wxRect r = button->GetScreenRect();
    s << "optionsbutton " << r.x + r.width / 2 << ' ' << r.y + r.height / 2 << '\n';
}
