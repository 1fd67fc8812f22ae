// Named, typed attributes of model entities (and of colours, layers and views),
// and the stack of conversion-link levels ("cnvtEnt") that the translators use.
//
// An attribute list is a ring of Kxattri records reached through its head. New
// records are linked in before the head, so walking from the head visits the
// attributes in the order they were added. Lookups find the first (oldest)
// record of a name; adding never replaces an existing record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class KxrCOUNT;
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
    Kxattri* head = nullptr;
    // Link bookkeeping: how many level entries record this list, and in which stack.
    int32_t linkEntries = 0;
    KxcnvtMAPstack* linkStack = nullptr;
    friend class KxcnvtMAPstack;
};

// Appends a record after the last one (no search for an existing name).
Kxattri& KxAttriAdd(KxattriLIST& list, const char* name, int32_t kind, const KxattriVALUE& value);
// The first record of that name, or null.
const Kxattri* KxAttriFindRecord(const KxattriLIST& list, const char* name);
// The value of the first record of that name, or the absent record.
KxattriVALUE KxAttriFind(const KxattriLIST& list, const char* name);
// As KxAttriFind; kind receives the record's kind (-1 when absent).
KxattriVALUE KxAttriFindKind(const KxattriLIST& list, const char* name, int32_t& kind);
// Removes and frees the first record of that name; true when one was removed.
bool KxAttriRemove(KxattriLIST& list, const char* name);
// Frees every record; the list becomes empty.
void KxAttriFreeList(KxattriLIST& list);
// Number of records (0 for an empty list).
int32_t KxAttriCount(const KxattriLIST& list);

// ---------------------------------------------------------------------------
// Conversion links.
//
// A link is the attribute "cnvtEnt" on a source entity (or colour). The one
// global stack of link levels remembers which attribute lists received a link
// while each level was current; popping a level removes those links again.
// Levels do not hold references to what they record.

inline constexpr const char* KxCnvtLinkName = "cnvtEnt";

class KxcnvtLEVEL
{
  public:
    int32_t Length() const { return static_cast<int32_t>(lists.size()); }
    int32_t GrowStep() const { return growStep; }
    KxattriLIST* At(int32_t i) const { return lists[static_cast<size_t>(i)]; }

  private:
    friend class KxcnvtMAPstack;
    std::vector<KxattriLIST*> lists; // null where a recorded list has gone away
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

    // A list that goes away while a level may still record it is forgotten by
    // every level (its entry becomes null), so a later pop never touches it.
    void Forget(KxattriLIST* list);

  private:
    KxcnvtLEVEL* LevelAt(int32_t i) const;
    int32_t used = 0;
    std::vector<std::unique_ptr<KxcnvtLEVEL[]>> chunks;
    KxcnvtLEVEL* current = nullptr;
};

// The one global stack.
KxcnvtMAPstack& KxCnvtMapGlobal();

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
    explicit KxcnvtLEVELscope(int32_t growStep, KxcnvtMAPstack& stack = KxCnvtMapGlobal()) : stack(stack)
    {
        KxCnvtMapPushLevel(stack, growStep);
    }
    ~KxcnvtLEVELscope() { KxCnvtMapPopLevel(stack); }
    KxcnvtLEVELscope(const KxcnvtLEVELscope&) = delete;
    KxcnvtLEVELscope& operator=(const KxcnvtLEVELscope&) = delete;

  private:
    KxcnvtMAPstack& stack;
};
