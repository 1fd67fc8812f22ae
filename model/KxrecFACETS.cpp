#include "model/KxrecFACETS.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdispDRAWER.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace
{

// Largest block size accepted from a file: a block is allocated whole.
constexpr int32_t kMaxFileBlockSize = 1 << 16;

// The block size a file holds for n records stored with block size bs: what the reader gives the
// store, so that a store read back writes the same value.
int32_t FileBlockSize(int32_t bs, int32_t n)
{
    return std::max(0, std::min({bs, std::max(n, 1), kMaxFileBlockSize}));
}

// Blocks of at least this many bytes come from mapped regions of
// kBlocksPerRegion to twice as many blocks (rounded up to whole huge pages,
// aligned to one). Pages of a region are only backed once touched.
constexpr size_t kMappedBlockBytes = size_t(256) << 10;
constexpr size_t kBlocksPerRegion = 8;
constexpr size_t kHugePage = size_t(2) << 20;

constexpr size_t RoundUp(size_t bytes, size_t unit) noexcept
{
    return (bytes + unit - 1) & ~(unit - 1);
}

// The number of blocks of a region: the one whose blocks leave the least of
// the region's last huge page unused (the fewest blocks among equals).
size_t BlocksPerRegion(size_t blockBytes) noexcept
{
    size_t best = kBlocksPerRegion;
    size_t bestUnused = RoundUp(best * blockBytes, kHugePage) - best * blockBytes;
    for (size_t k = kBlocksPerRegion + 1; k <= 2 * kBlocksPerRegion && bestUnused > 0; ++k) {
        const size_t unused = RoundUp(k * blockBytes, kHugePage) - k * blockBytes;
        if (unused < bestUnused) {
            best = k;
            bestUnused = unused;
        }
    }
    return best;
}

} // namespace

// ---------------------------------------------------------------------------
// KxfacetSTORE

KxfacetSTORE::KxfacetSTORE(const KxfacetSTORE& o) : blockSize(o.blockSize)
{
    for (int32_t i = 0; i < o.count; ++i)
        *NewRec() = o.At(i);
}

KxfacetSTORE& KxfacetSTORE::operator=(const KxfacetSTORE& o)
{
    if (this != &o) {
        KxfacetSTORE copy(o);
        MoveFrom(copy);
    }
    return *this;
}

KxfacetREC* KxfacetSTORE::AllocBlock(size_t n)
{
    const size_t bytes = n * sizeof(KxfacetREC);
    if (bytes < kMappedBlockBytes)
        return std::allocator<KxfacetREC>().allocate(n);
    if (regions.empty() || regions.back().base.get_deleter().len - regions.back().used < bytes) {
        const size_t len = RoundUp(bytes * BlocksPerRegion(bytes), kHugePage);
        // Over-map by one huge page and keep the aligned part.
        void* raw =
            ::mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        char* const start = static_cast<char*>(raw);
        char* const aligned =
            start + (RoundUp(reinterpret_cast<uintptr_t>(raw), kHugePage) - reinterpret_cast<uintptr_t>(raw));
        if (aligned != start)
            ::munmap(start, size_t(aligned - start));
        if (const size_t tail = size_t(start + len + kHugePage - (aligned + len)); tail > 0)
            ::munmap(aligned + len, tail);
        // The region starts at record count: huge pages only where the
        // expected records will fill them (advice only: small pages when refused),
        // and never over the tail that no whole block fills (a huge page there
        // would back up to 2 MB that is never used).
        const int64_t fill = (expected - int64_t(count)) * int64_t(sizeof(KxfacetREC));
        const size_t blocksCover = len / bytes * bytes;
        const size_t huge = fill > 0 ? std::min(blocksCover, size_t(fill)) & ~(kHugePage - 1) : 0;
        if (huge > 0)
            ::madvise(aligned, huge, MADV_HUGEPAGE);
        regions.push_back(Region{std::unique_ptr<char, RegionFree>(aligned, RegionFree{len}), 0});
    }
    Region& r = regions.back();
    auto* p = reinterpret_cast<KxfacetREC*>(r.base.get() + r.used);
    r.used += RoundUp(bytes, alignof(KxfacetREC));
    return p;
}

void KxfacetSTORE::FreeBlock(KxfacetREC* p, size_t n) noexcept
{
    if (p && n > 0)
        std::allocator<KxfacetREC>().deallocate(p, n);
}

void KxfacetSTORE::FreeRegion(char* p, size_t len) noexcept
{
    if (p)
        ::munmap(p, len);
}

