// KxNextToken: the next blank-separated or double-quoted token of a text: file names and text
// arguments of the command line, text values of the line readers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Skips white space (blank, tab, line feed, vertical tab, form feed, carriage return) from pos,
// then takes one token. A token that begins with a double quote runs to the next double quote that
// is not doubled and is returned without the quotes, each doubled quote inside as one quote, pos
// behind the closing quote; without a closing quote the token is empty and pos is at the end of
// the text. Any other token runs to the next white space or the end of the text, and pos stands
// behind it.
std::u16string KxNextToken(std::u16string_view text, std::size_t& pos);
std::string KxNextToken(std::string_view text, std::size_t& pos);
