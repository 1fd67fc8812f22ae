#include "tessellation/KxfaceTRIANG.h"

#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdispDRAWER.h"
#include "model/KxfacetREC.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessJOINED.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <unordered_map>

namespace
{

using Ring = std::vector<const KxtriVERTEX*>;

// Loops and cells are named apart by this much in selection names.
constexpr uint32_t kLoopNameBase = 10000;

double RingArea2(const Ring& c)
{
    double a = 0.0;
    for (size_t i = 0, n = c.size(); i < n; ++i) {
        const double* p = c[i]->uv;
        const double* q = c[(i + 1) % n]->uv;
        a += p[0] * q[1] - q[0] * p[1];
    }
    return a;
}

// Whether segments ab and cd cross properly (touching at ends does not count).
bool SegmentsCrossP(const double* a, const double* b, const double* c, const double* d)
{
    auto orient = [](const double* p, const double* q, const double* r) {
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
    };
    const double d1 = orient(a, b, c), d2 = orient(a, b, d), d3 = orient(c, d, a), d4 = orient(c, d, b);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

bool CrossesAnyP(const double* a, const double* b, const std::vector<const Ring*>& rings)
{
    for (const Ring* r : rings)
        for (size_t i = 0, n = r->size(); i < n; ++i)
            if (SegmentsCrossP(a, b, (*r)[i]->uv, (*r)[(i + 1) % n]->uv))
                return true;
    return false;
}

// Whether p lies inside the closed ring (even-odd).
bool InsideRingP(const double* p, const Ring& r)
{
    bool in = false;
    for (size_t i = 0, n = r.size(); i < n; ++i) {
        const double* a = r[i]->uv;
        const double* b = r[(i + 1) % n]->uv;
        if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < a[0] + (p[1] - a[1]) / (b[1] - a[1]) * (b[0] - a[0]))
            in = !in;
    }
    return in;
}

// Joins holes (clockwise rings) into an outer ring by slits: each hole,
// rightmost first, from its rightmost point to the nearest point of the ring
// so far that the slit reaches without crossing any ring.
Ring JoinHoles(Ring outer, std::vector<Ring> holes)
{
    auto maxU = [](const Ring& h) {
        size_t best = 0;
        for (size_t i = 1; i < h.size(); ++i)
            if (h[i]->uv[0] > h[best]->uv[0])
                best = i;
        return best;
    };
    std::sort(holes.begin(), holes.end(),
              [&](const Ring& a, const Ring& b) { return a[maxU(a)]->uv[0] > b[maxU(b)]->uv[0]; });
    for (size_t h = 0; h < holes.size(); ++h) {
        const Ring& hole = holes[h];
        const size_t hi = maxU(hole);
        std::vector<const Ring*> rings{&outer};
        for (size_t k = h; k < holes.size(); ++k)
            rings.push_back(&holes[k]);
        size_t best = outer.size();
        double bestD = INFINITY;
        for (size_t i = 0; i < outer.size(); ++i) {
            const double du = outer[i]->uv[0] - hole[hi]->uv[0], dv = outer[i]->uv[1] - hole[hi]->uv[1];
            const double d = du * du + dv * dv;
            if (d < bestD && !CrossesAnyP(hole[hi]->uv, outer[i]->uv, rings)) {
                bestD = d;
                best = i;
            }
        }
        if (best == outer.size())
            throw std::runtime_error("hole not reachable from the outer loop");
        Ring joined(outer.begin(), outer.begin() + ptrdiff_t(best) + 1);
        for (size_t k = 0; k <= hole.size(); ++k)
            joined.push_back(hole[(hi + k) % hole.size()]);
        joined.insert(joined.end(), outer.begin() + ptrdiff_t(best), outer.end());
        outer = std::move(joined);
    }
    return outer;
}

// The loop whose chains enclose the largest area together.
size_t LargestLoop(const std::vector<Ring>& chains, const std::vector<size_t>& loopOf, size_t loopCount)
{
    std::vector<double> area(loopCount, 0.0);
    for (size_t i = 0; i < chains.size(); ++i)
        area[loopOf[i]] += RingArea2(chains[i]);
    size_t largest = 0;
    for (size_t i = 1; i < loopCount; ++i)
        if (std::abs(area[i]) > std::abs(area[largest]))
            largest = i;
    return largest;
}

int LineIndex(const std::vector<double>& L, double x)
{
    const auto it = std::lower_bound(L.begin(), L.end(), x);
    return it != L.end() && *it == x ? int(it - L.begin()) : -1;
}

} // namespace

