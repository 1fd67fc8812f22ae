/*
 * Keeps the fixed table of type names and hands it out whole as a span or one name at a time by
 * code.
 */
#include "model/KxdbTYPES.h"

namespace
{

// An entry's position is its code, so the order must not change: the empty text at 16 keeps
// "Group" at 17.
constexpr const char16_t* kTypeNames[KxdbTypeNameCount] = {
    u"",
    u"Curve",
    u"Surface",
    u"Point",
    u"NoteSym",
    u"Markup",
    u"Dimen",
    u"WitCtrLn",
    u"LnLeader",
    u"Section",
    u"Drawing",
    u"Body",
    u"Assembly",
    u"CompCrv",
    u"Lcs",
    u"Polygon",
    u"",
    u"Group",
    u"IGroup",
    u"nurbsCrv",
    u"nurbsSrf",
    u"Shell",
    u"Face",
    u"Edge",
    u"Edgeuse",
    u"Loop",
    u"Vertex",
    u"NoType",
    u"Top Level Entity",
    u"Assembly Component",
    u"Top Level Assembly",
    u"Facet",
};

} // namespace

std::span<const char16_t* const> KxDefaultTypeNames()
{
    return kTypeNames;
}

const char16_t* KxTypeName(int32_t code)
{
    if (code < 0 || code >= KxdbTypeNameCount)
        return u"";
    return kTypeNames[code];
}
