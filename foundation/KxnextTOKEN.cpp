#include "foundation/KxnextTOKEN.h"

#include "foundation/Kxstr.h"

void KxNextToken(const char16_t*& cursor, std::u16string& out)
{
    out.clear();
    if (!cursor)
        return;
    const char16_t* p = cursor;
    while (*p && KxWideSpaceP(*p))
        ++p;
    if (*p == u'"') {
        const char16_t* start = ++p;
        while (*p && *p != u'"')
            ++p;
        if (*p == u'"') {
            out.assign(start, p);
            ++p;
        }
        cursor = p;
        return;
    }
    const char16_t* start = p;
    while (*p && !KxWideSpaceP(*p))
        ++p;
    out.assign(start, p);
    cursor = p;
}
