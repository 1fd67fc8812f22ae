// The side status of a B-spline surface (normal, joined, collapsed, partly
// collapsed), the closure test it uses, and the queries built on it: closure
// directions, seam curves, collapsed sides, moving a closed surface's seam.
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Number of control points along side s and the i-th of them (dehomogenised).
int SidePointCount(const KxgeomBSPLsrf& srf, int s)
{
    return (s == 0 || s == 2) ? srf.Knots(0).n + 1 : srf.Knots(1).n + 1;
}

// Sides are numbered round the domain: 0 is v start, 1 is u end, 2 is v end, 3 is u start, so (s +
// 2) % 4 is the opposite side and even sides run along u. The index i rises with the parameter on
// all four sides, not round the loop; KxCollapsedSpans relies on this to match segments to knots.
void SidePoint(const KxgeomBSPLsrf& srf, int s, int i, double* out)
{
    switch (s) {
    case 0:
        srf.GetCtlpt(i, 0, out);
        break;
    case 1:
        srf.GetCtlpt(srf.Knots(0).n, i, out);
        break;
    case 2:
        srf.GetCtlpt(i, srf.Knots(1).n, out);
        break;
    default:
        srf.GetCtlpt(0, i, out);
        break;
    }
}

// Lengths of the control segments along side s.
std::vector<double> SideSegmentLengths(const KxgeomBSPLsrf& srf, int s)
{
    const int m = SidePointCount(srf, s);
    std::vector<double> lengths(size_t(std::max(m - 1, 0)));
    double prev[3], p[3];
    SidePoint(srf, s, 0, prev);
    for (int i = 1; i < m; ++i) {
        SidePoint(srf, s, i, p);
        lengths[size_t(i) - 1] = std::sqrt(KxSqrDistance(p, prev, 3));
        std::memcpy(prev, p, sizeof p);
    }
    return lengths;
}

// Control-polygon length of the row parallel to side s at index k across it.
double RowLength(const KxgeomBSPLsrf& srf, int s, int k)
{
    const bool alongU = s == 0 || s == 2;
    const int n = alongU ? srf.Knots(0).n : srf.Knots(1).n;
    double len = 0.0, prev[3], p[3];
    alongU ? srf.GetCtlpt(0, k, prev) : srf.GetCtlpt(k, 0, prev);
    for (int i = 1; i <= n; ++i) {
        alongU ? srf.GetCtlpt(i, k, p) : srf.GetCtlpt(k, i, p);
        len += std::sqrt(KxSqrDistance(p, prev, 3));
        std::memcpy(prev, p, sizeof p);
    }
    return len;
}

// True for forms taken to have a point where a parameter line shrinks to nothing. A torus counts
// only when its tube reaches the axis, that is when the major radius does not exceed the minor
// one. A surface without an analytic form gives false.
bool FormHasPoleP(const KxanalySRF* f)
{
    if (!f)
        return false;
    if (f->kind == KxanalySRF::KIND_SPHERE || f->kind == KxanalySRF::KIND_CIR_CONE ||
        f->kind == KxanalySRF::KIND_ELL_CONE)
        return true;
    if (f->kind == KxanalySRF::KIND_TORUS) {
        const auto* t = static_cast<const Kxtorus*>(f);
        return t->majorRadius <= t->minorRadius;
    }
    return false;
}

} // namespace

// Collapsed spans of one side from its segment lengths: -1 when every span
// collapses, 0 when none does, else the count (spans in `list`).
int KxCollapsedSpans(double tau, const double* lengths, int points, const KxbsplKNOTS& knots,
                     std::vector<int32_t>& list, double& total)
{
    // A span of degree p depends on p + 1 consecutive control points, so it collapses when the p
    // segments between them are all shorter than tau. The counter c is one more than the current
    // run of short segments. With p = 2 and segments 3 and 4 short, c reaches 3 at k = 4 and span
    // 5, which uses points 3 to 5, is listed.
    list.clear();
    total = 0.0;
    const int n = points - 1;
    for (int k = 0; k < n; ++k)
        total += lengths[k];
    const int p = knots.degree;
    int c = 1;
    for (int k = 0; k < n; ++k) {
        if (lengths[k] >= tau) {
            c = 1;
            continue;
        }
        if (++c >= p + 1) {
            const int j = k + 1;
            // Spans of zero length between repeated knots are left out; otherwise the list could
            // not be compared with the number of breakpoint intervals below.
            if (j + 1 < knots.KnotCount() && knots.knots[j + 1] - knots.knots[j] >= 1e-8)
                list.push_back(j);
            // Keeps the run at p - 1 segments, so one more short segment completes the next span
            // as well.
            c = p;
        }
    }
    const int spans = int(KxBreakpointsOf(knots).size()) - 1;
    if (!list.empty() && int(list.size()) == spans) {
        list.clear();
        return -1;
    }
    return int(list.size());
}

