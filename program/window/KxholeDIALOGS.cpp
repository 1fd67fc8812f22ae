#include "program/window/KxholeDIALOGS.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "foundation/Kxtolerances.h"
#include "holes/KxholeLIST.h"
#include "holes/KxholeOPS.h"
#include "holes/KxholeOPTIONdlg.h"
#include "interaction/Kxoper.h"
#include "model/KxdispSTATE.h"
#include "model/KxholeTABLE.h"
#include "platform/KxwideTEXT.h"
#include "program/window/KxwxIDS.h"

namespace
{

wxString U8(const char* text)
{
    return wxString::FromUTF8(text);
}

std::u16string U16(const wxString& s)
{
    return KxUtf8ToU16(s.utf8_string());
}

// The items of the list's popup menu.
enum : int {
    kPopRemove = 33249,
    kPopFill = 33250,
    kPopFlip = 33252,
    kPopCut = 33254,
    kPopMoveBelow = 33256,
};

struct KxholeWINDOWS {
    wxWindow* parent = nullptr;
    std::function<void()> redraw;
    std::function<wxRect()> keepShown;
    class KxholeLISTwnd* list = nullptr;
    class KxholeTABLESwnd* tables = nullptr;
};

KxholeWINDOWS& Windows()
{
    static KxholeWINDOWS w; // the program's hole windows (at most one of each)
    return w;
}

// Where a window of this size hides least of the rectangle: beside the parent on either side,
// above or below it, or in a corner of the screen, each kept on the screen.
wxPoint LeastCovering(const wxRect& keep, const wxRect& parent, const wxSize& size, const wxRect& screen)
{
    const wxPoint candidates[] = {
        {parent.GetRight() + 1, parent.GetTop()},
        {parent.GetLeft() - size.x, parent.GetTop()},
        {parent.GetLeft(), parent.GetBottom() + 1},
        {parent.GetLeft(), parent.GetTop() - size.y},
        {screen.GetRight() + 1 - size.x, screen.GetBottom() + 1 - size.y},
        {screen.GetLeft(), screen.GetBottom() + 1 - size.y},
        {screen.GetRight() + 1 - size.x, screen.GetTop()},
        {screen.GetLeft(), screen.GetTop()},
    };
    wxPoint best = candidates[0];
    long least = -1;
    for (wxPoint at : candidates) {
        at.x = std::max(screen.GetLeft(), std::min(at.x, screen.GetRight() + 1 - size.x));
        at.y = std::max(screen.GetTop(), std::min(at.y, screen.GetBottom() + 1 - size.y));
        const wxRect covered = wxRect(at, size).Intersect(keep);
        const long area = covered.IsEmpty() ? 0 : long(covered.width) * covered.height;
        if (least < 0 || area < least) {
            least = area;
            best = at;
        }
    }
    return best;
}

void RedrawView()
{
    KxGetDispState().flags &= ~kDispRedraw;
    if (Windows().redraw)
        Windows().redraw();
}

// The four row images: not selected, selected, no note, note.
wxImageList* RowImages()
{
    auto* images = new wxImageList(16, 16, true, 4); // owned by the list control
    for (int i = 0; i < 4; ++i) {
        wxBitmap bmp(16, 16);
        wxMemoryDC dc(bmp);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetPen(*wxBLACK_PEN);
        if (i == 0 || i == 1) {
            dc.SetBrush(i == 1 ? *wxBLUE_BRUSH : *wxWHITE_BRUSH);
            dc.DrawRectangle(3, 3, 10, 10);
        } else if (i == 3) {
            dc.SetBrush(*wxYELLOW_BRUSH);
            dc.DrawRectangle(2, 2, 12, 12);
            dc.DrawLine(4, 6, 12, 6);
            dc.DrawLine(4, 9, 12, 9);
        }
        dc.SelectObject(wxNullBitmap);
        images->Add(bmp);
    }
    return images;
}

// ---------------------------------------------------------------------------
// The note dialog: Enter confirms, Ctrl+Enter breaks the line.

bool EditNote(wxWindow* parent, const KxholeDESC& desc, std::u16string& text)
{
    wxDialog dlg(parent, wxID_ANY, U8("注記を追加/修正"));
    dlg.SetTitle(wxString::Format("Set/Modify Notes for Hole with ID = %d", int(desc.id)));
    auto* top = new wxBoxSizer(wxVERTICAL); // owned by the dialog (as are all controls below)
    auto* edit =
        new wxTextCtrl(&dlg, wxID_ANY, Wx(desc.note), wxDefaultPosition, wxSize(320, 120), wxTE_MULTILINE);
    edit->Bind(wxEVT_KEY_DOWN, [&dlg, edit](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) {
            if (e.ControlDown())
                edit->WriteText("\n");
            else
                dlg.EndModal(wxID_OK);
            return;
        }
        e.Skip();
    });
    top->Add(edit, 1, wxALL | wxEXPAND, 8);
    top->Add(new wxStaticText(&dlg, wxID_ANY, U8("追加の直線を入力するにはCtrl+<CR>を使用してください。")), 0,
             wxLEFT | wxRIGHT, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(&dlg, wxID_OK, "OK"), 0, wxALL, 4);
    buttons->Add(new wxButton(&dlg, wxID_CANCEL, U8("キャンセル")), 0, wxALL, 4);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);
    dlg.SetSizerAndFit(top);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    text = U16(edit->GetValue());
    return true;
}

