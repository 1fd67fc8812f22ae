// The view's context menus and their commands, image export and printing.
#include "program/window/CQuorlinViewCMD.h"

#include <GL/gl.h>

#include <memory>

#include <wx/button.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/print.h>
#include <wx/sizer.h>

#include "app/KxoptionFORMS.h"
#include "app/KxpopupFORMS.h"
#include "app/KxopenMODEL.h"
#include "app/KxprogMETER.h"
#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "display/KxoccurCOLOR.h"
#include "display/KxpickMARK.h"
#include "display/KxprintIMAGE.h"
#include "foundation/KxmsgSTREAM.h"
#include "holes/KxholeLIST.h"
#include "holes/KxholeOPS.h"
#include "interaction/KxdeleteENT.h"
#include "interaction/KxlcsOPS.h"
#include "interaction/Kxoper.h"
#include "interaction/KxtreeUI.h"
#include "model/KxdbLCS.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "foundation/KxnameTABLE.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "program/window/CMainFrame.h"
#include "program/window/CQuorlinView.h"
#include "program/window/KxcolorDIALOGS.h"
#include "program/window/KxpageDIALOGS.h"
#include "program/window/KxpopupDIALOGS.h"
#include "program/window/KxcustomVIEW.h"
#include "program/window/KxworkerTASK.h"
#include "program/window/KxwxIDS.h"
#include "resources/KxmenuTABLE.h"
#include "resources/KxstringTABLE.h"
#include "interaction/KxblankOPS.h"
#include "interaction/KxcolorCMDS.h"
#include "interaction/KxentINFO.h"

namespace
{

constexpr int kMainMenu = 128;
constexpr int32_t kStrChooseFile = 62345;
constexpr int32_t kStrEnterName = 62943;
constexpr int32_t kStrNameTaken = 62944;
constexpr int32_t kStrNoPopupInDrawing = 63071;
constexpr int32_t kStrTwoSidedPrompt = 62462;
constexpr int32_t kStrOneSidedPrompt = 62463;
constexpr int32_t kStrCurrentCaption = 62464;
constexpr int32_t kStrCurrentLabel = 62465;
constexpr int32_t kStrBackgroundCaption = 62466;
constexpr int32_t kStrBackgroundLabel = 62467;
constexpr int32_t kStrColourLabel = 62468;
constexpr int32_t kStrNoPrinter = 62839;
constexpr int32_t kStrHiResPrinting = 62840;
constexpr int32_t kStrHiResPrinted = 62841;

struct MenuITEM {
    int id;
    const char* caption;
};

const MenuITEM kEntityItems[] = {{kCmdEntProperties, "プロパティを表示"},
                                 {kCmdEntColor, "色変更"},
                                 {kCmdEntHide, "隠す"},
                                 {kCmdEntDelete, "削除"},
                                 {kCmdEntRename, "名前を変更"}};

const MenuITEM kLcsItems[] = {{kCmdLcsProperties, "プロパティを表示"},
                              {kCmdSetActiveLcs, "アクティブなローカル座標系に設定"},
                              {kCmdLcsHide, "隠す"},
                              {kCmdLcsDelete, "削除"}};

const MenuITEM kBackgroundItems[] = {{kCmdBackgroundColor, "背景色"},
                                     {kCmdCurrentColor, "現在の色を選択"},
                                     {0, nullptr},
                                     {kCmdViewFront, "正面"},
                                     {kCmdViewFront + 1, "背面"},
                                     {kCmdViewFront + 2, "左側面"},
                                     {kCmdViewFront + 3, "右側面"},
                                     {kCmdViewFront + 4, "平面"},
                                     {kCmdViewFront + 5, "底面"},
                                     {kCmdViewIso, "アイソメ"},
                                     {kCmdViewNonIso, "非アイソメトリック"},
                                     {0, nullptr},
                                     {kCmdCustomView, "カスタム・ビュー"},
                                     {kCmdViewAll, "すべて表示"},
                                     {kCmdSelectLcs, "LCSを選択"},
                                     {kCmdGlobalLcs, "グローバルへ戻る"},
                                     {0, nullptr},
                                     {kCmdTwoSidedEdge, "両側色付け"},
                                     {kCmdOneSidedEdge, "片側色付け"},
                                     {0, nullptr},
                                     {kCmdLineWidth, ".5"},
                                     {kCmdLineWidth + 1, "1."},
                                     {kCmdLineWidth + 2, "1.5"},
                                     {kCmdLineWidth + 3, "2."},
                                     {kCmdLineWidth + 4, "2.5"},
                                     {kCmdLineWidth + 5, "3."}};

std::unique_ptr<wxMenu> BuildMenu(int menuId, std::span<const MenuITEM> items)
{
    auto menu = std::make_unique<wxMenu>();
    for (const MenuITEM& it : items) {
        if (!it.caption) {
            menu->AppendSeparator();
            continue;
        }
        const std::u16string caption = KxUtf8ToU16(it.caption);
        KxSetMenuCaption(menuId, it.id, caption);
        if (it.id >= kCmdLineWidth && it.id <= kCmdLineWidth + 5)
            menu->AppendCheckItem(WxId(it.id), Wx(caption));
        else
            menu->Append(WxId(it.id), Wx(caption));
    }
    return menu;
}

KxdbMODEL* Model()
{
    return KxGetModelHolder().model;
}

CMainFrame* Frame(wxWindow* w)
{
    return dynamic_cast<CMainFrame*>(wxGetTopLevelParent(w));
}

// The face-or-body question of a right click on a face: 0 face, 1 body, -1 cancel.
class KxpopselectENTITY : public wxDialog
{
  public:
    KxpopselectENTITY(wxWindow* parent, wxPoint at) : wxDialog(parent, wxID_ANY, wxEmptyString, at)
    {
        auto* sizer = new wxBoxSizer(wxVERTICAL); // owned by the dialog
        for (const KxpopBUTTON& button : kKxFaceOrBodyButtons) {
            auto* b = new wxButton(this, button.id, wxString::FromUTF8(button.text)); // owned by the dialog
            b->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
                answer = KxFaceOrBodyAnswer(event.GetId());
                EndModal(wxID_OK);
            });
            sizer->Add(b, 0, wxEXPAND | wxALL, 2);
        }
        SetSizerAndFit(sizer);
        Move(at);
    }
    int answer = -1;
};

