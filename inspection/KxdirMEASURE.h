// The Measure menu's directions ("方向"): from one picked point to another, the tangent of a curve
// or edge, the normal of a surface, face or facet, and the axis of a surface or face that has one.
// Each writes the direction in the active coordinate system with its angles to the three
// coordinate planes and shows an arrow; all four are transient and leave the model as it is.
#pragma once

#include "interaction/Kxoper.h"

// The line of the angles between the direction D (model space) and the YZ, ZX and XY planes of
// the active coordinate system, in degrees. The three angles are returned when asked.
void KxReportDirAngles(const double* D, double* angles = nullptr);

// 62881 "一点から他への方向を測定": the vector from the first picked point or vertex to the second.
class KxptDIRmeasure : public Kxoper
{
  public:
    KxptDIRmeasure();
    ~KxptDIRmeasure() override;
    bool Execute() override;
    // The two picked points, the unit direction between them and the lines; false, with the error
    // line, when they coincide (nothing else is written), or without two picks.
    bool ReportDirection(double* P1, double* P2, double* D);
};

// 62887 "曲線/エッジの正接方向を測定": the tangent at a point picked on a curve or edge.
class KxedgeDIRmeasure : public Kxoper
{
  public:
    KxedgeDIRmeasure();
    bool Execute() override;
};

// 62888 "サーフェス/フェースの法線方向を測定": the normal at a point picked on a surface, face or
// facet.
class KxfaceNORMALmeasure : public Kxoper
{
  public:
    KxfaceNORMALmeasure();
    bool Execute() override;
};

// 62891 "サーフェス/フェースの軸方向を測定": the axis of a picked surface or face.
class KxfaceAXISmeasure : public Kxoper
{
  public:
    KxfaceAXISmeasure();
    bool Execute() override;
};
