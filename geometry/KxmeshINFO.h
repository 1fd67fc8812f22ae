// KxmeshINFO: the cached sample parameters and sample points of one curve (held
// by the curve as its "mshIf" attribute) or one surface (its mesh-info member).
//
// The record is data: the parameters are chosen by the sampling of the
// tessellation layer, which builds the record and judges whether it is stale
// (its stamp is the fineness it was built for). The points are evaluated here
// on first request. Building a record or its points is not thread-safe: jobs
// build them before they hand a curve or surface to workers, which only read.
//
// Surface layout: the fixed-v lines (isoCounts[1] of them, at isoValues[1]),
// each sampled at the u sample parameters (sampleValues[0]); then the fixed-u
// lines (isoCounts[0], at isoValues[0]), each at the v sample parameters
// (sampleValues[1]). The tessellation always builds one family: no fixed-u
// lines, the fixed-v lines at the v sample parameters. A curve uses
// sampleValues[0] only (isoCounts 0 and 1).
//
// Split values are extra parameter values at which the face tessellation cuts
// its grid, set through the holes of a face so that no grid cell spans a hole
// whole; a surface record holds them for the face being tessellated.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

class KxgeomBOX;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;

class KxmeshINFO : public KxrCOUNT
{
  public:
    bool surface = false;                // a surface's record
    int32_t isoCounts[2] = {0, 0};       // fixed-u lines, fixed-v lines (curve: 0, 1)
    int32_t sampleCounts[2] = {0, 0};    // samples along u, along v (curve: samples, 0)
    float stamp = 0.0f;                  // the fineness the record was built for
    std::vector<double> points;          // 3 doubles a point; empty until asked for
    std::vector<double> isoValues[2];    // u values of fixed-u lines, v values of fixed-v lines
    std::vector<double> sampleValues[2]; // sample parameters along u, along v
    std::vector<double> splitValues[2];  // u split values, v split values, each ascending
    double maxNeighbourDist = -DBL_MAX;  // cached; computed when above -1

    KxmeshINFO() = default;
    // Parameters, split values, counts, flag, stamp and the cached distance; no points.
    KxmeshINFO(const KxmeshINFO& other);
    KxmeshINFO& operator=(const KxmeshINFO&) = delete;
    ~KxmeshINFO() override = default;

    // Number of points of the layout (whether evaluated or not).
    size_t PointCount() const noexcept;
    // The curve's points at the sample parameters (evaluated on the first call).
    const std::vector<double>& CrvPoints(const KxgeomBSPLcrv& curve);
    // The surface's points in the layout above (evaluated on the first call).
    const std::vector<double>& SrfPoints(const KxgeomBSPLsrf& surface);
    // Largest distance between neighbouring points of the first family (within a
    // line, and between the same sample of consecutive lines), cached; 0 and
    // nothing cached while the points are not evaluated.
    double MaxNeighbourDist();
    // Drops the points, keeping the parameters.
    void FreePoints() noexcept;

    // Whether a u split value lies inside the 2D box's u range or a v split
    // value inside its v range, each range first shrunk by 1/16 of its length
    // at both ends (values on a shrunk end are not inside). False for an empty box.
    bool SplitInBoxP(const KxgeomBOX& box) const noexcept;
    // Appends split values of direction dir (0: u, 1: v), keeps the list
    // ascending and drops the points, which no longer match the split grid.
    void AddSplitValues(int dir, const std::vector<double>& values);
};