// ---------------------------------------------------------------------------
// The hole search option dialog ("穴検索オプション").

class KxholeOPTIONwnd : public wxDialog
{
  public:
    KxholeOPTIONwnd(wxWindow* parent, KxholeOPTIONdlg::Mode mode)
        : wxDialog(parent, wxID_ANY, U8("穴検索オプション")), form(mode, KxGetHoleOptions())
    {
        auto* top = new wxBoxSizer(wxVERTICAL); // owned by the dialog (as are all controls below)
        const wxString modes[] = {U8("全ての穴"), U8("判別条件で"), U8("全ての自動フィル可能な穴")};
        selection =
            new wxRadioBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 3, modes, 1);
        selection->SetSelection(form.selection);
        selection->Enable(0, form.AllHolesEnabledP());
        top->Add(selection, 0, wxALL | wxEXPAND, 6);
        const wxString types[] = {U8("止まり穴"), U8("貫通穴"), U8("両方")};
        type = new wxRadioBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 3, types, 3);
        type->SetSelection(form.type);
        top->Add(type, 0, wxLEFT | wxRIGHT | wxEXPAND, 6);
        const wxString kinds[] = {U8("単純な穴"), U8("ステップ穴"), U8("両方")};
        kind = new wxRadioBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 3, kinds, 3);
        kind->SetSelection(form.kind);
        top->Add(kind, 0, wxLEFT | wxRIGHT | wxEXPAND, 6);
        auto* radiusRow = new wxBoxSizer(wxHORIZONTAL);
        radiusOn = new wxCheckBox(this, wxID_ANY, U8("最大半径が下記より小さい穴："));
        radiusOn->SetValue(form.radiusLimitOn);
        radius = new wxTextCtrl(this, wxID_ANY, wxString::FromCDouble(form.radius));
        radiusRow->Add(radiusOn, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        radiusRow->Add(radius, 1);
        top->Add(radiusRow, 0, wxALL | wxEXPAND, 6);
        fillable = new wxCheckBox(this, wxID_ANY, U8("自動フィル可能な穴のみ"));
        fillable->SetValue(form.fillableOnly);
        top->Add(fillable, 0, wxLEFT | wxRIGHT, 6);
        zAxis = new wxCheckBox(this, wxID_ANY, U8("Z軸方向にある穴のみ"));
        zAxis->SetValue(form.zAxisOnly);
        top->Add(zAxis, 0, wxALL, 6);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        auto* ok = new wxButton(this, wxID_OK, "OK");
        ok->SetDefault();
        buttons->Add(ok, 0, wxALL, 4);
        buttons->Add(new wxButton(this, wxID_CANCEL, U8("キャンセル")), 0, wxALL, 4);
        top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);
        SetSizerAndFit(top);
        selection->Bind(wxEVT_RADIOBOX, [this](wxCommandEvent&) {
            form.selection = selection->GetSelection();
            EnableCriteria();
        });
        Bind(wxEVT_BUTTON, &KxholeOPTIONwnd::OnOK, this, wxID_OK);
        EnableCriteria();
    }

  private:
    void EnableCriteria()
    {
        const bool on = form.CriteriaEnabledP();
        for (wxWindow* w : {static_cast<wxWindow*>(type), static_cast<wxWindow*>(kind),
                            static_cast<wxWindow*>(radiusOn), static_cast<wxWindow*>(radius)})
            w->Enable(on);
        fillable->Enable(form.FillableEnabledP());
    }
    void OnOK(wxCommandEvent&)
    {
        form.selection = selection->GetSelection();
        form.type = type->GetSelection();
        form.kind = kind->GetSelection();
        form.radiusLimitOn = radiusOn->GetValue();
        double r = -1.0;
        if (!radius->GetValue().ToCDouble(&r))
            r = -1.0;
        form.radius = r;
        form.fillableOnly = fillable->GetValue();
        form.zAxisOnly = zAxis->GetValue();
        if (!form.Apply(KxGetHoleOptions())) {
            wxMessageBox(U8("0 から 100000 の間の数を入力してください。"), "Quorlin",
                         wxOK | wxICON_EXCLAMATION, this);
            return;
        }
        EndModal(wxID_OK);
    }

    KxholeOPTIONdlg form;
    wxRadioBox* selection;
    wxRadioBox* type;
    wxRadioBox* kind;
    wxCheckBox* radiusOn;
    wxTextCtrl* radius;
    wxCheckBox* fillable;
    wxCheckBox* zAxis;
};

