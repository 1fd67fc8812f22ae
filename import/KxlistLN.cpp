/*
 * Reads and writes the lines of an assembly list on top of KxwcharLINE. A caller reads the unit
 * once and then calls ReadRecord repeatedly; that gathers "key = value" lines until an End line
 * and leaves the cursor at the start of the next line. ReadKeyword, ReadValue, ReadRealList and
 * ReadInteger all work on the shared line and cursor, so their order matters. The Put methods
 * write the same keys and brace lists, and they leave out placements that would change nothing.
 */
#include "import/KxlistLN.h"

#include "foundation/KxviewMATRIX.h"
#include "model/Kxcolor.h"
#include "resources/KxstringTABLE.h"

#include <climits>
#include <cmath>

namespace
{

constexpr int kStrBadRecordType = 62587; // "不正な記録タイプ"
constexpr int kStrBadName = 62588;       // "不正な名前"
constexpr int kStrBadValue = 62589;      // "無効な値"
constexpr int kStrSyntaxError = 62539;   // "Syntax error"
// Largest deviation from identity or zero that PutPlacement still treats as no placement.
constexpr double kIdentityTol = 1e-10;

struct KEYword {
    const char16_t* text;
    int32_t code;
};
// No key text is the beginning of another, so the order of the entries does not affect which one
// matches.
constexpr KEYword kKeys[] = {
    {u"Type", KxlistKeyType},
    {u"InstanceName", KxlistKeyInstanceName},
    {u"SubAssemblyName", KxlistKeySubAssemblyName},
    {u"Color", KxlistKeyColor},
    {u"Layer", KxlistKeyLayer},
    {u"Matrix", KxlistKeyMatrix},
    {u"Position", KxlistKeyPosition},
    {u"End", KxlistKeyEnd},
};

bool BlankP(char16_t c)
{
    // The carriage return counts as blank, so lines that end in CR LF give values without a stray
    // character.
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\n';
}

std::u16string_view Trimmed(std::u16string_view s)
{
    while (!s.empty() && BlankP(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && BlankP(s.back()))
        s.remove_suffix(1);
    return s;
}

// The key of the text in front of '=' (matched as a prefix of the key text), or KxlistKeyNone.
int32_t KeyOf(std::u16string_view keyText)
{
    for (const KEYword& k : kKeys) {
        // The case must match and whatever follows the key is ignored: "Type " and "Types" both
        // give Type, "type" gives none.
        const std::u16string_view word(k.text);
        if (keyText.substr(0, word.size()) == word)
            return k.code;
    }
    return KxlistKeyNone;
}

} // namespace

int32_t KxListKeyOfLine(std::u16string_view line)
{
    // Looks at a line without moving any cursor, which lets ReadValue examine the next line and
    // leave it in place.
    const size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos)
        return KxlistKeyNone;
    std::u16string_view key = line.substr(0, eq);
    while (!key.empty() && BlankP(key.front()))
        key.remove_prefix(1);
    return KeyOf(key);
}

bool KxListPartNameSafeP(std::u16string_view name)
{
    if (name.empty() || name == u"." || name == u"..")
        return false;
    // A separator or colon anywhere refuses the name, so "../Bolt.prt" fails on its slash;
    // "a..b.prt" passes, as two points are refused just when they are the whole name. A zero
    // character would cut the name short in calls that take terminated strings.
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == 0)
            return false;
    return true;
}

KxlistLN::KxlistLN(std::istream* in, std::ostream* out) : KxwcharLINE(in, out)
{
    // '#' only opens a comment as the first character of a line (ReadLine); inside a line it is text.
    comment = char16_t(2);
    // The limits for an ordinary read; KxListCollectPartFiles sets both to 0 for its silent pass.
    SetLimits(20, 20);
}

void KxlistLN::ReadLine()
{
    KxwcharLINE::ReadLine();
    // A comment line is turned into an empty one, and the cursor goes back to 0 so that it does
    // not point past the cleared text.
    if (!line.empty() && line.front() == u'#') {
        line.clear();
        cursor = 0;
    }
}

int KxlistLN::Room() const
{
    return INT_MAX;
}

// ---- reading ----------------------------------------------------------------------------------

bool KxlistLN::ReadUnit(double& millimetres)
{
    // Zero and negative sizes pass, since KxListSetModelUnit gives them a meaning; NaN and
    // infinity do not.
    return GetReal(millimetres) > 0 && std::isfinite(millimetres);
}

