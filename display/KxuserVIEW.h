// Named custom views: the current view (model-view matrix, view size and depth) kept in the
// model under a name, shown again, renamed and removed. The custom-view dialog stands on these.
#pragma once

#include <string_view>

class KxdbMODEL;
class Kxview;

// The current view as a new named view of the model, first among its user views; null when the
// name is empty or the model has a view of that name already.
Kxview* KxNameCurrentView(KxdbMODEL& model, std::u16string_view name);
// Makes the named view the current one (its view size, depth and matrix) and redraws.
void KxShowUserView(const Kxview& view);
// Gives the view another name; false when the name is empty or another view has it.
bool KxRenameUserView(KxdbMODEL& model, Kxview& view, std::u16string_view name);
