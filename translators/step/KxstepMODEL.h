// The reading model of one STEP file: the entity-name table, the header entities, the instance
// table indexed by instance number, the product structure that the link pass prepares for the
// import, and the per-type counters of the entity processing summary.
//
// Reading is: KxStepEstimateEntityCount (sizes the instance table), KxstepMODEL::ReadFile (loads
// "stepschema", parses HEADER and DATA, links). Instance numbers are untrusted: the table grows
// only as far as the numbers that the file's size can hold; instances with larger numbers are kept
// aside and found by the same lookups.
#pragma once

#include "app/KxfileTYPES.h"
#include "foundation/KxlenUNIT.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepSCHEMA.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class KxmsgSTREAM;
class KxprogSINK;
class KxstepLN;
struct KxstepSTRETCH;

// The progress of reading the DATA section: the meter advances by the bytes read every 4096
// instances and at the section's end.
struct KxstepDATAprogress {
    static constexpr int kEvery = 4096;
    int64_t reported = 0;
    int sinceReport = 0;
};

// The last name that a reader looked up (files name the same entity many times in a row).
struct KxstepNAMEcache {
    std::string name;
    int kind = 0;
    int code = 0;
    bool found = false;
};

// An instance of which a number could not be read: it is passed over (not stored), and its
// number, the line and the number's text are kept for the check list.
struct KxstepDAMAGED {
    int32_t number = 0;
    int line = 0;
    std::string text;
};

// What building the instances of one stretch of the DATA section on a worker changes besides the
// instances: the entity counts (added to the model's when it takes the stretch over) and the
// name cache.
struct KxstepTALLY {
    std::array<uint32_t, kStepLastCountedCode + 1> inFile{};
    std::array<uint32_t, kStepLastCountedCode + 1> topLevel{};
    KxstepNAMEcache names;
};

// How ReadFile reads the DATA section: in one pass, or cut into stretches that are read on the
// thread pool and fitted together in file order (the same instances, counts and messages).
enum class KxstepDATApass {
    BySize,    // stretches for large files only
    Serial,    // always one pass
    Stretches, // always stretches (of stretchBytes when given)
};

// Originating-system codes of the known producers.
enum KxstepSOURCE : int32_t {
    KxstepSRC_EAI = 1,
    KxstepSRC_CATIA4 = 2,
    KxstepSRC_CATIA5 = 3,
    KxstepSRC_UGNX = 4,
    KxstepSRC_INVENTOR = 5,
    KxstepSRC_PROE = 6,
    KxstepSRC_SOLIDWORKS = 7,
    KxstepSRC_EUCLID = 8,
    KxstepSRC_SOLIDDESIGNER = 12,
    KxstepSRC_SCHOTT = 15,
};

// Whether ReadFile reads a file of this size in stretches.
bool KxStepStretchesP(KxstepDATApass pass, int64_t fileSize);
// The rest of a stream (sizeHint: its expected size, 0 when unknown).
std::string KxStepSlurp(std::istream& in, int64_t sizeHint);

// Estimated instance count of a file (at least 512; -1 when the file cannot be opened).
// The size of the file becomes the total of the progress phase.
int KxStepEstimateEntityCount(const std::filesystem::path& path, KxprogSINK& progress);
// The same from the size and the file's last bytes (tests).
int KxStepEstimateFromTail(int64_t size, std::string_view tail);

class KxstepMODEL
{
  public:
    KxstepMODEL();
    ~KxstepMODEL();
    KxstepMODEL(const KxstepMODEL&) = delete;
    KxstepMODEL& operator=(const KxstepMODEL&) = delete;

    // Loads the entity-name table ("stepschema" in the program folder, or the given file); on
    // failure reports 62511 on ms, sets the error flag and answers false.
    bool LoadSchema(KxmsgSTREAM& ms, const std::filesystem::path* schemaFile = nullptr);
    // Loads the schema (unless loaded) and parses the stream: header, data, link pass. The error
    // flag tells whether the parse failed. fileSize bounds the instance numbers (0: unknown).
    // Messages and progress go to io; lower layers that write to the thread's message stream
    // write to io's while the read runs.
    void ReadFile(const KxioCONTEXT& io, std::istream& in, const std::u16string& path, int estimate,
                  int64_t fileSize);
    // How the next ReadFile reads the DATA section; stretchBytes 0 chooses the size of a stretch.
    void SetDataPass(KxstepDATApass pass, size_t stretchBytes = 0)
    {
        dataPass = pass;
        forcedStretchBytes = stretchBytes;
    }
    // Stretches the last ReadFile cut the DATA section into, and those of them that it took over
    // (the rest was read in one pass).
    int StretchCount() const { return stretchCount; }
    int StretchesTaken() const { return stretchesTaken; }

