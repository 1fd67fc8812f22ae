// The small pop-ups and the selection panels without their windows: the one-line text pop-up
// ("値を入力") and the asking for a name that is not taken yet, the face-or-body question of a
// right click on a face, and the list of a drawing, group, layer or view panel (marks, chosen
// entries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one-line pop-up: a caption and at most 510 characters of text.
struct KxoneLINEform {
    static constexpr std::size_t kMaxChars = 510;
    KxoneLINEform(std::u16string caption, std::u16string_view text);
    // The text the edit field holds, cut to the longest it takes.
    void SetText(std::u16string_view entered);

    std::u16string caption;
    std::u16string text;
};

// Asks for a name until one is free: ask answers the entered line (none for Cancel), take tries
// it (false when the name is taken), refuse tells that it is ("その名前は、すでに存在してます").
// An empty line ends the asking as Cancel does. True when a name was taken.
bool KxAskFreeName(const std::function<std::optional<std::u16string>()>& ask,
                   const std::function<bool(const std::u16string&)>& take,
                   const std::function<void()>& refuse);

// The face-or-body question: its buttons 1189 "フェース選択", 1190 "ボディ選択", 1191 "キャンセル".
enum : int { KxPICK_FACE = 0, KxPICK_BODY = 1, KxPICK_CANCEL = -1 };
struct KxpopBUTTON {
    int id;
    const char* text; // UTF-8
    int answer;
};
inline constexpr KxpopBUTTON kKxFaceOrBodyButtons[] = {{1189, "フェース選択", KxPICK_FACE},
                                                       {1190, "ボディ選択", KxPICK_BODY},
                                                       {1191, "キャンセル", KxPICK_CANCEL}};
// The answer of a button; any other control, or closing the pop-up, answers Cancel.
int KxFaceOrBodyAnswer(int buttonId);

// The direction a flip dialog shows from a point: each "方向を反転" negates it and turns the
// flipped flag, which tells the command to negate its own direction after the dialog.
struct KxflipDIRform {
    KxflipDIRform(const double* point, const double* direction);
    void Flip();

    double point[3];
    double direction[3];
    bool flipped = false;
};

// The four panels that choose what the view shows.
enum class KxpanelKIND { Drawing, Group, Layer, View };
struct KxpanelINFO {
    KxpanelKIND kind;
    int32_t resource;
    const char* title; // UTF-8
    int32_t listId;
    int32_t buttonId; // "グラフィックを更新"
};
const KxpanelINFO& KxPanelInfo(KxpanelKIND kind);

// One entry of a panel: its name, its marked name and whether the view shows it now.
struct KxpanelENTRY {
    std::u16string name;
    std::u16string marked;
    bool shown = false;
};

// A panel's list: one item per entry in the model's order, its text the entry's name, marked
// (">" and the name) while the item is selected.
class KxselectLIST
{
  public:
    // An entry with its plain and marked name, selected when the view shows it.
    void Add(std::u16string name, std::u16string marked, bool shown);
    // The item's selection changed; true when its text changed with it (a selected item whose text
    // already starts with ">" keeps it, as does a deselected one whose text does not).
    bool SetSelected(std::size_t item, bool selected);

    std::size_t Count() const { return items.size(); }
    const std::u16string& Text(std::size_t item) const { return items[item].text; }
    bool SelectedP(std::size_t item) const { return items[item].selected; }

  private:
    struct Item {
        std::u16string name;
        std::u16string marked;
        std::u16string text;
        bool selected = false;
    };
    std::vector<Item> items;
};

// The entries of the selected items in list order (the array is emptied first).
template <class ENTRY>
void KxCollectChosen(const KxselectLIST& list, const std::vector<ENTRY>& entries, std::vector<ENTRY>& chosen)
{
    chosen.clear();
    for (std::size_t i = 0; i < list.Count() && i < entries.size(); ++i)
        if (list.SelectedP(i))
            chosen.push_back(entries[i]);
}
