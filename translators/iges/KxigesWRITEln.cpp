// The IGES file writer: records and parameters of the five sections, the directory entries and
// parameter records of the entities, the global section and the whole file.
#include "translators/iges/KxigesWRITEln.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "app/KxappINFO.h"
#include "app/KxfileTYPES.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesWRITE.h"
#include "translators/iges/KxigesLN.h"
#include "translators/iges/KxigesSTRINGS.h"
#include "platform/KxcodePAGE.h"
#include "resources/KxstringTABLE.h"

namespace
{

// Every record has this length, and Finish relies on it to turn a record number into a byte
// position when it rewrites directory entries.
constexpr int kRecordBytes = 82; // 80 columns and CR LF
// The largest number that fits the seven digits WriteRecord leaves for a sequence number.
constexpr int64_t kMaxSequence = 9999999;
// Exclusive bound on directory record numbers: an entity with n entities before it takes records
// 2n+1 and 2n+2, and the second must stay below this value to fit seven digits.
constexpr int64_t kMaxDirectoryRecords = 10000000;

// Appends v right-aligned in a field of the width, padded with the fill character ('0' pads
// after the sign); a wider number widens the field. The records hold millions of these fields.
void AppendField(std::string& s, int64_t v, int width, char fill = ' ')
{
    char digits[24];
    int n = 0;
    // The negation is done in unsigned arithmetic because the magnitude of the smallest int64_t
    // does not fit in an int64_t.
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // Digits come out lowest first and are copied back to front at the end; testing after the
    // first round makes 0 give one digit.
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    const int used = n + (v < 0 ? 1 : 0);
    // The sign's place depends on the fill: -5 in width 8 is "-0000005" with zeros but "      -5"
    // with blanks.
    if (fill == '0' && v < 0)
        s += '-';
    for (int i = used; i < width; ++i)
        s += fill;
    if (fill != '0' && v < 0)
        s += '-';
    while (n > 0)
        s += digits[--n];
}

} // namespace

namespace
{

// The significant digits of a finite positive value correctly rounded to n digits (at most 17;
// ties to even, as the C library rounds) and the decimal exponent of the first digit.
int KxRoundedDigits(double v, int n, char* digits)
{
    char text[40];
    // Scientific format with n - 1 places after the point gives exactly n significant digits,
    // whatever the locale.
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, n - 1);
    // "d.ddddde+xx": the digits around the point, then the exponent.
    const char* c = text;
    // The index advances only when a digit is copied, so the point is stepped over without leaving
    // a gap.
    for (int i = 0; i < n; ++c)
        if (*c != '.')
            digits[i++] = *c;
    while (*c != 'e')
        ++c;
    int k = 0;
    // std::from_chars accepts a minus sign but no plus sign, so a '+' is skipped here and a '-' is
    // left for it to parse.
    std::from_chars(c + (c[1] == '+' ? 2 : 1), r.ptr, k);
    return k;
}

} // namespace

// Fifteen significant digits, the point always written, trailing zeros of the fraction dropped,
// and an exponent ("1.5E-20") where the C library's %G would write one.
std::string KxIgesRealText(double v)
{
    // Infinities and NaN have no digits to round, so the C library's text for them is returned
    // unchanged.
    if (!std::isfinite(v)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%G", v);
        return buf;
    }
    constexpr int kDigits = 15;
    std::string s;
    if (std::signbit(v))
        s += '-';
    // Zero has no first significant digit and is handled apart; negative zero keeps its sign and
    // gives "-0.".
    if (v == 0.0)
        return s + "0.";
    char d[kDigits];
    // The exponent is taken after rounding, which matters at the edge: 999999999999999.9 rounds to
    // 1.00000000000000e+15, so k is 15 and the scientific form is chosen.
    const int k = KxRoundedDigits(std::fabs(v), kDigits, d);
    int last = kDigits; // one past the last digit written
    const bool scientific = k < -4 || k >= kDigits;
    // Zeros before the point carry the magnitude and must survive the trimming below. For 1500.0,
    // k is 3 and four digits are protected, giving "1500."; for 0.00125 none are, leaving "125".
    const int pointAfter = scientific ? 1 : std::max(k + 1, 0); // digits before the point
    while (last > pointAfter && last > 0 && d[last - 1] == '0')
        --last;
    if (scientific) {
        s += d[0];
        s += '.';
        s.append(d + 1, d + last);
        s += 'E';
        s += k < 0 ? '-' : '+';
        const int e = std::abs(k);
        // The exponent has at least two digits, as with %G: 5e-7 becomes "5.E-07".
        if (e < 10)
            s += '0';
        s += std::to_string(e);
    } else if (k < 0) {
        s += "0.";
        // A negative k needs -k - 1 zeros after the point: 0.00125 has k = -3, so two zeros
        // precede "125".
        s.append(static_cast<size_t>(-k - 1), '0');
        s.append(d, d + last);
    } else {
        s.append(d, d + k + 1);
        s += '.';
        s.append(d + k + 1, d + last);
    }
    return s;
}

