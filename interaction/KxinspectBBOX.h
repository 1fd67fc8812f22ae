// The bounding-box inspection: the exact axis-aligned box, in the current coordinate system, of
// the whole displayed model or of picked entities, drawn as a cosmetic outline over the model
// and reported with its corners and volume. Both commands are transient.
#pragma once

#include "interaction/Kxoper.h"

class KxgeomBOX;

// The exact box of the current model (KxModelExtents) in the active coordinate system. False,
// with "境界ボックスは空です", when nothing is measured; otherwise the box into box and, with show,
// its outline among the cosmetic graphics, and the lines of its corners and volume.
bool KxShowModelBox(bool show, KxgeomBOX& box);

// The model box command ("表示中のモデル全体の正確な境界ボックスを計算"): executes as soon as it starts.
class KxinspectMODELbbox : public Kxoper
{
  public:
    KxinspectMODELbbox();
    bool Execute() override;
};

// The object box command ("選択した要素の正確な境界ボックスを計算"): any number of assemblies,
// bodies, polygon meshes, surfaces and curves.
class KxinspectOBJECTbbox : public Kxoper
{
  public:
    KxinspectOBJECTbbox();
    bool Execute() override;
    // The union of the exact boxes of the picks along their draw paths (KxEntityExtents), shown
    // and reported as the model box; false, with "境界ボックスは空です", when no pick measured
    // anything.
    bool KxShowObjectBox(bool show, KxgeomBOX& box);
};

// The union of the exact boxes of the entity picks of argument 0 of op along their draw paths, in
// the active coordinate system, shown (with show) and reported as the model box; false, with
// "境界ボックスは空です", when no pick measured anything.
bool KxShowObjectBox(const Kxoper& op, bool show, KxgeomBOX& box);

void KxStartModelBoxCommand();
void KxStartObjectBoxCommand();
