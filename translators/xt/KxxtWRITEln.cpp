/*
 * Writes a node model as Parasolid transmit text for one output version. KxXtWriteTextFile finds
 * the schema of the version, writes the header, then a record for each node whose type that schema
 * defines. PutRecord walks the schema's field list, looks values up by field name in the node and
 * has PutValue turn them into text by the field's type letter. All text goes through one
 * KxxtTEXTout, whose pending buffer holds the unfinished line, so records run on across line
 * breaks. The terminator must come last, because it flushes that buffer.
 */
#include "translators/xt/KxxtWRITEln.h"

#include "app/KxappINFO.h"
#include "app/KxfileTYPES.h"
#include "foundation/KxmsgSTREAM.h"
#include "translators/xt/KxxtMODEL.h"
#include "platform/KxcodePAGE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace
{

constexpr size_t kLineWidth = 80;
constexpr size_t kMaxAppNameBytes = 1023;

struct OUTversion {
    int version;
    std::string_view key;
    int32_t schema;
};

// Rows run from oldest to newest; VersionRow falls back to the last one, so a new version belongs
// at the end and needs kXtLastOutVersion raised with it.
constexpr OUTversion kOutVersions[] = {
    {11, "SCH_1100203_11004", 11004}, {12, "SCH_1201154_12103", 12103}, {13, "SCH_1300166_13006", 13006},
    {14, "SCH_1400184_14000", 14000}, {15, "SCH_1500137_15003", 15003},
};

const OUTversion& VersionRow(int version)
{
    for (const OUTversion& v : kOutVersions)
        if (v.version == version)
            return v;
    return kOutVersions[std::size(kOutVersions) - 1];
}

std::string Narrow(std::u16string_view text)
{
    return KxU16ToCodePage(text);
}

// Widens byte by byte without a code page, which is right for ASCII only; the caller passes
// decimal digits.
std::u16string KxU16FromAscii(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

std::string DateText(const std::tm& tm)
{
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A month outside 0 to 11 becomes January, which keeps the index inside kMonths.
    const int month = tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%s-%04d", tm.tm_mday, kMonths[static_cast<size_t>(month)],
                  tm.tm_year + 1900);
    return buf;
}

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

// ---- records ------------------------------------------------------------------------------------

// Value k of a field's n values as the field's type letter writes it.
void PutValue(KxxtTEXTout& ln, char type, const KxxtWVAL* v, size_t k)
{
    const KxxtENTITY* ptr = nullptr;
    bool unset = false;  // set to the unset value, or an element past the end of a set of reals
    bool number = false; // i and r hold a number
    int64_t i = 0;
    double r = 0.0;
    // Stays '?' when a character field has no value, so it reads the same as an unset one.
    char c = '?';
    const KxxtVEC* vec = nullptr;
    // Fills both i and r, so an integer or logical value can also serve a real field (3 is written
    // "3.") or a logical one (nonzero is T).
    const auto setInt = [&](int64_t x) {
        i = x;
        r = static_cast<double>(x);
        number = true;
    };
    if (!v) {
    } else if (const auto* p = std::get_if<const KxxtENTITY*>(v)) {
        // A single pointer fills only the first place of a field with several; the later ones
        // become 0. Single numbers, by contrast, repeat for every k.
        ptr = k == 0 ? *p : nullptr;
    } else if (const auto* n = std::get_if<int64_t>(v)) {
        setInt(*n);
    } else if (const auto* d = std::get_if<double>(v)) {
        // i stays 0 here: a real stored in an integer field is written as 0, not rounded.
        r = *d;
        number = true;
    } else if (const auto* x = std::get_if<KxxtVEC>(v)) {
        vec = x;
    } else if (const auto* ch = std::get_if<char>(v)) {
        c = *ch;
    } else if (const auto* b = std::get_if<bool>(v)) {
        setInt(*b ? 1 : 0);
    } else if (std::holds_alternative<KxxtUNSET>(*v)) {
        unset = true;
    } else if (const auto* ds = std::get_if<std::vector<double>>(v)) {
        if (k < ds->size()) {
            r = (*ds)[k];
            number = true;
        } else {
            unset = true;
        }
    } else if (const auto* is = std::get_if<std::vector<int32_t>>(v)) {
        // Past the end nothing is set, so an integer field gets 0 and a real field, finding number
        // false, gets "?".
        if (k < is->size())
            setInt((*is)[k]);
    } else if (const auto* ps = std::get_if<std::vector<const KxxtENTITY*>>(v)) {
        if (k < ps->size())
            ptr = (*ps)[k];
    } else if (const auto* s = std::get_if<std::string>(v)) {
        if (k < s->size())
            c = (*s)[k];
    }
    switch (type) {
    case 'c':
        ln.PutChar(c);
        return;
    case 'u':
    case 'n':
    case 'w':
    case 'd':
    case 't':
        if (unset)
            ln.PutUnset();
        else
            ln.PutInt(i);
        return;
    case 'l':
        ln.PutLogical(number && r != 0.0);
        return;
    case 'p':
        ln.PutRef(ptr);
        return;
    case 'f':
        if (unset || !number)
            ln.PutUnset();
        else
            ln.PutReal(r);
        return;
    case 'i':
    case 'v':
    case 'h':
    case 'b': {
        // A missing vector is a single "?", not one for each component.
        if (!vec) {
            ln.PutUnset();
            return;
        }
        // Type i takes the first two components of the vector, the other three letters all three.
        const size_t n = type == 'i' ? 2 : 3;
        for (size_t j = 0; j < n; ++j)
            ln.PutReal((*vec)[j]);
        return;
    }
    default:
        ln.PutUnset();
        return;
    }
}

// Writes type code, record length (variable-length types only), node index, then the fields. The
// values carry no names, so their order and count must follow the schema exactly; that is why a
// field without a value still gets its placeholders.
void PutRecord(KxxtTEXTout& ln, const KxpsSCHEMAset& set, const KxpsTYPEdesc& desc, const KxxtENTITY& node)
{
    // A node of another class gives null here, and its fields are all written as not set.
    const auto* w = dynamic_cast<const KxxtWNODE*>(&node);
    // VarLength gives -1 when no variable field was set; the record then states length 0. Fixed
    // types keep -1, which is never written.
    const int32_t length = desc.varLength ? std::max(node.VarLength(), 0) : -1;
    ln.PutInt(desc.code);
    if (desc.varLength)
        ln.PutInt(length);
    ln.PutInt(node.Index());
    for (size_t p = 0; p < desc.fields.size(); ++p) {
        const KxpsFIELDdesc& f = desc.fields[p];
        if (!f.transmitted)
            continue;
        const int32_t n = desc.FieldCount(p, length);
        const KxxtWVAL* v = w ? w->Get(set.NameAt(f.nameIndex)) : nullptr;
        // Character values go down as one text, with their escapes in a character-values node.
        if (f.type == 'c' && v)
            if (const auto* s = std::get_if<std::string>(v)) {
                // The padding counts characters before escaping. In a type 84 node with n = 4, a
                // letter and a line feed go down as three bytes, then two blanks for k = 2 and 3.
                // A string longer than n is written whole.
                ln.Put(desc.code == 84 ? KxXtEscapeChars(*s) : *s);
                for (size_t k = s->size(); k < static_cast<size_t>(n); ++k)
                    ln.PutChar(' ');
                continue;
            }
        for (int32_t k = 0; k < n; ++k)
            PutValue(ln, f.type, v, static_cast<size_t>(k));
    }
}

} // namespace

