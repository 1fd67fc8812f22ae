/*
 * Reads a STEP exchange file into a table of instances keyed by their numbers, then links them
 * into products, assemblies and loose shapes. ReadFile loads the name table, sizes the instance
 * table and hands over to Parse, which takes the header, then the data section, then Link. The
 * passes share the instances' use counts: Link first counts the references, then takes back those
 * that the structure accounts for, and what remains decides which lists a representation reaches.
 * The order of its steps therefore matters. Instances belong to the model and are passed around as
 * raw pointers, so none may be dropped once Link has run.
 */
#include "translators/step/KxstepMODEL.h"

#include "foundation/KxcheckNOTE.h"

#include "app/KxfileTYPES.h"
#include "app/KxreadLOG.h"
#include "foundation/KxlineTEXT.h"
#include "foundation/KxprogSINK.h"
#include "foundation/KxsummaryTABLE.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/KxvecMATH.h"
#include "platform/KxcNUMBERS.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepLN.h"
#include "translators/step/KxstepMACH.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <cctype>
#include <cmath>
#include <fstream>
#include <istream>
#include <system_error>

namespace
{

constexpr int kStrNoSchema = 62511;      // "スキーマ・ファイルが見つかりません。"
constexpr int kStrDuplicate = 62534;     // "エンティティ%1は既にファイル中にあります"
constexpr int kStrUnknownGlobal = 62548; // "不明なグローバル選択"

// The least estimate that is returned, also for an empty file and for one whose size cannot be
// had.
constexpr int kMinEstimate = 512;

// The casts to unsigned char are needed because std::toupper is undefined for negative values,
// which bytes above 127 give where char is signed. An empty prefix matches any text.
bool StartsNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t k = 0; k < prefix.size(); ++k)
        if (std::toupper(static_cast<unsigned char>(text[k])) !=
            std::toupper(static_cast<unsigned char>(prefix[k])))
            return false;
    return true;
}

// std::to_string yields only ASCII digits and a minus sign, so widening char by char gives valid
// UTF-16.
std::u16string Digits(int64_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// The complex relationships whose REPRESENTATION_RELATIONSHIP part the link pass counts the uses
// of: the three-part form and the form without the shape part (the transformation beside the
// plain relationship).
bool CountedRelationP(const KxstepCMPLXent& cx)
{
    // Link asks this before it adds the uses and LinkMappedOccurrences before it releases them.
    // Both must ask the same question, or uses would be taken back that were never added.
    return (cx.parts.size() == 3 && cx.FindPart(346)) || (cx.parts.size() == 2 && cx.FindPart(247));
}

} // namespace

// ---- estimate -------------------------------------------------------------------------------

int KxStepEstimateFromTail(int64_t size, std::string_view tail)
{
    if (size <= 15999)
        return kMinEstimate;
    // One entity per 80 bytes is the first guess. The largest instance number near the end
    // replaces it once it exceeds a tenth of the guess: 1600000 bytes give 20000, which a largest
    // number of 1500 leaves alone, while 2500 makes it 2500 and 45000 makes it 45000.
    int64_t estimate = size / 80;
    int64_t largest = 0;
    for (size_t k = 0; k < tail.size(); ++k) {
        if (tail[k] != '#')
            continue;
        // Takes at most ten digits: e starts at k + 1 and the loop stops at k + 11.
        size_t e = k + 1;
        while (e < tail.size() && tail[e] >= '0' && tail[e] <= '9' && e - k < 11)
            ++e;
        largest = std::max<int64_t>(largest, KxAtoi(tail.substr(k + 1, e - k - 1)));
    }
    if (static_cast<double>(estimate) * 0.1 < static_cast<double>(largest))
        estimate = largest;
    return static_cast<int>(std::clamp<int64_t>(estimate, kMinEstimate, INT32_MAX));
}

// Returns -1 only when the file cannot be opened. The meter's total is set in bytes because
// ReadInstances and EndData report progress as bytes read.
int KxStepEstimateEntityCount(const std::filesystem::path& path, KxprogSINK& meter)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The total is 1 here so that the meter does not get a phase of length zero.
    if (ec || size == 0) {
        meter.SetPhaseTotal(1);
        return kMinEstimate;
    }
    meter.SetPhaseTotal(static_cast<int64_t>(size));
    if (size <= 15999)
        return kMinEstimate;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return -1;
    const int64_t estimate = static_cast<int64_t>(size) / 80;
    // The file has at least 16000 bytes at this point, so 800 bytes before the end is a valid
    // position. If the seek fails all the same, the guess from the size has to do.
    in.seekg(-800, std::ios::end);
    if (!in)
        return static_cast<int>(std::clamp<int64_t>(estimate, kMinEstimate, INT32_MAX));
    std::string tail(800, '\0');
    in.read(tail.data(), 800);
    // Cuts the buffer to what was really read, so that a short read leaves no zero bytes in the
    // scanned text.
    tail.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return KxStepEstimateFromTail(static_cast<int64_t>(size), tail);
}

// ---- lookups --------------------------------------------------------------------------------

KxstepMODEL::KxstepMODEL() : unit(3) {}
KxstepMODEL::~KxstepMODEL() = default;

// usedSize is one more than the largest number ever stored. StoreInstance puts numbers below
// denseLimit into the table and the others into sparse, and the table never grows past denseLimit,
// so a number has only one possible place. A slot in the table may be empty, which also gives
// null.
KxstepAent* KxstepMODEL::FindInstance(int32_t ref) const
{
    if (ref <= 0 || ref >= usedSize)
        return nullptr;
    if (ref < static_cast<int32_t>(table.size()))
        return table[static_cast<size_t>(ref)].get();
    const auto it = sparse.find(ref);
    return it == sparse.end() ? nullptr : it->second.get();
}

// Callers cast the result to the class that goes with the code, so this comparison is what makes
// their casts valid.
KxstepAent* KxstepMODEL::FindTyped(int32_t ref, int code) const
{
    KxstepAent* e = FindInstance(ref);
    return e && e->typeCode == code ? e : nullptr;
}

