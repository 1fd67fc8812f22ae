// Sub-curves and sub-surfaces: parts between parameters, clamped forms, parts
// around short intervals, across seams and between points.
#include "geometry/KxanalySRF.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplJOIN.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

double KnotTol()
{
    return KxGetTolerances().SameKnotTolerance;
}

// The closest point of the curve to P (KxProjectPtToCrv): 0 found (t written), 4 not.
int Project(const KxgeomBSPLcrv& crv, const double* P, double& t, Kxtolerances& tol)
{
    double foot[3], dist = std::numeric_limits<double>::max();
    return KxProjectPtToCrv(crv, P, t, foot, dist, tol);
}

// Moves the first and last control points onto S and E in place, so c has to be a curve that
// nobody else holds; the callers here pass a fresh copy or a new part. On a clamped curve this
// moves the end points themselves. A null c passes through, so a failed cut stays null.
KxrPTR<KxgeomBSPLcrv> WithEnds(KxrPTR<KxgeomBSPLcrv> c, const double* S, const double* E)
{
    if (!c)
        return c;
    auto set = [&](int i, const double* P) {
        double* Q = c->Ctlpt(i);
        const int dim = c->Dim();
        // Rational control points are stored multiplied by their weight, so P is scaled the same
        // way: with weight 2, a coordinate of 3 is stored as 6.
        const double w = c->NonrationalP() ? 1.0 : Q[dim];
        for (int k = 0; k < dim; ++k)
            Q[k] = P[k] * w;
    };
    set(0, S);
    set(c->N(), E);
    // The points were written directly, so whatever the curve has cached from the old ones must
    // go.
    c->ClearCaches(true);
    return c;
}

KxrPTR<KxgeomBSPLcrv> Copy(const KxgeomBSPLcrv& c)
{
    return KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(c));
}

// With one piece missing the other is returned unjoined, so a cut that failed shortens the result
// instead of losing it.
KxrPTR<KxgeomBSPLcrv> Join2(const KxrPTR<KxgeomBSPLcrv>& a, const KxrPTR<KxgeomBSPLcrv>& b)
{
    if (!a || !b)
        return a ? a : b;
    const KxgeomBSPLcrv* list[2] = {a.get(), b.get()};
    return KxJoinCrvsToBspl(list);
}

} // namespace

// Pulls a and b onto knots within s of them and counts what the cut needs: multiplicities ma and
// mb, the index start of the first knot past a's group, and the last control point index nOut.
// With degree 3, knots 0 0 0 0 1 2 3 3 3 3, a = 0.5 and b = 2 this gives ma = 0, start = 4, one
// interior knot, mb = 1 and nOut = 4. The knots must be in ascending order.
void KxbsplKNOTS::SnapRange(double& a, double& b, int& ma, int& mb, int& nOut, int& start) const noexcept
{
    // The cap of 1% of the range keeps the window from swallowing distinct knots when the whole
    // range is tiny.
    const double s = std::min(10.0 * KnotTol(), 0.01 * (knots[n + 1] - knots[degree]));
    const int count = KnotCount();
    int i = 0;
    while (i < count && knots[i] < a - s)
        ++i;
    ma = 0;
    while (i < count && knots[i] < a + s) {
        // The window moves along with a: the next knot is compared with the one just matched, not
        // with the value passed in.
        a = knots[i];
        ++ma;
        ++i;
    }
    start = i;
    int interior = 0;
    while (i < count && knots[i] < b - s) {
        ++interior;
        ++i;
    }
    mb = 0;
    while (i < count && knots[i] < b + s) {
        b = knots[i];
        ++mb;
        ++i;
    }
    // A clamped part has interior + 2 (degree + 1) knots, hence interior + degree + 1 control
    // points, and n is the index of the last.
    nOut = interior + degree;
}

// SubCrv answers a true result with a point curve. The limits are absolute parameter lengths, and
// a curve marked as a point counts whatever its range.
bool KxgeomBSPLcrv::DegenerateRangeP(double a, double b) const noexcept
{
    const double tau = KnotTol();
    return std::fabs(a - b) < 200.0 * tau || RangeEnd() - RangeStart() < 100.0 * tau || form == FORM_POINT;
}

