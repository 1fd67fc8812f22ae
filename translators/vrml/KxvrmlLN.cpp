/*
 * Turns the bytes of a VRML stream into the words, numbers, strings and lists that a parser asks
 * for, one piece of a line at a time. TakeBytes moves bytes from the stream into rest, PieceLength
 * picks a cut that splits no token, and ReadLine puts that piece into line, where cursor walks.
 * SkipSpace calls ReadLine whenever a piece or a comment ends, so callers rarely see line ends.
 * ReadHeader comes first, since it finds the version and the unit and leaves the cursor behind the
 * header. Malformed values and endless runs throw KxvrmlTHROW, while an absent string is reported
 * as false.
 */
#include "translators/vrml/KxvrmlLN.h"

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

// KeywordCode returns the position in this table plus one (DEF is 1, USE is 2, TransformSeparator
// is 35), so an entry inserted or moved changes the codes of those behind it.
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

// Bytes of a line read from the stream at once (whole characters: a few bytes more end the last).
constexpr size_t kChunkBytes = 8192;

} // namespace

KxvrmlREADLN::KxvrmlREADLN(std::istream* in, KxprogSINK* progress)
    : KxwcharLINE(in, nullptr), progress(progress)
{
    // These members set the inherited scanner to VRML's rules: the skip function crosses line ends
    // and comments.
    skip = static_cast<SkipFn>(&KxvrmlREADLN::SkipSpace);
    delimiter = &KxvrmlREADLN::WordEndP;
    comment = u'#';
    terminator = u',';
}

// Appends the next chunk of the current source line to rest. lineOpen stays true only when the
// chunk limit stopped the read before the line's end. Without a stream nothing is added and the
// line counts as closed.
void KxvrmlREADLN::TakeBytes()
{
    using Traits = std::char_traits<char>;
    std::streambuf* sb = input ? input->rdbuf() : nullptr;
    const bool wasOpen = lineOpen;
    lineOpen = false;
    if (!sb)
        return;
    std::string bytes;
    auto c = sb->sgetc();
    // From 8192 bytes on, the chunk stops in front of the first byte that is not a UTF-8
    // continuation byte (10xxxxxx). Malformed text made of continuation bytes alone is cut at
    // 8196, so the chunk stays bounded.
    while (c != Traits::eof() && c != '\n' && c != '\r') {
        // A chunk ends in front of a byte that starts a character, so none is cut in two.
        if (bytes.size() >= kChunkBytes &&
            ((static_cast<unsigned char>(Traits::to_char_type(c)) & 0xC0) != 0x80 ||
             bytes.size() >= kChunkBytes + 4)) {
            lineOpen = true;
            break;
        }
        bytes.push_back(Traits::to_char_type(c));
        c = sb->snextc();
    }
    size_t taken = bytes.size();
    // Line ends: CR LF, LF or CR each end one line; the ends after the first are blank lines
    // (all of them when no character came before).
    int32_t ends = 0;
    while (!lineOpen && (c == '\n' || c == '\r')) {
        const bool cr = c == '\r';
        ++taken;
        c = sb->snextc();
        if (cr && c == '\n') {
            ++taken;
            c = sb->snextc();
        }
        ++ends;
    }
    // For "a", LF, LF, LF the three ends add 2, since the first one closes the line of "a". Two
    // ends with no character before them add 2.
    if (ends > 0)
        linesBehind += wasOpen || !bytes.empty() ? ends - 1 : ends;
    if (progress)
        progress->AddProgress(static_cast<double>(taken));
    // Dropping the consumed front keeps rest from growing with a long line. It also moves the
    // text, so a view or an offset into rest does not outlive a call of this method.
    if (restAt > 0) {
        rest.erase(0, restAt);
        restAt = 0;
    }
    rest += KxUtf8ToU16(bytes);
}

