#include "program/window/KxgraphicsENGINE.h"

#include <GL/gl.h>

#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace
{

enum : int { ID_ACCELERATED = 1267, ID_GENERIC = 1246, ID_ACCELERATED_TEXT = 1268, ID_GENERIC_TEXT = 1269 };

wxString Utf8(const char* text)
{
    return wxString::FromUTF8(text);
}

std::string GlText(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? std::string(text).substr(0, 1024) : std::string();
}

} // namespace

std::string KxGraphicsEngineText()
{
    std::string text = GlText(GL_VENDOR);
    for (GLenum name : {GL_RENDERER, GL_VERSION}) {
        text += '\n';
        text += GlText(name);
    }
    return text == "\n\n" ? std::string() : text;
}

KxgraphicsENGINEdlg::KxgraphicsENGINEdlg(wxWindow* parent, bool generic, const std::string& engineText)
    : wxDialog(parent, wxID_ANY, Utf8("グラフィック・エンジン"))
{
    auto* all = new wxBoxSizer(wxVERTICAL); // owned by the dialog
    all->Add(new wxStaticText(this, wxID_ANY, Utf8("現在のグラフィックエンジン:")), 0, wxALL, 6);
    accelerated = new wxRadioButton(this, ID_ACCELERATED, Utf8("ハードウェアアクセラレーション"),
                                    wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    software = new wxRadioButton(this, ID_GENERIC, Utf8("非ハードウェア・アクセラレーション"));
    // The engine's strings stand beside the engine the view runs; the other place stays empty.
    const wxString text = wxString::FromUTF8(engineText);
    auto* acceleratedText = new wxStaticText(this, ID_ACCELERATED_TEXT, generic ? wxString() : text);
    auto* genericText = new wxStaticText(this, ID_GENERIC_TEXT, generic ? text : wxString());
    auto* grid = new wxFlexGridSizer(2, 12, 12);
    grid->Add(accelerated);
    grid->Add(acceleratedText);
    grid->Add(software);
    grid->Add(genericText);
    all->Add(grid, 0, wxALL, 6);
    all->Add(new wxStaticText(this, wxID_ANY,
                              Utf8("グラフィックエンジンの変更はQuorlinの再起動後に有効となります。")),
             0, wxALL, 6);
    all->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 6);
    SetSizerAndFit(all);
    (generic ? software : accelerated)->SetValue(true);
    (generic ? software : accelerated)->SetFocus();
}

bool KxgraphicsENGINEdlg::GenericChosenP() const
{
    return software->GetValue();
}
