#include "foundation/KxrCOUNT.h"
// The counted base is header-only; this unit keeps the library non-empty and
// anchors the virtual table of KxrCOUNT.
