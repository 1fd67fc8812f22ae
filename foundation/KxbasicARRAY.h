// KxbasicARRAY: the growable array of the whole system, and the structures
// built on it (reference arrays, tuple arrays, chunked and paged arrays, the
// byte buffer) with the iterators that skip empty slots.
//
// Fields: storage, capacity, count (slots 0 .. count - 1 in use), grow step
// and a not-owned flag (the storage is borrowed and never freed here).
//
// Growth to hold index n (n = 0 asks for one step more): a step of 0 becomes
// 1; extra = step, or max(step, n - capacity + 1) when n != 0; the step
// doubles; capacity += extra and every old slot moves to the new storage.
// An array with step 10 appended to one at a time reaches capacities 10, 30,
// 70, 150, ... New slots are value-initialised (null, 0, empty records).
//
// File header (little-endian, 13 bytes): capacity, count, grow step (signed
// 32-bit each), not-owned flag (1 byte); the owner reads or writes the
// elements behind it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/KxrCOUNT.h"

class KxbinREADER;
class KxbinWRITER;

// A pointer to a counted object.
template <class T>
concept KxCountedPtr =
    std::is_pointer_v<T> && std::is_base_of_v<KxrCOUNT, std::remove_cv_t<std::remove_pointer_t<T>>>;

// The 13-byte array header as stored in files.
struct KxaryHEADER {
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t growStep = 0;
    uint8_t notOwned = 0;
};

// Reads and checks a header: negative fields or a count above the capacity
// are a damaged record, and so is a count of elements that cannot fit in what
// remains of the input (bytesPerElement bytes each, at least 1). The capacity
// and grow step are then bounded by the count so that a hostile header cannot
// ask for a huge allocation. On failure the reader is failed and hdr untouched.
bool KxReadArrayHeader(KxbinREADER& in, KxaryHEADER& hdr, size_t bytesPerElement = 1);
// Writes the header as the reader will give it back (KxFileArrayShape): a file read and written
// again holds the same bytes.
bool KxWriteArrayHeader(KxbinWRITER& out, const KxaryHEADER& hdr);
// The shape an array read from a file takes: capacity and grow step bounded by the count, and
// storage owned.
KxaryHEADER KxFileArrayShape(KxaryHEADER h);

// Largest grow step: doubling stops here instead of overflowing.
inline constexpr int32_t kKxMaxGrowStep = 1 << 30;

