// Evaluation of B-spline surfaces: points and partial derivatives, iso-curves,
// normals, curvatures and asymptotic directions.
#include "geometry/KxsrfNORMAL.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfPROJECT.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Entries in one basis row at the highest degree. The stack buffers in EvalHomogDerivs and IsoCrv
// are sized by it, so they hold only while no knot vector has a degree above kMaxDegree.
constexpr int kRowArea = KxbsplKNOTS::kMaxDegree + 1;

// The flags are indexed by direction, 0 for u and 1 for v. A null array means no left evaluation
// in either.
bool LeftU(const unsigned char* left)
{
    return left && left[0];
}
bool LeftV(const unsigned char* left)
{
    return left && left[1];
}

// v normalised into out; out zero when v is too short.
double UnitOrZero(double* out, const double* v)
{
    double len = 0.0;
    if (KxNormalizeLen(out, v, &len, 3) != 0)
        out[0] = out[1] = out[2] = 0.0;
    // The length before scaling; NormalInto compares it with the size of the net.
    return len;
}

// Derivatives at (u, v) into D (18 doubles) and the unit normal from the first
// derivatives, or from the second where the first degenerate; 0 or 4.
int DerivsAndNormal(const KxgeomBSPLsrf& s, double u, double v, const unsigned char* left, double* D,
                    double* normal, int& normalKind)
{
    // Always the net's own derivatives: an offset surface shares the net's normal.
    s.KxgeomBSPLsrf::EvalDerivs(u, v, 1, D, left, false);
    // On this exit only the first nine doubles of D are written; the second derivatives are
    // computed only when the first do not yield a normal.
    if (KxSrfNormalFromDerivs(D, normal, normalKind, false) == 0)
        return 0;
    s.KxgeomBSPLsrf::EvalDerivs(u, v, 2, D, left, false);
    return KxSrfNormalFromDerivs(D, normal, normalKind, true);
}

} // namespace

// Sums the tensor product in two passes, first across u into row sums, then across v. The results
// lie stride doubles apart in the order S, Su, Sv, Suu, Suv, Svv, so order 2 at stride 4 fills 24
// doubles. Rational results are still homogeneous; EvalDerivs divides by the weight.
int KxgeomBSPLsrf::EvalHomogDerivs(double u, double v, int order, double* out, const unsigned char* left,
                                   bool skipPoint) const
{
    const int s = stride;
    order = std::clamp(order, 0, 2);
    const int nOut = order == 0 ? 1 : (order == 1 ? 3 : 6);
    if (!uknots.ShapeP() || !vknots.ShapeP() || !net || !std::isfinite(u) || !std::isfinite(v)) {
        // With skipPoint the first slot stays untouched, here as on success.
        std::fill(out + (skipPoint ? s : 0), out + nOut * s, 0.0);
        return 4;
    }
    const int du = uknots.degree, dv = vknots.degree;
    // Clamping comes before the span search, so a parameter outside the range is evaluated at the
    // nearer end instead of extrapolating.
    u = uknots.ClampParam(u);
    v = vknots.ClampParam(v);
    const int iu = uknots.FindSpan(u, LeftU(left));
    const int iv = vknots.FindSpan(v, LeftV(left));
    double Nu[3 * kRowArea], Nv[3 * kRowArea];
    uknots.BasisDerivs(u, iu, order, false, Nu);
    vknots.BasisDerivs(v, iv, order, false, Nv);
    const int wu = du + 1, wv = dv + 1;
    // Row sums R_i[b] = sum over a of Nu^(i)_a P(iu - du + a, iv - dv + b).
    double R[3 * kRowArea * 4];
    const int rows = order + 1;
    // The u sums are shared by all derivatives. For a bicubic net at order 2 this weights 3 x 4 x
    // 4 = 48 points and the v pass 6 x 4 = 24, against 6 x 16 = 96 for six separate double sums.
    for (int i = 0; i < rows; ++i)
        for (int b = 0; b < wv; ++b)
            KxWeightedSum(R + (i * wv + b) * s, Nu + i * wu, Ctlpt(iu - du, iv - dv + b), wu, s,
                          int(CtlptStep(0)));
    auto Rrow = [&](int i) { return R + i * wv * s; };
    if (!skipPoint)
        KxWeightedSum(out, Nv, Rrow(0), wv, s, s);
    if (order >= 1) {
        KxWeightedSum(out + s, Nv, Rrow(1), wv, s, s);          // Su
        KxWeightedSum(out + 2 * s, Nv + wv, Rrow(0), wv, s, s); // Sv
    }
    if (order >= 2) {
        KxWeightedSum(out + 3 * s, Nv, Rrow(2), wv, s, s);          // Suu
        KxWeightedSum(out + 4 * s, Nv + wv, Rrow(1), wv, s, s);     // Suv
        KxWeightedSum(out + 5 * s, Nv + 2 * wv, Rrow(0), wv, s, s); // Svv
    }
    return 0;
}

