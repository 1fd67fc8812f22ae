// The first stage of the export tessellation (KxtessEXPORT.h): the parameter
// grid of each face and the crossings of its edge uses with the grid lines.
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispDRAWER.h"
#include "tessellation/KxbdryOPS.h"
#include "model/KxcrvSAMPLING.h"
#include "tessellation/KxmeshSPLITS.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessEXPORTint.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

using namespace kxtess;

namespace
{

// Interior grid lines and the same-place test of crossings in the parameter
// plane: relative to the parameter range of the line's direction.
constexpr double kOnLineRel = 1e-12;
// Bisection steps that pin a crossing on its line.
constexpr int kCrossingSteps = 60;
// Sub-steps of every sample interval in which crossings are looked for.
constexpr int kCrossingSubSteps = 4;
// The part of the mean sample spacing within which a sample line gives way to a split line.
constexpr double kSplitNearSample = 0.05;
// The part of a cell's diagonals below which its inside is taken as flat.
constexpr double kTwistFloor = 1e-3;
// Steps along a degenerate use's pcurve.
constexpr int kDegenerateSteps = 32;
// A grid step shorter in the parameter than the sampling's smallest step is cut when it is longer
// in space than this many times the direction's usual step; into at most so many parts; its
// length measured along so many lines of the other direction, in so many pieces each.
constexpr double kEvenLonger = 2.0;
constexpr size_t kEvenMostParts = 64;
constexpr size_t kEvenRows = 9;
constexpr int kEvenSubSteps = 4;

// Interior grid lines that a boundary pcurve runs along are dropped when its
// edge has sample points of its own between its ends: the cells beside such a
// line would be taken as wholly inside and meshed through the grid nodes on the
// line, not through the edge's points, which the face on the other side of the
// edge uses (a crack along the edge). Without the line the edge cuts through its
// cells and they are meshed from the boundary ring. near: the distance, relative
// to the line direction's range, within which a pcurve runs along a line.
// ownPoints (edge): the edge has sample points between its ends.
template <class OwnPOINTS>
void DropLinesAlongPcurves(const KxtessBODY& job, const KxdbFACE& face, const double* lo, const double* hi,
                           std::vector<double>* lines, OwnPOINTS&& ownPoints)
{
    constexpr double near = 1e-7;
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
    while (KxdbLOOP* loop = loops.NextItem()) {
        if (job.LoopLeftOutP(*loop))
            continue;
        auto it = loop->EuIterator();
        while (KxdbEDGEuse* eu = it.NextItem()) {
            if (eu->DegenerateP() || !eu->GetEdge() || !ownPoints(eu->GetEdge()))
                continue;
            KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> pieces(eu->Pcurves());
            while (const KxgeomBSPLcrv* c = pieces.NextItem()) {
                KxgeomBOX box(2);
                c->ComputeBox(box, false);
                if (box.EmptyP())
                    continue;
                for (int d = 0; d < 2; ++d) {
                    const double eps = near * (hi[d] - lo[d]);
                    if (box.max[d] - box.min[d] > eps || box.max[1 - d] - box.min[1 - d] <= eps)
                        continue;
                    std::vector<double>& L = lines[d];
                    if (L.size() > 2)
                        L.erase(std::remove_if(
                                    L.begin() + 1, L.end() - 1,
                                    [&](double x) { return x >= box.min[d] - eps && x <= box.max[d] + eps; }),
                                L.end() - 1);
                }
            }
        }
    }
}

// The unit normal q from the first derivatives e[3..5] (u) and e[6..8] (v); zero where they give none.
void UnitNormalOf(const double* e, double* q)
{
    q[0] = e[4] * e[8] - e[5] * e[7];
    q[1] = e[5] * e[6] - e[3] * e[8];
    q[2] = e[3] * e[7] - e[4] * e[6];
    const double len = std::hypot(q[0], q[1], q[2]);
    for (int k = 0; k < 3; ++k)
        q[k] = len > 0.0 && std::isfinite(len) ? q[k] / len : 0.0;
}

// A use's pcurve runs over its own parameter range in the use's direction;
// the edge curve's parameters map onto it linearly (the identity when the
// ranges agree), and back with toUse clear.
double MapUseParam(const KxdbEDGEuse& eu, double x, bool toUse)
{
    const KxdbEDGE* e = eu.GetEdge();
    if (!e || !e->Crv())
        return x;
    const double t0 = e->Crv()->RangeStart(), t1 = e->Crv()->RangeEnd();
    const double s0 = eu.PcurveStartParam(), s1 = eu.PcurveEndParam();
    if (t0 == s0 && t1 == s1)
        return eu.Sense() == 0 ? x : t0 + t1 - x;
    const double a0 = toUse ? t0 : s0, a1 = toUse ? t1 : s1, b0 = toUse ? s0 : t0, b1 = toUse ? s1 : t1;
    const double f = a1 > a0 ? (x - a0) / (a1 - a0) : 0.0;
    return b0 + (eu.Sense() == 0 ? f : 1.0 - f) * (b1 - b0);
}

// One crossing found on a use before it becomes a boundary point.
struct Crossing {
    double s = 0.0;     // pcurve parameter
    double sLast = 0.0; // of the last crossing of its line at this place (a touch)
    double uv[2] = {0, 0};
    int line[2] = {-1, -1}; // the fixed-u line's index, the fixed-v line's index
};

// A use's crossings in pcurve order, those at one place made one: lines of both
// directions make a node; the same line twice (the use touches it) one point. Two
// lines of one direction are never one place, however near: each keeps its
// crossing, or the cell between them would lose its side on the loop.
std::vector<Crossing> MergeCrossings(std::vector<Crossing> found, double samePlace2)
{
    std::sort(found.begin(), found.end(), [](const Crossing& x, const Crossing& y) { return x.s < y.s; });
    std::vector<Crossing> merged;
    for (const Crossing& c : found) {
        if (!merged.empty()) {
            Crossing& m = merged.back();
            const double du = m.uv[0] - c.uv[0], dv = m.uv[1] - c.uv[1];
            const bool twoLines = (c.line[0] >= 0 && m.line[0] >= 0 && c.line[0] != m.line[0]) ||
                                  (c.line[1] >= 0 && m.line[1] >= 0 && c.line[1] != m.line[1]);
            if (!twoLines && du * du + dv * dv <= samePlace2) {
                for (int d = 0; d < 2; ++d) {
                    if (c.line[d] >= 0 && m.line[d] < 0) {
                        m.line[d] = c.line[d];
                        m.uv[d] = c.uv[d];
                    } else if (c.line[d] >= 0 && c.line[d] == m.line[d]) {
                        m.sLast = std::max(m.sLast, c.s);
                    }
                }
                continue;
            }
        }
        merged.push_back(c);
    }
    return merged;
}

// The pcurve parameter between sa and sb where the use meets the line (coordinate d at line), the
// use's distances from the line at the two ends being fa and fb: regula falsi with the Illinois step
// (the stale end's value halved).
double ParamOnLine(const KxdbEDGEuse& eu, int d, double line, double sa, double fa, double sb, double fb,
                   double eps)
{
    double a = sa, b = sb, mid[2];
    int stale = 0;
    double s = 0.5 * (a + b);
    for (int step = 0; step < kCrossingSteps && b - a > 0.0; ++step) {
        double m = (a * fb - b * fa) / (fb - fa);
        if (!(m > a && m < b))
            m = 0.5 * (a + b);
        eu.PcrvPoint(m, mid);
        const double fm = mid[d] - line;
        s = m;
        if (std::abs(fm) <= eps)
            break;
        if ((fm < 0.0) == (fa < 0.0)) {
            a = m;
            fa = fm;
            fb *= stale == 1 ? 0.5 : 1.0;
            stale = 1;
        } else {
            b = m;
            fb = fm;
            fa *= stale == -1 ? 0.5 : 1.0;
            stale = -1;
        }
    }
    return s;
}

// The cell column (or row) of the lines L that holds x.
int32_t CellIndex(const std::vector<double>& L, double x)
{
    const auto it = std::upper_bound(L.begin(), L.end(), x);
    return int32_t(std::clamp<ptrdiff_t>(it - L.begin() - 1, 0, ptrdiff_t(L.size()) - 2));
}

// The class bits of a crossing at pcurve parameter s, for each line it lies on
// (line[0] a fixed-u line, line[1] a fixed-v line). Class 1 is the side on the
// left of the line walked towards rising values (above a fixed-v line, before a
// fixed-u line), the other class its right side. The use passes the line
// towards one side or the other (a use that only reaches the line, or leaves
// it, passes by the side it comes from or goes to; one that touches it and
// turns back passes neither way); it arrives from a side and departs to a side,
// or along the line (or starts or ends on it: the same-place bits). So the cell
// a crossing stands for (KxdispBDRYpt::GridCell) is the cell its use comes
// from, and the cell it leaves through the crossing is the one the crossing
// closes (KxdispBDRYpt::CellCornerP). A node's fixed-u line has its bits in the
// high group. sLast: where the use crosses the same line last at this place
// (it touches the line there: the point is classed from before the first
// crossing to after the last).
int32_t ClassBits(const KxdbEDGEuse& eu, double s, double sLast, const int* line, const KxfaceGRID& g,
                  const double* range)
{
    const double s0 = eu.PcurveStartParam(), s1 = eu.PcurveEndParam();
    const double h = 1e-4 * (s1 - s0);
    double before[2], after[2];
    eu.PcrvPoint(std::max(s0, s - h), before);
    eu.PcrvPoint(std::min(s1, std::max(s, sLast) + h), after);
    const bool node = line[0] >= 0 && line[1] >= 0;
    int32_t bits = 0;
    for (int d = 0; d < 2; ++d) {
        if (line[d] < 0)
            continue;
        const double at = g.lines[d][size_t(line[d])], eps = kOnLineRel * range[d];
        // 1 on the class 1 side, -1 on the other, 0 on the line.
        const int one = d == 1 ? 1 : -1;
        auto side = [&](double x) { return x - at > eps ? one : x - at < -eps ? -one : 0; };
        const int a = side(before[d]), b = side(after[d]);
        int32_t pass = 0;
        if (a <= 0 && b > 0 && !(a == 0 && s - h > s0))
            pass = KxdispBDRYpt::kPassUp;
        else if (a < 0 && b >= 0)
            pass = KxdispBDRYpt::kPassUp;
        else if (a >= 0 && b < 0 && !(a == 0 && s - h > s0))
            pass = KxdispBDRYpt::kPassDown;
        else if (a > 0 && b <= 0)
            pass = KxdispBDRYpt::kPassDown;
        // Along the line on both sides: the side on the left of the way it runs
        // there (the side its face lies on), so that the cell it stands for is
        // the one that holds its face.
        const double run = after[1 - d] - before[1 - d], epsRun = kOnLineRel * range[1 - d];
        if (a == 0 && b == 0 && std::abs(run) > epsRun)
            pass = run > 0.0 ? KxdispBDRYpt::kPassUp : KxdispBDRYpt::kPassDown;
        pass |= a == 0  ? KxdispBDRYpt::kArriveSame
                : a > 0 ? KxdispBDRYpt::kArriveOne
                        : KxdispBDRYpt::kArriveOther;
        pass |= b == 0  ? KxdispBDRYpt::kDepartSame
                : b > 0 ? KxdispBDRYpt::kDepartOne
                        : KxdispBDRYpt::kDepartOther;
        bits |= node && d == 0 ? pass << KxdispBDRYpt::kHighShift : pass;
    }
    return bits;
}

// The points of every line in order along it; places closer than a part of the
// range in ten million by where their pcurves run just beside them.
void SortLinePoints(KxfaceGRID& g, const double* range)
{
    for (int family = 0; family < 2; ++family) {
        const int along = 1 - family; // a fixed-u line runs along v
        for (std::vector<KxdispBDRYpt*>& pts : g.linePts[family]) {
            if (pts.size() < 2)
                continue;
            std::vector<std::pair<KxbdryCROSS, KxdispBDRYpt*>> keyed;
            for (KxdispBDRYpt* p : pts) {
                double uv[2];
                p->GridUv(uv, g);
                KxbdryCROSS c;
                c.use = p->use;
                c.s = p->use && p->edge ? UseParamOfCrv(*p->use, p->param) : p->param;
                c.key = uv[along];
                keyed.emplace_back(c, p);
            }
            const KxBdryCrossLess less{1e-7 * range[along], along};
            std::stable_sort(keyed.begin(), keyed.end(),
                             [&less](const auto& a, const auto& b) { return less(a.first, b.first); });
            for (size_t k = 0; k < pts.size(); ++k)
                pts[k] = keyed[k].second;
        }
    }
}

} // namespace

