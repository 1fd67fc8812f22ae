#include "foundation/Kxattri.h"

#include "foundation/KxrCOUNT.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

KxattriVALUE KxattriVALUE::Text(std::string_view s)
{
    KxattriVALUE r;
    r.count = static_cast<int32_t>(s.size());
    r.str = s.data();
    return r;
}

namespace
{

std::unique_ptr<uint64_t[]> AllocBytes(size_t bytes)
{
    size_t words = (bytes + 7) / 8;
    if (words == 0)
        words = 1;
    return std::make_unique<uint64_t[]>(words); // zeroed
}

size_t CountOf(const KxattriVALUE& v)
{
    return v.count > 0 ? static_cast<size_t>(v.count) : 0;
}

} // namespace

Kxattri::Kxattri(const char* nm, int32_t k, const KxattriVALUE& v) : kind(k)
{
    if (nm) {
        size_t n = std::strlen(nm);
        name = std::make_unique<char[]>(n + 1);
        std::memcpy(name.get(), nm, n + 1);
    }
    value.count = v.count;
    value.raw = 0;
    const size_t n = CountOf(v);
    switch (kind) {
    case KxattriString: {
        storage = AllocBytes(n + 1);
        char* dst = reinterpret_cast<char*>(storage.get());
        if (n && v.str)
            std::memcpy(dst, v.str, n);
        dst[n] = '\0';
        value.str = dst;
        break;
    }
    case KxattriDouble:
    case KxattriInt:
    case KxattriPointer:
        value.raw = v.raw;
        break;
    case KxattriObject:
        value.obj = v.obj;
        KxAddRef(value.obj);
        break;
    case KxattriDoubles:
    case KxattriValues:
        storage = AllocBytes(n * 8);
        if (n && v.values)
            std::memcpy(storage.get(), v.values, n * 8);
        value.values = storage.get();
        break;
    case KxattriInts:
        storage = AllocBytes(n * 4);
        if (n && v.ints)
            std::memcpy(storage.get(), v.ints, n * 4);
        value.ints = reinterpret_cast<const int32_t*>(storage.get());
        break;
    case KxattriObjects: {
        // n comes from an int32 count, so n * 8 cannot wrap a 64-bit size_t.
        static_assert(sizeof(size_t) >= 8);
        storage = AllocBytes(
            n * sizeof(KxrCOUNT*)); // NOLINT(bugprone-sizeof-expression): an array of pointers is intended
        auto** dst = reinterpret_cast<KxrCOUNT**>(storage.get());
        for (size_t i = 0; i < n; ++i) {
            dst[i] = v.objs ? v.objs[i] : nullptr;
            KxAddRef(dst[i]);
        }
        value.objs = dst;
        break;
    }
    default:
        break; // no other kind carries a value: it stays 0
    }
}

Kxattri::~Kxattri()
{
    if (kind == KxattriObject) {
        KxRelease(value.obj);
    } else if (kind == KxattriObjects && storage) {
        auto** objs = reinterpret_cast<KxrCOUNT**>(storage.get());
        for (size_t i = 0; i < CountOf(value); ++i)
            KxRelease(objs[i]);
    }
}

bool Kxattri::NameIsP(const char* other) const
{
    if (!name || !other)
        return !name && !other;
    return std::strcmp(name.get(), other) == 0;
}

KxattriLIST::~KxattriLIST()
{
    KxAttriFreeList(*this);
    KxcnvtMAPstack::Forget(this);
}

Kxattri& KxAttriAdd(KxattriLIST& list, const char* name, int32_t kind, const KxattriVALUE& value)
{
    auto* a = new Kxattri(name, kind, value); // owned by the ring from here on
    if (!list.head) {
        a->prev = a->next = a;
        list.head = a;
    } else {
        Kxattri* tail = list.head->prev;
        a->prev = tail;
        a->next = list.head;
        tail->next = a;
        list.head->prev = a;
    }
    return *a;
}

const Kxattri* KxAttriFindRecord(const KxattriLIST& list, const char* name)
{
    if (!list.head)
        return nullptr;
    const Kxattri* a = list.head;
    do {
        if (a->NameIsP(name))
            return a;
        a = a->next;
    } while (a != list.head);
    return nullptr;
}

const Kxattri* KxAttriFindRecordKind(const KxattriLIST& list, const char* name, int32_t kind)
{
    const Kxattri* head = list.Head();
    if (!head)
        return nullptr;
    const Kxattri* a = head;
    do {
        if (a->Kind() == kind && a->NameIsP(name))
            return a;
        a = a->Next();
    } while (a != head);
    return nullptr;
}

KxattriVALUE KxAttriFind(const KxattriLIST& list, const char* name)
{
    const Kxattri* a = KxAttriFindRecord(list, name);
    return a ? a->Value() : KxattriVALUE::Absent();
}

KxattriVALUE KxAttriFindKind(const KxattriLIST& list, const char* name, int32_t& kind)
{
    const Kxattri* a = KxAttriFindRecord(list, name);
    kind = a ? a->Kind() : -1;
    return a ? a->Value() : KxattriVALUE::Absent();
}

void KxattriLIST::UnlinkAndFree(Kxattri* a)
{
    if (a->next == a) {
        head = nullptr;
    } else {
        a->prev->next = a->next;
        a->next->prev = a->prev;
        if (head == a)
            head = a->next;
    }
    delete a; // the ring is whole again before the value's destructors run
}

