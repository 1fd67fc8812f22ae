// The third stage of the export tessellation (KxtessEXPORT.h): one face
// triangulated over its grid and loop chains (KxfaceTRIANG) into its refinement
// mesh, refined to the accuracy and given out as triangles.
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "model/KxdbBREP.h"
#include "tessellation/KxfaceTRIANG.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessFACEmesh.h"

#include <algorithm>
#include <stdexcept>

using kxtess::FaceMESH;

namespace
{

// The export steps of the face triangulation: its rings and inside cells as
// triangles of the face mesh, each triangulator vertex one mesh vertex.
struct ExportSINK {
    FaceMESH& mesh;
    std::vector<int32_t> vids; // mesh vertex of each triangulator vertex (-1: none yet)

    int32_t Vid(const KxtriVERTEX* x)
    {
        if (size_t(x->id) >= vids.size())
            vids.resize(size_t(x->id) + 1, -1);
        int32_t& id = vids[size_t(x->id)];
        if (id < 0)
            id = mesh.AddVertex(x->uv, x->bdry, x->vertexPoint);
        return id;
    }
    void Triangle(const KxtriVERTEX* a, const KxtriVERTEX* b, const KxtriVERTEX* c)
    {
        mesh.AddTriangle(Vid(a), Vid(b), Vid(c));
    }
};

void KxExportRingCB(KxfaceTRIANG& tri, void* arg)
{
    ExportSINK& sink = *static_cast<ExportSINK*>(arg);
    tri.RingTriangles([&sink](auto a, auto b, auto c) { sink.Triangle(a, b, c); });
}

void KxExportCellsCB(KxfaceTRIANG& tri, void* arg)
{
    ExportSINK& sink = *static_cast<ExportSINK*>(arg);
    tri.CellTriangles([&sink](auto a, auto b, auto c) { sink.Triangle(a, b, c); });
}

} // namespace

void KxTessFace(const KxtessBODY& job, size_t fi, Kxtolerances& tol, std::vector<KxtessFACETpt>& out,
                double chord)
{
    out.clear();
    const KxdbFACE& face = *job.Face(fi);
    const KxgeomBSPLsrf* srf = face.GetSurface();
    if (!KxTessFaceSupportedP(face))
        throw std::runtime_error("face surface not meshed by this build");
    const KxfaceGRID& g = job.Grid(fi);
    if (g.lines[0].size() < 2 || g.lines[1].size() < 2)
        throw std::runtime_error("face without parameter grid");
    const double range =
        std::max(srf->RangeEnd(0) - srf->RangeStart(0), srf->RangeEnd(1) - srf->RangeStart(1));
    FaceMESH mesh(*srf, job.MinGap());
    ExportSINK sink{mesh, {}};
    KxfaceTRIANG tri(job, fi, tol, KxExportRingCB, KxExportCellsCB, &sink);
    if (tri.LoopCount() == 0)
        throw std::runtime_error("face without boundary");
    for (size_t k = 0; k < tri.LoopCount(); ++k)
        for (const KxtriVERTEX* x : tri.Chain(k))
            sink.Vid(x);
    tri.Run(false, &sink);
    mesh.Link();
    const bool planar = srf->GetSrfBdryStat(tol).planar;
    if (!planar)
        mesh.FitBoundaryUv(job.Accuracy().chord, tol);
    mesh.FlipSlivers();
    KxtessACCURACY acc = job.Accuracy();
    if (chord > 0.0)
        acc.chord = chord;
    mesh.Refine(acc, planar, range, job.Log());
    mesh.Emit(face.reversed != 0, out);
}
