#include "holes/KxholeOPS.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxmouseVIEW.h"
#include "display/KxpickMARK.h"
#include "foundation/Kxattri.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "holes/KxholeLIST.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxtreeUI.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxholeTABLE.h"
#include "resources/KxstringTABLE.h"

#include <string>

namespace
{

constexpr int32_t kStrColorHolesOp = 62962;   // "現在の色でボディの穴に色をつけます"
constexpr int32_t kStrColorHolesPick = 62963; // "穴の色づけ"
constexpr int32_t kStrHolesFound = 62966;     // "%1個の穴が見つかりました"
constexpr int32_t kStrHolesFilled = 62967;    // "%1個の穴が埋められました"
constexpr int32_t kStrAutoFillOp = 62968;     // "ボディの穴をフィル"
constexpr int32_t kStrAutoFillPick = 62969;   // "穴をフィル"
constexpr int32_t kStrFillHoleOp = 62971;     // "穴のフェースを選択して穴をフィル"
constexpr int32_t kStrFillHolePick = 62972;   // "ホールを形成"
constexpr int32_t kStrNotHoleFace = 62973; // "選択されたフェースは、穴の要素でありません。..."
constexpr int32_t kStrCannotFill = 62976; // "フィル出来ません。問題ある境界はハイライトされます。"
constexpr int32_t kStrFillGeneralOp = 62977; // "一般領域をフィル/削除"
constexpr int32_t kStrFillGeneralPick = 62978;
constexpr int32_t kStrInAssembly = 63072; // "アセンブリ中のエンティティは許可されません"
constexpr int32_t kStrSelectPrompt = 62359;   // "ダイアログからメニューを選択"
constexpr int32_t kStrListHolesOp = 63054;    // "ソリッドボディの穴をリスト化"
constexpr int32_t kStrListHolesPick = 63055;  // "穴をリスト化"
constexpr int32_t kStrUpdateListOp = 63061;   // "ボディに全ての穴リストを表示"
constexpr int32_t kStrUpdateListPick = 63062; // "穴リストを表示するには"
constexpr int32_t kStrNoHoleLists = 63070;    // "選択したボディに穴リストがありません。"

std::u16string Count(int32_t id, int n)
{
    const std::string s = std::to_string(n);
    return KxInsertArg(KxLoadString(id), std::u16string(s.begin(), s.end()));
}

KxdbENTITY* ItemEntity(const KxargITEM& item)
{
    return item.kind == KxargITEM::kEntity ? static_cast<const KxentARGitem&>(item).Entity() : nullptr;
}

// A body of the current model that can stand for a solid.
bool BodyPickAcceptP(KxargITEM& item)
{
    if (!KxNotFaceInModelP(item)) {
        KxGetMsgStream().PutText(KxLoadString(kStrInAssembly)).EndLine();
        return false;
    }
    auto* body = dynamic_cast<KxdbBODY*>(ItemEntity(item));
    return body && KxBodySolidEnoughP(*body);
}

KxpickMETHOD* BodyPick(int32_t prompt)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(prompt));
    pick->selTypes = {KxdbTypeBody, 0};
    pick->filter = [](KxargITEM& item, const KxdrawPATH*, Kxoper&) { return BodyPickAcceptP(item); };
    return pick;
}

// A body of the current model that holds at least one saved hole list.
bool TableBodyPickAcceptP(KxargITEM& item)
{
    if (!KxNotFaceInModelP(item)) {
        KxGetMsgStream().PutText(KxLoadString(kStrInAssembly)).EndLine();
        return false;
    }
    auto* body = dynamic_cast<KxdbBODY*>(ItemEntity(item));
    if (!body)
        return false;
    if (!body->holeTables.empty())
        return true;
    KxHoleWarnBox(KxLoadString(kStrNoHoleLists));
    return false;
}

KxdbBODY* PickedBody(const Kxoper& op)
{
    for (const KxrPTR<KxargITEM>& item : op.Items(0))
        if (auto* b = dynamic_cast<KxdbBODY*>(ItemEntity(*item)))
            return b;
    return nullptr;
}