    // ---- instances
    // The instance of a reference field; null for 0, "$", a number not in the file or an empty slot.
    KxstepAent* FindInstance(int32_t ref) const;
    KxstepAent* FindTyped(int32_t ref, int code) const;
    // Stores an instance under its number; false (and nothing stored) when the number is taken.
    bool StoreInstance(int32_t number, KxstepAentPTR ent);
    // Largest instance number plus one.
    int32_t UsedSize() const { return usedSize; }
    // Number of stored instances.
    int64_t InstanceCount() const { return instanceCount; }
    // Calls f(number, instance) for every stored instance in number order.
    template <class F> void ForEachInstance(F f) const;

    KxstepAent* FindHeader(int code) const;
    const std::vector<KxstepAentPTR>& Headers() const { return headers; }

    // ---- names and counters
    KxstepNAMEtable& Schema() { return *schema; }
    bool SchemaLoadedP() const { return schema != nullptr; }
    bool LookupName(std::string_view name, int& kind, int& code) const;
    // The same through a worker's tally (null: the model's own cache and counters).
    bool LookupName(std::string_view name, int& kind, int& code, KxstepTALLY* tally) const;
    void CountInFile(int code);
    void CountTopLevelCode(int code);
    void CountInFile(int code, KxstepTALLY* tally);
    void CountTopLevelCode(int code, KxstepTALLY* tally);
    void CountTopLevel(const KxstepAent& ent);
    void CountConverted(const KxstepAent& ent);
    uint32_t InFileCount(int code) const;
    uint32_t TopLevelCount(int code) const;
    uint32_t ConvertedCount(int code) const;
    int FaceCount() const;

    // ---- summary
    void PrintSummary(KxmsgSTREAM& ms, int topAssemblies) const;
    // "step.log" in the input file's folder; false when it cannot be written (reported).
    bool WriteLog(int topAssemblies) const;
    // ---- services of the import
    // The ratios of a DIRECTION normalised; false when the reference is no direction or they cannot
    // be normalised.
    bool UnitDirection(int32_t ref, double out[3]) const;
    // The frame of an axis placement (AXIS1_PLACEMENT, AXIS2_PLACEMENT_2D or _3D): origin, x, y and
    // z axes. z is the axis (0, 0, 1 without one), x the reference direction made perpendicular to
    // it (1, 0, 0 without one, another perpendicular when that is parallel to z). False when the
    // reference is no placement or its location is no CARTESIAN_POINT.
    bool PlacementFrame(int32_t ref, double frame[12]) const;

    // The instances passed over because a number of theirs could not be read, in file order.
    const std::vector<KxstepDAMAGED>& Damaged() const { return damaged; }
    // The instance numbers that instances the reader passes over refer to (types it does not
    // read, such as the operations of a construction history), in no order, repeated.
    const std::vector<int32_t>& PassedOverRefs() const { return passedRefs; }

    // Base name of the FILE_NAME name attribute, or of the file's own path.
    std::u16string GetSourcePath() const;

    // ---- state
    bool ErrorP() const { return error; }
    // The DATA section broke off (the file ends, or a word other than ENDSEC stands, where the next
    // instance would begin): the instances read whole before it are kept and linked; CutLine is the
    // line where it broke off.
    bool CutShortP() const { return cutLine > 0; }
    int CutLine() const { return cutLine; }
    bool OwnFileP() const { return ownFile; }
    int Protocol() const { return protocol; }
    const std::u16string& Path() const { return path; }
    KxlenUNIT unit;
    // Radians per angle unit of the representation being converted (degrees until a context
    // names another unit).
    double angleFactor = 0.017453292519943295;

    // Filled by the link pass.
    std::vector<KxstepSHAPEdefREP*> topLevelDefs;
    std::vector<KxstepSHAPEdefREP*> assemblyDefs;
    std::vector<KxstepSHAPErepresentation*> rootReps;
    std::vector<KxstepAent*> drawingSheetUsages;
    std::vector<KxstepAent*> workplans;
    bool hasAssemblyOccurrences = false;
    bool hasMappedItems = false;

    // Recognises the producer from FILE_NAME (the process-wide source system).
    static void DetectOriginatingSystem(const KxstepFILEname& fileName);

