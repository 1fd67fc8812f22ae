// Helices of ACIS edges, which the model has no curve type for: a "helix-curve" record read into
// its definition, its exact points, and its approximation between two edge parameters by a
// rational cubic B-spline (a rational circle about the axis whose control points are lifted along
// it by the pitch, and for a tapered helix scaled away from it, then checked against the exact
// helix and refined where it strays).
//
// The record's fields after its header: the axis root (3 numbers), the axis direction (3), the
// start displacement from the root (3; its part across the axis is the start radius), the pitch
// (axial rise per turn), the taper (radius growth per turn), the parameter scale (parameter =
// scale x angle) and the handedness ("right_handed" or "left_handed", or T/F for right-handed).
#pragma once

#include "foundation/KxrCOUNT.h"

#include <array>
#include <string>

class KxacisENTITY;
class KxgeomBSPLcrv;

struct KxacisHELIXdef {
    std::array<double, 3> root{}, axis{0, 0, 1}, start{1, 0, 0};
    double pitch = 0, taper = 0, scale = 1;
    bool rightHanded = true;
};

// The helix of a "helix-curve" record; false (why says what is wrong) when the record is not
// one, its fields are missing or not finite, its axis or start radius is no length, its
// parameter scale not positive, or its pitch zero or tiny against its radius.
bool KxAcisHelixOfRecord(const KxacisENTITY& record, KxacisHELIXdef& helix, std::string& why);

// The point of parameter t.
std::array<double, 3> KxAcisHelixPoint(const KxacisHELIXdef& helix, double t);

// The helix from parameter t0 to t1 (t0 < t1) as a rational cubic B-spline on [t0, t1], running
// from t1 to t0 when reversed; null (why says why) when the definition is refused or the span
// would take more segments than a curve is given.
KxrPTR<KxgeomBSPLcrv> KxAcisHelixCrv(const KxacisHELIXdef& helix, double t0, double t1, bool reversed,
                                     std::string& why);
