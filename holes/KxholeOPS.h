// The hole commands of the "穴/フィル" menu: colour the holes of a body, fill them, fill the hole
// of a picked face, fill a picked region of faces. Each asks for its picks through the operation
// manager and does its work in Execute; the searches use the hole search options.
#pragma once

#include "holes/KxholeFIND.h"
#include "interaction/Kxoper.h"

#include <cstdint>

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

// The menu items of the hole commands and the operation each starts; false for another id.
inline constexpr int32_t KxCmdColorHoles = 33121;
inline constexpr int32_t KxCmdAutoFillHoles = 33122;
inline constexpr int32_t KxCmdFillHole = 33124;
inline constexpr int32_t KxCmdFillGeneral = 33126;
bool KxStartHoleCommand(int32_t menuId);
// The operation of an operation id (62962, 62968, 62971, 62977), or null: the repeat command.
std::unique_ptr<Kxoper> KxCreateHoleOper(int32_t opId);
