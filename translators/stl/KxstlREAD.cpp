/*
 * Reads one STL file by opening it in binary mode and passing the stream to KxStlReadStream. A
 * null mesh then stands for either an empty solid or a failure, and the flag passed along tells
 * the two apart.
 */
#include "translators/stl/KxstlREAD.h"

#include "foundation/KxmsgSTREAM.h"
#include "import/KximportMERGE.h"
#include "model/KxdbPOLYGON.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "translators/stl/KxstlLN.h"

#include <fstream>

KxdbPOLYGON* KxStlReadMesh(const KxioCONTEXT& io, KxdbMODEL& model, std::u16string_view fileName, bool& empty,
                           KxstlCUT* cut)
{
    empty = false;
    std::ifstream stream(KxPathToNative(fileName), std::ios::in | std::ios::binary);
    if (!stream.is_open()) {
        io.messages.PutText(KxInsertArg(KxLoadString(KxstrCannotOpenInput), fileName)).EndLine();
        return nullptr;
    }
    return KxStlReadStream(io, model, stream, fileName, empty, cut);
}

KxioRESULT KxStlReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                         KxreadRESULT& result)
{
    bool empty = false;
    KxstlCUT cut;
    KxdbPOLYGON* mesh = KxStlReadMesh(io, model, path, empty, &cut);
    if (mesh)
        result.newEnts.emplace_back(mesh);
    // A byte position of 0 or more is reported as a byte; a negative one means the cut is named by
    // its line.
    if (mesh && cut.cut)
        KxImportCutShort(io.messages, result.io, u"STL", path,
                         cut.byte >= 0 ? KxCutByteText(cut.byte) : KxCutLineText(cut.line));
    return KxReadOutcome(mesh != nullptr || empty, result.io);
}
