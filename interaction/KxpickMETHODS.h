// The pick methods that several commands share beyond the plain entity and point picks: the pick
// followed by a drag, the point and vertex pick with every vertex marked, the pick of closed
// shapes, the point pick whose points stay shown; and the entity filters and begin or done
// actions that commands hand to their methods.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "interaction/KxargMETHOD.h"
#include "interaction/KxpickPOINT.h"

class KxdbBODY;
class KxdbFACE;

// Pick an entity, then drag: the prompt turns the drag on; moves go to the move callback and the
// release gives a screen position (the dimension and markup moves).
class KxdragMETHOD : public KxpickMETHOD
{
  public:
    using MoveFN = std::function<void(int x, int y, Kxoper&)>;
    KxdragMETHOD(int32_t required, std::u16string prompt) : KxpickMETHOD(required, std::move(prompt)) {}
    // Sets the drag bit, forgets the manager's drag method, then shows the entity-pick prompt.
    void ShowPrompt() override;

    MoveFN move;
    int32_t dragStart[2] = {0, 0};
};

// Points and vertices, with every vertex of the model marked while the method is current.
class KxpickALLptVTXmethod : public KxpickMETHOD
{
  public:
    // Selection types Point and Vertex; the filter KxPickVertexAllowedP.
    KxpickALLptVTXmethod(int32_t required, std::u16string prompt, bool keepMarks);
    // Shows the vertex marks.
    void Begin(Kxoper& op) override;
    // Removes the vertex marks (the shown ones stay with keepMarks); always done.
    bool DoneP(Kxoper& op) override;

    int32_t keepMarks;
};

// Closed bodies, polygon meshes or faces (volume, centroid, moments): the method begins with the
// information line that says what may be picked.
class KxpickVOLmethod : public KxpickMETHOD
{
  public:
    KxpickVOLmethod(int32_t required, std::u16string prompt) : KxpickMETHOD(required, std::move(prompt)) {}
    void Begin(Kxoper& op) override;
};

// A point pick whose points stay shown as cosmetic marks until they are taken back.
class KxpickSHOWptMETHOD : public KxpickpntMETHOD
{
  public:
    using DoneFN = std::function<bool(Kxoper&)>;
    // mode: 2 as the commands make it, 1 for the plane method, 0 for the surface-normal method
    // (the commands read it; the framework does not).
    KxpickSHOWptMETHOD(int32_t required, std::u16string prompt, int32_t mode = 2)
        : KxpickpntMETHOD(required, std::move(prompt)), mode(mode)
    {
    }
    // Asks the done callback; done without one.
    bool DoneP(Kxoper& op) override;
    // A cross for a point entity, a vertex or a mesh vertex, a plain point otherwise, appended to
    // the cosmetic graphics.
    void PointAdded(KxargITEM& item, Kxoper& op) override;
    // Releases the last cosmetic graphic.
    void PointRemoved(Kxoper& op) override;

    int32_t mode;
    DoneFN done;
};

// ---------------------------------------------------------------------------------------
// Filters and begin or done actions shared by commands

// False, with the warning, for an entity of a view of the drawing shown in the drawing-only
// display; true otherwise.
bool KxPickVertexAllowedP(KxargITEM& item);
// False for a face; otherwise whether the entity is a top-level entity of its model.
bool KxNotFaceInModelP(KxargITEM& item);
// An assembly occurrence by the flag; anything else by KxNotFaceInModelP.
bool KxAssemblyOrNotFaceP(KxargITEM& item, bool allowAssembly);
// Whether a body may stand for a solid: one without open edges does; one with open edges and at
// most two faces is refused with a message box; a larger open one is taken with a warning line.
bool KxBodySolidEnoughP(const KxdbBODY& body);
// Whether a face picked along path may join the picks of method `method` of op: the first pick
// always may; later ones must lie on the same body along the same path and share an edge with a
// face picked before (each refusal says why on a line).
bool KxSameBodyAdjacentFaceP(const KxdbFACE& face, const KxdrawPATH* path, const Kxoper& op, int32_t method);

// The vertex-mark draw item in both the shown items and the pick items: an item one array has is
// added to the other, and one is made for owner when neither has one.
void KxShowVertexMarks(Kxoper& owner);
// Takes the vertex-mark item from the pick items and, unless keepShown, from the shown items;
// true when the shown one was taken.
bool KxRemoveVertexMarks(bool keepShown);
