// Pieces of the line classes that do not depend on the character type: report counting, the texts
// of line reports and the text of written reals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One more error (or warning) against its limit. False when the count was already at the limit
// or beyond; when the new count reaches the limit the "too many errors/warnings" line is written
// first. The count stops at the largest int32 value.
bool KxCountReport(int32_t& count, int32_t limit, bool error);
// " @ 直線 n :" for a line number.
std::u16string KxLineNumberText(int32_t lineNumber);
// " paring @ 直線 n, 位置 c :" for a line number and a column.
std::u16string KxLinePositionText(int32_t lineNumber, int32_t column);
// A real as line writers put it: "%#.15G" with the trailing zeros of the mantissa removed (the
// point stays) and an exponent of at least two digits: 100 gives "100.", 0.5 "0.5", 1.5e-20
// "1.5E-20", 1e300 "1.E+300".
std::string KxRealLineText(double value);