// Takes ownership even when it refuses: an instance with a number that is taken or not positive is
// destroyed on return. The first one stored under a number stays.
bool KxstepMODEL::StoreInstance(int32_t number, KxstepAentPTR ent)
{
    if (number <= 0 || !ent)
        return false;
    if (number < denseLimit) {
        // Grows by doubling, capped at denseLimit, but at least far enough for the number. With a
        // limit of 5000, storing 1000 in a table of 1000 slots gives 2000 slots, and storing 4000
        // in one of 4000 gives 5000. Growth moves the owning pointers and not the entities, so
        // addresses held elsewhere stay valid.
        if (number >= static_cast<int32_t>(table.size()))
            table.resize(
                std::max<size_t>(static_cast<size_t>(number) + 1,
                                 std::min<size_t>(table.size() * 2, static_cast<size_t>(denseLimit))));
        auto& slot = table[static_cast<size_t>(number)];
        if (slot)
            return false;
        slot = std::move(ent);
    } else {
        auto [it, fresh] = sparse.try_emplace(number);
        if (!fresh)
            return false;
        it->second = std::move(ent);
    }
    // DropInstance does not lower this again, so it is an upper bound and not necessarily one past
    // the last live instance.
    usedSize = std::max(usedSize, number + 1);
    ++instanceCount;
    return true;
}

// Gives the first header entity of that code in file order if there are several.
KxstepAent* KxstepMODEL::FindHeader(int code) const
{
    for (const auto& h : headers)
        if (h->typeCode == code)
            return h.get();
    return nullptr;
}

// Stops at the largest 16-bit value. Wrapping round to 0 would make a heavily used representation
// look unused, and Link would list it as a root.
void KxStepAddUse(int32_t ref, KxstepMODEL& model)
{
    if (KxstepAent* e = model.FindInstance(ref))
        if (e->useCount < UINT16_MAX)
            ++e->useCount;
}

// Takes back one use and also cuts the reference by setting it to 0. FindInstance finds nothing
// under 0, so releasing the same reference twice takes away only one use. A caller that still
// needs the reference has to pass a copy.
void KxStepReleaseUse(int32_t& ref, KxstepMODEL& model)
{
    if (ref == kStepUnsetRef)
        return;
    if (KxstepAent* e = model.FindInstance(ref))
        if (e->useCount > 0)
            --e->useCount;
    ref = 0;
}

KxstepAent* KxStepFindInstance(const int32_t* ref, const KxstepMODEL& model)
{
    return ref ? model.FindInstance(*ref) : nullptr;
}

KxstepAent* KxStepFindTyped(const int32_t* ref, int code, const KxstepMODEL& model)
{
    return ref ? model.FindTyped(*ref, code) : nullptr;
}

// The codes whose entities KxStepFindShapeRep casts to KxstepSHAPErepresentation. A code may be
// added only if its entities are of that class or derive from it.
bool KxStepShapeRepCodeP(int code)
{
    return code == 256 || code == 23 || code == 131 || code == 142 || code == 147 || code == 148 ||
           code == 169;
}

KxstepSHAPErepresentation* KxStepFindShapeRep(const int32_t* ref, const KxstepMODEL& model)
{
    KxstepAent* e = KxStepFindInstance(ref, model);
    return e && KxStepShapeRepCodeP(e->typeCode) ? static_cast<KxstepSHAPErepresentation*>(e) : nullptr;
}

// Accepts code 247 beside the complex code, so entities of that code must be KxstepCMPLXent
// objects too. Callers then ask either kind for its parts.
KxstepCMPLXent* KxStepFindRelationship(const int32_t* ref, const KxstepMODEL& model)
{
    KxstepAent* e = KxStepFindInstance(ref, model);
    return e && (e->typeCode == kStepComplexCode || e->typeCode == 247) ? static_cast<KxstepCMPLXent*>(e)
                                                                        : nullptr;
}

KxstepAent* KxStepFindPlacement(const int32_t* ref, const KxstepMODEL& model)
{
    KxstepAent* e = KxStepFindInstance(ref, model);
    return e && (e->typeCode == 43 || e->typeCode == 44 || e->typeCode == 45) ? e : nullptr;
}

// Both codes are treated as product definitions, here and in LinkShapeDefs, so the two tests have
// to change together.
KxstepPRODdefinition* KxStepFindProductDef(const int32_t* ref, const KxstepMODEL& model)
{
    KxstepAent* e = KxStepFindInstance(ref, model);
    return e && (e->typeCode == 220 || e->typeCode == 228) ? static_cast<KxstepPRODdefinition*>(e) : nullptr;
}

// ---- names and counters ---------------------------------------------------------------------

bool KxstepMODEL::LookupName(std::string_view name, int& kind, int& code) const
{
    return LookupName(name, kind, code, nullptr);
}

// Remembers the last name looked up, misses included, so that runs of the same entity type cost
// one search. A caller with a tally uses the cache inside it and leaves the model's own untouched.
bool KxstepMODEL::LookupName(std::string_view name, int& kind, int& code, KxstepTALLY* tally) const
{
    if (!schema) {
        kind = KxstepSKIPkind;
        code = 0;
        return false;
    }
    KxstepNAMEcache& last = tally ? tally->names : lastName;
    // An empty name is looked up every time, because a cache that has not been filled yet also
    // holds an empty name and would seem to match.
    if (name.empty() || name != last.name) {
        last.found = schema->Lookup(name, last.kind, last.code);
        last.name.assign(name);
    }
    kind = last.kind;
    code = last.code;
    return last.found;
}

void KxstepMODEL::CountInFile(int code)
{
    CountInFile(code, nullptr);
}

void KxstepMODEL::CountTopLevelCode(int code)
{
    CountTopLevelCode(code, nullptr);
}

// The range test guards the index into the tally's array. With a tally the count goes there and
// the schema's records stay unchanged; without one it goes straight to the record.
void KxstepMODEL::CountInFile(int code, KxstepTALLY* tally)
{
    if (code < 0 || code > kStepLastCountedCode || !schema)
        return;
    if (tally)
        ++tally->inFile[static_cast<size_t>(code)];
    else if (KxstepNAMErec* r = schema->CodeRecord(code))
        ++r->inFile;
}

void KxstepMODEL::CountTopLevelCode(int code, KxstepTALLY* tally)
{
    if (code < 0 || code > kStepLastCountedCode || !schema)
        return;
    if (tally)
        ++tally->topLevel[static_cast<size_t>(code)];
    else if (KxstepNAMErec* r = schema->CodeRecord(code))
        ++r->topLevel;
}

// A complex instance has no single code of its own, so it counts as 237 if it has that part, else
// as 238, and otherwise not at all.
KxstepNAMErec* KxstepMODEL::CountRecord(const KxstepAent& ent)
{
    if (!schema)
        return nullptr;
    int code = ent.typeCode;
    if (code == kStepComplexCode) {
        const auto& cx = static_cast<const KxstepCMPLXent&>(ent);
        code = cx.FindPart(237) ? 237 : cx.FindPart(238) ? 238 : 0;
        if (code == 0)
            return nullptr;
    }
    if (code > kStepLastCountedCode)
        return nullptr;
    return schema->CodeRecord(code);
}