void KxfacetSTORE::GrowWhenFull()
{
    if (count < capacity)
        return;
    const int32_t bs = BlockSize();
    KxfacetREC* p = AllocBlock(size_t(bs));
    const bool mapped = size_t(bs) * sizeof(KxfacetREC) >= kMappedBlockBytes;
    Block block(p, BlockFree{mapped ? 0 : size_t(bs)});
    blocks.push_back(std::move(block));
    capacity += bs;
}

void* KxfacetSTORE::NextSlot()
{
    GrowWhenFull();
    return static_cast<void*>(&At(count++));
}

KxfacetREC* KxfacetSTORE::NewRawRecs(int32_t want, int32_t& got)
{
    got = 0;
    if (want <= 0)
        return nullptr;
    GrowWhenFull();
    // The free slots all lie in the last block.
    got = std::min(want, capacity - count);
    KxfacetREC* first = &At(count);
    for (int32_t k = 0; k < got; ++k)
        ::new (static_cast<void*>(first + k)) KxfacetREC(KxfacetREC::Raw{});
    count += got;
    return first;
}

KxfacetREC* KxfacetSTORE::NewRec()
{
    return ::new (NextSlot()) KxfacetREC();
}

bool KxfacetSTORE::AddFacet(const double* corners, int cornerCount, const double* normal)
{
    if (cornerCount != 3 && cornerCount != 4)
        return false;
    KxfacetREC* r = ::new (NextSlot()) KxfacetREC(KxfacetREC::Raw{});
    std::memcpy(&r->corner[0][0], corners, size_t(cornerCount) * 3 * sizeof(double));
    if (cornerCount == 3) {
        r->corner[3][0] = KxFacetAbsent;
        r->corner[3][1] = r->corner[3][2] = 0.0;
    }
    if (normal) {
        std::memcpy(r->normal, normal, 3 * sizeof(double));
    } else {
        r->normal[0] = KxFacetAbsent;
        r->normal[1] = r->normal[2] = 0.0;
    }
    return true;
}

void KxfacetSTORE::MoveFrom(KxfacetSTORE& other) noexcept
{
    if (this == &other)
        return;
    blocks = std::move(other.blocks);
    regions = std::move(other.regions);
    count = other.count;
    capacity = other.capacity;
    blockSize = other.blockSize;
    expected = other.expected;
    other.blocks.clear();
    other.regions.clear();
    other.count = 0;
    other.capacity = 0;
}

int64_t KxfacetSTORE::CornerCount() const noexcept
{
    int64_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        n += At(i).CornerCount();
    return n;
}

void KxfacetSTORE::FreeChunks() noexcept
{
    blocks.clear();
    regions.clear();
    count = 0;
    capacity = 0;
}

// ---------------------------------------------------------------------------
// KxrecFACETS

KxrecFACETS::KxrecFACETS() : mergeTol(KxGetTolerances().ComputationalAccuracy) {}

const KxgeomBOX& KxrecFACETS::Box()
{
    if (box.EmptyP()) {
        for (int32_t i = 0; i < store.Count(); ++i) {
            const KxfacetREC& r = store.At(i);
            for (int k = 0; k < 4 && r.corner[k][0] != KxFacetAbsent; ++k)
                box.AddPt(r.corner[k]);
        }
    }
    return box;
}

void KxrecFACETS::Transform(const KxviewMATRIX& m)
{
    for (int32_t i = 0; i < store.Count(); ++i)
        store.At(i).Transform(m);
    box.SetEmpty();
}

void KxrecFACETS::Reverse()
{
    for (int32_t i = 0; i < store.Count(); ++i) {
        KxfacetREC& r = store.At(i);
        r.Reverse();
        if (r.HasNormalP())
            for (double& v : r.normal)
                v = -v;
    }
}

const double* KxrecFACETS::CornerAt(int64_t k) const
{
    if (k < 0)
        return nullptr;
    for (int32_t i = 0; i < store.Count(); ++i) {
        const KxfacetREC& r = store.At(i);
        const int n = r.CornerCount();
        if (k < n)
            return r.corner[k];
        k -= n;
    }
    return nullptr;
}

void KxrecFACETS::MoveFrom(KxrecFACETS& other) noexcept
{
    if (this == &other)
        return;
    box = other.box;
    store.MoveFrom(other.store);
    mergeMode = other.mergeMode;
    mergeTol = other.mergeTol;
    other.box = KxgeomBOX(3);
}

bool KxrecFACETS::Write(KxbinWRITER& out) const
{
    out.WriteI32(mergeMode);
    out.WriteF64(mergeTol);
    out.WriteI32(store.Count());
    out.WriteI32(FileBlockSize(store.StoredBlockSize(), store.Count()));
    for (int32_t i = 0, run = 0; i < store.Count() && out.OkP(); i += run) {
        run = store.RunAt(i);
        KxfacetREC::WriteMany(&store.At(i), size_t(run), out);
    }
    return out.OkP();
}

