// The translators built into the program. Each translator provides a registration function that
// enters its reader, writer or list reader into the file type table (KxRegisterFileReader,
// KxRegisterFileWriter, KxRegisterListReader in app/KxfileTYPES.h; the readers of imported formats
// through KxRegisterImportReader in import/KximportMERGE.h) and adds its call here, for example
// "KxRegisterStlTranslator();" with its declaration; the dispatchers need no change. A call here
// also makes the linker keep the translator in the program.
#include "program/KxfileREGISTRY.h"

#include "app/KxbatchRUN.h"
#include "app/KxfileTYPES.h"
#include "app/KxprogMETER.h"
#include "translators/acis/KxacisEXPORT.h"
#include "translators/acis/KxasmFILE.h"
#include "translators/acis/KxacisIMPORT.h"
#include "translators/qrn/KxqrnARCHIVE.h"
#include "app/KxtransOPTIONS.h"
#include "display/KxdispINSTALL.h"
#include "translators/dxf/KxdxfLN.h"
#include "inspection/KxdimREGEN.h"
#include "inspection/KxdimCMDS.h"
#include "interaction/KxoperREGISTRY.h"
#include "translators/nc/KxncLN.h"
#include "translators/stl/KxstlEXPORT.h"
#include "translators/vda/KxvdaREAD.h"
#include "translators/vrml/KxvrmlEXPORT.h"
#include "translators/vrml/KxvrmlSCENE.h"
#include "holes/KxholeOPS.h"
#include "translators/iges/KxigesIMPORT.h"
#include "model/KxdbENTITY.h"
#include "model/KxdbTOPent.h"
#include "translators/xt/KxxtEXPORT.h"
#include "program/KxstitchINSTALL.h"
#include "translators/xt/KxxtIMPORT.h"
#include "translators/step/KxstepIMPORT.h"
#include "stitch/KxstitchMODEL.h"

void KxRegisterTranslators()
{
    KxRegisterStlTranslator();
    KxRegisterVrmlReader();
    KxRegisterDxfTranslator();
    KxRegisterVrmlWriter();
    KxRegisterNcTranslator();
    KxRegisterVdaTranslator();
    KxRegisterStepTranslator();
    KxRegisterIgesTranslator();
    KxRegisterXtTranslator();
    KxRegisterXtWriter();
    KxRegisterAcisTranslator();
    KxRegisterAcisWriter();
    KxRegisterAssemblyLists();
    KxRegisterQrnArchive();
}

void KxInstallProgramHooks()
{
    KxSetBuiltinTranslators(&KxRegisterTranslators);
    KxInstallDisplay();
    KxInstallProgSink();
    KxInstallDimDecimals();
    KxInstallDimRegeneration();
    KxRegisterStitcher(&KxStitchModelHook);
    KxInstallStitchServices();
    KxInstallInteractionOpers();
    KxInstallInspectionOpers();
    KxInstallHoleOpers();
}
