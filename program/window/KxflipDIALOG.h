// The flip-direction dialog that waits beside the view while a point command runs: "方向を反転"
// turns the direction the command holds (and the arrow that shows it) round, "完了" lets the
// command go on to its next argument.
#pragma once

#include <functional>
#include <ostream>

class wxWindow;

// The dialog behind the direction check of the point commands (KxoperUI::openFlipDialog and
// closeFlipDialog); redraw repaints the view.
void KxInstallFlipDialog(wxWindow* parent, std::function<void()> redraw);
// "flipdialog": shown, enabled, and the screen middles of "完了" and "方向を反転" (the window
// tests); nothing while it is not open.
void KxWriteFlipDialogState(std::ostream& s);
