// The command that makes points where a ray meets bodies, free surfaces and polygon meshes: the
// ray's point and direction are entered (in the active coordinate system) through the
// point-and-direction entry, then the entities are picked; every hit becomes a point entity.
#pragma once

#include "interaction/Kxoper.h"

class KxcrINTrayBODY : public Kxoper
{
  public:
    // open: shows the point-and-direction entry that supplies the six reals (the window's; a
    // build without one enters the items itself).
    explicit KxcrINTrayBODY(KxmodalessMETHOD::OpenFN open = {});
    // Makes the points, each reported as made where it meets its face, surface or mesh;
    // "交差が見つかりません。" when no picked entity gave one. No undo is kept: false.
    bool Execute() override;
};
