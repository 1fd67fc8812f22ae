#include "translators/qrn/KxqrnWRITE.h"

#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxqrnFILE.h"
#include "platform/KxoutputFILE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace
{

// The holder of the model given: the current-model holder when it holds that model, else one of
// its own with the current display qualities.
KxModelHolder HolderFor(KxdbMODEL& model)
{
    KxModelHolder h = KxGetModelHolder();
    h.model = &model;
    return h;
}

} // namespace

KxioRESULT KxQrnWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path)
{
    const KxmsgREDIRECT toContext(&io.messages);
    KxmsgSTREAM& ms = io.messages;
    KxoutputFILE file(KxPathToNative(path));
    if (!file.Open()) {
        KxReportCannotOpenOutput(path, file.Error());
        return KxOutcome(false);
    }
    const KxModelHolder holder = HolderFor(model);
    const bool written = KxQrnWriteFile(holder, file.Stream(), path, KxGetTransOptions().DimDecimals);
    // A stream that failed is handed to Commit, which refuses it and says why; a model the
    // format cannot hold leaves a sound stream that must not replace the target either.
    bool ok = written;
    if (written)
        ok = file.Commit();
    else if (!file.Stream().good())
        file.Commit();
    else
        file.Abandon();
    if (!ok) {
        KxReportWriteFailure(path, file.Error());
        return KxOutcome(false);
    }
    ms.PutText(KxLoadString(KxstrWriteDone)).PutText(u" ").PutText(path).EndLine();
    return {};
}

bool KxQrnArchiveMatchesP(KxdbMODEL& model, const std::u16string& path)
{
    std::ifstream in(KxPathToNative(path), std::ios::binary);
    if (!in.is_open())
        return false;
    const std::string held{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ostringstream now;
    const KxModelHolder holder = HolderFor(model);
    return KxQrnWriteFile(holder, now, path, KxGetTransOptions().DimDecimals) && now.str() == held;
}
