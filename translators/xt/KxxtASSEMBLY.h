// The placements of a transmit file's instances: whether an instance is placed at all, and its
// transform node as a placement matrix in the model's unit.
#pragma once

#include <memory>

class KxviewMATRIX;
class KxxtXFORM;

// True when the instance has no transform, or the transform's flag is 0: such an instance gets no
// placement, whatever its rotation and translation say.
bool KxXtNoXformP(const KxxtXFORM* transform);

// The placement of a transform node: its rotation and translation, a scaling transform (flag 4)
// scaling the rotation part; the translation multiplied by unitScale (model units per metre), the
// rotation left unscaled. Null when a value is not finite.
std::unique_ptr<KxviewMATRIX> KxXtXformToMatrix(const KxxtXFORM& transform, double unitScale);
