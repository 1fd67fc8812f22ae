/*
 * Keeps the field layouts of node types for each schema version and adjusts them to the
 * definitions that come with a file. LoadFile reads the binary data file and Load builds the set
 * from it: one name table shared by all versions, then the versions with their types. FindVersion
 * picks a version, SetFileKey clears its counters for a new file, and ReadTypeDefinition edits its
 * types or adds new ones. Types and fields hold an index into the name table instead of text, so
 * FindName and Indices let callers match them by number.
 */
#include "translators/xt/KxpsSCHEMA.h"

#include "app/KxfileTYPES.h"
#include "foundation/KxhashNAME.h"
#include "translators/xt/KxxtLN.h"
#include "platform/KxprogramDIR.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{

// The type letters a field may have. The data file and the definitions read from a stream are both
// checked against this list.
constexpr std::string_view kTypeLetters = "culnwdtpfivhb";
constexpr int64_t kMaxDataFile = 64 << 20;

// Little-endian items of the data file, each checked against what remains.
class Cursor
{
  public:
    // Keeps a view and no copy: the bytes must outlive the cursor.
    explicit Cursor(std::string_view b) : bytes(b) {}
    // Cannot wrap below zero as long as at stays within the bytes, which Take ensures by its check
    // and Bytes leaves to its caller.
    size_t Left() const { return bytes.size() - at; }
    bool Take(void* out, size_t n)
    {
        if (Left() < n)
            return false;
        std::memcpy(out, bytes.data() + at, n);
        at += n;
        return true;
    }
    bool I32(int32_t& v)
    {
        // Put together byte by byte, so the result does not depend on the byte order of the
        // machine: 10 27 00 00 in hex is 0x2710, 10000. The shifts are done unsigned, since the
        // top byte may reach the sign bit.
        unsigned char b[4];
        if (!Take(b, 4))
            return false;
        v = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                 uint32_t(b[3]) << 24);
        return true;
    }
    bool I16(int16_t& v)
    {
        unsigned char b[2];
        if (!Take(b, 2))
            return false;
        v = static_cast<int16_t>(uint16_t(b[0] | b[1] << 8));
        return true;
    }
    bool U8(uint8_t& v) { return Take(&v, 1); }
    // Does not check n: the view would be cut short at the end while the position still moved on
    // by n. The caller compares n with Left first, as Load does.
    std::string_view Bytes(size_t n)
    {
        const std::string_view s = bytes.substr(at, n);
        at += n;
        return s;
    }

  private:
    std::string_view bytes;
    size_t at = 0;
};

} // namespace

// ---- node type descriptions --------------------------------------------------------------------

int32_t KxpsTYPEdesc::FieldCount(size_t position, int32_t recordLength) const
{
    // A declared count of 0 means one value and a count above 1 is fixed. A count of 1 in the last
    // field stands for the record length if there is one: with length 5 it gives 5 values, while
    // in an earlier field it stays 1. A recordLength below 0 means that the record has none.
    const int32_t c = fields[position].valueCount;
    int32_t n = c;
    if (c == 0)
        n = 1;
    else if (c == 1 && position + 1 == fields.size() && recordLength >= 0)
        n = recordLength;
    if (n < 0)
        throw KxxtIOthrow{};
    return n;
}

// Reads the values of one record and drops them, which leaves the stream at whatever follows.
// failedField may be null; it is set only when a read fails, and the exception then goes on to the
// caller.
void KxpsTYPEdesc::SkipFields(KxxtLN& ln, int32_t recordLength, size_t* failedField) const
{
    KxxtVALUE v;
    for (size_t f = 0; f < fields.size(); ++f) {
        const KxpsFIELDdesc& field = fields[f];
        if (!field.transmitted)
            continue;
        try {
            const int32_t n = FieldCount(f, recordLength);
            // With a count of 20 and the escaped nine met at k = 3, the extra 8 and the loop's own
            // step lead to k = 12: nine characters for one read.
            for (int32_t k = 0; k < n; ++k) {
                ln.ReadValue(field, code, v);
                // The escaped nine stands for nine characters of the declared count.
                if (v.nine && code == 84 && field.type == 'c' && n > 1)
                    k += 8;
            }
        } catch (const KxxtIOthrow&) {
            if (failedField)
                *failedField = f;
            throw;
        }
    }
}

// ---- versions ----------------------------------------------------------------------------------

