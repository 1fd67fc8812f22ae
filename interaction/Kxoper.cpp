#include "interaction/Kxoper.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/KxtreeUI.h"

#include "display/KxentDRAW.h"
#include "display/KxpickMARK.h"
#include "display/KxviewPARAMS.h"
#include "model/KxdbENTITY.h"
#include "model/KxdrawPATH.h"

#include <string>

#include "app/KxopenMODEL.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewCMDS.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kStrIdlePrompt = 62331; // "メニュー/ツールバーから操作を選択してください"
constexpr int kStrAskCancel = 62479;  // "操作 %1 をキャンセルしますか?"
constexpr int kStrCancelled = 62729;  // "操作 <%1> はキャンセルされました"
constexpr int kStrUndone = 62921;     // "直前の操作が元に戻されます！"
constexpr int kStrContinue = 62939;   // "%1を続ける"
constexpr int kAnswerNo = 7;
constexpr int kAnswerYes = 6;
constexpr int kNothingRuns = 5;
// The display state's redraw-needed bit.
constexpr uint32_t kRedrawBit = 0x0200;
constexpr uint32_t kPickModes = KxPICK_SINGLE | KxPICK_AREA | KxPICK_UNSELECT;
constexpr uint32_t kPromptBits = KxPICK_POINT | KxPICK_SINGLE | KxPICK_AREA | KxPICK_UNSELECT;

void SetRedraw()
{
    KxGetDispState().flags |= kRedrawBit;
}

// " <n> name" of an operation, as the cancel question and the resume line show it.
std::u16string NumberedName(const Kxoper& op)
{
    std::u16string s = u" <";
    for (char c : std::to_string(op.runNumber))
        s.push_back(static_cast<char16_t>(c));
    s += u"> ";
    s += op.Name();
    return s;
}

std::u16string Decimal(int32_t n)
{
    std::u16string s;
    for (char c : std::to_string(n))
        s.push_back(static_cast<char16_t>(c));
    return s;
}

// The stand-in operation of CancelAll: transient, no methods, never started.
class KxcancelALLoper : public Kxoper
{
  public:
    KxcancelALLoper() : Kxoper(0, 0) { isTransient = true; }
    bool Execute() override { return false; }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Items and methods

KxentARGitem::KxentARGitem(KxdbENTITY* e, int32_t sub0, int32_t sub1)
    : KxargITEM(kEntity), subIndex{sub0, sub1}, entity(e)
{
}

KxentARGitem::KxentARGitem(int32_t k, KxdbENTITY* e, int32_t sub0, int32_t sub1)
    : KxargITEM(k), subIndex{sub0, sub1}, entity(e)
{
}

KxsubITEM KxentARGitem::Element() const
{
    const KxdbENTITY* e = entity.get();
    if (e && e->TypeCode() == KxdbTypePolygon &&
        (subIndex[0] == KxSubItemVertex || subIndex[0] == KxSubItemFacet))
        return {subIndex[0], subIndex[1]};
    return {};
}

KxmsgARGitem KxentARGitem::MsgItem() const
{
    const KxsubITEM element = Element();
    return {entity.get(), element.kind, element.id};
}

void KxargMETHOD::Begin(Kxoper&) {}

bool KxargMETHOD::DoneP(Kxoper&)
{
    return true;
}

std::u16string KxPickPromptText(const KxargMETHOD& m, std::size_t held, bool point,
                                const std::vector<int32_t>& types)
{
    std::u16string text = KxLoadString(62340); // "選択"
    text += u' ';
    const bool anyCount = m.required == KxargMETHOD::kAnyCount;
    if (m.required >= 2 && !anyCount) {
        static constexpr int kOrdinals[] = {62334, 62335, 62336}; // "1st", "2nd", "3rd"
        if (held < 3) {
            text += KxLoadString(kOrdinals[held]);
            text += u' ';
        } else if (held == 3) {
            text += u"4th";
        } else if (held == 4) {
            text += u"5th";
        }
    } else if (anyCount && held > 0) {
        text += KxLoadString(62341); // "追加"
        text += u' ';
    }
    if (point) {
        text += KxLoadString(62343); // "点"
        text += u' ';
    }
    bool first = true;
    for (int32_t t : types) {
        if (t == 0)
            break;
        if (!first)
            text += u',';
        first = false;
        if (const char16_t* name = KxTypeName(t))
            text += name;
    }
    text += u' ';
    text += m.prompt;
    if (anyCount && held > 0)
        text += KxLoadString(62333); // "、もしくは顔アイコンをクリックして完了"
    return text;
}

namespace
{
// Items the current operation holds for its current method.
std::size_t HeldByCurrentMethod()
{
    const Kxoper* op = KxoperMANAGER::theManager().Current();
    return op ? op->Items(op->curMethod).size() : 0;
}
} // namespace

void KxpickMETHOD::ShowPrompt()
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    if (!(mgr.Flags() & kPickModes))
        mgr.Flags() |= KxPICK_SINGLE;
    if (markNo == -1)
        markNo = ++mgr.pickMark;
    else
        mgr.pickMark = markNo;
    if (mgr.Flags() & KxPICK_UNSELECT)
        KxSetStatusText(KxLoadString(62337));
    else if (mgr.Flags() & KxPICK_AREA)
        KxSetStatusText(KxLoadString(62339));
    else
        KxSetStatusText(KxPickPromptText(*this, HeldByCurrentMethod(), false, selTypes));
}

