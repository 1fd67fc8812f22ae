#include "translators/qrn/KxqrnREAD.h"

#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxqrnFILE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <fstream>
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

bool ReadInto(KxdbMODEL& model, const std::u16string& path, KxreadRESULT& result)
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

} // namespace

KxioRESULT KxQrnReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                         KxreadRESULT& result)
{
    // The model layer's archive reader writes its reasons to the thread's stream.
    const KxmsgREDIRECT toContext(&io.messages);
    return KxReadOutcome(ReadInto(model, path, result), result.io);
}
