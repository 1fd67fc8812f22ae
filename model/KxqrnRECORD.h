// Building blocks of the native model file (".qrn"): the write and read
// contexts, wide texts, type-code records, entity references, reference arrays
// and lists, attribute blocks and the code maps of older files.
//
// All values are raw little-endian without padding. Everything read from a
// file is checked: a count, number or ring position that the data or the
// tables cannot hold fails the reader (KxbinREADER::FailedP) and the primitive
// returns a null or false result; nothing is read or written outside a table.
#pragma once

#include "foundation/Kxattri.h"
#include "foundation/KxbasicARRAY.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxrCOUNT.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class KxdbENTITY;
class KxdbTOPent;
class KxdbMODEL;
class KxattriLIST;
class Kxwstr;

// Current file version written by this program.
inline constexpr int32_t KxQrnVersion = 180;

struct KxqrnWRITEctx {
    KxbinWRITER& out;
    KxdbMODEL* model = nullptr;
    // The links of the write: while the file's writer holds a level open, a colour written once
    // is referred to afterwards (KxWriteColorRef).
    KxcnvtMAPstack links{};
    // Entities that a record referred to but that have no name in the model's table, in the
    // order met (once per reference): the file's writer names them and writes again.
    std::vector<const KxdbENTITY*> unnamed{};
};

struct KxqrnREADctx {
    KxbinREADER& in;
    KxdbMODEL* model = nullptr;
    // Per name-table bucket: position of an element in the file -> position
    // of that element in the model's bucket ring.
    std::array<KxbasicARRAY<int16_t>, 128> positions;
    int32_t version = KxQrnVersion;
    // Stored type code -> current type code (0 = none).
    std::vector<int32_t> codeMap;

    KxqrnREADctx(KxbinREADER& in, KxdbMODEL* model, int32_t version);
    // Maps a stored code; codes outside the map give 0.
    int32_t MapCode(int32_t stored) const;
    // Every file position of every bucket maps to the same ring position of
    // the model's name table as it stands (a file written from this table).
    void SetIdentityPositions();
};

// The code map of a file version: 100 and below, 110, or newer.
std::vector<int32_t> KxQrnCodeMap(int32_t version);

// Limits of texts read into fixed buffers (characters without terminator).
inline constexpr int32_t KxQrnNameTextMax = 1023;  // name-table element texts
inline constexpr int32_t KxQrnLabelTextMax = 2559; // layer and view names
inline constexpr int32_t KxQrnAttrNameMax = 2047;  // attribute names

// Wide text: int32 n (UTF-16 units without terminator, 0 for null), then the
// units. Files of version 90 and below hold n bytes of 8-bit text instead.
bool KxQrnWriteText(KxqrnWRITEctx& ctx, std::u16string_view text);
// maxLength < 0: no limit other than the data present. A text longer than the
// limit is read whole and cut to the limit.
bool KxQrnReadText(KxqrnREADctx& ctx, std::u16string& text, int32_t maxLength = -1);

// Type-code record: int32 code, and for dimensions (code 6) the int32 subtype;
// null is written as a single 0.
bool KxQrnWriteTypeCode(KxqrnWRITEctx& ctx, const KxdbENTITY* e);
// Reads the record and maps the code; subtype -1 unless the code is 6.
bool KxQrnReadTypeCode(KxqrnREADctx& ctx, int32_t& code, int32_t& subtype);

// Entity reference: int32 -1 for null; else int32 number (49999 for none),
// 1 byte bucket of the base text, int16 position of its element in the ring.
// The entity must be named in the model's table: one that is not is written as null, noted in
// ctx.unnamed, and the result is false.
bool KxQrnWriteEntRef(const KxdbENTITY* e, KxqrnWRITEctx& ctx);
// Null for a null reference, or (with the reader failed) for a damaged one.
KxdbENTITY* KxQrnReadEntRef(KxqrnREADctx& ctx);

// Reference array: the array header, then count references.
bool KxQrnWriteRefArray(const KxbasicARRAY<KxdbENTITY*>& array, KxqrnWRITEctx& ctx);
bool KxQrnWriteRefArray(std::span<KxdbENTITY* const> items, int32_t capacity, int32_t growStep,
                        KxqrnWRITEctx& ctx);
// Reads into array (which must be empty); counted takes a reference to each entity.
bool KxQrnReadRefArray(KxbasicARRAY<KxdbENTITY*>& array, KxqrnREADctx& ctx);
bool KxQrnReadRefArrayUncounted(KxbasicARRAY<KxdbENTITY*>& array, KxqrnREADctx& ctx);

// Reference list: int32 count, then count references in order.
bool KxQrnWriteRefList(std::span<KxdbENTITY* const> items, KxqrnWRITEctx& ctx);
// The same for a model list (groups, drawing sheets, coordinate systems).
bool KxQrnWriteRefList(const std::vector<KxrPTR<KxdbTOPent>>& items, KxqrnWRITEctx& ctx);
// Appends every entity read (null references give null items); no reference
// is taken, so the caller's list decides whether it holds them.
bool KxQrnReadRefList(std::vector<KxdbENTITY*>& items, KxqrnREADctx& ctx);
// The same into a counted list: a reference is taken to each non-null entity.
bool KxQrnReadRefList(std::vector<KxrPTR<KxdbENTITY>>& items, KxqrnREADctx& ctx);

// Attribute block: int32 count of records, then per record the int32 name
// length and name with a value by name. Attributes the file has no form for are
// left out, count included; the reader skips the zero-length entries that
// older files hold for them.
bool KxQrnWriteAttributes(const KxattriLIST& list, KxqrnWRITEctx& ctx);
bool KxQrnReadAttributes(KxattriLIST& list, KxqrnREADctx& ctx);
// The generic form: int32 kind, int32 count, then the values of kinds 1, 3, 6, 7.
bool KxQrnReadGenericAttribute(KxattriLIST& list, const char* name, KxqrnREADctx& ctx);
