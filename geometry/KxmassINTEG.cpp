/*
 * Supplies the integrands from which area, volume, centroids and second moments of surfaces are
 * summed. Eval turns a parameter pair into a point and an unnormalised normal and passes them to
 * the virtual Values, while AddTriangle adds the closed-form share of a flat triangle given by two
 * edge vectors and a corner. The volume kinds rest on the divergence theorem, so their raw sums
 * are fixed multiples of the quantities wanted. Triangle shares go into an array owned by the
 * caller, which the constructor clears.
 */
#include "geometry/KxmassINTEG.h"

#include "geometry/KxgeomBSPLsrf.h"

#include <algorithm>
#include <cmath>

namespace
{

void Cross(const double* a, const double* b, double* out) noexcept
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double Dot(const double* a, const double* b) noexcept
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

class KxsrfAREAeval final : public KxmassEVAL
{
  public:
    KxsrfAREAeval(const KxgeomBSPLsrf* s, double acc, double* r) : KxmassEVAL(0, s, acc, false, r) {}
    void AddTriangle(const double* a, const double* b, const double*) override
    {
        double N[3];
        Cross(a, b, N);
        // Half the length of the cross product is the triangle's area; the corner is not needed.
        results_[0] += 0.5 * std::sqrt(Dot(N, N));
    }

  protected:
    void Values(const double*, const double* N, double* out) const override { out[0] = std::sqrt(Dot(N, N)); }
};

class KxsrfCENTROIDeval final : public KxmassEVAL
{
  public:
    KxsrfCENTROIDeval(const KxgeomBSPLsrf* s, double acc, double* r) : KxmassEVAL(2, s, acc, false, r) {}
    // Area centroids are integrated over the parameter domain only; a flat triangle adds its
    // area and its centroid times its area all the same.
    void AddTriangle(const double* a, const double* b, const double* c) override
    {
        double N[3];
        Cross(a, b, N);
        const double area = 0.5 * std::sqrt(Dot(N, N));
        // The centroid is the corner plus a third of both edges. With c at the origin, a = (3, 0,
        // 0) and b = (0, 3, 0), the area is 4.5 and the centroid (1, 1, 0), so 4.5, 4.5, 0 and 4.5
        // are added.
        for (int i = 0; i < 3; ++i)
            results_[i] += area * (c[i] + (a[i] + b[i]) / 3.0);
        results_[3] += area;
    }

  protected:
    void Values(const double* P, const double* N, double* out) const override
    {
        const double dA = std::sqrt(Dot(N, N));
        for (int i = 0; i < 3; ++i)
            out[i] = P[i] * dA;
        out[3] = dA;
    }
};

class KxintegVOLUMEeval final : public KxmassEVAL
{
  public:
    KxintegVOLUMEeval(const KxgeomBSPLsrf* s, double acc, bool rev, double* r) : KxmassEVAL(1, s, acc, rev, r)
    {
    }
    void AddTriangle(const double* a, const double* b, const double* c) override
    {
        double N[3];
        Cross(a, b, N);
        // P . N is constant over a flat triangle, so the corner alone gives the flux, which sums
        // to three times the volume over a closed boundary. For corners at 1 on each axis, N is
        // (1, 1, 1) and the share is 0.5, three times the tetrahedron's 1/6.
        results_[0] += Sign() * 0.5 * Dot(N, c);
    }

  protected:
    void Values(const double* P, const double* N, double* out) const override { out[0] = Sign() * Dot(P, N); }
};

// Volume centroid (moments false) or second moments (moments true).
class KxintegMOMENTeval : public KxmassEVAL
{
  public:
    KxintegMOMENTeval(int kind, const KxgeomBSPLsrf* s, double acc, bool rev, double* r)
        : KxmassEVAL(kind, s, acc, rev, r), moments_(kind == 7)
    {
    }
    void AddTriangle(const double* a, const double* b, const double* c) override
    {
        double N[3];
        Cross(a, b, N);
        const double s = Sign();
        // The last slot takes three times the volume. It is added before the split, which can
        // refuse a triangle whose corners coincide; the normal is zero there, so nothing is lost.
        results_[count - 1] += s * 0.5 * Dot(N, c);
        double quad[3], cubic[3];
        if (!KxTriangleFootSplit(a, b, c, 1e-10, quad, cubic))
            return;
        for (int i = 0; i < 3; ++i) {
            // For second moments, slots 0 .. 2 take the cubic terms and 3 .. 5 the quadratic ones;
            // for the centroid the quadratic terms come first. Values must keep the same layout.
            if (moments_) {
                results_[i] += s * cubic[i];
                results_[3 + i] += s * quad[i];
            } else {
                results_[i] += s * quad[i];
            }
        }
    }

