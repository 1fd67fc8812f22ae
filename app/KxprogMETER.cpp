/*
 * Turns the progress of reading and writing into a rising percentage, sent to a callback and, as
 * short records, to a descriptor. A run is split into phases whose weights are summed into percent
 * boundaries, and each phase fills the slice between two of them. When an output follows the
 * reading, SetOutput must come before the phases are set, because its share shrinks the reading
 * slices. Each phase then declares its total, adds progress and is closed by EndPhase, which moves
 * on to the next slice. Finish sends 100 and clears the callback, the descriptor and the phases.
 */
#include "app/KxprogMETER.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "app/KxfileTYPES.h"
#include "app/KxformatDESC.h"
#include "app/KxopenMODEL.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxthreadPOOL.h"

namespace
{

// The writing phases of an output whose name no format has: one, with a tenth of the run.
constexpr int kUnknownWriteCount = 1;
constexpr float kUnknownOutputShare = 0.1f;

KxprogMETER& Global()
{
    // The progress meter: the program's one instance (KxResetProgMeter resets it).
    static KxprogMETER meter;
    return meter;
}

// The weight of writing phase i of n.
float WriteWeight(int n, int i)
{
    // Two phases split the output's share 60 to 40. A single one takes 0.99, which leaves the
    // final 100 to Finish.
    if (n == 2)
        return i == 0 ? 0.6f : 0.4f;
    return n == 1 && i == 0 ? 0.99f : 0.0f;
}

} // namespace

KxprogMETER& KxGetProgMeter()
{
    return Global();
}

// Assigns over the one instance instead of replacing it, so the pointer given to KxSetProgSink
// stays valid. Callback, output and phases go back to their initial values.
void KxResetProgMeter()
{
    Global() = KxprogMETER();
}

void KxInstallProgSink()
{
    KxSetProgSink(&Global());
}

// The cores are counted when a weight first needs them: a run that reads nothing (help, a
// refused argument) never asks the system.
KxprogMETER::KxprogMETER() = default;

void KxprogMETER::ApplyCoreCount(int c)
{
    cores = c;
}

// Clamped to 3 because ReadWeight knows only the indexes 0 to 2; an unknown type has no reading
// phases.
int KxprogMETER::ReadCount(int32_t t) const
{
    const KxformatDESC* f = KxFormatOf(t);
    return f ? std::clamp(f->phases.readCount, 0, 3) : 0;
}

float KxprogMETER::ReadWeight(int32_t t, int i) const
{
    const KxformatDESC* f = KxFormatOf(t);
    if (!f || i < 0 || i > 2)
        return 0.0f;
    const KxformatPHASES& p = f->phases;
    const int c = cores > 0 ? cores : KxCoreCount();
    if (!p.parallelLast || c <= 1)
        return p.readWeights[i];
    // The last phase holds the conversion that runs on the thread pool.
    const double b = (c - 1) * 0.5 + 1.0;
    // More cores make the last phase a smaller part of the run: with 8 cores b is 4.5, so a weight
    // of 0.45 shrinks to 0.1. The first two phases then divide the remaining 0.89 by their
    // parallelShares.
    const float last = static_cast<float>(p.readWeights[2] / b);
    if (i == 2)
        return last;
    return static_cast<float>((0.99f - last) * p.parallelShares[i]);
}

// Starts the phases over with the single boundary 0; the callers append one boundary per phase
// after it. With n of 0 the output is forgotten too, so later phase set-ups leave no room for
// writing.
void KxprogMETER::Reset(int n)
{
    listPhaseCount = 2;
    currentPhase = 0;
    accumulated = 0.0;
    totals.clear();
    totals.reserve(static_cast<std::size_t>(std::max(1, n)));
    // Below every real percentage, so that even 0 can be reported.
    lastPercent = -1;
    boundaries.clear();
    boundaries.reserve(static_cast<std::size_t>(std::max(0, n)) + 1);
    boundaries.push_back(0);
    disabled = false;
    if (n == 0)
        outputKind = kNoOutput;
}

void KxprogMETER::AppendBoundary(double sum)
{
    const double pct = sum * 100.0;
    // Truncated and held at 99, because 100 is sent only by Finish. Three equal phases give the
    // boundaries 0, 33, 66 and 99.
    boundaries.push_back(pct >= 99.0 ? 99 : static_cast<int32_t>(pct));
}

