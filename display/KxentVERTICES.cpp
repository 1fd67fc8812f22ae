// The vertices of the model's bodies drawn as points.
#include "display/KxentDRAW.h"
#include "display/KxentDRAWint.h"

namespace
{

using kxentdraw::FacesLight;
using kxentdraw::ForEachMember;
using kxentdraw::ForEachTopBackwards;
using kxentdraw::HiddenLinePassP;
using kxentdraw::LinesLight;
using kxentdraw::Place;
using kxentdraw::SetColor;
using kxentdraw::StepInto;

// The vertices of a body as points; a picked one in its pick colour, twice the size.
void DrawBodyVertices(KxdbBODY& body, const KxdrawPATH& path, const Kxcolor* colour)
{
    const KxdrawPATH* along = KxdrawPATH::IfNotEmpty(&path);
    if (body.BlankedP(along))
        return;
    KxtopoWALK walk(body);
    while (KxdbVERTEX* v = walk.NextVtx()) {
        if (v->BlankedP(along))
            continue;
        // The pick state belongs to the vertex along this path, so one placement of a shared body
        // can be marked while another is not; -1 means not picked.
        const int32_t state = KxGetPickState(v, along);
        GLfloat size = 1.f;
        if (state != -1) {
            glGetFloatv(GL_POINT_SIZE, &size);
            glPointSize(2 * size);
            SetColor(KxPaletteColor(state));
        }
        // OpenGL forbids reading or setting the point size between glBegin and glEnd, so each
        // vertex gets a block of its own with the size changed around it.
        glBegin(GL_POINTS);
        glVertex3dv(v->Point());
        glEnd();
        if (state != -1) {
            glPointSize(size);
            SetColor(colour);
        }
    }
}

// Recurses from a top-level entity down to its bodies; anything that is neither a body nor an
// instance draws nothing. The depth counts the instances entered so far, which lets ForEachMember
// stop at its nesting limit.
void DrawVerticesOf(KxdbTOPent& e, KxdrawPATH& path, const Kxcolor* colour, int depth)
{
    if (e.TypeCode() == KxdbTypeBody) {
        DrawBodyVertices(static_cast<KxdbBODY&>(e), path, colour);
        return;
    }
    if (e.TypeCode() != KxdbTypeInstance)
        return;
    auto& inst = static_cast<KxdbINSTANCE&>(e);
    if (inst.BlankFlag() || inst.BlankedP(KxdrawPATH::IfNotEmpty(&path)))
        return;
    // Both guards live until the members are drawn. The blanking test above must come first, as it
    // takes the path without this instance.
    auto place = Place(inst.Xform());
    auto step = StepInto(path, inst);
    ForEachMember(
        inst, path, depth, [&](KxdbTOPent& part) { DrawVerticesOf(part, path, colour, depth + 1); },
        [&](KxdbINSTANCE& sub) { DrawVerticesOf(sub, path, colour, depth + 1); });
}

} // namespace

void KxDrawModelVertices(KxdbMODEL& model)
{
    if (HiddenLinePassP())
        return;
    LinesLight();
    const Kxcolor* colour = KxGetColorTable().Current();
    SetColor(colour);
    ForEachTopBackwards(model, [&](KxdbTOPent& e) {
        KxdrawPATH path;
        DrawVerticesOf(e, path, colour, 0);
    });
    FacesLight();
}