// ---- the written node ---------------------------------------------------------------------------

void KxxtWNODE::Set(const char* field, KxxtWVAL value)
{
    // Only the name pointer is kept, not a copy, so the field name must outlive the node, as a
    // string literal does.
    for (FIELDval& f : fields)
        if (std::strcmp(f.name, field) == 0) {
            f.value = std::move(value);
            return;
        }
    fields.push_back({field, std::move(value)});
}

void KxxtWNODE::SetVar(const char* field, KxxtWVAL value)
{
    // The index stays valid because entries are only appended or replaced in place, never removed.
    Set(field, std::move(value));
    for (size_t k = 0; k < fields.size(); ++k)
        if (std::strcmp(fields[k].name, field) == 0)
            varField = static_cast<int>(k);
}

// The pointer leads into the fields vector: a later Set that adds a field may move the values and
// leave it dangling.
const KxxtWVAL* KxxtWNODE::Get(std::string_view field) const
{
    for (const FIELDval& f : fields)
        if (field == f.name)
            return &f.value;
    return nullptr;
}

KxxtENTITY* KxxtWNODE::Ptr(std::string_view field) const
{
    const KxxtWVAL* v = Get(field);
    const auto* p = v ? std::get_if<const KxxtENTITY*>(v) : nullptr;
    return p ? const_cast<KxxtENTITY*>(*p) : nullptr;
}

