#include "interaction/KxlcsOPS.h"

#include <memory>

#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbLCS.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrSetActiveLcsOp = 62992;
constexpr int32_t kStrSetActiveLcsPick = 62993;
constexpr int32_t kStrCurrentLcs = 63056;
constexpr int32_t kStrCurrentLcsGlobal = 63057;

} // namespace

void KxSetCurrentLcs(KxdbLCS* lcs)
{
    KxSetActiveLcs(lcs);
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutInfoTag();
    if (lcs) {
        const std::u16string label(ms.EntityLabel(lcs));
        ms.PutText(KxInsertArg(KxLoadString(kStrCurrentLcs), label));
    } else {
        ms.PutText(KxLoadString(kStrCurrentLcsGlobal));
    }
    ms.EndLine();
    KxGetDispState().flags |= kDispRedraw;
}

KxsetACTIVElcs::KxsetACTIVElcs() : Kxoper(kStrSetActiveLcsOp, 1)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(kStrSetActiveLcsPick));
    pick->selTypes = {KxdbTypeLcs, 0};
    AddMethod(pick);
}

bool KxsetACTIVElcs::Execute()
{
    for (const KxrPTR<KxargITEM>& item : Items(0)) {
        if (item->kind != KxargITEM::kEntity)
            continue;
        KxdbENTITY* e = static_cast<const KxentARGitem&>(*item).Entity();
        if (e && e->TypeCode() == KxdbTypeLcs) {
            KxSetCurrentLcs(static_cast<KxdbLCS*>(e));
            break;
        }
    }
    return false;
}

void KxStartSetActiveLcsCommand()
{
    KxoperMANAGER::theManager().Start(std::make_unique<KxsetACTIVElcs>());
}
