// Export tessellation of a body: every face turned into an explicit list of
// triangles (points, unit normals, (u, v)), with the faces that share an edge
// using exactly the same points along it, so that the facets of a closed body
// close up without cracks.
//
// A face is meshed over the grid of its surface's sample parameters (and the
// split values through its holes). The job runs in stages:
//   1. per face (in parallel): the grid, and the points where each edge use's
//      parameter-space curve crosses an interior grid line;
//   2. per edge: the edge's sorted boundary points - its vertex points, its
//      curve samples and the grid crossings of the faces on both sides - with
//      points at the same curve point grouped under one representative;
//   3. per face, under the face scheduler (never two faces sharing an edge at
//      once): each loop's closed chain of boundary points; grid cells that the
//      chains cross are traced into polygons (the chain pieces inside the cell
//      and the cell's sides between them) and cut into convex pieces by the
//      polygon kernel; cells wholly inside the face become two triangles each,
//      cut along the diagonal from their lower left corner.
// A face whose work throws is marked failed and the job still completes.
//
// With an accuracy (a chord; 0 or less: none, the sample grid decides), edges
// are split on their curves until every chord lies within it, and the face
// triangles are refined in rounds: a side inside the face gets points where
// the straight side leaves the surface by more than the chord (or the normal
// turns by more than the angle), found walking the side always from the same
// end so that both triangles of a side agree; triangles are cut through the
// points on their sides, and one without side points whose middle lies off the
// surface is split at its centroid. Sides on the face's boundary keep the
// edge's points, planar surfaces refine nothing inside, and after eleven rounds
// the depth warning is written once in the log of the run (KxtessLOG.h).
//
// The sources by stage: KxtessEXPORT.cpp the job, its face walk and the stages
// run on the worker pool; KxtessGRID.cpp the face grids (1); KxtessEDGEpts.cpp
// the edges' boundary points (2) and the loops' chains; KxtessFACE.cpp one face
// (3), over the refinement mesh of KxtessFACEmesh.h; KxtessSURFACE.cpp the free
// surfaces; KxtessLOG.h the refinement messages. KxtessEXPORTint.h holds what
// they share.
#pragma once

#include "foundation/KxthreadPOOL.h"
#include "tessellation/KxtessLOG.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class KxdbBODY;
class KxdbEDGE;
class KxdbEDGEuse;
class KxdbFACE;
struct KxfaceGRID;
class KxdbLOOP;
class KxdbVERTEX;
class KxgeomBSPLsrf;
class Kxtolerances;

// One boundary point: a vertex point (vertex set), a sample of an edge curve
// (edge set, its curve parameter) or a point where an edge use crosses a grid
// line of its face (use set; its curve parameter, and its exact (u, v) on the
// line). The 3D position is computed once, so every face that uses the point
// gets the same coordinates. Points of one edge at the same curve point share
// a representative, whose position all of them stand for.
struct KxdispBDRYpt {
    static constexpr int32_t kEdgeSample = 0x1;
    static constexpr int32_t kCrossV = 0x2;    // on a fixed-v grid line
    static constexpr int32_t kCrossU = 0x4;    // on a fixed-u grid line
    static constexpr int32_t kCrossNode = 0x8; // at a grid node (on both)
    static constexpr int32_t kVertexPoint = 0x20;
    static constexpr int32_t kCrossing = kCrossV | kCrossU | kCrossNode;
    // Class bits of a crossing: the low group for its line (a node's fixed-v
    // line), the high group (shifted left by 9) for a node's fixed-u line. Class
    // 1 is the side on the left of the line walked towards rising values (above
    // a fixed-v line, before a fixed-u line), the other class its right side.
    static constexpr int32_t kPassUp = 0x40;      // the loop passes towards the class 1 side
    static constexpr int32_t kPassDown = 0x80;    // towards the other side
    static constexpr int32_t kArriveSame = 0x200; // arrives along the line (or starts on it)
    static constexpr int32_t kArriveOne = 0x400;  // arrives from the class 1 side
    static constexpr int32_t kArriveOther = 0x800;
    static constexpr int32_t kDepartSame = 0x1000; // departs along the line (or ends on it)
    static constexpr int32_t kDepartOne = 0x2000;  // departs to the class 1 side
    static constexpr int32_t kDepartOther = 0x4000;
    static constexpr int kHighShift = 9;