int KxgeomBSPLsrf::EvalDerivs(double u, double v, int order, double* out, const unsigned char* left,
                              bool skipPoint) const
{
    if (nonrational)
        return EvalHomogDerivs(u, v, order, out, left, skipPoint);
    order = std::clamp(order, 0, 2);
    double A[24];
    // The point is requested even when skipPoint is set, because the quotient rule below needs S
    // and w. The rational path therefore always writes the point, and out must have room for it.
    int st = EvalHomogDerivs(u, v, order, A, left, false);
    const double w = A[3];
    if (st == 0 && (w == 0.0 || !std::isfinite(w)))
        st = 4; // the weights vanish here
    if (st != 0) {
        std::fill(out, out + 3 * (order == 0 ? 1 : (order == 1 ? 3 : 6)), 0.0);
        return st;
    }
    double* S = out;
    for (int c = 0; c < 3; ++c)
        S[c] = A[c] / w;
    if (order >= 1) {
        const double wu = A[7], wv = A[11];
        for (int c = 0; c < 3; ++c) {
            // Quotient rule, from A = wS and so Au = wu S + w Su. With A = 6, w = 2, Au = 5 and wu
            // = 1, S is 3 and Su is (5 - 3) / 2 = 1.
            out[3 + c] = (A[4 + c] - wu * S[c]) / w;
            out[6 + c] = (A[8 + c] - wv * S[c]) / w;
        }
        if (order >= 2) {
            const double wuu = A[15], wuv = A[19], wvv = A[23];
            const double* Su = out + 3;
            const double* Sv = out + 6;
            for (int c = 0; c < 3; ++c) {
                // Differentiating A = wS twice brings in Su and Sv, so the first derivatives must
                // already be in out, divided by the weight.
                out[9 + c] = (A[12 + c] - 2.0 * wu * Su[c] - wuu * S[c]) / w;
                out[12 + c] = (A[16 + c] - wuv * S[c] - wu * Sv[c] - wv * Su[c]) / w;
                out[15 + c] = (A[20 + c] - 2.0 * wv * Sv[c] - wvv * S[c]) / w;
            }
        }
    }
    return st;
}

int KxgeomBSPLsrf::EvalDerivsUV(const double* uv, int order, double* out, const unsigned char* left,
                                bool skipPoint) const
{
    return EvalDerivs(uv[0], uv[1], order, out, left, skipPoint);
}

// The codes run like quadrants around the point: 2 is left in u, 3 left in both, 4 and above left
// in v, and anything below 2 left in neither.
int KxgeomBSPLsrf::EvalDerivsLeftCode(const double* uv, int order, int code, double* out,
                                      bool skipPoint) const
{
    unsigned char left[2] = {0, 0};
    if (code == 2)
        left[0] = 1;
    if (code == 3)
        left[0] = left[1] = 1;
    if (code >= 4)
        left[1] = 1;
    return EvalDerivs(uv[0], uv[1], order, out, left, skipPoint);
}

