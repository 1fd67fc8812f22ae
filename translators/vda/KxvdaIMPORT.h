// The conversion of a VDA-FS file's entities (KxvdaMODEL.h) into the model.
#pragma once

#include <vector>

#include "app/KxfileTYPES.h"
#include "foundation/KxrCOUNT.h"

class KxdbMODEL;
class KxdbTOPent;
class KxvdaREADER;
struct KxpendingNAMES;

// The conversion of every valid entity of the reader (after ReadRecords) into the model; the
// top-level entities made are appended to out.
KxioRESULT KxVdaImport(const KxioCONTEXT& io, KxdbMODEL& model, KxvdaREADER& reader, KxpendingNAMES& names,
                       std::vector<KxrPTR<KxdbTOPent>>& out);
