// The windows of the hole commands: the hole list window, the hole-tables window, the note
// dialog and the hole search option dialog. Each is a thin toolkit class over the holes layer's
// list and form (holes/KxholeLIST.h, holes/KxholeOPTIONdlg.h), which hold all the behaviour.
#pragma once

#include <functional>

#include <wx/gdicmn.h>

class wxWindow;

// Fills the holes layer's window hooks (KxGetHoleUI): the windows get parent as their owner and
// call redraw after every change the view shows.
// keepShown: the screen rectangle of the view, which the hole list window is placed off as far as
// the screen allows, so that the part stays in sight beside its rows.
void KxInstallHoleWindows(wxWindow* parent, std::function<void()> redraw, std::function<wxRect()> keepShown);
// Refreshes the rows of the open hole list window (after a pick in the view selected a row).
void KxRefreshHoleListWindow();
