/*
 * Builds the list reader for descriptions whose parts are SAT or SAB files.
 */
#include "translators/acis/KxacisLIST.h"

#include "import/KxlistFILE.h"

KxlistREADER KxAcisListReader()
{
    return KxListReader({.extensions = {u"sat", u"sab"}});
}
