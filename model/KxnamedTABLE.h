// KxnamedTABLE: the hash table through which a model finds its layers and its stored views by
// name (one table for each).
//
// Slots are {owner, name, next}: the first 512 slots are the bucket heads, overflow slots follow
// from index 512 on and are chained by 16-bit indexes (0 ends a chain), so a table holds at most
// 65,536 slots. Slots are allocated in chunks of 768 and never move. A slot whose item is
// destroyed loses its name and owner and is reused by the next name of its chain.
//
// A name that is already in use is never refused: Insert gives the item an automatic name, the
// decimal text of the table's counter (which starts at 1 and is shared by all automatic names of
// the table).
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct KxnamedSLOT;

// What a named-item table names: a layer or a stored view. The item and its slot point at each
// other; the table unbinds every item it still names when it goes.
class KxnamedITEM : public KxrCOUNT
{
  public:
    KxnamedITEM() = default;
    ~KxnamedITEM() override;
    KxnamedITEM(const KxnamedITEM&) = delete;
    KxnamedITEM& operator=(const KxnamedITEM&) = delete;

    KxnamedSLOT* NameSlot() const { return slot; }
    // Frees the name of the current slot (the slot becomes free), then binds the new slot.
    void SetNameSlot(KxnamedSLOT* s);
    // The slot's name; empty without one.
    const std::u16string& GetName() const;
    // ">" followed by the name, in a buffer shared by every item (overwritten by the next call on
    // the same thread).
    const char16_t* GetMarkedName() const;

  private:
    friend class KxnamedTABLE;
    KxnamedSLOT* slot = nullptr;
};

struct KxnamedSLOT {
    KxnamedITEM* owner = nullptr;
    std::unique_ptr<std::u16string> name;
    uint16_t next = 0;
};

class KxnamedTABLE
{
  public:
    static constexpr int32_t BucketCount = 512;
    static constexpr int32_t ChunkSize = 768;
    static constexpr int32_t MaxSlots = 65536;

    KxnamedTABLE() = default;
    ~KxnamedTABLE();
    KxnamedTABLE(const KxnamedTABLE&) = delete;
    KxnamedTABLE& operator=(const KxnamedTABLE&) = delete;

    // 0 for an empty name; else over the first 20 characters h = (h * 31 ^ (c - 32)) mod buckets.
    static uint32_t Hash(std::u16string_view name, uint32_t buckets = BucketCount);

    // 1: the name is in use (index: its slot); 2: not in use, index a free slot of the chain;
    // 3: not in use and the chain has no free slot, index its last slot.
    int FindSlot(std::u16string_view name, int32_t& index);
    // Enters the name: 1 in use (nothing changes), 2 a free slot of the chain took it, 3 a new
    // slot linked at the end of the chain took it; 0 when the table is full.
    int Add(std::u16string_view name, int32_t& index);
    // Enters the name, or an automatic name when it is null, empty or in use; the slot, or null
    // when the table is full.
    KxnamedSLOT* Insert(const char16_t* name);
    // dst takes over src's slots, counts and counter; src is left empty.
    static void Move(KxnamedTABLE& src, KxnamedTABLE& dst);

    // The item named so, or null (also for an empty name).
    KxnamedITEM* Find(std::u16string_view name);
    int32_t Counter() const { return counter; }
    int32_t UsedCount() const { return used; }

  private:
    void Unbind();
    KxnamedSLOT& At(int32_t i);
    // The next overflow slot, or null when the table is full.
    KxnamedSLOT* NewSlot(int32_t& index);

    std::vector<std::unique_ptr<KxnamedSLOT[]>> chunks;
    int32_t allocated = 0;
    int32_t used = 0;               // slots touched so far (at least i + 1 after At(i))
    int32_t nextFree = BucketCount; // index of the next overflow slot
    int32_t counter = 1;            // automatic names
};

// An exact, character for character comparison; false for a slot without a name.
bool KxNamedSlotNameEqualP(const KxnamedSLOT& slot, std::u16string_view name);
void KxNamedSlotSetName(KxnamedSLOT& slot, std::u16string_view name);
