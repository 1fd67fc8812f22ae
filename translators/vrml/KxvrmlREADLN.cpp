/*
 * Splits VRML text into words, numbers, strings and bracketed lists on top of a general line
 * scanner. ReadLine takes bytes straight from the stream buffer and hands them out as lines or
 * pieces of lines; the other methods move the cursor through the current line and call ReadLine
 * when it is used up. Commas count as white space and # starts a comment. ReadHeader belongs
 * before the rest, as it sets the version and steps over the opening lines. Malformed values
 * either give false or throw KxvrmlTHROW, depending on the method.
 */
#include "translators/vrml/KxvrmlREADLN.h"

#include "foundation/KxprogSINK.h"
#include "foundation/KxrCOUNT.h"
#include "foundation/Kxstr.h"
#include "platform/KxwideTEXT.h"

#include <array>
#include <cmath>
#include <cwctype>
#include <istream>

namespace
{

// The position in this table is the code: KeywordCode gives index + 1, so DEF is 1 and
// TransformSeparator is 35, while 0 means no keyword. Inserting or moving a word shifts the codes
// behind it. The comparison is exact, including case.
constexpr std::array<std::u16string_view, 35> kKeywords = {
    u"DEF",
    u"USE",
    u"NULL",
    u"PROTO",
    u"EXTERNPROTO",
    u"ROUTE",
    u"Script",
    u"Transform",
    u"Group",
    u"Shape",
    u"Appearance",
    u"Material",
    u"Box",
    u"Cone",
    u"Cylinder",
    u"IndexedFaceSet",
    u"Color",
    u"Coordinate",
    u"Normal",
    u"IndexedLineSet",
    u"PointSet",
    u"Sphere",
    u"Cube",
    u"Extrusion",
    u"Coordinate3",
    u"Separator",
    u"MatrixTransform",
    u"Rotation",
    u"Scale",
    u"Translation",
    u"WWWAnchor",
    u"Anchor",
    u"Inline",
    u"Switch",
    u"TransformSeparator",
};

// Bytes of UTF-8 read at most for one piece: 2046 characters of up to three bytes each.
constexpr size_t kPieceBytes = KxvrmlREADLN::kPieceChars * 3;

} // namespace

KxvrmlREADLN::KxvrmlREADLN(std::istream* in) : KxwcharLINE(in, nullptr)
{
    skip = static_cast<SkipFn>(&KxvrmlREADLN::SkipSpace);
    delimiter = &KxvrmlREADLN::WordEndP;
    comment = u'#';
    terminator = u',';
}

