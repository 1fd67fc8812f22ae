// Extent dimensions ("延長"): the exact bounding box of the whole model or of picked entities, in
// the active coordinate system, becomes three linear dimensions along the box edges that meet at
// the corner nearest the viewer and twelve lines along the box's edges, all in a new dimension
// group of the model. Both commands are non-transient; the entities they add stay in the model.
#pragma once

#include "foundation/KxgeomBOX.h"
#include "interaction/Kxoper.h"

class KxdimGROUP;

// The dimensions and lines of the box B (in the frame of the active coordinate system) in a new
// dimension group of the current model; the group, or null without a model or for an empty box.
KxdimGROUP* KxCreateBoxDims(const KxgeomBOX& B);

// 62929 "モデル寸法を延長": the box of the displayed model; executes as soon as it starts.
class KxmodelBOXdim : public Kxoper
{
  public:
    KxmodelBOXdim();
    bool Execute() override;
};

// 62930 "オブジェクトの延長の寸法": the box of any number of picked assemblies, bodies, surfaces and
// curves.
class KxobjectBOXdim : public Kxoper
{
  public:
    KxobjectBOXdim();
    bool Execute() override;
};
