/*
 * Reads an IGES file into a context and registers that reader for the IGES file type. The
 * registered reader fills a fresh context, prints or logs the summary when reports are on, passes
 * on the own-file mark and reports independent curves that cannot be converted. Messages go to the
 * shared message stream. The model receives nothing, so even a completed read ends in a reported
 * failure.
 */
#include "iges/KxigesIMPORT.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>

#include "app/KxfileTYPES.h"
#include "app/KximportDRIVER.h"
#include "app/KxprogMETER.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "iges/KxigesCONTEXT.h"
#include "iges/KxigesENT.h"

namespace
{
void Report(const KxigesCONTEXT& ctx, const std::u16string& path)
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    if (!t.ReportOn)
        return;
    if (t.ReportToStream)
        ctx.summary.Print(KxGetMsgStream(), path);
    else
        ctx.summary.WriteLog(path);
}
} // namespace

bool KxIgesReadIntoContext(KxigesCONTEXT& ctx, const std::u16string& path)
{
    const int estimate = KxIgesEstimateEntityCount(path);
    std::ifstream in(KxPathToNative(path), std::ios::binary);
    if (!in.is_open())
        return KxReportUnopenedInput(path);
    ctx.inputSize = KxGetFileSize(path);
    KxIgesReadFile(ctx, in, path, estimate);
    KxGetProgMeter().EndPhase();
    // An early end is reported but does not fail the read by itself: the result depends on the
    // error flag alone, so a truncated file can still reach the summary.
    if (ctx.incomplete)
        KxGetMsgStream()
            .PutErrorTag()
            .PutText(u"The IGES file ends before its terminate record; the import is incomplete: ")
            .PutText(path)
            .EndLine();
    return !ctx.error;
}

bool KxIgesCurvesToDb(KxigesCONTEXT& ctx, KxdbMODEL&)
{
    int64_t curves = 0;
    for (int i = 1; i < ctx.TableSize(); ++i) {
        const KxigesAent* e = ctx.At(i);
        // A nonzero subordinate switch marks a curve that belongs to another entity; those, unread
        // curves and types from the placeholder mark upward are not counted.
        if (e->CrvP() && e->readOk && e->SubordinateSwitch() == 0 && e->type < kIgesPlaceholderMark)
            ++curves;
    }
    if (curves == 0)
        return true;
    // The 64-bit count is capped at INT32_MAX before it is narrowed for PutInt.
    KxGetMsgStream()
        .PutErrorTag()
        .PutText(
            u"IGES curves cannot become model curves in this build (the model holds no free curves yet); "
            u"curves not converted: ")
        .PutInt(static_cast<int>(std::min<int64_t>(curves, INT32_MAX)))
        .EndLine();
    return false;
}

void KxRegisterIgesTranslator()
{
    KxRegisterFileReader(KxFT_IGES, [](KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                                       KxreadRESULT& result, KxpendingNAMES&) {
        KxigesCONTEXT ctx;
        const bool read = KxIgesReadIntoContext(ctx, path);
        if (read)
            Report(ctx, path);
        result.ownFile = ctx.ownFile;
        if (read)
            KxIgesCurvesToDb(ctx, model);
        // The IGES entities are read; the conversion into model entities is not part of this
        // build, so the import must not claim success.
        if (read)
            KxGetMsgStream()
                .PutErrorTag()
                .PutText(u"Conversion of IGES entities into the model is not available in this build: ")
                .PutText(path)
                .EndLine();
        return false;
    });
}
