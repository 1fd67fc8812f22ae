// The index of a factory table by type code: for a constexpr table of rows that each name a code,
// the row of every code from 0 to last (-1: none). Made at compile time, where a code out of range
// or named by two rows stops the compilation.
#pragma once

#include <array>
#include <cstddef>
#include <limits>

template <class Index, int last, class Row, std::size_t N>
constexpr std::array<Index, last + 1> KxRowsByCode(const Row (&rows)[N], int Row::*code)
{
    static_assert(N <= static_cast<std::size_t>(std::numeric_limits<Index>::max()),
                  "too many rows for the index");
    std::array<Index, last + 1> rowOf{};
    rowOf.fill(-1);
    for (std::size_t k = 0; k < N; ++k) {
        const int c = rows[k].*code;
        if (c < 0 || c > last)
            throw "a factory row's code is out of range";
        if (rowOf[static_cast<std::size_t>(c)] >= 0)
            throw "a factory row's code is written twice";
        rowOf[static_cast<std::size_t>(c)] = static_cast<Index>(k);
    }
    return rowOf;
}