namespace kxtess
{

// The grid lines of one direction: the sample values and the split values
// inside the range, ascending, the range's ends first and last.
std::vector<double> GridLines(const std::vector<double>& samples, const std::vector<double>& splits,
                              double lo, double hi)
{
    std::vector<double> out{lo};
    // A split line (through a hole) takes the place of a sample line that lies a
    // small part of the sample spacing from it: the sliver column between the two
    // came out with facets across the hole where its loop crosses both lines.
    const double spacing = (hi - lo) / double(std::max<size_t>(samples.size(), 1));
    const double near = kSplitNearSample * spacing;
    std::vector<double> all;
    for (double x : samples)
        if (std::none_of(splits.begin(), splits.end(), [&](double y) { return std::abs(x - y) < near; }))
            all.push_back(x);
    all.insert(all.end(), splits.begin(), splits.end());
    std::sort(all.begin(), all.end());
    const double eps = kOnLineRel * (hi - lo);
    for (double x : all)
        if (x > out.back() + eps && x < hi - eps)
            out.push_back(x);
    out.push_back(hi);
    return out;
}

void ThinGridLines(const KxgeomBSPLsrf& srf, std::vector<double>* lines, const std::vector<double>* keep,
                   const KxtessACCURACY& acc)
{
    if (!(acc.chord > 0.0) || !std::isfinite(acc.chord))
        return;
    const std::vector<double> all[2] = {lines[0], lines[1]};
    const bool angle = acc.angle > 0.0;
    const double cosAngle = angle ? std::cos(acc.angle) : -1.0;
    // The surface point (and unit normal) at (u, v); false where it is no finite point.
    auto sample = [&](const double* uv, double* p, double* q) {
        double e[9];
        srf.EvalDerivsUV(uv, angle ? 1 : 0, e, nullptr, false);
        std::copy_n(e, 3, p);
        if (angle) {
            // Where the derivatives across the point vanish (a pole) the cross
            // product is rounding: the point has no normal to hold lines apart.
            UnitNormalOf(e, q);
            const double su = std::hypot(e[3], e[4], e[5]), sv = std::hypot(e[6], e[7], e[8]);
            const double cross =
                std::hypot(e[4] * e[8] - e[5] * e[7], e[5] * e[6] - e[3] * e[8], e[3] * e[7] - e[4] * e[6]);
            if (!(cross > kTwistFloor * std::max(su, sv) * std::max(su, sv)))
                std::fill_n(q, 3, 0.0);
        }
        return std::isfinite(p[0] + p[1] + p[2]);
    };
    // The grid's nodes lie on the lines of both directions: each is evaluated once,
    // for whichever direction is thinned first.
    const size_t nu = all[0].size(), nv = all[1].size();
    std::vector<double> nodePts, nodeNrm;
    std::vector<uint8_t> nodeDone;
    if ((nu > 2 && nv > 0) || (nv > 2 && nu > 0)) {
        nodePts.resize(3 * nu * nv);
        nodeNrm.resize(angle ? 3 * nu * nv : 0);
        nodeDone.assign(nu * nv, 0);
    }
    for (int d = 0; d < 2; ++d) {
        const std::vector<double>& L = all[d];
        const std::vector<double>& rows = all[1 - d];
        const size_t n = L.size(), m = 2 * n - 1, nr = rows.size();
        if (n <= 2 || nr == 0)
            continue;
        // Surface points (and unit normals) at the lines (even indices) and
        // half-way between each two (odd), on every line of the other direction.
        std::vector<double> pts(3 * m * nr), nrm(angle ? 3 * m * nr : 0);
        bool finite = true;
        for (size_t i = 0; i < m && finite; ++i) {
            const double x = i % 2 == 0 ? L[i / 2] : 0.5 * (L[i / 2] + L[i / 2 + 1]);
            for (size_t r = 0; r < nr; ++r) {
                double uv[2];
                uv[d] = x;
                uv[1 - d] = rows[r];
                double* p = &pts[3 * (i * nr + r)];
                double* q = angle ? &nrm[3 * (i * nr + r)] : nullptr;
                if (i % 2 == 0) {
                    const size_t node = d == 0 ? (i / 2) * nv + r : r * nv + i / 2;
                    double* np = &nodePts[3 * node];
                    double* nq = angle ? &nodeNrm[3 * node] : nullptr;
                    if (!nodeDone[node]) {
                        sample(uv, np, nq);
                        nodeDone[node] = 1;
                    }
                    std::copy_n(np, 3, p);
                    if (angle)
                        std::copy_n(nq, 3, q);
                    finite = finite && std::isfinite(p[0] + p[1] + p[2]);
                } else {
                    finite = sample(uv, p, q) && finite;
                }
            }
        }
        if (!finite)
            continue;
        const double eps = kOnLineRel * (L.back() - L.front());
        auto mustStay = [&](size_t j) {
            return j + 1 == n || std::any_of(keep[d].begin(), keep[d].end(),
                                             [&](double y) { return std::abs(L[j] - y) <= eps; });
        };
        // Whether the step from line a to line b holds everything between them.
        auto stepFine = [&](size_t a, size_t b) {
            for (size_t r = 0; r < nr; ++r) {
                const double* pa = &pts[3 * (2 * a * nr + r)];
                const double* pb = &pts[3 * (2 * b * nr + r)];
                for (size_t i = 2 * a + 1; i < 2 * b; ++i) {
                    if (DistToSegment(&pts[3 * (i * nr + r)], pa, pb) > acc.chord)
                        return false;
                }
                if (angle) {
                    const double* na = &nrm[3 * (2 * a * nr + r)];
                    for (size_t i = 2 * a + 1; i <= 2 * b; ++i) {
                        const double* ni = &nrm[3 * (i * nr + r)];
                        const double dot = na[0] * ni[0] + na[1] * ni[1] + na[2] * ni[2];
                        if (dot != 0.0 && dot < cosAngle)
                            return false;
                    }
                }
            }
            return true;
        };
        std::vector<double> out{L.front()};
        size_t last = 0;
        for (size_t j = 1; j < n; ++j) {
            if (mustStay(j) || !stepFine(last, j + 1)) {
                out.push_back(L[j]);
                last = j;
            }
        }
        lines[d] = std::move(out);
    }
}

void EvenShortSpanLines(const KxgeomBSPLsrf& srf, std::vector<double>* lines, size_t maxNodes)
{
    for (int d = 0; d < 2; ++d) {
        const std::vector<double>& L = lines[d];
        const std::vector<double>& rows = lines[1 - d];
        const size_t n = L.size();
        if (n < 3 || rows.empty())
            continue;
        const double minStep = KxSampleMinStep(L.back() - L.front());
        std::vector<size_t> shortSteps;
        for (size_t k = 0; k + 1 < n; ++k)
            if (L[k + 1] - L[k] < minStep)
                shortSteps.push_back(k);
        if (shortSteps.empty() || shortSteps.size() + 1 >= n)
            continue;
        // The length in space of each step, the longest along a few lines of the other direction
        // (a polyline through points inside the step, as the step may bend).
        const size_t nr = std::min(rows.size(), kEvenRows);
        std::vector<double> len(n - 1, 0.0);
        bool finite = true;
        for (size_t r = 0; r < nr && finite; ++r) {
            const double y = rows[nr == 1 ? 0 : r * (rows.size() - 1) / (nr - 1)];
            double prev[3] = {0.0, 0.0, 0.0};
            for (size_t k = 0; k + 1 < n && finite; ++k) {
                double sum = 0.0;
                for (int j = 0; j <= kEvenSubSteps; ++j) {
                    double uv[2], e[9];
                    uv[d] = L[k] + (L[k + 1] - L[k]) * j / kEvenSubSteps;
                    uv[1 - d] = y;
                    srf.EvalDerivsUV(uv, 0, e, nullptr, false);
                    finite = finite && std::isfinite(e[0] + e[1] + e[2]);
                    if (j > 0)
                        sum += Dist3(prev, e);
                    std::copy_n(e, 3, prev);
                }
                len[k] = std::max(len[k], sum);
            }
        }
        if (!finite)
            continue;
        // The spacing the sampling gave the direction where its step did not hold it back.
        std::vector<double> regular;
        for (size_t k = 0; k + 1 < n; ++k)
            if (!(L[k + 1] - L[k] < minStep) && len[k] > 0.0)
                regular.push_back(len[k]);
        if (regular.empty())
            continue;
        std::nth_element(regular.begin(), regular.begin() + regular.size() / 2, regular.end());
        const double spacing = regular[regular.size() / 2];
        std::vector<size_t> parts(n - 1, 1);
        size_t added = 0;
        for (size_t k : shortSteps)
            if (len[k] > kEvenLonger * spacing) {
                parts[k] = std::min<size_t>(kEvenMostParts, static_cast<size_t>(std::ceil(len[k] / spacing)));
                added += parts[k] - 1;
            }
        if (added == 0 || (n + added) * rows.size() > maxNodes)
            continue;
        std::vector<double> out{L.front()};
        for (size_t k = 0; k + 1 < n; ++k) {
            for (size_t j = 1; j < parts[k]; ++j)
                out.push_back(L[k] + (L[k + 1] - L[k]) * double(j) / double(parts[k]));
            out.push_back(L[k + 1]);
        }
        lines[d] = std::move(out);
    }
}

void RefineGridLines(const KxgeomBSPLsrf& srf, std::vector<double>* lines, const KxtessACCURACY& acc,
                     size_t maxNodes)
{
    const bool chord = acc.chord > 0.0 && std::isfinite(acc.chord);
    const bool angle = acc.angle > 0.0;
    if (!chord && !angle)
        return;
    // Point and unit normal at (u, v); false when not finite.
    auto eval = [&](double u, double v, double* p, double* n) {
        const double uv[2] = {u, v};
        double e[9];
        srf.EvalDerivsUV(uv, 1, e, nullptr, false);
        std::copy_n(e, 3, p);
        UnitNormalOf(e, n);
        return std::isfinite(p[0] + p[1] + p[2]);
    };
    // A corner normal of zero (a collapsed side) gives no turn.
    auto turned = [&](const double* a, const double* b) {
        if (a[0] == 0.0 && a[1] == 0.0 && a[2] == 0.0)
            return false;
        if (b[0] == 0.0 && b[1] == 0.0 && b[2] == 0.0)
            return false;
        return AngleBetween(a, b) > 0.5 * acc.angle; // the centre: half way across the cell
    };
    // The largest distance of the surface half way along a side of the cell
    // (u0, u1) x (v0, v1) from that side's chord.
    auto SideSag = [&](double u0, double u1, double v0, double v1, const double* p00, const double* p10,
                       const double* p01, const double* p11) {
        const double um = 0.5 * (u0 + u1), vm = 0.5 * (v0 + v1);
        const double at[4][2] = {{um, v0}, {um, v1}, {u0, vm}, {u1, vm}};
        const double* ends[4][2] = {{p00, p10}, {p01, p11}, {p00, p01}, {p10, p11}};
        double worst = 0.0;
        for (int k = 0; k < 4; ++k) {
            double p[3], n[3];
            if (eval(at[k][0], at[k][1], p, n))
                worst = std::max(worst, DistToSegment(p, ends[k][0], ends[k][1]));
        }
        return worst;
    };
    // Whether a side of the range collapses to a point: the lines meeting there
    // are left as the sample grid has them (an added one would end in slivers).
    auto PoleP = [](const std::vector<double>& pts, size_t nu, size_t nv) {
        auto length = [&](size_t i0, size_t j0, size_t di, size_t dj, size_t n) {
            double sum = 0.0;
            for (size_t k = 0; k + 1 < n; ++k)
                sum += Dist3(&pts[3 * ((i0 + k * di) * nv + j0 + k * dj)],
                             &pts[3 * ((i0 + (k + 1) * di) * nv + j0 + (k + 1) * dj)]);
            return sum;
        };
        const double sides[4] = {length(0, 0, 1, 0, nu), length(0, nv - 1, 1, 0, nu), length(0, 0, 0, 1, nv),
                                 length(nu - 1, 0, 0, 1, nv)};
        const double most = *std::max_element(sides, sides + 4);
        return std::any_of(sides, sides + 4, [&](double l) { return l <= kTwistFloor * most; });
    };
    constexpr int kPasses = 12;
    for (int pass = 0; pass < kPasses; ++pass) {
        std::vector<double>& U = lines[0];
        std::vector<double>& V = lines[1];
        const size_t nu = U.size(), nv = V.size();
        if (nu < 2 || nv < 2)
            return;
        std::vector<double> pts(3 * nu * nv), nrm(3 * nu * nv);
        for (size_t i = 0; i < nu; ++i)
            for (size_t j = 0; j < nv; ++j)
                if (!eval(U[i], V[j], &pts[3 * (i * nv + j)], &nrm[3 * (i * nv + j)]))
                    return;
        if (pass == 0 && PoleP(pts, nu, nv))
            return;
        std::vector<char> split[2] = {std::vector<char>(nu - 1, 0), std::vector<char>(nv - 1, 0)};
        bool any = false;
        for (size_t i = 0; i + 1 < nu; ++i)
            for (size_t j = 0; j + 1 < nv; ++j) {
                const double* p00 = &pts[3 * (i * nv + j)];
                const double* p10 = &pts[3 * ((i + 1) * nv + j)];
                const double* p01 = &pts[3 * (i * nv + j + 1)];
                const double* p11 = &pts[3 * ((i + 1) * nv + j + 1)];
                double c[3], cn[3];
                if (!eval(0.5 * (U[i] + U[i + 1]), 0.5 * (V[j] + V[j + 1]), c, cn))
                    return;
                double m0[3], m1[3];
                for (int k = 0; k < 3; ++k) {
                    m0[k] = 0.5 * (p00[k] + p11[k]);
                    m1[k] = 0.5 * (p10[k] + p01[k]);
                }
                const double off = std::max(Dist3(c, m0), Dist3(c, m1));
                // A cell with a side collapsed (a pole) turns round its point: the
                // lines there are the sample grid's.
                const double diag = Dist3(p00, p11) + Dist3(p10, p01);
                const bool collapsed =
                    Dist3(p00, p10) <= kTwistFloor * diag || Dist3(p01, p11) <= kTwistFloor * diag ||
                    Dist3(p00, p01) <= kTwistFloor * diag || Dist3(p10, p11) <= kTwistFloor * diag;
                if (collapsed)
                    continue;
                bool bad = chord && off > acc.chord;
                if (!bad && angle)
                    for (size_t a : {i * nv + j, (i + 1) * nv + j, i * nv + j + 1, (i + 1) * nv + j + 1})
                        bad = bad || turned(&nrm[3 * a], cn);
                // The lines hold the bending along them (the sample grid, the thinning
                // and the facet refinement measure it there); a cell is split only
                // when its inside leaves the diagonals by more than its sides leave
                // their chords: the sheet twists between the lines.
                bad = bad && off > 2.0 * SideSag(U[i], U[i + 1], V[j], V[j + 1], p00, p10, p01, p11) +
                                       kTwistFloor * diag;
                if (!bad)
                    continue;
                const double su = Dist3(p00, p10) + Dist3(p01, p11), sv = Dist3(p00, p01) + Dist3(p10, p11);
                split[su >= sv ? 0 : 1][su >= sv ? i : j] = 1;
                any = true;
            }
        if (!any)
            return;
        std::vector<double> next[2];
        for (int d = 0; d < 2; ++d) {
            const std::vector<double>& L = lines[d];
            next[d].push_back(L.front());
            for (size_t k = 0; k + 1 < L.size(); ++k) {
                if (split[d][k])
                    next[d].push_back(0.5 * (L[k] + L[k + 1]));
                next[d].push_back(L[k + 1]);
            }
        }
        if (next[0].size() * next[1].size() > maxNodes)
            return;
        lines[0] = std::move(next[0]);
        lines[1] = std::move(next[1]);
    }
}

double SampleCellAngle(double f)
{
    // The turning below which the sampling gives a span a single cell: where its
    // count rule, (sqrt(A) + 0.6 f - 0.7) (1.8 - 0.2 f + 10.8 f^2), reaches 1.
    const double gain = 1.8 - 0.2 * f + 10.8 * f * f;
    const double root = gain > 0.0 ? 1.0 / gain - (0.6 * f - 0.7) : 0.0;
    return root > 0.0 ? root * root : 0.0;
}

double UseParamOfCrv(const KxdbEDGEuse& eu, double t)
{
    return MapUseParam(eu, t, true);
}

double CrvParamOfUse(const KxdbEDGEuse& eu, double s)
{
    return MapUseParam(eu, s, false);
}

} // namespace kxtess

