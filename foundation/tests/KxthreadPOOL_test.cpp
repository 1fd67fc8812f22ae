#include "foundation/KxthreadPOOL.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

// Pretends the machine has the given number of cores while alive.
struct CoreOverride {
    explicit CoreOverride(int cores) { KxSetCoreCount(cores); }
    ~CoreOverride() { KxSetCoreCount(0); }
};

// A synthetic body: faces numbered 0 .. n-1 with an adjacency list, the state
// words, and instrumentation that records neighbours found running together.
class GraphWALK : public KxpoolWALK
{
  public:
    explicit GraphWALK(std::vector<std::vector<size_t>> adjacency)
        : adj_(std::move(adjacency)), state_(std::make_unique<std::atomic<int64_t>[]>(adj_.size()))
    {
        for (size_t i = 0; i < adj_.size(); ++i)
            state_[i] = kPending;
        running_.assign(adj_.size(), false);
    }
    size_t Count() const override { return adj_.size(); }
    int64_t State(size_t f) const override { return state_[f].load(); }
    void SetState(size_t f, int64_t s) override { state_[f].store(s); }
    void Neighbours(size_t f, std::vector<size_t>& out) const override
    {
        out.insert(out.end(), adj_[f].begin(), adj_[f].end());
    }
    void Failed(size_t f, const std::string& what) override
    {
        std::lock_guard lk(m_);
        failed.insert(f);
        lastWhat = what;
    }

    // The work of one face: checks its neighbours, stays a while, leaves.
    void Work(size_t f)
    {
        {
            std::lock_guard lk(m_);
            for (size_t n : adj_[f])
                if (running_[n])
                    ++clashes;
            running_[f] = true;
            const int now = ++concurrent_;
            if (now > maxConcurrent)
                maxConcurrent = now;
            done.insert(f);
            ++runs;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard lk(m_);
        running_[f] = false;
        --concurrent_;
    }

    std::set<size_t> done, failed;
    std::string lastWhat;
    int clashes = 0, runs = 0, maxConcurrent = 0;

  private:
    std::vector<std::vector<size_t>> adj_;
    std::unique_ptr<std::atomic<int64_t>[]> state_;
    std::vector<bool> running_;
    int concurrent_ = 0;
    std::mutex m_;
};

// A grid of w x h quads: faces share an edge with their four neighbours.
std::vector<std::vector<size_t>> GridGraph(size_t w, size_t h)
{
    std::vector<std::vector<size_t>> adj(w * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            auto& a = adj[y * w + x];
            if (x > 0)
                a.push_back(y * w + x - 1);
            if (x + 1 < w)
                a.push_back(y * w + x + 1);
            if (y > 0)
                a.push_back((y - 1) * w + x);
            if (y + 1 < h)
                a.push_back((y + 1) * w + x);
        }
    return adj;
}

// A random graph with symmetric edges.
std::vector<std::vector<size_t>> RandomGraph(size_t n, size_t edges, unsigned seed)
{
    std::vector<std::vector<size_t>> adj(n);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> pick(0, n - 1);
    for (size_t e = 0; e < edges; ++e) {
        const size_t a = pick(rng), b = pick(rng);
        if (a == b)
            continue;
        adj[a].push_back(b);
        adj[b].push_back(a);
    }
    return adj;
}

TEST(KxthreadPOOL, ThreadMaximumIsOneAndAHalfTimesTheCores)
{
    const std::pair<int, int> cases[] = {{2, 3}, {4, 6}, {6, 9}, {8, 12}};
    for (auto [cores, max] : cases) {
        EXPECT_EQ(KxPoolThreadMax(cores), max) << cores;
        CoreOverride c(cores);
        KxthreadPOOL pool(true);
        EXPECT_TRUE(pool.ParallelP());
        EXPECT_EQ(pool.ThreadMax(), max);
    }
    EXPECT_GE(KxCoreCount(), 1);
}

// The workers a pool starts: with the cores set by a test, the thread maximum; on the process's
// own budget, no more than its CPUs less the waiting thread, and at least one.
TEST(KxthreadPOOL, WorkerCountsFollowTheCoresAndTheBudget)
{
    const std::pair<int, int> cases[] = {{1, 1}, {2, 3}, {4, 6}, {8, 12}};
    for (auto [cores, workers] : cases) {
        CoreOverride c(cores);
        EXPECT_EQ(KxPoolWorkerCount(cores), workers) << cores;
    }
    for (const int cores : {1, 2, 4, 8, 64}) {
        const int workers = KxPoolWorkerCount(cores);
        EXPECT_GE(workers, 1) << cores;
        EXPECT_LE(workers, std::max(KxPoolThreadMax(cores) - 1, 1)) << cores;
        EXPECT_LE(workers, std::max(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1)) << cores;
    }
}

// A walk's faces computed on the pool give what one thread gives, face for face, whether the
// scheduler waits or runs queued faces itself (many faces, few workers), and on dense graphs where
// most faces wait for a neighbour.
TEST(KxthreadPOOL, WalkResultsEqualTheSerialResults)
{
    const struct {
        int cores;
        size_t faces;
        size_t edges;
    } cases[] = {{2, 60, 90}, {4, 200, 600}, {8, 120, 1000}, {4, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cores) + " cores, " + std::to_string(c.faces) + " faces");
        std::vector<long> results[2];
        for (int mode = 0; mode < 2; ++mode) {
            CoreOverride co(mode == 0 ? 1 : c.cores);
            GraphWALK walk(RandomGraph(c.faces, c.edges, 7));
            results[mode].assign(c.faces, -1);
            KxthreadPOOL pool(true);
            pool.RunWalk(walk, [&](size_t f) {
                walk.Work(f);
                long v = static_cast<long>(f);
                for (int k = 0; k < 1000; ++k)
                    v = (v * 31 + k) % 100003;
                results[mode][f] = v;
            });
            EXPECT_EQ(walk.clashes, 0);
            EXPECT_EQ(walk.runs, static_cast<int>(c.faces));
        }
        EXPECT_EQ(results[0], results[1]);
    }
}

