/*
 * Turns STEP text, from a stream or a range of memory, into lines of at most 2047 characters and
 * reads numbers, words, strings and punctuation from them at a cursor. FillBlock supplies bytes,
 * ReadLine builds the current line from them, and the token methods above call ReadLine whenever
 * the text runs out. An over-long line is cut, and a token split by a line end is rejoined, both
 * through the text kept in carry. Unreadable numbers mark the current record as damaged instead of
 * stopping the read; too many errors, or a record over its limit, throw. The free functions at the
 * end decode string directives.
 */
#include "translators/step/KxstepLN.h"

#include "foundation/KxlineTEXT.h"
#include "foundation/KxmsgSTREAM.h"
#include "platform/KxcNUMBERS.h"
#include "platform/KxcodePAGE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <istream>

namespace
{

constexpr int kMaxLine = KxbasicLINE::kLineChars - 1; // 2047 characters in a line
constexpr int kStrUnknown = 62538;                    // "不明"
constexpr int kStrBadNumber = 69570; // "エンティティ%1の数値「%2」を読めません"

bool SpaceChar(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// A full line is cut after one of these. None of them belongs to a number or word, so such a cut
// splits no token of that kind.
bool LineCutChar(char c) noexcept
{
    return c == '(' || c == ')' || c == ',' || c == ';';
}

// A "D" exponent is not covered here; ReadReal extends the run to the next delimiter to take it
// in.
bool RealChar(char c) noexcept
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// Where a number's text ends: white space, the end of a list or parameter, a comment.
bool NumberEndChar(char c) noexcept
{
    return SpaceChar(c) || c == '(' || c == ')' || c == ',' || c == ';' || c == '/' || c == '\'';
}

// Upper case only: a lower-case digit ends a hex run, and the directive is then taken as plain
// text.
bool HexDigit(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Valid only for characters that HexDigit accepts.
unsigned HexValue(char c) noexcept
{
    return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'A' + 10);
}

} // namespace

KxstepLN::KxstepLN(std::istream* in, KxstepMODEL* m, KxmsgSTREAM& ms)
    : KxbasicLINE(in, nullptr), model(m), messages(&ms)
{
    SetLimits(20, 20);
    skip = static_cast<SkipFn>(&KxstepLN::SkipSpaceFn);
    delimiter = &KxstepLN::StepDelimiterP;
    line.reserve(KxbasicLINE::kLineChars);
    carry.reserve(KxbasicLINE::kLineChars);
    for (auto& w : words)
        w.reserve(16);
    for (auto& r : reals)
        r.reserve(16);
    // Keeps FillBlock from reading through a null stream.
    if (!in)
        streamDone = true;
}

KxstepLN::KxstepLN(std::string_view text, size_t begin, size_t end, KxstepMODEL* m, KxmsgSTREAM& ms)
    : KxstepLN(static_cast<std::istream*>(nullptr), m, ms)
{
    // Only the pointer is kept, so the text must outlive the reader. Both bounds are clamped, and
    // an inverted range becomes empty.
    end = std::min(end, text.size());
    memory = text.data();
    memPos = std::min(begin, end);
    memEnd = end;
    // Counting starts at the range's begin, so that byte offsets refer to the whole text and not
    // to the range.
    bytesRead = static_cast<int64_t>(memPos);
    // The delegated constructor saw a null stream and set this; without the reset no byte of the
    // memory would be read.
    streamDone = false;
}

bool KxstepLN::StepDelimiterP(const KxbasicLINE&, char c)
{
    return c == 0 || SpaceChar(c) || c == '(' || c == ')' || c == ',' || c == ';';
}

// ---- lines ---------------------------------------------------------------------------------

bool KxstepLN::FillBlock()
{
    if (streamDone)
        return false;
    if (memory) {
        // The blocks that a stream reader of the whole file would take, without the copy.
        const size_t blockBase = memPos / kBlockBytes * kBlockBytes;
        // Blocks end at multiples of kBlockBytes counted from the start of the text, so a range
        // that begins 5 bytes into a block gets a first block 5 bytes short.
        const size_t next = std::min(memEnd, blockBase + kBlockBytes);
        src = memory + memPos;
        blockPos = 0;
        blockEnd = next - memPos;
        // A range that ends exactly on a block boundary is not marked done yet; the next call
        // finds zero bytes, sets the flag and returns false, just as a stream shows its end only
        // by a short read.
        if (next == memEnd && next - blockBase < kBlockBytes)
            streamDone = true;
        memPos = next;
        bytesRead = static_cast<int64_t>(next);
        return blockEnd > 0;
    }
    if (!block)
        block = std::make_unique_for_overwrite<char[]>(kBlockBytes);
    src = block.get();
    input->read(block.get(), static_cast<std::streamsize>(kBlockBytes));
    const auto got = input->gcount();
    blockPos = 0;
    blockEnd = got > 0 ? static_cast<size_t>(got) : 0;
    if (blockEnd < kBlockBytes)
        streamDone = true;
    bytesRead += static_cast<int64_t>(blockEnd);
    return blockEnd > 0;
}

void KxstepLN::BeginRecord()
{
    // The read position lies beyond what the parser has consumed, so the unread part of the line
    // and any pending carry are counted back. The cursor may be negative and then counts as 0.
    const size_t unread = line.size() > static_cast<size_t>(std::max(cursor, 0))
                              ? line.size() - static_cast<size_t>(std::max(cursor, 0))
                              : 0;
    recordStart = Position() - static_cast<int64_t>(unread + (carryPending ? carry.size() : 0));
    recordLine = lineNumber;
    recordNumber = 0;
    recordDamaged = false;
    damageLine = 0;
    damageText.clear();
}

void KxstepLN::ReadLine()
{
    cursor = 0;
    // The length is tested only when another line is needed, so a record that ends within the
    // current line is not stopped. A negative recordStart switches the test off.
    if (recordStart >= 0 && Position() - recordStart > recordLimit) {
        Messages()
            .PutErrorTag()
            .PutText(u"A record longer than ")
            .PutText(KxUtf8ToU16(std::to_string(recordLimit)))
            .PutText(u" bytes: the read stops there")
            .PutText(KxLineNumberText(recordLine))
            .EndLine();
        ++errorCount;
        throw KxstepIOthrow{recordLine};
    }
    for (;;) {
        line.clear();
        const bool hadCarry = carryPending;
        bool mapped = true;
        if (carryPending) {
            // At least one place stays free for new input, so the reading below can always move
            // on.
            line.append(carry, 0, std::min<size_t>(carry.size(), kMaxLine - 1));
            // Offsets into the source hold only when the carry came straight from the source and
            // was taken whole; a token joined across a line end breaks that.
            mapped = carryContiguous && line.size() == carry.size();
            carry.clear();
            carryPending = false;
        }
        const size_t n = line.size();
        const int64_t origin = Position() - static_cast<int64_t>(n);
        // The characters up to the next line feed, at most kMaxLine - n of them.
        size_t want = kMaxLine - n;
        bool sawLineFeed = false;
        // A line may span several blocks; each pass appends what the current block offers until a
        // line feed, the length limit or the end of input.
        while (want > 0) {
            if (blockPos >= blockEnd && !FillBlock())
                break;
            const size_t avail = std::min(want, blockEnd - blockPos);
            const char* start = src + blockPos;
            const void* lf = std::memchr(start, '\n', avail);
            if (lf) {
                const size_t k = static_cast<size_t>(static_cast<const char*>(lf) - start);
                line.append(start, k);
                blockPos += k + 1;
                sawLineFeed = true;
                break;
            }
            line.append(start, avail);
            blockPos += avail;
            want -= avail;
        }
        const bool full = !sawLineFeed && line.size() == static_cast<size_t>(kMaxLine);
        // Line ends are stripped from complete lines only; in a full line the last character may
        // still be followed by more of the same line.
        if (!full)
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
        if (line.empty()) {
            // The end is reported only once nothing is left to return, so a last line without a
            // line feed is still delivered first.
            if (!sawLineFeed && blockPos >= blockEnd && streamDone) {
                endOfInput = true;
                return;
            }
            continue; // an empty line: neither kept nor counted
        }
        if (!hadCarry)
            ++lineNumber;
        lineStart = mapped ? origin : -1;
        lineFresh = !hadCarry;
        if (full) {
            // Cut after the last "(", ")", "," or ";" before the limit; the rest comes first in the
            // next line, which counts as the same line.
            size_t cut = static_cast<size_t>(kMaxLine - 1);
            // With 2047 characters and the last comma at index 2000, the line keeps 2001
            // characters and 46 go to carry. When no cut character is found the whole line stays,
            // and a token split at its end is left to JoinCutToken.
            size_t k = cut;
            while (k > 0 && !LineCutChar(line[k]))
                --k;
            if (LineCutChar(line[k]))
                cut = k;
            carry.assign(line, cut + 1, std::string::npos);
            carryContiguous = true;
            line.resize(cut + 1);
            carryPending = true; // the next piece is the same line, even when the cut left nothing over
        }
        return;
    }
}

int64_t KxstepLN::FreshLineOffset() const
{
    // Gives the source offset of the line's first character, or -1 unless the cursor has only
    // blanks before it, outside a comment, in a line that was not continued from a carry.
    if (!lineFresh || lineStart < 0 || inComment || endOfInput || cursor > static_cast<int>(line.size()))
        return -1;
    for (int k = 0; k < cursor; ++k)
        if (!SpaceChar(line[static_cast<size_t>(k)]))
            return -1;
    return lineStart;
}

bool KxstepLN::CountError()
{
    const bool write = KxbasicLINE::CountError();
    // The throw comes before the caller writes anything, so the error that passes the limit ends
    // the read without a message of its own.
    if (errorCount > errorLimit)
        throw KxstepIOthrow{lineNumber};
    return write;
}

namespace
{

// 62538 "不明", a blank and what was expected.
std::u16string ExpectedText(const char* what)
{
    std::u16string text = KxLoadString(kStrUnknown);
    text += u' ';
    for (const char* p = what; *p; ++p)
        text += static_cast<char16_t>(*p);
    return text;
}

} // namespace

void KxstepLN::ReportInLine(bool error, std::u16string_view message)
{
    if (!(error ? CountError() : CountWarning()))
        return;
    KxmsgSTREAM& ms = Messages();
    if (error)
        ms.PutErrorTag();
    else
        ms.PutWarningTag();
    ms.PutText(message).PutText(KxLinePositionText(lineNumber, cursor)).PutText(line.c_str()).EndLine();
}

void KxstepLN::ParseError(std::u16string_view message)
{
    ReportInLine(true, message);
}

void KxstepLN::ParseWarning(std::u16string_view message)
{
    ReportInLine(false, message);
}

void KxstepLN::BadNumber(std::string_view text)
{
    // Only the first unreadable number of a record is kept as its damage, while later ones can
    // still warn. The record is marked before the warning is counted, so it counts as damaged even
    // when the message is suppressed.
    if (!recordDamaged) {
        damageLine = lineNumber;
        damageText.assign(text);
    }
    recordDamaged = true;
    if (!CountWarning())
        return;
    const std::u16string where = recordNumber > 0 ? u"#" + KxUtf8ToU16(std::to_string(recordNumber)) : u"";
    Messages()
        .PutWarningTag()
        .PutText(KxInsertArgs(KxLoadString(kStrBadNumber), where, KxCodePageToU16(text)))
        .PutText(KxLineNumberText(lineNumber))
        .PutText(line.c_str())
        .EndLine();
}

void KxstepLN::ExpectedError(const char* what)
{
    ParseError(ExpectedText(what));
}

void KxstepLN::ExpectedWarning(const char* what)
{
    ParseWarning(ExpectedText(what));
}

// ---- skipping ------------------------------------------------------------------------------

bool KxstepLN::SkipSeparatorsSlow()
{
    // Passes blanks, line ends and comments, and returns true when a new line was read on the way.
    // The comment state is a member, so a comment may run over many lines and even across calls.
    bool newLine = false;
    for (;;) {
        if (endOfInput)
            return newLine;
        const int len = static_cast<int>(line.size());
        const char* s = line.data();
        if (inComment) {
            const char* end = nullptr;
            for (int k = cursor; k + 1 < len; ++k)
                if (s[k] == '*' && s[k + 1] == '/') {
                    end = s + k;
                    break;
                }
            if (!end) {
                ReadLine();
                newLine = true;
                continue;
            }
            cursor = static_cast<int>(end - s) + 2;
            inComment = false;
            continue;
        }
        while (cursor < len && SpaceChar(s[cursor]))
            ++cursor;
        if (cursor >= len) {
            ReadLine();
            newLine = true;
            continue;
        }
        if (s[cursor] == '/' && cursor + 1 < len && s[cursor + 1] == '*') {
            cursor += 2;
            inComment = true;
            continue;
        }
        return newLine;
    }
}

void KxstepLN::SkipString()
{
    // Leaves the cursor right after the closing quote, without skipping what follows. A "$" counts
    // as an absent string, and anything else is reported and not consumed.
    SkipSeparators();
    if (Current() == '$') {
        ++cursor;
        return;
    }
    if (Current() != '\'') {
        ExpectedError("'");
        return;
    }
    ++cursor;
    for (;;) {
        if (endOfInput)
            return;
        const int len = static_cast<int>(line.size());
        while (cursor < len) {
            if (line[static_cast<size_t>(cursor)] == '\'') {
                // Two quotes in a row are one quote inside the string: 'it''s' ends at the last
                // quote, not at the second.
                if (cursor + 1 < len && line[static_cast<size_t>(cursor) + 1] == '\'') {
                    cursor += 2;
                    continue;
                }
                ++cursor;
                return;
            }
            ++cursor;
        }
        ReadLine();
    }
}

bool KxstepLN::SkipPast(char c, std::vector<int32_t>* refs)
{
    // Finds the next c outside strings and comments, whatever the parenthesis depth. On success
    // the cursor stands at the next token after it; false means the end of input or a ";", on
    // which the cursor stays. With refs, the instance numbers met on the way are collected.
    SkipSeparators();
    for (;;) {
        if (endOfInput)
            return false;
        const int len = static_cast<int>(line.size());
        while (cursor < len) {
            const char ch = line[static_cast<size_t>(cursor)];
            // Tested before the ";" below, so that a caller can also ask for the ";" itself.
            if (ch == c) {
                ++cursor;
                // Taken before the separators are skipped, because these may load another line and
                // the offset would then refer to that one.
                passedEnd = CursorOffset();
                SkipSeparators();
                return true;
            }
            if (ch == ';') {
                // The statement ends here: the next instance is never taken for a parameter of
                // this one (the reader's next primitive reports what is missing).
                return false;
            }
            if (ch == '\'') {
                SkipString();
                // The string may have ended in a later line, so the inner loop is left to fetch
                // the new line's length.
                break;
            }
            if (ch == '/' && cursor + 1 < len && line[static_cast<size_t>(cursor) + 1] == '*') {
                SkipSeparators(); // passes the comment over
                break;
            }
            ++cursor;
            if (ch == '#' && refs)
                NoteRef(*refs);
        }
        if (cursor >= static_cast<int>(line.size()) && !endOfInput)
            ReadLine();
    }
}

void KxstepLN::NoteRef(std::vector<int32_t>& refs)
{
    const int len = static_cast<int>(line.size());
    // The sum is 64 bits wide and stops growing once past INT32_MAX, so a long run of digits
    // cannot overflow it. "#0" and numbers beyond the range are not recorded.
    int64_t n = 0;
    int k = cursor;
    while (k < len && line[static_cast<size_t>(k)] >= '0' && line[static_cast<size_t>(k)] <= '9' &&
           n <= INT32_MAX)
        n = n * 10 + (line[static_cast<size_t>(k++)] - '0');
    if (k > cursor && n > 0 && n <= INT32_MAX)
        refs.push_back(static_cast<int32_t>(n));
    cursor = k;
}

void KxstepLN::SkipBalanced()
{
    // Call it with the opening parenthesis still ahead: for "(1,(2,3))" the depth goes 1, 2, 1, 0
    // and the last ")" ends the skip. If the "(" had already been consumed, the first inner group
    // would end it too early.
    SkipSeparators();
    int depth = 0;
    for (;;) {
        if (endOfInput) {
            ExpectedError(")");
            return;
        }
        const int len = static_cast<int>(line.size());
        while (cursor < len) {
            const char ch = line[static_cast<size_t>(cursor)];
            if (ch == '(') {
                ++depth;
            } else if (ch == ')') {
                if (--depth <= 0) {
                    ++cursor;
                    SkipSeparators();
                    return;
                }
            } else if (ch == ';') {
                // The cursor stays on the ";", so the statement's end is still there for the
                // caller.
                ExpectedError(")");
                return;
            } else if (ch == '\'') {
                SkipString();
                break;
            } else if (ch == '/' && cursor + 1 < len && line[static_cast<size_t>(cursor) + 1] == '*') {
                SkipSeparators();
                break;
            }
            ++cursor;
        }
        if (cursor >= static_cast<int>(line.size()) && !endOfInput)
            ReadLine();
    }
}

// ---- punctuation ---------------------------------------------------------------------------

bool KxstepLN::Expect(char c)
{
    // On a mismatch only separators have been passed; the unexpected character stays current.
    SkipSeparators();
    if (Current() != c) {
        const char what[2] = {c, 0};
        ExpectedError(what);
        return false;
    }
    ++cursor;
    SkipSeparators();
    return true;
}

void KxstepLN::CheckLabel()
{
    // Only looks: the string or "$" is left for the caller to read.
    SkipSeparators();
    if (Current() != '\'' && Current() != '$')
        ParseError(KxLoadString(KxstrSyntaxError));
}

// ---- numbers and words ---------------------------------------------------------------------

bool KxstepLN::JoinCutToken(int n)
{
    // Decides whether the token of n characters at the cursor goes on in the next line. If so, the
    // token becomes the start of that line and the cursor moves to 0. The caller must then scan
    // again, since positions and views into the old line no longer hold.
    const int start = cursor;
    int k = cursor + n;
    const int len = static_cast<int>(line.size());
    // A delimiter directly behind the token proves it complete.
    if (k < len && !SpaceChar(line[static_cast<size_t>(k)]))
        return false;
    while (k < len && SpaceChar(line[static_cast<size_t>(k)]))
        ++k;
    if (k < len || endOfInput || (blockPos >= blockEnd && streamDone && !carryPending))
        return false;
    // Only blanks follow: the token may go on in the next line.
    const bool counted = carryPending;
    // Copied out first, because ReadLine clears the line. With "12" at a line's end and "34," in
    // the next, the new line becomes "1234,".
    std::string text(line, static_cast<size_t>(start), static_cast<size_t>(n));
    if (carryPending)
        text += carry; // the rest of a cut line still follows directly
    carry = std::move(text);
    carryPending = true;
    // The joined text skips the line end in the source, so offsets into this line would be wrong.
    carryContiguous = false;
    ReadLine();
    // ReadLine does not count a line that begins with a carry. A real new line was consumed here
    // unless the carry was the rest of a cut line, so it is counted by hand.
    if (!counted)
        ++lineNumber;
    cursor = 0;
    return true;
}

int KxstepLN::ReadInt(int& value)
{
    // Returns the number of characters consumed, or 0 with the cursor on the token when there is
    // no integer.
    SkipSeparators();
    // The first pass may join the token with the next line and the second takes it as it stands,
    // so a number extends over two lines at most.
    for (int pass = 0; pass < 2; ++pass) {
        const int len = static_cast<int>(line.size());
        int k = cursor;
        if (k < len && (line[static_cast<size_t>(k)] == '+' || line[static_cast<size_t>(k)] == '-'))
            ++k;
        while (k < len && line[static_cast<size_t>(k)] >= '0' && line[static_cast<size_t>(k)] <= '9')
            ++k;
        const int n = k - cursor;
        // A lone sign is no number; "+" and "-" both sort below "0".
        if (n == 0 || (n == 1 && !(line[static_cast<size_t>(cursor)] >= '0'))) {
            value = 0;
            return 0;
        }
        if (pass == 0 && MayBeCutP(n) && JoinCutToken(n))
            continue;
        // Digits accumulated directly; a number beyond the range of an int is no number (0).
        const char* p = line.data() + cursor;
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        int64_t acc = 0;
        for (const char* e = line.data() + k; p < e && acc <= INT32_MAX; ++p)
            acc = acc * 10 + (*p - '0');
        if (negative)
            acc = -acc;
        const bool beyond = acc > INT32_MAX || acc < INT32_MIN;
        // 3000000000 gives 0 and marks the record damaged, yet its 10 characters are consumed and
        // returned, so parsing goes on behind it.
        value = beyond ? 0 : static_cast<int>(acc);
        if (beyond)
            BadNumber(std::string_view(line.data() + cursor, static_cast<size_t>(n)));
        cursor = k;
        return n;
    }
    value = 0;
    return 0;
}

int KxstepLN::ReadReal(double& value)
{
    // Returns the length of the text consumed, even when it was unreadable and value became 0. At
    // 0 nothing was consumed and value is unchanged.
    SkipSeparators();
    for (int pass = 0; pass < 2; ++pass) {
        const int len = static_cast<int>(line.size());
        if (cursor >= len)
            return 0;
        const auto c = static_cast<unsigned char>(line[static_cast<size_t>(cursor)]);
        if (!KxNumberStartP(c))
            return std::isalpha(c) || c == '_' ? ReadWordAsReal(value) : 0;
        int k = cursor;
        while (k < len && RealChar(line[static_cast<size_t>(k)]))
            ++k;
        // What stands up to the next delimiter belongs to the number ("1.0D3", "1.5X", "-nan").
        while (k < len && !NumberEndChar(line[static_cast<size_t>(k)]))
            ++k;
        const int n = k - cursor;
        if (pass == 0 && MayBeCutP(n) && JoinCutToken(n))
            continue;
        double v = 0;
        const char* first = line.data() + cursor;
        const char* last = first + n;
        const auto [end, ec] = std::from_chars(first, last, v);
        size_t used = 0;
        // The whole token must be used: for "1.5X" from_chars stops before the X, and 1.5 is not
        // accepted from it. The finite test is needed because from_chars also reads "nan" and
        // "inf".
        if (ec == std::errc() && end == last && std::isfinite(v)) {
            value = v;
        } else if (KxParseReal(std::string_view(first, static_cast<size_t>(n)), v, &used) &&
                   used == static_cast<size_t>(n) && std::isfinite(v)) {
            value = v; // a leading "+", a "D" exponent, a value that underflows to 0
        } else {
            value = 0;
            BadNumber(std::string_view(first, static_cast<size_t>(n)));
        }
        cursor = k;
        return n;
    }
    return 0;
}

int KxstepLN::ReadNeededReal(double& value)
{
    const int n = ReadReal(value);
    // Nothing more is reported for a record already damaged, so one record with many gaps does not
    // repeat the warning. Value then stays as ReadReal left it.
    if (n > 0 || recordDamaged)
        return n;
    value = 0;
    // The text that stands in the number's place, up to its delimiter (nothing for ",,").
    SkipSeparators();
    const int len = static_cast<int>(line.size());
    int k = cursor;
    while (k < len && !NumberEndChar(line[static_cast<size_t>(k)]))
        ++k;
    // Marks the record without consuming the text, which the caller still has to skip.
    BadNumber(std::string_view(line.data() + cursor, static_cast<size_t>(std::max(k - cursor, 0))));
    return 0;
}

int KxstepLN::ReadWordAsReal(double& value)
{
    // Called when a letter or underscore stands where a number should. In "LENGTH_MEASURE(2.5)"
    // the parenthesis shows a typed value and the cursor stays; "abc," is consumed as an
    // unreadable number of length 3 and value 0.
    const int len = static_cast<int>(line.size());
    int k = cursor;
    while (k < len && !NumberEndChar(line[static_cast<size_t>(k)]))
        ++k;
    int next = k;
    while (next < len && SpaceChar(line[static_cast<size_t>(next)]))
        ++next;
    if (next < len && line[static_cast<size_t>(next)] == '(')
        return 0; // a typed value: its reader takes it
    const int n = k - cursor;
    value = 0;
    BadNumber(std::string_view(line.data() + cursor, static_cast<size_t>(n)));
    cursor = k;
    return n;
}

std::string_view KxstepLN::ReadWordView()
{
    // The view points into the current line and is valid only until another line is read, which
    // even skipping separators can do. It is empty when a delimiter stands at the cursor.
    SkipSeparators();
    for (int pass = 0; pass < 2; ++pass) {
        const int len = static_cast<int>(line.size());
        int k = cursor;
        while (k < len && !StepDelimiterP(*this, line[static_cast<size_t>(k)]))
            ++k;
        const int n = k - cursor;
        if (n > 0 && pass == 0 && MayBeCutP(n) && JoinCutToken(n))
            continue;
        const std::string_view w(line.data() + cursor, static_cast<size_t>(n));
        cursor = k;
        return w;
    }
    return {};
}

int KxstepLN::ReadWord(Kxstr& out)
{
    const std::string_view w = ReadWordView();
    out = Kxstr(w.data(), static_cast<int32_t>(w.size()));
    return static_cast<int>(w.size());
}

bool KxstepLN::IsRealToken() const
{
    // Looks ahead without moving and without skipping separators, so the cursor must already be on
    // the token. Only a point decides: "1.E5" is real, "12" and "1E5" are not.
    const int len = static_cast<int>(line.size());
    for (int k = cursor; k < len && RealChar(line[static_cast<size_t>(k)]); ++k)
        if (line[static_cast<size_t>(k)] == '.')
            return true;
    return false;
}

// ---- list stacks ---------------------------------------------------------------------------

bool KxstepLN::OpenWordList()
{
    // A failed open pushes nothing, so it must not be paired with a close; that would drop the
    // enclosing list.
    if (wordLevel + 1 >= kLevels) {
        ParseError(KxLoadString(KxstrSyntaxError));
        return false;
    }
    words[static_cast<size_t>(++wordLevel)].clear();
    return true;
}

bool KxstepLN::OpenRealList()
{
    if (realLevel + 1 >= kLevels) {
        ParseError(KxLoadString(KxstrSyntaxError));
        return false;
    }
    reals[static_cast<size_t>(++realLevel)].clear();
    return true;
}

void KxstepLN::WordListToInts(std::vector<int32_t>& target) const
{
    // Appends to the target and leaves the list open; the caller still has to close it.
    const auto& w = CurWordList();
    target.reserve(target.size() + w.size());
    for (const int64_t v : w)
        target.push_back(static_cast<int32_t>(v));
}

void KxstepLN::RealListToArray(std::vector<double>& target) const
{
    const auto& r = CurRealList();
    target.insert(target.end(), r.begin(), r.end());
}

void KxstepLN::CloseWordList()
{
    // Clearing keeps the capacity of the level's vector for the next list opened there. With no
    // list open, nothing happens.
    if (wordLevel >= 0)
        words[static_cast<size_t>(wordLevel--)].clear();
}

void KxstepLN::CloseRealList()
{
    if (realLevel >= 0)
        reals[static_cast<size_t>(realLevel--)].clear();
}

// ---- string decoding -----------------------------------------------------------------------

int KxStepDirectiveKind(std::string_view t)
{
    if (t.size() >= 3 && t[0] == '\\' && t[2] == '\\') {
        if (t[1] == 'S')
            return 1;
        if (t[1] == 'X')
            return 2;
    }
    if (t.size() >= 4 && t[0] == '\\' && t[3] == '\\') {
        if (t[1] == 'X' && t[2] == '2')
            return 3;
        if (t[1] == 'P' && t[2] >= 'A' && t[2] <= 'I')
            return 4;
        if (t[1] == 'X' && t[2] == '4')
            return 5;
        if (t[1] == 'X' && t[2] == '0')
            return 6;
    }
    return 0;
}

bool KxStepHasDirectiveP(std::string_view text)
{
    for (size_t k = 0; k < text.size(); ++k)
        if (text[k] == '\\') {
            const int kind = KxStepDirectiveKind(text.substr(k));
            if (kind != 0 && kind != 6)
                return true;
        }
    return false;
}

namespace
{

// The hex digits from pos up to the next "\X0\"; npos when there is none or another character
// stands before it.
size_t HexRunTo(std::string_view t, size_t pos)
{
    size_t k = pos;
    while (k < t.size() && HexDigit(t[k]))
        ++k;
    if (t.substr(k, 4) != "\\X0\\")
        return std::string_view::npos;
    return k;
}

} // namespace

std::u16string KxStepDecodeString(std::string_view t, size_t capacity)
{
    std::u16string out;
    if (capacity == 0)
        return out;
    // The two paths read plain bytes differently: without directives the whole text goes through
    // the code page, with one each plain byte becomes the character of the same value.
    if (!KxStepHasDirectiveP(t)) {
        out = KxCodePageToU16(t);
    } else {
        size_t k = 0;
        while (k < t.size()) {
            const char c = t[k];
            if (c != '\\') {
                out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
                ++k;
                continue;
            }
            const int kind = KxStepDirectiveKind(t.substr(k));
            if (kind == 3 || kind == 5) {
                const size_t group = kind == 3 ? 4 : 8;
                const size_t end = HexRunTo(t, k + 4);
                // In "\X2\00410042\X0\" the run has 8 digits, two groups of 4, which give "AB". A
                // run that does not divide evenly is not decoded, and its backslash is kept as
                // text.
                if (end != std::string_view::npos && (end - (k + 4)) % group == 0) {
                    for (size_t p = k + 4; p < end; p += group) {
                        uint32_t v = 0;
                        for (size_t q = 0; q < group; ++q)
                            v = (v << 4) | HexValue(t[p + q]);
                        // Each group yields one UTF-16 unit, so an eight-digit value that does not
                        // fit, such as 0001F600, becomes a blank, as do surrogates and
                        // noncharacters.
                        if (kind == 5 &&
                            (v > 0xFFFD || (v >= 0xFDD0 && v <= 0xFDEF) || (v >= 0xD800 && v <= 0xDFFF)))
                            v = 0x20;
                        out.push_back(static_cast<char16_t>(v));
                    }
                    // Continues behind the closing \X0\, which is four characters long.
                    k = end + 4;
                    continue;
                }
            } else if (kind == 2 && k + 4 < t.size() + 1 && k + 5 <= t.size() && HexDigit(t[k + 3]) &&
                       HexDigit(t[k + 4])) {
                // "\X\E9" gives 14 * 16 + 9 = 233, the letter é.
                out.push_back(static_cast<char16_t>(HexValue(t[k + 3]) * 16 + HexValue(t[k + 4])));
                k += 5;
                continue;
            } else if (kind == 1 && k + 3 < t.size()) {
                out.push_back(static_cast<char16_t>(static_cast<unsigned char>(t[k + 3]) + 128));
                k += 4;
                continue;
            }
            out.push_back(u'\\'); // taken literally
            ++k;
        }
    }
    // The capacity includes room for a terminator, so 512 allows 511 UTF-16 units; the zero case
    // returned early, which keeps this subtraction from wrapping.
    if (out.size() > capacity - 1)
        out.resize(capacity - 1);
    return out;
}
