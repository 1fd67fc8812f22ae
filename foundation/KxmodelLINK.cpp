#include "foundation/KxmodelLINK.h"

KxmodelLINK& KxGetModelLink()
{
    // The hooks the model database installs: an upward interface, one for the program.
    static KxmodelLINK link;
    return link;
}