const KxstepNAMErec* KxstepMODEL::CountRecord(const KxstepAent& ent) const
{
    // The other overload only looks the record up, so calling it through the cast changes nothing
    // in the model.
    return const_cast<KxstepMODEL*>(this)->CountRecord(ent);
}

void KxstepMODEL::CountTopLevel(const KxstepAent& ent)
{
    if (KxstepNAMErec* r = CountRecord(ent))
        ++r->topLevel;
}

void KxstepMODEL::CountConverted(const KxstepAent& ent)
{
    if (KxstepNAMErec* r = CountRecord(ent))
        ++r->converted;
}

uint32_t KxstepMODEL::InFileCount(int code) const
{
    const KxstepNAMErec* r = schema ? schema->CodeRecord(code) : nullptr;
    return r ? r->inFile : 0;
}

uint32_t KxstepMODEL::TopLevelCount(int code) const
{
    const KxstepNAMErec* r = schema ? schema->CodeRecord(code) : nullptr;
    return r ? r->topLevel : 0;
}

uint32_t KxstepMODEL::ConvertedCount(int code) const
{
    const KxstepNAMErec* r = schema ? schema->CodeRecord(code) : nullptr;
    return r ? r->converted : 0;
}

int KxstepMODEL::FaceCount() const
{
    return static_cast<int>(InFileCount(24) + InFileCount(145));
}

// ---- reading --------------------------------------------------------------------------------

bool KxstepMODEL::LoadSchema(KxmsgSTREAM& ms, const std::filesystem::path* schemaFile)
{
    // Loads into a local table first, so the member is replaced only by one that loaded. A failure
    // drops the old table and sets error, which keeps ReadFile from trying again.
    auto t = std::make_unique<KxstepNAMEtable>();
    const bool loaded = schemaFile ? t->LoadPath(*schemaFile) : t->Load("stepschema");
    if (!loaded) {
        ms.PutErrorTag().PutText(KxLoadString(kStrNoSchema)).EndLine();
        error = true;
        schema.reset();
        return false;
    }
    schema = std::move(t);
    // Kinds and codes cached from a former table mean nothing in the new one. The cache is filled
    // for the empty name so that its fields agree with each other from the start.
    lastName = KxstepNAMEcache{};
    lastName.found = schema->Lookup(lastName.name, lastName.kind, lastName.code);
    return true;
}

void KxstepMODEL::ReadFile(const KxioCONTEXT& io, std::istream& in, const std::u16string& filePath,
                           int estimate, int64_t fileSize)
{
    const KxmsgREDIRECT toContext(&io.messages);
    context = &io;
    // The context belongs to the caller and is valid only during this call. The destructor clears
    // the pointer on every way out, early returns and exceptions included.
    struct CLEAR {
        const KxioCONTEXT*& context;
        ~CLEAR() { context = nullptr; }
    } clear{context};
    path = filePath;
    // The value kept when the header names none of the schemas that ParseHeader looks for.
    protocol = 203;
    stretchCount = 0;
    stretchesTaken = 0;
    if (!schema && (error || !LoadSchema(io.messages))) {
        error = true; // without the name table nothing of the file is read
        return;
    }
    // Instance numbers index the table directly up to a limit that the file's size can justify;
    // larger numbers are kept aside, so that no number read from the file sizes the table.
    const int64_t bySize = fileSize > 0 ? fileSize / 4 + 1024 : int64_t{1} << 20;
    // A failed estimate of -1 counts as 0 here.
    const int64_t byEstimate = static_cast<int64_t>(std::max(estimate, 0)) + 128;
    // A file of 4000000 bytes with an estimate of 50000 gives bySize 1001024 and byEstimate 50128,
    // so the limit is 1001024. An instance numbered 2000000 then goes into sparse. With the size
    // unknown, bySize is 1048576.
    denseLimit = static_cast<int32_t>(std::clamp<int64_t>(std::max(bySize, byEstimate), 1024, INT32_MAX / 2));
    // Only reserves. The table's size stays as it is, which FindInstance and StoreInstance rely on
    // to tell where a number lies.
    table.reserve(static_cast<size_t>(std::min<int64_t>(byEstimate, denseLimit)));
    // Here the whole file is held in memory, and text has to outlive Parse because the reader and
    // the stretches work on it. The other way reads from the stream and passes an empty text, by
    // which Parse knows to use ParseData.
    if (KxStepStretchesP(dataPass, fileSize)) {
        const std::string text = KxStepSlurp(in, fileSize);
        KxstepLN ln(text, 0, text.size(), this, io.messages);
        Parse(ln, text, forcedStretchBytes);
        return;
    }
    KxstepLN ln(&in, this, io.messages);
    Parse(ln, {}, 0);
}

void KxstepMODEL::Parse(KxstepLN& ln, std::string_view text, size_t stretchBytes)
{
    KxmsgSTREAM& ms = ln.Messages();
    ms.PutInfoTag().PutText(KxLoadString(KxstrReading)).PutText(u" ").PutText(path).EndLine();
    // Only KxstepIOthrow is caught, other exceptions go on to the caller. Link comes last, so
    // after a stop the instances read so far stay in the table without their links, and error says
    // so.
    try {
        ParseHeader(ln);
        if (text.empty())
            ParseData(ln);
        else
            ParseDataInStretches(ln, text, stretchBytes);
        Link();
    } catch (const KxstepIOthrow& stop) {
        ms.PutErrorTag().PutText(KxLoadString(KxstrSyntaxError));
        if (stop.line > 0)
            ms.PutText(KxLineNumberText(stop.line));
        ms.EndLine();
        error = true;
        return;
    }
    ms.PutInfoTag().PutText(KxLoadString(KxstrParsed)).EndLine();
}

