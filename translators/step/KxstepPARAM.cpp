#include "translators/step/KxstepPARAM.h"

#include "foundation/KxlineTEXT.h"
#include "foundation/KxmsgSTREAM.h"
#include "platform/KxcodePAGE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "translators/step/KxstepLN.h"

#include <cctype>
#include <type_traits>

namespace
{

constexpr int kStrNoHash = 63050;    // "エンティティIDに#が見つかりません"
constexpr int kStrSeparator = 62540; // "%1 もしくは %2 が不明です"
constexpr int kStrShortList = 62541; // "リストに十分なアイテムがありません。"

bool Upper(char c)
{
    return (c >= 'A' && c <= 'Z') || c == '_';
}

bool BlankOrNone(const Kxstr& s)
{
    if (s.BlankP())
        return true;
    const std::string_view v = s.View();
    if (v.size() != 4)
        return false;
    for (size_t k = 0; k < 4; ++k)
        if (std::tolower(static_cast<unsigned char>(v[k])) != "none"[k])
            return false;
    return true;
}

// Steps over "#" (or reports the character that stands in its place and steps over it).
void StepOverHash(KxstepLN& ln)
{
    const char c = ln.Peek();
    if (c != '#')
        ln.ParseWarning(KxLoadString(kStrNoHash));
    if (c != 0 && c != ';' && c != ')')
        ln.Advance();
}

// After a list element: unless at ")" or ";", past the next ",".
void NextElement(KxstepLN& ln)
{
    ln.SkipSeparators();
    if (ln.Peek() != ')' && ln.Peek() != ';' && !ln.EndOfInputP())
        ln.SkipParam();
}

bool ListEnd(KxstepLN& ln)
{
    ln.SkipSeparators();
    return ln.Peek() == ')' || ln.Peek() == ';' || ln.EndOfInputP();
}

// At the end of a list: ")" consumed and true; ";" or the end of input reported and false.
bool CloseList(KxstepLN& ln)
{
    if (ln.Peek() == ')') {
        ln.Advance();
        ln.SkipSeparators();
        return true;
    }
    ln.ExpectedError(")");
    return false;
}

// Collapses doubled quotes and doubled backslashes once, left to right.
void Unescape(Kxstr& s)
{
    const std::string_view v = s.View();
    if (v.find('\'') == std::string_view::npos && v.find('\\') == std::string_view::npos)
        return;
    std::string out;
    out.reserve(v.size());
    for (size_t k = 0; k < v.size(); ++k) {
        if (KxIsLeadByte(static_cast<unsigned char>(v[k])) && k + 1 < v.size()) {
            out.push_back(v[k++]); // a double-byte character: its second byte may look like a backslash
            out.push_back(v[k]);
            continue;
        }
        out.push_back(v[k]);
        if ((v[k] == '\'' || v[k] == '\\') && k + 1 < v.size() && v[k + 1] == v[k])
            ++k;
    }
    s.Assign(out.c_str());
}

// Reads the text of a string whose opening quote is at the cursor into out (raw: doubled quotes
// kept). A quote followed by anything but ")", "," or the end of input belongs to the text.
void ReadQuoted(KxstepLN& ln, std::string& out)
{
    ln.Advance(); // the opening quote
    const int firstLine = ln.LineNumber();
    bool cut = false;
    for (;;) {
        if (!cut && out.size() > kStepMaxStringBytes) {
            // The text is read on to its closing quote, but only its beginning is kept: no name or
            // description needs more, and a file cannot make the reader hold all of it.
            out.resize(kStepMaxStringBytes);
            cut = true;
            ln.Messages()
                .PutWarningTag()
                .PutText(u"A string longer than 65536 bytes is cut there")
                .PutText(KxLineNumberText(firstLine))
                .EndLine();
        }
        if (cut)
            out.resize(kStepMaxStringBytes);
        if (ln.EndOfInputP())
            return;
        const std::string_view l = ln.Line();
        int k = ln.Cursor();
        const int len = static_cast<int>(l.size());
        bool closed = false;
        while (k < len) {
            if (l[static_cast<size_t>(k)] == '\'') {
                if (k + 1 < len && l[static_cast<size_t>(k) + 1] == '\'') {
                    k += 2;
                    continue;
                }
                closed = true;
                break;
            }
            ++k;
        }
        out.append(l.substr(static_cast<size_t>(ln.Cursor()), static_cast<size_t>(k - ln.Cursor())));
        if (!closed) {
            ln.ReadLine(); // the line break is not part of the text
            continue;
        }
        ln.SetCursor(k + 1);
        ln.SkipSeparators();
        const char c = ln.Peek();
        if (c == ')' || c == ',' || ln.EndOfInputP())
            return;
        // A lone quote inside the text: keep it and go on.
        out.push_back('\'');
    }
}

} // namespace

