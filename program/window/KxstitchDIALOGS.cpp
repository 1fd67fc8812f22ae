#include "program/window/KxstitchDIALOGS.h"

#include <string>
#include <utility>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "display/KxdispITEMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxasmOPS.h"
#include "interaction/KxstitchOPS.h"
#include "platform/KxwideTEXT.h"
#include "program/window/KxwxIDS.h"
#include "resources/KxmenuTABLE.h"

namespace
{

constexpr int kMainMenu = 128;

// Control ids of the two dialogs.
enum : int {
    kCtlDefaults = 1194,
    kCtlVertex = 1195,
    kCtlEdge = 1196,
    kCtlCount = 1198,
    kCtlStitch = 1199,
    kCtlLeft = 1201,
    kCtlEdgeLabel = 1252,
};

wxString Real(double v)
{
    return wxString::FromCDouble(v);
}

class KxstitchDIALOG1;
class KxstitchDIALOG2;

struct KxstitchWNDS {
    wxWindow* parent = nullptr;
    std::function<void()> redraw;
    std::function<bool()> makeCurrent;
    KxstitchDIALOG1* tolerances = nullptr;
    KxstitchDIALOG2* result = nullptr;
};

KxstitchWNDS& Windows()
{
    static KxstitchWNDS w;
    return w;
}

void Redraw()
{
    if (Windows().redraw)
        Windows().redraw();
}

// "編み合わせ結果": the edges a stitch left open, drawn while the dialog is open.
class KxstitchDIALOG2 : public wxDialog
{
  public:
    KxstitchDIALOG2(wxWindow* parent, KxstitchFLOW& flow, int32_t left)
        : wxDialog(parent, wxID_ANY, WxU8("編み合わせ結果")), flow(flow)
    {
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(this, kCtlLeft, wxString::Format("%d", left)), 0, wxALL, 4);
        row->Add(new wxStaticText(this, wxID_ANY, WxU8("未処理の片側エッジ")), 0, wxALL, 4);
        top->Add(row);
        for (const char* line :
             {"片側エッジが黄色で表示されます。", "結果を適用するかキャンセルしてトレランスを",
              "変更し再度編み合わせしてください。"})
            top->Add(new wxStaticText(this, wxID_ANY, WxU8(line)), 0, wxLEFT | wxRIGHT, 6);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(new wxButton(this, wxID_OK, WxU8("適用")), 0, wxALL, 4);
        buttons->Add(new wxButton(this, wxID_CANCEL, WxU8("キャンセル")), 0, wxALL, 4);
        top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 4);
        SetSizerAndFit(top);
        Bind(wxEVT_BUTTON, &KxstitchDIALOG2::OnApply, this, wxID_OK);
        Bind(wxEVT_BUTTON, &KxstitchDIALOG2::OnCancel, this, wxID_CANCEL);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CancelResult(); });
        if (!Windows().makeCurrent || Windows().makeCurrent()) {
            if (KxdrawITEM* item = flow.op.MakeOpenEdgesItem())
                KxGetDispItems().displayItems.AppendRef(item);
        }
    }
    ~KxstitchDIALOG2() override { KxGetDispItems().RemoveItem(kDrawStitch); }

  private:
    void OnApply(wxCommandEvent&);
    void OnCancel(wxCommandEvent&) { CancelResult(); }
    void CancelResult();

    KxstitchFLOW& flow;
};

