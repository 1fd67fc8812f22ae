// Hole filling: the openings of a recognised hole are closed by extending the faces that surround
// each of them, and the hole's faces are removed, under one topology backup: when an end cannot be
// closed the faces are put back as they were and the caller learns which end failed.
//
// - one surrounding face: the rim is cut out of that face's loop (an inner loop goes);
// - two surrounding faces: both run across the opening and meet along one new edge traced along
//   the intersection of their surfaces (geometry/KxsrfINTtrace.h);
// - an even number of four or more, arranged as a ring: the two faces that pair with no other
//   across the opening are its ends; the faces that face each other between them lie on one plane,
//   circular cylinder or cone and are merged onto the surface that spans both (import/KxspanSRF.h;
//   the face on other holes, or with more loops, gives way), and new edges traced between
//   consecutive surfaces bridge the opening like rungs; the faces that changed get their pcurves
//   anew;
// - an odd number: refused.
// A fill stands only when the faces it changed make a sound body: every loop runs from use to
// use without crossing itself or another loop, whether read from the pcurves or from the edges'
// 3D curves (all a reader of a file without pcurves has), every edge has at most two uses that
// run opposite ways, a shell that was closed stays closed, and the faces of each shell can be
// turned one way. Otherwise it is undone with a warning that says why.
#pragma once

#include <array>
#include <vector>

class Kxahole;
class KxaholeEND;
class KxdbFACE;
class KxdbSHELL;
class Kxtolerances;

// -1 when every end was closed and the hole's faces were removed; otherwise the index of the end
// that could not be closed, with the body restored.
int KxFillHole(Kxahole& hole, const std::vector<KxaholeEND*>& ends, Kxtolerances& tol);
// The same fill, always rolled back: true when it would have succeeded.
bool KxTryFillHole(Kxahole& hole, const std::vector<KxaholeEND*>& ends, Kxtolerances& tol);

// An interior parameter point of the face: the area centroid of its parameter-space region (its
// loops' pcurves). False when a loop has no pcurves or the region has no area.
bool KxFaceParamCentroid(const KxdbFACE& face, double* uv);
// Whether (u, v) lies inside the face's first loop in the parameter plane (its parameter-space
// chain, or its pcurves sampled when it has none).
bool KxFaceParamInFirstLoopP(const KxdbFACE& face, const double* uv, Kxtolerances& tol);

// Whether the face's loops, their pcurves sampled in the parameter plane, cross themselves or
// one another.
bool KxFaceLoopsCrossP(const KxdbFACE& face);
// The same for the loops as the edges' 3D curves run, put on the face's surface.
bool KxFaceLoopsCrossInSpaceP(const KxdbFACE& face, Kxtolerances& tol);

// Whether the shell's faces cannot all be turned one way: an edge has more than two uses in it,
// or the turns its shared edges ask for contradict one another around a cycle of faces.
bool KxShellUnorientableP(const KxdbSHELL& shell);

// The winding number of the closed polygon poly (parameter-plane points, the last joined to the
// first) about the point xy: 0 outside.
int KxUvWinding(const std::vector<std::array<double, 2>>& poly, const double* xy);
