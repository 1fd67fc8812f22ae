// KxstitchENGINE: one stitch job over bodies and free B-spline surfaces. It records the one-sided
// edges of its input (KxequvEDGE) and the groups of their coincident vertices (KxequvVTX); a pass
// merges groups, pairs edges that run between the same groups and, with splitting, cuts edges at
// the vertices that lie on them; the commit turns the pass into topology (merged vertices, edges
// with two uses, joined bodies, closed bodies).
//
// A pass changes only the engine's records; only Commit and Finish change the model. The engine
// reports through its status word (1 a vertex group of more than 10 points was to grow, 2 more
// than 8 edges to compare at a group, 4 more than 20 vertices on one edge, 8 a refused group
// merge), never through exceptions. Scratch state (the group of a vertex, the bodies and faces
// met while bodies are joined) lives in the engine, so nothing of it stays on the model whichever
// way a call ends.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "geometry/KxgeomBSPLcrv.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class KxdbBODY;
class KxdbEDGE;
class KxdbEDGEuse;
class KxdbFACE;
class KxdbINSTgroup;
class KxdbMODEL;
class KxdbTOPbsplSRF;
class KxdbTOPent;
class KxdbVERTEX;
class KxdrawPATH;
class KxthreadPOOL;
class Kxtolerances;

// One one-sided edge, or a piece of one cut at a vertex.
class KxequvEDGE : public KxrCOUNT
{
  public:
    explicit KxequvEDGE(KxdbEDGE* e) : edge(e) {}
    ~KxequvEDGE() override;

    void SetSplitCrv(KxgeomBSPLcrv* c);
    KxgeomBSPLcrv* GetCrv() const;
    // The use of the record's edge on its face (the representative use).
    KxdbEDGEuse* Eu() const;
    KxdbFACE* Face() const;
    bool OneSidedP() const { return !partner && equivTo < 0; }

    KxdbEDGE* edge = nullptr;
    KxequvEDGE* partner = nullptr; // held by partnerHold in the record whose reversed is not -1
    KxrPTR<KxequvEDGE> partnerHold;
    int32_t reversed = -1;
    uint8_t keepPcurves = 0;
    int32_t startGrp = -1;
    int32_t endGrp = -1; // -1: closed
    int32_t equivTo = -1;
    KxrPTR<KxgeomBSPLcrv> splitCrv;
    KxequvEDGE* wholeRec = nullptr; // not counted
};

// A group of coincident vertices.
class KxequvVTX : public KxrCOUNT
{
  public:
    explicit KxequvVTX(KxdbVERTEX* v) { vertices.push_back(v); }

    void Centroid(double* out) const;
    bool RemoveEdge(int32_t rec);
    // True when the vertex at which the use starts in loop direction is not in the group.
    bool LacksEuVertexP(const KxdbEDGEuse* eu) const;
    int32_t PointCount() const { return int32_t(vertices.size() + extraPts.size() / 3); }

    std::vector<KxdbVERTEX*> vertices;
    std::vector<double> extraPts; // three doubles a point
    std::vector<int32_t> edges;
};

// Candidate vertex-group pair and its ordering (by distance, then indices; distances closer than
// eps, the engine's model size x 1e-24, count as equal).
struct KxvtxPAIR {
    int32_t i = 0;
    int32_t j = 0;
    double d = 0.0;
};
bool KxCompareVtxPairs(const KxvtxPAIR& a, const KxvtxPAIR& b, double eps);

struct KxedgePAIR {
    int32_t i = 0;
    int32_t j = 0;
    double measure = 0.0;
    uint8_t sameDir = 0;
    uint8_t keepPcurves = 0;
};

// Optional constructor input: the face count and model size of a predecessor engine.
struct KxstitchSIZE {
    int32_t faces = 0;
    double modelSize = 0.0;
};

class KxstitchENGINE
{
  public:
    static constexpr uint32_t kFlagBigGroup = 1;
    static constexpr uint32_t kFlagManyEdges = 2;
    static constexpr uint32_t kFlagManyHits = 4;
    static constexpr uint32_t kFlagRefusedMerge = 8;
    static constexpr double kNone = 1.7976931348623157e308;

