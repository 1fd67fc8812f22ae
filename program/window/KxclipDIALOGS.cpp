/*
 * Builds the dialog that steers a section or clip plane, and the menu whose commands start placing
 * one. A menu command passes a plane source number to a start function; the hook set by
 * KxInstallSectionWindows makes a KxsectionWND for a KxxsecBASE record and hands it back as a
 * KxxsecUI. From then on the controls call the KxSection functions, and ShowValues copies the
 * record's state back into the controls. The dialog holds only a reference to the record, so the
 * record has to outlive it. Closing is also asked of the rules, and CloseWindow is what destroys
 * the window.
 */
#include "program/window/KxclipDIALOGS.h"

#include <string>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxclipPLANE.h"
#include "interaction/Kxoper.h"
#include "model/Kxcolor.h"
#include "platform/KxwideTEXT.h"
#include "program/window/KxcolorDIALOGS.h"
#include "program/window/KxwxIDS.h"
#include "resources/KxmenuTABLE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kMainMenu = 128;

// The captions are UTF-8 literals, and wxString's plain constructor would read them in the current
// locale's encoding.
wxString U8(const char* text)
{
    return wxString::FromUTF8(text);
}

// One window for both kinds: the section-and-clip window ("断面/クリップ平面 コントロール") and
// the clip-plane window ("クリップ平面"). The toolkit owns it; the rules hold it as their window
// until they close it.
class KxsectionWND : public wxDialog, public KxxsecUI
{
  public:
    KxsectionWND(wxWindow* parent, KxxsecBASE& rec);
    void EnableWindow(bool on) override { Enable(on); }
    void CloseWindow() override
    {
        // Destroy only queues a top-level window for deletion, so a call can still arrive before
        // it is gone. The flag is set first so that ShowValues ignores such a call.
        closing = true;
        Destroy();
    }
    void ShowValues() override;

  private:
    // The action is a plain function pointer, so only lambdas without captures fit; buttons that
    // need the dialog itself are bound by hand in the constructor.
    wxButton* Button(wxSizer* into, const char* caption, void (*action)(), int id = wxID_ANY);
    wxRadioButton* Radio(wxSizer* into, const char* caption, bool first, std::function<void()> action);
    void ApplyOffset();
    void OnClose(wxCloseEvent&);

    // Not owned, and read again at each ShowValues and at the close box.
    KxxsecBASE& rec;
    bool closing = false;
    wxSlider* slider = nullptr;
    wxTextCtrl* offset = nullptr;
    wxStaticText* normal = nullptr;
    // Stays null in the clip-plane window, which has no intersection box.
    wxChoice* width = nullptr;
};

wxButton* KxsectionWND::Button(wxSizer* into, const char* caption, void (*action)(), int id)
{
    auto* b = new wxButton(this, id, U8(caption)); // owned by the dialog
    b->Bind(wxEVT_BUTTON, [action](wxCommandEvent&) { action(); });
    into->Add(b, 0, wxEXPAND | wxALL, 2);
    return b;
}

// A button made with first set opens a new group, and the following ones join it until the next
// first. The order of the calls therefore decides which buttons exclude each other.
wxRadioButton* KxsectionWND::Radio(wxSizer* into, const char* caption, bool first,
                                   std::function<void()> action)
{
    auto* r = new wxRadioButton(this, wxID_ANY, U8(caption), wxDefaultPosition, wxDefaultSize,
                                first ? wxRB_GROUP : 0); // owned by the dialog
    r->Bind(wxEVT_RADIOBUTTON, [action = std::move(action)](wxCommandEvent&) { action(); });
    into->Add(r, 0, wxALL, 2);
    return r;
}