// ---------------------------------------------------------------------------------------
// Parameter data text

void KxigesPDtext::PutInt(int64_t v)
{
    // Each value is stored twice: as a token, which WriteEntityPD later lays out into records, and
    // in a running text where every value is led by the delimiter.
    tokens.push_back({std::to_string(v), false});
    text += delim;
    text += tokens.back().text;
}

void KxigesPDtext::PutReal(double v)
{
    tokens.push_back({KxIgesRealText(v), false});
    text += delim;
    text += tokens.back().text;
}

void KxigesPDtext::PutString(std::string_view v)
{
    // The token keeps the bare characters and is marked as a string, because KxigesLN::PutString
    // adds the length prefix itself; only the running text gets the prefix here.
    tokens.push_back({std::string(v), true});
    text += delim;
    if (!v.empty())
        text += std::to_string(v.size()) + "H" + std::string(v);
}

void KxigesPDtext::PutPointer(const KxigesAent* e)
{
    // A null entity is written as 0. Any other must already have its directory number, which is
    // why WriteBuilt numbers its whole batch before writing parameters.
    PutInt(e ? e->deNumber : 0);
}

// ---------------------------------------------------------------------------------------
// Records

void KxigesLN::BeginSection(char c)
{
    section = c;
    letter = c;
    // Parameter records give up their last eight data columns to the directory pointer, so their
    // data stops at 64 instead of 72.
    dataEnd = c == 'P' ? 64 : 72;
    // The restart loses the previous section's count, so a caller that needs it must read sequence
    // - 1 first.
    sequence = 1;
    cursor = 0;
}

void KxigesLN::WriteRecord()
{
    if (!out)
        throw KxigesENDIOthrow{};
    // Blanks whatever an earlier, longer record left behind the cursor, since the buffer is
    // reused.
    std::fill(rec.begin() + cursor, rec.begin() + 72, ' ');
    // Columns 65-72 of a parameter record: the entity's directory pointer; 73-80: the section
    // letter and the sequence number. Both numbers are bounded to seven digits by the writer.
    const auto putDigits = [this](int first, int64_t v) {
        // Fills seven columns from the right, with blanks for leading zeros; the test on the last
        // column makes a value of 0 show one '0'.
        for (int i = first + 6; i >= first; --i) {
            rec[static_cast<size_t>(i)] = v != 0 || i == first + 6 ? static_cast<char>('0' + v % 10) : ' ';
            v /= 10;
        }
    };
    if (section == 'P') {
        rec[64] = ' ';
        putDigits(65, dePointer);
    }
    rec[72] = section;
    putDigits(73, sequence);
    rec[80] = '\r';
    rec[81] = '\n';
    // A failed write keeps the system's reason (a scratch file has no other place to keep it).
    errno = 0;
    // errno was cleared just before, so a nonzero value after a failure belongs to this write; EIO
    // stands in when the stream fails without setting it.
    out->write(rec.data(), kRecordBytes);
    if (!*out)
        throw KxigesENDIOthrow{errno != 0 ? errno : EIO};
    // Advanced only after a successful write, so sequence is the number of the next record and
    // sequence - 1 the count written so far.
    ++sequence;
    cursor = 0;
}

void KxigesLN::PutToken(std::string_view text)
{
    const int width = dataEnd;
    // A token and its delimiter stay on one record where they can. With 64 data columns and the
    // cursor at 60, three characters still fit (60 + 3 + 1 = 64), while four start a new record.
    if (cursor > 0 && cursor + static_cast<int>(text.size()) + 1 > width)
        WriteRecord();
    for (char c : text) {
        // Reached only by a token too long for a whole record, which runs on across records.
        if (cursor == width)
            WriteRecord();
        rec[static_cast<size_t>(cursor++)] = c;
    }
    // A token that ends exactly at the last data column pushes its delimiter to the next record.
    if (cursor == width)
        WriteRecord();
    // The record is not written even if the delimiter fills it, so that EndParams can still
    // replace that delimiter.
    rec[static_cast<size_t>(cursor++)] = paramDelim;
}

