/*
 * Turns the text of the schema source into the bytes of the data file in two passes. The first
 * reads line by line into versions, each a map of node types with their fields, and stops at the
 * first line that breaks a rule. The second collects the names into hashed chains and then writes
 * the name table and the versions. Names must all be entered before anything is written, because
 * the table comes first in the file and the type records refer to names by index.
 */
#include "translators/xt/KxpsSOURCE.h"

#include "foundation/KxhashNAME.h"
#include "translators/xt/KxpsSCHEMA.h"

#include <charconv>
#include <map>
#include <sstream>
#include <vector>

namespace
{

struct SrcFIELD {
    std::string name;
    char type = 0;
    int pointerClass = 0;
    int count = 0; // as stored: 0 one value, 1 the record length, n a fixed count
    bool transmitted = true;
};

struct SrcTYPE {
    std::string name;
    bool var = false;
    std::vector<SrcFIELD> fields;
};

// The map keeps the types in order of code, which the writer relies on to find the highest code.
struct SrcVERSION {
    int schema = 0;
    std::map<int, SrcTYPE> types;
};

// The words are views into the text, valid only as long as it lives. A carriage return counts as a
// blank, so lines ending in CR LF read the same.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> w;
    size_t k = 0;
    while (k < line.size()) {
        while (k < line.size() && (line[k] == ' ' || line[k] == '\t' || line[k] == '\r'))
            ++k;
        const size_t start = k;
        while (k < line.size() && line[k] != ' ' && line[k] != '\t' && line[k] != '\r')
            ++k;
        if (k > start)
            w.push_back(line.substr(start, k - start));
    }
    return w;
}

// The whole word must be a number: "12" passes, "12x", "+12" and an empty word fail.
bool Number(std::string_view s, int& v)
{
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
}

void PutI32(std::string& out, int32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF));
}

void PutI16(std::string& out, int v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// A field line: NAME TYPE[:CLASS][*COUNT] [hidden].
bool ParseField(const std::vector<std::string_view>& w, SrcFIELD& f)
{
    if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "hidden"))
        return false;
    f.name = std::string(w[0]);
    f.transmitted = w.size() == 2;
    std::string_view spec = w[1];
    // The count is cut off before the class, so "p:12*3" gives count 3, then class 12, then the
    // letter p.
    const size_t star = spec.find('*');
    if (star != std::string_view::npos) {
        const std::string_view count = spec.substr(star + 1);
        spec = spec.substr(0, star);
        // 0 and 1 have meanings of their own as stored counts, so a written count starts at 2 and
        // the record length is asked for as "var".
        if (count == "var")
            f.count = 1;
        else if (!Number(count, f.count) || f.count < 2)
            return false;
    }
    const size_t colon = spec.find(':');
    if (colon != std::string_view::npos) {
        if (!Number(spec.substr(colon + 1), f.pointerClass) || f.pointerClass < 0 || f.pointerClass > 32767)
            return false;
        spec = spec.substr(0, colon);
    }
    if (spec.size() != 1 || std::string_view("culnwdtpfivhb").find(spec[0]) == std::string_view::npos)
        return false;
    f.type = spec[0];
    return f.pointerClass == 0 || f.type == 'p';
}

} // namespace