bool KxpickMETHOD::AcceptP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op)
{
    return !filter || filter(item, path, op);
}

void KxpickpntMETHOD::ShowPrompt()
{
    KxSetStatusText(KxPickPromptText(*this, HeldByCurrentMethod(), true, selTypes));
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Flags() = (mgr.Flags() & ~kPickModes) | KxPICK_POINT;
}

bool KxpickpntMETHOD::PointAcceptP(KxargITEM& item, Kxoper& op)
{
    return !pointAccept || pointAccept(item, op);
}

bool KxpickpntMETHOD::AcceptP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op)
{
    return !filter || filter(item, path, op);
}

void KxpickpntMETHOD::PointAdded(KxargITEM&, Kxoper&) {}

void KxpickpntMETHOD::PointRemoved(Kxoper&) {}

void KxpickSCRNmethod::Begin(Kxoper& op)
{
    if (screen)
        screen(op);
}

void KxpickSCRNmethod::ShowPrompt()
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    KxSetStatusText(prompt.empty() ? KxLoadString(62342) : prompt); // "スクリーン位置を選択"
    mgr.Flags() = (mgr.Flags() & ~kPickModes) | KxPICK_POINT | KxSCREEN_PROMPT;
}

void KxmodalessMETHOD::ShowPrompt()
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Flags() &= ~kPromptBits;
    KxSetStatusText(prompt.empty() ? KxLoadString(62332) : prompt); // "ダイアログ・ボックスを塗りつぶし"
    // The dialog may end the operation, and with it this method, before the call returns.
    const KxrPTR<KxargMETHOD> keep(this);
    if (const OpenFN fn = open)
        fn(mgr.Current());
}

// ---------------------------------------------------------------------------------------
// Operations

Kxoper::Kxoper(int32_t id, int methodCount) : opId(id)
{
    argTable.reserve(static_cast<std::size_t>(methodCount > 0 ? methodCount : 0));
    methods.reserve(static_cast<std::size_t>(methodCount > 1 ? methodCount : 1));
}

Kxoper::~Kxoper() = default;

bool Kxoper::Undo(int, int, int)
{
    return false;
}

void Kxoper::AddMethod(KxargMETHOD* method)
{
    methods.emplace_back(method);
    argTable.emplace_back();
}

KxargMETHOD* Kxoper::CurrentMethod() const
{
    if (curMethod < 0 || curMethod >= MethodCount())
        return nullptr;
    return methods[static_cast<std::size_t>(curMethod)].get();
}

std::u16string Kxoper::Name() const
{
    return KxLoadString(opId);
}

bool Kxoper::AddArgItem(KxargITEM* item, bool, bool)
{
    KxrPTR<KxargITEM> held(item);
    KxargMETHOD* m = CurrentMethod();
    if (!m)
        return curMethod >= MethodCount();
    if (m->kind == KxargMETHOD::EntityPick)
        SetRedraw();
    if (auto* p = dynamic_cast<KxpickpntMETHOD*>(m))
        p->PointAdded(*item, *this);
    auto& items = argTable[static_cast<std::size_t>(curMethod)];
    items.push_back(std::move(held));
    if (static_cast<int32_t>(items.size()) >= m->required && m->DoneP(*this))
        ++curMethod;
    return curMethod >= MethodCount();
}

const KxdrawPATH* Kxoper::PickedPath(const KxdbENTITY* e, std::vector<bool>& taken) const
{
    taken.resize(pickMarks.size(), false);
    for (size_t i = 0; i < pickMarks.size(); ++i)
        if (!taken[i] && pickMarks[i].entity.get() == e) {
            taken[i] = true;
            return KxdrawPATH::IfNotEmpty(pickMarks[i].path.get());
        }
    return nullptr;
}

