// Fuzz target: one Parasolid transmit file in the text form read into a model, the model's parts
// built into a node model and written as a text transmit file into memory (the output version
// chosen by the first byte), and the written file read back; what the program writes it must
// read.
#include "app/KxprogMETER.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "translators/xt/KxxtWRITE.h"
#include "translators/xt/KxxtIMPORT.h"
#include "translators/xt/KxxtMODEL.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The text written for the model's top-level parts; empty when there is nothing to write.
std::string WriteParts(KxdbMODEL& db, int version, bool splines)
{
    std::vector<KxdbTOPent*> parts;
    for (KxdbTOPent* e : db.Table().Items())
        if (e)
            parts.push_back(e);
    if (parts.empty())
        return {};
    KxxtEXPORToptions options;
    options.version = version;
    options.splines = splines;
    options.env.clock = [] { return std::tm{}; };
    options.env.appName = "fuzz";
    options.env.userName = "fuzz";
    KxxtMODEL xt;
    KxxtWRITTEN written;
    if (!KxXtBuildFromEntities(KxGlobalIoContext(), xt, db, parts, options, written))
        return {};
    std::ostringstream out(std::ios::binary);
    if (!KxXtWriteTextFile(KxGlobalIoContext(), xt, out, u"fuzz.x_t", options.version, options.env))
        return {};
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxFuzzQuietMessages();
    KxResetTolerances();
    KxResetProgMeter();
    const int version = 11 + (size > 0 ? data[0] % 5 : 4);
    const bool splines = size > 0 && (data[0] & 0x80) != 0;
    std::string written;
    {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
        KxxtMODEL xt;
        if (KxXtReadStream(KxGlobalIoContext(), xt, in, static_cast<int64_t>(size), false,
                           KxpsLoadSchemaSet())) {
            KxdbMODEL db{KxDefaultTypeNames()};
            KxResetModelHolder(&db);
            KxxtCONVERTcounts counts;
            {
                std::vector<KxrPTR<KxdbTOPent>> made;
                KxXtImport(KxGlobalIoContext(), db, xt, made, counts);
            }
            written = WriteParts(db, version, splines);
            KxResetModelHolder(nullptr);
        }
    }
    if (!written.empty()) {
        std::istringstream in(written, std::ios::binary);
        KxxtMODEL back;
        if (!KxXtReadStream(KxGlobalIoContext(), back, in, static_cast<int64_t>(written.size()), false,
                            KxpsLoadSchemaSet()))
            std::abort(); // a file the writer made that the reader refuses
        KxdbMODEL db{KxDefaultTypeNames()};
        KxResetModelHolder(&db);
        KxxtCONVERTcounts counts;
        {
            std::vector<KxrPTR<KxdbTOPent>> made;
            KxXtImport(KxGlobalIoContext(), db, back, made, counts);
        }
        KxResetModelHolder(nullptr);
    }
    KxResetMsgStream();
    return 0;
}
