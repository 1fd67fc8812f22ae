// The layouts of the program's own dimensions: the measured geometry and the screen position the
// user clicked become the arrows, witness lines, leaders and value text of a linear, point, radius,
// angular or ordinate dimension, all laid out in the plane of the screen at the moment of the
// click.
//
// A layout is computed once from its inputs; the generation record of the dimension keeps exactly
// those inputs (KxdimGENinfo), so that the same builders lay the dimension out again when its
// value, text size or decimals change or the model is scaled (KxdimREGEN.h).
//
// Sizes follow the text height h of the value text (model units, KxTextHeight): arrows are 1.2 h
// long and 0.48 h wide, witness lines overshoot the dimension line by 0.4 h. A negative text
// size asks for the "TextSize" setting (18 points by default).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KxframeREC.h"
#include "foundation/KxrCOUNT.h"
#include "model/KxdbDIMENSION.h"

class KxdbLCS;
class KxdbMODEL;

// The screen position of a dimension: a point of the view ray through the clicked pixel, the
// ray's unit direction (into the screen) and the screen's unit up direction at the click.
struct KxscreenRAY {
    double point[3] = {0, 0, 0};
    double dir[3] = {0, 0, -1};
    double up[3] = {0, 1, 0};
};

// The work record of one dimension layout.
struct KxdimLAYOUT {
    // ---- common
    std::u16string valueText;
    double textSize = 0.0;    // points
    double overshoot = 0.0;   // of the witness lines, model units
    double arrowLength = 0.0; // model units
    double arrowWidth = 0.0;
    double textHeight = 0.0;
    double rayDir[3] = {0, 0, -1}; // the screen position's ray and up directions
    double rayUp[3] = {0, 1, 0};

    // ---- linear
    double p1[3] = {0, 0, 0}; // start and end of the dimension line
    double p2[3] = {0, 0, 0};
    double dir[3] = {1, 0, 0}; // reading direction (left to right on the screen)
    bool dirKept = true;       // dir is the measuring direction (else its opposite)
    double textUp[3] = {0, 1, 0};
    bool upTowardLine = true; // textUp points from the features toward the dimension line
    bool textInside = false;
    double textPos = 0.0; // the click's parameter along the measuring direction
    double offset = 0.0;  // from the features to the dimension line

    // ---- point and radius: the dimension frame (origin, x and y axes), the model or curve point
    // and the circle's centre
    double origin[3] = {0, 0, 0};
    double xAxis[3] = {1, 0, 0};
    double yAxis[3] = {0, 1, 0};
    double point[3] = {0, 0, 0};
    double centre[3] = {0, 0, 0};

    // ---- angle
    double vertex[3] = {0, 0, 0};
    double start[3] = {1, 0, 0}; // the side the arc starts from
    double perp[3] = {0, 1, 0};  // n x start
    double sweep = 0.0;          // radians, 0 to 2 pi
    double clickAngle = 0.0;     // radians
    double radius = 0.0;
    double r1 = 0.0; // where the witness lines begin, from the vertex
    double r2 = 0.0;

    // ---- ordinate
    KxframeREC ordFrame{};
    double label[3] = {0, 0, 0}; // (0, height along the frame's y, 0)
    double depth = 0.0;          // the point's z in the frame
    double projected[3] = {0, 0, 0};
    double foot[3] = {0, 0, 0};
    double px = 0.0; // the point's x in the frame
};

// ---- value texts (the number of decimals is KxDimDecimals)

// Empties the value text and sets the sizes from the text size (negative: the "TextSize" setting).
void KxDimLayoutInit(KxdimLAYOUT& layout, double textSize);
// "(x, y, z)", or with a coordinate system the point in it and "(x, y, z)L".
void KxDimPointText(KxdimLAYOUT& layout, const double* p, const KxdbLCS* lcs, double textSize);
// "R r" for a true arc, "Rc r" for a radius of curvature.
void KxDimRadiusText(KxdimLAYOUT& layout, double radius, bool arc, double textSize);
// The angle in degrees followed by "~" (the sizes are kept).
void KxDimAngleText(KxdimLAYOUT& layout, double radians);
void KxDimLengthText(KxdimLAYOUT& layout, double length, double textSize);
// The coordinate, with a trailing "L" when a coordinate system is active; remembers the frame.
void KxDimOrdinateText(KxdimLAYOUT& layout, double value, double textSize, bool local,
                       const KxframeREC& frame);