// ---------------------------------------------------------------------------
// The hole list window ("穴リスト・ウィンドウ").

class KxholeLISTwnd : public wxDialog
{
  public:
    explicit KxholeLISTwnd(wxWindow* parent)
        : wxDialog(parent, wxID_ANY, U8("穴リスト・ウィンドウ"), wxDefaultPosition, wxSize(640, 360),
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
    {
        auto* top = new wxBoxSizer(wxVERTICAL); // owned by the dialog (as are all controls below)
        rows = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(620, 220),
                              wxLC_REPORT | wxLC_ALIGN_LEFT);
        rows->AssignImageList(RowImages(), wxIMAGE_LIST_SMALL);
        rows->InsertColumn(0, wxEmptyString, wxLIST_FORMAT_CENTRE, 18);
        rows->InsertColumn(1, "ID", wxLIST_FORMAT_RIGHT, 35);
        rows->InsertColumn(2, "Note", wxLIST_FORMAT_CENTRE, 35);
        rows->InsertColumn(3, "Axis (x,y,x)", wxLIST_FORMAT_CENTRE, 100);
        rows->InsertColumn(4, "HoleSteps[(Point),Radius,Depth,Taper]...", wxLIST_FORMAT_LEFT,
                           wxLIST_AUTOSIZE_USEHEADER);
        top->Add(rows, 1, wxALL | wxEXPAND, 6);
        auto* row1 = new wxBoxSizer(wxHORIZONTAL);
        auto* save = new wxButton(this, wxID_ANY, U8("ファイルへ保存"));
        drawAxes = new wxCheckBox(this, wxID_ANY, U8("点と軸を描画"));
        auto* renumber = new wxButton(this, wxID_ANY, U8("ID番号再割当て"));
        drawIds = new wxCheckBox(this, wxID_ANY, U8("穴IDを描画"));
        auto* done = new wxButton(this, wxID_ANY, U8("完了"));
        row1->Add(save, 0, wxALL, 3);
        row1->Add(drawAxes, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
        row1->Add(renumber, 0, wxALL, 3);
        row1->Add(drawIds, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
        row1->AddStretchSpacer();
        row1->Add(done, 0, wxALL, 3);
        top->Add(row1, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
        auto* row2 = new wxBoxSizer(wxHORIZONTAL);
        pickHoles = new wxCheckBox(this, wxID_ANY, U8("グラフィックでリスト化された穴を選択"));
        row2->Add(pickHoles, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
        row2->Add(new wxStaticText(this, wxID_ANY, U8("リスト名:")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
        listName = new wxTextCtrl(this, wxID_ANY);
        row2->Add(listName, 1, wxALL, 3);
        top->Add(row2, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
        top->Add(
            new wxStaticText(this, wxID_ANY,
                             U8("*で示される値は、正確でない場合があります。マニュアルをご覧ください。")),
            0, wxALL, 6);
        SetSizer(top);

        rows->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { Click(e, false); });
        rows->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) { Click(e, true); });
        save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Export(); });
        done->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Done(); });
        renumber->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (KxholeLIST* l = List()) {
                l->RenumberIds();
                Fill();
                RedrawView();
            }
        });
        drawAxes->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            if (KxholeLIST* l = List())
                l->SetShowDirection(drawAxes->GetValue());
            RedrawView();
        });
        drawIds->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            if (KxholeLIST* l = List())
                l->SetShowIds(drawIds->GetValue());
            RedrawView();
        });
        pickHoles->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            if (KxholeLIST* l = List())
                l->SetSelectGraphically(pickHoles->GetValue());
        });
        Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) {
            // Closing the window cancels its operation, whose close step destroys the window.
            KxoperMANAGER::theManager().Cancel(nullptr);
        });
    }
    ~KxholeLISTwnd() override
    {
        if (Windows().list == this)
            Windows().list = nullptr;
    }

    // Every row written again from the list.
    void Fill()
    {
        KxholeLIST* l = List();
        rows->DeleteAllItems();
        if (!l)
            return;
        listName->ChangeValue(Wx(l->name));
        for (int r = 0; r < l->RowCount(); ++r) {
            const long item = rows->InsertItem(r, wxEmptyString, l->SelectedP(r) ? 1 : 0);
            rows->SetItem(item, 1, Wx(l->IdText(r)));
            rows->SetItemColumnImage(item, 2, l->NoteP(r) ? 3 : 2);
            rows->SetItem(item, 3, wxString::FromUTF8(l->AxisText(r)));
            rows->SetItem(item, 4, wxString::FromUTF8(l->StepsText(r)));
        }
    }

    // The row scrolled into view, its selection mark as the list has it.
    void ShowRow(int row)
    {
        KxholeLIST* l = List();
        if (!l || row < 0 || row >= rows->GetItemCount())
            return;
        rows->SetItemImage(row, l->SelectedP(row) ? 1 : 0);
        rows->EnsureVisible(row);
    }
    // Columns 3 and 4 of every row written again.
    void RefreshTexts()
    {
        KxholeLIST* l = List();
        if (!l)
            return;
        for (int r = 0; r < l->RowCount() && r < rows->GetItemCount(); ++r) {
            rows->SetItem(r, 3, wxString::FromUTF8(l->AxisText(r)));
            rows->SetItem(r, 4, wxString::FromUTF8(l->StepsText(r)));
        }
    }

  private:
    static KxholeLIST* List() { return KxTheHoleList().get(); }

    void Click(wxMouseEvent& e, bool right)
    {
        KxholeLIST* l = List();
        if (!l)
            return;
        int flags = 0;
        long column = -1;
        const long row = rows->HitTest(e.GetPosition(), flags, &column);
        const bool onRow = row >= 0 && row < l->RowCount();
        if (!right) {
            if (onRow && (column == 0 || column == 1))
                l->SelectingClick(int(row), e.ControlDown(), e.ShiftDown());
            else if (onRow && column == 2)
                EditRowNote(int(row));
            else
                l->ClickOutside(false);
            Fill();
            RedrawView();
            return;
        }
        if (!onRow || (column != 0 && column != 1)) {
            l->ClickOutside(true);
            Fill();
            RedrawView();
            return;
        }
        if (!l->SelectedP(int(row)))
            l->SelectingClick(int(row), false, false);
        l->anchor = int(row);
        Fill();
        RedrawView();
        wxMenu menu;
        menu.Append(kPopRemove, U8("リストから削除"));
        menu.Append(kPopFlip, U8("軸方向を反転"));
        menu.Append(kPopFill, U8("フィル"));
        menu.AppendSeparator();
        menu.Append(kPopCut, U8("カット"));
        menu.Append(kPopMoveBelow, U8("下へ移動"));
        menu.Enable(kPopMoveBelow, l->MoveBelowEnabledP(int(row)));
        const int chosen = rows->GetPopupMenuSelectionFromUser(menu, e.GetPosition());
        switch (chosen) {
        case kPopRemove:
            l->RemoveSelected();
            break;
        case kPopFlip:
            l->FlipSelected(KxGetTolerances());
            break;
        case kPopFill:
            l->FillSelected(KxGetTolerances());
            break;
        case kPopCut:
            l->Cut();
            break;
        case kPopMoveBelow:
            l->MoveCutBelowSelection();
            break;
        default:
            return;
        }
        Fill();
        RedrawView();
    }

    void EditRowNote(int row)
    {
        KxholeLIST* l = List();
        std::u16string text;
        if (l && EditNote(this, l->Row(row), text))
            l->SetNote(row, std::move(text));
    }

    void Export()
    {
        KxholeLIST* l = List();
        if (!l)
            return;
        wxFileDialog dlg(this, wxEmptyString, wxEmptyString, wxEmptyString,
                         "TEXT Files (*.txt)|*.txt|All Files (*.*)|*.*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dlg.ShowModal() != wxID_OK)
            return;
        std::string path = dlg.GetPath().utf8_string();
        if (path.find('.', path.find_last_of('/') + 1) == std::string::npos)
            path += ".txt";
        l->Export(std::filesystem::path(path));
    }

    void Done()
    {
        if (KxholeLIST* l = List())
            l->name = U16(listName->GetValue());
        KxFinishHoleList();
        RedrawView();
    }

    wxListCtrl* rows;
    wxCheckBox* drawAxes;
    wxCheckBox* drawIds;
    wxCheckBox* pickHoles;
    wxTextCtrl* listName;
};

