// KxcpuBUDGET: the processors this process may use, where Windows would count the machine's
// cores. Three things bound it on Linux: the CPU set the process runs on (sched_getaffinity:
// taskset, a container's cpuset), the CPU bandwidth limit of its control group (cgroup v2
// cpu.max, cgroup v1 cpu.cfs_quota_us over cpu.cfs_period_us, the least along the group's path
// to the root), and the physical cores those CPUs belong to (/sys/devices/system/cpu/cpuN/
// topology). The readers take a file-system root so that tests run them on fixture folders.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct KxcpuBUDGET {
    // CPUs (hardware threads) the process may run on.
    int cpus = 1;
    // Physical cores among them.
    int cores = 1;
    // The control group's bandwidth limit in CPUs; 0 when there is none.
    double limit = 0.0;

    // Cores the process can keep busy: the physical cores, no more than the bandwidth limit
    // rounded up; at least 1.
    int UsableCores() const noexcept;
    // Threads that can run at once: the CPUs, no more than the bandwidth limit rounded up; at
    // least 1.
    int UsableThreads() const noexcept;
};

// The CPUs a kernel CPU list names ("0-3,8,10-11", as in cpuset.cpus or /sys/.../online), in
// ascending order without repeats; false when the text is not such a list (an empty list is
// one, naming none).
bool KxParseCpuList(std::string_view text, std::vector<int>& cpus);

// The CPUs a cgroup v2 cpu.max line allows ("200000 100000": 2); 0 for "max ..." (no limit),
// -1 when the line cannot be read.
double KxCgroupV2Cpus(std::string_view cpuMax);

// The CPUs cgroup v1 quota and period texts allow (quota / period); 0 for a quota of -1 (no
// limit), -1 when either cannot be read.
double KxCgroupV1Cpus(std::string_view quota, std::string_view period);

// The path of the process's group in /proc/self/cgroup text: of the v2 hierarchy ("0::/path")
// when controller is empty, else of the v1 hierarchy whose controller list names it
// ("4:cpu,cpuacct:/path"); empty when there is none.
std::string KxCgroupPath(std::string_view procCgroup, std::string_view controller);

// The budget of a process that runs on the given CPUs, read under root (normally "/"): the
// cores from root/sys/devices/system/cpu, the limit from root/proc/self/cgroup and the groups
// under root/sys/fs/cgroup (v2 at its top, v1 under cpu, cpu,cpuacct or cpuacct,cpu). A CPU
// without a readable topology counts as a core of its own.
KxcpuBUDGET KxReadCpuBudget(const std::filesystem::path& root, const std::vector<int>& affinity);

// The CPUs the calling thread may run on (sched_getaffinity); the online CPUs, or as many as
// std::thread counts, when that cannot be asked.
std::vector<int> KxAffinityCpus();

// This process's budget: KxReadCpuBudget("/", KxAffinityCpus()).
KxcpuBUDGET KxProcessCpuBudget();

// What the machine runs now, from /proc/loadavg ("0.52 0.61 0.66 3/812 12345"): the tasks runnable
// at this moment (the calling thread among them) and the machine's online CPUs.
struct KxcpuLOAD {
    int runnable = 0;
    int online = 0;
};

// The runnable tasks of a /proc/loadavg line (its fourth field's first number); false when the
// line is not such a line.
bool KxParseLoadRunnable(std::string_view loadavg, int& runnable);

// Threads of a process that can run at once on `threads` of the machine's CPUs beside the other
// work the load shows: the calling thread runs already; the other runnable tasks go to the online
// CPUs outside ours first and take one of ours each beyond those. At least 1, at most `threads`;
// `threads` when the load is unknown.
int KxFreeThreads(int threads, const KxcpuLOAD& load) noexcept;

// The load under root (normally "/"): root/proc/loadavg and root/sys/devices/system/cpu/online;
// runnable 0 when it cannot be read.
KxcpuLOAD KxReadCpuLoad(const std::filesystem::path& root);
