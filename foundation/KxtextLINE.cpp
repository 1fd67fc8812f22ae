/*
 * Reads typed values from text lines and writes typed values as text lines, through one buffer and
 * one cursor. A getter such as GetInt runs the skip function, which calls ReadLine once the line
 * is used up, then measures a run with ScanRun and gives it to TakeNumber, which moves the cursor
 * only when the run parses. On the way out the Put methods go through PutItem, which calls
 * WriteLine when the room is too small. Reading and writing share the buffer, so a cursor moved
 * between calls changes what is read next or kept for output.
 */
#include "foundation/KxtextLINE.h"

#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <string>

#include "foundation/KxlineTEXT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnextTOKEN.h"
#include "foundation/Kxstr.h"
#include "platform/KxcNUMBERS.h"
#include "platform/KxcodePAGE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

namespace
{

// The limit on what GetToken hands out; the cursor still passes the whole token.
constexpr int kMaxToken = 1023;
constexpr char16_t kReplacement = 0xFFFD;

// A character as a code for the classifiers (narrow characters are bytes, never negative).
int Code(char c) noexcept
{
    return static_cast<unsigned char>(c);
}
int Code(char16_t c) noexcept
{
    return c;
}

bool DigitP(int c) noexcept
{
    return c >= '0' && c <= '9';
}
template <class Ch> bool IntCharP(Ch c) noexcept
{
    return KxNumberStartP(Code(c));
}
template <class Ch> bool RealCharP(Ch c) noexcept
{
    // D is not accepted here, unlike in the pointer form of KxParseReal: from "1D5" the getters
    // take the run "1" and stop on the D.
    return KxNumberStartP(Code(c)) || c == Ch('E') || c == Ch('e');
}

// The integer of a run of digits, signs and points, read up to its first other character (12.5
// gives 12). A fraction without integer digits (".5", "-.5") gives 0. False when the run starts
// with no number or with one beyond the range of the type.
template <class Ch, class Int> bool IntegerOfRun(std::basic_string_view<Ch> run, Int& value)
{
    Int v = 0;
    bool read = false;
    if constexpr (std::is_same_v<Int, int>)
        read = KxParseInt(run, v);
    else
        read = KxParseUInt64(run, v);
    if (read) {
        value = v;
        return true;
    }
    // The parser also refuses a fraction without integer digits, so that case is told apart from a
    // real failure here. "-.5" has its point at index 1 and a digit behind it and gives 0; a lone
    // "-" or "." fails the test, and so does a number out of range, which starts with a digit.
    size_t i = 0;
    if (i < run.size() && (run[i] == Ch('+') || run[i] == Ch('-')))
        ++i;
    if (i + 1 < run.size() && run[i] == Ch('.') && DigitP(Code(run[i + 1]))) {
        value = 0;
        return true;
    }
    return false; // no digits, or out of range
}

// The real of a run read up to its first character that cannot continue the number ("1.5e3x"
// gives 1500). False when the run starts with no number or with one beyond the range of double.
template <class Ch> bool RealOfRun(std::basic_string_view<Ch> run, double& value)
{
    return KxParseReal(run, value);
}

// The UTF-16 units of a UTF-8 byte stream: a malformed byte becomes U+FFFD. pending holds the
// units decoded or put back but not yet taken (a stack), and lives as long as the reader.
class Utf8UNITS
{
  public:
    Utf8UNITS(std::streambuf* sb, std::u16string& pending) : sb(sb), pending(pending) {}
    // The next unit, -1 at the end.
    int Next()
    {
        if (!pending.empty()) {
            const char16_t u = pending.back();
            pending.pop_back();
            return u;
        }
        if (!sb)
            return -1;
        using Traits = std::char_traits<char>;
        // The bytes come straight from the stream buffer, so the state of the istream does not
        // change here; ReadLine sets eofbit itself.
        const auto b0 = sb->sbumpc();
        if (b0 == Traits::eof())
            return -1;
        const unsigned lead = static_cast<unsigned char>(Traits::to_char_type(b0));
        if (lead < 0x80)
            return static_cast<int>(lead);
        int extra = 0;
        char32_t cp = 0;
        // The lead byte gives the number of bytes to follow and the top bits of the code point.
        // 0x80 to 0xC1 and everything above 0xF4 cannot start a character and are replaced one
        // byte at a time. E2 82 AC: the lead leaves 2, the next byte makes 0x82, the last 0x20AC.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return kReplacement;
        }
        for (int k = 0; k < extra; ++k) {
            // Only looked at, not taken: a byte that does not continue this character may be the
            // start of the next one, or a line end that must not be lost.
            const auto b = sb->sgetc();
            if (b == Traits::eof())
                return kReplacement;
            const unsigned cont = static_cast<unsigned char>(Traits::to_char_type(b));
            if ((cont & 0xC0) != 0x80)
                return kReplacement; // the byte stays for the next character
            sb->sbumpc();
            cp = (cp << 6) | (cont & 0x3F);
        }
        // Two-byte forms need no test, since the leads 0xC0 and 0xC1 were refused above. Surrogate
        // values are refused because they stand for characters only in UTF-16 pairs.
        const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return kReplacement;
        if (cp < 0x10000)
            return static_cast<int>(cp);
        // Above U+FFFF two units are needed: the high one is returned now, the low one waits in
        // pending. U+1F600 leaves 0xF600, which gives 0xD83D and then 0xDE00.
        cp -= 0x10000;
        pending.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        return static_cast<int>(0xD800 + (cp >> 10));
    }
    void Unget(char16_t u) { pending.push_back(u); }
    int Peek()
    {
        // Next may itself have pushed a low surrogate; putting the high one back on top of it
        // keeps the pair in order. At the end there is nothing to put back.
        const int u = Next();
        if (u >= 0)
            Unget(static_cast<char16_t>(u));
        return u;
    }

