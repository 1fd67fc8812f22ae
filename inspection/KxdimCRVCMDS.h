// The Dimension menu's commands on curves, edges, surfaces and faces: the radius of an arc or of
// the curvature of a curve, of the iso-curves through a surface point and of the circle through
// three points; the angle of two curves or edges; the length of a straight curve or edge.
//
// Each command picks first and then asks for the screen position of the dimension. While it waits
// for that position it shows an arrow toward the centre (or the two sides of the angle); the
// arrow goes when the command ends, whether it made a dimension or was cancelled.
#pragma once

#include <cstdint>
#include <memory>

#include "inspection/KxdimLAYOUT.h"
#include "inspection/KxcentreMEASURE.h"
#include "interaction/KxcreatePNT.h"
#include "interaction/Kxoper.h"

// The creation functions of the radius and angle dimensions (text size -1: the setting); null when
// the click gives no placement (the reason written, the redraw asked for all the same).
KxdbRADIUSdimension* KxCreateRadiusDim(double radius, bool arc, const double* C, const double* axis,
                                       const double* P, const KxscreenRAY& ray, double textSize);
KxdbANGULARdimension* KxCreateAngleDim(const double* V, const double* d, bool separateEnds, const double* Q,
                                       const KxscreenRAY& ray, double textSize);

// 61323 "曲線/エッジにおける円弧/曲線中心の半径寸法を作成": the radius of the arc, or of the
// curvature, at a point picked on a curve or edge ("R" for an arc, "Rc" otherwise).
class KxcrvCTRdim : public Kxoper
{
  public:
    KxcrvCTRdim();
    ~KxcrvCTRdim() override;
    bool Execute() override;
    // The centre of the pick; a pick without one is given back (62641) and must be made again.
    static bool CentreDoneP(Kxoper& op);
    // The arrow from the pick toward the centre.
    static void ScreenBegin(Kxoper& op);

    int32_t arrowIndex = -1; // in the cosmetic graphics
    KxcentreREC centre;      // radius -1: none
};

// 62935 "3点で定義された円の半径寸法を作成": the circle through three points, always "Rc".
class Kx3ptCTRdim : public Kx3pntCTRmeasure
{
  public:
    Kx3ptCTRdim();
    ~Kx3ptCTRdim() override;
    bool Execute() override;
};

// 61325 "共通の終点あるいは2つの曲線/エッジの終了接線の間で角度寸法を作成": the angle at the
// common end of two curves or edges, or where their end tangents meet.
class KxcrvANGLEdim : public Kxoper
{
  public:
    KxcrvANGLEdim();
    ~KxcrvANGLEdim() override;
    bool Execute() override;
    // The second pick is taken only when the angle is at the curves' ends (62644 when it would
    // only be at the picked points).
    static bool PointAcceptP(KxargITEM& item, Kxoper& op);
    // The vertex and the two sides.
    static void ScreenBegin(Kxoper& op);

    int32_t arrowIndex[2] = {-1, -1};
    double vertex[3] = {0, 0, 0};
    double sides[6] = {0, 0, 0, 0, 0, 0};
    bool valid = false;
    bool separateEnds = false;
    double curvePoints[6] = {0, 0, 0, 0, 0, 0};
};

// 61324 "サーフェス/フェース 等曲線における円弧/曲線中心の半径寸法を作成": the radii of the
// iso-curves through a point of a surface or face: one dimension for each iso-curve that has a
// centre, each at its own screen position.
class KxsrfISOCTRdim : public Kxoper
{
  public:
    KxsrfISOCTRdim();
    ~KxsrfISOCTRdim() override;
    // True when the second of two dimensions was made.
    bool Execute() override;
    static bool CentresDoneP(Kxoper& op);
    // The arrow toward the first centre; with two centres a second screen position is asked.
    static void ScreenBegin(Kxoper& op);
    // Makes the first dimension and shows the arrow toward the second centre.
    static void SecondScreenBegin(Kxoper& op);
    // The dimension of iso-curve i at the screen position of argument arg; true when made.
    bool BuildOne(int arg, int i);

    int32_t arrowIndex = -1;
    KxisoCENTRES iso; // 0 along u, 1 along v; radius -1: none
    bool firstBuilt = false;
};

// 61326 "直線/エッジのリニア寸法を作成": the distance between the ends of a straight curve or
// edge.
class KxcrvLENGTHdim : public Kxoper
{
  public:
    KxcrvLENGTHdim();
    bool Execute() override;
};

// The pick filter of the length command: only a curve or edge whose control points lie on one
// line (62646 for another one).
bool KxStraightCrvFilterP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op);