// Null means that the range is not finite, misses the knot span or overshoots it too far. A
// degenerate or reversed range is not an error: it gives a point curve at a.
KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::SubCrv(double a, double b) const
{
    RequireValid();
    const int p = Degree();
    const double first = knots.knots[0], last = knots.knots[N() + p + 1];
    const double r = RangeEnd() - RangeStart();
    if (!std::isfinite(a) || !std::isfinite(b) || a > last || b < first)
        return nullptr;
    // Overshoot up to 1% is pulled back to the end knot. On a span 0 to 10 with a = 0, b = 10.05
    // is within e = 0.1005 and becomes 10, while b = 10.5 exceeds 10.105 and gives null.
    const double e = 0.01 * std::max(r, std::fabs(a - b));
    if (a < first) {
        if (a < first - e)
            return nullptr;
        a = first;
    }
    if (b > last) {
        if (b > last + e)
            return nullptr;
        b = last;
    }
    const double tau = KnotTol();
    auto pointCrv = [&](double at, double lo, double hi) {
        std::vector<double> H(size_t(stride) * 3);
        EvalHomog(at, 0, H.data(), false, false);
        KxrPTR<KxgeomBSPLcrv> pc = KxBsplPointCrv(H.data(), stride, 1, nonrational);
        if (!pc)
            return pc;
        const double mn = std::min(lo, hi);
        double mx = std::max(lo, hi);
        // A point curve still needs a knot interval of some length, so one shorter than tau is
        // widened to five times tau.
        if (mx - mn < tau)
            mx = mn + 5.0 * tau;
        pc->knots.SetBezier(mn, mx);
        return pc;
    };
    if (DegenerateRangeP(a, b))
        return pointCrv(a, a, b);
    double sa = a, sb = b;
    int ma = 0, mb = 0, n = 0, start = 0;
    knots.SnapRange(sa, sb, ma, mb, n, start);
    // Reached when a > b, or when snapping brought both ends onto the same knot.
    if (sa >= sb)
        return pointCrv(a, a, sb);
    KxrPTR<KxgeomBSPLcrv> out(new KxgeomBSPLcrv(n, p, nonrational, planar2D, {}, form));
    // The copy is placed so that knot start lands at index p + 1, the first interior position of
    // the new curve. ClampRange then receives the multiplicities and both sets of control points
    // to finish the ends.
    std::memcpy(out->knots.knots, knots.knots + (start - p - 1), sizeof(double) * size_t(n + p + 2));
    knots.ClampRange(sa, sb, start, out->knots, ma, mb, ctlpts, out->ctlpts, stride, 1, 0, 0);
    out->knots.SnapKnots();
    return out;
}

// An already clamped curve is returned as this very object, not as a copy, so changing the result
// would change the curve.
KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::Clamped()
{
    const int p = Degree();
    const double tau = KnotTol();
    if (knots.knots[p] - knots.knots[0] <= tau && knots.knots[N() + p + 1] - knots.knots[N() + 1] <= tau)
        return KxrPTR<KxgeomBSPLcrv>(this);
    return SubCrv(knots.knots[p], knots.knots[N() + 1]);
}

// Cuts out a short interval with some room around it, and writes the widened ends back to a and b.
// When the interval is longer than 5% of the range, too short or reversed, the curve itself is
// returned and a and b stay as they were.
KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::SubCrvAround(double& a, double& b)
{
    const double tau = KnotTol();
    const double lo = RangeStart(), hi = RangeEnd(), range = hi - lo;
    if (range < 100.0 * tau || a > b || b - a < KxGetTolerances().ComputationalAccuracy ||
        b - a > 0.05 * range)
        return KxrPTR<KxgeomBSPLcrv>(this);
    if (form == FORM_POINT)
        return nullptr;
    // A tenth of the length is added on both sides within the range: 50 to 51 on a range 0 to 100
    // becomes 49.9 to 51.1.
    const double w = 0.1 * (b - a);
    a = std::max(lo, a - w);
    b = std::min(hi, b + w);
    // Anything shorter than 200 tau would count as degenerate in SubCrv and collapse to a point,
    // hence the extra widening.
    if (a < b && b - a < 200.0 * tau) {
        a = std::max(lo, a - 400.0 * tau);
        b = std::min(hi, b + 400.0 * tau);
    }
    return SubCrv(a, b);
}

// The part runs from a to the end of the range and on from its start to b: on 0 to 1, a = 0.8 and
// b = 0.2 joins 0.8 to 1 with 0 to 0.2. An end lying on the seam drops its piece, and with both
// there the whole curve is copied.
KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::SubCrvAcrossSeam(double a, double b) const
{
    const double start = RangeStart(), end = RangeEnd();
    auto snap = [&](double x) {
        if (std::fabs(x - start) < 2e-5)
            return start;
        if (std::fabs(x - end) < 2e-5)
            return end;
        return x;
    };
    a = snap(a);
    b = snap(b);
    // Equal interior ends give the full loop with its seam moved to a, so both pieces must meet at
    // exactly one parameter.
    if (std::fabs(a - b) < 2e-5)
        a = b;
    KxrPTR<KxgeomBSPLcrv> first, second;
    if (a != start && a != end)
        first = SubCrv(a, end);
    if (b != start && b != end)
        second = SubCrv(start, b);
    if (first && second)
        return Join2(first, second);
    if (first || second)
        return first ? first : second;
    return Copy(*this);
}

