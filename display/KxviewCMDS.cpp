#include "display/KxviewCMDS.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <GL/gl.h>

#include "display/KxdispITEMS.h"
#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr uint32_t kTriadMask = kDispTriadOrigin | kDispTriadCentre | kDispTriadCorner;

void Cross(const double a[3], const double b[3], double c[3])
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double Norm(const double a[3])
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// The inverse of a column-major 4 x 4 matrix; the identity when it is singular.
void InverseOrIdentity(const double a[16], double out[16])
{
    KxIdentityMatrix(4, out);
    if (!KxInvertMatrix(4, a, 4, out))
        KxIdentityMatrix(4, out);
}

void RedrawView()
{
    KxGetDispState().flags |= kDispRedraw;
    if (KxGetViewState().redraw)
        KxGetViewState().redraw();
}

// Loads the inverse of an eye-to-model matrix whose translation is replaced by P.
void LoadCentredAt(double eyeToModel[16], const double P[3])
{
    eyeToModel[12] = P[0];
    eyeToModel[13] = P[1];
    eyeToModel[14] = P[2];
    double mv[16];
    InverseOrIdentity(eyeToModel, mv);
    std::memcpy(KxGetViewState().modelView.m, mv, sizeof mv);
    KxGetViewState().modelView.kind = 0;
}

} // namespace

KxviewGEOM KxGetViewGeom()
{
    KxviewGEOM g{};
    const KxviewSTATE& s = KxGetViewState();
    const KxviewPARAMS& p = KxGetViewParams();
    const int w = std::max(s.width, 1);
    const int h = std::max(s.height, 1);
    std::memcpy(g.modelView, s.modelView.m, sizeof g.modelView);
    g.viewport[0] = 0;
    g.viewport[1] = 0;
    g.viewport[2] = w;
    g.viewport[3] = h;
    const double size = p.viewSize > 0 ? p.viewSize : 1.0;
    g.viewSize = size;
    const double aspect = double(w) / double(h);
    const double hw = h < w ? size * aspect : size;
    const double hh = h < w ? size : size / aspect;
    // The frame's glOrtho(-hw, hw, -hh, hh, depth, -depth).
    const double n = p.viewDepth != 0 ? p.viewDepth : -1.0;
    const double f = -n;
    std::fill(std::begin(g.projection), std::end(g.projection), 0.0);
    g.projection[0] = 1.0 / hw;
    g.projection[5] = 1.0 / hh;
    g.projection[10] = -2.0 / (f - n);
    g.projection[14] = -(f + n) / (f - n);
    g.projection[15] = 1.0;
    // The model-view matrix is rigid or uniformly scaled: one pixel is 2 hh / h eye units.
    double scale = Norm(g.modelView);
    if (!(scale > 0))
        scale = 1.0;
    g.pixelSize = 2.0 * hh / h / scale;
    return g;
}

bool KxViewRayDir(const KxviewGEOM& view, double dir[3])
{
    const KxviewPARAMS& p = KxGetViewParams();
    return KxScreenPtToRay(p.pressPt[0], view.viewport[3] - p.pressPt[1], view, dir, nullptr);
}

bool KxScreenPtToRay(double x, double y, const KxviewGEOM& v, double dir[3], double middle[3], double up[3])
{
    double nearPt[3], farPt[3];
    if (!KxUnProject(x, y, 0.0, v.modelView, v.projection, v.viewport, nearPt) ||
        !KxUnProject(x, y, 1.0, v.modelView, v.projection, v.viewport, farPt))
        return false;
    double d[3] = {farPt[0] - nearPt[0], farPt[1] - nearPt[1], farPt[2] - nearPt[2]};
    const double len = Norm(d);
    if (!(len > 0))
        return false;
    double mid[3];
    for (int k = 0; k < 3; ++k) {
        dir[k] = d[k] / len;
        mid[k] = 0.5 * farPt[k] + 0.5 * nearPt[k];
        if (middle)
            middle[k] = mid[k];
    }
    if (up) {
        double above[3];
        if (!KxUnProject(x, y + 10, 0.5, v.modelView, v.projection, v.viewport, above))
            return false;
        double t = 0;
        for (int k = 0; k < 3; ++k)
            t += (above[k] - mid[k]) * dir[k];
        double u[3];
        for (int k = 0; k < 3; ++k)
            u[k] = above[k] - (mid[k] + t * dir[k]);
        const double ul = Norm(u);
        if (!(ul > 0))
            return false;
        for (int k = 0; k < 3; ++k)
            up[k] = u[k] / ul;
    }
    return true;
}

