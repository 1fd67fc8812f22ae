#include "translators/xt/KxxtREAD.h"

#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "import/KximportMERGE.h"
#include "model/KxdbTOPent.h"
#include "translators/xt/KxxtIMPORT.h"
#include "translators/xt/KxxtMODEL.h"

KxioRESULT KxXtReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                        KxreadRESULT& result, KxpendingNAMES* names)
{
    // Curve nodes warn from their evaluation, which the node methods reach without the reader at
    // hand: for the read the context's stream is this thread's stream.
    const KxmsgREDIRECT toContext(&io.messages);
    KxxtMODEL xt;
    const bool read = KxXtReadModel(io, xt, path);
    // Reading and conversion are a phase each; the merge that follows has the next one.
    io.progress.EndPhase();
    if (!read)
        return KxReadOutcome(false, result.io);
    KxxtCONVERTcounts counts;
    std::vector<KxrPTR<KxdbTOPent>> made;
    KxioRESULT converted = KxXtImport(io, model, xt, made, counts, names);
    result.io.Worsen(converted.status);
    for (KxioCHECK& c : converted.checks)
        result.io.checks.push_back(std::move(c));
    const KxtransOPTIONS& options = KxGetTransOptions();
    if (options.ReportOn) {
        if (options.ReportToStream)
            xt.WriteSummary(io.messages);
        else
            xt.WriteLogFile();
    }
    io.progress.EndPhase();
    for (auto& e : made)
        result.newEnts.push_back(std::move(e));
    // The input ended inside a record: what was read whole before it was converted.
    if (xt.CutShortP())
        KxImportCutShort(io.messages, result.io, u"XT", path,
                         xt.fileKind == 1 ? KxCutByteText(xt.cutAt) : KxCutLineText(xt.cutAt));
    return KxReadOutcome(KxImportMadeSomethingP(io.messages, result, xt.CountFaces() > 0, path), result.io);
}
