// KxnameTABLE: the entity name table of a model.
//
// A name is a base text and an optional trailing number ("Face12" is base "Face", number 12), so
// that many entities share one base and the next free number of a base is known at once. Each base
// has one entry (KxdbTXTelmt) in one of 128 hashed bucket rings; the entry holds the entity named
// by the bare base and an array of the entities named by base and number, indexed by number (a null
// slot is a free number). Number 49999 means "no number" and is never handed out; names given in
// full carry numbers 0 to 49998, while AddName numbers a base that reaches 49999 on with 50000, ...
// (Find reads those names back, and no bare name may take their text).
//
// Permanent entries are the default base names given at construction (the model's type names);
// they stay for the table's life. Entries made on demand go when their last entity goes.
//
// An entity owns its registration (KxnameREF); the table only points at entities and never
// dereferences them. The table belongs to the thread that owns the model; while it is shared
// (KxnameTABLE::SHARED), the registrations and removals that go through KxnameACCESS take its lock,
// and a thread that staged a table of its own (KxnameTABLE::STAGE) registers its new names there.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxgenLIST.h"
#include "foundation/Kxstr.h"

class KxdbENTITY;
class KxnameTABLE;
class KxbinREADER;
class KxbinWRITER;

inline constexpr uint32_t kKxNoNameNumber = 49999; // "no number"
// The highest number AddName hands out (base names that reach 49999 go on past it).
inline constexpr int32_t kKxLastNameNumber = INT32_MAX - 1;
inline constexpr int kKxNameBuckets = 128;
inline constexpr int kKxNameMaxChars = 510;    // base and number of a stored name
inline constexpr int kKxNameBufferChars = 512; // the buffer of KxnameREF::NarrowName

// The entities of one base by number; a free number reads as null. Numbers are held in a dense
// array while they stay close to the count of entities held (the array grows by its grow step, as
// any KxbasicARRAY); a number far past that is kept aside in a sorted map, so that a few large
// numbers cost only their own slots. Count() is one past the highest number held.
class KxnameNUMBERS
{
  public:
    explicit KxnameNUMBERS(int32_t step) noexcept : dense(step) {}

    int32_t Count() const noexcept { return far.empty() ? dense.Count() : far.rbegin()->first + 1; }
    int32_t GrowStep() const noexcept { return dense.GrowStep(); }
    // Slots the dense array holds (its capacity).
    int32_t DenseCapacity() const noexcept { return dense.Capacity(); }
    // Entities held.
    int32_t Used() const noexcept { return used; }
    bool AllNullP() const noexcept { return used == 0; }
    // The entity of number i, or null.
    KxdbENTITY* operator[](int32_t i) const noexcept;
    // Stores entity under number i (not 49999); the slot must be free.
    void Set(int32_t i, KxdbENTITY* entity);
    // Frees number i and lowers the count past every trailing free number.
    void Clear(int32_t i) noexcept;
    // Calls f(number, entity) for every entity held, by rising number.
    template <class F> void ForEach(F&& f) const
    {
        for (int32_t i = 0; i < dense.Count(); ++i)
            if (dense[i])
                f(i, dense[i]);
        for (const auto& [i, entity] : far)
            f(i, entity);
    }

  private:
    KxbasicARRAY<KxdbENTITY*> dense;
    std::map<int32_t, KxdbENTITY*> far; // numbers at or past dense.Count()
    int32_t used = 0;
};

// One base text of the table; a record that is its own ring node.
struct KxdbTXTelmt {
    std::u16string base;
    // Position in its bucket ring for a permanent entry (0 for the head, ...); -1 when made on demand.
    int32_t position = -1;
    // The entity registered under the bare base, or null.
    KxdbENTITY* single = nullptr;
    // Entities by number; a null slot is a free number.
    KxnameNUMBERS numbered;
    KxdbTXTelmt* prev = nullptr;
    KxdbTXTelmt* next = nullptr;

    // Copies the base; permanent entries (position >= 0) grow their numbers by 64, others by 2.
    KxdbTXTelmt(std::u16string_view baseText, int32_t pos);
    KxdbTXTelmt(KxdbTXTelmt&&) noexcept = default;

    bool PermanentP() const noexcept { return position >= 0; }
    // The grow step its numbers start with, whatever growth has made of it since.
    int32_t FirstGrowStep() const noexcept;
    // The base equals text (false for a null text).
    bool SameTextP(std::u16string_view text) const noexcept;
    // No entity under the bare base and none by number.
    bool UnusedP() const noexcept { return !single && numbered.AllNullP(); }

