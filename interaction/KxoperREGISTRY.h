// The command table: every operation id with the start function that makes its operation and the
// argument that function gets. The menu handlers and the repeat command make operations only
// through it (KxCreateOperByID, KxStartOperByID), so a menu command and its id make the same
// class with the same argument.
//
// Each layer registers the ids it makes in its install function, one line an id in a table of
// KxoperENTRY: interaction its own (KxInstallInteractionOpers, in from the start), inspection
// (KxInstallInspectionOpers) and holes (KxInstallHoleOpers) theirs, and the program what only
// it can make (entries that need its windows). An id registered again takes the later entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "interaction/Kxoper.h"

// A start function: the operation of the id with the entry's argument (null: none is made).
using KxoperMAKEfn = std::unique_ptr<Kxoper> (*)(int32_t opId, int32_t arg);

struct KxoperENTRY {
    int32_t opId;
    KxoperMAKEfn make;
    int32_t arg = 0;
};

// The start functions of most entries: the class made without an argument, with the entry's
// argument, with its own id, or with the entry's argument as an axis letter ('X', 'Y', 'Z').
template <class T> std::unique_ptr<Kxoper> KxMakeOper(int32_t, int32_t)
{
    return std::make_unique<T>();
}
template <class T> std::unique_ptr<Kxoper> KxMakeOperArg(int32_t, int32_t arg)
{
    return std::make_unique<T>(arg);
}
template <class T> std::unique_ptr<Kxoper> KxMakeOperId(int32_t opId, int32_t)
{
    return std::make_unique<T>(opId);
}
template <class T> std::unique_ptr<Kxoper> KxMakeOperAxis(int32_t, int32_t arg)
{
    return std::make_unique<T>(static_cast<char16_t>(arg));
}

// Registers the entries (a later entry of an id replaces the earlier one). An entry registered
// with repeat false is made by its menu command only: the repeat command does not make it again.
void KxRegisterOpers(std::span<const KxoperENTRY> entries, bool repeat = true); // upward slot
// Registers a start function that holds state of its own (a window to open) for one id.
void KxRegisterOper(int32_t opId, std::function<std::unique_ptr<Kxoper>(int32_t opId)> make); // upward slot
// Whether the id is registered (menu-only ids too).
bool KxOperRegisteredP(int32_t opId);
// The ids the factory makes, ascending (the table tests).
std::vector<int32_t> KxRegisteredOperIds();

// Interaction's own entries (the tables of KxoperFACTORY.cpp); the registry holds them from its
// first use, and installing them again puts back any the program replaced.
std::span<const KxoperENTRY> KxInteractionOperEntries();
std::span<const KxoperENTRY> KxInteractionMenuOnlyEntries();
void KxInstallInteractionOpers();

// A new operation for the id, or null for an id not in the table or made by its menu only (no
// message).
std::unique_ptr<Kxoper> KxCreateOperByID(int32_t id);
// The operation a menu command of the id starts (menu-only ids too), or null.
std::unique_ptr<Kxoper> KxMakeMenuOper(int32_t id);
// Makes the operation of a menu command's id and hands it to the operation manager; false when
// the id makes none.
bool KxStartOperByID(int32_t id);
