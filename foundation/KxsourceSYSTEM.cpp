#include "foundation/KxsourceSYSTEM.h"

KxsourceSYSTEM& KxSourceSystem()
{
    static KxsourceSYSTEM system;
    return system;
}
