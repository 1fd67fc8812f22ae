// VDA-FS records: the record loop, the name table, the record readers of every keyword and the
// entity processing summary.
#include "translators/vda/KxvdaREAD.h"

#include "app/KxfileTYPES.h"
#include "app/KxreadLOG.h"
#include "app/KximportDRIVER.h"
#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "translators/vda/KxvdaIMPORT.h"
#include "translators/vda/KxvdaMODEL.h"
#include "translators/vda/KxvdaLN.h"
#include "translators/vda/KxvdaWRITE.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxhashNAME.h"
#include "foundation/KxprogSINK.h"
#include "foundation/KxsummaryTABLE.h"
#include "foundation/Kxstr.h"
#include "import/KximportMERGE.h"
#include "model/KxdbTOPent.h"
#include "platform/KxoutputFILE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <istream>
#include <numbers>

namespace
{

constexpr int kStrEndTooEarly = 62531; // "ファイルの終了がライン後すぐです。"
constexpr int kStrDuplicate = 62534;   // "エンティティ%1は既にファイル中にあります"
constexpr int kStrBadFile = 62533;     // "不正なファイル"
constexpr int kStrBadName = 62588;     // "不正な名前"
constexpr int kStrBadCurve = 62879;    // "無効なモデル空間曲線。"
constexpr int kStrTooManyErrors = 62490;
constexpr int kStrTooManyWarnings = 62491;
// Errors and warnings are counted apart, so each kind has its own limit of this many printed
// messages.
constexpr int kMaxMessages = 20;

// Fields of one record: a separating comma between fields, none before the first.
class KxvdaFIELDS
{
  public:
    // One object serves one record: the comma rule depends on a flag that is set at construction
    // and is not reset afterwards.
    explicit KxvdaFIELDS(KxvdaLN& l) : ln(l) {}
    bool Real(double& v) { return Next() && ln.GetReal(v) > 0; }
    bool Int(int& v) { return Next() && ln.GetInt(v) > 0; }
    // An empty word counts as a failure, so a missing name refuses the record instead of being
    // looked up later as an empty key.
    bool Word(std::string& w)
    {
        if (!Next())
            return false;
        Kxstr s;
        ln.GetWord(s);
        w.assign(s.View());
        return !w.empty();
    }
    // Values are appended one by one, so a huge count in the file costs no memory before its data
    // is really there. What was read before a failure stays in out, and a count of 0 succeeds
    // without reading.
    bool Reals(int count, std::vector<double>& out)
    {
        for (int k = 0; k < count; ++k) {
            double v = 0;
            if (!Real(v))
                return false;
            out.push_back(v);
        }
        return true;
    }
    // A parameter list (count + 1 values, not decreasing) and count segments of dim coordinates.
    bool Segments(int count, int dim, std::vector<double>& params, std::vector<KxvdaSEG>& segs)
    {
        // The parameters bound the segments, hence one more than there are segments: 3 segments
        // have 4 parameters.
        if (!Reals(count + 1, params))
            return false;
        for (int i = 0; i < count; ++i) {
            KxvdaSEG s;
            // Order 0 is accepted and gives a segment without coefficients. The upper limit has to
            // be tested before the order is multiplied by dim below.
            if (!Int(s.order) || s.order < 0 || s.order > kVdaMaxOrder)
                return false;
            // Coefficients stay in one flat list: a segment of order 4 has 12 values for a curve
            // in space (dim 3) and 8 for a boundary in surface parameters (dim 2).
            if (!Reals(dim * s.order, s.coef))
                return false;
            segs.push_back(std::move(s));
        }
        return true;
    }

  private:
    // Steps over the comma before every field but the first, then tells whether there is input
    // left to read a field from.
    bool Next()
    {
        if (!first)
            ln.SkipComma();
        first = false;
        return !ln.EndOfInputP();
    }
    KxvdaLN& ln;
    bool first = true;
};

} // namespace

