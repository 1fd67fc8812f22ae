// Offset-surface approximation on offset control nets.
#include "geometry/KxoffsetAPPROX.h"

#include "geometry/KxanalyCRV.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfPROJECT.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{

// Null stands for the system time; KxOffsetClockNow reads this on each call, so a clock set while
// an approximation runs takes effect in the middle of it.
std::atomic<KxwallCLOCKfn> gClock{nullptr};

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The net of a surface as 3D points, u fastest.
struct NetPts {
    // nu and nv are the last indices, not counts: the net has (nu + 1) * (nv + 1) points.
    int nu = 0, nv = 0;
    std::vector<double> p;
    explicit NetPts(const KxgeomBSPLsrf& s)
        : nu(s.Knots(0).n), nv(s.Knots(1).n), p(size_t(nu + 1) * (nv + 1) * 3)
    {
        for (int j = 0; j <= nv; ++j)
            for (int i = 0; i <= nu; ++i)
                s.GetCtlpt(i, j, At(i, j));
    }
    // For nu = 3, At(1, 2) starts at double 3 * (1 + 4 * 2) = 27. The indices are not checked
    // here; callers that may step off the net ask In first.
    double* At(int i, int j) { return p.data() + 3 * (size_t(i) + size_t(nu + 1) * size_t(j)); }
    bool In(int i, int j) const { return i >= 0 && j >= 0 && i <= nu && j <= nv; }
};

// Normal of the facet at (i, j) toward (i + di, j + dj), oriented like Su x Sv;
// from the facet's opposite corner when too short there. False when missing.
bool FacetNormal(NetPts& N, int i, int j, int di, int dj, double* out)
{
    auto tryAt = [&](int a, int b, int da, int db) {
        // Testing the two neighbours is enough: (a + da, b) and (a, b + db) share one index each
        // with (a, b), so if both are in the net, so is (a, b).
        if (!N.In(a + da, b) || !N.In(a, b + db))
            return false;
        double e1[3], e2[3], c[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = N.At(a + da, b)[k] - N.At(a, b)[k];
            e2[k] = N.At(a, b + db)[k] - N.At(a, b)[k];
        }
        KxCrossProduct(c, e1, e2);
        if (std::sqrt(Dot(c, c)) < 1e-9)
            return false;
        // Stepping backwards in just one direction turns the cross product round. Toward (-1, 1)
        // the edges give -(Su x Sv), and the factor -1 turns it back; toward (-1, -1) the two
        // reversals cancel and the factor is 1.
        const double sg = double(da * db);
        for (int k = 0; k < 3; ++k)
            c[k] *= sg;
        return KxNormalize(out, c, 3) == 0;
    };
    // The second try starts at the facet's far corner and steps back with both signs reversed, so
    // da * db and with it the orientation stay the same. It helps where an edge at (i, j) has
    // shrunk to nothing, as beside a pole.
    return tryAt(i, j, di, dj) || tryAt(i + di, j + dj, -di, -dj);
}

// Common point of the three offset planes (P + d Nk, Nk).
bool ThreePlanePt(const double* P, double d, const double* N1, const double* N2, const double* N3, double* X)
{
    // Each plane is a facet plane through P moved by d along its own normal, so the common point
    // lies at distance d from all three facet planes, not at distance d from P.
    double Q1[3], Q2[3], Q3[3];
    for (int k = 0; k < 3; ++k) {
        Q1[k] = P[k] + d * N1[k];
        Q2[k] = P[k] + d * N2[k];
        Q3[k] = P[k] + d * N3[k];
    }
    return KxPlanePlaneLinePt(Q1, N1, Q2, N2, Q3, N3, X);
}