template <class T> class KxbasicARRAY
{
  public:
    using value_type = T;

    explicit KxbasicARRAY(int32_t step = 0) noexcept : growStep(step) {}
    // A copy owns a new storage of the source's capacity with all its slots.
    KxbasicARRAY(const KxbasicARRAY& o) { CopyFrom(o); }
    KxbasicARRAY& operator=(const KxbasicARRAY& o)
    {
        if (this != &o)
            CopyFrom(o);
        return *this;
    }
    // Moving leaves the source empty (no storage, count 0).
    KxbasicARRAY(KxbasicARRAY&& o) noexcept { StealFrom(o); }
    KxbasicARRAY& operator=(KxbasicARRAY&& o) noexcept
    {
        if (this != &o)
            StealFrom(o);
        return *this;
    }
    ~KxbasicARRAY() = default;

    T* Data() noexcept { return data; }
    const T* Data() const noexcept { return data; }
    int32_t Count() const noexcept { return count; }
    int32_t Capacity() const noexcept { return capacity; }
    int32_t GrowStep() const noexcept { return growStep; }
    void SetGrowStep(int32_t step) noexcept { growStep = std::clamp(step, 0, kKxMaxGrowStep); }
    bool NotOwnedP() const noexcept { return notOwned; }
    bool EmptyP() const noexcept { return count <= 0; }
    // Sets the count of slots in use (0 .. capacity).
    void SetCount(int32_t n) noexcept { count = std::clamp(n, 0, capacity); }
    // Gives an array at least cap slots without the growth rule, and the grow step step (an
    // array read back from a file keeps the shape it was stored with).
    void SetShape(int32_t cap, int32_t step)
    {
        if (cap > capacity)
            Reallocate(cap);
        SetGrowStep(step);
    }

    T& operator[](int32_t i) noexcept { return data[i]; }
    const T& operator[](int32_t i) const noexcept { return data[i]; }
    T* begin() noexcept { return data; }
    T* end() noexcept { return data + count; }
    const T* begin() const noexcept { return data; }
    const T* end() const noexcept { return data + count; }
    std::span<T> Items() noexcept { return {data, size_t(count)}; }
    std::span<const T> Items() const noexcept { return {data, size_t(count)}; }

    // Growth rule (see the top of this file).
    void Grow(int32_t n = 0)
    {
        if (growStep <= 0)
            growStep = 1;
        int64_t extra = growStep;
        if (n != 0)
            extra = std::max<int64_t>(growStep, int64_t(n) - capacity + 1);
        growStep = growStep > kKxMaxGrowStep / 2 ? kKxMaxGrowStep : growStep * 2;
        Reallocate(int64_t(capacity) + extra);
    }
    // The same growth; the new slots are null.
    void GrowZeroed(int32_t n = 0) { Grow(n); }
    // Grows until index n is a slot.
    void EnsureIndex(int32_t n)
    {
        while (n >= capacity)
            Grow(n);
    }

    void Append(const T& v)
    {
        if (count >= capacity)
            Grow(count);
        data[count++] = v;
    }
    void Append(T&& v)
    {
        if (count >= capacity)
            Grow(count);
        data[count++] = std::move(v);
    }
    // Appends every element of other (slot by slot, by the growth rule); no reference is taken.
    // An array appended to itself doubles.
    void AppendAll(const KxbasicARRAY& other)
    {
        const int32_t n = other.count;
        for (int32_t i = 0; i < n; ++i)
            Append(T(other.data[i]));
    }
    // Adds a reference to p, then appends it; returns its index.
    // (Members that need the counted base are templates so that an array of
    // pointers to a type that is still incomplete can be declared.)
    template <class U = T> int32_t AppendRef(std::type_identity_t<U> p) requires KxCountedPtr<U>
    {
        KxAddRef(p);
        Append(p);
        return count - 1;
    }
    // Stores v at index (0 .. count), shifting the later elements up.
    void Insert(int32_t index, T v)
    {
        index = std::clamp(index, 0, count);
        if (count >= capacity)
            Grow(count);
        std::move_backward(data + index, data + count, data + count + 1);
        data[index] = std::move(v);
        ++count;
    }
    // Removes the element at index (releasing it when it is a counted
    // pointer), shifts the later ones down and clears the freed last slot.
    // An index outside 0 .. count - 1 changes nothing. Returns the count.
    int32_t RemoveAt(int32_t index)
    {
        if (index < 0 || index >= count)
            return count;
        if constexpr (KxCountedPtr<T>)
            KxRelease(data[index]);
        std::move(data + index + 1, data + count, data + index);
        data[--count] = T{};
        return count;
    }
    // First index holding v, or -1.
    int32_t IndexOf(const T& v) const
    {
        for (int32_t i = 0; i < count; ++i)
            if (data[i] == v)
                return i;
        return -1;
    }
    // Removes the null elements, keeping the order.
    void Compact()
    {
        int32_t k = 0;
        for (int32_t i = 0; i < count; ++i)
            if (!(data[i] == T{})) {
                if (k != i)
                    data[k] = std::move(data[i]);
                ++k;
            }
        for (int32_t i = k; i < count; ++i)
            data[i] = T{};
        count = k;
    }
    // Lowers the count past the trailing null elements.
    void TrimNullTail() noexcept
    {
        while (count > 0 && data[count - 1] == T{})
            --count;
    }
    bool AllNullP() const
    {
        for (int32_t i = 0; i < count; ++i)
            if (!(data[i] == T{}))
                return false;
        return true;
    }
    int32_t CountNonNull() const
    {
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i)
            if (!(data[i] == T{}))
                ++n;
        return n;
    }
    // Nulls the used slots; the storage is kept.
    void Clear()
    {
        for (int32_t i = 0; i < count; ++i)
            data[i] = T{};
        count = 0;
    }
    // Releases and nulls the used slots; the storage is kept.
    template <class U = T> void ReleaseAll() noexcept requires KxCountedPtr<U>
    {
        for (int32_t i = 0; i < count; ++i)
            KxRelease(std::exchange(data[i], nullptr));
        count = 0;
    }
    // Becomes an owning copy of o: its capacity, count and step, all slots.
    void CopyFrom(const KxbasicARRAY& o)
    {
        if (&o == this)
            return;
        std::unique_ptr<T[]> fresh;
        if (o.capacity > 0) {
            fresh = std::make_unique<T[]>(size_t(o.capacity));
            std::copy(o.data, o.data + o.capacity, fresh.get());
        }
        store = std::move(fresh);
        data = store.get();
        capacity = o.capacity;
        count = o.count;
        growStep = o.growStep;
        notOwned = false;
    }
    // Takes o's storage and fields and owns them; o keeps reading the same
    // elements as a borrowed view that frees nothing.
    KxbasicARRAY& TakeFrom(KxbasicARRAY& o) noexcept
    {
        if (&o == this)
            return *this;
        const bool wasOwned = !o.notOwned;
        store = wasOwned ? std::move(o.store) : nullptr;
        data = o.data;
        capacity = o.capacity;
        count = o.count;
        growStep = o.growStep;
        notOwned = !wasOwned;
        o.notOwned = true;
        return *this;
    }
    // Frees the storage unless borrowed; the array is empty afterwards.
    void FreeStorage() noexcept
    {
        store.reset();
        data = nullptr;
        capacity = count = 0;
        notOwned = false;
    }
    // Releases every element (last to first) when owned, then frees.
    template <class U = T> void ReleaseAndFree() noexcept requires KxCountedPtr<U>
    {
        if (!notOwned)
            for (int32_t i = capacity - 1; i >= 0; --i)
                KxRelease(std::exchange(data[i], nullptr));
        FreeStorage();
    }

    // Reads the header and allocates its capacity (no storage below 1); the
    // count of slots in use is the header's, the owner reads the elements.
    // On a damaged header returns false and leaves the array as it was.
    bool ReadHeader(KxbinREADER& in, size_t bytesPerElement = 1)
    {
        KxaryHEADER h;
        if (!KxReadArrayHeader(in, h, bytesPerElement))
            return false;
        if (h.capacity > 0) {
            store = std::make_unique<T[]>(size_t(h.capacity));
            data = store.get();
        } else {
            store.reset();
            data = nullptr;
        }
        capacity = h.capacity;
        count = h.count;
        growStep = h.growStep;
        notOwned = false;
        return true;
    }
    bool WriteHeader(KxbinWRITER& out) const
    {
        return KxWriteArrayHeader(out, KxaryHEADER{capacity, count, growStep, uint8_t(notOwned ? 1 : 0)});
    }

  protected:
    void Reallocate(int64_t newCap)
    {
        if (newCap > std::numeric_limits<int32_t>::max())
            throw std::bad_array_new_length();
        auto fresh = std::make_unique<T[]>(size_t(newCap));
        for (int32_t i = 0; i < capacity; ++i)
            fresh[i] = std::move(data[i]);
        store = std::move(fresh);
        data = store.get();
        capacity = int32_t(newCap);
        notOwned = false;
    }
    void StealFrom(KxbasicARRAY& o) noexcept
    {
        store = std::move(o.store);
        data = std::exchange(o.data, nullptr);
        capacity = std::exchange(o.capacity, 0);
        count = std::exchange(o.count, 0);
        growStep = o.growStep;
        notOwned = std::exchange(o.notOwned, false);
    }

    std::unique_ptr<T[]> store; // the owned storage (null when borrowed)
    T* data = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t growStep = 0;
    bool notOwned = false;
};

