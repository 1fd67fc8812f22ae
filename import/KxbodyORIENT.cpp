#include "import/KxbodyORIENT.h"

#include "app/KxtransOPTIONS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "import/KxprepBODY.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/KxtopoWALK.h"
#include "tessellation/KxtessKEEP.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <cstdint>
#include <utility>

namespace
{

// Fewer faces than this in the bodies of a merge are prepared and oriented on the merge's thread.
constexpr int64_t kJobsMinFaces = 64;

// The job sets of the product: the worker pool.
class KxpoolIMPORTjobs final : public KximportJOBS
{
  public:
    void Submit(std::function<void()> job) override { pool_.Submit(std::move(job)); }
    void WaitAll() override { pool_.WaitAll(); }

  private:
    KxthreadPOOL pool_{true};
};

// The box of the points of the shell's vertices.
KxgeomBOX ShellVertexBox(const KxdbSHELL& s)
{
    KxgeomBOX box(3);
    KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> fi(s.Faces());
    while (const KxdbFACE* f = fi.NextItem())
        KxAddFaceVertexPoints(*f, box);
    return box;
}

bool BoxWithinP(const KxgeomBOX& inner, const KxgeomBOX& outer)
{
    const double t = 1e-9 * std::max(outer.MaxSide(), 1.0);
    for (int k = 0; k < 3; ++k)
        if (inner.min[k] < outer.min[k] - t || inner.max[k] > outer.max[k] + t)
            return false;
    return true;
}

} // namespace

int KximportSERVICES::Prepare(KxdbBODY& body, bool ownFile, int32_t fileType, Kxtolerances& tol)
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    KxprepIMPORT import;
    import.producer = KxSourceSystem().code;
    import.cleanInput = ownFile;
    import.report = t.ReportOn && t.ReportToStream ? &KxGetMsgStream() : nullptr;
    import.parallelFaces = t.ImportParallelFaces > 0 ? static_cast<size_t>(t.ImportParallelFaces) : SIZE_MAX;
    return KxPrepareImportedBody(body, fileType, tol, import);
}

bool KximportSERVICES::ShellVolumes(KxdbBODY& body, std::vector<double>& volumes, double meshSize)
{
    // A run that keeps the check's meshes for its writer meshes the body here as the writer will;
    // otherwise a coarse mesh gives the signs, and only a body whose signs it leaves unsure is
    // measured on the export tessellation.
    const bool keep = KxKeepImportMeshesP();
    if (!keep && KxShellVolumeSigns(body, volumes, meshSize))
        return true;
    volumes.clear();
    return KxShellVolumes(body, volumes, meshSize, keep);
}

std::unique_ptr<KximportJOBS> KximportSERVICES::MakeJobs(int64_t faces)
{
    if (faces < kJobsMinFaces)
        return nullptr;
    return std::make_unique<KxpoolIMPORTjobs>();
}

KximportSERVICES& KxImportServices()
{
    static KximportSERVICES product;
    return product;
}

bool KxShellsToTurn(KxdbBODY& body, bool closedOnly, double meshSize, KximportSERVICES& services,
                    std::vector<KxdbSHELL*>& wrong)
{
    wrong.clear();
    if (closedOnly && body.kind != KxdbBODY::kClosed)
        return false;
    std::vector<double> volumes;
    if (!services.ShellVolumes(body, volumes, meshSize))
        return false;
    const double limit = KxGetTolerances().ComputationalAccuracy;
    size_t i = 0;
    KxgeomBOX outer(3);
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(body.Shells());
    while (KxdbSHELL* s = it.NextItem()) {
        if (i >= volumes.size()) {
            wrong.clear();
            return false;
        }
        const double v = volumes[i];
        // The first shell encloses, later ones are voids; a later shell whose corners lie
        // outside the first one's box is a solid of its own beside it, not a void in it.
        const KxgeomBOX box = ShellVertexBox(*s);
        if (i == 0)
            outer = box;
        const bool enclosing = i == 0 || (!box.EmptyP() && !outer.EmptyP() && !BoxWithinP(box, outer));
        const bool right = enclosing ? v > -limit : v <= -limit;
        if (!right)
            wrong.push_back(s);
        ++i;
    }
    return true;
}

bool KxOrientShellsByVolume(KxdbBODY& body, bool closedOnly, double meshSize, KximportSERVICES& services)
{
    std::vector<KxdbSHELL*> wrong;
    if (!KxShellsToTurn(body, closedOnly, meshSize, services, wrong))
        return false;
    for (KxdbSHELL* s : wrong) {
        KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> fi(s->Faces());
        while (KxdbFACE* f = fi.NextItem())
            f->SwapUV();
    }
    if (!wrong.empty())
        body.ClearCaches();
    return true;
}

