/*
 * Reads an ACIS part file or assembly description into the model. KxAcisReadFile sends an assembly
 * path to the assembly reader and everything else to ReadPartFile, which loads the whole file into
 * memory and hands the bytes to KxAcisReadBytes. That restores a KxacisDOC, then converts it with
 * KxAcisImport. Warnings, checks and the status gather in one KxacisIMPORTinfo along the way, and
 * ReadPartFile moves them into the caller's result whether or not the read succeeded, once the
 * file has opened.
 */
#include "translators/acis/KxacisREAD.h"

#include "translators/acis/KxacisIMPORTint.h"
#include "translators/acis/KxasmACIS.h"
#include "app/KxpendingNAMES.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <filesystem>
#include <new>
#include <system_error>

using namespace kxacisimp;

// Returns false only when the restore fails; true can still come with an empty out. A null file
// leaves out the progress lines and the line naming the file, for bytes that have no path. The
// record count is added to info and not reset, so pass a fresh one for each document.
bool KxAcisReadBytes(const KxioCONTEXT& io, KxdbMODEL& model, std::string_view bytes,
                     std::vector<KxrPTR<KxdbTOPent>>& out, KxacisIMPORTinfo& info, const std::u16string* file)
{
    KxacisDOC doc;
    if (file)
        io.messages.PutInfoTag().PutText(KxLoadString(KxstrReading)).PutText(u" ").PutText(*file).EndLine();
    if (!KxAcisRestore(doc, bytes)) {
        // Of the restore's notes only the last is reported here, as the reason for the failure.
        const std::string why =
            doc.notes.empty() ? std::string("the file could not be read") : doc.notes.back().text;
        io.messages.PutErrorTag().PutText(u"ACIS: ").PutText(KxUtf8ToU16(why)).EndLine();
        if (file)
            io.messages.PutErrorTag()
                .PutText(KxLoadString(KxstrReadFailed))
                .PutText(u" ")
                .PutText(*file)
                .EndLine();
        if (doc.cutShort)
            info.io.Worsen(KxioSTATUS::CutShort);
        return false;
    }
    if (file)
        io.messages.PutInfoTag().PutText(KxLoadString(KxstrParsed)).EndLine();
    for (const KxacisNOTE& n : doc.notes) {
        // The layer keeps helix records as they are; the reader reads them (KxacisHELIX).
        const KxacisENTITY* e = n.record >= 0 && static_cast<size_t>(n.record) < doc.TableSize()
                                    ? doc.At(static_cast<size_t>(n.record))
                                    : nullptr;
        if (e && e->Kind() == KxacisKIND::Unknown && e->TypeName() == "helix-curve")
            continue;
        // A negative record number marks a note on the file as a whole; record 12 gives "ACIS
        // record 12".
        const std::u16string where =
            n.record >= 0 ? KxUtf8ToU16("ACIS record " + std::to_string(n.record)) : u"ACIS file";
        io.messages.PutWarningTag().PutText(where).PutText(u": ").PutText(KxUtf8ToU16(n.text)).EndLine();
        info.io.Check(where, KxUtf8ToU16(n.text));
    }
    // A restore can succeed on a truncated file: what was read is still converted, but the status
    // tells of the loss.
    if (doc.cutShort)
        info.io.Worsen(KxioSTATUS::CutShort);
    for (size_t i = 0; i < doc.TableSize(); ++i)
        if (const KxacisENTITY* e = doc.At(i))
            if (e->Level1() != "attrib" && e->Kind() != KxacisKIND::Wcs && e->Kind() != KxacisKIND::Group &&
                e->Kind() != KxacisKIND::Refinement)
                ++info.modelRecords;
    out.clear();
    KxioRESULT converted = KxAcisImport(io, model, doc, out, info);
    // Merged, not assigned: info.io may already hold CutShort and the checks from the restore's
    // notes.
    info.io.Worsen(converted.status);
    for (KxioCHECK& c : converted.checks)
        info.io.checks.push_back(std::move(c));
    return true;
}

namespace
{

// A SAT or SAB file: read, converted, the summary printed with "-logacis".
bool ReadPartFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, KxreadRESULT& result)
{
    std::ifstream in(KxPathToNative(path), std::ios::binary);
    if (!in) {
        io.progress.EndPhase();
        return KxReportUnopenedInput(path);
    }
    KxacisIMPORTinfo info;
    std::vector<KxrPTR<KxdbTOPent>> made;
    bool restored = false;
    // The file's bytes live inside the try block, so they are already freed when a handler runs.
    // The bad_alloc handler must stay first, as std::exception would catch it too.
    try {
        // Room for the whole file at once: the bytes are never copied to grow.
        std::string bytes;
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(KxPathToNative(path), ec);
        if (!ec)
            bytes.reserve(static_cast<size_t>(size));
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        io.progress.EndPhase();
        restored = KxAcisReadBytes(io, model, bytes, made, info, &path);
    } catch (const std::bad_alloc&) {
        made.clear();
        io.messages.PutErrorTag()
            .PutText(u"ACIS: not enough memory to read ")
            .PutText(path)
            .PutText(u"; the file is not read")
            .EndLine();
        info.io.Worsen(KxioSTATUS::Failed);
        KxImportTakeIo(io.messages, result, std::move(info.io), u"ACIS", path);
        return false;
    } catch (const std::exception& e) {
        // A failure that no step of the read caught: the read fails, named in words of ours.
        io.messages.PutErrorTag()
            .PutText(u"ACIS: ")
            .PutText(path)
            .PutText(u": ")
            .PutText(KxUtf8ToU16(KxFailureText(e)))
            .EndLine();
        // The exception left restored false, so the code below hands over the messages and then
        // returns false.
        info.io.Worsen(KxioSTATUS::Failed);
        made.clear();
    }
    // This moves info.io away; from here on only the summary and modelRecords of info may be read.
    KxImportTakeIo(io.messages, result, std::move(info.io), u"ACIS", path);
    if (!restored)
        return false;
    const KxtransOPTIONS& options = KxGetTransOptions();
    if (options.ReportOn && options.ReportToStream && options.AcisLogOn)
        info.summary.Print(io.messages, path);
    for (auto& e : made)
        result.newEnts.push_back(std::move(e));
    return KxImportMadeSomethingP(io.messages, result,
                                  info.summary.rows[KxAcisRowBody].total > 0 || info.modelRecords > 0, path);
}

} // namespace

KxioRESULT KxAcisReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                          KxreadRESULT& result, KxpendingNAMES* names)
{
    if (KxAcisAssemblyPathP(path)) {
        KxpendingNAMES none;
        // Without a caller's list the assembly reader still needs one to refer to, so it gets a
        // local one that is dropped on return.
        return KxAcisReadAssemblyFile(io, model, path, result, names ? *names : none);
    }
    return KxReadOutcome(ReadPartFile(io, model, path, result), result.io);
}
