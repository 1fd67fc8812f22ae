/*
 * Runs two closest-point searches from the operation's arguments to the printed lines. Both first
 * reduce argument 0 to a point and a label, then pass the measuring functions a KxclosestRESULT
 * with its query filled in and its found flag cleared, and turn what comes back into messages.
 * That record alone carries the answer, so a model search without a model reports the same as one
 * that found nothing.
 */
#include "interaction/KxclosestSEARCH.h"

#include "app/KxopenMODEL.h"
#include "app/KxprogMETER.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxpickPOINT.h"
#include "model/KxdbMODEL.h"
#include "resources/KxstringTABLE.h"

#include <string>
#include <vector>

namespace
{

constexpr int32_t kStrSearching = 62446;
constexpr int32_t kStrClosestOn = 62725;
constexpr int32_t kStrDistanceIs = 62726;
constexpr int32_t kStrNotFound = 62727;

// The query point: the last item of argument 0 in model coordinates, with its label.
bool QueryPoint(const Kxoper& op, double out[3], std::u16string& label)
{
    const auto items = op.Items(0);
    if (items.empty())
        return false;
    // The position is kept beside the item because KxItemPath looks the occurrence up by argument
    // and index.
    const int j = static_cast<int>(items.size()) - 1;
    const KxargITEM& item = *items.back();
    if (item.kind != KxargITEM::kEntity && item.kind != KxargITEM::kPickPoint)
        return false;
    const auto& ent = static_cast<const KxentARGitem&>(item);
    label = std::u16string(KxGetMsgStream().EntityLabel(ent.Entity()));
    // A pick point brings its own coordinates. Any other entity must yield a point along its
    // occurrence path, and if it can't, the search ends without a message.
    if (item.kind == KxargITEM::kPickPoint) {
        const auto& p = static_cast<const KxpickENTpt&>(item);
        out[0] = p.point[0];
        out[1] = p.point[1];
        out[2] = p.point[2];
        return true;
    }
    return ent.PathPoint(KxItemPath(op, 0, j), out);
}

// The lines of a search: where the closest point lies and how far, or that none was found.
bool Report(const KxclosestRESULT& r, const std::u16string& from)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    if (!r.found) {
        ms.PutErrorTag().PutText(KxLoadString(kStrNotFound)).EndLine();
        return false;
    }
    std::u16string line = KxLoadString(kStrClosestOn);
    // %2 is filled before the query label goes in, so a label containing "%2" is not mistaken for
    // the placeholder.
    if (const size_t at = line.find(u"%2"); at != std::u16string::npos)
        line.replace(at, 2, ms.EntityLabel(r.entity));
    ms.PutText(KxInsertArg(line, from)).PutText(u" ").PutPt(r.point).EndLine();
    const std::u16string d(ms.FormatReal(r.distance, 1));
    ms.PutText(KxInsertArg(KxLoadString(kStrDistanceIs), d)).EndLine();
    return true;
}

} // namespace

bool KxClosestPointToModel(const Kxoper& op, KxclosestRESULT& result)
{
    std::u16string from;
    // Cleared before the first return, so a caller that reuses the record does not see an earlier
    // answer.
    result.found = false;
    if (!QueryPoint(op, result.query, from))
        return false;
    if (const KxdbMODEL* model = KxGetModelHolder().model) {
        KxprogMETER& meter = KxGetProgMeter();
        meter.SetEqualPhases(1);
        // Captures locals and the result by reference, so runWorker must not return before the
        // body has finished; Report reads the result straight afterwards.
        const auto body = [&] {
            KxClosestToModel(*model, result, KxGetTolerances(), &meter);
            meter.Finish();
        };
        KxwindowHOOKS& hooks = KxGetWindowHooks();
        if (hooks.runWorker)
            hooks.runWorker(body, KxLoadString(kStrSearching));
        else
            body();
    }
    return Report(result, from);
}

bool KxClosestPointToPicks(const Kxoper& op, KxclosestRESULT& result)
{
    std::u16string from;
    result.found = false;
    if (!QueryPoint(op, result.query, from))
        return false;
    std::vector<KxclosestPICK> picks;
    const auto items = op.Items(1);
    for (size_t j = 0; j < items.size(); ++j) {
        if (items[j]->kind != KxargITEM::kEntity && items[j]->kind != KxargITEM::kPickPoint)
            continue;
        // The path is looked up with j, the position in the argument, because skipped items make
        // the index in picks fall behind it.
        const auto& item = static_cast<const KxentARGitem&>(*items[j]);
        picks.push_back(
            {item.Entity(), KxItemPath(op, 1, static_cast<int>(j)), {item.subIndex[0], item.subIndex[1]}});
    }
    KxClosestToPicks(picks, result, KxGetTolerances());
    return Report(result, from);
}
