// The boundary view of a face's loops that the bounded analytic forms read
// (analysis/KxbdryLOOPS.h): how a reader hands the loops of an analytic face to
// KxCylBsplSrfForBdry and its kin (analysis/KxbdrySRF.h).
#pragma once

#include "geometry/KxbdryLOOPS.h"

#include <vector>

class KxdbLOOP;

// Null loops are left out. The view points into the loops' edges and curves.
KxbdryLOOPS KxBdryOfLoops(const std::vector<KxdbLOOP*>& loops);
