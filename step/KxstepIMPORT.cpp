/*
 * Registers a reader for KxFT_STEP that hands the path on to KxStepImportFile. There
 * KxStepReadFile fills a local reading model, and the translator options decide whether its report
 * goes to the message stream or to a log. The KxdbMODEL and KxreadRESULT arguments are left
 * untouched.
 */
#include "step/KxstepIMPORT.h"

#include "app/KxfileTYPES.h"
#include "app/KximportDRIVER.h"
#include "app/KxprogMETER.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "step/KxstepMODEL.h"

#include <filesystem>
#include <fstream>

bool KxStepReadFile(KxstepMODEL& reading, const std::u16string& path)
{
    const std::filesystem::path native(KxPathToNative(path));
    const int estimate = KxStepEstimateEntityCount(native);
    std::ifstream in(native, std::ios::binary);
    // A negative estimate is handled like a stream that did not open, so ReadFile gets only a
    // count of zero or more.
    if (estimate < 0 || !in)
        return KxReportUnopenedInput(path);
    reading.ReadFile(in, path, estimate, KxGetFileSize(path));
    // Ended before ErrorP is asked, so a read that returns with errors closes its phase too.
    KxGetProgMeter().EndPhase();
    return !reading.ErrorP();
}

bool KxStepImportFile(KxdbMODEL&, const std::u16string& path, KxreadRESULT&)
{
    KxstepMODEL reading;
    if (!KxStepReadFile(reading, path))
        return false;
    const KxtransOPTIONS& options = KxGetTransOptions();
    if (options.ReportOn) {
        if (options.ReportToStream)
            reading.PrintSummary(KxGetMsgStream(), 0);
        else
            reading.WriteLog(0);
    }
    KxGetMsgStream()
        .PutErrorTag()
        .PutText(u"Conversion of STEP entities into the model is not available in this build: ")
        .PutText(path)
        .EndLine();
    return false;
}

void KxRegisterStepTranslator()
{
    KxRegisterFileReader(KxFT_STEP, [](KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                                       KxreadRESULT& result,
                                       KxpendingNAMES&) { return KxStepImportFile(model, path, result); });
}
