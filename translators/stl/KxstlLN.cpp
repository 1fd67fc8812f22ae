#include "translators/stl/KxstlLN.h"

#include "app/KxfileTYPES.h"
#include "foundation/KxcheckNOTE.h"
#include "foundation/KxprogSINK.h"
#include "foundation/KxlineTEXT.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "platform/KxcNUMBERS.h"
#include "platform/KxcodePAGE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "model/KxdbPOLYGON.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

static_assert(std::endian::native == std::endian::little, "STL data is little-endian");

namespace
{

constexpr int kStrFormatError = 62552;  // "ファイル・フォーマット・エラー"
constexpr int kStrEndOfFile = 62531;    // "ファイルの終了がライン後すぐです。"
constexpr int kStrInvalidValue = 62589; // "無効な値"
constexpr int kStrAtFacet = 69460;      // " @ ファセット %1 :"
constexpr int kStrDataAfterCount = 69461; // "ファセット数%1を超えるデータは読み込まれませんでした"
constexpr int kStrFacetsRead = 63020; // "%1個の変質したファセットがファイルから読み込まれました"
constexpr int kStrFacetsWritten = 62528; // "%1個のファセットが書き込みされました。"

constexpr int kMaxLoopCorners = 100;
constexpr int kBinaryRecord = 50;
constexpr int kHeaderBytes = 80;
constexpr size_t kOutChunk = size_t(64) << 10;

// word is lower-case ASCII.
bool StartsNoCase(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c) != word[i])
            return false;
    }
    return true;
}

std::u16string BaseName(std::u16string_view path)
{
    const size_t slash = path.find_last_of(u"/\\");
    std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string_view::npos)
        name = name.substr(0, dot);
    return std::u16string(name);
}

std::u16string NumberText(int64_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

void PlainLine(KxmsgSTREAM& ms, int id)
{
    ms.PutText(KxLoadString(id)).EndLine();
}

// Text or binary, by the first bytes and the keywords near the end of a
// stream read from its start.
enum class Detect { Text, Binary, ReadFailed };

// The first bytes of a text file: nothing but printable characters and blanks, a "facet" among
// them, and a size that is not the one a binary file of the count at byte 80 has.
bool TextHeadP(std::string_view head, std::streamoff size)
{
    for (const char ch : head) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 127 || (c < 32 && !std::isspace(c)))
            return false;
    }
    if (head.size() >= kHeaderBytes + 4) {
        uint32_t count = 0;
        std::memcpy(&count, head.data() + kHeaderBytes, 4);
        if (size == kHeaderBytes + 4 + std::streamoff(count) * kBinaryRecord)
            return false;
    }
    for (size_t i = 0; i + 5 <= head.size(); ++i)
        if (StartsNoCase(head.substr(i), "facet"))
            return true;
    return false;
}

// By the keywords near the end: a file whose last blocks hold no end keyword and few blanks is
// binary.
Detect DetectByEnd(std::istream& f, std::streamoff size)
{
    for (std::streamoff back = 48;; back += 48) {
        f.clear();
        // A file shorter than one block cannot be binary (a binary file holds at
        // least its 84-byte header): the whole file is the block.
        const std::streamoff from = size < 48 && back == 48 ? size : back;
        if (from <= 0 || from > size || !f.seekg(-from, std::ios::end))
            return Detect::Binary;
        char block[48];
        f.read(block, std::min<std::streamoff>(48, from));
        const std::streamsize n = f.gcount();
        if (n <= 0)
            return Detect::Binary;
        int blanks = 0;
        const std::string_view b(block, size_t(n));
        for (size_t i = 0; i < b.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(b[i]);
            if (std::isspace(c)) {
                ++blanks;
                continue;
            }
            if (StartsNoCase(b.substr(i), "end")) {
                const std::string_view rest = b.substr(i + 3);
                if (StartsNoCase(rest, "solid") || StartsNoCase(rest, "facet") || StartsNoCase(rest, "loop"))
                    return Detect::Text;
            }
        }
        if (blanks < 40)
            return Detect::Binary;
    }
}