// Hands out the next line, or the next piece of a long one. The loop first fills rest from the
// stream and on its next turn cuts a piece off it: 5000 ASCII characters come out as 2046, 2046
// and 908. The last line is returned with endOfInput still false; the call after it finds nothing
// and sets the flag, leaving line empty.
void KxvrmlREADLN::ReadLine()
{
    line.clear();
    cursor = 0;
    for (;;) {
        if (!rest.empty()) {
            const size_t n = std::min<size_t>(rest.size(), kPieceChars);
            line.assign(rest, 0, n);
            rest.erase(0, n);
            return;
        }
        std::streambuf* sb = input ? input->rdbuf() : nullptr;
        if (!sb || endOfInput) {
            endOfInput = true;
            return;
        }
        // The bytes up to the next line end; a very long line is taken in pieces.
        std::string bytes;
        using Traits = std::char_traits<char>;
        auto c = sb->sgetc();
        while (c != Traits::eof() && c != '\n' && c != '\r') {
            bytes.push_back(Traits::to_char_type(c));
            c = sb->snextc();
            // Bounds the memory for one go at 2046 * 3 * 8 = 49104 bytes. The byte in c is not yet
            // taken at this point, so the next go starts with it.
            if (bytes.size() >= kPieceBytes * 8)
                break;
        }
        size_t taken = bytes.size();
        const bool atEnd = c == Traits::eof();
        // Line ends: CR LF, LF or CR each end one line; the ends after the first are blank lines.
        int32_t ends = 0;
        // With "a", CR LF, LF, LF this counts three ends. One closes the line itself and two are
        // blank lines, kept in linesBehind, so the next line with text moves lineNumber on by 3.
        while (c == '\n' || c == '\r') {
            const bool cr = c == '\r';
            ++taken;
            c = sb->snextc();
            if (cr && c == '\n') {
                ++taken;
                c = sb->snextc();
            }
            ++ends;
        }
        KxGetProgSink().AddProgress(static_cast<double>(taken));
        // The loop above swallows the blank lines behind a text line, so no bytes here means blank
        // lines at the start of the input, or its end.
        if (bytes.empty()) {
            linesBehind += ends;
            if (atEnd || c == Traits::eof()) {
                // The stream buffer is read directly, which leaves the flags of the stream alone,
                // so the end is recorded on the stream by hand.
                endOfInput = true;
                input->setstate(std::ios_base::eofbit);
                return;
            }
            continue;
        }
        // Tests the value left by the previous go, before it is set anew below: the later parts of
        // one long line must not count as lines of their own.
        if (!continued)
            lineNumber += 1 + linesBehind;
        linesBehind = ends > 0 ? ends - 1 : 0;
        // A line longer than the bytes taken at once goes on in the next piece.
        continued = ends == 0 && !atEnd;
        rest = KxUtf8ToU16(bytes);
    }
}

// Tells whether the input stops with no separator or bracket after the cursor, so that the last
// word may be incomplete. With "1.2" left the answer is true, with "1.2 }" it is false. sgetc only
// peeks, so asking takes nothing from the input. A cursor at the very end of the last line gives
// true as well.
bool KxvrmlREADLN::EndsInWordP() const
{
    std::streambuf* sb = input ? input->rdbuf() : nullptr;
    if (!rest.empty() || (!endOfInput && sb && sb->sgetc() != std::char_traits<char>::eof()))
        return false;
    for (size_t i = static_cast<size_t>(cursor); i < line.size(); ++i) {
        const char16_t c = line[i];
        if (SeparatorP(c) || c == u'[' || c == u']' || c == u'{' || c == u'}')
            return false;
    }
    return true;
}

bool KxvrmlREADLN::SeparatorP(char16_t c) const
{
    return c == u',' || (c != 0 && SpaceP(c));
}

// Passes separators, line ends and comments, and answers true when it moved to another line that
// holds text.
bool KxvrmlREADLN::SkipSpace()
{
    bool readAny = false;
    for (;;) {
        const char16_t c = Current();
        if (SeparatorP(c)) {
            ++cursor;
            continue;
        }
        // Has to come before the line-end test: after the last line the cursor stays at a line end
        // and ReadLine returns at once, so the loop would not finish.
        if (endOfInput)
            break;
        if (AtLineEndP() || c == u'#') {
            ReadLine();
            readAny = true;
            continue;
        }
        break;
    }
    return readAny && !endOfInput;
}

// A full stop ends a word too, so in a name such as A.field the word stops after A.
bool KxvrmlREADLN::WordEndP(const KxwcharLINE&, char16_t c)
{
    return c == 0 || c == u',' || c == u'.' || c == u'[' || c == u']' || c == u'{' || c == u'}' ||
           KxwcharLINE::SpaceP(c);
}

