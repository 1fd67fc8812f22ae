// KxNextToken: the next blank-separated or double-quoted token of a wide text.
#pragma once

#include <string>

// Skips white space at cursor (a pointer into a terminated text), then takes one token: a token
// that starts with a double quote is the text up to the closing quote, without the quotes (the
// cursor goes behind the closing quote; with no closing quote the token is empty and the cursor
// goes to the end of the text); any other token is the characters up to the next white space.
// The cursor moves behind the token; out receives it.
void KxNextToken(const char16_t*& cursor, std::u16string& out);
