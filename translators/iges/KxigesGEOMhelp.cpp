/*
 * Converts curve and surface data between the forms an IGES translator meets and B-splines:
 * piecewise cubics in power form, offset polygons, extrusions and ruled surfaces, plus a
 * conic-line intersection and a test on curve breaks. The builders share one pattern: refuse bad
 * input with an empty pointer, create the object with empty knots, fill knots through KnotEDIT,
 * write control points, then pass the result through Checked. Callers must therefore test for an
 * empty pointer. Planar curves are first widened to three coordinates by KxRelayoutCrv where a
 * surface needs them.
 */
#include "translators/iges/KxigesGEOMhelp.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/KxbsplJOIN.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"

namespace
{

// Power coefficients c0..c3 of a cubic on [0, 1] to its Bezier points.
void PowerToBezier(const double* c, int step, double* out, int outStep)
{
    // The step arguments let one routine walk rows or columns of a 4 by 4 grid. For t cubed the
    // coefficients 0, 0, 0, 1 give the points 0, 0, 0, 1; for plain t they give 0, 1/3, 2/3, 1.
    const double c0 = c[0], c1 = c[step], c2 = c[2 * step], c3 = c[3 * step];
    out[0] = c0;
    out[outStep] = c0 + c1 / 3.0;
    out[2 * outStep] = c0 + (2.0 * c1 + c2) / 3.0;
    out[3 * outStep] = c0 + c1 + c2 + c3;
}

// Turns an object that fails its own validity test into an empty pointer, so callers have a single
// failure value to check.
template <class T> KxrPTR<T> Checked(KxrPTR<T> p)
{
    return p && p->ValidP() ? p : KxrPTR<T>{};
}

} // namespace

// Gives the curve in the requested rational and planar layout, keeping knots and form. When both
// flags already match, the result refers to the same object, not to a copy.
KxrPTR<KxgeomBSPLcrv> KxRelayoutCrv(const KxgeomBSPLcrv& c, bool nonrational, bool planar2D)
{
    if (nonrational == c.NonrationalP() && planar2D == c.Planar2DP())
        return KxrPTR<KxgeomBSPLcrv>(const_cast<KxgeomBSPLcrv*>(&c));
    auto out =
        KxMakeRef<KxgeomBSPLcrv>(c.N(), c.Degree(), nonrational, planar2D, std::vector<double>{}, c.form);
    KxgeomBSPLcrv::KnotEDIT(*out).Record().CopyKnotValues(c.Knots());
    c.CopyCtlptsInto(*out);
    return out;
}