void KxigesLN::PutInt(int64_t value)
{
    PutToken(std::to_string(value));
}

void KxigesLN::PutReal(double value)
{
    PutToken(KxIgesRealText(value));
}

void KxigesLN::PutString(std::string_view value)
{
    if (value.empty()) {
        // An empty string is a bare delimiter, without a "0H" prefix.
        PutToken({});
        return;
    }
    // Strings are written as byte count, 'H' and the characters, so "MM" becomes "2HMM". The count
    // must match the bytes that follow, as they may contain delimiters.
    const std::string prefix = std::to_string(value.size()) + "H";
    // The count and its 'H' are never split between records; the characters after them may be, and
    // they fill each record to its last data column.
    if (cursor > 0 && cursor + static_cast<int>(prefix.size()) > dataEnd)
        WriteRecord();
    for (char c : prefix)
        rec[static_cast<size_t>(cursor++)] = c;
    for (char c : value) {
        if (cursor == dataEnd)
            WriteRecord();
        rec[static_cast<size_t>(cursor++)] = c;
    }
    if (cursor == dataEnd)
        WriteRecord();
    rec[static_cast<size_t>(cursor++)] = paramDelim;
}

void KxigesLN::PutPointer(const KxigesAent* e)
{
    PutInt(e ? e->deNumber : 0);
}

void KxigesLN::PutPointerList(const std::vector<KxigesAent*>& list)
{
    for (const KxigesAent* e : list)
        PutPointer(e);
}

void KxigesLN::EndParams()
{
    // Each Put leaves its delimiter just before the cursor in a record still in memory, so the
    // last one can be turned into the record delimiter. With nothing put, a blank record is
    // written.
    if (cursor > 0)
        rec[static_cast<size_t>(cursor - 1)] = recordDelim;
    WriteRecord();
}

void KxigesLN::PutTextLines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        // Longer lines are cut at the data width rather than continued, so each line gives exactly
        // one record; an empty line gives a blank one.
        const size_t n = std::min<size_t>(line.size(), static_cast<size_t>(dataEnd));
        std::copy(line.begin(), line.begin() + static_cast<ptrdiff_t>(n), rec.begin());
        cursor = static_cast<int>(n);
        WriteRecord();
    }
}

void KxigesLN::SeekRecords(int64_t n)
{
    if (!out)
        throw KxigesENDIOthrow{};
    // The move is relative to the current position and counted in whole records.
    out->seekp(static_cast<std::streamoff>(n * kRecordBytes), std::ios_base::cur);
    // Only a forward move that failed without a bad stream is made up with blanks; other failures
    // are thrown below.
    if (!*out && n > 0 && !out->bad()) {
        // A stream that cannot seek past its end (a string) gets the room written as blanks.
        out->clear();
        const std::string blank(kRecordBytes, ' ');
        for (int64_t i = 0; i < n && *out; ++i)
            out->write(blank.data(), kRecordBytes);
    }
    if (!*out)
        throw KxigesENDIOthrow{};
}

// ---------------------------------------------------------------------------------------
// Directory entries and parameter records

KxigesAent::KxigesAent(int32_t newType) : KxigesAobj(newType)
{
    lineFont = 1;
    readOk = true;
}

void KxigesAent::MakeLogicallyDependent()
{
    // Adding 2 keeps an existing physical dependence: 0 becomes 2 and 1 becomes 3. Values 2 and 3
    // are left alone, so repeated calls change nothing.
    const int s = SubordinateSwitch();
    if (s == 0 || s == 1)
        SetSubordinateSwitch(s + 2);
}

