#include "program/window/KxfacetGLwindow.h"

#include <GL/gl.h>

void KxfacetGLwindow::Begin(Prim prim)
{
    glBegin(prim == Triangles ? GL_TRIANGLES : prim == Quads ? GL_QUADS : GL_LINES);
}

void KxfacetGLwindow::End()
{
    glEnd();
}

void KxfacetGLwindow::Normal(const double* n)
{
    glNormal3dv(n);
}

void KxfacetGLwindow::Vertex(const double* p)
{
    glVertex3dv(p);
}

void KxfacetGLwindow::LoadName(uint32_t name)
{
    glLoadName(name);
}

void KxfacetGLwindow::LineLoop(const double* points, int n)
{
    if (n <= 0)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_DOUBLE, 0, points);
    glDrawArrays(GL_LINE_LOOP, 0, n);
    glDisableClientState(GL_VERTEX_ARRAY);
}
