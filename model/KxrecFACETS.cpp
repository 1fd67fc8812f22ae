/*
 * Stores mesh facets as fixed-size records in equal blocks, and moves them between memory, the
 * model file and the display. Additions and replacements first test whether a record fits single
 * precision, widening the whole store if it does not, and an addition then makes sure a slot is
 * free before the raw bytes are saved. The mesh class on top works on record copies and puts
 * changed ones back through the same test. It caches a bounding box that has to be emptied
 * whenever corners change. Reading a file must free the old blocks, set the block size and
 * announce the record count before the first record is added.
 */
#include "model/KxrecFACETS.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdispDRAWER.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace
{

// Records converted between precisions a batch at a time when a store is written or read.
constexpr int32_t kRecordBatch = 4096;

// Largest block size accepted from a file: a block is allocated whole.
constexpr int32_t kMaxFileBlockSize = 1 << 16;

// The block size a file holds for n records stored with block size bs: what the reader gives the
// store, so that a store read back writes the same value.
int32_t FileBlockSize(int32_t bs, int32_t n)
{
    // With bs 100000 and 500 records this gives 500; with no records a bs of 10 gives 1. Applying
    // it again with the same n changes nothing, so the writer and the reader arrive at the same
    // value.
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
    // Works only when unit is a power of two, since the mask clears the low bits: 10 rounded to 8
    // is 17 with the low three bits cleared, 16.
    return (bytes + unit - 1) & ~(unit - 1);
}

// The number of blocks of a region: the one whose blocks leave the least of
// the region's last huge page unused (the fewest blocks among equals).
size_t BlocksPerRegion(size_t blockBytes) noexcept
{
    // For blocks of 300 KiB, 8 blocks leave 1696 KiB of 4 MiB unused and 13 leave only 196 KiB, so
    // 13 is chosen. Blocks of 256 KiB fill 2 MiB exactly with 8, and the loop does not run.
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

// A record's 15 values (4 corners, then the normal) one after another.
constexpr int kRecValues = 15;
// The conversions copy a record to and from a plain array of doubles with memcpy, which needs a
// record without padding or further members.
static_assert(sizeof(KxfacetREC) == kRecValues * sizeof(double));
constexpr size_t kSingleBytes = kRecValues * sizeof(float);
// A single-precision record marks an absent corner or normal with infinity.
constexpr float kSingleAbsent = HUGE_VALF;

// Whether a float holds v exactly (the absent marker included).
bool FitsFloatP(double v) noexcept
{
    // The range test comes first because converting a double beyond the float range is undefined.
    // It also turns away NaN and any other infinity, so an infinity in a single-precision record
    // can only mean absent. 0.5 passes; 0.1 does not survive the round trip.
    return v == KxFacetAbsent || (std::fabs(v) <= double(FLT_MAX) && double(float(v)) == v);
}

bool FitsSingleP(const KxfacetREC& r) noexcept
{
    double v[kRecValues];
    std::memcpy(v, &r, sizeof v);
    bool fits = true;
    for (const double x : v)
        fits = fits && FitsFloatP(x);
    return fits;
}

} // namespace

// ---------------------------------------------------------------------------
// KxfacetSTORE

KxfacetSTORE::KxfacetSTORE(const KxfacetSTORE& o) : blockSize(o.blockSize), single(o.single)
{
    // The precision is taken over before the first Add, so a wide store copies straight into
    // double records. The expected count is not copied, so the copy asks for no huge pages.
    for (int32_t i = 0; i < o.count; ++i)
        Add(o.At(i));
}

KxfacetSTORE& KxfacetSTORE::operator=(const KxfacetSTORE& o)
{
    if (this != &o) {
        // The copy is complete before anything here is released, so a failed allocation leaves
        // this store as it was.
        KxfacetSTORE copy(o);
        MoveFrom(copy);
    }
    return *this;
}

size_t KxfacetSTORE::RecordBytes() const noexcept
{
    return single ? kSingleBytes : sizeof(KxfacetREC);
}

void KxfacetSTORE::Load(int32_t i, KxfacetREC& r) const noexcept
{
    const unsigned char* p = Slot(i);
    if (!single) {
        std::memcpy(&r, p, sizeof r);
        return;
    }
    // Goes through local arrays because a slot is raw bytes; the infinity marker is turned back
    // into KxFacetAbsent, the value that callers compare with.
    float f[kRecValues];
    std::memcpy(f, p, sizeof f);
    double v[kRecValues];
    for (int k = 0; k < kRecValues; ++k)
        v[k] = f[k] == kSingleAbsent ? KxFacetAbsent : double(f[k]);
    std::memcpy(&r, v, sizeof v);
}

// Does not check that r fits: in a single-precision store the caller must have tested it, as Put
// and Add do, or the value would be rounded silently.
void KxfacetSTORE::Save(int32_t i, const KxfacetREC& r) noexcept
{
    unsigned char* p = Slot(i);
    if (!single) {
        std::memcpy(p, &r, sizeof r);
        return;
    }
    double v[kRecValues];
    std::memcpy(v, &r, sizeof v);
    float f[kRecValues];
    for (int k = 0; k < kRecValues; ++k)
        f[k] = v[k] == KxFacetAbsent ? kSingleAbsent : float(v[k]);
    std::memcpy(p, f, sizeof f);
}

// Fills a second store and takes it over at the end, so a failed allocation leaves the records
// untouched. Addresses obtained earlier from SlotAddress are no longer valid afterwards.
void KxfacetSTORE::WidenAll()
{
    KxfacetSTORE wide(blockSize);
    // Has to be set before the first block is allocated, because the block's byte size follows
    // from RecordBytes.
    wide.single = false;
    wide.expected = std::max<int64_t>(expected, count);
    for (int32_t i = 0; i < count; ++i) {
        wide.GrowWhenFull();
        wide.Save(wide.count++, At(i));
    }
    MoveFrom(wide);
}

void KxfacetSTORE::Put(int32_t i, const KxfacetREC& r)
{
    if (single && !FitsSingleP(r))
        WidenAll();
    Save(i, r);
}

// Widening comes before GrowWhenFull, since it replaces the blocks and the capacity. After
// DropLast there are free slots, and no block is allocated.
void KxfacetSTORE::Add(const KxfacetREC& r)
{
    if (single && !FitsSingleP(r))
        WidenAll();
    GrowWhenFull();
    Save(count++, r);
}

unsigned char* KxfacetSTORE::AllocBlock(size_t bytes)
{
    // Requested as doubles to get their alignment: one single-precision record of 60 bytes takes 8
    // doubles, 64 bytes.
    if (bytes < kMappedBlockBytes)
        return reinterpret_cast<unsigned char*>(std::allocator<double>().allocate(RoundUp(bytes, 8) / 8));
    // Space left at the end of the last region that is too small for this block is given up, and a
    // new region is mapped.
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
        // The extra huge page is split between the part before the aligned start and the tail. If
        // the mapping is already aligned, there is no head and the tail is the full 2 MiB.
        if (aligned != start)
            ::munmap(start, size_t(aligned - start));
        if (const size_t tail = size_t(start + len + kHugePage - (aligned + len)); tail > 0)
            ::munmap(aligned + len, tail);
        // The region starts at record count: huge pages only where the
        // expected records will fill them (advice only: small pages when refused),
        // and never over the tail that no whole block fills (a huge page there
        // would back up to 2 MB that is never used).
        const int64_t fill = (expected - int64_t(count)) * int64_t(RecordBytes());
        // For 13 blocks of 300 KiB in a 4 MiB region this is 3900 KiB, which rounds down to one
        // huge page of 2 MiB; the rest stays in small pages.
        const size_t blocksCover = len / bytes * bytes;
        const size_t huge = fill > 0 ? std::min(blocksCover, size_t(fill)) & ~(kHugePage - 1) : 0;
        if (huge > 0)
            ::madvise(aligned, huge, MADV_HUGEPAGE);
        // The region is owned before push_back runs, so it is unmapped if the vector cannot grow.
        regions.push_back(Region{std::unique_ptr<char, RegionFree>(aligned, RegionFree{len}), 0});
    }
    Region& r = regions.back();
    auto* p = reinterpret_cast<unsigned char*>(r.base.get() + r.used);
    // Keeps the next block aligned for double records: an odd number of 60-byte records would
    // otherwise end halfway through a double.
    r.used += RoundUp(bytes, alignof(KxfacetREC));
    return p;
}

