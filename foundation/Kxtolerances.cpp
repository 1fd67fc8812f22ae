#include "foundation/Kxtolerances.h"

Kxtolerances& KxGetTolerances()
{
    static Kxtolerances global;
    return global;
}

void KxResetTolerances()
{
    KxGetTolerances() = Kxtolerances();
}
