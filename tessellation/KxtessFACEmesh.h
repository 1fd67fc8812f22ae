// The refinement mesh of one face of the export tessellation (and of a free
// surface): its triangles in the parameter plane with neighbour links, the
// sliver flips and the refinement to an accuracy, and the corners it gives
// out. Internal to the export tessellation (KxtessEXPORT.h).
#pragma once

#include "tessellation/KxmeshBUILDER.h"
#include "tessellation/KxtessEXPORT.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

class KxgeomBSPLsrf;
class Kxtolerances;

namespace kxtess
{

// An open-addressing table from 64-bit keys (no node per entry), for the
// per-face tables of the refinement.
template <class V> class FlatMAP
{
  public:
    void Clear()
    {
        std::fill(used_.begin(), used_.end(), uint8_t(0));
        size_ = 0;
    }
    void Reserve(size_t n)
    {
        if (2 * n > keys_.size())
            Rehash(2 * n);
    }
    const V* Find(uint64_t key) const
    {
        if (keys_.empty())
            return nullptr;
        for (size_t i = Slot(key);; i = (i + 1) & mask_) {
            if (!used_[i])
                return nullptr;
            if (keys_[i] == key)
                return &vals_[i];
        }
    }
    V* Find(uint64_t key) { return const_cast<V*>(std::as_const(*this).Find(key)); }
    // The value of key, set to init when it was missing (fresh tells).
    V& Emplace(uint64_t key, const V& init, bool& fresh)
    {
        if (2 * (size_ + 1) > keys_.size())
            Rehash(std::max<size_t>(32, 2 * keys_.size()));
        for (size_t i = Slot(key);; i = (i + 1) & mask_) {
            if (!used_[i]) {
                used_[i] = 1;
                keys_[i] = key;
                vals_[i] = init;
                ++size_;
                fresh = true;
                return vals_[i];
            }
            if (keys_[i] == key) {
                fresh = false;
                return vals_[i];
            }
        }
    }

  private:
    size_t Slot(uint64_t key) const noexcept { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift_); }
    void Rehash(size_t atLeast)
    {
        size_t cap = 32;
        int bits = 5;
        while (cap < atLeast) {
            cap *= 2;
            ++bits;
        }
        std::vector<uint64_t> keys(cap);
        std::vector<V> vals(cap);
        std::vector<uint8_t> used(cap, 0);
        keys_.swap(keys);
        vals_.swap(vals);
        used_.swap(used);
        mask_ = cap - 1;
        shift_ = 64 - bits;
        size_ = 0;
        bool fresh = false;
        for (size_t i = 0; i < used.size(); ++i)
            if (used[i])
                Emplace(keys[i], vals[i], fresh);
    }

    std::vector<uint64_t> keys_;
    std::vector<V> vals_;
    std::vector<uint8_t> used_;
    size_t mask_ = 0;
    int shift_ = 64;
    size_t size_ = 0;
};

// The points a side got: a run of the refinement's point list.
struct SidePTS {
    int32_t first = 0;
    int32_t count = 0;
};

// The triangles of one face in its parameter plane, with neighbour links, for
// refinement: centroid splits with Delaunay flips in the parameter plane scaled
// by the surface's speeds. Edges on the face boundary are never flipped or split,
// so the boundary points stay those shared with the neighbouring faces.
class FaceMESH
{
  public:
    // minGap: refinement adds no point nearer than this to a vertex already
    // there (0: any distinct point is taken).
    explicit FaceMESH(const KxgeomBSPLsrf& srf, double minGap = 0.0);

    // A vertex at (u, v): on the surface, or at the boundary point's exact position.
    int32_t AddVertex(const double* uv, const KxdispBDRYpt* bdry, bool vertexPoint = false);
    const double* Uv(int32_t i) const { return v_[size_t(i)].uv; }
    bool VertexPointP(int32_t i) const { return v_[size_t(i)].vertexPoint; }
    // A triangle, counter-clockwise in (u, v).
    void AddTriangle(int32_t a, int32_t b, int32_t c);
    // Links the triangles across their shared sides and takes the scale of the plane.
    void Link();

    // Boundary points whose (u, v), from their edge's pcurve, maps farther
    // than a tenth of the chord from their exact point while that point lies on
    // the surface (the edge lies on its face, its pcurve strays): each takes
    // the (u, v) of its exact point's projection, where the triangles round it
    // stay turned as they were in the parameter plane. The exact points stay,
    // so the neighbouring faces stay sewn, and the refinement measures the
    // triangles as they are written instead of taking such a corner for a gap
    // between edge and face. Every boundary point that strays so takes its
    // distance from the surface at its foot, whether it moves or not: it
    // decides whether the refinement answers for that distance (Chase).
    // After Link, before the refinement.
    void FitBoundaryUv(double chord, Kxtolerances& tol);