void KxstepMODEL::ParseHeader(KxstepLN& ln)
{
    ln.SkipSeparators();
    // A wrong first word ends the reading, while a missing HEADER below is only warned about.
    if (ln.ReadWordView() != "ISO-10303-21") {
        ln.Error(KxLoadString(kStrUnknownGlobal));
        throw KxstepIOthrow{ln.LineNumber()};
    }
    ln.SkipToSemicolon();
    if (ln.ReadWordView() != "HEADER")
        ln.Warning(KxLoadString(kStrUnknownGlobal));
    for (;;) {
        // Passes over the rest of the record before, whether it was read, unknown or not created,
        // so the continue below needs no skipping of its own. The first time round it ends the
        // HEADER statement.
        ln.SkipToSemicolon();
        ln.BeginRecord();
        const std::string name(ln.ReadWordView());
        if (name == "ENDSEC")
            break;
        // Without this test a header that lacks ENDSEC would keep the loop running at the end of
        // the input.
        if (ln.EndOfInputP())
            throw KxstepIOthrow{ln.LineNumber()};
        KxstepAentPTR owned;
        const KxstepAent* ent = KxStepCreateByName(name, *this, false, owned);
        if (!ent)
            continue;
        // A name can be known without an entity being created for it. Such a record is passed over
        // like an unknown one.
        if (owned) {
            headers.push_back(std::move(owned));
            headers.back()->Read(ln);
        }
    }
    ln.SkipToSemicolon();
    ln.EndRecord();
    // This state is shared beyond the model and DetectOriginatingSystem only ever switches quirk
    // on, so what an earlier file left has to be cleared before the header is judged.
    KxSourceSystem() = KxsourceSYSTEM{};
    if (const auto* fn = static_cast<const KxstepFILEname*>(FindHeader(306))) {
        DetectOriginatingSystem(*fn);
        if (StartsNoCase(fn->preprocessor.View(), "Quorlin"))
            ownFile = true;
    }
    if (const auto* fs = static_cast<const KxstepFILEschema*>(FindHeader(307))) {
        // The loop does not stop at a match, so the last schema recognised wins: AUTOMOTIVE_DESIGN
        // followed by INTEGRATED_CNC_SCHEMA gives 238. Comparing only the beginning lets further
        // text follow the schema name.
        for (const Kxstr& s : fs->schemas) {
            if (StartsNoCase(s.View(), "AUTOMOTIVE_DESIGN"))
                protocol = 214;
            else if (StartsNoCase(s.View(), "CONFIG_CONTROL_DESIGN"))
                protocol = 203;
            else if (StartsNoCase(s.View(), "INTEGRATED_CNC_SCHEMA"))
                protocol = 238;
        }
    }
}

void KxstepMODEL::DetectOriginatingSystem(const KxstepFILEname& fn)
{
    const std::string_view p = fn.preprocessor.View();
    const std::string_view o = fn.originatingSystem.View();
    KxsourceSYSTEM& s = KxSourceSystem();
    // onOrigin selects the originating system instead of the preprocessor as the text to test, and
    // whole asks for equality instead of a common beginning. In both cases upper and lower case
    // are the same.
    struct Rule {
        bool onOrigin;
        std::string_view text;
        bool whole;
        int code;
        bool quirk;
    };
    static constexpr Rule rules[] = {
        {false, "CATIA Version 5", false, KxstepSRC_CATIA5, true},
        {false, "CATIA.STEP INTERFACE", false, KxstepSRC_CATIA4, true},
        {false, "SolidDesigner", false, KxstepSRC_SOLIDDESIGNER, true},
        {false, "Autodesk Inventor", false, KxstepSRC_INVENTOR, true},
        {false, "SwSTEP", false, KxstepSRC_SOLIDWORKS, true},
        {true, "THINKDESGIN", false, KxstepSRC_INVENTOR, true},
        {false, "EAI STEP", false, KxstepSRC_EAI, false},
        {false, "PRO/ENGINEER BY PARAMETRIC TECHNOLOGY", false, KxstepSRC_PROE, true},
        {true, "UGS - NX", false, KxstepSRC_UGNX, false},
        {true, "EUCLID", true, KxstepSRC_EUCLID, false},
        {false, "Schott Systeme", false, KxstepSRC_SCHOTT, false},
    };
    // The first rule that matches decides, so a rule with a longer text must stand before one that
    // is its beginning. When none matches, the values reset by ParseHeader stay.
    for (const Rule& r : rules) {
        const std::string_view t = r.onOrigin ? o : p;
        const bool match =
            r.whole ? (t.size() == r.text.size() && StartsNoCase(t, r.text)) : StartsNoCase(t, r.text);
        if (!match)
            continue;
        s.code = r.code;
        if (r.quirk)
            s.quirk = true;
        return;
    }
}

// The progress record goes through both calls so that EndData reports only the bytes that
// ReadInstances has not reported yet.
void KxstepMODEL::ParseData(KxstepLN& ln)
{
    BeginData(ln);
    KxstepDATAprogress progress;
    ReadInstances(ln, progress);
    EndData(ln, progress);
}

void KxstepMODEL::BeginData(KxstepLN& ln)
{
    if (ln.ReadWordView() != "DATA") {
        ln.Error(KxLoadString(kStrUnknownGlobal));
        throw KxstepIOthrow{ln.LineNumber()};
    }
    ln.SkipToSemicolon();
}

// Stops at the first thing that is not an instance and leaves it unread for EndData to judge.
void KxstepMODEL::ReadInstances(KxstepLN& ln, KxstepDATAprogress& progress)
{
    KxprogSINK& meter = context->progress;
    for (;;) {
        ln.SkipSeparators();
        if (ln.Peek() != '#')
            break;
        // Reports once in kEvery instances, and then only the bytes since the last report, because
        // the meter adds up what it is given.
        if (++progress.sinceReport >= KxstepDATAprogress::kEvery) {
            progress.sinceReport = 0;
            meter.AddProgress(static_cast<double>(ln.BytesRead() - progress.reported));
            progress.reported = ln.BytesRead();
        }
        ln.BeginRecord();
        // 0 means that nothing was kept, and the skip is then given passedRefs. A damaged instance
        // has already been dropped but still returns its number; dropping it again at the end of
        // the input finds nothing and leaves the count alone.
        const int32_t number = ReadInstance(ln);
        // The file ends inside the record: the instance is not whole, so it is not kept.
        if (!ln.SkipToSemicolon(number == 0 ? &passedRefs : nullptr) && ln.EndOfInputP())
            DropInstance(number);
        ln.EndRecord();
    }
}

// Null means that the record is to be skipped. The number is handed back all the same, and is
// cleared first so that a header that cannot be read does not leave an old value in it.
KxstepAentPTR KxstepMODEL::MakeInstance(KxstepLN& ln, int& number)
{
    number = 0;
    KxStepReadInstanceHeader(ln, number);
    ln.SetRecordNumber(number);
    const std::string_view word = ln.ReadWordView();
    if (number <= 0) {
        // No instance can be stored under it, nor found by a reference.
        ln.ParseError(KxLoadString(KxstrSyntaxError));
        return nullptr;
    }
    KxstepAentPTR owned;
    if (!word.empty()) {
        const KxstepAent* ent = KxStepCreateByName(word, *this, false, owned, ln.Tally());
        if (!ent || !owned)
            return nullptr; // skipped: the statement skip passes its parameters over
    } else {
        // No keyword stands before the parameters in a complex instance such as
        // #10=(A(...)B(...)), so an empty word is what marks one.
        owned = std::make_unique<KxstepCMPLXent>();
    }
    return owned;
}

