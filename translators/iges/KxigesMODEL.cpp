/*
 * Reads an IGES file into a KxigesMODEL and reports on it. KxIgesReadStream takes the start,
 * global, directory and parameter sections in file order, and each step leaves the reader on the
 * first record of the next section. The directory step fills the entity table and deMap, through
 * which the parameter step finds the entity that owns each record; a last pass refuses entities
 * whose references loop or nest too deep. Entities are addressed by table index, with 0 meaning
 * none, so slots are emptied or replaced but not erased. The originating system is kept outside
 * the model, in KxSourceSystem(), and is set while the global section is read.
 */
#include "translators/iges/KxigesMODEL.h"

#include "foundation/KxcheckNOTE.h"
#include "translators/iges/KxigesWRITE.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <istream>
#include <string>

#include "app/KxfileTYPES.h"
#include "foundation/KxprogSINK.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesLN.h"
#include "translators/iges/KxigesSTRINGS.h"
#include "platform/KxcNUMBERS.h"
#include "platform/KxcodePAGE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

namespace
{

// DE numbers have seven digits: at most this many odd ones.
constexpr size_t kMaxDeSlots = 5000000;

// With exactCase false both characters are lowered before they are compared, so p may be written
// in any case. An empty p matches every s.
bool StartsWith(std::string_view s, std::string_view p, bool exactCase)
{
    if (s.size() < p.size())
        return false;
    for (size_t i = 0; i < p.size(); ++i) {
        char a = s[i], b = p[i];
        if (!exactCase) {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF, which a plain char above 127 can give.
            a = static_cast<char>(std::tolower(static_cast<unsigned char>(a)));
            b = static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
        }
        if (a != b)
            return false;
    }
    return true;
}

// The next record, passing over records abandoned as short.
void NextRecord(KxigesLN& ln)
{
    // Only a successful read ends the loop. Any exception other than KxigesSKIPthrow, such as the
    // one for the end of input, passes to the caller, so the loop cannot spin on an exhausted
    // stream.
    for (;;) {
        try {
            ln.ReadRecord();
            return;
        } catch (const KxigesSKIPthrow&) {
        }
    }
}

// A directory entry takes two records, so its DE number, the sequence number of the first, is odd.
// The test n > 0 also covers negative odd numbers, for which n % 2 gives -1.
bool OddPositive(int n)
{
    return n > 0 && n % 2 == 1;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Global section

void KxigesGLOBAL::Read(KxigesLN& ln)
{
    ln.section = 'G';
    // Without a G record the defaults of the struct stand, and the current record is left for the
    // directory step to look at.
    if (ln.SectionLetter() != 'G') {
        ln.Error(KxLoadString(igesstr::kStrGlobalMissing));
        return;
    }
    // The first two fields declare the delimiters themselves, so the reader must start from the
    // standard comma and semicolon. A declared character goes to both the reader, which needs it
    // for the very next field, and this struct; a zero leaves the default.
    ln.paramDelim = ',';
    ln.recordDelim = ';';
    char c = 0;
    ln.GetDelimiter(c);
    if (c != 0)
        paramDelim = ln.paramDelim = c;
    ln.GetDelimiter(c);
    if (c != 0)
        recordDelim = ln.recordDelim = c;
    ln.GetString(senderProductId);
    // The name is read as bytes in the file's code page and only then converted, since fileName is
    // UTF-16.
    std::string name;
    ln.GetString(name);
    fileName = KxCodePageToU16(name);
    ln.GetString(nativeSystemId);
    ln.GetString(preprocessorVersion);
    // Has to follow both reads above, because the system is recognised from the two strings
    // together.
    KxIgesOriginatingSystem(nativeSystemId, preprocessorVersion);
    ln.GetInt(intBits);
    ln.GetInt(singleMagnitude);
    ln.GetInt(singleSignificance);
    ln.GetInt(doubleMagnitude);
    ln.GetInt(doubleSignificance);
    ln.GetString(receiverProductId);
    ln.GetReal(modelScale);
    ln.GetInt(unitsFlag);
    ln.GetString(unitsName);
    ln.GetInt(lineWeightGradations);
    // A gradation count of zero is raised to 1, so later code does not meet a zero here.
    if (lineWeightGradations == 0)
        lineWeightGradations = 1;
    ln.GetReal(maxLineWeight);
    ln.GetString(fileDate);
    ln.GetReal(resolution);
    ln.GetReal(maxCoord);
    ln.GetString(author);
    ln.GetString(organisation);
    ln.GetInt(versionFlag);
    ln.GetInt(draftingStandard);
    ln.GetString(modelDate);
    // Parameter 26 and whatever follows.
    while (ln.SectionLetter() == 'G')
        NextRecord(ln);
}

// The comparison is exact, case included. Any name not listed, "INCH" and the empty string among
// them, ends at flag 1.
KxlenUNIT KxIgesUnitFromName(std::string_view n)
{
    if (n == "MM")
        return KxUnitFromIgesFlag(2);
    if (n == "FT")
        return KxUnitFromIgesFlag(4);
    if (n == "MI")
        return KxUnitFromIgesFlag(5);
    if (n == "M")
        return KxUnitFromIgesFlag(6);
    if (n == "KM")
        return KxUnitFromIgesFlag(7);
    if (n == "MIL")
        return KxUnitFromIgesFlag(8);
    if (n == "UM")
        return KxUnitFromIgesFlag(9);
    if (n == "CM")
        return KxUnitFromIgesFlag(10);
    if (n == "UIN")
        return KxUnitFromIgesFlag(11);
    return KxUnitFromIgesFlag(1);
}

KxlenUNIT KxigesGLOBAL::GetUnit() const
{
    // Flag 3 says that the unit is given by its name; for other flags unitsName is ignored.
    return unitsFlag == 3 ? KxIgesUnitFromName(unitsName) : KxUnitFromIgesFlag(unitsFlag);
}

// Picks the first matching row and stores it in KxSourceSystem(), which is shared state and not
// part of the model being read.
void KxIgesOriginatingSystem(std::string_view s, std::string_view v)
{
    struct Row {
        int code;
        bool quirk;
    };
    // The order of the tests matters: a version beginning "CATIA Version 5" also begins "CATIA ",
    // so the longer prefix must be tried first or it would get code 2 instead of 3.
    const auto pick = [&]() -> Row {
        if (StartsWith(v, "CATIA Version 5", false))
            return {3, true};
        if (StartsWith(s, "DASSAULT SYSTEMES CATIA Version 5", false) && StartsWith(v, "V5", false))
            return {3, true};
        if (StartsWith(v, "CATIA ", false))
            return {2, true};
        if (StartsWith(s, "PRO/ENGINEER BY PARAMETRIC TECHNOLOGY", false))
            return {6, true};
        if (StartsWith(s, "SolidWorks", false))
            return {7, true};
        if (StartsWith(v, "Pariges", false))
            return {11, true};
        if (StartsWith(v, "UGS NX", false))
            return {4, false};
        if (StartsWith(v, "XPlus GENERIC/IGES", false))
            return {10, false};
        // The prefix is 15 characters long, so with the size test this is a whole-string match
        // that ignores case; a version with anything after the prefix does not match.
        if (v.size() == 15 && StartsWith(v, "XPlus ACIS/IGES", false))
            return {14, false};
        // Unlike the prefix tests, this one accepts the name anywhere in the string, but only in
        // this exact case.
        if (s.find("SolidDesigner") != std::string_view::npos)
            return {12, true};
        if (StartsWith(v, "3D Interop", false))
            return {13, true};
        if (StartsWith(s, "DRUV version", true))
            return {9, false};
        if (StartsWith(s, "MEGACAD", true))
            return {16, false};
        return {0, false};
    };
    const Row r = pick();
    // Both fields are replaced even when nothing matched, so the code and quirk flag of a file
    // read earlier do not linger.
    KxSourceSystem() = KxsourceSYSTEM{r.code, r.quirk};
}

// ---------------------------------------------------------------------------------------
// Summary

void KxigesSUMMARY::Init()
{
    // Rows and index are cleared together, since index holds positions in rows.
    rows.clear();
    index.clear();
    static const struct {
        int type;
        const char16_t* name;
    } kRows[] = {
        {100, u"CircularArc"},
        {102, u"CompositeCurve"},
        {104, u"ConicArc"},
        {106, u"CopiousData"},
        {108, u"Plane"},
        {110, u"Line"},
        {112, u"ParamSplineCurve"},
        {114, u"ParamSplineSurface"},
        {116, u"Point"},
        {118, u"RuledSurface"},
        {120, u"SurfaceOfRevolution"},
        {122, u"TabulatedCylinder"},
        {126, u"RationalBSplineCurve"},
        {128, u"RationalBSplineSurface"},
        {130, u"OffsetCurve"},
        {140, u"OffsetSurface"},
        {141, u"Boundary"},
        {142, u"CurveOnParametricSurface"},
        {143, u"BoundedSurface"},
        {144, u"TrimmedParametricSurface"},
        {202, u"AngularDimension"},
        {206, u"DiameterDimension"},
        {208, u"FlagNote"},
        {210, u"GeneralLabel"},
        {212, u"GeneralNote"},
        {214, u"Leader"},
        {216, u"LinearDimension"},
        {218, u"OrdinateDimension"},
        {220, u"PointDimension"},
        {222, u"RadiusDimension"},
        {228, u"GeneralSymbol"},
        {230, u"SectionedArea"},
        {404, u"Drawing"},
        {408, u"SubfigureInstance"},
        {416, u"ExternalFileReference"},
        {186, u"MSBO"},
        {510, u"Face"},
        {190, u"PlaneSurface"},
        {192, u"RightCylSurface"},
        {194, u"RightConicSurface"},
        {196, u"SphereSurface"},
        {198, u"TorusSurface"},
    };
    for (const auto& r : kRows)
        AddRow(r.type, r.name);
}

// Stores the row number plus one, so that 0 can mean "no row". On an empty summary, type 100 grows
// index to 101 entries and sets index[100] to 1. Adding a type twice keeps both rows, but Row()
// then finds only the later one.
void KxigesSUMMARY::AddRow(int type, std::u16string_view name)
{
    if (type < 0)
        return;
    if (static_cast<int>(index.size()) <= type)
        index.resize(static_cast<size_t>(type) + 1, 0);
    rows.push_back({type, {0, 0, 0}, std::u16string(name)});
    index[static_cast<size_t>(type)] = static_cast<int>(rows.size());
}

// Returns null for a negative type, a type past the end of index, or one without a row. The
// pointer goes into the rows vector, so a later AddRow or Init may invalidate it.
KxigesSUMMARYrow* KxigesSUMMARY::Row(int type)
{
    if (type < 0 || type >= static_cast<int>(index.size()) || index[static_cast<size_t>(type)] == 0)
        return nullptr;
    return &rows[static_cast<size_t>(index[static_cast<size_t>(type)] - 1)];
}

namespace
{
// left puts the text at the left with the blanks after it. Text already as wide as the column is
// returned whole, not cut, and then pushes the later columns to the right.
std::u16string Pad(std::u16string_view text, size_t width, bool left)
{
    std::u16string s(text);
    if (s.size() < width) {
        const std::u16string fill(width - s.size(), u' ');
        s = left ? s + fill : fill + s;
    }
    return s;
}

// std::to_string gives only ASCII digits and a minus sign, so each char can be widened as it is.
std::u16string Num(int64_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Selects the types printed under the "Total Converted" header; the others go under "Converted
// Top-Level".
bool SecondTable(int type)
{
    return type == 143 || type == 144 || type == 186 || type == 416 || type == 510;
}
} // namespace

void KxigesSUMMARY::Print(KxmsgSTREAM& ms, std::u16string_view path) const
{
    const std::u16string hyphens(78, u'-');
    ms.EndLine();
    ms.PutText(u"File: ").PutText(path).PutText(u" Entity Processing Summary:").EndLine();
    const auto header = [&](std::u16string_view last) {
        ms.PutText(hyphens).EndLine();
        ms.PutText(Pad(u"Entity Type", 30, true) + Pad(u"Total in File", 19, true) +
                   Pad(u"Top-Level", 15, true) + Pad(last, 15, true))
            .EndLine();
    };
    // Pointers are sorted instead of the rows, because moving the rows would break the positions
    // held in index, and this method is const.
    std::vector<const KxigesSUMMARYrow*> sorted;
    for (const auto& r : rows)
        sorted.push_back(&r);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->type < b->type; });
    const auto body = [&](bool second) {
        // Types that do not occur in the file are left out. The numbers are right-aligned to end
        // at columns 30 + 8 = 38, 38 + 17 = 55 and 55 + 17 = 72, which lie within the header
        // columns starting after 30, 49 and 64.
        for (const KxigesSUMMARYrow* r : sorted) {
            if (SecondTable(r->type) != second || r->counts[0] == 0)
                continue;
            ms.PutText(Pad(r->name, 30, true) + Pad(Num(r->counts[0]), 8, false) +
                       Pad(Num(r->counts[1]), 17, false) + Pad(Num(r->counts[2]), 17, false))
                .EndLine();
        }
    };
    header(u"Converted Top-Level");
    body(false);
    header(u"Total Converted");
    body(true);
    ms.EndLine();
}

bool KxigesSUMMARY::WriteLog(KxmsgSTREAM& ms, std::u16string_view path) const
{
    const KxsplitPATH parts = KxSplitPath(path);
    // No separator is added, so the folder part must bring its own. For a path without a folder
    // the log name stays relative and lands in the current directory.
    const std::u16string logPath = parts.folder.value_or(u"") + u"iges.log";
    // An earlier log in the same folder is overwritten, so it holds the summary of the latest file
    // only.
    std::ofstream out(KxPathToNative(logPath), std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        ms.PutErrorTag().PutText(KxInsertArg(KxLoadString(KxstrCannotOpenOutput), logPath)).EndLine();
        return false;
    }
    KxmsgSTREAM file(&out);
    Print(file, path);
    // The text is flushed to the stream before the message below says that the log is written.
    file.Flush();
    ms.PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).PutText(u" ").PutText(logPath).EndLine();
    return true;
}

