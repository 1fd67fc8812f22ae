// A point typed or copied as text ("(1, 2, 3)", "x=1 y=2", "[0] <4.5 6 7>"): the parser behind the
// paste buttons of the point and direction entry dialogs.
#pragma once

#include <string_view>

// The z of a point given with two numbers: the dialogs then keep their own z.
inline constexpr double KxPointNoZ = 1.7976931348623157e308;

// Reads x, y and z from the text. Separators are white space and , ( < { ) > } [ ]; with the
// decimal separator ',' the list separator is a blank instead. A token is a number when it is
// made of digits, signs, exponent letters and decimal separators and reads as one; digits standing
// directly between '[' and ']' are an index. The first two adjacent numbers are x and y and a
// number right after them is z; without two adjacent numbers the first three (or two) numbers in
// order. Absent z: KxPointNoZ. False for a text of more than 1024 characters or fewer than two
// numbers.
bool KxParsePointText(std::string_view text, double xyz[3], char decimalSep);
// The same with the decimal separator of the current locale.
bool KxParsePointText(std::string_view text, double xyz[3]);
