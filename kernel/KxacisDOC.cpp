/*
 * Reads a model from SAT text or SAB bytes into a document's record table and writes it back in
 * either form. Each reader turns the bytes of a record into one flat token list; the restorer then
 * nests its brace groups, decodes it into an entity and appends that to the table. Until the last
 * record is in, pointers are only record indices, and a finishing pass turns them into entity
 * pointers and picks the top-level entities. Both writers number the entities still in the table
 * first, then let each one encode itself through a common output interface. In between, edits go
 * through the document, which notes created, changed and deleted entities on its board while one
 * is set.
 */
#include "kernel/KxacisDOC.h"

#include "platform/KxcNUMBERS.h"
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisIO.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

KxacisDOC::KxacisDOC() = default;
KxacisDOC::~KxacisDOC() = default;

// Deleting leaves an empty slot behind, so the live count can be smaller than the table size.
size_t KxacisDOC::LiveCount() const
{
    return static_cast<size_t>(
        std::count_if(table_.begin(), table_.end(), [](const auto& e) { return e != nullptr; }));
}

// The table holds owning pointers, so the returned address stays good when the table grows. The
// new entity takes the last slot and is not put in top here.
KxacisENTITY* KxacisDOC::Create(const std::string& type)
{
    std::unique_ptr<KxacisENTITY> e = KxAcisMakeEntity(type);
    // New entities are written as the document's version writes them.
    const bool later = header.version >= kKxacisEntityIdVersion;
    // These flags follow the header's version at the moment of the call, so the header must hold
    // its final version before entities are made.
    e->hasHistory = later;
    e->hasPattern = e->patterned && later;
    e->hasExtraInt = e->patterned && header.version >= kKxacisPatternIntVersion;
    if (auto* edge = dynamic_cast<KxacisEDGE*>(e.get()))
        edge->paramsInFile = header.version >= kKxacisEdgeParamsVersion;
    KxacisENTITY* p = e.get();
    table_.push_back(std::move(e));
    if (board)
        board->created.push_back(p);
    return p;
}

// Must run before the entity is changed, since the clone taken here is its earlier state. Only the
// first call for an entity makes one; a second call returns early, so a half-changed state can't
// replace it. An entity created under the same board has no earlier state and gets no copy.
void KxacisDOC::Touch(KxacisENTITY* e)
{
    if (!board || !e)
        return;
    if (std::find(board->created.begin(), board->created.end(), e) != board->created.end())
        return;
    if (board->saved.count(e))
        return;
    board->saved.emplace(e, e->Clone());
}

// Keeps the first copy, as Touch does for entities. The copy is one level deep: nested subtypes
// sit in rest behind shared pointers, so copy and original share them, and a nested subtype that
// is going to change needs its own call.
void KxacisDOC::TouchSub(KxacisSUB* s)
{
    if (board && s && !board->savedSubs.count(s))
        board->savedSubs.emplace(s, *s);
}

// A linear search from the end, so recently added entities are found soonest. Gives -1 when the
// entity is not in the table.
int64_t KxacisDOC::SlotOf(const KxacisENTITY* e) const
{
    for (size_t i = table_.size(); i-- > 0;)
        if (table_[i].get() == e)
            return static_cast<int64_t>(i);
    return -1;
}

// The slot is emptied, not removed, so the slots of other entities do not shift. With a board the
// entity lives on there, beside its slot number; without one it is destroyed on return. Besides
// the table, only top is cleared of it: pointers held by other entities are left as they are.
void KxacisDOC::Delete(KxacisENTITY* e)
{
    const int64_t slot = SlotOf(e);
    if (slot < 0)
        return;
    std::unique_ptr<KxacisENTITY> owned = std::move(table_[static_cast<size_t>(slot)]);
    top.erase(std::remove(top.begin(), top.end(), e), top.end());
    if (board)
        board->deleted.emplace_back(slot, std::move(owned));
}

// ---------------------------------------------------------------- restore, shared part

class KxacisRESTORER
{
  public:
    // Add has to be called once for each record in file order, then Finish once. The document's
    // table must be empty at the start, because a record's number in the file is taken to be its
    // slot.
    explicit KxacisRESTORER(KxacisDOC& doc) : doc_(doc) {}

    // One record: its type and its tokens, braces still flat.
    void Add(std::string type, std::vector<KxacisTOKEN>&& flat)
    {
        // The table's size before the append is this record's slot, which the notes name.
        const int64_t index = static_cast<int64_t>(doc_.table_.size());
        const bool braces = std::any_of(flat.begin(), flat.end(), [](const KxacisTOKEN& t) {
            return t.kind == KxacisTOK::Word && (t.s == "{" || t.s == "}");
        });
        std::vector<KxacisTOKEN> toks;
        bool nested = true;
        if (braces) {
            // The braces are checked before nesting because Nest takes the tokens over. On a fault
            // the flat list is still whole and goes to the unknown entity with its brace words in
            // place.
            const std::string fault = subs_.Fault(flat);
            if (fault.empty()) {
                toks = subs_.Nest(std::move(flat));
            } else {
                Note(index, type + " kept unknown: " + fault);
                toks = std::move(flat);
                nested = false;
            }
        } else {
            toks = std::move(flat);
        }
        std::unique_ptr<KxacisENTITY> ent = KxAcisMakeEntity(type);
        std::vector<int64_t> ptrs;
        bool decoded = false;
        if (nested) {
            // The cursor gathers the record's pointer indices while the entity decodes. They are
            // taken over only when the decode runs to its end, so a failed one leaves ptrs empty.
            KxacisCURSOR in(toks, doc_.header.version);
            try {
                ent->Decode(in);
                ptrs = std::move(in.ptrs);
                decoded = true;
            } catch (const KxacisDECODE& e) {
                Note(index, type + " kept unknown: " + e.what());
            }
        }
        if (!decoded) {
            // An entity whose decode threw may be half filled, so a fresh unknown one takes its
            // place and reads the same tokens from the start. The record still fills its slot;
            // leaving it out would shift the number of each later record.
            ent = std::make_unique<KxacisUNKNOWN>();
            ent->type = type;
            KxacisCURSOR in(toks);
            ent->Decode(in);
        } else if (ent->Kind() == KxacisKIND::Unknown && unknownTypes_.emplace(type, true).second) {
            // The emplace succeeds only for the first record of a type, so fifty records of one
            // unread type give one note.
            Note(index, "records of type \"" + type + "\" are kept but not read");
        }
        ptrs_.push_back(std::move(ptrs));
        doc_.table_.push_back(std::move(ent));
    }