// The interior rule: the offset of net point (i, j) from its four facets.
bool InteriorPt(NetPts& N, int i, int j, double d, double* X)
{
    const int q[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    std::vector<std::array<double, 3>> ns;
    for (auto& dq : q) {
        std::array<double, 3> n{};
        if (FacetNormal(N, i, j, dq[0], dq[1], n.data()))
            ns.push_back(n);
    }
    // Merges nearly parallel normals, since planes that are almost parallel have no well-placed
    // common point. The bound 1e-4 on the cosine is an angle of about 0.014 radians (0.8 degrees).
    // Normals pointing the same way are averaged into ns[a]; of an opposite pair only ns[a] stays.
    // After an erase b is not advanced, because the next normal has moved into its place.
    for (size_t a = 0; a < ns.size(); ++a)
        for (size_t b = a + 1; b < ns.size();) {
            const double c = Dot(ns[a].data(), ns[b].data());
            if (std::fabs(std::fabs(c) - 1.0) < 1e-4) {
                if (c > 0.0) {
                    double s[3] = {ns[a][0] + ns[b][0], ns[a][1] + ns[b][1], ns[a][2] + ns[b][2]};
                    KxNormalize(ns[a].data(), s, 3);
                }
                ns.erase(ns.begin() + ptrdiff_t(b));
            } else {
                ++b;
            }
        }
    const double* P = N.At(i, j);
    switch (ns.size()) {
    // No facet has a usable normal; X is left unset and the caller has to choose another rule.
    case 0:
        return false;
    case 1:
        for (int k = 0; k < 3; ++k)
            X[k] = P[k] + d * ns[0][k];
        return true;
    case 2: {
        double Q1[3], Q2[3], u[3];
        for (int k = 0; k < 3; ++k) {
            Q1[k] = P[k] + d * ns[0][k];
            Q2[k] = P[k] + d * ns[1][k];
        }
        // Two planes meet only in a line, so a third plane through P, square to that line, picks
        // the point. With P at the origin, d = 2 and normals (0, 0, 1) and (1, 0, 0), the planes z
        // = 2, x = 2 and y = 0 give (2, 0, 2).
        KxCrossProduct(u, ns[0].data(), ns[1].data());
        return KxPlanePlaneLinePt(Q1, ns[0].data(), Q2, ns[1].data(), P, u, X);
    }
    case 3:
        return ThreePlanePt(P, d, ns[0].data(), ns[1].data(), ns[2].data(), X);
    default: {
        // Four planes need not share a point. Each row leaves out one normal, and the result is
        // the mean of the triples that do meet in a point, so one failing triple does not spoil
        // the others.
        const int tri[4][3] = {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}, {3, 0, 1}};
        double sum[3] = {0, 0, 0}, Y[3];
        int found = 0;
        for (auto& t : tri)
            if (ThreePlanePt(P, d, ns[size_t(t[0])].data(), ns[size_t(t[1])].data(), ns[size_t(t[2])].data(),
                             Y)) {
                for (int k = 0; k < 3; ++k)
                    sum[k] += Y[k];
                ++found;
            }
        if (found == 0)
            return false;
        for (int k = 0; k < 3; ++k)
            X[k] = sum[k] / found;
        return true;
    }
    }
}

// Which sides of the net are collapsed to one point (a pole).
struct KxnetSIDES {
    // Indexed by the side numbers of SideIndex.
    bool collapsed[4] = {false, false, false, false};
};

// The net points of side s (0 the row v = 0, 1 the column u = nu, 2 the row
// v = nv, 3 the column u = 0), in the direction of rising u or v.
void SideIndex(int side, int nu, int nv, int k, int& i, int& j)
{
    switch (side) {
    case 0:
        i = k, j = 0;
        break;
    case 1:
        i = nu, j = k;
        break;
    case 2:
        i = k, j = nv;
        break;
    default:
        i = 0, j = k;
        break;
    }
}

KxnetSIDES SideFlags(NetPts& N, double size)
{
    const Kxtolerances& tol = KxGetTolerances();
    // The bound grows with the size of the surface, so scaling a model does not change which sides
    // count as poles; the floor on size keeps it from dropping to zero for a net without extent.
    const double shortest = tol.CompAcc() * std::max(size, tol.ComputationalAccuracy);
    KxnetSIDES out;
    for (int side = 0; side < 4; ++side) {
        const int count = side % 2 == 0 ? N.nu + 1 : N.nv + 1;
        int i0 = 0, j0 = 0;
        SideIndex(side, N.nu, N.nv, 0, i0, j0);
        // Distances are taken from the side's first point rather than between neighbours, so a
        // long side made of many tiny steps is not mistaken for a pole.
        double far = 0.0;
        for (int k = 1; k < count; ++k) {
            int i = 0, j = 0;
            SideIndex(side, N.nu, N.nv, k, i, j);
            double e[3];
            KxSubVectors(e, N.At(i, j), N.At(i0, j0), 3);
            far = std::max(far, std::sqrt(Dot(e, e)));
        }
        out.collapsed[side] = far <= shortest;
    }
    return out;
}