    double param = 0.0;
    double point[3] = {0, 0, 0};
    const KxdbEDGE* edge = nullptr;
    const KxdbVERTEX* vertex = nullptr;
    const KxdbEDGEuse* use = nullptr; // the edge use whose crossing this is
    KxdispBDRYpt* rep = nullptr;      // first point of its group; null when alone
    double uv[2] = {0, 0};            // a crossing's (u, v) on its use's face
    int32_t flags = 0;
    // A crossing's grid line indices: i of its fixed-v line (lines[1]), j of
    // its fixed-u line (lines[0]); a node has both, a line crossing the one of
    // its line and the cell column or row it lies in for the other.
    int32_t gridI = -1, gridJ = -1;

    const KxdispBDRYpt* Rep() const noexcept { return rep ? rep : this; }

    // The loop of the edge use whose crossing this is; null for other points.
    const KxdbLOOP* Loop() const noexcept;
    // The (u, v) of the point's curve parameter on the partner of its edge use,
    // mapped as SetUvOnEdgeUse maps it (`near` the same), the record left as it
    // is; 4 without a partner, else the mapping's status.
    int PartnerUv(double* out, Kxtolerances& tol, double near = 0.0) const;
    // The point's (u, v) on the face: a crossing of one of the face's uses its
    // own; a crossing of the partner use, an edge sample or a vertex point
    // mapped through the face's use of the edge or vertex. False when the face
    // has no such use, or two (a seam: the place is not one (u, v)).
    bool UvOnFace(const KxdbFACE& face, double* out, Kxtolerances& tol) const;
    // The edge-curve parameter of a crossing: the surface point at its (u, v)
    // projected on the curve from `param` (the start, kept on failure). 0, or
    // the projection's status.
    int EdgeCrvParam(const KxgeomBSPLsrf& srf, double& param, Kxtolerances& tol) const;

    // The grid value of the point's line: k = 0 the u value of line j, k = 1
    // the v value of line i.
    double GridParam(const KxfaceGRID& grid, int k) const;
    // The point's (u, v) from the grid: on a fixed-v line (its u, v[i]), on a
    // fixed-u line (u[j], its v), at a node (u[j], v[i]).
    void GridUv(double* out, const KxfaceGRID& grid) const;
    // Stores the (u, v) of the point's curve parameter on the edge use's pcurve:
    // the pcurve at the parameter mapped onto its range, moved along it to where
    // the surface comes closest to the point's position when the surface point
    // there lies farther than `near` from it. 0, or 4 (no pcurve or surface, or
    // no finite (u, v)).
    int SetUvOnEdgeUse(const KxdbEDGEuse& eu, Kxtolerances& tol, double near = 0.0);
    // The grid cell (column, row) the point stands for, by its class bits: the
    // cell its use comes from (for a crossing that arrives along its line, the
    // cell on the side it leaves to).
    void GridCell(int* cell) const;
    // Whether the point closes the cell (column, row), by its class bits: its
    // use leaves that cell through the point, passing from one side of the
    // point's line (a node's fixed-v line) to the other.
    bool CellCornerP(const int* cell) const;
};

// Registers a crossing in the point lists of its grid lines: a node on both its
// lines, a fixed-v crossing on its v line, a fixed-u crossing on its u line.
void KxGridRegisterPt(KxfaceGRID& grid, KxdispBDRYpt* p);

// A crossing of a grid line by an edge use's pcurve, to be ordered along the line.
struct KxbdryCROSS {
    double s = 0.0;                   // parameter on the use's pcurve
    const KxdbEDGEuse* use = nullptr; // the edge use
    double key = 0.0;                 // the coordinate along the line
};
// Orders crossings along a grid line: by key when the keys differ by more than
// tol; equal keys by coordinate k of the pcurves just inside their ranges.
struct KxBdryCrossLess {
    double tol = 0.0;
    int k = 0;
    bool operator()(const KxbdryCROSS& a, const KxbdryCROSS& b) const;
};

// The boundary points of one job; records keep their addresses until the pool
// is destroyed.
class KxbdryPTpool
{
  public:
    explicit KxbdryPTpool(KxthreadPOOL* threads = nullptr) : threads_(threads) {}
    KxbdryPTpool(const KxbdryPTpool&) = delete;
    KxbdryPTpool& operator=(const KxbdryPTpool&) = delete;

    // A cleared record (no locking).
    KxdispBDRYpt* Alloc() { return &records_.emplace_back(); }
    // The same under the job pool's first section when locked is set.
    KxdispBDRYpt* AllocShared(bool locked);
    void SetThreads(KxthreadPOOL* threads) noexcept { threads_ = threads; }
    size_t Count() const noexcept { return records_.size(); }

