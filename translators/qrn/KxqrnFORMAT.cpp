/*
 * Describes the .qrn file type for the format table and ties it to its reader and writer through
 * two small adapters.
 */
#include "translators/qrn/KxqrnFORMAT.h"

#include "translators/qrn/KxqrnREAD.h"
#include "translators/qrn/KxqrnWRITE.h"

KxformatDESC KxQrnFormat()
{
    KxformatDESC d;
    d.type = KxFT_QRN;
    d.name = "Quorlin";
    d.extensions = {{u"qrn"}};
    d.openFilter = u"Quorlin Files (*.qrn)|*.qrn|";
    d.intoCurrentModel = true;
    d.merges = false;
    d.renames = false;
    d.save.openFirst = true;
    d.phases.stitchShare = 0.0f;
    d.phases.writeCount = 0;
    d.phases.listWriteCount = 0;
    // The table's reader signature is wider than this format needs: the text view and the pending
    // names are ignored here, as is the writer's flag below.
    d.reader = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                  KxreadRESULT& result, KxpendingNAMES&) { return KxQrnReadFile(io, model, path, result); };
    d.writer = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, bool) {
        return KxQrnWriteFile(io, model, path);
    };
    return d;
}