KxpsTYPEdesc* KxpsSCHEMA::Type(int code)
{
    // A negative code, one beyond the table and an entry not defined all give null. The pointer
    // leads into the table that ReadTypeDefinition may resize, so look it up again after that call
    // instead of keeping it.
    if (code < 0 || code >= static_cast<int>(types.size()) || !types[static_cast<size_t>(code)].DefinedP())
        return nullptr;
    return &types[static_cast<size_t>(code)];
}

const KxpsTYPEdesc* KxpsSCHEMA::Type(int code) const
{
    return const_cast<KxpsSCHEMA*>(this)->Type(code);
}

// Clears what was counted for the file before and notes the numbers of the new one. The field
// lists stay as they are.
void KxpsSCHEMA::SetFileKey(int32_t modeller, int32_t schema, int32_t base)
{
    for (KxpsTYPEdesc& t : types) {
        t.readCount = 0;
        t.topLevel = 0;
        t.converted = 0;
        t.seen = 0;
    }
    fileModeller = modeller;
    fileSchema = schema;
    fileBase = base;
}

bool KxpsSCHEMA::ReadFieldDefinition(KxpsFIELDdesc& field, KxxtLN& ln, KxpsSCHEMAset& set)
{
    std::string name;
    if (!ln.ReadString(name))
        return false;
    return ReadFieldAfterName(field, name, ln, set);
}

// Takes over after the name has been read, because ReadNewType learns only from the string that
// follows whether the one in hand was a field's name. A false return may leave the field partly
// filled.
bool KxpsSCHEMA::ReadFieldAfterName(KxpsFIELDdesc& field, std::string_view name, KxxtLN& ln,
                                    KxpsSCHEMAset& set)
{
    if (name.empty())
        return false;
    uint32_t index = 0;
    set.AddName(name, index);
    // Fields store the index in 16 signed bits, so 32767 is the highest that fits.
    if (index > INT16_MAX)
        return false;
    field.nameIndex = static_cast<int16_t>(index);
    int32_t pointerClass = 0;
    int32_t count = 0;
    ln.ReadShort(pointerClass);
    ln.ReadShort(count);
    if (count < 0)
        throw KxxtIOthrow{};
    field.pointerClass = pointerClass;
    field.valueCount = count;
    field.transmitted = 1;
    // A pointer field ends here in the stream: no flag and no type letter follow. Reading them
    // anyway would take bytes of the next field.
    if (pointerClass != 0) {
        field.type = 'p';
        return true;
    }
    int32_t flag = 0;
    char type = 0;
    ln.ReadByte(flag);
    field.transmitted = flag != 0;
    ln.ReadChar(type);
    field.type = type;
    return kTypeLetters.find(type) != std::string_view::npos;
}

KxpsTYPEdesc* KxpsSCHEMA::ReadTypeDefinition(KxpsTYPEdesc* desc, int code, KxxtLN& ln, KxpsSCHEMAset& set)
{
    // The mark says that the type is used as the version has it. For a type the version does not
    // know desc is null, and so is the result.
    if (ln.TakeUnchangedMark())
        return desc;
    int32_t n = 0;
    if (desc) {
        // An edit list against the fields the version knows.
        ln.ReadByte(n);
        if (n < 0 || n > 255)
            return nullptr;
        // Copies, because the edit list refers to the old fields while the new list is being
        // built. Only fields that are transmitted or have a count of 1 can be kept or dropped, so
        // the others must not use up a command.
        std::vector<KxpsFIELDdesc> old;
        for (const KxpsFIELDdesc& f : desc->fields)
            if (f.transmitted || f.valueCount == 1)
                old.push_back(f);
        std::vector<KxpsFIELDdesc> fresh(static_cast<size_t>(n));
        size_t placed = 0;
        size_t oldAt = 0;
        for (int32_t cmd = 0; cmd < 4 * n; ++cmd) {
            char c = 0;
            ln.ReadChar(c);
            if (c == 'Z')
                break;
            if (c == 'A' || c == 'I') {
                // A list never places more fields than it declared.
                if (placed >= fresh.size() || !ReadFieldDefinition(fresh[placed++], ln, set))
                    return nullptr;
            } else if (c == 'C') {
                if (placed >= fresh.size() || oldAt >= old.size())
                    return nullptr;
                fresh[placed++] = old[oldAt++];
            } else if (c == 'D') {
                if (oldAt >= old.size())
                    return nullptr;
                ++oldAt;
            } else {
                return nullptr;
            }
        }
        // Reached only when no command was refused, so a bad list leaves the known fields as they
        // were.
        desc->fields = std::move(fresh);
        return desc;
    }
    // A type the version does not know. Later writers number their new types beyond the last code
    // of the version's table: the table grows to hold it (codes are 16 bits).
    if (code < 0 || code > INT16_MAX)
        return nullptr;
    if (code >= static_cast<int>(types.size()))
        types.resize(static_cast<size_t>(code) + 1);
    // Taken after the resize, which may have moved the entries.
    KxpsTYPEdesc& t = types[static_cast<size_t>(code)];
    t = KxpsTYPEdesc{};
    t.code = static_cast<int16_t>(code);
    t.flag = 1;
    // A definition that fails halfway is blanked again, so no half-filled type is left in the
    // table.
    if (!ReadNewType(t, ln, set)) {
        t = KxpsTYPEdesc{};
        return nullptr;
    }
    return &t;
}

