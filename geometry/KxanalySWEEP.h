// Sweep angles of B-spline control rows about an axis: the analysis behind the
// revolved form's sweep members (KxrevolveSRF::SweepAngle, TooWideP,
// GetRevCirCtlptCrvNormal and CrvInAxisDirP are defined with these).
#pragma once

#include <utility>
#include <vector>

class KxgeomBSPLsrf;

// The row whose control point at index 0 along d lies farthest from the axis;
// -1 when all lie on it. Of equal distances the higher row wins.
int KxRowFarthestFromAxis(const KxgeomBSPLsrf& srf, int d, const double* axisPt, const double* axis,
                          double* distance = nullptr);
// Unwrapped angle swept about the axis by that row's control points; 2 pi
// when none is off the axis; the start direction goes to start.
double KxSweepAngleOfRow(int d, const double* axisPt, const double* axis, const KxgeomBSPLsrf& srf,
                         double* start);
// Direction into the middle of the unswept part of the turn.
void KxSweepGapMidDir(int d, const double* axisPt, const double* axis, const KxgeomBSPLsrf& srf, double* out);
// The direction lies outside the swept arc.
bool KxDirInSweepGapP(int d, const double* axisPt, const double* axis, const KxgeomBSPLsrf& srf,
                      const double* dir);