bool KxvrmlREADLN::StartLine()
{
    rest.clear();
    restAt = 0;
    for (;;) {
        std::streambuf* sb = input ? input->rdbuf() : nullptr;
        if (!sb || sb->sgetc() == std::char_traits<char>::eof()) {
            // The bytes are read through the stream buffer, which leaves the stream's own state
            // alone, so the end is recorded here.
            if (input)
                input->setstate(std::ios_base::eofbit);
            return false;
        }
        // The blank lines this read counts lie behind the line it starts.
        const int32_t behind = linesBehind;
        TakeBytes();
        if (RestSize() > 0 || lineOpen) {
            lineNumber += 1 + behind;
            linesBehind -= behind;
            return true;
        }
    }
}

// Gives how many characters of rest the next piece takes. A remainder of up to kPieceChars goes
// out whole; a longer one is cut beside a separator, so a word or number is never split.
size_t KxvrmlREADLN::PieceLength()
{
    const size_t piece = kPieceChars;
    // Reading on until rest holds more than one piece makes r[piece] exist for the test of the cut
    // below.
    while (lineOpen && RestSize() <= piece)
        TakeBytes();
    const std::u16string_view r = std::u16string_view(rest).substr(restAt);
    if (r.size() <= piece)
        return r.size();
    // The longest piece that ends at a separator or in front of one.
    for (size_t n = piece; n > 0; --n)
        if (SeparatorP(r[n - 1]) || SeparatorP(r[n]))
            return n;
    // A run without separators longer than a piece: it is one piece up to its end.
    size_t from = piece;
    // Each round resumes the search where the last one stopped, and takes the view anew because
    // TakeBytes changes rest. The kTokenChars limit keeps a file without separators from being
    // loaded into memory whole.
    for (;;) {
        const std::u16string_view t = std::u16string_view(rest).substr(restAt);
        size_t n = from;
        while (n < t.size() && !SeparatorP(t[n]))
            ++n;
        if (n > static_cast<size_t>(kTokenChars))
            break;
        if (n < t.size())
            return n;
        if (!lineOpen)
            return t.size();
        from = t.size();
        TakeBytes();
    }
    failure = u"a run of more than " + KxUtf8ToU16(std::to_string(kTokenChars)) +
              u" characters without a separator";
    throw KxvrmlTHROW{};
}

void KxvrmlREADLN::ReadLine()
{
    line.clear();
    cursor = 0;
    // True when the new piece continues the source line of the last one. TakeString relies on it
    // to tell a cut made here from a real line break.
    pieceGoesOn = RestSize() > 0 || lineOpen;
    if (!pieceGoesOn && (endOfInput || !StartLine())) {
        endOfInput = true;
        return;
    }
    const size_t n = PieceLength();
    line.assign(rest, restAt, n);
    restAt += n;
}

// Drops the rest of the source line, including what has not been read yet; otherwise the tail of a
// long comment would come back as tokens in the next piece. Clearing rest after each chunk keeps
// the memory small.
void KxvrmlREADLN::SkipComment()
{
    rest.clear();
    restAt = 0;
    while (lineOpen) {
        TakeBytes();
        rest.clear();
    }
    cursor = static_cast<int>(line.size());
}

// True when the input is used up and nothing from the cursor on is a separator or a bracket, so
// the text may stop in the middle of a word. An empty remainder also gives true.
bool KxvrmlREADLN::EndsInWordP() const
{
    std::streambuf* sb = input ? input->rdbuf() : nullptr;
    if (RestSize() > 0 || lineOpen || (!endOfInput && sb && sb->sgetc() != std::char_traits<char>::eof()))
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
    // The comma counts as white space, as VRML has it. The character 0 is kept out so that
    // SkipSpace does not step over it.
    return c == u',' || (c != 0 && SpaceP(c));
}

// Moves to the next token across separators, comments and line ends; true when a new piece was
// read and the input has not ended. It must not be called inside a string, where '#' and commas
// are text.
bool KxvrmlREADLN::SkipSpace()
{
    bool readAny = false;
    for (;;) {
        const char16_t c = Current();
        if (SeparatorP(c)) {
            ++cursor;
            continue;
        }
        if (endOfInput)
            break;
        if (AtLineEndP() || c == u'#') {
            if (c == u'#')
                SkipComment();
            ReadLine();
            readAny = true;
            continue;
        }
        break;
    }
    return readAny && !endOfInput;
}

