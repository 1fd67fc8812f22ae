// Rebuilding a face's parameter-space loops: missing pcurves made, the pieces
// of loops that fall apart at seams and poles closed along the sides of the
// parameter rectangle (KxloopCLOSER), the new loops grouped into faces (the
// face keeps the first group, every further group becomes a face of its own
// on a copy of the surface), and the re-seaming of closed surfaces that the
// preparation of imported bodies retries with.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstddef>
#include <vector>

class KxdbEDGE;
class KxdbEDGEuse;
class KxdbFACE;
class KxdbLOOP;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxnameTABLE;
class Kxtolerances;

// A face split off another one, not yet in any shell.
struct KxsplitFACE {
    KxrPTR<KxdbFACE> face;
    KxdbFACE* parent = nullptr;
};

// Results of KxRebuildPscLoops.
inline constexpr int KxREBUILD_OK = -1;
inline constexpr int KxREBUILD_FAILED = 0;
inline constexpr int KxREBUILD_REMOVED = 100;

// Rebuilds the listed loops of the face: -1 success (loops replaced, split-off
// faces appended to newFaces); 0 failure (no pcurve, no loop, orientation);
// 1, 2, 4 or 5 the closing along the sides failed on a surface of that
// closure type (4 also when the seam splitting refused a crossing). On failure
// the face keeps its old loops. Unless skipPreparation, edges along collapsed
// sides are collapsed and edges are split where they cross a seam (a nonzero
// splitOption refuses shallow crossings) or pass through a pole.
int KxRebuildPscLoops(KxdbFACE& face, const std::vector<KxdbLOOP*>& loops, std::vector<KxsplitFACE>& newFaces,
                      int sourceTag, Kxtolerances& tol, bool skipPreparation = false, int splitOption = 1);

// Keeps every quadratic pcurve of the loop on the inner side of each side of
// the surface's parameter rectangle that its box passes (KeepPscInside); the
// number of uses whose pcurves were moved.
int KxKeepLoopPscsInside(KxdbLOOP& loop, const KxgeomBSPLsrf& srf, Kxtolerances& tol);

// Groups loops into faces: each group's outer loop first and positive, the
// loops inside it negative (tiny when below 10 x the face's area scale).
std::vector<std::vector<KxdbLOOP*>> KxGroupLoopsIntoFaces(const std::vector<KxdbLOOP*>& loops, KxdbFACE& face,
                                                          Kxtolerances& tol);

// Collapses an edge to a point: its end vertex merged into its start vertex,
// its uses taken out of their loops; a loop left with one use leaves its face,
// and a face left without loops leaves its shell.
void KxCollapseEdge(KxdbEDGE& edge);

// Some edge of one loop of the face occurs again in a later loop.
bool KxLoopsShareEdgeP(const KxdbFACE& face);

// The point (u, v) classifies as inside the loop (its surface's range pushed).
bool KxPtInLoopP(KxdbLOOP* loop, const double* uv, Kxtolerances& tol);
// The inner loop lies inside the outer one (tested at a use that shares no vertex with it).
bool KxLoopInsideLoopP(KxdbLOOP* outer, KxdbLOOP* inner, Kxtolerances& tol);

// Splits the loop into the pieces between its seam uses (seam uses belong to
// none); pieces that do not close by themselves are joined pairwise. True with
// the pieces (or the loop itself when it has no seam use) in out; false, the
// loop unchanged and out empty, when a piece is left open.
bool KxSplitLoopAtClosedEdges(KxdbLOOP* loop, std::vector<KxrPTR<KxdbLOOP>>& out, KxnameTABLE* names);
// The same split without touching the loop: runs of the uses' indexes (uses in ring order), one
// for each piece. False, runs empty, when no use is a seam use or a piece is left open.
bool KxLoopRunsAtClosedEdges(const std::vector<KxdbEDGEuse*>& uses, std::vector<std::vector<size_t>>& runs);

// KxSplitLoopAtClosedEdges on each input loop; a loop that cannot be split
// goes to the output as it is and sets failed.
struct KxloopSPLITresult {
    std::vector<KxdbLOOP*> input;
    std::vector<KxrPTR<KxdbLOOP>> output;
    bool failed = false;
};
void KxSplitLoopsAtClosedEdges(KxloopSPLITresult& result, KxnameTABLE* names);

// No side of the loop's parameter box passes the surface's knot range by
// more than fraction x that direction's range (a null loop: true).
bool KxLoopPscRangeOkP(KxdbLOOP* loop, const KxgeomBSPLsrf& srf, double fraction);

// Re-seams the face's closed directions at the attempt's parameter (0..3; on
// attempt 0 the middle of the widest stretch no loop passes, when there is one),
// drops degenerate uses and pcurves, and splits the first loop at its closed
// edges. False when no direction could be re-seamed.
bool KxMoveFaceSeam(KxdbFACE& face, int attempt, Kxtolerances& tol);
// KxMoveFaceSeam, then the rebuild of the loops that still do not close:
// the rebuild's status, -1 when every loop closed at once, 0 when no seam could
// be moved. A failed rebuild puts the old surface back and flags the face.
int KxReseamAndRebuild(KxdbFACE& face, std::vector<KxsplitFACE>& newFaces, int sourceTag, int attempt,
                       Kxtolerances& tol);

// Fitting a face's surface to its outer loop once the loops are closed. Sides
// are 0 v start, 1 u end, 2 v end, 3 u start; slack[s] says that the loop stays
// well inside side s.
//
// Extends the face's surface on the sides its loop passes a little (by at most
// a tenth of the end knot span, not on joined or collapsed sides) and records
// the sides it passes that cannot be extended in notExtended; slack as above.
// The number of sides not extended.
int KxExtendSrfToPscs(KxdbLOOP& loop, std::vector<int>& notExtended, bool* slack, Kxtolerances& tol);
// KxExtendSrfToPscs, then the pcurves of the loop clipped at the sides that
// could not be extended. False when the loop has no face or surface.
bool KxFitPscsToSrf(KxdbLOOP& loop, bool* slack, Kxtolerances& tol);
// Cuts the face's surface down to the parameter box of its loops plus a margin
// on the sides whose slack flag is set.
void KxShrinkSrfToLoops(KxdbFACE& face, const bool* slack);

// Blend faces of Parasolid parts (their surfaces carry "xtbe") whose pcurves
// were projected onto the wrong one of several places of the surface.
//
// Picks the sample of a polyline (n points of 3 doubles, their curve
// parameters) about 15 % of its length in from the start, away from the end;
// on a short polyline four samples are inserted into the interval there
// (evaluated on crv) first. The index of the probe sample.
size_t KxInsertProbeSamples(const KxgeomBSPLcrv& crv, std::vector<double>& points,
                            std::vector<double>& params);
// The use's edge curve has a point that projects onto clearly different
// places of the use's surface.
bool KxEuMultiPreimageP(const KxdbEDGEuse& eu, Kxtolerances& tol);
// For each loop: from a use whose curve has one preimage on, every following
// use's pcurve is projected again from the end of the previous one. 1 when
// every loop then closes; 0 when the rule does not apply or a loop still does
// not close (its pcurves made again one by one); -1 when one of those failed.
int KxRefitBlendPcurves(const std::vector<KxdbLOOP*>& loops, Kxtolerances& tol);