void KxigesAent::WriteDE(KxigesLN& ln) const
{
    // Fields that hold either a plain value or a reference store the reference as a negated
    // directory number: colour 3 is written as 3, a colour definition at entry 5 as -5.
    const auto de = [](const KxigesAent* e) { return e ? e->deNumber : 0; };
    std::string line;
    line.reserve(80);
    for (const int64_t v : {int64_t(FileType()), int64_t(pdPointer), int64_t(-de(structure)),
                            int64_t(lineFontDef ? -de(lineFontDef) : lineFont),
                            int64_t(levelProperty ? -de(levelProperty) : level), int64_t(de(view)),
                            int64_t(de(xform.get())), int64_t(de(labelDisplay))})
        AppendField(line, v, 8);
    // Nine fields of eight columns fill the 72 data columns exactly. The status is padded with
    // zeros, so 10000 becomes "00010000".
    AppendField(line, status, 8, '0');
    ln.PutTextLines({line});
    line.clear();
    for (const int64_t v :
         {int64_t(FileType()), int64_t(lineWeight), int64_t(colorDef ? -de(colorDef.get()) : color),
          int64_t(paramLineCount), int64_t(form)})
        AppendField(line, v, 8);
    // Two blank fields, needed to keep the label and subscript in their columns.
    line.append(16, ' ');
    // Cut to eight characters and right-aligned, as a longer label would shift the subscript.
    const std::string_view name = std::string_view(label).substr(0, 8);
    line.append(8 - name.size(), ' ');
    line += name;
    AppendField(line, subscript, 8);
    ln.PutTextLines({line});
}

namespace
{

// The entity's parameter record: type number, parameter data, then the properties.
void WriteEntityPD(KxigesLN& ln, const KxigesAent& e)
{
    KxigesPDtext pd;
    pd.delim = ln.paramDelim;
    pd.PutInt(e.FileType());
    e.WritePD(pd);
    // The entity's own parameters are followed by two counted pointer groups. The first, for
    // associativities, is written as empty, and that 0 is needed for the second to be read as
    // properties.
    if (e.type < kIgesPlaceholderMark && !e.properties.empty()) {
        pd.PutInt(0);
        pd.PutInt(static_cast<int64_t>(e.properties.size()));
        for (const KxigesAent* p : e.properties)
            pd.PutPointer(p);
    }
    // Numbers are already formatted and pass through as they are, while strings take the route
    // that adds the length prefix and may split them.
    for (const KxigesPDtext::TOKEN& t : pd.tokens) {
        if (t.hollerith)
            ln.PutString(t.text);
        else
            ln.PutToken(t.text);
    }
    ln.EndParams();
}

} // namespace

bool KxigesTRANSFORMATIONmatrix::WritePD(KxigesPDtext& out) const
{
    for (double v : m)
        out.PutReal(v);
    return true;
}

bool KxigesCOLORdefinition::WritePD(KxigesPDtext& out) const
{
    for (double v : rgb)
        out.PutReal(v);
    // The name is a trailing optional parameter and is left out when empty.
    if (!name.empty())
        out.PutString(name);
    return true;
}

bool KxigesASSOCIATIVITYinstance::WritePD(KxigesPDtext& out) const
{
    out.PutInt(static_cast<int64_t>(members.size()));
    // Views visible (form 3): the views, and no entity list (the entities name this instance in
    // their view field).
    if (form == 3)
        out.PutInt(0);
    for (const KxigesAent* m : members)
        out.PutPointer(m);
    return true;
}

bool KxigesVIEW::WritePD(KxigesPDtext& out) const
{
    out.PutInt(viewNumber);
    out.PutReal(scale);
    for (const auto& p : planes)
        out.PutPointer(p.get());
    return true;
}

bool KxigesPROPERTY::WritePD(KxigesPDtext& out) const
{
    // The first integer is the number of values after it: form 1 counts its levels, form 3 has the
    // two values 0 and the text, and the other forms just the text.
    if (form == 1) {
        out.PutInt(static_cast<int64_t>(levels.size()));
        for (int l : levels)
            out.PutInt(l);
    } else if (form == 3) {
        out.PutInt(2);
        out.PutInt(0);
        out.PutString(text);
    } else {
        out.PutInt(1);
        out.PutString(text);
    }
    return true;
}

bool KxigesSUBFIGUREdefinition::WritePD(KxigesPDtext& out) const
{
    out.PutInt(depth);
    out.PutString(name);
    out.PutInt(static_cast<int64_t>(members.size()));
    for (const auto& m : members)
        out.PutPointer(m.get());
    return true;
}

bool KxigesSUBFIGUREinstance::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(definition.get());
    for (double v : {x, y, z, s})
        out.PutReal(v);
    return true;
}

