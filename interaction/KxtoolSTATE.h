// The grey and tick rules of the toolbar buttons and menu items that follow the operation manager,
// the view's pick bits and the view stack: done, cancel, repeat, undo the last motion, detach view
// and the three pick modes.
#pragma once

#include <cstdint>
#include <optional>

class KxoperMANAGER;

struct KxtoolSTATE {
    bool enabled = false;
    bool checked = false;
};

// The state of button or menu item id (32788 done, 32804 cancel, 32820 repeat, 33090 undo the last
// motion, 32806 detach view, 32843 single pick, 32844 area pick, 32845 unpick) from the manager,
// the view's interaction flags and the number of stored views; nothing for another id.
std::optional<KxtoolSTATE> KxToolbarState(int32_t id, const KxoperMANAGER& manager, uint32_t flags,
                                          int32_t storedViews);