void KxUncrossLineOrder(const std::vector<std::vector<const KxtriVERTEX*>>& chains,
                        const std::vector<double>* lines)
{
    constexpr double kHair = 1e-3;
    struct PASS {
        size_t line;
        double at;
        KxtriVERTEX* v; // the chain point on the line where the pass is at one; null elsewhere
        int dir;        // +1 where the face is entered walking up the line
    };
    std::vector<PASS> passes;
    for (int k = 0; k < 2; ++k) {
        // k = 0: fixed-u lines, walked with increasing v; k = 1: fixed-v lines, with increasing u.
        const std::vector<double>& L = lines[k];
        const std::vector<double>& other = lines[1 - k];
        passes.clear();
        for (const std::vector<const KxtriVERTEX*>& chain : chains)
            for (size_t m = 0, n = chain.size(); m < n; ++m) {
                KxtriVERTEX* a = const_cast<KxtriVERTEX*>(chain[m]);
                KxtriVERTEX* b = const_cast<KxtriVERTEX*>(chain[(m + 1) % n]);
                const double lo = std::min(a->uv[k], b->uv[k]), hi = std::max(a->uv[k], b->uv[k]);
                // The lines c with lo <= c < hi.
                for (auto it = std::lower_bound(L.begin(), L.end(), lo); it != L.end() && *it < hi; ++it) {
                    const double c = *it;
                    KxtriVERTEX* on = a->uv[k] == c ? a : b->uv[k] == c ? b : nullptr;
                    const double at = on ? on->uv[1 - k]
                                         : a->uv[1 - k] + (c - a->uv[k]) / (b->uv[k] - a->uv[k]) *
                                                              (b->uv[1 - k] - a->uv[1 - k]);
                    // A loop that passes a fixed-u line going right, or a fixed-v line going
                    // down, enters the face (outer loops run counter-clockwise, holes clockwise).
                    const int dir = (k == 0 ? b->uv[k] > a->uv[k] : b->uv[k] < a->uv[k]) ? 1 : -1;
                    passes.push_back({size_t(it - L.begin()), at, on, dir});
                }
            }
        std::sort(passes.begin(), passes.end(), [](const PASS& x, const PASS& y) {
            return x.line != y.line ? x.line < y.line : x.at < y.at;
        });
        for (size_t first = 0, last = 0; first < passes.size(); first = last) {
            while (last < passes.size() && passes[last].line == passes[first].line)
                ++last;
            PASS* p = passes.data() + first;
            const size_t count = last - first;
            int w = 0;
            for (size_t m = 0; m < count; ++m) {
                if (w + p[m].dir >= 0 && w + p[m].dir <= 1) {
                    w += p[m].dir;
                    continue;
                }
                if (m + 1 >= count)
                    break;
                const int swapped = w + p[m + 1].dir;
                const auto cell = std::upper_bound(other.begin(), other.end(), p[m].at);
                const double side = cell != other.begin() && cell != other.end() ? *cell - *(cell - 1) : 0.0;
                // Two points that each pass the line once (not where a loop touches it).
                const bool once = p[m].v && p[m + 1].v && p[m].v != p[m + 1].v &&
                                  (m == 0 || p[m - 1].v != p[m].v) &&
                                  (m + 2 >= count || p[m + 2].v != p[m + 1].v);
                if (swapped < 0 || swapped > 1 || !once || !(p[m + 1].at - p[m].at <= kHair * side))
                    break;
                std::swap(p[m].v->uv[1 - k], p[m + 1].v->uv[1 - k]);
                std::swap(p[m].v, p[m + 1].v);
                std::swap(p[m].dir, p[m + 1].dir);
                w = swapped;
            }
        }
    }
}

KxfaceTRIANG::KxfaceTRIANG(const KxtessBODY& job, size_t face, Kxtolerances& tol, void* user)
    : KxfaceTRIANG(job, face, tol, nullptr, nullptr, user)
{
}

KxfaceTRIANG::KxfaceTRIANG(const KxtessBODY& job, size_t face, Kxtolerances& tol, Callback facet,
                           Callback completion, void* user)
    : job_(job), faceIndex_(face), face_(*job.Face(face)), facet_(facet), completion_(completion), user_(user)
{
    if (face_.bad || job.FailedP(face) || !KxTessFaceSupportedP(face_))
        return;
    const KxfaceGRID& g = job.Grid(face);
    if (g.lines[0].size() < 2 || g.lines[1].size() < 2)
        return;
    lines_[0] = g.lines[0];
    lines_[1] = g.lines[1];
    reversed_ = face_.reversed != 0;
    srf_ = face_.GetSurface();
    SetUp(tol);
}

KxtriVERTEX* KxfaceTRIANG::NewVertex()
{
    KxtriVERTEX& v = verts_.emplace_back();
    v.id = int32_t(verts_.size() - 1);
    return &v;
}

const KxtriVERTEX* KxfaceTRIANG::MadeVertex(double u, double v)
{
    KxtriVERTEX* x = NewVertex();
    x->uv[0] = u;
    x->uv[1] = v;
    return x;
}

// The face's own crossing a chain point at uv stands for, or null. The crossing keeps its class
// bits whatever point of its group stands for it, as long as the chain point is where its lines
// put it. A line crossing that lies on an inner line of the other family too (its use runs along
// that line) has its cell across that line from where it lies, not from its class bits: it names
// no cell.
const KxdispBDRYpt* KxfaceTRIANG::CarriedCrossing(const KxdispBDRYpt& p, const double* uv) const
{
    const int32_t f = p.flags;
    if (!(f & KxdispBDRYpt::kCrossing) || !p.use || p.use->GetFace() != &face_)
        return nullptr;
    double grid[2];
    p.GridUv(grid, job_.Grid(faceIndex_));
    auto inner = [this](int d, double x) {
        const int k = LineIndex(lines_[d], x);
        return k > 0 && size_t(k) + 1 < lines_[d].size();
    };
    const bool onOther = ((f & KxdispBDRYpt::kCrossV) && inner(0, grid[0])) ||
                         ((f & KxdispBDRYpt::kCrossU) && inner(1, grid[1]));
    return grid[0] == uv[0] && grid[1] == uv[1] && !onOther ? &p : nullptr;
}

