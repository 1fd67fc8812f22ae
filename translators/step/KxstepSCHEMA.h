// The entity-name table of the STEP reader, loaded from the data file "stepschema" in the program
// folder. Each data line of the file stands for one type code (the first line after the begin
// marker is code 14) and names the entities that carry it, with a marker that tells the reader what
// to do with their instances: "+" read into the entity class of the code, "=" keep as a generic list
// of values, "-" pass over. All other STEP code works with type codes only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Kinds of a name, from the marker of its line.
enum KxstepKIND : uint8_t {
    KxstepSKIPkind = 1,    // "-"
    KxstepGENERICkind = 2, // "="
    KxstepCLASSkind = 3,   // "+"
};

// Type codes that are never lines of the file.
inline constexpr int kStepComplexCode = 12;
inline constexpr int kStepFirstLineCode = 14;
inline constexpr int kStepLastCountedCode = 339;
inline constexpr int kStepLastPartialCode = 358;
inline constexpr int kStepMaxSchemaCode = 870; // the highest code a line of the file may give

struct KxstepNAMErec {
    std::string name; // empty in a bucket that holds no name yet
    bool named = false;
    uint8_t kind = KxstepSKIPkind;
    uint16_t code = 0;
    uint32_t next = 0; // next record of the hash chain, 0 at its end
    // The reader's counters for the entity summary.
    uint32_t inFile = 0;
    uint32_t topLevel = 0;
    uint32_t converted = 0;
};

class KxstepNAMEtable
{
  public:
    static constexpr uint32_t kBuckets = 512;
    static constexpr uint32_t kPageRecords = 768;

    KxstepNAMEtable();

    // Loads the file of that name from the program folder; true when the end marker was reached.
    bool Load(const char* fileName = "stepschema");
    // Loads a file by its full path (tests, and Load).
    bool LoadPath(const std::filesystem::path& path);

    static uint32_t HashName(std::string_view name);
    // 1: present (index of its record); 2: index of a free bucket record on its chain; 3: index of
    // the chain's last record, behind which a new record is to be appended.
    int Find(std::string_view name, uint32_t& index) const;
    // Enters the name (when absent); returns Find's status and the index of the name's record.
    int Insert(std::string_view name, uint32_t& index);
    // A new empty record at the end.
    uint32_t AppendRecord();

    KxstepNAMErec& Record(uint32_t index) { return (*pages[index / kPageRecords])[index % kPageRecords]; }
    const KxstepNAMErec& Record(uint32_t index) const
    {
        return (*pages[index / kPageRecords])[index % kPageRecords];
    }
    uint32_t RecordCount() const { return recordCount; }
    // The record of a type code (the line's last name); null when the code has none.
    KxstepNAMErec* CodeRecord(int code);
    const KxstepNAMErec* CodeRecord(int code) const;
    int CodeCount() const { return static_cast<int>(codeIndex.size()); }

    // Kind and code of a name; false with kind 1 and code 0 when it is absent.
    bool Lookup(std::string_view name, int& kind, int& code) const;

  private:
    using Page = std::array<KxstepNAMErec, kPageRecords>;
    std::vector<std::unique_ptr<Page>> pages;
    uint32_t recordCount = kBuckets;
    std::vector<int32_t> codeIndex; // record index per type code, -1 for none
};

bool KxStepLookupName(const KxstepNAMEtable& table, std::string_view name, int& kind, int& code);