std::vector<Kxoper::PickedENT> Kxoper::PickedEntities(int i) const
{
    std::vector<PickedENT> out;
    std::vector<bool> taken;
    for (const KxrPTR<KxargITEM>& item : Items(i)) {
        if (item->kind != KxargITEM::kEntity)
            continue;
        auto* e = dynamic_cast<KxdbTOPent*>(static_cast<const KxentARGitem&>(*item).Entity());
        if (e)
            out.push_back({e, PickedPath(e, taken)});
    }
    return out;
}

KxoperWAIT::KxoperWAIT()
{
    if (const auto& begin = KxoperMANAGER::theManager().ui.beginWaitCursor)
        begin();
}

KxoperWAIT::~KxoperWAIT()
{
    if (const auto& end = KxoperMANAGER::theManager().ui.endWaitCursor)
        end();
}

void KxPrepareEntDisplays(const std::vector<KxrPTR<KxdbTOPent>>& ents)
{
    if (KxviewWINDOW* view = KxGetViewEnv().view)
        view->MakeCurrent();
    const KxModelHolder& h = KxGetModelHolder();
    const bool wasOn = h.model && h.model->DisplayEnabledP();
    if (h.model)
        h.model->SetDisplayEnabled(false);
    for (const auto& e : ents)
        if (e)
            e->BuildMesh(h.modelSize, h.surfaceSize, 0);
    if (h.model && wasOn)
        h.model->SetDisplayEnabled(true);
}

std::span<const KxrPTR<KxargITEM>> Kxoper::Items(int i) const
{
    if (i < 0 || i >= static_cast<int>(argTable.size()))
        return {};
    return argTable[static_cast<std::size_t>(i)];
}

bool Kxoper::GetArgPoint(int i, double p1[3], double p2[3], double p3[3]) const
{
    const auto items = Items(i);
    if (items.empty() || items.front()->kind != KxargITEM::kRealArray)
        return false;
    const auto& v = static_cast<const KxdblaryARGitem&>(*items.front()).values;
    if (v.size() < 9)
        return false;
    for (int k = 0; k < 3; ++k) {
        p1[k] = v[static_cast<std::size_t>(k)];
        p2[k] = v[static_cast<std::size_t>(3 + k)];
        p3[k] = v[static_cast<std::size_t>(6 + k)];
    }
    return true;
}

void Kxoper::RemoveLastItem()
{
    if (curMethod < 0 || curMethod >= MethodCount())
        return;
    auto& items = argTable[static_cast<std::size_t>(curMethod)];
    if (items.empty())
        return;
    KxargMETHOD* m = methods[static_cast<std::size_t>(curMethod)].get();
    if (auto* p = dynamic_cast<KxpickpntMETHOD*>(m))
        p->PointRemoved(*this);
    if (items.back()->kind == KxargITEM::kEntity && !pickMarks.empty() &&
        pickMarks.back().entity.get() == static_cast<const KxentARGitem&>(*items.back()).Entity()) {
        KxUnpickPath(pickMarks.back().entity.get(), KxdrawPATH::IfNotEmpty(pickMarks.back().path.get()),
                     pickMarks.back().element);
        KxTreeNoteUnpicked(KxdrawPATH::IfNotEmpty(pickMarks.back().path.get()),
                           pickMarks.back().entity.get());
        pickMarks.pop_back();
    }
    items.pop_back();
    SetRedraw();
}

bool Kxoper::UnmarkPicks()
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    bool any = false;
    for (const PickMARK& m : pickMarks) {
        KxUnpickPath(m.entity.get(), KxdrawPATH::IfNotEmpty(m.path.get()), m.element);
        KxTreeNoteUnpicked(KxdrawPATH::IfNotEmpty(m.path.get()), m.entity.get());
    }
    pickMarks.clear();
    for (int32_t i = curMethod; i >= 0; --i) {
        if (i >= MethodCount() || methods[static_cast<std::size_t>(i)]->kind != KxargMETHOD::EntityPick)
            continue;
        if (!argTable[static_cast<std::size_t>(i)].empty())
            any = true;
        --mgr.pickMark;
    }
    if (any)
        SetRedraw();
    return any;
}

// ---------------------------------------------------------------------------------------
// The manager

namespace
{
std::unique_ptr<KxoperMANAGER>& ManagerSlot()
{
    // The operation manager (KxoperMANAGER::Reset makes a fresh one).
    static std::unique_ptr<KxoperMANAGER> slot = std::make_unique<KxoperMANAGER>();
    return slot;
}
} // namespace

KxoperMANAGER& KxoperMANAGER::theManager()
{
    return *ManagerSlot();
}

