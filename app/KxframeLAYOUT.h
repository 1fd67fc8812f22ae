// What the main frame decides without a window: the share of the message pane by window height
// and the close question.
#pragma once

#include <array>
#include <cstdint>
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

// The toolbar's buttons from left to right, 0 standing for a separator: open, add, new, print,
// print preview, clear messages, clear cosmetics | done, cancel, redo input, repeat | fit,
// zoom window, store view, detach view | boundary wire, hidden line, wire, shaded, shaded with
// edges | single pick, area pick, unpick | rotation in the screen plane only.
inline constexpr std::array<int32_t, 29> kKxToolbarSlots = {
    32884, 32885, 32784, 57607, 57609, 32829, 32915, 0,     32788, 32804, 32808, 32820, 0, 32782, 32783,
    32805, 32806, 0,     32779, 32887, 32777, 32775, 32776, 0,     32843, 32844, 32845, 0, 33101};

// A button's status prompt and tooltip: its string-table entry, "prompt\ntooltip" (an entry
// without a line break serves as both). Without an entry both are the fallback (a menu caption).
struct KxtoolTIP {
    std::u16string prompt;
    std::u16string tip;
};
KxtoolTIP KxToolbarTip(int32_t id, std::u16string_view fallback = {});
