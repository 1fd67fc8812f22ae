// KxbasicLINE: the narrow (ANSI code page) line reader and writer that the text translators derive
// their own line classes from.
//
// A line object holds one line of at most 2047 characters, a cursor into it, the streams it reads
// from and writes to, and counters that limit how many errors and warnings it reports. Readers use
// the typed getters, which first run the skip function (by default: past white space, empty lines
// and comment lines, reading further lines as needed) and then scan from the cursor; writers append
// items to the same buffer and write the line out when the next item would not fit.
//
// Reports go to the global message stream with the line number, the column and the line text.
// Input line ends may be LF, CR LF or CR.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

class Kxstr;

// True for a character that can start a number: a digit, '+', '-' or '.'.
constexpr bool KxNumberStartP(int c) noexcept
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Parses a number at the cursor of a terminated 8-bit text: the first character a digit, '+', '-'
// or '.', then signs, points and digits, and an exponent marked E, e, D or d (D counts like E)
// followed by signs and digits. The cursor moves behind the number and value receives it (0 when
// there is none). Returns the number of significant mantissa digits (from the first non-zero digit
// on, trailing zeros included); 0 when there is no number.
int KxParseReal(const char*& cursor, double& value);

class KxbasicLINE
{
  public:
    static constexpr int kLineChars = 2048; // buffer size: at most 2047 characters read
    static constexpr int kOutputWidth = 80; // characters of an output line

    using SkipFn = bool (KxbasicLINE::*)();
    using DelimiterFn = bool (*)(const KxbasicLINE&, char);

    // Either stream may be null: a reader without input is at the end of its input at once.
    KxbasicLINE(std::istream* input, std::ostream* output);
    virtual ~KxbasicLINE() = default;
    KxbasicLINE(const KxbasicLINE&) = delete;
    KxbasicLINE& operator=(const KxbasicLINE&) = delete;

    // ---- the replaceable operations
    // Reads the next line into the buffer; the cursor goes to its start.
    virtual void ReadLine();
    // When CountError allows: error tag, message, " @ line n :" and the line text, as one line.
    virtual void Error(std::u16string_view message);
    virtual bool CountWarning();
    virtual bool CountError();
    // Writes the characters before the cursor and a line end; the cursor returns to the start.
    virtual void WriteLine();
    // Characters still free in the output line.
    virtual int Room() const;

    // ---- reading (each getter runs the skip function first and returns the characters taken)
    // Skips white space, empty lines and comments; true when it read a new line and the input goes
    // on, false at the end of input.
    bool SkipEmptyLines();
    // A run of digits, '+', '-' and '.' read as an integer (12.5 gives 12).
    int GetInt(int& value);
    // A number: first a digit, '+', '-' or '.', then digits, signs, points, E and e.
    int GetReal(double& value);
    // As GetReal; a value of 0 or below is refused (cursor back on it, result 0, value unchanged).
    int GetPositiveReal(double& value);
    // The characters up to the next delimiter; double-byte characters are taken whole.
    int GetWord(Kxstr& word);
    // Searches forward across lines; true with the cursor behind the text, false at the end.
    bool FindText(std::string_view text);
    // Searches forward across lines for c; the cursor goes behind it and the skip function runs.
    bool SkipTo(char c);
    // The real that ends at the cursor (doubled points read as one); the cursor does not move.
    double ReadRealBackward() const;
    // Moves the cursor to the next delimiter.
    void SkipWord();
    // Moves the cursor back over delimiters, then over the word before them.
    void UnreadWord();

    // ---- reporting
    void Warning(std::u16string_view message);
    // Three lines: tag and message; " paring @ line n, column c :"; the line text.
    void ParseError(std::u16string_view message);
    void ParseWarning(std::u16string_view message);

    // ---- writing (an item that would not fit in the room writes the line out first)
    void PutInt(int value);
    // "%#.15G" with the trailing zeros of the mantissa removed (the point stays).
    void PutReal(double value);
    void PutText(const char* text);
    void PutStr(const Kxstr& text);
    void PutChar(char c);

    // ---- state
    std::string_view Line() const noexcept { return line; }
    int Cursor() const noexcept { return cursor; }
    void SetCursor(int pos) noexcept;
    // The character at the cursor; 0 at the end of the line.
    char Current() const noexcept { return At(cursor); }
    bool DelimiterP(char c) const { return delimiter(*this, c); }
    int LineNumber() const noexcept { return lineNumber; }
    bool EndOfInputP() const noexcept { return endOfInput; }
    char CommentChar() const noexcept { return comment; }
    char TerminatorChar() const noexcept { return terminator; }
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
    static bool DefaultDelimiterP(const KxbasicLINE& ln, char c);
    static bool SpaceP(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

  protected:
    char At(int pos) const noexcept
    {
        return pos >= 0 && pos < static_cast<int>(line.size()) ? line[static_cast<size_t>(pos)] : '\0';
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
    // Appends an item of the given fit length (the room must be at least fit + 1).
    void PutItem(std::string_view text, int fit);
    void Report(bool error, std::u16string_view message);
    void ReportParse(bool error, std::u16string_view message);

    SkipFn skip = &KxbasicLINE::SkipEmptyLines;
    DelimiterFn delimiter = &KxbasicLINE::DefaultDelimiterP;
    std::string line; // the characters of the line (no terminator stored)
    int cursor = 0;
    char terminator = '\0';
    char comment = '#';
    int32_t lineNumber = 0;
    bool endOfInput = false;
    std::istream* input = nullptr;
    std::ostream* output = nullptr;
    const char* lineEnd = "\n"; // written behind every output line
    int32_t errorLimit = 1;
    int32_t warningLimit = 20;
    int32_t errorCount = 0;
    int32_t warningCount = 0;
};
