#include "translators/xt/KxxtLN.h"

#include "foundation/KxlineTEXT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "translators/xt/KxpsSCHEMA.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace
{

// The characters of node type and field names.
bool NameStartP(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool NameCharP(char c)
{
    return NameStartP(c) || (c >= '0' && c <= '9');
}

constexpr size_t kChunk = 512;
constexpr int kStrFormatError = 62552; // "ファイル・フォーマット・エラー"
constexpr int kMaxHeaderText = 1024;   // longest counted text of the text header that is skipped
constexpr int32_t kErrorLimit = 1;     // one bad value ends the read
constexpr std::u16string_view kReportIndent = u"         ";

bool WhiteP(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 127;
}

bool DigitP(char c)
{
    return c >= '0' && c <= '9';
}

int32_t ParseDecimal(std::string_view s)
{
    size_t k = 0;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t'))
        ++k;
    bool negative = false;
    if (k < s.size() && (s[k] == '-' || s[k] == '+'))
        negative = s[k++] == '-';
    int64_t v = 0;
    for (; k < s.size() && DigitP(s[k]); ++k)
        v = std::min<int64_t>(v * 10 + (s[k] - '0'), INT32_MAX);
    return static_cast<int32_t>(negative ? -v : v);
}

} // namespace

bool KxParseSchemaKey(std::string_view key, KxxtSCHEMAkey& out)
{
    if (key.substr(0, 4) != "SCH_")
        return false;
    const std::string_view rest = key.substr(4);
    const size_t first = rest.find('_');
    if (first == std::string_view::npos)
        return false;
    out.modeller = ParseDecimal(rest.substr(0, first));
    const std::string_view tail = rest.substr(first + 1);
    const size_t second = tail.find('_');
    out.schema = ParseDecimal(tail.substr(0, second));
    out.base = second == std::string_view::npos ? 0 : ParseDecimal(tail.substr(second + 1));
    return true;
}

namespace
{

// The key of a schema whose layout this reader does not know is said as such, with its number;
// quiet then tells the caller the case is reported. A newer schema read with the layout of an
// earlier one of its family is warned of.
bool ApplyKeyOrSayTooNew(KxmsgSTREAM& ms, std::string_view key, KxpsSCHEMAset& set, KxpsSCHEMA*& version,
                         int32_t& base, bool& quiet)
{
    KxxtSCHEMAkey k;
    const bool parsed = KxParseSchemaKey(key, k);
    const std::u16string text(key.begin(), key.end());
    if (KxXtApplySchemaKey(key, set, version, base)) {
        if (parsed && k.base == 0 && k.schema > kXtMaxSchemaNumber && version->schemaNumber != k.schema)
            ms.PutWarningTag()
                .PutText(u"the file's schema ")
                .PutText(text)
                .PutText(u" is read with the layout of schema ")
                .PutInt(version->schemaNumber)
                .PutText(u", the newest this reader knows below it")
                .EndLine();
        return true;
    }
    if (parsed && std::max(k.schema, k.base) > kXtMaxSchemaNumber) {
        const int32_t number = std::max(k.schema, k.base);
        ms.PutErrorTag()
            .PutText(KxLoadString(kStrFormatError))
            .PutText(u": the file's schema ")
            .PutText(text)
            .PutText(u" (")
            .PutInt(number)
            .PutText(u") is newer than this reader reads (")
            .PutInt(kXtMaxSchemaNumber)
            .PutText(u" at most");
        if (const int32_t first = set.FirstNewerVersion(); first != 0)
            ms.PutText(u", or from ").PutInt(first).PutText(u" on");
        ms.PutText(u")").EndLine();
        quiet = true;
    }
    return false;
}

} // namespace

bool KxXtApplySchemaKey(std::string_view key, KxpsSCHEMAset& set, KxpsSCHEMA*& version, int32_t& base)
{
    KxxtSCHEMAkey k;
    if (!KxParseSchemaKey(key, k))
        return false;
    KxpsSCHEMA* v = set.FindVersion(k.schema, k.base);
    if (!v)
        return false;
    v->SetFileKey(k.modeller, k.schema, k.base);
    version = v;
    base = k.base;
    return true;
}

// ---- shared input ------------------------------------------------------------------------------

KxxtLN::KxxtLN(const KxioCONTEXT& context, std::istream& input, int64_t bytes)
    : io(context), in(input), size(bytes)
{
}

void KxxtLN::CountProgress(size_t n)
{
    io.progress.AddProgress(static_cast<double>(n));
}

bool KxxtLN::Fill()
{
    char chunk[kChunk];
    in.read(chunk, kChunk);
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0)
        return false; // the last chunk stays for the report of the end
    if (pos > 0) {
        buf.erase(0, pos);
        bufStart += static_cast<int64_t>(pos);
        pos = 0;
    }
    ++chunks;
    consumed += static_cast<int64_t>(got);
    CountProgress(got);
    if (binary) {
        buf.append(chunk, got);
    } else {
        // Line ends are no separators: the text is one stream of characters.
        for (size_t k = 0; k < got; ++k)
            if (chunk[k] == '\n')
                lineStarts.push_back(bufStart + static_cast<int64_t>(buf.size()));
            else if (chunk[k] != '\r')
                buf.push_back(chunk[k]);
    }
    return true;
}