// Expects N + 1 breaks and 12 coefficients per segment, four ascending powers for each of x, y and
// z, measured from the start of the segment. Each segment becomes one cubic Bezier piece sharing
// its end point with the next, so N = 2 gives control points 0 to 6 with the joint at 3.
KxrPTR<KxgeomBSPLcrv> KxParamSplineToBspl(int N, const double* breaks, const double* coef)
{
    // The product is formed in 64 bits so that a huge N cannot overflow before it is compared with
    // the limit.
    if (N < 1 || 3 * static_cast<int64_t>(N) > KxbsplKNOTS::kMaxIndex)
        return {};
    // Written as a negated comparison so that a NaN break is refused along with equal or
    // decreasing ones.
    for (int i = 0; i < N; ++i)
        if (!(breaks[i + 1] > breaks[i]))
            return {};
    const int n = 3 * N;
    auto crv =
        KxMakeRef<KxgeomBSPLcrv>(n, 3, true, false, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
    KxgeomBSPLcrv::KnotEDIT(*crv).Record().SetBezierKnots(breaks, false);
    double prevEnd[3] = {0, 0, 0};
    for (int i = 0; i < N; ++i) {
        const double d = breaks[i + 1] - breaks[i];
        for (int k = 0; k < 3; ++k) {
            const double* c = coef + 12 * static_cast<ptrdiff_t>(i) + 4 * k;
            // Scaling the power k coefficient by d to the k moves the segment onto [0, 1], which
            // the Bezier formulas need. With d = 2, a linear coefficient 3 becomes 6.
            const double a = c[0], b = c[1] * d, cc = c[2] * d * d, dd = c[3] * d * d * d;
            double* P = crv->Ctlpt(3 * i);
            // Neighbouring segments may disagree slightly at a joint, and the one shared point
            // takes the mean: an end at 1.0 and a start at 1.2 give 1.1. The first point has no
            // predecessor and is used as it is.
            P[k] = i == 0 ? a : 0.5 * (prevEnd[k] + a);
            crv->Ctlpt(3 * i + 1)[k] = a + b / 3.0;
            crv->Ctlpt(3 * i + 2)[k] = a + (2.0 * b + cc) / 3.0;
            prevEnd[k] = a + b + cc + dd;
        }
    }
    for (int k = 0; k < 3; ++k)
        crv->Ctlpt(n)[k] = prevEnd[k];
    return Checked(std::move(crv));
}

// The surface counterpart of KxParamSplineToBspl: M by N bicubic patches, each with 16
// coefficients per coordinate and the u power running fastest.
KxrPTR<KxgeomBSPLsrf> KxParamSplineSrfToBspl(int M, int N, const double* uBreaks, const double* vBreaks,
                                             const double* coef)
{
    if (M < 1 || N < 1 || 3 * static_cast<int64_t>(M) > KxbsplKNOTS::kMaxIndex ||
        3 * static_cast<int64_t>(N) > KxbsplKNOTS::kMaxIndex)
        return {};
    for (int i = 0; i < M; ++i)
        if (!(uBreaks[i + 1] > uBreaks[i]))
            return {};
    for (int j = 0; j < N; ++j)
        if (!(vBreaks[j + 1] > vBreaks[j]))
            return {};
    auto srf = KxMakeRef<KxgeomBSPLsrf>(3 * M, 3 * N, 3, 3, true, std::vector<double>{}, false, false,
                                        KxgeomBSPLsrf::KIND_GENERAL);
    KxgeomBSPLsrf::KnotEDIT(*srf, 0).Record().SetBezierKnots(uBreaks, false);
    KxgeomBSPLsrf::KnotEDIT(*srf, 1).Record().SetBezierKnots(vBreaks, false);
    for (int i = 0; i < M; ++i) {
        const double du = uBreaks[i + 1] - uBreaks[i];
        for (int j = 0; j < N; ++j) {
            const double dv = vBreaks[j + 1] - vBreaks[j];
            // Patches are stored with N + 1 slots per u row, and the last slot of a row is
            // skipped. With N = 2, patch (1, 0) starts at 48 * 3 = 144.
            const double* patch = coef + 48 * (static_cast<ptrdiff_t>(i) * (N + 1) + j);
            for (int k = 0; k < 3; ++k) {
                double a[16], rows[16], b[16];
                for (int q = 0; q < 4; ++q)     // power of v
                    for (int p = 0; p < 4; ++p) // power of u
                        a[p + 4 * q] = patch[16 * k + p + 4 * q] * std::pow(du, p) * std::pow(dv, q);
                // The tensor product lets the conversion run in one direction at a time; the
                // second pass must take the rows of the first, not the raw coefficients.
                for (int q = 0; q < 4; ++q) // convert along u for every v power
                    PowerToBezier(a + 4 * q, 1, rows + 4 * q, 1);
                for (int p = 0; p < 4; ++p) // then along v
                    PowerToBezier(rows + p, 4, b + p, 4);
                // Border points belong to two or four patches and are not averaged here: the patch
                // visited last wins. Point 3 in u is written as p = 3 by patch 0 and again as p =
                // 0 by patch 1.
                for (int q = 0; q < 4; ++q)
                    for (int p = 0; p < 4; ++p)
                        srf->Ctlpt(3 * i + p, 3 * j + q)[k] = b[p + 4 * q];
            }
        }
    }
    return Checked(std::move(srf));
}

// Puts the point m + t s into Ax² + Bxy + Cy² + Dx + Ey + F = 0 and solves the quadratic in t, so
// the roots are parameters along s, not coordinates. For the unit circle with m = (0, 0) and s =
// (1, 0), a = 1, b = 0 and c = -1, hence t = -1 and 1. The roots array needs room for two values.
int KxConicLineRoots(const double* coef, const double* m, const double* s, double* roots)
{
    const double A = coef[0], B = coef[1], C = coef[2], D = coef[3], E = coef[4], F = coef[5];
    const double a = A * s[0] * s[0] + B * s[0] * s[1] + C * s[1] * s[1];
    const double b =
        2 * A * m[0] * s[0] + D * s[0] + B * (m[0] * s[1] + m[1] * s[0]) + 2 * C * m[1] * s[1] + E * s[1];
    const double c = A * m[0] * m[0] + B * m[0] * m[1] + C * m[1] * m[1] + D * m[0] + E * m[1] + F;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c))
        return 0;
    return KxSolveQuadratic(a, b, c, KxGetTolerances().ComputationalAccuracy, &roots[0], &roots[1], nullptr,
                            -1.0);
}

