// The text writer of Parasolid transmit files: the node that an export builds (KxxtWNODE: a type
// code and its values by schema field name), the line writer (one stream of text cut into lines of
// 80 characters, 79 when the 80th is a blank, each ended by CR LF), the header of an output version
// 11 to 15 and the records of a node model in node-index order.
//
// A record holds the fields of its type in the schema version that the output version names, in
// the order of the schema data file ("pelmar"), the list the reader reads them by: a field the
// node does not set is written as no node, integer 0, logical F, or unset ("?") for reals, so that
// what the writer puts down and what the reader takes are one field list.
#pragma once

#include "translators/xt/KxxtENTITY.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class KxxtMODEL;
class KxpsSCHEMA;
struct KxioCONTEXT;

// The unset value of a field ("?").
struct KxxtUNSET {
};

// One value of a written field: a pointer (null: no node), an integer, a real, a vector, a
// character, a logical, unset, or the values of a field with several (reals, integers, pointers or
// characters).
using KxxtWVAL =
    std::variant<const KxxtENTITY*, int64_t, double, KxxtVEC, char, bool, KxxtUNSET, std::vector<double>,
                 std::vector<int32_t>, std::vector<const KxxtENTITY*>, std::string>;

// A node built for writing: its values by the schema name of their field.
class KxxtWNODE : public KxxtENTITY
{
  public:
    explicit KxxtWNODE(int code) : KxxtENTITY(code) {}

    // Sets a field's value (replacing an earlier one).
    void Set(const char* field, KxxtWVAL value);
    // Sets the last field of a variable-length type, whose number of values is the record length.
    void SetVar(const char* field, KxxtWVAL value);
    // The value of a field; null when it was never set.
    const KxxtWVAL* Get(std::string_view field) const;
    // The pointer of a field; null when unset or not a pointer.
    KxxtENTITY* Ptr(std::string_view field) const;
    KxxtWNODE* Node(std::string_view field) const { return dynamic_cast<KxxtWNODE*>(Ptr(field)); }
    int64_t Int(std::string_view field) const;

    // The record length of a variable-length type: the number of values its last field holds (for
    // character values the characters before escaping).
    int32_t VarLength() const override;

  private:
    struct FIELDval {
        const char* name;
        KxxtWVAL value;
    };
    std::vector<FIELDval> fields;
    int varField = -1; // the field set by SetVar
};

// Output versions and their schema keys.
inline constexpr int kXtFirstOutVersion = 11;
inline constexpr int kXtLastOutVersion = 15;
// The output version to write: a stored version outside 11 to 15 gives 15.
int KxXtOutVersion(int stored);
// "SCH_1500137_15003" for 15, and so on.
std::string_view KxXtSchemaKeyOf(int version);
// The schema number of a version's key (15003 for 15).
int32_t KxXtSchemaNumberOf(int version);

// What the header takes from the surroundings; empty fields mean the system's own (tests give
// fixed ones so that files come out the same byte for byte).
struct KxxtWRITEenv {
    std::function<std::tm()> clock;      // local time of "DATE="
    std::optional<std::string> appName;  // "APPL=" (else the "-appl" name, else "unknown")
    std::optional<std::string> userName; // "USER=" (else the "-author" name, else "unknown")
};

// A real as the records write it: "%#.15G" with the mantissa's trailing zeros removed and an
// exponent of at least three digits ("1000.", "0.5", "1.E-008", "-2.5E+020").
std::string KxXtRealText(double v);

// The line writer over an output stream.
class KxxtTEXTout
{
  public:
    explicit KxxtTEXTout(std::ostream& out) : out(out) {}

    // Appends text; every 80 characters pending become a line (79 when the 80th is a blank, which
    // then begins the next line).
    void Put(std::string_view text);
    void PutInt(int64_t v);              // "%d" and a blank
    void PutReal(double v);              // KxXtRealText and a blank; a non-finite value is written unset
    void PutRef(const KxxtENTITY* node); // the node's index (0 for none) and a blank
    void PutChar(char c) { Put(std::string_view(&c, 1)); }
    void PutLogical(bool v) { PutChar(v ? 'T' : 'F'); }
    void PutUnset() { PutChar('?'); }
    // Writes all pending text as one line (nothing when nothing is pending and skipEmpty).
    void EndLine(bool skipEmpty = false);
    // The terminator record "1 0 " and the last line.
    void PutTerminator();

  private:
    void Cut();
    std::ostream& out;
    std::string pending;
};

// Character values as a record writes them: a backslash twice, a line feed as "\n", a carriage
// return as "\r", a zero as "\0"; the byte after a byte of 128 or more (the second byte of a
// double-byte character) as it is, which is how the reader takes it.
std::string KxXtEscapeChars(std::string_view text);

// The header of an output version for the file path (its base name and extension give "KEY=" and
// "FILE="), ending with the version record and the user-field count "0 ".
void KxXtWriteHeader(KxxtTEXTout& ln, int version, std::u16string_view path, const KxxtWRITEenv& env);

// Writes the node model: the header, every node of the table from index 1 up (type code, record
// length of a variable-length type, index, then the fields of its type in the schema of the output
// version), the terminator. Messages "ファイル%1を書き込み中" and "ファイル書き込みが完了しました" go to the
// message stream. False when the schema set has no such version (nothing is written then).
bool KxXtWriteTextFile(const KxioCONTEXT& io, const KxxtMODEL& model, std::ostream& out,
                       std::u16string_view path, int version, const KxxtWRITEenv& env = {});
