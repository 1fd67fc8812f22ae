// The Edit menu ("編集": deleting coordinate systems, the motions and their undo, the direction
// commands) and the Create menu's coordinate-system submenu ("作成" > "ローカル座標系"), with their
// commands bound on the frame.
#pragma once

#include <functional>

class wxFrame;
class wxMenu;

// The menus, owned by the menu bar they are appended to; refresh redraws the view after a command.
wxMenu* KxMakeEditMenu(wxFrame& frame, const std::function<void()>& refresh);
wxMenu* KxMakeCreateMenu(wxFrame& frame, const std::function<void()>& refresh);
