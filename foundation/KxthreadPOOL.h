// KxthreadPOOL: the worker pool of one geometric job (meshing a body, exporting,
// sections, stitching). A job makes one pool on its own stack, submits its work
// items, waits for them with WaitAll (a stage), and destroys the pool before it
// returns; nothing of the job is shared with other jobs. The worker threads
// themselves belong to the process: they start on first need (at most 1.5
// times the cores), serve every job's items and are kept between jobs, so a
// job costs no thread creation.
//
// The pool doubles as the job's lock set: four sections (Lock for progress,
// shared counters and point pools; LockState for the scheduler's flag; LockAux
// for shared output cursors and writers; LockLog for the refinement log) and
// one condition variable. When the machine has one core, the job asks for
// serial work, or the set-up failed, the pool is inactive: every item runs
// inline on the calling thread in submission order and every lock call does
// nothing, so work callbacks are written once for both modes.
//
// Every item works under its own copy of the tolerance set that the submitting
// thread had when it submitted the item (KxtolWORKset): KxGetTolerances() answers
// that copy inside the item, inline or on a worker, and its pushes and pops end
// with the item. Its messages go where the submitter's went (KxmsgREDIRECT).
//
// A work item that throws does not end the job: the pool catches the
// exception, records the item as failed (FailedItems) and goes on.
//
// RunWalk is the face scheduler: one item per face, never two faces that share
// an edge at the same time. The faces are seen through KxpoolWALK, which the
// topology fills.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Kxtolerances.h"

// Number of physical processor cores the process can keep busy, counted once: the cores of the
// CPU set it runs on, no more than its control group's CPU limit (platform/KxcpuBUDGET.h); at
// least 1.
int KxCoreCount();
// Tests: count as if the machine had this many cores; 0 or less counts again.
void KxSetCoreCount(int cores);
// Largest number of worker threads for a core count: 1.5 times the cores.
int KxPoolThreadMax(int cores) noexcept;
// Worker threads a pool starts for a core count: the thread maximum, no more than the threads
// the process's CPU set and limit can run at once, less the thread that waits for a stage and
// runs its items meanwhile; at least 1. With the core count overridden for tests, the thread
// maximum.
int KxPoolWorkerCount(int cores) noexcept;
// The workers a pool starts now: KxPoolWorkerCount, no more than the process's CPUs that the
// machine's other work leaves free (platform/KxcpuBUDGET.h, the load read again every 20 ms) less
// the waiting thread; 0 when none is free, and the pool then runs its items inline. With the
// core count overridden for tests, or QUORLIN_POOL_IGNORE_LOAD=1, KxPoolWorkerCount.
int KxPoolFreeWorkers(int cores);
// Whether a pool made now would run its items on workers: more than one core, and a worker free.
bool KxPoolWorkersFreeP();

// Whether a job of this many work items gains from the workers: below the
// threshold, handing items to other threads costs more than their work, so
// such jobs run inline.
inline constexpr size_t kKxpoolParallelMinItems = 24;
constexpr bool KxParallelWorthP(size_t items) noexcept
{
    return items >= kKxpoolParallelMinItems;
}

// The faces of one body as the face scheduler sees them, in walk order.
class KxpoolWALK
{
  public:
    // Tessellation state word of a face: 0 done or nothing to do, 1 running,
    // any other value pending. Jobs set -1 for faces to process and 0 for faces
    // to skip before RunWalk.
    static constexpr int64_t kDone = 0;
    static constexpr int64_t kRunning = 1;
    static constexpr int64_t kPending = -1;

    virtual ~KxpoolWALK() = default;
    virtual size_t Count() const = 0;
    // The state word, read and written from several threads (atomically).
    virtual int64_t State(size_t face) const = 0;
    virtual void SetState(size_t face, int64_t state) = 0;
    // The faces that share an edge with this one.
    virtual void Neighbours(size_t face, std::vector<size_t>& out) const = 0;
    // The face's work threw; it counts as done. The default does nothing more.
    virtual void Failed(size_t face, const std::string& what);
};

class KxpoolWORKERS;
class KxmsgSTREAM;

class KxthreadPOOL
{
  public:
    using Work = std::function<void()>;

