// Operations and the operation manager.
//
// Every command of the window is an operation: it lists the argument methods it needs in the
// order they are asked and does its work in Execute once every argument is in. The one manager
// runs operations one at a time on the UI thread: it numbers and echoes each one in the message
// stream, asks before it cancels a running one (or parks it while a transient one runs on top),
// prompts for each argument on the status bar, executes, keeps the last undoable operation and
// shows the idle prompt when nothing runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/KxvalueFORMS.h"
#include "display/KxmouseVIEW.h"
#include "interaction/KxargMETHOD.h"
#include "interaction/KxpickHITS.h"
#include "model/KxdbENTITY.h"
#include "model/KxdrawPATH.h"

class KxdbMODEL;
class KxdrawITEM;
class KxxsecBASE;
class KxxsecUI;

class Kxoper
{
  public:
    // id: the operation's string-table id, which also names it; methodCount: how many argument
    // methods it will add.
    Kxoper(int32_t id, int methodCount);
    virtual ~Kxoper();
    Kxoper(const Kxoper&) = delete;
    Kxoper& operator=(const Kxoper&) = delete;

    // The work, once every argument is in. True when the model changed.
    virtual bool Execute() = 0;
    virtual bool UndoableP() const { return false; }
    virtual bool Undo(int a, int b, int c);

    // Appends a method; the order of the calls is the order of asking.
    void AddMethod(KxargMETHOD* method);
    // Hands an item to the current method. True when every argument is in.
    bool AddArgItem(KxargITEM* item, bool revealInTree = false, bool selectInTree = false);
    // The first nine reals of the first item of argument i (a screen position): ray middle point,
    // ray direction, up direction. False when that argument holds no such item.
    bool GetArgPoint(int i, double p1[3], double p2[3], double p3[3]) const;
    // The items of argument i.
    std::span<const KxrPTR<KxargITEM>> Items(int i) const;
    // Removes the last item of the current method.
    void RemoveLastItem();
    // Lowers the manager's pick mark once for each entity-pick method from the current one down.
    bool UnmarkPicks();
    // Takes back the current method's item of that entity, sub-index and path, and its mark; false
    // when the method holds none.
    bool UnpickItemOf(const KxdbENTITY* entity, int32_t sub, const KxdrawPATH* path);

    // The draw path an entity item was picked along: the first pick mark of that entity not yet
    // taken (taken has one flag per pick mark); null at top level or without a mark.
    const KxdrawPATH* PickedPath(const KxdbENTITY* e, std::vector<bool>& taken) const;
    // The top-level-kind entities of argument i in order, each with the draw path it was picked
    // along (null at top level).
    struct PickedENT {
        KxdbTOPent* entity;
        const KxdrawPATH* path;
    };
    std::vector<PickedENT> PickedEntities(int i) const;

    int32_t MethodCount() const { return static_cast<int32_t>(methods.size()); }
    KxargMETHOD* CurrentMethod() const;
    // The operation's name: the string-table text of its id.
    std::u16string Name() const;

    int32_t opId;
    bool isTransient = false;
    std::vector<std::vector<KxrPTR<KxargITEM>>> argTable;
    std::vector<KxrPTR<KxargMETHOD>> methods;
    int32_t curMethod = 0;
    int32_t runNumber = 0;
    std::unique_ptr<KxdbMODEL> tempModel;
    // The entities marked picked for this operation, with their draw paths (unmarked when it
    // ends, is cancelled or gives the item back).
    struct PickMARK {
        KxrPTR<KxdbENTITY> entity;
        KxrPTR<KxdrawPATH> path;
        KxsubITEM element{}; // a vertex or facet of a polygon mesh picked alone
    };
    std::vector<PickMARK> pickMarks;
};

