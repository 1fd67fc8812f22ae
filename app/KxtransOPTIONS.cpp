#include "app/KxtransOPTIONS.h"

namespace
{
KxtransOPTIONS gTransOptions;
}

KxtransOPTIONS& KxGetTransOptions()
{
    return gTransOptions;
}

void KxResetTransOptions()
{
    gTransOptions = KxtransOPTIONS{};
}
