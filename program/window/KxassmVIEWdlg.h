// The "アセンブリ・ビュー" window: the model tree with its search, selection, picking and editing
// commands (the rules are interaction/KxassmVIEW.h; this is their window).
#pragma once

#include <ostream>

class CQuorlinView;

// Opens the one model tree window (closing an open one first, after cancelling every operation).
void KxOpenAssemblyView(CQuorlinView* view);
// Writes the open window's state for the window tests: its nodes other than faces (depth, image,
// label), the selected node count, the screen rectangles of the visible items and of its buttons.
void KxWriteAssemblyViewState(std::ostream& s);
