// Splitting curves at parameters and at corners, and turning polylines into
// smooth fitted pieces.
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxcrvFIT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxquadFIT.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void KxgeomBSPLcrv::SplitAt(double x, KxrPTR<KxgeomBSPLcrv>& left, KxrPTR<KxgeomBSPLcrv>& right) const
{
    RequireValid();
    const double tau = KxGetTolerances().SameKnotTolerance;
    const int p = Degree();
    left.reset();
    right.reset();
    // Within tau of an end no cut is made: the curve is copied whole to one side and the other
    // pointer stays null, which callers must expect.
    if (x < knots.knots[0] + tau) {
        right.reset(new KxgeomBSPLcrv(*this));
        return;
    }
    if (x > knots.knots[N() + p + 1] - tau) {
        left.reset(new KxgeomBSPLcrv(*this));
        return;
    }
    int idx = 0;
    const int m = knots.KnotNear(x, tau, idx);
    KxrPTR<KxgeomBSPLcrv> inserted;
    const KxgeomBSPLcrv* W = this;
    int s = 0;
    // The cut needs p equal knots, for then the curve passes through a control point there. With m
    // knots already near x only p - m are inserted, and at the value of the existing knot, so that
    // old and new ones form one exact run.
    if (m < p) {
        const double v = m >= 1 ? knots.knots[idx] : x;
        std::vector<double> vals(size_t(p - m), v);
        inserted = InsertKnots(p - m, vals.data());
        W = inserted.get();
        s = W->knots.FindSpan(v, false);
        s = W->knots.ExactRunEnd(s, true);
    } else {
        s = knots.ExactRunEnd(idx, true);
    }
    // f is the first index of the run, so control point f - 1 is the cut point and belongs to both
    // pieces. A cubic with knots 0, 0, 0, 0, 1, 1, 1, 1 cut at 0.5 gets three knots from index 4:
    // f = 4, control points 0 to 3 go left and 3 to 6 go right.
    const int f = W->knots.ExactRunEnd(s, false);
    const int nW = W->N();
    const int st = stride;
    left.reset(new KxgeomBSPLcrv(f - 1, p, nonrational, planar2D, {}, FORM_GENERAL));
    std::memcpy(left->ctlpts, W->ctlpts, sizeof(double) * size_t(f) * size_t(st));
    std::memcpy(left->knots.knots, W->knots.knots, sizeof(double) * size_t(f));
    std::fill(left->knots.knots + f, left->knots.knots + f + p + 1, x);
    right.reset(new KxgeomBSPLcrv(nW - f + 1, p, nonrational, planar2D, {}, FORM_GENERAL));
    std::memcpy(right->ctlpts, W->Ctlpt(f - 1), sizeof(double) * size_t(nW - f + 2) * size_t(st));
    std::fill(right->knots.knots, right->knots.knots + p + 1, x);
    std::memcpy(right->knots.knots + p + 1, W->knots.knots + f + p,
                sizeof(double) * size_t(W->knots.KnotCount() - f - p));
}

std::vector<double> KxgeomBSPLcrv::TurningKnots(double angle, std::vector<int>* indexes,
                                                std::vector<double>* angles) const
{
    std::vector<double> out;
    const int p = Degree(), n = N();
    const double* U = knots.knots;
    // Only runs of at least p equal inner knots are looked at, as fewer leave the curve C1 there.
    // In degree 1 every inner knot is such a run.
    for (int a = p + 1; a <= n;) {
        int b = a;
        while (b + 1 <= n && U[b + 1] == U[a])
            ++b;
        const int len = b - a + 1;
        if (len >= p) {
            // This is a - 1, the control point on the joint: a cubic with knots 0, 0, 0, 0, 1, 1,
            // 1, 2, 2, 2, 2 has a = 4, b = 6 and c = 3.
            const int c = b - len;
            double Pc[3] = {0, 0, 0}, Q[3] = {0, 0, 0}, fwd[3] = {0, 0, 0}, bwd[3] = {0, 0, 0};
            GetCtlpt(c, Pc);
            bool okF = false, okB = false;
            // Control points closer than 1e-8 to the joint give no usable direction and are passed
            // over. If either side has none far enough away, the joint is not reported.
            for (int i = c + 1; i <= n && !okF; ++i) {
                GetCtlpt(i, Q);
                double d[3] = {Q[0] - Pc[0], Q[1] - Pc[1], Q[2] - Pc[2]}, l = 0.0;
                okF = KxNormalizeLen(fwd, d, &l, 3) == 0 && l >= 1e-8;
            }
            for (int i = c - 1; i >= 0 && !okB; --i) {
                GetCtlpt(i, Q);
                double d[3] = {Pc[0] - Q[0], Pc[1] - Q[1], Pc[2] - Q[2]}, l = 0.0;
                okB = KxNormalizeLen(bwd, d, &l, 3) == 0 && l >= 1e-8;
            }
            if (okF && okB) {
                const double turn = KxAngleBetween(bwd, fwd);
                if (angle < std::fabs(turn)) {
                    out.push_back(U[a]);
                    if (indexes)
                        indexes->push_back(c);
                    if (angles)
                        angles->push_back(turn);
                }
            }
        }
        a = b + 1;
    }
    return out;
}

