// Curves given in the parameter space of an IGES surface of revolution (type 120: t along the
// generatrix, angle in radians) or tabulated cylinder (type 122: u in [0, 1] along the directrix,
// v in [0, 1] along the generatrix), mapped exactly into the parameter space of the surface's
// B-spline form, whose circular directions run by the rational parameter of their arcs.
#pragma once

#include <vector>

#include "foundation/KxframeREC.h"
#include "translators/iges/KxigesENT.h"

// Turns angles into parameters of a circular or elliptic arc in rational quadratic B-spline form
// (Bezier-type knots). The angle of a point (x, y) of the arc's frame is atan2(r y, x), r the
// axis ratio (1 for a circle, semi-axis along x over semi-axis along y for an ellipse).
class KxArcParam
{
  public:
    // The curve (a copy is kept) and its frame: the centre is the frame's origin, the arc lies in
    // its xy plane.
    KxArcParam(const KxgeomBSPLcrv& curve, const KxframeREC& frame, double ratio);
    // The curve is an arc this record can work with.
    bool ValidP() const { return valid_; }
    // The parameter of the angle; with wrap the angle is first shifted by whole turns into the
    // breakpoint range. perAngle, when given, receives the rate of the parameter per radian
    // there (0 when it is not defined). False for an angle outside the arc.
    bool ParamAtAngle(double angle, double& param, bool wrap, double* perAngle = nullptr) const;
    // Angles counted from the arc's start: the first breakpoint becomes 0 (the parameters the
    // angles map to stay those of the curve).
    void Rebase();
    double FirstParam() const { return knots_.front(); }
    double LastParam() const { return knots_.back(); }
    double FirstBreak() const { return breaks_.front(); }
    double LastBreak() const { return breaks_.back(); }

  private:
    // Rate of the angle per local parameter s of span i.
    double AnglePerS(int i, double s) const;

    KxrPTR<KxgeomBSPLcrv> curve_;
    bool valid_ = false;
    double ratio_ = 1.0;
    int spans_ = 0;
    std::vector<double> frame2D_; // x w, y w, w of each control point in the arc's frame
    double shift_ = 0.0;          // the breakpoint angles less the angles in the arc's frame
    std::vector<double> breaks_;  // angle of each span end
    std::vector<double> knots_;   // curve parameter of each span end
};

// Parameter-space curve entity (a composite member by member) on the B-spline form of a surface
// of revolution: the fitted 2D curves (u along the generatrix, v round the axis) appended to out.
// False, out left as it was, when the curve cannot be mapped.
bool KxMapPcrvToRevolution(KxigesSURFACEofREVOLUTION& surface, KxigesAent& pcurve, const KxgeomBSPLsrf& srf,
                           KxigesCRVpieces& out);
// The same on the B-spline form of a tabulated cylinder whose directrix is a circular or
// elliptic arc (u along the directrix, v along the generatrix).
bool KxMapPcrvToTabCyl(KxigesTABULATEDcylinder& surface, KxigesAent& pcurve, const KxgeomBSPLsrf& srf,
                       KxigesCRVpieces& out);

// A parameter-space curve entity given on the IGES surface, in the parameters of the surface's
// B-spline form srf (its own parameters for a B-spline surface, the mapped ones for a surface of
// revolution or a tabulated cylinder): its pieces of degree 2 at most, appended to mapped. False,
// mapped left as it was, when the surface's parameters have no exact mapping (the analytic
// surfaces 190 to 198, whose B-spline form is made to their loops) or the curve cannot be mapped.
bool KxIgesMapPcurve(KxigesAent& pcurve, KxigesAsrf& surface, const KxgeomBSPLsrf& srf,
                     KxigesCRVpieces& mapped);

// A polyline (pairs of values, with a unit tangent pair each) whose coordinate `angleCoord` is an
// angle-like parameter on [lo, hi] (a full turn) is cut where consecutive points jump by more
// than half a turn: the seam point is put in twice (once at each end of the range, in the order
// of the crossing). Returns the start of each piece and, last, the point count.
std::vector<int> KxSplitAtAngleSeam(std::vector<double>& pts, std::vector<double>& tans, int angleCoord,
                                    double lo, double hi);

// A polynomial cubic in the plane as quadratic Bezier spans over the same parameters, each within
// tolU, tolV of the cubic; null for a curve of another kind or one that cannot be split finely
// enough.
KxrPTR<KxgeomBSPLcrv> KxigesQuadraticOfCubic(const KxgeomBSPLcrv& cubic, double tolU, double tolV);
