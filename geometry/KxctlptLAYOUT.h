// Conversion of control points between the four layouts of curves and the two
// of surfaces, given by two flags (planar 2D, nonrational):
//   2D nonrational values content
//    0      0        4    x w, y w, z w, w
//    0      1        3    x, y, z
//    1      0        3    x w, y w, w
//    1      1        2    x, y
#pragma once

#include <cstddef>

// Converts count points from the source layout to the target layout. Source and
// target may be the same array (in place either way). Conversions to the 3D
// plain layout divide each point by its own weight; conversions to the 2D plain
// layout divide every point by the weight of the FIRST point (they are used
// where all weights are equal).
void KxConvertCtlpts(const double* source, bool source2D, bool sourceNonrational, double* target,
                     bool target2D, bool targetNonrational, int count) noexcept;

// The check every entry point applies to control values: `points` points of
// `stride` values, each value finite and, for rational points (weight last),
// every weight non-zero and all weights of one sign. Null when sound, else what
// is wrong.
const char* KxCtlptsDefect(const double* values, size_t points, int stride, bool rational) noexcept;
