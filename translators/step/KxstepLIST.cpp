/*
 * Configures the shared list reader to accept STEP part files.
 */
#include "translators/step/KxstepLIST.h"

#include "import/KxlistFILE.h"

KxlistREADER KxStepListReader()
{
    return KxListReader({.extensions = {u"stp", u"step"}});
}
