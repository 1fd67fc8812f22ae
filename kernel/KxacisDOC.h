// An ACIS document: the record table that owns every entity of one restore (or of one document
// being built), the top-level entity list, the file header, and restore and save of SAT (text)
// and SAB (binary) files.
#pragma once

#include "kernel/KxacisENTITY.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct KxacisBOARD;

// What a file's header says.
struct KxacisHEADER {
    int version = 700;    // 100 * major + minor: 700 is 7.0, 2800 is 28.0
    int64_t records = 0;  // as the file says (0 when it does not count)
    int64_t entities = 0; // top-level entities
    int64_t flags = 0;
    std::string product;     // "Abaqus 2021.HF4 - 2601"
    std::string acisVersion; // "ACIS 26.0.1 NT"
    std::string date;
    double unit = 1; // millimetres per file unit
    double resabs = 1e-6;
    double resnor = 1e-10;
    bool hasCheck = false; // the line after the tolerances of later versions: a flag and a text
    bool checkFlag = false;
    std::string checkText;
    bool sequenceNumbers = false; // records written "-n type ..."
};

// Why restoring stopped, or what was passed over: one line naming the record.
struct KxacisNOTE {
    int64_t record = -1; // record index, -1 for the file
    std::string text;
};

class KxacisDOC
{
  public:
    KxacisDOC();
    ~KxacisDOC();
    KxacisDOC(const KxacisDOC&) = delete;
    KxacisDOC& operator=(const KxacisDOC&) = delete;

    KxacisHEADER header;
    // The top-level entities (bodies, free points, wires, unknown top records), in table order.
    std::vector<KxacisENTITY*> top;
    // Warnings of the restore: records skipped or kept unknown, pointers refused.
    std::vector<KxacisNOTE> notes;
    // The file ends before its data does (no end mark, a record without its terminator, fewer
    // records than the header counts): the records before the cut are kept.
    bool cutShort = false;

    // The record table: entities in restore order, then those made since. A slot of an entity
    // that was deleted is empty.
    size_t TableSize() const { return table_.size(); }
    KxacisENTITY* At(size_t i) const { return i < table_.size() ? table_[i].get() : nullptr; }
    size_t LiveCount() const;

    // A new entity of the type name (table and API block know it).
    KxacisENTITY* Create(const std::string& type);
    template <class T> T* Create(const std::string& type) { return KxAcisAs<T>(Create(type)); }
    // Before an entity changes inside an API block: keeps its state for a roll-back.
    void Touch(KxacisENTITY* e);
    // The same for a subtype object, which several entities may share.
    void TouchSub(KxacisSUB* s);
    // Removes the entity from the table (kept until the API block ends).
    void Delete(KxacisENTITY* e);
    // The slot of an entity, or -1.
    int64_t SlotOf(const KxacisENTITY* e) const;

    // The active API block, if any (KxacisAPI.h).
    KxacisBOARD* board = nullptr;

  private:
    friend class KxacisRESTORER;
    friend struct KxacisBOARD;
    friend void KxAcisRollBack(KxacisDOC& doc, KxacisBOARD& b);
    std::vector<std::unique_ptr<KxacisENTITY>> table_;
};

// Restores a SAT text or SAB binary image into doc (which must be empty). False when the
// header is unreadable or the records cannot be framed; a record of an unknown type or whose
// fields do not read is kept unknown with a note, a pointer to a record of the wrong class or
// outside the table becomes null with a note: neither is fatal. A file that ends before its data
// does keeps the records before the cut, with a note and cutShort set (also when the header
// itself is cut, or a SAB file before its first whole record: both are refused).
bool KxAcisRestoreSat(KxacisDOC& doc, std::string_view text);
bool KxAcisRestoreSab(KxacisDOC& doc, std::string_view bytes);
// Either form, told by the binary file's signature.
bool KxAcisRestore(KxacisDOC& doc, std::string_view bytes);

// Saves every entity of the table, in table order, with the header's version. The version may be
// set first with KxAcisSetSaveVersion.
std::string KxAcisSaveSat(const KxacisDOC& doc);
std::string KxAcisSaveSab(const KxacisDOC& doc);
// A save version (100 * major + minor) the document can be written in: only its own, since the
// fields later versions add are kept as restored. False when refused (the version stays).
bool KxAcisSetSaveVersion(KxacisDOC& doc, int version);

// The binary file's signature.
constexpr std::string_view kKxacisSabMagic = "ACIS BinaryFile";
