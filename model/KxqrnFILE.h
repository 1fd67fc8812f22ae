// The native model file (".qrn") as a whole: the tag and version header, the model section with
// its name-table section (through which every entity is created and referred to), the blocks of
// layers, dimension groups and views, the reading of older versions and the entity factory.
//
// Layout, all little-endian:
//   header: 1 byte N and N bytes of tag ("Quorlin_v18.0"), three float32 display qualities,
//           double computation accuracy, double angle tolerance, int32 dimension decimals;
//   model:  int32 counts of layers, dimension groups, stored views and user views, the model
//           name, the unit, the name-table section, the group, drawing-sheet and coordinate-system
//           lists, the layer, dimension-group and view blocks, the entity table, the active
//           coordinate system.
//
// The file stores no record lengths, so it can only be read by a program that knows every class
// it holds: a record of a class this build does not read refuses the whole file. A file is read
// into a model of its own and moved into the target only when all of it was read and checked
// (assemblies that place themselves are refused); a refused file leaves the target model, the
// tolerances and the display settings as they were.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

class KxdbMODEL;
class KxdbENTITY;
struct KxModelHolder;
struct KxqrnREADctx;
struct KxqrnWRITEctx;

inline constexpr const char* KxQrnProductWord = "Quorlin";
inline constexpr const char* KxQrnVersionText = "18.0";

// What a native file carries beside the model.
struct KxqrnSETTINGS {
    float surfaceQuality = 0.65f;
    float thirdQuality = 0.01f;
    float curveQuality = 0.8f;
    double compAccuracy = 8e-5; // relative computation accuracy
    double angleTolerance = 0.001;
    int32_t dimDecimals = 2;
};

// The settings of the current program (holder qualities, tolerance set) with the given decimals.
KxqrnSETTINGS KxQrnCurrentSettings(const KxModelHolder& holder, int32_t dimDecimals);

// Writes the header and the model of the holder. An entity that a record refers to but that has
// no name in the model's table is given one first (the file creates entities through their
// names), so that every reference is written. False when anything could not be written (a stream
// error, or a model that the format cannot hold; the reason is on the message stream).
bool KxQrnWriteFile(const KxModelHolder& holder, std::ostream& out, std::u16string_view fileName,
                    int32_t dimDecimals);

// Reads a file into the holder's model, which must be empty; on success the holder's qualities,
// the tolerance set's computation accuracy and angle tolerance and the model sizes are set, and
// dimDecimals (when given) receives the file's decimals (0-16; untouched for a file before
// version 90, which holds none). False for a refused file, with the
// reason on the message stream (for a header: which value is missing or wrong). Bytes after the
// model section are passed over with a warning.
bool KxQrnReadFile(KxModelHolder& holder, std::istream& in, std::u16string_view fileName,
                   int32_t* dimDecimals = nullptr);

// The version of a header tag ("Quorlin_v18.0" gives 180), or -1 when the tag is not one of
// ours; versionText receives the text after the "v".
int32_t KxQrnTagVersion(std::string_view tag, std::string* versionText = nullptr);

// The model section (written with the current version).
bool KxQrnWriteModel(const KxdbMODEL& model, KxqrnWRITEctx& ctx);
// Reads the model section into an empty model. False for a damaged section or an unbuilt class;
// problem (when given) receives the reason.
bool KxQrnReadModel(KxdbMODEL& model, KxqrnREADctx& ctx, std::u16string* problem = nullptr);

// Moves the contents of a model read from a file into the target (an empty model).
void KxQrnAdoptModel(KxdbMODEL& target, KxdbMODEL& temp);

// The type-name table that a model reading a file of this version is built from.
std::span<const char16_t* const> KxQrnTypeNames(int32_t version);

// ---- the entity factory
// A maker gives a new empty entity that the caller owns.
using KxqrnMAKERfn = KxrPTR<KxdbENTITY> (*)();
// Replaces the maker of an empty entity of a type code (a null maker leaves the code unbuilt).
void KxQrnSetEntityMaker(int32_t code, KxqrnMAKERfn maker); // upward slot
// Reads a type-code record and makes an empty entity of that class (no model, name or
// attributes), owned by the caller. Null for an empty slot and for codes that name no class (0, 16, above
// 26); null with unbuilt set to the code for a class this build cannot read.
KxrPTR<KxdbENTITY> KxQrnCreateEntity(KxqrnREADctx& ctx, int32_t& unbuilt);
