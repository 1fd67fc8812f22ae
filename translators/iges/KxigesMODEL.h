// The IGES context: one file's entities with its start and global sections, read by
// KxIgesReadStream; the entity processing summary and its log file "iges.log".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/KxfileTYPES.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxrCOUNT.h"

class KxigesAent;
class KxigesLN;
class KxigesPROPERTY;
struct KxigesWRITEstate;
class KxmsgSTREAM;
class Kxview;

// The global section of a file.
struct KxigesGLOBAL {
    char paramDelim = ',';
    char recordDelim = ';';
    std::string senderProductId;
    std::u16string fileName;
    std::string nativeSystemId;
    std::string preprocessorVersion;
    int intBits = 32;
    int singleMagnitude = 38;
    int singleSignificance = 7;
    int doubleMagnitude = 38;
    int doubleSignificance = 15;
    std::string receiverProductId = "NONE";
    double modelScale = 1.0;
    int unitsFlag = 1;
    std::string unitsName = "INCH";
    int lineWeightGradations = 1;
    double maxLineWeight = 1.0;
    std::string fileDate;
    double resolution = 0.0;
    double maxCoord = 0.0;
    std::string author;
    std::string organisation;
    int versionFlag = 10;
    int draftingStandard = 1;
    std::string modelDate;

    // Reads the G section (the reader's current record is the first G record).
    void Read(KxigesLN& ln);
    KxlenUNIT GetUnit() const;
    double GetResolution() const { return resolution; }
    // Writes the G section (the writer's delimiters become the record's).
    void Write(KxigesLN& ln) const;
    // Units flag and units name of a unit for writing.
    void SetUnit(const KxlenUNIT& unit);
};

KxlenUNIT KxIgesUnitFromName(std::string_view name);
// Sets the originating-system code and quirk flag of the translator options.
void KxIgesOriginatingSystem(std::string_view system, std::string_view version);

// One row of the processing summary.
struct KxigesSUMMARYrow {
    int type = 0;
    int64_t counts[3] = {0, 0, 0}; // Total in File, Top-Level, Converted
    std::u16string name;
};

struct KxigesSUMMARY {
    std::vector<KxigesSUMMARYrow> rows;
    std::vector<int> index; // type number -> row + 1 (0: no row)

    void Init();
    void AddRow(int type, std::u16string_view name);
    KxigesSUMMARYrow* Row(int type);
    void Print(KxmsgSTREAM& ms, std::u16string_view path) const;
    // Writes the summary into "iges.log" beside the file read; false when it cannot be opened
    // (said on ms).
    bool WriteLog(KxmsgSTREAM& ms, std::u16string_view path) const;
};

// The digit precision of a file before (or without) its reals being read.
inline constexpr double kIgesUnreadDigitPrecision = 1e-1;

class KxigesMODEL
{
  public:
    // context: where the messages and the progress of the read or the write go.
    explicit KxigesMODEL(const KxioCONTEXT& context);
    ~KxigesMODEL();
    KxigesMODEL(const KxigesMODEL&) = delete;
    KxigesMODEL& operator=(const KxigesMODEL&) = delete;

    KxigesAent* EntityByDE(int64_t de) const;
    // The table holds the entity from now on; its index is returned.
    int AddEnt(KxrPTR<KxigesAent> e);
    // The entity takes the place of the one at index (which the table lets go).
    void PutEntAt(KxrPTR<KxigesAent> e, int index);
    // Writing: an entity given up leaves the table (and is destroyed unless held elsewhere); an
    // entity made from a list it was given moves behind the members of that list.
    void Discard(KxigesAent* e);
    void MoveToEnd(KxigesAent* e);
    // Writing: the table hands over every entity it holds and starts again empty (the file
    // writer lets go of what it has written).
    std::vector<KxrPTR<KxigesAent>> TakeTable();
    int CountEnts() const;
    KxigesAent* At(int index) const
    {
        return index > 0 && index < static_cast<int>(table.size()) ? table[index].get() : nullptr;
    }
    int TableSize() const { return static_cast<int>(table.size()); }

    void Error(std::u16string_view text, const KxigesAent& e);
    void Warning(std::u16string_view text, const KxigesAent& e);
    // A warning for geometry of the file's shapes that is left out (a face, a surface): an item
    // left out of the file's check list, which makes the file cut short.
    void Lose(std::u16string_view text, const KxigesAent& e);
    void AddLevelFunction(KxigesPROPERTY* p) { levelFunctions.push_back(p); }
    void LevelNames(int level, std::vector<std::u16string>& names) const;
    std::u16string ModelName() const;
    double MaxCoord() const;

    KxioCONTEXT io;

    // Writing state: what the export build keeps while it runs (null for a context read).
    std::unique_ptr<KxigesWRITEstate> exporting;

    // Reading state.
    KxigesLN* reader = nullptr;
    std::vector<int32_t> deMap; // (DE number - 1) / 2 -> table index

    bool ownFile = false;
    bool importedBlanked = false;
    bool error = false;
    std::string writeFailure; // the system's reason when a scratch write of the writer failed
    // The read ended early (end of input inside the parameter section): what was read stands,
    // but the file is incomplete.
    bool incomplete = false;
    bool terminated = false;  // the terminate record was read
    bool orphansLeft = false; // a dependent curve or surface that nothing uses was left out
    // A file that an external reference names was refused or could not be read (what it holds is
    // lost): the import is cut short, what was read stands.
    bool referenceLost = false;
    KxigesSUMMARY summary;
    std::vector<KxigesAent*> groups, views, drawings;
    std::vector<KxigesPROPERTY*> levelFunctions;
    std::vector<Kxview*> madeViews; // stored views made by the import (owned by the model)
    std::u16string path;
    std::vector<std::string> startText;
    KxigesGLOBAL global;
    int entityErrors = 0;
    int entityWarnings = 0;
    int lineErrors = 0;
    int lineWarnings = 0;
    int64_t inputSize = -1; // bytes of the file read, when known
    // The file's digit precision: 10^-n, n the most significant digits of any real read (set when
    // the read ends).
    double digitPrecision = kIgesUnreadDigitPrecision;

  private:
    std::vector<KxrPTR<KxigesAent>> table; // slot 0 stays empty
};

// The number of entities to expect in the file (sizes the entity table); sets the progress
// meter's phase total to the file size.
int KxIgesEstimateEntityCount(const KxioCONTEXT& io, const std::u16string& path);
// Reads the whole stream into the context. Afterwards ctx.error tells whether reading failed.
void KxIgesReadStream(KxigesMODEL& ctx, std::istream& in, const std::u16string& path, int estimate);
// The digit precision of the file an entity was read from (ctx->digitPrecision); 0.1 without a
// context.
double KxIgesFileDigitPrecision(const KxigesMODEL* ctx);

// The largest nesting of references (composite members, offset bases, subfigures) followed;
// deeper chains are refused as cyclic or hostile.
constexpr int kIgesMaxNesting = 64;
