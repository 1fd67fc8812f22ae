// The reader of assembly list files: a ".saa" description beside its ACIS part files, or an
// ".igsa" / ".stpa" list of IGES or STEP part files, in the description syntax (KxasmLINE.h).
//
// Each record becomes an occurrence (KxdbINSTANCE) of a definition (KxdbINSTgroup); a part record
// reads its part file through the part reader of the list's format into the definition. The part
// file named Bolt.sat by the list /work/car.saa is /work/car_Bolt.sat: part files are read only
// inside the list's folder, and a name with a path separator, a drive or ".." is refused with a
// message. Each part file is read once per open and definitions met again (the same part or
// sub-assembly name) are shared; the second occurrence of a sub-assembly takes only the colours
// of its child records. Nesting is limited to kAsmMaxDepth levels.
//
// The first number of the list is the size of its unit in millimetres; it sets the model's unit
// (a known unit) or scales the placements (another size; 0 counts as 1, a negative size leaves
// the unit alone). A bad record ends the read: the occurrences of the top-level records read
// before it are kept, everything made for the failing one is released.
#pragma once

#include "app/KxfileTYPES.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t kAsmMaxDepth = 64;

// Part-file extensions a list of the given type (KxFT_ACIS, KxFT_IGES, KxFT_STEP) reads
// (without the point, any letter case).
bool KxAsmAcceptsPartExtensionP(int32_t type, std::u16string_view ext);

// The part file a list names: its folder, its base name, "_" and the part name.
std::u16string KxAsmPartPath(const std::u16string& listPath, std::u16string_view partName);

// Gives the model the length unit of an assembly whose unit is mm millimetres (a known unit, else
// millimetres) and answers the factor that the assembly's lengths take: 1 for a negative size
// (the model's unit stays), 0 counts as 1.
double KxAsmSetModelUnit(KxdbMODEL& model, double mm);

// First pass: the size of each distinct part file (1 for a missing one); false when the list
// cannot be opened or read (no message).
bool KxAsmCollectPartFiles(int32_t type, const std::u16string& listPath, std::vector<int64_t>& sizes);

// Reads the list into the model; result.newEnts receives the new top-level occurrences. False
// only when the list cannot be opened or has no unit (with a message); a bad record is reported
// and gives a shorter result. A part file that could not be read (or was cut short) is on the
// check list of result.io, whose status it makes cut short.
bool KxAsmReadAssembly(int32_t type, KxdbMODEL& model, const std::u16string& listPath,
                       const KxpartREADER& partReader, KxreadRESULT& result, KxpendingNAMES& names);

// Adds the list readers of ".saa", ".igsa" and ".stpa" to the registered ACIS, IGES and STEP
// formats: one translator reads the lists of all three.
void KxAddAssemblyLists();
