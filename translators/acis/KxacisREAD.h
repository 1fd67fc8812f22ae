// The ACIS read entry: a SAT or SAB file is restored by the kernel layer (kernel/) and converted
// into model entities (translators/acis/KxacisIMPORT.h); an assembly file (".asat", ".asab") is
// read through translators/acis/KxasmACIS.h.
#pragma once

#include "app/KxfileTYPES.h"
#include "foundation/KxrCOUNT.h"
#include "translators/acis/KxacisIMPORT.h"

#include <string>
#include <string_view>
#include <vector>

class KxdbMODEL;
class KxdbTOPent;
struct KxpendingNAMES;

// Restores bytes (SAT or SAB) and converts them into out; false when the restore failed (info.io
// is cut short then when the file ends inside its header). Every record the restore passed over is
// a warning and an item of info.io. With file, the reading line naming it comes first, and the
// parsed line (or the read-failed line naming it) follows the restore.
bool KxAcisReadBytes(const KxioCONTEXT& io, KxdbMODEL& model, std::string_view bytes,
                     std::vector<KxrPTR<KxdbTOPent>>& out, KxacisIMPORTinfo& info,
                     const std::u16string* file = nullptr);

// The read entry of the descriptor: reads, converts, prints the summary with "-logacis". The
// answer is cut short when the file ends before its data does (an error line names the file; what
// came before the cut is kept), nothing converted when the file held records and none became an
// entity, failed when it could not be read; every record or entity passed over with a warning is a
// check item. An assembly file is read through KxAcisReadAssemblyFile; the names of its
// occurrences that the model already uses go to names (when given) for the import's final renaming.
KxioRESULT KxAcisReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                          KxreadRESULT& result, KxpendingNAMES* names = nullptr);