void KxfacetSTORE::FreeBlock(unsigned char* p, size_t bytes) noexcept
{
    // The size must be rounded just as in AllocBlock, because the allocator has to be given the
    // same number of doubles back.
    if (p && bytes > 0)
        std::allocator<double>().deallocate(reinterpret_cast<double*>(p), RoundUp(bytes, 8) / 8);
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
    const size_t bytes = size_t(bs) * RecordBytes();
    unsigned char* p = AllocBlock(bytes);
    // This threshold must match the one in AllocBlock, or a mapped block would be handed to the
    // allocator. With 4096 records a block, single precision takes 245760 bytes from the
    // allocator, and double precision takes 491520 from a region.
    Block block(p, BlockFree{bytes >= kMappedBlockBytes ? 0 : bytes});
    blocks.push_back(std::move(block));
    capacity += bs;
}

bool KxfacetSTORE::AddFacet(const double* corners, int cornerCount, const double* normal)
{
    if (cornerCount != 3 && cornerCount != 4)
        return false;
    // All 15 values get set below, zeros beside the absent markers included, because FitsSingleP
    // looks at each of them and a stray value could widen the store.
    KxfacetREC r{KxfacetREC::Raw{}};
    std::memcpy(&r.corner[0][0], corners, size_t(cornerCount) * 3 * sizeof(double));
    if (cornerCount == 3) {
        r.corner[3][0] = KxFacetAbsent;
        r.corner[3][1] = r.corner[3][2] = 0.0;
    }
    if (normal) {
        std::memcpy(r.normal, normal, 3 * sizeof(double));
    } else {
        r.normal[0] = KxFacetAbsent;
        r.normal[1] = r.normal[2] = 0.0;
    }
    Add(r);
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
    single = other.single;
    other.blocks.clear();
    other.regions.clear();
    // Count and capacity must go to zero along with the blocks, or the next Add would take a slot
    // in a block that is gone.
    other.count = 0;
    other.capacity = 0;
    other.single = true;
}