// The first instance of a number wins. If that one was damaged and dropped, its number is free
// again and a later instance is kept.
bool KxstepMODEL::KeepInstance(KxstepLN& ln, int32_t number, KxstepAentPTR owned)
{
    if (FindInstance(number)) {
        // The second instance of a number is not read: what it held is left out.
        const std::u16string text = KxInsertArg(KxLoadString(kStrDuplicate), Digits(number));
        ln.Messages().PutErrorTag().PutText(text).EndLine();
        KxNoteLeftOut(u"#" + Digits(number), text);
        return false;
    }
    return StoreInstance(number, std::move(owned));
}

int32_t KxstepMODEL::ReadInstance(KxstepLN& ln)
{
    int number = 0;
    KxstepAentPTR owned = MakeInstance(ln, number);
    // Taken before the ownership moves into the table. The entity itself does not move, so the
    // pointer stays good for the reading below.
    KxstepAent* ent = owned.get();
    if (!ent || !KeepInstance(ln, number, std::move(owned)))
        return 0;
    // The instance is stored before its parameters are read, so a duplicate is turned away without
    // reading them.
    ent->Read(ln);
    if (ln.RecordDamagedP()) {
        // Line and text are noted before the entity goes, so the damage can still be reported
        // without it.
        damaged.push_back({number, ln.DamageLine(), ln.DamageText()});
        DropInstance(number);
    }
    return number;
}

// Lowers the count only when something was really removed, so a repeated call does no harm to it.
// It belongs to the reading phase: Link collects raw pointers that would dangle if an instance
// went afterwards.
void KxstepMODEL::DropInstance(int32_t number)
{
    if (number >= 0 && number < static_cast<int32_t>(table.size())) {
        if (!table[static_cast<size_t>(number)])
            return;
        table[static_cast<size_t>(number)].reset();
    } else if (sparse.erase(number) == 0) {
        return;
    }
    --instanceCount;
}

void KxstepMODEL::EndData(KxstepLN& ln, KxstepDATAprogress& progress)
{
    context->progress.AddProgress(static_cast<double>(ln.BytesRead() - progress.reported));
    progress.reported = ln.BytesRead();
    const std::string_view word = ln.ReadWordView();
    if (word != "ENDSEC") {
        // What was read stands; the section breaks off here.
        if (!word.empty() || !ln.EndOfInputP())
            ln.Error(KxLoadString(kStrUnknownGlobal));
        // At least 1, so a cut section has a positive line even where the reader knows none.
        // Nothing is thrown, so Parse still links what was read.
        cutLine = std::max(ln.LineNumber(), 1);
        return;
    }
    ln.SkipToSemicolon();
    if (ln.ReadWordView() != "END-ISO-10303-21")
        ln.Warning(KxLoadString(kStrUnknownGlobal));
}

// ---- link pass --------------------------------------------------------------------------------

// Shape definitions: representation, product definition, mapped items.
void KxstepMODEL::LinkShapeDefs(const std::vector<KxstepSHAPEdefREP*>& sdrs)
{
    // hasMappedItems is set for the whole model, and both LinkMappedOccurrences and the choice of
    // top-level definitions in Link depend on it.
    const auto collectMapped = [this](KxstepSHAPEdefREP* sdr, const KxstepSHAPErepresentation* rep) {
        for (const int32_t item : rep->items)
            if (KxstepAent* m = FindTyped(item, 170)) {
                sdr->mappedItems.push_back(m);
                hasMappedItems = true;
            }
    };
    for (KxstepSHAPEdefREP* sdr : sdrs) {
        KxstepSHAPErepresentation* rep = KxStepFindShapeRep(&sdr->UsedRep(), *this);
        if (!rep) {
            sdr->unresolved = true;
            continue;
        }
        // If several shape definitions use one representation, the last in the list becomes its
        // shapeDef.
        rep->shapeDef = sdr;
        const auto* pds = static_cast<KxstepPRODdefSHAPE*>(FindTyped(sdr->Definition(), 226));
        KxstepAent* target = pds ? FindInstance(pds->ref) : nullptr;
        if (target && (target->typeCode == 220 || target->typeCode == 228)) {
            static_cast<KxstepPRODdefinition*>(target)->reps.push_back(rep);
            collectMapped(sdr, rep);
        } else if (target && target->typeCode == 176) {
            collectMapped(sdr, rep);
            // This shape belongs to an occurrence and not to a product. The added use keeps the
            // representation from passing for one that only its own definition uses, since Link
            // asks for a count of 1 there.
            KxStepAddUse(sdr->UsedRep(), *this);
        } else {
            sdr->unresolved = true;
        }
    }
}

// A draughting model shows a view of the product by mapping the product's representation: its
// mapped items are annotations. A representation map that only such mapped items use is no use of
// the representation it maps, which is still the product's shape (converted where the product
// structure puts it).
void KxstepMODEL::ReleaseAnnotationMaps(const std::vector<const KxstepDRAUGHTINGmodel*>& models,
                                        const std::vector<const KxstepMAPPEDitem*>& mappedItems)
{
    if (models.empty())
        return;
    std::unordered_map<const KxstepAent*, int> listed; // mapped item: draughting models listing it
    for (const KxstepDRAUGHTINGmodel* m : models)
        for (const int32_t ref : m->items)
            if (const KxstepAent* item = FindTyped(ref, kxstep::kMappedItem))
                ++listed[item];
    if (listed.empty())
        return;
    // Each map: whether an annotation maps through it, and whether anything else does.
    std::unordered_map<const KxstepAent*, std::pair<bool, bool>> maps;
    for (const KxstepMAPPEDitem* m : mappedItems) {
        KxstepAent* map = FindTyped(m->source, kxstep::kRepresentationMap);
        if (!map)
            continue;
        const auto it = listed.find(m);
        // An annotation only if the draughting models' listings account for all its uses. An item
        // listed once but used twice is also part of something else; one listed twice and used
        // twice is an annotation.
        const bool annotation = it != listed.end() && it->second >= m->useCount;
        auto& use = maps[map];
        (annotation ? use.first : use.second) = true;
    }
    for (const auto& [map, use] : maps)
        if (use.first && !use.second) {
            // Released through a copy, because KxStepReleaseUse sets its argument to 0 and the map
            // must still lead to its representation. Each map gives back one use, however many
            // items go through it.
            int32_t mapped = static_cast<const KxstepREPmap*>(map)->second;
            KxStepReleaseUse(mapped, *this);
        }
}

