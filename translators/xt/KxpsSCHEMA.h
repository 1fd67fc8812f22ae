// The schema of Parasolid transmit files: which fields each node type has, in which order, of which
// type and with how many values. A transmit file does not describe its own records; the schema
// version named by its key does. The versions come from the data file "pelmar" in the program
// folder (built from data/pelmar.txt): a table of names in hashed chains and a node type table per
// version. Files written against a newer schema may carry definitions of their own, which change the
// loaded set for that file only.
//
// "pelmar" (integers little-endian, no gaps):
//   int32 N; N name entries: int32 (low 16 bits the length L, high 16 bits the next entry of the
//   chain), L scrambled bytes (KxPsScrambleByte);
//   int32 M; M versions: int32 first value, int32 schema number, int32 K; K node type entries, entry
//   j for code j: int16 code (negative: an empty entry, nothing follows); int16 name, int16 field
//   count F, byte flag, byte variable length; F fields: int16 name, int16 pointer class, byte type
//   letter, byte transmitted flag, int32 value count.
// Every count is checked against the bytes that remain before anything is allocated; a damaged file
// loads as no set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class KxxtLN;

// The scrambling of the name texts in "pelmar": byte k of a name is stored xor a key that walks
// with k. The same step restores it.
constexpr unsigned char KxPsScrambleByte(unsigned char b, size_t k) noexcept
{
    return static_cast<unsigned char>(b ^ static_cast<unsigned char>(0xA7u + 13u * k));
}

// Highest schema number of the older family of layouts; keys above it are read only with a version of
// the newer family at or below them.
inline constexpr int32_t kXtMaxSchemaNumber = 28900;

struct KxpsFIELDdesc {
    int16_t nameIndex = -1;
    char type = 0;            // the type letter (KxxtLN::ReadValue)
    int32_t pointerClass = 0; // node type a pointer names, 0 for a union or no pointer
    uint8_t transmitted = 0;  // 0: not in the file
    int32_t valueCount = 0;   // 0 one value; 1 on the last field of a variable type: the record length
};

struct KxpsTYPEdesc {
    int16_t code = -1; // -1: an empty entry
    int16_t nameIndex = -1;
    uint8_t flag = 0;
    uint8_t varLength = 0;
    std::vector<KxpsFIELDdesc> fields;
    // Counters of the file being read (cleared by KxpsSCHEMA::SetFileKey).
    int32_t readCount = 0;
    int32_t topLevel = 0;
    int32_t converted = 0;
    uint8_t seen = 0;

    bool DefinedP() const { return code >= 0; }
    // Values of field position: 1 for a count of 0, the record length for a count of 1 on the last
    // field of a variable-length type, else the count. A negative result throws KxxtIOthrow.
    int32_t FieldCount(size_t position, int32_t recordLength) const;
    // Reads and drops the values of a record of this type. When a value does not read, failedField
    // (when given) receives the position of its field before the throw.
    void SkipFields(KxxtLN& ln, int32_t recordLength, size_t* failedField = nullptr) const;
};

class KxpsSCHEMAset;

class KxpsSCHEMA
{
  public:
    int32_t firstValue = 0;
    int32_t schemaNumber = 0;
    std::vector<KxpsTYPEdesc> types; // entry i describes node type code i
    int32_t fileSchema = 0;
    int32_t fileModeller = 0;
    int32_t fileBase = 0;

    // The description of a code, null when the version has none.
    KxpsTYPEdesc* Type(int code);
    const KxpsTYPEdesc* Type(int code) const;
    // Clears the counters and seen flags of every type and keeps the file's key.
    void SetFileKey(int32_t modeller, int32_t schema, int32_t base);
    // The definition a file may carry for a type before its first record (desc: the version's own
    // description or null). Returns the description to use, or null when none can be read.
    KxpsTYPEdesc* ReadTypeDefinition(KxpsTYPEdesc* desc, int code, KxxtLN& ln, KxpsSCHEMAset& set);
    // One field definition of a file; false when it cannot be read.
    bool ReadFieldDefinition(KxpsFIELDdesc& field, KxxtLN& ln, KxpsSCHEMAset& set);

  private:
    // The rest of a field definition whose name was read.
    bool ReadFieldAfterName(KxpsFIELDdesc& field, std::string_view name, KxxtLN& ln, KxpsSCHEMAset& set);
    // The definition of a type the version does not know, into t (its code set).
    bool ReadNewType(KxpsTYPEdesc& t, KxxtLN& ln, KxpsSCHEMAset& set);
};

class KxpsSCHEMAset
{
  public:
    static constexpr uint32_t kBuckets = 512;
    static constexpr uint32_t kBlock = 768;

    KxpsSCHEMAset();

    static uint32_t Hash(std::string_view name);
    // 1: present (index its entry); 2: absent, index the last free entry met on its chain; 3: absent,
    // index the chain's last entry.
    int FindName(std::string_view name, uint32_t& index) const;
    // Enters a name (when absent) and gives its entry; answers FindName's result.
    int AddName(std::string_view name, uint32_t& index);
    // The name text of an entry ("" for a free or missing one).
    std::string_view NameAt(int index) const;
    uint32_t UsedCount() const { return used; }

    // The version for a key: the base number when it is not 0, else the schema number, is looked
    // for; without a match, up to kXtMaxSchemaNumber the newest version of the older family, above
    // it the newest version of the newer family not above the number (none when there is none).
    KxpsSCHEMA* FindVersion(int32_t schema, int32_t base);
    // The lowest schema number of the newer family (0 when the set holds none).
    int32_t FirstNewerVersion() const;
    std::span<const std::unique_ptr<KxpsSCHEMA>> Versions() const { return versions; }

    // The name indices of a list of names in this set (-1 for a missing one), looked up once per
    // list (key: the list's address) and kept.
    const std::vector<int16_t>& Indices(const void* key, size_t count,
                                        const std::function<const char*(size_t)>& nameAt);

    // Loads a set from the bytes of a data file; null when they are damaged or hold no names.
    static std::unique_ptr<KxpsSCHEMAset> Load(std::string_view bytes);
    // Loads the file "name" of the program folder; null when it cannot be read.
    static std::unique_ptr<KxpsSCHEMAset> LoadFile(const std::filesystem::path& path);

  private:
    struct Entry {
        std::string name;
        bool named = false;
        uint32_t next = 0;
    };
    Entry& EntryAt(uint32_t index);
    const Entry* Find(uint32_t index) const;
    uint32_t NewEntry();

    std::vector<std::unique_ptr<Entry[]>> blocks;
    uint32_t used = kBuckets;
    std::vector<std::unique_ptr<KxpsSCHEMA>> versions;
    std::unordered_map<const void*, std::vector<int16_t>> indexCache;
};

// The data file of the program folder ("pelmar"), loaded; null when it is missing or damaged.
std::unique_ptr<KxpsSCHEMAset> KxpsLoadSchemaSet(std::u16string_view name = u"pelmar");
