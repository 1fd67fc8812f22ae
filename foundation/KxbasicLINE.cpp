/*
 * Reads tokens from text lines and writes items into lines of limited width, using one buffer,
 * line, and one position in it, cursor, for both directions. On input ReadLine fills the buffer
 * and the other readers move cursor through it. On output the Put methods go through PutItem,
 * which appends at cursor, and WriteLine sends the buffer out and empties it. Reading a line
 * therefore drops output not yet written. Reports are counted against a limit before they print,
 * and show the current line and its number.
 */
#include "foundation/KxbasicLINE.h"

#include <istream>
#include <ostream>
#include <string>

#include "foundation/KxlineTEXT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxstr.h"
#include "platform/KxcNUMBERS.h"
#include "platform/KxcodePAGE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kMaxRead = KxbasicLINE::kLineChars - 1;

bool DigitP(int c) noexcept
{
    return c >= '0' && c <= '9';
}
bool IntCharP(int c) noexcept
{
    return KxNumberStartP(c);
}
bool RealCharP(int c) noexcept
{
    return KxNumberStartP(c) || c == 'E' || c == 'e';
}

} // namespace

// Returns the number of significant digits, not of characters: zeros before the first nonzero
// digit and the digits of the exponent are left out, so the digits 0, 0, 2, 5, 0 give 3. Zero
// comes back both for a number with no nonzero digit and for no number at all; cursor moves only
// in the first case.
int KxParseReal(const char*& cursor, double& value)
{
    value = 0.0;
    const char* p = cursor;
    if (!p || !KxNumberStartP(static_cast<unsigned char>(*p)))
        return 0;
    std::string text;
    int significant = 0;
    bool nonZeroSeen = false;
    while (KxNumberStartP(static_cast<unsigned char>(*p))) {
        if (DigitP(*p)) {
            if (*p != '0')
                nonZeroSeen = true;
            if (nonZeroSeen)
                ++significant;
        }
        text.push_back(*p++);
    }
    // A D exponent is rewritten with E, so KxAtof is given one form: 1D5 arrives as 1E5.
    if (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd') {
        text.push_back('E');
        ++p;
        while (*p == '+' || *p == '-' || DigitP(*p))
            text.push_back(*p++);
    }
    value = KxAtof(text);
    cursor = p;
    return significant;
}

// ---------------------------------------------------------------------------------------------

KxbasicLINE::KxbasicLINE(std::istream* in, std::ostream* out) : input(in), output(out)
{
    line.reserve(kLineChars);
}

bool KxbasicLINE::DefaultDelimiterP(const KxbasicLINE& ln, char c)
{
    return c == '\0' || SpaceP(c) || c == ln.comment || c == ln.terminator;
}

// Keeps cursor within 0 to line.size(), the end included, because substr and resize are later
// called with it.
void KxbasicLINE::SetCursor(int pos) noexcept
{
    if (pos < 0)
        pos = 0;
    if (pos > static_cast<int>(line.size()))
        pos = static_cast<int>(line.size());
    cursor = pos;
}

void KxbasicLINE::ReadLine()
{
    line.clear();
    cursor = 0;
    std::streambuf* sb = input ? input->rdbuf() : nullptr;
    if (!sb) {
        endOfInput = true;
        return;
    }
    using Traits = std::char_traits<char>;
    const auto eof = Traits::eof();
    // sgetc looks at a character without taking it, and snextc takes it and looks at the next. So
    // c is the first character not yet consumed, and a line cut at kMaxRead loses nothing.
    auto c = sb->sgetc();
    while (static_cast<int>(line.size()) < kMaxRead && c != eof && c != '\n' && c != '\r') {
        line.push_back(Traits::to_char_type(c));
        c = sb->snextc();
    }
    // A last line without a line end is returned as usual; the end is noted by the next call,
    // which finds nothing. Reading through the stream buffer leaves the stream's flags alone, so
    // eofbit is set by hand.
    if (line.empty() && c == eof) {
        endOfInput = true;
        input->setstate(std::ios_base::eofbit);
    }
    // Counted before the warning below, so that its report carries the number of the line that was
    // cut.
    ++lineNumber;
    // A line that stopped short of its line end was cut: the rest becomes the next line.
    if (c != eof && c != '\n' && c != '\r')
        Warning(KxLoadString(62492));
    // Every following line-end character goes, so blank lines are neither read nor counted.
    while (c == '\n' || c == '\r')
        c = sb->snextc();
}

bool KxbasicLINE::SkipEmptyLines()
{
    return KxSkipEmptyLines(*this);
}

int KxbasicLINE::GetInt(int& value)
{
    Skip();
    const int n = ScanRun(IntCharP);
    if (n == 0)
        return 0;
    return KxTakeRun(line, cursor, n, value, [](std::string_view t) { return KxAtoi(t); });
}

int KxbasicLINE::GetReal(double& value)
{
    Skip();
    // RealCharP also accepts E and e, so without this test a word such as END would start a run.
    if (!KxNumberStartP(static_cast<unsigned char>(Current())))
        return 0;
    const int n = ScanRun(RealCharP);
    return KxTakeRun(line, cursor, n, value, [](std::string_view t) { return KxAtof(t); });
}

int KxbasicLINE::GetPositiveReal(double& value)
{
    double v = 0.0;
    const int n = GetReal(v);
    if (n == 0)
        return 0;
    // Written as a negated test so that NaN is refused too. The word is given back for another
    // reader to try, and value stays as it was.
    if (!(v > 0.0)) {
        UnreadWord();
        return 0;
    }
    value = v;
    return n;
}

