#include "program/window/KxpopupDIALOGS.h"

#include <numeric>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "platform/KxwideTEXT.h"
#include "program/window/CVarDialog.h"
#include "program/window/KxwxIDS.h"

namespace
{

constexpr int kEditLine = 1214;

// The one-line pop-up: its edit field takes no more than the form does.
class KxpopupENTERoneDLG : public wxDialog
{
  public:
    KxpopupENTERoneDLG(wxWindow* parent, const KxoneLINEform& form)
        : wxDialog(parent, wxID_ANY, Wx(form.caption), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE)
    {
        auto* top = new wxBoxSizer(wxVERTICAL); // owned by the dialog (as is the field)
        edit = new wxTextCtrl(this, kEditLine, Wx(form.text), wxDefaultPosition, wxSize(300, -1),
                              wxTE_PROCESS_ENTER);
        edit->SetMaxLength(KxoneLINEform::kMaxChars);
        top->Add(edit, 0, wxALL | wxEXPAND, 8);
        top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxALIGN_RIGHT, 8);
        SetSizerAndFit(top);
        edit->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EndModal(wxID_OK); });
        edit->SetFocus();
    }
    std::u16string Text() const { return KxUtf8ToU16(edit->GetValue().utf8_string()); }

  private:
    wxTextCtrl* edit = nullptr;
};

// The flip dialog: the arrow is the last cosmetic graphic while it runs.
class KxFlipDirModelDlg : public wxDialog
{
  public:
    KxFlipDirModelDlg(wxWindow* parent, const KxflipDIRform& start, const std::function<void()>& redrawView)
        : wxDialog(parent, wxID_ANY, wxString::FromUTF8("方向を反転"), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE),
          form(start), redraw(redrawView)
    {
        auto* top = new wxBoxSizer(wxHORIZONTAL); // owned by the dialog (as are the buttons)
        auto* flip = new wxButton(this, kFlipButton, wxString::FromUTF8("方向を反転"));
        top->Add(new wxButton(this, wxID_OK, wxString::FromUTF8("完了")), 0, wxALL, 6);
        top->Add(flip, 0, wxALL, 6);
        SetSizerAndFit(top);
        flip->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Flip(); });
        KxAddCosmeticArrowMark(form.point, form.direction, true);
        Redraw();
    }
    bool FlippedP() const { return form.flipped; }

  private:
    static constexpr int kFlipButton = 1207;

    void Flip()
    {
        form.Flip();
        KxcosmeticARRAY& cosmetics = *KxGetDispItems().cosmetics;
        cosmetics.RemoveAt(cosmetics.Count() - 1);
        KxAddCosmeticArrowMark(form.point, form.direction, true);
        Redraw();
    }
    void Redraw()
    {
        if (redraw)
            redraw();
    }

    KxflipDIRform form;
    std::function<void()> redraw;
};

// A selection panel: the list stretches both ways; the button and OK keep their size and move
// with the bottom edge.
class KxselectPANEL : public CVarDialog
{
  public:
    KxselectPANEL(wxWindow* parent, const KxpanelINFO& info, const std::vector<KxpanelENTRY>& entries,
                  const std::function<void(const std::vector<std::size_t>&)>& showChosen)
        : CVarDialog(parent, wxString::FromUTF8(info.title)), show(showChosen)
    {
        listCtrl = new wxListCtrl(this, info.listId, wxDefaultPosition, wxSize(240, 200), wxLC_LIST);
        auto* update = new wxButton(this, info.buttonId, wxString::FromUTF8("グラフィックを更新"));
        auto* ok = new wxButton(this, wxID_OK, "OK");
        for (const KxpanelENTRY& e : entries)
            items.Add(e.name, e.marked, e.shown);
        for (std::size_t i = 0; i < items.Count(); ++i) {
            const long item = listCtrl->InsertItem(static_cast<long>(i), Wx(items.Text(i)));
            listCtrl->SetItemData(item, static_cast<long>(i));
            if (items.SelectedP(i))
                listCtrl->SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
        // The keyboard starts on the first entry (Space chooses it).
        if (listCtrl->GetItemCount() > 0)
            listCtrl->SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
        listCtrl->SetFocus();
        auto* buttons = new wxBoxSizer(wxHORIZONTAL); // owned by the dialog's sizer
        buttons->Add(update, 0, wxALL, 4);
        buttons->Add(ok, 0, wxALL, 4);
        auto* all = new wxBoxSizer(wxVERTICAL);
        all->Add(listCtrl, 1, wxALL | wxEXPAND, 4);
        all->Add(buttons, 0);
        SetSizerAndFit(all);
        InitLayout();
        SetFlags(listCtrl, KxANCHOR_NEAR | KxANCHOR_FAR, KxANCHOR_NEAR | KxANCHOR_FAR);
        SetFlags(update, KxANCHOR_SIZE, KxANCHOR_SIZE | KxANCHOR_FAR);
        SetFlags(ok, KxANCHOR_SIZE, KxANCHOR_SIZE | KxANCHOR_FAR);
        listCtrl->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { Mark(e.GetIndex(), true); });
        listCtrl->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& e) { Mark(e.GetIndex(), false); });
        update->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (show)
                show(Chosen());
        });
    }

    std::vector<std::size_t> Chosen() const
    {
        std::vector<std::size_t> index(items.Count());
        std::iota(index.begin(), index.end(), std::size_t{0});
        std::vector<std::size_t> chosen;
        KxCollectChosen(items, index, chosen);
        return chosen;
    }

  private:
    void Mark(long item, bool selected)
    {
        if (item < 0)
            return;
        const auto i = static_cast<std::size_t>(listCtrl->GetItemData(item));
        if (items.SetSelected(i, selected))
            listCtrl->SetItemText(item, Wx(items.Text(i)));
    }

    wxListCtrl* listCtrl = nullptr; // owned by the dialog
    KxselectLIST items;
    std::function<void(const std::vector<std::size_t>&)> show;
};

} // namespace

std::optional<std::u16string> KxAskOneLine(wxWindow* parent, const std::u16string& caption,
                                           const std::u16string& text)
{
    KxpopupENTERoneDLG dlg(parent, KxoneLINEform(caption, text));
    if (dlg.ShowModal() != wxID_OK)
        return std::nullopt;
    KxoneLINEform entered(caption, u"");
    entered.SetText(dlg.Text());
    return entered.text;
}

bool KxRunFlipDirModel(wxWindow* parent, const double* point, const double* direction,
                       const std::function<void()>& redraw)
{
    KxFlipDirModelDlg dlg(parent, KxflipDIRform(point, direction), redraw);
    dlg.ShowModal();
    return dlg.FlippedP();
}

std::optional<std::vector<std::size_t>>
KxRunSelectPanel(wxWindow* parent, KxpanelKIND kind, const std::vector<KxpanelENTRY>& entries,
                 const std::function<void(const std::vector<std::size_t>&)>& show)
{
    KxselectPANEL panel(parent, KxPanelInfo(kind), entries, show);
    if (panel.ShowModal() != wxID_OK)
        return std::nullopt;
    return panel.Chosen();
}