// Accepts a first non-blank line with either of two signatures and leaves the cursor behind the
// header. unit is changed only when the mark line is followed by a readable factor; otherwise the
// caller's value stays.
bool KxvrmlREADLN::ReadHeader(KxlenUNIT& unit)
{
    for (;;) {
        while (!AtLineEndP() && SpaceP(Current()))
            ++cursor;
        if (!AtLineEndP())
            break;
        if (endOfInput)
            return false;
        ReadLine();
    }
    const std::u16string_view text = Line().substr(static_cast<size_t>(cursor));
    if (text.starts_with(u"#VRML V2.0"))
        version = 2;
    else if (text.starts_with(u"#VRML V1.0"))
        version = 1;
    else
        return false;
    ReadLine();
    if (!Line().starts_with(u"# File written by Quorlin"))
        return true;
    // One call loads the line after the mark, the second the line expected to hold "= factor".
    // ReadLine passes over blank lines, so they do not upset this count.
    ReadLine();
    ReadLine();
    while (Current() == u'#')
        ++cursor;
    if (!FindText(u"=")) {
        ReadLine();
        return true;
    }
    double factor = 0.0;
    if (GetReal(factor) == 0) {
        ReadLine();
        return true;
    }
    // The unit whose size in millimetres is the factor: base units in the order inches, feet,
    // metres, miles, each with the prefixes none, milli, centi, micro, kilo.
    unit = KxlenUNIT();
    // A factor of 25.4 matches inches without prefix at once (0.0254 * 1000); a factor of 1 passes
    // inches and feet and matches metres with milli. Without a match the unit stays
    // default-constructed.
    for (int base = KxlenUNIT::kInches; base <= KxlenUNIT::kMiles; ++base)
        for (int prefix = 0; prefix < KxlenUNIT::kPrefixCount; ++prefix) {
            const KxlenUNIT u(prefix, base);
            if (std::fabs(u.Size() * 1000.0 - factor) < 1e-4) {
                unit = u;
                return true;
            }
        }
    return true;
}

int32_t KxvrmlREADLN::KeywordCode(std::u16string_view word)
{
    if (word.empty())
        return 0;
    for (size_t i = 0; i < kKeywords.size(); ++i)
        if (kKeywords[i] == word)
            return static_cast<int32_t>(i) + 1;
    return 0;
}

// Keeps the word in statementWord even when it is no keyword. The end of the words (KxvrmlNoWord)
// is told apart from an unknown word (0).
int32_t KxvrmlREADLN::NextKeyword()
{
    Kxwstr word;
    statementWord.clear();
    if (GetWord(word) == 0)
        return KxvrmlNoWord;
    statementWord = word.View();
    return KeywordCode(word.View());
}

bool KxvrmlREADLN::ReadReals(double* out, int n)
{
    for (int i = 0; i < n; ++i)
        if (GetReal(out[i]) == 0)
            return false;
    return true;
}

bool KxvrmlREADLN::ReadBool(uint8_t& out)
{
    Kxwstr word;
    GetWord(word);
    if (word.View() == u"TRUE")
        out = 1;
    else if (word.View() == u"FALSE")
        out = 0;
    else
        throw KxvrmlTHROW{};
    return true;
}

// False means that no string starts here, and the cursor then stands at whatever does. A string
// still open at the end of the input counts as skipped.
bool KxvrmlREADLN::SkipString()
{
    SkipSpace();
    if (Current() != u'"')
        return false;
    ++cursor;
    for (;;) {
        if (AtLineEndP()) {
            if (endOfInput)
                return true;
            ReadLine();
            continue;
        }
        const char16_t c = Current();
        ++cursor;
        if (c == u'"')
            return true;
        // Steps over an escaped quote or backslash, so \" does not end the string. If the
        // backslash is last on its line, the next line has to be loaded before the character can
        // be tested.
        if (c == u'\\') {
            while (AtLineEndP() && !endOfInput)
                ReadLine();
            if (Current() == u'\\' || Current() == u'"')
                ++cursor;
        }
    }
}

