#include "interaction/KxtreeUI.h"

KxtreeUI*& KxTheTreeUI()
{
    static KxtreeUI* open = nullptr;
    return open;
}
