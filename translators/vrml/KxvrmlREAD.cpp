/*
 * Turns VRML text, from a file or an opened stream, into model entities and a status for the
 * caller. The entries lead to ReadScene, which parses the text into a scene and then converts that
 * scene. The file entry opens the file first and keeps a record of inlined files beside the scene,
 * while the stream entry passes none. KxVrmlReadFile stands outermost: it gathers the details of
 * the read in one info object and folds them into the result.
 */
#include "translators/vrml/KxvrmlREAD.h"

#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "import/KximportMERGE.h"
#include "model/KxdbTOPent.h"
#include "platform/KxrefFILES.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "translators/vrml/KxvrmlIMPORT.h"

#include <fstream>

namespace
{

// Parses and converts one opened file; inlines null reads no Inline. Ends both phases.
bool ReadScene(const KxioCONTEXT& io, KxdbMODEL& model, std::istream& in, const std::u16string& path,
               KxvrmlINLINES* inlines, std::vector<KxrPTR<KxdbTOPent>>& out, const KxvrmlREADopts& opts,
               KxvrmlREADinfo* info)
{
    KxprogSINK& meter = io.progress;
    KxvrmlMODEL scene(io, path, &in);
    scene.opts = opts;
    scene.inlines = inlines;
    scene.io = info ? &info->io : nullptr;
    const bool parsed = scene.Parse();
    meter.EndPhase();
    if (parsed) {
        // An inlined file cut short cuts the scene.
        KxioRESULT converted = KxVrmlImport(io, model, scene, out);
        if (info)
            for (KxioCHECK& c : converted.checks)
                info->io.Check(std::move(c.where), std::move(c.what));
    } else {
        scene.ReportFailure();
    }
    // Ends the conversion phase after a failed parse too, so a caller that counts two phases for a
    // read stays in step.
    meter.EndPhase();
    if (info) {
        if (scene.CutShortP())
            info->io.Worsen(KxioSTATUS::CutShort);
        info->heldNodes = !scene.Roots().empty();
    }
    return parsed;
}

} // namespace

bool KxVrmlReadStream(const KxioCONTEXT& io, KxdbMODEL& model, std::istream& in, const std::u16string& path,
                      std::vector<KxrPTR<KxdbTOPent>>& out, const KxvrmlREADopts& opts, KxvrmlREADinfo* info)
{
    out.clear();
    return ReadScene(io, model, in, path, nullptr, out, opts, info);
}

bool KxVrmlReadEntities(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                        std::vector<KxrPTR<KxdbTOPent>>& out, const KxvrmlREADopts& opts,
                        KxvrmlREADinfo* info)
{
    out.clear();
    KxprogSINK& meter = io.progress;
    std::ifstream in(KxPathToNative(path), std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        io.messages.PutErrorTag().PutText(KxInsertArg(KxLoadString(KxstrCannotOpenInput), path)).EndLine();
        // ReadScene is not reached on this path, so the two phases it would have ended are ended
        // here.
        meter.EndPhase();
        meter.EndPhase();
        return false;
    }
    // The total is in bytes because KxvrmlREADLN::ReadLine advances the meter by the bytes it
    // takes, line ends included.
    if (meter.ActiveP())
        meter.SetPhaseTotal(KxGetFileSize(path));
    KxvrmlINLINES inlines;
    KxrefREADING reading(inlines.files, KxRealPath(std::filesystem::path(KxPathToNative(path))));
    const bool parsed = ReadScene(io, model, in, path, &inlines, out, opts, info);
    // Copied after a failed parse as well, since the record lives in this function and is gone on
    // return.
    if (info) {
        info->lostInline = inlines.lost;
        info->inlineConversions = inlines.conversions;
    }
    return parsed;
}

namespace
{

// The switches of the translator options.
KxvrmlREADopts TransOptions()
{
    const KxtransOPTIONS& t = KxGetTransOptions();
    KxvrmlREADopts opts;
    opts.meters = t.VrmlMetersOut != 0;
    opts.alwaysAssembly = t.VrmlDefUseAssemblyIn != 0;
    opts.stitch = t.StitchIn != 0;
    return opts;
}

} // namespace

bool KxVrmlReadEntities(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                        std::vector<KxrPTR<KxdbTOPent>>& out)
{
    return KxVrmlReadEntities(io, model, path, out, TransOptions());
}

KxioRESULT KxVrmlReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                          KxreadRESULT& result)
{
    std::vector<KxrPTR<KxdbTOPent>> ents;
    KxvrmlREADinfo info;
    const bool read = KxVrmlReadEntities(io, model, path, ents, TransOptions(), &info);
    // This moves info.io away, so the lines below use just lostInline and heldNodes of info, and a
    // worse status has to be put on result.io.
    KxImportTakeIo(io.messages, result, std::move(info.io), u"VRML", path);
    // An Inline file that is not read leaves the scene incomplete, as a part file that an
    // assembly list names and that is not read does: the run fails, what was read is kept.
    if (info.lostInline)
        result.io.Worsen(KxioSTATUS::CutShort);
    if (!read)
        return KxReadOutcome(false, result.io);
    // The entities join the result once the read is known to have succeeded, and before
    // KxImportMadeSomethingP judges that result.
    for (auto& e : ents)
        result.newEnts.push_back(std::move(e));
    return KxReadOutcome(KxImportMadeSomethingP(io.messages, result, info.heldNodes, path), result.io);
}