// On an open curve the result keeps the direction of the curve, so it may run from P1 to P0. Its
// ends are then set to the given points, which removes the small gap left by projection.
KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::TrimToPts(const double* P0, const double* P1, Kxtolerances& tol,
                                               bool keepLoop) const
{
    if (!P0 || !P1)
        return Copy(*this);
    // The size has to be set before AbsTol is read, since the point tolerance below depends on it.
    KxtolSIZEscope size(tol, std::max(CtlptBoxSize(), tol.ComputationalAccuracy));
    const double d2 = tol.AbsTol() * tol.AbsTol();
    const double tp = 50.0 * KnotTol();
    const double first = knots.knots[0], last = knots.knots[N() + Degree() + 1];
    double S[3], E[3];
    StartPt(S);
    EndPt(E);
    if (KxSqrDistance(S, E, 3) < d2) {
        double M[3];
        for (int c = 0; c < 3; ++c)
            M[c] = 0.5 * (S[c] + E[c]);
        return TrimClosedToPts(P0, P1, M, d2, keepLoop, tol);
    }
    const bool p0S = KxSqrDistance(P0, S, 3) < d2, p0E = KxSqrDistance(P0, E, 3) < d2;
    const bool p1S = KxSqrDistance(P1, S, 3) < d2, p1E = KxSqrDistance(P1, E, 3) < d2;
    const double zTol = KxGetTolerances().ZTolerance;
    auto segment = [&](const double* A, const double* B) {
        const bool flat = std::fabs(A[2]) <= zTol && std::fabs(B[2]) <= zTol;
        return KxBsplLineSeg(A, B, 1, flat ? 2 : 3);
    };
    if (p0S) {
        if (p1E)
            return WithEnds(Copy(*this), P0, P1);
        if (p1S)
            return segment(P0, P1);
        double t1 = 0.0;
        // A failed projection, or a foot too close to the far end, keeps the whole curve instead
        // of cutting off a sliver.
        if (Project(*this, P1, t1, tol) != 0 || last - t1 < tp)
            return WithEnds(Copy(*this), P0, P1);
        return WithEnds(SubCrv(first, t1), P0, P1);
    }
    if (p0E) {
        if (p1S)
            return WithEnds(Copy(*this), P1, P0);
        if (p1E)
            return segment(P1, P0);
        double t1 = 0.0;
        if (Project(*this, P1, t1, tol) != 0 || t1 - first < tp)
            return WithEnds(Copy(*this), P1, P0);
        return WithEnds(SubCrv(t1, last), P1, P0);
    }
    double t0 = 0.0;
    const bool ok0 = Project(*this, P0, t0, tol) == 0;
    if (p1S) {
        if (!ok0 || last - t0 < tp)
            return WithEnds(Copy(*this), P1, P0);
        return WithEnds(SubCrv(first, t0), P1, P0);
    }
    if (p1E) {
        if (!ok0 || t0 - first < tp)
            return WithEnds(Copy(*this), P0, P1);
        return WithEnds(SubCrv(t0, last), P0, P1);
    }
    double t1 = 0.0;
    // Without both parameters there is no part to cut, and here the copy keeps its own ends too.
    if (!ok0 || Project(*this, P1, t1, tol) != 0)
        return Copy(*this);
    if (std::fabs(t1 - t0) < KnotTol())
        return KxBsplLineSeg(P0, P1, 1, 3);
    if (t1 > t0)
        return WithEnds(SubCrv(t0, t1), P0, P1);
    return WithEnds(SubCrv(t1, t0), P1, P0);
}

