// KxstepLN: the line reader of ISO 10303-21 exchange files.
//
// A STEP file is cut into physical lines at arbitrary places. The reader holds one line of at most
// 2047 characters; a longer line is cut after its last "(", ")", "," or ";" before the limit and the
// rest is put in front of the next line (the pieces count as one line for messages). Blanks and
// comments are skipped across lines, strings are passed over whole, numbers and words that a line
// end cuts in two are joined again.
//
// The input is taken from the stream in large blocks; a line costs one copy into the line buffer
// and no allocation once the buffers have grown. A reader can also run over a stretch of a file
// held in memory: it then takes the same blocks (cut at the same multiples of the block size from
// the file's start) without a copy, counts the same bytes as read, and knows the file offset of
// what it reads, so that stretches of one file can be read on their own and fitted together. List readers
// collect their values on two stacks of eight levels (instance numbers and reals) whose storage is reused,
// and copy a finished list into an array of exactly its size.
//
// Errors are counted: the twentieth is followed by "too many errors", the twenty-first ends the
// parse by throwing KxstepIOthrow. A record (a header entity or an instance, from its start to its
// ";") may span at most kStepMaxRecordBytes of the file: a longer one is reported with the line
// where it begins and ends the parse the same way, so that no file makes the reader hold more.
#pragma once

#include "platform/KxfileTHROW.h"
#include "foundation/KxbasicLINE.h"
#include "foundation/Kxstr.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KxmsgSTREAM;
class KxstepMODEL;
struct KxstepTALLY;

// Thrown when the parse cannot go on (too many errors, a broken file structure): the line where
// it stopped (0 when not known).
struct KxstepIOthrow : KxfileTHROW {
    KxstepIOthrow() = default;
    explicit KxstepIOthrow(int at) noexcept : line(at) {}
    int32_t Line() const noexcept override { return line; }
    int line = 0;
};

// The reference value that stands for "$".
inline constexpr int32_t kStepUnsetRef = INT32_MIN;

// The most bytes of the file one record may span (64 MiB).
inline constexpr int64_t kStepMaxRecordBytes = int64_t{64} << 20;

class KxstepLN : public KxbasicLINE
{
  public:
    static constexpr int kLevels = 8;              // levels of each list stack
    static constexpr size_t kBlockBytes = 1 << 20; // bytes taken from the stream at a time

    // model: the reading model that complex instances create their parts in (may be null);
    // messages: where the reader's own lines go (the read's stream, or a worker's held stream).
    KxstepLN(std::istream* input, KxstepMODEL* model, KxmsgSTREAM& messages);
    // Reads the bytes [begin, end) of a whole file held in text (which must outlive the reader).
    KxstepLN(std::string_view text, size_t begin, size_t end, KxstepMODEL* model, KxmsgSTREAM& messages);

    // ---- lines
    void ReadLine() override;
    // Counts an error; the twenty-first throws KxstepIOthrow.
    bool CountError() override;
    // A record begins at the cursor: from here on ReadLine refuses to go more than
    // kStepMaxRecordBytes past it (an error naming the record's first line, then KxstepIOthrow).
    void BeginRecord();
    // The record has ended: what follows (separators, comments) is bounded by no record.
    void EndRecord() { recordStart = -1; }
    // The instance number of the record being read (0: a header entity, or not yet known).
    void SetRecordNumber(int32_t number) { recordNumber = number; }
    // A number of the record could not be read: the record is damaged (reset by BeginRecord).
    bool RecordDamagedP() const { return recordDamaged; }
    // Where a damaged record's first unreadable number stands: its line and its text.
    int DamageLine() const { return damageLine; }
    const std::string& DamageText() const { return damageText; }
    // Sets the most bytes a record may span (tests; 0 or less: kStepMaxRecordBytes).
    void SetRecordLimit(int64_t bytes) { recordLimit = bytes > 0 ? bytes : kStepMaxRecordBytes; }