Detect DetectKind(std::istream& f)
{
    char head[125];
    f.read(head, sizeof head);
    const std::streamsize got = f.gcount();
    if (got < 5)
        return Detect::ReadFailed;
    if (!StartsNoCase(std::string_view(head, 5), "solid"))
        return Detect::Binary;
    f.clear();
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    const Detect byEnd = DetectByEnd(f, size);
    // A text file cut inside a facet has no end keyword near its end: its first bytes tell.
    if (byEnd == Detect::Binary && TextHeadP(std::string_view(head, size_t(got)), size))
        return Detect::Text;
    return byEnd;
}

float LoadFloat(const unsigned char* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Bit 31 set when any of the 12 floats of a binary facet record is infinite
// or NaN (all exponent bits set: the exponent plus one carries into bit 31).
uint32_t NonFiniteBit(const unsigned char* record)
{
    uint32_t bits[12];
    std::memcpy(bits, record, sizeof bits);
    uint32_t any = 0;
    for (const uint32_t b : bits)
        any |= (b & 0x7F800000u) + 0x00800000u;
    return any & 0x80000000u;
}

// Whether float k (0-2 the normal, 3-11 the corners) of a record is infinite or NaN.
bool NonFiniteP(const unsigned char* record, int k)
{
    return !std::isfinite(LoadFloat(record + 4 * k));
}

constexpr int32_t kWarningLimit = 20;

// The size of a seekable stream (its position is kept); 0 when it cannot tell.
int64_t StreamSize(std::istream& in)
{
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1))
        return 0;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    return end == std::istream::pos_type(-1) ? 0 : int64_t(end);
}

// A warning that names a facet by its number (from 1): "[警告]:" message " @ ファセット n :".
void FacetWarning(KxmsgSTREAM& ms, int message, int64_t facet)
{
    ms.PutWarningTag()
        .PutText(KxLoadString(message))
        .PutText(KxInsertArg(KxLoadString(kStrAtFacet), NumberText(facet)))
        .EndLine();
}

KxdbPOLYGON* MakeMesh(KxdbMODEL& model, std::u16string_view fileName, KxrecFACETS& facets, double tol)
{
    facets.SetMerge(1, tol);
    const std::u16string name = BaseName(fileName);
    auto* mesh = new KxdbPOLYGON(&model, name.c_str());
    mesh->SetRecords(facets);
    return mesh;
}

} // namespace

// ---------------------------------------------------------------------------
// Numbers

int KxStlParseReal(const char*& cursor, double& value, bool* valid)
{
    value = 0.0;
    if (valid)
        *valid = false;
    const char* p = cursor;
    if (!p || !KxNumberStartP(static_cast<unsigned char>(*p)))
        return 0;
    // The same characters as KxParseReal takes, copied with the exponent letter as 'e'.
    constexpr size_t kMax = 64;
    char text[kMax];
    size_t n = 0;
    int significant = 0;
    bool nonZeroSeen = false;
    bool plain = true; // [-]digits[.digits] then e[+|-]digits: what from_chars reads as strtod does
    int signs = 0, points = 0, mantissaDigits = 0;
    const char* const begin = p;
    while (KxNumberStartP(static_cast<unsigned char>(*p))) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            if (c != '0')
                nonZeroSeen = true;
            if (nonZeroSeen)
                ++significant;
            ++mantissaDigits;
        } else if (c == '.') {
            ++points;
        } else {
            // A sign: only a leading minus is plain.
            if (c == '+' || p != begin)
                plain = false;
            ++signs;
        }
        if (n < kMax)
            text[n] = c;
        ++n;
        ++p;
    }
    if (points > 1 || signs > 1 || mantissaDigits == 0)
        plain = false;
    if (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd') {
        if (n < kMax)
            text[n] = 'e';
        ++n;
        ++p;
        int expSigns = 0, expDigits = 0;
        while (*p == '+' || *p == '-' || (*p >= '0' && *p <= '9')) {
            if (*p == '+' || *p == '-') {
                if (expDigits > 0 || ++expSigns > 1)
                    plain = false;
            } else {
                ++expDigits;
            }
            if (n < kMax)
                text[n] = *p;
            ++n;
            ++p;
        }
        if (expDigits == 0)
            plain = false;
    }
    bool done = false;
    if (plain && n <= kMax) {
        double v = 0.0;
        const std::from_chars_result r = std::from_chars(text, text + n, v);
        if (r.ec == std::errc() && r.ptr == text + n) {
            value = v;
            done = true;
            if (valid)
                *valid = true;
        }
    }
    if (!done) {
        // Anything unusual (a plus sign, stray signs or points, out of range,
        // very long) is read as before; it is a number only when the whole run
        // is one and its value is finite (a value below the range reads as 0
        // or a denormal, close to the one written).
        const char* q = cursor;
        double v = 0.0;
        KxParseReal(q, v);
        value = v;
        if (valid) {
            const std::string_view run(cursor, size_t(p - cursor));
            size_t used = 0;
            double check = 0.0;
            *valid = KxParseReal(run, check, &used) && used == run.size() && std::isfinite(check);
        }
    }
    cursor = p;
    return significant;
}

