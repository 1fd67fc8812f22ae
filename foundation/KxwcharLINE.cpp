#include "foundation/KxwcharLINE.h"

#include <istream>
#include <limits>
#include <ostream>
#include <string>

#include "foundation/KxnextTOKEN.h"
#include "foundation/KxbasicLINE.h"
#include "foundation/KxlineTEXT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxstr.h"
#include "platform/KxcNUMBERS.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kMaxRead = KxwcharLINE::kLineChars - 1;
constexpr int kMaxToken = 1023;
constexpr char16_t kReplacement = 0xFFFD;

bool DigitP(char16_t c) noexcept
{
    return c >= u'0' && c <= u'9';
}
bool IntCharP(char16_t c) noexcept
{
    return KxNumberStartP(c);
}
bool RealCharP(char16_t c) noexcept
{
    return KxNumberStartP(c) || c == u'E' || c == u'e';
}

uint64_t ParseUInt64(std::u16string_view run)
{
    size_t i = 0;
    bool negative = false;
    if (i < run.size() && (run[i] == u'+' || run[i] == u'-'))
        negative = run[i++] == u'-';
    uint64_t v = 0;
    bool overflow = false;
    for (; i < run.size() && DigitP(run[i]); ++i) {
        const uint64_t d = static_cast<uint64_t>(run[i] - u'0');
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10)
            overflow = true;
        if (!overflow)
            v = v * 10 + d;
    }
    if (overflow)
        return std::numeric_limits<uint64_t>::max();
    return negative ? uint64_t{0} - v : v;
}

// The status of a required value: 0 when it was read (or may be absent), else 10 after
// reporting "invalid value" with the line.
int RequiredStatus(KxwcharLINE& ln, bool satisfied)
{
    if (satisfied)
        return 0;
    ln.ReportLine(KxLoadString(62589));
    return 10;
}

} // namespace

KxwcharLINE::KxwcharLINE(std::istream* in, std::ostream* out) : input(in), output(out)
{
    line.reserve(kLineChars);
}

bool KxwcharLINE::SpaceP(char16_t c) noexcept
{
    return c != 0 && KxWideSpaceP(c);
}

bool KxwcharLINE::DefaultDelimiterP(const KxwcharLINE& ln, char16_t c)
{
    return c == u'\0' || SpaceP(c) || c == ln.comment || c == ln.terminator;
}

void KxwcharLINE::SetCursor(int pos) noexcept
{
    if (pos < 0)
        pos = 0;
    if (pos > static_cast<int>(line.size()))
        pos = static_cast<int>(line.size());
    cursor = pos;
}

// ---- input ----------------------------------------------------------------------------------

int KxwcharLINE::NextUnit()
{
    if (!pending.empty()) {
        const char16_t u = pending.back();
        pending.pop_back();
        return u;
    }
    std::streambuf* sb = input ? input->rdbuf() : nullptr;
    if (!sb)
        return -1;
    using Traits = std::char_traits<char>;
    const auto b0 = sb->sbumpc();
    if (b0 == Traits::eof())
        return -1;
    const unsigned lead = static_cast<unsigned char>(Traits::to_char_type(b0));
    if (lead < 0x80)
        return static_cast<int>(lead);
    int extra = 0;
    char32_t cp = 0;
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
        const auto b = sb->sgetc();
        if (b == Traits::eof())
            return kReplacement;
        const unsigned cont = static_cast<unsigned char>(Traits::to_char_type(b));
        if ((cont & 0xC0) != 0x80)
            return kReplacement; // the byte stays for the next character
        sb->sbumpc();
        cp = (cp << 6) | (cont & 0x3F);
    }
    const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    if (cp < 0x10000)
        return static_cast<int>(cp);
    cp -= 0x10000;
    pending.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    return static_cast<int>(0xD800 + (cp >> 10));
}

int KxwcharLINE::PeekUnit()
{
    const int u = NextUnit();
    if (u >= 0)
        UngetUnit(static_cast<char16_t>(u));
    return u;
}

