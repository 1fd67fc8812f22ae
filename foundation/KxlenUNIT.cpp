#include "foundation/KxlenUNIT.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/KxmsgSTREAM.h"
#include "resources/KxstringTABLE.h"

#include <array>
#include <cmath>
#include <istream>
#include <ostream>

namespace
{

struct UnitPart {
    const char* name;
    double factor;
};

constexpr std::array<UnitPart, KxlenUNIT::kPrefixCount> kPrefixes = {{
    {"", 1.0},
    {"Milli", 0.001},
    {"Centi", 0.01},
    {"Micro", 1e-6},
    {"Kilo", 1000.0},
}};

// Metres per unit. Index 0 (undetermined) behaves as inches.
constexpr std::array<UnitPart, KxlenUNIT::kBaseCount> kBases = {{
    {"Inches", 0.0254},
    {"Inches", 0.0254},
    {"Feet", 0.3048},
    {"Meters", 1.0},
    {"Miles", 1609.344},
}};

struct IgesUnit {
    int flag;
    int prefix;
    int base;
    const char* name;
};

constexpr IgesUnit kIgesUnits[] = {
    {1, KxlenUNIT::kNoPrefix, KxlenUNIT::kInches, "IN"}, {2, KxlenUNIT::kMilli, KxlenUNIT::kMeters, "MM"},
    {4, KxlenUNIT::kNoPrefix, KxlenUNIT::kFeet, "FT"},   {5, KxlenUNIT::kNoPrefix, KxlenUNIT::kMiles, "MI"},
    {6, KxlenUNIT::kNoPrefix, KxlenUNIT::kMeters, "M"},  {7, KxlenUNIT::kKilo, KxlenUNIT::kMeters, "KM"},
    {8, KxlenUNIT::kMilli, KxlenUNIT::kInches, "MIL"},   {9, KxlenUNIT::kMicro, KxlenUNIT::kMeters, "UM"},
    {10, KxlenUNIT::kCenti, KxlenUNIT::kMeters, "CM"},   {11, KxlenUNIT::kMicro, KxlenUNIT::kInches, "UIN"},
};

int PrefixIndex(int i)
{
    return i >= 0 && i < KxlenUNIT::kPrefixCount ? i : 0;
}
int BaseIndex(int i)
{
    return i >= 0 && i < KxlenUNIT::kBaseCount ? i : 0;
}

const char* IgesName(int flag)
{
    for (const IgesUnit& u : kIgesUnits)
        if (u.flag == flag)
            return u.name;
    return "";
}

} // namespace

double KxlenUNIT::PrefixFactor(int prefixIndex)
{
    return kPrefixes[PrefixIndex(prefixIndex)].factor;
}
double KxlenUNIT::BaseFactor(int baseIndex)
{
    return kBases[BaseIndex(baseIndex)].factor;
}
const char* KxlenUNIT::PrefixName(int prefixIndex)
{
    return kPrefixes[PrefixIndex(prefixIndex)].name;
}
const char* KxlenUNIT::BaseName(int baseIndex)
{
    return kBases[BaseIndex(baseIndex)].name;
}

double KxlenUNIT::Size() const
{
    return BaseFactor(base) * PrefixFactor(prefix);
}

std::string KxlenUNIT::Name(bool noBlank) const
{
    std::string name = PrefixName(prefix);
    if (!name.empty() && !noBlank)
        name += ' ';
    name += BaseName(base);
    return name;
}

std::u16string KxlenUNIT::WideName(bool noBlank) const
{
    // The table names are plain ASCII.
    const std::string narrow = Name(noBlank);
    return std::u16string(narrow.begin(), narrow.end());
}

double KxlenUNIT::IgesFlag(int& flag, std::string& name) const
{
    name = Name(false);
    if (base < 0 || base >= kBaseCount)
        return 1.0;
    const int p = PrefixIndex(prefix);
    auto set = [&](int f) {
        flag = f;
        name = IgesName(f);
    };
    switch (base) {
    case kUndetermined:
    case kInches:
        if (p == kNoPrefix)
            set(1);
        else if (p == kMilli)
            set(8);
        else if (p == kMicro)
            set(11);
        else {
            flag = 1; // centi- and kilo-inches: inches, the long name kept
            return PrefixFactor(p);
        }
        return 1.0;
    case kFeet:
        set(4);
        return PrefixFactor(p);
    case kMeters: {
        static constexpr int kMeterFlags[kPrefixCount] = {6, 2, 10, 9, 7};
        set(kMeterFlags[p]);
        return 1.0;
    }
    case kMiles:
        set(5);
        return PrefixFactor(p);
    }
    return 1.0;
}

