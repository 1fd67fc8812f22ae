/*
 * Turns a file's status into fixed English text; the return after the switch gives a value outside
 * the enumeration the text "failed".
 */
#include "app/KxioRESULT.h"

const char16_t* KxIoStatusText(KxioSTATUS status)
{
    switch (status) {
    case KxioSTATUS::Whole:
        return u"whole";
    case KxioSTATUS::WholeWithWarnings:
        return u"whole with warnings";
    case KxioSTATUS::CutShort:
        return u"cut short";
    case KxioSTATUS::NothingConverted:
        return u"nothing converted";
    case KxioSTATUS::Refused:
        return u"refused";
    case KxioSTATUS::Failed:
        return u"failed";
    }
    return u"failed";
}