void KxprogMETER::SetEqualPhases(int n)
{
    // Taken from the window's hooks at each call; it is empty without a window, and then only the
    // boundaries are set.
    callback = KxGetWindowHooks().workerProgress;
    const int count = std::max(1, n);
    Reset(count);
    double sum = 0.0;
    for (int k = 1; k <= count; ++k) {
        sum += 1.0 / count;
        AppendBoundary(sum);
    }
}

int32_t KxprogMETER::SetOutput(uint64_t handle, std::u16string_view outputPath)
{
    outputHandle = handle;
    outputFailed = false;
    int32_t kind = KxFK_SINGLE;
    const int32_t type = KxGetFileType(outputPath, &kind);
    // A list output gets its own kind by an offset of 9, while outputType keeps the plain type for
    // the format lookup.
    outputKind = kind == KxFK_LIST ? type + 9 : type;
    outputType = type;
    outputList = kind == KxFK_LIST;
    return type;
}

// A negative result means that there is no stitching phase; a share of 0 still gets one, with an
// empty slice.
double KxprogMETER::StitchShare(int32_t t) const
{
    const KxformatDESC* f = KxFormatOf(t);
    if (!KxGetTransOptions().StitchIn || !f || f->phases.stitchShare < 0.0f)
        return -1.0;
    return f->phases.stitchShare;
}

int KxprogMETER::WriteCount() const
{
    return outputKind == kNoOutput ? 0 : WriteCountOf(outputType, outputList);
}

int KxprogMETER::WriteCountOf(int32_t type, bool list)
{
    const KxformatDESC* f = KxFormatOf(type);
    if (!f)
        return kUnknownWriteCount;
    return std::clamp(list ? f->phases.listWriteCount : f->phases.writeCount, 0, 2);
}

// Continues from the reading phases' sum. With a stitch share s of 0.2 and an output share d of
// 0.1, reading spans 0.72 of the run, stitching 0.18 and writing 0.1, each before its own phase
// weights. Its phases must match those counted by the caller.
void KxprogMETER::AppendStitchAndOutput(double sum, bool stitching, double s, bool output, double d)
{
    if (stitching) {
        sum += (1.0 - d) * s;
        AppendBoundary(sum);
    }
    if (output) {
        const int n = WriteCount();
        for (int i = 0; i < n; ++i) {
            sum += WriteWeight(n, i) * d;
            AppendBoundary(sum);
        }
    }
}

double KxprogMETER::OutputShare() const
{
    if (outputKind == kNoOutput)
        return 0.0;
    const KxformatDESC* f = KxFormatOf(outputType);
    if (!f)
        return kUnknownOutputShare;
    return outputList ? f->phases.listOutputShare : f->phases.outputShare;
}

// Lays out the reading, stitching and writing phases of a single file. Without an active meter or
// a known format, the phases already set stay as they are.
void KxprogMETER::SetPhasesByType(int32_t t)
{
    if (!ActiveP() || !KxFormatOf(t))
        return;
    const double stitch = StitchShare(t);
    const bool stitching = stitch >= 0.0;
    const bool output = outputKind != kNoOutput;
    const int count = ReadCount(t) + WriteCount() + (stitching ? 1 : 0);
    Reset(count);
    const double s = stitching ? stitch : 0.0;
    const double d = output ? OutputShare() : 0.0;
    double sum = 0.0;
    for (int i = 0; i < ReadCount(t); ++i) {
        sum += ReadWeight(t, i) * (1.0 - s) * (1.0 - d);
        AppendBoundary(sum);
    }
    AppendStitchAndOutput(sum, stitching, s, output, d);
}