// Code 0 compares the rows at v start and v end, code 1 those at u start and u end. All pairs of
// control points must lie within dist, and then at least one control polygon running across must
// be longer than 7 times its own gap. The second test tells a real loop from a narrow strip whose
// sides are merely close: with a gap of 0.0005 some polygon has to exceed 0.0035.
bool KxgeomBSPLsrf::ClosedInDirP(int code, double dist) const
{
    if (kind == KIND_PLANAR || (code != 0 && code != 1))
        return false;
    const int count = code == 0 ? uknots.n + 1 : vknots.n + 1; // points per compared row
    const int along = code == 0 ? vknots.n : uknots.n;         // segments across
    auto pt = [&](int i, int j, double* out) { code == 0 ? GetCtlpt(i, j, out) : GetCtlpt(j, i, out); };
    const double d2 = dist * dist;
    std::vector<double> gaps(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        double a[3], b[3];
        pt(i, 0, a);
        pt(i, along, b);
        const double g = KxSqrDistance(a, b, 3);
        if (g > d2)
            return false;
        gaps[size_t(i)] = std::sqrt(g);
    }
    for (int i = 0; i < count; ++i) {
        double len = 0.0, prev[3], p[3];
        pt(i, 0, prev);
        for (int j = 1; j <= along; ++j) {
            pt(i, j, p);
            len += std::sqrt(KxSqrDistance(p, prev, 3));
            std::memcpy(prev, p, sizeof p);
        }
        if (len > 7.0 * gaps[size_t(i)])
            return true;
    }
    return false;
}

// Computes the status once and keeps it in bdryStat; while that is set, later calls return it
// whatever tolerances they pass. The order of the tests matters: collapse is decided first, then
// corrected against the rest of the net, and only sides still normal are tested for joining.
const KxsrfBDRYstat& KxgeomBSPLsrf::GetSrfBdryStat(const Kxtolerances& tol) const
{
    if (bdryStat)
        return *bdryStat;
    const double size = std::max(CtlptBoxSize(), tol.ComputationalAccuracy);
    const double tau = std::max(size * tol.CompAcc(), 1e-6);
    KxrPTR<KxsrfBDRYstat> st(new KxsrfBDRYstat);
    st->tolerance = tau;
    if (analy && analy->kind == KxanalySRF::KIND_PLANE) {
        st->planar = true;
        bdryStat = st;
        return *bdryStat;
    }
    if (!analy && kind != KIND_CYLINDER && kind != KIND_CONE && kind != KIND_SPHERE && kind != KIND_TORUS &&
        kind != KIND_REVOLUTION && kind != KIND_ELLIPTIC_CONE)
        st->planar = ParallelogramP(tau);
    const bool collapseTests =
        !((kind == KIND_CYLINDER || kind == KIND_LINEAR_REVOLUTION) && !FormHasPoleP(analy.get()));
    double total[4] = {0, 0, 0, 0};
    if (collapseTests) {
        // All four lengths in total are needed before any collapsed side can be compared with its
        // opposite, so the correction has to be a second loop.
        for (int s = 0; s < 4; ++s) {
            const int m = SidePointCount(*this, s);
            const std::vector<double> lengths = SideSegmentLengths(*this, s);
            const KxbsplKNOTS& kv = (s == 0 || s == 2) ? uknots : vknots;
            const int r = KxCollapsedSpans(tau, lengths.data(), m, kv, st->collapsedSpans[s], total[s]);
            if (r >= 1)
                st->sideStatus[s] = KxsrfBDRYstat::SIDE_PART_COLLAPSED;
            else if (r < 0 || total[s] <= tau)
                st->sideStatus[s] = KxsrfBDRYstat::SIDE_COLLAPSED;
        }
        // A side that is short only because the whole surface is small goes back to normal. Its
        // length is held against the longest of the opposite side and one or two rows between;
        // above 1% of that it is not collapsed. For example 0.002 against 0.1 is normal, as the
        // limit is 0.001. Partly collapsed sides are not reconsidered.
        for (int s = 0; s < 4; ++s) {
            if (st->sideStatus[s] != KxsrfBDRYstat::SIDE_COLLAPSED)
                continue;
            const int d = (s == 0 || s == 2) ? vknots.n : uknots.n;
            double E = total[(s + 2) % 4];
            if (d == 2)
                E = std::max(E, RowLength(*this, s, 1));
            else if (d > 2)
                for (int l = 1; l <= 2; ++l)
                    E = std::max(E, RowLength(*this, s, int(l * d / 3.0 + 0.0001)));
            if (total[s] > 0.01 * E)
                st->sideStatus[s] = KxsrfBDRYstat::SIDE_NORMAL;
        }
    }
    // Joined status is set on both sides of a pair together, which is why the queries below look
    // at only one side of each pair.
    for (int code = 0; code < 2; ++code) {
        const int a = code == 0 ? 0 : 1, b = a + 2;
        if (st->sideStatus[a] == 0 && st->sideStatus[b] == 0 && ClosedInDirP(code, tau))
            st->sideStatus[a] = st->sideStatus[b] = KxsrfBDRYstat::SIDE_JOINED;
    }
    for (int s = 0; s < 4; ++s)
        st->special = st->special || st->sideStatus[s] != 0;
    bdryStat = st;
    return *bdryStat;
}

