/*
 * Writes refinement warnings to the message stream, holding the log's lock from the test of the
 * budget or flag until the line is out, so that threads cannot exceed the limits or mix these
 * lines.
 */
#include "tessellation/KxtessLOG.h"

#include "foundation/KxmsgSTREAM.h"
#include "resources/KxstringTABLE.h"

#include <string>

namespace
{

constexpr int kStrDistance = 63066; // "%1から%2への距離 >精度 距離 = "
constexpr int kStrTooDeep = 63067; // "改良点が多すぎます。 精度値を大きくする必要があります。"

} // namespace

int32_t KxtessLOG::BudgetLeft() const
{
    std::lock_guard lock(lock_);
    return budget_;
}

void KxtessLOG::DistanceWarning(const KxdbENTITY* entity, const KxdbENTITY* face, double distance)
{
    std::lock_guard lock(lock_);
    if (budget_ < 1)
        return;
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string first(ms.EntityLabel(entity));
    const std::u16string second(ms.EntityLabel(face));
    std::u16string text = KxInsertArg(KxLoadString(kStrDistance), first);
    // Searching resumes behind the inserted label, so a "%2" inside it is not replaced again: a
    // 3-character label put in at 5 continues at 8.
    for (size_t at = text.find(u"%2"); at != std::u16string::npos; at = text.find(u"%2", at + second.size()))
        text.replace(at, 2, second);
    ms.PutWarningTag().PutText(text).PutRealUnit(distance, 1).EndLine();
    --budget_;
}

void KxtessLOG::DepthWarning()
{
    std::lock_guard lock(lock_);
    if (depthWritten_)
        return;
    depthWritten_ = true;
    KxGetMsgStream().PutWarningTag().PutText(KxLoadString(kStrTooDeep)).EndLine();
}
