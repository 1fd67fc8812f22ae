// The integrands of the mass properties: area, signed volume, area centroid, volume centroid and
// second moments, reduced to integrals over the boundary faces (divergence theorem).
//
// Quantity kinds and their values, with P the point (after the caller's transform), n the unit
// normal turned outward and dA the area element:
//   0 area            ∫dA                                                   1 value
//   1 volume          ∫P·n dA (three times the volume)                      1 value
//   2 area centroid   ∫x dA, ∫y dA, ∫z dA, ∫dA                              4 values
//   4 volume centroid ∫x²nx dA, ∫y²ny dA, ∫z²nz dA, ∫P·n dA                 4 values
//   7 second moments  ∫x³nx dA, ∫y³ny dA, ∫z³nz dA, ∫x²nx dA, ∫y²ny dA,
//                     ∫z²nz dA, ∫P·n dA                                     7 values
// The sums stay unnormalised: volume = ∫P·n dA / 3, ∫x dV = ∫x²nx dA / 2, ∫x² dV = ∫x³nx dA / 3.
//
// Each integrand is evaluated over the surface's parameter domain (EvalUV, the values times the
// area element |Su x Sv|, or times Su x Sv for the volume kinds) and, for faceted geometry, over
// flat triangles (AddTriangle, exact for a triangle). The volume kinds negate every value when
// the face's outward side is opposite to Su x Sv (its reversal mark).
#pragma once

#include "geometry/KxgaussINTEG.h"
#include "foundation/KxrCOUNT.h"

#include <memory>

class KxgeomBSPLsrf;

// Number of values of a quantity kind: 1 for kinds 0 and 1, 4 for kind 2, the kind itself above.
int KxIntegValueCount(int kind) noexcept;
// Power of the size that scales the accuracy of a kind: 2 for the area kinds, 3 for volume and
// volume centroid, 4 for the moments.
int KxIntegSizePower(int kind) noexcept;
// The Gauss rule for a parameter direction of degree d: 2 points for degree 1, 4 for degree 2 or
// less or a non-rational degree 3, 8 otherwise; never 2 when twoAllowed is false.
KxgaussRULE KxIntegRuleForDegree(int degree, bool nonrational, bool twoAllowed = true) noexcept;

// The integrand of one kind over a surface (null for facet-only use, where EvalUV must not be
// called). Adds into results (the value count of the kind; zeroed by the constructor).
class KxmassEVAL : public KxtwodEVALobj
{
  public:
    // The area element |Su x Sv| at (u, v), computed as sqrt(| |Su|²|Sv|² - (Su·Sv)² |).
    static double AreaElement(const double* su, const double* sv) noexcept;

    const KxgeomBSPLsrf& Surface() const override { return *srf_; }
    // Evaluates into out (the value count) at (u, v).
    void Eval(double u, double v, double* out) override;
    double* Results() const noexcept { return results_; }

  protected:
    KxmassEVAL(int kind, const KxgeomBSPLsrf* srf, double accuracy, bool reversed, double* results);
    // The values at point P with the area vector N (Su x Sv, or a triangle's area vector).
    virtual void Values(const double* P, const double* N, double* out) const = 0;
    double Sign() const noexcept { return reversed_ ? -1.0 : 1.0; }

    KxrPTR<KxgeomBSPLsrf> srf_;
    bool reversed_ = false;
    double* results_ = nullptr;
};

// Makes the integrand of a kind: KxsrfAREAeval (0), KxintegVOLUMEeval (1), KxsrfCENTROIDeval (2),
// KxintegCENTROIDeval (4) or KxintegINERTIAeval (7); null for another kind. srf may be null for
// flat triangles only; accuracy is the absolute bound of the adaptive integration.
std::unique_ptr<KxmassEVAL> KxMakeMassIntegrand(int kind, const KxgeomBSPLsrf* srf, double accuracy,
                                                bool reversed, double* results);

// The exact integrals of x_i²·N_i and x_i³·N_i (i = 0, 1, 2) over the flat triangle c, c + a,
// c + b with area vector N = a x b / 2 ... computed in closed form after splitting the triangle at
// the foot of one of its heights. False (nothing written) for a degenerate triangle.
bool KxTriangleFootSplit(const double* a, const double* b, const double* c, double eps, double* quad,
                         double* cubic) noexcept;
