// KxsrfGRIDeval: evaluates grids of surface points for tessellation. A line of
// the grid with enough points is turned into one iso-curve (one blend of
// degree + 1 rows of the net) evaluated by a curve evaluator, instead of a full
// tensor-product evaluation per point.
//
// The evaluator belongs to one thread; it reads the surface and writes nothing
// to it. The surface must outlive it unchanged.
#pragma once

#include "geometry/KxgeomBSPLcrv.h"

#include <memory>
#include <vector>

class KxbsplCRVeval;
class KxgeomBSPLsrf;

class KxsrfGRIDeval
{
  public:
    explicit KxsrfGRIDeval(const KxgeomBSPLsrf* srf);
    KxsrfGRIDeval(const KxsrfGRIDeval&) = delete;
    KxsrfGRIDeval& operator=(const KxsrfGRIDeval&) = delete;
    ~KxsrfGRIDeval();

    // Makes the work curve the iso-curve along dir (0: along u) at the parameter x
    // of the other direction (clamped into its range).
    void SetIso(int dir, double x);
    // The iso-curve of the last SetIso (null before the first).
    const KxgeomBSPLcrv* IsoCurve() const noexcept { return dir_ < 0 ? nullptr : work_.get(); }

    // Two families of lines: lines[1] lines along u at v = lineParams[1][j], each with
    // pointsPerLine[0] points at u = pointParams[0][k]; then lines[0] lines along v at
    // u = lineParams[0][j], each with pointsPerLine[1] points at v = pointParams[1][k].
    // Points are written as three doubles, first family first, line by line.
    void EvalGrid(const int lines[2], const int pointsPerLine[2], const double* const lineParams[2],
                  const double* const pointParams[2], double* out);

  private:
    const KxgeomBSPLsrf* srf_;
    std::unique_ptr<double[]> tables_[2];
    std::vector<double> basis_;
    std::vector<double> ctl_;
    int dir_ = -1;
    double x_ = 0.0;
    KxrPTR<KxgeomBSPLcrv> work_; // borrows the surface knots and ctl_ while a grid runs
    std::unique_ptr<KxbsplCRVeval> eval_;
};
