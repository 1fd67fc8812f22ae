// Pickable vertex marks: while a method that asks for "a point" is current, the start, end and
// centre points of the model's curves, composite-curve segments and circular edges are made as
// named point entities in the operation's own model, shown and drawn into the selection pass so
// that the ordinary entity pick takes them as points.
#pragma once

#include "display/KxdispITEMS.h"

class Kxoper;
class KxdbMODEL;

// The vertex-mark draw item (kind 5): draws the current model's B-rep vertices and the mark
// points of its model (not owned: the operation's); picks the mark points (the bodies name their
// vertices themselves while vertices are picked).
class KxpickDRAWvtices : public KxdrawITEM
{
  public:
    explicit KxpickDRAWvtices(KxdbMODEL* marksModel) : KxdrawITEM(kDrawVertexPick), marksModel(marksModel) {}
    void Draw(Kxcolor* defaultColor) override;
    void DrawForPick(KxbasicARRAY<KxdbTOPent*>& pickTable) override;
    void AddBox(KxgeomBOX& box) override;
    KxdbMODEL* marksModel;
    bool modelVertices = true; // the model's vertices are shown (not while a drawing is)

  private:
    bool built = false;
};

// Appends the mark points of source's entities to marks: a curve's start and end point, and its
// centre when it is a circle or an ellipse ("<name>_StartPoint", "_EndPoint", "_CtrPoint"); the
// same for each segment of a composite curve ("<composite>_<segment>" and the ending); the
// centre of every circular or elliptic edge of a body that is not a seam ("<edge>_CtrPoint");
// through top-level assemblies the marks of every occurrence of their parts, placed by the
// occurrence's transform. Entities blanked (along their path) and drawing entities give none.
// The number of points made.
int KxAddVertexMarkPoints(const KxdbMODEL& source, KxdbMODEL& marks);

// The vertex-mark item of op: its temporary model is made and filled from the current model on
// first use, and shared by every vertex-pick method of the operation. While a drawing is shown
// alone the item shows and offers nothing.
KxdrawITEM* KxNewVertexMarks(Kxoper& op);
