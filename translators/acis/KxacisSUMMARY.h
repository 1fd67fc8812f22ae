// The entity processing summary of one ACIS import: a row per counted type with the entities
// met in the file, those at its top level and those converted. Printed at the end of a batch run
// with "-logacis".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class KxmsgSTREAM;

enum KxacisROW : int {
    KxAcisRowBody,
    KxAcisRowFace,
    KxAcisRowWire,
    KxAcisRowPlane,
    KxAcisRowSphere,
    KxAcisRowTorus,
    KxAcisRowCone,
    KxAcisRowSpline,
    KxAcisRowCirCylinder,
    KxAcisRowEllCylinder,
    KxAcisRowCirCone,
    KxAcisRowEllCone,
    KxAcisRowRevolve,
    KxAcisRowExtrude,
    KxAcisRowOffsetSrf,
    KxAcisRowTextLabel,
    KxAcisRowGeneralLabel,
    KxAcisRowCount,
};

struct KxacisSUMROW {
    uint32_t total = 0;
    uint32_t topLevel = 0;
    uint32_t converted = 0;
};

class KxacisSUMMARY
{
  public:
    std::array<KxacisSUMROW, KxAcisRowCount> rows{};

    void Met(KxacisROW r) { ++rows[r].total; }
    void Converted(KxacisROW r) { ++rows[r].converted; }
    // The row's printed name ("Body", "CirCylinder").
    static std::string_view Name(KxacisROW r);
    // The table as text: an empty line, the file line, a rule, the heading and a line per row
    // whose total is not zero, then an empty line.
    std::string Text(std::u16string_view fileName) const;
    void Print(KxmsgSTREAM& out, std::u16string_view fileName) const;
};
