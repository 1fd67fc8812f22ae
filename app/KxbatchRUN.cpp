#include "app/KxbatchRUN.h"

#include <fstream>
#include <memory>
#include <sys/stat.h>

#include "app/KxbatchOPTIONS.h"
#include "app/KxfileTYPES.h"
#include "app/KxncTEXT.h"
#include "app/KxpendingNAMES.h"
#include "app/KxprogMETER.h"
#include "app/KxsaveMODEL.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbMODEL.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbTYPES.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kStrReadDone = 62627; // "ファイル%1の読み込みが完了しました"

// The stitcher a higher layer registers (none yet): an upward hook.
KxstitchFN gStitcher = nullptr;

// The model of the batch run. It stays the current model until the process ends and is never
// destroyed at exit, where its entities could outlive the globals they refer to.
std::unique_ptr<KxdbMODEL>& BatchModelSlot()
{
    static auto* slot = new std::unique_ptr<KxdbMODEL>();
    return *slot;
}

void NotAvailable(const char* what, int32_t type, const std::u16string& path)
{
    KxGetMsgStream()
        .PutErrorTag()
        .PutText(what)
        .PutText(KxFileTypeName(type))
        .PutText(u" files is not available in this build: ")
        .PutText(path)
        .EndLine();
}

// The extension with its dot: the last four characters when the fourth-last is '.', else the
// last five.
std::u16string_view DottedExtension(const std::u16string& path)
{
    if (path.size() >= 4 && path[path.size() - 4] == u'.')
        return std::u16string_view(path).substr(path.size() - 4);
    if (path.size() >= 5)
        return std::u16string_view(path).substr(path.size() - 5);
    return path;
}

// The model sizes of the current-model holder cover whatever was read, whatever the reader: the
// relative tessellation accuracy and the exports take them.
void RefreshModelSizes(KxdbMODEL& model)
{
    KxModelHolder& holder = KxGetModelHolder();
    if (holder.model == &model)
        holder.modelSize = model.GetSize(holder.surfaceSize);
}

// The merge of the entities read into the model. With AcisSaaOnly they are only gathered.
bool MergeImported(KxdbMODEL& model, const KxfileTYPEentry& entry, KxreadRESULT& read, int32_t type)
{
    if (KxGetTransOptions().AcisSaaOnly)
        return true;
    if (!entry.merge) {
        KxGetMsgStream()
            .PutErrorTag()
            .PutText(u"Merging imported entities into the model is not available in this build")
            .EndLine();
        return false;
    }
    return entry.merge(model, read, type);
}

// Only regular files are read (links followed): a named pipe without a writer would wait for
// ever, a device such as /dev/zero never ends or reads as an empty file, a folder holds no model.
// A name that does not exist is left to the reader, which says that it cannot open it. False, with
// the reason on the message stream, for anything else.
bool RegularInputP(const std::u16string& path)
{
    struct stat st {
    };
    if (::stat(KxPathToNative(path).c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return true;
    const char16_t* what = S_ISDIR(st.st_mode)                          ? u"a folder"
                           : S_ISFIFO(st.st_mode)                       ? u"a named pipe"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? u"a device"
                           : S_ISSOCK(st.st_mode)                       ? u"a socket"
                                                                        : u"an unknown kind of file";
    KxGetMsgStream()
        .PutErrorTag()
        .PutText(KxInsertArg(KxLoadString(KxstrCannotOpenInput), path))
        .PutText(u" (")
        .PutText(what)
        .PutText(u", not a regular file)")
        .EndLine();
    return false;
}

bool ReadInput(KxdbMODEL& model, const std::u16string& path, std::vector<KxrPTR<KxdbTOPent>>* newEnts)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxprogMETER& meter = KxGetProgMeter();
    int32_t kind = KxFK_SINGLE;
    const int32_t type = KxGetFileType(path, &kind);
    if (type == KxFT_NONE) {
        ms.PutErrorTag().PutText(KxLoadString(KxstrUnknownType)).EndLine();
        return false;
    }
    if (!RegularInputP(path))
        return false;
    const KxfileTYPEentry& entry = KxFileTypeEntry(type);
    KxpendingNAMES names(50);
    KxreadRESULT read;

    if (type == KxFT_QRN) {
        // The native archive reads straight into the current model: no names, no merge.
        if (!std::ifstream(KxPathToNative(path), std::ios::binary).is_open()) {
            ms.PutText(KxInsertArg(KxLoadString(KxstrCannotOpenInput), path)).EndLine();
            return false;
        }
        if (!entry.reader) {
            NotAvailable("Reading ", type, path);
            return false;
        }
        const bool ok = entry.reader(model, path, DottedExtension(path), read, names);
        if (ok)
            ms.PutText(KxInsertArg(KxLoadString(kStrReadDone), path)).EndLine();
        else
            ms.PutText(KxLoadString(KxstrReadFailed)).PutText(u" ").PutText(path).EndLine();
        if (ok) {
            RefreshModelSizes(model);
            if (newEnts)
                *newEnts = std::move(read.newEnts);
        }
        return ok;
    }

    const bool list = kind == KxFK_LIST && (type == KxFT_IGES || type == KxFT_STEP || type == KxFT_ACIS);
    if (!entry.reader || (list && !entry.listReader.readAssembly)) {
        NotAvailable(list ? "Reading assembly lists of " : "Reading ", type, path);
        return false;
    }

    if (list) {
        if (meter.ActiveP() && entry.listReader.collectPartFiles) {
            std::vector<int64_t> sizes;
            if (entry.listReader.collectPartFiles(path, sizes))
                meter.SetPhasesForList(sizes, type);
        }
        if (!entry.listReader.readAssembly(model, path, entry.reader, read, names))
            return false;
        KxApplyPendingNames(names, model.NameTable());
        meter.EndAllPhases();
    } else {
        meter.SetPhasesByType(type);
        if (!entry.reader(model, path, DottedExtension(path), read, names))
            return false;
        // NC and STL make their entities themselves; nothing is renamed or merged.
        if (type == KxFT_NC || type == KxFT_STL) {
            if (newEnts)
                *newEnts = std::move(read.newEnts);
            return true;
        }
        if (type != KxFT_VRML)
            KxApplyPendingNames(names, model.NameTable());
    }

    if (!MergeImported(model, entry, read, type))
        return false;
    meter.EndPhase();
    if (KxGetTransOptions().StitchIn) {
        if (!gStitcher) {
            ms.PutErrorTag().PutText(u"Stitching is not available in this build").EndLine();
            return false;
        }
        if (!gStitcher(model))
            return false;
        meter.EndPhase();
    }
    if (newEnts)
        *newEnts = std::move(read.newEnts);
    return true;
}

} // namespace