    void Note(int64_t record, std::string text) { doc_.notes.push_back({record, std::move(text)}); }

    // Pointers from indices to entities, checked; then the top-level list.
    void Finish()
    {
        // Pointers are resolved only now because a record may name one that comes after it. The
        // later steps depend on this: edges take parameters from their resolved curves, and the
        // top-level list follows from who points at whom.
        const size_t n = doc_.table_.size();
        for (size_t i = 0; i < n; ++i) {
            KxacisENTITY* e = doc_.table_[i].get();
            const std::vector<int64_t>& idx = ptrs_[i];
            size_t k = 0;
            // Pointers must visit the fields in the order in which Decode gathered their indices,
            // as the two are matched only by the counter k. A field beyond the gathered indices
            // gets -1 and so becomes null.
            e->Pointers([&](KxacisENTITY*& p, std::string_view expected) {
                const int64_t at = k < idx.size() ? idx[k] : -1;
                ++k;
                p = Resolve(at, expected, static_cast<int64_t>(i));
            });
            // Pointers among the leftover tokens are resolved too, with no expected type. Subtypes
            // are entered down to 64 levels, which bounds the recursion. One shared by several
            // records is walked once for each of them, with the same result.
            auto walk = [&](auto&& self, std::vector<KxacisTOKEN>& ts, int depth) -> void {
                for (KxacisTOKEN& t : ts) {
                    if (t.kind == KxacisTOK::Ptr)
                        t.ent = Resolve(t.i, "", static_cast<int64_t>(i));
                    else if (t.kind == KxacisTOK::Sub && t.sub && depth < 64)
                        self(self, t.sub->rest, depth + 1);
                }
            };
            walk(walk, e->tail, 0);
        }
        ptrs_.clear();
        // Edges of saves that leave their parameters out take them from their curves.
        for (size_t i = 0; i < n; ++i)
            if (auto* edge = KxAcisAs<KxacisEDGE>(doc_.table_[i].get()); edge && !edge->paramsInFile)
                if (!edge->ParamsFromCurve() && edge->curve)
                    Note(static_cast<int64_t>(i),
                         "the edge's record holds no parameters and its curve does not give them");
        // A vertex names one of its edges, which points back down at it: that reference does not
        // make the edge a part of something, or a free edge would never stand at the top. Nor
        // does a group's: its members stand where they would without it.
        std::unordered_map<const KxacisENTITY*, bool> referenced;
        // Collects the entities something else refers to. What attributes and groups point at does
        // not count, nor does an entity's pointer to itself.
        for (auto& e : doc_.table_) {
            if (e->Level1() == "attrib" || e->Kind() == KxacisKIND::Group)
                continue;
            const auto* vertex = KxAcisAs<KxacisVERTEX>(e.get());
            // The test on the vertex compares the address of the pointer field, not its value:
            // only the vertex's own edge field is passed over, and the same edge reached through
            // another field would still count.
            e->AllPointers([&](KxacisENTITY*& p, std::string_view) {
                if (p && p != e.get() && !(vertex && &p == &vertex->edge))
                    referenced[p] = true;
            });
        }
        for (auto& e : doc_.table_) {
            const KxacisKIND kind = e->Kind();
            // Cells belong to their lump's attribute, refinements to the attributes that name them.
            if (e->Level1() == "attrib" || kind == KxacisKIND::Cell || kind == KxacisKIND::Cshell ||
                kind == KxacisKIND::Cface || kind == KxacisKIND::Refinement)
                continue;
            // A body stands at the top even when something refers to it; the other kinds only when
            // nothing does.
            if (kind == KxacisKIND::Body || !referenced.count(e.get()))
                doc_.top.push_back(e.get());
        }
    }

  private:
    // Turns a record index into an entity. -1 is the file's null pointer and gives null without a
    // note; an index out of range or an entity of the wrong type gives null with one, so a bad
    // pointer costs the link and not the record.
    KxacisENTITY* Resolve(int64_t at, std::string_view expected, int64_t from)
    {
        if (at == -1)
            return nullptr;
        const int64_t n = static_cast<int64_t>(doc_.table_.size());
        if (at < -1 || at >= n) {
            Note(from, "pointer $" + std::to_string(at) + " lies outside the file's records; left out");
            return nullptr;
        }
        KxacisENTITY* p = doc_.table_[static_cast<size_t>(at)].get();
        if (expected.empty())
            return p;
        const std::string_view got = p->Level1();
        size_t s = 0;
        // Tries each name between the bars. For "x|yy", s is 0 and bar 1, giving "x"; then s is 2
        // and bar is set to the length 4, giving "yy"; then s is 5 and the loop ends.
        while (s <= expected.size()) {
            size_t bar = expected.find('|', s);
            if (bar == std::string_view::npos)
                bar = expected.size();
            if (expected.substr(s, bar - s) == got)
                return p;
            s = bar + 1;
        }
        Note(from, "pointer $" + std::to_string(at) + " names a " + p->TypeName() + " where a " +
                       std::string(expected) + " belongs; left out");
        return nullptr;
    }

