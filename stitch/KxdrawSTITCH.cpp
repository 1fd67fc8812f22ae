/*
 * Draws the edges a stitch left open by replaying one OpenGL display list. Record sets up the
 * transform, colour, lights and width around a callback that draws the edges and returns their
 * number; Draw merely calls the finished list.
 */
#include "stitch/KxdrawSTITCH.h"

#include "display/KxviewPARAMS.h"
#include "foundation/KxviewMATRIX.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdrawPATH.h"
#include "stitch/Kxstitcher.h"
#include "model/KxcrvSAMPLING.h"

#include <GL/gl.h>

#include <memory>
#include <vector>

KxdrawOPENedges::KxdrawOPENedges() : KxdrawITEM(kDrawStitch) {}

KxdrawOPENedges::~KxdrawOPENedges()
{
    if (list != 0)
        glDeleteLists(list, 1);
}

void KxdrawOPENedges::Draw(Kxcolor*)
{
    if (list != 0)
        glCallList(list);
}

void KxdrawOPENedges::Record(const KxdrawPATH* path, const std::function<int32_t()>& drawEdges)
{
    // glGenLists answers 0 on failure; Draw and the destructor then do nothing and the edge count
    // stays 0.
    list = glGenLists(1);
    if (list == 0)
        return;
    glNewList(list, GL_COMPILE);
    std::unique_ptr<KxviewMATRIX> xf = KxPathXform(KxdrawPATH::IfNotEmpty(path));
    if (xf) {
        glPushMatrix();
        glMultMatrixd(xf->m);
    }
    glColor3fv(KxGetColorTable().Palette(5)->rgba);
    glDisable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    const double width = KxGetViewParams().lineWidth;
    glLineWidth(static_cast<float>(3.0 * width));
    edges = drawEdges();
    // State set inside a list outlasts its replay, so the width goes back to the view's own.
    glLineWidth(static_cast<float>(width));
    if (xf)
        glPopMatrix();
    glEndList();
}

KxdrawSTITCH::KxdrawSTITCH(const Kxstitcher& stitcher)
{
    Record(stitcher.path, [&stitcher] {
        int32_t edges = 0;
        const double size = stitcher.ModelSize() > 0 ? stitcher.ModelSize() : 1.0;
        Kxstitcher::ITER it;
        stitcher.OneSidedEdges(it);
        while (KxequvEDGE* r = KxNextOneSidedEdge(it)) {
            ++edges;
            // An edge's own list shows the whole edge, so a split record is drawn from its curve
            // instead.
            if (!r->splitCrv && r->edge && r->edge->displayList != 0) {
                glCallList(static_cast<GLuint>(r->edge->displayList));
                continue;
            }
            KxgeomBSPLcrv* c = r->GetCrv();
            if (!c)
                continue;
            bool fromCache = false;
            KxmeshINFO& info = KxCrvMeshInfo(*c, fromCache, size);
            std::vector<double> pts = info.CrvPoints(*c);
            info.FreePoints();
            glBegin(GL_LINE_STRIP);
            // Points are flat x, y, z triples.
            for (size_t k = 0; k + 2 < pts.size(); k += 3)
                glVertex3dv(&pts[k]);
            glEnd();
        }
        return edges;
    });
}
