// ACIS assembly files (".asat" text, ".asab" binary) written and read through the kernel layer's
// model list (kernel/KxacisASSEMBLY.h), in this program's own form.
//
// Writing: each definition (KxdbINSTgroup) becomes one model, converted once however often it is
// placed: its parts as the model's document, its sub-occurrences as references with their
// placements and names. Each top-level occurrence becomes a top-level entry with its placement,
// name and colour; the colours that sub-occurrences have along their draw paths become component
// colours. Reading builds the same: one group per model (read once), one occurrence per reference
// and per top-level entry. References that place a model in itself, or nest deeper than
// kKxacisAsmMaxDepth, are left out with a warning.
#pragma once

#include "app/KxfileTYPES.h"

#include <string>

class KxdbMODEL;
struct KxreadRESULT;
struct KxpendingNAMES;

// Writes the model's assembly structure; through a temporary file renamed over path.
KxioRESULT KxAcisWriteAssembly(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path);

// Reads an assembly file; result.newEnts receives one occurrence per top-level entry. Failed when
// the file cannot be opened or restored.
KxioRESULT KxAcisReadAssemblyFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                                  KxreadRESULT& result, KxpendingNAMES& names);

// Whether the path names an ACIS assembly file (".asat" or ".asab", any letter case).
bool KxAcisAssemblyPathP(const std::u16string& path);
