// The hole commands of the "穴/フィル" menu: colour the holes of a body, fill them, fill the hole
// of a picked face, fill a picked region of faces. Each asks for its picks through the operation
// manager and does its work in Execute; the searches use the hole search options.
#pragma once

#include "holes/KxholeFIND.h"
#include "interaction/Kxoper.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class KxholeLIST;
class KxholeLISTtable;
class KxholeTABLE;
struct KxholeDESC;

// The hole search options of the program (the search option dialog writes them).
KxholeOPTIONS& KxGetHoleOptions();
void KxResetHoleOptions();

// "自動で穴を色付け": the holes of a picked body that the options select take the current colour.
class KxcolorHOLES : public Kxoper
{
  public:
    KxcolorHOLES();
    bool Execute() override;
};

// "自動で穴をフィル": every hole of a picked body that the options select is filled.
class KxautoFILLholes : public Kxoper
{
  public:
    KxautoFILLholes();
    bool Execute() override;
};

// "穴をフィル": the hole that holds the first picked face, with any further picked faces, is
// filled; a boundary that cannot be closed is highlighted.
class KxfillAHOLE : public Kxoper
{
  public:
    KxfillAHOLE();
    bool Execute() override;

  protected:
    KxfillAHOLE(int32_t id, int32_t prompt, bool completeHole);
    bool completeHole;
};

// "一般形状をフィル/削除": a connected set of picked faces is removed and its openings closed.
class KxfillGENERAL : public KxfillAHOLE
{
  public:
    KxfillGENERAL();
};

// "穴リストを作成": the hole list window for a picked body; the window's "完了" ends it.
class KxlistHOLES : public Kxoper
{
  public:
    KxlistHOLES();
    bool Execute() override { return false; }
};

// "穴リストを更新": the saved hole lists of a picked body; one of them opens in the hole list
// window.
class KxupdateHOLElist : public Kxoper
{
  public:
    KxupdateHOLElist();
    bool Execute() override { return false; }
    // The table chosen in the hole-tables window: its window goes, a third step opens the table
    // in the hole list window.
    void OpenTable(KxholeTABLE* table);

    KxholeTABLE* tableToOpen = nullptr;
    bool listOpen = false;
};

// What the hole commands need of the window; without one (empty members) the option dialog
// answers OK with the options as they are and the lists live without windows.
struct KxholeUI {
    // The search option dialog, modal: 1 full mode, 0 auto-fill; false when cancelled.
    std::function<bool(int mode)> optionDialog;
    // Shows (creating it when needed) or enables/disables the window of the one hole list, or
    // destroys it.
    std::function<void(KxholeLIST&)> showList;
    std::function<void(bool)> enableList;
    std::function<void()> destroyList;
    // The row of the list window scrolled into view with its selection mark, and the axis and
    // step columns of every row written again.
    std::function<void(int row)> showRow;
    std::function<void()> refreshTexts;
    // The same for the hole-tables window.
    std::function<void(KxholeLISTtable&)> showTables;
    std::function<void(bool)> enableTables;
    std::function<void()> destroyTables;
};
KxholeUI& KxGetHoleUI(); // upward slot

// True when the operation is the hole list's and its window is open: the view's mode switches
// leave it running.
bool KxHoleListDialogOpP(const Kxoper* op);
// A pick-mode switch of the view (single or area pick, or unselect): the current operation is
// prompted again, unless it is the hole list's (for unselect: while the list's graphic selection
// is on), whose window would be opened anew.
void KxPromptAfterPickMode(bool unselect);
// After the dimension decimals changed: while the hole list operation is current, the list's
// axis and step columns are written again.
void KxHoleListDecimalsChanged();
// "完了" of the hole list: saves it (false, the list stays, when the name is refused), then the
// window and the list go and the list operation ends.
bool KxFinishHoleList();
// "完了" of the hole-tables window: the window goes and the operation ends.
void KxFinishHoleTables();
// After the body's topology changed: its cached meshes go, the model display is rebuilt and the
// view redrawn.
void KxRebuildBodyDisplay(KxdbBODY& body);
// A message box with the exclamation icon (a warning line without a window).
void KxHoleWarnBox(std::u16string_view text);

// The menu items of the hole commands and the operation each starts; false for another id.
inline constexpr int32_t KxCmdColorHoles = 33121;
inline constexpr int32_t KxCmdAutoFillHoles = 33122;
inline constexpr int32_t KxCmdFillHole = 33124;
inline constexpr int32_t KxCmdFillGeneral = 33126;
inline constexpr int32_t KxCmdListHoles = 63053;
inline constexpr int32_t KxCmdUpdateHoleList = 33259;
bool KxStartHoleCommand(int32_t menuId);
// Registers the hole commands' operation ids (62962, 62968, 62971, 62977, 63054, 63061) in the
// command table (interaction/KxoperREGISTRY.h); the program calls it at start-up.
void KxInstallHoleOpers();