bool KxxtLN::Need(size_t n)
{
    while (buf.size() - pos < n)
        if (!Fill())
            return false;
    return true;
}

bool KxxtLN::SkipWhite()
{
    for (;;) {
        while (pos < buf.size() && WhiteP(buf[pos]))
            ++pos;
        if (pos < buf.size())
            return true;
        if (!Fill())
            return false;
    }
}

bool KxxtLN::FindText(std::string_view text)
{
    for (;;) {
        const size_t at = buf.find(text, pos);
        if (at != std::string::npos) {
            pos = at;
            return true;
        }
        // Keep what could be the start of the text across the refill.
        if (buf.size() - pos >= text.size())
            pos = buf.size() - (text.size() - 1);
        if (!Fill())
            return false;
    }
}

bool KxxtLN::RewindToStart()
{
    in.clear();
    in.seekg(0);
    buf.clear();
    pos = 0;
    consumed = 0;
    endFlag = false;
    errors = 0;
    chunks = 0;
    valueStart = false;
    trailByte = false;
    lineStarts.clear();
    bufStart = 0;
    linesBehind = 0;
    return static_cast<bool>(in);
}

int64_t KxxtLN::LineAt(size_t place)
{
    const int64_t at = bufStart + static_cast<int64_t>(std::min(place, buf.size()));
    while (!lineStarts.empty() && lineStarts.front() <= at) {
        lineStarts.pop_front();
        ++linesBehind;
    }
    return linesBehind + 1;
}

void KxxtLN::Fail(std::u16string_view message)
{
    // The first error writes "too many errors" and then its own report; later ones only throw.
    if (!quiet && KxCountReport(errors, kErrorLimit, true))
        Report(message, false);
    throw KxxtIOthrow{};
}

void KxxtLN::FailQuietly()
{
    errors = std::max(errors, kErrorLimit + 1);
    throw KxxtIOthrow{};
}

void KxxtLN::FailToken(std::u16string_view message)
{
    if (!quiet && KxCountReport(errors, kErrorLimit, true))
        Report(message, true);
    throw KxxtIOthrow{};
}

void KxxtLN::Report(std::u16string_view message, bool token)
{
    // The chunk as it stands in the buffer: what was kept of the previous one and what followed.
    // A zero byte in it would end the text early: it shows as a blank.
    std::string text = buf;
    std::replace(text.begin(), text.end(), '\0', ' ');
    KxmsgSTREAM& ms = io.messages;
    ms.PutErrorTag().PutText(message);
    if (!token) {
        ms.PutText(KxLineNumberText(chunks)).PutText(text.c_str()).EndLine();
        return;
    }
    ms.EndLine();
    const int32_t at = static_cast<int32_t>(std::min<size_t>(pos, INT32_MAX));
    ms.PutText(kReportIndent).PutText(KxLinePositionText(chunks, at)).EndLine();
    ms.PutText(kReportIndent).PutText(text.c_str()).EndLine();
}

