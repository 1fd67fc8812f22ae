// The formats built into the program: one line a format, each registering the descriptor its
// folder fills (translators/<format>/Kx<format>FORMAT.h); the dispatchers need no change. A line
// here also makes the linker keep the translator in the program.
#include "program/KxfileREGISTRY.h"

#include "app/KxbatchRUN.h"
#include "app/KxformatDESC.h"
#include "app/KxprogMETER.h"
#include "app/KxtransOPTIONS.h"
#include "display/KxdispINSTALL.h"
#include "holes/KxholeOPS.h"
#include "inspection/KxdimCMDS.h"
#include "inspection/KxdimREGEN.h"
#include "interaction/KxoperREGISTRY.h"
#include "program/KxstitchINSTALL.h"
#include "stitch/KxstitchMODEL.h"
#include "translators/acis/KxacisFORMAT.h"
#include "translators/dxf/KxdxfFORMAT.h"
#include "translators/iges/KxigesFORMAT.h"
#include "translators/nc/KxncFORMAT.h"
#include "translators/qrn/KxqrnFORMAT.h"
#include "translators/step/KxstepFORMAT.h"
#include "translators/stl/KxstlFORMAT.h"
#include "translators/vda/KxvdaFORMAT.h"
#include "translators/vrml/KxvrmlFORMAT.h"
#include "translators/xt/KxxtFORMAT.h"

void KxRegisterTranslators()
{
    KxRegisterFormat(KxIgesFormat());
    KxRegisterFormat(KxStepFormat());
    KxRegisterFormat(KxVdaFormat());
    KxRegisterFormat(KxAcisFormat());
    KxRegisterFormat(KxXtFormat());
    KxRegisterFormat(KxNcFormat());
    KxRegisterFormat(KxQrnFormat());
    KxRegisterFormat(KxVrmlFormat());
    KxRegisterFormat(KxStlFormat());
    KxRegisterFormat(KxDxfFormat());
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
