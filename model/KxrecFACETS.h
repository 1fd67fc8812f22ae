// The record variant of a polygon mesh's facets: self-contained facet records
// (KxfacetREC) in a chunked store. The STL reader produces it: every STL facet
// carries its own corners and normal.
//
// KxfacetSTORE: record i lives in block i / block size at slot i mod block
// size; blocks are allocated whole, never per facet. While every value stored
// is one a float holds exactly (a binary STL's facets, their copies and
// reversals), the records are kept in single precision, half the size; the
// first record that needs doubles turns the whole store to double records.
// Either way a record reads back exactly as it was stored.
#pragma once

#include "foundation/KxgeomBOX.h"
#include "foundation/KxbasicARRAY.h"
#include "model/KxfacetREC.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class KxviewMATRIX;
class KxbinREADER;
class KxbinWRITER;

class KxfacetSTORE
{
  public:
    explicit KxfacetSTORE(int32_t blockSize = 10) noexcept : blockSize(blockSize) {}
    KxfacetSTORE(const KxfacetSTORE& o);
    KxfacetSTORE& operator=(const KxfacetSTORE& o);
    KxfacetSTORE(KxfacetSTORE&& o) noexcept { MoveFrom(o); }
    KxfacetSTORE& operator=(KxfacetSTORE&& o) noexcept
    {
        MoveFrom(o);
        return *this;
    }

    int32_t Count() const noexcept { return count; }
    int32_t Capacity() const noexcept { return capacity; }
    // The block size in use (0 counts as 1).
    int32_t BlockSize() const noexcept { return blockSize > 0 ? blockSize : 1; }
    int32_t StoredBlockSize() const noexcept { return blockSize; }
    // Takes effect for blocks allocated from now on; only an empty store may change it.
    void SetBlockSize(int32_t n) noexcept
    {
        if (count == 0 && blocks.empty())
            blockSize = n;
    }

    // Tells that about n records will be stored (a count known or estimated
    // low): their storage may then be laid out in huge pages. Storage beyond
    // stays in small pages, which are only backed once used.
    void ExpectRecords(int64_t n) noexcept { expected = n; }

    // Whether the records are kept in single precision (every value stored so far fits a float).
    bool SinglePrecisionP() const noexcept { return single; }
    // The bytes one record takes in the blocks.
    size_t RecordBytes() const noexcept;

    // A copy of record i.
    KxfacetREC At(int32_t i) const noexcept
    {
        KxfacetREC r{KxfacetREC::Raw{}};
        Load(i, r);
        return r;
    }
    // Replaces record i (turning the store to doubles when r needs them).
    void Put(int32_t i, const KxfacetREC& r);
    // A new record at the end.
    void Add(const KxfacetREC& r);
    // Drops the last n records (a fill that failed); their storage stays for later records.
    void DropLast(int32_t n) noexcept { count -= std::clamp(n, 0, count); }
    // How many records from i on lie in i's block, one after another.
    int32_t RunAt(int32_t i) const noexcept { return std::min(BlockSize() - i % BlockSize(), count - i); }
    // Records i onwards as they lie in double precision (a run of RunAt(i)); null while the
    // store keeps single precision.
    const KxfacetREC* DoubleRunAt(int32_t i) const noexcept
    {
        return single ? nullptr : reinterpret_cast<const KxfacetREC*>(Slot(i));
    }
    // Where record i's storage begins (its RecordBytes() bytes).
    const unsigned char* SlotAddress(int32_t i) const noexcept { return Slot(i); }
    // 3 or 4 corners (packed 3 doubles each) and an optional normal; false for
    // any other corner count (nothing appended).
    bool AddFacet(const double* corners, int cornerCount, const double* normal);
    // Takes the other's blocks, count, capacity, block size and precision; the other is left empty.
    void MoveFrom(KxfacetSTORE& other) noexcept;
    // 3 per triangle plus 4 per quad.
    int64_t CornerCount() const noexcept;
    // Frees every block; the store starts afresh in single precision.
    void FreeChunks() noexcept;

