#include "display/KxlcsDRAW.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "display/KxframeRENDER.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbLCS.h"

namespace
{

// The frame's local-to-model matrix multiplied onto the model-view matrix while the triad is drawn.
void DrawTriad(const KxdbLCS& lcs, bool highlight, const float* rgba)
{
    const double width = KxGetViewParams().lineWidth;
    if (highlight)
        glLineWidth(static_cast<GLfloat>(3.0 * width));
    const KxviewMATRIX m(lcs.Frame(), false);
    glPushMatrix();
    glMultMatrixd(m.m);
    KxDrawAxisTriad(rgba);
    glPopMatrix();
    if (highlight)
        glLineWidth(static_cast<GLfloat>(width));
}

void LoadName(uint32_t name)
{
    glLoadName(name);
}

} // namespace

void KxDrawAxisTriad(const float* rgba)
{
    const GLboolean clipOn = glIsEnabled(GL_CLIP_PLANE0);
    glDisable(GL_CLIP_PLANE0);
    glDisable(GL_DEPTH_TEST);
    glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT);
    glDisable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    const double length = 0.105 * KxGetViewParams().viewSize;
    GLdouble mv[16], proj[16];
    GLint vp[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, vp);
    double nearPt[3] = {0, 0, 0}, farPt[3] = {0, 0, 1};
    gluUnProject(0, 0, 0, mv, proj, vp, &nearPt[0], &nearPt[1], &nearPt[2]);
    gluUnProject(0, 0, 1, mv, proj, vp, &farPt[0], &farPt[1], &farPt[2]);
    const double towards[3] = {nearPt[0] - farPt[0], nearPt[1] - farPt[1], nearPt[2] - farPt[2]};
    int order[3];
    KxTriadAxisOrder(towards, order);
    static constexpr GLfloat kAxisColor[3][4] = {
        {0.75f, 0.1f, 0.1f, 1.f}, {0.1f, 0.75f, 0.1f, 1.f}, {0.1f, 0.1f, 0.75f, 1.f}};
    for (int axis : order) {
        glColor4fv(rgba ? rgba : kAxisColor[axis]);
        double end[3] = {0, 0, 0};
        end[axis] = length;
        glBegin(GL_LINES);
        glVertex3d(0, 0, 0);
        glVertex3dv(end);
        glEnd();
    }
    glPopAttrib();
    glEnable(GL_DEPTH_TEST);
    if (clipOn)
        glEnable(GL_CLIP_PLANE0);
}

void KxInstallLcsDrawing()
{
    KxLcsDrawer() = {&DrawTriad, &LoadName};
}
