// Fuzz target: a whole native model file read from arbitrary bytes into an empty model. A file
// that is read must write back and read again; a refused one must leave the model empty.
#include "foundation/Kxtolerances.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxqrnFILE.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::ostringstream sink;
    static const bool quiet = [] {
        KxGetMsgStream() = KxmsgSTREAM(&sink);
        return true;
    }();
    (void)quiet;
    sink.str(std::string());
    KxResetTolerances();
    KxdbMODEL model;
    KxModelHolder holder;
    holder.model = &model;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    if (!KxQrnReadFile(holder, in, u"fuzz.qrn")) {
        if (!model.EmptyP())
            std::abort(); // a refused file changed the model
        return 0;
    }
    std::ostringstream out(std::ios::binary);
    if (!KxQrnWriteFile(holder, out, u"again.qrn", 2))
        return 0; // a model the format cannot hold (numbers past 49998) is refused by the writer
    KxdbMODEL again;
    KxModelHolder h2;
    h2.model = &again;
    std::istringstream in2(out.str(), std::ios::binary);
    if (!KxQrnReadFile(h2, in2, u"again.qrn"))
        std::abort(); // what the program wrote it must read
    return 0;
}
