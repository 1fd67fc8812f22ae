// Operations on the boundary points of the face tessellation, and the cut of
// face-mesh triangles by a plane whose section points name the edge or vertex
// of the model they lie on.
#pragma once

#include <cstddef>

class KxdbEDGEuse;
class KxdbFACE;
class KxfaceTRIANG;
class KxgeomBSPLcrv;
class Kxtolerances;
struct KxdispBDRYpt;
struct KxsectionPT;
struct KxtriVERTEX;

// The 3D position of a boundary point from its owner: a crossing's edge curve
// at its parameter (a degenerate use's vertex), an edge sample's curve at its
// parameter, a vertex point's vertex.
void KxEdgeParamPtPosition(const KxdispBDRYpt& p, double* out);
// The same for a crossing: its use's vertex for a degenerate use, otherwise the
// edge curve at the parameter.
void KxEdgeUseParamPos(const KxdispBDRYpt& p, double* out);

// Among the points P[0 .. m - 1] and P[m + 1 .. n - 1], each range sorted by
// curve parameter, one whose parameter names the same point of the curve as x
// (the neighbours of x in each range are tried); its index goes to `index`.
bool KxFindSameCrvPt(const KxdispBDRYpt* const* P, size_t m, size_t n, double x, const KxgeomBSPLcrv& crv,
                     size_t& index, const Kxtolerances& tol);

// Whether the chain of the triangulator from a to b (in chain order, whichever
// way round is shorter than ten steps) stays at its two ends: at most nine
// points between them, each within sqrt(10) x the accuracy of a or b in (u, v).
// vertexSeen is set when a vertex point lies between them.
bool KxPspaceChainNearEndsP(const KxfaceTRIANG& tri, const KxtriVERTEX& a, const KxtriVERTEX& b,
                            bool& vertexSeen, const Kxtolerances& tol);

// The tag of a section point at fraction t from a's boundary point to b's:
// the vertex both stand for, or the edge both lie on with the curve parameter
// interpolated. Leaves the point untagged when they share no edge or vertex.
void KxSectionPtTag(const KxfaceTRIANG& tri, const KxtriVERTEX& a, const KxtriVERTEX& b, KxsectionPT& sp,
                    double t, double oneMinusT);

// A corner of a face-mesh triangle: its position and the triangulator vertex it
// came from (null for a point inside the face).
struct KxsectMESHvtx {
    double p[3] = {0, 0, 0};
    double uv[2] = {0, 0};
    const KxtriVERTEX* src = nullptr;
};
// The cut of the triangle by the plane (as KxPlaneTriSegment), each end tagged
// with the model edge or vertex it lies on when the triangle's side runs along
// the face's boundary, or its corner is a boundary point.
bool KxPlaneMeshTriSegment(const double* plane, const KxsectMESHvtx* v, KxsectionPT* out,
                           const KxfaceTRIANG& tri, const Kxtolerances& tol);
