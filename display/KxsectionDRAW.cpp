#include "display/KxsectionDRAW.h"

#include <GL/gl.h>

#include "display/KxviewPARAMS.h"
#include "foundation/KxviewMATRIX.h"

void KxApplyClipPlane()
{
    const KxviewPARAMS& p = KxGetViewParams();
    if (!p.clipOn) {
        glDisable(GL_CLIP_PLANE0);
        return;
    }
    glClipPlane(GL_CLIP_PLANE0, p.clipPlane);
    glEnable(GL_CLIP_PLANE0);
}

KxsectionGRAPHICS::KxsectionGRAPHICS()
{
    glDisable(GL_CLIP_PLANE0);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
}

KxsectionGRAPHICS::~KxsectionGRAPHICS()
{
    glEnable(GL_LIGHT0);
    glDisable(GL_LIGHT1);
    if (KxGetViewParams().clipOn)
        glEnable(GL_CLIP_PLANE0);
    glEnable(GL_POLYGON_OFFSET_FILL);
}

void KxsectionGRAPHICS::Quad(const double* c0, const double* c1, const double* c2, const double* c3,
                             const float* rgba)
{
    // Both sides in the plane's colour (a back side in grey would hide the section behind it).
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glColor4fv(rgba);
    glBegin(GL_QUADS);
    glVertex3dv(c0);
    glVertex3dv(c1);
    glVertex3dv(c2);
    glVertex3dv(c3);
    glEnd();
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glColor4f(0.5f, 0.5f, 0.5f, 1.f);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
}

void KxsectionGRAPHICS::Segments(const float* ends, std::size_t count, const KxviewMATRIX* xf,
                                 const float* rgb, float width)
{
    GLfloat before = 1.f;
    glGetFloatv(GL_LINE_WIDTH, &before);
    glLineWidth(width);
    glColor4f(rgb[0], rgb[1], rgb[2], 1.f);
    if (xf) {
        glPushMatrix();
        glMultMatrixd(xf->m);
    }
    glBegin(GL_LINES);
    for (std::size_t i = count; i-- > 0;) {
        glVertex3fv(ends + 6 * i);
        glVertex3fv(ends + 6 * i + 3);
    }
    glEnd();
    if (xf)
        glPopMatrix();
    glLineWidth(before);
}

void KxsectionGRAPHICS::Cross(const double* p, double half, const float* rgb)
{
    glColor4f(rgb[0], rgb[1], rgb[2], 1.f);
    glBegin(GL_LINES);
    for (int k = 0; k < 3; ++k) {
        double a[3] = {p[0], p[1], p[2]}, b[3] = {p[0], p[1], p[2]};
        a[k] -= half;
        b[k] += half;
        glVertex3dv(a);
        glVertex3dv(b);
    }
    glEnd();
}

void KxsectionGRAPHICS::Polyline(const double* pts, std::size_t n, const float* rgb)
{
    glColor4f(rgb[0], rgb[1], rgb[2], 1.f);
    glBegin(GL_LINE_STRIP);
    for (std::size_t i = 0; i < n; ++i)
        glVertex3dv(pts + 3 * i);
    glEnd();
}