// Shifts each leg of the control polygon sideways by distance and puts each inner control point
// where the shifted legs meet. The polygon should lie in a plane perpendicular to normal, since
// only then are the side vectors of unit length.
KxrPTR<KxgeomBSPLcrv> KxOffsetCtlPolygon(const KxgeomBSPLcrv& crv, const double* normal, double distance)
{
    if (!crv.ValidP() || !std::isfinite(distance))
        return {};
    double nz[3] = {normal[0], normal[1], normal[2]};
    const double nl = std::sqrt(nz[0] * nz[0] + nz[1] * nz[1] + nz[2] * nz[2]);
    // Refuses a zero, NaN or infinite normal before the division.
    if (!(nl > 0) || !std::isfinite(nl))
        return {};
    for (double& v : nz)
        v /= nl;
    const int m = crv.N() + 1;
    std::vector<double> P(3 * static_cast<size_t>(m));
    for (int i = 0; i < m; ++i)
        crv.GetCtlpt(i, &P[3 * i]);
    // Unit leg directions and their offset directions normal x leg.
    std::vector<double> dir(3 * static_cast<size_t>(m - 1)), side(3 * static_cast<size_t>(m - 1));
    for (int i = 0; i + 1 < m; ++i) {
        double* d = &dir[3 * i];
        for (int k = 0; k < 3; ++k)
            d[k] = P[3 * (i + 1) + k] - P[3 * i + k];
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // A leg of nearly no length has no direction to offset, so coincident neighbouring control
        // points make the whole offset fail.
        if (!(l > KxGetTolerances().ComputationalAccuracy))
            return {};
        for (int k = 0; k < 3; ++k)
            d[k] /= l;
        double* s = &side[3 * i];
        s[0] = nz[1] * d[2] - nz[2] * d[1];
        s[1] = nz[2] * d[0] - nz[0] * d[2];
        s[2] = nz[0] * d[1] - nz[1] * d[0];
    }
    std::vector<double> Q(P.size());
    for (int i = 0; i < m; ++i) {
        // The first and last points touch one leg only, so before equals after there and the point
        // moves straight along that side vector.
        const int before = std::max(i - 1, 0), after = std::min(i, m - 2);
        const double* s0 = &side[3 * before];
        const double* s1 = &side[3 * after];
        if (before == after) {
            for (int k = 0; k < 3; ++k)
                Q[3 * i + k] = P[3 * i + k] + distance * s0[k];
            continue;
        }
        // The corner of the two offset legs: P + distance (s0 + s1) / (1 + s0.s1) lies on both.
        const double c = 1.0 + s0[0] * s1[0] + s0[1] * s1[1] + s0[2] * s1[2];
        // Opposite sides make c almost zero and the meeting point runs off to infinity, so the
        // point follows the outgoing leg alone.
        if (c < 1e-12) { // legs turning back on themselves
            for (int k = 0; k < 3; ++k)
                Q[3 * i + k] = P[3 * i + k] + distance * s1[k];
            continue;
        }
        for (int k = 0; k < 3; ++k)
            Q[3 * i + k] = P[3 * i + k] + distance * (s0[k] + s1[k]) / c;
    }
    auto out = KxRelayoutCrv(crv, crv.NonrationalP(), false);
    for (int i = 0; i < m; ++i)
        out->SetCtlpt(i, &Q[3 * i]);
    out->ClearCaches(true);
    return Checked(std::move(out));
}

// Only polylines and circles are handled, where offsetting the control polygon suits the shape;
// other curves give an empty pointer.
KxrPTR<KxgeomBSPLcrv> KxOffsetBsplCrv(const KxgeomBSPLcrv& crv, const double* normal, double distance)
{
    if (crv.Degree() == 1 || crv.form == KxgeomBSPLcrv::FORM_CIRCLE)
        return KxOffsetCtlPolygon(crv, normal, distance);
    return {};
}

// The u direction follows the curve and v runs from 0 at the curve to 1 at the curve moved by
// vector.
KxrPTR<KxgeomBSPLsrf> KxExtrudeBsplCrv(const KxgeomBSPLcrv& crv, const double* vector)
{
    if (!crv.ValidP() || !std::isfinite(vector[0]) || !std::isfinite(vector[1]) || !std::isfinite(vector[2]))
        return {};
    const KxrPTR<KxgeomBSPLcrv> c3 =
        crv.Planar2DP() ? KxRelayoutCrv(crv, crv.NonrationalP(), false) : KxrPTR<KxgeomBSPLcrv>{};
    const KxgeomBSPLcrv& c = c3 ? *c3 : crv;
    auto srf = KxMakeRef<KxgeomBSPLsrf>(c.N(), 1, c.Degree(), 1, c.NonrationalP(), std::vector<double>{},
                                        false, false, int32_t{7});
    KxgeomBSPLsrf::KnotEDIT(*srf, 0).Record().CopyKnotValues(c.Knots());
    KxgeomBSPLsrf::KnotEDIT(*srf, 1).Record().SetBezier(0.0, 1.0);
    const int st = c.Stride();
    for (int i = 0; i <= c.N(); ++i) {
        const double* P = c.Ctlpt(i);
        // Rational points are stored multiplied by their weight, so the shift must be too: with w
        // = 0.5 and a shift of 10, 5 is added, and dividing by w gives 10 again.
        const double w = c.NonrationalP() ? 1.0 : P[3];
        double* a = srf->Ctlpt(i, 0);
        double* b = srf->Ctlpt(i, 1);
        for (int k = 0; k < st; ++k)
            a[k] = b[k] = P[k];
        for (int k = 0; k < 3; ++k)
            b[k] += w * vector[k];
    }
    return Checked(std::move(srf));
}

