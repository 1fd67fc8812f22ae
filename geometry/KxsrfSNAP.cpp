// Parameters at the special sides of a surface: snapping to the range ends,
// to seams and to collapsed sides, and the parameter along a collapsed side
// at which the surface leaves it in a given direction.
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsplineROOTS.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// 1 - |D . T| below this: the unit directions are parallel (about 7.08 degrees).
constexpr double kParallelGap = 0.007615435494667714;
// A caller's distance above this means that none was given.
constexpr double kNoDistance = 1.7976931348623158e307;

// The side at the near end of coordinate k (0 u, 1 v) and that end; -1 outside the near zone.
int NearSide(const KxgeomBSPLsrf& srf, int k, double x, double& end)
{
    const double s = srf.RangeStart(k), e = srf.RangeEnd(k);
    const double zone = 0.1 * (e - s);
    if (x > s + zone && x < e - zone)
        return -1;
    const bool high = x >= 0.5 * (s + e);
    end = high ? e : s;
    if (k == 0)
        return high ? 1 : 3;
    return high ? 2 : 0;
}

double SnapDistance(double c, const Kxtolerances& T)
{
    if (c > kNoDistance)
        return std::max(T.Size() * T.MsSamePointTolerance * 10.0, 1e-4);
    return std::max(c, 1e-6);
}

// S and its first derivatives at uv (left flags as the evaluator takes them).
void EvalAt(const KxgeomBSPLsrf& srf, const double* uv, const unsigned char* left, double* S)
{
    srf.EvalDerivsUV(uv, 1, S, left, false);
}

// Unit D and unit seam tangent (Sv along a u seam, Su along a v seam); false when either is zero.
bool SeamDirs(const double* D, const double* S, int k, double* d, double* t)
{
    return KxNormalize(d, D, 3) == 0 && KxNormalize(t, k == 0 ? S + 6 : S + 3, 3) == 0;
}

bool ParallelP(const double* d, const double* t)
{
    return 1.0 - std::fabs(KxDotProduct(d, t, 3)) < kParallelGap;
}

// The end that a direction along the seam chooses: u seams the end where D
// runs with Sv, v seams the start where D runs with Su.
double EndByDirection(const KxgeomBSPLsrf& srf, int k, double dot)
{
    if (k == 0)
        return dot > 0.0 ? srf.RangeEnd(0) : srf.RangeStart(0);
    return dot > 0.0 ? srf.RangeStart(1) : srf.RangeEnd(1);
}

// A collapsed side takes the point when it lies within c of its centre or
// within the side's spread.
bool NearCollapsedSide(const KxgeomBSPLsrf& srf, int side, const double* Q, double c)
{
    double centre[3], spread = 0.0;
    srf.SideSpread(side, centre, spread);
    const double g = KxSqrDistance(Q, centre, 3);
    return g < c * c || g < 6.0 * spread * spread;
}

// After the end snap, f(k, side status, near end, coordinate) for each
// coordinate k (u, then v) that lies in the near zone of a side; nothing when
// no side is special. c becomes the distance used.
template <class F>
void EachNearSide(const KxgeomBSPLsrf& srf, double& u, double& v, double& c, const Kxtolerances& T, F f)
{
    srf.SnapUvToEnds(u, v, T);
    const KxsrfBDRYstat& st = srf.GetSrfBdryStat(T);
    if (std::none_of(std::begin(st.sideStatus), std::end(st.sideStatus), [](int32_t s) { return s != 0; }))
        return;
    c = SnapDistance(c, T);
    double* uv[2] = {&u, &v};
    for (int k = 0; k < 2; ++k) {
        double end = 0.0;
        const int side = NearSide(srf, k, *uv[k], end);
        if (side >= 0)
            f(k, st.sideStatus[side], side, end, *uv[k]);
    }
}

// S and its first derivatives at (u, v) with coordinate k at the seam end;
// false when Q lies farther than c from that seam point.
bool NearSeamPoint(const KxgeomBSPLsrf& srf, double u, double v, int k, double end, const double* Q, double c,
                   double* S)
{
    double at[2] = {u, v};
    at[k] = end;
    EvalAt(srf, at, nullptr, S);
    return KxSqrDistance(Q, S, 3) <= c * c;
}

} // namespace

