// KxacisLIST: the reader of ".saa" descriptions, assemblies of ACIS part files (".sat", ".sab")
// beside them (KxasmEXPORT.h writes them): the list reader of the import layer
// (import/KxlistFILE.h) told which part files the description names. The descriptor holds it.
#pragma once

#include "app/KxfileTYPES.h"

KxlistREADER KxAcisListReader();
