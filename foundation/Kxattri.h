// Named, typed attributes of model entities (and of colours, layers and views),
// and the stack of conversion-link levels ("cnvtEnt") that the translators use.
//
// An attribute list is a ring of Kxattri records reached through its head. New
// records are linked in before the head, so walking from the head visits the
// attributes in the order they were added. Lookups find the first (oldest)
// record of a name; adding never replaces an existing record.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class KxcnvtMAPstack;
class KxattriLIST;
template <class T, class List> class KxbLiter;
template <class T, class List> class KxbLrevITER;

// Kinds of attribute values.
enum KxattriKIND : int32_t {
    KxattriString = 0,  // narrow text, count = length without terminator
    KxattriDouble = 1,  // one double
    KxattriInt = 3,     // one int32
    KxattriPointer = 4, // one 8-byte value (a pointer the attribute does not own)
    KxattriObject = 5,  // one counted object, referenced while stored
    KxattriDoubles = 6, // count doubles
    KxattriInts = 7,    // count int32
    KxattriValues = 8,  // count 8-byte values
    KxattriObjects = 9, // count counted objects, each referenced
};

// The value record: int32 count, then 8 bytes interpreted by kind.
// The record of an absent attribute has count INT32_MIN and value 0.
struct KxattriVALUE {
    static constexpr int32_t AbsentCount = INT32_MIN;

    int32_t count = AbsentCount;
    union {
        uint64_t raw;
        double d;
        int32_t i;
        void* ptr;
        KxrCOUNT* obj;
        const char* str;
        const double* dbls;
        const int32_t* ints;
        const uint64_t* values;
        KxrCOUNT* const* objs;
    };

    KxattriVALUE() : raw(0) {}

    bool AbsentP() const { return count == AbsentCount; }

    static KxattriVALUE Absent() { return {}; }
    static KxattriVALUE Int(int32_t v)
    {
        KxattriVALUE r;
        r.count = 1;
        r.raw = 0;
        r.i = v;
        return r;
    }
    static KxattriVALUE Double(double v)
    {
        KxattriVALUE r;
        r.count = 1;
        r.d = v;
        return r;
    }
    static KxattriVALUE Pointer(void* p)
    {
        KxattriVALUE r;
        r.count = 1;
        r.ptr = p;
        return r;
    }
    static KxattriVALUE Object(KxrCOUNT* o)
    {
        KxattriVALUE r;
        r.count = 1;
        r.obj = o;
        return r;
    }
    static KxattriVALUE Text(std::string_view s); // points at s; s need not be terminated
    static KxattriVALUE Doubles(const double* v, int32_t n)
    {
        KxattriVALUE r;
        r.count = n;
        r.dbls = v;
        return r;
    }
    static KxattriVALUE Ints(const int32_t* v, int32_t n)
    {
        KxattriVALUE r;
        r.count = n;
        r.ints = v;
        return r;
    }
    static KxattriVALUE Values(const uint64_t* v, int32_t n)
    {
        KxattriVALUE r;
        r.count = n;
        r.values = v;
        return r;
    }
    static KxattriVALUE Objects(KxrCOUNT* const* v, int32_t n)
    {
        KxattriVALUE r;
        r.count = n;
        r.objs = v;
        return r;
    }
};

// One attribute record. The value's buffers (texts and arrays) and references
// (kinds 5 and 9) belong to the record and are given back when it is freed.
class Kxattri
{
  public:
    Kxattri(const char* name, int32_t kind, const KxattriVALUE& value);
    ~Kxattri();
    Kxattri(const Kxattri&) = delete;
    Kxattri& operator=(const Kxattri&) = delete;

    int32_t Kind() const { return kind; }
    const char* Name() const { return name.get(); } // null for an unnamed record
    const KxattriVALUE& Value() const { return value; }
    Kxattri* Next() const { return next; }
    Kxattri* Prev() const { return prev; }

    // Byte-exact, case-sensitive; a null name matches only a null name.
    bool NameIsP(const char* other) const;

