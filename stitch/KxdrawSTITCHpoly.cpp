/*
 * Draws the welded mesh's open edges as separate line segments, recorded through the base class.
 */
#include "stitch/KxdrawSTITCHpoly.h"

#include "stitch/KxpolySTITCHER.h"

#include <GL/gl.h>

KxdrawSTITCHpoly::KxdrawSTITCHpoly(const KxpolySTITCHER& welder)
{
    Record(welder.Path(), [&welder] {
        int32_t edges = 0;
        const KxidxFACETS& mesh = welder.Result();
        KxidxOPENwalk w;
        const double* e = nullptr;
        int32_t uses = 0;
        bool begun = false;
        while (const double* s = mesh.NextOpenEdge(w, &e, uses)) {
            // Edges with another number of uses are passed over and not counted.
            if (uses != 1)
                continue;
            // glBegin waits for the first edge, so an empty result records no primitive.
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
        return edges;
    });
}