int32_t KxlistLN::ReadKeyword()
{
    SkipEmptyLines();
    if (AtLineEndP())
        return KxlistKeyNone; // the end of the input
    const std::u16string_view rest = std::u16string_view(line).substr(static_cast<size_t>(cursor));
    const size_t eq = rest.find(u'=');
    if (eq == std::u16string_view::npos)
        return KxlistKeyNone;
    const int32_t key = KeyOf(rest.substr(0, eq));
    // The cursor moves past the "=" only for a known key. In "Type = 1" read from column 0 the "="
    // is at 5, so the cursor goes to 6 and the value is read from there.
    if (key != KxlistKeyNone)
        cursor += static_cast<int>(eq) + 1;
    return key;
}

// Reads n finite numbers after an opening brace, with commas between them. It stops after the last
// number; ReadRecord drops the rest of the line. On failure values may be partly filled, so
// callers must not use it.
bool KxlistLN::ReadRealList(double* values, int n)
{
    if (!FindText(u"{")) {
        ParseError(u"不明 {");
        return false;
    }
    for (int i = 0; i < n; ++i) {
        double v = 0;
        if (GetReal(v) == 0 || !std::isfinite(v)) {
            ParseError(KxLoadString(kStrSyntaxError));
            return false;
        }
        values[i] = v;
        if (i + 1 < n && !FindText(u",")) {
            ParseError(KxLoadString(kStrSyntaxError));
            return false;
        }
    }
    return true;
}

std::u16string KxlistLN::ReadValue(bool& keepLine)
{
    keepLine = false;
    std::u16string_view rest = Trimmed(std::u16string_view(line).substr(static_cast<size_t>(cursor)));
    if (!rest.empty())
        return std::u16string(rest);
    // The value may stand on the next line; a key line there is a key, and the value stays empty.
    SkipEmptyLines();
    if (AtLineEndP())
        return {};
    rest = Trimmed(std::u16string_view(line).substr(static_cast<size_t>(cursor)));
    // For "Layer =" followed by "End = 1" the value is empty and keepLine is set, so ReadRecord
    // does not skip the End line.
    if (KxListKeyOfLine(rest) != KxlistKeyNone) {
        keepLine = true;
        return {};
    }
    return std::u16string(rest);
}

bool KxlistLN::ReadInteger(int& value)
{
    return GetNonNegInt(value) > 0;
}

