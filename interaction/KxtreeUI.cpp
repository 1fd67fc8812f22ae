/*
 * Keeps the one pointer to the open tree, handed out by reference so it can be set and cleared,
 * and forwards pick changes.
 */
#include "interaction/KxtreeUI.h"

KxtreeUI*& KxTheTreeUI()
{
    static KxtreeUI* open = nullptr;
    return open;
}

void KxTreeNotePicked(const KxdrawPATH* path, const KxdbENTITY* entity)
{
    if (KxtreeUI* tree = KxTheTreeUI())
        tree->MarkPicked(path, entity, true, false);
}

void KxTreeNoteUnpicked(const KxdrawPATH* path, const KxdbENTITY* entity)
{
    if (KxtreeUI* tree = KxTheTreeUI())
        tree->UpdateNodeImage(path, entity);
}
