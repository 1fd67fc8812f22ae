// The windows of notes: the modeless note dialog of the markup commands (its rules are
// app/KxmarkupFORM.h), the 注記 menu, and the label page of the Options menu.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

class wxFrame;
class wxMenuBar;
class wxWindow;

// The note dialog behind the markup commands' text method (KxoperUI::openMarkupDialog and
// closeMarkupDialog); redraw repaints the view.
void KxInstallMarkupDialog(wxWindow* parent, std::function<void()> redraw);
// Appends the 注記 menu to the bar, its items starting their commands.
void KxAddMarkupMenu(wxFrame& frame, wxMenuBar& bar, std::function<void()> redraw);
// The label page "寸法/注記 ラベル": decimals in, the chosen decimals out; the text size is stored
// on OK. False when it was cancelled.
bool KxTextHeightDialog(wxWindow* parent, int32_t& decimals, const std::function<void()>& redraw);
// The model's markups ("markup" lines: corner code, window x and y, text count and the texts
// joined by '|') and the note dialog ("markupdialog": shown, enabled) for the window tests.
void KxWriteMarkupState(std::ostream& s);