// Fills the record key by key, in whatever order the lines come, until End. A repeated key
// replaces the earlier value, but layers add up and nothing is cleared at the start, so the caller
// must pass a fresh record each time.
bool KxlistLN::ReadRecord(KxlistRECORD& record)
{
    for (;;) {
        const int32_t key = ReadKeyword();
        // Must come before the switch: ReadKeyword gives no key at the end of the input as well,
        // and that would be reported as a syntax error.
        if (EndOfInputP() && AtLineEndP())
            return false;
        bool keepLine = false;
        switch (key) {
        case KxlistKeyType: {
            int t = 0;
            if (!ReadInteger(t)) {
                ParseError(KxLoadString(kStrBadRecordType));
                return false;
            }
            record.type = t;
            break;
        }
        case KxlistKeyInstanceName:
            record.instanceName = ReadValue(keepLine);
            break;
        case KxlistKeySubAssemblyName:
            record.subName = ReadValue(keepLine);
            // A definition must have a name because it is looked up by it; an empty instance name
            // is accepted.
            if (record.subName.empty()) {
                ParseError(KxLoadString(kStrBadName));
                return false;
            }
            break;
        case KxlistKeyColor: {
            double c[3] = {0, 0, 0};
            if (!ReadRealList(c, 3))
                return false;
            record.color = std::array<double, 3>{c[0], c[1], c[2]};
            break;
        }
        case KxlistKeyLayer: {
            std::u16string name = ReadValue(keepLine);
            if (!name.empty())
                record.layers.push_back(std::move(name));
            break;
        }
        case KxlistKeyMatrix:
        case KxlistKeyPosition: {
            const bool matrix = key == KxlistKeyMatrix;
            double v[9] = {};
            if (!ReadRealList(v, matrix ? 9 : 3))
                return false;
            // Matrix and Position share one placement and may come in either order; the second one
            // adds its elements to those of the first.
            if (!record.placement)
                record.placement = std::make_unique<KxviewMATRIX>();
            // The list has nine linear values, the matrix sixteen elements in groups of four, so
            // 3, 7 and 11 are skipped: the fourth Matrix number goes to m[4], the second Position
            // number to m[13].
            static constexpr int kLinear[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
            static constexpr int kMove[3] = {12, 13, 14};
            for (int i = 0; i < (matrix ? 9 : 3); ++i)
                record.placement->m[matrix ? kLinear[i] : kMove[i]] = v[i];
            break;
        }
        case KxlistKeyEnd: {
            int e = -1;
            if (!ReadInteger(e) || (e != 0 && e != 1)) {
                ParseError(KxLoadString(kStrBadValue));
                return false;
            }
            record.last = e == 1;
            // Moves on before the name test, so even a refused record leaves the input after its
            // End line.
            ReadLine();
            // Tested here and not at the name, since Type may come after SubAssemblyName.
            // BuildGroup relies on it for the base name of a part.
            if ((record.type == 1 || record.type == 3)) {
                const size_t dot = record.subName.rfind(u'.');
                if (dot == std::u16string::npos || dot == 0 || dot + 1 == record.subName.size()) {
                    ParseError(KxLoadString(kStrBadName));
                    return false;
                }
            }
            return true;
        }
        default:
            // Reached for a line without "=" or with an unknown key; either one ends the record.
            Error(KxLoadString(kStrSyntaxError));
            return false;
        }
        if (!keepLine)
            ReadLine();
    }
}

// ---- writing ----------------------------------------------------------------------------------

void KxlistLN::PutUnitHeader(double millimetres)
{
    // The heading begins with "#", so ReadLine blanks it and the number below is the first thing
    // ReadUnit finds.
    PutText(u"# Model units in millimeters ");
    WriteLine();
    PutReal(millimetres);
    WriteLine();
}

void KxlistLN::PutRootComment()
{
    PutText(u"# Assembly root ");
    WriteLine();
}

void KxlistLN::PutKeyText(const char16_t* key, std::u16string_view text)
{
    PutText(key);
    PutText(u" = ");
    // The view need not end in a zero character, so it is copied to get a terminated string.
    PutText(std::u16string(text).c_str());
    WriteLine();
}

void KxlistLN::PutType(int32_t type)
{
    PutText(u"Type = ");
    PutInt(type);
    WriteLine();
}

void KxlistLN::PutInstanceName(std::u16string_view text)
{
    PutKeyText(u"InstanceName", text);
}

void KxlistLN::PutSubAssemblyName(std::u16string_view text)
{
    PutKeyText(u"SubAssemblyName", text);
}

void KxlistLN::PutColor(const Kxcolor& color)
{
    PutColor(static_cast<double>(color.rgba[0]), static_cast<double>(color.rgba[1]),
             static_cast<double>(color.rgba[2]));
}

void KxlistLN::PutColor(double r, double g, double b)
{
    // Writes the brace and comma form that ReadRealList expects, such as {1,0.5,0}.
    PutText(u"Color = {");
    PutReal(r);
    PutChar(u',');
    PutReal(g);
    PutChar(u',');
    PutReal(b);
    PutChar(u'}');
    WriteLine();
}

void KxlistLN::PutLayer(std::u16string_view name)
{
    PutKeyText(u"Layer", name);
}

void KxlistLN::PutPlacement(const KxviewMATRIX& m)
{
    static constexpr int kLinear[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    bool identity = true;
    // The index i counts the nine listed values, not matrix elements: i = 0, 4 and 8 are m[0],
    // m[5] and m[10], the diagonal, which should be 1; the others should be 0.
    for (int i = 0; i < 9; ++i)
        if (std::abs(m.m[kLinear[i]] - ((i % 4) == 0 ? 1.0 : 0.0)) > kIdentityTol)
            identity = false;
    const auto list = [&](const char16_t* key, const int* at, int n) {
        PutText(key);
        PutText(u" = {");
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                PutChar(u',');
            PutReal(m.m[at[i]]);
        }
        PutChar(u'}');
        WriteLine();
    };
    // Matrix and Position are left out independently, so a pure shift writes Position alone and an
    // identity placement writes neither line.
    if (!identity)
        list(u"Matrix", kLinear, 9);
    static constexpr int kMove[3] = {12, 13, 14};
    if (std::abs(m.m[12]) > kIdentityTol || std::abs(m.m[13]) > kIdentityTol ||
        std::abs(m.m[14]) > kIdentityTol)
        list(u"Position", kMove, 3);
}

// Closes a record. The value 1 marks the last child of its parent, which is what ends the child
// loops in KxlistREAD.
void KxlistLN::PutEnd(bool last)
{
    PutText(u"End = ");
    PutInt(last ? 1 : 0);
    WriteLine();
}

void KxlistLN::PutBlankLine()
{
    WriteLine();
}
