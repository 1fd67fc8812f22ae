/*
 * Measures how far a curve, or the surface image of a straight parameter segment, strays from the
 * chord of its ends, and turns curves into polylines that follow them within a tolerance. For
 * surfaces, ChordDeviation repeatedly solves the cubic from KxSegDeviationCubic and steps to the
 * root with the largest distance. For curves, TolerancePolyline takes coarse samples and hands the
 * spans between them to ChordPolylineRec, which splits a span where MaxChordDeviation finds the
 * largest distance. The distances are taken to the infinite line through the chord, not to the
 * segment.
 */
#include "geometry/KxchordDEV.h"

#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Distance of x from the chord through p0 with unit direction q.
double ChordDist(const double* p0, const double* q, const double* x)
{
    // Rounding may push a squared distance just below zero, and the square root would then be NaN.
    return std::sqrt(std::max(0.0, KxPtLineCrossSqr(p0, q, x)));
}

// q = (b - a) normalised; its length, or 0 when it has none.
double UnitChord(const double* a, const double* b, double* q)
{
    for (int i = 0; i < 3; ++i)
        q[i] = b[i] - a[i];
    const double len = std::sqrt(Dot(q, q));
    // Written as a negated comparison so that NaN is rejected too. On a return of 0, q holds the
    // raw difference and is not a unit vector.
    if (!(len > 0.0) || !std::isfinite(len))
        return 0.0;
    for (int i = 0; i < 3; ++i)
        q[i] /= len;
    return len;
}

constexpr double kShortChord = 1e-7;
// Bounds the splitting of a piece whose deviation does not drop below the tolerance.
constexpr int kMaxDepth = 40;
// Most points one call appends; past it the pieces left are taken as they are.
constexpr std::size_t kMaxPoints = 200000;

} // namespace

// Near the current point the segment is r(s) = p + c1 s + c2 s^2, measured from the chord start.
// The squared distance to the chord is r.r - (r.q)^2, and half its derivative is the cubic solved
// here, highest power first. For example, s^3 gets 2 c2.c2 from r.r' and loses 2 (c2.q)^2. The
// factors 1/2 of the Taylor series are already in coef, so c2 must not be halved again.
int KxSegDeviationCubic(const double* d, const double* coef, const double* q, const double* p0, double* roots)
{
    const double* S = d;
    const double* Su = d + 3;
    const double* Sv = d + 6;
    const double* Suu = d + 9;
    const double* Suv = d + 12;
    const double* Svv = d + 15;
    double p[3], c1[3], c2[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = S[i] - p0[i];
        c1[i] = coef[0] * Su[i] + coef[1] * Sv[i];
        c2[i] = coef[2] * Suu[i] + coef[3] * Suv[i] + coef[4] * Svv[i];
    }
    const double c1q = Dot(c1, q), c2q = Dot(c2, q), pq = Dot(p, q);
    const double c[4] = {2.0 * (Dot(c2, c2) - c2q * c2q), 3.0 * (Dot(c1, c2) - c1q * c2q),
                         Dot(c1, c1) - c1q * c1q + 2.0 * (Dot(p, c2) - pq * c2q), Dot(p, c1) - pq * c1q};
    return KxCubicRootsInInterval(c, -1.0, 1.0, roots, 0.0);
}

