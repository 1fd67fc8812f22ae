// Length units: a metric-style prefix combined with a base unit.
//
// A unit is a plain value. Base index 0 marks a unit that could not be determined; it behaves as
// inches in every factor. Indexes outside the tables (which only a bad record or a caller error
// can produce) behave as index 0 instead of reading outside a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

class KxbinREADER;
class KxbinWRITER;

struct KxlenUNIT {
    enum Prefix : std::int32_t { kNoPrefix = 0, kMilli = 1, kCenti = 2, kMicro = 3, kKilo = 4 };
    enum Base : std::int32_t { kUndetermined = 0, kInches = 1, kFeet = 2, kMeters = 3, kMiles = 4 };
    static constexpr int kPrefixCount = 5;
    static constexpr int kBaseCount = 5;
    static constexpr int kRecordBytes = 12;

    std::int32_t kind = 1; // 1 length unit; 2 the non-length unit a STEP file declares beside it
    std::int32_t prefix = kNoPrefix;
    std::int32_t base = kUndetermined;

    KxlenUNIT() = default;
    // Kind 1, no prefix, the given base.
    explicit KxlenUNIT(std::int32_t baseIndex) : base(baseIndex) {}
    KxlenUNIT(std::int32_t prefixIndex, std::int32_t baseIndex) : prefix(prefixIndex), base(baseIndex) {}

    // Kind 2 with that index (kept in `base`; nothing else is set).
    void InitOtherKind(std::int32_t index)
    {
        kind = 2;
        base = index;
    }

    bool DeterminedP() const { return base != kUndetermined; }
    friend bool operator==(const KxlenUNIT&, const KxlenUNIT&) = default;

    // Metres per unit: base factor x prefix factor.
    double Size() const;
    // Prefix name, a blank (only with a prefix and unless noBlank), base name: "Milli Meters".
    std::string Name(bool noBlank = false) const;
    std::u16string WideName(bool noBlank = false) const;
    // The IGES unit flag and name of this unit. Returns the size of the unit measured in the unit
    // that the flag names (1 when the flag names this very unit). The name is first set to the
    // display name; a base outside the table leaves the flag untouched and returns 1.
    double IgesFlag(int& flag, std::string& name) const;
    // The IGES name in lower case ("mm", "in", "ft"): the unit suffix of printed lengths.
    std::u16string ShortNameLower() const;
    // The DXF unit code ($INSUNITS).
    int DxfUnitCode() const;

    // The 12-byte record of the model file: kind, prefix, base as signed 32-bit little-endian.
    bool Write(KxbinWRITER& out) const;
    bool Write(std::ostream& out) const;
    // Reads the record. A short record, an unknown kind or a length unit whose prefix or base is
    // outside the tables fails, leaves the unit unchanged and marks the reader failed.
    bool Read(KxbinREADER& in);
    bool Read(std::istream& in);

    // Table lookups; out-of-range indexes give the entry of index 0.
    static double PrefixFactor(int prefixIndex);
    static double BaseFactor(int baseIndex);
    static const char* PrefixName(int prefixIndex);
    static const char* BaseName(int baseIndex);
};

// Size(b) / Size(a): how many units a one unit b is.
double KxUnitFactor(const KxlenUNIT& a, const KxlenUNIT& b);
// The first unit u (bases 1..4, within each prefixes 0..4) with |x - KxUnitFactor(ref, u)| < 1e-4;
// the undetermined unit when none matches.
KxlenUNIT KxUnitFromFactor(const KxlenUNIT& reference, double x);
// The unit an IGES unit flag names; flags outside the table give inches.
KxlenUNIT KxUnitFromIgesFlag(int flag);
// One message line: the current unit's name, or that the unit is undetermined and inches are used.
// A null unit is taken as inches.
void KxPrintCurrentUnit(const KxlenUNIT* unit);
