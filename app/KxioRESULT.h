// What a reader or writer gives back: how the file went (its status) and the check list of what it
// passed over, each item naming where. A batch run takes its exit status from these results, never
// from the lines that were printed on the way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KxcheckNOTE.h"

// The outcomes of one file, from best to worst. A status is only ever made worse.
enum class KxioSTATUS : int32_t {
    Whole = 0,         // everything in the file was read (or written)
    WholeWithWarnings, // everything that makes the model was read; the check list says what else
    CutShort,          // the file ends before its data does: what came before it is kept
    NothingConverted,  // the file was read but no entity of it could be converted
    Refused,           // the file was not read at all (not a file of this format, not allowed)
    Failed,            // the read or write broke off (cannot open, cannot write, out of memory)
};

// One item of the check list: an entity or a place in the file that was passed over, mended or
// left out (foundation/KxcheckNOTE.h).
using KxioCHECK = KxcheckNOTE;

struct KxioRESULT {
    KxioSTATUS status = KxioSTATUS::Whole;
    std::vector<KxioCHECK> checks;
    // Why a write failed, as the system says it ("File too large"), when the writer knows it and
    // the output file itself does not (a scratch file of the writer's own failed).
    std::string failure;

    // Makes the status at least s.
    void Worsen(KxioSTATUS s) { status = std::max(status, s); }
    // Adds an item to the check list; the status becomes at least WholeWithWarnings. (An item left
    // out cuts the file short where the batch run sums the file up, KxReadBatchInput: a reader's own
    // cut-short status says that its file ends before its data does.)
    void Check(std::u16string where, std::u16string what, KxioCHECKkind kind = KxioCHECKkind::PassedOver)
    {
        checks.push_back({std::move(where), std::move(what), kind});
        Worsen(KxioSTATUS::WholeWithWarnings);
    }
    // Whether the list holds an item left out: geometry of the file's shapes that the read lost.
    bool LeftOutP() const
    {
        return std::any_of(checks.begin(), checks.end(),
                           [](const KxioCHECK& c) { return c.kind == KxioCHECKkind::LeftOut; });
    }
    // Adds the items a ledger took (KxcheckLEDGER::Take) as Check does.
    void Take(std::vector<KxcheckNOTE>&& notes)
    {
        for (KxcheckNOTE& n : notes)
            Check(std::move(n.where), std::move(n.what), n.kind);
    }
    // Whole, with or without warnings: the run goes on.
    bool OkP() const { return status <= KxioSTATUS::WholeWithWarnings; }
};

// The status's name for logs and messages ("whole", "cut short", ...).
const char16_t* KxIoStatusText(KxioSTATUS status);