KxsectionWND::KxsectionWND(wxWindow* parent, KxxsecBASE& r)
    : wxDialog(parent, wxID_ANY,
               U8(r.kind == KxxsecBASE::kSectionAndClip ? "断面/クリップ平面 コントロール" : "クリップ平面"),
               wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      rec(r)
{
    // The kind is read once here and fixes which controls exist; a record that changed its kind
    // later would not get the other layout.
    const bool section = rec.kind == KxxsecBASE::kSectionAndClip;
    auto* top = new wxBoxSizer(wxVERTICAL); // owned by the dialog (as are all controls below)
    top->Add(new wxStaticText(this, wxID_ANY, U8("スライダーでの平面位置:")), 0, wxALL, 2);
    slider = new wxSlider(this, wxID_ANY, rec.sliderPos, 0, 100, wxDefaultPosition, wxSize(260, -1));
    slider->SetPageSize(1);
    slider->SetLineSize(1);
    slider->SetLabel(U8("スライダーでの平面位置:"));
    // The slider sends its raw position, 0 to 100, the same scale as rec.sliderPos that ShowValues
    // writes back.
    slider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { KxSectionSlider(slider->GetValue()); });
    top->Add(slider, 0, wxEXPAND | wxALL, 2);
    top->Add(new wxStaticText(this, wxID_ANY, U8("最初の平面からオフセットによる平面位置")), 0, wxALL, 2);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    offset = new wxTextCtrl(this, wxID_ANY, "0", wxDefaultPosition, wxSize(120, -1), wxTE_PROCESS_ENTER);
    offset->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { ApplyOffset(); });
    row->Add(offset, 0, wxALL, 2);
    row->Add(new wxStaticText(this, wxID_ANY, U8("ノーマル:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    normal = new wxStaticText(this, wxID_ANY, "");
    row->Add(normal, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    top->Add(row);
    auto* update = new wxButton(this, wxID_ANY, U8("平面を更新"));
    update->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ApplyOffset(); });
    top->Add(update, 0, wxEXPAND | wxALL, 2);
    // The kind changes only the caption; both windows reverse through the same call.
    Button(top, section ? "クリップ平面の法線方向を反転" : "平面の法線を反転", [] { KxSectionReverse(); });
    auto* colour = new wxButton(this, wxID_ANY, U8(section ? "クリップした平面色を変更" : "平面色を変更"));
    colour->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        const float* c = KxSectionPlaneColour();
        // The current colour is copied into a local before the modal chooser runs, so the chooser
        // does not depend on the returned pointer. On Cancel the optional is empty and the plane
        // keeps its colour.
        const Kxcolor now(c[0], c[1], c[2], c[3]);
        if (const auto chosen = KxChooseColorAlpha(this, &now, KxLoadString(62349), KxLoadString(62350))) {
            const float rgba[4] = {float(chosen->r), float(chosen->g), float(chosen->b),
                                   float(chosen->alpha)};
            KxSectionSetPlaneColour(rgba);
        }
    });
    top->Add(colour, 0, wxEXPAND | wxALL, 2);
    auto* shown = new wxBoxSizer(wxHORIZONTAL);
    // SetValue sends no event, so preselecting a button here and below does not run its action.
    // The preselection has to match the state the rules start in, because nothing reports it to
    // them.
    Radio(shown, "平面を表示", true, [] { KxSectionShowPlane(true); })->SetValue(true);
    Radio(shown, "平面を隠す", false, [] { KxSectionShowPlane(false); });
    top->Add(shown);
    auto* clip = new wxBoxSizer(wxHORIZONTAL);
    if (section) {
        Radio(clip, "断面", true, [] { KxSectionClip(false); });
        // The second button is the preselected one here: the section window starts on clipping,
        // although the section choice opens the group.
        Radio(clip, "クリップ平面", false, [] { KxSectionClip(true); })->SetValue(true);
    } else {
        Radio(clip, "クリップ", true, [] { KxSectionClip(true); })->SetValue(true);
        Radio(clip, "クリップしない", false, [] { KxSectionClip(false); });
    }
    top->Add(clip);
    if (section) {
        auto* box = new wxStaticBoxSizer(wxVERTICAL, this, U8("交差を更新"));
        auto* mode = new wxBoxSizer(wxHORIZONTAL);
        // Starts a third group; without the first flag these two would join the section/clip pair
        // above and switch it off.
        Radio(mode, "手動更新", true, [] { KxSectionSetAutoUpdate(false); })->SetValue(true);
        Radio(mode, "自動更新", false, [] { KxSectionSetAutoUpdate(true); });
        box->Add(mode);
        Button(box, "今すぐ更新", [] { KxSectionUpdateNow(); });
        Button(box, "削除", [] { KxSectionRemoveIntersection(); });
        auto* lineColour = new wxButton(this, wxID_ANY, U8("色変更"));
        lineColour->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            const float* c = KxSectionIntersectionColour();
            // Only three components are read from the intersection colour, so the alpha is given
            // as 1 and the chooser without the slider is used.
            const Kxcolor now(c[0], c[1], c[2], 1.f);
            if (const auto chosen = KxChooseColor(this, &now, KxLoadString(62351), KxLoadString(62352))) {
                const float rgb[3] = {float(chosen->r), float(chosen->g), float(chosen->b)};
                KxSectionSetIntersectionColour(rgb);
            }
        });
        box->Add(lineColour, 0, wxEXPAND | wxALL, 2);
        auto* widthRow = new wxBoxSizer(wxHORIZONTAL);
        widthRow->Add(new wxStaticText(this, wxID_ANY, U8("太さ:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
        width = new wxChoice(this, wxID_ANY);
        for (const char* w : {"1", "1.5", "2", "2.5", "3", "3.5"})
            width->Append(w);
        width->SetSelection(0);
        // The rules get the index in the list and not the width: choosing "2" sends 2, but
        // choosing "1.5" sends 1 and "3.5" sends 5. Reordering the strings would change what each
        // index means.
        width->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { KxSectionSetWidth(width->GetSelection()); });
        widthRow->Add(width, 0, wxALL, 2);
        box->Add(widthRow);
        top->Add(box, 0, wxEXPAND | wxALL, 2);
        auto* made = new wxBoxSizer(wxVERTICAL);
        Button(made, "現在の交差から点を作成", [] { KxSectionCreatePoints(); });
        Button(made, "作成した点をファイルへ書き出し", [] { KxSectionWritePoints(); });
        Button(made, "現在の交差から曲線を作成", [] { KxSectionCreateCurves(); });
        Button(made, "作成した曲線をファイルに書き出し", [] { KxSectionWriteCurves(); });
        Button(made, "全ての作成した点を削除", [] { KxSectionDeleteAllPoints(); });
        Button(made, "全ての作成した曲線を削除", [] { KxSectionDeleteAllCurves(); });
        top->Add(made, 0, wxEXPAND);
    }
    auto* end = new wxBoxSizer(wxHORIZONTAL);
    // Escape presses the last button: Cancel, or Done of the clip-plane window.
    if (section) {
        Button(end, "完了", [] { KxSectionDone(); });
        Button(
            end, "キャンセル", [] { KxSectionCancel(); }, wxID_CANCEL);
    } else {
        Button(
            end, "完了", [] { KxCloseClipOrSectionDialog(); }, wxID_CANCEL);
    }
    top->Add(end, 0, wxALIGN_RIGHT);
    // Fits the dialog to its controls, so it must come after the last of them is added and before
    // GetSize is used for the placement below.
    SetSizerAndFit(top);
    Bind(wxEVT_CLOSE_WINDOW, &KxsectionWND::OnClose, this);
    // Beside the main window where the screen has room, so that the view stays in sight.
    if (parent) {
        const wxRect frame = parent->GetScreenRect();
        // GetFromWindow gives a negative value when the window lies on no display; the first
        // display is then taken, as a negative number is no valid index.
        const wxRect screen = wxDisplay(wxDisplay::GetFromWindow(parent) >= 0
                                            ? static_cast<unsigned>(wxDisplay::GetFromWindow(parent))
                                            : 0u)
                                  .GetClientArea();
        // With the frame's right edge at 1200 and a dialog 300 wide, 1200 + 8 + 300 = 1508 fits a
        // screen ending at 1919, and the dialog moves to x = 1208. If it does not fit, it stays at
        // its default position.
        if (frame.GetRight() + 8 + GetSize().x <= screen.GetRight())
            Move(frame.GetRight() + 8, frame.GetTop());
    }
    // Comes last because it writes to the slider, the offset field and the normal label, which
    // must all exist.
    ShowValues();
}