  private:
    KxthreadPOOL* threads_ = nullptr;
    std::deque<KxdispBDRYpt> records_;
};

// The accuracy of an export tessellation: chord distance (0 or less: none) and
// angle in radians (0 or less: none).
struct KxtessACCURACY {
    double chord = 0.0;
    double angle = 0.0;
};

// One triangle corner of the export tessellation (64 bytes: a body holds three a triangle until
// it is written, so the normal, which every writer stores in single precision, is kept so).
struct KxtessFACETpt {
    double point[3] = {0, 0, 0};
    double uv[2] = {0, 0};
    const KxdispBDRYpt* bdry = nullptr; // the boundary point at this corner; null inside
    float normal[3] = {0, 0, 0};        // unit surface normal, reversed for a reversed face
};
static_assert(sizeof(KxtessFACETpt) <= 64, "a body's corners are held by the hundred thousand");

// Drops the triangles of a body's faces (three records per triangle, a list per face) that another
// face holds turned round: the same three boundary points, the other way. Two faces that meet at
// an edge at a fold (a tube lying against a wall) each close the sliver between three points of
// the edge with a triangle; the two are one sheet with both sides out, no part of the solid's
// skin, and each of their sides would be used four times. Taking both away keeps every side's
// count even. Boundary points stand for their group's representative. Triangles with a corner
// inside a face are never taken. The number of triangles
// dropped.
size_t KxDropFoldedTrianglePairs(std::vector<std::vector<KxtessFACETpt>>& facets);
// One triangle of a face's list: the face and its first record.
struct KxtessTRIref {
    size_t face = 0;
    size_t first = 0;
};
// The folded pairs KxDropFoldedTrianglePairs takes away, unchanged.
std::vector<std::array<KxtessTRIref, 2>>
KxFoldedTrianglePairs(const std::vector<std::vector<KxtessFACETpt>>& facets);

// One point of a loop chain: the shared boundary point and its (u, v) on the
// face the chain belongs to.
struct KxchainPT {
    const KxdispBDRYpt* bdry = nullptr;
    double uv[2] = {0, 0};
};

// The parameter grid of one face: the fixed-u line values (u samples and u
// split values) and the fixed-v line values, ascending, the first and last
// those of the surface's range; and the crossings of its edge uses with the
// interior lines, in each use's direction.
struct KxfaceGRID {
    std::vector<double> lines[2];
    std::unordered_map<const KxdbEDGEuse*, std::vector<KxdispBDRYpt*>> crossings;
    std::deque<KxdispBDRYpt> points; // owns the crossing records
    // The points registered on each line (KxGridRegisterPt): [0][j] on fixed-u
    // line j, [1][i] on fixed-v line i; lists made when first needed.
    std::vector<std::vector<KxdispBDRYpt*>> linePts[2];
    // The points the face's loops take along the joined sides of its surface (KxtessJOINED.h),
    // made by the face's own triangulation.
    mutable std::deque<KxdispBDRYpt> sidePoints;

    // A stretch of grid line `line` of a family that lies inside the face: from
    // one of the line's boundary points to a later one.
    struct SPAN {
        int line = 0;
        const KxdispBDRYpt* from = nullptr;
        const KxdispBDRYpt* to = nullptr;
    };
    // The stretches inside the face of the interior lines of one family (0 the
    // fixed-v lines, 1 the fixed-u lines): each line's points walked in order,
    // a stretch running from where the loops' winding leaves 0 to where it comes
    // back (a point where a loop touches the line opens none). drawing: each is
    // drawn on the surface (KxdispDRAWER lines) from its first point's exact
    // position through the surface at the lines of the other family between
    // them to the last point's.
    std::vector<SPAN> MeshRow(const KxgeomBSPLsrf& srf, int family, bool drawing) const;
};

// The faces of one body in walk order as the face scheduler sees them.
class KxbodyFACEwalk : public KxpoolWALK
{
  public:
    explicit KxbodyFACEwalk(const KxdbBODY& body);
    // The given faces (one shell's, say), neighbours among them only.
    explicit KxbodyFACEwalk(std::vector<KxdbFACE*> faces);
    size_t Count() const override { return faces_.size(); }
    int64_t State(size_t face) const override;
    void SetState(size_t face, int64_t state) override;
    void Neighbours(size_t face, std::vector<size_t>& out) const override;
    void Failed(size_t face, const std::string& what) override;

    KxdbFACE* Face(size_t i) const { return faces_[i]; }
    bool FailedP(size_t i) const { return failed_[i] != 0; }
    const std::string& FailureText(size_t i) const { return failText_[i]; }

