#include "measure/KxrayINTSEC.h"

#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "model/KxfacetREC.h"
#include "tessellation/KxtessEXPORT.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

// The tolerances of one surface: duplicate (squared, in parameters), hit distance and final
// acceptance distance.
struct RAYtol {
    double dupSqr = 0.0, hit = 0.0, accept = 0.0;
};

RAYtol RayTolerances(const KxgeomBSPLsrf& srf, Kxtolerances& tol)
{
    const double s = std::max(srf.GetCtlptBox().MaxSide(), tol.ComputationalAccuracy);
    const double r = std::max(srf.RangeEnd(0) - srf.RangeStart(0), srf.RangeEnd(1) - srf.RangeStart(1));
    KxtolSIZEscope size(tol, s);
    KxtolPARAMscope range(tol, r);
    const double a = tol.CompAcc();
    RAYtol t;
    t.dupSqr = (a * r) * (a * r);
    t.hit = 100.0 * a * s;
    t.accept = a * s;
    return t;
}

bool LineMissesBoxP(const KxgeomBOX& box, const double* P, const double* v)
{
    double range[2];
    box.LineClip(range, P, v);
    return range[0] > range[1];
}

// Appends uv unless a listed pair lies within the squared tolerance.
void AddDistinctUv(std::vector<double>& list, const double* uv, double sqrTol)
{
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
        const double du = list[i] - uv[0], dv = list[i + 1] - uv[1];
        if (du * du + dv * dv < sqrTol)
            return;
    }
    list.push_back(uv[0]);
    list.push_back(uv[1]);
}

// The line against the triangle of three surface points with their (u, v): a candidate (u, v)
// when the line passes within the hit distance.
void TriangleHit(const double* a, const double* b, const double* c, const double* uvA, const double* uvB,
                 const double* uvC, const double* P, const double* v, const RAYtol& t,
                 std::vector<double>& hits)
{
    const KxfacetREC f(a, b, c);
    double x[3];
    if (!(KxFacetLineDist(f, P, v, x) < t.hit))
        return;
    double w[3];
    KxFacetBarycentric(f, x, w);
    const double uv[2] = {w[0] * uvA[0] + w[1] * uvB[0] + w[2] * uvC[0],
                          w[0] * uvA[1] + w[1] * uvB[1] + w[2] * uvC[1]};
    AddDistinctUv(hits, uv, t.dupSqr);
}

// The candidates refined on the flattened surface, from the last to the first; kept when the
// projection reaches the line's point (in x and y) and its surface point does not repeat a kept
// one (neighbouring facets near a crossing give several candidates for one point).
void RefineHits(const KxgeomBSPLsrf& srf, const std::vector<double>& hits, const double* P, const double* v,
                const RAYtol& t, std::vector<double>& out, Kxtolerances& tol)
{
    KxviewMATRIX m;
    KxrPTR<KxgeomBSPLsrf> flat = KxSrfToRayFrame(srf, v, m);
    double q[3] = {P[0], P[1], P[2]};
    m.XformPt(q);
    q[2] = 0.0;
    std::vector<double> kept;
    for (size_t i = hits.size(); i >= 2; i -= 2) {
        double uv[2] = {hits[i - 2], hits[i - 1]};
        double pt[3], dist = DBL_MAX;
        KxProjectPtToSrfFrom(*flat, q, uv, pt, dist, tol);
        if (std::hypot(pt[0] - q[0], pt[1] - q[1]) > t.accept)
            continue;
        {
            double s[3];
            srf.EvalDerivsUV(uv, 0, s, nullptr, false);
            bool repeated = false;
            for (size_t k = 0; k + 2 < kept.size(); k += 3)
                repeated =
                    repeated || std::hypot(kept[k] - s[0], kept[k + 1] - s[1], kept[k + 2] - s[2]) < t.accept;
            if (repeated)
                continue;
            kept.insert(kept.end(), s, s + 3);
        }
        out.push_back(uv[0]);
        out.push_back(uv[1]);
    }
}

// The face's triangles (three corner records each) tested against the line.
void RayFaceFromFacets(KxdbFACE& face, const std::vector<KxtessFACETpt>& facets, const double* P,
                       const double* v, std::vector<double>& out, Kxtolerances& tol)
{
    const KxgeomBSPLsrf* srf = face.GetSurface();
    if (!srf || LineMissesBoxP(face.GetBox(), P, v))
        return;
    const RAYtol t = RayTolerances(*srf, tol);
    std::vector<double> hits;
    for (size_t i = 0; i + 2 < facets.size(); i += 3)
        TriangleHit(facets[i].point, facets[i + 1].point, facets[i + 2].point, facets[i].uv, facets[i + 1].uv,
                    facets[i + 2].uv, P, v, t, hits);
    if (hits.empty())
        return;
    KxtolSIZEscope size(tol, std::max(srf->GetCtlptBox().MaxSide(), tol.ComputationalAccuracy));
    RefineHits(*srf, hits, P, v, t, out, tol);
}

} // namespace