// An arrow (kind 2, the layout's length and width) at the first point only.
void KxDimSetArrows(KxleaderREC& leader, const KxdimLAYOUT& layout);
// An arrow at the first point, counter-clockwise, no second arc.
void KxDimSetArcArrows(KxdimREC& arc, const KxdimLAYOUT& layout);

// The width of the value text at the layout's text size (model units; 0 without fonts).
double KxDimTextWidth(const KxdimLAYOUT& layout, int32_t fontCode = KxtextBLOCK::kDefaultFont);

// ---- builders: each makes the dimension in model (null: in no model, for regeneration) with lcs
// as its coordinate system. The measured value shown is given, except by KxBuild2ptDim (|B - A|).

KxrPTR<KxdbLINEARdimension> KxBuild2ptDim(KxdbMODEL* model, const double* A, const double* B,
                                          const KxscreenRAY& ray, KxdbLCS* lcs, double textSize);
// The distance of B from A along the direction D (a jog shows the step to B).
KxrPTR<KxdbLINEARdimension> KxBuildDirDistDim(KxdbMODEL* model, double value, const double* A,
                                              const double* B, const double* D, const KxscreenRAY& ray,
                                              KxdbLCS* lcs, double textSize);
// Along the line direction W, in the plane that also holds the vector V.
KxrPTR<KxdbLINEARdimension> KxBuildCrvSrfDistDim(KxdbMODEL* model, double value, const double* A,
                                                 const double* V, const double* B, const double* W,
                                                 const KxscreenRAY& ray, KxdbLCS* lcs, double textSize);
// From A to the line (B, T).
KxrPTR<KxdbLINEARdimension> KxBuildCrvTangDistDim(KxdbMODEL* model, double value, const double* A,
                                                  const double* T, const double* B, const KxscreenRAY& ray,
                                                  KxdbLCS* lcs, double textSize);

KxrPTR<KxdbPOINTdimension> KxBuildPointDim(KxdbMODEL* model, const double* P, const KxscreenRAY& ray,
                                           KxdbLCS* lcs, double textSize);
// Null when the click gives no placement; with report the reason is written (62639, 62640).
KxrPTR<KxdbRADIUSdimension> KxBuildRadiusDim(KxdbMODEL* model, double radius, bool arc, const double* C,
                                             const double* axis, const double* P, bool inPlane,
                                             const KxscreenRAY& ray, KxdbLCS* lcs, double textSize,
                                             bool report);
// The angle at V between the sides d1 and d2; with separateEnds the witness lines start at the
// picked curve points Q1 and Q2. A click off the angle's plane is reported (62643) and laid out.
KxrPTR<KxdbANGULARdimension> KxBuildAngleDim(KxdbMODEL* model, const double* V, const double* d1,
                                             const double* d2, bool separateEnds, const double* Q1,
                                             const double* Q2, const KxscreenRAY& ray, KxdbLCS* lcs,
                                             double textSize, bool report);

// ---- ordinates

// Stable sort of point tuples (x, y, z, coordinate along the axis) by their fourth value.
void KxSortOrdinateTuples(std::vector<double>& tuples);
// The frame of the labels through the middle point M: origin on the pick ray, y along minus the
// axis ('X', 'Y' or 'Z' of lcs, or of the model), z toward the viewer. False when M lies on the
// ray.
bool KxOrdinateFrame(const double* M, uint8_t axis, const double* rayPoint, const double* rayDir,
                     const KxdbLCS* lcs, KxframeREC& frame);
// One label a tuple (tuples sorted), label j at x = offsets[j] (0 when missing); null when the
// frame cannot be made.
KxrPTR<KxdbORDINATEdimension> KxBuildOrdinateDim(KxdbMODEL* model, const std::vector<double>& tuples,
                                                 uint8_t axis, const KxscreenRAY& ray, KxdbLCS* lcs,
                                                 double textSize, const std::vector<double>& offsets);

// ---- chamfer legs

// The leg from the virtual corner K to the leg end E of a chamfer or fillet section whose plane
// has the normal B, dimensioned along the leg itself ("|E - K|"); the text stands where the ray
// passes the leg. Null for a leg without length or a normal of none.
KxrPTR<KxdbLINEARdimension> KxBuildChamferLegDim(KxdbMODEL* model, const double* E, const double* K,
                                                 const double* B, const KxscreenRAY& ray, KxdbLCS* lcs,
                                                 double textSize);
