// KxptBUCKETgrid: merges coincident 3D points into one indexed point list. A point that matches a
// stored one in every coordinate (merge settings below) gets that point's index; otherwise it is
// stored and gets the next index (0, 1, 2, ... in order of storing). Mesh builders, mesh welding
// and the polygon stitch put every corner through one grid, so that facets that meet share their
// corner indices.
//
// Match rule, per coordinate: absolute, |a - b| < distance; relative, |a - b| < max(1e-10,
// max(|a|, |b|) x distance). Where several stored points match, the one stored last wins.
//
// The points are hashed into cubic cells sized from the box and the expected count (about five
// points a cell on a surface through the box, never smaller than the match width), so a lookup
// examines the few cells within the match width of the point. The box only sizes the cells:
// points outside it are merged as well as points inside.
#pragma once

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxgeomBOX.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

// Merge settings: relative (0 absolute, 1 relative to the coordinates' size) and distance.
struct KxmergeSETTINGS {
    int32_t relative = 0;
    double distance = 0.0;
};

class KxptBUCKETgrid
{
  public:
    // Refuses a distance that is NaN or negative (std::invalid_argument).
    KxptBUCKETgrid(const KxgeomBOX& box, int32_t expected, KxmergeSETTINGS merge);
    KxptBUCKETgrid(const KxptBUCKETgrid&) = delete;
    KxptBUCKETgrid& operator=(const KxptBUCKETgrid&) = delete;

    // The index of the matching stored point (found true) or of the newly stored one (found false).
    // A point with a coordinate that is not finite is refused (std::invalid_argument).
    int32_t FindOrAddPt(const double* p, bool& found);
    int32_t FindOrAddPt(const double* p)
    {
        bool found = false;
        return FindOrAddPt(p, found);
    }
    int32_t PointCount() const noexcept { return points.Count() / 3; }
    const double* PointAt(int32_t i) const noexcept { return points.Data() + int64_t(i) * 3; }
    // Moves the stored points (3 doubles each, in index order) into out, replacing what it held,
    // and leaves the grid empty.
    void TakePts(KxbasicARRAY<double>& out);

  private:
    bool MatchP(double a, double b) const noexcept;
    // Half-width of the coordinate range that can match a (infinite: every cell).
    double Reach(double a) const noexcept;
    int64_t CellOf(int axis, double x) const noexcept;
    static uint64_t Key(int64_t i, int64_t j, int64_t k) noexcept;
    void Register(int32_t index, const double* p);

    KxmergeSETTINGS merge;
    double origin[3] = {0.0, 0.0, 0.0};
    double cell = 1.0;
    bool everywhere = false; // a relative distance of 1 or more: every stored point can match
    KxbasicARRAY<double> points{6};
    std::unordered_map<uint64_t, int32_t> heads; // cell -> last point stored in it
    std::vector<int32_t> next;                   // point -> previous point of its cell, -1 at the end
};