  private:
    unsigned char* Slot(int32_t i) const noexcept
    {
        return blocks[size_t(i / BlockSize())].get() + size_t(i % BlockSize()) * RecordBytes();
    }
    void Load(int32_t i, KxfacetREC& r) const noexcept;
    void Save(int32_t i, const KxfacetREC& r) noexcept;
    // Every record in double precision from now on.
    void WidenAll();
    // A new block when every slot is in use.
    void GrowWhenFull();
    // Blocks are raw storage of bytes records. Small blocks come from the
    // allocator. Large ones are carved from regions mapped from the system
    // several blocks at a time, in huge pages as far as the expected records
    // reach (a big mesh then costs one page fault per 2 MB, not one per 4 KB);
    // the regions are freed with the store.
    unsigned char* AllocBlock(size_t bytes);
    static void FreeBlock(unsigned char* p, size_t bytes) noexcept;
    static void FreeRegion(char* p, size_t len) noexcept;
    struct BlockFree {
        size_t bytes = 0; // 0: the block lies in a region
        void operator()(unsigned char* p) const noexcept { FreeBlock(p, bytes); }
    };
    struct RegionFree {
        size_t len = 0;
        void operator()(char* p) const noexcept { FreeRegion(p, len); }
    };
    struct Region {
        std::unique_ptr<char, RegionFree> base;
        size_t used = 0;
    };
    using Block = std::unique_ptr<unsigned char, BlockFree>;
    std::vector<Region> regions;
    std::vector<Block> blocks;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t blockSize = 10;
    int64_t expected = 0;
    bool single = true;
};

class KxrecFACETS
{
  public:
    KxrecFACETS();

    int32_t MergeMode() const noexcept { return mergeMode; }
    double MergeTol() const noexcept { return mergeTol; }
    void SetMerge(int32_t mode, double tol) noexcept
    {
        mergeMode = mode;
        mergeTol = tol;
    }
    KxfacetSTORE& Store() noexcept { return store; }
    const KxfacetSTORE& Store() const noexcept { return store; }
    int32_t Count() const noexcept { return store.Count(); }

    // Computed on first use over every real corner.
    const KxgeomBOX& Box();
    void ResetBox() noexcept { box.SetEmpty(); }
    void Transform(const KxviewMATRIX& m);
    // Each record reversed and its normal (when present) negated.
    void Reverse();
    // The k-th corner counting 3 per triangle and 4 per quad into out; false past the end.
    bool CornerAt(int64_t k, double* out) const;
    void MoveFrom(KxrecFACETS& other) noexcept;
    // int32 merge mode, double merge tolerance, int32 n, int32 block size, n records.
    bool Write(KxbinWRITER& out) const;
    // Appends the records read to an empty store; false on a damaged block.
    bool Read(KxbinREADER& in);
    // Points where the line meets the facets, each stored once (stride 3).
    void LineHits(const double* linePt, const double* lineDir, KxbasicARRAY<double>& out) const;
    // Smallest squared edge length; DBL_MAX without records.
    double MinEdgeLen() const;

    // OpenGL drawing through the installed KxdispDRAWER (nothing without one).
    void Draw() const;
    void DrawForPick(bool names) const;
    void DrawEdges() const;

  private:
    int32_t mergeMode = 1;
    double mergeTol = 0.0;
    KxgeomBOX box{3};
    KxfacetSTORE store;
};

// Appends point (3 doubles) to a stride-3 array unless a stored point lies
// closer than the squared distance; returns the new index or -1.
int32_t KxPtArrayAddDistinct(KxbasicARRAY<double>& points, const double* p, double sqDist);

// Adds to out (each point once, within acc) where the line meets the facet; a
// facet the line runs along (|shading normal . direction| below acc) adds nothing.
void KxFacetLineHit(const KxfacetREC& r, const double* linePt, const double* lineDir, double acc,
                    KxbasicARRAY<double>& out);
