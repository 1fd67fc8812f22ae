#include "foundation/KxfailTEXT.h"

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
    return KxFailureText(std::string_view(e.what()));
}
