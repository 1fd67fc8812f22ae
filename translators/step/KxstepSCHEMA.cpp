/*
 * Builds the name table from the schema text and answers searches by name or by type code. Loading
 * skips to the begin marker, then gives each line the next code and enters its names through the
 * hash table. Names that share a bucket are linked by record index, and a separate index leads
 * from a code back to a record. A load that fails midway leaves the names entered so far in place.
 */
#include "translators/step/KxstepSCHEMA.h"

#include "foundation/KxhashNAME.h"
#include "platform/KxprogramDIR.h"

#include <fstream>

namespace
{

constexpr std::string_view kBeginMarker = "/* Begin_of_File */";
constexpr std::string_view kEndMarker = "/* End_of_File */";
constexpr size_t kMaxSchemaLine = 127;

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The next line of at most 127 characters (a carriage return before the line feed dropped);
// false at the end of the file or for a longer line.
bool SchemaLine(std::istream& in, std::string& text, bool& tooLong)
{
    tooLong = false;
    if (!std::getline(in, text))
        return false;
    // The return is dropped before the length test, so 127 characters plus a return still pass.
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.size() > kMaxSchemaLine) {
        tooLong = true;
        return false;
    }
    return true;
}

} // namespace

KxstepNAMEtable::KxstepNAMEtable()
{
    pages.push_back(std::make_unique<Page>());
    // Only capacity is set aside here; the size stays 0, so every code has no record until a line
    // is loaded.
    codeIndex.reserve(359);
}

uint32_t KxstepNAMEtable::HashName(std::string_view name)
{
    return KxHashName(name, kBuckets);
}

int KxstepNAMEtable::Find(std::string_view name, uint32_t& index) const
{
    uint32_t k = HashName(name);
    bool freeSeen = false;
    uint32_t freeSlot = 0;
    for (;;) {
        const KxstepNAMErec& r = Record(k);
        if (r.named) {
            if (r.name == name) {
                index = k;
                return 1;
            }
        } else if (!freeSeen) {
            freeSeen = true;
            freeSlot = k;
        }
        // 0 can mark the end because record 0 is a bucket head, and appended records start at 512,
        // so no link leads to it.
        if (r.next == 0)
            break;
        k = r.next;
    }
    if (freeSeen) {
        index = freeSlot;
        return 2;
    }
    index = k;
    return 3;
}

uint32_t KxstepNAMEtable::AppendRecord()
{
    const uint32_t index = recordCount++;
    // Indices 512 to 767 still fit the first page; 768 / 768 = 1 calls for a second. Pages are
    // held by pointer, so records stay where they are as the table grows.
    if (index / kPageRecords >= pages.size())
        pages.push_back(std::make_unique<Page>());
    return index;
}

int KxstepNAMEtable::Insert(std::string_view name, uint32_t& index)
{
    uint32_t k = 0;
    const int status = Find(name, k);
    if (status == 1) {
        index = k;
        return 1;
    }
    if (status == 3) {
        const uint32_t fresh = AppendRecord();
        // Find gave the chain's last record, so linking here keeps the older names reachable.
        Record(k).next = fresh;
        k = fresh;
    }
    KxstepNAMErec& r = Record(k);
    r.name.assign(name);
    r.named = true;
    index = k;
    return status;
}

KxstepNAMErec* KxstepNAMEtable::CodeRecord(int code)
{
    if (code < 0 || code >= static_cast<int>(codeIndex.size()) || codeIndex[static_cast<size_t>(code)] < 0)
        return nullptr;
    return &Record(static_cast<uint32_t>(codeIndex[static_cast<size_t>(code)]));
}

const KxstepNAMErec* KxstepNAMEtable::CodeRecord(int code) const
{
    return const_cast<KxstepNAMEtable*>(this)->CodeRecord(code);
}

bool KxstepNAMEtable::Lookup(std::string_view name, int& kind, int& code) const
{
    uint32_t k = 0;
    if (Find(name, k) == 1) {
        kind = Record(k).kind;
        code = Record(k).code;
        return true;
    }
    kind = KxstepSKIPkind;
    code = 0;
    return false;
}

bool KxStepLookupName(const KxstepNAMEtable& table, std::string_view name, int& kind, int& code)
{
    return table.Lookup(name, kind, code);
}

bool KxstepNAMEtable::Load(const char* fileName)
{
    return LoadPath(KxProgramFolder() / fileName);
}

bool KxstepNAMEtable::LoadPath(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string text;
    bool tooLong = false;
    for (;;) {
        if (!SchemaLine(in, text, tooLong))
            return false; // end of file (or an over-long line) before the begin marker
        // The begin marker must be the whole line, while the end marker below need only start its
        // line.
        if (text == kBeginMarker)
            break;
    }
    // One below the first code, as the counter is raised before use: the first line gets 14, and
    // 857 lines reach the limit of 870.
    int code = kStepFirstLineCode - 1;
    for (;;) {
        if (!SchemaLine(in, text, tooLong))
            return false;
        if (!text.empty() && text[0] == '/')
            return text.starts_with(kEndMarker);
        if (++code > kStepMaxSchemaCode)
            return false; // more lines than type codes can hold
        size_t k = 0;
        while (k < text.size() && Blank(text[k]))
            ++k;
        // A blank line makes the load fail; passing over it would leave open whether it uses up a
        // code.
        if (k >= text.size())
            return false;
        uint8_t kind = 0;
        switch (text[k]) {
        case '+':
            kind = KxstepCLASSkind;
            break;
        case '-':
            kind = KxstepSKIPkind;
            break;
        case '=':
            kind = KxstepGENERICkind;
            break;
        default:
            return false;
        }
        // The whole first word is passed, so a name needs a blank between it and the marker.
        while (k < text.size() && !Blank(text[k]))
            ++k;
        for (;;) {
            while (k < text.size() && Blank(text[k]))
                ++k;
            if (k >= text.size())
                break;
            const size_t start = k;
            while (k < text.size() && !Blank(text[k]))
                ++k;
            uint32_t index = 0;
            Insert(std::string_view(text).substr(start, k - start), index);
            KxstepNAMErec& r = Record(index);
            // A name met again on a later line takes that line's kind and code.
            r.kind = kind;
            r.code = static_cast<uint16_t>(code);
            // New places get -1, so codes 0 to 13, and a line with a marker but no names, yield no
            // record.
            if (code >= static_cast<int>(codeIndex.size()))
                codeIndex.resize(static_cast<size_t>(code) + 1, -1);
            codeIndex[static_cast<size_t>(code)] = static_cast<int32_t>(index);
        }
    }
}
