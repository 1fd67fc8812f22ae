// The progress meter: the one global meter of long jobs (reading, writing, batch runs, long
// measurements).
//
// A job is divided into phases whose shares of the whole are fixed in advance from tables by
// file type; inside a phase the working code reports amounts against a total it declares. The
// meter turns this into a percentage 0..100 that only grows and reports each new value to a
// callback (the window's progress dialog) or, in batch runs started with "-meter", as 4-byte
// records ("%3d" and a zero byte) on a file descriptor that the calling process passed. A failed
// record write (the caller has gone) is reported on the message stream once, the descriptor is
// dropped and the meter remembers the failure, which fails the batch run. While the meter has
// neither callback nor descriptor it is inactive and does nothing.
//
// The global meter is the progress sink of every layer (foundation/KxprogSINK.h): readers,
// writers, the mesher, the import merge and the display report their amounts there, and
// KxInstallProgSink makes this meter that sink at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/KxfileTYPES.h"
#include "foundation/KxprogSINK.h"

class KxprogMETER final : public KxprogSINK
{
  public:
    // Receives each new percent, the phase boundaries and the span of the current phase.
    using Callback = std::function<void(int percent, const std::vector<int32_t>& boundaries, int span)>;
    // Output kind when there is no batch output.
    static constexpr int32_t kNoOutput = 18;

    KxprogMETER();

    // n phases from scratch (see the field comments); n == 0 also drops the output kind.
    void Reset(int n);
    // n equal phases with the window's worker callback (commands that count their own steps).
    void SetEqualPhases(int n);
    // Sets the record descriptor (0: none) and the output kind from the output path; answers
    // the output file's type code.
    int32_t SetOutput(uint64_t handle, std::u16string_view outputPath);
    // Phases for reading one file of type t (and writing the output kind). Inactive: nothing.
    void SetPhasesByType(int32_t t);
    // Phases for reading an assembly list of type t with members of these sizes.
    void SetPhasesForList(std::span<const int64_t> memberSizes, int32_t t);
    // Phases for writing an output of type t only.
    void SetOutputPhases(int32_t t);
    void SetCallbackAndPhasesByType(Callback cb, int32_t t);
    void SetCallbackAndPhasesForList(Callback cb, std::span<const int64_t> memberSizes, int32_t t);
    void SetCallbackAndOutputPhases(Callback cb, int32_t t);

    void SetPhaseTotal(int64_t amount) override;
    void AddProgress(double amount) override;
    void SetProgress(double value) override;
    void EndPhase() override;
    void EndAllPhases();
    // Success: 100 to the callback and the descriptor, then both are dropped.
    void Finish();
    // Failure: the descriptor is dropped without a final record; a callback still gets 100.
    void Close();
    // Amount left in the current phase (0 when inactive or undeclared).
    double Remaining() const;

    bool ActiveP() const override { return static_cast<bool>(callback) || outputHandle != 0; }
    void SetDisabled(bool on) override { disabled = on; }
    bool DisabledP() const override { return disabled; }
    void SetCallback(Callback cb) { callback = std::move(cb); }
    // Replaces the record descriptor (0: none), keeping the output kind.
    void SetOutputHandle(uint64_t handle)
    {
        outputHandle = handle;
        outputFailed = false;
    }
    // Why a descriptor cannot take the records (not open, not open for writing); empty when it
    // can.
    static std::string HandleProblem(uint64_t handle);
    // A record could not be written since the descriptor was set.
    bool OutputFailedP() const { return outputFailed; }

    // Reading weights adjusted for c processor cores (without it, the machine's count, taken
    // when a weight first needs it): formats whose last reading phase runs on the thread pool give it a
    // smaller share.
    void ApplyCoreCount(int c);

    // Read access for tests and callers.
    const std::vector<int32_t>& Boundaries() const { return boundaries; }
    int32_t CurrentPhase() const { return currentPhase; }
    int32_t LastPercent() const { return lastPercent; }
    int32_t OutputKind() const { return outputKind; }
    int32_t ListPhaseCount() const { return listPhaseCount; }
    uint64_t OutputHandle() const { return outputHandle; }
    // The reading phases of type t by its format descriptor, and their weights.
    int ReadCount(int32_t t) const;
    float ReadWeight(int32_t t, int i) const;

  private:
    void Report(int percent);
    void WriteRecord(int percent);
    double StitchShare(int32_t t) const;
    double OutputShare() const;
    int WriteCount() const;
    static int WriteCountOf(int32_t type, bool list);
    void AppendBoundary(double sum);
    // The boundaries behind the reading phases: the stitch phase (share s of what reading and
    // stitching take) and the output phases (share d of the whole), each when present.
    void AppendStitchAndOutput(double sum, bool stitching, double s, bool output, double d);

    int32_t listPhaseCount = 2;
    std::vector<int64_t> totals;
    std::vector<int32_t> boundaries{0};
    int32_t outputKind = kNoOutput;
    bool disabled = false;
    int32_t currentPhase = 0;
    double accumulated = 0.0;
    int32_t lastPercent = -1;
    Callback callback;
    uint64_t outputHandle = 0;
    bool outputFailed = false;

    // The output's type and whether its name is that of a list (kind 3).
    int32_t outputType = KxFT_NONE;
    bool outputList = false;
    int cores = 0; // 0: the machine's count
};

// The one global meter.
KxprogMETER& KxGetProgMeter();
// A fresh global meter (tests); it stays the sink when it was.
void KxResetProgMeter();
// Makes the global meter the progress sink of every layer (start-up; tests that read records).
void KxInstallProgSink();
