/*
 * Reports an import file that cannot be opened and ends two progress phases, so that a driver can
 * return its false directly.
 */
#include "app/KximportDRIVER.h"

#include "app/KxprogMETER.h"
#include "foundation/KxmsgSTREAM.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

namespace
{
}

bool KxReportUnopenedInput(const std::u16string& path)
{
    KxGetMsgStream().PutErrorTag().PutText(KxInsertArg(KxLoadString(KxstrCannotOpenInput), path)).EndLine();
    KxprogMETER& meter = KxGetProgMeter();
    meter.EndPhase();
    meter.EndPhase();
    return false;
}