// ---- entities -------------------------------------------------------------------------------

std::unique_ptr<KxvdaAent> KxvdaAent::Create(const std::string& keyword)
{
    // ENDSET and END have no entity; ReadRecords handles them before it calls this.
    if (keyword == "BEGINSET")
        return std::make_unique<KxvdaSET>();
    if (keyword == "POINT")
        return std::make_unique<KxvdaPOINT>();
    if (keyword == "PSET")
        return std::make_unique<KxvdaPSET>(KxvdaPSETcode);
    // MDI shares the class of PSET; the code given here is what tells the two apart.
    if (keyword == "MDI")
        return std::make_unique<KxvdaPSET>(KxvdaMDIcode);
    if (keyword == "CURVE")
        return std::make_unique<KxvdaPOLYcurve>();
    if (keyword == "SURF")
        return std::make_unique<KxvdaSURF>();
    if (keyword == "CONS")
        return std::make_unique<KxvdaCONS>();
    if (keyword == "FACE")
        return std::make_unique<KxvdaFACE>();
    if (keyword == "GROUP")
        return std::make_unique<KxvdaGROUP>();
    if (keyword == "TOP")
        return std::make_unique<KxvdaTOP>();
    if (keyword == "CIRCLE")
        return std::make_unique<KxvdaCIRCLE>();
    if (keyword == "TMAT")
        return std::make_unique<KxvdaTMAT>();
    // Null is no error: ReadRecords skips a record with an unknown keyword and goes on, without
    // counting it or binding its name.
    return nullptr;
}

bool KxvdaPOINT::ReadRecord(KxvdaLN& ln)
{
    KxvdaFIELDS f(ln);
    return f.Real(xyz[0]) && f.Real(xyz[1]) && f.Real(xyz[2]);
}

bool KxvdaPSET::ReadRecord(KxvdaLN& ln)
{
    KxvdaFIELDS f(ln);
    int n = 0;
    if (!f.Int(n) || n < 1)
        return false;
    // Reading point by point avoids the product n * stride, which could overflow for a large n.
    for (int i = 0; i < n; ++i)
        if (!f.Reals(stride, points))
            return false;
    return true;
}

bool KxvdaPOLYcurve::ReadRecord(KxvdaLN& ln)
{
    KxvdaFIELDS f(ln);
    int n = 0;
    return f.Int(n) && n >= 1 && f.Segments(n, 3, params, segs);
}

bool KxvdaCIRCLE::ReadRecord(KxvdaLN& ln)
{
    KxvdaFIELDS f(ln);
    // The order of this table is the order of the fields in the record; moving an entry would
    // assign values to the wrong members.
    double* const fields[] = {&centre[0], &centre[1], &centre[2], &radius, &v1[0], &v1[1],
                              &v1[2],     &v2[0],     &v2[1],     &v2[2],  &a1,    &a2};
    for (double* p : fields)
        if (!f.Real(*p))
            return false;
    // The file gives the angles in degrees and the entity keeps radians, so 90 becomes about
    // 1.5708. This runs only once all the fields are read.
    a1 *= std::numbers::pi / 180.0;
    a2 *= std::numbers::pi / 180.0;
    return true;
}

bool KxvdaSURF::ReadRecord(KxvdaLN& ln)
{
    KxvdaFIELDS f(ln);
    if (!f.Int(ns) || !f.Int(nt) || ns < 1 || nt < 1)
        return false;
    // The product is taken in 64 bits because 65536 * 65536 would not fit an int. As both counts
    // are at least 1, the limit holds for each of them alone too, before either is used to read
    // parameters.
    if (static_cast<int64_t>(ns) * static_cast<int64_t>(nt) > kVdaMaxPatches)
        return false;
    if (!f.Reals(ns + 1, sParams) || !f.Reals(nt + 1, tParams))
        return false;
    const int64_t count = static_cast<int64_t>(ns) * nt;
    for (int64_t k = 0; k < count; ++k) {
        KxvdaPATCH p;
        // Unlike a curve segment, a patch may not have order 0. Both orders are bounded here,
        // before their product gives the number of coefficients: 4 by 4 needs 3 * 4 * 4 = 48.
        if (!f.Int(p.orderS) || !f.Int(p.orderT) || p.orderS < 1 || p.orderT < 1 || p.orderS > kVdaMaxOrder ||
            p.orderT > kVdaMaxOrder)
            return false;
        if (!f.Reals(3 * p.orderS * p.orderT, p.coef))
            return false;
        patches.push_back(std::move(p));
    }
    return true;
}

