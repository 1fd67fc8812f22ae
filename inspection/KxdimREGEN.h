// Making and laying out again the program's own dimensions: the point and radius dimensions that
// the commands create in the current model, and the regeneration of every kind of generation
// record from the inputs it keeps (the rebuild that model/KxdimGENinfo.h calls).
#pragma once

#include "inspection/KxdimLAYOUT.h"

class KxdbTOPent;

// A point dimension of P in the current model, laid out in the active coordinate system, with the
// measured entity (may be null). Null only without a current model.
KxdbPOINTdimension* KxMakePointDim(const double* P, const KxscreenRAY& ray, KxdbTOPent* measured,
                                   double textSize);
// A radius dimension ("R" for an arc or circle, "Rc" for a radius of curvature) in the current
// model; null (nothing left behind, the reason reported) when the click gives no placement.
KxdbRADIUSdimension* KxMakeRadiusDim(double radius, bool arc, const double* C, const double* axis,
                                     const double* P, const KxscreenRAY& ray, KxdbTOPent* measured,
                                     double textSize);

// Lays dim out again from info: the stored inputs, the value kept in "lndim" (kinds 2-5; without
// it nothing changes), the first text's size and the dimension's coordinate system. The
// dimension keeps its identity; a layout that fails leaves it unchanged.
void KxRegenerateDim(KxdimGENinfo& info, KxdbDIMENSION& dim);
// Installs KxRegenerateDim as the model's dimension rebuild.
void KxInstallDimRegeneration();

// The screen position a generation record keeps.
KxscreenRAY KxGenInfoRay(const KxdimGENinfo& info);