  private:
    // text: the whole file when the DATA section is to be read in stretches (else empty).
    void Parse(KxstepLN& ln, std::string_view text, size_t stretchBytes);
    void ParseHeader(KxstepLN& ln);
    void ParseData(KxstepLN& ln);
    // "DATA" and past its ";".
    void BeginData(KxstepLN& ln);
    // The instances from the cursor on, up to what is no instance.
    void ReadInstances(KxstepLN& ln, KxstepDATAprogress& progress);
    // One instance, cursor on its "#"; its number (0 when it has none).
    int32_t ReadInstance(KxstepLN& ln);
    // The instance's number and a new object of its entity (null: reported or passed over).
    KxstepAentPTR MakeInstance(KxstepLN& ln, int& number);
    // Stores it; false (reported on the reader's stream, nothing stored) when the number is taken.
    bool KeepInstance(KxstepLN& ln, int32_t number, KxstepAentPTR owned);
    // "ENDSEC" and the end of the file; where it is missing the section broke off (CutLine).
    void EndData(KxstepLN& ln, KxstepDATAprogress& progress);
    // The DATA section of the whole file in text, ln standing behind the header: cut into
    // stretches read on the pool, taken over in file order; from a stretch that does not fit
    // where the one before it ended, the rest is read in one pass.
    void ParseDataInStretches(KxstepLN& ln, std::string_view text, size_t stretchBytes);
    // The context of the read under way (null outside ReadFile).
    const KxioCONTEXT* context = nullptr;
    void ReadStretch(std::string_view text, KxstepSTRETCH& s);
    // Stores the stretch's instances and adds its counts; false (nothing of it taken) when one of
    // its numbers is taken.
    bool TakeOver(KxstepSTRETCH& s);
    // Reads a stretch that does not fit again, on this thread, from where the one pass stands
    // (line, counts), straight into the model. True (s holds its messages and counts) when it
    // ended behind its last ";"; false, with nothing of it kept, when the one pass would read on
    // differently. Where the one pass ends the parse inside it, that happens here too.
    bool ReadAgain(std::string_view text, KxstepSTRETCH& s, int line, int errors, int warnings,
                   KxstepDATAprogress& progress);
    // Takes a damaged instance out again (it was stored before it was read).
    void DropInstance(int32_t number);
    // Takes stored instances out again.
    void Forget(const std::vector<int32_t>& numbers, int32_t usedBefore, int64_t countBefore);
    void AddTally(const KxstepTALLY& tally);
    void Link();
    // Takes back the uses that representation maps of draughting models' mapped items count.
    void ReleaseAnnotationMaps(const std::vector<const KxstepDRAUGHTINGmodel*>& models,
                               const std::vector<const KxstepMAPPEDitem*>& mappedItems);
    void LinkShapeDefs(const std::vector<KxstepSHAPEdefREP*>& sdrs);
    // Sets aside the occurrences that mapped items place, with their relationships.
    void LinkMappedOccurrences(const std::vector<KxstepCONTEXTdepSHAPErep*>& cdsrs,
                               std::vector<KxstepSHAPErepRELATIONSHIP*>& srrs);
    // Hangs each context dependent shape representation under its parent's shape definition, its
    // child side pointed at the representation the child is converted from.
    void LinkOccurrences(const std::vector<KxstepSHAPErepresentation*>& shapeReps,
                         const std::vector<KxstepCONTEXTdepSHAPErep*>& cdsrs,
                         std::unordered_map<const KxstepSHAPErepresentation*, int32_t>& repNumbers);
    KxstepNAMErec* CountRecord(const KxstepAent& ent);
    const KxstepNAMErec* CountRecord(const KxstepAent& ent) const;

    std::unique_ptr<KxstepNAMEtable> schema;
    mutable KxstepNAMEcache lastName;
    KxstepDATApass dataPass = KxstepDATApass::BySize;
    size_t forcedStretchBytes = 0;
    int stretchCount = 0;
    int stretchesTaken = 0;
    std::vector<KxstepAentPTR> headers;
    std::vector<KxstepDAMAGED> damaged;
    std::vector<int32_t> passedRefs;
    std::vector<KxstepAentPTR> table;                  // dense part, by number
    std::unordered_map<int32_t, KxstepAentPTR> sparse; // numbers beyond the dense limit
    int32_t denseLimit = 0;
    int32_t usedSize = 0;
    int64_t instanceCount = 0;
    std::u16string path;
    bool error = false;
    int cutLine = 0;
    bool ownFile = false;
    int protocol = 203;
};

template <class F> void KxstepMODEL::ForEachInstance(F f) const
{
    for (size_t n = 0; n < table.size(); ++n)
        if (table[n])
            f(static_cast<int32_t>(n), table[n].get());
    if (!sparse.empty()) {
        std::vector<int32_t> keys;
        keys.reserve(sparse.size());
        for (const auto& [k, v] : sparse)
            keys.push_back(k);
        std::sort(keys.begin(), keys.end());
        for (const int32_t k : keys)
            f(k, sparse.at(k).get());
    }
}

// Adds one use to the instance a reference names (nothing for 0, "$" or a number not in the file).
void KxStepAddUse(int32_t ref, KxstepMODEL& model);
// Takes one use away when the reference resolves and sets the field to 0 ("$" stays).
void KxStepReleaseUse(int32_t& ref, KxstepMODEL& model);
// Typed lookups.
KxstepAent* KxStepFindInstance(const int32_t* ref, const KxstepMODEL& model);
KxstepAent* KxStepFindTyped(const int32_t* ref, int code, const KxstepMODEL& model);
bool KxStepShapeRepCodeP(int code);
KxstepSHAPErepresentation* KxStepFindShapeRep(const int32_t* ref, const KxstepMODEL& model);
// A representation relationship in its complex form: a complex instance, or the simple
// REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION kept in the same parts.
KxstepCMPLXent* KxStepFindRelationship(const int32_t* ref, const KxstepMODEL& model);
KxstepAent* KxStepFindPlacement(const int32_t* ref, const KxstepMODEL& model);
KxstepPRODdefinition* KxStepFindProductDef(const int32_t* ref, const KxstepMODEL& model);