std::vector<double> KxgeomBSPLcrv::CornerParams(const double* thresholds, const double* scale) const
{
    const int p = Degree(), n = N();
    // Degree 1 gets a default five times larger than the other degrees; thresholds[0] belongs to
    // it and thresholds[1] to the rest. An entry of 0 or less keeps the default.
    double theta = p == 1 ? 0.08726646259971647 : 0.017453292519943295;
    if (thresholds && thresholds[p == 1 ? 0 : 1] > 0.0)
        theta = thresholds[p == 1 ? 0 : 1];
    std::vector<int> idx;
    const std::vector<double> cand = TurningKnots(theta, &idx);
    std::vector<double> out;
    if (cand.empty())
        return out;
    const double tau = KxGetTolerances().SameKnotTolerance;
    const double h = std::max(0.005 * (knots.knots[n + 1] - knots.knots[p]), tau);
    const double L = CtlPolyLength();
    // With scale the limit depends on the direction between the two control points: scale 100, 10
    // asks for more than 0.1 along x but 0.01 along y. Without it the control polygon between them
    // must be longer than 0.005 of the whole.
    auto farEnough = [&](int i0, int i1) {
        if (scale) {
            double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
            GetCtlpt(i0, a);
            GetCtlpt(i1, b);
            const double dx = a[0] - b[0], dy = a[1] - b[1];
            const double d = std::hypot(dx, dy);
            if (d < 1e-10)
                return false;
            return d > 0.001 * std::hypot(dx / d * scale[0], dy / d * scale[1]);
        }
        return CtlPolyLengthRange(i0, i1) > 0.005 * L;
    };
    double lastParam = knots.knots[p];
    int lastIdx = 0;
    size_t lastCand = 0;
    for (size_t k = 0; k < cand.size(); ++k)
        if (cand[k] > lastParam + h && farEnough(lastIdx, idx[k])) {
            out.push_back(cand[k]);
            lastParam = cand[k];
            lastIdx = idx[k];
            lastCand = k;
        }
    // When the last candidate was kept, it is also measured against the curve's end and dropped if
    // too close, which avoids a tiny last piece.
    if (!out.empty() && lastCand + 1 == cand.size() &&
        (knots.knots[n + 1] - lastParam < h || !farEnough(lastIdx, n)))
        out.pop_back();
    return out;
}

void KxgeomBSPLcrv::SplitAtCorners(std::vector<KxrPTR<KxgeomBSPLcrv>>& out, const double* thresholds,
                                   const double* scale) const
{
    const std::vector<double> corners = CornerParams(thresholds, scale);
    if (corners.empty()) {
        out.emplace_back(new KxgeomBSPLcrv(*this));
        return;
    }
    KxrPTR<KxgeomBSPLcrv> current;
    const KxgeomBSPLcrv* cur = this;
    // The corners ascend and SplitAt keeps the parameters of the curve, so each x still applies to
    // the right-hand remainder. cur points at what current holds and must be renewed whenever
    // current changes.
    for (double x : corners) {
        KxrPTR<KxgeomBSPLcrv> left, right;
        cur->SplitAt(x, left, right);
        if (left)
            out.push_back(left);
        current = right;
        cur = current.get();
        if (!cur)
            return;
    }
    out.push_back(current);
}

// Points are packed dim doubles apiece. Three or more get tangents first, then a quadratic fit in
// 2D, which uses both tolerances, or a cubic fit in 3D, which uses only tol2[0]. The result can be
// null, so the caller needs a substitute.
KxrPTR<KxgeomBSPLcrv> KxFitCrvRun(int dim, const double* points, int count, const double* tol2,
                                  Kxtolerances& tol)
{
    if (count < 2)
        return {};
    if (count == 2)
        return KxBsplLineSeg(points, points + dim, 1, dim);
    std::vector<double> tans(size_t(count) * size_t(dim));
    KxPolylineTangents(points, count, dim, tans.data());
    if (dim == 2) {
        return KxrPTR<KxgeomBSPLcrv>(
            KxFitQuadBspl2D(points, tans.data(), nullptr, count, tol2[0], tol2[1], tol));
    }
    return KxFitCubicBspl3D(points, tans.data(), count, tol2[0], nullptr);
}

