// KxbasicLINE: the narrow (ANSI code page) line reader and writer that the 8-bit text translators
// derive their own line classes from. It is KxtextLINE<char>; see KxtextLINE.h.
#pragma once

#include "foundation/KxtextLINE.h"
