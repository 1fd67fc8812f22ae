// Loops that step across a joined side of their surface (KxtessJOINED.h).
#include "tessellation/KxtessJOINED.h"

#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "tessellation/KxtessEXPORTint.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{

// The sides of direction d (u: 0, v: 1) that meet: the sides at u = start and end hold u fixed.
bool JoinedP(const KxsrfBDRYstat& st, int d)
{
    return d == 0 ? st.sideStatus[1] == KxsrfBDRYstat::SIDE_JOINED &&
                        st.sideStatus[3] == KxsrfBDRYstat::SIDE_JOINED
                  : st.sideStatus[0] == KxsrfBDRYstat::SIDE_JOINED &&
                        st.sideStatus[2] == KxsrfBDRYstat::SIDE_JOINED;
}

// The side of direction d a parameter lies on: 0 at the start, 1 at the end, -1 on neither.
int SideOf(const KxgeomBSPLsrf& srf, int d, double x)
{
    const double lo = srf.RangeStart(d), hi = srf.RangeEnd(d), eps = 1e-6 * (hi - lo);
    if (std::abs(x - lo) <= eps)
        return 0;
    if (std::abs(x - hi) <= eps)
        return 1;
    return -1;
}

double RingArea2(const std::vector<KxchainPT>& r)
{
    double a = 0.0;
    for (size_t k = 0, n = r.size(); k < n; ++k) {
        const double* p = r[k].uv;
        const double* q = r[(k + 1) % n].uv;
        a += p[0] * q[1] - q[0] * p[1];
    }
    return a;
}

// A piece of the chain between two jumps: its first and last point.
struct PIECE {
    size_t first = 0, count = 0;
    int startSide = -1, endSide = -1;
    double w0 = 0.0, w1 = 0.0; // where it starts and ends along its sides
};

// The piece each piece's walk along its side leads to, turning so that the face lies on the left
// of a counter-clockwise ring (orient 1) or on its right (-1): the nearest start ahead on that
// side. Empty when a piece has none or two lead to one.
std::vector<int> LinkPieces(const std::vector<PIECE>& pieces, int d, int orient, double eps)
{
    std::vector<int> next(pieces.size(), -1);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const PIECE& p = pieces[i];
        const double s = (p.endSide == 1 ? 1.0 : -1.0) * (d == 0 ? 1.0 : -1.0) * orient;
        double best = INFINITY;
        for (size_t q = 0; q < pieces.size(); ++q) {
            const double ahead = (pieces[q].w0 - p.w1) * s;
            if (pieces[q].startSide == p.endSide && ahead > -eps && ahead < best) {
                best = ahead;
                next[i] = int(q);
            }
        }
        if (next[i] < 0)
            return {};
    }
    std::vector<int> taken(pieces.size(), 0);
    for (size_t i = 0; i < pieces.size(); ++i)
        if (taken[size_t(next[i])]++ != 0)
            return {};
    return next;
}

// The points along the line where the sides meet: the ends of the pieces, the grid lines across
// it between them and, at an accuracy, the points that hold each stretch to the chord (at: the
// surface point at a place along the line).
template <class AT>
std::vector<double> LinePoints(const std::vector<PIECE>& pieces, const std::vector<double>& lines, double eps,
                               double chord, const AT& at)
{
    std::vector<double> W;
    for (const PIECE& p : pieces) {
        W.push_back(p.w0);
        W.push_back(p.w1);
    }
    std::sort(W.begin(), W.end());
    const double wLo = W.front(), wHi = W.back();
    for (const double x : lines)
        if (x > wLo + eps && x < wHi - eps)
            W.push_back(x);
    std::sort(W.begin(), W.end());
    W.erase(std::unique(W.begin(), W.end(), [eps](double a, double b) { return b - a <= eps; }), W.end());
    if (!(chord > 0.0))
        return W;
    std::vector<double> fine{W.front()};
    auto split = [&](auto&& self, double a, double b, int depth) -> void {
        double pa[3], pb[3], pm[3];
        const double m = 0.5 * (a + b);
        at(a, pa);
        at(b, pb);
        at(m, pm);
        if (!(kxtess::DistToSegment(pm, pa, pb) > chord) || depth >= 12)
            return;
        self(self, a, m, depth + 1);
        fine.push_back(m);
        self(self, m, b, depth + 1);
    };
    for (size_t k = 1; k < W.size(); ++k) {
        split(split, W[k - 1], W[k], 0);
        fine.push_back(W[k]);
    }
    return fine;
}

} // namespace