void KxgeomBSPLsrf::SnapUvToEnds(double& u, double& v, const Kxtolerances& T) const
{
    const double a = std::max(T.ParamTol(), 1e-5);
    double* uv[2] = {&u, &v};
    for (int k = 0; k < 2; ++k) {
        double& x = *uv[k];
        if (x <= RangeStart(k) + a)
            x = RangeStart(k);
        else if (x >= RangeEnd(k) - a)
            x = RangeEnd(k);
    }
}

void KxgeomBSPLsrf::SnapUvToSides(const double* Q, double& u, double& v, const double* D, bool dirFlag,
                                  double c, const Kxtolerances& T) const
{
    EachNearSide(*this, u, v, c, T, [&](int k, int32_t status, int side, double end, double& x) {
        if (status == KxsrfBDRYstat::SIDE_COLLAPSED) {
            if (!dirFlag && NearCollapsedSide(*this, side, Q, c))
                x = end;
            return;
        }
        double S[9];
        if (status != KxsrfBDRYstat::SIDE_JOINED || !NearSeamPoint(*this, u, v, k, end, Q, c, S))
            return;
        if (!dirFlag || !D) {
            x = end;
            return;
        }
        double d[3], t[3];
        if (!SeamDirs(D, S, k, d, t))
            return;
        if (ParallelP(d, t)) {
            x = EndByDirection(*this, k, KxDotProduct(d, t, 3));
            return;
        }
        // At a knot of full multiplicity in the other direction the tangent
        // may differ on its left: test once more from there.
        const double at[2] = {k == 0 ? end : u, k == 1 ? end : v};
        const KxbsplKNOTS& other = Knots(1 - k);
        if (other.MultiplicityAt(at[1 - k], true) != other.degree)
            return;
        unsigned char left[2] = {0, 0};
        left[1 - k] = 1;
        EvalAt(*this, at, left, S);
        if (SeamDirs(D, S, k, d, t) && ParallelP(d, t))
            x = EndByDirection(*this, k, KxDotProduct(d, t, 3));
    });
}

void KxgeomBSPLsrf::SnapUvToSidesFrom(const double* R, const double* D, const double* Q, double& u, double& v,
                                      double c, const Kxtolerances& T) const
{
    EachNearSide(*this, u, v, c, T, [&](int k, int32_t status, int side, double end, double& x) {
        if (status == KxsrfBDRYstat::SIDE_COLLAPSED) {
            if (NearCollapsedSide(*this, side, Q, c))
                x = end;
            return;
        }
        if (status != KxsrfBDRYstat::SIDE_JOINED)
            return;
        const double s = RangeStart(k), e = RangeEnd(k);
        const double refEnd = R[k] < 0.5 * (s + e) ? s : e;
        if (std::fabs(R[k] - x) > 0.6 * (e - s)) {
            // The point crossed the seam as seen from R: keep R's copy of it.
            x = refEnd;
            return;
        }
        double S[9];
        if (!NearSeamPoint(*this, u, v, k, end, Q, c, S))
            return;
        double d[3], t[3];
        if (!D)
            x = end;
        else if (SeamDirs(D, S, k, d, t) && ParallelP(d, t))
            x = refEnd;
    });
}

void KxSideCrossDiffs(double* out, const double* first, ptrdiff_t across, ptrdiff_t along, int count,
                      int pointSize, bool nonrational, double* normal)
{
    for (int i = 0; i < count; ++i) {
        const double* a = first + i * along;
        const double* b = a + across;
        const double wa = nonrational ? 1.0 : a[pointSize - 1];
        const double wb = nonrational ? 1.0 : b[pointSize - 1];
        for (int c = 0; c < 3; ++c)
            out[3 * i + c] = b[c] / wb - a[c] / wa;
    }
    double sum[3] = {0, 0, 0};
    for (int i = 1; i < count; ++i) {
        double x[3];
        KxCrossProduct(x, out + 3 * (i - 1), out + 3 * i);
        KxAddVectors(sum, sum, x, 3);
    }
    if (KxNormalize(normal, sum, 3) != 0)
        normal[0] = normal[1] = normal[2] = 0.0;
}