void KxStepReadInstanceHeader(KxstepLN& ln, int& number)
{
    ln.SkipSeparators();
    StepOverHash(ln);
    number = 0;
    ln.ReadInt(number);
    ln.SkipSeparators();
    if (ln.Peek() != '=')
        ln.ExpectedWarning("=");
    if (ln.Peek() != 0 && ln.Peek() != ';')
        ln.Advance();
}

void KxStepReadString(KxstepLN& ln, Kxstr& text)
{
    ln.SkipSeparators();
    if (ln.Peek() == '$') {
        ln.Advance();
        return;
    }
    if (ln.Peek() != '\'') {
        ln.ExpectedError("'");
        return;
    }
    std::string raw;
    ReadQuoted(ln, raw);
    text.Assign(raw.c_str());
    Unescape(text);
}

void KxStepReadLabel(KxstepLN& ln, Kxstr& text)
{
    KxStepReadString(ln, text);
    if (!text.NullP() && BlankOrNone(text))
        text = Kxstr();
}

void KxStepSkipString(KxstepLN& ln)
{
    ln.SkipString();
}

void KxStepReadStringList(KxstepLN& ln, std::vector<Kxstr>& list)
{
    ln.SkipSeparators();
    if (ln.Peek() == '$') {
        ln.Advance();
        return;
    }
    if (!ln.ExpectOpen())
        return;
    while (!ListEnd(ln)) {
        list.emplace_back();
        KxStepReadString(ln, list.back());
        NextElement(ln);
    }
    if (ln.Peek() == ';' || ln.EndOfInputP()) {
        ln.ExpectedError(")");
        return;
    }
    ln.Advance();
    ln.SkipSeparators();
}

void KxStepReadRef(KxstepLN& ln, int32_t& ref)
{
    ln.SkipSeparators();
    if (ln.Peek() == '$') {
        ln.Advance();
        ref = kStepUnsetRef;
        ln.SkipSeparators();
        return;
    }
    StepOverHash(ln);
    int n = 0;
    ln.ReadInt(n);
    ref = n;
    ln.SkipSeparators();
}

void KxStepReadRefList(KxstepLN& ln, std::vector<int32_t>& refs)
{
    ln.SkipSeparators();
    if (ln.Peek() == '$') {
        ln.Advance();
        return;
    }
    if (!ln.ExpectOpen() || !ln.OpenWordList())
        return;
    while (!ListEnd(ln)) {
        if (ln.Peek() == '$') {
            ln.Advance();
        } else if (Upper(ln.Peek())) {
            // A select given as a typed value: an enumeration inside names nothing (as
            // NULL_STYLE(.NULL.) among the styles of an assignment); anything else is no reference.
            KxstepSELECTtype typed;
            KxStepReadTypedValue(ln, typed, 1);
            if (!typed.inner || typed.inner->kind != KxstepENUMitem)
                ln.ParseWarning(KxLoadString(kStrNoHash));
        } else {
            StepOverHash(ln);
            int n = 0;
            if (ln.ReadInt(n) > 0)
                ln.AddWord(n);
        }
        NextElement(ln);
    }
    if (CloseList(ln))
        ln.WordListToInts(refs);
    ln.CloseWordList();
}

namespace
{

// "(" numbers ")" through a level of the word or real stack, appended to the target.
template <class T> void ReadNumberList(KxstepLN& ln, std::vector<T>& target)
{
    constexpr bool reals = std::is_same_v<T, double>;
    if (!ln.ExpectOpen() || !(reals ? ln.OpenRealList() : ln.OpenWordList()))
        return;
    while (!ListEnd(ln)) {
        if constexpr (reals) {
            double v = 0;
            ln.ReadReal(v);
            ln.AddReal(v);
        } else {
            int n = 0;
            ln.ReadInt(n); // no digit: 0
            ln.AddWord(n);
        }
        NextElement(ln);
    }
    if (CloseList(ln)) {
        if constexpr (reals)
            ln.RealListToArray(target);
        else
            ln.WordListToInts(target);
    }
    if constexpr (reals)
        ln.CloseRealList();
    else
        ln.CloseWordList();
}

} // namespace

void KxStepReadIntList(KxstepLN& ln, std::vector<int32_t>& values)
{
    ReadNumberList(ln, values);
}

void KxStepReadRealList(KxstepLN& ln, std::vector<double>& values)
{
    ReadNumberList(ln, values);
}