// ---------------------------------------------------------------------------
// Line class

KxstlLN::KxstlLN(const KxioCONTEXT& c, std::istream* in, std::ostream* out, bool bin)
    : KxbasicLINE(in, out), io(c), binary(bin)
{
    comment = '#';
    SetLimits(1, kWarningLimit);
    lineEnd = "\r\n";
}

void KxstlLN::ReadLine()
{
    const int32_t warned = warningCount;
    KxbasicLINE::ReadLine();
    size_t consumed = line.size() + 1;
    // The base reports a line cut at the buffer's length (its only warning)
    // and would read the rest as the next line: that rest is passed over, so
    // that no number or keyword is read from pieces of a line.
    if (warningCount != warned && line.size() == size_t(kLineChars - 1)) {
        consumed += PassOverRestOfLine();
        lastCutLine = lineNumber;
    }
    byteCount += static_cast<uint32_t>(consumed);
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && StartsNoCase(std::string_view(line).substr(first), "endsolid"))
        endSolidSeen = true;
}

size_t KxstlLN::PassOverRestOfLine()
{
    std::streambuf* sb = input ? input->rdbuf() : nullptr;
    if (!sb)
        return 0;
    using Traits = std::char_traits<char>;
    size_t n = 0;
    auto c = sb->sgetc();
    while (c != Traits::eof() && c != '\n' && c != '\r') {
        c = sb->snextc();
        ++n;
    }
    while (c == '\n' || c == '\r') {
        c = sb->snextc();
        ++n;
    }
    return n;
}

bool KxstlLN::OpenRead(std::istream& in)
{
    input = &in;
    if (binary)
        return true;
    ReadLine();
    ReadLine();
    return !endOfInput;
}

int KxstlLN::GetCoord(double& value, bool* read)
{
    if (read)
        *read = false;
    Skip();
    const char* start = line.c_str() + cursor;
    if (!KxNumberStartP(static_cast<unsigned char>(*start)))
        return 0;
    const char* p = start;
    double v = 0.0;
    bool valid = false;
    const int digits = KxStlParseReal(p, v, &valid);
    cursor += static_cast<int>(p - start);
    // "0.5x" or "1,5" is no number, nor is a run that only begins like one.
    if (!valid || !DelimiterP(*p))
        return 0;
    value = v;
    if (read)
        *read = true;
    return digits;
}