void KxfaceTRIANG::SetUp(Kxtolerances& tol)
{
    const KxgeomBSPLsrf& srf = *srf_;
    const double range = std::max(srf.RangeEnd(0) - srf.RangeStart(0), srf.RangeEnd(1) - srf.RangeStart(1));
    const double samePlace2 = 2.5 * std::pow(tol.CompAcc() * range, 2.0);
    const double onLine = 1e-8 * range;
    nodes_.assign(lines_[0].size() * lines_[1].size(), nullptr);
    // The chains of the loops, each with the loop it comes from: a loop that steps across a joined
    // side of the surface gives a chain for each of its closed pieces.
    std::vector<std::pair<size_t, std::vector<KxchainPT>>> loopChains;
    size_t loopCount = 0;
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face_.Loops());
    while (KxdbLOOP* l = loops.NextItem()) {
        if (l->EuCount() == 0 || job_.LoopLeftOutP(*l))
            continue;
        for (std::vector<KxchainPT>& c :
             KxCloseAcrossJoinedSides(*srf_, lines_, KxLoopBdryChain(job_, *l, tol), job_.Accuracy().chord,
                                      job_.Grid(faceIndex_).sidePoints, tol))
            loopChains.emplace_back(loopCount, std::move(c));
        ++loopCount;
    }
    std::vector<size_t> loopOf;
    for (auto& [loop, c] : loopChains) {
        // Neighbours at one place (one curve point, or one (u, v)) become one
        // point: this face's own grid crossing first, then a vertex point.
        auto rank = [this](const KxdispBDRYpt* p) {
            if (p->use && p->use->GetFace() == &face_)
                return 2;
            return (p->flags & KxdispBDRYpt::kVertexPoint) ? 1 : 0;
        };
        auto samePlace = [&](const KxchainPT& x, const KxchainPT& y) {
            const double du = x.uv[0] - y.uv[0], dv = x.uv[1] - y.uv[1];
            return (x.uv[0] == y.uv[0] && x.uv[1] == y.uv[1]) ||
                   (x.bdry->Rep() == y.bdry->Rep() && du * du + dv * dv <= samePlace2);
        };
        std::vector<KxchainPT> kept;
        for (const KxchainPT& x : c) {
            if (!kept.empty() && samePlace(x, kept.back())) {
                if (rank(x.bdry) > rank(kept.back().bdry))
                    kept.back() = x;
                continue;
            }
            kept.push_back(x);
        }
        while (kept.size() > 1 && samePlace(kept.back(), kept.front())) {
            if (rank(kept.back().bdry) > rank(kept.front().bdry))
                kept.front() = kept.back();
            kept.pop_back();
        }
        if (kept.size() < 3)
            continue;
        Ring chain;
        for (const KxchainPT& x : kept) {
            KxtriVERTEX* v = NewVertex();
            std::copy_n(x.uv, 2, v->uv);
            // A point a hair off a grid line (a vertex's pcurve end beside the crossings of an
            // edge that runs along the line) is on it: else a side along the line would fall
            // into the cell on the wrong side of it, and the neighbouring cells would not share
            // the points of that side.
            for (int k = 0; k < 2; ++k) {
                const std::vector<double>& L = lines_[k];
                const auto it = std::lower_bound(L.begin(), L.end(), v->uv[k]);
                if (it != L.end() && *it - v->uv[k] <= onLine)
                    v->uv[k] = *it;
                else if (it != L.begin() && v->uv[k] - *(it - 1) <= onLine)
                    v->uv[k] = *(it - 1);
            }
            v->bdry = x.bdry->Rep();
            v->vertexPoint = (x.bdry->flags & KxdispBDRYpt::kVertexPoint) != 0;
            v->crossing = CarriedCrossing(*x.bdry, v->uv);
            v->loop = int32_t(chains_.size());
            chain.push_back(v);
        }
        chains_.push_back(std::move(chain));
        loopOf.push_back(loop);
    }
    // The outer loop is the one enclosing the largest area and runs
    // counter-clockwise; the others are holes and run clockwise.
    const size_t outerLoop = LargestLoop(chains_, loopOf, loopCount);
    // Chains turned against their loop's direction.
    std::vector<uint8_t> turned(chains_.size(), 0);
    for (size_t i = 0; i < chains_.size(); ++i) {
        Ring& chain = chains_[i];
        if ((loopOf[i] == outerLoop) != (RingArea2(chain) > 0.0)) {
            std::reverse(chain.begin(), chain.end());
            turned[i] = 1;
        }
        for (size_t k = 0; k < chain.size(); ++k) {
            KxtriVERTEX* v = const_cast<KxtriVERTEX*>(chain[k]);
            v->index = int32_t(k);
            // A chain point at a grid node is that node for every cell around it.
            const int ni = LineIndex(lines_[0], v->uv[0]), nj = LineIndex(lines_[1], v->uv[1]);
            if (ni >= 0 && nj >= 0) {
                const KxtriVERTEX*& node = nodes_[size_t(nj) * lines_[0].size() + size_t(ni)];
                if (!node)
                    node = v;
            }
        }
    }

    KxUncrossLineOrder(chains_, lines_);

    // The chains cut into pieces by cell, cells in the order the chains reach them.
    const int nu = Columns(), nv = Rows();
    std::unordered_map<int64_t, size_t> cellIndex;
    std::vector<uint8_t> touched(size_t(nu) * size_t(nv), 0);
    auto cellAt = [&](int64_t c) -> Cell& {
        const auto [it, added] = cellIndex.emplace(c, cells_.size());
        if (added) {
            Cell& cell = cells_.emplace_back();
            cell.col = int(c % nu);
            cell.row = int(c / nu);
        }
        return cells_[it->second];
    };
    std::vector<std::vector<int64_t>> segmentCells(chains_.size());
    for (size_t ci = 0; ci < chains_.size(); ++ci) {
        const Ring& chain = chains_[ci];
        const size_t n = chain.size();
        std::vector<int64_t>& cellOf = segmentCells[ci];
        cellOf.resize(n);
        for (size_t k = 0; k < n; ++k) {
            cellOf[k] = CellOf(*chain[k], *chain[(k + 1) % n], turned[ci] != 0);
            touched[size_t(cellOf[k])] = 1;
        }
        size_t start = n;
        for (size_t k = 0; k < n && start == n; ++k)
            if (cellOf[k] != cellOf[(k + n - 1) % n])
                start = k;
        if (start == n) {
            cellAt(cellOf[0]).rings.push_back(chain);
            continue;
        }
        for (size_t m = 0; m < n;) {
            const int64_t c = cellOf[(start + m) % n];
            Path p;
            p.pts.push_back(chain[(start + m) % n]);
            while (m < n && cellOf[(start + m) % n] == c) {
                p.pts.push_back(chain[(start + m + 1) % n]);
                ++m;
            }
            cellAt(c).paths.push_back(std::move(p));
        }
    }

    RegisterSidePoints(segmentCells, touched, [&](int64_t c) { cellAt(c); });
    MarkInsideCells(touched);
}

