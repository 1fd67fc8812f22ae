#include "translators/acis/KxacisBLEND.h"

#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxvec3.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxgeomBEZsrf.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace
{

using namespace kxvec3;
// The smallest length that counts.
constexpr double kEps = 1e-10;

bool Unit(Vec& a)
{
    const double l = Len(a);
    if (!(l > kEps) || !std::isfinite(l))
        return false;
    a = Mul(a, 1.0 / l);
    return true;
}
double Angle(const Vec& a, const Vec& b)
{
    return std::atan2(Len(Cross(a, b)), Dot(a, b));
}

// The middle control point and weight of one row's arc.
struct ARCmid {
    Vec m{};
    double w = 1;
};

Vec PatchPt(const KxgeomBSPLsrf& patch, int i, int j)
{
    Vec p{};
    patch.GetCtlpt(i, j, p.data());
    return p;
}

// A boundary row b0..b3: the arc between b0 and b3 whose end tangents are the control legs; its
// middle point where the tangents meet. A row collapsed to a point keeps that point. radius
// (when given) receives the arc's radius, 0 for a collapsed row.
bool BoundaryArc(const KxgeomBSPLsrf& patch, int row, ARCmid& out, double* radius)
{
    const Vec b0 = PatchPt(patch, 0, row), b1 = PatchPt(patch, 1, row);
    const Vec b2 = PatchPt(patch, 2, row), b3 = PatchPt(patch, 3, row);
    const Vec T0 = Sub(b1, b0), T1 = Sub(b3, b2);
    Vec N = Cross(T0, T1);
    if (radius)
        *radius = 0;
    if (!Unit(N)) {
        const Vec d = Sub(b0, b3);
        if (Dot(d, d) > 1e-10)
            return false;
        out.m = Mul(Add(b0, b3), 0.5);
        out.w = 1;
        return true;
    }
    const double theta = std::fabs(Angle(T0, T1));
    double M[3], dist = 0, t1 = 0;
    if (KxLineLineClosestPts(b0.data(), T0.data(), b3.data(), T1.data(), false, M, &t1, nullptr, &dist) !=
            0 ||
        !(dist <= 100 * kEps))
        return false;
    out.m = {M[0], M[1], M[2]};
    out.w = std::cos(theta / 2);
    if (radius && theta > 1e-6 && theta < std::numbers::pi - 1e-6)
        *radius = Len(Sub(out.m, b0)) / std::tan(theta / 2);
    return out.w > 0;
}

// An interior row at v: the arc of radius r from the patch's point at its u start to that at its u
// end, tangent to the patch there as nearly as the ball allows.
bool InteriorArc(const KxgeomBSPLsrf& patch, double v, double r, ARCmid& out)
{
    const double us = patch.RangeStart(0), ue = patch.RangeEnd(0);
    double a[9], b[9];
    if (patch.EvalDerivs(us, v, 1, a, nullptr, false) != 0 ||
        patch.EvalDerivs(ue, v, 1, b, nullptr, false) != 0)
        return false;
    // EvalDerivs with order 1: point, d/du, d/dv; the u derivative follows the point.
    const Vec Ps{a[0], a[1], a[2]}, Pe{b[0], b[1], b[2]};
    Vec Ds{a[3], a[4], a[5]}, De{b[3], b[4], b[5]};
    if (!Unit(Ds) || !Unit(De))
        return false;
    Vec n = Cross(De, Ds);
    if (!Unit(n))
        return false;
    Vec dir = Cross(Sub(Ps, Pe), n);
    if (!Unit(dir))
        return false;
    // The bisector of the chord meets the sphere of radius r about Ps at the two centres.
    const Vec Q = Mul(Add(Ps, Pe), 0.5);
    const Vec q = Sub(Q, Ps);
    const double bq = Dot(dir, q);
    const double disc = bq * bq - (Dot(q, q) - r * r);
    if (disc < -1e-8 * std::max(1.0, r * r))
        return false;
    const double root = std::sqrt(std::max(disc, 0.0));
    Vec best{};
    double bestScore = HUGE_VAL;
    for (double lambda : {-bq - root, -bq + root}) {
        const Vec C = Add(Q, Mul(dir, lambda));
        Vec rs = Sub(Ps, C), re = Sub(Pe, C);
        if (!Unit(rs) || !Unit(re))
            continue;
        const double score = std::fabs(Dot(rs, Ds)) + std::fabs(Dot(re, De));
        if (score <= bestScore) {
            bestScore = score;
            best = C;
        }
    }
    if (!(bestScore < HUGE_VAL))
        return false;
    Vec rs = Sub(Ps, best), re = Sub(Pe, best);
    Unit(rs);
    Unit(re);
    const double phi = Angle(rs, re);
    Vec mid = Add(rs, re);
    if (!(phi < std::numbers::pi - 1e-9) || !Unit(mid))
        return false;
    // Where the arc's end tangents meet.
    out.w = std::cos(phi / 2);
    out.m = Add(best, Mul(mid, r / out.w));
    return true;
}

// The middle column of one patch: the boundary rows' arcs and the two interior control points
// that make the rational cubic along v pass through the interior rows' arcs at a third and two
// thirds of the patch.
bool PatchArcs(const KxgeomBSPLsrf& patch, double radius, ARCmid out[4])
{
    if (!BoundaryArc(patch, 0, out[0], nullptr) || !BoundaryArc(patch, 3, out[3], nullptr))
        return false;
    const double vs = patch.RangeStart(1), ve = patch.RangeEnd(1);
    ARCmid inner[2];
    for (int j = 1; j <= 2; ++j)
        if (!InteriorArc(patch, (1 - j / 3.0) * vs + (j / 3.0) * ve, radius, inner[j - 1]))
            return false;
    // Cubic Bernstein values at 1/3 and 2/3.
    const auto bern = [](double s, int i) {
        const double c[4] = {1, 3, 3, 1};
        return c[i] * std::pow(1 - s, 3 - i) * std::pow(s, i);
    };
    double B[2][4];
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i)
            B[k][i] = bern((k + 1) / 3.0, i);
    const double det = B[0][1] * B[1][2] - B[0][2] * B[1][1];
    if (!(std::fabs(det) > 1e-12))
        return false;
    const auto solve = [&](double r0, double r1, double& x1, double& x2) {
        x1 = (r0 * B[1][2] - r1 * B[0][2]) / det;
        x2 = (B[0][1] * r1 - B[1][1] * r0) / det;
    };
    double w1 = 0, w2 = 0;
    solve(inner[0].w - B[0][0] * out[0].w - B[0][3] * out[3].w,
          inner[1].w - B[1][0] * out[0].w - B[1][3] * out[3].w, w1, w2);
    if (!(w1 >= 0.1 && w1 <= 10 && w2 >= 0.1 && w2 <= 10))
        return false;
    Vec y1{}, y2{};
    for (size_t c = 0; c < 3; ++c) {
        const double r0 =
            inner[0].w * inner[0].m[c] - B[0][0] * out[0].w * out[0].m[c] - B[0][3] * out[3].w * out[3].m[c];
        const double r1 =
            inner[1].w * inner[1].m[c] - B[1][0] * out[0].w * out[0].m[c] - B[1][3] * out[3].w * out[3].m[c];
        solve(r0, r1, y1[c], y2[c]);
    }
    out[1] = {Mul(y1, 1.0 / w1), w1};
    out[2] = {Mul(y2, 1.0 / w2), w2};
    return true;
}

