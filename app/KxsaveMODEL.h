// The save dispatcher: writes the model in the format of the output file's extension through
// the writer registered for that type, drives the progress meter around it and reports what it
// wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/KxfileTYPES.h"

class KxdbMODEL;

// Writes the model through the writer of the format of the path's extension; the result is the
// writer's (OkP: written), Refused for a type that cannot be written. With summary set, formats
// that print the counts of what was written do so after a successful write (the others report on
// their own). The progress meter is finished, or closed on failure.
KxioRESULT KxSaveModelFile(KxdbMODEL& model, const std::u16string& path, bool summary);
// The same in the format of a type code, whatever the extension (the export commands of the
// window, whose menu item names the format).
KxioRESULT KxSaveModelAs(KxdbMODEL& model, const std::u16string& path, int32_t type, bool summary);
// The picked entities through the selection writer of the type; refused with a line when the
// format has none in this build.
KxioRESULT KxSaveSelectionAs(KxdbMODEL& model, const std::vector<KxpickedENT>& picks,
                             const std::u16string& path, int32_t type);

// The written-counts lines of a STEP output (seven counts) and of a VDA-FS output (four).
struct KxwrittenCOUNTS {
    int points = 0;
    int curves = 0;
    int compositeCurves = 0;
    int surfaces = 0;
    int solids = 0;
    int openShells = 0;
    int assemblies = 0;
    int faces = 0; // faces of all bodies (VDA-FS)
};
KxwrittenCOUNTS KxCountWritten(const KxdbMODEL& model);
void KxPrintStepSummary(const KxwrittenCOUNTS& counts);
void KxPrintVdaSummary(const KxwrittenCOUNTS& counts);
