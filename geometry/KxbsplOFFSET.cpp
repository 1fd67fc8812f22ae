// The offset surface S + d N of a B-spline net: evaluation with derivatives,
// normals, curvatures, corners, closure, transformation and iso-curves.
#include "geometry/KxanalySRF.h"
#include "geometry/KxcrvFIT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfNORMAL.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Parameters along a curve for sampling it: per knot span as many steps as the
// tangent turns by angleLimit degrees (at least one), both ends included, at least
// minCount in all and at most 5000.
std::vector<double> CrvSampleParams(const KxgeomBSPLcrv& c, double angleLimit, int minCount)
{
    std::vector<double> out;
    const double a = c.RangeStart(), b = c.RangeEnd();
    // The negated test also catches NaN limits. Callers take an empty list as a failure, not as a
    // curve without samples.
    if (!(a < b))
        return out;
    std::vector<double> bps;
    const KxbsplKNOTS& k = c.Knots();
    // Knots degree to n + 1 bound the curve's own range. A repeated knot is entered once, so no
    // span below has zero length.
    for (int i = k.degree; i <= k.n + 1; ++i)
        if (bps.empty() || k.knots[i] > bps.back())
            bps.push_back(k.knots[i]);
    out.push_back(a);
    for (size_t s = 0; s + 1 < bps.size(); ++s) {
        const double x0 = bps[s], x1 = bps[s + 1];
        // The turn of a span is the sum of the angles between tangents at nine evenly spaced
        // probes. A sum, unlike the angle between the end tangents, also sees an S-shaped span
        // whose ends are parallel. A probe without a tangent is passed over, and the next angle
        // spans the hole.
        double turn = 0.0, prev[3] = {0, 0, 0};
        bool have = false;
        constexpr int kProbe = 8;
        for (int j = 0; j <= kProbe; ++j) {
            double PT[6];
            if (KxCrvTangentDir(c, x0 + (x1 - x0) * j / kProbe, PT, false) != 0)
                continue;
            const double* T = PT + 3;
            if (have)
                turn += KxAngleBetween(prev, T);
            std::memcpy(prev, T, sizeof prev);
            have = true;
        }
        // A span turning 10 degrees under a limit of 1.5 gives 6.67, so 7 pieces. A straight span
        // gives 0, which the clamp lifts to 1 so that its end is still sampled.
        const int pieces = std::clamp(int(std::ceil(turn / (angleLimit * KxPI / 180.0))), 1, 1000);
        for (int j = 1; j <= pieces; ++j)
            out.push_back(x0 + (x1 - x0) * j / pieces);
    }
    // Halving every interval turns m samples into 2m - 1, so 2 samples with minCount 9 grow
    // through 3 and 5 to 9. The samples already chosen, knots included, stay in the list.
    while (int(out.size()) < minCount) {
        std::vector<double> finer;
        for (size_t i = 0; i + 1 < out.size(); ++i) {
            finer.push_back(out[i]);
            finer.push_back((out[i] + out[i + 1]) / 2.0);
        }
        finer.push_back(out.back());
        out.swap(finer);
    }
    // Thinning picks by index, evenly over the list. Index 0 and the last index are both hit
    // exactly, so the curve's ends survive, but knots in between may drop out.
    if (out.size() > 5000) {
        std::vector<double> fewer;
        for (int i = 0; i < 5000; ++i)
            fewer.push_back(out[size_t(double(i) * double(out.size() - 1) / 4999.0)]);
        out.swap(fewer);
    }
    return out;
}

// The size and the mean parameter range of a surface pushed for the scope of
// an iso-curve operation.
struct IsoScope {
    // The lower bound keeps the pushed size above zero for a net shrunk to a point. Members are
    // destroyed in reverse order, so range goes before size.
    KxtolSIZEscope size;
    KxtolPARAMscope range;
    IsoScope(Kxtolerances& tol, const KxgeomBSPLsrf& s)
        : size(tol, std::max(s.CtlptBoxSize(), tol.ComputationalAccuracy)), range(tol, s.MeanParamRange())
    {
    }
};

} // namespace

