#include "translators/qrn/KxqrnREAD.h"

#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxqrnFILE.h"
#include "platform/KxoutputFILE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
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

bool KxQrnReadFile(KxdbMODEL& model, const std::u16string& path, KxreadRESULT& result)
{
    std::ifstream in(KxPathToNative(path), std::ios::binary);
    if (!in.is_open())
        return false;
    KxModelHolder& current = KxGetModelHolder();
    KxModelHolder local = HolderFor(model);
    KxModelHolder& holder = current.model == &model ? current : local;
    int32_t decimals = KxGetTransOptions().DimDecimals;
    if (!KxQrnReadFile(holder, in, path, &decimals))
        return false;
    // The header's decimals become the setting (a count of 16 from an older file shows 15); the
    // texts read keep what the file says.
    KxGetTransOptions().DimDecimals = std::clamp(decimals, 0, 15);
    for (KxdbTOPent* e : model.Table().Items())
        if (e)
            result.newEnts.emplace_back(e);
    return true;
}

bool KxQrnWriteFile(KxdbMODEL& model, const std::u16string& path)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxoutputFILE file(KxPathToNative(path));
    if (!file.Open()) {
        KxReportCannotOpenOutput(path, file.Error());
        return false;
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
        return false;
    }
    ms.PutText(KxLoadString(KxstrWriteDone)).PutText(u" ").PutText(path).EndLine();
    return true;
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
