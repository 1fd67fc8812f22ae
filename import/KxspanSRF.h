// The surface that spans two faces lying on one analytic surface, for the hole
// filling that replaces the two faces by one.
#pragma once

#include "foundation/KxrCOUNT.h"

class KxanalySRF;
class KxdbFACE;
class KxgeomBSPLsrf;
class Kxtolerances;

// A surface of the analytic kind of form whose parameter range covers the
// edge curves of both faces, carrying a copy of form; null for a kind it does
// not span. Planes give a bilinear patch 20 % larger each way than the edge
// curves' extent in the plane's frame; circular cylinders and cones the
// revolved surface over the axial extent of the faces' first loops, turned
// like the form (none when a first loop has a seam use, or for a cone a
// degenerate use).
KxrPTR<KxgeomBSPLsrf> KxSpanSrfWith(const KxdbFACE& face, const KxdbFACE& other, const KxanalySRF& form,
                                    Kxtolerances& tol);
