// Walks over B-rep topology: body -> shells -> faces -> loops -> edge uses,
// and every edge or vertex once by the visited bytes of the entities.
//
// A walk records what it marks and clears exactly those marks when it ends:
// EndEdgeWalk / EndVtxWalk end it early, and the destructor ends whatever is
// still open, so every way out of the caller (return or exception) leaves the
// marks at 0. Two open walks of the same kind over shared topology miss each
// other's edges or vertices.
#pragma once

#include "model/KxdbBREP.h"

#include <vector>

class KxtopoWALK
{
  public:
    explicit KxtopoWALK(const KxdbBODY& body);
    explicit KxtopoWALK(const KxdbSHELL& shell);
    explicit KxtopoWALK(const KxdbFACE& face);
    ~KxtopoWALK();
    KxtopoWALK(const KxtopoWALK&) = delete;
    KxtopoWALK& operator=(const KxtopoWALK&) = delete;

    KxdbFACE* NextFace();
    KxdbLOOP* NextLoop();
    KxdbEDGEuse* NextEu();
    // The next unvisited edge (degenerate uses skipped); marks and records it.
    KxdbEDGE* NextEdge();
    // The next unvisited vertex: the use's start vertex, else its end vertex.
    KxdbVERTEX* NextVtx();
    void Reset();
    void EndEdgeWalk() noexcept;
    void EndVtxWalk() noexcept;

  private:
    using ShellIter = KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>>;
    using FaceIter = KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>>;
    using LoopIter = KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>>;
    using EuIter = KxpLiter<KxdbEDGEuse*, KxeuRING>;

    const KxdbBODY* body = nullptr;
    ShellIter shellIter;
    FaceIter faceIter;
    LoopIter loopIter;
    EuIter euIter;
    std::vector<KxdbEDGE*> edgeRecord;
    std::vector<KxdbVERTEX*> vtxRecord;
};

// The pcurves of one loop's edge uses in ring order.
class KxloopCRVwalk
{
  public:
    explicit KxloopCRVwalk(const KxdbLOOP& loop);
    KxgeomBSPLcrv* Next();
    KxgeomBSPLcrv* Current() const { return current; }

  private:
    KxgeomBSPLcrv* current = nullptr;
    KxpLiter<KxdbEDGEuse*, KxeuRING> euIter;
    KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> crvIter;
};

// The shells of the body in order.
std::vector<KxdbSHELL*> KxBodyShells(const KxdbBODY& body);

// The faces of the shell in order.
std::vector<KxdbFACE*> KxShellFaces(const KxdbSHELL& shell);

// The faces of the body, shell by shell in order.
std::vector<KxdbFACE*> KxBodyFaces(const KxdbBODY& body);

// The loops of the face in order.
std::vector<KxdbLOOP*> KxFaceLoops(const KxdbFACE& face);

// The uses of the loop in ring order.
std::vector<KxdbEDGEuse*> KxLoopUses(const KxdbLOOP& loop);

// Plain pointers to the loops of a list that holds them.
std::vector<KxdbLOOP*> KxLoopPtrs(const std::vector<KxrPTR<KxdbLOOP>>& loops);

// Adds the points of the vertices at the ends of the face's edge uses to the box.
void KxAddFaceVertexPoints(const KxdbFACE& face, KxgeomBOX& box);
