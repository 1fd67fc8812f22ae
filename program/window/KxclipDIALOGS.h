// The section windows of the Inspection menu: the section-and-clip window and the clip-plane
// window (their rules: interaction/KxclipPLANE.h), and the "検査" menu with its "切断平面" and
// "クリップ平面" submenus.
#pragma once

#include <functional>

class wxFrame;
class wxMenu;
class wxMenuBar;
class wxWindow;

// The windows open beside parent when the rules place a plane.
void KxInstallSectionWindows(wxWindow* parent);
// Appends the "検査" menu to the bar, its commands bound on the frame; refresh redraws the view.
wxMenu* KxAddInspectionMenu(wxFrame& frame, wxMenuBar& bar, const std::function<void()>& refresh);
