// KxstepLIST: the reader of ".stpa" lists, assemblies of STEP part files (".stp", ".step") in the
// list syntax: the list reader of the import layer (import/KxlistFILE.h) told which part files the
// list names. The descriptor holds it.
#pragma once

#include "app/KxfileTYPES.h"

KxlistREADER KxStepListReader();