    KxacisDOC& doc_;
    KxacisSUBtable subs_;
    // Runs parallel to the table: entry i holds the pointer indices of record i, and is empty for
    // a record kept unknown after a failed decode.
    std::vector<std::vector<int64_t>> ptrs_;
    std::unordered_map<std::string, bool> unknownTypes_;
};

// ---------------------------------------------------------------- SAT text

namespace
{

// The most tokens one record may hold (a B-spline of half a million points with weights), and the
// most bytes of one string or word that are kept: a longer one is cut there with a note.
constexpr size_t kSatMaxRecordTokens = size_t{1} << 21;
constexpr size_t kSatMaxStringBytes = 65536;

// Either mark ends a file when reading; saving writes the first one.
bool EndMarkP(std::string_view w)
{
    return w == "End-of-ACIS-data" || w == "End-of-ASM-data";
}

// Cuts the text into tokens at bytes up to the space character. "#", "{" and "}" are tokens of
// their own even with no space around them. It works on a view, so the text must outlive it.
class SatLEXER
{
  public:
    explicit SatLEXER(std::string_view s) : s_(s) {}
    bool AtEnd()
    {
        Skip();
        return p_ >= s_.size();
    }
    size_t Pos() const { return p_; }

    // One token; false at the end of the text. term is set for "#".
    bool Next(KxacisTOKEN& t, bool& term)
    {
        term = false;
        Skip();
        if (p_ >= s_.size())
            return false;
        const char c = s_[p_];
        // The terminator leaves t as it was, so a caller must look at term before using the token.
        if (c == '#') {
            ++p_;
            term = true;
            return true;
        }
        if (c == '{' || c == '}') {
            ++p_;
            t = KxacisTOKEN::MakeWord(std::string(1, c));
            return true;
        }
        if (c == '@') {
            // The length decides where the string ends, so spaces, braces and "#" inside it are
            // plain text. In "@5 a#b c" the length 5 is read, one space is passed over, and the
            // five bytes "a#b c" are taken.
            size_t q = p_ + 1;
            int64_t n = 0;
            size_t used = 0;
            if (KxParseInt64(Run(q), n, &used) && n >= 0 && used == Run(q).size()) {
                size_t start = q + used;
                if (start < s_.size() && s_[start] == ' ')
                    ++start;
                // Compared by subtraction, so a huge length can't overflow the way start + n
                // could.
                if (static_cast<uint64_t>(n) <= s_.size() - std::min(start, s_.size())) {
                    // Only the kept part is cut. The position still moves past all n bytes;
                    // otherwise the rest of the string would be read as further tokens.
                    const size_t kept = std::min(static_cast<size_t>(n), kSatMaxStringBytes);
                    longString = longString || kept < static_cast<size_t>(n);
                    t = KxacisTOKEN::MakeStr(std::string(s_.substr(start, kept)));
                    p_ = start + static_cast<size_t>(n);
                    return true;
                }
                badString = true;
            }
        }
        // The run holds at least one byte here, since white space, "#" and braces were dealt with
        // above. So each call moves forward and the callers' loops come to an end.
        std::string_view run = Run(p_);
        p_ += run.size();
        if (run.size() > kSatMaxStringBytes) {
            longString = true;
            run = run.substr(0, kSatMaxStringBytes);
        }
        // "$12" becomes a pointer to record 12. The whole run must be a number: "$x" or a lone "$"
        // falls through and becomes a word.
        if (run.size() > 1 && run[0] == '$') {
            int64_t v = 0;
            size_t used = 0;
            if (KxParseInt64(run.substr(1), v, &used) && used == run.size() - 1) {
                t.kind = KxacisTOK::Ptr;
                t.i = v;
                t.ent = nullptr;
                return true;
            }
        }
        Classify(run, t);
        return true;
    }

    // A counted header string: "n text", or "@n text" as some writers put it in the header too.
    bool Counted(std::string& out)
    {
        // After the count, one space is passed over and exactly n bytes are taken, so a product
        // name may hold spaces. When the count does not read or runs past the text, out is left
        // unchanged.
        Skip();
        const size_t at = p_ < s_.size() && s_[p_] == '@' ? p_ + 1 : p_;
        int64_t n = 0;
        size_t used = 0;
        const std::string_view run = Run(at);
        if (!KxParseInt64(run, n, &used) || used != run.size() || n < 0)
            return false;
        size_t start = at + used;
        if (start < s_.size() && s_[start] == ' ')
            ++start;
        if (static_cast<uint64_t>(n) > s_.size() - std::min(start, s_.size()))
            return false;
        out.assign(s_.substr(start, static_cast<size_t>(n)));
        p_ = start + static_cast<size_t>(n);
        return true;
    }

    static void Classify(std::string_view run, KxacisTOKEN& t)
    {
        // Integer is tried before real, and each must use up the whole run: "12" is an Int, "1.5"
        // a Real and "12x" a Word. A real that is written without a fraction therefore arrives as
        // an Int.
        int64_t v = 0;
        double d = 0;
        size_t used = 0;
        if (KxParseInt64(run, v, &used) && used == run.size()) {
            t = KxacisTOKEN::MakeInt(v);
            return;
        }
        used = 0;
        if (KxParseReal(run, d, &used) && used == run.size()) {
            t = KxacisTOKEN::MakeReal(d);
            return;
        }
        t = KxacisTOKEN::MakeWord(std::string(run));
    }

