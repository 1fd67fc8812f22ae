// Curve text output ("-ncTol"): every free curve, every body edge and the curves and edges inside
// assemblies written as circular arcs and polylines for a tool-path program.
//
// The file (UTF-8) begins with "# Unit= " and the size of the model unit in millimetres; then, in
// the order the entities are met, arc records ("CirArc = ", centre, axis, radius, start, end)
// and polyline records ("Polyline = " and one point per line), points as "(" x "," y "," z ")".
#pragma once

#include <span>
#include <string>

#include "app/KxfileTYPES.h"
#include "foundation/KxtextLINE.h"

class KxdbBODY;
class KxdbTOPent;
class KxdrawPATH;
class KxgeomBSPLcrv;

// Writes the current model's curves into path with the tolerance. Nothing converted, and no file
// written, when the model gives no curve; failed when the file could not
// be opened or written.
KxioRESULT KxNcWriteFile(const KxioCONTEXT& io, double tolerance, const std::u16string& path);

// One entity met along path (the assemblies above it): a free curve, or every edge of a body
// once; other types write nothing.
void KxNcWriteEnt(KxdbTOPent& e, const KxdrawPATH* path, KxwcharLINE& writer, double tolerance);
void KxNcWriteBodyEdges(const KxdbBODY& body, const KxdrawPATH* path, KxwcharLINE& writer, double tolerance);
// A curve placed by path: an arc record when it is a circle (one smaller than the computational
// accuracy is dropped), else a polyline record within the tolerance.
void KxNcWriteCurve(const KxgeomBSPLcrv& curve, const KxdrawPATH* path, KxwcharLINE& writer,
                    double tolerance);

// The arc record of a circle (centre, unit axis, radius) from start to end, both moved onto the
// circle first.
void KxNcWriteArc(KxwcharLINE& writer, const double centre[3], const double axis[3], double radius,
                  const double start[3], const double end[3]);
// The polyline record of points given as x, y, z triples.
void KxNcWritePolyline(KxwcharLINE& writer, std::span<const double> xyz);