// A colour chosen in the colour chooser, as a colour of the table; null on Cancel.
Kxcolor* ChooseColor(wxWindow* parent, const Kxcolor* initial, const std::u16string& title)
{
    const std::optional<KxchosenCOLOR> c =
        KxChooseColor(parent, initial, title, KxLoadString(kStrColourLabel));
    return c ? KxGetColorTable().FindOrAdd(c->r, c->g, c->b, 0.0, 1.0) : nullptr;
}

// The page setup's caption centred below the picture placed at r.
void PrintCaption(wxDC& dc, const KxprintRECT& r)
{
    const KxpageSETUP& setup = KxGetPageSetup();
    if (setup.caption.empty())
        return;
    wxFont font(wxFontInfo(wxSize(0, dc.GetPPI().y * setup.captionSize / 72)).Family(wxFONTFAMILY_SWISS));
    dc.SetFont(font);
    dc.SetTextForeground(*wxBLACK);
    const wxString text = Wx(setup.caption);
    const wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, int(r.left + (r.right - r.left - extent.x) / 2), int(r.bottom + 1.1 * extent.y));
}

// The printed page: the captured picture placed by the page setup, the caption below it.
class KxviewPRINTOUT : public wxPrintout
{
  public:
    explicit KxviewPRINTOUT(KxpackedDIB image)
        : wxPrintout(wxString::FromUTF8("Quorlin")), image(std::move(image))
    {
    }
    bool HasPage(int page) override { return page == 1; }
    void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override
    {
        *minPage = *maxPage = *from = *to = 1;
    }
    bool OnPrintPage(int) override
    {
        wxDC* dc = GetDC();
        const int w = KxDibWidth(image.bytes), h = KxDibHeight(image.bytes);
        if (!dc || w <= 0 || h <= 0)
            return false;
        wxImage picture(w, h);
        std::vector<uint8_t> rows(size_t(w) * size_t(h) * 3);
        std::vector<uint8_t*> rowPtrs(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            rowPtrs[size_t(y)] = &rows[size_t(y) * size_t(w) * 3];
        if (!KxDibToRgbRows(&image, w * 3, rowPtrs, nullptr))
            return false;
        std::copy(rows.begin(), rows.end(), picture.GetData());
        int pw = 0, ph = 0;
        dc->GetSize(&pw, &ph);
        const wxSize ppi = dc->GetPPI();
        const KxpageSETUP& setup = KxGetPageSetup();
        const KxprintRECT r = KxPlacePrintImage(w, h, pw, ph, ppi.x, ppi.y, setup);
        const int dw = std::max(1, int(r.right - r.left)), dh = std::max(1, int(r.bottom - r.top));
        dc->DrawBitmap(wxBitmap(picture.Scale(dw, dh, wxIMAGE_QUALITY_HIGH)), int(r.left), int(r.top));
        PrintCaption(*dc, r);
        return true;
    }

  private:
    KxpackedDIB image;
};

// The page of the high-resolution print: the view rendered afresh for the printer's resolution on
// the worker thread, in a context of its own, then placed on the page with the caption below it.
class KxhiResPRINTOUT : public wxPrintout
{
  public:
    KxhiResPRINTOUT(CQuorlinView* view, const wxString& name) : wxPrintout(name), view(view) {}
    bool HasPage(int page) override { return page == 1; }
    void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override
    {
        *minPage = *maxPage = *from = *to = 1;
    }
    bool OnPrintPage(int) override
    {
        wxDC* dc = GetDC();
        if (!dc || !dc->IsOk()) {
            KxGetMsgStream().PutErrorTag().PutText(KxLoadString(kStrNoPrinter)).EndLine();
            return false;
        }
        int pw = 0, ph = 0, cw = 1, ch = 1;
        dc->GetSize(&pw, &ph);
        const wxSize ppi = dc->GetPPI();
        view->GetClientSize(&cw, &ch);
        const KxpageSETUP& setup = KxGetPageSetup();
        const KxhiResLAYOUT layout = KxLayoutHiResPrint(cw, ch, pw, ph, ppi.x, ppi.y, setup);
        KxprogMETER& meter = KxGetProgMeter();
        meter.SetEqualPhases(1);
        meter.SetPhaseTotal(2000);
        KxpackedDIB image;
        KxworkerTASK task(
            [&] {
                image = KxRenderViewImage(layout.bitmapWidth, layout.bitmapHeight, layout.printScale,
                                          layout.lineWidth, setup.whiteBackground != 0);
                if (image.bytes.empty())
                    meter.Close();
                else
                    meter.Finish();
            },
            KxLoadString(kStrHiResPrinting), view);
        task.Run();
        view->MakeCurrent();
        view->Refresh(false);
        const int w = KxDibWidth(image.bytes), h = KxDibHeight(image.bytes);
        if (w <= 0 || h <= 0)
            return false;
        wxImage picture(w, h);
        std::vector<uint8_t*> rowPtrs(static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            rowPtrs[size_t(y)] = picture.GetData() + size_t(y) * size_t(w) * 3;
        if (!KxDibToRgbRows(&image, w * 3, rowPtrs, nullptr))
            return false;
        image = {};
        const KxprintRECT& r = layout.rect;
        const int dw = std::max(1, int(r.right - r.left)), dh = std::max(1, int(r.bottom - r.top));
        if (dw != w || dh != h)
            picture.Rescale(dw, dh, wxIMAGE_QUALITY_HIGH);
        PrintCaption(*dc, r);
        dc->DrawBitmap(wxBitmap(picture), int(r.left), int(r.top));
        printed = true;
        return true;
    }
    bool PrintedP() const { return printed; }

  private:
    CQuorlinView* view;
    bool printed = false;
};

void EchoMenuPath(int menu, int command)
{
    KxGetMsgStream().PutMenuPath(menu, command).EndLine();
}

} // namespace

int KxLineWidthItem(double width)
{
    static constexpr double kBelow[] = {0.6, 1.1, 1.6, 2.1, 2.6, 3.1};
    for (int i = 0; i < 6; ++i)
        if (width < kBelow[i])
            return kCmdLineWidth + i;
    return -1;
}

void CQuorlinView::RebuildModelDisplay()
{
    if (KxdbMODEL* m = Model(); m && MakeCurrent())
        KxModelDisplayList(*m);
}

void CQuorlinView::EndContextPick()
{
    if (!contextEnt)
        return;
    KxRemoveCosmeticEnt(contextEnt.get(), contextPath.get());
    contextEnt.reset();
    contextPath.reset();
    Refresh(false);
}

void CQuorlinView::ShowContextMenu(int x, int y)
{
    KxviewPARAMS& params = KxGetViewParams();
    params.interactionFlags |= KxCONTEXT_PICK;
    std::vector<KxpickHIT> hits = KxPickInView(x, y, 5, 5);
    params.interactionFlags &= ~KxCONTEXT_PICK;
    if (hits.empty()) {
        std::unique_ptr<wxMenu> menu = BuildMenu(kMenuBackground, kBackgroundItems);
        menu->Enable(WxId(kCmdGlobalLcs), KxActiveLcs() != nullptr);
        if (const int item = KxLineWidthItem(params.lineWidth); item != -1)
            menu->Check(WxId(item), true);
        PopupMenu(menu.get(), x, y);
        return;
    }
    if (KxGetDispItems().context == kContextDrawing) {
        wxMessageBox(Wx(KxLoadString(kStrNoPopupInDrawing)), "Quorlin", wxOK | wxICON_WARNING, this);
        return;
    }
    KxpickHIT& hit = hits.front();
    KxdbENTITY* entity = hit.entity;
    const bool running = KxoperMANAGER::theManager().Current() != nullptr;
    if (entity->TypeCode() == KxdbTypeLcs) {
        std::unique_ptr<wxMenu> menu = BuildMenu(kMenuLcs, kLcsItems);
        menu->Enable(WxId(kCmdLcsDelete), !running);
        menu->Enable(WxId(kCmdSetActiveLcs), !running);
        OpenContextMenu(*menu, entity, hit.path, x, y);
        return;
    }
    std::unique_ptr<wxMenu> menu = BuildMenu(kMenuEntity, kEntityItems);
    // An occurrence inside an assembly is deleted too (with every other occurrence of it).
    bool canDelete = !running;
    if (entity->TypeCode() == KxdbTypeFace) {
        auto* face = static_cast<KxdbFACE*>(entity);
        KxdbBODY* body = face->GetBody();
        if (body && body->FaceCount() > 1) {
            KxpopselectENTITY ask(this, ClientToScreen(wxPoint(x, y)));
            ask.ShowModal();
            if (ask.answer == -1)
                return;
            if (ask.answer == 1) {
                entity = body;
            } else {
                canDelete = false;
                // While the hole list runs, the face's listed holes are selected in its window.
                if (KxHoleListDialogOpP(KxoperMANAGER::theManager().Current()) &&
                    KxTheHoleList()->SelectHolesOfFace(face) > 0)
                    RefreshView();
            }
        } else if (body) {
            entity = body;
        }
    }
    if (entity->TypeCode() == KxdbTypeEdge)
        for (int id : {kCmdEntColor, kCmdEntHide, kCmdEntDelete, kCmdEntRename})
            menu->Enable(WxId(id), false);
    menu->Enable(WxId(kCmdEntDelete), canDelete && entity->TypeCode() != KxdbTypeEdge);
    OpenContextMenu(*menu, entity, hit.path, x, y);
}

void CQuorlinView::OpenContextMenu(wxMenu& menu, KxdbENTITY* entity, const KxrPTR<KxdrawPATH>& path, int x,
                                   int y)
{
    contextEnt.reset(entity);
    contextPath = path;
    // The open model tree selects the occurrence's node (its highlight goes with the view's).
    if (KxtreeUI* tree = KxTheTreeUI())
        tree->SelectOccurrence(KxdrawPATH::IfNotEmpty(contextPath.get()), entity);
    KxAppendCosmetic(new KxcosmeticENT(entity, contextPath.get(), 1));
    Refresh(false);
    Update();
    PopupMenu(&menu, x, y);
}

void CQuorlinView::EchoContextCommand(const wxCommandEvent& event) const
{
    const bool lcs = contextEnt && contextEnt->TypeCode() == KxdbTypeLcs;
    EchoMenuPath(lcs ? kMenuLcs : kMenuEntity, CommandOfWxId(event.GetId()));
}

void CQuorlinView::OnEntProperties(wxCommandEvent& event)
{
    if (!contextEnt)
        return;
    KxmsgSTREAM& ms = KxGetMsgStream();
    EchoContextCommand(event);
    ms.PutEntity(contextEnt.get()).PutText(u" : ").EndLine();
    KxPrintEntInfo(contextPath.get(), contextEnt.get());
    if (contextEnt->TypeCode() == KxdbTypeBody)
        if (KxdbFACE* f = static_cast<KxdbBODY*>(contextEnt.get())->SingleFace())
            KxPrintEntInfo(contextPath.get(), f);
    EndContextPick();
}

void CQuorlinView::OnEntColor(wxCommandEvent&)
{
    if (!contextEnt)
        return;
    KxrPTR<KxdbENTITY> e = contextEnt;
    KxrPTR<KxdrawPATH> path = contextPath;
    Kxcolor* c = ChooseColor(this, e->GetColor(), {});
    EndContextPick();
    if (!c)
        return;
    EchoMenuPath(kMenuEntity, kCmdEntColor);
    KxApplyEntColor(path.get(), e.get(), c);
    RebuildModelDisplay();
    Refresh(false);
}

void CQuorlinView::OnEntHide(wxCommandEvent& event)
{
    if (!contextEnt)
        return;
    EchoContextCommand(event);
    KxrPTR<KxdbENTITY> e = contextEnt;
    KxrPTR<KxdrawPATH> path = contextPath;
    EndContextPick();
    KxBlankEnt(path.get(), e.get());
    RebuildModelDisplay();
    Refresh(false);
}

void CQuorlinView::OnEntDelete(wxCommandEvent& event)
{
    if (!contextEnt)
        return;
    const std::vector<KxdeletePICK> picks{{contextEnt, contextPath}};
    KxdbMODEL* model = Model();
    // The highlight of the context menu goes before the question, which may show what else goes.
    EndContextPick();
    if (!model || picks[0].entity->TypeCode() > KxdbTypePolygon)
        return;
    const auto askYes = [this, &event](int32_t question) {
        lastQuestion = question;
        const bool yes =
            wxMessageBox(Wx(KxLoadString(question)), "Quorlin", wxYES_NO | wxICON_EXCLAMATION, this) == wxYES;
        if (yes)
            EchoContextCommand(event);
        return yes;
    };
    MakeCurrent();
    if (KxConfirmDelete(picks, *model, askYes))
        RebuildModelDisplay();
    Refresh(false);
}

void CQuorlinView::OnSetActiveLcs(wxCommandEvent& event)
{
    if (!contextEnt || contextEnt->TypeCode() != KxdbTypeLcs)
        return;
    EchoContextCommand(event);
    KxSetCurrentLcs(static_cast<KxdbLCS*>(contextEnt.get()));
    EndContextPick();
}

void CQuorlinView::OnEntRename(wxCommandEvent&)
{
    if (!contextEnt)
        return;
    KxrPTR<KxdbENTITY> e = contextEnt;
    KxdbMODEL* model = Model();
    while (model) {
        const std::optional<std::u16string> entered =
            KxAskOneLine(this, KxLoadString(kStrEnterName), e->FullName());
        if (!entered)
            break;
        std::u16string name = *entered;
        while (!name.empty() && (name.back() == u' ' || name.back() == u'\t'))
            name.pop_back();
        if (model->NameTable() && model->NameTable()->Find(name)) {
            wxMessageBox(Wx(KxLoadString(kStrNameTaken)), "Quorlin", wxOK, this);
            continue;
        }
        EchoMenuPath(kMenuEntity, kCmdEntRename);
        e->SetName(model->NameTable(), name.c_str());
        break;
    }
    EndContextPick();
}

void CQuorlinView::OnLineWidth(wxCommandEvent& event)
{
    static constexpr double kWidths[] = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0};
    const int i = CommandOfWxId(event.GetId()) - kCmdLineWidth;
    if (i < 0 || i > 5)
        return;
    KxGetViewParams().lineWidth = kWidths[i];
    if (MakeCurrent())
        glLineWidth(static_cast<float>(kWidths[i]));
    RebuildModelDisplay();
    Refresh(false);
}

