// KxbitRUN: the runs of set bits in one row of a bit set (32-bit words, bit b
// of the set in word b / 32 at bit b % 32), as the strips of a face's inside
// cells are walked: a run of cells from column c0 to c1 is a strip through the
// grid nodes of columns c0 .. c1 + 1, each column twice, first on the row
// above (flag 1), then on the row below (flag 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class KxbitRUN
{
  public:
    // The row of `count` bits that starts at bit `first` of the set; strip
    // columns are given relative to `base`.
    KxbitRUN(const std::vector<uint32_t>& words, size_t first, size_t count, int base = 0) noexcept
        : words_(words), first_(first), count_(count), base_(base)
    {
    }

    // Moves to the next run of set bits; false when the row has no more.
    bool FindRun() noexcept
    {
        size_t c = end_;
        while (c < count_ && !BitP(c))
            ++c;
        if (c >= count_) {
            start_ = end_ = count_;
            return false;
        }
        start_ = c;
        while (c < count_ && BitP(c))
            ++c;
        end_ = c;
        at_ = start_;
        upper_ = true;
        return true;
    }
    // The first column of the run and the first clear column after it.
    int RunStart() const noexcept { return int(start_); }
    int RunEnd() const noexcept { return int(end_); }

    // The next strip vertex of the run: base + its column, and the flag (1 the
    // row above, 0 the row below); false after the last (column end).
    bool Next(int& column, int& flag) noexcept
    {
        if (at_ > end_ || start_ >= end_)
            return false;
        column = base_ + int(at_);
        flag = upper_ ? 1 : 0;
        if (!upper_)
            ++at_;
        upper_ = !upper_;
        return true;
    }

    // Whether bit `at` of a set is set.
    static bool SetP(const std::vector<uint32_t>& words, size_t at) noexcept
    {
        const size_t w = at / 32;
        return w < words.size() && ((words[w] >> (at % 32)) & 1u) != 0;
    }

  private:
    bool BitP(size_t c) const noexcept { return SetP(words_, first_ + c); }

    const std::vector<uint32_t>& words_;
    size_t first_, count_;
    int base_;
    size_t start_ = 0, end_ = 0, at_ = 0;
    bool upper_ = true;
};
