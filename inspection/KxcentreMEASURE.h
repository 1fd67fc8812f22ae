// The Measure menu's centres ("円/重心 中心"): the arc or curvature centre of a curve or edge at a
// pick, the centres of the two iso-curves of a surface or face through a pick, its two principal
// centres, and the circle through three picked points. The first three share the centre
// computations of the Create menu; they show the centres instead of making points.
#pragma once

#include <cstdint>
#include <memory>

#include "interaction/Kxoper.h"

struct KxcentreREC;

class KxcrvedgeCTRpntMEAS : public Kxoper
{
  public:
    KxcrvedgeCTRpntMEAS();
    bool Execute() override;
    // The centre at the last pick with its lines and graphics; false when there is none.
    static bool ShowCentre(Kxoper& op, KxcentreREC& out);
};

class KxsrffaceISOCTRpntMEAS : public Kxoper
{
  public:
    KxsrffaceISOCTRpntMEAS();
    bool Execute() override;
};

class KxsrffaceCTRpntMEAS : public Kxoper
{
  public:
    KxsrffaceCTRpntMEAS();
    bool Execute() override;
};

// "3点円を測定": the circle through three points of curves and edges.
class Kx3pntCTRmeasure : public Kxoper
{
  public:
    Kx3pntCTRmeasure();
    ~Kx3pntCTRmeasure() override;
    bool Execute() override;
    // Done callback of the three-point method: collinear points are refused (line 62936) and the
    // method starts again without points.
    static bool AcceptCircle(Kxoper& op);
    // The circle of the three points into the fields, shown; nothing before the third point.
    void ComputeCircle();

    int32_t arrowIndex = -1;
    int32_t startIndex = 0;
    double centre[3] = {0, 0, 0};
    double normal[3] = {0, 0, 1};
    double radius = -1.0;

  protected:
    // A command on the same circle: its id and method count; the three-point method is the first.
    Kx3pntCTRmeasure(int32_t id, int methodCount);

  private:
    // The circle of the three picks: false for collinear or coincident points.
    bool Circle(double* xAxis, double* yAxis, double& start, double& end);
};
