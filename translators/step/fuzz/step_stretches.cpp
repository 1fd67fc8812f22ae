// Fuzz target: one STEP file read in one pass and in stretches of a few sizes (the pool's
// workers or inline); the models, the entity counts and the messages must be the same, or the
// run stops. The cut places and line counts are also found over the bare input, which has no byte
// behind it, so that a read past its end shows.
#include "foundation/KxmsgSTREAM.h"
#include "translators/step/KxstepMODEL.h"
#include "translators/step/KxstepSTRETCH.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace
{

struct Outcome {
    bool error = false;
    int cutLine = 0;
    int64_t count = 0;
    int32_t used = 0;
    std::string instances;
    std::string messages;
};

Outcome Read(const std::string& text, KxstepDATApass pass, size_t stretchBytes)
{
    Outcome o;
    std::ostringstream sink;
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&sink);
    {
        KxstepMODEL model;
        model.SetDataPass(pass, stretchBytes);
        std::istringstream in(text);
        model.ReadFile(KxGlobalIoContext(), in, u"fuzz.stp", 512, static_cast<int64_t>(text.size()));
        o.error = model.ErrorP();
        o.cutLine = model.CutLine();
        o.count = model.InstanceCount();
        o.used = model.UsedSize();
        model.ForEachInstance([&](int32_t n, const KxstepAent* e) {
            o.instances += std::to_string(n) + ":" + std::to_string(e->typeCode) + "/" +
                           std::to_string(e->useCount) + " ";
        });
        for (int code = 0; code <= kStepLastCountedCode; ++code)
            o.instances +=
                std::to_string(model.InFileCount(code)) + "," + std::to_string(model.TopLevelCount(code));
    }
    KxResetMsgStream();
    o.messages = sink.str();
    return o;
}

bool SameP(const Outcome& a, const Outcome& b)
{
    return a.error == b.error && a.cutLine == b.cutLine && a.count == b.count && a.used == b.used &&
           a.instances == b.instances && a.messages == b.messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bare(reinterpret_cast<const char*>(data), size);
    size_t begin = 0;
    for (const KxstepCUT& cut : KxStepCutPoints(bare, 0, 1 + size % 7)) {
        if (cut.semicolonEnd == 0 || bare[cut.semicolonEnd - 1] != ';' || cut.next <= begin ||
            cut.next >= size)
            std::abort();
        (void)KxStepCountLines(bare, begin, cut.next);
        begin = cut.next;
    }
    (void)KxStepCountLines(bare, begin, size);

    const std::string text(bare);
    const Outcome serial = Read(text, KxstepDATApass::Serial, 0);
    for (const size_t bytes : {size_t{1}, size_t{29}, size_t{300}})
        if (!SameP(serial, Read(text, KxstepDATApass::Stretches, bytes)))
            std::abort();
    return 0;
}