void CQuorlinView::OnBackgroundColor(wxCommandEvent&)
{
    EchoMenuPath(kMenuBackground, kCmdBackgroundColor);
    KxcolorTABLE& table = KxGetColorTable();
    if (const std::optional<KxchosenCOLOR> chosen =
            KxChooseColor(this, table.Background(), KxLoadString(kStrBackgroundCaption),
                          KxLoadString(kStrBackgroundLabel))) {
        Kxcolor* c = KxTakeBackground(table, chosen->r, chosen->g, chosen->b);
        if (MakeCurrent())
            glClearColor(c->rgba[0], c->rgba[1], c->rgba[2], 1.f);
        Refresh(false);
    }
}

void CQuorlinView::OnCurrentColor(wxCommandEvent&)
{
    EchoMenuPath(kMenuBackground, kCmdCurrentColor);
    ChooseCurrentColor();
}

void CQuorlinView::ChooseCurrentColor()
{
    KxcolorTABLE& table = KxGetColorTable();
    // The chooser's slider starts at the current colour's translucency.
    if (const std::optional<KxchosenCOLOR> c = KxChooseColorAlpha(
            this, table.Current(), KxLoadString(kStrCurrentCaption), KxLoadString(kStrCurrentLabel)))
        KxTakeCurrentColor(table, c->r, c->g, c->b, c->alpha);
}

