// KxmeshINFO: the cached tessellation parameters and sample points of one curve
// (held by the curve as its "mshIf" cache) or one surface (its mesh-info member).
//
// The geometry classes only hold, copy and drop it: dropping the cache releases
// it, and a surface copy takes a copy of it. The sampling fields and operations
// belong to face tessellation.
#pragma once

#include "foundation/KxrCOUNT.h"

class KxmeshINFO : public KxrCOUNT
{
  public:
    KxmeshINFO() = default;
    KxmeshINFO(const KxmeshINFO&) = default;
    ~KxmeshINFO() override = default;
};