// The base surface's true offset point at (u, v).
void TrueOffset(const KxgeomBSPLsrf& base, double u, double v, double d, double* out)
{
    double P[3], N[3];
    int kind = -1;
    // The qualified name calls KxgeomBSPLsrf's own version whatever the class of the object, so d
    // is measured from the B-spline itself and not from a derived class's surface.
    base.KxgeomBSPLsrf::RobustNormal(u, v, P, N, kind);
    for (int k = 0; k < 3; ++k)
        out[k] = P[k] + d * N[k];
}

std::vector<double> Breaks(const KxbsplKNOTS& k)
{
    // The distinct knots of the valid range, ascending, so that consecutive entries bound one
    // patch. Degree 3, n = 4 and knots 0 0 0 0 0.5 1 1 1 1 read indices 3 to 5 and give 0, 0.5, 1:
    // two spans.
    std::vector<double> b;
    for (int i = k.degree; i <= k.n + 1; ++i)
        if (b.empty() || k.knots[i] > b.back())
            b.push_back(k.knots[i]);
    return b;
}

// Failed means that the check ran to its end, so the ratios are complete; after TimedOut they
// cover only the patches reached so far.
enum class Check { Within, Failed, TimedOut };

// Patch check of approx against the offset of base: ratios per base patch (u
// fastest), patches whose previous ratio is below 1 are skipped.
Check PatchErrors(const KxgeomBSPLsrf& approx, const KxgeomBSPLsrf& base, double d, double tol2,
                  const std::vector<float>& prev, std::vector<float>& next, int64_t start,
                  KxoffsetMEASURE measure = KxoffsetMEASURE::Closest)
{
    const std::vector<double> bu = Breaks(base.Knots(0)), bv = Breaks(base.Knots(1));
    const std::vector<double> au = Breaks(approx.Knots(0)), av = Breaks(approx.Knots(1));
    const size_t nbu = bu.size() - 1;
    next.assign(nbu * (bv.size() - 1), 0.0f);
    bool ok = true;
    for (size_t pj = 0; pj + 1 < bv.size(); ++pj)
        for (size_t pi = 0; pi < nbu; ++pi) {
            const size_t idx = pi + nbu * pj;
            // Ratios start at 10 in the callers here, so that no patch is skipped. A skipped patch
            // keeps the ratio 0 in next.
            if (idx < prev.size() && prev[idx] < 1.0f)
                continue;
            for (size_t aj = 0; aj + 1 < av.size(); ++aj) {
                // Only patches of approx wholly inside the base patch are measured, so approx must
                // have the breaks of base among its own, as a net from KxOffsetNet does by sharing
                // the knots.
                if (av[aj] < bv[pj] || av[aj + 1] > bv[pj + 1])
                    continue;
                for (size_t ai = 0; ai + 1 < au.size(); ++ai) {
                    if (au[ai] < bu[pi] || au[ai + 1] > bu[pi + 1])
                        continue;
                    // Tested once for each patch of approx, before its samples. A start set far in
                    // the future makes the difference negative and so switches the limit off.
                    if (KxOffsetClockNow() - start > 15)
                        return Check::TimedOut;
                    // The quarter points of the patch and, where the patch lies on a side of the
                    // surface, the points of that side: the net there comes from beyond the
                    // side, and a pole's offset is taken on the side itself.
                    const int a0 = ai == 0 ? 0 : 1, a1 = ai + 2 == au.size() ? 4 : 3;
                    // A patch inside the surface is sampled at a, b = 1 to 3, which is 9 points; a
                    // surface of one single patch takes 0 to 4 both ways, which is 25.
                    const int b0 = aj == 0 ? 0 : 1, b1 = aj + 2 == av.size() ? 4 : 3;
                    double worst = 0.0;
                    for (int a = a0; a <= a1; ++a)
                        for (int b = b0; b <= b1; ++b) {
                            // At a = 4 the break itself is used, because the interpolated value
                            // could round to just beyond the end of the range.
                            const double u = a == 4 ? au[ai + 1] : au[ai] + (au[ai + 1] - au[ai]) * a / 4.0;
                            const double v = b == 4 ? av[aj + 1] : av[aj] + (av[aj + 1] - av[aj]) * b / 4.0;
                            double T[3], A[3];
                            TrueOffset(base, u, v, d, T);
                            approx.EvalDerivs(u, v, 0, A, nullptr, false);
                            double e = (T[0] - A[0]) * (T[0] - A[0]) + (T[1] - A[1]) * (T[1] - A[1]) +
                                       (T[2] - A[2]) * (T[2] - A[2]);
                            // The offset points and approx may run at different speeds over the
                            // same shape, so a sample that misses at equal (u, v) gets a second
                            // chance by its distance to the surface. The costly projection runs
                            // only for such samples and can only lower e.
                            if (e > tol2 && measure == KxoffsetMEASURE::Closest) {
                                Kxtolerances work(KxGetTolerances());
                                // The closest point found from the sample's own (u, v).
                                double uv[2] = {u, v}, foot[3], dist = DBL_MAX;
                                if (KxProjectPtToSrfFrom(approx, T, uv, foot, dist, work) == 0 &&
                                    dist < DBL_MAX)
                                    e = std::min(e, dist * dist);
                            }
                            worst = std::max(worst, e);
                        }
                    if (worst > tol2) {
                        // The ratio compares squared distances: an error of twice the tolerance is
                        // stored as 4. Passing patches stay at 0.
                        next[idx] = std::max(next[idx], float(worst / tol2));
                        ok = false;
                    }
                }
            }
        }
    return ok ? Check::Within : Check::Failed;
}

