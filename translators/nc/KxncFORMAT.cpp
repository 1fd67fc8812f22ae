/*
 * Builds the descriptor of a format that is read in a single phase and cannot be saved. The reader
 * and batch functions capture nothing, so they stay usable after the local descriptor they were
 * set on is gone.
 */
#include "translators/nc/KxncFORMAT.h"

#include "app/KxbatchOPTIONS.h"
#include "model/KxdbTOPent.h"
#include "translators/nc/KxncREAD.h"
#include "translators/nc/KxncWRITE.h"

KxformatDESC KxNcFormat()
{
    KxformatDESC d;
    d.type = KxFT_NC;
    d.name = "NC";
    d.extensions = {{u"nc"}, {u"iso"}};
    d.openFilter = u"Nc-GCode Files (*.nc;*.iso)|*.nc;*.iso|";
    d.merges = false;
    d.renames = false;
    d.save.savable = false;
    d.phases.readCount = 1;
    d.phases.readWeights[0] = 0.99f;
    d.phases.outputShare = 0.1f;
    d.phases.listOutputShare = 0.1f;
    d.reader = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                  KxreadRESULT& result, KxpendingNAMES&) { return KxNcReadFile(io, model, path, result); };
    // "-ncTol": the current model's curves as text in place of the model output.
    d.batch.ownsOutput = [](const KxbatchOPTIONS& options) { return options.ncTol > 0.0; };
    // Goes with ownsOutput, which is true only for an ncTol above 0: a run with 0 does not claim
    // the output.
    d.batch.writeOutput = [](const KxioCONTEXT& io, const KxbatchOPTIONS& options) {
        return KxNcWriteFile(io, options.ncTol, options.outputFile);
    };
    return d;
}