  private:
    std::streambuf* sb;
    std::u16string& pending;
};

// The status of a required value: 0 when it was read (or may be absent), else 10 after
// reporting "invalid value" with the line.
template <class Line> int RequiredStatus(Line& ln, bool satisfied)
{
    if (satisfied)
        return 0;
    // ReportLine does not ask the error counter, so a missing required value is reported even when
    // the error limit is reached.
    ln.ReportLine(KxLoadString(62589));
    return 10;
}

} // namespace

int KxParseReal(const char*& cursor, double& value)
{
    value = 0.0;
    const char* p = cursor;
    if (!p || !KxNumberStartP(Code(*p)))
        return 0;
    std::string text;
    // Counts mantissa digits from the first non-zero one: "0.0120" gives 3. "0.00" gives 0 as
    // well, so a caller tells a written zero from no number by whether the cursor moved.
    int significant = 0;
    bool nonZeroSeen = false;
    while (KxNumberStartP(Code(*p))) {
        if (DigitP(*p)) {
            if (*p != '0')
                nonZeroSeen = true;
            if (nonZeroSeen)
                ++significant;
        }
        text.push_back(*p++);
    }
    if (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd') {
        // D is rewritten as E, so that "1.5D3" reaches the parser as "1.5E3".
        text.push_back('E');
        ++p;
        while (*p == '+' || *p == '-' || DigitP(*p))
            text.push_back(*p++);
    }
    // The cursor passes everything collected, even when the number ends earlier or the characters
    // hold none, such as a lone "-".
    cursor = p;
    double v = 0.0;
    if (KxParseReal(std::string_view(text), v)) {
        value = v;
    } else {
        // A mantissa that could not be read means a value beyond the range of double: it is
        // never a plain 0.
        const size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
        // A digit, or a point with a digit behind it, proves that a number was written: "-1E999"
        // becomes minus infinity. A lone sign or point keeps the 0 set at the start.
        if (i < text.size() &&
            (DigitP(text[i]) || (text[i] == '.' && i + 1 < text.size() && DigitP(text[i + 1]))))
            value = text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    return significant;
}

// ---------------------------------------------------------------------------------------------

template <class Ch> KxtextLINE<Ch>::KxtextLINE(std::istream* in, std::ostream* out) : input(in), output(out)
{
    // Room for a full line is taken once, so that ReadLine can append its characters without
    // growing the buffer.
    line.reserve(kLineChars);
}

template <class Ch> bool KxtextLINE<Ch>::SpaceP(Ch c) noexcept
{
    // Character 0 must not count as white space: Current gives 0 at the line end, and the skipping
    // loop in SkipEmptyLines would run on past it without end.
    if constexpr (kWide)
        return c != 0 && KxWideSpaceP(c);
    else
        return c == ' ' || (c >= '\t' && c <= '\r');
}

template <class Ch> bool KxtextLINE<Ch>::DefaultDelimiterP(const KxtextLINE& ln, Ch c)
{
    // The terminator is 0 unless a derived class sets it, so by default it adds nothing to the
    // first test.
    return c == Ch(0) || SpaceP(c) || c == ln.comment || c == ln.terminator;
}

template <class Ch> void KxtextLINE<Ch>::SetCursor(int pos) noexcept
{
    if (pos < 0)
        pos = 0;
    // The position just behind the last character is allowed; it is the line end, where Current
    // gives 0.
    if (pos > static_cast<int>(line.size()))
        pos = static_cast<int>(line.size());
    cursor = pos;
}

// ---- input ----------------------------------------------------------------------------------

template <> void KxtextLINE<char>::ReadLine()
{
    line.clear();
    cursor = 0;
    std::streambuf* sb = input ? input->rdbuf() : nullptr;
    // Without a stream the end is set and no line is counted.
    if (!sb) {
        endOfInput = true;
        return;
    }
    using Traits = std::char_traits<char>;
    const auto eof = Traits::eof();
    auto c = sb->sgetc();
    while (static_cast<int>(line.size()) < kLineChars - 1 && c != eof && c != '\n' && c != '\r') {
        line.push_back(Traits::to_char_type(c));
        c = sb->snextc();
    }
    // The end is declared only when nothing at all was read. A last line without a line end is
    // handed out normally, and the next call finds the end.
    if (line.empty() && c == eof) {
        endOfInput = true;
        input->setstate(std::ios_base::eofbit);
    }
    // Counted before the warning below, so that the report carries the number of the line that was
    // cut. The call that finds the end counts too.
    ++lineNumber;
    // A line that stopped short of its line end was cut: the rest becomes the next line.
    if (c != eof && c != '\n' && c != '\r')
        Warning(KxLoadString(62492));
    // Every following line-end character goes, so blank lines are neither read nor counted.
    while (c == '\n' || c == '\r')
        c = sb->snextc();
}

template <> void KxtextLINE<char16_t>::ReadLine()
{
    line.clear();
    cursor = 0;
    if (!input || !input->rdbuf()) {
        endOfInput = true;
        return;
    }
    // The decoder is made anew for each line, but pending belongs to the line object. A unit that
    // was only peeked at has already used up its bytes, so it would be lost if pending did not
    // outlive this call.
    Utf8UNITS units(input->rdbuf(), pending);
    int u = units.Peek();
    while (static_cast<int>(line.size()) < kLineChars - 1 && u >= 0 && u != u'\n' && u != u'\r') {
        units.Next();
        line.push_back(static_cast<char16_t>(u));
        u = units.Peek();
    }
    if (line.empty() && u < 0) {
        endOfInput = true;
        input->setstate(std::ios_base::eofbit);
    }
    ++lineNumber;
    // Exactly one line end is taken, which is why a second one in a row gives an empty line here.
    // At the end u is -1.
    u = units.Next();
    if (u == u'\r') {
        if (units.Peek() == u'\n')
            units.Next(); // CR LF is one line end
    } else if (u != u'\n' && !endOfInput) {
        // A cut line, or a last line without a line end. The rest of a cut line is the next line.
        Warning(KxLoadString(62492));
        // The first unit behind the cut was taken as if it were a line end; it goes back to open
        // the next line.
        if (u >= 0)
            units.Unget(static_cast<char16_t>(u));
    }
}

template <class Ch> bool KxtextLINE<Ch>::SkipEmptyLines()
{
    bool readAny = false;
    for (;;) {
        // A new object has an empty line, so the first call falls through to ReadLine and fetches
        // the first line. No caller has to read one beforehand.
        while (SpaceP(Current()))
            ++cursor;
        const Ch c = Current();
        if (c != Ch(0) && c != comment)
            break;
        // Tested before reading: once the end is reached the line stays empty, and without this
        // exit the loop would call ReadLine for ever.
        if (endOfInput)
            break;
        ReadLine();
        readAny = true;
    }
    // False has two meanings: the input has ended, or the current line still had something to read
    // and no new line was needed. EndOfInputP tells them apart.
    return readAny && !endOfInput;
}

// ---- getters --------------------------------------------------------------------------------

template <class Ch>
template <class T, class Parse>
int KxtextLINE<Ch>::TakeNumber(int n, T& value, Parse parse)
{
    if (n == 0)
        return 0;
    // Parsed into a local first, so that a refused run leaves the caller's value as it was.
    T v{};
    if (!parse(View(line).substr(static_cast<size_t>(cursor), static_cast<size_t>(n)), v))
        return 0;
    value = v;
    // The cursor passes the whole run, not just the part that made the number: GetInt on "12.5"
    // gives 12 and returns 4.
    cursor += n;
    return n;
}

template <class Ch> int KxtextLINE<Ch>::GetInt(int& value)
{
    Skip();
    return TakeNumber(ScanRun(IntCharP<Ch>), value, IntegerOfRun<Ch, int>);
}

template <class Ch> int KxtextLINE<Ch>::GetUInt64(uint64_t& value)
{
    Skip();
    return TakeNumber(ScanRun(IntCharP<Ch>), value, IntegerOfRun<Ch, uint64_t>);
}

template <class Ch> int KxtextLINE<Ch>::GetReal(double& value)
{
    Skip();
    // RealCharP also accepts E and e, so the first character is tested separately; a word such as
    // "end" is not taken for the start of a number.
    if (!KxNumberStartP(Code(Current())))
        return 0;
    return TakeNumber(ScanRun(RealCharP<Ch>), value, RealOfRun<Ch>);
}

template <class Ch> int KxtextLINE<Ch>::GetRealInLine(double& value)
{
    // The test for 0 must come first: the terminator is 0 by default, and the loop would otherwise
    // step past the line end without stopping. Since the comment character is skipped like a
    // space, "# 12" gives 12. Characters skipped here stay skipped when no number follows.
    for (Ch c; (c = Current()) != Ch(0) && (SpaceP(c) || c == comment || c == terminator);)
        ++cursor;
    if (!KxNumberStartP(Code(Current())))
        return 0;
    return TakeNumber(ScanRun(RealCharP<Ch>), value, RealOfRun<Ch>);
}

template <class Ch> int KxtextLINE<Ch>::GetRealToken(double& value)
{
    Skip();
    // The run ends at fixed characters and not at the replaceable delimiter test. Letters belong
    // to it, so "1.5e3x" gives 1500 and takes all 6 characters.
    const int n = ScanRun([this](Ch c) { return !(SpaceP(c) || c == comment || c == terminator); });
    return TakeNumber(n, value, RealOfRun<Ch>);
}

template <class Ch> int KxtextLINE<Ch>::GetPositiveReal(double& value)
{
    double v = 0.0;
    const int n = GetReal(v);
    if (n == 0)
        return 0;
    if (!(v > 0.0)) {
        // GetReal has already moved behind the number, so the cursor is taken back for another
        // getter to try the same word.
        UnreadWord();
        return 0;
    }
    value = v;
    return n;
}

template <class Ch> int KxtextLINE<Ch>::GetNonNegInt(int& value)
{
    int v = 0;
    const int n = GetInt(v);
    if (n == 0)
        return 0;
    if (v < 0) {
        UnreadWord();
        return 0;
    }
    value = v;
    return n;
}

template <class Ch> int KxtextLINE<Ch>::GetWord(Str& word)
{
    Skip();
    const int start = cursor;
    const int size = static_cast<int>(line.size());
    // The second byte of a double-byte character can have the value of an ASCII character and must
    // not be tested as a delimiter. A lead byte that ends the line is taken alone, which keeps the
    // cursor inside the line.
    while (cursor < size && !DelimiterP(line[static_cast<size_t>(cursor)])) {
        // A double-byte character is taken whole.
        if constexpr (!kWide)
            if (KxIsLeadByte(static_cast<unsigned char>(line[static_cast<size_t>(cursor)])) &&
                cursor + 1 < size)
                ++cursor;
        ++cursor;
    }
    // The word is assigned even when it is empty, unlike the text in GetToComment.
    const int n = cursor - start;
    if constexpr (kWide)
        word = Str(View(line).substr(static_cast<size_t>(start), static_cast<size_t>(n)));
    else if (n == 0)
        word.Assign("");
    else
        word = Str(line.data() + start, n);
    return n;
}

template <class Ch> int KxtextLINE<Ch>::GetToComment(Str& text)
{
    Skip();
    if (AtLineEndP() && endOfInput)
        return 0;
    const int n = ScanRun([this](Ch c) { return c != comment; });
    int keep = n;
    while (keep > 0 && SpaceP(line[static_cast<size_t>(cursor + keep - 1)]))
        --keep;
    if (keep > 0)
        text = Str(View(line).substr(static_cast<size_t>(cursor), static_cast<size_t>(keep)));
    // The cursor goes up to the comment character although the trailing spaces are not counted:
    // "abc  # x" moves it by 5 and returns 3.
    cursor += n;
    return keep;
}

template <class Ch> int KxtextLINE<Ch>::GetToken(Str& token)
{
    size_t pos = static_cast<size_t>(cursor);
    std::basic_string<Ch> out = KxNextToken(View(line), pos);
    cursor = static_cast<int>(pos);
    // The cursor is already behind the full token, so the characters cut off here are dropped and
    // not read as a further token.
    if (out.size() > static_cast<size_t>(kMaxToken))
        out.resize(kMaxToken);
    token = Str(View(out));
    return static_cast<int>(out.size());
}

template <class Ch> bool KxtextLINE<Ch>::FindText(View text)
{
    for (;;) {
        // The skip function has to read on at a line end or bring the input to its end; a
        // replacement that does neither keeps this loop running for ever. The default one also
        // passes over comment lines, so text in them is not found.
        Skip();
        if (AtLineEndP() && endOfInput)
            return false;
        const size_t pos = line.find(text, static_cast<size_t>(cursor));
        if (pos != View::npos) {
            cursor = static_cast<int>(pos + text.size());
            return true;
        }
        // Marks the line as used up, which makes the next Skip fetch another one. Text that is
        // split over two lines is therefore not matched.
        cursor = static_cast<int>(line.size());
    }
}

template <class Ch> bool KxtextLINE<Ch>::SkipTo(Ch c)
{
    if (!FindText(View(&c, 1)))
        return false;
    Skip();
    return true;
}

template <class Ch> int KxtextLINE<Ch>::ReadRealBackward(double& value) const
{
    int start = cursor;
    while (start > 0 && RealCharP(At(start - 1)))
        --start;
    std::basic_string<Ch> text = line.substr(static_cast<size_t>(start), static_cast<size_t>(cursor - start));
    const Ch twoPoints[] = {Ch('.'), Ch('.'), Ch(0)};
    // Works on a copy, so the line keeps its points. "1..5" is read as 1.5, but the result is 4,
    // the characters it takes in the line.
    for (size_t p; (p = text.find(twoPoints)) != std::basic_string<Ch>::npos;)
        text.erase(p, 1);
    double v = 0.0;
    if (!RealOfRun(View(text), v))
        return 0;
    value = v;
    return cursor - start;
}

template <class Ch> void KxtextLINE<Ch>::SkipWord()
{
    const int size = static_cast<int>(line.size());
    while (cursor < size && !DelimiterP(line[static_cast<size_t>(cursor)]))
        ++cursor;
}

template <class Ch> void KxtextLINE<Ch>::UnreadWord()
{
    // The word is bounded by delimiters, not by what a getter took. In "10 -5" the cursor goes
    // from 5 to 3, on the number; in "x=-5", with the default delimiters, it goes back to the x.
    while (cursor > 0 && DelimiterP(line[static_cast<size_t>(cursor - 1)]))
        --cursor;
    while (cursor > 0 && !DelimiterP(line[static_cast<size_t>(cursor - 1)]))
        --cursor;
}

template <class Ch> void KxtextLINE<Ch>::UnreadText(View text)
{
    // Overwrites the characters in front of the cursor; near the line start the text is inserted
    // so that it never reaches in front of the buffer.
    const int len = static_cast<int>(text.size());
    // With "abcdef", the cursor at 4 and "XY", the line becomes "abXYef" and the cursor 2. With
    // the cursor at 1 and "XYZ" only one character can be replaced, so the line grows to
    // "XYZbcdef" and the cursor is 0.
    const int start = cursor >= len ? cursor - len : 0;
    line.replace(static_cast<size_t>(start), static_cast<size_t>(cursor - start), text);
    cursor = start;
}

template <class Ch> void KxtextLINE<Ch>::NextChar()
{
    if (AtLineEndP())
        ReadLine();
    else
        ++cursor;
}

template <class Ch> void KxtextLINE<Ch>::PrevChar()
{
    if (cursor > 0)
        --cursor;
}

template <class Ch> double KxtextLINE<Ch>::GetRealReq(bool optional, int& status)
{
    double value = 0.0;
    const bool read = GetReal(value) > 0;
    status = RequiredStatus(*this, read || optional);
    return value;
}

template <class Ch> int KxtextLINE<Ch>::GetIntReq(bool optional, int& status)
{
    int value = 0;
    const bool read = GetInt(value) > 0;
    status = RequiredStatus(*this, read || optional);
    return value;
}

template <class Ch> int KxtextLINE<Ch>::GetTextReq(Str& text, bool optional, int& status)
{
    const int n = GetToken(text);
    // Decided by the text, so an empty pair of quotes counts as missing. GetToken does not skip to
    // another line, so a value that stands only on the next line is missing too.
    status = RequiredStatus(*this, !text.EmptyP() || optional);
    return n;
}

// ---- reporting ------------------------------------------------------------------------------

template <class Ch> bool KxtextLINE<Ch>::CountError()
{
    return KxCountReport(errorCount, errorLimit, true);
}

template <class Ch> bool KxtextLINE<Ch>::CountWarning()
{
    return KxCountReport(warningCount, warningLimit, false);
}

// The message stream after the error or warning tag and the message.
static KxmsgSTREAM& StartReport(bool error, std::u16string_view message)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    if (error)
        ms.PutErrorTag();
    else
        ms.PutWarningTag();
    ms.PutText(message);
    return ms;
}

