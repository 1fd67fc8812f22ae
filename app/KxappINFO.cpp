#include "app/KxappINFO.h"

#include <climits>
#include <cstdlib>

#include "platform/KxwideTEXT.h"

namespace
{
std::optional<std::u16string> gAppName;
std::optional<std::u16string> gUserName;
std::optional<std::u16string> gOrgName;

void Store(std::optional<std::u16string>& slot, std::optional<std::u16string_view> name)
{
    if (name)
        slot = std::u16string(*name);
}
} // namespace

std::string KxGetVersionedNameA()
{
    return std::string(kKxProductWord) + "_v" + std::string(kKxVersionText);
}

std::u16string KxGetVersionedNameW()
{
    return KxUtf8ToU16(KxGetVersionedNameA());
}

int KxVersionToInt(std::string_view text)
{
    std::string digits(text.substr(0, 23));
    const std::size_t dot = digits.find('.');
    if (dot != std::string::npos)
        digits.erase(dot, 1);
    const long v = std::strtol(digits.c_str(), nullptr, 10);
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

int KxProgramVersion()
{
    return KxVersionToInt(kKxVersionText);
}

void KxSetAppName(std::optional<std::u16string_view> name)
{
    Store(gAppName, name);
}
void KxSetUserName(std::optional<std::u16string_view> name)
{
    Store(gUserName, name);
}
void KxSetOrgName(std::optional<std::u16string_view> name)
{
    Store(gOrgName, name);
}

const std::optional<std::u16string>& KxAppName()
{
    return gAppName;
}
const std::optional<std::u16string>& KxUserName()
{
    return gUserName;
}
const std::optional<std::u16string>& KxOrgName()
{
    return gOrgName;
}

void KxResetHeaderNames()
{
    gAppName.reset();
    gUserName.reset();
    gOrgName.reset();
}