void KxprogMETER::SetPhasesForList(std::span<const int64_t> memberSizes, int32_t t)
{
    if (!ActiveP() || !KxFormatOf(t))
        return;
    // The last reading phase runs once for the whole list, so only the earlier ones repeat per
    // member: 3 reading phases and 4 members give 8 list phases and one common phase.
    const int perMember = std::max(0, ReadCount(t) - 1);
    const std::size_t m = memberSizes.size();
    // The phase count is bounded by the members listed; a list of absurd length still works.
    const int64_t listPhases64 = static_cast<int64_t>(perMember) * static_cast<int64_t>(m);
    // Half of INT_MAX leaves room to add the common, stitching and writing phases without
    // overflowing int.
    const int listPhases = static_cast<int>(std::min<int64_t>(listPhases64, INT_MAX / 2));
    const double stitch = StitchShare(t);
    const bool stitching = stitch >= 0.0;
    const bool output = outputKind != kNoOutput;
    const int count = listPhases + 1 + (stitching ? 1 : 0) + WriteCount();
    Reset(count);
    // Must follow Reset, which sets it to 2; EndAllPhases uses it as its limit.
    listPhaseCount = listPhases;
    const double s = stitching ? stitch : 0.0;
    const double d = output ? OutputShare() : 0.0;
    double totalSize = 0.0;
    // A negative size counts as 0. Members of 300 and 100 bytes get 0.75 and 0.25 of the repeated
    // phases' span.
    for (int64_t h : memberSizes)
        totalSize += static_cast<double>(std::max<int64_t>(0, h));
    double sum = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        // Members share the reading span by size; without sizes they share it equally.
        const double share = totalSize > 0.0
                                 ? static_cast<double>(std::max<int64_t>(0, memberSizes[i])) / totalSize
                                 : 1.0 / static_cast<double>(m);
        for (int j = 0; j < perMember; ++j) {
            sum += share * ReadWeight(t, j) * (1.0 - s) * (1.0 - d);
            AppendBoundary(sum);
        }
    }
    if (ReadCount(t) > 0)
        sum += ReadWeight(t, ReadCount(t) - 1) * (1.0 - s) * (1.0 - d);
    // Appended even when the format has no reading phases, since the count above includes this
    // phase.
    AppendBoundary(sum);
    AppendStitchAndOutput(sum, stitching, s, output, d);
}

// For a run that only writes: the writing phases take the whole range, with no output share
// applied. The type counts as a single file, never as a list.
void KxprogMETER::SetOutputPhases(int32_t t)
{
    if (!ActiveP() || t < 0)
        return;
    const int n = WriteCountOf(t, false);
    Reset(n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += WriteWeight(n, i);
        AppendBoundary(sum);
    }
}

void KxprogMETER::SetCallbackAndPhasesByType(Callback cb, int32_t t)
{
    // Stored first, so that the callback is in place when SetPhasesByType asks ActiveP.
    callback = std::move(cb);
    SetPhasesByType(t);
}

void KxprogMETER::SetCallbackAndPhasesForList(Callback cb, std::span<const int64_t> memberSizes, int32_t t)
{
    callback = std::move(cb);
    SetPhasesForList(memberSizes, t);
}

void KxprogMETER::SetCallbackAndOutputPhases(Callback cb, int32_t k)
{
    callback = std::move(cb);
    SetOutputPhases(k);
}

void KxprogMETER::SetPhaseTotal(int64_t amount)
{
    if (disabled || currentPhase < 0)
        return;
    const auto index = static_cast<std::size_t>(currentPhase);
    // Phases that were passed without a total are filled with 0.
    if (totals.size() <= index)
        totals.resize(index + 1, 0);
    // At least 1, as the progress functions divide by it.
    totals[index] = std::max<int64_t>(1, amount);
}

// Gives the reason why a handle cannot take records, or an empty text when it can. Only the
// descriptor's flags are read, so nothing is written to test it.
std::string KxprogMETER::HandleProblem(uint64_t handle)
{
    // Such a value would change when narrowed to int and could name another descriptor.
    if (handle > static_cast<uint64_t>(INT_MAX))
        return std::generic_category().message(EBADF);
    const int flags = ::fcntl(static_cast<int>(handle), F_GETFL);
    if (flags < 0)
        return std::generic_category().message(errno);
    if ((flags & O_ACCMODE) == O_RDONLY)
        return "not open for writing";
    return {};
}

