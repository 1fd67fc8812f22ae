// Fuzz target: one Parasolid transmit file in the binary form read from memory into a node table,
// with the program folder's schema data file ("pelmar").
#include "foundation/KxmsgSTREAM.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "model/KxdbMODEL.h"
#include "translators/xt/KxxtIMPORT.h"
#include "translators/xt/KxxtMODEL.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    KxFuzzQuietMessages();
    {
        KxxtMODEL model;
        if (KxXtReadStream(KxGlobalIoContext(), model, in, static_cast<int64_t>(size), true,
                           KxpsLoadSchemaSet())) {
            // What was read is converted too: the conversion meets every node shape the reader lets
            // through.
            KxdbMODEL db;
            KxxtCONVERTcounts counts;
            {
                std::vector<KxrPTR<KxdbTOPent>> made;
                KxXtImport(KxGlobalIoContext(), db, model, made, counts);
            }
        }
    }
    KxResetMsgStream();
    return 0;
}