// Largest turning angle per unit length over rows of points (three doubles,
// `step` doubles apart, `count` per row, rows `rowStep` apart).
float MaxGeomFactor(const double* pts, ptrdiff_t step, int count, ptrdiff_t rowStep, int rows)
{
    if (rows <= 0)
        return -1.0f;
    float best = 0.0f;
    for (int r = 0; r < rows; ++r) {
        // The turning is summed over the whole row and then divided by the row's length, so it
        // acts as a mean curvature of the net. The points (0,0), (1,0), (1,1) turn by pi/2 over a
        // length of 2, which gives about 0.785.
        double angle = 0.0, length = 0.0, prev[3] = {0, 0, 0};
        for (int i = 0; i + 1 < count; ++i) {
            const double* a = pts + r * rowStep + i * step;
            const double* b = a + step;
            double s[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            length += std::sqrt(Dot(s, s));
            if (i > 0)
                angle += KxAngleBetween(prev, s);
            std::memcpy(prev, s, sizeof prev);
        }
        // A row collapsed to a point has no length and adds nothing.
        if (length > 0.0)
            best = std::max(best, float(angle / length));
    }
    return best;
}

// Knots to insert into each span of both directions for the failing patches.
KxrPTR<KxgeomBSPLsrf> RefineForOffset(const KxgeomBSPLsrf& base, const std::vector<float>& ratios, double d)
{
    NetPts N(base);
    const std::vector<double> bu = Breaks(base.Knots(0)), bv = Breaks(base.Knots(1));
    const size_t nbu = bu.size() - 1, nbv = bv.size() - 1;
    // One count for each span and direction. A knot inserted in u runs across the whole surface,
    // so a span takes the largest count that any failing patch along it asks for.
    std::vector<int> cu(nbu, 0), cv(nbv, 0);
    for (size_t pj = 0; pj < nbv; ++pj)
        for (size_t pi = 0; pi < nbu; ++pi) {
            const float r = ratios[pi + nbu * pj];
            // Only ratios above 1 go on: log(r) is then positive, while a negative one would make
            // the fractional power below NaN.
            if (!(r > 1.0f))
                continue;
            const float g = std::pow(std::log(r), 0.2f);
            const int su = base.Knots(0).FindSpan(bu[pi], false), sv = base.Knots(1).FindSpan(bv[pj], false);
            // The patch depends on degree + 1 net points each way, starting at the span index less
            // the degree; the turning is measured on just this part of the net.
            const int i0 = su - base.Knots(0).degree, j0 = sv - base.Knots(1).degree;
            const int wu = base.Knots(0).degree + 1, wv = base.Knots(1).degree + 1;
            const ptrdiff_t row = ptrdiff_t(N.nu + 1) * 3;
            auto count = [&](int deg, float G, bool endSpan) {
                // A direction of degree 1 gets no knots. Otherwise the count grows with the cube
                // root of turning times distance, is a little higher in the end spans, and stays
                // between 1 and 10. With G = 0.5, d = 2 and r = 10, g is about 1.18, so an inner
                // span gets int(6.5) = 6 knots and an end span int(7.7) = 7.
                if (deg < 2)
                    return 0;
                const float c = std::cbrt(G * float(std::fabs(d))) * (endSpan ? 6.5f : 5.5f) * g;
                return std::clamp(int(c), 1, 10);
            };
            const float Gu = MaxGeomFactor(N.At(i0, j0), 3, wu, row, wv);
            // The same points with the strides exchanged, so that the rows now run along v.
            const float Gv = MaxGeomFactor(N.At(i0, j0), row, wv, 3, wu);
            cu[pi] = std::max(cu[pi], count(base.Knots(0).degree, Gu, pi == 0 || pi + 1 == nbu));
            cv[pj] = std::max(cv[pj], count(base.Knots(1).degree, Gv, pj == 0 || pj + 1 == nbv));
        }
    KxrPTR<KxgeomBSPLsrf> out = base.Clone();
    const double minGap = 1000.0 * KxGetTolerances().SameKnotTolerance;
    for (int dir = 0; dir < 2; ++dir) {
        const std::vector<double>& b = dir == 0 ? bu : bv;
        const std::vector<int>& c = dir == 0 ? cu : cv;
        std::vector<double> vals;
        for (size_t s = 0; s < c.size(); ++s) {
            if (c[s] <= 0)
                continue;
            double gap = (b[s + 1] - b[s]) / (c[s] + 1);
            int cnt = c[s];
            // Too narrow a spacing is widened to minGap and the count cut to fit. A span of 4.5
            // gaps gets int(3.5) = 3 knots, which leaves at least one gap before its end; a span
            // shorter than two gaps gets none.
            if (gap < minGap) {
                gap = minGap;
                cnt = int((b[s + 1] - b[s]) / minGap - 1);
            }
            for (int k = 1; k <= cnt; ++k)
                vals.push_back(b[s] + k * gap);
        }
        if (!vals.empty())
            out = out->InsertKnots(dir, int(vals.size()), vals.data());
    }
    return out;
}

int CtlptCount(const KxgeomBSPLsrf& s)
{
    return (s.Knots(0).n + 1) * (s.Knots(1).n + 1);
}

} // namespace