void KxprogMETER::WriteRecord(int percent)
{
    // Each record is 4 bytes: the number padded to three places and its terminating zero, which is
    // sent as well.
    char record[4];
    std::snprintf(record, sizeof record, "%3d", percent);
    int problem = outputHandle > static_cast<uint64_t>(INT_MAX) ? EBADF : 0;
    const int fd = static_cast<int>(outputHandle);
    std::size_t done = 0;
    while (problem == 0 && done < sizeof record) {
        const ssize_t n = ::write(fd, record + done, sizeof record - done);
        // An interrupted write is repeated and a partial one goes on from where it stopped. A
        // write of 0 bytes counts as an I/O error, so the loop cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            problem = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    if (problem == 0)
        return;
    // The calling process has gone (or never gave a usable descriptor): no more records.
    KxGetMsgStream()
        .PutErrorTag()
        .PutText(u"Progress meter records cannot be written to descriptor ")
        .PutText(std::to_string(outputHandle).c_str())
        .PutText(u": ")
        .PutText(std::generic_category().message(problem).c_str())
        .EndLine();
    // Cleared only after the message has printed it. With 0, Report sends no further records,
    // while the callback goes on.
    outputHandle = 0;
    outputFailed = true;
}

void KxprogMETER::Report(int percent)
{
    lastPercent = percent;
    const auto cur = static_cast<std::size_t>(currentPhase);
    // The width of the current phase in percent, 0 when no declared phase is left.
    const int span = cur + 1 < boundaries.size() ? boundaries[cur + 1] - boundaries[cur] : 0;
    if (callback)
        callback(percent, boundaries, span);
    if (outputHandle != 0)
        WriteRecord(percent);
}

void KxprogMETER::AddProgress(double amount)
{
    if (disabled || !ActiveP() || !(amount >= 0.0)) // negative or not a number
        return;
    // Counted before the checks below, so work done before the phase declares its total is
    // included once it does.
    accumulated += amount;
    const auto cur = static_cast<std::size_t>(currentPhase);
    // A phase without a declared total, or beyond the declared phases, reports nothing.
    if (cur >= totals.size() || cur + 1 >= boundaries.size())
        return;
    const double total = static_cast<double>(totals[cur]);
    // Work beyond the total is not reported; EndPhase brings the percentage to the phase's end.
    if (accumulated > total)
        return;
    const int span = boundaries[cur + 1] - boundaries[cur];
    if (span < 1)
        return;
    // With boundaries 20 and 60 and a total of 200, an amount of 50 gives 40 * 50 / 200 + 20 = 30.
    // Only a higher whole percent is reported, so the display never runs back and small steps stay
    // cheap.
    const int p = static_cast<int>(span * accumulated / total + boundaries[cur]);
    if (p > lastPercent)
        Report(p);
}

// Takes the phase's absolute position where AddProgress takes a step. A value below the one
// reached or above the total is dropped without being stored.
void KxprogMETER::SetProgress(double value)
{
    if (disabled || !ActiveP() || !(value >= 0.0)) // negative or not a number
        return;
    const auto cur = static_cast<std::size_t>(currentPhase);
    if (cur >= totals.size() || cur + 1 >= boundaries.size())
        return;
    const double total = static_cast<double>(totals[cur]);
    if (value > total || value < accumulated)
        return;
    accumulated = value;
    const int span = boundaries[cur + 1] - boundaries[cur];
    if (span < 1)
        return;
    const int p = static_cast<int>(span * accumulated / total + boundaries[cur]);
    if (p > lastPercent)
        Report(p);
}

void KxprogMETER::EndPhase()
{
    if (disabled || !ActiveP())
        return;
    const auto cur = static_cast<std::size_t>(currentPhase);
    if (cur + 1 >= boundaries.size())
        return; // more phase ends than phases declared
    // Reports the phase's end even when its progress fell short or had no total.
    const int p = boundaries[cur + 1];
    if (p > lastPercent)
        Report(p);
    ++currentPhase;
    accumulated = 0.0;
}

void KxprogMETER::EndAllPhases()
{
    while (ActiveP() && currentPhase < listPhaseCount) {
        const int32_t before = currentPhase;
        EndPhase();
        // EndPhase does not advance when the meter is disabled or the boundaries are used up;
        // without this check the loop would not end.
        if (currentPhase == before)
            break;
    }
}

void KxprogMETER::Finish()
{
    if (disabled || !ActiveP())
        return;
    // Called directly with a span of 0, as 100 lies beyond the last boundary. It must come before
    // Reset, which empties the boundaries passed here.
    if (callback)
        callback(100, boundaries, 0);
    if (outputHandle != 0)
        WriteRecord(100);
    lastPercent = 100;
    callback = nullptr;
    outputHandle = 0;
    Reset(0);
}

void KxprogMETER::Close()
{
    // The descriptor is dropped before Finish, so closing sends it no record of 100. A callback
    // still goes through Finish.
    if (outputHandle != 0) {
        outputHandle = 0;
        Reset(0);
    }
    if (callback)
        Finish();
}

// The work left in the current phase, in the units of its total; 0 when the phase has declared
// none or has gone past it.
double KxprogMETER::Remaining() const
{
    if (!ActiveP())
        return 0.0;
    const auto cur = static_cast<std::size_t>(currentPhase);
    if (cur >= totals.size())
        return 0.0;
    const double left = static_cast<double>(totals[cur]) - accumulated;
    return left > 0.0 ? left : 0.0;
}
