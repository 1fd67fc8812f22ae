/*
 * Tests how many processors the process may use at once, from the text of system files up to the
 * live process. The parsers for CPU lists, cgroup limits and load lines are checked alone first;
 * KxReadCpuBudget and KxReadCpuLoad then read such texts from a folder tree. Both take the root
 * folder as an argument, so FixtureTREE can stand in for the machine's /proc and /sys. The
 * arithmetic on the results is checked from literal values, without files. The last test alone
 * asks the real machine, so it compares answers with each other instead of with fixed numbers.
 */
#include "platform/KxcpuBUDGET.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

namespace fs = std::filesystem;

TEST(KxcpuBUDGET, CpuLists)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<int> cpus;
    };
    // An accepted list comes out sorted and without duplicates: " 5 , 1-2 " gives 1, 2, 5 and
    // "1-2,2-3" gives 1, 2, 3. Empty text is a valid list of no CPUs, while an empty item between
    // commas, an open or reversed range and a huge upper bound are refused.
    const Case cases[] = {
        {"0-3", true, {0, 1, 2, 3}},
        {"0-3,8,10-11\n", true, {0, 1, 2, 3, 8, 10, 11}},
        {"2", true, {2}},
        {" 5 , 1-2 ", true, {1, 2, 5}},
        {"1-2,2-3", true, {1, 2, 3}},
        {"", true, {}},
        {"\n", true, {}},
        {"3-1", false, {}},
        {"a-b", false, {}},
        {"0-", false, {}},
        {"-1", false, {}},
        {"1,,2", false, {}},
        {"0-99999999", false, {}},
    };
    for (const Case& c : cases) {
        // The 42 shows that an accepted list replaces the old contents: the empty text has to
        // leave an empty vector, not {42}. After a refusal the contents are not checked.
        std::vector<int> cpus{42};
        EXPECT_EQ(KxParseCpuList(c.text, cpus), c.ok) << '"' << c.text << '"';
        if (c.ok)
            EXPECT_EQ(cpus, c.cpus) << '"' << c.text << '"';
    }
}

TEST(KxcpuBUDGET, CgroupLimits)
{
    struct Case {
        const char* text;
        double cpus;
    };
    // The answer is quota divided by period, so "150000 100000" gives 1.5 CPUs. 0.0 means no limit
    // and -1.0 means text that cannot be used, which covers a zero quota or period. A quota
    // without a period counts against 100000, so "300000" gives 3.0.
    const Case v2[] = {
        {"max 100000\n", 0.0},
        {"200000 100000\n", 2.0},
        {"150000 100000", 1.5},
        {"50000 100000", 0.5},
        {"max", 0.0},
        {"300000", 3.0},
        {"x 100000", -1.0},
        {"100000 0", -1.0},
        {"", -1.0},
        {"0 100000", -1.0},
    };
    for (const Case& c : v2)
        EXPECT_DOUBLE_EQ(KxCgroupV2Cpus(c.text), c.cpus) << '"' << c.text << '"';

    struct V1 {
        const char* quota;
        const char* period;
        double cpus;
    };
    // Version 1 keeps quota and period in two files and writes -1 for no limit, which gives 0.0
    // here. The -1.0 in the last column is the answer for unusable text, so the two must not be
    // mixed up.
    const V1 v1[] = {
        {"-1\n", "100000\n", 0.0}, {"400000\n", "100000\n", 4.0}, {"25000", "100000", 0.25},
        {"400000", "", -1.0},      {"", "100000", -1.0},          {"0", "100000", -1.0},
        {"100000", "-5", -1.0},
    };
    for (const V1& c : v1)
        EXPECT_DOUBLE_EQ(KxCgroupV1Cpus(c.quota, c.period), c.cpus) << c.quota << " / " << c.period;
}

TEST(KxcpuBUDGET, CgroupPaths)
{
    // Each line is id:controllers:path, and a controller has to match a whole name of the comma
    // list: "cpu" must pass over "cpuset" on the first line, which would give "/". The empty
    // controller asks for the version 2 line, the one with nothing between its colons.
    const char* v1 = "12:cpuset:/\n4:cpu,cpuacct:/docker/abc\n3:memory:/docker/abc\n0::/user.slice\n";
    EXPECT_EQ(KxCgroupPath(v1, "cpu"), "/docker/abc");
    EXPECT_EQ(KxCgroupPath(v1, "cpuacct"), "/docker/abc");
    EXPECT_EQ(KxCgroupPath(v1, ""), "/user.slice");
    EXPECT_EQ(KxCgroupPath(v1, "pids"), "");
    EXPECT_EQ(KxCgroupPath("0::/\n", ""), "/");
    EXPECT_EQ(KxCgroupPath("0::/a/b", "cpu"), "");
    EXPECT_EQ(KxCgroupPath("garbage\n", ""), "");
}

