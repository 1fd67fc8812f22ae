// Checks and repairs of a face's loops in parameter space: closing the gaps
// between consecutive pcurves (with pole uses inserted where two pcurves end on
// the same collapsed side), the vertex chain of a loop, merging close vertices,
// and the seam uses of a loop.
//
// Sides of the parameter rectangle: 0 v = start, 1 u = end, 2 v = end,
// 3 u = start. Every operation leaves a loop of a failed face alone.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "model/KxtopoWALK.h"

#include <vector>

class KxdbEDGEuse;
class KxdbLOOP;
class KxgeomBSPLsrf;
class Kxtolerances;

class KxdbFACE;

// The unit tangent of a use's pcurve chain at its start or end (zero when degenerate).
void KxEuEndTangent(const KxdbEDGEuse& eu, bool atEnd, double* t);

// The side of the surface's parameter rectangle that the point (u, v) lies on
// within the parameter tolerance, -1 for none. Where two sides meet (a corner)
// the direction decides: the side the direction runs along (null: the first
// side found in the order 0, 1, 2, 3).
int KxSrfPtBdrySide(const KxgeomBSPLsrf& srf, const double* uv, const double* dir, double tolerance);

// True when every joint of the loop closes: near joints meet at their
// midpoint, fitted ends move onto exact ones, and two ends on the same
// collapsed side get a pole use between them. A null loop, a loop of a failed
// face or an empty loop gives true; a use without pcurves gives false. The
// size stack's top is the 3D size of the loop's surface.
bool KxCloseLoopGaps(KxdbLOOP* loop, Kxtolerances& tol);

// KxCloseLoopGaps limited to the joints next to flagged uses (flags: one a
// use in ring order, as stitching marks the uses whose pcurves it made again).
// A joint with only its later use flagged moves that use's start onto the
// earlier end; only the earlier flagged: its end onto the later start; both:
// the fitted-end rule, else the midpoint (with special sides: by the sides the
// two ends lie on; two ends on one collapsed side get a pole use). It never
// fails at a joint: false only for a null loop, a failed face, an empty loop
// or a use without pcurves.
bool KxCloseFlaggedGaps(KxdbLOOP* loop, Kxtolerances& tol, const std::vector<bool>& flagged);

// 0 when consecutive uses meet at their vertices (a use whose vertices are
// merely swapped is flipped); 4 with the loop's chain-error flag set when they
// do not; 4 for a null loop or a loop of a failed face. The joint back to the
// first use is not examined.
int KxLoopVertexChainOk(KxdbLOOP* loop);

// Merges the vertices of consecutive uses that lie closer than dist.
void KxMergeLoopVertices(KxdbLOOP* loop, double dist);

// The first use whose edge is a seam of its face, or null.
KxdbEDGEuse* KxLoopFirstClosedEu(const KxdbLOOP* loop);
// True when every non-degenerate use's edge is a seam (an empty loop: true).
bool KxLoopAllSeamsP(const KxdbLOOP* loop);

// Before the gaps are closed, pcurves made by projection are put on the right
// copy of a closed surface's seam and leave a collapsed side straight: an end
// on a collapsed side takes the free coordinate of its neighbouring control
// point, and a use running wholly along a joined side whose neighbour ends on
// the opposite side moves across by the period. Returns the number of
// pcurves changed.
int KxSettleSeamsAndPoles(KxdbLOOP* loop, Kxtolerances& tol);

class KxdbEDGE;

// A seam edge (its two uses in one loop) whose pcurve lies on no side, or on a
// side pair that the surface's closure does not join.
bool KxSeamOffSideP(const KxdbEDGE& edge, const KxgeomBSPLsrf& srf, Kxtolerances& tol);
// Removes pairs of consecutive uses running forth and back along such a seam
// edge; returns the number of uses removed.
int KxDropSeamSpikes(KxdbLOOP& loop, Kxtolerances& tol);
// The same on every loop of the face; loops left empty leave the face.
int KxDropFaceSeamSpikes(KxdbFACE& face, Kxtolerances& tol);

class KxgeomBSPLcrv;
class KxrevolveSRF;

// The pcurve of a 3D curve on a surface of revolution whose angle runs along
// angleDir (0 u, 1 v): samples projected one from the next (the first from
// startUv when given), the angle kept continuous from sample to sample, samples
// at a collapsed side given the angle of their neighbour, then a quadratic fit
// on the curve's parameters. Null when nothing could be sampled or fitted.
KxrPTR<KxgeomBSPLcrv> KxRevolvedPcurveOfCrv(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf, int angleDir,
                                            const double* startUv, Kxtolerances& tol);
// New pcurves for every use of a face on a surface of revolution; pole uses
// get the straight pcurve between their neighbours' ends. Returns the number
// of uses whose pcurve could not be made.
int KxMakeEuPcurve(KxdbFACE& face, const KxrevolveSRF& revolve, Kxtolerances& tol);

// Joins the near curves ("nrCrv", a 2D curve kept beside a use by a writer) of
// consecutive uses: two near curves meet at their midpoint; a near curve
// whose neighbour has none takes, in the coordinate that the neighbour's
// pcurve side fixes, that side's value.
inline constexpr const char* KxAttrNearCrv = "nrCrv";
void KxSnapNearCrvEnds(KxdbLOOP& loop, const KxgeomBSPLsrf& srf);

// Near curves put beside the uses of a loop for a while: each is removed again
// when the holder goes.
class KxnearCRVS
{
  public:
    KxnearCRVS() = default;
    ~KxnearCRVS();
    KxnearCRVS(const KxnearCRVS&) = delete;
    KxnearCRVS& operator=(const KxnearCRVS&) = delete;
    // The use's near curve becomes c (referenced while kept).
    void Keep(KxdbEDGEuse& eu, KxgeomBSPLcrv* c);
    // The use's near curve, or null.
    KxgeomBSPLcrv* Of(const KxdbEDGEuse& eu) const;

  private:
    std::vector<KxrPTR<KxdbEDGEuse>> uses_;
};

// Every use of every held loop learns its loop and ring node again; the
// holder lets the loops go.
void KxSetLoopsEuOwner(std::vector<KxrPTR<KxdbLOOP>>& holder);
