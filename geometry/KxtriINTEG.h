// Integration over the triangles of a triangulated trimmed parameter domain.
//
// A triangle may stand for a trapezoid between a segment and a side of the
// parameter box; a side may follow an edge whose parameter-space curves
// (pcurves) are not straight, and then the thin strip between the side's chord
// and the pcurve is integrated piece by Bezier piece in a frame along the chord.
// Triangles use a collapsed-square (Duffy) product rule, trapezoids a bilinear
// quadrilateral rule, strips the 2/4-point pair; the difference of each rule and
// its extended rule drives the subdivision (as over rectangles, with the same
// context, rules and subdivision count).
#pragma once

#include "geometry/KxgaussINTEG.h"

#include <vector>

class KxgeomBEZcrv;
class KxgeomBSPLcrv;

// What the integration reads of the edge use a triangle side follows: its chain
// of quadratic pcurves over one running parameter. The topology implements it.
class KxintegEDGE
{
  public:
    virtual ~KxintegEDGE() = default;
    virtual int PcurveCount() const = 0;
    virtual const KxgeomBSPLcrv& Pcurve(int i) const = 0;
    // Index of the pcurve whose range holds t.
    virtual int PcurveAt(double t) const = 0;
    // Start parameter of the first pcurve and end parameter of the last.
    virtual double StartParam() const = 0;
    virtual double EndParam() const = 0;
    // (u, v) of the chain at t.
    virtual void PointAt(double t, double* uv) const = 0;
    // The chain is straight in the parameter plane: no strip is integrated along it.
    virtual bool StraightP() const = 0;
    // The Bezier pieces of pcurve i when its knot vector is not of Bezier type
    // (kept by the caller for the integration), else null.
    virtual const KxgeomBEZcrv* BezierPieces(int i) const = 0;
};

// A vertex of the domain triangulation. Where two curved sides of a triangle meet at a vertex
// that ends one edge and starts another, the vertex has a parameter on each.
struct KxdomVERTEX {
    static constexpr int kBoxSideMask = 7; // 1 v first, 2 u last, 3 v last, 4 u first
    static constexpr int kOnPcurve = 0x20; // t is the vertex's parameter on the edge of the side leaving it
    static constexpr int kArrivalOnPcurve = 0x40; // tArrival: on the edge of the side arriving at it

    double u = 0.0, v = 0.0;
    double t = 0.0;
    double tArrival = 0.0;
    int flags = 0;

    int BoxSide() const noexcept { return flags & kBoxSideMask; }
    // The vertex's parameter on e as the start of the side leaving it (e's start when it has none).
    double LeavingParam(const KxintegEDGE& e) const { return flags & kOnPcurve ? t : e.StartParam(); }
    // As the end of the side arriving at it: its arrival parameter, else t (one edge through the
    // vertex), else e's end.
    double ArrivalParam(const KxintegEDGE& e) const
    {
        return flags & kArrivalOnPcurve ? tArrival : flags & kOnPcurve ? t : e.EndParam();
    }
    bool LeavingOnPcurveP() const noexcept { return flags & kOnPcurve; }
    bool ArrivalOnPcurveP() const noexcept { return flags & (kOnPcurve | kArrivalOnPcurve); }
};

// Integrates the triangle (V[k], V[k + 1], V[k + 2]) whose side k follows E[k]
// (null for an interior straight side). parentErr: the error of the enclosing
// triangle (the largest double at the top). out receives m values. Throws
// std::invalid_argument for a pcurve the strips cannot read (not of degree 2, or
// neither Bezier knots nor pieces).
void KxIntegrateTriangle(KxintegCTX& ctx, const KxdomVERTEX* V, const KxintegEDGE* const* E, double parentErr,
                         double* out);

// The quadratic Bezier piece of a pcurve at knot span s as three homogeneous
// points (x, y, w) (weight 1 when polynomial), and the piece's parameter
// interval [range[0], range[1]].
void KxPcrvBezierPiece(const KxgeomBSPLcrv& pcurve, const KxgeomBEZcrv* pieces, int s, double (*H)[3],
                       double* range);

// -cos of the angle at vertex a of the triangle (a, b, c); 4 when a side is
// shorter than the smallest double.
int KxTriAngleCos(const KxdomVERTEX& a, const KxdomVERTEX& b, const KxdomVERTEX& c, double& negCos);
// -cos of the smallest angle (0 for a degenerate triangle).
double KxTriMinAngleCos(const KxdomVERTEX& a, const KxdomVERTEX& b, const KxdomVERTEX& c);

// The height above the x axis, at x, of a quadratic piece given in a local frame
// (homogeneous points), searched within [s0, s1]; 0 when the piece has no point there.
double KxArcHeightAtX(const double (*H)[3], double s0, double s1, double x);