void KxfaceTRIANG::RegisterSidePoints(const std::vector<std::vector<int64_t>>& segmentCells,
                                      std::vector<uint8_t>& touched,
                                      const std::function<void(int64_t)>& traced)
{
    for (int k = 0; k < 2; ++k)
        linePts_[k].assign(lines_[k].size(), {});
    for (size_t ci = 0; ci < chains_.size(); ++ci) {
        const Ring& chain = chains_[ci];
        for (size_t m = 0, n = chain.size(); m < n; ++m) {
            const KxtriVERTEX* v = chain[m];
            const int at[2] = {LineIndex(lines_[0], v->uv[0]), LineIndex(lines_[1], v->uv[1])};
            if ((at[0] >= 0) == (at[1] >= 0))
                continue; // on no line, or at a node (every cell there takes the node)
            // Only where the loop comes to the line and turns back, its two segments there in one
            // cell beside the line: where it crosses the line both cells have the point as an end
            // of their pieces, and a stretch along the line is the piece of one cell.
            // A point the chain meets twice in a row at one boundary point (two (u, v) of one
            // place a hair apart) is no touch: the turn is the pcurves', not the loop's.
            const int k = at[0] >= 0 ? 0 : 1;
            const int64_t cell = segmentCells[ci][(m + n - 1) % n];
            if (cell != segmentCells[ci][m] || chain[(m + n - 1) % n]->bdry == v->bdry ||
                chain[(m + 1) % n]->bdry == v->bdry)
                continue;
            const int col = int(cell % Columns()), row = int(cell / Columns());
            const int along = k == 0 ? row : col, beside = k == 0 ? col : row;
            if (along != (k == 0 ? Row(v->uv[1]) : Col(v->uv[0])) || (beside != at[k] - 1 && beside != at[k]))
                continue;
            // The cell across the line takes the point on its side; one that no piece crosses is
            // traced all the same.
            const int across = beside == at[k] ? at[k] - 1 : at[k];
            const int c = k == 0 ? across : col, r = k == 0 ? row : across;
            if (c < 0 || c >= Columns() || r < 0 || r >= Rows())
                continue;
            linePts_[k][size_t(at[k])].push_back(v);
            const int64_t other = int64_t(r) * Columns() + c;
            if (!touched[size_t(other)]) {
                touched[size_t(other)] = 1;
                traced(other);
            }
        }
    }
    for (int k = 0; k < 2; ++k)
        for (auto& pts : linePts_[k])
            std::sort(pts.begin(), pts.end(), [k](const KxtriVERTEX* a, const KxtriVERTEX* b) {
                return a->uv[1 - k] < b->uv[1 - k];
            });
}