void CQuorlinView::OnEdgeColor(wxCommandEvent& event)
{
    const bool twoSided = CommandOfWxId(event.GetId()) == kCmdTwoSidedEdge;
    KxcolorTABLE& table = KxGetColorTable();
    Kxcolor* c = KxChooseColorFind(this, twoSided ? table.TwoSidedEdge() : table.OneSidedEdge(),
                                   KxLoadString(twoSided ? kStrTwoSidedPrompt : kStrOneSidedPrompt),
                                   KxLoadString(kStrColourLabel));
    if (!c)
        return;
    if (twoSided)
        table.SetTwoSidedEdge(c);
    else
        table.SetOneSidedEdge(c);
    RebuildModelDisplay();
    Refresh(false);
}

void CQuorlinView::OnViewCommand(wxCommandEvent& event)
{
    const int command = CommandOfWxId(event.GetId());
    if (command == kCmdGlobalLcs) {
        EchoMenuPath(kMenuBackground, kCmdGlobalLcs);
        KxSetCurrentLcs(nullptr);
        Refresh(false);
        return;
    }
    if (command == kCmdSelectLcs) {
        KxStartSetActiveLcsCommand();
        Refresh(false);
        return;
    }
    if (command == kCmdCustomView) {
        OnCustomView();
        return;
    }
    CMainFrame* f = Frame(this);
    if (!f)
        return;
    // "すべて表示" shows everything but drawings, as the 外観 menu's first item.
    if (command == kCmdViewAll) {
        f->ShowDisplaySubset(kCmdShowAllButDrawings);
        return;
    }
    int code = 0;
    if (command >= kCmdViewFront && command <= kCmdViewFront + 5)
        code = command - kCmdViewFront + 1;
    else if (command == kCmdViewIso)
        code = 7;
    else if (command == kCmdViewNonIso)
        code = 8;
    f->StandardView(code);
}