int32_t KxAnalyticFaceFilter()
{
    return KxGetTransOptions().AnalyticFaceFilter;
}
void KxSetAnalyticFaceFilter(int32_t filter)
{
    KxGetTransOptions().AnalyticFaceFilter = filter;
}
void KxRegisterStitcher(KxstitchFN fn)
{
    gStitcher = fn;
}

bool KxReadBatchInput(KxdbMODEL& model, const std::u16string& path, std::optional<uint64_t> meterHandle,
                      std::vector<KxrPTR<KxdbTOPent>>* newEnts)
{
    if (meterHandle && *meterHandle != 0)
        KxGetProgMeter().SetOutputHandle(*meterHandle);
    if (!ReadInput(model, path, newEnts))
        return false;
    RefreshModelSizes(model);
    return true;
}

namespace
{

// A run whose reading or writing reported an error fails, also when it wrote its output: that file
// holds what could be read, which may not be all the input held. True when no error line was shown
// since `before`; otherwise says so.
bool NoErrorsSinceP(int before, const std::u16string& output)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    if (ms.ErrorLineCount() <= before)
        return true;
    ms.PutText(u"Errors were reported: ")
        .PutText(output)
        .PutText(u" holds only what could be read, and the run fails")
        .EndLine();
    return false;
}

} // namespace

int KxBatchRun(const KxbatchOPTIONS& options)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxprogMETER& meter = KxGetProgMeter();
    const int errorsBefore = ms.ErrorLineCount();

    auto model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    KxResetModelHolder(model.get());
    BatchModelSlot() = std::move(model);
    KxdbMODEL& m = *BatchModelSlot();

    KxModelHolder& holder = KxGetModelHolder();
    if (options.crvFineness)
        holder.curveQuality = *options.crvFineness;
    if (options.srfFineness)
        holder.surfaceQuality = *options.srfFineness;

    if (options.unitFlag != -1)
        m.SetUnit(KxUnitFromIgesFlag(options.unitFlag));

    if (options.meterHandle != 0) {
        if (options.inputFiles.size() <= 1) {
            const std::string problem = KxprogMETER::HandleProblem(options.meterHandle);
            if (!problem.empty()) {
                ms.PutErrorTag()
                    .PutText(u"Invalid progress meter descriptor ")
                    .PutText(std::to_string(options.meterHandle).c_str())
                    .PutText(u": ")
                    .PutText(problem.c_str())
                    .EndLine();
                return 1;
            }
            meter.SetOutput(options.meterHandle, options.outputFile);
        } else {
            ms.PutText(u"Progress meter only works when one file is in inputs").EndLine();
        }
    }

    for (const std::u16string& input : options.inputFiles) {
        // A meter whose caller has gone fails the run as a failed input does.
        if (!KxReadBatchInput(m, input) || meter.OutputFailedP()) {
            meter.Close();
            return 1;
        }
    }

    // A run that read nothing never replaces an output file with an empty model.
    if (options.inputFiles.empty() && !options.outputFile.empty()) {
        ms.PutErrorTag()
            .PutText(u"No input file in command line; nothing is written to ")
            .PutText(options.outputFile)
            .EndLine();
        meter.Close();
        return 1;
    }

    if (options.ncTol > 0.0) {
        if (!KxWriteNcCurveText(options.ncTol, options.outputFile)) {
            meter.Close();
            return 1;
        }
        meter.Finish();
        return !meter.OutputFailedP() && NoErrorsSinceP(errorsBefore, options.outputFile) ? 0 : 1;
    }

    if (options.tessAccRelative > 0.0) {
        const double acc = options.tessAccRelative * holder.surfaceSize;
        KxGetTransOptions().TessAccOut = acc;
        ms.PutInfoTag().PutText(u"Absolute tessAcc = ").PutReal(acc).EndLine();
    }

    if (options.outputFile.empty()) {
        ms.PutErrorTag().PutText(u"No output file name in command line").EndLine();
        meter.Close();
        return 1;
    }
    const bool saved = KxSaveModelFile(m, options.outputFile, true);
    if (!saved || meter.OutputFailedP())
        return 1;
    return NoErrorsSinceP(errorsBefore, options.outputFile) ? 0 : 1;
}
