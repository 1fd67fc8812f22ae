// Parasolid intersection curves: traced between the model surfaces of their two faces, with steps
// sized by the bending of the nodes' own surfaces, and fitted by cubics through the traced points.
#include "translators/xt/KxxtSURFACE.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxanalyCRV.h"
#include "geometry/KxbdrySRF.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxcrvFIT.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxsrfINTtrace.h"
#include "geometry/KxsrfPROJECT.h"
#include "import/KximportFACE.h"
#include "model/KxbdryVIEW.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxtopoWALK.h"
#include "translators/xt/KxxtBLEND.h"
#include "translators/xt/KxxtCURVE.h"
#include "translators/xt/KxxtENTITY.h"
#include "translators/xt/KxxtLN.h"
#include "translators/xt/KxxtPROJECT.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>

namespace
{

constexpr double kIntersectFitAccuracy = 1e-6; // of the size of the curve's box
constexpr double kTraceGap = 1e-7;             // the same for the points of the trace

// The unit direction of the intersection of the surfaces at p (their normals' cross product), with
// the parameters of p's feet; false where p has no foot or the surfaces touch.
bool IntersectionDir(const KxgeomBSPLsrf& m1, const KxgeomBSPLsrf& m2, const double* p, double* uv1,
                     double* uv2, double* dir, Kxtolerances& tol)
{
    double foot[3], n1[3], n2[3], d = 0.0;
    if (!KxProjectPtToSrfSigned(m1, p, uv1, foot, n1, d, tol, nullptr) ||
        !KxProjectPtToSrfSigned(m2, p, uv2, foot, n2, d, tol, nullptr))
        return false;
    KxCrossProduct(dir, n1, n2);
    const double len = KxVecLength(dir, 3);
    if (!(len > 1e-9))
        return false;
    for (int i = 0; i < 3; ++i)
        dir[i] /= len;
    return true;
}

// The chart's whole points (three doubles each; points with a coordinate that is not finite are
// passed over).
std::vector<double> WholeChartPts(const KxxtINTSECT& c)
{
    std::vector<double> chart;
    if (const KxxtCHART* ch = c.chart.node)
        for (size_t i = 0; i + 3 <= ch->points.size(); i += 3)
            if (std::isfinite(ch->points[i] + ch->points[i + 1] + ch->points[i + 2]))
                chart.insert(chart.end(), ch->points.begin() + static_cast<std::ptrdiff_t>(i),
                             ch->points.begin() + static_cast<std::ptrdiff_t>(i + 3));
    return chart;
}

// Without vertices and without a chart to run between, the limits' points are the ends (one limit
// at both ends: a closed curve).
void EndsFromLimits(const KxxtINTSECT& c, const std::vector<double>& chart, const double*& a,
                    const double*& b)
{
    if ((a && b) || chart.size() >= 6)
        return;
    const KxxtLIMIT* ls = c.start.node;
    const KxxtLIMIT* le = c.end.node;
    if (ls && le && ls->hvecCount > 0 && le->hvecCount > 0) {
        a = ls->hvec[0].data();
        b = le->hvec[0].data();
    }
}

} // namespace