    // Makes an entry and links it at the end of a bucket.
    static KxdbTXTelmt* AppendNew(KxgenLIST<KxdbTXTelmt>& bucket, std::u16string_view baseText, int32_t pos);
    // Unlinks an entry and frees it; returns the entry that followed it, or null.
    static KxdbTXTelmt* RemoveNode(KxgenLIST<KxdbTXTelmt>& bucket, KxdbTXTelmt* entry);
};

// A name as stored: base text and number (49999: none). File form: the wide string, then the
// number as a little-endian int32.
struct KxnameREC {
    Kxwstr base;
    int32_t number = static_cast<int32_t>(kKxNoNameNumber);

    bool Write(KxbinWRITER& out) const;
    // A damaged record (bad string, number outside 0 .. 49999) fails the reader; the record keeps
    // its previous value.
    bool Read(KxbinREADER& in);
};

// An entity's registration, made by the table and owned by the entity.
struct KxnameREF {
    KxnameTABLE* table = nullptr;
    uint32_t number = kKxNoNameNumber;
    KxdbTXTelmt* entry = nullptr;

    // Base text, then the number unless it is 49999.
    std::u16string FullName() const;
    // The full name in the ANSI code page, in a 512-byte buffer of the calling thread
    // (overwritten by the next call on that thread).
    const char* NarrowName() const;
    bool PermanentBaseP() const noexcept { return entry && entry->PermanentP(); }
    KxnameREC NameRec() const;
};

// Bucket 0 .. 127 of a base text.
int KxNameHash(std::u16string_view text) noexcept;

// A full name split into base and number.
struct KxnameSPLIT {
    size_t baseLength = 0;             // the base is the first baseLength characters
    uint32_t number = kKxNoNameNumber; // 49999: no number
};
// Splits a full name: a trailing run of decimal digits below 49999 is the number (leading zeros
// vanish), unless the whole text is digits. A name of 511 characters or more is cut so that base
// and number fit in 510 characters.
KxnameSPLIT KxSplitName(std::u16string_view fullName) noexcept;

// Position of entry in the ring of bucket: 0 for the head, k for the k-th following entry, -1 when
// absent or the bucket is empty.
int KxBucketPosition(const KxgenLIST<KxdbTXTelmt>& bucket, const KxdbTXTelmt* entry) noexcept;

// Where a merge finds and replaces an entity's registration (the model database provides it).
using KxnameSLOTfn = std::unique_ptr<KxnameREF>& (*)(KxdbENTITY* entity);

class KxnameTABLE
{
  public:
    // 128 empty buckets; each non-empty name of the list, up to the entry "NoType" (which ends
    // the list), becomes a permanent entry.
    explicit KxnameTABLE(std::span<const char16_t* const> baseNames = {});
    ~KxnameTABLE() = default;
    KxnameTABLE(const KxnameTABLE&) = delete;
    KxnameTABLE& operator=(const KxnameTABLE&) = delete;

    // Bucket index of the base and its entry (null when there is none).
    int FindEntry(std::u16string_view base, KxdbTXTelmt*& entry) const;
    // Number 49999: the entity under the bare base; a number below the numbered count: that slot;
    // else null (also when the base has no entry).
    KxdbENTITY* FindByNumber(std::u16string_view base, uint32_t number) const;
    // The entity registered under a full name, or null.
    KxdbENTITY* Find(std::u16string_view fullName) const;
    // True for an empty name; otherwise true when the slot the name designates holds an entity.
    bool NameUsedP(std::u16string_view fullName) const;

    // Registers entity under base and number (49999: the bare base). Null when the number is above
    // 49999, the slot is taken, the entity is null, or base and number do not make a name that
    // splits back into them (a numbered base that is empty or ends in a digit, a bare base that
    // ends in a number of its own, or a name too long to keep whole).
    std::unique_ptr<KxnameREF> AddNumbered(std::u16string_view base, uint32_t number, KxdbENTITY* entity);
    // Registers entity under a number past 49999, as AddName hands them out to a base whose lower
    // numbers are taken (a model file stores such names). Null when the number is not past 49999
    // or past the last, the slot is taken, the entity is null, or base and number do not read back
    // (as for AddNumbered, and also when a bare name holds their full name).
    std::unique_ptr<KxnameREF> AddPastNoNumber(std::u16string_view base, uint32_t number, KxdbENTITY* entity);
    // Splits the full name, then AddNumbered.
    std::unique_ptr<KxnameREF> AddFullName(std::u16string_view fullName, KxdbENTITY* entity);
    // Registers entity under a base taken whole: a new base names the entity alone (no number);
    // otherwise the entity takes the base's next number. A base that is empty or ends in a digit
    // names the entity as it stands while that name is free, and is otherwise numbered as
    // MakeUniqueName numbers it (base, "_", number); a base is cut to 505 characters. So every
    // name handed out reads back. Null for a null entity.
    std::unique_ptr<KxnameREF> AddName(std::u16string_view base, KxdbENTITY* entity);
    // Appends "_" (unless the text ends with one) and the next free number of that text as a base.
    void MakeUniqueName(Kxwstr& text) const;
    // Clears the registration's slot; an on-demand entry left empty goes. The caller frees the
    // registration. False when it does not belong to this table.
    bool RemoveName(const KxnameREF& ref);
    // Unlinks and frees an entry of a bucket; false when it is not in that bucket.
    bool RemoveEntry(int bucket, KxdbTXTelmt* entry);
    // Registers every entity of this table in target under the same base and number, or under
    // the next number of its base when that name is taken there; each entity's registration (found
    // with slotOf) is replaced by the new one. The target takes this table's counter.
    void MergeInto(KxnameTABLE& target, KxnameSLOTfn slotOf);