// ---------------------------------------------------------------------------
// The hole-tables window ("穴リスト").

class KxholeTABLESwnd : public wxDialog
{
  public:
    explicit KxholeTABLESwnd(wxWindow* parent) : wxDialog(parent, wxID_ANY, U8("穴リスト"))
    {
        auto* top = new wxBoxSizer(wxVERTICAL); // owned by the dialog (as are all controls below)
        names = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(260, 160),
                               wxLC_LIST | wxLC_SINGLE_SEL | wxLC_EDIT_LABELS);
        top->Add(names, 1, wxALL | wxEXPAND, 6);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        auto* open = new wxButton(this, wxID_ANY, U8("開く"));
        auto* remove = new wxButton(this, wxID_ANY, U8("削除"));
        auto* done = new wxButton(this, wxID_ANY, U8("完了"));
        buttons->Add(open, 0, wxALL, 3);
        buttons->Add(remove, 0, wxALL, 3);
        buttons->Add(done, 0, wxALL, 3);
        top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 3);
        SetSizerAndFit(top);
        open->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Open(); });
        remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Delete(); });
        done->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { KxFinishHoleTables(); });
        names->Bind(wxEVT_LIST_KEY_DOWN, [this](wxListEvent& e) {
            if (e.GetKeyCode() == WXK_DELETE)
                Delete();
            else
                e.Skip();
        });
        names->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { names->EditLabel(e.GetIndex()); });
        names->Bind(wxEVT_LIST_END_LABEL_EDIT, [this](wxListEvent& e) {
            KxholeLISTtable* t = KxTheHoleTables().get();
            auto* table = reinterpret_cast<KxholeTABLE*>(names->GetItemData(e.GetIndex()));
            if (e.IsEditCancelled() || !t || !t->Rename(table, U16(e.GetLabel())))
                e.Veto();
        });
        Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) { KxoperMANAGER::theManager().Cancel(nullptr); });
    }
    ~KxholeTABLESwnd() override
    {
        if (Windows().tables == this)
            Windows().tables = nullptr;
    }

    void Fill()
    {
        names->DeleteAllItems();
        KxholeLISTtable* t = KxTheHoleTables().get();
        if (!t)
            return;
        SetTitle(Wx(t->Title()));
        long i = 0;
        for (KxholeTABLE* table : t->Tables()) {
            const long item = names->InsertItem(i++, Wx(table->name));
            names->SetItemPtrData(item, reinterpret_cast<wxUIntPtr>(table));
        }
    }

  private:
    KxholeTABLE* Selected() const
    {
        const long item = names->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        return item < 0 ? nullptr : reinterpret_cast<KxholeTABLE*>(names->GetItemData(item));
    }
    void Open()
    {
        KxholeLISTtable* t = KxTheHoleTables().get();
        KxholeTABLE* table = Selected();
        if (!t || !table)
            return;
        if (auto* op = dynamic_cast<KxupdateHOLElist*>(t->oper))
            op->OpenTable(table); // destroys this window
    }
    void Delete()
    {
        KxholeLISTtable* t = KxTheHoleTables().get();
        KxholeTABLE* table = Selected();
        if (!t || !table)
            return;
        const auto ask = [this](std::u16string_view text) {
            return wxMessageBox(Wx(text), "Quorlin", wxYES_NO | wxICON_WARNING, this) == wxYES ? 6 : 7;
        };
        if (t->Delete(table, ask))
            Fill();
    }

    wxListCtrl* names;
};

} // namespace