bool KxvdaCONS::ReadRecord(KxvdaLN& ln)
{
    KxvdaFIELDS f(ln);
    int n = 0;
    // The surface and the curve are kept as names here, since their records may come later in the
    // file; ResolveRefs turns them into pointers. The segments have two coordinates because they
    // lie in the surface's parameters.
    return f.Word(surfName) && f.Word(curveName) && f.Real(s1) && f.Real(s2) && f.Int(n) && n >= 1 &&
           f.Segments(n, 2, params, segs);
}

bool KxvdaFACE::ReadRecord(KxvdaLN& ln)
{
    KxvdaFIELDS f(ln);
    int m = 0;
    // A face with no loops, or a loop with no boundaries, passes here; only negative counts are
    // refused.
    if (!f.Word(surfName) || !f.Int(m) || m < 0)
        return false;
    for (int b = 0; b < m; ++b) {
        KxvdaLOOP loop;
        int c = 0;
        if (!f.Int(c) || c < 0)
            return false;
        for (int k = 0; k < c; ++k) {
            std::string name;
            // Each name is followed by two values that go into one flat list, so the name at index
            // k owns loop.w[2k] and loop.w[2k + 1]. The third name, for example, has w[4] and
            // w[5].
            if (!f.Word(name) || !f.Reals(2, loop.w))
                return false;
            loop.consNames.push_back(std::move(name));
        }
        loops.push_back(std::move(loop));
    }
    return true;
}

bool KxvdaGROUP::ReadRecord(KxvdaLN& ln)
{
    KxvdaFIELDS f(ln);
    int n = 0;
    if (!f.Int(n) || n < 1)
        return false;
    for (int k = 0; k < n; ++k) {
        std::string name;
        if (!f.Word(name))
            return false;
        memberNames.push_back(std::move(name));
    }
    return true;
}

bool KxvdaTMAT::ReadRecord(KxvdaLN& ln)
{
    KxvdaFIELDS f(ln);
    for (double& v : m)
        if (!f.Real(v))
            return false;
    return true;
}

bool KxvdaCONS::ResolveRefs(KxvdaREADER& rd)
{
    // The type has to be tested before the cast, as any kind of record can bear the name.
    // Returning false makes ReadRecords mark this entity invalid.
    KxvdaAent* s = rd.FindEntity(surfName);
    if (!s || s->type != KxvdaSURFcode)
        return false;
    surf = static_cast<KxvdaSURF*>(s);
    KxvdaAent* c = rd.FindEntity(curveName);
    // A curve that is missing or of the wrong kind is reported, yet the entity stays valid with
    // curve not assigned. Code that uses curve must allow for that.
    if (c && (c->type == KxvdaCURVEcode || c->type == KxvdaCIRCLEcode))
        curve = static_cast<KxvdaCURVES*>(c);
    else
        rd.EntityError(KxLoadString(kStrBadCurve), *this);
    return true;
}

bool KxvdaFACE::ResolveRefs(KxvdaREADER& rd)
{
    KxvdaAent* s = rd.FindEntity(surfName);
    if (!s || s->type != KxvdaSURFcode)
        return false;
    surf = static_cast<KxvdaSURF*>(s);
    // One boundary that is missing or is no CONS refuses the whole face. On success cons has the
    // order of consNames, so the index that pairs a name with its two values in w holds for cons
    // as well.
    for (KxvdaLOOP& l : loops)
        for (const std::string& n : l.consNames) {
            KxvdaAent* c = rd.FindEntity(n);
            if (!c || c->type != KxvdaCONScode)
                return false;
            l.cons.push_back(static_cast<KxvdaCONS*>(c));
        }
    return true;
}

