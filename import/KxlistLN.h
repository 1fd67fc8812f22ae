// KxlistLN: the line reader and writer of assembly lists, the description files that place part
// files of one format as an assembly (each format that has lists names their extension in its
// descriptor; the syntax is the same for all).
//
// A description is UTF-8 text. Lines whose first character is '#' are comments, blank lines are
// passed over, a carriage return before the line feed is dropped. The first number is the length
// unit (millimetres in one unit of the assembly); then come the records, one per occurrence, each
// a run of key lines "Key = value" closed by its End line:
//
//   Type = 1                    0 top assembly, 1 part in an assembly, 2 sub-assembly, 3 top part
//   InstanceName = Bolt-2       the occurrence's name (may be empty)
//   SubAssemblyName = Bolt.prt  the part file (name and extension) or the assembly's name
//   Color = {1.,0.5,0.}         optional
//   Layer = Fasteners           zero or more
//   Matrix = {nine reals}       optional: the linear part, column by column
//   Position = {x,y,z}          optional: the translation
//   End = 1                     1 for the last child of its parent (and the last top record)
//
// The children of an assembly follow its record, depth first. A value may stand on the line after
// its key; an empty value followed by a key line stays empty (the key line is read as a key).
#pragma once

#include "foundation/KxviewMATRIX.h"
#include "foundation/KxwcharLINE.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Kxcolor;

// One record of a description.
struct KxlistRECORD {
    int32_t type = 0;
    std::u16string instanceName;
    std::u16string subName;
    std::optional<std::array<double, 3>> color; // red, green, blue from 0 to 1
    std::vector<std::u16string> layers;         // in file order
    std::unique_ptr<KxviewMATRIX> placement;    // made as the identity by the first Matrix or Position
    bool last = false;
};

// The keys, in the order they are matched (each as a prefix of the key text).
enum KxlistKEY : int32_t {
    KxlistKeyNone = -1,
    KxlistKeyType = 0,
    KxlistKeyInstanceName,
    KxlistKeySubAssemblyName,
    KxlistKeyColor,
    KxlistKeyLayer,
    KxlistKeyMatrix,
    KxlistKeyPosition,
    KxlistKeyEnd,
};

class KxlistLN : public KxwcharLINE
{
  public:
    // One of the streams is null: a reader has input, a writer output.
    KxlistLN(std::istream* input, std::ostream* output);

    // A line whose first character is '#' reads as an empty line.
    void ReadLine() override;
    // The writer never breaks a line.
    int Room() const override;

    // ---- reading
    // The length unit, the first number of the file; false when there is none.
    bool ReadUnit(double& millimetres);
    // The next key line's key (lines read as needed); the cursor stands behind '='. KxlistKeyNone at
    // the end of input (EndOfInputP) or for a line without '=' or with an unknown key.
    int32_t ReadKeyword();
    // n reals after the next '{', separated by ','; false with a parse error.
    bool ReadRealList(double* values, int n);
    // One record (fields as given: the caller passes a fresh record). False with a message for a
    // bad record; false without one when the input ended first (EndOfInputP).
    bool ReadRecord(KxlistRECORD& record);

    // ---- writing
    void PutUnitHeader(double millimetres);
    void PutRootComment();
    void PutType(int32_t type);
    void PutInstanceName(std::u16string_view text);
    void PutSubAssemblyName(std::u16string_view text);
    void PutColor(const Kxcolor& color);
    void PutColor(double r, double g, double b);
    void PutLayer(std::u16string_view name);
    // Matrix unless the linear part is the identity within 1e-10, Position unless the translation is.
    void PutPlacement(const KxviewMATRIX& m);
    void PutEnd(bool last);
    // An empty line (after each record).
    void PutBlankLine();

  private:
    // The value of a key line: the rest of the line, trimmed; when that is empty, the next line
    // unless it is a key line. keepLine tells that the line now held is not to be passed over.
    std::u16string ReadValue(bool& keepLine);
    bool ReadInteger(int& value);
    void PutKeyText(const char16_t* key, std::u16string_view text);
};

// The key a line holds ("Key = ..." with a known key), KxlistKeyNone when it holds none.
int32_t KxListKeyOfLine(std::u16string_view line);

// Whether a part name named by a description stays inside the description's folder: not empty, no
// path separator, no drive (':') and not "." or "..".
bool KxListPartNameSafeP(std::u16string_view name);
