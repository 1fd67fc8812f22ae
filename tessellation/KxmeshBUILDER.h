// KxmeshBUILDER: cuts one closed polygon of the (u, v) plane into convex rings,
// each ready to be emitted as a triangle fan from its first vertex. Face
// triangulation feeds it one cell polygon or one whole loop at a time; mesh
// tessellation and facet refinement use it too.
//
// The polygon is given counter-clockwise (material on the left). It may touch
// itself (a loop joined to a hole by a slit, edges running back along each
// other), cross itself (loops sampled near tangencies) and carry spikes:
//   - spikes (the boundary running out and straight back) are cut off;
//   - where two sides cross, the ring is split at the crossing point, and a
//     piece that runs clockwise is turned round (both lobes of a figure eight
//     are material);
//   - each simple ring is cut by diagonals from its reflex corners, each chosen
//     as close to the corner's bisector as a visible diagonal allows;
//   - long convex rings are split further by well-shaped diagonals, never one
//     that would leave a piece without area.
// A ring that runs clockwise as a whole (without crossing) encloses no material
// and gives nothing. Points on the boundary are all kept (collinear ones too),
// so that neighbouring polygons share them.
//
// Usage: Reset, AddPoint for every point in order, Triangulate, then read the
// rings: while (it.NextRing()) while (const KxmeshVERTEX* v = it.NextItem()) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One vertex: its (u, v), the record it came from (a boundary point, a mesh
// point; null for a point the kernel made at a crossing) and whether that record
// is a vertex of the topology (such points win over others at the same place).
struct KxmeshVERTEX {
    double u = 0.0;
    double v = 0.0;
    const void* source = nullptr;
    bool vertexPoint = false;
};

class KxgeomBSPLsrf;
class KxmeshBUILDER;

// The shape score of a diagonal from a to b measured on the surface: the 3D
// angles the diagonal makes with the sides from a to its ring neighbours (next
// and prev), as 1 - smaller / larger (0 when it halves the corner, 1 along a
// side). The points are the surface at the vertices' (u, v); a diagonal or side
// of no length scores 1.
double KxDiagAngleRatio(const KxgeomBSPLsrf& srf, const KxmeshVERTEX& a, const KxmeshVERTEX& b,
                        const KxmeshVERTEX& next, const KxmeshVERTEX& prev);

// Reader of the convex rings a builder left.
class KxmeshRINGiter
{
  public:
    explicit KxmeshRINGiter(const KxmeshBUILDER& builder) noexcept : builder_(builder) {}
    // Moves to the next ring; false after the last.
    bool NextRing() noexcept;
    // The next vertex of the current ring (each once, in ring order), or null at its end.
    const KxmeshVERTEX* NextItem() noexcept;
    // Back to before the first ring.
    void Restart() noexcept
    {
        ring_ = -1;
        item_ = 0;
    }

  private:
    const KxmeshBUILDER& builder_;
    int32_t ring_ = -1;
    size_t item_ = 0;
};

class KxmeshBUILDER
{
  public:
    KxmeshBUILDER() = default;
    KxmeshBUILDER(const KxmeshBUILDER&) = delete;
    KxmeshBUILDER& operator=(const KxmeshBUILDER&) = delete;

    // Empties the builder for the next polygon (storage is kept for reuse).
    void Reset() noexcept;
    // Appends a point. A point that coincides with the previous one (closer than
    // the computational accuracy, or ten times its square when both come from the
    // same non-null record) is merged with it: the vertex point stays. Refuses
    // coordinates that are not finite (std::invalid_argument).
    void AddPoint(double u, double v, const void* source = nullptr, bool vertexPoint = false);
    // Cuts the polygon into convex rings.
    void Triangulate();
    // The surface whose shape chooses the diagonals from reflex corners
    // (KxDiagAngleRatio) in place of the (u, v) angles; null: the (u, v) plane.
    // Kept over Reset.
    void SetSurface(const KxgeomBSPLsrf* srf) noexcept { srf_ = srf; }
    const KxgeomBSPLsrf* Surface() const noexcept { return srf_; }
    // Whether the builder may make points of its own where two sides of the polygon cross (the
    // default). Without, such a crossing is closed by two triangles between the four ends of the
    // two sides, which lie over each other in the plane: every side of the polygon stays one
    // side of one triangle and no point comes in between its ends, as the faces either side of
    // a boundary that crosses itself in the parameter plane (a sliver a hair wide between two
    // edges) need. Kept over Reset.
    void SetMakePoints(bool make) noexcept { makePoints_ = make; }

    size_t VertexCount() const noexcept { return verts_.size(); }
    const std::vector<KxmeshVERTEX>& Vertices() const noexcept { return verts_; }
    // The convex rings: vertex numbers, counter-clockwise.
    const std::vector<std::vector<int32_t>>& Rings() const noexcept { return convex_; }

  private:
    friend class KxmeshRINGiter;
    struct Ring {
        std::vector<int32_t> idx;
        std::vector<uint8_t> flagged;  // corner without a usable diagonal
        std::vector<size_t> diagonals; // positions of the sides that are diagonals
    };

    bool SameSpotP(const KxmeshVERTEX& a, const KxmeshVERTEX& b) const noexcept;
    void RemoveSpikes(std::vector<int32_t>& ring) const;
    double Area2(const std::vector<int32_t>& ring) const noexcept;
    bool ConvexP(const std::vector<int32_t>& ring) const noexcept;
    bool FindSideCrossing(const std::vector<int32_t>& ring, size_t& i, size_t& j, double& s) const;
    bool FindPointCrossing(const std::vector<int32_t>& ring, size_t& i, size_t& j) const;
    void ResolveCrossings(std::vector<int32_t> ring);
    bool GlancingP(const std::vector<int32_t>& ring, size_t i, size_t j) const noexcept;
    struct SideGrid;
    // Turns a convex ring round to start at the point its fan is best from.
    void FanFromBestApex(std::vector<int32_t>& ring) const;
    void Decompose(Ring ring);
    bool VisibleP(const Ring& r, size_t a, size_t b, const SideGrid* grid) const;
    bool ClearOfSideP(const KxmeshVERTEX& A, const KxmeshVERTEX& B, const KxmeshVERTEX& Q1,
                      const KxmeshVERTEX& Q2) const noexcept;
    void SplitConvexRings();
    // units: room for the unit sides at the corners, kept by the caller across its rings.
    bool SplitRing(const std::vector<int32_t>& ring, std::vector<std::vector<int32_t>>& pieces,
                   std::vector<double>& units) const;
    bool CutEars(const std::vector<int32_t>& ring, std::vector<std::vector<int32_t>>& pieces) const;

    std::vector<KxmeshVERTEX> verts_;
    std::vector<Ring> simple_;
    std::vector<std::vector<int32_t>> convex_;
    double coincide_ = 1e-10; // computational accuracy when the polygon was started
    const KxgeomBSPLsrf* srf_ = nullptr;
    bool makePoints_ = true;
};
