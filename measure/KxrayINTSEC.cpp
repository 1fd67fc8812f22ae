#include "measure/KxrayINTSEC.h"

#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxbasicARRAY.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "model/KxfacePROJ.h"
#include "model/KxfacetREC.h"
#include "tessellation/KxfaceTRIANG.h"
#include "tessellation/KxtessEXPORT.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>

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
// projection reaches the line's point (in x and y). Neighbouring facets near a crossing give
// several candidates for one point: a candidate is the same hit as a kept one when their surface
// points lie within the acceptance distance, or when the surface passes within it of the middle
// of the two: a line touching the surface meets it along a stretch some sqrt(radius x acceptance)
// long, all of it one touch, of which the candidate nearest the line stays.
void RefineHits(const KxgeomBSPLsrf& srf, const std::vector<double>& hits, const double* P, const double* v,
                const RAYtol& t, std::vector<double>& out, Kxtolerances& tol,
                const KxsrfFACEbdry* bdry = nullptr)
{
    KxsrfPROJopts opts;
    opts.face = bdry;
    KxviewMATRIX m;
    KxrPTR<KxgeomBSPLsrf> flat = KxSrfToRayFrame(srf, v, m);
    double q[3] = {P[0], P[1], P[2]};
    m.XformPt(q);
    q[2] = 0.0;
    struct KEPT {
        double uv[2], s[3], off;
    };
    std::vector<KEPT> kept;
    // Whether the surface passes within the acceptance distance of the middle of two hits.
    auto oneTouchP = [&](const KEPT& a, const KEPT& b) {
        const double mid[3] = {0.5 * (a.s[0] + b.s[0]), 0.5 * (a.s[1] + b.s[1]), 0.5 * (a.s[2] + b.s[2])};
        double uv[2] = {a.uv[0], a.uv[1]}, foot[3], d = DBL_MAX;
        return KxProjectPtToSrfFrom(srf, mid, uv, foot, d, tol) == 0 && d <= t.accept;
    };
    for (size_t i = hits.size(); i >= 2; i -= 2) {
        KEPT c{{hits[i - 2], hits[i - 1]}, {0, 0, 0}, 0.0};
        double pt[3], dist = DBL_MAX;
        KxProjectPtToSrfFrom(*flat, q, c.uv, pt, dist, tol, opts);
        c.off = std::hypot(pt[0] - q[0], pt[1] - q[1]);
        if (c.off > t.accept)
            continue;
        srf.EvalDerivsUV(c.uv, 0, c.s, nullptr, false);
        bool same = false;
        for (KEPT& k : kept) {
            if (std::hypot(k.s[0] - c.s[0], k.s[1] - c.s[1], k.s[2] - c.s[2]) < t.accept || oneTouchP(k, c)) {
                if (c.off < k.off)
                    k = c;
                same = true;
                break;
            }
        }
        if (!same)
            kept.push_back(c);
    }
    for (const KEPT& k : kept) {
        out.push_back(k.uv[0]);
        out.push_back(k.uv[1]);
    }
}

// The ray record of one face, handed to the triangulation's steps: the line, the tolerances and
// the approximate (u, v) hits found so far.
struct KxrayREC {
    RAYtol t;
    const double* P = nullptr;
    const double* v = nullptr;
    std::vector<double> hits;
};

// The hits of one face of a meshed body: its rings and inside cells tested against the line, each
// hit refined on the surface inside the face's loops.
void RayFaceOfJob(const KxtessBODY& job, size_t index, const double* P, const double* v,
                  std::vector<double>& out, Kxtolerances& tol)
{
    KxdbFACE& face = *job.Face(index);
    const KxgeomBSPLsrf* srf = face.GetSurface();
    if (!srf || LineMissesBoxP(face.GetBox(), P, v))
        return;
    // A face that cannot be meshed is passed over, with a word.
    auto passOver = [&face] {
        KxGetMsgStream()
            .PutWarningTag()
            .PutText("Ray intersection passed over face ")
            .PutEntity(&face)
            .PutText(": it cannot be triangulated")
            .EndLine();
    };
    if (job.FailedP(index)) {
        passOver();
        return;
    }
    KxrayREC rec;
    rec.t = RayTolerances(*srf, tol);
    rec.P = P;
    rec.v = v;
    try {
        Kxtolerances jobTol = job.Tolerances();
        KxfaceTRIANG tri(job, index, jobTol, KxFacetStripRayHits, KxFacetGridRayHits, &rec);
        tri.Run(false, &rec);
    } catch (const std::exception&) {
        // The hits found until then stay.
        passOver();
    }
    if (rec.hits.empty())
        return;
    KxtolSIZEscope size(tol, std::max(srf->GetCtlptBox().MaxSide(), tol.ComputationalAccuracy));
    const KxfaceBDRY bdry(face, tol);
    RefineHits(*srf, rec.hits, P, v, rec.t, out, tol, &bdry);
}