namespace
{

// The "オプション" button under the image export's file dialog: the image-writing options.
wxWindow* ImageOptionsButton(wxWindow* parent)
{
    auto* button = new wxButton(parent, wxID_ANY, wxString::FromUTF8("オプション")); // owned by the dialog
    button->Bind(wxEVT_BUTTON,
                 [button](wxCommandEvent&) { KxImageOptionsDialog(wxGetTopLevelParent(button)); });
    return button;
}

// The window as the screen shows it, as a 24-bit DIB (empty when it cannot be read).
KxpackedDIB CaptureWindow(wxWindow* window)
{
    if (!window)
        return {};
    const wxRect r = window->GetScreenRect();
    wxBitmap shot(r.width, r.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC into(shot);
        if (!into.Blit(0, 0, r.width, r.height, &screen, r.x, r.y))
            return {};
    }
    const wxImage picture = shot.ConvertToImage();
    KxpackedDIB dib = KxNewDib24(r.width, r.height);
    if (dib.bytes.empty() || !picture.IsOk())
        return {};
    const uint64_t rowBytes = KxDibRowBytes(24, r.width);
    const unsigned char* rgb = picture.GetData();
    for (int y = 0; y < r.height; ++y) {
        // DIB rows run from the bottom up, in blue, green, red order.
        uint8_t* row =
            dib.bytes.data() + KxDibBits(dib.bytes) + rowBytes * static_cast<uint64_t>(r.height - 1 - y);
        for (int x = 0; x < r.width; ++x) {
            const unsigned char* p = rgb + 3 * (static_cast<std::size_t>(y) * r.width + x);
            row[3 * x] = p[2];
            row[3 * x + 1] = p[1];
            row[3 * x + 2] = p[0];
        }
    }
    return dib;
}

// The picture a print takes: the 3D area rendered on the page setup's background, or the whole
// window as shown.
KxpackedDIB PrintedPicture(wxWindow* view)
{
    const KxpageSETUP& setup = KxGetPageSetup();
    if (!setup.area3DOnly)
        return CaptureWindow(wxGetTopLevelParent(view));
    return KxRenderImageOffscreen(1, setup.whiteBackground != 0);
}

} // namespace

