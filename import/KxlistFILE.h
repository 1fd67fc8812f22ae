// KxlistFILE: the reader of assembly lists, description files (KxlistLN.h) that place part files of
// one format as an assembly. The list machinery is the same for every format that has lists; what
// differs (the part-file extensions a list names) is passed in, and each such format builds its
// list reader from it in its own folder (Kx<format>LIST.h), which its descriptor names.
//
// Each record becomes an occurrence (KxdbINSTANCE) of a definition (KxdbINSTgroup); a part record
// reads its part file through the part reader of the list's format into the definition. The part
// file named Bolt.prt by the list /work/car.lst is /work/car_Bolt.prt: part files are read only
// inside the list's folder (platform/KxrefFILES.h), and a name with a path separator, a drive or
// ".." is refused with a message. Each part file is read once per open and definitions met again
// (the same part or sub-assembly name) are shared; the second occurrence of a sub-assembly takes
// only the colours of its child records. Nesting is limited to kListMaxDepth levels.
//
// The first number of the list is the size of its unit in millimetres; it sets the model's unit
// (a known unit) or scales the placements (another size; 0 counts as 1, a negative size leaves
// the unit alone). A bad record ends the read: the occurrences of the top-level records read
// before it are kept, everything made for the failing one is released.
#pragma once

#include "app/KxfileTYPES.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int32_t kListMaxDepth = 64;

// What the lists of one format differ in.
struct KxlistPARTS {
    // The extensions of the part files its lists name (without the point, in lower case; a name
    // matches in any letter case). A sub-assembly record whose name has one of them is a part file.
    std::vector<std::u16string> extensions;
};

// Whether a list of these parts reads a part file of this extension (without the point).
bool KxListAcceptsPartExtensionP(const KxlistPARTS& parts, std::u16string_view ext);

// The part file a list names: its folder, its base name, "_" and the part name.
std::u16string KxListPartPath(const std::u16string& listPath, std::u16string_view partName);

// Gives the model the length unit of an assembly whose unit is mm millimetres (a known unit, else
// millimetres) and answers the factor that the assembly's lengths take: 1 for a negative size
// (the model's unit stays), 0 counts as 1.
double KxListSetModelUnit(KxdbMODEL& model, double mm);

// First pass: the size of each distinct part file (1 for a missing one); false when the list
// cannot be opened or read (no message).
bool KxListCollectPartFiles(const KxlistPARTS& parts, const std::u16string& listPath,
                            std::vector<int64_t>& sizes);

// Reads the list into the model; result.newEnts receives the new top-level occurrences. Failed
// only when the list cannot be opened or has no unit (with a message on io); a bad record is
// reported and gives a shorter result. A part file that could not be read (or was cut short) is
// on the check list of the answer, whose status it makes cut short.
KxioRESULT KxListReadAssembly(const KxioCONTEXT& io, const KxlistPARTS& parts, KxdbMODEL& model,
                              const std::u16string& listPath, const KxpartREADER& partReader,
                              KxreadRESULT& result, KxpendingNAMES& names);

// The list reader of a format whose lists name these parts (what its descriptor holds).
KxlistREADER KxListReader(KxlistPARTS parts);