void KxFaceGridBuild(KxtessBODY& job, size_t fi, Kxtolerances& tol)
{
    KxdbFACE& face = *job.walk_.Face(fi);
    KxfaceGRID& g = job.grids_[fi];
    KxgeomBSPLsrf* srf = face.GetSurface();
    if (!KxTessFaceSupportedP(face))
        throw std::runtime_error("face surface not meshed by this build");
    const KxmeshINFO* shared = srf->meshInfo.get();
    KxmeshINFO info = shared ? KxmeshINFO(*shared) : KxmeshINFO();
    int loopCount = 0;
    {
        KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
        while (KxdbLOOP* l = loops.NextItem())
            loopCount += l->EuCount() > 0 && !job.LoopLeftOutP(*l) ? 1 : 0;
    }
    // Grid lines through every hole, so that no hole lies inside one cell.
    if (loopCount > 1)
        KxMeshInfoAddHoleSplits(info, face, [&job](const KxdbLOOP& l) { return job.LoopLeftOutP(l); });
    g.lines[0] = GridLines(info.sampleValues[0], info.splitValues[0], srf->RangeStart(0), srf->RangeEnd(0));
    g.lines[1] = GridLines(info.isoValues[1], info.splitValues[1], srf->RangeStart(1), srf->RangeEnd(1));
    EvenShortSpanLines(*srf, g.lines);
    if (job.thin_)
        ThinGridLines(*srf, g.lines, info.splitValues, job.Accuracy());
    // Without a chord the cells are held to the angle, or to the turning the sample
    // grid gives one cell; with one, the facet refinement holds them to it.
    if (!(job.Accuracy().chord > 0.0))
        RefineGridLines(*srf, g.lines,
                        KxtessACCURACY{0.0, job.Accuracy().angle > 0.0
                                                ? job.Accuracy().angle
                                                : SampleCellAngle(KxGetModelHolder().surfaceQuality)});
    {
        const double lo[2] = {srf->RangeStart(0), srf->RangeStart(1)},
                     hi[2] = {srf->RangeEnd(0), srf->RangeEnd(1)};
        DropLinesAlongPcurves(job, face, lo, hi, g.lines, [&](const KxdbEDGE* e) {
            const std::vector<double>* ts = job.EdgeSamples(e);
            return ts && ts->size() > 2;
        });
    }
    const double range[2] = {srf->RangeEnd(0) - srf->RangeStart(0), srf->RangeEnd(1) - srf->RangeStart(1)};
    // Crossings closer than this in the parameter plane are one place.
    const double samePlace2 = 2.5 * std::pow(tol.CompAcc() * std::max(range[0], range[1]), 2.0);

    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
    while (KxdbLOOP* loop = loops.NextItem()) {
        if (job.LoopLeftOutP(*loop) || loop->EuCount() == 0)
            continue;
        auto it = loop->EuIterator();
        while (KxdbEDGEuse* eu = it.NextItem()) {
            if (!eu->HasPcurvesP())
                throw std::runtime_error("edge use without parameter-space curve");
            // Pcurve parameters to look between, ascending.
            std::vector<double> ss;
            const double s0 = eu->PcurveStartParam(), s1 = eu->PcurveEndParam();
            const KxdbEDGE* e = eu->GetEdge();
            const std::vector<double>* ts = e ? job.EdgeSamples(e) : nullptr;
            if (ts && ts->size() >= 2) {
                for (double t : *ts)
                    ss.push_back(UseParamOfCrv(*eu, t));
                std::sort(ss.begin(), ss.end());
            } else {
                for (int k = 0; k <= kDegenerateSteps; ++k)
                    ss.push_back(s0 + (s1 - s0) * k / kDegenerateSteps);
            }
            std::vector<Crossing> found;
            double pa[2];
            eu->PcrvPoint(ss.front(), pa);
            double sa = ss.front();
            for (size_t k = 1; k < ss.size(); ++k)
                for (int sub = 1; sub <= kCrossingSubSteps; ++sub) {
                    const double sb = ss[k - 1] + (ss[k] - ss[k - 1]) * sub / kCrossingSubSteps;
                    double pb[2];
                    eu->PcrvPoint(sb, pb);
                    for (int d = 0; d < 2; ++d) {
                        const std::vector<double>& L = g.lines[d];
                        const double eps = kOnLineRel * range[d];
                        // Lines above the lower end and up to the upper end: a
                        // point on a line is crossed in the piece that reaches it
                        // going up, or in the one that leaves it going down.
                        const double lo = std::min(pa[d], pb[d]) + eps, hi = std::max(pa[d], pb[d]) + eps;
                        auto first = std::upper_bound(L.begin() + 1, L.end() - 1, lo);
                        for (auto l = first; l < L.end() - 1 && *l <= hi; ++l) {
                            Crossing c;
                            if (std::abs(pa[d] - *l) <= eps) {
                                c.s = sa;
                            } else if (std::abs(pb[d] - *l) <= eps) {
                                c.s = sb;
                            } else {
                                c.s = ParamOnLine(*eu, d, *l, sa, pa[d] - *l, sb, pb[d] - *l, eps);
                            }
                            c.sLast = c.s;
                            eu->PcrvPoint(c.s, c.uv);
                            c.uv[d] = *l;
                            c.line[d] = int(l - L.begin());
                            found.push_back(c);
                        }
                    }
                    sa = sb;
                    std::copy_n(pb, 2, pa);
                }
            const std::vector<Crossing> merged = MergeCrossings(std::move(found), samePlace2);
            std::vector<KxdispBDRYpt*>& out = g.crossings[eu];
            for (const Crossing& c : merged) {
                KxdispBDRYpt& p = g.points.emplace_back();
                p.use = eu;
                p.edge = e;
                p.param = e ? CrvParamOfUse(*eu, c.s) : c.s;
                std::copy_n(c.uv, 2, p.uv);
                // The curve parameter of the crossing: the curve point nearest the
                // surface point on the line (a pcurve need not run with its curve's
                // parameter).
                p.EdgeCrvParam(*srf, p.param, tol);
                p.flags = c.line[0] >= 0 && c.line[1] >= 0 ? KxdispBDRYpt::kCrossNode
                          : c.line[0] >= 0                 ? KxdispBDRYpt::kCrossU
                                                           : KxdispBDRYpt::kCrossV;
                // Its lines, and for a line crossing the cell column or row it lies in.
                p.gridJ = c.line[0] >= 0 ? c.line[0] : CellIndex(g.lines[0], c.uv[0]);
                p.gridI = c.line[1] >= 0 ? c.line[1] : CellIndex(g.lines[1], c.uv[1]);
                p.GridUv(p.uv, g);
                p.flags |= ClassBits(*eu, c.s, c.sLast, c.line, g, range);
                if (!(e && e->Crv()))
                    p.vertex = eu->GetVertex();
                KxEdgeUseParamPos(p, p.point);
                out.push_back(&p);
                KxGridRegisterPt(g, &p);
            }
        }
    }
    SortLinePoints(g, range);
}