void KxoperMANAGER::Reset()
{
    ManagerSlot() = std::make_unique<KxoperMANAGER>();
}

uint32_t& KxoperMANAGER::Flags()
{
    return KxGetViewParams().interactionFlags;
}

int32_t KxOperRunCounter()
{
    return KxoperMANAGER::theManager().RunCounter();
}

int KxoperMANAGER::Ask(std::u16string_view text) const
{
    return ui.askYesNo ? ui.askYesNo(text) : kAnswerYes;
}

void KxoperMANAGER::SetStatus(std::u16string_view text) const
{
    KxSetStatusText(text);
}

void KxoperMANAGER::RedrawIfNeeded() const
{
    uint32_t& disp = KxGetDispState().flags;
    if (!(disp & kRedrawBit))
        return;
    disp &= ~kRedrawBit;
    if (const auto& redraw = KxGetWindowHooks().redraw)
        redraw();
}

int KxoperMANAGER::AskCancel()
{
    if (!current)
        return kNothingRuns;
    return Ask(KxInsertArg(KxLoadString(kStrAskCancel), NumberedName(*current)));
}

void KxoperMANAGER::Start(std::unique_ptr<Kxoper> op)
{
    if (!op)
        return;
    bool cancel = false;
    if (current && (current->isTransient || !op->isTransient)) {
        if (AskCancel() == kAnswerNo)
            return; // the new operation is dropped
        cancel = true;
    }
    SetRedraw();
    if (cancel) {
        Cancel(op.get());
        if (current && (current->isTransient || !op->isTransient)) {
            if (AskCancel() == kAnswerNo)
                return;
            Cancel(op.get());
        }
    }
    if (current && !current->isTransient && op->isTransient)
        Suspend();

    lastOpId = op->opId;
    current = std::move(op);
    lastUndoable.reset();
    if (current->runNumber == 0)
        current->runNumber = runCounter;
    KxGetMsgStream()
        .PutText(u"<")
        .PutText(Decimal(runCounter))
        .PutText(current->isTransient ? u">*-- " : u">--- ")
        .PutText(current->Name())
        .EndLine();
    ++runCounter;
    PromptNext();
}

void KxoperMANAGER::PromptNext()
{
    enableRemoveLast = false;
    enableDone = false;
    Flags() &= ~KxSCREEN_PROMPT;
    if (!current) {
        Flags() &= ~(KxDRAG_ACTIVE | KxSCREEN_PROMPT | kPromptBits);
        SetStatus(KxLoadString(kStrIdlePrompt));
        RedrawIfNeeded();
        if (ui.endWaitCursor)
            ui.endWaitCursor();
        return;
    }
    if (current->curMethod >= current->MethodCount()) {
        Flags() &= ~(KxSCREEN_PROMPT | kPromptBits);
        RunCurrent();
        return;
    }
    KxargMETHOD* m = current->CurrentMethod();
    if (!current->Items(current->curMethod).empty()) {
        if (m->kind == KxargMETHOD::EntityPick || m->kind == KxargMETHOD::PointPick)
            enableRemoveLast = true;
    } else {
        m->Begin(*current);
    }
    if (m->required == KxargMETHOD::kAnyCount)
        enableDone = true;
    RedrawIfNeeded();
    m->ShowPrompt();
}

void KxoperMANAGER::RunCurrent()
{
    if (ui.beginWaitCursor)
        ui.beginWaitCursor();
    Kxoper* running = current.get();
    ++executeDepth;
    const bool changed = running->Execute();
    --executeDepth;
    if (current.get() == running) {
        current->UnmarkPicks();
        if (current->UndoableP())
            lastUndoable = std::move(current);
    }
    current.reset();
    if (executeDepth == 0)
        finishing.clear();
    if (changed && ui.rebuildModelDisplay)
        ui.rebuildModelDisplay();
    if (KxtreeUI* tree = KxTheTreeUI(); changed && tree)
        tree->RefreshTree();
    Resume(false);
    PromptNext();
}

void KxoperMANAGER::Cancel(Kxoper* newOp)
{
    if (!current) {
        PromptNext();
        return;
    }
    Flags() &= ~(KxPICK_SINGLE | KxPICK_AREA | KxPICK_UNSELECT | KxPICK_HOLELIST);
    KxGetMsgStream()
        .PutInfoTag()
        .PutText(KxInsertArg(KxLoadString(kStrCancelled), Decimal(current->runNumber)))
        .EndLine();
    SetRedraw();
    if (KxargMETHOD* m = current->CurrentMethod(); m && m->kind == KxargMETHOD::Modeless) {
        auto* dlg = static_cast<KxmodalessMETHOD*>(m);
        if (dlg->close)
            dlg->close(0, *dlg);
    }
    DropPending();
    hits.Reset();
    current->UnmarkPicks();
    if (executeDepth > 0)
        finishing.push_back(std::move(current));
    else
        current.reset();
    const bool silent = suspended && !suspended->isTransient && newOp && newOp->isTransient;
    Resume(silent);
    PromptNext();
}

