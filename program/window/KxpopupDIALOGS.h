// The one-line text pop-up ("値を入力") and the four panels that choose a drawing, group, layer
// or stored view for the view (resizable: the list stretches, the buttons keep to the bottom).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/KxpopupFORMS.h"

class wxWindow;

// Asks for one line under the caption, the field holding text at first; none on Cancel.
std::optional<std::u16string> KxAskOneLine(wxWindow* parent, const std::u16string& caption,
                                           const std::u16string& text);

// The flip dialog of a command that asks for a direction ("方向を反転", "完了"): an arrow from
// the point along the direction is shown at once and turned by each flip; redraw redraws the
// view. True when the direction was flipped (an odd number of times).
bool KxRunFlipDirModel(wxWindow* parent, const double* point, const double* direction,
                       const std::function<void()>& redraw);

// Runs a panel modally over the entries. "グラフィックを更新" hands the chosen items (list order)
// to show and leaves the panel open; OK closes it. The chosen items when OK closed it, none on
// Cancel.
std::optional<std::vector<std::size_t>>
KxRunSelectPanel(wxWindow* parent, KxpanelKIND kind, const std::vector<KxpanelENTRY>& entries,
                 const std::function<void(const std::vector<std::size_t>&)>& show);