KxdbPOLYGON* KxstlLN::ReadAscii(std::u16string_view fileName, KxdbMODEL& model, bool& empty, int64_t fileSize)
{
    KxprogSINK& meter = io.progress;
    if (StartsNoCase(line, "endsolid"))
        empty = true;
    meter.SetPhaseTotal(std::max<int64_t>(fileSize, 1));

    KxrecFACETS facets;
    facets.Store().SetBlockSize(
        static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(fileSize, 0) / 64, 4096)));
    // A text facet takes well over 256 bytes in most files: a low estimate of the count.
    facets.Store().ExpectRecords(std::max<int64_t>(fileSize, 0) / 256);
    int maxDigits = 0;
    bool truncated = false;
    std::vector<double> corners(size_t(kMaxLoopCorners) * 3);

    const auto atEnd = [this] { return AtLineEndP() && endOfInput; };
    bool found = FindText("facet");
    while (found) {
        if (!FindText("normal")) {
            // "facet" was the last "endfacet": the file ends there, and without "endsolid" it
            // was cut after a whole facet or inside the next one's first line.
            if (!endSolidSeen) {
                LineCheck(kStrEndOfFile, KxioCHECKkind::PassedOver);
                cutAfterFacet = true;
                cutLine = std::max(lineNumber - (endOfInput ? 1 : 0), 1);
            }
            break;
        }
        // A facet holding a cut line (reported when it was read) is left out.
        const int32_t facetLine = lineNumber;
        meter.SetProgress(byteCount);
        // A normal that is not three numbers is left to be computed from the corners.
        double normal[3] = {KxFacetAbsent, 0.0, 0.0};
        double nv[3] = {0.0, 0.0, 0.0};
        bool got = true;
        for (int k = 0; k < 3 && got; ++k)
            GetCoord(nv[k], &got);
        if (got)
            std::copy(nv, nv + 3, normal);
        else if (!atEnd())
            LineCheck(kStrInvalidValue, KxioCHECKkind::Mended);
        endSolidSeen = false;
        if (!FindText("outer") || !FindText("loop")) {
            // A facet without its loop before "endsolid" is a syntax error: the
            // facets before it stay. Without "endsolid" the file was cut.
            if (endSolidSeen) {
                LineCheck(KxstrSyntaxError, KxioCHECKkind::LeftOut);
            } else {
                Warning(KxLoadString(kStrEndOfFile));
                truncated = true;
            }
            break;
        }
        // Each fault of a facet is reported once, on the line where it shows;
        // the facet is then left out and reading goes on with the next one.
        bool faulty = false;
        int n = 0;
        int32_t fourthCornerLine = 0;
        while (n < kMaxLoopCorners) {
            Skip();
            if (atEnd()) {
                Warning(KxLoadString(kStrEndOfFile));
                truncated = true;
                break;
            }
            if (!StartsNoCase(std::string_view(line).substr(size_t(cursor)), "vertex"))
                break;
            if (n == 4 && !faulty) {
                LineCheck(KxstrSyntaxError, KxioCHECKkind::LeftOut); // a fifth corner
                faulty = true;
            }
            cursor += 6;
            bool complete = true;
            for (int k = 0; k < 3 && complete; ++k)
                maxDigits = std::max(maxDigits, GetCoord(corners[size_t(n) * 3 + size_t(k)], &complete));
            if (!complete) {
                // A corner cut short: at the end of the input the file was cut
                // inside the facet; otherwise the coordinate is no number.
                if (atEnd()) {
                    Warning(KxLoadString(kStrEndOfFile));
                    truncated = true;
                } else if (!faulty) {
                    LineCheck(kStrInvalidValue, KxioCHECKkind::LeftOut);
                    faulty = true;
                }
                break;
            }
            if (n == 3)
                fourthCornerLine = lineNumber;
            ++n;
        }
        if (truncated)
            break;
        if (lastCutLine >= facetLine)
            faulty = true;
        if (!faulty && n != 3 && n != 4) {
            LineCheck(KxstrSyntaxError, KxioCHECKkind::LeftOut); // too few corners, where they end
            faulty = true;
        }
        if (!faulty && n == 4)
            KxNoteCheck(u"line " + NumberText(fourthCornerLine),
                        u"A facet with four corners is kept as two triangles", KxioCHECKkind::Mended);
        if (!faulty && n == 4 && CountWarning()) {
            // A facet of STL is a triangle: a fourth corner is read, but not without a word.
            io.messages.PutWarningTag()
                .PutText(u"A facet with four corners is kept as two triangles")
                .PutText(KxLineNumberText(fourthCornerLine))
                .EndLine();
        }
        if (!faulty)
            facets.Store().AddFacet(corners.data(), n, normal[0] == KxFacetAbsent ? nullptr : normal);
        found = FindText("facet");
    }
    if (!found && !truncated && !cutAfterFacet && !endSolidSeen && facets.Count() > 0) {
        // The input ended inside a facet that was left out, without "endsolid": cut there too.
        Warning(KxLoadString(kStrEndOfFile));
        truncated = true;
    }
    meter.EndPhase();
    if (truncated && facets.Count() == 0) {
        PlainLine(io.messages, kStrFormatError);
        return nullptr;
    }
    if (truncated) {
        // Cut inside a facet: the whole ones before it stay. The reader counts one line more
        // when it finds the input's end.
        cutAfterFacet = true;
        cutLine = std::max(lineNumber - (endOfInput ? 1 : 0), 1);
    }
    if (facets.Count() == 0) {
        // Nothing readable in a file that is not an empty solid: say why the read fails.
        if (!empty)
            PlainLine(io.messages, kStrFormatError);
        return nullptr;
    }
    const double tol = 2.0 * std::pow(10.0, -maxDigits);
    return MakeMesh(model, fileName, facets, tol);
}