struct KxwaitCURSOR {
    KxwaitCURSOR()
    {
        if (KxoperMANAGER::theManager().ui.beginWaitCursor)
            KxoperMANAGER::theManager().ui.beginWaitCursor();
    }
    ~KxwaitCURSOR()
    {
        if (KxoperMANAGER::theManager().ui.endWaitCursor)
            KxoperMANAGER::theManager().ui.endWaitCursor();
    }
};

// The holes of the body, filtered by the options (none dropped); faces: every face of every hole,
// held for the clean-up of "pHls".
void FindAndFilter(KxdbBODY& body, bool mark, std::vector<std::unique_ptr<Kxahole>>& holes,
                   std::vector<KxrPTR<KxdbFACE>>& faces)
{
    Kxtolerances& tol = KxGetTolerances();
    KxBodyFindHoles(body, holes, mark, tol, false);
    for (const std::unique_ptr<Kxahole>& h : holes)
        for (KxdbFACE* f : h->Faces())
            faces.emplace_back(f);
    KxFilterHoles(holes, KxGetHoleOptions(), false, tol, KxActiveLcs());
}

void CleanUp(std::vector<std::unique_ptr<Kxahole>>& holes, std::vector<KxrPTR<KxdbFACE>>& faces)
{
    for (const KxrPTR<KxdbFACE>& f : faces)
        KxAttriRemove(f->Attributes(), KxHoleListKey);
    holes.clear();
    faces.clear();
}

void Redraw()
{
    KxGetDispState().flags |= kDispRedraw;
}

// The hole list window's close callback: suspended, it is disabled; cancelled, it goes.
void CloseList(int flag, KxmodalessMETHOD&)
{
    KxholeUI& ui = KxGetHoleUI();
    if (flag == 1) {
        if (ui.enableList)
            ui.enableList(false);
        return;
    }
    if (ui.destroyList)
        ui.destroyList();
    KxTheHoleList().reset();
    KxoperMANAGER::Flags() &= ~uint32_t(0x1E00);
}

void CloseTables(int flag, KxmodalessMETHOD&)
{
    KxholeUI& ui = KxGetHoleUI();
    if (flag == 1) {
        if (ui.enableTables)
            ui.enableTables(false);
        return;
    }
    if (ui.destroyTables)
        ui.destroyTables();
    KxTheHoleTables().reset();
}

void ShowList(KxholeLIST& list)
{
    KxholeUI& ui = KxGetHoleUI();
    if (ui.showList)
        ui.showList(list);
    if (ui.enableList)
        ui.enableList(true);
}

// The list operation's window step: an open list is shown again (a resumed operation); otherwise
// the options are asked and the list is made for the picked body.
void OpenListForBody(Kxoper* op)
{
    Redraw();
    if (std::unique_ptr<KxholeLIST>& list = KxTheHoleList()) {
        ShowList(*list);
        return;
    }
    KxdbBODY* body = op ? PickedBody(*op) : nullptr;
    KxholeUI& ui = KxGetHoleUI();
    if (!body || (ui.optionDialog && !ui.optionDialog(1))) {
        KxoperMANAGER::theManager().Cancel(nullptr);
        return;
    }
    auto list = std::make_unique<KxholeLIST>();
    list->oper = op;
    {
        KxwaitCURSOR wait;
        list->InitForBody(*body, KxGetHoleOptions(), KxGetTolerances());
    }
    KxTheHoleList() = std::move(list);
    ShowList(*KxTheHoleList());
}

void OpenTables(Kxoper* op)
{
    std::unique_ptr<KxholeLISTtable>& tables = KxTheHoleTables();
    KxdbBODY* body = op ? PickedBody(*op) : nullptr;
    if (!tables) {
        if (!body)
            return;
        tables = std::make_unique<KxholeLISTtable>(*body);
        tables->oper = op;
    }
    KxholeUI& ui = KxGetHoleUI();
    if (ui.showTables)
        ui.showTables(*tables);
    if (ui.enableTables)
        ui.enableTables(true);
}

