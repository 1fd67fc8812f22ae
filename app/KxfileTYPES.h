// File types by extension, the path helpers that every translator shares, and the table of
// readers and writers that the translators register into.
//
// Files are dispatched by the extension of their name only (compared without regard to case);
// their contents are never sniffed. A format whose translator has not registered a reader or a
// writer fails loudly with a message that says so.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/KxioRESULT.h"
#include "foundation/KxrCOUNT.h"

class KxdbMODEL;
class KxdbTOPent;
class KxdrawPATH;
struct KxpendingNAMES;

// File type codes.
enum KxfileTYPE : int32_t {
    KxFT_IGES = 0,
    KxFT_STEP = 1,
    KxFT_VDA = 2,
    KxFT_ACIS = 3,
    KxFT_XT = 4,
    KxFT_NC = 5,
    KxFT_QRN = 6,
    KxFT_VRML = 7,
    KxFT_STL = 8,
    KxFT_NONE = 9,
    KxFT_DXF = 10, // curve files, written only
};

// Kinds, the second result of KxGetFileType.
enum KxfileKIND : int32_t {
    KxFK_SINGLE = 2,   // one model file
    KxFK_LIST = 3,     // an assembly list file naming member files of the same format
    KxFK_ACIS_ASM = 4, // an ACIS assembly file (".asat", ".asab")
};

// Type code of a path by the extensions of the registered formats (KxFT_NONE when none has it);
// kind receives 2, 3 or 4 when given.
int32_t KxGetFileType(std::u16string_view path, int32_t* kind = nullptr);

// The three parts of a path. Folder: up to and including the last separator ('/' or '\'),
// absent when there is none. Name: after it up to the last '.' that follows it (absent only
// for an empty path). Extension: after that '.', absent when there is no '.' after the last
// separator.
struct KxsplitPATH {
    std::optional<std::u16string> folder;
    std::optional<std::u16string> name;
    std::optional<std::u16string> ext;
};
KxsplitPATH KxSplitPath(std::u16string_view path);
// A name without an extension gets ext (without its dot); any other path is kept as it is.
std::u16string KxWithDefaultExtension(std::u16string path, const char16_t* ext);

// True when the character may stand in a file name that other systems can also read: not a
// control character, and none of < > : " / \ | ? *.
bool KxValidPathCharP(char16_t c);

// Size of a file in bytes; -1 when it cannot be read.
int64_t KxGetFileSize(std::u16string_view path);

// The open-dialog filter of a type code ("Description|patterns|"); empty for a format that is not
// opened.
std::u16string_view KxOpenFilter(int32_t type);

// Wide path to the byte path handed to the operating system: UTF-8, with the bytes of a name that
// is not UTF-8 given back as they came (KxNativeToU16, platform/KxwideTEXT.h, made the path).
std::string KxPathToNative(std::u16string_view path);

// The error line of an output file that could not be written (its old contents are kept):
// "ファイルの書き込みに失敗しました", the path and, when known, the reason in parentheses.
void KxReportWriteFailure(std::u16string_view path, std::string_view reason);

// The error line of an input of which nothing could be converted (it leaves nothing in the model):
// "Nothing could be converted from the geometry of the file: " and the path.
class KxmsgSTREAM;
void KxReportNothingConverted(KxmsgSTREAM& ms, std::u16string_view path);

// An output that would hold nothing (a faceted file without a facet, a drawing without an entity)
// is not written: the error line that says so, naming path (an older file there stays as it was);
// the answer's status is nothing converted, which KxWriteOutputFile passes on.
KxioRESULT KxNothingToWrite(KxmsgSTREAM& ms, std::u16string_view path);

// The error line of an output file that cannot be created, the one every writer gives:
// "[エラー]:出力にファイル%1を開けません" and, when known, the system's reason in parentheses.
void KxReportCannotOpenOutput(std::u16string_view path, std::string_view reason = {});

// Writes an output file through KxoutputFILE (platform/KxoutputFILE.h): when the temporary file
// cannot be made, the line of KxReportCannotOpenOutput, the end of the current progress phase
// and Failed. Otherwise write fills the stream and answers its result; whole (with or without
// warnings) and all written, the file replaces path and that result is the answer. Else the file
// is abandoned and the answer is Failed (or nothing converted, or the worse status write gave). Failed is
// reported with the line of KxReportWriteFailure; any other status is one the writer has reported itself.
KxioRESULT KxWriteOutputFile(const std::u16string& path,
                             const std::function<KxioRESULT(std::ostream&)>& write);

// One line of a writer's summary, "what: n" as information; nothing when n is 0 or less.
void KxPutWrittenCount(std::u16string_view what, int64_t n);

// The last type opened through the open dispatcher (setting "OpenFile").
int32_t KxLastOpenType();
void KxSetLastOpenType(int32_t type);