    // Slivers in space - a triangle whose corners lie nearly on one line, as
    // where the parameter plane collapses at a pole and three points of the
    // boundary meet in one triangle - are turned away by flipping a side they
    // share with a neighbour when both new triangles are better shaped.
    void FlipSlivers();

    // Refines the triangles to the accuracy in rounds. In each round every
    // side of a triangle still being refined that lies inside the face gets the
    // points where the straight side leaves the surface by more than the chord
    // (or where the normal turns by more than the angle); the side is always
    // walked from the same end, so its points do not depend on which triangle
    // asks. Every triangle with points on its sides is cut into smaller ones
    // through them (a fan from the opposite corner when one side has points,
    // a strip between the two rows when two have, else the polygon kernel); a
    // triangle without side points whose middle
    // lies off the surface is split at its centroid. Sides on the face's
    // boundary are never split here: their points are the edge's. Planar
    // surfaces refine nothing inside. After kMaxDepth rounds the warning on
    // the depth is written (once in the log's life) and the rest stays as it
    // is.
    void Refine(const KxtessACCURACY& acc, bool planar, double paramRange, KxtessLOG& log);

    // Appends three corner records a triangle (counter-clockwise seen from the
    // side the normals point to; reversed: turned, normals negated), leaving out
    // triangles with two corners at one point.
    void Emit(bool reversed, std::vector<KxtessFACETpt>& out) const;

  private:
    static constexpr int32_t kMaxTriangles = 2000000;
    // Rounds of refinement.
    static constexpr int kMaxDepth = 11;

    struct V {
        double uv[2] = {0, 0};
        double p[3] = {0, 0, 0};
        double n[3] = {0, 0, 1};
        const KxdispBDRYpt* bdry = nullptr;
        bool vertexPoint = false;
        bool pole = false;
        int8_t poleDir = -1; // at a pole: the parameter along which the surface does not move
        double off = 0.0;    // distance of a boundary point from the surface at its (u, v)
        // Its distance from the surface at its foot (at most off): how far off the surface it
        // lies, whatever its (u, v).
        double gap = 0.0;
        double s[3] = {0, 0, 0}; // the surface point at (u, v): p, but for a boundary point
    };

    // A boundary point whose (u, v) maps farther than this part of the chord
    // from its exact point is moved to its projection when that lies within it.
    static constexpr double kStrayFraction = 0.1;

    // The part of a boundary point's distance from its surface that the
    // refinement answers for: all of it (from its (u, v)) when it lies within
    // half the chord of the surface, else none. An edge that leaves its face by more (a gap the reader's
    // geometry left) is not closed by smaller triangles however many: sides
    // and triangles are then measured from the surface points of their
    // corners, so that refinement does not chase the gap into the corner.
    static double Chase(const V& x, double a) { return x.gap <= 0.5 * a ? x.off : 0.0; }

    int32_t Count() const noexcept { return int32_t(tv_.size() / 3); }

    // A side used by more than two triangles: never split (sticky, even when
    // triangles leave it).
    static constexpr int32_t kOverfull = 1 << 20;

    // Files triangle t under its three sides (add) or takes it off them.
    void UseSides(int32_t t, bool add);

    // New corners of triangle t (its sides' records follow while refining).
    void SetCorners(int32_t t, int32_t a, int32_t b, int32_t c);

    // Appends a vertex and files it in the grid of the minimum gap.
    int32_t Push(const V& x);

    int64_t Cell(double c) const { return int64_t(std::floor(c / minGap_)); }
    static uint64_t CellKey(int64_t x, int64_t y, int64_t z);

    // Whether a vertex lies nearer than the minimum gap to p. On a nearly
    // collapsed stretch of a surface the refinement would otherwise place
    // points so close together that they meet once written in single
    // precision or to seven digits, leaving the written mesh open.
    bool CrowdedP(const double* p) const;
    // The vertex nearer than the minimum gap to p (-1: none).
    int32_t Crowder(const double* p) const;

    // Below this shape quality a triangle counts as a sliver.
    static constexpr double kSliverQuality = 0.05;

    // Twice the area in space over the square of the longest side: 0 for a
    // triangle on one line, about 0.87 for an equilateral one.
    double Quality(int32_t ia, int32_t ib, int32_t ic) const;

    // How far the triangle (counter-clockwise in (u, v)) faces along the surface:
    // the cosine between its own normal and the surface normal at its middle;
    // -1 for a triangle without area.
    double Facing(int32_t ia, int32_t ib, int32_t ic) const;
    // A sliver flip may leave the new triangles facing along the surface by no
    // less than this (or than the old pair did).
    static constexpr double kFlipFacing = 0.5;

    // Two corners at one point: the triangle is left out.
    bool CollapsedP(int32_t t) const;