void KxfaceTRIANG::WalkSides(int i, int j, double from, double span,
                             const std::vector<const KxtriVERTEX*>& own, std::vector<const KxtriVERTEX*>& out)
{
    constexpr double kSame = 1e-12, kNear = 1e-4;
    std::vector<std::pair<double, const KxtriVERTEX*>> passed;
    const int corner[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
    for (int k = 0; k < 4; ++k) {
        const double d = std::fmod(k - from + 4.0, 4.0);
        if (d > kSame && d < span - kSame)
            passed.emplace_back(d, Node(corner[k][0], corner[k][1]));
    }
    // The sides: the fixed-v lines j and j + 1 between u lines i and i + 1, the fixed-u lines i
    // and i + 1 between v lines j and j + 1.
    const int side[4][2] = {{1, j}, {0, i + 1}, {1, j + 1}, {0, i}};
    for (const auto& s : side) {
        const int k = s[0], line = s[1];
        const std::vector<const KxtriVERTEX*>& pts = linePts_[k][size_t(line)];
        const std::vector<double>& L = lines_[1 - k];
        const size_t lo = size_t(k == 0 ? j : i);
        const double a = L[lo], b = L[lo + 1];
        auto it = std::upper_bound(pts.begin(), pts.end(), a,
                                   [k](double x, const KxtriVERTEX* v) { return x < v->uv[1 - k]; });
        for (; it != pts.end() && (*it)->uv[1 - k] < b; ++it) {
            if (std::find(own.begin(), own.end(), *it) != own.end())
                continue;
            // One a hair from where the walk starts or ends, or from a corner, would only cut a
            // sliver off the neighbour's triangles: it is left to them.
            const double d = std::fmod(BPos((*it)->uv, i, j) - from + 4.0, 4.0);
            if (d > kNear && d < span - kNear && std::abs(d + from - std::round(d + from)) > kNear)
                passed.emplace_back(d, *it);
        }
    }
    std::sort(passed.begin(), passed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [d, v] : passed)
        out.push_back(v);
}

// Cells without pieces (not touched by a chain): inside as a whole (the winding of the chains at the
// middle of the cell's row) or outside.
void KxfaceTRIANG::MarkInsideCells(const std::vector<uint8_t>& touched)
{
    const int nu = Columns(), nv = Rows();
    mask_.assign((size_t(nu) * size_t(nv) + 31) / 32, 0u);
    for (int r = 0; r < nv; ++r) {
        const double vc = 0.5 * (lines_[1][size_t(r)] + lines_[1][size_t(r) + 1]);
        std::vector<std::pair<double, int>> hits;
        for (const Ring& chain : chains_)
            for (size_t k = 0, n = chain.size(); k < n; ++k) {
                const double* a = chain[k]->uv;
                const double* b = chain[(k + 1) % n]->uv;
                if ((a[1] <= vc) != (b[1] <= vc))
                    hits.emplace_back(a[0] + (vc - a[1]) / (b[1] - a[1]) * (b[0] - a[0]),
                                      b[1] > a[1] ? 1 : -1);
            }
        std::sort(hits.begin(), hits.end());
        // Winding at u: the directions of the crossings to its right.
        int winding = 0;
        for (const auto& h : hits)
            winding += h.second;
        size_t next = 0;
        for (int c = 0; c < nu; ++c) {
            const double uc = 0.5 * (lines_[0][size_t(c)] + lines_[0][size_t(c) + 1]);
            while (next < hits.size() && hits[next].first <= uc)
                winding -= hits[next++].second;
            const size_t at = size_t(r) * size_t(nu) + size_t(c);
            if (!touched[at] && winding > 0)
                mask_[at / 32] |= 1u << (at % 32);
        }
    }
}

size_t KxfaceTRIANG::InsideCellCount() const noexcept
{
    size_t n = 0;
    for (uint32_t w : mask_)
        n += size_t(std::popcount(w));
    return n;
}

int KxfaceTRIANG::Col(double u) const
{
    const std::vector<double>& U = lines_[0];
    const int i = int(std::upper_bound(U.begin(), U.end(), u) - U.begin()) - 1;
    return std::clamp(i, 0, int(U.size()) - 2);
}

int KxfaceTRIANG::Row(double v) const
{
    const std::vector<double>& V = lines_[1];
    const int j = int(std::upper_bound(V.begin(), V.end(), v) - V.begin()) - 1;
    return std::clamp(j, 0, int(V.size()) - 2);
}

// The cell's number when it is one of the grid's and holds the point other
// (its sides included); -1 otherwise: the chain runs across a line there
// without a crossing of its own, or off the face's grid.
int64_t KxfaceTRIANG::CellHolding(const int* cell, const double* other) const
{
    if (cell[0] < 0 || cell[0] >= Columns() || cell[1] < 0 || cell[1] >= Rows())
        return -1;
    for (int d = 0; d < 2; ++d) {
        const std::vector<double>& L = lines_[d];
        if (other[d] < L[size_t(cell[d])] || other[d] > L[size_t(cell[d]) + 1])
            return -1;
    }
    return int64_t(cell[1]) * Columns() + cell[0];
}

// The cell a segment arriving (in its loop's direction) at one of the face's
// own crossings lies in: the cell the crossing stands for by its class bits
// (GridCell). -1 when the point is no such crossing or the segment's other
// end lies outside that cell.
int64_t KxfaceTRIANG::ArrivalCell(const KxtriVERTEX& at, const double* other) const
{
    if (!at.crossing)
        return -1;
    int cell[2];
    at.crossing->GridCell(cell);
    return CellHolding(cell, other);
}

// The cell a segment leaving (in its loop's direction) one of the face's own
// crossings lies in: line by line, the cell beside the line across from the
// one the crossing closes (CellCornerP); a node's fixed-u line is read from
// its high group of class bits. -1 when the point is no such crossing, when
// its use does not pass a line it lies on (it runs along it, starts or ends on
// it, or touches it and turns back: no cell is closed there, so none is named
// that it enters), or when the segment's other end lies outside the cell.
int64_t KxfaceTRIANG::DepartureCell(const KxtriVERTEX& at, const double* other) const
{
    const KxdispBDRYpt* p = at.crossing;
    if (!p)
        return -1;
    // The side of line `at` (of the cell index k) the use departs to: the cell
    // across from the one it closes.
    auto across = [](const KxdispBDRYpt& q, int* cell, int k, int32_t line) {
        cell[k] = line - 1;
        if (q.CellCornerP(cell)) {
            cell[k] = line;
            return true;
        }
        cell[k] = line;
        if (q.CellCornerP(cell)) {
            cell[k] = line - 1;
            return true;
        }
        return false;
    };
    int cell[2];
    p->GridCell(cell);
    const bool node = (p->flags & KxdispBDRYpt::kCrossNode) != 0;
    if ((node || (p->flags & KxdispBDRYpt::kCrossV)) && !across(*p, cell, 1, p->gridI))
        return -1;
    if (node || (p->flags & KxdispBDRYpt::kCrossU)) {
        // The node's fixed-u line as a crossing of that line alone.
        KxdispBDRYpt onU;
        onU.gridI = p->gridI;
        onU.gridJ = p->gridJ;
        onU.flags = KxdispBDRYpt::kCrossU | (node ? p->flags >> KxdispBDRYpt::kHighShift : p->flags);
        onU.flags &= ~(KxdispBDRYpt::kCrossV | KxdispBDRYpt::kCrossNode);
        if (!across(onU, cell, 0, p->gridJ))
            return -1;
    }
    return CellHolding(cell, other);
}

// The cell of a segment with no crossing of the face deciding it: the cell
// that holds its middle, or for a segment on a grid line the cell on its left.
int64_t KxfaceTRIANG::MiddleCell(const KxtriVERTEX& A, const KxtriVERTEX& B) const
{
    const int nu = Columns();
    const double* a = A.uv;
    const double* b = B.uv;
    const double mid[2] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])};
    int c = Col(mid[0]), r = Row(mid[1]);
    if (a[0] == b[0] && a[1] != b[1]) {
        const int i = LineIndex(lines_[0], a[0]);
        if (i >= 0)
            c = std::clamp(b[1] > a[1] ? i - 1 : i, 0, nu - 1);
    } else if (a[1] == b[1] && a[0] != b[0]) {
        const int j = LineIndex(lines_[1], a[1]);
        if (j >= 0)
            r = std::clamp(b[0] > a[0] ? j : j - 1, 0, Rows() - 1);
    }
    return int64_t(r) * nu + c;
}

