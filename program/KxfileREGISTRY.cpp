// The translators built into the program. Each translator provides a registration function that
// enters its reader, writer or list reader into the file type table (KxRegisterFileReader,
// KxRegisterFileWriter, KxRegisterListReader in app/KxfileTYPES.h) and adds its call here, for
// example "KxRegisterStlTranslator();" with its declaration; the dispatchers need no change.
// A call here also makes the linker keep the translator in the program.
#include "program/KxfileREGISTRY.h"

#include "display/KxentDRAW.h"
#include "app/KxprogMETER.h"
#include "analysis/KxcrvPROJECT.h"
#include "analysis/KxquadFIT.h"
#include "analysis/KxsrfPROJECT.h"
#include "app/KxbatchRUN.h"
#include "app/KxtransOPTIONS.h"
#include "app/KxfileTYPES.h"
#include "app/KxqrnARCHIVE.h"
#include "display/KxfontTABLE.h"
#include "display/KxlcsDRAW.h"
#include "formats/KxdxfLN.h"
#include "formats/KxstlEXPORT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxsourceSYSTEM.h"
#include "iges/KxigesIMPORT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbTYPES.h"
#include "model/KxqrnFILE.h"
#include "step/KxstepIMPORT.h"
#include "tessellation/KxdbPOLYGON.h"
#include "tessellation/KxfaceINTEG.h"
#include "tessellation/KxprepBODY.h"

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

void KxRegisterTranslators()
{
    KxRegisterStlTranslator();
    KxRegisterDxfTranslator();
    KxRegisterStepTranslator();
    KxRegisterIgesTranslator();
    KxRegisterQrnArchive();
}

void KxInstallProgramHooks()
{
    KxSetBuiltinTranslators(&KxRegisterTranslators);
    KxRegisterImportMerger(&KxMergeReadEntities);
    KxInstallSrfProjection();
    KxInstallTextMeasure();
    KxInstallLcsDrawing();
    KxInstallCrvProjection();
    KxSetBodyPreparation(&PrepareImportedBody);
    KxInstallImportJobs();
    KxInstallShellVolume();
    KxInstallQuadFit2D();
    // Polygon meshes live above the model database; the native file reader makes them through this.
    KxQrnSetEntityMaker(KxdbTypePolygon, [] { return static_cast<KxdbENTITY*>(new KxdbPOLYGON()); });
    KxInstallDisplayHooks();
    KxSetDisplayProgress([](double amount) { KxGetProgMeter().AddProgress(amount); });
}
