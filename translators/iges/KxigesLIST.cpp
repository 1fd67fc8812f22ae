/*
 * Builds the list reader for lists naming IGES part files.
 */
#include "translators/iges/KxigesLIST.h"

#include "import/KxlistFILE.h"

KxlistREADER KxIgesListReader()
{
    return KxListReader({.extensions = {u"igs", u"iges"}});
}