std::unique_ptr<KxtessBODY> KxTessBodyForQuery(KxdbBODY& body, Kxtolerances& tol)
{
    double shapeSize = 0.0;
    if (KxdbMODEL* model = body.Model())
        model->GetSize(shapeSize);
    if (!(shapeSize > 0.0)) {
        KxgeomBOX box;
        KxtopoWALK walk(body);
        while (KxdbFACE* f = walk.NextFace()) {
            const KxgeomBOX b = f->GetBox();
            if (!b.EmptyP()) {
                box.AddPt(b.min);
                box.AddPt(b.max);
            }
        }
        shapeSize = box.EmptyP() ? 1.0 : std::max(box.MaxSide(), tol.ComputationalAccuracy);
    }
    return KxTessBodyForExport(body, shapeSize, tol, {}, false);
}

KxrPTR<KxgeomBSPLsrf> KxSrfToRayFrame(const KxgeomBSPLsrf& srf, const double* v, KxviewMATRIX& m)
{
    double centre[3];
    srf.GetCtlptBox().Centre(centre);
    KxframeREC frame;
    KxFrameFromOriginZ(frame, centre, v);
    m = KxviewMATRIX(frame, true);
    KxrPTR<KxgeomBSPLsrf> flat = srf.Clone();
    flat->Transform(m);
    const int count = (flat->uknots.n + 1) * (flat->vknots.n + 1);
    for (int i = 0; i < count; ++i)
        flat->Net()[static_cast<size_t>(i) * static_cast<size_t>(flat->Stride()) + 2] = 0.0;
    flat->ClearCaches();
    return flat;
}

void KxRaySrfIntersect(const KxgeomBSPLsrf& srf, const double* P, const double* v, std::vector<double>& out,
                       Kxtolerances& tol)
{
    srf.RequireValid();
    if (LineMissesBoxP(srf.GetCtlptBox(), P, v))
        return;
    const RAYtol t = RayTolerances(srf, tol);
    KxtolSIZEscope size(tol, std::max(srf.GetCtlptBox().MaxSide(), tol.ComputationalAccuracy));
    KxsrfSAMPLES grid;
    KxSrfSampleGrid(srf, KxGetModelHolder().surfaceQuality, 0.0, 2, grid, false);
    const std::vector<double>& us = grid.sampleValues[0];
    const std::vector<double>& vs = grid.sampleValues[1];
    const size_t cols = us.size(), rows = vs.size();
    if (cols < 2 || rows < 2)
        return;
    std::vector<double> pts(3 * cols * rows), uvs(2 * cols * rows);
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < cols; ++j) {
            const size_t k = i * cols + j;
            uvs[2 * k] = us[j];
            uvs[2 * k + 1] = vs[i];
            srf.EvalDerivsUV(&uvs[2 * k], 0, &pts[3 * k], nullptr, false);
        }
    std::vector<double> hits;
    for (size_t i = 0; i + 1 < rows; ++i)
        for (size_t j = 0; j + 1 < cols; ++j) {
            const size_t A = i * cols + j, B = A + 1, C = A + cols, D = C + 1;
            TriangleHit(&pts[3 * A], &pts[3 * B], &pts[3 * C], &uvs[2 * A], &uvs[2 * B], &uvs[2 * C], P, v, t,
                        hits);
            TriangleHit(&pts[3 * B], &pts[3 * D], &pts[3 * C], &uvs[2 * B], &uvs[2 * D], &uvs[2 * C], P, v, t,
                        hits);
        }
    if (hits.empty())
        return;
    RefineHits(srf, hits, P, v, t, out, tol);
}

void KxRayFaceIntersect(KxdbFACE& face, const double* P, const double* v, std::vector<double>& out,
                        Kxtolerances& tol)
{
    KxdbBODY* body = face.GetBody();
    if (!body || LineMissesBoxP(face.GetBox(), P, v))
        return;
    std::unique_ptr<KxtessBODY> tess = KxTessBodyForQuery(*body, tol);
    for (size_t i = 0; i < tess->FaceCount(); ++i)
        if (tess->Face(i) == &face)
            RayFaceFromFacets(face, tess->Facets(i), P, v, out, tol);
}

void KxRayBodyIntersect(KxdbBODY& body, const double* P, const double* v, std::vector<double>& out,
                        std::vector<KxdbFACE*>& faces, Kxtolerances& tol)
{
    std::unique_ptr<KxtessBODY> tess = KxTessBodyForQuery(body, tol);
    for (size_t i = 0; i < tess->FaceCount(); ++i) {
        std::vector<double> pairs;
        RayFaceFromFacets(*tess->Face(i), tess->Facets(i), P, v, pairs, tol);
        for (size_t k = pairs.size(); k >= 2; k -= 2) {
            out.push_back(pairs[k - 2]);
            out.push_back(pairs[k - 1]);
            faces.push_back(tess->Face(i));
        }
    }
}
