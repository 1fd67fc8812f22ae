// Captions of menu commands, readable without a window (the message stream echoes the caption
// of each command it runs). The window shell enters its menus here when it builds them.
#pragma once

#include <string>

// Sets the caption of a command in a menu resource, as the menu shows it (an accelerator text
// may follow a tab).
void KxSetMenuCaption(int menuId, int commandId, std::u16string caption);
// The caption of a command in a menu resource, or an empty text when the table has none.
std::u16string KxMenuCaption(int menuId, int commandId);
// Empties the table.
void KxClearMenuCaptions();
