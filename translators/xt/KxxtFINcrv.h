// Fin curves of tolerant edges. An edge whose curve keeps off its faces by more than the
// transmit file's linear resolution is written without a curve of its own, with its tolerance;
// each of its half-edges in a face loop carries the edge's image in the parameter space of that
// face's surface node (a trimmed curve over a surface-parameter curve). On an analytic surface node
// that image is made here: the edge curve sampled, the samples projected onto the node
// (KxXtProjectPt) and a quadratic 2D B-spline fitted through their parameters. Reading a file, a
// tolerant edge's curve is made back from the fin curve of one of its half-edges.
#pragma once

#include "foundation/KxrCOUNT.h"

class KxgeomBSPLcrv;
class KxxtEDGE;
struct KxxtANALYform;

// An edge is exact below this tolerance (metres, the resolution of a transmit file).
inline constexpr double kXtTolerantEdge = 5e-9;

// The image of the edge curve (model units; times scale file units) on the analytic form (file
// units), parametrised like the curve and running along it. Periodic angles run on without a jump
// from a first sample taken in [0, 2 pi); an edge that lies along a seam of the form (seamEdge: it
// bounds its face on both sides) is put on the low or high side of it by which way its half-edge
// runs (frontNatural: the face's front is the node's natural normal; against: the half-edge runs
// against the edge). Samples at a pole or apex take their angle from a neighbour. Null when the
// curve gives no samples or the fit fails.
KxrPTR<KxgeomBSPLcrv> KxXtProjectFinCurve(const KxxtANALYform& form, const KxgeomBSPLcrv& edgeCurve,
                                          double scale, bool seamEdge, bool frontNatural, bool against);

// True when the edge has no curve and one of its half-edges a fin curve that a curve can be made
// from (a trimmed curve over a surface-parameter curve on a surface that can be evaluated).
bool KxXtTolerantEdgeP(const KxxtEDGE& e);

// The curve of a tolerant edge in file units: the fin curve of its first half-edge that has one
// traced on its surface, from a to b (the edge's vertex points; the ends of the trace are moved
// onto them). Null when it cannot be made.
KxrPTR<KxgeomBSPLcrv> KxXtTolerantEdgeCurve(const KxxtEDGE& e, const double* a, const double* b);