int64_t KxfacetSTORE::CornerCount() const noexcept
{
    int64_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        n += At(i).CornerCount();
    return n;
}

// The block size and the expected count are kept. With no blocks left, SetBlockSize takes effect
// again.
void KxfacetSTORE::FreeChunks() noexcept
{
    blocks.clear();
    regions.clear();
    count = 0;
    capacity = 0;
    single = true;
}

// ---------------------------------------------------------------------------
// KxrecFACETS

KxrecFACETS::KxrecFACETS() : mergeTol(KxGetTolerances().ComputationalAccuracy) {}

const KxgeomBOX& KxrecFACETS::Box()
{
    // An empty box means not computed yet. Changes made through Store() are not noticed here, so
    // they must be followed by ResetBox.
    if (box.EmptyP()) {
        for (int32_t i = 0; i < store.Count(); ++i) {
            const KxfacetREC r = store.At(i);
            for (int k = 0; k < 4 && r.corner[k][0] != KxFacetAbsent; ++k)
                box.AddPt(r.corner[k]);
        }
    }
    return box;
}

void KxrecFACETS::Transform(const KxviewMATRIX& m)
{
    // Put may widen the store in the middle of the loop; indexes and count stay the same, so the
    // loop simply carries on.
    for (int32_t i = 0; i < store.Count(); ++i) {
        KxfacetREC r = store.At(i);
        r.Transform(m);
        store.Put(i, r);
    }
    box.SetEmpty();
}

void KxrecFACETS::Reverse()
{
    for (int32_t i = 0; i < store.Count(); ++i) {
        KxfacetREC r = store.At(i);
        r.Reverse();
        // An absent normal is left alone, since negating would change its marker value.
        if (r.HasNormalP())
            for (double& v : r.normal)
                v = -v;
        store.Put(i, r);
    }
}

// Walks the records from the start, taking off each one's corners: for a triangle followed by a
// quad, k = 5 becomes 2 and gives the quad's third corner.
bool KxrecFACETS::CornerAt(int64_t k, double* out) const
{
    if (k < 0)
        return false;
    for (int32_t i = 0; i < store.Count(); ++i) {
        const KxfacetREC r = store.At(i);
        const int n = r.CornerCount();
        if (k < n) {
            std::copy_n(r.corner[k], 3, out);
            return true;
        }
        k -= n;
    }
    return false;
}

void KxrecFACETS::MoveFrom(KxrecFACETS& other) noexcept
{
    if (this == &other)
        return;
    box = other.box;
    store.MoveFrom(other.store);
    mergeMode = other.mergeMode;
    mergeTol = other.mergeTol;
    // The other's store is now empty, so its cached box must not survive.
    other.box = KxgeomBOX(3);
}

bool KxrecFACETS::Write(KxbinWRITER& out) const
{
    out.WriteI32(mergeMode);
    out.WriteF64(mergeTol);
    out.WriteI32(store.Count());
    out.WriteI32(FileBlockSize(store.StoredBlockSize(), store.Count()));
    // Single-precision records go out as doubles, a batch at a time.
    std::vector<KxfacetREC> wide;
    for (int32_t i = 0, run = 0; i < store.Count() && out.OkP(); i += run) {
        run = store.RunAt(i);
        if (const KxfacetREC* recs = store.DoubleRunAt(i)) {
            KxfacetREC::WriteMany(recs, size_t(run), out);
            continue;
        }
        // Bounds the conversion buffer. A single-precision block of 10000 records goes out as
        // 4096, 4096 and 1808, while in double precision it is written in one run.
        run = std::min(run, kRecordBatch);
        wide.resize(size_t(run));
        for (int32_t k = 0; k < run; ++k)
            wide[size_t(k)] = store.At(i + k);
        KxfacetREC::WriteMany(wide.data(), size_t(run), out);
    }
    return out.OkP();
}