void OpenListForTable(Kxoper* op)
{
    auto* update = dynamic_cast<KxupdateHOLElist*>(op);
    if (!update)
        return;
    if (KxdbBODY* body = PickedBody(*update))
        KxUnpick(body);
    Redraw();
    if (std::unique_ptr<KxholeLIST>& list = KxTheHoleList()) {
        ShowList(*list);
        return;
    }
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!update->tableToOpen || !model)
        return;
    auto list = std::make_unique<KxholeLIST>();
    list->oper = op;
    {
        KxwaitCURSOR wait;
        list->InitForTable(*update->tableToOpen, *model, KxGetTolerances());
    }
    KxTheHoleList() = std::move(list);
    ShowList(*KxTheHoleList());
    update->listOpen = true;
}

} // namespace

KxholeUI& KxGetHoleUI()
{
    static KxholeUI ui; // filled by the window at start-up
    return ui;
}

KxholeOPTIONS& KxGetHoleOptions()
{
    static KxholeOPTIONS options; // the program's one record
    return options;
}

void KxResetHoleOptions()
{
    KxGetHoleOptions() = KxholeOPTIONS{};
}

// ---------------------------------------------------------------------------

KxcolorHOLES::KxcolorHOLES() : Kxoper(kStrColorHolesOp, 1)
{
    AddMethod(BodyPick(kStrColorHolesPick));
}

bool KxcolorHOLES::Execute()
{
    KxdbBODY* body = PickedBody(*this);
    if (!body)
        return false;
    if (const auto& dialog = KxGetHoleUI().optionDialog; dialog && !dialog(1))
        return false;
    int coloured = 0;
    {
        KxwaitCURSOR wait;
        const KxholeOPTIONS& o = KxGetHoleOptions();
        const bool mark =
            o.mode == KxholeOPTIONS::kFillable || (o.mode == KxholeOPTIONS::kCriteria && o.fillableOnly);
        std::vector<std::unique_ptr<Kxahole>> holes;
        std::vector<KxrPTR<KxdbFACE>> faces;
        FindAndFilter(*body, mark, holes, faces);
        Kxcolor* colour = KxGetColorTable().Current();
        for (const std::unique_ptr<Kxahole>& h : holes) {
            if (!h->selected)
                continue;
            for (KxdbFACE* f : h->Faces())
                f->SetColor(colour);
            ++coloured;
        }
        CleanUp(holes, faces);
    }
    KxGetMsgStream().PutText(Count(kStrHolesFound, coloured)).EndLine();
    KxGetDispState().flags |= kDispRedraw;
    return true;
}

KxautoFILLholes::KxautoFILLholes() : Kxoper(kStrAutoFillOp, 1)
{
    AddMethod(BodyPick(kStrAutoFillPick));
}

bool KxautoFILLholes::Execute()
{
    KxdbBODY* body = PickedBody(*this);
    if (!body)
        return false;
    if (const auto& dialog = KxGetHoleUI().optionDialog; dialog && !dialog(0))
        return false;
    int found = 0, filled = 0;
    {
        KxwaitCURSOR wait;
        std::vector<std::unique_ptr<Kxahole>> holes;
        std::vector<KxrPTR<KxdbFACE>> faces;
        FindAndFilter(*body, true, holes, faces);
        for (const std::unique_ptr<Kxahole>& h : holes) {
            // A fill clears the selection of the holes that shared a surrounding face.
            if (!h->selected)
                continue;
            ++found;
            if (h->Fill(KxGetTolerances()) == -1)
                ++filled;
        }
        CleanUp(holes, faces);
    }
    KxGetMsgStream().PutText(Count(kStrHolesFound, found)).EndLine();
    KxGetMsgStream().PutText(Count(kStrHolesFilled, filled)).EndLine();
    KxRebuildBodyDisplay(*body);
    return true;
}

KxfillAHOLE::KxfillAHOLE() : KxfillAHOLE(kStrFillHoleOp, kStrFillHolePick, true) {}

