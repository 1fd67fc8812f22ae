// Where a straight line (point P, direction v, not necessarily unit) pierces a free B-spline
// surface or the faces of a body, as surface parameters (u, v). Facets of the surface's sample
// grid, or of the face's own triangulation so that trimmed-away parts give no hit, give
// approximate pairs; each is refined by projecting the line's point onto a copy of the surface
// flattened along the line.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <memory>
#include <vector>

class KxdbBODY;
class KxdbFACE;
class KxgeomBSPLsrf;
class KxtessBODY;
class KxviewMATRIX;
class Kxtolerances;

// (u, v) pairs, two doubles each, are appended to uv.
void KxRaySrfIntersect(const KxgeomBSPLsrf& srf, const double* P, const double* v, std::vector<double>& uv,
                       Kxtolerances& tol);
// A face of a body (a face without one gives nothing).
void KxRayFaceIntersect(KxdbFACE& face, const double* P, const double* v, std::vector<double>& uv,
                        Kxtolerances& tol);
// Every face of the body; faces receives the face of each pair.
void KxRayBodyIntersect(KxdbBODY& body, const double* P, const double* v, std::vector<double>& uv,
                        std::vector<KxdbFACE*>& faces, Kxtolerances& tol);
// A copy of the surface seen along v: transformed by m (model to a frame whose z axis is v,
// origin at the centre of the control box) with every z set to 0.
KxrPTR<KxgeomBSPLsrf> KxSrfToRayFrame(const KxgeomBSPLsrf& srf, const double* v, KxviewMATRIX& m);

// The triangulation of a body for a geometric query, inline on the caller's thread, at the
// model's shape size (the body's own size when the model has none).
std::unique_ptr<KxtessBODY> KxTessBodyForQuery(KxdbBODY& body, Kxtolerances& tol);