template <class Ch> void KxtextLINE<Ch>::Report(bool error, std::u16string_view message)
{
    // The counters are virtual, so a derived class can decide here whether a report appears. They
    // are asked before anything is written, and a refusal leaves no part of the report behind.
    if (!(error ? CountError() : CountWarning()))
        return;
    StartReport(error, message).PutText(KxLineNumberText(lineNumber)).PutText(line.c_str()).EndLine();
}

template <class Ch> void KxtextLINE<Ch>::ReportParse(bool error, std::u16string_view message)
{
    // Does not pass through Error, so a derived class that replaces Error leaves the parse reports
    // unchanged.
    if (!(error ? CountError() : CountWarning()))
        return;
    KxmsgSTREAM& ms = StartReport(error, message);
    ms.EndLine();
    ms.PutText(u"         ").PutText(KxLinePositionText(lineNumber, cursor)).EndLine();
    ms.PutText(u"         ").PutText(line.c_str()).EndLine();
}

template <class Ch> void KxtextLINE<Ch>::Error(std::u16string_view message)
{
    Report(true, message);
}
template <class Ch> void KxtextLINE<Ch>::Warning(std::u16string_view message)
{
    Report(false, message);
}
template <class Ch> void KxtextLINE<Ch>::ParseError(std::u16string_view message)
{
    ReportParse(true, message);
}
template <class Ch> void KxtextLINE<Ch>::ParseWarning(std::u16string_view message)
{
    ReportParse(false, message);
}

