// KxdispDRAWER: the one drawing interface of the model and the tessellation. Neither layer links
// OpenGL; what they draw, and what they need of the display (its display lists, its fonts), goes
// through the one instance the display installs at start-up (KxInstallDisplay in
// display/KxdispINSTALL.h).
//
// Without an installed drawer (batch runs with no view, tests of the lower layers) nothing is
// drawn: entities make no display lists, facets and triads emit nothing, a coordinate system is
// not entered in a pick table, lists are only forgotten and annotation text keeps the height and
// width its record stores. Callers ask KxGetDispDrawer() and do nothing on null.
//
// Every operation does nothing by default (the text measures answer the stored values), so that
// a test's recorder overrides only what it records.
#pragma once

#include <cstdint>

class Kxcolor;
class KxdbLCS;
class KxdbTOPent;
class KxdrawPATH;
class KxtextBLOCK;
template <class T> class KxbasicARRAY;

class KxdispDRAWER
{
  public:
    enum Prim { Triangles, Quads, Lines, TriangleFan, QuadStrip };

    virtual ~KxdispDRAWER() = 0;

    // ---- top-level entities
    // Compiles the entity's display lists (keep: lists it has are saved and new ones made).
    virtual void BuildMesh(KxdbTOPent& e, double modelSize, double surfaceSize, int keep);
    virtual void Draw(KxdbTOPent& e, const KxdrawPATH* path, Kxcolor* defaultColor);
    virtual void DrawForPick(KxdbTOPent& e, KxdrawPATH* path, KxbasicARRAY<KxdbTOPent*>& pickTable);
    // Gives back count display lists from first (called from any thread that releases an entity).
    virtual void FreeLists(int32_t first, int32_t count);

    // ---- facets, face triangulations and polygon meshes
    virtual void Begin(Prim prim);
    virtual void End();
    virtual void Normal(const double* n);
    virtual void Vertex(const double* p);
    // Names the next selection record.
    virtual void LoadName(uint32_t name);
    // One closed outline of n packed 3D points.
    virtual void LineLoop(const double* points, int n);

    // ---- coordinate systems
    // The axis triad of a coordinate system (highlight: three times the line width; rgba null:
    // the axis colours).
    virtual void DrawTriad(const KxdbLCS& lcs, bool highlight, const float* rgba);

    // ---- annotation text
    // Height and width in model units of a record with a point size, from the display's fonts;
    // each is stored in the record. By default the stored values.
    virtual double TextHeight(KxtextBLOCK& record);
    virtual double TextWidth(KxtextBLOCK& record);
    // The stroke polylines of a record appended to a point list (rows of three doubles, runs
    // closed by a separator row, model/KxannotREC.h): in the record's frame, or centred on the
    // frame's origin. By default nothing.
    virtual void TextPolylines(KxtextBLOCK& record, bool centred, KxbasicARRAY<double>& list);
};

// The installed drawer, or null (nothing is drawn).
KxdispDRAWER* KxGetDispDrawer() noexcept;
// Installs a drawer (null: none); the display's KxInstallDisplay, and tests' recorders.
void KxSetDispDrawer(KxdispDRAWER* drawer) noexcept; // upward slot