    // An inactive pool when `parallel` is false, the machine has one core or its other work leaves
    // no CPU free for a worker (KxPoolFreeWorkers).
    explicit KxthreadPOOL(bool parallel);
    KxthreadPOOL(const KxthreadPOOL&) = delete;
    KxthreadPOOL& operator=(const KxthreadPOOL&) = delete;
    // Waits for outstanding items.
    ~KxthreadPOOL();

    bool ActiveP() const noexcept { return active_; }
    bool ParallelP() const noexcept { return active_ && parallel_; }
    int ThreadMax() const noexcept { return threadMax_; }
    // Worker threads the pool's items may use (KxPoolFreeWorkers); 0 when inactive.
    int Workers() const noexcept { return workers_; }
    // Switches between parallel and serial submission; nothing on an inactive pool.
    void SetParallel(bool parallel) noexcept;

    // Runs the item inline (inactive or serial pool) or queues it for a worker.
    // Answers the item's number (0, 1, ... in submission order, over the pool's
    // life), which FailedItems reports.
    size_t Submit(Work work);
    // Returns when every item submitted so far has finished (the pool stays usable).
    void WaitAll();

    // The job's sections; they do nothing unless the pool is active and parallel.
    void Lock() { Enter(first_); }
    void Unlock() { Leave(first_); }
    void LockState() { Enter(state_); }
    void UnlockState() { Leave(state_); }
    void LockAux() { Enter(aux_); }
    void UnlockAux() { Leave(aux_); }
    void LockLog() { Enter(log_); }
    void UnlockLog() { Leave(log_); }
    // Wakes the scheduler (one waiter).
    void Wake();

    // Runs work(face) for every pending face of the walk, never two neighbours
    // at once; returns when all have finished. A face whose work throws is
    // reported to walk.Failed and set done.
    void RunWalk(KxpoolWALK& walk, const std::function<void(size_t face)>& work);

    // Items whose work threw, with the exception's text, in completion order.
    struct Failure {
        size_t item = 0;
        std::string what;
    };
    std::vector<Failure> FailedItems() const;

    // Scoped section: enters on construction, leaves on every way out.
    class Section
    {
      public:
        Section(KxthreadPOOL& pool, void (KxthreadPOOL::*enter)(), void (KxthreadPOOL::*leave)())
            : pool_(pool), leave_(leave)
        {
            (pool_.*enter)();
        }
        Section(const Section&) = delete;
        Section& operator=(const Section&) = delete;
        ~Section() { (pool_.*leave_)(); }

      private:
        KxthreadPOOL& pool_;
        void (KxthreadPOOL::*leave_)();
    };
    // Progress, counters and shared pools: `auto s = pool.Locked();`.
    Section Locked() { return Section(*this, &KxthreadPOOL::Lock, &KxthreadPOOL::Unlock); }

  private:
    friend class KxpoolWORKERS;

    struct Item {
        size_t number = 0;
        Work work;
        Kxtolerances tol;                // the submitter's set when it submitted the item
        KxmsgSTREAM* messages = nullptr; // the submitter's message redirection
    };

    void Enter(std::mutex& m);
    void Leave(std::mutex& m);
    void Run(Item& item) noexcept;
    // A queued item of this pool was taken by a worker or a waiting caller.
    void Taken() noexcept;
    // A taken item of this pool has finished.
    void Finished() noexcept;
    // Waits until every item submitted so far has finished, running this
    // pool's queued items on the calling thread meanwhile.
    void Drain() noexcept;
    void Shutdown() noexcept;

    bool active_ = false;
    bool parallel_ = false;
    int threadMax_ = 0;
    int workers_ = 0;
    size_t nextItem_ = 0;

    // The work-finished flag of the scheduler, guarded by state_.
    bool workFinished_ = false;
    std::mutex first_;
    std::mutex state_;
    std::mutex aux_;
    std::mutex log_;
    std::condition_variable wake_;

    // This pool's items on the process's workers (guarded by queueLock_):
    // submitted and not finished, and of those the ones still queued.
    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    size_t pending_ = 0;
    size_t queued_ = 0;

    mutable std::mutex failedLock_;
    std::vector<Failure> failed_;
};