int KxgeomBSPLcrv::PolylineToSmoothCrvs(bool modelSpace, std::vector<KxrPTR<KxgeomBSPLcrv>>& out,
                                        const double* tol2, double step, Kxtolerances& tol) const
{
    const int n = N();
    if (n <= 1) {
        out.emplace_back(const_cast<KxgeomBSPLcrv*>(this));
        return 0;
    }
    const int dim = planar2D ? 2 : 3;
    double d = tol2[0], e = 0.0;
    if (modelSpace) {
        e = tol.Size() / 20.0;
    } else {
        d = std::max(tol2[0], tol2[1]);
        e = tol.ParamRange() / 20.0;
        const double polyLen = CtlPolyLength();
        // In parameter space e is also held to a tenth of the polygon's length: a range of 1 and a
        // length of 0.2 give min(0.05, 0.02) = 0.02.
        if (polyLen > 1e-5)
            e = std::min(e, 0.1 * polyLen);
    }
    std::vector<double> pts(size_t(n + 1) * size_t(dim));
    for (int i = 0; i <= n; ++i) {
        double P[3] = {0, 0, 0};
        GetCtlpt(i, P);
        std::memcpy(pts.data() + size_t(i) * size_t(dim), P, sizeof(double) * size_t(dim));
    }
    std::vector<int> corners, map(size_t(n + 1));
    std::vector<double> lengths(size_t(n + 1)), dirs(size_t(n + 1) * size_t(dim));
    // From here on pts holds the kept points packed at its front, and map leads from each back to
    // its vertex in this curve. Vertex i of a degree 1 curve lies at U[i + 1], so the lookups
    // below hold only for that degree.
    const int kept = KxPolylineSegsAndCorners(pts.data(), n + 1, dim, 0.5235987755982988, e, 2.0 * d, corners,
                                              map.data(), lengths.data(), dirs.data());
    const double* U = knots.knots;
    int failed = 0;
    if (kept == 2) {
        out.push_back(KxBsplLineSeg(pts.data(), pts.data() + dim, 1, dim));
        out.back()->knots.Reparam(U[map[0] + 1], U[map[1] + 1]);
        return 0;
    }
    corners.push_back(kept - 1);
    std::vector<int> cuts;
    int from = 0;
    for (int c : corners) {
        if (c <= from)
            continue;
        std::vector<int> inner;
        KxPolylineLongSegCorners(lengths.data(), dirs.data(), from, c, 2.0 * d, inner, dim);
        for (int k : inner)
            cuts.push_back(k);
        cuts.push_back(c);
        from = c;
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    int D = 0;
    for (int E : cuts) {
        if (E <= D)
            continue;
        KxrPTR<KxgeomBSPLcrv> piece;
        const double* run = pts.data() + size_t(D) * size_t(dim);
        if (E - D == 1) {
            piece = KxBsplLineSeg(run, run + dim, 1, dim);
        } else if (!modelSpace && step > 0.0) {
            std::vector<double> dense;
            for (int i = D; i < E; ++i) {
                dense.insert(dense.end(), pts.data() + size_t(i) * size_t(dim),
                             pts.data() + size_t(i + 1) * size_t(dim));
                // A segment 3.5 long with step 1 gets int(3.0) = 3 points inside, so four parts of
                // 0.875. They are evaluated on this curve rather than on the chord, so they follow
                // it even where map skips vertices.
                const int M = std::min(int(lengths[size_t(i)] / step - 0.5), 10);
                const double a = U[map[size_t(i)] + 1], b = U[map[size_t(i + 1)] + 1];
                if (M <= 0 || (b - a) / (M + 1) < tol.SameKnotTolerance)
                    continue;
                for (int k = 1; k <= M; ++k) {
                    double P[3];
                    EvalDerivs(a + (b - a) * k / (M + 1), 0, P, false, false);
                    dense.insert(dense.end(), P, P + dim);
                }
            }
            dense.insert(dense.end(), pts.data() + size_t(E) * size_t(dim),
                         pts.data() + size_t(E + 1) * size_t(dim));
            piece = KxFitCrvRun(dim, dense.data(), int(dense.size()) / dim, tol2, tol);
        } else {
            piece = KxFitCrvRun(dim, run, E - D + 1, tol2, tol);
        }
        if (!piece) {
            // No smooth piece for this stretch: its polyline stands in, so that
            // the pieces still join up; the caller learns how many stood in.
            piece = KxBsplPolyline(run, E - D + 1, dim, 0);
            ++failed;
        }
        // The piece takes back the parameter interval of its stretch, so the end of one piece
        // equals the start of the next.
        piece->knots.Reparam(U[map[size_t(D)] + 1], U[map[size_t(E)] + 1]);
        piece->ClearBreakpoints();
        out.push_back(piece);
        D = E;
    }
    return failed;
}