void KxxtLN::FailAtEnd()
{
    // The read frame says where the input ended: a file cut short is no malformed value.
    endFlag = true;
    throw KxxtIOthrow{};
}

// ---- text values -------------------------------------------------------------------------------

int64_t KxxtLN::IntegerToken(bool count, bool mayEnd)
{
    if (!SkipWhite())
        FailAtEnd();
    tokenStart = pos;
    if (buf[pos] == '?') {
        ++pos;
        valueStart = true;
        return kXtUnsetInt;
    }
    size_t k = 0;
    for (;;) {
        if (pos + k >= buf.size() && !Need(k + 1))
            break;
        const char c = buf[pos + k];
        if (!DigitP(c) && c != '-')
            break;
        ++k;
    }
    const bool more = Need(k + 1);
    // A token that runs into the end of the input may have lost its last digits.
    if (k > 0 && !more && !mayEnd)
        FailAtEnd();
    if (k == 0 || (more && !WhiteP(buf[pos + k])))
        FailToken(KxLoadString(KxstrSyntaxError));
    int64_t v = 0;
    const char* first = buf.data() + pos;
    const auto [end, ec] = std::from_chars(first, first + k, v);
    if (ec != std::errc() || end != first + k || v < INT32_MIN || v > INT32_MAX)
        FailToken(KxLoadString(KxstrSyntaxError));
    if (count && v < 0 && v != kXtUnsetInt)
        FailToken(KxLoadString(KxstrSyntaxError)); // the position stays at the minus sign
    tokenStart = pos; // a refill above may have moved the token to the buffer's start
    pos += k;
    valueStart = true;
    return v;
}

int KxxtLN::ReadNodeType(int32_t& v)
{
    // The terminator's node type may be the last token of the input.
    v = static_cast<int32_t>(IntegerToken(true, true));
    return 1;
}

int KxxtLN::ReadVarCount(int32_t& v)
{
    v = static_cast<int32_t>(IntegerToken(true));
    return 1;
}

int KxxtLN::ReadNodeIndex(int32_t& v)
{
    v = static_cast<int32_t>(IntegerToken(true));
    return 1;
}

int KxxtLN::ReadByte(int32_t& v)
{
    v = static_cast<int32_t>(IntegerToken(true));
    return 1;
}

int KxxtLN::ReadShort(int32_t& v)
{
    const int64_t x = IntegerToken(false);
    if (x < INT16_MIN || x > INT16_MAX) {
        pos = tokenStart; // the report points at the token
        FailToken(KxLoadString(KxstrSyntaxError));
    }
    v = static_cast<int32_t>(x);
    return 1;
}

int KxxtLN::ReadInt(int32_t& v)
{
    v = static_cast<int32_t>(IntegerToken(false));
    return 1;
}

int KxxtLN::ReadReal(double& v)
{
    if (!SkipWhite())
        FailAtEnd();
    if (buf[pos] == '?') {
        ++pos;
        valueStart = true;
        v = kXtUnsetReal;
        return 1;
    }
    if (!DigitP(buf[pos]) && buf[pos] != '-' && buf[pos] != '.')
        FailToken(KxLoadString(KxstrSyntaxError));
    size_t k = 0;
    int points = 0;
    for (;;) {
        if (pos + k >= buf.size() && !Need(k + 1))
            break;
        const char c = buf[pos + k];
        // A plus sign only as the sign of an exponent ("1.E+015").
        const bool exponentSign = c == '+' && k > 0 && (buf[pos + k - 1] == 'E' || buf[pos + k - 1] == 'e');
        if (!DigitP(c) && c != '-' && c != '.' && c != 'E' && c != 'e' && !exponentSign)
            break;
        points += c == '.';
        ++k;
    }
    const bool more = Need(k + 1);
    if (!more)
        FailAtEnd(); // the number may have lost its last digits
    if (!WhiteP(buf[pos + k]))
        FailToken(KxLoadString(KxstrSyntaxError));
    std::string token(buf, pos, k);
    if (points > 1)
        for (size_t at; (at = token.find("..")) != std::string::npos;)
            token.erase(at, 1);
    double x = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), x);
    if (ec != std::errc() || end != token.data() + token.size())
        FailToken(KxLoadString(KxstrSyntaxError));
    pos += k;
    valueStart = true;
    v = x;
    return 1;
}

