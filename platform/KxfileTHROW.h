// KxfileTHROW: the base of every failure a reader or writer throws of its own (an abandoned
// record, a file that cannot be read on, a writer given an incomplete entity). A translator
// catches its own kinds where it can go on; whatever escapes it is caught by this one type at the
// edge of the read or write (the batch run, the window's open, the save), which ends that file
// with a line naming where it stopped, never the program.
//
// It is no std::exception on purpose: the geometry code's "refused by the validity check" catches
// of std::exception sit between a reader's throw and its own catch, and must not swallow it.
#pragma once

#include <cstdint>
#include <string>

struct KxfileTHROW {
    KxfileTHROW() = default;
    KxfileTHROW(const KxfileTHROW&) = default;
    KxfileTHROW& operator=(const KxfileTHROW&) = default;
    virtual ~KxfileTHROW() = default;

    // The line of the file where the read stopped, 0 when the thrower does not know it.
    virtual int32_t Line() const noexcept { return 0; }
    // What stopped the read, in words; empty when the thrower says nothing more.
    virtual std::u16string Reason() const { return {}; }
};