    // A corner whose surface normal turns away from its facet lies at a pole
    // (where the normal depends on the direction of approach): the normal a
    // little way towards the facet's middle, else the facet's own.
    void CornerNormalInside(const V& x, const double* mid, const double* fn, double* out) const;

    void Eval(V& x) const;

    // A bound of |d.D2S.d| for the step d = (du, dv) anywhere on the surface.
    double SecondOrderBound(double du, double dv) const;
    // Bounds decide only with room to spare for rounding.
    static constexpr double kBoundMargin = 1.0 - 1e-9;

    // Bounds of |Suu|, |Suv| and |Svv| over the whole surface: the largest
    // second-derivative control points of its net (a polynomial surface lies in
    // the hull of its derivative nets). Left unknown (-1) for rational and
    // offset surfaces.
    void SecondDerivBounds();

    static bool SamePlaceP(const V& a, const V& b);
    // Two points that single precision keeps as one (as the STL files write them).
    static bool OnePointWrittenP(const V& a, const V& b);

    double Orient(int32_t a, int32_t b, int32_t c) const;

    // Whether d lies inside the circle through a, b, c (counter-clockwise) in the scaled plane.
    // Corners (counter-clockwise) and the triangles across sides 0, 1, 2.
    void SetTri(int32_t t, std::array<int32_t, 3> corners, std::array<int32_t, 3> across);

    void Relink(int32_t t, int32_t from, int32_t to);

    static uint64_t SideKey(int32_t a, int32_t b);

    // The shape rules in the parameter plane: false for a triangle left as it
    // is (nearly degenerate, or a needle too thin to cut); noSplit for one too
    // small to split at its centroid.
    bool ShapeOkP(int32_t t, double range, bool& noSplit) const;

    // Surface point and normal at (u, v).
    void SurfaceAt(const double* uv, double* p, double* n) const;

    // How many points a side from p to q gets, from how far its chord lies
    // from the surface where it lies farthest (0: none).
    int SideCount(int32_t p, int32_t q, double a, double c) const;

    // The point a side or triangle is measured from at a corner: the corner's
    // own point while the refinement answers for its distance from the
    // surface (see Chase), else the surface point at its (u, v).
    static const double* Held(const V& x, double a);

    // The distance of x from the surface, sought from the surface point at
    // start by steps to the foot on the tangent plane: the distance to the
    // nearest surface point reached, never less than the true one. A start
    // within enough of x is taken as it is. side (when given) gets on which
    // side of the surface x lies (1 along Su x Sv, else -1). Without side,
    // the distance is never less than kAlongShare of the distance from the
    // surface point at start: where the parameters run unevenly (a rational
    // ruled band, a short fast knot span) a triangle can lie on the surface
    // everywhere and yet stand for another part of it than its (u, v) cover,
    // folding over its neighbours, while its points' feet lie within the chord.
    double Deviation(const double* x, const double* start, double enough, double* side = nullptr) const;
    // Steps to the foot at most.
    static constexpr int kFootSteps = 3;
    static constexpr double kAlongShare = 0.05;

    // How far the straight side from A to B (from their held points) lies
    // from the surface where it lies farthest: measured at its middle and
    // quarters, and where those three put the peak when it is off the middle;
    // a side from a pole along the meridian of its other end.
    double SideDeviation(const V& A, const V& B, double a) const;

    // The distance of x from the tangent plane at (u, v), signed along Su x Sv.
    double NormalOffset(const double* x, const double* uv) const;

    // Where the quadratic that is 0 at a triangle's corners and m[k] at the
    // middle of the side across corner k peaks, in barycentric coordinates l:
    // false when that is not inside the triangle.
    static bool QuadraticPeakP(const double* m, double* l);

    // A bound of how far any point inside the triangle with corners at the
    // (u, v) given lies from the plane of the corners' surface points (with the
    // second-derivative bounds).
    double InsideBound(const double (*cuv)[2]) const;

    bool SideOffP(int32_t lo, int32_t hi, double a, double c) const;

    // The canonical direction of a side: along its larger parameter change, increasing.
    bool WalkFromLoP(int32_t lo, int32_t hi) const;

    // The points of the side from vertex lo to vertex hi (in that order): of
    // 2t candidates evenly along it, those whose surface point lies farther
    // than the chord from the straight side, or whose normal turns from the
    // last one kept by more than the angle. crowders (when given) gets, in the
    // same order, the vertices that crowded out points it would have kept.
    void SidePoints(int32_t lo, int32_t hi, double a, double c, std::vector<int32_t>& out,
                    std::vector<int32_t>* crowders = nullptr);

