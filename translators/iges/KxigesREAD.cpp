#include "translators/iges/KxigesREAD.h"

#include "import/KximportMERGE.h"
#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>

#include "app/KxfileTYPES.h"
#include "app/KximportDRIVER.h"
#include "foundation/KxprogSINK.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesWRITE.h"
#include "translators/iges/KxigesIMPORT.h"
#include "model/KxdbTOPent.h"

bool KxIgesReadIntoContext(KxigesCONTEXT& ctx, const std::u16string& path)
{
    const int estimate = KxIgesEstimateEntityCount(path);
    std::ifstream in(KxPathToNative(path), std::ios::binary);
    if (!in.is_open())
        return KxReportUnopenedInput(path);
    ctx.inputSize = KxGetFileSize(path);
    KxIgesReadFile(ctx, in, path, estimate);
    KxGetProgSink().EndPhase();
    if (ctx.incomplete)
        KxGetMsgStream()
            .PutErrorTag()
            .PutText(u"The IGES file ends before its terminate record; the import is incomplete: ")
            .PutText(path)
            .EndLine();
    return !ctx.error;
}
