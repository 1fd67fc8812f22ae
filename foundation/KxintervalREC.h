// Unions of parameter intervals kept in a growable array.
//
// An interval is [lo, hi]; the empty interval is [DBL_MAX, -DBL_MAX]. Empty
// intervals stay in the array and count in its length; readers skip them
// (lo > hi).
#pragma once

#include "foundation/KxbasicARRAY.h"

#include <cfloat>

struct KxintervalREC {
    double lo = DBL_MAX;
    double hi = -DBL_MAX;

    bool EmptyP() const noexcept { return lo > hi; }
};

using KxintervalARRAY = KxbasicARRAY<KxintervalREC>;

// Adds [lo, hi] to an array that holds a union: merges it into the first
// interval it overlaps (touching ends overlap) and folds every later interval
// that overlaps [lo, hi] into that one, leaving them empty; appends it when
// nothing overlaps.
void KxAddIntervalUnion(KxintervalARRAY& intervals, double lo, double hi);
// Grows the storage by the array growth rule (requested = 0: one grow step);
// the new slots hold empty intervals.
void KxGrowIntervalArray(KxintervalARRAY& intervals, int requested);
