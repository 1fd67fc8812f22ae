/*
 * Works out decisions of the main frame from plain numbers and strings, without touching a window:
 * how tall the message pane is and whether the program may close. KxInitPaneRatios builds the
 * table that KxMessagePaneHeight interpolates; the close question and the toolbar texts come from
 * the string table, and the user's answer comes back through a callback.
 */
#include "app/KxframeLAYOUT.h"

#include <algorithm>

#include "foundation/KxmsgSTREAM.h"
#include "resources/KxstringTABLE.h"

KxpaneRATIOS KxInitPaneRatios(double upper, double lower)
{
    KxpaneRATIOS t{};
    for (int i = 0; i <= 6; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<float>(0.01 * i);
    // With the default lower of 0.1 each step is 0.008, so entries 7 to 10 are 0.068, 0.076, 0.084
    // and 0.092, and entry 11 reaches 0.1.
    for (int k = 1; k <= 4; ++k)
        t[static_cast<std::size_t>(6 + k)] = static_cast<float>(0.06 + k * (lower - 0.06) / 5);
    t[11] = static_cast<float>(lower);
    t[12] = static_cast<float>(lower + (upper - lower) / 3);
    t[13] = static_cast<float>(lower + 2 * (upper - lower) / 3);
    for (int i = 14; i <= 19; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<float>(upper);
    t[20] = 0.15f;
    return t;
}

int KxMessagePaneHeight(const KxpaneRATIOS& t, int cy, int screenHeight, int paneArea)
{
    if (screenHeight <= 0)
        return 0;
    // A window 500 high on a screen 1000 high gives r = 10 and so t[10], 0.092 by default; with a
    // paneArea of 450, d is 950 and the pane 87.
    const float r = static_cast<float>(cy) / static_cast<float>(screenHeight) * 20.0f;
    const int i = std::max(0, static_cast<int>(r));
    const int d = screenHeight + paneArea - cy;
    float f;
    if (i < 18) {
        const auto k = static_cast<std::size_t>(i);
        f = t[k] + (t[k + 1] - t[k]) * (r - static_cast<float>(i));
    } else {
        f = t[20];
    }
    const int m = std::min(static_cast<int>(f * static_cast<float>(d)), paneArea);
    return std::max(m, 0);
}

bool KxMayCloseP(std::u16string_view docPath, const std::function<KxcloseANSWER(std::u16string_view)>& ask,
                 const std::function<bool()>& save)
{
    std::u16string n = u" ";
    if (!docPath.empty()) {
        n = u" (";
        n += docPath;
        n += u") ";
    }
    const KxcloseANSWER answer =
        ask(KxInsertArg(KxLoadString(62970), n)); // "終了前にモデル%1を保存しますか?"
    switch (answer) {
    case KxcloseANSWER::Cancel:
        return false;
    case KxcloseANSWER::No:
        return true;
    case KxcloseANSWER::Yes:
        return save();
    }
    return false;
}

KxtoolTIP KxToolbarTip(int32_t id, std::u16string_view fallback)
{
    if (!KxHasString(id))
        return {std::u16string(fallback), std::u16string(fallback)};
    const std::u16string text = KxLoadString(id);
    const std::size_t cut = text.find(u'\n');
    if (cut == std::u16string::npos)
        return {text, text};
    return {text.substr(0, cut), text.substr(cut + 1)};
}
