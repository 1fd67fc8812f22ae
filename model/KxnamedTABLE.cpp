/*
 * Binds items to names through a chained hash table. A search hashes the text to a head slot and
 * follows the next indexes; Add builds on that search, and Insert repeats Add until a text is
 * free. Insert leaves the slot without an owner, so Find gives null for that name until
 * SetNameSlot binds an item.
 */
#include "model/KxnamedTABLE.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

KxnamedITEM::~KxnamedITEM()
{
    SetNameSlot(nullptr);
}

void KxnamedITEM::SetNameSlot(KxnamedSLOT* s)
{
    if (slot) {
        // The next index stays as it is, so the slots behind this one remain reachable.
        slot->name.reset();
        slot->owner = nullptr;
    }
    slot = s;
    if (slot)
        slot->owner = this;
}

const std::u16string& KxnamedITEM::GetName() const
{
    static const std::u16string empty;
    return slot && slot->name ? *slot->name : empty;
}

const char16_t* KxnamedITEM::GetMarkedName() const
{
    thread_local std::array<char16_t, 2562> buffer; // per-call: valid until the next call on the thread
    const std::u16string& n = GetName();
    // Two places go to the ">" and the terminator, so a name is cut after 2560 characters.
    const size_t len = std::min(n.size(), buffer.size() - 2);
    buffer[0] = u'>';
    std::copy_n(n.begin(), len, buffer.begin() + 1);
    buffer[len + 1] = u'\0';
    return buffer.data();
}

bool KxNamedSlotNameEqualP(const KxnamedSLOT& slot, std::u16string_view name)
{
    return slot.name && *slot.name == name;
}

void KxNamedSlotSetName(KxnamedSLOT& slot, std::u16string_view name)
{
    slot.name = std::make_unique<std::u16string>(name);
}

KxnamedTABLE::~KxnamedTABLE()
{
    Unbind();
}

void KxnamedTABLE::Unbind()
{
    for (int32_t i = 0; i < allocated; ++i) {
        KxnamedSLOT& s = chunks[static_cast<size_t>(i / ChunkSize)][i % ChunkSize];
        if (s.owner)
            s.owner->slot = nullptr; // the item outlives its name
    }
}

uint32_t KxnamedTABLE::Hash(std::u16string_view name, uint32_t buckets)
{
    if (name.empty() || buckets == 0)
        return 0;
    uint32_t h = 0;
    const size_t n = std::min<size_t>(name.size(), 20);
    // Example with 512 buckets: "AB" gives 33 after "A", then (33 * 31) ^ 34 = 989, and 989 mod
    // 512 = 477.
    for (size_t i = 0; i < n; ++i)
        h = ((h * 31u) ^ (static_cast<uint32_t>(name[i]) - 32u)) % buckets;
    return h;
}

KxnamedSLOT& KxnamedTABLE::At(int32_t i)
{
    // Growing moves only the chunk pointers, so slot addresses held by items stay valid. Index 768
    // is the first slot of the second chunk.
    while (allocated <= i) {
        chunks.push_back(std::make_unique<KxnamedSLOT[]>(ChunkSize));
        allocated += ChunkSize;
    }
    used = std::max(used, i + 1);
    return chunks[static_cast<size_t>(i / ChunkSize)][i % ChunkSize];
}

KxnamedSLOT* KxnamedTABLE::NewSlot(int32_t& index)
{
    if (nextFree >= MaxSlots)
        return nullptr;
    index = nextFree++;
    return &At(index);
}

int KxnamedTABLE::FindSlot(std::u16string_view name, int32_t& index)
{
    int32_t i = static_cast<int32_t>(Hash(name));
    int32_t freeSlot = -1;
    for (;;) {
        KxnamedSLOT& s = At(i);
        // A free slot does not end the search: the name may still stand further along the chain,
        // and taking the slot early would enter it twice.
        if (!s.name)
            freeSlot = i;
        else if (*s.name == name) {
            index = i;
            return 1;
        }
        // Zero can end a chain because slot 0 is a bucket head and overflow indexes start at 512.
        if (s.next == 0)
            break;
        i = s.next;
    }
    if (freeSlot >= 0) {
        index = freeSlot;
        return 2;
    }
    index = i;
    return 3;
}

int KxnamedTABLE::Add(std::u16string_view name, int32_t& index)
{
    int32_t found = 0;
    const int r = FindSlot(name, found);
    if (r == 1) {
        index = found;
        return 1;
    }
    if (r == 2) {
        KxNamedSlotSetName(At(found), name);
        index = found;
        return 2;
    }
    int32_t fresh = 0;
    KxnamedSLOT* s = NewSlot(fresh);
    if (!s)
        return 0;
    KxNamedSlotSetName(*s, name);
    // The search stopped at the chain's last slot, so this link overwrites no other; MaxSlots
    // keeps the index within 16 bits.
    At(found).next = static_cast<uint16_t>(fresh);
    index = fresh;
    return 3;
}

KxnamedSLOT* KxnamedTABLE::Insert(const char16_t* name)
{
    std::u16string text = name ? std::u16string(name) : std::u16string();
    auto automatic = [&] {
        const std::string digits = std::to_string(counter++);
        return std::u16string(digits.begin(), digits.end());
    };
    if (!name || !name[0])
        text = automatic();
    int32_t index = 0;
    for (;;) {
        const int r = Add(text, index);
        if (r == 0)
            return nullptr;
        if (r != 1)
            return &At(index);
        // An automatic text can be in use too: with the counter at 1 and "1" taken, the next try
        // is "2".
        text = automatic();
    }
}

void KxnamedTABLE::Move(KxnamedTABLE& src, KxnamedTABLE& dst)
{
    if (&src == &dst)
        return;
    dst.Unbind(); // whatever dst still names loses its name
    // The slots themselves stay in place, so the items of src remain bound without being touched.
    dst.chunks = std::move(src.chunks);
    dst.allocated = std::exchange(src.allocated, 0);
    dst.used = std::exchange(src.used, 0);
    dst.nextFree = std::exchange(src.nextFree, BucketCount);
    dst.counter = std::exchange(src.counter, 1);
    src.chunks.clear();
}

KxnamedITEM* KxnamedTABLE::Find(std::u16string_view name)
{
    if (name.empty())
        return nullptr;
    int32_t index = 0;
    return FindSlot(name, index) == 1 ? At(index).owner : nullptr;
}