// Joins two rails by straight lines. A nonzero rulingDir puts the ruling along v and the rails
// along u; zero swaps the two.
KxrPTR<KxgeomBSPLsrf> KxRuledBsplSrf(const KxgeomBSPLcrv& rail0, const KxgeomBSPLcrv& rail1, int rulingDir)
{
    if (!rail0.ValidP() || !rail1.ValidP())
        return {};
    const KxgeomBSPLcrv* rails[2] = {&rail0, &rail1};
    std::vector<KxrPTR<KxgeomBSPLcrv>> r;
    try {
        r = KxMakeCrvsCompatible(rails);
    } catch (const std::exception&) { // refused by the validity check
        return {};
    }
    // The surface takes its knots, degree and rational layout from the first rail alone, so both
    // rails must match by this point.
    if (r.size() != 2 || !r[0] || !r[1] || r[0]->N() != r[1]->N())
        return {};
    for (auto& c : r)
        if (c->Planar2DP())
            c = KxRelayoutCrv(*c, c->NonrationalP(), false);
    const int n = r[0]->N(), degree = r[0]->Degree();
    const bool nonrational = r[0]->NonrationalP();
    const bool ruleV = rulingDir != 0;
    auto srf = ruleV ? KxMakeRef<KxgeomBSPLsrf>(n, 1, degree, 1, nonrational, std::vector<double>{}, false,
                                                false, int32_t{8})
                     : KxMakeRef<KxgeomBSPLsrf>(1, n, 1, degree, nonrational, std::vector<double>{}, false,
                                                false, int32_t{8});
    KxgeomBSPLsrf::KnotEDIT(*srf, ruleV ? 0 : 1).Record().CopyKnotValues(r[0]->Knots());
    KxgeomBSPLsrf::KnotEDIT(*srf, ruleV ? 1 : 0).Record().SetBezier(0.0, 1.0);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i <= n; ++i) {
            const double* P = r[k]->Ctlpt(i);
            double* S = ruleV ? srf->Ctlpt(i, k) : srf->Ctlpt(k, i);
            std::copy(P, P + srf->Stride(), S);
        }
    return Checked(std::move(srf));
}

namespace
{

// Where a curve is only C0 (an interior knot run as long as the degree), as fractions of its range.
std::vector<double> C0Breaks(const KxgeomBSPLcrv& c)
{
    std::vector<double> out;
    const KxbsplKNOTS& k = c.Knots();
    const double a = k.RangeStart(), len = k.RangeLength();
    if (!(len > 0.0))
        return out;
    // Walks the interior knots one run of equal values at a time. A cubic with knots
    // 0,0,0,0,1,1,1,2,2,2,2 has a run of three at 1, giving the fraction 0.5. For degree 1 each
    // distinct interior knot counts.
    for (int i = k.degree + 1; i <= k.n;) {
        int j = i;
        while (j + 1 <= k.n && k.knots[j + 1] == k.knots[i])
            ++j;
        if (j - i + 1 >= k.degree)
            out.push_back((k.knots[i] - a) / len);
        i = j + 1;
    }
    return out;
}

} // namespace

// Whether the model-space curve and the pcurve of a use break into C0 pieces at the same places
// (in either direction). Readers that cut both descriptions of a boundary at such breaks pair the
// pieces one to one, and pieces cut at different places are not the same stretch of the edge.
bool KxIgesBreaksAgreeP(const KxgeomBSPLcrv& model, const KxgeomBSPLcrv& pcurve)
{
    const std::vector<double> m = C0Breaks(model), p = C0Breaks(pcurve);
    if (m.size() != p.size())
        return false;
    constexpr double kSame = 1e-6;
    // Fractions make the two parameter ranges comparable. For a reversed pcurve, breaks are
    // mirrored and read from the end: 0.2, 0.5 agrees with 0.5, 0.8. Two curves without breaks
    // agree.
    bool forward = true, backward = true;
    for (size_t i = 0; i < m.size(); ++i) {
        forward = forward && std::fabs(m[i] - p[i]) <= kSame;
        backward = backward && std::fabs(m[i] - (1.0 - p[p.size() - 1 - i])) <= kSame;
    }
    return forward || backward;
}