bool KxStepAcrossJoinedSideP(const KxgeomBSPLsrf& srf, int d, const double* a, const double* b,
                             const Kxtolerances& tol)
{
    if (!JoinedP(srf.GetSrfBdryStat(tol), d))
        return false;
    const int sa = SideOf(srf, d, a[d]), sb = SideOf(srf, d, b[d]);
    return sa >= 0 && sb >= 0 && sa != sb;
}

std::vector<std::vector<KxchainPT>> KxCloseAcrossJoinedSides(const KxgeomBSPLsrf& srf,
                                                             const std::vector<double>* lines,
                                                             std::vector<KxchainPT> chain, double chord,
                                                             std::deque<KxdispBDRYpt>& store,
                                                             const Kxtolerances& tol)
{
    std::vector<std::vector<KxchainPT>> out;
    const size_t n = chain.size();
    // A jump: two points of one place on opposite sides.
    auto jumps = [&](int d) {
        std::vector<size_t> at;
        for (size_t k = 0; k < n; ++k) {
            const KxchainPT& a = chain[k];
            const KxchainPT& b = chain[(k + 1) % n];
            if (a.bdry && b.bdry && a.bdry->Rep() == b.bdry->Rep() &&
                KxStepAcrossJoinedSideP(srf, d, a.uv, b.uv, tol))
                at.push_back(k);
        }
        return at;
    };
    const std::vector<size_t> across[2] = {jumps(0), jumps(1)};
    const int d = across[0].empty() ? 1 : 0;
    const std::vector<size_t>& J = across[d];
    // Jumps in both directions (or an odd number: the loop winds round the surface) are left.
    if (J.empty() || !across[1 - d].empty() || J.size() % 2 != 0) {
        out.push_back(std::move(chain));
        return out;
    }
    const int w = 1 - d; // the coordinate along the sides
    std::vector<PIECE> pieces;
    for (size_t j = 0; j < J.size(); ++j) {
        PIECE p;
        p.first = (J[j] + 1) % n;
        const size_t last = J[(j + 1) % J.size()];
        p.count = (last + n - p.first) % n + 1;
        const KxchainPT& a = chain[p.first];
        const KxchainPT& b = chain[last];
        p.startSide = SideOf(srf, d, a.uv[d]);
        p.endSide = SideOf(srf, d, b.uv[d]);
        p.w0 = a.uv[w];
        p.w1 = b.uv[w];
        pieces.push_back(p);
    }
    const double lo = srf.RangeStart(d), hi = srf.RangeEnd(d);
    const double eps = 1e-9 * (srf.RangeEnd(w) - srf.RangeStart(w));
    auto at = [&](double x, double* p) {
        double uv[2];
        uv[d] = lo;
        uv[w] = x;
        srf.EvalDerivsUV(uv, 0, p, nullptr, false);
    };
    const std::vector<double> W = LinePoints(pieces, lines[w], eps, chord, at);
    std::map<double, const KxdispBDRYpt*> records;
    auto record = [&](double x) {
        const auto it = records.find(x);
        if (it != records.end())
            return it->second;
        KxdispBDRYpt& r = store.emplace_back();
        r.uv[d] = lo;
        r.uv[w] = x;
        at(x, r.point);
        records.emplace(x, &r);
        return static_cast<const KxdispBDRYpt*>(&r);
    };
    // The rings of the orientation whose rings all turn its way.
    for (const int orient : {1, -1}) {
        const std::vector<int> next = LinkPieces(pieces, d, orient, eps);
        bool ok = !next.empty();
        std::vector<std::vector<KxchainPT>> rings;
        std::vector<uint8_t> used(pieces.size(), 0);
        for (size_t start = 0; start < pieces.size() && ok; ++start) {
            if (used[start])
                continue;
            std::vector<KxchainPT> ring;
            for (size_t i = start; !used[i]; i = size_t(next[i])) {
                used[i] = 1;
                const PIECE& p = pieces[i];
                for (size_t k = 0; k < p.count; ++k)
                    ring.push_back(chain[(p.first + k) % n]);
                const double side = p.endSide == 1 ? hi : lo;
                const double to = pieces[size_t(next[i])].w0;
                std::vector<double> between;
                for (const double x : W)
                    if (x > std::min(p.w1, to) + eps && x < std::max(p.w1, to) - eps)
                        between.push_back(x);
                if (to < p.w1)
                    std::reverse(between.begin(), between.end());
                for (const double x : between) {
                    KxchainPT c;
                    c.bdry = record(x);
                    c.uv[d] = side;
                    c.uv[w] = x;
                    ring.push_back(c);
                }
            }
            ok = ring.size() >= 3 && RingArea2(ring) * orient > 0.0;
            rings.push_back(std::move(ring));
        }
        if (ok)
            return rings;
    }
    out.push_back(std::move(chain));
    return out;
}
