// What the tests of the export tessellation measure on a body's mesh as it would be written:
// edges used once (open) or more than twice (over-used) as the mesh self-check counts them
// (corners welded at the single precision of a binary STL), and how far the triangles lie from
// their exact face where they lie farthest: corners, points along the sides and inside, each
// projected on the face's surface from its own (u, v).
#pragma once

#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfPROJECT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "tessellation/KxmeshCHECK.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessLOG.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace kxtesscheck
{

// The name of a corpus case: the file's name up to its first dot, other characters than letters
// and digits as '_', and the accuracy: "_grid" (none), "_fine" (below 5e-4 of the model's size)
// or "_coarse".
inline std::string ChordCaseName(const std::string& file, double relative)
{
    std::string s = file.substr(0, file.find('.'));
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s + (relative <= 0.0 ? "_grid" : relative < 5e-4 ? "_fine" : "_coarse");
}

struct KxtessCHECK {
    size_t facets = 0;
    size_t open = 0; // sides used by one triangle
    size_t over = 0; // sides used by more than two
    // Sides of more than two uses that pair up (closed, not counted over-used): where the shell
    // meets itself along an edge, or where two faces close one sliver both ways round.
    size_t paired = 0;
    // The largest distance of a point of a triangle from its face's surface, and where: at a
    // corner (0), on a side (1) or inside (2); its (u, v) and point.
    double worst = 0.0;
    size_t worstFace = 0;
    int worstWhere = 0;
    double worstUv[2] = {0, 0};
    double worstPoint[3] = {0, 0, 0};
    double worstCorners[6] = {0, 0, 0, 0, 0, 0}; // the (u, v) of the worst triangle's corners
    // The same measured past the gaps between edges and their faces: of a triangle whose
    // boundary corner lies off its face's surface by more than half the accuracy (an edge the
    // reader's geometry left off its face, which no refinement closes), that corner's distance
    // is taken off its points' distances. And the largest such gap.
    double worstMeshed = 0.0;
    double edgeGap = 0.0;
};

// The sides of the triangles of every face of the body, counted by the mesh self-check.
inline void CountSides(const KxtessBODY& t, KxtessCHECK& out)
{
    const KxmeshCLOSURE c = KxMeshClosure(t);
    out.facets += c.facets;
    out.open += c.open;
    out.over += c.over;
    out.paired += c.paired;
}

// The distance of p from the surface, projected from the start (u, v); signed (when asked):
// positive on the side the surface's normal (Su x Sv) points to.
inline double SurfaceDistance(const KxgeomBSPLsrf& srf, const double* p, const double* start,
                              Kxtolerances& tol, double* signedOut = nullptr)
{
    double uv[2] = {start[0], start[1]}, at[3];
    srf.EvalDerivsUV(uv, 0, at, nullptr, false);
    const double straight = std::sqrt((at[0] - p[0]) * (at[0] - p[0]) + (at[1] - p[1]) * (at[1] - p[1]) +
                                      (at[2] - p[2]) * (at[2] - p[2]));
    // A local search that finds nothing closer than the start keeps the start's distance.
    double dist = straight;
    double pt[3];
    if (KxProjectPtToSrfFrom(srf, p, uv, pt, dist, tol) != 0 || !std::isfinite(dist) || dist > straight) {
        dist = straight;
        uv[0] = start[0];
        uv[1] = start[1];
        std::copy_n(at, 3, pt);
    }
    if (signedOut) {
        double d[9];
        srf.EvalDerivsUV(uv, 1, d, nullptr, false);
        const double n[3] = {d[4] * d[8] - d[5] * d[7], d[5] * d[6] - d[3] * d[8], d[3] * d[7] - d[4] * d[6]};
        const double side = (p[0] - pt[0]) * n[0] + (p[1] - pt[1]) * n[1] + (p[2] - pt[2]) * n[2];
        *signedOut = side < 0.0 ? -dist : dist;
    }
    return dist;
}

// Where a facet lies farthest from its surface, on a surface that bends about alike over it:
// its signed distance from the surface is then close to the quadratic that is 0 at the corners
// and m[k] at the middle of the side across corner k, 4 (m0 l1 l2 + m1 l2 l0 + m2 l0 l1) in the
// facet's barycentric coordinates l; false when that has no peak inside the facet (the largest
// distance lies on a side).
inline bool QuadraticPeak(const double* m, double* l)
{
    // The gradient in (l0, l1) with l2 = 1 - l0 - l1 vanishes where
    // -2 m1 l0 + (m2 - m0 - m1) l1 = -m1 and (m2 - m0 - m1) l0 - 2 m0 l1 = -m0.
    const double a = -2.0 * m[1], b = m[2] - m[0] - m[1], d = -2.0 * m[0];
    const double det = a * d - b * b;
    if (!(std::abs(det) > 1e-12 * (m[0] * m[0] + m[1] * m[1] + m[2] * m[2])))
        return false;
    l[0] = (-m[1] * d + b * m[0]) / det;
    l[1] = (-a * m[0] + b * m[1]) / det;
    l[2] = 1.0 - l[0] - l[1];
    return l[0] > 0.0 && l[1] > 0.0 && l[2] > 0.0;
}

// The points of a facet measured, in barycentric coordinates: the corners, the middles of the
// sides and their quarters, the centroid and the middles between it and the corners.
inline constexpr double kFacetSamples[][3] = {{1, 0, 0},
                                              {0, 1, 0},
                                              {0, 0, 1},
                                              {0, 0.5, 0.5},
                                              {0.5, 0, 0.5},
                                              {0.5, 0.5, 0},
                                              {0, 0.25, 0.75},
                                              {0, 0.75, 0.25},
                                              {0.25, 0, 0.75},
                                              {0.75, 0, 0.25},
                                              {0.25, 0.75, 0},
                                              {0.75, 0.25, 0},
                                              {1. / 3, 1. / 3, 1. / 3},
                                              {2. / 3, 1. / 6, 1. / 6},
                                              {1. / 6, 2. / 3, 1. / 6},
                                              {1. / 6, 1. / 6, 2. / 3}};
inline constexpr int kFacetCorners = 3, kFacetSideSamples = 12;

// The chord deviation: of each face's triangles the point farthest from the face's surface,
// each measured on the triangle as written (corners, points along the sides, points inside,
// and where the surface's bending puts the largest distance inside) against the surface.
inline void MeasureChord(const KxtessBODY& t, double accuracy, Kxtolerances& tol, KxtessCHECK& out)
{
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const KxgeomBSPLsrf* srf = t.Face(f)->GetSurface();
        const auto& r = t.Facets(f);
        if (!srf || r.empty())
            continue;
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            const KxtessFACETpt* k[3] = {&r[i], &r[i + 1], &r[i + 2]};
            // Of a corner off the surface by more than half the accuracy (an edge the reader's
            // geometry left off its face) the distance is taken off the facet's points.
            double gap = 0.0, worst = 0.0, mid[3] = {0, 0, 0};
            int where = 0;
            double at[3] = {0, 0, 0}, atUv[2] = {0, 0};
            auto measure = [&](const double* l, int kind, double* signedOut) {
                double p[3] = {0, 0, 0}, uv[2] = {0, 0};
                for (int c = 0; c < 3; ++c) {
                    for (int x = 0; x < 3; ++x)
                        p[x] += l[c] * k[c]->point[x];
                    for (int x = 0; x < 2; ++x)
                        uv[x] += l[c] * k[c]->uv[x];
                }
                const double d = SurfaceDistance(*srf, p, uv, tol, signedOut);
                if (d > worst) {
                    worst = d;
                    where = kind;
                    std::copy_n(uv, 2, atUv);
                    std::copy_n(p, 3, at);
                }
                return d;
            };
            const int n = int(std::size(kFacetSamples));
            for (int s = 0; s < n; ++s) {
                const int kind = s < kFacetCorners ? 0 : s < kFacetSideSamples ? 1 : 2;
                const double d = measure(kFacetSamples[s], kind, s >= 3 && s < 6 ? &mid[s - 3] : nullptr);
                if (kind == 0 && k[s]->bdry && d > 0.5 * accuracy)
                    gap = std::max(gap, d);
            }
            double l[3];
            if (QuadraticPeak(mid, l))
                measure(l, 2, nullptr);
            out.edgeGap = std::max(out.edgeGap, gap);
            out.worstMeshed = std::max(out.worstMeshed, worst - gap);
            if (worst > out.worst) {
                for (int c = 0; c < 3; ++c) {
                    out.worstCorners[2 * c] = k[c]->uv[0];
                    out.worstCorners[2 * c + 1] = k[c]->uv[1];
                }
                out.worst = worst;
                out.worstFace = f;
                out.worstWhere = where;
                std::copy_n(atUv, 2, out.worstUv);
                std::copy_n(at, 3, out.worstPoint);
            }
        }
    }
}

