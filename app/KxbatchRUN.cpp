#include "app/KxbatchRUN.h"

#include <fstream>
#include <memory>
#include <sys/stat.h>

#include "app/KxbatchOPTIONS.h"
#include "app/KxcheckSUMMARY.h"
#include "app/KxfileTYPES.h"
#include "app/KxformatDESC.h"
#include "app/KxpendingNAMES.h"
#include "app/KxprogMETER.h"
#include "app/KxsaveMODEL.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxcheckNOTE.h"
#include "foundation/KxfailTEXT.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbMODEL.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "tessellation/KxtessKEEP.h"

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

void NotAvailable(const char* what, const KxformatDESC& format, const std::u16string& path)
{
    KxGetMsgStream()
        .PutErrorTag()
        .PutText(what)
        .PutText(format.name)
        .PutText(u" files is not available in this build: ")
        .PutText(path)
        .EndLine();
}

KxioRESULT Status(KxioSTATUS status)
{
    KxioRESULT r;
    r.Worsen(status);
    return r;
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
KxioRESULT MergeImported(const KxioCONTEXT& io, KxdbMODEL& model, const KxformatDESC& format,
                         KxreadRESULT& read)
{
    if (KxGetTransOptions().AcisSaaOnly)
        return {};
    if (!format.merge) {
        io.messages.PutErrorTag()
            .PutText(u"Merging imported entities into the model is not available in this build")
            .EndLine();
        return Status(KxioSTATUS::Failed);
    }
    return format.merge(io, model, read, format.type);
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

// The worse of two results, the check lists joined.
void Join(KxioRESULT& into, KxioRESULT from)
{
    into.Worsen(from.status);
    for (KxioCHECK& c : from.checks)
        into.checks.push_back(std::move(c));
}

// An input that leaves nothing in the model (no face, facet, point or curve among the entities it
// gave, after the merge has dropped what it could not keep) converted nothing, whatever the reader
// said: the run ends before an output with nothing in it is written. True when that is so.
bool LeftNothingP(const KxioCONTEXT& io, const KxdbMODEL& model, const KxreadRESULT& read,
                  const std::u16string& path, KxioRESULT& r, KxreadEMPTY empty)
{
    // The window's read adds what there is, nothing included.
    if (empty == KxreadEMPTY::AddsNothing)
        return false;
    // A run that writes the assembly structure alone reads the tree without its geometry.
    if (KxGetTransOptions().AcisSaaOnly && !read.newEnts.empty())
        return false;
    // Drawing sheets are a model of their own, although their entities are in no body.
    if (!model.GetDrawings().empty())
        return false;
    int64_t elements = 0;
    for (const KxrPTR<KxdbTOPent>& e : read.newEnts)
        if (e)
            elements += e->ElementCount();
    if (elements > 0)
        return false;
    KxReportNothingConverted(io.messages, path);
    r.Worsen(KxioSTATUS::NothingConverted);
    return true;
}

// The native archive reads straight into the current model: no names, no merge; its own lines.
KxioRESULT ReadIntoCurrent(const KxioCONTEXT& io, KxdbMODEL& model, const KxformatDESC& format,
                           const std::u16string& path, KxreadRESULT& read, KxreadEMPTY empty)
{
    KxmsgSTREAM& ms = io.messages;
    if (!std::ifstream(KxPathToNative(path), std::ios::binary).is_open()) {
        ms.PutText(KxInsertArg(KxLoadString(KxstrCannotOpenInput), path)).EndLine();
        return Status(KxioSTATUS::Failed);
    }
    if (!format.reader) {
        NotAvailable("Reading ", format, path);
        return Status(KxioSTATUS::Refused);
    }
    KxpendingNAMES names(50);
    KxioRESULT r = format.reader(io, model, path, DottedExtension(path), read, names);
    Join(r, std::move(read.io));
    if (KxReadGaveModelP(r) && LeftNothingP(io, model, read, path, r, empty))
        return r;
    if (KxReadGaveModelP(r)) {
        ms.PutText(KxInsertArg(KxLoadString(kStrReadDone), path)).EndLine();
        RefreshModelSizes(model);
    } else {
        ms.PutText(KxLoadString(KxstrReadFailed)).PutText(u" ").PutText(path).EndLine();
    }
    return r;
}

// The read of one file or assembly list by its format's reader; the merge and stitching after it.
KxioRESULT ReadByFormat(const KxioCONTEXT& io, KxdbMODEL& model, const KxformatDESC& format,
                        const std::u16string& path, bool list, KxreadRESULT& read, KxreadEMPTY empty)
{
    KxprogMETER& meter = KxGetProgMeter();
    KxpendingNAMES names(50);
    KxioRESULT r;
    if (list) {
        if (meter.ActiveP() && format.listReader.collectPartFiles) {
            std::vector<int64_t> sizes;
            if (format.listReader.collectPartFiles(path, sizes))
                meter.SetPhasesForList(sizes, format.type);
        }
        r = format.listReader.readAssembly(io, model, path, format.reader, read, names);
    } else {
        meter.SetPhasesByType(format.type);
        r = format.reader(io, model, path, DottedExtension(path), read, names);
    }
    Join(r, std::move(read.io));
    read.io = {};
    if (!KxReadGaveModelP(r))
        return r;
    if (format.renames)
        KxApplyPendingNames(names, model.NameTable());
    if (list)
        meter.EndAllPhases();
    if (format.merges) {
        Join(r, MergeImported(io, model, format, read));
        if (!KxReadGaveModelP(r))
            return r;
    }
    if (LeftNothingP(io, model, read, path, r, empty))
        return r;
    // Formats that make their entities themselves are neither merged nor stitched.
    if (!format.merges)
        return r;
    meter.EndPhase();
    if (KxGetTransOptions().StitchIn) {
        if (!gStitcher) {
            io.messages.PutErrorTag().PutText(u"Stitching is not available in this build").EndLine();
            Join(r, Status(KxioSTATUS::Failed));
            return r;
        }
        if (!gStitcher(model)) {
            Join(r, Status(KxioSTATUS::Failed));
            return r;
        }
        meter.EndPhase();
    }
    return r;
}

KxioRESULT ReadInput(KxdbMODEL& model, const std::u16string& path, std::vector<KxrPTR<KxdbTOPent>>* newEnts,
                     KxreadEMPTY empty)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    const KxioCONTEXT io{ms, KxGetProgMeter()};
    int32_t kind = KxFK_SINGLE;
    const KxformatDESC* format = KxFormatOf(KxGetFileType(path, &kind));
    if (!format || !format->readable) {
        ms.PutErrorTag().PutText(KxLoadString(KxstrUnknownType)).EndLine();
        return Status(KxioSTATUS::Refused);
    }
    if (!RegularInputP(path))
        return Status(KxioSTATUS::Refused);
    KxreadRESULT read;
    KxioRESULT r;
    if (format->intoCurrentModel) {
        r = ReadIntoCurrent(io, model, *format, path, read, empty);
    } else {
        const bool list = kind == KxFK_LIST;
        if (!format->reader || (list && !format->listReader.readAssembly)) {
            NotAvailable(list ? "Reading assembly lists of " : "Reading ", *format, path);
            return Status(KxioSTATUS::Refused);
        }
        r = ReadByFormat(io, model, *format, path, list, read, empty);
    }
    if (KxReadGaveModelP(r) && newEnts)
        *newEnts = std::move(read.newEnts);
    return r;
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

KxioRESULT KxReadBatchInput(KxdbMODEL& model, const std::u16string& path, std::optional<uint64_t> meterHandle,
                            std::vector<KxrPTR<KxdbTOPent>>* newEnts, KxreadEMPTY empty)
{
    if (meterHandle && *meterHandle != 0)
        KxGetProgMeter().SetOutputHandle(*meterHandle);
    KxioRESULT r;
    // What the read's stages without a result of their own left out (faces the preparation could
    // not bound, entities the merge removed, ...) joins the file's check list.
    KxcheckLEDGER ledger;
    try {
        r = ReadInput(model, path, newEnts, empty);
        r.Take(ledger.Take());
        // A file that lost geometry is not whole: what was read is kept and written, the run fails.
        if (r.LeftOutP())
            r.Worsen(KxioSTATUS::CutShort);
    } catch (const std::exception& e) {
        // A reader that could not go on (memory ran out, say) fails this input with a line.
        KxGetMsgStream()
            .PutErrorTag()
            .PutText(u"Reading stopped: ")
            .PutText(KxUtf8ToU16(KxFailureText(e)))
            .PutText(u": ")
            .PutText(path)
            .EndLine();
        KxGetProgMeter().EndPhase();
        return Status(KxioSTATUS::Failed);
    } catch (const KxfileTHROW& e) {
        // A translator's own failure that escaped it fails this input with the line it names.
        KxGetMsgStream()
            .PutErrorTag()
            .PutText(u"Reading stopped: ")
            .PutText(KxFailureText(e))
            .PutText(u": ")
            .PutText(path)
            .EndLine();
        KxGetProgMeter().EndPhase();
        return Status(KxioSTATUS::Failed);
    }
    if (KxReadGaveModelP(r))
        RefreshModelSizes(model);
    return r;
}

namespace
{

// The worst result of a run and the file it came from. A run whose worst result is not whole
// (with or without warnings) fails with one closing line that names the status and the file.
struct RunOUTCOME {
    KxioSTATUS status = KxioSTATUS::Whole;
    std::u16string file;

    void Take(const KxioRESULT& r, const std::u16string& f)
    {
        if (r.status > status) {
            status = r.status;
            file = f;
        }
    }
    int Exit() const
    {
        if (status <= KxioSTATUS::WholeWithWarnings)
            return 0;
        KxGetMsgStream()
            .PutText(u"The run fails, ")
            .PutText(KxIoStatusText(status))
            .PutText(u": ")
            .PutText(file)
            .EndLine();
        return 1;
    }
};

} // namespace

namespace
{

// The format that owns the output of this run in place of the model output ("-ncTol"), if any.
const KxformatDESC* BatchOutputOwner(const KxbatchOPTIONS& options)
{
    for (const KxformatDESC* f : KxFormats())
        if (f->batch.ownsOutput && f->batch.writeOutput && f->batch.ownsOutput(options))
            return f;
    return nullptr;
}

// The model of a fresh run with the options that shape it.
KxdbMODEL& FreshModel(const KxbatchOPTIONS& options)
{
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
    return m;
}

// The progress meter's record descriptor; false when it cannot take the records.
bool SetUpMeter(const KxbatchOPTIONS& options)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    if (options.meterHandle == 0)
        return true;
    if (options.inputFiles.size() > 1) {
        ms.PutText(u"Progress meter only works when one file is in inputs").EndLine();
        return true;
    }
    const std::string problem = KxprogMETER::HandleProblem(options.meterHandle);
    if (!problem.empty()) {
        ms.PutErrorTag()
            .PutText(u"Invalid progress meter descriptor ")
            .PutText(std::to_string(options.meterHandle).c_str())
            .PutText(u": ")
            .PutText(problem.c_str())
            .EndLine();
        return false;
    }
    KxGetProgMeter().SetOutput(options.meterHandle, options.outputFile);
    return true;
}

// Keeps the import's meshes for the run's writer while it lives.
class KeepMESHES
{
  public:
    explicit KeepMESHES(bool on) : was_(KxKeepImportMeshesP()) { KxSetKeepImportMeshes(on); }
    KeepMESHES(const KeepMESHES&) = delete;
    KeepMESHES& operator=(const KeepMESHES&) = delete;
    ~KeepMESHES() { KxSetKeepImportMeshes(was_); }

  private:
    bool was_;
};

} // namespace

namespace
{

int BatchRun(const KxbatchOPTIONS& options)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxprogMETER& meter = KxGetProgMeter();
    KxdbMODEL& m = FreshModel(options);
    if (!SetUpMeter(options))
        return 1;

    // A faceted output written without an accuracy of its own meshes the bodies as the import's
    // volume check can: the check meshes them so and keeps its meshes for it. An output at a
    // chord or angle of its own could take none of them, and the check stays with its coarse ones.
    const KxformatDESC* output = KxFormatOf(KxGetFileType(options.outputFile));
    const bool ownAccuracy =
        options.tessAcc > 0.0 || options.tessAccRelative > 0.0 || options.tessAngle > 0.0;
    const KeepMESHES keep(output && output->save.keepsCheckMeshes && !ownAccuracy);
    RunOUTCOME outcome;
    for (const std::u16string& input : options.inputFiles) {
        const KxioRESULT read = KxReadBatchInput(m, input);
        KxPutCheckSummary(ms, input, read.checks);
        outcome.Take(read, input);
        // A meter whose caller has gone fails the run as a failed input does.
        if (!KxReadGaveModelP(read) || meter.OutputFailedP()) {
            meter.Close();
            outcome.Exit();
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

    if (const KxformatDESC* owner = BatchOutputOwner(options)) {
        const KxioRESULT written = owner->batch.writeOutput({ms, meter}, options);
        KxPutCheckSummary(ms, options.outputFile, written.checks);
        outcome.Take(written, options.outputFile);
        if (!written.OkP()) {
            meter.Close();
            return outcome.Exit();
        }
        meter.Finish();
        return meter.OutputFailedP() ? 1 : outcome.Exit();
    }

    if (options.tessAccRelative > 0.0) {
        const double acc = options.tessAccRelative * KxGetModelHolder().surfaceSize;
        KxGetTransOptions().TessAccOut = acc;
        ms.PutInfoTag().PutText(u"Absolute tessAcc = ").PutReal(acc).EndLine();
    }

    if (options.outputFile.empty()) {
        ms.PutErrorTag().PutText(u"No output file name in command line").EndLine();
        meter.Close();
        return 1;
    }
    const KxioRESULT saved = KxSaveModelFile(m, options.outputFile, true);
    KxPutCheckSummary(ms, options.outputFile, saved.checks);
    outcome.Take(saved, options.outputFile);
    if (meter.OutputFailedP())
        return 1;
    return outcome.Exit();
}

} // namespace

int KxBatchRun(const KxbatchOPTIONS& options)
{
    try {
        return BatchRun(options);
    } catch (const std::exception& e) {
        // Whatever could not go on ends the run with a line, never by an abort.
        KxGetMsgStream()
            .PutErrorTag()
            .PutText(u"The run stops: ")
            .PutText(KxUtf8ToU16(KxFailureText(e)))
            .EndLine();
        KxGetProgMeter().Close();
        return 1;
    } catch (const KxfileTHROW& e) {
        KxGetMsgStream().PutErrorTag().PutText(u"The run stops: ").PutText(KxFailureText(e)).EndLine();
        KxGetProgMeter().Close();
        return 1;
    }
}
