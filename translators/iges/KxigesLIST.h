// KxigesLIST: the reader of ".igsa" lists, assemblies of IGES part files (".igs", ".iges") in the
// list syntax: the list reader of the import layer (import/KxlistFILE.h) told which part files the
// list names. The descriptor holds it.
#pragma once

#include "app/KxfileTYPES.h"

KxlistREADER KxIgesListReader();
