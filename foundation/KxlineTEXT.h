// Pieces shared by the narrow and wide line classes: report counting, the texts of line reports,
// the text of written reals and the cursor moves that work alike on narrow and wide lines.
#pragma once

#include <cstddef>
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
// point stays): 100 gives "100.", 0.5 "0.5", 1e20 "1.E+020".
std::string KxRealLineText(double value);

// Searches for needle (a text, or one character) from the cursor on, across lines: skip runs the
// line's skip function, which reads further lines as needed. True with the cursor behind the
// needle; false at the end of the input.
template <class Str, class Needle, class Skip>
bool KxFindAcrossLines(const Str& line, int& cursor, const bool& endOfInput, Needle needle,
                       size_t needleLength, Skip skip)
{
    for (;;) {
        skip();
        if (cursor >= static_cast<int>(line.size()) && endOfInput)
            return false;
        const size_t pos = line.find(needle, static_cast<size_t>(cursor));
        if (pos != Str::npos) {
            cursor = static_cast<int>(pos + needleLength);
            return true;
        }
        cursor = static_cast<int>(line.size());
    }
}

// Moves the cursor back over delimiters, then over the word before them.
template <class Str, class Delimiter> void KxBackOverWord(const Str& line, int& cursor, Delimiter delimiterP)
{
    while (cursor > 0 && delimiterP(line[static_cast<size_t>(cursor - 1)]))
        --cursor;
    while (cursor > 0 && !delimiterP(line[static_cast<size_t>(cursor - 1)]))
        --cursor;
}

// Converts the n characters at the cursor with convert into value and moves the cursor behind
// them; returns n.
template <class Ch, class T, class Convert>
int KxTakeRun(const std::basic_string<Ch>& line, int& cursor, int n, T& value, Convert convert)
{
    value =
        convert(std::basic_string_view<Ch>(line).substr(static_cast<size_t>(cursor), static_cast<size_t>(n)));
    cursor += n;
    return n;
}

// Skips white space, empty lines and comment lines of a line reader (narrow or wide), reading
// further lines as needed: true when it read a new line and the input goes on.
template <class Line> bool KxSkipEmptyLines(Line& ln)
{
    bool readAny = false;
    for (;;) {
        for (int at = ln.Cursor(); Line::SpaceP(ln.Current());)
            ln.SetCursor(++at);
        const auto c = ln.Current();
        if (c != 0 && c != ln.CommentChar())
            break;
        if (ln.EndOfInputP())
            break;
        ln.ReadLine();
        readAny = true;
    }
    return readAny && !ln.EndOfInputP();
}
