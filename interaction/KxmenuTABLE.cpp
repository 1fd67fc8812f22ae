/*
 * Turns a menu command id into a started operation: the table gives the operation id, the registry
 * makes the object and the manager receives it.
 */
#include "interaction/KxmenuTABLE.h"

#include "interaction/Kxoper.h"
#include "interaction/KxoperREGISTRY.h"

int32_t KxMenuOpOf(std::span<const KxmenuCMD> table, int32_t menuId)
{
    for (const KxmenuCMD& c : table)
        if (c.menuId == menuId)
            return c.opId;
    // Zero doubles as "no match", which KxMakeMenuOp turns into a null operation.
    return 0;
}

std::unique_ptr<Kxoper> KxMakeMenuOp(std::span<const KxmenuCMD> table, int32_t menuId)
{
    const int32_t id = KxMenuOpOf(table, menuId);
    return id != 0 ? KxMakeMenuOper(id) : nullptr;
}

bool KxStartMenuOp(std::span<const KxmenuCMD> table, int32_t menuId)
{
    std::unique_ptr<Kxoper> op = KxMakeMenuOp(table, menuId);
    if (!op)
        return false;
    KxoperMANAGER::theManager().Start(std::move(op));
    return true;
}