// "編み合せトレランスを入力": the one-sided edges of the picks and the two tolerances.
class KxstitchDIALOG1 : public wxDialog
{
  public:
    KxstitchDIALOG1(wxWindow* parent, KxstitchBASE& op)
        : wxDialog(parent, wxID_ANY, WxU8("編み合せトレランスを入力")), flow(op)
    {
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(this, kCtlCount, wxString::Format("%d", flow.oneSided)), 0, wxALL, 4);
        row->Add(new wxStaticText(this, wxID_ANY, WxU8("選択した要素の片側エッジ。")), 0, wxALL, 4);
        top->Add(row);
        auto* box = new wxStaticBoxSizer(wxVERTICAL, this, WxU8("編み合わせトレランス:"));
        auto* grid = new wxFlexGridSizer(2, 4, 4);
        grid->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, WxU8("頂点トレランス:")), 0,
                  wxALIGN_CENTER_VERTICAL);
        vertex = new wxTextCtrl(box->GetStaticBox(), kCtlVertex, Real(flow.vertexTol));
        grid->Add(vertex);
        edgeLabel = new wxStaticText(box->GetStaticBox(), kCtlEdgeLabel, WxU8("エッジ精度:"));
        grid->Add(edgeLabel, 0, wxALIGN_CENTER_VERTICAL);
        edge = new wxTextCtrl(box->GetStaticBox(), kCtlEdge, Real(flow.edgeTol));
        grid->Add(edge);
        box->Add(grid, 0, wxALL, 4);
        top->Add(box, 0, wxALL | wxEXPAND, 4);
        edgeLabel->Enable(flow.EdgeEnabledP());
        edge->Enable(flow.EdgeEnabledP());
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(new wxButton(this, kCtlDefaults, WxU8("ディフォルトのトレランスを使用")), 0, wxALL, 4);
        buttons->Add(new wxButton(this, kCtlStitch, WxU8("編み合わせ")), 0, wxALL, 4);
        buttons->Add(new wxButton(this, wxID_CANCEL, WxU8("キャンセル")), 0, wxALL, 4);
        top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 4);
        SetSizerAndFit(top);
        Bind(wxEVT_BUTTON, &KxstitchDIALOG1::OnDefaults, this, kCtlDefaults);
        Bind(wxEVT_BUTTON, &KxstitchDIALOG1::OnStitch, this, kCtlStitch);
        Bind(
            wxEVT_BUTTON, [](wxCommandEvent&) { KxoperMANAGER::theManager().Cancel(nullptr); }, wxID_CANCEL);
        Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) { KxoperMANAGER::theManager().Cancel(nullptr); });
    }

    KxstitchFLOW flow;

  private:
    void OnDefaults(wxCommandEvent&)
    {
        flow.UseDefaults();
        vertex->ChangeValue(Real(flow.vertexTol));
        edge->ChangeValue(Real(flow.edgeTol));
    }

    void OnStitch(wxCommandEvent&)
    {
        switch (flow.Stitch(KxU16Of(vertex->GetValue()), KxU16Of(edge->GetValue()))) {
        case KxstitchFLOW::Outcome::OutOfRange:
            wxMessageBox(WxU8("1e-12 から 1e+10 までの数値を入力してください。"), "Quorlin",
                         wxOK | wxICON_EXCLAMATION, this);
            return;
        case KxstitchFLOW::Outcome::TooSmall:
        case KxstitchFLOW::Outcome::Failed:
            return; // the message box was shown
        case KxstitchFLOW::Outcome::ShowResult: {
            auto* result = new KxstitchDIALOG2(GetParent(), flow, flow.leftCount); // owns itself
            Windows().result = result;
            Disable();
            result->Enable();
            result->Show();
            Redraw();
            return;
        }
        case KxstitchFLOW::Outcome::Done:
            Redraw(); // the dialogs are gone and the command has ended
            return;
        }
    }

    wxTextCtrl* vertex = nullptr;
    wxTextCtrl* edge = nullptr;
    wxStaticText* edgeLabel = nullptr;
};

void KxstitchDIALOG2::OnApply(wxCommandEvent&)
{
    KxGetDispItems().RemoveItem(kDrawStitch);
    if (Windows().tolerances)
        Windows().tolerances->Enable();
    flow.Apply(); // closes both dialogs and lets the command go on
    Redraw();
}

