// The batch run: a fresh model, every input file read into it by its type, then the output file
// written by its type (or, with "-ncTol", the model's curves as text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KxrCOUNT.h"

class KxdbMODEL;
class KxdbTOPent;
struct KxbatchOPTIONS;
struct KxreadRESULT;

// 0 success, 1 failure (a failed input, a failed output, no output name, or an error line shown
// during the run: the output is then written with what could be read, and the run still fails).
int KxBatchRun(const KxbatchOPTIONS& options);

// Reads one input file into the model by its type. A given handle replaces the progress meter's
// record descriptor; newEnts, when given, receives the new top-level entities. False when the file
// could not be read; the reason is on the message stream.
bool KxReadBatchInput(KxdbMODEL& model, const std::u16string& path, std::optional<uint64_t> meterHandle = {},
                      std::vector<KxrPTR<KxdbTOPent>>* newEnts = nullptr);

// The analytic face filter of the analytic recognition of faces: only the face with this running
// number gets an analytic form; -2 means every face. Kept in the option record.
int32_t KxAnalyticFaceFilter();
void KxSetAnalyticFaceFilter(int32_t filter);

// Stitching of the model's top-level bodies and free surfaces after an import ("-stitch"); the
// holes-and-stitching subsystem registers it. False when it failed or is not available.
using KxstitchFN = bool (*)(KxdbMODEL& model);
void KxRegisterStitcher(KxstitchFN fn); // upward slot