bool KxpsSCHEMA::ReadNewType(KxpsTYPEdesc& t, KxxtLN& ln, KxpsSCHEMAset& set)
{
    int32_t n = 0;
    ln.ReadByte(n);
    if (n < 0 || n > 255)
        return false;
    std::string name;
    if (!ln.ReadString(name) || name.empty())
        return false;
    uint32_t index = 0;
    set.AddName(name, index);
    if (index > INT16_MAX)
        return false;
    t.nameIndex = static_cast<int16_t>(index);
    t.fields.resize(static_cast<size_t>(n));
    // Writers put a description of the type after its name and, after the fields, whether its
    // records carry a length; the short form has neither. The string after the name tells them
    // apart: a field's name is followed by its pointer class, a description by the first field's
    // name (and an empty string is no field's name).
    bool described = false;
    size_t from = 0;
    // With no fields there is no first field name to compare with, so the next item alone decides
    // whether a description is there.
    if (n == 0) {
        described = ln.NextIsName();
        if (described)
            ln.ReadString(name);
    } else {
        ln.ReadString(name);
        described = name.empty() || ln.NextIsName();
        // In the short form the string just read was the name of the first field: that field is
        // finished with it, and the loop below starts at the second.
        if (!described) {
            if (!ReadFieldAfterName(t.fields[0], name, ln, set))
                return false;
            from = 1;
        }
    }
    for (size_t f = from; f < t.fields.size(); ++f)
        if (!ReadFieldDefinition(t.fields[f], ln, set))
            return false;
    // The flag for the length stands after the last field and only in the described form; reading
    // it in the short form would take data that follows the definition.
    if (described) {
        bool variable = false;
        ln.ReadLogical(variable);
        t.varLength = variable ? 1 : 0;
    }
    return true;
}

// ---- the set -----------------------------------------------------------------------------------

KxpsSCHEMAset::KxpsSCHEMAset()
{
    blocks.push_back(std::make_unique<Entry[]>(kBlock));
}

// The result is itself an entry index: the place where the chain of names with this hash begins.
uint32_t KxpsSCHEMAset::Hash(std::string_view name)
{
    return KxHashName(name, kBuckets);
}

// Adds blocks until the index exists. Blocks are never moved, so references to entries and the
// views handed out by NameAt stay valid while the table grows. used rises to index + 1: touching
// entry 500 makes 501 the next one NewEntry can give out.
KxpsSCHEMAset::Entry& KxpsSCHEMAset::EntryAt(uint32_t index)
{
    while (index / kBlock >= blocks.size())
        blocks.push_back(std::make_unique<Entry[]>(kBlock));
    used = std::max(used, index + 1);
    return blocks[index / kBlock][index % kBlock];
}

// The lookup that does not grow the table: an index not yet in use gives null.
const KxpsSCHEMAset::Entry* KxpsSCHEMAset::Find(uint32_t index) const
{
    if (index >= used || index / kBlock >= blocks.size())
        return nullptr;
    return &blocks[index / kBlock][index % kBlock];
}

uint32_t KxpsSCHEMAset::NewEntry()
{
    const uint32_t index = used;
    EntryAt(index);
    return index;
}