template <class Ch> void KxtextLINE<Ch>::ReportLine(std::u16string_view message)
{
    KxGetMsgStream().PutErrorTag().PutText(message).PutText(u":  ").PutText(line.c_str()).EndLine();
}

// ---- writing --------------------------------------------------------------------------------

template <class Ch> int KxtextLINE<Ch>::Room() const
{
    // Negative after an item wider than the line: 100 characters at a width of 80 leave -20, and
    // the next item then starts a new line.
    return lineWidth - cursor;
}

template <class Ch> void KxtextLINE<Ch>::WriteLine()
{
    // Also called by PutItem, but not when the object is destroyed: the last, partly filled line
    // goes out only if the user of the class calls this.
    if (cursor < static_cast<int>(line.size()))
        line.resize(static_cast<size_t>(cursor));
    if (output) {
        if constexpr (kWide) {
            const std::string bytes = KxU16ToUtf8(line);
            output->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        } else {
            output->write(line.data(), static_cast<std::streamsize>(line.size()));
        }
        *output << lineEnd;
    }
    // Done without an output stream as well, so that the room is counted the same way and the text
    // is simply dropped.
    line.clear();
    cursor = 0;
}

template <class Ch> void KxtextLINE<Ch>::PutItem(View text, int need)
{
    // An empty line is never written out: an item wider than a whole line goes in whole.
    if (Room() < need && cursor > 0)
        WriteLine();
    // Anything behind the cursor is given up before appending. The cursor must not lie beyond the
    // line, or resize would fill the gap with zero characters.
    line.resize(static_cast<size_t>(cursor));
    line.append(text);
    cursor = static_cast<int>(line.size());
}