// ---------------------------------------------------------------------------------------
// Context

KxigesMODEL::KxigesMODEL(const KxioCONTEXT& context) : io(context)
{
    // Occupies slot 0, so real entities start at index 1 and a zero in deMap means "no entity".
    table.emplace_back();
}

KxigesMODEL::~KxigesMODEL()
{
    // Counted links between entities may form cycles in a hostile file: drop them all first.
    for (auto& e : table)
        if (e)
            e->ReleaseLinks();
    while (!table.empty())
        table.pop_back();
}

// Maps odd DE numbers to consecutive slots: DE 1 is slot 0, DE 7 is (7 - 1) / 2 = slot 3. Even,
// zero, negative and too large numbers give null, as does a slot still holding 0, since At(0) is
// null.
KxigesAent* KxigesMODEL::EntityByDE(int64_t de) const
{
    if (de <= 0 || de % 2 == 0)
        return nullptr;
    const int64_t slot = (de - 1) / 2;
    if (slot >= static_cast<int64_t>(deMap.size()))
        return nullptr;
    return At(deMap[static_cast<size_t>(slot)]);
}

// The entity's index must equal its position in the table, so it is taken from the size before the
// push. e must not be null.
int KxigesMODEL::AddEnt(KxrPTR<KxigesAent> e)
{
    e->index = static_cast<int32_t>(table.size());
    e->ctx = this;
    table.push_back(std::move(e));
    return table.back()->index;
}