// Returns 1 with the entry of the name, 2 with an unnamed entry on its chain that can take the
// name, or 3 with the place a new entry has to be linked from. A link of 0 ends a chain.
int KxpsSCHEMAset::FindName(std::string_view name, uint32_t& index) const
{
    uint32_t k = Hash(name);
    bool freeSeen = false;
    uint32_t freeEntry = 0;
    // A chain is at most as long as the table; a damaged link cannot make the walk endless.
    for (uint32_t steps = 0; steps <= used; ++steps) {
        const Entry* e = Find(k);
        if (!e)
            break;
        if (e->named) {
            if (e->name == name) {
                index = k;
                return 1;
            }
        } else {
            freeSeen = true;
            freeEntry = k;
        }
        if (e->next == 0)
            break;
        k = e->next;
    }
    if (freeSeen) {
        index = freeEntry;
        return 2;
    }
    index = k;
    return 3;
}

int KxpsSCHEMAset::AddName(std::string_view name, uint32_t& index)
{
    uint32_t k = 0;
    const int status = FindName(name, k);
    if (status == 1) {
        index = k;
        return status;
    }
    // The chain has no free entry: a new one is linked behind its end. With status 2 the entry is
    // already on the chain, and filling it leaves its link alone, so the names behind it can still
    // be reached.
    if (status == 3) {
        const uint32_t fresh = NewEntry();
        EntryAt(k).next = fresh;
        k = fresh;
    }
    Entry& e = EntryAt(k);
    e.name.assign(name);
    e.named = true;
    index = k;
    return status;
}

std::string_view KxpsSCHEMAset::NameAt(int index) const
{
    // A negative index, such as the -1 that Indices gives for an unknown name, yields an empty
    // view.
    const Entry* e = index >= 0 ? Find(static_cast<uint32_t>(index)) : nullptr;
    return e && e->named ? std::string_view(e->name) : std::string_view();
}

KxpsSCHEMA* KxpsSCHEMAset::FindVersion(int32_t schema, int32_t base)
{
    if (versions.empty())
        return nullptr;
    // A base number, where there is one, decides instead of the schema number itself.
    const int32_t key = base != 0 ? base : schema;
    // Up to the highest number of the older family every schema shares one layout, so its newest
    // version stands in for a number it lacks; above it the layout changed, and a number the data
    // file lacks takes the newest version of the newer family at or below it.
    const bool newer = key > kXtMaxSchemaNumber;
    KxpsSCHEMA* choice = nullptr;
    for (const auto& v : versions) {
        if (v->schemaNumber == key)
            return v.get();
        // If the limit is M and the newer family has M+2 and M+5, the key M+4 takes M+2. A key
        // above M but below all newer versions gets null and not an older layout.
        const bool fits = newer ? v->schemaNumber > kXtMaxSchemaNumber && v->schemaNumber <= key
                                : v->schemaNumber <= kXtMaxSchemaNumber;
        if (fits && (!choice || v->schemaNumber > choice->schemaNumber))
            choice = v.get();
    }
    return choice;
}

// Returns 0 if the set holds no version of the newer family.
int32_t KxpsSCHEMAset::FirstNewerVersion() const
{
    int32_t first = 0;
    for (const auto& v : versions)
        if (v->schemaNumber > kXtMaxSchemaNumber && (first == 0 || v->schemaNumber < first))
            first = v->schemaNumber;
    return first;
}

const std::vector<int16_t>& KxpsSCHEMAset::Indices(const void* key, size_t count,
                                                   const std::function<const char*(size_t)>& nameAt)
{
    // The names are looked up on the first call for a key; later calls return that list and do not
    // look at count or nameAt. A key must therefore stand for one list of names, and a name
    // missing at that time stays -1.
    auto [it, fresh] = indexCache.try_emplace(key);
    if (fresh) {
        it->second.reserve(count);
        for (size_t k = 0; k < count; ++k) {
            const char* name = nameAt(k);
            uint32_t index = 0;
            it->second.push_back(
                FindName(name, index) == 1 && index <= INT16_MAX ? static_cast<int16_t>(index) : int16_t(-1));
        }
    }
    return it->second;
}

