/*
 * Turns the picks of an operation into integration items, runs one integration pass over them, and
 * derives the centroid or the moments from the sums. Callers first collect items with KxMassItems
 * and must keep the transform list alive until the pass is over, as the items hold bare pointers
 * into it. Inward faces produce an error line but do not stop the calculation.
 */
#include "interaction/KxmassITEMS.h"

#include "app/KxopenMODEL.h"
#include "app/KxprogMETER.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "interaction/KxpickMETHODS.h"
#include "model/KxdbLCS.h"
#include "model/KxdrawPATH.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrTitleArea = 62447;
constexpr int32_t kStrTitleVolume = 62448;
constexpr int32_t kStrTitleCentroid = 62449;
constexpr int32_t kStrTitleMoments = 62450;
constexpr int32_t kStrFacesInward = 62651;

int32_t TitleOf(int kind)
{
    switch (kind) {
    case 0:
        return kStrTitleArea;
    case 1:
        return kStrTitleVolume;
    case 4:
        return kStrTitleCentroid;
    default:
        return kStrTitleMoments;
    }
}

} // namespace

void KxReportFacesInward()
{
    KxGetMsgStream().PutErrorTag().PutText(KxLoadString(kStrFacesInward)).EndLine();
}

std::vector<KxmassITEM> KxMassItems(const Kxoper& op, std::vector<std::unique_ptr<KxviewMATRIX>>& xfs)
{
    std::vector<KxmassITEM> items;
    if (op.argTable.empty())
        return items;
    // Each pick mark is used once, so an entity picked twice through two placements gets the first
    // mark's path for its first item and the second mark's path for its second.
    std::vector<bool> taken(op.pickMarks.size(), false);
    for (const KxrPTR<KxargITEM>& item : op.Items(0)) {
        if (item->kind != KxargITEM::kEntity)
            continue;
        KxdbENTITY* e = static_cast<const KxentARGitem&>(*item).Entity();
        if (!e)
            continue;
        // The draw path the item was picked along: its pick mark not yet taken.
        const KxdrawPATH* path = nullptr;
        for (size_t i = 0; i < op.pickMarks.size(); ++i)
            if (!taken[i] && op.pickMarks[i].entity.get() == e) {
                taken[i] = true;
                path = KxdrawPATH::IfNotEmpty(op.pickMarks[i].path.get());
                break;
            }
        xfs.push_back(KxPathXform(path));
        // The pointer stays valid when xfs grows, because only the unique_ptrs move, not the
        // matrices.
        items.push_back({e, xfs.back().get()});
    }
    return items;
}

KxmassSUMS KxMassWorkerRun(const std::vector<KxmassITEM>& items, int kind, const KxviewMATRIX* toFrame)
{
    KxmassSUMS sums;
    KxprogMETER& meter = KxGetProgMeter();
    meter.SetEqualPhases(1);
    // The body captures locals by reference, so a runWorker hook must not return before the body
    // has finished; sums is read straight afterwards.
    const auto body = [&] {
        sums = KxMassIntegrate(items, kind, KxGetTolerances(), &meter, toFrame);
        meter.Finish();
    };
    KxwindowHOOKS& hooks = KxGetWindowHooks();
    if (hooks.runWorker)
        hooks.runWorker(body, KxLoadString(TitleOf(kind)));
    else
        body();
    return sums;
}

bool KxComputeCentroid(const std::vector<KxmassITEM>& items, double centroid[3], double& volume)
{
    const KxmassSUMS s = KxMassWorkerRun(items, 4);
    if (KxMassInsideOutP(s))
        KxReportFacesInward();
    // Set before the centroid test, so the caller gets a volume even when the result is false.
    volume = KxMassVolume(s);
    return KxMassCentroid(s, centroid);
}

bool KxComputeMoments(const std::vector<KxmassITEM>& items, const double origin[3], double moments[3])
{
    const KxdbLCS* lcs = KxActiveLcs();
    std::unique_ptr<KxviewMATRIX> toLocal;
    // Stays empty without an active system, and the pass then receives null.
    if (lcs)
        toLocal = std::make_unique<KxviewMATRIX>(lcs->Frame(), true);
    const KxmassSUMS s = KxMassWorkerRun(items, 7, toLocal.get());
    if (KxMassInsideOutP(s))
        KxReportFacesInward();
    KxMassMoments(s, origin, moments);
    return true;
}