    // ---- skipping
    // White space and comments, across lines; true when a new line was read.
    bool SkipSeparators()
    {
        // Most calls stand on a token already.
        if (!inComment && cursor < static_cast<int>(line.size())) {
            const char c = line[static_cast<size_t>(cursor)];
            if (c != ' ' && c != '/' && (c < '\t' || c > '\r'))
                return false;
        }
        return SkipSeparatorsSlow();
    }
    // Past the next c outside strings and comments (parentheses are not counted), then separators;
    // false when the end of input or (for another c) a ";" came first. With refs, the instance
    // numbers of the references passed ("#12") are appended to it.
    bool SkipPast(char c, std::vector<int32_t>* refs = nullptr);
    void SkipParam() { SkipPast(','); }
    bool SkipToSemicolon(std::vector<int32_t>* refs = nullptr) { return SkipPast(';', refs); }
    // Past the ")" that closes the list open at the cursor (or the one that begins at it); a ";" or
    // the end of input on the way is reported and stops the skip there.
    void SkipBalanced();
    // At "$" consumes it; at "'" passes the string over up to its closing quote; else a parse error.
    void SkipString();

    // ---- punctuation
    // "(" / ")" after separators: consumed (with the separators after it) and true; else a parse
    // error and false, nothing consumed.
    bool ExpectOpen() { return Expect('('); }
    bool ExpectClose() { return Expect(')'); }
    bool Expect(char c);
    // The name attribute must begin with "'" or "$" (nothing consumed); else "Syntax error".
    void CheckLabel();

    // ---- numbers and words (joined when a line end cuts them)
    // An integer; returns the characters read, 0 (value 0) when there is none. One beyond the
    // range of an int is read as 0 and damages the record (a warning names it and its line).
    int ReadInt(int& value);
    // A real; returns the characters read, 0 (value unchanged) when there is none. A number that
    // cannot be read (beyond the range of double, "1.2.3") or a word where the number stands
    // ("nan", "X"; not a typed value such as LENGTH_MEASURE(2.)) is passed over as 0 and damages
    // the record.
    int ReadReal(double& value);
    // A real that must stand here (a coordinate): none at all ("(1.,,3.)", "$", a reference)
    // damages the record as a number that cannot be read does (the value becomes 0).
    int ReadNeededReal(double& value);
    // The characters up to the next delimiter (white space, "(", ")", ",", ";"); returns their number.
    int ReadWord(Kxstr& word);
    // The same as a view into the line, valid until the reader moves on to another line.
    std::string_view ReadWordView();
    // True when the number at the cursor contains a ".".
    bool IsRealToken() const;

    // ---- list stacks
    // Opens a level; false (a parse error reported) when all eight are open.
    bool OpenWordList();
    bool OpenRealList();
    void AddWord(int64_t v) { words[static_cast<size_t>(wordLevel)].push_back(v); }
    void AddReal(double v) { reals[static_cast<size_t>(realLevel)].push_back(v); }
    const std::vector<int64_t>& CurWordList() const { return words[static_cast<size_t>(wordLevel)]; }
    const std::vector<double>& CurRealList() const { return reals[static_cast<size_t>(realLevel)]; }
    // Copies the current level (low 32 bits of each value) behind the target's contents.
    void WordListToInts(std::vector<int32_t>& target) const;
    void RealListToArray(std::vector<double>& target) const;
    void CloseWordList();
    void CloseRealList();
    int WordLevel() const { return wordLevel; }
    int RealLevel() const { return realLevel; }

    // ---- access
    KxstepMODEL* Model() const { return model; }
    KxmsgSTREAM& Messages() const { return *messages; }
    // Where the factory counts the instances it makes and keeps its last name looked up; null: in
    // the model itself.
    KxstepTALLY* Tally() const { return tally; }
    void SetTally(KxstepTALLY* t) { tally = t; }
    const char* At() const { return line.data() + cursor; }
    char Peek() const { return Current(); }
    void Advance(int n = 1) { cursor += n; }
    // Total bytes taken from the stream so far (in memory: the file offset up to which blocks
    // were taken).
    int64_t BytesRead() const { return bytesRead; }
    // File offset of the character at the cursor; -1 when the line is not a plain run of the
    // input's bytes (a token joined across a line end stands in front of it).
    int64_t CursorOffset() const { return lineStart >= 0 ? lineStart + cursor : -1; }
    // File offset just behind the character that the last successful SkipPast passed.
    int64_t PassedOffset() const { return passedEnd; }
    // File offset of the line's start when the line was read whole from its first byte, is not in
    // a comment and only blanks stand before the cursor (a reader started there reads on the same
    // way); else -1.
    int64_t FreshLineOffset() const;
    // Continuing another reader's work: its line number before the first line and its counts.
    void SetLineNumber(int n) { lineNumber = n; }
    void SetReportCounts(int errors, int warnings)
    {
        errorCount = errors;
        warningCount = warnings;
    }

