#include "app/KxfileTYPES.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxstr.h"
#include "platform/KxoutputFILE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

namespace
{

struct ExtRule {
    std::u16string_view ext;
    int32_t type;
    int32_t kind;
};

// In table order: the first match decides.
constexpr ExtRule kExtRules[] = {
    {u"igs", KxFT_IGES, KxFK_SINGLE},    {u"iges", KxFT_IGES, KxFK_SINGLE},
    {u"igsa", KxFT_IGES, KxFK_LIST},     {u"stp", KxFT_STEP, KxFK_SINGLE},
    {u"step", KxFT_STEP, KxFK_SINGLE},   {u"stpa", KxFT_STEP, KxFK_LIST},
    {u"vda", KxFT_VDA, KxFK_SINGLE},     {u"vda-fs", KxFT_VDA, KxFK_SINGLE},
    {u"sat", KxFT_ACIS, KxFK_SINGLE},    {u"sab", KxFT_ACIS, KxFK_SINGLE},
    {u"asat", KxFT_ACIS, KxFK_ACIS_ASM}, {u"asab", KxFT_ACIS, KxFK_ACIS_ASM},
    {u"saa", KxFT_ACIS, KxFK_LIST},      {u"x_t", KxFT_XT, KxFK_SINGLE},
    {u"x_b", KxFT_XT, KxFK_SINGLE},      {u"xmt_bin", KxFT_XT, KxFK_SINGLE},
    {u"xmt_txt", KxFT_XT, KxFK_SINGLE},  {u"nc", KxFT_NC, KxFK_SINGLE},
    {u"iso", KxFT_NC, KxFK_SINGLE},      {u"qrn", KxFT_QRN, KxFK_SINGLE},
    {u"wrl", KxFT_VRML, KxFK_SINGLE},    {u"vrml", KxFT_VRML, KxFK_SINGLE},
    {u"stl", KxFT_STL, KxFK_SINGLE},
};

constexpr std::u16string_view kFilters[] = {
    u"Iges Files (*.igs;*.iges)|*.igs;*.iges|",
    u"Step (AP203/AP214) Files (*.stp;*.step)|*.stp;*.step|",
    u"Vda-fs Files (*.vda;*.vda-fs)|*.vda;*.vda-fs|",
    u"Acis Files (*.sat;*.sab;*.asat;*.asab;*.saa)|*.sat;*.sab;*.asat;*.asab;*.saa|",
    u"Parasolid Files (*.x_t;*.xmt_txt;*.x_b;*.xmt_bin)|*.x_t;*.xmt_txt;*.x_b;*.xmt_bin|",
    u"Nc-GCode Files (*.nc;*.iso)|*.nc;*.iso|",
    u"Quorlin Files (*.qrn)|*.qrn|",
    u"VRML Files (*.wrl;*.vrml)|*.wrl;*.vrml|",
    u"Stereolithography Files (*.stl)|*.stl|",
};

constexpr const char* kTypeNames[] = {"IGES", "STEP",    "VDA-FS", "ACIS", "Parasolid XT",
                                      "NC",   "Quorlin", "VRML",   "STL"};

// The file-type table: the registry of readers and writers by type, one for the program.
// KxRestoreFileTypeTable resets it for tests.
struct Table {
    std::array<KxfileTYPEentry, 9> entries;
    KxfileWRITER dxfWriter;
    bool builtinsDone = false;
    void (*registrar)() = nullptr;
    int32_t lastOpenType = 0; // the "OpenFile" setting: the type last chosen to open
};

Table& TheTable()
{
    static Table table;
    return table;
}

Table& ReadyTable()
{
    Table& t = TheTable();
    if (!t.builtinsDone) {
        t.builtinsDone = true;
        if (t.registrar)
            t.registrar();
    }
    return t;
}

bool ValidType(int32_t type)
{
    return type >= 0 && type <= 8;
}

} // namespace

int32_t KxGetFileType(std::u16string_view path, int32_t* kind)
{
    if (kind)
        *kind = KxFK_SINGLE;
    const KxsplitPATH parts = KxSplitPath(path);
    if (!parts.name || !parts.ext)
        return KxFT_NONE;
    for (const ExtRule& rule : kExtRules) {
        if (KxWstrSameNoCaseP(*parts.ext, rule.ext)) {
            if (kind)
                *kind = rule.kind;
            return rule.type;
        }
    }
    return KxFT_NONE;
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

bool KxWriteOutputFile(const std::u16string& path, const std::function<int(std::ostream&)>& write,
                       int quietStatus)
{
    KxoutputFILE file(KxPathToNative(path));
    if (!file.Open()) {
        KxGetMsgStream().PutText(KxInsertArg(KxLoadString(KxstrCannotOpenOutput), path)).EndLine();
        KxGetProgSink().EndPhase();
        return false;
    }
    const int status = write(file.Stream());
    if (status != 0 || !file.Commit()) {
        if (status != quietStatus)
            KxReportWriteFailure(path, file.Error());
        file.Abandon();
        return false;
    }
    return true;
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
    return ValidType(type) ? kFilters[type] : std::u16string_view{};
}

const char* KxFileTypeName(int32_t type)
{
    return ValidType(type) ? kTypeNames[type] : "unknown";
}

int32_t KxLastOpenType()
{
    return TheTable().lastOpenType;
}
void KxSetLastOpenType(int32_t type)
{
    TheTable().lastOpenType = type;
}

void KxRegisterFileReader(int32_t type, KxpartREADER reader)
{
    if (ValidType(type))
        ReadyTable().entries[static_cast<std::size_t>(type)].reader = std::move(reader);
}

void KxRegisterFileWriter(int32_t type, KxfileWRITER writer)
{
    if (ValidType(type))
        ReadyTable().entries[static_cast<std::size_t>(type)].writer = std::move(writer);
}

void KxRegisterSelectionWriter(int32_t type, KxselWRITER writer)
{
    if (ValidType(type))
        ReadyTable().entries[static_cast<std::size_t>(type)].selWriter = std::move(writer);
}

void KxRegisterListReader(int32_t type, KxlistREADER reader)
{
    if (ValidType(type))
        ReadyTable().entries[static_cast<std::size_t>(type)].listReader = std::move(reader);
}

void KxRegisterImportMerge(int32_t type, KximportMERGE merge)
{
    if (ValidType(type))
        ReadyTable().entries[static_cast<std::size_t>(type)].merge = std::move(merge);
}

bool KxDxfPathP(std::u16string_view path)
{
    const KxsplitPATH parts = KxSplitPath(path);
    return parts.name && parts.ext && KxWstrSameNoCaseP(*parts.ext, u"dxf");
}

void KxRegisterDxfWriter(KxfileWRITER writer)
{
    ReadyTable().dxfWriter = std::move(writer);
}

const KxfileWRITER& KxDxfWriter()
{
    return ReadyTable().dxfWriter;
}

const KxfileTYPEentry& KxFileTypeEntry(int32_t type)
{
    static const KxfileTYPEentry kNone;
    Table& t = ReadyTable();
    return ValidType(type) ? t.entries[static_cast<std::size_t>(type)] : kNone;
}

void KxClearFileTypeTable()
{
    Table& t = TheTable();
    t.entries = {};
    t.dxfWriter = nullptr;
    t.builtinsDone = true;
}

void KxSetBuiltinTranslators(void (*registrar)())
{
    Table& t = TheTable();
    t.registrar = registrar;
    t.entries = {};
    t.builtinsDone = false;
}

void KxRestoreFileTypeTable()
{
    Table& t = TheTable();
    t.entries = {};
    t.dxfWriter = nullptr;
    t.builtinsDone = false;
}