bool KxvdaGROUP::ResolveRefs(KxvdaREADER& rd)
{
    // Names that are not found are passed over without a message, so members may be shorter than
    // memberNames and its indices need not match.
    for (const std::string& n : memberNames)
        if (KxvdaAent* e = rd.FindEntity(n))
            members.push_back(e);
    return true;
}

// ---- the reader -----------------------------------------------------------------------------

KxvdaREADER::KxvdaREADER(const KxioCONTEXT& io, const std::u16string& p, int64_t size) : context(io), path(p)
{
    // The table grows with the file: 16,000,000 bytes give 10,000 and then 2,000 slots. Files up
    // to about 4 MB get the minimum of 512, as does a size of zero or below.
    const int64_t m = static_cast<int64_t>(static_cast<double>(size / 1600) * 0.2);
    modulus = static_cast<uint32_t>(std::clamp<int64_t>(m, 512, 1 << 20));
    // The first modulus slots are where chains start; Register appends further slots behind them
    // when a chain is full.
    slots.resize(modulus);
}

// Returns 1 when the key is bound, with its slot in index; 2 when it is not but the chain has a
// free slot, given in index; 3 when the chain is full, index then being its last slot, to which a
// new one must be linked.
int KxvdaREADER::Find(const std::string& key, uint32_t& index) const
{
    uint32_t k = key.empty() ? 0 : KxHashName(key, modulus, 16);
    bool freeSeen = false;
    uint32_t freeSlot = 0;
    for (;;) {
        const SLOT& s = slots[k];
        if (s.named) {
            if (s.name == key) {
                index = k;
                return 1;
            }
        } else if (!freeSeen) {
            freeSeen = true;
            freeSlot = k;
        }
        // Zero can mark the end of a chain because Register links only appended slots, whose
        // indices are at least modulus.
        if (s.next == 0)
            break;
        k = s.next;
    }
    index = freeSeen ? freeSlot : k;
    return freeSeen ? 2 : 3;
}

// Ownership passes to the table only on success. When the key is taken, e is left untouched, which
// lets ReadRecords try again with another key.
bool KxvdaREADER::Register(const std::string& key, std::unique_ptr<KxvdaAent>& e)
{
    uint32_t k = 0;
    const int status = Find(key, k);
    if (status == 1)
        return false;
    if (status == 3) {
        slots.emplace_back();
        // The new slot is used by index, not by reference, since growing the container may move
        // the slots. The entities are held by pointer and keep their addresses.
        const auto fresh = static_cast<uint32_t>(slots.size() - 1);
        slots[k].next = fresh;
        k = fresh;
    }
    slots[k].name = key;
    slots[k].named = true;
    slots[k].entity = std::move(e);
    return true;
}

// Entities whose data was refused are found as well, because they stay in the table; a caller that
// cares must look at valid itself.
KxvdaAent* KxvdaREADER::FindEntity(const std::string& name) const
{
    uint32_t k = 0;
    return Find(name, k) == 1 ? slots[k].entity.get() : nullptr;
}