// Gives 0 for a field never set and also for one holding another kind of value, such as a bool or
// a double; nothing is converted.
int64_t KxxtWNODE::Int(std::string_view field) const
{
    const KxxtWVAL* v = Get(field);
    const auto* p = v ? std::get_if<int64_t>(v) : nullptr;
    return p ? *p : 0;
}

int32_t KxxtWNODE::VarLength() const
{
    // Only the multi-value kinds have a length. If the variable field holds a single value the
    // result is -1 too, which PutRecord turns into 0.
    if (varField < 0)
        return -1;
    return std::visit(
        [](const auto& x) -> int32_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::vector<double>> || std::is_same_v<T, std::vector<int32_t>> ||
                          std::is_same_v<T, std::vector<const KxxtENTITY*>> || std::is_same_v<T, std::string>)
                return static_cast<int32_t>(x.size());
            else
                return -1;
        },
        fields[static_cast<size_t>(varField)].value);
}

// ---- versions, reals, lines --------------------------------------------------------------------

int KxXtOutVersion(int stored)
{
    return stored < kXtFirstOutVersion || stored > kXtLastOutVersion ? kXtLastOutVersion : stored;
}

std::string_view KxXtSchemaKeyOf(int version)
{
    return VersionRow(KxXtOutVersion(version)).key;
}

int32_t KxXtSchemaNumberOf(int version)
{
    return VersionRow(KxXtOutVersion(version)).schema;
}

std::string KxXtRealText(double v)
{
    char buf[64];
    // The # flag keeps the decimal point and trailing zeros, so the stripping below always stops
    // at the point: 1000 prints as "1000.00000000000" and ends as "1000.", never "1".
    std::snprintf(buf, sizeof buf, "%#.15G", v);
    std::string s(buf);
    size_t e = s.find('E');
    std::string mantissa = e == std::string::npos ? s : s.substr(0, e);
    std::string exponent = e == std::string::npos ? std::string() : s.substr(e + 1);
    while (!mantissa.empty() && mantissa.back() == '0' && mantissa.find('.') != std::string::npos)
        mantissa.pop_back();
    if (exponent.empty())
        return mantissa;
    const char sign = exponent[0] == '-' || exponent[0] == '+' ? exponent[0] : '+';
    std::string digits = exponent[0] == '-' || exponent[0] == '+' ? exponent.substr(1) : exponent;
    // Pads to three digits: 1e-8 prints as "1.00000000000000E-08", splits into "1." and "-08", and
    // comes out as "1.E-008".
    while (digits.size() < 3)
        digits.insert(digits.begin(), '0');
    return mantissa + "E" + sign + digits;
}

