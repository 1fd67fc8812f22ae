/*
 * Merges the entities of one read into the model and settles what that read reports. KxImportMerge
 * hands a descriptor the merge as a callable; KxMergeReadEntities runs it and replaces
 * read.newEnts, so code that runs afterwards sees the merged set and not what the reader made. The
 * remaining functions keep a KxioRESULT and the message stream in step: they worsen the status and
 * print the line that explains it.
 */
#include "import/KximportMERGE.h"

#include <string>
#include <vector>

#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/Kxtolerances.h"
#include "import/KxbodyORIENT.h"
#include "import/KxdbIMPORT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbTYPES.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "platform/KxwideTEXT.h"

namespace
{

// While in scope, the context's stream is the calling thread's message stream (and, through the
// thread pool, its items') and its sink the installed progress sink.
class ContextSCOPE
{
  public:
    // sink_ binds the sink that was installed before the body replaces it, so the destructor can
    // put that one back.
    explicit ContextSCOPE(const KxioCONTEXT& io) : redirect_(&io.messages), sink_(KxGetProgSink())
    {
        KxSetProgSink(&io.progress);
    }
    // Runs on an exception too, so the thread is not left with the sink of a finished read.
    ~ContextSCOPE() { KxSetProgSink(&sink_); }
    ContextSCOPE(const ContextSCOPE&) = delete;
    ContextSCOPE& operator=(const ContextSCOPE&) = delete;

  private:
    KxmsgREDIRECT redirect_;
    KxprogSINK& sink_;
};

} // namespace

bool KxMergeReadEntities(const KxioCONTEXT& io, KxdbMODEL& model, KxreadRESULT& read, int32_t type)
{
    if (read.newEnts.empty())
        return true;
    const ContextSCOPE scope(io);
    std::vector<KxrPTR<KxdbTOPent>> shown;
    KxMergeImportedEnts(model, read.newEnts, shown, read.ownFile, type, KxGetTolerances());
    // Loose faces of the file wound one way, as the faces of one body are.
    std::vector<KxdbBODY*> loose;
    // The pointers are borrowed from shown, which keeps the bodies alive until they are oriented;
    // null entries and other types are passed over.
    for (const auto& e : shown)
        if (e && e->TypeCode() == KxdbTypeBody)
            loose.push_back(static_cast<KxdbBODY*>(e.get()));
    KxOrientLooseFaces(loose);
    read.newEnts = std::move(shown);
    KxSourceSystem() = KxsourceSYSTEM{};
    return true;
}

bool KxImportMadeSomethingP(KxmsgSTREAM& ms, KxreadRESULT& read, bool fileHoldsGeometry,
                            std::u16string_view path)
{
    if (!read.newEnts.empty() || !fileHoldsGeometry)
        return true;
    read.io.Worsen(KxioSTATUS::NothingConverted);
    KxReportNothingConverted(ms, path);
    return false;
}

void KxImportCutShort(KxmsgSTREAM& ms, KxioRESULT& io, std::u16string_view format, std::u16string_view path,
                      std::u16string_view where)
{
    io.Worsen(KxioSTATUS::CutShort);
    ms.PutErrorTag()
        .PutText(format)
        .PutText(u": the file is cut short; what came before the cut is kept: ")
        .PutText(path);
    if (!where.empty())
        ms.PutText(u", ").PutText(where);
    ms.EndLine();
}

std::u16string KxCutLineText(int64_t line)
{
    return u"line " + KxUtf8ToU16(std::to_string(line));
}

std::u16string KxCutByteText(int64_t byte)
{
    return u"byte " + KxUtf8ToU16(std::to_string(byte));
}

void KxImportTakeIo(KxmsgSTREAM& ms, KxreadRESULT& read, KxioRESULT&& from, std::u16string_view format,
                    std::u16string_view path)
{
    read.io.Worsen(from.status);
    for (KxioCHECK& c : from.checks)
        read.io.checks.push_back(std::move(c));
    // Tests from.status and not the merged status, so a cut already noted in read.io prints no
    // second line.
    if (from.status == KxioSTATUS::CutShort)
        KxImportCutShort(ms, read.io, format, path);
}

KximportMERGE KxImportMerge()
{
    // Captures nothing, so the returned merge carries no state from one read to the next.
    return [](const KxioCONTEXT& io, KxdbMODEL& model, KxreadRESULT& read, int32_t type) {
        return KxOutcome(KxMergeReadEntities(io, model, read, type));
    };
}