// The curve's point at t supplies (u, v) and its third coordinate is ignored. The derivatives
// returned are with respect to u and v, not t, and left applies to the surface only.
int KxgeomBSPLsrf::EvalAtPcurve(const KxgeomBSPLcrv& pcurve, double t, int order, double* out,
                                const unsigned char* left, bool skipPoint) const
{
    double uv[3];
    pcurve.EvalDerivs(t, 0, uv, false, false);
    return EvalDerivs(uv[0], uv[1], order, out, left, skipPoint);
}

// Collapses the net across the direction other than dir. basis holds that direction's degree + 1
// values for the given span, and out needs room for n + 1 control points of dir. Weights are
// blended along with the coordinates, so a rational net gives an exact rational iso-curve.
void KxgeomBSPLsrf::IsoCtlpts(int span, const double* basis, int dir, double* out) const noexcept
{
    const int o = 1 - dir;
    const KxbsplKNOTS& ko = Knots(o);
    const int dO = ko.degree, nd = Knots(dir).n;
    // Keeps the window span - dO to span inside the net, since n is the index of the last control
    // point.
    span = std::clamp(span, dO, static_cast<int>(ko.n));
    const int s = stride;
    for (int i = 0; i <= nd; ++i) {
        const double* first = dir == 0 ? Ctlpt(i, span - dO) : Ctlpt(span - dO, i);
        KxWeightedSum(out + static_cast<ptrdiff_t>(i) * s, basis, first, dO + 1, s, int(CtlptStep(o)));
    }
}

// dir is the direction the curve runs in, and x is the fixed parameter in the other one.
KxrPTR<KxgeomBSPLcrv> KxgeomBSPLsrf::IsoCrv(double x, int dir) const
{
    dir = dir == 0 ? 0 : 1;
    const int o = 1 - dir;
    const KxbsplKNOTS& kd = Knots(dir);
    const KxbsplKNOTS& ko = Knots(o);
    // The curve takes degree, control point count and rationality from the surface, so IsoCtlpts
    // can write straight into its control points at the surface's stride.
    KxrPTR<KxgeomBSPLcrv> crv(
        new KxgeomBSPLcrv(kd.n, kd.degree, nonrational, false, {}, KxgeomBSPLcrv::FORM_GENERAL));
    KxgeomBSPLcrv::KnotEDIT(*crv).Record().CopyKnotValues(kd);
    x = ko.ClampParam(x);
    const int span = ko.FindSpan(x, false);
    double B[kRowArea];
    ko.BasisDerivs(x, span, 0, false, B);
    IsoCtlpts(span, B, dir, crv->Ctlpts());
    return crv;
}

// ---------------------------------------------------------------------------
// Normals

int KxgeomBSPLsrf::UnitNormal(double u, double v, double* point, double* normal, int& normalKind,
                              const unsigned char* left) const
{
    double D[18];
    const int st = DerivsAndNormal(*this, u, v, left, D, normal, normalKind);
    // The point is handed out even when no normal is found.
    std::memcpy(point, D, sizeof(double) * 3);
    if (st != 0)
        return st;
    const double um = (uknots.RangeStart() + uknots.RangeEnd()) / 2.0;
    const double vm = (vknots.RangeStart() + vknots.RangeEnd()) / 2.0;
    // Where Sv vanishes along a side u = u0, nearby Sv is about (u - u0) Suv. That factor is
    // positive inside the lower side and negative inside the upper one, so a normal built from Suv
    // has to be reversed in the upper half. The same holds for v with the roles swapped.
    if ((normalKind == 1 && u > um) || (normalKind == 0 && v > vm))
        for (int c = 0; c < 3; ++c)
            normal[c] = -normal[c];
    return 0;
}