namespace
{

// The grid readers: one row element into the open level; false when nothing was added.
bool GridRefElement(KxstepLN& ln)
{
    if (ln.Peek() == '$') {
        ln.ParseWarning(KxLoadString(kStrNoHash));
        ln.Advance();
        return false;
    }
    StepOverHash(ln);
    int n = 0;
    ln.ReadInt(n);
    ln.AddWord(n);
    return true;
}

bool GridRealElement(KxstepLN& ln)
{
    double v = 0;
    ln.ReadReal(v);
    ln.AddReal(v);
    return true;
}

// Reads the grid into the open level and hands the level to store before it is closed.
template <class Element, class Store>
void ReadGrid(KxstepLN& ln, bool reals, int& rows, int& perRow, Element element, Store store)
{
    rows = 0;
    perRow = 0;
    if (!ln.ExpectOpen())
        return;
    if (!(reals ? ln.OpenRealList() : ln.OpenWordList()))
        return;
    struct Close {
        KxstepLN& ln;
        bool reals;
        ~Close()
        {
            if (reals)
                ln.CloseRealList();
            else
                ln.CloseWordList();
        }
    } close{ln, reals};
    while (!ListEnd(ln)) {
        if (!ln.ExpectOpen())
            return;
        int count = 0;
        while (!ListEnd(ln)) {
            if (element(ln))
                ++count;
            ln.SkipSeparators();
            if (ln.Peek() == ',') {
                ln.SkipParam();
            } else if (ln.Peek() != ')') {
                if (reals) {
                    std::u16string text = KxLoadString(kStrSeparator);
                    const auto p1 = text.find(u"%1");
                    if (p1 != std::u16string::npos)
                        text.replace(p1, 2, u")");
                    const auto p2 = text.find(u"%2");
                    if (p2 != std::u16string::npos)
                        text.replace(p2, 2, u",");
                    ln.ParseWarning(text);
                    throw KxstepIOthrow{ln.LineNumber()};
                }
                ln.SkipParam();
            }
        }
        if (ln.Peek() != ')') {
            ln.ExpectedError(")");
            return;
        }
        ln.Advance();
        if (rows == 0) {
            perRow = count;
        } else if (count != perRow) {
            ln.ParseWarning(KxLoadString(kStrShortList));
            throw KxstepIOthrow{ln.LineNumber()};
        }
        ++rows;
        ln.SkipSeparators();
        if (ln.Peek() == ',')
            ln.SkipParam();
    }
    if (CloseList(ln))
        store();
}

} // namespace

void KxStepReadRefGrid(KxstepLN& ln, std::vector<int32_t>& refs, int& rows, int& perRow)
{
    ReadGrid(ln, false, rows, perRow, GridRefElement, [&] { ln.WordListToInts(refs); });
}

void KxStepReadRealGrid(KxstepLN& ln, std::vector<double>& values, int& rows, int& perRow)
{
    ReadGrid(ln, true, rows, perRow, GridRealElement, [&] { ln.RealListToArray(values); });
}

bool KxStepReadCoords(KxstepLN& ln, double xyz[3])
{
    if (!ln.ExpectOpen())
        return false;
    ln.ReadNeededReal(xyz[0]);
    ln.SkipParam();
    ln.ReadNeededReal(xyz[1]);
    ln.SkipSeparators();
    bool two = false;
    if (ln.Peek() == ')') {
        xyz[2] = 0;
        two = true;
    } else if (ln.Peek() == ',') {
        ln.SkipParam();
        ln.ReadNeededReal(xyz[2]);
        ln.SkipSeparators();
    } else {
        ln.ExpectedError(",");
        ln.SkipParam();
    }
    if (ln.Peek() == ')') {
        ln.Advance();
        ln.SkipSeparators();
    } else {
        ln.ExpectedError(")");
    }
    return two;
}

void KxStepReadLogical(KxstepLN& ln, int32_t& value)
{
    ln.SkipSeparators();
    if (ln.Peek() == '$') {
        ln.Advance();
        value = 4;
        return;
    }
    if (ln.Peek() != '.')
        ln.ExpectedWarning(".");
    std::string_view w = ln.ReadWordView();
    std::string word(w);
    if (word.empty() || word.back() != '.') {
        ln.ExpectedWarning(".");
        word.push_back('.');
    }
    if (word == ".T." || word == "T.")
        value = 1;
    else if (word == ".F." || word == "F.")
        value = 0;
    else
        value = 3;
}

namespace
{

// Past the "," after a value unless the cursor is at ")".
void AfterValue(KxstepLN& ln)
{
    ln.SkipSeparators();
    if (ln.Peek() != ')' && ln.Peek() != ';' && !ln.EndOfInputP())
        ln.SkipParam();
}

// A list or typed value nested deeper than the reader takes: reported and passed over.
KxstepITEMptr TooDeep(KxstepLN& ln)
{
    ln.ParseError(KxLoadString(KxstrSyntaxError));
    ln.SkipBalanced();
    AfterValue(ln);
    return nullptr;
}

} // namespace

