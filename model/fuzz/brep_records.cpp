// Fuzz target: the records of a whole B-rep body (body, shell, faces, loops,
// edge uses, edges, vertices) read from arbitrary bytes into entities named
// like those of a cube, then settled, queried and released. Byte 0 chooses the
// file version.
#include "foundation/Kxtolerances.h"
#include "model/KxdbTYPES.h"
#include "model/tests/KxtestBREP.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static constexpr int32_t kVersions[] = {KxQrnVersion, 160, 140, 139, 90};
    KxResetTolerances();
    kxtest::Cube cube;
    const std::vector<KxdbENTITY*> parts = kxtest::Parts(*cube.body);
    KxdbMODEL model{KxDefaultTypeNames()};
    std::vector<KxrPTR<KxdbENTITY>> read;
    const size_t n = kxtest::ReadParts(
        parts, model, std::span<const std::byte>(reinterpret_cast<const std::byte*>(data + 1), size - 1),
        kVersions[data[0] % std::size(kVersions)], read);
    if (n == read.size()) {
        auto* body = static_cast<KxdbBODY*>(read[0].get());
        int32_t freeCount = 0;
        body->CountEdges(freeCount);
        body->CountVertices();
        body->CountEdgeUses();
        body->AllShellsClosedP();
        KxrPTR<KxdbBODY> copy(new KxdbBODY(*body, &model));
    }
    read.clear();
    return 0;
}