namespace
{

// A point on a grid of the given cell: points closer than the cell mostly share it (points that
// a cell border parts simply give no link).
using KxgridPT = std::array<int64_t, 3>;
KxgridPT GridPoint(const double* p, double cell)
{
    return {std::llround(p[0] / cell), std::llround(p[1] / cell), std::llround(p[2] / cell)};
}

} // namespace

int KxOrientLooseFaces(const std::vector<KxdbBODY*>& bodies)
{
    std::vector<KxdbFACE*> faces;
    KxgeomBOX all(3);
    for (KxdbBODY* b : bodies)
        if (b && b->kind != KxdbBODY::kClosed && b->FaceCount() == 1)
            if (KxdbFACE* f = b->SingleFace()) {
                faces.push_back(f);
                KxBoxMergeInto(all, b->GetBox(false, nullptr));
            }
    if (faces.size() < 2 || all.EmptyP())
        return 0;
    const double cell = std::max(all.MaxSide() * 1e-7, 1e-12);
    // Each edge of a face by its end points and middle (smaller end first), with the way the
    // face runs it: +1 from the smaller end.
    using KEY = std::array<KxgridPT, 3>;
    std::map<KEY, std::vector<std::pair<size_t, int>>> byEdge;
    for (size_t i = 0; i < faces.size(); ++i) {
        KxtopoWALK walk(*faces[i]);
        while (KxdbEDGEuse* eu = walk.NextEu()) {
            const KxdbEDGE* e = eu->GetEdge();
            if (eu->DegenerateP() || !e || !e->StartVtx() || !e->EndVtx() || e->StartVtx() == e->EndVtx())
                continue;
            KxgridPT a = GridPoint(e->StartVtx()->Point(), cell), b = GridPoint(e->EndVtx()->Point(), cell);
            if (a == b)
                continue;
            int dir = eu->FaceSense() == 0 ? 1 : -1;
            if (b < a) {
                std::swap(a, b);
                dir = -dir;
            }
            double mid[3] = {0, 0, 0};
            if (const KxgeomBSPLcrv* c = e->Crv())
                c->EvalDerivs(0.5 * (c->RangeStart() + c->RangeEnd()), 0, mid, false, false);
            byEdge[KEY{a, b, GridPoint(mid, cell)}].emplace_back(i, dir);
        }
    }
    std::vector<std::vector<std::pair<size_t, int>>> links(faces.size()); // (other face, same way)
    for (const auto& [key, uses] : byEdge)
        if (uses.size() == 2 && uses[0].first != uses[1].first) {
            const int same = uses[0].second == uses[1].second ? 1 : 0;
            links[uses[0].first].emplace_back(uses[1].first, same);
            links[uses[1].first].emplace_back(uses[0].first, same);
        }
    // turn: 0 unseen, 1 kept, -1 turned.
    std::vector<int> turn(faces.size(), 0);
    int turned = 0;
    for (size_t start = 0; start < faces.size(); ++start) {
        if (turn[start] != 0)
            continue;
        turn[start] = 1;
        std::vector<size_t> stack{start};
        while (!stack.empty()) {
            const size_t f = stack.back();
            stack.pop_back();
            for (const auto& [g, same] : links[f]) {
                if (turn[g] != 0)
                    continue;
                turn[g] = same ? -turn[f] : turn[f];
                stack.push_back(g);
            }
        }
    }
    for (size_t i = 0; i < faces.size(); ++i)
        if (turn[i] < 0) {
            faces[i]->SwapUV();
            if (KxdbBODY* b = faces[i]->GetBody())
                b->ClearCaches();
            ++turned;
        }
    return turned;
}

bool KxPrepareBodyOrientation(KxdbBODY& body, bool ownFile, int32_t fileType, Kxtolerances& tol,
                              KximportSERVICES& services)
{
    if (services.Prepare(body, ownFile, fileType, tol) != 0) {
        body.orientation = 0;
        return false;
    }
    body.OrientFaces(body.Model());
    return true;
}

void KxFinishBodyOrientation(KxdbBODY& body, double meshSize, KximportSERVICES& services)
{
    // Consistent faces first, then the shells turned by the sign of their volume: an inside-out
    // solid is turned outward, a void inward.
    KxOrientShellsByVolume(body, true, meshSize, services);
    body.orientation = 1;
}

bool KxEnsureBodyOrientation(KxdbBODY& body, bool ownFile, int32_t fileType, Kxtolerances& tol,
                             KximportSERVICES& services)
{
    if (body.OrientedP())
        return true;
    if (!KxPrepareBodyOrientation(body, ownFile, fileType, tol, services))
        return false;
    KxFinishBodyOrientation(body, 0.0, services);
    return true;
}