namespace
{

void EntityMessage(KxmsgSTREAM& ms, bool error, int& count, const std::u16string& message, const KxvdaAent& e)
{
    // The count goes on past the limit, so it ends as the true total: 25 warnings print 20 lines
    // and one closing line, and leave 25 in count.
    if (count++ >= kMaxMessages)
        return;
    (error ? ms.PutErrorTag() : ms.PutWarningTag())
        .PutText(message)
        .PutText(error ? u" (" : u" ( ")
        .PutText(e.name.c_str())
        .PutText(u")")
        .EndLine();
    if (count == kMaxMessages)
        (error ? ms.PutErrorTag() : ms.PutWarningTag())
            .PutText(KxLoadString(error ? kStrTooManyErrors : kStrTooManyWarnings))
            .EndLine();
}

bool CountedCode(int32_t code)
{
    // The range test comes first because the callers use the code as an array index. Sets, groups,
    // TOP and TMAT are kept out of the summary and out of the geometry total in KxVdaReadFile.
    return code >= 0 && code < KxvdaTYPEcount && code != KxvdaSETcode && code != KxvdaGROUPcode &&
           code != KxvdaTOPcode && code != KxvdaTMATcode;
}

} // namespace

void KxvdaREADER::EntityError(const std::u16string& message, const KxvdaAent& e)
{
    // Only the printed text is limited; the check item below is recorded for every call, however
    // many there are.
    EntityMessage(context.messages, true, entityErrors, message, e);
    // An entity that could not be read or converted is left out of the file's shapes.
    io.Check(KxNativeToU16(e.name), message, KxioCHECKkind::LeftOut);
}

void KxvdaREADER::EntityWarning(const std::u16string& message, const KxvdaAent& e)
{
    EntityMessage(context.messages, false, entityWarnings, message, e);
    io.Check(KxNativeToU16(e.name), message);
}

// Prints like a warning and shares the warnings' count and limit, but the result records the
// entity as left out, which EntityWarning does not.
void KxvdaREADER::EntityLoss(const std::u16string& message, const KxvdaAent& e)
{
    EntityMessage(context.messages, false, entityWarnings, message, e);
    io.Check(KxNativeToU16(e.name), message, KxioCHECKkind::LeftOut);
}

void KxvdaREADER::CountTopLevel(int32_t code)
{
    if (CountedCode(code))
        ++counts[code].topLevel;
}

void KxvdaREADER::CountConverted(int32_t code)
{
    if (CountedCode(code))
        ++counts[code].converted;
}

void KxvdaREADER::CountRead(int32_t code)
{
    if (CountedCode(code))
        ++counts[code].inFile;
}