// Unlike the open case, the part runs from P0 to P1 in the direction of the curve, crossing the
// seam M where needed.
KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::TrimClosedToPts(const double* P0, const double* P1, const double* M,
                                                     double d2, bool keepLoop, Kxtolerances& tol) const
{
    const double ct = 50.0 * KnotTol();
    const double first = knots.knots[0], last = knots.knots[N() + Degree() + 1];
    auto atSeam = [&](const double* P, double& t) {
        if (KxSqrDistance(P, M, 3) < d2)
            return true;
        // A point that cannot be projected is treated as lying at the seam, so t may be unset when
        // this returns true.
        return Project(*this, P, t, tol) != 0 || last - t < ct || t - first < ct;
    };
    double t0 = 0.0, t1 = 0.0;
    const bool s0 = atSeam(P0, t0), s1 = atSeam(P1, t1);
    KxrPTR<KxgeomBSPLcrv> out;
    // Both points mark the same place, which can mean nothing or the full loop; keepLoop decides.
    if ((s0 && s1) || (!s0 && !s1 && std::fabs(t1 - t0) < ct)) {
        // The source-system rule of the translator options does not apply in this layer.
        if (!keepLoop) {
            const double* at = s0 ? M : P0;
            return KxBsplPointCrv(at, 3, 1, true);
        }
        if ((s0 && s1) || t0 - RangeStart() < ct || RangeEnd() - t1 < ct)
            out = Copy(*this);
        else
            out = Join2(SubCrv(t0, last), SubCrv(first, t0));
    } else if (s0) {
        out = SubCrv(first, t1);
    } else if (s1) {
        out = SubCrv(t0, last);
    } else if (t1 > t0) {
        out = SubCrv(t0, t1);
    } else {
        // P1 comes before P0 in parameter, so the part wraps: t0 = 0.7 and t1 = 0.2 on 0 to 1
        // gives 0.7 to 1 followed by 0 to 0.2.
        out = Join2(SubCrv(t0, last), SubCrv(first, t1));
    }
    return WithEnds(out, P0, P1);
}

// ---- surfaces ----

KxrPTR<KxgeomBSPLsrf> KxgeomBSPLsrf::SubSrf(double a, double b, int d) const
{
    RequireValid();
    d = d == 0 ? 0 : 1;
    const KxbsplKNOTS& kd = Knots(d);
    const double first = kd.knots[0], last = kd.knots[kd.KnotCount() - 1];
    if (!std::isfinite(a) || !std::isfinite(b) || a >= last || b <= first)
        return nullptr;
    // Ends outside the span are clamped however far they overshoot, without the 1% limit of
    // SubCrv.
    a = std::max(a, first);
    b = std::min(b, last);
    if (std::fabs(a - b) < 200.0 * KnotTol())
        return nullptr;
    int ma = 0, mb = 0, n = 0, start = 0;
    kd.SnapRange(a, b, ma, mb, n, start);
    // Catches a reversed range as well, which the length test above lets through because it uses
    // the absolute difference.
    if (!(a < b))
        return nullptr;
    const int p = kd.degree;
    const int nu = d == 0 ? n : uknots.n, nv = d == 1 ? n : vknots.n;
    KxrPTR<KxgeomBSPLsrf> out = NewLike(nu, nv, uknots.degree, vknots.degree);
    std::memcpy(out->KnotRecord(d).knots, kd.knots + (start - p - 1), sizeof(double) * size_t(n + p + 2));
    out->KnotRecord(1 - d).CopyKnotValues(Knots(1 - d));
    const int rows = Knots(1 - d).n + 1;
    const std::ptrdiff_t step = std::ptrdiff_t(stride) * (uknots.n + 1); // between rows (u) or along v
    kd.ClampRange(a, b, start, out->KnotRecord(d), ma, mb, net, out->net, stride, rows, step, d);
    out->KnotRecord(d).SnapKnots();
    // The part lies on the same analytic surface, so the recognised form is carried over as a
    // clone of its own.
    if (analyDone && analy)
        out->SetAnalySrf(analy->Clone(), true);
    return out;
}

KxrPTR<KxgeomBSPLsrf> KxgeomBSPLsrf::Clamped()
{
    const double tau = KnotTol();
    auto clampedP = [&](const KxbsplKNOTS& k) {
        return k.knots[k.degree] - k.knots[0] <= tau && k.knots[k.n + k.degree + 1] - k.knots[k.n + 1] <= tau;
    };
    if (clampedP(uknots) && clampedP(vknots))
        return KxrPTR<KxgeomBSPLsrf>(this);
    KxrPTR<KxgeomBSPLsrf> cur(this);
    for (int d = 0; d < 2; ++d) {
        if (clampedP(cur->Knots(d)))
            continue;
        KxrPTR<KxgeomBSPLsrf> next = cur->SubSrf(cur->RangeStart(d), cur->RangeEnd(d), d);
        // On failure the original comes back, not a surface clamped in one direction.
        if (!next)
            return KxrPTR<KxgeomBSPLsrf>(this);
        cur = next;
    }
    return cur;
}

KxrPTR<KxgeomBSPLcrv> KxgeomBSPLsrf::IsoCrvPart(double x, int d, double a, double b) const
{
    KxrPTR<KxgeomBSPLcrv> iso = IsoCrv(x, d);
    if (!iso)
        return nullptr;
    if (a < b)
        return iso->SubCrv(a, b);
    // The part is cut in ascending order and then reversed, so that it runs from a to b.
    KxrPTR<KxgeomBSPLcrv> part = iso->SubCrv(b, a);
    if (part)
        part->Reverse();
    return part;
}
