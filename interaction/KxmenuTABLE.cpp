#include "interaction/KxmenuTABLE.h"

#include "interaction/Kxoper.h"

int32_t KxMenuOpOf(std::span<const KxmenuCMD> table, int32_t menuId)
{
    for (const KxmenuCMD& c : table)
        if (c.menuId == menuId)
            return c.opId;
    return 0;
}

bool KxStartMenuOp(std::span<const KxmenuCMD> table, int32_t menuId,
                   const std::function<std::unique_ptr<Kxoper>(int32_t)>& make)
{
    const int32_t id = KxMenuOpOf(table, menuId);
    std::unique_ptr<Kxoper> op = id != 0 ? make(id) : nullptr;
    if (!op)
        return false;
    KxoperMANAGER::theManager().Start(std::move(op));
    return true;
}
