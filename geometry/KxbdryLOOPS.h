// The boundary of a face as the bounded analytic forms read it: its loops, each
// a ring of uses of edge curves. A light view that the model fills from its
// loops (KxBdryOfLoops in model/KxbdryVIEW.h) and tests fill by hand; it holds
// no references, so the curves must outlive it.
#pragma once

#include <cstddef>
#include <vector>

class KxgeomBOX;
class KxgeomBSPLcrv;
class KxviewMATRIX;

struct KxbdryUSE {
    const KxgeomBSPLcrv* crv = nullptr; // the edge curve; null for a degenerate use
    int sense = 0;                      // 0 along the curve, 1 against it, -1 degenerate
    bool seam = false;                  // the edge is used twice by this loop
    bool closed = false;                // the edge starts and ends at one vertex
    const void* startVtx = nullptr;     // identities of the use's end vertices
    const void* endVtx = nullptr;
    double start[3] = {0, 0, 0}; // the point of the vertex the use starts at
};

struct KxbdryLOOP {
    std::vector<KxbdryUSE> uses; // in ring order
};

struct KxbdryLOOPS {
    std::vector<KxbdryLOOP> loops; // the loops given (an absent loop is not listed)

    bool EmptyP() const noexcept { return loops.empty(); }
    int Count() const noexcept { return int(loops.size()); }
};

// Points along the loops' edge curves, n a curve (from its start, n steps short of its end),
// running as each use runs; degenerate uses give none.
class KxLoopsEdgeSampler
{
  public:
    KxLoopsEdgeSampler(int n, const KxbdryLOOPS& loops) : n_(n), loops_(loops) {}
    // The next point; false after the last.
    bool Next(double* p);

  private:
    bool Advance();

    int n_;
    const KxbdryLOOPS& loops_;
    size_t loop_ = 0, use_ = 0;
    const KxgeomBSPLcrv* crv_ = nullptr;
    int index_ = 0;
    double start_ = 0.0, step_ = 0.0;
};

// Some loop uses an edge that is closed or a seam: the face goes all the way round.
bool KxLoopsHaveClosedEdgeP(const KxbdryLOOPS& bdry);
// The box of the edge curves' control points (taken through m when given); empty
// without curves.
KxgeomBOX& KxBdryCrvBox(const KxbdryLOOPS& bdry, const KxviewMATRIX* m, KxgeomBOX& box);
// The same box of one loop.
KxgeomBOX& KxBdryLoopCrvBox(const KxbdryLOOP& loop, const KxviewMATRIX* m, KxgeomBOX& box);
// The loops cut at their seam uses into the pieces between them: a piece that
// closes on itself is a loop of its own, two pieces that close each other are
// joined. A loop without seams is kept whole. allSplit turns false when some
// loop leaves a piece that closes with nothing; that loop is then kept whole.
KxbdryLOOPS KxBdrySplitAtSeams(const KxbdryLOOPS& bdry, bool& allSplit);
