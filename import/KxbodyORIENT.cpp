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
#include "model/KxtopoWALK.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace
{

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
    return KxShellVolumes(body, volumes, meshSize);
}

std::unique_ptr<KximportJOBS> KximportSERVICES::MakeJobs()
{
    return std::make_unique<KxpoolIMPORTjobs>();
}

KximportSERVICES& KxImportServices()
{
    static KximportSERVICES product;
    return product;
}

bool KxOrientShellsByVolume(KxdbBODY& body, bool closedOnly, double meshSize, KximportSERVICES& services)
{
    if (closedOnly && body.kind != KxdbBODY::kClosed)
        return false;
    std::vector<double> volumes;
    if (!services.ShellVolumes(body, volumes, meshSize))
        return false;
    const double limit = KxGetTolerances().ComputationalAccuracy;
    std::vector<KxdbSHELL*> wrong;
    size_t i = 0;
    KxgeomBOX outer(3);
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(body.Shells());
    while (KxdbSHELL* s = it.NextItem()) {
        if (i >= volumes.size())
            return false;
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
    for (KxdbSHELL* s : wrong) {
        KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> fi(s->Faces());
        while (KxdbFACE* f = fi.NextItem())
            f->SwapUV();
    }
    if (!wrong.empty())
        body.ClearCaches();
    return true;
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
