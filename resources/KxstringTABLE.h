// The program's string table: user-visible texts (Japanese) keyed by numeric identifier.
// The texts live in resources/strings.tsv and are compiled into the program; no window is needed.
#pragma once

#include <string>

// The text of an entry, or an empty string when the table has no such entry.
std::u16string KxLoadString(int id);
std::string KxLoadStringUtf8(int id);
// Whether the table holds an entry with this identifier.
bool KxHasString(int id);