// An array of records with their own copy and destructor (strings, hole
// records); growth assigns every old slot into a new empty one.
template <class T> class KxeffARRAY : public KxbasicARRAY<T>
{
  public:
    using KxbasicARRAY<T>::KxbasicARRAY;
    // Grows when full and hands out the next slot (count + 1).
    T* AppendSlot()
    {
        if (this->count >= this->capacity)
            this->Grow(this->count);
        return &this->data[this->count++];
    }
};

// An array holding one reference on each non-null element (T = KxdbENTITY*).
template <class T>
requires std::is_pointer_v<T>
class KxrefARRAY : public KxbasicARRAY<T>
{
    using Base = KxbasicARRAY<T>;

  public:
    explicit KxrefARRAY(int32_t step = 0) noexcept : Base(step) {}
    KxrefARRAY(const KxrefARRAY& o) : Base(o) { AddRefs(); }
    KxrefARRAY& operator=(const KxrefARRAY& o)
    {
        if (this != &o) {
            KxrefARRAY tmp(o);
            *this = std::move(tmp);
        }
        return *this;
    }
    KxrefARRAY(KxrefARRAY&& o) noexcept : Base(std::move(o)) {}
    KxrefARRAY& operator=(KxrefARRAY&& o) noexcept
    {
        if (this != &o) {
            ReleaseAndFree();
            Base::operator=(std::move(o));
        }
        return *this;
    }
    ~KxrefARRAY() { ReleaseAndFree(); }

