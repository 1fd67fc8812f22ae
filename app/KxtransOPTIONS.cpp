#include "app/KxtransOPTIONS.h"

namespace
{
// The option record (KxResetTransOptions resets it).
KxtransOPTIONS gTransOptions;
} // namespace

KxtransOPTIONS& KxGetTransOptions()
{
    return gTransOptions;
}

void KxResetTransOptions()
{
    gTransOptions = KxtransOPTIONS{};
}
