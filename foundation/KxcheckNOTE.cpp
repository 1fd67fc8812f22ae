/*
 * Collects check notes from any thread in the innermost open ledger and hands them back sorted and
 * without repeats. The open ledgers form a chain through outer_, with OpenLedger() at its head;
 * one mutex guards both the head and the notes.
 */
#include "foundation/KxcheckNOTE.h"

#include <algorithm>
#include <mutex>
#include <string_view>

namespace
{

std::mutex& LedgerMutex()
{
    static std::mutex m;
    return m;
}

// Returns a reference so that callers can also replace the head; hold LedgerMutex() while using
// it.
KxcheckLEDGER*& OpenLedger()
{
    static KxcheckLEDGER* open = nullptr;
    return open;
}

bool DigitP(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

KxcheckLEDGER::KxcheckLEDGER()
{
    std::lock_guard lock(LedgerMutex());
    outer_ = OpenLedger();
    OpenLedger() = this;
}

KxcheckLEDGER::~KxcheckLEDGER()
{
    std::lock_guard lock(LedgerMutex());
    // Ledgers close in the reverse order they opened; one closed out of turn is unlinked.
    if (OpenLedger() == this)
        OpenLedger() = outer_;
}

std::vector<KxcheckNOTE> KxcheckLEDGER::Take()
{
    std::vector<KxcheckNOTE> taken;
    {
        // Only the swap is done under the lock, so sorting does not hold up threads that are
        // noting.
        std::lock_guard lock(LedgerMutex());
        taken.swap(notes_);
    }
    std::stable_sort(taken.begin(), taken.end(), [](const KxcheckNOTE& a, const KxcheckNOTE& b) {
        return KxPlaceLessP(a.where, b.where);
    });
    // The same item noted again (an edge met from both of its faces) is one item.
    std::vector<KxcheckNOTE> once;
    for (KxcheckNOTE& n : taken) {
        // Sorted by place: an earlier note of the place is among the last ones kept.
        bool seen = false;
        // A note equal in place and text but of another kind is kept.
        for (auto o = once.rbegin(); o != once.rend() && o->where == n.where && !seen; ++o)
            seen = o->what == n.what && o->kind == n.kind;
        if (!seen)
            once.push_back(std::move(n));
    }
    return once;
}

void KxNoteCheck(std::u16string where, std::u16string what, KxioCHECKkind kind)
{
    // The lock covers both lookup and append, so the ledger cannot close in between.
    std::lock_guard lock(LedgerMutex());
    if (KxcheckLEDGER* ledger = OpenLedger())
        ledger->notes_.push_back({std::move(where), std::move(what), kind});
}

// Digit runs are compared as text, without conversion, so their length is unlimited. After leading
// zeros are skipped the longer run is the larger number: #9 comes before #10.
bool KxPlaceLessP(std::u16string_view a, std::u16string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (DigitP(a[i]) && DigitP(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && a[ie] == u'0')
                ++ie;
            while (je < b.size() && b[je] == u'0')
                ++je;
            size_t ia = ie, jb = je;
            while (ia < a.size() && DigitP(a[ia]))
                ++ia;
            while (jb < b.size() && DigitP(b[jb]))
                ++jb;
            const std::u16string_view da = a.substr(ie, ia - ie), db = b.substr(je, jb - je);
            if (da.size() != db.size())
                return da.size() < db.size();
            if (da != db)
                return da < db;
            i = ia;
            j = jb;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One place has run out here, so the one with less left comes first: Face1 before Face1a.
    return a.size() - i < b.size() - j;
}
