// KxprogSINK: where long work reports its progress. Readers, writers, the mesher, the import
// merge and the display's list building all report here, as every layer writes its messages to
// the message stream (foundation/KxmsgSTREAM.h). The application core's progress meter
// (app/KxprogMETER.h) installs itself as the sink once at start-up (KxInstallProgSink) and turns
// the reports into the window's progress dialog and the "-meter" records; the meter's phases are
// set by the application core, the amounts inside a phase come through here.
//
// Without an installed sink (tests of the lower layers, tools) every report goes nowhere and the
// sink is inactive. Not thread-safe: the thread that runs the job reports.
#pragma once

#include <cstdint>

class KxprogSINK
{
  public:
    virtual ~KxprogSINK() = default;

    // True while reports reach someone (work that only counts for the meter may be skipped).
    virtual bool ActiveP() const = 0;
    // The amount the current phase will report in all.
    virtual void SetPhaseTotal(int64_t amount) = 0;
    // Adds an amount done in the current phase.
    virtual void AddProgress(double amount) = 0;
    // The amount done so far in the current phase (never less than before).
    virtual void SetProgress(double value) = 0;
    // Ends the current phase.
    virtual void EndPhase() = 0;
    // While disabled every report is ignored (a read nested in a phase of the read that started
    // it).
    virtual void SetDisabled(bool on) = 0;
    virtual bool DisabledP() const = 0;
};

// The installed sink, or one that takes every report and does nothing.
KxprogSINK& KxGetProgSink();
// Installs the sink (null: none). The application core's KxInstallProgSink; tests that count.
void KxSetProgSink(KxprogSINK* sink); // upward slot