KxfillAHOLE::KxfillAHOLE(int32_t id, int32_t prompt, bool complete) : Kxoper(id, 1), completeHole(complete)
{
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(prompt));
    pick->selTypes = {KxdbTypeFace, 0};
    const bool hole = complete;
    pick->filter = [hole](KxargITEM& item, const KxdrawPATH* path, Kxoper& op) {
        auto* face = dynamic_cast<KxdbFACE*>(ItemEntity(item));
        if (!face)
            return false;
        if (!op.Items(0).empty())
            return KxSameBodyAdjacentFaceP(*face, path, op, 0);
        KxdbBODY* body = face->GetBody();
        if (!body || !KxBodySolidEnoughP(*body))
            return false;
        if (!hole)
            return true;
        // The first face must belong to a recognised hole.
        KxwaitCURSOR wait;
        std::vector<std::unique_ptr<Kxahole>> holes;
        KxBodyFindHoles(*body, holes, false, KxGetTolerances(), false);
        for (const std::unique_ptr<Kxahole>& h : holes)
            if (h->HasFaceP(face))
                return true;
        KxGetMsgStream().PutText(KxLoadString(kStrNotHoleFace)).EndLine();
        return false;
    };
    AddMethod(pick);
}

bool KxfillAHOLE::Execute()
{
    KxgeneralHOLE hole;
    const KxdrawPATH* path = pickMarks.empty() ? nullptr : KxdrawPATH::IfNotEmpty(pickMarks[0].path.get());
    for (const KxrPTR<KxargITEM>& item : Items(0))
        if (auto* f = dynamic_cast<KxdbFACE*>(ItemEntity(*item)))
            if (!hole.HasFaceP(f))
                hole.faces.push_back(f);
    if (hole.faces.empty())
        return false;
    KxdbBODY* body = hole.faces[0]->GetBody();
    if (completeHole && body) {
        // The other faces of the hole that holds the first face.
        std::vector<std::unique_ptr<Kxahole>> holes;
        KxBodyFindHoles(*body, holes, false, KxGetTolerances(), false);
        for (const std::unique_ptr<Kxahole>& h : holes)
            if (h->HasFaceP(hole.faces[0])) {
                for (KxdbFACE* f : h->Faces())
                    if (!hole.HasFaceP(f))
                        hole.faces.push_back(f);
                break;
            }
    }
    const int failed = hole.Fill(KxGetTolerances());
    if (failed == -1) {
        if (body)
            KxRebuildBodyDisplay(*body);
        return true;
    }
    if (failed >= 0 && size_t(failed) < hole.ends.size())
        for (KxdbEDGE* e : hole.ends[size_t(failed)]->ring)
            KxAppendCosmetic(new KxcosmeticENT(e, path, 0));
    KxGetMsgStream().PutText(KxLoadString(kStrCannotFill)).EndLine();
    KxGetDispState().flags |= kDispRedraw;
    return false;
}

KxfillGENERAL::KxfillGENERAL() : KxfillAHOLE(kStrFillGeneralOp, kStrFillGeneralPick, false) {}

KxlistHOLES::KxlistHOLES() : Kxoper(kStrListHolesOp, 2)
{
    AddMethod(BodyPick(kStrListHolesPick));
    AddMethod(new KxmodalessMETHOD(1, KxLoadString(kStrSelectPrompt), OpenListForBody, CloseList));
}

KxupdateHOLElist::KxupdateHOLElist() : Kxoper(kStrUpdateListOp, 3)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(kStrUpdateListPick));
    pick->selTypes = {KxdbTypeBody, 0};
    pick->filter = [](KxargITEM& item, const KxdrawPATH*, Kxoper&) { return TableBodyPickAcceptP(item); };
    AddMethod(pick);
    AddMethod(new KxmodalessMETHOD(1, KxLoadString(kStrSelectPrompt), OpenTables, CloseTables));
}

void KxupdateHOLElist::OpenTable(KxholeTABLE* table)
{
    if (!table)
        return;
    KxholeUI& ui = KxGetHoleUI();
    if (ui.destroyTables)
        ui.destroyTables();
    KxTheHoleTables().reset();
    tableToOpen = table;
    AddMethod(new KxmodalessMETHOD(1, KxLoadString(kStrSelectPrompt), OpenListForTable, CloseList));
    if (curMethod < MethodCount())
        argTable[size_t(curMethod)].emplace_back(new KxintARGitem(1));
    KxoperMANAGER::theManager().SkipArgument();
}

