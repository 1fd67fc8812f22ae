// The tables of menus whose entries start operations: each entry's menu command id, operation id,
// submenu and caption; the window builds the menu from the table and starts an entry's operation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class Kxoper;

struct KxmenuCMD {
    int32_t menuId;
    int32_t opId;
    const char* submenu; // "" for none
    const char* caption;
    bool separatorBefore = false; // a separator goes before the entry in its menu
};

// The operation id of a menu command id of the table; 0 for another.
int32_t KxMenuOpOf(std::span<const KxmenuCMD> table, int32_t menuId);
// The operation of a menu command id of the table, made by the command table's entry of its
// operation id (interaction/KxoperREGISTRY.h); null for another id.
std::unique_ptr<Kxoper> KxMakeMenuOp(std::span<const KxmenuCMD> table, int32_t menuId);
// Starts that operation; false when the table has no such entry or its id makes none.
bool KxStartMenuOp(std::span<const KxmenuCMD> table, int32_t menuId);