// What the manager needs of the window besides the status text and the redraw (KxwindowHOOKS);
// empty members do nothing (a build or test without one).
struct KxoperUI {
    // A Yes/No question; answers 6 for Yes and 7 for No. Without a window the answer is Yes.
    std::function<int(std::u16string_view)> askYesNo;
    std::function<void()> endWaitCursor;
    std::function<void()> beginWaitCursor;
    // Rebuilds the display list of the model after an operation changed it.
    std::function<void()> rebuildModelDisplay;
    // A message box with the exclamation icon and OK; without a window the text goes to the
    // message stream as a warning line.
    std::function<void(std::u16string_view)> warnBox;
    // The save dialog of an export: its filter list ("Description|patterns|...") and default
    // extension; the chosen path, or nothing when cancelled (or without a window).
    std::function<std::optional<std::u16string>(std::u16string_view filter, std::u16string_view ext)>
        saveFileDialog;
    // The vertex-mark draw item of an operation (the view's); empty: an item that draws nothing.
    std::function<KxdrawITEM*(Kxoper&)> makeVertexMarks;
    // Opens the window of a section plane's record (interaction/KxclipPLANE.h); the window, which
    // the toolkit owns, or null (no window: the rules run without one).
    std::function<KxxsecUI*(KxxsecBASE&)> openSectionWindow;
    // The note dialog of the markup commands: opened (or shown again) for the operation, for the
    // change of the markup it picked when modify is set; closed with flag 1 when the operation is
    // suspended (the dialog is only disabled), 0 when it ends or is cancelled.
    std::function<void(Kxoper&, bool modify)> openMarkupDialog;
    std::function<void(int flag)> closeMarkupDialog;
    // The value-entry dialogs (interaction/KxvalueENTRY.h): shows the dialog of that kind for the
    // operation (one kept open is retitled, shown and enabled; an empty title keeps the dialog's
    // caption); its OK hands the entry to done.
    std::function<void(KxvalueDLG kind, std::u16string_view title, Kxoper* op,
                       std::function<void(const KxvalueENTRY&, Kxoper*)> done)>
        openValueDialog;
    // Disables (disableOnly) or destroys the open dialog of that kind; nothing when none is open.
    std::function<void(KxvalueDLG kind, bool disableOnly)> closeValueDialog;
    // The modal flip dialog: an arrow from the point along the direction, with a button that turns
    // it round; true when the user turned it an odd number of times. Without a window: false.
    std::function<bool(const double point[3], const double direction[3])> flipDirection;
    // The flip-direction dialog that waits while a command runs (KxShowFlipDirDlg): opened, or shown
    // and enabled, for the operation; closed with disableOnly while the operation is suspended,
    // destroyed when it is cancelled. Nothing happens without a window.
    std::function<void(Kxoper&)> openFlipDialog;
    std::function<void(bool disableOnly)> closeFlipDialog;
};

// A message box with the exclamation icon through the manager's window (KxoperUI::warnBox), or
// a warning line without one.
void KxWarnBox(std::u16string_view text);

class KxoperMANAGER
{
  public:
    // The operation manager: the program's one instance.
    static KxoperMANAGER& theManager();
    // A fresh manager and run counter (tests).
    static void Reset();

    void Start(std::unique_ptr<Kxoper> op);
    void PromptNext();
    void Cancel(Kxoper* newOp);
    void CancelAll();
    // 7 for No; 5 when nothing runs.
    int AskCancel();
    void SkipArgument();
    void FinishMethod();
    void RemoveLastPick(bool prompt);
    void ClearMethodItems();
    void UndoLast(int a, int b, int c);
    // Starts the last started operation again, made anew from its id by the command table
    // (KxCreateOperByID) or by createOper when set; nothing when no operation was started yet or
    // the id makes none.
    void RepeatLast();
    // A key released in the view (KxKeyUpAction).
    void KeyUp(int key);
    void AddScreenPoint(int x, int y);
    // A click in the view while the current method picks entities: the entity the hit list
    // chooses under a 5 x 5 pixel box (KxpickHITS) becomes the method's next item, marked in the
    // method's pick colour, when the method accepts it. With Shift it is only pending: marked and
    // described, handed over when Shift is released (AcceptPending). False when nothing was taken.
    bool PickAt(int x, int y, bool shift = false);
    // The same on the hits of a pass already made.
    bool PickHits(std::vector<KxpickHIT> list, bool shift);
    // A Shift-click with an item pending: the next candidate of the same hit list replaces it
    // (line 62874 when there is no other one). False when nothing changed.
    bool CycleCandidate();
    // Hands the pending item over; false when none is pending.
    bool AcceptPending();
    bool PendingP() const { return pendingItem.get() != nullptr; }
    // An unselect click: the picked candidate under the click goes back out of the method.
    bool UnpickAt(int x, int y);
    bool UnpickHits(std::vector<KxpickHIT> list);
    // An area pick over the rectangle (window corners): every accepted candidate is handed over;
    // the view returns to single picks. The number of items taken.
    int PickArea(int x0, int y0, int x1, int y1);
    int PickAreaHits(std::vector<KxpickHIT> list);
    // A click while the current method picks points on entities: the entity chosen under a 5 x 5
    // box, then the point where the pick ray meets it (KxMakePickPoint), refined onto its exact
    // geometry, becomes the method's item. False when nothing was taken.
    bool PickPoint(int x, int y);
    // The same on the hits of a pass already made and the pick ray (model coordinates).
    bool PickPointHits(std::vector<KxpickHIT> list, const double rayPoint[3], const double rayDir[3]);
    // A mouse move while the running operation drags what it picked: the drag method's move
    // callback at the window position; nothing without a drag method or callback.
    void CallDragCallback(int x, int y);

