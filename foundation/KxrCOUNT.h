// KxrCOUNT: the reference-counted base of the system's own shared objects.
//
// A new object starts with count 0; each holder adds a reference and releases
// it when done; the release that brings the count below 1 deletes the object.
// The count is a plain integer: the references of one object graph are changed
// by one thread at a time (the thread that owns the model at that moment).
#pragma once

#include <cstdint>
#include <utility>

class KxrCOUNT
{
  public:
    KxrCOUNT() = default;
    // Copies of a counted object start unreferenced, like any new object.
    KxrCOUNT(const KxrCOUNT&) noexcept : count(0) {}
    KxrCOUNT& operator=(const KxrCOUNT&) noexcept { return *this; }
    virtual ~KxrCOUNT() = default;

    int32_t RefCount() const noexcept { return count; }

    friend void KxAddRef(KxrCOUNT* obj) noexcept;
    friend void KxRelease(KxrCOUNT* obj) noexcept;

  private:
    int32_t count = 0;
};

// Null: nothing; otherwise count + 1.
inline void KxAddRef(KxrCOUNT* obj) noexcept
{
    if (obj)
        ++obj->count;
}

// Null: nothing; otherwise count - 1, deleting the object when the new count is below 1.
// An object that was never referenced is therefore deleted by its first release.
inline void KxRelease(KxrCOUNT* obj) noexcept
{
    if (!obj)
        return;
    if (--obj->count < 1)
        delete obj;
}

// Releases the pointer held in a slot; the slot keeps its value.
template <class T> inline void KxReleaseRef(T* const* slot) noexcept
{
    if (slot)
        KxRelease(*slot);
}

// Frees a single object block (clean-up paths that own a plain object).
template <class T> inline void KxDeleteBlock(T* p) noexcept
{
    delete p;
}

// KxrPTR: an owning handle that holds one reference to a KxrCOUNT object.
template <class T> class KxrPTR
{
  public:
    KxrPTR() noexcept = default;
    KxrPTR(std::nullptr_t) noexcept {}
    explicit KxrPTR(T* p) noexcept : ptr(p) { KxAddRef(ptr); }
    KxrPTR(const KxrPTR& o) noexcept : ptr(o.ptr) { KxAddRef(ptr); }
    KxrPTR(KxrPTR&& o) noexcept : ptr(std::exchange(o.ptr, nullptr)) {}
    template <class U> KxrPTR(const KxrPTR<U>& o) noexcept : ptr(o.get()) { KxAddRef(ptr); }
    ~KxrPTR() { KxRelease(ptr); }

    // reset() takes the new reference first, so self-assignment is safe.
    KxrPTR& operator=(const KxrPTR& o) noexcept
    {
        reset(o.ptr);
        return *this;
    } // NOLINT(bugprone-unhandled-self-assignment)
    KxrPTR& operator=(KxrPTR&& o) noexcept
    {
        if (this != &o) {
            T* old = std::exchange(ptr, std::exchange(o.ptr, nullptr));
            KxRelease(old);
        }
        return *this;
    }

    // Takes a reference to p before dropping the old one (safe when p == get()).
    void reset(T* p = nullptr) noexcept
    {
        KxAddRef(p);
        T* old = std::exchange(ptr, p);
        KxRelease(old);
    }
    // Gives up the reference without releasing it.
    T* detach() noexcept { return std::exchange(ptr, nullptr); }

    T* get() const noexcept { return ptr; }
    T* operator->() const noexcept { return ptr; }
    T& operator*() const noexcept { return *ptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }
    friend bool operator==(const KxrPTR& a, const KxrPTR& b) noexcept { return a.ptr == b.ptr; }

  private:
    T* ptr = nullptr;
};

template <class T, class... Args> KxrPTR<T> KxMakeRef(Args&&... args)
{
    return KxrPTR<T>(new T(std::forward<Args>(args)...));
}