int KxxtLN::ReadLogical(bool& v)
{
    if (!SkipWhite())
        FailAtEnd();
    const char c = buf[pos];
    if (c == 'T' || c == 't')
        v = true;
    else if (c == 'F' || c == 'f')
        v = false;
    else
        FailToken(KxLoadString(KxstrSyntaxError));
    ++pos;
    valueStart = true;
    return 1;
}

int KxxtLN::ReadChar(char& c)
{
    if (!Need(1))
        FailAtEnd();
    if (valueStart) {
        valueStart = false;
        if (buf[pos] == ' ') {
            ++pos;
            if (!Need(1))
                FailAtEnd();
        }
    }
    c = buf[pos++];
    return 1;
}

int KxxtLN::ReadString(std::string& s)
{
    const int64_t n = IntegerToken(false);
    if (n < 0 || n > size) {
        pos = tokenStart;
        FailToken(KxLoadString(KxstrSyntaxError));
    }
    s.clear();
    for (int64_t k = 0; k < n; ++k) {
        char c = 0;
        ReadChar(c);
        s.push_back(c);
    }
    valueStart = false;
    return 1;
}

bool KxxtLN::AtCleanEnd()
{
    if (!SkipWhite() || buf[pos] != '0')
        return false;
    ++pos;
    for (;;) {
        while (pos < buf.size()) {
            if (!WhiteP(buf[pos]))
                return false;
            ++pos;
        }
        if (!Fill())
            return true;
    }
}

bool KxxtLN::NextIsName()
{
    // A length of digits, one blank and a letter.
    if (!SkipWhite())
        return false;
    size_t j = 0;
    int64_t n = 0;
    while (j < 6 && Need(j + 1) && buf[pos + j] >= '0' && buf[pos + j] <= '9')
        n = n * 10 + (buf[pos + j++] - '0');
    return j > 0 && n > 0 && Need(j + 2) && buf[pos + j] == ' ' && NameStartP(buf[pos + j + 1]);
}

bool KxxtLN::TakeUnchangedMark()
{
    if (!SkipWhite())
        return false;
    if (!Need(4))
        return false;
    if (buf.compare(pos, 3, "255") != 0 || !WhiteP(buf[pos + 3]))
        return false;
    pos += 3;
    valueStart = true;
    return true;
}

void KxxtLN::SkipUserValue()
{
    IntegerToken(false);
}

bool KxxtLN::ReadHeader(KxpsSCHEMAset& set, KxpsSCHEMA*& version, int32_t& userFieldSize, bool& quiet)
{
    quiet = false;
    version = nullptr;
    // A file without header section starts with its schema key record; one whose header begins
    // ("**") but never ends is cut inside it (the reader stays at the end of the input).
    if (!FindText("END_OF_HEADER")) {
        char start[2] = {};
        in.clear();
        in.seekg(0);
        if (in.read(start, 2) && start[0] == '*' && start[1] == '*') {
            endFlag = true;
            return false;
        }
        if (!RewindToStart())
            return false;
    }
    // The text record "T" n ":" ... of n characters that starts with the colon.
    if (!FindText("T"))
        return false;
    ++pos;
    const int64_t n = IntegerToken(false);
    if (n < 1 || n > kMaxHeaderText || !FindText(":"))
        return false;
    ++pos;
    if (!Need(static_cast<size_t>(n - 1)))
        return false;
    pos += static_cast<size_t>(n - 1);
    valueStart = false;
    const int64_t k = IntegerToken(true);
    if (k < 1 || k > kXtMaxKeyLength)
        return false;
    std::string key;
    for (int64_t j = 0; j < k; ++j) {
        char c = 0;
        ReadChar(c);
        key.push_back(c);
    }
    int32_t base = 0;
    if (!ApplyKeyOrSayTooNew(io.messages, key, set, version, base, quiet))
        return false;
    if (base != 0)
        IntegerToken(true);
    const int64_t u = IntegerToken(false);
    if (u < 0 || u > kXtMaxUserFieldSize)
        return false;
    userFieldSize = static_cast<int32_t>(u);
    return true;
}

