// Angle inversion: the angles about a surface's axis (and, on a torus, round
// its tube) that the curves of a face's boundary run through, gathered into
// lists of disjoint angle ranges, and what the bounded analytic forms ask of
// such lists: the gap the boundary leaves free and the margin to give it.
//
// Range lists hold ranges within [0, 2 pi]; after Finish none is empty and they
// are sorted by start. A range is empty when start > end.
#pragma once

#include "geometry/KxangleRANGE.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxviewMATRIX.h"

#include <functional>
#include <vector>

class KxgeomBOX;
class KxgeomBSPLcrv;
class Kxtolerances;
struct KxbdryLOOPS;

using KxangleRANGES = std::vector<KxangleRANGE>;

// Adds a range to a list by union (ranges that meet are merged).
void KxAngleRangesAddUnion(KxangleRANGES& list, const KxangleRANGE& r);

class KxangleINVSobj
{
  public:
    // The frame's z is the axis of rotation. Angles are taken in the frame after
    // xf (a transformation of the boundary) when one is given; y is divided by
    // ratio (minor over major radius of an elliptic section) first.
    KxangleINVSobj(const KxframeREC& frame, const KxbdryLOOPS* loops, double radius, const KxviewMATRIX* xf,
                   double ratio);
    virtual ~KxangleINVSobj() = default;
    KxangleINVSobj(const KxangleINVSobj&) = delete;
    KxangleINVSobj& operator=(const KxangleINVSobj&) = delete;

    // Adds the angular range of one curve.
    virtual void AddCrv(const KxgeomBSPLcrv& crv);
    // Drops empty ranges and sorts by start.
    virtual void Finish();
    // The point taken into frame coordinates (in place); its angle.
    virtual double Invert(double* p);

    // Fills and finishes the list(s) from the loops.
    void ScanLoops();
    // The angle the gap between two consecutive curves makes seen from the axis.
    double EndGapAngle(const KxgeomBSPLcrv& a, const KxgeomBSPLcrv& b, bool closing);

    double maxGapAngle = 0.0; // largest joint between consecutive curves, as an angle
    KxangleRANGES ranges;     // angles about the axis
    double lastAngle = 0.0;
    bool nearAxis = false; // a boundary point came within 8% of the radius of the axis

  protected:
    // Point p (frame coordinates): within the on-axis limits, the near test too.
    bool OnAxisP(const double* p, bool firstPoint);
    static void AddRunning(KxangleRANGES& list, double lo, double hi);
    // take(point, first) for the curve's first control point, then for its
    // sample points after the first.
    static void ForEachSample(const KxgeomBSPLcrv& crv, const std::function<void(double*, bool)>& take);

    const KxbdryLOOPS* loops_;
    KxviewMATRIX toFrame_;
    double radius_;
    double ratio_;
};

class KxtorusANGLEinvs : public KxangleINVSobj
{
  public:
    KxtorusANGLEinvs(const KxframeREC& frame, const KxbdryLOOPS* loops, double R, double r,
                     const KxviewMATRIX* xf);

    void AddCrv(const KxgeomBSPLcrv& crv) override;
    void Finish() override;
    // u (about the axis) becomes the last angle; v (round the tube) the last
    // second angle and the result.
    double Invert(double* p) override;

    KxangleRANGES tubeRanges; // angles round the tube
    double majorRadius;
    double lastSecondAngle = 0.0;
    bool spindle; // the tube crosses the axis
};

// ---- range lists ----
KxangleRANGE KxAngleRangesLargestGap(const KxangleRANGES& list);
KxangleRANGE KxAngleRangesNthGap(const KxangleRANGES& list, int k);
KxangleRANGE KxAngleRangesNthLongest(const KxangleRANGES& list, int k);
void KxAngleRangesInsertAt(KxangleRANGES& list, const KxangleRANGE& r, int position);
void KxAngleRangesSubtract(KxangleRANGES& list, double lo, double hi);
// The one gap that may be left out: the largest when every other is at most
// twice the tolerance wide; empty otherwise.
KxangleRANGE KxAngleRangesGapToOmit(const KxangleRANGES& list, double tolerance);
// The first range starts above x and the last ends below 2 pi - x.
bool KxAngleRangesClearOfSeamP(const KxangleRANGES& list, double x);

// The angle by which a gap is narrowed at each end to give the surface a margin
// over the box, or -1 when the gap has no room; marginCount gets the gap's
// length in margins.
double KxAngleMargin(const KxangleRANGE& gap, double base, const KxgeomBOX& box, double radius,
                     Kxtolerances& tol, double* marginCount = nullptr);
// The same with the box of the loops' curves (flat dimensions widened).
double KxAngleMarginForLoops(const KxangleRANGE& gap, double base, const KxbdryLOOPS& loops, double radius,
                             Kxtolerances& tol);
