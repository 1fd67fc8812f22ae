// Spreading of coincident neighbouring points (control points of imported
// curves that collapse an end span or stack up inside the net).
#pragma once

// points: count points of `stride` doubles; the first `dim` values of each are
// compared. Returns false, changing nothing, when all points lie within tol of
// the first one. Otherwise every run of consecutive points closer than tol apart
// is spread along the line to its neighbouring point (steps of 2 tol, never
// passing the neighbour): the leading run keeps its first point and fans out
// towards the next point, the trailing run keeps its last point, and a run
// between two others is split at its middle with each half spread toward its
// own neighbour. collapsedEnds[0] is set when the leading run held at least
// runLength points, collapsedEnds[1] when the trailing run did. Returns true.
bool KxSpreadCoincidentPts(double tol, double* points, int count, int stride, int dim, int runLength,
                           bool collapsedEnds[2]) noexcept;