    Kxoper* Current() const { return current.get(); }
    Kxoper* Suspended() const { return suspended.get(); }
    Kxoper* LastUndoable() const { return lastUndoable.get(); }
    // Forgets the undoable operation (a deletion: its entities may be gone).
    void DropUndoable() { lastUndoable.reset(); }
    int32_t LastOpId() const { return lastOpId; }
    // The enable bytes of remove-last-input (32808) and Done (32788).
    bool RemoveLastEnabledP() const { return enableRemoveLast; }
    bool DoneEnabledP() const { return enableDone; }
    void SetDoneEnabled(bool on) { enableDone = on; }
    // The interaction flag word of the view.
    static uint32_t& Flags();

    KxoperUI ui;
    // Makes a new operation of an id in place of the command table (the repeat command's tests).
    std::function<std::unique_ptr<Kxoper>(int32_t)> createOper;
    int32_t pickMark = -1;
    // The pick method whose screen drag is in progress (not counted; null when none).
    KxargMETHOD* dragMethod = nullptr;
    // The hit list of the last pick (kept between Shift-clicks for cycling).
    KxpickHITS hits;
    int32_t RunCounter() const noexcept { return runCounter; }

  private:
    void RunCurrent();
    void Suspend();
    void Resume(bool silent);
    int Ask(std::u16string_view text) const;
    void SetStatus(std::u16string_view text) const;
    void RedrawIfNeeded() const;

    bool TakeCandidate(bool shift);
    void DropPending();

    KxrPTR<KxentARGitem> pendingItem;
    KxrPTR<KxdrawPATH> pendingPath;
    std::unique_ptr<Kxoper> current;
    std::unique_ptr<Kxoper> suspended;
    std::unique_ptr<Kxoper> lastUndoable;
    // Operations cancelled while an Execute runs: deleted when the outermost Execute has returned,
    // since the cancelled one may be the operation still executing.
    std::vector<std::unique_ptr<Kxoper>> finishing;
    int executeDepth = 0;
    int32_t lastOpId = 0;
    int32_t runCounter = 1; // the number the next started operation is echoed with
    bool enableRemoveLast = false;
    bool enableDone = false;
};

// The wait cursor of the window while it stands (nothing without a window).
class KxoperWAIT
{
  public:
    KxoperWAIT();
    ~KxoperWAIT();
    KxoperWAIT(const KxoperWAIT&) = delete;
    KxoperWAIT& operator=(const KxoperWAIT&) = delete;
};

// The display of entities an operation made or changed: their meshes for the current model's
// sizes, in the view's context, with the model's display off meanwhile.
void KxPrepareEntDisplays(const std::vector<KxrPTR<KxdbTOPent>>& ents);

// What releasing a key in the view does: a Shift key prompts for the running operation's next
// input again (a Shift-click may have left one pending); R repeats the last operation.
enum class KxkeyUP { None, ShiftReleased, RepeatLast };
// Key codes are the platform's virtual keys: 0x10 Shift, 0xA0 and 0xA1 the left and right Shift;
// a letter is its upper-case character.
inline constexpr int kKxKeyShift = 0x10;
inline constexpr int kKxKeyLShift = 0xA0;
inline constexpr int kKxKeyRShift = 0xA1;
KxkeyUP KxKeyUpAction(int key);

// The number the next started operation is echoed with (starts at 1): the operation manager's.
int32_t KxOperRunCounter();