void KxigesMODEL::Discard(KxigesAent* e)
{
    // Acts only when the table really holds this entity at the index it claims. One from another
    // model, or one already taken out, is left alone.
    if (!e || e->ctx != this || e->index <= 0 || e->index >= static_cast<int>(table.size()) ||
        table[static_cast<size_t>(e->index)].get() != e)
        return;
    // The slot is emptied but stays, so the indices of the other entities remain valid. held keeps
    // the entity alive until its links are released.
    KxrPTR<KxigesAent> held = std::move(table[static_cast<size_t>(e->index)]);
    held->ReleaseLinks();
}

void KxigesMODEL::MoveToEnd(KxigesAent* e)
{
    if (!e || e->ctx != this || e->index <= 0 || e->index >= static_cast<int>(table.size()) ||
        table[static_cast<size_t>(e->index)].get() != e)
        return;
    // The old slot stays behind empty and the table grows by one: in a table of 10 slots, the
    // entity at index 3 comes back with index 10. An index saved before the call is therefore
    // stale.
    KxrPTR<KxigesAent> held = std::move(table[static_cast<size_t>(e->index)]);
    AddEnt(std::move(held));
}

// Replaces in place, so deMap entries that name this index now lead to the new entity. Slot 0 and
// indices past the end are refused, and e is then dropped without being stored.
void KxigesMODEL::PutEntAt(KxrPTR<KxigesAent> e, int i)
{
    if (i <= 0 || i >= static_cast<int>(table.size()))
        return;
    e->index = i;
    e->ctx = this;
    table[static_cast<size_t>(i)] = std::move(e);
}