// accuracy: the chord the mesh was made to (0 or less: the deviation is not measured).
inline KxtessCHECK CheckTessBody(const KxtessBODY& t, double accuracy)
{
    KxtessCHECK out;
    CountSides(t, out);
    if (accuracy > 0.0) {
        Kxtolerances tol = t.Tolerances();
        MeasureChord(t, accuracy, tol, out);
    }
    return out;
}

// The export meshes of a model's bodies at an accuracy: facets and distances of them all, sides
// used once or more than twice of the closed solids.
struct KxchordBODIES {
    size_t bodies = 0, solids = 0, facets = 0, open = 0, over = 0, failed = 0;
    double worst = 0.0, worstMeshed = 0.0, edgeGap = 0.0;
    double size = 0.0, chord = 0.0; // the model's surface size and the accuracy meshed to
};

template <class BODIES>
KxchordBODIES CheckBodies(const BODIES& bodies, double srfSize, const KxtessACCURACY& acc, KxtessLOG& log)
{
    KxchordBODIES out;
    for (KxdbBODY* body : bodies) {
        ++out.bodies;
        const std::unique_ptr<KxtessBODY> t =
            KxTessBodyForExport(*body, srfSize, KxGetTolerances(), acc, true, &log);
        out.failed += t->FailedCount();
        const KxtessCHECK k = CheckTessBody(*t, acc.chord);
        out.facets += k.facets;
        out.worst = std::max(out.worst, k.worst);
        out.worstMeshed = std::max(out.worstMeshed, k.worstMeshed);
        out.edgeGap = std::max(out.edgeGap, k.edgeGap);
        if (body->kind == KxdbBODY::kClosed && body->AllShellsClosedP() && !body->HasFreeEdgesP()) {
            ++out.solids;
            out.open += k.open;
            out.over += k.over;
        }
    }
    return out;
}

// The same at an accuracy relative to the model's surface size (0 or less: the sample grid).
template <class BODIES>
KxchordBODIES CheckModelBodies(KxdbMODEL& model, const BODIES& bodies, double relative)
{
    double size = 0.0;
    model.GetSize(size);
    KxtessACCURACY acc;
    acc.chord = relative > 0.0 ? relative * size : 0.0;
    KxtessLOG log;
    KxchordBODIES out = CheckBodies(bodies, size, acc, log);
    out.size = size;
    out.chord = acc.chord;
    return out;
}

} // namespace kxtesscheck
