// The export tessellation of a free (untrimmed) surface (KxtessEXPORT.h): its
// sample grid cut into triangles and refined to the accuracy.
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "model/KxcrvSAMPLING.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessEXPORTint.h"
#include "tessellation/KxtessFACEmesh.h"

#include <algorithm>
#include <stdexcept>
#include <string>

using kxtess::FaceMESH;
using kxtess::GridLines;

std::vector<KxsrfFACETpt> KxTessSurfaceForExport(const KxgeomBSPLsrf& srf, double tolerance,
                                                 const KxtessACCURACY& acc, KxtessLOG* log)
{
    std::string why;
    if (!srf.ValidP(&why))
        throw std::invalid_argument("surface not valid: " + why);
    const KxrPTR<KxmeshINFO> info = KxNewSrfMeshInfo(srf, tolerance);
    KxfaceGRID g;
    g.lines[0] = GridLines(info->sampleValues[0], {}, srf.RangeStart(0), srf.RangeEnd(0));
    g.lines[1] = GridLines(info->isoValues[1], {}, srf.RangeStart(1), srf.RangeEnd(1));
    kxtess::EvenShortSpanLines(srf, g.lines);
    const std::vector<double> none[2];
    kxtess::ThinGridLines(srf, g.lines, none, acc);
    KxtessLOG own;
    KxtessLOG& messages = log ? *log : own;
    // The grid's sides along the surface's four bounding lines are the mesh's own boundary, which
    // the refinement never cuts (a face's are its edges' points, split to the accuracy first).
    // Their lines are split the same way here: left as they are, the triangle along a bounding
    // side that leaves its chord keeps the whole side, and each round cuts it only nearer the
    // side's end, for as many rounds as the refinement has.
    if (acc.chord > 0.0)
        for (int dir = 0; dir < 2; ++dir) {
            std::vector<double>& lines = g.lines[dir];
            std::vector<double> extra;
            for (const double at : {srf.RangeStart(1 - dir), srf.RangeEnd(1 - dir)}) {
                const KxrPTR<KxgeomBSPLcrv> side = srf.IsoCrv(at, dir);
                if (!side || !side->ValidP())
                    continue;
                for (size_t k = 1; k < lines.size(); ++k)
                    kxtess::SplitCrvSpan(*side, lines[k - 1], lines[k], acc, 0, messages, extra);
            }
            if (extra.empty())
                continue;
            lines.insert(lines.end(), extra.begin(), extra.end());
            std::sort(lines.begin(), lines.end());
            const double same = 1e-12 * (lines.back() - lines.front());
            lines.erase(
                std::unique(lines.begin(), lines.end(), [same](double a, double b) { return b - a <= same; }),
                lines.end());
        }
    FaceMESH mesh(srf);
    const size_t nu = g.lines[0].size(), nv = g.lines[1].size();
    std::vector<int32_t> node(nu * nv);
    for (size_t r = 0; r < nv; ++r)
        for (size_t c = 0; c < nu; ++c) {
            const double uv[2] = {g.lines[0][c], g.lines[1][r]};
            node[r * nu + c] = mesh.AddVertex(uv, nullptr);
        }
    for (size_t r = 0; r + 1 < nv; ++r)
        for (size_t c = 0; c + 1 < nu; ++c) {
            const int32_t a = node[(r + 1) * nu + c], b = node[r * nu + c], d = node[(r + 1) * nu + c + 1],
                          e = node[r * nu + c + 1];
            mesh.AddTriangle(a, b, d);
            mesh.AddTriangle(d, b, e);
        }
    mesh.Link();
    mesh.Refine(acc, srf.GetSrfBdryStat(KxGetTolerances()).planar,
                std::max(srf.RangeEnd(0) - srf.RangeStart(0), srf.RangeEnd(1) - srf.RangeStart(1)), messages);
    std::vector<KxtessFACETpt> tris;
    mesh.Emit(false, tris);
    std::vector<KxsrfFACETpt> out(tris.size());
    for (size_t i = 0; i < tris.size(); ++i) {
        std::copy_n(tris[i].point, 3, out[i].point);
        std::copy_n(tris[i].normal, 3, out[i].normal);
        std::copy_n(tris[i].uv, 2, out[i].uv);
    }
    return out;
}