std::vector<KxrPTR<KxigesAent>> KxigesMODEL::TakeTable()
{
    // The swap leaves the table without its empty slot 0, which must be put back before any
    // AddEnt, or the first entity would get index 0. The entities handed over keep their old index
    // and ctx.
    std::vector<KxrPTR<KxigesAent>> taken;
    taken.swap(table);
    table.emplace_back();
    return taken;
}

int KxigesMODEL::CountEnts() const
{
    // Empty slots, slot 0 among them, are not counted, so the result can be well below
    // TableSize().
    return static_cast<int>(
        std::count_if(table.begin(), table.end(), [](const auto& e) { return e != nullptr; }));
}

namespace
{
void EntityMessage(KxmsgSTREAM& ms, bool isError, int& count, std::u16string_view text, const KxigesAent& e)
{
    // A false return suppresses the printed line only; the callers still record the entity in the
    // check list. The matching KxIgesEndMessage is reached only after a true return.
    if (!KxIgesBeginMessage(ms, count, isError))
        return;
    ms.PutText(text)
        .PutText(u" (")
        .PutText(KxLoadString(igesstr::kStrEntityType))
        .PutText(u"= ")
        .PutText(Num(e.FileType()))
        .PutText(u", DE# = ")
        .PutText(Num(e.deNumber))
        .PutText(u")")
        .EndLine();
    KxIgesEndMessage(ms, count, isError);
}
} // namespace