bool KxrecFACETS::Read(KxbinREADER& in)
{
    int32_t mode = 0, n = 0, bs = 0;
    double tol = 0.0;
    if (!in.ReadI32(mode) || !in.ReadF64(tol) || !in.ReadI32(n) || !in.ReadI32(bs))
        return false;
    if (n < 0 || !in.CanHoldP(n, sizeof(KxfacetREC)) || bs < 0) {
        in.Fail();
        return false;
    }
    mergeMode = mode;
    mergeTol = tol;
    store.FreeChunks();
    // A block is allocated whole: never larger than the records that follow need.
    store.SetBlockSize(FileBlockSize(bs, n));
    store.ExpectRecords(n);
    for (int32_t done = 0, got = 0; done < n; done += got) {
        KxfacetREC* recs = store.NewRawRecs(n - done, got);
        if (!KxfacetREC::ReadMany(recs, size_t(got), in)) {
            store.DropLast(got);
            return false;
        }
    }
    box.SetEmpty();
    return true;
}

void KxrecFACETS::LineHits(const double* linePt, const double* lineDir, KxbasicARRAY<double>& out) const
{
    const double acc = KxGetTolerances().ComputationalAccuracy;
    for (int32_t i = 0; i < store.Count(); ++i)
        KxFacetLineHit(store.At(i), linePt, lineDir, acc, out);
}

double KxrecFACETS::MinEdgeLen() const
{
    double best = DBL_MAX;
    for (int32_t i = 0; i < store.Count(); ++i) {
        const KxfacetREC& r = store.At(i);
        const int n = r.CornerCount();
        for (int k = 0; k < n; ++k)
            best = std::min(best, KxSqrDistance(r.corner[k], r.corner[(k + 1) % n], 3));
    }
    return best;
}

void KxrecFACETS::Draw() const
{
    KxdispDRAWER* gl = KxGetDispDrawer();
    if (!gl || store.Count() == 0)
        return;
    bool tri = true;
    gl->Begin(KxdispDRAWER::Triangles);
    for (int32_t i = 0; i < store.Count(); ++i) {
        const KxfacetREC& r = store.At(i);
        if (r.TriangleP() != tri) {
            tri = r.TriangleP();
            gl->End();
            gl->Begin(tri ? KxdispDRAWER::Triangles : KxdispDRAWER::Quads);
        }
        double n[3];
        r.ShadingNormal(n);
        gl->Normal(n);
        for (int k = 0; k < r.CornerCount(); ++k)
            gl->Vertex(r.corner[k]);
    }
    gl->End();
}

void KxrecFACETS::DrawForPick(bool names) const
{
    KxdispDRAWER* gl = KxGetDispDrawer();
    if (!gl)
        return;
    for (int32_t i = 0; i < store.Count(); ++i) {
        const KxfacetREC& r = store.At(i);
        if (names)
            gl->LoadName(uint32_t(i));
        gl->Begin(r.TriangleP() ? KxdispDRAWER::Triangles : KxdispDRAWER::Quads);
        for (int k = 0; k < r.CornerCount(); ++k)
            gl->Vertex(r.corner[k]);
        gl->End();
    }
}

void KxrecFACETS::DrawEdges() const
{
    KxdispDRAWER* gl = KxGetDispDrawer();
    if (!gl)
        return;
    for (int32_t i = 0; i < store.Count(); ++i) {
        const KxfacetREC& r = store.At(i);
        gl->LineLoop(&r.corner[0][0], r.CornerCount());
    }
}

void KxFacetLineHit(const KxfacetREC& r, const double* linePt, const double* lineDir, double acc,
                    KxbasicARRAY<double>& out)
{
    double n[3];
    r.ShadingNormal(n);
    if (std::fabs(n[0] * lineDir[0] + n[1] * lineDir[1] + n[2] * lineDir[2]) < acc)
        return;
    double p[3];
    if (KxFacetLineDist(r, linePt, lineDir, p) < acc)
        KxPtArrayAddDistinct(out, p, acc * acc);
}

int32_t KxPtArrayAddDistinct(KxbasicARRAY<double>& points, const double* p, double sqDist)
{
    const int32_t n = points.Count() / 3;
    for (int32_t i = 0; i < n; ++i)
        if (KxSqrDistance(points.Data() + 3 * i, p, 3) < sqDist)
            return -1;
    points.Append(p[0]);
    points.Append(p[1]);
    points.Append(p[2]);
    return n;
}
