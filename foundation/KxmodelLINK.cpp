#include "foundation/KxmodelLINK.h"

KxmodelLINK& KxGetModelLink()
{
    static KxmodelLINK link;
    return link;
}