    // A side whose points were all crowded out by the points of another side
    // of a triangle it bounds (the two long sides of a needle whose third side
    // is tiny, nearly one line in space) takes those points as its own, so
    // that the needle shrinks to its tiny end and the triangle across the
    // side follows the surface: the side is filed with them and appended to
    // split. False when no such side exists (the side is then left untested,
    // to be tested again next round).
    bool ShareCrowders(uint64_t key, const std::vector<int32_t>& crowders, FlatMAP<SidePTS>& sidePts,
                       std::vector<int32_t>& pool, std::vector<uint64_t>& split) const;

    // Whether a point inside the triangle lies farther than the chord from the
    // surface: its centroid, and where the bending of the surface under its
    // sides' middles puts the largest distance.
    bool CentroidOffP(int32_t t, double a) const;
    // Below this part of the chord inside, the peak of the bending is not sought.
    static constexpr double kPeakShare = 0.8;

    void SplitAtCentroid(int32_t t, std::vector<int32_t>& next);

    // The well-shapedness of a diagonal from a to b at its end a, between the
    // polygon sides to a's neighbours p and n: with the smaller and the larger
    // angle between the diagonal and those sides, smaller^1.5 / larger.
    double EndQuality(int32_t a, int32_t b, int32_t p, int32_t n) const;

    // Triangles (counter-clockwise) between two rows that start at one
    // corner: fwd runs on along the polygon from it, bwd back; their last
    // points are joined by the polygon's remaining side. Each step takes the
    // next diagonal of the better quality; when one row is used up the rest of
    // the other is joined to its last point.
    void StripRows(const std::vector<int32_t>& fwd, const std::vector<int32_t>& bwd,
                   std::vector<std::array<int32_t, 3>>& pieces) const;

    // A triangle with no area in the parameter plane whose middle corner lies
    // on its longest side, as where an edge runs along a parameter line and
    // three of its points meet in one triangle: in space it bridges the edge's
    // bend, yet the shape rules leave it, and the side it shares with its
    // neighbour, uncut. Each such triangle and the one across its longest side
    // (which must have area and share that side with it alone) are cut again
    // from the middle corner to the neighbour's far corner, or, when that side
    // exists already, around a new point in the neighbour's middle, so no side
    // gets a third triangle and the boundary stays as it was. Flat triangles in
    // a row are taken from the one next to the neighbour inwards. Runs on the
    // side uses of the refinement; the neighbour links are not kept. With
    // seeds only those triangles are looked at (the ones a round of the
    // refinement made), and every triangle cut again or made is added to
    // touched, so the next round tests it.
    void SplitFlatTriangles(double range, const std::vector<int32_t>* seeds = nullptr,
                            std::vector<int32_t>* touched = nullptr);
    // Whether triangle t is flat in the parameter plane (one the shape rules
    // leave) with its middle corner inside its longest side: k is that side
    // (corner k to k + 1).
    bool FlatP(int32_t t, double range, int& k) const;

    // Cuts triangle t through the points on its sides: the first piece takes
    // its place, the others are appended.
    void Rebuild(int32_t t, const FlatMAP<SidePTS>& sidePts, const std::vector<int32_t>& pool,
                 std::vector<int32_t>& next);

    // One round's cuts: every triangle with points on a side of split is rebuilt through them, and
    // each of centroid not rebuilt so is split at its centroid; the triangles made go to next.
    void CutRound(const std::vector<uint64_t>& split, const std::vector<int32_t>& centroid,
                  const FlatMAP<SidePTS>& sidePts, const std::vector<int32_t>& pool,
                  std::vector<int32_t>& next);

    // The triangles of tris that are flat (see FlatP) with their middle or their longest side
    // farther than the chord a from the surface are cut again with their neighbours; tris takes the pieces,
    // each once, sorted.
    void SplitFlatOffMiddle(std::vector<int32_t>& tris, double paramRange, double a);

    const KxgeomBSPLsrf& srf_;
    double minGap_ = 0.0;
    // Bounds of |Suu|, |Suv|, |Svv| over the surface; negative: unknown.
    double d2Bound_[3] = {-1.0, -1.0, -1.0};
    // Working lists of Rebuild, kept for their storage.
    // While refining: the triangles on each side (count, then up to two).
    FlatMAP<std::array<int32_t, 3>> uses_;
    bool trackUses_ = false;
    struct {
        std::vector<int32_t> side[3], fwd, bwd, poly, ring;
        std::vector<std::array<int32_t, 3>> pieces;
    } scratch_;
    // The vertices by cells of the minimum gap's size: the last vertex filed
    // in each cell, and from every vertex the one filed before it there.
    FlatMAP<int32_t> cells_;
    std::vector<int32_t> cellNext_;
    std::vector<V> v_;
    std::vector<int32_t> tv_; // three corners a triangle, counter-clockwise in (u, v)
    std::vector<int32_t> nb_; // the triangle across side k (corner k to k + 1); -1 on the boundary
    double scale_[2] = {1.0, 1.0};
    KxmeshBUILDER builder_;
};

} // namespace kxtess
