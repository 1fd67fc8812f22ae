#include "app/KximportDRIVER.h"

#include "app/KxprogMETER.h"
#include "foundation/KxmsgSTREAM.h"
#include "resources/KxstringTABLE.h"

namespace
{
constexpr int kStrCannotOpenInput = 62506; // "入力にファイル%1を開けません"
}

bool KxReportUnopenedInput(const std::u16string& path)
{
    KxGetMsgStream().PutErrorTag().PutText(KxInsertArg(KxLoadString(kStrCannotOpenInput), path)).EndLine();
    KxprogMETER& meter = KxGetProgMeter();
    meter.EndPhase();
    meter.EndPhase();
    return false;
}
