#include "interaction/KxmeasVIEW.h"

#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"

KxmeasVIEW KxMeasViewParams()
{
    KxmeasVIEW v;
    const double size = KxGetViewParams().viewSize;
    if (size > 0)
        v.viewSize = size;
    // The eye looks along -z of eye space: in model space that is minus the third row of the
    // model-view matrix's linear part.
    const KxviewMATRIX& m = KxGetViewState().modelView;
    const double d[3] = {-m.At(2, 0), -m.At(2, 1), -m.At(2, 2)};
    double u[3];
    if (KxNormalize(u, d, 3) == 0) {
        v.dir[0] = u[0];
        v.dir[1] = u[1];
        v.dir[2] = u[2];
        v.dirValid = true;
    }
    return v;
}
