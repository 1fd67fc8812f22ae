// KxfaceTRIANG: the trimmed-face triangulation of one face over its parameter
// grid, with the emitting steps as callbacks so that one traversal serves the
// export tessellation, display and picking.
//
// The face's loop chains are cut into pieces, one a grid cell: a chain segment
// belongs to the cell on its material side, the one the face's own crossings
// at its ends name by their class bits (a segment arriving at a crossing the
// cell its use comes from, one leaving a crossing the cell its use departs
// into); a segment no crossing decides goes, on a grid line, to the cell on its
// left, elsewhere to the cell of its middle.
// A cell that pieces pass through is traced: from the end of a piece along the
// cell's sides, counter-clockwise, to the start of the next piece, taking the
// cell corners passed, until the polygon closes. Each polygon is cut into
// convex rings by the polygon kernel and handed to the facet callback. The
// cells that no piece touches and that lie inside the loops make the cell
// mask; the completion callback emits them once all crossed cells are done.
//
// Without callbacks the defaults draw through the installed KxdispDRAWER: the rings
// as triangle fans (KxDrawRingFans) and the inside cells as quad strips
// (KxDrawCellStrips). With the drawing flag and no facet callback every traced
// polygon loads the selection name 10000 x (loop + 1) + position + 1 first, the
// position of the chain point the polygon starts from (10000 x (loop + 1) for a
// loop lying inside one cell), and the inside cells load the name row + 1.
#pragma once

#include "tessellation/KxbitRUN.h"
#include "tessellation/KxmeshBUILDER.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class KxdbFACE;
class KxgeomBSPLsrf;
class KxtessBODY;
class Kxtolerances;
struct KxdispBDRYpt;

// A vertex the triangulator hands to the polygon kernel (as the source of a
// KxmeshVERTEX): a point of a loop chain, or a grid node.
struct KxtriVERTEX {
    double uv[2] = {0, 0};
    const KxdispBDRYpt* bdry = nullptr; // the boundary point (its representative); null: a grid node
    // The face's own grid crossing the point stands for, when the point lies where the
    // crossing's lines put it and its class bits name a cell (it lies on no inner line of
    // the other family); null for every other point (one moved off its place too).
    const KxdispBDRYpt* crossing = nullptr;
    int32_t loop = -1;        // loop of a chain point; -1 for a grid node
    int32_t index = -1;       // position in the loop's chain; for a node j x columns + i
    int32_t id = 0;           // number among the triangulator's vertices, from 0
    bool vertexPoint = false; // a vertex of the topology

    bool NodeP() const noexcept { return bdry == nullptr; }
};

// The pcurves of two edges a hair apart (the sides of a sliver face) can cross each other in the
// parameter plane, and then pass a grid line in the wrong order: walking along the line, the face
// is left before it is entered. The cells on both sides of the line would each trace their own
// idea of which side of the pair is the face, and the pieces of one would not meet those of the
// other. Along each grid line the winding of the loops is counted over the chains' passes (a
// segment passes the line where one end lies above it and the other on or below it); where a pass
// takes the winding out of 0 and 1 and the next pass, a hair on (a thousandth of the cell there)
// and at a chain point of its own, keeps it in, the two points change places on the line. Both
// cells then see one order, and pieces that cross inside a cell are cut by the polygon kernel
// without points of its own.
// lines[0] holds the u values of the fixed-u lines, lines[1] the v values of the fixed-v lines;
// outer chains run counter-clockwise, holes clockwise.
void KxUncrossLineOrder(const std::vector<std::vector<const KxtriVERTEX*>>& chains,
                        const std::vector<double>* lines);

class KxfaceTRIANG
{
  public:
    using Callback = void (*)(KxfaceTRIANG& tri, void* arg);

    // The face of the job (its index) with the default (drawing) callbacks. A
    // face that is bad or failed, or has no grid, gets nothing set up: the runs
    // do nothing. tol is used for the loop chains during construction only.
    KxfaceTRIANG(const KxtessBODY& job, size_t face, Kxtolerances& tol, void* user = nullptr);
    KxfaceTRIANG(const KxtessBODY& job, size_t face, Kxtolerances& tol, Callback facet, Callback completion,
                 void* user);
    KxfaceTRIANG(const KxfaceTRIANG&) = delete;
    KxfaceTRIANG& operator=(const KxfaceTRIANG&) = delete;

