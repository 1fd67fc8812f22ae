// Parameter values of STEP instances and the typed readers that entity classes read their
// attributes with.
//
// Typed readers store straight into an entity's fields: a reference is a 32-bit instance number
// (kStepUnsetRef for "$", 0 when no number could be read), a logical 1 for .T., 0 for .F., 3 for
// .U. or any other word and 4 for "$", a label an empty string for "$", a blank string or "none".
// What has no class is read as values (KxstepITEM and its kinds): generic entities, typed values
// such as LENGTH_MEASURE(2.5), the header's FILE_SCHEMA list.
#pragma once

#include "foundation/Kxstr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KxstepLN;

// Value kinds.
enum KxstepITEMkind : int32_t {
    KxstepSTRINGitem = 1,
    KxstepDERIVEDitem = 2, // "*"
    KxstepUNSETitem = 3,   // "$"
    KxstepREFitem = 4,
    KxstepLISTitem = 5,
    KxstepENUMitem = 6,
    KxstepLOGICALitem = 7,
    KxstepREALitem = 8,
    KxstepINTitem = 9,
    KxstepBINARYitem = 10,
    KxstepSELECTitem = 11,
};

class KxstepITEM
{
  public:
    explicit KxstepITEM(int32_t k) : kind(k) {}
    virtual ~KxstepITEM() = default;
    int32_t kind;
};
using KxstepITEMptr = std::unique_ptr<KxstepITEM>;

class KxstepCHARstring : public KxstepITEM
{
  public:
    KxstepCHARstring() : KxstepITEM(KxstepSTRINGitem) {}
    Kxstr text;
};
class KxstepPTRitem : public KxstepITEM
{
  public:
    explicit KxstepPTRitem(int32_t n) : KxstepITEM(KxstepREFitem), ref(n) {}
    int32_t ref;
};
class KxstepITEMlst : public KxstepITEM
{
  public:
    KxstepITEMlst() : KxstepITEM(KxstepLISTitem) {}
    std::vector<KxstepITEMptr> items;
};
class KxstepENUMvalue : public KxstepITEM
{
  public:
    KxstepENUMvalue() : KxstepITEM(KxstepENUMitem) {}
    Kxstr text; // with both dots
};
class KxstepBOOLlog : public KxstepITEM
{
  public:
    explicit KxstepBOOLlog(int32_t v) : KxstepITEM(KxstepLOGICALitem), value(v) {}
    int32_t value;
};
class KxstepREALnum : public KxstepITEM
{
  public:
    explicit KxstepREALnum(double v) : KxstepITEM(KxstepREALitem), value(v) {}
    double value;
};
class KxstepINTnum : public KxstepITEM
{
  public:
    explicit KxstepINTnum(int32_t v) : KxstepITEM(KxstepINTitem), value(v) {}
    int32_t value;
};
class KxstepBINARYnum : public KxstepITEM
{
  public:
    KxstepBINARYnum() : KxstepITEM(KxstepBINARYitem) {}
    Kxstr text;
};
class KxstepSELECTtype : public KxstepITEM
{
  public:
    KxstepSELECTtype() : KxstepITEM(KxstepSELECTitem) {}
    Kxstr typeName;
    KxstepITEMptr inner;
};

// Deepest nesting of lists and typed values that the reader takes.
inline constexpr int kStepMaxItemDepth = 8;

// "#n =": the instance number (0 when none could be read).
void KxStepReadInstanceHeader(KxstepLN& ln, int& number);
// The bytes of a string value that are kept (64 KiB): what follows up to the closing quote is
// passed over with a warning naming the line where the string begins. Names and descriptions are
// decoded to at most 1023 characters in any case.
inline constexpr std::size_t kStepMaxStringBytes = 65536;

// 'text' or "$" (the target keeps its value); doubled quotes and backslashes collapsed; at most
// kStepMaxStringBytes of it.
void KxStepReadString(KxstepLN& ln, Kxstr& text);
void KxStepReadLabel(KxstepLN& ln, Kxstr& text);
void KxStepReadStringList(KxstepLN& ln, std::vector<Kxstr>& list);
void KxStepSkipString(KxstepLN& ln);
void KxStepReadRef(KxstepLN& ln, int32_t& ref);
void KxStepReadRefList(KxstepLN& ln, std::vector<int32_t>& refs);
void KxStepReadIntList(KxstepLN& ln, std::vector<int32_t>& values);
void KxStepReadRealList(KxstepLN& ln, std::vector<double>& values);
// A list of rows; rows and perRow receive the counts (0 and 0 when the grid is missing).
void KxStepReadRefGrid(KxstepLN& ln, std::vector<int32_t>& refs, int& rows, int& perRow);
void KxStepReadRealGrid(KxstepLN& ln, std::vector<double>& values, int& rows, int& perRow);
// (x, y) or (x, y, z); true when only two were given (z = 0).
bool KxStepReadCoords(KxstepLN& ln, double xyz[3]);
void KxStepReadLogical(KxstepLN& ln, int32_t& value);
// One value, and the "," after it; null after a syntax error.
KxstepITEMptr KxStepReadItem(KxstepLN& ln, int depth = 0);
// "(" values ")" appended to the list's items.
void KxStepReadItemList(KxstepLN& ln, KxstepITEMlst& list, int depth = 0);
void KxStepReadTypedValue(KxstepLN& ln, KxstepSELECTtype& item, int depth = 0);
// A real or integer value (a bare number or one inside a typed value such as LENGTH_MEASURE(2.5));
// the type name goes to typeName when given. False when no number is there.
bool KxStepReadMeasure(KxstepLN& ln, double& value, Kxstr* typeName);