// frame takes 12 doubles: X, Y, Z, then the origin. The origin is written only on success.
int KxgeomBSPLsrf::NormalInto(double u, double v, double* frame) const
{
    double* X = frame;
    double* Y = frame + 3;
    double* Z = frame + 6;
    double D[18];
    int kind = -1;
    if (const int st = DerivsAndNormal(*this, u, v, nullptr, D, Z, kind); st != 0)
        return st;
    const double* Su = D + 3;
    const double* Sv = D + 6;
    const double um = (uknots.RangeStart() + uknots.RangeEnd()) / 2.0;
    const double vm = (vknots.RangeStart() + vknots.RangeEnd()) / 2.0;
    auto negate = [](double* a) { a[0] = -a[0], a[1] = -a[1], a[2] = -a[2]; };
    // In the regular case X and Y are just the unit first derivatives; they are perpendicular to Z
    // but not necessarily to each other.
    if (kind == -1) {
        UnitOrZero(X, Su);
        UnitOrZero(Y, Sv);
    } else {
        // A lead derivative longer than the net's box makes the other axis the
        // cross product; otherwise the other derivative is used and the lead axis
        // is made orthogonal to it. Where the other derivative vanishes (on the
        // collapsed side itself) it gives no direction: the cross product is used.
        const double size = CtlptBoxSize();
        auto axes = [&](const double* lead, const double* other, bool leadIsX) {
            double* L = leadIsX ? X : Y;
            double* O = leadIsX ? Y : X;
            bool longLead = UnitOrZero(L, lead) > size;
            if (!longLead) {
                double len = 0.0;
                if (KxNormalizeLen(O, other, &len, 3) != 0)
                    longLead = true;
            }
            // The flags select which axis is rebuilt. With X leading, a long lead gives Y = Z x X
            // and a short one gives X = Y x Z; with Y leading it is the reverse. Both products
            // keep the frame right-handed.
            if (longLead != leadIsX)
                KxCrossProduct(X, Y, Z);
            else
                KxCrossProduct(Y, Z, X);
        };
        if (kind == 1) {
            // Same reversal as in UnitNormal. It must come before axes(), which uses Z in its
            // cross products.
            if (u > um)
                negate(Z);
            axes(Su, Sv, true);
        } else if (kind == 0) {
            if (v > vm)
                negate(Z);
            axes(Sv, Su, false);
        } else {
            // Neither first derivative leads here, so Suu and Svv stand in for them.
            axes(D + 9, D + 15, true);
        }
    }
    std::memcpy(frame + 9, D, sizeof(double) * 3);
    return 0;
}

int KxgeomBSPLsrf::Curvatures(double u, double v, double& k1, double* dir1, double& k2, double* dir2) const
{
    double pt[3], nrm[3];
    int kind = -1;
    const int st = UnitNormal(u, v, pt, nrm, kind, nullptr);
    if (st != 0)
        return st;
    double D[18];
    // Evaluated again because UnitNormal keeps its derivatives to itself and may have stopped at
    // order 1.
    EvalDerivs(u, v, 2, D, nullptr, false);
    return KxSrfPrincipalCurvatures(D, k1, dir1, k2, dir2, nrm);
}

// If there is no normal at (u, v), walks towards the middle of the range until the first
// derivatives give one. point then holds the place where the normal was found, not the one asked
// for.
void KxgeomBSPLsrf::RobustNormal(double u, double v, double* point, double* normal, int& normalKind) const
{
    if (KxgeomBSPLsrf::UnitNormal(u, v, point, normal, normalKind, nullptr) == 0)
        return;
    const KxbsplKNOTS& ku = uknots;
    const KxbsplKNOTS& kv = vknots;
    // Steps are 0.5% of the range, so 20 of them cover at most 10%. On a range of 0 to 2 the step
    // is 0.01, and from u = 2 it is negated to lead inward.
    double du = 0.005 * ku.RangeLength(), dv = 0.005 * kv.RangeLength();
    if (u > (ku.knots[0] + ku.knots[ku.KnotCount() - 1]) / 2.0)
        du = -du;
    if (v > (kv.knots[0] + kv.knots[kv.KnotCount() - 1]) / 2.0)
        dv = -dv;
    // A known kind limits the walk to one direction: kind 1 moves in u only, kind 0 in v only.
    if (normalKind == 1)
        dv = 0.0;
    if (normalKind == 0)
        du = 0.0;
    double D[9];
    int kind = -1;
    for (int i = 0; i < 20; ++i) {
        u += du;
        v += dv;
        KxgeomBSPLsrf::EvalDerivs(u, v, 1, D, nullptr, false);
        std::memcpy(point, D, sizeof(double) * 3);
        if (KxSrfNormalFromDerivs(D, normal, kind, false) == 0) {
            normalKind = kind;
            return;
        }
    }
    // Last resort after 20 failed steps: a fixed unit vector, with point left at the last step.
    // Nothing returned tells the caller so.
    normal[0] = 1.0;
    normal[1] = normal[2] = 0.0;
}