void KxSetOffsetClock(KxwallCLOCKfn clock) noexcept
{
    // The release store pairs with the acquire load in KxOffsetClockNow, so whatever was set up
    // before the clock was installed is visible to a thread that calls it. Passing null brings the
    // system time back.
    gClock.store(clock, std::memory_order_release);
}

int64_t KxOffsetClockNow()
{
    const KxwallCLOCKfn c = gClock.load(std::memory_order_acquire);
    return c ? c() : int64_t(std::time(nullptr));
}

KxrPTR<KxgeomBSPLsrf> KxOffsetNet(const KxgeomBSPLsrf& base, double d)
{
    // The result takes over the degrees, knots and weights of base, and only the net points move,
    // so both surfaces have the same patches and can be compared at equal (u, v). Null means that
    // no usable net was found, and callers need another way out.
    const int pu = base.Knots(0).degree, pv = base.Knots(1).degree;
    const int nu = base.Knots(0).n, nv = base.Knots(1).n;
    NetPts plain(base);
    const KxnetSIDES sides = SideFlags(plain, base.CtlptBoxSize());
    std::vector<double> off(size_t(nu + 1) * (nv + 1) * 3);
    auto O = [&](int i, int j) { return off.data() + 3 * (size_t(i) + size_t(nu + 1) * size_t(j)); };
    // The net point (i, j) moved by d along the surface normal at its Greville
    // parameters: where the net rules have no facets to go by.
    auto greville = [&](int i, int j, double* X) {
        double P[3], N[3];
        int kind = -1;
        base.KxgeomBSPLsrf::RobustNormal(base.Knots(0).GrevilleParam(i), base.Knots(1).GrevilleParam(j), P, N,
                                         kind);
        const double* C = plain.At(i, j);
        for (int k = 0; k < 3; ++k)
            X[k] = C[k] + d * N[k];
    };
    // The surface extended exactly by its end spans, so that every net point,
    // those of the sides too, has neighbours on all sides and takes the interior
    // rule: a side point set from the two facets inside it alone (a sweep along
    // the side) strays by the width of those facets, and refining across the
    // side brings it in only slowly. The corners exactly.
    int orders[2] = {pu, pv};
    const std::vector<double> bu = Breaks(base.Knots(0)), bv = Breaks(base.Knots(1));
    const double starts[2] = {bu[1] - bu[0], bv[1] - bv[0]};
    // The lengths of the last knot spans, the counterpart of the first spans in starts.
    const double ends[2] = {base.Knots(0).knots[nu + 1] - base.Knots(0).knots[nu],
                            base.Knots(1).knots[nv + 1] - base.Knots(1).knots[nv]};
    const int which[2] = {2, 2};
    KxrPTR<KxgeomBSPLsrf> ext = base.KxgeomBSPLsrf::Extend(2, orders, starts, ends, which);
    // The extension must have added exactly pu points at each end in u and pv in v, because base's
    // point (i, j) is looked up below at (i + pu, j + pv). For nu = 5 and pu = 3, n has to be 11.
    if (!ext || ext->Knots(0).n != nu + 2 * pu || ext->Knots(1).n != nv + 2 * pv)
        return {};
    NetPts E(*ext);
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i)
            if (!InteriorPt(E, i + pu, j + pv, d, O(i, j))) {
                if (i != 0 && i != nu)
                    return {};
                greville(i, j, O(i, j));
            }
    // Replaces the net rule's result at the corners by the point moved along the surface's own
    // normal there.
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
            double P[3], N[3];
            int kind = -1;
            base.KxgeomBSPLsrf::RobustNormal(a ? base.RangeEnd(0) : base.RangeStart(0),
                                             b ? base.RangeEnd(1) : base.RangeStart(1), P, N, kind);
            for (int k = 0; k < 3; ++k)
                O(a * nu, b * nv)[k] = plain.At(a * nu, b * nv)[k] + d * N[k];
        }
    // A side collapsed to one point (a pole) stays one point when the surface
    // has one normal there, and follows the normals round it otherwise: each of
    // its points is moved along the normal at its Greville parameter.
    for (int side = 0; side < 4; ++side)
        if (sides.collapsed[side]) {
            const bool row = side == 0 || side == 2;
            const int count = row ? nu + 1 : nv + 1;
            for (int k = 0; k < count; ++k) {
                const int i = row ? k : (side == 1 ? nu : 0), j = row ? (side == 0 ? 0 : nv) : k;
                greville(i, j, O(i, j));
            }
        }
    KxrPTR<KxgeomBSPLsrf> out(new KxgeomBSPLsrf(nu, nv, pu, pv, base.NonrationalP(), {}, base.closedU,
                                                base.closedV, KxgeomBSPLsrf::KIND_GENERAL));
    KxgeomBSPLsrf::KnotEDIT(*out, 0).Record().CopyKnotValues(base.Knots(0));
    KxgeomBSPLsrf::KnotEDIT(*out, 1).Record().CopyKnotValues(base.Knots(1));
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i) {
            double* T = out->Ctlpt(i, j);
            // Net points are stored multiplied by their weight, while O holds plain 3D points.
            // With weight 0.5 a coordinate of 4 is stored as 2, with 0.5 in the fourth place.
            const double w = base.NonrationalP() ? 1.0 : base.Ctlpt(i, j)[3];
            for (int k = 0; k < 3; ++k) {
                // A single infinite or NaN coordinate gives up the whole net rather than returning
                // a broken surface.
                if (!std::isfinite(O(i, j)[k]))
                    return {};
                T[k] = O(i, j)[k] * w;
            }
            if (!base.NonrationalP())
                T[3] = w;
        }
    // Moving a plane, sphere, torus, circular cylinder or circular cone along its normals gives
    // the same type of surface again, so the kind can stay; other surfaces remain KIND_GENERAL.
    const int k = base.kind;
    if (k >= 1 && k <= 5 && base.analy) {
        const int ak = base.analy->kind;
        if (ak == KxanalySRF::KIND_PLANE || ak == KxanalySRF::KIND_SPHERE || ak == KxanalySRF::KIND_TORUS ||
            ak == KxanalySRF::KIND_CIR_CYLINDER || ak == KxanalySRF::KIND_CIR_CONE)
            out->kind = k;
    }
    return out;
}