// The cell of the chain's segment from A to B (against its loop's direction
// when the chain is turned): the one the crossings at its ends name, the end
// the loop reaches later by the cell its use comes from (ArrivalCell), the
// other by the cell its use departs into (DepartureCell); with both, they
// agree. The middle decides only where neither end names a cell: between
// points that are no crossings of this face (vertex points, curve samples,
// the other face's crossings, a crossing the chain moved off its place), at a
// crossing whose use runs along its line or touches it there, where the other
// end lies outside the named cell, and where the two ends name different
// cells (the chain lost a crossing between them).
int64_t KxfaceTRIANG::CellOf(const KxtriVERTEX& A, const KxtriVERTEX& B, bool turned) const
{
    const KxtriVERTEX& first = turned ? B : A;
    const KxtriVERTEX& last = turned ? A : B;
    const int64_t arrival = ArrivalCell(last, first.uv);
    const int64_t departure = DepartureCell(first, last.uv);
    if (arrival >= 0 && departure >= 0)
        return arrival == departure ? arrival : MiddleCell(A, B);
    if (arrival >= 0)
        return arrival;
    if (departure >= 0)
        return departure;
    return MiddleCell(A, B);
}

const KxtriVERTEX* KxfaceTRIANG::Node(int i, int j)
{
    const KxtriVERTEX*& node = nodes_[size_t(j) * lines_[0].size() + size_t(i)];
    if (!node) {
        KxtriVERTEX* v = NewVertex();
        v->uv[0] = lines_[0][size_t(i)];
        v->uv[1] = lines_[1][size_t(j)];
        v->index = j * int32_t(lines_[0].size()) + i;
        node = v;
    }
    return node;
}

// Position on the boundary of cell (i, j), counter-clockwise from its lower
// left corner: 0..1 bottom, 1..2 right, 2..3 top, 3..4 left.
double KxfaceTRIANG::BPos(const double* p, int i, int j) const
{
    const std::vector<double>& U = lines_[0];
    const std::vector<double>& V = lines_[1];
    const double u0 = U[size_t(i)], u1 = U[size_t(i) + 1], v0 = V[size_t(j)], v1 = V[size_t(j) + 1];
    const double x = std::clamp((p[0] - u0) / (u1 - u0), 0.0, 1.0);
    const double y = std::clamp((p[1] - v0) / (v1 - v0), 0.0, 1.0);
    const double d[4] = {y, 1.0 - x, 1.0 - y, x};
    const int side = int(std::min_element(d, d + 4) - d);
    const double s[4] = {x, 1.0 + y, 3.0 - x, 4.0 - y};
    return std::fmod(s[side], 4.0);
}

// The winding number of the chains at p.
int KxfaceTRIANG::WindingAt(const double* p) const
{
    int w = 0;
    for (const Ring& chain : chains_)
        for (size_t k = 0, n = chain.size(); k < n; ++k) {
            const double* a = chain[k]->uv;
            const double* b = chain[(k + 1) % n]->uv;
            if ((a[1] <= p[1]) != (b[1] <= p[1]) &&
                a[0] + (p[1] - a[1]) / (b[1] - a[1]) * (b[0] - a[0]) > p[0])
                w += b[1] > a[1] ? 1 : -1;
        }
    return w;
}