// An assembly occurrence whose relationship carries no transformation, between a representation and
// one whose mapped item places it, is placed by that mapped item (the instance the mapped item
// makes): the occurrence makes no instance of its own, and its relationship relates no geometry.
void KxstepMODEL::LinkMappedOccurrences(const std::vector<KxstepCONTEXTdepSHAPErep*>& cdsrs,
                                        std::vector<KxstepSHAPErepRELATIONSHIP*>& srrs)
{
    if (!hasMappedItems)
        return;
    // True if one of the items of placing is a mapped item whose map leads to placed.
    const auto places = [this](const KxstepSHAPErepresentation& placing,
                               const KxstepSHAPErepresentation* placed) {
        for (const int32_t item : placing.items) {
            const auto* m = static_cast<const KxstepMAPPEDitem*>(FindTyped(item, 170));
            const auto* map = m ? static_cast<const KxstepREPmap*>(FindTyped(m->source, 245)) : nullptr;
            if (map && KxStepFindShapeRep(&map->second, *this) == placed)
                return true;
        }
        return false;
    };
    for (KxstepCONTEXTdepSHAPErep* cdsr : cdsrs) {
        KxstepAent* relation = FindInstance(cdsr->RepRelation());
        KxstepSHAPErepRELATIONSHIP* rel = nullptr;
        bool counted = false;
        // Only uses that were counted may be released below. For a plain relationship that is a
        // given, for a complex one CountedRelationP decides.
        if (relation && relation->typeCode == 257) {
            rel = static_cast<KxstepSHAPErepRELATIONSHIP*>(relation);
            counted = true;
        } else if (const KxstepCMPLXent* cx = KxStepFindRelationship(&cdsr->RepRelation(), *this)) {
            if (cx->FindPart(247))
                continue;
            rel = static_cast<KxstepSHAPErepRELATIONSHIP*>(cx->FindPart(357));
            counted = CountedRelationP(*cx);
        }
        const KxstepSHAPErepresentation* r1 = rel ? KxStepFindShapeRep(&rel->rep1, *this) : nullptr;
        const KxstepSHAPErepresentation* r2 = rel ? KxStepFindShapeRep(&rel->rep2, *this) : nullptr;
        // Either side may hold the mapped item, so both directions are tried.
        if (!r1 || !r2 || r1 == r2 || (!places(*r1, r2) && !places(*r2, r1)))
            continue;
        // LinkOccurrences passes over occurrences marked here.
        cdsr->invalid = true;
        if (counted) {
            KxStepReleaseUse(rel->rep1, *this);
            KxStepReleaseUse(rel->rep2, *this);
        }
        // Must happen before Link hangs the relationships on their representations, as that would
        // bring the related geometry in a second time. A part of a complex instance is not in the
        // list, and then nothing is erased.
        srrs.erase(std::remove(srrs.begin(), srrs.end(), rel), srrs.end());
    }
}

// Context dependent shape representations: which side of the occurrence each representation is.
void KxstepMODEL::LinkOccurrences(const std::vector<KxstepSHAPErepresentation*>& shapeReps,
                                  const std::vector<KxstepCONTEXTdepSHAPErep*>& cdsrs,
                                  std::unordered_map<const KxstepSHAPErepresentation*, int32_t>& repNumbers)
{
    // A representation stands for a product definition when the definition's shape uses it or
    // relates it through a shape representation relationship (a part whose solid is in a related
    // representation, an assembly whose placements are); the side that cannot be told from one
    // product definition is told from the other.
    std::unordered_map<const KxstepSHAPErepresentation*, KxstepSHAPErepresentation*> relatedBy;
    // Relies on Link having hung the relationships already, with the owning side in rep1 and the
    // related one in rep2. If several representations relate the same one, emplace keeps the
    // first.
    for (KxstepSHAPErepresentation* rep : shapeReps)
        for (KxstepSHAPErepRELATIONSHIP* srr : rep->relationships)
            if (const KxstepSHAPErepresentation* related = KxStepFindShapeRep(&srr->rep2, *this))
                relatedBy.emplace(related, rep);
    const auto relating = [&relatedBy](const KxstepSHAPErepresentation* r) -> KxstepSHAPErepresentation* {
        const auto it = relatedBy.find(r);
        return it == relatedBy.end() ? nullptr : it->second;
    };
    // Gives r itself if it is in the list, else the representation relating r if that one is. It
    // goes one step only and does not follow chains.
    const auto ownerOf = [&relating](const std::vector<KxstepSHAPErepresentation*>& reps,
                                     KxstepSHAPErepresentation* r) -> KxstepSHAPErepresentation* {
        if (std::find(reps.begin(), reps.end(), r) != reps.end())
            return r;
        KxstepSHAPErepresentation* o = relating(r);
        return o && std::find(reps.begin(), reps.end(), o) != reps.end() ? o : nullptr;
    };
    // Stands in for the list of a missing product definition, so the references below always have
    // something to bind to.
    const std::vector<KxstepSHAPErepresentation*> noReps;
    for (KxstepCONTEXTdepSHAPErep* cdsr : cdsrs) {
        if (cdsr->invalid)
            continue; // placed by a mapped item
        const auto* pds = static_cast<KxstepPRODdefSHAPE*>(FindTyped(cdsr->ProductRelation(), 226));
        const auto* nauo = pds ? static_cast<KxstepNAUO*>(FindTyped(pds->ref, 176)) : nullptr;
        KxstepCMPLXent* cx = KxStepFindRelationship(&cdsr->RepRelation(), *this);
        auto* rel = cx ? static_cast<KxstepREPrelationship2*>(cx->FindPart(357)) : nullptr;
        KxstepSHAPErepresentation* r1 = rel ? KxStepFindShapeRep(&rel->rep1, *this) : nullptr;
        KxstepSHAPErepresentation* r2 = rel ? KxStepFindShapeRep(&rel->rep2, *this) : nullptr;
        KxstepPRODdefinition* parentPd = nauo ? KxStepFindProductDef(&nauo->relating, *this) : nullptr;
        KxstepPRODdefinition* childPd = nauo ? KxStepFindProductDef(&nauo->related, *this) : nullptr;
        const auto& parentReps = parentPd ? parentPd->reps : noReps;
        const auto& childReps = childPd ? childPd->reps : noReps;
        const auto contains = [](const std::vector<KxstepSHAPErepresentation*>& v,
                                 const KxstepSHAPErepresentation* r) {
            return std::find(v.begin(), v.end(), r) != v.end();
        };
        KxstepSHAPErepresentation* parentOwner = nullptr;
        // Nothing is decided in this branch: parentOwner stays null, and the occurrence is marked
        // invalid further down.
        if (!r1 || !r2 || r1 == r2 || !parentPd || !childPd) {
        } else if (contains(parentReps, r1) && contains(childReps, r2)) {
            // reversed tells which side is the parent: false for rep1, true for rep2.
            cdsr->reversed = false;
            parentOwner = r1;
        } else if (contains(childReps, r1) && contains(parentReps, r2)) {
            cdsr->reversed = true;
            parentOwner = r2;
        } else {
            // Neither order fits directly, so related representations are tried for the parent.
            // Exactly one side may lead to it; if both or neither do, the occurrence stays
            // undecided.
            if (KxstepSHAPErepresentation* o = ownerOf(parentReps, r1); o && !ownerOf(parentReps, r2)) {
                cdsr->reversed = false;
                parentOwner = o;
            } else if (KxstepSHAPErepresentation* o2 = ownerOf(parentReps, r2);
                       o2 && !ownerOf(parentReps, r1)) {
                cdsr->reversed = true;
                parentOwner = o2;
            }
        }
        if (!parentOwner || !parentOwner->shapeDef) {
            cdsr->invalid = true;
            if (rel) {
                // Gives up both uses, so a representation that only this occurrence named falls to
                // 0 and Link lists it as a root instead of losing it.
                KxStepReleaseUse(rel->rep1, *this);
                KxStepReleaseUse(rel->rep2, *this);
            }
            continue;
        }
        // A child named by a representation that another one relates (the shape of its product,
        // or a representation that stands for the part without one) stands for that one, which
        // then counts the occurrence's use: the part is converted once, where it is placed.
        int32_t& childRef = cdsr->reversed ? rel->rep1 : rel->rep2;
        KxstepSHAPErepresentation* child = cdsr->reversed ? r1 : r2;
        KxstepSHAPErepresentation* o = ownerOf(childReps, child);
        if (!o && !std::count(childReps.begin(), childReps.end(), child))
            o = relating(child);
        // The parent itself is excluded, otherwise the assembly would become its own child.
        if (o && o != child && o != parentOwner) {
            // The release has to come first, since it sets childRef to 0 and would wipe out the
            // new number.
            KxStepReleaseUse(childRef, *this);
            childRef = repNumbers[o];
            KxStepAddUse(childRef, *this);
        }
        KxstepSHAPEdefREP* def = parentOwner->shapeDef;
        def->children.push_back(cdsr);
        cdsr->parentDef = def;
        // The parent is reached through its definition from now on, while the child's use stays.
        // An assembly used by its definition and by three occurrences as their parent falls from 4
        // to 1; a part used by its definition and one occurrence keeps 2 and so is not taken for
        // top-level.
        KxStepReleaseUse(cdsr->reversed ? rel->rep2 : rel->rep1, *this);
    }
}

