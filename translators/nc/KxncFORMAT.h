// The NC tool-path format (".nc", ".iso"): read only; it owns the curve text output of a batch
// run ("-ncTol").
#pragma once

#include "app/KxformatDESC.h"

KxformatDESC KxNcFormat();