  private:
    void Skip()
    {
        // The cast keeps bytes above 127 from turning negative where char is signed; they would
        // then pass for white space and be skipped.
        while (p_ < s_.size() && static_cast<unsigned char>(s_[p_]) <= ' ')
            ++p_;
    }
    std::string_view Run(size_t q) const
    {
        size_t e = q;
        while (e < s_.size() && static_cast<unsigned char>(s_[e]) > ' ' && s_[e] != '#' && s_[e] != '{' &&
               s_[e] != '}')
            ++e;
        return s_.substr(q, e - q);
    }
    std::string_view s_;
    size_t p_ = 0;

  public:
    // Set when an "@n" string ran past the end of the text (read as a word instead).
    bool badString = false;
    // Set when a string or word was longer than kSatMaxStringBytes (cut there).
    bool longString = false;
};

bool ReadIntTok(SatLEXER& lx, int64_t& v)
{
    KxacisTOKEN t;
    bool term = false;
    if (!lx.Next(t, term) || term || t.kind != KxacisTOK::Int)
        return false;
    v = t.i;
    return true;
}

// Takes an Int as well, because a real such as 1 is written without a decimal point and is read as
// an Int.
bool ReadRealTok(SatLEXER& lx, double& v)
{
    KxacisTOKEN t;
    bool term = false;
    if (!lx.Next(t, term) || term || (t.kind != KxacisTOK::Int && t.kind != KxacisTOK::Real))
        return false;
    v = t.kind == KxacisTOK::Int ? static_cast<double>(t.i) : t.r;
    return true;
}

// A file that stopped before its end mark, or holds fewer records than its header counts, is
// cut short: the records before the cut stay. The history after the model ends it too, and its
// records may be counted with the model's.
void NoteCut(KxacisDOC& doc, bool endMark, bool history, const char* mark)
{
    // There are two signs of a cut: no end mark, or an end mark with fewer records than the header
    // counts, say 7 held where it says 10. A header count of 0 never exceeds what is held and so
    // raises no note.
    const int64_t held = static_cast<int64_t>(doc.TableSize());
    if (!endMark && !history) {
        doc.cutShort = true;
        doc.notes.push_back({-1, std::string("the file ends before \"") + mark + "\" after " +
                                     std::to_string(held) + " records; the file is cut short"});
    } else if (!history && doc.header.records > held) {
        doc.cutShort = true;
        doc.notes.push_back({-1, "the header counts " + std::to_string(doc.header.records) +
                                     " records, the file holds " + std::to_string(held) +
                                     "; the file is cut short"});
    }
}

} // namespace

// Returns false only when the header does not read. A fault further on keeps the records read so
// far, sets cutShort or adds notes, and still returns true.
bool KxAcisRestoreSat(KxacisDOC& doc, std::string_view text)
{
    SatLEXER lx(text);
    KxacisHEADER& h = doc.header;
    // Read into 64 bits and checked against its range before it is narrowed to the header's int.
    int64_t version = 0;
    if (!ReadIntTok(lx, version) || !ReadIntTok(lx, h.records) || !ReadIntTok(lx, h.entities) ||
        !ReadIntTok(lx, h.flags) || version < 100 || version > 100000) {
        doc.notes.push_back({-1, "the header's first line is not a SAT header"});
        return false;
    }
    h.version = static_cast<int>(version);
    if (!lx.Counted(h.product) || !lx.Counted(h.acisVersion) || !lx.Counted(h.date) ||
        !ReadRealTok(lx, h.unit) || !ReadRealTok(lx, h.resabs) || !ReadRealTok(lx, h.resnor)) {
        doc.notes.push_back({-1, "the header's product, date or units do not read"});
        // A header cut by the end of the file, not one of another form.
        doc.cutShort = lx.AtEnd() || (text.find("End-of-ACIS-data") == std::string_view::npos &&
                                      text.find("End-of-ASM-data") == std::string_view::npos);
        return false;
    }
    KxacisRESTORER r(doc);
    bool endMark = false;
    bool history = false;
    bool tooLong = false;
    std::vector<KxacisTOKEN> rec;
    bool first = true;
    for (;;) {
        rec.clear();
        KxacisTOKEN t;
        bool term = false;
        bool ended = false;
        while (lx.Next(t, term)) {
            if (term) {
                ended = true;
                break;
            }
            if (rec.size() >= kSatMaxRecordTokens) {
                tooLong = true;
                break;
            }
            rec.push_back(std::move(t));
            // No "#" follows the end mark, so reading stops at the mark itself instead of running
            // on for a terminator.
            if (rec.size() == 1 && rec[0].kind == KxacisTOK::Word && EndMarkP(rec[0].s))
                break;
        }
        // Nothing read and no "#" means the text is used up. A lone "#" passes on and becomes an
        // empty unknown record, which keeps the later record numbers right.
        if (rec.empty() && !ended)
            break;
        if (first && !rec.empty() && rec[0].kind == KxacisTOK::Word && (rec[0].s == "T" || rec[0].s == "F") &&
            (rec.size() == 1 || rec[1].kind == KxacisTOK::Str || rec[1].kind == KxacisTOK::Word)) {
            // The line after the tolerances of later versions runs into the first record: a flag,
            // its text, and the record.
            h.hasCheck = true;
            // With "T", a string and then the record, two tokens are dropped from the front; with
            // "F" directly before the record's type, one. What remains is an ordinary first
            // record.
            h.checkFlag = rec[0].s == "T";
            size_t skip = 1;
            if (rec.size() > 1 && rec[1].kind == KxacisTOK::Str) {
                h.checkText = rec[1].s;
                skip = 2;
            }
            rec.erase(rec.begin(), rec.begin() + static_cast<std::ptrdiff_t>(skip));
        }
        first = false;
        const int64_t index = static_cast<int64_t>(doc.TableSize());
        // The lexer's flags stay set until cleared. Clearing them after each record ties a note to
        // the record whose tokens caused it.
        if (lx.badString) {
            r.Note(index, "a string's length runs past the end of the file; read as a word");
            lx.badString = false;
        }
        if (lx.longString) {
            r.Note(index, "a string or word longer than " + std::to_string(kSatMaxStringBytes) +
                              " bytes is cut there");
            lx.longString = false;
        }
        if (tooLong) {
            r.Note(index, "the record holds more than " + std::to_string(kSatMaxRecordTokens) +
                              " values; it and the records after it are not read");
            doc.cutShort = true;
            break;
        }
        size_t at = 0;
        // An integer before the type name is a sequence number, written negative: -3 stands before
        // the record in slot 3. A number that does not fit is only noted, and pointers go by the
        // slot. The flag makes saving write such numbers again.
        if (rec.size() >= 2 && rec[0].kind == KxacisTOK::Int && rec[1].kind == KxacisTOK::Word) {
            h.sequenceNumbers = true;
            if (-rec[0].i != index)
                r.Note(index,
                       "record numbered " + std::to_string(-rec[0].i) + " in place " + std::to_string(index));
            at = 1;
        }
        if (at < rec.size() && rec[at].kind == KxacisTOK::Word && EndMarkP(rec[at].s)) {
            endMark = true;
            break;
        }
        if (at < rec.size() && rec[at].kind == KxacisTOK::Word && rec[at].s.rfind("Begin-of-", 0) == 0) {
            r.Note(index, "the history after the model is not read");
            history = true;
            break;
        }
        // This test has to follow those for the end mark and the history, since neither needs a
        // "#" to be recognised.
        if (!ended) {
            r.Note(index, "the last record has no terminator; left out");
            break;
        }
        std::string type = "unknown";
        if (at < rec.size() && rec[at].kind == KxacisTOK::Word) {
            type = rec[at].s;
            ++at;
        } else {
            r.Note(index, "record without a type name; kept unknown");
        }
        rec.erase(rec.begin(), rec.begin() + static_cast<std::ptrdiff_t>(at));
        const size_t size = rec.size();
        r.Add(std::move(type), std::move(rec));
        // The tokens were moved away, so the next record starts with a new list that has room for
        // as many as this one held.
        rec = {};
        rec.reserve(std::max<size_t>(size, 16));
    }
    // Runs after a cut as well: the records that were kept need their pointers, and those that
    // lead past the cut become null with a note.
    r.Finish();
    if (!tooLong)
        NoteCut(doc, endMark, history, "End-of-ACIS-data");
    return true;
}

