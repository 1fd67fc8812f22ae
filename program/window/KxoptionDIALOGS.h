// The computation page ("計算") of the Options menu in a window.
#pragma once

#include <cstdint>

class wxWindow;

// Runs the page modally, showing dimDecimals; OK stores the accuracy, the angle tolerance and the
// message digits and gives back the chosen dimension decimals in dimDecimals, for the caller to
// apply (values out of range keep the page open). True when OK closed it.
bool KxComputationDialog(wxWindow* parent, int32_t& dimDecimals);

#include <functional>

// The display-quality sliders ("描画品質"): "適用" and "閉じる" take a fineness that moved by more
// than one step and then call `regenerate` (the model's meshes and display made again).
void KxQualityDialog(wxWindow* parent, const std::function<void()>& regenerate);