// The point moves only when the net yields a normal. With another status it stays as the base call
// left it, and EvalDerivs then builds its own substitute.
int KxbsplOFFSET::UnitNormal(double u, double v, double* point, double* normal, int& normalKind,
                             const unsigned char* left) const
{
    const int st = KxgeomBSPLsrf::UnitNormal(u, v, point, normal, normalKind, left);
    if (st == 0)
        for (int c = 0; c < 3; ++c)
            point[c] += distance * normal[c];
    return st;
}

// Writes triples in the order S, Su, Sv, Suu, Suv, Svv, so out needs 3, 9 or 18 doubles for order
// 0, 1 or 2. With skipPoint the first three are left untouched and the others keep their places.
// The status is that of the normal at (u, v), so out can be filled although the result is not 0.
int KxbsplOFFSET::EvalDerivs(double u, double v, int order, double* out, const unsigned char* left,
                             bool skipPoint) const
{
    order = std::clamp(order, 0, 2);
    if (!std::isfinite(u) || !std::isfinite(v)) {
        // No point: the search for a regular point nearby would start from nowhere.
        std::fill(out + (skipPoint ? 3 : 0), out + 3 * (order == 0 ? 1 : (order == 1 ? 3 : 6)), 0.0);
        return 4;
    }
    double P[3], N[3];
    int kind = -1;
    const int st = UnitNormal(u, v, P, N, kind, left);
    // The plain point needs no derivatives. Order 0 without a normal goes on, because the search
    // below also supplies the point.
    if (st == 0 && order == 0) {
        if (!skipPoint)
            std::memcpy(out, P, sizeof P);
        return 0;
    }
    double D[18];
    // Second derivatives are needed even for order 1, since the derivative of the normal contains
    // Suu, Suv and Svv.
    KxgeomBSPLsrf::EvalDerivs(u, v, 2, D, left, false);
    // A normal can be found with status 0 and still have a kind other than -1. Then the point P is
    // kept and only the derivatives come from a neighbour.
    bool regular = st == 0 && kind == -1;
    if (!regular) {
        // Derivatives of the nearest regular point toward the middle of the range.
        const double mu = (Knots(0).knots[0] + Knots(0).knots[Knots(0).KnotCount() - 1]) / 2.0;
        const double mv = (Knots(1).knots[0] + Knots(1).knots[Knots(1).KnotCount() - 1]) / 2.0;
        // Each step is 0.5 % of the range, and 20 steps reach 10 % at most. On a range from 0 to
        // 1, u = 0 tries 0.005, 0.010 and so on, while u = 1 starts with 0.995.
        double du = 0.005 * Knots(0).RangeLength() * (u > mu ? -1.0 : 1.0);
        double dv = 0.005 * Knots(1).RangeLength() * (v > mv ? -1.0 : 1.0);
        // Kind 1 moves in u alone and kind 0 in v alone; any other value moves along both.
        if (kind == 1)
            dv = 0.0;
        else if (kind == 0)
            du = 0.0;
        double mu2 = u, mv2 = v, N2[3];
        for (int i = 0; i < 20; ++i) {
            mu2 += du;
            mv2 += dv;
            // D is overwritten on purpose: after the loop it belongs to the regular point found,
            // or to the last attempt, and all formulas below read it.
            KxgeomBSPLsrf::EvalDerivs(mu2, mv2, 2, D, left, false);
            int k2 = -1;
            if (KxSrfNormalFromDerivs(D, N2, k2, false) == 0) {
                regular = true;
                break;
            }
        }
        if (st != 0 && !skipPoint) {
            // The point at the moved parameters (the last attempt when none was regular).
            if (!regular && KxSrfNormalFromDerivs(D, N2, kind, true) != 0) {
                // With no normal at all the x axis stands in, so the substitute point still lies
                // at the offset distance from the net's point.
                N2[0] = 1.0;
                N2[1] = N2[2] = 0.0;
            }
            for (int c = 0; c < 3; ++c)
                P[c] = D[c] + distance * N2[c];
        }
    }
    if (!skipPoint)
        std::memcpy(out, P, sizeof P);
    if (order == 0)
        return st;
    const double* Su = D + 3;
    const double* Sv = D + 6;
    const double* Suu = D + 9;
    const double* Suv = D + 12;
    const double* Svv = D + 15;
    double Nt[3], Nu[3], Nv[3], a[3], b[3];
    // Nt is the normal before scaling to unit length. Nu and Nv are its derivatives by the product
    // rule, for example Nu = Suu x Sv + Su x Suv.
    KxCrossProduct(Nt, Su, Sv);
    KxCrossProduct(a, Suu, Sv);
    KxCrossProduct(b, Su, Suv);
    for (int c = 0; c < 3; ++c)
        Nu[c] = a[c] + b[c];
    KxCrossProduct(a, Suv, Sv);
    KxCrossProduct(b, Su, Svv);
    for (int c = 0; c < 3; ++c)
        Nv[c] = a[c] + b[c];
    const double h = std::sqrt(Dot(Nt, Nt));
    // Where even the moved point has no normal the net's derivatives stand.
    const double I = h > 0.0 ? distance / h : 0.0;
    const double F = h > 0.0 ? distance / (h * h * h) : 0.0;
    const double U = Dot(Nt, Nu), V = Dot(Nt, Nv);
    for (int c = 0; c < 3; ++c) {
        out[3 + c] = Su[c] + I * Nu[c] - F * U * Nt[c];
        out[6 + c] = Sv[c] + I * Nv[c] - F * V * Nt[c];
    }
    if (order < 2)
        return st;
    double Nuu[3], Nuv[3], Nvv[3];
    // Products with third derivatives are left out, as D holds none. They would alter just the
    // part of the results tangent to the surface; the part along the normal, which Curvatures
    // reads, does not depend on them.
    KxCrossProduct(Nuu, Suu, Suv);
    KxCrossProduct(Nuv, Suu, Svv);
    KxCrossProduct(Nvv, Suv, Svv);
    for (int c = 0; c < 3; ++c)
        Nuu[c] *= 2.0, Nvv[c] *= 2.0;
    // When h is 0, F is 0 too, and the 1 merely keeps the quotients below from becoming 0 / 0.
    const double h2 = h > 0.0 ? h * h : 1.0;
    // These are the second derivatives of 1 / h times the distance: 3 U^2 / h^5 less (Nt . Nuu +
    // Nu . Nu) / h^3 for cuu, and likewise for the others.
    const double cuu = 3.0 * F * U * U / h2 - F * (Dot(Nt, Nuu) + Dot(Nu, Nu));
    const double cvv = 3.0 * F * V * V / h2 - F * (Dot(Nt, Nvv) + Dot(Nv, Nv));
    const double cuv = 3.0 * F * U * V / h2 - F * (Dot(Nt, Nuv) + Dot(Nu, Nv));
    for (int c = 0; c < 3; ++c) {
        out[9 + c] = Suu[c] + I * Nuu[c] - 2.0 * F * U * Nu[c] + cuu * Nt[c];
        out[15 + c] = Svv[c] + I * Nvv[c] - 2.0 * F * V * Nv[c] + cvv * Nt[c];
        out[12 + c] = Suv[c] + I * Nuv[c] - F * (V * Nu[c] + U * Nv[c]) + cuv * Nt[c];
    }
    return st;
}

