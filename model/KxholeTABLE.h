// A saved hole list of a body (KxholeTABLE): for each hole the face that identifies it (by the
// face's name and number), the hole's identifier and its flip flag. A table stores no geometry:
// when it is opened again the holes are recognised anew and matched to the records through those
// faces. The body owns its tables and writes them after its own fields into the native file.
//
// The record here is the model's; the holes layer builds tables from its hole sets.
//
// Native record of a table (little-endian, no gaps):
//   int32 capacity, int32 count, int32 growth step, 1 byte storage-not-owned flag (written 0),
//   count records, the name (int32 n = characters with the terminator, 0 when empty, then n
//   UTF-16 units), the owner (an entity reference).
// One record: the face name (as the table's name), int32 face number (49999: the name's single
// entity), int32 hole id, 1 byte flip flag.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class KxdbBODY;
class KxdbFACE;
class KxnameTABLE;
struct KxqrnREADctx;
struct KxqrnWRITEctx;

struct KxholeINFO {
    std::u16string faceName;
    int32_t faceNumber = 49999;
    int32_t id = 0;
    uint8_t flip = 0;

    // The face the record names in the table: number 49999 the name's single entity, another
    // number the numbered entity at that index; null when there is none or it is not a face.
    KxdbFACE* FindFace(const KxnameTABLE& names) const;
    bool Write(KxqrnWRITEctx& ctx) const;
    bool Read(KxqrnREADctx& ctx);
};

class KxholeTABLE : public KxrCOUNT
{
  public:
    static constexpr int32_t kGrowStep = 10;
    // Bytes a record takes at least in the file (empty name, number, id, flip).
    static constexpr size_t kMinRecordBytes = 13;
    // Characters a table or face name may have (longer ones are refused by the reader).
    static constexpr int32_t kNameMax = 4095;

    KxholeTABLE() = default;
    KxholeTABLE(std::u16string_view tableName, KxdbBODY* ownerBody) : name(tableName), owner(ownerBody) {}

    std::vector<KxholeINFO> records;
    std::u16string name;
    KxdbBODY* owner = nullptr;

    // Character by character; an empty name equals only an empty text.
    bool NameIsP(std::u16string_view text) const { return name == text; }

    bool Write(KxqrnWRITEctx& ctx) const;
    // Reads a table written for the body reading it: capacity, count and name lengths are checked
    // against the data that remains, a count above the capacity is refused, and the owner must be
    // null or that body. False with the reader failed.
    bool Read(KxqrnREADctx& ctx, KxdbBODY* reader);
};

// The table of the body with that name, or null.
KxholeTABLE* KxFindHoleTable(const KxdbBODY& body, std::u16string_view name);
