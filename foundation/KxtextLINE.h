// KxtextLINE: the line reader and writer that the text translators derive their own line classes
// from, one class template on the character type:
//
//   KxbasicLINE = KxtextLINE<char>      8-bit text in the ANSI code page
//   KxwcharLINE = KxtextLINE<char16_t>  UTF-16 text; its streams carry the text as UTF-8
//
// A line object holds one line of at most 2047 characters, a cursor into it, the streams it reads
// from and writes to, and counters that limit how many errors and warnings it reports. Readers use
// the typed getters, which first run the skip function (by default: past white space, empty lines
// and comment lines, reading further lines as needed) and then scan from the cursor; writers append
// items to the same buffer and write the line out when the next item would not fit.
//
// Reading lines differs by character type. Both take LF, CR LF or CR as a line end. The narrow class
// passes over blank lines (they are neither read nor counted); the wide class decodes UTF-8 (a
// malformed byte becomes U+FFFD) and reads blank lines as empty lines, counting them.
//
// Number getters read a number only when the value is the one written: a run that holds no number,
// or a number beyond the range of its type, is no number (the getter answers 0 and leaves the
// cursor in front of the run).
//
// Reports go to the global message stream with the line number, the column and the line text.
// The members are compiled once, for the two character types, in KxtextLINE.cpp.
#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

class Kxstr;
class Kxwstr;

// True for a character that can start a number: a digit, '+', '-' or '.'.
constexpr bool KxNumberStartP(int c) noexcept
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Parses a number at the cursor of a terminated 8-bit text: the first character a digit, '+', '-'
// or '.', then signs, points and digits, and an exponent marked E, e, D or d (D counts like E)
// followed by signs and digits. The cursor moves behind these characters and value receives the
// number they begin with: 0 when there is none, an infinity of the number's sign when it lies
// beyond the range of double. Returns the number of significant mantissa digits (from the first
// non-zero digit on, trailing zeros included); 0 when there is no number.
int KxParseReal(const char*& cursor, double& value);