void KxInstallHoleWindows(wxWindow* parent, std::function<void()> redraw, std::function<wxRect()> keepShown)
{
    Windows().parent = parent;
    Windows().redraw = std::move(redraw);
    Windows().keepShown = std::move(keepShown);
    KxholeUI& ui = KxGetHoleUI();
    ui.optionDialog = [](int mode) {
        KxholeOPTIONwnd dlg(Windows().parent, mode == 1 ? KxholeOPTIONdlg::Full : KxholeOPTIONdlg::AutoFill);
        return dlg.ShowModal() == wxID_OK;
    };
    ui.showList = [](KxholeLIST&) {
        if (!Windows().list) {
            Windows().list = new KxholeLISTwnd(Windows().parent); // a top-level window owns itself
            if (Windows().keepShown && Windows().parent) {
                const wxRect screen = wxDisplay(Windows().parent).GetClientArea();
                Windows().list->Move(LeastCovering(Windows().keepShown(), Windows().parent->GetScreenRect(),
                                                   Windows().list->GetSize(), screen));
            }
        }
        Windows().list->Fill();
        Windows().list->Show();
    };
    ui.enableList = [](bool on) {
        if (Windows().list) {
            Windows().list->Enable(on);
            if (on)
                Windows().list->Show();
        }
    };
    ui.destroyList = [] {
        if (KxholeLISTwnd* w = std::exchange(Windows().list, nullptr))
            w->Destroy();
    };
    ui.showRow = [](int row) {
        if (Windows().list)
            Windows().list->ShowRow(row);
    };
    ui.refreshTexts = [] {
        if (Windows().list)
            Windows().list->RefreshTexts();
    };
    ui.showTables = [](KxholeLISTtable&) {
        if (!Windows().tables)
            Windows().tables = new KxholeTABLESwnd(Windows().parent); // a top-level window owns itself
        Windows().tables->Fill();
        Windows().tables->Show();
    };
    ui.enableTables = [](bool on) {
        if (Windows().tables) {
            Windows().tables->Enable(on);
            if (on)
                Windows().tables->Show();
        }
    };
    ui.destroyTables = [] {
        if (KxholeTABLESwnd* w = std::exchange(Windows().tables, nullptr))
            w->Destroy();
    };
}

void KxRefreshHoleListWindow()
{
    if (Windows().list)
        Windows().list->Fill();
}
