#include "stitch/KxdrawSTITCHpoly.h"

#include "display/KxviewPARAMS.h"
#include "foundation/KxviewMATRIX.h"
#include "model/Kxcolor.h"
#include "model/KxdrawPATH.h"
#include "stitch/KxpolySTITCHER.h"

#include <GL/gl.h>

#include <memory>

KxdrawSTITCHpoly::KxdrawSTITCHpoly(const KxpolySTITCHER& welder) : KxdrawITEM(kDrawStitch)
{
    list = glGenLists(1);
    if (list == 0)
        return;
    glNewList(list, GL_COMPILE);
    std::unique_ptr<KxviewMATRIX> xf = KxPathXform(KxdrawPATH::IfNotEmpty(welder.Path()));
    if (xf) {
        glPushMatrix();
        glMultMatrixd(xf->m);
    }
    glColor3fv(KxGetColorTable().Palette(5)->rgba);
    glDisable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    const double width = KxGetViewParams().lineWidth;
    glLineWidth(static_cast<float>(3.0 * width));
    const KxidxFACETS& mesh = welder.Result();
    KxidxOPENwalk w;
    const double* e = nullptr;
    int32_t uses = 0;
    bool begun = false;
    while (const double* s = mesh.NextOpenEdge(w, &e, uses)) {
        if (uses != 1)
            continue;
        if (!begun) {
            glBegin(GL_LINES);
            begun = true;
        }
        glVertex3dv(s);
        glVertex3dv(e);
        ++edges;
    }
    if (begun)
        glEnd();
    glLineWidth(static_cast<float>(width));
    if (xf)
        glPopMatrix();
    glEndList();
}

KxdrawSTITCHpoly::~KxdrawSTITCHpoly()
{
    if (list != 0)
        glDeleteLists(list, 1);
}

void KxdrawSTITCHpoly::Draw(Kxcolor*)
{
    if (list != 0)
        glCallList(list);
}