// Whether every distinct interior knot value occurs at least twice.
bool DoubleKnotsP(const KxbsplKNOTS& k, double tol)
{
    const int first = k.degree + 1, last = k.n; // interior knots
    for (int i = first; i <= last;) {
        int j = i;
        while (j + 1 <= last && std::fabs(k.knots[j + 1] - k.knots[i]) <= 2 * tol)
            ++j;
        if (j == i)
            return false;
        i = j + 1;
    }
    return true;
}

} // namespace

bool KxAcisRbBlendSubtypeP(std::string_view name)
{
    return name == "rbblnsur" || name == "rb_blend_spl_sur";
}

double KxRbBlendRadius(const KxgeomBSPLsrf& s)
{
    if (s.Knots(0).degree != 3 || s.Knots(1).degree != 3 || !s.NonrationalP())
        return 0;
    std::vector<double> radii;
    try {
        KxgeomBEZsrf bez(s);
        for (int b = 0; b < bez.VPieces(); ++b)
            for (int a = 0; a < bez.UPieces(); ++a) {
                if (!bez.SelectPatch(a, b))
                    continue;
                for (int row : {0, 3}) {
                    ARCmid m;
                    double r = 0;
                    if (BoundaryArc(bez, row, m, &r) && r > 0 && std::isfinite(r))
                        radii.push_back(r);
                }
            }
    } catch (const std::invalid_argument&) {
        return 0;
    }
    if (radii.empty())
        return 0;
    std::nth_element(radii.begin(), radii.begin() + static_cast<std::ptrdiff_t>(radii.size() / 2),
                     radii.end());
    return radii[radii.size() / 2];
}

