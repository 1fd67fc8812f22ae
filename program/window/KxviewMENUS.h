// The view commands of the main menu: draw modes, the axis triad, the re-centring commands; and
// the user manual.
#pragma once

#include <span>

#include "interaction/KxmenuTABLE.h"

#include <cstdint>
#include <functional>
#include <vector>

class wxFrame;
class wxMenu;
class wxWindow;

// Appends the "描画モード", "グローバル座標軸" and view-centre submenus to the view menu, with
// their commands bound on the frame (the toolbar's draw mode buttons run the same commands).
void KxAddViewMenus(wxFrame& frame, wxMenu& viewMenu);
// The user manual in the web browser; a message box naming the manual when it cannot be shown.
void KxOpenManual(wxWindow* parent);

// One entry of a command menu: its command id, the submenu it stands in ("" for the menu itself),
// its caption and whether a separator goes before it.
// Appends the entries to the menu, each submenu made on its first entry and each caption entered
// in the caption table; choosing an entry runs start with its id.
void KxAppendMenuEntries(wxFrame& frame, wxMenu& menu, std::span<const KxmenuCMD> entries,
                         const std::function<void(int32_t)>& start);