void KxwcharLINE::ReadLine()
{
    line.clear();
    cursor = 0;
    if (!input || !input->rdbuf()) {
        endOfInput = true;
        return;
    }
    int u = PeekUnit();
    while (static_cast<int>(line.size()) < kMaxRead && u >= 0 && u != u'\n' && u != u'\r') {
        NextUnit();
        line.push_back(static_cast<char16_t>(u));
        u = PeekUnit();
    }
    if (line.empty() && u < 0) {
        endOfInput = true;
        input->setstate(std::ios_base::eofbit);
    }
    ++lineNumber;
    u = NextUnit();
    if (u == u'\r') {
        if (PeekUnit() == u'\n')
            NextUnit(); // CR LF is one line end
    } else if (u != u'\n' && !endOfInput) {
        // A cut line, or a last line without a line end. The rest of a cut line is the next line.
        Warning(KxLoadString(62492));
        if (u >= 0)
            UngetUnit(static_cast<char16_t>(u));
    }
}

bool KxwcharLINE::SkipEmptyLines()
{
    return KxSkipEmptyLines(*this);
}

// ---- getters --------------------------------------------------------------------------------

int KxwcharLINE::GetInt(int& value)
{
    Skip();
    const int n = ScanRun(IntCharP);
    if (n == 0)
        return 0;
    return KxTakeRun(line, cursor, n, value, [](std::u16string_view t) { return KxAtoi(t); });
}

int KxwcharLINE::GetUInt64(uint64_t& value)
{
    Skip();
    const int n = ScanRun(IntCharP);
    if (n == 0)
        return 0;
    return KxTakeRun(line, cursor, n, value, [](std::u16string_view t) { return ParseUInt64(t); });
}

int KxwcharLINE::GetReal(double& value)
{
    Skip();
    if (!KxNumberStartP(Current()))
        return 0;
    const int n = ScanRun(RealCharP);
    return KxTakeRun(line, cursor, n, value, [](std::u16string_view t) { return KxAtof(t); });
}

int KxwcharLINE::GetRealInLine(double& value)
{
    for (;;) {
        const char16_t c = Current();
        if (c == u'\0')
            break;
        if (!(SpaceP(c) || c == comment || c == terminator))
            break;
        ++cursor;
    }
    if (!KxNumberStartP(Current()))
        return 0;
    const int n = ScanRun(RealCharP);
    return KxTakeRun(line, cursor, n, value, [](std::u16string_view t) { return KxAtof(t); });
}

int KxwcharLINE::GetRealToken(double& value)
{
    Skip();
    const int n = ScanRun([this](char16_t c) { return !(SpaceP(c) || c == comment || c == terminator); });
    if (n == 0)
        return 0;
    return KxTakeRun(line, cursor, n, value, [](std::u16string_view t) { return KxAtof(t); });
}

int KxwcharLINE::GetNonNegInt(int& value)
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

int KxwcharLINE::GetWord(Kxwstr& word)
{
    Skip();
    const int n = ScanRun([this](char16_t c) { return !DelimiterP(c); });
    return KxTakeRun(line, cursor, n, word, [](std::u16string_view t) { return Kxwstr(t); });
}

int KxwcharLINE::GetToComment(Kxwstr& text)
{
    Skip();
    if (AtLineEndP() && endOfInput)
        return 0;
    const int n = ScanRun([this](char16_t c) { return c != comment; });
    int keep = n;
    while (keep > 0 && SpaceP(line[static_cast<size_t>(cursor + keep - 1)]))
        --keep;
    if (keep > 0)
        text =
            Kxwstr(std::u16string_view(line).substr(static_cast<size_t>(cursor), static_cast<size_t>(keep)));
    cursor += n;
    return keep;
}

int KxwcharLINE::GetToken(Kxwstr& token)
{
    const char16_t* start = line.c_str();
    const char16_t* p = start + cursor;
    std::u16string out;
    KxNextToken(p, out);
    cursor = static_cast<int>(p - start);
    if (out.size() > static_cast<size_t>(kMaxToken))
        out.resize(kMaxToken);
    token = Kxwstr(std::u16string_view(out));
    return static_cast<int>(out.size());
}

bool KxwcharLINE::FindText(std::u16string_view text)
{
    return KxFindAcrossLines(line, cursor, endOfInput, text, text.size(), [this] { Skip(); });
}

bool KxwcharLINE::SkipTo(char16_t c)
{
    if (!KxFindAcrossLines(line, cursor, endOfInput, c, 1, [this] { Skip(); }))
        return false;
    Skip();
    return true;
}

void KxwcharLINE::UnreadWord()
{
    KxBackOverWord(line, cursor, [this](char16_t c) { return DelimiterP(c); });
}

