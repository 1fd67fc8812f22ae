// The plane method: a plane from one to three picks of points, vertices, curves and edges (a
// circle or an ellipse alone gives its own plane), handed to the command as two real-array items,
// the origin and the unit normal, and shown as a line along the normal.
#pragma once

#include <cstdint>

#include "interaction/KxpickMETHODS.h"

class KxplaneMETHOD : public KxpickSHOWptMETHOD
{
  public:
    // prompt: the method's own words ("to define the plane" when empty).
    KxplaneMETHOD(uint8_t arrowStyle, std::u16string prompt);
    void Begin(Kxoper& op) override;
    bool DoneP(Kxoper& op) override;
    bool PointAcceptP(KxargITEM& item, Kxoper& op) override;
    void PointRemoved(Kxoper& op) override;

    int32_t arrowIndex = -1;
    double origin[3] = {0, 0, 0};
    double normal[3] = {0, 0, 1};
    uint8_t arrowStyle;
};

// The normal method: the unit normal of a surface or face at the picked point, handed to the
// command as two real-array items, the point and the normal.
class KxsrfNRMmethod : public KxpickSHOWptMETHOD
{
  public:
    KxsrfNRMmethod(uint8_t arrowStyle, std::u16string prompt);
    bool DoneP(Kxoper& op) override;
    bool PointAcceptP(KxargITEM& item, Kxoper& op) override;

    int32_t arrowIndex = -1;
    double origin[3] = {0, 0, 0};
    double normal[3] = {0, 0, 1};
    uint8_t arrowStyle;
};

// Points on curves and edges, with the start, end and centre marks of the model's curves shown
// while the method is current (they stay with keepMarks).
class KxpickALL1DptsMETHOD : public KxpickSHOWptMETHOD
{
  public:
    KxpickALL1DptsMETHOD(int32_t required, std::u16string prompt, bool keepMarks);
    void Begin(Kxoper& op) override;
    bool DoneP(Kxoper& op) override;
    int32_t keepMarks;
};

// Sets the redraw bit and takes the last vertex-mark item out of both draw-item arrays (the
// operations that show marks or planes call it as they end).
void KxRequestRedraw();

// The plane a plane or normal method handed to argument arg of op: its origin and unit normal;
// false when the argument holds no such result.
bool KxPlaneMethodResult(const Kxoper& op, int arg, double* origin, double* normal);
