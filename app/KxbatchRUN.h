// The batch run: a fresh model, every input file read into it by its type, then the output file
// written by its type (or the output a format owns in place of the model, such as "-ncTol").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/KxfileTYPES.h"
#include "app/KxioRESULT.h"
#include "foundation/KxrCOUNT.h"

class KxdbMODEL;
class KxdbTOPent;
struct KxbatchOPTIONS;
struct KxreadRESULT;

// The exit status from the results of the readers and the writer: 0 when every file went whole
// (with or without warnings); 1 when one was cut short, converted nothing, was refused or failed
// (then one closing line names the worst status and its file), and for a run without an output
// name or input, or whose progress meter's caller has gone. An input that gave no model ends the
// run; one that was cut short is kept, the output is written with what could be read, and the run
// still fails.
int KxBatchRun(const KxbatchOPTIONS& options);

// What an input that leaves nothing in the model is (no face, facet, point or curve among the
// entities it gave): for a batch run a failure, nothing converted (the error line names the file);
// for the window a read that adds nothing (an STL file without facets opens as nothing).
enum class KxreadEMPTY { Fails, AddsNothing };

// Reads one input file into the model by its format. A given handle replaces the progress meter's
// record descriptor; newEnts, when given, receives the new top-level entities. The result is the
// reader's joined with the merge's and with the items the read's stages noted in its ledger
// (KxReadGaveModelP: the model holds what was read); a file with an item left out is cut short. The
// reason of a failure is on the message stream.
KxioRESULT KxReadBatchInput(KxdbMODEL& model, const std::u16string& path,
                            std::optional<uint64_t> meterHandle = {},
                            std::vector<KxrPTR<KxdbTOPent>>* newEnts = nullptr,
                            KxreadEMPTY empty = KxreadEMPTY::Fails);

// The analytic face filter of the analytic recognition of faces: only the face with this running
// number gets an analytic form; -2 means every face. Kept in the option record.
int32_t KxAnalyticFaceFilter();
void KxSetAnalyticFaceFilter(int32_t filter);

// Stitching of the model's top-level bodies and free surfaces after an import ("-stitch"); the
// holes-and-stitching subsystem registers it. False when it failed or is not available.
using KxstitchFN = bool (*)(KxdbMODEL& model);
void KxRegisterStitcher(KxstitchFN fn); // upward slot