bool KxrecFACETS::Read(KxbinREADER& in)
{
    int32_t mode = 0, n = 0, bs = 0;
    double tol = 0.0;
    if (!in.ReadI32(mode) || !in.ReadF64(tol) || !in.ReadI32(n) || !in.ReadI32(bs))
        return false;
    // The count is checked against the data present before anything is allocated from it, and
    // before the current contents are dropped.
    if (n < 0 || !in.CanHoldP(n, sizeof(KxfacetREC)) || bs < 0) {
        in.Fail();
        return false;
    }
    mergeMode = mode;
    mergeTol = tol;
    // Must precede SetBlockSize, which does nothing while blocks exist. The expected count must in
    // turn be known before the first Add, which maps the storage.
    store.FreeChunks();
    // A block is allocated whole: never larger than the records that follow need.
    store.SetBlockSize(FileBlockSize(bs, n));
    store.ExpectRecords(n);
    // A batch at a time through the store, which keeps them in single precision when they allow.
    std::vector<KxfacetREC> batch(size_t(std::min(n, kRecordBatch)));
    // If a later batch fails, the records of the earlier ones stay in the store and the result is
    // false.
    for (int32_t done = 0, got = 0; done < n; done += got) {
        got = std::min(n - done, kRecordBatch);
        if (!KxfacetREC::ReadMany(batch.data(), size_t(got), in))
            return false;
        for (int32_t k = 0; k < got; ++k)
            store.Add(batch[size_t(k)]);
    }
    box.SetEmpty();
    return true;
}

void KxrecFACETS::LineHits(const double* linePt, const double* lineDir, KxbasicARRAY<double>& out) const
{
    const double acc = KxGetTolerances().ComputationalAccuracy;
    // Each point is compared with everything already in out, so a line through an edge shared by
    // two facets gives one point, and points present at the call count too.
    for (int32_t i = 0; i < store.Count(); ++i)
        KxFacetLineHit(store.At(i), linePt, lineDir, acc, out);
}

double KxrecFACETS::MinEdgeLen() const
{
    double best = DBL_MAX;
    for (int32_t i = 0; i < store.Count(); ++i) {
        const KxfacetREC r = store.At(i);
        const int n = r.CornerCount();
        // The modulo closes the outline: in a triangle, corner 2 is paired with corner 0. A
        // triangle with sides 3, 4 and 5 gives 9.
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
    // Matches the Begin that follows. The primitive is then switched only where the shape changes:
    // five triangles, two quads and a triangle take three Begin and End pairs.
    bool tri = true;
    gl->Begin(KxdispDRAWER::Triangles);
    for (int32_t i = 0; i < store.Count(); ++i) {
        const KxfacetREC r = store.At(i);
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
        const KxfacetREC r = store.At(i);
        // The name is the record index. OpenGL does not allow a name to be loaded between Begin
        // and End, so each facet gets a pair of its own.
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
        const KxfacetREC r = store.At(i);
        // Passing the corner count keeps the absent fourth corner of a triangle out of the loop.
        gl->LineLoop(&r.corner[0][0], r.CornerCount());
    }
}

void KxFacetLineHit(const KxfacetREC& r, const double* linePt, const double* lineDir, double acc,
                    KxbasicARRAY<double>& out)
{
    double n[3];
    r.ShadingNormal(n);
    // The product grows with the length of lineDir, so the same angle can pass or fail depending
    // on how long the direction is.
    if (std::fabs(n[0] * lineDir[0] + n[1] * lineDir[1] + n[2] * lineDir[2]) < acc)
        return;
    double p[3];
    if (KxFacetLineDist(r, linePt, lineDir, p) < acc)
        KxPtArrayAddDistinct(out, p, acc * acc);
}

int32_t KxPtArrayAddDistinct(KxbasicARRAY<double>& points, const double* p, double sqDist)
{
    // The count before appending is also the new point's index: with 6 values stored, n is 2 and 2
    // is returned. The comparison is strict, so a sqDist of 0 lets even an identical point in.
    const int32_t n = points.Count() / 3;
    for (int32_t i = 0; i < n; ++i)
        if (KxSqrDistance(points.Data() + 3 * i, p, 3) < sqDist)
            return -1;
    points.Append(p[0]);
    points.Append(p[1]);
    points.Append(p[2]);
    return n;
}
