/*
 * Builds the product's versioned name and numeric version from constants, and keeps the three
 * header names in the record that KxGetTransOptions returns, so setters, getters and reset share
 * that state. The getters hand out references into it, so a later set or reset shows through them.
 */
#include "app/KxappINFO.h"

#include <climits>
#include <cstdlib>

#include "app/KxtransOPTIONS.h"
#include "platform/KxwideTEXT.h"

namespace
{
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
    // The copy gives strtol its terminating null and holds at most 23 characters. Only the first
    // point goes: "18.0.1" becomes "180.1" and reads as 180; text that begins with no number gives
    // 0.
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
    Store(KxGetTransOptions().AppNameOut, name);
}
void KxSetUserName(std::optional<std::u16string_view> name)
{
    Store(KxGetTransOptions().UserNameOut, name);
}
void KxSetOrgName(std::optional<std::u16string_view> name)
{
    Store(KxGetTransOptions().OrgNameOut, name);
}

const std::optional<std::u16string>& KxAppName()
{
    return KxGetTransOptions().AppNameOut;
}
const std::optional<std::u16string>& KxUserName()
{
    return KxGetTransOptions().UserNameOut;
}
const std::optional<std::u16string>& KxOrgName()
{
    return KxGetTransOptions().OrgNameOut;
}

void KxResetHeaderNames()
{
    KxGetTransOptions().AppNameOut.reset();
    KxGetTransOptions().UserNameOut.reset();
    KxGetTransOptions().OrgNameOut.reset();
}
