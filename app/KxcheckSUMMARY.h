// The check summary of one file: how many items of its check list there are of each kind, and the
// first places of the list. The batch run prints it at the end of each file it reads or writes.
#pragma once

#include "app/KxioRESULT.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

class KxmsgSTREAM;

// How many places of the list the summary names; the rest it only counts.
inline constexpr size_t kKxCheckFirstPlaces = 10;

struct KxcheckSUMMARY {
    std::array<size_t, kKxioCheckKinds> counts{}; // items of each kind, by KxioCHECKkind
    std::vector<const KxioCHECK*> first;          // the first places, in the order of the list
    size_t more = 0;                              // items past them
};

// The summary of a check list (it points into the list, which must outlive it).
KxcheckSUMMARY KxSummarizeChecks(const std::vector<KxioCHECK>& checks,
                                 size_t firstPlaces = kKxCheckFirstPlaces);

// The summary's lines for the file on the stream: the total, the count of each kind there is, the
// first places and how many more there are. Nothing for an empty list.
void KxPutCheckSummary(KxmsgSTREAM& ms, std::u16string_view file, const std::vector<KxioCHECK>& checks,
                       size_t firstPlaces = kKxCheckFirstPlaces);