// Works in two passes: the loop reads each record into an entity, binds its name and adds it to
// the open set; after the last record, ResolveRefs turns stored names into pointers. Returns false
// only for a bad header or a record without a name; a single bad record merely loses itself.
bool KxvdaREADER::ReadRecords(std::istream& in)
{
    KxmsgSTREAM& ms = context.messages;
    ms.PutInfoTag().PutText(KxLoadString(KxstrReading)).PutText(u" ").PutText(path).EndLine();
    KxvdaLN ln(&in, nullptr);
    ln.progress = &context.progress;
    Kxstr word;
    if (ln.GetWord(word) == 0 || !ln.ReadHeader()) {
        ln.Error(KxLoadString(kStrBadFile));
        // A header that the end of the file cuts, not an empty file or one of another form.
        if (word.Length() > 0 && ln.EndOfInputP())
            io.Worsen(KxioSTATUS::CutShort);
        failed = true;
        return false;
    }
    // Null outside BEGINSET and ENDSET; entities read then join no set. A further BEGINSET
    // replaces the open set without needing an ENDSET.
    KxvdaSET* currentSet = nullptr;
    bool endSeen = false;
    bool cut = false; // the input ended inside a record
    while (!ln.EndOfInputP()) {
        Kxstr nameWord;
        ln.GetWord(nameWord);
        // No name at the end of the input is the normal way out for a file without END. Anywhere
        // else the record structure is lost, and the whole file is rejected.
        if (nameWord.Length() == 0) {
            if (ln.EndOfInputP())
                break;
            ln.Error(KxLoadString(kStrBadName));
            failed = true;
            break;
        }
        // Sequence and line are taken now, while ln still stands at the record's name; reading the
        // data can move it to later lines.
        const int sequence = ln.SequenceNumber();
        const int recordLine = ln.LineNumber();
        std::string name(nameWord.View());
        // Without an equals sign the loop stops, but failed is not set, so the records read so far
        // are kept and converted.
        if (!ln.SkipTo('=')) {
            cut = ln.EndOfInputP();
            break;
        }
        Kxstr keyWord;
        ln.GetWord(keyWord);
        const std::string keyword(keyWord.View());
        if (keyword == "ENDSET") {
            currentSet = nullptr;
            ln.ReadLine();
            continue;
        }
        // Whatever follows the END record is not read.
        if (keyword == "END") {
            endSeen = true;
            break;
        }
        std::unique_ptr<KxvdaAent> e = KxvdaAent::Create(keyword);
        if (!e) {
            ln.SkipToNextRecord();
            continue;
        }
        // Register may move the pointer out of e, so the entity is reached through this raw
        // pointer from here on.
        KxvdaAent* entity = e.get();
        // Counted before the name is bound and the data read, so duplicates and refused records
        // are part of the inFile count too.
        CountRead(entity->type);
        entity->sequence = sequence;
        entity->name = name;
        // The first entity of a name keeps it, and references by that name lead there. Repeated
        // set names are accepted without an error.
        if (!Register(name, e)) {
            if (entity->type != KxvdaSETcode)
                ln.Error(KxInsertArg(KxLoadString(kStrDuplicate), KxNativeToU16(name)));
            // The replacement key is the name cut or filled with zeros to 8 characters, plus a
            // running number: PT1 with counter 7 becomes PT1000007. Only the table key changes;
            // entity->name keeps the name from the file.
            std::string key = name.size() >= 8 ? name.substr(0, 8) : name + std::string(8 - name.size(), '0');
            key += std::to_string(replacementCounter++);
            // If the replacement key is taken as well, the entity is dropped: e still owns it and
            // frees it at the end of this pass.
            if (!Register(key, e)) {
                ln.SkipToNextRecord();
                continue;
            }
        }
        if (entity->type == KxvdaSETcode) {
            currentSet = static_cast<KxvdaSET*>(entity);
            ln.ReadLine();
            continue;
        }
        if (ln.SkipTo('/') && entity->ReadRecord(ln)) {
            ln.ReadLine();
            if (currentSet)
                currentSet->members.push_back(entity);
        } else {
            // The refused entity stays in the table, so its name remains taken, but it joins no
            // set and its references are not resolved.
            entity->valid = false;
            cut = cut || ln.EndOfInputP();
            if (entity->type != KxvdaTOPcode) {
                ln.Warning(u"The record's data is refused; the record is left out");
                io.Check(KxNativeToU16(name), u"The record's data is refused; the record is left out",
                         KxioCHECKkind::LeftOut);
            }
            ln.SkipToNextRecord(recordLine);
        }
    }
    if (failed)
        return false;
    // A file that ends without its END record keeps what it holds; it is cut short when it ends
    // inside a record or a line, else the END record alone is missing.
    if (!endSeen) {
        ms.PutWarningTag().PutText(KxLoadString(kStrEndTooEarly)).PutText(u" ").PutText(path).EndLine();
        if (cut || ln.LastLineUnendedP())
            io.Worsen(KxioSTATUS::CutShort);
        else
            io.Check(u"END", KxLoadString(kStrEndTooEarly));
    }
    ms.PutInfoTag().PutText(KxLoadString(KxstrParsed)).EndLine();
    // Waiting until every record is read lets a record name one that follows it. ResolveRefs must
    // not register entities, since adding slots would upset this loop.
    for (SLOT& s : slots)
        if (s.entity && s.entity->valid && !s.entity->ResolveRefs(*this))
            s.entity->valid = false;
    return true;
}

// ---- summary --------------------------------------------------------------------------------

