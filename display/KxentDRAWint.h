// Helpers that the files of the entity drawing share: the OpenGL state (modes, light, colour, line
// width and stipple, placement) and the walk of the model's top-level entities and assembly members.
// Included only by the drawing's own sources.
#pragma once

#include <GL/gl.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "display/KxannotDRAW.h"
#include "display/KxdispITEMS.h"
#include "display/KxframeRENDER.h"
#include "display/KxmouseVIEW.h"
#include "display/KxpickMARK.h"
#include "display/KxviewPARAMS.h"
#include "foundation/Kxattri.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbDRAWINGbase.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"
#include "model/KxtopoWALK.h"
#include "model/KxcrvSAMPLING.h"
#include "tessellation/KxsrfGRIDtri.h"
#include "model/KxdbPOLYGON.h"
#include "tessellation/KxfaceTRIANG.h"
#include "model/KxfacetREC.h"
#include "tessellation/KxtessEXPORT.h"

namespace kxentdraw
{

constexpr const char* kSavedLists = "DisLst";

inline void Progress(double amount)
{
    KxGetProgSink().AddProgress(amount);
}
constexpr const char* kBodyFineness = "mshIf";
// Deepest assembly nesting that is drawn (deeper trees or trees that place themselves stop there).
constexpr int kMaxNesting = 50;

// ---- OpenGL state helpers

inline uint32_t Flags()
{
    return KxGetDispState().flags;
}

inline bool HiddenLinePassP()
{
    return (Flags() & kDispHiddenLine) != 0;
}

inline bool LineModesP()
{
    return (Flags() & kDispLines) != 0;
}

inline uint32_t Mode()
{
    return Flags() & kDispModeMask;
}

// Lines and points: light 0 off, the ambient light 1 on, so that they show their colour unshaded.
inline void LinesLight()
{
    glDisable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
}

inline void FacesLight()
{
    glDisable(GL_LIGHT1);
    glEnable(GL_LIGHT0);
}

inline void SetColor(const Kxcolor* c)
{
    if (c)
        glColor4fv(c->rgba);
}

inline double LineWidth()
{
    return KxGetViewParams().lineWidth;
}

// Undoes a state change when the scope ends; nothing when there was nothing to undo.
template <class F> class KxundoSCOPE
{
  public:
    KxundoSCOPE(bool on, F undo) : on(on), undo(std::move(undo)) {}
    ~KxundoSCOPE()
    {
        if (on)
            undo();
    }
    KxundoSCOPE(const KxundoSCOPE&) = delete;
    KxundoSCOPE& operator=(const KxundoSCOPE&) = delete;

  private:
    bool on;
    F undo;
};

// Lines `factor` times as wide for the scope (picked entities).
inline auto WiderLines(double factor)
{
    const bool on = factor != 1.0;
    if (on)
        glLineWidth(static_cast<float>(LineWidth() * factor));
    return KxundoSCOPE(on, [] { glLineWidth(static_cast<float>(LineWidth())); });
}

// The dash pattern of a line font (fonts 0 and 1 are solid; fonts past the table too).
inline uint16_t StipplePattern(int32_t font)
{
    static constexpr uint16_t kPatterns[] = {0, 0, 0xF0F0, 0xCFCC, 0xFFCC, 0xCCCC};
    return font >= 0 && font < 6 ? kPatterns[font] : 0;
}

inline auto Stipple(int32_t font)
{
    const uint16_t pattern = StipplePattern(font);
    if (pattern) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(3, pattern);
    }
    return KxundoSCOPE(pattern != 0, [] { glDisable(GL_LINE_STIPPLE); });
}

// A placement pushed on the model-view matrix for the scope.
inline auto Place(const KxviewMATRIX* m)
{
    if (m) {
        glPushMatrix();
        glMultMatrixd(m->m);
    }
    return KxundoSCOPE(m != nullptr, [] { glPopMatrix(); });
}

// The colour for the scope (when there is one), the default colour afterwards.
inline auto WithColor(const Kxcolor* c, const Kxcolor* back)
{
    SetColor(c);
    return KxundoSCOPE(c != nullptr, [back] { SetColor(back); });
}

// ---- assemblies

// The instance on the path for the scope.
inline auto StepInto(KxdrawPATH& path, KxdbINSTANCE& inst)
{
    path.Push(&inst);
    return KxundoSCOPE(true, [&path] { path.PopLast(); });
}

// Each member of an assembly's group: a part by `part`, a sub-assembly that is not blanked along
// the path by `sub`; trees deeper than the nesting limit stop there.
template <class PART, class SUB>
void ForEachMember(KxdbINSTANCE& inst, const KxdrawPATH& path, int depth, PART&& part, SUB&& sub)
{
    KxdbINSTgroup* g = inst.Group();
    if (!g || depth >= kMaxNesting)
        return;
    for (const auto& m : g->Members()) {
        if (!m)
            continue;
        if (m->TypeCode() != KxdbTypeInstance)
            part(*m);
        else if (auto& s = static_cast<KxdbINSTANCE&>(*m); !s.BlankedP(&path))
            sub(s);
    }
}

// The entities the model draws: top-level entities outside drawing sheets (an instance placed in
// an assembly is drawn through that assembly).
inline bool ModelTopP(const KxdbTOPent* e)
{
    // Annotations carry the drawing-entity mark from their making and are shown in the model, and
    // so are the curves made with a dimension (its group's members); other entities with the mark
    // belong to drawing sheets.
    if (!e || (e->DrawingEntP() && !e->AnnotationP() && !e->DimGroup()))
        return false;
    if (e->TypeCode() == KxdbTypeInstance && !static_cast<const KxdbINSTANCE*>(e)->TopLevelP())
        return false;
    return e->TypeCode() != KxdbTypeLcs;
}

template <class F> void ForEachTopBackwards(KxdbMODEL& model, F&& f)
{
    const KxbasicARRAY<KxdbTOPent*>& t = model.Table();
    for (int32_t i = t.Count() - 1; i >= 0; --i)
        if (KxdbTOPent* e = t[i]; ModelTopP(e))
            f(*e);
}

} // namespace kxentdraw
