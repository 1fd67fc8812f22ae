// KxmeshTOPOLOGY: the shared edges and vertices of an indexed polygon mesh, for the writers that
// turn a mesh into faces (STEP, ACIS, the transmit file). Kernel-free: it says which facets share
// each edge and how the facets around each point fall into fans; the writer keeps its own edge
// and vertex objects in tables indexed by the edge records' tags and by the vertex slots.
//
// - Edge table: one record per point pair (smaller, larger index): the first facet and the second
//   (-1 while none) that use the edge, and a tag for the writer (-1 until it sets one). A third
//   facet on an edge is in neither slot: it gets an edge of its own.
// - Fan list: per point, its fans one after another, each the ascending facet numbers of the
//   facets joined around the point by a chain of shared edges, followed by -1. Facets that meet
//   at a point but are not so joined (two cones touching at their tips) are in separate fans, and
//   so get separate vertices.
// - Vertex slots: one per (point, fan), numbered point by point.
#pragma once

#include "model/KxidxFACETS.h"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

struct KxmeshEDGErec {
    int32_t facet0 = -1;
    int32_t facet1 = -1;
    int32_t tag = -1; // the writer's edge, -1 until made
};

using KxmeshEDGEmap = std::unordered_map<uint64_t, KxmeshEDGErec>;

// The record of the edge (a, b) in either order; a new one (facets -1, no tag) when absent.
KxmeshEDGErec& KxEdgeKeyMapFindOrAdd(KxmeshEDGEmap& map, int32_t a, int32_t b);

// Fan-list ranges: a point's range holds pairs while the topology is built, fans afterwards.
// The ordinal of the fan of the range that holds the facet; -1 when it is in none.
int32_t KxCountFacetsInRange(std::span<const int32_t> range, int32_t facet);
// Number of non-empty fans in the range.
int32_t KxVertexFanCount(std::span<const int32_t> range);

class KxmeshTOPOLOGY
{
  public:
    // Fills the edge table, the fan lists and the vertex slots of the mesh's facets (facets
    // numbered in the order of KxidxFACETS::NextFacet).
    void Build(const KxidxFACETS& mesh);

    const KxmeshEDGEmap& Edges() const noexcept { return edges; }
    // The edge record of (a, b), or null when no facet has that edge.
    KxmeshEDGErec* Edge(int32_t a, int32_t b);
    const KxmeshEDGErec* Edge(int32_t a, int32_t b) const;
    // The point's fans (ascending facets, each followed by -1).
    std::span<const int32_t> Fans(int32_t point) const;
    int32_t FanCount(int32_t point) const;
    // The vertex slot of the fan of the point that holds the facet; -1 when the facet does not
    // use the point.
    int32_t VertexSlot(int32_t point, int32_t facet) const;
    // Number of vertex slots (all fans of all points).
    int32_t SlotCount() const noexcept { return slots; }
    int32_t FacetCount() const noexcept { return facets; }

  private:
    // Rewrites the point's pairs as fans; returns the number of fans.
    int32_t GroupFans(int32_t point);

    KxmeshEDGEmap edges;
    std::vector<int32_t> list;     // the fan list
    std::vector<int32_t> start;    // per point: its range [start[p], start[p + 1])
    std::vector<int32_t> fill;     // per point: entries used in its range
    std::vector<int32_t> slotBase; // per point: its first vertex slot
    int32_t slots = 0;
    int32_t facets = 0;
};