TEST(KxthreadPOOL, InactivePoolRunsInlineInSubmissionOrder)
{
    struct Case {
        int cores;
        bool parallel;
    } cases[] = {{1, true}, {4, false}};
    for (const Case& c : cases) {
        CoreOverride co(c.cores);
        KxthreadPOOL pool(c.parallel);
        EXPECT_FALSE(pool.ActiveP());
        pool.SetParallel(true); // changes nothing on an inactive pool
        EXPECT_FALSE(pool.ParallelP());
        std::vector<int> order;
        const auto caller = std::this_thread::get_id();
        for (int i = 0; i < 5; ++i)
            pool.Submit([&, i] {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                order.push_back(i);
            });
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4})); // finished before WaitAll
        pool.Lock();                                         // does nothing: no deadlock on re-entry
        pool.Lock();
        pool.Unlock();
        pool.Unlock();
        pool.WaitAll();
    }
}

// Inline and parallel runs give the same results (as sets), with progress
// added under the pool's lock.
TEST(KxthreadPOOL, InlineAndParallelGiveTheSameResults)
{
    CoreOverride co(4);
    std::set<long> results[2];
    long progress[2] = {0, 0};
    for (int mode = 0; mode < 2; ++mode) {
        KxthreadPOOL pool(mode == 1);
        EXPECT_EQ(pool.ParallelP(), mode == 1);
        for (long i = 0; i < 400; ++i)
            pool.Submit([&, i] {
                const long r = i * i % 1009;
                auto s = pool.Locked();
                results[mode].insert(r);
                ++progress[mode];
            });
        pool.WaitAll();
        // A second stage on the same pool.
        for (long i = 400; i < 500; ++i)
            pool.Submit([&, i] {
                pool.LockAux();
                results[mode].insert(i * i % 1009);
                ++progress[mode];
                pool.UnlockAux();
            });
        pool.WaitAll();
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(progress[0], 500);
    EXPECT_EQ(progress[1], 500);
}

// Every item, inline or on a worker, works under a copy of the set its submitter had at
// submission: it sees the job's pushes, its own pushes and changes stay in its copy, and the
// submitter's set is left as it was. Many items push and pop at once (run under the thread
// sanitizer too).
TEST(KxthreadPOOL, ItemsWorkUnderTheirOwnToleranceSet)
{
    CoreOverride co(4);
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "inline");
        KxResetTolerances();
        Kxtolerances& job = KxGetTolerances();
        job.PushSize(10.0);
        std::vector<double> before(200), after(200);
        std::vector<const Kxtolerances*> sets(200);
        {
            KxthreadPOOL pool(parallel);
            for (size_t i = 0; i < before.size(); ++i) {
                job.PushParamRange(static_cast<double>(i));
                pool.Submit([&, i] {
                    Kxtolerances& own = KxGetTolerances();
                    sets[i] = &own;
                    before[i] = own.Size() + own.ParamRange();
                    for (int k = 0; k < 50; ++k) {
                        KxtolSIZEscope size(static_cast<double>(k + 1));
                        own.ReplaceCompAcc(1e-3);
                    }
                    own.MsSamePointTolerance = 1.0;
                    after[i] = own.Size() + own.CompAcc();
                });
                job.PopParamRange();
            }
            pool.WaitAll();
            EXPECT_TRUE(pool.FailedItems().empty());
        }
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_NE(sets[i], &job);
            EXPECT_DOUBLE_EQ(before[i], 10.0 + static_cast<double>(i));
            EXPECT_DOUBLE_EQ(after[i], 10.0 + 1e-3);
        }
        EXPECT_EQ(&KxGetTolerances(), &job);
        EXPECT_EQ(job.SizeStack.Count(), 1);
        EXPECT_EQ(job.ParamRangeStack.Count(), 0);
        EXPECT_DOUBLE_EQ(job.CompAcc(), 8e-5);
        EXPECT_DOUBLE_EQ(job.MsSamePointTolerance, 0.0001);
    }
    KxResetTolerances();
}