bool KxXtIntTracePts(const KxxtINTSECT& c, const double* a, const double* b, std::vector<double>& points,
                     std::vector<double>& tangents, double& size)
{
    const KxxtSURFACE* s1 = c.surface[0].node;
    const KxxtSURFACE* s2 = c.surface[1].node;
    if (!s1 || !s2 || s1 == s2)
        return false;
    // Along a blend's boundary the curve is not traced (KxXtIntersectionCrv makes it otherwise).
    if (KxXtBlendBoundUsableP(*s1) || KxXtBlendBoundUsableP(*s2) || !KxXtSurfaceConvertibleP(*s1) ||
        !KxXtSurfaceConvertibleP(*s2))
        return false;
    // The chart's points give the ends when the edge has no vertices and the direction in which
    // the curve leaves its start.
    const std::vector<double> chart = WholeChartPts(c);
    EndsFromLimits(c, chart, a, b);
    double start[3], end[3];
    if (a && b) {
        std::copy(a, a + 3, start);
        std::copy(b, b + 3, end);
    } else if (chart.size() >= 6) {
        std::copy(chart.begin(), chart.begin() + 3, start);
        std::copy(chart.end() - 3, chart.end(), end);
    } else {
        return false;
    }
    KxgeomBOX box(3);
    box.AddPt(start);
    box.AddPt(end);
    for (size_t i = 0; i < chart.size(); i += 3)
        box.AddPt(&chart[i]);
    // A ring known by one point and no more than a few chart points: the box takes in the reach
    // of the surfaces' radii, so that the model surfaces hold the whole ring.
    if (chart.size() < 9 && KxSqrDistance(start, end, 3) <= 1e-24) {
        double reach = 0.0;
        for (const KxxtSURFACE* sf : {s1, s2}) {
            KxxtANALYform form;
            if (KxXtAnalyFormOf(*sf, form) && std::isfinite(form.radius + form.minorRadius))
                reach = std::max(reach, 2.0 * (std::fabs(form.radius) + std::fabs(form.minorRadius)));
        }
        double lo[3], hi[3];
        for (int i = 0; i < 3; ++i) {
            lo[i] = start[i] - reach;
            hi[i] = start[i] + reach;
        }
        box.AddPt(lo);
        box.AddPt(hi);
    }
    size = std::max(box.MaxSide(), 1e-6);
    // The model surfaces, made large enough for the curve's box with room to spare.
    box.Enlarge(0.5);
    const double pad[3] = {0.1 * size, 0.1 * size, 0.1 * size};
    double lo[3], hi[3];
    box.Corner(0, lo);
    box.Corner(7, hi);
    for (int i = 0; i < 3; ++i) {
        lo[i] -= pad[i];
        hi[i] += pad[i];
    }
    box.AddPt(lo);
    box.AddPt(hi);
    std::vector<KxrPTR<KxdbLOOP>> noLoops;
    const KxrPTR<KxgeomBSPLsrf> m1 = KxXtFaceSrf(*s1, noLoops, box, false, nullptr);
    const KxrPTR<KxgeomBSPLsrf> m2 = KxXtFaceSrf(*s2, noLoops, box, false, nullptr);
    if (!m1 || !m2)
        return false;
    Kxtolerances& tol = KxGetTolerances();
    const KxtolSIZEscope scope(tol, size);
    const bool closed = std::sqrt(KxSqrDistance(start, end, 3)) < 1e-9 * std::max(size, 1.0) + 1e-12;
    if (closed) {
        // A ring runs from the seam of a full turn round to it, never across it.
        KximportSEAM seam;
        seam.found = true;
        std::copy(start, start + 3, seam.point);
        KxImportPlaceSeam(*m1, seam, tol);
        KxImportPlaceSeam(*m2, seam, tol);
    }
    try {
        KxsrfTRACE tr;
        double uv1[2], uv2[2], dir[3];
        if (!IntersectionDir(*m1, *m2, start, uv1, uv2, dir, tol))
            return false;
        // The curve leaves its start towards the first chart point away from it (else the end).
        const double* toward = end;
        for (size_t i = 0; i < chart.size(); i += 3)
            if (std::sqrt(KxSqrDistance(&chart[i], start, 3)) > 1e-3 * size) {
                toward = &chart[i];
                break;
            }
        const double away[3] = {toward[0] - start[0], toward[1] - start[1], toward[2] - start[2]};
        if (KxDotProduct(dir, away, 3) < 0)
            for (double& x : dir)
                x = -x;
        tr.points.assign(start, start + 3);
        tr.tangents.assign(dir, dir + 3);
        tr.uv1.assign(uv1, uv1 + 2);
        tr.uv2.assign(uv2, uv2 + 2);
        // Lengths are the file's metres: each point is held onto both surfaces to a ten-millionth
        // of the curve's box, so that where the surfaces cross at a small angle the march does
        // not creep along the gap it would otherwise allow.
        tr.sqrGapLimit = std::min(1e-10, kTraceGap * kTraceGap * size * size);
        // The steps follow the bending of the nodes' own surfaces where they tell it.
        KxxtSRFbend bend1(*s1), bend2(*s2);
        const KxsrfSIDE side1{m1.get(), false, bend1.ActiveP() ? &bend1 : nullptr};
        const KxsrfSIDE side2{m2.get(), false, bend2.ActiveP() ? &bend2 : nullptr};
        bool traced = KxTraceSrfIntersection(side1, side2, tr, end, closed, tol, false, 0.0);
        if (!traced && closed && chart.size() < 6) {
            // With nothing to say which way a ring runs, the way into the turned patches.
            for (double& x : dir)
                x = -x;
            tr.points.assign(start, start + 3);
            tr.tangents.assign(dir, dir + 3);
            tr.uv1.assign(uv1, uv1 + 2);
            tr.uv2.assign(uv2, uv2 + 2);
            traced = KxTraceSrfIntersection(side1, side2, tr, end, closed, tol, false, 0.0);
        }
        if (!traced)
            return false;
        double endDir[3];
        if (!IntersectionDir(*m1, *m2, end, uv1, uv2, endDir, tol))
            return false;
        const double* lastTan = &tr.tangents[tr.tangents.size() - 3];
        if (KxDotProduct(endDir, lastTan, 3) < 0)
            for (double& x : endDir)
                x = -x;
        tr.points.insert(tr.points.end(), end, end + 3);
        tr.tangents.insert(tr.tangents.end(), endDir, endDir + 3);
        points = std::move(tr.points);
        tangents = std::move(tr.tangents);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

KxrPTR<KxgeomBSPLcrv> KxXtIntersectionCrv(const KxxtINTSECT& c, const double* a, const double* b)
{
    const KxxtSURFACE* s1 = c.surface[0].node;
    const KxxtSURFACE* s2 = c.surface[1].node;
    if (!s1 || !s2 || s1 == s2)
        return {};
    // Along a blend's boundary the curve is where the ball touches a support.
    const KxxtSURFACE* bound = KxXtBlendBoundUsableP(*s1) ? s1 : KxXtBlendBoundUsableP(*s2) ? s2 : nullptr;
    if (bound) {
        const std::vector<double> chart = WholeChartPts(c);
        EndsFromLimits(c, chart, a, b);
        return KxXtBlendBoundCrv(static_cast<const KxxtBLENDbound&>(*bound), a, b, chart);
    }
    std::vector<double> points, tangents;
    double size = 1.0;
    if (!KxXtIntTracePts(c, a, b, points, tangents, size))
        return {};
    try {
        const int n = static_cast<int>(points.size() / 3);
        std::vector<double> params(static_cast<size_t>(n), 0.0);
        for (size_t i = 1; i < params.size(); ++i)
            params[i] = params[i - 1] + std::sqrt(KxSqrDistance(&points[3 * i - 3], &points[3 * i], 3));
        KxrPTR<KxgeomBSPLcrv> crv =
            KxFitCubicBspl3D(points.data(), tangents.data(), n, size * kIntersectFitAccuracy, params.data());
        return crv && crv->ValidP() ? crv : KxrPTR<KxgeomBSPLcrv>();
    } catch (const std::invalid_argument&) {
        return {};
    }
}