int KxgeomBSPLsrf::SideParamForDir(int a, const double* p, int end, double& t, const Kxtolerances& T,
                                   bool reference, bool closedSide) const
{
    const int along = 1 - a;
    const KxbsplKNOTS& kn = Knots(along);
    const int rows = Knots(a).n;
    const int count = kn.n + 1;
    if (rows < 1 || count < 2)
        return 4;
    const int row = end ? rows - 1 : 0;
    const double* first = a == 0 ? Ctlpt(row, 0) : Ctlpt(0, row);
    std::vector<double> diffs(size_t(3 * count));
    double N[3];
    KxSideCrossDiffs(diffs.data(), first, CtlptStep(a), CtlptStep(along), count, stride, nonrational, N);
    // Along the pole's normal (to the parallelism tolerance) B has no direction.
    double up[3], B[3];
    if (KxNormalize(up, p, 3) != 0)
        return 4;
    KxCrossProduct(B, N, up);
    if (KxVecLength(B, 3) <= T.PlanarityTolerance || KxNormalize(B, B, 3) != 0)
        return 4;
    std::vector<double> f(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        f[size_t(i)] = KxDotProduct(&diffs[size_t(3 * i)], B, 3);
    Kxtolerances work(T);
    const std::vector<double> roots = KxSplineRoots(kn, f, work);
    if (roots.empty())
        return 4;

    // The root whose cross direction lies best along p.
    const double ref = t;
    auto alignment = [&](double s) {
        double D[3] = {0, 0, 0};
        const int span = kn.FindSpan(kn.ClampParam(s), false);
        double Nb[KxbsplKNOTS::kMaxDegree + 1];
        kn.BasisDerivs(kn.ClampParam(s), span, 0, false, Nb);
        for (int j = 0; j <= kn.degree; ++j)
            for (int c = 0; c < 3; ++c)
                D[c] += Nb[j] * diffs[size_t(3 * (span - kn.degree + j) + c)];
        double u[3];
        return KxNormalize(u, D, 3) == 0 ? KxDotProduct(u, p, 3) : 0.0;
    };
    double chosen = roots[0], g = alignment(roots[0]);
    for (size_t k = 1; k < roots.size(); ++k) {
        const double h = alignment(roots[k]);
        if (std::fabs(std::fabs(g) - std::fabs(h)) < T.PlanarityTolerance) {
            const bool better = reference ? std::fabs(roots[k] - ref) < std::fabs(chosen - ref) : h > g;
            if (!better)
                continue;
        } else if (!(std::fabs(h) > std::fabs(g))) {
            continue;
        }
        chosen = roots[k];
        g = h;
    }
    t = chosen;

    // Newton steps: the cross derivative X + step Y meets the line along p.
    const double lo = kn.RangeStart(), hi = kn.RangeEnd();
    const double sideParam = end ? RangeEnd(a) : RangeStart(a);
    const double ptol = T.ParamTol();
    const double origin[3] = {0, 0, 0};
    double X[3] = {0, 0, 0};
    bool converged = false;
    for (int it = 0; it < 15; ++it) {
        double uv[2];
        uv[a] = sideParam;
        uv[along] = t;
        double S[18];
        EvalDerivsUV(uv, 2, S, nullptr, false);
        std::copy(S + 3 + 3 * a, S + 6 + 3 * a, X);
        const double* Y = S + 12;
        double step = 0.0;
        KxLineLineClosestPts(X, Y, origin, p, false, nullptr, &step, nullptr, nullptr);
        if (!std::isfinite(step))
            step = 0.0;
        t = std::clamp(t + step, lo, hi);
        if (std::fabs(step) < ptol) {
            converged = true;
            break;
        }
    }
    if (!converged)
        return 2;
    if (t > lo && t < hi)
        return 0;
    if (reference) {
        if (t <= lo && std::fabs(ref - hi) < std::fabs(ref - lo))
            t = hi;
        else if (t >= hi && std::fabs(ref - lo) < std::fabs(ref - hi))
            t = lo;
    } else if (closedSide && NextRowEndsMeetP(a, end != 0, T)) {
        t = (KxDotProduct(p, X, 3) > 0.0) == (a == 1) ? hi : lo;
    }
    return 0;
}
