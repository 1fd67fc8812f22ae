// The candidates of one projection run: the first N elements live in the
// object itself (a run that needs no more allocates nothing), further ones in
// pages of a chunk array. No element ever moves, so addresses handed out stay
// valid until FreeChunks(); the object is therefore neither copied nor moved.
// Every element handed out starts as a copy of the prototype.
#pragma once

#include "foundation/KxbasicARRAY.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

template <class T, int32_t N> class KxinlineCHUNKS
{
    static_assert(N > 0, "at least one element in place");

  public:
    explicit KxinlineCHUNKS(int32_t pageSize = 0, T prototype = T{})
        : more_(pageSize, prototype), proto_(std::move(prototype))
    {
    }
    KxinlineCHUNKS(const KxinlineCHUNKS&) = delete;
    KxinlineCHUNKS& operator=(const KxinlineCHUNKS&) = delete;
    KxinlineCHUNKS(KxinlineCHUNKS&&) = delete;
    KxinlineCHUNKS& operator=(KxinlineCHUNKS&&) = delete;
    ~KxinlineCHUNKS() = default;

    int32_t Count() const noexcept { return count_; }
    // Pages allocated beyond the elements in place.
    int32_t PageCount() const noexcept { return more_.PageCount(); }

    // Hands out the next element: in place while there is room, then from the pages.
    T* AppendNew()
    {
        if (count_ < N) {
            T* e = &first_[size_t(count_)];
            *e = proto_;
            ++count_;
            return e;
        }
        T* e = more_.AppendNew();
        ++count_;
        return e;
    }
    // Element i (0 .. count - 1), or null.
    T* Get(int32_t i) noexcept
    {
        if (i < 0 || i >= count_)
            return nullptr;
        return i < N ? &first_[size_t(i)] : more_.Get(i - N);
    }
    const T* Get(int32_t i) const noexcept { return const_cast<KxinlineCHUNKS*>(this)->Get(i); }
    // Empty afterwards; the pages are freed, the elements in place kept for reuse.
    void FreeChunks() noexcept
    {
        more_.FreeChunks();
        count_ = 0;
    }

  private:
    std::array<T, size_t(N)> first_{};
    KxchunkARRAY<T> more_;
    T proto_;
    int32_t count_ = 0;
};