// Returns 0 when the search settled and 4 when dist is just the last estimate. If the ends
// coincide, dist is 0 and uvOut and pointOut are not written.
int KxgeomBSPLsrf::ChordDeviation(const double* start, const double* end, double& dist, Kxtolerances& tol,
                                  double* uvOut, double* pointOut) const
{
    KxtolSIZEscope size(tol, CtlptBoxSize());
    const double t = tol.Size() * tol.CompAcc();

    double d[18];
    double p0[3], p1[3], q[3];
    EvalDerivsUV(start, 0, p0, nullptr, false);
    EvalDerivsUV(end, 0, p1, nullptr, false);
    if (UnitChord(p0, p1, q) == 0.0) {
        dist = 0.0;
        return 0;
    }
    // The step s is measured in whole segments, so a root can be added directly to the fraction g.
    // With du = 2 and dv = 0, coef is 2, 0, 2, 0, 0.
    const double du = end[0] - start[0], dv = end[1] - start[1];
    const double coef[5] = {du, dv, du * du / 2.0, du * dv, dv * dv / 2.0};
    auto uvAt = [&](double g, double* uv) {
        uv[0] = (1.0 - g) * start[0] + g * end[0];
        uv[1] = (1.0 - g) * start[1] + g * end[1];
    };
    auto report = [&](double g) {
        if (!uvOut)
            return;
        uvAt(g, uvOut);
        if (pointOut)
            EvalDerivsUV(uvOut, 0, pointOut, nullptr, false);
    };

    double g = 0.5;
    double uv[2];
    uvAt(g, uv);
    EvalDerivsUV(uv, 2, d, nullptr, false);
    double E = ChordDist(p0, q, d);
    for (int iter = 1; iter <= 15; ++iter) {
        double roots[3];
        const int n = KxSegDeviationCubic(d, coef, q, p0, roots);
        if (n <= 0)
            break;
        double best = -1.0, bestS = 0.0;
        for (int i = 0; i < n; ++i) {
            const double f = g + roots[i];
            // The distance vanishes at both ends of the segment, which makes them stationary as
            // well; the margin of 1% keeps the search off them.
            if (f < 0.01 || f > 0.99)
                continue;
            double x[3], w[2];
            uvAt(f, w);
            EvalDerivsUV(w, 0, x, nullptr, false);
            const double I = ChordDist(p0, q, x);
            // The roots include minima, so the true distance at the candidates decides and the
            // largest wins.
            if (I >= best) {
                best = I;
                bestS = roots[i];
            }
        }
        if (best < 0.0)
            break;
        // The surface was evaluated at the new point, so agreement with the previous distance
        // means that the quadratic model has settled.
        if (std::fabs(E - best) < t) {
            dist = best;
            report(g + bestS);
            return 0;
        }
        g += bestS;
        uvAt(g, uv);
        EvalDerivsUV(uv, 2, d, nullptr, false);
        if (iter == 15) {
            dist = E;
            report(g);
            return 4;
        }
        E = best;
    }
    // Reached when the cubic gave no usable root. That is a good answer if the segment is
    // practically straight, otherwise the value is handed back with code 4.
    dist = E;
    report(g);
    return E < 100.0 * tol.ComputationalAccuracy ? 0 : 4;
}

// Starts from k evenly spaced parameters, such as 0.25, 0.5 and 0.75 for k = 3 on 0 to 1, and
// climbs from there to a larger distance. It needs a <= b. With a chord shorter than kShortChord
// it returns 4 and leaves param and dist untouched.
int KxgeomBSPLcrv::MaxChordDeviation(double a, double b, int k, double stop, double& param,
                                     double& dist) const
{
    double P[3], Q[3], q[3];
    EvalDerivs(a, 0, P, false, false);
    EvalDerivs(b, 0, Q, false, false);
    const double L = UnitChord(P, Q, q);
    if (L < kShortChord)
        return 4;
    dist = -1.0;
    if (k <= 0)
        return 0;
    const double h = (b - a) / (k + 1);
    const Kxtolerances& tol = KxGetTolerances();
    for (int i = 1; i <= k; ++i) {
        double f = a + i * h;
        double x[12];
        EvalDerivs(f, 0, x, false, false);
        double prev = ChordDist(P, q, x);
        if (prev > dist) {
            dist = prev;
            param = f;
        }
        for (int r = 0; r < 21; ++r) {
            EvalDerivs(f, 3, x, false, false);
            const double* c1 = x + 3;
            const double* c2 = x + 6;
            const double* c3 = x + 9;
            double s[3];
            for (int j = 0; j < 3; ++j)
                s[j] = x[j] - P[j];
            const double sq = Dot(s, q), c1q = Dot(c1, q), c2q = Dot(c2, q), c3q = Dot(c3, q);
            // F1 is half the derivative of the squared distance, F2 the derivative of F1 and F3h
            // half the derivative of F2, so F1 + F2 h + F3h h^2 = 0 gives the step h.
            const double F1 = Dot(c1, s) - sq * c1q;
            const double F2 = Dot(c1, c1) + Dot(c2, s) - c1q * c1q - sq * c2q;
            const double F3h = Dot(c3, s) / 2.0 + 1.5 * Dot(c1, c2) - sq * c3q / 2.0 - 1.5 * c1q * c2q;
            double steps[3];
            int m = 0;
            // The Newton step and the roots of the quadratic compete below; the one reaching the
            // largest distance is taken.
            if (std::fabs(F2) > 1e-20)
                steps[m++] = -F1 / F2;
            double r1 = 0.0, r2 = 0.0;
            int kind = 0;
            const int nq = KxSolveQuadratic(F3h, F2, F1, tol.ComputationalAccuracy, &r1, &r2, &kind, 0.0);
            if (kind == KxQUAD_ALL_ZERO)
                break;
            if (nq >= 1)
                steps[m++] = r1;
            if (nq >= 2)
                steps[m++] = r2;
            if (m == 0)
                break;
            double G = -1.0, H = f;
            for (int j = 0; j < m; ++j) {
                // Steps may leave the interval, and the distance outside it does not count.
                const double c = std::clamp(f + steps[j], a, b);
                double y[3];
                EvalDerivs(c, 0, y, false, false);
                const double gd = ChordDist(P, q, y);
                if (gd > G) {
                    G = gd;
                    H = c;
                }
            }
            if (G < 0.0)
                break;
            if (G > dist) {
                dist = G;
                param = H;
            }
            // Ends the climb when the distance falls, gains less than stop or the parameter hardly
            // moves. The best values are already stored, so a bad last step does no harm.
            if (G < prev || G - prev < stop || std::fabs(H - f) < 100.0 * tol.SameKnotTolerance)
                break;
            prev = G;
            f = H;
        }
    }
    return 0;
}