// ---------------------------------------------------------------- SAB binary

namespace
{

// These are the bytes that stand in the file itself, used by both the reader and the writer below,
// so their values must not change.
enum : uint8_t {
    kTagChar = 2,
    kTagShort = 3,
    kTagLong = 4,
    kTagFloat = 5,
    kTagDouble = 6,
    kTagStr8 = 7,
    kTagStr16 = 8,
    kTagStr32 = 9,
    kTagTrue = 10,
    kTagFalse = 11,
    kTagPtr = 12,
    kTagIdent = 13,
    kTagSubIdent = 14,
    kTagOpen = 15,
    kTagClose = 16,
    kTagTerm = 17,
    kTagStr32b = 18,
    kTagPosition = 19,
    kTagVector = 20,
    kTagEnum = 21,
    kTagVector2 = 22,
};

class SabREADER
{
  public:
    explicit SabREADER(std::string_view b) : b_(b) {}
    // Whether n more bytes are there; ranOut records that they were not.
    bool Has(size_t n)
    {
        // The position never passes the end, so the subtraction can't wrap, and a large length
        // read from the file can't overflow as a sum with the position could.
        if (n <= b_.size() - p_)
            return true;
        ranOut = true;
        return false;
    }
    bool ranOut = false; // a value ran past the end of the bytes
    bool AtEnd() const { return p_ >= b_.size(); }
    bool Byte(uint8_t& v)
    {
        if (!Has(1))
            return false;
        v = static_cast<uint8_t>(b_[p_++]);
        return true;
    }
    template <class T> bool Le(T& v)
    {
        if (!Has(sizeof(T)))
            return false;
        // Copied byte by byte because a value may start at any offset, aligned for its type or
        // not.
        std::memcpy(&v, b_.data() + p_, sizeof(T)); // files are little-endian, as this machine
        p_ += sizeof(T);
        return true;
    }
    bool Text(size_t n, std::string& s)
    {
        if (!Has(n))
            return false;
        s.assign(b_.substr(p_, n));
        p_ += n;
        return true;
    }
    // One tagged value; open and close become the words "{" and "}", positions three reals.
    // The tag is returned for the caller to see idents and the terminator.
    bool Value(uint8_t& tag, std::vector<KxacisTOKEN>& out, std::string& ident)
    {
        // Appends to out without clearing it, so a caller can gather a whole record in one list.
        // False means either that the bytes ran out, which sets ranOut, or that the tag is
        // unknown, which does not; the restore function tells a cut file from a refused one by
        // this.
        if (!Byte(tag))
            return false;
        switch (tag) {
        case kTagChar: {
            int8_t v = 0;
            if (!Le(v))
                return false;
            out.push_back(KxacisTOKEN::MakeInt(v));
            return true;
        }
        case kTagShort: {
            int16_t v = 0;
            if (!Le(v))
                return false;
            out.push_back(KxacisTOKEN::MakeInt(v));
            return true;
        }
        case kTagLong: {
            int32_t v = 0;
            if (!Le(v))
                return false;
            out.push_back(KxacisTOKEN::MakeInt(v));
            return true;
        }
        case kTagFloat: {
            float v = 0;
            if (!Le(v))
                return false;
            out.push_back(KxacisTOKEN::MakeReal(v));
            return true;
        }
        case kTagDouble: {
            double v = 0;
            if (!Le(v))
                return false;
            out.push_back(KxacisTOKEN::MakeReal(v));
            return true;
        }
        case kTagStr8:
        case kTagStr16:
        case kTagStr32:
        case kTagStr32b:
        case kTagIdent:
        case kTagSubIdent: {
            size_t n = 0;
            if (tag == kTagStr8 || tag == kTagIdent || tag == kTagSubIdent) {
                uint8_t v = 0;
                if (!Le(v))
                    return false;
                n = v;
            } else if (tag == kTagStr16) {
                uint16_t v = 0;
                if (!Le(v))
                    return false;
                n = v;
            } else {
                uint32_t v = 0;
                if (!Le(v))
                    return false;
                n = v;
            }
            std::string s;
            if (!Text(n, s))
                return false;
            // A name goes both to ident, for putting a type name together, and to the list as a
            // word, since inside a record the same tags carry bare words.
            if (tag == kTagIdent || tag == kTagSubIdent) {
                ident = s;
                out.push_back(KxacisTOKEN::MakeWord(std::move(s)));
            } else {
                out.push_back(KxacisTOKEN::MakeStr(std::move(s)));
            }
            return true;
        }
        case kTagTrue:
        case kTagFalse:
            out.push_back(KxacisTOKEN::MakeBool(tag == kTagTrue));
            return true;
        case kTagPtr: {
            int32_t v = 0;
            if (!Le(v))
                return false;
            KxacisTOKEN t;
            t.kind = KxacisTOK::Ptr;
            t.i = v;
            out.push_back(std::move(t));
            return true;
        }
        case kTagOpen:
        case kTagClose:
            out.push_back(KxacisTOKEN::MakeWord(tag == kTagOpen ? "{" : "}"));
            return true;
        // Adds no token; the caller sees the end of the record by the tag.
        case kTagTerm:
            return true;
        case kTagPosition:
        case kTagVector:
        case kTagVector2: {
            // Split into single reals, so an entity decodes the same flat list as from a text
            // file.
            const int n = tag == kTagVector2 ? 2 : 3;
            for (int i = 0; i < n; ++i) {
                double v = 0;
                if (!Le(v))
                    return false;
                out.push_back(KxacisTOKEN::MakeReal(v));
            }
            return true;
        }
        case kTagEnum: {
            int32_t v = 0;
            if (!Le(v))
                return false;
            KxacisTOKEN t;
            t.kind = KxacisTOK::Enum;
            t.i = v;
            out.push_back(std::move(t));
            return true;
        }
        // The length of a value with an unknown tag is not known either, so it can't be skipped
        // and reading stops.
        default:
            return false;
        }
    }