    // Calls f(entity, entry, number) for every registered entity, bucket by bucket, each entry's
    // bare-name entity (number 49999) before its numbered ones. f must not change the table.
    template <class F> void ForEachNamed(F&& f) const
    {
        for (int b = 0; b < kKxNameBuckets; ++b) {
            const KxdbTXTelmt* head = Bucket(b).Head();
            if (!head)
                continue;
            const KxdbTXTelmt* e = head;
            do {
                if (e->single)
                    f(e->single, *e, kKxNoNameNumber);
                e->numbered.ForEach(
                    [&](int32_t i, KxdbENTITY* entity) { f(entity, *e, static_cast<uint32_t>(i)); });
                e = e->next;
            } while (e && e != head);
        }
    }

    // ---- sharing among threads
    // While one is in scope, the table is shared by several threads: KxnameACCESS takes its lock.
    class SHARED
    {
      public:
        explicit SHARED(KxnameTABLE& table);
        ~SHARED();
        SHARED(const SHARED&) = delete;
        SHARED& operator=(const SHARED&) = delete;

      private:
        KxnameTABLE& table_;
    };
    // While one is in scope on a thread, the names that thread registers in the shared table go to
    // the stage in its place (a table of the same permanent bases, MakeStage), so that they do
    // not depend on the timing of the other threads; MergeStage then gives them their places in
    // the table, stage after stage in an order of the caller's.
    class STAGE
    {
      public:
        STAGE(KxnameTABLE& table, KxnameTABLE& stage);
        ~STAGE();
        STAGE(const STAGE&) = delete;
        STAGE& operator=(const STAGE&) = delete;

      private:
        KxnameTABLE& table_;
    };
    // An empty table of the same permanent bases in the same bucket places.
    std::unique_ptr<KxnameTABLE> MakeStage() const;
    // Every entity of the stage registered here as MergeInto does it; this table keeps its counter.
    void MergeStage(KxnameTABLE& stage, KxnameSLOTfn slotOf);

    KxgenLIST<KxdbTXTelmt>& Bucket(int i) { return buckets[static_cast<size_t>(i)]; }
    const KxgenLIST<KxdbTXTelmt>& Bucket(int i) const { return buckets[static_cast<size_t>(i)]; }
    int32_t Counter() const noexcept { return counter; }
    void SetCounter(int32_t value) noexcept { counter = value; }

  private:
    // The number AddName gives the next entity of an entry; 49999 when none is left.
    uint32_t NextNumber(const KxdbTXTelmt& entry) const;
    // The entity that AddName numbered past 49999 under this full name, or null.
    KxdbENTITY* FindPastNoNumber(std::u16string_view name) const;
    std::unique_ptr<KxnameREF> Register(KxdbTXTelmt* entry, uint32_t number, KxdbENTITY* entity);
    KxdbTXTelmt* Entry(std::u16string_view base, bool make);

    std::unique_ptr<KxgenLIST<KxdbTXTelmt>[]> buckets;
    int32_t counter = 0;
    // Sharing (SHARED scopes open, the lock, the stages of the threads that staged one).
    friend class KxnameACCESS;
    std::mutex shareLock_;
    std::atomic<int> shared_{0};
    std::vector<std::pair<std::thread::id, KxnameTABLE*>> stages_;
};

// The way to a table for one registration or removal: while the table is shared, its lock is held
// for the access's life, and Into() is the calling thread's stage when it staged one.
class KxnameACCESS
{
  public:
    explicit KxnameACCESS(KxnameTABLE& table);
    KxnameACCESS(const KxnameACCESS&) = delete;
    KxnameACCESS& operator=(const KxnameACCESS&) = delete;
    KxnameTABLE& Table() const noexcept { return table_; }
    KxnameTABLE& Into() const noexcept { return *into_; }

  private:
    KxnameTABLE& table_;
    KxnameTABLE* into_;
    std::unique_lock<std::mutex> lock_;
};
