#include "foundation/KxthreadPOOL.h"

#include "foundation/KxfailTEXT.h"
#include "foundation/KxmsgSTREAM.h"
#include "platform/KxcpuBUDGET.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <exception>
#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace
{

// The core count and the threads that can run at once, counted once and kept (KxSetCoreCount
// overrides the cores for tests; -1 not counted).
std::atomic<int> g_cores{-1};
std::atomic<int> g_threads{-1};
std::atomic<bool> g_override{false};

// The threads free beside the machine's other work, read again when older than kLoadAge.
constexpr int64_t kLoadAgeNs = 20'000'000;
std::atomic<int> g_free{-1};
std::atomic<int64_t> g_freeAt{0};

// Whether the load is left out of the pools' sizes (QUORLIN_POOL_IGNORE_LOAD set to 1): for
// measuring what the pool gains on CPUs that the load shows busy.
bool IgnoreLoadP()
{
    static const bool ignore = [] {
        const char* v = std::getenv("QUORLIN_POOL_IGNORE_LOAD");
        return v && v[0] == '1' && v[1] == 0;
    }();
    return ignore;
}

int FreeThreads(int threads)
{
    if (IgnoreLoadP())
        return threads;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    int free = g_free.load(std::memory_order_acquire);
    if (free < 1 || now - g_freeAt.load(std::memory_order_acquire) > kLoadAgeNs) {
        free = KxFreeThreads(threads, KxReadCpuLoad("/"));
        g_free.store(free, std::memory_order_release);
        g_freeAt.store(now, std::memory_order_release);
    }
    return std::min(free, threads);
}

void CountBudget()
{
    const KxcpuBUDGET budget = KxProcessCpuBudget();
    g_threads.store(budget.UsableThreads(), std::memory_order_release);
    g_cores.store(budget.UsableCores(), std::memory_order_release);
}

} // namespace

int KxCoreCount()
{
    int n = g_cores.load(std::memory_order_acquire);
    if (n > 0)
        return n;
    CountBudget();
    return std::max(g_cores.load(std::memory_order_acquire), 1);
}

void KxSetCoreCount(int cores)
{
    g_override.store(cores > 0, std::memory_order_release);
    g_cores.store(cores > 0 ? cores : -1, std::memory_order_release);
}

int KxPoolThreadMax(int cores) noexcept
{
    return cores * 3 / 2;
}

int KxPoolWorkerCount(int cores) noexcept
{
    const int max = KxPoolThreadMax(cores);
    if (g_override.load(std::memory_order_acquire))
        return std::max(max, 1);
    if (g_threads.load(std::memory_order_acquire) < 1)
        CountBudget();
    // The thread that waits for a stage runs its items too: it is one of the threads.
    const int threads = std::min(max, g_threads.load(std::memory_order_acquire));
    return std::max(threads - 1, 1);
}

int KxPoolFreeWorkers(int cores)
{
    const int workers = KxPoolWorkerCount(cores);
    if (g_override.load(std::memory_order_acquire))
        return workers;
    return std::min(workers, FreeThreads(g_threads.load(std::memory_order_acquire)) - 1);
}

bool KxPoolWorkersFreeP()
{
    const int cores = KxCoreCount();
    return cores > 1 && KxPoolFreeWorkers(cores) >= 1;
}

void KxpoolWALK::Failed(size_t, const std::string&) {}

KxthreadPOOL::KxthreadPOOL(bool parallel)
{
    const int cores = KxCoreCount();
    if (cores <= 1 || !parallel)
        return;
    // Other work on the machine may leave no CPU for a worker: then the items run inline.
    const int workers = KxPoolFreeWorkers(cores);
    if (workers < 1)
        return;
    threadMax_ = KxPoolThreadMax(cores);
    workers_ = workers;
    active_ = parallel_ = true;
}

KxthreadPOOL::~KxthreadPOOL()
{
    if (active_)
        Shutdown();
}

void KxthreadPOOL::SetParallel(bool parallel) noexcept
{
    if (active_)
        parallel_ = parallel;
}

void KxthreadPOOL::Enter(std::mutex& m)
{
    if (ParallelP())
        m.lock();
}