KxstepITEMptr KxStepReadItem(KxstepLN& ln, int depth)
{
    ln.SkipSeparators();
    const char c = ln.Peek();
    KxstepITEMptr item;
    if (c == '#') {
        ln.Advance();
        int n = 0;
        ln.ReadInt(n);
        item = std::make_unique<KxstepPTRitem>(n);
    } else if (c == '$') {
        ln.Advance();
        item = std::make_unique<KxstepITEM>(KxstepUNSETitem);
    } else if (c == '\'') {
        auto s = std::make_unique<KxstepCHARstring>();
        KxStepReadString(ln, s->text);
        item = std::move(s);
    } else if (c == '(') {
        if (depth >= kStepMaxItemDepth)
            return TooDeep(ln);
        auto l = std::make_unique<KxstepITEMlst>();
        KxStepReadItemList(ln, *l, depth + 1);
        item = std::move(l);
    } else if (c == '*') {
        ln.Advance();
        item = std::make_unique<KxstepITEM>(KxstepDERIVEDitem);
    } else if (c == '.') {
        std::string word(ln.ReadWordView());
        if (word.size() < 3 || word.back() != '.')
            word.push_back('.');
        if (word == ".T.")
            item = std::make_unique<KxstepBOOLlog>(1);
        else if (word == ".F.")
            item = std::make_unique<KxstepBOOLlog>(0);
        else if (word == ".U.")
            item = std::make_unique<KxstepBOOLlog>(3);
        else {
            auto e = std::make_unique<KxstepENUMvalue>();
            e->text.Assign(word.c_str());
            item = std::move(e);
        }
    } else if ((c >= '0' && c <= '9') || c == '+' || c == '-') {
        if (ln.IsRealToken()) {
            double v = 0;
            ln.ReadReal(v);
            item = std::make_unique<KxstepREALnum>(v);
        } else {
            int v = 0;
            ln.ReadInt(v);
            item = std::make_unique<KxstepINTnum>(v);
        }
    } else if (Upper(c)) {
        if (depth >= kStepMaxItemDepth)
            return TooDeep(ln);
        auto t = std::make_unique<KxstepSELECTtype>();
        KxStepReadTypedValue(ln, *t, depth + 1);
        item = std::move(t);
    } else if (c == '"') {
        auto b = std::make_unique<KxstepBINARYnum>();
        ln.Advance();
        // Hex digits up to the closing double quote; a value whose quote is missing ends at the
        // first other character, so that the rest of the list is still read.
        const std::string_view rest = ln.Line().substr(static_cast<size_t>(ln.Cursor()));
        size_t end = 0;
        while (end < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[end])))
            ++end;
        const std::string text(rest.substr(0, end));
        b->text.Assign(text.c_str());
        ln.SetCursor(ln.Cursor() + static_cast<int>(end < rest.size() && rest[end] == '"' ? end + 1 : end));
        item = std::move(b);
    } else {
        ln.ParseError(KxLoadString(KxstrSyntaxError));
        // Pass the offending character over so that the caller makes progress.
        if (c != ')' && c != ';' && c != 0)
            ln.Advance();
        AfterValue(ln);
        return nullptr;
    }
    AfterValue(ln);
    return item;
}

void KxStepReadItemList(KxstepLN& ln, KxstepITEMlst& list, int depth)
{
    ln.Advance(); // "("
    ln.SkipSeparators();
    std::vector<KxstepITEMptr> items;
    while (!ListEnd(ln)) {
        if (KxstepITEMptr item = KxStepReadItem(ln, depth))
            items.push_back(std::move(item));
    }
    if (CloseList(ln))
        for (auto& item : items)
            list.items.push_back(std::move(item));
}

void KxStepReadTypedValue(KxstepLN& ln, KxstepSELECTtype& item, int depth)
{
    ln.ReadWord(item.typeName);
    if (!ln.ExpectOpen())
        return;
    while (!ListEnd(ln)) {
        if (KxstepITEMptr inner = KxStepReadItem(ln, depth))
            item.inner = std::move(inner);
    }
    CloseList(ln);
}

bool KxStepReadMeasure(KxstepLN& ln, double& value, Kxstr* typeName)
{
    ln.SkipSeparators();
    if (Upper(ln.Peek())) {
        if (typeName)
            ln.ReadWord(*typeName);
        else
            ln.ReadWordView();
        if (!ln.ExpectOpen())
            return false;
        const bool read = ln.ReadReal(value) > 0;
        ln.ExpectClose();
        return read;
    }
    return ln.ReadReal(value) > 0;
}
