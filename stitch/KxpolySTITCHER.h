// KxpolySTITCHER: the stitch of polygon meshes. The picked meshes (indexed or record meshes) are
// welded into one indexed facet set: corners closer than the tolerance in every coordinate become
// one point, facets that collapse are reduced or dropped, and the weld holds only when no edge is
// used by more than two facets. The stitch command asks it for a tolerance to propose and for the
// count of one-sided edges, and commits the result into the first mesh.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxidxFACETS.h"

#include <cstdint>
#include <vector>

class KxdrawPATH;

class KxpolySTITCHER
{
  public:
    // Takes a reference to every mesh of the list up to the first null; path (not owned, may be
    // null) is the assembly occurrence of the meshes.
    KxpolySTITCHER(const std::vector<KxdbPOLYGON*>& meshes, KxdrawPATH* path);
    KxpolySTITCHER(const KxpolySTITCHER&) = delete;
    KxpolySTITCHER& operator=(const KxpolySTITCHER&) = delete;

    // Welds every mesh into the result (made afresh by each run); true when no edge of the result
    // is used by more than two facets. The result keeps its facets either way. A tolerance that is
    // NaN or negative is refused (std::invalid_argument).
    bool Weld(double tolerance);
    // 0.1 x the shortest facet edge over the meshes (for a record mesh not below its own merge
    // tolerance times its largest coordinate).
    double Tolerance() const;
    // Edges used by one facet only: of the result once there is one, else of the meshes (every
    // edge of a record mesh counts).
    int32_t OneSidedCount() const;
    // The first mesh takes the welded result; the others leave their model and, inside an
    // assembly, the occurrence's group. Nothing without a result.
    void Commit();

    const KxidxFACETS& Result() const noexcept { return result; }
    KxdrawPATH* Path() const noexcept { return path; }
    const std::vector<KxrPTR<KxdbPOLYGON>>& Meshes() const noexcept { return meshes; }

  private:
    KxdrawPATH* path = nullptr;
    std::vector<KxrPTR<KxdbPOLYGON>> meshes;
    KxidxFACETS result;
};