void KxthreadPOOL::Leave(std::mutex& m)
{
    if (ParallelP())
        m.unlock();
}

void KxthreadPOOL::Wake()
{
    if (ParallelP())
        wake_.notify_one();
}

void KxthreadPOOL::Run(Item& item) noexcept
{
    std::string what;
    try {
        KxtolWORKset tol(std::move(item.tol));
        KxmsgREDIRECT messages(item.messages);
        item.work();
        return;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "unknown exception";
    }
    std::lock_guard lk(failedLock_);
    failed_.push_back({item.number, std::move(what)});
}

std::vector<KxthreadPOOL::Failure> KxthreadPOOL::FailedItems() const
{
    std::lock_guard lk(failedLock_);
    return failed_;
}

// The process's worker threads and their queue of items from every job.
class KxpoolWORKERS
{
  public:
    using Task = std::function<void()>;

    static KxpoolWORKERS& Get()
    {
        // The worker threads of the process, kept between jobs: one set for the program.
        static KxpoolWORKERS workers;
        return workers;
    }

    KxpoolWORKERS(const KxpoolWORKERS&) = delete;
    KxpoolWORKERS& operator=(const KxpoolWORKERS&) = delete;

    ~KxpoolWORKERS()
    {
        {
            std::lock_guard lk(lock_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    // Queues the pool's task, starting a worker when none is idle and fewer
    // than `threadMax` run. False (the task untouched) when no worker exists
    // and none can be started.
    bool Post(KxthreadPOOL* pool, Task& task, int threadMax)
    {
        std::unique_lock lk(lock_);
        if (queue_.size() + 1 > idle_ && threads_.size() < static_cast<size_t>(threadMax)) {
            try {
                threads_.emplace_back([this] { Loop(); });
            } catch (const std::system_error&) {
                if (threads_.empty())
                    return false;
            }
        }
        queue_.push_back({pool, std::move(task)});
        lk.unlock();
        ready_.notify_one();
        return true;
    }

    // Takes the oldest queued task of the pool, if any.
    bool TakeOf(KxthreadPOOL* pool, Task& task)
    {
        std::lock_guard lk(lock_);
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (it->pool == pool) {
                task = std::move(it->task);
                queue_.erase(it);
                pool->Taken();
                return true;
            }
        return false;
    }

    // The same when the calling thread is one of the workers, or no worker is idle: a thread
    // that waits on its job then runs the job's queued items rather than sleep.
    bool TakeWhenBusy(KxthreadPOOL* pool, Task& task)
    {
        {
            std::lock_guard lk(lock_);
            if (!onWorker_ && idle_ > 0)
                return false;
        }
        return TakeOf(pool, task);
    }

  private:
    // Per thread: set on the workers' own threads for their lifetime.
    static thread_local bool onWorker_;

    struct Queued {
        KxthreadPOOL* pool = nullptr;
        Task task;
    };

    KxpoolWORKERS() = default;

    void Loop()
    {
        onWorker_ = true;
        std::unique_lock lk(lock_);
        for (;;) {
            ++idle_;
            ready_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (queue_.empty())
                return; // stopping
            Task task = std::move(queue_.front().task);
            queue_.front().pool->Taken();
            queue_.pop_front();
            lk.unlock();
            task();
            task = nullptr;
            lk.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Queued> queue_;
    size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

thread_local bool KxpoolWORKERS::onWorker_ = false;

size_t KxthreadPOOL::Submit(Work work)
{
    Item item{nextItem_++, std::move(work), KxGetTolerances(), KxMsgRedirection()};
    const size_t number = item.number;
    if (ParallelP()) {
        {
            std::lock_guard lk(queueLock_);
            ++pending_;
            ++queued_;
        }
        queueChanged_.notify_all();
        KxpoolWORKERS::Task task = [this, item = std::move(item)]() mutable {
            Run(item);
            item.work = nullptr; // the job's captures go before the job may end
            Finished();
        };
        if (KxpoolWORKERS::Get().Post(this, task, workers_))
            return number;
        // No thread can be started: finish what is queued and run inline from now on.
        Taken();
        task();
        Shutdown();
        return number;
    }
    Run(item);
    return number;
}

void KxthreadPOOL::Taken() noexcept
{
    std::lock_guard lk(queueLock_);
    --queued_;
}

void KxthreadPOOL::Finished() noexcept
{
    std::lock_guard lk(queueLock_);
    if (--pending_ == 0)
        queueChanged_.notify_all();
}

void KxthreadPOOL::Drain() noexcept
{
    KxpoolWORKERS& workers = KxpoolWORKERS::Get();
    for (;;) {
        KxpoolWORKERS::Task task;
        if (workers.TakeOf(this, task)) {
            task();
            continue;
        }
        std::unique_lock lk(queueLock_);
        // Every item not queued is running on some thread and will finish; one
        // queued after the look above is taken on the next round.
        queueChanged_.wait(lk, [this] { return pending_ == 0 || queued_ > 0; });
        if (pending_ == 0)
            return;
    }
}

void KxthreadPOOL::WaitAll()
{
    if (active_)
        Drain();
}

void KxthreadPOOL::Shutdown() noexcept
{
    Drain();
    active_ = parallel_ = false;
}

void KxthreadPOOL::RunWalk(KxpoolWALK& walk, const std::function<void(size_t face)>& work)
{
    // Completion of one face, also when its work throws: done, then tell the scheduler.
    std::atomic<size_t> inFlight{0};
    struct Completion {
        KxthreadPOOL& pool;
        KxpoolWALK& walk;
        size_t face;
        std::atomic<size_t>& inFlight;
        ~Completion()
        {
            walk.SetState(face, KxpoolWALK::kDone);
            inFlight.fetch_sub(1, std::memory_order_acq_rel);
            pool.LockState();
            pool.workFinished_ = true;
            pool.UnlockState();
            pool.Wake();
        }
    };

    std::vector<size_t> neighbours;
    for (;;) {
        LockState();
        workFinished_ = false;
        UnlockState();
        // Faces of this walk still running as the pass begins. A face seen
        // running below may finish before the pass ends, so only a pass that
        // began with none of them running shows that the deferred faces wait on
        // states no face of this walk will clear.
        const size_t runningAtStart = inFlight.load(std::memory_order_acquire);

        bool deferred = false;
        size_t submitted = 0;
        const size_t count = walk.Count();
        for (size_t face = 0; face < count; ++face) {
            const int64_t state = walk.State(face);
            if (state == KxpoolWALK::kDone || state == KxpoolWALK::kRunning)
                continue;
            neighbours.clear();
            walk.Neighbours(face, neighbours);
            bool busy = false;
            for (size_t n : neighbours)
                if (n != face && n < count && walk.State(n) == KxpoolWALK::kRunning) {
                    busy = true;
                    break;
                }
            if (busy) {
                deferred = true;
                continue;
            }
            walk.SetState(face, KxpoolWALK::kRunning);
            inFlight.fetch_add(1, std::memory_order_acq_rel);
            ++submitted;
            Submit([this, &walk, &work, &inFlight, face] {
                Completion done{*this, walk, face, inFlight};
                try {
                    work(face);
                } catch (const std::exception& e) {
                    // Said as the user reads it: memory that ran out says so.
                    walk.Failed(face, KxFailureText(e));
                    throw;
                } catch (...) {
                    walk.Failed(face, "unknown exception");
                    throw;
                }
            });
        }
        if (!deferred)
            break;
        // A face bound only to faces this walk does not run (a stale running
        // state) can never start: stop rather than wait for ever.
        if (submitted == 0 && runningAtStart == 0)
            break;
        if (ParallelP()) {
            // Rather than sleep while every worker is busy, the scheduler runs a face
            // still queued itself; a walk run from inside another job's item always
            // does, or it could find every worker asleep in a walk of its own.
            KxpoolWORKERS::Task task;
            if (KxpoolWORKERS::Get().TakeWhenBusy(this, task)) {
                task();
                continue;
            }
            std::unique_lock lk(state_);
            wake_.wait(lk, [this, &inFlight] {
                return workFinished_ || inFlight.load(std::memory_order_acquire) == 0;
            });
        }
    }
    WaitAll();
}
