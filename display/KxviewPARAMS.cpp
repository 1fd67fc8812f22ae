#include "display/KxviewPARAMS.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "display/KxdispITEMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlinALG.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdispSTATE.h"

bool KxUnProject(double x, double y, double z, const double modelView[16], const double projection[16],
                 const int viewport[4], double point[3])
{
    if (viewport[2] == 0 || viewport[3] == 0)
        return false;
    double pm[16];
    KxMatrixMultiply(4, 4, 4, projection, modelView, pm);
    // Normalised device coordinates of the window point.
    double v[4] = {(x - viewport[0]) / viewport[2] * 2.0 - 1.0, (y - viewport[1]) / viewport[3] * 2.0 - 1.0,
                   z * 2.0 - 1.0, 1.0};
    if (!KxInvertMatrix(4, pm, 1, v) || v[3] == 0.0)
        return false;
    for (int k = 0; k < 3; ++k)
        point[k] = v[k] / v[3];
    return true;
}

void KxPickMatrix(double x, double y, double w, double h, const int viewport[4], double m[16])
{
    KxIdentityMatrix(4, m);
    if (w <= 0.0 || h <= 0.0)
        return;
    m[0] = viewport[2] / w;
    m[5] = viewport[3] / h;
    m[12] = (viewport[2] - 2.0 * (x - viewport[0])) / w;
    m[13] = (viewport[3] - 2.0 * (y - viewport[1])) / h;
}

KxviewPARAMS& KxGetViewParams()
{
    // Named: the display state (view parameters); KxResetViewState resets them for tests.
    static KxviewPARAMS params;
    return params;
}

KxviewENV& KxGetViewEnv()
{
    // Named: the display state (view environment); tests reset it by assigning KxviewENV{}.
    static KxviewENV env;
    return env;
}

namespace
{

double MinSize()
{
    return KxGetTolerances().ComputationalAccuracy;
}

void SetCube(KxgeomBOX& box, double lo, double hi)
{
    for (int k = 0; k < 3; ++k) {
        box.min[k] = lo;
        box.max[k] = hi;
    }
}

void GrowToCube(KxgeomBOX& box, double a)
{
    for (int k = 0; k < 3; ++k) {
        box.min[k] = std::min(box.min[k], -a);
        box.max[k] = std::max(box.max[k], a);
    }
}

double LargerXY(const KxgeomBOX& box)
{
    return std::max(box.max[0] - box.min[0], box.max[1] - box.min[1]);
}

} // namespace

void KxViewBox(const KxviewPARAMS&, KxgeomBOX& box)
{
    box = KxgeomBOX(3);
    KxGetDispItems().AddItemBoxes(box);
    if (box.EmptyP()) {
        SetCube(box, -1.0, 1.0);
        return;
    }
    if (KxGetDispState().flags & kDispTriadOrigin) {
        GrowToCube(box, 0.6 * 0.14 * LargerXY(box));
        return;
    }
    const double tol = MinSize();
    const double side = box.MaxSide();
    for (int k = 0; k < 3; ++k) {
        const double m = box.max[k];
        if (side < tol) {
            box.min[k] = m - 1.0;
            box.max[k] = m + 1.0;
        } else if (box.max[k] - box.min[k] < tol) {
            box.min[k] = m - side;
            box.max[k] = m + side;
        }
    }
}

void KxFitView(KxviewPARAMS& params)
{
    KxgeomBOX box(3);
    KxViewBox(params, box);
    params.viewSize = static_cast<float>(0.6 * LargerXY(box));
    params.viewDepth = static_cast<float>(-4.0 * box.MaxSide());
}

void KxSetViewSizeFromBox(KxviewPARAMS& params, const KxgeomBOX& box)
{
    params.viewSize = static_cast<float>(std::max(0.6 * LargerXY(box), 1e-10));
}

void KxViewDepthFromExtents(KxviewPARAMS& params)
{
    KxgeomBOX box(3);
    if (const KxdbMODEL* model = KxGetModelHolder().model) {
        KxgeomBOX srf(3);
        model->ComputeBoxes(box, srf);
        for (const auto& lcs : model->GetLcsList()) {
            if (lcs)
                KxMergeEntBox(lcs.get(), false, box);
        }
    }
    if (box.EmptyP()) {
        SetCube(box, -1.0, 1.0);
    } else {
        const double side = box.MaxSide();
        if (side < MinSize()) {
            const double c = box.MaxAbsCoord();
            SetCube(box, -c, c);
        }
        GrowToCube(box, 0.14 * side);
    }
    double depth = -4.0 * box.MaxSide();
    if (std::fabs(depth) < 1e-10)
        depth = -1e-10;
    params.viewDepth = static_cast<float>(depth);
}

void KxSetProjection()
{
    int w = 1, h = 1;
    if (KxviewWINDOW* view = KxGetViewEnv().view)
        view->ClientSize(w, h);
    // A window shrunk to nothing keeps a one-pixel projection instead of dividing by zero.
    w = std::max(w, 1);
    h = std::max(h, 1);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const KxviewPARAMS& p = KxGetViewParams();
    const double s = p.viewSize;
    const double aspect = double(w) / double(h);
    if (h < w)
        glOrtho(-s * aspect, s * aspect, -s, s, p.viewDepth, -p.viewDepth);
    else
        glOrtho(-s, s, -s / aspect, s / aspect, p.viewDepth, -p.viewDepth);
    glMatrixMode(GL_MODELVIEW);
    KxUpdatePixelSize();
}

void KxUpdatePixelSize()
{
    GLdouble mv[16], proj[16];
    GLint vp[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, vp);
    double a[3], b[3], far[3];
    if (!KxUnProject(0, 0, 0.5, mv, proj, vp, a) || !KxUnProject(1, 0, 0.5, mv, proj, vp, b) ||
        !KxUnProject(0, 0, 0.6, mv, proj, vp, far))
        return;
    double d[3], e[3];
    double dd = 0.0, de = 0.0;
    for (int k = 0; k < 3; ++k) {
        d[k] = far[k] - a[k];
        e[k] = b[k] - a[k];
        dd += d[k] * d[k];
        de += d[k] * e[k];
    }
    double len2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double perp = dd > 0.0 ? e[k] - de / dd * d[k] : e[k];
        len2 += perp * perp;
    }
    KxGetDispItems().pixelSize = std::sqrt(len2);
}

void KxUpdateFillFlag()
{
    uint32_t& flags = KxGetDispState().flags;
    if (flags & (kDispWire | kDispBoundary))
        flags |= kDispLines;
    else
        flags &= ~uint32_t(kDispLines);
}
