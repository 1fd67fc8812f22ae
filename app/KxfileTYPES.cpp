#include "app/KxfileTYPES.h"

#include "app/KxformatDESC.h"

#include <filesystem>
#include <system_error>

#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxstr.h"
#include "platform/KxoutputFILE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

KxioCONTEXT KxGlobalIoContext()
{
    return {KxGetMsgStream(), KxGetProgSink()};
}

KxioRESULT KxReadOutcome(bool ok, KxioRESULT& io)
{
    if (!ok && io.status < KxioSTATUS::NothingConverted)
        io.Worsen(KxioSTATUS::Failed);
    KxioRESULT out = std::move(io);
    io = {};
    io.status = out.status;
    return out;
}

KxioRESULT KxOutcome(bool ok, KxioSTATUS otherwise)
{
    KxioRESULT r;
    if (!ok)
        r.Worsen(otherwise);
    return r;
}

int32_t KxGetFileType(std::u16string_view path, int32_t* kind)
{
    if (kind)
        *kind = KxFK_SINGLE;
    const KxsplitPATH parts = KxSplitPath(path);
    if (!parts.name || !parts.ext)
        return KxFT_NONE;
    for (const KxformatDESC* f : KxFormats()) {
        for (const KxformatEXT& rule : f->extensions) {
            if (KxWstrSameNoCaseP(*parts.ext, rule.ext)) {
                if (kind)
                    *kind = rule.kind;
                return f->type;
            }
        }
    }
    return KxFT_NONE;
}

std::u16string KxWithDefaultExtension(std::u16string path, const char16_t* ext)
{
    const KxsplitPATH parts = KxSplitPath(path);
    if (ext && *ext && parts.name && !parts.name->empty() && !parts.ext) {
        path += u'.';
        path += ext;
    }
    return path;
}

KxsplitPATH KxSplitPath(std::u16string_view path)
{
    KxsplitPATH out;
    const std::size_t sep = path.find_last_of(u"/\\");
    std::u16string_view rest = path;
    if (sep != std::u16string_view::npos) {
        out.folder = std::u16string(path.substr(0, sep + 1));
        rest = path.substr(sep + 1);
    }
    if (path.empty())
        return out;
    const std::size_t dot = rest.find_last_of(u'.');
    if (dot == std::u16string_view::npos) {
        out.name = std::u16string(rest);
    } else {
        out.name = std::u16string(rest.substr(0, dot));
        out.ext = std::u16string(rest.substr(dot + 1));
    }
    return out;
}

bool KxValidPathCharP(char16_t c)
{
    if (c < 0x20 || c == 0x7F)
        return false;
    return std::u16string_view(u"<>:\"/\\|?*").find(c) == std::u16string_view::npos;
}

std::string KxPathToNative(std::u16string_view path)
{
    return KxU16ToNative(path);
}

void KxReportWriteFailure(std::u16string_view path, std::string_view reason)
{
    constexpr int kStrWriteFailed = 62514; // "ファイルの書き込みに失敗しました"
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutErrorTag().PutText(KxLoadString(kStrWriteFailed)).PutText(u" ").PutText(path);
    if (!reason.empty())
        ms.PutText(u" (").PutText(KxUtf8ToU16(reason)).PutText(u")");
    ms.EndLine();
}

void KxReportNothingConverted(KxmsgSTREAM& ms, std::u16string_view path)
{
    ms.PutErrorTag()
        .PutText(u"Nothing could be converted from the geometry of the file: ")
        .PutText(path)
        .EndLine();
}

KxioRESULT KxNothingToWrite(KxmsgSTREAM& ms, std::u16string_view path)
{
    constexpr int kStrNothingToWrite = 69600; // "書き出すものがないため、ファイル%1には何も書き込みません"
    ms.PutErrorTag().PutText(KxInsertArg(KxLoadString(kStrNothingToWrite), path)).EndLine();
    return KxOutcome(false, KxioSTATUS::NothingConverted);
}

void KxReportCannotOpenOutput(std::u16string_view path, std::string_view reason)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutErrorTag();
    ms.PutText(KxInsertArg(KxLoadString(KxstrCannotOpenOutput), path));
    if (!reason.empty())
        ms.PutText(u" (").PutText(KxUtf8ToU16(reason)).PutText(u")");
    ms.EndLine();
}

KxioRESULT KxWriteOutputFile(const std::u16string& path,
                             const std::function<KxioRESULT(std::ostream&)>& write)
{
    KxoutputFILE file(KxPathToNative(path));
    if (!file.Open()) {
        KxReportCannotOpenOutput(path, file.Error());
        KxGetProgSink().EndPhase();
        return KxOutcome(false);
    }
    KxioRESULT result = write(file.Stream());
    if (!result.OkP() || !file.Commit()) {
        if (result.OkP() || result.status == KxioSTATUS::Failed) {
            const std::string reason = file.Error();
            KxReportWriteFailure(path, reason.empty() ? result.failure : reason);
        }
        // An output with nothing in it keeps its status: the run says nothing was converted.
        if (result.status != KxioSTATUS::NothingConverted)
            result.Worsen(KxioSTATUS::Failed);
        file.Abandon();
    }
    return result;
}

void KxPutWrittenCount(std::u16string_view what, int64_t n)
{
    if (n <= 0)
        return;
    const std::string digits = std::to_string(n);
    KxGetMsgStream()
        .PutInfoTag()
        .PutText(what)
        .PutText(u": ")
        .PutText(std::u16string(digits.begin(), digits.end()))
        .EndLine();
}

int64_t KxGetFileSize(std::u16string_view path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::path(KxPathToNative(path)), ec);
    if (ec)
        return -1;
    return static_cast<int64_t>(size);
}

std::u16string_view KxOpenFilter(int32_t type)
{
    const KxformatDESC* f = KxFormatOf(type);
    return f ? std::u16string_view(f->openFilter) : std::u16string_view{};
}

const char* KxFileTypeName(int32_t type)
{
    const KxformatDESC* f = KxFormatOf(type);
    return f ? f->name : "unknown";
}