namespace
{
// Every message on an entity is an item of the file's check list, past the limit of lines too.
void NoteEntity(std::u16string_view text, const KxigesAent& e, KxioCHECKkind kind)
{
    KxNoteCheck(u"DE #" + Num(e.deNumber), std::u16string(text), kind);
}
} // namespace

// An entity that could not be read or converted is left out of the file's shapes.
void KxigesMODEL::Error(std::u16string_view text, const KxigesAent& e)
{
    EntityMessage(io.messages, true, entityErrors, text, e);
    NoteEntity(text, e, KxioCHECKkind::LeftOut);
}

// Differs from Lose only in the check list, where the item is PassedOver and not LeftOut; both
// count in entityWarnings.
void KxigesMODEL::Warning(std::u16string_view text, const KxigesAent& e)
{
    EntityMessage(io.messages, false, entityWarnings, text, e);
    NoteEntity(text, e, KxioCHECKkind::PassedOver);
}

void KxigesMODEL::Lose(std::u16string_view text, const KxigesAent& e)
{
    EntityMessage(io.messages, false, entityWarnings, text, e);
    NoteEntity(text, e, KxioCHECKkind::LeftOut);
}

// Appends the names for a level and leaves names unchanged when there are none. levelFunctions
// must already be sorted by level, which KxIgesReadStream does only when the IgesLevelFunction
// option is on.
void KxigesMODEL::LevelNames(int level, std::vector<std::u16string>& names) const
{
    if (level == 0 || levelFunctions.empty())
        return;
    const auto it = std::lower_bound(levelFunctions.begin(), levelFunctions.end(), level,
                                     [](const KxigesPROPERTY* p, int l) { return p->level < l; });
    if (it != levelFunctions.end() && (*it)->GetLevel() == level) {
        // A property made for exactly this level settles the question, even if its text is empty:
        // the level lists below are then not consulted.
        if (!(*it)->text.empty())
            names.push_back(KxCodePageToU16((*it)->text));
        return;
    }
    // Properties with a negative level sort to the front and name a whole list of levels through
    // levelProperty. The walk can stop at the first level that is not negative. Several lists may
    // contain the level, and each adds its name.
    for (const KxigesPROPERTY* p : levelFunctions) {
        if (p->level >= 0)
            break;
        if (p->levelProperty)
            for (int l : p->levelProperty->levels)
                if (l == level)
                    names.push_back(KxCodePageToU16(p->text));
    }
}

std::u16string KxigesMODEL::ModelName() const
{
    // The name given in the global section wins over the path of the file read; only the name part
    // of either is returned, or an empty string if there is none.
    const std::u16string_view source = !global.fileName.empty() ? std::u16string_view(global.fileName) : path;
    const KxsplitPATH parts = KxSplitPath(source);
    return parts.name.value_or(u"");
}

double KxigesMODEL::MaxCoord() const
{
    // The sign is ignored, and a value that is practically zero, such as the default 0.0 of a file
    // that gives none, becomes 1.0.
    const double m = std::fabs(global.maxCoord);
    return m < KxGetTolerances().ComputationalAccuracy ? 1.0 : m;
}

double KxIgesFileDigitPrecision(const KxigesMODEL* ctx)
{
    return ctx ? ctx->digitPrecision : kIgesUnreadDigitPrecision;
}

// ---------------------------------------------------------------------------------------
// Reading

int KxIgesEstimateEntityCount(const KxioCONTEXT& io, const std::u16string& path)
{
    // Returns at least 512, or -1 when a larger file cannot be opened. An empty or unreadable size
    // returns before the progress total is set.
    const int64_t size = KxGetFileSize(path);
    if (size <= 0)
        return 512;
    io.progress.SetPhaseTotal(size);
    if (size <= 15999)
        return 512;
    std::ifstream in(KxPathToNative(path), std::ios::binary);
    if (!in.is_open())
        return -1;
    // The guess from the size counts only if nothing can be read from the tail; otherwise it is
    // dropped for the numbers found there.
    int64_t estimate = size / 320;
    const int64_t tail = std::min<int64_t>(410, size);
    in.seekg(size - tail);
    std::string bytes(static_cast<size_t>(tail), '\0');
    in.read(bytes.data(), tail);
    const auto got = static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
    if (got > 0) {
        bytes.resize(got);
        estimate = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            // For each P the scan walks back to the nearest comma or semicolon and parses what
            // follows it. In ";1201P" it stops behind the semicolon and reads 1201. The largest
            // such number is the estimate.
            if (bytes[i] != 'P')
                continue;
            size_t j = i;
            bool passed = false;
            bool found = false;
            while (j > 0) {
                const char c = bytes[j - 1];
                if (c == '.') {
                    passed = true;
                    break;
                }
                if (c == ',' || c == ';') {
                    found = true;
                    break;
                }
                --j;
            }
            // A point on the way back means that the text belongs to a real number, so this P is
            // passed over. So is one whose delimiter is the very first byte of the tail.
            if (passed || (found && j - 1 == 0))
                continue;
            const size_t from = found ? j : 0;
            int v = 0;
            if (KxParseInt(std::string_view(bytes).substr(from), v))
                estimate = std::max<int64_t>(estimate, v);
        }
    }
    return static_cast<int>(std::clamp<int64_t>(estimate, 512, INT32_MAX));
}