  private:
    friend class KxattriLIST;
    friend Kxattri& KxAttriAdd(KxattriLIST&, const char*, int32_t, const KxattriVALUE&);
    friend bool KxAttriRemove(KxattriLIST&, const char*);
    friend void KxAttriFreeList(KxattriLIST&);
    friend const Kxattri* KxAttriFindRecord(const KxattriLIST&, const char*);
    // The list iterators of foundation/KxgenLIST.h walk the ring links
    // (KxtLiter<Kxattri, KxattriLIST>: head first, in the order of adding).
    template <class T, class List> friend class KxbLiter;
    template <class T, class List> friend class KxbLrevITER;
    int32_t kind;
    std::unique_ptr<char[]> name;
    KxattriVALUE value;
    std::unique_ptr<uint64_t[]> storage; // owned buffer for texts and arrays
    Kxattri* prev = nullptr;
    Kxattri* next = nullptr;
};

// How a conversion level reaches an attribute list it recorded: the list while it lives, null
// once it is destroyed (the level may keep the token longer than the list lives).
class KxattriLISTtoken : public KxrCOUNT
{
  public:
    KxattriLIST* list = nullptr;
};

// The head of an attribute ring (null when empty). Owns its records.
class KxattriLIST
{
  public:
    using Node = Kxattri; // the records are the ring's nodes

    KxattriLIST() = default;
    ~KxattriLIST();
    KxattriLIST(const KxattriLIST&) = delete;
    KxattriLIST& operator=(const KxattriLIST&) = delete;

    Kxattri* Head() const { return head; }
    bool EmptyP() const { return head == nullptr; }

    // Visits the records from the head in ring order.
    template <class F> void ForEach(F&& f) const
    {
        if (!head)
            return;
        const Kxattri* a = head;
        do {
            const Kxattri* nxt = a->next;
            f(*a);
            a = nxt;
        } while (a != head);
    }

  private:
    friend Kxattri& KxAttriAdd(KxattriLIST&, const char*, int32_t, const KxattriVALUE&);
    friend bool KxAttriRemove(KxattriLIST&, const char*);
    friend void KxAttriFreeList(KxattriLIST&);
    friend const Kxattri* KxAttriFindRecord(const KxattriLIST&, const char*);
    friend bool KxAttriRemoveRecord(KxattriLIST&, const Kxattri*, const char*);
    // Unlinks a record of this ring and frees it.
    void UnlinkAndFree(Kxattri* a);
    Kxattri* head = nullptr;
    // Made when the list first receives a conversion link; shared with the levels that record it.
    KxrPTR<KxattriLISTtoken> token;
    friend class KxcnvtMAPstack;
};

// Appends a record after the last one (no search for an existing name).
Kxattri& KxAttriAdd(KxattriLIST& list, const char* name, int32_t kind, const KxattriVALUE& value);
// The first record of that name, or null.
const Kxattri* KxAttriFindRecord(const KxattriLIST& list, const char* name);
// The first record of that name and kind, or null.
const Kxattri* KxAttriFindRecordKind(const KxattriLIST& list, const char* name, int32_t kind);
// The value of the first record of that name, or the absent record.
KxattriVALUE KxAttriFind(const KxattriLIST& list, const char* name);
// As KxAttriFind; kind receives the record's kind (-1 when absent).
KxattriVALUE KxAttriFindKind(const KxattriLIST& list, const char* name, int32_t& kind);
// Removes and frees the first record of that name; true when one was removed.
bool KxAttriRemove(KxattriLIST& list, const char* name);
// Removes and frees that very record when the list holds it (and, with a name, when the record
// has that name); false when it does not.
bool KxAttriRemoveRecord(KxattriLIST& list, const Kxattri* record, const char* name = nullptr);
// Frees every record; the list becomes empty.
void KxAttriFreeList(KxattriLIST& list);
// Number of records (0 for an empty list).
int32_t KxAttriCount(const KxattriLIST& list);

// Typed access to counted objects (kind 5): a record of another kind, or whose object is of
// another class, is not taken for one, whatever its name.
template <class T> T* KxAttriObjectOf(const Kxattri& a)
{
    return a.Kind() == KxattriObject ? dynamic_cast<T*>(a.Value().obj) : nullptr;
}
// The first record of that name that holds an object of class T, or null.
template <class T> const Kxattri* KxAttriFindObjectRecord(const KxattriLIST& list, const char* name)
{
    const Kxattri* head = list.Head();
    if (!head)
        return nullptr;
    const Kxattri* a = head;
    do {
        if (a->NameIsP(name) && KxAttriObjectOf<T>(*a))
            return a;
        a = a->Next();
    } while (a != head);
    return nullptr;
}
// The object of that record, or null.
template <class T> T* KxAttriFindObject(const KxattriLIST& list, const char* name)
{
    const Kxattri* a = KxAttriFindObjectRecord<T>(list, name);
    return a ? KxAttriObjectOf<T>(*a) : nullptr;
}