    int32_t Append(T p) { return Base::AppendRef(p); }
    void Insert(int32_t index, T p)
    {
        KxAddRef(p);
        Base::Insert(index, p);
    }
    // Replaces element i (0 .. count - 1), moving the reference.
    void Set(int32_t i, T p) noexcept
    {
        if (i < 0 || i >= this->count)
            return;
        KxAddRef(p);
        KxRelease(std::exchange(this->data[i], p));
    }
    void Clear() noexcept { Base::ReleaseAll(); }
    void ReleaseAndFree() noexcept { Base::ReleaseAndFree(); }
    const T& operator[](int32_t i) const noexcept { return this->data[i]; }

  private:
    void AddRefs() noexcept
    {
        for (int32_t i = 0; i < this->capacity; ++i)
            KxAddRef(this->data[i]);
    }
};

// Fixed-length groups (tuples) of doubles; element k of tuple i is value
// i * tupleSize + k.
class KxtupleARRAY : public KxbasicARRAY<double>
{
  public:
    explicit KxtupleARRAY(int32_t tupleSize = 1, int32_t step = 0) noexcept
        : KxbasicARRAY<double>(step), tuple(std::max(tupleSize, 1))
    {
    }
    int32_t TupleSize() const noexcept { return tuple; }
    int32_t TupleCount() const noexcept { return count / tuple; }
    double* TupleAt(int32_t i) noexcept { return data + size_t(i) * tuple; }
    const double* TupleAt(int32_t i) const noexcept { return data + size_t(i) * tuple; }

    // Appends tupleSize values; returns the index of the new tuple.
    int32_t AppendTuple(const double* values)
    {
        double* t = NewTuple();
        std::copy(values, values + tuple, t);
        return int32_t((t - data) / tuple);
    }
    // count + tupleSize; returns the new tuple's first value.
    double* NewTuple()
    {
        const int64_t need = int64_t(count) + tuple;
        while (need > capacity)
            Grow(int32_t(std::min<int64_t>(need - 1, std::numeric_limits<int32_t>::max())));
        double* t = data + count;
        count = int32_t(need);
        return t;
    }
    // Makes rows 0 .. i exist; returns row i.
    double* RowAt(int32_t i)
    {
        const int64_t need = (int64_t(i) + 1) * tuple;
        if (i < 0 || need > std::numeric_limits<int32_t>::max())
            throw std::bad_array_new_length();
        while (need > capacity)
            Grow(int32_t(need - 1));
        if (count < need)
            count = int32_t(need);
        return data + size_t(i) * tuple;
    }

  private:
    int32_t tuple;
};

// Reverses the order of the tuples of a block of values (tuple i swapped with
// tuple n - 1 - i).
void KxReversePoints(std::span<double> values, int32_t tupleSize) noexcept;
inline void KxReversePoints(KxtupleARRAY& a) noexcept
{
    KxReversePoints(a.Items(), a.TupleSize());
}

// Reverses the first n elements of a block in place (nothing for n < 2).
template <class T> void KxReverseArray(T* block, int32_t n) noexcept
{
    if (block && n >= 2)
        std::reverse(block, block + n);
}