  protected:
    void Values(const double* P, const double* N, double* out) const override
    {
        const double s = Sign();
        for (int i = 0; i < 3; ++i) {
            // Over a closed boundary the flux of x squared gives twice the first moment, and that
            // of x cubed three times the second moment.
            const double x2 = P[i] * P[i] * N[i];
            if (moments_) {
                out[i] = s * x2 * P[i];
                out[3 + i] = s * x2;
            } else {
                out[i] = s * x2;
            }
        }
        out[count - 1] = s * Dot(P, N);
    }

  private:
    bool moments_;
};

class KxintegCENTROIDeval final : public KxintegMOMENTeval
{
  public:
    KxintegCENTROIDeval(const KxgeomBSPLsrf* s, double acc, bool rev, double* r)
        : KxintegMOMENTeval(4, s, acc, rev, r)
    {
    }
};

class KxintegINERTIAeval final : public KxintegMOMENTeval
{
  public:
    KxintegINERTIAeval(const KxgeomBSPLsrf* s, double acc, bool rev, double* r)
        : KxintegMOMENTeval(7, s, acc, rev, r)
    {
    }
};

} // namespace

// Length of the results array: the volume kinds 4 and 7 equal their own count, while kind 2 needs
// four, three coordinates and the area.
int KxIntegValueCount(int kind) noexcept
{
    return kind <= 1 ? 1 : kind == 2 ? 4 : kind;
}

int KxIntegSizePower(int kind) noexcept
{
    return kind == 0 || kind == 2 ? 2 : kind == 7 ? 4 : 3;
}

KxgaussRULE KxIntegRuleForDegree(int degree, bool nonrational, bool twoAllowed) noexcept
{
    // Two Gauss points are exact up to degree 3. On a polynomial bilinear patch the quadratic
    // moment terms reach degree 3 in each direction but the cubic ones reach 4, so kind 7 does not
    // allow two.
    if (degree == 1 && twoAllowed)
        return KxGaussRule(2);
    if (degree <= 2 || (degree == 3 && nonrational))
        return KxGaussRule(4);
    return KxGaussRule(8);
}

double KxmassEVAL::AreaElement(const double* su, const double* sv) noexcept
{
    const double uu = Dot(su, su), vv = Dot(sv, sv), uv = Dot(su, sv);
    // Equals the length of su x sv without forming the vector. Rounding can push the difference
    // slightly below zero for nearly parallel derivatives, and fabs keeps the root from becoming
    // NaN.
    return std::sqrt(std::fabs(uu * vv - uv * uv));
}

KxmassEVAL::KxmassEVAL(int kind, const KxgeomBSPLsrf* srf, double accuracy, bool reversed, double* results)
    : srf_(const_cast<KxgeomBSPLsrf*>(srf)), reversed_(reversed), results_(results)
{
    count = KxIntegValueCount(kind);
    eps = accuracy;
    // The caller's array must have room for count values and outlive this object.
    std::fill(results_, results_ + count, 0.0);
    // Without a surface no rules are chosen here, and Eval must not be called because it uses
    // srf_; AddTriangle works from its arguments alone.
    if (srf) {
        const bool two = kind != 7;
        uRule = KxIntegRuleForDegree(srf->Knots(0).degree, srf->NonrationalP(), two);
        vRule = KxIntegRuleForDegree(srf->Knots(1).degree, srf->NonrationalP(), two);
        triRule = vRule.n < uRule.n ? vRule : uRule;
    }
}