// ---------------------------------------------------------------------------
// Conversion links.
//
// A link is the attribute "cnvtEnt" on a source entity (or colour). The one
// global stack of link levels remembers which attribute lists received a link
// while each level was current; popping a level removes those links again.
// Each level removes the very records it added, so an inner level never takes
// away the link an outer level made on the same list. Levels do not keep the
// lists alive: a list destroyed while recorded reads as gone.

inline constexpr const char* KxCnvtLinkName = "cnvtEnt";

class KxcnvtLEVEL
{
  public:
    int32_t Length() const { return static_cast<int32_t>(entries.size()); }
    int32_t GrowStep() const { return growStep; }
    // The list of entry i; null when it has gone away.
    KxattriLIST* At(int32_t i) const { return entries[static_cast<size_t>(i)].token->list; }

  private:
    friend class KxcnvtMAPstack;
    struct Entry {
        KxrPTR<KxattriLISTtoken> token;
        const Kxattri* link; // the record this level added
    };
    std::vector<Entry> entries;
    int32_t growStep = 1;
};

class KxcnvtMAPstack
{
  public:
    static constexpr int32_t ChunkSize = 5;

    KxcnvtMAPstack() = default;
    ~KxcnvtMAPstack();
    KxcnvtMAPstack(const KxcnvtMAPstack&) = delete;
    KxcnvtMAPstack& operator=(const KxcnvtMAPstack&) = delete;

    int32_t LevelCount() const { return used; }
    int32_t SlotCount() const { return static_cast<int32_t>(chunks.size()) * ChunkSize; }
    KxcnvtLEVEL* Current() const { return current; }

    void PushLevel(int32_t growStep);
    void PopLevel(); // does nothing on an empty stack
    void Truncate(KxcnvtLEVEL* level, int32_t length);
    // Adds "cnvtEnt" with the value and records the list in the current level.
    // Without a current level nothing is added and false is returned.
    bool Add(KxattriLIST& list, int32_t kind, const KxattriVALUE& value);

    // Every level stops reaching the list (its entries read as gone), so a later pop never touches
    // it; a list does this itself when it is destroyed. Constant time.
    static void Forget(KxattriLIST* list);

  private:
    KxcnvtLEVEL* LevelAt(int32_t i) const;
    // Removes an entry's link; the entry is a copy, as removing may run destructors that link more.
    static void DropLink(const KxcnvtLEVEL::Entry& entry);
    int32_t used = 0;
    std::vector<std::unique_ptr<KxcnvtLEVEL[]>> chunks;
    KxcnvtLEVEL* current = nullptr;
};

void KxCnvtMapPushLevel(KxcnvtMAPstack& stack, int32_t growStep);
void KxCnvtMapPopLevel(KxcnvtMAPstack& stack);
void KxCnvtMapTruncate(KxcnvtMAPstack& stack, KxcnvtLEVEL* level, int32_t length);
bool KxCnvtMapAddKind(KxcnvtMAPstack& stack, KxattriLIST& source, int32_t kind, const KxattriVALUE& value);
bool KxCnvtMapAdd(KxcnvtMAPstack& stack, KxattriLIST& source, KxrCOUNT* counterpart);
bool KxCnvtMapAddPointer(KxcnvtMAPstack& stack, KxattriLIST& source, void* counterpart);
bool KxCnvtMapAddInt(KxcnvtMAPstack& stack, KxattriLIST& source, int32_t value);

// Pushes a level on construction and pops it on every way out.
class KxcnvtLEVELscope
{
  public:
    KxcnvtLEVELscope(int32_t growStep, KxcnvtMAPstack& stack) : stack(stack)
    {
        KxCnvtMapPushLevel(stack, growStep);
    }
    ~KxcnvtLEVELscope() { KxCnvtMapPopLevel(stack); }
    KxcnvtLEVELscope(const KxcnvtLEVELscope&) = delete;
    KxcnvtLEVELscope& operator=(const KxcnvtLEVELscope&) = delete;

  private:
    KxcnvtMAPstack& stack;
};