bool KxvrmlREADLN::WordEndP(const KxwcharLINE&, char16_t c)
{
    // Brackets end a word without a space, so "Shape{" gives "Shape". The dot splits the
    // node.field pairs of a ROUTE.
    return c == 0 || c == u',' || c == u'.' || c == u'[' || c == u']' || c == u'{' || c == u'}' ||
           KxwcharLINE::SpaceP(c);
}

// Returns false when the first text is no VRML 1.0 or 2.0 header. The unit changes only when the
// writer's comment carries a number behind "=".
bool KxvrmlREADLN::ReadHeader(KxlenUNIT& unit)
{
    for (;;) {
        // A UTF-8 byte-order mark may open the file: it is no text of the header.
        if (LineNumber() == 1 && cursor == 0 && Current() == u'\uFEFF')
            ++cursor;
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
    // The header and the comment lines of this program's writer are passed over whole.
    const auto nextLine = [this]() {
        SkipComment();
        ReadLine();
    };
    nextLine();
    if (!Line().starts_with(u"# File written by Quorlin"))
        return true;
    nextLine();
    nextLine();
    // SkipSpace would take the '#' for a comment and drop the line, so the cursor passes it before
    // the number is read.
    while (Current() == u'#')
        ++cursor;
    if (!FindText(u"=")) {
        nextLine();
        return true;
    }
    double factor = 0.0;
    if (GetReal(factor) == 0) {
        nextLine();
        return true;
    }
    // The unit whose size in millimetres is the factor: base units in the order inches, feet,
    // metres, miles, each with the prefixes none, milli, centi, micro, kilo.
    unit = KxlenUNIT();
    // The first match wins: 25.4 gives inches without a prefix, 1 gives millimetres. A factor that
    // matches none leaves the default unit.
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

// Tells three cases apart: KxvrmlNoWord when there is no word, 0 for a word that is no keyword,
// and otherwise its code. The word itself stays in statementWord.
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

// Reads a quoted string, or only passes it when text is null. False means that no quote stood at
// the next token; a string still open at the end of the input counts as read.
bool KxvrmlREADLN::TakeString(std::u16string* text)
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
            if (text && !pieceGoesOn && !endOfInput)
                text->push_back(u'\n');
            continue;
        }
        const char16_t c = Current();
        ++cursor;
        if (c == u'"')
            return true;
        if (text)
            text->push_back(c);
        // An escaped quote must not end the string. Both characters are kept, so a\"b is stored
        // with its backslash. The character after the backslash may lie in the next piece, which
        // is loaded before the test.
        if (c == u'\\') {
            while (AtLineEndP() && !endOfInput)
                ReadLine();
            if (Current() == u'\\' || Current() == u'"') {
                if (text)
                    text->push_back(Current());
                ++cursor;
            }
        }
    }
}

bool KxvrmlREADLN::SkipString()
{
    return TakeString(nullptr);
}

// Expects the cursor behind the opening bracket. For "a { b } }" the depth goes 1, 0, -1 and the
// last bracket ends the block. Strings and comments are passed whole so that brackets in them do
// not count; brackets of the other kind are ignored.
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
            SkipComment();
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

// Takes a single number or a bracketed list and appends to out. A list without its closing bracket
// throws at the end of the input, as no number is found there.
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

// Stores the tuples flat: with n = 3, "[1 0 0, 0 1 0]" adds six values and the second tuple starts
// at index 3. The buffer limits n to 4.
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

// Accepts one string or a bracketed list. An item that is no string gives false, not a throw, and
// the strings before it stay in out.
bool KxvrmlREADLN::ReadStrings(std::vector<std::u16string>& out)
{
    auto one = [this, &out]() {
        std::u16string text;
        if (!TakeString(&text))
            return false;
        out.push_back(std::move(text));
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
