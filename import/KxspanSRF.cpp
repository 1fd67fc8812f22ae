/*
 * Builds one surface large enough to cover the edge curves of two faces that share a plane,
 * circular cylinder or circular cone. KxSpanSrfWith picks the builder by the form's kind. The
 * plane builder measures the edges of both faces, while the cylinder and cone builders measure the
 * first loop of each in a frame on the axis. Only the first face's surface is read, for the
 * parameter origin or the gap direction, so exchanging the faces can change the parametrisation. A
 * builder returns null when it finds nothing to measure or a step fails.
 */
#include "import/KxspanSRF.h"

#include "geometry/KxanalyBOUNDED.h"
#include "geometry/KxanalySWEEP.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "model/KxdbBREP.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxtopoWALK.h"
#include "import/KxloopREPAIR.h"

#include <cmath>
#include <vector>

namespace
{

// Grows the box without resetting it, so calls for several faces accumulate in one box.
void AddEdgeBoxes(const KxdbFACE& face, KxgeomBOX& box)
{
    KxtopoWALK walk(face);
    while (KxdbEDGE* e = walk.NextEdge()) {
        // An empty box has no real corners to add, so the edge is skipped.
        const KxgeomBOX b = e->CrvBox();
        if (b.EmptyP())
            continue;
        box.AddPt(b.min);
        box.AddPt(b.max);
    }
}

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

KxrPTR<KxgeomBSPLsrf> SpanPlane(const KxdbFACE& face, const KxdbFACE& other, const Kxplane& plane)
{
    const KxgeomBSPLsrf* srf = face.GetSurface();
    if (!srf)
        return {};
    KxgeomBOX box(3);
    AddEdgeBoxes(face, box);
    AddEdgeBoxes(other, box);
    if (box.EmptyP())
        return {};
    // The frame: the net's first control point, the plane's reference
    // direction, and the direction to the net's third control point.
    double origin[3], third[3];
    // The third point is counted along the rows: with two points in a row, index 2 is point (0,
    // 1), the start of the second row; with three or more it is (2, 0).
    const int rowLength = srf->Knots(0).n + 1;
    srf->GetCtlpt(0, 0, origin);
    srf->GetCtlpt(2 % rowLength, 2 / rowLength, third);
    const double* a1 = plane.refDir;
    double a2[3] = {third[0] - origin[0], third[1] - origin[1], third[2] - origin[2]};
    const double len = std::sqrt(Dot(a2, a2));
    // Written as a negation so that a NaN length is refused along with zero, before the division.
    if (!(len > 0.0))
        return {};
    for (double& x : a2)
        x /= len;
    // Dot products are linear, so the extremes over the box lie at its eight corners. They serve
    // as plane coordinates only while a1 and a2 are perpendicular unit vectors.
    KxgeomBOX flat(2);
    for (int i = 0; i < 8; ++i) {
        double c[3];
        box.Corner(i, c);
        const double d[3] = {c[0] - origin[0], c[1] - origin[1], c[2] - origin[2]};
        const double xy[2] = {Dot(d, a1), Dot(d, a2)};
        flat.AddPt(xy);
    }
    // Each side moves out by 10 % of the extent.
    const double mx = 0.1 * (flat.max[0] - flat.min[0]);
    // An extent of 0 to 10 becomes -1 to 11.
    const double my = 0.1 * (flat.max[1] - flat.min[1]);
    const double x0 = flat.min[0] - mx, x1 = flat.max[0] + mx;
    const double y0 = flat.min[1] - my, y1 = flat.max[1] + my;
    double net[12];
    const double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 3; ++j)
            net[3 * k + j] = origin[j] + corners[k][0] * a1[j] + corners[k][1] * a2[j];
    KxrPTR<KxgeomBSPLsrf> out = KxBsplBilinearGrid(net, 2, 2, false);
    if (!out)
        return {};
    out->SetAnalySrf(plane.Clone(), true);
    // Parameters advance with length from the first control point, which lies at (us, vs). With us
    // = 5 and x from -1 to 11, u runs from 4 to 16.
    const double us = srf->RangeStart(0), vs = srf->RangeStart(1);
    out->Reparam(0, us + x0, us + x1);
    out->Reparam(1, vs + y0, vs + y1);
    out->ClearBreakpoints();
    return out;
}

// The first loops of both faces; false when either has none or, for the
// forms that need it, has a seam use or a degenerate use.
bool FirstLoops(const KxdbFACE& face, const KxdbFACE& other, bool noDegenerate, std::vector<KxdbLOOP*>& loops)
{
    // The order is face, then other. When the second fails, the first loop is already in the
    // vector, so callers must drop it on false.
    for (const KxdbFACE* f : {&face, &other}) {
        KxdbLOOP* l = f->FirstLoop();
        if (!l || KxLoopFirstClosedEu(l) || (noDegenerate && l->HasDegEuP()))
            return false;
        loops.push_back(l);
    }
    return true;
}