bool KxigesPOINT::WritePD(KxigesPDtext& out) const
{
    for (double v : p)
        out.PutReal(v);
    out.PutPointer(symbol);
    return true;
}

bool KxigesDIRECTION::WritePD(KxigesPDtext& out) const
{
    for (double v : d)
        out.PutReal(v);
    return true;
}

bool KxigesCOMPOSITEcurve::WritePD(KxigesPDtext& out) const
{
    out.PutInt(static_cast<int64_t>(members.size()));
    for (const auto& m : members)
        out.PutPointer(m.get());
    return true;
}

bool KxigesCURVEonPARAMETRICsurface::WritePD(KxigesPDtext& out) const
{
    out.PutInt(creation);
    out.PutPointer(surface);
    out.PutPointer(paramCurve);
    out.PutPointer(modelCurve);
    out.PutInt(preference);
    return true;
}

bool KxigesTRIMMEDparametricSURFACE::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(surface);
    out.PutInt(n1);
    out.PutInt(static_cast<int64_t>(inner.size()));
    out.PutPointer(outer);
    for (const KxigesAent* e : inner)
        out.PutPointer(e);
    return true;
}

bool KxigesANALYTICsrf::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(location);
    // The type number fixes which parameters follow the location and in which order. The reference
    // direction is written only for form 1, and type 196 writes its axis only then too.
    switch (FileType()) {
    case 190:
        out.PutPointer(axis);
        if (form == 1)
            out.PutPointer(refDir);
        break;
    case 192:
        out.PutPointer(axis);
        out.PutReal(radius);
        if (form == 1)
            out.PutPointer(refDir);
        break;
    case 194:
        out.PutPointer(axis);
        out.PutReal(radius);
        // The angle is held in radians but written in degrees, so pi/4 becomes 45.
        out.PutReal(angle * 180.0 / 3.141592653589793);
        if (form == 1)
            out.PutPointer(refDir);
        break;
    case 196:
        out.PutReal(radius);
        if (form == 1) {
            out.PutPointer(axis);
            out.PutPointer(refDir);
        }
        break;
    case 198:
        out.PutPointer(axis);
        out.PutReal(radius);
        out.PutReal(minorRadius);
        if (form == 1)
            out.PutPointer(refDir);
        break;
    default:
        return false;
    }
    return true;
}

bool KxigesMSBO::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(shell);
    out.PutInt(orientation ? 1 : 0);
    out.PutInt(static_cast<int64_t>(voids.size()));
    for (size_t i = 0; i < voids.size(); ++i) {
        out.PutPointer(voids[i]);
        // The orientation list may be shorter than the list of voids; a missing entry is written
        // as 1.
        out.PutInt(i < voidOrientations.size() && !voidOrientations[i] ? 0 : 1);
    }
    return true;
}

bool KxigesVERTEXlst::WritePD(KxigesPDtext& out) const
{
    // Coordinates are stored flat, three to a vertex, so 24 numbers make a count of 8. The length
    // must be a multiple of three for the count to match the values written.
    out.PutInt(static_cast<int64_t>(vertices.size() / 3));
    for (double v : vertices)
        out.PutReal(v);
    return true;
}

bool KxigesEDGElst::WritePD(KxigesPDtext& out) const
{
    out.PutInt(static_cast<int64_t>(edges.size()));
    for (const Edge& e : edges) {
        out.PutPointer(e.curve);
        out.PutPointer(e.startList);
        out.PutInt(e.startIndex);
        out.PutPointer(e.endList);
        out.PutInt(e.endIndex);
    }
    return true;
}

bool KxigesLOOP::WritePD(KxigesPDtext& out) const
{
    out.PutInt(static_cast<int64_t>(edges.size()));
    for (const Edge& e : edges) {
        out.PutInt(e.kind);
        out.PutPointer(e.list);
        out.PutInt(e.index);
        out.PutInt(e.orientation ? 1 : 0);
        // The number of parameter curves varies per edge, so it precedes their pairs of flag and
        // pointer.
        out.PutInt(static_cast<int64_t>(e.paramCurves.size()));
        for (const ParamCurve& pc : e.paramCurves) {
            out.PutInt(pc.isoparametric ? 1 : 0);
            out.PutPointer(pc.curve);
        }
    }
    return true;
}