bool KxHoleListDialogOpP(const Kxoper* op)
{
    if (!op || !KxTheHoleList())
        return false;
    if (op->opId == kStrListHolesOp)
        return true;
    const auto* update = dynamic_cast<const KxupdateHOLElist*>(op);
    return update && update->listOpen;
}

void KxPromptAfterPickMode(bool unselect)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    const Kxoper* op = mgr.Current();
    if (unselect ? !op || (KxHoleListDialogOpP(op) && (KxoperMANAGER::Flags() & KxPICK_HOLELIST))
                 : KxHoleListDialogOpP(op))
        return;
    mgr.PromptNext();
}

void KxHoleListDecimalsChanged()
{
    if (KxHoleListDialogOpP(KxoperMANAGER::theManager().Current()))
        KxTheHoleList()->RefreshTexts();
}

namespace
{

// The current operation's window step counts as answered when it is a hole-list operation's.
void AnswerListStep()
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    const Kxoper* op = mgr.Current();
    if (op && (op->opId == kStrListHolesOp || op->opId == kStrUpdateListOp))
        if (const KxargMETHOD* m = op->CurrentMethod(); m && m->kind == KxargMETHOD::Modeless)
            mgr.SkipArgument();
}

} // namespace

bool KxFinishHoleList()
{
    std::unique_ptr<KxholeLIST>& list = KxTheHoleList();
    if (!list || list->Save() != KxholeLIST::SaveResult::Saved)
        return false;
    KxoperMANAGER::Flags() &= ~uint32_t(0x1E00);
    KxholeUI& ui = KxGetHoleUI();
    if (ui.destroyList)
        ui.destroyList();
    list.reset();
    Redraw();
    AnswerListStep();
    return true;
}

void KxFinishHoleTables()
{
    KxholeUI& ui = KxGetHoleUI();
    if (ui.destroyTables)
        ui.destroyTables();
    KxTheHoleTables().reset();
    AnswerListStep();
}

void KxRebuildBodyDisplay(KxdbBODY& body)
{
    KxUnpick(&body);
    // Without its fineness record the body is meshed again: the faces a fill changed are drawn
    // as they are now, not as their old lists (the hole still in them) show them.
    body.ClearCaches();
    KxPrepareEntDisplays({KxrPTR<KxdbTOPent>(&body)});
    if (const auto& rebuild = KxoperMANAGER::theManager().ui.rebuildModelDisplay)
        rebuild();
    if (KxtreeUI* tree = KxTheTreeUI())
        tree->RefreshTree();
    Redraw();
}

bool KxStartHoleCommand(int32_t menuId)
{
    switch (menuId) {
    case KxCmdColorHoles:
        return KxStartOperByID(kStrColorHolesOp);
    case KxCmdAutoFillHoles:
        return KxStartOperByID(kStrAutoFillOp);
    case KxCmdFillHole:
        return KxStartOperByID(kStrFillHoleOp);
    case KxCmdFillGeneral:
        return KxStartOperByID(kStrFillGeneralOp);
    case KxCmdListHoles:
        return KxStartOperByID(kStrListHolesOp);
    case KxCmdUpdateHoleList:
        return KxStartOperByID(kStrUpdateListOp);
    default:
        return false;
    }
}

namespace
{

// The hole commands' part of the command table: one line an id.
constexpr KxoperENTRY kHoleOpers[] = {
    {kStrColorHolesOp, KxMakeOper<KxcolorHOLES>}, {kStrAutoFillOp, KxMakeOper<KxautoFILLholes>},
    {kStrFillHoleOp, KxMakeOper<KxfillAHOLE>},    {kStrFillGeneralOp, KxMakeOper<KxfillGENERAL>},
    {kStrListHolesOp, KxMakeOper<KxlistHOLES>},   {kStrUpdateListOp, KxMakeOper<KxupdateHOLElist>},
};

} // namespace

void KxInstallHoleOpers()
{
    KxRegisterOpers(kHoleOpers);
}