KxrPTR<KxgeomBSPLsrf> KxRbBlendApprox(const KxgeomBSPLsrf& s, double radius)
{
    radius = std::fabs(radius);
    Kxtolerances& tol = KxGetTolerances();
    if (s.Knots(0).degree != 3 || s.Knots(1).degree != 3 || !s.NonrationalP() || !(radius > kEps) ||
        !std::isfinite(radius) || !DoubleKnotsP(s.Knots(1), tol.SameKnotTolerance))
        return {};
    try {
        KxgeomBEZsrf bez(s);
        const int a = bez.UPieces(), b = bez.VPieces();
        const std::vector<double> bu = KxBreakpointsOf(s.Knots(0));
        const std::vector<double> bv = KxBreakpointsOf(s.Knots(1));
        if (static_cast<int>(bu.size()) != a + 1 || static_cast<int>(bv.size()) != b + 1)
            return {};
        KxrPTR<KxgeomBSPLsrf> out(new KxgeomBSPLsrf(2 * a, 3 * b, 2, 3, false, {}, s.closedU, s.closedV,
                                                    KxgeomBSPLsrf::KIND_GENERAL));
        KxgeomBSPLsrf::KnotEDIT(*out, 0).Record().SetBezierKnots(bu.data(), false);
        KxgeomBSPLsrf::KnotEDIT(*out, 1).Record().SetBezierKnots(bv.data(), false);
        const auto put = [&](int i, int j, const Vec& p, double w) {
            double* q = out->Ctlpt(i, j);
            for (size_t c = 0; c < 3; ++c)
                q[c] = p[c] * w;
            q[3] = w;
        };
        for (int j = 0; j < b; ++j)
            for (int k = 0; k < a; ++k) {
                if (!bez.SelectPatch(k, j))
                    return {};
                for (int r = 0; r <= 3; ++r) {
                    put(2 * k, 3 * j + r, PatchPt(bez, 0, r), 1.0);
                    put(2 * k + 2, 3 * j + r, PatchPt(bez, 3, r), 1.0);
                }
                ARCmid mids[4];
                if (!PatchArcs(bez, radius, mids))
                    return {};
                for (int r = 0; r <= 3; ++r)
                    put(2 * k + 1, 3 * j + r, mids[r].m, mids[r].w);
            }
        out->ClearBreakpoints();
        out->ClearCaches();
        if (!out->ValidP())
            return {};
        out->RemoveKnots(0, tol);
        out->RemoveKnots(1, tol);
        return out->ValidP() ? out : KxrPTR<KxgeomBSPLsrf>();
    } catch (const std::invalid_argument&) {
        return {};
    }
}
