// The temporary graphics of the measurements: the dimension-like pictures of a plane distance, a
// line distance and a line-to-plane distance, the marks of an angle, and the moving of a shown
// pick mark when a search moves the pick. Each is appended to the cosmetic graphics and asks for a
// redraw; sizes are fractions of the view size (KxGetViewGeom).
#pragma once

// Extension lines from P and Q across the unit plane normal N and a double arrow between their
// outer ends, in the plane that holds the distance and faces the viewer as far as it can.
void KxShowPlaneDistance(const double* P, const double* Q, const double* N);
// Extension lines along the unit line direction D from P and Q and a double arrow between them.
void KxShowLineDistance(const double* P, const double* Q, const double* D);
// From the line (P, D) to the plane (Q, N): an extension line along D, the leader on the plane
// toward Q and a double arrow between them.
void KxShowLinePlaneDistance(const double* P, const double* D, const double* Q, const double* N);
// Moves a shown pick mark to X: with flag the last two graphics are exchanged first (the first of
// two picks), then the last graphic is replaced by a point at X. With the flag and fewer than two
// graphics, or without it and none, nothing happens.
void KxReplaceShownPoint(bool flag, const double* X);
// The marks of an angle: with kind 1 a point at the vertex V, and with flag both arrows from V;
// otherwise arrows at Q1 and Q2 (Q: 6 reals, or null for V) along D1 and D2 (D: 6 reals).
void KxShowAngleArrows(int kind, const double* V, const double* D, bool flag, const double* Q);
// Releases and removes the last cosmetic graphic (none: nothing).
void KxRemoveLastShown();
