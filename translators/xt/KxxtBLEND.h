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
