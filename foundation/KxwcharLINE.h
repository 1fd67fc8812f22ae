// KxwcharLINE: the wide (UTF-16) line reader and writer, and KxtextINPUTln, the reader over one
// given text (typed-in coordinates and the like).
//
// The wide class works like KxbasicLINE on 16-bit characters: one line of at most 2047 units, a
// cursor, the streams, the report counters and a line width for writing (80 unless changed).
// Its streams carry the text as UTF-8: input is decoded into UTF-16 (a malformed byte becomes
// U+FFFD), output is encoded back. Input line ends may be LF, CR LF or CR; unlike the narrow class,
// blank lines are read as empty lines and counted.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

class Kxwstr;

class KxwcharLINE
{
  public:
    static constexpr int kLineChars = 2048; // buffer size: at most 2047 units read

    using SkipFn = bool (KxwcharLINE::*)();
    using DelimiterFn = bool (*)(const KxwcharLINE&, char16_t);

    // Either stream may be null: a reader without input is at the end of its input at once.
    KxwcharLINE(std::istream* input, std::ostream* output);
    virtual ~KxwcharLINE() = default;
    KxwcharLINE(const KxwcharLINE&) = delete;
    KxwcharLINE& operator=(const KxwcharLINE&) = delete;

    // ---- the replaceable operations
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
    // The same run read as an unsigned 64-bit value ("%llu").
    int GetUInt64(uint64_t& value);
    // A number: first a digit, '+', '-' or '.', then digits, signs, points, E and e.
    int GetReal(double& value);
    // As GetReal, but stays in the current line and skips only white space, comment and
    // terminator characters in front of the number.
    int GetRealInLine(double& value);
    // Every character up to white space, the comment character, the terminator or the end,
    // read as a real.
    int GetRealToken(double& value);
    // As GetInt; a negative value is refused (cursor back on it, result 0, value unchanged).
    int GetNonNegInt(int& value);
    // The characters up to the next delimiter.
    int GetWord(Kxwstr& word);
    // The rest of the line up to the comment character, trailing white space removed; assigned
    // when at least one character remains. 0 at the end of input.
    int GetToComment(Kxwstr& text);
    // A token of the current line (no skip): a text in double quotes without the quotes, or the
    // characters up to the next white space; at most 1023 characters are kept.
    int GetToken(Kxwstr& token);
    // Searches forward across lines; true with the cursor behind the text, false at the end.
    bool FindText(std::u16string_view text);
    // Searches forward across lines for c; the cursor goes behind it and the skip function runs.
    bool SkipTo(char16_t c);
    // Moves the cursor back over delimiters, then over the word before them.
    void UnreadWord();
    // Puts text in front of the cursor and moves the cursor back onto it, so that the next getter
    // reads it again.
    void UnreadText(std::u16string_view text);
    // One character forward (at the end of the line the next line is read instead).
    void NextChar();
    // One character back, never before the line start.
    void PrevChar();

    // Required values: when nothing is read (text: an empty result) and the value is not optional,
    // "invalid value" is reported with ReportLine and status becomes 10; otherwise status is 0.
    // The returned number is meaningful only when one was read.
    double GetRealReq(bool optional, int& status);
    int GetIntReq(bool optional, int& status);
    int GetTextReq(Kxwstr& text, bool optional, int& status);

    // ---- reporting
    void Warning(std::u16string_view message);
    void ParseError(std::u16string_view message);
    // Always written (not counted): error tag, message, ":  " and the line text.
    void ReportLine(std::u16string_view message);

    // ---- writing (an item that would not fit in the room writes the line out first)
    void PutInt(int value);
    void PutReal(double value);
    void PutText(const char16_t* text);

    // ---- state
    std::u16string_view Line() const noexcept { return line; }
    int Cursor() const noexcept { return cursor; }
    void SetCursor(int pos) noexcept;
    char16_t Current() const noexcept { return At(cursor); }
    bool DelimiterP(char16_t c) const { return delimiter(*this, c); }
    int LineNumber() const noexcept { return lineNumber; }
    bool EndOfInputP() const noexcept { return endOfInput; }
    char16_t CommentChar() const noexcept { return comment; }
    int LineWidth() const noexcept { return lineWidth; }
    void SetLineWidth(int width) noexcept { lineWidth = width; }
    int ErrorCount() const noexcept { return errorCount; }
    int WarningCount() const noexcept { return warningCount; }
    void SetLimits(int errors, int warnings) noexcept
    {
        errorLimit = errors;
        warningLimit = warnings;
    }

    static bool DefaultDelimiterP(const KxwcharLINE& ln, char16_t c);
    static bool SpaceP(char16_t c) noexcept;

  protected:
    char16_t At(int pos) const noexcept
    {
        return pos >= 0 && pos < static_cast<int>(line.size()) ? line[static_cast<size_t>(pos)] : u'\0';
    }
    bool AtLineEndP() const noexcept { return cursor >= static_cast<int>(line.size()); }
    bool Skip() { return (this->*skip)(); }
    template <class Accept> int ScanRun(Accept accept) const
    {
        int n = cursor;
        while (n < static_cast<int>(line.size()) && accept(line[static_cast<size_t>(n)]))
            ++n;
        return n - cursor;
    }
    // The next UTF-16 unit of the input, -1 at its end; UngetUnit puts one back.
    int NextUnit();
    void UngetUnit(char16_t u) { pending.push_back(u); }
    int PeekUnit();
    void PutItem(std::u16string_view text, int need);
    void Report(bool error, std::u16string_view message);

    SkipFn skip = &KxwcharLINE::SkipEmptyLines;
    DelimiterFn delimiter = &KxwcharLINE::DefaultDelimiterP;
    std::u16string line; // the units of the line (no terminator stored)
    int cursor = 0;
    char16_t terminator = u'\0';
    char16_t comment = u'#';
    int32_t lineWidth = 80;
    int32_t lineNumber = 0;
    bool endOfInput = false;
    std::istream* input = nullptr;
    std::ostream* output = nullptr;
    int32_t errorLimit = 1;
    int32_t warningLimit = 20;
    int32_t errorCount = 0;
    int32_t warningCount = 0;
    std::u16string pending; // units decoded or put back but not yet taken (a stack)
};

// A wide reader over one given text: no streams; '#' is ordinary text (the comment character is
// the control character 2); reading past the text only sets the end of input.
class KxtextINPUTln : public KxwcharLINE
{
  public:
    explicit KxtextINPUTln(std::u16string_view text);
    void ReadLine() override;
};