// ---------------------------------------------------------------------------
// Binary body

KxdbPOLYGON* KxStlReadBinary(const KxioCONTEXT& io, std::istream& in, std::u16string_view fileName,
                             KxdbMODEL& model, bool& empty, KxstlCUT* cut)
{
    KxmsgSTREAM& ms = io.messages;
    KxprogSINK& meter = io.progress;
    unsigned char head[kHeaderBytes + 4];
    in.read(reinterpret_cast<char*>(head), sizeof head);
    if (in.gcount() != std::streamsize(sizeof head)) {
        PlainLine(io.messages, kStrEndOfFile);
        PlainLine(io.messages, kStrFormatError);
        meter.EndPhase();
        return nullptr;
    }
    int32_t count = 0;
    std::memcpy(&count, head + kHeaderBytes, 4);
    int32_t warnings = 0;
    if (count == 0)
        empty = true;
    if (count < 0) {
        PlainLine(io.messages, kStrFormatError);
        meter.EndPhase();
        return nullptr;
    }
    meter.SetPhaseTotal(std::max<int64_t>(count, 1));

    // What the file holds after the header bounds what is read and allocated.
    const int64_t remaining = std::max<int64_t>(StreamSize(in) - (kHeaderBytes + 4), 0);
    const int64_t whole = remaining / kBinaryRecord;
    // Data the count leaves unread (a count of 0 before gigabytes of facets) is not passed over silently.
    if (remaining > int64_t(count) * kBinaryRecord)
        ms.PutWarningTag()
            .PutText(KxInsertArg(KxLoadString(kStrDataAfterCount), NumberText(count)))
            .EndLine();

    KxrecFACETS facets;
    facets.Store().SetBlockSize(static_cast<int32_t>(
        std::min<int64_t>({int64_t(count) / 4, int64_t(16384), std::max<int64_t>(whole, 1)})));
    int64_t done = 0;
    // A file that ends before its counted facets holds the whole ones before the cut.
    const int64_t present = std::min<int64_t>(count, whole);
    {
        facets.Store().ExpectRecords(present);
        constexpr int kBatch = 4096;
        std::vector<unsigned char> buf(size_t(kBatch) * kBinaryRecord);
        while (done < present) {
            const int n = static_cast<int>(std::min<int64_t>(kBatch, present - done));
            in.read(reinterpret_cast<char*>(buf.data()), std::streamsize(n) * kBinaryRecord);
            if (in.gcount() != std::streamsize(n) * kBinaryRecord)
                break;
            // Values that are no numbers are rare: one quick pass tells whether
            // the batch holds any before the facets are looked at one by one.
            uint32_t anyBad = 0;
            for (int i = 0; i < n; ++i)
                anyBad |= NonFiniteBit(buf.data() + size_t(i) * kBinaryRecord);
            for (int i = 0; i < n; ++i) {
                const unsigned char* r = buf.data() + size_t(i) * kBinaryRecord;
                double v[12];
                for (int k = 0; k < 12; ++k)
                    v[k] = LoadFloat(r + 4 * k);
                const double* normal = v;
                if (anyBad != 0 && NonFiniteBit(r) != 0) {
                    // A corner that is no number leaves the facet out; a normal
                    // that is none is computed from the corners.
                    bool cornerBad = false;
                    for (int k = 3; k < 12; ++k)
                        cornerBad = cornerBad || NonFiniteP(r, k);
                    if (KxCountReport(warnings, kWarningLimit, false))
                        FacetWarning(io.messages, kStrInvalidValue, done + i + 1);
                    KxNoteCheck(u"facet " + NumberText(done + i + 1), KxLoadString(kStrInvalidValue),
                                cornerBad ? KxioCHECKkind::LeftOut : KxioCHECKkind::Mended);
                    if (cornerBad)
                        continue;
                    normal = nullptr;
                }
                facets.Store().AddFacet(v + 3, 3, normal);
            }
            done += n;
            meter.AddProgress(n);
        }
    }
    const bool complete = done == count;
    if (complete) {
        ms.PutInfoTag().PutText(KxLoadString(KxstrParsed)).EndLine();
    } else {
        PlainLine(io.messages, kStrEndOfFile);
        if (done < present || facets.Count() == 0)
            PlainLine(io.messages, kStrFormatError);
    }
    meter.EndPhase();
    // A read that failed inside the data, or a cut before any whole facet, gives nothing.
    if (!complete && (done < present || facets.Count() == 0))
        return nullptr;
    if (!complete && cut) {
        cut->cut = true;
        cut->byte = kHeaderBytes + 4 + remaining;
    }
    if (facets.Count() == 0) {
        // Every counted facet was left out: say why the read fails.
        if (count > 0)
            PlainLine(io.messages, kStrFormatError);
        return nullptr;
    }
    return MakeMesh(model, fileName, facets, 2e-6);
}