// Writes out every full line and keeps the rest, so fewer than 80 characters are pending
// afterwards.
void KxxtTEXTout::Cut()
{
    size_t start = 0;
    while (pending.size() - start >= kLineWidth) {
        // A blank in the 80th place is a separator that would be lost at a line's end. With 85
        // characters pending and a blank at the 80th, 79 are written and the remaining 6 start
        // with that blank.
        const size_t n = pending[start + kLineWidth - 1] == ' ' ? kLineWidth - 1 : kLineWidth;
        out.write(pending.data() + start, static_cast<std::streamsize>(n));
        out.write("\r\n", 2);
        start += n;
    }
    if (start > 0)
        pending.erase(0, start);
}

void KxxtTEXTout::Put(std::string_view text)
{
    pending.append(text);
    if (pending.size() >= kLineWidth)
        Cut();
}

void KxxtTEXTout::PutInt(int64_t v)
{
    // The longest value, -9223372036854775808, takes 20 characters; with the blank and the closing
    // zero that is 22 of the 24.
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%lld ", static_cast<long long>(v));
    Put(std::string_view(buf, static_cast<size_t>(n)));
}

void KxxtTEXTout::PutReal(double v)
{
    // Infinity and NaN have no numeric form in the records, so they become "?", without a trailing
    // blank.
    if (!std::isfinite(v)) {
        PutUnset();
        return;
    }
    std::string s = KxXtRealText(v);
    s.push_back(' ');
    Put(s);
}

void KxxtTEXTout::PutRef(const KxxtENTITY* node)
{
    PutInt(node ? node->Index() : 0);
}

void KxxtTEXTout::EndLine(bool skipEmpty)
{
    // Without skipEmpty an empty buffer still gives an empty line. Passing true avoids that when
    // the text before it has just filled a line exactly.
    if (skipEmpty && pending.empty())
        return;
    out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
    out.write("\r\n", 2);
    pending.clear();
}

void KxxtTEXTout::PutTerminator()
{
    Put("1 0 ");
    EndLine(true);
}

std::string KxXtEscapeChars(std::string_view text)
{
    std::string s;
    s.reserve(text.size() + 8);
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        // The second byte of a double-byte character can have the value of a backslash; copying
        // the pair together keeps it from being escaped. A lead byte at the very end is copied
        // alone.
        if (static_cast<unsigned char>(c) & 0x80) {
            s.push_back(c);
            if (k + 1 < text.size())
                s.push_back(text[++k]);
            continue;
        }
        switch (c) {
        case '\\':
            s += "\\\\";
            break;
        case '\n':
            s += "\\n";
            break;
        case '\r':
            s += "\\r";
            break;
        case '\0':
            s += "\\0";
            break;
        default:
            s.push_back(c);
            break;
        }
    }
    return s;
}

// ---- header and file ----------------------------------------------------------------------------