    // Null keeps the default of that step.
    void SetCallbacks(Callback facet, Callback completion) noexcept
    {
        facet_ = facet;
        completion_ = completion;
    }
    // The whole face: every crossed cell's polygons, then the completion.
    void Run(bool drawing, void* arg);
    // Only the cell polygon through point `point` of loop `loop`'s chain (the
    // one a selection name of Run stands for). False when there is none.
    bool RunFrom(size_t loop, size_t point, void* arg);
    // The whole chain of one loop as one polygon. False for no such loop.
    bool RunLoop(size_t loop, void* arg);

    // ---- for the callbacks
    bool SetUpP() const noexcept { return srf_ != nullptr; }
    const KxdbFACE& Face() const noexcept { return face_; }
    const KxgeomBSPLsrf& Surface() const noexcept { return *srf_; }
    bool Reversed() const noexcept { return reversed_; }
    bool Drawing() const noexcept { return drawing_; }
    void* User() const noexcept { return user_; }
    // The convex rings of the polygon just triangulated.
    const KxmeshBUILDER& Builder() const noexcept { return builder_; }
    // The loop chains (outer loop counter-clockwise, holes clockwise), in the
    // face's loop order; loops without area are left out.
    size_t LoopCount() const noexcept { return chains_.size(); }
    const std::vector<const KxtriVERTEX*>& Chain(size_t loop) const { return chains_[loop]; }
    // Grid lines: 0 the fixed-u lines (u values), 1 the fixed-v lines.
    const std::vector<double>& Lines(int d) const noexcept { return lines_[d]; }
    int Columns() const noexcept { return int(lines_[0].size()) - 1; }
    int Rows() const noexcept { return int(lines_[1].size()) - 1; }
    // Whether cell (column, row) lies wholly inside the face.
    bool CellInsideP(int col, int row) const
    {
        return KxbitRUN::SetP(mask_, size_t(row) * size_t(Columns()) + size_t(col));
    }
    size_t InsideCellCount() const noexcept;
    // The inside cells as a bit set: cell (column, row) at bit column + row x Columns().
    const std::vector<uint32_t>& CellMask() const noexcept { return mask_; }
    // The runs of inside cells of one row of cells.
    KxbitRUN RowRuns(int row) const noexcept
    {
        return KxbitRUN(mask_, size_t(row) * size_t(Columns()), size_t(Columns()));
    }
    // The vertex at grid node (i, j) (a chain point lying there, or the node).
    const KxtriVERTEX* Node(int i, int j);
    // The 3D point and unit normal (turned for a reversed face) of a ring
    // vertex: the surface at its (u, v), the point replaced by the boundary
    // point's exact position when it came from one.
    void PointNormal(const KxmeshVERTEX& v, double* point, double* normal) const;
    void PointNormal(const KxtriVERTEX& v, double* point, double* normal) const;
    // fn(a, b, c) for every fan triangle of the builder's rings, counter-clockwise
    // in (u, v); a point the kernel made becomes a vertex of the triangulator.
    template <class Fn> void RingTriangles(Fn&& fn);
    // fn(a, b, c) for the two triangles of every inside cell, cut along the
    // diagonal from its lower left corner, counter-clockwise in (u, v).
    template <class Fn> void CellTriangles(Fn&& fn);

  private:
    struct Path {
        std::vector<const KxtriVERTEX*> pts;
        double s0 = 0.0, s1 = 0.0;
        bool used = false;
    };
    struct Cell {
        int col = 0, row = 0;
        std::vector<Path> paths;
        std::vector<std::vector<const KxtriVERTEX*>> rings;
    };
    // A closed polygon of a cell; (loop, index) name the chain point it starts at.
    struct Polygon {
        std::vector<const KxtriVERTEX*> pts;
        std::vector<std::vector<const KxtriVERTEX*>> holes;
        int32_t loop = 0, index = -1;
    };

