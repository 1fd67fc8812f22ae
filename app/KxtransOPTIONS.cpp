#include "app/KxtransOPTIONS.h"

#include "model/KxdbDIMENSION.h"
#include "model/KxdbMODEL.h"

#include <algorithm>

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

void KxInstallDimDecimals()
{
    KxSetDimDecimalsSource([]() -> int32_t { return gTransOptions.DimDecimals; });
}

bool KxApplyDimDecimals(int32_t decimals, KxdbMODEL* model)
{
    const int32_t d = std::clamp(decimals, 0, 15);
    int32_t& setting = KxGetTransOptions().DimDecimals;
    if (d == setting)
        return false;
    setting = d;
    if (model)
        model->RefreshDimensions();
    return true;
}
