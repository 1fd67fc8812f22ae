// What the tests of the export tessellation measure on a body's mesh as it would be written:
// edges used once (open) or more than twice (over-used) as the mesh self-check counts them
// (corners welded at the single precision of a binary STL), and how far the exported points and triangle
// centroids lie from their exact face (each projected on its face's surface from its own (u, v)).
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
    // The largest distance of a corner or centroid from its face's surface, and where.
    double worst = 0.0;
    size_t worstFace = 0;
    bool worstCentroid = false;
    double worstUv[2] = {0, 0};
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

// The distance of p from the surface, projected from the start (u, v).
inline double SurfaceDistance(const KxgeomBSPLsrf& srf, const double* p, const double* start,
                              Kxtolerances& tol)
{
    double uv[2] = {start[0], start[1]}, at[3];
    srf.EvalDerivsUV(uv, 0, at, nullptr, false);
    const double straight = std::sqrt((at[0] - p[0]) * (at[0] - p[0]) + (at[1] - p[1]) * (at[1] - p[1]) +
                                      (at[2] - p[2]) * (at[2] - p[2]));
    // A local search that finds nothing closer than the start keeps the start's distance.
    double dist = straight;
    double pt[3];
    if (KxProjectPtToSrfFrom(srf, p, uv, pt, dist, tol) != 0 || !std::isfinite(dist))
        return straight;
    return std::min(dist, straight);
}

// The chord deviation: every corner and every centroid of each face's triangles measured
// against the face's surface.
inline void MeasureChord(const KxtessBODY& t, double accuracy, Kxtolerances& tol, KxtessCHECK& out)
{
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const KxgeomBSPLsrf* srf = t.Face(f)->GetSurface();
        const auto& r = t.Facets(f);
        if (!srf || r.empty())
            continue;
        size_t tri = 0;
        auto note = [&](double d, bool centroid, const double* uv) {
            if (d > out.worst) {
                for (int k = 0; k < 3; ++k) {
                    out.worstCorners[2 * k] = r[tri + size_t(k)].uv[0];
                    out.worstCorners[2 * k + 1] = r[tri + size_t(k)].uv[1];
                }
                out.worst = d;
                out.worstFace = f;
                out.worstCentroid = centroid;
                out.worstUv[0] = uv[0];
                out.worstUv[1] = uv[1];
            }
        };
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            double mid[3] = {0, 0, 0}, uv[2] = {0, 0}, d[4], gap = 0.0;
            tri = i;
            for (size_t k = i; k < i + 3; ++k) {
                d[k - i] = SurfaceDistance(*srf, r[k].point, r[k].uv, tol);
                note(d[k - i], false, r[k].uv);
                if (r[k].bdry && d[k - i] > 0.5 * accuracy)
                    gap = std::max(gap, d[k - i]);
                for (int c = 0; c < 3; ++c)
                    mid[c] += r[k].point[c] / 3.0;
                for (int c = 0; c < 2; ++c)
                    uv[c] += r[k].uv[c] / 3.0;
            }
            d[3] = SurfaceDistance(*srf, mid, uv, tol);
            note(d[3], true, uv);
            out.edgeGap = std::max(out.edgeGap, gap);
            for (const double x : d)
                out.worstMeshed = std::max(out.worstMeshed, x - gap);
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
