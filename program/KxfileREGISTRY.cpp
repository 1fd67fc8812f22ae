// The translators built into the program. Each translator provides a registration function that
// enters its reader, writer or list reader into the file type table (KxRegisterFileReader,
// KxRegisterFileWriter, KxRegisterListReader in app/KxfileTYPES.h) and adds its call here, for
// example "KxRegisterStlTranslator();" with its declaration; the dispatchers need no change.
// A call here also makes the linker keep the translator in the program.
#include "program/KxfileREGISTRY.h"

#include "analysis/KxcrvPROJECT.h"
#include "analysis/KxsrfPROJECT.h"
#include "app/KxbatchRUN.h"
#include "app/KxfileTYPES.h"
#include "display/KxfontTABLE.h"
#include "formats/KxstlEXPORT.h"
#include "iges/KxigesIMPORT.h"
#include "step/KxstepIMPORT.h"

void KxRegisterTranslators()
{
    KxRegisterStlTranslator();
    KxRegisterStepTranslator();
    KxRegisterIgesTranslator();
}

void KxInstallProgramHooks()
{
    KxSetBuiltinTranslators(&KxRegisterTranslators);
    KxRegisterImportMerger(&KxMergeReadEntities);
    KxInstallSrfProjection();
    KxInstallTextMeasure();
    KxInstallCrvProjection();
}