// Copies the record into the controls. Neither SetValue of the slider nor ChangeValue of the text
// field sends an event, so showing a value does not come back to the rules as a user's change.
void KxsectionWND::ShowValues()
{
    if (closing)
        return;
    slider->SetValue(rec.sliderPos);
    // Six decimals and always a point, whatever the locale: 12.5 is shown as "12.500000", the form
    // that ApplyOffset reads back.
    offset->ChangeValue(wxString::FromCDouble(rec.offsetValue, 6));
    const double* n = rec.Normal();
    normal->SetLabel(wxString::Format("(%g, %g, %g)", n[0], n[1], n[2]));
}

// Runs for Enter in the field and for the update button.
void KxsectionWND::ApplyOffset()
{
    double value = 0;
    // The whole text has to be a number with a decimal point. For an empty field or "12,5" the
    // plane stays where it is and the text is left for correction.
    if (!offset->GetValue().ToCDouble(&value))
        return;
    KxSectionApplyOffset(value);
}

// The event is not skipped and nothing is destroyed here; the window stays until the rules call
// CloseWindow.
void KxsectionWND::OnClose(wxCloseEvent&)
{
    // The close box: the section-and-clip window cancels its command (which closes it), the
    // clip-plane window closes.
    if (rec.kind == KxxsecBASE::kSectionAndClip)
        KxSectionCancel();
    else
        KxCloseClipOrSectionDialog();
}