// ---------------------------------------------------------------------------------------
// Readers and writers. The format descriptors (app/KxformatDESC.h) hold them.

class KxmsgSTREAM;
class KxprogSINK;

// What a dispatcher hands to a reader, writer or merge: where its messages and its progress go.
// Two references, cheap to copy: an object that keeps a context keeps a copy of it, since the
// context a caller made for one call may be a temporary.
struct KxioCONTEXT {
    KxmsgSTREAM& messages;
    KxprogSINK& progress;
};
// The program's message stream and progress sink.
KxioCONTEXT KxGlobalIoContext();

// What a reader gives back besides its answer.
struct KxreadRESULT {
    std::vector<KxrPTR<KxdbTOPent>> newEnts; // the new top-level entities
    bool ownFile = false;                    // the file names this program as its producer
    bool blanked = false;                    // the file holds blanked entities (IGES)
    KxioRESULT io;                           // how the read went and what it passed over
};

// The answer of a reader from its yes or no and what it noted in io: no makes the status Failed
// unless the reader already named nothing converted or refused; yes leaves io's status as it
// stands (whole, with warnings when it holds check items, or cut short). The answer takes io's
// check list; io keeps the status only.
KxioRESULT KxReadOutcome(bool ok, KxioRESULT& io);
// The answer of a writer or merge: Whole when it went through, else the given status.
KxioRESULT KxOutcome(bool ok, KxioSTATUS otherwise = KxioSTATUS::Failed);
// A read that gave a model: whole, with warnings, or cut short (what came before the cut is kept).
inline bool KxReadGaveModelP(const KxioRESULT& r)
{
    return r.status <= KxioSTATUS::CutShort;
}

// A part reader: reads one file into the model. ext is the extension with its dot (the ACIS
// reader tells SAT from SAB and assembly files by it; the others ignore it). The reader reports
// its own failures on the message stream of io.
//
// Progress: a reader ends all but the last of its format's reading phases of the progress meter
// on every path, also when the file cannot be opened; the batch input ends the last one after the
// merge. The STL reader answers Whole when it made a mesh and also when the file holds no facets.
using KxpartREADER =
    std::function<KxioRESULT(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                             std::u16string_view ext, KxreadRESULT& result, KxpendingNAMES& names)>;

// A model writer: writes the whole model to path; the summary flag asks for the counts of what
// was written. It writes through KxWriteOutputFile, so that a failed write leaves an older file as
// it was, and reports its own failures. The save dispatcher ends the last writing phase of the
// progress meter; the IGES writer ends the first of its two (building the IGES model) itself.
using KxfileWRITER = std::function<KxioRESULT(const KxioCONTEXT& io, KxdbMODEL& model,
                                              const std::u16string& path, bool summary)>;

// Assembly list files of one format (kind 3): the member files and their sizes (first pass of
// a metered read), and the read of the whole list through a part reader.
struct KxlistREADER {
    std::function<bool(const std::u16string& listPath, std::vector<int64_t>& memberSizes)> collectPartFiles;
    std::function<KxioRESULT(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& listPath,
                             const KxpartREADER& partReader, KxreadRESULT& result, KxpendingNAMES& names)>
        readAssembly;
};

// The merge of the entities a reader made into the model (far-away entities dropped, bodies
// prepared, oriented and checked, assemblies checked); the import layer provides it
// (import/KximportMERGE.h). The read's new entities become those whose display is to be
// generated. Entities the merge removes are reported on the message stream, and the read goes on.
using KximportMERGE =
    std::function<KxioRESULT(const KxioCONTEXT& io, KxdbMODEL& model, KxreadRESULT& read, int32_t type)>;

// One entity of a selection to write, with the draw path it was picked along (null at the top
// level), in pick order.
struct KxpickedENT {
    KxdbTOPent* entity = nullptr;
    const KxdrawPATH* path = nullptr;
};
// A selection writer: writes the picked entities (each placed by its path) to path, as a model
// writer writes the whole model.
using KxselWRITER =
    std::function<KxioRESULT(const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>& picks,
                             const std::u16string& path)>;

// Empties the registry of formats, built-in ones included (tests that register their own);
// KxRestoreFileTypeTable puts the built-in formats back on next use.
void KxClearFileTypeTable();
void KxRestoreFileTypeTable();

// The translators sit above the application core: the program hands in the function that
// registers the built-in formats (program/KxfileREGISTRY.cpp) at start-up, and the registry calls
// it on first use and after KxRestoreFileTypeTable. Without it no format is known.
void KxSetBuiltinTranslators(void (*registrar)()); // upward slot

// Format name of a type code for messages ("IGES", "STEP", ...; "unknown" for a code no format has).
const char* KxFileTypeName(int32_t type);