void KxstitchDIALOG2::CancelResult()
{
    KxGetDispItems().RemoveItem(kDrawStitch);
    if (Windows().tolerances)
        Windows().tolerances->Enable();
    flow.CancelResult();
    Windows().result = nullptr;
    Destroy();
    Redraw();
}

void CloseDialogs(bool disableOnly)
{
    KxstitchWNDS& w = Windows();
    if (!w.tolerances)
        return;
    if (disableOnly) {
        if (w.result)
            w.result->Disable();
        else
            w.tolerances->Disable();
        return;
    }
    if (KxstitchDIALOG2* r = std::exchange(w.result, nullptr))
        r->Destroy();
    std::exchange(w.tolerances, nullptr)->Destroy();
}

} // namespace

void KxInstallStitchWindows(wxWindow* parent, std::function<void()> redraw, std::function<bool()> makeCurrent)
{
    Windows().parent = parent;
    Windows().redraw = std::move(redraw);
    Windows().makeCurrent = std::move(makeCurrent);
    KxstitchWINDOWS& w = KxGetStitchServices().windows;
    w.openP = [] { return Windows().tolerances != nullptr; };
    w.showOpen = [] {
        wxDialog* d = Windows().result ? static_cast<wxDialog*>(Windows().result)
                                       : static_cast<wxDialog*>(Windows().tolerances);
        if (d) {
            d->Enable();
            d->Show();
        }
    };
    w.create = [](KxstitchBASE& op) {
        auto* d = new KxstitchDIALOG1(Windows().parent, op); // a top-level window owns itself
        Windows().tolerances = d;
        d->Show();
        d->Enable();
    };
    w.close = CloseDialogs;
}

namespace
{

struct MENUitem {
    int id;
    const char* caption;
    std::function<void()> start;
};

void FillMenu(wxFrame& frame, wxMenu& menu, std::span<const MENUitem> items,
              const std::function<void()>& refresh)
{
    for (const MENUitem& it : items) {
        const std::u16string text = KxUtf8ToU16(it.caption);
        KxSetMenuCaption(kMainMenu, it.id, text);
        menu.Append(WxId(it.id), Wx(text));
        frame.Bind(
            wxEVT_MENU,
            [start = it.start, refresh](wxCommandEvent&) {
                start();
                if (refresh)
                    refresh();
            },
            WxId(it.id));
    }
}

} // namespace

void KxInsertStitchMenu(wxFrame& frame, wxMenu& edit, const std::function<void()>& refresh)
{
    const MENUitem stitchItems[] = {
        {33057, "選択して編み合わせ", [] { KxStartStitchCommand(0); }},
        {33059, "選択で自動編みあわせ", [] { KxStartStitchCommand(1); }},
        {33060, "全て自動編みあわせ", [] { KxStartStitchCommand(2); }},
        {33220, "選択してポリゴンを編み合わせ", [] { KxStartPolyStitchCommand(); }},
    };
    auto* stitch = new wxMenu; // owned by the edit menu
    FillMenu(frame, *stitch, stitchItems, refresh);
    edit.Insert(0, wxID_ANY, WxU8("ボディ/サーフェスを編み合わせ"), stitch);
    // The polygon stitch follows the submenu in the edit menu itself.
    edit.Insert(1, stitch->Remove(stitch->FindItemByPosition(stitch->GetMenuItemCount() - 1)));
    edit.InsertSeparator(2);
}

wxMenu* KxAddAssemblyMenu(wxFrame& frame, wxMenuBar& bar, const std::function<void()>& refresh)
{
    const MENUitem assemblyItems[] = {
        {32848, "平坦化", [] { KxStartInstantiateCommand(); }},
        {32849, "複製", [] { KxStartCopyAssemblyCommand(); }},
        {32850, "部品を抽出", [] { KxStartExtractPartsCommand(); }},
    };
    auto* assembly = new wxMenu; // owned by the menu bar
    FillMenu(frame, *assembly, assemblyItems, refresh);
    bar.Append(assembly, WxU8("アセンブリ"));
    return assembly;
}