std::u16string KxlenUNIT::ShortNameLower() const
{
    int flag = 0;
    std::string name;
    IgesFlag(flag, name);
    std::u16string lower;
    lower.reserve(name.size());
    for (char c : name)
        lower += static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

int KxlenUNIT::DxfUnitCode() const
{
    const int p = PrefixIndex(prefix);
    switch (BaseIndex(base)) {
    case kFeet:
        return 2;
    case kMeters: {
        static constexpr int kMeterCodes[kPrefixCount] = {6, 4, 5, 13, 7};
        return kMeterCodes[p];
    }
    case kMiles:
        return 3;
    default: // inches, also undetermined
        return p == kMilli ? 9 : p == kMicro ? 8 : 1;
    }
}

namespace
{

bool ValidRecordP(const KxlenUNIT& u)
{
    if (u.kind == 2)
        return true; // the non-length unit's index names nothing in the tables
    return u.kind == 1 && u.prefix >= 0 && u.prefix < KxlenUNIT::kPrefixCount && u.base >= 0 &&
           u.base < KxlenUNIT::kBaseCount;
}

} // namespace

bool KxlenUNIT::Write(KxbinWRITER& out) const
{
    out.WriteI32(kind);
    out.WriteI32(prefix);
    out.WriteI32(base);
    return out.OkP();
}

bool KxlenUNIT::Write(std::ostream& out) const
{
    KxbinWRITER w(out);
    return Write(w) && static_cast<bool>(out);
}

bool KxlenUNIT::Read(KxbinREADER& in)
{
    if (!in.CanHoldP(3, 4)) {
        in.Fail();
        return false;
    }
    KxlenUNIT u;
    if (!in.ReadI32(u.kind) || !in.ReadI32(u.prefix) || !in.ReadI32(u.base))
        return false;
    if (!ValidRecordP(u)) {
        in.Fail();
        return false;
    }
    *this = u;
    return true;
}

bool KxlenUNIT::Read(std::istream& in)
{
    char rec[kRecordBytes];
    in.read(rec, kRecordBytes);
    if (in.gcount() != kRecordBytes)
        return false;
    KxbinREADER r(rec, sizeof rec);
    return Read(r);
}

double KxUnitFactor(const KxlenUNIT& a, const KxlenUNIT& b)
{
    return b.Size() / a.Size();
}

KxlenUNIT KxUnitFromFactor(const KxlenUNIT& reference, double x)
{
    for (int b = KxlenUNIT::kInches; b < KxlenUNIT::kBaseCount; ++b)
        for (int p = 0; p < KxlenUNIT::kPrefixCount; ++p) {
            const KxlenUNIT u(p, b);
            if (std::fabs(x - KxUnitFactor(reference, u)) < 1e-4)
                return u;
        }
    return KxlenUNIT(KxlenUNIT::kNoPrefix, KxlenUNIT::kUndetermined);
}

KxlenUNIT KxUnitFromIgesFlag(int flag)
{
    for (const IgesUnit& u : kIgesUnits)
        if (u.flag == flag)
            return KxlenUNIT(u.prefix, u.base);
    return KxlenUNIT(KxlenUNIT::kNoPrefix, KxlenUNIT::kInches);
}

void KxPrintCurrentUnit(const KxlenUNIT* unit)
{
    const KxlenUNIT u = unit ? *unit : KxlenUNIT(KxlenUNIT::kInches);
    KxmsgSTREAM& msg = KxGetMsgStream();
    if (u.DeterminedP())
        msg.PutText(KxInsertArg(KxLoadString(62530), u.WideName(false)));
    else
        msg.PutText(KxLoadString(62529));
    msg.EndLine();
}