// The caller has already taken the opening bracket, so depth starts at 0 and the closing one
// brings it to -1: in "a { b } c }" it runs 1, 0, -1. Only brackets of the given kind are counted,
// and those inside strings and comments are not. Input that ends first throws.
bool KxvrmlREADLN::SkipBlock(char16_t closing)
{
    char16_t opening = 0;
    if (closing == u'}')
        opening = u'{';
    else if (closing == u']')
        opening = u'[';
    else
        return false;
    int depth = 0;
    for (;;) {
        if (AtLineEndP()) {
            if (endOfInput)
                throw KxvrmlTHROW{};
            ReadLine();
            continue;
        }
        const char16_t c = Current();
        if (c == u'#') {
            cursor = static_cast<int>(line.size());
        } else if (c == u'"') {
            SkipString();
        } else if (c == opening) {
            ++depth;
            ++cursor;
        } else if (c == closing) {
            ++cursor;
            if (--depth < 0)
                return true;
        } else {
            ++cursor;
        }
    }
}

bool KxvrmlREADLN::SkipStrings()
{
    SkipSpace();
    if (Current() != u'[')
        return SkipString();
    ++cursor;
    SkipSpace();
    while (Current() != u']') {
        if (!SkipString())
            return false;
        SkipSpace();
    }
    ++cursor;
    return true;
}

bool KxvrmlREADLN::SkipPast(char16_t c)
{
    return SkipTo(c);
}

// Appends to out without clearing it. A bare number is taken as a list of one, and an element that
// is no number throws.
bool KxvrmlREADLN::ReadInts(std::vector<int32_t>& out)
{
    SkipSpace();
    int v = 0;
    if (Current() != u'[') {
        if (GetInt(v) == 0)
            throw KxvrmlTHROW{};
        out.push_back(v);
        return true;
    }
    SkipPast(u'[');
    while (Current() != u']') {
        if (GetInt(v) == 0)
            throw KxvrmlTHROW{};
        out.push_back(v);
        SkipSpace();
    }
    ++cursor;
    return true;
}

bool KxvrmlREADLN::ReadRealList(std::vector<double>& out)
{
    SkipSpace();
    double v = 0.0;
    if (Current() != u'[') {
        if (GetReal(v) == 0)
            throw KxvrmlTHROW{};
        out.push_back(v);
        return true;
    }
    SkipPast(u'[');
    while (Current() != u']') {
        if (GetReal(v) == 0)
            throw KxvrmlTHROW{};
        out.push_back(v);
        SkipSpace();
    }
    ++cursor;
    return true;
}

// Stores the tuples flat and their width in size: "[1 0 0, 0 1 0]" with n = 3 gives six values and
// size 3. n must lie between 1 and 4, the length of buf.
bool KxvrmlREADLN::ReadTuples(KxvrmlTUPLES& out, int n)
{
    out.size = n;
    double buf[4] = {0, 0, 0, 0};
    SkipSpace();
    if (Current() != u'[') {
        ReadReals(buf, n);
        out.values.insert(out.values.end(), buf, buf + n);
        return true;
    }
    SkipPast(u'[');
    while (Current() != u']') {
        if (GetReal(buf[0]) == 0)
            throw KxvrmlTHROW{};
        ReadReals(buf + 1, n - 1);
        out.values.insert(out.values.end(), buf, buf + n);
        SkipSpace();
    }
    ++cursor;
    return true;
}

bool KxvrmlREADLN::ReadStrings(std::vector<std::u16string>& out)
{
    auto one = [this, &out]() {
        SkipSpace();
        if (Current() != u'"')
            return false;
        const int start = cursor + 1;
        const int lineNo = lineNumber;
        SkipString();
        // SkipString may have loaded another line, and start then no longer points at the string's
        // text. Such a string is stored empty, so the number of entries stays right. For "a.wrl"
        // with its quote at 4, start is 5 and cursor ends at 11, which gives 5 characters; escapes
        // are kept as written.
        if (lineNumber == lineNo && cursor > start)
            out.emplace_back(
                Line().substr(static_cast<size_t>(start), static_cast<size_t>(cursor - 1 - start)));
        else
            out.emplace_back();
        return true;
    };
    SkipSpace();
    if (Current() != u'[')
        return one();
    ++cursor;
    SkipSpace();
    while (Current() != u']') {
        if (!one())
            return false;
        SkipSpace();
    }
    ++cursor;
    return true;
}
