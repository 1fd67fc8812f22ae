#include "app/KxconsoleMAIN.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/CQuorlinApp.h"
#include "app/KxappINFO.h"
#include "app/KxbatchOPTIONS.h"
#include "app/KxbatchRUN.h"
#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnextTOKEN.h"
#include "foundation/Kxstr.h"
#include "platform/KxoutputFILE.h"
#include "platform/KxwideTEXT.h"

namespace
{

// Messages to standard output, one line at a time.
void AttachConsole()
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.SetConsole(&std::cout);
    ms.SetLineMode(true);
}

// The batch on the options after the first token (and the log file name): 0 success, 1 failure.
int RunBatch(std::u16string_view commandLine, std::u16string_view options)
{
    KxbatchOPTIONS opts;
    if (!KxParseOptions(opts, options)) {
        KxPrintUsage();
        return 1;
    }
    KxSetAnalyticFaceFilter(opts.analyticFaceFilter);
    KxPrintBanner();
    KxGetMsgStream().PutText(commandLine).EndLine();
    KxApplyBatchOptions(opts, KxGetTransOptions());
    // The progress records go to a pipe of the calling process: a vanished reader must give a
    // failed write (ending the run with status 1), not a signal.
    if (opts.meterHandle != 0)
        std::signal(SIGPIPE, SIG_IGN);
    return KxBatchRun(opts);
}

} // namespace

void KxPrintBanner()
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string rule(61, u'=');
    const std::u16string name = KxGetVersionedNameW();
    ms.PutText(rule).EndLine();
    ms.PutText(u"| File processor: ").PutText(name).PutText(u"  (x64)                      |").EndLine();
    ms.PutText(u"|       - The Quorlin Viewer/Translator suite.              |").EndLine();
    ms.PutText(u"| Build Date: ")
        .PutText(KxUtf8ToU16(kKxBuildDate))
        .PutText(u".   (")
        .PutText(KxUtf8ToU16(kKxBuildNumber))
        .PutText(u")                         |")
        .EndLine();
    ms.PutText(u"| Visit ")
        .PutText(KxUtf8ToU16(kKxWebAddress))
        .PutText(u" for more information.        |")
        .EndLine();
    ms.PutText(rule).EndLine();
}

KxconsoleRESULT KxConsoleMain(CQuorlinApp& app, std::u16string_view commandLine)
{
    KxconsoleRESULT result;
    std::size_t pos = 0;
    while (pos < commandLine.size() && KxAsciiSpaceP(commandLine[pos]))
        ++pos;
    if (pos >= commandLine.size() || commandLine[pos] != u'-')
        return result;

    std::size_t end = pos;
    while (end < commandLine.size() && !KxAsciiSpaceP(commandLine[end]))
        ++end;
    const std::u16string_view first = commandLine.substr(pos, end - pos);

    if (KxWstrSameNoCaseP(first, u"-console")) {
        result.endProgram = true;
        result.message = u"Hit OK to terminate.";
        AttachConsole();
        result.exitStatus = RunBatch(commandLine, commandLine.substr(end));
        std::cout.flush();
        return result;
    }

    if (KxWstrSameNoCaseP(first, u"-log")) {
        result.endProgram = true;
        result.exitStatus = 1;
        std::size_t cursor = end;
        const std::u16string logName = KxNextToken(commandLine, cursor);
        if (logName.empty()) {
            result.message = u"Missing log file name after -log.";
            return result;
        }
        if (logName.front() == u'-') {
            result.message = u"Log file name cannot start with -";
            return result;
        }
        // The log is written as the run goes, so that a run that is stopped leaves its messages.
        auto file = std::make_unique<KxoutputFILE>(KxPathToNative(logName), KxoutputMODE::Progressive);
        if (!file->Open()) {
            result.message = u"cannot open output log file: " + logName;
            return result;
        }
        // The message stream writes into the log file until the run ends.
        KxGetMsgStream() = KxmsgSTREAM(&file->Stream());
        result.exitStatus = RunBatch(commandLine, commandLine.substr(cursor));
        KxResetMsgStream();
        if (!file->Commit()) {
            // The messages did not all reach the log: the run cannot be trusted.
            result.exitStatus = 1;
            result.message =
                u"cannot write output log file: " + logName + u" (" + KxUtf8ToU16(file->Error()) + u")";
        }
        return result;
    }

    if (KxWstrSameNoCaseP(first, u"-help") || KxWstrSameNoCaseP(first, u"-h")) {
        result.endProgram = true;
        AttachConsole();
        KxPrintUsage();
        KxmsgSTREAM& ms = KxGetMsgStream();
        ms.EndLine();
        ms.PutText(u"Hit any key to continue ...").EndLine();
        std::cout.flush();
        (void)std::getchar();
        return result;
    }

    if (KxWstrSameNoCaseP(first, u"-GenericRenderer"))
        app.UseGenericRenderer = true;
    return result;
}
