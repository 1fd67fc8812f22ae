// The operation factory: a new operation of the class an operation id names, made as the menu
// makes it; the repeat command starts the last operation again through it. The ids and their
// start functions are the command table of interaction/KxoperREGISTRY.h.
#pragma once

#include "interaction/KxoperREGISTRY.h"
