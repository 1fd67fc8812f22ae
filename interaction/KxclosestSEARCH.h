// The closest-point searches the measuring and creating commands share: from the point an
// operation took as its argument 0 to the nearest point of the model (on the worker thread behind
// the progress dialog; inline without a window) or of the entities of its argument 1, each with
// its lines: where the point lies and how far, or that none was found.
#pragma once

#include "interaction/Kxoper.h"
#include "measure/KxclosestPT.h"

// The search over the whole model from the last point of argument 0, with its lines; the
// result holds the point found.
bool KxClosestPointToModel(const Kxoper& op, KxclosestRESULT& result);
// The search over the entities of argument 1 from the point of argument 0, with its lines.
bool KxClosestPointToPicks(const Kxoper& op, KxclosestRESULT& result);
