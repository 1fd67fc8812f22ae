// The IGES read entry: reads the file into its file model (KxigesMODEL) and converts its entities
// into the model (KxIgesImport), which reports the processing summary.
#pragma once

#include <string>

#include "app/KxfileTYPES.h"

class KxdbMODEL;
class KxigesMODEL;
struct KxpendingNAMES;

// Reads path into the file model (estimate, open, read, summary). Failed when the file cannot be
// opened or reading broke off, cut short when it ends before its terminate record.
KxioRESULT KxIgesReadModel(KxigesMODEL& ctx, const std::u16string& path);

// Reads the file at path into the model: its new top-level entities, whether it holds blanked
// entities and whether this program wrote it go into result. Cut short when the file ends early
// or a file it names is lost, nothing converted when it holds geometry and gave nothing.
KxioRESULT KxIgesReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                          KxreadRESULT& result, KxpendingNAMES& names);