void KxstepMODEL::Link()
{
    std::vector<KxstepSHAPErepresentation*> shapeReps;
    std::vector<KxstepCONTEXTdepSHAPErep*> cdsrs;
    std::vector<KxstepSHAPEdefREP*> sdrs;
    std::vector<KxstepPROPERTYdefinitionREPRESENTATION*> pdrs;
    std::vector<KxstepSHAPErepRELATIONSHIP*> srrs;
    std::unordered_map<const KxstepSHAPErepresentation*, int32_t> repNumbers;
    std::vector<const KxstepDRAUGHTINGmodel*> draughtingModels;
    std::vector<const KxstepMAPPEDitem*> mappedItems;

    // One walk counts the references and sorts the instances by code. The steps below read the
    // counts and must wait until the walk is complete.
    ForEachInstance([&](int32_t n, KxstepAent* e) {
        e->CountRefs(*this);
        const int code = e->typeCode;
        if (code == kxstep::kDraughtingModel) {
            draughtingModels.push_back(static_cast<const KxstepDRAUGHTINGmodel*>(e));
        } else if (code == kxstep::kMappedItem) {
            mappedItems.push_back(static_cast<const KxstepMAPPEDitem*>(e));
        } else if (code == kStepComplexCode) {
            // The representations a relationship relates.
            const auto* cx = static_cast<KxstepCMPLXent*>(e);
            if (CountedRelationP(*cx))
                if (KxstepAent* rr = cx->FindPart(357))
                    rr->CountRefs(*this);
        } else if (KxStepShapeRepCodeP(code)) {
            shapeReps.push_back(static_cast<KxstepSHAPErepresentation*>(e));
            // The way back from a representation to its number, which LinkOccurrences needs when
            // it points a child reference at another representation.
            repNumbers.emplace(static_cast<KxstepSHAPErepresentation*>(e), n);
        } else if (code == 90) {
            cdsrs.push_back(static_cast<KxstepCONTEXTdepSHAPErep*>(e));
        } else if (code == 176) {
            hasAssemblyOccurrences = true;
        } else if (code == 233) {
            pdrs.push_back(static_cast<KxstepPROPERTYdefinitionREPRESENTATION*>(e));
        } else if (code == 255) {
            sdrs.push_back(static_cast<KxstepSHAPEdefREP*>(e));
        } else if (code == 257) {
            srrs.push_back(static_cast<KxstepSHAPErepRELATIONSHIP*>(e));
        } else if (code == kxstep::kDrawingSheetRevisionUsage) {
            drawingSheetUsages.push_back(e);
        } else if (code == kxstep::kMachiningWorkplan) {
            workplans.push_back(e);
        } else if (code == kxstep::kMachiningProcessSequenceRelationship) {
            // This and the three link calls below run during the walk, when the use counts are
            // still incomplete.
            KxStepLinkWorkstep(*e, *this);
        } else if (code == kxstep::kMachiningOperationRelationship) {
            KxStepLinkOperation(*e, *this);
        } else if (code == kxstep::kMachiningToolpathSequenceRelationship) {
            KxStepLinkToolpath(*e, *this);
        } else if (code == kxstep::kActionPropertyRepresentation) {
            KxStepLinkToolpathCurves(*e, *this);
        }
    });

    // These three keep this order. The first compares listings with use counts and needs them
    // before anything is released; the second sets hasMappedItems, without which the third does
    // nothing; the third shortens srrs before the loop below goes through it.
    ReleaseAnnotationMaps(draughtingModels, mappedItems);
    LinkShapeDefs(sdrs);
    LinkMappedOccurrences(cdsrs, srrs);

    // Shape representation relationships hang on the side that has a shape definition.
    for (KxstepSHAPErepRELATIONSHIP* srr : srrs) {
        KxstepSHAPErepresentation* rep = KxStepFindShapeRep(&srr->rep1, *this);
        if (!rep) {
            // The first side is no shape representation, so the relationship leads nowhere and
            // must not keep the second side from becoming a root.
            KxStepReleaseUse(srr->rep2, *this);
            continue;
        }
        if (!rep->shapeDef) {
            KxstepSHAPErepresentation* other = KxStepFindShapeRep(&srr->rep2, *this);
            if (!other)
                continue;
            if (other->shapeDef) {
                // After the swap rep1 is the side with the shape definition, and LinkOccurrences
                // can rely on rep2 being the related one.
                std::swap(srr->rep1, srr->rep2);
                rep = other;
            }
        }
        rep->relationships.push_back(srr);
        // Only the owning side is released. The related one keeps its use, because it is reached
        // through rep and would otherwise be listed as a root as well.
        KxStepReleaseUse(srr->rep1, *this);
    }

    for (KxstepPROPERTYdefinitionREPRESENTATION* pdr : pdrs) {
        if (KxstepSHAPErepresentation* rep = KxStepFindShapeRep(&pdr->second, *this)) {
            rep->properties.push_back(pdr);
            // The property is now reached from the representation, so its use must not count
            // against that being a root or a top-level shape.
            KxStepReleaseUse(pdr->second, *this);
        } else {
            KxStepReleaseUse(pdr->first, *this);
        }
    }

    // Follows the loop above, whose relationships it reads, and precedes the lists below, which
    // depend on the uses it releases and moves.
    LinkOccurrences(shapeReps, cdsrs, repNumbers);

    // Representations that nothing uses any more are converted as they stand (also those that only
    // an occurrence that could not be placed named).
    for (KxstepSHAPErepresentation* rep : shapeReps)
        if (rep->useCount == 0)
            rootReps.push_back(rep);

    // Top-level and assembly shape definitions.
    std::vector<KxstepSHAPEdefREP*> rest;
    for (KxstepSHAPEdefREP* sdr : sdrs) {
        // LinkShapeDefs marks a definition unresolved when it finds no product. Where none was
        // given at all, the shape is still wanted, so the mark is taken off.
        if (sdr->Definition() == kStepUnsetRef)
            sdr->unresolved = false;
        const KxstepSHAPErepresentation* rep = KxStepFindShapeRep(&sdr->UsedRep(), *this);
        // A count of 1 leaves only the definition's own use, so nothing else places the shape. In
        // a file without occurrences and mapped items nothing can place it, and the count does not
        // matter.
        if (!sdr->unresolved && rep && sdr->children.empty() && sdr->mappedItems.empty() &&
            (rep->useCount == 1 || (!hasAssemblyOccurrences && !hasMappedItems)))
            topLevelDefs.push_back(sdr);
        else
            rest.push_back(sdr);
    }
    // Assemblies with more than one use are placed by another assembly and are reached through
    // that one, so they are not listed here.
    for (KxstepSHAPEdefREP* sdr : rest) {
        const KxstepSHAPErepresentation* rep = KxStepFindShapeRep(&sdr->UsedRep(), *this);
        if (!sdr->unresolved && rep && (!sdr->children.empty() || !sdr->mappedItems.empty()) &&
            rep->useCount == 1)
            assemblyDefs.push_back(sdr);
    }
}

