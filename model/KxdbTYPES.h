// Entity type codes and the type-name table.
//
// The codes are stored in native files and index the type-name table, whose
// texts are the default base names of new entities. A model pre-registers the
// names of codes 1-26 (everything before "NoType") in its name table.
#pragma once

#include <cstdint>
#include <span>

enum KxdbTYPE : int32_t {
    KxdbTypeNone = 0,
    KxdbTypeCurve = 1,
    KxdbTypeSurface = 2,
    KxdbTypePoint = 3,
    KxdbTypeNoteSym = 4,
    KxdbTypeMarkup = 5,
    KxdbTypeDimension = 6,
    KxdbTypeWitnessLine = 7,
    KxdbTypeLeader = 8,
    KxdbTypeSection = 9,
    KxdbTypeDrawing = 10,
    KxdbTypeBody = 11,
    KxdbTypeInstance = 12,
    KxdbTypeComposite = 13,
    KxdbTypeLcs = 14,
    KxdbTypePolygon = 15,
    KxdbTypeUnused16 = 16,
    KxdbTypeGroup = 17,
    KxdbTypeInstGroup = 18,
    KxdbTypeBsplCrv = 19,
    KxdbTypeBsplSrf = 20,
    KxdbTypeShell = 21,
    KxdbTypeFace = 22,
    KxdbTypeEdge = 23,
    KxdbTypeEdgeUse = 24,
    KxdbTypeLoop = 25,
    KxdbTypeVertex = 26,
    KxdbTypeNoType = 27, // also "any type" in searches
};

// Number of entries of the current type-name table.
inline constexpr int32_t KxdbTypeNameCount = 32;

// The current type-name table: codes 0-26, "NoType", then the model-tree labels
// "Top Level Entity", "Assembly Component", "Top Level Assembly" and "Facet".
std::span<const char16_t* const> KxDefaultTypeNames();

// The type name of a code, "" for a code outside the table.
const char16_t* KxTypeName(int32_t code);