void KxmassEVAL::Eval(double u, double v, double* out)
{
    const double uv[2] = {u, v};
    // Holds the point, then the u derivative, then the v derivative, three doubles each.
    double d[9];
    srf_->EvalDerivsUV(uv, 1, d, nullptr, false);
    double N[3];
    // The normal is left unnormalised: its length is the area element, so Values already includes
    // the change from parameters to area.
    Cross(d + 3, d + 6, N);
    Values(d, N, out);
}

// Kinds other than 0, 1, 2, 4 and 7 give null, which the caller must check. The area kinds 0 and 2
// ignore reversed, as area has no orientation.
std::unique_ptr<KxmassEVAL> KxMakeMassIntegrand(int kind, const KxgeomBSPLsrf* srf, double accuracy,
                                                bool reversed, double* results)
{
    switch (kind) {
    case 0:
        return std::make_unique<KxsrfAREAeval>(srf, accuracy, results);
    case 1:
        return std::make_unique<KxintegVOLUMEeval>(srf, accuracy, reversed, results);
    case 2:
        return std::make_unique<KxsrfCENTROIDeval>(srf, accuracy, results);
    case 4:
        return std::make_unique<KxintegCENTROIDeval>(srf, accuracy, reversed, results);
    case 7:
        return std::make_unique<KxintegINERTIAeval>(srf, accuracy, reversed, results);
    default:
        return nullptr;
    }
}

// Cuts the triangle along a height into two right triangles and sums the exact integrals of x
// squared and x cubed times the normal, per coordinate. For corners at 1 on each axis, tau is 0.5,
// quad is 1/12 and cubic 1/20 in each coordinate. On false, quad and cubic are not written.
bool KxTriangleFootSplit(const double* a, const double* b, const double* c, double eps, double* quad,
                         double* cubic) noexcept
{
    double N[3];
    Cross(a, b, N);
    const double V[3][3] = {
        {c[0], c[1], c[2]}, {c[0] + a[0], c[1] + a[1], c[2] + a[2]}, {c[0] + b[0], c[1] + b[1], c[2] + b[2]}};
    // The first side on which the foot of the opposite vertex's height falls.
    for (int k = 0; k < 3; ++k) {
        const double* P = V[k];
        const double* Q = V[(k + 1) % 3];
        const double* O = V[(k + 2) % 3];
        const double E[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
        const double ee = Dot(E, E);
        // A side of zero length has no direction to project on, and would make tau a division by
        // zero.
        if (!(ee > 0.0))
            continue;
        const double W[3] = {O[0] - P[0], O[1] - P[1], O[2] - P[2]};
        const double tau = Dot(W, E) / ee;
        // At an obtuse corner the foot falls outside the side and the next one is tried. The foot
        // on the longest side lies within it, so one side of a proper triangle qualifies; eps
        // allows for rounding at right angles.
        if (!(tau > -eps && tau < 1.0 + eps))
            continue;
        const double g = tau, h = 1.0 - g;
        for (int i = 0; i < 3; ++i) {
            // H runs from the foot to the opposite corner. The g terms cover the part beside P,
            // and the h terms the part beside Q, measured backwards from B, which is why their odd
            // powers of e change sign.
            const double A = P[i], e = E[i], B = A + e, H = O[i] - (A + tau * e), n = N[i];
            quad[i] = g * n *
                          (A * A / 2 + A * H / 3 + H * H / 12 + (2 * A * e / 3 + e * H / 4) * g +
                           e * e * g * g / 4) +
                      h * n *
                          (B * B / 2 + B * H / 3 + H * H / 12 - (2 * B * e / 3 + e * H / 4) * h +
                           e * e * h * h / 4);
            cubic[i] = g * n *
                           (A * A * A / 2 + A * A * H / 2 + A * H * H / 4 + H * H * H / 20 +
                            (A * A * e + 3 * A * e * H / 4 + e * H * H / 5) * g +
                            (3 * A / 4 + 3 * H / 10) * e * e * g * g + e * e * e * g * g * g / 5) +
                       h * n *
                           (B * B * B / 2 + B * B * H / 2 + B * H * H / 4 + H * H * H / 20 -
                            (B * B * e + 3 * B * e * H / 4 + e * H * H / 5) * h +
                            (3 * B / 4 + 3 * H / 10) * e * e * h * h - e * e * e * h * h * h / 5);
        }
        return true;
    }
    return false;
}
