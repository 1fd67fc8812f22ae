#include "foundation/KxsourceSYSTEM.h"

KxsourceSYSTEM& KxSourceSystem()
{
    // The system that wrote the file being read: set by the reader of the read in progress.
    static KxsourceSYSTEM system;
    return system;
}