int KxxtLN::ReadValue(const KxpsFIELDdesc& field, int nodeType, KxxtVALUE& out)
{
    out.nine = false;
    int32_t iv = 0;
    bool lv = false;
    switch (field.type) {
    case 'c':
        ReadChar(out.c);
        if (binary || nodeType != 84)
            return 1;
        if (trailByte) {
            trailByte = false;
            return 1;
        }
        if (static_cast<unsigned char>(out.c) & 0x80) {
            trailByte = true;
            return 1;
        }
        if (out.c == '\\') {
            ReadChar(out.c);
            switch (out.c) {
            case 'n':
                out.c = '\n';
                break;
            case 'r':
                out.c = '\r';
                break;
            case '0':
                out.c = '\0';
                break;
            case '9':
                out.nine = true;
                break;
            default:
                break;
            }
        }
        return 1;
    case 'u':
        ReadByte(iv);
        out.i = iv;
        return 1;
    case 'l':
        ReadLogical(lv);
        out.i = lv ? 1 : 0;
        return 1;
    case 'n':
    case 'w':
        ReadShort(iv);
        out.i = iv;
        return 1;
    case 'd':
    case 't':
        ReadInt(iv);
        out.i = iv;
        return 1;
    case 'p':
        ReadNodeIndex(iv);
        out.i = iv;
        return 1;
    case 'f':
        return ReadReal(out.r[0]);
    case 'i':
    case 'v':
    case 'h': {
        const int n = field.type == 'i' ? 2 : 3;
        ReadReal(out.r[0]);
        for (int k = 1; k < n; ++k) {
            if (!binary && out.r[0] == kXtUnsetReal)
                out.r[k] = kXtUnsetReal;
            else
                ReadReal(out.r[k]);
        }
        return 1;
    }
    case 'b': {
        double dropped = 0;
        ReadReal(dropped);
        if (binary || dropped != kXtUnsetReal)
            for (int k = 1; k < 6; ++k)
                ReadReal(dropped);
        return 1;
    }
    default:
        FailToken(KxLoadString(KxstrSyntaxError));
    }
}

// ---- binary ------------------------------------------------------------------------------------

void KxxtBINln::Report(std::u16string_view message, bool)
{
    io.messages.PutErrorTag()
        .PutText(message)
        .PutText(u" @ byte ")
        .PutInt(static_cast<int>(std::min<int64_t>(Consumed(), INT32_MAX)))
        .EndLine();
}

KxxtBINln::KxxtBINln(const KxioCONTEXT& context, std::istream& input, int64_t bytes)
    : KxxtLN(context, input, bytes)
{
    binary = true;
}

uint64_t KxxtBINln::Take(size_t n)
{
    if (!Need(n))
        FailAtEnd();
    uint64_t v = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(buf.data() + pos);
    if (order == 2)
        for (size_t k = n; k-- > 0;)
            v = (v << 8) | p[k];
    else
        for (size_t k = 0; k < n; ++k)
            v = (v << 8) | p[k];
    pos += n;
    return v;
}

int KxxtBINln::ReadNodeType(int32_t& v)
{
    v = static_cast<int16_t>(Take(2));
    return 1;
}

int KxxtBINln::ReadVarCount(int32_t& v)
{
    v = static_cast<int32_t>(Take(4));
    if (v < 0)
        Fail(KxLoadString(kStrFormatError));
    return 1;
}

int KxxtBINln::ReadNodeIndex(int32_t& v)
{
    const int32_t s1 = static_cast<int16_t>(Take(2));
    if (s1 >= 0) {
        v = s1 - 1;
        return 1;
    }
    const int32_t s2 = static_cast<int16_t>(Take(2));
    const int64_t index = int64_t(s2) * 32767 + (-s1) - 1;
    if (index < 0 || index > INT32_MAX)
        Fail(KxLoadString(kStrFormatError));
    v = static_cast<int32_t>(index);
    return 1;
}