    void SetUp(Kxtolerances& tol);
    const KxdispBDRYpt* CarriedCrossing(const KxdispBDRYpt& p, const double* uv) const;
    void MarkInsideCells(const std::vector<uint8_t>& touched);
    int Col(double u) const;
    int Row(double v) const;
    int64_t CellOf(const KxtriVERTEX& a, const KxtriVERTEX& b, bool turned) const;
    int64_t ArrivalCell(const KxtriVERTEX& at, const double* other) const;
    int64_t DepartureCell(const KxtriVERTEX& at, const double* other) const;
    int64_t MiddleCell(const KxtriVERTEX& a, const KxtriVERTEX& b) const;
    int64_t CellHolding(const int* cell, const double* other) const;
    double BPos(const double* p, int i, int j) const;
    int WindingAt(const double* p) const;
    std::vector<Polygon> TraceCell(Cell& cell);
    // The cell corners and the chain points on the cell's sides met walking its sides
    // counter-clockwise from boundary position `from` for less than `span`, in that order; points
    // of `own` (the cell's own pieces) are left out.
    void WalkSides(int i, int j, double from, double span, const std::vector<const KxtriVERTEX*>& own,
                   std::vector<const KxtriVERTEX*>& out);
    // Finds the points where a loop touches a grid line (segmentCells: the cell of each chain
    // segment) and has the cells across the lines traced.
    void RegisterSidePoints(const std::vector<std::vector<int64_t>>& segmentCells,
                            std::vector<uint8_t>& touched, const std::function<void(int64_t)>& traced);
    void Emit(const Polygon& poly, void* arg);
    KxtriVERTEX* NewVertex();
    const KxtriVERTEX* MadeVertex(double u, double v);

    const KxtessBODY& job_;
    size_t faceIndex_;
    const KxdbFACE& face_;
    const KxgeomBSPLsrf* srf_ = nullptr;
    bool reversed_ = false;
    bool drawing_ = false;
    Callback facet_ = nullptr;
    Callback completion_ = nullptr;
    void* user_ = nullptr;
    std::vector<double> lines_[2];
    std::deque<KxtriVERTEX> verts_;
    std::vector<std::vector<const KxtriVERTEX*>> chains_;
    std::vector<const KxtriVERTEX*> nodes_;
    // The chain points where a loop touches a grid line and turns back (at no node), by family
    // (0 the fixed-u lines) and line, ordered along it: such a point is on the side of the cell
    // across the line too, which has to take it or leave a crack.
    std::vector<std::vector<const KxtriVERTEX*>> linePts_[2];
    std::vector<Cell> cells_;
    std::vector<uint32_t> mask_;
    KxmeshBUILDER builder_;
};

template <class Fn> void KxfaceTRIANG::RingTriangles(Fn&& fn)
{
    KxmeshRINGiter it(builder_);
    std::vector<const KxtriVERTEX*> ring;
    while (it.NextRing()) {
        ring.clear();
        while (const KxmeshVERTEX* v = it.NextItem())
            ring.push_back(v->source ? static_cast<const KxtriVERTEX*>(v->source) : MadeVertex(v->u, v->v));
        for (size_t k = 1; k + 1 < ring.size(); ++k)
            fn(ring[0], ring[k], ring[k + 1]);
    }
}

template <class Fn> void KxfaceTRIANG::CellTriangles(Fn&& fn)
{
    for (int r = 0; r < Rows(); ++r) {
        KxbitRUN run = RowRuns(r);
        while (run.FindRun())
            for (int k = run.RunStart(); k < run.RunEnd(); ++k) {
                const KxtriVERTEX *a = Node(k, r + 1), *b = Node(k, r), *d = Node(k + 1, r + 1),
                                  *e = Node(k + 1, r);
                fn(a, b, d);
                fn(d, b, e);
            }
    }
}

// The default facet step: each ring of the builder as one triangle fan.
void KxDrawRingFans(KxfaceTRIANG& tri, void* arg);
// The default completion step: each run of inside cells of a row as one quad
// strip (grid row r + 1, then row r, column by column); with names each row
// loads the name row + 1 before its first run.
void KxDrawCellStrips(KxfaceTRIANG& tri, bool names);
// The fan triangles of the builder's rings, numbered from 1 in ring and fan
// order. k = 0x7fffffff: draws each as its own triangle under its number.
// Otherwise returns the corners (first, previous, current) of triangle k
// through a, b, c; false (outputs untouched) when there is no such triangle.
bool KxRingTrianglesPick(const KxfaceTRIANG& tri, int32_t k, const KxmeshVERTEX** a, const KxmeshVERTEX** b,
                         const KxmeshVERTEX** c);

// Steps that keep the triangles instead of drawing them: arg is a
// std::vector<KxtessFACETpt>* that gets three records a triangle (point,
// normal, (u, v), boundary point), counter-clockwise seen from the side the
// normal points to. The rings give their fans, the inside cells two triangles
// each, cut along the diagonal from their lower left corner.
void KxCollectRingTris(KxfaceTRIANG& tri, void* arg);
void KxCollectCellTris(KxfaceTRIANG& tri, void* arg);