// The loops' edge-curve box in the frame of the axis (origin O, z along the
// axis, x towards gap) and that frame's x axis.
KxgeomBOX AxisFrameBox(const std::vector<KxdbLOOP*>& loops, const double* O, const double* axis,
                       const double* gap)
{
    KxframeREC frame;
    KxFrameFromAxes(frame, O, axis, gap);
    const KxviewMATRIX toFrame(frame, true);
    KxgeomBOX box(3);
    KxLoopsCrvBoxXform(loops, toFrame, box);
    return box;
}

// Turns the spanning surface like the form's parametrisation: u and v swapped
// when its circles run along v, then the reversal flags applied.
void Orient(KxgeomBSPLsrf& srf, int circDir, bool reverseFirst, bool reverseOther)
{
    // The swap comes first because the reversals address the directions as they stand after it.
    // reverseFirst then turns the direction across the circles and reverseOther the one along
    // them, whichever of u and v that is.
    if (circDir == 1)
        srf.SwapUV(true);
    if (reverseFirst) {
        if (circDir == 1)
            srf.ReverseU();
        else
            srf.ReverseV();
    }
    if (reverseOther) {
        if (circDir == 1)
            srf.ReverseV();
        else
            srf.ReverseU();
    }
}

KxrPTR<KxgeomBSPLsrf> SpanCylinder(const KxdbFACE& face, const KxdbFACE& other, const KxcirCYLINDER& cyl)
{
    std::vector<KxdbLOOP*> loops;
    const KxgeomBSPLsrf* srf = face.GetSurface();
    if (!srf || !FirstLoops(face, other, false, loops))
        return {};
    double x[3];
    KxSweepGapMidDir(cyl.circDir == 1 ? 1 : 0, cyl.axisPt, cyl.axis, *srf, x);
    // The box and the builder must get the same axis point, axis and x, since the box is expressed
    // in that frame.
    const KxgeomBOX box = AxisFrameBox(loops, cyl.axisPt, cyl.axis, x);
    if (box.EmptyP())
        return {};
    KxrPTR<KxgeomBSPLsrf> out = KxCylBsplSrf(cyl.radius, cyl.axisPt, cyl.axis, x, box, true);
    if (!out)
        return {};
    Orient(*out, cyl.circDir, cyl.reversed, false);
    // Attached after the turning, because the form describes the turned parametrisation.
    out->SetAnalySrf(cyl.Clone(), true);
    return out;
}

KxrPTR<KxgeomBSPLsrf> SpanCone(const KxdbFACE& face, const KxdbFACE& other, const KxcirCONE& cone)
{
    std::vector<KxdbLOOP*> loops;
    const KxgeomBSPLsrf* srf = face.GetSurface();
    // Unlike the cylinder, degenerate uses are refused here too.
    if (!srf || !FirstLoops(face, other, true, loops))
        return {};
    double x[3];
    cone.GapMidDir(*srf, x);
    const KxgeomBOX box = AxisFrameBox(loops, cone.basePt, cone.axis, x);
    if (box.EmptyP())
        return {};
    KxrPTR<KxgeomBSPLsrf> out =
        KxConeBsplSrf(cone.radius, cone.halfAngle, cone.basePt, cone.axis, x, box, true);
    if (!out)
        return {};
    // A cone has two independent flags, so either direction, or both, may be turned.
    Orient(*out, cone.circDir, cone.reversed, !cone.axisKept);
    out->SetAnalySrf(cone.Clone(), true);
    return out;
}

} // namespace

KxrPTR<KxgeomBSPLsrf> KxSpanSrfWith(const KxdbFACE& face, const KxdbFACE& other, const KxanalySRF& form,
                                    Kxtolerances& tol)
{
    (void)tol;
    // Kind and class must agree; if the cast fails, control falls through to the null result.
    if (form.kind == KxanalySRF::KIND_PLANE)
        if (const auto* plane = dynamic_cast<const Kxplane*>(&form))
            return SpanPlane(face, other, *plane);
    if (form.kind == KxanalySRF::KIND_CIR_CYLINDER)
        if (const auto* cyl = dynamic_cast<const KxcirCYLINDER*>(&form))
            return SpanCylinder(face, other, *cyl);
    if (form.kind == KxanalySRF::KIND_CIR_CONE)
        if (const auto* cone = dynamic_cast<const KxcirCONE*>(&form))
            return SpanCone(face, other, *cone);
    return {};
}