// The shape size a body is meshed at for a query: the model's, else the body's own.
double QueryShapeSize(KxdbBODY& body, Kxtolerances& tol)
{
    double shapeSize = 0.0;
    if (KxdbMODEL* model = body.Model())
        model->GetSize(shapeSize);
    if (shapeSize > 0.0)
        return shapeSize;
    KxgeomBOX box;
    KxtopoWALK walk(body);
    while (KxdbFACE* f = walk.NextFace()) {
        const KxgeomBOX b = f->GetBox();
        if (!b.EmptyP()) {
            box.AddPt(b.min);
            box.AddPt(b.max);
        }
    }
    return box.EmptyP() ? 1.0 : std::max(box.MaxSide(), tol.ComputationalAccuracy);
}

// The face grids and boundary points of the body, inline on the caller's thread.
std::unique_ptr<KxtessBODY> MeshForRay(KxdbBODY& body, Kxtolerances& tol)
{
    return KxMeshFaces(body, QueryShapeSize(body, tol), tol, {}, false);
}

} // namespace

std::unique_ptr<KxtessBODY> KxTessBodyForQuery(KxdbBODY& body, Kxtolerances& tol)
{
    return KxTessBodyForExport(body, QueryShapeSize(body, tol), tol, {}, false);
}

void KxFacetStripRayHits(KxfaceTRIANG& tri, void* arg)
{
    KxrayREC& rec = *static_cast<KxrayREC*>(arg);
    const KxgeomBSPLsrf& srf = tri.Surface();
    tri.RingTriangles([&](const KxtriVERTEX* a, const KxtriVERTEX* b, const KxtriVERTEX* c) {
        double pa[3], pb[3], pc[3];
        srf.EvalDerivsUV(a->uv, 0, pa, nullptr, false);
        srf.EvalDerivsUV(b->uv, 0, pb, nullptr, false);
        srf.EvalDerivsUV(c->uv, 0, pc, nullptr, false);
        TriangleHit(pa, pb, pc, a->uv, b->uv, c->uv, rec.P, rec.v, rec.t, rec.hits);
    });
}

void KxFacetGridRayHits(KxfaceTRIANG& tri, void* arg)
{
    KxrayREC& rec = *static_cast<KxrayREC*>(arg);
    const KxgeomBSPLsrf& srf = tri.Surface();
    const std::vector<double>& us = tri.Lines(0);
    const std::vector<double>& vs = tri.Lines(1);
    for (int r = 0; r < tri.Rows(); ++r) {
        // Along a run of inside cells the right-hand corners of a cell are the left-hand ones
        // of the next.
        bool haveLeft = false;
        double l0[3], l1[3], uvL0[2], uvL1[2];
        for (int c = 0; c < tri.Columns(); ++c) {
            if (!tri.CellInsideP(c, r)) {
                haveLeft = false;
                continue;
            }
            if (!haveLeft) {
                uvL0[0] = uvL1[0] = us[size_t(c)];
                uvL0[1] = vs[size_t(r)];
                uvL1[1] = vs[size_t(r) + 1];
                srf.EvalDerivsUV(uvL0, 0, l0, nullptr, false);
                srf.EvalDerivsUV(uvL1, 0, l1, nullptr, false);
            }
            const double uvR0[2] = {us[size_t(c) + 1], vs[size_t(r)]};
            const double uvR1[2] = {us[size_t(c) + 1], vs[size_t(r) + 1]};
            double r0[3], r1[3];
            srf.EvalDerivsUV(uvR0, 0, r0, nullptr, false);
            srf.EvalDerivsUV(uvR1, 0, r1, nullptr, false);
            TriangleHit(l1, r1, l0, uvL1, uvR1, uvL0, rec.P, rec.v, rec.t, rec.hits);
            TriangleHit(r1, r0, l0, uvR1, uvR0, uvL0, rec.P, rec.v, rec.t, rec.hits);
            std::copy(r0, r0 + 3, l0);
            std::copy(r1, r1 + 3, l1);
            std::copy(uvR0, uvR0 + 2, uvL0);
            std::copy(uvR1, uvR1 + 2, uvL1);
            haveLeft = true;
        }
    }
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
    const int count = (flat->Knots(0).n + 1) * (flat->Knots(1).n + 1);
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
    std::unique_ptr<KxtessBODY> job = MeshForRay(*body, tol);
    for (size_t i = 0; i < job->FaceCount(); ++i)
        if (job->Face(i) == &face)
            RayFaceOfJob(*job, i, P, v, out, tol);
}