    // Reports 62538 "不明" followed by a blank and what was expected, as a parse error / warning.
    void ExpectedError(const char* what);
    void ExpectedWarning(const char* what);
    // A parse error or warning in one line: the tag, the message, the line and column, and the
    // line's text (so that each message names its place on its own).
    void ParseError(std::u16string_view message);
    void ParseWarning(std::u16string_view message);

    static bool StepDelimiterP(const KxbasicLINE& ln, char c);

  private:
    bool SkipSpaceFn() { return SkipSeparators(); }
    bool FillBlock();
    // File offset of the next byte to be taken.
    int64_t Position() const { return bytesRead - static_cast<int64_t>(blockEnd - blockPos); }
    bool SkipSeparatorsSlow();
    // True when a token of n characters at the cursor may go on in the next line.
    bool MayBeCutP(int n) const
    {
        const int k = cursor + n;
        return k >= static_cast<int>(line.size()) || line[static_cast<size_t>(k)] == ' ' ||
               line[static_cast<size_t>(k)] == '\t' || line[static_cast<size_t>(k)] == '\r';
    }
    // The token at the cursor of n characters reaches the end of the line (only blanks after it):
    // it is put in front of the next line and the cursor goes to its start.
    bool JoinCutToken(int n);
    void ReportInLine(bool error, std::u16string_view message);
    // The digits of a reference whose "#" the cursor has just passed: its number appended to refs.
    void NoteRef(std::vector<int32_t>& refs);
    // The number text at the cursor cannot be read: the record is damaged, with a warning.
    void BadNumber(std::string_view text);
    // A word where a real stands: a typed value is left to its reader (0), anything else is a
    // number that cannot be read.
    int ReadWordAsReal(double& value);

    KxstepMODEL* model = nullptr;
    KxmsgSTREAM* messages;
    KxstepTALLY* tally = nullptr;
    bool inComment = false;
    bool carryPending = false;
    bool carryContiguous = false; // the carry's bytes stand right before the next byte
    std::string carry;
    int64_t lineStart = -1; // file offset of line[0], -1 when unknown
    bool lineFresh = false; // the line began with its physical line's first byte
    int64_t passedEnd = -1;
    // kBlockBytes taken on first use and never cleared: a small file touches only the pages it fills.
    std::unique_ptr<char[]> block;
    const char* src = nullptr; // the current block
    const char* memory = nullptr;
    size_t memPos = 0;
    size_t memEnd = 0;
    size_t blockPos = 0;
    size_t blockEnd = 0;
    bool streamDone = false;
    int64_t bytesRead = 0;
    std::array<std::vector<int64_t>, kLevels> words;
    std::array<std::vector<double>, kLevels> reals;
    int wordLevel = -1;
    int realLevel = -1;
    int64_t recordStart = -1; // file offset where the current record begins, -1 before the first
    int recordLine = 0;
    int64_t recordLimit = kStepMaxRecordBytes;
    int32_t recordNumber = 0;
    bool recordDamaged = false;
    int damageLine = 0;
    std::string damageText;
};

// ---- string encodings of ISO 10303-21 string values

// Directive kind at text (which starts with a backslash): "\S\" 1, "\X\" 2, "\X2\" 3, "\PA\" to
// "\PI\" 4, "\X4\" 5, "\X0\" 6, anything else 0.
int KxStepDirectiveKind(std::string_view text);
// True when the text holds a directive other than "\X0\".
bool KxStepHasDirectiveP(std::string_view text);
// Decodes a STEP string into UTF-16 units (at most capacity - 1 of them; the text is cut).
// A text without directives is converted from the ANSI code page whole.
std::u16string KxStepDecodeString(std::string_view text, size_t capacity = 1024);