bool KxigesFACE::WritePD(KxigesPDtext& out) const
{
    out.PutPointer(surface);
    out.PutInt(static_cast<int64_t>(loops.size()));
    // The flag speaks about the first loop in the list, so the order of the loops must be kept.
    out.PutInt(outerFirst ? 1 : 0);
    for (const KxigesAent* l : loops)
        out.PutPointer(l);
    return true;
}

bool KxigesSHELL::WritePD(KxigesPDtext& out) const
{
    out.PutInt(static_cast<int64_t>(faces.size()));
    for (size_t i = 0; i < faces.size(); ++i) {
        out.PutPointer(faces[i]);
        // As with voids, a face without a stored orientation is written as 1.
        out.PutInt(i < orientations.size() && !orientations[i] ? 0 : 1);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Global section

void KxigesGLOBAL::Write(KxigesLN& ln) const
{
    ln.BeginSection('G');
    // Set before the first value because every Put ends with the parameter delimiter;
    // KxigesFILEwriter later copies both to the parameter section.
    ln.paramDelim = paramDelim;
    ln.recordDelim = recordDelim;
    // The file declares its own delimiters as its first two values: with ',' and ';' the section
    // begins "1H,,1H;,".
    ln.PutString(std::string(1, paramDelim));
    ln.PutString(std::string(1, recordDelim));
    ln.PutString(senderProductId);
    // Converted before it is put, so that the string's length prefix counts code page bytes and
    // not UTF-16 units.
    ln.PutString(KxU16ToCodePage(fileName));
    ln.PutString(nativeSystemId);
    ln.PutString(preprocessorVersion);
    for (int v : {intBits, singleMagnitude, singleSignificance, doubleMagnitude, doubleSignificance})
        ln.PutInt(v);
    ln.PutString(receiverProductId);
    ln.PutReal(modelScale);
    ln.PutInt(unitsFlag);
    ln.PutString(unitsName);
    ln.PutInt(lineWeightGradations);
    ln.PutReal(maxLineWeight);
    ln.PutString(fileDate);
    ln.PutReal(resolution);
    ln.PutReal(maxCoord);
    ln.PutString(author);
    ln.PutString(organisation);
    ln.PutInt(versionFlag);
    ln.PutInt(draftingStandard);
    ln.PutString(modelDate);
    ln.EndParams();
}

void KxigesGLOBAL::SetUnit(const KxlenUNIT& unit)
{
    unitsFlag = 1;
    unit.IgesFlag(unitsFlag, unitsName);
    static constexpr const char* kNames[] = {"",  "IN", "MM",  "",   "FT", "MI",
                                             "M", "KM", "MIL", "UM", "CM", "UIN"};
    // The name must agree with the flag, so it is taken from the table: flag 2 gives "MM". Flag 3
    // means a unit given by its name, so the name supplied by the unit stays.
    if (unitsFlag >= 1 && unitsFlag <= 11 && unitsFlag != 3)
        unitsName = kNames[unitsFlag];
}

void KxIgesStartBanner(KxigesMODEL& ctx)
{
    // The rule fits in the 72 data columns of a start record; PutTextLines would cut a longer
    // line.
    const std::string rule(69, '-');
    ctx.startText = {rule,
                     "Generated by " + KxGetVersionedNameA() + " (" + std::string(kKxBuildNumber) +
                         ").  Visit " + std::string(kKxWebAddress),
                     "for more information on Quorlin translators and viewers.", rule};
}

// ---------------------------------------------------------------------------------------
// The whole file

namespace
{

// An unnamed scratch file in the temporary folder: removed from the folder as soon as it is
// open, so that nothing is left behind however the program ends.
void OpenScratch(std::fstream& f)
{
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec)
        dir = "/tmp";
    // A file without a name where the system allows one, so nothing is left behind whatever
    // happens to the run; else a named one, unlinked at once.
    if (const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0) {
        // Opening through /proc gives the stream its own descriptor on the nameless file, which
        // stays alive after the first descriptor is closed.
        f.open("/proc/self/fd/" + std::to_string(fd), std::ios::in | std::ios::out | std::ios::binary);
        ::close(fd);
        if (f)
            return;
        f.clear();
    }
    std::string name = (dir / "quorlin-iges-XXXXXX").string();
    // mkstemp replaces the X's in place, so name holds the real path afterwards.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw KxigesENDIOthrow{errno};
    // The stream is opened by name before the unlink, while the name still exists.
    f.open(name, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    ::unlink(name.c_str());
    ::close(fd);
    if (!f)
        throw KxigesENDIOthrow{errno};
}

} // namespace

// Writes the start and global sections straight to the output, then leaves two line writers ready:
// dLn puts directory records into the output, pLn puts parameter records into the scratch file.
// Both advance together in WriteBuilt, and Finish joins the results.
KxigesFILEwriter::KxigesFILEwriter(KxigesMODEL& c, std::ostream& o, bool r)
    : ctx(c), out(o), release(r), dLn(std::make_unique<KxigesLN>(nullptr, c)),
      pLn(std::make_unique<KxigesLN>(nullptr, c))
{
    ctx.io.messages.PutInfoTag().PutText(KxInsertArg(KxLoadString(KxstrWriting), ctx.path)).EndLine();
    KxigesLN& ln = *dLn;
    ln.out = &out;
    // Start section.
    ln.BeginSection('S');
    // An empty start text still gives one blank record, so the section is never missing.
    if (ctx.startText.empty())
        ln.PutTextLines({std::string()});
    else
        ln.PutTextLines(ctx.startText);
    // Read before the global section restarts the numbering; Finish needs both counts for file
    // positions and for the terminate record.
    sCount = ln.sequence - 1;
    // Global section.
    ctx.global.Write(ln);
    gCount = ln.sequence - 1;
    ln.BeginSection('D');
    OpenScratch(scratch);
    pLn->out = &scratch;
    // Parameter records must use the delimiters that the global section has just declared.
    pLn->paramDelim = ln.paramDelim;
    pLn->recordDelim = ln.recordDelim;
    pLn->BeginSection('P');
}

KxigesFILEwriter::~KxigesFILEwriter()
{
    // Links are released while the vector still holds every kept entity, before its references are
    // dropped.
    for (auto& e : kept)
        if (e)
            e->ReleaseLinks();
}

void KxigesFILEwriter::WriteBuilt()
{
    // Can be called repeatedly. Numbering continues from the entities already written, so a later
    // batch can point at an earlier one through the number stored in the entity.
    const int end = ctx.TableSize();
    // DE numbers first: a parent's parameters name the sub-entities that follow it.
    int64_t numbered = entities;
    for (int i = next; i < end; ++i)
        if (KxigesAent* e = ctx.At(i)) {
            if (2 * numbered + 2 >= kMaxDirectoryRecords)
                throw KxigesFILElimitTHROW{};
            // Two records per entity make the numbers odd: the third entity gets 2 * 2 + 1 = 5 and
            // occupies records 5 and 6.
            e->deNumber = static_cast<int32_t>(2 * numbered++ + 1);
        }
    KxprogSINK& meter = ctx.io.progress;
    for (int i = next; i < end; ++i) {
        KxigesAent* e = ctx.At(i);
        if (!e)
            continue;
        if (pLn->sequence > kMaxSequence)
            throw KxigesFILElimitTHROW{};
        pLn->dePointer = e->deNumber;
        // Parameters go before the directory entry, which needs their first record and record
        // count. Starting at 7 and leaving sequence at 10 gives a pointer of 7 and a count of 3.
        e->pdPointer = pLn->sequence;
        WriteEntityPD(*pLn, *e);
        e->paramLineCount = pLn->sequence - e->pdPointer;
        e->WriteDE(*dLn);
        ++entities;
        if (!release)
            meter.AddProgress(1.0);
    }
    next = end;
    if (!release)
        return;
    // Taking the table drops its hold on the written entities; only those whose directory entry
    // may still change are moved to kept.
    for (KxrPTR<KxigesAent>& e : ctx.TakeTable())
        if (e && e->exportKept)
            kept.push_back(std::move(e));
    // The table fills again from slot 1, while the count of entities goes on.
    next = 1;
}

void KxigesFILEwriter::Finish()
{
    WriteBuilt();
    const int pCount = pLn->sequence - 1;
    const int64_t dCount = 2 * entities;
    // WriteBuilt tests the sequence before each entity, so the last entity's own records can still
    // pass the limit and are checked here.
    if (pCount > kMaxSequence)
        throw KxigesFILElimitTHROW{};
    // The directory entries the build may have changed after they were written (groups make
    // their members logically dependent, views name themselves in their members).
    if (!kept.empty()) {
        for (const KxrPTR<KxigesAent>& e : kept) {
            // The output must be seekable when entities were kept. With 4 start and 3 global
            // records, entry 5 follows 4 + 3 + 4 = 11 records and begins at byte 902.
            out.seekp(
                static_cast<std::streamoff>((sCount + gCount + e->deNumber - 1) * int64_t{kRecordBytes}));
            if (!out)
                throw KxigesENDIOthrow{};
            // The rewritten records must carry their original sequence numbers; their parameter
            // pointer and count are still those set in WriteBuilt.
            dLn->sequence = e->deNumber;
            e->WriteDE(*dLn);
        }
        // Back to the end, or the parameter section would overwrite the directory.
        out.seekp(0, std::ios_base::end);
        if (!out)
            throw KxigesENDIOthrow{};
    }
    // The parameter section after the directory.
    errno = 0;
    scratch.flush();
    if (scratch.bad())
        throw KxigesENDIOthrow{errno != 0 ? errno : EIO};
    scratch.seekg(0);
    std::vector<char> buf(size_t{1} << 14);
    while (scratch) {
        scratch.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read usually comes up short and fails the stream, but its bytes still count, so
        // they are written before the loop tests the stream again.
        const std::streamsize n = scratch.gcount();
        if (n <= 0)
            break;
        out.write(buf.data(), n);
        if (!out)
            throw KxigesENDIOthrow{};
    }
    // A scratch write that failed (a full disk, a file-size limit) keeps the system's reason.
    if (scratch.bad())
        throw KxigesENDIOthrow{errno != 0 ? errno : EIO};
    scratch.close();
    // Terminate record.
    KxigesLN& ln = *dLn;
    ln.BeginSection('T');
    std::string text;
    for (const auto& [letter, count] : {std::pair{'S', int64_t(sCount)}, std::pair{'G', int64_t(gCount)},
                                        std::pair{'D', int64_t(dCount)}, std::pair{'P', int64_t(pCount)}}) {
        // Each section gives its letter and a count in seven columns, for example "S      4G
        // 3".
        text += letter;
        AppendField(text, count, 7);
    }
    ln.PutTextLines({text});
    // Flushed before the test so that a failure of buffered output is noticed before the write is
    // reported as done.
    out.flush();
    if (!out)
        throw KxigesENDIOthrow{};
    ctx.io.messages.PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).EndLine();
}

int KxIgesWriteGuarded(KxigesMODEL& ctx, const std::function<void()>& write)
{
    try {
        // The writer lives inside the callback, so its destructor has already run when a handler
        // below is entered. Exceptions of other types pass through to the caller.
        write();
    } catch (const KxigesENDIOthrow& e) {
        ctx.error = true;
        // The system's message is stored only when the exception carries an error number.
        if (e.errnum != 0)
            ctx.writeFailure = std::generic_category().message(e.errnum);
        return 1;
    } catch (const KxigesFILElimitTHROW&) {
        ctx.io.messages.PutErrorTag().PutText(KxLoadString(igesstr::kStrFileLimit)).EndLine();
        ctx.error = true;
        return 5;
    }
    return 0;
}

int KxIgesWriteModel(KxigesMODEL& ctx, std::ostream& out)
{
    return KxIgesWriteGuarded(ctx, [&ctx, &out] {
        // The total matches the one progress step per entity that WriteBuilt makes when it does
        // not release; an empty model still gets a total of 1.
        ctx.io.progress.SetPhaseTotal(std::max(ctx.CountEnts(), 1));
        KxigesFILEwriter writer(ctx, out, false);
        writer.Finish();
    });
}

void KxIgesCountWritten(const KxigesMODEL& ctx)
{
    if (!ctx.exporting)
        return;
    const KxigesWRITEstate& st = *ctx.exporting;
    const auto line = KxPutWrittenCount;
    // A negative count means none was recorded, and the entities in the table are counted instead.
    line(u"IGES entities written", st.written >= 0 ? st.written : ctx.CountEnts());
    line(u"Bodies", st.bodies);
    line(u"Solids (186)", st.solids186);
    line(u"Faces", st.faces);
    line(u"Curves", st.curves);
    line(u"Surfaces", st.surfaces);
    line(u"Points", st.points);
    line(u"Meshes", st.meshes);
}