int KxxtBINln::ReadByte(int32_t& v)
{
    v = static_cast<int8_t>(Take(1));
    return 1;
}

int KxxtBINln::ReadChar(char& c)
{
    c = static_cast<char>(Take(1));
    return 1;
}

int KxxtBINln::ReadLogical(bool& v)
{
    v = Take(1) == 1;
    return 1;
}

int KxxtBINln::ReadShort(int32_t& v)
{
    v = static_cast<int16_t>(Take(2));
    return 1;
}

int KxxtBINln::ReadInt(int32_t& v)
{
    v = static_cast<int32_t>(Take(4));
    return 1;
}

int KxxtBINln::ReadReal(double& v)
{
    v = std::bit_cast<double>(Take(8));
    return 1;
}

int KxxtBINln::ReadString(std::string& s)
{
    const int n = static_cast<int8_t>(Take(1));
    s.clear();
    if (n <= 0)
        return 0;
    if (!Need(static_cast<size_t>(n)))
        FailAtEnd();
    s.assign(buf, pos, static_cast<size_t>(n));
    pos += static_cast<size_t>(n);
    return 1;
}

bool KxxtBINln::AtCleanEnd()
{
    // The binary form ends with the terminator record; nothing may follow it.
    return !Need(1);
}

bool KxxtBINln::NextIsName()
{
    // A length byte, then as many characters of a name.
    if (!Need(2))
        return false;
    const int n = static_cast<int8_t>(buf[pos]);
    if (n <= 0 || !Need(static_cast<size_t>(n) + 1) || !NameStartP(buf[pos + 1]))
        return false;
    for (int k = 2; k <= n; ++k)
        if (!NameCharP(buf[pos + static_cast<size_t>(k)]))
            return false;
    return true;
}

bool KxxtBINln::TakeUnchangedMark()
{
    if (!Need(1) || static_cast<unsigned char>(buf[pos]) != 0xFF)
        return false;
    ++pos;
    return true;
}

void KxxtBINln::SkipUserValue()
{
    Take(4);
}

bool KxxtBINln::ReadHeader(KxpsSCHEMAset& set, KxpsSCHEMA*& version, int32_t& userFieldSize, bool& quiet)
{
    quiet = false;
    version = nullptr;
    const std::string marker = "**END_OF_HEADER" + std::string(53, '*');
    if (!FindText(marker)) {
        quiet = true;
        io.messages.PutErrorTag().PutText(u"File has no solid geometry information.").EndLine();
        return false;
    }
    pos += marker.size();
    Need(128);
    const size_t look = std::min<size_t>(30, buf.size() - pos);
    std::string_view mark(buf.data() + pos, look);
    mark = mark.substr(0, mark.find('\0'));
    if (mark.find("+PS") != std::string_view::npos)
        order = 0;
    else if (mark.find("PS") != std::string_view::npos)
        order = 1;
    else if (mark.find('B') != std::string_view::npos)
        order = 2;
    else {
        quiet = true;
        io.messages.PutErrorTag().PutText(u"Compressed file not handled.").EndLine();
        return false;
    }
    if (look < 30)
        return false;
    pos += 30;
    // The key and the length before it must lie within the bytes at hand.
    Need(256);
    const size_t at = buf.find("SCH_", pos);
    if (at == std::string::npos || at < pos + 4)
        return false;
    pos = at - 4;
    const auto length = static_cast<int32_t>(Take(4));
    if (length < 5 || length > kXtMaxKeyLength || !Need(static_cast<size_t>(length)))
        return false;
    const std::string key(buf, pos, static_cast<size_t>(length));
    pos += static_cast<size_t>(length);
    int32_t base = 0;
    if (!ApplyKeyOrSayTooNew(io.messages, key, set, version, base, quiet))
        return false;
    if (base != 0)
        Take(2);
    const auto u = static_cast<int32_t>(Take(4));
    if (u < 0 || u > kXtMaxUserFieldSize)
        return false;
    userFieldSize = u;
    return true;
}
