// The stitch dialogs (tolerances, and the result of a stitch that left edges open) and the menus
// of the stitch and assembly commands. The dialogs are thin windows over the interaction layer's
// KxstitchFLOW, which holds their rules.
#pragma once

#include <functional>

class wxFrame;
class wxMenuBar;
class wxWindow;

// Fills the stitch commands' window hooks (KxGetStitchServices().windows): the dialogs get parent
// as their owner, call redraw after every change the view shows and makeCurrent before drawing
// items are recorded.
void KxInstallStitchWindows(wxWindow* parent, std::function<void()> redraw,
                            std::function<bool()> makeCurrent);

// Puts the popup "ボディ/サーフェスを編み合わせ" at the top of the edit menu, its commands bound on
// the frame; refresh runs after each command.
void KxInsertStitchMenu(wxFrame& frame, wxMenu& edit, const std::function<void()>& refresh);
// Appends "アセンブリ" (flatten, copy, extract) to the menu bar and returns it (owned by the bar)
// for the frame's own items.
wxMenu* KxAddAssemblyMenu(wxFrame& frame, wxMenuBar& bar, const std::function<void()>& refresh);
