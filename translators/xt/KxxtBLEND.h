// Rolling-ball blends of blended edges (node type 56). The file gives no surface, only its
// construction: the spine the ball's centre runs along, the ball's radius and the two supporting
// surfaces it touches. The surface is built as a rational B-spline: circular cross-sections of
// the ball between its two contact points at samples of the spine, each an exact rational
// quadratic arc, skinned along the spine by a cubic. u runs along the spine, v across the blend.
// The surface carries the integer attribute "xtbe" = 1, which the face preparation knows.
#pragma once

#include "foundation/KxgeomBOX.h"
#include "foundation/KxrCOUNT.h"

#include <array>
#include <vector>

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxxtBLENDedge;
struct KxbdryLOOPS;

// Samples of a blend's spine, in the order the cross-sections take them.
struct KxxtBLENDspine {
    std::vector<std::array<double, 3>> pts, tans; // points and unit tangents
    std::vector<double> params;                   // increasing
    bool closed = false;
};

// The cross-sections of a blend: at each kept spine sample the frame (origin on the spine, X
// towards the first contact point, Z along the spine) and the angle the ball's arc sweeps there.
struct KxxtBLENDsections {
    std::vector<std::array<double, 3>> origin, x, y, z;
    std::vector<double> sweeps, params;
    bool closed = false;

    int Count() const noexcept { return static_cast<int>(origin.size()); }
};

// Samples of the spine. A line spine without both end limits is taken over the box of the loops'
// edge curves (dataBox when loops is null or empty). False when the spine cannot be made.
bool KxXtBlendSampleSpine(const KxxtBLENDedge& b, const KxbdryLOOPS* loops, const KxgeomBOX& dataBox,
                          KxxtBLENDspine& out);

// The cross-sections at the spine samples; false when fewer than two can be made.
bool KxXtBlendSections(const KxxtBLENDedge& b, const KxxtBLENDspine& spine, KxxtBLENDsections& out);

// The blend's surface over the part of the spine that the face's loops use (all of it when
// nested: a blend computed inside another blend's computation); null when it cannot be made.
KxrPTR<KxgeomBSPLsrf> KxXtBlendSrf(const KxxtBLENDedge& b, const KxbdryLOOPS* loops, const KxgeomBOX& dataBox,
                                   bool nested = false);

// The contact points of the ball with the support of the given side (0 or 1) along the spine,
// with their spine parameters; false with fewer than two samples.
bool KxXtBlendBoundaryPts(const KxxtBLENDedge& b, int side, const KxgeomBOX& dataBox,
                          std::vector<double>& params, std::vector<double>& pts, bool& closed);

// The curve along which the ball touches the support of the given side; null when it cannot be
// made.
KxrPTR<KxgeomBSPLcrv> KxXtBlendBoundaryCrv(const KxxtBLENDedge& b, int side, const KxgeomBOX& dataBox);

// The spine of a blend as projections onto it need it: its model curve in the direction of the
// samples (none for a line spine, which is projected onto in closed form) and whether the normal
// from the spine out to the ball's surface runs against the sections' vote.
// For a ball of no radius the record holds the spine's whole model curve instead (no vote).
struct KxxtBLENDspineREC {
    KxrPTR<KxgeomBSPLcrv> crv;
    bool flip = false;
};

// The foot of P on the blend's surface (the tube the ball sweeps): the nearest point of the spine
// (Newton from uv[0] when it is set and agrees with the expected distance within 1e-5, else a
// search along the whole spine), then the ball's radius out along the part of P - spine point
// square to the spine. uv[0] out: the spine parameter (uv[1] is left alone); normal: that
// direction (turned where the sections' vote says the surface faces the other way); dist in: the
// expected signed distance (the largest double for none), out: (P - foot) . normal. False for a
// ball of no radius, a spine that cannot be made, and a point on the spine.
// A ball of no radius ("R" with both offsets below 1e-10) leaves its spine as the blend: points
// project onto the spine there (KxXtBlendProjectToSpine), the normal running from the foot to P.
bool KxXtBlendProjectPt(const KxxtBLENDedge& b, const double* P, double uv[2], double foot[3],
                        double normal[3], double& dist);

// Whether the blend is a ball of no radius.
bool KxXtBlendZeroRadiusP(const KxxtBLENDedge& b);

// The foot of P on a blend's spine: a line spine in closed form (param: along its unit direction
// from its point), any other on the spine's whole model curve, made once and kept with the node
// (from start when it is not the largest double, else searched along the whole curve). dir: the
// unit vector from the foot to P (square to the spine where P lies on it); dist in: the distance
// expected (the largest double for none), out: the distance found. False when the spine cannot be
// made or projected onto, or the distance found differs from the expected one by more than 0.005.
bool KxXtBlendProjectToSpine(const KxxtBLENDedge& b, const double* P, double& param, double foot[3],
                             double dir[3], double& dist, double start);

class KxxtBLENDbound;
class KxxtSURFACE;

// A blend's boundary (node type 59) whose blend has a spine and both supports: an intersection
// with it is the line along which the ball touches a support.
bool KxXtBlendBoundUsableP(const KxxtSURFACE& s);

// The intersection curve of a blend's boundary with the surface the contact runs on: the line
// along which the ball touches the support the boundary stands for (support 1 - boundary), from a
// to b (a == b: a closed ring; both null: from the first to the last chart point), through the
// contacts of the balls nearest the chart's points (3 doubles each, may be empty), refined until
// the curve holds the contact between its points. Null when it cannot be made.
KxrPTR<KxgeomBSPLcrv> KxXtBlendBoundCrv(const KxxtBLENDbound& bound, const double* a, const double* b,
                                        const std::vector<double>& chart);