bool KxOffsetWithinP(const KxgeomBSPLsrf& approx, const KxgeomBSPLsrf& base, double d, double tol,
                     KxoffsetMEASURE measure)
{
    std::vector<float> all(size_t(Breaks(base.Knots(0)).size() - 1) * (Breaks(base.Knots(1)).size() - 1),
                           10.0f),
        next;
    // A start about 2^30 ticks ahead, some 34 years for a clock in seconds, so the check runs to
    // its end and its answer is never TimedOut.
    const int64_t never = KxOffsetClockNow() + ((int64_t(1) << 30) - 1);
    return PatchErrors(approx, base, d, tol * tol, all, next, never, measure) == Check::Within;
}

KxrPTR<KxgeomBSPLsrf> KxgeomBSPLsrf::OffsetSrf(double d, Kxtolerances& tol, KxoffsetMEASURE measure) const
{
    // An offset of an offset becomes one offset object. If its distance comes out near zero, a
    // plain copy of the B-spline is returned, as the copy constructor of KxgeomBSPLsrf leaves the
    // offset out.
    if (GetKind() == KIND_OFFSET) {
        KxrPTR<KxgeomBSPLsrf> sum(new KxbsplOFFSET(*this, d));
        if (std::fabs(sum->OffsetDistance()) < tol.ComputationalAccuracy)
            return KxrPTR<KxgeomBSPLsrf>(new KxgeomBSPLsrf(*this));
        return sum;
    }
    if (KxrPTR<KxgeomBSPLsrf> A = KxOffsetNet(*this, d)) {
        const double size = std::max(CtlptBoxSize(), tol.ComputationalAccuracy);
        const float t = float(tol.CompAcc() * size);
        std::vector<float> all(size_t(Breaks(uknots).size() - 1) * (Breaks(vknots).size() - 1), 10.0f), next;
        const int64_t never = KxOffsetClockNow() + ((int64_t(1) << 30) - 1);
        // The explicit net is taken only if it passes at one tolerance; there is no refinement
        // here. Otherwise the result is the offset object, which holds surface and distance
        // instead of a fitted net.
        if (PatchErrors(*A, *this, d, double(t * t), all, next, never, measure) == Check::Within)
            return A;
    }
    return KxrPTR<KxgeomBSPLsrf>(new KxbsplOFFSET(*this, d));
}

