#include "import/KximportMERGE.h"

#include <vector>

#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/Kxtolerances.h"
#include "import/KxdbIMPORT.h"
#include "import/KxprepBODY.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"

namespace
{

// The preparation every imported body gets before it is oriented: the reader's producer, our own
// files taken as clean input, the per-face repair notes on the message stream when the options
// send reports there.
int PrepareImportedBody(KxdbBODY& body, bool ownFile, int32_t fileType, Kxtolerances& tol)
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    KxprepIMPORT import;
    import.producer = KxSourceSystem().code;
    import.cleanInput = ownFile;
    import.report = t.ReportOn && t.ReportToStream ? &KxGetMsgStream() : nullptr;
    return KxPrepareImportedBody(body, fileType, tol, import);
}

} // namespace

bool KxMergeReadEntities(KxdbMODEL& model, KxreadRESULT& read, int32_t type)
{
    if (read.newEnts.empty())
        return true;
    std::vector<KxrPTR<KxdbTOPent>> shown;
    KxMergeImportedEnts(model, read.newEnts, shown, read.ownFile, type, KxGetTolerances());
    read.newEnts = std::move(shown);
    KxSourceSystem() = KxsourceSYSTEM{};
    return true;
}

void KxRegisterImportReader(int32_t type, KxpartREADER reader)
{
    KxRegisterFileReader(type, std::move(reader));
    KxRegisterImportMerge(type, &KxMergeReadEntities);
}

void KxInstallImport()
{
    KxSetBodyPreparation(&PrepareImportedBody);
    KxInstallImportJobs();
    KxInstallShellVolume();
}