TEST(KxthreadPOOL, ThrowingItemIsMarkedFailedAndTheJobCompletes)
{
    for (int cores : {1, 4}) {
        CoreOverride co(cores);
        KxthreadPOOL pool(true);
        std::atomic<int> ran{0};
        std::vector<size_t> throwing;
        for (int i = 0; i < 50; ++i) {
            const size_t n = pool.Submit([&, i] {
                if (i % 7 == 3)
                    throw std::runtime_error("bad face " + std::to_string(i));
                if (i == 20)
                    throw 42; // not a std::exception
                ++ran;
            });
            if (i % 7 == 3 || i == 20)
                throwing.push_back(n);
        }
        pool.WaitAll();
        EXPECT_EQ(ran.load(), 50 - static_cast<int>(throwing.size()));
        std::set<size_t> failed;
        for (const auto& f : pool.FailedItems()) {
            failed.insert(f.item);
            EXPECT_FALSE(f.what.empty());
        }
        EXPECT_EQ(failed, std::set<size_t>(throwing.begin(), throwing.end())) << cores;
    }
}

TEST(KxthreadPOOL, SchedulerNeverRunsNeighboursTogether)
{
    struct Case {
        const char* name;
        std::vector<std::vector<size_t>> graph;
    } cases[] = {
        {"grid", GridGraph(12, 10)},
        {"random", RandomGraph(150, 300, 7)},
        {"pair", {{1}, {0}}},
        {"chain", {{1}, {0, 2}, {1, 3}, {2}}},
        {"isolated", {{}, {}, {}, {}, {}, {}, {}, {}}},
    };
    for (auto& c : cases) {
        for (int cores : {1, 2, 8}) {
            CoreOverride co(cores);
            GraphWALK walk(c.graph);
            KxthreadPOOL pool(true);
            pool.RunWalk(walk, [&](size_t f) { walk.Work(f); });
            EXPECT_EQ(walk.clashes, 0) << c.name << " cores " << cores;
            EXPECT_EQ(walk.runs, static_cast<int>(c.graph.size())) << c.name;
            EXPECT_EQ(walk.done.size(), c.graph.size()) << c.name;
            for (size_t f = 0; f < c.graph.size(); ++f)
                EXPECT_EQ(walk.State(f), KxpoolWALK::kDone);
            if (cores == 1) {
                EXPECT_EQ(walk.maxConcurrent, 1);
            }
        }
    }
    // Faces without neighbours do run side by side.
    CoreOverride co(8);
    GraphWALK walk(std::vector<std::vector<size_t>>(24));
    KxthreadPOOL pool(true);
    pool.RunWalk(walk, [&](size_t f) {
        walk.Work(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    EXPECT_GT(walk.maxConcurrent, 1);
}

// A face whose work runs out of memory is reported as such, the way the user reads it: not as
// the library's name for the exception.
TEST(KxthreadPOOL, FaceThatRunsOutOfMemoryIsReportedSo)
{
    for (int cores : {1, 4}) {
        CoreOverride co(cores);
        GraphWALK walk(GridGraph(2, 2));
        KxthreadPOOL pool(true);
        pool.RunWalk(walk, [&](size_t f) {
            if (f == 2)
                throw std::bad_alloc();
            walk.Work(f);
        });
        EXPECT_EQ(walk.failed, (std::set<size_t>{2}));
        EXPECT_EQ(walk.lastWhat, "memory ran out");
    }
}

TEST(KxthreadPOOL, SchedulerSkipsDoneFacesAndSurvivesThrowingFaces)
{
    for (int cores : {1, 4}) {
        CoreOverride co(cores);
        GraphWALK walk(GridGraph(6, 5));
        walk.SetState(3, KxpoolWALK::kDone);
        walk.SetState(17, KxpoolWALK::kDone);
        KxthreadPOOL pool(true);
        pool.RunWalk(walk, [&](size_t f) {
            if (f % 5 == 1)
                throw std::runtime_error("face " + std::to_string(f));
            walk.Work(f);
        });
        EXPECT_EQ(walk.clashes, 0);
        EXPECT_EQ(walk.done.count(3), 0u);
        EXPECT_EQ(walk.done.count(17), 0u);
        EXPECT_EQ(walk.failed, (std::set<size_t>{1, 6, 11, 16, 21, 26}));
        EXPECT_EQ(pool.FailedItems().size(), 6u);
        EXPECT_EQ(walk.done.size(), 30u - 2u - 6u);
        for (size_t f = 0; f < 30; ++f)
            EXPECT_EQ(walk.State(f), KxpoolWALK::kDone) << f;
    }
}

TEST(KxthreadPOOL, EmptyAndAllDoneWalksSubmitNothing)
{
    CoreOverride co(4);
    KxthreadPOOL pool(true);
    GraphWALK none({});
    pool.RunWalk(none, [&](size_t) { ADD_FAILURE(); });
    GraphWALK allDone(GridGraph(3, 3));
    for (size_t f = 0; f < 9; ++f)
        allDone.SetState(f, KxpoolWALK::kDone);
    pool.RunWalk(allDone, [&](size_t) { ADD_FAILURE(); });
    EXPECT_TRUE(pool.FailedItems().empty());
}

// A face whose neighbour is stuck in the running state (set by someone else)
// cannot start; the walk ends instead of waiting for ever.
TEST(KxthreadPOOL, StaleRunningNeighbourDoesNotHangTheWalk)
{
    for (int cores : {1, 4}) {
        CoreOverride co(cores);
        GraphWALK walk({{1}, {0}, {}});
        walk.SetState(0, KxpoolWALK::kRunning);
        KxthreadPOOL pool(true);
        pool.RunWalk(walk, [&](size_t f) { walk.Work(f); });
        EXPECT_EQ(walk.done, (std::set<size_t>{2}));
        EXPECT_EQ(walk.State(1), KxpoolWALK::kPending);
    }
}

// Face 2 shares an edge with faces 0 and 1, which run side by side. The walk
// holds the scheduler where it has just seen a neighbour of face 2 running and
// lets that neighbour finish before the scheduler goes on, so the last running
// face is done by the time the pass ends with nothing submitted: face 2 must
// still run.
class PausingWALK : public GraphWALK
{
  public:
    PausingWALK() : GraphWALK({{2}, {2}, {0, 1}}) {}

    int64_t State(size_t f) const override
    {
        const int64_t s = GraphWALK::State(f);
        if (f == 0 && checks_ >= 1)
            released_[0].store(true); // face 0 was seen running; now it may finish
        if (f == 1 && checks_ == 2 && s == kRunning && !finishAsked_.exchange(true)) {
            // Face 1 finishes (and tells the scheduler) while the scheduler
            // still acts on having seen it running.
            released_[1].store(true);
            while (GraphWALK::State(1) != kDone)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return s;
    }
    void Neighbours(size_t f, std::vector<size_t>& out) const override
    {
        if (f == 2)
            ++checks_;
        GraphWALK::Neighbours(f, out);
    }
    // Faces 0 and 1 stay running until the scheduler has looked at them. The scheduler is the
    // calling thread: a face it runs itself (a loaded machine may leave the workers asleep) cannot
    // wait for it, and runs through.
    void Hold(size_t f)
    {
        if (f < 2 && std::this_thread::get_id() != scheduler_)
            while (!released_[f].load())
                std::this_thread::yield();
    }

  private:
    const std::thread::id scheduler_ = std::this_thread::get_id();
    mutable std::atomic<int> checks_{0};
    mutable std::atomic<bool> released_[2] = {false, false};
    mutable std::atomic<bool> finishAsked_{false};
};

TEST(KxthreadPOOL, FaceDeferredBehindANeighbourThatJustFinishedStillRuns)
{
    CoreOverride co(4);
    for (int round = 0; round < 3; ++round) {
        PausingWALK walk;
        KxthreadPOOL pool(true);
        pool.RunWalk(walk, [&](size_t f) {
            walk.Hold(f);
            walk.Work(f);
        });
        EXPECT_EQ(walk.done, (std::set<size_t>{0, 1, 2})) << round;
        EXPECT_EQ(walk.State(2), KxpoolWALK::kDone) << round;
        EXPECT_EQ(walk.clashes, 0) << round;
    }
}

// Successive jobs run on the same threads: a process importing hundreds of
// bodies must not start and join threads for every one of them.
TEST(KxthreadPOOL, SuccessiveJobsReuseTheWorkerThreads)
{
    CoreOverride co(4);
    // Each run of the test counts the threads that work for it once.
    static std::atomic<int> runs{0};
    static thread_local int countedIn = 0;
    const int run = ++runs;
    std::atomic<int> threadsSeen{0};
    const auto caller = std::this_thread::get_id();
    for (int job = 0; job < 60; ++job) {
        KxthreadPOOL pool(true);
        ASSERT_TRUE(pool.ParallelP());
        for (int i = 0; i < 8; ++i)
            pool.Submit([&] {
                if (std::this_thread::get_id() != caller && countedIn != run) {
                    countedIn = run;
                    ++threadsSeen;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            });
        pool.WaitAll();
    }
    EXPECT_GE(threadsSeen.load(), 1);
    EXPECT_LE(threadsSeen.load(), KxPoolThreadMax(8));
}

// Items that run jobs of their own, and faces that run walks of their own,
// finish even when they occupy every worker.
TEST(KxthreadPOOL, NestedJobsInsideItemsFinish)
{
    CoreOverride co(2);
    for (int nestedWalk = 0; nestedWalk < 2; ++nestedWalk) {
        std::atomic<int> inner{0};
        KxthreadPOOL outer(true);
        for (int i = 0; i < 24; ++i)
            outer.Submit([&] {
                KxthreadPOOL job(true);
                if (nestedWalk) {
                    GraphWALK walk({{1}, {0, 2}, {1}, {}});
                    job.RunWalk(walk, [&](size_t f) {
                        walk.Work(f);
                        ++inner;
                    });
                    EXPECT_EQ(walk.clashes, 0);
                } else {
                    for (int k = 0; k < 6; ++k)
                        job.Submit([&] { ++inner; });
                    job.WaitAll();
                }
            });
        outer.WaitAll();
        EXPECT_EQ(inner.load(), 24 * (nestedWalk ? 4 : 6)) << nestedWalk;
    }
}

} // namespace
