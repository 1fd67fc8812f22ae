// Curve text output ("-ncTol"): every free curve, every body edge and the curves and edges inside
// assemblies written as circular arcs and polylines for a tool-path program.
//
// The file (UTF-8) begins with "# Unit= " and the size of the model unit in millimetres; then, in
// the order the entities are met, arc records ("CirArc = ", centre, axis, radius, start, end)
// and polyline records ("Polyline = " and one point per line), points as "(" x "," y "," z ")".
#pragma once

#include <span>
#include <string>

#include "foundation/KxtextLINE.h"

// Writes the current model's curves into path with the tolerance. False when the file could not
// be opened or written, or when the model holds curves that this build cannot approximate.
bool KxWriteNcCurveText(double tolerance, const std::u16string& path);

// The arc record of a circle (centre, unit axis, radius) from start to end, both moved onto the
// circle first.
void KxNcWriteArc(KxwcharLINE& writer, const double centre[3], const double axis[3], double radius,
                  const double start[3], const double end[3]);
// The polyline record of points given as x, y, z triples.
void KxNcWritePolyline(KxwcharLINE& writer, std::span<const double> xyz);
