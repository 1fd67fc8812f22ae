/*
 * Opens an NC program on disk, hands the stream to KxNcReadStream and turns the outcome into the
 * common read result.
 */
#include "translators/nc/KxncREAD.h"

#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "import/KximportMERGE.h"
#include "model/KxdbTOPent.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "translators/nc/KxncLN.h"

#include <fstream>

bool KxNcReadCurves(const KxioCONTEXT& io, KxdbMODEL& model, std::u16string_view path,
                    std::vector<KxrPTR<KxdbTOPent>>& out, KxioRESULT* status)
{
    out.clear();
    // Binary mode passes CR and CR LF to the stream reader as they stand in the file.
    std::ifstream in(KxPathToNative(path), std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        io.messages.PutErrorTag().PutText(KxInsertArg(KxLoadString(KxstrCannotOpenInput), path)).EndLine();
        io.progress.EndPhase();
        return false;
    }
    return KxNcReadStream(io, model, in, path, out, status);
}

KxioRESULT KxNcReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                        KxreadRESULT& result)
{
    std::vector<KxrPTR<KxdbTOPent>> curves;
    KxioRESULT status;
    const bool read = KxNcReadCurves(io, model, path, curves, &status);
    // Taken over before read is tested, so a failed read still carries its status: a program
    // ending in a bare G fails and is also reported as cut short.
    KxImportTakeIo(result, std::move(status), u"NC", path);
    if (!read)
        return KxReadOutcome(false, result.io);
    result.newEnts.insert(result.newEnts.end(), curves.begin(), curves.end());
    return KxReadOutcome(KxImportMadeSomethingP(result, true, path), result.io);
}
