/*
 * Tells whether an instance is placed and builds its matrix from the transform's rotation, scale
 * and translation.
 */
#include "translators/xt/KxxtASSEMBLY.h"

#include "foundation/KxviewMATRIX.h"
#include "translators/xt/KxxtENTITY.h"

#include <cmath>

bool KxXtNoXformP(const KxxtXFORM* transform)
{
    return !transform || transform->flag == 0;
}

std::unique_ptr<KxviewMATRIX> KxXtXformToMatrix(const KxxtXFORM& t, double unitScale)
{
    auto m = std::make_unique<KxviewMATRIX>();
    const double s = (t.flag & 4) != 0 && std::isfinite(t.scale) ? t.scale : 1.0;
    // Turns rows into columns: rotation 1 lands in m[4], rotation 3 in m[1]; the translation
    // follows from m[12].
    for (int j = 0; j < 9; ++j)
        m->m[(j % 3) * 4 + j / 3] = t.rotation[static_cast<size_t>(j)] * s;
    for (int i = 0; i < 3; ++i)
        m->m[12 + i] = t.translation[static_cast<size_t>(i)] * unitScale;
    for (const double v : m->m)
        if (!std::isfinite(v))
            return {};
    return m;
}