bool KxPsCompileSource(std::string_view text, std::string& bytes, std::string& error)
{
    std::vector<SrcVERSION> versions;
    // Points into the types of the last version; null until a node line follows a version line.
    SrcTYPE* type = nullptr;
    int lineNo = 0;
    const auto fail = [&](const char* what) {
        error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    size_t at = 0;
    // An end of text without a newline sets at to one past the size, which ends the loop; an empty
    // text still counts as one line.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNo;
        line = line.substr(0, line.find('#'));
        const auto w = Words(line);
        if (w.empty())
            continue;
        if (w[0] == "version") {
            SrcVERSION v;
            if ((w.size() != 2 && w.size() != 4) || !Number(w[1], v.schema) || v.schema <= 0)
                return fail("a version is \"version N\" or \"version N like M\"");
            if (w.size() == 4) {
                int from = 0;
                const SrcVERSION* src = nullptr;
                for (const auto& o : versions)
                    if (Number(w[3], from) && o.schema == from)
                        src = &o;
                if (w[2] != "like" || !src)
                    return fail("\"like\" names a version defined above");
                // A full copy, so node lines that follow change this version and leave the one it
                // came from as it was.
                v.types = src->types;
            }
            for (const auto& o : versions)
                if (o.schema == v.schema)
                    return fail("the version is defined twice");
            versions.push_back(std::move(v));
            // Adding a version may move the earlier ones in memory, and a field must not join a
            // type of the previous version.
            type = nullptr;
        } else if (w[0] == "node") {
            int code = 0;
            if (versions.empty())
                return fail("a node type outside a version");
            // Codes are stored in 16 signed bits, where a negative one marks an empty entry.
            if (w.size() < 3 || w.size() > 4 || !Number(w[1], code) || code < 2 || code > 32767 ||
                (w.size() == 4 && w[3] != "var"))
                return fail("a node type is \"node CODE NAME [var]\"");
            // A code already present, copied by "like" or given earlier, is replaced with all its
            // fields, not extended.
            SrcTYPE& t = versions.back().types[code];
            t = SrcTYPE{std::string(w[2]), w.size() == 4, {}};
            type = &t;
        } else {
            if (!type)
                return fail("a field outside a node type");
            SrcFIELD f;
            if (!ParseField(w, f))
                return fail("a field is \"NAME TYPE[:CLASS][*COUNT] [hidden]\"");
            if (!type->fields.empty() && type->fields.back().count == 1)
                return fail("only the last field takes the record length");
            if (f.count == 1 && !type->var)
                return fail("\"*var\" needs a node type marked \"var\"");
            type->fields.push_back(std::move(f));
        }
    }
    if (versions.empty())
        return fail("no version");
    // Whether a type's last field is the "*var" one is known only once all its lines are read, so
    // this check waits for the end and names the type instead of a line.
    for (const auto& v : versions)
        for (const auto& [code, t] : v.types)
            if (t.var && (t.fields.empty() || t.fields.back().count != 1)) {
                error = "node type " + t.name + ": a \"var\" type ends with a \"*var\" field";
                return false;
            }

    // The name table: every name in the bucket of its hash, or behind the end of that chain.
    struct Entry {
        std::string name;
        uint32_t next = 0;
    };
    std::vector<Entry> entries(KxpsSCHEMAset::kBuckets);
    std::map<std::string, int, std::less<>> index;
    // Gives a name's index, entering it once however many types and fields share it. A taken
    // bucket is followed to its chain's end and the name appended, so the first collision gets
    // entry 512. A next of 0 can mean the end because entry 0 is a bucket and never a chained
    // entry.
    const auto enter = [&](const std::string& name) {
        if (auto it = index.find(name); it != index.end())
            return it->second;
        uint32_t k = KxHashName(name, KxpsSCHEMAset::kBuckets);
        if (!entries[k].name.empty()) {
            while (entries[k].next != 0)
                k = entries[k].next;
            entries[k].next = static_cast<uint32_t>(entries.size());
            k = static_cast<uint32_t>(entries.size());
            entries.emplace_back();
        }
        entries[k].name = name;
        index.emplace(name, static_cast<int>(k));
        return static_cast<int>(k);
    };
    for (const auto& v : versions)
        for (const auto& [code, t] : v.types) {
            enter(t.name);
            for (const auto& f : t.fields)
                enter(f.name);
        }
    // Name indices and chain links are stored in 16 bits.
    if (entries.size() > 32767) {
        error = "too many names";
        return false;
    }

    // Cleared only now, so a failed compile leaves the caller's bytes untouched.
    bytes.clear();
    PutI32(bytes, static_cast<int32_t>(entries.size()));
    for (const Entry& e : entries) {
        // Length 5 with next entry 512 gives 5 + 512 * 65536 = 33554437. A free bucket writes 0
        // and no text.
        PutI32(bytes, static_cast<int32_t>(e.name.size() | (e.next << 16)));
        for (size_t k = 0; k < e.name.size(); ++k)
            bytes.push_back(static_cast<char>(KxPsScrambleByte(static_cast<unsigned char>(e.name[k]), k)));
    }
    PutI32(bytes, static_cast<int32_t>(versions.size()));
    int ordinal = 0;
    for (const auto& v : versions) {
        PutI32(bytes, ++ordinal);
        PutI32(bytes, v.schema);
        // Entries are found by position, so gaps are written too: a highest code of 12 gives 13
        // entries, 0 to 12.
        const int k = v.types.empty() ? 0 : v.types.rbegin()->first + 1;
        PutI32(bytes, k);
        for (int code = 0; code < k; ++code) {
            const auto it = v.types.find(code);
            if (it == v.types.end()) {
                PutI16(bytes, -1);
                continue;
            }
            const SrcTYPE& t = it->second;
            PutI16(bytes, code);
            PutI16(bytes, index.at(t.name));
            PutI16(bytes, static_cast<int>(t.fields.size()));
            bytes.push_back(0);
            bytes.push_back(t.var ? 1 : 0);
            for (const SrcFIELD& f : t.fields) {
                PutI16(bytes, index.at(f.name));
                PutI16(bytes, f.pointerClass);
                bytes.push_back(f.type);
                bytes.push_back(f.transmitted ? 1 : 0);
                PutI32(bytes, f.count);
            }
        }
    }
    return true;
}
