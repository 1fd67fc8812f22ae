// The dummy faces NX writes on spheres and tori: one face whose single loop runs only along
// seam edges, which the import leaves out.
#pragma once

class KxdbFACE;
class Kxtolerances;

// One loop, at least one edge use that is not degenerate and every such use on a seam edge,
// and the surface recognised as a sphere or a torus.
bool KxIgesNxDummyFaceP(const KxdbFACE& face, Kxtolerances& tol);