// ---- services of the import ---------------------------------------------------------------

bool KxstepMODEL::UnitDirection(int32_t ref, double out[3]) const
{
    const auto* d = static_cast<const KxstepDIRECTION*>(FindTyped(ref, 115));
    // KxNormalize returns 0 on success. If the reference gives no direction, out is not touched,
    // and PlacementFrame keeps its default axes.
    return d && KxNormalize(out, d->xyz, 3) == 0;
}

// Fills frame with the origin in 0 to 2, then the x, y and z axes in 3 to 5, 6 to 8 and 9 to 11.
// Without a placement or its point it returns false and leaves frame as it was.
bool KxstepMODEL::PlacementFrame(int32_t ref, double frame[12]) const
{
    const auto* p = static_cast<const KxstepAXIS2placement3D*>(KxStepFindPlacement(&ref, *this));
    if (!p)
        return false;
    const auto* origin = static_cast<const KxstepCARTEpoint*>(FindTyped(p->location, 58));
    if (!origin)
        return false;
    double z[3] = {0, 0, 1};
    double x[3] = {1, 0, 0};
    double y[3] = {0, 1, 0};
    UnitDirection(p->axis, z);
    // Without a reference direction x stays (1, 0, 0). That serves for an axis (0, 0, 1), where
    // the dot product is 0, but for an axis (1, 0, 0) or its opposite its absolute value is 1 and
    // x must be replaced.
    const bool hasRef = UnitDirection(p->refDirection, x);
    // A reference direction along the axis gives no frame: another perpendicular is taken.
    if ((!hasRef && std::abs(std::abs(KxDotProduct(z, x, 3)) - 1.0) <= 1e-7) || KxOrthoFrame(z, x, y) != 0) {
        KxPerpendicularVec(z, x);
        KxOrthoFrame(z, x, y);
    }
    for (int k = 0; k < 3; ++k) {
        frame[k] = origin->xyz[k];
        frame[3 + k] = x[k];
        frame[6 + k] = y[k];
        frame[9 + k] = z[k];
    }
    return true;
}

// ---- summary ----------------------------------------------------------------------------------

void KxstepMODEL::PrintSummary(KxmsgSTREAM& ms, int topAssemblies) const
{
    // The order of the codes is the order of the rows in the printed table.
    static constexpr int geometryRows[] = {46,  47,  54,  56,  58,  74,  75,  76,  86,  87,  100,
                                           311, 132, 136, 155, 156, 163, 180, 192, 204, 207, 235,
                                           236, 237, 238, 240, 258, 266, 272, 273, 276, 290, 291};
    static constexpr int solidRows[] = {24, 52, 90, 98, 145, 141, 168};
    // Codes without a record in the name table give no row, and without a table both lists are
    // empty.
    const auto rows = [&](std::span<const int> codes) {
        std::vector<KxsummaryROW> list;
        for (const int code : codes)
            if (const KxstepNAMErec* r = schema ? schema->CodeRecord(code) : nullptr)
                list.push_back({r->name, r->inFile, r->topLevel, r->converted});
        return list;
    };
    KxWriteEntitySummary(ms, path, {30, 15}, rows(geometryRows), rows(solidRows));
    ms.PutText(u"Number of top-level assemblies = ").PutInt(topAssemblies).EndLine();
    ms.EndLine();
}

bool KxstepMODEL::WriteLog(int topAssemblies) const
{
    return KxWriteReadLog(path, u"step.log", [&](KxmsgSTREAM& log) { PrintSummary(log, topAssemblies); });
}

// Returns only the name part of the split path, not a whole path. The name from the header goes
// first; the path of the file read serves when the header has none or it decodes to nothing.
std::u16string KxstepMODEL::GetSourcePath() const
{
    std::u16string name;
    if (const auto* fn = static_cast<const KxstepFILEname*>(FindHeader(306)))
        name = KxStepDecodeString(fn->name.View(), 1024);
    if (name.empty())
        name = path;
    const KxsplitPATH parts = KxSplitPath(name);
    return parts.name.value_or(u"");
}
