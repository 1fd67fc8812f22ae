#include "foundation/KxbasicARRAY.h"

#include "foundation/KxbinSTREAM.h"

#include <algorithm>

bool KxReadArrayHeader(KxbinREADER& in, KxaryHEADER& hdr, size_t bytesPerElement)
{
    KxaryHEADER h;
    if (!in.ReadI32(h.capacity) || !in.ReadI32(h.count) || !in.ReadI32(h.growStep) || !in.ReadU8(h.notOwned))
        return false;
    if (h.capacity < 0 || h.count < 0 || h.growStep < 0 || h.count > h.capacity ||
        !in.CanHoldP(h.count, std::max<size_t>(bytesPerElement, 1))) {
        in.Fail();
        return false;
    }
    hdr = KxFileArrayShape(h);
    return true;
}

KxaryHEADER KxFileArrayShape(KxaryHEADER h)
{
    // Spare capacity and the grow step only shape later growth: a legitimate
    // array never has much more than twice its count, so larger values from a
    // file are cut down instead of being allocated.
    const int64_t capLimit = 2 * int64_t(h.count) + 1024;
    if (h.capacity > capLimit)
        h.capacity = int32_t(capLimit);
    const int64_t stepLimit = std::max<int64_t>(2 * int64_t(h.capacity), 1024);
    if (h.growStep > stepLimit)
        h.growStep = int32_t(std::min<int64_t>(stepLimit, kKxMaxGrowStep));
    // Storage read from a file is always owned by the array that reads it.
    h.notOwned = 0;
    return h;
}

bool KxWriteArrayHeader(KxbinWRITER& out, const KxaryHEADER& hdr)
{
    // Nothing the reader refuses (a count above the capacity, a negative value), and the shape a
    // reader gives the array, so that the array read back writes the same header.
    KxaryHEADER h = hdr;
    h.count = std::max(h.count, 0);
    h.capacity = std::max(h.capacity, h.count);
    h.growStep = std::max(h.growStep, 0);
    h = KxFileArrayShape(h);
    return out.WriteI32(h.capacity) && out.WriteI32(h.count) && out.WriteI32(h.growStep) &&
           out.WriteU8(h.notOwned);
}

void KxReversePoints(std::span<double> values, int32_t tupleSize) noexcept
{
    if (tupleSize < 1)
        return;
    const size_t t = size_t(tupleSize);
    const size_t n = values.size() / t;
    for (size_t i = 0, j = n; i + 1 < j; ++i, --j)
        std::swap_ranges(values.begin() + std::ptrdiff_t(i * t), values.begin() + std::ptrdiff_t((i + 1) * t),
                         values.begin() + std::ptrdiff_t((j - 1) * t));
}