bool KxAttriRemove(KxattriLIST& list, const char* name)
{
    auto* a = const_cast<Kxattri*>(KxAttriFindRecord(list, name));
    if (!a)
        return false;
    list.UnlinkAndFree(a);
    return true;
}

bool KxAttriRemoveRecord(KxattriLIST& list, const Kxattri* record, const char* name)
{
    if (!list.head || !record)
        return false;
    // Newest first: the records looked for are usually the last ones added.
    Kxattri* a = list.head->Prev();
    for (;;) {
        if (a == record) {
            if (name && !a->NameIsP(name))
                return false;
            list.UnlinkAndFree(a);
            return true;
        }
        if (a == list.head)
            return false;
        a = a->Prev();
    }
}

void KxAttriFreeList(KxattriLIST& list)
{
    Kxattri* a = list.head;
    if (!a)
        return;
    a->prev->next = nullptr; // break the ring
    list.head = nullptr;
    while (a) {
        Kxattri* nxt = a->next;
        delete a;
        a = nxt;
    }
}

int32_t KxAttriCount(const KxattriLIST& list)
{
    int32_t n = 0;
    list.ForEach([&](const Kxattri&) { ++n; });
    return n;
}

// ---------------------------------------------------------------------------

KxcnvtMAPstack::~KxcnvtMAPstack() = default;

KxcnvtLEVEL* KxcnvtMAPstack::LevelAt(int32_t i) const
{
    return &chunks[static_cast<size_t>(i / ChunkSize)][static_cast<size_t>(i % ChunkSize)];
}

void KxcnvtMAPstack::PushLevel(int32_t growStep)
{
    if (used == SlotCount())
        chunks.push_back(std::make_unique<KxcnvtLEVEL[]>(ChunkSize));
    KxcnvtLEVEL* level = LevelAt(used++);
    level->entries.clear();
    level->growStep = std::max(growStep, 1);
    level->entries.reserve(static_cast<size_t>(level->growStep));
    current = level;
}

void KxcnvtMAPstack::DropLink(const KxcnvtLEVEL::Entry& entry)
{
    // Removing the link may release the last holder of the list's owner, which destroys the list:
    // nothing of the list is touched afterwards, and the token (held by the entry) outlives it.
    if (KxattriLIST* list = entry.token ? entry.token->list : nullptr)
        KxAttriRemoveRecord(*list, entry.link, KxCnvtLinkName); // gone already if removed by hand
}

void KxcnvtMAPstack::PopLevel()
{
    if (!current)
        return;
    KxcnvtLEVEL* level = current;
    // By index, with each entry copied: a destructor run by a removal may record further links.
    for (size_t i = 0; i < level->entries.size(); ++i) {
        const KxcnvtLEVEL::Entry entry = level->entries[i];
        DropLink(entry);
    }
    level->entries.clear(); // storage kept for the next push
    --used;
    current = used > 0 ? LevelAt(used - 1) : nullptr;
}

void KxcnvtMAPstack::Truncate(KxcnvtLEVEL* level, int32_t length)
{
    if (!level || level != current)
        return;
    if (length < 0)
        length = 0;
    while (level->Length() > length) {
        const KxcnvtLEVEL::Entry entry = std::move(level->entries.back());
        level->entries.pop_back();
        DropLink(entry);
    }
}

bool KxcnvtMAPstack::Add(KxattriLIST& list, int32_t kind, const KxattriVALUE& value)
{
    if (!current)
        return false;
    const Kxattri& link = KxAttriAdd(list, KxCnvtLinkName, kind, value);
    if (!list.token) {
        list.token = KxMakeRef<KxattriLISTtoken>();
        list.token->list = &list;
    }
    current->entries.push_back({list.token, &link});
    return true;
}

void KxcnvtMAPstack::Forget(KxattriLIST* list)
{
    if (!list || !list->token)
        return;
    list->token->list = nullptr;
    list->token.reset();
}

void KxCnvtMapPushLevel(KxcnvtMAPstack& stack, int32_t growStep)
{
    stack.PushLevel(growStep);
}
void KxCnvtMapPopLevel(KxcnvtMAPstack& stack)
{
    stack.PopLevel();
}
void KxCnvtMapTruncate(KxcnvtMAPstack& stack, KxcnvtLEVEL* level, int32_t length)
{
    stack.Truncate(level, length);
}

bool KxCnvtMapAddKind(KxcnvtMAPstack& stack, KxattriLIST& source, int32_t kind, const KxattriVALUE& value)
{
    return stack.Add(source, kind, value);
}
bool KxCnvtMapAdd(KxcnvtMAPstack& stack, KxattriLIST& source, KxrCOUNT* counterpart)
{
    return stack.Add(source, KxattriObject, KxattriVALUE::Object(counterpart));
}
bool KxCnvtMapAddPointer(KxcnvtMAPstack& stack, KxattriLIST& source, void* counterpart)
{
    return stack.Add(source, KxattriPointer, KxattriVALUE::Pointer(counterpart));
}
bool KxCnvtMapAddInt(KxcnvtMAPstack& stack, KxattriLIST& source, int32_t value)
{
    return stack.Add(source, KxattriInt, KxattriVALUE::Int(value));
}