namespace
{
// Collects the text of the S records and stops with the first record of another section still
// current, as KxigesGLOBAL::Read expects. A short record is dropped and reading goes on.
void ReadStartSection(KxigesMODEL& ctx, KxigesLN& ln)
{
    ln.section = 'S';
    for (;;) {
        try {
            ln.ReadRecord();
        } catch (const KxigesSKIPthrow&) {
            continue;
        }
        if (ln.SectionLetter() != 'S')
            return;
        ln.TakeRestAsText(ctx.startText);
    }
}

// Each pass of the main loop starts on the first record of an entry, makes the entity from it, and
// reads the second record into the same entity. Entries that fail still keep their table slot, so
// parameter records that point to them find something.
void ReadDirectory(KxigesMODEL& ctx, KxigesLN& ln)
{
    ctx.summary.Init();
    ln.section = 'D';
    if (ln.SectionLetter() == 'T')
        return;
    // Steps over stray records, with an error for each, until an entry can start. Starting on an
    // even D record would pair the second half of one entry with the first half of the next.
    while (!(ln.SectionLetter() == 'D' && OddPositive(ln.sequence))) {
        if (ln.SectionLetter() == 'P' || ln.SectionLetter() == 'T')
            return; // no directory section: no entities
        ln.Error(KxLoadString(KxstrSyntaxError));
        NextRecord(ln);
    }
    while (ln.SectionLetter() == 'D') {
        const KxrPTR<KxigesAent> e = KxIgesEntityFactory(ln);
        const int index = ctx.AddEnt(e);
        const int de = ln.sequence;
        if (OddPositive(de)) {
            const auto slot = static_cast<size_t>((de - 1) / 2);
            // The map at least doubles, up to kMaxDeSlots, to avoid a resize for every entry: DE
            // 2001 needs slot 1000, and a map of 600 slots grows to max(1001, 1200) = 1200. New
            // slots hold 0. If a DE number occurs twice, the later entry takes the slot.
            if (slot >= ctx.deMap.size())
                ctx.deMap.resize(std::max(slot + 1, std::min<size_t>(ctx.deMap.size() * 2, kMaxDeSlots)), 0);
            ctx.deMap[slot] = index;
        }
        // Counted by the type in the file, before a placeholder can take the entity's place. Types
        // without a summary row are not counted.
        if (KxigesSUMMARYrow* row = ctx.summary.Row(e->type))
            ++row->counts[0];
        bool usable = false;
        bool abandoned = false;
        try {
            ln.ReadRecord();
            if (ln.SectionLetter() == 'D') {
                e->ReadDE2(ln);
                usable = true;
            }
        } catch (const KxigesSKIPthrow&) {
            abandoned = true;
        }
        // The second record was missing or short, or the form is not supported. The placeholder
        // goes to the same index, so deMap needs no change, and e keeps the old entity alive while
        // the new one is built from it. The mark is added only once to the type.
        if (!usable || e->UnsupportedFormP()) {
            const int32_t t = e->type >= kIgesPlaceholderMark ? e->type : e->type + kIgesPlaceholderMark;
            ctx.PutEntAt(KxMakeRef<KxigesUNKNOWN>(*e, t), index);
        }
        // The abandoned read left no usable record, so the next good one is fetched before its
        // section letter is tested.
        if (abandoned)
            NextRecord(ln);
        // Passes over surplus records until the next odd one, so the next pass again starts on the
        // first half of an entry.
        while (ln.SectionLetter() == 'D' && !OddPositive(ln.sequence))
            NextRecord(ln);
    }
    // Waits until the whole directory is in the table, because an entry may refer to one that
    // comes after it, which EntityByDE could not find earlier.
    for (int i = 1; i < ctx.TableSize(); ++i)
        if (KxigesAent* e = ctx.At(i))
            e->ResolveDE(ctx);
}

// Reads the parameter section; seen (one flag per table index) marks the entities whose
// parameter data were found.
void ReadParameters(KxigesMODEL& ctx, KxigesLN& ln, std::vector<bool>& seen)
{
    ln.section = 'P';
    while (ln.SectionLetter() != 'P') {
        if (ln.SectionLetter() == 'T')
            return;
        ln.Error(KxLoadString(KxstrSyntaxError));
        NextRecord(ln);
    }
    while (ln.SectionLetter() == 'P') {
        KxigesAent* e = ctx.EntityByDE(ln.dePointer);
        if (!e) {
            ln.Error(KxLoadString(igesstr::kStrDeNotFound));
            // The reader must move on before the continue, or the loop would meet the same record
            // again.
            ln.SkipRecord(0);
            continue;
        }
        if (seen[static_cast<size_t>(e->index)]) {
            // A second parameter record for the same entity.
            ln.Warning(KxLoadString(igesstr::kStrDeMismatch));
            ln.SkipRecord(0);
            continue;
        }
        // Marked before the read, so an entity whose data fail is not read again from a second
        // record, nor reported later as having no data.
        seen[static_cast<size_t>(e->index)] = true;
        ln.current = e;
        ln.SetCursor(0);
        try {
            e->ReadPDRecord(ln);
        } catch (const KxigesSKIPthrow&) {
            // ln.current still being e tells that the failure fell inside this entity. Otherwise
            // the entity was already complete and is not marked as failed.
            if (ln.current == e)
                e->SetReadFailed();
            ln.current = nullptr;
            ln.SkipRecord('T');
        } catch (const KxigesENDIOthrow&) {
            // The input ended while the entity was read; an entity that was read whole and only
            // looked for the record after its own (a file without its terminate record) stays.
            if (ln.current == e)
                e->SetReadFailed();
            ln.current = nullptr;
            throw;
        }
    }
}

// Lists the outgoing references the cycle check follows; types not handled here count as leaves. A
// subfigure instance (408) leads to its definition (308) and that to its members, which may again
// be instances, so a cycle can run through several types.
std::vector<KxigesAent*> References(KxigesAent* e)
{
    std::vector<KxigesAent*> out;
    switch (e->type) {
    case 102:
        for (const auto& m : static_cast<KxigesCOMPOSITEcurve*>(e)->members)
            if (m)
                out.push_back(m.get());
        break;
    case 130:
        if (auto* b = static_cast<KxigesOFFSETcurve*>(e)->base)
            out.push_back(b);
        break;
    case 308:
        for (const auto& m : static_cast<KxigesSUBFIGUREdefinition*>(e)->members)
            if (m)
                out.push_back(m.get());
        break;
    case 408:
        if (auto* d = static_cast<KxigesSUBFIGUREinstance*>(e)->definition.get())
            out.push_back(d);
        break;
    case 124:
        if (e->xform)
            out.push_back(e->xform.get());
        break;
    default:
        break;
    }
    return out;
}

// Verdicts of the reference walk: 0 unvisited, 1 on the current path, 2 sound, 3 refused for a
// cycle, 4 refused for nesting deeper than the conversions follow.
constexpr uint8_t kSound = 2, kCyclic = 3, kTooDeep = 4;

// Walks the references depth first. If A refers to B and B back to A, the second visit to A finds
// state 1, and both get kCyclic.
uint8_t Sound(KxigesAent* e, std::vector<uint8_t>& state, int depth)
{
    uint8_t& s = state[static_cast<size_t>(e->index)];
    if (s == 1)
        return kCyclic;
    // Returns without recording a state. In a plain chain of 70 entities the first 65 (depths 0 to
    // 64) become kTooDeep, while the 66th stays unvisited and is later judged as a start of its
    // own.
    if (depth > kIgesMaxNesting)
        return kTooDeep;
    if (s >= kSound)
        return s;
    s = 1;
    uint8_t verdict = kSound;
    for (KxigesAent* r : References(e)) {
        // state is indexed by this model's table, so an entity of another model must not be looked
        // up in it.
        if (r->ctx != e->ctx)
            continue;
        const uint8_t v = Sound(r, state, depth + 1);
        // A cycle outranks excessive depth, whichever reference shows it first, so the message
        // names the cycle.
        if (v == kCyclic)
            verdict = kCyclic;
        else if (v == kTooDeep && verdict == kSound)
            verdict = kTooDeep;
    }
    state[static_cast<size_t>(e->index)] = verdict;
    return verdict;
}

// Entities whose references come back to themselves, or nest deeper than any conversion
// follows, are refused here so that nothing later recurses without end.
void RefuseCycles(KxigesMODEL& ctx)
{
    std::vector<uint8_t> state(static_cast<size_t>(ctx.TableSize()), 0);
    for (int i = 1; i < ctx.TableSize(); ++i) {
        KxigesAent* e = ctx.At(i);
        if (!e || References(e).empty())
            continue;
        const uint8_t verdict = Sound(e, state, 0);
        // An entity that already failed to read is not reported a second time.
        if (verdict != kSound && e->readOk) {
            std::u16string text = KxLoadString(igesstr::kStrInvalidEntity);
            text += verdict == kCyclic ? u": its references run in a cycle"
                                       : u": its references nest deeper than " +
                                             KxUtf8ToU16(std::to_string(kIgesMaxNesting)) +
                                             u" levels, more than the conversion follows";
            ctx.Error(text, *e);
            e->SetReadFailed();
        }
    }
    // Transformation chains that loop (or run too deep) are cut.
    for (int i = 1; i < ctx.TableSize(); ++i)
        if (KxigesAent* e = ctx.At(i); e && e->type == 124 && state[static_cast<size_t>(i)] >= kCyclic)
            e->SetXform(nullptr);
}

} // namespace

