/*
 * Runs one modal colour chooser, with or without a translucency slider, and returns the result as
 * numbers or as an entry of the colour table. The public functions go through Run, which builds a
 * KxcolorCHOOSER, waits for it to close and reads Chosen only after OK. The colour is read from
 * the picker at the end, whereas the alpha is a member that the slider updates while it moves.
 */
#include "program/window/KxcolorDIALOGS.h"

#include <wx/button.h>
#include <wx/clrpicker.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "app/KxoptionFORMS.h"
#include "model/Kxcolor.h"
#include "program/window/KxwxIDS.h"

namespace
{

constexpr int kLabel = 730;
constexpr int kSlider = 1188;

wxString U8(const char* text)
{
    return wxString::FromUTF8(text);
}

// The chooser: the label beside the colour button (which opens the desktop's colour picker), the
// slider under "半透明色:" when asked for, OK and Cancel.
class KxcolorCHOOSER : public wxDialog
{
  public:
    KxcolorCHOOSER(wxWindow* parent, const Kxcolor* initial, const std::u16string& caption,
                   const std::u16string& label, bool withAlpha)
        : wxDialog(parent, wxID_ANY, Wx(caption), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
    {
        // Both arrays are read only while the constructor runs; c must not be stored, as it may
        // point at this local.
        const float black[4] = {0.f, 0.f, 0.f, 1.f};
        const float* c = initial ? initial->rgba : black;
        auto* top = new wxBoxSizer(wxVERTICAL); // owned by the dialog (as are all controls below)
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(this, kLabel, Wx(label)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
        picker = new wxColourPickerCtrl(this, wxID_ANY,
                                        wxColour(KxColorByte(c[0]), KxColorByte(c[1]), KxColorByte(c[2])));
        row->Add(picker, 1, wxEXPAND);
        top->Add(row, 0, wxALL | wxEXPAND, 8);
        // Without the slider the alpha is 1 even if the initial colour is translucent: one with
        // alpha 0.4 comes back opaque.
        alpha = withAlpha ? c[3] : 1.0;
        if (withAlpha) {
            top->Add(new wxStaticText(this, wxID_ANY, U8("半透明色:")), 0, wxLEFT | wxRIGHT, 8);
            auto* sliderRow = new wxBoxSizer(wxHORIZONTAL);
            sliderRow->Add(new wxStaticText(this, wxID_ANY, U8("不透明")), 0, wxALIGN_CENTER_VERTICAL);
            // The slider shows the alpha rounded to its own steps, but the member keeps the exact
            // start value until the slider is moved. OK without touching it returns the initial
            // alpha unchanged.
            slider = new wxSlider(this, kSlider, KxSliderOfAlpha(alpha), 0, 100, wxDefaultPosition,
                                  wxSize(200, -1));
            slider->SetLineSize(1);
            slider->SetPageSize(1);
            sliderRow->Add(slider, 1, wxLEFT | wxRIGHT, 4);
            sliderRow->Add(new wxStaticText(this, wxID_ANY, U8("半透明")), 0, wxALIGN_CENTER_VERTICAL);
            top->Add(sliderRow, 0, wxALL | wxEXPAND, 8);
            // Every movement sets the translucency.
            slider->Bind(wxEVT_SLIDER,
                         [this](wxCommandEvent&) { alpha = KxAlphaOfSlider(slider->GetValue()); });
        }
        top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxALIGN_RIGHT, 8);
        SetSizerAndFit(top);
        // The chooser with a slider opens on it.
        Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
            // Skip lets the normal dialog initialisation run as well. The focus is set through
            // CallAfter, once this event is done, so that the initialisation cannot move it away
            // again.
            event.Skip();
            if (slider)
                CallAfter([this] { slider->SetFocus(); });
        });
    }

    // The picker holds bytes, so each component comes back as one of 256 levels, even if the user
    // did not change the colour.
    KxchosenCOLOR Chosen() const
    {
        const wxColour c = picker->GetColour();
        return {KxComponentOfByte(c.Red()), KxComponentOfByte(c.Green()), KxComponentOfByte(c.Blue()), alpha};
    }

  private:
    wxColourPickerCtrl* picker = nullptr;
    // Null when the chooser was made without alpha.
    wxSlider* slider = nullptr;
    double alpha = 1.0;
};

std::optional<KxchosenCOLOR> Run(wxWindow* parent, const Kxcolor* initial, const std::u16string& caption,
                                 const std::u16string& label, bool withAlpha)
{
    KxcolorCHOOSER dlg(parent, initial, caption, label, withAlpha);
    // Closing with anything but OK gives an empty result, which callers can tell from a chosen
    // black.
    if (dlg.ShowModal() != wxID_OK)
        return std::nullopt;
    // Chosen must be read here, before the dialog on the stack and its picker are destroyed.
    return dlg.Chosen();
}

} // namespace

std::optional<KxchosenCOLOR> KxChooseColor(wxWindow* parent, const Kxcolor* initial,
                                           const std::u16string& caption, const std::u16string& label)
{
    return Run(parent, initial, caption, label, false);
}

std::optional<KxchosenCOLOR> KxChooseColorAlpha(wxWindow* parent, const Kxcolor* initial,
                                                const std::u16string& caption, const std::u16string& label)
{
    return Run(parent, initial, caption, label, true);
}

Kxcolor* KxChooseColorFind(wxWindow* parent, const Kxcolor* initial, const std::u16string& caption,
                           const std::u16string& label)
{
    const std::optional<KxchosenCOLOR> c = KxChooseColor(parent, initial, caption, label);
    // Cancel returns before the table is touched, so it adds no entry.
    return c ? KxGetColorTable().FindOrAdd(c->r, c->g, c->b, 0.01, 1.0) : nullptr;
}