// Returns 2 when closed in both directions, 1 for u only, 0 for v only and -1 for neither. The
// codes 0 and 1 agree with ClosedInDirP and SidesJoinedP, and SeamCrvs takes the same codes.
int KxgeomBSPLsrf::ClosedDirs(const Kxtolerances& tol) const
{
    const KxsrfBDRYstat& st = GetSrfBdryStat(tol);
    const bool u = st.sideStatus[3] == KxsrfBDRYstat::SIDE_JOINED;
    const bool v = st.sideStatus[0] == KxsrfBDRYstat::SIDE_JOINED;
    return u && v ? 2 : u ? 1 : v ? 0 : -1;
}

bool KxgeomBSPLsrf::SidesJoinedP(int code, const Kxtolerances& tol) const
{
    const KxsrfBDRYstat& st = GetSrfBdryStat(tol);
    return st.sideStatus[code == 0 ? 0 : 3] == KxsrfBDRYstat::SIDE_JOINED;
}

// For code 2 the seam at v start goes to first and the one at u start to second. second is cleared
// in every case, but a code outside 0 to 2, such as the -1 of ClosedDirs, leaves first as the
// caller had it.
void KxgeomBSPLsrf::SeamCrvs(int code, KxrPTR<KxgeomBSPLcrv>& first, KxrPTR<KxgeomBSPLcrv>& second) const
{
    second = nullptr;
    if (code == 0 || code == 2)
        first = IsoCrv(RangeStart(1), 0);
    if (code == 1)
        first = IsoCrv(RangeStart(0), 1);
    if (code == 2)
        second = IsoCrv(RangeStart(0), 1);
}

// The return value says whether the side is collapsed at all; kindOut tells a full collapse (0)
// from a partial one (1). A joined or normal side, or a side number outside 0 to 3, gives false
// with kindOut 0.
bool KxgeomBSPLsrf::SideCollapseKind(int side, const Kxtolerances& tol, int& kindOut) const
{
    kindOut = 0;
    if (side < 0 || side > 3)
        return false;
    const int s = GetSrfBdryStat(tol).sideStatus[side];
    if (s == KxsrfBDRYstat::SIDE_COLLAPSED)
        return true;
    if (s == KxsrfBDRYstat::SIDE_PART_COLLAPSED) {
        kindOut = 1;
        return true;
    }
    return false;
}