void KxRayBodyIntersect(KxdbBODY& body, const double* P, const double* v, std::vector<double>& out,
                        std::vector<KxdbFACE*>& faces, Kxtolerances& tol)
{
    std::unique_ptr<KxtessBODY> job = MeshForRay(body, tol);
    for (size_t i = 0; i < job->FaceCount(); ++i) {
        std::vector<double> pairs;
        RayFaceOfJob(*job, i, P, v, pairs, tol);
        for (size_t k = pairs.size(); k >= 2; k -= 2) {
            out.push_back(pairs[k - 2]);
            out.push_back(pairs[k - 1]);
            faces.push_back(job->Face(i));
        }
    }
}

std::vector<KxrayHIT> KxRayEntityHits(KxdbTOPent& e, const KxdrawPATH* path, const double* P, const double* v,
                                      Kxtolerances& tol)
{
    std::vector<KxrayHIT> out;
    const std::unique_ptr<KxviewMATRIX> m = KxPathXform(path);
    double p[4] = {P[0], P[1], P[2], 1.0}, d[4] = {v[0], v[1], v[2], 0.0};
    if (m) {
        double ip[4] = {p[0], p[1], p[2], p[3]}, id[4] = {d[0], d[1], d[2], d[3]};
        if (KxInvertMatrix(4, m->m, 1, ip) && KxInvertMatrix(4, m->m, 1, id)) {
            std::copy(ip, ip + 4, p);
            std::copy(id, id + 4, d);
        }
    }
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(len > 0.0))
        return out;
    for (int k = 0; k < 3; ++k)
        d[k] /= len;
    auto add = [&](const double* x, KxdbENTITY* on) {
        KxrayHIT h;
        std::copy(x, x + 3, h.point);
        if (m)
            m->XformPt(h.point);
        h.on = on;
        out.push_back(h);
    };
    switch (e.TypeCode()) {
    case KxdbTypeBody: {
        std::vector<double> uv;
        std::vector<KxdbFACE*> faces;
        KxRayBodyIntersect(static_cast<KxdbBODY&>(e), p, d, uv, faces, tol);
        for (size_t i = 0; i < faces.size(); ++i) {
            double x[3];
            faces[i]->GetSurface()->EvalDerivsUV(&uv[2 * i], 0, x, nullptr, false);
            add(x, faces[i]);
        }
        break;
    }
    case KxdbTypeSurface: {
        const KxgeomBSPLsrf* srf = static_cast<KxdbTOPbsplSRF&>(e).Srf();
        if (!srf)
            break;
        std::vector<double> uv;
        KxRaySrfIntersect(*srf, p, d, uv, tol);
        for (size_t i = 0; i + 1 < uv.size(); i += 2) {
            double x[3];
            srf->EvalDerivsUV(&uv[i], 0, x, nullptr, false);
            add(x, &e);
        }
        break;
    }
    case KxdbTypePolygon: {
        KxbasicARRAY<double> pts;
        static_cast<const KxdbPOLYGON&>(e).LineHits(p, d, pts);
        for (int32_t i = 0; i + 2 < pts.Count(); i += 3)
            add(pts.Data() + i, &e);
        break;
    }
    default:
        break;
    }
    return out;
}