template <class Ch> class KxtextLINE
{
    static_assert(std::same_as<Ch, char> || std::same_as<Ch, char16_t>);

  public:
    static constexpr bool kWide = std::same_as<Ch, char16_t>;
    static constexpr int kLineChars = 2048; // buffer size: at most 2047 characters read
    static constexpr int kOutputWidth = 80; // characters of an output line unless changed

    using View = std::basic_string_view<Ch>;
    // The program's string value of the character type.
    using Str = std::conditional_t<kWide, Kxwstr, Kxstr>;
    using SkipFn = bool (KxtextLINE::*)();
    using DelimiterFn = bool (*)(const KxtextLINE&, Ch);

    // Either stream may be null: a reader without input is at the end of its input at once.
    KxtextLINE(std::istream* input, std::ostream* output);
    virtual ~KxtextLINE() = default;
    KxtextLINE(const KxtextLINE&) = delete;
    KxtextLINE& operator=(const KxtextLINE&) = delete;

    // ---- the replaceable operations
    // Reads the next line into the buffer; the cursor goes to its start. A line cut at 2047
    // characters (and, wide, a last line without a line end) is warned about; the rest of a cut
    // line becomes the next line.
    virtual void ReadLine();
    // When CountError allows: error tag, message, " @ line n :" and the line text, as one line.
    virtual void Error(std::u16string_view message);
    virtual bool CountWarning();
    virtual bool CountError();
    // Writes the characters before the cursor and a line end; the cursor returns to the start.
    virtual void WriteLine();
    // Characters still free in the output line: the line width less the characters in the line.
    virtual int Room() const;

    // ---- reading (each getter runs the skip function first and returns the characters taken)
    // Skips white space, empty lines and comments; true when it read a new line and the input goes
    // on, false at the end of input.
    bool SkipEmptyLines();
    // A run of digits, '+', '-' and '.' read as an integer (12.5 gives 12).
    int GetInt(int& value);
    // The same run read as an unsigned 64-bit value; a negative number is no number.
    int GetUInt64(uint64_t& value);
    // A number: first a digit, '+', '-' or '.', then digits, signs, points, E and e.
    int GetReal(double& value);
    // As GetReal, but stays in the current line and skips only white space, comment and
    // terminator characters in front of the number.
    int GetRealInLine(double& value);
    // Every character up to white space, the comment character, the terminator or the end,
    // read as a real.
    int GetRealToken(double& value);
    // As GetReal; a value of 0 or below is refused (cursor back on it, result 0, value unchanged).
    int GetPositiveReal(double& value);
    // As GetInt; a negative value is refused (cursor back on it, result 0, value unchanged).
    int GetNonNegInt(int& value);
    // The characters up to the next delimiter (narrow: double-byte characters are taken whole).
    int GetWord(Str& word);
    // The rest of the line up to the comment character, trailing white space removed; assigned
    // when at least one character remains. 0 at the end of input.
    int GetToComment(Str& text);
    // A token of the current line (no skip; KxNextToken): a text in double quotes without the
    // quotes, or the characters up to the next ASCII white space; at most 1023 characters are kept.
    int GetToken(Str& token);
    // Searches forward across lines; true with the cursor behind the text, false at the end.
    bool FindText(View text);
    // Searches forward across lines for c; the cursor goes behind it and the skip function runs.
    bool SkipTo(Ch c);
    // The real that ends at the cursor (doubled points read as one) into value; returns the
    // characters it takes, 0 (value unchanged) when they hold no number. The cursor does not move.
    int ReadRealBackward(double& value) const;
    // Moves the cursor to the next delimiter.
    void SkipWord();
    // Moves the cursor back over delimiters, then over the word before them.
    void UnreadWord();
    // Puts text in front of the cursor and moves the cursor back onto it, so that the next getter
    // reads it again.
    void UnreadText(View text);
    // One character forward (at the end of the line the next line is read instead).
    void NextChar();
    // One character back, never before the line start.
    void PrevChar();

    // Required values: when nothing is read (text: an empty result) and the value is not optional,
    // "invalid value" is reported with ReportLine and status becomes 10; otherwise status is 0.
    // The returned number is meaningful only when one was read.
    double GetRealReq(bool optional, int& status);
    int GetIntReq(bool optional, int& status);
    int GetTextReq(Str& text, bool optional, int& status);

    // ---- reporting
    void Warning(std::u16string_view message);
    // Three lines: tag and message; " paring @ line n, column c :"; the line text.
    void ParseError(std::u16string_view message);
    void ParseWarning(std::u16string_view message);
    // Always written (not counted): error tag, message, ":  " and the line text.
    void ReportLine(std::u16string_view message);

    // ---- writing (an item that would not fit in the room writes the line out first)
    void PutInt(int value);
    // "%#.15G" with the trailing zeros of the mantissa removed (the point stays).
    void PutReal(double value);
    void PutText(const Ch* text);
    // A string value (nothing for an empty one).
    void PutStr(const Str& text);
    void PutChar(Ch c);

    // ---- state
    View Line() const noexcept { return line; }
    int Cursor() const noexcept { return cursor; }
    void SetCursor(int pos) noexcept;
    // The character at the cursor; 0 at the end of the line.
    Ch Current() const noexcept { return At(cursor); }
    bool DelimiterP(Ch c) const { return delimiter(*this, c); }
    int LineNumber() const noexcept { return lineNumber; }
    bool EndOfInputP() const noexcept { return endOfInput; }
    Ch CommentChar() const noexcept { return comment; }
    Ch TerminatorChar() const noexcept { return terminator; }
    int LineWidth() const noexcept { return lineWidth; }
    void SetLineWidth(int width) noexcept { lineWidth = width; }
    int ErrorCount() const noexcept { return errorCount; }
    int WarningCount() const noexcept { return warningCount; }
    void SetLimits(int errors, int warnings) noexcept
    {
        errorLimit = errors;
        warningLimit = warnings;
    }
    std::istream* Input() const noexcept { return input; }
    std::ostream* Output() const noexcept { return output; }

    // The default delimiter test: white space, the comment character, the terminator or the end.
    static bool DefaultDelimiterP(const KxtextLINE& ln, Ch c);
    // White space: ASCII white space (narrow); the wide character classes' white space (wide).
    static bool SpaceP(Ch c) noexcept;

  protected:
    Ch At(int pos) const noexcept
    {
        return pos >= 0 && pos < static_cast<int>(line.size()) ? line[static_cast<size_t>(pos)] : Ch(0);
    }
    bool AtLineEndP() const noexcept { return cursor >= static_cast<int>(line.size()); }
    bool Skip() { return (this->*skip)(); }
    // Scans the run of characters allowed by accept from the cursor; returns its length.
    template <class Accept> int ScanRun(Accept accept) const
    {
        int n = cursor;
        while (n < static_cast<int>(line.size()) && accept(line[static_cast<size_t>(n)]))
            ++n;
        return n - cursor;
    }
    // Reads the n characters at the cursor with parse (false: no number) into value. The cursor
    // moves behind them and n is returned when they hold a number; else 0, cursor and value stay.
    template <class T, class Parse> int TakeNumber(int n, T& value, Parse parse);
    // Appends an item that asks for need characters of room.
    void PutItem(View text, int need);
    void Report(bool error, std::u16string_view message);
    void ReportParse(bool error, std::u16string_view message);

    SkipFn skip = &KxtextLINE::SkipEmptyLines;
    DelimiterFn delimiter = &KxtextLINE::DefaultDelimiterP;
    std::basic_string<Ch> line; // the characters of the line (no terminator stored)
    int cursor = 0;
    Ch terminator = Ch(0);
    Ch comment = Ch('#');
    int32_t lineWidth = kOutputWidth;
    int32_t lineNumber = 0;
    bool endOfInput = false;
    std::istream* input = nullptr;
    std::ostream* output = nullptr;
    const char* lineEnd = "\n"; // written behind every output line
    int32_t errorLimit = 1;
    int32_t warningLimit = 20;
    int32_t errorCount = 0;
    int32_t warningCount = 0;
    std::u16string pending; // wide input: units decoded or put back but not yet taken (a stack)
};

template <> void KxtextLINE<char>::ReadLine();
template <> void KxtextLINE<char16_t>::ReadLine();

extern template class KxtextLINE<char>;
extern template class KxtextLINE<char16_t>;

using KxbasicLINE = KxtextLINE<char>;
using KxwcharLINE = KxtextLINE<char16_t>;