TEST(KxcpuBUDGET, UsableCoresAndThreads)
{
    struct Case {
        KxcpuBUDGET b;
        int cores, threads;
    };
    // The three values are cpus, cores and limit. A broken limit is rounded up, so 1.5 allows 2
    // and 0.5 allows 1; a limit of 16 on 4 CPUs changes nothing. Without a limit, threads follow
    // the CPUs and cores the physical cores. Even an all-zero budget gives 1, so callers can
    // always run something.
    const Case cases[] = {
        {{8, 8, 0.0}, 8, 8}, {{8, 4, 0.0}, 4, 8}, {{8, 8, 2.0}, 2, 2},  {{8, 8, 1.5}, 2, 2},
        {{8, 8, 0.5}, 1, 1}, {{1, 1, 0.0}, 1, 1}, {{4, 4, 16.0}, 4, 4}, {{0, 0, 0.0}, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.b.UsableCores(), c.cores) << c.b.cpus << ' ' << c.b.cores << ' ' << c.b.limit;
        EXPECT_EQ(c.b.UsableThreads(), c.threads) << c.b.cpus << ' ' << c.b.cores << ' ' << c.b.limit;
    }
}

// A file tree under a fresh temporary folder, removed at the end.
class FixtureTREE
{
  public:
    explicit FixtureTREE(const std::vector<std::pair<std::string, std::string>>& files)
    {
        // The process id keeps test programs running side by side apart, and the counter keeps the
        // trees within one program apart.
        root_ = fs::temp_directory_path() /
                ("kxcpu_" + std::to_string(::getpid()) + "_" + std::to_string(next_++));
        // A run that ended before its destructor may have left a folder under the same process id,
        // and its files would mix into this tree.
        fs::remove_all(root_);
        for (const auto& [path, text] : files) {
            const fs::path file = root_ / path;
            fs::create_directories(file.parent_path());
            std::ofstream(file) << text;
        }
        // With an empty file list the loop creates nothing, so the root itself is made here.
        fs::create_directories(root_);
    }
    ~FixtureTREE() { fs::remove_all(root_); }
    // A copy would share the folder, and the first of the two destroyed would delete it under the
    // other.
    FixtureTREE(const FixtureTREE&) = delete;
    FixtureTREE& operator=(const FixtureTREE&) = delete;
    const fs::path& Root() const { return root_; }

  private:
    static inline int next_ = 0;
    fs::path root_;
};

// The topology files of CPU n on a package and core.
std::vector<std::pair<std::string, std::string>> Topology(int cpu, int package, int core)
{
    const std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    return {{dir + "physical_package_id", std::to_string(package) + "\n"},
            {dir + "core_id", std::to_string(core) + "\n"}};
}