    KxstitchENGINE(const std::vector<KxdbTOPent*>& ents, KxdrawPATH* path, Kxtolerances& tol,
                   const KxstitchSIZE* size);
    ~KxstitchENGINE();
    KxstitchENGINE(const KxstitchENGINE&) = delete;
    KxstitchENGINE& operator=(const KxstitchENGINE&) = delete;

    double InitialTol() const;
    double EdgeTol(double vtxTol) const;
    void GetBodies(std::vector<KxdbBODY*>& out) const;
    void GetSourceEnts(std::vector<KxdbTOPent*>& out) const;
    bool NoEquivEdgesP() const;

    bool TryMatch(double vtxTol, double edgeTol, Kxtolerances& tol);
    bool RunPass(double vtxTol, double edgeTol, bool split, Kxtolerances& tol);
    void Commit(bool repair, Kxtolerances& tol);
    void Finish(Kxtolerances& tol);

    // ---- records (read by the facade, the draw items and the tests)
    const std::vector<KxrPTR<KxequvEDGE>>& EquivEdges() const { return equivEdges; }
    const std::vector<KxrPTR<KxequvVTX>>& VtxGroups() const { return vtxGroups; }
    int32_t OneSidedCount() const;

    KxdrawPATH* path = nullptr;
    KxdbINSTgroup* group = nullptr;
    KxdbMODEL* model = nullptr;
    double vtxTol = 0.0;
    double vtxTolSq = 0.0;
    double edgeTol = 0.0;
    double modelSize = 0.0;
    double minEdgeLen = kNone;
    double maxVtxGap = -1.0;
    int32_t nOneSided = 0;
    int32_t nFaces = 0;
    uint32_t status = 0;
    int32_t nAmbiguous = 0;
    int32_t nSplit = 0;
    int32_t nPieces = 0;
    int32_t nPiecesLeft = 0;
    int32_t nPiecesMatched = 0;
    int32_t nPiecesDropped = 0;
    int32_t nSewn = 0; // edges the commits made of two one-sided edges
    bool useSingleVtx = false;
    bool tryMode = false;
    bool strict = false;
    // The pool paths whatever the sizes: 0 never, 1 always (on a machine of more than one core),
    // -1 by the size rules (the default).
    void SetParallelMode(int mode);
    double sortEps = 0.0;

  private:
    struct HIT {
        int32_t grp;
        double param;
    };
    using HITS = std::vector<std::pair<int32_t, std::vector<HIT>>>;

    bool BadP() const { return strict && status != 0 && status != kFlagRefusedMerge; }
    bool ParallelFor(size_t items) const;
    void ShareCurves();
    void CollectOneSidedEdges();
    int32_t VtxGroupOf(KxdbVERTEX* v);
    void AddRecEdge(int32_t grp, int32_t rec);

