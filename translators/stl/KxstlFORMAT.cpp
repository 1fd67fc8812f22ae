/*
 * Builds a descriptor whose lambdas hand the work to the STL reader and writer; an export entry's
 * choice of output form reaches the writer through the global StlBinaryOut option.
 */
#include "translators/stl/KxstlFORMAT.h"

#include "app/KxtransOPTIONS.h"
#include "foundation/Kxtolerances.h"
#include "translators/stl/KxstlREAD.h"
#include "translators/stl/KxstlWRITE.h"

KxformatDESC KxStlFormat()
{
    KxformatDESC d;
    d.type = KxFT_STL;
    d.name = "STL";
    d.extensions = {{u"stl"}};
    d.openFilter = u"Stereolithography Files (*.stl)|*.stl|";
    d.merges = false;
    d.renames = false;
    d.phases.readCount = 1;
    d.phases.readWeights[0] = 0.99f;
    d.phases.outputShare = 0.2f;
    d.phases.listOutputShare = 0.1f;
    // A file that holds no facets reads as whole: there was nothing to convert.
    d.reader = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                  KxreadRESULT& result, KxpendingNAMES&) { return KxStlReadFile(io, model, path, result); };
    // Options and tolerances are looked up when the writer runs, so an entry's setOptions must
    // come first: after 61230 sets 0, the flag passed is false.
    d.writer = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, bool) {
        return KxStlWriteFile(io, model, path, KxGetTransOptions().StlBinaryOut != 0, KxGetTolerances());
    };
    // Filter and extension are the same in both entries; just the id and the StlBinaryOut value
    // tell them apart.
    d.exports = {
        {.id = 61229,
         .filter = u"Stl Files (*.stl)|*.stl|All Files (*.*)|*.*",
         .defaultExt = u"stl",
         .setOptions = [] { KxGetTransOptions().StlBinaryOut = 1; }},
        {.id = 61230,
         .filter = u"Stl Files (*.stl)|*.stl|All Files (*.*)|*.*",
         .defaultExt = u"stl",
         .setOptions = [] { KxGetTransOptions().StlBinaryOut = 0; }},
    };
    return d;
}