double KxSelectDepthToView(uint32_t depth, double halfRange)
{
    return depth / 4294967295.0 * 2.0 * halfRange - halfRange;
}

bool KxSetDrawMode(uint32_t mode, bool hiddenLine)
{
    uint32_t& flags = KxGetDispState().flags;
    const bool hidden = (flags & kDispHiddenLine) != 0;
    if ((flags & mode) && hidden == hiddenLine)
        return false;
    flags = (flags & ~uint32_t(kDispModeMask)) | (mode & kDispModeMask);
    if (hiddenLine)
        flags |= kDispHiddenLine;
    else
        flags &= ~uint32_t(kDispHiddenLine);
    KxUpdateFillFlag();
    if (KxdbMODEL* model = KxGetModelHolder().model)
        KxModelDisplayList(*model);
    RedrawView();
    return true;
}

bool KxSetAxisTriad(uint32_t bits)
{
    uint32_t& flags = KxGetDispState().flags;
    if ((flags & kTriadMask) == (bits & kTriadMask))
        return false;
    flags = (flags & ~kTriadMask) | (bits & kTriadMask);
    if (bits & kDispTriadOrigin) {
        // The viewing box grows to show the triad: fit again, keeping the rotation.
        KxgeomBOX box(3);
        KxViewBox(KxGetViewParams(), box);
        KxSetStandardView(0, box, true);
    }
    RedrawView();
    return true;
}

void KxCentreViewAt(const double P[3])
{
    double a[16];
    InverseOrIdentity(KxGetViewState().modelView.m, a);
    LoadCentredAt(a, P);
    RedrawView();
}

void KxViewAlongDir(const double V[3], const double P[3], const double N[3], const KxgeomBOX& box, bool axis)
{
    double r = 0;
    if (!box.EmptyP()) {
        for (int i = 0; i < 8; ++i) {
            double c[3], d[3], x[3];
            box.Corner(i, c);
            for (int k = 0; k < 3; ++k)
                d[k] = c[k] - P[k];
            Cross(d, N, x);
            r = std::max(r, Norm(x));
        }
    }
    r *= axis ? 2.5 : 0.8;
    double w[3];
    Cross(N, V, w);
    const double s = Norm(w);
    KxviewMATRIX R;
    if (s > 1e-12) {
        const double unit[3] = {w[0] / s, w[1] / s, w[2] / s};
        R = KxviewMATRIX(P, unit, std::asin(std::min(s, 1.0)));
    }
    double rInv[16], m0Inv[16], b[16];
    InverseOrIdentity(R.m, rInv);
    InverseOrIdentity(KxGetViewState().modelView.m, m0Inv);
    // b = inverse(R) * inverse(M0), column-major.
    KxMatrixMultiply(4, 4, 4, rInv, m0Inv, b);
    LoadCentredAt(b, P);
    KxviewPARAMS& p = KxGetViewParams();
    if (r > 0 && r < p.viewSize)
        p.viewSize = static_cast<float>(std::max(r, 0.2 * p.viewSize));
    RedrawView();
}

void KxViewFaceAt(const double V[3], const double P[3], const double N[3], const KxgeomBOX& box)
{
    double n[3] = {N[0], N[1], N[2]};
    if (n[0] * V[0] + n[1] * V[1] + n[2] * V[2] < 0)
        for (double& c : n)
            c = -c;
    KxViewAlongDir(V, P, n, box, false);
}

void KxDragPickRectangle(int x, int y)
{
    const KxviewSTATE& s = KxGetViewState();
    if (x < 0 || y < 0 || x >= s.width || y >= s.height)
        return;
    KxviewPARAMS& p = KxGetViewParams();
    p.interactionFlags |= KxVF_DRAG_STARTED;
    p.currentPt[0] = x;
    p.currentPt[1] = y;
    if (s.redraw)
        s.redraw();
}

void KxToggleBackFaceGrey()
{
    constexpr int32_t kStrBackGrey = 62595;
    constexpr int32_t kStrToShadedEdges = 62596;
    uint32_t& flags = KxGetDispState().flags;
    flags ^= kDispTwoSided;
    if ((flags & kDispTwoSided) == 0) {
        glColor4f(0.5f, 0.5f, 0.5f, 1.f);
        glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
        KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrBackGrey)).EndLine();
        if (flags & kDispBoundary) {
            KxSetDrawMode(kDispShadedEdges, false);
            KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrToShadedEdges)).EndLine();
        }
    } else {
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    }
    RedrawView();
}