    // passes
    void GroupVertices(Kxtolerances& tol);
    double VtxGroupDistSq(const KxequvVTX& a, const KxequvVTX& b, double limit) const;
    bool ShortLoopPathP(KxdbEDGEuse* ea, bool ha, KxdbEDGEuse* eb, bool hb, double limit) const;
    void ResolveVtxGroups();
    void MatchEdges(Kxtolerances& tol);
    void MatchEdgesAt(int32_t a, std::vector<KxedgePAIR>& out, Kxtolerances& tol);
    void MatchAroundGroup(int32_t a, std::vector<KxedgePAIR>& out, Kxtolerances& tol);
    void MatchBetweenGroups(const std::vector<int32_t>& recs, int32_t a, std::vector<KxedgePAIR>& out,
                            Kxtolerances& tol, bool sameFace);
    // The squared fit distance of two records or kNone; orient -1 is worked out. With normalDev
    // given, also how far the faces' normals along the pair part (1 - the mean |cos|); a pair
    // where no sample maps onto both faces then has no fit.
    double PairFit(const KxequvEDGE& a, const KxequvEDGE& b, int& orient, Kxtolerances& tol,
                   double* normalDev = nullptr) const;
    // Whether two records of one face are the two sides of its closed surface's seam.
    bool SeamPairP(const KxequvEDGE& a, const KxequvEDGE& b, int orient, Kxtolerances& tol) const;
    // The fit of a pair for PairRecords: sets the orientation and, for a seam pair of one face,
    // keep; the normal deviation when asked (nd not null).
    using KxpairFIT =
        std::function<double(const KxequvEDGE&, const KxequvEDGE&, int& orient, uint8_t& keep, double* nd)>;
    // Pairs the records two by two by fit, which answers kNone for no pair; two of one face
    // only with sameFace (the fit decides: a seam pair). One candidate goes to out, several are
    // resolved on their normal deviations (askNd) or fits. More than eight records raise
    // kFlagManyEdges and, when strict, are left alone.
    void PairRecords(const std::vector<int32_t>& recs, std::vector<KxedgePAIR>& out, bool sameFace,
                     bool askNd, const KxpairFIT& fit);
    void ResolveAmbiguous(std::vector<KxedgePAIR>& local, std::vector<double>& normalDev,
                          std::vector<KxedgePAIR>& out);
    void RecordMatch(int32_t i, int32_t j, uint8_t keep, uint8_t sameDir);
    void ApplyCandidate(const KxedgePAIR& c);
    void ResolveEdgeGroups();
    int32_t RootEdge(int32_t i) const;
    void SplitAtVertices(Kxtolerances& tol);
    void SearchHits(const std::vector<int32_t>& recs, bool near, Kxtolerances& tol);
    double VtxOnEdgeParam(const KxequvVTX& g, const KxequvEDGE& r, Kxtolerances& tol) const;
    void ApplyVtxOnEdgeHits(HITS& hits, Kxtolerances& tol);
    std::vector<KxrPTR<KxequvEDGE>>& PieceList(KxequvEDGE* r);
    int32_t AppendRec(KxrPTR<KxequvEDGE> rec);
    void DropPiece(KxequvEDGE* p, bool removeEndPt);
    void RejoinPieces();
    void MergePieceRun(KxequvEDGE* w, const std::vector<KxequvEDGE*>& run);

    // commit
    void MergeVtxGroups();
    void SewEdges(Kxtolerances& tol);
    void JoinBodies();
    void PushBodyColor(KxdbBODY* b);
    void RepairLoops(Kxtolerances& tol);
    // Gives a use that was sewn without its pcurves the ones it had, mapped onto its new edge's
    // curve; false when it had none.
    bool RestoreFormerPcurves(KxdbEDGEuse* eu);
    void CloseBodies();
    int32_t MadeIndex(const KxdbBODY* b) const;
    void DeleteFromModel(KxdbTOPent* e);

    std::vector<KxdbBODY*> bodies;
    std::vector<KxrPTR<KxdbBODY>> madeBodies;
    std::vector<KxdbTOPbsplSRF*> srcSurfaces;
    std::vector<KxrPTR<KxequvEDGE>> equivEdges;
    std::vector<KxrPTR<KxequvVTX>> vtxGroups;
    std::vector<int32_t> edgeParent;
    std::vector<int32_t> vtxParent;
    // Whole-edge records and their pieces in the order they were made (entries in the order the
    // whole edges were first cut, so that every run walks them alike), with an index by record.
    struct PIECES {
        KxrPTR<KxequvEDGE> whole;
        std::vector<KxrPTR<KxequvEDGE>> pieces;
    };
    std::vector<PIECES> pieceMap;
    std::unordered_map<KxequvEDGE*, size_t> pieceIndex;
    std::unordered_map<KxdbVERTEX*, int32_t> vtxGroupOf;
    // The pcurves a use lost when it was sewn onto another edge (RestoreFormerPcurves).
    std::unordered_map<const KxdbEDGEuse*, std::pair<KxrPTR<KxdbEDGEuse>, std::vector<KxrPTR<KxgeomBSPLcrv>>>>
        formerPcurves;
    std::unique_ptr<KxthreadPOOL> pool;
    int parallelMode = -1;
};