void KxwcharLINE::UnreadText(std::u16string_view text)
{
    // Overwrites the characters in front of the cursor; near the line start the text is inserted
    // so that it never reaches in front of the buffer.
    const int len = static_cast<int>(text.size());
    const int start = cursor >= len ? cursor - len : 0;
    line.replace(static_cast<size_t>(start), static_cast<size_t>(cursor - start), text);
    cursor = start;
}

void KxwcharLINE::NextChar()
{
    if (AtLineEndP())
        ReadLine();
    else
        ++cursor;
}

void KxwcharLINE::PrevChar()
{
    if (cursor > 0)
        --cursor;
}

double KxwcharLINE::GetRealReq(bool optional, int& status)
{
    double value = 0.0;
    const bool read = GetReal(value) > 0;
    status = RequiredStatus(*this, read || optional);
    return value;
}

int KxwcharLINE::GetIntReq(bool optional, int& status)
{
    int value = 0;
    const bool read = GetInt(value) > 0;
    status = RequiredStatus(*this, read || optional);
    return value;
}

int KxwcharLINE::GetTextReq(Kxwstr& text, bool optional, int& status)
{
    const int n = GetToken(text);
    status = RequiredStatus(*this, !text.EmptyP() || optional);
    return n;
}

// ---- reporting ------------------------------------------------------------------------------

bool KxwcharLINE::CountError()
{
    return KxCountReport(errorCount, errorLimit, true);
}
bool KxwcharLINE::CountWarning()
{
    return KxCountReport(warningCount, warningLimit, false);
}

void KxwcharLINE::Report(bool error, std::u16string_view message)
{
    if (!(error ? CountError() : CountWarning()))
        return;
    KxmsgSTREAM& ms = KxGetMsgStream();
    if (error)
        ms.PutErrorTag();
    else
        ms.PutWarningTag();
    ms.PutText(message).PutText(KxLineNumberText(lineNumber)).PutText(line.c_str()).EndLine();
}

void KxwcharLINE::Error(std::u16string_view message)
{
    Report(true, message);
}
void KxwcharLINE::Warning(std::u16string_view message)
{
    Report(false, message);
}

void KxwcharLINE::ParseError(std::u16string_view message)
{
    if (!CountError())
        return;
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutErrorTag().PutText(message).EndLine();
    ms.PutText(u"         ").PutText(KxLinePositionText(lineNumber, cursor)).EndLine();
    ms.PutText(u"         ").PutText(line.c_str()).EndLine();
}

void KxwcharLINE::ReportLine(std::u16string_view message)
{
    KxGetMsgStream().PutErrorTag().PutText(message).PutText(u":  ").PutText(line.c_str()).EndLine();
}

// ---- writing --------------------------------------------------------------------------------

int KxwcharLINE::Room() const
{
    return lineWidth - cursor;
}

void KxwcharLINE::WriteLine()
{
    if (cursor < static_cast<int>(line.size()))
        line.resize(static_cast<size_t>(cursor));
    if (output) {
        const std::string bytes = KxU16ToUtf8(line);
        output->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        output->put('\n');
    }
    line.clear();
    cursor = 0;
}

void KxwcharLINE::PutItem(std::u16string_view text, int need)
{
    // An empty line is never written out: an item wider than a whole line goes in whole.
    if (Room() < need && cursor > 0)
        WriteLine();
    line.resize(static_cast<size_t>(cursor));
    line.append(text);
    cursor = static_cast<int>(line.size());
}

void KxwcharLINE::PutInt(int value)
{
    const std::string s = std::to_string(value);
    const std::u16string text(s.begin(), s.end());
    PutItem(text, static_cast<int>(text.size()) + 1);
}

void KxwcharLINE::PutReal(double value)
{
    const std::string s = KxRealLineText(value);
    const std::u16string text(s.begin(), s.end());
    PutItem(text, static_cast<int>(text.size()) + 1);
}

void KxwcharLINE::PutText(const char16_t* text)
{
    if (!text)
        return;
    const std::u16string_view t(text);
    PutItem(t, static_cast<int>(t.size()) + 1);
}

// ---- KxtextINPUTln --------------------------------------------------------------------------

KxtextINPUTln::KxtextINPUTln(std::u16string_view text) : KxwcharLINE(nullptr, nullptr)
{
    line.assign(text.substr(0, static_cast<size_t>(kMaxRead)));
    comment = u'\x02';
}

void KxtextINPUTln::ReadLine()
{
    endOfInput = true;
}
