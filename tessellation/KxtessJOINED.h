// Loops that step across a joined side of their surface. On a surface closed in u (or v) a face's
// loop may run over the line where the parameter plane's opposite sides meet: a ring face whose one
// loop joins its two rims by a slit edge away from that line, a face that straddles it. Its chain
// then jumps from one side of the plane to the other at the line, and a chain so cut bounds nothing
// in the plane. Such a chain is cut at its jumps, and the pieces are closed into rings by walking
// along the sides from where one piece ends to where the next one starts on the same side. Both
// sides take the same points along the line - the ends of every piece on it, the grid lines across
// it and, at an accuracy, the points that hold the line to the chord - each one record, so that the
// triangles on the two sides of the line meet point for point.
#pragma once

#include "tessellation/KxtessEXPORT.h"

#include <deque>
#include <vector>

class KxgeomBSPLsrf;
class Kxtolerances;

// The rings of one loop's chain: the chain itself when it does not step across a joined side
// (or its pieces cannot be closed so), else the closed pieces. The points along the sides are
// made in store (they live as long as it does); lines are the face grid's lines; chord is the
// accuracy the walks hold (0: the grid lines only).
std::vector<std::vector<KxchainPT>> KxCloseAcrossJoinedSides(const KxgeomBSPLsrf& srf,
                                                             const std::vector<double>* lines,
                                                             std::vector<KxchainPT> chain, double chord,
                                                             std::deque<KxdispBDRYpt>& store,
                                                             const Kxtolerances& tol);

// Whether the step from a to b in the parameter plane runs across the joined sides of the
// surface in direction d (one end on each side).
bool KxStepAcrossJoinedSideP(const KxgeomBSPLsrf& srf, int d, const double* a, const double* b,
                             const Kxtolerances& tol);
