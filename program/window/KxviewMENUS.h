// The view commands of the main menu: draw modes, the axis triad, the re-centring commands; and
// the user manual.
#pragma once

class wxFrame;
class wxMenu;
class wxWindow;

// Appends the "描画モード", "グローバル座標軸" and view-centre submenus to the view menu, with
// their commands bound on the frame (the toolbar's draw mode buttons run the same commands).
void KxAddViewMenus(wxFrame& frame, wxMenu& viewMenu);
// The user manual in the web browser; a message box naming the manual when it cannot be shown.
void KxOpenManual(wxWindow* parent);
