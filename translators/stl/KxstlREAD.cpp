#include "translators/stl/KxstlREAD.h"

#include "foundation/KxmsgSTREAM.h"
#include "import/KximportMERGE.h"
#include "model/KxdbPOLYGON.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "translators/stl/KxstlLN.h"

#include <fstream>

KxdbPOLYGON* KxStlReadMesh(const KxioCONTEXT& io, KxdbMODEL& model, std::u16string_view fileName, bool& empty,
                           bool* cutShort)
{
    empty = false;
    std::ifstream stream(KxPathToNative(fileName), std::ios::in | std::ios::binary);
    if (!stream.is_open()) {
        io.messages.PutText(KxInsertArg(KxLoadString(KxstrCannotOpenInput), fileName)).EndLine();
        return nullptr;
    }
    return KxStlReadStream(io, model, stream, fileName, empty, cutShort);
}

KxioRESULT KxStlReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                         KxreadRESULT& result)
{
    bool empty = false;
    bool cut = false;
    KxdbPOLYGON* mesh = KxStlReadMesh(io, model, path, empty, &cut);
    if (mesh)
        result.newEnts.emplace_back(mesh);
    if (mesh && cut)
        KxImportCutShort(result.io, u"STL", path);
    return KxReadOutcome(mesh != nullptr || empty, result.io);
}
