#include "foundation/KxfailTEXT.h"

#include <ios>
#include <string>
#include <new>

bool KxLibraryFailureTextP(std::string_view what)
{
    // The library names its functions and types ("map::at", "std::bad_alloc", "stoi",
    // "bad_function_call", "bad optional access"); our texts are sentences without "::".
    if (what.empty() || what.find("::") != std::string_view::npos || what.find(' ') == std::string_view::npos)
        return true;
    return what.starts_with("bad ");
}

std::string KxFailureText(std::string_view what)
{
    return KxLibraryFailureTextP(what) ? std::string("an internal step failed") : std::string(what);
}

std::string KxFailureText(const std::exception& e)
{
    // Memory that ran out says so: the user can do something about it.
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "memory ran out";
    if (dynamic_cast<const std::ios_base::failure*>(&e))
        return "a stream could not be read or written";
    return KxFailureText(std::string_view(e.what()));
}

std::u16string KxFailureText(const KxfileTHROW& e)
{
    std::u16string text = e.Reason();
    if (text.empty())
        text = u"the translator could not go on";
    if (const int32_t line = e.Line(); line > 0) {
        const std::string n = std::to_string(line);
        text += u" (line " + std::u16string(n.begin(), n.end()) + u")";
    }
    return text;
}
