/*
 * Draws a coordinate system as three axis lines. KxDrawLcsTriad multiplies the frame's matrix onto
 * the stack first, because KxDrawAxisTriad takes both the place and the drawing order from the
 * current matrices.
 */
#include "display/KxlcsDRAW.h"

#include <GL/gl.h>

#include "display/KxframeRENDER.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbLCS.h"

void KxDrawAxisTriad(const float* rgba)
{
    const bool clipOn = KxBeginTriadState();
    const double length = 0.105 * KxGetViewParams().viewSize;
    int order[3];
    KxCurrentTriadOrder(order);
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
    KxEndTriadState(clipOn);
}

// The frame's local-to-model matrix multiplied onto the model-view matrix while the triad is drawn.
void KxDrawLcsTriad(const KxdbLCS& lcs, bool highlight, const float* rgba)
{
    const double width = KxGetViewParams().lineWidth;
    // The width is set outside the state saved by KxBeginTriadState, so the pop there does not
    // undo it and it is reset below.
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
