#include "geometry/KxsrfAREA.h"

#include "foundation/Kxtolerances.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxmassINTEG.h"

#include <algorithm>
#include <memory>

double KxSrfArea(const KxgeomBSPLsrf& srf, const KxviewMATRIX* xf, const Kxtolerances& tol)
{
    srf.RequireValid();
    const KxgeomBSPLsrf* s = &srf;
    KxrPTR<KxgeomBSPLsrf> moved;
    if (xf) {
        moved = srf.Clone();
        moved->Transform(*xf);
        s = moved.get();
    }
    const double size = s->CtlptBoxSize();
    const double accuracy = std::clamp(tol.ComputationalAccuracy, 1e-7 * size * size, 1e-3 * size * size);
    // The grid's lines follow the spans and the turning of the net, so that each cell is smooth
    // and bends little: the adaptive rule then settles in few steps.
    KxsrfSAMPLES grid;
    grid.surfaceFlag = true;
    KxSrfSampleGrid(*s, 1.0f, 0.0, 2, grid, false);
    const std::vector<double>& us = grid.sampleValues[0];
    const std::vector<double>& vs = grid.isoValues[1];
    double result[KxtwodEVALobj::kMaxValues] = {};
    const std::unique_ptr<KxmassEVAL> fn = KxMakeMassIntegrand(0, s, accuracy, false, result);
    double area = 0.0;
    for (size_t j = 0; j + 1 < vs.size(); ++j)
        for (size_t k = 0; k + 1 < us.size(); ++k) {
            const double u[2] = {us[k], us[k + 1]};
            const double v[2] = {vs[j], vs[j + 1]};
            KxintegCTX ctx(*fn);
            KxIntegrateRect(ctx, u, v);
            area += ctx.result[0];
        }
    return area;
}