template <class Ch> void KxtextLINE<Ch>::PutInt(int value)
{
    const std::string s = std::to_string(value);
    const std::basic_string<Ch> text(s.begin(), s.end());
    // The extra 1 keeps room for a character behind the number, such as a separator, which the
    // caller has to put itself. At a width of 80, "12345" fits with the cursor at 74 and leaves
    // room for one more; at 75 the room of 5 is below the 6 asked for and the line is written out
    // first.
    PutItem(text, static_cast<int>(text.size()) + 1);
}

template <class Ch> void KxtextLINE<Ch>::PutReal(double value)
{
    const std::string s = KxRealLineText(value);
    const std::basic_string<Ch> text(s.begin(), s.end());
    PutItem(text, static_cast<int>(text.size()) + 1);
}

template <class Ch> void KxtextLINE<Ch>::PutText(const Ch* text)
{
    if (!text)
        return;
    const View t(text);
    PutItem(t, static_cast<int>(t.size()) + 1);
}

template <class Ch> void KxtextLINE<Ch>::PutStr(const Str& text)
{
    // A Length of 0 or 1 writes nothing. The Length is passed on as it is, without the 1 that
    // PutText adds.
    if (text.Length() < 2)
        return;
    PutItem(text.View(), text.Length());
}

template <class Ch> void KxtextLINE<Ch>::PutChar(Ch c)
{
    PutItem(View(&c, 1), 1);
}

// The header declares these two as extern, so the code for other sources comes from here.
// TakeNumber is itself a template and is compiled only for the types and parsers used above; a
// derived class elsewhere that needs another combination would not link.
template class KxtextLINE<char>;
template class KxtextLINE<char16_t>;
