#include "display/KxviewSTACK.h"

#include <string>

#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrStored = 62730;
constexpr int32_t kStrDropped = 62731;
constexpr int32_t kStrEmpty = 62732;
constexpr int32_t kStrDetached = 62733;
constexpr int32_t kStrCleared = 62734;

std::u16string Numbered(int32_t id, int32_t number)
{
    const std::string digits = std::to_string(number);
    return KxInsertArg(KxLoadString(id), std::u16string(digits.begin(), digits.end()));
}

void Store(KxviewSTACK& stack)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutInfoTag().PutText(Numbered(kStrStored, stack.nextNumber));
    KxviewRECORD record;
    if (stack.records.size() >= KxviewSTACK::kMaxViews) {
        // Full: the oldest record is reused as the new head.
        record = stack.records.back();
        stack.records.pop_back();
        ms.PutText(u" ").PutText(Numbered(kStrDropped, record.number));
    }
    ms.EndLine();
    const KxviewSTATE& s = KxGetViewState();
    record.modelView = s.modelView;
    record.viewSize = KxGetViewParams().viewSize;
    record.number = stack.nextNumber++;
    stack.records.push_front(record);
}

void Restore(KxviewSTACK& stack)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    if (stack.records.empty()) {
        ms.PutInfoTag().PutText(KxLoadString(kStrEmpty)).EndLine();
        return;
    }
    const KxviewRECORD record = stack.records.front();
    stack.records.pop_front();
    KxviewSTATE& s = KxGetViewState();
    // The zoom comes back; the depth stays as it is.
    KxGetViewParams().viewSize = record.viewSize;
    s.modelView = record.modelView;
    if (KxGetViewEnv().view)
        KxSetProjection();
    if (s.redraw)
        s.redraw();
    ms.PutInfoTag().PutText(Numbered(kStrDetached, record.number)).EndLine();
}

} // namespace

void KxViewStackOp(int kind)
{
    KxviewSTACK& stack = KxGetViewState().stack;
    if (kind == 1) {
        Store(stack);
    } else if (kind == 2) {
        Restore(stack);
    } else {
        KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrCleared)).EndLine();
        stack = KxviewSTACK{};
    }
}

int32_t KxViewStackCount()
{
    return static_cast<int32_t>(KxGetViewState().stack.records.size());
}