KxdbPOLYGON* KxStlReadStream(const KxioCONTEXT& io, KxdbMODEL& model, std::istream& in,
                             std::u16string_view fileName, bool& empty, KxstlCUT* cut)
{
    KxmsgSTREAM& ms = io.messages;
    empty = false;
    const Detect kind = DetectKind(in);
    if (kind == Detect::ReadFailed) {
        // Fewer bytes than the shortest STL file ("solid" alone): say so, with the size.
        in.clear();
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        ms.PutErrorTag();
        if (size == 0)
            ms.PutText(u"The file is empty: ");
        else if (size > 0)
            ms.PutText(u"The file is too short for an STL file (" + NumberText(int64_t(size)) + u" bytes): ");
        else
            ms.PutText(u"The file could not be read: ");
        ms.PutText(fileName).EndLine();
        ms.PutText(KxLoadString(KxstrReadFailed)).PutText(u" ").PutText(fileName).EndLine();
        return nullptr;
    }
    in.clear();
    in.seekg(0);
    const bool binary = kind == Detect::Binary;
    KxstlLN ln(io, &in, nullptr, binary);
    if (!ln.OpenRead(in)) {
        PlainLine(io.messages, kStrFormatError);
        return nullptr;
    }
    ms.PutInfoTag().PutText(KxLoadString(KxstrReading)).PutText(u" ").PutText(fileName).EndLine();
    KxdbPOLYGON* mesh = binary ? KxStlReadBinary(io, in, fileName, model, empty, cut)
                               : ln.ReadAscii(fileName, model, empty, StreamSize(in));
    if (cut && ln.CutAfterFacetP()) {
        cut->cut = true;
        cut->line = ln.CutLine();
    }
    ms.PutText(KxInsertArg(KxLoadString(kStrFacetsRead), NumberText(mesh ? mesh->Count() : 0))).EndLine();
    return mesh;
}

// ---------------------------------------------------------------------------
// Writer

namespace
{

// The STL writer's numbers: 7 significant digits.
size_t StlRealChars(double value, char* out)
{
    return KxShortRealChars(value, 7, out);
}

} // namespace

std::string KxStlRealText(double value)
{
    char buf[32];
    return std::string(buf, StlRealChars(value, buf));
}

void KxstlLN::PutOut(std::string_view text)
{
    outLine.append(text);
}

// Finished lines gather in outLine and go out in large pieces (at the end of
// the file at the latest).
void KxstlLN::EndOutLine()
{
    if (!output) {
        outLine.clear();
        return;
    }
    outLine.append(lineEnd);
    if (outLine.size() >= kOutChunk)
        FlushOut();
}

void KxstlLN::FlushOut()
{
    if (output && !outLine.empty())
        output->write(outLine.data(), std::streamsize(outLine.size()));
    outLine.clear();
}

KxstlLN::~KxstlLN()
{
    try {
        FlushOut();
    } catch (...) {
    }
}

void KxstlLN::PutReal(double value)
{
    char buf[32];
    outLine.append(buf, StlRealChars(value, buf));
}

void KxstlLN::WritePoint(const double* p)
{
    if (binary) {
        char b[12];
        for (int k = 0; k < 3; ++k) {
            const float f = static_cast<float>(p[k]);
            std::memcpy(b + 4 * k, &f, 4);
        }
        if (output)
            outLine.append(b, sizeof b);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        if (k)
            PutOut(" ");
        PutReal(p[k]);
    }
    EndOutLine();
}

