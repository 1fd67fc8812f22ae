// The indexed variant of a polygon mesh's facets: every point stored once
// (stride doubles each) and the facets as groups of 3 or 4 point indices, each
// group followed by -1. Tessellation and welding produce it; VRML export needs it.
#pragma once

#include "foundation/KxgeomBOX.h"
#include "foundation/KxbasicARRAY.h"
#include "model/KxfacetREC.h"

#include <cstdint>
#include <unordered_map>

class KxviewMATRIX;
class KxbinREADER;
class KxbinWRITER;

// Indexed facet walk: position of the current facet's first index (-1 before
// the first) and the facet ordinal (-1 at the end).
struct KxidxWALK {
    int32_t pos = -1;
    int32_t ordinal = -1;
};

// Indexed edge walk: a facet walk, the corner within the facet, the edge's two point indices.
struct KxidxEDGEwalk {
    KxidxWALK facet;
    int32_t corner = -1;
    int32_t from = -1;
    int32_t to = -1;
};

// Distinct-edge walk: an edge walk and the use count of every edge met so far,
// keyed by (smaller index, larger index).
struct KxidxDISTINCTwalk {
    KxidxEDGEwalk edges;
    std::unordered_map<uint64_t, int32_t> uses{8};
};

// Open-edge walk: one distinct walk hands the edges out, the other has seen
// every edge of the mesh before the first one is handed out.
struct KxidxOPENwalk {
    KxidxDISTINCTwalk out;
    KxidxDISTINCTwalk all;
    bool counted = false;
};

class KxidxFACETS
{
  public:
    KxidxFACETS();

    KxbasicARRAY<int32_t>& Indices() noexcept { return indices; }
    const KxbasicARRAY<int32_t>& Indices() const noexcept { return indices; }
    KxbasicARRAY<double>& Points() noexcept { return points; }
    const KxbasicARRAY<double>& Points() const noexcept { return points; }
    int32_t Stride() const noexcept { return stride; }
    int32_t PointCount() const noexcept { return points.Count() / stride; }
    const double* PointAt(int32_t i) const noexcept { return points.Data() + int64_t(i) * stride; }
    // The cached facet count (-1 = not counted); callers that change the
    // corner-index list reset it.
    int32_t CachedCount() const noexcept { return facetCount; }
    void InvalidateCount() noexcept { facetCount = -1; }
    // Builders that count the facets they append set the count themselves.
    void SetCachedCount(int32_t n) noexcept { facetCount = n; }
    void ResetBox() noexcept { box.SetEmpty(); }

    // The walk's next facet: its first index position, or -1 at the end.
    int32_t NextFacet(KxidxWALK& walk) const;
    // Counted once and cached.
    int32_t Count();
    // The walk's current facet as a record (triangle when its 4th entry is -1).
    void FacetRec(const KxidxWALK& walk, KxfacetREC& out) const;
    // Facet i (below Count()); false when there is none.
    bool FacetAt(int32_t i, KxfacetREC& out) const;
    // unit((P2 - P1) x (P0 - P1)) of the facet starting at pos (zero when degenerate).
    void FacetNormal(int32_t pos, double* out) const;
    // Next edge (start point returned, end point in end) or null at the end.
    const double* NextEdge(KxidxEDGEwalk& walk, const double** end) const;
    const KxgeomBOX& Box();
    void Transform(const KxviewMATRIX& m);
    // Every facet's index group reversed in order.
    void Reverse();
    // Takes the other's box, count, indices and points (the stride stays this one's).
    void MoveFrom(KxidxFACETS& other) noexcept;
    // Index list header and indices, point array header and doubles.
    bool Write(KxbinWRITER& out) const;
    // Into an empty container; false on a damaged block (an index group that
    // is not 3 or 4 indices of stored points ended by -1).
    bool Read(KxbinREADER& in);
    // Stores a point (s doubles) at index k of an array with stride s.
    static void SetPoint(KxbasicARRAY<double>& array, int32_t stride, int32_t k, const double* p);
    void LineHits(const double* linePt, const double* lineDir, KxbasicARRAY<double>& out) const;
    double MinEdgeLen() const;
    // Next edge not handed out before (start point; end point in end), or null.
    const double* NextDistinctEdge(KxidxDISTINCTwalk& walk, const double** end) const;
    // Next distinct edge with the number of facets that use it, or null.
    const double* NextOpenEdge(KxidxOPENwalk& walk, const double** end, int32_t& uses) const;
    int32_t OpenEdgeCount() const;

    void Draw() const;
    void DrawForPick(bool names) const;
    void DrawOpenEdges() const;
    void DrawSharedEdges() const;

  private:
    int GroupSize(int32_t pos) const;
    void DrawEdgesWhere(bool open) const;

    KxgeomBOX box{3};
    int32_t facetCount = -1;
    KxbasicARRAY<int32_t> indices{6};
    KxbasicARRAY<double> points{6};
    int32_t stride = 3;
};