  private:
    std::vector<KxdbFACE*> faces_;
    std::unique_ptr<std::atomic<int64_t>[]> states_;
    std::vector<std::vector<size_t>> neighbours_;
    std::vector<uint8_t> failed_;
    std::vector<std::string> failText_;
};

// The export tessellation of one body; owns every record it made.
class KxtessBODY
{
  public:
    KxtessBODY(const KxtessBODY&) = delete;
    KxtessBODY& operator=(const KxtessBODY&) = delete;
    ~KxtessBODY();

    size_t FaceCount() const noexcept { return facets_.size(); }
    KxdbFACE* Face(size_t i) const { return walk_.Face(i); }
    // Three records per triangle; empty for a failed face.
    const std::vector<KxtessFACETpt>& Facets(size_t i) const { return facets_[i]; }
    // The face's work threw or its surface cannot be meshed.
    bool FailedP(size_t i) const { return walk_.FailedP(i); }
    const std::string& FailureText(size_t i) const { return walk_.FailureText(i); }
    size_t FailedCount() const;
    size_t TriangleCount() const;
    const KxtessACCURACY& Accuracy() const noexcept { return accuracy_; }
    // The least distance between a point the refinement of a face adds and
    // any other vertex of the face.
    double MinGap() const noexcept { return minGap_; }
    // The boundary points of an edge from its start vertex to its end vertex.
    const std::vector<KxdispBDRYpt*>* EdgePoints(const KxdbEDGE* e) const;
    // A face the import found without area (its tiny flag) that encloses none at the body's own
    // size either, and a loop it found so (its zero-area flag) that still does. The import measures
    // against the model's size, at which every face of a small part in a large assembly would
    // count as without area; the mesh measures against the body's.
    bool TinyFaceP(const KxdbFACE& f) const;
    bool LoopLeftOutP(const KxdbLOOP& l) const;

    // The face's grid (built in the first stage).
    const KxfaceGRID& Grid(size_t i) const { return grids_[i]; }
    // The tolerances the job ran with (the body's size pushed).
    const Kxtolerances& Tolerances() const noexcept { return *tol_; }
    // The refinement messages of the run the job belongs to; the job's own
    // log when it was given none.
    KxtessLOG& Log() const noexcept { return *log_; }

  private:
    friend std::unique_ptr<KxtessBODY> KxMeshFaces(KxdbBODY& body, double tolerance, const Kxtolerances& tol,
                                                   const KxtessACCURACY& acc, bool parallel, KxtessLOG* log,
                                                   bool thin);
    friend std::unique_ptr<KxtessBODY> KxTessBodyForExport(KxdbBODY& body, double tolerance,
                                                           const Kxtolerances& tol, const KxtessACCURACY& acc,
                                                           bool parallel, KxtessLOG* log);
    friend void KxFaceGridBuild(KxtessBODY& job, size_t face, Kxtolerances& tol);
    friend void KxMeshEdgeBdry(KxtessBODY& job, const KxdbEDGE& edge, Kxtolerances& tol);
    friend void KxMeshEdgeInto(KxtessBODY& job, const KxdbEDGE& edge, Kxtolerances& tol,
                               std::vector<KxdispBDRYpt*>& pts);
    friend std::vector<KxchainPT> KxLoopBdryChain(const KxtessBODY& job, const KxdbLOOP& loop,
                                                  Kxtolerances& tol);
    explicit KxtessBODY(const KxdbBODY& body) : walk_(body), grids_(walk_.Count()), facets_(walk_.Count()) {}
    KxdispBDRYpt* VertexPoint(const KxdbVERTEX* v);
    void AddVertexPoints(KxdbBODY& body);
    // Measures the faces and loops the import found without area again at the body's size.
    void MeasureAreaLess();
    // The curve parameters at which an edge is sampled (both ends included).
    const std::vector<double>* EdgeSamples(const KxdbEDGE* e) const;