bool KxstlLN::WriteHeader(std::ostream& out, std::u16string_view fileName)
{
    KxmsgSTREAM& ms = io.messages;
    output = &out;
    ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(KxstrWriting), fileName)).EndLine();
    const std::string ansiName = KxU16ToCodePage(fileName);
    if (binary) {
        std::string text =
            ansiName.size() > size_t(kHeaderBytes) ? KxU16ToCodePage(BaseName(fileName)) : ansiName;
        char header[kHeaderBytes];
        std::memset(header, ' ', sizeof header);
        std::memcpy(header, text.data(), std::min(text.size(), sizeof header));
        if (std::memcmp(header, "solid", 5) == 0)
            header[0] = 'f';
        out.write(header, sizeof header);
        const int32_t zero = 0;
        out.write(reinterpret_cast<const char*>(&zero), 4);
        return out.good();
    }
    const std::time_t now = clockFn ? clockFn() : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::ostringstream date;
    date.imbue(std::locale::classic());
    date << std::put_time(&local, "%b %d, %Y");
    PutOut("solid ");
    PutOut(ansiName);
    PutOut(" created by Quorlin_v18.0 on ");
    PutOut(date.str());
    EndOutLine();
    FlushOut();
    return out.good();
}

void KxstlLN::WriteFacet(const double* c1, const double* c2, const double* c3, const double* n1,
                         const double* n2, const double* n3)
{
    // No text "INF" or "NAN" and no binary infinity goes into a file: a corner
    // that is not finite (binary: beyond the range of a float) leaves the
    // triangle out, with a warning that counts it among those handed over.
    const auto writable = [this](const double* p) {
        for (int k = 0; k < 3; ++k)
            if (binary ? !std::isfinite(static_cast<float>(p[k])) : !std::isfinite(p[k]))
                return false;
        return true;
    };
    if (!writable(c1) || !writable(c2) || !writable(c3)) {
        ++skippedCount;
        checks.push_back(
            {u"facet " + NumberText(int64_t(facetCount) + skippedCount), KxLoadString(kStrInvalidValue)});
        if (CountWarning())
            FacetWarning(io.messages, kStrInvalidValue, int64_t(facetCount) + skippedCount);
        return;
    }
    const double u[3] = {c2[0] - c1[0], c2[1] - c1[1], c2[2] - c1[2]};
    const double v[3] = {c3[0] - c1[0], c3[1] - c1[1], c3[2] - c1[2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Degenerate, or too large to compute: the given normals.
    if (len < 1e-8 || !std::isfinite(len)) {
        for (int k = 0; k < 3; ++k)
            n[k] = n1[k] + n2[k] + n3[k];
        len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!std::isfinite(len)) {
            std::fill_n(n, 3, 0.0);
            len = 0.0;
        }
    }
    if (len > 0.0)
        for (double& x : n)
            x /= len;
    if (binary) {
        WritePoint(n);
        WritePoint(c1);
        WritePoint(c2);
        WritePoint(c3);
        if (output) {
            outLine.append("  ", 2);
            if (outLine.size() >= kOutChunk)
                FlushOut();
        }
    } else {
        PutOut("facet normal ");
        WritePoint(n);
        PutOut("outer loop");
        EndOutLine();
        PutOut("vertex ");
        WritePoint(c1);
        PutOut("vertex ");
        WritePoint(c2);
        PutOut("vertex ");
        WritePoint(c3);
        PutOut("endloop");
        EndOutLine();
        PutOut("endfacet");
        EndOutLine();
    }
    ++facetCount;
}

void KxstlLN::WriteEnd()
{
    if (binary) {
        if (output) {
            FlushOut();
            output->seekp(kHeaderBytes, std::ios::beg);
            const uint32_t n = facetCount;
            output->write(reinterpret_cast<const char*>(&n), 4);
            output->seekp(0, std::ios::end);
        }
    } else {
        PutOut("endsolid");
        EndOutLine();
        FlushOut();
    }
    io.messages.PutInfoTag()
        .PutText(KxInsertArg(KxLoadString(kStrFacetsWritten), NumberText(int64_t(facetCount))))
        .EndLine();
}

void KxstlLN::LineCheck(int message, KxioCHECKkind kind)
{
    KxNoteCheck(u"line " + NumberText(LineNumber()), KxLoadString(message), kind);
    Warning(KxLoadString(message));
}