// Gets the offset's curvatures from those of the net in closed form, then the directions from the
// offset's own derivatives. A failure before the formulas leaves all outputs untouched; a failed
// direction comes after k1 and k2 are set.
int KxbsplOFFSET::Curvatures(double u, double v, double& k1, double* dir1, double& k2, double* dir2) const
{
    double P[3], N[3];
    int kind = -1;
    if (const int st = UnitNormal(u, v, P, N, kind, nullptr); st != 0)
        return st;
    double D[18];
    KxgeomBSPLsrf::EvalDerivs(u, v, 2, D, nullptr, false);
    const double E = Dot(D + 3, D + 3), Fm = Dot(D + 3, D + 6), G = Dot(D + 6, D + 6);
    const double L = Dot(N, D + 9), M = Dot(N, D + 12), Nn = Dot(N, D + 15);
    // This is the squared length of Su x Sv. It divides H and K below, so a collapsed patch leaves
    // with status 10.
    const double o = E * G - Fm * Fm;
    if (std::fabs(o) < 1e-30)
        return 10;
    const double H = (L * G - 2.0 * M * Fm + Nn * E) / (2.0 * o);
    const double K = (L * Nn - M * M) / o;
    const double t = distance;
    // A net of radius 2 with N toward its axis has H = 0.25 and K = 0. For t = -1, w = 1.5 and H2
    // = 1/6, so k1 = 0 and k2 = 1/3: a cylinder of radius 3.
    const double w = 1.0 - 2.0 * H * t + K * t * t;
    const double H2 = (H - t * K) / w, K2 = K / w;
    // Where both curvatures are equal the difference is zero, and rounding can push it below; fabs
    // keeps the root real.
    const double r = std::sqrt(std::fabs(H2 * H2 - K2));
    k1 = H2 - r;
    k2 = H2 + r;
    if (k1 > k2)
        std::swap(k1, k2);
    // The point is skipped, so O[0] to O[2] stay unset and must not be read.
    double O[18];
    EvalDerivs(u, v, 2, O, nullptr, true);
    const double E2 = Dot(O + 3, O + 3), F2 = Dot(O + 3, O + 6), G2 = Dot(O + 6, O + 6);
    const double L2 = Dot(N, O + 9), M2 = Dot(N, O + 12), N2 = Dot(N, O + 15);
    auto direction = [&](double k, double* dir) {
        double d[3];
        // Adds the two equations that a principal direction satisfies for curvature k and solves
        // the sum for the weights of Su and Sv. If both weights vanish, d is zero and the status
        // of KxNormalize decides.
        const double a = (N2 + M2) - (G2 + F2) * k, b = (M2 + L2) - (F2 + E2) * k;
        for (int c = 0; c < 3; ++c)
            d[c] = a * O[3 + c] - b * O[6 + c];
        return KxNormalize(dir, d, 3);
    };
    if (const int st = direction(k1, dir1); st != 0)
        return st;
    return direction(k2, dir2);
}

