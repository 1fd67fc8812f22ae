// KxstepLN: the line reader of ISO 10303-21 exchange files.
//
// A STEP file is cut into physical lines at arbitrary places. The reader holds one line of at most
// 2047 characters; a longer line is cut after its last "(", ")", "," or ";" before the limit and the
// rest is put in front of the next line (the pieces count as one line for messages). Blanks and
// comments are skipped across lines, strings are passed over whole, numbers and words that a line
// end cuts in two are joined again.
//
// The input is taken from the stream in large blocks; a line costs one copy into the line buffer
// and no allocation once the buffers have grown. List readers collect their values on two stacks of
// eight levels (instance numbers and reals) whose storage is reused, and copy a finished list into
// an array of exactly its size.
//
// Errors are counted: the twentieth is followed by "too many errors", the twenty-first ends the
// parse by throwing KxstepIOthrow.
#pragma once

#include "foundation/KxbasicLINE.h"
#include "foundation/Kxstr.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class KxstepMODEL;

// Thrown when the parse cannot go on (too many errors, a broken file structure).
struct KxstepIOthrow {
};

// The reference value that stands for "$".
inline constexpr int32_t kStepUnsetRef = INT32_MIN;

class KxstepLN : public KxbasicLINE
{
  public:
    static constexpr int kLevels = 8;              // levels of each list stack
    static constexpr size_t kBlockBytes = 1 << 20; // bytes taken from the stream at a time

    // model: the reading model that complex instances create their parts in (may be null).
    KxstepLN(std::istream* input, KxstepMODEL* model);

    // ---- lines
    void ReadLine() override;
    // Counts an error; the twenty-first throws KxstepIOthrow.
    bool CountError() override;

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
    // Past the next c outside strings and comments (parentheses are not counted), then separators.
    void SkipPast(char c);
    void SkipParam() { SkipPast(','); }
    void SkipToSemicolon() { SkipPast(';'); }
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
    // An integer; returns the characters read, 0 (value 0) when there is none.
    int ReadInt(int& value);
    // A real; returns the characters read, 0 (value unchanged) when there is none.
    int ReadReal(double& value);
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
    const char* At() const { return line.data() + cursor; }
    char Peek() const { return Current(); }
    void Advance(int n = 1) { cursor += n; }
    // Total bytes taken from the stream so far.
    int64_t BytesRead() const { return bytesRead; }

    // Reports 62538 "不明" followed by a blank and what was expected, as a parse error / warning.
    void ExpectedError(const char* what);
    void ExpectedWarning(const char* what);

    static bool StepDelimiterP(const KxbasicLINE& ln, char c);

  private:
    bool SkipSpaceFn() { return SkipSeparators(); }
    bool FillBlock();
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

    KxstepMODEL* model = nullptr;
    bool inComment = false;
    bool carryPending = false;
    std::string carry;
    std::vector<char> block;
    size_t blockPos = 0;
    size_t blockEnd = 0;
    bool streamDone = false;
    int64_t bytesRead = 0;
    std::array<std::vector<int64_t>, kLevels> words;
    std::array<std::vector<double>, kLevels> reals;
    int wordLevel = -1;
    int realLevel = -1;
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
