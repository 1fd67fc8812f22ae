/*
 * Holds the state and decisions of the small pop-ups and selection panels, apart from their
 * windows. The name loop gets its questions and answers through callbacks, and the tables map
 * control ids and panel kinds to their data.
 */
#include "app/KxpopupFORMS.h"

#include <utility>

KxoneLINEform::KxoneLINEform(std::u16string c, std::u16string_view t) : caption(std::move(c))
{
    SetText(t);
}

void KxoneLINEform::SetText(std::u16string_view entered)
{
    text.assign(entered.substr(0, kMaxChars));
}

bool KxAskFreeName(const std::function<std::optional<std::u16string>()>& ask,
                   const std::function<bool(const std::u16string&)>& take,
                   const std::function<void()>& refuse)
{
    // Only a cancelled or empty answer, or a name that take accepts, ends the loop; refuse runs
    // before each new question.
    for (;;) {
        const std::optional<std::u16string> name = ask();
        if (!name || name->empty())
            return false;
        if (take(*name))
            return true;
        refuse();
    }
}

KxflipDIRform::KxflipDIRform(const double* p, const double* d)
{
    for (int i = 0; i < 3; ++i) {
        point[i] = p[i];
        direction[i] = d[i];
    }
}

void KxflipDIRform::Flip()
{
    for (double& c : direction)
        c = -c;
    flipped = !flipped;
}

int KxFaceOrBodyAnswer(int buttonId)
{
    for (const KxpopBUTTON& b : kKxFaceOrBodyButtons)
        if (b.id == buttonId)
            return b.answer;
    // Also reached for ids outside the table, so closing the pop-up counts as Cancel.
    return KxPICK_CANCEL;
}

const KxpanelINFO& KxPanelInfo(KxpanelKIND kind)
{
    static constexpr KxpanelINFO kPanels[] = {
        {KxpanelKIND::Drawing, 150, "ドローイングを選択", 1065, 1066},
        {KxpanelKIND::Group, 146, "グループ選択", 1056, 1061},
        {KxpanelKIND::Layer, 148, "レイヤーを選択", 1059, 1060},
        {KxpanelKIND::View, 149, "ビューを選択", 1063, 1064},
    };
    // The kind is used directly as the index, so the table's rows must keep the order of
    // KxpanelKIND.
    return kPanels[static_cast<int>(kind)];
}

void KxselectLIST::Add(std::u16string name, std::u16string marked, bool shown)
{
    Item item{std::move(name), std::move(marked), {}, shown};
    // Copied from the item, because the parameters have already been moved from.
    item.text = shown ? item.marked : item.name;
    items.push_back(std::move(item));
}

bool KxselectLIST::SetSelected(std::size_t i, bool selected)
{
    if (i >= items.size())
        return false;
    Item& item = items[i];
    // The flag is stored even when the text stays the same; the result tells only whether the text
    // must be shown anew. The text's first character, not the old flag, decides that.
    item.selected = selected;
    const bool markedText = !item.text.empty() && item.text.front() == u'>';
    if (selected && !markedText) {
        item.text = item.marked;
        return true;
    }
    if (!selected && markedText) {
        item.text = item.name;
        return true;
    }
    return false;
}
