// KxvrmlMODEL: the parse of one VRML 1.0 or 2.0 file into nodes (statements DEF, USE, NULL;
// PROTO, EXTERNPROTO, ROUTE and Script passed over with a warning naming the line), the
// conversion state of VRML 1.0 (transform, material and coordinate stacks saved by each
// Separator). The read entry (translators/vrml/KxvrmlREAD.h) parses a file and converts it
// (translators/vrml/KxvrmlIMPORT.h).
//
// Untrusted input: nodes nest at most KxvrmlMaxDepth deep (deeper text fails the read); an
// Inline opens only a regular file inside the folder tree of the file that names it (no URL,
// absolute, drive or "..", no cycle, at most KxvrmlMaxInlineDepth files deep: the shared rule of
// platform/KxrefFILES.h). A file is parsed once per read; its first placement takes the entities
// converted from it, every later one an occurrence of one group converted once for them all. A refusal that
// loses what the Inline names is an error line naming it (as STEP and IGES external references are refused)
// and the import's status becomes cut short (as for a part file of an assembly list that is not read); a
// cycle is a warning.
#pragma once

#include "translators/vrml/KxvrmlNODE.h"
#include "app/KxfileTYPES.h"
#include "app/KxioRESULT.h"
#include "foundation/KxlenUNIT.h"
#include "platform/KxrefFILES.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

class KxdbMODEL;
class KxdbTOPent;
struct KxvrmlINLINES;
class KxviewMATRIX;
class Kxcolor;

inline constexpr int32_t KxvrmlMaxDepth = 200;
inline constexpr int32_t KxvrmlMaxInlineDepth = 16;
// The facets that placing inlined files more than once may add to a read, counted expanded.
inline constexpr double KxvrmlMaxRepeatedFacets = 5e6;

// The switches of one read.
struct KxvrmlREADopts {
    bool meters = false;         // numbers in the file are metres ("-vrml_inmeters")
    bool alwaysAssembly = false; // every top-level node builds assembly structure
    bool stitch = false;         // each face set's mesh is welded ("-stitch")
};

class KxvrmlMODEL
{
  public:
    // io: where the messages and progress of the read go.
    KxvrmlMODEL(const KxioCONTEXT& io, std::u16string path, std::istream* stream);
    ~KxvrmlMODEL();
    KxvrmlMODEL(const KxvrmlMODEL&) = delete;
    KxvrmlMODEL& operator=(const KxvrmlMODEL&) = delete;

    // Reads the whole file: true when the header was found and no read failure ended it. The
    // end of the input inside a statement is a cut (CutShortP): the statements before it are kept,
    // a grouping node (or Shape) whose body it cuts keeps what it holds before the cut, any other
    // node it cuts is left out; a value it cuts fails the read.
    bool Parse();
    // The input ended inside a statement (of this file or of a file it inlines).
    bool CutShortP() const { return cutShort; }
    // Writes the error line of a failed Parse: the file, and the line where it failed with the
    // reason when they are known.
    void ReportFailure() const;

    // ---- statements (also called by the node bodies)
    KxrPTR<KxvrmlENTITY> ParseNextStatement(KxvrmlREADLN& ln, int32_t kind);
    KxrPTR<KxvrmlENTITY> ParseStatement(int32_t code, KxvrmlREADLN& ln, int32_t kind);
    KxrPTR<KxvrmlENTITY> ParseNode(int32_t code, KxvrmlREADLN& ln);
    KxvrmlENTITY* FindDef(std::u16string_view name) const;

    // ---- the VRML 1.0 conversion state
    void PushState();
    void PopState();
    void ApplyProperty(KxvrmlENTITY& node);
    Kxcolor* CurrentColor() const;
    const KxvrmlTUPLES* CurrentCoords() const;
    std::unique_ptr<KxviewMATRIX> TopMatrix() const;
    bool TopMatrixP() const;
    std::unique_ptr<KxviewMATRIX> AccumulatedMatrix() const;
    std::unique_ptr<KxviewMATRIX> RelativeMatrix(const KxviewMATRIX& base) const;

    // Reads one inlined file named by url into out (a file read before in this read is placed
    // again); false when it was not read.
    bool ReadInline(const std::u16string& url, KxdbMODEL& model, KxvrmlENTS& out);

    const std::vector<KxrPTR<KxvrmlENTITY>>& Roots() const { return roots; }
    int32_t Version() const { return version; }
    const KxlenUNIT& Unit() const { return unit; }
    int32_t FaceSetCount() const { return faceSetCount; }
    const std::u16string& Path() const { return path; }
    // Warnings of the parse (passed-over statements), one line each and a check item of io.
    int32_t WarningCount() const { return warnings; }
    void Warn(KxvrmlREADLN& ln, std::u16string_view what);
    // A warning about what the conversion passed over or left out, naming the line of the file;
    // its check item is of the kind given (geometry left out fails a batch run).
    void WarnAt(int32_t line, std::u16string_view text, KxioCHECKkind kind = KxioCHECKkind::PassedOver);

    KxvrmlREADopts opts;
    // The Inline files of this read; set by the read entry, shared with inlined scenes.
    KxvrmlINLINES* inlines = nullptr;
    int32_t inlineDepth = 0;
    // The check list of this read (null: none kept); set by the read entry, shared with inlined
    // scenes.
    KxioRESULT* io = nullptr;
    // Where the messages and progress of this read go, shared with inlined scenes.
    KxioCONTEXT context;
    // The material colour under the one colour a face set's Color node gives all its faces, by the
    // mesh made of the face set: a grouping of such meshes alone over one colour is the coloured
    // thing they are the faces of.
    std::map<const KxdbENTITY*, Kxcolor*> colourUnder;

  private:
    void ClearStacks();
    // The line of an Inline that is not read: an error that worsens the read's status when what
    // it names is lost, else a warning.
    void RefuseInline(const std::u16string& url, const std::filesystem::path& file, std::u16string_view why,
                      bool loss);

    std::u16string path;
    std::istream* stream;
    int32_t version = 0;
    KxlenUNIT unit;
    int32_t faceSetCount = 0;
    int32_t depth = 0;
    int32_t warnings = 0;
    bool cutShort = false;
    int32_t failLine = 0;      // the line where the parse failed (0: before the first statement)
    std::u16string failReason; // why, when the token reader knows it
    std::set<std::u16string, std::less<>> warnedTypes; // node types passed over, warned about once
    std::vector<KxrPTR<KxvrmlENTITY>> roots;
    std::map<std::u16string, KxrPTR<KxvrmlENTITY>, std::less<>> defs;
    std::vector<std::unique_ptr<KxviewMATRIX>> matrices;
    std::vector<const KxvrmlMATERIAL1*> materials;
    std::vector<const KxvrmlTRIPLES*> coords;
};

// The Inline files of one read: which of them may be opened, the scene of each file parsed (null
// for one whose parse failed), how often each was placed and the group its later placements share
// (KxVrmlPlaceInline; null when the scene converts to nothing).
struct KxvrmlINLINES {
    KxrefFILES files;
    std::map<std::filesystem::path, std::unique_ptr<KxvrmlMODEL>> scenes;
    std::map<std::filesystem::path, int32_t> placements;
    std::map<std::filesystem::path, KxrPTR<KxdbENTITY>> shared;
    std::map<std::filesystem::path, double> facets; // what one placement of a file expands to
    double repeatedFacets = 0; // what the placements after the first of each file add, expanded
    int32_t conversions = 0;   // inlined scenes converted in all
    bool lost = false;         // an Inline whose file is lost to the model was not read
};
