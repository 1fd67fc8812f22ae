// One opening of a selection panel by its 外観 menu command ("グループ", "単一レイヤ",
// "ファイルからのビュー", "図面要素"): the entries the panel lists, the first chosen entry shown
// by "グラフィックを更新" or by OK, and the display flags and context put back when the panel
// closes without having shown anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/KxpopupFORMS.h"

class KxdbMODEL;
class Kxview;

// What the view does after a panel showed a subset.
struct KxsubsetSTEP {
    bool shown = false;           // installed: fit the view keeping its rotation, rebuild, redraw
    bool storeView = false;       // first store the current view on the view stack
    const Kxview* view = nullptr; // a stored view: its matrix becomes the model-view matrix
    bool drawing = false;         // a drawing sheet: the model-view matrix becomes the identity
};

class KxsubsetPANEL
{
  public:
    // Remembers the display flags and context and lists the model's drawings, groups, layers or
    // stored views, each marked when the view shows it now.
    KxsubsetPANEL(KxdbMODEL& model, KxpanelKIND kind);

    KxpanelKIND Kind() const { return kind; }
    const std::vector<KxpanelENTRY>& Entries() const { return entries; }
    // Set once the panel has shown a subset.
    bool HasShownP() const { return hasShown; }

    // "グラフィックを更新": shows the first chosen entry (list order); nothing without one. An
    // empty group, layer or view is named in a line ending "は空です" and not shown.
    KxsubsetSTEP Show(const std::vector<std::size_t>& chosen);
    // The panel closed: with OK the chosen entries, none for Cancel. OK with a chosen entry shows
    // it as the button does (the view is not stored again once the panel has shown something);
    // otherwise, when the panel has shown nothing, the display flags and context go back to what
    // they were when it opened.
    KxsubsetSTEP Close(const std::optional<std::vector<std::size_t>>& chosen);

  private:
    KxsubsetSTEP ShowEntry(std::size_t entry, bool closing);

    KxdbMODEL& model;
    KxpanelKIND kind;
    std::vector<KxpanelENTRY> entries;
    uint32_t flags;
    int32_t context;
    bool hasShown = false;
};
