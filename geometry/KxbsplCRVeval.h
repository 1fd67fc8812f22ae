// KxbsplCRVeval: repeated evaluation of one curve (dense sampling, integration,
// grids). The derivative control points are built once, so each evaluation
// needs only basis functions and sums.
//
//   Q1_i = degree (P_{i+1} - P_i) / (knot[i + degree + 1] - knot[i + 1]),   i = 0 .. n - 1
//   Q2_i = (degree - 1) (Q1_{i+1} - Q1_i) / (knot[i + degree + 1] - knot[i + 2]),  i = 0 .. n - 2
// The reciprocals come from the inverse-difference table, so a zero-length knot
// interval gives a zero factor.
//
// An evaluator belongs to one thread. It reads the curve and does not write it;
// the curve must outlive the evaluator and keep its sizes and values.
#pragma once

#include <memory>
#include <vector>

class KxgeomBSPLcrv;

class KxbsplCRVeval
{
  public:
    // Builds the reciprocal table itself. count: derivatives wanted (0, 1 or 2).
    KxbsplCRVeval(const KxgeomBSPLcrv* crv, int count, bool skipPoint);
    // Uses the caller's table (not owned), laid out as KxbsplKNOTS::InvDiffTable.
    KxbsplCRVeval(const KxgeomBSPLcrv* crv, const double* table, int count, bool skipPoint);
    KxbsplCRVeval(const KxbsplCRVeval&) = delete;
    KxbsplCRVeval& operator=(const KxbsplCRVeval&) = delete;
    ~KxbsplCRVeval();

    // Homogeneous point and derivatives 0..count (`stride` doubles each) at x in the
    // given span (normally the curve's FindSpan(x)); the span is limited to the
    // curve's spans. Returns 0, or 4 (out zeroed) when the curve has no usable sizes.
    int EvalHomog(double x, int span, double* out);
    // 3D results (quotient rule for rational curves, z = 0 for 2D); 3 (count + 1) doubles.
    int EvalDerivs(double x, int span, double* out);
    // Point (out[0..2]) and unit tangent (out[3..5]) at x; 4 when no tangent is found.
    int UnitTangent(double x, double* out, bool left);

    const KxgeomBSPLcrv* Curve() const noexcept { return crv_; }
    int Count() const noexcept { return count_; }

  private:
    void Prepare();

    const KxgeomBSPLcrv* crv_;
    const double* table_ = nullptr;
    std::unique_ptr<double[]> ownTable_;
    std::vector<double> work_; // basis triangle, homogeneous scratch, Q1, Q2
    double* basis_ = nullptr;
    double* scratch_ = nullptr;
    double* q1_ = nullptr;
    double* q2_ = nullptr;
    bool skipPoint_ = false;
    int count_ = 0;
    int levels_ = 0;
    bool usable_ = false;
};