// Appends the end of a finished piece but not the start of the range, which the caller must have
// added before.
void KxgeomBSPLcrv::ChordPolylineRec(double a, double b, std::vector<double>& points,
                                     std::vector<double>& params, double e, Kxtolerances& tol) const
{
    const double knotTol = tol.SameKnotTolerance;
    auto append = [&](double t) {
        double x[3];
        EvalDerivs(t, 0, x, false, false);
        points.insert(points.end(), x, x + 3);
        params.push_back(t);
    };
    struct PIECE {
        double a, b;
        int depth;
    };
    // Pieces still to do, the next one last: the polyline comes out in parameter order.
    std::vector<PIECE> todo{{a, b, 0}};
    while (!todo.empty()) {
        const PIECE p = todo.back();
        todo.pop_back();
        // Pieces that are too short, too deep or over the point limit are accepted untested, so
        // the tolerance is not guaranteed for them.
        if (p.b - p.a < knotTol || p.depth >= kMaxDepth || params.size() >= kMaxPoints) {
            append(p.b);
            continue;
        }
        double m = 0.0, D = 0.0;
        if (MaxChordDeviation(p.a, p.b, 3, 0.01 * e, m, D) != 0) {
            // The ends coincide: a closed or vanishing piece. It stays one point when its middle
            // does too; otherwise it is halved.
            double s[3], c[3];
            m = 0.5 * (p.a + p.b);
            EvalDerivs(p.a, 0, s, false, false);
            EvalDerivs(m, 0, c, false, false);
            double q[3];
            // On a full circle the middle lies a diameter away from the ends, so the piece is
            // halved although its chord has no length.
            if (UnitChord(s, c, q) < e) {
                append(p.b);
                continue;
            }
        } else if (D < e) {
            append(p.b);
            continue;
        } else if (m - p.a < 10.0 * knotTol || p.b - m < 10.0 * knotTol) {
            m = 0.5 * (p.a + p.b);
        }
        // The right half goes in first so that the left one is taken next: splitting 0 to 1 at 0.4
        // appends 0.4 before 1.
        todo.push_back({m, p.b, p.depth + 1});
        todo.push_back({p.a, m, p.depth + 1});
    }
}

int KxgeomBSPLcrv::TolerancePolyline(double tolerance, std::vector<double>& points,
                                     std::vector<double>* params, Kxtolerances& tol) const
{
    std::vector<double> t, samplePts;
    const int n = KxCrvSampleParams(*this, 1.0f, 0.0, 2, &t, &samplePts);
    points.clear();
    std::vector<double> outParams;
    if (n > 0) {
        // Just the first sample point is copied; the spans add their own ends, so a shared sample
        // appears once.
        points.insert(points.end(), samplePts.begin(), samplePts.begin() + 3);
        outParams.push_back(t[0]);
        for (int i = 0; i + 1 < n; ++i)
            ChordPolylineRec(t[i], t[i + 1], points, outParams, tolerance, tol);
    }
    // Counted before the move below empties the vector. Without samples the result is 0 and points
    // is empty.
    const int count = static_cast<int>(outParams.size());
    if (params)
        *params = std::move(outParams);
    return count;
}