void KxVdaWriteSummary(KxmsgSTREAM& ms, const std::u16string& path, const KxvdaREADresult& result)
{
    // Indexed by type code, so the order must follow KxvdaTYPE. The empty names belong to the
    // codes that CountedCode rejects.
    static constexpr const char* kNames[KxvdaTYPEcount] = {"",     "POINT", "PSET", "MDI", "CURVE",  "SURF",
                                                           "CONS", "FACE",  "",     "",    "CIRCLE", ""};
    const auto rows = [&](std::initializer_list<int> codes) {
        std::vector<KxsummaryROW> list;
        for (const int code : codes) {
            const KxvdaCOUNTS& c = result.counts[code];
            list.push_back({kNames[code], c.inFile, c.topLevel, c.converted});
        }
        return list;
    };
    KxWriteEntitySummary(
        ms, path, {15, 20},
        rows({KxvdaPOINTcode, KxvdaPSETcode, KxvdaCURVEcode, KxvdaSURFcode, KxvdaCONScode, KxvdaCIRCLEcode}),
        rows({KxvdaMDIcode, KxvdaFACEcode}));
}

namespace
{

void WriteLogFile(const std::u16string& path, const KxvdaREADresult& result)
{
    KxWriteReadLog(path, u"vda.log", [&](KxmsgSTREAM& log) { KxVdaWriteSummary(log, path, result); });
}

} // namespace

// ---- entries --------------------------------------------------------------------------------

bool KxVdaReadStream(const KxioCONTEXT& io, KxdbMODEL& model, std::istream& in, const std::u16string& path,
                     int64_t size, KxpendingNAMES& names, KxvdaREADresult& result)
{
    KxprogSINK& meter = io.progress;
    // An empty or unknown size still gives a total of 1, so the phase never has a total of zero.
    meter.SetPhaseTotal(std::max<int64_t>(size, 1));
    // The reader owns all the entities read, and they go when it does; the conversion has to be
    // finished within this function.
    KxvdaREADER reader(io, path, size);
    const bool read = reader.ReadRecords(in);
    meter.EndPhase();
    if (!read) {
        result.io = std::move(reader.io);
        result.ok = false;
        return false;
    }
    KxVdaImport(io, model, reader, names, result.newEnts);
    // Counts and check items are taken after the import, which is handed the reader and can still
    // add to both.
    std::copy(std::begin(reader.counts), std::end(reader.counts), std::begin(result.counts));
    result.io = std::move(reader.io);
    result.ok = true;
    const KxtransOPTIONS& options = KxGetTransOptions();
    if (options.ReportOn) {
        if (options.ReportToStream)
            KxVdaWriteSummary(io.messages, path, result);
        else
            WriteLogFile(path, result);
    }
    return true;
}

KxioRESULT KxVdaReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                         KxreadRESULT& result, KxpendingNAMES& names)
{
    KxvdaREADresult read;
    // Binary mode hands over the bytes as they are, so the amount read can be compared with the
    // file size given as the progress total.
    std::ifstream in(std::filesystem::path(KxPathToNative(path)), std::ios::binary);
    const bool ok = in ? KxVdaReadStream(io, model, in, path, KxGetFileSize(path), names, read)
                       : KxReportUnopenedInput(path);
    // Done before the outcome is looked at, so that a rejected file also passes on what was noted
    // about it.
    KxImportTakeIo(io.messages, result, std::move(read.io), u"VDA-FS", path);
    if (!ok)
        return KxReadOutcome(false, result.io);
    // Reading and conversion are a phase each; the merge that follows has the next one.
    io.progress.EndPhase();
    for (auto& e : read.newEnts)
        result.newEnts.push_back(std::move(e));
    // Sums the records found, converted or not. A file of sets and groups alone gives 0 and so
    // does not count as one whose geometry was lost.
    uint32_t geometry = 0;
    for (const KxvdaCOUNTS& c : read.counts)
        geometry += c.inFile;
    // A file that holds geometry and gave nothing is nothing converted (set by the check).
    KxImportMadeSomethingP(io.messages, result, geometry > 0, path);
    return KxReadOutcome(true, result.io);
}