    KxbodyFACEwalk walk_;
    KxbdryPTpool points_;
    std::vector<KxfaceGRID> grids_;
    std::unordered_map<const KxdbEDGE*, std::vector<double>> edgeSamples_;
    std::unordered_map<const KxdbEDGEuse*, const std::vector<KxdispBDRYpt*>*> useCrossings_;
    std::unordered_map<const KxdbEDGE*, std::vector<KxdispBDRYpt*>> edgePts_;
    std::unordered_map<const KxdbVERTEX*, KxdispBDRYpt*> vertexPts_;
    std::unordered_set<const KxdbFACE*> tinyFaces_;     // still without area at the body's size
    std::unordered_set<const KxdbLOOP*> areaLessLoops_; // likewise
    std::vector<std::vector<KxtessFACETpt>> facets_;
    KxtessACCURACY accuracy_;
    bool thin_ = false; // grid lines and edge samples thinned to the chord
    double minGap_ = 0.0;
    double shapeSize_ = 1.0; // the largest side of the body's box
    std::unique_ptr<Kxtolerances> tol_;
    KxtessLOG ownLog_;          // the messages of a job run on its own
    KxtessLOG* log_ = &ownLog_; // the run's log (not owned), or ownLog_
};

// Whether the face's surface can be meshed (a valid surface).
bool KxTessFaceSupportedP(const KxdbFACE& face);

// The face's grid lines and the crossings of its edge uses with them (the
// first stage). Throws std::runtime_error for a use without pcurves.
void KxFaceGridBuild(KxtessBODY& job, size_t face, Kxtolerances& tol);
// Discretises one edge into the job's boundary points (vertex point, interior
// curve samples and the crossings of both faces ascending, vertex point);
// nothing when it has them already.
void KxMeshEdgeBdry(KxtessBODY& job, const KxdbEDGE& edge, Kxtolerances& tol);
// The same into the edge's array, which the job holds already (a work item of
// the edge stage: the vertex points exist, points are taken under the pool's lock).
void KxMeshEdgeInto(KxtessBODY& job, const KxdbEDGE& edge, Kxtolerances& tol,
                    std::vector<KxdispBDRYpt*>& pts);
// The loop's closed chain of boundary points in loop order (each point once;
// the last links back to the first) with their (u, v) on the loop's face;
// empty for a loop of degenerate uses only, which bounds nothing.
std::vector<KxchainPT> KxLoopBdryChain(const KxtessBODY& job, const KxdbLOOP& loop, Kxtolerances& tol);
// Triangulates one face (its index in the job) over its grid and loop chains
// into out (three records a triangle, counter-clockwise seen from the side its
// normal points to). Loops of zero area are passed over. Throws
// std::runtime_error when the face cannot be meshed. chord, when positive, holds the face's
// triangles to it instead of the job's accuracy (its boundary keeps the job's points).
void KxTessFace(const KxtessBODY& job, size_t face, Kxtolerances& tol, std::vector<KxtessFACETpt>& out,
                double chord = 0.0);
// The first stages of meshing a body: the face grids and the edges' boundary
// points, which the face triangulation (KxfaceTRIANG) of each face then uses;
// no face is triangulated yet. log: the refinement messages of the run the
// job is part of (not owned; null: the job keeps its own). thin: with a
// chord, the grid lines and edge samples the chord does not need are left
// out (ThinGridLines in KxtessEXPORTint.h); clear, the job starts from the
// whole sample grid.
std::unique_ptr<KxtessBODY> KxMeshFaces(KxdbBODY& body, double tolerance, const Kxtolerances& tol,
                                        const KxtessACCURACY& acc = {}, bool parallel = true,
                                        KxtessLOG* log = nullptr, bool thin = true);
// The export tessellation of every face of the body, at chord tolerance
// `tolerance` (the model's shape size) and the accuracy; faces run in
// parallel when asked and the body has more than one face. log as for
// KxMeshFaces. A body that the thinned start leaves with a failed face (a
// sliver face whose boundary then has its points on one line) is meshed
// again from the whole sample grid, and the run with fewer failed faces is
// kept.
std::unique_ptr<KxtessBODY> KxTessBodyForExport(KxdbBODY& body, double tolerance, const Kxtolerances& tol,
                                                const KxtessACCURACY& acc = {}, bool parallel = true,
                                                KxtessLOG* log = nullptr);

// One corner of a triangle of an untrimmed surface.
struct KxsrfFACETpt {
    double point[3] = {0, 0, 0};
    double normal[3] = {0, 0, 0};
    double uv[2] = {0, 0};
};
// The export tessellation of a whole surface over its sample grid (tolerance:
// the chord bound of the sampling), three records a triangle, refined to the
// accuracy; triangles with two corners at one point (a pole) are left out.
// Refuses an invalid surface (std::invalid_argument). log: the refinement
// messages of the run (not owned; null: a log of this call's own).
std::vector<KxsrfFACETpt> KxTessSurfaceForExport(const KxgeomBSPLsrf& srf, double tolerance,
                                                 const KxtessACCURACY& acc = {}, KxtessLOG* log = nullptr);
