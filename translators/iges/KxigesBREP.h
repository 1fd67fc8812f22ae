// What the B-rep conversion keeps while one file is converted: the model vertex made for each
// vertex of a vertex list, the first use of each IGES edge still waiting for its partner, and
// the largest gap the loop repair of CATIA V5 files closed.
#pragma once

#include <memory>
#include <vector>

#include "foundation/KxrCOUNT.h"

class KxdbLOOP;
class KxgeomBSPLsrf;
class KxigesAsrf;
struct KxigesBREPstate;

// The B-spline surface of a face with these (model-space) loops on the IGES surface: sized to the
// loops for surfaces of revolution, the analytic surfaces 190-198 and offsets of them, the
// surface's own form otherwise; a full turn about an axis has its seam where the loops need it.
// Null when it cannot be made.
KxrPTR<KxgeomBSPLsrf> KxIgesFaceSrf(KxigesAsrf& surface, const std::vector<KxrPTR<KxdbLOOP>>& loops);

// Holds the B-rep conversion state of one conversion run (runs nest for external files).
class KxigesBREPscope
{
  public:
    KxigesBREPscope();
    ~KxigesBREPscope();
    KxigesBREPscope(const KxigesBREPscope&) = delete;
    KxigesBREPscope& operator=(const KxigesBREPscope&) = delete;

  private:
    std::unique_ptr<KxigesBREPstate> state;
    KxigesBREPstate* previous = nullptr;
};