  private:
    std::string_view b_;
    size_t p_ = 0;
};

bool SabString(SabREADER& rd, std::string& s)
{
    std::vector<KxacisTOKEN> v;
    std::string ident;
    uint8_t tag = 0;
    if (!rd.Value(tag, v, ident) || v.size() != 1 || v[0].kind != KxacisTOK::Str)
        return false;
    s = v[0].s;
    return true;
}

bool SabReal(SabREADER& rd, double& d)
{
    std::vector<KxacisTOKEN> v;
    std::string ident;
    uint8_t tag = 0;
    if (!rd.Value(tag, v, ident) || v.size() != 1)
        return false;
    if (v[0].kind == KxacisTOK::Real)
        d = v[0].r;
    else if (v[0].kind == KxacisTOK::Int)
        d = static_cast<double>(v[0].i);
    else
        return false;
    return true;
}

} // namespace

bool KxAcisRestoreSab(KxacisDOC& doc, std::string_view bytes)
{
    if (bytes.substr(0, kKxacisSabMagic.size()) != kKxacisSabMagic) {
        doc.notes.push_back({-1, "not a SAB file"});
        return false;
    }
    SabREADER rd(bytes.substr(kKxacisSabMagic.size()));
    KxacisHEADER& h = doc.header;
    // The first four header values are bare 32-bit integers without tags; from the product string
    // on, each value has one.
    int32_t v[4] = {};
    for (int32_t& x : v)
        if (!rd.Le(x)) {
            doc.notes.push_back({-1, "the SAB header is cut short"});
            doc.cutShort = true;
            return false;
        }
    if (v[0] < 100 || v[0] > 100000) {
        doc.notes.push_back({-1, "the SAB header's version is out of range"});
        return false;
    }
    h.version = v[0];
    h.records = v[1];
    h.entities = v[2];
    h.flags = v[3];
    if (!SabString(rd, h.product) || !SabString(rd, h.acisVersion) || !SabString(rd, h.date) ||
        !SabReal(rd, h.unit) || !SabReal(rd, h.resabs) || !SabReal(rd, h.resnor)) {
        doc.notes.push_back({-1, "the SAB header's product, date or units do not read"});
        // Only bytes that ran out mean a cut file; a value of the wrong kind is a header of
        // another form.
        doc.cutShort = rd.ranOut;
        return false;
    }
    KxacisRESTORER r(doc);
    bool ok = true;
    bool first = true;
    bool endMark = false;
    bool history = false;
    while (!rd.AtEnd()) {
        const int64_t index = static_cast<int64_t>(doc.TableSize());
        std::vector<KxacisTOKEN> head;
        std::string type, ident;
        uint8_t tag = 0;
        // The type name: sub-identifiers, then the identifier.
        for (;;) {
            head.clear();
            if (!rd.Value(tag, head, ident)) {
                ok = false;
                break;
            }
            // The check flag can stand only before the first type name. Its text is read only
            // after a true flag, just as saving writes it.
            if (first && (tag == kTagTrue || tag == kTagFalse)) {
                h.hasCheck = true;
                h.checkFlag = tag == kTagTrue;
                if (h.checkFlag && !SabString(rd, h.checkText)) {
                    ok = false;
                    break;
                }
                first = false;
                continue;
            }
            first = false;
            if (tag != kTagSubIdent && tag != kTagIdent) {
                ok = false;
                break;
            }
            // Joins the parts with dashes: the sub-identifier "plane" and then the identifier
            // "surface" give "plane-surface". An identifier ends the name, a sub-identifier asks
            // for another part.
            type += type.empty() ? ident : "-" + ident;
            if (type.size() > 4096) {
                ok = false;
                break;
            }
            if (tag == kTagIdent)
                break;
        }
        if (!ok) {
            r.Note(index, "the record's type name does not read; the rest of the file is left out");
            break;
        }
        if (EndMarkP(type)) {
            endMark = true;
            break;
        }
        if (type.rfind("Begin-of-", 0) == 0) {
            r.Note(index, "the history after the model is not read");
            history = true;
            break;
        }
        std::vector<KxacisTOKEN> rec;
        bool ended = false;
        while (rd.Value(tag, rec, ident)) {
            if (tag == kTagTerm) {
                ended = true;
                break;
            }
        }
        if (!ended) {
            r.Note(index,
                   "record " + type + " does not end with a terminator; the rest of the file is left out");
            ok = false;
            break;
        }
        r.Add(std::move(type), std::move(rec));
    }
    r.Finish();
    // A file that runs out inside a record is cut short and keeps the records before (refused
    // when there are none); an unknown tag refuses the file.
    if (!ok && !rd.ranOut) {
        doc.notes.push_back({-1, "the SAB file holds an unknown tag"});
        return false;
    }
    NoteCut(doc, endMark, history, "End-of-ACIS-data");
    // When ok is false here, the bytes ran out. A file that ends inside its fourth record keeps
    // three and returns true; one that ends inside its first returns false.
    return ok || doc.TableSize() > 0;
}

