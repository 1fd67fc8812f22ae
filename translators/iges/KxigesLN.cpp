/*
 * Turns the bytes of an IGES file into records and then into typed parameters. ReadRawLine fills
 * one buffer with a line, TakeApart splits it by section letter, and ReadRecord joins a parameter
 * cut at the end of a data area with its continuation. The getters share one cursor into that
 * buffer, so they must be called in file order, and a getter may itself read further records.
 * KxigesSKIPthrow abandons an entity with the buffer still usable; SkipRecord can then move on to
 * the next record.
 */
#include "translators/iges/KxigesLN.h"

#include "foundation/KxcheckNOTE.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <string>

#include "foundation/KxprogSINK.h"
#include "foundation/KxmsgSTREAM.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesSTRINGS.h"
#include "platform/KxcNUMBERS.h"
#include "platform/KxcodePAGE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

namespace
{

// Reals beyond this magnitude abandon the entity (conic arcs excepted).
constexpr double kMaxMagnitude = 5e12;

bool Blank(char c)
{
    // The cast is needed because isspace is undefined for a negative char, such as a byte above
    // 127 where char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool Digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

KxigesLN::KxigesLN(std::istream* input, KxigesMODEL& context) : in(input), ctx(&context) {}

bool KxigesLN::AtEndOfInput() const
{
    return !in || in->rdbuf()->sgetc() == std::char_traits<char>::eof();
}

// Leaves one line in rec, padded to 80 columns, with its length as read in rawLength. Blank lines
// with more input behind them and lines of at most 7 characters are passed over; any other line
// too short for its section throws KxigesSKIPthrow, and the end of input throws KxigesENDIOthrow.
void KxigesLN::ReadRawLine(bool keepToken)
{
    const int previousLength = rawLength;
    for (;;) {
        // Up to 80 characters, to the next line end; what runs past column 80 is the next line.
        int n = 0;
        std::streambuf* sb = in ? in->rdbuf() : nullptr;
        while (sb && n < 80) {
            const int c = sb->sgetc();
            if (c == std::char_traits<char>::eof() || c == '\n' || c == '\r')
                break;
            rec[n++] = static_cast<char>(c);
            sb->sbumpc();
        }
        rawLength = n;
        bytesRead += n;
        const bool atEnd = AtEndOfInput();
        bool blank = true;
        for (int i = 0; i < n && blank; ++i)
            blank = Blank(rec[i]);
        if (n > 0)
            ctx->io.progress.AddProgress(n);
        // The line end: every carriage return and line feed that follows.
        bool ended = false;
        // Taking the whole run at once makes CR LF count as a single line end.
        while (sb) {
            const int c = sb->sgetc();
            if (c != '\n' && c != '\r')
                break;
            sb->sbumpc();
            ++bytesRead;
            ended = true;
        }
        if (ended || n > 0)
            ++lineCount;
        if (n == 0 && atEnd) {
            // Nothing was read: the message shows the last record read, whole.
            rawLength = previousLength;
            Error(KxLoadString(igesstr::kStrEndAfterLine));
            rawLength = 0;
            rec[0] = 0;
            throw KxigesENDIOthrow{};
        }
        if (blank && !atEnd)
            continue;
        // Columns past the end of a short line read as blanks.
        std::fill(rec.begin() + n, rec.begin() + 80, ' ');
        rec[80] = 0;
        int significant = n;
        if (section == 'P')
            significant = static_cast<int>(strnlen(rec.data(), static_cast<size_t>(n)));
        // A parameter line needs only its 64 data columns, since TakeApart can supply a lost P
        // while an entity is being read; other sections need the letter in column 73.
        const bool isShort = section == 'P' ? significant < 64 : n < 73;
        if (isShort) {
            if (n <= 7)
                continue;
            // Set before Error is called, because the message quotes the buffer through dataEnd
            // and saved.
            letter = 0;
            dataEnd = n;
            saved = 0;
            cursor = 0;
            Error(KxLoadString(igesstr::kStrShortLine));
            token.clear();
            tokenPending = false;
            throw KxigesSKIPthrow{};
        }
        if (!keepToken) {
            token.clear();
            tokenPending = false;
        }
        return;
    }
}

// A short line clears letter but not lastLetter, so a later record with an unknown letter can
// still be given a section.
void KxigesLN::PutLetter(char c)
{
    letter = c;
    lastLetter = c;
}

// Takes the line in the buffer apart by the letter in column 73.
void KxigesLN::TakeApart(char c, bool checkDe)
{
    foreign = false;
    tokenLength = 0;
    switch (c) {
    case 'D':
        dataEnd = 72;
        sequence = KxAtoi(std::string_view(rec.data() + 73, 7));
        PutLetter(c);
        break;
    case 'G':
    case 'S':
    case 'T':
        dataEnd = 72;
        PutLetter(c);
        break;
    case 'P':
        dataEnd = 64;
        dePointer = KxAtoi(std::string_view(rec.data() + 65, 7));
        sequence = KxAtoi(std::string_view(rec.data() + 73, 7));
        PutLetter('P');
        // The record is made ready before the throw, since it holds another entity's parameters;
        // foreign tells SkipRecord to keep it.
        if (checkDe && current && dePointer != current->deNumber) {
            saved = rec[dataEnd];
            rec[dataEnd] = 0;
            cursor = 0;
            foreign = true;
            Warning(KxLoadString(igesstr::kStrDeMismatch));
            throw KxigesSKIPthrow{};
        }
        break;
    default:
        if (checkDe && current) {
            // Two leading points are taken as a line shifted right by one column; moving it left
            // puts the pointer and sequence fields back in their columns.
            if (rec[0] == '.' && rec[1] == '.') {
                std::memmove(rec.data(), rec.data() + 1, 79);
                rec[79] = ' ';
            }
            rec[72] = 'P';
            dataEnd = 64;
            dePointer = KxAtoi(std::string_view(rec.data() + 65, 7));
            sequence = KxAtoi(std::string_view(rec.data() + 73, 7));
            PutLetter('P');
            break;
        }
        Error(KxLoadString(igesstr::kStrInvalidRecordType));
        // The record belongs to the section of the record before it.
        letter = lastLetter;
        dataEnd = lastDataWidth;
        if (letter == 'P')
            rec[72] = 'P';
        break;
    }
    lastDataWidth = dataEnd;
    saved = rec[dataEnd];
    rec[dataEnd] = 0;
    cursor = 0;
}

void KxigesLN::ReadRecord()
{
    for (;;) {
        ReadRawLine(true);
        TakeApart(rec[72], true);
        if (letter != 0)
            break;
        // A first record of the file with an unknown letter belongs to no section.
    }
    if (tokenPending) {
        const int len = static_cast<int>(token.size());
        // The extra byte moved is the 0 that ends the data area. The buffer has room: a token is
        // at most 2047 characters and a data area at most 72.
        std::memmove(rec.data() + len, rec.data(), static_cast<size_t>(dataEnd) + 1);
        std::memcpy(rec.data(), token.data(), static_cast<size_t>(len));
        dataEnd += len;
        tokenLength = len;
        tokenPending = false;
    }
    cursor = 0;
}

// Passes the rest of the abandoned record, over several lines if needed, until the record
// delimiter, a change of DE pointer, the end of the P section or the section letter stop (0 for
// none). The record that follows is then in the buffer, already taken apart.
void KxigesLN::SkipRecord(char stop)
{
    if (foreign) {
        // The record that abandoned the entity begins another entity's parameters: keep it.
        foreign = false;
        // The token is the start of a parameter of the abandoned entity and must not end up in
        // front of this record.
        token.clear();
        tokenPending = false;
        cursor = 0;
        return;
    }
    if (letter == stop && stop != 0)
        return;
    const int skippedDe = dePointer;
    const bool inP = letter == 'P';
    bool found = false;
    for (;;) {
        for (int i = cursor; i < dataEnd; ++i)
            if (rec[i] == recordDelim) {
                found = true;
                break;
            }
        try {
            ReadRawLine(false);
        } catch (const KxigesSKIPthrow&) {
            // A short line: search it from its start.
            cursor = 0;
            continue;
        }
        const char c = rec[72];
        if (c == 'D' || c == 'G' || c == 'T' || c == 'P') {
            // No entity check here: current may still be the abandoned entity, and the next
            // entity's first record would throw again.
            TakeApart(c, false);
        } else {
            Error(KxLoadString(igesstr::kStrInvalidRecordType));
            found = false;
            dataEnd = 72;
            saved = rec[72];
            rec[72] = 0;
            letter = c;
            cursor = 0;
            continue;
        }
        if (found || (stop != 0 && letter == stop))
            return;
        // A parameter record of another entity begins: the record skipped lacked its end.
        if (inP && letter == 'P' && dePointer != skippedDe)
            return;
        if (inP && letter != 'P')
            return;
    }
}

// The record is read before its section is compared, so after a throw the first record of the
// other section is already in the buffer.
void KxigesLN::NextRecordOfSection()
{
    const char sec = section;
    ReadRecord();
    if (letter != sec)
        throw KxigesSKIPthrow{};
}

// On return the cursor is inside the data area, so callers may read rec[cursor] unchecked. Further
// records are read as needed, and the end of the section throws.
void KxigesLN::SkipBlanks()
{
    for (;;) {
        while (cursor < dataEnd && Blank(rec[cursor]))
            ++cursor;
        if (cursor < dataEnd)
            return;
        NextRecordOfSection();
    }
}

// Returns the index of the first delimiter, or of key if given, from the cursor on. A parameter
// that crosses records is joined in the buffer and the cursor becomes 0, so positions taken before
// the call are void. Example: "12" ends one data area and the next begins with "34,"; the buffer
// then begins with "1234," and the result is 4.
int KxigesLN::FindTokenEnd(char key)
{
    for (int i = cursor;;) {
        for (; i < dataEnd; ++i) {
            const char c = rec[i];
            if (c == paramDelim || c == recordDelim || (key && c == key))
                return i;
        }
        // The parameter runs on into the next record of the section.
        const int len = dataEnd - cursor;
        if (len > kTokenUnits) {
            ParseError(KxLoadString(igesstr::kStrInvalidValue));
            throw KxigesSKIPthrow{};
        }
        token.assign(rec.data() + cursor, static_cast<size_t>(len));
        tokenPending = true;
        const char sec = section;
        ReadRecord();
        if (letter != sec) {
            // The new record belongs to another section, so the token has to come off again to put
            // its column 1 back at index 0.
            if (tokenLength > 0) {
                std::memmove(rec.data(), rec.data() + tokenLength,
                             static_cast<size_t>(dataEnd - tokenLength) + 1);
                dataEnd -= tokenLength;
                tokenLength = 0;
            }
            token.clear();
            tokenPending = false;
            throw KxigesSKIPthrow{};
        }
        i = tokenLength;
    }
}

// Steps over a parameter delimiter but stays on a record delimiter, so that GetInt, GetReal and
// GetString find it again and give 0 or an empty string for parameters the record leaves out.
void KxigesLN::PassDelimiter(int end)
{
    cursor = end;
    if (cursor < dataEnd && rec[cursor] == paramDelim)
        ++cursor;
}

void KxigesLN::GetInt(int& value)
{
    if (cursor < dataEnd && rec[cursor] == recordDelim) {
        value = 0;
        return;
    }
    SkipBlanks();
    const int end = FindTokenEnd(0);
    value = KxAtoi(TokenText(end));
    PassDelimiter(end);
}

void KxigesLN::GetLogical(bool& value)
{
    int v = 0;
    GetInt(v);
    value = v != 0;
}

// An empty parameter gives 0. A bad number is reported and abandons the entity; with no current
// entity the value stays 0 and reading goes on.
void KxigesLN::GetReal(double& value)
{
    value = 0.0;
    if (cursor < dataEnd && rec[cursor] == recordDelim)
        return;
    SkipBlanks();
    const int end = FindTokenEnd(0);
    const std::string_view text = TokenText(end);
    const auto badNumber = [&] {
        // A number out of the range of doubles, or a field that is not a number at all, is never
        // taken as 0: the entity it belongs to is passed over.
        ParseWarning(KxLoadString(igesstr::kStrInvalidValue));
        if (current)
            throw KxigesSKIPthrow{};
    };
    if (!text.empty() && !Blank(text[0]) && !Digit(text[0]) && text[0] != '+' && text[0] != '-' &&
        text[0] != '.')
        badNumber();
    if (!text.empty() && (Digit(text[0]) || text[0] == '+' || text[0] == '-' || text[0] == '.')) {
        // Digits, signs and points, then an optional exponent; D stands for E.
        char buf[96];
        size_t n = 0;
        size_t i = 0;
        int digits = 0;
        bool seenNonZero = false;
        bool inMantissa = true;
        for (; i < text.size() && n + 1 < sizeof buf; ++i) {
            char c = text[i];
            if (Digit(c) || c == '+' || c == '-' || c == '.') {
                // Zeros before the first nonzero digit are not significant, so 0.00120 counts 3
                // digits; 1.5D3 counts 2, its exponent being left out.
                if (inMantissa && Digit(c)) {
                    if (c != '0' || seenNonZero) {
                        seenNonZero = true;
                        ++digits;
                    }
                }
                buf[n++] = c;
            } else if (inMantissa && (c == 'E' || c == 'e' || c == 'D' || c == 'd')) {
                inMantissa = false;
                buf[n++] = 'E';
            } else {
                break;
            }
        }
        buf[n] = 0;
        // Anything but blanks after the number (1.5X) makes the field no number either.
        const bool trailing = n + 1 < sizeof buf && std::any_of(text.begin() + static_cast<ptrdiff_t>(i),
                                                                text.end(), [](char c) { return !Blank(c); });
        double v = 0.0;
        if (!trailing && KxParseReal(std::string_view(buf, n), v) && std::isfinite(v))
            value = v;
        else
            badNumber();
        maxDigits = std::max(maxDigits, digits);
        if (current && std::fabs(value) > kMaxMagnitude && current->FileType() != 104)
            throw KxigesSKIPthrow{};
    }
    PassDelimiter(end);
}

// Reads a count, H and that many characters, delimiters included. For "5HA,B;C," the search stops
// at H with the count 5, and five characters from index 2 give "A,B;C"; the last comma is the
// delimiter. A parameter without H, or with a count of 0, gives the empty string.
void KxigesLN::GetString(std::string& value)
{
    value.clear();
    if (cursor < dataEnd && rec[cursor] == recordDelim)
        return;
    SkipBlanks();
    const int end = FindTokenEnd('H');
    const int n = KxAtoi(TokenText(end));
    if (n > 0 && rec[end] == 'H') {
        cursor = end + 1;
        // The characters count literally, across records; a count larger than the rest of the
        // file can hold is refused before anything is copied.
        if (ctx && ctx->inputSize >= 0 && n > ctx->inputSize) {
            ParseWarning(KxLoadString(igesstr::kStrHollerithCount));
            throw KxigesSKIPthrow{};
        }
        value.reserve(static_cast<size_t>(std::min(n, 4096)));
        for (int left = n; left > 0;) {
            if (cursor >= dataEnd) {
                NextRecordOfSection();
                continue;
            }
            const int take = std::min(left, dataEnd - cursor);
            // Characters beyond kStringBytes still move the cursor and use up the count; otherwise
            // the delimiter would be looked for inside the string.
            const int keep = std::min(take, kStringBytes - static_cast<int>(value.size()));
            if (keep > 0)
                value.append(rec.data() + cursor, static_cast<size_t>(keep));
            cursor += take;
            left -= take;
        }
        if (n > kStringBytes)
            ParseWarning(u"A string longer than 65536 bytes is cut there");
        while (cursor < dataEnd && Blank(rec[cursor]))
            ++cursor;
        if (cursor >= dataEnd) {
            // The delimiter may begin the next record.
            SkipBlanks();
        }
        if (rec[cursor] == paramDelim) {
            ++cursor;
        } else if (rec[cursor] != recordDelim) {
            ParseWarning(KxLoadString(igesstr::kStrHollerithCount));
            const int e = FindTokenEnd(0);
            PassDelimiter(e);
        }
        return;
    }
    int e = end;
    if (rec[end] == 'H')
        e = FindTokenEnd(0);
    PassDelimiter(e);
}

// Gives null for an empty or unresolved pointer without throwing, so callers must test the result.
// emptyAllowed only silences the warning for 0, and users stops at INT32_MAX instead of
// overflowing.
KxigesAent* KxigesLN::GetPointer(bool emptyAllowed, bool counted)
{
    int v = 0;
    GetInt(v);
    if (v == 0) {
        if (!emptyAllowed)
            ParseWarning(KxLoadString(igesstr::kStrInvalidPointer));
        return nullptr;
    }
    KxigesAent* e = ctx ? ctx->EntityByDE(v) : nullptr;
    if (!e)
        ParseWarning(KxLoadString(igesstr::kStrInvalidPointer));
    else if (counted && e->users < INT32_MAX)
        ++e->users;
    return e;
}

// Goes by position, because the delimiters are what is being read. From "1H,,1H;," the first call
// gives the comma and moves the cursor from 0 to 4, the second gives the semicolon and moves it to
// 8. Anything else gives 0 and passes one character.
void KxigesLN::GetDelimiter(char& value)
{
    value = 0;
    SkipBlanks();
    if (cursor + 2 < dataEnd && rec[cursor] == '1' && rec[cursor + 1] == 'H') {
        value = rec[cursor + 2];
        cursor = std::min(cursor + 4, dataEnd);
        return;
    }
    cursor = std::min(cursor + 1, dataEnd);
}

void KxigesLN::ExpectRecordEnd()
{
    SkipBlanks();
    if (rec[cursor] != recordDelim)
        ParseWarning(KxLoadString(igesstr::kStrNoRecordEnd));
}

void KxigesLN::GetFixedInt(int& value, int n)
{
    const int c = std::min(cursor, dataEnd);
    const int len = std::clamp(dataEnd - c, 0, n);
    value = KxAtoi(std::string_view(rec.data() + c, static_cast<size_t>(len)));
    cursor = std::min(cursor + n, dataEnd);
}

// Blanks become zeros so that each digit keeps its place: a lone 1 in the sixth column reads as
// 00000100, that is 100.
void KxigesLN::GetStatus(int& value)
{
    char digits[9];
    for (int i = 0; i < 8; ++i) {
        const int c = cursor + i;
        const char ch = c < dataEnd ? rec[c] : ' ';
        digits[i] = Blank(ch) ? '0' : ch;
    }
    digits[8] = 0;
    value = KxAtoi(std::string_view(digits, 8));
    cursor = std::min(cursor + 8, dataEnd);
}

void KxigesLN::TakeRestAsText(std::vector<std::string>& lines)
{
    lines.emplace_back(rec.data() + cursor, static_cast<size_t>(std::max(0, dataEnd - cursor)));
}

int KxigesLN::GetCount(std::u16string_view name)
{
    int n = 0;
    GetInt(n);
    if (n < 0) {
        ParseWarning(KxLoadString(igesstr::kStrInvalidValue));
        throw KxigesSKIPthrow{};
    }
    CheckCount(name, n);
    return n;
}

// The value has 64 bits so that a caller can pass a product of counts. The limit is the input
// size, or 2^28 when inputSize is negative.
void KxigesLN::CheckCount(std::u16string_view name, int64_t value)
{
    const int64_t limit = ctx && ctx->inputSize >= 0 ? ctx->inputSize : int64_t{1} << 28;
    if (value > limit)
        CountTooLarge(name, KxUtf8ToU16(std::to_string(value)));
}

void KxigesLN::CountTooLarge(std::u16string_view name, std::u16string_view value)
{
    std::u16string text = u"count too large: ";
    text += name;
    text += u" = ";
    text += value;
    text += u", more than the file can hold";
    if (ctx && current)
        ctx->Error(text, *current);
    else
        ParseError(text);
    throw KxigesSKIPthrow{};
}

void KxigesLN::ListEndsEarly()
{
    ParseWarning(KxLoadString(igesstr::kStrNoRecordEnd));
    throw KxigesSKIPthrow{};
}

// The current record as it was read, the character at the data-area end put back.
std::u16string KxigesLN::RecordText() const
{
    std::string text(rec.data(), static_cast<size_t>(std::max(0, std::min(dataEnd, kRecordUnits - 1))));
    if (dataEnd >= 0 && dataEnd < kRecordUnits && saved != 0) {
        text.push_back(saved);
        const int rest = tokenLength + rawLength - dataEnd - 1;
        if (rest > 0)
            text.append(rec.data() + dataEnd + 1, static_cast<size_t>(rest));
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == 0))
        text.pop_back();
    // Bytes are code-page text; a byte that is no character shows as a replacement mark.
    return KxCodePageToU16(text);
}

bool KxIgesBeginMessage(KxmsgSTREAM& ms, int& count, bool isError)
{
    // Counting goes on past the limit, so KxIgesEndMessage finds exactly 20 only once, after the
    // 20th message; the 21st returns false here.
    if (count++ >= KxigesLN::kMessageLimit)
        return false;
    if (isError)
        ms.PutErrorTag();
    else
        ms.PutWarningTag();
    return true;
}

void KxIgesEndMessage(KxmsgSTREAM& ms, int count, bool isError)
{
    if (count == KxigesLN::kMessageLimit)
        ms.PutText(KxLoadString(isError ? igesstr::kStrTooManyErrors : igesstr::kStrTooManyWarnings))
            .EndLine();
}

// Every message is counted and noted as a check item; the limit holds back only the lines on the
// stream. A parse message adds the column and shows the record on its own line.
void KxigesLN::Message(bool isError, bool parse, std::u16string_view text)
{
    int& count = isError ? errorCount : warningCount;
    if (ctx)
        ++(isError ? ctx->lineErrors : ctx->lineWarnings);
    KxmsgSTREAM& ms = ctx->io.messages;
    char16_t num[32];
    const std::u16string lineNo(
        ms.FormatIntTo(static_cast<int>(std::min<int64_t>(lineCount, INT32_MAX)), num));
    // A line that could not be read leaves out what it held; every message is a check item, past
    // the limit of lines too.
    KxNoteCheck(u"line " + lineNo, std::u16string(text),
                isError ? KxioCHECKkind::LeftOut : KxioCHECKkind::PassedOver);
    if (!KxIgesBeginMessage(ms, count, isError))
        return;
    if (!parse) {
        ms.PutText(text)
            .PutText(KxInsertArg(KxLoadString(igesstr::kStrAtLine), lineNo))
            .PutText(RecordText())
            .EndLine();
    } else {
        ms.PutText(text).EndLine();
        std::u16string where = KxInsertArg(KxLoadString(igesstr::kStrAtLineColumn), lineNo);
        char16_t col[32];
        const std::u16string colText(ms.FormatIntTo(cursor, col));
        const size_t p = where.find(u"%2");
        if (p != std::u16string::npos)
            where.replace(p, 2, colText);
        ms.PutText(u"         ").PutText(where).EndLine();
        ms.PutText(u"         ").PutText(RecordText()).EndLine();
    }
    KxIgesEndMessage(ms, count, isError);
}

// Reporting abandons nothing by itself: code that wants the entity dropped throws KxigesSKIPthrow
// afterwards.
void KxigesLN::Error(std::u16string_view text)
{
    Message(true, false, text);
}
void KxigesLN::Warning(std::u16string_view text)
{
    Message(false, false, text);
}
void KxigesLN::ParseError(std::u16string_view text)
{
    Message(true, true, text);
}
void KxigesLN::ParseWarning(std::u16string_view text)
{
    Message(false, true, text);
}
