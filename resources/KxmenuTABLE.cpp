#include "resources/KxmenuTABLE.h"

#include <map>
#include <utility>

namespace
{

std::map<std::pair<int, int>, std::u16string>& Captions()
{
    // The menu captions: a registry filled at start-up (KxClearMenuCaptions empties it).
    static std::map<std::pair<int, int>, std::u16string> table;
    return table;
}

} // namespace

void KxSetMenuCaption(int menuId, int commandId, std::u16string caption)
{
    Captions()[{menuId, commandId}] = std::move(caption);
}

std::u16string KxMenuCaption(int menuId, int commandId)
{
    const auto& table = Captions();
    const auto it = table.find({menuId, commandId});
    return it == table.end() ? std::u16string() : it->second;
}

void KxClearMenuCaptions()
{
    Captions().clear();
}