void CQuorlinView::OnCustomView()
{
    if (customView)
        return;
    Release();
    auto* dlg = new KxcustomVIEW(this); // modeless: destroys itself when closed
    customView = dlg;
    dlg->Show();
}

void CQuorlinView::CloseCustomView()
{
    if (customView)
        customView->Destroy();
}

void CQuorlinView::OnExportImage()
{
    EchoMenuPath(kMainMenu, kCmdExportImage);
    KxSetStatusText(KxLoadString(kStrChooseFile));
    const bool bmp = KxRememberedImageType() == KximageTYPE::Bmp;
    const char* filter = bmp ? "Bitmap Files (*.bmp)|*.bmp|JPeg Files (*.jpg;*.jpeg)|*.jpg;*.jpeg"
                             : "JPeg Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|Bitmap Files (*.bmp)|*.bmp";
    wxFileDialog dlg(this, Wx(KxLoadString(kStrChooseFile)), wxEmptyString, bmp ? "image.bmp" : "image.jpg",
                     filter, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    dlg.SetExtraControlCreator(&ImageOptionsButton);
    if (dlg.ShowModal() != wxID_OK) {
        KxoperMANAGER::theManager().PromptNext();
        return;
    }
    Update();
    const KxpageSETUP& setup = KxGetPageSetup();
    // The 3D area is rendered afresh at the chosen multiple; the whole window is taken as shown.
    KxpackedDIB image = setup.area3DOnly ? KxRenderImageOffscreen(setup.resolutionFactor, false)
                                         : CaptureWindow(wxGetTopLevelParent(this));
    if (!image.bytes.empty())
        KxWriteImageFile(image, std::filesystem::path(dlg.GetPath().utf8_string()));
    Refresh(false);
    KxoperMANAGER::theManager().PromptNext();
}

void CQuorlinView::OnFilePrint()
{
    KxpackedDIB image = PrintedPicture(this);
    Refresh(false);
    if (image.bytes.empty())
        return;
    wxPrinter printer;
    KxviewPRINTOUT page(std::move(image));
    printer.Print(this, &page, true);
}

void CQuorlinView::OnPrintPreview()
{
    KxpackedDIB image = PrintedPicture(this);
    Refresh(false);
    if (image.bytes.empty())
        return;
    KxpackedDIB copy = image;
    // The preview owns its two printouts; the preview frame owns the preview and deletes itself
    // when closed.
    auto preview = std::make_unique<wxPrintPreview>(new KxviewPRINTOUT(std::move(image)),
                                                    new KxviewPRINTOUT(std::move(copy)));
    if (!preview->IsOk())
        return;
    auto* frame = new wxPreviewFrame(preview.release(), wxGetTopLevelParent(this),
                                     wxString::FromUTF8("印刷プレビュー"));
    frame->Initialize();
    frame->Show();
}

void CQuorlinView::OnHiResPrint()
{
    Update();
    wxPrintDialogData data;
    data.EnablePageNumbers(false);
    data.EnableSelection(false);
    data.EnablePrintToFile(false);
    wxPrinter printer(&data);
    std::u16string name = u"Quorlin";
    if (KxdbMODEL* m = Model(); m && !m->Name().EmptyP())
        name = m->Name().Str();
    KxhiResPRINTOUT page(this, Wx(name));
    printer.Print(this, &page, true);
    if (page.PrintedP())
        KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrHiResPrinted)).EndLine();
}