// Returns the side whose two end corners both lie within dist of P and which is wholly or partly
// collapsed, with param set to the fixed parameter of that side. Sides 0 and 3 share corner C00
// and sides 1 and 2 share C11, so one corner test selects the pair to try. On -1 param is not
// written.
int KxgeomBSPLsrf::PtOnCollapsedSide(const double* P, double& param, double dist,
                                     const Kxtolerances& tol) const
{
    const double d2 = dist * dist;
    double C00[3], C10[3], C01[3], C11[3];
    CornerPt(0, 0, C00);
    CornerPt(1, 0, C10);
    CornerPt(0, 1, C01);
    CornerPt(1, 1, C11);
    int k = 0;
    auto near = [&](const double* C) { return KxSqrDistance(P, C, 3) <= d2; };
    if (near(C00)) {
        if (near(C10) && SideCollapseKind(0, tol, k)) {
            param = RangeStart(1);
            return 0;
        }
        if (near(C01) && SideCollapseKind(3, tol, k)) {
            param = RangeStart(0);
            return 3;
        }
    } else if (near(C11)) {
        if (near(C10) && SideCollapseKind(1, tol, k)) {
            param = RangeEnd(0);
            return 1;
        }
        if (near(C01) && SideCollapseKind(2, tol, k)) {
            param = RangeEnd(1);
            return 2;
        }
    }
    return -1;
}

// d names the seam as in SidesJoinedP, so the knots that are turned are those of the other
// direction o. Closure is not tested here: the net has to close across o, because its first row is
// dropped as a copy of the last. The result covers [x, x + period]; it is null when the surface
// cannot be cut to a clamped one or the knot count does not come out the same.
KxrPTR<KxgeomBSPLsrf> KxgeomBSPLsrf::MoveSeam(int d, double x) const
{
    RequireValid();
    const int o = d == 0 ? 1 : 0;
    // The turn below takes the knots and control points round as they stand, which holds only
    // for ends clamped on the range: a closed net written with knots past its range (a periodic
    // form) is cut to its range first.
    if (!Knots(o).ClampedP()) {
        KxrPTR<KxgeomBSPLsrf> cut = SubSrf(RangeStart(o), RangeEnd(o), o);
        if (!cut || !cut->Knots(o).ClampedP())
            return nullptr;
        return cut->MoveSeam(d, x);
    }
    const KxbsplKNOTS& ko = Knots(o);
    const int p = ko.degree;
    int idx = 0;
    const int m = ko.KnotNear(x, KxGetTolerances().SameKnotTolerance, idx);
    // Snapping to the stored knot lets the inserted copies match it exactly, so the multiplicity
    // really reaches p.
    if (m > 0)
        x = ko.knots[idx];
    KxrPTR<KxgeomBSPLsrf> ins;
    if (m < p) {
        std::vector<double> values(size_t(p - m), x);
        ins = InsertKnots(o, int(values.size()), values.data());
    } else {
        ins = Clone();
    }
    const KxbsplKNOTS& kn = ins->Knots(o);
    const int n = kn.n;
    const int s = kn.FindSpan(x, false);
    const double period = ko.RangeLength();
    KxrPTR<KxgeomBSPLsrf> out = ins->Clone();
    std::vector<double> K;
    // With x at multiplicity p the knots can be cut there: x once more, the knots from x on
    // without the very last, the interior knots up to x moved by one period, and the end repeated.
    // For p = 2, n = 8, knots 0 0 0 1 1 2 2 3 3 4 4 4 and x = 1, s is 4 and the result is 1 1 1 2
    // 2 3 3 4 4 5 5 5, again 12 knots.
    K.push_back(x);
    for (int i = s - p + 1; i <= n + p; ++i)
        K.push_back(kn.knots[i]);
    for (int i = p + 1; i <= s; ++i)
        K.push_back(kn.knots[i] + period);
    K.push_back(K.back());
    if (int(K.size()) != kn.KnotCount())
        return nullptr;
    std::memcpy(out->KnotRecord(o).knots, K.data(), sizeof(double) * K.size());
    const int rows = ins->Knots(d).n + 1;
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j <= n; ++j) {
            // Rows from s - p to n come first, then rows 1 to s - p. In the example above the
            // sources are 2 to 8, then 1 and 2: row 0 is skipped as the twin of row 8, and row 2
            // appears at both ends, which closes the new seam.
            const int src = j <= n - (s - p) ? s - p + j : j - (n - (s - p));
            const double* P = o == 0 ? ins->Ctlpt(src, r) : ins->Ctlpt(r, src);
            double* Q = o == 0 ? out->Ctlpt(j, r) : out->Ctlpt(r, j);
            std::memcpy(Q, P, sizeof(double) * size_t(stride));
        }
    out->ClearCaches();
    out->ClearBreakpoints();
    return out;
}