void KxXtWriteHeader(KxxtTEXTout& ln, int version, std::u16string_view path, const KxxtWRITEenv& env)
{
    const OUTversion& row = VersionRow(KxXtOutVersion(version));
    // This line, the next and the END_OF_HEADER line are exactly 80 characters with no blank at
    // the end, so Put writes each at once without EndLine. Changing their length would shift all
    // the line breaks after them.
    ln.Put("**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz**************************");
    ln.Put("**PARASOLID !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~0123456789**************************");

    std::string app = "unknown";
    // A name given in env wins, even an empty one; otherwise the program's own name is used if it
    // is not empty, else "unknown".
    if (env.appName)
        app = *env.appName;
    else if (KxAppName() && !KxAppName()->empty())
        app = Narrow(*KxAppName());
    if (app.size() > kMaxAppNameBytes)
        app.resize(kMaxAppNameBytes);
    std::string user = "unknown";
    if (env.userName)
        user = *env.userName;
    else if (KxUserName() && !KxUserName()->empty())
        user = Narrow(*KxUserName());
    for (std::string_view piece : {"**PART1;", "MC=unknown;", "MC_MODEL=unknown;", "MC_ID=unknown;",
                                   "OS=unknown;", "OS_RELEASE=unknown;", "FRU=unknown;"})
        ln.Put(piece);
    ln.Put("APPL=");
    ln.Put(app);
    ln.Put(";");
    ln.Put("SITE= unknown;");
    ln.Put("USER=");
    ln.Put(user);
    ln.Put(";");
    ln.EndLine();

    const KxsplitPATH parts = KxSplitPath(path);
    const std::string base = parts.name ? Narrow(*parts.name) : std::string();
    const std::string ext = parts.ext ? Narrow(*parts.ext) : std::string();
    ln.Put("Format=text;");
    ln.Put("GUISE=transmit;");
    ln.Put("KEY=" + base + ";");
    ln.Put("FILE=" + base + "." + ext + ";");
    ln.Put("DATE=" + DateText(env.clock ? env.clock() : LocalNow()) + ";");
    // Skips the line end if the semicolon after the date happened to fill the 80th place.
    ln.EndLine(true);

    ln.Put("**PART2;");
    ln.Put("SCH=" + std::string(row.key) + ";");
    ln.Put("USFLD_SIZE=0;");
    ln.EndLine();
    ln.Put("**PART3;");
    ln.EndLine();
    ln.Put("**END_OF_HEADER*****************************************************************");

    // "T", the length of the text, the text, the length of the key, the key; then no user field.
    char modeller[16];
    // Skips "SCH_" and takes the seven digits after it: "SCH_1500137_15003" gives "1500137".
    std::snprintf(modeller, sizeof modeller, "%.7s", row.key.data() + 4);
    const std::string text = std::string(": TRANSMIT FILE created by modeller version ") + modeller;
    // The counts delimit the strings, so nothing separates them. For version 15 the text has 44 +
    // 7 = 51 characters and the key 17, giving "T51 : TRANSMIT FILE ... version 150013717
    // SCH_1500137_150030 ".
    ln.Put("T" + std::to_string(text.size()) + " " + text);
    ln.Put(std::to_string(row.key.size()) + " " + std::string(row.key));
    ln.PutInt(0);
}

bool KxXtWriteTextFile(const KxioCONTEXT& io, const KxxtMODEL& model, std::ostream& out,
                       std::u16string_view path, int version, const KxxtWRITEenv& env)
{
    KxmsgSTREAM& ms = io.messages;
    KxpsSCHEMAset* set = model.SchemaSet();
    const int32_t number = KxXtSchemaNumberOf(version);
    KxpsSCHEMA* schema = set ? set->FindVersion(number, 0) : nullptr;
    // The schema found must carry exactly the number the header will name; otherwise the records
    // would not match the key. This check comes before any output, so a failure leaves the stream
    // untouched.
    if (!schema || schema->schemaNumber != number) {
        ms.PutErrorTag().PutText(KxLoadString(62511)).EndLine();
        return false;
    }
    ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(KxstrWriting), path)).EndLine();
    KxxtTEXTout ln(out);
    KxXtWriteHeader(ln, version, path, env);
    // Index 0 stands for "no node" in references, so the table is walked from 1; empty places are
    // passed over silently.
    for (int32_t i = 1; i < model.Count(); ++i) {
        const KxxtENTITY* node = model.NodeAt(i);
        if (!node)
            continue;
        const KxpsTYPEdesc* desc = schema->Type(node->TypeCode());
        // A type unknown to the chosen schema has no field list to write by, so the node is
        // skipped with a warning and the export goes on.
        if (!desc || !desc->DefinedP()) {
            ms.PutWarningTag()
                .PutText(u"XT node ")
                .PutText(KxU16FromAscii(std::to_string(i)))
                .PutText(u" is of a type the output version does not have and was left out")
                .EndLine();
            continue;
        }
        PutRecord(ln, *set, *desc, *node);
    }
    ln.PutTerminator();
    ms.PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).EndLine();
    return true;
}
