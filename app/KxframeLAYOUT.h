// What the main frame decides without a window: the share of the message pane by window height
// and the close question.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

// Fractions of the screen height that the message pane gets, by twentieths of the screen height
// that the window is tall; entry 20 is the fraction of windows taller than 90 % of the screen.
using KxpaneRATIOS = std::array<float, 21>;
KxpaneRATIOS KxInitPaneRatios(double upper = 0.15, double lower = 0.1);

// The message pane's height for a window of client height cy on a screen whose tallest window is
// screenHeight, with paneArea the height that view and pane share.
int KxMessagePaneHeight(const KxpaneRATIOS& ratios, int cy, int screenHeight, int paneArea);

enum class KxcloseANSWER { Yes, No, Cancel };

// The close question "終了前にモデル%1を保存しますか?" for the document's native path, with the
// answer handed to ask. Yes saves through save; the program may end only when the answer is No,
// or Yes and the save succeeded: a failed or cancelled save keeps the program open.
bool KxMayCloseP(std::u16string_view docPath, const std::function<KxcloseANSWER(std::u16string_view)>& ask,
                 const std::function<bool()>& save);