// Both arrays are filled without gaps, one family after the other. With lines {3, 2} and
// pointsPerLine {10, 5} that is 2 x 10 + 3 x 5 = 35 points, or 105 doubles in each array.
void KxgeomBSPLsrf::GridNormals(const int lines[2], const int pointsPerLine[2],
                                const double* const lineParams[2], const double* const pointParams[2],
                                double* points, double* normals) const
{
    int kind = -1;
    // First family: lines along u at the v line parameters; second: along v.
    for (int fam = 0; fam < 2; ++fam) {
        const int o = 1 - fam; // direction of the line parameters
        for (int j = 0; j < lines[o]; ++j)
            for (int k = 0; k < pointsPerLine[fam]; ++k) {
                const double a = pointParams[fam][k], b = lineParams[o][j];
                const double u = fam == 0 ? a : b, v = fam == 0 ? b : a;
                RobustNormal(u, v, points, normals, kind);
                points += 3;
                normals += 3;
            }
    }
}

// Finds the tangent directions in which the normal curvature is zero. count is set only when
// Curvatures succeeds, and dir1 and dir2 are written only as far as count says.
int KxgeomBSPLsrf::AsymptoticDirs(double u, double v, int& count, double* dir1, double* dir2,
                                  double tol) const
{
    double k1 = 0, k2 = 0, d1[3], d2[3];
    const int st = Curvatures(u, v, k1, d1, k2, d2);
    if (st != 0)
        return st;
    const bool z1 = std::fabs(k1) < tol, z2 = std::fabs(k2) < tol;
    count = 0;
    // Where both curvatures vanish every direction qualifies, so none is singled out and count
    // stays 0.
    if (z1 && z2)
        return 0;
    if (z1 || z2) {
        count = 1;
        std::memcpy(dir1, z1 ? d1 : d2, sizeof(double) * 3);
        return 0;
    }
    if (k1 * k2 > 0.0)
        return 0;
    // Euler's formula k1 cos² a + k2 sin² a = 0 gives sin² a = k1 / (k1 - k2). For k1 = 1 and k2 =
    // -3 that is 1/4, so a is 30 degrees and b 150. The signs differ here, so the divisor is not
    // zero.
    const double a = std::asin(std::sqrt(std::fabs(k1 / (k2 - k1))));
    const double b = KxPI - a;
    for (int c = 0; c < 3; ++c) {
        dir1[c] = std::cos(a) * d1[c] + std::sin(a) * d2[c];
        dir2[c] = std::cos(b) * d1[c] + std::sin(b) * d2[c];
    }
    count = 2;
    return 0;
}

int KxgeomBSPLsrf::NormalAtClosestPt(const double* point, double* normal, const Kxtolerances& tol) const
{
    Kxtolerances work(tol);
    double uv[2], foot[3];
    double dist = std::numeric_limits<double>::max();
    // dist starts at the largest double, so a projection that reports success without finding a
    // foot is rejected too. Writing the test as a negated less-than also catches NaN.
    if (KxProjectPtToSrf(*this, point, uv, foot, dist, work) != 0 ||
        !(dist < std::numeric_limits<double>::max()))
        return 4;
    int kind = -1;
    // foot is overwritten with the surface point at (u, v) and then dropped; only the normal
    // reaches the caller.
    return UnitNormal(uv[0], uv[1], foot, normal, kind, nullptr);
}
