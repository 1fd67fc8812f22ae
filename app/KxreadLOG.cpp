#include "app/KxreadLOG.h"

#include "app/KxfileTYPES.h"
#include "foundation/KxmsgSTREAM.h"
#include "platform/KxoutputFILE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <filesystem>
#include <string>

bool KxWriteReadLog(std::u16string_view sourcePath, std::u16string_view logName,
                    const std::function<void(KxmsgSTREAM&)>& write)
{
    const KxsplitPATH parts = KxSplitPath(sourcePath);
    const std::u16string logPath = parts.folder.value_or(u"") + std::u16string(logName);
    KxoutputFILE out{std::filesystem::path(KxPathToNative(logPath))};
    bool written = out.Open();
    if (written) {
        KxmsgSTREAM log(&out.Stream());
        write(log);
        log.Flush();
        written = out.Commit();
    }
    KxmsgSTREAM& ms = KxGetMsgStream();
    if (!written) {
        KxReportCannotOpenOutput(logPath, out.Error());
        return false;
    }
    ms.PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).PutText(u" ").PutText(logPath).EndLine();
    return true;
}