// A torus must be joined in both directions. For a sphere or a surface of revolution each side
// must be joined or wholly collapsed, as with two poles and one seam; a single normal or partly
// collapsed side means it is open.
bool KxgeomBSPLsrf::FullyClosedP(const Kxtolerances& tol) const
{
    if (kind != KIND_SPHERE && kind != KIND_TORUS && kind != KIND_REVOLUTION)
        return false;
    const KxsrfBDRYstat& st = GetSrfBdryStat(tol);
    if (!st.special)
        return false;
    if (kind == KIND_TORUS)
        return st.sideStatus[0] == KxsrfBDRYstat::SIDE_JOINED &&
               st.sideStatus[3] == KxsrfBDRYstat::SIDE_JOINED;
    for (int s = 0; s < 4; ++s)
        if (st.sideStatus[s] == 0 || st.sideStatus[s] == KxsrfBDRYstat::SIDE_PART_COLLAPSED)
            return false;
    return true;
}

// Samples the side at its two corners and its middle parameter, counting the middle twice in the
// mean. spread is the largest distance from that mean to a sample, so it is zero when the three
// samples coincide. The side number is taken modulo 4.
void KxgeomBSPLsrf::SideSpread(int side, double* centre, double& spread) const
{
    static constexpr int kCorners[4][2][2] = {
        {{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{0, 1}, {1, 1}}, {{0, 0}, {0, 1}}};
    const int s = side & 3;
    double A[3], B[3], uv[2], S[9];
    CornerPt(kCorners[s][0][0], kCorners[s][0][1], A);
    CornerPt(kCorners[s][1][0], kCorners[s][1][1], B);
    if (s == 0 || s == 2) {
        uv[0] = 0.5 * (RangeStart(0) + RangeEnd(0));
        uv[1] = s == 0 ? RangeStart(1) : RangeEnd(1);
    } else {
        uv[0] = s == 3 ? RangeStart(0) : RangeEnd(0);
        uv[1] = 0.5 * (RangeStart(1) + RangeEnd(1));
    }
    EvalDerivsUV(uv, 0, S, nullptr, false);
    for (int c = 0; c < 3; ++c)
        centre[c] = (A[c] + B[c] + 2.0 * S[c]) / 4.0;
    spread = std::sqrt(
        std::max({KxSqrDistance(centre, A, 3), KxSqrDistance(centre, B, 3), KxSqrDistance(centre, S, 3)}));
}

int KxSideAtParam(const KxbsplKNOTS& u, const KxbsplKNOTS& v, const int* sides, int count, const double* uv,
                  double tol)
{
    // The first match in the caller's list wins, so at a corner the order of sides decides which
    // of the two is returned. The comparison uses the outermost knots, which are the range ends
    // only for clamped knots.
    for (int k = 0; k < count; ++k) {
        const int s = sides[k];
        double ref = 0.0, x = 0.0;
        switch (s) {
        case 0:
            ref = v.knots[0];
            x = uv[1];
            break;
        case 1:
            ref = u.knots[u.KnotCount() - 1];
            x = uv[0];
            break;
        case 2:
            ref = v.knots[v.KnotCount() - 1];
            x = uv[1];
            break;
        case 3:
            ref = u.knots[0];
            x = uv[0];
            break;
        default:
            continue;
        }
        if (std::fabs(x - ref) < tol)
            return s;
    }
    return -1;
}

// Takes the control row next to the first or last one along d and tests whether its two ends
// coincide. With nd below 2 there is no row between the sides. The tolerance comes from the
// current size of tol, not from this surface's own box.
bool KxgeomBSPLsrf::NextRowEndsMeetP(int d, bool atEnd, const Kxtolerances& tol) const
{
    const int nd = Knots(d).n, no = Knots(1 - d).n;
    if (nd < 2)
        return false;
    const int k = atEnd ? nd - 1 : 1;
    double a[3], b[3];
    d == 0 ? GetCtlpt(k, 0, a) : GetCtlpt(0, k, a);
    d == 0 ? GetCtlpt(k, no, b) : GetCtlpt(no, k, b);
    return std::sqrt(KxSqrDistance(a, b, 3)) < tol.Size() * tol.CompAcc();
}

bool KxgeomBSPLsrf::CollapsedRunMeetsP(int s, int j) const
{
    // Reads only the stored status and gives false until GetSrfBdryStat has filled it. j is an
    // index into the side's list of collapsed spans, not a knot span.
    if (!bdryStat || s < 0 || s > 3)
        return false;
    const std::vector<int32_t>& L = bdryStat->collapsedSpans[s];
    if (j < 0 || j >= int(L.size()))
        return false;
    const KxbsplKNOTS& k = (s == 0 || s == 2) ? uknots : vknots;
    const double* t = k.knots;
    constexpr double eps = 1e-9;
    if (bdryStat->sideStatus[(s + 1) % 4] == KxsrfBDRYstat::SIDE_COLLAPSED) {
        double c = t[L[size_t(j)] + 1];
        // Joins spans that follow each other without a break: from span [0, 1] with [1, 2] next in
        // the list, c moves on to 2.
        for (size_t i = size_t(j) + 1; i < L.size() && std::fabs(t[L[i]] - c) < eps; ++i)
            c = t[L[i] + 1];
        return std::fabs(c - t[k.n + 1]) < eps;
    }
    if (bdryStat->sideStatus[(s + 3) % 4] == KxsrfBDRYstat::SIDE_COLLAPSED) {
        double c = t[L[size_t(j)]];
        for (int i = j - 1; i >= 0 && std::fabs(t[L[size_t(i)] + 1] - c) < eps; --i)
            c = t[L[size_t(i)]];
        return std::fabs(c - t[k.degree]) < eps;
    }
    return false;
}

bool KxgeomBSPLsrf::PscCrvCollapsedP(const KxgeomBSPLcrv& pcurve, double dist) const
{
    const double a = pcurve.RangeStart(), b = pcurve.RangeEnd();
    double P0[9], P[9];
    EvalAtPcurve(pcurve, a, 0, P0, nullptr, false);
    // The far end is tried first since it is the likeliest to differ. Each sample is compared with
    // the start point only, so two samples may lie up to twice dist apart.
    for (double f : {1.0, 0.25, 0.5, 0.75}) {
        EvalAtPcurve(pcurve, a + f * (b - a), 0, P, nullptr, false);
        if (std::sqrt(KxSqrDistance(P0, P, 3)) > dist)
            return false;
    }
    return true;
}

// Cuts [a, b] out of each interval and keeps what is left on either side: {0, 10} less [3, 5]
// becomes {0, 3} and {5, 10}. Intervals that only touch the cut stay whole.
void KxIntervalArraySubtract(std::vector<std::pair<double, double>>& intervals, double a, double b)
{
    std::vector<std::pair<double, double>> out;
    for (const auto& [lo, hi] : intervals) {
        if (hi <= a || lo >= b) {
            out.emplace_back(lo, hi);
            continue;
        }
        if (lo < a)
            out.emplace_back(lo, a);
        if (hi > b)
            out.emplace_back(b, hi);
    }
    intervals.swap(out);
}

// Finds the special side near uv, with a further one in second, or -1 for none. Collapsed sides
// are tried first and ranked by how squarely w crosses them; joined sides are looked at only when
// no collapsed side qualifies or skipCollapse is set. dist holds one 3D distance for each
// parameter direction.
int KxgeomBSPLsrf::SpecialSideAt(const double* uv, const double* w, const double* dist, int& second,
                                 const Kxtolerances& tol, bool skipCollapse) const
{
    second = -1;
    const KxsrfBDRYstat& st = GetSrfBdryStat(tol);
    if (!st.special)
        return -1;
    const bool j2 = st.sideStatus[2] == KxsrfBDRYstat::SIDE_JOINED,
               j3 = st.sideStatus[3] == KxsrfBDRYstat::SIDE_JOINED;
    const int f = j2 && j3 ? 2 : j2 ? 0 : j3 ? 1 : -1;
    bool collapse = false;
    for (int s = 0; s < 4; ++s)
        collapse = collapse || st.sideStatus[s] == KxsrfBDRYstat::SIDE_COLLAPSED ||
                   st.sideStatus[s] == KxsrfBDRYstat::SIDE_PART_COLLAPSED;
    if (f < 0 && !collapse)
        return -1;
    double S[18], X[3];
    EvalDerivsUV(uv, 0, S, nullptr, false);
    std::memcpy(X, S, sizeof X);
    const double lo[2] = {RangeStart(0), RangeStart(1)}, hi[2] = {RangeEnd(0), RangeEnd(1)};
    const double len[2] = {hi[0] - lo[0], hi[1] - lo[1]};
    auto pointAt = [&](double u, double v, double* out) {
        const double p[2] = {u, v};
        double R[18];
        EvalDerivsUV(p, 0, R, nullptr, false);
        std::memcpy(out, R, 3 * sizeof(double));
    };
    if (collapse && !skipCollapse) {
        double wn[2] = {w[0], w[1]};
        const double wl = std::hypot(wn[0], wn[1]);
        if (wl > 0.0) {
            wn[0] /= wl;
            wn[1] /= wl;
        }
        // The reach is dist weighted by the unit direction: w along u uses dist[0] alone, w along
        // v dist[1] alone. A zero w gives a reach of zero.
        const double r2 = (wn[0] * dist[0]) * (wn[0] * dist[0]) + (wn[1] * dist[1]) * (wn[1] * dist[1]);
        int best = -1;
        double bestScore = 0.0;
        for (int i = 0; i < 4; ++i) {
            const int b = i % 2;
            const double across = b == 0 ? std::fabs(wn[1]) : std::fabs(wn[0]);
            double score = -1.0;
            if (st.sideStatus[i] == KxsrfBDRYstat::SIDE_COLLAPSED) {
                double c[3], spread = 0.0;
                SideSpread(i, c, spread);
                const double g = KxSqrDistance(X, c, 3);
                if (g <= r2 || g <= 6.0 * spread * spread)
                    score = across;
            } else if (st.sideStatus[i] == KxsrfBDRYstat::SIDE_PART_COLLAPSED) {
                const int fixedDir = b == 0 ? 1 : 0, alongDir = 1 - fixedDir;
                const double e = (i == 0 || i == 3) ? lo[fixedDir] : hi[fixedDir];
                if (std::fabs(uv[fixedDir] - e) <= 0.3 * len[fixedDir]) {
                    const KxbsplKNOTS& k = Knots(alongDir);
                    const std::vector<int32_t>& L = st.collapsedSpans[i];
                    const double m = 0.001 * len[alongDir];
                    for (size_t j = 0; j < L.size(); ++j) {
                        const double k0 = k.knots[L[j]], k1 = k.knots[L[j] + 1];
                        if (uv[alongDir] < k0 - m || uv[alongDir] > k1 + m)
                            continue;
                        double Y[3];
                        // The whole span maps to nearly one point, so its start stands for all of
                        // it.
                        alongDir == 0 ? pointAt(k0, e, Y) : pointAt(e, k0, Y);
                        if (KxSqrDistance(X, Y, 3) < r2) {
                            score = across;
                            if (score < 0.707 && CollapsedRunMeetsP(i, int(j)))
                                score = -1.0;
                            else if (score == 0.0)
                                score = 1e-5;
                        }
                        break;
                    }
                }
            }
            if (score > bestScore) {
                bestScore = score;
                best = i;
            }
        }
        if (best >= 0) {
            // Beside a collapsed side a seam is also reported when uv lies within 0.2% of the
            // range from it: on a v range of 0 to 10, below 0.02 gives side 0. A surface closed
            // both ways gets no second side here.
            if (f == 0) {
                if (uv[1] - lo[1] < 0.002 * len[1])
                    second = 0;
                else if (hi[1] - uv[1] < 0.002 * len[1])
                    second = 2;
            } else if (f == 1) {
                if (uv[0] - lo[0] < 0.002 * len[0])
                    second = 3;
                else if (hi[0] - uv[0] < 0.002 * len[0])
                    second = 1;
            }
            return best;
        }
    }
    if (f < 0)
        return -1;
    int result = -1;
    for (int i = 0; i < 4; ++i) {
        if (st.sideStatus[i] != KxsrfBDRYstat::SIDE_JOINED)
            continue;
        const double midU = 0.5 * (lo[0] + hi[0]), midV = 0.5 * (lo[1] + hi[1]);
        // Only the nearer of two opposite joined sides is tried, since both carry the same seam
        // and would otherwise both match. At most one side for each direction remains, which
        // result and second can hold.
        const bool near = i == 0   ? uv[1] < midV
                          : i == 1 ? uv[0] > midU
                          : i == 2 ? uv[1] > midV
                                   : uv[0] < midU;
        if (!near)
            continue;
        double Y[3];
        if (i == 0 || i == 2)
            pointAt(uv[0], i == 0 ? lo[1] : hi[1], Y);
        else
            pointAt(i == 3 ? lo[0] : hi[0], uv[1], Y);
        const double dd = (i == 0 || i == 2) ? dist[1] : dist[0];
        if (KxSqrDistance(X, Y, 3) <= dd * dd) {
            if (result < 0)
                result = i;
            else if (second < 0)
                second = i;
        }
    }
    return result;
}

int KxgeomBSPLsrf::SeamSideAt(const double* uv, const double* dist, int& second,
                              const Kxtolerances& tol) const
{
    // The direction is a placeholder: w is read only in the collapse branch, which skipCollapse
    // turns off.
    const double w[2] = {1.0, 0.0};
    return SpecialSideAt(uv, w, dist, second, tol, true);
}

// Tells whether the stretch ab of one side maps to a single point within dist; ab is clamped to
// the range in place. d is the direction along the side and atEnd picks the far one. It applies
// only to surfaces whose analytic form has a pole.
bool KxgeomBSPLsrf::SideRangeDegenerateP(double* ab, int d, bool atEnd, double dist) const
{
    if (kind == KIND_PLANAR || kind == KIND_CYLINDER || kind == KIND_LINEAR_REVOLUTION ||
        !FormHasPoleP(analy.get()))
        return false;
    d = d == 0 ? 0 : 1;
    const double lo = RangeStart(d), hi = RangeEnd(d);
    ab[0] = std::clamp(ab[0], lo, hi);
    ab[1] = std::clamp(ab[1], lo, hi);
    const double e = atEnd ? RangeEnd(1 - d) : RangeStart(1 - d);
    auto gap = [&](double a, double b) {
        double p[2], P[18], Q[18];
        p[d] = a;
        p[1 - d] = e;
        EvalDerivsUV(p, 0, P, nullptr, false);
        p[d] = b;
        EvalDerivsUV(p, 0, Q, nullptr, false);
        return std::sqrt(KxSqrDistance(P, Q, 3));
    };
    if (gap(ab[0], ab[1]) > dist)
        return false;
    const int side = d == 0 ? (atEnd ? 2 : 0) : (atEnd ? 1 : 3);
    const int m = SidePointCount(*this, side);
    const std::vector<double> lengths = SideSegmentLengths(*this, side);
    std::vector<int32_t> spans;
    double total = 0.0;
    const KxbsplKNOTS& kd = Knots(d);
    const int r = KxCollapsedSpans(dist, lengths.data(), m, kd, spans, total);
    if (r < 0)
        return true;
    // Ends that meet are not enough: a full circle also starts and ends at one point. Without a
    // collapsed span the stretch is taken as a real curve.
    if (r == 0)
        return false;
    // Removes the collapsed spans and checks the ends of each remaining piece. From 0 to 3 with
    // spans [0, 1] and [2, 3] collapsed, only 1 to 2 is measured; pieces shorter than ten knot
    // tolerances are ignored.
    std::vector<std::pair<double, double>> rest{{ab[0], ab[1]}};
    for (int32_t j : spans)
        KxIntervalArraySubtract(rest, kd.knots[j], kd.knots[j + 1]);
    const double tau = KxGetTolerances().SameKnotTolerance;
    for (const auto& [a, b] : rest)
        if (b - a >= 10.0 * tau && gap(a, b) > dist)
            return false;
    return true;
}