std::unique_ptr<KxpsSCHEMAset> KxpsSCHEMAset::Load(std::string_view bytes)
{
    // Any inconsistency gives null for the whole set. Each count is compared with the least number
    // of bytes its items need before memory is set aside, so a damaged count cannot ask for more
    // than the data could fill.
    Cursor c(bytes);
    int32_t n = 0;
    // Chain links are 16 bits: no entry beyond them can be reached.
    if (!c.I32(n) || n <= 0 || n > 65536 || static_cast<size_t>(n) > c.Left() / 4)
        return nullptr;
    auto set = std::make_unique<KxpsSCHEMAset>();
    for (int32_t i = 0; i < n; ++i) {
        int32_t word = 0;
        if (!c.I32(word))
            return nullptr;
        // The low half is the length and the high half the link: 0x00050003 is a name of 3 bytes
        // whose chain goes on at entry 5. A link may point forward to an entry not read yet, so it
        // is checked against n and not against i.
        const uint32_t length = static_cast<uint32_t>(word) & 0xFFFF;
        const uint32_t link = static_cast<uint32_t>(word) >> 16;
        if (link >= static_cast<uint32_t>(n) || length > c.Left())
            return nullptr;
        Entry& e = set->EntryAt(static_cast<uint32_t>(i));
        e.next = link;
        // An entry without a name keeps its link, and AddName can fill it later.
        if (length == 0)
            continue;
        const std::string_view stored = c.Bytes(length);
        e.name.resize(length);
        for (size_t k = 0; k < length; ++k)
            e.name[k] = static_cast<char>(KxPsScrambleByte(static_cast<unsigned char>(stored[k]), k));
        e.named = true;
    }
    // Each version takes at least 12 bytes, its three leading numbers. No versions at all is
    // accepted, and FindVersion then returns null.
    int32_t m = 0;
    if (!c.I32(m) || m < 0 || static_cast<size_t>(m) > c.Left() / 12)
        return nullptr;
    for (int32_t v = 0; v < m; ++v) {
        auto version = std::make_unique<KxpsSCHEMA>();
        int32_t k = 0;
        if (!c.I32(version->firstValue) || !c.I32(version->schemaNumber) || !c.I32(k) || k < 0 || k > 32768 ||
            static_cast<size_t>(k) > c.Left() / 2)
            return nullptr;
        version->types.resize(static_cast<size_t>(k));
        for (int32_t j = 0; j < k; ++j) {
            int16_t code = 0;
            if (!c.I16(code))
                return nullptr;
            // A negative code marks a slot without a type; nothing but these two bytes is stored
            // for it.
            if (code < 0)
                continue;
            KxpsTYPEdesc& t = version->types[static_cast<size_t>(j)];
            int16_t fieldCount = 0;
            // The code has to equal its slot, because Type uses it as the index. A field takes 10
            // bytes, 2 + 2 + 1 + 1 + 4, hence the bound on the field count.
            if (code != j || !c.I16(t.nameIndex) || !c.I16(fieldCount) || !c.U8(t.flag) ||
                !c.U8(t.varLength) || fieldCount < 0 || static_cast<size_t>(fieldCount) > c.Left() / 10)
                return nullptr;
            t.code = code;
            t.fields.resize(static_cast<size_t>(fieldCount));
            for (KxpsFIELDdesc& f : t.fields) {
                int16_t pointerClass = 0;
                uint8_t type = 0;
                if (!c.I16(f.nameIndex) || !c.I16(pointerClass) || !c.U8(type) || !c.U8(f.transmitted) ||
                    !c.I32(f.valueCount) || f.valueCount < 0 ||
                    kTypeLetters.find(char(type)) == std::string_view::npos)
                    return nullptr;
                f.pointerClass = pointerClass;
                f.type = static_cast<char>(type);
            }
        }
        set->versions.push_back(std::move(version));
    }
    return set;
}

std::unique_ptr<KxpsSCHEMAset> KxpsSCHEMAset::LoadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::string bytes;
    char chunk[4096];
    // The last read usually comes up short and fails, but gcount still tells what arrived: 10000
    // bytes come as 4096, 4096 and 1808. Without the second condition that tail would be lost.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
        if (static_cast<int64_t>(bytes.size()) > kMaxDataFile)
            return nullptr;
    }
    // Load copies the names into the entries, so the buffer may go when this returns.
    return Load(bytes);
}

std::unique_ptr<KxpsSCHEMAset> KxpsLoadSchemaSet(std::u16string_view name)
{
    // A relative name is looked up in the program's folder; an absolute one replaces the folder,
    // as the path operator does.
    return KxpsSCHEMAset::LoadFile(KxProgramFolder() / std::filesystem::path(KxPathToNative(name)));
}