TEST(KxcpuBUDGET, BudgetsFromFileTrees)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<int> affinity;
        int cpus, cores;
        double limit;
    };
    auto join = [](std::vector<std::vector<std::pair<std::string, std::string>>> parts) {
        std::vector<std::pair<std::string, std::string>> all;
        for (auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // Four CPUs: two cores with two hardware threads each.
    const auto smt = join({Topology(0, 0, 0), Topology(1, 0, 0), Topology(2, 0, 1), Topology(3, 0, 1)});
    // Cores are counted among the CPUs of the affinity set only: {2, 3} share one core, so they
    // give 2 CPUs and 1 core. Without topology files each CPU counts as its own core. Along a
    // cgroup path the smallest limit wins: none, 1.0 and 3.0 give 1.0. A limit file that cannot be
    // read ends as 0.0, no limit, and not as the parser's -1.0.
    const Case cases[] = {
        {"no topology, no groups", {}, {0, 1, 2}, 3, 3, 0.0},
        {"hardware threads share cores", smt, {0, 1, 2, 3}, 4, 2, 0.0},
        {"a CPU set on one core", smt, {2, 3}, 2, 1, 0.0},
        {"a CPU set of one CPU", smt, {2}, 1, 1, 0.0},
        {"cgroup v2 at the top",
         join({smt, {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "150000 100000\n"}}}),
         {0, 1, 2, 3},
         4,
         2,
         1.5},
        {"cgroup v2 unlimited",
         join({smt, {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "max 100000\n"}}}),
         {0, 1, 2, 3},
         4,
         2,
         0.0},
        {"cgroup v2, the least along the path",
         {{"proc/self/cgroup", "0::/a/b\n"},
          {"sys/fs/cgroup/cpu.max", "max 100000\n"},
          {"sys/fs/cgroup/a/cpu.max", "100000 100000\n"},
          {"sys/fs/cgroup/a/b/cpu.max", "300000 100000\n"}},
         {0, 1, 2, 3, 4, 5},
         6,
         6,
         1.0},
        {"cgroup v1 quota",
         {{"proc/self/cgroup", "4:cpu,cpuacct:/job\n3:memory:/job\n0::/\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "200000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         {0, 1, 2, 3, 4, 5, 6, 7},
         8,
         8,
         2.0},
        {"cgroup v1 without quota",
         {{"proc/self/cgroup", "1:cpu:/\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         {0, 1},
         2,
         2,
         0.0},
        {"unreadable limit files",
         {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "rubbish\n"}},
         {0, 1},
         2,
         2,
         0.0},
    };
    for (const Case& c : cases) {
        FixtureTREE tree(c.files);
        // The affinity is passed in, so the results do not depend on the CPUs of the machine
        // running the test.
        const KxcpuBUDGET b = KxReadCpuBudget(tree.Root(), c.affinity);
        EXPECT_EQ(b.cpus, c.cpus) << c.name;
        EXPECT_EQ(b.cores, c.cores) << c.name;
        EXPECT_DOUBLE_EQ(b.limit, c.limit) << c.name;
    }
}

// The runnable tasks of /proc/loadavg lines, and lines that are not such lines.
TEST(KxcpuBUDGET, LoadLines)
{
    // The count wanted is the number before the slash in the fourth field: "3/812" gives 3.
    const std::pair<const char*, int> good[] = {{"0.52 0.61 0.66 3/812 12345\n", 3},
                                                {"41.20 39.85 33.55 40/399 10300", 40},
                                                {"0.00 0.00 0.00 1/1 1", 1}};
    for (auto [text, runnable] : good) {
        int n = -1;
        EXPECT_TRUE(KxParseLoadRunnable(text, n)) << text;
        EXPECT_EQ(n, runnable) << text;
    }
    // The last line holds a count too large for an int, which has to be refused and not cut down.
    for (const char* bad :
         {"", "0.52 0.61 0.66", "0.52 0.61 0.66 x/812 1", "1 2 3 -4/5 6", "1 2 3 99999999999/5 6"}) {
        int n = 7;
        EXPECT_FALSE(KxParseLoadRunnable(bad, n)) << bad;
    }
}

// The threads that can run at once beside the machine's other work: other runnable tasks go to
// the CPUs outside the process's set first.
TEST(KxcpuBUDGET, FreeThreadsBesideTheLoad)
{
    // The runnable count includes the calling thread. With 4 threads, 6 runnable and 8 online
    // there are 5 others; 4 fit on the CPUs outside the set, 1 takes one of ours and 3 stay free.
    // The answer stays between 1 and the thread count.
    const struct {
        int threads, runnable, online, free;
    } cases[] = {
        {2, 1, 8, 2},  // an idle machine: only this thread runs
        {2, 7, 8, 2},  // six others fill the six CPUs outside ours
        {2, 8, 8, 1},  // a seventh takes one of ours
        {2, 40, 8, 1}, // a loaded machine: this thread alone
        {4, 1, 8, 4},  // four of eight, idle
        {4, 6, 8, 3},  // five others: one takes ours
        {4, 13, 8, 1}, // twelve others: this thread alone
        {8, 3, 8, 6},  // every CPU ours: each other takes one
        {8, 1, 8, 8},  // every CPU ours, idle
        {1, 1, 8, 1},  // one CPU: this thread
        {4, 0, 8, 4},  // no load read: every thread
        {4, 5, 0, 4},  // no CPUs known: every thread
        {4, 3, 2, 2},  // more threads than online CPUs: the others take ours
    };
    for (const auto& c : cases)
        EXPECT_EQ(KxFreeThreads(c.threads, {c.runnable, c.online}), c.free)
            << c.threads << " threads, " << c.runnable << " runnable of " << c.online;
}

TEST(KxcpuBUDGET, LoadFromFileTrees)
{
    {
        // The online file is a CPU list, so "0-7" means eight CPUs, not seven.
        FixtureTREE tree(
            {{"proc/loadavg", "13.01 12.00 9.50 14/900 4242\n"}, {"sys/devices/system/cpu/online", "0-7\n"}});
        const KxcpuLOAD load = KxReadCpuLoad(tree.Root());
        EXPECT_EQ(load.runnable, 14);
        EXPECT_EQ(load.online, 8);
    }
    {
        // The load line is unreadable and the online file is absent. Both give 0, which
        // KxFreeThreads takes as not known and answers with every thread.
        FixtureTREE tree(std::vector<std::pair<std::string, std::string>>{{"proc/loadavg", "rubbish\n"}});
        const KxcpuLOAD load = KxReadCpuLoad(tree.Root());
        EXPECT_EQ(load.runnable, 0);
        EXPECT_EQ(load.online, 0);
    }
}

TEST(KxcpuBUDGET, TheProcessHasAtLeastOneCpu)
{
    const std::vector<int> cpus = KxAffinityCpus();
    ASSERT_FALSE(cpus.empty());
    const KxcpuBUDGET b = KxProcessCpuBudget();
    EXPECT_EQ(b.cpus, static_cast<int>(cpus.size()));
    EXPECT_GE(b.cores, 1);
    // Hardware threads can share a core, so there may be fewer cores than CPUs but never more.
    EXPECT_LE(b.cores, b.cpus);
    EXPECT_GE(b.UsableCores(), 1);
}

} // namespace