// Pages of elements that never move: element i is in page i / pageSize at
// slot i mod pageSize (a page size of 0 is taken as 1). Every new element is
// a copy of the prototype given at construction.
template <class T> class KxchunkARRAY
{
  public:
    explicit KxchunkARRAY(int32_t pageSize = 0, T prototype = T{})
        : perPage(std::max(pageSize, 1)), proto(std::move(prototype))
    {
    }
    KxchunkARRAY(const KxchunkARRAY&) = delete;
    KxchunkARRAY& operator=(const KxchunkARRAY&) = delete;
    KxchunkARRAY(KxchunkARRAY&&) noexcept = default;
    KxchunkARRAY& operator=(KxchunkARRAY&&) noexcept = default;
    ~KxchunkARRAY() = default;

    int32_t Count() const noexcept { return count; }
    int32_t Allocated() const noexcept { return allocated; }
    int32_t PageSize() const noexcept { return perPage; }
    int32_t PageCount() const noexcept { return int32_t(pages.size()); }

    // Hands out the next element, adding a page when all are in use.
    T* AppendNew()
    {
        if (count >= allocated)
            AddPage();
        return Slot(count++);
    }
    // Element i (0 .. count - 1), or null.
    T* Get(int32_t i) noexcept { return (i >= 0 && i < count) ? Slot(i) : nullptr; }
    const T* Get(int32_t i) const noexcept
    {
        return (i >= 0 && i < count) ? const_cast<KxchunkARRAY*>(this)->Slot(i) : nullptr;
    }
    // Frees every page; the container is empty afterwards.
    void FreeChunks() noexcept
    {
        pages.clear();
        count = allocated = 0;
    }

  protected:
    void AddPage()
    {
        if (int64_t(allocated) + perPage > std::numeric_limits<int32_t>::max())
            throw std::bad_array_new_length();
        auto page = std::make_unique<T[]>(size_t(perPage));
        for (int32_t k = 0; k < perPage; ++k)
            page[k] = proto;
        pages.push_back(std::move(page));
        allocated += perPage;
    }
    T* Slot(int32_t i) noexcept { return &pages[size_t(i / perPage)][size_t(i % perPage)]; }

    int32_t count = 0;
    std::vector<std::unique_ptr<T[]>> pages;
    int32_t allocated = 0;
    int32_t perPage = 1;
    T proto;
};

// A chunked array of reference arrays (grow step 3 each), indexed directly.
template <class T> class KxpagedARRAY : public KxchunkARRAY<KxrefARRAY<T>>
{
    using Base = KxchunkARRAY<KxrefARRAY<T>>;

  public:
    explicit KxpagedARRAY(int32_t pageSize = 0) : Base(pageSize, KxrefARRAY<T>(3)) {}
    // Element i, allocating pages until it exists; count = i + 1 when i >= count.
    // Null for a negative index.
    KxrefARRAY<T>* At(int32_t i)
    {
        if (i < 0)
            return nullptr;
        // AddPage() grows `allocated` by a full page or throws.
        while (i >= this->allocated) // NOLINT(bugprone-infinite-loop)
            this->AddPage();
        if (i >= this->count)
            this->count = i + 1;
        return this->Slot(i);
    }
};

// The byte buffer: same layout and growth with byte elements.
using KxbyteBUF = KxbasicARRAY<uint8_t>;

// Walks an array of pointers (or integers) skipping null (0) elements.
// Loop: Reset(); while (Next()) use Current().
template <class T> class KxaryITER
{
  public:
    explicit KxaryITER(const KxbasicARRAY<T>& a) noexcept : array(&a) {}
    virtual ~KxaryITER() = default;

    virtual bool Next() noexcept
    {
        const int32_t n = array->Count();
        do {
            ++index;
        } while (index < n && (*array)[index] == T{});
        if (index > n)
            index = n;
        return index < n;
    }
    virtual void Reset() noexcept { index = -1; }
    virtual T Current() const noexcept
    {
        return (index >= 0 && index < array->Count()) ? (*array)[index] : T{};
    }
    int32_t Index() const noexcept { return index; }

  protected:
    int32_t index = -1;
    const KxbasicARRAY<T>* array;
};

template <class T> class KxrevARYiter : public KxaryITER<T>
{
  public:
    explicit KxrevARYiter(const KxbasicARRAY<T>& a) noexcept : KxaryITER<T>(a) { this->index = a.Count(); }

    bool Next() noexcept override
    {
        if (this->index > this->array->Count())
            this->index = this->array->Count();
        do {
            --this->index;
        } while (this->index >= 0 && (*this->array)[this->index] == T{});
        if (this->index < -1)
            this->index = -1;
        return this->index >= 0;
    }
    void Reset() noexcept override { this->index = this->array->Count(); }
    T Current() const noexcept override
    {
        return (this->index >= 0 && this->index < this->array->Count()) ? (*this->array)[this->index] : T{};
    }
};