// If the input ends inside the parameter section, what was read stands and ctx.incomplete is set;
// if it ends earlier, ctx.error is set. Neither exception leaves this function.
void KxIgesReadStream(KxigesMODEL& ctx, std::istream& in, const std::u16string& path, int estimate)
{
    (void)estimate; // the table grows as it needs; the estimate only sized it up front
    ctx.path = path;
    KxigesLN ln(&in, ctx);
    // Points to a local object, so it has to be cleared again before the function returns.
    ctx.reader = &ln;
    KxmsgSTREAM& ms = ctx.io.messages;
    bool inParameters = false;
    std::vector<bool> seen;
    try {
        ms.PutInfoTag().PutText(KxLoadString(KxstrReading)).PutText(u" ").PutText(path).EndLine();
        ReadStartSection(ctx, ln);
        try {
            ctx.global.Read(ln);
        } catch (const KxigesSKIPthrow&) {
            // A short record inside the global section gives up the rest of that section only:
            // fields already read keep their values, and reading resumes at the directory.
            ln.SkipRecord('D');
        }
        const std::string& sys = ctx.global.nativeSystemId;
        if (sys == "Quorlin")
            ctx.ownFile = true;
        else if (StartsWith(sys, "DRUV version", true))
            KxSourceSystem().code = 9;
        if (StartsWith(ctx.global.preprocessorVersion, "Quorlin", true))
            ctx.ownFile = true;
        ReadDirectory(ctx, ln);
        // Sized after the directory is read, when the table has its full length, because
        // ReadParameters indexes it by table index without a range check.
        seen.assign(static_cast<size_t>(ctx.TableSize()), false);
        if (ln.SectionLetter() != 'T') {
            inParameters = true;
            ReadParameters(ctx, ln, seen);
            inParameters = false;
        }
        if (ln.SectionLetter() != 'T') {
            ln.Warning(KxLoadString(igesstr::kStrNoTerminate));
        } else {
            ctx.terminated = true;
        }
        ms.PutInfoTag().PutText(KxLoadString(KxstrParsed)).EndLine();
    } catch (const KxigesENDIOthrow&) {
        if (inParameters)
            ctx.incomplete = true;
        else
            ctx.error = true;
    }
    // Covers a read that ended before the directory step, so that the summary has its rows in
    // every case.
    if (ctx.summary.rows.empty())
        ctx.summary.Init();
    // At least one digit is assumed: 6 significant digits give 1e-6, and a file without any real
    // gives 0.1, the same as kIgesUnreadDigitPrecision.
    ctx.digitPrecision = std::pow(10.0, -std::max(ln.maxDigits, 1));
    ctx.reader = nullptr;
    if (!ctx.error) {
        // An entry whose parameter data the file never gives (a file without a parameter
        // section, or one cut short) is named; it is never converted.
        for (int i = 1; i < ctx.TableSize() && static_cast<size_t>(i) < seen.size(); ++i)
            if (KxigesAent* e = ctx.At(i);
                e && !seen[static_cast<size_t>(i)] && e->type < kIgesPlaceholderMark)
                e->RefuseData(ctx.incomplete ? u"the file ends before its parameter data"
                                             : u"the parameter section holds no data for it");
        // Runs after all parameter data are in, since the references it follows are complete only
        // then.
        RefuseCycles(ctx);
    }
    // Gives LevelNames the order it needs for its binary search and for finding the negative
    // levels at the front.
    if (KxGetTransOptions().IgesLevelFunction && !ctx.levelFunctions.empty())
        std::sort(
            ctx.levelFunctions.begin(), ctx.levelFunctions.end(),
            [](const KxigesPROPERTY* a, const KxigesPROPERTY* b) { return a->GetLevel() < b->GetLevel(); });
}
