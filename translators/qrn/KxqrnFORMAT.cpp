#include "translators/qrn/KxqrnFORMAT.h"

#include "translators/qrn/KxqrnREAD.h"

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
    d.save.openErrorTagged = true;
    d.phases.stitchShare = 0.0f;
    d.phases.writeCount = 0;
    d.phases.listWriteCount = 0;
    d.reader = [](const KxioCONTEXT&, KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                  KxreadRESULT& result,
                  KxpendingNAMES&) { return KxReadOutcome(KxQrnReadFile(model, path, result), result.io); };
    d.writer = [](const KxioCONTEXT&, KxdbMODEL& model, const std::u16string& path, bool) {
        return KxOutcome(KxQrnWriteFile(model, path));
    };
    return d;
}