void KxbsplOFFSET::RobustNormal(double u, double v, double* point, double* normal, int& normalKind) const
{
    // The base call returns no status, so the shift is made unconditionally with whatever normal
    // it delivers.
    KxgeomBSPLsrf::RobustNormal(u, v, point, normal, normalKind);
    for (int c = 0; c < 3; ++c)
        point[c] += distance * normal[c];
}

void KxbsplOFFSET::CornerPt(int a, int b, double* out) const
{
    // The status is dropped: at a corner without a normal EvalDerivs has already put in a
    // substitute point.
    EvalDerivs(a ? Knots(0).RangeEnd() : Knots(0).RangeStart(),
               b ? Knots(1).RangeEnd() : Knots(1).RangeStart(), 0, out, nullptr, false);
}

void KxbsplOFFSET::Transform(const KxviewMATRIX& m)
{
    // The base call knows nothing of the distance, which has to follow the scaling separately.
    // Scales of 2, 2, 2 double it; unequal scales count with their mean.
    KxgeomBSPLsrf::Transform(m);
    double parts[16];
    const int flags = m.Decompose(parts, 1e-4, 1e-4, 1.7453292519943295e-5);
    if (flags >= 0 && (flags & KxviewMATRIX::DEC_SCALE))
        distance *= (parts[0] + parts[1] + parts[2]) / 3.0;
}