// Whatever lacks the binary magic is tried as text, where a header that does not read refuses it.
bool KxAcisRestore(KxacisDOC& doc, std::string_view bytes)
{
    if (bytes.substr(0, kKxacisSabMagic.size()) == kKxacisSabMagic)
        return KxAcisRestoreSab(doc, bytes);
    return KxAcisRestoreSat(doc, bytes);
}

// ---------------------------------------------------------------- save

namespace
{

// Without a precision, to_chars gives the shortest text that reads back as the same double, so
// saving and restoring a real loses nothing. 1.0 comes out as "1". The longest such text is far
// below 64 characters.
std::string RealText(double v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

class SatOUT final : public KxacisOUT
{
  public:
    using KxacisOUT::KxacisOUT;
    std::string text;
    void Int(int64_t v) override { Put(std::to_string(v)); }
    void Real(double v) override { Put(RealText(v)); }
    void PtrIndex(int64_t v) override { Put("$" + std::to_string(v)); }
    void Str(const std::string& s) override
    {
        // The string "abc" is written as "@3 abc", or as "3 abc" when the version is below the
        // entity-id version and the string counts as plain. The count is in bytes.
        const bool plain = Version() < kKxacisEntityIdVersion && KxAcisPlainStringP(s);
        Put((plain ? "" : "@") + std::to_string(s.size()) + " " + s);
    }
    void Word(const std::string& s) override { Put(s); }
    // Text files spell a logical with the words the caller gives for false and true; the binary
    // writer ignores them and writes only a tag.
    void Logical(bool v, const char* f, const char* t) override { Put(v ? t : f); }
    void Enum(int64_t v) override { Put(std::to_string(v)); }
    void Open() override { Put("{"); }
    void Close() override { Put("}"); }

  private:
    void Put(const std::string& s)
    {
        text += s;
        text += ' ';
    }
};

class SabOUT final : public KxacisOUT
{
  public:
    using KxacisOUT::KxacisOUT;
    std::string bytes;
    void Tag(uint8_t t) { bytes.push_back(static_cast<char>(t)); }
    // Writes the bare bytes in the machine's order, with no tag, as the reader's Le takes them.
    // Tagged values call Tag first.
    template <class T> void Le(T v)
    {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        bytes.append(b, sizeof(T));
    }
    void Int(int64_t v) override
    {
        // The integer tag holds 32 bits, so a value such as 3000000000 goes out as a double
        // instead.
        if (v >= INT32_MIN && v <= INT32_MAX) {
            Tag(kTagLong);
            Le(static_cast<int32_t>(v));
        } else {
            Real(static_cast<double>(v));
        }
    }
    void Real(double v) override
    {
        Tag(kTagDouble);
        Le(v);
    }
    void PtrIndex(int64_t v) override
    {
        Tag(kTagPtr);
        Le(static_cast<int32_t>(v));
    }
    void Str(const std::string& s) override { Counted(s, false); }
    void Word(const std::string& s) override { Counted(s, true); }
    void Logical(bool v, const char*, const char*) override { Tag(v ? kTagTrue : kTagFalse); }
    void Enum(int64_t v) override
    {
        Tag(kTagEnum);
        Le(static_cast<int32_t>(v));
    }
    void Open() override { Tag(kTagOpen); }
    void Close() override { Tag(kTagClose); }
    void Ident(const std::string& s, bool last)
    {
        Tag(last ? kTagIdent : kTagSubIdent);
        // The length is a single byte, so a name ends at 255 bytes; the count and the copied part
        // use the same limit and agree.
        Le(static_cast<uint8_t>(std::min<size_t>(s.size(), 255)));
        bytes.append(s, 0, std::min<size_t>(s.size(), 255));
    }
    void Type(const std::string& type)
    {
        // Undoes the reader's joining: each part before a dash goes out as a sub-identifier and
        // the last as the identifier, so "plane-surface" gives two names.
        size_t s = 0;
        for (;;) {
            const size_t dash = type.find('-', s);
            if (dash == std::string::npos) {
                Ident(type.substr(s), true);
                return;
            }
            Ident(type.substr(s, dash - s), false);
            s = dash + 1;
        }
    }

  private:
    void Counted(const std::string& s, bool word)
    {
        // A word goes out as an identifier while its length fits one byte. A longer one is written
        // as a string, whole, where Ident would cut it. Strings take the smallest length field
        // that fits: 255 bytes use one byte, 256 use two, 65536 use four.
        if (word && s.size() < 256) {
            Ident(s, true);
            return;
        }
        if (s.size() < 256) {
            Tag(kTagStr8);
            Le(static_cast<uint8_t>(s.size()));
        } else if (s.size() < 65536) {
            Tag(kTagStr16);
            Le(static_cast<uint16_t>(s.size()));
        } else {
            Tag(kTagStr32);
            Le(static_cast<uint32_t>(s.size()));
        }
        bytes += s;
    }
};

// Numbers the entities in table order and leaves out empty slots: with slots 0, 2 and 3 in use
// they become 0, 1 and 2. The save loops must walk the table the same way, or the pointers would
// name the wrong records.
std::unordered_map<const KxacisENTITY*, int64_t> SaveIndex(const KxacisDOC& doc)
{
    std::unordered_map<const KxacisENTITY*, int64_t> index;
    int64_t n = 0;
    for (size_t i = 0; i < doc.TableSize(); ++i)
        if (const KxacisENTITY* e = doc.At(i))
            index[e] = n++;
    return index;
}

// A header that gave no count keeps its 0; any other count is replaced by the number of entities
// now in the table.
int64_t HeaderRecords(const KxacisDOC& doc)
{
    return doc.header.records == 0 ? 0 : static_cast<int64_t>(doc.LiveCount());
}

} // namespace

std::string KxAcisSaveSat(const KxacisDOC& doc)
{
    const auto index = SaveIndex(doc);
    const KxacisHEADER& h = doc.header;
    SatOUT out(h.version, index);
    // The header is put into the same string the entities encode into, so the order of the
    // statements is the order in the file.
    std::string& s = out.text;
    s = std::to_string(h.version) + " " + std::to_string(HeaderRecords(doc)) + " " +
        std::to_string(doc.top.size()) + " " + std::to_string(h.flags) + " \n";
    s += std::to_string(h.product.size()) + " " + h.product + " " + std::to_string(h.acisVersion.size()) +
         " " + h.acisVersion + " " + std::to_string(h.date.size()) + " " + h.date + " \n";
    s += RealText(h.unit) + " " + RealText(h.resabs) + " " + RealText(h.resnor) + " \n";
    if (h.hasCheck) {
        s += h.checkFlag ? "T " : "F ";
        if (h.checkFlag)
            s += "@" + std::to_string(h.checkText.size()) + " " + h.checkText + " ";
        s += "\n";
    }
    int64_t n = 0;
    for (size_t i = 0; i < doc.TableSize(); ++i) {
        const KxacisENTITY* e = doc.At(i);
        if (!e)
            continue;
        // n counts written records only, so it agrees with the numbers from SaveIndex when slots
        // are empty.
        if (h.sequenceNumbers)
            s += "-" + std::to_string(n) + " ";
        ++n;
        s += e->TypeName() + " ";
        e->Encode(out);
        s += "#\n";
    }
    s += "End-of-ACIS-data \n";
    return s;
}

std::string KxAcisSaveSab(const KxacisDOC& doc)
{
    const auto index = SaveIndex(doc);
    const KxacisHEADER& h = doc.header;
    SabOUT out(h.version, index);
    // The magic and four untagged integers come first, in the order the reader takes them; the
    // calls after that write tags.
    out.bytes.assign(kKxacisSabMagic);
    out.Le(static_cast<int32_t>(h.version));
    out.Le(static_cast<int32_t>(HeaderRecords(doc)));
    out.Le(static_cast<int32_t>(doc.top.size()));
    out.Le(static_cast<int32_t>(h.flags));
    out.Str(h.product);
    out.Str(h.acisVersion);
    out.Str(h.date);
    out.Real(h.unit);
    out.Real(h.resabs);
    out.Real(h.resnor);
    if (h.hasCheck) {
        out.Logical(h.checkFlag, "F", "T");
        if (h.checkFlag)
            out.Str(h.checkText);
    }
    for (size_t i = 0; i < doc.TableSize(); ++i) {
        const KxacisENTITY* e = doc.At(i);
        if (!e)
            continue;
        out.Type(e->TypeName());
        e->Encode(out);
        out.Tag(kTagTerm);
    }
    // Written as one identifier and not through Type, which would split it at its dashes. No
    // terminator follows, since the reader stops at the name.
    out.Ident("End-of-ACIS-data", true);
    // A member is not moved on return by itself; the explicit move avoids copying the whole file.
    return std::move(out.bytes);
}

// Changes nothing in the document. The answer is true only for the version the header already
// holds, which is the one both save functions write.
bool KxAcisSetSaveVersion(KxacisDOC& doc, int version)
{
    return version == doc.header.version;
}