std::vector<KxfaceTRIANG::Polygon> KxfaceTRIANG::TraceCell(Cell& cell)
{
    const int i = cell.col, j = cell.row;
    std::vector<Polygon> polygons;
    std::vector<Ring> holes;
    for (Path& p : cell.paths) {
        p.used = false;
        p.s0 = BPos(p.pts.front()->uv, i, j);
        p.s1 = BPos(p.pts.back()->uv, i, j);
    }
    constexpr double kSame = 1e-12;
    // The points of the cell's own pieces, which its sides do not take again.
    std::vector<const KxtriVERTEX*> own;
    for (const Path& p : cell.paths)
        own.insert(own.end(), p.pts.begin(), p.pts.end());
    for (const Ring& r : cell.rings)
        own.insert(own.end(), r.begin(), r.end());
    for (size_t first = 0; first < cell.paths.size(); ++first) {
        if (cell.paths[first].used)
            continue;
        Polygon poly;
        poly.loop = cell.paths[first].pts.front()->loop;
        poly.index = cell.paths[first].pts.front()->index;
        Ring& pts = poly.pts;
        size_t cur = first;
        bool closed = false;
        for (size_t guard = 0; guard <= cell.paths.size(); ++guard) {
            Path& p = cell.paths[cur];
            p.used = true;
            for (const KxtriVERTEX* x : p.pts)
                if (pts.empty() || pts.back() != x)
                    pts.push_back(x);
            // The next piece counter-clockwise along the sides.
            size_t best = cell.paths.size();
            double bestD = 5.0;
            for (size_t q = 0; q < cell.paths.size(); ++q) {
                if (cell.paths[q].used && q != first)
                    continue;
                double d = std::fmod(cell.paths[q].s0 - p.s1 + 4.0, 4.0);
                if (d < kSame || d > 4.0 - kSame)
                    d = 0.0;
                if (d < bestD || (d == bestD && q == first)) {
                    bestD = d;
                    best = q;
                }
            }
            if (best == cell.paths.size())
                break;
            WalkSides(i, j, p.s1, bestD, own, pts);
            if (best == first) {
                closed = true;
                break;
            }
            cur = best;
        }
        if (!closed)
            continue;
        if (pts.size() > 1 && pts.front() == pts.back())
            pts.pop_back();
        if (pts.size() >= 3)
            polygons.push_back(std::move(poly));
    }
    for (const Ring& r : cell.rings) {
        if (RingArea2(r) > 0.0) {
            Polygon poly;
            poly.pts = r;
            poly.loop = r.front()->loop;
            polygons.push_back(std::move(poly));
        } else {
            holes.push_back(r);
        }
    }
    if (cell.paths.empty() && polygons.empty()) {
        // Only holes, or only points of the neighbours' pieces on its sides: the cell itself is
        // the outer polygon when it lies in the face.
        const std::vector<double>& U = lines_[0];
        const std::vector<double>& V = lines_[1];
        const double du = U[size_t(i) + 1] - U[size_t(i)], dv = V[size_t(j) + 1] - V[size_t(j)];
        const double probe[2] = {U[size_t(i)] + 1e-9 * du, V[size_t(j)] + 1e-9 * dv};
        if (WindingAt(probe) > 0) {
            Polygon rect;
            rect.pts.push_back(Node(i, j));
            WalkSides(i, j, 0.0, 4.0, own, rect.pts);
            rect.loop = holes.empty() ? 0 : holes.front().front()->loop;
            polygons.push_back(std::move(rect));
        }
    }
    for (Ring& h : holes)
        for (Polygon& poly : polygons)
            if (InsideRingP(h.front()->uv, poly.pts)) {
                poly.holes.push_back(std::move(h));
                break;
            }
    return polygons;
}

void KxfaceTRIANG::Emit(const Polygon& poly, void* arg)
{
    builder_.Reset();
    builder_.SetMakePoints(false);
    const Ring pts = poly.holes.empty() ? poly.pts : JoinHoles(poly.pts, poly.holes);
    for (const KxtriVERTEX* x : pts)
        builder_.AddPoint(x->uv[0], x->uv[1], x, x->vertexPoint);
    builder_.Triangulate();
    if (facet_) {
        facet_(*this, arg);
        return;
    }
    if (drawing_)
        if (KxdispDRAWER* gl = KxGetDispDrawer())
            gl->LoadName(kLoopNameBase * uint32_t(poly.loop + 1) + uint32_t(poly.index + 1));
    KxDrawRingFans(*this, arg);
}

void KxfaceTRIANG::Run(bool drawing, void* arg)
{
    if (!SetUpP())
        return;
    struct DrawingSCOPE {
        bool& flag;
        ~DrawingSCOPE() { flag = false; }
    } scope{drawing_};
    drawing_ = drawing;
    for (Cell& cell : cells_)
        for (const Polygon& poly : TraceCell(cell))
            Emit(poly, arg);
    if (completion_)
        completion_(*this, arg);
    else
        KxDrawCellStrips(*this, drawing);
}

bool KxfaceTRIANG::RunFrom(size_t loop, size_t point, void* arg)
{
    if (!SetUpP() || loop >= chains_.size() || point >= chains_[loop].size())
        return false;
    const KxtriVERTEX* at = chains_[loop][point];
    for (Cell& cell : cells_) {
        bool holds = false;
        for (const Path& p : cell.paths)
            holds = holds || std::find(p.pts.begin(), p.pts.end() - 1, at) != p.pts.end() - 1;
        for (const Ring& r : cell.rings)
            holds = holds || std::find(r.begin(), r.end(), at) != r.end();
        if (!holds)
            continue;
        for (const Polygon& poly : TraceCell(cell)) {
            bool found = std::find(poly.pts.begin(), poly.pts.end(), at) != poly.pts.end();
            for (const Ring& h : poly.holes)
                found = found || std::find(h.begin(), h.end(), at) != h.end();
            if (found) {
                Emit(poly, arg);
                return true;
            }
        }
    }
    return false;
}