// One menu command: its id in the menu table, its UTF-8 caption and the plane source number handed
// to the start function.
struct MENUentry {
    int id;
    const char* caption;
    int type;
};

// The six plane sources of each submenu.
const MENUentry kClipEntries[] = {{33011, "現在のビュー", 1},    {33012, "平面を定義", 2},
                                  {33013, "X平面の法線方向", 3}, {33014, "Y平面の法線方向", 4},
                                  {33015, "Z平面の法線方向", 5}, {33027, "XYZを入力 ...", 6}};
// The same captions and source numbers as in kClipEntries, but with ids of their own, since both
// submenus bind on the same frame.
const MENUentry kSectionEntries[] = {{33130, "現在のビュー", 1},    {33139, "平面を定義", 2},
                                     {33133, "X平面の法線方向", 3}, {33135, "Y平面の法線方向", 4},
                                     {33137, "Z平面の法線方向", 5}, {33141, "XYZを入力 ...", 6}};

} // namespace

void KxInstallSectionWindows(wxWindow* parent)
{
    // The parent pointer is kept in the hook, so the parent must live as long as a section window
    // can be opened. The returned pointer gives the rules access, not ownership.
    KxoperMANAGER::theManager().ui.openSectionWindow = [parent](KxxsecBASE& rec) -> KxxsecUI* {
        auto* wnd = new KxsectionWND(parent, rec); // a top-level window owns itself
        wnd->Show();
        return wnd;
    };
}

wxMenu* KxAddInspectionMenu(wxFrame& frame, wxMenuBar& bar, const std::function<void()>& refresh)
{
    auto* inspection = new wxMenu; // owned by the menu bar
    // Taking the array by reference fixes its length at six, so a table with another number of
    // entries does not compile.
    const auto submenu = [&](const MENUentry(&entries)[6], const char* caption, void (*start)(int)) {
        auto* menu = new wxMenu; // owned by the inspection menu
        for (const MENUentry& e : entries) {
            const std::u16string text = KxUtf8ToU16(e.caption);
            // The menu table takes the entry's own id, while wx gets WxId of it. Append and Bind
            // must use the same converted id, or the item does nothing.
            KxSetMenuCaption(kMainMenu, e.id, text);
            menu->Append(WxId(e.id), Wx(text));
            frame.Bind(
                wxEVT_MENU,
                [start, type = e.type, refresh](wxCommandEvent&) {
                    // The lambda holds copies of the source number and of refresh, so neither has
                    // to outlive this function. For id 33013 it calls start(3) and then redraws;
                    // an empty refresh is allowed and skipped.
                    start(type);
                    if (refresh)
                        refresh();
                },
                WxId(e.id));
        }
        inspection->AppendSubMenu(menu, U8(caption));
    };
    submenu(kClipEntries, "切断平面", &KxStartClipCommand);
    submenu(kSectionEntries, "クリップ平面", &KxStartSectionCommand);
    bar.Append(inspection, U8("検査"));
    return inspection;
}
