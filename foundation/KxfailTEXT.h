// The text a user is shown for a failure caught at the edge of a reader or writer. The program's
// own failures say what went wrong in words; the standard library's own (a lookup that found
// nothing, a container grown too long, memory run out) carry the library's wording
// ("unordered_map::at", "vector::_M_range_check: ...", "stoi", "std::bad_alloc"), which tells a
// user nothing: those become a plain text of ours, and the caller names the entity.
#pragma once

#include "platform/KxfileTHROW.h"

#include <exception>
#include <string>
#include <string_view>

// Whether a failure text is the standard library's own wording rather than a sentence of ours.
bool KxLibraryFailureTextP(std::string_view what);

// The text for the user: the failure's own text when it is ours, else "an internal step failed".
std::string KxFailureText(std::string_view what);
std::string KxFailureText(const std::exception& e);

// The text for a reader's or writer's own failure that escaped it: its reason, or "the translator
// could not go on", followed by " (line N)" when the line is known.
std::u16string KxFailureText(const KxfileTHROW& e);
