// Intersection of straight 2D segments with a chain of 2D curves in a face's
// parameter plane (a test segment against the parameter-space boundary of a loop).
//
// Both sides are curve sets. Curves are split into Bezier pieces on first use,
// each piece with its tight box, and only pieces whose boxes meet are
// intersected: the implicit line of a segment piece substituted into the
// Bernstein form of a quadratic (possibly rational) chain piece gives a quadratic
// in the piece parameter. Collinear pieces give an overlap record with its two
// ends, and piece ends lying on the segment are reported when the quadratic
// missed them.
//
// Tolerance: the top of the parameter-range stack times the relative accuracy,
// used as a length in the parameter plane; the caller pushes the face's
// parameter range.
#pragma once

#include "geometry/KxgeomBEZcrv.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxrCOUNT.h"

#include <memory>
#include <span>
#include <vector>

class Kxtolerances;

// One intersection. For a crossing (code 0) or a tangency (code 4): t1 on the
// segment curve i, t2 on the chain curve j, (x, y) the point. For an overlap
// (code 1: the chain curve runs against the segment, 2: along it) the four
// doubles are the segment and chain parameters of its two ends, the segment
// parameters increasing: code 2 (s0, c(s0), s1, c(s1)), code 1 (s0, c(s1), s1,
// c(s0)); so t2 is always the smaller chain parameter and y the larger. An
// overlap record is followed by its two end records (code 0): the end at s1 first.
struct KxcrvINTrec {
    static constexpr int kCrossing = 0;
    static constexpr int kOverlapAgainst = 1;
    static constexpr int kOverlapAlong = 2;
    static constexpr int kTangency = 4;

    double t1 = 0.0, t2 = 0.0, x = 0.0, y = 0.0;
    int i = 0;    // segment curve index (-1: deleted by the crossing count)
    int j = 0;    // chain curve index
    int code = 0; // see above

    bool OverlapP() const noexcept { return (code & 3) != 0; }
};

class KxcrvCRVintsec
{
  public:
    // kind 1: every curve is a straight segment given as a quadratic Bezier whose
    // middle control point is the midpoint; 0 a general chain.
    static constexpr int kChain = 0;
    static constexpr int kSegments = 1;

    // The set of 2D curves, in order; the curves stay the caller's. A degree-1
    // curve is raised to degree 2 (a copy owned by the set). Throws
    // std::invalid_argument for a curve that is not valid, not 2D, or of degree
    // above 2.
    KxcrvCRVintsec(std::span<const KxgeomBSPLcrv* const> curves, int kind);
    ~KxcrvCRVintsec();
    KxcrvCRVintsec(const KxcrvCRVintsec&) = delete;
    KxcrvCRVintsec& operator=(const KxcrvCRVintsec&) = delete;

    // Called on a segment set: appends the intersections with the chain set's
    // curves to out. Returns 0. A set that is not of kind 1 adds nothing.
    int Intersect(KxcrvCRVintsec& chain, std::vector<KxcrvINTrec>& out, const Kxtolerances& tol);

    int Kind() const noexcept { return kind_; }
    int Count() const noexcept { return static_cast<int>(curves_.size()); }
    const KxgeomBSPLcrv& Curve(int i) const { return *curves_[static_cast<size_t>(i)]; }
    const KxgeomBOX& Box() const noexcept { return box_; }
    // Builds the pieces and piece boxes of curve i on first use.
    void MakePieces(int i);
    // Bezier pieces of curve i (building them first).
    int PieceCount(int i);
    // Whether curve i has been split (for tests of the box rejection).
    bool PiecesBuiltP(int i) const { return pieces_[static_cast<size_t>(i)] != nullptr; }

  private:
    void IntersectPieces(int i, KxgeomBEZcrv& seg, int j, KxgeomBEZcrv& crv, std::vector<KxcrvINTrec>& out,
                         double tol, double same);

    int kind_;
    KxgeomBOX box_{2};
    std::vector<const KxgeomBSPLcrv*> curves_;
    std::vector<KxrPTR<KxgeomBSPLcrv>> raised_; // degree-1 curves raised to degree 2
    std::vector<std::unique_ptr<KxgeomBEZcrv>> pieces_;
    std::vector<std::vector<KxgeomBOX>> pieceBoxes_;
};

// The point of a record: for an overlap, chain curve j at its first (flag 0,
// second double) or far (flag 1, fourth double) chain parameter; else (x, y).
void KxIntersectionPoint(const KxcrvINTrec& rec, int farEnd, const KxcrvCRVintsec& chain, double* out);
// Order by chain curve index, then chain parameter t2.
bool KxIntersectionCompare(const KxcrvINTrec& a, const KxcrvINTrec& b) noexcept;
// Whether the shown quadratic piece passes within e of the 2D point X; t receives
// the piece parameter there.
bool KxCrvParamOfPoint(const KxgeomBSPLcrv& piece, const double* X, double e, double& t);