void KxoperMANAGER::CancelAll()
{
    KxcancelALLoper stand;
    while (current)
        Cancel(&stand);
    SetRedraw();
}

void KxoperMANAGER::Suspend()
{
    suspended = std::move(current);
    if (KxargMETHOD* m = suspended->CurrentMethod(); m && m->kind == KxargMETHOD::Modeless) {
        auto* dlg = static_cast<KxmodalessMETHOD*>(m);
        if (dlg->close)
            dlg->close(1, *dlg);
    }
    SetRedraw();
}

void KxoperMANAGER::Resume(bool silent)
{
    if (!suspended)
        return;
    if (!silent) {
        KxmsgSTREAM& ms = KxGetMsgStream();
        ms.PutText(u"------").EndLine();
        ms.PutText(KxInsertArg(KxLoadString(kStrContinue), NumberedName(*suspended))).EndLine();
    }
    current = std::move(suspended);
    SetRedraw();
}

void KxoperMANAGER::SkipArgument()
{
    if (!current)
        return;
    if (current->curMethod < current->MethodCount())
        ++current->curMethod;
    PromptNext();
}

void KxoperMANAGER::FinishMethod()
{
    if (!current)
        return;
    if (current->curMethod < current->MethodCount() && !current->Items(current->curMethod).empty()) {
        ++current->curMethod;
        PromptNext();
    }
}

void KxoperMANAGER::RemoveLastPick(bool prompt)
{
    if (!current)
        return;
    current->RemoveLastItem();
    if (prompt)
        PromptNext();
}

void KxoperMANAGER::ClearMethodItems()
{
    if (!current)
        return;
    while (!current->Items(current->curMethod).empty())
        current->RemoveLastItem();
    PromptNext();
}

void KxoperMANAGER::UndoLast(int a, int b, int c)
{
    if (!lastUndoable)
        return;
    if (lastUndoable->Undo(a, b, c) && ui.rebuildModelDisplay)
        ui.rebuildModelDisplay();
    KxGetMsgStream().PutText(KxLoadString(kStrUndone)).EndLine();
    lastUndoable.reset();
    RedrawIfNeeded();
}

void KxoperMANAGER::RepeatLast()
{
    if (lastOpId == 0)
        return;
    if (std::unique_ptr<Kxoper> op = createOper ? createOper(lastOpId) : KxCreateOperByID(lastOpId))
        Start(std::move(op));
}

void KxoperMANAGER::KeyUp(int key)
{
    switch (KxKeyUpAction(key)) {
    case KxkeyUP::ShiftReleased:
        AcceptPending();
        PromptNext();
        break;
    case KxkeyUP::RepeatLast:
        RepeatLast();
        break;
    case KxkeyUP::None:
        break;
    }
}

KxkeyUP KxKeyUpAction(int key)
{
    if (key == kKxKeyShift || key == kKxKeyLShift || key == kKxKeyRShift)
        return KxkeyUP::ShiftReleased;
    if (key == 'R')
        return KxkeyUP::RepeatLast;
    return KxkeyUP::None;
}

void KxoperMANAGER::AddScreenPoint(int x, int y)
{
    dragMethod = nullptr;
    if (!current)
        return;
    if (dynamic_cast<KxpickSCRNmethod*>(current->CurrentMethod())) {
        // A screen position: the ray through the clicked pixel (the viewport's y runs upwards),
        // the screen's up direction there and the click; no item when the view gives no ray.
        const KxviewGEOM view = KxGetViewGeom();
        double dir[3], middle[3], up[3];
        if (!KxScreenPtToRay(x, view.viewport[3] - y, view, dir, middle, up))
            return;
        current->AddArgItem(new KxdblaryARGitem({middle[0], middle[1], middle[2], dir[0], dir[1], dir[2],
                                                 up[0], up[1], up[2], double(x), double(y)}));
        PromptNext();
        return;
    }
    current->AddArgItem(new KxintaryARGitem({x, y}));
    PromptNext();
}

void KxWarnBox(std::u16string_view text)
{
    const KxoperUI& ui = KxoperMANAGER::theManager().ui;
    if (ui.warnBox)
        ui.warnBox(text);
    else
        KxGetMsgStream().PutWarningTag().PutText(text).EndLine();
}