std::vector<KxfaceGRID::SPAN> KxfaceGRID::MeshRow(const KxgeomBSPLsrf& srf, int family, bool drawing) const
{
    std::vector<SPAN> spans;
    // Fixed-v lines hold their points in linePts[1] and run along u.
    const int lists = family == 0 ? 1 : 0, along = family == 0 ? 0 : 1;
    const std::vector<double>& across = lines[along];
    KxdispDRAWER* gl = drawing ? KxGetDispDrawer() : nullptr;
    auto winding = [family](const KxdispBDRYpt& p) {
        int32_t bits = p.flags;
        if (family == 1 && (p.flags & KxdispBDRYpt::kCrossNode))
            bits >>= KxdispBDRYpt::kHighShift;
        // A point with the line on both sides does not cross it.
        const int32_t along = KxdispBDRYpt::kArriveSame | KxdispBDRYpt::kDepartSame;
        if ((bits & along) == along)
            return 0;
        const bool up = (bits & KxdispBDRYpt::kPassUp) != 0, down = (bits & KxdispBDRYpt::kPassDown) != 0;
        return up == down ? 0 : up ? 1 : -1;
    };
    for (size_t k = 0; k < linePts[lists].size(); ++k) {
        const std::vector<KxdispBDRYpt*>& pts = linePts[lists][k];
        int w = 0;
        const KxdispBDRYpt* open = nullptr;
        for (const KxdispBDRYpt* p : pts) {
            const int was = w;
            w += winding(*p);
            if (was == 0 && w != 0)
                open = p;
            else if (was != 0 && w == 0 && open)
                spans.push_back(SPAN{int(k), open, p});
        }
    }
    if (!gl || spans.empty())
        return spans;
    gl->Begin(KxdispDRAWER::Lines);
    for (const SPAN& sp : spans) {
        double a[2], b[2];
        sp.from->GridUv(a, *this);
        sp.to->GridUv(b, *this);
        double last[3], at[3];
        std::copy_n(sp.from->point, 3, last);
        for (auto it = std::upper_bound(across.begin(), across.end(), a[along]);
             it != across.end() && *it < b[along]; ++it) {
            double uv[2] = {a[0], a[1]};
            uv[along] = *it;
            srf.EvalDerivsUV(uv, 0, at, nullptr, false);
            gl->Vertex(last);
            gl->Vertex(at);
            std::copy_n(at, 3, last);
        }
        gl->Vertex(last);
        gl->Vertex(sp.to->point);
    }
    gl->End();
    return spans;
}
