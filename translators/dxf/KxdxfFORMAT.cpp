#include "translators/dxf/KxdxfFORMAT.h"

#include "translators/dxf/KxdxfWRITE.h"

KxformatDESC KxDxfFormat()
{
    KxformatDESC d;
    d.type = KxFT_DXF;
    d.name = "DXF";
    d.extensions = {{u"dxf"}};
    d.readable = false;
    // Writing a curve file takes one phase and a tenth of a batch run.
    d.phases.outputShare = 0.1f;
    d.phases.listOutputShare = 0.1f;
    d.writer = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, bool) {
        return KxDxfWriteFile(io, model, path);
    };
    return d;
}