// Tests two things: the opposite sides must lie within delta of each other at every sample, and at
// least one section between them must be clearly longer than its gap. Without the second test a
// sliver narrower than delta would count as closed.
bool KxbsplOFFSET::ClosedInDirP(int code, double delta) const
{
    const int r = code == 0 ? 1 : 0; // direction of the compared sides' parameter
    const int along = 1 - r;
    const double s = RangeStart(r), e = RangeEnd(r);
    // The net's own iso-curve serves only to choose parameters; the distances are measured on
    // offset points.
    KxrPTR<KxgeomBSPLcrv> side = KxgeomBSPLsrf::IsoCrv(s, along);
    const std::vector<double> ts = CrvSampleParams(*side, 1.5, 3);
    if (ts.empty())
        return false;
    auto at = [&](double a, double b, double* out) {
        double uv[2];
        uv[along] = a;
        uv[r] = b;
        EvalDerivs(uv[0], uv[1], 0, out, nullptr, false);
    };
    std::vector<double> gaps;
    for (double t : ts) {
        double A[3], B[3];
        at(t, s, A);
        at(t, e, B);
        const double g = std::sqrt((A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) +
                                   (A[2] - B[2]) * (A[2] - B[2]));
        if (g > delta)
            return false;
        gaps.push_back(g);
    }
    for (size_t i = 0; i < ts.size(); ++i) {
        KxrPTR<KxgeomBSPLcrv> across = KxgeomBSPLsrf::IsoCrv(ts[i], r);
        const std::vector<double> qs = CrvSampleParams(*across, 1.5, 3);
        double len = 0.0, prev[3];
        for (size_t j = 0; j < qs.size(); ++j) {
            double Q[3];
            at(ts[i], qs[j], Q);
            if (j > 0)
                len += std::sqrt((Q[0] - prev[0]) * (Q[0] - prev[0]) + (Q[1] - prev[1]) * (Q[1] - prev[1]) +
                                 (Q[2] - prev[2]) * (Q[2] - prev[2]));
            std::memcpy(prev, Q, sizeof prev);
            // A gap of 0.01 asks for a section longer than 0.07, and a gap of 0 for any positive
            // length. A section collapsed to a point has length 0 and does not pass.
            if (len > 7.0 * gaps[i])
                return true;
        }
    }
    return false;
}

namespace
{

// Offset points and unit derivatives along dir at the parameters t of the iso-line x.
bool OffsetIsoSamples(const KxbsplOFFSET& s, double x, int dir, const std::vector<double>& ts,
                      std::vector<double>& pts, std::vector<double>& tans)
{
    pts.clear();
    tans.clear();
    for (double t : ts) {
        double D[9];
        const double u = dir == 0 ? t : x, v = dir == 0 ? x : t;
        // The status is not checked, since EvalDerivs fills in values where the normal fails. Only
        // a tangent that cannot be normalised refuses the line, and then pts and tans hold the
        // samples before it.
        s.EvalDerivs(u, v, 1, D, nullptr, false);
        double T[3];
        if (KxNormalize(T, D + (dir == 0 ? 3 : 6), 3) != 0)
            return false;
        pts.insert(pts.end(), D, D + 3);
        tans.insert(tans.end(), T, T + 3);
    }
    return true;
}

} // namespace

// Tries to turn the net's iso-curve itself into the offset circle, and otherwise fits a cubic
// through sampled offset points. Null means no net curve, no samples, a missing tangent or a
// failed fit.
KxrPTR<KxgeomBSPLcrv> KxbsplOFFSET::IsoCrvTol(double x, int dir, Kxtolerances& tol) const
{
    dir = dir == 0 ? 0 : 1;
    // Must stand before tol is read, because the tolerances below depend on the pushed size and
    // range.
    IsoScope scope(tol, *this);
    KxrPTR<KxgeomBSPLcrv> c = KxgeomBSPLsrf::IsoCrv(x, dir);
    if (!c)
        return {};
    // An exact circle where the net's form has circles in this direction.
    double A[3];
    const double* O = nullptr;
    const double* axisDir = nullptr;
    if (analy && analy->CircularDirAxis(dir, A) && analy->OriginAndDirPtrs(O, axisDir)) {
        double P0[3], Cc[3], d[3];
        c->EvalDerivs(c->RangeStart(), 0, P0, false, false);
        for (int k = 0; k < 3; ++k)
            d[k] = P0[k] - O[k];
        // Dropping the first point onto the axis gives the centre Cc, and its distance from there
        // the radius R.
        const double along = Dot(d, A);
        for (int k = 0; k < 3; ++k)
            Cc[k] = O[k] + along * A[k];
        const double R = std::sqrt((P0[0] - Cc[0]) * (P0[0] - Cc[0]) + (P0[1] - Cc[1]) * (P0[1] - Cc[1]) +
                                   (P0[2] - Cc[2]) * (P0[2] - Cc[2]));
        // The iso-curve must be that circle: every sample at R from Cc in its plane.
        bool circle = R > tol.ComputationalAccuracy;
        const double eps = std::max(tol.AbsTol(), tol.ComputationalAccuracy);
        for (double t : CrvSampleParams(*c, 0.7, 9)) {
            if (!circle)
                break;
            double Q[3], q[3];
            c->EvalDerivs(t, 0, Q, false, false);
            for (int k = 0; k < 3; ++k)
                q[k] = Q[k] - Cc[k];
            circle = std::fabs(Dot(q, A)) < eps && std::fabs(std::sqrt(Dot(q, q)) - R) < eps;
        }
        if (circle) {
            const double u = dir == 0 ? c->RangeStart() : x, v = dir == 0 ? x : c->RangeStart();
            double Pd[3], N[3];
            int kind = -1;
            if (UnitNormal(u, v, Pd, N, kind, nullptr) == 0) {
                double D[3], radial[3], pc[3];
                for (int k = 0; k < 3; ++k)
                    D[k] = distance * N[k];
                // The offset vector splits into l along the axis, which shifts the circle, and a
                // radial rest, which changes its radius. On a cone both are present; on a cylinder
                // l is 0.
                const double l = Dot(A, D);
                for (int k = 0; k < 3; ++k) {
                    radial[k] = D[k] - l * A[k];
                    pc[k] = Pd[k] - Cc[k];
                }
                const double rl = std::sqrt(Dot(radial, radial));
                const double m = Dot(pc, radial) > 0.0 ? 1.0 + rl / R : 1.0 - rl / R;
                c->ScaleAboutAndShift(m, Cc, l, A);
                return c;
            }
        }
    }
    const std::vector<double> ts = CrvSampleParams(*c, 2.0, 3);
    std::vector<double> pts, tans;
    if (ts.empty() || !OffsetIsoSamples(*this, x, dir, ts, pts, tans))
        return {};
    // The parameters go along with the points, tying each sample to its surface parameter.
    return KxFitCubicBspl3D(pts.data(), tans.data(), int(ts.size()), 0.1 * tol.CompAcc() * tol.Size(),
                            ts.data());
}

