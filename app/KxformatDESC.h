// The format descriptor: everything the program knows about one file format, in one record that
// the format's folder fills (translators/<format>/Kx<format>FORMAT.cpp) and the program registers
// with one line (program/KxfileREGISTRY.cpp). The dispatchers (open, save, batch, progress meter,
// export list, dialog filters) read only the registry of descriptors; none of them names a format.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/KxfileTYPES.h"

class KxdbMODEL;
struct KxbatchOPTIONS;

// One extension (without its dot, compared without regard to case) and the kind it gives
// (KxFK_SINGLE, KxFK_LIST or KxFK_ACIS_ASM).
struct KxformatEXT {
    std::u16string ext;
    int32_t kind = KxFK_SINGLE;
};

// What the save dispatcher does around the writer.
struct KxformatSAVE {
    bool savable = true;           // false: an output of this type is an unknown type
    bool openFirst = false;        // the output is created (and removed again) before the writer runs
    bool endPhase = false;         // one meter phase ends after a successful write
    bool faceCountTotal = false;   // the writing phase's total is the model's face count
    bool flattenForLayers = false; // layered output: every part occurrence becomes an entity of its own
    bool offersOptions = true;     // the save dialog offers the translators' options for this output
    // The output is made of facets: a batch run keeps the meshes the import's check made of the
    // bodies, and the writer meshes at their size.
    bool keepsCheckMeshes = false;
    // What the section output (interaction/KxsectOUTPUT.cpp) does with an output of this type.
    bool sectionPointsAsModel = false; // points go through the writer as point entities (else "x y z" lines)
    bool sectionCurvesInPlane = false; // curves in the view plane are written in the section's frame (2-D)
    bool reportsCurvesWritten = false; // the writer reports the curves it wrote: the output prints no count
    // Lines printed after a successful write when a summary is asked for (empty: none).
    std::function<void(const KxioCONTEXT& io, const KxdbMODEL& model)> summary;
};

// Progress phases and their weights.
struct KxformatPHASES {
    int readCount = 0; // reading phases of one file (0 to 3)
    float readWeights[3] = {0, 0, 0};
    float stitchShare = -1.0f; // share of the stitch phase; below 0: never stitched
    // The last reading phase runs on the thread pool: with more cores it shrinks by the factor
    // (cores - 1) / 2 + 1 and the first two take these shares of what it leaves.
    bool parallelLast = false;
    double parallelShares[2] = {0.0, 0.0};
    int writeCount = 1;       // writing phases of an output of this type (0 to 2)
    float outputShare = 0.0f; // share of writing in a batch run
    int listWriteCount = 1;   // the same for an output named with a list extension
    float listOutputShare = 0.0f;
};

// One export operation of the File menu that writes in this format.
// Every member has an initializer: a descriptor names (designated initializers) only those it sets.
struct KxformatEXPORT {
    int32_t id = 0;          // operation id
    int32_t mode = 3;        // 3 the whole model, 4 picked entities, 5 the whole model without a name text
    std::u16string filter{}; // the save dialog's filter list
    std::u16string defaultExt{};      // added to a name without an extension
    std::vector<int32_t> pickTypes{}; // picked: the selection types
    int32_t pickCount = 0x7FFFFFFF;   // picked: how many (any number by default)
    bool topBodiesOnly = false;       // picked: bodies picked at the top level only
    bool lastPickAssembly = false;    // writes the last pick when it is an assembly occurrence, else nothing
    bool writesWhole = false;         // writes the whole model also when it picked
    bool needsAssembly = false;       // offered only for a model with an assembly
    bool notOnDrawing = false;        // not offered while a drawing sheet is shown
    std::function<void()> setOptions{}; // the writer options of this operation (schema, binary)
    bool listed = true;                 // offered in the File menu (not: the variants without a name text)
};

// The batch output a format owns in place of the model output ("-ncTol": curve text).
struct KxformatBATCH {
    std::function<bool(const KxbatchOPTIONS& options)> ownsOutput;
    std::function<KxioRESULT(const KxioCONTEXT& io, const KxbatchOPTIONS& options)> writeOutput;
};

struct KxformatDESC {
    int32_t type = KxFT_NONE;            // the type code (settings, archives and menus keep it)
    const char* name = "unknown";        // format name in messages ("IGES", "STEP", ...)
    std::vector<KxformatEXT> extensions; // in lookup order
    std::u16string openFilter;           // "Description|patterns|"; empty: not in the open dialog
    bool readable = true;                // false: a file of this type is not an input (unknown type)
    bool intoCurrentModel = false;       // reads straight into the current model with its own lines
    bool merges = true;                  // the entities read go through the import merge (and stitching)
    bool renames = true;                 // the names the reader collected are applied to the model
    bool showsSheets = false;            // opened in the window, a model of drawing sheets only shows a sheet
    KxformatSAVE save;
    KxformatPHASES phases;
    std::vector<KxformatEXPORT> exports;
    KxformatBATCH batch;

    KxpartREADER reader;     // empty: the format cannot be read in this build
    KxfileWRITER writer;     // empty: the format cannot be written in this build
    KxselWRITER selWriter;   // empty: a selection cannot be written in this format in this build
    KxlistREADER listReader; // kind 3 lists of this type
    KximportMERGE merge;     // the import merge (formats that merge)
};

// Registers (or replaces) the descriptor of its type code. Codes from 0 up to 31.
void KxRegisterFormat(KxformatDESC desc); // upward slot
// The descriptor of a type code; null when none is registered.
const KxformatDESC* KxFormatOf(int32_t type);
// The same for changing its functions (tests that stand in a reader or writer); null when none.
KxformatDESC* KxMutableFormat(int32_t type);
// Every registered descriptor by type code.
std::vector<const KxformatDESC*> KxFormats();
// The export operation of an id and its format; null when no format has it.
const KxformatEXPORT* KxFindExport(int32_t id, const KxformatDESC** format = nullptr);
