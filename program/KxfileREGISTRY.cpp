// The translators built into the program. Each translator provides a registration function that
// enters its reader, writer or list reader into the file type table (KxRegisterFileReader,
// KxRegisterFileWriter, KxRegisterListReader in app/KxfileTYPES.h) and adds its call here, for
// example "KxRegisterStlTranslator();" with its declaration; the dispatchers need no change.
// A call here also makes the linker keep the translator in the program.
#include "program/KxfileREGISTRY.h"

#include "display/KxentDRAW.h"
#include "app/KxprogMETER.h"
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
#include "model/KxdbPOLYGON.h"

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
    KxInstallTextMeasure();
    KxInstallLcsDrawing();
    KxInstallDisplayHooks();
    KxSetDisplayProgress([](double amount) { KxGetProgMeter().AddProgress(amount); });
}