KxrPTR<KxgeomBSPLcrv> KxbsplOFFSET::IsoCrv(double x, int dir) const
{
    // The shared tolerances carry the pushed size and range while the call runs.
    return IsoCrvTol(x, dir, KxGetTolerances());
}

// Samples the whole net curve, cuts the list to the part and fits that; there is no circle
// shortcut here. A part that clamps to a single parameter gives null.
KxrPTR<KxgeomBSPLcrv> KxbsplOFFSET::IsoCrvPart(double x, int dir, double a, double b, Kxtolerances& tol) const
{
    dir = dir == 0 ? 0 : 1;
    IsoScope scope(tol, *this);
    KxrPTR<KxgeomBSPLcrv> c = KxgeomBSPLsrf::IsoCrv(x, dir);
    if (!c)
        return {};
    // The work is done with a below b, and the finished curve is reversed at the end.
    const bool backwards = a > b;
    if (backwards)
        std::swap(a, b);
    a = std::clamp(a, RangeStart(dir), RangeEnd(dir));
    b = std::clamp(b, RangeStart(dir), RangeEnd(dir));
    const std::vector<double> all = CrvSampleParams(*c, 2.0, 3);
    std::vector<double> ts;
    size_t i = 0;
    // With samples 0, 0.25, 0.5, 0.75, 1 and the part 0.3 to 0.6, this skips two, enters 0.3,
    // copies 0.5 and 0.75, and then pulls 0.75 back to 0.6.
    while (i < all.size() && all[i] < a)
        ++i;
    if (i > 0)
        ts.push_back(a);
    for (; i < all.size(); ++i) {
        ts.push_back(all[i]);
        if (all[i] >= b)
            break;
    }
    if (!ts.empty() && ts.back() > b)
        ts.back() = b;
    // A part inside one sample step still needs both ends.
    if (ts.size() < 2 || ts.front() > a)
        ts.insert(ts.begin(), a);
    // When a falls on a sample it has been entered twice, and the fit would get two points at one
    // parameter.
    ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
    std::vector<double> pts, tans;
    if (ts.size() < 2 || !OffsetIsoSamples(*this, x, dir, ts, pts, tans))
        return {};
    KxrPTR<KxgeomBSPLcrv> fit =
        KxFitCubicBspl3D(pts.data(), tans.data(), int(ts.size()), tol.CompAcc() * tol.Size(), ts.data());
    if (fit && backwards)
        fit->Reverse();
    return fit;
}
