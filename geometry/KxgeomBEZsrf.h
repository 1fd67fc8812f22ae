// KxgeomBEZsrf: the Bezier patches of a B-spline surface, shown one at a time.
//
// The object holds the net of every patch ((degree_u + 1) x u pieces points
// per row, (degree_v + 1) x v pieces rows, u running fastest) and both knot
// vectors with every breakpoint degree + 1 times. While patch (a, b) is shown,
// n_u = degree_u, n_v = degree_v, the knot records point at the patch's knots
// and the net at a buffer holding a copy of the patch, so every surface
// operation (evaluation, normals, boxes, transformation) sees one Bezier patch.
// Kind code, rational flag and closure flags are those of the source.
//
// The source must be clamped at both ends in both directions and pass
// KxgeomBSPLsrf::ValidP; other sources are refused (std::invalid_argument). It
// is only read. A work object of one thread.
#pragma once

#include "geometry/KxgeomBSPLsrf.h"

#include <vector>

class KxgeomBEZsrf : public KxgeomBSPLsrf
{
  public:
    // Builds all patches and shows patch (0, 0).
    explicit KxgeomBEZsrf(const KxgeomBSPLsrf& source);
    ~KxgeomBEZsrf() override;
    KxgeomBEZsrf(const KxgeomBEZsrf&) = delete;
    KxgeomBEZsrf& operator=(const KxgeomBEZsrf&) = delete;

    int UPieces() const noexcept { return uPieces; }
    int VPieces() const noexcept { return vPieces; }
    // Copies patch (a, b) into the patch buffer and shows it; false, nothing
    // changed, when a or b lies outside the piece counts.
    bool SelectPatch(int a, int b) noexcept;

    int32_t uPieces = 0;
    int32_t vPieces = 0;
    // Views into the surface's block (all u knots, all v knots, all points):
    double* allPts = nullptr;
    double* allUknots = nullptr;
    double* allVknots = nullptr;

  private:
    std::vector<double> patch; // the shown patch's net
};