KxrPTR<KxgeomBSPLsrf> KxbsplOFFSET::ApproxBspl(Kxtolerances& tol, int maxCtlpts, KxoffsetFIT* outcome) const
{
    auto report = [&](KxoffsetFIT how) {
        if (outcome)
            *outcome = how;
        if (how == KxoffsetFIT::OutOfTol || how == KxoffsetFIT::TimedOut)
            KxGetMsgStream()
                .PutWarningTag()
                .PutText(how == KxoffsetFIT::TimedOut
                             ? "Offset surface approximation stopped at its time limit; it is not verified"
                             : "Offset surface approximation is not within its tolerance")
                .EndLine();
    };
    // Copying as KxgeomBSPLsrf drops the offset part, so B is the plain base surface from which
    // the distance is measured.
    KxrPTR<KxgeomBSPLsrf> B(new KxgeomBSPLsrf(*this));
    if (std::fabs(distance) <= tol.ComputationalAccuracy) {
        report(KxoffsetFIT::Within);
        return B;
    }
    // One start time for the whole run: the first check and all refinement passes share the same
    // limit.
    const int64_t T = KxOffsetClockNow();
    double t = 0.0;
    {
        KxtolSIZEscope size(tol, std::max(CtlptBoxSize(), tol.ComputationalAccuracy));
        // The relative accuracy is never taken finer than 0.001. For a size of 100 that makes t at
        // least 0.1; the check below allows 2t, so 0.2, which is 0.04 squared.
        KxtolCOMPACCscope acc(tol, std::max(tol.CompAcc(), 0.001));
        t = tol.CompAcc() * tol.Size();
    }
    const float t2 = float(2.0 * t) * float(2.0 * t);
    KxrPTR<KxgeomBSPLsrf> A = KxOffsetNet(*B, distance);
    if (!A) {
        report(KxoffsetFIT::NotBuilt);
        return {};
    }
    std::vector<float> ratios(size_t(Breaks(B->Knots(0)).size() - 1) * (Breaks(B->Knots(1)).size() - 1),
                              10.0f),
        next;
    Check c = PatchErrors(*A, *B, distance, double(t2), ratios, next, T);
    // A timed-out surface is returned as well, so a non-null result alone does not show that the
    // tolerance is met; the outcome does.
    if (c != Check::Failed) {
        report(c == Check::Within ? KxoffsetFIT::Within : KxoffsetFIT::TimedOut);
        return A;
    }
    // Stops before the 15 of PatchErrors, so that no pass starts with hardly any time left. The
    // clock counts whole units, so this takes effect from 14 on.
    if (double(KxOffsetClockNow() - T) > 13.5 || CtlptCount(*A) >= maxCtlpts) {
        report(double(KxOffsetClockNow() - T) > 13.5 ? KxoffsetFIT::TimedOut : KxoffsetFIT::OutOfTol);
        return A;
    }
    ratios = next;
    for (int pass = 0; pass < 10; ++pass) {
        // Inserting knots leaves the shape of the base as it is, so S has the same true offset as
        // B and only gives the net more points to follow it.
        KxrPTR<KxgeomBSPLsrf> S = RefineForOffset(*B, ratios, distance);
        KxrPTR<KxgeomBSPLsrf> A2 = KxOffsetNet(*S, distance);
        // Falls back to A, the last net that was measured, though it failed the check.
        if (!A2 || CtlptCount(*A2) > maxCtlpts) {
            report(KxoffsetFIT::OutOfTol);
            return A;
        }
        // A2 is returned here without having been measured.
        if (double(KxOffsetClockNow() - T) > 13.5) {
            report(KxoffsetFIT::TimedOut);
            return A2;
        }
        // The refined base's patches all count: its grid differs from the last one.
        std::vector<float> all(size_t(Breaks(S->Knots(0)).size() - 1) * (Breaks(S->Knots(1)).size() - 1),
                               10.0f);
        c = PatchErrors(*A2, *S, distance, double(t2), all, next, T);
        if (c != Check::Failed) {
            report(c == Check::Within ? KxoffsetFIT::Within : KxoffsetFIT::TimedOut);
            return A2;
        }
        // These three move on together: RefineForOffset reads the ratios by the patches of the
        // surface it refines, and next was filled for the grid of S. Each pass thus adds knots to
        // the already refined base.
        B = S;
        A = A2;
        ratios = next;
    }
    report(KxoffsetFIT::OutOfTol);
    return A;
}

KxrPTR<KxgeomBSPLsrf> KxOffsetExplicitSrf(const KxgeomBSPLsrf& srf, Kxtolerances& tol, int maxCtlpts)
{
    const auto* offset = dynamic_cast<const KxbsplOFFSET*>(&srf);
    // Null for a surface that is not an offset; it needs no conversion, so callers keep using srf
    // itself.
    if (!offset || srf.GetKind() != KxgeomBSPLsrf::KIND_OFFSET)
        return {};
    // A limit of zero or less stands for the default of 125000 net points.
    return offset->ApproxBspl(tol, maxCtlpts > 0 ? maxCtlpts : 125000);
}