int KxbasicLINE::GetWord(Kxstr& word)
{
    Skip();
    const int start = cursor;
    int pos = cursor;
    const int size = static_cast<int>(line.size());
    while (pos < size && !DelimiterP(line[static_cast<size_t>(pos)])) {
        // A double-byte character is stepped over whole, since its second byte can have the value
        // of a delimiter. A lead byte that ends the line counts as one, which keeps pos within
        // size.
        if (KxIsLeadByte(static_cast<unsigned char>(line[static_cast<size_t>(pos)])) && pos + 1 < size)
            pos += 2;
        else
            ++pos;
    }
    cursor = pos;
    const int n = pos - start;
    if (n == 0)
        word.Assign("");
    else
        word = Kxstr(line.data() + start, n);
    return n;
}

bool KxbasicLINE::FindText(std::string_view text)
{
    return KxFindAcrossLines(line, cursor, endOfInput, text, text.size(), [this] { Skip(); });
}

bool KxbasicLINE::SkipTo(char c)
{
    if (!KxFindAcrossLines(line, cursor, endOfInput, c, 1, [this] { Skip(); }))
        return false;
    Skip();
    return true;
}

// Reads the number that ends just before cursor by walking left over its characters; cursor itself
// stays where it is.
double KxbasicLINE::ReadRealBackward() const
{
    int start = cursor;
    while (start > 0 && RealCharP(static_cast<unsigned char>(At(start - 1))))
        --start;
    std::string text = line.substr(static_cast<size_t>(start), static_cast<size_t>(cursor - start));
    // Repeated points shrink one at a time until single: 1...5 becomes 1..5, then 1.5.
    for (size_t p; (p = text.find("..")) != std::string::npos;)
        text.erase(p, 1);
    return KxAtof(text);
}

void KxbasicLINE::SkipWord()
{
    const int size = static_cast<int>(line.size());
    while (cursor < size && !DelimiterP(line[static_cast<size_t>(cursor)]))
        ++cursor;
}

void KxbasicLINE::UnreadWord()
{
    KxBackOverWord(line, cursor, [this](char c) { return DelimiterP(c); });
}

// ---- reporting ------------------------------------------------------------------------------

bool KxbasicLINE::CountError()
{
    return KxCountReport(errorCount, errorLimit, true);
}

bool KxbasicLINE::CountWarning()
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

void KxbasicLINE::Report(bool error, std::u16string_view message)
{
    if (!(error ? CountError() : CountWarning()))
        return;
    KxmsgSTREAM& ms = StartReport(error, message);
    ms.PutText(KxLineNumberText(lineNumber));
    ms.PutText(line.c_str());
    ms.EndLine();
}

// Like Report, but spread over three output lines, with the position in the line given as well as
// its number.
void KxbasicLINE::ReportParse(bool error, std::u16string_view message)
{
    if (!(error ? CountError() : CountWarning()))
        return;
    KxmsgSTREAM& ms = StartReport(error, message);
    ms.EndLine();
    ms.PutText(u"         ").PutText(KxLinePositionText(lineNumber, cursor)).EndLine();
    ms.PutText(u"         ").PutText(line.c_str()).EndLine();
}

void KxbasicLINE::Error(std::u16string_view message)
{
    Report(true, message);
}
void KxbasicLINE::Warning(std::u16string_view message)
{
    Report(false, message);
}
void KxbasicLINE::ParseError(std::u16string_view message)
{
    ReportParse(true, message);
}
void KxbasicLINE::ParseWarning(std::u16string_view message)
{
    ReportParse(false, message);
}

// ---- writing --------------------------------------------------------------------------------

int KxbasicLINE::Room() const
{
    return kOutputWidth - cursor;
}

// Text beyond cursor is cut off first. Without an output stream the line is still emptied, so the
// Put methods work the same.
void KxbasicLINE::WriteLine()
{
    if (cursor < static_cast<int>(line.size()))
        line.resize(static_cast<size_t>(cursor));
    if (output) {
        output->write(line.data(), static_cast<std::streamsize>(line.size()));
        *output << lineEnd;
    }
    line.clear();
    cursor = 0;
}

void KxbasicLINE::PutItem(std::string_view text, int need)
{
    // An empty line is never written out: an item wider than a whole line goes in whole.
    if (Room() < need && cursor > 0)
        WriteLine();
    // Whatever stood after cursor is dropped, so an item put after SetCursor moved back replaces
    // the rest of the line.
    line.resize(static_cast<size_t>(cursor));
    line.append(text);
    cursor = static_cast<int>(line.size());
}

// Asks for one column more than the text, so a PutChar that follows still fits on the line. With
// Room() at 5, 1234 needs 5 and stays, while 12345 needs 6 and goes to a new line.
void KxbasicLINE::PutInt(int value)
{
    const std::string text = std::to_string(value);
    PutItem(text, static_cast<int>(text.size()) + 1);
}

void KxbasicLINE::PutReal(double value)
{
    const std::string text = KxRealLineText(value);
    PutItem(text, static_cast<int>(text.size()) + 1);
}

void KxbasicLINE::PutText(const char* text)
{
    if (!text)
        return;
    const std::string_view t(text);
    PutItem(t, static_cast<int>(t.size()) + 1);
}

void KxbasicLINE::PutStr(const Kxstr& text)
{
    if (text.Length() < 2)
        return;
    PutItem(text.View(), text.Length());
}

void KxbasicLINE::PutChar(char c)
{
    PutItem(std::string_view(&c, 1), 1);
}