bool KxfaceTRIANG::RunLoop(size_t loop, void* arg)
{
    if (!SetUpP() || loop >= chains_.size())
        return false;
    Polygon poly;
    poly.pts = chains_[loop];
    poly.loop = int32_t(loop);
    // A hole runs clockwise: as one polygon it is the area it encloses.
    if (RingArea2(poly.pts) < 0.0)
        std::reverse(poly.pts.begin(), poly.pts.end());
    Emit(poly, arg);
    return true;
}

void KxfaceTRIANG::PointNormal(const KxtriVERTEX& v, double* point, double* normal) const
{
    int kind = 0;
    srf_->RobustNormal(v.uv[0], v.uv[1], point, normal, kind);
    if (v.bdry)
        std::copy_n(v.bdry->point, 3, point);
    if (reversed_)
        for (int i = 0; i < 3; ++i)
            normal[i] = -normal[i];
}

void KxfaceTRIANG::PointNormal(const KxmeshVERTEX& v, double* point, double* normal) const
{
    if (v.source) {
        PointNormal(*static_cast<const KxtriVERTEX*>(v.source), point, normal);
        return;
    }
    KxtriVERTEX x;
    x.uv[0] = v.u;
    x.uv[1] = v.v;
    PointNormal(x, point, normal);
}

void KxDrawRingFans(KxfaceTRIANG& tri, void*)
{
    KxdispDRAWER* gl = KxGetDispDrawer();
    if (!gl)
        return;
    KxmeshRINGiter it(tri.Builder());
    double p[3], n[3];
    while (it.NextRing()) {
        gl->Begin(KxdispDRAWER::TriangleFan);
        while (const KxmeshVERTEX* v = it.NextItem()) {
            tri.PointNormal(*v, p, n);
            gl->Normal(n);
            gl->Vertex(p);
        }
        gl->End();
    }
}

void KxDrawCellStrips(KxfaceTRIANG& tri, bool names)
{
    KxdispDRAWER* gl = KxGetDispDrawer();
    if (!gl || !tri.SetUpP())
        return;
    double p[3], n[3];
    for (int r = 0; r < tri.Rows(); ++r) {
        bool named = false;
        KxbitRUN run = tri.RowRuns(r);
        while (run.FindRun()) {
            if (names && !named) {
                gl->LoadName(uint32_t(r + 1));
                named = true;
            }
            gl->Begin(KxdispDRAWER::QuadStrip);
            int c = 0, upper = 0;
            while (run.Next(c, upper)) {
                tri.PointNormal(*tri.Node(c, r + upper), p, n);
                gl->Normal(n);
                gl->Vertex(p);
            }
            gl->End();
        }
    }
}

bool KxRingTrianglesPick(const KxfaceTRIANG& tri, int32_t k, const KxmeshVERTEX** a, const KxmeshVERTEX** b,
                         const KxmeshVERTEX** c)
{
    constexpr int32_t kDrawAll = 0x7fffffff;
    KxdispDRAWER* gl = k == kDrawAll ? KxGetDispDrawer() : nullptr;
    if (k == kDrawAll && !gl)
        return false;
    KxmeshRINGiter it(tri.Builder());
    int32_t number = 0;
    double p[3];
    while (it.NextRing()) {
        const KxmeshVERTEX* first = it.NextItem();
        const KxmeshVERTEX* prev = first ? it.NextItem() : nullptr;
        if (!prev)
            continue;
        while (const KxmeshVERTEX* cur = it.NextItem()) {
            ++number;
            if (gl) {
                gl->LoadName(uint32_t(number));
                gl->Begin(KxdispDRAWER::Triangles);
                for (const KxmeshVERTEX* v : {first, prev, cur}) {
                    const double uv[2] = {v->u, v->v};
                    tri.Surface().EvalDerivsUV(uv, 0, p, nullptr, false);
                    gl->Vertex(p);
                }
                gl->End();
            } else if (number == k) {
                if (a)
                    *a = first;
                if (b)
                    *b = prev;
                if (c)
                    *c = cur;
                return true;
            }
            prev = cur;
        }
    }
    return gl != nullptr;
}

namespace
{

void PushTriangle(const KxfaceTRIANG& tri, const KxtriVERTEX* a, const KxtriVERTEX* b, const KxtriVERTEX* c,
                  std::vector<KxtessFACETpt>& out)
{
    if (tri.Reversed())
        std::swap(b, c);
    for (const KxtriVERTEX* x : {a, b, c}) {
        KxtessFACETpt& r = out.emplace_back();
        double normal[3];
        tri.PointNormal(*x, r.point, normal);
        std::copy_n(normal, 3, r.normal);
        std::copy_n(x->uv, 2, r.uv);
        r.bdry = x->bdry;
    }
}

} // namespace

void KxCollectRingTris(KxfaceTRIANG& tri, void* arg)
{
    auto& out = *static_cast<std::vector<KxtessFACETpt>*>(arg);
    tri.RingTriangles([&](auto a, auto b, auto c) { PushTriangle(tri, a, b, c, out); });
}

void KxCollectCellTris(KxfaceTRIANG& tri, void* arg)
{
    auto& out = *static_cast<std::vector<KxtessFACETpt>*>(arg);
    tri.CellTriangles([&](auto a, auto b, auto c) { PushTriangle(tri, a, b, c, out); });
}
